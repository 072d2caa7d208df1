// The error types of the core: one base class for every reported failure, one for I/O.
#pragma once

#include <stdexcept>
#include <string>

// A failure with a message meant for the user (the window shows it in a box, the terminal prints it).
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failed file operation: carries the operating system's error code, what was attempted and on
// which file, e.g. "Cannot write to file '/data/jup_vorlisk.avi': No space left on device (error 28)".
class EInOutError : public Exception {
 public:
  EInOutError(int errorCode, const std::string& operation, const std::string& fileName);
  // A failure that has no operating-system error behind it (a limit of the format, say).
  EInOutError(const std::string& message, const std::string& fileName);

  int ErrorCode() const { return FErrorCode; }
  const std::string& Operation() const { return FOperation; }
  const std::string& FileName() const { return FFileName; }

 private:
  int FErrorCode = 0;
  std::string FOperation;
  std::string FFileName;
};
