// What a reference box writes for the cells picked on the sheet beside its dialog.
#include <string>

#include "formula/printer.h"
#include "ui/dialogs/state.h"

namespace ui::dialogs {

namespace {

using core::addr::RangeRef;

// Rows are counted from zero and written from one, so row 4 becomes "$5" after the column letters.
std::string absolute_cell(core::addr::CellRef c) {
  return "$" + core::addr::col_to_letters(c.col) + "$" + std::to_string(c.row + 1);
}

// A range whose two ends are equal collapses to one cell, with no colon.
std::string absolute(const RangeRef& r) {
  return r.start == r.end ? absolute_cell(r.start) : absolute_cell(r.start) + ":" + absolute_cell(r.end);
}

}  // namespace

// Both ends are zero-based and included: rows 0 to 2 give "1:3". A single line still gets both
// ends, as "5:5".
std::string line_span(std::uint32_t first, std::uint32_t last, bool columns) {
  auto line = [&](std::uint32_t i) { return columns ? core::addr::col_to_letters(i) : std::to_string(i + 1); };
  return line(first) + ":" + line(last);
}

std::string qualified_reference(std::string_view sheet, const RangeRef& r) {
  return "=" + formula::printer::quote_sheet(sheet) + "!" + absolute(r);
}

// Without `home`, `Cells` and `Absolute` name no sheet; `Qualified` names it even on the dialog's
// own sheet.
std::string pick_text(RefKind kind, const Pick& pick, std::optional<std::size_t> home) {
  const RangeRef& r = pick.range;
  // A pick on another sheet than the dialog's names its sheet.
  const std::string prefix =
      home && *home != pick.sheet ? formula::printer::quote_sheet(pick.sheet_name) + "!" : std::string();
  switch (kind) {
    case RefKind::None: break;
    case RefKind::Cells: return prefix + r.a1();
    case RefKind::Absolute: return "=" + prefix + absolute(r);
    case RefKind::Qualified: return qualified_reference(pick.sheet_name, r);
    // Whole rows and columns drop the prefix, so a pick on another sheet loses its sheet here.
    case RefKind::Rows: return line_span(r.start.row, r.end.row, false);
    case RefKind::Columns: return line_span(r.start.col, r.end.col, true);
    // Only the first column of a wider pick counts.
    case RefKind::Column: return core::addr::col_to_letters(r.start.col);
  }
  return {};
}

}  // namespace ui::dialogs
