// The extra module's rows, its adapters and the hidden-name state store.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/command.h"
#include "engine/extra.h"
#include "model/workbook.h"
#include "test_util.h"

namespace {

using engine::cmd::extra::stash_get;
using engine::cmd::extra::stash_set;
using engine_test::Agent;
using model::workbook::DefinedName;
using nlohmann::json;

// Checks the extra module from three sides: its rows in the command registry, commands that hand
// their work to another command, and the store that keeps JSON in the workbook. The registry tests
// fix order, texts and flags. The adapter tests compare a command's answer, undo steps and journal
// entries with those of its target. The store tests work on a bare workbook, where stash_set
// writes a value as a hidden defined name and stash_get reads it back, giving an empty object when
// nothing readable is there.
TEST(ExtraRows, OneBlockInOrderBetweenInspectionAndInk) {
  // The order here is the order required in the registry. Adding a command to the block means
  // placing it at the same position in this list and raising the 57 used below.
  const std::string_view ids[] = {
      "chart.addElement",     "chart.quickLayout",      "chart.changeColors",     "chart.selectData",
      "chart.changeType",     "chart.move",             "chart.formatSelection",  "chart.shapeFill",
      "chart.shapeOutline",   "arrange.bringForward",   "arrange.sendBackward",   "arrange.selectionPane",
      "arrange.align",        "arrange.group",          "arrange.rotate",         "view.normal",
      "view.pageLayout",      "view.pageBreakPreview",  "view.customViews",       "view.split",
      "view.newWindow",       "view.arrangeAll",        "view.hideWindow",        "view.unhideWindow",
      "view.switchWindows",   "view.ruler",             "view.macros",            "table.resize",
      "table.removeDuplicates", "data.fromTextCsv",     "data.getData",           "data.fromTableRange",
      "data.queriesConnections", "automate.recordActions", "automate.newScript",  "automate.allScripts",
      "automate.runScript",   "automate.deleteScript",  "insert.checkbox",        "cell.toggleCheckbox",
      "pageLayout.themeColors", "pageLayout.themeFonts", "pageLayout.themeEffects", "pageLayout.background",
      "home.drawBorder",      "home.newCellStyle",      "home.addIns",            "formulas.recentlyUsed",
      "formulas.financial",   "formulas.logical",       "formulas.text",          "formulas.dateTime",
      "formulas.lookupReference", "formulas.mathTrig",  "formulas.moreFunctions", "formulas.useInFormula",
      "formulas.watchWindow"};
  auto all = engine::cmd::registry();
  auto first = std::find_if(all.begin(), all.end(), [](const auto& r) { return r.id == "chart.addElement"; });
  ASSERT_NE(first, all.end());
  // This has to stop the test, not just report, because the loop below indexes 57 rows from the
  // first one and would otherwise run past the end.
  ASSERT_GE(all.end() - first, 57);
  for (std::size_t i = 0; i < std::size(ids); ++i) EXPECT_EQ(first[i].id, ids[i]) << i;
  // Guards the access to the row before the block, which would be invalid if the block opened the
  // registry.
  ASSERT_NE(first, all.begin());
  EXPECT_EQ(first[-1].id, "app.commands");  // the inspection rows' last
  // The block may be the last in the registry; the next row is looked at only if there is one.
  if (all.end() - first > 57) {
    EXPECT_TRUE(first[57].id.starts_with("draw.")) << first[57].id;
  }
  // Ids have to be unique across the whole registry and not just within this block, since commands
  // are looked up by id.
  for (const auto& r : all) EXPECT_EQ(std::count_if(all.begin(), all.end(), [&](const auto& o) { return o.id == r.id; }), 1) << r.id;
}

TEST(ExtraRows, FlagsChecksAndSynopses) {
  struct Row {
    std::string_view id, label, params;
    // "always" stands for a command that is enabled even in a session without a document.
    bool always, journaled, undoable;
  };
  // The flags vary independently: view.arrangeAll is journalled but leaves no undo step,
  // automate.runScript does both, and formulas.watchWindow does neither yet still needs a
  // document.
  const Row rows[] = {
      {"chart.changeType", "Change Chart Type\u2026", "{chart?, type, subtype?}", false, true, true},
      {"arrange.rotate", "Rotate", "{kind: shape, id, flip?: horizontal|vertical} (swaps width/height for 90\u00b0 turns)",
       false, true, true},
      {"view.customViews", "Custom Views\u2026", "{save?: name, show?: name, delete?: name} \u2192 list", false, true,
       false},
      {"view.switchWindows", "Switch Windows", "{} \u2192 open windows", true, false, false},
      {"view.arrangeAll", "Arrange All", "{}", false, true, false},
      {"automate.recordActions", "Record Actions", "{stop?: bool, name?: script name when stopping}", false, true, false},
      {"automate.runScript", "Run Script", "{name}", false, true, true},
      {"home.addIns", "Add-ins", "{} \u2192 Tallymor extends through MCP and scripts instead of add-ins", true, false,
       false},
      {"formulas.watchWindow", "Watch Window",
       "{add?: \"Sheet1!B5\", remove?: \"\u2026\"} \u2192 watched cells with current values", false, false, false},
      {"formulas.moreFunctions", "More Functions",
       "{category?: Statistical|Engineering|Information|Database|Compatibility|Web|Cube}", true, false, false},
  };
  engine::Session none;
  for (const auto& r : rows) {
    const auto* spec = engine::cmd::find_command(r.id);
    ASSERT_NE(spec, nullptr) << r.id;
    EXPECT_EQ(spec->label, r.label);
    EXPECT_EQ(spec->params, r.params);
    // enabled returns a reason when the command can't run and nothing when it can, hence the
    // negation.
    EXPECT_EQ(!spec->enabled(none).has_value(), r.always) << r.id;
    EXPECT_EQ(spec->journaled, r.journaled) << r.id;
    EXPECT_EQ(spec->undoable, r.undoable) << r.id;
  }
  EXPECT_EQ(engine::cmd::find_command("cell.toggleCheckbox")->shortcut, std::optional<std::string_view>("Space"));
  EXPECT_EQ(engine::cmd::find_command("automate.runScript")->menu.size, 0);
}

TEST(ExtraAdapters, FixedAnswersAndForwards) {
  Agent a;
  EXPECT_EQ(a.ok("home.addIns"),
            (json{{"addIns", json::array()}, {"hint", "Use tallymor-cli mcp or Automate \u203a scripts"}}));
  EXPECT_EQ(a.ok("view.arrangeAll"), json());
  // A command can be journalled without marking the document as changed, and view.arrangeAll is
  // such a case.
  EXPECT_FALSE(a.doc().changed());
  EXPECT_EQ(a.session.journal.back().id, "view.arrangeAll");
  // The two answers agree because this workbook holds no macro project; with one, view.macros
  // would add a row for it.
  EXPECT_EQ(a.ok("view.macros"), a.ok("automate.allScripts"));
  // The category menus list what formulas.functions lists for their category.
  EXPECT_EQ(a.ok("formulas.financial"), a.ok("formulas.functions", {{"category", "Financial"}}));
  // The category name passed on is "Lookup", shorter than the command's own name.
  EXPECT_EQ(a.ok("formulas.lookupReference"), a.ok("formulas.functions", {{"category", "Lookup"}}));
  // A category that is not a text falls back to Statistical instead of being refused.
  EXPECT_EQ(a.ok("formulas.moreFunctions", {{"category", 5}}), a.ok("formulas.functions", {{"category", "Statistical"}}));
  EXPECT_EQ(a.ok("formulas.moreFunctions", {{"category", "Engineering"}}),
            a.ok("formulas.functions", {{"category", "Engineering"}}));
  EXPECT_FALSE(a.ok("formulas.mathTrig").empty());
  // This session has no document, and the category menus must still answer there.
  engine::Session none;
  EXPECT_TRUE(none.run("formulas.text", json::object()));
}

TEST(ExtraAdapters, ChangeTypeRunsChartSet) {
  Agent a;
  // Calls the session directly because a failure is expected: the sheet has no chart to change.
  auto r = a.session.run("chart.changeType", {{"type", "bar"}});
  ASSERT_FALSE(r);
  // Both outcomes show the forwarding. If chart.set is not registered, the error names it and not
  // chart.changeType; if it is, the error must be its own refusal.
  if (!engine::cmd::find_command("chart.set"))
    EXPECT_EQ(r.error(), "unknown command `chart.set`");
  else
    EXPECT_EQ(r.error().find("unknown command"), std::string::npos) << r.error();
}

TEST(ExtraAdapters, RemoveDuplicatesForwardsOneUndoStep) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "x"}});
  a.ok("cell.set", {{"cell", "A2"}, {"input", "x"}});
  const auto undo = a.doc().undo.size();
  const auto journal = a.session.journal.size();
  // With "header" false, A1 counts as data, so A2 is a duplicate of it. Treated as a header, A1
  // would leave A2 as the only data row and nothing to remove.
  a.ok("table.removeDuplicates", {{"range", "A1:A2"}, {"header", false}});
  EXPECT_TRUE(a.value("A2").is_empty());
  // The command that does the work must not add an undo step or journal entry of its own, or these
  // counts would rise by two.
  EXPECT_EQ(a.doc().undo.size(), undo + 1);
  EXPECT_EQ(a.doc().undo.back().label, "Remove Duplicates");
  ASSERT_EQ(a.session.journal.size(), journal + 1);
  EXPECT_EQ(a.session.journal.back().id, "table.removeDuplicates");
}

model::workbook::Workbook book() { return model::workbook::Workbook::create(); }

// The value is written as a text formula, so the JSON is wrapped in quotes and its own quotes are
// doubled: ["Sheet1!B5"] becomes "[""Sheet1!B5""]". The name has no sheet scope and is hidden.
TEST(StateStore, WritesOneQuotedHiddenName) {
  auto wb = book();
  EXPECT_EQ(stash_get(wb, "_qv_watch"), json::object());
  stash_set(wb, "_qv_watch", json{"Sheet1!B5"});
  ASSERT_EQ(wb.names.size(), 1u);
  EXPECT_EQ(wb.names[0], (DefinedName{"_qv_watch", std::nullopt, "\"[\"\"Sheet1!B5\"\"]\"", "", true}));
  EXPECT_EQ(stash_get(wb, "_qv_watch"), json{"Sheet1!B5"});
  // Compact, keys in byte order, quotes inside texts survive.
  json v{{"b", json{{"z", 1}, {"a", "a\"b"}}}, {"A", json::array()}};
  stash_set(wb, "_qv_scripts", v);
  // Two levels of escaping meet here: the text a"b is a\"b in JSON, and doubling the quote for the
  // formula gives a\""b.
  EXPECT_EQ(wb.names.back().formula, "\"{\"\"A\"\":[],\"\"b\"\":{\"\"a\"\":\"\"a\\\"\"b\"\",\"\"z\"\":1}}\"");
  EXPECT_EQ(stash_get(wb, "_qv_scripts"), v);
}

TEST(StateStore, MalformedValuesReadAsAnEmptyObject) {
  // These fail at different stages: some lack an opening or closing quote, some are quoted but
  // hold cut-off JSON or extra text after it, and the last holds a byte that is not valid UTF-8.
  // Callers get an empty object in each case and can't tell it from a missing store.
  for (std::string_view formula : {"", "\"", "x", "\"[1\"", "[1]", "\"[1]", "\"[1] x\"", "\"[\"\"\xff\"\"]\""}) {
    auto wb = book();
    wb.names.push_back(DefinedName{"_qv_watch", std::nullopt, std::string(formula), "", true});
    EXPECT_EQ(stash_get(wb, "_qv_watch"), json::object()) << formula;
  }
  auto wb = book();
  // Spaces after the JSON are accepted, unlike the stray x above.
  wb.names.push_back(DefinedName{"_qv_watch", std::nullopt, "\"[1]  \"", "", true});
  EXPECT_EQ(stash_get(wb, "_qv_watch"), json{1});
  // Nesting too deep for the reader is malformed, not a crash.
  wb.names.mut(0).formula = "\"" + std::string(100000, '[') + std::string(100000, ']') + "\"";
  EXPECT_EQ(stash_get(wb, "_qv_watch"), json::object());
}

// Reading takes the first name whose bytes match, whatever its scope, so the sheet-scoped "local"
// wins over "global". A spelling that differs in case finds nothing.
TEST(StateStore, KeysMatchByteForByteAndWritesMoveToTheEnd) {
  auto wb = book();
  wb.names.push_back(DefinedName{"_qv_watch", 0, "\"[\"\"local\"\"]\"", "", false});
  wb.names.push_back(DefinedName{"_QV_WATCH", std::nullopt, "1", "", false});
  wb.names.push_back(DefinedName{"_qv_watch", std::nullopt, "\"[\"\"global\"\"]\"", "", true});
  wb.names.push_back(DefinedName{"Rate", std::nullopt, "0.5", "", false});
  EXPECT_EQ(stash_get(wb, "_qv_watch"), json{"local"});
  EXPECT_EQ(stash_get(wb, "_QV_watch"), json::object());
  // Writing removes both entries with this exact name, the scoped one included, and appends one
  // new entry: 4 - 2 + 1 = 3. The remaining names keep their order, and the one in capitals is
  // left alone.
  stash_set(wb, "_qv_watch", json::array());
  ASSERT_EQ(wb.names.size(), 3u);
  EXPECT_EQ(wb.names[0].name, "_QV_WATCH");
  EXPECT_EQ(wb.names[1].name, "Rate");
  EXPECT_EQ(wb.names[2], (DefinedName{"_qv_watch", std::nullopt, "\"[]\"", "", true}));
}

}  // namespace
