/*
 * Checks how formula text becomes a Formula with canonical text and, when it parses, a tree, and
 * how a Cell combines a value, a FormulaRef and a style. The JSON tests turn cells, stores and
 * pictures into JSON, compare the exact dump, then read it back with model::from_json and expect
 * an equal object. Each test builds its own data, so the order in which they run does not matter.
 */
#include "model/cell.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "formula/ast.h"
#include "formula/parser.h"
#include "model/store.h"

namespace cell_test {

using core::value::CellError;
using core::value::Value;
using model::cell::Cell;
using model::cell::Formula;
using model::cell::FormulaRef;
using J = nlohmann::ordered_json;

TEST(Formula, CreateParsesOnceAndKeepsCanonicalText) {
  struct Case {
    const char* input;
    const char* text;
    bool tree;
  };
  // The text loses one leading "=" in every case. Input that parses is also normalised, so
  // "=sum(a1, 2)" gives "SUM(A1,2)"; input that does not parse keeps its text and has a null tree.
  const Case cases[] = {
      {"=1+2", "1+2", true},
      {"=sum(a1, 2)", "SUM(A1,2)", true},
      {"sum(a1,2)", "SUM(A1,2)", true},
      {"=SUM(", "SUM(", false},
      {"=1+", "1+", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    FormulaRef f = Formula::create(c.input);
    EXPECT_EQ(f->text(), c.text) << c.input;
    EXPECT_EQ(f->expr() != nullptr, c.tree) << c.input;
    EXPECT_EQ(f->expr_arc().has_value(), c.tree) << c.input;
    EXPECT_FALSE(f->array().has_value());
  }
  // Only the first "=" is dropped; the parser sees "=1".
  FormulaRef twice = Formula::create("==1");
  auto direct = formula::parser::parse_syntax("=1");
  ASSERT_TRUE(direct.has_value());
  ASSERT_NE(twice->expr(), nullptr);
  EXPECT_EQ(*twice->expr(), *direct);
}

TEST(Formula, EqualityAndSharing) {
  FormulaRef a = Formula::create("=A1+1");
  FormulaRef b = Formula::create("=a1 + 1");
  EXPECT_EQ(a->text(), b->text());
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == Formula::create("=A1+2"));
  // Text and tree are the same here; the array range alone makes the two unequal.
  EXPECT_FALSE(a == Formula::with_array(*a, core::addr::RangeRef::parse("A1:B2")));
  // A formula whose text does not parse never equals one with a tree.
  EXPECT_FALSE(Formula::create("=SUM(") == a);
  EXPECT_TRUE(Formula::create("=SUM(") == Formula::create("SUM("));
  // Built from the tree alone, so the text has to be printed back from it.
  FormulaRef from = Formula::from_expr(*a->expr_arc());
  EXPECT_EQ(from->text(), "A1+1");
  EXPECT_TRUE(from == a);
  Cell c(Value(2.0), a, 3);
  Cell copy = c;
  EXPECT_TRUE(copy.formula.same(c.formula));
  // Copies count on the part every formula of that tree shares, and give it back when dropped.
  const long held = a.use_count();
  {
    Cell again = copy;
    EXPECT_EQ(a.use_count(), held + 1);
  }
  EXPECT_EQ(a.use_count(), held);
}

TEST(Cell, InputText) {
  struct Case {
    Cell cell;
    const char* text;
  };
  // One row by two columns, used below to show that an array value has no input text.
  auto arr = core::value::Array::create(1, 2, {Value(CellError::Div0), Value(1.0)});
  // A formula wins over its result: the cell holding "result" gives the formula with "=" put back.
  // Numbers are shortened, so 0.1 + 0.2, stored as 0.30000000000000004, reads "0.3".
  const Case cases[] = {
      {Cell(Value(0.1 + 0.2)), "0.3"},
      {Cell(Value(true)), "TRUE"},
      {Cell(Value(), {}, 5), ""},
      {Cell(Value(CellError::NA)), "#N/A"},
      {Cell(Value("plain")), "plain"},
      {Cell(Value("result"), Formula::create("=\"res\"&\"ult\"")), "=\"res\"&\"ult\""},
      {Cell(Value(*arr)), ""},
      {Cell(Value(1e20)), "1E+20"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.cell.input_text(), c.text);
}

TEST(CellJson, FormulaReadBackHasItsTree) {
  Cell c(Value(3.0), Formula::create("=1+2"), 4);
  J j = c;
  // ordered_json keeps insertion order, so the dump can be compared as one string.
  EXPECT_EQ(j.dump(), R"({"value":{"t":"Number","v":3.0},"formula":{"text":"1+2","array":null},"style":4})");
  auto back = model::from_json<Cell>(j);
  ASSERT_TRUE(back.has_value()) << back.error();
  ASSERT_NE(back->formula->expr(), nullptr);
  EXPECT_EQ(*back, c);  // equal, so a diff against the parsed original finds nothing

  model::store::CellStore a, b;
  a.set({0, 0}, c);
  b.set({0, 0}, *back);
  EXPECT_TRUE(a.diff(b).empty());

  J arr = c;
  // Rows and columns count from zero: rows 0 to 1 in column 0 are A1:A2.
  arr["formula"]["array"] = J{{"start", {{"row", 0}, {"col", 0}}}, {"end", {{"row", 1}, {"col", 0}}}};
  auto ab = model::from_json<Cell>(arr);
  ASSERT_TRUE(ab.has_value());
  EXPECT_EQ(ab->formula->array(), core::addr::RangeRef::parse("A1:A2"));

  J plain = J::parse(R"({"value":{"t":"Text","v":"x"},"formula":null,"style":0})");
  auto p = model::from_json<Cell>(plain);
  ASSERT_TRUE(p.has_value());
  EXPECT_FALSE(p->formula);
  // A negative style makes the whole read fail.
  EXPECT_FALSE(model::from_json<Cell>(J::parse(R"({"value":{"t":"Text","v":"x"},"formula":null,"style":-1})")));
}

TEST(StoreJson, ShapeAndRoundTrip) {
  model::store::CellStore s;
  s.set({1, 2}, Cell(Value(1.0)));
  // Row 70 lands in band "1" while row 1 is in band "0", so the dump shows both levels of keys.
  s.set({70, 0}, Cell(Value("a"), {}, 2));
  J j = s;
  EXPECT_EQ(j.dump(),
            R"({"bands":{"0":{"rows":{"1":{"2":{"value":{"t":"Number","v":1.0},"formula":null,"style":0}}}},)"
            R"("1":{"rows":{"70":{"0":{"value":{"t":"Text","v":"a"},"formula":null,"style":2}}}}},"len":2})");
  auto back = model::from_json<model::store::CellStore>(j);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, s);
  J wrong = j;
  // Row 70 now also sits under band "0", and len still says 2 although three cells are listed.
  // Such a store must be refused.
  wrong["bands"]["0"]["rows"]["70"] = wrong["bands"]["1"]["rows"]["70"];
  EXPECT_FALSE(model::from_json<model::store::CellStore>(wrong).has_value());
}

TEST(CellPicture, Json) {
  model::cell::CellPicture p{{1, 2, 3}, "image/png", "dot"};
  J j = p;
  // The bytes are written as base64: 1, 2, 3 split into the six-bit groups 0, 16, 8, 3, which are
  // "AQID".
  EXPECT_EQ(j.dump(), R"({"data":"AQID","mime":"image/png","alt":"dot"})");
  EXPECT_EQ(*model::from_json<model::cell::CellPicture>(j), p);
}

}  // namespace cell_test
