/*
 * Turns a key code with its modifier bits into an action record and then carries that record out
 * on the app: running a command, opening a dialog, printing, or starting a cell edit. chord_action
 * is a pure lookup with no app involved, while shortcut has the effects. For the date key the path
 * runs from the system clock through local_serial, which gives a day serial in local time, to
 * date_text, which makes the text put in the edit.
 */
#include "ui/ribbon/shortcut.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>

#include "core/date.h"
#include "core/text.h"
#include "core/value.h"
#include "engine/display.h"
#include "numfmt/numfmt.h"
#include "ui/sheet_app.h"

namespace ui::ribbon {

namespace {

// The first five values are the ASCII codes of their characters, so they can share a switch with
// literals such as '0' and 'A'.
constexpr int kQuote = 39, kMinus = 45, kSemicolon = 59, kEquals = 61, kBacktick = 96, kKeypadAdd = 334;

ChordAction command(const char* id) { return {ChordAction::Kind::Command, id, ""}; }
ChordAction dialog(const char* id, const char* args = "") { return {ChordAction::Kind::Dialog, id, args}; }

}  // namespace

// Shift counts only in the cases that read it, so Shift with B is still bold.
ChordAction chord_action(int key, bool shift) {
  switch (key) {
    case kBacktick: return command("formulas.showFormulas");
    case kMinus: return dialog("deleteCells");
    case kEquals:
    case kKeypadAdd: return shift ? dialog("insertCells") : ChordAction{};
    case kSemicolon: return {ChordAction::Kind::TypeDate, "", ""};
    case '0': return command(shift ? "home.unhideColumns" : "home.hideColumns");
    case '1': return dialog("formatCells");
    case '9': return command(shift ? "home.unhideRows" : "home.hideRows");
    case 'A': return command("edit.selectAll");
    case 'B': return command("home.bold");
    case 'D': return command("edit.fillDown");
    case 'E': return command("edit.flashFill");
    case 'F': return shift ? command("data.filter") : dialog("find");
    case 'G': return dialog("goTo");
    case 'H': return dialog("find", R"({"replace":true})");
    case 'I': return command("home.italic");
    case 'K': return dialog("insertLink");
    case 'N': return command("file.new");
    case 'O': return command("file.open");
    case 'P': return {ChordAction::Kind::Print, "", ""};
    case 'R': return command("edit.fillRight");
    case 'S': return command(shift ? "file.saveAs" : "file.save");
    case 'T': return command(shift ? "formulas.autoSum" : "insert.table");
    case 'U': return command("home.underline");
    case 'W': return command("file.close");
    case 'Y': return command("edit.redo");
    case 'Z': return command(shift ? "edit.redo" : "edit.undo");
    case kQuote:
    default: return {};
  }
}

void shortcut(SheetApp& app, int key, int mods) {
  ChordAction a = chord_action(key, (mods & platform::kModShift) != 0);
  // Parsing an empty string would throw, so absent arguments become an empty object.
  auto args = [&] { return a.args.empty() ? nlohmann::json::object() : nlohmann::json::parse(a.args); };
  switch (a.kind) {
    case ChordAction::Kind::None: return;
    case ChordAction::Kind::Command:
      app.run_or_alert(a.id, args());
      app.grid_input.reveal = true;
      return;
    case ChordAction::Kind::Dialog: app.open_dialog(a.id, args()); return;
    case ChordAction::Kind::Print: app.print_now(nlohmann::json::object()); return;
    case ChordAction::Kind::TypeDate:
      // Nothing is committed: the user confirms or cancels the edit as usual.
      app.begin_edit(app.session.doc() ? today_text() : std::string());
      // begin_edit may leave no edit open, hence the test. The caret goes behind the last
      // character.
      if (app.edit) app.edit->caret = core::text::char_count(app.edit->text);
      return;
  }
}

double local_serial(double epoch_ms) {
  // The negated comparison also catches NaN, which a plain test for less than zero would let
  // through.
  if (!(epoch_ms >= 0)) return 46302;
  auto secs = static_cast<std::time_t>(std::floor(epoch_ms / 1000));
  std::tm local{};
  // If no local time can be worked out, the result is the UTC serial; 25569 is the serial of
  // 1970-01-01.
  if (!localtime_r(&secs, &local)) return epoch_ms / 86'400'000.0 + 25'569.0;
  // The wall clock of the local zone, counted as if it were UTC.
  std::int64_t days = core::date::days_from_civil(local.tm_year + 1900, unsigned(local.tm_mon + 1), unsigned(local.tm_mday));
  // The last term restores the part of a second that floor removed: 1500 ms gives secs 1 and adds
  // 0.5.
  double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + (epoch_ms / 1000 - double(secs));
  return double(days) + 25'569.0 + seconds / 86'400.0;
}

std::string date_text(double serial) {
  // The floor drops the time of day, so 45000.75 comes out as day 45000, 3/15/2023.
  auto v = core::value::Value::number(std::floor(serial));
  // The serial is in the 1900 system whatever the workbook's own system.
  return numfmt::format_value(v, engine::display::parsed("m/d/yyyy"), false).text;
}

std::string today_text() {
  double ms = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  return date_text(local_serial(ms));
}

}  // namespace ui::ribbon
