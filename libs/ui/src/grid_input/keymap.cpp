/*
 * Maps key chords to spreadsheet actions and carries them out. A constant table pairs each key
 * with two sets of exact modifier combinations, one for the Mac and one for other platforms;
 * lookup searches it without touching the app, and dispatch performs what was found. Commands and
 * dialogs go to the app by id with JSON parameters, while the remaining kinds are worked out here
 * from the selection, the sheet and the visible area. Menus and pickers are not opened directly:
 * dispatch records the request in app.grid_input.
 */
#include "ui/grid_input/keymap.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "core/addr.h"
#include "core/text.h"
#include "engine/display.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "numfmt/numfmt.h"
#include "common.h"
#include "ui/grid/look.h"
#include "ui/ribbon/shortcut.h"
#include "ui/sheet_app.h"

namespace ui::keymap {
namespace {

namespace pk = platform::key;
using nlohmann::json;

// Chords as ui::platform modifier bits; M is the Mac Command key.
constexpr int S = platform::kModShift, C = platform::kModCtrl, A = platform::kModAlt, M = platform::kModSuper;
// Every mask is used as a bit position in a 16-bit set, so the four modifier bits together must
// not exceed 15.
constexpr int kAllMods = S | C | A | M;

constexpr int kF1 = pk::kF1;
// Counts from one, so f(1) is kF1 itself, and relies on the function keys having consecutive
// codes.
constexpr int f(int n) { return kF1 + n - 1; }

// The six Mac chords that set borders, zoom and a few others.
constexpr std::uint16_t kMacBorders = static_cast<std::uint16_t>(
    (1u << (M | A)) | (1u << (M | A | S)) | (1u << (C | A)) | (1u << (C | A | S)) | (1u << (M | C | A)) |
    (1u << (M | C | A | S)));

// A set of exact chords: bit m stands for the modifier bits m.
using Chords = std::uint16_t;
// Sets one bit per listed combination. chords({0}) is the set holding only "no modifiers" and has
// the value 1, unlike kNone, which is 0 and matches nothing. Matching is exact: chords({C}) does
// not take Ctrl+Shift.
constexpr Chords chords(std::initializer_list<int> list) {
  Chords set = 0;
  for (int m : list) set = static_cast<Chords>(set | (1u << m));
  return set;
}
constexpr Chords kNone = 0;

struct Row {
  int key;
  Kind kind;
  // The command id or dialog name. Kinds that dispatch works out itself leave it empty.
  const char* id;
  // Must be valid JSON text: dispatch parses it when the chord is pressed, and json::parse throws
  // on a malformed string.
  const char* params;
  // Percentage points to add to the zoom; the other kinds leave it 0.
  int step;
  Chords mac;
  Chords other;
  bool mac_borders;  // the six Mac chords count as well
};

// Searched from the top, and the first row that takes the chord wins, so a new row sharing a key
// and chord with an earlier one has no effect for that chord. A key may appear many times with
// different chords: off the Mac, '2' with Ctrl is bold and with Ctrl+Shift is a time format. A row
// with kNone for a platform is inactive there, except that mac_borders can still enable it on the
// Mac.
const Row kTable[] = {
    {pk::kDown, Kind::ListPicker, "", "{}", 0, chords({A}), chords({A}), false},
    {pk::kDown, Kind::Command, "home.borders", R"({"preset":"bottom"})", 0, kNone, kNone, true},
    {pk::kLeft, Kind::Command, "sheet.previous", "{}", 0, chords({A}), kNone, false},
    {pk::kLeft, Kind::Command, "home.borders", R"({"preset":"left"})", 0, kNone, kNone, true},
    {pk::kLeft, Kind::Command, "data.ungroup", "{}", 0, kNone, chords({A | S}), false},
    {pk::kRight, Kind::Command, "sheet.next", "{}", 0, chords({A}), kNone, false},
    {pk::kRight, Kind::Command, "home.borders", R"({"preset":"right"})", 0, kNone, kNone, true},
    {pk::kRight, Kind::Command, "data.group", "{}", 0, kNone, chords({A | S}), false},
    {pk::kUp, Kind::Command, "home.borders", R"({"preset":"top"})", 0, kNone, kNone, true},
    {pk::kSpace, Kind::Command, "selection.row", "{}", 0, chords({S}), chords({S}), false},
    {pk::kSpace, Kind::Command, "selection.column", "{}", 0, chords({C}), chords({C}), false},
    {pk::kSpace, Kind::Command, "edit.selectAll", "{}", 0, chords({M | S, M | C | S}), chords({C | S}), false},
    {pk::kHome, Kind::SelectToRowStart, "", "{}", 0, chords({S}), chords({S}), false},
    {pk::kHome, Kind::SelectToStart, "", "{}", 0, chords({M | S, M | C | S}), chords({C | S}), false},
    {pk::kEnd, Kind::SelectToLastCell, "", "{}", 0, chords({M | S, M | C | S}), chords({C | S}), false},
    {pk::kPageUp, Kind::ScreenLeft, "", "{}", 0, chords({A, A | S}), chords({A, A | S}), false},
    {pk::kPageDown, Kind::ScreenRight, "", "{}", 0, chords({A, A | S}), chords({A, A | S}), false},
    {key::kComma, Kind::Command, "home.decreaseFontSize", "{}", 0, chords({M | S, M | C | S}), chords({C | S}), false},
    {key::kPeriod, Kind::Command, "home.increaseFontSize", "{}", 0, chords({M | S, M | C | S}), chords({C | S}), false},
    {key::kBacktick, Kind::Command, "home.numberFormat", R"({"format":"General"})", 0, chords({C | S, M | C | S}), chords({C | S}), false},
    {key::kMinus, Kind::Command, "home.borders", R"({"preset":"none"})", 0, chords({C | S, M | C | S}), chords({C | S}), true},
    {key::kMinus, Kind::Zoom, "", "{}", -10, kNone, chords({C | A, C | A | S}), false},
    {key::kPlus, Kind::Zoom, "", "{}", 10, kNone, chords({C | A, C | A | S}), true},
    {key::kEquals, Kind::Zoom, "", "{}", 10, kNone, chords({C | A, C | A | S}), true},
    {key::kEquals, Kind::Command, "formulas.autoSum", "{}", 0, kNone, chords({A}), false},
    {key::kSemicolon, Kind::InsertDate, "", "{}", 0, chords({C, M | C}), kNone, false},
    {key::kSemicolon, Kind::InsertTime, "", "{}", 0, chords({M, C | S, M | C | S}), chords({C | S}), false},
    {key::kQuote, Kind::FormulaFromAbove, "", "{}", 0, chords({C, M | C}), chords({C}), false},
    {key::kQuote, Kind::ValueFromAbove, "", "{}", 0, chords({C | S, M | C | S}), chords({C | S}), false},
    {'0', Kind::Command, "home.borders", R"({"preset":"outside"})", 0, kNone, kNone, true},
    {'1', Kind::Command, "home.numberFormat", R"({"code":"#,##0.00"})", 0, chords({C | S, M | C | S}), chords({C | S}), false},
    {'2', Kind::Command, "home.numberFormat", R"({"code":"h:mm AM/PM"})", 0, chords({C | S, M | C | S}), chords({C | S}), false},
    {'2', Kind::Command, "home.bold", "{}", 0, kNone, chords({C}), false},
    {'3', Kind::Command, "home.numberFormat", R"({"code":"d-mmm-yy"})", 0, chords({C | S, M | C | S}), chords({C | S}), false},
    {'3', Kind::Command, "home.italic", "{}", 0, kNone, chords({C}), false},
    {'4', Kind::Command, "home.numberFormat", R"j({"code":"$#,##0.00_);($#,##0.00)"})j", 0, chords({C | S, M | C | S}), chords({C | S}),
     false},
    {'4', Kind::Command, "home.underline", "{}", 0, kNone, chords({C}), false},
    {'5', Kind::Command, "home.numberFormat", R"({"code":"0%"})", 0, chords({C | S, M | C | S}), chords({C | S}), false},
    {'5', Kind::Command, "home.strikethrough", "{}", 0, kNone, chords({C}), false},
    {'6', Kind::Command, "home.numberFormat", R"({"code":"0.00E+00"})", 0, chords({C | S, M | C | S}), chords({C | S}), false},
    {'7', Kind::Command, "home.borders", R"({"preset":"outside"})", 0, chords({C | S, M | C | S}), chords({C | S}), false},
    {'8', Kind::Command, "selection.currentRegion", "{}", 0, chords({C | S, M | C | S}), chords({C | S}), false},
    {'E', Kind::Command, "home.alignCenter", "{}", 0, chords({M, M | C}), kNone, false},
    {'E', Kind::Command, "edit.flashFill", "{}", 0, chords({C}), kNone, false},
    {'F', Kind::Dialog, "formatCells", R"({"tab":"Font"})", 0, kNone, chords({C | S}), false},
    {'G', Kind::Dialog, "statistics", "{}", 0, kNone, chords({C | S}), false},
    {'H', Kind::Dialog, "find", R"({"replace":true})", 0, chords({M | S, M | C | S}), kNone, false},
    {'J', Kind::Command, "data.ungroup", "{}", 0, chords({M | S, M | C | S}), kNone, false},
    {'K', Kind::Command, "data.group", "{}", 0, chords({M | S, M | C | S}), kNone, false},
    {'L', Kind::Command, "home.alignLeft", "{}", 0, chords({M, M | C}), kNone, false},
    {'L', Kind::Dialog, "defineName", "{}", 0, chords({C}), kNone, false},
    {'L', Kind::Command, "insert.table", "{}", 0, kNone, chords({C}), false},
    {'L', Kind::Command, "data.filter", "{}", 0, chords({M | S, C | S, M | C | S}), chords({C | S}), false},
    {'P', Kind::Command, "file.print", "{}", 0, chords({M, M | C}), chords({C}), false},
    {'R', Kind::Dialog, "sort", "{}", 0, chords({M | S, M | C | S}), kNone, false},
    {'R', Kind::Command, "view.collapseRibbon", "{}", 0, kNone, kNone, true},
    {'U', Kind::EditCell, "", "{}", 0, chords({C, M | C}), kNone, false},
    {'V', Kind::Dialog, "pasteSpecial", "{}", 0, chords({M | C, M | C | S}), chords({C | A, C | A | S}), true},
    {f(1), Kind::Command, "view.collapseRibbon", "{}", 0, chords({M, M | C}), chords({C}), false},
    {f(1), Kind::Command, "insert.chart", "{}", 0, chords({A}), chords({A}), false},
    {f(1), Kind::Command, "home.insertSheet", "{}", 0, chords({A | S}), chords({A | S}), false},
    {f(2), Kind::Dialog, "comment", R"({"threaded":false})", 0, chords({S}), chords({S}), false},
    {f(2), Kind::Dialog, "comment", R"({"threaded":true})", 0, chords({M | S, C | S, M | C | S}), chords({C | S}), false},
    {f(3), Kind::Dialog, "defineName", "{}", 0, chords({M, M | C}), kNone, false},
    {f(3), Kind::Dialog, "nameManager", "{}", 0, kNone, chords({C}), false},
    {f(3), Kind::Dialog, "insertFunction", "{}", 0, chords({S}), chords({S}), false},
    {f(3), Kind::Command, "formulas.createFromSelection", "{}", 0, chords({M | S, M | C | S}), chords({C | S}), false},
    {f(4), Kind::Command, "file.close", "{}", 0, chords({M, M | C}), chords({C}), false},
    {f(5), Kind::Dialog, "goTo", "{}", 0, chords({0}), chords({0}), false},
    {f(5), Kind::Dialog, "find", "{}", 0, chords({S}), chords({S}), false},
    {f(7), Kind::Dialog, "spelling", "{}", 0, chords({0}), chords({0}), false},
    {f(9), Kind::Command, "formulas.calculateSheet", "{}", 0, chords({S}), chords({S}), false},
    {f(9), Kind::Command, "formulas.calculateNow", "{}", 0, kNone, chords({C | A, C | A | S}), true},
    {f(10), Kind::CellMenu, "", "{}", 0, chords({S}), chords({S}), false},
    {f(10), Kind::Dialog, "errorChecking", "{}", 0, chords({A | S}), chords({A | S}), false},
    {f(11), Kind::Command, "home.insertSheet", "{}", 0, chords({S}), chords({S}), false},
    {f(12), Kind::Command, "file.saveAs", "{}", 0, chords({0}), chords({0}), false},
};

// Keys for which lookup trusts the reported key even when a physical one is given.
bool is_navigation(int k) {
  return k == pk::kUp || k == pk::kDown || k == pk::kLeft || k == pk::kRight || k == pk::kInsert ||
         k == pk::kDelete || k == pk::kHome || k == pk::kEnd || k == pk::kPageUp || k == pk::kPageDown;
}

// Shifts the platform's set so that the bit for this combination lands lowest. mods must already
// be masked to the four modifier bits, as lookup does, or the shift could run past the set. With
// mac_borders, Alt together with Command, Control or both matches too, with or without Shift.
bool row_takes(const Row& r, int mods, bool mac) {
  Chords set = mac ? r.mac : r.other;
  if (mac && r.mac_borders) set = static_cast<Chords>(set | kMacBorders);
  return (set >> mods) & 1u;
}

// Starts editing the active cell with `text`, the caret after its last character.
void edit_with(SheetApp& app, std::string text) {
  app.begin_edit(std::move(text));
  // begin_edit may leave no edit open, and then there is no caret to place.
  if (app.edit) app.edit->caret = core::text::char_count(app.edit->text);
}

bool is1904(const model::workbook::Workbook& wb) { return wb.date_system == core::date::DateSystem::D1904; }

}  // namespace

// Prefers the physical key, so a shifted symbol still finds its row: k '@' with physical '2'
// searches for '2'. Navigation keys, and calls without a physical key, use k. Modifiers must match
// a listed combination exactly, and nullopt tells the caller that the chord is free for other
// handlers.
std::optional<Action> lookup(int k, std::optional<int> physical, int mods, bool mac) {
  int key = is_navigation(k) || !physical ? k : *physical;
  mods &= kAllMods;
  // Off the Mac the table names no Super chord; agents' "cmd" chords arrive as Ctrl+Super.
  if (!mac) mods &= ~M;
  for (const Row& r : kTable)
    if (r.key == key && row_takes(r, mods, mac)) return Action{r.kind, r.id, r.params, r.step};
  return std::nullopt;
}

// Building the parameters through json escapes quotes and backslashes, which number format codes
// often contain. The code must be valid UTF-8, since dump throws on other bytes.
Action number_format(std::string_view code) {
  return Action{Kind::Command, "home.numberFormat", json{{"code", code}}.dump(), 0};
}

Action borders(std::string_view preset) { return Action{Kind::Command, "home.borders", json{{"preset", preset}}.dump(), 0}; }

// Converts Unix milliseconds to a day serial in the 1900 date system, where 1970-01-01 is 25569:
// half a day, 43,200,000 ms, gives 25569.5. No time zone is applied, and a negative time yields
// the fixed serial instead.
double now_serial(double epoch_ms) {
  if (epoch_ms < 0) return 46302.5;
  return epoch_ms / 86'400'000.0 + 25'569.0;
}

// Counts whole default-width columns in the scrolling part of the view, from 1 to kMaxCols. The
// frozen width is taken off before dividing by the scale, so it must be in the same units as
// view.cells. A view 1000 wide with 100 frozen at scale 1.5 leaves 600, and columns of 64 give
// 9.375, so 9. A bad scale counts as 1, and widths below 1 are raised to 1.
std::uint32_t screen_columns(const View& view, float default_col_width) {
  float scale = view.scale > 0 ? view.scale : 1.f;
  float w = std::max(1.f, (view.cells.max.x - view.cells.min.x - view.frozen_w) / scale);
  float dw = std::isfinite(default_col_width) ? std::max(1.f, default_col_width) : 1.f;
  float n = std::floor(w / dw);
  return n < 1 || !std::isfinite(n) ? 1u : static_cast<std::uint32_t>(std::min(n, float(core::addr::kMaxCols)));
}

// Ignores the cell's own number format: a cell holding 0.5 and shown as 50% gives "0.5".
std::string general_text(const model::sheet::Sheet& sheet, bool date1904, std::uint32_t row, std::uint32_t col) {
  return numfmt::format_value(sheet.value({row, col}), engine::display::parsed("General"), date1904).text;
}

// Returns true whenever the table has the chord, even if the action then changes nothing, so the
// caller must treat the key as used. Alt+Down on a cell without a dropdown, for instance, does not
// fall through to moving the selection. False means that nothing was done and other handlers may
// try the key.
bool dispatch(SheetApp& app, const platform::KeyEvent& ev, bool frame_has_text, const View& view, bool mac) {
  if (!ev.pressed) return false;
  // AltGr arrives as Ctrl+Alt off macOS: a chord that typed a character is no shortcut.
  if (!mac && (ev.mods & C) && (ev.mods & A) && frame_has_text) return false;
  // The event carries a single key code, so it serves as both the reported and the physical key.
  auto action = lookup(ev.key, ev.key, ev.mods, mac);
  if (!action) return false;
  const engine::DocState* doc = app.session.doc();
  const model::sheet::Sheet* sheet = grid_input::active_sheet(app);
  core::addr::CellRef active, anchor;
  if (doc) {
    active = doc->selection.active;
    anchor = doc->selection.anchor;
  }
  auto& st = app.grid_input;
  switch (action->kind) {
    case Kind::Command:
      app.run_or_alert(action->id, json::parse(action->params));
      // Set after the command whatever its outcome, as the selection may have moved.
      st.reveal = true;
      break;
    case Kind::Dialog:
      app.open_dialog(action->id, json::parse(action->params));
      break;
    case Kind::InsertDate:
    case Kind::InsertTime: {
      std::string text;
      if (doc) {
        double ms = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
        // The local wall clock as a 1900-system serial: the same text whatever the workbook's system.
        double t = ribbon::local_serial(ms);
        if (action->kind == Kind::InsertDate) {
          text = ribbon::date_text(t);
        } else {
          // Only the fraction of the day is formatted: a serial ending in .75 becomes 6:00 PM. The
          // value is in the 1900 system, hence the false for date1904.
          auto v = core::value::Value::number(t - std::trunc(t));
          text = numfmt::format_value(v, engine::display::parsed("h:mm AM/PM"), false).text;
        }
      }
      edit_with(app, std::move(text));
      break;
    }
    case Kind::FormulaFromAbove:
    case Kind::ValueFromAbove: {
      // Row 0 has no cell above, and row is unsigned, so active.row - 1 would wrap round to a huge
      // row. The chord is still used up, and no edit opens.
      if (active.row == 0) break;
      std::string text;
      if (doc && sheet)
        text = action->kind == Kind::FormulaFromAbove
                   ? engine::display::edit_text(*doc->workbook, *sheet, active.row - 1, active.col)
                   : general_text(*sheet, is1904(*doc->workbook), active.row - 1, active.col);
      edit_with(app, std::move(text));
      break;
    }
    case Kind::SelectToStart:
    case Kind::SelectToLastCell:
    case Kind::SelectToRowStart: {
      // The new range spans the anchor and the target, in whichever order they lie: anchor C5 with
      // target A1 gives A1:C5. The active cell stays where it was. Without a used range, the last
      // cell falls back to A1.
      core::addr::CellRef target{0, 0};
      if (action->kind == Kind::SelectToLastCell) {
        if (auto used = sheet ? sheet->used_range() : std::nullopt) target = used->end;
      } else if (action->kind == Kind::SelectToRowStart) {
        target = {active.row, 0};
      }
      // The corners are sorted because the target may lie above or left of the anchor, while a
      // range needs its start first.
      core::addr::RangeRef r{{std::min(target.row, anchor.row), std::min(target.col, anchor.col)},
                             {std::max(target.row, anchor.row), std::max(target.col, anchor.col)}};
      (void)app.session.run("selection.set", json{{"active", active.a1()}, {"range", r.a1()}});
      // Puts the anchor back after the command, so that the next extending chord measures from the
      // same cell whatever selection.set made of it.
      if (app.session.has_doc()) app.session.docs[app.session.active].selection.anchor = anchor;
      st.reveal = true;
      break;
    }
    case Kind::ScreenRight:
    case Kind::ScreenLeft: {
      // Signed, because the count is negated to go left; negating the unsigned result would wrap.
      auto n = static_cast<std::int64_t>(screen_columns(view, sheet ? sheet->default_col_width : 1.f));
      (void)app.session.run("selection.move", json{{"dc", action->kind == Kind::ScreenRight ? n : -n},
                                                   {"dr", 0},
                                                   {"extend", (ev.mods & S) != 0}});
      st.reveal = true;
      break;
    }
    case Kind::EditCell:
      app.begin_edit(std::nullopt);
      break;
    case Kind::CellMenu:
      // The menu opens at the middle of the active cell. Without a cell_rect callback there is no
      // position, so no menu is requested.
      if (view.cell_rect) {
        platform::Rect r = view.cell_rect(active.row, active.col);
        st.cell_menu = platform::Vec2{(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2};
      }
      break;
    case Kind::ListPicker:
      // A filter button takes precedence over a validation list on the same cell.
      if (sheet && grid::has_filter_button(*sheet, active.row, active.col)) {
        platform::Vec2 at{};
        if (view.cell_rect) {
          platform::Rect r = view.cell_rect(active.row, active.col);
          // The lower left corner, so that the menu hangs below the cell. Without cell_rect the
          // position stays at the origin.
          at = {r.min.x, r.max.y};
        }
        st.filter_menu = std::pair{active, at};
      } else if (sheet)
        for (const auto& v : sheet->validations) {
          // Rules that show no dropdown are passed over, and the first remaining one that covers
          // the active cell is enough: only the cell is stored, not the rule.
          if (!v.in_cell_dropdown) continue;
          if (std::any_of(v.ranges.begin(), v.ranges.end(), [&](const core::addr::RangeRef& r) { return r.contains(active); })) {
            st.list_picker = active;
            break;
          }
        }
      break;
    case Kind::Zoom: {
      std::int64_t zoom = sheet ? sheet->zoom : 100;
      // Keeps the zoom between 10 and 400 percent: 100 becomes 110 or 90, 395 plus 10 stops at
      // 400, and 10 minus 10 stays at 10.
      std::int64_t percent = std::clamp<std::int64_t>(std::min<std::int64_t>(zoom + action->step, INT_MAX), 10, 400);
      app.run_or_alert("view.zoom", json{{"percent", percent}});
      break;
    }
  }
  return true;
}

}  // namespace ui::keymap
