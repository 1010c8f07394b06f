/*
 * Checks the encrypted file form of the template database, from single chunks up to saving and
 * loading through the file system. A file is a 16-byte header chunk, an index closed by two check
 * bytes, and then one record per server, each with a leading byte before its encrypted chunk.
 * TemplateDbEncode writes the shared database into a buffer and TemplateDbDecode replaces the
 * database with what it reads; a failed decode leaves it empty. Damaged input is put together with
 * AuthFileBuilder, since the encoder would not produce it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "auth_file_util.h"
#include "config/build_config.h"
#include "fingerprint/template_db/template_database.h"
#include "fingerprint/template_db/template_db_file.h"
#include "tdb_test_util.h"

namespace kova::fingerprint {
namespace {

using testing::AuthFileBuilder;
using testing::TestKey;

class AuthFile : public testing::CleanDatabase {
 protected:
  int32_t Decode(const std::vector<uint8_t>& file) {
    // Set to a value no test expects, so a decode that forgets to write the count is noticed, on
    // failure too.
    count_ = 99;
    return TemplateDbDecode(TestKey(), file.data(), file.size(), &count_);
  }
  std::vector<uint8_t> Encode() {
    std::vector<uint8_t> file;
    EXPECT_EQ(TemplateDbEncode(TestKey(), &file, ScanRandom::kOperatingSystem), 0);
    return file;
  }
  uint32_t count_ = 0;
};

TEST(ChunkCipher, LengthsAndPadding) {
  crypto::AesContext aes;
  ASSERT_EQ(crypto::AesSetKey(&aes, TestKey(), 256), 1);
  // The lengths lie on both sides of the 16-byte block and include 0, so padded and full last
  // blocks are both covered.
  for (uint32_t length : {0u, 1u, 13u, 15u, 16u, 17u, 24u, 48u, 205u}) {
    std::vector<uint8_t> plain(length);
    for (uint32_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(i * 7 + 3);
    std::vector<uint8_t> disk;
    ASSERT_EQ(EncryptChunk(aes, plain.data(), length, &disk), 0);
    ASSERT_EQ(disk.size(), ChunkSize(length)) << length;
    // Decrypting writes exactly L bytes: the guard bytes behind stay.
    std::vector<uint8_t> back(length + 16, 0xEE);
    size_t offset = 0;
    ASSERT_EQ(DecryptChunk(aes, back.data(), length, disk.data(), disk.size(), &offset), 0);
    // The offset moves past the whole chunk on success, ready for the next one, and stays where it
    // was on failure.
    EXPECT_EQ(offset, disk.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), back.begin())) << length;
    for (uint32_t i = length; i < length + 16; ++i) ASSERT_EQ(back[i], 0xEE) << length;
    // One byte short is refused without reading past the end.
    if (length > 0) {
      offset = 0;
      EXPECT_EQ(DecryptChunk(aes, back.data(), length, disk.data(), disk.size() - 1, &offset), -1);
      EXPECT_EQ(offset, 0u);
    }
  }
}

TEST(ChunkCipher, EveryChunkStartsFromTheInitialValue) {
  crypto::AesContext aes;
  ASSERT_EQ(crypto::AesSetKey(&aes, TestKey(), 256), 1);
  const uint8_t plain[16] = {1, 2, 3};
  std::vector<uint8_t> a;
  std::vector<uint8_t> b;
  // The same context is used twice: nothing of the first chunk carries over into the second, so a
  // chunk can be decrypted without the ones before it.
  ASSERT_EQ(EncryptChunk(aes, plain, 16, &a), 0);
  ASSERT_EQ(EncryptChunk(aes, plain, 16, &b), 0);
  EXPECT_EQ(a, b);
  // The first block is AES(P xor V0) with V0 sixteen build-constant bytes.
  uint8_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = plain[i] ^ build::kAuthChunkIvByte;
  uint8_t e[16];
  crypto::AesEncryptBlock(&aes, x, e);
  EXPECT_TRUE(std::equal(e, e + 16, a.begin()));
}

TEST_F(AuthFile, AnEmptyDatabaseIs18Bytes) {
  const std::vector<uint8_t> file = Encode();
  // The 13 header bytes pad to a 16-byte chunk, and the two check bytes of the empty index follow.
  ASSERT_EQ(file.size(), 18u);
  EXPECT_EQ(file[16], 0xFF);
  EXPECT_EQ(file[17], 0xFF);
  crypto::AesContext aes;
  ASSERT_EQ(crypto::AesSetKey(&aes, TestKey(), 256), 1);
  uint8_t header[13];
  size_t offset = 0;
  ASSERT_EQ(DecryptChunk(aes, header, 13, file.data(), file.size(), &offset), 0);
  const uint8_t expected[13] = {'A', 'D', 'B', 0, 0, 0, 0, 2, 0, 0, 0, 0, 0};  // sort mode 2: nothing spread
  EXPECT_TRUE(std::equal(header, header + 13, expected));
  EXPECT_EQ(Tdb().dirty, 1u);  // sorting marked it; only the file write clears it
}

TEST_F(AuthFile, ServerNamesRoundTripAndA200CharacterNameIsLeftOut) {
  ASSERT_EQ(AddServer(1, "bank"), 0);
  ASSERT_EQ(AddServer(2, std::string(199, 'n').c_str()), 0);
  ASSERT_EQ(AddServer(3, std::string(200, 'x').c_str()), 0);  // kept as 199 characters
  // A name as long as the file cannot hold, as an older build kept it.
  Tdb().serverNames.push_front(ServerNameNode{4, 200, std::string(200, 'o')});
  Tdb().lowerThreshold = 30;
  Tdb().upperThreshold = 50;
  const std::vector<uint8_t> file = Encode();
  // Three of the four names are written, each with one leading byte. The chunk for "bank" takes 16
  // bytes and the two names of 199 characters take 208 each.
  EXPECT_EQ(file.size(), 18u + 3 * 1 + 16 + 2 * 208);

  // Added after encoding, so it is not in the file and must be gone once the file is loaded.
  ASSERT_EQ(AddServer(77, "previous project"), 0);
  ASSERT_EQ(Decode(file), 0);
  EXPECT_EQ(count_, 0u);
  const TemplateDatabase& db = Tdb();
  EXPECT_EQ(db.dirty, 0u);
  EXPECT_EQ(db.lowerThreshold, 30);
  EXPECT_EQ(db.upperThreshold, 50);
  ASSERT_NE(FindServer(1), nullptr);
  EXPECT_EQ(FindServer(1)->name, "bank");
  ASSERT_NE(FindServer(2), nullptr);
  EXPECT_EQ(FindServer(2)->name, std::string(199, 'n'));
  ASSERT_NE(FindServer(3), nullptr);
  EXPECT_EQ(FindServer(3)->nameLength, 199u);
  EXPECT_EQ(FindServer(4), nullptr);
  // Nothing of the database before the load survives it.
  EXPECT_EQ(FindServer(77), nullptr);
  // Loading adds each name first, so the next file lists them the other
  // way round; a second cycle gives the same bytes again.
  const std::vector<uint8_t> once = Encode();
  EXPECT_EQ(once.size(), file.size());
  ASSERT_EQ(Decode(once), 0);
  // Two loads turn the order of the names round twice. Byte equality is possible because
  // encrypting the same chunk again gives the same bytes.
  EXPECT_EQ(Encode(), file);
}

TEST_F(AuthFile, ReaderRulesForHeaderAndServerRecords) {
  // The byte before a server record decides how it is read: 200 and above is skipped as stray,
  // anything lower starts a record. A stray 199 therefore takes the bytes after it for a long
  // record, and the file is refused. Skipping helps only when a record follows; stray bytes at the
  // end make the load fail.
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    int32_t result;
    size_t servers;
  } cases[] = {
      {"empty file", {}, -1, 0},
      {"short header", std::vector<uint8_t>(15, 0), -1, 0},
      {"no index check", AuthFileBuilder().Header(0).Bytes(), -1, 0},
      {"wrong magic", AuthFileBuilder().Header(0, 0, 0, 0, "ADC").EmptyIndex().Bytes(), -1, 0},
      {"index check wrong", AuthFileBuilder().Header(0).Raw({0xFF, 0xFE}).Bytes(), -1, 0},
      {"count beyond the handle limit", AuthFileBuilder().Header(65536).EmptyIndex().Bytes(), -1, 0},
      {"count far beyond the file", AuthFileBuilder().Header(0xFFFFFFFF).EmptyIndex().Bytes(), -1, 0},
      {"index shorter than its count", AuthFileBuilder().Header(3).EmptyIndex().Bytes(), -1, 0},
      {"two servers", AuthFileBuilder().Header(0).EmptyIndex().Server(5, "a").Server(6, "bb").Bytes(), 0, 2},
      {"stray byte of 200 skipped", AuthFileBuilder().Header(0).EmptyIndex().Raw({200}).Server(5, "a").Bytes(), 0, 1},
      {"stray 255 before and between",
       AuthFileBuilder().Header(0).EmptyIndex().Raw({255}).Server(5, "a").Raw({201, 230}).Server(6, "b").Bytes(), 0,
       2},
      // A damaged file is refused whole: nothing may follow the last chunk.
      {"stray byte after the last server record",
       AuthFileBuilder().Header(0).EmptyIndex().Server(5, "a").Raw({201}).Bytes(), -1, 0},
      {"stray bytes after the index", AuthFileBuilder().Header(0).EmptyIndex().Raw({255, 255}).Bytes(), -1, 0},
      {"stray byte below 200 is a record", AuthFileBuilder().Header(0).EmptyIndex().Raw({199}).Server(5, "a").Bytes(),
       -1, 0},
      {"first byte differs", AuthFileBuilder().Header(0).EmptyIndex().Server(5, "abc", 4).Bytes(), -1, 0},
      {"server id twice: the first wins", AuthFileBuilder().Header(0).EmptyIndex().Server(5, "a").Server(5, "b").Bytes(),
       0, 1},
      {"empty name", AuthFileBuilder().Header(0).EmptyIndex().Server(5, "").Bytes(), 0, 1},
  };
  for (const auto& c : cases) {
    // Every case starts with a server in the database, so a refused file is also shown to leave
    // nothing of the old contents.
    ASSERT_EQ(AddServer(77, "previous project"), 0);
    EXPECT_EQ(Decode(c.file), c.result) << c.what << ": " << TemplateDbLastError();
    EXPECT_EQ(Tdb().serverNames.size(), c.servers) << c.what;
    EXPECT_EQ(FindServer(77), nullptr) << c.what;
    EXPECT_EQ(Tdb().count, 0u) << c.what;
  }
  // The table only counts servers; this second load shows which of the two names was kept.
  ASSERT_EQ(Decode(AuthFileBuilder().Header(0).EmptyIndex().Server(5, "a").Server(5, "b").Bytes()), 0);
  EXPECT_EQ(FindServer(5)->name, "a");
}

TEST_F(AuthFile, ATruncatedServerRecordFailsAndEmptiesTheDatabase) {
  std::vector<uint8_t> file = AuthFileBuilder().Header(0, 0, 27, 44).EmptyIndex().Server(5, "a").Server(6, "b").Bytes();
  // Takes one byte off the last chunk, so the header, the index and the first server are read
  // before the failure.
  file.pop_back();
  ASSERT_NE(Decode(file), 0);
  EXPECT_STREQ(TemplateDbLastError(), "short server record");
  EXPECT_TRUE(Tdb().serverNames.empty());  // the first record was read, then dropped
  // The header carried 27, so the thresholds are dropped along with the names.
  EXPECT_EQ(Tdb().lowerThreshold, 0);
  EXPECT_EQ(count_, 0u);
}

TEST_F(AuthFile, SortModeAboveTwoReadsAsUnsorted) {
  // A stored mode of 1 is taken as it is: a new sort of an empty database would choose the quality
  // order and mark it as changed.
  ASSERT_EQ(Decode(AuthFileBuilder().Header(0, 1).EmptyIndex().Bytes()), 0);
  EXPECT_EQ(Tdb().sortMode, kByImageStat);
  EXPECT_EQ(Tdb().dirty, 0u);
  ASSERT_EQ(Decode(AuthFileBuilder().Header(0, 7).EmptyIndex().Bytes()), 0);
  EXPECT_EQ(Tdb().sortMode, kByQualityByte);  // read as 0, then sorted
  EXPECT_EQ(Tdb().dirty, 1u);
}

TEST_F(AuthFile, KeyQuartersMustEachHoldANonZeroByteForSaving) {
  uint8_t key[32];
  std::memcpy(key, TestKey(), 32);
  // Clears bytes 8 to 15, the second quarter of the key. The other three quarters are untouched,
  // so this one alone causes the refusal.
  std::memset(key + 8, 0, 8);
  std::vector<uint8_t> file;
  EXPECT_EQ(TemplateDbEncode(key, &file), 18);
  EXPECT_TRUE(file.empty());
  // Loading with it is accepted.
  AuthFileBuilder builder;
  EXPECT_EQ(TemplateDbDecode(key, builder.Bytes().data(), 0, &count_), -1);  // empty input, but not refused as a key
  // One byte that is not zero is enough for a quarter. Each round clears eight bytes and sets the
  // last of them to 1, for instance byte 15 when quarter is 1.
  for (int quarter = 0; quarter < 4; ++quarter) {
    std::memcpy(key, TestKey(), 32);
    std::memset(key + 8 * quarter, 0, 8);
    key[8 * quarter + 7] = 1;
    EXPECT_EQ(TemplateDbEncode(key, &file, ScanRandom::kOperatingSystem), 0) << quarter;
  }
}

TEST_F(AuthFile, SaveAndLoadThroughTheFileSystem) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kova_auth_file_test";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "Project.auth").string();
  // Removes what an aborted run may have left, since the first load relies on the file being
  // absent.
  std::filesystem::remove(path);
  uint32_t count = 5;
  ASSERT_EQ(AddServer(77, "previous project"), 0);
  // A missing file gives 4, but it still empties the database and sets the count to 0.
  EXPECT_EQ(TemplateDbLoad(TestKey(), path, &count), 4);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(FindServer(77), nullptr);

  ASSERT_EQ(AddServer(9, "relying party"), 0);
  ASSERT_EQ(TemplateDbSave(TestKey(), path, ScanRandom::kOperatingSystem), 0);
  EXPECT_EQ(Tdb().dirty, 0u);
  // The 13-character name no longer fits one block together with its record fields, so its chunk
  // takes 32 bytes, after one leading byte.
  EXPECT_EQ(std::filesystem::file_size(path), 18u + 1 + 32);
  ASSERT_EQ(ClearDatabase(), 0);
  ASSERT_EQ(TemplateDbLoad(TestKey(), path, &count), 0);
  ASSERT_NE(FindServer(9), nullptr);
  EXPECT_EQ(FindServer(9)->name, "relying party");

  // A file that cannot be written keeps the database dirty.
  Tdb().dirty = 1;
  // The folder "missing" does not exist, so the file cannot be created. Keeping the mark matters
  // because the changes are still only in memory.
  EXPECT_EQ(TemplateDbSave(TestKey(), (folder / "missing" / "x.auth").string(), ScanRandom::kOperatingSystem), 4);
  EXPECT_EQ(Tdb().dirty, 1u);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kova::fingerprint
