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
  std::vector<std::pair<const char*, const char*>> cells;   // plain cells and formulas
  std::vector<std::pair<const char*, const char*>> arrays;  // legacy array formulas and their ranges
  std::vector<std::pair<const char*, const char*>> want;
};

// The elements off a loop keep the values a peer spreadsheet gives them; those on it
// are circular.
const LoopCase kLoops[] = {
    // E14 points past its area's columns; E15 reads only B9, which needs E9 alone.
    {"the recipe",
     {{"E9", "1"}, {"E10", "2"}, {"E11", "3"}, {"E12", "4"}, {"E13", "5"}, {"E16", "8"}, {"C3", "abc"},
      {"E14", "=INDEX(B2:E10,5,5)"}, {"E15", "=C3-B9"}},
     {{"=E9:E16+E9:E16", "B9:B16"}},
     {{"B9", "2"}, {"B10", "4"}, {"B11", "6"}, {"B12", "8"}, {"B13", "10"}, {"B14", "#REF!"}, {"B15", "#VALUE!"},
      {"B16", "16"}, {"E14", "#REF!"}, {"E15", "#VALUE!"}}},
    // Each element reads the one above through column A: a chain, no loop.
    {"a chain through the array",
     {{"A1", "1"}, {"A2", "=C1+1"}, {"A3", "=C2+1"}, {"A4", "=SUM(C1:C3)"}},
     {{"=A1:A4*2", "C1:C4"}},
     {{"C1", "2"}, {"C2", "6"}, {"C3", "14"}, {"C4", "44"}, {"A2", "3"}, {"A3", "7"}, {"A4", "22"}}},
    // D3 reads its own element: a real loop, the other elements keep their values.
    {"one element on a loop",
     {{"A1", "1"}, {"A2", "2"}, {"A3", "=D3+1"}, {"A4", "4"}},
     {{"=A1:A4*10", "D1:D4"}},
     {{"D1", "10"}, {"D2", "20"}, {"D3", "#CIRC!"}, {"D4", "40"}, {"A3", "#CIRC!"}}},
    // A3 reads the second array, which reads the first, which reads A3.
    {"two arrays and a cell",
     {{"A1", "2"}, {"A2", "3"}, {"A3", "=C3"}},
     {{"=A1:A3+1", "B1:B3"}, {"=B1:B3*2", "C1:C3"}},
     {{"B1", "3"}, {"C1", "6"}, {"B2", "4"}, {"C2", "8"}, {"A3", "#CIRC!"}, {"B3", "#CIRC!"}, {"C3", "#CIRC!"}}},
    // G1 and G2 need D1, which reads G2; H1 and H2 need nothing of it.
    {"a matrix product",
     {{"A1", "1"}, {"B1", "2"}, {"A2", "3"}, {"B2", "4"}, {"E1", "5"}, {"D2", "6"}, {"E2", "7"}, {"D1", "=G2"}},
     {{"=MMULT(A1:B2,D1:E2)", "G1:H2"}},
     {{"H1", "19"}, {"H2", "43"}, {"G1", "#CIRC!"}, {"G2", "#CIRC!"}, {"D1", "#CIRC!"}}},
    // A dynamic spill whose third element feeds A3.
    {"a spill",
     {{"A1", "3"}, {"A2", "5"}, {"A4", "7"}, {"A5", "11"}, {"A3", "=B3+1"}, {"B1", "=A1:A5*2"}},
     {},
     {{"B1", "6"}, {"B2", "10"}, {"B4", "14"}, {"B5", "22"}, {"A3", "#CIRC!"}, {"B3", "#CIRC!"}}},
    // Each element reads the one above it in its own area: no element reads itself.
    {"an array reading the element above",
     {{"C20", "1"}, {"C21", "2"}, {"C22", "3"}, {"C23", "4"}},
     {{"=B19:B22+C20:C23", "B20:B23"}},
     {{"B20", "1"}, {"B21", "3"}, {"B22", "6"}, {"B23", "10"}}},
    // Each element reads itself.
    {"an array reading itself",
     {},
     {{"=B20:B23+1", "B20:B23"}},
     {{"B20", "#CIRC!"}, {"B21", "#CIRC!"}, {"B22", "#CIRC!"}, {"B23", "#CIRC!"}}},
};

void build_loop(Book& b, const LoopCase& c) {
  for (const auto& [cell, input] : c.cells) b.put(cell, input);
  for (const auto& [formula, where] : c.arrays) {
    const auto range = *RangeRef::parse(where);
    b.sheet().set_cell(range.start, model::cell::Cell(Value(), model::cell::Formula::create(formula, range)));
  }
}

// The formula cells as a user enters them: each array's anchor and each formula.
std::vector<CellKey> entered(const LoopCase& c) {
  std::vector<CellKey> out;
  for (const auto& [formula, where] : c.arrays) out.push_back(CellKey{0, RangeRef::parse(where)->start});
  for (const auto& [cell, input] : c.cells)
    if (input[0] == '=') out.push_back(CellKey{0, at(cell)});
  return out;
}

TEST(Context, ArrayFormulaInALoop) {
  for (const auto& c : kLoops) {
    for (int edited : {0, 1, 2}) {
      Book b;
      build_loop(b, c);
      b.recalc();
      // Entered again one by one, as a user would, in either order: the readers are
      // computed again.
      auto keys = entered(c);
      if (edited == 2) std::reverse(keys.begin(), keys.end());
      if (edited)
        for (const CellKey& k : keys) b.calc.cells_changed(b.wb, std::span(&k, 1));
      const std::string how = std::string(c.what) + (edited ? edited == 1 ? ", edited" : ", edited backwards" : "");
      for (const auto& [cell, want] : c.want) EXPECT_EQ(b.text(cell), want) << how << " " << cell;
      const bool loop = std::any_of(c.want.begin(), c.want.end(), [](const auto& w) { return std::string(w.second) == "#CIRC!"; });
      // Entered backwards, the last entry may reach no cell of the loop: its passes meet none.
      if (edited != 2) {
        EXPECT_EQ(b.calc.circular.empty(), !loop) << how;
      }
      EXPECT_TRUE(b.calc.unsettled.empty()) << how;
    }
  }
}

// With iteration on, an array on a loop takes the iterated values; the elements off the
// loop keep theirs.
TEST(Context, IterationSolvesALoopThroughASpill) {
  Book b;
  b.wb.calc.iterative = true;
  b.put("A1", "1");
  b.put("A3", "3");
  b.put("A2", "=B2*0.5");
  b.put("B1", "=A1:A3+1");
  b.recalc();
  EXPECT_EQ(b.text("B1"), "2");
  EXPECT_EQ(b.text("B3"), "4");
  ASSERT_TRUE(b.get("A2").is_number()) << b.text("A2");
  ASSERT_TRUE(b.get("B2").is_number()) << b.text("B2");
  EXPECT_NEAR(b.get("A2").as_number(), 1.0, 0.01);
  EXPECT_NEAR(b.get("B2").as_number(), 2.0, 0.01);
  EXPECT_TRUE(b.calc.unsettled.empty());
}

}  // namespace context_test
