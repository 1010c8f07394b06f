// Where the virtual scanner's fingers come from, by the source setting:
//   synthetic:F      impressions 0, 1, 2, ... of synthetic finger F, one per grab
//   synthetic:F/I    impression I of finger F at every grab
//   spool:DIR        the oldest .pgm or .bmp file put into DIR, removed once read;
//                    one that cannot be read five seconds after its last change is
//                    renamed to *.rejected (put files in by renaming, so a
//                    half-written file is never seen)
//   files:A;B;...    the listed image files in order, each once
// Positions (the next synthetic impression, the next listed file) last for the
// life of the loaded driver and start again when the source setting changes.
#pragma once

#include <cstdint>
#include <string>

#include "synth/image_io.h"

namespace fxisoscan {

enum class SourceResult {
  kImage,     // *image holds the next image
  kNone,      // none within the timeout (or the sequence is used up)
  kMisconfigured,  // the source setting cannot be understood
};

// The next image, waiting up to timeoutMs (polling spool folders every pollMs).
// *origin names it (a file path, or synthetic:F/I).
SourceResult NextImage(const std::string& source, int32_t timeoutMs, int32_t pollMs,
                       kova::synth::GrayImage* image, std::string* origin);

}  // namespace fxisoscan
