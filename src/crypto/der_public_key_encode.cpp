#include <cstring>

#include "crypto/rsa_der.h"

namespace kova::crypto {
namespace {

constexpr uint8_t kAlgorithmIdentifier[15] = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                              0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};

// INTEGER from a right-aligned big-endian field: leading zeros dropped, one
// 0x00 put back in front when the top bit is set (the value is unsigned).
uint32_t WriteInteger(uint8_t* out, const uint8_t* field, uint32_t fieldLength) {
  uint32_t start = 0;
  while (start < fieldLength && field[start] == 0) ++start;
  const bool padded = start < fieldLength && field[start] >= 0x80;
  const uint32_t contentLength = fieldLength - start + (padded ? 1 : 0);

  uint32_t at = 0;
  out[at++] = 0x02;
  if (contentLength >= 0x80) out[at++] = 0x81;
  out[at++] = static_cast<uint8_t>(contentLength);
  if (padded) out[at++] = 0x00;
  std::memcpy(out + at, field + start, fieldLength - start);
  return at + fieldLength - start;
}

}  // namespace

int EncodePublicKeyDer(const RsaPublicKey& key, uint8_t output[kDerOutputArea], uint32_t* encodedLength) {
  std::memset(output, 0, kDerOutputArea);

  uint32_t at = 0;
  output[at++] = 0x30;
  at += 2;  // outer length
  std::memcpy(output + at, kAlgorithmIdentifier, sizeof(kAlgorithmIdentifier));
  at += sizeof(kAlgorithmIdentifier);
  output[at++] = 0x03;
  at += 2;  // BIT STRING length
  output[at++] = 0x00;
  output[at++] = 0x30;
  at += 2;  // RSAPublicKey length
  at += WriteInteger(output + at, key.modulus, sizeof(key.modulus));
  at += WriteInteger(output + at, key.exponent, sizeof(key.exponent));

  // A 1024-bit modulus keeps all three lengths between 128 and 255.
  const uint32_t total = at;
  output[1] = 0x81;
  output[2] = static_cast<uint8_t>(total - 3);
  output[19] = 0x81;
  output[20] = static_cast<uint8_t>(total - 21);
  output[23] = 0x81;
  output[24] = static_cast<uint8_t>(total - 25);
  *encodedLength = total;
  return 0;
}

}  // namespace kova::crypto
