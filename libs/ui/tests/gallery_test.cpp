// Every widget and icon drawn in a real window, in the light and the dark look, and
// saved as PNG files to look at (kept under the build's test-artifacts folder).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "chart/sparkline.h"
#include "ui/border_preview.h"
#include "ui/chartview/prims.h"
#include "ui/i18n.h"
#include "ui/icons.h"
#include "ui/platform/image.h"
#include "ui/platform/text_layout.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/palette.h"
#include "ui/widgets/panels.h"
#include "ui/widgets/text_field.h"

namespace ui::widgets {
namespace {

namespace fs = std::filesystem;
using platform::Rect;

// Draws one fixed frame of samples. Each group starts by setting the cursor to a hand-picked
// point, so a group that grows can run into its neighbour. The samples get an empty input, so what
// they show comes from the arguments and the state set here. The theme tokens are read at the
// start, so the look must be applied before the call.
void draw_gallery(platform::Window& w, platform::Painter& p) {
  platform::FrameInput none;
  Area a{p, w.memory(), none};
  // The second argument is ignored: widths depend on the text and size alone.
  a.measure = [](std::string_view text, std::string_view, float size) { return platform::font_measure(size)(text); };
  a.spacing = 6;
  const auto& t = theme::Tokens::get();
  Vec2 size = w.size();
  p.rect_filled({{0, 0}, size}, t.chrome, 0);

  a.cursor = {10, 10};
  big_button(a, Icon::Paste, "Paste", "Paste", true);
  big_button(a, Icon::ConditionalFormat, "Conditional\nFormatting", "Conditional Formatting", true);
  big_button(a, Icon::FormatAsTable, "Format as\nTable", "Format as Table", true);
  big_button(a, Icon::Sum, "AutoSum", "AutoSum", false);
  // The row has moved the cursor to where the next button begins, so a pointer 10 to its right
  // lands on that button. It is cleared afterwards, or a later widget could look hovered too.
  a.pointer.pos = Vec2{a.cursor.x + 10, 40};
  big_button(a, Icon::PivotTable, "PivotTable", "PivotTable", false);  // hovered
  a.pointer = {};
  a.cursor = {10, 90};
  small_button(a, Icon::WrapText, "Wrap Text", "Wrap Text", false);
  small_button(a, Icon::MergeCenter, "Merge & Center", "Merge & Center", true);
  small_button(a, Icon::Bold, "", "Bold", false);
  small_button(a, Icon::BorderBottom, "", "Borders", true);
  toggle_button(a, Icon::Italic, true, "Italic");
  toggle_button(a, Icon::Underline, false, "Underline");
  split_button(a, Icon::FillColor, Color::rgb(0xFF, 0xFF, 0x00), "Fill Color");
  split_button(a, Icon::FontColor, Color::rgb(0xC0, 0x00, 0x00), "Font Color");
  icon_button(a, {20, 20}, Icon::Close, t.muted, "Dismiss");

  // Every icon at 16 and at 30 points.
  for (std::size_t i = 0; i < icons::kIconCount; ++i) {
    // Thirty icons a row, 22 apart; the integer division picks the row. Icon 31 is in column 1 of
    // row 1, at (32, 147).
    float x = 10 + static_cast<float>(i % 30) * 22, y = 125 + static_cast<float>(i / 30) * 22;
    icons::paint(p, {{x, y}, {x + 16, y + 16}}, static_cast<Icon>(i), t.text);
    // The large set has twenty a row, 36 apart: icon 45 is in column 5 of row 2, at (190, 292).
    float bx = 10 + static_cast<float>(i % 20) * 36, by = 220 + static_cast<float>(i / 20) * 36;
    icons::paint(p, {{bx, by}, {bx + 30, by + 30}}, static_cast<Icon>(i), t.text);
  }

  a.cursor = {760, 10};
  ThemeColors th{};
  model::style::Theme mt;
  // std::copy checks no bounds, so ThemeColors must have room for every colour of the theme.
  std::copy(mt.colors.begin(), mt.colors.end(), th.begin());
  // Put into the window's memory before the palette is drawn, under the id made from the same
  // area, so that the palette finds its cursor at {2, 3}.
  w.memory().insert(palette_id(a), std::optional<PaletteCursor>(PaletteCursor{2, 3}));
  color_palette(a, th, "No Fill");

  a.cursor = {760, 240};
  // Only the first entry spells out std::pair: the list's element type is deduced from it, and the
  // others convert to it.
  for (auto [label, key] : {std::pair{"Bottom Border", "bottom"}, {"All Borders", "all"}, {"Outside Borders", "outside"},
                            {"Thick Outside Borders", "thickOutside"}, {"Top and Double Bottom Border", "topDoubleBottom"},
                            {"No Border", "none"}}) {
    border_preview::preset_button(a, label, key);
    a.cursor = {760, a.cursor.y + 28};
  }
  // One side for each way of giving a colour: theme, automatic and plain RGB. The theme colour is
  // why the sample is also handed a theme.
  model::style::Borders b;
  b.top = {model::style::BorderStyle::Medium, model::style::Color::theme(4, -250)};
  b.diag_down = {model::style::BorderStyle::Dashed, model::style::Color::automatic()};
  b.bottom = {model::style::BorderStyle::Double, model::style::Color::rgb(0xC00000)};
  border_preview::sample(a, b, mt);

  a.cursor = {1040, 10};
  committed_text(a, "gallery.field", "Table1", 160.0f);
  // Chart primitives on screen: every kind, dashes, a band, rotated texts and sparklines.
  {
    using chart::Prim;
    constexpr float kPi = 3.14159265f;
    const chart::Color blue = chart::Color::rgb(0x15, 0x60, 0x82), orange = chart::Color::rgb(0xE9, 0x71, 0x32),
                       grey = chart::Color::rgb(0x59, 0x59, 0x59);
    // Coordinates count from the chart's own corner and angles are in radians. The first two
    // wedges share a centre and radius and meet at 2.2, so together they close a full circle.
    std::vector<Prim> prims{
        {Prim::Rect{0, 0, 300, 200, 6, chart::Color::rgb(255, 255, 255), chart::Stroke{chart::Color::rgb(0xD9, 0xD9, 0xD9), 1}}},
        {Prim::Polygon{{{20, 150}, {60, 110}, {100, 130}, {140, 90}, {140, 180}, {100, 180}, {60, 180}, {20, 180}}, orange}},
        {Prim::Polyline{{{20, 100}, {60, 60}, {100, 80}, {140, 40}}, blue, 2, true}},
        {Prim::Wedge{210, 60, 40, 0, 0, 2.2f, blue, chart::Stroke{chart::Color::rgb(255, 255, 255), 1}}},
        {Prim::Wedge{210, 60, 40, 0, 2.2f, 2 * kPi, orange, chart::Stroke{chart::Color::rgb(255, 255, 255), 1}}},
        {Prim::Wedge{210, 150, 35, 20, 0.3f, 4, blue}},
        {Prim::Circle{140, 40, 4, blue, chart::Stroke{chart::Color::rgb(255, 255, 255), 0.75f}}},
        {Prim::Text{"Sales by quarter", 150, 4, 12, grey, 0, true, chart::HAnchor::Center}},
        {Prim::Text{"Revenue", 8, 110, 10, grey, -kPi / 2, false, chart::HAnchor::Center, chart::VAnchor::Middle}},
        {Prim::Text{"Tilted label", 150, 172, 10, grey, kPi / 6, false, chart::HAnchor::Center, chart::VAnchor::Middle}},
    };
    chartview::paint_prims(p, prims, 1060, 70, 1, a.measure);
    // Negative values and one missing value, so each kind of sparkline has to deal with both.
    std::vector<std::optional<double>> vals{3, -1, 4, 1, -5, 9, 2, 6, std::nullopt, 5, 3, 5};
    float y = 290;
    for (auto kind : {model::features::SparklineKind::Line, model::features::SparklineKind::Column,
                      model::features::SparklineKind::WinLoss}) {
      p.rect_filled({{1060, y}, {1260, y + 40}}, Color::rgb(255, 255, 255));
      auto spark = chart::sparkline::render_sparkline(kind, vals, {0x2B, 0x7C, 0xD3, 255}, true, 194, 34);
      // The sparkline is 194 by 34, and the offset of 3 leaves an even margin inside the 200 by 40
      // box.
      chartview::paint_prims(p, spark, 1063, y + 3, 1, a.measure);
      // A box of 40 and a gap of 6: the three start at 290, 336 and 382 and end at 422, above the
      // notices at 460.
      y += 46;
    }
  }

  a.cursor = {0, 460};
  std::optional<Notice> warn = Notice{"This workbook was opened read-only.", true, std::pair<std::string, std::string>{"Edit Links", "links"}};
  notice_bar(a, warn, size.x);
  std::optional<Notice> info = Notice{"Some features were not loaded.", false, std::nullopt};
  notice_bar(a, info, size.x);

  // Both calls work on this one rectangle, status bar first, and the toast then takes its lower
  // edge from what they leave.
  Rect remaining{{0, 0}, size};
  tabs::status_bar(a, remaining);
  tabs::sheet_tabs(a, remaining);
  // Stamped with the present time and drawn with the clock read again at once, so its age is close
  // to zero.
  std::optional<Toast> toast_now = Toast{"This command is not available right now.", control::now_ms()};
  toast(a, toast_now, Rect{{0, 500}, {size.x, remaining.max.y}}, control::now_ms());
  std::optional<MessageBox> box = MessageBox{"Tallymor", "The value you entered is not valid. A user has restricted values that can be entered into this cell."};
  // The box centred on the lower right quarter; its backdrop (the first shape) left out
  // so the rest of the gallery stays readable.
  platform::Painter box_painter;
  // A separate painter lets the shapes be picked over before they reach the gallery. A new area
  // has its own settings, so the text measure is handed on.
  Area boxes{box_painter, w.memory(), none};
  boxes.measure = a.measure;
  // Centring in an area 1.5 by 1.6 times the window puts the middle at 0.75 and 0.8 of it: (1050,
  // 608) for 1400 by 760.
  message_box(boxes, box, {size.x * 1.5f, size.y * 1.6f});
  for (std::size_t i = 1; i < box_painter.size(); ++i) p.add(box_painter.at(i));
}

// Redraws the gallery each frame, asks for one picture on the third, and closes the window once it
// has arrived, which may be in a later frame.
struct GalleryApp : platform::WindowApp {
  bool dark = false;
  int frames = 0;
  std::optional<platform::Image> shot;
  void ui(platform::Window& w) override {
    // Must come before drawing, which reads the theme's tokens.
    theme::apply(dark);
    platform::Painter p;
    draw_gallery(w, p);
    w.overlay() = p;
    ++frames;
    // An equality, so that the picture is asked for once and not again while it is awaited.
    if (frames == 3) w.request_screenshot(1);
    for (auto& [n, img] : w.take_screenshots()) shot = std::move(img);
    if (shot) w.close();
    // Nothing else here asks for a new frame, and the count and the wait for the picture both
    // depend on more of them.
    w.request_repaint();
  }
};

TEST(Gallery, EveryWidgetAndIconInBothLooks) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  fs::path dir = fs::path(TALLYMOR_ARTIFACTS_DIR);
  fs::create_directories(dir);
  for (bool dark : {false, true}) {
    platform::WindowDesc desc;
    desc.title = "Widget gallery";
    desc.width = 1400;
    desc.height = 760;
    desc.fonts = [] {
      return std::make_shared<platform::FontDefinitions>(theme::font_definitions_with(i18n::Language::En, {}));
    };
    desc.font_sizes = {{"ui", 13}, {"ui-bold", 18}, {"cell", 14}, {"cell-bold", 14}, {"cell-italic", 14}};
    auto w = platform::Window::create(desc);
    ASSERT_TRUE(w) << w.error();
    GalleryApp app;
    app.dark = dark;
    auto r = (*w)->run(app);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(app.shot);
    const auto& img = *app.shot;
    ASSERT_GT(img.width, 0);
    // Not one flat colour: the widgets drew something.
    std::size_t differing = 0;
    // Four bytes a pixel. The first pixel is the reference and is skipped; only the red byte is
    // compared, so a pixel differing in green or blue alone is not counted.
    for (std::size_t i = 4; i < img.rgba.size(); i += 4)
      if (img.rgba[i] != img.rgba[0]) ++differing;
    // More than a tenth of the pixels must differ: for a picture of 1400 by 760, over 106,400 of
    // 1,064,000. The check does not stop the test, so a picture that fails it is still saved to
    // look at.
    EXPECT_GT(differing, img.rgba.size() / 4 / 10);
    auto saved = platform::save_png(img, (dir / (dark ? "widget_gallery_dark.png" : "widget_gallery_light.png")).string());
    EXPECT_TRUE(saved) << saved.error();
  }
}

}  // namespace
}  // namespace ui::widgets
