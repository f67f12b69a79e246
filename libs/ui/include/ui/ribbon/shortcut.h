#pragma once
// The ribbon's key chords: a key pressed with the command modifier (Ctrl, or Command on
// the Mac) reaching a formatting, fill, file or dialog action directly.
#include <string>

namespace ui {
class SheetApp;
}

namespace ui::ribbon {

struct ChordAction {
  enum class Kind { None, Command, Dialog, Print, TypeDate };
  Kind kind = Kind::None;
  std::string id;
  std::string args;  // JSON text; empty means {}
  friend bool operator==(const ChordAction&, const ChordAction&) = default;
};

// What `key` (a GLFW key code) does with the command modifier held; Shift is the only
// other modifier that changes it.
ChordAction chord_action(int key, bool shift);

// Carries out the chord of `key`; a key outside the table does nothing. Commands then
// ask the grid to keep the active cell in view.
void shortcut(SheetApp& app, int key, int mods);

// The serial number (1900 date system) of the local wall-clock time `epoch_ms` after
// 1970 UTC; a clock before 1970 gives 46302.
double local_serial(double epoch_ms);
// The date part of a 1900-system serial as "m/d/yyyy" (today's date as typed by a chord).
std::string date_text(double serial);
// Today's local date as `date_text` writes it.
std::string today_text();

}  // namespace ui::ribbon
