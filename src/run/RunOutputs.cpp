/*
 * Keeps two lists of file identities, the sources noted by Start and the outputs noted by Written,
 * and tests every candidate name against them through Conflict. Choosing a name reserves nothing:
 * until Written is called for a finished output, a second choice can return the same name.
 */
#include "run/RunOutputs.h"

#include <algorithm>

#include "run/OutputNames.h"

namespace {

bool Holds(const std::vector<TFileIdentity>& files, const TFileIdentity& file) {
  return std::find(files.begin(), files.end(), file) != files.end();
}

}  // namespace

void TRunOutputs::Start(const std::vector<std::string>& sources) {
  FSources.clear();
  FWritten.clear();
  for (const std::string& source : sources)
    if (const auto identity = IdentityOf(source)) FSources.push_back(*identity);
}

TOutputChoice TRunOutputs::Choose(const std::string& sourcePath, const std::string& outputDir,
                                  TOutputKind kind) const {
  const std::string usual = OutputFileName(sourcePath, outputDir, kind);
  const std::string conflict = Conflict(usual);
  if (conflict.empty()) return {usual, {}};
  // Ends: every name passed over is an existing file of this run, and there are only so many.
  for (int number = 2;; ++number) {
    std::string name = OutputFileName(sourcePath, outputDir, kind, number);
    if (Conflict(name).empty()) return {std::move(name), usual + " " + conflict};
  }
}

TOutputChoice TRunOutputs::ChooseFor(const std::string& usual, const std::string& planned) const {
  // The text is compared first because the planned video may not exist yet and then has no
  // identity. The identity test catches an existing video reached by another spelling.
  const auto conflict = [&](const std::string& name) -> std::string {
    if (name == planned) return "is the video's name";
    if (const auto identity = IdentityOf(name); identity && identity == IdentityOf(planned))
      return "is the video's name";
    return Conflict(name);
  };
  const std::string why = conflict(usual);
  if (why.empty()) return {usual, {}};
  for (int number = 2;; ++number) {
    std::string name = NumberedFileName(usual, number);
    if (conflict(name).empty()) return {std::move(name), usual + " " + why};
  }
}

void TRunOutputs::Written(const std::string& outputName) {
  // The output must already exist under this name, since a name without an identity is not noted.
  if (const auto identity = IdentityOf(outputName)) FWritten.push_back(*identity);
}

std::string TRunOutputs::Conflict(const std::string& name) const {
  const auto identity = IdentityOf(name);
  // No identity means there is no file to write over, so the name is free.
  if (!identity) return {};
  if (Holds(FSources, *identity)) return "is a source of this run";
  if (Holds(FWritten, *identity)) return "was written earlier in this run";
  return {};
}
