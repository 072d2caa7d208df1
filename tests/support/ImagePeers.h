// Independent readers of the image outputs: astropy for FITS, ImageMagick for TIFF and PNG, and
// Siril's command-line program. Each test that needs one skips when it is not installed.
#pragma once

#include <map>
#include <string>
#include <vector>

// An image as a peer read it.
struct TPeerImage {
  bool Read = false;
  std::string Problem;  // what the peer said when it could not read the file
  int Width = 0;
  int Height = 0;
  int Planes = 0;
  int Bits = 0;  // a sample's bits as stored (BITPIX for FITS)
  // As stored: a FITS file's rows in the file's order (its first row first), plane after plane;
  // a TIFF or PNG file's rows top row first, each pixel's samples together.
  std::vector<unsigned> Samples;
  std::map<std::string, std::string> Keys;  // FITS header values (strings as astropy gives them)
};

bool HaveAstropy();
bool HaveImageMagick();
bool HaveSiril();

// Reads a FITS file's primary image with astropy (BZERO applied, as astropy applies it).
TPeerImage ReadFitsWithAstropy(const std::string& path);
// The same for many files in one run of Python, in the order given.
std::vector<TPeerImage> ReadFitsWithAstropy(const std::vector<std::string>& paths);
// Reads a TIFF or PNG file with ImageMagick (identify for its form, convert for its samples).
TPeerImage ReadWithImageMagick(const std::string& path);
// The same for many files, in two runs of ImageMagick when they are of one form.
std::vector<TPeerImage> ReadWithImageMagick(const std::vector<std::string>& paths);

// Runs Siril's command-line program on `commands` (one a line, after "requires 1.0.0") in
// `folder`; what it printed, and whether the script ran to its end.
struct TSirilRun {
  bool Finished = false;
  std::string Output;
};
TSirilRun RunSiril(const std::string& folder, const std::vector<std::string>& commands);
