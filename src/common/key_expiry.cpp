/*
 * Judges key expiry in whole days counted from kExpiryBase.
 */
#include "common/key_expiry.h"

#include <cstdint>

#include "common/timestamp.h"

namespace kova {

bool IsKeyExpired(uint32_t expiryDay, int64_t now) {
  if (expiryDay > kMaxExpiryDay) return false;
  const int64_t lastSecond = kExpiryBase + static_cast<int64_t>(expiryDay) * 86400 + 86399;
  // Day 0 counts as expired from 23:00:00 on, since 82800 + 3600 exceeds 86399.
  return lastSecond < now + 3600;
}

int32_t KeyDaysLeft(uint32_t expiryDay, int64_t now) {
  int64_t left = expiryDay;
  // Only full days count: day 10, seen 3.5 days after the base, leaves 7.
  if (now > kExpiryBase) left -= (now - kExpiryBase) / 86400;
  if (left > INT32_MAX) return INT32_MAX;
  if (left < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(left);
}

}  // namespace kova
