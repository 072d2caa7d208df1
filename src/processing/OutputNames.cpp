/*
 * Derives an output file's name from its source's path by dropping the extension, swapping the
 * directory if one is given, and appending a number and the kind's suffix.
 */
#include "processing/OutputNames.h"

std::string OutputStem(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = path.find_last_of('.');
  // A dot in a directory or at the start of the name begins no extension: in "/a.b/clip" the last
  // dot is at 2, before nameStart 5, so the path stays whole.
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
  // Numbers up to 1 add nothing; 2 turns "clip" into "clip-2", ahead of the suffix.
  if (number > 1) stem += "-" + std::to_string(number);
  switch (kind) {
    case TOutputKind::Y800Avi:
      return stem + kY800OutputSuffix;
    case TOutputKind::Ser:
      return stem + kSerOutputSuffix;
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
