// Data protection of the table files in place, and whole-file reads.
#include <cstring>
#include <new>

#include "crypto/secure_wipe.h"
#include "platform/platform.h"
#include "project/project_state.h"

namespace kova::project {
// Replaces the plaintext in buffer with its protected form. A 0 return alone does not mean a blob
// is there, so *blobLength must be checked too: with a bufferSize of 1024, a 1023-byte blob is
// copied back but a 1024-byte one is not.
int ProjectState::ProtectStoreBlob(uint8_t* buffer, uint32_t bufferSize, uint32_t dataLength,
                                   uint32_t* blobLength) {
  if (buffer == nullptr || blobLength == nullptr || dataLength > bufferSize) return -1;
  *blobLength = 0;
  std::vector<uint8_t> blob;
  if (!platform::CurrentPlatform().Protect(buffer, dataLength, entropy, &blob)) return -1;
  // Clears the whole buffer, not just dataLength bytes, so no plaintext remains behind a shorter
  // blob or when the blob is not copied back.
  std::memset(buffer, 0, bufferSize);
  // The blob must be strictly smaller than the buffer; otherwise the caller
  // sees a blob length of 0.
  if (bufferSize > blob.size()) {
    std::memcpy(buffer, blob.data(), blob.size());
    *blobLength = static_cast<uint32_t>(blob.size());
  }
  return 0;
}

// The reverse step, under the same entropy. Here an exact fit is accepted; a longer plaintext
// gives 0 with *plainLength 0 and a zeroed buffer.
int ProjectState::UnprotectStoreBlob(uint8_t* buffer, uint32_t length, uint32_t* plainLength) {
  if (buffer == nullptr || plainLength == nullptr) return -1;
  *plainLength = 0;
  std::vector<uint8_t> plain;
  if (!platform::CurrentPlatform().Unprotect(buffer, length, entropy, &plain)) return -1;
  std::memset(buffer, 0, length);
  if (length >= plain.size()) {
    if (!plain.empty()) std::memcpy(buffer, plain.data(), plain.size());
    *plainLength = static_cast<uint32_t>(plain.size());
  }
  // The vector would free its memory without clearing it, so this second copy of the plaintext is
  // wiped first.
  crypto::SecureWipe(plain.data(), plain.size());
  return 0;
}

// *buffer is replaced only on success; a failure after the null check leaves *size at 0.
int ReadWholeFile(const char* path, std::unique_ptr<uint8_t[]>* buffer, uint32_t* size) {
  if (path == nullptr || buffer == nullptr || size == nullptr) return -1;
  *size = 0;
  std::vector<uint8_t> content;
  if (platform::CurrentPlatform().ReadWholeFile(path, &content) != platform::FileRead::kOk) return -1;
  if (content.size() > 0xffffffffu) return -1;
  std::unique_ptr<uint8_t[]> owned(new (std::nothrow) uint8_t[content.size()]);
  if (owned == nullptr) return -1;
  std::memcpy(owned.get(), content.data(), content.size());
  *size = static_cast<uint32_t>(content.size());
  *buffer = std::move(owned);
  return 0;
}

}  // namespace kova::project
