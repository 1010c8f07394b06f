// Shared pieces of the RSA benchmarks: a deterministic random source, one
// of our keys, one of OpenSSL's, and the message that is signed.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/key_pair.h"
#include "crypto/rsa_der.h"
#include "crypto/rsa_keys.h"

namespace kova::bench {

// splitmix64, one byte per step: every generated key replays from its seed.
class SeededRandom final : public crypto::RandomByteSource {
 public:
  explicit SeededRandom(uint64_t seed) : state_(seed) {}
  uint8_t NextByte() override {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint8_t>(z ^ (z >> 31));
  }

 private:
  uint64_t state_;
};

struct OurKey {
  crypto::RsaPrivateKey privateKey;
  crypto::RsaPublicKey publicKey;
};

// Generated once with seed 1.
inline const OurKey& BenchKey() {
  static const OurKey key = [] {
    SeededRandom random(1);
    crypto::RsaKeyPair pair;
    OurKey made{};
    if (pair.Generate(1024, 0, random) != 0 ||
        crypto::PrivateKeyFromBlob(&made.privateKey, pair.privatePart, 704) != 0 ||
        crypto::DecodePublicKeyDer(pair.publicPart, static_cast<uint32_t>(pair.publicLength), &made.publicKey) != 0) {
      std::abort();
    }
    return made;
  }();
  return key;
}

// The same key in OpenSSL, so both sides sign with identical numbers.
inline RSA* BenchKeyInOpenssl() {
  static RSA* rsa = [] {
    const OurKey& key = BenchKey();
    const crypto::RsaPrivateKey& k = key.privateKey;
    RSA* made = RSA_new();
    RSA_set0_key(made, BN_bin2bn(k.modulus, 128, nullptr), BN_bin2bn(k.publicExponent, 128, nullptr),
                 BN_bin2bn(k.exponent, 128, nullptr));
    RSA_set0_factors(made, BN_bin2bn(k.prime[0], 64, nullptr), BN_bin2bn(k.prime[1], 64, nullptr));
    RSA_set0_crt_params(made, BN_bin2bn(k.primeExponent[0], 64, nullptr),
                        BN_bin2bn(k.primeExponent[1], 64, nullptr), BN_bin2bn(k.coefficient, 64, nullptr));
    return made;
  }();
  return rsa;
}

// A request-sized message (the signed bytes are 17 to 370 bytes long).
inline const std::vector<uint8_t>& BenchMessage() {
  static const std::vector<uint8_t> message = [] {
    std::vector<uint8_t> bytes(120);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
  }();
  return message;
}

}  // namespace kova::bench
