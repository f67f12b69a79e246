/*
 * Shows a grid of ten columns of colours, theme tints above and standard colours in the last row,
 * and returns the one picked as text. A frame runs in a fixed order: the stored cursor is read,
 * the arrow keys move it, Enter picks what it is now on, and then the swatches are drawn and
 * tested for clicks. The cursor is kept in the platform memory under the palette's id, so it lasts
 * from frame to frame. Drawing and picking share one colour calculation for the theme rows.
 */
#include "ui/widgets/palette.h"

#include <cstdio>

#include "model/style.h"
#include "ui/theme.h"

namespace ui::widgets {
namespace {

Color opaque(std::uint32_t rgb) {
  // The casts keep the low 8 bits, so 0x4472C4 splits into 68, 114 and 196, and bits above the 24
  // are ignored.
  return Color::rgb(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                    static_cast<std::uint8_t>(rgb));
}

std::string hex_text(std::uint32_t rgb) {
  // Exactly room for the hash, six digits and the terminator; the mask below keeps the number to
  // six digits. 0xFF gives "#0000FF".
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06X", rgb & 0xFFFFFFu);
  return buf;
}

bool press_of(const platform::Event& e, int key) {
  const auto* k = std::get_if<platform::KeyEvent>(&e);
  // Releases do not count, or one stroke would act twice.
  return k && k->pressed && k->key == key;
}

void swatch(Area& area, Rect r, Color fill, bool outline, bool highlight) {
  area.painter.rect_filled(r, fill, 1);
  // Drawn half a point inside, so the one-point line stays within the swatch.
  if (outline) area.painter.rect_stroke(shrink(r, 0.5f), {1, kSwatchOutline}, 1);
  // A 1.5-point line drawn outside the rectangle grown by one point.
  if (highlight) area.painter.rect_stroke(shrink(r, -1.75f), {1.5f, kSwatchHighlight}, 1);
}

}  // namespace

std::optional<PaletteCursor> palette_move(std::optional<PaletteCursor> cursor, PaletteKeys k) noexcept {
  if (!k.arrows()) return cursor;
  // The first arrow brings the cursor up in the top row: right puts it on column 1, left on column
  // 9, up or down on column 0.
  if (!cursor) return PaletteCursor{0, static_cast<std::uint8_t>(k.right ? 1 : k.left ? 9 : 0)};
  PaletteCursor c = *cursor;
  // Rows stop at both ends while columns wrap round. Up wins over down and left over right, but a
  // vertical and a horizontal step can happen together.
  if (k.up) {
    if (c.row > 0) --c.row;
  } else if (k.down) {
    if (c.row < kStandardRow) ++c.row;
  }
  if (k.left)
    c.col = c.col == 0 ? 9 : static_cast<std::uint8_t>(c.col - 1);
  else if (k.right)
    c.col = c.col >= 9 ? 0 : static_cast<std::uint8_t>(c.col + 1);
  return c;
}

std::uint32_t palette_rgb(const ThemeColors& theme, PaletteCursor at) {
  // The remainder keeps the lookups inside the ten columns whatever the cursor holds.
  std::size_t col = at.col % 10;
  if (at.row >= kStandardRow) {
    auto c = model::style::Color::from_hex(kStandardColors[col]);
    // A table entry that does not parse is shown as black.
    return c ? c->rgb_value() : 0;
  }
  std::uint32_t base = theme[col];
  model::style::Rgb8 rgb{static_cast<std::uint8_t>(base >> 16), static_cast<std::uint8_t>(base >> 8),
                         static_cast<std::uint8_t>(base)};
  auto t = model::style::apply_tint(rgb, kPaletteTints[at.row]);
  return (std::uint32_t{t.r} << 16) | (std::uint32_t{t.g} << 8) | t.b;
}

std::string palette_text(const ThemeColors& theme, PaletteCursor at) {
  // Standard colours are returned as the table spells them; theme colours are worked out and
  // written as #RRGGBB.
  if (at.row >= kStandardRow) return std::string(kStandardColors[at.col % 10]);
  return hex_text(palette_rgb(theme, at));
}

PaletteKeys take_palette_keys(platform::FrameInput& input) {
  using namespace platform::key;
  PaletteKeys k;
  // Presses become flags, so two presses of Down in one frame move the cursor one row.
  for (const auto& e : input.events) {
    k.left |= press_of(e, kLeft);
    k.right |= press_of(e, kRight);
    k.up |= press_of(e, kUp);
    k.down |= press_of(e, kDown);
    k.enter |= press_of(e, kEnter);
  }
  // The presses found are then removed, so nothing that reads the input later acts on them; their
  // releases stay.
  if (k.any())
    input.take_if([](const platform::Event& e) {
      for (int key : {kLeft, kRight, kUp, kDown, kEnter})
        if (press_of(e, key)) return true;
      return false;
    });
  return k;
}

// The id depends on the area alone, so two palettes in the same area would share a cursor.
std::string palette_id(const Area& area) { return area.child_id("__color_palette"); }

std::optional<std::string> color_palette(Area& area, const ThemeColors& theme, std::string_view none_label) {
  const auto& tokens = theme::Tokens::get();
  const std::string id = palette_id(area);
  std::optional<PaletteCursor> cursor;
  if (auto* stored = area.memory.get<std::optional<PaletteCursor>>(id)) cursor = *stored;

  PaletteKeys keys = take_palette_keys(area.input);
  cursor = palette_move(cursor, keys);
  std::optional<std::string> result;
  // Uses the cursor after this frame's move. With no cursor Enter picks nothing, though it has
  // been taken from the input.
  if (keys.enter && cursor) result = palette_text(theme, *cursor);

  const float small = theme::text_font(theme::TextStyle::Small).size;
  const float body = theme::text_font(theme::TextStyle::Button).size;
  const Vec2 origin = area.cursor;
  float y = origin.y;

  // The no-colour button.
  float label_w = area.measure(none_label, "ui", body);
  Response none = area.interact({{origin.x, y}, {origin.x + label_w + 16, y + 22}}, Sense::Click, id + "/none");
  area.painter.rect_filled(none.rect, none.held ? tokens.pressed : none.hovered ? tokens.hover : tokens.pane, 4);
  area.painter.text({origin.x + 8, y + 11 - body / 2}, std::string(none_label), body, tokens.text, label_w);
  if (none.clicked) result = "none";
  y += 22 + 4;

  area.painter.text({origin.x, y}, "Theme Colors", small, tokens.muted, area.measure("Theme Colors", "ui", small));
  y += small + 4;
  // Held back until both grids are drawn. A clicked swatch then replaces a pick made with Enter or
  // the no-colour button.
  std::optional<std::string> theme_pick, standard_pick;
  for (std::uint8_t row = 0; row < kStandardRow; ++row) {
    for (std::uint8_t col = 0; col < 10; ++col) {
      Vec2 p{origin.x + col * (kSwatch.x + kSwatchGap), y};
      // Row and column make one number, so row 2, column 3 is "23".
      Response s = area.interact({p, {p.x + kSwatch.x, p.y + kSwatch.y}}, Sense::Click,
                                 id + "/theme_grid/" + std::to_string(row * 10 + col));
      PaletteCursor at{row, col};
      // An empty cursor equals no position, so before the first arrow press only hovering
      // highlights.
      swatch(area, s.rect, opaque(palette_rgb(theme, at)), true, s.hovered || cursor == at);
      if (s.clicked) theme_pick = palette_text(theme, at);
    }
    y += kSwatch.y + kSwatchGap;
  }
  y += 4;
  area.painter.text({origin.x, y}, "Standard Colors", small, tokens.muted,
                    area.measure("Standard Colors", "ui", small));
  y += small + 4;
  for (std::uint8_t col = 0; col < 10; ++col) {
    Vec2 p{origin.x + col * (kSwatch.x + kSwatchGap), y};
    Response s = area.interact({p, {p.x + kSwatch.x, p.y + kSwatch.y}}, Sense::Click,
                               id + "/standard/" + std::to_string(col));
    PaletteCursor at{static_cast<std::uint8_t>(kStandardRow), col};
    swatch(area, s.rect, opaque(palette_rgb(theme, at)), false, s.hovered || cursor == at);
    if (s.clicked) standard_pick = palette_text(theme, at);
  }
  y += kSwatch.y;
  // Back at the left edge, 4 below the last row, for whatever the caller places next.
  area.cursor = {origin.x, y + 4};

  if (theme_pick) result = theme_pick;
  if (standard_pick) result = standard_pick;
  // Stored even when empty, after the drawing has used it, so the next frame starts from this
  // position.
  area.memory.insert(id, cursor);
  return result;
}

}  // namespace ui::widgets
