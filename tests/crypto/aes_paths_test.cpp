// The AES instruction path against the portable table code, block for block,
// on random keys of every length, chaining values and messages; and the
// operations of crypto/aes.h against the portable code, whichever path the
// processor and the setting chose.
#include <gtest/gtest.h>

#include <vector>

#include "crypto/aes.h"
#include "crypto/aes_paths.h"
#include "crypto/cpu_features.h"
#include "crypto_test_util.h"
#include "random_inputs.h"

namespace kova::crypto {
namespace {

using namespace aes_internal;
using test::Bytes;
using test::ToHex;

Bytes PortableEcb(const AesContext& context, const Bytes& input, bool encrypt) {
  Bytes output(input.size());
  for (size_t offset = 0; offset < input.size(); offset += 16) {
    if (encrypt)
      EncryptBlockPortable(&context, input.data() + offset, output.data() + offset);
    else
      DecryptBlockPortable(&context, input.data() + offset, output.data() + offset);
  }
  return output;
}

Bytes PortableCbc(const AesContext& context, const Bytes& chain, const Bytes& input, bool encrypt) {
  Bytes output(input.size());
  uint8_t previous[16], block[16];
  std::copy(chain.begin(), chain.end(), previous);
  for (size_t offset = 0; offset < input.size(); offset += 16) {
    if (encrypt) {
      for (int i = 0; i < 16; ++i) block[i] = input[offset + i] ^ previous[i];
      EncryptBlockPortable(&context, block, previous);
      std::copy(previous, previous + 16, output.begin() + offset);
    } else {
      DecryptBlockPortable(&context, input.data() + offset, block);
      for (int i = 0; i < 16; ++i) output[offset + i] = block[i] ^ previous[i];
      std::copy(input.begin() + offset, input.begin() + offset + 16, previous);
    }
  }
  return output;
}

struct Case {
  int keyBits;
  AesContext context;
  Bytes chain, message;
};

// Lengths up to 37 blocks cover the wide loops and every remainder after them.
Case RandomCase(test::RandomInputs& random, uint32_t minBlocks) {
  Case c;
  c.keyBits = 128 + 64 * static_cast<int>(random.Below(3));
  const Bytes key = random.Bytes(c.keyBits / 8);
  EXPECT_EQ(AesSetKey(&c.context, key.data(), c.keyBits), 1);
  c.chain = random.Bytes(16);
  c.message = random.Bytes(16 * (minBlocks + random.Below(38 - minBlocks)));
  return c;
}

TEST(AesInstructions, MatchPortableCodeOnEveryOperation) {
  const CpuFeatures& cpu = ProcessorFeatures();
  if (!cpu.aes || !cpu.ssse3) GTEST_SKIP() << "the processor has no AES instructions";
  test::RandomInputs random;
  for (int iteration = 0; iteration < 400; ++iteration) {
    KOVA_TRACE_RANDOM(random, iteration);
    Case c = RandomCase(random, 0);
    const uint32_t blocks = static_cast<uint32_t>(c.message.size() / 16);
    SCOPED_TRACE(std::to_string(c.keyBits) + " bits, " + std::to_string(blocks) + " blocks");
    Bytes out(c.message.size());

    EncryptEcbInstructions(&c.context, c.message.data(), out.data(), blocks);
    ASSERT_EQ(ToHex(out), ToHex(PortableEcb(c.context, c.message, true))) << "ECB encrypt";
    DecryptEcbInstructions(&c.context, c.message.data(), out.data(), blocks);
    ASSERT_EQ(ToHex(out), ToHex(PortableEcb(c.context, c.message, false))) << "ECB decrypt";
    EncryptCbcInstructions(&c.context, c.chain.data(), c.message.data(), out.data(), blocks);
    ASSERT_EQ(ToHex(out), ToHex(PortableCbc(c.context, c.chain, c.message, true))) << "CBC encrypt";
    DecryptCbcInstructions(&c.context, c.chain.data(), c.message.data(), out.data(), blocks);
    ASSERT_EQ(ToHex(out), ToHex(PortableCbc(c.context, c.chain, c.message, false))) << "CBC decrypt";

    // In place, as the chain survives it in the portable code.
    Bytes inPlace = c.message;
    DecryptCbcInstructions(&c.context, c.chain.data(), inPlace.data(), inPlace.data(), blocks);
    ASSERT_EQ(ToHex(inPlace), ToHex(out)) << "CBC decrypt in place";
  }
}

// Buffers at every offset from a 16-byte boundary (callers hand in record
// fields and packet bytes), chaining value and message apart, and CBC
// decryption in place at such an offset; lengths around the wide loops.
TEST(AesInstructions, UnalignedBuffersMatchPortableCode) {
  const CpuFeatures& cpu = ProcessorFeatures();
  if (!cpu.aes || !cpu.ssse3) GTEST_SKIP() << "the processor has no AES instructions";
  test::RandomInputs random;
  for (uint32_t offset = 1; offset < 16; ++offset) {
    KOVA_TRACE_RANDOM(random, offset);
    Case c = RandomCase(random, 0);
    const uint32_t blocks = 1 + random.Below(19);
    c.message.resize(16 * blocks);
    SCOPED_TRACE("offset " + std::to_string(offset) + ", " + std::to_string(blocks) + " blocks");
    alignas(16) uint8_t input[16 * 20 + 16], output[16 * 20 + 32], chain[32];
    uint8_t* in = input + offset;
    uint8_t* out = output + 16 - offset;
    uint8_t* iv = chain + offset;
    std::copy(c.message.begin(), c.message.end(), in);
    std::copy(c.chain.begin(), c.chain.end(), iv);
    const size_t length = c.message.size();

    EncryptEcbInstructions(&c.context, in, out, blocks);
    ASSERT_EQ(ToHex(out, length), ToHex(PortableEcb(c.context, c.message, true))) << "ECB encrypt";
    DecryptEcbInstructions(&c.context, in, out, blocks);
    ASSERT_EQ(ToHex(out, length), ToHex(PortableEcb(c.context, c.message, false))) << "ECB decrypt";
    EncryptCbcInstructions(&c.context, iv, in, out, blocks);
    ASSERT_EQ(ToHex(out, length), ToHex(PortableCbc(c.context, c.chain, c.message, true))) << "CBC encrypt";
    const std::string decrypted = ToHex(PortableCbc(c.context, c.chain, c.message, false));
    DecryptCbcInstructions(&c.context, iv, in, out, blocks);
    ASSERT_EQ(ToHex(out, length), decrypted) << "CBC decrypt";
    DecryptCbcInstructions(&c.context, iv, in, in, blocks);
    ASSERT_EQ(ToHex(in, length), decrypted) << "CBC decrypt in place";
  }
}

TEST(AesInstructions, DispatchedOperationsMatchPortableCode) {
  test::RandomInputs random;
  for (int iteration = 0; iteration < 200; ++iteration) {
    KOVA_TRACE_RANDOM(random, iteration);
    // The entry checks refuse a missing buffer, which an empty vector may be.
    Case c = RandomCase(random, 1);
    const uint32_t length = static_cast<uint32_t>(c.message.size());
    Bytes out(length);
    ASSERT_EQ(AesEncryptEcb(&c.context, c.message.data(), out.data(), length), 1);
    ASSERT_EQ(ToHex(out), ToHex(PortableEcb(c.context, c.message, true)));
    ASSERT_EQ(AesDecryptEcb(&c.context, c.message.data(), out.data(), length), 1);
    ASSERT_EQ(ToHex(out), ToHex(PortableEcb(c.context, c.message, false)));
    ASSERT_EQ(AesEncryptCbc(&c.context, c.chain.data(), c.message.data(), out.data(), length), 1);
    ASSERT_EQ(ToHex(out), ToHex(PortableCbc(c.context, c.chain, c.message, true)));
    ASSERT_EQ(AesDecryptCbc(&c.context, c.chain.data(), c.message.data(), out.data(), length), 1);
    ASSERT_EQ(ToHex(out), ToHex(PortableCbc(c.context, c.chain, c.message, false)));
    uint8_t block[16];
    AesEncryptBlock(&c.context, c.message.data(), block);
    ASSERT_EQ(ToHex(block, 16), ToHex(PortableEcb(c.context, c.message, true).data(), 16));
    AesDecryptBlock(&c.context, c.message.data(), block);
    ASSERT_EQ(ToHex(block, 16), ToHex(PortableEcb(c.context, c.message, false).data(), 16));
  }
}

// What the run chose, in its output: the suites run once as the processor
// allows and once with the portable code forced.
TEST(AesInstructions, ReportsThePathInUse) {
  std::printf("AES path: %s\n", UseAesInstructions() ? "instructions" : "portable");
  // Without the setting the instructions run wherever the processor has them.
  const CpuFeatures& cpu = ProcessorFeatures();
  EXPECT_EQ(UseAesInstructions(), !PortableCryptoForced() && cpu.aes && cpu.ssse3);
}

}  // namespace
}  // namespace kova::crypto
