// What the readers of capture files (TTinyAvi, TSerReader) share: the file they hold, opening it
// (never throwing, keeping nothing of a file refused), closing it, the reason of the last refusal
// and the user's choice for 2-byte samples. Each reader keeps its state in a TReaderState of its
// own, which reads its format's structure in ReadStructure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/VideoSource.h"
#include "platform/ByteSource.h"

struct TReaderState {
  virtual ~TReaderState() = default;

  std::unique_ptr<ByteSource> FFile;
  bool FOpen = false;
  std::string FFileName;
  std::uint64_t FFileSize = 0;  // taken when the file is opened
  std::string FLastError;
  TSampleChoice FChoice;  // how 2-byte samples are taken, from the next Open

  bool Fail(std::string reason) {
    FLastError = std::move(reason);
    return false;
  }
  // Every frame lay within the file when it was opened; a frame that no longer does means the
  // file was cut while we read it, an I/O failure rather than damage.
  void ThrowIfCutShort() const;
  // Takes `source` and reads its structure; keeps it open only when that succeeds. Never throws.
  bool OpenSource(std::unique_ptr<ByteSource> source);

  // Reads the format's structure from FFile (its size already taken in FFileSize): empty text, or
  // why the file cannot be read. May throw.
  virtual std::string ReadStructure() = 0;
};

class TFileVideoSource : public TVideoSource {
 public:
  ~TFileVideoSource() override;
  TFileVideoSource(const TFileVideoSource&) = delete;
  TFileVideoSource& operator=(const TFileVideoSource&) = delete;

  // Closes the current file, then opens the named one. Never throws.
  bool Open(const std::string& fileName);
  // The same over bytes from any source (tests and fuzzing); `name` becomes OpenFileName().
  bool Open(std::unique_ptr<ByteSource> source, const std::string& name);
  void Close();
  // How the next files opened take their 2-byte samples when the data should not decide.
  void SetSampleChoice(const TSampleChoice& choice);

  std::string OpenFileName() const override;  // empty while no file is open
  bool ConcurrentFrameReads() const override;
  const std::string& LastError() const override;

 protected:
  explicit TFileVideoSource(TReaderState* state);  // takes it over

 private:
  std::unique_ptr<TReaderState> FState;
};
