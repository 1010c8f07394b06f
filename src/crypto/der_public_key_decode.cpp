// The lenient DER reader of public keys. It walks strictly forward over
//
//   30 <len>                      SubjectPublicKeyInfo (length skipped)
//   [30 <len> <AlgorithmIdentifier>]   optional; 13 bytes must be rsaEncryption
//   03 <len> 00                   BIT STRING, no unused bits (length skipped)
//   30 <len>                      RSAPublicKey (length skipped)
//   02 <128 | 129> [00] <128>     modulus
//   02 <1..128> <bytes>           public exponent
//
// and fails at the first mismatch. Every byte is read through a bounds
// check, so a truncated or lying length ends in a failure, never a read past
// the input. Long-form lengths (0x8N) take the last of their N bytes, which
// is all a 1024-bit key needs.
#include <cstring>

#include "crypto/rsa_der.h"

namespace kova::crypto {
namespace {

constexpr uint8_t kRsaEncryptionWithNull[13] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7,
                                                0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};

class Reader {
 public:
  Reader(const uint8_t* data, uint32_t length) : data_(data), length_(length) {}

  bool Byte(uint8_t* out) {
    if (at_ >= length_) return false;
    *out = data_[at_++];
    return true;
  }
  bool Peek(uint8_t* out) const {
    if (at_ >= length_) return false;
    *out = data_[at_];
    return true;
  }
  bool Expect(uint8_t wanted) {
    uint8_t byte = 0;
    return Byte(&byte) && byte == wanted;
  }
  bool Skip(uint32_t count) {
    if (count > length_ - at_) return false;
    at_ += count;
    return true;
  }
  bool Take(uint8_t* out, uint32_t count) {
    if (count > length_ - at_) return false;
    std::memcpy(out, data_ + at_, count);
    at_ += count;
    return true;
  }
  // A length skipped unread: a short form alone, or 0x8N and N more bytes.
  bool SkipLength() {
    uint8_t first = 0;
    if (!Byte(&first)) return false;
    return first < 0x80 || Skip(first & 0x7Fu);
  }
  // A length read: a short form is the value, 0x8N takes the last of N
  // bytes. *isIndefinite reports 0x80, which callers treat differently.
  bool ReadLength(uint32_t* value, bool* isIndefinite) {
    uint8_t first = 0;
    if (!Byte(&first)) return false;
    *isIndefinite = first == 0x80;
    if (first < 0x80) {
      *value = first;
      return true;
    }
    uint8_t last = 0;
    for (uint32_t i = 0; i < (first & 0x7Fu); ++i) {
      if (!Byte(&last)) return false;
    }
    *value = last;  // 0 for 0x80
    return true;
  }

 private:
  const uint8_t* data_;
  uint32_t length_;
  uint32_t at_ = 0;
};

}  // namespace

int DecodePublicKeyDer(const uint8_t* der, uint32_t length, RsaPublicKey* key) {
  if (der == nullptr || key == nullptr) return -1;
  Reader reader(der, length);
  uint32_t fieldLength = 0;
  bool indefinite = false;
  uint8_t next = 0;

  if (!reader.Expect(0x30) || !reader.SkipLength()) return -1;

  if (!reader.Peek(&next)) return -1;
  if (next == 0x30) {
    reader.Skip(1);
    if (!reader.ReadLength(&fieldLength, &indefinite)) return -1;
    if (fieldLength == sizeof(kRsaEncryptionWithNull)) {
      uint8_t algorithm[sizeof(kRsaEncryptionWithNull)];
      if (!reader.Take(algorithm, sizeof(algorithm))) return -1;
      if (std::memcmp(algorithm, kRsaEncryptionWithNull, sizeof(algorithm)) != 0) return -1;
    } else if (fieldLength >= 64 || !reader.Skip(fieldLength)) {
      return -1;
    }
  }

  if (!reader.Expect(0x03) || !reader.SkipLength()) return -1;
  if (!reader.Expect(0x00) || !reader.Expect(0x30) || !reader.SkipLength()) return -1;

  RsaPublicKey decoded{};
  if (!reader.Expect(0x02) || !reader.ReadLength(&fieldLength, &indefinite)) return -1;
  if (indefinite || fieldLength == 0) return -1;
  if (fieldLength == 129) {
    if (!reader.Expect(0x00)) return -1;
  } else if (fieldLength != 128) {
    return -1;
  }
  if (!reader.Take(decoded.modulus, sizeof(decoded.modulus))) return -1;
  decoded.bits = kRsaModulusBits;

  if (!reader.Expect(0x02) || !reader.ReadLength(&fieldLength, &indefinite)) return -1;
  if (fieldLength == 0 || fieldLength > sizeof(decoded.exponent)) return -1;
  if (!reader.Take(decoded.exponent + sizeof(decoded.exponent) - fieldLength, fieldLength)) return -1;

  *key = decoded;
  return 0;
}

}  // namespace kova::crypto
