#include <gtest/gtest.h>

#include "engine/command.h"
#include "model/sheet.h"
#include "test_util.h"

namespace {

using engine_test::Agent;
using model::sheet::SheetViewMode;
using nlohmann::json;

TEST(ViewKinds, SetTheSheetsViewWithoutUndoOrModifying) {
  struct Case {
    std::string_view id;
    SheetViewMode kind;
    std::string_view name;
  };
  const Case cases[] = {{"view.pageLayout", SheetViewMode::PageLayout, "pageLayout"},
                        {"view.pageBreakPreview", SheetViewMode::PageBreakPreview, "pageBreakPreview"},
                        {"view.normal", SheetViewMode::Normal, "normal"}};
  Agent a;
  for (const auto& c : cases) {
    EXPECT_EQ(a.ok(c.id), (json{{"view", c.name}}));
    EXPECT_EQ(a.sheet().view, c.kind) << c.id;
    EXPECT_FALSE(a.doc().changed()) << c.id;
    EXPECT_EQ(a.session.journal.back().id, c.id);
  }
  EXPECT_EQ(a.session.journal.size(), 3u);
  EXPECT_TRUE(a.doc().undo.empty());
  EXPECT_FALSE(a.session.run("edit.undo", json::object()));
}

TEST(ViewKinds, ModifiedDocumentStaysModifiedAndUndoKeepsTheView) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"value", 5}});
  ASSERT_TRUE(a.doc().changed());
  a.ok("view.pageLayout");
  EXPECT_TRUE(a.doc().changed());
  EXPECT_EQ(a.doc().undo.size(), 1u);
  EXPECT_EQ(a.sheet().view, SheetViewMode::PageLayout);
  // The view is not an edit: undoing the cell edit brings back the workbook before it.
  a.ok("edit.undo");
  EXPECT_EQ(a.sheet().view, SheetViewMode::Normal);
}

TEST(ViewKinds, TargetSheetAndErrors) {
  Agent a;
  a.ok("home.insertSheet");
  ASSERT_EQ(a.wb().sheets.size(), 2u);
  const std::size_t active = a.wb().active_sheet;
  const std::size_t other = 1 - active;
  a.ok("view.pageBreakPreview", {{"sheet", a.sheet(other).name}});
  EXPECT_EQ(a.sheet(other).view, SheetViewMode::PageBreakPreview);
  EXPECT_EQ(a.sheet(active).view, SheetViewMode::Normal);
  EXPECT_EQ(a.wb().active_sheet, active);
  std::string err = a.fails("view.pageLayout", {{"sheet", "Nowhere"}});
  EXPECT_NE(err.find("Nowhere"), std::string::npos) << err;

  engine::Session empty;
  auto r = empty.run("view.normal", json::object());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("no workbook open"), std::string::npos) << r.error();
}

TEST(ViewKinds, RegistryRows) {
  for (std::string_view id : {"view.normal", "view.pageLayout", "view.pageBreakPreview"}) {
    const auto* spec = engine::cmd::find_command(id);
    ASSERT_NE(spec, nullptr) << id;
    EXPECT_TRUE(spec->journaled);
    EXPECT_FALSE(spec->undoable);
    EXPECT_EQ(std::vector<std::string_view>(spec->menu.view().begin(), spec->menu.view().end()),
              (std::vector<std::string_view>{"View", "Workbook Views"}));
  }
  EXPECT_EQ(engine::cmd::find_command("view.pageLayout")->label, "Page Layout");
}

}  // namespace
