/*
 * Checks the function registry as data and then through lookups and calls. The first test walks
 * all rows once, checking each and counting categories and lift masks, then walks kModules in
 * parallel to confirm that the modules lie back to back in table order. The other tests cover lift
 * masks per argument, category names, name normalisation and argument count limits. A function
 * added to or removed from a module therefore needs its counts in kModules updated, and the totals
 * for the full table too.
 */
#include "functions/registry.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>

#include "test_support.h"

namespace registry_test {

using namespace fntest;
using functions::Category;
using functions::FnSpec;

// What each category module contributes, in table order: its first row (present when
// the registry finds it), its row count and its rows per category.
struct Module {
  // Looked up to decide whether the module is present at all.
  const char* first;
  // Confirms where the module ends; a null here would skip that check.
  const char* last;
  std::size_t rows;
  // The counts must add up to rows, since both feed the totals: 76 + 2 + 8 = 86 for the first
  // module.
  std::vector<std::pair<Category, std::size_t>> categories;
};
// The order must be that of the registry table, because the test turns it into running row
// positions.
const Module kModules[] = {
    {"SUM", "MINIFS", 86, {{Category::MathTrig, 76}, {Category::Compatibility, 2}, {Category::Statistical, 8}}},
    {"AVERAGE", "GAUSS", 137, {{Category::Statistical, 98}, {Category::Compatibility, 39}}},
    {"FORECAST.ETS", "FORECAST.ETS.STAT", 4, {{Category::Statistical, 4}}},
    {"CONCATENATE", "PHONETIC", 47, {{Category::Text, 47}}},
    {"DATE", "YEARFRAC", 25, {{Category::DateTime, 25}}},
    {"VLOOKUP", "ADDRESS", 11, {{Category::Lookup, 11}}},
    {"FILTER", "PIVOTBY", 19, {{Category::MathTrig, 2}, {Category::Lookup, 17}}},
    {"PMT", "EUROCONVERT", 56, {{Category::Financial, 55}, {Category::AddIn, 1}}},
    {"ISBLANK", "CUBEVALUE", 38,
     {{Category::Information, 16}, {Category::Logical, 11}, {Category::Lookup, 1}, {Category::Web, 3}, {Category::Cube, 7}}},
    {"BIN2DEC", "BESSELK", 54, {{Category::Engineering, 54}}},
    {"DSUM", "DVARP", 12, {{Category::Database, 12}}},
};

TEST(Registry, TableInvariants) {
  const auto& t = functions::registry::table();
  std::set<std::string_view> names;
  std::map<Category, std::size_t> counts;
  std::size_t one_flag = 0, short_masks = 0, long_masks = 0;
  for (const FnSpec& r : t.rows) {
    // insert() reports false in second if the name is already in the set.
    EXPECT_TRUE(names.insert(r.name).second) << "duplicate " << r.name;
    for (char ch : r.name) EXPECT_FALSE(ch >= 'a' && ch <= 'z') << r.name;
    std::string head = std::string(r.name) + "(";
    EXPECT_TRUE(r.signature.starts_with(head)) << r.signature;
    EXPECT_TRUE(r.signature.ends_with(")")) << r.signature;
    // Checks both directions: a signature ends in an ellipsis exactly when the row has no upper
    // argument limit.
    EXPECT_EQ(r.signature.ends_with(", ...)"), r.max_args == functions::kUnbounded) << r.signature;
    EXPECT_TRUE(r.description.ends_with(".")) << r.name;
    EXPECT_LE(r.min_args, r.max_args) << r.name;
    EXPECT_NE(r.implementation, nullptr) << r.name;
    EXPECT_FALSE(r.lift.empty()) << r.name;
    // A lift mask is a single flag, a short list of at most 7 flags or a full list of 256.
    if (r.lift.size() == 1) ++one_flag;
    else if (r.lift.size() <= 7) ++short_masks;
    else {
      EXPECT_EQ(r.lift.size(), 256u) << r.name;
      ++long_masks;
    }
    ++counts[r.category];
    // by_name stores row indexes. The pointer difference yields the index only because r is a
    // reference into the table, not a copy.
    EXPECT_EQ(t.by_name.at(r.name), static_cast<std::size_t>(&r - t.rows.data()));
  }
  // Modules appear whole and in table order; counts add up over those present.
  std::map<Category, std::size_t> want;
  std::size_t want_rows = 0, pos = 0;
  for (const auto& m : kModules) {
    const FnSpec* first = functions::lookup_function(m.first);
    // An absent module is skipped without moving pos, so the test also holds for a table built
    // from some of the modules.
    if (!first) continue;
    EXPECT_EQ(first, &t.rows[pos]) << m.first;
    // With SUM at row 0, MINIFS must be at 0 + 86 - 1 = 85 and AVERAGE at 86.
    if (m.last) {
      EXPECT_EQ(functions::lookup_function(m.last), &t.rows[pos + m.rows - 1]) << m.last;
    }
    pos += m.rows;
    want_rows += m.rows;
    for (auto [c, n] : m.categories) want[c] += n;
  }
  EXPECT_EQ(t.rows.size(), want_rows);
  for (int c = 0; c < functions::kCategoryCount; ++c) {
    auto cat = static_cast<Category>(c);
    // Reading a missing key from either map creates a 0, so a category without rows compares 0
    // with 0.
    EXPECT_EQ(counts[cat], want[cat]) << functions::category_name(cat);
  }
  // The mask counts are known only for the full table, the sum of all the module rows.
  if (t.rows.size() == 489) {
    EXPECT_EQ(one_flag, 432u);
    EXPECT_EQ(short_masks, 52u);
    EXPECT_EQ(long_masks, 5u);
  }
  std::set<std::string_view> vol;
  for (const FnSpec& r : t.rows)
    if (r.is_volatile) vol.insert(r.name);
  // Limits which functions may be volatile but does not require all five, since their modules may
  // be absent.
  for (auto n : vol)
    EXPECT_TRUE(n == "RAND" || n == "RANDBETWEEN" || n == "RANDARRAY" || n == "NOW" || n == "TODAY") << n;
}

// Indexes start at 0. SUMIFS has its criteria at 2, 4, 6 and so on, COUNTIFS at 1, 3, 5; only
// these are lifted, while the ranges between them are taken whole.
TEST(Registry, CriteriaPairMasks) {
  const FnSpec* sumifs = functions::lookup_function("SUMIFS");
  const FnSpec* countifs = functions::lookup_function("COUNTIFS");
  // ASSERT ends the test here if a lookup failed, before the null pointer would be used.
  ASSERT_TRUE(sumifs && countifs);
  for (std::size_t i = 0; i < 256; ++i) {
    EXPECT_EQ(sumifs->lifted(i), i >= 2 && i % 2 == 0) << i;
    EXPECT_EQ(countifs->lifted(i), i % 2 == 1) << i;
  }
  const FnSpec* series = functions::lookup_function("SERIESSUM");
  EXPECT_TRUE(series->lifted(2));
  // Index 3 holds the coefficients, which SERIESSUM needs as one array.
  EXPECT_FALSE(series->lifted(3));
  EXPECT_FALSE(functions::lookup_function("SUM")->lifted(0));
  EXPECT_TRUE(functions::lookup_function("PI")->lifted(0));
}

TEST(Registry, CategoryNames) {
  EXPECT_EQ(functions::category_name(Category::MathTrig), "MathTrig");
  EXPECT_EQ(functions::category_name(Category::DateTime), "DateTime");
  EXPECT_EQ(functions::category_name(Category::AddIn), "AddIn");
  EXPECT_EQ(functions::category_name(Category::Financial), "Financial");
}

TEST(Registry, LookupNormalisesNames) {
  const FnSpec* sum = functions::lookup_function("SUM");
  ASSERT_NE(sum, nullptr);
  // Case and outer white space are ignored, and the two prefixes are removed repeatedly and in
  // either order.
  for (const char* n : {"sum", " Sum ", "_xlfn.SUM", "_XLWS._XLFN.sum", "_xlfn._xlfn.SUM", "\xE2\x80\x83sum\t"})
    EXPECT_EQ(functions::lookup_function(n), sum) << n;
  // Other prefixes and parentheses stay part of the name, and a prefix with nothing after it
  // leaves no name to find.
  for (const char* n : {"_xlpm.SUM", "SUM()", "_xlfn.", "", "TEXT", "OFFSET", "LET", "SUMX"})
    EXPECT_EQ(functions::lookup_function(n), nullptr) << n;
}

// Covers 255 arguments as the upper limit, then too many for PI and too few for ROUND and SUM.
TEST(Registry, CallChecksArgumentCounts) {
  std::vector<Arg> many(255, Arg::val(1));
  EXPECT_VALUE(call("SUM", many), Value(255));
  many.push_back(Arg::val(1));
  EXPECT_VALUE(call("SUM", many), Value(kVal));
  EXPECT_VALUE(callv("PI", {1}), Value(kVal));
  EXPECT_VALUE(callv("ROUND", {1}), Value(kVal));
  EXPECT_VALUE(callv("SUM", {}), Value(kVal));
  // Lifting after the count check: ABS over 2 x 3, POWER of a row and a column.
  EXPECT_VALUE(callv("ABS", {arr({{-1, 2, -3}, {4, -5, 6}})}), arr({{1, 2, 3}, {4, 5, 6}}));
  // The row is repeated down and the column across to 2 x 3: squares in the first line, cubes in
  // the second.
  EXPECT_VALUE(callv("POWER", {row({1, 2, 3}), col({2, 3})}), arr({{1, 4, 9}, {1, 8, 27}}));
  // Neither size is 1 here, so nothing is repeated: the result has the larger shape, with kNA
  // where the 2 x 2 array has no element.
  EXPECT_VALUE(callv("POWER", {arr({{1, 2}, {3, 4}}), arr({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}})}),
               arr({{1, 2, kNA}, {3, 4, kNA}, {kNA, kNA, kNA}}));
  // SUM is not lifted: it receives the whole array.
  EXPECT_VALUE(callv("SUM", {arr({{1, 2}, {3, 4}})}), Value(10));
}

}  // namespace registry_test
