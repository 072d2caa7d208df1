/*
 * Append writes each crop as a header and its bytes and notes the record's offset under the
 * frame's index, so that Read can fetch squares in any order, such as best first. CropBytes and
 * CropRoom mirror each other: a field stored by one is used by the other to rebuild the crop. The
 * form is not in the record, so both take it from FForm. All appending comes before the first
 * Read, which closes the file and opens it again for reading.
 */
#include "run/SquareSpool.h"

#include <fmt/format.h>

#include <cstring>

#include "platform/Exceptions.h"

namespace {

// A record: this header, then the crop's bytes. Fields in host order: the file is read back by
// the process that wrote it, and never kept.
struct TRecordHeader {
  // The struct is written raw. Its fields take 8 + 6 × 4 + 8 = 40 bytes, and the last one falls at
  // offset 32, so no padding is needed between them.
  std::int64_t ClippedSamples = 0;
  std::int32_t Width = 0;   // the bitmap's, or the square's side
  std::int32_t Height = 0;  // the bitmap's
  std::int32_t Format = 0;  // the bitmap's pixel format, or the samples' kind
  std::int32_t Pattern = 0;
  std::int32_t SampleBytes = 0;
  std::int32_t Depth = 0;
  std::uint64_t Bytes = 0;  // that follow
};

// What a crop in `form` holds, as bytes, and the header that tells how to rebuild it.
std::pair<const std::uint8_t*, TRecordHeader> CropBytes(const TCrop& crop, TCropForm form) {
  TRecordHeader header;
  header.ClippedSamples = crop.ClippedSamples;
  switch (form) {
    case TCropForm::Grey8:
    case TCropForm::Colour24: {
      const TBitmap& bitmap = crop.Bitmap;
      header.Width = bitmap.Width();
      header.Height = bitmap.Height();
      header.Format = static_cast<std::int32_t>(bitmap.PixelFormat());
      // The rows are copied as one run starting at row 0, so they must lie one after another in
      // memory.
      header.Bytes = bitmap.RowBytes() * static_cast<std::uint64_t>(bitmap.Height());
      return {bitmap.Empty() ? nullptr : bitmap.ScanLine(0), header};
    }
    case TCropForm::ColourDib:
      header.Bytes = crop.Dib.size();
      return {crop.Dib.data(), header};
    case TCropForm::Samples: {
      const TSquare& square = crop.Samples;
      header.Width = square.Side;
      header.Format = static_cast<std::int32_t>(square.Samples.Kind);
      header.Pattern = static_cast<std::int32_t>(square.Samples.Pattern);
      header.SampleBytes = square.Samples.SampleBytes;
      header.Depth = square.Samples.Depth;
      header.Bytes = square.ByteCount();
      return {square.Bytes(), header};
    }
    case TCropForm::None:
      break;
  }
  // Without a form the record is a header alone, with Bytes at 0.
  return {nullptr, header};
}

// Where the crop's bytes go, sized from `header`.
std::uint8_t* CropRoom(const TRecordHeader& header, TCropForm form, TCrop& crop) {
  switch (form) {
    case TCropForm::Grey8:
    case TCropForm::Colour24: {
      TBitmap& bitmap = crop.Bitmap;
      bitmap.SetPixelFormat(static_cast<TPixelFormat>(header.Format));
      bitmap.SetSize(header.Width, header.Height);
      // The rebuilt bitmap must take exactly the stored number of bytes, or the read would run
      // past its pixels or leave some unfilled. An empty bitmap also gives null, which Read
      // accepts when Bytes is 0.
      return bitmap.RowBytes() * static_cast<std::uint64_t>(bitmap.Height()) == header.Bytes &&
                     !bitmap.Empty()
                 ? bitmap.ScanLine(0)
                 : nullptr;
    }
    case TCropForm::ColourDib:
      crop.Dib.resize(header.Bytes);
      return crop.Dib.data();
    case TCropForm::Samples: {
      TSampleFormat samples;
      samples.Kind = static_cast<TSampleKind>(header.Format);
      samples.Pattern = static_cast<TBayerPattern>(header.Pattern);
      samples.SampleBytes = header.SampleBytes;
      samples.Depth = header.Depth;
      crop.Samples.Reset(header.Width, samples);
      // The same size check as for bitmaps: a mismatch gives null, and Read throws.
      return crop.Samples.ByteCount() == header.Bytes ? crop.Samples.Bytes() : nullptr;
    }
    case TCropForm::None:
      break;
  }
  return nullptr;
}

// Why the spool cannot be written, for the user, who knows nothing of the temporary file.
[[noreturn]] void FailWriting(const EInOutError& e) {
  // With error code 0 there is no system message to show, so the exception's own text is used.
  const std::string reason =
      e.ErrorCode() != 0 ? fmt::format("{} (error {})", std::strerror(e.ErrorCode()), e.ErrorCode())
                         : std::string(e.what());
  throw Exception("Cannot keep the frames' squares beside the output until the best are chosen: " +
                  reason);
}

// The spool is written in blocks of this size.
constexpr std::size_t WriteBytes = std::size_t{1} << 20;

}  // namespace

// FFile comes first because its temporary name is needed to create FData's file. A negative frame
// count gives an empty table, and every Append then throws.
TSquareSpool::TSquareSpool(const std::string& besideName, std::int32_t frames, TCropForm form)
    : FFile(besideName),
      FForm(form),
      FOffsets(static_cast<std::size_t>(std::max(frames, 0)), NotKept) {
  FData.Create(FFile.TempName());
  FData.GatherWrites(WriteBytes);
}

void TSquareSpool::Append(const TCrop& crop) {
  const std::int32_t frame = crop.Verdict.Index;
  if (!FWriting || frame < 0 || static_cast<std::size_t>(frame) >= FOffsets.size())
    throw Exception(fmt::format("frame {} cannot be kept for the second pass", frame));
  const auto [bytes, header] = CropBytes(crop, FForm);
  try {
    // The offset is taken before the header goes out but stored only after both writes succeed, so
    // a failed append leaves the frame's entry as it was. With squares of 100 bytes, the records
    // start at 0, 140, 280 and so on.
    const std::uint64_t at = FData.Position();
    FData.Write(&header, sizeof header);
    if (header.Bytes > 0) FData.Write(bytes, header.Bytes);
    FOffsets[static_cast<std::size_t>(frame)] = at;
  } catch (const EInOutError& e) {
    FailWriting(e);
  }
}

bool TSquareSpool::Read(std::int32_t frame, TCrop& crop) {
  if (FWriting) {
    FWriting = false;
    try {
      // Writes are gathered, so a full disk may show only when the last block goes out here. It is
      // therefore reported the same way as in Append.
      FData.Close();
    } catch (const EInOutError& e) {
      FailWriting(e);
    }
    FData.OpenExisting(FFile.TempName());
  }
  if (frame < 0 || static_cast<std::size_t>(frame) >= FOffsets.size() ||
      FOffsets[static_cast<std::size_t>(frame)] == NotKept)
    return false;
  const std::uint64_t at = FOffsets[static_cast<std::size_t>(frame)];
  TRecordHeader header;
  const bool whole = FData.ReadAt(at, &header, sizeof header) == sizeof header;
  std::uint8_t* room = whole ? CropRoom(header, FForm, crop) : nullptr;
  // A record without bytes needs no room. Otherwise a null room or a short read ends in the
  // exception, never in a partly filled crop passed off as whole.
  if (!whole || (header.Bytes > 0 &&
                 (!room || FData.ReadAt(at + sizeof header, room, header.Bytes) != header.Bytes)))
    throw Exception("The frames' squares kept beside the output were cut short");
  crop.ClippedSamples = header.ClippedSamples;
  return true;
}
