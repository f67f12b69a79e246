// The sample workbooks, built step by step through a private session.
#include "engine/sample.h"

#include <cstdio>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::sample {

namespace {
namespace sample_detail {

using nlohmann::json;

constexpr std::string_view kSales = "sales";
constexpr std::string_view kBudget = "budget";
constexpr std::string_view kGrades = "grades";

// A single cell still makes a one-element array, so "values" stays a list of rows.
json row_of(std::initializer_list<json> cells) { return json(cells); }

// Fills the active document with marks, then adds formulas, the table and the formats that refer
// to those cells.
bool grades(Session& s, std::string* failure) {
  bool ok = true;
  // run() stands to the left of &&, so later steps are still carried out after a failure; swapping
  // the operands would skip them.
  auto step = [&](std::string_view id, const json& p) { ok = run(s, id, p, failure) && ok; };
  const json values = json::array({
      row_of({"Student", "Essay", "Midterm", "Project", "Final", "Average", "Grade"}),
      row_of({"Avery Lindqvist", 92, 88, 95, 91}),
      row_of({"Bruno Okafor", 78, 82, 74, 80}),
      row_of({"Celia Marsh", 85, 91, 89, 94}),
      row_of({"Dmitri Varga", 67, 72, 80, 70}),
      row_of({"Elena Rossiter", 98, 95, 97, 99}),
      row_of({"Farid Haddad", 74, 69, 71, 77}),
      row_of({"Greta Holm", 88, 84, 90, 86}),
      row_of({"Hugo Penrose", 59, 64, 70, 62}),
  });
  // The student rows are two cells shorter than the header; the loop below fills F and G for rows
  // 2 to 9.
  step("range.setValues", {{"range", "A1"}, {"values", values}});
  for (int r = 2; r <= 9; ++r) {
    step("cell.set", {{"cell", fmt::format("F{}", r)}, {"input", fmt::format("=AVERAGE(B{0}:E{0})", r)}});
    // IFS takes the first true test, so the limits must fall from high to low, and TRUE catches
    // the rest. Row 2 averages 91.5 and gets A; row 9 averages 63.75 and gets D.
    step("cell.set", {{"cell", fmt::format("G{}", r)},
                      {"input", fmt::format("=IFS(F{0}>=90,\"A\",F{0}>=80,\"B\",F{0}>=70,\"C\",F{0}>=60,\"D\",TRUE,\"F\")", r)}});
  }
  step("home.numberFormat", {{"range", "F2:F9"}, {"code", "0.0"}});
  step("insert.table", {{"range", "A1:G9"}, {"style", "TableStyleLight9"}, {"name", "Grades"}});
  step("home.columnWidth", {{"cols", "A:A"}, {"width", 120}});
  step("home.conditionalFormat",
       {{"range", "G2:G9"},
        {"rule", {{"type", "cellIs"}, {"operator", "equal"}, {"value", "A"}, {"preset", "greenFillDarkGreenText"}}}});
  step("home.conditionalFormat", {{"range", "F2:F9"}, {"rule", {{"type", "dataBar"}, {"color", "#63BE7B"}}}});
  return ok;
}

}  // namespace sample_detail
}  // namespace

// build() turns unknown names away before asking for a title, so the last return serves other
// callers.
std::string_view title(std::string_view name) {
  using namespace sample_detail;
  if (name == kSales) return "Quarterly Sales Dashboard";
  if (name == kBudget) return "Household Budget";
  if (name == kGrades) return "Gradebook";
  return "Sample";
}

// Runs one command and reports whether it worked. A failure goes to stderr and, if the caller
// passed a string, into it.
bool run(Session& s, std::string_view id, const nlohmann::json& params, std::string* first_failure) {
  auto r = s.execute(id, params);
  if (r) return true;
  const std::string text = r.error().text();
  // A string_view need not end in a zero byte, so its length is passed along.
  std::fprintf(stderr, "sample: %.*s failed: %s\n", static_cast<int>(id.size()), id.data(), text.c_str());
  // Written only while empty, so the caller sees the earliest failure and not one that followed
  // from it.
  if (first_failure && first_failure->empty()) *first_failure = fmt::format("{}: {}", id, text);
  return false;
}

// Order matters here: the cells come first, then the table over them, and then the steps that name
// the table or its columns.
bool sales(Session& s, std::string* failure) {
  using namespace sample_detail;
  bool ok = true;
  auto step = [&](std::string_view id, const json& p) { ok = run(s, id, p, failure) && ok; };
  const json data = json::array({
      row_of({"Region", "Q1", "Q2", "Q3", "Q4", "Total", "Growth", "Trend"}),
      row_of({"North", 48200, 51340, 56010, 61870}),
      row_of({"South", 39150, 37980, 42400, 45120}),
      row_of({"East", 55300, 58910, 57230, 63480}),
      row_of({"West", 61020, 64400, 70150, 76390}),
      row_of({"Central", 28740, 31260, 33980, 36510}),
      row_of({"Online", 72410, 81630, 95220, 112840}),
  });
  // The header lands on row 4 and the six regions on rows 5 to 10, which the fixed addresses below
  // depend on. Adding a region means changing them all.
  step("range.setValues", {{"range", "B4"}, {"values", data}});
  step("range.setValues", {{"range", "B2"}, {"values", json::array({row_of({"Quarterly Sales Dashboard"})})}});
  step("home.cellStyle", {{"range", "B2"}, {"name", "Title"}});
  step("range.setValues",
       {{"range", "B3"}, {"values", json::array({row_of({"Fiscal year 2026 \u00b7 all figures in USD"})})}});
  step("home.cellStyle", {{"range", "B3"}, {"name", "Explanatory Text"}});
  for (int r = 5; r <= 10; ++r) {
    step("cell.set", {{"cell", fmt::format("G{}", r)}, {"input", fmt::format("=SUM(C{0}:F{0})", r)}});
    // Growth compares Q4 with Q1: for North, 61870 / 48200 - 1 is about 28.4%.
    step("cell.set", {{"cell", fmt::format("H{}", r)}, {"input", fmt::format("=F{0}/C{0}-1", r)}});
    step("insert.sparkline", {{"range", fmt::format("C{0}:F{0}", r)},
                              {"location", fmt::format("I{}", r)},
                              {"type", "line"},
                              {"markers", true}});
  }
  step("insert.table", {{"range", "B4:I10"}, {"style", "TableStyleMedium2"}, {"name", "Sales"}});
  // The total row takes row 11, right below the table's data. The number formats below reach to
  // row 11, while the data bars and icons stop at 10 so that the totals don't affect their scale.
  step("table.totalRow", {{"table", "Sales"}, {"on", true}});
  for (const char* column : {"Q1", "Q2", "Q3", "Q4", "Total"})
    step("table.totalFunction", {{"table", "Sales"}, {"column", column}, {"function", "sum"}});
  // Adding up growth rates would mean nothing, so this column is averaged. That weighs regions
  // equally, unlike C17, which compares summed quarters.
  step("table.totalFunction", {{"table", "Sales"}, {"column", "Growth"}, {"function", "average"}});
  step("table.totalFunction", {{"table", "Sales"}, {"column", "Trend"}, {"function", "none"}});
  step("home.numberFormat", {{"range", "C5:G11"}, {"code", "\"$\"#,##0"}});
  step("home.numberFormat", {{"range", "H5:H11"}, {"code", "0.0%"}});
  step("home.conditionalFormat", {{"range", "G5:G10"}, {"rule", {{"type", "dataBar"}, {"color", "#5B9BD5"}}}});
  step("home.conditionalFormat", {{"range", "H5:H10"}, {"rule", {{"type", "iconSet"}, {"set", "3Arrows"}}}});
  step("home.columnWidth", {{"cols", "A:A"}, {"width", 20}});
  step("home.columnWidth", {{"cols", "B:B"}, {"width", 132}});
  step("home.columnWidth", {{"cols", "C:G"}, {"width", 84}});
  step("home.columnWidth", {{"cols", "H:I"}, {"width", 76}});
  // The chart command that follows names no range, so the selection has to be set first. It covers
  // regions and quarters and leaves out Total and Growth.
  step("selection.set", {{"range", "B4:F10"}});
  step("insert.chart",
       {{"type", "column"}, {"title", "Revenue by Region"}, {"at", "K3"}, {"width", 460}, {"height", 270}});
  step("selection.set", {{"range", "B4:B10"}});
  step("insert.chart", {{"range", "B4:B10"},
                        {"type", "pie"},
                        {"title", "Share of Annual Total"},
                        {"at", "K19"},
                        {"width", 460},
                        {"height", 260}});
  // The pie shows the yearly totals by region: its series is set directly, not by a command.
  if (s.has_doc()) {
    auto& wb = s.docs[s.active].workbook_mut();
    // Steps go on after a failure, so there may be no chart to change. The pie is the last one
    // because it was inserted last; adding a chart between would redirect this edit.
    if (auto* sheet = wb.sheet_mut(0); sheet && !sheet->charts.empty()) {
      model::features::Series pie;
      pie.name = "Sales!$G$4";
      pie.categories = "Sales!$B$5:$B$10";
      pie.values = "Sales!$G$5:$G$10";
      sheet->charts.back().series = {std::move(pie)};
    }
  }
  step("range.setValues", {{"range", "B14"},
                           {"values", json::array({row_of({"Best region"}), row_of({"Average quarter"}),
                                                   row_of({"Online share"}), row_of({"Year-over-year"})})}});
  // Finds the largest total and returns the region on its row. The 0 asks for an exact match, so
  // the totals need not be sorted. With this data the answer is Online, at 362100.
  step("cell.set", {{"cell", "C14"}, {"input", "=INDEX(Sales[Region],MATCH(MAX(Sales[Total]),Sales[Total],0))"}});
  step("cell.set", {{"cell", "C15"}, {"input", "=AVERAGE(C5:F10)"}});
  // Row 10 is Online. The sum stops there because row 11 holds the total and would double the
  // divisor; the share is about 26.2%.
  step("cell.set", {{"cell", "C16"}, {"input", "=G10/SUM(G5:G10)"}});
  // Compares the Q4 sum with the Q1 sum across all regions: 396210 / 304820 - 1, about 30.0%.
  step("cell.set", {{"cell", "C17"}, {"input", "=SUM(F5:F10)/SUM(C5:C10)-1"}});
  step("home.numberFormat", {{"range", "C15"}, {"code", "\"$\"#,##0"}});
  step("home.numberFormat", {{"range", "C16:C17"}, {"code", "0.0%"}});
  step("home.bold", {{"range", "B14:B17"}, {"on", true}});
  step("home.borders", {{"range", "B14:C17"}, {"preset", "outside"}});
  step("home.fillColor", {{"range", "B14:C17"}, {"color", "#F2F7FC"}});
  step("review.newNote", {{"cell", "H4"}, {"text", "Q4 vs Q1 growth for each region."}});
  step("selection.set", {{"cell", "B2"}});
  return ok;
}

// Lays out ten categories on rows 5 to 14 with a hand-built total on row 15. There is no table
// here, so the formulas use plain cell addresses.
bool budget(Session& s, std::string* failure) {
  using namespace sample_detail;
  bool ok = true;
  auto step = [&](std::string_view id, const json& p) { ok = run(s, id, p, failure) && ok; };
  const json data = json::array({
      row_of({"Category", "Budget", "Actual", "Difference", "% Used"}),
      row_of({"Rent", 1850, 1850}),
      row_of({"Groceries", 620, 684.35}),
      row_of({"Utilities", 240, 212.8}),
      row_of({"Transport", 180, 203.5}),
      row_of({"Internet & phone", 95, 95}),
      row_of({"Insurance", 210, 210}),
      row_of({"Dining out", 200, 265.9}),
      row_of({"Entertainment", 120, 88.25}),
      row_of({"Savings", 600, 600}),
      row_of({"Art supplies", 150, 172.4}),
  });
  step("range.setValues",
       {{"range", "B2"}, {"values", json::array({row_of({"Monthly Budget \u2014 October 2026"})})}});
  step("home.cellStyle", {{"range", "B2"}, {"name", "Title"}});
  step("range.setValues", {{"range", "B4"}, {"values", data}});
  for (int r = 5; r <= 14; ++r) {
    // Budget minus actual, so overspending is negative: groceries give 620 - 684.35 = -64.35,
    // which the "less than 0" rule below marks in red.
    step("cell.set", {{"cell", fmt::format("E{}", r)}, {"input", fmt::format("=C{0}-D{0}", r)}});
    // Groceries use 684.35 / 620, about 110% of their budget.
    step("cell.set", {{"cell", fmt::format("F{}", r)}, {"input", fmt::format("=D{0}/C{0}", r)}});
  }
  step("range.setValues", {{"range", "B15"}, {"values", json::array({row_of({"Total"})})}});
  for (const char* c : {"C", "D", "E"})
    step("cell.set", {{"cell", fmt::format("{}15", c)}, {"input", fmt::format("=SUM({0}5:{0}14)", c)}});
  // The total's share is worked out from the summed amounts; adding up the percentages above it
  // would give a meaningless figure.
  step("cell.set", {{"cell", "F15"}, {"input", "=D15/C15"}});
  step("home.cellStyle", {{"range", "B4:F4"}, {"name", "Heading 3"}});
  step("home.cellStyle", {{"range", "B15:F15"}, {"name", "Total"}});
  step("home.numberFormat", {{"range", "C5:E15"}, {"format", "Accounting"}});
  step("home.numberFormat", {{"range", "F5:F15"}, {"code", "0%"}});
  step("home.conditionalFormat",
       {{"range", "E5:E14"},
        {"rule", {{"type", "cellIs"}, {"operator", "less"}, {"value", 0}, {"preset", "lightRedFillDarkRedText"}}}});
  step("home.conditionalFormat",
       {{"range", "F5:F14"},
        {"rule", {{"type", "colorScale"}, {"colors", json::array({"#63BE7B", "#FFEB84", "#F8696B"})}}}});
  step("home.columnWidth", {{"cols", "B:B"}, {"width", 130}});
  step("home.columnWidth", {{"cols", "C:E"}, {"width", 90}});
  // Sets the chart's data before the chart command, which names no range. The total row and the
  // two computed columns stay out.
  step("selection.set", {{"range", "B4:D14"}});
  step("insert.chart", {{"type", "bar"}, {"title", "Budget vs Actual"}, {"at", "H3"}, {"width", 440}, {"height", 300}});
  step("view.freezePanes", {{"cell", "A5"}});
  step("selection.set", {{"cell", "B2"}});
  return ok;
}

// Builds the named sample in a session of its own and returns the finished workbook. An unknown
// name is refused before a session is created.
std::expected<model::workbook::Workbook, BuildError> build(std::string_view name) {
  using namespace sample_detail;
  std::string_view sheet_name;
  if (name == kSales) sheet_name = "Sales";
  else if (name == kBudget) sheet_name = "Budget";
  else if (name == kGrades) sheet_name = "Grades";
  else return std::unexpected(BuildError{BuildError::Kind::Unknown, {}});

  Session s;
  auto wb = model::workbook::Workbook::create();
  // The name has to be in place before the steps run: the pie's series in sales() refer to the
  // sheet as Sales.
  if (auto* sheet = wb.sheet_mut(0)) sheet->name = std::string(sheet_name);
  s.docs.push_back(DocState::create(std::move(wb), std::nullopt, std::string(title(name))));
  // The builder functions work on the active document, so it must be the one just added.
  s.active = s.docs.size() - 1;

  std::string failure;
  const bool ok = name == kSales ? sales(s, &failure) : name == kBudget ? budget(s, &failure) : grades(s, &failure);
  // One failed step rejects the whole workbook, so callers don't get a half-built sample; the
  // error carries the first failure's text.
  if (!ok) return std::unexpected(BuildError{BuildError::Kind::Failed, std::move(failure)});
  // Returns a copy, because the session and its documents end with this function.
  return model::workbook::Workbook(*s.docs[s.active].workbook);
}

}  // namespace engine::sample
