// vorlisk-cli: the batch run, the preview of one frame and the sample maker from a terminal.
#pragma once

#include <iosfwd>

enum TExitCode : int { kExitDone = 0, kExitFailed = 1, kExitUsage = 2 };

// Runs the command line `argv` and returns the exit status. `progress` allows the progress line
// (standard error is a terminal).
int RunVorliskCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                  bool progress);
