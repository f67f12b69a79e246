#include "functions/criteria.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace criteria_test {

using namespace fntest;
using functions::criteria::Criterion;
namespace cr = functions::criteria;

struct MatchCase {
  Value criterion;
  Value cell;
  bool want;
};

class CriterionMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(CriterionMatch, Matches) {
  const auto& c = GetParam();
  EXPECT_EQ(Criterion::parse(c.criterion).matches(c.cell), c.want)
      << show(c.criterion) << " vs " << show(c.cell);
}

const MatchCase kMatchCases[] = {
    // The empty text matches blanks and empty texts only.
    {"", Value(), true}, {"", "", true}, {"", 0, false}, {"", " ", false},
    // "=" alone: blank cells only; "<>" alone: every non-blank cell, empty texts included.
    {"=", Value(), true}, {"=", "", false}, {"<>", "", true}, {"<>", Value(), false}, {"<>", 0, true},
    // An empty criteria value means equality with 0.
    {Value(), 0, true}, {Value(), " 0 ", true}, {Value(), Value(), false},
    // Ordering with numbers: no ordering against texts.
    {">=10", 10, true}, {">=10", 10.5, true}, {">=10", "12", false}, {">=10", 9.99, false},
    {"10", " 10 ", true}, {"=10", "10", true}, {10, "10", true}, {"10", "ten", false},
    // Numbers agree to 15 significant digits.
    {0.3, 0.1 + 0.2, true}, {">=0.3", 0.1 + 0.2, true}, {">0.3", 0.1 + 0.2, false}, {"<0.3", 0.1 + 0.2, false},
    {"<=-1", -1, true}, {"<-1", -1.5, true}, {">-1", -1.5, false},
    {"<>10", Value(), true}, {"<>10", "abc", true}, {"<>10", true, true}, {"<>10", Value(kNA), true},
    {"<>10", 10, false}, {"<>10", "10", false},
    // Typed-number forms: percent, thousands separators, dates.
    {">50%", 0.6, true}, {"1,000", 1000, true}, {"1/2/2020", 43832, true},
    // Logicals.
    {"TRUE", true, true}, {"tRuE", true, true}, {"TRUE", 1, false}, {"TRUE", "TRUE", false},
    {"TRUE ", "TRUE ", true}, {"TRUE ", true, false}, {"<>TRUE", false, true}, {">FALSE", true, true},
    {true, true, true}, {false, true, false},
    // Errors, in the order of the error codes.
    {"#N/A", Value(kNA), true}, {"#n/a", Value(kNA), true}, {"#N/A", "#N/A", false},
    {">#NULL!", Value(kDiv), true}, {">#NULL!", Value(CellError::Null), false}, {Value(kNA), Value(kNA), true},
    // Wildcards, ignoring case.
    {"b*", "Banana", true}, {"b*", "B", true}, {"b*", "abc", false}, {"?x", "ax", true}, {"?x", "x", false},
    {"~*", "*", true}, {"~*", "a", false}, {"a~", "a~", true}, {"~?", "?", true}, {"~~", "~", true},
    {"<>b*", "bob", false}, {"<>b*", 5, true}, {"b*", 5, false},
    // A tilde before an ordinary character is that tilde, not an escape.
    {"a~b", "a~b", true}, {"a~b", "ab", false}, {"a~b*", "A~Bc", true},
    // Full Unicode case mapping.
    {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", true},
    // Text ordering: lower-cased, character by character, no wildcards.
    {">b", "Cat", true}, {">b", "ba", true}, {">b", "B", false}, {">b", 5, false}, {"<b*", "a", true},
    {"<=", "", true}, {"<=", "a", false}, {"<", "", false}, {">", "a", true}, {">", "", false}, {">=", "", true},
    {">", 5, false},
    // An array criterion or cell counts by its top-left element.
    {row({">1", "<0"}), 2, true}, {">1", row({0, 5}), false},
};
INSTANTIATE_TEST_SUITE_P(Table, CriterionMatch, ::testing::ValuesIn(kMatchCases));

TEST(CriterionParse, Operands) {
  auto c = Criterion::parse(Value(">= 12 "));
  EXPECT_EQ(c.op(), cr::Op::Ge);
  EXPECT_EQ(c.operand(), Criterion::Operand::Number);
  EXPECT_EQ(c.number(), 12);
  c = Criterion::parse(Value("<> x"));
  EXPECT_EQ(c.operand(), Criterion::Operand::Text);
  EXPECT_EQ(c.text(), " x");  // untrimmed
  EXPECT_EQ(Criterion::parse(Value(">")).operand(), Criterion::Operand::None);
  EXPECT_EQ(Criterion::parse(Value("")).operand(), Criterion::Operand::Blank);
  EXPECT_EQ(Criterion::parse(Value("=#DIV/0!")).operand(), Criterion::Operand::Error);
}

TEST(Wildcards, Tokenize) {
  using K = cr::Tok::Kind;
  auto t = cr::tokenize("A*?~*~x~");
  std::vector<cr::Tok> want = {{K::Literal, U'a'}, {K::AnyRun, 0}, {K::AnyOne, 0}, {K::Literal, U'*'},
                               {K::Literal, U'~'}, {K::Literal, U'x'}, {K::Literal, U'~'}};
  EXPECT_EQ(t, want);
  // A character whose lower-case form is two characters.
  EXPECT_EQ(cr::tokenize("\xC4\xB0").size(), 2u);
}

TEST(Wildcards, Find) {
  struct Case {
    const char* pattern;
    const char* text;
    std::size_t start;
    bool found;
    std::size_t pos;
  };
  const Case cases[] = {
      {"b*d", "abcde", 0, true, 1}, {"b*d", "abcde", 4, false, 5}, {"", "abc", 3, true, 3},
      {"", "abc", 4, false, 4},     {"x", "abc", 0, false, 3},     {"C", "abc", 0, true, 2},
      {"?", "abc", 2, true, 2},     {"*", "abc", 3, false, 3},     {"a", "xyz", 7, false, 7},
      {"~?", "a?b", 0, true, 1},
  };
  for (const auto& c : cases) {
    auto f = cr::wildcard_find(c.pattern, c.text, c.start);
    EXPECT_EQ(f.found, c.found) << c.pattern << " in " << c.text;
    EXPECT_EQ(f.pos, c.pos) << c.pattern << " in " << c.text;
  }
}

TEST(Wildcards, MatchFromReportsShortestPrefix) {
  auto toks = cr::tokenize("a*c");
  auto m = cr::match_from(toks, U"abcbc", false);
  EXPECT_TRUE(m.matched);
  EXPECT_EQ(m.end, 3u);
  EXPECT_EQ(cr::match_from(toks, U"abcbc", true).end, 5u);
  EXPECT_TRUE(cr::match_from({}, U"", true).matched);
  EXPECT_FALSE(cr::match_from({}, U"a", true).matched);
}

TEST(Wildcards, HasWildcardsAndLookupEqual) {
  EXPECT_TRUE(cr::has_wildcards("a~b"));
  EXPECT_TRUE(cr::has_wildcards("a*"));
  EXPECT_FALSE(cr::has_wildcards("abc"));
  EXPECT_TRUE(cr::lookup_equal(Value("ABC"), Value("abc"), false));
  EXPECT_FALSE(cr::lookup_equal(Value(1), Value(true), false));
  EXPECT_FALSE(cr::lookup_equal(Value(1), Value("1"), false));
  EXPECT_TRUE(cr::lookup_equal(Value(0.3), Value(0.1 + 0.2), false));
  EXPECT_TRUE(cr::lookup_equal(Value("a*"), Value("abc"), true));
  EXPECT_FALSE(cr::lookup_equal(Value("a*"), Value("abc"), false));
  // A needle with a tilde before an ordinary character finds the identical text.
  EXPECT_TRUE(cr::lookup_equal(Value("a~b"), Value("a~b"), cr::has_wildcards("a~b")));
  EXPECT_TRUE(cr::lookup_equal(Value(), Value(), false));
  EXPECT_FALSE(cr::lookup_equal(row({1}), row({1}), false));
}

}  // namespace criteria_test
