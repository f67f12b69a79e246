/*
 * Runs the database functions by name over one small in-memory table and compares each result with
 * a value worked out by hand. A table of cases drives the first test: every case supplies a
 * function name, a field and a criteria block, and the table itself comes from db(), which builds
 * a fresh copy on each call. The later tests cover what that shape can't express: error arguments,
 * a missing argument, single-value databases, and the column and record selection helpers called
 * directly. No state passes between tests, but they all depend on the exact rows and their order
 * in db().
 */
#include "functions/database.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace database_test {

using namespace fntest;

// The blank cell, used in the table, in criteria and as an empty field argument. It has to be
// defined above kCases, whose initialisers read it.
const Value E;

// Region / Amount / a column headed by the number 2020.
Value db() {
  // The amounts and their order feed nearly every expected result below, including the row numbers
  // checked for select(). The third column holds one each of text, number, logical, error and
  // blank, so DCOUNT over it gives 1 and DCOUNTA gives 4.
  return arr({{"Region", "Amount", 2020},
              {"East", 120, "a"},
              {"Eastern", 80, 1},
              {"east", 200, true},
              {"West", 50, kNA},
              {"Westeast", 300, E}});
}

struct Case {
  const char* label;
  const char* name;
  // Header text, a column number counted from 1, or blank for no field.
  Value field;
  // Headers in the first row, conditions below. With East in one row and >100 in the next, the
  // first takes 120, 80 and 200, the second adds 300, and a record meeting both counts once: 700.
  Value criteria;
  Value want;
  // Tolerance handed to same(). Only the average of 400 / 3 and the two square-root results set
  // it.
  double rel = 0;
};

class Database : public ::testing::TestWithParam<Case> {};
TEST_P(Database, Result) {
  const Case& c = GetParam();
  Value got = call(c.name, {Arg::ref(db()), Arg::val(c.field), Arg::ref(c.criteria)});
  // The generated test names carry just an index, so the label is what identifies a failing case.
  EXPECT_TRUE(same(got, c.want, c.rel)) << c.label << ": got " << show(got) << ", want " << show(c.want);
}

// Worked by hand over the five records (amounts 120, 80, 200, 50, 300).
const Case kCases[] = {
    {"plain text chooses what begins with it", "DSUM", "Amount", col({"Region", "East"}), 400},
    {"= makes it exact", "DSUM", "Amount", col({"Region", "=East"}), 320},
    {"header only chooses all", "DSUM", "Amount", row({"Region", "Amount"}), 750},
    {"blank second row chooses all", "DSUM", "Amount", col({"Region", E}), 750},
    {"one row is AND", "DSUM", "Amount", arr({{"Region", "Amount"}, {"East", ">100"}}), 320},
    {"two rows are OR", "DSUM", "Amount", arr({{"Region", "Amount"}, {"East", E}, {E, ">100"}}), 700},
    {"two columns of one field", "DSUM", "Amount", arr({{"Amount", "Amount"}, {">=80", "<200"}}), 200},
    {"unknown header chooses nothing", "DSUM", "Amount", col({"Nope", "x"}), 0},
    {"blank under an unknown header", "DSUM", "Amount", arr({{"Nope", "Region"}, {E, "West"}}), 350},
    {"field name trimmed, any case", "DSUM", " amount ", col({"Region", "East"}), 400},
    {"field by number", "DSUM", 2, col({"Region", "East"}), 400},
    {"field number truncated", "DSUM", 2.9, col({"Region", "East"}), 400},
    {"field 0", "DSUM", 0, col({"Region", "East"}), kVal},
    {"field beyond the columns", "DSUM", 4, col({"Region", "East"}), kVal},
    {"field logical", "DSUM", true, col({"Region", "East"}), kVal},
    {"field naming no header", "DSUM", "Total", col({"Region", "East"}), kVal},
    {"field error", "DSUM", kDiv, col({"Region", "East"}), kDiv},
    {"empty field where numbers are needed", "DSUM", E, col({"Region", "East"}), kVal},
    {"number header found by text", "DSUM", "2020", row({"Region"}), 1},
    {"number criteria header, logical criterion", "DSUM", "Amount", col({2020, true}), 200},
    {"error criterion", "DSUM", "Amount", col({2020, kNA}), 50},
    {"number criterion", "DSUM", "Amount", col({"Amount", 120}), 120},
    {"numeric text criterion", "DSUM", "Amount", col({"Amount", "120"}), 120},
    {"criterion ending in a star is kept", "DSUM", "Amount", col({"Region", "W*t"}), 350},
    {"dcount without a field counts records", "DCOUNT", E, col({"Region", "East"}), 3},
    {"dcount of a text column", "DCOUNT", "Region", row({"Region"}), 0},
    {"dcount of a mixed column", "DCOUNT", 3, row({"Region"}), 1},
    {"dcounta of a text column", "DCOUNTA", "Region", row({"Region"}), 5},
    {"dcounta counts errors, not blanks", "DCOUNTA", 3, row({"Region"}), 4},
    {"dcounta without a field", "DCOUNTA", E, col({"Amount", ">100"}), 3},
    {"dget one record", "DGET", "Amount", col({"Region", "=West"}), 50},
    {"dget keeps text", "DGET", "Region", col({"Amount", 120}), "East"},
    {"dget none", "DGET", "Amount", col({"Region", "North"}), kVal},
    {"dget two", "DGET", "Amount", col({"Region", "West"}), kNum},
    {"dget without a field", "DGET", E, col({"Region", "=West"}), kVal},
    {"daverage", "DAVERAGE", "Amount", col({"Region", "East"}), 400.0 / 3, 1e-15},
    {"daverage without numbers", "DAVERAGE", "Region", row({"Region"}), kDiv},
    {"dmax", "DMAX", "Amount", row({"Region"}), 300},
    {"dmin", "DMIN", "Amount", row({"Region"}), 50},
    {"dproduct", "DPRODUCT", "Amount", col({"Region", "East"}), 1920000},
    {"dmax without numbers", "DMAX", "Region", row({"Region"}), 0},
    {"dmin without numbers", "DMIN", "Region", row({"Region"}), 0},
    {"dproduct without numbers", "DPRODUCT", "Region", row({"Region"}), 0},
    {"dsum without numbers", "DSUM", "Region", row({"Region"}), 0},
    {"dvar", "DVAR", "Amount", row({"Region"}), 10200},
    {"dvarp", "DVARP", "Amount", row({"Region"}), 8160},
    {"dstdev", "DSTDEV", "Amount", row({"Region"}), 100.99504938362078, 1e-15},
    {"dstdevp", "DSTDEVP", "Amount", row({"Region"}), 90.33271832508971, 1e-15},
    {"dvar of one number", "DVAR", "Amount", col({"Region", "=West"}), kDiv},
    {"dstdev of one number", "DSTDEV", "Amount", col({"Region", "=West"}), kDiv},
    {"dvarp of one number", "DVARP", "Amount", col({"Region", "=West"}), 0},
    {"dvarp without numbers", "DVARP", "Region", row({"Region"}), kDiv},
    {"dstdevp without numbers", "DSTDEVP", "Region", row({"Region"}), kDiv},
};
INSTANTIATE_TEST_SUITE_P(Table, Database, ::testing::ValuesIn(kCases));

TEST(DatabaseArgs, ErrorsAndSingleValues) {
  // Both the database and the criteria are errors here, and the database's error is the one
  // returned.
  EXPECT_VALUE(call("DSUM", {Arg::val(kNA), Arg::val(1), Arg::val(CellError::Ref)}), Value(kNA));
  EXPECT_VALUE(call("DSUM", {Arg::ref(db()), Arg::val(1), Arg::val(CellError::Ref)}), Value(CellError::Ref));
  // A single-value database has a header and no records.
  Value crit = col({"x", E});
  EXPECT_VALUE(call("DCOUNT", {Arg::ref(5), Arg::val(E), Arg::ref(crit)}), Value(0));
  EXPECT_VALUE(call("DSUM", {Arg::ref(5), Arg::val(1), Arg::ref(crit)}), Value(0));
  // With no record to return, DGET gives kVal, as it does when no record matches; two matches give
  // kNum instead.
  EXPECT_VALUE(call("DGET", {Arg::ref(5), Arg::val(1), Arg::ref(crit)}), Value(kVal));
  // Every row takes exactly three arguments and lifts nothing.
  EXPECT_VALUE(call("DSUM", {Arg::ref(db()), Arg::val(2)}), Value(kVal));
  // An array field is reduced to its first element, not applied element-wise.
  EXPECT_VALUE(call("DSUM", {Arg::ref(db()), Arg::val(row({2, 1})), Arg::ref(row({"Region"}))}), Value(750));
}

TEST(DatabaseHelpers, FindColumnAndSelect) {
  Value d = db();
  const auto& a = d.as_array();
  // Positions count from 0 here, while the field argument of the functions counts from 1.
  EXPECT_EQ(functions::database::find_column(a, "  REGION "), 0u);
  EXPECT_EQ(functions::database::find_column(a, "2020"), 2u);
  // The numeric header is compared by its text, so an equal number written differently is not
  // found.
  EXPECT_EQ(functions::database::find_column(a, "2020.0"), std::nullopt);
  EXPECT_EQ(functions::database::find_column(a, "Amt"), std::nullopt);
  std::vector<Arg> args = {Arg::ref(db()), Arg::val(E), Arg::ref(col({"Amount", ">100"}))};
  auto sel = functions::database::select(args);
  ASSERT_TRUE(sel);
  // A blank field is no failure for select(): it leaves the field unset and still picks records.
  EXPECT_FALSE(sel->field);
  // Row numbers in the array, where the header is row 0: amounts 120, 200 and 300 sit in rows 1, 3
  // and 5.
  EXPECT_EQ(sel->records, (std::vector<std::uint64_t>{1, 3, 5}));
  // The same arguments fail here because field_numbers() needs a column to read from.
  EXPECT_EQ(functions::database::field_numbers(args).error(), kVal);
}

}  // namespace database_test
