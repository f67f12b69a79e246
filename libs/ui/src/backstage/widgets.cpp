// The File view's widgets: navigation items, tiles with thumbnails, square buttons,
// action rows, headings and muted notes. Each paints at the area's cursor and moves the
// cursor down past itself (back to the row's left edge).
#include <algorithm>
#include <string>

#include "ui/backstage/backstage.h"
#include "ui/platform/text_layout.h"
#include "ui/theme.h"
#include "ui/widgets/accessible.h"

namespace ui::backstage {
namespace backstage_widgets_detail {

using widgets::Accessible;
using widgets::Role;
using widgets::Sense;

Color scaled_alpha(Color c, float f) {
  // Adding 0.5 rounds instead of cutting off: an alpha of 46 at 0.55 is 25.3, then 25.8, stored as
  // 25. The clamp keeps the value within a byte.
  c.a = static_cast<std::uint8_t>(std::clamp(static_cast<float>(c.a) * f + 0.5f, 0.f, 255.f));
  return c;
}

// Takes a rectangle of `size` at the cursor and moves the cursor below it.
Response take(Area& area, Vec2 size, std::string_view key) {
  const Vec2 at = area.cursor;
  // The id comes from the area's own id and the key, so two widgets in one area need different
  // keys to stay apart.
  Response r = area.interact({at, {at.x + size.x, at.y + size.y}}, Sense::Click, area.child_id(key));
  area.cursor = {at.x, at.y + size.y};
  return r;
}

// Pass nullopt as `selected` for widgets that have no selected state, as distinct from false for
// one that is merely not chosen.
void report(Area& area, const Response& r, Role role, std::string_view label, std::optional<bool> selected) {
  widgets::report(area.memory, r.id, Accessible{role, std::string(label), true, selected}, r.rect);
}

}  // namespace backstage_widgets_detail

namespace bwd = backstage_widgets_detail;

// Read anew at each call, so a theme change shows in the next frame. The colours are given by
// position and must follow the member order of Look; text, muted and accent come from the theme,
// the rest is fixed for dark and light.
Look look() {
  const theme::Tokens& t = theme::Tokens::get();
  if (t.dark)
    return {Color::rgb(0x23, 0x45, 0x31), Color::rgb(0xEE, 0xEE, 0xEE), Color{255, 255, 255, 30},
            Color::rgb(0x33, 0x33, 0x33), t.text, t.muted, Color::rgb(0x3D, 0x3D, 0x3D), Color::rgb(0x50, 0x50, 0x50),
            Color::rgb(0x48, 0x48, 0x48), Color::rgb(0x40, 0x40, 0x40), t.accent};
  return {Color::rgb(0x10, 0x7C, 0x41), Color::rgb(0xFF, 0xFF, 0xFF), Color{0, 0, 0, 46},
          Color::rgb(0xFF, 0xFF, 0xFF), t.text, t.muted, Color::rgb(0xF7, 0xF7, 0xF7), Color::rgb(0xDA, 0xDA, 0xDA),
          Color::rgb(0xEB, 0xEB, 0xEB), Color::rgb(0xF0, 0xF0, 0xF0), t.accent};
}

Response nav_item(Area& area, icons::Icon icon, std::string_view label, bool selected, Color text, Color overlay) {
  // The key uses the untranslated label, so the item keeps its identity when the language changes.
  // The other widgets here do the same.
  Response r = bwd::take(area, {kNavWidth, kNavItemHeight}, std::string("nav:") + std::string(label));
  auto& p = area.painter;
  // Selection takes precedence over hovering: the chosen item has the full overlay and a 4-wide
  // bar at its left edge, and looks the same under the pointer.
  if (selected) {
    p.rect_filled(r.rect, overlay);
    p.rect_filled({r.rect.min, {r.rect.min.x + 4, r.rect.max.y}}, text);
  } else if (r.hovered) {
    p.rect_filled(r.rect, bwd::scaled_alpha(overlay, 0.55f));
  }
  const float mid = (r.rect.min.y + r.rect.max.y) / 2;
  icons::paint(p, widgets::square_at({r.rect.min.x + 30, mid}, 17), icon, text);
  std::string shown(area.tr(label));
  p.text({r.rect.min.x + 50, mid - 14.f / 2 - 1}, shown, 14, text, area.measure(shown, "ui", 14), "ui");
  bwd::report(area, r, widgets::Role::Button, shown, selected);
  return r;
}

Response tile(Area& area, std::string_view label, bool is_sample, int sample) {
  const Look lk = look();
  Response r = bwd::take(area, {150, 140}, std::string("tile:") + std::string(label));
  auto& p = area.painter;
  p.rect_filled(r.rect, r.hovered ? lk.button_hover : lk.button, 6);
  p.rect_stroke(widgets::shrink(r.rect, 0.5f), {1, lk.button_border}, 6);
  // The thumbnail: a miniature sheet of 7 rows by 4 columns.
  const Rect sheet{{r.rect.min.x + 10, r.rect.min.y + 10}, {r.rect.max.x - 10, r.rect.min.y + 104 - 10}};
  const float cw = sheet.width() / 4, rh = sheet.height() / 7;
  p.rect_filled(sheet, Color::rgb(0xFF, 0xFF, 0xFF));
  if (is_sample) p.rect_filled({sheet.min, {sheet.max.x, sheet.min.y + rh}}, icons::accent::kLightGreen);
  const Color grid = Color::rgb(0xE1, 0xE1, 0xE1);
  for (int i = 1; i < 4; ++i) p.line({sheet.min.x + cw * i, sheet.min.y}, {sheet.min.x + cw * i, sheet.max.y}, {1, grid});
  for (int i = 1; i < 7; ++i) p.line({sheet.min.x, sheet.min.y + rh * i}, {sheet.max.x, sheet.min.y + rh * i}, {1, grid});
  if (is_sample) {
    // Bars start in the second column of rows 1 to 6, below the green heading row. The full length
    // is 3 * 32.5 - 6 = 91.5; row 1 of sample 0 has a factor of 0.55 and so draws about 50.
    const Color bar = bwd::scaled_alpha(lk.accent, 0.75f);
    for (int k = 1; k <= 6; ++k) {
      const float len = thumbnail_bar_factor(k, sample) * (3 * cw - 6);
      const Vec2 at{sheet.min.x + cw + 3, sheet.min.y + rh * k + 3};
      p.rect_filled({at, {at.x + len, at.y + rh - 6}}, bar);
    }
  }
  p.rect_stroke(sheet, {r.hovered ? 2.f : 1.f, lk.button_border});
  // Sample names stay as they are; only the blank tile's label is translated.
  std::string shown(is_sample ? label : area.tr(label));
  const float w = area.measure(shown, "ui", 12.5f);
  // Leaves 6 free at each side. A label 60 wide starts at 45 and is centred; one 200 wide is
  // limited to 138 and starts at 6.
  const float room = r.rect.width() - 12;
  p.text({r.rect.min.x + std::max(6.f, (r.rect.width() - std::min(w, room)) / 2), r.rect.min.y + 104 + (36 - 12.5f) / 2 - 1},
         shown, 12.5f, lk.text, std::min(w, room), "ui");
  bwd::report(area, r, widgets::Role::Button, shown, std::nullopt);
  return r;
}

Response square_button(Area& area, icons::Icon icon, std::string_view label) {
  const Look lk = look();
  Response r = bwd::take(area, {96, 88}, std::string("square:") + std::string(label));
  auto& p = area.painter;
  p.rect_filled(r.rect, r.hovered ? lk.button_hover : lk.button, 6);
  p.rect_stroke(widgets::shrink(r.rect, 0.5f), {1, r.hovered ? lk.accent : lk.button_border}, 6);
  icons::paint(p, widgets::square_at({(r.rect.min.x + r.rect.max.x) / 2, r.rect.min.y + 32}, 30), icon, lk.text);
  std::string shown(area.tr(label));
  auto measure = [&](std::string_view s) { return area.measure(s, "ui", 12); };
  // The label is broken into lines within 88, the button's 96 less 4 at each side.
  auto laid = platform::layout_text(shown, r.rect.width() - 8, 14, measure);
  // The block of lines is centred 56 below the top edge, so further lines spread up and down
  // alike.
  float y = r.rect.min.y + 56 - laid.height() / 2;
  for (const auto& line : laid.lines) {
    const float lx = (r.rect.min.x + r.rect.max.x) / 2 - line.width / 2;
    // Line bounds are offsets into `shown`, so the translated string has to outlive the layout.
    p.text({lx, y}, shown.substr(line.begin, line.end - line.begin), 12, lk.text, line.width, "ui");
    y += laid.line_height;
  }
  bwd::report(area, r, widgets::Role::Button, shown, std::nullopt);
  return r;
}

Response action_row(Area& area, icons::Icon icon, std::string_view title, std::string_view description, float width) {
  const Look lk = look();
  // The row takes the width offered up to kRowMaxWidth; the hover fill and the click area both use
  // this limited width.
  Response r = bwd::take(area, {std::min(width, kRowMaxWidth), 56}, std::string("action:") + std::string(title));
  auto& p = area.painter;
  if (r.hovered) p.rect_filled(r.rect, lk.row_hover, 6);
  const float mid = (r.rect.min.y + r.rect.max.y) / 2;
  icons::paint(p, widgets::square_at({r.rect.min.x + 24, mid}, 24), icon, lk.text);
  std::string t(area.tr(title)), d(area.tr(description));
  // The title starts 22.5 above the middle and the description 2 below it, which puts the pair
  // around the icon's centre.
  p.text({r.rect.min.x + 52, mid - 9 - 13.5f}, t, 13.5f, lk.text, area.measure(t, "ui-bold", 13.5f), "ui-bold");
  p.text({r.rect.min.x + 52, mid + 10 - 12 + 4}, d, 12, lk.muted, area.measure(d, "ui", 12), "ui");
  bwd::report(area, r, widgets::Role::Button, t, std::nullopt);
  return r;
}

void section(Area& area, std::string_view heading) {
  const Look lk = look();
  // The prefix is cut after translating, so the whole "Options|Save" is what gets looked up and
  // the same word can be translated differently in each context.
  std::string shown(area.tr(heading));
  // A context prefix ("Options|Save") is never shown.
  if (auto bar = shown.find('|'); bar != std::string::npos) shown.erase(0, bar + 1);
  // Takes up 32 in height altogether: 6 above the heading, then 26 for its line and the gap to the
  // content.
  area.cursor.y += 6;
  area.painter.text(area.cursor, shown, 15, lk.text, area.measure(shown, "ui-bold", 15), "ui-bold");
  area.cursor.y += 18 + 8;
}

void dim(Area& area, std::string_view text) {
  const Look lk = look();
  std::string shown(area.tr(text));
  area.painter.text(area.cursor, shown, 12.5f, lk.muted, area.measure(shown, "ui", 12.5f), "ui");
  // The step is always 16, whatever the text's length, so a note counts as one line in the layout.
  area.cursor.y += 16;
}

Response link(Area& area, std::string_view text) {
  const Look lk = look();
  std::string shown(area.tr(text));
  // Measured before the rectangle is taken, because a link is only as large as its translated text
  // and only that area reacts to the pointer.
  const float w = area.measure(shown, "ui", 13);
  Response r = bwd::take(area, {w, 17}, std::string("link:") + std::string(text));
  area.painter.text(r.rect.min, shown, 13, lk.accent, w, "ui");
  // The underline lies inside the 17-high rectangle, so hovering doesn't move anything below it.
  if (r.hovered) area.painter.line({r.rect.min.x, r.rect.max.y - 1}, {r.rect.max.x, r.rect.max.y - 1}, {1, lk.accent});
  bwd::report(area, r, widgets::Role::Button, shown, std::nullopt);
  return r;
}

}  // namespace ui::backstage
