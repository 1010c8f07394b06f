// Times RSA-1024 CRT signing (Pkcs1Sign, CRT check included), public
// verification (Pkcs1Verify) and whole key generation (RsaKeyPair::Generate
// with a seeded source, a new seed per key, the same seeds as the
// benchmarks). Prints microseconds per operation.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "crypto/key_pair.h"
#include "crypto/rsa_der.h"
#include "crypto/rsa_keys.h"
#include "crypto/rsa_primitives.h"

namespace {

using Clock = std::chrono::steady_clock;

// Repeatable byte source built on the SplitMix64 mixer: equal seeds give equal byte sequences, so
// runs time the same work. Each call takes a full 64-bit step and returns just the low byte. It is
// predictable by design and suits timing only, not keys meant for use.
class SeededRandom final : public kova::crypto::RandomByteSource {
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

// Averages over the whole loop, so the clock is read once per batch rather than per operation. The
// operation count must not be zero.
double MicrosecondsSince(Clock::time_point start, int operations) {
  const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
  return elapsed.count() / operations;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kova::crypto;
  // atoi yields 0 for text that is no number, which the check below turns into the usage message.
  const int keys = argc > 1 ? std::atoi(argv[1]) : 200;
  if (keys <= 0) {
    std::fprintf(stderr, "usage: rsatime [keys]\n");
    return 2;
  }

  SeededRandom random(1);
  RsaKeyPair pair;
  RsaPrivateKey privateKey;
  RsaPublicKey publicKey;
  // The order matters: Generate has to fill the pair before its private and public parts are
  // decoded, and the short circuit stops at the first failure.
  if (pair.Generate(1024, 0, random) != 0 || PrivateKeyFromBlob(&privateKey, pair.privatePart, 704) != 0 ||
      DecodePublicKeyDer(pair.publicPart, static_cast<uint32_t>(pair.publicLength), &publicKey) != 0) {
    std::fprintf(stderr, "key generation failed\n");
    return 1;
  }

  std::vector<uint8_t> message(120);
  // A fixed pattern of 3, 10, 17 and so on, wrapping at 256: index 37 gives 262, stored as 6.
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7 + 3);
  uint8_t signature[128];
  uint32_t length = 0;

  constexpr int kSigns = 2000;
  auto start = Clock::now();
  // Every round signs the same message into the same buffer. The last signature and its length are
  // what the verify loop below checks, so signing must run first.
  for (int i = 0; i < kSigns; ++i) {
    if (Pkcs1Sign(privateKey, message.data(), static_cast<uint32_t>(message.size()), signature, &length) != 0)
      return 1;
  }
  const double sign = MicrosecondsSince(start, kSigns);

  constexpr int kVerifies = 20000;
  start = Clock::now();
  for (int i = 0; i < kVerifies; ++i) {
    // A refused signature ends the program before any figure is printed, so the averages cover
    // successful operations only.
    if (Pkcs1Verify(publicKey, message.data(), static_cast<uint32_t>(message.size()), signature, length) != 0)
      return 1;
  }
  const double verify = MicrosecondsSince(start, kVerifies);

  start = Clock::now();
  for (int i = 0; i < keys; ++i) {
    // Seeds run from 1000 upwards, one per key. The time to find primes varies from key to key, so
    // averaging over different seeds says more than repeating one.
    SeededRandom seeded(1000 + static_cast<uint64_t>(i));
    RsaKeyPair fresh;
    if (fresh.Generate(1024, 0, seeded) != 0) return 1;
  }
  const double generate = MicrosecondsSince(start, keys);

  std::printf("sign     %10.1f us\n", sign);
  std::printf("verify   %10.1f us\n", verify);
  std::printf("generate %10.1f us  (%d keys)\n", generate, keys);
  return 0;
}
