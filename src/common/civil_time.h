// UTC calendar conversions of our own, identical on every target: no time
// zone, no C runtime calendar functions (they differ between Windows and
// Linux in range and in how they normalise).
#pragma once

#include <cstdint>

namespace kova {

struct CivilTime {
  int64_t year;
  int64_t month;   // 1..12 after a breakdown; any value when converting
  int64_t day;
  int64_t hour;
  int64_t minute;
  int64_t second;
};

// Calendar time -> seconds since 1970, normalising every field the way a
// calendar does: month 13 is January of the next year, 59 hours carry into
// the days, negative fields borrow. The fields may be any int32 values.
int64_t TimeFromCivil(const CivilTime& civil);

// Seconds since 1970 -> calendar time. False for times before 1970 or after
// the year 9999, which the time texts cannot show.
bool CivilFromTime(int64_t time, CivilTime* civil);

}  // namespace kova
