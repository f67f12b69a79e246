/*
 * Times the small routines of the core library: reading typed text, converting cell references to
 * and from A1 form, copying a text value and writing a number as text. Inputs are built before the
 * timed loop, and every result goes through DoNotOptimize so the compiler cannot drop the work.
 * The benchmarks share no state, so they can run alone or in any order.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/addr.h"
#include "core/parse.h"
#include "core/value.h"

namespace {

void BM_ParseInputMix(benchmark::State& state) {
  const std::vector<std::string> entries = {
      "42",        "1,234.50",   "-17.25",    "5%",          "$1,000",    "1/5/2024", "2024-01-05",
      "10:30 pm",  "Jan 5, 2024", "hello world", "TRUE",      "1.5E3",     "12.5 %",   "(7)",
      "3 1/2",     "Widget #4",  "0.000123",  "25:00",       "Q3 sales",  "#N/A"};
  std::size_t i = 0;
  for (auto _ : state) {
    auto p = core::parse::parse_input(entries[i], false);
    benchmark::DoNotOptimize(p);
    // Wraps by comparison, which keeps a division out of the timed loop.
    if (++i == entries.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseInputMix);

// Hostile input: a 32 KB text of words and blanks (state.range(0) blanks). Typing,
// pasting, criteria and VALUE all read text this way; the cost must stay linear.
void BM_ParseNumericManyBlanks(benchmark::State& state) {
  const auto blanks = static_cast<std::size_t>(state.range(0));
  std::string text;
  while (text.size() < 2 * blanks) text += "a ";
  // The loop adds two bytes, one of them a blank, per pass: 16,000 blanks give 32,000 bytes, and
  // this last token makes 32,004.
  text += "1:00";
  for (auto _ : state) {
    auto p = core::parse::parse_numeric(text, false);
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseNumericManyBlanks)->Arg(16'000)->Arg(64'000)->Unit(benchmark::kMillisecond);

void BM_CellRefToA1(benchmark::State& state) {
  std::string out;
  std::uint32_t n = 0;
  for (auto _ : state) {
    // Reusing one string keeps its buffer between passes, so the loop times the formatting and not
    // an allocation.
    out.clear();
    core::addr::CellRef{n % 1048576, n % 16384}.append_a1(out);
    benchmark::DoNotOptimize(out.data());
    // The odd step spreads rows and columns: n = 23757 gives column index 7373. Both moduli are
    // powers of two, so the pattern survives the 32-bit wrap of n.
    n += 7919;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CellRefToA1);

void BM_A1ToCellRef(benchmark::State& state) {
  const std::vector<std::string> refs = {"A1", "B2", "XFD1048576", "AA100", "$C$7", "ZZ99999", "D12", "AB1234"};
  std::size_t i = 0;
  for (auto _ : state) {
    auto c = core::addr::CellRef::parse(refs[i]);
    benchmark::DoNotOptimize(c);
    if (++i == refs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_A1ToCellRef);

void BM_CopyTextValue(benchmark::State& state) {
  core::value::Value v("a shared text value that is long enough to need the heap");
  for (auto _ : state) {
    core::value::Value c = v;  // shares, never allocates
    benchmark::DoNotOptimize(c);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyTextValue);

void BM_NumberToText(benchmark::State& state) {
  double x = 1.0;
  std::string out;
  for (auto _ : state) {
    out.clear();
    core::value::append_number_text(out, x);
    benchmark::DoNotOptimize(out.data());
    x = x * 1.37 + 0.11;
    // The value grows 1, 1.48, 2.1376 and so on, giving varied digits and lengths; the reset keeps
    // it from running off to infinity.
    if (x > 1e12) x = 1.0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberToText);

}  // namespace
