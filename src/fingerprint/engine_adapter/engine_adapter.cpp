// The library's engine: one process-wide state (the last image, the current
// features, one match reference) around engine/, and the driver grab.
#include "fingerprint/engine_adapter/engine_adapter.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/codes.h"
#include "engine/adaptation.h"
#include "engine/compact_matcher.h"
#include "engine/extractor.h"
#include "engine/iso_record.h"
#include "engine/matcher.h"
#include "engine/quality.h"
#include "engine/reduction.h"
#include "fingerprint/engine_adapter/engine_state.h"
#include "fingerprint/scanner/driver_binding.h"

namespace kova::fingerprint {
namespace {

// EngineReduceMinutiae refuses a smaller target; the compact capacity of 20 is above it.
constexpr int32_t kMinimumReduction = 10;

// Built on first use and shared by every operation here. The accesses take no lock, so callers
// have to keep engine calls from overlapping.
EngineState& State() {
  static EngineState state;
  return state;
}

// Gives null for a null handle, for number 0 and for a released number. The pointer leads into the
// handle table, so do not keep it across a HandleInit, which can grow the table and move the
// buffers.
std::vector<uint8_t>* Record(const TemplateHandle* handle) {
  if (handle == nullptr) return nullptr;
  return State().handles.Find(handle->number);
}

// Callers pass a local Features and move or prepare it only on success, so a bad record leaves the
// current features and the reference as they were.
int32_t Decode(const TemplateHandle* handle, int32_t format, engine::Features& out) {
  if (format != 0) return ToInt(FpCode::kBadArgument);
  const std::vector<uint8_t>* record = Record(handle);
  if (record == nullptr) return ToInt(FpCode::kBadArgument);
  // An unreadable record is reported as no match.
  if (engine::DecodeRecord(record->data(), record->size(), out) != engine::DecodeStatus::kOk) {
    return ToInt(FpCode::kNoMatch);
  }
  return ToInt(FpCode::kOk);
}

// Exact equality, without tolerance. The minutiae counts are compared first, which keeps the index
// into b in range in the loop below. A field added to Features that affects matching has to be
// added here too, or Probe would keep using an outdated preparation.
bool SameFeatures(const engine::Features& a, const engine::Features& b) {
  if (a.width != b.width || a.height != b.height || a.quality != b.quality || a.ridgePeriod != b.ridgePeriod ||
      a.minutiae.size() != b.minutiae.size() || a.foreground.cellSize != b.foreground.cellSize ||
      a.foreground.width != b.foreground.width || a.foreground.height != b.foreground.height ||
      a.foreground.cells != b.foreground.cells || a.ridgeCounts != b.ridgeCounts)
    return false;
  for (size_t k = 0; k < a.minutiae.size(); ++k) {
    const engine::Minutia &m = a.minutiae[k], &n = b.minutiae[k];
    if (m.x != n.x || m.y != n.y || m.angle != n.angle || m.type != n.type || m.quality != n.quality || m.weight != n.weight)
      return false;
  }
  return true;
}

// The current features as a probe, prepared once for as long as they do not
// change; compared field by field, so no path that changes them can leave a
// stale probe behind.
const engine::MatchTemplate& Probe(EngineState& s) {
  // A search may import the same probe record again before each match. That replaces s.features
  // with equal contents, so the comparison still succeeds and Prepare is not repeated for every
  // reference.
  if (!s.haveProbe || !SameFeatures(s.probe.features, s.features)) {
    s.probe = engine::Prepare(s.features);
    s.haveProbe = true;
  }
  return s.probe;
}

}  // namespace

EngineState& EngineStateForTesting() { return State(); }

int32_t EngineStart() {
  EngineState& s = State();
  // Later calls return at once. A failed start leaves the flag unset, so the caller can try again.
  if (s.started) return ToInt(FpCode::kOk);
  // A driver that is already loaded is reused rather than loaded a second time.
  const int32_t loaded = LoadedDriver() != nullptr ? kDriverLoaded : LoadDriver();
  if (loaded != kDriverLoaded) return ToInt(FpCode::kDriverBase) + loaded;
  s.started = true;
  return ToInt(FpCode::kOk);
}

bool EngineStarted() { return State().started; }

// Runs one scanner session: initialise, grab, fetch the image, release. The engine state changes
// only after all checks have passed, so a failed grab keeps the previous image. Even on success
// the current features still belong to the earlier image or template until EngineExtract runs.
int32_t EngineCapture(int32_t mode, const char* prompt, int32_t minimumQuality, int32_t option, int32_t* quality) {
  EngineState& s = State();
  if (!s.started) return ToInt(FpCode::kNotStarted);
  if ((mode != kModeEnrolment && mode != kModeVerification) || quality == nullptr || minimumQuality < 0 ||
      minimumQuality > 100)
    return ToInt(FpCode::kBadArgument);
  const DriverFunctions* driver = LoadedDriver();
  if (driver == nullptr) return ToInt(FpCode::kNotStarted);
  // The non-throwing form turns an allocation failure into a return code instead of an exception,
  // before the scanner has been initialised.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[FXISOSCAN_IMAGE_BUFFER_SIZE]);
  if (!buffer) return ToInt(FpCode::kNoMemory);
  const int32_t init = driver->initScanner();
  if (init != 0) {
    // The scanner is released even when its initialisation failed.
    driver->releaseScanner();
    return ToInt(FpCode::kDriverBase) + init;
  }
  driver->setLanguage(FXISOSCAN_LANGUAGE_DEFAULT);
  FXISOSCAN_IMAGE_SIZE size{0, 0};
  int32_t grabbed = 0;
  // The same buffer serves both driver calls: the image is fetched into it afterwards, at the
  // fixed resolution, and only when the grab succeeded. result therefore holds the first failure
  // of the two.
  int32_t result = driver->grabFingerprintSimple(buffer.get(), mode, minimumQuality, &size, prompt, &grabbed, option);
  int32_t width = 0, height = 0;
  if (result == FXISOSCAN_OK)
    result = driver->getLastImageNormal(buffer.get(), &width, &height, FXISOSCAN_DPI);
  // Releasing before the result is examined lets every return below leave without its own cleanup.
  driver->releaseScanner();
  if (result == FXISOSCAN_GRAB_AGAIN) return ToInt(FpCode::kGrabAgain);
  if (result == FXISOSCAN_NO_IMAGE) return ToInt(FpCode::kCaptureEnded);
  if (result != FXISOSCAN_OK) return ToInt(FpCode::kDriverBase) + result;
  // The product is formed in 64 bits: 70000 by 70000 is 4900000000, which would overflow 32 bits
  // and could slip under the limit. The check has to precede the copy, which reads that many bytes
  // from the buffer.
  if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > FXISOSCAN_IMAGE_BUFFER_SIZE)
    return ToInt(FpCode::kDriverBase) + FXISOSCAN_ERR_DEVICE;
  s.image.width = width;
  s.image.height = height;
  s.image.pixels.assign(buffer.get(), buffer.get() + static_cast<size_t>(width) * height);
  s.haveImage = true;
  // This quality is computed from the pixels and is what EngineImageQuality reports; the value
  // returned through the pointer is the driver's own figure, so the two can differ.
  s.imageQuality = engine::ImageQuality(s.image.pixels.data(), width, height);
  *quality = grabbed < 0 ? 0 : (grabbed > 100 ? 100 : grabbed);
  return ToInt(FpCode::kOk);
}

int32_t EngineExtract() {
  EngineState& s = State();
  if (!s.started) return ToInt(FpCode::kNotStarted);
  if (!s.haveImage) return ToInt(FpCode::kNoImage);
  // Replaces the whole feature set, including one that was imported or reduced. The image is kept,
  // so extracting again undoes a reduction.
  s.features = engine::Extract(s.image);
  s.haveFeatures = true;
  return ToInt(FpCode::kOk);
}

int32_t EngineMinutiaCount(int32_t* count) {
  EngineState& s = State();
  if (!s.started) return ToInt(FpCode::kNotStarted);
  if (count == nullptr) return ToInt(FpCode::kBadArgument);
  if (!s.haveFeatures) return ToInt(FpCode::kNoFeatures);
  *count = static_cast<int32_t>(s.features.minutiae.size());
  return ToInt(FpCode::kOk);
}

int32_t EngineImageQuality(float* quality) {
  EngineState& s = State();
  if (!s.started) return ToInt(FpCode::kNotStarted);
  if (quality == nullptr) return ToInt(FpCode::kBadArgument);
  if (!s.haveImage) return ToInt(FpCode::kNoImage);
  *quality = static_cast<float>(s.imageQuality);
  return ToInt(FpCode::kOk);
}

uint8_t EngineImageStat() {
  EngineState& s = State();
  if (!s.started) return 0;
  // A ridge period of 0 in the features counts as missing and falls through to the image. That
  // path runs a full extraction and stores nothing, so it is costly and leaves the current
  // features alone.
  if (s.haveFeatures && s.features.ridgePeriod != 0) return s.features.ridgePeriod;
  if (!s.haveImage) return 0;
  // Features not extracted yet: the statistic of the image itself.
  return engine::Extract(s.image).ridgePeriod;
}

int32_t EngineGetMinutia(int32_t index, int32_t* x, int32_t* y, int32_t* angle, int32_t* quality) {
  EngineState& s = State();
  if (!s.started) return ToInt(FpCode::kNotStarted);
  if (x == nullptr || y == nullptr || angle == nullptr || quality == nullptr) return ToInt(FpCode::kBadArgument);
  if (!s.haveFeatures) return ToInt(FpCode::kNoFeatures);
  // The negative test comes first because the cast to size_t would turn -1 into a huge index.
  if (index < 0 || static_cast<size_t>(index) >= s.features.minutiae.size()) return ToInt(FpCode::kBadArgument);
  const engine::Minutia& m = s.features.minutiae[index];
  *x = m.x;
  *y = m.y;
  *angle = engine::DegreesOf(m.angle);
  *quality = m.quality;
  return ToInt(FpCode::kOk);
}

int32_t EngineReduceMinutiae(int32_t n) {
  EngineState& s = State();
  if (!s.started) return ToInt(FpCode::kNotStarted);
  if (n < kMinimumReduction) return ToInt(FpCode::kBadArgument);
  if (!s.haveFeatures) return ToInt(FpCode::kNoFeatures);
  // Works in place, so a template created afterwards holds only the remaining minutiae. Create the
  // full record before reducing.
  engine::ReduceMinutiae(s.features, n);
  return ToInt(FpCode::kOk);
}

int32_t EngineCreateTemplate(TemplateHandle* handle, int32_t format, int32_t extendedData) {
  EngineState& s = State();
  if (!s.started) return ToInt(FpCode::kNotStarted);
  if (format != 0 || (extendedData != 0 && extendedData != 1)) return ToInt(FpCode::kBadArgument);
  std::vector<uint8_t>* record = Record(handle);
  if (record == nullptr) return ToInt(FpCode::kBadArgument);
  if (!s.haveFeatures) return ToInt(FpCode::kNoFeatures);
  // Encoding into a local vector first keeps the handle's old record when nothing could be
  // encoded.
  std::vector<uint8_t> bytes = engine::EncodeRecord(s.features, extendedData == 1);
  if (bytes.empty()) return ToInt(FpCode::kNoFeatures);
  *record = std::move(bytes);
  // HandleGetBytes limits its copy by this field, so it must follow the new record.
  handle->size = static_cast<uint32_t>(record->size());
  return ToInt(FpCode::kOk);
}

int32_t EngineImportTemplate(const TemplateHandle* handle, int32_t format) {
  EngineState& s = State();
  if (!s.started) return ToInt(FpCode::kNotStarted);
  engine::Features features;
  const int32_t result = Decode(handle, format, features);
  if (result != ToInt(FpCode::kOk)) return result;
  s.features = std::move(features);
  s.haveFeatures = true;
  return ToInt(FpCode::kOk);
}

int32_t EngineLoadReference(const TemplateHandle* handle, int32_t format) {
  EngineState& s = State();
  if (!s.started) return ToInt(FpCode::kNotStarted);
  engine::Features features;
  const int32_t result = Decode(handle, format, features);
  if (result != ToInt(FpCode::kOk)) return result;
  // The reference is prepared once here, so repeated matches against it skip that work. The
  // current features are not touched.
  s.reference = engine::Prepare(features);
  s.haveReference = true;
  return ToInt(FpCode::kOk);
}

int32_t EngineMatch(float scale, float* score) {
  EngineState& s = State();
  if (!s.started) return ToInt(FpCode::kNotStarted);
  // Written as a negation so that not-a-number is refused along with zero and negative scales.
  if (score == nullptr || !(scale > 0.0f)) return ToInt(FpCode::kBadArgument);
  if (!s.haveFeatures) return ToInt(FpCode::kNoFeatures);
  if (!s.haveReference) return ToInt(FpCode::kBadArgument);
  // The scale multiplies the raw score: 0.5 with a scale of 100 gives 50.
  const engine::MatchResult result = engine::Match(Probe(s), s.reference);
  *score = static_cast<float>(result.score) * scale;
  return ToInt(FpCode::kOk);
}

int32_t EngineUpdateReference(float minimumScore, int32_t budget, float* score) {
  EngineState& s = State();
  if (!s.started) return ToInt(FpCode::kNotStarted);
  if (score == nullptr || budget < 0 || budget > 30 || !(minimumScore >= 0.0f)) return ToInt(FpCode::kBadArgument);
  if (!s.haveFeatures) return ToInt(FpCode::kNoFeatures);
  if (!s.haveReference) return ToInt(FpCode::kBadArgument);
  engine::Features updated;
  double matched = 0;
  const engine::AdaptStatus status = engine::AdaptReference(s.reference.features, s.features, minimumScore, budget,
                                                            updated, matched);
  *score = static_cast<float>(matched);
  if (status == engine::AdaptStatus::kBelowLimit) return ToInt(FpCode::kBelowAdaptLimit);
  // Only the current features take the updated set; s.reference stays the old one. To keep the
  // result, call EngineCreateTemplate next, and to match against it, load that record as the
  // reference.
  s.features = std::move(updated);
  return ToInt(FpCode::kOk);
}

int32_t EngineCompactMatch(const CompactMinutiae* a, const CompactMinutiae* b, int32_t maxMinutiae, int32_t* score) {
  if (!State().started) return ToInt(FpCode::kNotStarted);
  if (a == nullptr || b == nullptr || score == nullptr || maxMinutiae < 1 || maxMinutiae > kCompactMaxMinutiae)
    return ToInt(FpCode::kBadArgument);
  // A negative result is the matcher's refusal and leaves *score unwritten.
  const int result = engine::CompactMatch(*a, *b, maxMinutiae);
  if (result < 0) return ToInt(FpCode::kBadArgument);
  *score = result;
  return ToInt(FpCode::kOk);
}

// Works before EngineStart. The previous number in the handle is overwritten without being
// released, so a handle in use must go through HandleRelease first or its buffer stays occupied.
int32_t HandleInit(TemplateHandle* handle) {
  if (handle == nullptr) return ToInt(FpCode::kBadArgument);
  const uint32_t number = State().handles.Allocate();
  if (number == 0) return ToInt(FpCode::kNoMemory);
  handle->number = number;
  handle->size = 0;
  handle->reserved[0] = handle->reserved[1] = handle->reserved[2] = 0;
  return ToInt(FpCode::kOk);
}

int32_t HandleRelease(TemplateHandle* handle) {
  if (handle == nullptr || !State().handles.Release(handle->number)) return ToInt(FpCode::kBadArgument);
  // Zeroing the number makes a second release of this handle fail with a bad argument. Copies of
  // the handle keep the old number, which a later HandleInit may give to another record.
  handle->number = 0;
  handle->size = 0;
  return ToInt(FpCode::kOk);
}

// A null pointer with length 0 empties the record. The bytes are stored unchecked; an unreadable
// record shows only when it is imported or loaded. They must not point into this handle's own
// record, since assign replaces it.
int32_t HandleSetBytes(const uint8_t* bytes, uint32_t length, TemplateHandle* handle) {
  std::vector<uint8_t>* record = Record(handle);
  if (record == nullptr || (bytes == nullptr && length != 0)) return ToInt(FpCode::kBadArgument);
  record->assign(bytes, bytes + length);
  handle->size = length;
  return ToInt(FpCode::kOk);
}

int32_t HandleGetBytes(const TemplateHandle* handle, uint8_t* destination) {
  const std::vector<uint8_t>* record = Record(handle);
  if (record == nullptr || destination == nullptr) return ToInt(FpCode::kBadArgument);
  // Never more than the caller's handle says it holds room for.
  const size_t n = record->size() < handle->size ? record->size() : handle->size;
  if (n) std::memcpy(destination, record->data(), n);
  return ToInt(FpCode::kOk);
}

}  // namespace kova::fingerprint
