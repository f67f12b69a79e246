// Passes computed on several threads give what one thread gives: values, errors,
// spills, circular references, the random sequence and the counts, over random
// workbooks and random edits. TALLYMOR_LONG_DIFF=1 runs 10,000 steps per walk.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "calc_test_support.h"

namespace pass_parallel_test {
namespace {

using namespace calc_test;

constexpr std::uint32_t kRows = 200;
constexpr std::uint32_t kCols = 8;
constexpr std::uint32_t kRows2 = 30;  // Sheet2 holds A1:D30

std::string cell_name(std::uint32_t row, std::uint32_t col) {
  return std::string(1, char('A' + col)) + std::to_string(row + 1);
}

// A random input: numbers, texts, blanks, errors and formulas of every kind the
// recalculation treats apart (steps, trees, lookups, criteria, spills, volatile and
// dynamic references, names, used-range readers, other sheets), with references that
// make chains and, now and then, cycles.
std::string random_input(Xorshift& rnd, std::uint32_t row) {
  auto near = [&] {
    // Mostly rows above, sometimes below (cycles, reads out of turn).
    std::uint32_t r = rnd(4) == 0 ? std::uint32_t(rnd(kRows)) : row - std::min<std::uint32_t>(row, std::uint32_t(rnd(6)));
    return cell_name(r, std::uint32_t(rnd(kCols)));
  };
  auto area = [&] {
    std::uint32_t r = std::uint32_t(rnd(kRows)), c = std::uint32_t(rnd(kCols));
    return cell_name(r, c) + ":" + cell_name(std::min(kRows - 1, r + std::uint32_t(rnd(8))), std::min(kCols - 1, c + std::uint32_t(rnd(2))));
  };
  auto n = [&] { return std::to_string(rnd(5) + 1); };
  switch (rnd(34)) {
    case 0: return "";
    case 1: return "x";
    case 2: return "#N/A";
    case 3: case 4: case 5: return std::to_string(rnd(20));
    case 6: return "=" + near() + "+" + near();
    case 7: return "=" + near() + "*2-" + near();
    case 8: return "=" + near() + "/" + near();
    case 9: return "=SUM(" + area() + ")";
    case 10: return "=VLOOKUP(" + near() + ",$A$1:$C$" + std::to_string(kRows) + ",2,FALSE)";
    case 11: return "=SUMIF($A:$A,\">\"&" + near() + ",$B:$B)";
    case 12: return "=SUMIFS(D:D,A:A," + near() + ",E:E,\">1\")";
    case 13: return "=COUNTIF(" + area() + "," + near() + ")";
    case 14: return "=MATCH(" + near() + ",A:A,0)";
    case 15: return "=XLOOKUP(" + near() + ",B1:B" + std::to_string(kRows) + ",C1:C" + std::to_string(kRows) + ")";
    case 16: return "=IF(" + near() + ">3," + near() + "," + near() + ")";
    case 17: return "=SEQUENCE(" + n() + ")";
    case 18: return "=SEQUENCE(1," + n() + ")*" + near();
    case 19: return "=" + area() + "+1";
    case 20: return "=RAND()";
    case 21: return "=NOW()+" + near();
    case 22: return "=INDIRECT(\"A\"&" + n() + ")+1";
    case 23: return "=SUM(OFFSET(" + near() + ",1,0,2,1))";
    case 24: return "=LET(v," + near() + ",v*3)";
    case 25: return "=MAX(ROW(A:A))";
    case 26: return "=Sheet2!" + cell_name(std::uint32_t(rnd(kRows2)), std::uint32_t(rnd(4))) + "+" + near();
    case 27: return "=SUM(Sheet2!A1:D" + n() + ")";
    case 28: return "=1/0";
    case 29: return "=" + near() + "&\"-\"";
    case 30: return "=IFERROR(" + near() + "*1,-1)";
    case 31: return "=" + near() + "#";
    case 32: return "=AVERAGEIF(C:C,\"<5\",D:D)";
    default: return "=" + near() + "+1";
  }
}

std::string state(const Book& b) {
  std::string out;
  for (std::size_t s = 0; s < calc::wb::sheet_count(b.wb); ++s) {
    const auto& sh = b.csheet(s);
    for (auto item : sh.cells.iter()) out += item.pos.a1() + "=" + show(item.cell.value) + " ";
    for (const auto& [a, r] : sh.spill_ranges) out += "spill " + r.a1() + " ";
    for (const auto& [p, v] : sh.spill_values) out += p.a1() + "~" + show(v) + " ";
    out += "| ";
  }
  out += "circular";
  for (const CellKey& k : b.calc.circular) out += " " + std::to_string(k.sheet) + "!" + k.cell.a1();
  out += " unsettled";
  for (const CellKey& k : b.calc.unsettled) out += " " + std::to_string(k.sheet) + "!" + k.cell.a1();
  out += " last " + std::to_string(b.calc.last_evaluated) + " evaluations " + std::to_string(b.calc.evaluations) +
         " rng " + std::to_string(b.calc.rng_state);
  return out;
}

// Both books get the same edits; one computes on one thread, the other on `threads`.
void walk(std::uint64_t seed, unsigned threads, int steps) {
  Book one(2), many(2);
  one.calc.threads = 1;
  many.calc.threads = threads;
  many.calc.parallel_min = 1;
  for (Book* b : {&one, &many}) b->calc.fixed_now = 46000.25;
  Xorshift rnd{seed * 0x9E3779B97F4A7C15ULL + 1};
  // Wide levels from the start: keys, lookups and criteria filled down, a chain beside them.
  for (std::uint32_t r = 0; r < kRows; ++r) {
    std::string n = std::to_string(r + 1), above = std::to_string(r);
    const std::string inputs[] = {
        std::to_string(rnd(50)),
        "=A" + n + "*2",
        "=VLOOKUP(MOD(A" + n + "*7,50),$A$1:$B$" + std::to_string(kRows) + ",2,FALSE)",
        "=SUMIF($A:$A,A" + n + ",$B:$B)+COUNTIF($C:$C,\">10\")",
        r == 0 ? "=B1" : "=D" + above + "+B" + n,
        "=IF(A" + n + ">25,\"big\",A" + n + "-1)",
        "=SUMIFS($B:$B,$A:$A,\">\"&A" + n + ",$F:$F,\"big\")",
        r % 3 == 0 ? "=A" + n + "&\"k\"" : std::to_string(r),
    };
    for (std::uint32_t c = 0; c < kCols; ++c)
      for (Book* b : {&one, &many}) b->put(cell_name(r, c), inputs[c]);
  }
  for (std::uint32_t r = 0; r < kRows2; ++r)
    for (std::uint32_t c = 0; c < 4; ++c) {
      std::string in = c == 3 ? "=Sheet1!B" + std::to_string(r + 1) + "+A" + std::to_string(r + 1) : std::to_string(rnd(9));
      for (Book* b : {&one, &many}) b->put(cell_name(r, c), in, 1);
    }
  for (Book* b : {&one, &many}) b->recalc();
  ASSERT_EQ(state(one), state(many)) << "seed " << seed << " first calculation";

  for (int step = 0; step < steps; ++step) {
    std::string what;
    const auto roll = rnd(40);
    if (roll == 0) {
      what = "recalc";
      for (Book* b : {&one, &many}) b->calc.recalc_all(b->wb, rnd(2) == 0);
    } else {
      // One cell, or a block of neighbouring cells changed at once (a paste).
      const std::size_t sheet = rnd(6) == 0 ? 1 : 0;
      const std::uint32_t rows = sheet ? kRows2 : kRows, cols = sheet ? 4 : kCols;
      const std::uint32_t r0 = std::uint32_t(rnd(rows)), c0 = std::uint32_t(rnd(cols));
      const std::uint32_t h = roll < 4 ? std::uint32_t(rnd(20)) + 1 : 1;
      std::vector<CellKey> changed;
      for (std::uint32_t r = r0; r < std::min(rows, r0 + h); ++r) {
        std::string input = random_input(rnd, r);
        std::string a1 = cell_name(r, c0);
        what += (sheet ? "Sheet2!" : "") + a1 + " " + input + "; ";
        for (Book* b : {&one, &many}) {
          if (input.empty()) {
            b->clear(a1, sheet);
          } else {
            b->put(a1, input, sheet);
          }
        }
        changed.push_back(CellKey{sheet, CellRef{r, c0}});
      }
      for (Book* b : {&one, &many}) b->calc.cells_changed(b->wb, changed);
    }
    if (std::getenv("TALLYMOR_DIFF_TRACE")) std::printf("%d: %s\n", step, what.c_str());
    if (state(one) != state(many) && std::getenv("TALLYMOR_DIFF_DUMP")) {
      for (std::size_t s = 0; s < 2; ++s)
        for (auto item : one.csheet(s).cells.iter())
          if (item.cell.formula) std::printf("%zu!%s %s -> %s | %s\n", s, item.pos.a1().c_str(), item.cell.formula->text().c_str(), show(item.cell.value).c_str(), show(many.csheet(s).value(item.pos)).c_str());
    }
    ASSERT_EQ(state(one), state(many)) << "seed " << seed << " threads " << threads << " step " << step << ": " << what;
  }
}

int steps() { return std::getenv("TALLYMOR_LONG_DIFF") ? 10'000 : 150; }

TEST(ParallelPasses, RandomEditsGiveWhatOneThreadGives) {
  const struct {
    std::uint64_t seed;
    unsigned threads;
  } kWalks[] = {{1, 8}, {2, 4}, {3, 8}};
  for (const auto& w : kWalks) {
    walk(w.seed, w.threads, steps());
    if (HasFatalFailure()) return;
  }
}

// A spill read by formulas computed on other threads: the pass runs again on one
// thread, so they see the spilled values as they would there.
TEST(ParallelPasses, SpillReadByEarlyFormulasIsSeen) {
  for (unsigned threads : {1u, 8u}) {
    Book b;
    b.calc.threads = threads;
    b.calc.parallel_min = 1;
    b.put("A1", "=SEQUENCE(300)");
    for (std::uint32_t r = 1; r < 400; ++r) b.put("B" + std::to_string(r + 1), "=A" + std::to_string(r + 1) + "*2");
    b.recalc();
    EXPECT_EQ(b.text("B2"), "4") << threads;
    EXPECT_EQ(b.text("B300"), "600") << threads;
    EXPECT_EQ(b.text("B301"), "0") << threads;
    // The second pass computes the readers of the spilled cells again.
    EXPECT_EQ(b.calc.last_evaluated, 299u) << threads;
  }
}

// Texts that calls read in place, on one thread and on several: the results own their
// texts, so that replacing the cells they came from (whose texts are then freed and their
// memory given to the new ones) leaves the results as they were.
TEST(ParallelPasses, TextsReadInPlaceOutliveTheirCells) {
  for (unsigned threads : {1u, 8u}) {
    Book b;
    b.calc.threads = threads;
    b.calc.parallel_min = 1;
    auto word = [](std::uint32_t r, char c) { return std::string(24, c) + std::to_string(r); };
    for (std::uint32_t r = 1; r <= 600; ++r) {
      const std::string n = std::to_string(r);
      b.put_value("A" + n, Value(word(r, 'a')));
      b.put("B" + n, "=T(A" + n + ")");
      b.put("C" + n, "=COUNTIFS(A:A,A" + n + ")");
    }
    b.recalc();
    for (std::uint32_t r = 1; r <= 600; ++r) b.put_value("A" + std::to_string(r), Value(word(r, 'z')));
    for (std::uint32_t r = 1; r <= 600; r += 37) {
      const std::string n = std::to_string(r);
      ASSERT_EQ(b.get("B" + n), Value(word(r, 'a'))) << threads << " B" << n;
      ASSERT_EQ(b.text("C" + n), "1") << threads << " C" << n;
    }
  }
}

// Wide levels of independent formulas, each reading the level above, on every thread
// count: every value and the counts as one thread gives them.
TEST(ParallelPasses, LevelsOfIndependentFormulas) {
  auto build = [](Book& b) {
    for (std::uint32_t r = 0; r < 2000; ++r) {
      std::string n = std::to_string(r + 1);
      b.put("A" + n, std::to_string(r % 17));
      b.put("B" + n, "=A" + n + "*3");
      b.put("C" + n, "=VLOOKUP(B" + n + ",$B$1:$D$2000,1,FALSE)+SUM(B" + n + ":B" + std::to_string(r + 3) + ")");
      b.put("D" + n, "=COUNTIF($A:$A,A" + n + ")+C" + n);
    }
    b.put("E1", "=SUM(D:D)");
  };
  for (unsigned threads : {2u, 3u, 8u}) {
    Book one, b;
    one.calc.threads = 1;
    b.calc.threads = threads;
    for (Book* x : {&one, &b}) {
      build(*x);
      x->recalc();
    }
    EXPECT_EQ(state(b), state(one)) << threads;
    for (Book* x : {&one, &b}) x->edit("A5", "100");
    EXPECT_EQ(state(b), state(one)) << threads;
  }
}

// A case of a test over lookups: its name and an input put in F of some rows.
struct Case {
  const char* name;
  const char* extra;
};

// Sheet2!A:C of `rows` rows: keys 1, 2, ..., categories and amounts.
void put_lookup_table(Book& b, std::uint32_t rows) {
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::string n = std::to_string(r + 1);
    b.put("A" + n, n, 1);
    b.put("B" + n, "cat" + std::to_string(r % 7), 1);
    b.put("C" + n, std::to_string((r * 37) % 101), 1);
  }
}

// Row r of Sheet1 reading that table: a key in A (keys past the table give #N/A), a
// category in B, a lookup in C and a criteria sum in D.
void put_lookup_row(Book& b, std::uint32_t r, std::uint32_t table_rows) {
  const std::string n = std::to_string(r + 1);
  b.put("A" + n, std::to_string(r % (table_rows + 20) + 1));
  b.put("B" + n, "CAT" + std::to_string(r % 9));
  b.put("C" + n, "=VLOOKUP(A" + n + ",Sheet2!A:C,3,FALSE)");
  b.put("D" + n, "=SUMIFS(Sheet2!C:C,Sheet2!B:B,B" + n + ",Sheet2!A:A,\">\"&A" + n + ")");
}

// Passes whose formulas read only values (lookups and criteria over a table, the common
// case for wide sheets), alone and mixed with formulas that cannot be taken or that link
// the pass: every thread count gives what one thread gives, and the lookups give their
// own values (#N/A for a missing key).
TEST(ParallelPasses, FormulasReadingOnlyValues) {
  constexpr std::uint32_t kTable = 300, kLookups = 600;
  const Case kCases[] = {  // extra: in every 50th row
      {"lookups only", ""},
      {"with volatile formulas", "=RAND()+A1"},
      {"with spills", "=SEQUENCE(2)"},
      {"with text that does not parse", "=1+"},
      {"with a formula read by another", "=D1+1"},
  };
  auto build = [&](Book& b, const char* extra) {
    put_lookup_table(b, kTable);
    for (std::uint32_t r = 0; r < kLookups; ++r) {
      put_lookup_row(b, r, kTable);
      const std::string n = std::to_string(r + 1);
      b.put("E" + n, "=COUNTIF(Sheet2!B:B,B" + n + ")+MATCH(A" + n + ",Sheet2!A:A,0)");
      if (r % 50 == 10 && *extra) b.put("F" + n, extra);
    }
  };
  auto made = [&](unsigned threads, const char* extra) {
    auto b = std::make_unique<Book>(2);
    b->calc.threads = threads;
    b->calc.parallel_min = 1;
    b->calc.fixed_now = 46000.5;
    build(*b, extra);
    b->recalc();
    return b;
  };
  for (const auto& c : kCases) {
    for (unsigned threads : {2u, 8u, 16u}) {
      auto one = made(1, c.extra), many = made(threads, c.extra);
      ASSERT_EQ(one->text("C2"), "37") << c.name;
      ASSERT_EQ(one->text("C301"), "#N/A") << c.name;
      EXPECT_EQ(state(*many), state(*one)) << c.name << ", " << threads << " threads";
      for (Book* b : {one.get(), many.get()}) b->edit("C5", "1000", 1);
      EXPECT_EQ(state(*many), state(*one)) << c.name << ", " << threads << " threads, after an edit";
    }
  }
}

// A full recalculation large enough for the threads to list the formula cells by blocks
// of rows, enter them into the graph and hand the pass the cells they found (lookups
// and criteria over a table, with gaps of empty rows and formulas on three sheets), and
// the same with what makes each of those steps fall back: every thread count gives what
// one thread gives, with and without keeping the cached values of formulas this program
// cannot compute.
TEST(ParallelPasses, FullRecalculationOfTreesGivesWhatOneThreadGives) {
  constexpr std::uint32_t kTable = 300, kRows = 5200;
  const Case kCases[] = {  // extra: in every 400th row
      {"trees only", ""},
      {"with a step list", "=A1+1"},
      {"with text that does not parse", "=1+"},
      {"with an array formula", "{=A1:A2*2}"},
  };
  auto build = [&](Book& b, const char* extra) {
    put_lookup_table(b, kTable);
    for (std::uint32_t r = 0; r < kRows; ++r) {
      if (r >= 4000 && r < 4300) continue;  // empty rows across a block's end
      put_lookup_row(b, r, kTable);
      if (r % 400 == 7 && *extra) {
        if (extra[0] == '{') {
          b.sheet().set_cell(CellRef{r, 5}, model::cell::Cell(Value(), model::cell::Formula::create(
                                                                      "=A1:A2*2", RangeRef{{r, 5}, {r, 5}})));
        } else {
          b.put("F" + std::to_string(r + 1), extra);
        }
      }
    }
    // A formula this program cannot compute, with a cached value, and readers of it.
    b.sheet().set_cell(CellRef{9000, 0}, model::cell::Cell(Value(7.0), model::cell::Formula::create("=NOSUCHFN(A1)")));
    b.put("B9001", "=IF(A9001>0,A9001*2,-1)");
    b.put("A20001", "=SUM(Sheet1!C1:C50)", 2);
    b.put("B20001", "=A20001+Sheet1!A9001", 2);
  };
  for (bool keep : {true, false})
    for (const auto& c : kCases)
      for (unsigned threads : {3u, 8u}) {
        Book one(3), many(3);
        one.calc.threads = 1;
        many.calc.threads = threads;
        for (Book* b : {&one, &many}) {
          b->calc.fixed_now = 46000.5;
          build(*b, c.extra);
          b->calc.recalc_all(b->wb, keep);
        }
        const std::string how = std::string(c.name) + (keep ? ", kept" : ", all computed") + ", " +
                                std::to_string(threads) + " threads";
        ASSERT_EQ(one.text("C2"), "37") << how;
        ASSERT_EQ(one.text("B9001"), keep ? "14" : "#NAME?") << how;
        EXPECT_EQ(state(many), state(one)) << how;
        for (Book* b : {&one, &many}) b->edit("C5", "1000", 1);
        EXPECT_EQ(one.text("C5"), "1000") << how;
        EXPECT_EQ(state(many), state(one)) << how << ", after an edit";
      }
}

// An edit at the head of a long chain down a column: its links fold as the pass lists
// them. Beside the chain, formulas the threads may take (criteria over the chain,
// spills, a loop, volatile calls) must see the same values on every thread count.
TEST(ParallelPasses, ChainEditsGiveWhatOneThreadGives) {
  constexpr std::uint32_t kChain = 3000;
  auto build = [](Book& b) {
    b.put("A1", "1");
    for (std::uint32_t r = 1; r < kChain; ++r) b.put("A" + std::to_string(r + 1), "=A" + std::to_string(r) + "+1");
    for (std::uint32_t r = 0; r < 200; ++r) {
      std::string n = std::to_string(r + 1);
      b.put("B" + n, "=SUMIFS($A:$A,$A:$A,\">\"&A" + n + ")");
      b.put("C" + n, "=A" + n + "*2-A" + std::to_string(r * 7 % kChain + 1));
    }
    b.put("D1", "=SEQUENCE(3)*A1");
    b.put("A500", "=A499+D2");
    b.put("E1", "=E2+A10");
    b.put("E2", "=E1");
    b.put("F1", "=RAND()+A1");
  };
  struct Edit {
    const char* cell;
    const char* input;
  };
  const Edit edits[] = {
      {"A1", "5"},   {"A1", "x"},           {"A1", "2"},      {"A700", "=A699+E1"}, {"A1", "3"},
      {"D1", ""},    {"A1", "1e308"},       {"A1", "4"},      {"A700", "=A699+1"},  {"A1", "0"},
  };
  for (unsigned threads : {2u, 8u, 16u}) {
    Book one, many;
    one.calc.threads = 1;
    many.calc.threads = threads;
    many.calc.parallel_min = 1;
    for (Book* b : {&one, &many}) {
      b->calc.fixed_now = 46000.25;
      build(*b);
      b->recalc();
    }
    ASSERT_EQ(state(one), state(many)) << threads << " threads, first calculation";
    for (const Edit& e : edits) {
      for (Book* b : {&one, &many}) b->edit(e.cell, e.input);
      ASSERT_EQ(state(one), state(many)) << threads << " threads, " << e.cell << " = " << e.input;
    }
  }
}

}  // namespace
}  // namespace pass_parallel_test
