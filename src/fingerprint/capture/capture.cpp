/*
 * Captures one finger and turns it into the probe held in the shared template database.
 * CaptureFinger readies the engine and the probe storage, grabs until an image is accepted,
 * extracts its features, turns away poor fingers and then builds the probe's three forms. The
 * probe is marked invalid at the start and valid only at the end, so an early return leaves none
 * to use.
 */
#include "fingerprint/capture/capture.h"

#include <algorithm>

#include "common/codes.h"
#include "fingerprint/engine_adapter/engine_adapter.h"
#include "fingerprint/capture/probe.h"
#include "fingerprint/template_db/template_database.h"

namespace kova::fingerprint {
namespace {

constexpr int32_t kGrabArgument = 6;
// Below this raised quality a finger that needed several grabs is checked
// for plausibility.
constexpr int32_t kPlausibilityQuality = 20;
constexpr int32_t kPlausibilityMinutiae = 12;
constexpr float kPlausibilityImageQuality = 10.0f;

}  // namespace

// Clamps to 0..100, then rounds up to a multiple of ten: 40 stays 40, 41 becomes 50 and 0 stays 0.
int32_t RaiseQuality(int32_t quality) {
  quality = std::clamp(quality, 0, 100);
  return (quality + 9) / 10 * 10;
}

int32_t VerificationMinimumQuality(int32_t enrolmentQuality) {
  // The sum is taken in 64 bits so that the largest int32_t cannot overflow. An enrolment quality
  // of 5 gives 20, 57 gives 58 and 100 stays 100.
  const int64_t wanted = static_cast<int64_t>(enrolmentQuality) + 1;
  return static_cast<int32_t>(std::clamp<int64_t>(wanted, 20, 100));
}

int32_t CaptureFinger(const char* prompt, bool enrolment, int32_t minimumQuality, uint8_t* quality,
                      uint8_t* qualityByte, uint8_t* imageStat) {
  *quality = 0;
  *qualityByte = 0;
  *imageStat = 0;
  TemplateDatabase& db = Tdb();
  db.probe.valid = false;
  MarkProbeReplaced();
  if (!EngineStarted()) {
    const int32_t started = EngineStart();
    if (started != 0) return started;
  }
  if (!db.probeCreated) {
    const int32_t created = EnsureCapacity(0);
    if (created != 0) return created;
  }

  const int32_t minimum = RaiseQuality(minimumQuality);
  int32_t attempts = 0;
  int32_t reported = 0;
  for (;;) {
    // Tested before each grab, so the engine is asked at most kMaxGrabAttempts times. Only
    // kGrabAgain repeats; other non-zero codes end the capture at once.
    if (attempts == kMaxGrabAttempts) return ToInt(FpCode::kCaptureEnded);
    ++attempts;
    const int32_t grab = EngineCapture(enrolment ? kModeEnrolment : kModeVerification, prompt, minimum,
                                       kGrabArgument, &reported);
    if (grab == ToInt(FpCode::kGrabAgain)) continue;
    if (grab != 0) return grab;
    break;
  }

  const int32_t raised = RaiseQuality(reported);
  const int32_t extracted = EngineExtract();
  if (extracted != 0) return extracted;

  // Raised values are multiples of ten, so this means a reported quality of 10 or less; 11 already
  // counts as 20.
  if (attempts > 1 && raised < kPlausibilityQuality) {
    int32_t minutiae = 0;
    float imageQuality = 0.0f;
    const int32_t counted = EngineMinutiaCount(&minutiae);
    if (counted != 0) return counted;
    const int32_t measured = EngineImageQuality(&imageQuality);
    if (measured != 0) return measured;
    // Both measures must be low: 12 minutiae or an image quality of 10 is enough to pass.
    if (minutiae < kPlausibilityMinutiae && imageQuality < kPlausibilityImageQuality) {
      return ToInt(FpCode::kPoorFinger);
    }
  }
  // The driver reports 0 only for an image it could not judge: no finger.
  if (raised <= 0) return ToInt(FpCode::kPoorFinger);

  // BuildProbe may already have filled the two output bytes when a later step fails, so they are
  // cleared again. *quality is still 0 here.
  if (BuildProbe(&db.probe.full, &db.probe.reduced, qualityByte, imageStat) != 0 ||
      BuildCompactBlock(&db.probe.compact) != 0) {
    *qualityByte = 0;
    *imageStat = 0;
    return ToInt(FpCode::kNoCandidate);
  }
  *quality = static_cast<uint8_t>(raised);
  db.probe.valid = true;
  MarkProbeReplaced();
  return 0;
}

}  // namespace kova::fingerprint
