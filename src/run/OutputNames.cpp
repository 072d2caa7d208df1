/*
 * Builds names from strings alone and never looks at the disk, so the caller's number has to keep
 * equal names apart. OutputStem finds where the extension starts, and the other functions build on
 * it; only "/" separates folders.
 */
#include "run/OutputNames.h"

std::string OutputStem(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = path.find_last_of('.');
  // At or before the name's start, the dot is a folder's or a hidden file's: in "/a.b/jup" it is
  // at 2 and the name at 5.
  if (dot == std::string::npos || dot <= nameStart) return path;
  return path.substr(0, dot);
}

std::string OutputFileName(const std::string& sourcePath, const std::string& outputDir,
                           TOutputKind kind, int number) {
  std::string stem = OutputStem(sourcePath);
  if (!outputDir.empty()) {
    const auto slash = stem.find_last_of('/');
    const std::string name = slash == std::string::npos ? stem : stem.substr(slash + 1);
    stem = outputDir.back() == '/' ? outputDir + name : outputDir + "/" + name;
  }
  if (number > 1) stem += "-" + std::to_string(number);
  switch (kind) {
    case TOutputKind::Y800Avi:
      return stem + kY800OutputSuffix;
    case TOutputKind::Ser:
      return stem + kSerOutputSuffix;
    case TOutputKind::Images:
      return stem + kImagesOutputSuffix;
    // Leaves the switch for the colour suffix below.
    case TOutputKind::ColourAvi:
      break;
  }
  return stem + kRgbOutputSuffix;
}

std::string OutputFileName(const std::string& sourcePath, const std::string& outputDir, bool y800,
                           int number) {
  return OutputFileName(sourcePath, outputDir, y800 ? TOutputKind::Y800Avi : TOutputKind::ColourAvi,
                        number);
}

std::string SourceBaseName(const std::string& sourcePath) {
  const std::string stem = OutputStem(sourcePath);
  const auto slash = stem.find_last_of('/');
  return slash == std::string::npos ? stem : stem.substr(slash + 1);
}

std::string ReportFileName(const std::string& pattern, const std::string& sourcePath) {
  const std::string name = SourceBaseName(sourcePath);
  static constexpr char kName[] = "{name}";
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t found = pattern.find(kName, at);
    // Without a further match the count is huge, and substr stops at the pattern's end.
    out += pattern.substr(at, found - at);
    if (found == std::string::npos) return out;
    out += name;
    // Goes on behind the placeholder (six characters, without the terminating null), so a "{name}"
    // within the source's own name is not replaced again.
    at = found + sizeof kName - 1;
  }
}

std::string NumberedFileName(const std::string& name, int number) {
  if (number <= 1) return name;
  const std::string stem = OutputStem(name);
  // The stem is a prefix of the name, so the rest is the extension with its dot, or empty.
  return stem + "-" + std::to_string(number) + name.substr(stem.size());
}
