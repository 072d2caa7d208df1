/*
 * Assembles FITS and TIFF files byte by byte in memory. The FITS path turns fields into
 * 80-character cards, pads header and data to whole blocks, and Fits16 and FloatBytes supply
 * samples in its big-endian order. The TIFF path writes little-endian through Put16 and Put32.
 * Sample counts are not checked against the dimensions, so a fixture can disagree with its own
 * header.
 */
#include "support/ImageBuilders.h"

#include <cstdio>
#include <cstring>

namespace {

std::string Card(const std::string& text) {
  std::string card = text.substr(0, 80);
  card.resize(80, ' ');
  return card;
}

// Eight columns of name, "= " and a 20-wide number put the value's last digit in column 30, as the
// fixed FITS format wants.
std::string Keyword(const char* name, long value) {
  char text[81];
  std::snprintf(text, sizeof text, "%-8s= %20ld", name, value);
  return text;
}

void Put16(TImageBytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(TImageBytes& out, std::uint32_t v) {
  Put16(out, static_cast<std::uint16_t>(v & 0xffff));
  Put16(out, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

TImageBytes BuildFits(const TFitsFixture& fits) {
  std::string header = Card("SIMPLE  =                    T");
  header += Card(Keyword("BITPIX", fits.Bitpix));
  header += Card(Keyword("NAXIS", static_cast<long>(fits.Axes.size())));
  for (std::size_t k = 0; k < fits.Axes.size(); ++k)
    header += Card(Keyword(("NAXIS" + std::to_string(k + 1)).c_str(), fits.Axes[k]));
  for (const std::string& card : fits.Cards) header += Card(card);
  header += Card("END");
  // Rounds up to whole blocks: six cards are 480 bytes and become 2880, while exactly 2880 stays.
  // Header padding must be spaces, data padding zeros.
  header.resize((header.size() + 2879) / 2880 * 2880, ' ');
  TImageBytes bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), fits.Data.begin(), fits.Data.end());
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, 0);
  return bytes;
}

TImageBytes Fits16(int width, int height, const std::vector<std::uint16_t>& samples,
                   std::vector<std::string> cards) {
  TFitsFixture fits;
  fits.Axes = {width, height};
  cards.insert(cards.begin(), "BZERO   =                32768");
  fits.Cards = std::move(cards);
  for (const std::uint16_t s : samples) {
    // Flipping the top bit subtracts 32768: 40000 (0x9C40) is stored as 0x1C40, which is 7232.
    const auto stored = static_cast<std::uint16_t>(s ^ 0x8000);  // s − 32768 as a signed value
    fits.Data.push_back(static_cast<std::uint8_t>(stored >> 8));
    fits.Data.push_back(static_cast<std::uint8_t>(stored & 0xff));
  }
  return BuildFits(fits);
}

TImageBytes FloatBytes(const std::vector<float>& values) {
  TImageBytes out;
  for (const float v : values) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    // Shifting from the top byte down gives big-endian order on any host: 1.0 becomes 3F 80 00 00.
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>(bits >> shift));
  }
  return out;
}

TImageBytes Tiff(int width, int height, int bits, const std::vector<std::uint16_t>& samples) {
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(width * height * (bits / 8));
  TImageBytes out{'I', 'I', 42, 0};
  // For 4 × 2 samples of 16 bits this is 8 + 16 = 24.
  Put32(out, 8 + dataBytes);  // the directory follows the samples
  for (const std::uint16_t s : samples) {
    if (bits == 8)
      out.push_back(static_cast<std::uint8_t>(s));
    else
      Put16(out, s);
  }
  // Width, height, bits, compression none, black is zero, strip at 8, one sample, all rows, size.
  const std::uint16_t tags[][2] = {{256, 4}, {257, 4}, {258, 3}, {259, 3}, {262, 3},
                                   {273, 4}, {277, 3}, {278, 4}, {279, 4}};
  const std::uint32_t values[] = {static_cast<std::uint32_t>(width),
                                  static_cast<std::uint32_t>(height),
                                  static_cast<std::uint32_t>(bits),
                                  1,
                                  1,
                                  8,
                                  1,
                                  static_cast<std::uint32_t>(height),
                                  dataBytes};
  Put16(out, 9);
  for (int k = 0; k < 9; ++k) {
    Put16(out, tags[k][0]);
    Put16(out, tags[k][1]);
    Put32(out, 1);
    // Type 3 is a 16-bit value, which sits in the first half of the 4-byte field; type 4 fills it.
    if (tags[k][1] == 3) {
      Put16(out, static_cast<std::uint16_t>(values[k]));
      Put16(out, 0);
    } else {
      Put32(out, values[k]);
    }
  }
  // A next-directory offset of zero ends the chain.
  Put32(out, 0);
  return out;
}
