/*
 * Checks the two directions between formula text as typed in a locale and the canonical text:
 * canon reads typed input and prints it canonically, shown parses canonical text and prints it for
 * the locale. Both turn a failure into a string with a prefix, so results and errors are compared
 * alike. In Spanish the comma is the decimal mark, ";" separates arguments and "\" separates array
 * columns. Names defined by the user, or bound inside the formula, take precedence over
 * translation.
 */
#include "formula/input.h"

#include <set>

#include <gtest/gtest.h>

#include "formula/parser.h"
#include "formula/printer.h"

namespace input_test {

using formula::input::FormulaLocale;
using formula::input::NoUserNames;

// Upper-cases names both when storing and when looking up, so case does not matter. The cast is
// needed because toupper is undefined for negative char values.
struct Names : formula::input::UserNames {
  std::set<std::string> upper;
  explicit Names(std::initializer_list<std::string> n) {
    for (auto s : n) {
      for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
      upper.insert(s);
    }
  }
  bool is_user_name(std::string_view name) const override {
    std::string s(name);
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper.count(s) > 0;
  }
};

std::string canon(std::string_view text, FormulaLocale loc, const formula::input::UserNames& names) {
  auto e = formula::input::parse_input(text, loc, names);
  if (!e) return "error: " + e.error().message;
  return formula::printer::print(*e);
}
std::string shown(std::string_view canonical, FormulaLocale loc, const formula::input::UserNames& names) {
  auto e = formula::parser::parse_syntax(canonical);
  // Its own prefix tells bad canonical text in a test from a failure of print_input.
  if (!e) return "parse error: " + e.error().message;
  auto t = formula::input::print_input(*e, loc, names);
  if (!t) return "error: " + t.error().message;
  return *t;
}

// A name without a translation comes back exactly as given, case included. Only whole names match,
// so "Suma2" is not taken for "SUMA". boolean_alias knows the local words and gives nothing for
// "TRUE".
TEST(LocalNames, SingleNames) {
  EXPECT_EQ(formula::input::function_name(FormulaLocale::Canonical, "SUM"), "SUM");
  EXPECT_EQ(formula::input::function_name(FormulaLocale::Spanish, "vlookup"), "BUSCARV");
  EXPECT_EQ(formula::input::function_name(FormulaLocale::Spanish, "sum"), "SUMA");
  EXPECT_EQ(formula::input::function_name(FormulaLocale::Spanish, "Median"), "Median");
  EXPECT_EQ(formula::input::canonical_name(FormulaLocale::Spanish, "PROMEDIO"), "AVERAGE");
  EXPECT_EQ(formula::input::canonical_name(FormulaLocale::Spanish, "sumar.si"), "SUMIF");
  EXPECT_EQ(formula::input::canonical_name(FormulaLocale::Spanish, "Suma2"), "Suma2");
  EXPECT_EQ(formula::input::canonical_name(FormulaLocale::Canonical, "SUMA"), "SUMA");
  EXPECT_EQ(formula::input::boolean_alias("verdadero"), true);
  EXPECT_EQ(formula::input::boolean_alias("FALSO"), false);
  EXPECT_EQ(formula::input::boolean_alias("TRUE"), std::nullopt);
}

TEST(LocalNames, SpanishReadAndShow) {
  NoUserNames none;
  // Showing need not restore what was typed: "=SUM(1;2)" is accepted in Spanish input and shown as
  // "SUMA(1;2)". Points inside texts and sheet names are not decimal marks.
  struct Case {
    const char* typed;     // Spanish input
    const char* canonical;  // stored text
    const char* shown;     // Spanish display of the stored text
  };
  const Case cases[] = {
      {"=SUMA(1,5;2)", "SUM(1.5,2)", "SUMA(1,5;2)"},
      {"={1,5\\2;VERDADERO\\FALSO}", "{1.5,2;TRUE,FALSE}", "{1,5\\2;VERDADERO\\FALSO}"},
      {"=si(a1;1;0)", "IF(A1,1,0)", "SI(A1;1;0)"},
      {"=SUM(1;2)", "SUM(1,2)", "SUMA(1;2)"},
      {"=LET(x;VERDADERO;x)", "LET(x,TRUE,x)", "LET(x;VERDADERO;x)"},
      {"=CONTAR.SI(A1:A9;\">1.5\")", "COUNTIF(A1:A9,\">1.5\")", "CONTAR.SI(A1:A9;\">1.5\")"},
      {"='Data.2024'!A1+1,5", "Data.2024!A1+1.5", "Data.2024!A1+1,5"},
      {"='My Data.1'!A1*0,5", "'My Data.1'!A1*0.5", "'My Data.1'!A1*0,5"},
      {"=1,5E-10", "1.5E-10", "1,5E-10"},
      {"=MEDIAN(1;2)", "MEDIAN(1,2)", "MEDIAN(1;2)"},
      {"=VERDADERO", "TRUE", "VERDADERO"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canon(c.typed, FormulaLocale::Spanish, none), c.canonical) << c.typed;
    EXPECT_EQ(shown(c.canonical, FormulaLocale::Spanish, none), c.shown) << c.canonical;
  }
}

TEST(LocalNames, UserNamesAreNeverTranslated) {
  // With a user name SI, the typed "SI" stays, and the built-in IF is shown untranslated, since
  // "SI" would read back as the user's name.
  Names si{"SI"};
  EXPECT_EQ(canon("=SI(1)", FormulaLocale::Spanish, si), "SI(1)");
  EXPECT_EQ(shown("IF(1,2,3)", FormulaLocale::Spanish, si), "IF(1;2;3)");
  Names verdadero{"Verdadero"};
  EXPECT_EQ(canon("=VERDADERO", FormulaLocale::Spanish, verdadero), "VERDADERO");
  EXPECT_EQ(shown("TRUE", FormulaLocale::Spanish, verdadero), "TRUE");
  NoUserNames none;
  // LET and LAMBDA parameters are user names inside their bodies only.
  EXPECT_EQ(canon("=LET(suma;LAMBDA(x;x*2);suma(3))", FormulaLocale::Spanish, none),
            "LET(suma,LAMBDA(x,x*2),SUMA(3))");
  // The parameter covers the inner "SUMA" but not the one after the closing parenthesis, which
  // becomes "SUM".
  EXPECT_EQ(canon("=LET(suma;1;SUMA(suma))+SUMA(1)", FormulaLocale::Spanish, none), "LET(suma,1,SUMA(suma))+SUM(1)");
  EXPECT_EQ(canon("=LAMBDA(si;si(1))(2)", FormulaLocale::Spanish, none), "LAMBDA(si,SI(1))(2)");
  // The parameter takes the translated name, so SUM keeps its canonical one in the display.
  EXPECT_EQ(shown("LET(SUMA,1,SUM(SUMA))", FormulaLocale::Spanish, none), "LET(SUMA;1;SUM(SUMA))");
  // Texts keep their points and commas.
  EXPECT_EQ(shown("CONCAT(\"1.5\",\"a,b\")", FormulaLocale::Spanish, none), "CONCAT(\"1.5\";\"a,b\")");
}

TEST(LocalNames, CanonicalLocaleChangesNothing) {
  NoUserNames none;
  EXPECT_EQ(canon("=SUMA(1)", FormulaLocale::Canonical, none), "SUMA(1)");
  EXPECT_EQ(canon("=SUM(1.5,2)", FormulaLocale::Canonical, none), "SUM(1.5,2)");
  EXPECT_EQ(shown("SUM(1.5,{1,2})", FormulaLocale::Canonical, none), "SUM(1.5,{1,2})");
  // rfind with position 0 tests for the prefix alone, leaving the wording of the message open.
  EXPECT_EQ(canon("=SUM(", FormulaLocale::Spanish, none).rfind("error: ", 0), 0u);
}

TEST(LocalNames, NestingLimits) {
  NoUserNames none;
  std::string chain = "1";
  // 299 additions nest to the left, one level each. parse_syntax takes such a chain, while
  // print_input and parse_input refuse it.
  for (int i = 0; i < 299; ++i) chain += "+1";
  // Parses, but is too deep to show in either locale.
  EXPECT_EQ(shown(chain, FormulaLocale::Spanish, none), "error: formula is nested too deeply");
  EXPECT_EQ(shown(chain, FormulaLocale::Canonical, none), "error: formula is nested too deeply");
  auto e = formula::input::parse_input("=" + chain, FormulaLocale::Spanish, none);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message, "formula is nested too deeply");
  // The error points at the start, since the depth belongs to the formula as a whole.
  EXPECT_EQ(e.error().pos, 0u);
  std::string ok = "1";
  // 200 levels must still be accepted.
  for (int i = 0; i < 200; ++i) ok += "+1";
  EXPECT_TRUE(formula::input::parse_input("=" + ok, FormulaLocale::Spanish, none).has_value());
}

}  // namespace input_test
