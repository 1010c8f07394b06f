// The capture policy: one grab through the engine under a minimum quality, a
// plausibility check of the result, and the probe built from it.
#pragma once

#include <cstdint>

namespace kova::fingerprint {

// Grabs that asked the driver to try again (result 3) end the capture with 16
// after this many attempts, so a finger that never reaches the minimum does
// not hold the caller for ever.
inline constexpr int32_t kMaxGrabAttempts = 25;

// Quality 0..100 rounded up to a multiple of 10. Values outside 0..100 are
// clamped first.
int32_t RaiseQuality(int32_t quality);

// The minimum quality of a verification: one above the enrolment quality,
// computed wide and kept within 20..100.
int32_t VerificationMinimumQuality(int32_t enrolmentQuality);

// Captures a finger into the template database's probe. The probe is invalid
// from the start of the call and valid only when 0 is returned.
// Outputs: the raised capture quality, the quality byte of the image and its
// statistic (all 0 unless the capture succeeds).
// Returns 0; engine start, capture and extraction codes; 6 a poor finger
// (also a reported quality of 0); 15 the probe could not be built; 16 the
// driver ended the capture, or too many grabs were asked for.
int32_t CaptureFinger(const char* prompt, bool enrolment, int32_t minimumQuality, uint8_t* quality,
                      uint8_t* qualityByte, uint8_t* imageStat);

}  // namespace kova::fingerprint
