/*
 * Checks Crc16CcittFalse against fixed values for short inputs; empty input, here with a null
 * pointer, returns the start value 0xFFFF unchanged.
 */
#include "crypto/crc16.h"

#include <gtest/gtest.h>

namespace kova::crypto {
namespace {

TEST(Crc16, CheckValues) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc16CcittFalse(check, sizeof(check)), 0x29B1);
  EXPECT_EQ(Crc16CcittFalse(nullptr, 0), 0xFFFF);
  const uint8_t zero[1] = {0};
  EXPECT_EQ(Crc16CcittFalse(zero, 1), 0xE1F0);
  const uint8_t a[1] = {'A'};
  EXPECT_EQ(Crc16CcittFalse(a, 1), 0xB915);
}

}  // namespace
}  // namespace kova::crypto
