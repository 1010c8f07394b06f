/*
 * Gives the current time in seconds, from a replacement function while one is set and from the
 * system clock otherwise.
 */
#include "common/clock.h"

#include <chrono>
#include <utility>

namespace kova {
namespace {

std::function<int64_t()>& TestClock() {
  // Starts empty, which NowUtc tests as false.
  static std::function<int64_t()> clock;
  return clock;
}

}  // namespace

int64_t NowUtc() {
  if (TestClock()) return TestClock()();
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

void SetClockForTesting(std::function<int64_t()> clock) { TestClock() = std::move(clock); }

}  // namespace kova
