// The time texts of requests and keys: "YYYY-MM-DDTHH:MM:SS.000Z", UTC.
#pragma once

#include <cstdint>

namespace kova {

inline constexpr int64_t kExpiryBase = 946684800;  // 2000-01-01T00:00:00Z

// Reads "Y-M-DTh:m:sZ" (six decimal integers; what follows the sixth is not
// examined, so ".000Z" is accepted). A NUL must occur within the first
// maxLength characters. Years before 2000 and 2000-01-01 (any time of day)
// read as time 0; other fields are normalised like a calendar (month 13 is
// January of the next year). A text that normalises to before 1970 reads as
// 0 too, so an accepted text never yields a negative time.
[[nodiscard]] bool ParseTimestamp(int64_t* time, const char* text, int32_t maxLength);

// Writes "%4d-%02d-%02dT%02d:%02d:%02d.000Z" into text[32]; time 0 is written
// as "2000-01-01T00:00:00.001Z" (which reads back as 0). A time the texts
// cannot show (before 1970, after 9999) gives the empty text. False only for
// a null text.
[[nodiscard]] bool FormatTimestamp(int64_t time, char text[32]);

// The default expiry of a new key: now broken down in UTC, the year plus 100,
// hour, minute and second each set to 59 (the 59 hours carry into the days),
// converted back. Now itself when it cannot be broken down.
int64_t DefaultExpiry(int64_t now);

// Whole days from 2000-01-01 to time, rounded down; 0 when time is not after it.
uint32_t ExpiryDayOf(int64_t time);

}  // namespace kova
