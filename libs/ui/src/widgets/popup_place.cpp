#include "ui/widgets/popup_place.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>

namespace ui::widgets {

namespace {

float finite_size(float v) noexcept { return std::isfinite(v) && v > 0 ? v : 0.f; }

// An axis on which the pop-up opens past the anchor's far edge, or before its near edge
// when there is no room past it; with room on neither side it is pushed back inside.
float flip_axis(float lo, float hi, float size, float min, float max, float gap) {
  const float after = hi + gap, before = lo - gap - size;
  if (after >= min && after + size <= max) return after;
  if (before >= min && before + size <= max) return before;
  return std::clamp(after, min, max - size);
}

// A drop-down's axis: past the anchor, or before it when there is no room past it; with
// room on neither side it takes the larger side, cut to it, and never covers its control.
// Gives the start and the size.
std::pair<float, float> drop_axis(float lo, float hi, float size, float min, float max, float gap) {
  const float after = hi + gap, before = lo - gap - size;
  if (after >= min && after + size <= max) return {after, size};
  if (before >= min && before + size <= max) return {before, size};
  const float room_after = std::max(0.f, max - std::max(after, min)), room_before = std::max(0.f, lo - gap - min);
  if (room_after >= room_before) return {std::clamp(after, min, max), std::min(size, room_after)};
  const float cut = std::min(size, room_before);
  return {lo - gap - cut, cut};
}

// An axis along which the pop-up starts where the anchor does and slides back from the edge.
float shift_axis(float start, float size, float min, float max) { return std::clamp(start, min, max - size); }

}  // namespace

Vec2 place_dialog(std::optional<Vec2> kept, Vec2 size, Rect bounds) noexcept {
  const float w = finite_size(size.x), h = finite_size(size.y);
  const Vec2 at = kept ? *kept
                       : Vec2{bounds.min.x + (bounds.width() - w) / 2, bounds.min.y + (bounds.height() - h) / 2 - 40};
  // Pushed back from the far edges first: a dialog larger than the window keeps its title bar.
  return {std::max(bounds.min.x, std::min(at.x, bounds.max.x - w)), std::max(bounds.min.y, std::min(at.y, bounds.max.y - h))};
}

PopupPlace place_popup(Rect anchor, Vec2 size, Rect bounds, PopupSide side, float gap) noexcept {
  PopupPlace out;
  const float bw = finite_size(bounds.width()), bh = finite_size(bounds.height());
  const float w = std::min(finite_size(size.x), bw);
  float h = std::min(finite_size(size.y), bh);
  gap = finite_size(gap);
  const float x0 = bounds.min.x, x1 = bounds.min.x + bw, y0 = bounds.min.y, y1 = bounds.min.y + bh;
  float x = 0, y = 0;
  switch (side) {
    case PopupSide::Below:
      std::tie(y, h) = drop_axis(anchor.min.y, anchor.max.y, h, y0, y1, gap);
      x = shift_axis(anchor.min.x, w, x0, x1);
      break;
    case PopupSide::Beside:
      x = flip_axis(anchor.min.x, anchor.max.x, w, x0, x1, gap);
      y = shift_axis(anchor.min.y, h, y0, y1);
      break;
    case PopupSide::Point:
      x = flip_axis(anchor.min.x, anchor.max.x, w, x0, x1, gap);
      y = flip_axis(anchor.min.y, anchor.max.y, h, y0, y1, gap);
      break;
  }
  out.rect = {{x, y}, {x + w, y + h}};
  out.scrolls = h < finite_size(size.y);
  return out;
}

namespace {

// The toolkit keeps its own pop-ups this far from the display's edges and caps their
// size there, so the pop-ups placed here keep the same margin.
Rect popup_bounds() {
  const Rect d = display_rect();
  const ImVec2 pad = ImGui::GetStyle().DisplaySafeAreaPadding;
  return {{d.min.x + pad.x, d.min.y + pad.y}, {d.max.x - pad.x, d.max.y - pad.y}};
}

// The size an auto-sized window takes when it is next begun: its rows as last laid out,
// and its padding.
Vec2 next_size(const ImGuiWindow* w, float min_width) {
  if (!w) return {min_width, 0};
  auto extent = [](float explicit_size, float max_pos, float ideal_pos, float start) {
    return explicit_size != 0 ? explicit_size : std::floor(std::max(max_pos, ideal_pos) - start);
  };
  const float cw = extent(w->ContentSizeExplicit.x, w->DC.CursorMaxPos.x, w->DC.IdealMaxPos.x, w->DC.CursorStartPos.x);
  const float ch = extent(w->ContentSizeExplicit.y, w->DC.CursorMaxPos.y, w->DC.IdealMaxPos.y, w->DC.CursorStartPos.y);
  return {std::max(cw + 2 * w->WindowPadding.x, min_width), ch + 2 * w->WindowPadding.y};
}

PopupPlace place_window(ImGuiWindow* w, Rect anchor, PopupSide side, float gap, float min_width) {
  // A pop-up opening again is laid out unseen for a frame, as the toolkit does with a new
  // one and with its own pop-ups: it is first shown where the rows it holds now put it, not
  // where the rows of its last opening did, and no click meets it before that.
  if (w && w->LastFrameActive < ImGui::GetFrameCount() - 1 && w->HiddenFramesCannotSkipItems < 1)
    w->HiddenFramesCannotSkipItems = 1;
  const Rect bounds = popup_bounds();
  PopupPlace at = place_popup(anchor, next_size(w, min_width), bounds, side, gap);
  ImGui::SetNextWindowPos(ImVec2(at.rect.min.x, at.rect.min.y));
  // A pop-up cut short keeps to its place; its rows scroll.
  const float tallest = at.scrolls ? at.rect.height() : bounds.height();
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(min_width, bounds.width()), 0),
                                      ImVec2(std::max(1.f, bounds.width()), std::max(1.f, tallest)));
  return at;
}

}  // namespace

Rect display_rect() {
  const ImVec2 d = ImGui::GetIO().DisplaySize;
  return {{0, 0}, {d.x, d.y}};
}

Rect next_menu_row() {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  return {{at.x, at.y}, {at.x + ImGui::GetContentRegionAvail().x, at.y + ImGui::GetTextLineHeight()}};
}

PopupPlace place_next_popup(std::string_view popup, Rect anchor, PopupSide side, float gap, float min_width) {
  // The toolkit names a pop-up's window after the id it is opened with.
  const ImGuiID id = ImGui::GetID(popup.data(), popup.data() + popup.size());
  char name[32];
  std::snprintf(name, sizeof name, "##Popup_%08x", id);
  return place_window(ImGui::FindWindowByName(name), anchor, side, gap, min_width);
}

PopupPlace place_next_window(std::string_view window, Rect anchor, PopupSide side, float gap, float min_width) {
  const std::string name(window);
  return place_window(ImGui::FindWindowByName(name.c_str()), anchor, side, gap, min_width);
}

std::optional<Rect> listed_part(Rect row, Rect shown) noexcept {
  if (!shown.contains({(row.min.x + row.max.x) / 2, (row.min.y + row.max.y) / 2})) return std::nullopt;
  return Rect{{std::max(row.min.x, shown.min.x), std::max(row.min.y, shown.min.y)},
              {std::min(row.max.x, shown.max.x), std::min(row.max.y, shown.max.y)}};
}

std::optional<Rect> listed_part(Rect row) {
  if (!ImGui::GetCurrentContext()) return row;
  if (!placed_where_drawn()) return std::nullopt;
  Rect shown = display_rect();
  if (const ImGuiWindow* w = ImGui::GetCurrentWindowRead()) {
    shown.min = {std::max(shown.min.x, w->ClipRect.Min.x), std::max(shown.min.y, w->ClipRect.Min.y)};
    shown.max = {std::min(shown.max.x, w->ClipRect.Max.x), std::min(shown.max.y, w->ClipRect.Max.y)};
  }
  return listed_part(row, shown);
}

bool placed_where_drawn() {
  if (!ImGui::GetCurrentContext()) return true;
  for (const ImGuiWindow* w = ImGui::GetCurrentWindowRead(); w; w = w->ParentWindow) {
    if (w->Hidden || w->Appearing) return false;
    if (!(w->Flags & ImGuiWindowFlags_ChildWindow)) break;
  }
  return true;
}

void scroll_with_keys(platform::FrameInput& input, bool arrows) {
  if (ImGui::GetScrollMaxY() <= 0) return;
  const float row = ImGui::GetFrameHeightWithSpacing(), page = std::max(row, ImGui::GetWindowHeight() - row);
  float y = ImGui::GetScrollY();
  while (arrows && input.consume_key(0, platform::key::kDown)) y += row;
  while (arrows && input.consume_key(0, platform::key::kUp)) y -= row;
  while (input.consume_key(0, platform::key::kPageDown)) y += page;
  while (input.consume_key(0, platform::key::kPageUp)) y -= page;
  if (y != ImGui::GetScrollY()) ImGui::SetScrollY(std::clamp(y, 0.f, ImGui::GetScrollMaxY()));
}

namespace {
MenuKeys* g_menu_keys = nullptr;
}  // namespace

MenuKeys::MenuKeys(platform::FrameInput& input, bool arrows) : outer_(g_menu_keys) {
  g_menu_keys = this;
  ImGuiContext& g = *GImGui;
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  // A submenu or drop-down open over this menu takes the keys.
  if ((w->Flags & ImGuiWindowFlags_Popup) && g.BeginPopupStack.Size < g.OpenPopupStack.Size) return;
  lit_id_ = w->GetID("##menu_keys/lit");
  count_id_ = w->GetID("##menu_keys/rows");
  const int count = w->StateStorage.GetInt(count_id_, 0);
  lit_ = ImGui::IsWindowAppearing() ? -1 : w->StateStorage.GetInt(lit_id_, -1);
  window_ = w;
  // Rows are counted from the first frame on; the arrows go to them once there are some.
  own_rows_ = arrows && count > 0;
  scroll_with_keys(input, arrows && !own_rows_);
  if (!own_rows_) return;
  namespace pk = platform::key;
  int& lit = lit_;
  while (input.consume_key(0, pk::kDown)) lit = std::min(lit + 1, count - 1), moved_ = 1;
  while (input.consume_key(0, pk::kUp)) lit = std::max(lit - 1, 0), moved_ = -1;
  enter_ = lit >= 0 && (input.consume_key(0, pk::kEnter) || input.consume_key(0, pk::kKeypadEnter));
  auto* split = new ImDrawListSplitter();
  split->Split(w->DrawList, 2);
  split->SetCurrentChannel(w->DrawList, 1);
  splitter_ = split;
}

MenuKeys::~MenuKeys() {
  g_menu_keys = outer_;
  if (!window_) return;
  auto* w = static_cast<ImGuiWindow*>(window_);
  w->StateStorage.SetInt(count_id_, rows_);
  w->StateStorage.SetInt(lit_id_, std::min(lit_, rows_ - 1));
  if (auto* split = static_cast<ImDrawListSplitter*>(splitter_)) {
    split->Merge(w->DrawList);
    delete split;
  }
}

bool MenuKeys::row(const Rect* at, bool runs) {
  const int index = rows_++;
  if (!own_rows_ || index != lit_) return false;
  auto* w = static_cast<ImGuiWindow*>(window_);
  ImGuiContext& g = *GImGui;
  const ImRect r = at ? ImRect(at->min.x, at->min.y, at->max.x, at->max.y) : g.LastItemData.Rect;
  // The row's width to the menu's, as a hovered row is marked.
  const ImVec2 a(std::min(r.Min.x, w->WorkRect.Min.x), r.Min.y), b(std::max(r.Max.x, w->WorkRect.Max.x), r.Max.y);
  auto* split = static_cast<ImDrawListSplitter*>(splitter_);
  split->SetCurrentChannel(w->DrawList, 0);
  w->DrawList->AddRectFilled(a, b, ImGui::GetColorU32(ImGuiCol_HeaderHovered), ImGui::GetStyle().FrameRounding);
  split->SetCurrentChannel(w->DrawList, 1);
  const ImRect clip = w->InnerClipRect;
  if (moved_ > 0 && r.Max.y > clip.Max.y) ImGui::SetScrollY(w, w->Scroll.y + (r.Max.y - clip.Max.y));
  if (moved_ < 0 && r.Min.y < clip.Min.y) ImGui::SetScrollY(w, w->Scroll.y - (clip.Min.y - r.Min.y));
  // A greyed row does not run.
  if (!enter_ || !runs || (!at && (g.LastItemData.InFlags & ImGuiItemFlags_Disabled))) return false;
  if (w->Flags & ImGuiWindowFlags_Popup) ImGui::CloseCurrentPopup();
  return true;
}

bool menu_row(const Rect* at, bool runs) { return g_menu_keys && g_menu_keys->row(at, runs); }

}  // namespace ui::widgets
