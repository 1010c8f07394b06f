// Interim engine adapter: the engine starts, and every other operation
// reports a bad argument until the engine is built.
#include "fingerprint/engine_adapter.h"

namespace kova::fingerprint {
namespace {
// Set by EngineStart and read back by EngineStarted; nothing clears it, and the operations below
// return the same codes whether or not it is set.
bool started = false;
constexpr int32_t kBad = 18;
}  // namespace

// Touches no driver, so it cannot fail, and repeated calls are harmless.
int32_t EngineStart() {
  started = true;
  return 0;
}
bool EngineStarted() { return started; }
// The operations from here on write through none of their pointers: a caller's count, score or
// handle keeps its earlier contents, so the code must be tested before an output is read.
int32_t EngineCapture(int32_t, const char*, int32_t, int32_t, int32_t*) { return kBad; }
int32_t EngineExtract() { return kBad; }
int32_t EngineMinutiaCount(int32_t*) { return kBad; }
int32_t EngineImageQuality(float*) { return kBad; }
// A plain byte has no room for an error code, so 0 stands for no statistic.
uint8_t EngineImageStat() { return 0; }
int32_t EngineGetMinutia(int32_t, int32_t*, int32_t*, int32_t*, int32_t*) { return kBad; }
int32_t EngineReduceMinutiae(int32_t) { return kBad; }
int32_t EngineCreateTemplate(TemplateHandle*, int32_t, int32_t) { return kBad; }
int32_t EngineImportTemplate(const TemplateHandle*, int32_t) { return kBad; }
int32_t EngineLoadReference(const TemplateHandle*, int32_t) { return kBad; }
int32_t EngineMatch(float, float*) { return kBad; }
int32_t EngineUpdateReference(float, int32_t, float*) { return kBad; }
int32_t EngineCompactMatch(const CompactMinutiae*, const CompactMinutiae*, int32_t, int32_t*) { return kBad; }
int32_t HandleInit(TemplateHandle*) { return kBad; }
int32_t HandleRelease(TemplateHandle*) { return kBad; }
int32_t HandleSetBytes(const uint8_t*, uint32_t, TemplateHandle*) { return kBad; }
int32_t HandleGetBytes(const TemplateHandle*, uint8_t*) { return kBad; }

}  // namespace kova::fingerprint
