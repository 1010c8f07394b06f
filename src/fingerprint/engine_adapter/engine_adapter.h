// The library's interface to the fingerprint engine: the only place that
// calls engine/. The engine has one state: the last image, the current
// features (a minutiae set) and one match reference. Templates are
// ISO/IEC 19794-2:2005 records kept in engine-owned handles.
//
// Every operation returns 0 on success, 20 before EngineStart, 18 for a bad
// argument, and the specific codes named below (see common/codes.h FpCode).
#pragma once

#include <cstdint>

#include "fingerprint/engine_adapter/compact_minutiae.h"

namespace kova::fingerprint {

inline constexpr int32_t kModeEnrolment = 7;
inline constexpr int32_t kModeVerification = 8;
inline constexpr uint32_t kMaxHandles = 131072;

// An engine-owned record buffer.
struct TemplateHandle {
  uint32_t number;    // 0 = not initialised
  uint32_t size;      // record size in bytes
  uint32_t reserved[3];
};
static_assert(sizeof(TemplateHandle) == 20);

// Starts the engine once per process (loads the scanner driver). 0 started.
int32_t EngineStart();
bool EngineStarted();

// One driver grab. 0 image kept and *quality 0..100; 3 grab again; 16 the
// driver ended the capture without an image; 100 + d other driver results.
int32_t EngineCapture(int32_t mode, const char* prompt, int32_t minimumQuality, int32_t attemptsHint,
                      int32_t* quality);
// Current features from the last image; 12 no image.
int32_t EngineExtract();
// 8 no features.
int32_t EngineMinutiaCount(int32_t* count);
int32_t EngineImageQuality(float* quality);
// One byte describing the last image, similar for captures of one finger.
uint8_t EngineImageStat();
// Pixels (500 dpi), degrees, quality 0..100.
int32_t EngineGetMinutia(int32_t index, int32_t* x, int32_t* y, int32_t* angle, int32_t* quality);
// At most n (>= 10) remain: lowest quality dropped first, then farthest from the centre.
int32_t EngineReduceMinutiae(int32_t n);
// The current features as one record (format 0) in the handle.
int32_t EngineCreateTemplate(TemplateHandle* handle, int32_t format, int32_t extendedData);
// The record becomes the current features / the match reference; 7 unreadable.
int32_t EngineImportTemplate(const TemplateHandle* handle, int32_t format);
int32_t EngineLoadReference(const TemplateHandle* handle, int32_t format);
// Features against reference: a fraction, higher is more alike.
int32_t EngineMatch(float scale, float* score);
// 13 below minimumScore; else the reference is reinforced where the features
// agree, weakened elsewhere by the budget, and becomes the current features.
int32_t EngineUpdateReference(float minimumScore, int32_t budget, float* score);
// Integer similarity (fraction x 100); non-zero result: no score.
int32_t EngineCompactMatch(const CompactMinutiae* a, const CompactMinutiae* b, int32_t maxMinutiae,
                           int32_t* score);

// 1 when kMaxHandles handles are in use.
int32_t HandleInit(TemplateHandle* handle);
int32_t HandleRelease(TemplateHandle* handle);
int32_t HandleSetBytes(const uint8_t* bytes, uint32_t length, TemplateHandle* handle);
// Copies handle->size bytes to destination.
int32_t HandleGetBytes(const TemplateHandle* handle, uint8_t* destination);

}  // namespace kova::fingerprint
