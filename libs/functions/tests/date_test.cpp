// Date and time functions and working days. Serials were worked out independently
// (calendar arithmetic from 30 December 1899, ISO weeks and business-day counts).
#include "functions/date.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace date_test {

using namespace fntest;

// A call in the 1900 (default) or 1904 date system, with a fixed clock.
Value call_in(bool is1904, std::string_view name, std::vector<Arg> args, double now = 0) {
  const functions::FnSpec* row = functions::lookup_function(name);
  EXPECT_NE(row, nullptr) << name;
  if (!row) return Value(CellError::Name);
  functions::FixedCtx ctx(is1904, now, 0.5);
  return functions::call(*row, args, ctx);
}
std::vector<Arg> vals(std::initializer_list<Value> vs) {
  std::vector<Arg> out;
  for (const auto& v : vs) out.push_back(Arg::val(v));
  return out;
}

struct Case {
  const char* name;
  std::vector<Value> args;
  Value want;
  bool is1904 = false;
};

void run(const std::vector<Case>& cases, double rel = 0) {
  for (const Case& c : cases) {
    std::vector<Arg> args;
    for (const auto& v : c.args) args.push_back(Arg::val(v));
    const Value got = call_in(c.is1904, c.name, args);
    EXPECT_TRUE(same(got, c.want, rel)) << c.name << " case " << (&c - cases.data()) << ": got " << show(got)
                                        << " want " << show(c.want);
  }
}

TEST(Date, BuildingDatesAndTimes) {
  run({
      {"DATE", {1900, 2, 29}, 60},
      {"DATE", {1900, 3, 1}, 61},
      {"DATE", {1900, 1, 0}, 0},
      {"DATE", {1904, 1, 1}, 0, true},
      {"DATE", {1904, 1, 0}, kNum, true},
      {"DATE", {99, 1, 1}, 36161},
      {"DATE", {1899, 13, 1}, 693963},  // 1,900 added before the month carry
      {"DATE", {-1, 1, 1}, kNum},
      {"DATE", {10000, 1, 1}, kNum},
      {"DATE", {9999, 12, 31}, 2958465},
      {"DATE", {9999, 12, 32}, kNum},
      {"DATE", {2020, 14, -1}, 44226},
      {"DATE", {2000, 1000001, 1}, kNum},
      {"DATE", {2020.9, 1.9, 1.9}, 43831},
      {"DATE", {"x", 1, 1}, kVal},
      {"DATE", {2020, Value(CellError::Div0), 1}, kDiv},
      {"TIME", {24, 0, 0}, 0},
      {"TIME", {0, 0, 32767}, 32767.0 / 86400},
      {"TIME", {0, 0, 32768}, kNum},  // each part is capped, even seconds
      {"TIME", {-1, 0, 0}, kNum},
      {"TIME", {32768, 0, 0}, kNum},
      {"TIME", {25, 0, 0}, 1.0 / 24},
      {"TIME", {1, -30, 0}, 1.0 / 48},
      {"TIME", {12, 0, 0}, 0.5},
  });
}

TEST(Date, TakingDatesApart) {
  run({
      {"YEAR", {45427}, 2024},
      {"MONTH", {45427.75}, 5},
      {"DAY", {45427}, 15},
      {"MONTH", {60}, 2},
      {"DAY", {60}, 29},
      {"DAY", {0}, 0},
      {"YEAR", {0}, 1904, true},
      {"YEAR", {-1}, kNum},
      {"YEAR", {2958466}, kNum},
      {"YEAR", {"2024-05-15"}, 2024},
      {"HOUR", {0.5}, 12},
      {"SECOND", {0.999995}, 0},
      {"HOUR", {0.999995}, 0},
      {"SECOND", {0.99999}, 59},
      {"MINUTE", {0.75 + 1.0 / 1440 * 7}, 7},
      {"HOUR", {-0.1}, kNum},
      {"HOUR", {2958466}, kNum},
  });
}

TEST(Date, NowAndToday) {
  EXPECT_VALUE(call_in(false, "NOW", {}, 45427.25), Value(45427.25));
  EXPECT_VALUE(call_in(false, "TODAY", {}, 45427.25), Value(45427));
  EXPECT_VALUE(call_in(false, "TODAY", {}, std::nan("")), Value(kNum));
  EXPECT_TRUE(functions::lookup_function("NOW")->is_volatile);
  EXPECT_FALSE(functions::lookup_function("DATE")->is_volatile);
}

// 45427 is Wednesday 15 May 2024.
TEST(Date, Weekdays) {
  run({
      {"WEEKDAY", {1}, 1},
      {"WEEKDAY", {0}, 7},
      {"WEEKDAY", {0}, 6, true},  // 1 January 1904 was a Friday
      {"WEEKDAY", {45427}, 4},
      {"WEEKDAY", {45427, 1.9}, 4},
      {"WEEKDAY", {45427, 2}, 3},
      {"WEEKDAY", {45427, 3}, 2},
      {"WEEKDAY", {45427, 11}, 3},
      {"WEEKDAY", {45427, 12}, 2},
      {"WEEKDAY", {45427, 13}, 1},
      {"WEEKDAY", {45427, 14}, 7},
      {"WEEKDAY", {45427, 16}, 5},
      {"WEEKDAY", {45427, 17}, 4},
      {"WEEKDAY", {45427, 0}, kNum},
      {"WEEKDAY", {45427, 4}, kNum},
      {"WEEKDAY", {45427, 18}, kNum},
  });
}

// 1 January 2022 (44562) was a Saturday.
TEST(Date, WeekNumbers) {
  run({
      {"WEEKNUM", {44562}, 1},
      {"WEEKNUM", {44562, 2}, 1},
      {"WEEKNUM", {44562, 16}, 1},
      {"WEEKNUM", {44563}, 2},
      {"WEEKNUM", {44563, 2}, 1},
      {"WEEKNUM", {0}, 0},
      {"WEEKNUM", {45427, 22}, kNum},
      {"WEEKNUM", {44197, 21}, 53},
      {"ISOWEEKNUM", {44197}, 53},
      {"ISOWEEKNUM", {45656}, 1},  // 30 December 2024 belongs to 2025
      {"ISOWEEKNUM", {46388}, 53},
      {"ISOWEEKNUM", {44196}, 53},
      {"ISOWEEKNUM", {40181}, 53},
      {"ISOWEEKNUM", {0}, 0},
      {"ISOWEEKNUM", {1}, 0},
      {"ISOWEEKNUM", {2}, 1},
      {"ISOWEEKNUM", {0}, kNum, true},
  });
}

TEST(Date, MonthArithmetic) {
  run({
      {"EOMONTH", {45366, -1}, 45351},
      {"EOMONTH", {45366, 200000}, kNum},
      {"EOMONTH", {45366, 200001}, kNum},
      {"EDATE", {44227, 1}, 44255},
      {"EDATE", {31, 1}, 60},  // 31 January 1900 + 1 month is the false 29 February
      // Serial 0 is the day before 1 January 1900 and keeps that place in the new month.
      {"EDATE", {0, 0}, 0},
      {"EDATE", {0, 1}, 31},
      {"EDATE", {0, 2}, 60},
      {"EDATE", {0.75, 12}, 366},
      {"EOMONTH", {0, 0}, 31},
      {"EDATE", {44227, -1.9}, 44196},
      {"EDATE", {44227, -1500000}, kNum},
  });
}

TEST(Date, Differences) {
  run({
      {"DATEDIF", {43845, 44995, "Y"}, 3},
      {"DATEDIF", {43845, 44995, "m"}, 37},
      {"DATEDIF", {43845, 44995, "D"}, 1150},
      {"DATEDIF", {43845, 44995, "ym"}, 1},
      {"DATEDIF", {43845, 44995, "MD"}, 23},
      {"DATEDIF", {43845, 44995, "YD"}, 54},
      {"DATEDIF", {44227, 44256, "MD"}, -2},  // 31 January to 1 March 2021
      {"DATEDIF", {43845, 44995, "x"}, kNum},
      {"DATEDIF", {43845, 44995, "YMD"}, kNum},
      {"DATEDIF", {44995, 43845, "D"}, kNum},
      {"DAYS", {44995, 43845}, 1150},
      {"DAYS", {43845.9, 44995.1}, -1150},
      {"DAYS360", {44255, 44286}, 30},
      {"DAYS360", {44255, 44286, true}, 32},
      {"DAYS360", {44286, 44255}, -32},  // the end's February is never adjusted
      {"DAYS360", {43861, 43921}, 60},
      {"YEARFRAC", {44255, 44286}, 31.0 / 360},
      {"YEARFRAC", {44286, 44255}, 31.0 / 360},
      {"YEARFRAC", {45292, 45658, 1}, 1},
      {"YEARFRAC", {43905, 45127, 1}, 3.345653661875428},
      {"YEARFRAC", {44986, 45351, 1}, 0.9972677595628415},
      {"YEARFRAC", {44621, 44985, 1}, 0.9972602739726028},
      {"YEARFRAC", {43861, 43921, 0}, 60.0 / 360},
      {"YEARFRAC", {43861, 43921, 2}, 60.0 / 360},
      {"YEARFRAC", {43861, 43921, 3}, 60.0 / 365},
      {"YEARFRAC", {43861, 43921, 4}, 60.0 / 360},
      {"YEARFRAC", {43861, 43921, 5}, kNum},
      {"YEARFRAC", {43861, 43921, -1}, kNum},
  }, 1e-14);
  // A left-out basis is 0; the reference to an empty cell reads as 0 too.
  EXPECT_VALUE(call_in(false, "YEARFRAC", {Arg::val(44255), Arg::val(44286), Arg::val(Value())}), Value(31.0 / 360));
}

TEST(Date, DateAndTimeText) {
  run({
      {"DATEVALUE", {"12:30"}, kVal},
      {"TIMEVALUE", {"12:30"}, 0.5208333333333334},
      {"DATEVALUE", {"5/15/2024"}, 45427},
      {"DATEVALUE", {"5/15/2024 10:30"}, 45427},
      {"TIMEVALUE", {"5/15/2024 18:00"}, 0.75},
      {"TIMEVALUE", {"5/15/2024"}, 0},
      {"DATEVALUE", {45000}, kVal},
      {"DATEVALUE", {"abc"}, kVal},
      {"DATEVALUE", {"12%"}, kVal},
      {"DATEVALUE", {Value(CellError::Ref)}, Value(CellError::Ref)},
      // Texts with a month name read as typed entries do: a month name and a two-digit
      // number is a month and year (FEB-01 is 1 February 2001); a four-digit first part
      // before a month name is no day, so 2020-FEB-01 is no date.
      {"DATEVALUE", {"FEB-01"}, 36923},
      {"DATEVALUE", {"FEB-2020"}, 43862},
      {"DATEVALUE", {"01-FEB-2020"}, 43862},
      {"DATEVALUE", {"1 February 2020"}, 43862},
      {"DATEVALUE", {"2020-FEB-01"}, kVal},
      {"DATEVALUE", {"2020-02-01"}, 43862},
  }, 1e-14);
  // DATEVALUE reads in the workbook's date system.
  EXPECT_VALUE(call_in(true, "DATEVALUE", vals({"1/2/1904"})), Value(1));
}

// 45425 is Monday 13 May 2024; holidays 45285 (25 Dec 2023), 45292 (1 Jan 2024),
// 45111 (4 Jul 2023), 45479 (Saturday 6 Jul 2024).
TEST(WorkingDays, Counting) {
  const Value hols = col({45285, 45292, 45111, 45479, Value()});
  run({
      {"NETWORKDAYS", {45425, 45429}, 5},
      {"NETWORKDAYS", {45429, 45425}, -5},
      {"NETWORKDAYS", {45430, 45430}, 0},
      {"NETWORKDAYS", {44927, 45657, hols}, 519},
      {"NETWORKDAYS", {44927, 45657, row({45285, 45285})}, 521},
      {"NETWORKDAYS", {45425, 45429, "x"}, kVal},
      {"NETWORKDAYS", {45425, 45429, -1}, kNum},
      {"NETWORKDAYS.INTL", {44927, 45657, 7, hols}, 520},
      {"NETWORKDAYS.INTL", {44927, 45657, "0010001", hols}, 518},
      {"NETWORKDAYS.INTL", {45425, 45431, "0000000"}, 7},
      {"NETWORKDAYS.INTL", {45425, 45431, "1111111"}, kVal},
      {"NETWORKDAYS.INTL", {45425, 45431, "000000"}, kVal},
      {"NETWORKDAYS.INTL", {45425, 45431, "1"}, kVal},
      {"NETWORKDAYS.INTL", {45425, 45431, 8}, kNum},
      {"NETWORKDAYS.INTL", {45425, 45431, 11}, 6},
      {"NETWORKDAYS.INTL", {-1, 45431, Value(CellError::Div0)}, kDiv},
  });
  // Left out, the weekend is Saturday and Sunday; an empty cell is code 0.
  EXPECT_VALUE(call_in(false, "NETWORKDAYS.INTL", {Arg::val(45425), Arg::val(45431), Arg::val(Value())}), Value(5));
  EXPECT_VALUE(call_in(false, "NETWORKDAYS.INTL", {Arg::val(45425), Arg::val(45431), Arg::ref(Value())}),
               Value(kNum));
}

TEST(WorkingDays, Moving) {
  const Value hols = col({45285, 45292, 45111, 45479});
  run({
      {"WORKDAY", {45429, 1}, 45432},
      {"WORKDAY", {45425, -1}, 45422},
      {"WORKDAY", {45430, 0}, 45430},
      {"WORKDAY", {45430, 10000001}, kNum},
      {"WORKDAY", {44927, 250, hols}, 45278},
      {"WORKDAY", {45657, -250, hols}, 45307},
      {"WORKDAY", {45429, 1, 45432}, 45433},    // the landing day is a holiday
      {"WORKDAY", {45429, 1, 45429}, 45432},    // a holiday on the start is not counted
      {"WORKDAY", {45429, 1, 45433}, 45432},    // nor one just after the result
      {"WORKDAY", {45432, -1, 45429}, 45428},
      {"WORKDAY", {2958465, 1}, kNum},
      {"WORKDAY.INTL", {45430, 1, 11}, 45432},  // only Sunday is off
      {"WORKDAY.INTL", {44927, 100, "0010001", hols}, 45066},
      {"WORKDAY.INTL", {45430, 1, "1111111"}, kVal},
      {"WORKDAY.INTL", {45430, 1, 99}, kNum},
      {"WORKDAY", {0, 1}, 3, true},  // 1904 system: Friday 1 January 1904 to Monday the 4th
      {"NETWORKDAYS", {0, 7}, 6, true},
  });
}

TEST(Date, LiftsScalarArguments) {
  EXPECT_VALUE(callv("YEAR", {row({45427, 0, "x"})}), row({2024, 1900, kVal}));
  // Holidays are never lifted: a range of holidays reaches the function whole.
  EXPECT_VALUE(callv("NETWORKDAYS", {45425, 45429, row({45426, 45427})}), Value(3));
}

}  // namespace date_test
