/*
 * Routes one frame's input events to the grid, or to the cell edit that is open. With no edit,
 * dialog or message in the way, keyboard takes the whole event queue, acts on what the grid
 * understands and gives the rest back in order. A key press is offered first to the keymap's
 * chords, then to the grid's own key table, then to the ribbon's chords. Typed text opens an edit
 * in app.edit, and from then on edit_keys handles typing, Backspace and the keys that commit or
 * cancel.
 */
#include "ui/grid/look.h"
#include "ui/grid_input/keyboard.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/addr.h"
#include "core/text.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "common.h"
#include "ui/grid_input/pointing.h"
#include "ui/input_filter.h"
#include "ui/ribbon/shortcut.h"
#include "ui/sheet_app.h"

namespace ui::grid {
namespace {

namespace pk = platform::key;
using nlohmann::json;
using platform::Event;
using platform::KeyEvent;

using namespace grid_input;

// Tests decoded code points, not bytes, because UTF-8 continuation bytes share the range 0x80 to
// 0x9F: "É" is C3 89, and a byte test would reject it. next_cp moves i forward, which is what ends
// the loop.
bool has_control_char(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size()) {
    char32_t cp = core::text::next_cp(t, i);
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return true;
  }
  return false;
}

// A text event is no typing when the same frame holds a command chord or Shift+Space.
bool text_is_chord(const std::vector<Event>& events, bool mac) {
  return std::any_of(events.begin(), events.end(), [&](const Event& e) {
    const auto* k = std::get_if<KeyEvent>(&e);
    // Alt chords are passed over so that AltGr, which arrives as Ctrl+Alt, can still type
    // characters.
    if (!k || !k->pressed || (k->mods & A)) return false;
    bool chord = (k->mods & C) || command_held(k->mods, mac);
    return chord || (k->key == pk::kSpace && (k->mods & S));
  });
}

// The command's result is dropped, so a refused selection raises no alert here, and reveal is set
// either way.
void select_cell(SheetApp& app, core::addr::CellRef at) {
  (void)app.session.run("selection.set", json{{"cell", at.a1()}});
  app.grid_input.reveal = true;
}

// The grid's own key table; false when the key means nothing here.
bool key_table(SheetApp& app, const KeyEvent& k, const KeyFrame& f) {
  const auto* sheet = active_sheet(app);
  bool shift = k.mods & S, alt = k.mods & A, ctrl = k.mods & C, command = command_held(k.mods, f.mac);
  bool rtl = sheet && sheet->right_to_left;
  auto move = [&](std::int64_t dr, std::int64_t dc) { selection_move(app, shift, command, dr, dc); };
  // Keys named without Command or Control do not match while either is held.
  bool plain = !ctrl && !command;
  switch (k.key) {
    case pk::kDown: move(1, 0); return true;
    case pk::kUp: move(-1, 0); return true;
    // Columns run leftwards in a right-to-left sheet, so Left there means the next higher column.
    // Without a sheet the left-to-right order applies.
    case pk::kLeft: move(0, rtl ? 1 : -1); return true;
    case pk::kRight: move(0, rtl ? -1 : 1); return true;
    case pk::kEscape:
      if (!plain) return false;
      app.session.clipboard.reset();
      return true;
    case pk::kTab:
      if (!plain) return false;
      app.move_after_enter(0, shift ? -1 : 1);
      return true;
    case pk::kBackspace:
    case pk::kDelete: {
      if (!plain) return false;
      if (sheet && delete_selected_object(app, *sheet)) return true;
      app.run_or_alert("edit.clearContents", json::object());
      const auto* doc = app.session.doc();
      // Backspace on a single cell also opens an empty edit after clearing. Delete, or Backspace
      // over a larger selection, only clears.
      if (k.key == pk::kBackspace && doc && doc->selection.ranges.size() == 1 &&
          doc->selection.ranges[0].start == doc->selection.ranges[0].end)
        app.begin_edit(std::string());
      return true;
    }
    case pk::kEnter:
    case pk::kKeypadEnter:
      if (alt || ctrl)
        app.begin_edit(std::nullopt);
      else
        app.move_after_enter(shift ? -1 : 1, 0);
      return true;
    case pk::kSpace:
      if (command) return false;
      if (shift && !ctrl && !alt) return true;
      if (grid::is_checkbox(app.session)) app.run_or_alert("cell.toggleCheckbox", json::object());
      return true;
    case pk::kHome: {
      const auto* doc = app.session.doc();
      if (command) {
        // Command+Home goes to the first cell past the frozen panes: a freeze of {2, 1} gives
        // zero-based row 2, column 1, which is B3. With no freeze it is A1.
        auto [fr, fc] = sheet && sheet->freeze ? *sheet->freeze : std::pair<std::uint32_t, std::uint32_t>{0, 0};
        select_cell(app, {fr, fc});
      } else {
        select_cell(app, {doc ? doc->selection.active.row : 0, 0});
      }
      return true;
    }
    case pk::kEnd:
      if (!command) return true;
      select_cell(app, sheet && sheet->used_range() ? sheet->used_range()->end : core::addr::CellRef{});
      return true;
    case pk::kPageUp:
    case pk::kPageDown: {
      bool down = k.key == pk::kPageDown;
      if (command) {
        app.run_or_alert(down ? "sheet.next" : "sheet.previous", json::object());
        return true;
      }
      std::int64_t n = page_rows(f.view.cells.height(), f.view.scale, sheet ? sheet->default_row_height : 1.f);
      move(down ? n : -n, 0);
      return true;
    }
    case pk::kF1 + 1:
      if (!plain) return false;
      app.begin_edit(std::nullopt);
      return true;
    case pk::kF1 + 7:
      if (!alt || !plain) return false;
      app.open_dialog("macros", json::object());
      return true;
    case pk::kF1 + 8:
      if (!plain) return false;
      app.run_or_alert("formulas.calculateNow", json::object());
      return true;
    default:
      return false;
  }
}

}  // namespace

// Whole default-height rows that fit the cell area, from 1 to kMaxRows: a height of 600 at scale
// 1.5 with rows of 20 gives 600 / 1.5 / 20 = 20. The negated tests also catch NaN, and an infinite
// quotient falls back to 1.
std::int64_t page_rows(float cells_height, float scale, float default_row_height) {
  if (!(scale > 0) || !(default_row_height > 0)) return 1;
  float n = std::floor(cells_height / scale / default_row_height);
  return n < 1 || !std::isfinite(n) ? 1 : static_cast<std::int64_t>(std::min(n, float(core::addr::kMaxRows)));
}

void keyboard(SheetApp& app, platform::FrameInput& in, const KeyFrame& f) {
  // Must come before take_all, so that whoever owns the input at this point still finds the events
  // in the queue.
  if (app.edit || app.text_box_edit || app.dialog || app.message || !f.focused) return;
  std::vector<Event> events = in.take_all();
  std::vector<Event> rest;
  // Both flags are worked out before the loop, since the loop moves events out of the vector and a
  // chord may come after its text.
  bool chord_frame = text_is_chord(events, f.mac);
  bool frame_has_text = std::any_of(events.begin(), events.end(),
                                    [](const Event& e) { return std::holds_alternative<platform::TextEvent>(e); });
  std::size_t i = 0;
  for (; i < events.size(); ++i) {
    Event& e = events[i];
    // The system clipboard gets the copied text, so that the paste that follows (which
    // carries the system clipboard's text) is known as this copy.
    if (std::holds_alternative<platform::CopyEvent>(e) || std::holds_alternative<platform::CutEvent>(e)) {
      const char* id = std::holds_alternative<platform::CopyEvent>(e) ? "edit.copy" : "edit.cut";
      if (f.output)
        app.copy_to_clipboard(*f.output, id);
      else
        app.run_or_alert(id, json::object());
    } else if (auto* p = std::get_if<platform::PasteEvent>(&e)) {
      app.paste_external(p->text, p->html);
    } else if (auto* t = std::get_if<platform::TextEvent>(&e)) {
      if (chord_frame || t->text.empty() || has_control_char(t->text)) continue;
      app.begin_edit(t->text);
      if (app.edit) {
        app.edit->caret = core::text::char_count(app.edit->text);
        // Steps past the text just used, so the tail loop starts at the next event. For text "5"
        // followed by Enter, the Enter goes back to the queue, where edit_keys can commit with it.
        ++i;
        break;
      }
    } else if (auto* k = std::get_if<KeyEvent>(&e)) {
      if (!k->pressed) {
        rest.push_back(std::move(e));
        continue;
      }
      // The keymap goes first because key_table ignores some modifiers: Alt+Down would otherwise
      // just move the selection down.
      if (keymap::dispatch(app, *k, frame_has_text, f.view, f.mac)) continue;
      if (key_table(app, *k, f)) continue;
      // The ribbon's chords: only Shift beside the command modifier changes their meaning.
      if (command_held(k->mods, f.mac) && !(k->mods & A) &&
          ribbon::chord_action(k->key, k->mods & S).kind != ribbon::ChordAction::Kind::None) {
        ribbon::shortcut(app, k->key, k->mods);
        continue;
      }
      rest.push_back(std::move(e));
    } else {
      rest.push_back(std::move(e));
    }
  }
  for (; i < events.size(); ++i) rest.push_back(std::move(events[i]));
  in.give_back(std::move(rest));
}

void edit_keys(SheetApp& app, platform::FrameInput& in) {
  if (!app.edit) return;
  if (in.has_text()) {
    std::string typed = in.text();
    in.take_if([](const Event& e) { return std::holds_alternative<platform::TextEvent>(e); });
    // Typing is added at the end of the text, and the caret counts characters, not bytes.
    app.edit->text += typed;
    app.edit->caret = core::text::char_count(app.edit->text);
  }
  // The key is consumed before the empty test, so Backspace in an empty edit is still used up. The
  // test also keeps the decrement below from wrapping under zero.
  if (in.consume_key(0, pk::kBackspace) && !app.edit->text.empty()) {
    // Drop the last character, not its last byte.
    std::size_t end = app.edit->text.size();
    // Continuation bytes have the form 10xxxxxx. For "aé" (61 C3 A9) end goes from 3 to 2, skips
    // A9, stops at C3 with 1, and "a" remains.
    do --end;
    while (end > 0 && (static_cast<unsigned char>(app.edit->text[end]) & 0xC0) == 0x80);
    app.edit->text.resize(end);
    app.edit->caret = core::text::char_count(app.edit->text);
  }
  // At most one of these keys ends the edit per call, and it acts after the frame's text was
  // added, so text and Enter in one frame commit together.
  if (in.consume_key(0, pk::kEscape)) {
    app.cancel_edit();
  } else if (in.consume_key(0, pk::kEnter) || in.consume_key(0, pk::kKeypadEnter)) {
    app.commit_edit(1, 0);
  } else if (in.consume_key(S, pk::kEnter)) {
    app.commit_edit(-1, 0);
  } else if (in.consume_key(0, pk::kTab)) {
    app.commit_edit(0, 1);
  } else if (in.consume_key(S, pk::kTab)) {
    app.commit_edit(0, -1);
  }
}

}  // namespace ui::grid
