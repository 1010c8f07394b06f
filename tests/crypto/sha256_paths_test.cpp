// The SHA-256 compression on the SHA extensions against the portable one, on
// random chaining values and runs of blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "crypto/cpu_features.h"
#include "crypto/sha256_paths.h"
#include "crypto_test_util.h"
#include "random_inputs.h"

namespace kova::crypto {
namespace {

TEST(Sha256Instructions, MatchPortableCompression) {
  const CpuFeatures& cpu = ProcessorFeatures();
  if (!cpu.sha || !cpu.ssse3 || !cpu.sse41) GTEST_SKIP() << "the processor has no SHA extensions";
  test::RandomInputs random;
  for (int iteration = 0; iteration < 500; ++iteration) {
    KOVA_TRACE_RANDOM(random, iteration);
    const size_t blocks = 1 + random.Below(9);
    const test::Bytes data = random.Bytes(64 * blocks);
    uint32_t portable[8], instructions[8];
    for (uint32_t& word : portable) word = random.Digit();
    std::memcpy(instructions, portable, sizeof(portable));
    sha256_internal::CompressPortable(portable, data.data(), blocks);
    sha256_internal::CompressInstructions(instructions, data.data(), blocks);
    ASSERT_EQ(test::ToHex(reinterpret_cast<const uint8_t*>(instructions), 32),
              test::ToHex(reinterpret_cast<const uint8_t*>(portable), 32))
        << blocks << " blocks";
  }
}

TEST(Sha256Instructions, ReportsThePathInUse) {
  std::printf("SHA-256 path: %s\n", UseShaInstructions() ? "instructions" : "portable");
  if (PortableCryptoForced()) {
    EXPECT_FALSE(UseShaInstructions());
  }
}

}  // namespace
}  // namespace kova::crypto
