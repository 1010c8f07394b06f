/*
 * Scales the image quality to a byte and writes the current features into two handles, the full
 * record first, because the reduction before the second one discards minutiae from those same
 * features.
 */
#include "fingerprint/capture/probe.h"

#include <algorithm>
#include <cmath>

#include "fingerprint/engine_adapter/float_product.h"

namespace kova::fingerprint {

uint8_t QualityToByte(float quality) {
  if (!(quality > 0.0f)) return 0;  // also not-a-number
  quality = std::min(quality, 100.0f);
  // Each step rounded to float, as on both targets alike.
  volatile float scaled = RoundedProduct(quality, 255.0f) / 100.0f;
  // A quality of 50 gives 12750 / 100 = 127.5, cut to 127; 100 gives 255, so the cast stays in
  // range.
  return static_cast<uint8_t>(scaled);
}

int32_t BuildProbe(TemplateHandle* full, TemplateHandle* reduced, uint8_t* qualityByte, uint8_t* imageStat) {
  float quality = 0.0f;
  const int32_t measured = EngineImageQuality(&quality);
  if (measured != 0) return measured;
  *qualityByte = QualityToByte(quality);
  *imageStat = EngineImageStat();

  // Both output bytes are already written here, so they are set even when a template fails.
  const int32_t created = EngineCreateTemplate(full, 0, 1);
  if (created != 0) return created;
  int32_t minutiae = 0;
  if (EngineMinutiaCount(&minutiae) == 0 && minutiae > kCompactMaxMinutiae) {
    (void)EngineReduceMinutiae(kCompactMaxMinutiae);
  }
  return EngineCreateTemplate(reduced, 0, 0);
}

}  // namespace kova::fingerprint
