// The slot arrays, their growth and the operations on the two key tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "crypto/seeded_random.h"
#include "project/project_state.h"

namespace kova::project {
namespace {

// Built by append: gcc 12 warns falsely about "literal" + std::string.
std::string Numbered(const char* prefix, uint32_t i) {
  std::string text(prefix);
  text += std::to_string(i);
  return text;
}

// Builds a record whose key bytes count up from the id, so id 5 gives 5, 6, 7 and a test can tell
// whose key it got back.
ServerKeyRecord Server(int32_t id, const std::string& name, uint16_t keyLength = 12) {
  ServerKeyRecord r;
  r.id = id;
  // Copies no terminator: the name ends properly only because a new record's field starts out
  // zeroed. The name has to fit the field, since nothing here checks it.
  std::memcpy(r.accountName, name.data(), name.size());
  r.keyLength = keyLength;
  for (uint16_t i = 0; i < keyLength; ++i) r.key[i] = static_cast<uint8_t>(id + i);
  return r;
}

// Like Server, but the key starts at three times the user id: user 4 gets 12, 13, 14.
UserKeyRecord User(int32_t serverKeyId, int32_t userId, const std::string& name, uint16_t keyLength = 8) {
  UserKeyRecord r;
  r.serverKeyId = serverKeyId;
  r.userId = userId;
  std::memcpy(r.userName, name.data(), name.size());
  r.keyLength = keyLength;
  for (uint16_t i = 0; i < keyLength; ++i) r.key[i] = static_cast<uint8_t>(userId * 3 + i);
  return r;
}

TEST(ProjectStateConstruction, StartsWithFreshSlotsAndTheBuildMask) {
  ProjectState state;
  ASSERT_EQ(state.serverKeys.size(), 10u);
  ASSERT_EQ(state.userKeys.size(), 100u);
  EXPECT_EQ(state.serverKeyCount, 0u);
  EXPECT_EQ(state.userKeyCount, 0u);
  // An id of -1 marks an empty record. Looking at the last slot shows that the whole array was
  // filled, not just its start.
  EXPECT_EQ(state.serverKeys[9]->id, -1);
  EXPECT_EQ(state.userKeys[99]->userId, -1);
  EXPECT_EQ(state.userKeys[99]->serverKeyId, -1);
  EXPECT_EQ(state.projectName[0], '\0');
  // The bytes are chosen for the exclusive-or below: 0xff inverts its mask byte, 1 flips the
  // lowest bit, and zeros would leave the mask as it is.
  uint8_t key[16] = {0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  state.SetEntropy(key);
  // The state keeps the key combined with the mask, not the key itself.
  EXPECT_EQ(state.entropy[0], static_cast<uint8_t>(state.entropyMask[0] ^ 0xff));
  EXPECT_EQ(state.entropy[15], static_cast<uint8_t>(state.entropyMask[15] ^ 1));
}

TEST(SlotArrays, GrowInStepsAndKeepRecords) {
  ProjectState state;
  // Written straight into the slot, without an append, so the resizing below has a record to carry
  // over while the count is still 0.
  state.serverKeys[3]->id = 77;
  ASSERT_EQ(state.GrowServerKeyTable(25), 0);
  // Sizes go in steps of 10: room for 25 records means 30 slots.
  EXPECT_EQ(state.serverKeys.size(), 30u);
  EXPECT_EQ(state.serverKeys[3]->id, 77);
  EXPECT_EQ(state.serverKeys[29]->id, -1);
  // A request for 0 shrinks the table to one full step instead of emptying it, and the record in
  // slot 3 survives because it lies within the first 10.
  ASSERT_EQ(state.GrowServerKeyTable(0), 0);
  EXPECT_EQ(state.serverKeys.size(), 10u);
  EXPECT_EQ(state.serverKeys[3]->id, 77);
  ASSERT_EQ(state.GrowUserKeyTable(101), 0);
  // The user table has steps of 100, so 101 records need 200 slots.
  EXPECT_EQ(state.userKeys.size(), 200u);
  ASSERT_EQ(state.GrowUserKeyTable(0), 0);
  EXPECT_EQ(state.userKeys.size(), 100u);
}

TEST(SlotArrays, TheEleventhAndHundredFirstAppendGrowTheTables) {
  ProjectState state;
  // Ten records fill the first step, and the eleventh makes the append grow the table by itself.
  for (int i = 1; i <= 11; ++i) ASSERT_EQ(state.AppendServerKeyRecord(Server(i, Numbered("a", i))), 0);
  EXPECT_EQ(state.serverKeys.size(), 20u);
  for (int i = 1; i <= 101; ++i) ASSERT_EQ(state.AppendUserKeyRecord(User(1, i, Numbered("u", i))), 0);
  EXPECT_EQ(state.userKeys.size(), 200u);
  // Every record is read back after the growth, since a resize that lost or reordered slots would
  // still leave the right size.
  for (uint32_t i = 0; i < 11; ++i) {
    ServerKeyRecord found;
    ASSERT_EQ(state.FindServerKeyRecord((Numbered("a", i + 1)).c_str(), &found), 0);
    EXPECT_EQ(found.id, static_cast<int32_t>(i + 1));
    EXPECT_EQ(found.key[0], static_cast<uint8_t>(i + 1));
  }
  for (uint32_t i = 0; i < 101; ++i) {
    UserKeyRecord at;
    ASSERT_EQ(state.GetUserKeyRecordAt(i, &at), 0);
    EXPECT_EQ(at.userId, static_cast<int32_t>(i + 1));
    EXPECT_EQ(std::string(at.userName), Numbered("u", i + 1));
  }
}

TEST(RecordTables, NextIdsIgnoreEmptyRecordsAndOtherAccounts) {
  ProjectState state;
  uint32_t id = 0;
  ASSERT_EQ(state.NextServerKeyId(&id), 0);
  // Ids start at 1 in an empty table.
  EXPECT_EQ(id, 1u);
  ASSERT_EQ(state.AppendServerKeyRecord(Server(1, "a")), 0);
  ASSERT_EQ(state.AppendServerKeyRecord(Server(5, "b")), 0);
  // Its id is the empty mark. Read as unsigned it would be the highest id of all, so the search
  // for the next id has to leave it out.
  ASSERT_EQ(state.AppendServerKeyRecord(Server(-1, "empty")), 0);
  ASSERT_EQ(state.NextServerKeyId(&id), 0);
  // One above the highest id in use, 5; the gap between 1 and 5 is not filled.
  EXPECT_EQ(id, 6u);

  ASSERT_EQ(state.NextUserId(1, &id), 0);
  // No user belongs to account 1 yet, so its numbering starts at 1 no matter which server ids
  // exist.
  EXPECT_EQ(id, 1u);
  ASSERT_EQ(state.AppendUserKeyRecord(User(1, 4, "x")), 0);
  ASSERT_EQ(state.AppendUserKeyRecord(User(2, 9, "y")), 0);
  ASSERT_EQ(state.AppendUserKeyRecord(User(1, -1, "z")), 0);
  ASSERT_EQ(state.NextUserId(1, &id), 0);
  // Account 1 holds user 4 and an empty record, so the next is 5; user 9 belongs to account 2 and
  // does not count.
  EXPECT_EQ(id, 5u);
  ASSERT_EQ(state.NextUserId(2, &id), 0);
  EXPECT_EQ(id, 10u);

  // The id range is full when the next id would be all ones.
  ASSERT_EQ(state.AppendServerKeyRecord(Server(static_cast<int32_t>(0xfffffffe), "last")), 0);
  // After 0xfffffffe would come 0xffffffff, which is -1 as a signed id and therefore the mark of
  // an empty record.
  EXPECT_EQ(state.NextServerKeyId(&id), -1);
  ASSERT_EQ(state.AppendUserKeyRecord(User(2, static_cast<int32_t>(0xfffffffe), "last")), 0);
  EXPECT_EQ(state.NextUserId(2, &id), -1);
}

TEST(RecordTables, FindsTheLowestPositionWithinTheAccount) {
  ProjectState state;
  // The three records share a name and differ in key length, 3, 4 and 5, so the length tells which
  // of them was found.
  ASSERT_EQ(state.AppendUserKeyRecord(User(1, 1, "ann", 3)), 0);
  ASSERT_EQ(state.AppendUserKeyRecord(User(2, 1, "ann", 4)), 0);
  ASSERT_EQ(state.AppendUserKeyRecord(User(1, 2, "ann", 5)), 0);
  UserKeyRecord found;
  ASSERT_EQ(state.FindUserKeyRecord("ann", 1, &found), 0);
  // Users 1 and 2 of this account both match; the record stored first wins.
  EXPECT_EQ(found.userId, 1);
  EXPECT_EQ(found.keyLength, 3);
  ASSERT_EQ(state.FindUserKeyRecord("ann", 2, &found), 0);
  EXPECT_EQ(found.keyLength, 4);
  EXPECT_EQ(state.FindUserKeyRecord("Ann", 1, &found), -1) << "case-sensitive";
  EXPECT_EQ(state.FindUserKeyRecord("ann", 3, &found), -1);
  // All ones is the empty mark read as unsigned and must not match as an account.
  EXPECT_EQ(state.FindUserKeyRecord("ann", 0xffffffffu, &found), -1);

  ASSERT_EQ(state.AppendServerKeyRecord(Server(-1, "acct")), 0);
  ASSERT_EQ(state.AppendServerKeyRecord(Server(3, "acct")), 0);
  ServerKeyRecord server;
  ASSERT_EQ(state.FindServerKeyRecord("acct", &server), 0);
  EXPECT_EQ(server.id, 3) << "empty records are skipped";
  // The whole name has to match; a prefix is not enough.
  EXPECT_EQ(state.FindServerKeyRecord("acc", &server), -1);
}

TEST(RecordTables, RemovalShiftsTheRecordsBehindDown) {
  ProjectState state;
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(state.AppendUserKeyRecord(User(1, i, Numbered("u", i))), 0);
  // Cleared after the appends, so the check below sees the effect of the removal alone.
  state.userKeysChanged = 0;
  // The name is not compared: the ids decide.
  ASSERT_EQ(state.RemoveUserKeyRecord(User(1, 3, "other")), 0);
  EXPECT_EQ(state.userKeyCount, 4u);
  EXPECT_EQ(state.userKeysChanged, 1);
  UserKeyRecord at;
  ASSERT_EQ(state.GetUserKeyRecordAt(2, &at), 0);
  // Users 1, 2, 3, 4, 5 become 1, 2, 4, 5, so position 2 now holds user 4 and the order is kept.
  EXPECT_EQ(at.userId, 4);
  ASSERT_EQ(state.GetUserKeyRecordAt(3, &at), 0);
  EXPECT_EQ(at.userId, 5);
  // Positions run up to the count, not up to the number of slots: slot 4 exists but is no longer
  // in use.
  EXPECT_EQ(state.GetUserKeyRecordAt(4, &at), -1);
  EXPECT_EQ(state.userKeys.size(), 100u);
  EXPECT_EQ(state.userKeys[4]->userId, -1) << "the freed slot holds a fresh record";
  state.userKeysChanged = 0;
  // User 1 exists under account 1 only. Both ids must match, and a failed removal must not mark
  // the table as changed.
  EXPECT_EQ(state.RemoveUserKeyRecord(User(2, 1, "u1")), -1);
  EXPECT_EQ(state.userKeysChanged, 0);
}

TEST(RecordTables, ReplaceOverwritesTheRecordWithTheSameId) {
  ProjectState state;
  // The long key matters: byte 50 starts as 1 + 50 = 51, so the check below fails if the
  // replacement copies just its 4 bytes.
  ASSERT_EQ(state.AppendServerKeyRecord(Server(1, "a", 100)), 0);
  ASSERT_EQ(state.AppendServerKeyRecord(Server(2, "b")), 0);
  state.serverKeysChanged = 0;
  // The record is found by its id, so its name can change in the same step.
  ASSERT_EQ(state.ReplaceServerKeyRecord(Server(1, "renamed", 4)), 0);
  EXPECT_EQ(state.serverKeysChanged, 1);
  ServerKeyRecord found;
  ASSERT_EQ(state.FindServerKeyRecord("renamed", &found), 0);
  EXPECT_EQ(found.keyLength, 4);
  EXPECT_EQ(found.key[50], 0) << "the former, longer key is cleared";
  state.serverKeysChanged = 0;
  EXPECT_EQ(state.ReplaceServerKeyRecord(Server(9, "x")), -1);
  EXPECT_EQ(state.serverKeysChanged, 0);
}

TEST(RecordTables, UserNamesOfSixtyFourCharactersAreKeptInFull) {
  ProjectState state;
  // Looks for a field that would cut the name or leave no room for its terminator at this length.
  std::string name(64, 'n');
  ASSERT_EQ(state.AppendUserKeyRecord(User(1, 1, name, 5)), 0);
  UserKeyRecord found;
  ASSERT_EQ(state.FindUserKeyRecord(name.c_str(), 1, &found), 0);
  EXPECT_EQ(std::string(found.userName), name);
  EXPECT_EQ(found.keyLength, 5);
  // The record found by name is passed back for removal, which works because it carries both ids.
  ASSERT_EQ(state.RemoveUserKeyRecord(found), 0);
  EXPECT_EQ(state.FindUserKeyRecord(name.c_str(), 1, &found), -1);
  // One character more must simply not be found, rather than be cut to 64 and matched.
  EXPECT_EQ(state.FindUserKeyRecord(std::string(65, 'n').c_str(), 1, &found), -1);
}

TEST(RecordTables, RecordsTooLargeForTheirFieldsAreRefusedAndNothingChanges) {
  ProjectState state;
  ServerKeyRecord server = Server(1, "a");
  // One byte above the 3000 that a server record may hold. The length is refused before anything
  // is counted or marked as changed.
  server.keyLength = 3001;
  EXPECT_EQ(state.AppendServerKeyRecord(server), -1);
  std::memset(server.accountName, 'x', sizeof server.accountName);  // no terminator
  // A valid length again, so the unterminated name is the only reason left for the refusal.
  server.keyLength = 1;
  EXPECT_EQ(state.AppendServerKeyRecord(server), -1);
  EXPECT_EQ(state.serverKeyCount, 0u);
  EXPECT_EQ(state.serverKeysChanged, 0);
  UserKeyRecord user = User(1, 1, "u");
  user.keyLength = 601;
  EXPECT_EQ(state.AppendUserKeyRecord(user), -1);
  EXPECT_EQ(state.userKeyCount, 0u);
  EXPECT_EQ(state.userKeysChanged, 0);
}

TEST(ServerKeyConversions, FillAcceptsNamesUpTo255AndSerialFormsUpTo3000) {
  crypto::RsaKeyPair pair;
  // With these part lengths the serial form has 9 + 10 + 20 = 39 bytes, the 9 being its header.
  pair.privateLength = 10;
  pair.publicLength = 20;
  for (int i = 0; i < 39; ++i) pair.serial[i] = static_cast<uint8_t>(i + 1);
  ServerKeyRecord record;
  EXPECT_EQ(record.FillServerKeyRecord(4, std::string(255, 'a').c_str(), pair), 0);
  EXPECT_EQ(record.id, 4);
  EXPECT_EQ(record.keyLength, 39);
  // The last byte of the serial form, whose bytes were numbered from 1, so the copy is neither
  // short nor shifted.
  EXPECT_EQ(record.key[38], 39);
  EXPECT_EQ(std::strlen(record.accountName), 255u);
  // A name of 256 characters would leave no room for the terminator; it is refused rather than
  // cut.
  EXPECT_EQ(record.FillServerKeyRecord(5, std::string(256, 'a').c_str(), pair), -1);
  EXPECT_EQ(record.FillServerKeyRecord(5, nullptr, pair), -1);
  // The public part becomes 2982 bytes, and 9 + 10 + 2982 = 3001 is one more than a record takes.
  pair.publicLength = 3000 - 9 - 10 + 1;
  EXPECT_EQ(record.FillServerKeyRecord(5, "a", pair), -1);
  // The refused calls passed id 5, so the 4 shows that the checks run before the first field is
  // written.
  EXPECT_EQ(record.id, 4) << "a refused fill changes nothing";
}

// A copy of a server record carries the private key: it wipes the key when
// it goes, and copies are still whole copies.
// Copies carry every field; the destructor wipes the key through WipeKey,
// which is checked on a live record (a destroyed one may not be read).
TEST(ServerKeyConversions, ARecordWipesItsKeyWhenItGoes) {
  const ServerKeyRecord original = Server(7, "bank", 704);
  constexpr size_t kUsed = offsetof(ServerKeyRecord, key) + kServerKeyField;  // without tail padding
  ServerKeyRecord copy(original);
  EXPECT_EQ(std::memcmp(&copy, &original, kUsed), 0);
  // Assignment is tested apart from copy construction, since a type with its own destructor can
  // have the two written separately.
  ServerKeyRecord assigned;
  assigned = original;
  EXPECT_EQ(std::memcmp(&assigned, &original, kUsed), 0);

  // Makes sure that the key is not all zeros beforehand; otherwise the check after the wipe would
  // pass without a wipe.
  ASSERT_NE(std::count(copy.key, copy.key + kServerKeyField, 0), static_cast<long>(kServerKeyField));
  copy.WipeKey();
  // Counts over the whole field and not just the 704 bytes in use, so leftovers behind the key
  // would show as well.
  EXPECT_EQ(std::count(copy.key, copy.key + kServerKeyField, 0), static_cast<long>(kServerKeyField));
  EXPECT_EQ(copy.keyLength, original.keyLength) << "only the key is wiped";
}

TEST(UserKeyRecords, ARecordWipesItsKeyWhenItGoes) {
  UserKeyRecord original;
  original.userId = 3;
  original.keyLength = 32;
  std::memset(original.key, 0xC3, 32);  // a shared secret
  constexpr size_t kUsed = offsetof(UserKeyRecord, key) + kUserKeyField;
  UserKeyRecord copy(original);
  // Must come before the wipe: it proves that the copy held the key bytes which are then cleared.
  EXPECT_EQ(std::memcmp(&copy, &original, kUsed), 0);

  copy.WipeKey();
  EXPECT_EQ(std::count(copy.key, copy.key + kUserKeyField, 0), static_cast<long>(kUserKeyField));
  EXPECT_EQ(copy.userId, 3);
}

TEST(ServerKeyConversions, LoadServerKeyRefusesSerialFormsOver969Bytes) {
  ServerKeyRecord record;
  // One byte over the 969 that a key pair accepts, although the record itself has room for more.
  record.keyLength = 970;
  crypto::RsaKeyPair pair;
  EXPECT_EQ(record.LoadServerKey(pair), -1);
  record.keyLength = 8;  // shorter than the serial header
  EXPECT_EQ(record.LoadServerKey(pair), -1);
}

TEST(ServerKeyConversions, AKeyPairSurvivesFillAndLoad) {
  crypto::RsaKeyPair generated;
  // A seeded source makes the generated key, and so the test, the same on every run.
  testing::SeededBytes random(3);
  ASSERT_EQ(generated.Generate(0, 2000000000, random), 0);  // a shared secret
  ServerKeyRecord record;
  ASSERT_EQ(record.FillServerKeyRecord(3, "bank", generated), 0);
  // The record has to store the full serial form, because LoadServerKey rebuilds the pair from
  // these bytes alone.
  ASSERT_EQ(record.keyLength, generated.SerialLength());
  crypto::RsaKeyPair loaded;
  // Not part of the serial form, so it is set to a recognizable value before the load to show that
  // loading leaves it alone.
  loaded.expectedSignatureLength = 77;
  ASSERT_EQ(record.LoadServerKey(loaded), 0);
  EXPECT_EQ(loaded.SerialLength(), generated.SerialLength());
  EXPECT_EQ(std::memcmp(loaded.serial, generated.serial, generated.SerialLength()), 0);
  EXPECT_EQ(loaded.expiryDay, generated.expiryDay);
  EXPECT_EQ(loaded.publicLength, generated.publicLength);
  EXPECT_EQ(loaded.expectedSignatureLength, 77u) << "kept as the caller set it";
  // A header whose part lengths exceed the stored bytes is refused.
  record.keyLength = static_cast<uint16_t>(record.keyLength - 1);
  EXPECT_EQ(record.LoadServerKey(loaded), -1);
}

}  // namespace
}  // namespace kova::project
