/*
 * Checks that the system random source fills 16-byte blocks without repeating one in 64 draws, and
 * that a null buffer passes only when zero bytes are asked for.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "platform/platform.h"

namespace kova::platform {
namespace {

TEST(OsRandom, FillsDistinctBlocks) {
  std::set<std::array<uint8_t, 16>> seen;
  for (int i = 0; i < 64; ++i) {
    std::array<uint8_t, 16> block{};
    ASSERT_TRUE(OsRandomBytes(block.data(), block.size()));
    seen.insert(block);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(OsRandom, ZeroLengthAndNull) {
  EXPECT_TRUE(OsRandomBytes(nullptr, 0));
  EXPECT_FALSE(OsRandomBytes(nullptr, 16));
}

}  // namespace
}  // namespace kova::platform
