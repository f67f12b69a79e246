#pragma once
// Drives a session the way an agent does: identifier and JSON parameters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "calc/recalc.h"
#include "engine/session.h"
#include "model/workbook.h"

namespace engine_test {

using nlohmann::json;

struct Agent {
  engine::Session session;
  Agent() { session.new_workbook(); }

  json ok(std::string_view id, const json& params = json::object()) {
    auto r = session.run(id, params);
    EXPECT_TRUE(r.has_value()) << id << " " << params.dump() << ": " << (r ? "" : r.error());
    return r ? *r : json();
  }
  std::string fails(std::string_view id, const json& params = json::object()) {
    auto r = session.run(id, params);
    EXPECT_FALSE(r.has_value()) << id << " " << params.dump() << " unexpectedly gave " << (r ? r->dump() : "");
    return r ? std::string() : r.error();
  }
  engine::DocState& doc() { return session.docs[session.active]; }
  const model::workbook::Workbook& wb() { return *doc().workbook; }
  const model::sheet::Sheet& sheet(std::size_t i = 0) { return *wb().sheets[i]; }
  core::value::Value value(std::string_view a1, std::size_t s = 0) {
    return sheet(s).value(*core::addr::CellRef::parse(a1));
  }
  const model::cell::Cell* cell(std::string_view a1, std::size_t s = 0) {
    return sheet(s).cells.get(*core::addr::CellRef::parse(a1));
  }
  model::sheet::Sheet& sheet_mut(std::size_t i = 0) { return *doc().workbook_mut().sheet_mut(i); }
};

// Differences between the session's values and those of a fresh full recalculation of
// a copy of its workbook: "sheet!cell: kept vs fresh", empty when they agree.
// `unsettled`: set when the fresh recalculation left cells unsettled (cycles through
// spills that did not settle within a run's passes); such states are not compared.
inline std::string fresh_differences(Agent& a, bool* unsettled = nullptr) {
  model::workbook::Workbook copy = a.wb();
  calc::recalc::Calc fresh;
  fresh.recalc_all(copy);
  std::string out;
  if (unsettled) *unsettled = !fresh.unsettled.empty();
  if (unsettled && *unsettled) return out;
  for (std::size_t s = 0; s < copy.sheets.size(); ++s) {
    const auto& mine = a.sheet(s);
    const auto& theirs = *copy.sheets[s];
    auto note = [&](core::addr::CellRef at) {
      if (mine.value(at) == theirs.value(at)) return;
      out += std::to_string(s) + "!" + at.a1() + ": " + mine.value(at).display() + " vs " +
             theirs.value(at).display() + "\n";
    };
    for (auto item : theirs.cells.iter()) note(item.pos);
    for (const auto& [at, v] : theirs.spill_values) note(at);
    for (const auto& [at, v] : mine.spill_values) note(at);
  }
  return out;
}

// The 1-based numbers of a sheet's hidden rows.
inline std::vector<int> hidden_rows(const model::sheet::Sheet& sheet) {
  std::vector<int> out;
  for (const auto& [first, run] : sheet.rows)
    if (run.info.hidden)
      for (std::uint32_t row = first; row <= run.last; ++row) out.push_back(static_cast<int>(row) + 1);
  return out;
}

inline core::addr::CellRef at(std::string_view a1) { return *core::addr::CellRef::parse(a1); }
inline core::addr::RangeRef rng(std::string_view a1) { return *core::addr::RangeRef::parse(a1); }

// Whether a shell probe (an oracle's import, a tool's --version) succeeds, its output dropped.
inline bool has_tool(const std::string& probe) { return std::system((probe + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace engine_test
