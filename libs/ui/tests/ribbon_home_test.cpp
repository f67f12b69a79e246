// The Home tab's decisions without a window: the active cell's style, the menus' rows,
// the boxes' steps, the picks and the galleries' painting.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "engine/tables.h"
#include "model/sheet.h"
#include "model/style.h"
#include "model/workbook.h"
#include "ribbon/combo.h"
#include "ribbon/gallery.h"
#include "ribbon/home.h"
#include "ribbon/tabs.h"
#include "ui/dialogs/state.h"
#include "ui/sheet_app.h"

namespace ui::ribbon {
namespace ribbon_home_test {
namespace {

using json = nlohmann::json;
namespace style = model::style;

// Gives each calling test its own session, with a new workbook already open, so journal entries,
// selection and dialogs from one test cannot reach another.
SheetApp new_app() {
  engine::Session s;
  s.new_workbook();
  return SheetApp(std::move(s), Services{});
}

// The commands the session journalled since `from`, as (id, params).
std::vector<std::pair<std::string, json>> journal_since(const SheetApp& app, std::size_t from) {
  // Callers save journal.size() before acting and pass it as `from`, so entries that setup left
  // behind stay out. A command without params yields a null json here, which does not equal
  // json::object().
  std::vector<std::pair<std::string, json>> out;
  for (std::size_t i = from; i < app.session.journal.size(); ++i)
    out.emplace_back(app.session.journal[i].id,
                     app.session.journal[i].params ? *app.session.journal[i].params : json());
  return out;
}

// Linear search by exact label that returns the first match, or nullptr. The pointer refers into
// the caller's span, so it holds only while the rows behind that span live.
const MenuItem* row(std::span<const MenuItem> rows, std::string_view label) {
  for (const MenuItem& r : rows)
    if (r.label == label) return &r;
  return nullptr;
}

// An empty args string counts as {}, so a case can write json::object() for a row that sends
// nothing. Malformed text makes json::parse throw here.
json args_of(const MenuItem& r) { return r.args.empty() ? json::object() : json::parse(r.args); }

TEST(RibbonHome, MenuRowsSendTheirExactArguments) {
  struct Case {
    // Held as a function rather than a span, so the table names the menu and the loop calls it for
    // each case.
    std::span<const MenuItem> (*menu)();
    const char* label;
    const char* id;
    json args;
  };
  // A braced list whose elements are all pairs starting with a string becomes a JSON object, so
  // {{"angle", 0}} is {"angle": 0}. The angle may also be a word: Rotate Text Down sends "down"
  // where Horizontal sends a number.
  const Case cases[] = {
      {paste_menu, "Paste", "edit.paste", json::object()},
      {paste_menu, "Transpose", "edit.pasteSpecial", {{"what", "all"}, {"transpose", true}}},
      {paste_menu, "Paste Link", "edit.pasteSpecial", {{"what", "all"}, {"link", true}}},
      {paste_menu, "Paste Special…", "dialog:pasteSpecial", json::object()},
      {underline_menu, "Double Underline", "home.underline", {{"style", "double"}}},
      {orientation_menu, "Horizontal", "home.orientation", {{"angle", 0}}},
      {orientation_menu, "Rotate Text Down", "home.orientation", {{"angle", "down"}}},
      {orientation_menu, "Format Cell Alignment…", "dialog:formatCells", {{"tab", "Alignment"}}},
      {merge_menu, "Unmerge Cells", "home.unmergeCells", json::object()},
      {accounting_menu, "$ English (United States)", "home.numberFormat",
       {{"code", R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))"}}},
      {accounting_menu, "£ English (United Kingdom)", "home.numberFormat",
       {{"code", R"(_-[$£-809]* #,##0.00_-;-[$£-809]* #,##0.00_-;_-[$£-809]* "-"??_-;_-@_-)"}}},
      {accounting_menu, "€ Euro", "home.numberFormat",
       {{"code", R"(_-[$€-x-euro2] * #,##0.00_-;-[$€-x-euro2] * #,##0.00_-;_-[$€-x-euro2] * "-"??_-;_-@_-)"}}},
      {accounting_menu, "¥ Japanese", "home.numberFormat",
       {{"code", R"(_-[$¥-411]* #,##0_-;-[$¥-411]* #,##0_-;_-[$¥-411]* "-"_-;_-@_-)"}}},
      {accounting_menu, "More Accounting Formats…", "dialog:formatCells", {{"tab", "Number"}}},
      {insert_menu, "Insert Cells…", "dialog:insertCells", json::object()},
      {delete_menu, "Delete Sheet Columns", "home.deleteColumns", json::object()},
      {format_menu, "Unhide Sheet…", "sheet.unhide", json::object()},
      {format_menu, "Format Cells…", "dialog:formatCells", json::object()},
      {autosum_menu, "AVERAGE", "formulas.autoSum", {{"function", "AVERAGE"}}},
      {autosum_menu, "More Functions…", "dialog:insertFunction", json::object()},
      {fill_menu, "Series…", "dialog:series", json::object()},
      {clear_menu, "Clear Comments and Notes", "edit.clearComments", json::object()},
      {sort_filter_menu, "Clear", "data.clearFilter", json::object()},
      {find_menu, "Replace…", "dialog:find", {{"replace", true}}},
      {find_menu, "Conditional Formatting", "edit.goToSpecial", {{"kind", "conditionalFormats"}}},
  };
  for (const Case& c : cases) {
    const MenuItem* r = row(c.menu(), c.label);
    // An ASSERT, because the next lines dereference r; a renamed or missing row ends the test here
    // and prints the label that was looked for.
    ASSERT_NE(r, nullptr) << c.label;
    EXPECT_EQ(r->id, c.id) << c.label;
    EXPECT_EQ(args_of(*r), c.args) << c.label;
  }
  // Sizes and separators as the menus list them.
  EXPECT_EQ(paste_menu().size(), 8u);
  EXPECT_EQ(format_menu().size(), 19u);
  // Separators are ordinary rows labelled "-", so the 19 rows counted above are 16 entries and 3
  // separators.
  EXPECT_EQ(std::ranges::count_if(format_menu(), [](const MenuItem& r) { return r.label == "-"; }), 3);
  EXPECT_EQ(find_menu().size(), 10u);
  // Stops the test on a wrong size, because the fixed indexes 7 and 13 below would otherwise read
  // past the end of a shorter list.
  ASSERT_EQ(border_presets().size(), 14u);
  EXPECT_EQ(border_presets()[7].label, "Thick Outside Borders");
  EXPECT_EQ(border_presets()[7].preset, "thickOutside");
  EXPECT_EQ(border_presets()[13].preset, "inside");
  // Every row's arguments are valid JSON objects.
  for (auto menu : {paste_menu, underline_menu, orientation_menu, merge_menu, accounting_menu, insert_menu,
                    delete_menu, format_menu, autosum_menu, fill_menu, clear_menu, sort_filter_menu, find_menu})
    for (const MenuItem& r : menu())
      if (!r.args.empty()) {
        // With exceptions turned off, parse returns a discarded value for bad text, and
        // is_object() is false for it. A broken row then fails under its own label and the loop
        // goes on to the next one.
        EXPECT_TRUE(json::parse(r.args, nullptr, false).is_object()) << r.label;
      }
}

TEST(RibbonHome, ConditionalFormattingRowsAreExact) {
  auto subs = cf_submenus();
  // The indexes 0 to 5 below and Case::sub rely on exactly six submenus, so a different count has
  // to end the test at once.
  ASSERT_EQ(subs.size(), 6u);
  const char* titles[] = {"Highlight Cells Rules", "Top/Bottom Rules", "Data Bars", "Color Scales", "Icon Sets",
                          "Clear Rules"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(subs[i].title, titles[i]);
  // Only the Top/Bottom and Clear Rules rows are translated.
  EXPECT_TRUE(subs[1].translated);
  EXPECT_TRUE(subs[5].translated);
  EXPECT_FALSE(subs[0].translated || subs[2].translated || subs[3].translated || subs[4].translated);
  struct Case {
    // Index into subs, in the order of the titles above: 0 is Highlight Cells Rules and 5 is Clear
    // Rules.
    std::size_t sub;
    const char* label;
    const char* id;
    json args;
  };
  // Labels and arguments differ in places on purpose: "Text that Contains…" drops the ellipsis in
  // its title while "Greater Than…" keeps it, and "3 Traffic Lights" names the set
  // "3TrafficLights1". Rows that need a value go to dialog:cfQuick, the others carry a complete
  // rule.
  const Case cases[] = {
      {0, "Greater Than…", "dialog:cfQuick", {{"type", "cellIs"}, {"operator", "greater"}, {"title", "Greater Than…"}}},
      {0, "Text that Contains…", "dialog:cfQuick", {{"type", "containsText"}, {"title", "Text that Contains"}}},
      {0, "A Date Occurring…", "dialog:cfQuick", {{"type", "timePeriod"}, {"title", "A Date Occurring"}}},
      {0, "Duplicate Values…", "home.conditionalFormat", {{"rule", {{"type", "duplicate"}}}}},
      {1, "Top 10%", "home.conditionalFormat", {{"rule", {{"type", "top10"}, {"rank", 10}, {"percent", true}}}}},
      {1, "Bottom 10 Items", "home.conditionalFormat", {{"rule", {{"type", "top10"}, {"rank", 10}, {"bottom", true}}}}},
      {1, "Below Average", "home.conditionalFormat", {{"rule", {{"type", "aboveAverage"}, {"below", true}}}}},
      {2, "Light Blue", "home.conditionalFormat", {{"rule", {{"type", "dataBar"}, {"color", "#008AEF"}}}}},
      {3, "White - Red", "home.conditionalFormat",
       {{"rule", {{"type", "colorScale"}, {"colors", {"#FCFCFF", "#F8696B"}}}}}},
      {3, "Blue - White - Red", "home.conditionalFormat",
       {{"rule", {{"type", "colorScale"}, {"colors", {"#5A8AC6", "#FCFCFF", "#F8696B"}}}}}},
      {4, "4 Ratings", "home.conditionalFormat", {{"rule", {{"type", "iconSet"}, {"set", "4Rating"}}}}},
      {4, "3 Traffic Lights", "home.conditionalFormat", {{"rule", {{"type", "iconSet"}, {"set", "3TrafficLights1"}}}}},
      {5, "Clear Rules from Selected Cells", "home.clearRules", json::object()},
      {5, "Clear Rules from Entire Sheet", "home.clearRules", {{"sheet", true}}},
  };
  for (const Case& c : cases) {
    const MenuItem* r = row(subs[c.sub].rows, c.label);
    ASSERT_NE(r, nullptr) << c.label;
    EXPECT_EQ(r->id, c.id) << c.label;
    EXPECT_EQ(args_of(*r), c.args) << c.label;
    // The rank is an integer, not 10.0.
    if (args_of(*r).contains("rule") && args_of(*r)["rule"].contains("rank")) {
      // The comparison above cannot catch this, because nlohmann::json treats 10 and 10.0 as
      // equal. The stored number type has to be asked for separately.
      EXPECT_TRUE(args_of(*r)["rule"]["rank"].is_number_integer());
    }
  }
  EXPECT_EQ(subs[0].rows.size(), 7u);
  EXPECT_EQ(subs[1].rows.size(), 6u);
}

// Takes each row the whole way: the menu row opens a dialog, the test fills in its values,
// accepting it runs the command, and the rule must then be found on the sheet.
TEST(RibbonHome, HighlightCellsRowsEachAddTheirRule) {
  struct Case {
    const char* label;
    const char* op;
    // True when the rule needs two bounds. It decides both whether value2 is filled in and whether
    // the stored rule must have its second operand.
    bool second;
  };
  const Case cases[] = {{"Greater Than…", "greater", false},
                        {"Less Than…", "less", false},
                        {"Between…", "between", true},
                        {"Equal To…", "equal", false}};
  for (const Case& c : cases) {
    // A new app per case, since the check below expects exactly one rule on the sheet and rules
    // from earlier cases would add up.
    SheetApp app = new_app();
    ASSERT_TRUE(app.session.run("selection.set", {{"range", "B2:B5"}}));
    const MenuItem* r = row(cf_submenus()[0].rows, c.label);
    ASSERT_NE(r, nullptr) << c.label;
    // For these rows this does not add a rule yet; it leaves an open dialog in app.dialog, which
    // the next line requires before its values are written.
    run_menu_row(app, *r);
    ASSERT_TRUE(app.dialog) << c.label;
    (*app.dialog->values)["value"] = "10";
    // Between gets the bounds 10 and 20. The one-sided rows leave value2 alone, so their stored
    // rule must end up without a second operand.
    if (c.second) (*app.dialog->values)["value2"] = "20";
    // The dialog is taken out of the app first, so accept works on a separate object while it
    // changes the app. Moving from an optional leaves it engaged, hence the explicit reset.
    dialogs::Dialog d = std::move(*app.dialog);
    app.dialog.reset();
    auto out = dialogs::accept(app, d);
    EXPECT_FALSE(out.error) << c.label << ": " << out.error.value_or("");
    EXPECT_FALSE(app.message) << c.label;
    const auto& cfs = app.session.doc()->workbook->sheet(0)->cond_formats;
    ASSERT_EQ(cfs.size(), 1u) << c.label;
    // get_if gives nullptr when the rule is of another kind, so this also proves that the row made
    // a cell-value rule and not, say, a text rule.
    const auto* cell_is = std::get_if<model::features::CfRule::CellIs>(&cfs[0].rule.v);
    ASSERT_NE(cell_is, nullptr) << c.label;
    EXPECT_EQ(cell_is->b.has_value(), c.second) << c.label;
  }
}

// Checks which single style counts for the active cell: that of the stored cell first, then the
// row's, then the column's, then style 0. The winner is used whole and is not merged with the
// others.
TEST(RibbonHome, ActiveStyleFollowsCellRowColumnPrecedence) {
  // No document: the fallback style, only Bottom Align on.
  SheetApp none(engine::Session{}, Services{});
  EXPECT_EQ(active_style(none).font.name, "Calibri");
  EXPECT_FLOAT_EQ(active_style(none).font.size, 11);
  HomeToggles fallback;
  fallback.bottom = true;
  // Compares the whole struct, so a toggle that is on by mistake fails here without being named.
  EXPECT_EQ(toggles_of(active_style(none)), fallback);

  SheetApp app = new_app();
  auto& doc = **app.session.doc_mut();
  auto& wb = doc.workbook_mut();
  style::Style bold, italic, big;
  bold.font.bold = true;
  italic.font.italic = true;
  big.font.size = 20;
  // Rows, columns and cells hold style ids rather than styles, so the three styles must be
  // interned before they can be assigned below.
  const auto bold_id = wb.styles.intern(bold), italic_id = wb.styles.intern(italic), big_id = wb.styles.intern(big);
  auto& sheet = *wb.sheet_mut(wb.active_sheet);
  model::features::LineInfo row_info, col_info;
  row_info.style = bold_id;
  col_info.style = italic_id;
  sheet.rows.set(4, row_info);  // row 5
  sheet.cols.set(2, col_info);  // column C
  // C2 lies in the italic column C, so its own style has something to win over: the case below
  // expects size 20 and no italic.
  sheet.set_cell({1, 2}, model::cell::Cell(core::value::Value(1.0), {}, big_id));  // C2 stored
  struct Case {
    const char* name;
    core::addr::CellRef at;
    bool bold, italic;
    float size;
  };
  // Positions are zero-based {row, column}, so {4, 2} is C5, where the bold row meets the italic
  // column. Bold without italic is expected there, which rules out merging.
  const Case cases[] = {
      {"row style without a stored cell", {4, 0}, true, false, 11},
      {"row style wins over the column's", {4, 2}, true, false, 11},
      {"column style when the row has none", {7, 2}, false, true, 11},
      {"a stored cell's own style", {1, 2}, false, false, 20},
      {"nothing: style 0", {9, 9}, false, false, 11},
  };
  for (const Case& c : cases) {
    // The selection is written directly instead of through a command, since active_style reads the
    // active cell from the document.
    doc.selection.active = c.at;
    const style::Style& s = active_style(app);
    EXPECT_EQ(s.font.bold, c.bold) << c.name;
    EXPECT_EQ(s.font.italic, c.italic) << c.name;
    EXPECT_FLOAT_EQ(s.font.size, c.size) << c.name;
  }
}

TEST(RibbonHome, TogglesFollowTheAlignments) {
  using style::HAlign;
  using style::VAlign;
  struct Case {
    HAlign h;
    VAlign v;
    bool left, center, right, top, middle, bottom;
  };
  // At most one toggle per group of three is on. Alignments without a button, such as General,
  // Fill or CenterAcross across and Justify or Distributed down, leave their whole group off and
  // do not fall back to Left or Bottom.
  const Case cases[] = {
      {HAlign::Left, VAlign::Top, true, false, false, true, false, false},
      {HAlign::Center, VAlign::Center, false, true, false, false, true, false},
      {HAlign::Right, VAlign::Bottom, false, false, true, false, false, true},
      {HAlign::General, VAlign::Justify, false, false, false, false, false, false},
      {HAlign::Fill, VAlign::Distributed, false, false, false, false, false, false},
      {HAlign::Justify, VAlign::Bottom, false, false, false, false, false, true},
      {HAlign::CenterAcross, VAlign::Bottom, false, false, false, false, false, true},
      {HAlign::Distributed, VAlign::Bottom, false, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    style::Style s;
    s.align.h = c.h;
    s.align.v = c.v;
    HomeToggles t = toggles_of(s);
    EXPECT_EQ(t.left, c.left);
    EXPECT_EQ(t.center, c.center);
    EXPECT_EQ(t.right, c.right);
    EXPECT_EQ(t.top, c.top);
    EXPECT_EQ(t.middle, c.middle);
    EXPECT_EQ(t.bottom, c.bottom);
  }
}

// Value and label are the same text here. Both are copied into strings, so the items do not depend
// on the array of names.
std::vector<ComboItem> plain_items(std::span<const std::string_view> names) {
  std::vector<ComboItem> v;
  for (auto n : names) v.push_back({std::string(n), std::string(n)});
  return v;
}

TEST(RibbonHome, SizeBoxOpensFiltersAndWraps) {
  const auto sizes = plain_items(kFontSizes);
  ComboState s;
  s.text = "old filter";
  // The step from closed to open returns true, clears the old filter text and highlights the
  // current value, here "11" at index 3.
  EXPECT_TRUE(combo_open_step(s, true, size_text(11.0f), sizes));
  EXPECT_EQ(s.highlighted, 3);
  EXPECT_EQ(s.text, "");
  EXPECT_FALSE(combo_open_step(s, true, "11", sizes));  // still open: nothing resets
  // Reports the box as closed, so that the next call with true counts as a new opening and sets
  // the highlight again.
  combo_open_step(s, false, "11", sizes);
  EXPECT_EQ(size_text(10.5f), "10.5");
  EXPECT_TRUE(combo_open_step(s, true, size_text(10.5f), sizes));
  // 10.5 is not among the listed sizes, so the highlight goes to the first row and not to the
  // nearest size.
  EXPECT_EQ(s.highlighted, 0);  // "8"

  s.text = "1";
  // combo_rows returns indexes into the full item list, not the items themselves, so the loop
  // below looks each one up in sizes.
  auto rows = combo_rows(sizes, s.text);
  std::vector<std::string> kept;
  for (auto i : rows) kept.push_back(sizes[i].value);
  EXPECT_EQ(kept, (std::vector<std::string>{"10", "11", "12", "14", "16", "18"}));
  // The highlight counts within the filtered rows, not within all sizes. With six rows kept, 5 is
  // the last one, "18", so Down wraps to 0 and Up from there returns to 5.
  s.highlighted = 5;
  EXPECT_EQ(combo_keys(s, sizes, rows, {.down = true}).kind, ComboChoice::Kind::None);
  EXPECT_EQ(s.highlighted, 0);
  combo_keys(s, sizes, rows, {.up = true});
  EXPECT_EQ(s.highlighted, 5);
  EXPECT_EQ(combo_keys(s, sizes, rows, {.enter = true}), (ComboChoice{ComboChoice::Kind::Picked, "18"}));
  // A highlight past the list is clamped on Enter.
  s.highlighted = 40;
  EXPECT_EQ(combo_keys(s, sizes, rows, {.enter = true}).text, "18");

  // No listed size matches 13, so there is no row to pick and Enter hands back the text as Typed,
  // with the blanks around it removed.
  s.text = " 13 ";
  rows = combo_rows(sizes, s.text);
  EXPECT_TRUE(rows.empty());
  // With no rows there is nothing to wrap around, so an arrow key must be harmless on an empty
  // list.
  EXPECT_EQ(combo_keys(s, sizes, rows, {.down = true}).kind, ComboChoice::Kind::None);
  EXPECT_EQ(combo_keys(s, sizes, rows, {.enter = true}), (ComboChoice{ComboChoice::Kind::Typed, "13"}));
  s.text = "   ";
  // The rows are filtered by "zz" so that the list is empty while the box text is blank. Enter
  // then chooses nothing instead of returning an empty Typed text.
  EXPECT_EQ(combo_keys(s, sizes, combo_rows(sizes, "zz"), {.enter = true}).kind, ComboChoice::Kind::None);
}

TEST(RibbonHome, FontBoxMatchesAnyCaseAndIgnoresTypedNames) {
  const auto fonts = plain_items(kFontFamilies);
  EXPECT_EQ(fonts.size(), 17u);
  auto rows = combo_rows(fonts, "arial");
  // Exactly one hit for the lower-case text shows that case is ignored and also makes rows[0]
  // valid on the next line.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(fonts[rows[0]].value, "Arial");
  SheetApp app = new_app();
  const std::size_t before = app.session.journal.size();
  // A typed name is dropped without running a command, unlike a typed font size; only a picked
  // item reaches the journal.
  font_chosen(app, {ComboChoice::Kind::Typed, "Comic Whatever"});
  EXPECT_EQ(app.session.journal.size(), before);
  font_chosen(app, {ComboChoice::Kind::Picked, "Arial"});
  auto j = journal_since(app, before);
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0].first, "home.fontName");
  EXPECT_EQ(j[0].second, (json{{"name", "Arial"}}));
}

TEST(RibbonHome, SetFontSizeReadsA32BitNumber) {
  SheetApp app = new_app();
  struct Case {
    const char* text;
    std::optional<json> sent;  // none: nothing runs
  };
  // A sign, a fraction and an exponent are accepted. Text with anything left over after the
  // number, like "12pt", is refused as a whole and not read as 12.
  const Case cases[] = {
      {"13", json{{"size", 13.0}}},
      {"+12.5", json{{"size", 12.5}}},
      {"1e1", json{{"size", 10.0}}},
      {"abc", std::nullopt},
      {"12pt", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Taken again for each case because they share one app, whose journal keeps growing.
    const std::size_t before = app.session.journal.size();
    set_font_size(app, c.text);
    auto j = journal_since(app, before);
    if (!c.sent) {
      EXPECT_TRUE(j.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(j.size(), 1u) << c.text;
    EXPECT_EQ(j[0].first, "home.fontSize");
    EXPECT_EQ(j[0].second, *c.sent) << c.text;
    // The equality above would also accept an integer 13, since nlohmann::json compares numbers
    // across kinds. This makes sure the size is sent as a floating-point value.
    EXPECT_TRUE(j[0].second["size"].is_number_float()) << c.text;
  }
  // 0.1 goes out as the 32-bit value widened, as typed into a 32-bit box.
  const std::size_t before = app.session.journal.size();
  set_font_size(app, "10.1");
  auto j = journal_since(app, before);
  ASSERT_EQ(j.size(), 1u);
  // 10.1f widened to double is about 10.10000038, which is not the double 10.1, so the expected
  // value is made with the same cast.
  EXPECT_EQ(j[0].second["size"].get<double>(), static_cast<double>(10.1f));
}

TEST(RibbonHome, NumberBoxCategoriesAndPreviews) {
  EXPECT_EQ(number_category("General"), "General");
  EXPECT_EQ(number_category("m/d/yyyy"), "Date");
  EXPECT_EQ(number_category("0.00%"), "Percentage");
  SheetApp app = new_app();
  // A1 gets 0.5 and is made the active cell, because the previews show the active cell's value in
  // each format.
  ASSERT_TRUE(app.session.run("cell.set", {{"cell", "A1"}, {"value", 0.5}}));
  (*app.session.doc_mut())->selection.active = {0, 0};
  auto items = number_items(app);
  ASSERT_EQ(items.size(), 12u);
  EXPECT_EQ(items[7].value, "Percentage");
  // The name is padded to 12 characters, then come three blanks and the preview: "Percentage" has
  // 10 characters, so five blanks stand before 50.00%.
  EXPECT_EQ(items[7].label, "Percentage     50.00%");
  EXPECT_EQ(items[0].value, "General");
  EXPECT_TRUE(items[0].label.starts_with("General        "));
  // The last item is not a format. Its value is a marker for number_chosen, and its label has
  // neither padding nor preview.
  EXPECT_EQ(items[11].value, "__more");
  EXPECT_EQ(items[11].label, "More Number Formats…");
  // "Date" is no item: the list opens on "General".
  ComboState s;
  combo_open_step(s, true, number_category("m/d/yyyy"), items);
  EXPECT_EQ(s.highlighted, 0);
  // Without a document the previews are empty.
  SheetApp none(engine::Session{}, Services{});
  auto bare = number_items(none);
  EXPECT_EQ(bare[7].label, "Percentage     ");  // padded to 12, three blanks, no preview

  // A pick of a category runs the command with the English name; "__more" opens the dialog.
  const std::size_t before = app.session.journal.size();
  number_chosen(app, {ComboChoice::Kind::Picked, "Percentage"});
  // The typed choice names a valid category and must still be ignored, so the two calls leave one
  // journal entry.
  number_chosen(app, {ComboChoice::Kind::Typed, "Percentage"});
  auto j = journal_since(app, before);
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0].second, (json{{"format", "Percentage"}}));
}

TEST(RibbonHome, SplitButtonsSendTheLastPick) {
  SheetApp app = new_app();
  platform::Memory memory;
  // A reference into the window's memory, so what a pick stores through st is there again when
  // home_state(memory) is called later.
  HomeState& st = home_state(memory);
  const std::size_t start = app.session.journal.size();
  // Before a pick, the three main buttons send their starting values: a bottom border, fill
  // #FFFF00 and font colour #C00000.
  borders_main(app, st);
  fill_main(app, st);
  font_colour_main(app, st);
  border_picked(app, st, "thickOutside");
  borders_main(app, home_state(memory));  // kept in the window's memory
  // "none" is sent to the engine but not remembered, so the main button after it sends #FFFF00
  // again. Otherwise the button would turn into one that only clears fills.
  fill_picked(app, st, "none");
  fill_main(app, st);
  // For a font, "none" goes out as "auto". The #00B050 picked next is remembered and sent once
  // more by the main button.
  font_colour_picked(app, st, "none");
  font_colour_picked(app, st, "#00B050");
  font_colour_main(app, st);
  auto j = journal_since(app, start);
  // Ten calls above, ten commands here, in the same order. Comparing the whole list also catches
  // an extra or missing command.
  const std::vector<std::pair<std::string, json>> want = {
      {"home.borders", {{"preset", "bottom"}}},      {"home.fillColor", {{"color", "#FFFF00"}}},
      {"home.fontColor", {{"color", "#C00000"}}},    {"home.borders", {{"preset", "thickOutside"}}},
      {"home.borders", {{"preset", "thickOutside"}}}, {"home.fillColor", {{"color", "none"}}},
      {"home.fillColor", {{"color", "#FFFF00"}}},    {"home.fontColor", {{"color", "auto"}}},
      {"home.fontColor", {{"color", "#00B050"}}},    {"home.fontColor", {{"color", "#00B050"}}},
  };
  EXPECT_EQ(j, want);
}

TEST(RibbonHome, PasteTakesTheHeldTextAndFormatPainterStops) {
  SheetApp app = new_app();
  HomeState st;
  st.held_paste = "x";
  // A click uses up the held text: the optional must be empty afterwards, so the same text is not
  // held for a second paste.
  paste_clicked(app, st);
  EXPECT_FALSE(st.held_paste.has_value());
  // The painter picked up: a click while on stops it without a command.
  ASSERT_TRUE(app.session.run("edit.formatPainter", json::object()));
  ASSERT_TRUE(app.session.format_painter.has_value());
  // Taken after the painter was picked up, so that command is not counted among the results of the
  // clicks.
  const std::size_t before = app.session.journal.size();
  format_painter_clicked(app, false, true);
  EXPECT_FALSE(app.session.format_painter.has_value());
  EXPECT_EQ(app.session.journal.size(), before);
  // The second argument is passed on as "sticky", and the third tells whether the painter is
  // already on. With it off, the click runs the command and is journalled.
  format_painter_clicked(app, true, false);
  auto j = journal_since(app, before);
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0].second, (json{{"sticky", true}}));
}

TEST(RibbonHome, GalleryLayoutAndColours) {
  // Cell styles: 47 names in five sections, six to a row.
  std::size_t total = 0;
  for (const auto& s : cell_style_sections()) total += s.names.size();
  EXPECT_EQ(total, 47u);
  // Four tiles fit into one row of six, so the last one still has y = 0.
  auto good = tile_grid({0, 0}, kCellTile, 4, kCellTilesPerRow);
  EXPECT_EQ(good[3].min.y, 0);
  auto themed = tile_grid({0, 0}, kCellTile, 24, kCellTilesPerRow);
  // Tile 23 is in row 23 / 6 = 3, counted from zero, so its top lies three tile heights and three
  // gaps down. Tile 6 starts row 1 at x = 0, and tile 5 ends row 0.
  EXPECT_FLOAT_EQ(themed[23].min.y, 3 * (24 + kTileGap));
  EXPECT_FLOAT_EQ(themed[6].min.x, 0);
  EXPECT_FLOAT_EQ(themed[5].min.x, 5 * (82 + kTileGap));
  // Table styles: 21 Light in three rows, 11 Dark in one full row and one of four.
  auto light = tile_grid({0, 0}, kTableTile, 21, kTableTilesPerRow);
  EXPECT_FLOAT_EQ(light[20].min.y, 2 * (38 + kTileGap));
  auto dark = tile_grid({0, 0}, kTableTile, 11, kTableTilesPerRow);
  // With seven tiles to a row, tile 10 is in row 10 / 7 = 1 and column 10 % 7 = 3.
  EXPECT_FLOAT_EQ(dark[10].min.y, 38 + kTileGap);
  EXPECT_FLOAT_EQ(dark[10].min.x, 3 * (54 + kTileGap));

  // Text size is held between 10 and 15: 18 comes down to 15, 9 goes up to 10, and 12 stays.
  EXPECT_FLOAT_EQ(tile_text_size(18), 15);
  EXPECT_FLOAT_EQ(tile_text_size(9), 10);
  EXPECT_FLOAT_EQ(tile_text_size(12), 12);
  EXPECT_FLOAT_EQ(border_line_width(style::BorderStyle::Double), 3);
  EXPECT_FLOAT_EQ(border_line_width(style::BorderStyle::SlantDashDot), 2);
  EXPECT_FLOAT_EQ(border_line_width(style::BorderStyle::Hair), 1);

  ThemeColors theme = style::Theme{}.colors;
  // An unset colour and an automatic one both resolve to nothing, which leaves the choice of a
  // default to the caller, as the swatch test below does with black.
  EXPECT_EQ(resolve_colour(std::nullopt, theme), std::nullopt);
  EXPECT_EQ(resolve_colour(style::Color::automatic(), theme), std::nullopt);
  EXPECT_EQ(resolve_colour(style::Color::rgb(0x123456), theme), platform::Color::rgb(0x12, 0x34, 0x56));
  EXPECT_EQ(resolve_colour(style::Color::theme(14, 0), theme), platform::Color::rgb(0, 0, 0));
  auto tinted = resolve_colour(style::Color::theme(4, 400), theme);
  ASSERT_TRUE(tinted);
  // The tint is given in thousandths, so 400 equals 0.4 here. The base 15 60 82 (hex) is colour 4
  // of the default theme.
  auto want = style::apply_tint({0x15, 0x60, 0x82}, 0.4);
  EXPECT_EQ(*tinted, platform::Color::rgb(want.r, want.g, want.b));
  EXPECT_EQ(tinted->a, 255);
}

// The shapes of a painted swatch by kind.
struct SwatchShapes {
  std::size_t fills = 0, lines = 0;
  std::vector<platform::Color> line_colours;
};
SwatchShapes count_shapes(const platform::Painter& p) {
  SwatchShapes out;
  for (const auto& s : p.shapes()) {
    // A rectangle with a transparent fill is not counted as a fill.
    if (const auto* r = std::get_if<platform::RectShape>(&s); r && !r->fill.transparent()) ++out.fills;
    if (const auto* l = std::get_if<platform::LineShape>(&s)) {
      ++out.lines;
      out.line_colours.push_back(l->stroke.color);
    }
  }
  return out;
}

TEST(RibbonHome, TableSwatchRowsFollowTheLook) {
  model::workbook::Workbook wb;
  const platform::Rect r{{0, 0}, {54, 38}};
  // Find a style with and one without header fill, and one with row lines.
  std::optional<std::string> no_header, with_rule, no_rule;
  for (const auto& fam : kTableFamilies)
    for (std::size_t i = 1; i <= fam.count; ++i) {
      // Numbers run from 1 to fam.count inclusive, and the name is the prefix, the family's word
      // and the number joined without a separator.
      std::string name = "TableStyle" + std::string(fam.word) + std::to_string(i);
      auto look = engine::tables::look(name);
      if (!look.header_fill && !no_header) no_header = name;
      if (look.rule && !look.rule->is_auto() && !with_rule) with_rule = name;
      if (!look.rule && !no_rule) no_rule = name;
    }
  // with_rule is left out on purpose: a set without coloured row lines is allowed, and the last
  // block is then skipped.
  ASSERT_TRUE(no_header && no_rule);
  {
    platform::Painter p;
    paint_table_swatch(p, r, wb, *no_header);
    auto look = engine::tables::look(*no_header);
    auto shapes = count_shapes(p);
    // The header marks still draw, in the header text colour (black when automatic).
    auto header = resolve_colour(look.header_font, wb.theme.colors).value_or(platform::Color::rgb(0, 0, 0));
    // At least three and not exactly three, because marks in the body rows may have the same
    // colour as the header's.
    EXPECT_GE(std::ranges::count(shapes.line_colours, header), 3);
  }
  {
    platform::Painter p;
    paint_table_swatch(p, r, wb, *no_rule);
    auto shapes = count_shapes(p);
    EXPECT_EQ(shapes.lines, 15u);  // three marks a row, no row lines
  }
  if (with_rule) {
    platform::Painter p;
    paint_table_swatch(p, r, wb, *with_rule);
    // The 15 marks of the swatch's five rows, plus five row lines.
    EXPECT_EQ(count_shapes(p).lines, 20u);
  }
}

TEST(RibbonHome, CellStyleTileClampsItsText) {
  style::Style s;
  s.font.size = 18;
  s.borders.bottom.style = style::BorderStyle::Thick;
  platform::Painter p;
  // approx_width measures the text by estimate, so the tile can be painted without a window or a
  // loaded font.
  paint_cell_style_tile(p, {{0, 0}, {82, 24}}, s, "Title", style::Theme{}.colors, widgets::approx_width);
  bool text = false, line = false;
  for (const auto& sh : p.shapes()) {
    if (const auto* t = std::get_if<platform::TextShape>(&sh)) {
      EXPECT_FLOAT_EQ(t->size, 15);
      EXPECT_FLOAT_EQ(t->pos.x, 4);
      text = true;
    }
    if (const auto* l = std::get_if<platform::LineShape>(&sh)) {
      EXPECT_FLOAT_EQ(l->stroke.width, 3);
      // The line is centred half its width above the tile's bottom edge: 24 - 3 / 2 = 22.5, so a
      // thick border stays inside the tile.
      EXPECT_FLOAT_EQ(l->a.y, 22.5f);
      line = true;
    }
  }
  // The checks in the loop run only for shapes that exist; the flags make a tile without text or
  // without a line fail.
  EXPECT_TRUE(text && line);
}

TEST(RibbonHome, LookChoicesRunTheThemeCommandEvenWhenChecked) {
  SheetApp app = new_app();
  app.state.dark = false;
  app.state.system_theme = false;
  platform::Memory memory;
  platform::FrameInput input;
  auto click_row = [&](std::size_t row) {
    platform::Painter painter;
    widgets::Area area{painter, memory, input};
    // Row 1 gives 26 + 12 = 38, the middle of the band from 26 to 50.
    const float y = static_cast<float>(row) * 26 + 12;  // rows of 24 with 2 between
    // Press and release positions both lie in the row and released is set, so one frame stands for
    // a complete click.
    area.pointer.pos = platform::Vec2{40, y};
    area.pointer.press_pos = platform::Vec2{40, y};
    area.pointer.released = true;
    // Cleared before each frame, so the count of three covers the rows of this frame alone.
    app.ribbon_inspect = {};
    bool chosen = theme_choices(app, area);
    EXPECT_EQ(app.ribbon_inspect.rows.size(), 3u);
    return chosen;
  };
  // Must report a choice although the state does not change, so a click on the checked row is not
  // swallowed.
  EXPECT_TRUE(click_row(1));  // "Light", already checked
  EXPECT_FALSE(app.state.dark);
  EXPECT_TRUE(click_row(2));  // "Dark"
  EXPECT_TRUE(app.state.dark);
  EXPECT_EQ(theme_mode(app.state), "dark");
}

TEST(RibbonHome, ThemeModeAndTabBodies) {
  UiState st;
  EXPECT_EQ(theme_mode(st), "light");
  st.dark = true;
  EXPECT_EQ(theme_mode(st), "dark");
  st.system_theme = true;
  // dark is still true here: following the system takes precedence over the stored choice.
  EXPECT_EQ(theme_mode(st), "system");
  EXPECT_EQ(tab_body("Home"), &home);
  EXPECT_EQ(tab_body("Page Layout"), &page_layout);
  EXPECT_EQ(tab_body("Header & Footer"), &header_footer);
  // An unknown tab name falls back to Home instead of giving a null function.
  EXPECT_EQ(tab_body("Nonsense"), &home);
}

}  // namespace
}  // namespace ribbon_home_test
}  // namespace ui::ribbon
