/*
 * Checks the conversion between calendar dates and spreadsheet serial numbers in both the 1900 and
 * the 1904 system. Tables cover the edges in each direction, and a final sweep sends each day
 * through both functions.
 */
#include "core/date.h"

#include <cmath>

#include <gtest/gtest.h>

namespace date_test {

using core::date::datetime_from_serial;
using core::date::DateTimeParts;
using core::date::serial_from_ymd;

TEST(Date, SerialFromYmd) {
  struct Row { bool is1904; std::int64_t y, m, d; double serial; };  // serial < 0: nothing
  // Serial 60 is 29 February 1900, a day the real calendar lacks, so 1 March is 61. Months and
  // days out of range carry over: month 13 of 2024 is January 2025, and day 0 of March is 29
  // February. Year 117 is read as 2017. The INT64 extremes must give nothing.
  const Row rows[] = {
      {false, 1900, 1, 1, 1},        {false, 1900, 2, 28, 59},     {false, 1900, 2, 29, 60},
      {false, 1900, 3, 1, 61},       {false, 1900, 1, 0, 0},       {false, 2024, 1, 1, 45292},
      {false, 9999, 12, 31, 2958465}, {false, 10000, 1, 1, -1},    {false, 117, 1, 1, 42736},
      {false, 2024, 13, 1, 45658},   {false, 2024, 0, 1, 45261},   {false, 2024, 3, 0, 45351},
      {false, 1900, 0, 1, -1},       {false, 1900, 2, 30, 61},     {false, 2024, -1, 1, 45231},
      {false, 2024, 1, 32, 45323},   {false, -1, 1, 1, -1},
      {true, 1904, 1, 1, 0},         {true, 1903, 12, 31, -1},     {true, 2024, 1, 5, 43834},
      {false, INT64_MAX, 1, 1, -1},  {false, 2024, INT64_MIN, 1, -1}, {false, 2024, 1, INT64_MIN, -1},
  };
  for (const auto& r : rows) {
    auto s = serial_from_ymd(r.is1904, r.y, r.m, r.d);
    if (r.serial < 0) {
      EXPECT_FALSE(s) << r.y << "-" << r.m << "-" << r.d;
    } else {
      ASSERT_TRUE(s) << r.y << "-" << r.m << "-" << r.d;
      EXPECT_EQ(*s, r.serial) << r.y << "-" << r.m << "-" << r.d;
    }
  }
}

TEST(Date, PartsFromSerial) {
  struct Row { bool is1904; double serial; DateTimeParts p; };
  // The last field is the weekday with Sunday as 0. A time within microseconds of midnight rounds
  // into the next day, as 45292.9999999999 shows.
  const Row rows[] = {
      {false, 60, {1900, 2, 29, 0, 0, 0, 0, 3}},
      {false, 0, {1900, 1, 0, 0, 0, 0, 0, 6}},
      {false, 1, {1900, 1, 1, 0, 0, 0, 0, 0}},
      {false, 59, {1900, 2, 28, 0, 0, 0, 0, 2}},
      {false, 61, {1900, 3, 1, 0, 0, 0, 0, 4}},
      {false, 45292.75, {2024, 1, 1, 18, 0, 0, 0, 1}},
      {false, 0.5, {1900, 1, 0, 12, 0, 0, 0, 6}},
      {false, 45292.9999999999, {2024, 1, 2, 0, 0, 0, 0, 2}},
      {false, 2958465, {9999, 12, 31, 0, 0, 0, 0, 5}},
      {true, 0, {1904, 1, 1, 0, 0, 0, 0, 5}},
      {false, 45292 + 1.5 / 86400, {2024, 1, 1, 0, 0, 1, 500, 1}},
  };
  for (const auto& r : rows) {
    auto p = datetime_from_serial(r.is1904, r.serial);
    ASSERT_TRUE(p) << r.serial;
    EXPECT_EQ(*p, r.p) << r.serial;
  }
  for (double bad : {-1.0, double(NAN), double(INFINITY), 2958466.0, 2958465.9999999999}) EXPECT_FALSE(datetime_from_serial(false, bad)) << bad;
}

TEST(Date, RoundTripEveryDay) {
  for (bool is1904 : {false, true}) {
    // The 1904 calendar reaches 31 December 9999 at serial 2957003.
    for (double s = is1904 ? 0 : 1; s <= (is1904 ? 2957003 : 2958465); s += 1) {
      // Whole numbers of this size are exact in a double, so stepping by 1 does not drift and the
      // result can be compared exactly.
      auto p = datetime_from_serial(is1904, s);
      ASSERT_TRUE(p);
      auto back = serial_from_ymd(is1904, p->year, p->month, p->day);
      ASSERT_TRUE(back) << s;
      ASSERT_EQ(*back, s);
    }
  }
}

}  // namespace date_test
