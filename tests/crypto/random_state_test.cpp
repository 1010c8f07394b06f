/*
 * Pins down a random generator built on MD5, whose state is a 16-byte counter. Each update hashes
 * its input and adds the digest to the counter; each output block is the MD5 of the counter, which
 * is then stepped. Bytes left over from a block serve the next request, so the stream does not
 * depend on how it is cut up. Output needs an init followed by at least 256 seed bytes. The tests
 * rebuild the expected states and blocks with their own MD5 calls.
 */
#include "crypto/random_state.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "crypto/md5.h"
#include "seeded_random.h"

namespace kova::crypto {
namespace {

using Block = std::array<uint8_t, 16>;

Block Md5Of(const uint8_t* data, uint32_t length) {
  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, data, length);
  Block digest{};
  Md5Final(&context, digest.data());
  return digest;
}

// Reproducible input: the same count and seed give the same bytes, and a different seed stands for
// an independent source.
std::vector<uint8_t> SeedBytes(uint32_t count, uint64_t seed = 7) {
  testing::SeededBytes source(seed);
  std::vector<uint8_t> bytes(count);
  for (auto& byte : bytes) byte = source();
  return bytes;
}

// The whole vector goes in as one update and so as one digest. Splitting it over several updates
// would give another state, because every update is hashed by itself.
RandomState Seeded(const std::vector<uint8_t>& seed) {
  RandomState state;
  RandomInit(&state);
  RandomUpdate(&state, seed.data(), static_cast<uint32_t>(seed.size()));
  return state;
}

TEST(RandomState, InitNeeds256BytesAndHoldsNothing) {
  RandomState state;
  // Stale non-zero bytes come first, so that a field which init forgot could not pass by happening
  // to be zero.
  std::memset(&state, 0xAB, sizeof(state));
  RandomInit(&state);
  EXPECT_EQ(state.bytesNeeded, 256u);
  EXPECT_EQ(state.outputAvailable, 0u);
  EXPECT_EQ(Block{}, std::to_array(state.state));
}

TEST(RandomState, RefusesOutputUntil256SeedBytes) {
  auto seed = SeedBytes(256);
  RandomState state;
  RandomInit(&state);
  // One byte short on purpose, to catch a limit that is off by one.
  RandomUpdate(&state, seed.data(), 255);
  EXPECT_EQ(state.bytesNeeded, 1u);

  uint8_t out[8];
  std::memset(out, 0x5A, sizeof(out));
  EXPECT_EQ(RandomGenerateBytes(out, sizeof(out), &state), RsaCode::kErrNeedRandom);
  for (uint8_t byte : out) EXPECT_EQ(byte, 0x5A) << "nothing written while seed bytes are missing";

  RandomUpdate(&state, seed.data() + 255, 1);
  EXPECT_EQ(state.bytesNeeded, 0u);
  EXPECT_EQ(RandomGenerateBytes(out, sizeof(out), &state), RsaCode::kOk);

  // More seed never makes bytesNeeded wrap.
  RandomUpdate(&state, seed.data(), 100);
  EXPECT_EQ(state.bytesNeeded, 0u);
}

TEST(RandomState, UpdateAddsDigestsBigEndianDroppingTheCarry) {
  const auto a = SeedBytes(200, 1);
  const auto b = SeedBytes(100, 2);
  RandomState state;
  RandomInit(&state);
  RandomUpdate(&state, a.data(), 200);
  RandomUpdate(&state, b.data(), 100);
  // 300 bytes arrived where 256 were needed, so the count must stop at zero; plain unsigned
  // subtraction would wrap.
  EXPECT_EQ(state.bytesNeeded, 0u);

  const Block da = Md5Of(a.data(), 200);
  const Block db = Md5Of(b.data(), 100);
  Block sum{};
  unsigned carry = 0;
  // Byte 15 is the least significant, so the sum runs from the end. The largest step is 255 + 255
  // + 1 = 511, which keeps the carry at 0 or 1; the carry out of byte 0 is lost.
  for (int i = 15; i >= 0; --i) {
    const unsigned s = da[i] + db[i] + carry;
    sum[i] = static_cast<uint8_t>(s);
    carry = s >> 8;
  }
  EXPECT_EQ(sum, std::to_array(state.state));
}

// The step increments the last byte and moves on to the byte before it only if the old value was
// zero. So 00 becomes 01 and carries, while FF becomes 00 and stops. An ordinary big-endian
// increment would give a different output stream.
TEST(RandomState, StepCarriesOnlyPastBytesThatWereZero) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, uint8_t>> before;  // index, value; other bytes 0x33
    std::vector<std::pair<int, uint8_t>> after;
  };
  const Case cases[] = {
      {"00 00 after 05", {{13, 0x05}, {14, 0x00}, {15, 0x00}}, {{13, 0x06}, {14, 0x01}, {15, 0x01}}},
      {"FF does not carry", {{14, 0x07}, {15, 0xFF}}, {{14, 0x07}, {15, 0x00}}},
      {"plain increment", {{14, 0x07}, {15, 0x10}}, {{14, 0x07}, {15, 0x11}}},
      {"FE then 00 carries into FF only", {{13, 0x02}, {14, 0xFF}, {15, 0x00}}, {{13, 0x02}, {14, 0x00}, {15, 0x01}}},
  };
  for (const auto& c : cases) {
    uint8_t state[16];
    // The filler is non-zero, so it ends any carry that reaches it.
    std::memset(state, 0x33, sizeof(state));
    for (auto [index, value] : c.before) state[index] = value;
    uint8_t expected[16];
    std::memcpy(expected, state, sizeof(state));
    for (auto [index, value] : c.after) expected[index] = value;
    RandomStepState(state);
    EXPECT_EQ(testing::Hex(expected, 16), testing::Hex(state, 16)) << c.name;
  }

  uint8_t zeros[16] = {};
  RandomStepState(zeros);
  for (uint8_t byte : zeros) EXPECT_EQ(byte, 0x01) << "a zero counter steps every byte";
}

TEST(RandomState, SameSeedSameOutput) {
  const auto seed = SeedBytes(256);
  RandomState first = Seeded(seed);
  RandomState second = Seeded(seed);
  // 100 bytes are six whole blocks and 4 bytes of a seventh, so the comparison covers the stepping
  // between blocks as well as the first digest.
  uint8_t a[100], b[100];
  ASSERT_EQ(RandomGenerateBytes(a, sizeof(a), &first), RsaCode::kOk);
  ASSERT_EQ(RandomGenerateBytes(b, sizeof(b), &second), RsaCode::kOk);
  EXPECT_EQ(0, std::memcmp(a, b, sizeof(a)));

  RandomState other = Seeded(SeedBytes(256, 8));
  ASSERT_EQ(RandomGenerateBytes(b, sizeof(b), &other), RsaCode::kOk);
  EXPECT_NE(0, std::memcmp(a, b, sizeof(a)));
}

// 16, then 1, then 31 bytes: block 0 whole, byte 0 of block 1, then bytes
// 1..15 of block 1 and block 2 whole. Blocks are MD5 of successive counters.
TEST(RandomState, SixteenOneThirtyOneUsesThreeBlocksInOrder) {
  RandomState state = Seeded(SeedBytes(256));
  uint8_t counter[16];
  // The counter is copied before anything is drawn, because generating output steps the state.
  std::memcpy(counter, state.state, 16);
  Block blocks[4];
  Block afterThreeSteps{};
  for (int i = 0; i < 4; ++i) {
    // Taken before the fourth step, so it holds the counter after three. That is where the state
    // must stand once 16 + 1 + 31 = 48 bytes are out.
    if (i == 3) std::memcpy(afterThreeSteps.data(), counter, 16);
    blocks[i] = Md5Of(counter, 16);
    RandomStepState(counter);
  }

  uint8_t first[16], second[1], third[31];
  ASSERT_EQ(RandomGenerateBytes(first, 16, &state), RsaCode::kOk);
  ASSERT_EQ(RandomGenerateBytes(second, 1, &state), RsaCode::kOk);
  ASSERT_EQ(RandomGenerateBytes(third, 31, &state), RsaCode::kOk);

  EXPECT_EQ(testing::Hex(blocks[0].data(), 16), testing::Hex(first, 16));
  EXPECT_EQ(blocks[1][0], second[0]);
  EXPECT_EQ(testing::Hex(blocks[1].data() + 1, 15), testing::Hex(third, 15));
  EXPECT_EQ(testing::Hex(blocks[2].data(), 16), testing::Hex(third + 15, 16));
  EXPECT_EQ(state.outputAvailable, 0u);
  EXPECT_EQ(afterThreeSteps, std::to_array(state.state)) << "exactly three blocks drawn";

  // The next byte opens block 3.
  uint8_t fourth = 0;
  ASSERT_EQ(RandomGenerateBytes(&fourth, 1, &state), RsaCode::kOk);
  EXPECT_EQ(blocks[3][0], fourth);
}

TEST(RandomState, SplitRequestsGiveTheSameStream) {
  const auto seed = SeedBytes(256, 3);
  RandomState whole = Seeded(seed);
  uint8_t expected[200];
  ASSERT_EQ(RandomGenerateBytes(expected, sizeof(expected), &whole), RsaCode::kOk);

  // The sizes add up to 200 and meet the block edges in different ways: 1 and 15 share a block, 17
  // leaves 15 bytes over for the 31 that follows, and 5 is served wholly from the remainder left
  // by 33. The zero must not disturb the stream.
  const uint32_t splits[] = {0, 1, 15, 16, 17, 31, 32, 33, 5, 50};
  RandomState parts = Seeded(seed);
  uint8_t got[200];
  uint32_t at = 0;
  for (uint32_t split : splits) {
    ASSERT_EQ(RandomGenerateBytes(got + at, split, &parts), RsaCode::kOk);
    at += split;
  }
  // Guards the list of splits: with another total, part of the buffer would be compared unwritten.
  ASSERT_EQ(at, sizeof(got));
  EXPECT_EQ(testing::Hex(expected, sizeof(expected)), testing::Hex(got, sizeof(got)));
}

}  // namespace
}  // namespace kova::crypto
