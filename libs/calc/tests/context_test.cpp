// A formula's value does not depend on who reads it or in which order and mode it is
// computed; loops through legacy array formulas leave the elements outside them alone.
#include "calc_test_support.h"

namespace context_test {
using namespace calc_test;

struct Spilling {
  const char* formula;  // in C1, spilling C1:C3
  const char* what;
};

// Each spills 2, 4, 6 from E1 = 2 (rate = E1; Prices = E1:E3 = 2, 4, 6).
const Spilling kSpilling[] = {
    {"=LET(r,E1,SEQUENCE(3)*r)", "LET"},
    {"=MAP(SEQUENCE(3),LAMBDA(x,x*E1))", "a lambda's parameter"},
    {"=SEQUENCE(3)*rate", "a defined name"},
    {"=SORT(Prices)", "SORT over a name"},
    {"=FILTER(Prices,Prices>1)", "FILTER over a name"},
    {"=UNIQUE(Prices)", "UNIQUE over a name"},
    {"=SEQUENCE(3)*E1", "no name"},
};

void fill(Book& b) {
  b.wb.names.push_back({"rate", std::nullopt, "=Sheet1!$E$1", "", false});
  b.wb.names.push_back({"Prices", std::nullopt, "=Sheet1!$E$1:$E$3", "", false});
  b.wb.names.push_back({"other", std::nullopt, "=Sheet1!$E$1", "", false});
  b.put("E1", "2");
  b.put("E2", "4");
  b.put("E3", "6");
}

void expect_spill(const Book& b, const std::string& what) {
  EXPECT_EQ(b.text("C1"), "2") << what;
  EXPECT_EQ(b.text("C2"), "4") << what;
  EXPECT_EQ(b.text("C3"), "6") << what;
}

// The spill alone, with readers of its anchor, of a spilled cell and of the whole spill,
// and an unrelated formula using a name beside it: every order of entry, a full
// recalculation and manual mode then a full recalculation.
TEST(Context, SpillThatUsesANameKeepsItsValuesWhenRead) {
  for (const auto& c : kSpilling) {
    const std::string what = std::string(c.what) + " " + c.formula;
    {
      Book b;
      fill(b);
      b.edit("C1", c.formula);
      expect_spill(b, what + " alone");
    }
    for (bool reader_first : {false, true}) {
      for (bool manual : {false, true}) {
        Book b;
        fill(b);
        if (manual) b.wb.calc.mode = model::workbook::CalcMode::Manual;
        const std::string how = what + (reader_first ? ", readers first" : ", spill first") + (manual ? ", manual" : "");
        auto readers = [&] {
          b.edit("D1", "=C1");
          b.edit("D2", "=C2");
          b.edit("D3", "=SUM(C1#)");
          b.edit("F1", "=other*10");
        };
        if (reader_first) readers();
        b.edit("C1", c.formula);
        if (!reader_first) readers();
        b.recalc();
        expect_spill(b, how);
        EXPECT_EQ(b.text("D1"), "2") << how;
        EXPECT_EQ(b.text("D2"), "4") << how;
        EXPECT_EQ(b.text("D3"), "12") << how;
        EXPECT_EQ(b.text("F1"), "20") << how;
        EXPECT_TRUE(b.calc.unsettled.empty()) << how;
        // An edit of the input reaches the spill and its readers.
        b.edit("E1", "3");
        if (manual) b.recalc();
        EXPECT_EQ(b.text("C1"), "3") << how;
        EXPECT_EQ(b.text("D1"), "3") << how;
        EXPECT_EQ(b.text("F1"), "30") << how;
      }
    }
  }
}

// A volatile spill read through its spilled cells settles in one recalculation: its
// readers see the values it shows.
TEST(Context, VolatileSpillAndItsReadersAgree) {
  Book b;
  b.put("C1", "=SEQUENCE(3)+RAND()*0+INDIRECT(\"E1\")");
  b.put("E1", "1");
  b.put("D1", "=C2");
  b.put("D2", "=SUM(C1:C3)");
  b.recalc();
  EXPECT_EQ(b.text("C2"), "3");
  EXPECT_EQ(b.text("D1"), "3");
  EXPECT_EQ(b.text("D2"), "9");
  EXPECT_TRUE(b.calc.unsettled.empty());
}

// ---------------------------------------------------------------- arrays in a loop

struct LoopCase {
  const char* what;
  std::vector<std::pair<const char*, const char*>> cells;  // plain cells and formulas
  const char* array;  // legacy array formula over `range`
  const char* range;
  std::vector<std::pair<const char*, const char*>> want;
};

const LoopCase kLoops[] = {
    // E14 points past its area's columns; E15 reads only B9, which needs E9 alone.
    {"the recipe",
     {{"E9", "1"}, {"E10", "2"}, {"E11", "3"}, {"E12", "4"}, {"E13", "5"}, {"E16", "8"}, {"C3", "abc"},
      {"E14", "=INDEX(B2:E10,5,5)"}, {"E15", "=C3-B9"}},
     "=E9:E16+E9:E16",
     "B9:B16",
     {{"B9", "2"}, {"B10", "4"}, {"B11", "6"}, {"B12", "8"}, {"B13", "10"}, {"B14", "#REF!"}, {"B15", "#VALUE!"},
      {"B16", "16"}, {"E14", "#REF!"}, {"E15", "#VALUE!"}}},
    // Each element reads the one above through column A: a chain, no loop.
    {"a chain through the array",
     {{"A1", "1"}, {"A2", "=C1+1"}, {"A3", "=C2+1"}, {"A4", "=SUM(C1:C3)"}},
     "=A1:A4*2",
     "C1:C4",
     {{"C1", "2"}, {"C2", "6"}, {"C3", "14"}, {"C4", "44"}, {"A2", "3"}, {"A3", "7"}, {"A4", "22"}}},
    // D3 reads its own element: a real loop, the other elements keep their values.
    {"one element on a loop",
     {{"A1", "1"}, {"A2", "2"}, {"A3", "=D3+1"}, {"A4", "4"}},
     "=A1:A4*10",
     "D1:D4",
     {{"D1", "10"}, {"D2", "20"}, {"D3", "#CIRC!"}, {"D4", "40"}, {"A3", "#CIRC!"}}},
};

void build_loop(Book& b, const LoopCase& c) {
  for (const auto& [cell, input] : c.cells) b.put(cell, input);
  const auto range = *RangeRef::parse(c.range);
  b.sheet().set_cell(range.start, model::cell::Cell(Value(), model::cell::Formula::create(c.array, range)));
}

TEST(Context, ArrayFormulaInALoop) {
  for (const auto& c : kLoops) {
    for (bool edited : {false, true}) {
      Book b;
      build_loop(b, c);
      b.recalc();
      if (edited) {
        // Entered last, as a user would: the readers are computed again.
        const auto range = *RangeRef::parse(c.range);
        CellKey k{0, range.start};
        b.calc.cells_changed(b.wb, std::span(&k, 1));
      }
      const std::string how = std::string(c.what) + (edited ? ", edited" : "");
      for (const auto& [cell, want] : c.want) EXPECT_EQ(b.text(cell), want) << how << " " << cell;
      const bool loop = std::any_of(c.want.begin(), c.want.end(), [](const auto& w) { return std::string(w.second) == "#CIRC!"; });
      EXPECT_EQ(b.calc.circular.empty(), !loop) << how;
    }
  }
}

}  // namespace context_test
