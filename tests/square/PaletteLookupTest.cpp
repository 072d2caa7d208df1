// The palette lookups against entry-by-entry reads of the table: every one of the 256 indexes
// (each part of the table that the vector lookup answers from), counts on both sides of its
// 32- and 64-byte steps, rows that start anywhere, and nothing written past the row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "square/PaletteLookup.h"

namespace {

constexpr std::uint8_t Guard = 0xA5;
constexpr std::size_t Margin = 16;  // guarded bytes after the row

// Random entries: an entry taken from the wrong part of the table, or from two parts at once,
// shows.
TByteTable RandomTable(std::mt19937& random) {
  TByteTable table;
  for (auto& entry : table) entry = static_cast<std::uint8_t>(random());
  return table;
}

// A row that holds every index (shuffled) when it is long enough, then random ones.
std::vector<std::uint8_t> RandomIndexes(std::size_t size, std::mt19937& random) {
  std::vector<std::uint8_t> indexes(size);
  for (std::size_t i = 0; i < size; ++i)
    indexes[i] = static_cast<std::uint8_t>(i < 256 ? i : random());
  std::shuffle(indexes.begin(),
               indexes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(size, 256)),
               random);
  return indexes;
}

const std::size_t Counts[] = {0,  1,   2,   31,  32,  33,  63,  64,  65,
                              66, 127, 128, 200, 203, 256, 640, 1001};

}  // namespace

TEST(PaletteLookup, BytesAreTheTableEntriesOfTheirIndexes) {
  std::mt19937 random(11);
  for (std::size_t count : Counts)
    for (std::size_t offset : {0, 1, 7})
      for (bool evenOnly : {false, true}) {
        SCOPED_TRACE(testing::Message() << count << " bytes from offset " << offset
                                        << (evenOnly ? ", even ones" : ""));
        const TByteTable table = RandomTable(random);
        const std::vector<std::uint8_t> buffer = RandomIndexes(offset + count, random);
        const std::uint8_t* in = buffer.data() + offset;
        std::vector<std::uint8_t> out(offset + count + Margin, Guard);
        if (evenOnly)
          LookUpEvenBytes(in, out.data() + offset, count, table);
        else
          LookUpBytes(in, out.data() + offset, count, table);
        for (std::size_t i = 0; i < count; i += evenOnly ? 2 : 1)
          ASSERT_EQ(out[offset + i], table[in[i]]) << "byte " << i << ", index " << int{in[i]};
        for (std::size_t i = 0; i < offset; ++i) ASSERT_EQ(out[i], Guard) << "before the row";
        for (std::size_t i = offset + count; i < out.size(); ++i)
          ASSERT_EQ(out[i], Guard) << "past the row";
      }
}

TEST(PaletteLookup, ColoursAreThePaletteEntriesOfTheirIndexes) {
  std::mt19937 random(13);
  TPalette palette;
  for (auto& b : palette) b = static_cast<std::uint8_t>(random());
  const TColourTable entries = ColourEntries(palette);
  for (std::size_t count : Counts) {
    SCOPED_TRACE(testing::Message() << count << " pixels");
    const std::vector<std::uint8_t> in = RandomIndexes(count, random);
    std::vector<std::uint8_t> out(3 * count + Margin, Guard);
    LookUpColours(in.data(), out.data(), count, entries);
    for (std::size_t i = 0; i < count; ++i)
      for (std::size_t c = 0; c < 3; ++c)
        ASSERT_EQ(out[3 * i + c], palette[3 * in[i] + c]) << "pixel " << i << ", byte " << c;
    for (std::size_t i = 3 * count; i < out.size(); ++i) ASSERT_EQ(out[i], Guard) << "past the row";
  }
}

// The largest entry looked up, wherever in the row it lies (a vector step, the ends that the
// steps leave), is what the lookups tell: the centring leaves out rows that it calls dark. An odd
// byte is not looked up by the even lookup, so it must not count there.
TEST(PaletteLookup, TellsTheLargestEntryLookedUp) {
  TByteTable table{};
  table[1] = 7;
  table[2] = 200;
  for (std::size_t count : Counts)
    for (bool evenOnly : {false, true}) {
      const std::size_t places[] = {0,  1,  31,  32,        63,
                                    64, 65, 100, count - 1, count - 2};  // past it when short
      for (std::size_t place : places) {
        if (place >= count) continue;
        SCOPED_TRACE(testing::Message() << count << " bytes, the bright one at " << place
                                        << (evenOnly ? ", even ones" : ""));
        std::vector<std::uint8_t> in(count, 1), out(count);
        in[place] = 2;
        const std::uint8_t counted = evenOnly && place % 2 != 0 ? 7 : 200;
        EXPECT_EQ(evenOnly ? LookUpEvenBytes(in.data(), out.data(), count, table)
                           : LookUpBytes(in.data(), out.data(), count, table),
                  counted);
      }
      const std::vector<std::uint8_t> dark(count, 0);
      std::vector<std::uint8_t> out(count);
      EXPECT_EQ(LookUpBytes(dark.data(), out.data(), count, table), 0) << count << " dark bytes";
    }
}
