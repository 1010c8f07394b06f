// RsaKeyPair: the key object of accounts and users, either an RSA-1024 key
// pair or a 32-byte shared secret, with its serial form kept up to date in
// place:
//
//   offset  size  field (little-endian)
//   0       1     kind: keyBits / 1024 (1 RSA, 0 shared secret)
//   1       4     expiryDay
//   5       2     private length P
//   7       2     public length Q
//   9       P     private part (RSA: the 704-byte raw private key)
//   9+P     Q     public part (RSA: 162-byte DER SubjectPublicKeyInfo;
//                 shared secret: the 32 secret bytes)
#pragma once

#include <cstdint>

#include "crypto/random_byte_source.h"

namespace kova::crypto {

inline constexpr uint32_t kSerialHeaderLength = 9;
inline constexpr uint32_t kSerialCapacity = 3000;
inline constexpr uint32_t kMaxLoadableSerialLength = 969;  // 9 + 704 + 256
inline constexpr int32_t kRsaPrivateBlobLength = 704;
inline constexpr int64_t kExpiryBaseTime = 946684800;      // 2000-01-01T00:00:00Z
inline constexpr uint32_t kMaxSignatureLength = 128;

struct RsaKeyPair {
  int32_t keyBits = 0;                  // 1024 RSA, 0 shared secret
  uint8_t serial[kSerialCapacity] = {};
  uint8_t* privatePart = serial + kSerialHeaderLength;
  uint8_t* publicPart = serial + kSerialHeaderLength;
  int32_t privateLength = 0;
  int32_t publicLength = 0;
  uint32_t expiryDay = 0;               // whole days since 2000-01-01
  uint32_t expectedSignatureLength = 0; // 128 RSA, 32 shared secret

  RsaKeyPair() = default;
  // Copies point into their own serial form.
  RsaKeyPair(const RsaKeyPair& other);
  RsaKeyPair& operator=(const RsaKeyPair& other);
  // Key material is wiped when a key pair goes out of scope (WipeKey).
  ~RsaKeyPair() { WipeKey(); }
  // Wipes the whole serial form, the key parts with it; the other fields
  // stay as they are.
  void WipeKey();

  // Sets the kind from the part lengths and rewrites the serial header and
  // the part pointers.
  void Normalise();
  // A new RSA key pair (1024) or shared secret (0) expiring at expiryTime
  // (seconds since 1970), every random byte drawn from `random`. 0 or -1; on
  // -1 (bad keyBits, failed generation) the key pair is as it was.
  [[nodiscard]] int Generate(int32_t keyBitsWanted, int64_t expiryTime, RandomByteSource& random);
  // Loads a stored serial form. Refuses one shorter than its header, longer
  // than kMaxLoadableSerialLength, or whose part lengths exceed the bytes
  // present; a header of zeros loads. expectedSignatureLength keeps the
  // caller's value. 0, or -1 with the key pair unchanged.
  [[nodiscard]] int LoadSerial(const uint8_t* bytes, uint32_t length);
  // True when both parts, as the pointers and lengths say, lie within
  // `serial`; Sign and Verify refuse a key pair for which this fails.
  bool PartsInsideSerial() const;
  uint32_t SerialLength() const {
    return kSerialHeaderLength + static_cast<uint32_t>(privateLength) + static_cast<uint32_t>(publicLength);
  }

  // Signs `message` into `signature` (room for kMaxSignatureLength bytes):
  // RSA with RSASSA-PKCS1-v1_5 / SHA-256, which needs a private part of
  // exactly 704 bytes; a shared secret with the secret itself. 0 or -1
  // (*signatureLength 0 on RSA failure).
  [[nodiscard]] int Sign(const uint8_t* message, uint32_t messageLength, uint8_t* signature,
                         uint32_t* signatureLength) const;
  // Checks `signature` over `message` against this key (shared secrets in
  // constant time). 0 or -1.
  [[nodiscard]] int Verify(const uint8_t* message, uint32_t messageLength, const uint8_t* signature,
                           uint32_t signatureLength) const;
};

}  // namespace kova::crypto
