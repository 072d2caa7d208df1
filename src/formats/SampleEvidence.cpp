/*
 * Gathers statistics of 2-byte samples frame by frame and derives their byte order and depth.
 * GatherFrameSamples does the reading and keeps figures for both byte orders, so the order can be
 * settled afterwards without a second pass. ByteOrderShownBy judges the frames together and
 * FramesAgainstByteOrder one by one, both through Verdict. Once the order is known, LargestSample
 * picks the matching maximum and DepthForLargestSample turns it into a depth.
 */
#include "formats/SampleEvidence.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>

namespace {

// A frame is read this many bytes at a time.
constexpr std::uint64_t ReadBytes = std::uint64_t{1} << 20;

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
// GCC builds the function twice, for AVX2 and for the baseline, and the processor decides at run
// time which one is used, so machines without AVX2 still work.
#define VORLISK_EVIDENCE_CLONES \
  __attribute__((target_clones("avx2", "default"), optimize("tree-vectorize")))
#else
#define VORLISK_EVIDENCE_CLONES
#endif

// Adds one row of `samples` 2-byte samples to what `frame` shows. Written without branches, in
// 16-bit and 32-bit lanes, so that the compiler takes many samples a step: this runs over every
// sample of the frames looked at when a file is opened.
VORLISK_EVIDENCE_CLONES
void AddRow(const std::uint8_t* row, std::size_t samples, TFrameSamples& frame) {
  if (samples == 0) return;
  std::uint16_t largest0 = 0, largest1 = 0, little = 0, big = 0;
  std::uint32_t change0 = 0, change1 = 0;  // at most 255 a sample, under 2^18 samples a row
  for (std::size_t i = 0; i < samples; ++i) {
    const std::uint16_t b0 = row[2 * i], b1 = row[2 * i + 1];
    largest0 = std::max(largest0, b0);
    largest1 = std::max(largest1, b1);
    // Whole samples are tracked besides the lanes because lane maxima can come from different
    // samples: 0x0110 and 0x00FF have lane maxima 0x01 and 0xFF, yet the largest sample is 0x0110.
    little = std::max(little, static_cast<std::uint16_t>(b1 << 8 | b0));
    big = std::max(big, static_cast<std::uint16_t>(b0 << 8 | b1));
  }
  for (std::size_t i = 1; i < samples; ++i) {
    // Only neighbours within a row are compared, so the jump from one row's end to the next row's
    // start does not count.
    const int d0 = int{row[2 * i]} - int{row[2 * i - 2]};
    const int d1 = int{row[2 * i + 1]} - int{row[2 * i - 1]};
    change0 += static_cast<std::uint32_t>(d0 < 0 ? -d0 : d0);
    change1 += static_cast<std::uint32_t>(d1 < 0 ? -d1 : d1);
  }
  frame.LargestByte = {std::max<unsigned>(frame.LargestByte[0], largest0),
                       std::max<unsigned>(frame.LargestByte[1], largest1)};
  frame.LargestLittle = std::max<unsigned>(frame.LargestLittle, little);
  frame.LargestBig = std::max<unsigned>(frame.LargestBig, big);
  frame.Variation[0] += change0;
  frame.Variation[1] += change1;
}

// Which lane holds the high byte, by the rules ByteOrderShownBy gives; `zeroLane` allows the rule
// of the lane that is 0 throughout.
TByteOrderVerdict Verdict(const TFrameSamples& s, int depth, bool zeroLane) {
  const auto& largest = s.LargestByte;
  if (depth < 16) {
    // For 12 bits the high byte is at most 15. The rule decides only when exactly one lane keeps
    // to that; when both do, or neither, as with 12-bit values stored in the high bits, the later
    // rules take over. The shift needs a depth of at least 8.
    const unsigned highest = (1u << (depth - 8)) - 1;
    if ((largest[0] <= highest) != (largest[1] <= highest))
      return largest[0] <= highest ? TByteOrderVerdict::Big : TByteOrderVerdict::Little;
  }
  if ((largest[0] == 0) != (largest[1] == 0)) {
    // Stopping here keeps a dim frame from the variation rule, which would favour the zero lane as
    // the high byte because it never changes.
    if (!zeroLane) return TByteOrderVerdict::Unknown;
    return largest[1] == 0 ? TByteOrderVerdict::Big : TByteOrderVerdict::Little;
  }
  // From 0x01FF to 0x0200 the high byte moves by 1 and the low byte by 255, so the quieter lane is
  // taken as the high one.
  if (s.Variation[0] != s.Variation[1])
    return s.Variation[0] < s.Variation[1] ? TByteOrderVerdict::Big : TByteOrderVerdict::Little;
  return TByteOrderVerdict::Unknown;
}

}  // namespace

std::vector<TFrameSamples> GatherFrameSamples(const TVideoLayout& layout, std::uint32_t frameCount,
                                              const TFrameBytesReader& read) {
  std::vector<TFrameSamples> frames;
  if (frameCount == 0 || layout.Height <= 0 || layout.RowStride == 0 ||
      layout.Samples.SampleBytes != 2)
    return frames;
  const std::size_t rowSamples =
      static_cast<std::size_t>(layout.Width) * static_cast<std::size_t>(layout.Samples.Planes());
  const std::uint64_t rowBytes = 2 * static_cast<std::uint64_t>(rowSamples);
  const auto height = static_cast<std::uint64_t>(layout.Height);
  const std::uint64_t rowsPerRead =
      std::clamp<std::uint64_t>(ReadBytes / layout.RowStride, 1, height);
  std::vector<std::uint8_t> buffer;
  const std::uint32_t looks = std::min(frameCount, FramesLookedAt);
  for (std::uint32_t k = 0; k < looks; ++k) {
    TFrameSamples frame;
    // No frame is taken twice: up to 64 frames are each looked at once, and 1000 frames give 0,
    // 15, 31 and so on to 999.
    frame.Frame = looks == 1
                      ? 0
                      : static_cast<std::uint32_t>(std::uint64_t{frameCount - 1} * k / (looks - 1));
    bool whole = true;
    for (std::uint64_t first = 0; first < height && whole; first += rowsPerRead) {
      const std::uint64_t rows = std::min<std::uint64_t>(rowsPerRead, height - first);
      // The last row without its padding, so that the read stays within the frame's bytes.
      const std::uint64_t count = (rows - 1) * layout.RowStride + rowBytes;
      buffer.resize(static_cast<std::size_t>(count));
      // A failed read stops both loops, and the partly summed frame is then dropped, as its
      // figures would not compare with those of whole frames.
      whole = read(frame.Frame, first * layout.RowStride, buffer.size(), buffer.data());
      for (std::uint64_t r = 0; whole && r < rows; ++r)
        AddRow(buffer.data() + r * layout.RowStride, rowSamples, frame);
    }
    if (whole) frames.push_back(frame);
  }
  return frames;
}

TByteOrderVerdict ByteOrderShownBy(const std::vector<TFrameSamples>& frames, int depth) {
  TFrameSamples all;
  for (const TFrameSamples& f : frames)
    for (std::size_t lane = 0; lane < 2; ++lane) {
      // One bright frame is enough to raise a lane's maximum for the whole set. With no frames
      // everything stays 0, which Verdict answers with Unknown.
      all.LargestByte[lane] = std::max(all.LargestByte[lane], f.LargestByte[lane]);
      all.Variation[lane] += f.Variation[lane];
    }
  return Verdict(all, depth, true);
}

std::vector<std::uint32_t> FramesAgainstByteOrder(const std::vector<TFrameSamples>& frames,
                                                  int depth, bool bigEndian) {
  const TByteOrderVerdict other = bigEndian ? TByteOrderVerdict::Little : TByteOrderVerdict::Big;
  std::vector<std::uint32_t> against;
  // Unknown is not held against a frame; only the opposite verdict is.
  for (const TFrameSamples& f : frames)
    if (Verdict(f, depth, false) == other) against.push_back(f.Frame);
  return against;
}

unsigned LargestSample(const std::vector<TFrameSamples>& frames, bool bigEndian) {
  unsigned largest = 0;
  for (const TFrameSamples& f : frames)
    largest = std::max(largest, bigEndian ? f.LargestBig : f.LargestLittle);
  return largest;
}

int DepthForLargestSample(unsigned largest, int declared) {
  if (largest == 0) return declared;
  const int bits = std::bit_width(largest);
  // The declared depth can also be too low: a largest sample of 16383 under a declared 12 gives
  // 14.
  if (bits == declared || bits == declared - 1) return declared;
  return std::clamp(bits + (bits & 1), 9, 16);
}

int MeasureSampleDepth(const TVideoLayout& layout, std::uint32_t frameCount, int declared,
                       const TFrameBytesReader& read) {
  const std::vector<TFrameSamples> frames = GatherFrameSamples(layout, frameCount, read);
  if (frames.empty()) return declared;
  return DepthForLargestSample(LargestSample(frames, layout.Samples.BigEndian), declared);
}

std::string FrameListText(const std::vector<std::uint32_t>& frames) {
  constexpr std::size_t Named = 8;
  std::string text = frames.size() == 1 ? "frame " : "frames ";
  const std::size_t named = std::min(frames.size(), Named);
  for (std::size_t i = 0; i < named; ++i) {
    // The last name is joined by "and" only when the list is complete. Ten frames give eight names
    // parted by commas, then "and 2 more".
    if (i > 0) text += i + 1 == named && frames.size() <= Named ? " and " : ", ";
    text += std::to_string(frames[i]);
  }
  if (frames.size() > Named) text += fmt::format(" and {} more", frames.size() - Named);
  return text;
}
