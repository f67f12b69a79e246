// Parse + print of typical formulas, and reference adjustment of many formulas for one
// inserted row.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formula/adjust.h"
#include "formula/parser.h"
#include "formula/printer.h"

namespace {

// Times the formula text-to-tree-to-text path on a small fixed set, then reference adjustment on a
// generated sheet. The parse, print and combined benchmarks walk the same strings, so their times
// can be set against each other. The adjustment benchmark builds its trees up front and only reads
// them in the loop, so successive iterations see the same input.
const char* const kTypical[] = {
    "=SUM(A1:B10)*2+IF(C3>0,D4,\"x\")",
    "=VLOOKUP($A2,Sheet2!$A:$F,3,FALSE)",
    "=Table1[@Price]*(1+$B$1)",
    "=IFERROR(INDEX($B$2:$B$500,MATCH(E2,$A$2:$A$500,0)),\"\")",
    "=A2*B2-C2",
    "=ROUND(AVERAGE('Q1 Data'!C2:C200),2)",
};

void BM_ParsePrint(benchmark::State& state) {
  // Counts formulas rather than passes over the table, six per iteration, so the reported rate is
  // formulas per second.
  std::size_t n = 0;
  for (auto _ : state) {
    for (const char* f : kTypical) {
      auto e = formula::parser::parse_syntax(f);
      std::string text = formula::printer::print(*e);
      benchmark::DoNotOptimize(text.data());
    }
    n += std::size(kTypical);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_ParsePrint);

void BM_Parse(benchmark::State& state) {
  std::size_t n = 0;
  for (auto _ : state) {
    for (const char* f : kTypical) {
      auto e = formula::parser::parse_syntax(f);
      // Taking the tree's address keeps the parse from being optimised away. The tree is destroyed
      // at the end of each pass, so the timing includes freeing it.
      benchmark::DoNotOptimize(&e);
    }
    n += std::size(kTypical);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_Parse);

void BM_Print(benchmark::State& state) {
  std::vector<formula::ast::Expr> trees;
  // Parsing happens before the timed loop, which leaves printing alone to be measured.
  for (const char* f : kTypical) trees.push_back(*formula::parser::parse_syntax(f));
  std::size_t n = 0;
  for (auto _ : state) {
    for (const auto& e : trees) {
      std::string text = formula::printer::print(e);
      benchmark::DoNotOptimize(text.data());
    }
    n += trees.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_Print);

// A sheet's worth of formulas: each row refers to its own row and to fixed ranges.
std::vector<formula::ast::Expr> sheet_formulas(std::size_t rows) {
  std::vector<formula::ast::Expr> out;
  out.reserve(rows * 3);
  for (std::size_t r = 1; r <= rows; ++r) {
    std::string row = std::to_string(r);
    // Three formulas are pushed per row, so index i belongs to row i / 3 + 1; the edit position in
    // BM_AdjustInsertRow depends on that count.
    out.push_back(*formula::parser::parse_syntax("=SUM(A" + row + ":B" + row + ")*2+IF(C" + row + ">0,D" + row + ",\"x\")"));
    out.push_back(*formula::parser::parse_syntax("=VLOOKUP($A" + row + ",Sheet2!$A:$F,3,FALSE)"));
    out.push_back(*formula::parser::parse_syntax("=Table1[@Price]*(1+$B$1)+E" + row));
  }
  return out;
}

// 1,000,000 formulas per iteration after one row inserted in the middle of the sheet:
// half of them move, half stay.
void BM_AdjustInsertRow(benchmark::State& state) {
  // The + 1 makes up for integer division: 333,334 rows give 1,000,002 formulas, while 333,333
  // would give 999,999 and leave index 999,999 past the end.
  const auto formulas = sheet_formulas(1'000'000 / 3 + 1);
  // Dividing by 6 is three formulas per row, then half the rows: 1,000,002 / 6 = 166,667.
  const formula::adjust::Edit edit = formula::adjust::Edit::Insert{static_cast<std::uint32_t>(formulas.size() / 6), 1, false};
  for (auto _ : state) {
    for (std::size_t i = 0; i < 1'000'000; ++i) {
      auto e = formula::adjust::adjust(formulas[i], "Sheet1", "Sheet1", edit);
      benchmark::DoNotOptimize(&e);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1'000'000);
}
BENCHMARK(BM_AdjustInsertRow)->Unit(benchmark::kMillisecond);

}  // namespace
