// Damaged AVI files, each made from a small valid capture by one damage: a header size or count
// at 0, at its largest, negative or pointing past the end; index entries that point into the
// headers, outside the file or at the index itself; chunks that overlap or wrap around; a movie
// list cut short; the file cut at each structure boundary; frame sizes that disagree with the
// width and height. Used by the tests (every file through vorlisk-cli) and as fuzzing seeds.
#pragma once

#include <string>
#include <vector>

#include "support/RiffBuilder.h"

// The valid captures the damage starts from: 96 × 96 pixels with a bright disc in the middle of
// every frame, so that each frame gives a crop. Grey: 3 Y800 frames; colour: 2 bottom-up 24-bit
// frames 97 pixels wide (rows padded to 4 bytes).
TBuiltAvi ValidGreyAvi();
TBuiltAvi ValidColourAvi();

struct TDamagedAvi {
  std::string Name;  // what was damaged, e.g. "avih streams -1"; unique, usable in a file name
  TBytes Bytes;
};

std::vector<TDamagedAvi> DamagedAvis();
