/*
 * Encrypts and decrypts the chunks of the template database file in 16-byte AES steps. Both
 * directions start from the same initial value and carry a chaining block forward, so a chunk can
 * only be read from its first block on. The reader also moves the file offset past the chunk.
 */
#include <cstring>

#include "config/build_config.h"
#include "crypto/crc16.h"
#include "fingerprint/template_db/template_db_file.h"

namespace kova::fingerprint {
namespace {

void InitialValue(uint8_t v[16]) { std::memset(v, build::kAuthChunkIvByte, 16); }

}  // namespace

uint16_t TemplateCrc16(const uint8_t* bytes, uint32_t length) { return crypto::Crc16CcittFalse(bytes, length); }

int32_t EncryptChunk(const crypto::AesContext& aes, const uint8_t* bytes, uint32_t length, std::vector<uint8_t>* out) {
  uint8_t chain[16];
  InitialValue(chain);
  for (uint32_t done = 0; done < length; done += 16) {
    // The last block goes through a zero-padded buffer, never past the input.
    uint8_t block[16] = {};
    std::memcpy(block, bytes + done, length - done < 16 ? length - done : 16);
    uint8_t encrypted[16];
    if (crypto::AesEncryptCbc(&aes, chain, block, encrypted, 16) != 1) return -1;
    out->insert(out->end(), encrypted, encrypted + 16);
    // The next block is chained to this plaintext block, padding included, not to the ciphertext;
    // DecryptChunk must do the same.
    std::memcpy(chain, block, 16);
  }
  return 0;
}

int32_t DecryptChunk(const crypto::AesContext& aes, uint8_t* destination, uint32_t length, const uint8_t* data,
                     size_t size, size_t* offset) {
  const uint64_t onDisk = ChunkSize(length);
  // The offset is compared first, because size - *offset would wrap if it lay past the end.
  if (*offset > size || size - *offset < onDisk) return -1;
  uint8_t chain[16];
  InitialValue(chain);
  for (uint32_t done = 0; done < length; done += 16) {
    uint8_t block[16];
    if (crypto::AesDecryptCbc(&aes, chain, data + *offset + done, block, 16) != 1) return -1;
    std::memcpy(destination + done, block, length - done < 16 ? length - done : 16);
    std::memcpy(chain, block, 16);
  }
  *offset += onDisk;
  return 0;
}

}  // namespace kova::fingerprint
