// MD5 and SHA-256 at 64 bytes and 8 KiB, beside OpenSSL's EVP digests.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "crypto/md5.h"
#include "crypto/sha256.h"

namespace {

using namespace kova::crypto;

// Times complete digests, from initialisation to the final padding, over a fixed message built
// before the timed loop. Message fills it with a byte pattern that depends only on the position
// (7, 138, 13 and so on), so our functions and OpenSSL hash identical data. The initialiser at the
// end registers both digests at both sizes before main runs.
std::vector<uint8_t> Message(size_t size) {
  std::vector<uint8_t> message(size);
  for (size_t i = 0; i < size; ++i) message[i] = static_cast<uint8_t>(i * 131 + 7);
  return message;
}

void OursSha256(benchmark::State& state, size_t size) {
  std::vector<uint8_t> message = Message(size);
  uint8_t digest[32];
  for (auto _ : state) {
    Sha256(message.data(), static_cast<uint32_t>(size), digest);
    benchmark::DoNotOptimize(digest);
  }
  // Only message bytes count, not padding. A 64-byte message takes two 64-byte compressions, since
  // the padding needs a second block, while 8192 bytes take 129, so the short size shows a lower
  // rate.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void OursMd5(benchmark::State& state, size_t size) {
  std::vector<uint8_t> message = Message(size);
  uint8_t digest[16];
  for (auto _ : state) {
    // Md5Final ends a digest, so each message starts again from Md5Init, and that cost is timed as
    // well.
    Md5Context context;
    Md5Init(&context);
    Md5Update(&context, message.data(), static_cast<uint32_t>(size));
    Md5Final(&context, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// One reusable EVP context, so OpenSSL pays no allocation per message.
void OpenSslDigest(benchmark::State& state, const EVP_MD* md, size_t size) {
  std::vector<uint8_t> message = Message(size);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // EVP_MAX_MD_SIZE has room for either digest, 32 bytes for SHA-256 and 16 for MD5.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    EVP_DigestInit_ex(context, md, nullptr);
    EVP_DigestUpdate(context, message.data(), size);
    EVP_DigestFinal_ex(context, digest, &length);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_CTX_free(context);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

const bool kRegistered = [] {
  for (size_t size : {size_t{64}, size_t{8192}}) {
    // Every size other than 64 gets the 8k suffix, so a further size needs a suffix of its own to
    // keep the names distinct.
    const std::string suffix = size == 64 ? "_64" : "_8k";
    benchmark::RegisterBenchmark(("sha256" + suffix + "/ours").c_str(),
                                 [size](benchmark::State& s) { OursSha256(s, size); });
    benchmark::RegisterBenchmark(("sha256" + suffix + "/openssl").c_str(),
                                 [size](benchmark::State& s) { OpenSslDigest(s, EVP_sha256(), size); });
    benchmark::RegisterBenchmark(("md5" + suffix + "/ours").c_str(), [size](benchmark::State& s) { OursMd5(s, size); });
    benchmark::RegisterBenchmark(("md5" + suffix + "/openssl").c_str(),
                                 [size](benchmark::State& s) { OpenSslDigest(s, EVP_md5(), size); });
  }
  return true;
}();

}  // namespace
