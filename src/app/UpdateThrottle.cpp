/*
 * Lets a call through once Interval has passed since the last one let through. Refused calls leave
 * FLast alone, so calls every 10 ms pass at 0, 40 and 80 ms.
 */
#include "UpdateThrottle.h"

bool TUpdateThrottle::Due() {
  const auto now = FNow();
  if (FStarted && now - FLast < Interval) return false;
  FStarted = true;
  FLast = now;
  return true;
}
