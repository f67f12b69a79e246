// Recalculation speed and graph size: a full pass over 1,000,000 formulas
// =A{n}*2+B{n}, the chain A{n}=A{n-1}+1 to row 100,000 and 1,000,000, an edit with ten
// dependants among 1,000,000 formulas, building the dependency graph, and 100,000
// formulas reading many spills (10,000 small or 100 big ones) cell by cell, by range and
// by spill reference; an edit nothing reads beside 10,000 spills and their readers, and
// those readers entered column by column.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "calc/recalc.h"
#include "formula/ast.h"
#include "model/cell.h"
#include "../libs/calc/src/model_access.h"

namespace calc_bench {

using core::addr::CellRef;
using core::value::Value;
using formula::ast::BinaryOp;
using formula::ast::Expr;

Expr cell(std::uint32_t row, std::uint32_t col) {
  formula::ast::Reference r;
  r.kind = formula::ast::RefKind::Cell{row, col, false, false};
  return Expr::ref(r);
}

void put(calc::wb::Sheet& s, std::uint32_t row, std::uint32_t col, Expr e) {
  s.set_cell(CellRef{row, col}, model::cell::Cell(Value(), model::cell::Formula::from_expr(std::move(e))));
}

// A{n} and B{n} hold numbers, C{n} = A{n}*2+B{n}.
std::unique_ptr<calc::wb::Workbook> simple_book(std::uint32_t n) {
  auto wb = std::make_unique<calc::wb::Workbook>(calc::wb::Workbook::create());
  auto& s = *calc::wb::sheet_mut(*wb, 0);
  for (std::uint32_t r = 0; r < n; ++r) {
    s.set_value(CellRef{r, 0}, Value(double(r)));
    s.set_value(CellRef{r, 1}, Value(1.0));
    put(s, r, 2, Expr::binary(BinaryOp::Add, Expr::binary(BinaryOp::Mul, cell(r, 0), Expr::number(2)), cell(r, 1)));
  }
  return wb;
}

std::unique_ptr<calc::wb::Workbook> chain_book(std::uint32_t n) {
  auto wb = std::make_unique<calc::wb::Workbook>(calc::wb::Workbook::create());
  auto& s = *calc::wb::sheet_mut(*wb, 0);
  s.set_value(CellRef{0, 0}, Value(1.0));
  for (std::uint32_t r = 1; r < n; ++r) put(s, r, 0, Expr::binary(BinaryOp::Add, cell(r - 1, 0), Expr::number(1)));
  return wb;
}

std::vector<calc::recalc::CellKey> all_formulas(const calc::recalc::Graph& g) {
  std::vector<calc::recalc::CellKey> out;
  for (std::uint32_t id = 0; id < g.id_capacity(); ++id)
    if (g.key_of(id) != ~0ull) out.push_back(calc::recalc::unpack(g.key_of(id)));
  return out;
}

void BM_FullRecalcSimple(benchmark::State& state) {
  const auto n = std::uint32_t(state.range(0));
  auto wb = simple_book(n);
  calc::recalc::Calc c;
  c.rebuild(*wb);
  auto keys = all_formulas(c.graph);
  for (auto _ : state) c.run(*wb, keys);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * n);
  state.counters["formulas/s"] = benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullRecalcSimple)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecalcAllSimple(benchmark::State& state) {
  const auto n = std::uint32_t(state.range(0));
  auto wb = simple_book(n);
  calc::recalc::Calc c;
  for (auto _ : state) c.recalc_all(*wb);
  state.counters["formulas/s"] = benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecalcAllSimple)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChainRecalc(benchmark::State& state) {
  const auto n = std::uint32_t(state.range(0));
  auto wb = chain_book(n);
  calc::recalc::Calc c;
  c.rebuild(*wb);
  auto keys = all_formulas(c.graph);
  for (auto _ : state) c.run(*wb, keys);
  state.counters["formulas/s"] = benchmark::Counter(double(state.iterations()) * (n - 1), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChainRecalc)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The top of the chain changes: every formula below it recalculates, reached through the graph.
void BM_ChainEditTop(benchmark::State& state) {
  const auto n = std::uint32_t(state.range(0));
  auto wb = chain_book(n);
  calc::recalc::Calc c;
  c.recalc_all(*wb);
  double v = 1;
  calc::recalc::CellKey top{0, CellRef{0, 0}};
  for (auto _ : state) {
    calc::wb::sheet_mut(*wb, 0)->set_value(CellRef{0, 0}, Value(++v));
    c.cells_changed(*wb, std::span(&top, 1));
  }
  state.counters["formulas/s"] = benchmark::Counter(double(state.iterations()) * (n - 1), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChainEditTop)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times edits of `at` after a full recalculation: a new value, then its dependants.
template <class Book>
void time_edits(benchmark::State& state, Book& wb, CellRef at) {
  calc::recalc::Calc c;
  c.recalc_all(*wb);
  double v = 1;
  calc::recalc::CellKey k{0, at};
  for (auto _ : state) {
    calc::wb::sheet_mut(*wb, 0)->set_value(at, Value(++v));
    c.cells_changed(*wb, std::span(&k, 1));
  }
  state.counters["evaluated"] = double(c.evaluations);
}

// 1,000,000 simple formulas; D1 feeds ten of them (E1:E10 = D1+k).
void BM_EditTenDependants(benchmark::State& state) {
  auto wb = simple_book(1'000'000);
  auto& s = *calc::wb::sheet_mut(*wb, 0);
  s.set_value(CellRef{0, 3}, Value(1.0));
  for (std::uint32_t r = 0; r < 10; ++r) put(s, r, 4, Expr::binary(BinaryOp::Add, cell(0, 3), Expr::number(r)));
  time_edits(state, wb, CellRef{0, 3});
}
BENCHMARK(BM_EditTenDependants)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GraphBuild(benchmark::State& state) {
  const auto n = std::uint32_t(state.range(0));
  auto wb = simple_book(n);
  calc::recalc::Calc c;
  for (auto _ : state) c.rebuild(*wb);
  state.counters["formulas/s"] = benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate);
  state.counters["graph_bytes_per_formula"] = double(c.graph.memory_bytes()) / n;
}
BENCHMARK(BM_GraphBuild)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// `spills` arrays =SEQUENCE(size,1,A{r}) stacked in column B from row 1, fed by column A;
// 100,000 readers: D = a cell a spill holds (not its anchor) + 1, E = SUM over a spill's
// lower cells, F = SUM(B{anchor}#).
std::unique_ptr<calc::wb::Workbook> spill_book(std::uint32_t spills, std::uint32_t size) {
  auto wb = std::make_unique<calc::wb::Workbook>(calc::wb::Workbook::create());
  auto& s = *calc::wb::sheet_mut(*wb, 0);
  auto text = [&](CellRef at, const std::string& f) {
    s.set_cell(at, model::cell::Cell(Value(), model::cell::Formula::create_at(f, at)));
  };
  for (std::uint32_t i = 0; i < spills; ++i) {
    const std::uint32_t r = i * size;
    s.set_value(CellRef{r, 0}, Value(double(i)));
    text(CellRef{r, 1}, "=SEQUENCE(" + std::to_string(size) + ",1,A" + std::to_string(r + 1) + ")");
  }
  constexpr std::uint32_t kReaders = 100'000;
  for (std::uint32_t k = 0; k < kReaders; ++k) {
    const std::uint32_t i = k * 7919u % spills, anchor = i * size + 1;  // 1-based
    const std::uint32_t inside = anchor + 1 + k % (size - 1);
    const std::uint32_t row = k / 3;
    switch (k % 3) {
      case 0: text(CellRef{row, 3}, "=B" + std::to_string(inside) + "+1"); break;
      case 1: text(CellRef{row, 4}, "=SUM(B" + std::to_string(inside) + ":B" + std::to_string(anchor + size - 1) + ")"); break;
      default: text(CellRef{row, 5}, "=SUM(B" + std::to_string(anchor) + "#)"); break;
    }
  }
  return wb;
}

void BM_SpillReadersRecalcAll(benchmark::State& state) {
  auto wb = spill_book(std::uint32_t(state.range(0)), std::uint32_t(state.range(1)));
  calc::recalc::Calc c;
  for (auto _ : state) c.recalc_all(*wb);
  state.counters["formulas/s"] =
      benchmark::Counter(double(state.iterations()) * (100'000 + state.range(0)), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpillReadersRecalcAll)
    ->Args({10'000, 3})
    ->Args({100, 1'000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A1 feeds the first spill: it and its readers recalculate.
void BM_SpillReadersEdit(benchmark::State& state) {
  auto wb = spill_book(std::uint32_t(state.range(0)), std::uint32_t(state.range(1)));
  time_edits(state, wb, CellRef{0, 0});
}
BENCHMARK(BM_SpillReadersEdit)->Args({10'000, 3})->Args({100, 1'000})->Unit(benchmark::kMicrosecond)->UseRealTime();

// 10,000 spills of three (or, with 0, the same anchors without a spill: =A{r} over two
// constants, read by ranges instead of spill references), with their 100,000 readers
// entered ten columns of 10,000 at a time from D. An edit of Z1, which nothing reads,
// must cost about what it costs without the spills, and each column of readers about
// what the first did.
std::unique_ptr<calc::wb::Workbook> spill_columns_book(bool spills) {
  constexpr std::uint32_t kSpills = 10'000;
  auto wb = std::make_unique<calc::wb::Workbook>(calc::wb::Workbook::create());
  auto& s = *calc::wb::sheet_mut(*wb, 0);
  for (std::uint32_t i = 0; i < kSpills; ++i) {
    const std::uint32_t r = i * 3;
    s.set_value(CellRef{r, 0}, Value(double(i)));
    const std::string a = "A" + std::to_string(r + 1);
    s.set_cell(CellRef{r, 1}, model::cell::Cell(Value(), model::cell::Formula::create_at(spills ? "=SEQUENCE(3,1," + a + ")" : "=" + a, CellRef{r, 1})));
    if (!spills)
      for (std::uint32_t k = 1; k < 3; ++k) s.set_value(CellRef{r + k, 1}, Value(double(i + k)));
  }
  return wb;
}

// Column `col` of 10,000 readers of spills, in the three forms of spill_book.
std::vector<calc::recalc::CellKey> enter_readers(calc::wb::Workbook& wb, std::uint32_t col, bool spills) {
  constexpr std::uint32_t kSpills = 10'000, kRows = 10'000;
  auto& s = *calc::wb::sheet_mut(wb, 0);
  std::vector<calc::recalc::CellKey> keys;
  keys.reserve(kRows);
  for (std::uint32_t row = 0; row < kRows; ++row) {
    const std::uint32_t k = col * kRows + row, anchor = (k * 7919u % kSpills) * 3 + 1;  // 1-based
    const std::string b = "B" + std::to_string(anchor);
    std::string f;
    switch (k % 3) {
      case 0: f = "=B" + std::to_string(anchor + 1 + k % 2) + "+1"; break;
      case 1: f = "=SUM(B" + std::to_string(anchor + 1) + ":B" + std::to_string(anchor + 2) + ")"; break;
      default: f = spills ? "=SUM(" + b + "#)" : "=SUM(" + b + ":B" + std::to_string(anchor + 2) + ")"; break;
    }
    const CellRef at{row, 3 + col};
    s.set_cell(at, model::cell::Cell(Value(), model::cell::Formula::create_at(f, at)));
    keys.push_back(calc::recalc::CellKey{0, at});
  }
  return keys;
}

void BM_SpillsUnrelatedEdit(benchmark::State& state) {
  const bool spills = state.range(0) != 0;
  auto wb = spill_columns_book(spills);
  for (std::uint32_t col = 0; col < 10; ++col) enter_readers(*wb, col, spills);
  time_edits(state, wb, CellRef{0, 25});
}
BENCHMARK(BM_SpillsUnrelatedEdit)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SpillReadersByColumn(benchmark::State& state) {
  const bool spills = state.range(0) != 0;
  double first = 0, last = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto wb = spill_columns_book(spills);
    calc::recalc::Calc c;
    c.recalc_all(*wb);
    state.ResumeTiming();
    for (std::uint32_t col = 0; col < 10; ++col) {
      const auto t0 = std::chrono::steady_clock::now();
      auto keys = enter_readers(*wb, col, spills);
      c.cells_changed(*wb, keys);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      (col == 0 ? first : last) = ms;
    }
    state.PauseTiming();
    wb.reset();
    state.ResumeTiming();
  }
  state.counters["first_column_ms"] = first;
  state.counters["tenth_column_ms"] = last;
  state.counters["tenth_over_first"] = last / first;
}
BENCHMARK(BM_SpillReadersByColumn)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace calc_bench
