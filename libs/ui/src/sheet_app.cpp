#include "ui/sheet_app.h"
#include "ui/dialogs/show.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>
#include <nlohmann/json.hpp>

#include "core/addr.h"
#include "core/text.h"
#include "engine/data.h"
#include "engine/command.h"
#include "engine/display.h"
#include "engine/io.h"
#include "model/features.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "frame_panels.h"
#include "engine/fonts.h"
#include "ui/fonts.h"
#include "ui/grid_input/keyboard.h"
#include "ui/backstage/print_page.h"
#include "ui/formula_bar/formula_bar.h"
#include "ui/formula_bar/formula_locale.h"
#include "ui/formula_bar/host.h"
#include "ui/i18n.h"
#include "ui/input_filter.h"
#include "ui/lists.h"
#include "ui/log.h"
#include "ui/platform/fonts.h"
#include "ui/platform/painter.h"
#include "ui/platform/window.h"
#include "ui/tabs/tabs.h"
#include "ui/theme.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/text_field.h"

namespace ui {
namespace {

using nlohmann::json;
using core::addr::CellRef;
using platform::Color;
using platform::Rect;
using platform::Stroke;
using platform::Vec2;

constexpr const char* kTarget = "tallymor::ui";
constexpr std::size_t kRecentMax = 20;
constexpr std::string_view kPasswordProtected = "is password-protected. Enter its password to open it.";
// A file written in a format that does not hold the workbook.
constexpr std::string_view kValuesOnlyWritten =
    "Only the active sheet's values were written to {}. The workbook itself is not saved.";
constexpr std::string_view kCopyWritten = "A copy was written to {}. The workbook itself is not saved.";
constexpr std::string_view kEntryRefused = "Nothing was run: the entry being typed was refused.";
constexpr std::string_view kPickedForClosed =
    "\"{}\" was closed while the file picker was open, so \"{}\" was not used.";
// A print run stopped at the page cap.
constexpr std::string_view kPrintStopped = "Printing stopped at the 2,000-page limit after page {page} ({sheet}).";
constexpr std::string_view kSheetsNotPrinted = "Sheets not printed: {sheets}.";
// Characters of a print run that no installed face has.
constexpr std::string_view kCharactersBoxed = "Characters no installed font has print as boxes: {count}.";

// A notice's text with its field filled in.
std::string notice_field(std::string s, std::string_view field, std::string_view value) {
  if (auto at = s.find(field); at != std::string::npos) s.replace(at, field.size(), value);
  return s;
}

// What a print or export result says of a run the page cap stopped, in the window's
// language; nothing for a whole run.
std::optional<std::string> print_cut_text(i18n::Language language, const json& r) {
  if (!r.is_object() || !r.value("truncated", false)) return std::nullopt;
  constexpr auto put = notice_field;
  std::string page, sheet;
  if (auto it = r.find("stoppedAfter"); it != r.end() && it->is_object()) {
    if (auto p = it->find("page"); p != it->end() && p->is_number_unsigned()) page = std::to_string(p->get<std::uint64_t>());
    if (auto n = it->find("sheet"); n != it->end() && n->is_string()) sheet = n->get<std::string>();
  }
  std::string text = put(put(std::string(i18n::tr(language, kPrintStopped)), "{page}", page), "{sheet}", sheet);
  std::string names;
  if (auto it = r.find("leftOut"); it != r.end() && it->is_array())
    for (const json& n : *it)
      if (n.is_string()) names += (names.empty() ? "" : ", ") + n.get<std::string>();
  if (!names.empty()) text += " " + put(std::string(i18n::tr(language, kSheetsNotPrinted)), "{sheets}", names);
  return text;
}
// What a print or export result says of characters that print as boxes; nothing when
// every character printed.
std::optional<std::string> print_boxed_text(i18n::Language language, const json& r) {
  if (!r.is_object()) return std::nullopt;
  auto it = r.find("replaced");
  if (it == r.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() == 0) return std::nullopt;
  return notice_field(std::string(i18n::tr(language, kCharactersBoxed)), "{count}", std::to_string(it->get<std::uint64_t>()));
}
// Texts drawn straight through the toolkit report their characters to the atlas.
void seen(std::string_view text) {
  if (auto* atlas = platform::FontAtlas::current()) atlas->need_text(text);
}

}  // namespace

bool link_opens_without_asking(std::string_view target) noexcept {
  auto colon = target.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view scheme = target.substr(0, colon);
  for (std::string_view safe : {"http", "https", "mailto"})
    if (core::text::iequals_ascii(scheme, safe)) return true;
  return false;
}

std::string clean_error(std::string_view text) {
  auto at = text.find("`: ");
  std::string out(at == std::string_view::npos ? text : text.substr(at + 3));
  // ", or pass `table`." tells an agent which parameter to send; a person has none to pass.
  if (auto pass = out.rfind(", or pass `"); pass != std::string::npos && out.ends_with("`.") &&
      out.find('`', pass + 11) == out.size() - 2)
    out.replace(pass, std::string::npos, ".");
  return out;
}

SheetApp::SheetApp(engine::Session s, Services sv) : session(std::move(s)), services(std::move(sv)) {
  if (const auto* doc = session.doc()) front_seen_ = doc->id;
}

namespace {

// Engine commands that leave the cell being typed open: reads, and the zoom and bars
// the editor keeps working under. Every other command sees the entry written first.
constexpr std::string_view kBesideCellEdit[] = {"cell.get",     "sheet.read", "selection.stats", "document.inspect",
                                                "pivot.fields", "view.zoom",  "view.formulaBar"};

constexpr std::string_view kTextBoxFirst[] = {
    "sheet.next",     "sheet.previous", "sheet.move",     "sheet.hide",          "sheet.unhide",   "sheet.activate",
    "home.insertSheet", "home.deleteSheet", "edit.undo",  "edit.redo",           "object.move",    "object.delete",
    "window.activate", "view.newWindow", "view.hideWindow", "view.unhideWindow"};

const json* member(const json& p, const char* key) {
  if (!p.is_object()) return nullptr;
  auto it = p.find(key);
  return it == p.end() ? nullptr : &*it;
}

// The object an insert made, by the key its answer names it under.
std::optional<std::uint64_t> inserted_object(const json& answer) {
  for (const char* key : {"chart", "image", "shape", "slicer"})
    if (const json* v = member(answer, key); v && v->is_number_integer() && v->get<std::int64_t>() >= 0)
      return v->get<std::uint64_t>();
  return std::nullopt;
}

std::optional<bool> flag(const json& p, const char* key) {
  const json* v = member(p, key);
  return v && v->is_boolean() ? std::optional<bool>(v->get<bool>()) : std::nullopt;
}

std::optional<std::string> text_param(const json& p, const char* key) {
  const json* v = member(p, key);
  return v && v->is_string() ? std::optional<std::string>(v->get<std::string>()) : std::nullopt;
}

// Interface-only identifiers; nothing when `id` is none of them.
std::optional<std::expected<json, std::string>> run_ui_command(SheetApp& app, std::string_view id, const json& p) {
  using R = std::expected<json, std::string>;
  auto& st = app.state;
  if (id == "ui.dialog") {
    app.open_dialog(text_param(p, "name").value_or(""), p);
    return R(json{{"dialog", app.dialog ? json(app.dialog->id) : json(nullptr)}});
  }
  if (id == "window.next" || id == "window.previous") {
    // The next or previous open workbook comes to the front, round the list.
    const std::size_t n = app.session.docs.size();
    if (n == 0) return R(std::unexpected(std::string("no workbook open")));
    const std::size_t to = (app.session.active + (id == "window.next" ? 1 : n - 1)) % n;
    return app.run("window.activate", json{{"index", to}});
  }
  if (id == "ui.notice") {
    if (!app.notice()) return R(json(nullptr));
    json action = app.notice()->action ? json::array({app.notice()->action->first, app.notice()->action->second}) : json(nullptr);
    return R(json{{"action", action}, {"kind", app.notice()->warning ? "warning" : "info"}, {"text", app.notice()->text}});
  }
  if (id == "ui.notice.dismiss") {
    app.notice().reset();
    return R(json(nullptr));
  }
  if (id == "ui.message.dismiss") {
    app.message.reset();
    return R(json(nullptr));
  }
  if (id == "ui.ribbonTab") {
    st.ribbon_tab = text_param(p, "tab").value_or("Home");
    return R(json(nullptr));
  }
  if (id == "ui.backstage") {
    auto page = text_param(p, "page");
    if (!page) {
      app.open_backstage(backstage::Page::Home);
    } else {
      std::string t(core::text::trim(*page));
      if (t.empty() || t == "close" || t == "none") {
        app.backstage.reset();
      } else if (auto parsed = backstage::Page::parse(t)) {
        app.open_backstage(*parsed);
      } else {
        return R(std::unexpected("unknown File page " + json(t).dump() +
                                 " (use home, new, open, info, saveAs, print, export, options or close)"));
      }
    }
    return R(json{{"page", app.backstage ? json(app.backstage->page.name()) : json(nullptr)}});
  }
  if (id == "view.darkMode") {
    // While following the desktop, `dark` already holds the desktop's look.
    st.dark = flag(p, "on").value_or(!st.dark);
    st.system_theme = false;
    return R(json{{"on", st.dark}});
  }
  if (id == "view.animations") {
    st.animations = flag(p, "on").value_or(!st.animations);
    return R(json{{"on", st.animations}});
  }
  if (id == "view.theme") {
    auto mode = text_param(p, "mode");
    if (mode == "system") {
      st.system_theme = true;
    } else if (mode == "light" || mode == "dark") {
      st.dark = mode == "dark";
      st.system_theme = false;
    } else {
      return R(std::unexpected(std::string("theme mode must be system, light, or dark")));
    }
    return R(json{{"mode", st.system_theme ? "system" : st.dark ? "dark" : "light"}});
  }
  if (id == "view.collapseRibbon") {
    st.ribbon_collapsed = !st.ribbon_collapsed;
    return R(json(nullptr));
  }
  if (id == "view.interfaceScale") {
    const json* v = member(p, "percent");
    if (v && v->is_string() && core::text::iequals_ascii(v->get<std::string>(), "auto")) {
      st.interface_scale = 100;
    } else if (v && v->is_number() && std::isfinite(v->get<double>())) {
      st.interface_scale = static_cast<std::uint16_t>(std::clamp(std::round(v->get<double>()), 75.0, 200.0));
    } else {
      return R(std::unexpected(std::string("missing `percent` (75\u2013200, or \"auto\")")));
    }
    return R(json{{"percent", st.interface_scale}});
  }
  if (id == "app.language.set" || id == "app.language.english" || id == "app.language.japanese") {
    std::optional<i18n::Language> lang = id == "app.language.english"    ? i18n::Language::En
                                         : id == "app.language.japanese" ? i18n::Language::Ja
                                                                         : std::optional<i18n::Language>();
    if (!lang) {
      const json* v = member(p, "language");
      if (!v || !v->is_string()) v = member(p, "code");
      std::string text = v && v->is_string() ? v->get<std::string>() : std::string();
      lang = i18n::from_tag(text);
      if (!lang)
        return R(std::unexpected("unknown language " + json(text).dump() +
                                 " (use one of en, es, zh, ja, ko, ru, pt, de, cs, fr)"));
    }
    st.language = *lang;
    return R(json{{"language", std::string(i18n::tag(*lang))}});
  }
  return std::nullopt;
}

// A form holding typed changes, taken out of the dialog slot, or the one waiting under
// an open Save Changes? question; nothing when there is none.
std::unique_ptr<dialogs::Dialog> take_held_form(std::optional<dialogs::Dialog>& dialog) {
  if (dialog && dialog->id == "saveChanges") return std::move(dialog->return_to);
  if (!dialog || !dialogs::holds_change(*dialog)) return nullptr;
  auto held = std::make_unique<dialogs::Dialog>(std::move(*dialog));
  dialog.reset();
  return held;
}

// Standard base64 without line breaks; nothing when the text is not that.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else if (pad > 0 || (v[k] = value(c)) < 0) {
        return std::nullopt;
      }
    }
    std::uint32_t n = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) | (std::uint32_t(v[2]) << 6) | std::uint32_t(v[3]);
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

}  // namespace

namespace {

const model::sheet::Sheet* active_sheet(const engine::DocState* doc) {
  if (!doc) return nullptr;
  return doc->workbook->sheet(static_cast<std::size_t>(doc->workbook->active_sheet));
}

std::pair<std::uint32_t, std::uint32_t> frozen(const model::sheet::Sheet& s) {
  return s.freeze.value_or(std::pair<std::uint32_t, std::uint32_t>{0, 0});
}

}  // namespace

SheetView SheetApp::saved_view() const {
  const auto* s = active_sheet(session.doc());
  if (!s || s->view != model::sheet::SheetViewMode::Normal) return {};
  auto [fr, fc] = frozen(*s);
  CellRef tl = s->view_top_left;
  double x = s->col_left(std::max(tl.col, fc)) - s->col_left(fc);
  double y = s->row_top(std::max(tl.row, fr)) - s->row_top(fr);
  return {static_cast<float>(std::max(x, 0.0)), static_cast<float>(std::max(y, 0.0))};
}

SheetView SheetApp::view() const {
  const auto* doc = session.doc();
  if (!doc) return {};
  auto it = views.find({doc->id, static_cast<std::size_t>(doc->workbook->active_sheet)});
  return it != views.end() ? it->second : saved_view();
}

SheetView* SheetApp::view_mut() {
  const auto* doc = session.doc();
  if (!doc) return nullptr;
  auto key = std::pair{doc->id, static_cast<std::size_t>(doc->workbook->active_sheet)};
  auto it = views.find(key);
  if (it == views.end()) it = views.emplace(key, saved_view()).first;
  return &it->second;
}

void SheetApp::store_view_state() {
  if (!session.has_doc()) return;
  auto& doc = session.docs[session.active];
  const auto& wb = *doc.workbook;
  std::vector<std::pair<std::size_t, CellRef>> tops;
  for (const auto& [key, v] : views) {
    if (key.first != doc.id) continue;
    const auto* s = wb.sheet(key.second);
    if (!s || s->view != model::sheet::SheetViewMode::Normal) continue;
    auto [fr, fc] = frozen(*s);
    double x = std::isfinite(v.x) && v.x > 0 ? v.x : 0, y = std::isfinite(v.y) && v.y > 0 ? v.y : 0;
    // The nudge puts a position on a boundary in the line below it.
    auto row = model::features::line_at(s->rows, core::addr::kMaxRows, s->row_top(fr) + y + 0.01, s->default_row_height);
    auto col = model::features::line_at(s->cols, core::addr::kMaxCols, s->col_left(fc) + x + 0.01, s->default_col_width);
    tops.emplace_back(key.second, CellRef{std::min(row, core::addr::kLastRow), std::min(col, core::addr::kLastCol)});
  }
  doc.store_view(tops);
}

std::optional<std::expected<json, std::string>> SheetApp::before_command(std::string_view id, const json& p) {
  // Undo and Redo while an entry or a text box is being edited act on its text, whichever
  // road they come by (the title bar, the Edit menu, keys, the control port): committing
  // the entry to undo it would drop what was typed.
  if ((id == "edit.undo" || id == "edit.redo") && (edit || text_box_edit)) {
    press_in_editor(platform::key::kZ, platform::kModCtrl | (id == "edit.redo" ? platform::kModShift : 0));
    return json{{"editor", true}};
  }
  if (id == "file.save" || id == "file.saveAs" || id == "file.saveBytes") store_view_state();
  // Commands that change files, sheets or objects see the text box's text written first.
  if (id.starts_with("file.") || std::ranges::find(kTextBoxFirst, id) != std::end(kTextBoxFirst))
    if (auto failed = commit_text_box_edit()) return std::unexpected(std::move(*failed));
  // Saving, opening and switching documents see the header being edited stored first,
  // in its own document.
  if (grid.hf_edit && (id.starts_with("file.") || id.starts_with("window.") || id == "app.quit")) paper_view::commit(*this);
  if (id == "app.quit") {
    bool force = flag(p, "force").value_or(false);
    if (auto r = request_quit(force); !r) {
      // The window asks Save Changes? meanwhile.
      failure_shown_ = true;
      return std::unexpected(r.error());
    }
    return json{{"quit", true}};
  }
  if (auto r = run_ui_command(*this, id, p)) {
    if (id == "view.darkMode" || id == "view.theme") fonts_ready_ = false;
    failure_shown_ = false;
    return *r;
  }
  // A command never acts under an open entry: the sort, fill or delete would work on the
  // cells without it, and the Enter that follows would write over what they moved.
  if (edit && std::ranges::find(kBesideCellEdit, id) == std::end(kBesideCellEdit) && !commit_edit(0, 0)) {
    failure_shown_ = true;
    return std::unexpected(std::string(kEntryRefused) + (message ? " " + message->text : std::string()));
  }
  // Closing a document whose only change is a form being filled in asks as for any change.
  if (id == "file.close" && !flag(p, "force").value_or(false) && session.doc() && !session.doc()->changed() &&
      form_holds_change() == session.doc()->id) {
    open_dialog("saveChanges", json{{"title", session.doc()->display_title()}});
    return json{{"closed", false}, {"dirty", true}};
  }
  return std::nullopt;
}

std::expected<json, std::string> SheetApp::run(std::string_view id, const json& params) {
  failure_shown_ = false;
  const json& p = params.is_null() ? json::object() : params;
  if (auto early = before_command(id, p)) return std::move(*early);
  const bool saving = id == "file.save" || id == "file.saveAs";
  if (saving) save_asked_ = false;
  auto r = session.run(id, p);
  after_engine();
  if (saving && r && r->is_null()) {
    // The engine asked where to save: the answer is what that question came to, never a
    // save that did not happen.
    if (!save_asked_) return std::unexpected(std::string("The workbook was not saved: no path was given."));
    failure_shown_ = true;
    if (save_failure_) return std::unexpected(*save_failure_);
    // Nothing failed: the save happens once a path is picked.
    if (save_pending_) return json{{"pending", true}, {"text", std::string(kSavePickerOpen)}};
    return json{{"path", saved_to_}};
  }
  return after_command(id, p, std::move(r));
}

std::expected<json, std::string> SheetApp::after_command(std::string_view id, const json& p,
                                                         std::expected<json, std::string> r) {
  const bool saving = id == "file.save" || id == "file.saveAs";
  if (id == "file.exportPdf" && r && services.download && r->is_object() && !r->contains("path")) {
    if (auto b = text_param(*r, "base64")) {
      if (auto bytes = decode_base64(*b)) {
        // The run's own document, which may have closed or lost the front meanwhile.
        const auto* doc = session.doc();
        std::string name = print_job && print_job->run ? print_job->run->title() : doc ? doc->display_title() : "Book1";
        auto dot = name.rfind('.');
        name = (dot == std::string::npos ? name : name.substr(0, dot)) + ".pdf";
        services.download(name, *bytes);
      }
    }
  }
  bool copied = false;
  if (r && (saving || id == "file.exportCsv" || id == "file.exportHtml" || id == "file.exportPdf")) {
    const json* path = member(*r, "path");
    if (!path || !path->is_string()) path = member(p, "path");
    if (path && path->is_string()) {
      copy_written(path->get<std::string>());
      copied = true;
    }
  }
  // A run the page cap stopped says so, naming what it left out.
  if (r && (id == "file.print" || id == "file.exportPdf"))
    if (auto cut = print_cut_text(state.language, *r)) {
      if (copied && notice()) *cut = notice()->text + " " + *cut;
      notice() = Notice{std::move(*cut), true, std::nullopt};
      copied = true;
    }
  // So does one whose characters no installed face has, counting them.
  if (r && (id == "file.print" || id == "file.exportPdf" || saving))
    if (auto boxed = print_boxed_text(state.language, *r)) {
      if (copied && notice()) *boxed = notice()->text + " " + *boxed;
      notice() = Notice{std::move(*boxed), true, std::nullopt};
    }
  // A chart, picture, shape, text box or slicer just inserted is the object selected, so its
  // tab is offered and Delete acts on it rather than on the cells.
  if (r && id.starts_with("insert."))
    if (auto made = inserted_object(*r)) selected_object = *made;
  // Whatever ran on the way (dialogs, nested commands), this failure is the engine's own.
  failure_shown_ = false;
  return r;
}

std::optional<std::expected<json, std::string>> SheetApp::run_in_background(std::string_view id, const json& params,
                                                                           Then then) {
  const json& p = params.is_null() ? json::object() : params;
  if (!engine::paper::PrintRun::runs(id, p)) return run(id, p);
  failure_shown_ = false;
  if (print_job && print_job->page_preview) {
    // The Print page's preview makes way (the page itself waits for any run to end before
    // beginning one); it is laid out again once this run is over.
    if (backstage) backstage->preview_asked.reset();
    print_job->run->stop();
    print_job->run->wait();
    print_step();
  }
  if (print_job) return std::unexpected(std::string(kPrintBusy));
  if (auto early = before_command(id, p)) return std::move(*early);
  // The run's end wakes the window, which finishes it in its next frame.
  auto begun = engine::paper::PrintRun::start(session, id, p, [inbox = print_inbox_] {
    std::function<void()> wake;
    {
      std::lock_guard lock(inbox->mu);
      wake = inbox->wake;
    }
    if (wake) wake();
  });
  if (!begun) return std::unexpected(begun.error().text());
  print_job.emplace(std::move(*begun), std::move(then));
  return std::nullopt;
}

PrintJob::~PrintJob() {
  for (auto& reply : waiting) reply.send(control::err(engine::paper::kRunStopped));
}

void SheetApp::print_failed(const std::string& error) {
  // A print the person stopped is no failure to explain.
  if (error == engine::paper::kRunStopped)
    toast = std::pair{error, control::now_ms()};
  else if (!failure_shown_)
    alert(error);
}

void SheetApp::run_in_background_or_alert(std::string_view id, const json& params) {
  auto alert_failure = [](SheetApp& app, const std::expected<json, std::string>& r) {
    if (!r) app.print_failed(r.error());
  };
  if (auto now = run_in_background(id, params, alert_failure)) alert_failure(*this, *now);
}

void SheetApp::print_step() {
  if (!print_job) return;
  // The Print page's preview ends with the page.
  if (print_job->page_preview && !print_job->run->stopping() && !(backstage && backstage->page == backstage::Page::Print)) {
    if (backstage) backstage->preview_asked.reset();
    print_job->run->stop();
  }
  if (!print_job->run->ended()) {
    // Agents wait as long as the run draws (their own limit is for a window that hangs).
    for (auto& reply : print_job->waiting) reply.keep_waiting(std::chrono::seconds(30));
    return;
  }
  auto r = print_job->run->finish(session);
  after_engine();
  r = after_command(print_job->run->id(), print_job->run->params(), std::move(r));
  PrintJob job = std::move(*print_job);
  print_job.reset();
  for (auto& reply : job.waiting) reply.send(control::wrap(r));
  job.waiting.clear();
  if (job.page_preview) backstage::preview_ended(*this, *job.run, r);
  if (job.then) job.then(*this, r);
}

void SheetApp::stop_print() {
  if (print_job) print_job->run->stop();
}

std::optional<Notice>& SheetApp::notice() {
  const auto& docs = session.docs;
  std::erase_if(notices_, [&docs](const auto& n) {
    return n.first != 0 && std::ranges::find(docs, n.first, &engine::DocState::id) == docs.end();
  });
  return notices_[session.doc() ? session.doc()->id : 0];
}

const std::optional<Notice>& SheetApp::notice() const {
  static const std::optional<Notice> none;
  auto at = notices_.find(session.doc() ? session.doc()->id : 0);
  return at == notices_.end() ? none : at->second;
}

void SheetApp::copy_written(const std::string& path) {
  using engine::io::FileKind;
  const auto kind = engine::io::file_kind_from_path(path);
  const bool copy = engine::io::extension(path) == "pdf" || (kind && kind != FileKind::Xlsx && kind != FileKind::Json);
  if (!copy) return;
  // The title keeps its unsaved mark; the notice says why.
  const bool values_only = kind == FileKind::Csv || kind == FileKind::Tsv;
  std::string text(i18n::tr(state.language, values_only ? kValuesOnlyWritten : kCopyWritten));
  if (auto hole = text.find("{}"); hole != std::string::npos)
    text.replace(hole, 2, "\"" + std::filesystem::path(path).filename().string() + "\"");
  notice() = Notice{std::move(text), false, std::nullopt};
}

void SheetApp::open_dialog(std::string_view id, const json& args) {
  if (auto failed = commit_text_box_edit()) {
    message = MessageBox{"Text Box", clean_error(*failed), false, std::nullopt};
    return;
  }
  if (id == "open") {
    if (services.request_open) {
      services.request_open();
      return;
    }
    if (services.pick_open) {
      pick_beside(
          services.pick_open,
          [](SheetApp& app, Picked picked) {
            if (picked && *picked) app.open_path(**picked);
            if (!picked) app.ask_path_in_window(backstage::Page::Open, picked.error());
          },
          PickFor::Window);
      return;
    }
    ask_path_in_window(backstage::Page::Open, {});
    return;
  }
  if (id == "saveAs") {
    const auto* doc = session.doc();
    std::string suggested = doc ? doc->display_title() : "Book1";
    save_asked_ = true;
    save_failure_.reset();
    save_pending_ = false;
    saved_to_.clear();
    if (!services.pick_save && services.download) {
      auto r = run("file.saveBytes", json{{"format", "xlsx"}});
      if (!r) {
        save_failure_ = r.error();
        return;
      }
      auto b = text_param(*r, "base64");
      auto bytes = b ? decode_base64(*b) : std::nullopt;
      std::string name = text_param(*r, "name").value_or("Book.xlsx");
      if (bytes) services.download(name, *bytes);
      saved_to_ = name;
      return;
    }
    if (services.pick_save) {
      if (pick_beside([pick = services.pick_save, suggested] { return pick(suggested); },
                      [suggested](SheetApp& app, Picked picked) { app.save_as_picked(suggested, std::move(picked)); },
                      PickFor::Workbook))
        save_pending_ = true;
      return;
    }
    save_as_picked(suggested, std::unexpected(std::string()));
    return;
  }
  if (id == "backstage") {
    auto page = text_param(args, "page");
    open_backstage(page ? backstage::Page::parse(*page).value_or(backstage::Page::Home) : backstage::Page(backstage::Page::Home));
    return;
  }
  if (id == "options") {
    open_backstage(backstage::Page::Options);
    return;
  }
  // A note or form holding typed changes waits under Save Changes?, whose Save applies it.
  std::unique_ptr<dialogs::Dialog> held = id == "saveChanges" ? take_held_form(dialog) : nullptr;
  dialog = dialogs::Dialog::open(*this, id, args);
  if (held && dialog)
    dialog->return_to = std::move(held);
  else if (held)
    dialog = std::move(*held);
  if (dialog) dialog->opened_values = dialog->values->dump();
}

void SheetApp::save_as_picked(const std::string& suggested, Picked picked) {
  if (picked && !*picked) {
    save_failure_ = "The save was cancelled: nothing was written.";
    return;
  }
  if (picked) {
    std::string path = std::move(**picked);
    if (std::filesystem::path(path).extension().empty()) {
      path += ".xlsx";
      // The picker confirmed replacing what was picked, not the renamed file.
      std::error_code ec;
      if (std::filesystem::exists(path, ec)) {
        message = MessageBox{"Tallymor",
                             "\"" + std::filesystem::path(path).filename().string() +
                                 "\" already exists. Do you want to replace it?",
                             false, std::nullopt, std::pair{std::string("file.save"), path}};
        save_failure_ = "Nothing was saved yet: \"" + path + "\" already exists, and the window asks whether to replace it.";
        return;
      }
    }
    if (engine::io::extension(path) == "pdf") {
      // Saved as a PDF: the export, drawn in the background as every export is. One
      // refused at once (another still drawing) saved nothing.
      auto failed = [](SheetApp& app, const std::expected<json, std::string>& r) {
        if (!r) app.print_failed(r.error());
      };
      if (auto now = run_in_background("file.exportPdf", json{{"path", path}}, failed); now && !*now) {
        failed(*this, *now);
        save_failure_ = now->error();
        return;
      }
      saved_to_ = path;
      return;
    }
    auto r = run("file.save", json{{"path", path}});
    save_asked_ = true;  // the nested save cleared it
    if (!r) {
      alert(r.error());
      save_failure_ = r.error();
    } else {
      saved_to_ = path;
    }
    return;
  }
  const std::string& why = picked.error();
  ask_path_in_window(backstage::Page::SaveAs, why);
  save_failure_ = "\"" + suggested + "\" was not saved: " +
                  (why.empty() ? std::string("no file picker is installed") : "no file picker could be shown (" + why + ")") +
                  ". The window's Save As page asks for the path; or run the command again with a \"path\".";
}

struct SheetApp::PickerWait {
  std::mutex mu;
  std::optional<Picked> answer;
  std::function<void()> wake;
};

bool SheetApp::pick_beside(std::function<Picked()> pick, std::function<void(SheetApp&, Picked)> then,
                           PickFor pick_for) {
  if (!services.pickers_beside) {
    then(*this, pick());
    return false;
  }
  if (picker_) return true;  // the open one answers first
  auto wait = std::make_shared<PickerWait>();
  wait->wake = wake_window_;
  try {
    std::thread([wait, pick = std::move(pick)] {
      Picked answer = pick();
      std::function<void()> wake;
      {
        std::lock_guard lock(wait->mu);
        wait->answer = std::move(answer);
        wake = wait->wake;
      }
      if (wake) wake();
    }).detach();
  } catch (const std::system_error& e) {
    then(*this, std::unexpected(std::string(e.what())));
    return false;
  }
  picker_ = std::move(wait);
  picker_then_ = std::move(then);
  picker_for_.reset();
  if (const auto* doc = session.doc(); doc && pick_for == PickFor::Workbook) picker_for_.emplace(doc->id, doc->display_title());
  return true;
}

void SheetApp::take_picker_answer() {
  if (!picker_) return;
  std::optional<Picked> answer;
  {
    std::lock_guard lock(picker_->mu);
    answer = std::move(picker_->answer);
  }
  if (!answer) return;
  auto then = std::move(picker_then_);
  auto target = std::move(picker_for_);
  picker_.reset();
  picker_then_ = nullptr;
  picker_for_.reset();
  if (!then) return;
  if (target)
    answer_picker(*target, std::move(*answer), then);
  else
    then(*this, std::move(*answer));
}

void SheetApp::answer_picker(const std::pair<std::uint64_t, std::string>& target, Picked answer,
                             const std::function<void(SheetApp&, Picked)>& then) {
  if (!doc_open(target.first)) {
    // Nothing was chosen from a cancelled or failed picker: nothing to refuse.
    if (answer && *answer) {
      std::string text(kPickedForClosed);
      text.replace(text.find("{}"), 2, target.second);
      text.replace(text.find("{}"), 2, std::filesystem::path(**answer).filename().string());
      message = MessageBox{"Tallymor", std::move(text), false, std::nullopt};
    }
    return;
  }
  with_front(target.first, [&] { then(*this, std::move(answer)); });
}

std::vector<std::pair<std::string, bool>> SheetApp::open_windows() const {
  std::vector<std::pair<std::string, bool>> out;
  for (std::size_t i = 0; i < session.docs.size(); ++i)
    out.emplace_back(session.docs[i].display_title(), i == session.active);
  return out;
}

std::optional<std::size_t> SheetApp::doc_index(std::uint64_t doc) const {
  auto at = std::ranges::find(session.docs, doc, &engine::DocState::id);
  return at == session.docs.end() ? std::nullopt : std::optional(static_cast<std::size_t>(at - session.docs.begin()));
}

bool SheetApp::doc_open(std::uint64_t doc) const { return doc_index(doc).has_value(); }

bool SheetApp::with_front(std::uint64_t doc, const std::function<void()>& act) {
  const auto& docs = session.docs;
  const auto at = doc_index(doc);
  if (!at) return false;
  if (*at == session.active) {
    act();
    return true;
  }
  // What is being typed in front belongs to the workbook in front.
  if (!commit_open_edits()) return false;
  follow_front();
  const std::uint64_t front = docs[session.active].id;
  session.active = *at;
  follow_front();
  act();
  // A workbook `act` opened or made stays in front; one it closed gives the front back.
  const auto* now = session.doc();
  if (now && now->id != doc && doc_open(doc)) return true;
  if (const auto back = doc_index(front)) session.active = *back;
  follow_front();
  return true;
}

void SheetApp::follow_front() {
  const auto* doc = session.doc();
  const std::uint64_t id = doc ? doc->id : 0;
  if (id == front_seen_) return;
  // The selected object is the workbook's: each keeps its own while another is in front.
  // With none seen in front before (0), what is selected is the front one's.
  if (front_seen_ != 0) {
    if (selected_object) selected_by_doc_[front_seen_] = *selected_object;
    else selected_by_doc_.erase(front_seen_);
    selected_object.reset();
    if (auto kept = selected_by_doc_.find(id); kept != selected_by_doc_.end()) {
      selected_object = kept->second;
      selected_by_doc_.erase(kept);
    }
  }
  std::erase_if(selected_by_doc_, [this](const auto& e) { return !doc_open(e.first); });
  front_seen_ = id;
}

void SheetApp::close_picker() {
  if (!picker_) return;
  picker_.reset();
  picker_then_ = nullptr;
  picker_for_.reset();
  if (services.close_pickers) services.close_pickers();
}

void SheetApp::drop_input_for_picker(platform::FrameInput& input) {
  // What is pressed, typed or turned in the window while a picker is open was meant for
  // the picker (the window may still have had the keyboard when it opened), not the sheet.
  // Releases of what was held before stay, so no key or button is left held.
  if (!picker_ && picker_dropped_.empty()) return;
  const bool open = picker_ != nullptr;
  auto dropped = [this, open](const platform::Event& e) {
    auto pair = [this, open](bool button, int which, bool pressed) {
      auto at = std::ranges::find(picker_dropped_, std::pair{button, which});
      if (pressed) {
        if (!open) return false;
        if (at == picker_dropped_.end()) picker_dropped_.emplace_back(button, which);
        return true;
      }
      if (at == picker_dropped_.end()) return false;
      picker_dropped_.erase(at);
      return true;
    };
    if (const auto* k = std::get_if<platform::KeyEvent>(&e)) return pair(false, k->key, k->pressed);
    if (const auto* b = std::get_if<platform::PointerButton>(&e)) return pair(true, b->button, b->pressed);
    return open && (std::holds_alternative<platform::TextEvent>(e) || std::holds_alternative<platform::ScrollEvent>(e) ||
                    std::holds_alternative<platform::CopyEvent>(e) || std::holds_alternative<platform::CutEvent>(e) ||
                    std::holds_alternative<platform::PasteEvent>(e));
  };
  // Nothing has taken any of the frame's events yet: both lists hold the same ones.
  const bool same = input.events == input.arrived;
  std::erase_if(input.arrived, dropped);
  if (same) input.events = input.arrived;
}

void SheetApp::ask_path_in_window(backstage::Page page, std::string why) {
  open_backstage(page);
  if (!backstage) return;
  const auto* doc = session.doc();
  std::optional<std::string> path = doc ? doc->path : std::nullopt;
  std::optional<std::string> title;
  if (doc && page != backstage::Page::Open) title = doc->display_title();
  auto& entry = page == backstage::Page::Open ? backstage->open_entry : backstage->save_entry;
  entry = backstage::new_entry(path, title);
  entry->why = std::move(why);
}

bool SheetApp::commit_open_edits() {
  if (edit && !commit_edit(0, 0)) return false;
  if (auto failed = commit_text_box_edit()) {
    message = MessageBox{"Text Box", clean_error(*failed), false, std::nullopt};
    return false;
  }
  if (grid.hf_edit) paper_view::commit(*this);
  return true;
}

void SheetApp::open_backstage(backstage::Page page) {
  if (edit && !commit_edit(0, 0)) return;
  if (auto failed = commit_text_box_edit()) {
    message = MessageBox{"Text Box", clean_error(*failed), false, std::nullopt};
    return;
  }
  follow_document();
  if (!backstage) {
    backstage.emplace();
    if (const auto* doc = session.doc()) backstage->document = doc->id;
  }
  backstage->page = page;
}

void SheetApp::follow_document() {
  const auto* doc = session.doc();
  if (backstage && backstage->document != (doc ? std::optional<std::uint64_t>(doc->id) : std::nullopt)) backstage.reset();
}

std::string_view SheetApp::mode() const {
  if (text_box_edit && !edit) return "Edit";
  if (!edit) return "Ready";
  if (edit->pointing) return "Point";
  return edit->typed ? "Enter" : "Edit";
}

void SheetApp::begin_edit(std::optional<std::string> text, bool in_formula_bar) {
  if (auto failed = commit_text_box_edit()) {
    message = MessageBox{"Text Box", clean_error(*failed), false, std::nullopt};
    return;
  }
  const auto* doc = session.doc();
  const auto* sheet = active_sheet(doc);
  if (!sheet) return;
  CellRef at = doc->selection.active;
  if (const auto* merge = sheet->merge_at(at)) at = merge->start;
  // A picture in the cell is not edited as text.
  if (!text && sheet->cell_pictures.contains(at)) return;
  EditState e;
  e.row = at.row;
  e.col = at.col;
  e.sheet = e.origin_sheet = static_cast<std::size_t>(doc->workbook->active_sheet);
  e.spanish = state.language == i18n::Language::Es;
  e.formula_bar = in_formula_bar;
  e.typed = text.has_value();
  e.formula_bar = in_formula_bar;
  if (text) {
    e.text = std::move(*text);
    if (!e.is_formula()) e.completion = editor::column_completion(*sheet, at.row, at.col, e.text);
  } else if (const auto* c = sheet->cells.get(at); c && c->formula) {
    e.text = formula_locale::display(c->input_text(), e.spanish, doc->workbook.get(), e.sheet);
  } else {
    e.text = engine::display::edit_text(*doc->workbook, *sheet, at.row, at.col);
  }
  e.caret = core::text::char_count(e.text);
  e.pointing = e.can_point();
  edit = std::move(e);
}

bool SheetApp::commit_edit(int rows, int cols, bool array, bool fill) {
  if (!edit) return true;
  EditState taken = std::move(*edit);
  edit.reset();
  CellRef at{taken.row, taken.col};
  // A shown column AutoComplete proposal is what the entry becomes.
  std::string input = taken.text;
  if (taken.completion && core::text::to_lower(*taken.completion).starts_with(core::text::to_lower(input)))
    input = *taken.completion;
  const auto* wb = session.doc() ? session.doc()->workbook.get() : nullptr;
  auto converted = formula_locale::canonical(input, taken.spanish, wb, taken.sheet, at.row, at.col);
  if (!converted) {
    message = MessageBox{"Tallymor", converted.error().display(), false, std::nullopt};
    taken.typed = taken.pointing = false;
    edit = std::move(taken);
    return false;
  }
  input = std::move(*converted);
  if (const auto* doc = session.doc()) {
    auto sheet = taken.sheet;
    if (auto broken = engine::cmd::data::check_validation(*doc->workbook, sheet, at.row, at.col, input)) {
      if (broken->rule.error_style == model::features::ErrorStyle::Stop) {
        message = MessageBox{broken->rule.error_title.empty() ? "Tallymor" : broken->rule.error_title, broken->message,
                             false, std::nullopt};
        taken.typed = taken.pointing = false;
        edit = std::move(taken);
        return false;
      }
      toast = std::pair{broken->message, control::now_ms()};
    }
  }
  json params{{"array", array}, {"cell", at.a1()}, {"input", input}};
  // Pointing may have moved to another sheet; the entry stays on its own.
  if (const auto* doc = session.doc(); doc && taken.sheet != static_cast<std::size_t>(doc->workbook->active_sheet))
    params["sheet"] = taken.sheet;
  auto r = fill ? session.run("range.fill", json{{"input", input}}) : session.run("cell.set", params);
  if (!r) {
    message = MessageBox{"Tallymor", clean_error(r.error()), false, std::nullopt};
    taken.typed = taken.pointing = false;
    edit = std::move(taken);
    return false;
  }
  if (rows != 0 || cols != 0) move_after_enter(rows, cols);
  after_engine();
  return true;
}

void SheetApp::move_after_enter(int rows, int cols) {
  const auto* doc = session.doc();
  if (!doc) return;
  const auto& sel = doc->selection;
  bool one_cell = sel.ranges.size() == 1 && sel.ranges[0].start == sel.ranges[0].end;
  if (!one_cell)
    (void)session.run("selection.next", json{{"forward", rows > 0 || cols > 0}, {"byRow", cols != 0}});
  else
    (void)session.run("selection.move", json{{"dr", rows}, {"dc", cols}});
}

void SheetApp::cancel_edit() { edit.reset(); }

bool SheetApp::begin_text_box_edit(std::uint32_t id) {
  if (!commit_edit(0, 0)) return false;
  if (auto failed = commit_text_box_edit()) {
    message = MessageBox{"Text Box", clean_error(*failed), false, std::nullopt};
    return false;
  }
  const auto* doc = session.doc();
  const auto* sheet = active_sheet(doc);
  if (!sheet) return false;
  auto shape = std::ranges::find_if(sheet->shapes, [&](const model::features::Shape& s) {
    return s.id == id && s.kind == model::features::ShapeKind::TextBox;
  });
  if (shape == sheet->shapes.end()) return false;
  if (sheet->protection) {
    message = MessageBox{"Text Box", "The cell or chart you're trying to change is on a protected sheet.", false,
                         std::nullopt};
    return false;
  }
  text_box::EditState e;
  e.draft = shape->text;
  e.initial_text = shape->text;
  e.document = doc->id;
  e.sheet = static_cast<std::size_t>(doc->workbook->active_sheet);
  e.shape = id;
  text_box_edit = std::move(e);
  selected_object = id;
  grid_input.drag = std::monostate{};
  grid_input.selecting = false;
  return true;
}

std::optional<std::string> SheetApp::commit_text_box_edit() {
  if (!text_box_edit) return std::nullopt;
  text_box::EditState taken = std::move(*text_box_edit);
  text_box_edit.reset();
  const auto* doc = session.doc();
  if (!doc || doc->id != taken.document || static_cast<std::size_t>(doc->workbook->active_sheet) != taken.sheet) {
    text_box_edit = std::move(taken);
    return "The text box's worksheet is no longer active.";
  }
  if (taken.draft != taken.initial_text) {
    auto r = session.run("shape.setText", json{{"id", taken.shape}, {"text", taken.draft}});
    if (!r) {
      text_box_edit = std::move(taken);
      return r.error();
    }
  }
  after_engine();
  return std::nullopt;
}

void SheetApp::run_or_alert(std::string_view id, const json& params) {
  if (id == "file.print") {
    print_now(params);
    return;
  }
  if (engine::paper::PrintRun::runs(id, params)) {
    run_in_background_or_alert(id, params);
    return;
  }
  if (auto r = run(id, params); !r && !failure_shown_) alert(r.error());
}

void SheetApp::alert(std::string_view text) {
  if (text.find("is not available right now") != std::string_view::npos) {
    toast = std::pair{std::string(text), control::now_ms()};
    return;
  }
  message = MessageBox{"Tallymor", clean_error(text), false, std::nullopt};
}

void SheetApp::replace_confirmed(const MessageBox& box) {
  const auto& [command, path] = *box.confirm_replace;
  if (engine::paper::PrintRun::runs(command)) {
    // The export draws in the background; the File view that asked closes as it begins.
    run_in_background_or_alert(command, json{{"path", path}});
    backstage.reset();
    return;
  }
  if (auto r = run(command, json{{"path", path}}); !r) {
    message = MessageBox{"Tallymor", clean_error(r.error()), false, std::nullopt};
    return;
  }
  // The File view that asked closes as after any finished export.
  backstage.reset();
  if (box.close_after || box.quit_after) close_after_save(box.quit_after);
}

void SheetApp::close_after_save(bool quit_after) {
  const auto* doc = session.doc();
  if (!doc || doc->changed()) return;
  run_or_alert("file.close", json{{"force", true}});
  if (quit_after) (void)request_quit(false);
}

namespace {
// What a workbook read from a pipe is called: a named pipe keeps its name; a descriptor
// (`tallymor <(make_csv)` reads /dev/fd/63) says only that it came through a pipe.
std::string pipe_title(const std::string& path) {
  const std::filesystem::path p(path);
  if (p.parent_path().filename() != "fd") return path;
  return "Pipe (fd " + p.filename().string() + ")";
}
}  // namespace

struct SheetApp::PipeRead {
  std::mutex mu;
  std::optional<std::expected<std::string, std::string>> bytes;
  std::function<void()> wake;
  std::string path;
};

bool SheetApp::read_pipe_beside(const std::string& path, Opened done) {
  struct stat st {};
  if (!services.pickers_beside || ::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  if (pipe_read_) {
    std::expected<json, std::string> busy =
        std::unexpected("We can't open '" + path + "' yet: '" + pipe_read_->path + "' is still being read.");
    if (done) done(*this, busy);
    else message = MessageBox{"Tallymor", busy.error(), false, std::nullopt};
    return true;
  }
  auto read = std::make_shared<PipeRead>();
  read->wake = wake_window_;
  read->path = path;
  try {
    std::thread([read] {
      // The reader stops at the size limit, so an endless pipe costs at most that much.
      auto got = engine::io::read_file(read->path);
      std::function<void()> wake;
      {
        std::lock_guard lock(read->mu);
        read->bytes = got ? std::expected<std::string, std::string>(std::move(*got))
                          : std::unexpected(std::move(got.error().message));
        wake = read->wake;
      }
      if (wake) wake();
    }).detach();
  } catch (const std::system_error&) {
    return false;  // read here instead
  }
  pipe_read_ = std::move(read);
  pipe_done_ = std::move(done);
  return true;
}

void SheetApp::take_pipe_bytes() {
  if (!pipe_read_) return;
  std::optional<std::expected<std::string, std::string>> bytes;
  {
    std::lock_guard lock(pipe_read_->mu);
    bytes = std::move(pipe_read_->bytes);
  }
  if (!bytes) return;
  const std::string path = pipe_read_->path;
  auto done = std::move(pipe_done_);
  pipe_read_.reset();
  pipe_done_ = nullptr;
  std::expected<json, std::string> r = std::unexpected(std::string());
  if (*bytes) {
    r = open_loaded(pipe_title(path), **bytes);
  } else {
    r = std::unexpected(bytes->error());
    message = MessageBox{"Tallymor", clean_error(r.error()), false, std::nullopt};
  }
  if (done) done(*this, r);
}

void SheetApp::open_path(const std::string& path) {
  if (read_pipe_beside(path, nullptr)) return;
  auto r = run("file.open", json{{"path", path}});
  if (r)
    after_open(path, *r);
  else if (r.error().find(kPasswordProtected) != std::string::npos)
    open_dialog("openPassword", json{{"path", path}});
  else
    message = MessageBox{"Tallymor", clean_error(r.error()), false, std::nullopt};
  after_engine();
}

void SheetApp::after_open(const std::optional<std::string>& path, const json& result) {
  backstage.reset();
  if (path) {
    lists::remove_recent(state.recent, *path);
    state.recent.insert(state.recent.begin(), *path);
    if (state.recent.size() > kRecentMax) state.recent.resize(kRecentMax);
  }
  show_open_warnings(result);
}

void SheetApp::show_open_warnings(const json& result) {
  const json* list = member(result, "warnings");
  std::vector<std::string> w = list ? lists::text_elements(*list, false) : std::vector<std::string>{};
  if (w.empty()) {
    notice().reset();
    return;
  }
  if (!lists::macro_warnings(*list).empty()) {
    notice() = Notice{"This workbook contains VBA macros. Tallymor keeps them intact when you save, but does not run them.",
                    true, std::pair<std::string, std::string>{"What this means", "macros"}};
  } else if (w.size() == 1) {
    notice() = Notice{w[0], false, std::nullopt};
  } else {
    notice() = Notice{std::to_string(w.size()) + " items in this file were handled differently. First: " + w[0], false,
                    std::nullopt};
  }
}

void SheetApp::open_pending_loads() {
  if (!services.pending_loads) return;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> loads;
  {
    std::lock_guard lock(services.pending_loads->first);
    loads = std::move(services.pending_loads->second);
    services.pending_loads->second.clear();
  }
  for (auto& [name, bytes] : loads)
    (void)open_loaded(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::expected<json, std::string> SheetApp::open_loaded(const std::string& name, std::string_view bytes) {
  std::string b64 = engine::io::base64_encode(bytes);
  auto r = run("file.open", json{{"base64", b64}, {"name", name}});
  if (r) {
    backstage.reset();
    show_open_warnings(*r);
  } else if (r.error().find(kPasswordProtected) != std::string::npos) {
    backstage.reset();
    open_dialog("openPassword", json{{"base64", std::move(b64)}, {"name", name}});
  } else {
    message = MessageBox{"Tallymor", clean_error(r.error()), false, std::nullopt};
  }
  after_engine();
  return r;
}

void SheetApp::paste_external(const std::string& text, const std::optional<std::string>& html) {
  json args{{"text", text}};
  if (html)
    args["html"] = *html;
  else if (services.get_clipboard_html)
    if (auto html = services.get_clipboard_html()) args["html"] = std::move(*html);
  auto r = run("edit.paste", args);
  if (!r)
    alert(r.error());
  else if (r->contains("warnings"))
    show_open_warnings(*r);  // texts cut to what a cell holds, said as an import says it
}

void SheetApp::copy_to_clipboard(platform::FrameOutput& output, std::string_view id) {
  auto r = run(id, json{{"html", static_cast<bool>(services.set_clipboard_html)}});
  if (!r) {
    alert(r.error());
    return;
  }
  auto text = text_param(*r, "text");
  if (!text) return;
  if (auto html = text_param(*r, "html"); html && services.set_clipboard_html) {
    auto handed = services.set_clipboard_html(*html, *text);
    if (handed) return;
    ui::log::warn(kTarget, "HTML clipboard unavailable; copying plain text: " + handed.error());
  }
  output.copied_text = std::move(*text);
}

void SheetApp::print_now(const json& params) {
  auto hand_on = [](SheetApp& app, const std::expected<json, std::string>& r) { app.hand_to_printer(r); };
  if (auto now = run_in_background("file.print", params, hand_on)) hand_to_printer(*now);
}

void SheetApp::hand_to_printer(const std::expected<json, std::string>& r) {
  if (!r) {
    print_failed(r.error());
    return;
  }
  auto b64 = text_param(*r, "base64");
  if (!b64) return;
  auto pdf = engine::io::base64_decode(*b64);
  if (!pdf) {
    message = MessageBox{"Tallymor", "Couldn't decode the generated PDF.", false, std::nullopt};
    return;
  }
  if (!services.print_pdf) return;
  services.print_pdf(std::span(reinterpret_cast<const std::uint8_t*>(pdf->data()), pdf->size()),
                     [inbox = print_inbox_](PrintFailure f) {
                       std::function<void()> wake;
                       {
                         std::lock_guard lock(inbox->mu);
                         inbox->failures.push_back(std::move(f));
                         wake = inbox->wake;
                       }
                       if (wake) wake();
                     });
}

void SheetApp::show_print_failures() {
  std::vector<PrintFailure> failures;
  {
    std::lock_guard lock(print_inbox_->mu);
    failures = std::exchange(print_inbox_->failures, {});
  }
  for (const PrintFailure& f : failures) {
    if (message) break;  // one box at a time; the rest are in the log
    std::string text = f.no_opener       ? std::string("No program to open the PDF is installed.")
                       : f.path.empty() ? "The PDF to print could not be written: " + f.why + "."
                                        : "The PDF could not be opened: " + f.why + ".";
    if (f.path.empty()) {
      message = MessageBox{"Print", text, false, std::nullopt};
      continue;
    }
    text += " It was written to \"" + f.path + "\". Save a copy to keep it elsewhere.";
    message = MessageBox{"Print", text, false, std::nullopt};
    message->save_copy_of = f.path;
  }
}

void SheetApp::save_print_copy(const std::string& path) {
  const auto* doc = session.doc();
  std::string name = doc ? doc->display_title() : "Book1";
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  name += ".pdf";
  auto picked_copy = [path](SheetApp& app, Picked picked) {
    if (picked && !*picked) return;  // cancelled
    if (picked) {
      std::error_code ec;
      std::filesystem::copy_file(path, **picked, std::filesystem::copy_options::overwrite_existing, ec);
      if (ec) app.message = MessageBox{"Print", "The copy could not be saved: " + ec.message() + ".", false, std::nullopt};
      return;
    }
    // No picker could be shown: the Save As page asks for the path, with PDF chosen.
    app.ask_path_in_window(backstage::Page::SaveAs, picked.error());
    if (app.backstage) app.backstage->save_type = "pdf";
  };
  if (services.pick_save)
    // The printed file is written already: it is copied whichever workbook is in front.
    pick_beside([pick = services.pick_save, name] { return pick(name); }, picked_copy, PickFor::Window);
  else
    picked_copy(*this, std::unexpected(std::string()));
}

std::vector<std::string> SheetApp::used_fonts() const {
  std::vector<std::string> names;
  const auto* doc = session.doc();
  if (!doc) return names;
  const auto& wb = *doc->workbook;
  for (std::size_t i = 0; i < wb.styles.size(); ++i)
    names.push_back(wb.styles.get(static_cast<model::style::StyleId>(i)).font.name);
  names.push_back(wb.theme.major_font);
  names.push_back(wb.theme.minor_font);
  lists::shape_font_names(wb, names);
  return names;
}

void SheetApp::after_engine() {
  follow_front();
  // What was opened for a workbook closes with it.
  dialogs::close_for_closed(*this);
  if (chart_pane_doc && !doc_open(*chart_pane_doc)) {
    if (task_pane == "formatChart") task_pane.reset();
    chart_pane_doc.reset();
  }
  auto requests = std::move(session.ui_requests);
  session.ui_requests.clear();
  for (auto& req : requests) {
    if (auto* m = std::get_if<engine::UiRequest::ShowMessage>(&req.v)) {
      message = MessageBox{"Tallymor", m->text, false, std::nullopt};
    } else if (auto* o = std::get_if<engine::UiRequest::OpenExternal>(&req.v)) {
      if (!services.open_external) continue;
      if (link_opens_without_asking(o->text))
        services.open_external(o->text);
      else
        message = MessageBox{"Tallymor", "Open \"" + o->text + "\"? It is not a web or e-mail address; open it only if you trust the workbook.",
                             false, o->text};
    } else if (auto* d = std::get_if<engine::UiRequest::OpenDialog>(&req.v)) {
      open_dialog(d->dialog, d->params ? *d->params : json::object());
    } else if (auto* e = std::get_if<engine::UiRequest::StartEdit>(&req.v)) {
      // A formula start such as "=SUM(" is shown in the interface's spelling.
      std::optional<std::string> text = e->text;
      if (const auto* doc = session.doc(); text && doc)
        text = formula_locale::display_template(*text, state.language == i18n::Language::Es, doc->workbook.get(),
                                                static_cast<std::size_t>(doc->workbook->active_sheet));
      begin_edit(std::move(text));
    }
  }
}

std::optional<std::uint64_t> SheetApp::form_holds_change() const {
  for (const dialogs::Dialog* d = dialog ? &*dialog : nullptr; d; d = d->return_to.get())
    if (dialogs::holds_change(*d)) {
      if (d->origin) return d->origin->first;
      if (const auto* doc = session.doc()) return doc->id;
    }
  return std::nullopt;
}

std::vector<std::string> SheetApp::modified_documents() const {
  std::vector<std::string> out;
  const auto held = form_holds_change();
  for (const auto& doc : session.docs)
    if (doc.changed() || held == doc.id) out.push_back(doc.display_title());
  return out;
}

std::expected<void, std::string> SheetApp::request_quit(bool force) {
  close_picker();
  // An entry being typed is a change like any other: committed first, then asked about.
  if (!force && !commit_open_edits())
    return std::unexpected(std::string("The entry being edited was refused, so the window stays open; the message box says why."));
  auto modified = modified_documents();
  if (force || modified.empty()) {
    quit = true;
    return {};
  }
  std::string names;
  for (const auto& m : modified) names += (names.empty() ? "'" : ", '") + m + "'";
  std::string text = "Unsaved changes in " + names + " will be lost.";
  // The question of File > Close, about the first changed document, which comes to the
  // front; its answer carries on quitting (save_changes_page). A form holding typed
  // changes is asked about first, on its own document.
  const auto held = form_holds_change();
  for (std::size_t i = 0; i < session.docs.size(); ++i)
    if (held ? session.docs[i].id == *held : session.docs[i].changed()) {
      session.active = i;
      break;
    }
  if (const auto* doc = session.doc()) open_dialog("saveChanges", json{{"title", doc->display_title()}, {"quit", true}});
  return std::unexpected(text + " Run again with force: true to quit without saving.");
}

void SheetApp::raw_input_hook(platform::FrameInput& input) {
  drop_input_for_picker(input);
  for (const auto& e : input.events)
    if (const auto* f = std::get_if<platform::FocusEvent>(&e)) window_focused_ = f->focused;
  // An agent's next batch waits while the window still holds input back for later
  // frames, so what it queued never piles up there.
  if (!synthetic.empty() && !input.held_over) {
    for (auto& e : synthetic.front()) input.push(std::move(e));
    synthetic.pop_front();
  }
  if (dialog && !message && ImGui::GetCurrentContext())
    dialogs::paste_special_keys(*this, input, ImGui::GetIO().WantTextInput || dialog_field_focused_);
}

std::string SheetApp::title() const {
  const auto* doc = session.doc();
  if (!doc) return "Tallymor";
  return doc->display_title() + (doc->changed() ? " \u2014 Edited" : "");
}

void SheetApp::note_in_status(platform::Window& window, std::string_view text) {
  status_note = std::pair{std::string(text), control::now_ms()};
  window.request_repaint_after(kStatusNoteLasts);
}

void SheetApp::logic(platform::Window& window) {
  if (auto dark = desktop_theme.take_change(); dark && state.system_theme && *dark != state.dark) state.dark = *dark;
  // The toolkit knows the window's size from the frame's start: requests answered before the
  // first frame is drawn see it too.
  if (const ImGuiViewport* vp = ImGui::GetMainViewport()) window_size = {vp->Size.x, vp->Size.y};
  {
    std::lock_guard lock(print_inbox_->mu);
    if (!print_inbox_->wake) print_inbox_->wake = [w = window.waker()] { w.wake(); };
  }
  if (!wake_window_) wake_window_ = [w = window.waker()] { w.wake(); };
  take_picker_answer();
  take_pipe_bytes();
  control::poll(*this, &window);
  if (auto why = window.take_paste_failure()) note_in_status(window, kPasteUnanswered);
  open_pending_loads();
  print_step();
  // The status bar counts the pages while a print draws.
  if (print_job) window.request_repaint_after(std::chrono::milliseconds(100));
  show_print_failures();
  // The look follows the state whoever changed it (a command, `ui.set`, the desktop), and
  // after the requests above, so this frame already draws it.
  if (!fonts_ready_ || theme::Tokens::get().dark != state.dark) {
    theme::apply(state.dark);
    fonts_ready_ = true;
    window.request_repaint();
  }
  float scale = static_cast<float>(std::clamp<int>(state.interface_scale, 75, 200)) / 100.f;
  ImGuiIO& io = ImGui::GetIO();
  if (std::abs(io.FontGlobalScale - scale) > 0.001f) {
    io.FontGlobalScale = scale;
    window.request_repaint();
  }
  // The drawing that follows speaks the language chosen so far, control requests included.
  i18n::set_current(window.memory(), state.language);
  if (language_shown_ != state.language || workbook_fonts_changed()) update_fonts(window.fonts());
  if (!session.has_doc()) session.new_workbook();
  if (!synthetic.empty()) window.request_repaint();
}

bool SheetApp::workbook_fonts_changed() {
  // Workbook fonts are bound only once the installed faces are known.
  const auto* doc = session.doc();
  if (!doc || !fonts::catalog_ready()) return false;
  const auto& styles = doc->workbook->styles;
  std::pair<const void*, std::size_t> key{doc->workbook.get(), styles.size()};
  if (key == fonts_key_) return false;
  fonts_key_ = key;
  std::vector<std::string> names;
  for (auto& name : used_fonts())
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  // Every font binds, installed or not: it draws in the faces it prints in.
  auto installed = std::move(names);
  if (installed == bound_fonts_) return false;
  bound_fonts_ = std::move(installed);
  return true;
}

void SheetApp::update_fonts(platform::FontAtlas& atlas) {
  // Japanese puts its own Han forms before the Chinese ones.
  auto ja = [](i18n::Language l) { return l == i18n::Language::Ja; };
  if (!fonts_language || ja(*fonts_language) != ja(state.language) || bound_fonts_ != fonts_bound_for_) {
    atlas.install(std::make_shared<platform::FontDefinitions>(theme::font_definitions_with(state.language, bound_fonts_)));
    fonts_bound_for_ = bound_fonts_;
  }
  // The interface texts of the language join the atlas in one rebuild.
  for (const auto& row : i18n::rows(state.language)) atlas.bake_text(row.text);
  fonts_language = state.language;
  language_shown_ = state.language;
}

void SheetApp::draw_message_box(platform::Window& window, widgets::Area& area) {
  if (!message) return;
  // A window over everything keeps the toolkit's widgets behind the box from reacting.
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::Begin("##message_block", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoMove);
  ImGui::End();
  const MessageBox box = *message;
  seen(message->title);
  seen(message->text);
  bool accepted = false;
  if (widgets::message_box(area, message, {vp->Size.x, vp->Size.y}, &accepted)) {
    if (accepted && box.confirm_quit) quit = true;
    if (accepted && box.confirm_open && services.open_external) services.open_external(*box.confirm_open);
    if (accepted && box.confirm_replace) replace_confirmed(box);
    if (accepted && box.save_copy_of) save_print_copy(*box.save_copy_of);
    // Not replacing: the File view's path entry that asked takes the keyboard again.
    if (!accepted && box.confirm_replace && backstage && backstage->save_entry) backstage->save_entry->focus = true;
    window.request_repaint();
  }
}

bool SheetApp::keytip_step(platform::FrameInput& input, bool text_field_focused, bool popup_open) {
  if (backstage) return false;
  const bool was_on = keytips.on();
  const std::string was_typed(keytips.typed_or_empty());
  const bool pointer_down = std::ranges::any_of(input.events, [](const platform::Event& e) {
    const auto* b = std::get_if<platform::PointerButton>(&e);
    return b && b->pressed;
  });
  bool allowed = !edit && !dialog && !message && !text_box_edit && !text_field_focused &&
                 (keytips.typed() != nullptr || !popup_open);
  auto actions = keytips.process(input, allowed, window_focused_, keytip_table);
  for (const auto& entry : actions) {
    using K = keytips::Entry::Kind;
    json args = entry.args.empty() ? json::object() : json::parse(entry.args, nullptr, false);
    if (args.is_discarded()) args = json::object();
    switch (entry.kind) {
      case K::RibbonTab:
        if (auto r = run("ui.ribbonTab", json{{"tab", entry.text}}); !r) alert(r.error());
        state.ribbon_collapsed = false;
        break;
      case K::CommandIfRegistered:
        if (!engine::cmd::find_command(entry.text)) break;
        [[fallthrough]];
      case K::Command:
        run_or_alert(entry.text, args);
        break;
      case K::Dialog:
        open_dialog(entry.text, args);
        break;
      case K::Control:
        keytip_control = entry.text;
        break;
    }
  }
  return was_on && (!keytips.on() || keytips.typed_or_empty() != was_typed) && !pointer_down;
}

void SheetApp::text_box_step(platform::FrameInput& input) {
  if (!text_box_edit) return;
  std::optional<Vec2> pressed_at;
  for (const auto& e : input.events)
    if (const auto* b = std::get_if<platform::PointerButton>(&e); b && b->pressed && !pressed_at) pressed_at = Vec2{b->x, b->y};
  switch (text_box::before_ui(*text_box_edit, input, pressed_at)) {
    case text_box::FrameAction::Cancel:
      text_box_edit.reset();
      break;
    case text_box::FrameAction::Commit:
      if (auto failed = commit_text_box_edit()) message = MessageBox{"Text Box", clean_error(*failed), false, std::nullopt};
      break;
    case text_box::FrameAction::Keep:
      break;
  }
}

void SheetApp::serve_menu(platform::FrameOutput& output) {
  menu_bar::Handlers h;
  auto params = [](const std::string& text) {
    json p = json::parse(text, nullptr, false);
    return p.is_discarded() ? json::object() : p;
  };
  h.run_or_alert = [&](const std::string& id, const std::string& p) { run_or_alert(id, params(p)); };
  h.open_dialog = [&](const std::string& name, const std::string& p) { open_dialog(name, params(p)); };
  h.copy_to_clipboard = [&](const std::string& id) { copy_to_clipboard(output, id); };
  if (services.open_external) h.open_external = services.open_external;
  h.text_edit = [&](menu_bar::TextEditCommand::Kind kind) {
    using K = menu_bar::TextEditCommand::Kind;
    if (edit && !text_box_edit) {
      // The cell editor takes the clipboard as the window system hands over its keys: the
      // paste reads it as the frame applying it begins.
      synthetic.push_back({kind == K::Paste ? platform::Event(platform::PasteEvent{{}, true})
                           : kind == K::Cut ? platform::Event(platform::CutEvent{})
                                            : platform::Event(platform::CopyEvent{})});
      return;
    }
    // The text box editor gets its clipboard keys as if typed.
    press_in_editor(kind == K::Cut ? platform::key::kX : kind == K::Copy ? platform::key::kC : platform::key::kV,
                    platform::kModCtrl);
  };
  // The Edit menu's clipboard rows act on the text being edited (Undo and Redo do by
  // every road, in run).
  menu_bar::serve(menu, text_box_edit.has_value() || edit.has_value(), h);
}

void SheetApp::press_in_editor(int key, int mods) {
  synthetic.push_back({platform::KeyEvent{key, mods, true, false}, platform::KeyEvent{key, mods, false, false}});
}

void SheetApp::close_overlays(platform::Memory& memory) {
  tabs.menu.reset();
  if (const bool* open = memory.get<bool>(formula_bar::kNamesListKey); open && *open)
    memory.insert(formula_bar::kNamesListKey, false);
}

void SheetApp::draw_title_bar(platform::Window& window, Rect rect) { ribbon::title_bar(*this, window, rect); }

void SheetApp::auto_save_step(double now) {
  const auto* doc = session.doc();
  if (!doc) return;
  std::optional<std::string_view> path;
  if (doc->path) path = *doc->path;
  if (!frame::auto_save_due(auto_save, edit.has_value(), now, last_auto_save_ms, doc->changed(), path)) return;
  last_auto_save_ms = now;
  store_view_state();
  // A save that fails once would fail every two seconds: AutoSave switches itself off.
  if (!session.run("file.save", json::object())) auto_save = false;
}

void SheetApp::ui(platform::Window& window) {
  auto frame_start = std::chrono::steady_clock::now();
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  window_size = {vp->Size.x, vp->Size.y};
  ImGui::SetNextWindowPos(vp->WorkPos);
  ImGui::SetNextWindowSize(vp->WorkSize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                           ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::Begin("##root", nullptr, flags);
  // Only the root window goes without padding; the menus keep theirs.
  ImGui::PopStyleVar(2);
  platform::Painter p;
  if (frame::typing_follows_tab(window.memory())) window.request_repaint();
  // While a message box shows, its keys are taken before anything behind it reads them:
  // the edit it refused neither closes nor commits again, nor takes what is typed.
  std::vector<platform::Event> box_keys;
  if (message) box_keys = widgets::take_message_box_keys(window.input());
  pointer_gate.update(frame::toolkit_covers(), window.input().events);
  widgets::Area area = frame::toolkit_area(window, p);
  // Escape stops a print drawing in the background before anything else reads the key;
  // a message box's question keeps its keys.
  if (print_job && !message && window.input().consume_key(0, platform::key::kEscape)) stop_print();
  text_box_step(window.input());
  keytip_control.reset();
  // A field showing the caret keeps the keys: key tips do not start over it.
  const bool field_focused = window.memory().get<std::string>(widgets::kFocusKey) != nullptr;
  const bool popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) || pointer_gate.overlaid;
  // A popup of the old sequence closes; one of the new sequence is opened again by its control.
  if (keytip_step(window.input(), ImGui::GetIO().WantTextInput || field_focused, popup_open)) {
    ImGui::ClosePopupsOverWindow(nullptr, false);
    close_overlays(window.memory());
  }
  // Escape closes an open drop-down or menu before anything under it reads the key.
  if (popup_open && window.input().consume_key(0, platform::key::kEscape)) {
    ImGui::ClosePopupsOverWindow(nullptr, false);
    close_overlays(window.memory());
  }
  // Menu shortcuts are taken before any panel reads the keys; nothing behind a message box
  // acts. A small field showing the caret (the name box, a tab's rename) first lets go of
  // the keyboard, committing as a click elsewhere would; the item acts in the next frame,
  // so it neither finds the field's text unwritten nor leaves the field typing on.
  window.memory().remove(widgets::kLetGoKey);
  if (!message) {
    menu_bar::take_shortcuts(menu, window.input());
    const auto* focus = window.memory().get<std::string>(widgets::kFocusKey);
    if (menu.pending() && focus && !input::is_editor_focus(*focus) && !std::exchange(letting_go_, true)) {
      window.memory().insert(widgets::kLetGoKey, true);
    } else {
      letting_go_ = false;
      serve_menu(window.output());
    }
  }
  // A document made or activated by what ran so far is shown, not the File view of the last.
  follow_document();
  follow_front();
  menu.sync_checks(state.system_theme, state.dark);
  install_panels(*this);

  frame::LayoutInput li;
  li.window = Rect{{vp->WorkPos.x, vp->WorkPos.y}, {vp->WorkPos.x + vp->WorkSize.x, vp->WorkPos.y + vp->WorkSize.y}};
  li.ribbon = static_cast<bool>(hooks.ribbon);
  li.ribbon_collapsed = state.ribbon_collapsed;
  if (notice()) li.notice = widgets::notice_bar_height(*notice());
  li.formula_bar = hooks.formula_bar.draw && session.prefs.formula_bar;
  li.formula_bar_height = hooks.formula_bar.height;
  li.status_bar = hooks.status_bar && state.status_bar;
  li.sheet_tabs = static_cast<bool>(hooks.sheet_tabs);
  li.backstage = backstage.has_value();
  if (hooks.pivot_pane.width && hooks.pivot_pane.draw) li.pivot_pane = hooks.pivot_pane.width(*this);
  if (hooks.task_pane.width && hooks.task_pane.draw) li.task_pane = hooks.task_pane.width(*this);
  layout = frame::compute_layout(li);
  const frame::FrameLayout& l = *layout;

  menu.windows = open_windows();
  draw_title_bar(window, l.title);
  // The panels under the toolkit's windows (the ribbon's body, the bars, the tabs, the
  // panes, the grid) never act on what a pop-up over them owns.
  area.pointer = pointer_gate.apply(area.pointer);
  if (l.backstage) {
    p.rect_filled(*l.backstage, theme::Tokens::get().chrome);
    if (hooks.backstage) hooks.backstage(*this, window, area, *l.backstage);
  } else {
    // The File view closed by another road: its fields let go of the keyboard.
    widgets::drop_focus_under(window.memory(), widgets::kViewFields);
  }
  if (!l.task_pane) widgets::drop_focus_under(window.memory(), widgets::kPaneFields);
  if (!grid_input.filter_menu) widgets::drop_focus_under(window.memory(), widgets::kPopupFields);
  if (l.ribbon) hooks.ribbon(*this, window, area, *l.ribbon);
  if (l.notice) {
    area.cursor = l.notice->min;
    if (auto open = widgets::notice_bar(area, notice(), l.notice->width())) open_dialog(*open, json::object());
  }
  if (l.formula_bar) hooks.formula_bar.draw(*this, window, area, *l.formula_bar);
  if (l.status_bar) hooks.status_bar(*this, window, area, *l.status_bar);
  if (l.sheet_tabs) hooks.sheet_tabs(*this, window, area, *l.sheet_tabs);
  if (l.pivot_pane) hooks.pivot_pane.draw(*this, window, area, *l.pivot_pane);
  if (l.task_pane) hooks.task_pane.draw(*this, window, area, *l.task_pane);
  if (l.grid) {
    auto grid_start = std::chrono::steady_clock::now();
    if (hooks.grid) hooks.grid(*this, window, area, *l.grid);
    perf.grid_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - grid_start).count();
  }
  p.emit(ImGui::GetWindowDrawList());
  formula_bar::finish_frame(window, popups);
  popups.clear();
  ImGui::End();

  // The open dialog, over the grid and under the message box.
  dialogs::show(*this, window);
  const auto* focus_now = window.memory().get<std::string>(widgets::kFocusKey);
  dialog_field_focused_ = focus_now && focus_now->starts_with(widgets::kDialogFields);
  // A box that cut what was typed or pasted into it says so in the status bar.
  if (const auto* note = window.memory().get<std::string>(widgets::kFieldNoteKey)) {
    note_in_status(window, *note);
    window.memory().remove(widgets::kFieldNoteKey);
  }

  // Message box and toast paint over everything.
  platform::Painter top;
  widgets::Area top_area = frame::toolkit_area(window, top);
  window.input().give_back(std::move(box_keys));
  draw_message_box(window, top_area);
  std::optional<Rect> toast_rect;
  if (grid_rect) toast_rect = Rect{{(*grid_rect)[0], (*grid_rect)[1]}, {(*grid_rect)[0] + (*grid_rect)[2], (*grid_rect)[1] + (*grid_rect)[3]}};
  else if (l.grid) toast_rect = l.grid;
  if (toast) seen(toast->first);
  if (auto again = widgets::toast(top_area, toast, toast_rect, control::now_ms()))
    window.request_repaint_after(std::chrono::milliseconds(static_cast<long>(*again)));
  top.emit(ImGui::GetForegroundDrawList());

  if (!shots.empty()) {
    control::issue_screenshots(shots, control::now_ms(), window);
    control::collect_screenshots(*this, window);
  }
  auto end = std::chrono::steady_clock::now();
  perf.frame_ms = std::chrono::duration<double, std::milli>(end - frame_start).count();
  if (last_frame_) {
    double gap = std::chrono::duration<double, std::milli>(end - *last_frame_).count();
    if (gap > 0) perf.fps = perf.fps * 0.9 + 100.0 / gap;
  }
  last_frame_ = end;
  accessible = widgets::take_frame(window.memory());
  auto_save_step(control::now_ms());
  if (session.doc()) {
    std::string t = title();
    std::string shown = t == "Tallymor" ? t : t + " - Tallymor";
    if (window_title != shown) {
      window.set_title(shown);
      window_title = shown;
    }
  }
}

}  // namespace ui
