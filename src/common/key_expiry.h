// Expiry of keys: an expiry day counts whole days from 2000-01-01T00:00:00Z.
#pragma once

#include <cstdint>

namespace kova {

// An expiry day above this is never expired: no expiry time is formed that
// far out (about the year 2199).
inline constexpr uint32_t kMaxExpiryDay = 73000;

// Expired from one hour before the end of the expiry day.
bool IsKeyExpired(uint32_t expiryDay, int64_t now);
// Days left, negative after expiry; clamped to the int32 range.
int32_t KeyDaysLeft(uint32_t expiryDay, int64_t now);

}  // namespace kova
