#include "ui/ribbon/title_bar.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ui/sheet_app.h"

namespace ui::ribbon {
namespace {

using json = nlohmann::json;

TEST(TitleBar, UndoListShowsTheNewestTwenty) {
  std::vector<engine::HistoryEntry> undo(25);
  for (std::size_t i = 0; i < undo.size(); ++i) undo[i].label = "Step " + std::to_string(i + 1);
  auto rows = undo_rows(undo);
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[0].text, "Undo Step 25");
  EXPECT_EQ(rows[0].steps, 1);
  EXPECT_EQ(rows[2].text, "Undo Step 23");
  EXPECT_EQ(rows[2].steps, 3);
  EXPECT_EQ(rows[19].steps, 20);
  auto none = undo_rows({});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].text, "Can't Undo");
  EXPECT_EQ(none[0].steps, 0);
}

TEST(TitleBar, TitleMarksUnsavedChanges) {
  SheetApp none(engine::Session{}, Services{});
  EXPECT_EQ(title_text(none), "");
  engine::Session s;
  s.new_workbook();
  SheetApp app(std::move(s), Services{});
  std::string clean = title_text(app);
  EXPECT_FALSE(clean.ends_with(" \u2022"));
  ASSERT_TRUE(app.session.run("cell.set", {{"cell", "A1"}, {"value", 1}}));
  EXPECT_EQ(title_text(app), clean + " \u2022");
}

TEST(TitleBar, TitleCentredOrFittedBetweenTheGroups) {
  auto width = [](std::string_view s) {
    // One unit per character, whatever its byte length.
    float n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n * 10;
  };
  // Fits centred on the bar.
  auto a = place_title("Book1", 0, 1000, 300, 800, width);
  EXPECT_EQ(a.text, "Book1");
  EXPECT_FLOAT_EQ(a.x, 475);
  // Centred on the bar it would overlap the left group: centred in the gap instead.
  auto b = place_title("Book1", 0, 1000, 480, 800, width);
  EXPECT_EQ(b.text, "Book1");
  EXPECT_FLOAT_EQ(b.x, 480 + (320 - 50) / 2.f);
  // Wider than the gap: cut with an ellipsis to fit.
  auto c = place_title("Quarterly figures", 0, 1000, 480, 560, width);
  EXPECT_EQ(c.text, "Quarter\u2026");
  EXPECT_LE(width(c.text), 80);
  EXPECT_GE(c.x, 480);
  // No room at all.
  EXPECT_EQ(place_title("Book1", 0, 1000, 600, 590, width).text, "");
}

TEST(TitleBar, QuickRows) {
  ASSERT_EQ(more_commands().size(), 6u);
  EXPECT_EQ(more_commands()[3].id, "data.sortAscending");
  EXPECT_EQ(more_commands()[5].id, "file.print");
  ASSERT_EQ(share_rows().size(), 3u);
  for (const auto& r : share_rows()) EXPECT_EQ(r.id, "dialog:saveCopy");
  EXPECT_EQ(json::parse(share_rows()[1].args), json::parse(R"({"format":"csv"})"));
}

}  // namespace
}  // namespace ui::ribbon
