// Row height fitting after an edit: rows grow for larger fonts, wrapped text and
// line feeds, and shrink back when the reason is gone. User-set heights stay.
#include <algorithm>
#include <cmath>

#include "cmd/modules.h"
#include "core/text.h"
#include "engine/cell_fit.h"
#include "engine/display.h"
#include "engine/transaction.h"

namespace engine::cmd {

namespace {
namespace rowfit_detail {

constexpr float kMaxHeight = 546.0f;

float one_line(float f, float d) { return std::max(std::round(f * 1.8f), d * f / 11.0f); }

// Lines split at line feeds; a final line feed starts no further line.
template <class F>
void each_line(std::string_view text, F&& f) {
  while (true) {
    auto nl = text.find('\n');
    if (nl == std::string_view::npos) {
      f(text);
      return;
    }
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    f(line);
    text.remove_prefix(nl + 1);
    if (text.empty()) return;
  }
}

}  // namespace rowfit_detail
}  // namespace

void auto_row_height(model::workbook::Workbook& wb, std::size_t sheet_index, std::uint32_t row) {
  using namespace rowfit_detail;
  const auto* sheet = wb.sheet(sheet_index);
  if (!sheet) return;
  const model::features::LineInfo* rec = sheet->rows.find(row);
  if (rec && rec->custom) return;
  auto cells = sheet->cells.row(row, 0, core::addr::kLastCol);
  bool plain = std::all_of(cells.begin(), cells.end(), [&](model::store::RowItem item) {
    const model::cell::Cell& e = item.cell;
    const auto& st = wb.styles.get(e.style);
    return st.font.size <= 11.0f && !cell_fit::wraps(st.align, false) && st.align.rotation == 0 &&
           !(e.value.is_text() && e.value.as_text().find('\n') != std::string_view::npos);
  });
  if (plain) {
    if (rec && rec->size)
      wb.sheet_mut(sheet_index)->rows.update(row, row, [](model::features::LineInfo& r) { r.size.reset(); },
                                             model::features::LineMap::Gaps::Skip, true);
    return;
  }
  const float d = sheet->default_row_height;
  float h = d;
  for (const model::store::RowItem item : cells) {
    const model::cell::Cell& e = item.cell;
    const auto& st = wb.styles.get(e.style);
    const float f = st.font.size;
    if (e.value.is_empty() && !e.formula) {
      if (f <= 11.0f) continue;
      h = std::max(h, std::min(one_line(f, d), kMaxHeight));
      continue;
    }
    std::string text;
    if (sheet->show_formulas && e.formula && !display::formula_hidden(wb, *sheet, row, item.col))
      text = "=" + e.formula->text();
    else
      text = display::value_text(wb, *sheet, row, item.col);
    const int rotation = st.align.rotation;
    if (rotation != 0) {
      // Turned or stacked text stands up the row: its length counts, not its lines. Line
      // feeds print as blanks; measured by the wider of the fit's and the face's widths.
      std::ranges::replace_if(text, [](char c) { return c == '\r' || c == '\n'; }, ' ');
      const double size = std::clamp(static_cast<double>(f), 1.0, 409.0);
      const pdf::Font face = cell_fit::face(st.font.name, st.font.bold, st.font.italic);
      const double length = rotation == 255 ? static_cast<double>(core::text::char_count(text))
                                            : std::max(cell_fit::width(face, text, size), pdf::text_width(face, text, size));
      const auto units = std::ceil(cell_fit::turned_height(length, size, rotation) * 96.0 / 72.0 - 1e-6);
      h = std::max(h, std::min(static_cast<float>(units), kMaxHeight));
      continue;
    }
    std::uint64_t lines = 0;
    // A number is never cut into lines, wrapping or not.
    const bool number = e.value.is_number() && !(sheet->show_formulas && e.formula);
    const double size = std::clamp(static_cast<double>(f), 1.0, 409.0);
    if (!cell_fit::wraps(st.align, number)) {
      each_line(text, [&](std::string_view) { ++lines; });
    } else {
      // The lines the grid and paper wrap it into, in the room they wrap it to.
      const double room = cell_fit::room(0.75 * sheet->col_width(item.col), 0.75 * 9 * st.align.indent);
      lines = cell_fit::cell_lines(size, room, text, cell_fit::face(st.font.name, st.font.bold, st.font.italic)).size();
    }
    lines = std::max<std::uint64_t>(lines, 1);
    // Several lines take the height the grid and paper show them in, in whole units.
    const float height =
        lines == 1 ? one_line(f, d)
                   : static_cast<float>(std::ceil(cell_fit::wrapped_height(size, lines) * 96.0 / 72.0 - 1e-6));
    h = std::max(h, std::min(height, kMaxHeight));
  }
  const bool sized = std::fabs(h - d) >= 0.5f;
  wb.sheet_mut(sheet_index)->rows.update(row, row, [&](model::features::LineInfo& r) {
    if (sized)
      r.size = h;
    else
      r.size.reset();
  }, model::features::LineMap::Gaps::Fill, true);
}

}  // namespace engine::cmd
