/*
 * Presents several captures as one by mapping each joined frame index to a part and an index
 * within it, then forwarding the call to that part. Open checks the parts against the first and
 * builds the table of starting frames, FStarts, which PartOf searches for the single-frame calls
 * and WillRead uses to split a range. Until Open succeeds there are no parts and the count is 0,
 * so frame requests fail as out of range.
 */
#include "formats/JoinedSource.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

const char* KindName(const TSampleFormat& s) {
  switch (s.Kind) {
    case TSampleKind::Mono:
      return "grey";
    case TSampleKind::Bayer:
      return BayerPatternName(s.Pattern);
    case TSampleKind::Rgb:
      return "RGB";
    case TSampleKind::Bgr:
      return "BGR";
    case TSampleKind::Palette:
      return "palette";
  }
  return "unknown";
}

std::string Describe(const TVideoLayout& l) {
  return fmt::format("{} × {} {} frames of {}-bit samples", l.Width, l.Height, KindName(l.Samples),
                     8 * l.Samples.SampleBytes);
}

// What makes the stored bytes of two parts unlike: empty when they are read alike. The depth that
// the data shows may differ between parts (a dimmer stretch of the night): the deepest is taken.
std::string Difference(const TVideoLayout& a, const TVideoLayout& b) {
  // Tested first because these are the properties Describe can show; the later cases would print
  // the same description for both parts, so they get wording of their own.
  if (a.Width != b.Width || a.Height != b.Height || a.Samples.Kind != b.Samples.Kind ||
      a.Samples.Pattern != b.Samples.Pattern || a.Samples.SampleBytes != b.Samples.SampleBytes)
    return Describe(a);
  if (a.Samples.BigEndian != b.Samples.BigEndian) return "samples of the other byte order";
  if (a.RowStride != b.RowStride || a.BottomUp != b.BottomUp || a.BytesNeeded != b.BytesNeeded)
    return "frames stored another way";
  if (a.Samples.Kind == TSampleKind::Palette && a.Palette != b.Palette) return "another palette";
  return {};
}

}  // namespace

// Leaves FLastError alone, so a reason set earlier survives closing; Open clears it separately.
void TJoinedSource::Close() {
  FParts.clear();
  FNames.clear();
  FStarts.clear();
  FCount = 0;
  FLayout = {};
  FTimes.clear();
  FUntimed.clear();
}

// The parts are owned from the call on, so a failed Open destroys them too, and whatever was open
// before is closed in either case.
bool TJoinedSource::Open(std::vector<std::unique_ptr<TVideoSource>> parts,
                         std::vector<std::string> names) {
  Close();
  FLastError.clear();
  if (parts.empty() || parts.size() != names.size()) return Fail("no captures to join");
  // Refers to the part's own layout rather than to FLayout, which Close resets, so the failure
  // message below can still describe it.
  const TVideoLayout& first = parts.front()->Layout();
  FLayout = first;
  std::uint64_t count = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const TVideoLayout& layout = parts[k]->Layout();
    if (std::string difference = Difference(layout, first); !difference.empty()) {
      Close();
      return Fail(fmt::format("{} holds {}, unlike {} ({}): joined captures must be alike",
                              names[k], difference, names.front(), Describe(first)));
    }
    FLayout.Samples.Depth = std::max(FLayout.Samples.Depth, layout.Samples.Depth);
    // Parts of 100, 50 and 70 frames give starts 0, 100 and 150 and a count of 220. The cast loses
    // nothing, as the running total was checked after the previous part.
    FStarts.push_back(static_cast<std::uint32_t>(count));
    count += parts[k]->FrameCount();
    // Frame indexes are signed 32-bit numbers, so the total must fit one; it is summed in 64 bits
    // to keep the test itself from overflowing.
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      Close();
      return Fail("the joined captures hold too many frames");
    }
    if (parts[k]->Times().size() != parts[k]->FrameCount()) FUntimed.push_back(names[k]);
  }
  FCount = static_cast<std::uint32_t>(count);
  // Times are joined only when each part has one per frame, so FTimes is either empty or matches
  // the joined frame indexes.
  if (FUntimed.empty())
    for (const auto& part : parts)
      FTimes.insert(FTimes.end(), part->Times().begin(), part->Times().end());
  // Moved last, since the loops above still read the parts and their names.
  FParts = std::move(parts);
  FNames = std::move(names);
  return true;
}

std::string TJoinedSource::OpenFileName() const {
  return FNames.empty() ? std::string() : FNames.front();
}

// The first part speaks for all. The reference belongs to that part, so it must not be kept past
// Close or another Open.
const TCaptureTexts& TJoinedSource::Texts() const {
  return FParts.empty() ? FNoTexts : FParts.front()->Texts();
}

// Finds the first start beyond Index and steps back one. With starts 0, 100 and 150, frame 120
// stops at 150, giving part 1 and local frame 20. A part without frames shares its start with the
// next one and is skipped, because the last of equal starts is chosen. `local` is left unchanged
// when the result is -1.
int TJoinedSource::PartOf(std::int32_t Index, std::int32_t& local) const {
  if (Index < 0 || static_cast<std::uint32_t>(Index) >= FCount) return -1;
  const auto after =
      std::upper_bound(FStarts.begin(), FStarts.end(), static_cast<std::uint32_t>(Index));
  const auto part = static_cast<int>(after - FStarts.begin()) - 1;
  local = static_cast<std::int32_t>(static_cast<std::uint32_t>(Index) - FStarts[part]);
  return part;
}

// Puts the part's file name before its error, so the user can tell which capture failed.
bool TJoinedSource::PartFailed(int part) {
  return Fail(FNames[part] + ": " + FParts[part]->LastError());
}

bool TJoinedSource::GetFrame(std::int32_t Index, TBitmap& Bitmap) {
  std::int32_t local = 0;
  const int part = PartOf(Index, local);
  if (part < 0)
    return Fail(fmt::format("frame {} is out of range (the video has {} frames)", Index, FCount));
  if (!FParts[part]->GetFrame(local, Bitmap)) return PartFailed(part);
  FLastError.clear();
  return true;
}

bool TJoinedSource::CheckFrame(std::int32_t Index) {
  std::int32_t local = 0;
  const int part = PartOf(Index, local);
  if (part < 0)
    return Fail(fmt::format("frame {} is out of range (the video has {} frames)", Index, FCount));
  if (!FParts[part]->CheckFrame(local)) return PartFailed(part);
  FLastError.clear();
  return true;
}

// Unlike CheckFrame, gives no reason: FLastError is unchanged whatever the answer.
bool TJoinedSource::FrameReadable(std::int32_t Index) {
  std::int32_t local = 0;
  const int part = PartOf(Index, local);
  return part >= 0 && FParts[part]->FrameReadable(local);
}

// Writes no member of this class, FLastError included, so reads running at once share nothing here
// but the tables Open built.
bool TJoinedSource::ReadFrameBytes(std::int32_t Index, std::uint64_t offset, std::size_t count,
                                   std::uint8_t* buffer) {
  std::int32_t local = 0;
  const int part = PartOf(Index, local);
  return part >= 0 && FParts[part]->ReadFrameBytes(local, offset, count, buffer);
}

bool TJoinedSource::ConcurrentFrameReads() const {
  // The test for no parts is needed because all_of is true on an empty range.
  return !FParts.empty() && std::all_of(FParts.begin(), FParts.end(), [](const auto& part) {
    return part->ConcurrentFrameReads();
  });
}

bool TJoinedSource::CostlyToReadAgain() const {
  return std::any_of(FParts.begin(), FParts.end(),
                     [](const auto& part) { return part->CostlyToReadAgain(); });
}

// `end` is exclusive. With parts of 100, 50 and 70 frames, the range 90 to 160 becomes 90 to 100
// in the first, 0 to 50 in the second and 0 to 10 in the third.
void TJoinedSource::WillRead(std::int32_t first, std::int32_t end) {
  for (std::size_t k = 0; k < FParts.size(); ++k) {
    const auto start = static_cast<std::int64_t>(FStarts[k]);
    const std::int64_t stop = start + FParts[k]->FrameCount();
    const std::int64_t from = std::max<std::int64_t>(first, start);
    const std::int64_t to = std::min<std::int64_t>(end, stop);
    // Parts outside the range, and those without frames, get no call; clipping also drops indexes
    // below 0 or past the last frame.
    if (from < to)
      FParts[k]->WillRead(static_cast<std::int32_t>(from - start),
                          static_cast<std::int32_t>(to - start));
  }
}
