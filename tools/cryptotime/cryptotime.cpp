// Times SHA-256, MD5 and AES-256-CBC encryption and decryption over 8 KiB
// messages, each for a fixed wall-clock time, and prints nanoseconds per
// message and MB/s, with the path the processor and the setting
// portable_crypto chose.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "crypto/aes.h"
#include "crypto/cpu_features.h"
#include "crypto/md5.h"
#include "crypto/sha256.h"

namespace {

using Clock = std::chrono::steady_clock;
// A whole number of 16-byte AES blocks, so CBC needs no padding and the output is as long as the
// message.
constexpr uint32_t kMessageBytes = 8192;

// Runs `operation` in rounds of 64 until `milliseconds` have passed; the
// time per call in nanoseconds.
template <typename Operation>
double NanosecondsPerCall(int milliseconds, Operation operation) {
  const auto start = Clock::now();
  const auto end = start + std::chrono::milliseconds(milliseconds);
  long calls = 0;
  Clock::time_point now;
  do {
    // The clock is read once per 64 calls, which keeps its cost out of short operations. At least
    // one round runs, so the divisor below is never zero.
    for (int i = 0; i < 64; ++i) operation();
    calls += 64;
    now = Clock::now();
  } while (now < end);
  // Divides the time really spent, including the overrun of the last round: 30,080 calls in 301 ms
  // give about 10,007 ns, even if 300 ms were asked for.
  return std::chrono::duration<double, std::nano>(now - start).count() / static_cast<double>(calls);
}

void Print(const char* name, double nanoseconds) {
  // Bytes per nanosecond times 1000 are MB/s of 10^6 bytes: 8192 bytes in 4096 ns print as 2000.
  std::printf("%-22s %10.0f ns  %8.0f MB/s\n", name, nanoseconds, kMessageBytes * 1e3 / nanoseconds);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kova::crypto;
  // atoi gives 0 for text without a leading number, which then ends in the usage message.
  const int milliseconds = argc > 1 ? std::atoi(argv[1]) : 300;
  if (milliseconds <= 0) {
    std::fprintf(stderr, "usage: cryptotime [milliseconds per operation]\n");
    return 2;
  }
  std::printf("paths: AES %s, SHA-256 %s\n", UseAesInstructions() ? "instructions" : "portable",
              UseShaInstructions() ? "instructions" : "portable");

  std::vector<uint8_t> message(kMessageBytes), output(kMessageBytes);
  for (uint32_t i = 0; i < kMessageBytes; ++i) message[i] = static_cast<uint8_t>(i * 131 + 7);
  // Sized for SHA-256; MD5 fills only the first 16 bytes.
  uint8_t digest[32];
  // Each operation adds a result byte to this volatile, so the compiler cannot drop the work as
  // unused.
  volatile uint8_t sink = 0;

  Print("sha256 8k", NanosecondsPerCall(milliseconds, [&] {
          Sha256(message.data(), kMessageBytes, digest);
          sink = sink + digest[0];
        }));
  Print("md5 8k", NanosecondsPerCall(milliseconds, [&] {
          // Set up anew in each call, since Md5Final ends a digest; the setup is part of the
          // measured time.
          Md5Context context;
          Md5Init(&context);
          Md5Update(&context, message.data(), kMessageBytes);
          Md5Final(&context, digest);
          sink = sink + digest[0];
        }));

  uint8_t key[32], chain[16] = {};
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 29 + 1);
  AesContext context;
  // The key is expanded once, outside the timed calls, and the context serves both directions.
  if (AesSetKey(&context, key, 256) != 1) return 1;
  Print("aes256 cbc encrypt 8k", NanosecondsPerCall(milliseconds, [&] {
          // Stops at once, as a failing call that returned early would pass for a fast one.
          if (AesEncryptCbc(&context, chain, message.data(), output.data(), kMessageBytes) != 1) std::abort();
          sink = sink + output[0];
        }));
  // Takes the plain message as its input: CBC decryption accepts any whole blocks, and only the
  // time matters here.
  Print("aes256 cbc decrypt 8k", NanosecondsPerCall(milliseconds, [&] {
          if (AesDecryptCbc(&context, chain, message.data(), output.data(), kMessageBytes) != 1) std::abort();
          sink = sink + output[0];
        }));
  return 0;
}
