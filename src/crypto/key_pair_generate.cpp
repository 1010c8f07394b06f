// RsaKeyPair::Generate: a new RSA-1024 key pair or a 32-byte shared secret.
//
// RSA seeding: 256 bytes of the caller's random source seed a fresh
// RandomState, from which every prime candidate is drawn. A shared secret is
// 32 bytes of the source as they come.
#include <cstring>

#include "crypto/key_pair.h"
#include "crypto/rsa_der.h"
#include "crypto/rsa_keys.h"
#include "crypto/secure_wipe.h"

namespace kova::crypto {
namespace {

uint32_t ExpiryDayOf(int64_t expiryTime) {
  if (expiryTime <= kExpiryBaseTime) return 0;
  return static_cast<uint32_t>((expiryTime - kExpiryBaseTime) / 86400);
}

// Fills the two RSA parts of `pair` (already normalised as RSA). 0 or -1.
int GenerateRsaParts(RsaKeyPair& pair, RandomByteSource& random) {
  RandomState state;
  RandomInit(&state);
  uint8_t seed[kRandomSeedBytes];
  for (uint8_t& byte : seed) byte = random.NextByte();
  RandomUpdate(&state, seed, sizeof(seed));
  SecureWipeObject(seed);

  RsaPublicKey publicKey{};
  RsaPrivateKey privateKey{};
  const RsaKeyParams params{kRsaModulusBits, 1};
  const RsaCode code = RsaGenerateKeys(&publicKey, &privateKey, params, &state);
  SecureWipeObject(state);
  if (code != RsaCode::kOk) {
    SecureWipeObject(privateKey);
    return -1;
  }

  PrivateKeyToBlob(privateKey, pair.privatePart);
  SecureWipeObject(privateKey);

  uint8_t der[kDerOutputArea];
  uint32_t derLength = 0;
  (void)EncodePublicKeyDer(publicKey, der, &derLength);
  pair.publicLength = static_cast<int32_t>(derLength);
  pair.publicPart = pair.privatePart + pair.privateLength;
  std::memcpy(pair.publicPart, der, derLength);
  return 0;
}

}  // namespace

int RsaKeyPair::Generate(int32_t keyBitsWanted, int64_t expiryTime, RandomByteSource& random) {
  if (keyBitsWanted != 0 && keyBitsWanted != 1024) return -1;

  // Built apart and taken over only when complete: a failure leaves this
  // key pair as it was.
  RsaKeyPair fresh;
  if (keyBitsWanted == 0) {
    fresh.keyBits = 0;
    fresh.privateLength = 0;
    fresh.publicLength = 32;
    fresh.expectedSignatureLength = 32;
    fresh.Normalise();
    for (int32_t i = 0; i < fresh.publicLength; ++i) fresh.publicPart[i] = random.NextByte();
  } else {
    fresh.keyBits = 1024;
    fresh.privateLength = kRsaPrivateBlobLength;
    fresh.expectedSignatureLength = 128;
    fresh.Normalise();
    if (GenerateRsaParts(fresh, random) != 0) return -1;
  }
  fresh.expiryDay = ExpiryDayOf(expiryTime);
  fresh.Normalise();
  *this = fresh;  // the old key material is overwritten; `fresh` wipes itself
  return 0;
}

}  // namespace kova::crypto
