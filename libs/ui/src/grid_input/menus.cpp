/*
 * Builds the right-click menus for cells and for row or column headers, and carries out the item
 * picked from them. Each item pairs a label with a command string. The builders read the session's
 * clipboard to decide whether an insert item for cut or copied cells belongs in the list. The
 * chosen command string then comes back to the dispatcher, which opens a dialog, filters by the
 * active cell's value or passes the string on as an engine command.
 */
#include "ui/grid_input/menus.h"

#include <nlohmann/json.hpp>

#include "core/addr.h"
#include "engine/display.h"
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/sheet_app.h"

namespace ui::grid {
namespace {

using nlohmann::json;

// The empty command makes choose_menu_item return at once, so picking a separator does nothing.
const MenuItem kSeparator{"-", ""};

// Commands that open a dialog, with the dialog's name and arguments.
struct DialogItem {
  std::string_view command, dialog, args;
};
// The args are JSON text, parsed when the item is chosen, so each must be valid JSON. New Comment
// and New Note share one dialog and differ in the threaded flag.
constexpr DialogItem kDialogs[] = {
    {"ui:pasteSpecial", "pasteSpecial", "{}"}, {"ui:insertCells", "insertCells", "{}"},
    {"ui:deleteCells", "deleteCells", "{}"},   {"ui:insertPaste", "insertPaste", "{}"},
    {"ui:formatCells", "formatCells", "{}"},   {"ui:pickList", "pickList", "{}"},
    {"ui:defineName", "defineName", "{}"},     {"ui:insertLink", "insertLink", "{}"},
    {"ui:newComment", "comment", R"({"threaded":true})"},
    {"ui:newNote", "comment", R"({"threaded":false})"},
    {"ui:rowHeight", "rowHeight", "{}"},       {"ui:columnWidth", "columnWidth", "{}"},
};

// Filters the active cell's column by the text the grid shows in the active cell.
void filter_by_active_value(SheetApp& app) {
  const auto* doc = app.session.doc();
  if (!doc) return;
  const auto& wb = *doc->workbook;
  const auto* sheet = wb.sheet(static_cast<std::size_t>(wb.active_sheet));
  auto at = doc->selection.active;
  std::string text = sheet ? engine::display::cell_text(wb, *sheet, at.row, at.col) : std::string();
  // A sheet without an autofilter gets data.filter first, and the filterBy call follows whatever
  // that returns. The cell position and its text were copied out earlier, so nothing after this
  // command reads the sheet pointer.
  if (sheet && !sheet->autofilter) (void)app.run("data.filter", json::object());
  app.run_or_alert("data.filterBy", json{{"column", core::addr::col_to_letters(at.col)}, {"values", json::array({text})}});
}

}  // namespace

// Returns no item for an empty clipboard, or for a block of cells cut in this same document. Whole
// rows or columns are inserted directly, while a copied block goes through the insertPaste dialog.
std::optional<MenuItem> insert_copied_item(const engine::Session& session) {
  if (!session.clipboard) return std::nullopt;
  const auto& clip = *session.clipboard;
  const auto& r = clip.origin;
  // True when the range is whole rows or whole columns but not both, so a range covering the
  // entire sheet counts as a block.
  bool lines = r.is_whole_rows() != r.is_whole_cols();
  const auto* doc = session.doc();
  // A cut made in another document fails the id test and is offered as copied cells.
  bool own_cut = clip.cut && doc && clip.doc == doc->id;
  if (own_cut) return lines ? std::optional<MenuItem>(MenuItem{"Insert Cut Cells", "home.insertCopiedCells"}) : std::nullopt;
  if (lines) return MenuItem{"Insert Copied Cells", "home.insertCopiedCells"};
  return MenuItem{"Insert Copied Cells\u2026", "ui:insertPaste"};
}

std::vector<MenuItem> cell_menu_items(const engine::Session& session) {
  std::vector<MenuItem> items = {
      {"Cut", "edit.cut"},
      {"Copy", "edit.copy"},
      {"Paste", "edit.paste"},
      {"Paste Special\u2026", "ui:pasteSpecial"},
      kSeparator,
      {"Insert\u2026", "ui:insertCells"},
      {"Delete\u2026", "ui:deleteCells"},
      {"Clear Contents", "edit.clearContents"},
      kSeparator,
      {"Filter by Selected Cell's Value", "ui:filterValue"},
      {"Sort A to Z", "data.sortAscending"},
      {"Sort Z to A", "data.sortDescending"},
      kSeparator,
      {"New Comment", "ui:newComment"},
      {"New Note", "ui:newNote"},
      kSeparator,
      {"Format Cells\u2026", "ui:formatCells"},
      {"Pick From Drop-down List\u2026", "ui:pickList"},
      {"Define Name\u2026", "ui:defineName"},
      {"Link\u2026", "ui:insertLink"},
  };
  // Index 6 is the slot between Insert and Delete. Adding or removing an entry above it means
  // changing this number.
  if (auto extra = insert_copied_item(session)) items.insert(items.begin() + 6, *extra);
  return items;
}

std::vector<MenuItem> header_menu_items(const engine::Session& session, Axis axis) {
  bool rows = axis == Axis::Rows;
  std::vector<MenuItem> items = {
      {"Cut", "edit.cut"},
      {"Copy", "edit.copy"},
      {"Paste", "edit.paste"},
      kSeparator,
      {"Insert", rows ? "home.insertRows" : "home.insertColumns"},
      {"Delete", rows ? "home.deleteRows" : "home.deleteColumns"},
      {"Clear Contents", "edit.clearContents"},
      kSeparator,
      rows ? MenuItem{"Row Height\u2026", "ui:rowHeight"} : MenuItem{"Column Width\u2026", "ui:columnWidth"},
      rows ? MenuItem{"AutoFit Row Height", "home.autofitRowHeight"}
           : MenuItem{"AutoFit Column Width", "home.autofitColumnWidth"},
      {"Hide", rows ? "home.hideRows" : "home.hideColumns"},
      {"Unhide", rows ? "home.unhideRows" : "home.unhideColumns"},
  };
  if (!rows) items.push_back({"Sort A to Z", "data.sortAscending"});
  items.push_back({"Group", "data.group"});
  // Index 5 is the slot right after Insert. The sort and group items are appended at the end, so
  // they don't shift it.
  if (auto extra = insert_copied_item(session)) items.insert(items.begin() + 5, *extra);
  return items;
}

// Tries the dialog table first, then the filter command, and hands whatever is left to the engine
// with empty parameters. A new "ui:" command therefore needs a table row or a branch here, or it
// is run as an engine command.
void choose_menu_item(SheetApp& app, std::string_view command) {
  if (command.empty()) return;
  for (const auto& d : kDialogs)
    if (d.command == command) {
      app.open_dialog(d.dialog, json::parse(d.args));
      return;
    }
  if (command == "ui:filterValue") {
    filter_by_active_value(app);
    return;
  }
  app.run_or_alert(command, json::object());
}

}  // namespace ui::grid
