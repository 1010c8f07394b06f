// The current time, UTC seconds since 1970-01-01T00:00:00Z. Every part of
// the library asks here, so tests can set the time.
#pragma once

#include <cstdint>
#include <functional>

namespace kova {

int64_t NowUtc();

// Replaces the clock (an empty function: back to the system clock).
void SetClockForTesting(std::function<int64_t()> clock);

}  // namespace kova
