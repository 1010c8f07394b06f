#include <gtest/gtest.h>

#include <cstring>

#include "common/civil_time.h"
#include "common/key_expiry.h"
#include "common/timestamp.h"

namespace kova {
namespace {

constexpr int64_t kDay = 86400;

TEST(CivilTime, KnownDatesAndNormalisation) {
  struct Case {
    CivilTime civil;
    int64_t time;
  } cases[] = {
      {{1970, 1, 1, 0, 0, 0}, 0},
      {{2000, 1, 1, 0, 0, 0}, 946684800},
      {{2030, 6, 15, 12, 0, 0}, 1907755200},
      {{2024, 2, 29, 23, 59, 59}, 1709251199},
      {{2025, 13, 1, 0, 0, 0}, 1767225600},   // month 13 is January of the next year
      {{2025, 0, 1, 0, 0, 0}, 1733011200},    // month 0 is December of the year before
      {{2125, 3, 10, 59, 59, 59}, 4897454399},  // 59 hours carry into the days: 03-12T11:59:59
      {{2000, 1, 1, 0, 0, -1}, 946684799},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(TimeFromCivil(c.civil), c.time);
  }
}

TEST(CivilTime, BreakdownRoundTripsAndRange) {
  for (int64_t t : {int64_t{0}, int64_t{946684800}, int64_t{1709251199}, int64_t{4897454399},
                    int64_t{253402300799}}) {
    CivilTime c;
    ASSERT_TRUE(CivilFromTime(t, &c));
    EXPECT_EQ(TimeFromCivil(c), t);
  }
  CivilTime c;
  ASSERT_TRUE(CivilFromTime(4897454399, &c));
  EXPECT_EQ(c.year, 2125);
  EXPECT_EQ(c.month, 3);
  EXPECT_EQ(c.day, 12);
  EXPECT_EQ(c.hour, 11);
  EXPECT_FALSE(CivilFromTime(-1, &c));
  EXPECT_FALSE(CivilFromTime(253402300800, &c));
}

TEST(ParseTimestamp, AcceptsAndRefuses) {
  struct Case {
    const char* text;
    int32_t maxLength;
    bool ok;
    int64_t time;
  } cases[] = {
      {"2030-06-15T12:00:00Z", 32, true, 1907755200},
      {"2030-06-15T12:00:00.000Z", 32, true, 1907755200},   // fraction ignored
      {"2030-06-15T12:00:00", 32, true, 1907755200},        // nothing after the seconds is examined
      {" 2030-6-15T12:0:0Z", 32, true, 1907755200},         // the scanner skips blanks, no zero padding
      {"2000-01-01T00:00:00.001Z", 32, true, 0},
      {"2000-01-01T23:59:59Z", 32, true, 0},               // the whole first day reads as 0
      {"2000-01-02T00:00:00Z", 32, true, 946771200},
      {"1999-12-31T00:00:00Z", 32, true, 0},
      {"2025-13-01T00:00:00Z", 32, true, 1767225600},
      {"2000-00-15T00:00:00Z", 32, true, 945216000},        // December 1999 after normalisation
      {"2000--400-01T00:00:00Z", 32, true, 0},              // before 1970: never negative
      {"2030-06-15T12:00Z", 32, false, 0},                  // five numbers
      {"2030/06/15T12:00:00Z", 32, false, 0},
      {"", 32, false, 0},
      {"2030-06-15T12:00:00Z", 20, false, 0},               // no NUL within maxLength
      {"2030-06-15T12:00:00Z", 21, true, 1907755200},
      {"2030-06-15T12:00:00Z", 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t t = -5;
    EXPECT_EQ(ParseTimestamp(&t, c.text, c.maxLength), c.ok);
    if (c.ok) {
      EXPECT_EQ(t, c.time);
    }
  }
  int64_t t;
  EXPECT_FALSE(ParseTimestamp(&t, nullptr, 32));
}

TEST(FormatTimestamp, FormsAndRoundTrip) {
  char text[32];
  ASSERT_TRUE(FormatTimestamp(0, text));
  EXPECT_STREQ(text, "2000-01-01T00:00:00.001Z");
  ASSERT_TRUE(FormatTimestamp(1907755200, text));
  EXPECT_STREQ(text, "2030-06-15T12:00:00.000Z");
  ASSERT_TRUE(FormatTimestamp(-10, text));
  EXPECT_STREQ(text, "");
  EXPECT_FALSE(FormatTimestamp(5, nullptr));
  for (int64_t t : {int64_t{0}, int64_t{1}, int64_t{946771200}, int64_t{1709251199}, int64_t{4897454399},
                    int64_t{253402300799}}) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(FormatTimestamp(t, text));
    int64_t back = -1;
    ASSERT_TRUE(ParseTimestamp(&back, text, 32));
    // 1970..2000-01-01 read back as 0, as every date of that span does.
    EXPECT_EQ(back, t < 946771200 ? 0 : t);
  }
}

TEST(DefaultExpiry, HundredYearsOnAt11_59_59TwoDaysLater) {
  // 2025-03-10T08:00:00Z -> 2125-03-12T11:59:59Z.
  EXPECT_EQ(DefaultExpiry(1741593600), 4897454399);
  EXPECT_EQ(DefaultExpiry(-1), -1);  // cannot be broken down: now itself
}

TEST(ExpiryDay, RoundsDownFromTheBase) {
  EXPECT_EQ(ExpiryDayOf(946684800 + 86399), 0u);
  EXPECT_EQ(ExpiryDayOf(946684800 + 86400), 1u);
  EXPECT_EQ(ExpiryDayOf(100), 0u);
  EXPECT_EQ(ExpiryDayOf(1907755200), 11123u);  // 2030-06-15
}

TEST(KeyExpiry, OneHourMarginAroundTheEndOfTheDay) {
  const uint32_t day = 9000;
  const int64_t endOfDay = kExpiryBase + int64_t{day} * kDay + 86399;
  struct Case {
    int64_t now;
    bool expired;
  } cases[] = {
      {endOfDay - 59 * 60, true},    // ends in 59 minutes
      {endOfDay - 61 * 60, false},   // ends in 61 minutes
      {endOfDay - 3600, false},      // exactly one hour: end == now + 3600 is not below
      {endOfDay - 3599, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    EXPECT_EQ(IsKeyExpired(day, c.now), c.expired);
  }
  EXPECT_TRUE(IsKeyExpired(0, 1741593600));
  EXPECT_FALSE(IsKeyExpired(73001, 1741593600));
  EXPECT_FALSE(IsKeyExpired(UINT32_MAX, 1741593600));
  // A key expiring after 2136 must not read as expired (32-bit overflow).
  EXPECT_FALSE(IsKeyExpired(50000, 1741593600));
}

TEST(KeyExpiry, DaysLeft) {
  const int64_t now = 1741593600 + 5 * 3600;  // 2025-03-10T13:00:00Z
  const uint32_t tenDaysAhead = ExpiryDayOf(now + 10 * kDay);
  EXPECT_EQ(KeyDaysLeft(tenDaysAhead, now), 10);
  EXPECT_FALSE(IsKeyExpired(tenDaysAhead, now));
  EXPECT_EQ(KeyDaysLeft(0, now), -static_cast<int32_t>((now - kExpiryBase) / kDay));
  EXPECT_EQ(KeyDaysLeft(7, 100), 7);  // before 2000: the day itself
  EXPECT_EQ(KeyDaysLeft(UINT32_MAX, 100), INT32_MAX);
}

}  // namespace
}  // namespace kova
