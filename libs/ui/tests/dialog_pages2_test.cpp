/*
 * Checks the logic behind the custom dialog pages and the contributor credits without drawing a
 * frame: filtering rows, form defaults, style patches, labels, chart choices, spelling picks and
 * sorting. Many tests hand plain JSON or small structs to a free function and compare the result.
 * Those that need a workbook build a session or an app, run engine commands by identifier, and
 * then open a dialog or read rows from the state left behind. A dialog keeps its state in its JSON
 * values, data, page name and selected row, so some tests change one of these and ask the page
 * function again.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/command.h"
#include "engine/session.h"
#include "model/features.h"
#include "model/json_value.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/command_search.h"
#include "ui/credits.h"
#include "ui/dialogs/custom_pages.h"
#include "ui/dialogs/state.h"
#include "ui/sheet_app.h"

namespace ui::dialogs {
namespace dialog_pages2_test {
namespace {

using nlohmann::json;

// The workbook is created before the session is moved into the app, since select() and the
// commands the tests run need an open document.
SheetApp make_app() {
  engine::Session s;
  s.new_workbook();
  return SheetApp(std::move(s), Services{});
}

// Writes the selection straight into the document instead of running a command. Both strings must
// be valid addresses, because the parse results are dereferenced unchecked, and a workbook must be
// open.
void select(SheetApp& app, std::string_view range, std::string_view cell) {
  auto* doc = app.session.doc_mut().value();
  doc->selection.ranges = {*core::addr::RangeRef::parse(range)};
  doc->selection.active = *core::addr::CellRef::parse(cell);
}

// --- Command search ---

TEST(CommandSearchPage, ArrowsStayInsideTheListAndAnIndexOutsideRunsNothing) {
  // Going down from row 2 of 3 stays at 2 and going up from 0 stays at 0. A leftover index of 5
  // over an empty list becomes 0; the count is unsigned, so a bare "rows - 1" would wrap there.
  struct Case {
    std::size_t sel, rows;
    bool down, up;
    std::size_t want;
  } cases[] = {{0, 3, true, false, 1}, {2, 3, true, false, 2}, {0, 3, false, true, 0},
               {2, 3, false, true, 1}, {5, 0, true, false, 0}, {0, 0, false, true, 0}};
  for (const auto& c : cases) EXPECT_EQ(search_step(c.sel, c.rows, c.down, c.up), c.want) << c.sel << "/" << c.rows;

  std::vector<CommandRow> three = {{"a", "A", ""}, {"b", "B", ""}, {"c", "C", ""}};
  // Accepting a row yields its first member, the command identifier. An index past the end, or an
  // empty list, yields nothing, so Enter without a match has no command to run.
  EXPECT_EQ(search_accepted(three, 1), "b");
  EXPECT_EQ(search_accepted(three, 5), std::nullopt);
  EXPECT_EQ(search_accepted({}, 0), std::nullopt);
}

TEST(CommandSearchPage, IdentifierOnlyMatchAndDisabledNeverListed) {
  engine::Session s;
  s.new_workbook();
  // "manageRules" is in the identifier, not in the label "Manage Rules…".
  auto rows = command_search_rows(s, "MANAGERULES");
  ASSERT_FALSE(rows.empty());
  // The query is in capitals and the identifier in mixed case, so this also shows that matching
  // ignores case.
  EXPECT_EQ(rows.front()[0], "home.manageRules");
  // This session never gets a workbook, so home.bold has nothing to act on and must be absent even
  // for an empty query.
  engine::Session none;
  for (const auto& r : command_search_rows(none, "")) EXPECT_NE(r[0], "home.bold");
}

// --- Insert Function ---

TEST(InsertFunctionPage, FiltersByNameThenDescriptionAndBuildsTheStart) {
  // The last entry has no name on purpose. It still counts as a row, which is why the empty query
  // below gives 4 rows and not 3.
  std::vector<json> cat = {
      {{"name", "AVERAGE"}, {"category", "Statistical"}, {"description", "Returns the mean"}},
      {{"name", "SUM"}, {"category", "Math"}, {"description", "Adds numbers"}},
      {{"name", "VLOOKUP"}, {"category", "Lookup"}, {"description", "Looks down the first column"}},
      {{"category", "Odd"}, {"description", "no name"}},
  };
  auto names = [](const std::vector<FunctionRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.name);
    return out;
  };
  EXPECT_EQ(function_rows(cat, "", false).size(), 4u);
  EXPECT_EQ(names(function_rows(cat, "vL", false)), std::vector<std::string>{"VLOOKUP"});
  // No function name contains "mean", so this match can only come from the description of AVERAGE.
  EXPECT_EQ(names(function_rows(cat, "mean", false)), std::vector<std::string>{"AVERAGE"});
  // With the last argument true, a name the catalogue lacks comes back as a row of its own, so it
  // can still be inserted.
  EXPECT_EQ(names(function_rows(cat, "PROMEDIO", true)), std::vector<std::string>{"PROMEDIO"});
  // A row's entry is its index in the unfiltered catalogue: VLOOKUP is the only row shown, yet its
  // entry is 2. Using the row number to look up the catalogue would give AVERAGE.
  EXPECT_EQ(function_rows(cat, "vlookup", false).front().entry, 2u);
  EXPECT_EQ(function_row_label(FunctionRow{0, "SUM", "Math"}), "SUM                Math");

  // All 400 entries match the empty query, so the result is cut at kFunctionRows. The check tests
  // the cap only while that constant is below 400.
  std::vector<json> many(400, json{{"name", "F"}, {"category", "c"}});
  EXPECT_EQ(function_rows(many, "", false).size(), kFunctionRows);

  // Text that begins with "=" is a formula in progress and gets the call appended. Other text,
  // empty text and a null pointer all start a new formula, so "abc" is dropped, not kept in front.
  std::string formula = "=1+", plain = "abc", empty;
  EXPECT_EQ(function_start("VLOOKUP", &formula), "=1+VLOOKUP(");
  EXPECT_EQ(function_start("VLOOKUP", &plain), "=VLOOKUP(");
  EXPECT_EQ(function_start("VLOOKUP", &empty), "=VLOOKUP(");
  EXPECT_EQ(function_start("SUM", nullptr), "=SUM(");
}

// --- Analysis tools ---

TEST(AnalysisToolsPage, DefaultsFollowTheTool) {
  // The selected range fills both the general range and the regression's Y input, while the X
  // input stays blank for the user. The confidence is a string, as a text field holds it.
  json reg = toolpak_defaults("A1:A5", "regression");
  EXPECT_EQ(reg["tool"], "regression");
  EXPECT_EQ(reg["inputY"], "A1:A5");
  EXPECT_EQ(reg["inputX"], "");
  EXPECT_EQ(reg["confidence"], "95");
  EXPECT_EQ(reg["range"], "A1:A5");
  EXPECT_EQ(reg["outputTo"], "newSheet");

  // The values keep keys this tool has no use for, such as inputY and confidence, but leave them
  // blank; the selection goes into the range alone.
  json hist = toolpak_defaults("B2:B9", "histogram");
  EXPECT_EQ(hist["range"], "B2:B9");
  EXPECT_EQ(hist["bins"], "");
  EXPECT_EQ(hist["inputY"], "");
  EXPECT_EQ(hist["confidence"], "");
  EXPECT_EQ(hist["labels"], false);
  EXPECT_EQ(hist["summary"], true);
  // contains() matters here: operator[] on a mutable JSON object inserts a missing key as null,
  // which would also raise the count of 20 checked next.
  EXPECT_FALSE(hist.contains("pareto"));
  EXPECT_EQ(hist.size(), 20u);
}

TEST(AnalysisToolsPage, EveryToolHasItsFormAndThePickerOnlyTakesKnownTools) {
  ASSERT_EQ(analysis_tools().size(), 13u);
  for (const auto& t : analysis_tools()) EXPECT_FALSE(tool_fields(t.id).empty()) << t.id;
  // Tool identifiers are case sensitive: "Regression" is the label's spelling, and it has no form.
  EXPECT_TRUE(tool_fields("Regression").empty());
  auto reg = tool_fields("regression");
  ASSERT_EQ(reg.size(), 8u);
  EXPECT_EQ(field_key(reg[0]), "inputY");
  // The fields are variants in display order, so std::get throws if the fifth one stops being a
  // text field.
  EXPECT_EQ(std::get<TextField>(reg[4]).label, "Confidence Level (%):");

  // "pick" is the tool highlighted in the picker and "tool" the one whose form is open. An unknown
  // pick is refused and left in place, and no tool counts as chosen.
  Dialog d = Dialog::custom("analysisToolPak", "Data Analysis", json{{"tool", ""}, {"pick", "nothing"}});
  EXPECT_FALSE(toolpak_choose(d, "A1"));
  EXPECT_EQ((*d.values)["pick"], "nothing");
  EXPECT_EQ(chosen_tool(*d.values), nullptr);
  (*d.values)["pick"] = "histogram";
  (*d.values)["typed"] = "x";
  // A known pick replaces the values with that tool's defaults, so the leftover "typed" key must
  // be gone afterwards.
  EXPECT_TRUE(toolpak_choose(d, "C1:C4"));
  EXPECT_FALSE(d.values->contains("typed"));
  ASSERT_NE(chosen_tool(*d.values), nullptr);
  EXPECT_EQ(chosen_tool(*d.values)->label, "Histogram");

  // Typing an output address also switches the destination to "output"; the default is "newSheet",
  // and the address would otherwise go unused.
  toolpak_output_typed(*d.values, "output", "E1");
  EXPECT_EQ((*d.values)["outputTo"], "output");
  (*d.values)["askOverwrite"] = true;
  // Agreeing to replace cells takes the pending question away and records the consent as
  // "overwrite", so the question is not put again.
  toolpak_replace(*d.values);
  EXPECT_FALSE(d.values->contains("askOverwrite"));
  EXPECT_EQ((*d.values)["overwrite"], true);
}

TEST(AnalysisToolsPage, OpeningWithAToolShowsItsDefaults) {
  SheetApp app = make_app();
  select(app, "A1:A5", "A1");
  auto d = Dialog::open(app, "analysisToolPak", json{{"tool", "regression"}});
  ASSERT_TRUE(d);
  EXPECT_EQ((*d->values)["inputY"], "A1:A5");
  EXPECT_EQ((*d->values)["confidence"], "95");
  // An unknown tool still opens the dialog, but on the picker: "tool" is blank and the given text
  // is kept as the pick.
  auto picker = Dialog::open(app, "analysisToolPak", json{{"tool", "Regression"}});
  ASSERT_TRUE(picker);
  EXPECT_EQ((*picker->values)["tool"], "");
  EXPECT_EQ((*picker->values)["pick"], "Regression");
}

// --- Macros ---

TEST(MacrosPage, Lines) {
  // The entries cover the singular "1 step", the plural for 0, an entry with neither name nor
  // steps, and a VBA project, whose kind decides the note even though it has 3 steps.
  json data = json::array({json{{"name", "Tidy"}, {"steps", 1}}, json{{"name", "Two"}, {"steps", 0}},
                           json{{"kind", "script"}}, json{{"name", "VBAProject"}, {"kind", "vba"}, {"steps", 3}}});
  auto lines = macro_lines(data);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].note, "\u2014 1 step");
  EXPECT_EQ(lines[1].note, "\u2014 0 steps");
  EXPECT_EQ(lines[2].name, "(unnamed)");
  EXPECT_EQ(lines[2].note, "\u2014 0 steps");
  EXPECT_EQ(lines[3].note, "\u2014 VBA project (preserved, not run)");
  EXPECT_TRUE(macro_lines(json(nullptr)).empty());
}

// --- Format Cells ---

TEST(FormatCellsPage, OnlyChangedMembersAreSent) {
  json before = model::json_value::style(model::style::default_style());
  // Without a difference the result is null and not an empty object, so a caller can tell that
  // there is nothing to send.
  EXPECT_TRUE(style_changes(before, before).is_null());
  json after = before;
  after["font"]["bold"] = true;
  json patch = style_changes(before, after);
  EXPECT_EQ(patch, (json{{"font", {{"bold", true}}}}));
  // The patch merged over another cell's style keeps that cell's number format.
  auto other = model::style::default_style();
  // A date format that the patch does not mention, so it would be lost if the patch carried the
  // whole style.
  other.num_fmt = model::style::NumFmt::create("m/d/yyyy");
  auto merged = model::json_value::read_style(
      model::json_value::merge_json(model::json_value::style(other), patch));
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->num_fmt, other.num_fmt);
  EXPECT_TRUE(merged->font.bold);

  // The stored value 255 is shown as 0 degrees, while an ordinary angle such as -45 is shown
  // unchanged.
  EXPECT_EQ(rotation_shown(255), 0);
  EXPECT_EQ(rotation_shown(-45), -45);
  ASSERT_EQ(number_categories().size(), 11u);
  // Categories are found by position here, so inserting one before index 7 breaks this check even
  // if the codes are right.
  EXPECT_EQ(number_categories()[7].code, "0.00%");
  EXPECT_EQ(sample_codes().size(), 16u);
}

// --- Rules manager ---

TEST(RulesManagerPage, LabelsWithoutRunningACommand) {
  // The rule index is zero-based and the label counts from one, so index 0 reads "1."; the ranges
  // are joined by a comma without a space.
  std::vector<std::string> ranges = {"A1:A4", "C1"};
  EXPECT_EQ(rule_label(0, "CellIs", ranges), "1. CellIs  applies to A1:A4,C1");

  // The kind names are those of the rule's JSON form.
  model::features::CfRule r;
  // Walks the variant's alternatives in order, comparing each name from rule_kind_name with the
  // single key its JSON form starts with. A kind that cannot be read from an empty body ends the
  // walk there.
  for (std::size_t i = 0; i < std::variant_size_v<decltype(r.v)>; ++i) {
    json j = model::json_value::cf_rule(r);
    ASSERT_TRUE(j.is_object() && !j.empty());
    EXPECT_EQ(rule_kind_name(r.v.index()), j.begin().key());
    // Leaves before the next index would run past the last alternative.
    if (i + 1 == std::variant_size_v<decltype(r.v)>) break;
    // Step to the next alternative by reading its kind name with an empty body.
    auto next = model::json_value::read_cf_rule(json{{std::string(rule_kind_name(i + 1)), json::object()}});
    if (!next) break;
    r = *next;
  }

  SheetApp app = make_app();
  ASSERT_TRUE(app.session.run("home.conditionalFormat", json{{"range", "A1:A3"}, {"rule", {{"type", "duplicate"}}}}));
  // Counted after the rule is added, so the comparison below covers rule_rows alone: listing the
  // rules must not add anything to the journal.
  auto before = app.session.journal_appended();
  auto rows = rule_rows(app.session);
  ASSERT_EQ(rows.size(), 1u);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(rows[0].label.rfind("1. ", 0), 0u);
  EXPECT_NE(rows[0].label.find("  applies to A1:A3"), std::string::npos);
  EXPECT_EQ(app.session.journal_appended(), before);
  EXPECT_TRUE(rule_rows(engine::Session{}).empty());
}

// --- Insert Chart ---

TEST(ChartPickerPage, RecommendedChartsListWhatTheEngineRecommends) {
  SheetApp app = make_app();
  // Row r and column c name the cell, so r = 1 and c = 1 puts "10" into B2. The table has one
  // header row and three rows of data.
  const char* rows[][2] = {{"Month", "Sales"}, {"Jan", "10"}, {"Feb", "14"}, {"Mar", "9"}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 2; ++c)
      ASSERT_TRUE(app.session.run("cell.set", {{"cell", std::string(1, char('A' + c)) + std::to_string(r + 1)},
                                               {"input", rows[r][c]}}));
  // Neither the command nor the dialog is given a range, so both have to start from this same
  // selection for their lists to be comparable.
  select(app, "A1:B4", "A1");
  auto want = app.session.run("insert.chartRecommendations", json::object());
  ASSERT_TRUE(want);
  ASSERT_FALSE(want->empty());
  app.open_dialog("recommendedCharts", json::object());
  ASSERT_TRUE(app.dialog);
  EXPECT_EQ(app.dialog->page, "Recommended Charts");
  auto shown = chart_choices(*app.dialog);
  // Equal sizes are asserted first because the loop indexes both lists.
  ASSERT_EQ(shown.size(), want->size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].type, (*want)[i]["type"]);
    EXPECT_EQ(shown[i].label, (*want)[i]["label"]);
  }
  // The first recommendation is chosen.
  EXPECT_EQ(app.dialog->selected_row, 0u);
  EXPECT_EQ((*app.dialog->values)["type"], (*want)[0]["type"]);

  // Where the engine refuses, the page keeps its reason and lists nothing; All Charts
  // still offers every kind.
  app.dialog.reset();
  auto fresh = make_app();
  auto none = fresh.session.run("insert.chartRecommendations", json::object());
  ASSERT_FALSE(none) << "an empty sheet has nothing to chart";
  fresh.open_dialog("recommendedCharts", json::object());
  ASSERT_TRUE(fresh.dialog);
  // The refusal belongs to the page: it is kept under "error" in the dialog's data and does not
  // appear as a message of the app.
  EXPECT_FALSE(fresh.message);
  EXPECT_TRUE(chart_choices(*fresh.dialog).empty());
  ASSERT_TRUE(fresh.dialog->data);
  EXPECT_EQ((*fresh.dialog->data)["error"], clean_error(none.error()));
  // Setting the page name is all it takes to change tabs; this list does not depend on the
  // recommendations, so the stored error leaves it whole.
  fresh.dialog->page = "All Charts";
  EXPECT_EQ(chart_choices(*fresh.dialog).size(), 20u);
}

TEST(ChartPickerPage, ChoicesIconsAndSelection) {
  Dialog d = Dialog::custom("recommendedCharts", "Insert Chart", json::object());
  d.page = "All Charts";
  auto all = chart_choices(d);
  ASSERT_EQ(all.size(), 20u);
  EXPECT_EQ(all[0].label, "Clustered Column");
  EXPECT_EQ(all[19].type, "combo");

  d.page = "Recommended Charts";
  EXPECT_TRUE(chart_choices(d).empty());  // no data
  d.data = std::make_unique<json>(json::array());
  EXPECT_TRUE(chart_choices(d).empty());
  // Malformed entries stay in the list with blank texts: the bare 7 and the numeric type 4 both
  // give an empty type. Each row therefore keeps its position in the engine's array.
  d.data = std::make_unique<json>(json::array({json{{"type", "pie"}, {"label", "Pie"}, {"score", 3}}, json(7),
                                              json{{"type", 4}, {"subtype", "x"}, {"label", nullptr}}}));
  auto rec = chart_choices(d);
  ASSERT_EQ(rec.size(), 3u);
  EXPECT_EQ(rec[0].type, "pie");
  EXPECT_EQ(rec[0].subtype, "");
  EXPECT_EQ(rec[1].type, "");
  EXPECT_EQ(rec[2].type, "");
  EXPECT_EQ(rec[2].subtype, "x");

  select_chart(d, 2);
  EXPECT_EQ(d.selected_row, 2u);
  EXPECT_EQ((*d.values)["subtype"], "x");
  // Only rows 0 to 2 exist, so choosing row 9 is ignored and the earlier choice stays.
  select_chart(d, 9);
  EXPECT_EQ(d.selected_row, 2u);

  using icons::Icon;
  // Several chart types share an icon, and a type without one of its own, such as "stock" or
  // blank, falls back to the general chart icon.
  struct Case {
    std::string_view type;
    Icon icon;
  } cases[] = {{"column", Icon::ColumnChart}, {"bar", Icon::ColumnChart},  {"combo", Icon::ColumnChart},
               {"funnel", Icon::ColumnChart}, {"histogram", Icon::ColumnChart}, {"waterfall", Icon::ColumnChart},
               {"line", Icon::LineChart},     {"area", Icon::LineChart},    {"radar", Icon::LineChart},
               {"pie", Icon::PieChart},       {"doughnut", Icon::PieChart}, {"scatter", Icon::Scatter},
               {"bubble", Icon::Scatter},     {"", Icon::Chart},            {"stock", Icon::Chart}};
  for (const auto& c : cases) EXPECT_EQ(chart_icon(c.type), c.icon) << c.type;

  EXPECT_EQ(inserted_chart(json{{"chart", 3}}), 3u);
  // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit number can hold; cut to 32
  // bits it would read as chart 0. Negative and fractional numbers are refused as well.
  EXPECT_EQ(inserted_chart(json{{"chart", 4294967296ull}}), std::nullopt);
  EXPECT_EQ(inserted_chart(json{{"chart", -1}}), std::nullopt);
  EXPECT_EQ(inserted_chart(json{{"chart", 1.5}}), std::nullopt);
}

// --- Spelling ---

TEST(SpellingPage, IssuesAndOneSelectionPerIssue) {
  // The 3 among the suggestions is skipped because it is not a string, and the second issue has no
  // suggestions key at all, which reads as an empty list.
  json data = {{"issues", json::array({json{{"cell", "A1"}, {"word", "teh"}, {"suggestions", {"the", 3, "ten"}}},
                                       json{{"cell", "B2"}, {"word", "zzq"}}})}};
  auto issues = spelling_issues(data);
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].suggestions, (std::vector<std::string>{"the", "ten"}));
  EXPECT_TRUE(issues[1].suggestions.empty());
  EXPECT_TRUE(spelling_issues(json{{"error", "no"}}).empty());

  // The function notes in the values which issue was last selected, so asking again for the same
  // index says no. Without that, a page drawn every frame would select the cell again each time.
  json values = json::object();
  EXPECT_TRUE(spelling_needs_select(values, 0));
  EXPECT_FALSE(spelling_needs_select(values, 0));
  EXPECT_TRUE(spelling_needs_select(values, 1));
  EXPECT_FALSE(spelling_needs_select(values, 1));
}

// The walk of A1 "recieve", B1 "zxqvbnmw" (no suggestions), A2 "teh": a suggestion chosen
// for one word is never offered as the change of the next, so "Change" stays hidden until a
// suggestion of the word shown is clicked.
TEST(SpellingPage, ChangeOffersOnlyTheCurrentWordsOwnChoice) {
  const std::vector<SpellingIssue> issues = {{"A1", "recieve", {"receive", "relieve"}},
                                             {"B1", "zxqvbnmw", {}},
                                             {"A2", "teh", {"the", "ten", "receive"}}};
  json values = json::object();
  std::size_t index = 0;
  EXPECT_EQ(spelling_pick(values, issues[0]), "");
  values["pick"] = "receive";  // clicked
  EXPECT_EQ(spelling_pick(values, issues[0]), "receive");
  // Moving on must drop the pick itself. Checking it against the new word's suggestions would not
  // be enough, since "receive" is also offered for "teh".
  spelling_next(values, index);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(spelling_pick(values, issues[1]), "");
  spelling_next(values, index);
  // "teh" offers "receive" too, but nobody chose it for "teh".
  EXPECT_EQ(spelling_pick(values, issues[2]), "");
  values["pick"] = "the";
  EXPECT_EQ(spelling_pick(values, issues[2]), "the");
  // A pick the word does not offer (an agent's, or a stale one) is no choice.
  for (json stale : {json("receive"), json(""), json(3), json(nullptr)}) {
    values["pick"] = stale;
    EXPECT_EQ(spelling_pick(values, issues[1]), "") << stale;
  }
}

}  // namespace
}  // namespace dialog_pages2_test
}  // namespace ui::dialogs

namespace ui::credits {
namespace credits_test {
namespace {

TEST(Credits, NumbersAndSummary) {
  struct Case {
    std::uint64_t n;
    std::string_view want;
  } cases[] = {{0, "0"}, {999, "999"}, {1234, "1,234"}, {1234567, "1,234,567"}};
  for (const auto& c : cases) EXPECT_EQ(group(c.n), c.want);
  EXPECT_EQ(signed_text(0), "+0");
  EXPECT_EQ(signed_text(-1500), "\u22121,500");
  // Four times the largest 64-bit number fits in 128 bits but not in what group() takes, so the
  // magnitude is held at the 64-bit maximum and keeps its minus sign.
  __int128 huge = static_cast<__int128>(std::numeric_limits<std::uint64_t>::max()) * 4;
  EXPECT_EQ(signed_text(-huge), "\u2212" + group(std::numeric_limits<std::uint64_t>::max()));

  // The net line count is 10 - 25 = -15, and the empty last date is shown as a dash.
  Contributor c{"ann", "2025-01-02T03:04:05Z", "", std::nullopt, std::nullopt, 2, 3, 10, 25, 1, 0};
  EXPECT_EQ(c.summary(),
            "@ann: 2 PRs, 3 commits, +10 / \u221225 lines (\u0394 \u221215), +1 / \u22120 binary assets, 2025-01-02 "
            "\u2013 \u2014");
  // A date is its first ten bytes. Here "2025-01-0" takes nine and the tenth is the first half of
  // a two-byte letter, so the text is returned whole.
  EXPECT_EQ(date_shown("2025-01-0\xC3\xA9x"), "2025-01-0\xC3\xA9x");  // the cut would split a character
  EXPECT_EQ(date_shown("2025"), "2025");
}

TEST(Credits, SortingTiesAndEmptyDates) {
  const Contributor table[] = {
      {"zed", "2024-01-01T00:00:00Z", "", std::nullopt, std::nullopt, 0, 5, 0, 0, 0, 0},
      {"Amy", "", "2025-01-01T00:00:00Z", std::nullopt, "Amy Real", 0, 5, 0, 0, 0, 0},
      {"bob", "2023-01-01T00:00:00Z", "2024-06-01T00:00:00Z", "Bobby", std::nullopt, 0, 9, 0, 0, 0, 0},
  };
  auto handles = [](const std::vector<const Contributor*>& v) {
    std::string out;
    for (const auto* c : v) out += std::string(c->handle) + " ";
    return out;
  };
  // An empty date sorts as later than every real one: Amy has no first date and comes last
  // ascending, first descending. The same holds for zed's missing last date below.
  EXPECT_EQ(handles(sorted(table, Names::Username, kSortFirst, true)), "bob zed Amy ");
  EXPECT_EQ(handles(sorted(table, Names::Username, kSortFirst, false)), "Amy zed bob ");
  EXPECT_EQ(handles(sorted(table, Names::Username, kSortLast, true)), "bob Amy zed ");
  EXPECT_EQ(handles(sorted(table, Names::Username, kSortLast, false)), "zed Amy bob ");
  // Equal commits keep name order in both directions; case and "@" do not count.
  EXPECT_EQ(handles(sorted(table, Names::Username, 2, false)), "bob Amy zed ");
  EXPECT_EQ(handles(sorted(table, Names::Username, 2, true)), "Amy zed bob ");
  EXPECT_EQ(handles(sorted(table, Names::Username, kSortName, true)), "Amy bob zed ");
  // Without a real name the handle is shown with "@" in front, so a row is never blank.
  EXPECT_EQ(shown_name(table[0], Names::RealName), "@zed");
  EXPECT_EQ(shown_name(table[1], Names::RealName), "Amy Real");
  EXPECT_EQ(shown_name(table[2], Names::DisplayName), "Bobby");
  EXPECT_EQ(sort_label(0), "Name (A\u2013Z)");
}

TEST(Credits, ViewHeaderClicksAndModelShare) {
  View v;
  EXPECT_EQ(v.sort, kSortFirst);
  EXPECT_TRUE(v.ascending);
  // A click on a new column starts descending and a second click on it reverses the order; the
  // name column is the exception and starts ascending.
  v = header_clicked(v, 2);
  EXPECT_EQ(v.sort, 2);
  EXPECT_FALSE(v.ascending);
  v = header_clicked(v, 2);
  EXPECT_TRUE(v.ascending);
  v = header_clicked(v, kSortName);
  EXPECT_TRUE(v.ascending);

  // The results fit a division by the larger of the last two numbers: 1 of 3 is 33%, 50 of 100 is
  // 50%, and 2 of 3 rounds up to 67%. Zero of zero gives 0% and no division by zero.
  EXPECT_EQ(share(0, 0, 0), "0%");
  EXPECT_EQ(share(1, 3, 2), "33%");
  EXPECT_EQ(share(50, 40, 100), "50%");
  EXPECT_EQ(share(2, 3, 0), "67%");
  // The total is added up again from the table by a lambda called on the spot, so it cannot drift
  // from the listed contributors.
  EXPECT_EQ(contributors_commits(), [] {
    std::uint64_t n = 0;
    for (const auto& c : contributors()) n += c.commits;
    return n;
  }());
}

}  // namespace
}  // namespace credits_test
}  // namespace ui::credits
