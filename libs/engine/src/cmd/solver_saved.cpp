// Saved solver models: one model per sheet in hidden, sheet-scoped "solver_" names.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/solver.h"
#include "core/parse.h"
#include "core/text.h"
#include "engine/params.h"
#include "engine/pivot.h"

namespace engine::cmd::solver {

namespace {
namespace saved_detail {

// Empty pieces are passed on as well, and empty text yields one; the callbacks decide what to do
// with them.
template <class F>
void for_each_piece(std::string_view text, F&& f) {
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t comma = text.find(',', from);
    if (comma == std::string_view::npos) comma = text.size();
    f(core::text::trim(text.substr(from, comma - from)));
    from = comma + 1;
  }
}

// A stored reference list as a parameter text: no sheet prefix, no "$".
std::string cleaned(std::string_view text) {
  std::string out;
  bool first = true;
  // "Data!$B$2:$B$4,Data!$D$1" becomes "B2:B4,D1". The prefix can go because saved models are read
  // for one given sheet.
  for_each_piece(text, [&](std::string_view piece) {
    if (!first) out.push_back(',');
    first = false;
    auto split = split_sheet(piece);
    for (char ch : core::text::trim(split.reference))
      if (ch != '$') out.push_back(ch);
  });
  return out;
}

// Takes the first match in list order, whether scoped to this sheet or to the whole workbook. The
// view points into the name's own formula, so it must not be used after the names change.
std::optional<std::string_view> lookup(const model::workbook::Workbook& wb, std::string_view name, std::size_t sheet) {
  for (const auto& n : wb.names)
    if (core::text::iequals_ascii(n.name, name) && (!n.scope || *n.scope == sheet)) {
      std::string_view f = core::text::trim(n.formula);
      while (!f.empty() && f.front() == '=') f.remove_prefix(1);
      return f;
    }
  return std::nullopt;
}

// Takes an optional so a lookup that found nothing can be passed straight in.
std::optional<double> stored_number(std::optional<std::string_view> text, bool is1904) {
  if (!text) return std::nullopt;
  auto n = core::parse::parse_numeric(core::text::trim(*text), is1904);
  if (!n || !std::isfinite(n->value)) return std::nullopt;
  return n->value;
}

}  // namespace saved_detail
}  // namespace

// Qualifies each piece separately, so "B2,D1:D3" gives two references, both with the sheet name. A
// prefix in the text is replaced by sheet_name, and pieces that don't parse are dropped.
std::string ref_text(std::string_view sheet_name, std::string_view text) {
  using namespace saved_detail;
  const std::string sheet = engine::pivot::quote_sheet(sheet_name);
  std::string out;
  for_each_piece(text, [&](std::string_view piece) {
    if (piece.empty()) return;
    auto split = split_sheet(piece);
    auto range = RangeRef::parse(core::text::trim(split.reference));
    if (!range) return;
    if (!out.empty()) out.push_back(',');
    if (range->start == range->end)
      out += fmt::format("{}!{}", sheet, whatif::absolute_a1(range->start));
    else
      out += fmt::format("{}!{}:{}", sheet, whatif::absolute_a1(range->start), whatif::absolute_a1(range->end));
  });
  return out;
}

void save_model(model::workbook::Workbook& wb, const Model& model) {
  const auto* sheet = wb.sheet(model.sheet);
  if (!sheet) return;
  const std::string sheet_name = sheet->name;
  // Clears the sheet's old model first: saving two constraints over five would otherwise leave
  // solver_lhs3 to solver_lhs5 behind. Names scoped to other sheets or to the workbook are kept.
  model::workbook::erase_if(wb.names, [&](const model::workbook::DefinedName& n) {
    return n.scope && *n.scope == model.sheet && core::text::ascii_lower(n.name).starts_with("solver_");
  });
  auto add = [&](std::string name, std::string formula) {
    wb.names.push_back({std::move(name), static_cast<std::uint64_t>(model.sheet), std::move(formula), {}, true});
  };
  add("solver_opt", ref_text(sheet_name, model.objective.a1()));
  add("solver_typ", model.goal == Goal::Max ? "1" : model.goal == Goal::Min ? "2" : "3");
  add("solver_val", model.goal == Goal::ValueOf ? shortest(model.target) : "0");
  add("solver_adj", ref_text(sheet_name, model.variables_text));
  std::size_t n = 0;
  for (const Constraint& c : model.constraints) {
    ++n;
    add(fmt::format("solver_lhs{}", n), ref_text(sheet_name, c.lhs_text));
    // Stores the enumerator's position plus one, and saved_model reads 1 to 5 as <=, =, >=, int
    // and bin. Rel must keep that order or stored models change meaning.
    add(fmt::format("solver_rel{}", n), std::to_string(static_cast<int>(c.rel) + 1));
    std::string rhs;
    if (c.rel == Rel::Integer)
      rhs = "\"integer\"";
    else if (c.rel == Rel::Binary)
      rhs = "\"binary\"";
    else if (const double* x = std::get_if<double>(&c.rhs))
      rhs = shortest(*x);
    else
      rhs = ref_text(sheet_name, c.rhs_text);
    add(fmt::format("solver_rhs{}", n), std::move(rhs));
  }
  // Written after the loop, when n equals the number of constraints; the reader uses it to know
  // how far to count.
  add("solver_num", std::to_string(n));
  add("solver_neg", model.non_negative ? "1" : "2");
  add("solver_eng", model.method == Method::Grg ? "1" : "2");
  add("solver_ver", "3");
}

// Rebuilds the model as the parameters parse_model accepts, so a stored model goes through the
// same checks as a typed one. A sheet without an objective name has no saved model.
std::optional<nlohmann::json> saved_model(const model::workbook::Workbook& wb, std::size_t sheet) {
  using namespace saved_detail;
  const bool is1904 = wb.date_system == core::date::DateSystem::D1904;
  auto opt = lookup(wb, "solver_opt", sheet);
  if (!opt) return std::nullopt;
  std::string objective = cleaned(*opt);
  if (objective.empty()) return std::nullopt;
  nlohmann::json out = nlohmann::json::object();
  out["objective"] = objective;
  std::string_view typ = core::text::trim(lookup(wb, "solver_typ", sheet).value_or(""));
  out["goal"] = typ == "3" ? "value" : typ == "2" ? "min" : "max";
  out["value"] = stored_number(lookup(wb, "solver_val", sheet), is1904).value_or(0.0);
  // The clamp makes the cast to an unsigned count valid for negative or huge stored numbers and
  // caps the loop at 1000 rounds.
  const double count = std::clamp(stored_number(lookup(wb, "solver_num", sheet), is1904).value_or(0.0), 0.0, 1000.0);
  nlohmann::json constraints = nlohmann::json::array();
  for (std::size_t n = 1; n <= static_cast<std::size_t>(count); ++n) {
    auto lhs = lookup(wb, fmt::format("solver_lhs{}", n), sheet);
    auto rel = lookup(wb, fmt::format("solver_rel{}", n), sheet);
    // Incomplete or unknown entries are skipped one by one, so the remaining constraints still
    // load.
    if (!lhs || !rel) continue;
    std::string_view r = core::text::trim(*rel);
    if (r.size() != 1 || r[0] < '1' || r[0] > '5') continue;
    std::string left = cleaned(*lhs);
    if (r[0] == '4' || r[0] == '5') {
      constraints.push_back(fmt::format("{} {}", left, r[0] == '4' ? "int" : "bin"));
      continue;
    }
    std::string_view rhs = core::text::trim(lookup(wb, fmt::format("solver_rhs{}", n), sheet).value_or(""));
    // A number is passed on as stored, anything else as a cleaned reference. The quoted words for
    // int and bin never get here, as those relations have already continued.
    std::string right = stored_number(rhs, is1904) ? std::string(rhs) : cleaned(rhs);
    constraints.push_back(fmt::format("{} {} {}", left, r[0] == '1' ? "<=" : r[0] == '2' ? "=" : ">=", right));
  }
  out["constraints"] = std::move(constraints);
  // An absent name compares unequal to "2", so non-negative is on by default; likewise the method
  // falls back to "grg".
  out["nonNegative"] = lookup(wb, "solver_neg", sheet) != std::optional<std::string_view>("2");
  out["method"] = lookup(wb, "solver_eng", sheet) == std::optional<std::string_view>("2") ? "simplex" : "grg";
  out["variables"] = cleaned(lookup(wb, "solver_adj", sheet).value_or(""));
  return out;
}

}  // namespace engine::cmd::solver
