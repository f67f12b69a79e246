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

// ---------------------------------------------------------------- loops typed in any order

struct Typed {
  std::string what;
  std::vector<std::pair<std::string, std::string>> names;
  std::vector<std::pair<std::string, std::string>> cells;  // values, then formulas in order of entry
  std::vector<std::pair<std::string, std::string>> want;
};

// A1 = 2, A2 = 3, B1 = A1:A3+1 and D1 reading B1's spill in each way it can be read, with
// A3 = D3 closing the loop: the elements off it keep the values the plain range B1:B3
// gives them, those on it are circular.
std::vector<Typed> spill_reference_loops() {
  struct Form {
    const char* formula;
    const char* d1;  // D1 and D2 (D3 is on the loop)
    const char* d2;
  };
  const Form forms[] = {
      {"=B1:B3*2", "6", "8"}, {"=B1#*2", "6", "8"}, {"=B1#", "3", "4"}, {"=TAKE(B1#,3)", "3", "4"},
      {"=MAP(B1#,LAMBDA(x,x*2))", "6", "8"}, {"=LET(v,B1#,v*2)", "6", "8"}, {"=IF(TRUE,B1#*2)", "6", "8"},
      {"=B1#+0*ROW(B1#)", "3", "4"}, {"=spilled*2", "6", "8"},
      // Every element of a sort reads every key: all of it is on the loop.
      {"=SORT(B1#)", "#CIRC!", "#CIRC!"},
  };
  std::vector<Typed> out;
  for (const Form& f : forms)
    out.push_back({f.formula,
                   {{"spilled", "=Sheet1!$B$1#"}},
                   {{"A1", "2"}, {"A2", "3"}, {"A3", "=D3"}, {"B1", "=A1:A3+1"}, {"D1", f.formula}},
                   {{"B1", "3"}, {"B2", "4"}, {"B3", "#CIRC!"}, {"D1", f.d1}, {"D2", f.d2}, {"D3", "#CIRC!"}, {"A3", "#CIRC!"}}});
  return out;
}

std::vector<Typed> sort_loops() {
  const std::vector<std::pair<std::string, std::string>> data = {
      {"A1", "7.25"}, {"A2", "-3.5"}, {"A4", "0.125"}, {"A5", "41"}, {"A6", "-17.75"}};
  const std::vector<std::pair<std::string, std::string>> circ = {
      {"A3", "#CIRC!"}, {"K1", "#CIRC!"}, {"K2", "#CIRC!"}, {"K3", "#CIRC!"}, {"K4", "#CIRC!"}, {"A5", "41"}};
  std::vector<Typed> out;
  for (auto [k1, a3] : {std::pair{"=SORT(A1:A4)", "=K3"}, {"=SORTBY(A1:A4,A1:A4,-1)", "=K2"}, {"=SORT(A1:A4)*2", "=K4"}}) {
    Typed t{k1, {}, data, circ};
    t.cells.push_back({"K1", k1});
    t.cells.push_back({"A3", a3});
    out.push_back(std::move(t));
  }
  // Closed at the anchor the loop is a plain one: nothing spills.
  Typed plain{"SORT read at its anchor", {}, data, {{"A3", "#CIRC!"}, {"K1", "#CIRC!"}, {"K2", ""}, {"K4", ""}}};
  plain.cells.push_back({"K1", "=SORT(A1:A4,1,-1)+0"});
  plain.cells.push_back({"A3", "=K1"});
  out.push_back(std::move(plain));
  // A key column off the loop: the rows are placed without it, the loop's element moves
  // with its row and only that row's reader is circular.
  out.push_back({"SORT by a column off the loop",
                 {},
                 {{"A1", "3"}, {"A2", "1"}, {"A3", "2"}, {"B1", "10"}, {"B2", "20"}, {"B3", "=L2"}, {"K1", "=SORT(A1:B3)"}},
                 {{"K1", "1"}, {"L1", "20"}, {"K2", "2"}, {"L2", "#CIRC!"}, {"K3", "3"}, {"L3", "10"}, {"B3", "#CIRC!"}}});
  return out;
}

// A dynamic array reading its own area is circular; the readers of it through OFFSET
// stay circular, as the loop through the names and spills around it is solved.
Typed offset_loop() {
  return {"OFFSET of a circular array",
          {{"rg", "=Sheet1!$A$1:$A$6"}, {"nn", "=rg*kq"}},
          {{"A4", "30"},
           {"E5", "=TRANSPOSE(D1:D4)"},
           {"D3", "=nn"},
           {"E1", "=TRANSPOSE(F1:F5)"},
           {"A2", "=E1:E4*3"},
           {"E3", "=OFFSET(E1,0,0,MIN(5,MAX(1,E7)),1)"}},
          {{"E1", "#CIRC!"}, {"E3", "#CIRC!"}, {"A2", "#SPILL!"}, {"D3", "#NAME?"}}};
}

// A loop whose extent comes from the loop: C2 spills B2:B3 over C3, which A1 reads, and B2
// counts A1's rows from A1. Spilled, the loop closes at C2, which is circular and spills
// nothing; its spill must not come back in a later pass.
Typed offset_extent_loop() {
  return {"OFFSET whose height is on the loop",
          {{"moving", "=OFFSET(Sheet1!$A$1,0,0,Sheet1!$A$1,3)"}},
          {{"B3", "3"}, {"C2", "=OFFSET(A1,1,1,2,1)"}, {"B2", "=COUNT(moving)"}, {"A1", "=C3"}},
          {{"A1", "0"}, {"C2", "#CIRC!"}, {"B2", "0"}, {"C3", ""}}};
}

// B1 counts a block holding itself, A5 and B6:B8, and B6 reads B1. Typed last, B1 meets
// B6 first through A5's read of B7 and then at B6's own cell: B6 is circular and spills
// nothing, so A5 reads an empty B7.
Typed area_first_loop() {
  return {"a spill on a loop read through its area first",
          {{"moving", "=OFFSET(Sheet1!$A$1,0,0,Sheet1!$A$1,3)"}},
          {{"A1", "7"}, {"A2", "=B1"}, {"A5", "=INDIRECT(\"B7\")"}, {"B6", "=SEQUENCE(3)*A2"}, {"B1", "=COUNT(moving)"}},
          {{"B1", "#CIRC!"}, {"A2", "#CIRC!"}, {"B6", "#CIRC!"}, {"B7", ""}, {"B8", ""}, {"A5", "0"}}};
}

void add_names(Book& b, const Typed& t) {
  for (const auto& [name, refers] : t.names) b.wb.names.push_back({name, std::nullopt, refers, "", false});
}

// Every cell of A1:L12 against a fresh full recalculation of the same workbook.
void expect_fresh(const Book& b, const std::string& how) {
  Book fresh;
  fresh.wb = b.wb;
  fresh.recalc();
  for (std::uint32_t r = 0; r < 12; ++r)
    for (std::uint32_t c = 0; c < 12; ++c) {
      const std::string a1 = CellRef{r, c}.a1();
      EXPECT_EQ(b.text(a1), fresh.text(a1)) << how << " " << a1 << " (fresh)";
    }
  EXPECT_TRUE(fresh.calc.unsettled.empty()) << how;
}

TEST(Context, LoopsThroughSpillReadersAndSortsInAnyOrder) {
  std::vector<Typed> all = spill_reference_loops();
  for (Typed& t : sort_loops()) all.push_back(std::move(t));
  all.push_back(offset_loop());
  all.push_back(offset_extent_loop());
  all.push_back(area_first_loop());
  for (const Typed& t : all) {
    // Computed all at once, typed in order, and typed with the formulas backwards.
    for (int how : {0, 1, 2}) {
      const std::string label = t.what + (how == 0 ? ", all at once" : how == 1 ? ", typed" : ", typed backwards");
      Book b;
      add_names(b, t);
      auto cells = t.cells;
      if (how == 2) {
        const auto first = std::find_if(cells.begin(), cells.end(), [](const auto& c) { return c.second[0] == '='; });
        std::reverse(first, cells.end());
      }
      for (const auto& [cell, input] : cells) {
        if (how == 0) {
          b.put(cell, input);
        } else {
          b.edit(cell, input);
        }
      }
      if (how == 0) b.recalc();
      for (const auto& [cell, want] : t.want) EXPECT_EQ(b.text(cell), want) << label << " " << cell;
      // Typed, the last entry may meet no loop (OFFSET only reads a circular cell).
      if (how == 0) {
        EXPECT_FALSE(b.calc.circular.empty()) << label;
      }
      EXPECT_TRUE(b.calc.unsettled.empty()) << label;
      expect_fresh(b, label);
      // An edit of a value the loop reads changes nothing on it.
      b.edit("A1", "10");
      for (const auto& [cell, want] : t.want) {
        if (want == "#CIRC!") {
          EXPECT_EQ(b.text(cell), want) << label << ", A1 changed, " << cell;
        }
      }
      expect_fresh(b, label + ", A1 changed");
    }
  }
}

// With iteration on, a loop through a sort takes iterated values. Many values are fixed
// points of it, so the session and a fresh recalculation may settle on different ones;
// each must be one: the read element is the cell's value, the sort that of the column.
TEST(Context, IterationSolvesALoopThroughASort) {
  for (auto [k1, a3, at] : {std::tuple{"=SORT(A1:A4)", "=K3", "K3"}, {"=SORTBY(A1:A4,A1:A4,-1)", "=K2", "K2"}}) {
    auto fixed_point = [&](const Book& b, const std::string& how) {
      ASSERT_TRUE(b.get("A3").is_number()) << how << " " << b.text("A3");
      EXPECT_EQ(b.text("A3"), b.text(at)) << how;
      std::vector<double> col, sorted;
      for (const char* c : {"A1", "A2", "A3", "A4"}) col.push_back(b.get(c).as_number());
      for (const char* c : {"K1", "K2", "K3", "K4"}) sorted.push_back(b.get(c).as_number());
      std::sort(col.begin(), col.end());
      if (std::string(k1).starts_with("=SORTBY")) std::reverse(col.begin(), col.end());
      EXPECT_EQ(sorted, col) << how;
    };
    Book b;
    b.wb.calc.iterative = true;
    for (auto [cell, input] : {std::pair{"A1", "7.25"}, {"A2", "-3.5"}, {"A4", "0.125"}, {"K1", k1}, {"A3", a3}})
      b.edit(cell, input);
    fixed_point(b, std::string(k1) + ", typed");
    b.recalc();
    fixed_point(b, std::string(k1) + ", recalculated");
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
