// The Print page drawn with the toolkit: the settings column beside the preview column.
#include <imgui.h>

#include <map>

#include <nlohmann/json.hpp>

#include "../data_label.h"
#include "engine/print_run.h"
#include "engine/printed_pages.h"
#include "engine/session.h"
#include "ui/backstage/print_page.h"
#include "ui/backstage/state.h"
#include "ui/frame.h"
#include "ui/i18n.h"
#include "ui/icons.h"
#include "ui/platform/fonts.h"
#include "ui/platform/texture.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/widgets/accessible.h"

namespace ui::backstage {

using platform::Color;
using platform::Rect;
using platform::Vec2;

namespace print_page_view_detail {

constexpr float kSettingsWidth = 250;
constexpr float kColumnGap = 24;
constexpr float kMutedSize = 12.5f;

ImU32 im(Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// The textures of the pictures on the page shown, made on first sight and let go when
// another page is shown.
class PageTextures {
 public:
  // The page is held while its textures are, so no later page takes its addresses.
  std::optional<std::uintptr_t> get(const std::shared_ptr<const engine::paper::DrawnPage>& page,
                                    const pdf::op::Image& img) {
    // Pages are told apart by pointer, so a page laid out afresh drops the old textures even if it
    // looks the same.
    if (page != page_) clear(page);
    // The key is the address of the pixel buffer, so a picture used several times on the page from
    // one buffer is uploaded once.
    const void* samples = img.rgba.get();
    // An entry without a texture is an answer too: a picture that could not be uploaded is not
    // tried again each frame.
    if (auto it = made_.find(samples); it != made_.end())
      return it->second ? std::optional(it->second->id) : std::nullopt;
    std::optional<platform::Texture> tex;
    // Both sides may be 8192 at most: 8192 × 8192 is uploaded, while 8193 × 10 is left without a
    // texture.
    if (img.rgba && img.width <= 8192 && img.height <= 8192)
      tex = platform::upload_texture({int(img.width), int(img.height), *img.rgba});
    made_[samples] = tex;
    return tex ? std::optional(tex->id) : std::nullopt;
  }

 private:
  // The textures are freed before the map is emptied, because the map holds the only handles to
  // them. Replacing `page_` gives up the hold on the old page, whose addresses were the keys until
  // then.
  void clear(const std::shared_ptr<const engine::paper::DrawnPage>& page) {
    for (auto& [key, tex] : made_)
      if (tex) platform::free_texture(*tex);
    made_.clear();
    page_ = page;
  }
  std::shared_ptr<const engine::paper::DrawnPage> page_;
  // An empty value means the picture was tried and has no texture; a missing key means it was not
  // met yet.
  std::map<const void*, std::optional<platform::Texture>> made_;
};

Vec2 cursor() {
  ImVec2 at = ImGui::GetCursorScreenPos();
  return {at.x, at.y};
}

// A one-line text in the "ui" family at `size`, painted at the cursor; the space is kept
// in the layout.
void label(platform::Window& window, std::string_view text, float size, Color colour) {
  // The atlas is asked for the text before it is measured and painted below.
  if (auto* atlas = platform::FontAtlas::current()) atlas->need_text(text);
  platform::Painter p;
  widgets::Area area = frame::toolkit_area(window, p);
  const float w = area.measure(text, "ui", size);
  const Vec2 at = cursor();
  p.text(at, std::string(text), size, colour, w, "ui");
  p.emit(ImGui::GetWindowDrawList());
  // Painting into the draw list does not move ImGui's cursor, so a dummy item takes the space:
  // 14.5 high for a text of size 12.5. The minimum width of 1 covers an empty text.
  ImGui::Dummy(ImVec2(std::max(w, 1.f), size + 2));
}

// The File view's square button: 96 × 88, corners rounded 6, the icon centred 32 below
// the top and the label centred 56 below it.
bool square_button(platform::Window& window, const char* id, icons::Icon icon, std::string_view text) {
  const auto& t = theme::Tokens::get();
  // The invisible button supplies the hit test and the layout space. It comes first because the
  // hover, active and rectangle queries below refer to the last item submitted.
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(96, 88));
  const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
  const Rect r{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y}, {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
  widgets::report(window.memory(), id, {widgets::Role::Button, std::string(text), true, std::nullopt}, r);
  platform::Painter p;
  widgets::Area area = frame::toolkit_area(window, p);
  // The held colour is tested first, since a button being pressed is usually hovered as well.
  p.rect_filled(r, held ? t.pressed : hovered ? t.hover : t.pane, 6);
  // Shrinking by half the line width keeps the 1-wide stroke inside the button's rectangle.
  p.rect_stroke(widgets::shrink(r, 0.5f), {1, hovered ? t.input_border : t.border}, 6);
  const float cx = (r.min.x + r.max.x) / 2;
  icons::paint(p, widgets::square_at({cx, r.min.y + 32}, 30), icon, t.text);
  const float size = 12;
  const float w = area.measure(text, "ui", size);
  // The text is placed by its top left corner: at size 12 its top is 56 - 6 = 50 below the
  // button's top, and a text 40 wide starts 28 from the left edge.
  p.text({cx - w / 2, r.min.y + 56 - size / 2}, std::string(text), size, t.text, w, "ui");
  p.emit(ImGui::GetWindowDrawList());
  return clicked;
}

// A text that acts like a link: the accent colour, underlined while hovered.
bool link(platform::Window& window, const char* id, std::string_view text) {
  const auto& t = theme::Tokens::get();
  if (auto* atlas = platform::FontAtlas::current()) atlas->need_text(text);
  platform::Painter p;
  widgets::Area area = frame::toolkit_area(window, p);
  const float size = 13;
  const float w = area.measure(text, "ui", size);
  // ImGui asserts on an invisible button of zero size, hence the minimum width. The text is
  // painted after it because the underline depends on this frame's hover state.
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(std::max(w, 1.f), size + 4));
  const ImVec2 a = ImGui::GetItemRectMin();
  p.text({a.x, a.y + 1}, std::string(text), size, t.accent, w, "ui");
  if (ImGui::IsItemHovered()) {
    p.line({a.x, a.y + size + 2}, {a.x + w, a.y + size + 2}, {1, t.accent});
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  p.emit(ImGui::GetWindowDrawList());
  return clicked;
}

void settings_column(SheetApp& app, platform::Window& window, Backstage& state, bool& close, i18n::Language lang) {
  // The group turns the column into one item, which lets `print_page` put the preview beside all
  // of it with a single `SameLine`.
  ImGui::BeginGroup();
  // A dummy without height holds the column at its full width, as the controls below are narrower.
  ImGui::Dummy(ImVec2(kSettingsWidth, 0));
  if (square_button(window, "backstage_print/print", icons::Icon::Print, i18n::tr(lang, "Print"))) {
    // A cell edit that cannot be written stops printing; the view stays open.
    if (app.commit_edit(0, 0)) {
      app.run_or_alert("file.print", print_params(state));
      close = true;
    }
  }
  // ImGui adds its item spacing on both sides of the dummy. With a spacing of 4 the dummy is 12
  // high, and the gap comes to 4 + 12 + 4 = 20.
  ImGui::Dummy(ImVec2(0, 16 - ImGui::GetStyle().ItemSpacing.y));
  // Copied into strings because the ImGui calls below need null-terminated text.
  const std::string active(i18n::tr(lang, "Print Active Sheets")), all(i18n::tr(lang, "Print Entire Workbook"));
  if (auto* atlas = platform::FontAtlas::current()) atlas->need_text(active + all);
  ImGui::SetNextItemWidth(230);
  if (ImGui::BeginCombo("##backstage_print_what", (state.print_all ? all : active).c_str())) {
    if (ImGui::Selectable(active.c_str(), !state.print_all)) choose_print_all(state, false);
    if (ImGui::Selectable(all.c_str(), state.print_all)) choose_print_all(state, true);
    ImGui::EndCombo();
  }
  ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));
  // The checkbox flips a local copy; the state itself is changed through `choose_fit_to_page`, and
  // only on a click.
  bool fit = state.fit_to_page;
  // ImGui does not draw what follows `##`; it only serves the widget's identity.
  const std::string fit_label = std::string(i18n::tr(lang, "Fit Sheet on One Page")) + "##backstage_fit";
  if (ImGui::Checkbox(fit_label.c_str(), &fit)) choose_fit_to_page(state, fit);
  ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));
  if (link(window, "backstage_print/page_setup", i18n::tr(lang, "Page Setup\u2026")))
    app.open_dialog("pageSetup", nlohmann::json::object());
  ImGui::EndGroup();
}

// Draws one of three things: blank paper with a message, a line saying there is nothing to print,
// or the current page with its navigation. Every way out must call `EndGroup`, or ImGui's group
// stack is left unbalanced.
void preview_column(SheetApp& app, platform::Window& window, Backstage& state, i18n::Language lang) {
  const auto& t = theme::Tokens::get();
  ImGui::BeginGroup();
  const auto pages = page_list(state);
  const engine::DocState* doc = app.session.doc();
  // Laid out in the background, or stopped there: the blank paper says so.
  const bool waiting = state.preview_asked || (app.print_job && !state.preview);
  if ((waiting || state.preview_stopped) && doc) {
    // No page is measured yet, so the blank paper takes the default `PageSize`.
    const Rect page = page_rect(cursor(), PageSize{});
    platform::Painter p;
    widgets::Area area = frame::toolkit_area(window, p);
    paint_paper(p, page, t);
    p.emit(ImGui::GetWindowDrawList());
    ImGui::Dummy(ImVec2(page.width() + 2, page.height() + 3));
    ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));
    // Waiting wins over stopped: a new request made after a stop shows the layout message again.
    const std::string said = waiting ? std::string(i18n::tr(lang, "Laying out the pages to print. Press Esc to stop."))
                                     : std::string(engine::paper::kRunStopped);
    label(window, said, kMutedSize, t.muted);
    widgets::report(window.memory(), "backstage_print/page", {widgets::Role::Label, said, true, std::nullopt}, page);
    ImGui::EndGroup();
    return;
  }
  if (pages.empty() || !doc) {
    label(window, i18n::tr(lang, "Nothing to print."), kMutedSize, t.muted);
    ImGui::EndGroup();
    return;
  }
  // The list is not empty here, so there is a valid index to clamp to. The index is read once and
  // serves the page, the title and the caption of this frame.
  const std::size_t index = clamp_page(state, pages.size());
  const nlohmann::json& entry = pages[index];
  const PageSize size = page_size(entry);
  const Rect page = page_rect(cursor(), size);
  platform::Painter p;
  widgets::Area area = frame::toolkit_area(window, p);
  paint_paper(p, page, t);
  // Where the page stands, for readers of the window (and tests comparing it with paper).
  widgets::report(window.memory(), "backstage_print/page",
                  {widgets::Role::Label, page_title(entry), true, std::nullopt}, page);
  // The drawn page is preferred; without one, the page is painted from its list entry and the
  // workbook's contents.
  if (auto drawn = drawn_page(state, index)) {
    // Static so that textures outlive the frame; a local cache would upload every picture again
    // each time. Old textures go only when `get` is called for another page, so the last page with
    // pictures stays held until then.
    static PageTextures textures;
    paint_printed_page(p, page, *drawn, [&](const pdf::op::Image& img) { return textures.get(drawn, img); });
  } else {
    paint_page(p, page, entry, *doc->workbook, t, size.width, area.measure);
  }
  p.emit(ImGui::GetWindowDrawList());
  // The shadow reaches 3 below the page.
  ImGui::Dummy(ImVec2(page.width() + 2, page.height() + 3));
  ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));
  label(window, page_title(entry), kMutedSize, t.muted);
  ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));

  if (auto* atlas = platform::FontAtlas::current()) atlas->need_text("\u25C0\u25B6");
  ImGui::BeginDisabled(index == 0);
  // A step changes the state after `index` was read, so the other page appears on the next frame.
  if (ImGui::Button("\u25C0##backstage_prev")) step_page(state, -1, pages.size());
  // ImGui reports no hover for disabled items by default; the flag keeps the tooltip on the first
  // page too.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    data_label::tooltip(i18n::tr(lang, "Previous page"));
  ImGui::EndDisabled();
  ImGui::SameLine();
  // Lowers the caption to line up with the text inside the framed buttons on either side.
  ImGui::AlignTextToFramePadding();
  const std::string caption = page_caption(lang, index, pages.size());
  ImGui::PushStyleColor(ImGuiCol_Text, im(t.text));
  ImGui::TextUnformatted(caption.c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine();
  // Adding to `index` avoids subtracting from an unsigned size. With 3 pages, index 2 gives 3 >= 3
  // and disables the button.
  ImGui::BeginDisabled(index + 1 >= pages.size());
  if (ImGui::Button("\u25B6##backstage_next")) step_page(state, 1, pages.size());
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    data_label::tooltip(i18n::tr(lang, "Next page"));
  ImGui::EndDisabled();
  ImGui::EndGroup();
}

}  // namespace print_page_view_detail

// Draws the whole view once per frame. `close` is only ever set to true here, after a print
// command was run, so the caller must give it its starting value.
void print_page(SheetApp& app, platform::Window& window, Backstage& state, bool& close) {
  using namespace print_page_view_detail;
  const auto& t = theme::Tokens::get();
  const i18n::Language lang = i18n::current(window.memory());
  if (!app.session.doc()) {
    label(window, i18n::tr(lang, "No workbook is open."), kMutedSize, t.muted);
    return;
  }
  // Runs before the columns so that the preview reads refreshed state. A setting changed in the
  // settings column comes after this call and meets the next refresh one frame later.
  refresh_preview(app, state);
  settings_column(app, window, state, close, lang);
  ImGui::SameLine(0, kColumnGap);
  preview_column(app, window, state, lang);
}

}  // namespace ui::backstage
