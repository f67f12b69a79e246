// Scenarios: the list kept in the hidden workbook name, the commands that manage it,
// and the summary report computed on one trial copy.
#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/modules.h"
#include "cmd/whatif.h"
#include "core/parse.h"
#include "core/text.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/json_value.h"

namespace engine::cmd::whatif {

namespace {
namespace scenario_detail {

using model::json_value::Scenario;
using Json = nlohmann::json;

// The scenario list lives as JSON text in the formula of one workbook-level defined name.
// load_scenarios reads it, and each edit writes the whole list back through store_scenarios.
constexpr std::string_view kStoreName = "_qv_scenarios";
constexpr std::string_view kStoreComment = "Tallymor Scenario Manager data";
// Counted in characters before quotes are doubled. Excel accepts at most 255 characters in one
// string constant of a formula, so longer text has to be split.
constexpr std::size_t kPieceChars = 250;
// Used when a scenario is added and again when its stored cells are parsed for show and summary,
// so a change here also affects scenarios already stored.
constexpr std::size_t kMaxCells = 32;
constexpr std::size_t kMaxResultCells = 255;
// Counts the scenarios of all sheets together and is checked only when one is appended, so
// replacing a scenario still works at the limit.
constexpr std::size_t kMaxScenarios = 1000;
constexpr std::size_t kMaxNameChars = 255;
constexpr std::string_view kSummaryTitle = "Scenario Summary";
constexpr std::string_view kStructure = "The workbook is protected and cannot be changed.";
constexpr std::string_view kUnwritable = "The scenario list could not be stored.";
constexpr std::string_view kNotes =
    "Notes: Current Values column represents values of changing cells at time Scenario Summary Report was created.";

// Matches only a workbook-level name, ignoring ASCII case. A sheet-scoped name with the same text
// is neither read nor erased.
bool is_store(const model::workbook::DefinedName& n) {
  return !n.scope && core::text::iequals_ascii(n.name, kStoreName);
}

// The contents of every string constant of a formula text, joined.
std::string constants_of(std::string_view formula) {
  std::string out;
  std::size_t i = 0;
  while (i < formula.size()) {
    // The outer loop skips everything outside quotes, including the joining `&`. For example,
    // `"ab"&"c""d"` gives `abc"d`.
    if (formula[i++] != '"') continue;
    while (i < formula.size()) {
      char c = formula[i++];
      if (c != '"') {
        // Bytes are copied as they are, which keeps UTF-8 intact because no byte of a multibyte
        // character equals a quote.
        out.push_back(c);
      } else if (i < formula.size() && formula[i] == '"') {
        // A doubled quote stands for one quote inside the constant; a single one ends it.
        out.push_back('"');
        ++i;
      } else {
        break;
      }
    }
  }
  return out;
}

// A stored list is read only when every scenario has its five fields once: an object
// without a repeated key or a missing one, or an array of exactly five values.
bool well_formed(std::string_view text) {
  // One entry per open container. Only an object directly inside the outermost container gets a
  // key set; arrays and deeper objects get nullopt, so keys nested inside a stored value are not
  // checked.
  std::vector<std::optional<std::set<std::string>>> open;
  bool repeated = false;
  // The callback is needed because a parsed Json object holds each key once, so a repeat could no
  // longer be seen afterwards. With exceptions off, a syntax error gives a discarded value instead
  // of throwing.
  Json v = Json::parse(
      text,
      [&](int, Json::parse_event_t e, Json& parsed) {
        switch (e) {
          case Json::parse_event_t::object_start:
            open.emplace_back(open.size() == 1 ? std::optional<std::set<std::string>>(std::in_place) : std::nullopt);
            break;
          case Json::parse_event_t::array_start:
            open.emplace_back(std::nullopt);
            break;
          case Json::parse_event_t::object_end:
          case Json::parse_event_t::array_end:
            if (!open.empty()) open.pop_back();
            break;
          case Json::parse_event_t::key:
            // insert reports false in `second` when the key was already seen in this object.
            if (!open.empty() && open.back() && parsed.is_string() &&
                !open.back()->insert(parsed.get<std::string>()).second)
              repeated = true;
            break;
          default:
            break;
        }
        // Keeps each parsed element; the callback only watches and never filters.
        return true;
      },
      false);
  if (repeated || v.is_discarded() || !v.is_array()) return false;
  // An empty array passes, and so do extra keys in an object. An element that is neither array nor
  // object is not judged here; load_scenarios has already put the same text through
  // read_scenarios.
  for (const Json& s : v) {
    if (s.is_array() && s.size() != 5) return false;
    if (s.is_object())
      for (const char* key : {"name", "sheet", "changing", "values", "comment"})
        if (!s.contains(key)) return false;
  }
  return true;
}

// A missing name, an unreadable text and a malformed list all give an empty list, so callers see
// no scenarios rather than an error.
std::vector<Scenario> load_scenarios(const model::workbook::NameList& names) {
  auto it = std::find_if(names.begin(), names.end(), is_store);
  if (it == names.end()) return {};
  std::string text = constants_of(it->formula);
  auto list = model::json_value::read_scenarios(text);
  if (!list || !well_formed(text)) return {};
  return std::move(*list);
}

// The list as string constants of at most 250 characters each, joined by "&".
std::string store_formula(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  // The test on `out` makes the loop run once for an empty text, which gives `""` and keeps the
  // result a valid formula.
  while (i < text.size() || out.empty()) {
    // The piece is measured in characters but cut in bytes, so a multibyte character is not split.
    // 600 ASCII characters become pieces of 250, 250 and 100.
    std::size_t end = i + core::text::byte_offset(text.substr(i), kPieceChars);
    if (!out.empty()) out.push_back('&');
    out.push_back('"');
    for (char c : text.substr(i, end - i)) {
      // Doubling happens after the cut, so a pair of quotes never falls across two pieces.
      // constants_of undoes it.
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
    i = end;
    if (i >= text.size()) break;
  }
  return out;
}

// Replaces the stored list. A text that would not read back fails the command rather
// than storing an empty list in its place.
std::expected<void, EngineError> store_scenarios(model::workbook::Workbook& wb, const std::vector<Scenario>& list) {
  // The old entry goes first, so a rewrite leaves one name and an empty list leaves none.
  model::workbook::erase_if(wb.names, is_store);
  if (list.empty()) return {};
  std::string text = model::json_value::write_scenarios(list);
  // Reads the new text back before the name is added. The comparison is by number of scenarios,
  // not by their contents.
  auto back = model::json_value::read_scenarios(text);
  if (!back || back->size() != list.size()) return std::unexpected(plain(kUnwritable));
  model::workbook::DefinedName name;
  name.name = std::string(kStoreName);
  name.formula = store_formula(text);
  name.comment = std::string(kStoreComment);
  // Hidden names do not appear in Excel's Name Manager, which keeps users from editing the text by
  // hand.
  name.hidden = true;
  wb.names.push_back(std::move(name));
  return {};
}

// The shape that list, add and show return. Its keys are the same five that well_formed demands of
// a stored object.
Json scenario_json(const Scenario& s) {
  return Json{{"name", s.name}, {"sheet", s.sheet}, {"changing", s.changing}, {"values", s.values},
              {"comment", s.comment}};
}

const std::string& active_sheet_name(const model::workbook::Workbook& wb) {
  // An active index past the end falls back to the last sheet. The workbook must have at least one
  // sheet, because with none the subtraction wraps and the lookup runs out of bounds.
  return wb.sheets[std::min<std::size_t>(wb.active_sheet, wb.sheets.size() - 1)]->name;
}

// Carries the whole list along with the position, because scenario_delete has to store the list
// again without that one entry.
struct Found {
  std::vector<Scenario> list;
  std::size_t index = 0;
};

// Names are unique only within a sheet, so the search makes two passes. With "Best" on both Sheet1
// and Sheet2 and Sheet2 active, Sheet2's entry is found.
std::expected<Found, EngineError> find_scenario(const model::workbook::Workbook& wb, const Json& params,
                                                std::string_view id) {
  auto name = str_param(params, "name");
  if (!name) return std::unexpected(bad(std::string(id), "missing `name`"));
  Found f{load_scenarios(wb.names), 0};
  const std::string& active = active_sheet_name(wb);
  auto named = [&](const Scenario& s) { return core::text::iequals_ascii(s.name, *name); };
  auto it = std::find_if(f.list.begin(), f.list.end(),
                         [&](const Scenario& s) { return named(s) && core::text::iequals_ascii(s.sheet, active); });
  // With no match on the active sheet, the first scenario of that name on another sheet is taken.
  if (it == f.list.end()) it = std::find_if(f.list.begin(), f.list.end(), named);
  if (it == f.list.end()) return std::unexpected(bad(std::string(id), fmt::format("no scenario named `{}`", *name)));
  f.index = static_cast<std::size_t>(it - f.list.begin());
  return f;
}

// The caller builds `result` beforehand; it is handed back only if the transaction succeeded.
std::expected<Json, EngineError> store_edit(Session& session, const std::vector<Scenario>& list, Json result) {
  auto r = edit_transaction(session, [&](Ctx& ctx) { return store_scenarios(ctx.workbook, list); });
  if (!r) return std::unexpected(r.error());
  return result;
}

// A stored value as the summary shows it: typed text is read as typed, never as a formula.
Value summary_value(const Json& v, bool is1904) {
  if (v.is_null()) return Value();
  if (v.is_boolean()) return Value(v.get<bool>());
  if (v.is_number()) {
    double x = v.get<double>();
    // A cell cannot hold infinity or NaN, so such a number is shown as a #NUM! error.
    if (!std::isfinite(x)) return Value(core::value::CellError::Num);
    // Minus zero also equals 0, so this turns it into plain zero.
    return Value(x == 0 ? 0.0 : x);
  }
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (s.empty()) return Value();
    return core::parse::parse_input(s, is1904).value;
  }
  // Only arrays and objects get this far and are shown as compact JSON text. The replace handler
  // substitutes invalid UTF-8, where the default one would throw.
  return Value::text(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string summary_name(const model::workbook::Workbook& wb) {
  std::string name(kSummaryTitle);
  // Tries "Scenario Summary", then "Scenario Summary 2", "Scenario Summary 3" and so on until no
  // sheet has the name.
  for (std::uint64_t n = 2; wb.sheet_index(name); ++n) name = fmt::format("{} {}", kSummaryTitle, n);
  return name;
}

}  // namespace scenario_detail
}  // namespace

std::expected<nlohmann::json, EngineError> scenario_list(Session& session, const nlohmann::json& params) {
  using namespace scenario_detail;
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *doc->workbook;
  // Defaults to the active sheet. `*` lists every sheet and cannot clash with a real one, since
  // Excel forbids that character in sheet names. An unknown sheet gives an empty list, not an
  // error.
  std::string sheet = std::string(str_param(params, "sheet").value_or(active_sheet_name(wb)));
  Json out = Json::array();
  for (const Scenario& s : load_scenarios(wb.names))
    if (sheet == "*" || core::text::iequals_ascii(s.sheet, sheet)) out.push_back(scenario_json(s));
  return Json{{"scenarios", std::move(out)}};
}

// Checks everything and builds the scenario from the current workbook first; the transaction then
// only swaps in the finished list.
std::expected<nlohmann::json, EngineError> scenario_add(Session& session, const nlohmann::json& params) {
  using namespace scenario_detail;
  constexpr std::string_view kId = "data.scenarioAdd";
  auto given = str_param(params, "name");
  std::string_view name = given ? core::text::trim(*given) : std::string_view();
  if (name.empty()) return std::unexpected(bad(std::string(kId), "missing `name`"));
  if (core::text::char_count(name) > kMaxNameChars)
    return std::unexpected(bad(std::string(kId), "the name is too long (255 characters max)"));
  auto changing = str_param(params, "changing");
  if (!changing) return std::unexpected(bad(std::string(kId), "missing `changing`"));
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *doc->workbook;
  auto cells = cell_list(wb, *changing, kId, kMaxCells);
  if (!cells) return std::unexpected(cells.error());
  const auto& [sheet, list] = *cells;
  if (list.empty()) return std::unexpected(bad(std::string(kId), "no changing cells"));

  Scenario s;
  s.name = std::string(name);
  // The sheet comes from where the changing cells resolved, which need not be the active one.
  s.sheet = wb.sheets[sheet]->name;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The cells are written out again as plain addresses such as `B2,B3`, without a sheet name, so
    // `s.sheet` is the only record of the sheet.
    if (i) s.changing.push_back(',');
    s.changing += list[i].a1();
  }
  // Given values pair with the cells by position, so the counts must agree: two values for three
  // cells is an error. If `values` is absent or not an array, the cells' current values are
  // captured instead.
  if (const auto it = params.find("values"); it != params.end() && it->is_array()) {
    if (it->size() != list.size())
      return std::unexpected(bad(std::string(kId), fmt::format("{} values for {} changing cells", it->size(), list.size())));
    s.values.assign(it->begin(), it->end());
  } else {
    for (CellRef c : list) s.values.push_back(value_json(wb.sheets[sheet]->value(c)));
  }
  s.comment = std::string(str_param(params, "comment").value_or(""));
  const bool replace = bool_param(params, "replace").value_or(false);

  auto stored = load_scenarios(wb.names);
  // Name and sheet together identify a scenario, both compared without ASCII case. A replaced one
  // keeps its place in the list.
  auto same = std::find_if(stored.begin(), stored.end(), [&](const Scenario& o) {
    return core::text::iequals_ascii(o.name, s.name) && core::text::iequals_ascii(o.sheet, s.sheet);
  });
  if (same != stored.end()) {
    if (!replace)
      return std::unexpected(
          EngineError::msg(fmt::format("A scenario named '{}' already exists on this sheet.", s.name)));
    *same = s;
  } else {
    if (stored.size() >= kMaxScenarios) return std::unexpected(bad(std::string(kId), "too many scenarios"));
    stored.push_back(s);
  }
  return store_edit(session, stored, scenario_json(s));
}

std::expected<nlohmann::json, EngineError> scenario_show(Session& session, const nlohmann::json& params) {
  using namespace scenario_detail;
  constexpr std::string_view kId = "data.scenarioShow";
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *doc->workbook;
  auto found = find_scenario(wb, params, kId);
  if (!found) return std::unexpected(found.error());
  const Scenario s = found->list[found->index];
  // A scenario refers to its sheet by name, so the index is looked up afresh each time and may no
  // longer be found.
  auto sheet = wb.sheet_index(s.sheet);
  if (!sheet)
    return std::unexpected(bad(std::string(kId), fmt::format("the scenario's sheet `{}` no longer exists", s.sheet)));
  auto cells = cell_list(wb, s.changing, kId, kMaxCells);
  if (!cells) return std::unexpected(cells.error());
  // Only the positions are used. The stored addresses name no sheet, so the sheet cell_list
  // resolved is ignored in favour of the index found above.
  const auto& list = cells->second;
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    // A stored list can hold unequal numbers of cells and values; the surplus on either side is
    // ignored.
    for (std::size_t i = 0; i < std::min(list.size(), s.values.size()); ++i) {
      const CellRef at = list[i];
      auto cell = edit::input_to_cell(edit::json_to_input(s.values[i]), *sheet, at.row, at.col, ctx.workbook);
      if (!cell) return std::unexpected(cell.error());
      auto target = ctx.sheet_mut(*sheet);
      if (!target) return std::unexpected(target.error());
      // An empty result means the value leaves nothing to store, so the cell is removed.
      if (*cell)
        (*target)->set_cell(at, std::move(**cell));
      else
        (*target)->remove_cell(at);
      ctx.changed.emplace_back(*sheet, at);
    }
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return scenario_json(s);
}

std::expected<nlohmann::json, EngineError> scenario_delete(Session& session, const nlohmann::json& params) {
  using namespace scenario_detail;
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  auto found = find_scenario(*doc->workbook, params, "data.scenarioDelete");
  if (!found) return std::unexpected(found.error());
  // Copied before the erase, which would otherwise destroy or overwrite the string.
  std::string name = found->list[found->index].name;
  found->list.erase(found->list.begin() + static_cast<std::ptrdiff_t>(found->index));
  // Deleting the last scenario passes on an empty list, and store_scenarios then drops the hidden
  // name altogether.
  return store_edit(session, found->list, Json{{"deleted", name}});
}

// Works in three stages: parse every scenario and result cell, compute the results on the trial
// copy, then build the report sheet in one transaction. The source sheet's cells are read but not
// written.
std::expected<nlohmann::json, EngineError> scenario_summary(Session& session, const nlohmann::json& params) {
  using namespace scenario_detail;
  constexpr std::string_view kId = "data.scenarioSummary";
  auto doc = session.doc_mut();
  if (!doc) return std::unexpected(doc.error());
  const auto& wb = *(*doc)->workbook;
  // Like every command that adds a sheet, refused while the structure is protected.
  if (wb.protected_structure) return std::unexpected(plain(kStructure));
  const std::size_t active = std::min<std::size_t>(wb.active_sheet, wb.sheets.size() - 1);
  const auto& source = *wb.sheets[active];
  std::vector<Scenario> kept;
  for (Scenario& s : load_scenarios(wb.names))
    if (core::text::iequals_ascii(s.sheet, source.name)) kept.push_back(std::move(s));
  if (kept.empty()) return std::unexpected(EngineError::msg("There are no scenarios on this sheet."));

  std::vector<CellRef> results;
  if (auto text = str_param(params, "resultCells"); text && !core::text::trim(*text).empty()) {
    auto cells = cell_list(wb, *text, kId, kMaxResultCells);
    if (!cells) return std::unexpected(cells.error());
    // The report reads current values and number formats from the active sheet alone, so a result
    // cell elsewhere would show the wrong data.
    if (cells->first != active)
      return std::unexpected(bad(std::string(kId), "result cells must be on the scenarios' sheet"));
    results = std::move(cells->second);
  }
  const bool is1904 = wb.date_system == core::date::DateSystem::D1904;
  // One map per kept scenario, in the same order, so index k means the same scenario in `kept`,
  // `maps` and `computed`.
  std::vector<std::vector<std::pair<CellRef, Value>>> maps;
  std::vector<CellRef> changing;
  for (const Scenario& s : kept) {
    auto cells = cell_list(wb, s.changing, kId, kMaxCells);
    if (!cells) return std::unexpected(cells.error());
    auto& map = maps.emplace_back();
    for (std::size_t i = 0; i < std::min(cells->second.size(), s.values.size()); ++i) {
      const CellRef c = cells->second[i];
      map.emplace_back(c, summary_value(s.values[i], is1904));
      // Collects the union of changing cells in first-seen order. Scenarios on A1,B1 and on B1,C1
      // give the rows A1, B1, C1.
      if (std::find(changing.begin(), changing.end(), c) == changing.end()) changing.push_back(c);
    }
  }
  auto format_of = [&](CellRef c) { return std::string(wb.styles.get(source.style_id(c)).num_fmt.code()); };

  Trial trial = Trial::create(**doc);
  std::vector<Trial::Output> outputs;
  for (CellRef c : results) outputs.emplace_back(active, c);
  std::vector<std::vector<Value>> computed;
  for (const auto& map : maps) {
    std::vector<Trial::Input> inputs;
    for (const auto& [c, v] : map) inputs.push_back({active, c, v});
    // Values come back in the order of `outputs`, so `computed[k][j]` belongs to scenario k and
    // result cell j.
    computed.push_back(trial.run(inputs, outputs));
  }

  const std::string name = summary_name(wb);
  const std::size_t n = changing.size(), m = results.size();
  auto added = edit_transaction(session, [&](Ctx& ctx) -> std::expected<std::size_t, EngineError> {
    auto& styles = ctx.workbook.styles;
    const auto bold = styles.derive(0, [](model::style::Style& s) { s.font.bold = true; });
    // Takes over only the source cell's number format; the rest comes from style 0.
    auto number_style = [&](CellRef c) {
      std::string code = format_of(c);
      return styles.derive(0, [&](model::style::Style& s) { s.num_fmt = model::style::NumFmt::create(code); });
    };
    auto report = model::sheet::Sheet::create(name);
    auto put = [&](std::uint32_t row, std::uint32_t col, Value v, model::style::StyleId style) {
      report.set_cell(CellRef{row, col}, model::cell::Cell(std::move(v), {}, style));
    };
    // Rows and columns count from zero, so `put(1, B, ...)` writes B2. Current values go in column
    // C and scenario k in column D + k, which puts the third scenario in F.
    constexpr std::uint32_t B = 1, C = 2, D = 3;
    put(1, B, Value::text(kSummaryTitle), bold);
    put(2, C, Value::text("Current Values:"), bold);
    for (std::size_t k = 0; k < kept.size(); ++k) put(2, D + std::uint32_t(k), Value::text(kept[k].name), bold);
    put(3, B, Value::text("Changing Cells:"), bold);
    for (std::size_t i = 0; i < n; ++i) {
      const CellRef c = changing[i];
      const auto row = std::uint32_t(4 + i);
      const auto style = number_style(c);
      const Value now = source.value(c);
      put(row, B, Value::text(absolute_a1(c)), 0);
      put(row, C, now, style);
      for (std::size_t k = 0; k < maps.size(); ++k) {
        auto it = std::find_if(maps[k].begin(), maps[k].end(), [&](const auto& p) { return p.first == c; });
        // A changing cell that this scenario does not set shows its current value.
        put(row, D + std::uint32_t(k), it == maps[k].end() ? now : it->second, style);
      }
    }
    if (m > 0) {
      put(std::uint32_t(4 + n), B, Value::text("Result Cells:"), bold);
      for (std::size_t j = 0; j < m; ++j) {
        const CellRef c = results[j];
        const auto row = std::uint32_t(5 + n + j);
        const auto style = number_style(c);
        put(row, B, Value::text(absolute_a1(c)), 0);
        put(row, C, source.value(c), style);
        for (std::size_t k = 0; k < computed.size(); ++k) put(row, D + std::uint32_t(k), computed[k][j], style);
      }
    }
    // Leaves one blank row above the notes. With two changing cells and one result, the result
    // heading is at row 6, the result at row 7 and the notes at row 9, counted from zero.
    put(std::uint32_t(m > 0 ? 6 + n + m : 5 + n), B, Value::text(kNotes), 0);
    model::features::LineInfo wide;
    wide.size = 110.0f;
    report.cols.set(B, wide);
    wide.size = 100.0f;
    report.cols.set(C, wide);
    // The workbook holds sheets as shared const objects, so the report must be complete before it
    // is added.
    ctx.workbook.sheets.push_back(std::make_shared<const model::sheet::Sheet>(std::move(report)));
    // No changed cells are listed for the new sheet; a full recalculation is requested instead.
    ctx.full_recalc = true;
    ctx.skip_protection = true;
    return ctx.workbook.sheets.size() - 1;
  });
  // The view moves to the new sheet only once the transaction has succeeded.
  if (!added) return std::unexpected(added.error());
  (*doc)->wb_switch_sheet(*added);
  return Json{{"changingCells", n}, {"resultCells", m}, {"scenarios", kept.size()}, {"sheet", name}};
}

}  // namespace engine::cmd::whatif
