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

// The portable code serves as the reference. Both paths get the same starting words and the same
// blocks and must leave the same eight words behind. Runs of several blocks also check that the
// state is carried from one block to the next.
TEST(Sha256Instructions, MatchPortableCompression) {
  const CpuFeatures& cpu = ProcessorFeatures();
  // CompressInstructions is called directly, past any selection of a path, and a processor without
  // these extensions would stop on an illegal instruction. The skip must therefore come first.
  if (!cpu.sha || !cpu.ssse3 || !cpu.sse41) GTEST_SKIP() << "the processor has no SHA extensions";
  test::RandomInputs random;
  for (int iteration = 0; iteration < 500; ++iteration) {
    KOVA_TRACE_RANDOM(random, iteration);
    const size_t blocks = 1 + random.Below(9);
    const test::Bytes data = random.Bytes(64 * blocks);
    uint32_t portable[8], instructions[8];
    for (uint32_t& word : portable) word = random.Digit();
    // Compression updates its chaining value in place, so each path needs its own copy, taken
    // before either runs.
    std::memcpy(instructions, portable, sizeof(portable));
    sha256_internal::CompressPortable(portable, data.data(), blocks);
    sha256_internal::CompressInstructions(instructions, data.data(), blocks);
    ASSERT_EQ(test::ToHex(reinterpret_cast<const uint8_t*>(instructions), 32),
              test::ToHex(reinterpret_cast<const uint8_t*>(portable), 32))
        << blocks << " blocks";
  }
}

// Message blocks at every offset from a 16-byte boundary.
TEST(Sha256Instructions, UnalignedBlocksMatchPortableCompression) {
  const CpuFeatures& cpu = ProcessorFeatures();
  if (!cpu.sha || !cpu.ssse3 || !cpu.sse41) GTEST_SKIP() << "the processor has no SHA extensions";
  test::RandomInputs random;
  // With the base aligned to 16, the offset is the true misalignment. Three blocks at offset 15
  // end at byte 207 of 208.
  alignas(16) uint8_t buffer[64 * 3 + 16];
  for (size_t offset = 1; offset < 16; ++offset) {
    KOVA_TRACE_RANDOM(random, static_cast<int>(offset));
    const size_t blocks = 1 + random.Below(3);
    const test::Bytes data = random.Bytes(64 * blocks);
    std::memcpy(buffer + offset, data.data(), data.size());
    uint32_t portable[8], instructions[8];
    for (uint32_t& word : portable) word = random.Digit();
    std::memcpy(instructions, portable, sizeof(portable));
    sha256_internal::CompressPortable(portable, data.data(), blocks);
    // Only this path reads the shifted copy; the portable one reads the original bytes.
    sha256_internal::CompressInstructions(instructions, buffer + offset, blocks);
    ASSERT_EQ(test::ToHex(reinterpret_cast<const uint8_t*>(instructions), 32),
              test::ToHex(reinterpret_cast<const uint8_t*>(portable), 32))
        << "offset " << offset << ", " << blocks << " blocks";
  }
}

TEST(Sha256Instructions, ReportsThePathInUse) {
  std::printf("SHA-256 path: %s\n", UseShaInstructions() ? "instructions" : "portable");
  // Without the setting the instructions run wherever the processor has them.
  const CpuFeatures& cpu = ProcessorFeatures();
  // The processor flags are the ones the tests above require before calling CompressInstructions.
  // A forced portable setting overrides them.
  EXPECT_EQ(UseShaInstructions(), !PortableCryptoForced() && cpu.sha && cpu.ssse3 && cpu.sse41);
}

}  // namespace
}  // namespace kova::crypto
