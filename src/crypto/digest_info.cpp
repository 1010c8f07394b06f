// DigestInfo for SHA-256 (RFC 8017, 9.2 note 1):
//
//   30 31                      SEQUENCE, 49
//     30 0D                    SEQUENCE AlgorithmIdentifier, 13
//       06 09 60 86 48 01 65 03 04 02 01   OID 2.16.840.1.101.3.4.2.1
//       05 00                  NULL
//     04 20                    OCTET STRING, 32
//       <32-byte digest>
#include <cstring>

#include "crypto/rsa_primitives.h"
#include "crypto/sha256.h"

namespace kova::crypto {
namespace {

constexpr uint8_t kSha256DigestInfoPrefix[19] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60,
                                                 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                                 0x01, 0x05, 0x00, 0x04, 0x20};
static_assert(sizeof(kSha256DigestInfoPrefix) + 32 == kDigestInfoLength);

}  // namespace

int Sha256DigestInfo(const uint8_t* message, uint32_t messageLength, uint8_t* output, uint32_t* outputLength) {
  // A null message of length 0 is the empty message, as for the digest.
  if ((message == nullptr && messageLength != 0) || output == nullptr || outputLength == nullptr) return -1;
  std::memcpy(output, kSha256DigestInfoPrefix, sizeof(kSha256DigestInfoPrefix));
  Sha256(message, messageLength, output + sizeof(kSha256DigestInfoPrefix));
  *outputLength = kDigestInfoLength;
  return 0;
}

}  // namespace kova::crypto
