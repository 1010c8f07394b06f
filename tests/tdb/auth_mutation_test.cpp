// The template database reader under damaged input: random byte changes and
// cuts of a real file, and files built block by block with random headers,
// index entries and records whose check values are right, so the reader's
// own rules are reached. Run under AddressSanitizer, any read or write
// outside a buffer ends the test; every refused file must leave the
// database empty.
#include <random>

#include "auth_file_util.h"
#include "tdb_fixture.h"

namespace kova::fingerprint {
namespace {

using testing::AuthFileBuilder;
using testing::TestKey;

constexpr uint32_t kSeed = 20261222;

class AuthMutation : public testing::ScriptedDatabase {
 protected:
  void ExpectLoadOrEmpty(const std::vector<uint8_t>& file) {
    uint32_t count = 0;
    const int32_t result = TemplateDbDecode(TestKey(), file.data(), file.size(), &count);
    if (result == 0) {
      EXPECT_EQ(Tdb().count, count);
    } else {
      EXPECT_EQ(Tdb().count, 0u) << "result " << result << ": " << TemplateDbLastError();
    }
  }
};

TEST_F(AuthMutation, ChangedAndCutFilesLoadWholeOrNotAtAll) {
  const std::vector<uint8_t> original = ThreeUsersFile();
  std::mt19937 random(kSeed);
  SCOPED_TRACE(::testing::Message() << "seed " << kSeed);
  for (int round = 0; round < 1500; ++round) {
    std::vector<uint8_t> file = original;
    switch (random() % 3) {
      case 0:  // a few bytes changed
        for (uint32_t n = 1 + random() % 4; n > 0; --n) file[random() % file.size()] ^= 1u << (random() % 8);
        break;
      case 1:  // cut short
        file.resize(random() % file.size());
        break;
      default:  // stray bytes appended behind the server records
        for (uint32_t n = 1 + random() % 40; n > 0; --n) file.push_back(static_cast<uint8_t>(random()));
        break;
    }
    SCOPED_TRACE(round);
    ExpectLoadOrEmpty(file);
  }
}

TEST_F(AuthMutation, BuiltFilesWithRandomFieldsAreJudgedByTheReaderRules) {
  std::mt19937 random(kSeed + 1);
  SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 1);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const uint32_t entries = random() % 4;
    // Mostly plausible counts, now and then a wild one.
    const uint32_t headerCount = random() % 8 == 0 ? static_cast<uint32_t>(random()) : entries;
    AuthFileBuilder builder;
    builder.Header(headerCount, random() % 4, static_cast<uint8_t>(random()), static_cast<uint8_t>(random()));
    std::vector<IndexEntry> index(entries);
    for (uint32_t i = 0; i < entries; ++i) {
      IndexEntry& e = index[i];
      std::memset(&e, 0, sizeof e);
      e.userId = random() % 5;
      e.serverId = random() % 3;
      e.slot = random() % 6 == 0 ? static_cast<uint32_t>(random()) : i;
      e.fullLength = static_cast<uint16_t>(random() % 6 == 0 ? random() : random() % 300);
      e.reducedLength = static_cast<uint16_t>(random() % 6 == 0 ? random() : random() % 200);
      e.payloadLength = static_cast<uint16_t>(random() % 6 == 0 ? random() : random() % 100);
    }
    const auto* indexBytes = reinterpret_cast<const uint8_t*>(index.data());
    const uint32_t indexLength = static_cast<uint32_t>(entries * sizeof(IndexEntry));
    builder.Chunk(indexBytes, indexLength).Check(indexBytes, indexLength);
    for (uint32_t i = 0; i < entries; ++i) {
      std::vector<uint8_t> record(index[i].fullLength + index[i].reducedLength + index[i].payloadLength);
      for (uint8_t& b : record) b = static_cast<uint8_t>(random());
      if (random() % 5 == 0 && !record.empty()) record.pop_back();  // a record shorter than its entry says
      builder.Chunk(record.data(), static_cast<uint32_t>(record.size()))
          .Check(record.data(), static_cast<uint32_t>(record.size()));
    }
    for (uint32_t n = random() % 3; n > 0; --n) {
      const std::string name(random() % 260, 'n');
      builder.Server(random() % 4, name, random() % 4 == 0 ? static_cast<int>(random() % 256) : -1);
    }
    ExpectLoadOrEmpty(builder.Bytes());
  }
}

}  // namespace
}  // namespace kova::fingerprint
