/*
 * Checks the data and the decisions behind the ribbon tabs without drawing anything. Tables of
 * controls, menus, charts and pens are held to exact counts and spot rows, and the functions that
 * pick a label, a check mark or an action are called directly. Several of these are tried on a
 * bare session for their fallback values, then on one with a workbook that the test edits in
 * place. Many results are actions, which pair a command or dialog id with arguments written as
 * JSON text.
 */
#include "ui/ribbon/tab_controls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/features.h"
#include "model/sheet.h"
#include "model/password.h"
#include "model/workbook.h"

namespace ui::ribbon {
namespace ribbon_tabs_test {
namespace {

using json = nlohmann::json;

// Gives the session an active document; a bare Session stands for the state with no document open.
engine::Session with_book() {
  engine::Session s;
  s.new_workbook();
  return s;
}

// Needs an open document. Writes go straight into the active sheet without running a command, so a
// test can set up a state directly.
model::sheet::Sheet& sheet_mut(engine::Session& s) {
  auto& wb = s.doc_mut().value()->workbook_mut();
  return *wb.sheet_mut(wb.active_sheet);
}

// The controls of a tab, separators left out, as "label|tooltip|id|args|badge ids".
std::vector<std::string> rows_of(std::span<const Control> cs) {
  // Leaving out separators changes the numbering: an index into this list counts real controls
  // only, while an index into the control table itself counts separators too.
  std::vector<std::string> out;
  for (const auto& c : cs)
    if (c.kind != Ctl::Sep)
      out.push_back(std::string(c.label) + "|" + std::string(c.tooltip) + "|" + std::string(c.id) + "|" +
                    std::string(c.args) + "|" + std::string(c.badge_ids));
  return out;
}

std::size_t seps(std::span<const Control> cs) {
  return static_cast<std::size_t>(std::ranges::count_if(cs, [](const Control& c) { return c.kind == Ctl::Sep; }));
}

// The label must be the exact text in the table, line breaks and context prefix included, as in
// "Print\nTitles". The first match wins, and the reference points into the table that the span
// views.
const Control& find(std::span<const Control> cs, std::string_view label) {
  auto it = std::ranges::find_if(cs, [&](const Control& c) { return c.label == label; });
  EXPECT_NE(it, cs.end()) << label;
  return *it;
}

TEST(RibbonTabs, ControlTables) {
  struct Case {
    const char* tab;
    std::span<const Control> controls;
    std::size_t count, separators;
  };
  // The two numbers are counted apart and together give the table's length: Insert has 15 controls
  // and 7 separators, so 22 entries.
  const Case cases[] = {
      {"Insert", insert_controls(), 15, 7},        {"Draw", draw_controls(), 7, 2},
      {"Page Layout", page_layout_controls(), 8, 2},  // the sheet options columns are drawn apart
      {"Formulas", formulas_controls(), 23, 3},    {"Data", data_controls(), 20, 6},
      {"Review", review_controls(), 13, 2},        {"Automate", automate_controls(), 5, 0},
      {"Chart Design", chart_design_controls(), 7, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rows_of(c.controls).size(), c.count) << c.tab;
    EXPECT_EQ(seps(c.controls), c.separators) << c.tab;
    for (const auto& ctl : c.controls) {
      // A menu button finds its rows through its own id, so a mistyped id would open an empty
      // menu.
      if (ctl.act == Act::Menu) {
        EXPECT_FALSE(menu_rows(ctl.id).empty()) << c.tab << " " << ctl.label;
      }
    }
  }
  // Spot rows against the tables: label, tooltip, id, arguments, badge ids.
  const std::vector<std::string> insert = rows_of(insert_controls());
  // The empty field between the third and fourth bar means the control has no arguments.
  EXPECT_EQ(insert.front(), "PivotTable|PivotTable|insert.pivotTable||insert.pivotTable");
  EXPECT_EQ(insert[11], "Comment|New Comment|comment|{\"threaded\":true}|dialog:comment");
  EXPECT_EQ(insert[13], "Header &\nFooter|Header & Footer|insert.headerFooter||dialog:headerFooter");
  // The Slicer and Checkbox buttons never carry a badge.
  EXPECT_EQ(find(insert_controls(), "Slicer").badge, Badge::None);
  EXPECT_EQ(find(insert_controls(), "Checkbox").badge, Badge::None);
  // control_action() joins the control's id and arguments into what a click does, so the arguments
  // in the table must reach the action unchanged.
  EXPECT_EQ(control_action(find(insert_controls(), "Comment")), dialog_action("comment", R"({"threaded":true})"));
  // Page Layout: Orientation carries its context in label and tooltip; Print Titles opens
  // Page Setup on its Sheet tab, Custom Margins without arguments.
  const Control& orient = find(page_layout_controls(), "Page Layout|Orientation");
  EXPECT_EQ(orient.tooltip, "Page Layout|Orientation");
  EXPECT_EQ(control_action(find(page_layout_controls(), "Print\nTitles")),
            dialog_action("pageSetup", R"({"tab":"Sheet"})"));
  auto margins = menu_rows("pageLayout.margins");
  // Stops here if the count is wrong, since the next lines read the fourth row.
  ASSERT_EQ(margins.size(), 4u);
  EXPECT_EQ(margins[3].id, "dialog:pageSetup");
  EXPECT_TRUE(margins[3].args.empty());
  EXPECT_EQ(find(page_layout_controls(), "Sheet\nRight-to-Left").badge, Badge::None);
  // Data: the sort buttons have no label; Show/Hide Detail no badge; Get Data opens the picker.
  const auto data = data_controls();
  // These indexes are into the control table itself, so a separator or button added before them
  // moves them.
  EXPECT_EQ(control_action(data[0]), dialog_action("open"));
  EXPECT_TRUE(data[2].label.empty());
  EXPECT_EQ(data[2].tooltip, "Sort A to Z");
  EXPECT_EQ(find(data, "Show Detail").badge, Badge::None);
  EXPECT_EQ(find(data, "Hide Detail").badge, Badge::None);
  auto validation = menu_rows("data.validationMenu");
  EXPECT_EQ(validation[1].args, "");
  EXPECT_EQ(validation[2].args, R"({"clear":true})");
  // Review: New Comment and New Note share the dialog with threaded true / false.
  EXPECT_EQ(control_action(find(review_controls(), "New\nComment")), dialog_action("comment", R"({"threaded":true})"));
  EXPECT_EQ(menu_rows("review.notes")[0].args, R"({"threaded":false})");
  EXPECT_EQ(menu_rows("review.notes")[3].label, "-");
  // Automate: five buttons in order, Macros without a badge.
  const std::vector<std::string> automate = rows_of(automate_controls());
  EXPECT_TRUE(automate[0].starts_with("Macros|"));
  EXPECT_TRUE(automate[4].starts_with("About\nTallymor|"));
  EXPECT_EQ(automate_controls()[0].badge, Badge::None);
  // Formulas: AutoSum shows a mark but runs at once; Show Formulas' tooltip is 20 bytes.
  const Control& autosum = find(formulas_controls(), "AutoSum");
  // The arrow is only part of the look; what a click does comes from the control's act, so a
  // button with an arrow need not open a menu.
  EXPECT_TRUE(autosum.arrow);
  EXPECT_EQ(control_action(autosum), run_action("formulas.autoSum"));
  EXPECT_EQ(show_formulas_tooltip().size(), 20u);
  EXPECT_EQ(find(formulas_controls(), "Show Formulas").tooltip, show_formulas_tooltip());
  ASSERT_EQ(categories().size(), 7u);
  EXPECT_EQ(categories()[6].key, "Statistical");
  // Group badges split into their ids.
  EXPECT_EQ(badge_ids(find(data, "What-If\nAnalysis")),
            (std::vector<std::string>{"dialog:goalSeek", "dialog:scenarioManager", "dialog:dataTable"}));
}

TEST(RibbonTabs, InsertChartsSymbolsAndHeaderFooter) {
  // The count of buttons is checked as a hard stop because the lines below index up to the sixth;
  // the items are then summed over all the buttons.
  ASSERT_EQ(chart_buttons().size(), 6u);
  std::size_t items = 0;
  for (const auto& b : chart_buttons()) items += b.items.size();
  EXPECT_EQ(items, 24u);
  EXPECT_EQ(chart_buttons()[0].id, "insert.chart.column");
  EXPECT_EQ(chart_buttons()[5].id, "insert.chart.hierarchy");
  // An empty subtype is sent, not left out.
  const ChartItem& clustered = chart_buttons()[0].items[0];
  // Parsed values are compared here, so key order and spacing in the argument text do not matter.
  EXPECT_EQ(json::parse(chart_args(clustered.type, clustered.subtype)), json::parse(R"({"type":"column","subtype":""})"));
  const ChartItem& markers = chart_buttons()[1].items[1];
  EXPECT_EQ(json::parse(chart_args(markers.type, markers.subtype))["subtype"], "markers");

  ASSERT_EQ(symbol_chars().size(), 30u);
  EXPECT_EQ(symbol_chars()[13], "\u00B5");  // the micro sign, not Greek mu
  EXPECT_EQ(symbol_chars()[29], "¼");

  engine::Session none;
  EXPECT_EQ(header_footer_button(none), std::nullopt);  // only the edit request
  engine::Session s = with_book();
  // The button first switches to the page layout view. Once the sheet is already in that view
  // there is nothing to switch, so no action is returned.
  EXPECT_EQ(header_footer_button(s), run_action("view.pageLayout"));
  sheet_mut(s).view = model::sheet::SheetViewMode::PageLayout;
  EXPECT_EQ(header_footer_button(s), std::nullopt);
}

TEST(RibbonTabs, DrawPens) {
  ASSERT_EQ(pens().size(), 4u);
  struct Case {
    const char* tool;
    const char* colour;
    std::size_t pen;
    bool active;
  };
  const Case cases[] = {
      {"pen", "#d13b2f", 2, true},  // colour stored in lower case
      {"pen", "#D13B2F", 2, true},   {"pen", "#D13B2F", 0, false},
      {"eraser", "#D13B2F", 2, false}, {"", "#F2E33A", 3, false},
      {"pen", "#F2E33A", 3, true},
  };
  // A pen counts as active only if the tool is the pen and the colour matches, ignoring case. The
  // eraser with the same colour, or no tool at all, leaves every swatch tested here inactive.
  for (const auto& c : cases) EXPECT_EQ(pen_active(c.tool, c.colour, pens()[c.pen]), c.active) << c.tool << c.colour;
  // Colour and width both come from the pen's own entry: the fourth sends width 12, the first
  // width 2.
  EXPECT_EQ(json::parse(pen_args(pens()[3])), json::parse(R"({"on":true,"color":"#F2E33A","width":12})"));
  EXPECT_EQ(json::parse(pen_args(pens()[0])), json::parse(R"({"on":true,"color":"#1F5FC9","width":2})"));
  // The eraser toggles: no "on".
  EXPECT_EQ(control_action(find(draw_controls(), "Eraser")), run_action("draw.eraser"));
}

TEST(RibbonTabs, PageLayoutReadsTheSheet) {
  engine::Session none;
  // With no document the boxes still need a state: gridlines and headings show on screen, and
  // nothing is printed or turned right to left.
  SheetOptions d = sheet_options(none);
  EXPECT_TRUE(d.gridlines_view && d.headings_view);
  EXPECT_FALSE(d.gridlines_print || d.headings_print || d.right_to_left);

  engine::Session s = with_book();
  // Each flag is set away from the default seen above, so the checks below can only pass if the
  // sheet is really read.
  auto& sh = sheet_mut(s);
  sh.show_gridlines = false;
  sh.print.headings = true;
  sh.right_to_left = true;
  SheetOptions o = sheet_options(s);
  EXPECT_FALSE(o.gridlines_view);
  EXPECT_TRUE(o.headings_print);
  EXPECT_TRUE(o.right_to_left);
  // Ticking Gridlines View sends the new state.
  EXPECT_EQ(sheet_option_boxes()[0].command, "view.gridlines");
  // Each box holds a pointer to the SheetOptions member it shows. Gridlines View reads false here,
  // and its negation gives on: true, so a click asks for the opposite of the present state.
  EXPECT_EQ(json::parse(on_args(!(o.*sheet_option_boxes()[0].field))), json::parse(R"({"on":true})"));
  EXPECT_EQ(sheet_option_boxes()[3].command, "pageLayout.printHeadings");

  // The two iterators come from separate calls, which works only while paper_names() returns a
  // view of the same storage each time.
  const std::vector<std::string_view> papers(paper_names().begin(), paper_names().end());
  EXPECT_EQ(papers, (std::vector<std::string_view>{"Letter", "Legal", "Tabloid", "Executive", "A3", "A4", "A5"}));
}

TEST(RibbonTabs, FormulasFunctionsAndNames) {
  // Without a document the canonical names show.
  auto plain = function_menu("MathTrig", i18n::Language::Es, nullptr, 0);
  auto sum = std::ranges::find_if(plain, [](const FunctionRow& r) { return r.name == "SUM"; });
  ASSERT_NE(sum, plain.end());
  EXPECT_EQ(sum->shown, "SUM");
  // In English the shown text and the canonical name are the same for each row of this category.
  for (const auto& r : function_menu("Statistical", i18n::Language::En, nullptr, 0)) EXPECT_EQ(r.shown, r.name);

  engine::Session s = with_book();
  const model::workbook::Workbook* wb = s.doc()->workbook.get();
  auto es = function_menu("MathTrig", i18n::Language::Es, wb, 0);
  sum = std::ranges::find_if(es, [](const FunctionRow& r) { return r.name == "SUM"; });
  ASSERT_NE(sum, es.end());
  // Only the shown text is translated; the row is still found by its canonical name, SUM.
  EXPECT_EQ(sum->shown, "SUMA");
  // A defined name of that text wins over the localised function name.
  ASSERT_TRUE(s.run("formulas.defineName", {{"name", "SUMA"}, {"refersTo", "=Sheet1!$A$1"}}));
  // Fetched again because the command has edited the document, and the old pointer may no longer
  // be its workbook.
  wb = s.doc()->workbook.get();
  es = function_menu("MathTrig", i18n::Language::Es, wb, 0);
  // The search is repeated because assigning a new list to es invalidates the old iterator.
  sum = std::ranges::find_if(es, [](const FunctionRow& r) { return r.name == "SUM"; });
  EXPECT_EQ(sum->shown, "SUM");
  // With SUMA taken by a defined name, the row shows SUM, so picking it cannot be read as that
  // name. The canonical name is unchanged.
  EXPECT_EQ(sum->name, "SUM");
  // More Functions lists the statistical category only.
  auto more = function_menu("Statistical", i18n::Language::En, wb, 0);
  // A lower bound and not an exact count, so adding functions to the category does not break the
  // test.
  EXPECT_GT(more.size(), 50u);
  EXPECT_TRUE(std::ranges::none_of(more, [](const FunctionRow& r) { return r.name == "SUM"; }));

  // Use in Formula: hidden names (the workbook's own state) are left out.
  model::workbook::Workbook book;
  // The last field is the hidden flag and the second the sheet a name belongs to. Local is tied to
  // sheet 0 and is still listed, so only the hidden flag filters, and the order of the names is
  // kept.
  book.names.push_back({"Rate", std::nullopt, "=0.05", "", false});
  book.names.push_back({"_qv_state", std::nullopt, "=1", "", true});
  book.names.push_back({"Local", 0, "=2", "", false});
  EXPECT_EQ(formula_names(&book), (std::vector<std::string>{"Rate", "Local"}));
  EXPECT_TRUE(formula_names(nullptr).empty());
  // With no edit under way the name starts a new formula and gets its own equals sign; with one it
  // is added to the end of the text, so =A1+ becomes =A1+Rate.
  EXPECT_EQ(use_in_formula_text(std::nullopt, "Rate"), "=Rate");
  EXPECT_EQ(use_in_formula_text(std::string("=A1+"), "Rate"), "=A1+Rate");
}

TEST(RibbonTabs, ReviewDecisions) {
  engine::Session none;
  EXPECT_EQ(protect_sheet(none).first, "Protect\nSheet");
  EXPECT_EQ(protect_workbook(none), dialog_action("protectWorkbook"));

  engine::Session s = with_book();
  // The second part of the pair is the dialog to open and the first the button's label, so both
  // have to switch together when protection changes.
  EXPECT_EQ(protect_sheet(s).second, "protectSheet");
  // The presence of a protection record is what counts, even one with all its default settings.
  sheet_mut(s).protection = model::features::SheetProtection{};
  EXPECT_EQ(protect_sheet(s), (std::pair<std::string_view, std::string_view>{"Unprotect\nSheet", "unprotectSheet"}));
  auto& wb = s.doc_mut().value()->workbook_mut();
  wb.protected_structure = true;
  // Without a password the structure can be unlocked at once, so the command runs directly. As
  // soon as a password record exists, even a default one, the unlock dialog opens instead.
  EXPECT_EQ(protect_workbook(s), run_action("review.protectWorkbook", R"({"on":false})"));
  wb.structure_password = model::password::PasswordHash{};
  EXPECT_EQ(protect_workbook(s), dialog_action("unprotectWorkbook"));

  // The argument is the state shown now and the result asks for the opposite, so visible comments
  // send on: false.
  EXPECT_EQ(json::parse(comments_toggle_args(true)), json::parse(R"({"on":false})"));
  EXPECT_EQ(json::parse(comments_toggle_args(false)), json::parse(R"({"on":true})"));
}

TEST(RibbonTabs, ViewDecisions) {
  engine::Session none;
  ViewState v = view_state(none);
  // With no document the ruler box is ticked but disabled: the tick and the enabled state are
  // separate values.
  EXPECT_TRUE(v.gridlines && v.headings && v.formula_bar && v.ruler);
  EXPECT_FALSE(v.ruler_enabled);

  engine::Session s = with_book();
  // The ruler can be used in the page layout view but not in the page break preview, so both are
  // tried on the same sheet.
  sheet_mut(s).view = model::sheet::SheetViewMode::PageBreakPreview;
  EXPECT_FALSE(view_state(s).ruler_enabled);
  sheet_mut(s).view = model::sheet::SheetViewMode::PageLayout;
  EXPECT_TRUE(view_state(s).ruler_enabled);
  s.rulers_hidden = true;
  EXPECT_FALSE(view_state(s).ruler);  // shows the negated flag

  // Without a known grid area a fixed 1200 by 700 is sent. With one, only the last two numbers are
  // used, the width and height, and the position 10, 20 is dropped. 800.5 has an exact binary
  // form, so the float compares equal after parsing.
  EXPECT_EQ(json::parse(zoom_to_selection_args(std::nullopt)), json::parse(R"({"viewWidth":1200,"viewHeight":700})"));
  EXPECT_EQ(json::parse(zoom_to_selection_args(std::array<float, 4>{10, 20, 800.5f, 400})),
            json::parse(R"({"viewWidth":800.5,"viewHeight":400})"));
  // JSON has no infinity, so a width that is not finite is written as null and the text still
  // parses.
  EXPECT_TRUE(json::parse(zoom_to_selection_args(std::array<float, 4>{0, 0, INFINITY, 1}))["viewWidth"].is_null());

  // The first flag wins over the second: while it is set the choice reads System, whether or not
  // the app is dark at the moment.
  EXPECT_EQ(theme_choice(true, true), "System");
  EXPECT_EQ(theme_choice(false, true), "Dark");
  EXPECT_EQ(theme_choice(false, false), "Light");
  EXPECT_EQ(scale_label(100), "Auto");
  EXPECT_EQ(scale_label(110), "110%");
  EXPECT_EQ(scale_label(80), "80%");
  // 80 still gets a label above, so a scale that is not among the rows is shown on the button
  // without matching a row.
  EXPECT_EQ(std::ranges::count(scale_rows(), 80), 0);  // no row highlighted
  ASSERT_EQ(scale_rows().size(), 8u);
  EXPECT_EQ(scale_rows()[0], 100);
  ASSERT_EQ(language_rows().size(), 10u);
  EXPECT_EQ(i18n::display_name(language_rows()[1]), "Español");
  EXPECT_EQ(i18n::display_name(language_rows()[6]), "Português (Brasil)");
  EXPECT_EQ(menu_rows("view.freeze").size(), 4u);
}

TEST(RibbonTabs, TableDesign) {
  // Inner lies wholly inside Outer, so a cell in both tells which one is chosen: the first in the
  // list, not the smallest.
  std::vector<model::features::Table> tables(2);
  tables[0].name = "Outer";
  tables[0].range = {{0, 0}, {9, 5}};
  tables[1].name = "Inner";
  tables[1].range = {{2, 2}, {3, 3}};
  struct Case {
    std::uint32_t row, col;
    const char* want;
  };
  // Both ends of a range belong to the table: row 9, column 5 is its last cell, while row 10 or
  // column 6 is one step outside.
  const Case cases[] = {{2, 2, "Outer"}, {9, 5, "Outer"}, {10, 5, nullptr}, {0, 6, nullptr}};
  for (const auto& c : cases) {
    const auto* t = table_at(tables, c.row, c.col);
    if (!c.want)
      EXPECT_EQ(t, nullptr);
    else
      EXPECT_EQ(t ? t->name : "", c.want);
  }
  model::features::Table t;
  // The header row option is ticked only when the header row and the filter button are both on, so
  // a header without the button reads as off.
  t.header_row = true;
  t.filter_button = false;
  EXPECT_FALSE(table_option_checked(t, "table.headerRow"));
  t.filter_button = true;
  EXPECT_TRUE(table_option_checked(t, "table.headerRow"));
  t.banded_cols = true;
  EXPECT_TRUE(table_option_checked(t, "table.bandedColumns"));
  EXPECT_FALSE(table_option_checked(t, "table.bandedRows"));
  EXPECT_EQ(table_options().size(), 6u);

  // An unchanged name gives no action, so leaving the name box without an edit runs no command.
  EXPECT_EQ(rename_table("Sales", "Sales"), std::nullopt);
  // The whole action is compared, arguments as text, so here the order of the keys matters: name
  // comes before table.
  EXPECT_EQ(rename_table("Sales", "Revenue"), run_action("table.rename", R"({"name":"Revenue","table":"Sales"})"));

  engine::Session s = with_book();
  EXPECT_EQ(active_table(s), nullptr);
  ASSERT_TRUE(s.run("insert.table", {{"range", "B2:C5"}}));
  // The table spans B2:C5. C5 is its last cell and counts as inside, while D5, one column to the
  // right, does not. The table is found through the selection, so each check sets it first.
  ASSERT_TRUE(s.run("selection.set", {{"cell", "C5"}}));
  ASSERT_NE(active_table(s), nullptr);
  ASSERT_TRUE(s.run("selection.set", {{"cell", "D5"}}));
  EXPECT_EQ(active_table(s), nullptr);
}

TEST(RibbonTabs, ChartDesignMenus) {
  auto elements = chart_menu("chart.elements", 7);
  // Stops on a wrong count, since rows are then read by position. The separator has its place in
  // the list too and shifts the rows after it.
  ASSERT_EQ(elements.size(), 9u);
  EXPECT_EQ(elements[4].second, Action{});  // the separator
  EXPECT_EQ(json::parse(elements[0].second.args), json::parse(R"({"chart":7,"legend":"bottom"})"));
  // The value is a JSON boolean, which the parsed comparison tells apart from the text "false".
  EXPECT_EQ(json::parse(elements[6].second.args), json::parse(R"({"chart":7,"dataLabels":false})"));
  auto types = chart_menu("chart.types", 7);
  ASSERT_EQ(types.size(), 12u);
  EXPECT_EQ(json::parse(types[0].second.args), json::parse(R"({"chart":7,"type":"column","subtype":""})"));
  EXPECT_EQ(types[3].first, "Line");
  EXPECT_EQ(json::parse(types[3].second.args)["subtype"], "markers");
  // The chart id must go out as a number: 7, not "7".
  EXPECT_TRUE(json::parse(types[3].second.args)["chart"].is_number());
}

TEST(RibbonTabs, HeaderFooter) {
  struct Case {
    bool footer;
    int kind;
    const char* key;
  };
  // The kind chooses the prefix and the footer flag the noun: 0 has no prefix, 1 is for even pages
  // and 2 for the first page.
  const Case cases[] = {{false, 0, "header"},     {true, 0, "footer"},     {false, 1, "evenHeader"},
                        {true, 1, "evenFooter"},  {false, 2, "firstHeader"}, {true, 2, "firstFooter"}};
  for (const auto& c : cases) EXPECT_EQ(hf_text_key(c.footer, c.kind), c.key);

  // The sheet and book names go only into the sample text that is shown; the code holds
  // placeholders, so Book1, Page 1 is stored as &C&F, Page &P and follows a later change of name
  // or page.
  auto presets = hf_presets(i18n::Language::En, "Budget", "Book1");
  ASSERT_EQ(presets.size(), 7u);
  EXPECT_EQ(presets[0].shown, "(none)");
  EXPECT_EQ(presets[0].code, "");
  EXPECT_EQ(presets[2].shown, "Page 1 of ?");
  EXPECT_EQ(presets[3].shown, "Budget");
  EXPECT_EQ(presets[6].shown, "Book1, Page 1");
  EXPECT_EQ(presets[6].code, "&C&F, Page &P");
  // "Page 1 of ?" on a first-page footer.
  EXPECT_EQ(json::parse(hf_preset_args(2, true, 2, presets[2].code)),
            json::parse(R"({"sheet":2,"firstFooter":"&CPage &P of &N"})"));
  // Choosing (none) sends the key with an empty text, so the header is set to empty instead of
  // being left out of the command.
  EXPECT_EQ(json::parse(hf_preset_args(0, false, 0, presets[0].code)), json::parse(R"({"sheet":0,"header":""})"));
  EXPECT_EQ(hf_fields().size(), 7u);
  // One field may insert more than one placeholder, here the path followed by the file name.
  EXPECT_EQ(hf_fields()[4].code, "&[Path]&[File]");
}

}  // namespace
}  // namespace ribbon_tabs_test
}  // namespace ui::ribbon
