#include "platform/posix/data_protection_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "crypto/aes.h"
#include "crypto/hmac_sha256.h"
#include "crypto/secure_wipe.h"
#include "platform/platform.h"
#include "platform/posix/posix_paths.h"

namespace kova::platform::posix {
namespace {

constexpr uint8_t kMagic[4] = {'K', 'V', 'D', 'P'};
constexpr uint8_t kVersion = 1;
constexpr size_t kHeader = 4 + 1 + 16;
constexpr size_t kTag = 32;
constexpr size_t kSecret = 32;

// Wipes its bytes when it goes out of scope.
struct SecretBytes {
  uint8_t bytes[kSecret] = {};
  ~SecretBytes() { crypto::SecureWipe(bytes, sizeof bytes); }
};

bool ReadExactly(int fd, uint8_t* out, size_t length) {
  while (length > 0) {
    ssize_t got = read(fd, out, length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

// Reads the master secret; refuses a file of another user, one open to group
// or others, or one of the wrong size.
bool ReadSecret(const std::string& path, uint8_t secret[kSecret]) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
            (info.st_mode & 077) == 0 && info.st_size == static_cast<off_t>(kSecret) &&
            ReadExactly(fd, secret, kSecret);
  close(fd);
  return ok;
}

// Creates the master secret unless it exists. It is written to a private
// temporary file and linked into place, so it appears whole or not at all and
// an existing secret is never overwritten.
bool CreateSecretOnce(const std::string& path) {
  std::string folder = path.substr(0, path.rfind('/'));
  if (!MakeFolders(folder)) return false;
  SecretBytes fresh;
  if (!OsRandomBytes(fresh.bytes, kSecret)) return false;
  std::string temporary = path + ".new-" + std::to_string(getpid());
  unlink(temporary.c_str());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = WriteAll(fd, fresh.bytes, kSecret) && fsync(fd) == 0;
  close(fd);
  bool placed = written && (link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST);
  unlink(temporary.c_str());
  // Every store is sealed under this secret: its name must survive a crash
  // before anything is sealed with it.
  return placed && SyncFolder(folder);
}

// The two keys of one entropy: encryption and authentication.
void DeriveKeys(const uint8_t secret[kSecret], const uint8_t entropy[16], uint8_t encryptionKey[32],
                uint8_t macKey[32]) {
  static const uint8_t kEncryptionLabel[] = "KOVA data protection: encryption";
  static const uint8_t kMacLabel[] = "KOVA data protection: authentication";
  crypto::HmacSha256Two(secret, kSecret, kEncryptionLabel, sizeof kEncryptionLabel, entropy, 16,
                        encryptionKey);
  crypto::HmacSha256Two(secret, kSecret, kMacLabel, sizeof kMacLabel, entropy, 16, macKey);
}

}  // namespace

std::string MasterSecretPath() {
  std::string config = XdgFolder("XDG_CONFIG_HOME", ".config");
  if (config.empty()) return {};
  return config + "/KOVA/master.key";
}

bool ProtectForUser(const uint8_t* data, size_t length, const uint8_t entropy[16],
                    std::vector<uint8_t>* blob) {
  if (blob == nullptr || entropy == nullptr || data == nullptr || length == 0) return false;
  // The 32-bit size fields of the crypto layer bound what can be sealed.
  if (length > 0x7fff0000u) return false;
  std::string path = MasterSecretPath();
  if (path.empty()) return false;
  SecretBytes secret;
  if (!ReadSecret(path, secret.bytes)) {
    if (!CreateSecretOnce(path) || !ReadSecret(path, secret.bytes)) return false;
  }
  SecretBytes encryptionKey, macKey;
  DeriveKeys(secret.bytes, entropy, encryptionKey.bytes, macKey.bytes);

  size_t padded = (length / 16 + 1) * 16;
  std::vector<uint8_t> out(kHeader + padded + kTag);
  std::memcpy(out.data(), kMagic, 4);
  out[4] = kVersion;
  uint8_t* iv = out.data() + 5;
  if (!OsRandomBytes(iv, 16)) return false;
  uint8_t* body = out.data() + kHeader;
  if (length > 0) std::memcpy(body, data, length);
  uint8_t pad = static_cast<uint8_t>(padded - length);
  std::memset(body + length, pad, pad);

  crypto::AesContext aes;
  bool ok = crypto::AesSetKey(&aes, encryptionKey.bytes, 256) == 1;
  if (ok) {
    // The cipher reads and writes distinct areas.
    std::vector<uint8_t> plain(body, body + padded);
    ok = crypto::AesEncryptCbc(&aes, iv, plain.data(), body, static_cast<uint32_t>(padded)) == 1;
    crypto::SecureWipe(plain.data(), plain.size());
  }
  crypto::SecureWipe(&aes, sizeof aes);
  if (!ok) {
    crypto::SecureWipe(out.data(), out.size());
    return false;
  }
  crypto::HmacSha256(macKey.bytes, 32, out.data(), static_cast<uint32_t>(kHeader + padded),
                     out.data() + kHeader + padded);
  *blob = std::move(out);
  return true;
}

bool UnprotectForUser(const uint8_t* blob, size_t length, const uint8_t entropy[16],
                      std::vector<uint8_t>* plain) {
  if (plain == nullptr || entropy == nullptr || blob == nullptr) return false;
  if (length < kHeader + 16 + kTag || (length - kHeader - kTag) % 16 != 0 || length > 0x7fffffffu) {
    return false;
  }
  if (std::memcmp(blob, kMagic, 4) != 0 || blob[4] != kVersion) return false;
  std::string path = MasterSecretPath();
  SecretBytes secret;
  if (path.empty() || !ReadSecret(path, secret.bytes)) return false;
  SecretBytes encryptionKey, macKey;
  DeriveKeys(secret.bytes, entropy, encryptionKey.bytes, macKey.bytes);

  size_t cipherLength = length - kHeader - kTag;
  uint8_t tag[32];
  crypto::HmacSha256(macKey.bytes, 32, blob, static_cast<uint32_t>(kHeader + cipherLength), tag);
  if (!crypto::ConstantTimeEqual(tag, blob + kHeader + cipherLength, kTag)) return false;

  std::vector<uint8_t> out(cipherLength);
  crypto::AesContext aes;
  bool ok = crypto::AesSetKey(&aes, encryptionKey.bytes, 256) == 1 &&
            crypto::AesDecryptCbc(&aes, blob + 5, blob + kHeader, out.data(),
                                  static_cast<uint32_t>(cipherLength)) == 1;
  crypto::SecureWipe(&aes, sizeof aes);
  // The tag already vouches for the bytes; a bad padding means our own writer
  // is broken, and is refused all the same.
  uint8_t pad = ok ? out.back() : 0;
  if (!ok || pad == 0 || pad > 16) {
    crypto::SecureWipe(out.data(), out.size());
    return false;
  }
  for (size_t i = cipherLength - pad; i < cipherLength; ++i) {
    if (out[i] != pad) {
      crypto::SecureWipe(out.data(), out.size());
      return false;
    }
  }
  out.resize(cipherLength - pad);
  *plain = std::move(out);
  return true;
}

}  // namespace kova::platform::posix
