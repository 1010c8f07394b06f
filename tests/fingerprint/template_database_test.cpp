/*
 * Exercises the in-memory template database: growth, the choice of sort order, lookups, server
 * names, payloads, removal and clearing. An entry has a position in the index and a slot;
 * payloads, compact blocks and template handles are stored by slot, so sorting can move entries
 * without moving their data. The tests mix up positions and slots on purpose, so that taking one
 * for the other shows. Place writes the index directly, and a test that needs handles must call
 * EnsureCapacity before it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fingerprint/template_db/template_database.h"
#include "tdb_test_util.h"

namespace kova::fingerprint {
namespace {

using testing::MakeEntry;

// The step is 10 below 100, 100 below 1000 and 1000 from there on, so 90 goes to 100 but 100 goes
// to 200.
TEST(TemplateDatabaseCapacity, GrowsByTensHundredsThousands) {
  // AddEntry grows a full database: the 11th entry to 20, the 101st to 200,
  // the 1001st to 2000.
  const struct {
    uint32_t from;
    uint32_t to;
  } cases[] = {{10, 20}, {90, 100}, {100, 200}, {900, 1000}, {1000, 2000}, {5000, 6000}};
  for (const auto& c : cases) EXPECT_EQ(NextCapacity(c.from), c.to) << c.from;
  uint32_t capacity = 10;
  uint32_t reached[3] = {};
  // Follows the growth from 10 and notes the step after 10, 100 and 1000. Should the capacities
  // jump over one of these, its entry in reached stays 0 and the check fails.
  while (capacity < 2000) {
    const uint32_t next = NextCapacity(capacity);
    if (capacity == 10) reached[0] = next;
    if (capacity == 100) reached[1] = next;
    if (capacity == 1000) reached[2] = next;
    capacity = next;
  }
  EXPECT_EQ(reached[0], 20u);
  EXPECT_EQ(reached[1], 200u);
  EXPECT_EQ(reached[2], 2000u);
}

// Zero statistics are left out: k counts the others, m is their mean. Sorting by image statistic
// needs k above a third of all entries, a mean that is large enough and some spread. In the first
// case 30, 40, 50 and 60 give the mean 45 and the variance (225 + 25 + 25 + 225) / 4 = 125, and k
// = 4 is above 6 / 3 = 2.
TEST(SortModeChoice, TableOfStatistics) {
  const struct {
    std::vector<uint8_t> stats;
    uint32_t mode;
  } cases[] = {
      {{30, 40, 0, 50, 60, 0}, kByImageStat},  // k = 4, m = 45, variance 125
      {{0, 0, 0, 0}, kByQualityByte},          // no statistic at all: nothing to divide by
      {{}, kByQualityByte},                    // an empty database
      {{45, 45, 45}, kByQualityByte},          // not spread
      {{10, 20, 30}, kByQualityByte},          // mean 20 is too small
      {{30, 60, 0, 0, 0, 0, 0}, kByQualityByte},  // k = 2 not above 7 / 3
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::vector<IndexEntry> entries;
    for (uint8_t s : cases[i].stats) entries.push_back(MakeEntry(0, 0, 0, s));
    EXPECT_EQ(ChooseSortMode(entries.data(), static_cast<uint32_t>(entries.size())), cases[i].mode) << i;
  }
  // Both checks keep the statistics 30 and 60, with mean 45 and variance 225, so only the number
  // of entries decides. The division is an integer one: 5 / 3 is 1.
  std::vector<IndexEntry> edge;
  for (uint8_t s : {30, 60, 0, 0, 0}) edge.push_back(MakeEntry(0, 0, 0, s));  // k = 2 > 5 / 3 = 1
  EXPECT_EQ(ChooseSortMode(edge.data(), 5), kByImageStat);
  edge.push_back(MakeEntry(0, 0, 0, 0));  // k = 2, 6 / 3 = 2: not above
  EXPECT_EQ(ChooseSortMode(edge.data(), 6), kByQualityByte);
}

class TemplateDatabaseTest : public testing::CleanDatabase {
 protected:
  // Places entries in the index; without EnsureCapacity they have index
  // entries, payloads and blocks but no template handles.
  void Place(const std::vector<IndexEntry>& entries) {
    TemplateDatabase& db = Tdb();
    const uint32_t n = static_cast<uint32_t>(entries.size());
    // The capacity is only raised, never lowered, so slots made by an earlier EnsureCapacity stay
    // in place.
    if (db.capacity < n) db.capacity = n;
    db.index.resize(db.capacity);
    db.payloads.resize(db.capacity);
    db.compactBlocks.resize(db.capacity);
    std::copy(entries.begin(), entries.end(), db.index.begin());
    db.count = n;
    // The index was written past the usual functions, so the lookup by user and server has to be
    // built again before FindEntry is used.
    RebuildPairLookup();
  }
  void TearDown() override {
    // Placed entries may have no handles behind them, so the base class must find a count of 0
    // when it clears the database.
    Tdb().count = 0;
    CleanDatabase::TearDown();
  }
};

TEST_F(TemplateDatabaseTest, SortIndexChoosesItsModeAndKeepsLookupsRight) {
  // Four of the six statistics are not zero, with mean 45 and variance 125, which selects the
  // image statistic. The quality bytes run in another order, so sorting by the wrong field would
  // show.
  Place({MakeEntry(1, 9, 0, 60, 5), MakeEntry(2, 9, 1, 30, 4), MakeEntry(3, 9, 2, 0, 3), MakeEntry(4, 9, 3, 50, 2),
         MakeEntry(5, 9, 4, 40, 1), MakeEntry(6, 9, 5, 0, 0)});
  const uint64_t generation = Tdb().generation;
  SortIndex();
  const TemplateDatabase& db = Tdb();
  EXPECT_EQ(db.sortMode, kByImageStat);
  EXPECT_EQ(db.dirty, 1u);
  // Positions noted before the sort may now name other entries; the changed generation tells of
  // it.
  EXPECT_NE(db.generation, generation);
  for (uint32_t p = 1; p < db.count; ++p) EXPECT_LE(db.index[p - 1].imageStat, db.index[p].imageStat);
  for (uint32_t user = 1; user <= 6; ++user) {
    const int32_t p = FindEntry(user, 9);
    ASSERT_GE(p, 0);
    EXPECT_EQ(db.index[p].userId, user);
  }
  EXPECT_EQ(FindEntry(1, 8), -1);

  // Sorted already: nothing changes.
  Tdb().dirty = 0;
  // A sort that moves nothing must not mark the database as changed, or it would ask for a save
  // without need.
  SortIndex();
  EXPECT_EQ(db.dirty, 0u);
}

TEST_F(TemplateDatabaseTest, SortingAnEmptyDatabaseSelectsQualityOrder) {
  SortIndex();
  EXPECT_EQ(Tdb().sortMode, kByQualityByte);
}

TEST_F(TemplateDatabaseTest, AllZeroStatisticsSortByQualityByte) {
  // The qualities 90, 10 and 50 sort upwards to 10, 50 and 90, which puts the users in the order
  // 2, 3, 1.
  Place({MakeEntry(1, 1, 0, 0, 90), MakeEntry(2, 1, 1, 0, 10), MakeEntry(3, 1, 2, 0, 50)});
  SortIndex();
  const TemplateDatabase& db = Tdb();
  EXPECT_EQ(db.sortMode, kByQualityByte);
  EXPECT_EQ(db.index[0].userId, 2u);
  EXPECT_EQ(db.index[1].userId, 3u);
  EXPECT_EQ(db.index[2].userId, 1u);
}

TEST_F(TemplateDatabaseTest, ServerNamesAreKeptTo199Characters) {
  const struct {
    uint32_t id;
    size_t length;
    uint32_t kept;
  } cases[] = {{1, 0, 0}, {2, 12, 12}, {3, 199, 199}, {4, 200, 199}, {5, 250, 199}};
  for (const auto& c : cases) {
    // Each id repeats its own letter, so a name stored under the wrong id would be noticed.
    const std::string name(c.length, static_cast<char>('a' + c.id));
    ASSERT_EQ(AddServer(c.id, name.c_str()), 0);
    const ServerNameNode* node = FindServer(c.id);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->nameLength, c.kept) << c.length;
    EXPECT_EQ(node->name, name.substr(0, c.kept));
  }
  // A null name is refused and leaves no node behind, unlike the empty name of server 1, which is
  // kept with length 0.
  EXPECT_EQ(AddServer(6, nullptr), -1);
  EXPECT_EQ(FindServer(6), nullptr);
  // Newest first.
  EXPECT_EQ(Tdb().serverNames.front().serverId, 5u);
  EXPECT_EQ(Tdb().serverNames.back().serverId, 1u);
}

TEST_F(TemplateDatabaseTest, FindEntryIsTheFirstPositionOfThePair) {
  EXPECT_EQ(FindEntry(1, 1), -1);
  // The pair of user 1 and server 2 stands at positions 1 and 3, and the lookup must give the
  // lower one.
  Place({MakeEntry(1, 1, 0), MakeEntry(1, 2, 1), MakeEntry(2, 1, 2), MakeEntry(1, 2, 3)});
  EXPECT_EQ(FindEntry(1, 1), 0);
  EXPECT_EQ(FindEntry(1, 2), 1);
  EXPECT_EQ(FindEntry(2, 1), 2);
  EXPECT_EQ(FindEntry(2, 2), -1);
}

TEST_F(TemplateDatabaseTest, PayloadsAreCopiedAndLengthsFollowTheSlot) {
  // Slots and positions are crossed: position 0 owns slot 1 and position 1 owns slot 0. SetPayload
  // takes a slot, so writing slot 1 must change the length at position 0.
  Place({MakeEntry(1, 1, 1), MakeEntry(2, 1, 0)});
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(SetPayload(1, bytes, 5), 0);
  EXPECT_EQ(Tdb().index[0].payloadLength, 5);
  EXPECT_EQ(Tdb().index[1].payloadLength, 0);
  EXPECT_EQ(Tdb().payloads[1].bytes, std::vector<uint8_t>(bytes, bytes + 5));
  // The 9s show that the outputs are written: the payload length becomes 5 for slot 1, and 0 for a
  // slot that does not exist.
  uint32_t full = 9, reduced = 9, payload = 9;
  EXPECT_EQ(EntryLengths(1, &full, &reduced, &payload), 0);
  EXPECT_EQ(payload, 5u);
  EXPECT_EQ(EntryLengths(2, &full, &reduced, &payload), -1);
  EXPECT_EQ(payload, 0u);
  EXPECT_EQ(SetPayload(2, bytes, 5), 18);  // no such slot
  ReleasePayload(1);
  EXPECT_EQ(Tdb().index[0].payloadLength, 0);
  EXPECT_TRUE(Tdb().payloads[1].bytes.empty());
}

TEST_F(TemplateDatabaseTest, RemoveEntryRefusesPositionsOutsideTheIndex) {
  Place({MakeEntry(1, 1, 0)});
  // With one entry, 1 is the first position past the end, and -1 is what FindEntry gives for a
  // missing pair.
  EXPECT_EQ(RemoveEntry(1), -1);
  EXPECT_EQ(RemoveEntry(-1), -1);
  EXPECT_EQ(Tdb().count, 1u);
}

// With real handles: removing the entry at position 0 with slot 2 of 4.
TEST_F(TemplateDatabaseTest, RemoveEntryMovesSlotsPayloadsAndHandles) {
  if (!testing::HandlesWork()) GTEST_SKIP() << "engine handles not available";
  // Must come before Place, which makes room in the index, payloads and blocks but creates no
  // handles.
  ASSERT_EQ(EnsureCapacity(4), 0);
  TemplateDatabase& db = Tdb();
  Place({MakeEntry(30, 1, 2), MakeEntry(10, 1, 0), MakeEntry(40, 1, 3), MakeEntry(20, 1, 1)});
  // Marks the data of each slot with its own number. Slot 3 gets template bytes 3, AA, 3, a block
  // count of 4 and the payload 53, 3 in hex, so the checks below can tell where it went.
  for (uint32_t s = 0; s < 4; ++s) {
    const uint8_t bytes[3] = {static_cast<uint8_t>(s), 0xAA, static_cast<uint8_t>(s)};
    ASSERT_EQ(HandleSetBytes(bytes, 3, &db.fullTemplates[s]), 0);
    ASSERT_EQ(HandleSetBytes(bytes, 2, &db.reducedTemplates[s]), 0);
    db.compactBlocks[s].count = static_cast<uint8_t>(s + 1);
    const uint8_t payload[2] = {static_cast<uint8_t>(0x50 + s), static_cast<uint8_t>(s)};
    ASSERT_EQ(SetPayload(s, payload, 2), 0);
  }
  // The number identifies the handle itself, so the test can see that it moved down and was not
  // replaced by a copy.
  const uint32_t movedFull = db.fullTemplates[3].number;
  ASSERT_EQ(RemoveEntry(0), 0);
  ASSERT_EQ(db.count, 3u);
  std::set<uint32_t> slots;
  for (uint32_t p = 0; p < 3; ++p) slots.insert(db.index[p].slot);
  EXPECT_EQ(slots, (std::set<uint32_t>{0, 1, 2}));
  // The former slot 3 (user 40) is now slot 2, with its payload and block.
  const int32_t p40 = FindEntry(40, 1);
  ASSERT_GE(p40, 0);
  EXPECT_EQ(db.index[p40].slot, 2u);
  EXPECT_EQ(db.payloads[2].bytes, (std::vector<uint8_t>{0x53, 3}));
  EXPECT_EQ(db.compactBlocks[2].count, 4);
  EXPECT_EQ(db.fullTemplates[2].number, movedFull);
  EXPECT_EQ(FindEntry(30, 1), -1);
  // The index closes the gap by shifting: user 20 goes from position 3 to 2, and the order of the
  // others is kept.
  EXPECT_EQ(FindEntry(20, 1), 2);
  // Every slot owns its storage: the vacated last slot does not share the
  // handle of the entry that moved down.
  std::set<uint32_t> numbers;
  // Runs to the capacity, not the count, so free slots are checked too. Full and reduced handles
  // go into the same set, so sharing between the two kinds is found as well.
  for (uint32_t s = 0; s < db.capacity; ++s) {
    EXPECT_TRUE(numbers.insert(db.fullTemplates[s].number).second) << "full " << s;
    EXPECT_TRUE(numbers.insert(db.reducedTemplates[s].number).second) << "reduced " << s;
  }
  EXPECT_TRUE(db.payloads[3].bytes.empty());
  uint8_t bytes[4] = {};
  ASSERT_EQ(HandleGetBytes(&db.fullTemplates[2], bytes), 0);
  EXPECT_EQ(bytes[0], 3);
  // Writing the free slot leaves the moved entry's template alone.
  const uint8_t other[3] = {9, 9, 9};
  ASSERT_EQ(HandleSetBytes(other, 3, &db.fullTemplates[3]), 0);
  ASSERT_EQ(HandleGetBytes(&db.fullTemplates[2], bytes), 0);
  EXPECT_EQ(bytes[0], 3);
}

TEST_F(TemplateDatabaseTest, ClearEmptiesEverythingAndResetsThresholds) {
  Place({MakeEntry(1, 1, 0)});
  ASSERT_EQ(AddServer(1, "bank"), 0);
  // The three thresholds are moved off their defaults so that the reset to 44, 0 and 0 can be
  // seen.
  Tdb().activeThreshold = 60;
  Tdb().lowerThreshold = 50;
  Tdb().upperThreshold = 70;
  ASSERT_EQ(FingerprintClear(), 0);
  const TemplateDatabase& db = Tdb();
  EXPECT_EQ(db.count, 0u);
  EXPECT_EQ(db.capacity, 0u);
  EXPECT_EQ(db.activeThreshold, 44);
  EXPECT_EQ(db.lowerThreshold, 0);
  EXPECT_EQ(db.upperThreshold, 0);
  // Emptying counts as a change, so the database reports that it needs saving.
  EXPECT_EQ(db.dirty, 1u);
  EXPECT_TRUE(db.serverNames.empty());
  uint32_t dirty = 0;
  EXPECT_EQ(TemplateDbIsDirty(&dirty), 0);
  EXPECT_EQ(dirty, 1u);
}

}  // namespace
}  // namespace kova::fingerprint
