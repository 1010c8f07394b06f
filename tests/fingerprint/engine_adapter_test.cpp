/*
 * Runs the engine adapter against a scripted driver, from capture to match, without a scanner. The
 * script object chooses what the driver functions return and which synthetic finger Grab delivers.
 * The adapter works on one shared EngineState: a capture supplies the image, extraction turns it
 * into the current features, and templates and match probes come from those features, while the
 * reference is loaded separately. Hence the order start, capture, extract, then create or match,
 * which the tests follow or break on purpose. The fixture resets state, script and driver around
 * each test.
 */
#include "fingerprint/engine_adapter/engine_adapter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/iso_record.h"
#include "fingerprint/scanner/driver_binding.h"
#include "fingerprint/engine_adapter/engine_state.h"
#include "synth/synth.h"
#include "tests/engine/scattered_features.h"

namespace kova::fingerprint {
namespace {

// A scripted driver: the next grab result and a synthetic finger.
struct Script {
  int32_t init = 0;
  int32_t grab = 0;
  uint32_t finger = 3, impression = 1;
  // -1 means that Language has not been called since SetUp.
  int32_t language = -1;
} script;

int32_t FXISOSCAN_CALL Init() { return script.init; }
int32_t FXISOSCAN_CALL Release() { return 0; }
int32_t FXISOSCAN_CALL Info(FXISOSCAN_DEVICE_INFO*) { return 0; }
int32_t FXISOSCAN_CALL Random(uint8_t*, int32_t) { return 0; }
// The comma expression records the language in the script and then returns 0 for success.
int32_t FXISOSCAN_CALL Language(int32_t l) { return script.language = l, 0; }
// Grab keeps its last image here for LastImage to hand out again. A grab that returns early leaves
// it as it was.
std::vector<uint8_t> lastImage;
int32_t lastWidth = 0, lastHeight = 0;
int32_t FXISOSCAN_CALL Grab(uint8_t* image, int32_t, int32_t, FXISOSCAN_IMAGE_SIZE* size, const char*, int32_t* quality,
                            int32_t) {
  // Results 0 and 2 both deliver an image, 2 meaning one of poor quality. Any other result returns
  // before an output is written.
  if (script.grab != 0 && script.grab != 2) return script.grab;
  const synth::Impression imp = synth::MakeImpression(script.finger, script.impression);
  lastImage = imp.pixels;
  lastWidth = imp.width;
  lastHeight = imp.height;
  std::memcpy(image, imp.pixels.data(), imp.pixels.size());
  size->width = imp.width;
  size->height = imp.height;
  *quality = 64;
  return script.grab;
}
int32_t FXISOSCAN_CALL LastImage(uint8_t* image, int32_t* w, int32_t* h, int32_t) {
  if (lastImage.empty()) return 1;
  std::memcpy(image, lastImage.data(), lastImage.size());
  *w = lastWidth;
  *h = lastHeight;
  return 0;
}
// The functions are matched by position, so their order must follow the members of
// DriverFunctions.
const DriverFunctions kDriver = {Init, Release, Info, Random, Language, Grab, LastImage};

class EngineAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineStateForTesting() = EngineState{};
    script = Script{};
    SetDriverForTesting(&kDriver);
  }
  void TearDown() override {
    EngineStateForTesting() = EngineState{};
    SetDriverForTesting(nullptr);
  }
};

// The handle was never passed to HandleInit and the state is empty, yet the answer is 20: the
// start check comes before any look at the arguments.
TEST_F(EngineAdapter, EveryOperationReports20BeforeStart) {
  int32_t i = 0;
  float f = 0;
  TemplateHandle h{};
  CompactMinutiae c{};
  EXPECT_EQ(EngineCapture(kModeVerification, "", 40, 6, &i), 20);
  EXPECT_EQ(EngineExtract(), 20);
  EXPECT_EQ(EngineMinutiaCount(&i), 20);
  EXPECT_EQ(EngineImageQuality(&f), 20);
  EXPECT_EQ(EngineGetMinutia(0, &i, &i, &i, &i), 20);
  EXPECT_EQ(EngineReduceMinutiae(20), 20);
  EXPECT_EQ(EngineCreateTemplate(&h, 0, 1), 20);
  EXPECT_EQ(EngineImportTemplate(&h, 0), 20);
  EXPECT_EQ(EngineLoadReference(&h, 0), 20);
  EXPECT_EQ(EngineMatch(1.0f, &f), 20);
  EXPECT_EQ(EngineUpdateReference(0.44f, 10, &f), 20);
  EXPECT_EQ(EngineCompactMatch(&c, &c, 20, &i), 20);
  // This call returns the value itself and has no room for a status, so 0 stands for not started.
  EXPECT_EQ(EngineImageStat(), 0);
  EXPECT_FALSE(EngineStarted());
}

TEST_F(EngineAdapter, CaptureMapsDriverResults) {
  ASSERT_EQ(EngineStart(), 0);
  int32_t q = -1;
  EXPECT_EQ(EngineExtract(), 12) << "no image yet";
  EXPECT_EQ(EngineMinutiaCount(&q), 8);
  // Driver result 1 becomes 16 and 2 becomes 3; others are passed on as 100 plus the result, so 5
  // gives 105.
  script.grab = 1;
  EXPECT_EQ(EngineCapture(kModeEnrolment, "", 40, 6, &q), 16);
  script.grab = 2;
  EXPECT_EQ(EngineCapture(kModeEnrolment, "", 40, 6, &q), 3);
  script.grab = 5;
  EXPECT_EQ(EngineCapture(kModeEnrolment, "", 40, 6, &q), 105);
  script.grab = 0;
  // Grab would succeed now, so 104 can only come from Init, which is therefore asked again after
  // the earlier captures. Its errors are shifted by 100 too.
  script.init = 4;
  EXPECT_EQ(EngineCapture(kModeEnrolment, "", 40, 6, &q), 104);
  script.init = 0;
  // An unknown mode and a null quality pointer are both argument errors.
  EXPECT_EQ(EngineCapture(9, "", 40, 6, &q), 18);
  EXPECT_EQ(EngineCapture(kModeEnrolment, "", 40, 6, nullptr), 18);
  ASSERT_EQ(EngineCapture(kModeEnrolment, "", 40, 6, &q), 0);
  EXPECT_EQ(q, 64);
  EXPECT_EQ(script.language, 1);
}

TEST_F(EngineAdapter, EnrolThenVerifyEndToEnd) {
  ASSERT_EQ(EngineStart(), 0);
  int32_t q = 0, count = 0;
  ASSERT_EQ(EngineCapture(kModeEnrolment, "", 40, 6, &q), 0);
  ASSERT_EQ(EngineExtract(), 0);
  float quality = -1;
  ASSERT_EQ(EngineImageQuality(&quality), 0);
  EXPECT_GT(quality, 20.0f);
  ASSERT_EQ(EngineMinutiaCount(&count), 0);
  ASSERT_GT(count, 20);
  const uint8_t stat = EngineImageStat();
  EXPECT_NE(stat, 0);
  TemplateHandle full{}, reduced{};
  ASSERT_EQ(HandleInit(&full), 0);
  ASSERT_EQ(HandleInit(&reduced), 0);
  // The full template has to be created before EngineReduceMinutiae, which cuts the current
  // features themselves: the count read afterwards is 20.
  ASSERT_EQ(EngineCreateTemplate(&full, 0, 1), 0);
  int32_t x, y, angle, mq;
  ASSERT_EQ(EngineGetMinutia(0, &x, &y, &angle, &mq), 0);
  EXPECT_TRUE(angle >= 0 && angle < 360 && mq >= 0 && mq <= 100);
  // Valid indexes end at count - 1, so count itself is the first one refused.
  EXPECT_EQ(EngineGetMinutia(count, &x, &y, &angle, &mq), 18);
  EXPECT_EQ(EngineReduceMinutiae(9), 18);
  ASSERT_EQ(EngineReduceMinutiae(20), 0);
  ASSERT_EQ(EngineMinutiaCount(&count), 0);
  EXPECT_EQ(count, 20);
  ASSERT_EQ(EngineCreateTemplate(&reduced, 0, 0), 0);
  EXPECT_LT(reduced.size, full.size);

  // Copy the record out and back through the handle functions.
  std::vector<uint8_t> bytes(full.size);
  // HandleGetBytes is given no buffer length, so the caller must size the buffer from the handle's
  // size first.
  ASSERT_EQ(HandleGetBytes(&full, bytes.data()), 0);
  TemplateHandle copy{};
  ASSERT_EQ(HandleInit(&copy), 0);
  ASSERT_EQ(HandleSetBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), &copy), 0);
  // The reference is held apart from the current features, so it survives the captures that
  // follow.
  ASSERT_EQ(EngineLoadReference(&copy, 0), 0);

  // Another impression of the enrolled finger, so this match is a genuine one.
  script.impression = 2;
  ASSERT_EQ(EngineCapture(kModeVerification, "", 40, 6, &q), 0);
  ASSERT_EQ(EngineExtract(), 0);
  float score = 0;
  ASSERT_EQ(EngineMatch(1.0f, &score), 0);
  // Scores are fractions of 1 and the cast drops what is left after two places: 0.449 counts as
  // 44. This is the same limit that is passed to EngineUpdateReference next.
  EXPECT_GE(static_cast<int>(score * 100), 44);
  ASSERT_EQ(EngineUpdateReference(0.44f, 10, &score), 0);
  TemplateHandle adapted{};
  ASSERT_EQ(HandleInit(&adapted), 0);
  ASSERT_EQ(EngineCreateTemplate(&adapted, 0, 1), 0);

  // Now a different finger meets the same reference. Its score stays below 25, so the update with
  // limit 0.44 is refused with 13 and a stranger's minutiae do not enter the reference.
  script.finger = 9;
  ASSERT_EQ(EngineCapture(kModeVerification, "", 40, 6, &q), 0);
  ASSERT_EQ(EngineExtract(), 0);
  ASSERT_EQ(EngineMatch(1.0f, &score), 0);
  EXPECT_LT(static_cast<int>(score * 100), 25);
  EXPECT_EQ(EngineUpdateReference(0.44f, 10, &score), 13);
  // The probe follows the current features, whichever call replaced them.
  ASSERT_EQ(EngineImportTemplate(&full, 0), 0);
  // The import put the enrolled finger back as current features without a capture. A probe kept
  // from finger 9 would still score below 25 here.
  ASSERT_EQ(EngineMatch(1.0f, &score), 0);
  EXPECT_GE(static_cast<int>(score * 100), 75);

  // Unreadable records.
  const uint8_t junk[30] = {'F', 'M', 'R', 0};
  // Storing bytes in a handle does not parse them, so junk is accepted here and reported as 7 only
  // when it is loaded or imported.
  ASSERT_EQ(HandleSetBytes(junk, sizeof junk, &copy), 0);
  EXPECT_EQ(EngineLoadReference(&copy, 0), 7);
  EXPECT_EQ(EngineImportTemplate(&copy, 0), 7);
  // The same junk gave 7 with a second argument of 0, so 18 shows that this argument is checked
  // before the record is read.
  EXPECT_EQ(EngineImportTemplate(&copy, 1), 18);
  for (TemplateHandle* h : {&full, &reduced, &copy, &adapted}) EXPECT_EQ(HandleRelease(h), 0);
  EXPECT_EQ(HandleRelease(&copy), 18) << "already released";
}

TEST_F(EngineAdapter, ProbeFollowsRidgeCounts) {
  // A probe sharing 15 of its 40 minutiae with the reference, counts on
  // every pair: a score in the range the counts move (two impressions of one
  // finger score 1, two fingers the floor).
  engine::Features reference = engine::testing::Scattered(1, 40, 300);
  // All 780 pairs get a count from 0 to 8; the pair (2, 5), for example, gets 19 % 9 = 1.
  for (int a = 0; a < 40; ++a)
    for (int b = a + 1; b < 40; ++b)
      reference.ridgeCounts.push_back({static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>((a * 7 + b) % 9)});
  engine::Features counted = reference;
  const engine::Features others = engine::testing::Scattered(2, 40, 300);
  // Minutiae 0 to 14 stay shared and 25 are replaced. The counts refer to minutiae by index, so
  // those between shared minutiae still agree with the reference.
  for (int i = 15; i < 40; ++i) counted.minutiae[i] = others.minutiae[i];
  engine::Features uncounted = counted, recounted = counted;
  uncounted.ridgeCounts.clear();
  // The minutiae stay the same and only the counts change: the pair (0, 1) had 1 in the reference
  // and gets 5 here.
  for (auto& rc : recounted.ridgeCounts) rc.count = static_cast<uint8_t>((rc.a + rc.b * 5) % 11);

  ASSERT_EQ(EngineStart(), 0);
  // The lambda returns void, as ASSERT requires. A failure inside ends only the lambda, not the
  // test.
  auto handleOf = [](const engine::Features& f, TemplateHandle& h) {
    const std::vector<uint8_t> record = engine::EncodeRecord(f, true);
    ASSERT_FALSE(record.empty());
    ASSERT_EQ(HandleInit(&h), 0);
    ASSERT_EQ(HandleSetBytes(record.data(), static_cast<uint32_t>(record.size()), &h), 0);
  };
  TemplateHandle ref{};
  handleOf(reference, ref);
  ASSERT_EQ(EngineLoadReference(&ref, 0), 0);
  // Each import after the one before scores as a probe prepared afresh.
  const engine::Features* sequence[] = {&counted, &uncounted, &counted, &recounted, &counted};
  float scores[5];
  for (int k = 0; k < 5; ++k) {
    TemplateHandle h{};
    handleOf(*sequence[k], h);
    ASSERT_EQ(EngineImportTemplate(&h, 0), 0);
    ASSERT_EQ(EngineMatch(1.0f, &scores[k]), 0);
    // Clearing the flag makes the next match prepare its probe again from the current features.
    // The scores are compared exactly, since both runs do the same arithmetic on the same input.
    EngineStateForTesting().haveProbe = false;
    float fresh = -1;
    ASSERT_EQ(EngineMatch(1.0f, &fresh), 0);
    EXPECT_EQ(scores[k], fresh) << "import " << k;
    EXPECT_EQ(HandleRelease(&h), 0);
  }
  // If the counts did not move the score, the comparisons in the loop would pass even with a stale
  // probe.
  EXPECT_NE(scores[1], scores[0]) << "without counts";
  EXPECT_NE(scores[3], scores[0]) << "other counts";
  EXPECT_EQ(scores[2], scores[0]);
  EXPECT_EQ(HandleRelease(&ref), 0);
}

TEST_F(EngineAdapter, CompactMatchChecksItsArguments) {
  ASSERT_EQ(EngineStart(), 0);
  CompactMinutiae a{};
  int32_t score = -1;
  EXPECT_EQ(EngineCompactMatch(&a, nullptr, 20, &score), 18);
  // 20 is the largest accepted limit and also the largest accepted count, so 21 is refused in
  // either place.
  EXPECT_EQ(EngineCompactMatch(&a, &a, 21, &score), 18);
  a.count = 21;
  EXPECT_EQ(EngineCompactMatch(&a, &a, 20, &score), 18);
  a.count = 0;
  // Two empty sets are valid input and score 0.
  ASSERT_EQ(EngineCompactMatch(&a, &a, 20, &score), 0);
  EXPECT_EQ(score, 0);
}

TEST_F(EngineAdapter, HandleLimitIs131072) {
  std::vector<TemplateHandle> handles(kMaxHandles);
  for (auto& h : handles) ASSERT_EQ(HandleInit(&h), 0);
  TemplateHandle extra{};
  // With every handle taken, HandleInit answers 1, which is distinct from the 18 for a null
  // argument. Releasing a single handle makes room again.
  EXPECT_EQ(HandleInit(&extra), 1);
  ASSERT_EQ(HandleRelease(&handles[77]), 0);
  EXPECT_EQ(HandleInit(&extra), 0);
  EXPECT_EQ(HandleInit(nullptr), 18);
  // This handle was filled in by hand and never issued by HandleInit, so both copy functions
  // refuse it.
  TemplateHandle stranger{999999, 0, {0, 0, 0}};
  uint8_t byte = 0;
  EXPECT_EQ(HandleGetBytes(&stranger, &byte), 18);
  EXPECT_EQ(HandleSetBytes(&byte, 1, &stranger), 18);
}

}  // namespace
}  // namespace kova::fingerprint
