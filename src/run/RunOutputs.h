// The files that one batch run reads and the outputs it has written, by file identity. An output
// never goes over either: a source would be lost before or after it is read, and an earlier output
// of the same run would vanish without a word (two captures of one name from different nights
// into one output folder, or "jup.avi" and "jup.ser" side by side). Such an output gets the next
// free numbered name instead, which the run reports. Files that existed before the run (outputs of
// an earlier run) are replaced as usual.
#pragma once

#include <string>
#include <vector>

#include "platform/FileIdentity.h"
#include "run/OutputNames.h"

struct TOutputChoice {
  std::string Name;     // where the output goes
  std::string Instead;  // why the usual name was not taken ("" when it was)
};

class TRunOutputs {
 public:
  // Forgets the last run and notes the identities of this run's sources that exist.
  void Start(const std::vector<std::string>& sources);
  // The output name for `sourcePath`: the usual one, or the first numbered one that is free.
  TOutputChoice Choose(const std::string& sourcePath, const std::string& outputDir,
                       TOutputKind kind) const;
  // The name for another output (a report): `usual`, or the first numbered one that is free and
  // is not `planned` (the name this file's video is to take).
  TOutputChoice ChooseFor(const std::string& usual, const std::string& planned) const;
  // Notes a finished output under its final name.
  void Written(const std::string& outputName);

 private:
  // Why `name` must not be written over, or "" when it may.
  std::string Conflict(const std::string& name) const;

  std::vector<TFileIdentity> FSources;
  std::vector<TFileIdentity> FWritten;
};
