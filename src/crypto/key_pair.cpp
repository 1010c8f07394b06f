// RsaKeyPair: copying, wiping, Normalise and loading of the serial form.
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"
#include "crypto/key_pair.h"
#include "crypto/secure_wipe.h"

namespace kova::crypto {
namespace {

// The same offset into `to` as `pointer` has into `from`; a pointer that does
// not point into `from` (never the case for a normalised or loaded pair)
// becomes the default private-part position.
uint8_t* Rebase(const uint8_t* pointer, const uint8_t* from, uint8_t* to) {
  const uintptr_t offset = reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(from);
  return offset <= kSerialCapacity ? to + offset : to + kSerialHeaderLength;
}

}  // namespace

RsaKeyPair::RsaKeyPair(const RsaKeyPair& other)
    : keyBits(other.keyBits),
      privatePart(Rebase(other.privatePart, other.serial, serial)),
      publicPart(Rebase(other.publicPart, other.serial, serial)),
      privateLength(other.privateLength),
      publicLength(other.publicLength),
      expiryDay(other.expiryDay),
      expectedSignatureLength(other.expectedSignatureLength) {
  std::memcpy(serial, other.serial, sizeof(serial));
}

RsaKeyPair& RsaKeyPair::operator=(const RsaKeyPair& other) {
  if (this == &other) return *this;
  keyBits = other.keyBits;
  std::memcpy(serial, other.serial, sizeof(serial));
  privatePart = Rebase(other.privatePart, other.serial, serial);
  publicPart = Rebase(other.publicPart, other.serial, serial);
  privateLength = other.privateLength;
  publicLength = other.publicLength;
  expiryDay = other.expiryDay;
  expectedSignatureLength = other.expectedSignatureLength;
  return *this;
}

void RsaKeyPair::WipeKey() { SecureWipe(serial, sizeof(serial)); }

void RsaKeyPair::Normalise() {
  if (keyBits == 0 && (privateLength > 512 || publicLength > 32)) {
    keyBits = 1024;
    expectedSignatureLength = 128;
  } else if (privateLength <= 32 && publicLength <= 32) {
    keyBits = 0;
    expectedSignatureLength = 32;
  }
  serial[0] = static_cast<uint8_t>(keyBits / 1024);
  StoreLe32(serial + 1, expiryDay);
  StoreLe16(serial + 5, static_cast<uint32_t>(privateLength));
  StoreLe16(serial + 7, static_cast<uint32_t>(publicLength));
  privatePart = serial + kSerialHeaderLength;
  publicPart = privatePart + privateLength;
}

int RsaKeyPair::LoadSerial(const uint8_t* bytes, uint32_t length) {
  // The header must describe the bytes actually present: trusting it would
  // let Sign and Verify read past the key. A header of zeros loads (as an
  // empty shared secret) whatever follows it.
  if (bytes == nullptr || length < kSerialHeaderLength || length > kMaxLoadableSerialLength) return -1;
  const uint32_t privateBytes = LoadLe16(bytes + 5);
  const uint32_t publicBytes = LoadLe16(bytes + 7);
  if (kSerialHeaderLength + privateBytes + publicBytes > length) return -1;

  SecureWipe(serial, sizeof(serial));
  std::memcpy(serial, bytes, length);
  keyBits = static_cast<int32_t>(bytes[0]) * 1024;
  expiryDay = LoadLe32(bytes + 1);
  privateLength = static_cast<int32_t>(privateBytes);
  publicLength = static_cast<int32_t>(publicBytes);
  privatePart = serial + kSerialHeaderLength;
  publicPart = privatePart + privateLength;
  return 0;
}

bool RsaKeyPair::PartsInsideSerial() const {
  if (privateLength < 0 || publicLength < 0) return false;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(serial);
  const uintptr_t end = begin + kSerialCapacity;
  const auto inside = [&](const uint8_t* part, int32_t partLength) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(part);
    return at >= begin && at <= end && end - at >= static_cast<uintptr_t>(partLength);
  };
  return inside(privatePart, privateLength) && inside(publicPart, publicLength);
}

}  // namespace kova::crypto
