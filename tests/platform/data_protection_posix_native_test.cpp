// The POSIX data protection: its master secret and its blob, checked against
// OpenSSL's HMAC and AES.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/data_protection_posix.h"
#include "platform/posix/posix_paths.h"
#include "support/store_sandbox.h"

namespace kova::platform {
namespace {

using testing::StoreSandbox;

// Passed to Protect and Unprotect alike, and mixed into the key derivation that the layout test
// repeats by hand.
const uint8_t kEntropy[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

// A failure is recorded but does not stop the caller, which then goes on with whatever the blob
// holds, possibly nothing.
std::vector<uint8_t> Protect(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> blob;
  EXPECT_TRUE(CurrentPlatform().Protect(data.data(), data.size(), kEntropy, &blob));
  return blob;
}

TEST(PosixProtection, MasterSecretIsCreatedOnceWithMode0600) {
  StoreSandbox sandbox;
  std::string path = posix::MasterSecretPath();
  EXPECT_EQ(path, (sandbox.root / "config" / "KOVA" / "master.key").string());
  // The first Protect call creates the secret as a side effect; the path alone creates nothing
  // that stat could find.
  Protect({1, 2, 3});
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
  // Kept to compare after a second Protect. A rewritten secret would make every blob sealed before
  // it unreadable.
  std::vector<uint8_t> secret = testing::ReadFileBytes(path);
  Protect({4, 5, 6});
  EXPECT_EQ(testing::ReadFileBytes(path), secret) << "never overwritten";
}

// Folder syncs seen by the replaced system call; it fails while failSyncs is set.
std::vector<std::string> syncedFolders;
bool failSyncs = false;
// Stands in for the real folder sync and returns its result in the style of a system call: 0 for
// success, -1 for failure.
int RecordFolderSync(const std::string& folder) {
  syncedFolders.push_back(folder);
  return failSyncs ? -1 : 0;
}

// The master secret's name, and every replaced file's, must survive a
// crash: their folder is synced, and a sync that fails is reported.
TEST(PosixDurability, NewNamesAreSyncedAndAFailedSyncIsReported) {
  StoreSandbox sandbox;
  // These globals outlive a test, so they are reset before the recorder is installed.
  syncedFolders.clear();
  failSyncs = false;
  posix::SetFolderSyncForTesting(&RecordFolderSync);
  std::string secretFolder = (sandbox.root / "config" / "KOVA").string();
  Protect({1, 2, 3});
  // Searches the whole list instead of its end, since creating the secret may sync other folders
  // too.
  EXPECT_NE(std::find(syncedFolders.begin(), syncedFolders.end(), secretFolder), syncedFolders.end())
      << "the master secret's folder is synced once it is linked in";

  std::string file = (sandbox.root / "replaced").string();
  const uint8_t oldContent[2] = {1, 2}, newContent[3] = {3, 4, 5};
  ASSERT_TRUE(CurrentPlatform().ReplaceFile(file, oldContent, sizeof oldContent));
  // The last sync must be of the folder that holds the new name, and it comes after the secret's
  // folder was recorded above.
  EXPECT_EQ(syncedFolders.back(), sandbox.root.string());
  failSyncs = true;
  EXPECT_FALSE(CurrentPlatform().ReplaceFile(file, newContent, sizeof newContent)) << "not known to be durable";
  // The failure is reported after the new content has taken the name, so a false result does not
  // mean that the old file is still there.
  EXPECT_EQ(testing::ReadFileBytes(file), std::vector<uint8_t>(newContent, newContent + 3)) << "but whole";

  // A new master secret whose folder cannot be synced seals nothing.
  testing::SetEnv("XDG_CONFIG_HOME", (sandbox.root / "other-user").string());
  std::vector<uint8_t> blob;
  // The changed configuration folder holds no secret yet, so Protect has to create one, and
  // failSyncs is still set at this point.
  EXPECT_FALSE(CurrentPlatform().Protect(oldContent, sizeof oldContent, kEntropy, &blob));
  testing::SetEnv("XDG_CONFIG_HOME", (sandbox.root / "config").string());
  // Takes the recorder out again, so that later tests do not go through it while failSyncs is
  // still true.
  posix::SetFolderSyncForTesting(nullptr);
}

TEST(PosixProtection, AnotherUsersMasterSecretDoesNotOpenTheBlob) {
  StoreSandbox sandbox;
  std::vector<uint8_t> data(50, 0x42), plain;
  std::vector<uint8_t> blob = Protect(data);
  // Another user: another configuration folder, another master secret.
  testing::SetEnv("XDG_CONFIG_HOME", (sandbox.root / "other-user").string());
  // At this point the other user has no secret at all; the same check after the next Protect
  // covers a secret that exists but differs.
  EXPECT_FALSE(CurrentPlatform().Unprotect(blob.data(), blob.size(), kEntropy, &plain));
  Protect({1});  // creates the other user's secret
  EXPECT_FALSE(CurrentPlatform().Unprotect(blob.data(), blob.size(), kEntropy, &plain));
  testing::SetEnv("XDG_CONFIG_HOME", (sandbox.root / "config").string());
  // Back in the first folder the blob opens, which shows that the refusals came from the secret
  // and not from a damaged blob.
  EXPECT_TRUE(CurrentPlatform().Unprotect(blob.data(), blob.size(), kEntropy, &plain));
  EXPECT_EQ(plain, data);
}

TEST(PosixProtection, SecretOpenToOthersIsRefused) {
  StoreSandbox sandbox;
  std::vector<uint8_t> blob = Protect({1, 2, 3}), plain;
  // Mode 0644 lets group and others read the file. The content is unchanged, so the mode alone
  // causes both refusals.
  ASSERT_EQ(chmod(posix::MasterSecretPath().c_str(), 0644), 0);
  EXPECT_FALSE(CurrentPlatform().Unprotect(blob.data(), blob.size(), kEntropy, &plain));
  std::vector<uint8_t> another;
  EXPECT_FALSE(CurrentPlatform().Protect(blob.data(), 3, kEntropy, &another));
}

// Opens a blob with OpenSSL from the documented layout and key derivation.
TEST(PosixProtection, BlobLayoutMatchesAnIndependentReading) {
  StoreSandbox sandbox;
  // 37 is no multiple of the 16-byte AES block, so the padding is exercised: 37 bytes grow to 48.
  std::vector<uint8_t> data(37);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> blob = Protect(data);
  // Four letters, a byte of value 1, a 16-byte initialization vector, 48 bytes of ciphertext and a
  // 32-byte tag: 101 bytes.
  ASSERT_EQ(blob.size(), 4 + 1 + 16 + 48 + 32u);
  EXPECT_EQ(std::memcmp(blob.data(), "KVDP\x01", 5), 0);
  std::vector<uint8_t> secret = testing::ReadFileBytes(posix::MasterSecretPath());
  ASSERT_EQ(secret.size(), 32u);

  // Each key is an HMAC-SHA256 under the master secret over a label and the entropy. Different
  // labels give separate keys for encryption and authentication.
  auto derive = [&](const char* label) {
    // The + 1 takes in the label's terminating zero, which is part of the derivation; without it
    // both keys come out different.
    std::vector<uint8_t> input(label, label + std::strlen(label) + 1);
    input.insert(input.end(), kEntropy, kEntropy + 16);
    std::vector<uint8_t> out(32);
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.data(), 32, input.data(), input.size(), out.data(), &length);
    return out;
  };
  std::vector<uint8_t> encryptionKey = derive("KOVA data protection: encryption");
  std::vector<uint8_t> macKey = derive("KOVA data protection: authentication");

  uint8_t tag[32];
  unsigned int tagLength = 0;
  // The tag covers everything before it, here the first 69 bytes, so the header and the vector are
  // authenticated along with the ciphertext.
  HMAC(EVP_sha256(), macKey.data(), 32, blob.data(), blob.size() - 32, tag, &tagLength);
  EXPECT_EQ(std::memcmp(tag, blob.data() + blob.size() - 32, 32), 0);

  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  // The initialization vector starts at offset 5, right after the letters and the byte that
  // follows them.
  ASSERT_EQ(EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, encryptionKey.data(), blob.data() + 5), 1);
  // OpenSSL may write up to one block more than its input, so 48 bytes need room for 64.
  std::vector<uint8_t> plain(64);
  int written = 0, last = 0;
  // The ciphertext starts at 5 + 16 = 21 and stops where the tag begins.
  ASSERT_EQ(EVP_DecryptUpdate(context, plain.data(), &written, blob.data() + 21, 48), 1);
  ASSERT_EQ(EVP_DecryptFinal_ex(context, plain.data() + written, &last), 1);
  EVP_CIPHER_CTX_free(context);
  // The final call strips the 11 padding bytes, so written + last comes to 37.
  plain.resize(static_cast<size_t>(written + last));
  EXPECT_EQ(plain, data);
}

}  // namespace
}  // namespace kova::platform
