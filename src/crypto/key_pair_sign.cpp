// RsaKeyPair::Sign and ::Verify over the bytes the caller hands in.
//
// A shared secret "signs" with the secret itself; an RSA key pair with
// RSASSA-PKCS1-v1_5 / SHA-256. A key pair with keyBits 0 takes the RSA check
// for anything but a 32-byte signature, so a public part alone (as the
// server keeps a user's key) verifies RSA signatures.
#include <cstring>

#include "crypto/key_pair.h"
#include "crypto/rsa_der.h"
#include "crypto/rsa_primitives.h"
#include "crypto/secure_wipe.h"

namespace kova::crypto {
namespace {

constexpr uint32_t kSharedSecretLength = 32;
constexpr int32_t kMaxPublicPartLength = 256;

}  // namespace

int RsaKeyPair::Sign(const uint8_t* message, uint32_t messageLength, uint8_t* signature,
                     uint32_t* signatureLength) const {
  if (!PartsInsideSerial()) {
    *signatureLength = 0;
    return -1;
  }
  if (keyBits == 0) {
    if (publicLength > static_cast<int32_t>(kMaxSignatureLength)) return -1;
    std::memcpy(signature, publicPart, static_cast<size_t>(publicLength));
    *signatureLength = static_cast<uint32_t>(publicLength);
    return 0;
  }

  *signatureLength = 0;
  // Only a whole private key signs; a short one would leave fields undefined.
  if (privateLength != kRsaPrivateBlobLength) return -1;

  RsaPrivateKey key;
  int status = PrivateKeyFromBlob(&key, privatePart, static_cast<uint32_t>(privateLength));
  uint32_t length = 0;
  if (status == 0) status = Pkcs1Sign(key, message, messageLength, signature, &length);
  SecureWipeObject(key);
  if (status != 0) return -1;
  *signatureLength = length;
  return 0;
}

int RsaKeyPair::Verify(const uint8_t* message, uint32_t messageLength, const uint8_t* signature,
                       uint32_t signatureLength) const {
  if (!PartsInsideSerial()) return -1;
  if (keyBits == 0 && signatureLength == kSharedSecretLength) {
    if (publicLength != static_cast<int32_t>(kSharedSecretLength)) return -1;
    return ConstantTimeEqual(signature, publicPart, kSharedSecretLength) ? 0 : -1;
  }

  if (signatureLength != expectedSignatureLength) return -1;
  if (publicLength > kMaxPublicPartLength) return -1;
  RsaPublicKey key;
  if (DecodePublicKeyDer(publicPart, static_cast<uint32_t>(publicLength), &key) != 0) return -1;
  return Pkcs1Verify(key, message, messageLength, signature, signatureLength);
}

}  // namespace kova::crypto
