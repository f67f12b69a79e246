// Accessible descriptions: the frame's list and its inspection form, the ribbon buttons
// that describe themselves, and the palette's standard colour row.
#include <gtest/gtest.h>

#include <imgui.h>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "ui/platform/fonts.h"
#include "ui/sheet_app.h"
#include "ui/widgets/accessible.h"
#include "ui/widgets/palette.h"
#include "widgets_test_util.h"
#include "../src/ribbon/tabs.h"

namespace accessible_test {
namespace {

using json = nlohmann::json;
using ui::platform::Color;
using ui::platform::Rect;
using ui::platform::RectShape;
using ui::platform::Vec2;
using ui::widgets::Accessible;
using ui::widgets::Role;
namespace w = ui::widgets;

TEST(Accessible, FrameListKeepsDrawingOrderAndTheLastReportOfAnId) {
  ui::platform::Memory memory;
  w::report(memory, "b", {Role::Button, "Back"}, {{0, 0}, {10, 10}});
  w::report(memory, "a", {Role::CheckBox, "Dark Mode", true, false}, {{20, 0}, {30, 10}});
  // Drawn twice in one frame (the editor is): one entry, in its first place, as last drawn.
  w::report(memory, "b", {Role::Button, "Back", false}, {{0, 20}, {10, 30}});
  auto frame = w::take_frame(memory);
  ASSERT_EQ(frame.size(), 2u);
  EXPECT_EQ(frame[0], (w::AccessEntry{"b", {Role::Button, "Back", false}, {{0, 20}, {10, 30}}}));
  EXPECT_EQ(frame[1].id, "a");
  // The next frame starts empty; the descriptions by id stay.
  EXPECT_TRUE(w::take_frame(memory).empty());
  EXPECT_EQ(w::reported(memory, "a"), (Accessible{Role::CheckBox, "Dark Mode", true, false}));
}

TEST(Accessible, InspectionForm) {
  const w::AccessFrame frame{
      {"title_bar/dark_mode", {Role::CheckBox, "Dark Mode", true, true}, {{1, 2}, {29, 28}}},
      {"x", {Role::SelectableLabel, "Top thin", false, std::nullopt}, {{0, 0}, {5, 5}}},
      {"y", {Role::Label, "Border preview"}, {}},
  };
  const json expected = json::parse(R"([
    {"enabled": true, "id": "title_bar/dark_mode", "label": "Dark Mode", "rect": [1, 2, 28, 26], "role": "checkbox",
     "selected": true},
    {"enabled": false, "id": "x", "label": "Top thin", "rect": [0, 0, 5, 5], "role": "selectable", "selected": null},
    {"enabled": true, "id": "y", "label": "Border preview", "rect": [0, 0, 0, 0], "role": "label", "selected": null}
  ])");
  EXPECT_EQ(w::accessible_json(frame), expected);
  EXPECT_EQ(w::accessible_json({}), json::array());
}

// A toolkit frame without a window, for tab bodies that ask the toolkit about popups.
struct Toolkit {
  ui::platform::HeadlessContext ctx;
  Toolkit() {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1440, 900);
    unsigned char* px = nullptr;
    int wd = 0, ht = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &wd, &ht);
  }
};

TEST(Accessible, RibbonButtonsDescribeThemselves) {
  struct Case {
    void (*body)(ui::SheetApp&, w::Area&);
    std::string label;
  };
  const Case cases[] = {{&ui::ribbon::home, "Border presets"}, {&ui::ribbon::insert, "Pictures"}};
  for (const auto& c : cases) {
    Toolkit tk;
    engine::Session s;
    s.new_workbook();
    ui::SheetApp app(std::move(s), ui::Services{});
    w::testing::Bench b;
    ImGui::NewFrame();
    ImGui::Begin("ribbon");
    w::Area area = b.area({10, 40});
    area.spacing = 2;
    c.body(app, area);
    ImGui::End();
    ImGui::EndFrame();
    auto frame = w::take_frame(b.memory);
    auto it = std::find_if(frame.begin(), frame.end(), [&](const w::AccessEntry& e) { return e.description.label == c.label; });
    ASSERT_NE(it, frame.end()) << c.label;
    EXPECT_EQ(it->description, (Accessible{Role::Button, c.label, true, std::nullopt}));
    EXPECT_GT(it->rect.width(), 0);
    EXPECT_GT(it->rect.min.y, 40 - 1);
  }
}

// ---- The palette's standard row ------------------------------------------------------

const w::ThemeColors kTheme{0xFFFFFF, 0x000000, 0xE7E6E6, 0x44546A, 0x4472C4, 0xED7D31,
                            0xA5A5A5, 0xFFC000, 0x5B9BD5, 0x70AD47, 0x0563C1, 0x954F72};

// The standard swatches as painted: the ten 16 × 14 fills below the theme grid.
std::vector<RectShape> standard_swatches(const w::testing::Bench& b) {
  std::vector<RectShape> out;
  float theme_bottom = 0;
  for (const auto& r : b.all<RectShape>())
    if (r.rect.width() == w::kSwatch.x && r.fill.a == 255 && r.fill == Color::rgb(0x80, 0x80, 0x80))
      theme_bottom = std::max(theme_bottom, r.rect.max.y);
  for (const auto& r : b.all<RectShape>())
    if (r.rect.width() == w::kSwatch.x && r.rect.height() == w::kSwatch.y && r.fill.a == 255 &&
        r.rect.min.y > theme_bottom)
      out.push_back(r);
  return out;
}

TEST(Palette, StandardRowLayoutAndPicks) {
  w::testing::Bench probe;
  w::Area pa = probe.area({5, 5});
  w::color_palette(pa, kTheme, "Automatic");
  auto row = standard_swatches(probe);
  ASSERT_EQ(row.size(), 10u);
  for (std::size_t i = 0; i < row.size(); ++i) {
    const auto hex = w::kStandardColors[i];
    auto rgb = std::stoul(std::string(hex.substr(1)), nullptr, 16);
    EXPECT_EQ(row[i].fill, Color::rgb(std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb))) << hex;
    EXPECT_EQ(row[i].rounding, 1);
    EXPECT_EQ(row[i].rect.min.x, 5 + 18 * float(i));  // 16 wide, 2 apart
    EXPECT_EQ(row[i].rect.min.y, row[0].rect.min.y);
  }
  // Clicking a swatch gives its text; hovering rings it 1 outside with a 1.5 orange line.
  for (std::size_t i : {0u, 3u, 9u}) {
    w::testing::Bench b;
    const Rect r = row[i].rect;
    w::Area a = b.pointing({r.min.x + 8, r.min.y + 7}, false, true, {5, 5});
    EXPECT_EQ(w::color_palette(a, kTheme, "Automatic"), std::string(w::kStandardColors[i]));
    std::vector<RectShape> rings;
    for (const auto& s : b.all<RectShape>())
      if (s.stroke.color == Color::rgb(0xE8, 0x7D, 0x2B)) rings.push_back(s);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].stroke.width, 1.5f);
    EXPECT_EQ(rings[0].rounding, 1);
    // The line's inner edge lies on the swatch grown by 1.
    EXPECT_FLOAT_EQ(rings[0].rect.min.x + 0.75f, r.min.x - 1);
    EXPECT_FLOAT_EQ(rings[0].rect.max.y - 0.75f, r.max.y + 1);
  }
  EXPECT_EQ(w::kStandardColors[3], "#FFFF00");
  // Nothing hovered and no current choice: no ring.
  EXPECT_TRUE(std::ranges::none_of(probe.all<RectShape>(),
                                   [](const RectShape& s) { return s.stroke.color == w::kSwatchHighlight; }));
  // The current choice of the standard row is ringed without the pointer.
  w::testing::Bench kept;
  kept.memory.insert(w::palette_id(kept.area()), std::optional<w::PaletteCursor>(w::PaletteCursor{6, 3}));
  w::Area ka = kept.area({5, 5});
  w::color_palette(ka, kTheme, "Automatic");
  std::size_t ringed = 0;
  for (const auto& s : kept.all<RectShape>())
    if (s.stroke.color == w::kSwatchHighlight) {
      ++ringed;
      EXPECT_FLOAT_EQ(s.rect.min.x + 0.75f, row[3].rect.min.x - 1);
    }
  EXPECT_EQ(ringed, 1u);
}

}  // namespace
}  // namespace accessible_test
