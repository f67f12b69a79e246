/*
 * The table behind the ribbon's key tips turns typed letters into the command, dialog, tab or
 * drop-down they reach, and works out which letters to show on a control or on a button that opens
 * several. The literal rows are copied once into owned rows by `rows()`, and the queries take a
 * table as a span, so they also work on a table other than the built-in one. Table order matters
 * throughout: exact matches, lists of sequences and ties between badges favour the earlier row. A
 * lazily built index answers queries by id on the built-in table, while another table is scanned.
 */
#include "ui/ribbon/keytip_table.h"

#include <algorithm>
#include <map>

namespace ui::keytips::keytip_table {

namespace {

using K = lists::KeytipEntry::Kind;

// The literal form of a row holds plain pointers so that the whole table can be a compile-time
// constant. `rows()` copies each one into a `Row`, and the functions below work on those copies.
struct Raw {
  // The full sequence counted from the top level, not just the last key: "HBA" is H, then B, then
  // A. Prefix tests between these strings are what give the flat list its levels.
  const char* keys;
  // The kind decides how `target` is read and whether the row counts as reaching an id at all.
  K kind;
  // A tab label for a tab, an id without the "dialog:" prefix for a dialog, a control or command
  // id for the other kinds that reach something, and empty for a group level.
  const char* target;
  // Arguments as the text of a JSON object, or empty when there are none. The quotes inside need
  // escaping because the text sits in an ordinary string literal.
  const char* args;
};

// Rows that need a choice (a colour, a style, an orientation) open the drop-down that
// offers it instead of running with nothing.
constexpr Raw kRows[] = {
    {"H", K::Tab, "Home", ""},
    {"N", K::Tab, "Insert", ""},
    {"JI", K::Tab, "Draw", ""},
    {"P", K::Tab, "Page Layout", ""},
    {"M", K::Tab, "Formulas", ""},
    {"A", K::Tab, "Data", ""},
    {"R", K::Tab, "Review", ""},
    {"W", K::Tab, "View", ""},
    {"E", K::Tab, "Home", ""},
    {"O", K::Tab, "Home", ""},
    {"HAR", K::Command, "home.alignRight", ""},
    {"HAT", K::Command, "home.alignTop", ""},
    {"HAM", K::Command, "home.alignMiddle", ""},
    {"HAB", K::Command, "home.alignBottom", ""},
    {"HAL", K::Command, "home.alignLeft", ""},
    {"HAC", K::Command, "home.alignCenter", ""},
    {"HVS", K::Dialog, "pasteSpecial", ""},
    {"ES", K::Dialog, "pasteSpecial", ""},
    {"HOI", K::Command, "home.autofitColumnWidth", ""},
    {"OCA", K::Command, "home.autofitColumnWidth", ""},
    {"WVG", K::Command, "view.gridlines", ""},
    {"H0", K::Command, "home.increaseDecimal", ""},
    {"H1", K::Command, "home.bold", ""},
    {"H2", K::Command, "home.italic", ""},
    {"H3", K::Command, "home.underline", ""},
    {"H5", K::Command, "home.decreaseIndent", ""},
    {"H6", K::Command, "home.increaseIndent", ""},
    {"H9", K::Command, "home.decreaseDecimal", ""},
    {"HAN", K::Command, "home.accounting", ""},
    {"HAS", K::Command, "home.addIns", ""},
    {"HB", K::Group, "", ""},
    {"HBA", K::Command, "home.borders", "{\"preset\":\"all\"}"},
    {"HBB", K::Command, "home.borders", "{\"preset\":\"doubleBottom\"}"},
    {"HBC", K::Command, "home.borders", "{\"preset\":\"topThickBottom\"}"},
    {"HBD", K::Command, "home.borders", "{\"preset\":\"topBottom\"}"},
    {"HBE", K::Dialog, "formatCells", "{\"tab\":\"Border\"}"},
    {"HBG", K::Command, "home.drawBorder", ""},
    {"HBH", K::Command, "home.borders", "{\"preset\":\"thickBottom\"}"},
    {"HBI", K::Command, "home.borders", "{\"preset\":\"inside\"}"},
    {"HBL", K::Command, "home.borders", "{\"preset\":\"left\"}"},
    {"HBM", K::Dialog, "formatCells", "{\"tab\":\"Border\"}"},
    {"HBN", K::Command, "home.borders", "{\"preset\":\"none\"}"},
    {"HBO", K::Command, "home.borders", "{\"preset\":\"bottom\"}"},
    {"HBP", K::Command, "home.borders", "{\"preset\":\"top\"}"},
    {"HBR", K::Command, "home.borders", "{\"preset\":\"right\"}"},
    {"HBS", K::Command, "home.borders", "{\"preset\":\"outside\"}"},
    {"HBT", K::Command, "home.borders", "{\"preset\":\"thickOutside\"}"},
    {"HBU", K::Command, "home.borders", "{\"preset\":\"topDoubleBottom\"}"},
    {"HBW", K::Command, "home.drawBorder", ""},
    {"HBY", K::Dialog, "formatCells", "{\"tab\":\"Border\"}"},
    {"HC", K::Command, "edit.copy", ""},
    {"HDC", K::Command, "home.deleteColumns", ""},
    {"HDD", K::Dialog, "deleteCells", ""},
    {"HDR", K::Command, "home.deleteRows", ""},
    {"HDS", K::Command, "home.deleteSheet", ""},
    {"HEA", K::Command, "edit.clearAll", ""},
    {"HEC", K::Command, "edit.clearContents", ""},
    {"HEF", K::Command, "edit.clearFormats", ""},
    {"HEL", K::Command, "edit.clearHyperlinks", ""},
    {"HEM", K::Command, "edit.clearComments", ""},
    {"HFC", K::Open, "home.fontColor", ""},
    {"HFDC", K::Command, "edit.goToSpecial", "{\"kind\":\"conditionalFormats\"}"},
    {"HFDF", K::Dialog, "find", ""},
    {"HFDG", K::Dialog, "goTo", ""},
    {"HFDM", K::Command, "edit.find", ""},
    {"HFDO", K::Placeholder, "home.selectObjects", ""},
    {"HFDP", K::Dialog, "selection", ""},
    {"HFDR", K::Dialog, "find", ""},
    {"HFDS", K::Dialog, "goToSpecial", ""},
    {"HFF", K::Open, "home.fontName", ""},
    {"HFG", K::Command, "home.increaseFontSize", ""},
    {"HFI", K::Group, "", ""},
    {"HFIA", K::Placeholder, "home.fillAcrossWorksheets", ""},
    {"HFID", K::Command, "edit.fillDown", ""},
    {"HFIF", K::Command, "edit.flashFill", ""},
    {"HFIJ", K::Command, "home.justify", ""},
    {"HFIL", K::Command, "edit.fillLeft", ""},
    {"HFIR", K::Command, "edit.fillRight", ""},
    {"HFIS", K::Dialog, "series", ""},
    {"HFIU", K::Command, "edit.fillUp", ""},
    {"HFK", K::Command, "home.decreaseFontSize", ""},
    {"HFM", K::Dialog, "formatCells", ""},
    {"HFP", K::Command, "edit.formatPainter", ""},
    {"HFQ", K::Open, "home.orientation", ""},
    {"HFS", K::Open, "home.fontSize", ""},
    {"HH", K::Open, "home.fillColor", ""},
    {"HIC", K::Command, "home.insertColumns", ""},
    {"HIE", K::Dialog, "insertCells", ""},
    {"HII", K::Dialog, "insertCells", ""},
    {"HIR", K::Command, "home.insertRows", ""},
    {"HIS", K::Command, "home.insertSheet", ""},
    {"HJ", K::Group, "", ""},
    {"HJN", K::Command, "home.newCellStyle", ""},
    {"HK", K::Command, "home.comma", ""},
    {"HL", K::Group, "", ""},
    {"HLC", K::Group, "", ""},
    {"HLCE", K::Command, "home.clearRules", "{\"sheet\":true}"},
    {"HLCS", K::Command, "home.clearRules", ""},
    {"HLCT", K::Command, "home.clearRules", ""},
    {"HLD", K::Open, "home.conditionalFormat", ""},
    {"HLH", K::Open, "home.conditionalFormat", ""},
    {"HLN", K::Dialog, "cfQuick", "{\"type\":\"expression\",\"title\":\"New Formatting Rule\"}"},
    {"HLR", K::Command, "home.manageRules", ""},
    {"HLT", K::Open, "home.conditionalFormat", ""},
    {"HM", K::Group, "", ""},
    {"HMA", K::Command, "home.mergeAcross", ""},
    {"HMC", K::Command, "home.mergeCenter", ""},
    {"HMM", K::Command, "home.mergeCells", ""},
    {"HMU", K::Command, "home.unmergeCells", ""},
    {"HN", K::Open, "home.numberFormat", ""},
    {"HOA", K::Command, "home.autofitRowHeight", ""},
    {"HOD", K::Dialog, "defaultWidth", ""},
    {"HOE", K::Command, "home.formatCells", ""},
    {"HOH", K::Dialog, "rowHeight", ""},
    {"HOL", K::Command, "home.lockCell", ""},
    {"HOM", K::Dialog, "moveSheet", ""},
    {"HOP", K::Dialog, "protectSheet", ""},
    {"HOR", K::Dialog, "renameSheet", ""},
    {"HOT", K::Open, "sheet.tabColor", ""},
    {"HOUC", K::Command, "home.hideColumns", ""},
    {"HOUH", K::Command, "sheet.unhide", ""},
    {"HOUL", K::Command, "home.unhideColumns", ""},
    {"HOUO", K::Command, "home.unhideRows", ""},
    {"HOUR", K::Command, "home.hideRows", ""},
    {"HOUS", K::Command, "sheet.hide", ""},
    {"HOW", K::Dialog, "columnWidth", ""},
    {"HP", K::Command, "home.percent", ""},
    {"HSC", K::Command, "data.clearFilter", ""},
    {"HSF", K::Command, "data.filter", ""},
    {"HSO", K::Command, "data.sortDescending", ""},
    {"HSS", K::Command, "data.sortAscending", ""},
    {"HSU", K::Command, "data.sort", ""},
    {"HT", K::Group, "", ""},
    {"HTN", K::Open, "table.style", ""},
    {"HTP", K::Open, "table.style", ""},
    {"HU", K::Group, "", ""},
    {"HUA", K::Command, "formulas.autoSum", ""},
    {"HUC", K::Command, "formulas.autoSum", ""},
    {"HUI", K::Command, "formulas.autoSum", ""},
    {"HUM", K::Command, "formulas.autoSum", ""},
    {"HV", K::Group, "", ""},
    {"HVP", K::Command, "edit.pasteSpecial", ""},
    {"HW", K::Group, "", ""},
    {"HWW", K::Command, "home.wrapText", ""},
    {"HX", K::Command, "edit.cut", ""},
    {"NC1", K::Open, "insert.chart.column", ""},
    {"NC2", K::Command, "review.newComment", ""},
    {"NCM", K::Dialog, "comment", ""},
    {"NCB", K::Command, "insert.checkbox", ""},
    {"ND", K::Open, "insert.chart.scatter", ""},
    {"NE", K::Placeholder, "insert.equation", ""},
    {"NF", K::Group, "", ""},
    {"NFP", K::Group, "", ""},
    {"NFPF", K::Command, "insert.picture", ""},
    {"NH1", K::Dialog, "headerFooter", ""},
    {"NHF", K::Command, "pageLayout.headerFooter", ""},
    {"NHI", K::Open, "insert.chart.hierarchy", ""},
    {"NI1", K::Command, "insert.chart", ""},
    {"NI2", K::Dialog, "insertLink", ""},
    {"NJ", K::Placeholder, "insert.object", ""},
    {"NM1T", K::Command, "insert.picture", ""},
    {"NM2", K::Command, "insert.chart", ""},
    {"NN1", K::Open, "insert.chart.line", ""},
    {"NNS", K::Command, "insert.icons", ""},
    {"NP", K::Group, "", ""},
    {"NPB", K::Command, "insert.picture", ""},
    {"NPF", K::Command, "insert.picture", ""},
    {"NPI", K::Command, "insert.picture", ""},
    {"NPO", K::Command, "insert.picture", ""},
    {"NQ", K::Open, "insert.chart.pie", ""},
    {"NR", K::Command, "insert.recommendedCharts", ""},
    {"NSA", K::Open, "insert.chart.statistic", ""},
    {"NSC", K::Placeholder, "insert.screenshot", ""},
    {"NSD", K::Command, "insert.chart", ""},
    {"NSF", K::Command, "insert.slicer", ""},
    {"NSH", K::Command, "insert.shape", ""},
    {"NSP", K::Command, "insert.recommendedPivotTables", ""},
    {"NST", K::Placeholder, "insert.timeline", ""},
    {"NSZ", K::Command, "insert.pivotChart", ""},
    {"NT", K::Command, "insert.table", ""},
    {"NU", K::Command, "insert.symbol", ""},
    {"NZS", K::Command, "insert.symbol", ""},
    {"NV", K::Command, "insert.pivotTable", ""},
    {"NW", K::Placeholder, "insert.wordArt", ""},
    {"NX", K::Command, "insert.textBox", ""},
    {"NZK", K::Group, "", ""},
    {"NZKSL", K::Dialog, "sparkline", ""},
    {"NZKSO", K::Dialog, "sparkline", ""},
    {"NZKSW", K::Dialog, "sparkline", ""},
    {"NZTX", K::Command, "insert.textBox", ""},
    {"NZT", K::Command, "insert.textBox", ""},
    {"PAE", K::Command, "arrange.sendBackward", ""},
    {"PAF", K::Command, "arrange.bringForward", ""},
    {"PB", K::Group, "", ""},
    {"PBI", K::Command, "pageLayout.breaks", "{\"insert\":true}"},
    {"PBR", K::Command, "pageLayout.breaks", "{\"remove\":true}"},
    {"PGB", K::Command, "pageLayout.background", ""},
    {"PI", K::Command, "pageLayout.printTitles", ""},
    {"PM", K::Group, "", ""},
    {"PMA", K::Command, "pageLayout.margins", ""},
    {"PO", K::Open, "pageLayout.orientation", ""},
    {"PPG", K::Command, "pageLayout.printGridlines", ""},
    {"PPH", K::Command, "pageLayout.printHeadings", ""},
    {"PR", K::Group, "", ""},
    {"PRS", K::Command, "pageLayout.printArea", ""},
    {"PSP", K::Dialog, "pageSetup", ""},
    {"PSZ", K::Command, "pageLayout.size", ""},
    {"PTC", K::Command, "pageLayout.themeColors", ""},
    {"PTE", K::Command, "pageLayout.themeEffects", ""},
    {"PTF", K::Command, "pageLayout.themeFonts", ""},
    {"PTH", K::Group, "", ""},
    {"PTHB", K::Command, "pageLayout.theme", ""},
    {"PVG", K::Command, "view.gridlines", ""},
    {"PVH", K::Command, "view.headings", ""},
    {"MA", K::Group, "", ""},
    {"MAA", K::Command, "formulas.removeArrows", ""},
    {"MAP", K::Placeholder, "formulas.removePrecedentArrows", ""},
    {"MB", K::Command, "formulas.calculateNow", ""},
    {"MC", K::Command, "formulas.createFromSelection", ""},
    {"MD", K::Command, "formulas.traceDependents", ""},
    {"ME", K::Open, "formulas.dateTime", ""},
    {"MF", K::Dialog, "insertFunction", ""},
    {"MG", K::Open, "formulas.mathTrig", ""},
    {"MH", K::Command, "formulas.showFormulas", ""},
    {"MI", K::Group, "", ""},
    {"MI1", K::Open, "formulas.financial", ""},
    {"MJ", K::Command, "formulas.calculateSheet", ""},
    {"MK", K::Group, "", ""},
    {"MKK", K::Dialog, "errorChecking", ""},
    {"ML", K::Open, "formulas.logical", ""},
    {"MM", K::Dialog, "defineName", ""},
    {"MN", K::Dialog, "nameManager", ""},
    {"MO", K::Open, "formulas.lookup", ""},
    {"MP", K::Command, "formulas.tracePrecedents", ""},
    {"MQ", K::Open, "formulas.moreFunctions", ""},
    {"MS", K::Group, "", ""},
    {"MSP", K::Placeholder, "formulas.pasteName", ""},
    {"MT", K::Open, "formulas.text", ""},
    {"MU", K::Group, "", ""},
    {"MUA", K::Command, "formulas.autoSum", ""},
    {"MUC", K::Command, "formulas.autoSum", ""},
    {"MUF", K::Command, "formulas.moreFunctions", ""},
    {"MUI", K::Command, "formulas.autoSum", ""},
    {"MUM", K::Command, "formulas.autoSum", ""},
    {"MUS", K::Command, "formulas.autoSum", ""},
    {"MV", K::Dialog, "evaluateFormula", ""},
    {"MW", K::Dialog, "watch", ""},
    {"MX", K::Group, "", ""},
    {"MXA", K::Command, "formulas.calculationOptions", "{\"mode\":\"automatic\"}"},
    {"MXM", K::Command, "formulas.calculationOptions", "{\"mode\":\"manual\"}"},
    {"MXP", K::Command, "formulas.calculationOptions", "{\"mode\":\"automaticExceptTables\"}"},
    {"AB", K::Dialog, "subtotal", ""},
    {"AC", K::Command, "data.clearFilter", ""},
    {"AD", K::Command, "data.consolidate", ""},
    {"AE", K::Dialog, "textToColumns", ""},
    {"AF1", K::Group, "", ""},
    {"AF1C", K::Command, "insert.picture", ""},
    {"AF1P", K::Command, "insert.picture", ""},
    {"AFA", K::Placeholder, "data.fromAccess", ""},
    {"AFC", K::Command, "data.forecastSheet", ""},
    {"AFE", K::Placeholder, "data.analyzeData", ""},
    {"AFF", K::Command, "edit.flashFill", ""},
    {"AFO", K::Placeholder, "data.fromOtherSources", ""},
    {"AFT", K::Placeholder, "data.fromText", ""},
    {"AFW", K::Placeholder, "data.fromWeb", ""},
    {"AG", K::Group, "", ""},
    {"AGA", K::Placeholder, "data.autoOutline", ""},
    {"AGG", K::Command, "data.group", ""},
    {"AH", K::Command, "data.hideDetail", ""},
    {"AJ", K::Command, "data.showDetail", ""},
    {"AK", K::Command, "data.queriesConnections", ""},
    {"AM", K::Dialog, "removeDuplicates", ""},
    {"AO", K::Command, "data.queriesConnections", ""},
    {"AP1", K::Command, "file.properties", ""},
    {"APN", K::Group, "", ""},
    {"APND", K::Placeholder, "data.fromDatabase", ""},
    {"APNE", K::Placeholder, "data.powerQueryEditor", ""},
    {"APNG", K::Command, "data.getData", ""},
    {"APNH", K::Placeholder, "data.fromHtml", ""},
    {"APNL", K::Placeholder, "data.fromSqlServer", ""},
    {"APNS", K::Placeholder, "data.dataSourceSettings", ""},
    {"APNT", K::Placeholder, "data.fromTextLegacy", ""},
    {"APR", K::Placeholder, "data.recentSources", ""},
    {"APS", K::Command, "data.queriesConnections", ""},
    {"APT", K::Placeholder, "data.fromTable", ""},
    {"AQ", K::Command, "data.advancedFilter", ""},
    {"AR", K::Group, "", ""},
    {"ARA", K::Command, "data.refreshAll", ""},
    {"ARC", K::Placeholder, "data.cancelRefresh", ""},
    {"ARO", K::Placeholder, "data.connectionProperties", ""},
    {"ARR", K::Command, "pivot.refresh", ""},
    {"ARS", K::Placeholder, "data.refreshStatus", ""},
    {"ASA", K::Command, "data.sortAscending", ""},
    {"ASD", K::Command, "data.sortDescending", ""},
    {"ASS", K::Dialog, "sort", ""},
    {"AT", K::Command, "data.filter", ""},
    {"AU", K::Group, "", ""},
    {"AUC", K::Placeholder, "data.clearOutline", ""},
    {"AUU", K::Command, "data.ungroup", ""},
    {"AV", K::Group, "", ""},
    {"AVI", K::Command, "data.circleInvalid", ""},
    {"AVR", K::Placeholder, "data.clearValidationCircles", ""},
    {"AVV", K::Command, "data.validation", ""},
    {"AW", K::Group, "", ""},
    {"AWG", K::Dialog, "goalSeek", ""},
    {"AWS", K::Dialog, "scenarioManager", ""},
    {"AWT", K::Dialog, "dataTable", ""},
    {"AX", K::Placeholder, "data.existingConnections", ""},
    {"AY", K::Command, "data.reapply", ""},
    {"RA1", K::Dialog, "accessibility", ""},
    {"RA2", K::Command, "review.showComments", ""},
    {"RC", K::Dialog, "comment", ""},
    {"RD", K::Command, "review.deleteComment", ""},
    {"RG", K::Placeholder, "review.showChanges", ""},
    {"RL", K::Placeholder, "review.translate", ""},
    {"RN", K::Command, "review.nextComment", ""},
    {"RO", K::Command, "review.protectWorkbook", ""},
    {"RPS", K::Dialog, "protectSheet", ""},
    {"RPW", K::Command, "review.protectWorkbook", ""},
    {"RRS", K::Placeholder, "review.smartLookup", ""},
    {"RS", K::Dialog, "spelling", ""},
    {"RTN", K::Command, "review.newNote", ""},
    {"RV", K::Command, "review.previousComment", ""},
    {"WA", K::Command, "view.arrangeAll", ""},
    {"WC", K::Command, "view.customViews", ""},
    {"WF", K::Group, "", ""},
    {"WFC", K::Command, "view.freezeFirstColumn", ""},
    {"WFF", K::Command, "view.freezePanes", ""},
    {"WFR", K::Command, "view.freezeTopRow", ""},
    {"WG", K::Command, "view.zoomToSelection", ""},
    {"WH", K::Command, "view.hideWindow", ""},
    {"WI", K::Command, "view.pageBreakPreview", ""},
    {"WJ", K::Open, "view.zoom", ""},
    {"WL", K::Command, "view.normal", ""},
    {"WM", K::Group, "", ""},
    {"WMR", K::Command, "view.macros", ""},
    {"WMV", K::Command, "view.macros", ""},
    {"WN", K::Command, "view.newWindow", ""},
    {"WP", K::Command, "view.pageLayout", ""},
    {"WQ", K::Dialog, "zoom", ""},
    {"WR", K::Command, "view.ruler", ""},
    {"WS", K::Command, "view.split", ""},
    {"WT", K::Placeholder, "view.resetWindowPosition", ""},
    {"WU", K::Command, "view.unhideWindow", ""},
    {"WVC", K::Placeholder, "view.focusCell", ""},
    {"WVF", K::Open, "view.formulaBar", ""},
    {"WVH", K::Command, "view.headings", ""},
    {"WVN", K::Placeholder, "view.navigation", ""},
    {"WVR", K::Command, "view.ruler", ""},
    {"WW", K::Open, "view.switchWindows", ""},
    {"JAM", K::Command, "chart.formatSelection", ""},
    {"JCA", K::Command, "chart.addElement", ""},
    {"JCC", K::Command, "chart.changeType", ""},
    {"JTS", K::Open, "table.style", ""},
    {"JTV", K::Command, "table.summarizePivot", ""},
    {"FA", K::Command, "file.saveAs", ""},
    {"FC", K::Command, "file.close", ""},
    {"FEA", K::Command, "file.exportPdf", ""},
    {"FEC", K::Command, "file.saveAs", ""},
    {"FI", K::Command, "file.properties", ""},
    {"FN", K::Command, "file.new", ""},
    {"FO", K::Command, "file.open", ""},
    {"FP", K::Command, "file.print", ""},
    {"Q", K::Placeholder, "ui.search", ""},
};

// The id a row reaches (a command, control or "dialog:<id>"), as `sequences_for` counts it;
// empty for tabs and group levels.
std::string reached_id(const Row& r) {
  // This must stay in step with `reaches`: the built-in table is indexed by the id returned here,
  // other tables are filtered by `reaches`, and both routes have to find the same rows. A new kind
  // needs a case in both.
  switch (r.kind) {
    // A placeholder counts like a command, so a control with that id still gets its key tip.
    case K::Command:
    case K::Placeholder:
    case K::Open: return r.target;
    // The prefix keeps dialogs apart from commands in the single map of ids. The "HFDF" row has
    // the target "find" and is filed under "dialog:find", so a lookup of plain "find" does not
    // return it.
    case K::Dialog: return "dialog:" + r.target;
    case K::Tab:
    case K::Group: break;
  }
  // An empty string tells `index_of_rows` to leave the row out, so tabs and group levels cannot be
  // found by id.
  return {};
}

// Answers the same question as `reached_id`, but compares in place instead of building a string
// for each row scanned. With the id "dialog:sort" the "ASS" row matches, since what follows the
// prefix equals its target; a command row whose target is "sort" would not.
bool reaches(const Row& r, std::string_view id) {
  // The prefix test has to come first. `substr(7)` throws on an id shorter than seven characters,
  // and the short-circuit keeps such ids away from it; 7 is the length of "dialog:".
  if (r.kind == K::Dialog) return id.starts_with("dialog:") && id.substr(7) == r.target;
  return r.kind != K::Tab && r.kind != K::Group && r.target == id;
}

// Rows by the id they reach, each list in table order: the ribbon asks for dozens of
// badges a frame, so the built-in table is indexed once instead of scanned per control.
using Index = std::map<std::string, std::vector<const Row*>, std::less<>>;

// Built on the first call and kept for the rest of the run. The map stores pointers into the
// vector behind `rows()`, so that vector must not grow, shrink or be reordered after it is built.
const Index& index_of_rows() {
  static const Index index = [] {
    Index out;
    // Walking the rows in table order is what puts each id's list in table order, so the indexed
    // route and the scan deliver matches in the same sequence.
    for (const Row& r : rows())
      if (std::string id = reached_id(r); !id.empty()) out[std::move(id)].push_back(&r);
    return out;
  }();
  return index;
}

// Calls `f` with each row of `table` that reaches `id`, in table order.
template <class F>
void for_each_reaching(std::string_view id, std::span<const Row> table, F&& f) {
  // The built-in table is recognised by address and length, not by content. A copy of it, or a
  // span over only part of it, takes the scan below, which gives the right answer for that span at
  // a higher cost. The length has to be compared too, because a span over the first few rows has
  // the same address.
  const std::span<const Row> all = rows();
  if (table.data() == all.data() && table.size() == all.size()) {
    const Index& index = index_of_rows();
    // The transparent comparator in `Index` lets the map be searched with a `string_view` without
    // building a `std::string`. An id that no row reaches leaves `f` uncalled.
    if (auto it = index.find(id); it != index.end())
      for (const Row* r : it->second) f(*r);
    // Return even when the id was not found: the index covers every row that reaches something, so
    // a scan could add nothing.
    return;
  }
  for (const Row& r : table)
    if (reaches(r, id)) f(r);
}

// Sequences of `ids` (id by id, each in table order) longer than `prefix` and starting with it.
std::vector<std::string> extending(std::string_view prefix, std::span<const std::string> ids,
                                   std::span<const Row> table) {
  // An id listed twice in `ids` contributes its sequences twice, and `anchor_badge` then counts
  // them twice when it weighs its candidates.
  std::vector<std::string> out;
  for (const std::string& id : ids)
    for_each_reaching(id, table, [&](const Row& r) {
      // The length test is needed because `starts_with` is also true for a sequence equal to the
      // prefix, which has no further key to show.
      if (r.keys.size() > prefix.size() && r.keys.starts_with(prefix)) out.push_back(r.keys);
    });
  return out;
}

}  // namespace

// The vector is filled once, on first use, and is not changed afterwards. That is why spans of it,
// pointers to its rows and pointers to their `keys` can be held without copying.
std::span<const Row> rows() {
  static const std::vector<Row> table = [] {
    std::vector<Row> out;
    out.reserve(std::size(kRows));
    for (const Raw& r : kRows) out.push_back(Row{r.keys, r.kind, r.target, r.args});
    return out;
  }();
  return table;
}

// Exact match only, and the first row wins if a sequence appears twice. "HB" finds its group row,
// while "HF" gives null although "HFC" exists, because no row spells "HF" itself; `is_group_level`
// covers that case. The pointer refers into `table`, so it is valid only as long as the caller's
// rows are.
const Row* lookup(std::string_view text, std::span<const Row> table) {
  for (const Row& r : table)
    if (r.keys == text) return &r;
  return nullptr;
}

// True when at least one row continues past `text`. "HF" has deeper rows such as "HFC", while
// "HFC" has none. A row equal to `text` does not count, hence the strict length test. An empty
// `text` is a prefix of everything, so any row with keys makes it true.
bool has_deeper(std::string_view text, std::span<const Row> table) {
  return std::ranges::any_of(table, [&](const Row& r) { return r.keys.size() > text.size() && r.keys.starts_with(text); });
}

// A level can be declared by a group row or merely implied by longer sequences, and a row of its
// own decides first. "NZT" is a command, so it is not a group level even though "NZTX" goes
// deeper. "HF" has no row and counts as a level because of "HFC". "H" is a tab row and so is not a
// group level.
bool is_group_level(std::string_view text, std::span<const Row> table) {
  if (const Row* r = lookup(text, table)) return r->kind == K::Group;
  return has_deeper(text, table);
}

// One id can have several sequences. "home.autofitColumnWidth" gives "HOI" and then "OCA", and
// "dialog:pasteSpecial" gives "HVS" and then "ES". Dialog ids must carry the "dialog:" prefix
// here. An id without a row gives an empty list.
std::vector<std::string> sequences_for(std::string_view id, std::span<const Row> table) {
  std::vector<std::string> out;
  for_each_reaching(id, table, [&](const Row& r) { out.push_back(r.keys); });
  return out;
}

// Gives the longest beginning shared by all of the id's sequences under the prefix, so a control
// reached in several ways shows the keys that lead to all of them. "formulas.autoSum" under "H"
// has "HUA", "HUC", "HUI" and "HUM", which share "HU". Under the empty prefix the "MU" sequences
// join in, nothing is shared and there is no badge. The result includes the prefix; removing the
// typed part is left to the caller.
std::optional<std::string> control_badge(std::string_view prefix, std::string_view id, std::span<const Row> table) {
  // The first match and the common beginning of all matches, without copies.
  const std::string* first = nullptr;
  std::size_t common = 0;
  for_each_reaching(id, table, [&](const Row& r) {
    // This leaves only the lambda, so the walk goes on with the next row.
    if (r.keys.size() <= prefix.size() || !r.keys.starts_with(prefix)) return;
    if (!first) {
      // The pointer outlives this call because the lambda receives the table's own row, not a
      // copy.
      first = &r.keys;
      common = r.keys.size();
      return;
    }
    // Comparing with the first match is enough, since all matches so far agree on its first
    // `common` characters. Because `n` stops at `common`, the shared length can only shrink: after
    // "HUA" it is 3, "HUC" cuts it to 2, and the later ones leave it there.
    std::size_t n = 0;
    while (n < common && n < r.keys.size() && r.keys[n] == (*first)[n]) ++n;
    common = n;
  });
  // A shared part no longer than the prefix means that the very next key already differs between
  // the matches, so no single key could be shown. With "HU" typed, the four sums above end here.
  if (!first || common <= prefix.size()) return std::nullopt;
  return first->substr(0, common);
}

// Picks one badge for a button that stands for several ids, such as one that opens a drop-down. A
// sequence complete after one more key is preferred; failing that, a group level one key further
// on is used. For `home.clearRules` and `home.manageRules` under "H" the sequences are "HLCE",
// "HLCS", "HLCT" and "HLR"; none has two letters, so all are cut to "HL", which is a group and
// becomes the badge.
std::optional<std::string> anchor_badge(std::string_view prefix, std::span<const std::string> ids,
                                        std::span<const Row> table) {
  // With no prefix the tabs are the next choice, so an anchor inside a tab body gets nothing.
  if (prefix.empty()) return std::nullopt;
  std::vector<std::string> all = extending(prefix, ids, table);
  if (all.empty()) return std::nullopt;
  // The length of a sequence exactly one key beyond the prefix.
  const std::size_t next = prefix.size() + 1;
  std::vector<std::string> candidates;
  for (const std::string& s : all)
    if (s.size() == next) candidates.push_back(s);
  // Group levels are tried only when no sequence ends at the next key.
  if (candidates.empty()) {
    for (const std::string& s : all) {
      // Every sequence here is longer than `next`: `extending` dropped those no longer than the
      // prefix, and one of exactly this length would have become a candidate above. The cut is
      // therefore a true beginning of the sequence.
      std::string cut = s.substr(0, next);
      // The level check rejects a cut that is itself a command: "NZTX" under "NZ" would give
      // "NZT", which runs something instead of opening a level. The search keeps each level once,
      // in order of first appearance.
      if (is_group_level(cut, table) && std::ranges::find(candidates, cut) == candidates.end())
        candidates.push_back(std::move(cut));
    }
  }
  if (candidates.empty()) return std::nullopt;
  // The winner is the candidate that the largest number of the gathered sequences begin with. Each
  // candidate comes from one of those sequences, so its count is at least 1 and the starting count
  // of 0 is always replaced.
  std::size_t best = 0, best_count = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::size_t n = static_cast<std::size_t>(
        std::ranges::count_if(all, [&](const std::string& s) { return s.starts_with(candidates[i]); }));
    // The strict comparison lets the earlier candidate win a tie. For `home.borders` under "HB"
    // each three-letter candidate counts once, so "HBA", the first in the table, is chosen.
    if (n > best_count) {
      best = i;
      best_count = n;
    }
  }
  return candidates[best];
}

// Lists all the group levels one key past the prefix that lead to any of the ids, where
// `anchor_badge` settles on one. Complete sequences are not reported. The empty prefix is allowed:
// "file.saveAs" then gives "F", which has no row of its own but has deeper ones, whereas
// "home.bold" gives nothing because "H" is a tab.
std::vector<std::string> group_extension(std::string_view prefix, std::span<const std::string> ids,
                                         std::span<const Row> table) {
  std::vector<std::string> out;
  for (const std::string& id : ids)
    for (const std::string& s : sequences_for(id, table)) {
      // Two more keys are required, one to enter the level and at least one to go on inside it.
      // For "edit.fillDown" under "H", "HFID" passes and is cut to "HF"; a sequence such as "HC"
      // would end at the cut and is skipped.
      if (s.size() < prefix.size() + 2 || !s.starts_with(prefix)) continue;
      std::string cut = s.substr(0, prefix.size() + 1);
      // Several sequences often share a level, so repeats are dropped and the order of first
      // appearance is kept.
      if (is_group_level(cut, table) && std::ranges::find(out, cut) == out.end()) out.push_back(std::move(cut));
    }
  return out;
}

}  // namespace ui::keytips::keytip_table
