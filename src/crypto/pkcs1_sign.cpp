// RSASSA-PKCS1-v1_5 signing with SHA-256. The encoded block for k = 128:
//
//   00 01 | 74 x FF | 00 | DigestInfo (51 bytes)
//
// The CRT result is raised to e and compared with the block before it is
// released: a signature from a damaged prime would otherwise reveal the
// factorisation of n (s^e - m shares the intact prime with n).
#include <cstring>

#include "crypto/rsa_primitives.h"
#include "crypto/secure_wipe.h"

namespace kova::crypto {

int Pkcs1Sign(const RsaPrivateKey& key, const uint8_t* message, uint32_t messageLength, uint8_t* signature,
              uint32_t* signatureLength) {
  uint8_t digestInfo[kDigestInfoLength];
  uint32_t digestInfoLength = 0;
  if (Sha256DigestInfo(message, messageLength, digestInfo, &digestInfoLength) != 0) return -1;

  const uint32_t k = (key.bits + 7) / 8;
  if (digestInfoLength + 11 > k || k > static_cast<uint32_t>(kRsaModulusBytes)) return -1;

  uint8_t block[kRsaModulusBytes];
  block[0] = 0x00;
  block[1] = 0x01;
  std::memset(block + 2, 0xFF, k - digestInfoLength - 3);
  block[k - digestInfoLength - 1] = 0x00;
  std::memcpy(block + k - digestInfoLength, digestInfo, digestInfoLength);
  SecureWipeObject(digestInfo);

  uint8_t result[kRsaModulusBytes];
  uint32_t resultLength = 0;
  int status = -1;
  if (RsaPrivateBlock(result, &resultLength, block, k, key) == RsaCode::kOk && resultLength == k) {
    RsaPublicKey publicKey;
    publicKey.bits = key.bits;
    std::memcpy(publicKey.modulus, key.modulus, sizeof(publicKey.modulus));
    std::memcpy(publicKey.exponent, key.publicExponent, sizeof(publicKey.exponent));
    uint8_t check[kRsaModulusBytes];
    uint32_t checkLength = 0;
    if (RsaPublicBlock(check, &checkLength, result, resultLength, publicKey) == RsaCode::kOk &&
        checkLength == k && std::memcmp(check, block, k) == 0) {
      std::memcpy(signature, result, k);
      *signatureLength = k;
      status = 0;
    }
    SecureWipeObject(check);
  }
  SecureWipeObject(result);
  SecureWipeObject(block);
  return status;
}

}  // namespace kova::crypto
