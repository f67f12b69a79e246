/*
 * Holds the fixed content of the ribbon tabs as constant tables and turns it into plain data:
 * spans of controls and menu rows, state read from the session, and Actions that name a command or
 * dialog with JSON argument text. Nothing here draws or runs a command; that is left to the
 * caller. Ids tie the parts together: a control marked Act::Menu finds its rows by passing its id
 * to menu_rows, and one marked Act::Special gets no ready action. The tables are static, so the
 * spans and string views into them stay valid. The one piece of changing state is a locked cache
 * of function names.
 */
#include "ui/ribbon/tab_controls.h"

#include <array>
#include <cmath>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "engine/session.h"
#include "formula/input.h"
#include "model/features.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/formula_bar/functions.h"

namespace ui::ribbon {

using json = nlohmann::json;
using I = icons::Icon;

namespace tab_controls_detail {

// Fills a Control from positional arguments, so that a table entry can stop at the last value it
// needs. The trailing strings have separate jobs: id names the command, dialog or menu, args is
// JSON text, and ids is the space-separated list that badge_ids splits. In these tables small
// buttons that belong together share a non-zero column number, at most three to a number.
constexpr Control ctl(Ctl kind, icons::Icon icon = {}, std::string_view label = {}, std::string_view tooltip = {},
                      bool arrow = false, Act act = Act::Run, std::string_view id = {}, std::string_view args = {},
                      Badge badge = Badge::None, std::string_view ids = {}, std::uint8_t column = 0) {
  Control c;
  c.kind = kind;
  c.icon = icon;
  c.label = label;
  c.tooltip = tooltip;
  c.arrow = arrow;
  c.act = act;
  c.id = id;
  c.args = args;
  c.badge = badge;
  c.badge_ids = ids;
  c.column = column;
  return c;
}
constexpr Control kSep = ctl(Ctl::Sep);

// Steps from the session to its document, workbook and active sheet, and gives null as soon as one
// of them is missing. The index is checked before it is used: with three sheets, an active_sheet
// of 3 gives null. The pointer is borrowed from the workbook, so the callers here read from it at
// once and do not store it.
const model::sheet::Sheet* active_sheet(const engine::Session& session) {
  const engine::DocState* doc = session.doc();
  if (!doc || !doc->workbook) return nullptr;
  const auto& wb = *doc->workbook;
  if (wb.active_sheet >= wb.sheets.size()) return nullptr;
  return wb.sheets[wb.active_sheet].get();
}

// JSON has no infinity or NaN, so those are written as null and the result can still be spliced
// into hand-built JSON. For example, 1200 becomes 1200.0.
std::string num(double v) { return std::isfinite(v) ? json(v).dump() : "null"; }

// ---- Insert ----
constexpr Control kInsert[] = {
    ctl(Ctl::Big, I::PivotTable, "PivotTable", "PivotTable", false, Act::Run, "insert.pivotTable", "", Badge::Own,
     "insert.pivotTable"),
    ctl(Ctl::Big, I::Table, "Table", "Table (⌘T)", false, Act::Run, "insert.table", "", Badge::Own, "insert.table"),
    kSep,
    ctl(Ctl::Big, I::Picture, "Pictures", "Insert a picture", true, Act::Menu, "insert.pictures", "", Badge::Anchor,
     "insert.picture"),
    ctl(Ctl::Big, I::Shapes, "Shapes", "Shapes", true, Act::Menu, "insert.shapes", "", Badge::Anchor, "insert.shape"),
    ctl(Ctl::Big, I::Theme, "Icons", "Insert an icon", true, Act::Special, "insert.icons", "", Badge::Anchor,
     "insert.icons"),
    kSep,
    ctl(Ctl::Big, I::Chart, "Recommended\nCharts", "Recommended Charts", false, Act::Run, "insert.recommendedCharts", "",
     Badge::Own, "insert.recommendedCharts"),
    ctl(Ctl::Small, I::ColumnChart, "", "", true, Act::Special, "insert.charts"),
    kSep,
    ctl(Ctl::Big, I::Filter, "Slicer", "Insert a slicer to filter a table", false, Act::Run, "insert.slicer"),
    kSep,
    ctl(Ctl::Big, I::Sparkline, "Sparklines", "Sparklines", true, Act::Menu, "insert.sparklines", "", Badge::Anchor,
     "dialog:sparkline"),
    kSep,
    ctl(Ctl::Big, I::Checkbox, "Checkbox", "Insert checkboxes in the selected cells", false, Act::Run, "insert.checkbox"),
    kSep,
    ctl(Ctl::Big, I::Link, "Link", "Insert Link (⌘K)", false, Act::Dialog, "insertLink", "", Badge::Own,
     "dialog:insertLink"),
    ctl(Ctl::Big, I::Comment, "Comment", "New Comment", false, Act::Dialog, "comment", R"({"threaded":true})", Badge::Own,
     "dialog:comment"),
    kSep,
    ctl(Ctl::Big, I::Text, "Text\nBox", "Text Box", false, Act::Run, "insert.textBox", "", Badge::Own, "insert.textBox"),
    ctl(Ctl::Big, I::Header, "Header &\nFooter", "Header & Footer", false, Act::Special, "insert.headerFooter", "",
     Badge::Own, "dialog:headerFooter"),
    ctl(Ctl::Big, I::Symbol, "Symbol", "Symbol", true, Act::Special, "insert.symbol", "", Badge::Own, "insert.symbol"),
};

// In menu rows the prefix "dialog:" marks a dialog id, and a name without it is a command. The
// third field is JSON text, left empty where there are no arguments. Both rows here open the same
// dialog and differ only in the placement they pass.
constexpr MenuItem kPictures[] = {
    {"Place in Cell", "dialog:insertPicture", R"({"placement":"cell"})"},
    {"Place over Cells", "dialog:insertPicture", R"({"placement":"overCells"})"},
};
// The rows all run one command, and kind tells it what to insert. The kind is not simply the
// label: Oval is sent as ellipse. The last row asks for a text box through this command, while the
// Text Box button on the tab runs insert.textBox.
constexpr MenuItem kShapes[] = {
    {"Rectangle", "insert.shape", R"({"kind":"rectangle"})"},
    {"Rounded Rectangle", "insert.shape", R"({"kind":"roundedRectangle"})"},
    {"Oval", "insert.shape", R"({"kind":"ellipse"})"},
    {"Triangle", "insert.shape", R"({"kind":"triangle"})"},
    {"Line", "insert.shape", R"({"kind":"line"})"},
    {"Arrow", "insert.shape", R"({"kind":"arrow"})"},
    {"Text Box", "insert.shape", R"({"kind":"textBox"})"},
};
// One dialog serves all three rows, with the type preset by the row that was picked. The badge of
// the Sparklines button names that dialog too.
constexpr MenuItem kSparklines[] = {
    {"Line", "dialog:sparkline", R"({"type":"line"})"},
    {"Column", "dialog:sparkline", R"({"type":"column"})"},
    {"Win/Loss", "dialog:sparkline", R"({"type":"winLoss"})"},
};

// The fields are the label, the chart type and the subtype. Bar charts share this list with
// columns but are a type of their own, so "Stacked Bar" is type bar with subtype stacked, not a
// kind of column.
constexpr ChartItem kColumnItems[] = {{"Clustered Column", "column", ""},
                                      {"Stacked Column", "column", "stacked"},
                                      {"100% Stacked Column", "column", "stacked100"},
                                      {"Clustered Bar", "bar", ""},
                                      {"Stacked Bar", "bar", "stacked"}};
// Area charts are offered under the line button but are sent with type area. Markers count as a
// subtype, so plain "Line" has an empty one.
constexpr ChartItem kLineItems[] = {{"Line", "line", ""},
                                    {"Line with Markers", "line", "markers"},
                                    {"Stacked Line", "line", "stacked"},
                                    {"Area", "area", ""},
                                    {"Stacked Area", "area", "stacked"}};
constexpr ChartItem kPieItems[] = {{"Pie", "pie", ""}, {"Doughnut", "doughnut", ""}};
constexpr ChartItem kScatterItems[] = {
    {"Scatter", "scatter", ""}, {"Scatter with Lines", "scatter", "lines"}, {"Bubble", "bubble", ""}};
constexpr ChartItem kStatisticItems[] = {{"Histogram", "histogram", ""}, {"Box & Whisker", "boxWhisker", ""}};
constexpr ChartItem kHierarchyItems[] = {{"Treemap", "treemap", ""}, {"Sunburst", "sunburst", ""},
                                         {"Waterfall", "waterfall", ""}, {"Funnel", "funnel", ""},
                                         {"Radar", "radar", ""},     {"Stock", "stock", ""},
                                         {"Combo", "combo", ""}};
// Each button refers to one of the item arrays above, which is why those are declared first. The
// buttons are kept out of kInsert, which has a single unlabelled Special control, insert.charts.
constexpr ChartButton kChartButtons[] = {
    {I::ColumnChart, "Column or Bar", "insert.chart.column", kColumnItems},
    {I::LineChart, "Line or Area", "insert.chart.line", kLineItems},
    {I::PieChart, "Pie or Doughnut", "insert.chart.pie", kPieItems},
    {I::Scatter, "Scatter or Bubble", "insert.chart.scatter", kScatterItems},
    {I::Chart, "Statistic", "insert.chart.statistic", kStatisticItems},
    {I::Theme, "Hierarchy & more", "insert.chart.hierarchy", kHierarchyItems},
};

// Strings rather than chars, because each of these characters takes more than one byte in UTF-8.
constexpr std::string_view kSymbols[] = {"€", "£", "¥", "©", "®", "™", "±", "≠", "≤", "≥",
                                         "÷", "×", "∞", "µ", "α", "β", "π", "Σ", "Ω", "°",
                                         "•", "…", "→", "←", "↑", "↓", "✓", "★", "½", "¼"};

// ---- Draw ----
constexpr Control kDraw[] = {
    ctl(Ctl::Big, I::Shapes, "Select\nObjects", "Select and move ink and shapes", false, Act::Run, "draw.lasso", "",
     Badge::Own, "draw.lasso"),
    kSep,
    ctl(Ctl::Big, I::Pen, "Pen\nBlue", "Draw with ink", false, Act::Special, "draw.pen"),
    ctl(Ctl::Big, I::Pen, "Pen\nBlack", "Draw with ink", false, Act::Special, "draw.pen"),
    ctl(Ctl::Big, I::Pen, "Pen\nRed", "Draw with ink", false, Act::Special, "draw.pen"),
    ctl(Ctl::Big, I::Pen, "Highlighter", "Draw with ink", false, Act::Special, "draw.pen"),
    ctl(Ctl::Big, I::Eraser, "Eraser", "Erase ink strokes", false, Act::Run, "draw.eraser"),
    kSep,
    ctl(Ctl::Big, I::Shapes, "Ink to\nShape", "Convert the last ink stroke to a shape", false, Act::Run,
     "draw.inkToShape", "", Badge::Own, "draw.inkToShape"),
};
// The labels repeat those of the four draw.pen controls in kDraw. Those controls share one id,
// icon and tooltip, so the label is the only thing that tells them apart; change a label in both
// tables together. Colours must differ as well, since pen_active goes by colour alone.
constexpr Pen kPens[] = {{"Pen\nBlue", "#1F5FC9", 2},
                         {"Pen\nBlack", "#000000", 2},
                         {"Pen\nRed", "#D13B2F", 2},
                         {"Highlighter", "#F2E33A", 12}};

// ---- Page Layout ----
constexpr Control kPageLayout[] = {
    ctl(Ctl::Big, I::Theme, "Themes", "Themes", true, Act::Special, "pageLayout.themes", "", Badge::Anchor,
     "pageLayout.theme"),
    kSep,
    ctl(Ctl::Big, I::Margins, "Margins", "Margins", true, Act::Menu, "pageLayout.margins", "", Badge::Group,
     "pageLayout.margins dialog:pageSetup"),
    ctl(Ctl::Big, I::PageOrientation, "Page Layout|Orientation", "Page Layout|Orientation", true, Act::Menu,
     "pageLayout.orientation", "", Badge::Own, "pageLayout.orientation"),
    ctl(Ctl::Big, I::PaperSize, "Size", "Paper Size", true, Act::Special, "pageLayout.size", "", Badge::Own,
     "pageLayout.size"),
    ctl(Ctl::Big, I::PrintArea, "Print\nArea", "Print Area", true, Act::Menu, "pageLayout.printArea", "", Badge::Anchor,
     "pageLayout.printArea"),
    ctl(Ctl::Big, I::PageBreak, "Breaks", "Page Breaks", true, Act::Menu, "pageLayout.breaks", "", Badge::Group,
     "pageLayout.breaks"),
    ctl(Ctl::Big, I::PrintTitles, "Print\nTitles", "Print Titles", false, Act::Dialog, "pageSetup", R"({"tab":"Sheet"})",
     Badge::Own, "pageLayout.printTitles"),
    kSep,
    ctl(Ctl::Big, I::RightToLeft, "Sheet\nRight-to-Left", "Sheet Right-to-Left", false, Act::Special, "view.rightToLeft"),
};
// The presets run the command directly, while the last row opens the page setup dialog with no
// arguments.
constexpr MenuItem kMargins[] = {
    {"Normal", "pageLayout.margins", R"({"preset":"normal"})"},
    {"Wide", "pageLayout.margins", R"({"preset":"wide"})"},
    {"Narrow", "pageLayout.margins", R"({"preset":"narrow"})"},
    {"Custom Margins…", "dialog:pageSetup", ""},
};
constexpr MenuItem kOrientation[] = {
    {"Portrait", "pageLayout.orientation", R"({"orientation":"portrait"})"},
    {"Landscape", "pageLayout.orientation", R"({"orientation":"landscape"})"},
};
// Setting and clearing are the same command: with no arguments it sets the print area, and with
// the clear flag it removes it.
constexpr MenuItem kPrintArea[] = {
    {"Set Print Area", "pageLayout.printArea", ""},
    {"Clear Print Area", "pageLayout.printArea", R"({"clear":true})"},
};
// One command covers the three rows, told apart by which flag is present.
constexpr MenuItem kBreaks[] = {
    {"Insert Page Break", "pageLayout.breaks", R"({"insert":true})"},
    {"Remove Page Break", "pageLayout.breaks", R"({"remove":true})"},
    {"Reset All Page Breaks", "pageLayout.breaks", R"({"reset":true})"},
};
constexpr std::string_view kPapers[] = {"Letter", "Legal", "Tabloid", "Executive", "A3", "A4", "A5"};
// Each box pairs its command with a pointer to the SheetOptions member that holds its state. A
// single call to sheet_options therefore serves all the boxes, and a box is read through its
// pointer without a test on its name. Two boxes may share a label, such as the two for gridlines,
// so the group and the command are needed to tell view from print.
constexpr SheetOptionBox kOptionBoxes[] = {
    {"Gridlines", "Sheet Options|View", "view.gridlines", &SheetOptions::gridlines_view},
    {"Gridlines", "Print", "pageLayout.printGridlines", &SheetOptions::gridlines_print},
    {"Headings", "Sheet Options|View", "view.headings", &SheetOptions::headings_view},
    {"Headings", "Print", "pageLayout.printHeadings", &SheetOptions::headings_print},
};

// ---- Formulas ----
constexpr Category kCategories[] = {
    {"Financial", "Financial", "formulas.financial"},
    {"Logical", "Logical", "formulas.logical"},
    {"Text", "Text", "formulas.text"},
    {"Date &\nTime", "DateTime", "formulas.dateTime"},
    {"Lookup &\nReference", "Lookup", "formulas.lookup"},
    {"Math &\nTrig", "MathTrig", "formulas.mathTrig"},
    {"More\nFunctions", "Statistical", "formulas.moreFunctions"},
};
// The category buttons carry a function category as their id, not a command: DateTime and MathTrig
// are the spellings held in the second field of kCategories. "More Functions" stands for the
// Statistical category. The command-like names, such as formulas.dateTime, appear only as badge
// ids, so running one of these ids as a command would be wrong.
constexpr Control kFormulas[] = {
    ctl(Ctl::Big, I::InsertFunction, "Insert\nFunction", "Insert Function (⇧F3)", false, Act::Dialog, "insertFunction",
     "", Badge::Own, "dialog:insertFunction"),
    ctl(Ctl::Big, I::Sum, "AutoSum", "AutoSum", true, Act::Run, "formulas.autoSum", "", Badge::Own, "formulas.autoSum"),
    ctl(Ctl::Big, I::Book, "Financial", "Financial", true, Act::Special, "Financial", "", Badge::Own,
     "formulas.financial"),
    ctl(Ctl::Big, I::Book, "Logical", "Logical", true, Act::Special, "Logical", "", Badge::Own, "formulas.logical"),
    ctl(Ctl::Big, I::Book, "Text", "Text", true, Act::Special, "Text", "", Badge::Own, "formulas.text"),
    ctl(Ctl::Big, I::Book, "Date &\nTime", "Date &\nTime", true, Act::Special, "DateTime", "", Badge::Own,
     "formulas.dateTime"),
    ctl(Ctl::Big, I::Book, "Lookup &\nReference", "Lookup &\nReference", true, Act::Special, "Lookup", "", Badge::Own,
     "formulas.lookup"),
    ctl(Ctl::Big, I::Book, "Math &\nTrig", "Math &\nTrig", true, Act::Special, "MathTrig", "", Badge::Own,
     "formulas.mathTrig"),
    ctl(Ctl::Big, I::Book, "More\nFunctions", "More\nFunctions", true, Act::Special, "Statistical", "", Badge::Own,
     "formulas.moreFunctions"),
    kSep,
    ctl(Ctl::Big, I::Name, "Name\nManager", "Name Manager", false, Act::Dialog, "nameManager", "", Badge::Own,
     "dialog:nameManager"),
    ctl(Ctl::Small, I::Name, "Define Name", "Define Name", false, Act::Dialog, "defineName", "", Badge::Own,
     "dialog:defineName", 1),
    ctl(Ctl::Small, I::InsertFunction, "Use in Formula", "Use in Formula", true, Act::Special, "formulas.useInFormula", "",
     Badge::Anchor, "formulas.pasteName", 1),
    ctl(Ctl::Small, I::Table, "Create from Selection", "Create from Selection", false, Act::Run,
     "formulas.createFromSelection", "", Badge::Own, "formulas.createFromSelection", 1),
    kSep,
    ctl(Ctl::Small, I::Trace, "Trace Precedents", "Trace Precedents", false, Act::Special, "formulas.tracePrecedents", "",
     Badge::None, "", 2),
    ctl(Ctl::Small, I::Trace, "Trace Dependents", "Trace Dependents", false, Act::Special, "formulas.traceDependents", "",
     Badge::None, "", 2),
    ctl(Ctl::Small, I::Eraser, "Remove Arrows", "Remove Arrows", false, Act::Special, "formulas.removeArrows", "",
     Badge::None, "", 2),
    ctl(Ctl::Small, I::Fx, "Show Formulas", "Show Formulas (⌃`)", false, Act::Run, "formulas.showFormulas", "",
     Badge::Own, "formulas.showFormulas", 3),
    ctl(Ctl::Small, I::Check, "Error Checking", "Error Checking", false, Act::Dialog, "errorChecking", "", Badge::Own,
     "dialog:errorChecking", 3),
    ctl(Ctl::Small, I::Calculator, "Evaluate Formula", "Evaluate Formula", false, Act::Dialog, "evaluateFormula", "",
     Badge::Own, "dialog:evaluateFormula", 3),
    ctl(Ctl::Big, I::Search, "Watch\nWindow", "Watch Window", false, Act::Special, "formulas.watchWindow"),
    kSep,
    ctl(Ctl::Big, I::Calculator, "Calculation\nOptions", "Calculation Options", true, Act::Menu,
     "formulas.calculationOptions", "", Badge::Group, "formulas.calculationOptions"),
    ctl(Ctl::Small, I::Calculator, "Calculate Now", "Calculate Now (F9)", false, Act::Run, "formulas.calculateNow", "",
     Badge::Own, "formulas.calculateNow", 4),
    ctl(Ctl::Small, I::PrintTitles, "Calculate Sheet", "Calculate Sheet (⇧F9)", false, Act::Run,
     "formulas.calculateSheet", "", Badge::Own, "formulas.calculateSheet", 4),
};
constexpr MenuItem kCalculation[] = {
    {"Automatic", "formulas.calculationOptions", R"({"mode":"automatic"})"},
    {"Automatic Except for Data Tables", "formulas.calculationOptions", R"({"mode":"automaticExceptTables"})"},
    {"Manual", "formulas.calculationOptions", R"({"mode":"manual"})"},
};

// ---- Data ----
constexpr Control kData[] = {
    ctl(Ctl::Big, I::Open, "Get Data\n(Text/CSV)", "Import a text or CSV file", false, Act::Dialog, "open", "",
     Badge::Own, "data.getData"),
    kSep,
    ctl(Ctl::Small, I::SortAscending, "", "Sort A to Z", false, Act::Run, "data.sortAscending", "", Badge::Own,
     "data.sortAscending", 1),
    ctl(Ctl::Small, I::SortDescending, "", "Sort Z to A", false, Act::Run, "data.sortDescending", "", Badge::Own,
     "data.sortDescending", 1),
    ctl(Ctl::Big, I::SortFilter, "Sort", "Custom Sort", false, Act::Dialog, "sort", "", Badge::Own, "dialog:sort"),
    ctl(Ctl::Big, I::Filter, "Filter", "Filter (⌘⇧F)", false, Act::Run, "data.filter", "", Badge::Own, "data.filter"),
    ctl(Ctl::Small, I::Eraser, "Clear", "Clear Filter", false, Act::Run, "data.clearFilter", "", Badge::Own,
     "data.clearFilter", 2),
    ctl(Ctl::Small, I::Redo, "Reapply", "Reapply", false, Act::Run, "data.reapply", "", Badge::Own, "data.reapply", 2),
    kSep,
    ctl(Ctl::Big, I::TextToColumns, "Text to\nColumns", "Text to Columns", false, Act::Dialog, "textToColumns", "",
     Badge::Own, "dialog:textToColumns"),
    ctl(Ctl::Big, I::FillDown, "Flash\nFill", "Flash Fill (⌘E)", false, Act::Run, "edit.flashFill", "", Badge::Own,
     "edit.flashFill"),
    ctl(Ctl::Big, I::RemoveDuplicates, "Remove\nDuplicates", "Remove Duplicates", false, Act::Dialog, "removeDuplicates",
     "", Badge::Own, "dialog:removeDuplicates"),
    ctl(Ctl::Big, I::Check, "Data\nValidation", "Data Validation", true, Act::Menu, "data.validationMenu", "",
     Badge::Group, "data.validation data.circleInvalid"),
    kSep,
    ctl(Ctl::Big, I::Calculator, "What-If\nAnalysis", "What-If Analysis", true, Act::Menu, "data.whatIf", "",
     Badge::Group, "dialog:goalSeek dialog:scenarioManager dialog:dataTable"),
    ctl(Ctl::Big, I::LineChart, "Forecast\nSheet", "Forecast Sheet", false, Act::Dialog, "forecastSheet"),
    kSep,
    ctl(Ctl::Small, I::Group, "Group", "Group", false, Act::Run, "data.group", "", Badge::Own, "data.group", 3),
    ctl(Ctl::Small, I::Ungroup, "Ungroup", "Ungroup", false, Act::Run, "data.ungroup", "", Badge::Own, "data.ungroup",
     3),
    ctl(Ctl::Small, I::Subtotal, "Subtotal", "Subtotal", false, Act::Dialog, "subtotal", "", Badge::Own,
     "dialog:subtotal", 3),
    ctl(Ctl::Small, I::Plus, "Show Detail", "Show Detail", false, Act::Run, "data.showDetail", "", Badge::None, "", 4),
    ctl(Ctl::Small, I::Minus, "Hide Detail", "Hide Detail", false, Act::Run, "data.hideDetail", "", Badge::None, "", 4),
    kSep,
    ctl(Ctl::Big, I::ColumnChart, "Data\nAnalysis", "Data Analysis", false, Act::Dialog, "analysisToolPak"),
    kSep,
    ctl(Ctl::Big, I::Fx, "Solver", "Solver", false, Act::Dialog, "solver"),
};
constexpr MenuItem kValidation[] = {
    {"Data Validation…", "dialog:dataValidation", ""},
    {"Circle Invalid Data", "data.circleInvalid", ""},
    {"Clear Validation", "data.validation", R"({"clear":true})"},
};
// The What-If button lists the same three dialogs in its badge ids, so a row added here needs its
// id added there for the badge to cover it.
constexpr MenuItem kWhatIf[] = {
    {"Goal Seek…", "dialog:goalSeek", ""},
    {"Scenario Manager…", "dialog:scenarioManager", ""},
    {"Data Table…", "dialog:dataTable", ""},
};

// ---- Review and Automate ----
constexpr Control kReview[] = {
    ctl(Ctl::Big, I::Spelling, "Spelling", "Spelling (F7)", false, Act::Dialog, "spelling", "", Badge::Own,
     "dialog:spelling"),
    ctl(Ctl::Big, I::Calculator, "Workbook\nStatistics", "Workbook Statistics", false, Act::Dialog, "statistics", "",
     Badge::Own, "statistics"),
    ctl(Ctl::Big, I::Check, "Check\nAccessibility", "Check Accessibility", false, Act::Dialog, "accessibility", "",
     Badge::Own, "dialog:accessibility"),
    kSep,
    ctl(Ctl::Big, I::Comment, "New\nComment", "New Comment", false, Act::Dialog, "comment", R"({"threaded":true})",
     Badge::Own, "dialog:comment"),
    ctl(Ctl::Big, I::Comment, "Show\nComments", "Comments pane", false, Act::Special, "review.commentsPane"),
    ctl(Ctl::Big, I::DeleteCells, "Delete", "Delete Comment", false, Act::Run, "review.deleteComment", "", Badge::Own,
     "review.deleteComment"),
    ctl(Ctl::Small, I::ChevronLeft, "Previous", "Previous Comment", false, Act::Special, "review.previousComment", "",
     Badge::None, "", 1),
    ctl(Ctl::Small, I::ChevronRight, "Next", "Next Comment", false, Act::Special, "review.nextComment", "", Badge::None,
     "", 1),
    ctl(Ctl::Big, I::Comment, "Show\nComments", "Comments pane", false, Act::Special, "review.showComments"),
    ctl(Ctl::Big, I::Note, "Notes", "Notes", true, Act::Menu, "review.notes", "", Badge::Anchor, "review.nextComment"),
    kSep,
    ctl(Ctl::Big, I::Lock, "Protect\nSheet", "Protect Sheet", false, Act::Special, "review.protectSheet", "", Badge::Own,
     "dialog:protectSheet"),
    ctl(Ctl::Big, I::Book, "Protect\nWorkbook", "Protect Workbook structure", false, Act::Special,
     "review.protectWorkbook", "", Badge::Own, "review.protectWorkbook"),
    ctl(Ctl::Big, I::Check, "Allow Edit\nRanges", "Allow Edit Ranges", false, Act::Dialog, "allowEditRanges"),
};
// A label of "-" stands for a separator and has no command, so it must be tested before a row is
// treated as something to run. "New Note" opens the same dialog as "New Comment" and differs by
// passing threaded as false.
constexpr MenuItem kNotes[] = {
    {"New Note", "dialog:comment", R"({"threaded":false})"},
    {"Show/Hide Note", "review.showNote", ""},
    {"Show All Notes", "review.showAllNotes", ""},
    {"-", "", ""},
    {"Convert to Comments", "review.convertToComments", ""},
};
// These controls all use Act::Dialog, so control_action covers the whole tab. Where they have
// badge ids, those are the bare dialog ids, unlike entries such as dialog:zoom in other tables.
constexpr Control kAutomate[] = {
    ctl(Ctl::Big, I::Console, "Macros", "Macros and scripts in this workbook (Alt+F8)", false, Act::Dialog, "macros"),
    ctl(Ctl::Big, I::Console, "Command\nPalette", "Search and run any command", false, Act::Dialog, "commandSearch", "",
     Badge::Own, "commandSearch"),
    ctl(Ctl::Big, I::Console, "Agent\nControl", "How agents drive Tallymor (MCP / control channel)", false, Act::Dialog,
     "agents", "", Badge::Own, "agents"),
    ctl(Ctl::Big, I::Console, "Action\nJournal", "Every command run in this session (replayable)", false, Act::Dialog,
     "journal", "", Badge::Own, "journal"),
    ctl(Ctl::Big, I::Console, "About\nTallymor", "Version, contributors and the AI models that helped", false,
     Act::Dialog, "about", "", Badge::Own, "about"),
};

// ---- View ----
constexpr Control kView[] = {
    ctl(Ctl::Big, I::ViewNormal, "Normal", "Normal", false, Act::Run, "view.normal", "", Badge::Own, "view.normal"),
    ctl(Ctl::Big, I::PageBreak, "Page Break\nPreview", "Page Break\nPreview", false, Act::Run, "view.pageBreakPreview",
     "", Badge::Own, "view.pageBreakPreview"),
    ctl(Ctl::Big, I::Header, "Page\nLayout", "Page\nLayout", false, Act::Run, "view.pageLayout", "", Badge::Own,
     "view.pageLayout"),
    kSep,
    ctl(Ctl::Small, I::Check, "Show", "", false, Act::Special, "view.show"),
    kSep,
    ctl(Ctl::Big, I::Zoom, "Zoom", "Zoom…", false, Act::Dialog, "zoom", "", Badge::Own, "dialog:zoom"),
    ctl(Ctl::Big, I::Search, "100%", "Zoom to 100%", false, Act::Special, "view.zoom", R"({"percent":100})", Badge::Own,
     "view.zoom"),
    ctl(Ctl::Big, I::Zoom, "Zoom to\nSelection", "Zoom to Selection", false, Act::Special, "view.zoomToSelection", "",
     Badge::Own, "view.zoomToSelection"),
    kSep,
    ctl(Ctl::Big, I::FreezePanes, "Freeze\nPanes", "Freeze Panes", true, Act::Menu, "view.freeze", "", Badge::Group,
     "view.freezePanes view.freezeTopRow view.freezeFirstColumn"),
    ctl(Ctl::Big, I::Document, "Switch\nWindows", "Switch Windows", true, Act::Special, "view.switchWindows", "",
     Badge::Own, "view.switchWindows"),
    ctl(Ctl::Small, I::Theme, "Display theme", "", false, Act::Special, "view.look"),
    kSep,
    ctl(Ctl::Small, I::Settings, "Interface size", "", false, Act::Special, "view.interface"),
};
// Here each row is a command of its own and needs no arguments, unlike the page break rows, which
// share one command.
constexpr MenuItem kFreeze[] = {
    {"Freeze Panes", "view.freezePanes", ""},
    {"Freeze Top Row", "view.freezeTopRow", ""},
    {"Freeze First Column", "view.freezeFirstColumn", ""},
    {"Unfreeze Panes", "view.unfreezePanes", ""},
};
// theme_choice returns a label from this table, so a label changed here must be changed there too,
// or the current choice will match no row.
constexpr ComboRow kThemeRows[] = {{"System", "system"}, {"Light", "light"}, {"Dark", "dark"}};
// The value 100 comes first and is shown as "Auto" by scale_label; the others rise from 75 to 200.
constexpr std::uint16_t kScales[] = {100, 75, 90, 110, 125, 150, 175, 200};
// Being listed here does not give a language its own function names: localised_category tells
// Spanish from the rest and uses the catalogue names for all others.
constexpr i18n::Language kLanguages[] = {i18n::Language::En, i18n::Language::Es, i18n::Language::Zh,
                                         i18n::Language::Ja, i18n::Language::Ko, i18n::Language::Ru,
                                         i18n::Language::Pt, i18n::Language::De, i18n::Language::Cs,
                                         i18n::Language::Fr};

// ---- Table Design and Chart Design ----
constexpr Control kTableDesign[] = {
    ctl(Ctl::Small, I::Table, "Table Name:", "", false, Act::Special, "table.name"),
    kSep,
    ctl(Ctl::Big, I::RemoveDuplicates, "Remove\nDuplicates", "Remove Duplicates", false, Act::Run, "data.removeDuplicates",
     "", Badge::Own, "data.removeDuplicates"),
    ctl(Ctl::Big, I::Table, "Convert\nto Range", "Convert to Range", false, Act::Special, "table.convertToRange", "",
     Badge::Own, "table.convertToRange"),
    kSep,
    ctl(Ctl::Big, I::Filter, "Insert\nSlicer", "Insert Slicer", false, Act::Special, "table.insertSlicer"),
    kSep,
    ctl(Ctl::Small, I::Check, "Table Style Options", "", false, Act::Special, "table.options"),
    kSep,
    ctl(Ctl::Big, I::FormatAsTable, "Table\nStyles", "Table Styles", true, Act::Special, "table.styles", "", Badge::Anchor,
     "table.style"),
};
// The last value, 1 or 2, splits the boxes into two sets of three. The command strings must match
// those tested in table_option_checked, where an unknown one reads as unchecked.
constexpr TableOption kTableOptions[] = {
    {"Header Row", "table.headerRow", 1},     {"Total Row", "table.totalRow", 1},
    {"Banded Rows", "table.bandedRows", 1},   {"First Column", "table.firstColumn", 2},
    {"Last Column", "table.lastColumn", 2},   {"Banded Columns", "table.bandedColumns", 2},
};
// All of these are Special, because their commands need the id of the selected chart, which a
// constant table cannot hold. control_action gives an empty action for them, and the tab's
// callback adds the id when a control is clicked. The badge list of the chart type button holds
// chart types such as column and bar, not command ids.
constexpr Control kChartDesign[] = {
    ctl(Ctl::Big, I::Chart, "Add Chart\nElement", "Add Chart Element", true, Act::Special, "chart.elements", "",
     Badge::Anchor, "chart.set"),
    ctl(Ctl::Big, I::Redo, "Switch\nRow/Column", "Switch Row/Column", false, Act::Special, "chart.switchRowColumn", "",
     Badge::Own, "chart.switchRowColumn"),
    ctl(Ctl::Big, I::Table, "Select\nData", "Select Data", false, Act::Special, "chart.selectData"),
    ctl(Ctl::Big, I::ColumnChart, "Change\nChart Type", "Change Chart Type", true, Act::Special, "chart.types", "",
     Badge::Group, "column bar line area pie doughnut scatter radar waterfall funnel treemap"),
    ctl(Ctl::Big, I::Settings, "Format\nPane", "Format Chart pane", false, Act::Special, "chart.formatPane"),
    ctl(Ctl::Big, I::Text, "Chart\nTitle", "Edit chart title", false, Act::Special, "chart.title", "", Badge::Own,
     "chartTitle"),
    ctl(Ctl::Big, I::DeleteCells, "Delete\nChart", "Delete chart", false, Act::Special, "chart.delete", "", Badge::Own,
     "chart.delete"),
};
// One property change: chart_menu adds key with its parsed value to the chart id and sends both
// through chart.set.
struct ChartRow {
  std::string_view label, key, value;  // value: JSON text
};
// A text value needs its own quotes inside the raw literal, since it is parsed as JSON: "top" with
// quotes is a string, while a bare top would make the parser throw. The words true and false stay
// bare to become booleans. The separator has an empty value, which could not be parsed either, so
// chart_menu handles that row before it reaches the parser.
constexpr ChartRow kElements[] = {
    {"Legend: Bottom", "legend", R"("bottom")"},   {"Legend: Right", "legend", R"("right")"},
    {"Legend: Top", "legend", R"("top")"},         {"Legend: None", "legend", R"("none")"},
    {"-", "", ""},
    {"Data Labels: Show", "dataLabels", "true"},  {"Data Labels: None", "dataLabels", "false"},
    {"Gridlines: Show", "gridlines", "true"},     {"Gridlines: None", "gridlines", "false"},
};
// Not the same choices as in the insert lists: "Line" here asks for the markers subtype, while
// "Line" in kLineItems has none. The twelve rows use eleven types, column appearing twice, and the
// same eleven are listed as badge ids on the chart.types control.
constexpr ChartItem kChartTypes[] = {
    {"Clustered Column", "column", ""}, {"Stacked Column", "column", "stacked"}, {"Bar", "bar", ""},
    {"Line", "line", "markers"},        {"Area", "area", ""},                   {"Pie", "pie", ""},
    {"Doughnut", "doughnut", ""},       {"Scatter", "scatter", ""},             {"Radar", "radar", ""},
    {"Waterfall", "waterfall", ""},     {"Funnel", "funnel", ""},               {"Treemap", "treemap", ""},
};

// ---- Header & Footer ----
constexpr HfField kHfFields[] = {
    {I::PageNumber, "Page\nNumber", "Page Number", "&[Page]"},
    {I::PageCount, "Number\nof Pages", "Number of Pages", "&[Pages]"},
    {I::Calendar, "Current\nDate", "Current Date", "&[Date]"},
    {I::Clock, "Current\nTime", "Current Time", "&[Time]"},
    {I::Open, "File\nPath", "File Path", "&[Path]&[File]"},
    {I::Document, "File\nName", "File Name", "&[File]"},
    {I::PrintTitles, "Sheet\nName", "Sheet Name", "&[Tab]"},
};

// The localised names of one category, kept per language: the catalogue is built once
// and its order never changes, so the list is made on first use.
struct MenuCache {
  // Guards lists, both for a lookup and while a missing list is being built.
  std::mutex lock;
  // The key is language and category; each row pairs the catalogue name with the name to show.
  // References to a value are handed out and used after the lock is released. That works because a
  // std::map leaves its elements in place when others are added, so a container that moves its
  // elements would not do here, and neither would erasing or editing a list.
  std::map<std::pair<i18n::Language, std::string>, std::vector<std::pair<std::string, std::string>>> lists;
};
// A function-local static is built on the first call, and the language makes that safe between
// threads. It also avoids depending on the order in which globals are set up.
MenuCache& menu_cache() {
  static MenuCache cache;
  return cache;
}

// Gives the rows of one category, from the cache if they are there, otherwise by filtering the
// function catalogue and keeping its order. The category is matched exactly, case included. One
// that matches nothing is stored as an empty list, so the catalogue is not searched for it again.
// The reference stays valid after the return because stored lists are not changed or removed here.
const std::vector<std::pair<std::string, std::string>>& localised_category(std::string_view category,
                                                                           i18n::Language lang) {
  MenuCache& c = menu_cache();
  // Held through the build as well, so two threads asking for the same new list cannot both make
  // it; the second waits and then finds it.
  std::lock_guard g(c.lock);
  // Spanish has its own lists and each other language shares the English ones. A call for German
  // and then one for French thus use the same entry instead of building equal copies.
  auto key = std::make_pair(lang == i18n::Language::Es ? lang : i18n::Language::En, std::string(category));
  auto it = c.lists.find(key);
  if (it != c.lists.end()) return it->second;
  std::vector<std::pair<std::string, std::string>> rows;
  for (const json& f : formula_bar::function_catalogue()) {
    // Entries without a string category and a string name are skipped here and just below, since
    // get_ref would throw on a value of another type.
    if (!f.is_object()) continue;
    auto cat = f.find("category");
    auto name = f.find("name");
    if (cat == f.end() || name == f.end() || !cat->is_string() || !name->is_string()) continue;
    if (cat->get_ref<const std::string&>() != category) continue;
    const std::string& n = name->get_ref<const std::string&>();
    // Outside Spanish both halves of the pair are equal, and function_menu relies on that to see
    // that a name has no translation.
    std::string local = key.first == i18n::Language::Es
                            ? formula::input::function_name(formula::input::FormulaLocale::Spanish, n)
                            : n;
    rows.emplace_back(n, std::move(local));
  }
  return c.lists.emplace(key, std::move(rows)).first->second;
}

}  // namespace tab_controls_detail

namespace tcd = tab_controls_detail;

// Splits the list at single spaces, so "pageLayout.margins dialog:pageSetup" gives two ids. An
// empty string gives an empty list. Two spaces in a row would give an empty id between them, so
// entries in the tables are separated by exactly one.
std::vector<std::string> badge_ids(const Control& c) {
  std::vector<std::string> out;
  std::string_view s = c.badge_ids;
  while (!s.empty()) {
    auto sp = s.find(' ');
    out.emplace_back(s.substr(0, sp));
    // Must come before the prefix is removed: npos + 1 wraps round to 0, so nothing would be taken
    // off and the loop would never end.
    if (sp == std::string_view::npos) break;
    s.remove_prefix(sp + 1);
  }
  return out;
}

// Copies the id and takes over the argument text, so the Action owns its strings and can outlive
// the view passed in. The text is expected to be JSON, but it is not checked here.
Action run_action(std::string_view id, std::string args) {
  return {Action::Kind::Run, std::string(id), std::move(args)};
}
Action dialog_action(std::string_view id, std::string args) {
  return {Action::Kind::Dialog, std::string(id), std::move(args)};
}

// Gives the action of a plain command or dialog button. Menu and Special controls get a default
// Action, because what they do depends on the row picked or on the tab's own code.
Action control_action(const Control& c) {
  // Empty arguments become "{}", which keeps the text parseable as a JSON object. The "Print
  // Titles" button, for instance, keeps its own text and passes {"tab":"Sheet"}.
  std::string args = c.args.empty() ? "{}" : std::string(c.args);
  if (c.act == Act::Run) return run_action(c.id, std::move(args));
  if (c.act == Act::Dialog) return dialog_action(c.id, std::move(args));
  return {};
}

// ---- Insert and Draw ----
std::span<const Control> insert_controls() { return tcd::kInsert; }

// Finds the rows for the id of an Act::Menu control. An unknown id gives an empty span and no
// error, so a new menu needs a line here besides its table and its control; without it the menu
// has no rows.
std::span<const MenuItem> menu_rows(std::string_view menu) {
  if (menu == "insert.pictures") return tcd::kPictures;
  if (menu == "insert.shapes") return tcd::kShapes;
  if (menu == "insert.sparklines") return tcd::kSparklines;
  if (menu == "pageLayout.margins") return tcd::kMargins;
  if (menu == "pageLayout.orientation") return tcd::kOrientation;
  if (menu == "pageLayout.printArea") return tcd::kPrintArea;
  if (menu == "pageLayout.breaks") return tcd::kBreaks;
  if (menu == "formulas.calculationOptions") return tcd::kCalculation;
  if (menu == "data.validationMenu") return tcd::kValidation;
  if (menu == "data.whatIf") return tcd::kWhatIf;
  if (menu == "review.notes") return tcd::kNotes;
  if (menu == "view.freeze") return tcd::kFreeze;
  return {};
}

std::span<const ChartButton> chart_buttons() { return tcd::kChartButtons; }

// The library writes the JSON, so quotes in a value are escaped, and it sorts the keys: bar with
// stacked gives {"subtype":"stacked","type":"bar"}. An empty subtype is sent as an empty string,
// not left out.
std::string chart_args(std::string_view type, std::string_view subtype) {
  return json{{"type", type}, {"subtype", subtype}}.dump();
}

std::span<const std::string_view> symbol_chars() { return tcd::kSymbols; }

// Offers a switch to page layout view when the active sheet is in another view. An empty result
// has two meanings that the caller cannot tell apart here: there is no sheet, or the sheet is in
// page layout view already.
std::optional<Action> header_footer_button(const engine::Session& session) {
  const model::sheet::Sheet* sheet = tcd::active_sheet(session);
  if (!sheet || sheet->view == model::sheet::SheetViewMode::PageLayout) return std::nullopt;
  return run_action("view.pageLayout");
}

std::span<const Control> draw_controls() { return tcd::kDraw; }
std::span<const Pen> pens() { return tcd::kPens; }

// The pen tool must be on and the colour must match, ignoring the case of ASCII letters, so
// #1f5fc9 matches #1F5FC9. Width is not compared, so two pens of one colour would both count as
// active.
bool pen_active(std::string_view ink_tool, std::string_view pen_color, const Pen& pen) {
  return ink_tool == "pen" && core::text::iequals_ascii(pen_color, pen.color);
}

// The cast makes the width a whole number in the JSON. The highlighter gives
// {"color":"#F2E33A","on":true,"width":12}.
std::string pen_args(const Pen& pen) {
  return json{{"on", true}, {"color", pen.color}, {"width", static_cast<int>(pen.width)}}.dump();
}

// ---- Page Layout ----
std::span<const Control> page_layout_controls() { return tcd::kPageLayout; }
std::span<const std::string_view> paper_names() { return tcd::kPapers; }

// Copies the flags of the active sheet, so the result does not follow later changes and has to be
// read again. With no sheet the defaults of SheetOptions are returned. The members filled here are
// the ones kOptionBoxes points to; a new box also needs its member copied here, or it would keep
// showing the default.
SheetOptions sheet_options(const engine::Session& session) {
  SheetOptions o;
  if (const model::sheet::Sheet* s = tcd::active_sheet(session)) {
    o.gridlines_view = s->show_gridlines;
    o.headings_view = s->show_headings;
    o.gridlines_print = s->print.gridlines;
    o.headings_print = s->print.headings;
    o.right_to_left = s->right_to_left;
  }
  return o;
}

std::span<const SheetOptionBox> sheet_option_boxes() { return tcd::kOptionBoxes; }

// Gives {"on":true} or {"on":false}, the argument form that protect_workbook and
// comments_toggle_args use as well.
std::string on_args(bool on) { return json{{"on", on}}.dump(); }

// ---- Formulas ----
std::span<const Control> formulas_controls() { return tcd::kFormulas; }
std::span<const Category> categories() { return tcd::kCategories; }

// Makes the menu rows of one category, each with the text to show and the catalogue name. A
// translated name gives way to the catalogue name when the workbook already uses that word for a
// defined name or a table. Say SUM is SUMA in Spanish: the row shows SUMA, but in a workbook that
// defines a name SUMA it shows SUM.
std::vector<FunctionRow> function_menu(std::string_view category, i18n::Language lang,
                                       const model::workbook::Workbook* wb, std::size_t sheet) {
  // With no workbook there are no names to check for a clash, so the catalogue names are used
  // whatever the language.
  const auto& rows = tcd::localised_category(category, wb ? lang : i18n::Language::En);
  std::vector<FunctionRow> out;
  out.reserve(rows.size());
  for (const auto& [name, local] : rows) {
    // The comparison comes first so that rows without a translation skip both lookups. Names are
    // looked up with the sheet index, tables without one.
    bool user = wb && local != name && (wb->name(local, sheet) || wb->table(local));
    out.push_back({user ? name : local, name});
  }
  return out;
}

// Keeps the workbook's own order and leaves hidden names out. A null workbook gives an empty list,
// so callers need not check first.
std::vector<std::string> formula_names(const model::workbook::Workbook* wb) {
  std::vector<std::string> out;
  if (!wb) return out;
  for (const auto& n : wb->names)
    if (!n.hidden) out.push_back(n.name);
  return out;
}

// The name is added at the end of the text, not at the caret. With "=SUM(" being edited, Rate
// gives "=SUM(Rate"; with no edit open it gives "=Rate". An open edit with empty text is not the
// same as no edit: the equals sign is not added and the result is just "Rate".
std::string use_in_formula_text(const std::optional<std::string>& edit_text, std::string_view name) {
  std::string out = edit_text ? *edit_text : std::string("=");
  out += name;
  return out;
}

// The same text stands as the tooltip of the formulas.showFormulas control in kFormulas, so the
// two have to be changed together.
std::string show_formulas_tooltip() { return "Show Formulas (⌃`)"; }

// ---- Data, Review, Automate ----
std::span<const Control> data_controls() { return tcd::kData; }
std::span<const Control> review_controls() { return tcd::kReview; }
std::span<const Control> automate_controls() { return tcd::kAutomate; }

// Returns the button label and the dialog id as a pair, so the two cannot disagree about the state
// of the sheet. Having no active sheet reads as unprotected. Both views point at literals and stay
// valid after the call.
std::pair<std::string_view, std::string_view> protect_sheet(const engine::Session& session) {
  const model::sheet::Sheet* s = tcd::active_sheet(session);
  if (s && s->protection) return {"Unprotect\nSheet", "unprotectSheet"};
  return {"Protect\nSheet", "protectSheet"};
}

// There are three outcomes. An unprotected workbook, or none at all, leads to the dialog that
// protects it. One protected without a password is unprotected at once by running the command with
// on set to false, as there is nothing to ask for. One with a password leads to the dialog that
// unprotects it.
Action protect_workbook(const engine::Session& session) {
  const engine::DocState* doc = session.doc();
  if (doc && doc->workbook && doc->workbook->protected_structure) {
    if (!doc->workbook->structure_password) return run_action("review.protectWorkbook", on_args(false));
    return dialog_action("unprotectWorkbook");
  }
  return dialog_action("protectWorkbook");
}

// Takes the present state and asks for the opposite: shown as true gives {"on":false}.
std::string comments_toggle_args(bool shown) { return on_args(!shown); }

// ---- View ----
std::span<const Control> view_controls() { return tcd::kView; }

// Mixes two sources. The formula bar and ruler settings belong to the session and are filled even
// without a document, while gridlines and headings come from the active sheet and keep their
// defaults without one. The ruler has two flags: whether it is switched on, and whether it
// applies, which is so only in page layout view. A ruler can thus be on and still disabled.
ViewState view_state(const engine::Session& session) {
  ViewState v;
  v.formula_bar = session.prefs.formula_bar;
  // The session stores the opposite sense, hidden rather than shown, hence the negation.
  v.ruler = !session.rulers_hidden;
  if (const model::sheet::Sheet* s = tcd::active_sheet(session)) {
    v.gridlines = s->show_gridlines;
    v.headings = s->show_headings;
    v.ruler_enabled = s->view == model::sheet::SheetViewMode::PageLayout;
  }
  return v;
}

// Elements 2 and 3 of the rectangle are its width and height; the first two are not used. Without
// a rectangle the size falls back to 1200 by 700, giving {"viewWidth":1200.0,"viewHeight":700.0}.
// Both numbers go through num, so a size that is not finite becomes null and the text remains
// valid JSON.
std::string zoom_to_selection_args(const std::optional<std::array<float, 4>>& grid_rect) {
  double w = 1200, h = 700;
  if (grid_rect) {
    w = (*grid_rect)[2];
    h = (*grid_rect)[3];
  }
  return "{\"viewWidth\":" + tcd::num(w) + ",\"viewHeight\":" + tcd::num(h) + "}";
}

std::span<const ComboRow> theme_rows() { return tcd::kThemeRows; }

// Following the system wins over the dark flag, so true with true gives "System". The results must
// be spelled as the labels in kThemeRows.
std::string_view theme_choice(bool system_theme, bool dark) {
  return system_theme ? "System" : dark ? "Dark" : "Light";
}

std::span<const std::uint16_t> scale_rows() { return tcd::kScales; }

// 100 gives "Auto" and 125 gives "125%".
std::string scale_label(std::uint16_t percent) {
  return percent == 100 ? std::string("Auto") : std::to_string(percent) + "%";
}

std::span<const i18n::Language> language_rows() { return tcd::kLanguages; }

// ---- Table Design and Chart Design ----
const model::features::Table* table_at(std::span<const model::features::Table> tables, std::uint32_t row,
                                       std::uint32_t col) {
  // Both ends of a range belong to the table: one covering rows 2 to 5 contains row 5 but not row
  // 6. If ranges overlap, the first table in the list is returned. The pointer goes into the
  // caller's own storage and is valid only as long as that is unchanged.
  for (const auto& t : tables)
    if (t.range.start.row <= row && row <= t.range.end.row && t.range.start.col <= col && col <= t.range.end.col)
      return &t;
  return nullptr;
}

const model::features::Table* active_table(const engine::Session& session) {
  const model::sheet::Sheet* s = tcd::active_sheet(session);
  if (!s) return nullptr;
  // The document needs no null check here, because active_sheet gives a sheet only when there is a
  // document.
  const core::addr::CellRef a = session.doc()->selection.active;
  return table_at(s->tables, a.row, a.col);
}

std::span<const Control> table_design_controls() { return tcd::kTableDesign; }
std::span<const TableOption> table_options() { return tcd::kTableOptions; }

// Reads the flag behind a command from kTableOptions. A command that is not listed gives false,
// the same as an option that is off.
bool table_option_checked(const model::features::Table& t, std::string_view command) {
  // The box is ticked only if the table has both its header row and its filter button; a header
  // row without the button shows as unticked.
  if (command == "table.headerRow") return t.header_row && t.filter_button;
  if (command == "table.totalRow") return t.totals_row;
  if (command == "table.bandedRows") return t.banded_rows;
  if (command == "table.firstColumn") return t.first_col;
  if (command == "table.lastColumn") return t.last_col;
  if (command == "table.bandedColumns") return t.banded_cols;
  return false;
}

// Returns nothing when the committed text equals the current name, so leaving the field unchanged
// runs no command. The comparison is exact, which makes a change of case a rename. Other text,
// even empty, is passed on unchecked, with the old name under table and the new one under name.
std::optional<Action> rename_table(std::string_view name, std::string_view committed) {
  if (committed == name) return std::nullopt;
  return run_action("table.rename", json{{"table", name}, {"name", committed}}.dump());
}

std::span<const Control> chart_design_controls() { return tcd::kChartDesign; }

// Builds the rows of a chart menu with the chart's id already in their arguments, so a picked
// action can be run as it is. The labels are views of the static tables, while the actions own
// their text. Separator rows carry a default Action, so the caller has to look for the "-" label
// before acting on a row. An unknown menu gives an empty list.
std::vector<std::pair<std::string_view, Action>> chart_menu(std::string_view menu, std::uint64_t chart) {
  std::vector<std::pair<std::string_view, Action>> out;
  if (menu == "chart.elements") {
    for (const auto& r : tcd::kElements) {
      if (r.label == "-") {
        out.emplace_back(r.label, Action{});
        continue;
      }
      json args{{"chart", chart}};
      // Parsing turns the table text into a real JSON value. For chart 7, "Legend: Top" gives
      // {"chart":7,"legend":"top"}; assigning the text directly would send a string with quote
      // marks inside it, and true as a word instead of a boolean.
      args[std::string(r.key)] = json::parse(r.value);
      out.emplace_back(r.label, run_action("chart.set", args.dump()));
    }
  } else if (menu == "chart.types") {
    // Type and subtype are both sent, even when the subtype is empty. "Clustered Column" therefore
    // names an empty subtype outright instead of leaving the key out.
    for (const auto& t : tcd::kChartTypes)
      out.emplace_back(t.label,
                       run_action("chart.set", json{{"chart", chart}, {"type", t.type}, {"subtype", t.subtype}}.dump()));
  }
  return out;
}

// ---- Header & Footer ----
std::string_view hf_text_key(bool footer, int page_kind) {
  // The row is the page kind, 0 for ordinary, 1 for even and 2 for first pages; the column is
  // header or footer.
  static constexpr std::string_view kKeys[3][2] = {
      {"header", "footer"}, {"evenHeader", "evenFooter"}, {"firstHeader", "firstFooter"}};
  // A page kind outside 0 to 2 is treated as 0 before it is used as an index, so 5 with footer set
  // gives "footer" and cannot read past the table.
  return kKeys[page_kind >= 0 && page_kind <= 2 ? page_kind : 0][footer ? 1 : 0];
}

// Pairs the text to show with the code to store. The labels use the present sheet name and title
// as a sample, while the codes hold fields: &A for the sheet name, &F for the file name, &P for
// the page, &N for the page count and &C for the centre section. What is stored therefore does not
// contain the names passed in. The first preset has an empty code, and its label is the only one
// translated.
std::vector<HfPreset> hf_presets(i18n::Language lang, std::string_view sheet_name, std::string_view title) {
  std::string sheet(sheet_name), doc(title);
  return {{std::string(i18n::tr(lang, "(none)")), ""},
          {"Page 1", "&CPage &P"},
          {"Page 1 of ?", "&CPage &P of &N"},
          {sheet, "&C&A"},
          {doc, "&C&F"},
          {sheet + ", Page 1", "&C&A, Page &P"},
          {doc + ", Page 1", "&C&F, Page &P"}};
}

// Sets just the one text chosen by footer and page kind and does not mention the others. Sheet 0
// with footer, page kind 1 and code &C&A gives {"evenFooter":"&C&A","sheet":0}.
std::string hf_preset_args(std::size_t sheet, bool footer, int page_kind, std::string_view code) {
  json args{{"sheet", sheet}};
  args[std::string(hf_text_key(footer, page_kind))] = code;
  return args.dump();
}

std::span<const HfField> hf_fields() { return tcd::kHfFields; }

}  // namespace ui::ribbon
