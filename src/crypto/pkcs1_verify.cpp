// RSASSA-PKCS1-v1_5 verification with SHA-256. The block that s^e mod n
// must give, for k = 128:
//
//   00 01 | at least 8 x FF | 00 | DigestInfo of the message (51 bytes)
//
// Anything else fails: another leading pair, a byte other than FF in the
// padding, too short a padding, a body of another length or content.
#include <cstring>

#include "crypto/rsa_primitives.h"

namespace kova::crypto {

int Pkcs1Verify(const RsaPublicKey& key, const uint8_t* message, uint32_t messageLength,
                const uint8_t* signature, uint32_t signatureLength) {
  const uint32_t k = (key.bits + 7) / 8;
  if (signatureLength > k) return -1;

  uint8_t block[kRsaModulusBytes];
  uint32_t blockLength = 0;
  if (RsaPublicBlock(block, &blockLength, signature, signatureLength, key) != RsaCode::kOk) return -1;
  if (blockLength != k || k < 2) return -1;
  if (block[0] != 0x00 || block[1] != 0x01) return -1;

  uint32_t index = 2;
  while (index < k - 1 && block[index] == 0xFF) ++index;
  if (block[index] != 0x00) return -1;
  const uint32_t dataLength = k - index - 1;
  if (dataLength + 11 > k) return -1;

  uint8_t expected[kDigestInfoLength];
  uint32_t expectedLength = 0;
  if (Sha256DigestInfo(message, messageLength, expected, &expectedLength) != 0) return -1;
  if (dataLength != expectedLength) return -1;
  return std::memcmp(block + index + 1, expected, expectedLength) == 0 ? 0 : -1;
}

}  // namespace kova::crypto
