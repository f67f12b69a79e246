// Scenarios: the stored list, the four commands and the summary report.
#include "core/text.h"
#include "model/json_value.h"
#include "test_util.h"

namespace whatif_scenario_test {

using engine_test::Agent;
using engine_test::json;
using core::value::Value;

// Drives the scenario commands through the agent and checks their replies, refusals and effect on
// the workbook. The whole list lives in one workbook-level defined name whose formula is quoted
// JSON, so tests either fill it with `data.scenarioAdd` or write that name directly to set up
// texts the command would not produce. Show, delete and summary then read the same list. Which
// sheet is active decides where a scenario is added and which of two equal names is meant, so the
// `sheet.activate` calls between steps matter. The summary tests build on a small model with two
// scenarios and read the report sheet cell by cell.
struct Book : Agent {
  void set(std::initializer_list<std::pair<const char*, const char*>> cells) {
    for (auto [cell, input] : cells) ok("cell.set", {{"cell", cell}, {"input", input}});
  }
  // Matches the exact lower-case spelling and ignores scope. The pointer goes into the workbook's
  // own list of names, so ask again after a command that may change that list. A null result means
  // no such name is left, which the delete test relies on.
  const model::workbook::DefinedName* store() {
    for (const auto& n : wb().names)
      if (n.name == "_qv_scenarios") return &n;
    return nullptr;
  }
};

// The stored text built the documented way: compact JSON in pieces of 250 characters,
// quotes doubled, each piece quoted, joined by "&".
std::string expected_store(const std::string& json_text) {
  std::string out;
  std::size_t chars = core::text::char_count(json_text);
  // The `out.empty()` part lets the loop run once for an empty text, which gives a pair of quotes
  // instead of nothing. A text of 600 characters is cut at 0, 250 and 500, so the last piece has
  // 100.
  for (std::size_t from = 0; from < chars || out.empty(); from += 250) {
    // Positions are counted in characters and turned into byte offsets before cutting, because a
    // letter such as é takes two bytes in UTF-8 and a cut by bytes could split it.
    std::size_t a = core::text::byte_offset(json_text, from), b = core::text::byte_offset(json_text, from + 250);
    std::string piece = json_text.substr(a, b - a), quoted = "\"";
    for (char c : piece) {
      // Quotes are doubled after the cut, so the limit of 250 applies to the plain text. A piece
      // of 250 quotes would come out as 502 characters with its outer quotes.
      if (c == '"') quoted += '"';
      quoted += c;
    }
    if (!out.empty()) out += '&';
    out += quoted + "\"";
    if (b >= json_text.size()) break;
  }
  return out;
}

TEST(WhatIfScenarios, AddStoresTheListInTheHiddenName) {
  Book b;
  b.set({{"B2", "10"}, {"B3", "x"}});
  // The name is trimmed and the range is spelled out cell by cell. With no `values` given, the
  // scenario takes what the cells hold now, 10 and "x".
  auto r = b.ok("data.scenarioAdd", {{"name", "  Base "}, {"changing", "B2:B3"}});
  EXPECT_EQ(r, json::parse(R"({"name":"Base","sheet":"Sheet1","changing":"B2,B3","values":[10.0,"x"],"comment":""})"));
  const auto* n = b.store();
  ASSERT_NE(n, nullptr);
  // Comparing the literal text pins the order of the fields and the absence of spaces, and also
  // that the number is written as 10.0.
  EXPECT_EQ(n->formula,
            R"("[{""name"":""Base"",""sheet"":""Sheet1"",""changing"":""B2,B3"",""values"":[10.0,""x""],""comment"":""""}]")");
  EXPECT_EQ(n->comment, "Tallymor Scenario Manager data");
  EXPECT_TRUE(n->hidden);
  EXPECT_FALSE(n->scope);
  // A long list is cut into pieces of 250 characters (not bytes) and reads back whole.
  std::string comment;
  // JSON has to escape each quote, so 200 rounds give at least 600 characters and the text needs
  // three pieces or more. The two-byte é makes cuts by bytes fall elsewhere than cuts by
  // characters.
  for (int i = 0; i < 200; ++i) comment += "é\"";
  b.ok("data.scenarioAdd", {{"name", "Long"}, {"changing", "B2"}, {"values", {1}}, {"comment", comment}});
  // The number types differ on purpose of the comparison: a value taken from a cell is a double
  // and is written 10.0, while the 1 passed in `values` stays an integer.
  std::vector<model::json_value::Scenario> list = {
      {"Base", "Sheet1", "B2,B3", {json(10.0), json("x")}, ""}, {"Long", "Sheet1", "B2", {json(1)}, comment}};
  EXPECT_EQ(b.store()->formula, expected_store(model::json_value::write_scenarios(list)));
  auto listed = b.ok("data.scenarioManager");
  ASSERT_EQ(listed["scenarios"].size(), 2u);
  EXPECT_EQ(listed["scenarios"][1]["comment"], comment);
  // One step undoes the add.
  b.ok("edit.undo");
  EXPECT_EQ(b.ok("data.scenarioManager")["scenarios"].size(), 1u);
}

TEST(WhatIfScenarios, StoredTextReading) {
  Book b;
  // Puts a raw formula in the store without going through a command. Any spelling of the name is
  // erased first, so exactly one store exists, and the new one uses other capitals to show that
  // reading ignores case.
  auto put = [&](std::string formula) {
    auto& names = b.doc().workbook_mut().names;
    model::workbook::erase_if(names, [](const auto& n) { return core::text::iequals_ascii(n.name, "_qv_scenarios"); });
    model::workbook::DefinedName n;
    n.name = "_QV_Scenarios";
    n.formula = std::move(formula);
    names.push_back(n);
  };
  // The `*` asks for the scenarios of every sheet, so a count of 0 means the text was not read,
  // not that a sheet filter hid the entry.
  auto count = [&] { return b.ok("data.scenarioManager", {{"sheet", "*"}})["scenarios"].size(); };
  // A leading `=` and spaces around `&` are accepted. The cut falls between two fields, so the
  // second piece begins with its opening quote followed by a doubled one.
  put(R"(="[{""name"":""A"",""sheet"":""Sheet1"",""changing"":""B2"",""values"":[1],"  &  """comment"":""""}]")");
  EXPECT_EQ(count(), 1u);
  // An entry may also be an array of five items in the order name, sheet, changing cells, values,
  // comment.
  put(R"("[[""A"",""Sheet1"",""B2"",[1],""c""]]")");
  EXPECT_EQ(count(), 1u);
  struct Bad {
    const char* formula;
  } bad[] = {
      {R"("[{""name"":""A"",""name"":""B"",""sheet"":""Sheet1"",""changing"":""B2"",""values"":[1],""comment"":""""}]")"},
      {R"("[{""name"":""A"",""sheet"":""Sheet1"",""changing"":""B2"",""values"":[1]}]")"},
      {R"("[[""A"",""Sheet1"",""B2"",[1]]]")"},
      {R"("[] x")"},
      {R"("not json")"},
  };
  // A repeated key, a missing comment in either form, text after the list and plain non-JSON each
  // make the whole list read as empty. The listing command itself still succeeds.
  for (const auto& c : bad) {
    put(c.formula);
    EXPECT_EQ(count(), 0u) << c.formula;
  }
  // The next add replaces an unreadable list with a list of one.
  b.ok("data.scenarioAdd", {{"name", "N"}, {"changing", "A1"}});
  EXPECT_EQ(count(), 1u);
  // A sheet-level name of that spelling is not the store and stays.
  model::workbook::DefinedName local;
  local.name = "_qv_scenarios";
  local.scope = 0;
  local.formula = "1";
  b.doc().workbook_mut().names.push_back(local);
  // Removes the last scenario, so the workbook-level name goes too and just the sheet-level one
  // remains.
  b.ok("data.scenarioDelete", {{"name", "n"}});
  ASSERT_EQ(b.wb().names.size(), 1u);
  // The scope is optional, so this asks whether one is set. Its value is sheet index 0, which
  // still counts as set.
  EXPECT_TRUE(b.wb().names[0].scope);
}

TEST(WhatIfScenarios, AddRefusalsAndReplace) {
  Book b;
  // A new sheet becomes the active one, so the first add below lands on Sheet2 until Sheet1 is
  // activated again.
  b.ok("home.insertSheet", {{"name", "Sheet2"}});
  b.ok("data.scenarioAdd", {{"name", "Best"}, {"changing", "B2"}});  // on Sheet2
  b.ok("sheet.activate", {{"sheet", 0}});
  b.ok("data.scenarioAdd", {{"name", "LOW"}, {"changing", "B2"}});
  b.ok("data.scenarioAdd", {{"name", "best"}, {"changing", "B2"}});  // beside the one on Sheet2
  // Names clash without regard to case, so `Low` meets the stored `LOW`, and the message repeats
  // the spelling asked for. The two size cases sit one past their limits: 256 characters against
  // 255, and A1:A33 with 33 cells against 32.
  struct Case {
    json params;
    const char* error;
  } cases[] = {
      {{{"name", "Low"}, {"changing", "B2"}}, "A scenario named 'Low' already exists on this sheet."},
      {{{"name", "X"}, {"changing", "B2:B3"}, {"values", {1}}},
       "invalid parameters for `data.scenarioAdd`: 1 values for 2 changing cells"},
      {{{"name", "  "}, {"changing", "B2"}}, "invalid parameters for `data.scenarioAdd`: missing `name`"},
      {{{"name", std::string(256, 'n')}, {"changing", "B2"}},
       "invalid parameters for `data.scenarioAdd`: the name is too long (255 characters max)"},
      {{{"name", "X"}}, "invalid parameters for `data.scenarioAdd`: missing `changing`"},
      {{{"name", "X"}, {"changing", " , "}}, "invalid parameters for `data.scenarioAdd`: no changing cells"},
      {{{"name", "X"}, {"changing", "A1:A33"}}, "invalid parameters for `data.scenarioAdd`: too many cells (at most 32)"},
      {{{"name", "X"}, {"changing", "A1,Sheet2!A2"}},
       "invalid parameters for `data.scenarioAdd`: all cells must be on one sheet"},
  };
  for (const auto& c : cases) EXPECT_EQ(b.fails("data.scenarioAdd", c.params), c.error) << c.params.dump();
  // The name refused in the first case above goes through with `replace`. The entry takes the new
  // spelling, cells and values but keeps its place between the two others.
  auto r = b.ok("data.scenarioAdd", {{"name", "Low"}, {"changing", "B3"}, {"values", {5}}, {"replace", true}});
  auto all = b.ok("data.scenarioManager", {{"sheet", "*"}})["scenarios"];
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1]["name"], "Low");  // replaced in place
  EXPECT_EQ(all[1]["changing"], "B3");
  // The sheet filter ignores case as well. Without a filter the active sheet counts, here Sheet1
  // with `Low` and `best`.
  EXPECT_EQ(b.ok("data.scenarioManager", {{"sheet", "SHEET2"}})["scenarios"].size(), 1u);
  EXPECT_EQ(b.ok("data.scenarioManager")["scenarios"].size(), 2u);
  // A bare session has no workbook, so the command is refused as unavailable.
  engine::Session none;
  EXPECT_EQ(none.run("data.scenarioManager", json::object()).error(),
            "command `data.scenarioManager` is not available right now: no workbook open");
}

TEST(WhatIfScenarios, AtMostAThousand) {
  Book b;
  std::vector<model::json_value::Scenario> list;
  for (int i = 0; i < 1000; ++i) list.push_back({"S" + std::to_string(i), "Sheet1", "A1", {json(1)}, ""});
  model::workbook::DefinedName n;
  n.name = "_qv_scenarios";
  // The list is stored as one long quoted piece with its quotes doubled, so this also shows that
  // reading does not need pieces of 250 characters.
  n.formula = "\"" + [&] {
    std::string t = model::json_value::write_scenarios(list), q;
    for (char c : t) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q;
  }() + "\"";
  b.doc().workbook_mut().names.push_back(n);
  EXPECT_EQ(b.fails("data.scenarioAdd", {{"name", "One more"}, {"changing", "A1"}}),
            "invalid parameters for `data.scenarioAdd`: too many scenarios");
  // Replacing keeps the count at 1000, so it is allowed on a full list. `s5` finds `S5`, which
  // stands at index 5 because the list was filled from S0.
  b.ok("data.scenarioAdd", {{"name", "s5"}, {"changing", "A2"}, {"replace", true}});
  EXPECT_EQ(b.ok("data.scenarioManager")["scenarios"][5]["changing"], "A2");
}

TEST(WhatIfScenarios, ShowAndDelete) {
  Book b;
  b.ok("home.insertSheet", {{"name", "Sheet2"}});
  b.ok("data.scenarioAdd", {{"name", "Best"}, {"changing", "B2"}, {"values", {2}}});
  b.ok("home.insertSheet", {{"name", "Sheet3"}});
  b.ok("sheet.activate", {{"sheet", 0}});
  // The second `Best` belongs to Sheet1 and comes after Sheet2's in the list, while Sheet3 has
  // none. Its values cover a formula, a percent text, a null and a boolean.
  b.ok("data.scenarioAdd",
       {{"name", "Best"}, {"changing", "B2:B5"}, {"values", {"=A1*2", "12%", nullptr, true}}, {"comment", "c"}});
  // Set after the add, so the show has something to work on: A1 makes the formula give 4 * 2 = 8,
  // and B4 holds a text that the null must clear.
  b.set({{"A1", "4"}, {"B4", "old"}});
  // Active Sheet3: the first of the two in the list (Sheet2's).
  b.ok("sheet.activate", {{"sheet", 2}});
  auto r = b.ok("data.scenarioShow", {{"name", "BEST"}});
  EXPECT_EQ(r["sheet"], "Sheet2");
  EXPECT_EQ(b.value("B2", 1), Value(2.0));
  // Active Sheet1: its own.
  b.ok("sheet.activate", {{"sheet", 0}});
  // Sheet2's `Best` comes first in the list, yet the one on the active sheet wins. Each value is
  // entered as if typed, so "12%" becomes 0.12 and "=A1*2" a live formula.
  r = b.ok("data.scenarioShow", {{"name", "best"}});
  EXPECT_EQ(r["sheet"], "Sheet1");
  ASSERT_TRUE(b.cell("B2")->formula);
  EXPECT_EQ(b.value("B2"), Value(8.0));
  EXPECT_EQ(b.value("B3"), Value(0.12));
  EXPECT_EQ(b.cell("B4"), nullptr);  // null clears
  EXPECT_EQ(b.value("B5"), Value(true));
  // One step takes back the show, including the cell it cleared.
  b.ok("edit.undo");
  EXPECT_EQ(b.value("B4"), Value::text("old"));
  EXPECT_EQ(b.fails("data.scenarioShow", {{"name", "Nope"}}),
            "invalid parameters for `data.scenarioShow`: no scenario named `Nope`");
  EXPECT_EQ(b.fails("data.scenarioShow", json::object()), "invalid parameters for `data.scenarioShow`: missing `name`");
  // A value that is not a formula fails the whole show.
  b.ok("data.scenarioAdd", {{"name", "Broken"}, {"changing", "C1:C2"}, {"values", {1, "=1+"}}});
  EXPECT_NE(b.fails("data.scenarioShow", {{"name", "Broken"}}).find("There's a problem with this formula"),
            std::string::npos);
  EXPECT_EQ(b.cell("C1"), nullptr);
  // Delete, down to no stored name at all.
  EXPECT_EQ(b.ok("data.scenarioDelete", {{"name", "broken"}}), json::parse(R"({"deleted":"Broken"})"));
  // Each call removes one of the two scenarios of this name, so it takes two to empty the list.
  // The third call below then finds nothing.
  b.ok("data.scenarioDelete", {{"name", "Best"}});
  b.ok("data.scenarioDelete", {{"name", "Best"}});
  EXPECT_EQ(b.store(), nullptr);
  EXPECT_EQ(b.fails("data.scenarioDelete", {{"name", "Best"}}),
            "invalid parameters for `data.scenarioDelete`: no scenario named `Best`");
  // A scenario whose sheet is gone.
  b.ok("data.scenarioAdd", {{"name", "Gone"}, {"changing", "A1"}});
  // The sheet is renamed directly in the workbook, which leaves the stored scenario pointing at
  // the old name.
  b.doc().workbook_mut().sheet_mut(0)->name = "Renamed";
  EXPECT_EQ(b.fails("data.scenarioShow", {{"name", "Gone"}}),
            "invalid parameters for `data.scenarioShow`: the scenario's sheet `Sheet1` no longer exists");
}

// ------------------------------------------------------------------ summary

struct LowHigh : Book {
  // B10 has a different sum in each state: 5 + 6 = 11 now, 1 + 2 = 3 under Low, and 10 + 6 = 16
  // under High, which leaves B3 alone.
  LowHigh() {
    set({{"B2", "5"}, {"B3", "6"}, {"B10", "=B2+B3"}});
    ok("data.scenarioAdd", {{"name", "Low"}, {"changing", "B2:B3"}, {"values", {1, 2}}});
    ok("data.scenarioAdd", {{"name", "High"}, {"changing", "B2"}, {"values", {10}}});
  }
  // Rows and columns count from 0 and `to` is included, so the default reads columns B to F. Cells
  // that do not exist come back as empty values, which lets a test compare a whole row.
  std::vector<Value> row(std::size_t sheet, std::uint32_t r, std::uint32_t from = 1, std::uint32_t to = 5) {
    std::vector<Value> out;
    // `this->` is needed because the parameter `sheet` hides the method of the same name.
    for (std::uint32_t c = from; c <= to; ++c) out.push_back(this->sheet(sheet).value({r, c}));
    return out;
  }
};

TEST(WhatIfSummary, ReportLayout) {
  LowHigh b;
  auto r = b.ok("data.scenarioSummary", {{"resultCells", "B10"}});
  EXPECT_EQ(r, json::parse(R"({"changingCells":2,"resultCells":1,"scenarios":2,"sheet":"Scenario Summary"})"));
  ASSERT_EQ(b.wb().sheets.size(), 2u);
  // The report sheet becomes the active one, so a later step on the scenarios must activate Sheet1
  // first.
  EXPECT_EQ(b.wb().active_sheet, 1u);
  auto t = [](const char* s) { return Value::text(s); };
  EXPECT_EQ(b.row(1, 1), (std::vector<Value>{t("Scenario Summary"), {}, {}, {}, {}}));
  EXPECT_EQ(b.row(1, 2), (std::vector<Value>{{}, t("Current Values:"), t("Low"), t("High"), {}}));
  EXPECT_EQ(b.row(1, 3), (std::vector<Value>{t("Changing Cells:"), {}, {}, {}, {}}));
  EXPECT_EQ(b.row(1, 4), (std::vector<Value>{t("$B$2"), Value(5.0), Value(1.0), Value(10.0), {}}));
  // High does not name B3, so its column shows the current 6 and not a blank.
  EXPECT_EQ(b.row(1, 5), (std::vector<Value>{t("$B$3"), Value(6.0), Value(2.0), Value(6.0), {}}));
  EXPECT_EQ(b.row(1, 6), (std::vector<Value>{t("Result Cells:"), {}, {}, {}, {}}));
  EXPECT_EQ(b.row(1, 7), (std::vector<Value>{t("$B$10"), Value(11.0), Value(3.0), Value(16.0), {}}));
  EXPECT_EQ(b.row(1, 8), (std::vector<Value>{{}, {}, {}, {}, {}}));
  EXPECT_EQ(b.sheet(1).value({9, 1}).as_text().substr(0, 6), "Notes:");
  const auto& report = b.sheet(1);
  EXPECT_TRUE(b.wb().styles.get(report.cells.get({1, 1})->style).font.bold);
  EXPECT_TRUE(b.wb().styles.get(report.cells.get({2, 3})->style).font.bold);
  EXPECT_EQ(report.cols.get(1).size, 110.0f);
  EXPECT_EQ(report.cols.get(2).size, 100.0f);
  EXPECT_FALSE(report.cols.get(0).size);
  // The document itself is untouched; the next report takes the next free name.
  EXPECT_EQ(b.value("B10"), Value(11.0));
  // The capitals show that the search for a free name ignores case: this sheet still blocks
  // "Scenario Summary", so the next report gets the suffix 2.
  b.doc().workbook_mut().sheet_mut(1)->name = "SCENARIO SUMMARY";
  b.ok("sheet.activate", {{"sheet", 0}});
  EXPECT_EQ(b.ok("data.scenarioSummary")["sheet"], "Scenario Summary 2");
  // Without result cells the notes follow the changing cells after one empty row.
  EXPECT_EQ(b.sheet(2).value({7, 1}).as_text().substr(0, 6), "Notes:");
  // One step removes the second report, going from three sheets back to two.
  b.ok("edit.undo");
  EXPECT_EQ(b.wb().sheets.size(), 2u);
}

TEST(WhatIfSummary, FormatsTextsAndRefusals) {
  LowHigh b;
  b.ok("home.numberFormat", {{"range", "B2"}, {"format", "0.00%"}});
  // Bold is set beside the number format to show that the report copies the format alone.
  b.ok("home.bold", {{"range", "B2"}});
  b.ok("data.scenarioAdd", {{"name", "Typed"}, {"changing", "B2:B3"}, {"values", {"12%", "=A1*2"}}});
  b.ok("data.scenarioSummary", {{"resultCells", "B10:B11, B10"}});
  ASSERT_EQ(b.wb().sheets.size(), 2u);
  const auto& report = b.sheet(1);
  ASSERT_NE(report.cells.get({4, 2}), nullptr);
  // Row index 4 is the first changing cell, B2, and column index 2 its current value.
  const auto& style = b.wb().styles.get(report.cells.get({4, 2})->style);
  EXPECT_EQ(style.num_fmt.code(), "0.00%");
  EXPECT_FALSE(style.font.bold);
  // Columns 3, 4 and 5 are Low, High and Typed. An input that reads as a number is shown as that
  // number, while a formula input is shown as its text.
  EXPECT_EQ(report.value({4, 5}), Value(0.12));
  EXPECT_EQ(report.value({5, 5}), Value::text("=A1*2"));
  EXPECT_EQ(report.value({8, 1}), Value::text("$B$11"));  // B10 named twice is listed once
  EXPECT_EQ(report.value({9, 1}), Value());

  b.ok("sheet.activate", {{"sheet", 0}});
  EXPECT_EQ(b.fails("data.scenarioSummary", {{"resultCells", "Scenario Summary!A1"}}),
            "invalid parameters for `data.scenarioSummary`: result cells must be on the scenarios' sheet");
  // A1:Z20 has 26 * 20 = 520 cells, well over the limit.
  EXPECT_EQ(b.fails("data.scenarioSummary", {{"resultCells", "A1:Z20"}}),
            "invalid parameters for `data.scenarioSummary`: too many cells (at most 255)");
  // The report sheet owns no scenarios, so the command is refused there although Sheet1 has three.
  b.ok("sheet.activate", {{"sheet", 1}});
  EXPECT_EQ(b.fails("data.scenarioSummary"), "There are no scenarios on this sheet.");
  b.ok("sheet.activate", {{"sheet", 0}});
  b.doc().workbook_mut().protected_structure = true;
  auto before = b.wb().sheets.size();
  EXPECT_EQ(b.fails("data.scenarioSummary"), "The workbook is protected and cannot be changed.");
  EXPECT_EQ(b.wb().sheets.size(), before);
}

TEST(WhatIfSummary, BlankCellsShowTheirColumnFormat) {
  Book b;
  // The format sits on the column and C2 itself has no cell, so the report has to look the format
  // up from the column.
  b.ok("home.numberFormat", {{"range", "C:C"}, {"format", "$#,##0.00"}});
  b.ok("data.scenarioAdd", {{"name", "Cost"}, {"changing", "C2"}, {"values", {12.5}}});
  b.ok("data.scenarioSummary");
  const auto* cell = b.sheet(1).cells.get({4, 3});
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->value, Value(12.5));
  EXPECT_EQ(b.wb().styles.get(cell->style).num_fmt.code(), "$#,##0.00");
  EXPECT_EQ(b.sheet(1).value({4, 2}), Value());  // the current value of a blank cell
}

TEST(WhatIfSummary, FormulaInputsDoNotLeaveLaterRunsStale) {
  Book b;
  b.set({{"B2", "5"}, {"B4", "=B2*2"}, {"B11", "=B4+1"}});
  // Fix writes 100 over the formula in B4, giving 100 + 1 = 101. Move then needs that formula back
  // to reach 7 * 2 + 1 = 15; with B4 still at 100 it would show 101 again.
  b.ok("data.scenarioAdd", {{"name", "Fix"}, {"changing", "B4"}, {"values", {100}}});
  b.ok("data.scenarioAdd", {{"name", "Move"}, {"changing", "B2"}, {"values", {7}}});
  b.ok("data.scenarioSummary", {{"resultCells", "B11"}});
  // Rows 5 $B$4, 6 $B$2, 7 Result Cells:, 8 $B$11; Fix in column D, Move in E.
  EXPECT_EQ(b.sheet(1).value({7, 1}), Value::text("$B$11"));
  EXPECT_EQ(b.sheet(1).value({7, 3}), Value(101.0));
  EXPECT_EQ(b.sheet(1).value({7, 4}), Value(15.0));
}

}  // namespace whatif_scenario_test
