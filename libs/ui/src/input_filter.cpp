/*
 * Turns the raw events of one frame into decisions for the cell editor, pop-up lists, key tips and
 * scrolling. Most of the key functions remove the events they act on from the frame input, so
 * whoever reads it next does not handle the same key again; this makes the order of calls matter.
 * The functions at the end are plain arithmetic on positions and hold no state.
 */
#include "ui/input_filter.h"

#include <algorithm>
#include <cmath>

namespace ui::input {

namespace p = ui::platform;

bool is_editor_focus(std::string_view id) noexcept {
  return id == kCellEditor || id == kFormulaBar || id == kTextBoxEditor || id == kHeaderFooterEditor;
}

// Shift and Alt are checked one way only: a pattern that asks for them needs them, but one that
// does not still matches when they are held, so plain Enter also matches Shift+Enter. Ctrl and the
// command key, which is Super on a Mac and Ctrl elsewhere, must be up when the pattern names
// neither.
bool matches(const Pattern& pat, const p::Event& e, bool mac) {
  const auto* k = std::get_if<p::KeyEvent>(&e);
  if (!k || !k->pressed || k->key != pat.key) return false;
  bool alt = k->mods & p::kModAlt, shift = k->mods & p::kModShift, ctrl = k->mods & p::kModCtrl,
       super = k->mods & p::kModSuper;
  bool command = mac ? super : ctrl;
  if ((pat.alt && !alt) || (pat.shift && !shift)) return false;
  if (pat.mac_cmd) return super && ctrl == pat.ctrl;
  if (!pat.ctrl && !pat.command) return !ctrl && !command;
  return (!pat.ctrl || ctrl) && (!pat.command || command);
}

// Removes all matching presses in the frame, not just the first, and reports whether there was at
// least one.
bool consume(p::FrameInput& in, const Pattern& pat, bool mac) {
  return !in.take_if([&](const p::Event& e) { return matches(pat, e, mac); }).empty();
}

// Only looks, ignoring modifiers, and leaves the events in place.
bool pressed(const p::FrameInput& in, int key) {
  return std::any_of(in.events.begin(), in.events.end(), [&](const p::Event& e) {
    const auto* k = std::get_if<p::KeyEvent>(&e);
    return k && k->pressed && k->key == key;
  });
}

EditorActions editor_keys(p::FrameInput& in, const EditorState& st, bool mac) {
  using namespace p::key;
  EditorActions a;
  a.completion_highlight = st.completion_highlight;
  auto take = [&](Pattern pat) { return consume(in, pat, mac); };
  // Each key goes by the modifiers it came with: a Shift pressed after it, for the next
  // letter, is not its Shift.
  auto shifted = [](const std::vector<p::Event>& taken) {
    const auto* k = taken.empty() ? nullptr : std::get_if<p::KeyEvent>(&taken.front());
    return k && (k->mods & p::kModShift) != 0;
  };

  a.line_break = take({kEnter, true}) || take({kEnter, true, false, true});
  // The narrower chords must be taken before the wider ones. Off the Mac, Ctrl+Shift+Enter also
  // satisfies the fill pattern below, and the plain Enter pattern accepts extra Shift or Alt.
  bool array = take({.key = kEnter, .shift = true, .ctrl = true});
  bool fill = take({.key = kEnter, .command = true});
  auto enters = in.take_if([&](const p::Event& e) { return matches({kEnter}, e, mac); });
  auto tabs = in.take_if([&](const p::Event& e) { return matches({kTab}, e, mac); });
  const bool enter = !enters.empty(), tab = !tabs.empty();
  bool escape = take({kEscape});

  // The blocks below run from weakest to strongest, each overwriting the step set before it:
  // Enter, Tab, fill, array, arrows and finally Escape.
  int step_row = 0, step_col = 0;
  bool commit = false;
  if (enter) {
    commit = true;
    step_row = shifted(enters) ? -1 : 1;
  }
  if (tab) {
    if (st.completion_open) {
      a.accept_completion = true;
    } else {
      commit = true;
      step_row = 0;
      step_col = shifted(tabs) ? -1 : 1;
    }
  }
  if (fill) {
    commit = true;
    a.fill = true;
    step_row = step_col = 0;
  }
  if (array) {
    commit = true;
    a.fill = false;
    a.array = true;
    step_row = step_col = 0;
  }

  bool up = pressed(in, kUp), down = pressed(in, kDown), left = pressed(in, kLeft), right = pressed(in, kRight);
  if (st.completion_open && (up || down)) {
    take({kUp});
    take({kDown});
    if (st.completion_count > 0) {
      int h = a.completion_highlight + (down ? 1 : 0) - (up ? 1 : 0);
      // Wraps at both ends, adding the count because % keeps the sign in C++: with 5 rows, Up from
      // 0 gives -1 and then 4. The check above avoids dividing by zero on an empty list.
      a.completion_highlight = ((h % st.completion_count) + st.completion_count) % st.completion_count;
    }
  } else if (st.arrows_move_cell && (up || down || left || right)) {
    int dr = up ? -1 : down ? 1 : 0;
    int dc = (up || down) ? 0 : left ? -1 : 1;
    if (st.point_mode) {
      // Shift has to be read here, before the arrow presses are taken out of the frame.
      a.point_extend = std::any_of(in.events.begin(), in.events.end(), [&](const p::Event& e) {
        const auto* k = std::get_if<p::KeyEvent>(&e);
        return k && k->pressed && (k->key == kUp || k->key == kDown || k->key == kLeft || k->key == kRight) &&
               (k->mods & p::kModShift);
      });
      for (int k : {kUp, kDown, kLeft, kRight}) take({k});
      a.point = true;
      a.point_row = dr;
      a.point_col = dc;
    } else {
      commit = true;
      a.fill = a.array = false;
      step_row = dr;
      // In a right-to-left sheet the next column lies to the left, so the Left arrow steps by +1.
      step_col = st.right_to_left ? -dc : dc;
    }
  }
  a.cycle_anchor = take({kF4});

  // Comes last so that it can revoke a commit made by another key in the same frame. With the
  // completion list open it only closes the list.
  if (escape) {
    if (st.completion_open) {
      a.close_completion = true;
    } else {
      a.cancel = true;
      commit = false;
      a.fill = a.array = false;
      step_row = step_col = 0;
    }
  }
  a.commit = commit;
  a.row_step = step_row;
  a.col_step = step_col;
  return a;
}

namespace {

char letter_of(int key) {
  switch (key) {
    case 'C': return 'c';
    case 'E': return 'e';
    case 'F': return 'f';
    case 'T': return 't';
    case 'V': return 'v';
    default: return 0;
  }
}

bool letter_mods_ok(int mods, bool right_alt_held, bool mac) {
  if (mods & (p::kModCtrl | p::kModSuper)) return false;
  return !(mods & p::kModAlt) || (!mac && !right_alt_held);
}

}  // namespace

// Works in two passes: the first notes each accepted press and calls apply unless it is a key
// repeat, the second removes those keys, releases included, and their text. apply must not change
// the frame's events, since the first pass is still walking them.
std::vector<char> paste_special_letters(p::FrameInput& in, bool right_alt_held, bool mac,
                                        const std::function<void(char)>& apply) {
  std::vector<char> noted;
  for (const p::Event& e : in.events) {
    const auto* k = std::get_if<p::KeyEvent>(&e);
    if (!k || !k->pressed) continue;
    char c = letter_of(k->key);
    if (!c || !letter_mods_ok(k->mods, right_alt_held, mac)) continue;
    noted.push_back(c);
    if (!k->repeat && apply) apply(c);
  }
  std::vector<char> left = noted;
  in.take_if([&](const p::Event& e) {
    if (const auto* k = std::get_if<p::KeyEvent>(&e))
      return letter_of(k->key) != 0 && letter_mods_ok(k->mods, right_alt_held, mac);
    if (const auto* t = std::get_if<p::TextEvent>(&e)) {
      if (t->text.size() != 1) return false;
      char c = t->text[0];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      // Each noted press cancels one text event, so two presses of V remove two "v" texts and a
      // third stays.
      auto it = std::find(left.begin(), left.end(), c);
      if (it == left.end()) return false;
      left.erase(it);
      return true;
    }
    return false;
  });
  return noted;
}

ComboKeys combo_keys(p::FrameInput& in) {
  using namespace p::key;
  ComboKeys c{pressed(in, kDown), pressed(in, kUp), pressed(in, kEnter)};
  if (c.down || c.up || c.enter)
    in.take_if([](const p::Event& e) {
      const auto* k = std::get_if<p::KeyEvent>(&e);
      return k && k->pressed && (k->key == kDown || k->key == kUp || k->key == kEnter);
    });
  return c;
}

bool name_box_enter(p::FrameInput& in) {
  if (!pressed(in, p::key::kEnter)) return false;
  in.take_if([](const p::Event& e) {
    const auto* k = std::get_if<p::KeyEvent>(&e);
    return k && k->key == p::key::kEnter;
  });
  return true;
}

namespace {

bool pairable_press(const p::Event& e) {
  const auto* k = std::get_if<p::KeyEvent>(&e);
  if (!k || !k->pressed) return false;
  bool one_char_name = k->key > 32 && k->key < 128;
  return one_char_name || (k->mods & (p::kModAlt | p::kModCtrl | p::kModSuper));
}

}  // namespace

// Gives, for each event, the index of the text it produced, or -1. A text looks back first and
// then ahead, past pointer moves, for a press not yet paired: press, move, text gives 2, -1, -1.
std::vector<int> pair_texts(const std::vector<p::Event>& ev) {
  std::vector<int> paired(ev.size(), -1);
  auto skip = [&](std::ptrdiff_t i, int dir) {
    while (i >= 0 && i < std::ptrdiff_t(ev.size()) && std::holds_alternative<p::PointerMoved>(ev[i])) i += dir;
    return i;
  };
  for (std::size_t t = 0; t < ev.size(); ++t) {
    if (!std::holds_alternative<p::TextEvent>(ev[t])) continue;
    for (int dir : {-1, 1}) {
      std::ptrdiff_t n = skip(std::ptrdiff_t(t) + dir, dir);
      if (n < 0 || n >= std::ptrdiff_t(ev.size())) continue;
      if (pairable_press(ev[n]) && paired[n] < 0) {
        paired[n] = int(t);
        break;
      }
    }
  }
  return paired;
}

void keytip_hand_back(p::FrameInput& in,
                      const std::function<std::vector<std::size_t>(const std::vector<p::Event>&)>& use) {
  std::vector<p::Event> all = in.take_all();
  // Pairing is done on the full list, before any event is moved out, so that a used key also takes
  // its text with it.
  std::vector<int> paired = pair_texts(all);
  std::vector<bool> used(all.size(), false);
  for (std::size_t i : use(all)) {
    if (i >= all.size()) continue;
    used[i] = true;
    if (paired[i] >= 0) used[paired[i]] = true;
  }
  std::vector<p::Event> rest;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (!used[i]) rest.push_back(std::move(all[i]));
  in.give_back(std::move(rest));
}

// Off the Mac, AltGr can arrive as Ctrl+Alt, so that pair together with text means a typed
// character, not a shortcut.
bool is_shortcut_press(const p::KeyEvent& k, bool frame_has_text, bool mac) {
  bool ctrl_alt = (k.mods & p::kModCtrl) && (k.mods & p::kModAlt);
  return !(ctrl_alt && !mac && frame_has_text);
}

std::size_t command_search_move(std::size_t selected, std::size_t rows, bool down, bool up) {
  if (rows == 0) return 0;
  if (down && selected + 1 < rows) ++selected;
  if (up && selected > 0) --selected;
  // Also pulls back a selection left over from a longer list: 9 with 4 rows becomes 3.
  return std::min(selected, rows - 1);
}

int zoom_percent(double current, double factor) {
  double v = std::clamp(current * factor, 10.0, 400.0);
  return static_cast<int>(std::lround(v));
}

float tab_strip_scroll(float dx, float dy) { return std::fabs(dx) > std::fabs(dy) ? dx : dy; }

float scrollbar_drag(float scroll, float movement, float bar_length, float scroll_range) {
  if (!(bar_length > 0)) return scroll;
  // Converts bar movement to content movement: 10 along a bar of 200 with a range of 1000 scrolls
  // by 50. Only the lower end is limited here.
  return std::max(0.0f, scroll + movement * scroll_range / bar_length);
}

std::size_t tab_drop_index(std::size_t index, float tab_centre, float pointer_x, float tab_width) {
  if (!(tab_width > 0)) return index;
  // Counts whole tab widths from the tab's centre: 150 to the right at a width of 80 is 1.875, so
  // two places. The result stops at 0 but has no upper limit, so the caller must bound it.
  double moved = std::round((pointer_x - tab_centre) / tab_width);
  double to = double(index) + (std::isfinite(moved) ? moved : 0);
  return to < 0 ? 0 : std::size_t(to);
}

}  // namespace ui::input
