// The quality of a grabbed image on the 0..100 scale the library's capture
// policy works with.
#pragma once

#include <cstdint>

namespace fxisoscan {

int32_t MeasureQuality(const uint8_t* pixels, int32_t width, int32_t height);

}  // namespace fxisoscan
