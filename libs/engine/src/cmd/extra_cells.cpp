// Checkbox cells, named cell styles made from a cell, the theme and background fronts,
// and three Formulas- and Data-tab lists: recently used functions, Use in Formula and
// the workbook's tables.
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd/extra_parts.h"
#include "cmd/modules.h"
#include "core/text.h"
#include "engine/extra.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "formula/ast.h"
#include "formula/parser.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::extra {

namespace {
namespace cells_detail {

using nlohmann::json;
using core::addr::RangeRef;
using core::value::Value;

// A checkbox is an ordinary cell whose style carries this number-format code. checkbox writes it,
// while is_checkbox_cell and toggle_checkbox look for an exact match, so a changed text would
// leave cells styled earlier unrecognised.
constexpr std::string_view kCheckboxCode = "checkbox";
// This alt text doubles as the marker that tells a background from other pictures: background
// inserts with it and finds the images to clear by it, so both paths must share it.
constexpr std::string_view kBackgroundAlt = "Sheet background";
// Cells one checkbox insertion may format.
constexpr std::uint64_t kMaxCells = 100'000;
// Recently used functions: the walk stops once this many names are found.
constexpr std::size_t kRecentNames = 10;

// The pointer refers into `p` and is good only as long as `p` lives. A key that is present with a
// JSON null gives a non-null pointer, so callers can tell it from a missing key.
const json* member(const json& p, const char* key) {
  if (!p.is_object()) return nullptr;
  auto it = p.find(key);
  return it == p.end() ? nullptr : &*it;
}

// The buffer holds exactly `#`, six digits and the terminator. Masking off the top byte keeps the
// number within six digits; 0x1F gives "#00001F".
std::string hex_color(std::uint32_t rgb) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06X", rgb & 0xFFFFFFu);
  return buf;
}

}  // namespace cells_detail
}  // namespace

// Only the style is consulted, so a cell with text or a formula counts as well once its format has
// the checkbox code. An unknown sheet index gives false.
bool is_checkbox_cell(const model::workbook::Workbook& wb, std::size_t sheet, std::uint32_t row, std::uint32_t col) {
  const auto* s = wb.sheet(sheet);
  if (!s) return false;
  return wb.styles.get(s->style_id(CellRef{row, col})).num_fmt.code() == cells_detail::kCheckboxCode;
}

// Unlike toggle_checkbox, this visits every position of the ranges, blank ones included, because
// each must end up with a record. That is why the cell count is limited before the transaction
// starts.
Result checkbox(Session& s, const nlohmann::json& params) {
  using namespace cells_detail;
  auto ranges = target_ranges(s, params);
  if (!ranges) return std::unexpected(ranges.error());
  auto sheet_index = target_sheet(s, params);
  if (!sheet_index) return std::unexpected(sheet_index.error());
  // The cap counts every range of the command: many ranges under it each would
  // otherwise make cells without bound.
  std::uint64_t cells = 0;
  for (const auto& r : *ranges) cells += r.rows() * r.cols();
  // Two ranges of 60,000 cells pass one by one but add up to 120,000 and are refused. Cells shared
  // by overlapping ranges count once for each range.
  if (cells > kMaxCells) return std::unexpected(bad("insert.checkbox", "range too large"));
  auto done = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sheet = ctx.sheet_mut(*sheet_index);
    if (!sheet) return std::unexpected(sheet.error());
    auto& styles = ctx.workbook.styles;
    // Maps each style met to its checkbox variant, so derive runs once per distinct style instead
    // of once per cell. The other formatting of each source style carries over to its variant.
    std::unordered_map<model::style::StyleId, model::style::StyleId> derived;
    for (const auto& r : *ranges) {
      for (std::uint32_t row = r.start.row; row <= r.end.row; ++row) {
        for (std::uint32_t col = r.start.col; col <= r.end.col; ++col) {
          CellRef at{row, col};
          auto from = (*sheet)->style_id(at);
          // The 0 is a placeholder that is overwritten just below when the style is new; a style
          // seen before already holds its derived id.
          auto [it, fresh] = derived.try_emplace(from, 0);
          if (fresh)
            it->second = styles.derive(from, [](model::style::Style& st) {
              st.num_fmt = model::style::NumFmt::create(kCheckboxCode);
            });
          model::cell::Cell cell;
          // Starting from the stored record keeps the cell's value and formula. Without a record
          // the default-built cell is used.
          if (const auto* old = (*sheet)->cells.get(at)) cell = *old;
          // Only a cell with neither value nor formula becomes FALSE. A formula whose result is
          // empty must not have a constant put in its place, and existing text or numbers stay as
          // they are.
          if (cell.value.is_empty() && !cell.formula) cell.value = Value::boolean(false);
          cell.style = it->second;
          (*sheet)->cells.set(at, std::move(cell));
          ctx.changed.emplace_back(*sheet_index, at);
        }
      }
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return json();
}

// Visits the stored cells of each range (a cell without a record is never toggled), so
// the work is bounded by what the sheet holds rather than by the range's size.
Result toggle_checkbox(Session& s, const nlohmann::json& params) {
  using namespace cells_detail;
  auto sheet_index = target_sheet(s, params);
  if (!sheet_index) return std::unexpected(sheet_index.error());
  auto ranges = target_ranges(s, params);
  if (!ranges) return std::unexpected(ranges.error());
  auto done = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sheet = ctx.sheet_mut(*sheet_index);
    if (!sheet) return std::unexpected(sheet.error());
    // Remembers the answer for each style id, so the format code is compared once per distinct
    // style however many cells share it.
    std::unordered_map<model::style::StyleId, bool> boxes;
    auto is_box = [&](model::style::StyleId id) {
      auto [it, fresh] = boxes.try_emplace(id, false);
      if (fresh) it->second = ctx.workbook.styles.get(id).num_fmt.code() == kCheckboxCode;
      return it->second;
    };
    // New values are gathered first and written after the walk, so the cell store is not modified
    // while iter_range is going through it.
    std::vector<std::pair<CellRef, Value>> flips;
    for (const auto& r : *ranges) {
      // Entries of the previous range have been written and moved from by now, so they must not be
      // applied again.
      flips.clear();
      for (auto item : (*sheet)->cells.iter_range(r)) {
        const auto* cell = (*sheet)->cells.get(item.pos);
        // Formula cells are left out because the write below builds a cell without a formula and
        // would erase it.
        if (!cell || cell->formula || !is_box(cell->style)) continue;
        // TRUE and FALSE swap, and an empty checkbox counts as unticked and so becomes TRUE.
        // Numbers and text in a checkbox cell are left untouched.
        if (cell->value.is_bool())
          flips.emplace_back(item.pos, Value::boolean(!cell->value.as_bool()));
        else if (cell->value.is_empty())
          flips.emplace_back(item.pos, Value::boolean(true));
      }
      for (auto& [at, next] : flips) {
        // The style id has to be read before the cell is replaced; without it the new cell would
        // lose its checkbox format. The record exists, since its position came from the stored
        // cells.
        const auto style = (*sheet)->cells.get(at)->style;
        (*sheet)->cells.set(at, model::cell::Cell(std::move(next), {}, style));
        ctx.changed.emplace_back(*sheet_index, at);
      }
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return json();
}

// Takes a snapshot of one cell's style under a name. The cell is `fromCell` on the active sheet
// or, without it, the active cell of the selection.
Result new_cell_style(Session& s, const nlohmann::json& params) {
  auto name = str_param(params, "name");
  if (!name) return std::unexpected(bad("home.newCellStyle", "missing `name`"));
  const DocState* doc = s.doc();
  // The active sheet is checked together with the document because its pointer is used unchecked
  // when the style is read below.
  if (!doc || !doc->workbook->sheet(doc->workbook->active_sheet)) return std::unexpected(EngineError::no_workbook());
  const std::size_t sheet = doc->workbook->active_sheet;
  auto from = cell_param_on(s, params, "fromCell", sheet);
  if (!from) return std::unexpected(from.error());
  const CellRef at = from->value_or(doc->selection.active);
  const auto& wb = *doc->workbook;
  model::style::Style style = wb.styles.get(wb.sheet(sheet)->style_id(at));
  std::string key(*name);
  auto done = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    // Names are compared without regard to ASCII case, so saving "Total" replaces "total". The new
    // entry goes to the end of the list, with the spelling just given.
    std::erase_if(ctx.workbook.cell_styles,
                  [&](const auto& entry) { return core::text::iequals_ascii(entry.first, key); });
    ctx.workbook.cell_styles.emplace_back(key, style);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return nlohmann::json{{"name", key}};
}

// Forwards to the theme command. A request that has a `name` key passes unchanged; otherwise the
// current theme's name is filled in, which is why only that path needs an open workbook.
Result theme_colors(Session& s, const nlohmann::json& params) {
  if (params.is_object() && params.contains("name")) return s.execute("pageLayout.theme", params);
  const DocState* doc = s.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  return s.execute("pageLayout.theme", insert::with(params, "name", doc->workbook->theme.name));
}

// Sends the current theme's name and colours along with the fonts, so the theme command gets a
// full description. A font the caller left out is sent as null, and other parameters are dropped.
Result theme_fonts(Session& s, const nlohmann::json& params) {
  using namespace cells_detail;
  const DocState* doc = s.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto& theme = doc->workbook->theme;
  json colors = json::array();
  for (std::uint32_t c : theme.colors) colors.push_back(hex_color(c));
  const json* major = member(params, "major");
  const json* minor = member(params, "minor");
  return s.execute("pageLayout.theme", json{{"name", theme.name},
                                            {"colors", std::move(colors)},
                                            {"majorFont", major ? *major : json()},
                                            {"minorFont", minor ? *minor : json()}});
}

Result background(Session& s, const nlohmann::json& params) {
  using namespace cells_detail;
  // A missing `clear` compares unequal to true, just like false, and leads to the insertion path.
  if (bool_param(params, "clear") == true) {
    if (!s.has_doc()) return std::unexpected(EngineError::no_workbook());
    auto done = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
      auto sheet = ctx.sheet_mut(ctx.workbook.active_sheet);
      if (!sheet) return std::unexpected(sheet.error());
      // Clears the active sheet only and removes every image with the marker text; finding none is
      // still a success.
      model::erase_if((*sheet)->images, [](const model::features::Image& im) { return im.alt == kBackgroundAlt; });
      return {};
    });
    if (!done) return std::unexpected(done.error());
    return json();
  }
  json call = insert::with(params, "alt", kBackgroundAlt);
  // Set after the caller's parameters are copied, so an `at` given by the caller is overridden and
  // the background starts at A1.
  call["at"] = "A1";
  return s.execute("insert.picture", call);
}

// Walks the journal from the newest entry back, so the names come out most recent first. It needs
// no open workbook.
Result recently_used(Session& s, const nlohmann::json&) {
  using namespace cells_detail;
  json out = json::array();
  std::vector<std::string> seen;
  for (auto it = s.journal.rbegin(); it != s.journal.rend() && seen.size() < kRecentNames; ++it) {
    if (it->id != "cell.set" || !it->params) continue;
    auto input = str_param(*it->params, "input");
    if (!input) continue;
    // The parser is given the expression without its equals sign. Input that does not parse is
    // skipped rather than reported.
    std::string_view text = *input;
    while (text.starts_with('=')) text.remove_prefix(1);
    auto expr = formula::parser::parse_syntax(text);
    if (!expr) continue;
    // The limit is tested between journal entries, not here, so the list can pass ten: with nine
    // names seen, a formula with three new ones brings it to twelve.
    for (auto& name : expr->functions())
      if (std::find(seen.begin(), seen.end(), name) == seen.end()) seen.push_back(std::move(name));
  }
  for (auto& name : seen) out.push_back(std::move(name));
  return out;
}

// Changes nothing in the workbook: it queues a request for the interface to start editing with the
// given text, so "TaxRate" opens the editor with "=TaxRate". The name is not looked up here.
Result use_in_formula(Session& s, const nlohmann::json& params) {
  auto name = str_param(params, "name");
  if (!name) return std::unexpected(bad("formulas.useInFormula", "missing `name`"));
  s.ui_requests.push_back(UiRequest{UiRequest::StartEdit{"=" + std::string(*name)}});
  return nlohmann::json();
}

// Lists tables in sheet order. `rows` is end row minus start row, which leaves the first row out:
// a table on A1:C5 reports 4. A workbook without tables gives an empty array.
Result queries(Session& s, const nlohmann::json&) {
  const DocState* doc = s.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  nlohmann::json out = nlohmann::json::array();
  for (const auto& sheet : doc->workbook->sheets)
    for (const auto& t : sheet->tables)
      out.push_back(nlohmann::json{{"name", t.name},
                                   {"sheet", sheet->name},
                                   {"range", t.range.a1()},
                                   {"rows", t.range.end.row - t.range.start.row}});
  return out;
}

}  // namespace engine::cmd::extra
