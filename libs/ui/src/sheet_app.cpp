#include "ui/sheet_app.h"

#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/addr.h"
#include "core/text.h"
#include "engine/display.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/fonts.h"
#include "ui/i18n.h"
#include "ui/log.h"
#include "ui/platform/fonts.h"
#include "ui/platform/painter.h"
#include "ui/platform/window.h"
#include "ui/theme.h"

namespace ui {
namespace {

using nlohmann::json;
using platform::Color;
using platform::Rect;
using platform::Stroke;
using platform::Vec2;

constexpr const char* kTarget = "tallymor::ui";
constexpr std::size_t kRecentMax = 20;
constexpr double kToastMs = 3000;
constexpr float kTitleBar = 34, kHeaderW = 48, kHeaderH = 22, kColW = 96, kRowH = 22;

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

std::expected<json, std::string> SheetApp::run(std::string_view id, const json& params) {
  const json& p = params.is_null() ? json::object() : params;
  if (id == "app.quit") {
    bool force = p.is_object() && p.contains("force") && p["force"].is_boolean() && p["force"].get<bool>();
    if (auto r = request_quit(force); !r) return std::unexpected(r.error());
    return json{{"quit", true}};
  }
  if (id == "view.darkMode") {
    state.dark = p.is_object() && p.contains("on") && p["on"].is_boolean() ? p["on"].get<bool>() : !state.dark;
    state.system_theme = false;
    fonts_ready_ = false;
    return json{{"dark", state.dark}};
  }
  if (id == "app.language.set") {
    const json* v = p.is_object() && p.contains("language") ? &p["language"] : p.is_object() && p.contains("code") ? &p["code"] : nullptr;
    std::string text = v && v->is_string() ? v->get<std::string>() : std::string();
    auto lang = i18n::from_tag(text);
    if (!lang)
      return std::unexpected("unknown language " + json(text).dump() +
                             " (use one of en, es, zh, ja, ko, ru, pt, de, cs, fr)");
    state.language = *lang;
    return json{{"language", std::string(i18n::tag(*lang))}};
  }
  if (id == "view.interfaceScale") {
    json v = p.is_object() && p.contains("scale") ? p["scale"] : json("auto");
    if (v.is_string() && v.get<std::string>() == "auto") {
      state.interface_scale = 100;
    } else if (v.is_number() && v.get<double>() >= 75 && v.get<double>() <= 200) {
      state.interface_scale = lenient_interface_scale_number(v.get<double>());
    } else {
      return std::unexpected(std::string("invalid parameters for `view.interfaceScale`: `scale` must be 75 to 200 or \"auto\""));
    }
    return json{{"scale", state.interface_scale}};
  }
  return session.run(id, p);
}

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
  if (r) {
    std::erase(state.recent, path);
    state.recent.insert(state.recent.begin(), path);
    if (state.recent.size() > kRecentMax) state.recent.resize(kRecentMax);
    if (r->is_object() && r->contains("warnings") && (*r)["warnings"].is_array()) {
      std::vector<std::string> w;
      for (const auto& x : (*r)["warnings"])
        if (x.is_string()) w.push_back(x.get<std::string>());
      if (w.size() == 1) notice = Notice{w[0], true, std::nullopt};
      if (w.size() > 1)
        notice = Notice{std::to_string(w.size()) + " items in this file were handled differently. First: " + w[0], true,
                        std::nullopt};
    }
  } else {
    message = MessageBox{"Tallymor", clean_error(r.error()), false, std::nullopt};
  }
  after_engine();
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
      ui::log::debug(kTarget, "dialog `" + d->dialog + "` is not available in this window yet");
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
  if (!shots.empty()) control::collect_screenshots(*this, window);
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

void SheetApp::ui(platform::Window& window) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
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
    platform::Painter p;
    Rect area{{vp->WorkPos.x, vp->WorkPos.y + kTitleBar}, {vp->WorkPos.x + vp->WorkSize.x, vp->WorkPos.y + vp->WorkSize.y}};
    paint_sheet(p, *doc, area, state.dark);
    p.emit(ImGui::GetWindowDrawList());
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
}

}  // namespace ui
