#include <set>

#include "tdb_fixture.h"

namespace kova::fingerprint {
namespace {

class Operations : public testing::ScriptedDatabase {};

TEST_F(Operations, EnrolThenGenuineVerifiesAndImpostorDoesNot) {
  ASSERT_EQ(Enrol(1, 5, 11, "Bank"), 0);
  EXPECT_EQ(fake::Current().lastMinimumQuality, 80);
  EXPECT_EQ(fake::Current().lastMode, kModeEnrolment);
  const TemplateDatabase& db = Tdb();
  ASSERT_EQ(db.count, 1u);
  EXPECT_EQ(db.index[0].enrolmentQuality, 80);
  EXPECT_EQ(db.index[0].adaptationBudget, 30);
  EXPECT_EQ(db.index[0].payloadLength, PayloadOf(1).size());
  EXPECT_EQ(db.dirty, 1u);
  ASSERT_NE(FindServer(5), nullptr);
  EXPECT_EQ(FindServer(5)->name, "Bank");

  std::vector<uint8_t> payload;
  EXPECT_EQ(Verify(1, 5, 11, &payload), 0);
  EXPECT_EQ(payload, PayloadOf(1));
  EXPECT_EQ(fake::Current().lastMinimumQuality, 90);  // enrolled at 80
  EXPECT_EQ(fake::Current().lastMode, kModeVerification);
  EXPECT_EQ(Verify(1, 5, 12, &payload), 7);
  EXPECT_TRUE(payload.empty());
}

TEST_F(Operations, EnrolRefusalsAndServerNames) {
  ASSERT_EQ(Enrol(1, 5, 11, "Bank"), 0);
  const int32_t grabs = fake::Current().grabCount;
  EXPECT_EQ(Enrol(1, 5, 11, "Bank"), 18);
  EXPECT_EQ(fake::Current().grabCount, grabs);  // refused without a capture
  fake::Current().grabs.clear();
  // The server's stored name is the prompt; the new one is ignored.
  ASSERT_EQ(Enrol(2, 5, 12, "Other"), 0);
  EXPECT_EQ(FindServer(5)->name, "Bank");
  EXPECT_EQ(Tdb().serverNames.size(), 1u);
  EXPECT_EQ(FingerprintEnrol(3, 6, nullptr, nullptr, 0), 1);
  // A failed capture enrols nothing and names no server.
  EXPECT_EQ(FingerprintEnrol(3, 7, "New", nullptr, 0), 16);
  EXPECT_EQ(FindServer(7), nullptr);
  EXPECT_EQ(FindEntry(3, 7), -1);
}

TEST_F(Operations, VerifyRefusalsAndPayloadBuffer) {
  ASSERT_EQ(Enrol(1, 5, 11), 0);
  EXPECT_EQ(Verify(2, 5, 11), 18);
  Tdb().serverNames.clear();
  EXPECT_EQ(Verify(1, 5, 11), 18);
  ASSERT_EQ(AddServer(5, "Bank"), 0);
  fake::Queue(Finger(11));
  uint8_t small[8];
  uint32_t length = 0;
  EXPECT_EQ(FingerprintVerify(1, 5, small, sizeof small, &length), 1);
  fake::Queue(Finger(11));
  EXPECT_EQ(FingerprintVerify(1, 5, nullptr, 4000, &length), 1);
}

TEST_F(Operations, AScoreEqualToTheActiveThresholdVerifies) {
  ASSERT_EQ(Enrol(1, 5, 11), 0);
  fake::Current().genuineScore = 44;
  EXPECT_EQ(Verify(1, 5, 11), 0);
  EXPECT_EQ(fake::Current().updateCount, 0);  // 44 is below the adaptation score
  fake::Current().genuineScore = 43;
  EXPECT_EQ(Verify(1, 5, 11), 7);
}

TEST_F(Operations, MinimumQualityFollowsTheEnrolment) {
  const struct {
    int32_t enrolled;
    int32_t asked;
  } cases[] = {{80, 90}, {100, 100}, {90, 100}};
  uint32_t user = 1;
  for (const auto& c : cases) {
    fake::Queue(Finger(20 + user, c.enrolled));
    const std::vector<uint8_t> payload = PayloadOf(user);
    ASSERT_EQ(FingerprintEnrol(user, 5, "Bank", payload.data(), 4), 0);
    EXPECT_EQ(Verify(user, 5, 20 + user), 0);
    EXPECT_EQ(fake::Current().lastMinimumQuality, c.asked) << c.enrolled;
    ++user;
  }
  // An entry stored at 10 (an older enrolment policy) is verified at 20.
  Tdb().index[0].enrolmentQuality = 10;
  EXPECT_EQ(Verify(1, 5, 21), 0);
  EXPECT_EQ(fake::Current().lastMinimumQuality, 20);
}

TEST_F(Operations, ThreeAdaptationsUseTheBudget) {
  ASSERT_EQ(Enrol(1, 5, 11), 0);
  fake::Current().adaptationGrowth = 1;
  const uint8_t budgets[] = {20, 10, 0, 0};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(Verify(1, 5, 11), 0);
    EXPECT_EQ(Tdb().index[0].adaptationBudget, budgets[i]) << i;
  }
  EXPECT_EQ(fake::Current().updateCount, 3);
  EXPECT_EQ(Tdb().index[0].fullLength, Tdb().fullTemplates[0].size);
}

TEST_F(Operations, AFailedAdaptationKeepsTheOldTemplatesAndTheMatch) {
  ASSERT_EQ(Enrol(1, 5, 11), 0);
  TemplateDatabase& db = Tdb();
  const IndexEntry before = db.index[0];
  const TemplateHandle full = db.fullTemplates[0];
  const TemplateHandle reduced = db.reducedTemplates[0];
  const uint32_t handles = fake::HandlesInUse();
  db.dirty = 0;
  // The full template is rebuilt, then the reduced one fails.
  fake::Current().adaptationGrowth = 7;
  fake::Current().failReducedTemplateAt = 2;  // the capture's own is the first
  EXPECT_EQ(Verify(1, 5, 11), 0);
  EXPECT_EQ(fake::Current().updateCount, 1);
  EXPECT_EQ(db.fullTemplates[0].number, full.number);
  EXPECT_EQ(db.fullTemplates[0].size, full.size);
  EXPECT_EQ(db.reducedTemplates[0].number, reduced.number);
  EXPECT_EQ(db.index[0].fullLength, before.fullLength);
  EXPECT_EQ(db.index[0].adaptationBudget, before.adaptationBudget);
  EXPECT_EQ(db.index[0].qualityByte, before.qualityByte);
  EXPECT_EQ(db.dirty, 0u);
  EXPECT_EQ(fake::HandlesInUse(), handles);  // nothing leaked
  // An engine refusal keeps them as well.
  fake::Current().updateResult = 13;
  EXPECT_EQ(Verify(1, 5, 11), 0);
  EXPECT_EQ(db.index[0].adaptationBudget, 30);
  // Then a good one is committed whole.
  fake::Current().updateResult = 0;
  EXPECT_EQ(Verify(1, 5, 11), 0);
  EXPECT_EQ(db.index[0].fullLength, before.fullLength + 7);
  EXPECT_EQ(db.fullTemplates[0].size, before.fullLength + 7u);
  EXPECT_EQ(db.index[0].adaptationBudget, 20);
  EXPECT_EQ(db.dirty, 1u);
  EXPECT_EQ(fake::HandlesInUse(), handles);
}

TEST_F(Operations, The4000ByteLimitIsCheckedBeforeEveryGrowth) {
  // Finger 11: full 190 + 3400 padding, reduced 130.
  fake::Current().fullPadding[11] = 3400;
  fake::Queue(Finger(11));
  const std::vector<uint8_t> big(400, 1);
  EXPECT_EQ(FingerprintEnrol(1, 5, "Bank", big.data(), 400), 1);
  EXPECT_EQ(Tdb().count, 0u);
  EXPECT_EQ(FindEntry(1, 5), -1);
  // 3720 + 200 fits.
  fake::Queue(Finger(11));
  ASSERT_EQ(FingerprintEnrol(1, 5, "Bank", big.data(), 200), 0);
  EXPECT_EQ(EntryBytes(Tdb().index[0]), 3920u);
  // An adaptation that would pass 4000 keeps the old templates.
  fake::Current().adaptationGrowth = 100;
  EXPECT_EQ(Verify(1, 5, 11), 0);
  EXPECT_EQ(EntryBytes(Tdb().index[0]), 3920u);
  EXPECT_EQ(Tdb().index[0].adaptationBudget, 30);
  // A payload replacement that would pass it is refused and keeps the old one.
  fake::Current().adaptationGrowth = 0;
  fake::Queue(Finger(11));
  EXPECT_EQ(FingerprintUpdatePayload(1, 5, big.data(), 281), 7);
  EXPECT_EQ(Tdb().payloads[0].bytes.size(), 200u);
  fake::Queue(Finger(11));
  const std::vector<uint8_t> next(280, 2);
  EXPECT_EQ(FingerprintUpdatePayload(1, 5, next.data(), 280), 0);
  EXPECT_EQ(Tdb().payloads[0].bytes, next);
  EXPECT_EQ(Tdb().index[0].payloadLength, 280);
}

TEST_F(Operations, UpdatePayloadNeedsTheFinger) {
  ASSERT_EQ(Enrol(1, 5, 11), 0);
  const std::vector<uint8_t> next(10, 9);
  EXPECT_EQ(FingerprintUpdatePayload(2, 5, next.data(), 10), 18);
  fake::Queue(Finger(12));
  EXPECT_EQ(FingerprintUpdatePayload(1, 5, next.data(), 10), 7);
  EXPECT_EQ(Tdb().payloads[0].bytes, PayloadOf(1));
}

TEST_F(Operations, DeletedSlotsNeverShareTemplatesWithTheEntryThatMoved) {
  for (uint32_t user = 1; user <= 4; ++user) ASSERT_EQ(Enrol(user, 5, 10 + user), 0);
  EXPECT_EQ(FingerprintDelete(9, 5), 15);
  ASSERT_EQ(FingerprintDelete(3, 5), 0);  // slot 2 of 4: user 4 moves down
  ASSERT_EQ(Enrol(5, 5, 15), 0);          // takes the freed last slot
  EXPECT_EQ(StoredFinger(4, 5), 14u);
  EXPECT_EQ(StoredFinger(5, 5), 15u);
  // The new finger releases only its own user's payload.
  EXPECT_EQ(Verify(4, 5, 15), 7);
  std::vector<uint8_t> payload;
  EXPECT_EQ(Verify(4, 5, 14, &payload), 0);
  EXPECT_EQ(payload, PayloadOf(4));
  EXPECT_EQ(Verify(5, 5, 15, &payload), 0);
  EXPECT_EQ(payload, PayloadOf(5));
  std::set<uint32_t> numbers;
  for (uint32_t s = 0; s < Tdb().capacity; ++s) {
    EXPECT_TRUE(numbers.insert(Tdb().fullTemplates[s].number).second);
    EXPECT_TRUE(numbers.insert(Tdb().reducedTemplates[s].number).second);
  }
}

TEST_F(Operations, CapacityGrowsAt11_101_1001) {
  uint32_t user = 0;
  const struct {
    uint32_t entries;
    uint32_t capacity;
  } steps[] = {{10, 10}, {11, 20}, {100, 100}, {101, 200}, {1000, 1000}, {1001, 2000}};
  for (const auto& step : steps) {
    while (user < step.entries) {
      ++user;
      ASSERT_EQ(Enrol(user, 5, user % 250 + 1), 0) << user;
    }
    EXPECT_EQ(Tdb().capacity, step.capacity) << step.entries;
  }
  EXPECT_EQ(fake::HandlesInUse(), 2u + 2 * 2000);
}

// The pair is looked up before the name is needed: an enrolled pair stays
// "already enrolled" even when its server has no stored name.
TEST_F(Operations, AnEnrolledPairIsRefusedWithAnyName) {
  ASSERT_EQ(Enrol(1, 5, 11, "Bank"), 0);
  Tdb().serverNames.clear();
  const int32_t grabs = fake::Current().grabCount;
  EXPECT_EQ(FingerprintEnrol(1, 5, nullptr, nullptr, 0), 18);
  EXPECT_EQ(fake::Current().grabCount, grabs);
}

// From 65,000 the next step of 1000 would pass the limit; the database grows
// to the limit instead and fills it.
TEST_F(Operations, TheLastStepOfGrowthStopsAtTheLimit) {
  constexpr uint32_t kFilled = 65000;
  ASSERT_EQ(EnsureCapacity(kFilled), 0);
  TemplateDatabase& db = Tdb();
  for (uint32_t p = 0; p < kFilled; ++p) db.index[p] = MakeEntryForFile(100000 + p, 9, p);
  db.count = kFilled;
  RebuildPairLookup();

  uint32_t user = 0;
  while (user < kMaxEntries - kFilled) {
    ++user;
    ASSERT_EQ(Enrol(user, 5, user % 250 + 1), 0) << user;
  }
  EXPECT_EQ(db.count, kMaxEntries);
  EXPECT_EQ(db.capacity, kMaxEntries);
  EXPECT_EQ(Enrol(user + 1, 5, 7), 1);
  EXPECT_EQ(FindEntry(user + 1, 5), -1);
}

}  // namespace
}  // namespace kova::fingerprint
