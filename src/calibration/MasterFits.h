// Masters as 32-bit float FITS images: what --save-masters writes, and what a master made
// elsewhere may be. One image of Width × Height (a third axis of 1 is taken too) in the primary
// unit or, when that is empty, in the first extension. BAYERPAT names the mosaic of the top-left
// cell; without it the master is mono. Rows are read in the order ROWORDER gives ('TOP-DOWN', the
// default, or 'BOTTOM-UP'). FLATNORM = T marks a flat already corrected and normalised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "calibration/MasterFrame.h"

// True when the file starts as a FITS file does ("SIMPLE  ="). Never throws.
bool LooksLikeFits(const std::string& path);

// Throws ECalibration with the file's name and cfitsio's reason when the file is not such an image.
TMasterFrame ReadMasterFits(const std::string& path);
// The same from bytes in memory (fuzzing); `name` stands for the file in messages.
TMasterFrame ReadMasterFitsBytes(const std::uint8_t* data, std::size_t size,
                                 const std::string& name);

// Writes `master` to `path` under a temporary name first; `imageType` goes to IMAGETYP ("Master
// Dark"). Throws EInOutError.
void WriteMasterFits(const TMasterFrame& master, const std::string& imageType,
                     const std::string& path);
