// Writing a pivot report onto its sheet: placement checks, styles from the pivot style
// name, column widths, and the charts that follow.
#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "cmd/modules.h"
#include "core/date.h"
#include "engine/display.h"
#include "engine/pivot.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "numfmt/numfmt.h"
#include "pivot/pivot_parts.h"

namespace engine::pivot {

using model::style::Color;
using model::style::Style;
using model::style::StyleId;

// Places a computed pivot report on its sheet, or returns a message and leaves the sheet's cells
// as they were. `refresh` computes the report, derives its range from the anchor, runs the
// placement checks, and builds styled cells and column widths in local lists before it touches the
// sheet. The colours come from `look`, which reads them out of the style name. The pivot's
// `last_range` links one run to the next: it tells `refresh` which cells are the pivot's own and
// `clear_output` what to remove.
PivotLook look(std::string_view name) {
  if (name.starts_with("PivotStyle")) name.remove_prefix(10);
  enum class Family { Light, Medium, Dark } family = Family::Light;
  // Light with accent 4 is the fallback for an unknown name; a known family with an unreadable
  // number keeps its family and this accent.
  int accent = 4;
  std::optional<std::string_view> rest;
  for (auto [word, fam] : {std::pair{std::string_view("Light"), Family::Light},
                           std::pair{std::string_view("Medium"), Family::Medium},
                           std::pair{std::string_view("Dark"), Family::Dark}}) {
    if (name.starts_with(word)) {
      family = fam;
      rest = name.substr(word.size());
      break;
    }
  }
  if (rest) {
    std::string_view digits = *rest;
    // `from_chars` takes no plus sign, so one is removed here; a second sign is refused below.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::uint32_t n = 0;
    const char* end = digits.data() + digits.size();
    auto [ptr, ec] = std::from_chars(digits.data(), end, n);
    if (!digits.empty() && ec == std::errc() && ptr == end && digits.front() != '+' && digits.front() != '-') {
      // Numbers repeat in cycles of seven: 1 gives accent 1, 2 to 7 give 4 to 9, and 8 gives 1
      // again. Zero counts as 1, which also keeps the subtraction from wrapping.
      const std::uint32_t r = (std::max<std::uint32_t>(n, 1) - 1) % 7;
      accent = r == 0 ? 1 : static_cast<int>(r) + 3;
    }
  }
  const auto a = static_cast<std::uint8_t>(accent);
  switch (family) {
    case Family::Medium:
      return {Color::theme(a, 0), Color::theme(0, 0), Color::theme(a, 0), Color::theme(a, 800)};
    case Family::Dark:
      return {Color::theme(1, 0), Color::theme(0, 0), Color::theme(a, 0), Color::theme(a, 600)};
    case Family::Light: break;
  }
  return {Color::theme(a, 800), Color::automatic(), Color::theme(a, 400), Color::theme(a, 800)};
}

// Does nothing for a bad index or a pivot that has no recorded output, so calling it twice is
// harmless.
void clear_output(model::workbook::Workbook& wb, std::size_t sheet, std::size_t pivot) {
  const auto* s = wb.sheet(sheet);
  if (!s || pivot >= s->pivots.size() || !s->pivots[pivot].last_range) return;
  auto* m = wb.sheet_mut(sheet);
  // The cells go first, because the range is read from the field that is reset next.
  m->take_cells(*m->pivots[pivot].last_range);
  m->pivots[pivot].last_range.reset();
}

// Returns the range written, or the message to show. `replace` lifts only the check for existing
// data; overlaps, protection and the sheet's edges refuse regardless.
std::expected<RangeRef, std::string> refresh(model::workbook::Workbook& wb, std::size_t sheet, std::size_t pivot,
                                             bool replace, const Source* source) {
  using Tag = RowKind::Tag;
  const auto* s = wb.sheet(sheet);
  if (!s || pivot >= s->pivots.size()) return std::unexpected(std::string(kNoSuchPivot));
  // Read where it stands, not copied: below, the record is written only at the end (its
  // `last_range`), after the last read of `pt`.
  const model::features::PivotTable& pt = s->pivots[pivot];
  auto computed = compute(wb, pt, sheet, source);
  if (!computed) return std::unexpected(computed.error());
  const Output& out = *computed;

  // An empty report still claims one cell, which keeps `nrows - 1` and `ncols - 1` from wrapping.
  const std::uint64_t nrows = std::max<std::size_t>(out.rows.size(), 1);
  const std::uint64_t ncols = std::max<std::size_t>(out.width, 1);
  // The report starts `rows_above` rows over the anchor if they exist: anchor row 4 with 2 above
  // starts at 2, while anchor row 1 with 2 above stays at 1.
  const std::uint32_t top =
      out.rows_above <= pt.anchor.row ? pt.anchor.row - static_cast<std::uint32_t>(out.rows_above) : pt.anchor.row;
  // The sums are 64-bit, so this must come before the narrowing below. A report may end exactly on
  // the last row or column.
  if (pt.anchor.col + ncols > core::addr::kMaxCols || top + nrows > core::addr::kMaxRows)
    return std::unexpected(std::string(kNoFitChoose));
  const RangeRef range{{top, pt.anchor.col},
                       {top + static_cast<std::uint32_t>(nrows - 1), pt.anchor.col + static_cast<std::uint32_t>(ncols - 1)}};

  // The pivot's own old range is skipped, since a refresh normally lands on it.
  for (std::size_t i = 0; i < s->pivots.size(); ++i)
    if (i != pivot && s->pivots[i].last_range && ranges_meet(*s->pivots[i].last_range, range))
      return std::unexpected(std::string(kOverlapPivot));
  if (s->protection) return std::unexpected(std::string(kProtected));
  // The source is resolved again even when the caller passes `source`. One that doesn't resolve,
  // or lies on another sheet, can't conflict.
  if (auto src = resolve_inner(wb, pt.source, sheet, 0); src && src->first == sheet && ranges_meet(src->second, range))
    return std::unexpected(std::string(kOverlapSource));
  for (const auto& t : s->tables)
    if (ranges_meet(t.range, range)) return std::unexpected(std::string(kOverlapTable));
  if (!replace) {
    // Cells inside the previous output count as the pivot's own and are overwritten without
    // asking.
    auto ours = [&](CellRef at) { return pt.last_range && pt.last_range->contains(at); };
    auto refuse = [&](CellRef at) {
      return std::unexpected(fmt::format(fmt::runtime(kExistingData), quote_sheet(s->name), at.a1()));
    };
    // A cell with formatting alone doesn't block the report, but a formula does even when its
    // value is empty.
    for (const auto& item : s->cells.iter_range(range))
      if ((!item.cell.value.is_empty() || item.cell.formula) && !ours(item.pos)) return refuse(item.pos);
    // The map is walked from the range's start to its last row, so positions in between can lie
    // outside its columns; `contains` filters those out.
    for (auto it = s->spill_values.lower_bound(range.start); it != s->spill_values.end() && it->first.row <= range.end.row;
         ++it)
      if (range.contains(it->first) && !it->second.is_empty() && !ours(it->first)) return refuse(it->first);
  }

  // Styles and cells, before anything changes.
  const PivotLook pl = look(pt.style);
  // Found ahead of the main loop because only the last header row gets the bottom border.
  std::optional<std::size_t> last_header;
  for (std::size_t i = 0; i < out.row_kinds.size(); ++i)
    if (out.row_kinds[i].tag == Tag::Header) last_header = i;
  // Different look keys can produce equal styles, for instance body cells in the first and second
  // columns, so styles are matched again here before interning.
  std::unordered_map<Style, StyleId, model::style::StyleHash> ids;
  std::vector<std::pair<CellRef, model::cell::Cell>> cells;
  std::vector<float> widths(out.width, 0.0f);  // per report column
  const bool is1904 = wb.date_system == core::date::DateSystem::D1904;
  struct Look {
    StyleId id = 0;
    float size = 11;
    bool bold = false;
    numfmt::NumberFormat format;
  };
  std::unordered_map<std::string, Look> by_look;
  std::string key;
  numfmt::Formatted shown;
  for (std::size_t i = 0; i < out.rows.size(); ++i) {
    const RowKind kind = out.row_kinds[i];
    if (kind.tag == Tag::Gap) continue;
    for (std::size_t j = 0; j < out.rows[i].size(); ++j) {
      const OutCell& oc = out.rows[i][j];
      // Blanks in these rows are left out, so a filter's fill covers only cells with content.
      if ((kind.tag == Tag::Filter || kind.tag == Tag::Placeholder) && oc.value.is_empty()) continue;
      const bool label = oc.role == CellRole::RowLabel || oc.role == CellRole::ColumnLabel;
      const bool total = oc.role == CellRole::Subtotal || oc.role == CellRole::GrandTotal;
      // A total's caption lines up with the labels, while its number keeps the default alignment.
      const bool left = label || (total && !oc.value.is_number());
      const std::uint8_t indent = std::min<std::uint8_t>(oc.indent, 15);
      const bool last = last_header && *last_header == i;
      // Cells of one look share one id: the look is found once, not per cell.
      key.clear();
      // The key must carry every input the style below depends on; a new one left out would give
      // cells another cell's look. The flags add up, so a bold, left-aligned first column gives 1
      // + 2 + 8 = 11. The format code goes last because its length varies.
      key.push_back(static_cast<char>(kind.tag));
      key.push_back(static_cast<char>((kind.bold ? 1 : 0) | (j == 0 ? 2 : 0) | (last ? 4 : 0) | (left ? 8 : 0)));
      key.push_back(static_cast<char>(indent));
      if (oc.num_fmt) key += *oc.num_fmt;
      auto cached = by_look.find(key);
      if (cached == by_look.end()) {
        Style st;
        switch (kind.tag) {
          case Tag::Filter:
            st.font.bold = j == 0;
            st.fill = {model::style::PatternType::Solid, pl.filter_fill, Color::automatic()};
            break;
          case Tag::Header:
            st.font.bold = true;
            st.fill = {model::style::PatternType::Solid, pl.header_fill, Color::automatic()};
            st.font.color = pl.header_font;
            if (last) st.borders.bottom = {model::style::BorderStyle::Thin, pl.border};
            break;
          case Tag::Body: st.font.bold = kind.bold; break;
          case Tag::Subtotal: st.font.bold = true; break;
          case Tag::GrandTotal:
            st.font.bold = true;
            st.borders.top = {model::style::BorderStyle::Thin, pl.border};
            break;
          case Tag::Placeholder:
            st.font.italic = true;
            st.font.color = Color::theme(1, 500);
            break;
          case Tag::Gap: break;
        }
        if (left) st.align.h = model::style::HAlign::Left;
        st.align.indent = indent;
        if (oc.num_fmt) st.num_fmt = model::style::NumFmt::create(*oc.num_fmt);
        StyleId sid = 0;
        if (auto found = ids.find(st); found != ids.end()) {
          sid = found->second;
        } else {
          sid = wb.styles.intern(st);
          ids.emplace(st, sid);
        }
        // Size, weight and parsed format are read back from the interned style once per look,
        // ready for measuring each cell.
        const Style& used = wb.styles.get(sid);
        cached = by_look.emplace(key, Look{sid, used.font.size, used.font.bold,
                                           display::parsed(used.num_fmt.code())}).first;
      }
      const Look& lk = cached->second;
      const StyleId id = lk.id;
      // An empty cell is kept only if it has a style to show, such as a header's fill.
      if (id == 0 && oc.value.is_empty()) continue;
      const CellRef at{top + static_cast<std::uint32_t>(i), pt.anchor.col + static_cast<std::uint32_t>(j)};
      if (!oc.value.is_empty()) {
        numfmt::format_value(oc.value, lk.format, is1904, shown);
        // Indent and padding add to the text: a width of 60 at indent 2 gives 60 + 18 + 14 = 92,
        // before the cap.
        float w = cmd::format::approx_text_width(lk.size, shown.text, lk.bold) + static_cast<float>(indent) * 9.0f + 14.0f;
        w = std::min(w, kMaxAutoWidth);
        widths[j] = std::max(widths[j], w);
      }
      // The loops append by row, then column, which is the order `put_sorted` needs.
      cells.emplace_back(at, model::cell::Cell(oc.value, {}, id));
    }
  }

  auto* m = wb.sheet_mut(sheet);
  // The old output goes as well as the new range, so a report that shrinks from 10 rows to 6
  // leaves no stale rows behind.
  if (m->pivots[pivot].last_range) m->take_cells(*m->pivots[pivot].last_range);
  m->take_cells(range);
  m->cells.put_sorted(std::move(cells));
  for (std::size_t j = 0; j < widths.size(); ++j) {
    const float w = widths[j];
    // Zero means nothing was measured in this column. Otherwise a column is only ever widened, and
    // a hidden one is left alone.
    if (w <= 0) continue;
    const auto col = pt.anchor.col + static_cast<std::uint32_t>(j);
    const auto info = m->cols.get(col);
    if (info.hidden) continue;
    if (w > m->col_width(col)) {
      const float width = w;
      m->cols.update(col, col, [&](model::features::LineInfo& li) { li.size = width; });
    }
  }
  m->pivots[pivot].last_range = range;
  // A copy, so the name passed on doesn't depend on a sheet that `rebind_charts` may open for
  // change.
  const std::string sheet_name = m->name;
  rebind_charts(wb, sheet_name, pt.name, top, pt.anchor.col, out);
  return range;
}

}  // namespace engine::pivot
