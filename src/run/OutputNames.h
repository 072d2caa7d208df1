// Names of the output videos and image folders: the source's name without its extension, plus a
// suffix that tells the kind of output, in the output folder or else beside the source; and of the
// per-frame reports.
#pragma once

#include <string>

// The kinds of output a batch run writes.
enum class TOutputKind {
  ColourAvi,  // 24-bit colour AVI
  Y800Avi,    // 8-bit grey AVI
  Ser,        // SER at the input's depth, with its colours or mosaic, texts and times
  Images,     // a folder of images (FITS, TIFF or PNG), one per frame, at the input's depth
};

inline constexpr char kY800OutputSuffix[] = "_vorliskTiny.avi";
inline constexpr char kRgbOutputSuffix[] = "_vorlisk.avi";
inline constexpr char kSerOutputSuffix[] = "_vorlisk.ser";
inline constexpr char kImagesOutputSuffix[] = "_vorlisk";  // a folder

// `path` without its extension, the part from the last dot of the file name on. Dots in folder
// names and the leading dot of a hidden file do not start an extension.
std::string OutputStem(const std::string& path);

// Where the output of `sourcePath` goes: into `outputDir` when it is set (with or without a final
// "/"), else beside the source. A `number` above 1 marks another output of the same name in one
// run: "jup-2_vorlisk.avi".
std::string OutputFileName(const std::string& sourcePath, const std::string& outputDir,
                           TOutputKind kind, int number = 1);
// The same for a Y800 or a colour AVI output.
std::string OutputFileName(const std::string& sourcePath, const std::string& outputDir, bool y800,
                           int number = 1);

// The per-frame report of `sourcePath`: `pattern` with every "{name}" in it replaced by the
// source's file name without its folder and extension ("reports/{name}.csv" for
// "/data/jup.avi" is "reports/jup.csv").
std::string ReportFileName(const std::string& pattern, const std::string& sourcePath);

// The source's file name without its folder and extension: "jup" for "/data/jup.avi".
std::string SourceBaseName(const std::string& sourcePath);

// Another file of the same name in one run: "r.csv" numbered 2 is "r-2.csv"; `name` itself for
// a number up to 1.
std::string NumberedFileName(const std::string& name, int number);
