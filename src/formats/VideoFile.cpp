/*
 * Puts several capture readers behind one object: opening looks at the bytes, picks the SER, AVI
 * or FFmpeg reader, and later calls are forwarded to the one that succeeded. FOpen is the reader
 * that frames come from, while FAsked is the one whose error text counts; the two differ after a
 * refusal. FLayout is a copy of the open reader's layout, so a Bayer pattern or a mono view can be
 * laid over it without changing the reader.
 */
#include "formats/VideoFile.h"

#include <exception>
#include <utility>

#include "platform/ByteFile.h"

// The AVI reader's message is only stored here; OpenWith decides later whether the user sees it.
TVideoFile::TVideoFile(TMessageCallback showMessage)
    : FAvi([this](const std::string& message) { FAviMessage = message; }),
      FShowMessage(std::move(showMessage)) {}

// FAsked is cleared because Close leaves it alone; otherwise LastError would give an earlier
// reader's text instead of the reason left in FLastError.
bool TVideoFile::Open(const std::string& fileName) {
  Close();
  FAsked = nullptr;
  std::unique_ptr<ByteSource> source = OpenFileSource(fileName, FLastError);
  return source && OpenWith(std::move(source), fileName);
}

bool TVideoFile::Open(std::unique_ptr<ByteSource> source, const std::string& name) {
  Close();
  FAsked = nullptr;
  if (!source) {
    FLastError = "no data to read";
    return false;
  }
  return OpenWith(std::move(source), name);
}

bool TVideoFile::OpenWith(std::unique_ptr<ByteSource> source, const std::string& name) {
  bool ser = false;
  try {
    // This check reads the source and may throw; FAsked is still null then, so LastError returns
    // the text caught.
    ser = IsSerFile(*source);
  } catch (const std::exception& e) {
    FLastError = e.what();
    return false;
  }
  bool opened = false;
  if (ser) {
    opened = FSer.Open(std::move(source), name);
    // Set whether or not the open succeeded, so that LastError gives the SER reader's reason for a
    // refusal.
    FAsked = &FSer;
  } else {
    // The AVI reader first; what it refuses (another container, a compressed AVI, or one it finds
    // damaged), FFmpeg's libraries try over the same bytes.
    const std::shared_ptr<ByteSource> shared(std::move(source));
    // Emptied first, so a message from an earlier file cannot be shown for this one.
    FAviMessage.clear();
    opened = FAvi.Open(std::make_unique<SharedByteSource>(shared), name);
    FAsked = &FAvi;
    if (!opened) {
      opened = FDecoded.Open(std::make_unique<SharedByteSource>(shared), name);
      FAsked = &FDecoded;
      if (!opened) {
        // Both reasons are joined in FLastError, and FAsked goes back to null so that LastError
        // returns this text and not one reader's half of it.
        FLastError = FAvi.LastError() + "; FFmpeg cannot read it either: " + FDecoded.LastError();
        FAsked = nullptr;
        if (!FAviMessage.empty() && FShowMessage) FShowMessage(FAviMessage);
      }
    }
  }
  if (!opened) return false;
  FOpen = FAsked;
  FLayout = FOpen->Layout();
  return true;
}

// Resets all three readers, whichever was open. FAsked and FLastError stay, so the last reason can
// still be asked for.
void TVideoFile::Close() {
  FAvi.Close();
  FSer.Close();
  FDecoded.Close();
  FOpen = nullptr;
  FLayout = TVideoLayout{};
}

std::string TVideoFile::SetBayerPattern(TBayerPattern pattern) {
  if (!FOpen) return "no video is open";
  const TVideoLayout& stored = FOpen->Layout();
  // Starts again from the reader's own format, so patterns do not build up: None ends here with
  // the stored format, and a refusal below also drops a pattern named earlier.
  FLayout.Samples = stored.Samples;
  if (pattern == TBayerPattern::None) return {};
  if (!stored.Samples.GreySamples() || stored.BottomUp) {
    const char* kind = stored.Samples.Kind == TSampleKind::Palette ? "8-bit palette colour"
                       : stored.Samples.SampleBytes == 2           ? "16-bit colour"
                                                                   : "24-bit colour";
    return std::string("a Bayer pattern applies to grey (raw) captures only; this one holds ") +
           kind + " frames";
  }
  FLayout.Samples.Kind = TSampleKind::Bayer;
  FLayout.Samples.Pattern = pattern;
  return {};
}

// Changes only the kind and pattern in FLayout; sample size, depth and byte order stay. The
// reader's layout is untouched, which lets SetBayerPattern bring the mosaic back.
void TVideoFile::TakeMosaicAsMono() {
  if (FLayout.Samples.Kind != TSampleKind::Bayer) return;
  FLayout.Samples.Kind = TSampleKind::Mono;
  FLayout.Samples.Pattern = TBayerPattern::None;
}

void TVideoFile::TakeLuma(bool luma) {
  if (FOpen != &FDecoded) return;
  FDecoded.SetView(luma ? TDecodedView::Luma : TDecodedView::Stored);
  // Must follow SetView, since the layout depends on the view. The whole copy is replaced, and
  // with it any pattern laid over it.
  FLayout = FDecoded.Layout();
}

std::string TVideoFile::DecoderText() const {
  return FOpen == &FDecoded ? FDecoded.Description() : std::string();
}

std::string TVideoFile::FrameProblem(std::int32_t Index) const {
  return FOpen == &FDecoded ? FDecoded.FrameProblem(Index) : std::string();
}

// Returns a reference, so the empty case needs a member that outlives the call, as in Times and
// Texts.
const std::map<std::int32_t, std::string>& TVideoFile::FrameProblems() const {
  return FOpen == &FDecoded ? FDecoded.FrameProblems() : FNoProblems;
}

std::uint32_t TVideoFile::FrameCount() const {
  return FAsked ? FAsked->FrameCount() : 0;
}

std::string TVideoFile::OpenFileName() const {
  return FOpen ? FOpen->OpenFileName() : std::string();
}

// The reader is not told of a pattern laid over FLayout. With nothing open, FAsked is cleared so
// that LastError gives the text set here.
bool TVideoFile::GetFrame(std::int32_t Index, TBitmap& Bitmap) {
  if (!FOpen) {
    FLastError = "no video is open";
    FAsked = nullptr;
    return false;
  }
  return FOpen->GetFrame(Index, Bitmap);
}

// Unlike GetFrame, leaves FLastError and FAsked alone when nothing is open, as this may run on
// several threads.
bool TVideoFile::FrameReadable(std::int32_t Index) {
  return FOpen && FOpen->FrameReadable(Index);
}

bool TVideoFile::ReadFrameBytes(std::int32_t Index, std::uint64_t offset, std::size_t count,
                                std::uint8_t* buffer) {
  return FOpen && FOpen->ReadFrameBytes(Index, offset, count, buffer);
}

bool TVideoFile::ConcurrentFrameReads() const {
  return FOpen && FOpen->ConcurrentFrameReads();
}

void TVideoFile::WillRead(std::int32_t first, std::int32_t end) {
  if (FOpen) FOpen->WillRead(first, end);
}

bool TVideoFile::CheckFrame(std::int32_t Index) {
  if (!FOpen) {
    FLastError = "no video is open";
    FAsked = nullptr;
    return false;
  }
  return FOpen->CheckFrame(Index);
}

const std::vector<std::int64_t>& TVideoFile::Times() const {
  return FOpen ? FOpen->Times() : FNoTimes;
}

const TCaptureTexts& TVideoFile::Texts() const {
  return FOpen ? FOpen->Texts() : FNoTexts;
}

const std::string& TVideoFile::LastError() const {
  return FAsked ? FAsked->LastError() : FLastError;
}
