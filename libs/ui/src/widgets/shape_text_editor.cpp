/*
 * Draws the editor of a text box shape over the sheet and feeds it pointer and keys, one frame at
 * a time. `show` takes the edit state out of the app, matches it to the active document, sheet and
 * shape, applies the pointer and then the keys, paints, and puts the state back. Carets and
 * selections count characters while laid-out lines count bytes, so the helpers convert between the
 * two. `contains_pointer` tests against the rectangle that `show` stored in that state.
 */
#include "ui/widgets/shape_text_editor.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/formula_bar/text_edit.h"
#include "ui/platform/text_layout.h"
#include "ui/sheet_app.h"
#include "ui/text_box.h"
#include "ui/widgets/text_field.h"

namespace ui::text_box {

namespace {

using platform::Rect;
using platform::Vec2;

constexpr platform::Color kEditorText = platform::Color::rgb(0, 0, 0);
constexpr platform::Color kEditorSelection = platform::Color{51, 153, 255, 90};

bool has_focus(widgets::Area& area) {
  const auto* focus = area.memory.get<std::string>(widgets::kFocusKey);
  return focus && *focus == kEditorId;
}

// Keeps the draft within the editor's limit, the caret inside it.
void limit(editor::EditState& f) {
  // The limit counts characters but the string is cut in bytes, so the cut goes through
  // `byte_offset` and never splits a multi-byte character.
  std::size_t n = core::text::char_count(f.text);
  if (n <= kMaxChars) return;
  f.text.resize(core::text::byte_offset(f.text, kMaxChars));
  f.caret = std::min(f.caret, kMaxChars);
  if (f.anchor) f.anchor = std::min(*f.anchor, kMaxChars);
}

// The laid-out draft: lines with their character ranges.
struct Laid {
  // Its lines hold byte offsets; `chars` has one entry for each of them at the same index, so the
  // two must grow together.
  platform::TextLayout layout;
  std::vector<std::pair<std::size_t, std::size_t>> chars;  // first and end character of each line
};

Laid lay_out(const std::string& text, float width, float size, const widgets::TextMeasure& measure) {
  Laid l;
  l.layout = platform::layout_text(text, width, size, [&](std::string_view t) { return measure(t, "cell", size); });
  // For "é\nb" the second line begins at byte 3 but at character 2.
  for (const auto& line : l.layout.lines)
    l.chars.emplace_back(core::text::char_count(std::string_view(text).substr(0, line.begin)),
                         core::text::char_count(std::string_view(text).substr(0, line.end)));
  // A text without lines still gets one empty line: `line_of` and `caret_at` take the line count
  // less one, which must not go below zero.
  if (l.layout.lines.empty()) {
    l.layout.lines.push_back({0, 0, 0});
    l.chars.emplace_back(0, 0);
  }
  return l;
}

std::size_t line_of(const Laid& l, std::size_t caret) {
  for (std::size_t i = 0; i < l.chars.size(); ++i)
    if (caret <= l.chars[i].second) return i;
  return l.chars.size() - 1;
}

float x_of(const std::string& text, const Laid& l, std::size_t line, std::size_t caret, float size,
           const widgets::TextMeasure& measure) {
  const auto& ln = l.layout.lines[line];
  // A caret outside this line is pulled to its nearer end, so the result stays within the line's
  // width, measured from its left edge.
  std::size_t end = core::text::byte_offset(text, std::max(caret, l.chars[line].first));
  end = std::clamp(end, ln.begin, ln.end);
  return measure(std::string_view(text).substr(ln.begin, end - ln.begin), "cell", size);
}

// The character under a point of the editor.
std::size_t caret_at(const std::string& text, const Laid& l, Rect r, float scroll, Vec2 p, float size,
                     const widgets::TextMeasure& measure) {
  float lh = l.layout.line_height > 0 ? l.layout.line_height : size;
  auto row = static_cast<std::ptrdiff_t>((p.y - r.min.y + scroll) / lh);
  auto line = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(row, 0, std::ptrdiff_t(l.chars.size()) - 1));
  std::size_t byte = platform::offset_at(text, l.layout, line, p.x - r.min.x,
                                         [&](std::string_view t) { return measure(t, "cell", size); });
  return formula_bar::snap_to_cluster(text, core::text::char_count(std::string_view(text).substr(0, byte)));
}

}  // namespace

std::optional<std::string> show(SheetApp& app, widgets::Area& area, const grid::Geo& geo,
                                const model::sheet::Sheet& sheet) {
  if (!app.text_box_edit) {
    if (has_focus(area)) area.memory.remove(widgets::kFocusKey);
    return std::nullopt;
  }
  // From here the app holds no edit: a return must put the state back, or drop the edit by leaving
  // it out.
  EditState state = std::move(*app.text_box_edit);
  app.text_box_edit.reset();
  const auto* doc = app.session.doc();
  // While another document or sheet is active the edit waits unchanged, neither drawn nor given
  // keys.
  if (!doc || doc->id != state.document || static_cast<std::size_t>(doc->workbook->active_sheet) != state.sheet) {
    app.text_box_edit = std::move(state);
    return std::nullopt;
  }
  auto shape = std::find_if(sheet.shapes.begin(), sheet.shapes.end(), [&](const model::features::Shape& s) {
    return s.id == state.shape && s.kind == model::features::ShapeKind::TextBox;
  });
  if (shape == sheet.shapes.end()) {
    // The shape went away: the edit ends without a word, its draft dropped.
    if (has_focus(area)) area.memory.remove(widgets::kFocusKey);
    return std::nullopt;
  }
  // Taken out of the input before the keys are read, but run only at the end, once the app holds
  // the updated draft again.
  auto command = take_save_command(area.input);
  const auto& a = shape->anchor;
  GridPlace place{geo.x(a.cell.col), geo.y(a.cell.row), geo.scale, geo.cells(), geo.rtl, geo.rect.min.x, geo.rect.max.x};
  std::optional<std::string> copied;
  // Without a rectangle the editor gets no input and paints nothing, yet the edit itself is kept.
  auto rect = editor_rect(a, place);
  state.rect = rect;
  if (rect) {
    if (state.focus_request) {
      state.field = editor::EditState{};
      state.field.text = state.draft;
      state.field.caret = core::text::char_count(state.draft);
      area.memory.insert(widgets::kFocusKey, std::string(kEditorId));
      state.focus_request = false;
    }
    auto& f = state.field;
    // The draft is the lasting text: the field is refilled from it each frame and written back
    // after the keys.
    f.text = state.draft;
    const float size = font_size(geo.zoom);
    const Rect r = *rect;
    Laid laid = lay_out(f.text, r.width(), size, area.measure);
    float lh = laid.layout.line_height > 0 ? laid.layout.line_height : size;
    // Scrolled so that the caret's line shows.
    auto scroll_for = [&](const Laid& l) {
      float bottom = static_cast<float>(line_of(l, f.caret) + 1) * lh;
      return std::max(bottom - r.height(), 0.f);
    };
    float scroll = scroll_for(laid);
    // A press in the editor moves the caret there; holding it selects.
    const auto& ptr = area.pointer;
    // The test uses where the press began, so a drag that leaves the editor goes on selecting.
    if (ptr.down && ptr.press_pos && r.contains(*ptr.press_pos)) {
      area.memory.insert(widgets::kFocusKey, std::string(kEditorId));
      if (state.pressed_at != ptr.press_pos) {
        state.pressed_at = ptr.press_pos;
        f.caret = caret_at(f.text, laid, r, scroll, *ptr.press_pos, size, area.measure);
        f.anchor.reset();
      } else if (ptr.pos) {
        std::size_t at = caret_at(f.text, laid, r, scroll, *ptr.pos, size, area.measure);
        if (at != f.caret) {
          // The first move pins the anchor where the press put the caret; coming back to it clears
          // the selection.
          if (!f.anchor) f.anchor = f.caret;
          f.caret = at;
          if (f.anchor == f.caret) f.anchor.reset();
        }
      }
    } else if (!ptr.down) {
      // Forgotten on release, so a second press at the same point counts as new.
      state.pressed_at.reset();
    }
    if (has_focus(area)) {
      // Enter starts a new line; everything else is the field's own editing, in order.
      for (;;) {
        auto& ev = area.input.events;
        auto enter = std::find_if(ev.begin(), ev.end(), [](const platform::Event& e) {
          return platform::is_press(e, platform::key::kEnter) || platform::is_press(e, platform::key::kKeypadEnter);
        });
        platform::FrameInput before;
        before.events.assign(std::make_move_iterator(ev.begin()), std::make_move_iterator(enter));
        // Worked out before the erase, which invalidates `enter`.
        bool more = enter != ev.end();
        ev.erase(ev.begin(), more ? enter + 1 : enter);
        auto keys = formula_bar::text_keys(f, before, true);
        if (keys.copied) copied = keys.copied;
        // What the field left unused goes back in front of the later events, keeping their order.
        ev.insert(ev.begin(), std::make_move_iterator(before.events.begin()), std::make_move_iterator(before.events.end()));
        if (!more) break;
        formula_bar::replace_selection(f, "\n");
      }
      limit(f);
      state.draft = f.text;
      // The keys may have changed the text, so the earlier line ranges no longer fit it.
      laid = lay_out(f.text, r.width(), size, area.measure);
      scroll = scroll_for(laid);
    }

    auto& p = area.painter;
    p.clip(r);
    auto sel = formula_bar::selection(f);
    for (std::size_t i = 0; i < laid.layout.lines.size(); ++i) {
      const auto& ln = laid.layout.lines[i];
      float y = r.min.y + static_cast<float>(i) * lh - scroll;
      if (y + lh < r.min.y || y > r.max.y) continue;
      if (sel.first < sel.second && sel.first <= laid.chars[i].second && sel.second >= laid.chars[i].first) {
        float x0 = x_of(f.text, laid, i, std::max(sel.first, laid.chars[i].first), size, area.measure);
        float x1 = x_of(f.text, laid, i, std::min(sel.second, laid.chars[i].second), size, area.measure);
        // At least 2 wide, so an empty line within the selection still shows a mark.
        p.rect_filled({{r.min.x + x0, y}, {r.min.x + std::max(x1, x0 + 2), y + lh}}, kEditorSelection);
      }
      p.text({r.min.x, y}, f.text.substr(ln.begin, ln.end - ln.begin), size, kEditorText, ln.width, "cell");
    }
    if (has_focus(area)) {
      std::size_t line = line_of(laid, f.caret);
      float x = r.min.x + x_of(f.text, laid, line, f.caret, size, area.measure);
      float y = r.min.y + static_cast<float>(line) * lh - scroll;
      p.line({x, y}, {x, y + lh}, {1, kEditorText});
    }
    p.clip({{-1e9f, -1e9f}, {1e9f, 1e9f}});
  }
  // A state stored meanwhile gives way to this one.
  app.text_box_edit = std::move(state);
  if (command) app.run_or_alert(*command, nlohmann::json::object());
  return copied;
}

bool contains_pointer(const SheetApp& app, std::optional<platform::Vec2> pointer) {
  if (!app.text_box_edit || !app.text_box_edit->rect || !pointer) return false;
  const Rect& r = *app.text_box_edit->rect;
  return pointer->x >= r.min.x && pointer->x <= r.max.x && pointer->y >= r.min.y && pointer->y <= r.max.y;
}

}  // namespace ui::text_box
