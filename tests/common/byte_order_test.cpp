#include "common/byte_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace kova {
namespace {

// High bits set in every byte: a load that sign-extends or shifts a byte too
// far shows here.
TEST(ByteOrder, LoadsAndStoresOfBothOrders) {
  const uint8_t bytes[4] = {0x81, 0xC2, 0xE3, 0xF4};
  EXPECT_EQ(LoadLe16(bytes), 0xC281);
  EXPECT_EQ(LoadBe16(bytes), 0x81C2);
  EXPECT_EQ(LoadLe32(bytes), 0xF4E3C281u);
  EXPECT_EQ(LoadBe32(bytes), 0x81C2E3F4u);

  uint8_t out[4] = {};
  StoreLe32(out, 0xF4E3C281u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(bytes, bytes + 4));
  StoreBe32(out, 0x81C2E3F4u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(bytes, bytes + 4));
  StoreLe16(out, 0x1C281);  // only the low 16 bits are stored
  StoreBe16(out + 2, 0xE3F4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>({0x81, 0xC2, 0xE3, 0xF4}));

  std::vector<uint8_t> record = {0x00};
  AppendLe16(&record, 0xC281);
  AppendBe16(&record, 0xE3F4);
  AppendLe32(&record, 0x04030201u);
  EXPECT_EQ(record, std::vector<uint8_t>({0x00, 0x81, 0xC2, 0xE3, 0xF4, 0x01, 0x02, 0x03, 0x04}));
}

}  // namespace
}  // namespace kova
