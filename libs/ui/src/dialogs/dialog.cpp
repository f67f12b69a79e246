/*
 * Builds the dialog for an identifier and ties it to the workbook it was opened on. Dialog::open
 * goes through build, which sends some names to the task pane, makes the custom pages from a table
 * and passes the remaining ids to the form catalogue. The result is then stamped with the document
 * and active sheet, unless it belongs to the window. That stamp later decides which workbook an
 * action runs on and which dialogs go when a document closes. What the user enters lives in one
 * JSON object per dialog.
 */
#include "ui/dialogs/state.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/addr.h"
#include "core/value.h"
#include "engine/data.h"
#include "engine/solver.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/dialogs/custom_pages.h"
#include "ui/sheet_app.h"

#include "catalogue.h"

namespace ui::dialogs {

using nlohmann::json;

namespace {

// The values must be an object, because writing a member by key into a JSON text, number or array
// throws.
json object_or_empty(const json& v) { return v.is_object() ? v : json::object(); }

using detail::arg_or_null;
using detail::member;
using detail::text_arg;

// Runs a read-only command at opening; a failure leaves no data.
std::unique_ptr<json> fetch(SheetApp& app, std::string_view command) {
  auto r = app.session.run(command, json::object());
  if (!r) return nullptr;
  return std::make_unique<json>(std::move(*r));
}

struct Custom {
  std::string_view id;
  std::string_view title;
  std::string_view data_command;  // run at opening into `data` when not empty
};

// The order here is the order in which dialog_ids lists these pages. A data command is run just
// for ids that have no branch of their own at the end of build, so giving one to "spelling" or
// "find" would have no effect.
constexpr Custom kCustom[] = {
    {"sort", "Sort", ""},
    {"goTo", "Go To", ""},
    {"find", "Find and Replace", ""},
    {"solver", "Solver Parameters", ""},
    {"solverResults", "Solver Results", ""},
    {"selectData", "Select Data Source", ""},
    {"nameManager", "Name Manager", ""},
    {"commandSearch", "Search Commands", ""},
    {"insertFunction", "Formula Builder", ""},
    {"analysisToolPak", "Data Analysis", ""},
    {"macros", "Macros", "view.macros"},
    {"formatCells", "Format Cells", ""},
    {"manageRules", "Conditional Formatting Rules Manager", ""},
    {"recommendedCharts", "Insert Chart", ""},
    {"spelling", "Spelling", ""},
    {"about", "About Tallymor", ""},
    {"start", "Tallymor", ""},
    {"saveChanges", "Save Changes?", ""},
    {"saveCopy", "Save a Copy", ""},
    {"goalSeek", "Goal Seek", ""},
    {"pickList", "Pick From List", ""},
    {"agents", "Agent Control", ""},
    {"journal", "Action Journal", ""},
    {"statistics", "Workbook Statistics", "review.workbookStatistics"},
    {"accessibility", "Accessibility", "review.checkAccessibility"},
    {"errorChecking", "Error Checking", "formulas.errorChecking"},
    {"evaluateFormula", "Evaluate Formula", "formulas.evaluateFormula"},
};

// Opens only for a chart of the active sheet, named by a non-negative integer id; otherwise it
// leaves a message and gives no dialog. "range0" and "categories0" keep the opening texts beside
// the editable ones, so a change can be told from an untouched box. A source of Sheet1!A1:B5 is
// shown as "=Sheet1!A1:B5".
std::optional<Dialog> select_data(SheetApp& app, const json& args) {
  auto refuse = [&]() -> std::optional<Dialog> {
    app.message = MessageBox{"Select Data", "Select a chart first.", false, std::nullopt};
    return std::nullopt;
  };
  const json* chart = member(args, "chart");
  const auto* doc = app.session.doc();
  if (!doc || !chart || !chart->is_number_integer() || chart->get<std::int64_t>() < 0) return refuse();
  const auto* sheet = doc->workbook->sheet(doc->workbook->active_sheet);
  if (!sheet) return refuse();
  auto id = chart->get<std::uint64_t>();
  const model::features::Chart* found = nullptr;
  for (const auto& c : sheet->charts)
    if (c.id == id) found = &c;
  if (!found) return refuse();
  json names = json::array();
  // An unnamed series still adds an empty text, so position i in "names" remains series i of the
  // chart.
  for (const auto& s : found->series) names.push_back(s.name ? *s.name : std::string());
  std::string range = found->source ? "=" + *found->source : std::string();
  // The category box is filled from the first series alone; a chart without series leaves it
  // empty.
  std::string cats = !found->series.empty() && found->series.front().categories
                         ? "=" + *found->series.front().categories
                         : std::string();
  json v{{"chart", id},  {"range", range},  {"range0", range}, {"categories", cats}, {"categories0", cats},
         {"names", names}, {"remove", json::array()}};
  return Dialog::custom("selectData", "Select Data Source", v);
}

// The page opens from the model saved on the active sheet, over the defaults.
json solver_values(const SheetApp& app, const detail::Context& c) {
  // A saved model replaces these defaults key by key, so a setting it lacks keeps the value given
  // here.
  json v{{"objective", c.cell},           {"goal", "max"},       {"value", "0"},    {"variables", ""},
         {"constraints", json::array()}, {"nonNegative", true}, {"method", "grg"}};
  const auto* doc = app.session.doc();
  if (doc) {
    const auto& wb = *doc->workbook;
    if (auto saved = engine::cmd::solver::saved_model(wb, static_cast<std::size_t>(wb.active_sheet));
        saved && saved->is_object())
      for (const auto& [key, value] : saved->items()) {
        // The target as its box shows it: 10, not 10.0.
        if (key == "value")
          v[key] = value.is_number() ? core::value::number_to_text(value.get<double>()) : value.dump();
        else
          v[key] = value;
      }
  }
  // Set after the merge, so the operator for a new constraint starts as "<=" whatever the saved
  // model holds.
  v["newOp"] = "<=";
  return v;
}

}  // namespace

// Tabs own consecutive runs of rows. With tabs of 3 and 2 rows, row 3 is past the first run and
// falls in the second, so it shows when that tab's name is the page. Rows beyond the last run stay
// hidden, so the tab counts must add up to the number of fields.
bool row_shown(const Dialog& d, std::size_t row) {
  if (d.tabs.empty()) return true;
  std::size_t first = 0;
  for (const FormTab& t : d.tabs) {
    if (row < first + t.rows) return t.name == d.page;
    first += t.rows;
  }
  return false;
}

// Whether a field kind has a key is settled at compile time, so a kind without one gives an empty
// key and needs no case here.
std::string_view field_key(const Field& f) {
  return std::visit(
      [](const auto& x) -> std::string_view {
        if constexpr (requires { x.key; })
          return x.key;
        else
          return {};
      },
      f);
}

// The values exist from construction on, which is why the factories and page helpers can use
// *d.values without a null check.
Dialog::Dialog() : values(std::make_unique<json>(json::object())) {}
Dialog::Dialog(Dialog&&) noexcept = default;
Dialog& Dialog::operator=(Dialog&&) noexcept = default;
Dialog::~Dialog() = default;

// Takes the command and the fields at once, whereas a custom page starts without them and build
// fills in what it needs.
Dialog Dialog::form(std::string id, std::string title, std::string_view command, std::vector<Field> fields,
                    const json& values) {
  Dialog d;
  d.id = std::move(id);
  d.title = std::move(title);
  d.command = command;
  d.fields = std::move(fields);
  *d.values = object_or_empty(values);
  return d;
}

Dialog Dialog::custom(std::string id, std::string title, const json& values) {
  Dialog d;
  d.id = std::move(id);
  d.title = std::move(title);
  *d.values = object_or_empty(values);
  return d;
}

// Custom pages come first, then the forms. Names that build treats as task panes, such as "watch",
// are not included.
std::vector<std::string_view> dialog_ids() {
  std::vector<std::string_view> ids;
  for (const auto& k : kCustom) ids.push_back(k.id);
  ids.insert(ids.end(), std::begin(detail::kFormIds), std::end(detail::kFormIds));
  return ids;
}

namespace {
std::optional<Dialog> build(SheetApp& app, std::string_view id, const json& args);
}

// The window's own: they act on no workbook, or on the window (opening a file).
constexpr std::string_view kForWindow[] = {"start", "about", "agents", "journal", "openPassword"};

bool for_window(std::string_view id) { return std::ranges::find(kForWindow, id) != std::end(kForWindow); }

// The origin is recorded after build has succeeded. Window dialogs and those opened without a
// workbook get none, so for_its_workbook runs their actions directly and close_for_closed leaves
// them open.
std::optional<Dialog> Dialog::open(SheetApp& app, std::string_view id, const json& args) {
  std::optional<Dialog> d = build(app, id, args);
  if (const auto* doc = app.session.doc(); d && doc && doc->workbook && !for_window(id))
    d->origin = std::pair{doc->id, std::size_t(doc->workbook->active_sheet)};
  return d;
}

// A dialog with no origin acts at once and reports true. Otherwise the action is handed over with
// the id of the document it was opened on, since another one may be in front by now, and the
// result comes from with_front.
bool for_its_workbook(SheetApp& app, const Dialog& d, const std::function<void()>& act) {
  if (!d.origin) {
    act();
    return true;
  }
  return app.with_front(d.origin->first, act);
}

// Works in two passes over the chain of dialogs linked by return_to: first the dialog in front,
// then those waiting behind it. Dialogs without an origin stay.
void close_for_closed(SheetApp& app) {
  auto gone = [&app](const Dialog& d) { return d.origin && !app.doc_open(d.origin->first); };
  while (app.dialog && gone(*app.dialog)) {
    // The waiting dialog is owned by the one in front, so it has to be moved out before the reset,
    // which would destroy it as well. The loop then tests it in turn.
    std::unique_ptr<Dialog> back = std::move(app.dialog->return_to);
    app.dialog.reset();
    if (back) {
      back->shown = false;
      app.dialog = std::move(*back);
    }
  }
  for (Dialog* at = app.dialog ? &*app.dialog : nullptr; at;) {
    // After a removal `at` stays where it is, because the dialog that moved up has not been tested
    // yet. In A, B, C with B and C gone, A drops B, then C, and ends the chain.
    if (at->return_to && gone(*at->return_to))
      at->return_to = std::move(at->return_to->return_to);
    else
      at = at->return_to.get();
  }
}

namespace {
// Names are tried in a fixed order: task panes, comments, custom pages, then forms. An empty
// result does not have to mean failure, since a pane or the comments may have been opened instead.
std::optional<Dialog> build(SheetApp& app, std::string_view id, const json& args) {
  detail::Context c = detail::context(app);

  // The task panes open by name; "selectionPane" is an older id of the Selection pane.
  if (id == "watch" || id == "formatChart" || id == "selection" || id == "selectionPane") {
    // The chart pane remembers the document it was opened for; without a document the earlier
    // value stays.
    if (const auto* doc = app.session.doc(); doc && id == "formatChart") app.chart_pane_doc = doc->id;
    app.task_pane = id == "selectionPane" ? std::string("selection") : std::string(id);
    return std::nullopt;
  }
  if (id == "comments") {
    // The task pane is closed first, whether or not the command that shows the comments then
    // succeeds.
    app.task_pane.reset();
    app.run_or_alert("review.showComments", json{{"on", true}});
    return std::nullopt;
  }

  const Custom* known = nullptr;
  for (const auto& k : kCustom)
    if (k.id == id) known = &k;
  // Ids outside the table belong to the form catalogue, which gives nothing for a name it does not
  // know either.
  if (!known) return detail::form_dialog(app, id, args, c);

  std::string title(known->title);
  std::string name(id);
  if (id == "selectData") return select_data(app, args);
  // The recommendations for the selection are the Recommended Charts list; where the
  // engine has none to give, that page says why and All Charts still offers every kind.
  std::unique_ptr<json> recommendations;
  if (id == "recommendedCharts") {
    auto r = app.session.run("insert.chartRecommendations", json::object());
    recommendations = std::make_unique<json>(r ? std::move(*r) : json{{"error", clean_error(r.error())}});
  }

  json v = json::object();
  if (id == "sort") {
    v = {{"header", true}, {"levels", json::array({json{{"column", "A"}, {"order", "asc"}}})}};
    // The cells it sorts are those it was opened on: a column picked on the sheet
    // meanwhile moves the selection, not them.
    if (auto range = text_arg(args, "range"))
      v["range"] = *range;
    else if (auto r = engine::cmd::data::data_range(app.session, json::object()))
      v["range"] = r->a1();
  } else if (id == "goTo") {
    v = {{"reference", ""}};
  } else if (id == "find") {
    v = {{"what", ""}, {"with", ""}, {"within", "sheet"}, {"lookIn", "formulas"}};
  } else if (id == "solver") {
    v = solver_values(app, c);
  } else if (id == "solverResults") {
    v = args;
  } else if (id == "insertFunction") {
    v = {{"category", "Most Recently Used"}};
  } else if (id == "analysisToolPak") {
    std::string tool = text_arg(args, "tool").value_or("");
    // A known tool opens straight on its form. Another name leaves "tool" empty and goes into
    // "pick", so chosen_tool finds none and a tool still has to be chosen.
    v = analysis_tool(tool) ? toolpak_defaults(c.sel, tool) : json{{"tool", ""}, {"pick", tool}};
  } else if (id == "saveChanges") {
    v = {{"title", arg_or_null(args, "title")}};
    // Asked while the window closes.
    if (const json* q = member(args, "quit"); q && q->is_boolean() && q->get<bool>()) v["quit"] = true;
  } else if (id == "saveCopy") {
    v = {{"format", arg_or_null(args, "format")}};
  } else if (id == "goalSeek") {
    v = {{"set", c.cell}, {"to", "0"}, {"changing", ""}};
  }
  Dialog d = Dialog::custom(std::move(name), std::move(title), v);

  if (id == "find") {
    const json* r = member(args, "replace");
    // The Replace page needs a true boolean; a missing value or a text such as "true" opens Find.
    d.page = r && r->is_boolean() && r->get<bool>() ? "Replace" : "Find";
  } else if (id == "solver") {
    d.command = "data.solver";
  } else if (id == "analysisToolPak") {
    d.command = "data.analysisToolPak";
  } else if (id == "about") {
    auto tab = text_arg(args, "tab");
    // Names other than the two listed fall back to About, so the page cannot be set to one that
    // does not exist.
    d.page = tab && (*tab == "Models" || *tab == "Contributors") ? *tab : "About";
  } else if (id == "recommendedCharts") {
    auto tab = text_arg(args, "tab");
    d.page = tab && *tab == "All Charts" ? "All Charts" : "Recommended Charts";
    // The page and the data have to be in place before select_chart, which reads its list from
    // them. If the recommendations failed, that list is empty on their page and no type is chosen.
    d.data = std::move(recommendations);
    select_chart(d, 0);
  } else if (id == "formatCells") {
    d.page = text_arg(args, "tab").value_or("Number");
    // If the cell cannot be read, "style" is left out; if it is read but has no style, "style" is
    // null.
    if (auto r = app.session.run("cell.get", json::object())) {
      const json* style = member(*r, "style");
      (*d.values)["style"] = style ? *style : json(nullptr);
    }
  } else if (id == "spelling") {
    auto r = app.session.run("review.spelling", json::object());
    // A failure is kept as an "error" member instead of being dropped, so it can be shown.
    // spelling_issues finds no "issues" in it and gives an empty list.
    d.data = std::make_unique<json>(r ? std::move(*r) : json{{"error", r.error()}});
  } else if (!known->data_command.empty()) {
    d.data = fetch(app, known->data_command);
  }
  return d;
}

}  // namespace

}  // namespace ui::dialogs
