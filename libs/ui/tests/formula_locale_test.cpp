/*
 * Exercises the translation of formulas between the stored English form and the form a Spanish
 * interface shows and accepts. The stored form has names such as SUM, "," between arguments and
 * "." for decimals; the Spanish form has SUMA, ";" and ",". display goes from stored to shown and
 * canonical from typed to stored, while the other helpers serve name completion, templates and
 * function help. A boolean selects Spanish, and false passes formulas through as they are. Tests
 * that need a workbook build their own, because its defined names and cell styles change the
 * result.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "model/sheet.h"
#include "model/style.h"
#include "model/workbook.h"
#include "ui/formula_bar/formula_locale.h"
#include "ui/formula_bar/functions.h"
#include "ui/i18n.h"

namespace ui::formula_locale {
namespace {

using model::workbook::Workbook;

Workbook with_name(std::string name) {
  Workbook wb = Workbook::create();
  wb.names.push_back({std::move(name), std::nullopt, "Sheet1!$A$1", "", false});
  return wb;
}

TEST(FormulaLocale, DisplayInSpanish) {
  Workbook wb = Workbook::create();
  const std::pair<const char*, const char*> cases[] = {
      {"=SUM(A1:A3,2.5)", "=SUMA(A1:A3;2,5)"},
      {"={1,2;3,4}", "={1\\2;3\\4}"},
      {"=IF(TRUE,1,0)", "=SI(VERDADERO;1;0)"},
      {"=CONCAT(\"1,5\",\"a.b\")", "=CONCAT(\"1,5\";\"a.b\")"},
      {"=MAX(1.5,Sheet1!B2)", "=MAX(1,5;Sheet1!B2)"},
      {"=SUM(", "=SUM("},  // does not parse: unchanged
      {"1.5", "1.5"},      // plain values are never converted
      {"", ""},
  };
  for (auto [in, want] : cases) EXPECT_EQ(display(in, true, &wb, 0), want) << in;
  // With the flag off the text comes back as it is; with it on, a null workbook still translates.
  EXPECT_EQ(display("=SUM(1.5,2)", false, &wb, 0), "=SUM(1.5,2)");
  EXPECT_EQ(display("=SUM(1.5,2)", true, nullptr, 0), "=SUMA(1,5;2)");
}

TEST(FormulaLocale, CanonicalFromSpanish) {
  Workbook wb = Workbook::create();
  struct Case {
    const char* typed;
    const char* want;  // null: fails
  };
  // Arrays use "\" between columns, since "," is the decimal mark. Missing closing parentheses are
  // added, but nine are too many. "1.234,5" stays text because "." is not taken as a thousands
  // separator. A name bound by LET hides the function, so SUMA(2) keeps its spelling there.
  const Case cases[] = {
      {"=suma(a1:a3;2,5)", "=SUM(A1:A3,2.5)"},
      {"=SI(verdadero;1;0)", "=IF(TRUE,1,0)"},
      {"=SUMA(1;2", "=SUM(1,2)"},
      {"=SUMA(((((((((1", nullptr},  // nine missing parentheses
      {"+suma(1;2)", "=+SUM(1,2)"},
      {"-(1)", "=-(1)"},
      {"3,25", "3.25"},
      {" 12,5% ", "12.5%"},
      {"1.234,5", "1.234,5"},
      {"hola, mundo", "hola, mundo"},
      {"-5", "-5"},
      {"=LET(SUMA;LAMBDA(x;x+1);SUMA(2))", "=LET(SUMA,LAMBDA(x,x+1),SUMA(2))"},
      {"=LET(n;2;SUMA(n))", "=LET(n,2,SUM(n))"},
      {"={1\\2;3\\4}", "={1,2;3,4}"},
  };
  for (const auto& c : cases) {
    auto r = canonical(c.typed, true, &wb, 0, 0, 0);
    if (!c.want) {
      EXPECT_FALSE(r) << c.typed;
    } else {
      // ASSERT leaves the test here, so a failed result is never dereferenced below.
      ASSERT_TRUE(r) << c.typed;
      EXPECT_EQ(*r, c.want) << c.typed;
    }
  }
  // The typed text's own error, not one about a ")" tried after it.
  auto refused = canonical("=1+", true, &wb, 0, 0, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "unexpected end of formula");
  // Any other language passes the text on.
  EXPECT_EQ(canonical("=SUMA(1;2)", false, &wb, 0, 0, 0).value(), "=SUMA(1;2)");
}

TEST(FormulaLocale, TextFormattedCellsKeepTheirInput) {
  Workbook wb = Workbook::create();
  model::style::Style text_style;
  text_style.num_fmt = model::style::NumFmt::create("@");
  auto id = wb.styles.intern(text_style);
  // Only this cell has the text format "@". The last two arguments of canonical name the cell in
  // the same order, so its neighbour (2, 2) still converts the decimal comma.
  wb.sheet_mut(0)->set_style({2, 1}, id);
  EXPECT_EQ(canonical("3,25", true, &wb, 0, 2, 1).value(), "3,25");
  EXPECT_EQ(canonical("3,25", true, &wb, 0, 2, 2).value(), "3.25");
}

TEST(FormulaLocale, TooDeepFormulas) {
  std::string deep = "=";
  // At 300 nested levels the two directions differ: display falls back to the unchanged text,
  // while canonical reports an error.
  for (int i = 0; i < 300; ++i) deep += "(";
  deep += "1";
  for (int i = 0; i < 300; ++i) deep += ")";
  Workbook wb = Workbook::create();
  EXPECT_EQ(display(deep, true, &wb, 0), deep);
  auto r = canonical(deep, true, &wb, 0, 0, 0);
  ASSERT_FALSE(r);
}

TEST(FormulaLocale, DefinedNamesAndTablesKeepTheirSpelling) {
  // Showing IF as SI would collide with this defined name, so the English name stays and only the
  // separators change.
  Workbook wb = with_name("SI");
  EXPECT_EQ(display("=IF(A1,1,0)", true, &wb, 0), "=IF(A1;1;0)");
  EXPECT_EQ(completion_name("IF", true, &wb, 0), "IF");
  EXPECT_EQ(completion_name("SUM", true, &wb, 0), "SUMA");
  EXPECT_EQ(completion_name("SUM", false, &wb, 0), "SUM");
  // The same rule when typing: SUMA now means the defined name, so it is not turned into SUM.
  Workbook suma = with_name("SUMA");
  EXPECT_EQ(canonical("=SUMA(1;2)", true, &suma, 0, 0, 0).value(), "=SUMA(1,2)");
}

TEST(FormulaLocale, DisplayTemplate) {
  Workbook wb = Workbook::create();
  // A template may end at the open parenthesis, which display alone leaves untranslated. Once an
  // argument follows, the formula must parse.
  EXPECT_EQ(display_template("=SUM(", true, &wb, 0), "=SUMA(");
  EXPECT_EQ(display_template("=SUM(", false, &wb, 0), "=SUM(");
  EXPECT_EQ(display_template("=MAX(", true, &wb, 0), "=MAX(");
  EXPECT_EQ(display_template("=SUM(A1", true, &wb, 0), "=SUM(A1");  // display: does not parse
  EXPECT_EQ(display_template("=SUM(A1)", true, &wb, 0), "=SUMA(A1)");
}

TEST(FormulaLocale, SignatureAndDescription) {
  EXPECT_EQ(signature("SUMA", true), "SUMA(número1; [número2]; ...)");
  EXPECT_EQ(signature("sum", true), "SUMA(número1; [número2]; ...)");
  EXPECT_EQ(description("SI", true), "Devuelve un valor según una condición.");
  auto max_en = signature("MAX", false);
  ASSERT_TRUE(max_en);
  EXPECT_EQ(max_en, formula_bar::function_signature("max"));
  // The English signature must contain a comma, or finding none in the Spanish one would prove
  // nothing.
  ASSERT_NE(max_en->find(','), std::string::npos);
  auto max_es = signature("MAX", true);
  ASSERT_TRUE(max_es);
  EXPECT_EQ(max_es->find(','), std::string::npos);
  EXPECT_NE(max_es->find("; "), std::string::npos);
  // In Spanish, MAX gives the same description as the catalogue.
  EXPECT_EQ(description("MAX", true), formula_bar::function_description("MAX"));
  EXPECT_FALSE(signature("NOSUCHFN", false));
  EXPECT_FALSE(description("NOSUCHFN", true));
  // In English the Spanish names are nobody's.
  EXPECT_FALSE(signature("SUMA", false));
}

TEST(FunctionCatalogue, NamesAndLookups) {
  const auto& names = formula_bar::function_names();
  ASSERT_FALSE(names.empty());
  // is_sorted accepts equal neighbours, so this checks order but not uniqueness.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_NE(std::find(names.begin(), names.end(), "SUM"), names.end());
  auto info = formula_bar::function_info("vlookup");
  ASSERT_TRUE(info);
  EXPECT_EQ(formula_bar::function_signature("VLookup"), formula_bar::function_signature("VLOOKUP"));
  EXPECT_FALSE(formula_bar::function_info("NOSUCHFN"));
}

// Every interface language: what the interface shows reads back to what is stored.
TEST(FormulaLocale, RoundTripsInEveryLanguage) {
  Workbook wb = with_name("Rate");
  const char* stored[] = {
      "=SUM(A1:A3,2.5)", "=IF(TRUE,1,0)", "={1,2;3,4}", "=VLOOKUP(A1,Sheet1!B:C,2,FALSE)*Rate",
      "=CONCAT(\"1,5\",\"x\")", "=COUNTIF(A:A,\">1.5\")+TODAY()", "=LET(x,1.5,x*2)",
  };
  // The cast relies on the language values running from 0 without gaps. Only Es sets the flag; the
  // other languages check the pass-through.
  for (std::size_t l = 0; l < i18n::kLanguageCount; ++l) {
    auto lang = static_cast<i18n::Language>(l);
    bool spanish = lang == i18n::Language::Es;
    for (const char* f : stored) {
      // For example, "=SUM(A1:A3,2.5)" is shown as "=SUMA(A1:A3;2,5)" in Spanish and must read
      // back exactly. Quoted text such as ">1.5" has to survive both ways.
      std::string shown = display(f, spanish, &wb, 0);
      auto back = canonical(shown, spanish, &wb, 0, 0, 0);
      ASSERT_TRUE(back) << f;
      EXPECT_EQ(*back, f) << i18n::tag(lang) << " " << f;
    }
  }
}

}  // namespace
}  // namespace ui::formula_locale
