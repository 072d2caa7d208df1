// The failures of calibration: a master that cannot be made or read, or that does not fit the
// capture. Each message names the files concerned.
#pragma once

#include "platform/Exceptions.h"

class ECalibration : public Exception {
 public:
  using Exception::Exception;
};
