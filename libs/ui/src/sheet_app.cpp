#include "ui/sheet_app.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/addr.h"
#include "core/text.h"
#include "engine/data.h"
#include "engine/display.h"
#include "model/features.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/fonts.h"
#include "ui/formula_bar/formula_bar.h"
#include "ui/formula_bar/formula_locale.h"
#include "ui/formula_bar/host.h"
#include "ui/i18n.h"
#include "ui/log.h"
#include "ui/platform/fonts.h"
#include "ui/platform/painter.h"
#include "ui/platform/window.h"
#include "ui/theme.h"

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
constexpr double kToastMs = 3000;
constexpr float kTitleBar = 34, kHeaderW = 48, kHeaderH = 22, kColW = SheetApp::kColWidth, kRowH = SheetApp::kRowHeight;

std::string column_letters(std::uint32_t col) {
  std::string s;
  for (std::uint32_t c = col + 1; c > 0; c = (c - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
  return s;
}

// A plain view of the active sheet: headers, grid lines and the cells' display texts.
void paint_sheet(platform::Painter& p, const engine::DocState& doc, Rect area, bool dark) {
  const auto& wb = *doc.workbook;
  const auto* sheet = wb.sheet(static_cast<std::size_t>(wb.active_sheet));
  // The sheet stays light in both looks; only the headers follow the chrome.
  const theme::Tokens& tk = dark ? theme::Tokens::dark_set() : theme::Tokens::light();
  Color bg = tk.sheet, head = tk.header, line = tk.gridline, ink = Color::rgb(0, 0, 0);
  p.rect_filled(area, bg);
  p.rect_filled({area.min, {area.max.x, area.min.y + kHeaderH}}, head);
  p.rect_filled({area.min, {area.min.x + kHeaderW, area.max.y}}, head);
  auto cols = static_cast<std::uint32_t>(std::max(0.f, (area.width() - kHeaderW) / kColW) + 1);
  auto rows = static_cast<std::uint32_t>(std::max(0.f, (area.height() - kHeaderH) / kRowH) + 1);
  p.clip(area);
  for (std::uint32_t c = 0; c <= cols; ++c) {
    float x = area.min.x + kHeaderW + static_cast<float>(c) * kColW;
    p.line({x, area.min.y}, {x, area.max.y}, Stroke{1, line});
    if (c < cols) p.text({x + kColW / 2 - 4, area.min.y + 3}, column_letters(c), 14, tk.header_text);
  }
  for (std::uint32_t r = 0; r <= rows; ++r) {
    float y = area.min.y + kHeaderH + static_cast<float>(r) * kRowH;
    p.line({area.min.x, y}, {area.max.x, y}, Stroke{1, line});
    if (r < rows) p.text({area.min.x + 6, y + 3}, std::to_string(r + 1), 14, tk.header_text);
  }
  if (!sheet) return;
  for (std::uint32_t r = 0; r < rows; ++r)
    for (std::uint32_t c = 0; c < cols; ++c) {
      std::string t = engine::display::cell_text(wb, *sheet, r, c);
      if (t.empty()) continue;
      p.text({area.min.x + kHeaderW + static_cast<float>(c) * kColW + 4, area.min.y + kHeaderH + static_cast<float>(r) * kRowH + 3},
             std::move(t), 14, ink);
    }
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
  return std::string(at == std::string_view::npos ? text : text.substr(at + 3));
}

SheetApp::SheetApp(engine::Session s, Services sv) : session(std::move(s)), services(std::move(sv)) {}

namespace {

constexpr std::string_view kTextBoxFirst[] = {
    "sheet.next",     "sheet.previous", "sheet.move",     "sheet.hide",          "sheet.unhide",   "sheet.activate",
    "home.insertSheet", "home.deleteSheet", "edit.undo",  "edit.redo",           "object.move",    "object.delete",
    "window.activate", "view.newWindow", "view.hideWindow", "view.unhideWindow"};

constexpr std::string_view kPages[] = {"home", "new", "open", "info", "saveAs", "print", "export", "options"};

// A File view page name in any letter case, as its canonical spelling.
std::optional<std::string> parse_page(std::string_view text) {
  for (auto p : kPages)
    if (core::text::iequals_ascii(text, p)) return std::string(p);
  return std::nullopt;
}

const json* member(const json& p, const char* key) {
  if (!p.is_object()) return nullptr;
  auto it = p.find(key);
  return it == p.end() ? nullptr : &*it;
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
  if (id == "ui.notice") {
    if (!app.notice) return R(json(nullptr));
    json action = app.notice->action ? json::array({app.notice->action->first, app.notice->action->second}) : json(nullptr);
    return R(json{{"action", action}, {"kind", app.notice->warning ? "warning" : "info"}, {"text", app.notice->text}});
  }
  if (id == "ui.notice.dismiss") {
    app.notice.reset();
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
      app.open_backstage("home");
    } else {
      std::string t(core::text::trim(*page));
      if (t.empty() || t == "close" || t == "none") {
        app.backstage.reset();
      } else if (auto parsed = parse_page(t)) {
        app.open_backstage(*parsed);
      } else {
        return R(std::unexpected("unknown File page " + json(t).dump() +
                                 " (use home, new, open, info, saveAs, print, export, options or close)"));
      }
    }
    return R(json{{"page", app.backstage ? json(*app.backstage) : json(nullptr)}});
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

std::expected<json, std::string> SheetApp::run(std::string_view id, const json& params) {
  const json& p = params.is_null() ? json::object() : params;
  if (id == "file.save" || id == "file.saveAs" || id == "file.saveBytes") store_view_state();
  if (id == "app.quit") {
    bool force = flag(p, "force").value_or(false);
    if (auto r = request_quit(force); !r) return std::unexpected(r.error());
    return json{{"quit", true}};
  }
  if (auto r = run_ui_command(*this, id, p)) {
    if (id == "view.darkMode" || id == "view.theme") fonts_ready_ = false;
    return *r;
  }
  auto r = session.run(id, p);
  after_engine();
  if (id == "file.exportPdf" && r && services.download && r->is_object() && !r->contains("path")) {
    if (auto b = text_param(*r, "base64")) {
      if (auto bytes = decode_base64(*b)) {
        const auto* doc = session.doc();
        std::string name = doc ? doc->display_title() : "Book1";
        auto dot = name.rfind('.');
        name = (dot == std::string::npos ? name : name.substr(0, dot)) + ".pdf";
        services.download(name, *bytes);
      }
    }
  }
  return r;
}

void SheetApp::open_dialog(std::string_view id, const json& args) {
  if (id == "open") {
    if (services.request_open) {
      services.request_open();
    } else if (services.pick_open) {
      if (auto path = services.pick_open()) open_path(*path);
    }
    return;
  }
  if (id == "saveAs") {
    const auto* doc = session.doc();
    std::string suggested = doc ? doc->display_title() : "Book1";
    if (services.pick_save) {
      auto path = services.pick_save(suggested);
      if (!path) return;
      if (std::filesystem::path(*path).extension().empty()) *path += ".xlsx";
      run_or_alert("file.save", json{{"path", *path}});
    } else if (services.download) {
      auto r = run("file.saveBytes", json{{"format", "xlsx"}});
      if (!r) return;
      auto b = text_param(*r, "base64");
      auto bytes = b ? decode_base64(*b) : std::nullopt;
      if (bytes) services.download(text_param(*r, "name").value_or("Book.xlsx"), *bytes);
    }
    return;
  }
  if (id == "backstage") {
    auto page = text_param(args, "page");
    open_backstage(page ? parse_page(*page).value_or("home") : "home");
    return;
  }
  if (id == "options") {
    open_backstage("options");
    return;
  }
  // Dialogs this window cannot draw yet stay closed rather than pretending to be open.
  ui::log::debug(kTarget, "dialog `" + std::string(id) + "` is not available in this window yet");
}

void SheetApp::open_backstage(std::string_view page) {
  if (edit && !commit_edit(0, 0)) return;
  backstage = std::string(page);
}

std::string_view SheetApp::mode() const {
  if (!edit) return "Ready";
  if (edit->pointing) return "Point";
  return edit->typed ? "Enter" : "Edit";
}

void SheetApp::begin_edit(std::optional<std::string> text, bool in_formula_bar) {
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

void SheetApp::run_or_alert(std::string_view id, const json& params) {
  if (auto r = run(id, params); !r) alert(r.error());
}

void SheetApp::alert(std::string_view text) {
  if (text.find("is not available right now") != std::string_view::npos) {
    toast = std::pair{std::string(text), control::now_ms()};
    return;
  }
  message = MessageBox{"Tallymor", clean_error(text), false, std::nullopt};
}

void SheetApp::open_path(const std::string& path) {
  auto r = run("file.open", json{{"path", path}});
  if (r)
    after_open(path, *r);
  else
    message = MessageBox{"Tallymor", clean_error(r.error()), false, std::nullopt};
}

void SheetApp::after_open(const std::string& path, const json& result) {
  std::erase(state.recent, path);
  state.recent.insert(state.recent.begin(), path);
  if (state.recent.size() > kRecentMax) state.recent.resize(kRecentMax);
  if (result.is_object() && result.contains("warnings") && result["warnings"].is_array()) {
    std::vector<std::string> w;
    for (const auto& x : result["warnings"])
      if (x.is_string()) w.push_back(x.get<std::string>());
    if (w.size() == 1) notice = Notice{w[0], true, std::nullopt};
    if (w.size() > 1)
      notice = Notice{std::to_string(w.size()) + " items in this file were handled differently. First: " + w[0], true,
                      std::nullopt};
  }
}

void SheetApp::after_engine() {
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

std::vector<std::string> SheetApp::modified_documents() const {
  std::vector<std::string> out;
  for (const auto& d : session.docs)
    if (d.changed()) out.push_back(d.display_title());
  return out;
}

std::expected<void, std::string> SheetApp::request_quit(bool force) {
  auto modified = modified_documents();
  if (force || modified.empty()) {
    quit = true;
    return {};
  }
  std::string names;
  for (const auto& m : modified) names += (names.empty() ? "'" : ", '") + m + "'";
  std::string text = "Unsaved changes in " + names + " will be lost.";
  message = MessageBox{"Tallymor", text + " Quit anyway?", true, std::nullopt};
  return std::unexpected(text + " Run again with force: true to quit without saving.");
}

void SheetApp::raw_input_hook(platform::FrameInput& input) {
  if (synthetic.empty()) return;
  for (auto& e : synthetic.front()) input.push(std::move(e));
  synthetic.pop_front();
}

std::string SheetApp::title() const {
  const auto* doc = session.doc();
  if (!doc) return "Tallymor";
  return doc->display_title() + (doc->changed() ? " \u2014 Edited" : "");
}

void SheetApp::logic(platform::Window& window) {
  if (!fonts_ready_) {
    theme::apply(state.dark);
    fonts_ready_ = true;
    window.request_repaint();
  }
  if (auto dark = desktop_theme.take_change(); dark && state.system_theme && *dark != state.dark) {
    state.dark = *dark;
    fonts_ready_ = false;
    window.request_repaint();
  }
  float scale = static_cast<float>(std::clamp<int>(state.interface_scale, 75, 200)) / 100.f;
  ImGuiIO& io = ImGui::GetIO();
  if (std::abs(io.FontGlobalScale - scale) > 0.001f) io.FontGlobalScale = scale;
  control::poll(*this, &window);
  // The drawing that follows speaks the language chosen so far, control requests included.
  i18n::set_current(window.memory(), state.language);
  if (language_shown_ != state.language || workbook_fonts_changed()) update_fonts(window.fonts());
  if (!session.has_doc()) session.new_workbook();
  if (toast) window.request_repaint_after(std::chrono::milliseconds(static_cast<long>(kToastMs)));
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
  for (std::size_t i = 0; i < styles.size(); ++i) {
    const auto& name = styles.get(static_cast<model::style::StyleId>(i)).font.name;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  auto installed = fonts::installed_among(names);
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
  for (const auto& row : i18n::rows(state.language)) atlas.need_text(row.text);
  fonts_language = state.language;
  language_shown_ = state.language;
}

void SheetApp::draw_message_box(platform::Window& window) {
  if (!message) return;
  const char* id = "Tallymor##message";
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  ImVec2 center = ImGui::GetMainViewport()->GetCenter();
  ImGui::SetNextWindowPos(center, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(320, 0), ImVec2(560, 600));
  if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    // The box is modal: its keys are taken from the frame so nothing behind it sees them.
    auto& in = window.input();
    bool enter = in.consume_key(0, platform::key::kEnter) || in.consume_key(0, platform::key::kKeypadEnter);
    bool escape = in.consume_key(0, platform::key::kEscape);
    ImGui::PushTextWrapPos(520);
    seen(message->text);
    ImGui::TextUnformatted(message->text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    bool done = false;
    if (message->confirm_open) {
      if (ImGui::Button("Open")) {
        if (services.open_external) services.open_external(*message->confirm_open);
        done = true;
      }
      ImGui::SameLine();
      if (ImGui::Button("Cancel") || escape) done = true;
    } else if (message->confirm_quit) {
      if (ImGui::Button("Discard")) {
        quit = true;
        done = true;
      }
      ImGui::SameLine();
      if (ImGui::Button("Cancel") || escape) done = true;
    } else if (ImGui::Button("OK") || enter || escape) {
      done = true;
    }
    if (done) {
      message.reset();
      ImGui::CloseCurrentPopup();
      window.request_repaint();
    }
    ImGui::EndPopup();
  }
}

void SheetApp::cell_keys(platform::Window& window) {
  auto& in = window.input();
  if (!edit) {
    if (in.consume_key(0, platform::key::kF1 + 1)) {
      begin_edit(std::nullopt);
    } else if (in.has_text()) {
      std::string typed = in.text();
      in.take_if([](const platform::Event& e) { return std::holds_alternative<platform::TextEvent>(e); });
      begin_edit(typed);
    }
    if (!edit) return;
  }
  // The keys of an edit under way belong to the formula editor.
  window.request_repaint();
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
  std::string title = this->title();
  if (const auto* doc = session.doc()) {
    ImGui::SetCursorPos(ImVec2(12, 8));
    seen(title);
    ImGui::TextUnformatted(title.c_str());
    platform::Painter p, popups;
    Rect area{{vp->WorkPos.x, vp->WorkPos.y + kTitleBar}, {vp->WorkPos.x + vp->WorkSize.x, vp->WorkPos.y + vp->WorkSize.y}};
    if (session.prefs.formula_bar) {
      float bar_h = formula_bar::bar_height(state);
      formula_bar::draw_bar(*this, window, {area.min, {area.max.x, area.min.y + bar_h}}, p, popups);
      area.min.y += bar_h;
    }
    // What the bar ran may have replaced the workbook; the document itself stays.
    doc = session.doc();
    paint_sheet(p, *doc, area, state.dark);
    grid_rect = std::array<float, 4>{area.min.x, area.min.y, area.width(), area.height()};
    cells_rect = std::array<float, 4>{area.min.x + kHeaderW, area.min.y + kHeaderH, area.width() - kHeaderW,
                                      area.height() - kHeaderH};
    if (!message && !dialog) cell_keys(window);
    Rect cells{{area.min.x + kHeaderW, area.min.y + kHeaderH}, area.max};
    formula_bar::point_on_grid(*this, window, cells, kColW, kRowH);
    if (edit) {
      Rect cell{{cells.min.x + static_cast<float>(edit->col) * kColW, cells.min.y + static_cast<float>(edit->row) * kRowH},
                {cells.min.x + static_cast<float>(edit->col + 1) * kColW, cells.min.y + static_cast<float>(edit->row + 1) * kRowH}};
      formula_bar::draw_cell_editor(*this, window, cell, cells, p, popups);
    }
    p.emit(ImGui::GetWindowDrawList());
    formula_bar::finish_frame(window, popups);
  }
  if (notice) {
    ImGui::SetCursorPos(ImVec2(vp->WorkSize.x / 2, 8));
    seen(notice->text);
    ImGui::TextUnformatted(notice->text.c_str());
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
  draw_message_box(window);
  if (toast) {
    if (control::now_ms() - toast->second > kToastMs) {
      toast.reset();
    } else {
      ImDrawList* fg = ImGui::GetForegroundDrawList();
      seen(toast->first);
      ImVec2 size = ImGui::CalcTextSize(toast->first.c_str());
      ImVec2 at(vp->WorkPos.x + (vp->WorkSize.x - size.x) / 2, vp->WorkPos.y + vp->WorkSize.y - 60);
      fg->AddRectFilled(ImVec2(at.x - 12, at.y - 8), ImVec2(at.x + size.x + 12, at.y + size.y + 8), IM_COL32(50, 50, 50, 230), 6);
      fg->AddText(at, IM_COL32(255, 255, 255, 255), toast->first.c_str());
    }
  }
  window.set_title(title == "Tallymor" ? title : title + " - Tallymor");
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
}

}  // namespace ui
