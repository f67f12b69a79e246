// The headless decisions of the custom dialog pages.
#include "ui/dialogs/custom_pages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "engine/session.h"
#include "formula/input.h"
#include "model/sheet.h"
#include "model/workbook.h"

#include "catalogue.h"

namespace ui::dialogs {

using nlohmann::json;

namespace custom_pages_detail {

using detail::member;

// A missing member and one that is not a text both give an empty text, so callers need no type
// check of their own.
std::string text_member(const json& v, std::string_view key) {
  const json* m = member(v, key);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

// Lowers the searched text letter by letter, but not the query, which the caller must have lowered
// already: "SUM" contains "um", but a query of "UM" would find nothing. Bytes outside A to Z are
// compared as they are.
bool contains_lower(std::string_view text, std::string_view lowered_query) {
  if (lowered_query.empty()) return true;
  if (text.size() < lowered_query.size()) return false;
  auto it = std::search(text.begin(), text.end(), lowered_query.begin(), lowered_query.end(),
                        [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a + 32) : a) == b; });
  return it != text.end();
}

constexpr NumberCategory kCategories[] = {
    {"General", "General"},
    {"Number", "0.00"},
    {"Currency", "\"$\"#,##0.00"},
    {"Accounting", "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)"},
    {"Short Date", "m/d/yyyy"},
    {"Long Date", "[$-F800]dddd, mmmm dd, yyyy"},
    {"Time", "[$-F400]h:mm:ss AM/PM"},
    {"Percentage", "0.00%"},
    {"Fraction", "# ?/?"},
    {"Scientific", "0.00E+00"},
    {"Text", "@"},
};

constexpr std::string_view kSampleCodes[] = {
    "0",        "0.00",     "#,##0",         "#,##0.00",   "#,##0;[Red]-#,##0", "0%",      "0.00%",     "0.00E+00",
    "# ?/?",    "m/d/yyyy", "d-mmm-yy",      "mmmm d, yyyy", "h:mm AM/PM",      "h:mm:ss", "[h]:mm:ss", "@",
};

// In the order of the rule variant's alternatives.
constexpr std::string_view kRuleKinds[] = {
    "CellIs",    "Expression", "ContainsText", "NotContainsText", "BeginsWith",   "EndsWith",
    "Blanks",    "NoBlanks",   "Errors",       "NoErrors",        "Duplicate",    "Unique",
    "Top10",     "AboveAverage", "TimePeriod", "ColorScale",      "DataBar",      "IconSet",
};

}  // namespace custom_pages_detail

using namespace custom_pages_detail;

// With five rows, down from row 4 stays on 4 and up from row 0 stays on 0. An empty list puts a
// downward step at 0, since rows - 1 would wrap around.
std::size_t search_step(std::size_t selected, std::size_t rows, bool down, bool up) noexcept {
  if (down) selected = rows == 0 ? 0 : std::min(selected + 1, rows - 1);
  if (up && selected > 0) --selected;
  return selected;
}

// The answer is the first text of the chosen row. An empty list refuses index 0 as well, because
// the bound is checked against the row count.
std::optional<std::string> search_accepted(std::span<const std::array<std::string, 3>> rows, std::size_t selected) {
  if (selected >= rows.size()) return std::nullopt;
  return rows[selected][0];
}

// Filters in catalogue order and stops once kFunctionRows rows are kept. Each row carries its
// index in the catalogue, not in the result, so the full entry can be found again after filtering.
// The name is matched as shown, which is the Spanish one when `spanish` is set.
std::vector<FunctionRow> function_rows(std::span<const json> catalogue, std::string_view query, bool spanish) {
  std::string q = core::text::ascii_lower(query);
  std::vector<FunctionRow> out;
  for (std::size_t i = 0; i < catalogue.size() && out.size() < kFunctionRows; ++i) {
    const json& e = catalogue[i];
    const json* name = member(e, "name");
    std::string shown;
    if (name && name->is_string()) {
      const auto& canonical = name->get_ref<const std::string&>();
      shown = spanish ? formula::input::function_name(formula::input::FormulaLocale::Spanish, canonical) : canonical;
    }
    bool keep = q.empty() || contains_lower(shown, q);
    // The description is consulted when the name did not match, so a function can be found by what
    // it does. A missing or non-text description matches nothing.
    if (!keep) {
      const json* desc = member(e, "description");
      keep = desc && desc->is_string() && contains_lower(desc->get_ref<const std::string&>(), q);
    }
    if (keep) out.push_back(FunctionRow{i, std::move(shown), text_member(e, "category")});
  }
  return out;
}

// Pads the name to 18 characters and then adds one more space, so the category starts after 19:
// "SUM" gets 16 spaces in total. A longer name is not cut and still keeps one space before its
// category.
std::string function_row_label(const FunctionRow& row) {
  std::string out = row.name;
  // Padded by characters, not bytes, so localised names line up too.
  std::size_t chars = 0;
  // UTF-8 continuation bytes have the top bits 10 and are skipped, so "AÑO" counts as three
  // characters although it takes four bytes.
  for (unsigned char c : out)
    if ((c & 0xC0) != 0x80) ++chars;
  if (chars < 18) out.append(18 - chars, ' ');
  out += ' ';
  out += row.category;
  return out;
}

// Continues a formula already being typed: "=A1+" and SUM give "=A1+SUM(". Where the edit text is
// null, empty or does not begin with "=", a new formula "=SUM(" replaces it.
std::string function_start(std::string_view name_to_type, const std::string* edit_text) {
  if (edit_text && !edit_text->empty() && edit_text->front() == '=')
    return *edit_text + std::string(name_to_type) + "(";
  return "=" + std::string(name_to_type) + "(";
}

std::span<const AnalysisTool> analysis_tools() noexcept { return engine::analysis::kToolNames; }

// The pointer leads into the engine's own tool table, so it does not depend on the `id` passed in.
// An unknown or empty id gives null.
const AnalysisTool* analysis_tool(std::string_view id) noexcept {
  for (const auto& t : analysis_tools())
    if (t.id == id) return &t;
  return nullptr;
}

// One object holds the settings of the different tools side by side, and tool_fields decides which
// of them are offered. Numbers are kept as texts, as their boxes are text fields. The selection
// fills "range" and "range1", but "inputY" takes it for regression alone, which also starts with a
// confidence of 95.
json toolpak_defaults(std::string_view selection, std::string_view tool) {
  const bool regression = tool == "regression";
  std::string sel(selection);
  return json{{"tool", std::string(tool)},
              {"range", sel},
              {"inputY", regression ? sel : std::string()},
              {"inputX", ""},
              {"range1", sel},
              {"range2", ""},
              {"bins", ""},
              {"groupedBy", "columns"},
              {"labels", false},
              {"summary", true},
              {"confidence", regression ? "95" : ""},
              {"kthLargest", ""},
              {"kthSmallest", ""},
              {"interval", "3"},
              {"damping", "0.3"},
              {"alpha", "0.05"},
              {"hypothesizedDifference", "0"},
              {"outputTo", "newSheet"},
              {"output", ""},
              {"newSheet", ""}};
}

// The field keys are the names under which the values object stores the answers, so a key renamed
// here must be renamed in toolpak_defaults too where it has an opening value. Fields shared by
// several tools are built once to keep their key and label the same. An unknown tool gets no
// fields.
std::vector<Field> tool_fields(std::string_view tool) {
  const ChoiceField grouped{"groupedBy", "Grouped By:", {{"columns", "Columns"}, {"rows", "Rows"}}};
  const TextField range{"range", "Input Range:"};
  const CheckField labels{"labels", "Labels in first row"};
  const TextField alpha{"alpha", "Alpha:"};
  const TextField range1{"range1", "Variable 1 Range:"};
  const TextField range2{"range2", "Variable 2 Range:"};
  const CheckField std_errors{"standardErrors", "Standard Errors"};
  if (tool == "anovaSingle") return {range, grouped, labels, alpha};
  if (tool == "correlation" || tool == "covariance" || tool == "rankPercentile") return {range, grouped, labels};
  if (tool == "descriptive")
    return {range,
            grouped,
            labels,
            CheckField{"summary", "Summary statistics"},
            TextField{"confidence", "Confidence Level for Mean (%), blank for none:"},
            TextField{"kthLargest", "Kth Largest (blank for none):"},
            TextField{"kthSmallest", "Kth Smallest (blank for none):"}};
  if (tool == "exponentialSmoothing") return {range, labels, TextField{"damping", "Damping factor:"}, std_errors};
  if (tool == "fTest") return {range1, range2, labels, alpha};
  if (tool == "histogram")
    return {range, TextField{"bins", "Bin Range (blank for automatic bins):"}, labels,
            CheckField{"pareto", "Pareto (sorted histogram)"}, CheckField{"cumulative", "Cumulative Percentage"}};
  if (tool == "movingAverage") return {range, labels, TextField{"interval", "Interval:"}, std_errors};
  if (tool == "regression")
    return {TextField{"inputY", "Input Y Range:"},
            TextField{"inputX", "Input X Range:"},
            labels,
            CheckField{"constantZero", "Constant is Zero"},
            TextField{"confidence", "Confidence Level (%):"},
            CheckField{"residuals", "Residuals"},
            CheckField{"standardizedResiduals", "Standardized Residuals"},
            CheckField{"normalProbability", "Normal Probability"}};
  if (tool == "tTestPaired" || tool == "tTestEqual" || tool == "tTestUnequal")
    return {range1, range2, TextField{"hypothesizedDifference", "Hypothesized Mean Difference:"}, labels, alpha};
  return {};
}

// Null means that no tool is chosen yet, which covers a missing, empty or unknown "tool" value.
const AnalysisTool* chosen_tool(const json& values) noexcept {
  const json* t = member(values, "tool");
  return t && t->is_string() ? analysis_tool(t->get_ref<const std::string&>()) : nullptr;
}

// Turns the picked row into the chosen tool and replaces the values as a whole, so "pick" is gone
// afterwards. The tool is looked up first because `pick` points into the values being replaced.
// False leaves the dialog as it was.
bool toolpak_choose(Dialog& d, std::string_view selection) {
  const json* pick = member(*d.values, "pick");
  if (!pick || !pick->is_string()) return false;
  const AnalysisTool* tool = analysis_tool(pick->get_ref<const std::string&>());
  if (!tool) return false;
  *d.values = toolpak_defaults(selection, tool->id);
  // The tool's form opens as a dialog of its own: nothing is typed into it yet.
  d.opened_values = d.values->dump();
  return true;
}

// Typing a destination also selects it: "E1" typed under "output" stores that text and sets
// "outputTo" to "output". The key must therefore be one of the "outputTo" choices as well as the
// name of the text.
void toolpak_output_typed(json& values, std::string_view key, std::string text) {
  values[std::string(key)] = std::move(text);
  values["outputTo"] = std::string(key);
}

// Answers the overwrite question: the pending question is removed and the consent stays in the
// values for the next run of the command.
void toolpak_replace(json& values) {
  values.erase("askOverwrite");
  values["overwrite"] = true;
}

// Makes one line per array element in the same order, so a line's index is also the index of its
// macro. Data that is not an array, such as an error object, gives no lines.
std::vector<MacroLine> macro_lines(const json& data) {
  std::vector<MacroLine> out;
  if (!data.is_array()) return out;
  for (const json& e : data) {
    MacroLine line;
    const json* name = member(e, "name");
    line.name = name && name->is_string() ? name->get<std::string>() : std::string("(unnamed)");
    if (text_member(e, "kind") == "vba") {
      line.note = "\u2014 VBA project (preserved, not run)";
    } else {
      const json* steps = member(e, "steps");
      // JSON keeps signed and unsigned integers apart, so both are accepted. A negative, missing
      // or non-integer count becomes 0, which reads "0 steps", while 1 reads "1 step".
      std::uint64_t n = steps && steps->is_number_unsigned()                        ? steps->get<std::uint64_t>()
                        : steps && steps->is_number_integer() && steps->get<std::int64_t>() > 0 ? steps->get<std::uint64_t>()
                                                                                                : 0;
      line.note = "\u2014 " + std::to_string(n) + " step" + (n == 1 ? "" : "s");
    }
    out.push_back(std::move(line));
  }
  return out;
}

std::span<const NumberCategory> number_categories() noexcept { return kCategories; }
std::span<const std::string_view> sample_codes() noexcept { return kSampleCodes; }

// Builds a patch holding just the differences, going down into nested objects. From
// {"bold":false,"size":11} to {"bold":true} it gives {"bold":true,"size":null}. A null result at
// the top means that nothing changed when `after` is an object.
json style_changes(const json& before, const json& after) {
  // Values that are not both objects cannot be compared by key, so the new one is sent whole.
  if (!after.is_object() || !before.is_object()) return before == after ? json(nullptr) : after;
  json out = json::object();
  for (auto it = after.begin(); it != after.end(); ++it) {
    auto b = before.find(it.key());
    if (b == before.end()) {
      out[it.key()] = it.value();
      continue;
    }
    if (*b == it.value()) continue;
    // A one-member object with a capital key is a whole tagged value: sent whole.
    bool tagged = it.value().is_object() && it.value().size() == 1 && !it.value().begin().key().empty() &&
                  std::isupper(static_cast<unsigned char>(it.value().begin().key().front()));
    json inner = tagged ? it.value() : style_changes(*b, it.value());
    out[it.key()] = inner.is_null() ? it.value() : std::move(inner);
  }
  // A key that has gone is sent as an explicit null, since leaving it out would read as unchanged.
  for (auto it = before.begin(); it != before.end(); ++it)
    if (!after.contains(it.key())) out[it.key()] = nullptr;
  return out.empty() ? json(nullptr) : out;
}

// 255 is tested before the clamp, which would otherwise turn it into 90. Other values are held to
// -90 to 90, so 120 shows as 90.
int rotation_shown(int stored) noexcept { return stored == 255 ? 0 : std::clamp(stored, -90, 90); }

// The index is the position in the rule variant, so a new alternative needs its name at the same
// place in kRuleKinds. An index past the table gives an empty name.
std::string_view rule_kind_name(std::size_t variant_index) noexcept {
  return variant_index < std::size(kRuleKinds) ? kRuleKinds[variant_index] : std::string_view();
}

// Counts from 1 for the reader: index 0, "CellIs" and the ranges A1:A5 and C1 give "1. CellIs
// applies to A1:A5,C1".
std::string rule_label(std::size_t index, std::string_view kind, std::span<const std::string> ranges) {
  std::string out = std::to_string(index + 1) + ". " + std::string(kind) + "  applies to ";
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i) out += ',';
    out += ranges[i];
  }
  return out;
}

// Rows follow the order of the active sheet's conditional formats, so row i stands for format i.
// Without a workbook or an active sheet the list is empty.
std::vector<RuleRow> rule_rows(const engine::Session& session) {
  std::vector<RuleRow> out;
  const auto* doc = session.doc();
  if (!doc || !doc->workbook) return out;
  const auto* sheet = doc->workbook->sheet(doc->workbook->active_sheet);
  if (!sheet) return out;
  out.reserve(sheet->cond_formats.size());
  std::vector<std::string> ranges;
  for (std::size_t i = 0; i < sheet->cond_formats.size(); ++i) {
    const auto& cf = sheet->cond_formats[i];
    ranges.clear();
    for (const auto& r : cf.ranges) ranges.push_back(r.a1());
    out.push_back(RuleRow{rule_label(i, rule_kind_name(cf.rule.v.index()), ranges)});
  }
  return out;
}

// The list is built on the first call and kept until the program ends, so the returned span stays
// valid. An empty subtype is the plain form of its type.
std::span<const ChartChoice> all_chart_choices() {
  static const std::vector<ChartChoice> kAll = {
      {"column", "", "Clustered Column"},   {"column", "stacked", "Stacked Column"},
      {"column", "stacked100", "100% Stacked Column"}, {"bar", "", "Clustered Bar"},
      {"bar", "stacked", "Stacked Bar"},    {"bar", "stacked100", "100% Stacked Bar"},
      {"line", "", "Line"},                 {"line", "markers", "Line with Markers"},
      {"line", "stacked", "Stacked Line"},  {"pie", "", "Pie"},
      {"doughnut", "", "Doughnut"},         {"area", "", "Area"},
      {"area", "stacked", "Stacked Area"},  {"scatter", "", "Scatter"},
      {"scatter", "lines", "Scatter with Lines"}, {"radar", "", "Radar"},
      {"histogram", "", "Histogram"},       {"waterfall", "", "Waterfall"},
      {"funnel", "", "Funnel"},             {"combo", "", "Combo"},
  };
  return kAll;
}

// The page decides the source: the fixed list for All Charts, otherwise the dialog's data. When
// the recommendations failed, the data is an object with an error rather than an array, and the
// list comes out empty.
std::vector<ChartChoice> chart_choices(const Dialog& d) {
  if (d.page == "All Charts") {
    auto all = all_chart_choices();
    return {all.begin(), all.end()};
  }
  std::vector<ChartChoice> out;
  if (!d.data || !d.data->is_array()) return out;
  for (const json& e : *d.data)
    out.push_back(ChartChoice{text_member(e, "type"), text_member(e, "subtype"), text_member(e, "label")});
  return out;
}

// The row counts in the list of the current page, so the page and the data must be set before this
// is called. A row past the end changes nothing, and the earlier type and subtype stay.
void select_chart(Dialog& d, std::size_t row) {
  auto list = chart_choices(d);
  if (row >= list.size()) return;
  d.selected_row = row;
  (*d.values)["type"] = list[row].type;
  (*d.values)["subtype"] = list[row].subtype;
}

// Several types share a picture, such as "funnel" and "combo" with the column chart. An unknown
// type gets the general chart icon.
icons::Icon chart_icon(std::string_view type) noexcept {
  using icons::Icon;
  if (type == "bar" || type == "column" || type == "combo" || type == "funnel" || type == "histogram" ||
      type == "waterfall")
    return Icon::ColumnChart;
  if (type == "line" || type == "area" || type == "radar") return Icon::LineChart;
  if (type == "pie" || type == "doughnut") return Icon::PieChart;
  if (type == "scatter" || type == "bubble") return Icon::Scatter;
  return Icon::Chart;
}

// The id may arrive as a signed or unsigned JSON integer and must fit 32 bits: -1 and 4294967296
// both give nothing instead of being cut to a wrong id.
std::optional<std::uint32_t> inserted_chart(const json& answer) noexcept {
  const json* c = member(answer, "chart");
  if (!c) return std::nullopt;
  if (c->is_number_unsigned()) {
    auto n = c->get<std::uint64_t>();
    if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
  } else if (c->is_number_integer()) {
    auto n = c->get<std::int64_t>();
    if (n >= 0 && n <= std::int64_t(std::numeric_limits<std::uint32_t>::max())) return static_cast<std::uint32_t>(n);
  }
  return std::nullopt;
}

// A missing cell or word becomes an empty text and keeps its issue in place, so indexes still
// match the answer. Suggestions that are not texts are dropped.
std::vector<SpellingIssue> spelling_issues(const json& data) {
  std::vector<SpellingIssue> out;
  const json* issues = member(data, "issues");
  if (!issues || !issues->is_array()) return out;
  for (const json& e : *issues) {
    SpellingIssue s{text_member(e, "cell"), text_member(e, "word"), {}};
    if (const json* sug = member(e, "suggestions"); sug && sug->is_array())
      for (const json& x : *sug)
        if (x.is_string()) s.suggestions.push_back(x.get<std::string>());
    out.push_back(std::move(s));
  }
  return out;
}

// Tells whether the issue's cell has yet to be selected and records the index at once. Asking
// again with the same index gives false, so a page drawn repeatedly does not select the cell each
// time.
bool spelling_needs_select(json& values, std::size_t index) {
  const json* shown = member(values, "selectedIssue");
  if (shown && shown->is_number_unsigned() && shown->get<std::uint64_t>() == index) return false;
  values["selectedIssue"] = index;
  return true;
}

// The pick counts only if it is among this issue's suggestions, so one left from another word
// gives an empty text.
std::string spelling_pick(const json& values, const SpellingIssue& issue) {
  const json* pick = member(values, "pick");
  if (!pick || !pick->is_string()) return {};
  const std::string& text = pick->get_ref<const std::string&>();
  return std::ranges::find(issue.suggestions, text) != issue.suggestions.end() ? text : std::string();
}

// Clears the pick before moving on, so the next word does not start with this one's choice. The
// index may step past the last issue, and the caller has to check it against the list.
void spelling_next(json& values, std::size_t& index) {
  values["pick"] = "";
  ++index;
}

}  // namespace ui::dialogs
