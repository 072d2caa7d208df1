/*
 * Append packs verdicts into fixed-size records in FBuffer, and Flush writes them out whenever
 * 2048 have gathered. ReadBack flushes the rest, closes the file, and reads it again in blocks of
 * the same size, so memory stays bounded however many frames there are.
 */
#include "run/VerdictSpool.h"

#include <cstring>

#include "platform/Exceptions.h"

namespace {

// Fields in host order: the file is read back by the process that wrote it, and never kept.
constexpr std::size_t kRecordBytes = 4 + 4 + 8 + 8 + 4 + 4 + 8 + 4;
// At 44 bytes a record, a full buffer holds 90,112 bytes.
constexpr std::size_t kBufferRecords = 2048;

// Copied bytewise because packed fields may be misaligned: the second record starts at 44, so its
// CentreX lies at 52, not a multiple of 8.
template <typename T>
std::uint8_t* Put(std::uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof value);
  return at + sizeof value;
}

template <typename T>
const std::uint8_t* Take(const std::uint8_t* at, T& value) {
  std::memcpy(&value, at, sizeof value);
  return at + sizeof value;
}

}  // namespace

TVerdictSpool::TVerdictSpool(const std::string& besideName) : FFile(besideName) {
  FData.Create(FFile.TempName());
  FBuffer.reserve(kRecordBytes * kBufferRecords);
}

void TVerdictSpool::Append(const TFrameVerdict& v) {
  const std::size_t at = FBuffer.size();
  FBuffer.resize(at + kRecordBytes);
  std::uint8_t* p = FBuffer.data() + at;
  // The order and sizes here must match the Take calls in ReadBack and add up to kRecordBytes.
  p = Put(p, v.Index);
  p = Put(p, static_cast<std::int32_t>(v.Fate));
  p = Put(p, v.CentreX);
  p = Put(p, v.CentreY);
  p = Put(p, v.Left);
  p = Put(p, v.Top);
  p = Put(p, v.Quality);
  Put(p, v.Rank);
  ++FCount;
  if (FBuffer.size() >= kRecordBytes * kBufferRecords) Flush();
}

void TVerdictSpool::Flush() {
  if (!FBuffer.empty()) FData.Write(FBuffer.data(), FBuffer.size());
  FBuffer.clear();
}

void TVerdictSpool::ReadBack(const std::function<void(const TFrameVerdict&)>& each) {
  Flush();
  FData.Close();
  TByteFile data;
  data.OpenExisting(FFile.TempName());
  std::vector<std::uint8_t> block(kRecordBytes * kBufferRecords);
  // FCount sets how much to expect: 5000 verdicts are read as 2048, 2048 and 904, and a shorter
  // file throws.
  for (std::int64_t left = FCount; left > 0;) {
    const std::size_t records =
        static_cast<std::size_t>(std::min<std::int64_t>(left, kBufferRecords));
    const std::size_t bytes = records * kRecordBytes;
    if (data.Read(block.data(), bytes) != bytes)
      throw EInOutError("The frames' verdicts were cut short", FFile.TempName());
    for (std::size_t r = 0; r < records; ++r) {
      const std::uint8_t* p = block.data() + r * kRecordBytes;
      TFrameVerdict v;
      std::int32_t fate = 0;
      p = Take(p, v.Index);
      p = Take(p, fate);
      p = Take(p, v.CentreX);
      p = Take(p, v.CentreY);
      p = Take(p, v.Left);
      p = Take(p, v.Top);
      p = Take(p, v.Quality);
      Take(p, v.Rank);
      v.Fate = static_cast<TFrameFate>(fate);
      each(v);
    }
    left -= static_cast<std::int64_t>(records);
  }
}
