/*
 * Runs CaptureFinger against scripted grabs and checks the minimum passed to the driver, the
 * quality values handed back and whether the shared probe is valid afterwards. Each grab is used
 * up by one attempt, so a test queues its grabs before it calls Run. An empty queue makes the fake
 * driver answer 16.
 */
#include "tdb_fixture.h"

namespace kova::fingerprint {
namespace {

class Capture : public testing::ScriptedDatabase {
 protected:
  int32_t Run(int32_t minimum, bool enrolment = false) {
    return CaptureFinger("Bank", enrolment, minimum, &quality_, &qualityByte_, &stat_);
  }
  uint8_t quality_ = 0, qualityByte_ = 0, stat_ = 0;
};

TEST_F(Capture, MinimumSentToTheDriverAndQualityStored) {
  // Both values go up to the next ten and stop at 100: a minimum of 81 is sent as 90 and 255 as
  // 100, a reported 71 is stored as 80 and 150 as 100.
  const struct {
    int32_t minimum;
    int32_t sent;
    int32_t reported;
    uint8_t stored;
  } cases[] = {{80, 80, 71, 80}, {81, 90, 70, 70}, {20, 20, 100, 100}, {255, 100, 150, 100}};
  for (const auto& c : cases) {
    fake::Queue(Finger(1, c.reported));
    ASSERT_EQ(Run(c.minimum), 0) << c.minimum;
    EXPECT_EQ(fake::Current().lastMinimumQuality, c.sent) << c.minimum;
    EXPECT_EQ(quality_, c.stored) << c.reported;
    // 80 percent of 255 is 204.
    EXPECT_EQ(qualityByte_, 204);  // image quality 80
    EXPECT_TRUE(Tdb().probe.valid);
  }
}

TEST_F(Capture, GrabAgainIsBoundedAndEndsWith16) {
  fake::Grab again;
  again.result = 3;
  // Five more than the bound, because an exhausted queue would also give 16 and hide a missing
  // bound.
  fake::Queue(again, kMaxGrabAttempts + 5);
  EXPECT_EQ(Run(80), 16);
  EXPECT_EQ(fake::Current().grabCount, kMaxGrabAttempts);
  EXPECT_FALSE(Tdb().probe.valid);
  // Fewer retries than the bound end in a capture.
  fake::Reset();
  // The image that follows is then taken by the last attempt allowed.
  fake::Queue(again, kMaxGrabAttempts - 1);
  fake::Queue(Finger(1));
  EXPECT_EQ(Run(80), 0);
}

TEST_F(Capture, PoorFingerAfterRepeatedGrabs) {
  fake::Grab again;
  again.result = 3;
  fake::Grab poor = Finger(1, 10);
  poor.minutiae = 11;
  poor.imageQuality = 9.5f;
  fake::Queue(again);
  fake::Queue(poor);
  // The same poor finger is refused here only because a repeated grab came before it.
  EXPECT_EQ(Run(20), 6);
  EXPECT_FALSE(Tdb().probe.valid);
  fake::Queue(poor);  // the same on the first grab is accepted
  EXPECT_EQ(Run(20), 0);
  EXPECT_EQ(quality_, 10);
}

TEST_F(Capture, QualityZeroIsAFailedCaptureAndLeavesNoProbe) {
  fake::Queue(Finger(1));
  ASSERT_EQ(Run(20), 0);
  // The probe must be valid first, or the check after the failure would prove nothing.
  ASSERT_TRUE(Tdb().probe.valid);
  fake::Queue(Finger(2, 0));
  EXPECT_EQ(Run(20), 6);
  EXPECT_FALSE(Tdb().probe.valid);
  EXPECT_EQ(quality_, 0);
}

TEST_F(Capture, DriverFailuresPassThroughAndInvalidateTheProbe) {
  for (int32_t code : {16, 101, 105}) {
    fake::Queue(Finger(1));
    ASSERT_EQ(Run(20), 0);
    fake::Grab failed;
    failed.result = code;
    fake::Queue(failed);
    EXPECT_EQ(Run(20), code);
    EXPECT_FALSE(Tdb().probe.valid) << code;
  }
}

TEST_F(Capture, TwentyFiveMinutiaeGiveTwentyInTheReducedFormsAndAllInTheFull) {
  fake::Grab grab = Finger(7);
  grab.minutiae = 25;
  fake::Queue(grab);
  ASSERT_EQ(Run(80, true), 0);
  EXPECT_EQ(fake::Current().lastMode, kModeEnrolment);
  const Probe& probe = Tdb().probe;
  EXPECT_EQ(probe.compact.count, 20);
  // A template takes 10 bytes plus 6 for each minutia: 160 bytes for all 25, 130 for the best 20.
  EXPECT_EQ(probe.full.size, 10u + 6 * 25);
  EXPECT_EQ(probe.reduced.size, 10u + 6 * 20);
  // Offsets from the centroid sum to (almost) nothing.
  int32_t sum = 0;
  for (int i = 0; i < 20; ++i) sum += probe.compact.points[i].x;
  // Rounding the centroid to whole units shifts each of the 20 offsets by less than one, so the
  // sum stays below 20.
  EXPECT_LT(std::abs(sum), 20);
}

}  // namespace
}  // namespace kova::fingerprint
