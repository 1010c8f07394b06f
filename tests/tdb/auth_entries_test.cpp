/*
 * Saves the template database to a byte vector, loads it back with TemplateDbDecode and checks
 * what the database then holds. Most tests begin with the file of three users or with one
 * assembled by AuthFileBuilder, and some then change bytes to reach a particular refusal. Where a
 * load is expected to succeed on a saved database, the database is cleared first, so whatever is
 * found afterwards came from the file. The last test compares the written file with stored bytes
 * and loads those too.
 */
#include <cstdio>
#include <string>

#include "auth_file_util.h"
#include "auth_golden.h"
#include "config/build_config.h"
#include "tdb_fixture.h"

namespace kova::fingerprint {
namespace {

using testing::AuthFileBuilder;
using testing::TestKey;

class AuthEntries : public testing::ScriptedDatabase {
 protected:
  // Drops scripted grabs first, so an image left over from enrolment cannot be taken by a later
  // Verify or search. The entry count lands in count_.
  int32_t Decode(const std::vector<uint8_t>& file) {
    fake::Current().grabs.clear();
    return TemplateDbDecode(TestKey(), file.data(), file.size(), &count_);
  }
  uint32_t count_ = 0;
};

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  // Two hex digits and the terminator that snprintf writes.
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// Sorting moves entries away from the positions of their slots; a load
// still gives every slot its own payload and every entry its length.
TEST_F(AuthEntries, ASortedDatabaseLoadsEveryPayloadToItsSlot) {
  // Fingers run from 195 down to 50. For a grab without a stat of its own the fake engine derives
  // 20 + finger % 50, which falls from 65 to 20 over every ten users.
  for (uint32_t user = 1; user <= 30; ++user) ASSERT_EQ(Enrol(user, 5, 200 - 5 * user), 0);
  std::vector<uint8_t> file;
  ASSERT_EQ(TemplateDbEncode(TestKey(), &file, ScanRandom::kOperatingSystem), 0);
  uint32_t moved = 0;
  for (uint32_t p = 0; p < Tdb().count; ++p) moved += Tdb().index[p].slot != p;
  // If no entry had moved, a loader that confused position with slot would pass unnoticed.
  ASSERT_GT(moved, 0u);
  ASSERT_EQ(ClearDatabase(), 0);
  ASSERT_EQ(Decode(file), 0) << TemplateDbLastError();
  const TemplateDatabase& db = Tdb();
  for (uint32_t user = 1; user <= 30; ++user) {
    const int32_t p = FindEntry(user, 5);
    ASSERT_GE(p, 0) << user;
    // The payload is found through the entry's slot, while its length is kept in the entry at
    // position p.
    EXPECT_EQ(db.payloads[db.index[p].slot].bytes, PayloadOf(user)) << user;
    EXPECT_EQ(db.index[p].payloadLength, PayloadOf(user).size()) << user;
  }
}

TEST_F(AuthEntries, EntriesRoundTripAndStillVerify) {
  const std::vector<uint8_t> file = ThreeUsersFile();
  // Copied before ClearDatabase, because the index is empty afterwards.
  const IndexEntry first = Tdb().index[0];
  ASSERT_EQ(ClearDatabase(), 0);
  ASSERT_EQ(Decode(file), 0) << TemplateDbLastError();
  EXPECT_EQ(count_, 3u);
  const TemplateDatabase& db = Tdb();
  EXPECT_EQ(db.count, 3u);
  EXPECT_EQ(db.dirty, 0u);
  EXPECT_EQ(std::memcmp(&db.index[0], &first, sizeof first), 0);
  EXPECT_EQ(FindServer(6)->name, "Shop");
  std::vector<uint8_t> payload;
  EXPECT_EQ(Verify(2, 5, 22, &payload), 0);
  EXPECT_EQ(payload, PayloadOf(2));
  // Finger 21 belongs to user 1, so user 2 must still be refused after the load.
  EXPECT_EQ(Verify(2, 5, 21), 7);
  EXPECT_EQ(Verify(3, 6, 23), 0);
  // The compact blocks were rebuilt from the reduced templates.
  fake::Queue(Finger(21));
  ASSERT_EQ(FingerprintStartSearch(5), 0);
  int32_t score = 0;
  uint32_t user = 0;
  uint8_t buffer[100];
  uint32_t length = 0;
  ASSERT_EQ(FingerprintSearchNext(&score, &user, buffer, sizeof buffer, &length), 0);
  EXPECT_EQ(user, 1u);
}

TEST_F(AuthEntries, ADamagedIndexBlockFailsAndLeavesNothing) {
  const std::vector<uint8_t> file = ThreeUsersFile();
  // The first byte of the chunk, one inside it and the last one, which lies in the 8 bytes behind
  // the three entries. A change to the last must be noticed too.
  for (size_t at : {16u, 40u, 16u + 79u}) {  // the index chunk: 72 bytes in 80
    std::vector<uint8_t> damaged = file;
    damaged[at] ^= 0x01;
    ASSERT_EQ(ClearDatabase(), 0);
    // Content from before the load must also be gone after a failure, not just what the damaged
    // file brought in.
    ASSERT_EQ(AddServer(77, "previous"), 0);
    EXPECT_EQ(Decode(damaged), -1) << at;
    EXPECT_STREQ(TemplateDbLastError(), "index check");
    EXPECT_EQ(Tdb().count, 0u);
    EXPECT_TRUE(Tdb().serverNames.empty());
    EXPECT_EQ(count_, 0u);
  }
}

TEST_F(AuthEntries, ADamagedRecordOrServerRecordFailsAndEmpties) {
  const std::vector<uint8_t> file = ThreeUsersFile();
  const size_t firstRecord = 16 + 80 + 2;
  std::vector<uint8_t> damaged = file;
  damaged[firstRecord + 5] ^= 0x40;
  EXPECT_EQ(Decode(damaged), -1);
  EXPECT_STREQ(TemplateDbLastError(), "record check");
  EXPECT_EQ(Tdb().count, 0u);
  // A cut file.
  damaged.assign(file.begin(), file.end() - 20);
  // Twenty bytes are more than the last server record, which takes 1 + 16, so the cut also reaches
  // three bytes in front of it.
  EXPECT_EQ(Decode(damaged), -1);
  EXPECT_EQ(Tdb().count, 0u);
  EXPECT_TRUE(Tdb().serverNames.empty());
  // A stray length byte between server records is skipped.
  damaged = file;
  // Points at the length byte of the last record, so the stray byte is inserted between two whole
  // records.
  const size_t lastServer = file.size() - 1 - 16;  // "Bank": 10 bytes in one block
  damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(lastServer), 0xC8);
  ASSERT_EQ(Decode(damaged), 0) << TemplateDbLastError();
  EXPECT_EQ(Tdb().serverNames.size(), 2u);
}

TEST_F(AuthEntries, IndexRulesCheckedBeforeReading) {
  // Builds a file whose check values match its contents, so a refusal comes from the reader's
  // rules and not from a failed check. Every record has recordLength bytes of 0x33, whatever
  // lengths its entry claims.
  auto file = [](std::vector<IndexEntry> entries, uint32_t recordLength) {
    AuthFileBuilder b;
    b.Header(static_cast<uint32_t>(entries.size()));
    const uint8_t* index = reinterpret_cast<const uint8_t*>(entries.data());
    const uint32_t length = static_cast<uint32_t>(entries.size() * sizeof(IndexEntry));
    b.Chunk(index, length).Check(index, length);
    std::vector<uint8_t> record(recordLength, 0x33);
    for (size_t i = 0; i < entries.size(); ++i) b.Chunk(record.data(), recordLength).Check(record.data(), recordLength);
    return b.Bytes();
  };
  IndexEntry big = testing::ScriptedDatabase::MakeEntryForFile(1, 5, 0);
  big.reducedLength = 1000;
  big.fullLength = 2000;
  // 1000 + 2000 + 1001 = 4001, one byte over the limit. The record itself has only 16 bytes, so
  // the limit has to be applied to the lengths in the entry.
  big.payloadLength = 1001;
  EXPECT_EQ(Decode(file({big}, 16)), -1);
  EXPECT_STREQ(TemplateDbLastError(), "record over 4000 bytes");
  IndexEntry a = testing::ScriptedDatabase::MakeEntryForFile(1, 5, 0);
  IndexEntry b = testing::ScriptedDatabase::MakeEntryForFile(2, 5, 0);
  // Both entries claim slot 0, which leaves slot 1 without one.
  EXPECT_EQ(Decode(file({a, b}, 0)), -1);
  EXPECT_STREQ(TemplateDbLastError(), "slot without entry");
  // With two entries the slots are 0 and 1, so slot 2 is out of range and slot 1 is again
  // unclaimed.
  b.slot = 2;
  EXPECT_EQ(Decode(file({a, b}, 0)), -1);
  EXPECT_STREQ(TemplateDbLastError(), "slot without entry");
  // A record that is no template: the engine's refusal, and nothing kept.
  a.reducedLength = 8;
  // Eight bytes are shorter than the fake engine's 10-byte template header, so its parser refuses
  // them with 7.
  EXPECT_EQ(Decode(file({a}, 8)), 7);
  EXPECT_EQ(Tdb().count, 0u);
}

// The same bytes are written by both targets and read by both: the file is
// built from a fixed database and compared with bytes a build wrote before.
TEST_F(AuthEntries, TheFileIsTheSameOnEveryTarget) {
  // The stored bytes hold for this initial value alone; with another one the comparison would fail
  // although the code is right.
  if (build::kAuthChunkIvByte != 0x5A) GTEST_SKIP() << "built with another chunk initial value";
  const std::vector<uint8_t> file = ThreeUsersFile();
  EXPECT_EQ(Hex(file), testing::kThreeUsersAuthHex);
  std::vector<uint8_t> golden;
  const std::string hex = testing::kThreeUsersAuthHex;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) golden.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  ASSERT_EQ(ClearDatabase(), 0);
  ASSERT_EQ(Decode(golden), 0) << TemplateDbLastError();
  EXPECT_EQ(count_, 3u);
  EXPECT_EQ(Verify(1, 5, 21), 0);
}

}  // namespace
}  // namespace kova::fingerprint
