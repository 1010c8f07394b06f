// The two plaintext formats byte for byte, and every record rule of the
// readers as one table of damaged plaintexts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "project/store_plaintext.h"

namespace kova::project {
namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian, low byte first: 0x1234 becomes 34 12. Bits above 16 are dropped without notice,
// so a value passed here must fit the field.
void U16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void U32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
// Appends a rising ramp rather than a constant: Fill(b, 3, 0) adds 0, 1, 2. The ramp wraps after
// 255, so long keys repeat every 256 bytes.
void Fill(Bytes& b, size_t n, uint8_t first) {
  for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(first + i));
}

// 36 bytes: the record count, then a 32-byte key running from 0xa0 to 0xbf, so a shifted read
// shows up in its first and last byte.
Bytes SrvHeader(uint32_t count) {
  Bytes b;
  U32(b, count);
  Fill(b, 32, 0xa0);
  return b;
}
// A .srv record written field by field: L, id, name + NUL, k, key.
void SrvRecord(Bytes& b, int32_t id, const std::string& name, uint32_t k, int32_t lengthDelta = 0) {
  // L counts its own two bytes: 2 + 4 (id) + n + 1 (NUL) + 2 (k) + k = n + 9 + k. A nonzero
  // lengthDelta falsifies only this field and leaves the bytes that follow as they are, which is
  // how the damaged cases are made.
  U16(b, static_cast<uint32_t>(static_cast<int32_t>(name.size() + 9 + k) + lengthDelta));
  U32(b, static_cast<uint32_t>(id));
  Text(b, name);
  b.push_back(0);
  U16(b, k);
  // The key starts at the id, so keys of different records differ; id 1 with k = 5 gives 1, 2, 3,
  // 4, 5.
  Fill(b, k, static_cast<uint8_t>(id));
}
void UsrRecord(Bytes& b, int32_t serverKeyId, int32_t userId, const std::string& name, uint32_t k,
               int32_t lengthDelta = 0) {
  // Four bytes more than a server record because of the second id: 2 + 4 + 4 + n + 1 + 2 + k = n +
  // 13 + k.
  U16(b, static_cast<uint32_t>(static_cast<int32_t>(name.size() + 13 + k) + lengthDelta));
  U32(b, static_cast<uint32_t>(serverKeyId));
  U32(b, static_cast<uint32_t>(userId));
  Text(b, name);
  b.push_back(0);
  U16(b, k);
  Fill(b, k, static_cast<uint8_t>(userId));
}

TEST(ServerPlaintext, ReadsAHandBuiltFixture) {
  Bytes plain = SrvHeader(2);
  SrvRecord(plain, 1, "bank", 5);
  SrvRecord(plain, 7, std::string(255, 'z'), 40);
  plain.push_back(0xee);  // bytes after the last counted record are ignored
  ProjectState state;
  ASSERT_EQ(ReadServerPlaintext(plain.data(), plain.size(), state), PlaintextError::kNone);
  EXPECT_EQ(state.serverKeyCount, 2u);
  EXPECT_EQ(state.templateDbKey[0], 0xa0);
  EXPECT_EQ(state.templateDbKey[31], 0xa0 + 31);
  EXPECT_EQ(state.serverKeys[0]->id, 1);
  EXPECT_STREQ(state.serverKeys[0]->accountName, "bank");
  EXPECT_EQ(state.serverKeys[0]->keyLength, 5);
  EXPECT_EQ(state.serverKeys[0]->key[4], 5);
  EXPECT_EQ(std::string(state.serverKeys[1]->accountName), std::string(255, 'z'));
  EXPECT_EQ(state.serverKeys[1]->keyLength, 40);
}

TEST(ServerPlaintext, WritesTheSameBytesItReads) {
  Bytes plain = SrvHeader(3);
  SrvRecord(plain, 1, "bank", 5);
  SrvRecord(plain, 2, "", 1);
  // Both fields are at their limit here: 255 + 9 + 3000 = 3264, the largest length the reader
  // accepts.
  SrvRecord(plain, 3, std::string(255, 'q'), 3000);
  ProjectState state;
  ASSERT_EQ(ReadServerPlaintext(plain.data(), plain.size(), state), PlaintextError::kNone);
  Bytes written(ServerWorkBufferSize(state.serverKeyCount));
  size_t length = 0;
  ASSERT_EQ(WriteServerPlaintext(state, written.data(), written.size(), &length), 0);
  // The work buffer is larger than the output (10240 bytes against 3328 here), so it is cut to the
  // reported length before the comparison.
  written.resize(length);
  EXPECT_EQ(written, plain);
}

TEST(ServerPlaintext, EmptyTableIs36Bytes) {
  ProjectState state;
  Bytes written(ServerWorkBufferSize(0));
  EXPECT_EQ(written.size(), 1024u);
  size_t length = 0;
  ASSERT_EQ(WriteServerPlaintext(state, written.data(), written.size(), &length), 0);
  EXPECT_EQ(length, 36u);
  ProjectState loaded;
  EXPECT_EQ(ReadServerPlaintext(written.data(), 36, loaded), PlaintextError::kNone);
  EXPECT_EQ(loaded.serverKeyCount, 0u);
}

TEST(ServerPlaintext, NameWithoutNulInItsFieldLoadsEmptyWhenLengthsAddUp) {
  Bytes plain = SrvHeader(1);
  // 256 name bytes without a NUL: the key length then follows at 7 + 256.
  std::string name(256, 'x');
  // The stated length matches the bytes below, 2 + 4 + 256 + 1 + 2 + 4 = 269, so the missing NUL
  // costs the record its name and not its key.
  U16(plain, 256 + 9 + 4);
  U32(plain, 3);
  Text(plain, name);
  plain.push_back('y');  // the byte where a NUL would be
  U16(plain, 4);
  Fill(plain, 4, 1);
  ProjectState state;
  ASSERT_EQ(ReadServerPlaintext(plain.data(), plain.size(), state), PlaintextError::kNone);
  EXPECT_STREQ(state.serverKeys[0]->accountName, "");
  EXPECT_EQ(state.serverKeys[0]->keyLength, 4);
  EXPECT_EQ(state.serverKeys[0]->id, 3);
}

TEST(UserPlaintext, ReadsAndWritesAHandBuiltFixture) {
  Bytes plain;
  // The user plaintext has no key in its header; the count alone makes it 4 bytes.
  U32(plain, 3);
  UsrRecord(plain, 1, 1, "alice", 162);
  // 64 characters is the longest user name that is kept; one more loads as an empty name.
  UsrRecord(plain, 1, 2, std::string(64, 'm'), 32);
  UsrRecord(plain, 2, 1, "", 0);  // an empty key loads
  ProjectState state;
  ASSERT_EQ(ReadUserPlaintext(plain.data(), plain.size(), state), PlaintextError::kNone);
  EXPECT_EQ(state.userKeyCount, 3u);
  EXPECT_EQ(state.userKeys[0]->serverKeyId, 1);
  EXPECT_EQ(state.userKeys[0]->userId, 1);
  EXPECT_STREQ(state.userKeys[0]->userName, "alice");
  EXPECT_EQ(state.userKeys[0]->keyLength, 162);
  EXPECT_EQ(std::string(state.userKeys[1]->userName), std::string(64, 'm'));
  EXPECT_EQ(state.userKeys[2]->keyLength, 0);
  Bytes written(UserWorkBufferSize(state.userKeyCount));
  size_t length = 0;
  ASSERT_EQ(WriteUserPlaintext(state, written.data(), written.size(), &length), 0);
  written.resize(length);
  EXPECT_EQ(written, plain);
}

TEST(UserPlaintext, NamesOf65CharactersOrMoreLoadEmpty) {
  Bytes plain;
  U32(plain, 1);
  // L is 65 + 13 + 2 = 80. The name is dropped, but its real length must still be used to find the
  // key behind it.
  UsrRecord(plain, 1, 1, std::string(65, 'l'), 2);
  ProjectState state;
  ASSERT_EQ(ReadUserPlaintext(plain.data(), plain.size(), state), PlaintextError::kNone);
  EXPECT_STREQ(state.userKeys[0]->userName, "");
  EXPECT_EQ(state.userKeys[0]->keyLength, 2);
}

TEST(StorePlaintext, EverySlotIsResetBeforeARecordIsReadIntoIt) {
  ProjectState state;
  std::memcpy(state.serverKeys[0]->accountName, "stale", 6);
  std::memcpy(state.userKeys[0]->userName, "stale", 6);
  state.userKeys[0]->keyLength = 9;
  Bytes srv = SrvHeader(1);
  SrvRecord(srv, 1, "", 3);
  ASSERT_EQ(ReadServerPlaintext(srv.data(), srv.size(), state), PlaintextError::kNone);
  EXPECT_STREQ(state.serverKeys[0]->accountName, "");
  Bytes usr;
  U32(usr, 1);
  // The 70-character name is refused and so is not copied over the old one; only a reset of the
  // slot can remove "stale".
  UsrRecord(usr, 1, 1, std::string(70, 'w'), 0);
  ASSERT_EQ(ReadUserPlaintext(usr.data(), usr.size(), state), PlaintextError::kNone);
  EXPECT_STREQ(state.userKeys[0]->userName, "") << "a refused name leaves no earlier name behind";
  EXPECT_EQ(state.userKeys[0]->keyLength, 0);
}

// The expected values equal the count times the largest record (3264 or 677 bytes), rounded down
// to a multiple of 1024, plus 1024. For 10 server records, 32640 rounds down to 31744.
TEST(StorePlaintext, WorkBufferSizes) {
  EXPECT_EQ(ServerWorkBufferSize(1), 3072u + 1024u);
  EXPECT_EQ(ServerWorkBufferSize(10), 31744u + 1024u);
  EXPECT_EQ(UserWorkBufferSize(0), 1024u);
  EXPECT_EQ(UserWorkBufferSize(100), 67584u + 1024u);
  // Sizes that do not fit 32 bits are refused, never wrapped.
  EXPECT_EQ(ServerWorkBufferSize(0xffffffffu), 0u);
  EXPECT_EQ(UserWorkBufferSize(0xffffffffu), 0u);
}

struct Damaged {
  const char* what;
  bool server;
  Bytes plain;
  PlaintextError expected;
};

// Each case is built so that the earlier rules pass and the named one is the first to fail; filler
// bytes after a record usually serve that purpose. Changing a size can move a case to another
// rule.
std::vector<Damaged> DamagedPlaintexts() {
  std::vector<Damaged> cases;
  // The bytes are taken by value, so each case owns a copy and b can be reused, provided it is
  // reset before the next case.
  auto srv = [&](const char* what, Bytes b, PlaintextError e) { cases.push_back({what, true, std::move(b), e}); };
  auto usr = [&](const char* what, Bytes b, PlaintextError e) { cases.push_back({what, false, std::move(b), e}); };
  Bytes b;

  srv("srv shorter than its header", Bytes(35, 0), PlaintextError::kShortHeader);
  b = SrvHeader(1);
  srv("srv count with no record", b, PlaintextError::kCountTooLarge);
  // 64 bytes cannot hold this many records, so the count has to be refused against the bytes that
  // are present.
  b = SrvHeader(0x40000000);
  Fill(b, 64, 0);
  srv("srv huge count", b, PlaintextError::kCountTooLarge);
  b = SrvHeader(2);
  SrvRecord(b, 1, "a", 10);
  // The first record takes 1 + 9 + 10 = 20 bytes. With this byte the rest is still long enough for
  // a count of 2, but the second length field needs two bytes.
  b.push_back(9);
  srv("srv one byte left for the second length", b, PlaintextError::kShortLengthField);
  b = SrvHeader(1);
  U16(b, 8);
  Fill(b, 20, 0);
  srv("srv length below 9", b, PlaintextError::kLengthOutOfRange);
  b = SrvHeader(1);
  U16(b, 3265);
  Fill(b, 3300, 0);
  srv("srv length above 3264", b, PlaintextError::kLengthOutOfRange);
  b = SrvHeader(1);
  SrvRecord(b, 1, "abc", 10, +1);
  srv("srv length beyond the plaintext", b, PlaintextError::kLengthBeyondPlaintext);
  b = SrvHeader(1);
  // A server key must have at least one byte, while a user record with k = 0 loads.
  SrvRecord(b, 1, "abc", 0);
  srv("srv empty key", b, PlaintextError::kEmptyKey);
  b = SrvHeader(1);
  // L says 21 where the fields take 22. The key's last byte exists in the plaintext but lies
  // outside its record, and that is what counts.
  SrvRecord(b, 1, "abc", 10, -1);
  b.push_back(0);
  srv("srv key beyond the record", b, PlaintextError::kKeyBeyondRecord);
  b = SrvHeader(1);
  SrvRecord(b, 1, "abc", 10, +2);
  Fill(b, 2, 0);
  srv("srv fields short of the length", b, PlaintextError::kLengthMismatch);
  b = SrvHeader(1);
  // L is 3010, well within the 3264 limit, so only the check on the key's own length can catch
  // this.
  SrvRecord(b, 1, "", 3001);
  srv("srv key longer than its field", b, PlaintextError::kKeyTooLong);
  b = SrvHeader(1);
  U16(b, 20);
  U32(b, 1);
  // 2 + 4 + 14 = 20, so the name runs to the record's end and leaves no room for a key length. The
  // server reader reports this as an empty key, the user reader as fields beyond the record.
  Fill(b, 14, 'a');  // no NUL within the record
  srv("srv name without NUL in the record", b, PlaintextError::kEmptyKey);

  usr("usr shorter than its header", Bytes(3, 0), PlaintextError::kShortHeader);
  b.clear();
  U32(b, 2);
  UsrRecord(b, 1, 1, "u", 0);
  usr("usr count larger than the records", b, PlaintextError::kCountTooLarge);
  b.clear();
  U32(b, 2);
  UsrRecord(b, 1, 1, "u", 0);
  // Brings the records to 28 bytes, enough for a count of 2; with the first 14 alone the count
  // would be refused before the second length is looked at.
  Fill(b, 14, 0);
  b[4 + 14] = 5;  // second record: length 5
  // Needed because the ramp put a 1 here, which would make the length 0x0105 = 261 instead of 5.
  b[4 + 15] = 0;
  usr("usr length below 11", b, PlaintextError::kLengthOutOfRange);
  b.clear();
  U32(b, 1);
  U16(b, 678);
  Fill(b, 700, 0);
  usr("usr length above 677", b, PlaintextError::kLengthOutOfRange);
  b.clear();
  U32(b, 1);
  UsrRecord(b, 1, 1, "u", 4, +1);
  Fill(b, 8, 0);
  b.resize(b.size() - 8);
  usr("usr length beyond the plaintext", b, PlaintextError::kLengthBeyondPlaintext);
  b.clear();
  U32(b, 1);
  // 2 + 4 + 4 + 1 + 1 = 12, so the record ends right after the name's NUL.
  U16(b, 12);
  U32(b, 1);
  U32(b, 1);
  Text(b, "a");
  b.push_back(0);
  Fill(b, 10, 0);  // room after the record: the key length must not be read there
  usr("usr key length outside the record (L = n + 12)", b, PlaintextError::kFieldsBeyondRecord);
  b.clear();
  U32(b, 1);
  U16(b, 20);
  U32(b, 1);
  U32(b, 1);
  Fill(b, 10, 'a');  // no NUL within the record
  // The ramp starts with 0, which puts a NUL directly behind the record; a search that ran past
  // the record's end would take it for the end of the name.
  Fill(b, 10, 0);
  usr("usr name without NUL in the record", b, PlaintextError::kFieldsBeyondRecord);
  b.clear();
  U32(b, 1);
  UsrRecord(b, 1, 1, "u", 4, +3);
  Fill(b, 3, 0);
  usr("usr fields short of the length", b, PlaintextError::kLengthMismatch);
  b.clear();
  U32(b, 1);
  // L says 16 where the fields take 18. The user reader reports a mismatch here, where the server
  // reader has a separate error for a key beyond its record.
  UsrRecord(b, 1, 1, "u", 4, -2);
  usr("usr key beyond the record", b, PlaintextError::kLengthMismatch);
  b.clear();
  U32(b, 1);
  UsrRecord(b, 1, 1, "", 601);
  usr("usr key longer than its field", b, PlaintextError::kKeyTooLong);
  return cases;
}

TEST(StorePlaintext, DamagedPlaintextsAreRefusedByTheRightRule) {
  for (const Damaged& c : DamagedPlaintexts()) {
    // A new state for each case, so nothing loaded by an earlier case can affect the result.
    ProjectState state;
    PlaintextError got = c.server ? ReadServerPlaintext(c.plain.data(), c.plain.size(), state)
                                  : ReadUserPlaintext(c.plain.data(), c.plain.size(), state);
    EXPECT_EQ(got, c.expected) << c.what << ": got " << PlaintextErrorName(got);
  }
}

TEST(StorePlaintext, WritersRefuseRecordsThatDoNotFitTheirSpace) {
  ProjectState state;
  ASSERT_EQ(state.GrowServerKeyTable(1), 0);
  state.serverKeyCount = 1;
  state.serverKeys[0]->keyLength = 100;
  // Exactly header plus record with an empty name, 145 bytes. The server writer wants at least one
  // byte more than that, hence the 101 below.
  Bytes buffer(36 + 9 + 100);
  size_t length = 0;
  EXPECT_EQ(WriteServerPlaintext(state, buffer.data(), buffer.size(), &length), -1) << "space must exceed n+9+k";
  buffer.resize(36 + 9 + 101);
  EXPECT_EQ(WriteServerPlaintext(state, buffer.data(), buffer.size(), &length), 0);

  state.userKeyCount = 1;
  state.userKeys[0]->keyLength = 100;
  buffer.assign(4 + 13 + 99, 0);
  EXPECT_EQ(WriteUserPlaintext(state, buffer.data(), buffer.size(), &length), -1) << "the key counts too";
  // Unlike the server writer, the user writer accepts an exact fit: 4 + 13 + 100 = 117 bytes, all
  // of them used.
  buffer.resize(4 + 13 + 100);
  EXPECT_EQ(WriteUserPlaintext(state, buffer.data(), buffer.size(), &length), 0);
  EXPECT_EQ(length, buffer.size());
}

}  // namespace
}  // namespace kova::project
