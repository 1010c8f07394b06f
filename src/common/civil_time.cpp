#include "common/civil_time.h"

namespace kova {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kLatestTime = 253402300799;  // 9999-12-31T23:59:59Z

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1970-01-01 to year-month-day of the proleptic Gregorian calendar
// (month 1..12), by counting 400-year eras from 0000-03-01.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = FloorDiv(year, 400);
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

int64_t TimeFromCivil(const CivilTime& c) {
  // Months first, since they are not of equal length; everything below a
  // month is a plain count of seconds from the first of that month.
  const int64_t monthIndex = c.month - 1;
  const int64_t year = c.year + FloorDiv(monthIndex, 12);
  const int64_t month = monthIndex - FloorDiv(monthIndex, 12) * 12 + 1;
  const int64_t days = DaysFromCivil(year, month, 1) + (c.day - 1);
  return days * kSecondsPerDay + c.hour * 3600 + c.minute * 60 + c.second;
}

bool CivilFromTime(int64_t time, CivilTime* civil) {
  if (time < 0 || time > kLatestTime) return false;
  const int64_t days = time / kSecondsPerDay;
  const int64_t secondOfDay = time % kSecondsPerDay;
  const int64_t shifted = days + 719468;
  const int64_t era = shifted / 146097;
  const int64_t dayOfEra = shifted - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  civil->day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  civil->month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  civil->year = yearOfEra + era * 400 + (civil->month <= 2);
  civil->hour = secondOfDay / 3600;
  civil->minute = secondOfDay / 60 % 60;
  civil->second = secondOfDay % 60;
  return true;
}

}  // namespace kova
