// What a decoded video's frames are handed over as.
#pragma once

enum class TDecodedView {
  Stored,  // as decoded: grey for a grey video, else colour (16-bit samples beyond 8 bits)
  Luma,    // the 8-bit luma (grey) of any video: what a Y800 output keeps
};
