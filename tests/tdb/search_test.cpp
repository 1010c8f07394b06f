#include <set>

#include "tdb_fixture.h"

namespace kova::fingerprint {
namespace {

class Search : public testing::ScriptedDatabase {
 protected:
  int32_t Start(uint32_t server, uint32_t finger) {
    fake::Queue(Finger(finger));
    return FingerprintStartSearch(server);
  }
  int32_t Next(uint32_t* user, int32_t* score = nullptr) {
    int32_t s = 0;
    uint8_t buffer[4000];
    uint32_t length = 0;
    const int32_t result = FingerprintSearchNext(&s, user, buffer, sizeof buffer, &length);
    if (score != nullptr) *score = s;
    if (result == 0) {
      EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + length), PayloadOf(*user));
    }
    return result;
  }
};

TEST_F(Search, NamesTheRightUserOnceThenEnds) {
  for (uint32_t user = 1; user <= 6; ++user) ASSERT_EQ(Enrol(user, 5, 20 + user), 0);
  ASSERT_EQ(Enrol(7, 6, 24, "Other"), 0);  // the same finger at another server
  ASSERT_EQ(Start(5, 24), 0);
  EXPECT_EQ(fake::Current().lastMinimumQuality, 70);
  uint32_t user = 0;
  int32_t score = 0;
  ASSERT_EQ(Next(&user, &score), 0);
  EXPECT_EQ(user, 4u);
  EXPECT_EQ(score, 90);
  EXPECT_EQ(Next(&user), 15);
  EXPECT_EQ(Next(&user), 15);
}

TEST_F(Search, SimilarFingersAreAllNamedAboveTheThreshold) {
  for (uint32_t user = 1; user <= 5; ++user) ASSERT_EQ(Enrol(user, 5, 20 + user), 0);
  fake::SetImpostorScore(22, 24, 60);
  ASSERT_EQ(Start(5, 22), 0);
  std::set<uint32_t> named;
  uint32_t user = 0;
  while (Next(&user) == 0) named.insert(user);
  EXPECT_EQ(named, (std::set<uint32_t>{2, 4}));
}

TEST_F(Search, EntriesOfOtherServersOnly) {
  ASSERT_EQ(Enrol(1, 6, 21, "Other"), 0);
  ASSERT_EQ(AddServer(5, "Bank"), 0);
  ASSERT_EQ(Start(5, 21), 0);
  uint32_t user = 0;
  EXPECT_EQ(Next(&user), 15);
}

TEST_F(Search, StartRefusals) {
  EXPECT_EQ(Start(5, 21), 15);  // empty database
  fake::Current().grabs.clear();
  ASSERT_EQ(Enrol(1, 6, 21, "Other"), 0);
  EXPECT_EQ(Start(5, 21), 18);  // no name for the server
  fake::Current().grabs.clear();
  uint32_t user = 0;
  EXPECT_EQ(Next(&user), 15);
}

// A search belongs to its capture: any capture, a save's threshold scan or
// a change of the index ends it, so the next step never compares a stored
// template with itself or walks positions that moved.
TEST_F(Search, EndsWhenTheProbeOrTheIndexChanges) {
  for (uint32_t user = 1; user <= 4; ++user) ASSERT_EQ(Enrol(user, 5, 20 + user), 0);
  fake::SetImpostorScore(21, 23, 60);
  uint32_t user = 0;

  // Another user's verification in between.
  ASSERT_EQ(Start(5, 21), 0);
  ASSERT_EQ(Next(&user), 0);
  EXPECT_TRUE(user == 1 || user == 3);
  ASSERT_EQ(Verify(2, 5, 22), 0);
  EXPECT_EQ(Next(&user), 15);

  // A failed capture in between.
  ASSERT_EQ(Start(5, 21), 0);
  fake::Current().grabs.clear();
  EXPECT_EQ(FingerprintVerify(2, 5, nullptr, 0, nullptr), 16);
  EXPECT_EQ(Next(&user), 15);

  // A save recomputing the thresholds (the probe becomes stored entries).
  ASSERT_EQ(Start(5, 21), 0);
  Tdb().lowerThreshold = 0;
  ASSERT_EQ(PrepareForSave(ScanRandom::kOperatingSystem), 0);
  EXPECT_EQ(Next(&user), 15);

  // A deletion.
  ASSERT_EQ(Start(5, 21), 0);
  ASSERT_EQ(FingerprintDelete(4, 5), 0);
  EXPECT_EQ(Next(&user), 15);

  // An enrolment.
  ASSERT_EQ(Start(5, 21), 0);
  fake::Current().grabs.clear();
  ASSERT_EQ(Enrol(9, 5, 29), 0);
  EXPECT_EQ(Next(&user), 15);
}

}  // namespace
}  // namespace kova::fingerprint
