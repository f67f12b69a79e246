// Advanced filter: a list tested row by row against a criteria range (rows OR'ed,
// cells AND'ed, computed criteria under blank labels), then hidden in place or copied.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "calc/recalc.h"
#include "cmd/modules.h"
#include "cmd/whatif.h"
#include "core/parse.h"
#include "core/text.h"
#include "engine/display.h"
#include "engine/params.h"
#include "engine/selection.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "formula/adjust.h"
#include "formula/ast.h"

namespace engine::cmd::whatif {

namespace {
namespace filter_detail {

constexpr std::string_view kId = "data.advancedFilter";
constexpr std::uint64_t kMaxListCells = 50'000'000;
constexpr std::uint64_t kMaxCriteriaRows = 10'000;
constexpr std::uint64_t kMaxCriteriaCols = 1'024;
// Rows tested times conditions: each test may format a cell or evaluate a formula.
constexpr std::uint64_t kMaxTests = 200'000'000;
constexpr std::string_view kListTooLarge = "the list range is too large";
constexpr std::string_view kCriteriaTooLarge = "the criteria range is too large";
constexpr std::string_view kOverlap = "The extract range can't overlap the list range.";

enum class Op : std::uint8_t { None, Eq, Ne, Lt, Gt, Le, Ge };

// A text criterion taken apart once: operator, operand and its reading as a number.
struct TextTest {
  Op op = Op::None;
  std::string lower;  // the operand, lower-cased
  std::optional<double> number;
  bool wild = false;
};

// One condition: a column test (the criterion and, for texts, its parts) or a computed
// test (a formula tree and the criteria cell it was read from).
struct Cond {
  std::size_t column = 0;
  Value criterion;
  TextTest text;
  // Having a tree makes this a computed test; `column`, `criterion` and `text` are then unused,
  // and `at` is unused otherwise.
  std::optional<formula::ast::Expr> tree;
  CellRef at;
};

using Criteria = std::vector<std::vector<Cond>>;

std::string shown_key(const model::workbook::Workbook& wb, const model::sheet::Sheet& s, std::uint32_t row,
                      std::uint32_t col) {
  return core::text::to_lower(core::text::trim(display::cell_text(wb, s, row, col)));
}

TextTest text_test(std::string_view s, bool is1904) {
  TextTest t;
  std::string_view operand = s;
  // The two-character operators go first, or `>=5` would be read as Gt with the operand `=5`. For
  // example `<>a*` becomes Ne with `a*` and the wildcard flag, and a lone `=` becomes Eq with an
  // empty operand.
  if (s.size() >= 2 && (s.starts_with("<>") || s.starts_with(">=") || s.starts_with("<="))) {
    t.op = s[0] == '<' ? (s[1] == '>' ? Op::Ne : Op::Le) : Op::Ge;
    operand = s.substr(2);
  } else if (!s.empty() && (s[0] == '<' || s[0] == '=' || s[0] == '>')) {
    t.op = s[0] == '<' ? Op::Lt : s[0] == '=' ? Op::Eq : Op::Gt;
    operand = s.substr(1);
  }
  t.lower = core::text::to_lower(operand);
  if (auto n = core::parse::parse_numeric(core::text::trim(operand), is1904)) t.number = n->value;
  t.wild = operand.find_first_of("*?") != std::string_view::npos;
  return t;
}

// Each criteria row below the labels becomes one group of conditions, including a blank row, whose
// empty group accepts every list row. A cell goes to a column test when its label equals a list
// header, and otherwise must hold a formula.
std::expected<Criteria, EngineError> read_criteria(const model::workbook::Workbook& wb,
                                                   const model::sheet::Sheet& list_sheet, RangeRef list,
                                                   const model::sheet::Sheet& crit_sheet, RangeRef crit) {
  const bool is1904 = wb.date_system == core::date::DateSystem::D1904;
  std::vector<std::string> headers;
  for (std::uint32_t c = list.start.col; c <= list.end.col; ++c)
    headers.push_back(shown_key(wb, list_sheet, list.start.row, c));
  std::vector<std::string> labels;
  for (std::uint32_t c = crit.start.col; c <= crit.end.col; ++c)
    labels.push_back(shown_key(wb, crit_sheet, crit.start.row, c));
  Criteria out;
  for (std::uint32_t r = crit.start.row + 1; r <= crit.end.row && r > crit.start.row; ++r) {
    auto& row = out.emplace_back();
    for (std::uint32_t c = crit.start.col; c <= crit.end.col; ++c) {
      const CellRef at{r, c};
      const auto* cell = crit_sheet.cells.get(at);
      const bool has_formula = cell && cell->formula;
      Value v = crit_sheet.value(at);
      // A formula with an empty result still counts as a condition; a truly blank cell adds none.
      if (!has_formula && v.is_empty()) continue;
      const std::string& label = labels[c - crit.start.col];
      // A blank label mustn't match a blank header, since it marks a computed test. Where headers
      // repeat, the first one wins.
      auto header = label.empty() ? headers.end() : std::find(headers.begin(), headers.end(), label);
      if (header != headers.end()) {
        Cond cond;
        cond.column = static_cast<std::size_t>(header - headers.begin());
        if (v.is_text()) cond.text = text_test(v.as_text(), is1904);
        cond.criterion = std::move(v);
        row.push_back(std::move(cond));
        continue;
      }
      std::optional<formula::ast::Expr> tree = has_formula ? cell->formula->expr_arc() : std::nullopt;
      if (!tree)
        return std::unexpected(
            EngineError::msg(fmt::format("The criteria label `{}` doesn't match a column of the list.", label)));
      Cond cond;
      cond.tree = std::move(tree);
      cond.at = at;
      row.push_back(std::move(cond));
    }
  }
  return out;
}

// Tests the rows of one list; each tested cell's shown text is made once per row.
class Tester {
 public:
  Tester(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet, std::size_t crit_sheet, RangeRef list,
         const Criteria& criteria)
      : wb_(wb), sheet_(sheet), crit_sheet_(crit_sheet), list_(list), criteria_(criteria),
        texts_(static_cast<std::size_t>(list.cols())) {}

  bool matches(std::uint32_t row) {
    if (criteria_.empty()) return true;
    row_ = row;
    // The cached texts belong to the previous row, so they go before a condition asks for one.
    for (auto& t : texts_) t.reset();
    for (const auto& conds : criteria_) {
      bool all = true;
      for (const Cond& c : conds)
        if (!(c.tree ? computed(c) : column(c))) {
          all = false;
          break;
        }
      if (all) return true;
    }
    return false;
  }

 private:
  const std::string& text(std::size_t column) {
    auto& t = texts_[column];
    if (!t) t = core::text::to_lower(display::cell_text(wb_, sheet_, row_, list_.start.col + std::uint32_t(column)));
    return *t;
  }

  // The formula is written for the first data row and moved down from there. With the header at
  // index 4, the list row at index 7 shifts by 2, so a relative B6 reads B8. It is evaluated as if
  // in its criteria cell, and a result that has no truth value counts as no match.
  bool computed(const Cond& c) {
    const auto moved = formula::adjust::shift_relative(*c.tree, std::int64_t(row_) - (list_.start.row + 1), 0);
    Value v = calc::recalc::evaluate_expr(wb_, crit_sheet_, c.at, moved).scalar();
    auto b = v.to_bool();
    return b && *b;
  }

  // The kind of the criterion chooses the comparison. Numbers, booleans and errors need a cell of
  // the same kind, so a number criterion passes over a text that looks like one; texts go on to
  // the operator rules.
  bool column(const Cond& c) {
    const Value v = sheet_.value({row_, list_.start.col + std::uint32_t(c.column)});
    const Value& k = c.criterion;
    if (k.is_empty()) return true;
    // The tolerance grows with the criterion but doesn't fall below 1e-12: for 1000 it is 1e-9.
    if (k.is_number())
      return v.is_number() && std::abs(v.as_number() - k.as_number()) <= std::max(std::abs(k.as_number()), 1.0) * 1e-12;
    if (k.is_bool()) return v.is_bool() && v.as_bool() == k.as_bool();
    if (k.is_error()) return v.is_error() && v.as_error() == k.as_error();
    if (!k.is_text()) return false;
    if (k.as_text().empty()) return true;
    const TextTest& t = c.text;
    // An operator on its own asks about blankness: `=` takes cells that show nothing, `<>` takes
    // cells that show something, and the other operators accept the row.
    if (t.op != Op::None && t.lower.empty()) {
      if (t.op == Op::Eq) return v.is_empty() || text(c.column).empty();
      if (t.op == Op::Ne) return !v.is_empty() && !text(c.column).empty();
      return true;
    }
    // Plain text is a prefix test: `app` finds `Apple`. A number cell against a numeric text such
    // as `5` compares values instead, so 50 isn't taken for a match.
    if (t.op == Op::None) {
      if (v.is_empty()) return false;
      if (v.is_number() && t.number)
        return std::abs(v.as_number() - *t.number) <= std::max(std::abs(*t.number), 1.0) * 1e-12;
      return edit::wildcard(text(c.column), t.lower + "*");
    }
    // With an operator the whole text must match, so `=app` finds `App` but not `Apple`.
    auto equal_text = [&] {
      return t.wild ? edit::wildcard(text(c.column), t.lower) : text(c.column) == t.lower;
    };
    if (!t.number && t.op == Op::Eq) return equal_text();
    if (!t.number && t.op == Op::Ne) return !equal_text();
    // -1, 0, 1, or nothing when the two cannot be ordered.
    std::optional<int> order;
    // Ordering needs two numbers or two texts. With a mixed pair or a blank cell `order` stays
    // empty, which makes Ne true and the other operators false: `<>5` accepts the text `abc`,
    // while `<5` rejects it.
    if (v.is_number() && t.number) {
      const double a = v.as_number(), b = *t.number;
      if (!std::isnan(a) && !std::isnan(b)) order = a < b ? -1 : a > b ? 1 : 0;
    } else if (!v.is_number() && !v.is_empty() && !t.number) {
      const int cmp = text(c.column).compare(t.lower);
      order = cmp < 0 ? -1 : cmp > 0 ? 1 : 0;
    }
    switch (t.op) {
      case Op::Eq: return order == 0;
      case Op::Ne: return order != 0;
      case Op::Lt: return order && *order < 0;
      case Op::Gt: return order && *order > 0;
      case Op::Le: return order && *order <= 0;
      case Op::Ge: return order && *order >= 0;
      case Op::None: break;
    }
    return false;
  }

  const model::workbook::Workbook& wb_;
  const model::sheet::Sheet& sheet_;
  std::size_t crit_sheet_;
  RangeRef list_;
  const Criteria& criteria_;
  std::vector<std::optional<std::string>> texts_;
  std::uint32_t row_ = 0;
};

// A row's duplicate key: its lower-cased shown texts, each prefixed by its length.
std::string row_key(const model::workbook::Workbook& wb, const model::sheet::Sheet& s, RangeRef list,
                    std::uint32_t row) {
  std::string key;
  for (std::uint32_t c = list.start.col; c <= list.end.col; ++c) {
    std::string t = core::text::to_lower(display::cell_text(wb, s, row, c));
    // The length keeps neighbouring texts apart: `ab`, `c` gives `2:ab1:c`, while `a`, `bc` gives
    // `1:a2:bc`.
    key += std::to_string(t.size());
    key.push_back(':');
    key += t;
  }
  return key;
}

// Both counts must be at least 1. Three rows from index 10 end at 12, and a block past the sheet
// edge is cut there.
RangeRef clipped(CellRef from, std::uint64_t rows, std::uint64_t cols) {
  return RangeRef{from,
                  {std::uint32_t(std::min<std::uint64_t>(from.row + rows - 1, core::addr::kLastRow)),
                   std::uint32_t(std::min<std::uint64_t>(from.col + cols - 1, core::addr::kLastCol))}};
}

bool overlap(RangeRef a, RangeRef b) {
  return a.start.row <= b.end.row && b.start.row <= a.end.row && a.start.col <= b.end.col && b.start.col <= a.end.col;
}

}  // namespace filter_detail
}  // namespace

// Verdicts for the data rows are worked out first against the unchanged workbook, and then either
// a copy or the row visibility is written in one edit.
std::expected<nlohmann::json, EngineError> advanced_filter(Session& session, const nlohmann::json& params) {
  using namespace filter_detail;
  const std::string id(kId);
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *doc->workbook;
  std::size_t list_sheet = static_cast<std::size_t>(wb.active_sheet);
  RangeRef list;
  if (auto text = str_param(params, "range")) {
    auto r = parse_range(wb, *text, kId);
    if (!r) return std::unexpected(r.error());
    std::tie(list_sheet, list) = *r;
  } else {
    const CellRef a = doc->selection.active;
    list = selection::current_region(*wb.sheets[list_sheet], a.row, a.col);
  }
  auto crit = range_arg(session, params, "criteria", kId);
  if (!crit) return std::unexpected(crit.error());
  if (list.rows() * list.cols() > kMaxListCells) return std::unexpected(bad(id, std::string(kListTooLarge)));
  if (crit->second.rows() > kMaxCriteriaRows || crit->second.cols() > kMaxCriteriaCols)
    return std::unexpected(bad(id, std::string(kCriteriaTooLarge)));
  const auto& sheet = *wb.sheets[list_sheet];
  auto criteria = read_criteria(wb, sheet, list, *wb.sheets[crit->first], crit->second);
  if (!criteria) return std::unexpected(criteria.error());
  std::uint64_t conditions = 0;
  for (const auto& row : *criteria) conditions += row.size();
  // A million data rows allow 200 conditions, counted over the criteria rows together; 201 are
  // refused.
  if ((list.rows() - 1) * conditions > kMaxTests) return std::unexpected(bad(id, std::string(kCriteriaTooLarge)));

  const bool unique = bool_param(params, "unique").value_or(false);
  Tester tester(wb, sheet, crit->first, list, *criteria);
  std::vector<bool> kept;
  kept.reserve(static_cast<std::size_t>(list.rows() - 1));
  std::unordered_set<std::string> seen;
  std::uint64_t matched = 0;
  // `kept[i]` belongs to row list.start.row + 1 + i; the loops below rely on that.
  for (std::uint32_t r = list.start.row + 1; r <= list.end.row && r > list.start.row; ++r) {
    bool keep = tester.matches(r);
    // Rows that fail the criteria aren't recorded, so they can't shadow a later match. The first
    // of several equal rows stays, and later ones count as unmatched.
    if (keep && unique) keep = seen.insert(row_key(wb, sheet, list, r)).second;
    kept.push_back(keep);
    matched += keep;
  }

  if (auto copy_to = str_param(params, "copyTo")) {
    auto target = parse_range(wb, *copy_to, kId);
    if (!target) return std::unexpected(target.error());
    const auto [target_sheet, target_range] = *target;
    const CellRef to = target_range.start;
    // The area cleared has the size of the whole list, so leftovers of a longer earlier extract go
    // too. With a list of 100 rows and 3 matches, 4 rows are written but 100 are cleared, which is
    // why the overlap test uses this area.
    const RangeRef clear = clipped(to, list.rows(), list.cols());
    if (target_sheet == list_sheet && overlap(clear, list)) return std::unexpected(plain(kOverlap));
    // The header row is copied first, so the extract has at least one row.
    std::vector<std::uint32_t> rows{list.start.row};
    for (std::size_t i = 0; i < kept.size(); ++i)
      if (kept[i]) rows.push_back(list.start.row + 1 + std::uint32_t(i));
    std::vector<std::pair<CellRef, model::cell::Cell>> cells;
    for (std::size_t k = 0; k < rows.size() && to.row + k <= core::addr::kLastRow; ++k)
      for (std::uint32_t c = list.start.col; c <= list.end.col; ++c) {
        const std::uint64_t tc = std::uint64_t(to.col) + (c - list.start.col);
        if (tc > core::addr::kLastCol) break;
        const CellRef from{rows[k], c};
        cells.emplace_back(CellRef{to.row + std::uint32_t(k), std::uint32_t(tc)},
                           model::cell::Cell(sheet.value(from), {}, sheet.style_id(from)));
      }
    const RangeRef extract = clipped(to, rows.size(), list.cols());
    auto written = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
      auto s = ctx.sheet_mut(target_sheet);
      if (!s) return std::unexpected(s.error());
      // Clearing must come before writing, or it would take the new cells away. Cells emptied here
      // are reported as changed along with the extract.
      for (const auto& [at, old] : (*s)->take_cells(clear)) ctx.changed.emplace_back(target_sheet, at);
      for (auto& [at, cell] : cells) (*s)->set_cell(at, std::move(cell));
      for (std::uint32_t r = extract.start.row; r <= extract.end.row; ++r)
        for (std::uint32_t c = extract.start.col; c <= extract.end.col; ++c) ctx.changed.emplace_back(target_sheet, CellRef{r, c});
      return {};
    });
    if (!written) return std::unexpected(written.error());
    return nlohmann::json{{"matched", matched}, {"range", extract.a1()}};
  }

  auto written = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = ctx.sheet_mut(list_sheet);
    if (!s) return std::unexpected(s.error());
    auto& lines = (*s)->rows;
    // Runs of equal verdicts take one update each.
    for (std::size_t i = 0; i < kept.size();) {
      // Verdicts 1 1 0 0 0 1 make three runs: indexes 0 to 1, 2 to 4, and 5.
      std::size_t j = i;
      while (j + 1 < kept.size() && kept[j + 1] == kept[i]) ++j;
      const std::uint32_t first = list.start.row + 1 + std::uint32_t(i), last = list.start.row + 1 + std::uint32_t(j);
      // Passing rows are unhidden as well, so rows hidden by an earlier filter come back.
      if (kept[i])
        lines.update(first, last, [](model::features::LineInfo& l) { l.hidden = false; },
                     model::features::LineMap::Gaps::Skip, true);
      else
        lines.update(first, last, [](model::features::LineInfo& l) { l.hidden = true; });
      i = j + 1;
    }
    // A list with just a header has no rows to report, and the start would lie past the end.
    if (!kept.empty()) ctx.visibility.emplace_back(list_sheet, list.start.row + 1, list.end.row);
    return {};
  });
  if (!written) return std::unexpected(written.error());
  // Duplicates dropped by `unique` are among the hidden rows.
  return nlohmann::json{{"hiddenRows", kept.size() - matched}, {"matched", matched}};
}

}  // namespace engine::cmd::whatif
