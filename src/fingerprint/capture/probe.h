// The probe: the three forms of the last captured finger that the template
// database compares with its entries.
#pragma once

#include <cstdint>

#include "fingerprint/engine_adapter/compact_minutiae.h"
#include "fingerprint/engine_adapter/engine_adapter.h"

namespace kova::fingerprint {

struct Probe {
  TemplateHandle full;     // ISO/IEC 19794-2 record of all minutiae, with extended data
  TemplateHandle reduced;  // at most 20 minutiae, without extended data
  CompactMinutiae compact;
  // Set only once a capture (or a threshold scan) has completed all three
  // forms; cleared when a capture starts, so a failed capture is never matched.
  bool valid;
};

// Builds the full and reduced templates of the current features into the two
// handles. quality byte = image quality scaled to 0..255; the image statistic
// comes from the last image. Leaves at most 20 minutiae in the current
// features. 0 or an engine code.
int32_t BuildProbe(TemplateHandle* full, TemplateHandle* reduced, uint8_t* qualityByte, uint8_t* imageStat);

// The current features (at most 20 of them, reduced first) as a compact block,
// positions relative to their centroid. 0 or an engine code.
int32_t BuildCompactBlock(CompactMinutiae* block);

// Image quality 0..100 (clamped; not-a-number counts as 0) scaled into a byte.
uint8_t QualityToByte(float quality);

}  // namespace kova::fingerprint
