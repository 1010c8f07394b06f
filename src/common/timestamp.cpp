/*
 * Converts between calendar texts in UTC and seconds since 1970, leaving the calendar arithmetic
 * to TimeFromCivil and CivilFromTime. ParseTimestamp first makes sure that the text is terminated,
 * then ScanTimestamp walks it with one ScanInt call per field, and only a text with all six fields
 * goes on to a time. Nothing is kept between calls.
 */
#include "common/timestamp.h"

#include <climits>
#include <cstdio>

#include "common/civil_time.h"

namespace kova {
namespace {

bool IsScanSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One "%d" conversion as the C scanners do it: leading white space, an
// optional sign, at least one digit. Values beyond int32 saturate, so the
// result does not depend on the C runtime.
bool ScanInt(const char*& p, int64_t* value) {
  while (IsScanSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    // Once v exceeds INT_MAX it stops growing while the remaining digits are still consumed. It
    // therefore peaks near 21 billion, well inside int64_t, and the caller finds the separator
    // where it expects it.
    if (v <= INT_MAX) v = v * 10 + (*p - '0');
    ++p;
  }
  if (v > INT_MAX) v = negative ? static_cast<int64_t>(INT_MAX) + 1 : INT_MAX;
  *value = negative ? -v : v;
  return true;
}

// Scans the format "%d-%d-%dT%d:%d:%dZ"; returns the number of integers read.
int ScanTimestamp(const char* text, int64_t fields[6]) {
  static const char kSeparators[] = "--T::";
  const char* p = text;
  for (int i = 0; i < 6; ++i) {
    if (!ScanInt(p, &fields[i])) return i;
    // A NUL matches no separator, so a short text ends the scan at its terminator.
    if (i < 5 && *p++ != kSeparators[i]) return i + 1;
  }
  return 6;
}

}  // namespace

bool ParseTimestamp(int64_t* time, const char* text, int32_t maxLength) {
  if (time == nullptr || text == nullptr || maxLength < 1) return false;
  bool terminated = false;
  for (int32_t i = 0; i < maxLength; ++i) {
    if (text[i] == '\0') {
      terminated = true;
      break;
    }
  }
  if (!terminated) return false;
  int64_t f[6];
  if (ScanTimestamp(text, f) < 6) return false;
  // This tests the fields as written, before normalising: 1999-13-01 gives 0 although it would
  // carry into January 2000.
  if (f[0] < 2000 || (f[0] == 2000 && f[1] == 1 && f[2] == 1)) {
    *time = 0;
    return true;
  }
  const int64_t t = TimeFromCivil({f[0], f[1], f[2], f[3], f[4], f[5]});
  *time = t < 0 ? 0 : t;
  return true;
}

bool FormatTimestamp(int64_t time, char text[32]) {
  if (text == nullptr) return false;
  if (time == 0) {
    std::snprintf(text, 32, "%s", "2000-01-01T00:00:00.001Z");
    return true;
  }
  CivilTime c;
  if (!CivilFromTime(time, &c)) {
    text[0] = '\0';
    return true;
  }
  std::snprintf(text, 32, "%4d-%02d-%02dT%02d:%02d:%02d.000Z", static_cast<int>(c.year),
                static_cast<int>(c.month), static_cast<int>(c.day), static_cast<int>(c.hour),
                static_cast<int>(c.minute), static_cast<int>(c.second));
  return true;
}

int64_t DefaultExpiry(int64_t now) {
  CivilTime c;
  if (!CivilFromTime(now, &c)) return now;
  c.year += 100;
  // 59 hours are 2 days and 11 hours, so any time on 2024-03-01 gives 2124-03-03T11:59:59.
  c.hour = 59;
  c.minute = 59;
  c.second = 59;
  return TimeFromCivil(c);
}

uint32_t ExpiryDayOf(int64_t time) {
  if (time <= kExpiryBase) return 0;
  // The last second of 2000-01-01 still gives 0, and 2000-01-02T00:00:00 gives 1.
  const int64_t days = (time - kExpiryBase) / 86400;
  return days > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(days);
}

}  // namespace kova
