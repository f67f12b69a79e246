#include "ui/widgets/text_field.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/text.h"
#include "ui/formula_bar/editor.h"
#include "ui/formula_bar/text_edit.h"
#include "ui/platform/text_layout.h"
#include "ui/theme.h"

namespace ui::widgets {
namespace {

constexpr Color kSelection{51, 153, 255, 90};
constexpr float kInset = 4;
// The chain of the fields whose ids begin as `id` does, up to its first slash.
std::string chain_key(std::string_view id) {
  return platform::Memory::id("__field_chain", id.substr(0, id.find('/') + 1));
}

// The field's caret, selection and undo steps while it has the keyboard.
std::string edit_key(std::string_view field_id) { return platform::Memory::id(field_id, "edit"); }
// Where the press that is moving the caret went down.
std::string press_key(std::string_view field_id) { return platform::Memory::id(field_id, "press"); }
// Whether the field held the keyboard when it was last drawn.
std::string held_key(std::string_view field_id) { return platform::Memory::id(field_id, "held"); }
// Where the press under way as the field took the keyboard went down (the click that
// opened its dialog or view): its release is not a press elsewhere.
std::string opening_press_key(std::string_view field_id) { return platform::Memory::id(field_id, "opening_press"); }

// The modal fields in the order they were drawn, this frame and the last; a Tab waiting
// for the next field drawn.
struct Chain {
  std::vector<std::string> now, last;
  std::optional<std::string> tab_from;
};

// The whole text selected, the caret at its end: what a field shows as it takes focus.
editor::EditState all_selected(std::string text) {
  editor::EditState e;
  e.caret = core::text::char_count(text);
  if (e.caret > 0) e.anchor = 0;
  e.text = std::move(text);
  return e;
}

// One line: a pasted break or tab stands as a blank (same length, so the caret holds).
void one_line(std::string& s) {
  std::replace_if(s.begin(), s.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
}

void capitals(std::string& s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

const platform::KeyEvent* field_press_of(const platform::Event& e, int key) {
  const auto* k = std::get_if<platform::KeyEvent>(&e);
  return k && k->pressed && k->key == key ? k : nullptr;
}
bool is_enter(const platform::Event& e) {
  return field_press_of(e, platform::key::kEnter) || field_press_of(e, platform::key::kKeypadEnter);
}

// What the field shows: the text, or a dot a character for a password.
std::string shown_text(const std::string& text, bool password) {
  if (!password) return text;
  std::string dots;
  for (std::size_t n = core::text::char_count(text); n > 0; --n) dots += "\u2022";
  return dots;
}

// The hard lines of a text as character ranges [first, end).
std::vector<std::pair<std::size_t, std::size_t>> char_lines(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t first = 0, n = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (core::text::next_cp(text, i) == '\n') {
      out.emplace_back(first, n);
      first = n + 1;
    }
    ++n;
  }
  out.emplace_back(first, n);
  return out;
}

std::size_t line_holding(const std::vector<std::pair<std::size_t, std::size_t>>& lines, std::size_t caret) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (caret <= lines[i].second) return i;
  return lines.size() - 1;
}

std::string_view chars_of(std::string_view text, std::size_t first, std::size_t end) {
  const std::size_t a = core::text::byte_offset(text, first), b = core::text::byte_offset(text, end);
  return text.substr(a, b - a);
}

// Moves the keyboard from `from` to the next (or previous) modal field drawn.
void tab_from(platform::Memory& memory, const std::string& from, bool back) {
  Chain& chain = memory.get_or_insert<Chain>(chain_key(from), Chain{});
  if (!back) {
    // The next field drawn in this frame takes it; none: the first one, next frame.
    chain.tab_from = from;
    memory.remove(kFocusKey);
    return;
  }
  const auto& order = chain.last.empty() ? chain.now : chain.last;
  auto it = std::find(order.begin(), order.end(), from);
  if (order.empty() || it == order.end()) return;
  focus_field(memory, it == order.begin() ? order.back() : *(it - 1));
}

// Joins the chain of modal fields; true when a Tab from an earlier field gives this one
// the keyboard.
bool join_chain(platform::Memory& memory, const std::string& id) {
  Chain& chain = memory.get_or_insert<Chain>(chain_key(id), Chain{});
  chain.now.push_back(id);
  if (!chain.tab_from || *chain.tab_from == id) return false;
  chain.tab_from.reset();
  return true;
}

}  // namespace

std::string draft_key(std::string_view field_id) { return platform::Memory::id(field_id, "draft"); }

void focus_field(platform::Memory& memory, std::string_view field_id) {
  memory.insert(kFocusKey, std::string(field_id));
  memory.remove(edit_key(field_id));
  memory.remove(press_key(field_id));
}

bool field_has_focus(platform::Memory& memory, std::string_view field_id) {
  const auto* focus = memory.get<std::string>(kFocusKey);
  return focus && *focus == field_id;
}

void begin_field_chain(platform::Memory& memory, std::string_view prefix) {
  Chain& chain = memory.get_or_insert<Chain>(chain_key(prefix), Chain{});
  if (!chain.now.empty()) chain.last = std::move(chain.now);
  chain.now.clear();
  // A Tab from the last field goes round to the first.
  if (std::exchange(chain.tab_from, std::nullopt) && !chain.last.empty()) focus_field(memory, chain.last.front());
}

void drop_focus_under(platform::Memory& memory, std::string_view prefix) {
  const auto* focus = memory.get<std::string>(kFocusKey);
  if (focus && focus->starts_with(prefix)) memory.remove(kFocusKey);
}

FieldFrame edit_text(Area& area, std::string_view field_id, std::string& text, const FieldLook& look) {
  using namespace platform;
  FieldFrame out;
  const std::string id(field_id);
  const std::string ekey = edit_key(field_id), pkey = press_key(field_id), hkey = held_key(field_id),
                    okey = opening_press_key(field_id);
  if (look.modal && join_chain(area.memory, id)) focus_field(area.memory, id);

  const float w = look.width.value_or(kDefaultFieldWidth);
  const float size = look.size > 0 ? look.size : theme::text_font(theme::TextStyle::Body).size;
  const float line_h = std::round(size * 1.3f);
  const float h = look.height > 0 ? look.height : kFieldHeight;
  Response r = area.allocate({w, h}, Sense::Click, field_id);
  const bool* held = area.memory.get<bool>(hkey);
  const bool was_focused = held && *held;
  bool had_focus = field_has_focus(area.memory, id);
  bool window_focused = true;
  for (const auto& e : area.input.events)
    if (auto* f = std::get_if<FocusEvent>(&e)) window_focused = f->focused;
  const bool* modal = area.memory.get<bool>(kModalKey);
  const bool* let_go = area.memory.get<bool>(kLetGoKey);
  const bool held_elsewhere = !look.modal && ((modal && *modal) || (let_go && *let_go));

  bool focused = had_focus;
  if (!had_focus && r.clicked && !(modal && *modal && !look.modal)) {
    focused = true;
    area.memory.insert(kFocusKey, id);
    area.memory.remove(ekey);  // taking focus selects the whole text
  }
  if (focused && !was_focused) {
    if (area.pointer.press_pos) area.memory.insert(okey, *area.pointer.press_pos);
    else area.memory.remove(okey);
  }
  // The caret and selection; a text changed by the caller starts over, all selected.
  editor::EditState* edit = area.memory.get<editor::EditState>(ekey);
  if (focused && (!edit || edit->text != text)) {
    area.memory.insert(ekey, all_selected(text));
    edit = area.memory.get<editor::EditState>(ekey);
  }
  auto& kept = area.memory.get_or_insert<KeptPlaces>(platform::Memory::id(field_id, "places"), KeptPlaces{});
  auto places = [&](std::string_view line) -> const platform::TextPlaces& { return kept.of(area, line, "ui", size); };
  const float text_x = r.rect.min.x + kInset;
  const float room = r.rect.width() - 2 * kInset;
  const float top0 = look.multiline ? r.rect.min.y + kInset : centre(r.rect).y - size / 2;
  const std::size_t rows = look.multiline ? std::max<std::size_t>(1, static_cast<std::size_t>((h - 2 * kInset) / line_h)) : 1;
  // Where the caret before the `chars`th character of a line stands as the line is drawn.
  auto x_of = [&](std::string_view line, const platform::TextPlaces& at, std::size_t chars, platform::CaretSide side) {
    return platform::caret_x(at, core::text::byte_offset(line, chars), side);
  };
  // What is drawn, with its lines; scrolled so that the caret shows.
  struct View {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    std::size_t first_row = 0;
    float scroll = 0;
  };
  auto view_of = [&](const editor::EditState* e, const std::string& t) {
    View v;
    v.text = shown_text(t, look.password);
    v.lines = char_lines(v.text);
    if (!e) return v;
    const std::size_t row = line_holding(v.lines, e->caret);
    if (row + 1 > rows) v.first_row = row + 1 - rows;
    const auto line = chars_of(v.text, v.lines[row].first, v.lines[row].second);
    v.scroll = std::max(0.f, x_of(line, places(line), e->caret - v.lines[row].first, e->side) - room);
    return v;
  };
  auto line_text = [](const View& v, std::size_t row) {
    return chars_of(v.text, v.lines[row].first, v.lines[row].second);
  };

  if (had_focus && window_focused && held_elsewhere) {
    // A dialog, a message box or a menu shortcut took the keyboard: the edit ends as a
    // click elsewhere ends it.
    focused = false;
  } else if (focused && window_focused) {
    // A press elsewhere takes the focus away (but see below); one inside places the caret,
    // dragging selects.
    const auto& ptr = area.pointer;
    const Vec2* opening = area.memory.get<Vec2>(okey);
    const bool opening_press = opening && ptr.press_pos && opening->x == ptr.press_pos->x && opening->y == ptr.press_pos->y;
    // A dialog's field keeps it through a click that hits no field (a field clicked takes it
    // itself), so keys typed after a click that missed still land where the caret shows.
    const bool keeps = look.modal && !look.view;
    if (!keeps && ptr.released && ptr.press_pos && !r.rect.contains(*ptr.press_pos) && !opening_press) focused = false;
    if (!ptr.down) area.memory.remove(okey);
    // A double click's second release selects the word it fell on, a triple click's third
    // the whole entry.
    const bool word = ptr.released && ptr.double_click, whole = ptr.released && ptr.triple_click;
    if (focused && (ptr.down || word || whole) && ptr.press_pos && r.rect.contains(*ptr.press_pos)) {
      const View v = view_of(edit, edit->text);
      platform::CaretSide side = platform::CaretSide::Line;
      auto char_at = [&](Vec2 at) {
        const float rowf = look.multiline ? (at.y - top0) / line_h : 0;
        const std::size_t row = std::min(v.lines.size() - 1, v.first_row + static_cast<std::size_t>(std::max(0.f, rowf)));
        const auto line = line_text(v, row);
        const std::size_t byte = platform::byte_at_x(places(line), line, at.x - text_x + v.scroll, &side);
        return formula_bar::snap_to_cluster(edit->text, v.lines[row].first + core::text::char_count(line.substr(0, byte)));
      };
      auto* pressed = area.memory.get<Vec2>(pkey);
      if (whole) {
        formula_bar::select_all(*edit);
      } else if (word) {
        formula_bar::select_word(*edit, char_at(*ptr.press_pos));
      } else if (!pressed || pressed->x != ptr.press_pos->x || pressed->y != ptr.press_pos->y) {
        area.memory.insert(pkey, *ptr.press_pos);
        edit->caret = char_at(*ptr.press_pos);
        edit->anchor.reset();
        edit->side = side;
      } else if (ptr.pos) {
        std::size_t at = char_at(*ptr.pos);
        if (at != edit->caret) {
          if (!edit->anchor) edit->anchor = edit->caret;
          edit->caret = at;
          edit->side = side;
          if (edit->anchor == edit->caret) edit->anchor.reset();
        }
      }
    } else if (!ptr.down) {
      area.memory.remove(pkey);
    }
    if (focused) {
      // The editing keys before the key that ends or leaves the edit are the field's; what
      // follows that key is left for whatever has the keyboard next.
      auto& ev = area.input.events;
      auto stops = [&](const Event& e) {
        if (field_press_of(e, key::kEscape) || field_press_of(e, key::kTab)) return true;
        if (!is_enter(e)) return false;
        const int mods = std::get<KeyEvent>(e).mods;
        if (look.enter_hands_over) return (mods & (kModShift | kModAlt)) == 0;
        return !look.multiline || (mods & (kModCtrl | kModSuper)) != 0;
      };
      // A line break typed by Enter in a field of several lines.
      auto breaks = [&](const Event& e) { return look.multiline && is_enter(e) && !stops(e); };
      // A Tab's move waits until the edit is read back: it may drop this field's state.
      std::optional<bool> tab_back;
      for (auto it = ev.begin();;) {
        auto end = std::find_if(it, ev.end(), [&](const Event& e) { return stops(e) || breaks(e); });
        FrameInput before;
        before.events.assign(std::make_move_iterator(it), std::make_move_iterator(end));
        it = ev.erase(it, end);
        auto keys = formula_bar::text_keys(*edit, before, look.multiline, {}, look.max_chars);
        if (keys.cut) area.memory.insert(kFieldNoteKey, formula_bar::cut_note(look.max_chars));
        // The space bar typed a blank here: the toolkit must not also press the button it
        // would have under its keyboard navigation.
        std::erase_if(before.events, [](const Event& e) {
          const auto* k = std::get_if<KeyEvent>(&e);
          return k && k->key == key::kSpace && (k->mods & (kModCtrl | kModAlt | kModSuper)) == 0;
        });
        it = ev.insert(it, std::make_move_iterator(before.events.begin()), std::make_move_iterator(before.events.end()));
        it += static_cast<std::ptrdiff_t>(before.events.size());
        if (keys.copied && !look.password) area.memory.insert(formula_bar::kClipboardKey, *keys.copied);
        if (it == ev.end()) break;
        if (breaks(*it)) {
          formula_bar::replace_selection(*edit, "\n");
          it = ev.erase(it);
          // Its release goes with it.
          continue;
        }
        // Enter hands the text over and the field keeps the keys after it.
        if (look.enter_hands_over && is_enter(*it)) {
          out.enter = true;
          it = ev.erase(it);
          continue;
        }
        // A copy: the key is erased from the events below.
        const KeyEvent k = std::get<KeyEvent>(*it);
        if (k.key == key::kTab) {
          if (look.modal) {
            ev.erase(it);
            focused = false;
            tab_back = (k.mods & kModShift) != 0;
          } else {
            ev.erase(it);
            focused = false;
          }
        } else if (k.key == key::kEscape) {
          // A modal field leaves the key to its dialog, which closes on it.
          if (!look.modal || look.view) ev.erase(it);
          focused = false;
        } else {
          out.enter = true;
          if (!look.modal || look.view) {
            ev.erase(it);
            focused = false;
          }
        }
        break;
      }
      if (!look.multiline) one_line(edit->text);
      if (look.capitals) capitals(edit->text);
      if (edit->text != text) {
        text = edit->text;
        out.changed = true;
      }
      if (tab_back) {
        area.memory.remove(ekey);
        edit = nullptr;
        tab_from(area.memory, id, *tab_back);
        // The only field of its dialog keeps the keyboard, its text selected anew.
        if (field_has_focus(area.memory, id)) focused = true;
      }
    }
  }

  const auto& t = theme::Tokens::get();
  const bool live = focused && window_focused && edit;
  area.painter.rect_filled(r.rect, t.sheet, 3);
  area.painter.rect_stroke(shrink(r.rect, 0.5f), {1, live ? t.accent : t.input_border}, 3);
  area.painter.clip(shrink(r.rect, 1));
  const View v = view_of(live ? edit : nullptr, text);
  if (text.empty() && !look.hint.empty())
    area.painter.text({text_x, top0}, std::string(look.hint), size, t.muted, area.measure(look.hint, "ui", size), "ui");
  auto [sel_a, sel_b] = live ? formula_bar::selection(*edit) : std::pair<std::size_t, std::size_t>{0, 0};
  for (std::size_t row = v.first_row; row < v.lines.size() && row < v.first_row + rows; ++row) {
    const float top = top0 + static_cast<float>(row - v.first_row) * line_h;
    const auto line = line_text(v, row);
    const auto [first, end] = v.lines[row];
    const std::size_t a = std::clamp(sel_a, first, end), b = std::clamp(sel_b, first, end);
    const bool through = sel_a <= end && sel_b > end;  // the selection goes on past the line's end
    const platform::TextPlaces& at = places(line);
    const float x0 = text_x - v.scroll;
    for (const auto& [l, r] : platform::drawn_spans(at, core::text::byte_offset(line, a - first),
                                                    core::text::byte_offset(line, b - first)))
      area.painter.rect_filled({{x0 + l, top}, {x0 + r, top + size}}, kSelection);
    if (through) {
      // The line break it takes in stands at the line's end, on the side the line reads to.
      const float w = at.at.back(), mark = size / 3;
      area.painter.rect_filled({{x0 + (at.rtl ? -mark : w), top}, {x0 + (at.rtl ? 0 : w + mark), top + size}}, kSelection);
    }
    if (!line.empty())
      area.painter.text({text_x - v.scroll, top}, std::string(line), size, Color{0, 0, 0, 255}, at.at.back(), "ui");
    if (live && edit->caret >= first && edit->caret <= end && line_holding(v.lines, edit->caret) == row) {
      const float x = text_x - v.scroll + x_of(line, at, edit->caret - first, edit->side);
      area.painter.line({x, top}, {x, top + size}, {1, Color{0, 0, 0, 255}});
    }
  }
  area.painter.clip({{-1e9f, -1e9f}, {1e9f, 1e9f}});
  kept.next_frame();

  out.focused = focused;
  out.lost = (was_focused || had_focus) && !focused;
  if (focused) {
    area.memory.insert(hkey, true);
  } else {
    area.memory.remove(hkey);
    area.memory.remove(ekey);
    area.memory.remove(pkey);
    area.memory.remove(okey);
    if (field_has_focus(area.memory, id)) area.memory.remove(kFocusKey);
  }
  return out;
}

namespace {

std::optional<std::string> committed(Area& area, std::string_view field_id, std::string_view current, FieldLook look) {
  const std::string dkey = draft_key(field_id);
  const std::string* kept = area.memory.get<std::string>(dkey);
  std::string draft = kept ? *kept : std::string(current);
  const bool had_focus = field_has_focus(area.memory, field_id);
  // Escape ends the edit with nothing handed over; the field reads it before it goes.
  bool escape = false;
  if (had_focus)
    for (const auto& e : area.input.events) {
      if (field_press_of(e, platform::key::kEscape)) escape = true;
      if (field_press_of(e, platform::key::kEscape) || field_press_of(e, platform::key::kTab) || is_enter(e)) break;
    }
  bool window_focused = true;
  for (const auto& e : area.input.events)
    if (auto* w = std::get_if<platform::FocusEvent>(&e)) window_focused = w->focused;
  const FieldFrame f = edit_text(area, field_id, draft, look);
  if (!window_focused) {
    // The window lost the keyboard: the draft goes, and the field shows the current value
    // when it comes back.
    area.memory.remove(dkey);
    area.memory.remove(edit_key(field_id));
    return std::nullopt;
  }
  if (f.lost) {
    area.memory.remove(dkey);
    if (escape) return std::nullopt;
    return draft;
  }
  if (f.focused) {
    area.memory.insert(dkey, draft);
    if (f.enter && look.enter_hands_over) return draft;
    return std::nullopt;
  }
  area.memory.remove(dkey);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> committed_text(Area& area, std::string_view field_id, std::string_view current,
                                          std::optional<float> width) {
  FieldLook look;
  look.width = width;
  return committed(area, field_id, current, look);
}

std::optional<std::string> committed_lines(Area& area, std::string_view field_id, std::string_view current,
                                           std::optional<float> width) {
  FieldLook look;
  look.width = width;
  look.multiline = true;
  look.enter_hands_over = true;
  // As tall as the lines of what it shows.
  const std::string* kept = area.memory.get<std::string>(draft_key(field_id));
  const std::string_view shown = kept ? std::string_view(*kept) : current;
  const auto lines = static_cast<float>(std::count(shown.begin(), shown.end(), '\n') + 1);
  const float line_h = std::round(theme::text_font(theme::TextStyle::Body).size * 1.3f);
  look.height = std::max(kFieldHeight, lines * line_h + 2 * kInset);
  return committed(area, field_id, current, look);
}

}  // namespace ui::widgets
