// The custom pages' decisions, headless.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/addr.h"
#include "dialogs/page_logic.h"
#include "engine/session.h"
#include "model/features.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/dialogs/state.h"
#include "ui/sheet_app.h"

namespace ui::dialogs {
namespace pages_test {
namespace {

using nlohmann::json;
using namespace pages;

// Starts the session with one new workbook before moving it into the app. The local session is
// spent after the move, so later steps reach the workbook through app.session.
SheetApp make_app() {
  engine::Session s;
  s.new_workbook();
  return SheetApp(std::move(s), Services{});
}

// Enters text through the cell.set command rather than writing the sheet directly, so each call
// lands in the journal and counts as a change after the solver's step. The ASSERT returns from
// this helper alone; the calling test carries on with the failure recorded.
void put(SheetApp& app, const char* cell, const char* input) {
  auto r = app.session.run("cell.set", json{{"cell", cell}, {"input", input}});
  ASSERT_TRUE(r) << r.error();
}

// Moves the active cell by direct write and leaves the selected ranges as they are. The parse
// result is dereferenced unchecked, so the argument must be a valid A1 reference.
void go(SheetApp& app, const char* cell) {
  app.session.doc_mut().value()->selection.active = *core::addr::CellRef::parse(cell);
}

std::vector<std::string> labels(const std::vector<PickEntry>& e) {
  std::vector<std::string> out;
  for (const auto& x : e) out.push_back(x.label);
  return out;
}

// Entries come from the unbroken run of filled cells directly above the active cell. With A5
// active, A4 and A3 both give "y" once, the empty A2 ends the walk, and the "x" in A1 is never
// reached. Labels sort as text with capitals first, hence "Banana" before "apple" and "10" before
// "3" and "9".
TEST(PickList, DistinctEntriesAboveUpToTheFirstEmptyCell) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> cells;
    const char* active;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{{"A1", "apple"}, {"A2", "Banana"}, {"A3", "apple"}}, "A4", {"Banana", "apple"}},
      {{{"A1", "x"}, {"A3", "y"}, {"A4", "y"}}, "A5", {"y"}},
      {{{"A1", "x"}}, "A1", {}},
      {{{"B1", "3"}, {"B2", "=1/0"}, {"B3", "10"}, {"B4", "9"}}, "B5", {"#DIV/0!", "10", "3", "9"}},
  };
  for (const auto& c : cases) {
    SheetApp app = make_app();
    for (auto [cell, input] : c.cells) put(app, cell, input);
    go(app, c.active);
    EXPECT_EQ(labels(pick_list_entries(app)), c.want) << c.active;
  }
}

// Each entry carries a label to show and an input to type, and entering the input again must give
// the same kind of value. The text 007 would turn into the number 7 if its bare label were
// entered, and =A9 into a formula.
TEST(PickList, TextsGoInAsTextOthersAsTyped) {
  SheetApp app = make_app();
  put(app, "A1", "'007");
  put(app, "A2", "'=A9");
  put(app, "A3", "3");
  put(app, "A4", "TRUE");
  go(app, "A5");
  auto entries = pick_list_entries(app);
  ASSERT_EQ(entries.size(), 4u);
  for (const auto& e : entries) {
    // C1 lies outside column A, so trying out an entry leaves the cells the list was built from
    // untouched.
    ASSERT_TRUE(app.session.run("cell.set", json{{"cell", "C1"}, {"input", e.input}}));
    auto v = app.session.doc()->workbook->sheet(0)->value(*core::addr::CellRef::parse("C1"));
    EXPECT_EQ(v.display(), e.label);
    EXPECT_EQ(v.is_text(), e.label == "007" || e.label == "=A9") << e.label;
  }
}

// Levels are edited in place in the JSON array. Removing index 0 from a one-level list is refused;
// with a second level pushed, the same call drops A and leaves B.
TEST(SortPage, Levels) {
  json levels = json::array({{{"column", "A"}}});
  sort_remove_level(levels, 0);
  EXPECT_EQ(levels.size(), 1u) << "the last level stays";
  levels.push_back(sort_new_level());
  EXPECT_EQ(levels[1], json({{"column", "B"}, {"order", "asc"}}));
  sort_remove_level(levels, 0);
  EXPECT_EQ(levels, json::array({{{"column", "B"}, {"order", "asc"}}}));
  EXPECT_EQ(sort_column_text("c"), "C");
  // Text that is not purely column letters comes back unchanged, where "c" above was raised to
  // "C".
  EXPECT_EQ(sort_column_text("1é"), "1é");
  // With nothing in the values, header defaults to true and keys to an empty array. Otherwise
  // levels are passed on under the name keys.
  EXPECT_EQ(sort_params(json::object()), json({{"header", true}, {"keys", json::array()}}));
  EXPECT_EQ(sort_params(json{{"header", false}, {"levels", levels}}), json({{"header", false}, {"keys", levels}}));
}

TEST(SolverPage, AddAndDeleteConstraints) {
  struct Case {
    json values;
    bool added;
    json constraints;
  };
  // The left side is trimmed, so " B2 " gives "B2 int". The int and bin operators take no right
  // side, and the 7 typed there is dropped. An empty right side is still added as "C3 >= ", while
  // a blank left side is refused.
  const Case cases[] = {
      {{{"newLhs", " B2 "}, {"newOp", "int"}, {"newRhs", "7"}}, true, {"B2 int"}},
      {{{"newLhs", "B2"}, {"newOp", "bin"}}, true, {"B2 bin"}},
      {{{"newLhs", "C3"}, {"newOp", "<="}, {"newRhs", "10"}}, true, {"C3 <= 10"}},
      {{{"newLhs", "C3"}, {"newOp", ">="}, {"newRhs", ""}}, true, {"C3 >= "}},
      {{{"newLhs", "  "}, {"newOp", "<="}, {"newRhs", "5"}}, false, nullptr},
  };
  for (const auto& c : cases) {
    // solver_add_constraint edits its argument, so it works on a copy and c.values stays available
    // for comparison.
    json v = c.values;
    EXPECT_EQ(solver_add_constraint(v), c.added) << c.values.dump();
    if (c.added) {
      EXPECT_EQ(v["constraints"], c.constraints);
      EXPECT_EQ(v["newLhs"], "");
      EXPECT_EQ(v["newRhs"], "");
      // The operator survives an add while both text boxes are cleared, ready for another
      // constraint of the same kind.
      EXPECT_EQ(v["newOp"], c.values["newOp"]);
    } else {
      EXPECT_EQ(v, c.values) << "nothing changes, the right side stays";
    }
  }
  // Deleting index 1 turns a, b, c into a, c and then into a. The third call finds no index 1 and
  // returns false.
  json v{{"constraints", {"a", "b", "c"}}};
  EXPECT_TRUE(solver_delete_constraint(v, 1));
  EXPECT_EQ(v["constraints"], json({"a", "c"}));
  EXPECT_TRUE(solver_delete_constraint(v, 1));
  EXPECT_FALSE(solver_delete_constraint(v, 1)) << "past the list: Delete is off";

  // An objective of blanks counts as missing, just like an absent key. The number 5 counts as
  // filled in although it is not text.
  EXPECT_FALSE(solver_can_solve(json{{"objective", "  "}}));
  EXPECT_FALSE(solver_can_solve(json::object()));
  EXPECT_TRUE(solver_can_solve(json{{"objective", 5}}));
  EXPECT_TRUE(solver_can_solve(json{{"objective", "$B$4"}}));
}

// Strings appear without quotes and other JSON as its compact dump. A null pointer means no value
// and gives empty text, which differs from a JSON null that reads "null".
TEST(SolverPage, ValueText) {
  const json s = "a b", n = 10, f = 2.5, t = true, z = nullptr, a = json::array({1, "x"});
  EXPECT_EQ(solver_value_text(&s), "a b");
  EXPECT_EQ(solver_value_text(&n), "10");
  EXPECT_EQ(solver_value_text(&f), "2.5");
  EXPECT_EQ(solver_value_text(&t), "true");
  EXPECT_EQ(solver_value_text(&z), "null");
  EXPECT_EQ(solver_value_text(&a), "[1,\"x\"]");
  EXPECT_EQ(solver_value_text(nullptr), "");
}

TEST(SolverResults, RestoreOnlyWhileTheSolverStepIsNewest) {
  SheetApp app = make_app();
  put(app, "A1", "1");  // stands for the solver's step
  // The mark is taken right after the step it stands for. Taken any earlier, that step itself
  // would count as a later change.
  json v{{"undoMark", solver_undo_mark(app)}};
  EXPECT_TRUE(solver_step_is_newest(app, v));
  go(app, "C3");  // selecting is no change
  EXPECT_TRUE(solver_step_is_newest(app, v));
  put(app, "B1", "2");
  EXPECT_FALSE(solver_step_is_newest(app, v));
  // Values without an undoMark count as not newest, so a missing mark never permits an undo.
  EXPECT_FALSE(solver_step_is_newest(app, json::object()));
}

// Restore Original Values chosen is a change OK would make: Save applies it by undoing
// the solver's step, or, once the sheet changed after solving, says it cannot and stays.
TEST(SolverResults, RestoreChosenIsAChangeThatSaveApplies) {
  for (const bool changed_since : {false, true}) {
    SCOPED_TRACE(changed_since ? "sheet changed after solving" : "solver's step newest");
    SheetApp app = make_app();
    put(app, "A1", "1");  // stands for the solver's step
    app.open_dialog("solverResults", json{{"message", "Solved."}, {"changed", true}, {"undoMark", solver_undo_mark(app)}});
    ASSERT_TRUE(app.dialog);
    // The message, changed flag and mark given at opening are not choices, so they do not count as
    // a change. An explicit restore of false does not either.
    EXPECT_FALSE(holds_change(*app.dialog));
    (*app.dialog->values)["restore"] = false;
    EXPECT_FALSE(holds_change(*app.dialog));
    (*app.dialog->values)["restore"] = true;
    EXPECT_TRUE(holds_change(*app.dialog));
    if (changed_since) put(app, "B1", "2");
    // Moving out of the optional leaves it engaged, so the reset is needed to make the app hold no
    // open dialog while apply_held runs.
    Dialog taken = std::move(*app.dialog);
    app.dialog.reset();
    const AcceptOutcome out = apply_held(app, taken);
    EXPECT_EQ(out.keep_open, changed_since);
    const json a1 = app.session.run("cell.get", json{{"cell", "A1"}}).value()["value"];
    // Undoing the put empties A1, which cell.get reports as null. When B1 was changed afterwards
    // nothing is undone and A1 still holds 1.
    EXPECT_EQ(a1, changed_since ? json(1) : json(nullptr));
    EXPECT_EQ(app.message.has_value(), changed_since);
    if (app.message) {
      EXPECT_EQ(app.message->text, kCannotRestore);
    }
  }
}

TEST(SelectDataPage, OnlyChangesAreSent) {
  // range0 and categories0 keep the opening values beside the editable ones. Comparing each pair
  // is what shows whether the person changed something.
  const json base{{"chart", 4},           {"range", "=S!$A$1:$C$5"}, {"range0", "=S!$A$1:$C$5"},
                  {"categories", "=S!$A$2:$A$5"}, {"categories0", "=S!$A$2:$A$5"}, {"remove", json::array()}};
  // Overlays the given keys on a copy of base, so a case lists just what differs from the dialog
  // as opened.
  auto with = [&](json changes) {
    json v = base;
    v.update(changes);
    return v;
  };
  struct Case {
    json values;
    std::optional<json> want;
  };
  // Equal pairs and no marked series give nullopt, so nothing is sent. A new range takes the place
  // of removeSeries and brings non-empty categories along even when they are unchanged. Clearing
  // the categories alone is a change too and is sent as an empty string.
  const Case cases[] = {
      {base, std::nullopt},
      {with({{"remove", {2, 0}}}), json{{"chart", 4}, {"removeSeries", {2, 0}}}},
      {with({{"remove", {2}}, {"range", "=S!$A$1:$D$5"}}),
       json{{"chart", 4}, {"range", "=S!$A$1:$D$5"}, {"categories", "=S!$A$2:$A$5"}}},
      {with({{"range", "=S!$A$1:$D$5"}, {"categories", ""}, {"categories0", ""}}),
       json{{"chart", 4}, {"range", "=S!$A$1:$D$5"}}},
      {with({{"categories", ""}}), json{{"chart", 4}, {"categories", ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(select_data_params(c.values), c.want) << c.values.dump();

  // Toggling appends an unmarked series and removes a marked one, keeping the order of marking: 2
  // then 0 gives [2, 0], and 2 again leaves [0].
  json v = base;
  select_data_toggle(v, 2);
  select_data_toggle(v, 0);
  EXPECT_EQ(v["remove"], json({2, 0}));
  EXPECT_TRUE(select_data_marked(v, 0));
  select_data_toggle(v, 2);
  EXPECT_EQ(v["remove"], json({0}));
  EXPECT_FALSE(select_data_marked(v, 2));
}

TEST(NameManagerPage, EditArgumentsAndValues) {
  // The entry has no comment, so the arguments carry an empty one. Its current name and scope are
  // repeated as oldName and oldScope, which identify the entry even if the person renames it; the
  // computed value is left out.
  json entry{{"name", "Rate"}, {"scope", "Data"}, {"refersTo", "=Data!$B$1"}, {"value", 0.5}};
  EXPECT_EQ(edit_name_args(entry), json({{"name", "Rate"},
                                         {"scope", "Data"},
                                         {"comment", ""},
                                         {"refersTo", "=Data!$B$1"},
                                         {"oldName", "Rate"},
                                         {"oldScope", "Data"}}));
  EXPECT_EQ(name_value_text(json{{"value", "abc"}}), "\"abc\"");
  struct Case {
    json value;
    const char* shown;
  };
  // Nested arrays print with commas inside a row and semicolons between rows, and a flat array is
  // one row. Numbers are rounded for display, so 0.1 + 0.2 reads 0.3. Error texts stay unquoted,
  // unlike ordinary strings.
  const Case cases[] = {
      {json::array({json::array({120.0, 215.000000000001}), json::array({true, "x"})}), "{120,215;TRUE,\"x\"}"},
      {json::array({1, 2.5, false}), "{1,2.5,FALSE}"},
      {0.1 + 0.2, "0.3"},
      {1e20, "1E+20"},
      {"#DIV/0!", "#DIV/0!"},
      {"#N/A", "#N/A"},
      {nullptr, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_value_text(json{{"value", c.value}}), c.shown) << c.value.dump();
  // The text is cut at 30 characters counting the opening quote: 1 + 29 x's, with no closing quote
  // left. The next check uses é, two bytes in UTF-8, to prove that characters are counted and not
  // bytes.
  EXPECT_EQ(name_value_text(json{{"value", std::string(40, 'x')}}), "\"" + std::string(29, 'x'));
  EXPECT_EQ(name_value_text(json{{"value", "ééééééééééééééééééééééééééééééééé"}}), "\"" + [] {
    std::string s;
    for (int i = 0; i < 29; ++i) s += "é";
    return s;
  }());
}

TEST(NameManagerPage, TheListFollowsTheEngine) {
  SheetApp app = make_app();
  auto r = app.session.run("formulas.nameManager", json::object());
  ASSERT_TRUE(r);
  // A workbook with no names answers with an empty array, not with null or an error.
  EXPECT_TRUE(r->is_array() && r->empty());
}

TEST(ReportPages, JournalLines) {
  SheetApp app = make_app();
  ASSERT_TRUE(app.session.run("home.bold", json{{"on", true}}));
  auto lines = journal_lines(app.session);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "home.bold {\"on\":true}");

  // The journal reads newest first and stops at 500 lines by default. After inputs 0 to 599 the
  // first line shows 599 and the last shows 100; the bold command has dropped off the end.
  for (int i = 0; i < 600; ++i) put(app, "A1", std::to_string(i).c_str());
  lines = journal_lines(app.session);
  EXPECT_EQ(lines.size(), 500u);
  EXPECT_EQ(lines.front(), "cell.set {\"cell\":\"A1\",\"input\":\"599\"}");
  EXPECT_EQ(lines.back(), "cell.set {\"cell\":\"A1\",\"input\":\"100\"}");

  // A huge parameter is cut to 200 characters.
  put(app, "A2", std::string(5000, 'z').c_str());
  // The second argument limits the number of lines, so 1 returns just the newest command.
  auto cut = journal_lines(app.session, 1).front();
  // This line is plain ASCII, so its 200 characters are 200 bytes; the ellipsis adds three more in
  // UTF-8.
  EXPECT_EQ(cut.size(), 200 + std::string("\u2026").size());
  EXPECT_TRUE(cut.ends_with("zz\u2026"));
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "é";
  put(app, "A3", accents.c_str());
  cut = journal_lines(app.session, 1).front();
  EXPECT_TRUE(cut.ends_with("éé\u2026")) << "cut between characters, never inside one";
  // The limit counts kept characters and the ellipsis comes on top. Text exactly at the limit,
  // such as "hé" with 2, gets none.
  EXPECT_EQ(cut_chars("héllo", 2), "hé\u2026");
  EXPECT_EQ(cut_chars("hé", 2), "hé");
}

TEST(ReportPages, ReportText) {
  const json empty = json::object();
  EXPECT_EQ(report_text(&empty), "{}");
  EXPECT_EQ(report_text(nullptr), "null");
  // The JSON library keeps object keys sorted, so "a" prints before "b" although it was added
  // second.
  const json data{{"b", 1}, {"a", {1, 2}}};
  EXPECT_EQ(report_text(&data), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": 1\n}");
}

TEST(GoalSeekPage, TargetMustBeANumber) {
  struct Case {
    const char* to;
    std::optional<json> sent;
  };
  // The whole text must read as a number: "50%" is refused rather than taken as 0.5 or 50.
  // Accepted text is sent as a JSON number, so "1e3" becomes 1000.
  const Case cases[] = {{"0", json(0.0)}, {"1e3", json(1000.0)}, {"-2.5", json(-2.5)}, {"50%", std::nullopt},
                        {"", std::nullopt}, {"abc", std::nullopt}};
  for (const auto& c : cases) {
    auto p = goal_seek_params(json{{"set", "B3"}, {"to", c.to}, {"changing", "B1"}});
    if (!c.sent) {
      ASSERT_FALSE(p) << c.to;
      EXPECT_EQ(p.error(), "To value must be a number.");
      continue;
    }
    ASSERT_TRUE(p) << c.to;
    EXPECT_EQ(*p, json({{"set", "B3"}, {"to", *c.sent}, {"changing", "B1"}}));
  }
  EXPECT_EQ(goal_seek_toast(json{{"value", 12.5}}), "Goal Seeking found a solution: 12.5");
  // The toast uses a rounded display, which hides the tiny remainder of an iterative search.
  EXPECT_EQ(goal_seek_toast(json{{"value", 215.000000000001}}), "Goal Seeking found a solution: 215");
  EXPECT_EQ(goal_seek_toast(json::object()), "Goal Seeking found a solution: null");
}

TEST(SaveCopyPage, CommandByFormat) {
  struct Case {
    json format;
    std::string_view command;
    json params;
  };
  // Formats are matched with exact case. "HTML" is no known export and falls back to file.saveAs,
  // where copy set to true marks the save as a copy; a null format takes the same way.
  const Case cases[] = {
      {"csv", "file.exportCsv", {{"path", "/t/x"}}},
      {"html", "file.exportHtml", {{"path", "/t/x"}}},
      {"HTML", "file.saveAs", {{"path", "/t/x"}, {"copy", true}}},
      {nullptr, "file.saveAs", {{"path", "/t/x"}, {"copy", true}}},
  };
  for (const auto& c : cases) {
    auto [command, params] = save_copy_command(json{{"format", c.format}}, "/t/x");
    EXPECT_EQ(command, c.command);
    EXPECT_EQ(params, c.params);
  }
  EXPECT_EQ(save_copy_format(json{{"format", nullptr}}), "xlsx");
}

TEST(InsertPicturePage, PickedPictures) {
  Dialog d = Dialog::custom("insertPicture", "Insert Picture", json{{"path", "/typed.png"}});
  d.picture_inbox = std::make_shared<PictureInbox::element_type>();
  // Two pictures wait in the inbox and the later one, logo.png, is used. Its three bytes become
  // four base64 characters, and the typed path is dropped so that one source remains.
  d.picture_inbox->second.push_back({"old.png", {1}});
  d.picture_inbox->second.push_back({"logo.png", {'M', 'a', 'n'}});
  EXPECT_EQ(take_picked_picture(d), std::nullopt);
  // Taking a picture also lets go of the inbox, so the same pick is not taken twice.
  EXPECT_FALSE(d.picture_inbox);
  EXPECT_EQ(*d.values, json({{"alt", "logo.png"}, {"base64", "TWFu"}}));

  // The limit itself is allowed: a picture of exactly kPictureMaxBytes is stored, and one byte
  // more is refused with a message and leaves no base64 behind.
  for (std::size_t size : {kPictureMaxBytes, kPictureMaxBytes + 1}) {
    Dialog e = Dialog::custom("insertPicture", "Insert Picture", json::object());
    e.picture_inbox = std::make_shared<PictureInbox::element_type>();
    e.picture_inbox->second.push_back({"big.png", std::vector<std::uint8_t>(size, 0)});
    auto refused = take_picked_picture(e);
    EXPECT_EQ(refused.has_value(), size > kPictureMaxBytes);
    EXPECT_EQ(e.values->contains("base64"), size <= kPictureMaxBytes);
    if (refused) {
      EXPECT_EQ(*refused, "Choose a PNG or JPEG no larger than 16 MB.");
    }
  }

  // Choosing a path is the reverse of picking bytes: base64 goes, and alt is replaced by the file
  // name.
  json v{{"base64", "AAAA"}, {"alt", "x"}};
  choose_picture_path(v, "/home/me/cat.jpg");
  EXPECT_EQ(v, json({{"alt", "cat.jpg"}, {"path", "/home/me/cat.jpg"}}));
}

TEST(FindPage, ParametersAreCanonical) {
  // Values outside the allowed set fall back to defaults: "everywhere" becomes "sheet", and the
  // text "yes" is not the boolean true. The cleaned values are also written back into v, where a
  // missing replacement becomes empty text.
  json v{{"what", "x"}, {"within", "everywhere"}, {"matchCase", "yes"}};
  EXPECT_EQ(find_params(v), json({{"what", "x"}, {"matchCase", false}, {"wholeCell", false}, {"within", "sheet"}}));
  EXPECT_EQ(v["within"], "sheet");
  EXPECT_EQ(v["with"], "");
  EXPECT_EQ(find_result_label(json{{"sheet", "S"}, {"cell", "B2"}, {"value", "hi"}}), "S  B2  hi");
  // A missing sheet and a value that is not text both show as nothing, but the separating blanks
  // stay.
  EXPECT_EQ(find_result_label(json{{"cell", "B2"}, {"value", 3}}), "  B2  ");
}

TEST(Panes, AllowEditLinesAndCommentRecords) {
  EXPECT_EQ(allow_edit_line(json{{"title", "Budget"}, {"range", "A1:B9"}, {"password", true}, {"unlocked", true}}),
            "Budget: A1:B9 (password, unlocked)");
  // A flag counts only as a JSON true, so the text "no" does not print "unlocked".
  EXPECT_EQ(allow_edit_line(json{{"title", "Budget"}, {"range", "A1:B9"}, {"password", true}, {"unlocked", "no"}}),
            "Budget: A1:B9 (password)");
  EXPECT_EQ(allow_edit_line(json{{"title", "Budget"}, {"range", "A1:B9"}, {"password", false}}), "Budget: A1:B9");

  SheetApp app = make_app();
  auto& wb = app.session.doc_mut().value()->workbook_mut();
  auto& sheet = *wb.sheet_mut(wb.active_sheet);
  // CellRef takes a zero-based row, then column: {9, 26} is AA10. The later cell is inserted
  // first, so the expected B1 before AA10 shows that the order comes from position, not insertion.
  sheet.comments[core::addr::CellRef{9, 26}] = model::features::Comment{.author = "Ann", .text = "check"};
  sheet.comments[core::addr::CellRef{0, 1}] = model::features::Comment{.author = "Bo", .text = "first"};
  EXPECT_EQ(comment_records(app), json::array({{{"cell", "B1"}, {"author", "Bo"}, {"text", "first"}},
                                               {{"cell", "AA10"}, {"author", "Ann"}, {"text", "check"}}}));
  SheetApp none(engine::Session{}, Services{});
  // Without a workbook the answer is nullopt, which a caller can tell apart from a sheet that has
  // no comments.
  EXPECT_EQ(comment_records(none), std::nullopt);
}

}  // namespace
}  // namespace pages_test
}  // namespace ui::dialogs
