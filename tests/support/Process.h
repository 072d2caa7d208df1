// Runs a program (ffmpeg, ffprobe, vorlisk-cli) and captures what it prints.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
  int ExitCode = -1;  // -1 when it did not exit normally (a signal, or the timeout)
  std::string Stdout;
  std::string Stderr;
};

// Runs `argv` (argv[0] looked up in PATH) with no input; kills it after `timeoutSeconds`.
ProcessResult RunProcess(const std::vector<std::string>& argv, int timeoutSeconds = 120);

// True when ffmpeg and ffprobe are installed (tests that need them skip otherwise).
bool HaveFfmpeg();
