/*
 * Paints the cell-style, table-style and theme choices into a drop-down area and runs a command
 * for the choice that is clicked. A gallery lays out each section with tile_grid, registers the
 * tiles for hover and click, then paints them from the engine's style definitions, with
 * resolve_colour turning style colours into concrete ones against the workbook's theme. The area's
 * cursor carries the layout: titles and grids move it down, and at the end the gallery sets it to
 * the right edge of its fixed width. Built styles and table looks stay in function-local statics
 * between frames.
 */
#include "gallery.h"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <nlohmann/json.hpp>

#include "../data_label.h"
#include "engine/styles.h"
#include "engine/tables.h"
#include "model/style.h"
#include "model/workbook.h"
#include "ui/i18n.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/ui_state.h"

namespace ui::ribbon {

using json = nlohmann::json;
using platform::Color;
using platform::Rect;
using platform::Vec2;
using widgets::Area;

namespace gallery_detail {
namespace {

// These names are painted on the tiles, passed to builtin_cell_style and sent as the argument of
// home.cellStyle, so a changed spelling affects the lookup and the command as well as the label.
constexpr std::string_view kGood[] = {"Normal", "Bad", "Good", "Neutral"};
constexpr std::string_view kData[] = {"Calculation", "Check Cell", "Explanatory Text", "Input",
                                      "Linked Cell", "Note",       "Output",           "Warning Text"};
constexpr std::string_view kTitles[] = {"Heading 1", "Heading 2", "Heading 3", "Heading 4", "Title", "Total"};
// The order matters for the layout: at six tiles to a row, the 24 names fill four rows, one for
// each strength, with the same accent number in each column.
constexpr std::string_view kThemed[] = {
    "20% - Accent1", "20% - Accent2", "20% - Accent3", "20% - Accent4", "20% - Accent5", "20% - Accent6",
    "40% - Accent1", "40% - Accent2", "40% - Accent3", "40% - Accent4", "40% - Accent5", "40% - Accent6",
    "60% - Accent1", "60% - Accent2", "60% - Accent3", "60% - Accent4", "60% - Accent5", "60% - Accent6",
    "Accent1",       "Accent2",       "Accent3",       "Accent4",       "Accent5",       "Accent6"};
constexpr std::string_view kNumber[] = {"Comma", "Comma [0]", "Currency", "Currency [0]", "Percent"};

// The order here is both the order on screen and the order of the flat list that cell_styles_for
// builds.
constexpr CellStyleSection kSections[] = {
    {"Good, Bad and Neutral", kGood}, {"Data and Model", kData},   {"Titles and Headings", kTitles},
    {"Themed Cell Styles", kThemed},  {"Number Format", kNumber},
};

constexpr Color kBlack = Color::rgb(0, 0, 0), kWhite = Color::rgb(255, 255, 255);
constexpr float kTitleSize = 13;

Color opaque(model::style::Rgb8 c) { return Color::rgb(c.r, c.g, c.b); }

// A section title in the strong text; moves the cursor below it.
void title(Area& area, std::string_view text, float left) {
  // The text starts 2 below the cursor and the cursor then moves 13 + 8 = 21, which leaves 6
  // between the title's nominal height and the first row of tiles.
  area.painter.text({left, area.cursor.y + 2}, std::string(text), kTitleSize, theme::Tokens::get().text, 0, "ui-bold");
  area.cursor.y += kTitleSize + 8;
}

// Lays out one grid of tiles below the cursor; gives the hovered and clicked tile.
struct GridHit {
  // An empty optional never equals an index, so callers can test hovered == i without checking
  // first. The rects stay in tile order, and index i is also the position of the name in its
  // section.
  std::optional<std::size_t> hovered, clicked;
  std::vector<Rect> rects;
};
GridHit grid(Area& area, std::string_view key, Vec2 tile, std::size_t count, std::size_t per_row, float left) {
  GridHit g;
  g.rects = tile_grid({left, area.cursor.y}, tile, count, per_row);
  for (std::size_t i = 0; i < g.rects.size(); ++i) {
    // The id joins the caller's key and the tile index, so two grids in one area need different
    // keys or their tiles would share ids.
    widgets::Response r = area.interact(g.rects[i], widgets::Sense::Click,
                                        area.child_id(std::string(key) + "/" + std::to_string(i)));
    if (r.hovered) g.hovered = i;
    if (r.clicked) g.clicked = i;
  }
  // Leaves 8 below the last row: the usual gap of 4 and 4 more. With no tiles the cursor stays
  // where it was.
  if (!g.rects.empty()) area.cursor.y = g.rects.back().max.y + kTileGap + 4;
  return g;
}

// The built-in cell styles under the last theme asked for: a theme change builds them
// again, other frames reuse them.
const std::vector<model::style::Style>& cell_styles_for(const model::style::Theme& theme) {
  // One theme is cached at a time. The returned reference points at this shared vector, so its
  // contents change when a later call passes a different theme.
  static model::style::Theme last;
  static std::vector<model::style::Style> styles;
  if (!styles.empty() && last == theme) return styles;
  last = theme;
  styles.clear();
  for (const CellStyleSection& sec : kSections)
    for (std::string_view name : sec.names)
      styles.push_back(engine::cmd::format::builtin_cell_style(name, theme).value_or(model::style::Style{}));
  return styles;
}

// The table styles' looks depend on their names alone.
const engine::tables::TableLook& look_of(std::size_t family, std::size_t number) {
  // The first call builds all 60 looks (21 + 28 + 11), and later calls only index them. Family is
  // the position in kTableFamilies, while number counts from 1 as in the style names, hence the -
  // 1 below. Neither is range-checked.
  static const auto looks = [] {
    std::array<std::vector<engine::tables::TableLook>, 3> all;
    for (std::size_t f = 0; f < 3; ++f)
      for (std::size_t i = 1; i <= kTableFamilies[f].count; ++i)
        all[f].push_back(engine::tables::look("TableStyle" + std::string(kTableFamilies[f].word) + std::to_string(i)));
    return all;
  }();
  return looks[family][number - 1];
}

}  // namespace
}  // namespace gallery_detail

std::span<const CellStyleSection> cell_style_sections() { return gallery_detail::kSections; }

// Fills rows from left to right; per_row must not be zero, because it divides the index. With 82
// by 24 tiles, six to a row, index 7 falls in column 1 of row 1, so its corner is 86 right of and
// 28 below the origin.
std::vector<Rect> tile_grid(Vec2 origin, Vec2 tile, std::size_t count, std::size_t per_row) {
  std::vector<Rect> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const float x = origin.x + static_cast<float>(i % per_row) * (tile.x + kTileGap);
    const float y = origin.y + static_cast<float>(i / per_row) * (tile.y + kTileGap);
    out.push_back({{x, y}, {x + tile.x, y + tile.y}});
  }
  return out;
}

std::optional<Color> resolve_colour(const std::optional<model::style::Color>& c, const ThemeColors& theme) {
  // An empty result leaves the fallback to the caller: white for a tile's fill, black for text and
  // borders, and no painting at all for a swatch's fills and rules.
  if (!c || c->is_auto()) return std::nullopt;
  const auto split = [](std::uint32_t v) {
    // Colours are packed as 0xRRGGBB, so 0xE87D2B splits into 232, 125, 43. Bits above the low 24
    // are dropped.
    return model::style::Rgb8{std::uint8_t((v >> 16) & 255), std::uint8_t((v >> 8) & 255), std::uint8_t(v & 255)};
  };
  if (c->kind() == model::style::Color::Kind::Rgb) return gallery_detail::opaque(split(c->rgb_value()));
  const std::uint32_t base = c->theme_index() < theme.size() ? theme[c->theme_index()] : 0;
  // The stored tint is in thousandths, so 400 reaches apply_tint as 0.4. The black used for a slot
  // outside the theme is tinted too.
  return gallery_detail::opaque(model::style::apply_tint(split(base), c->tint() / 1000.0));
}

// The upper limit keeps a large heading style inside a tile: at 15 in a 24-high tile, 4.5 remains
// above and below. A style of size 18 is drawn at 15, one of size 11 at 11.
float tile_text_size(float font_size) noexcept { return std::clamp(font_size, 10.f, 15.f); }

float border_line_width(model::style::BorderStyle style) noexcept {
  using B = model::style::BorderStyle;
  switch (style) {
    case B::None: return 0;
    case B::Medium:
    case B::MediumDashed:
    case B::MediumDashDot:
    case B::MediumDashDotDot:
    case B::SlantDashDot: return 2;
    case B::Thick:
    case B::Double: return 3;
    default: return 1;
  }
}

void paint_cell_style_tile(platform::Painter& p, Rect r, const model::style::Style& s, std::string_view name,
                           const ThemeColors& theme, const widgets::TextMeasure& measure) {
  using gallery_detail::kBlack;
  std::optional<Color> fill;
  // Any pattern other than None is shown as a flat area of its foreground colour.
  if (s.fill.pattern != model::style::PatternType::None) fill = resolve_colour(s.fill.fg, theme);
  p.rect_filled(r, fill.value_or(gallery_detail::kWhite), 0);
  p.rect_stroke(widgets::shrink(r, 0.5f), {1, kTileOutline}, 0);
  // Only the bottom border is previewed. It is drawn after the outline so that it shows on top,
  // and its centre 1.5 above the edge lets the widest line, 3, end exactly at the tile's bottom.
  if (s.borders.bottom.style != model::style::BorderStyle::None) {
    const float y = r.max.y - 1.5f;
    p.line({r.min.x, y}, {r.max.x, y},
           {border_line_width(s.borders.bottom.style), resolve_colour(s.borders.bottom.color, theme).value_or(kBlack)});
  }
  const float size = tile_text_size(s.font.size);
  const std::string family = theme::cell_family(s.font.name, s.font.bold, s.font.italic);
  p.text({r.min.x + 4, (r.min.y + r.max.y) / 2 - size / 2}, std::string(name), size,
         resolve_colour(s.font.color, theme).value_or(kBlack), measure(name, family, size), family);
}

void hover_outline(platform::Painter& p, Rect r) {
  // The negative amount grows the rectangle by 2.5 on each side, which puts the outline in the
  // 4-wide gap between tiles, where painting the next tile does not cover it.
  p.rect_stroke(widgets::shrink(r, -1.5f - 1), {2, kTileHover}, 2);
}

void paint_table_swatch(platform::Painter& p, Rect r, const model::workbook::Workbook& wb, std::string_view style_name) {
  paint_table_swatch(p, r, wb, engine::tables::look(style_name));
}

// Draws a five-row miniature: the header, then band and body fills in turn, so rows 1 and 3 are
// bands and rows 2 and 4 are body. In a 38-high tile each row is 7.6 high. A row whose fill has no
// colour shows the white base, and the outline comes last because the row fills reach the edges.
void paint_table_swatch(platform::Painter& p, Rect r, const model::workbook::Workbook& wb,
                        const engine::tables::TableLook& look) {
  const ThemeColors& theme = wb.theme.colors;
  p.rect_filled(r, gallery_detail::kWhite, 0);
  const float w = r.width(), h = r.height() / 5;
  const std::optional<Color> header_text = resolve_colour(look.header_font, theme);
  const std::optional<Color> rule = resolve_colour(look.rule, theme);
  for (int i = 0; i < 5; ++i) {
    const float t = r.min.y + static_cast<float>(i) * h, b = t + h;
    const auto& fill_src = i == 0 ? look.header_fill : (i % 2 == 1 ? look.band_fill : look.body_fill);
    if (auto fill = resolve_colour(fill_src, theme)) p.rect_filled({{r.min.x, t}, {r.max.x, b}}, *fill, 0);
    if (rule) p.line({r.min.x, b}, {r.max.x, b}, {1, *rule});
    const Color marks = i == 0 ? header_text.value_or(gallery_detail::kBlack) : kSwatchMarks;
    const float cy = (t + b) / 2;
    for (int k = 0; k < 3; ++k) {
      // The three marks stand for cell text. In a 54-wide tile they start about 4, 19.3 and 34.7
      // from the left, and each is 10 long.
      const float x = r.min.x + 4 + static_cast<float>(k) * (w - 8) / 3;
      p.line({x, cy}, {x + 10, cy}, {1, marks});
    }
  }
  p.rect_stroke(widgets::shrink(r, 0.5f), {1, kTileOutline}, 0);
}

bool cell_style_gallery(SheetApp& app, Area& area) {
  const engine::DocState* doc = app.session.doc();
  if (!doc || !doc->workbook) return false;
  const model::workbook::Workbook& wb = *doc->workbook;
  const float left = area.cursor.x;
  std::optional<std::string> picked;
  const auto& styles = gallery_detail::cell_styles_for(wb.theme);
  // Runs on across sections and is not reset, because styles is one flat list: the first Data and
  // Model tile uses entry 4, after the four names before it.
  std::size_t at = 0;
  for (const CellStyleSection& sec : cell_style_sections()) {
    gallery_detail::title(area, sec.title, left);
    auto g = gallery_detail::grid(area, "csg/" + std::string(sec.title), kCellTile, sec.names.size(),
                                  kCellTilesPerRow, left);
    for (std::size_t i = 0; i < sec.names.size(); ++i) {
      const std::string_view name = sec.names[i];
      paint_cell_style_tile(area.painter, g.rects[i], styles[at++], name, wb.theme.colors, area.measure);
      if (g.hovered == i) hover_outline(area.painter, g.rects[i]);
      app.ribbon_inspect.row(std::string(name), g.rects[i]);
    }
    // The pick is only remembered here. The command runs once the tiles are drawn, because wb and
    // its theme are references into the document the command works on.
    if (g.clicked) picked = std::string(sec.names[*g.clicked]);
  }
  area.cursor = {left + kCellGalleryWidth, area.cursor.y};
  if (!picked) return false;
  app.run_or_alert("home.cellStyle", json{{"name", *picked}});
  return true;
}

bool table_gallery(SheetApp& app, Area& area, std::string_view command) {
  const engine::DocState* doc = app.session.doc();
  if (!doc || !doc->workbook) return false;
  const model::workbook::Workbook& wb = *doc->workbook;
  const float left = area.cursor.x;
  std::optional<std::string> picked, tooltip;
  for (std::size_t f = 0; f < std::size(kTableFamilies); ++f) {
    const TableFamily& fam = kTableFamilies[f];
    gallery_detail::title(area, fam.word, left);
    auto g = gallery_detail::grid(area, "tg/" + std::string(fam.word), kTableTile, fam.count, kTableTilesPerRow, left);
    for (std::size_t i = 0; i < fam.count; ++i) {
      // Tiles count from 0 and style names from 1, so the first Light tile is TableStyleLight1.
      const std::string name = "TableStyle" + std::string(fam.word) + std::to_string(i + 1);
      paint_table_swatch(area.painter, g.rects[i], wb, gallery_detail::look_of(f, i + 1));
      if (g.hovered == i) {
        hover_outline(area.painter, g.rects[i]);
        tooltip = name;
      }
      if (g.clicked == i) picked = name;
      app.ribbon_inspect.row(name, g.rects[i]);
    }
  }
  area.cursor = {left + kTableGalleryWidth, area.cursor.y};
  // Shown after the loops so that later swatches are not painted over it. The context check lets
  // the gallery run where ImGui has not been set up.
  if (tooltip && ImGui::GetCurrentContext()) data_label::tooltip(*tooltip);
  if (!picked) return false;
  app.run_or_alert(command, json{{"style", *picked}});
  return true;
}

std::string_view theme_mode(const UiState& state) noexcept {
  // Following the system wins over the dark flag, so dark decides the mode only when system_theme
  // is off.
  if (state.system_theme) return "system";
  return state.dark ? "dark" : "light";
}

bool theme_choices(SheetApp& app, Area& area) {
  const theme::Tokens& t = theme::Tokens::get();
  // Read once before the loop, so the dot marks the mode that was set on entry even if a row's
  // click changes it during this call.
  const std::string_view current = theme_mode(app.state);
  const float left = area.cursor.x;
  bool chosen = false;
  for (const auto& [key, label] : kThemeChoices) {
    area.cursor.x = left;
    widgets::Response r = area.allocate({160, 24}, widgets::Sense::Click, std::string("theme/") + std::string(key));
    if (r.hovered) area.painter.rect_filled(r.rect, r.held ? t.pressed : t.hover, 4);
    const Vec2 c{r.rect.min.x + 12, (r.rect.min.y + r.rect.max.y) / 2};
    area.painter.circle_stroke(c, 6, {1, t.muted});
    if (key == current) area.painter.circle_filled(c, 3.5f, t.accent);
    std::string text(i18n::tr(app.state.language, label));
    area.painter.text({r.rect.min.x + 26, c.y - 12.5f / 2}, text, 12.5f, t.text, area.measure(text, "ui", 12.5f), "ui");
    // The row is recorded under its untranslated label, so the recorded name does not depend on
    // the interface language.
    app.ribbon_inspect.row(std::string(label), r.rect);
    area.cursor.y = r.rect.max.y + 2;
    if (r.clicked) {
      app.run_or_alert("view.theme", json{{"mode", key}});
      chosen = true;
    }
  }
  area.cursor = {left + 160, area.cursor.y};
  return chosen;
}

}  // namespace ui::ribbon
