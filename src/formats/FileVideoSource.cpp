/*
 * Opens and closes a capture file for the readers built on it, with the state held in a
 * TReaderState that the reader supplies. Both Open forms end in OpenSource, which calls the
 * format's ReadStructure and turns a returned reason or an exception into false plus LastError.
 * The previous file is let go first, so a refusal leaves nothing open.
 */
#include "formats/FileVideoSource.h"

#include <exception>
#include <utility>

#include "platform/ByteFile.h"
#include "platform/Exceptions.h"

void TReaderState::ThrowIfCutShort() const {
  if (FFile->Size() < FFileSize)
    throw EInOutError("The file was cut short while it was being read", FFileName);
}

bool TReaderState::OpenSource(std::unique_ptr<ByteSource> source) {
  try {
    FFile = std::move(source);
    // Taken before ReadStructure, which may rely on it, and kept as the mark ThrowIfCutShort
    // compares with.
    FFileSize = FFile->Size();
    std::string problem = ReadStructure();
    if (problem.empty()) {
      FOpen = true;
      FLastError.clear();
      return true;
    }
    FLastError = std::move(problem);
  } catch (const std::exception& e) {
    FLastError = e.what();
  } catch (...) {
    FLastError = "the file could not be read";
  }
  FFile.reset();
  FOpen = false;
  return false;
}

TFileVideoSource::TFileVideoSource(TReaderState* state) : FState(state) {}

TFileVideoSource::~TFileVideoSource() = default;

bool TFileVideoSource::Open(const std::string& fileName) {
  std::string error;
  std::unique_ptr<ByteSource> source = OpenFileSource(fileName, error);
  if (!source) {
    // The other Open, which closes the old file, is not reached on this path.
    Close();
    return FState->Fail(error);
  }
  return Open(std::move(source), fileName);
}

bool TFileVideoSource::Open(std::unique_ptr<ByteSource> source, const std::string& name) {
  Close();
  if (!source) return FState->Fail("no data to read");
  FState->FFileName = name;
  return FState->OpenSource(std::move(source));
}

void TFileVideoSource::Close() {
  FState->FFile.reset();
  FState->FOpen = false;
}

void TFileVideoSource::SetSampleChoice(const TSampleChoice& choice) {
  FState->FChoice = choice;
}

std::string TFileVideoSource::OpenFileName() const {
  return FState->FOpen ? FState->FFileName : std::string();
}

bool TFileVideoSource::ConcurrentFrameReads() const {
  // FOpen is tested first because FFile is null while nothing is open.
  return FState->FOpen && FState->FFile->ConcurrentReadAt();
}

const std::string& TFileVideoSource::LastError() const {
  return FState->FLastError;
}
