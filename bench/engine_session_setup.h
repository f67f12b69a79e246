#pragma once
// Setup shared by the benchmarks that run one command on a freshly built session each
// iteration (what-if and solver): formulas entered as a loader would, the session built
// and recalculated untimed, and the timed command.
#include <benchmark/benchmark.h>

#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/addr.h"
#include "engine/session.h"
#include "model/cell.h"
#include "model/workbook.h"

namespace bench_engine {

inline void formula(model::sheet::Sheet& s, core::addr::CellRef at, std::string_view text) {
  s.set_cell(at, model::cell::Cell(core::value::Value(), model::cell::Formula::create_at(text, at)));
}

// A new workbook filled by `fill` (given the workbook, or its first sheet), then recalculated.
template <class Fill>
engine::Session session_with(Fill&& fill) {
  engine::Session s;
  s.new_workbook();
  auto& wb = s.docs[0].workbook_mut();
  if constexpr (std::is_invocable_v<Fill&, model::sheet::Sheet&>)
    fill(*wb.sheet_mut(0));
  else
    fill(wb);
  s.docs[0].calc.recalc_all(wb);
  return s;
}

// Times `id` on a session from `make` per iteration; building and dropping the session are
// untimed. `done` sees each result; a failure skips the benchmark.
template <class Make, class Done>
void run_fresh(benchmark::State& state, std::string_view id, Make&& make, const nlohmann::json& params, Done&& done) {
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s = make();
    state.ResumeTiming();
    auto r = s.run(id, params);
    if (!r) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    done(*r);
    state.PauseTiming();
    s = engine::Session();
    state.ResumeTiming();
  }
}

template <class Make>
void run_fresh(benchmark::State& state, std::string_view id, Make&& make, const nlohmann::json& params) {
  run_fresh(state, id, make, params, [](const nlohmann::json&) {});
}

}  // namespace bench_engine
