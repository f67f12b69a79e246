#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <string>
#include <vector>

#include "formula/ast.h"
#include "formula/parser.h"
#include "model/cell.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "model/workbook_file.h"

namespace formula_share_test {

using core::addr::CellRef;
using core::addr::RangeRef;
using model::cell::Formula;
using model::cell::FormulaRef;

std::string row_text(std::uint32_t r) {
  const std::string n = std::to_string(r + 1);
  return "A" + n + "*2+B" + n;
}

TEST(FormulaShare, FilledDownFormulasShareOneTree) {
  FormulaRef first = Formula::create_at("=" + row_text(0), {0, 2});
  for (std::uint32_t r : {1u, 57u, 999'999u}) {
    FormulaRef f = Formula::create_at("=" + row_text(r), {r, 2});
    EXPECT_TRUE(f->shares_tree(*first)) << r;
    EXPECT_EQ(f->text(), row_text(r));
    EXPECT_EQ(f->expr_arc(), formula::parser::parse_syntax(row_text(r)).value());
    EXPECT_FALSE(*f == *first);
  }
  // Same text in another row: another relative tree, yet the same formula.
  FormulaRef same_text = Formula::create_at(row_text(0), {1, 2});
  EXPECT_FALSE(same_text->shares_tree(*first));
  EXPECT_TRUE(*same_text == *first);
  // Anchored anywhere, a formula reads the same.
  EXPECT_TRUE(*Formula::create(row_text(4)) == *Formula::create_at(row_text(4), {4, 2}));
  // Another array range is another formula.
  FormulaRef arr = Formula::create_at(row_text(0), {0, 2}, RangeRef{{0, 2}, {1, 2}});
  EXPECT_FALSE(arr->shares_tree(*first));
  EXPECT_EQ(arr->array(), (RangeRef{{0, 2}, {1, 2}}));
  EXPECT_TRUE(Formula::with_array(*arr, std::nullopt)->shares_tree(*first));
}

TEST(FormulaShare, SharedTreeLivesWhileAnyFormulaHoldsIt) {
  FormulaRef a = Formula::create_at(row_text(3), {3, 2});
  FormulaRef b = Formula::create_at(row_text(4), {4, 2});
  ASSERT_TRUE(a->shares_tree(*b));
  a = {};
  EXPECT_EQ(b->text(), row_text(4));
  FormulaRef c = Formula::create_at(row_text(9), {9, 2});
  EXPECT_TRUE(c->shares_tree(*b));
  b = {};
  c = {};
  // Made again from nothing after the last holder went away.
  EXPECT_EQ(Formula::create_at(row_text(2), {2, 2})->text(), row_text(2));
}

// The handle is one word holding the anchor beside the shared part: every corner of the
// sheet reads back, and a view taken from a handle stays good while the handle moves.
TEST(FormulaShare, HandleKeepsItsAnchorInOneWord) {
  static_assert(sizeof(FormulaRef) == 8);
  using core::addr::kLastCol;
  using core::addr::kLastRow;
  const CellRef corners[] = {{0, 0}, {kLastRow, kLastCol}, {kLastRow, 0}, {0, kLastCol}, {12'345, 678}};
  for (CellRef at : corners) {
    FormulaRef f = Formula::create_at("=$A$1+A1", at);
    FormulaRef g = Formula::create_at("=$A$1+A1", {0, 0});
    EXPECT_EQ(f->anchor(), at);
    EXPECT_EQ(f->text(), "$A$1+A1");
    EXPECT_EQ(f->shares_tree(*g), at == CellRef{});
    FormulaRef moved = Formula::shifted(*g, at.row, at.col);
    EXPECT_EQ(moved->anchor(), at);
    EXPECT_TRUE(moved->shares_tree(*g));
    EXPECT_EQ(moved->text(), "$A$1+" + at.a1());
  }
  // A position past the edge wraps; the formula still reads as written and leaves the
  // part numbers of others alone.
  FormulaRef other = Formula::create_at("=B2*3", {1, 0});
  for (CellRef off : {CellRef{core::addr::kMaxRows + 3, 5}, CellRef{2, core::addr::kMaxCols + 1}}) {
    FormulaRef f = Formula::create_at("=A1+$B$2", off);
    EXPECT_EQ(f->text(), "A1+$B$2");
    EXPECT_EQ(f->anchor(), (CellRef{off.row % core::addr::kMaxRows, off.col % core::addr::kMaxCols}));
    EXPECT_FALSE(f->shares_tree(*other));
  }
  EXPECT_EQ(other->text(), "B2*3");
  std::vector<FormulaRef> held;
  held.push_back(Formula::create_at("C8-D8*7", {7, 2}));
  const Formula view = *held.front();
  for (std::uint32_t r = 0; r < 100; ++r) held.push_back(held.front());  // the first moves as the vector grows
  EXPECT_EQ(view.text(), "C8-D8*7");
  EXPECT_EQ(held.front().use_count(), 101);
}

// Shared parts are numbered; numbers of parts whose last formula went away are taken
// again, across the table's chunks, and never disturb the parts still held.
TEST(FormulaShare, NumbersOfDroppedPartsAreReused) {
  auto text_of = [](int i) { return "$A$1+" + std::to_string(i); };
  std::vector<FormulaRef> live;
  for (int i = 0; i < 9000; ++i) live.push_back(Formula::create(text_of(i)));
  for (int i = 0; i < 9000; i += 2) live[i] = {};
  for (int i = 0; i < 9000; i += 2) live[i] = Formula::create(text_of(i + 100'000));
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 9000; ++i) {
    ASSERT_EQ(live[i]->text(), text_of(i % 2 ? i : i + 100'000)) << i;
    ids.push_back(live[i]->tree_id());
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  // An equal formula made again finds the part still held.
  EXPECT_TRUE(Formula::create(text_of(1))->shares_tree(*live[1]));
}

TEST(FormulaShare, ShiftedFollowsRelativePartsAndSharesWhenOnSheet) {
  struct Case {
    const char* text;
    CellRef at;
    std::int64_t dr, dc;
    const char* want;
    bool shares;
  };
  const Case cases[] = {
      {"A1*2+B1", {0, 2}, 5, 10, "K6*2+L6", true},
      {"SUM($A$1:A1)+A$1", {0, 1}, 3, 0, "SUM($A$1:A4)+A$1", true},
      {"A1*2+B1", {0, 2}, 0, -1, "#REF!*2+A1", false},
      {"A2", {1, 0}, -2, 0, "#REF!", false},
      {"$A$1", {0, 0}, 7, 7, "$A$1", true},
      {"SUM(", {0, 0}, 1, 1, "SUM(", false},
  };
  for (const auto& c : cases) {
    FormulaRef f = Formula::create_at(c.text, c.at);
    FormulaRef s = Formula::shifted(*f, c.dr, c.dc);
    EXPECT_EQ(s->text(), c.want) << c.text;
    EXPECT_EQ(s->shares_tree(*f), c.shares) << c.text;
  }
}

TEST(FormulaShare, ReadAtKeepsTheGivenText) {
  FormulaRef first = Formula::read_at("A1*2+B1", {0, 2}, std::nullopt, nullptr);
  FormulaRef next = Formula::read_at("A2*2+B2", {1, 2}, std::nullopt, &first);
  EXPECT_TRUE(next->shares_tree(*first));
  EXPECT_EQ(next->text(), "A2*2+B2");
  // A text that prints otherwise stays as it was written, with its tree.
  FormulaRef odd = Formula::read_at("a3*2+B3", {2, 2}, std::nullopt, &next);
  EXPECT_EQ(odd->text(), "a3*2+B3");
  ASSERT_TRUE(odd->expr_arc());
  EXPECT_EQ(*odd->expr_arc(), formula::parser::parse_syntax("A3*2+B3").value());
  FormulaRef bad = Formula::read_at("SUM(", {3, 2}, std::nullopt, &odd);
  EXPECT_EQ(bad->text(), "SUM(");
  EXPECT_FALSE(bad->expr_arc());
}

TEST(FormulaShare, FileReadSharesFilledFormulasAndKeepsTheirText) {
  model::workbook::Workbook wb = model::workbook::Workbook::create();
  auto* sheet = wb.sheet_mut(0);
  for (std::uint32_t r = 0; r < 300; ++r) {
    CellRef at{r, 2};
    sheet->set_cell(at, model::cell::Cell(core::value::Value(), Formula::create_at(row_text(r), at)));
  }
  // Written otherwise than it prints, and read back exactly so.
  sheet->set_cell({300, 2}, model::cell::Cell(core::value::Value(), Formula::unparsed("a301*2+B301")));
  auto text = model::workbook_file::write(wb);
  ASSERT_TRUE(text) << text.error();
  auto back = model::workbook_file::read(*text);
  ASSERT_TRUE(back) << back.error();
  const auto& cells = back->sheets[0]->cells;
  const Formula& first = *cells.get({0, 2})->formula;
  for (std::uint32_t r : {1u, 199u, 299u}) {
    const Formula& f = *cells.get({r, 2})->formula;
    EXPECT_TRUE(f.shares_tree(first)) << r;
    EXPECT_EQ(f.text(), row_text(r));
  }
  EXPECT_EQ(cells.get({300, 2})->formula->text(), "a301*2+B301");
  EXPECT_TRUE(back->sheets[0]->cells == wb.sheets[0]->cells);
}

// A legacy formula is another formula than the same text entered here: it keeps its mark
// when copied, moved, given another array range or written to our file and read back, and
// shares its tree only with legacy formulas.
TEST(FormulaShare, LegacyMarkFollowsTheFormula) {
  const CellRef at{4, 2};
  FormulaRef legacy = Formula::create_at("=" + row_text(4), at, std::nullopt, true);
  FormulaRef typed = Formula::create_at("=" + row_text(4), at);
  EXPECT_TRUE(legacy->legacy());
  EXPECT_FALSE(typed->legacy());
  EXPECT_FALSE(legacy->shares_tree(*typed));
  EXPECT_FALSE(*legacy == *typed);
  EXPECT_TRUE(Formula::create_at(row_text(9), {9, 2}, std::nullopt, true)->shares_tree(*legacy));
  const FormulaRef copies[] = {
      Formula::shifted(*legacy, 3, 0),                                        // shares the tree
      Formula::shifted(*legacy, 0, 0, RangeRef{at, {5, 2}}),                  // another array range
      Formula::with_array(*legacy, RangeRef{at, {6, 3}}),
      Formula::shifted(*Formula::create_at("SUM($A$1,B1)", at, std::nullopt, true), -2, 0),  // B1 pushed off: made anew
      Formula::unparsed("A1+", std::nullopt, true),
  };
  for (const auto& f : copies) EXPECT_TRUE(f->legacy()) << f->text();
  model::workbook::Workbook wb = model::workbook::Workbook::create();
  auto* sheet = wb.sheet_mut(0);
  for (std::uint32_t r = 0; r < 3; ++r) {
    sheet->set_cell({r, 2}, model::cell::Cell(core::value::Value(), Formula::create_at(row_text(r), {r, 2}, std::nullopt, true)));
    sheet->set_cell({r, 3}, model::cell::Cell(core::value::Value(), Formula::create_at(row_text(r), {r, 3})));
  }
  auto text = model::workbook_file::write(wb);
  ASSERT_TRUE(text) << text.error();
  auto back = model::workbook_file::read(*text);
  ASSERT_TRUE(back) << back.error();
  for (std::uint32_t r = 0; r < 3; ++r) {
    EXPECT_TRUE(back->sheets[0]->cells.get({r, 2})->formula->legacy()) << r;
    EXPECT_FALSE(back->sheets[0]->cells.get({r, 3})->formula->legacy()) << r;
  }
  EXPECT_TRUE(back->sheets[0]->cells == wb.sheets[0]->cells);
}

// A file's formula is parsed the first time its tree is asked for, possibly by several
// threads at once: all of them get the one tree kept, and it reads the text.
TEST(FormulaShare, LateParseOnManyThreadsKeepsOneTree) {
  for (const char* text : {"SUM(A1:A9)*2+B3", "SUM("}) {
    SCOPED_TRACE(text);
    for (int round = 0; round < 20; ++round) {
      FormulaRef f = Formula::unparsed(text);
      std::atomic<int> ready{0};
      std::vector<const formula::ast::Expr*> got(6);
      std::vector<std::thread> threads;
      for (std::size_t t = 0; t < got.size(); ++t)
        threads.emplace_back([&, t] {
          ready.fetch_add(1);
          while (ready.load() < int(got.size())) {
          }
          got[t] = f->tree();
        });
      for (auto& th : threads) th.join();
      for (const auto* e : got) EXPECT_EQ(e, got[0]);
      if (std::string_view(text) == "SUM(") {
        EXPECT_EQ(got[0], nullptr);
        continue;
      }
      ASSERT_NE(got[0], nullptr);
      EXPECT_EQ(*f->expr_arc(), formula::parser::parse_syntax(text).value());
      EXPECT_EQ(f->text(), text);
    }
  }
}

// Each distinct tree lies in a block with its formula's shared part: dropping the
// formulas, whichever part or node goes last, gives all of it back.
TEST(FormulaShare, DroppedFormulasGiveTheirMemoryBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's heap keeps its own books";
#else
  constexpr std::uint32_t kFormulas = 20'000;
  auto round = [](bool keep_parts) {
    std::vector<FormulaRef> made;
    std::vector<formula::ast::Expr> parts;
    made.reserve(kFormulas);
    for (std::uint32_t r = 0; r < kFormulas; ++r) {
      made.push_back(Formula::create("=SUM(A" + std::to_string(r + 1) + ":B9)*2+IF(C1>0,D1,\"x\")"));
      if (keep_parts && r % 3 == 0) parts.push_back(made.back()->tree()->get_if<formula::ast::Expr::Binary>()->left);
    }
    made.clear();  // parts of some trees outlive their formulas
    parts.clear();
  };
  round(true);  // the tables grow to their size
  for (bool keep_parts : {false, true}) {
    const std::size_t before = mallinfo2().uordblks;
    round(keep_parts);
    const std::size_t after = mallinfo2().uordblks;
    EXPECT_LT(after, before + kFormulas * 8) << keep_parts;  // a made tree alone takes hundreds of bytes
  }
#endif
}

}  // namespace formula_share_test
