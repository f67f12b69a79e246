// data.analysisToolPak: the tool table, the readers every tool shares (input ranges,
// variables, numbers, parameters, worksheet-function calls), the report grid and the
// writer that places a tool's grid at an output cell or on a new sheet in one edit.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <span>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/analysis_parts.h"
#include "cmd/modules.h"
#include "engine/analysis_tools.h"
#include "core/text.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "functions/registry.h"
#include "model/sheet.h"
#include "model/store.h"
#include "model/workbook.h"

namespace engine::cmd::analysis {

namespace {
namespace framework_detail {

// The limit counts the area of the input rectangle, blank cells included, and input_range checks
// it before a single cell value is read.
constexpr std::size_t kMaxInputCells = 1'000'000;
// Compared with the grid's bounding rectangle, not with the number of stored cells, so a sparse
// but widely spread report counts in full.
constexpr std::uint64_t kMaxReportCells = 4'000'000;
constexpr std::size_t kMaxVariables = 256;

constexpr std::string_view kProtected = "The workbook is protected and cannot be changed.";
constexpr std::string_view kNoFit = "The report doesn't fit on the sheet below and right of the output cell.";
// The placeholder takes the report's A1 range in write_report. The text is a plain string_view,
// which is why it goes through fmt::runtime.
constexpr std::string_view kOccupied = "The output range {} already holds data; pass overwrite: true to replace it.";
constexpr std::string_view kPercentFormat = "0.00%";

constexpr std::string_view kSynopsis =
    "{tool: anovaSingle|correlation|covariance|descriptive|exponentialSmoothing|fTest|histogram|movingAverage|"
    "rankPercentile|regression|tTestPaired|tTestEqual|tTestUnequal (or the tool's label), output?: \"E1\" (top-left "
    "of the report; default a new sheet), newSheet?: name, outputTo?: range|newSheet (picks between the two), "
    "overwrite?: bool (else non-empty output cells are refused), labels?: bool (first row/column holds names), "
    "groupedBy?: columns|rows, \xE2\x80\xA6tool params} \xE2\x80\x94 range tools take `range`; descriptive: summary? "
    "(default true), confidence?: 95, kthLargest?, kthSmallest?; histogram: bins?: range (default evenly spaced), "
    "pareto?, cumulative?; regression: inputY, inputX, constantZero?, confidence?: 95, residuals?, "
    "standardizedResiduals?, normalProbability?; movingAverage: interval? (3), standardErrors?; "
    "exponentialSmoothing: damping? (0.3), standardErrors?; t-tests and fTest: range1, range2, alpha? (0.05), "
    "hypothesizedDifference? (0); anovaSingle: alpha?. Writes static values. No `tool` \xE2\x86\x92 {tools} (the "
    "menu opens the dialog).";

using Tool = engine::analysis::ToolName;
constexpr auto& kTools = engine::analysis::kToolNames;

// ASCII letters and digits only, small letters.
std::string norm(std::string_view s) {
  // Dropping punctuation and spaces lets ids and labels meet in one form: "F-Test" and "fTest"
  // both become "ftest".
  std::string out;
  for (char c : s) {
    if (c >= 'A' && c <= 'Z')
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      out.push_back(c);
  }
  return out;
}

// Unlike norm this keeps every character, so "NewSheet" matches "newsheet" but "new sheet" does
// not.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool blank(std::string_view s) { return core::text::trim(s).empty(); }

// The pointer leads into p and lives no longer than p does. A key that holds a JSON null still
// gives a non-null pointer, so callers must test the type themselves.
const json* get(const json& p, std::string_view key) {
  if (!p.is_object()) return nullptr;
  auto it = p.find(key);
  return it == p.end() ? nullptr : &*it;
}

// Both corners are inclusive, hence the + 1: A1:C10 is 10 * 3 = 30 cells. Each side is widened to
// size_t before multiplying, and the start must not lie past the end or the subtraction wraps.
std::size_t cells_of(const RangeRef& r) {
  return static_cast<std::size_t>(r.end.row - r.start.row + 1) * static_cast<std::size_t>(r.end.col - r.start.col + 1);
}

// Where the grid goes: a new sheet (by name) or a cell of an existing sheet.
struct Target {
  // When this is set, `sheet` is the index the sheet will have once write_report adds it, and
  // `top_left` keeps its default.
  std::optional<std::string> new_sheet;
  std::size_t sheet = 0;
  CellRef top_left;
};

// Decides the place without editing anything, so a bad name, range or protected structure is
// reported before a transaction opens. The caller must already know that a document is open,
// because s.doc() is dereferenced at once.
std::expected<Target, EngineError> choose_target(const Session& s, const json& p) {
  const auto& wb = *s.doc()->workbook;
  // The first of the two keys that yields a string wins even when it is blank; a blank `output`
  // therefore hides a filled `outputRange`.
  auto output_text = [&]() -> std::optional<std::string> {
    for (std::string_view key : {"output", "outputRange"})
      if (auto t = str_param(p, key)) return std::string(core::text::trim(*t));
    return std::nullopt;
  };
  bool want_sheet = false;
  std::optional<std::string> output;
  const auto to = str_param(p, "outputTo");
  const std::string mode = to ? lower_ascii(*to) : std::string();
  if (mode == "newsheet") {
    want_sheet = true;
  } else if (mode == "range") {
    // An explicit "range" makes the output cell mandatory; there is no fallback to a new sheet
    // here.
    output = output_text();
    if (!output || output->empty()) return std::unexpected(invalid("missing `output` (the output range)"));
  } else {
    // With `outputTo` absent or holding any other word, the output text decides: present means
    // that cell, missing or blank means a new sheet.
    output = output_text();
    if (!output || output->empty()) want_sheet = true;
  }
  Target t;
  if (want_sheet) {
    // Protected structure matters only on this path, since it adds a sheet. Writing to an existing
    // sheet does not test it here.
    if (wb.protected_structure) return std::unexpected(plain(kProtected));
    std::string name;
    if (auto given = str_param(p, "newSheet"); given && !blank(*given))
      name = std::string(core::text::trim(*given));
    else
      name = wb.next_sheet_name();
    if (auto why = wb.check_sheet_name(name)) return std::unexpected(EngineError::msg(*why));
    // The current sheet count is the index of the next sheet appended, so this holds only while no
    // sheet is added or removed before write_report adds this one.
    t.sheet = wb.sheets.size();
    t.new_sheet = std::move(name);
    return t;
  }
  auto at = parse_range(wb, *output, kCommand);
  if (!at) return std::unexpected(at.error());
  t.sheet = at->first;
  // Only the start of the given range counts: "E1:G9" places the report at E1 and does not limit
  // its size.
  t.top_left = at->second.start;
  return t;
}

// Stored cells with a value or a formula inside the rectangle, row by row; the top-left
// cell when only a spilled value lies there.
std::vector<CellRef> occupied_cells(const model::sheet::Sheet& sheet, const RangeRef& rect) {
  // The order of this list matters: write_report walks it in step with the grid's cells, so it has
  // to stay in row-major order.
  std::vector<CellRef> out;
  for (auto item : sheet.cells.iter_range(rect))
    if (!item.cell.value.is_empty() || item.cell.formula) out.push_back(item.pos);
  if (out.empty()) {
    // The spill map is ordered by row first, so the scan starts at column 0 of the first row,
    // stops after the last row and filters the columns itself.
    auto it = sheet.spill_values.lower_bound(CellRef{rect.start.row, 0});
    for (; it != sheet.spill_values.end() && it->first.row <= rect.end.row; ++it)
      if (it->first.col >= rect.start.col && it->first.col <= rect.end.col) {
        // One entry is enough, because the overwrite check in write_report only asks whether the
        // list is empty.
        out.push_back(rect.start);
        break;
      }
  }
  return out;
}

// Puts cells down band by band as they come in row-major order: a band no cell held
// takes its list as built; an existing band has the cells merged in, a blank cell
// removing the stored one.
class BandWriter {
 public:
  // The store is held by reference and must outlive the writer. There is no destructor that
  // flushes, so the caller has to call flush() after the last add().
  explicit BandWriter(model::store::CellStore& store) : store_(store) {}
  void add(CellRef at, model::cell::Cell cell) {
    // The quotient names the band and the remainder the row inside it; the pending list keeps only
    // the local row.
    const std::uint32_t band = at.row / model::store::kBandRows, local = at.row % model::store::kBandRows;
    if (band != band_) {
      // Leaving a band hands it to the store at once, so at most one band's cells are pending at
      // any time.
      flush();
      band_ = band;
    }
    cells_.add(local, at.col, std::move(cell));
  }
  void flush() {
    if (band_ == kNone) return;
    store_.set_band(band_, std::move(cells_));
    // The list has just been moved from; assigning a new one gives the next band a known empty
    // start.
    cells_ = {};
    band_ = kNone;
  }

 private:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  model::store::CellStore& store_;
  model::store::BandCells cells_;
  std::uint32_t band_ = kNone;
};

std::expected<json, EngineError> write_report(Session& s, const json& p, std::string_view tool, Grid grid) {
  // Must come first: rows and columns aside, the merge below relies on cells that are sorted and
  // hold each position once.
  grid.finish();
  // Held as 64-bit values so that neither the product nor the sum with the top-left position can
  // overflow before it is compared with a limit.
  const std::uint64_t rows = grid.rows(), cols = grid.cols();
  if (rows * cols > kMaxReportCells) return std::unexpected(invalid("the report is too large"));
  // Taken before choose_target, which dereferences the document without a check of its own.
  auto doc = s.doc_mut();
  if (!doc) return std::unexpected(doc.error());
  auto target = choose_target(s, p);
  if (!target) return std::unexpected(target.error());
  const CellRef tl = target->top_left;
  // The last row is inclusive: a report of 5 rows starting at row index 10 ends at index 14, not
  // 15.
  if (tl.row + rows - 1 > core::addr::kLastRow || tl.col + cols - 1 > core::addr::kLastCol)
    return std::unexpected(plain(kNoFit));
  const RangeRef rect{tl, CellRef{static_cast<std::uint32_t>(tl.row + rows - 1),
                                  static_cast<std::uint32_t>(tl.col + cols - 1)}};
  std::vector<CellRef> occupied;
  // A new sheet has nothing to overwrite, so only an existing one is searched, and `overwrite` has
  // no effect for a new sheet.
  if (!target->new_sheet) {
    const auto* sheet = (*doc)->workbook->sheet(target->sheet);
    if (sheet) occupied = occupied_cells(*sheet, rect);
    if (!occupied.empty() && !flag(p, "overwrite"))
      return std::unexpected(EngineError::msg(fmt::format(fmt::runtime(kOccupied), rect.a1())));
  }
  std::string sheet_name;
  // Size, fit and occupancy were settled above, so a refused report never opens the transaction.
  // Everything that changes cells, styles or sheets happens inside it as one edit.
  auto r = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto& wb = ctx.workbook;
    if (target->new_sheet) {
      wb.add_sheet(model::sheet::Sheet::create(*target->new_sheet));
      ctx.full_recalc = true;
    }
    // For a new sheet the index becomes valid only after add_sheet above, so this lookup cannot
    // move ahead of it.
    auto sheet = ctx.sheet_mut(target->sheet);
    if (!sheet) return std::unexpected(sheet.error());
    model::sheet::Sheet& sh = **sheet;
    sheet_name = sh.name;
    auto absolute = [&](const Grid::Pos& pos) { return CellRef{tl.row + pos.first, tl.col + pos.second}; };
    // A new sheet has no row or column styles: every position shows style 0.
    const bool fresh = target->new_sheet.has_value();
    auto current_style = [&](CellRef at) -> model::style::StyleId { return fresh ? 0 : sh.style_id(at); };
    // Percent cells, in grid order, each with its style derived once per source style.
    std::vector<std::pair<Grid::Pos, model::style::StyleId>> percent;
    // Percent cells are resolved into their own list before writing starts, because deriving a
    // style needs the style the target cell has now, not the one it will be given.
    percent.reserve(grid.percent_cells.size());
    // A small lookup list of source style to derived style. A thousand percent cells that all show
    // the same style call derive once.
    std::vector<std::pair<model::style::StyleId, model::style::StyleId>> derived;
    for (const auto& pos : grid.percent_cells) {
      const auto from = current_style(absolute(pos));
      auto it = std::find_if(derived.begin(), derived.end(), [&](const auto& d) { return d.first == from; });
      if (it == derived.end()) {
        derived.emplace_back(from, wb.styles.derive(from, [](model::style::Style& st) {
          st.num_fmt = model::style::NumFmt::create(kPercentFormat);
        }));
        it = std::prev(derived.end());
      }
      percent.emplace_back(pos, it->second);
    }
    // Stability keeps repeated positions in the order they were recorded, which the "last entry
    // wins" step below depends on.
    std::stable_sort(percent.begin(), percent.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Every formerly filled cell is reported as changed, including those that end up blank, so
    // that what depends on them is updated too.
    for (const CellRef& at : occupied) ctx.changed.emplace_back(target->sheet, at);
    BandWriter out(sh.cells);
    std::size_t next_percent = 0, next_cleared = 0;
    // Merges three row-major lists: grid cells, occupied cells and percent cells. With grid cells
    // at A1 and C1 and old data in B1 and C1, the writer gets A1, a blank for B1, then the new C1.
    // BandWriter thus sees positions in ascending order.
    for (auto& [pos, value] : grid.take_cells()) {
      const CellRef at = absolute(pos);
      // Occupied cells before this one are cleared (a written one is replaced anyway).
      for (; next_cleared < occupied.size() && occupied[next_cleared] < at; ++next_cleared)
        out.add(occupied[next_cleared], model::cell::Cell(Value(), {}, current_style(occupied[next_cleared])));
      // The old cell at this very position is stepped over, not cleared; otherwise the same
      // position would be added twice.
      if (next_cleared < occupied.size() && occupied[next_cleared] == at) ++next_cleared;
      // Both lists are in grid order; the last entry for a position listed twice wins.
      while (next_percent < percent.size() && percent[next_percent].first < pos) ++next_percent;
      // Stays unset for a cell without a percent entry, which then keeps the style its position
      // already shows.
      std::optional<model::style::StyleId> style;
      while (next_percent < percent.size() && percent[next_percent].first == pos) style = percent[next_percent++].second;
      // A new sheet is recalculated whole; of its cells only a text can need a taller row.
      if (!fresh || value.is_text()) ctx.changed.emplace_back(target->sheet, at);
      // Only the value and, for percent cells, the number format change; fonts, fills and borders
      // already at the output position stay.
      out.add(at, model::cell::Cell(std::move(value), {}, style ? *style : current_style(at)));
    }
    // Old cells that lie after the last grid cell, such as those in an empty bottom corner of the
    // rectangle, are still to be cleared.
    for (; next_cleared < occupied.size(); ++next_cleared)
      out.add(occupied[next_cleared], model::cell::Cell(Value(), {}, current_style(occupied[next_cleared])));
    // The last band is still pending at this point and would be lost without this call.
    out.flush();
    return {};
  });
  if (!r) return std::unexpected(r.error());
  // Done after the transaction has succeeded, so a failed edit leaves the active sheet as it was.
  if (target->new_sheet) (*doc)->wb_switch_sheet(target->sheet);
  return json{{"tool", tool},
              {"sheet", sheet_name},
              {"range", rect.a1()},
              {"rows", rows},
              {"cols", cols}};
}

// Reached when `tool` is missing or blank. It reads no input and writes no cells; the dialog is
// only queued as a UI request, while the caller gets the list straight away.
std::expected<json, EngineError> tool_list(Session& s) {
  json tools = json::array();
  for (const Tool& t : kTools) tools.push_back(json{{"id", t.id}, {"label", t.label}});
  s.ui_requests.push_back(
      UiRequest{UiRequest::OpenDialog{"analysisToolPak", std::make_shared<const json>(json::object())}});
  return json{{"tools", std::move(tools)}};
}

// Ids are matched exactly as they stand in the table. Those without a branch of their own fall
// through to t_test, which gets the id to tell its variants apart, so a new tool needs its branch
// above that line.
Result compute(Session& s, const json& p, const Tool& tool) {
  const std::string_view id = tool.id;
  if (id == "anovaSingle") return anova_single(s, p);
  if (id == "correlation") return matrix(s, p, true);
  if (id == "covariance") return matrix(s, p, false);
  if (id == "descriptive") return descriptive(s, p);
  if (id == "exponentialSmoothing") return exponential_smoothing(s, p);
  if (id == "fTest") return f_test(s, p);
  if (id == "histogram") return histogram(s, p);
  if (id == "movingAverage") return moving_average(s, p);
  if (id == "rankPercentile") return rank_percentile(s, p);
  if (id == "regression") return regression(s, p);
  return t_test(s, p, id, tool.label);
}

// The grid is computed in full before write_report touches the workbook, so bad input or
// parameters fail with nothing written.
std::expected<json, EngineError> run(Session& s, const json& p) {
  const auto given = str_param(p, "tool");
  if (!given || blank(*given)) return tool_list(s);
  const std::string_view name = core::text::trim(*given);
  const std::string key = norm(name);
  const Tool* chosen = nullptr;
  for (const Tool& t : kTools)
    if (norm(t.id) == key || norm(t.label) == key) {
      chosen = &t;
      break;
    }
  if (!chosen) return std::unexpected(invalid(fmt::format("unknown tool `{}`", name)));
  auto grid = compute(s, p, *chosen);
  if (!grid) return std::unexpected(grid.error());
  return write_report(s, p, chosen->id, std::move(*grid));
}

const CommandSpec kSpecs[] = {
    {std::nullopt, "data.analysisToolPak", "Data Analysis\xE2\x80\xA6", menu("Data", "Analysis"), kSynopsis, has_doc,
     run, true, true},
};

}  // namespace framework_detail
}  // namespace

std::span<const CommandSpec> specs() { return framework_detail::kSpecs; }

// ------------------------------------------------------------ grid

void Grid::num(std::uint32_t row, std::uint32_t col, double x) { put(row, col, or_error(x, CellError::Num)); }

// An empty value is ignored altogether: it neither takes a cell nor stretches the report, so a
// trailing empty result does not widen the output range.
void Grid::put(std::uint32_t row, std::uint32_t col, Value v) {
  if (v.is_empty()) return;
  rows_ = std::max(rows_, row + 1);
  cols_ = std::max(cols_, col + 1);
  cells_.emplace_back(Pos{row, col}, std::move(v));
}

// Has no check for emptiness, unlike put(): an empty text is stored and counts towards the
// report's size.
void Grid::txt(std::uint32_t row, std::uint32_t col, std::string_view text) {
  rows_ = std::max(rows_, row + 1);
  cols_ = std::max(cols_, col + 1);
  cells_.emplace_back(Pos{row, col}, Value::text(text));
}

// An empty string skips a column: {"", "df", "SS"} at column 0 puts "df" in column 1 and "SS" in
// column 2.
void Grid::labels(std::uint32_t row, std::uint32_t col, std::initializer_list<std::string_view> texts) {
  for (std::string_view t : texts) {
    if (!t.empty()) txt(row, col, t);
    ++col;
  }
}

void Grid::finish() {
  // Most tools store each position once, in order.
  if (std::adjacent_find(cells_.begin(), cells_.end(), [](const auto& a, const auto& b) {
        // The test is "not strictly ascending", so two equal neighbours count as disorder as well
        // and duplicates never take the early return.
        return !(a.first < b.first);
      }) == cells_.end())
    return;
  // Stable, so the later of two stores at one position comes last and is kept.
  std::stable_sort(cells_.begin(), cells_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Compacts in place by keeping the last of each run. For positions P, P, Q the first is skipped,
  // the second moves to slot 0, Q to slot 1, and the list is cut to two.
  std::size_t out = 0;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (i + 1 < cells_.size() && cells_[i + 1].first == cells_[i].first) continue;
    // The check avoids moving an element onto itself when nothing has been dropped yet.
    if (out != i) cells_[out] = std::move(cells_[i]);
    ++out;
  }
  cells_.resize(out);
}

// A binary search, so it is valid only on sorted cells: after finish(), or while a tool has stored
// them in order. A position never stored reads as an empty value.
Value Grid::at(std::uint32_t row, std::uint32_t col) const {
  auto it = std::lower_bound(cells_.begin(), cells_.end(), Pos{row, col},
                             [](const auto& e, const Pos& p) { return e.first < p; });
  return it != cells_.end() && it->first == Pos{row, col} ? it->second : Value();
}

// ------------------------------------------------------------ readers

EngineError invalid(std::string message) { return EngineError::invalid_params(std::string(kCommand), std::move(message)); }

// `k2` is an alternative key, tried only when `k1` gives no string; the error message names `k1`
// either way. Parameters are checked before the document, so a missing range is reported even with
// no workbook open.
std::expected<std::pair<std::size_t, RangeRef>, EngineError> input_range(Session& s, const json& p,
                                                                         std::string_view k1,
                                                                         std::optional<std::string_view> k2) {
  auto text = str_param(p, k1);
  if (!text && k2) text = str_param(p, *k2);
  if (!text || framework_detail::blank(*text)) return std::unexpected(invalid(fmt::format("missing `{}` (the input range)", k1)));
  if (!s.has_doc()) return std::unexpected(EngineError::no_workbook());
  auto r = parse_range(*s.doc()->workbook, core::text::trim(*text), kCommand);
  if (!r) return r;
  if (framework_detail::cells_of(r->second) > framework_detail::kMaxInputCells)
    return std::unexpected(
        invalid(fmt::format("the input range is too large ({} cells at most)", framework_detail::kMaxInputCells)));
  return r;
}

// Cuts the range into one Var per column, or per row when `rows` is set. A1:C10 by columns gives
// three variables of ten values, or nine each with `labels`.
std::expected<std::vector<Var>, EngineError> variables(Session& s, std::size_t sheet_index, const RangeRef& range,
                                                       bool rows, bool labels, DefaultName default_name) {
  const auto* sheet = s.has_doc() ? s.doc()->workbook->sheet(sheet_index) : nullptr;
  if (!sheet) return std::unexpected(EngineError::no_workbook());
  const std::uint32_t count = rows ? range.end.row - range.start.row + 1 : range.end.col - range.start.col + 1;
  const std::uint32_t length = rows ? range.end.col - range.start.col + 1 : range.end.row - range.start.row + 1;
  std::vector<Var> out(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    Var& v = out[i];
    v.values.reserve(length);
    for (std::uint32_t k = 0; k < length; ++k) {
      const CellRef at = rows ? CellRef{range.start.row + i, range.start.col + k}
                              : CellRef{range.start.row + k, range.start.col + i};
      v.values.push_back(sheet->value(at));
    }
    if (labels && !v.values.empty()) {
      // The name is the cell's displayed text, so a header holding a number or date works as a
      // label too.
      std::string text = v.values.front().display();
      // The label cell is removed even when it is blank, which keeps all variables equally long; a
      // blank one merely leaves the name to the default.
      v.values.erase(v.values.begin());
      if (!framework_detail::blank(text)) v.name = std::move(text);
    }
    // `default_name` may be null, in which case the name stays empty and the caller fills it in,
    // as single() does.
    if (v.name.empty() && default_name) v.name = default_name(i);
  }
  return out;
}

// One text, logical or error value fails the whole list. With `skip_blanks`, empty cells are
// dropped and later values move up: 1, blank, 3 becomes {1, 3}, so indexes no longer match the
// sheet's rows.
std::expected<std::vector<double>, EngineError> numbers(const std::vector<Value>& values, bool skip_blanks) {
  std::vector<double> out;
  out.reserve(values.size());
  for (const Value& v : values) {
    if (v.is_number())
      out.push_back(v.as_number());
    else if (!(skip_blanks && v.is_empty()))
      return std::unexpected(plain(kNonNumeric));
  }
  return out;
}

std::expected<std::vector<std::pair<std::string, std::vector<double>>>, EngineError> matrix_vars(Session& s,
                                                                                                  const json& p) {
  auto in = input_range(s, p, "range", "input");
  if (!in) return std::unexpected(in.error());
  auto vars = variables(s, in->first, in->second, by_rows(p), flag(p, "labels"), column_spaced);
  if (!vars) return std::unexpected(vars.error());
  if (vars->size() > framework_detail::kMaxVariables)
    return std::unexpected(invalid(fmt::format("too many variables ({} at most)", framework_detail::kMaxVariables)));
  std::vector<std::pair<std::string, std::vector<double>>> out;
  for (Var& v : *vars) {
    // Blanks are refused rather than skipped, so every variable has the same length and values
    // with the same index belong to the same observation.
    auto xs = numbers(v.values, false);
    if (!xs) return std::unexpected(xs.error());
    out.emplace_back(std::move(v.name), std::move(*xs));
  }
  return out;
}

namespace {
namespace framework_detail {
std::string no_name(std::size_t) { return {}; }

// One row or one column read as one variable.
std::expected<Var, EngineError> line_var(Session& s, const json& p, std::size_t sheet, const RangeRef& r,
                                         DefaultName name) {
  // A single cell is not wide and is read as a column of one value. Reading a wide range by rows,
  // and any other by columns, is what yields exactly one variable; `groupedBy` plays no part.
  const bool wide = r.end.col > r.start.col;
  if (wide && r.end.row > r.start.row) return std::unexpected(plain(kSingleLine));
  auto vars = variables(s, sheet, r, wide, flag(p, "labels"), name);
  if (!vars) return std::unexpected(vars.error());
  if (vars->empty()) return std::unexpected(invalid("empty input range"));
  return std::move(vars->front());
}
}  // namespace framework_detail
}  // namespace

std::expected<std::vector<double>, EngineError> series(Session& s, const json& p) {
  auto in = input_range(s, p, "range", "input");
  if (!in) return std::unexpected(in.error());
  auto v = framework_detail::line_var(s, p, in->first, in->second, framework_detail::no_name);
  if (!v) return std::unexpected(v.error());
  return numbers(v->values, false);
}

std::expected<Var, EngineError> single(Session& s, const json& p, std::string_view key, std::string_view name) {
  auto in = input_range(s, p, key, std::nullopt);
  if (!in) return std::unexpected(in.error());
  auto v = framework_detail::line_var(s, p, in->first, in->second, nullptr);
  if (!v) return v;
  // The fallback name applies only if there was no label or a blank one, so a heading from the
  // sheet takes precedence.
  if (v->name.empty()) v->name = std::string(name);
  return v;
}

std::expected<TwoSamples, EngineError> two_samples(Session& s, const json& p, bool skip_blanks) {
  TwoSamples out;
  auto a = single(s, p, "range1", "Variable 1");
  if (!a) return std::unexpected(a.error());
  auto b = single(s, p, "range2", "Variable 2");
  if (!b) return std::unexpected(b.error());
  auto x = numbers(a->values, skip_blanks);
  if (!x) return std::unexpected(x.error());
  auto y = numbers(b->values, skip_blanks);
  if (!y) return std::unexpected(y.error());
  // Checked after blanks are dropped, so a long range with one number in it is refused. It
  // guarantees that var_s has at least one degree of freedom for each sample.
  if (x->size() < 2 || y->size() < 2) return std::unexpected(plain("Each input range needs at least two numbers."));
  out.a = std::move(*a);
  out.b = std::move(*b);
  out.x = std::move(*x);
  out.y = std::move(*y);
  return out;
}

// An empty list gives 0 / 0, which is NaN; or_error or Grid::num turns that into an error value.
double mean(const std::vector<double>& xs) {
  double sum = 0;
  for (double x : xs) sum += x;
  return sum / static_cast<double>(xs.size());
}

// Divides by n - 1: for 2, 4, 6 the mean is 4, the squares add up to 8 and the result is 4. Fewer
// than two values give NaN, not a division by zero.
double var_s(const std::vector<double>& xs) {
  if (xs.size() < 2) return std::nan("");
  const double m = mean(xs);
  double ss = 0;
  for (double x : xs) ss += (x - m) * (x - m);
  return ss / static_cast<double>(xs.size() - 1);
}

// A missing key, null, array or object reads as false. Strings count only as "1" or "true" in any
// case, and are not trimmed, so "yes" is false.
bool flag(const json& p, std::string_view key) {
  const json* v = framework_detail::get(p, key);
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  if (v->is_string()) {
    const auto& t = v->get_ref<const std::string&>();
    return t == "1" || core::text::iequals_ascii(t, "true");
  }
  return false;
}

// A percent sign is dropped without scaling: both 95 and "95%" give 95, not 0.95. Unusable input
// gives nullopt, the same as a missing key, so the caller cannot tell the two apart.
std::optional<double> num(const json& p, std::string_view key) {
  const json* v = framework_detail::get(p, key);
  if (!v) return std::nullopt;
  double x = 0;
  if (v->is_number()) {
    x = v->get<double>();
  } else if (v->is_string()) {
    std::string_view t = core::text::trim(v->get_ref<const std::string&>());
    while (!t.empty() && t.back() == '%') t.remove_suffix(1);
    t = core::text::trim(t);
    // std::from_chars does not accept a leading plus sign, so it is removed first.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), x);
    // The whole text must be consumed, so "12abc" is rejected rather than read as 12.
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // std::from_chars also parses "inf" and "nan", which are filtered out here.
  if (!std::isfinite(x)) return std::nullopt;
  return x;
}

bool by_rows(const json& p) {
  const auto t = str_param(p, "groupedBy");
  return t && framework_detail::lower_ascii(*t).starts_with("row");
}

// Runs a worksheet function by name outside any cell. An unknown name comes back as a #NAME?
// value, not as an EngineError, so it would appear in the report like any other cell error.
Value call(std::string_view name, std::vector<Value> args) {
  const functions::FnSpec* row = functions::lookup_function(name);
  if (!row) return Value::error(CellError::Name);
  std::vector<functions::Arg> list;
  list.reserve(args.size());
  for (Value& v : args) {
    // Stops at the first infinite or NaN argument, so a failed intermediate result shows as #NUM!
    // and is never passed to the function.
    if (v.is_number() && !std::isfinite(v.as_number())) return Value::error(CellError::Num);
    list.push_back(functions::Arg::val(std::move(v)));
  }
  FnHost host;
  return functions::call(*row, list, host);
}

Value callf(std::string_view name, double a, double b) { return call(name, {Value::number(a), Value::number(b)}); }
Value callf(std::string_view name, double a, double b, double c) {
  return call(name, {Value::number(a), Value::number(b), Value::number(c)});
}

Value or_error(double x, CellError e) {
  if (!std::isfinite(x)) return Value::error(e);
  // Negative zero compares equal to 0 and is replaced by plain 0.0, which keeps "-0" out of the
  // report.
  return Value::number(x == 0 ? 0.0 : x);
}

void pair_row(Grid& g, std::uint32_t row, std::string_view label, Value a, Value b) {
  g.txt(row, 0, label);
  g.put(row, 1, std::move(a));
  g.put(row, 2, std::move(b));
}

std::string column_spaced(std::size_t i) { return fmt::format("Column {}", i + 1); }
std::string column_tight(std::size_t i) { return fmt::format("Column{}", i + 1); }

// Takes the sums of squares and of products around the means. For x = 1, 2, 3 and y = 2, 4, 6 they
// are 2, 8 and 4, so r = 4 / sqrt(16) = 1.
Value correlation(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.empty()) return Value::error(CellError::Div0);
  const double mx = mean(x), my = y.empty() ? 0.0 : mean(y);
  double sxx = 0, syy = 0, sxy = 0;
  for (double v : x) sxx += (v - mx) * (v - mx);
  for (double v : y) syy += (v - my) * (v - my);
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) sxy += (x[i] - mx) * (y[i] - my);
  // Written as a negated comparison so that NaN is caught along with zero; a constant series has
  // no spread and gives #DIV/0!.
  if (!(sxx * syy > 0)) return Value::error(CellError::Div0);
  const double r = sxy / std::sqrt(sxx * syy);
  if (!std::isfinite(r)) return Value::error(CellError::Num);
  return Value::number(r == 0 ? 0.0 : r);
}

// Expects a figure already in percent: 95 becomes "95.0%", while 0.95 would become "0.9%" or
// "1.0%" depending on its binary rounding.
std::string percent_text(double x) { return fmt::format("{:.1f}%", x); }

}  // namespace engine::cmd::analysis
