// OK: the parameter object, the run, refusals and follow-ups, and the return stack.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/addr.h"
#include "core/text.h"
#include "engine/command.h"
#include "model/workbook.h"
#include "ui/control.h"
#include "ui/dialogs/custom_pages.h"
#include "ui/dialogs/state.h"
#include "ui/sheet_app.h"

#include "page_logic.h"

namespace ui::dialogs {

using nlohmann::json;

namespace {

// Empty text counts as blank, since the loop then finds nothing to object to.
bool blank(std::string_view s) {
  // Read as unsigned char because isspace is undefined for negative values, which the bytes of
  // UTF-8 text can be where char is signed.
  for (unsigned char ch : s)
    if (!std::isspace(ch)) return false;
  return true;
}

// Spaces are cut from both ends before the ASCII letters are raised, so " b " gives "B". The a < b
// tests stop both scans on text that is all spaces, which gives an empty string.
std::string trim_upper(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return core::text::ascii_upper(s.substr(a, b - a));
}

// Turns the typed list into an array of column names: "b, d" gives ["B","D"]. Empty pieces are
// kept, so "a,,c" gives three entries with an empty one in the middle, and empty text gives one
// empty entry. The caller in build_params skips blank text for that reason.
json split_columns(std::string_view text) {
  json out = json::array();
  std::size_t start = 0;
  while (true) {
    auto comma = text.find(',', start);
    out.push_back(trim_upper(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// Only a JSON true counts. A missing member, a null, a number or the text "true" all read as
// false.
bool is_true(const json& v, const char* key) {
  auto it = v.find(key);
  return it != v.end() && it->is_boolean() && it->get<bool>();
}

// ---- The pages that draw their own OK and change the workbook with it ----

// Runs what OK sends; a refusal is said in the dialog's name and keeps it open.
AcceptOutcome ran(SheetApp& app, const Dialog& d, std::string_view command, const json& params) {
  AcceptOutcome out;
  auto r = app.run(command, params);
  if (!r) {
    // The outcome carries the error as the command gave it; the box shows the text after
    // clean_error.
    out.error = r.error();
    app.message = MessageBox{d.title, clean_error(r.error()), false, std::nullopt};
    return out;
  }
  out.keep_open = false;
  out.result = std::make_unique<json>(std::move(*r));
  return out;
}

// Closes the dialog with neither a result nor an error, for an OK that has nothing to run.
AcceptOutcome closed_unchanged() {
  AcceptOutcome out;
  out.keep_open = false;
  return out;
}

AcceptOutcome sort_ok(SheetApp& app, Dialog& d) { return ran(app, d, "data.sort", pages::sort_params(*d.values)); }

// Only the members the user changed: the command merges them into each selected cell's
// own style. "opened" is written by the page's first frame, in the form it writes "style".
json format_changes(const Dialog& d) {
  // Null means there is nothing to apply. It also stands for a missing "opened" or "style", so OK
  // pressed before the page has written both closes without running the command.
  const json& v = *d.values;
  auto opened = v.find("opened"), style = v.find("style");
  return opened == v.end() || style == v.end() ? json(nullptr) : style_changes(*opened, *style);
}
AcceptOutcome format_cells_ok(SheetApp& app, Dialog& d) {
  json changes = format_changes(d);
  if (changes.is_null()) return closed_unchanged();
  return ran(app, d, "home.formatCells", json{{"style", std::move(changes)}});
}

// The parameters are checked before the command runs, and a target that cannot be read leaves the
// dialog open with the reason.
AcceptOutcome goal_seek_ok(SheetApp& app, Dialog& d) {
  auto params = pages::goal_seek_params(*d.values);
  if (!params) {
    // Sought as 0 it would report a solution for a target nobody typed.
    AcceptOutcome out;
    out.error = params.error();
    app.message = MessageBox{d.title, params.error(), false, std::nullopt};
    return out;
  }
  AcceptOutcome out = ran(app, d, "data.goalSeek", *params);
  // ran sets a result only on success, so a refusal shows its message box and no toast.
  if (out.result) app.toast = std::pair{pages::goal_seek_toast(*out.result), control::now_ms()};
  return out;
}

// No parameters means the selection would change nothing, and the dialog then just closes.
// select_data_changed asks the same function, so both agree on what a change is.
AcceptOutcome select_data_ok(SheetApp& app, Dialog& d) {
  auto params = pages::select_data_params(*d.values);
  return params ? ran(app, d, "chart.selectData", *params) : closed_unchanged();
}

AcceptOutcome chart_ok(SheetApp& app, Dialog& d) {
  auto member_or_null = [&](const char* key) {
    auto it = d.values->find(key);
    return it == d.values->end() ? json(nullptr) : *it;
  };
  // Both members are sent even when the page has not set them; a missing one goes as null.
  AcceptOutcome out = ran(app, d, "insert.chart", json{{"type", member_or_null("type")}, {"subtype", member_or_null("subtype")}});
  if (out.result)
    if (auto id = inserted_chart(*out.result)) app.selected_object = *id;
  // A new chart that could be identified in the result is now the selected object; otherwise the
  // selection stays as it was.
  return out;
}

// Restore Original Values undoes the solver's own step, while it is still the newest.
bool restore_chosen(const Dialog& d) { return pages::flag_of(*d.values, "changed") && pages::flag_of(*d.values, "restore"); }
// edit.undo is sent without parameters and so cannot name a step. The check before it keeps an
// edit made after the solve from being undone in the solver's place.
AcceptOutcome solver_results_ok(SheetApp& app, Dialog& d) {
  if (!restore_chosen(d)) return closed_unchanged();
  if (!pages::solver_step_is_newest(app, *d.values)) {
    AcceptOutcome out;
    out.error = std::string(pages::kCannotRestore);
    app.message = MessageBox{d.title, std::string(pages::kCannotRestore), false, std::nullopt};
    return out;
  }
  return ran(app, d, "edit.undo", json::object());
}

// Compares the JSON text of the values with the text kept in opened_values. The text tells 1 from
// 1.0, so a member that changed only in number type counts as changed here.
bool values_changed(const Dialog& d) { return d.values->dump() != d.opened_values; }

constexpr std::string_view kWorkbookClosed = "The workbook this dialog was opened for is closed: nothing was run.";

// ---- Page Setup: each tab's part runs its own command ----

constexpr std::string_view kMarginKeys[] = {"left", "right", "top", "bottom", "header", "footer"};
// A group is compared and sent as a whole: a change to one of its keys runs the group's command
// once, with the values the others hold now.
constexpr std::string_view kScalingKeys[] = {"scaling", "scale", "fitWidth", "fitHeight"};
constexpr std::string_view kTitleKeys[] = {"titleRows", "titleCols"};

// A missing member and a null one come out the same, so page_setup_ok sees no change between them.
json member_or_null(const json& v, std::string_view key) {
  auto it = v.find(key);
  return it == v.end() ? json(nullptr) : *it;
}

// A number of pages as the command reads it: a whole number, 0 up.
json whole_pages(const json& v) {
  // What is not a number counts as 0. The cap of 32767 is applied before rounding, so llround gets
  // a value it can hold: 2.5 gives 3, 0.4 gives 0 and 40000 gives 32767.
  const double n = v.is_number() ? v.get<double>() : 0;
  return std::isfinite(n) && n > 0 ? json(static_cast<std::uint64_t>(std::llround(std::min(n, 32767.0)))) : json(0);
}

// A print title box's text for the command: the reference without blanks or a sheet
// name, or nothing for a blank box; refused when it is no range (the command would drop
// the titles without a word).
std::expected<std::optional<std::string>, std::string> title_reference(const json& values, std::string_view key,
                                                                       std::string_view example) {
  // ref is a view into text, so text has to live until the end of the function; the answer is
  // returned as a copy.
  std::string text = text_shown(values, key);
  std::string_view ref = core::text::trim(text);
  if (ref.empty()) return std::nullopt;
  // The last '!' is the one that ends the sheet name, even when the name holds one itself:
  // "'a!b'!1:2" leaves "1:2".
  if (auto bang = ref.rfind('!'); bang != std::string_view::npos) ref = core::text::trim(ref.substr(bang + 1));
  if (!core::addr::RangeRef::parse(ref))
    return std::unexpected("\"" + std::string(core::text::trim(text)) + "\" is not a range like " +
                           std::string(example) + ".");
  return std::string(ref);
}

// Compares the values with those at opening, group by group, collects one step for each changed
// group, and then runs the steps in order. All steps are built before the first one runs, so a
// print title that is refused leaves the workbook untouched.
AcceptOutcome page_setup_ok(SheetApp& app, Dialog& d) {
  const json& v = *d.values;
  // Parsed with exceptions off. Text that does not parse is replaced by an empty object, and each
  // member that is not null then counts as changed.
  json opened = json::parse(d.opened_values, nullptr, false);
  if (!opened.is_object()) opened = json::object();
  auto changed = [&](std::span<const std::string_view> keys) {
    return std::ranges::any_of(keys, [&](std::string_view k) { return member_or_null(v, k) != member_or_null(opened, k); });
  };
  struct Step {
    std::string_view command;
    json params;
    std::span<const std::string_view> keys;
  };
  std::vector<Step> steps;
  if (changed(kMarginKeys)) {
    json p = json::object();
    // All six margins are sent, including those the user left alone.
    for (std::string_view k : kMarginKeys) p[std::string(k)] = member_or_null(v, k);
    steps.push_back({"pageLayout.margins", std::move(p), kMarginKeys});
  }
  if (changed(kScalingKeys)) {
    // "fit" sends the page counts and any other choice sends the percentage, never both. With
    // fitWidth 1 and fitHeight 2 the command gets width 1 and height 2, and the scale still in the
    // values is ignored.
    json p = text_shown(v, "scaling") == "fit"
                 ? json{{"width", whole_pages(member_or_null(v, "fitWidth"))},
                        {"height", whole_pages(member_or_null(v, "fitHeight"))}}
                 : json{{"scale", number_shown(v, "scale")}};
    steps.push_back({"pageLayout.scaleToFit", std::move(p), kScalingKeys});
  }
  if (changed(kTitleKeys)) {
    auto rows = title_reference(v, "titleRows", "1:2");
    auto cols = title_reference(v, "titleCols", "A:B");
    if (!rows || !cols) {
      AcceptOutcome out;
      // When both boxes are wrong, the rows are reported first.
      out.error = rows ? cols.error() : rows.error();
      app.message = MessageBox{d.title, *out.error, false, std::nullopt};
      return out;
    }
    json p = json::object();
    // A blank box adds no member, so clearing both boxes sends an empty object.
    if (*rows) p["rows"] = **rows;
    if (*cols) p["cols"] = **cols;
    steps.push_back({"pageLayout.printTitles", std::move(p), kTitleKeys});
  }
  if (steps.empty()) return closed_unchanged();
  AcceptOutcome out;
  for (const Step& step : steps) {
    out = ran(app, d, step.command, step.params);
    // The parts that ran before this one stay applied; the failed part and those after it still
    // count as changed for the next OK.
    if (out.keep_open) return out;
    // Done: a second OK after a later part failed does not run this one again.
    for (std::string_view k : step.keys) opened[std::string(k)] = member_or_null(v, k);
    d.opened_values = opened.dump();
  }
  // The outcome is that of the last step, so a result from an earlier part is not passed on.
  return out;
}
// Asks the same function as the OK does, so a page reported as changed is one whose OK would run
// the command.
bool format_changed(const Dialog& d) { return !format_changes(d).is_null(); }
bool select_data_changed(const Dialog& d) { return pages::select_data_params(*d.values).has_value(); }

// Whether the page's state would change the workbook on OK, and the OK itself (none:
// the dialog's command, as for a form).
struct PageOk {
  std::string_view id;
  bool (*changed)(const Dialog&);
  AcceptOutcome (*apply)(SheetApp&, Dialog&);
};
// An entry without its own apply still matters: holds_change uses its test, while accept_here goes
// on to the dialog's command.
constexpr PageOk kPagesOk[] = {
    {"sort", values_changed, sort_ok},
    {"formatCells", format_changed, format_cells_ok},
    {"goalSeek", values_changed, goal_seek_ok},
    {"selectData", select_data_changed, select_data_ok},
    {"recommendedCharts", values_changed, chart_ok},
    {"solver", values_changed, nullptr},
    {"solverResults", restore_chosen, solver_results_ok},
    {"insertPicture", values_changed, nullptr},
    {"pageSetup", values_changed, page_setup_ok},
};

// The pointer leads into the constant table and stays valid; null means the dialog has no entry
// there.
const PageOk* page_ok(std::string_view id) {
  for (const auto& p : kPagesOk)
    if (p.id == id) return &p;
  return nullptr;
}

}  // namespace

// Works on a copy, so the dialog keeps what the user typed if the command refuses. A dialog
// without a branch here sends its values as they are.
json build_params(const Dialog& d) {
  json p = *d.values;
  const std::string& id = d.id;
  if (id == "series") {
    std::optional<json> stop;
    // Only text that reads as a number survives: "10" is sent as 10, while blank text or "abc"
    // removes the member.
    if (auto it = p.find("stop"); it != p.end() && it->is_string()) stop = decimal_number(it->get<std::string>());
    if (stop)
      p["stop"] = *stop;
    else
      p.erase("stop");
  } else if (id == "cfQuick") {
    // The pair makes an object whose one member, "rule", holds all the values.
    p = json{{"rule", *d.values}};
  } else if (id == "dataTable" || id == "scenarioManager") {
    // A blank optional box is left out rather than sent as an empty reference.
    for (auto it = p.begin(); it != p.end();)
      it = it->is_string() && blank(it->get<std::string>()) ? p.erase(it) : std::next(it);
  } else if (id == "subtotal" || id == "removeDuplicates") {
    // Blank text leaves "columns" as the values had it. The typed text itself stays in the
    // parameters beside the array.
    if (auto it = p.find("columnsText"); it != p.end() && it->is_string() && !blank(it->get<std::string>()))
      p["columns"] = split_columns(it->get<std::string>());
  } else if (id == "defineName") {
    // "Workbook" is the form's word for no particular sheet, so the member is left out rather than
    // sent as a name.
    for (const char* k : {"scope", "oldScope"})
      if (auto it = p.find(k); it != p.end() && it->is_string() && it->get<std::string>() == "Workbook") p.erase(it);
  } else if (id == "textToColumns") {
    // The ticked boxes become one list, which is empty when none is ticked.
    json delims = json::array();
    if (is_true(p, "tab")) delims.push_back("\t");
    if (is_true(p, "semicolon")) delims.push_back(";");
    if (is_true(p, "comma")) delims.push_back(",");
    if (is_true(p, "space")) delims.push_back(" ");
    p["delimiters"] = delims;
  } else if (id == "allowEditRanges") {
    for (auto it = p.begin(); it != p.end();) {
      if (it->is_string() && blank(it->get<std::string>()))
        it = p.erase(it);
      else
        ++it;
    }
    // Read before the member is erased. The empty password is set only after the loop above, which
    // would otherwise drop it as blank; it also replaces one that was typed.
    bool remove = is_true(p, "removePassword");
    p.erase("removePassword");
    if (remove) p["password"] = "";
  } else if (id == "dataValidation") {
    // This tick belongs to the dialog alone: accept_here has already acted on it.
    p.erase(std::string(kReplaceRules));
  } else if (id == "zoom") {
    // field_changed writes "percent" when a preset is picked, so this serves a dialog accepted
    // with its preset untouched: "75" gives 75, and text that is no number gives 100.
    if (!p.contains("percent")) {
      auto it = p.find("preset");
      std::optional<json> n = it != p.end() && it->is_string() ? decimal_number(it->get<std::string>()) : std::nullopt;
      p["percent"] = n ? *n : json(100);
    }
  }
  return p;
}

namespace {
AcceptOutcome accept_here(SheetApp& app, Dialog& d) {
  AcceptOutcome out;
  // Numbers are checked before a page's own OK gets control, so neither path runs with a number
  // its field refuses.
  if (auto refused = number_refusal(d)) {
    app.message = MessageBox{d.title, *refused, false, std::nullopt};
    out.error = *refused;
    return out;
  }
  if (const PageOk* page = page_ok(d.id); page && page->apply) return page->apply(app, d);
  if (d.id == "insertPicture") {
    // The document and sheet in front now must equal those the dialog was opened on. With no
    // document open, here stays empty.
    std::optional<std::pair<std::uint64_t, std::size_t>> here;
    if (const auto* doc = app.session.doc(); doc && doc->workbook)
      here = std::pair{doc->id, std::size_t(doc->workbook->active_sheet)};
    if (here != d.origin) {
      std::string text = "Return to the original worksheet to insert this picture, or cancel and choose another cell.";
      app.message = MessageBox{d.title, text, false, std::nullopt};
      out.error = text;
      return out;
    }
  }
  // A dialog without a command or an OK of its own only has to close.
  if (!d.command) {
    out.keep_open = false;
    return out;
  }
  if (d.id == "dataValidation") {
    // Cells of other settings keep them until the person says to replace them.
    const auto it = d.values->find(std::string(kReplaceRules));
    // A missing member lets the rule through; one that is present must be true.
    if (it != d.values->end() && !(it->is_boolean() && it->get<bool>())) {
      std::string text = "Nothing was changed: tick \"" + std::string(kReplaceRulesLabel) +
                         "\" to give every selected cell this rule.";
      app.message = MessageBox{d.title, text, false, std::nullopt};
      out.error = text;
      return out;
    }
  }
  json params = build_params(d);
  auto r = app.run(*d.command, params);
  if (!r) {
    out.error = r.error();
    // The refusal is known only by its wording, so the phrase must match the command's error. No
    // message box is shown: askOverwrite is set in the values and the dialog stays open.
    if (d.id == "analysisToolPak" && r.error().find("already holds data") != std::string::npos) {
      (*d.values)["askOverwrite"] = true;
      return out;
    }
    // The refused password is cleared so that the next try starts with an empty box.
    if (d.id == "openPassword") (*d.values)["password"] = "";
    app.message = MessageBox{d.title, clean_error(r.error()), false, std::nullopt};
    return out;
  }
  out.keep_open = false;
  if (d.id == "openPassword") {
    if (auto it = d.values->find("path"); it != d.values->end() && it->is_string())
      app.after_open(it->get<std::string>(), *r);
  } else if (d.id == "solver") {
    // A copy, because the mark is added for the results dialog only and the result itself is moved
    // out below.
    json results = *r;
    // Lets Restore Original Values tell whether the solver's step is still the newest.
    if (results.is_object()) results["undoMark"] = pages::solver_undo_mark(app);
    app.open_dialog("solverResults", results);
  }
  // Moved last, since both branches above still read it.
  out.result = std::make_unique<json>(std::move(*r));
  return out;
}
}  // namespace

// Runs the OK through for_its_workbook, which calls accept_here with the outcome captured by
// reference. If it reports failure, the error is the text of the message on show, or the
// closed-workbook text when there is none.
AcceptOutcome accept(SheetApp& app, Dialog& d) {
  AcceptOutcome out;
  if (d.origin && !app.doc_open(d.origin->first)) {
    // Its workbook was closed: nothing is run in another, and the dialog goes.
    out.keep_open = false;
    out.error = std::string(kWorkbookClosed);
    return out;
  }
  if (!for_its_workbook(app, d, [&] { out = accept_here(app, d); }))
    out.error = app.message ? app.message->text : std::string(kWorkbookClosed);
  return out;
}

// Tells whether OK does more than close the dialog.
bool ok_runs(const Dialog& d) {
  const PageOk* page = page_ok(d.id);
  return d.command || (page && page->apply);
}

// A page in the table answers with its own test. A plain form holds a change only if its command
// is known and undoable and its values differ from those at opening, so edits in a form whose
// command cannot be undone do not count.
bool holds_change(const Dialog& d) {
  if (const PageOk* page = page_ok(d.id)) return page->changed(d);
  if (d.fields.empty() || !d.command) return false;
  const auto* spec = engine::cmd::find_command(*d.command);
  return spec && spec->undoable && values_changed(d);
}

AcceptOutcome apply_held(SheetApp& app, Dialog& d) {
  AcceptOutcome out = accept(app, d);
  // Solver Results, opened by a solve, would ask about a document being saved and closed.
  if (!out.keep_open && app.dialog && app.dialog->id == "solverResults") app.dialog.reset();
  return out;
}

// Settles which dialog is up after the frame. If nothing else opened, the taken dialog returns, or
// the one it was opened from does.
void put_back(SheetApp& app, Dialog taken, bool keep_open) {
  if (app.dialog) {
    // Another dialog was opened during the frame.
    if (keep_open && taken.id != "goTo") {
      // The new dialog goes on top, and the kept one waits beneath it with its own return chain
      // intact.
      app.dialog->return_to = std::make_unique<Dialog>(std::move(taken));
    } else if (!app.dialog->return_to) {
      // The taken dialog goes, but the one it would have returned to is handed on: if Sort was
      // opened from a form and closes while opening a third dialog, the third returns to the form.
      // One that already has a return keeps it.
      app.dialog->return_to = std::move(taken.return_to);
    }
    return;
  }
  if (keep_open) {
    app.dialog = std::move(taken);
  } else if (taken.return_to) {
    Dialog back = std::move(*taken.return_to);
    // It was covered until now, so it starts again as a dialog not yet shown.
    back.shown = false;
    app.dialog = std::move(back);
  }
}

}  // namespace ui::dialogs
