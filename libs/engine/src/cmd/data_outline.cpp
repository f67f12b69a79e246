// Outline commands: raising and lowering the outline level of rows or columns, hiding
// and showing the detail of one group, and showing the outline down to a level.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "cmd/data_parts.h"
#include "engine/outline.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/workbook.h"

namespace engine::cmd::data {

namespace {
namespace outline_detail {

using Json = nlohmann::json;
using core::addr::kLastCol;
using core::addr::kLastRow;
using model::features::LineInfo;
using model::features::LineMap;
using outline::OutlineGroup;

// Highest level a line can hold: group_lines stops raising here, and level_param lowers larger
// requests to it.
constexpr std::uint8_t kMaxLevel = 7;
// Cap on the lines one group_lines call touches, counted from `first`.
constexpr std::uint64_t kMaxLines = 1'048'576;

// A sheet name in front of the reference is dropped, since the outline commands work on the active
// sheet. A missing parameter gives nothing, so outline_lines can try its next source.
std::optional<RangeRef> range_text(const Json& params, std::string_view key) {
  auto text = str_param(params, key);
  if (!text) return std::nullopt;
  return RangeRef::parse(split_sheet(*text).reference);
}

// "level": a non-negative whole number, at most 7.
std::optional<std::uint8_t> level_param(const Json& params) {
  auto n = u32_param(params, "level");
  if (!n) return std::nullopt;
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(*n, kMaxLevel));
}

// "rows"/"cols" of showLevels: 0 counts as 1, above 8 as 8.
std::optional<std::uint8_t> show_level_param(const Json& params, std::string_view key) {
  // The upper bound is one above kMaxLevel: show_levels hides levels at or above the number, so 8
  // hides none of the levels 1 to 7, while 1 hides them all.
  auto n = u32_param(params, key);
  if (!n) return std::nullopt;
  return static_cast<std::uint8_t>(std::clamp<std::uint32_t>(*n, 1, 8));
}

std::expected<model::sheet::Sheet*, EngineError> active_sheet(Ctx& ctx) {
  return ctx.sheet_mut(ctx.workbook.active_sheet);
}

// Queues rows whose hidden state may have changed in ctx.visibility; column changes are not
// reported there.
void note_rows(Ctx& ctx, bool columns, std::uint32_t first, std::uint32_t last) {
  if (!columns) ctx.visibility.emplace_back(ctx.workbook.active_sheet, first, last);
}

std::uint32_t last_line(bool columns) { return columns ? kLastCol : kLastRow; }

void hide_group(LineMap& lines, const OutlineGroup& g, std::uint32_t limit) {
  // The collapsed mark goes on the line after the group, where show_group looks for it. A group
  // ending on the sheet's last line has no such line, hence the `limit` test.
  lines.update(g.first, g.last, [](LineInfo& i) { i.hidden = true; }, LineMap::Gaps::Skip);
  if (g.last < limit) lines.update(g.last + 1, g.last + 1, [](LineInfo& i) { i.collapsed = true; });
}

// Unhides the group but keeps collapsed subgroups shut. With rows 2 to 9 shown and a deeper group
// on 4 to 6 whose mark on 7 is set, rows 2, 3, 7, 8 and 9 appear. `all` must outlive the call, as
// `nested` points into it.
void show_group(LineMap& lines, const std::vector<OutlineGroup>& all, const OutlineGroup& g) {
  std::vector<const OutlineGroup*> nested;
  for (const auto& n : all) {
    // A deeper group ending on the same line as `g` shares its collapsed mark, so that mark cannot
    // tell that the deeper one was shut separately.
    if (n.level <= g.level || n.first < g.first || n.last > g.last || n.last == g.last) continue;
    const LineInfo* s = lines.find(n.last + 1);
    if (s && s->collapsed) nested.push_back(&n);
  }
  // Lines stay hidden only inside a collapsed nested group.
  lines.update(g.first, g.last, [](LineInfo& i) { i.hidden = false; }, LineMap::Gaps::Skip);
  // Must come after the unhiding above, which also opened the lines of these nested groups.
  for (const OutlineGroup* n : nested) lines.update(n->first, n->last, [](LineInfo& i) { i.hidden = true; }, LineMap::Gaps::Skip);
  lines.update(g.last + 1, g.last + 1, [](LineInfo& i) { i.collapsed = false; }, LineMap::Gaps::Skip);
}

}  // namespace outline_detail
}  // namespace

void group_lines(model::features::LineMap& lines, std::uint32_t first, std::uint32_t last, bool group) {
  using namespace outline_detail;
  // The sum is taken in 64 bits so that a `first` near the 32-bit limit cannot wrap. A `last`
  // before `first` ends the call without a change.
  const std::uint64_t end = std::min<std::uint64_t>(last, std::uint64_t(first) + kMaxLines - 1);
  if (first > end) return;
  const auto last_line = static_cast<std::uint32_t>(end);
  if (group) {
    lines.update(first, last_line, [](LineInfo& info) {
      // A line already at 7 stays at 7.
      info.outline = static_cast<std::uint8_t>(std::min<unsigned>(info.outline + 1u, kMaxLevel));
    });
    return;
  }
  lines.update(first, last_line, [](LineInfo& info) {
    if (info.outline > 0) --info.outline;
    // A line left at level 0 belongs to no group whose detail could be shown again, so it is
    // unhidden here.
    if (info.outline == 0) info.hidden = false;
  }, LineMap::Gaps::Skip);
  // Groups are worked out again after the lowering. If none ends at `end` any more, the collapsed
  // mark on the next line has lost its group and is cleared.
  const auto gs = outline::groups(lines);
  const bool ends_here = std::any_of(gs.begin(), gs.end(), [&](const OutlineGroup& g) { return g.last == end; });
  if (!ends_here && end < 0xFFFFFFFFull)
    lines.update(last_line + 1, last_line + 1, [](LineInfo& i) { i.collapsed = false; }, LineMap::Gaps::Skip);
}

// Explicit "rows" win over "cols", then the last selected range, or the active cell when there is
// none. Callers check has_doc first, because the active document is indexed directly.
OutlineLines outline_lines(const Session& session, const nlohmann::json& params) {
  using namespace outline_detail;
  if (auto r = range_text(params, "rows")) return {false, r->start.row, r->end.row};
  if (auto r = range_text(params, "cols")) return {true, r->start.col, r->end.col};
  const DocState& doc = session.docs[session.active];
  const RangeRef r = doc.selection.ranges.empty() ? RangeRef::cell(doc.selection.active) : doc.selection.ranges.back();
  const auto by = str_param(params, "by");
  bool columns;
  if (by == "rows")
    columns = false;
  else if (by == "cols" || by == "columns")
    columns = true;
  else
    columns = r.start.row == 0 && r.end.row == kLastRow && !(r.start.col == 0 && r.end.col == kLastCol);
  return columns ? OutlineLines{true, r.start.col, r.end.col} : OutlineLines{false, r.start.row, r.end.row};
}

std::expected<nlohmann::json, EngineError> group_cmd(Session& session, const nlohmann::json& params, bool group) {
  using namespace outline_detail;
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  const OutlineLines sel = outline_lines(session, params);
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = active_sheet(ctx);
    if (!s) return std::unexpected(s.error());
    group_lines(sel.columns ? (*s)->cols : (*s)->rows, sel.first, sel.last, group);
    // Only lowering can unhide rows, so grouping reports nothing.
    if (!group) note_rows(ctx, sel.columns, sel.first, sel.last + 1);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return Json();
}

std::expected<nlohmann::json, EngineError> detail(Session& session, const nlohmann::json& params, bool hide) {
  using namespace outline_detail;
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  const OutlineLines sel = outline_lines(session, params);
  const auto level = level_param(params);
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = active_sheet(ctx);
    if (!s) return std::unexpected(s.error());
    LineMap& lines = sel.columns ? (*s)->cols : (*s)->rows;
    // Taken once, before any change: `targets` and show_group hold pointers into this vector.
    const auto all = outline::groups(lines);
    // Keeps the deepest level among the fitting groups. For a cell in row 5 inside a level 1 group
    // on 2 to 9 and a level 2 group on 4 to 6, the level 2 group is picked unless "level" asks for
    // 1.
    auto pick = [&](auto&& fits) {
      std::vector<const OutlineGroup*> found;
      std::uint8_t deepest = 0;
      for (const auto& g : all)
        if ((!level || g.level == *level) && fits(g)) {
          found.push_back(&g);
          deepest = std::max(deepest, g.level);
        }
      std::erase_if(found, [&](const OutlineGroup* g) { return g->level != deepest; });
      return found;
    };
    // The groups holding the chosen lines, else those the chosen lines summarise.
    auto targets = pick([&](const OutlineGroup& g) { return g.first <= sel.first && g.last >= sel.last; });
    if (targets.empty())
      targets = pick([&](const OutlineGroup& g) {
        // Matches a group whose following line is among the chosen ones; 64 bits keep the `+ 1`
        // from wrapping. If this finds nothing too, the command succeeds without a change.
        return std::uint64_t(g.last) + 1 >= sel.first && std::uint64_t(g.last) + 1 <= sel.last;
      });
    for (const OutlineGroup* g : targets) {
      if (hide)
        hide_group(lines, *g, last_line(sel.columns));
      else
        show_group(lines, all, *g);
      note_rows(ctx, sel.columns, g->first, g->last + 1);
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return Json();
}

std::expected<nlohmann::json, EngineError> show_levels(Session& session, const nlohmann::json& params) {
  using namespace outline_detail;
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  const auto rows = show_level_param(params, "rows");
  const auto cols = show_level_param(params, "cols");
  if (!rows && !cols)
    return std::unexpected(
        bad("data.showLevels", "give `rows` or `cols`: the outline level to show (1 = top-level summaries only)"));
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = active_sheet(ctx);
    if (!s) return std::unexpected(s.error());
    auto apply = [&](LineMap& lines, std::uint8_t n, std::uint32_t limit) {
      const auto all = outline::groups(lines);
      // Lines at level 0 keep their hidden state. With n = 2, level 1 is shown, levels 2 to 7 are
      // hidden, and groups of level 2 or deeper get the collapsed mark after them.
      lines.update(0, 0xFFFFFFFFu, [&](LineInfo& info) {
        if (info.outline >= 1) info.hidden = info.outline >= n;
      }, LineMap::Gaps::Skip);
      for (const auto& g : all)
        if (g.last < limit) lines.update(g.last + 1, g.last + 1, [&](LineInfo& i) { i.collapsed = g.level >= n; });
    };
    if (rows) {
      apply((*s)->rows, *rows, kLastRow);
      note_rows(ctx, false, 0, kLastRow);
    }
    if (cols) apply((*s)->cols, *cols, kLastCol);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return Json();
}

}  // namespace engine::cmd::data
