/*
 * Pins the command registry as a fixed, ordered table and checks the views built from it: exact
 * lookup, the JSON description of a command, availability and search. Whole-table loops check the
 * shape of each record, while literal tables hold the expected order, labels, menus, shortcuts and
 * flags of chosen modules. Adding, moving or renaming a command therefore often means editing
 * these tables too. Availability rules are compared by function address, so a row must use the
 * very function named here, not one that behaves alike. Each test builds its own session: an Agent
 * starts with a workbook open, a bare Session without one.
 */
#include <set>

#include "engine/command.h"
#include "test_util.h"

namespace registry_test {

using engine_test::Agent;
using engine_test::json;

TEST(Registry, RecordsAreWellFormed) {
  // The set holds views into the registry's own strings, so it copies nothing and relies on the
  // registry outliving the loop.
  std::set<std::string_view> ids;
  for (const auto& spec : engine::cmd::registry()) {
    EXPECT_TRUE(ids.insert(spec.id).second) << "duplicate " << spec.id;
    auto dot = spec.id.find('.');
    // This one is an assertion because the next line indexes past the dot, which makes no sense
    // when no dot was found.
    ASSERT_NE(dot, std::string_view::npos) << spec.id;
    EXPECT_TRUE(spec.id[dot + 1] >= 'a' && spec.id[dot + 1] <= 'z') << spec.id;
    EXPECT_FALSE(spec.label.empty()) << spec.id;
    EXPECT_TRUE(spec.params.starts_with("{")) << spec.id;
    EXPECT_LE(spec.menu.size, 4) << spec.id;
    EXPECT_NE(spec.enabled, nullptr) << spec.id;
    EXPECT_NE(spec.handler, nullptr) << spec.id;
    // Comparing addresses shows that lookup returns the registry row itself and not a copy or
    // another row with the same id.
    EXPECT_EQ(engine::cmd::find_command(spec.id), &spec);
  }
  // The file module's eleven rows come first, then the edit module's, each in their fixed order.
  std::vector<std::string_view> first;
  for (const auto& spec : engine::cmd::registry()) first.push_back(spec.id);
  // Guards the fixed positions read below: the range of eleven and then indexes 11 to 14.
  ASSERT_GE(first.size(), 15u);
  EXPECT_EQ(std::vector(first.begin(), first.begin() + 11),
            (std::vector<std::string_view>{"file.new", "file.open", "file.save", "file.saveAs", "file.saveBytes",
                                           "file.close", "file.exportCsv", "file.exportHtml", "file.properties",
                                           "file.options", "window.activate"}));
  EXPECT_EQ(first[11], "cell.set");
  EXPECT_EQ(first[12], "range.setValues");
  EXPECT_EQ(first[13], "range.fill");
  EXPECT_EQ(first[14], "selection.set");
}

// Lookup neither folds case nor trims spaces, and a module name such as "cell" does not match as a
// prefix. Search, tested further down, is the tolerant way in.
TEST(Registry, LookupIsExact) {
  EXPECT_NE(engine::cmd::find_command("cell.set"), nullptr);
  for (const char* id : {"Cell.set", "cell.Set", "cell.set ", " cell.set", "cell", ""})
    EXPECT_EQ(engine::cmd::find_command(id), nullptr) << id;
}

// The dumped text is compared whole, so key order, spelling and the choice between null and a
// missing key all count.
TEST(Registry, CommandInfoKeysInByteOrder) {
  Agent a;
  const auto* undo = engine::cmd::find_command("edit.undo");
  ASSERT_NE(undo, nullptr);
  // Nothing has been edited yet, so undo is disabled. The reason key appears only in this state
  // and is left out once the command is enabled.
  EXPECT_EQ(undo->info(a.session).to_json().dump(),
            R"({"disabled_reason":"nothing to undo","enabled":false,"id":"edit.undo","label":"Undo","menu":["Edit"],)"
            R"("params":"{steps?: 1}","shortcut":"Cmd+Z"})");
  const auto* set = engine::cmd::find_command("cell.set");
  // A command without a menu gives an empty list, and one without a shortcut gives null. Both keys
  // stay present.
  EXPECT_EQ(set->info(a.session).to_json().dump(),
            R"({"enabled":true,"id":"cell.set","label":"Enter Cell","menu":[],)"
            R"("params":"{cell?: \"B2\", input: \"text, number or =formula\", sheet?, array?: bool}","shortcut":null})");
  // Info is worked out from the session at the time of the call: one edit turns undo on, while
  // redo stays off because nothing has been undone.
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1"}});
  auto info = undo->info(a.session).to_json();
  EXPECT_EQ(info["enabled"], true);
  EXPECT_FALSE(info.contains("disabled_reason"));
  EXPECT_EQ(engine::cmd::find_command("edit.redo")->info(a.session).to_json()["disabled_reason"], "nothing to redo");
}

TEST(Registry, AvailabilityWithoutDocument) {
  engine::Session s;
  for (const auto& info : s.commands()) {
    std::string id = info["id"];
    // These commands work without a workbook. For the formulas module the expectation is read from
    // the row's own rule, so a new row there needs no entry here. Any other command that should
    // work without a document has to be added by name.
    if (id == "app.commands" || id == "file.new" || id == "file.open" || id == "file.options" ||
        id == "formulas.functions" || id == "view.formulaBar" || id == "view.switchWindows" || id == "home.addIns" ||
        (id.starts_with("formulas.") && engine::cmd::find_command(id)->enabled == &engine::cmd::always)) {
      EXPECT_EQ(info["enabled"], true);
    } else {
      EXPECT_EQ(info["enabled"], false) << id;
      EXPECT_EQ(info["disabled_reason"], "no workbook open") << id;
    }
  }
  // The document is checked before the clipboard, so the reason changes from a missing workbook to
  // an empty clipboard once a workbook exists.
  EXPECT_EQ(engine::cmd::has_clipboard(s), "no workbook open");
  s.new_workbook();
  EXPECT_EQ(engine::cmd::has_clipboard(s), "the clipboard is empty");
  EXPECT_EQ(engine::cmd::can_undo(s), "nothing to undo");
  // An empty optional means available; a value is the reason for refusing.
  EXPECT_EQ(engine::cmd::always(s), std::nullopt);
  EXPECT_EQ(engine::cmd::has_doc(s), std::nullopt);
}

TEST(Registry, CommandSearchIgnoresAsciiCase) {
  Agent a;
  auto all = a.ok("app.commands");
  // Without a search text the listing is the whole registry, which serves as the unfiltered size
  // for the last check.
  EXPECT_EQ(all.size(), engine::cmd::registry().size());
  auto ids = [](const json& list) {
    std::vector<std::string> out;
    for (const auto& i : list) out.push_back(i["id"]);
    return out;
  };
  // Upper and lower case searches must find the same single command, so case is folded on the ids
  // as well as on labels.
  EXPECT_EQ(ids(a.ok("app.commands", {{"search", "EDIT.UNDO"}})), std::vector<std::string>{"edit.undo"});
  EXPECT_EQ(ids(a.ok("app.commands", {{"search", "edit.undo"}})), std::vector<std::string>{"edit.undo"});
  // The label matches too: "Enter Cell".
  EXPECT_EQ(ids(a.ok("app.commands", {{"search", "enter c"}})), std::vector<std::string>{"cell.set"});
  EXPECT_EQ(ids(a.ok("app.commands", {{"search", 5}})).size(), all.size());  // not a text: no filter
}

}  // namespace registry_test

namespace registry_test {

// The object, ink and checkbox rows: their places in the module order and their flags.
TEST(Registry, ObjectInkAndCheckboxRows) {
  // An empty menu or shortcut in this table stands for none, matching the joined path and the
  // fallback used in the loop.
  struct Row {
    std::string_view id, label, menu, shortcut;
    bool journaled, undoable;
  };
  // The pen, eraser and lasso rows are journaled but not undoable, unlike the stroke and
  // conversion rows after them.
  const Row rows[] = {
      {"insert.shape", "Shapes", "Insert>Illustrations", "", true, true},
      {"insert.icons", "Icons", "Insert>Illustrations", "", true, true},
      {"insert.textBox", "Text Box", "Insert>Text", "", true, true},
      {"shape.setText", "Edit Text Box", "", "", true, true},
      {"object.delete", "Delete Object", "", "", true, true},
      {"object.move", "Move Object", "", "", true, true},
      {"object.setAnchorMode", "Object Properties", "", "", true, true},
      {"insert.checkbox", "Checkbox", "Insert>Cell Controls", "", true, true},
      {"cell.toggleCheckbox", "Toggle Checkbox", "", "Space", true, true},
      {"draw.pen", "Pen", "Draw>Tools", "", true, false},
      {"draw.eraser", "Eraser", "Draw>Tools", "", true, false},
      {"draw.lasso", "Lasso Select", "Draw>Tools", "", true, false},
      {"draw.stroke", "Ink Stroke", "", "", true, true},
      {"draw.inkToShape", "Ink to Shape", "Draw>Convert", "", true, true},
  };
  auto all = engine::cmd::registry();
  // Returns the row's position, or the registry size when the id is absent, so callers must check
  // the result before indexing with it.
  auto index = [&](std::string_view id) {
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i].id == id) return i;
    return all.size();
  };
  std::size_t previous = 0;
  for (const Row& r : rows) {
    std::size_t i = index(r.id);
    ASSERT_LT(i, all.size()) << r.id;
    // Positions only have to rise, so other rows may stand between these. The insert module's test
    // below is stricter and wants its rows adjacent.
    EXPECT_GT(i, previous) << r.id << " out of order";
    previous = i;
    const auto& spec = all[i];
    EXPECT_EQ(spec.label, r.label);
    std::string menu;
    // Joins the menu parts with ">", so Insert and Illustrations read as "Insert>Illustrations".
    for (auto part : spec.menu.view()) menu += (menu.empty() ? "" : ">") + std::string(part);
    EXPECT_EQ(menu, r.menu) << r.id;
    EXPECT_EQ(spec.shortcut.value_or(""), r.shortcut) << r.id;
    EXPECT_EQ(spec.journaled, r.journaled) << r.id;
    EXPECT_EQ(spec.undoable, r.undoable) << r.id;
    EXPECT_EQ(spec.enabled, &engine::cmd::has_doc) << r.id;
  }
  // Modules in order: sheet, insert, data, ...; inspect, extra, draw, spelling.
  EXPECT_LT(index("sheet.moveColumns"), index("insert.shape"));
  EXPECT_LT(index("object.setAnchorMode"), index("data.sort"));
  EXPECT_LT(index("document.inspect"), index("insert.checkbox"));
  EXPECT_LT(index("draw.inkToShape"), index("review.spelling"));
}

}  // namespace registry_test

namespace registry_test {

// The insert module's rows, one after another in their fixed order, each journaled,
// undoable and available with an open document.
TEST(Registry, InsertModuleRows) {
  struct Row {
    std::string_view id, label, menu, shortcut;
  };
  // Order matters here: entry k is compared with the registry row k places after insert.table. A
  // row inserted in the middle shifts all later ones and makes each of them fail.
  const Row rows[] = {
      {"insert.table", "Table", "Insert>Tables", "Cmd+T"},
      {"home.formatAsTable", "Format as Table", "Home>Styles", ""},
      {"table.totalRow", "Total Row", "Table>Table Style Options", ""},
      {"table.bandedRows", "Banded Rows", "Table>Table Style Options", ""},
      {"table.bandedColumns", "Banded Columns", "Table>Table Style Options", ""},
      {"table.headerRow", "Header Row", "Table>Table Style Options", ""},
      {"table.firstColumn", "First Column", "Table>Table Style Options", ""},
      {"table.lastColumn", "Last Column", "Table>Table Style Options", ""},
      {"table.style", "Table Styles", "Table>Table Styles", ""},
      {"table.rename", "Table Name", "Table>Properties", ""},
      {"table.convertToRange", "Convert to Range", "Table>Tools", ""},
      {"table.totalFunction", "Totals Function", "", ""},
      {"insert.chart", "Insert Chart", "Insert>Charts", ""},
      {"insert.recommendedCharts", "Recommended Charts", "Insert>Charts", ""},
      {"insert.chartRecommendations", "Chart Recommendations", "", ""},
      {"chart.set", "Chart Properties", "Chart Design", ""},
      {"chart.switchRowColumn", "Switch Row/Column", "Chart Design>Data", ""},
      {"chart.delete", "Delete Chart", "", ""},
      {"insert.sparkline", "Sparklines", "Insert>Sparklines", ""},
      {"insert.picture", "Picture", "Insert>Illustrations", ""},
      {"insert.shape", "Shapes", "Insert>Illustrations", ""},
      {"insert.icons", "Icons", "Insert>Illustrations", ""},
      {"insert.textBox", "Text Box", "Insert>Text", ""},
      {"shape.setText", "Edit Text Box", "", ""},
      {"object.delete", "Delete Object", "", ""},
      {"object.move", "Move Object", "", ""},
      {"object.setAnchorMode", "Object Properties", "", ""},
      {"insert.link", "Link", "Insert>Links", "Cmd+K"},
      {"review.newNote", "New Note", "Review>Notes", "Shift+F2"},
      {"review.newComment", "New Comment", "Review>Comments", "Cmd+Shift+F2"},
      {"review.replyComment", "Reply", "", ""},
      {"review.resolveComment", "Resolve Thread", "", ""},
      {"review.deleteComment", "Delete Comment", "Review>Comments", ""},
      {"review.showNote", "Show/Hide Note", "Review>Notes", ""},
      {"insert.symbol", "Symbol", "Insert>Symbols", ""},
      {"home.conditionalFormat", "Conditional Formatting", "Home>Styles", ""},
      {"home.clearRules", "Clear Rules", "Home>Styles>Conditional Formatting", ""},
      {"home.manageRules", "Manage Rules\u2026", "Home>Styles>Conditional Formatting", ""},
  };
  auto all = engine::cmd::registry();
  // The registry size marks "not found" until the loop meets insert.table, and the assertion below
  // stops the test if it never does.
  std::size_t first = all.size();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].id == "insert.table") first = i;
  ASSERT_LT(first, all.size());
  // Keeps first + k inside the registry for the whole loop.
  ASSERT_LE(first + std::size(rows), all.size());
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    const Row& r = rows[k];
    const auto& spec = all[first + k];
    EXPECT_EQ(spec.id, r.id);
    EXPECT_EQ(spec.label, r.label) << r.id;
    std::string menu;
    for (auto part : spec.menu.view()) menu += (menu.empty() ? "" : ">") + std::string(part);
    EXPECT_EQ(menu, r.menu) << r.id;
    EXPECT_EQ(spec.shortcut.value_or(""), r.shortcut) << r.id;
    // Listing recommendations changes nothing, so it is neither journaled nor undone.
    const bool records = r.id != "insert.chartRecommendations";
    EXPECT_EQ(spec.journaled, records) << r.id;
    EXPECT_EQ(spec.undoable, records) << r.id;
    EXPECT_EQ(spec.enabled, &engine::cmd::has_doc) << r.id;
  }
  // The data module must follow directly, so a row appended to the end of the insert module fails
  // here even though all the table entries still match.
  EXPECT_EQ(all[first + std::size(rows)].id.substr(0, 5), "data.");
  EXPECT_EQ(std::size(rows), 38u);
  // The synopsis strings are compared in full, including the euro sign and the ellipsis, so
  // changing a documented parameter means changing its text here.
  EXPECT_EQ(engine::cmd::find_command("insert.table")->params,
            "{range?, header?: true, style?: \"TableStyleMedium2\", name?}");
  EXPECT_EQ(engine::cmd::find_command("insert.symbol")->params,
            "{char: \"\u20ac\"} (inserted at the end of the active cell's text)");
  EXPECT_EQ(engine::cmd::find_command("insert.link")->params,
            "{cell?, target: \"https://\u2026\" | \"Sheet2!A1\" | \"mailto:\u2026\", text?, tooltip?, remove?: bool}");
  EXPECT_EQ(engine::cmd::find_command("table.totalFunction")->params,
            "{table?, column: \"Sales\", function: sum|average|count|countNums|max|min|stdDev|var|none}");
}

}  // namespace registry_test
