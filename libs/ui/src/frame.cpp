/*
 * Divides the window into regions, turns each frame's raw events into one pointer state, and
 * measures text with whatever font is at hand. The pointer state is kept in the window's memory,
 * so every widget drawn in a frame gets the same answer. `PointerGate` then withholds from what
 * lies beneath a popup the input that belongs to the popup; its `update` has to run before `apply`
 * in a frame, since `apply` only reads what `update` worked out.
 */
#include "ui/frame.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "ui/control.h"
#include "ui/platform/fonts.h"
#include "ui/platform/text_layout.h"
#include "ui/platform/window.h"
#include "ui/widgets/panels.h"

namespace ui::frame {

namespace {

constexpr std::string_view kPointerKey = "tallymor.frame.pointer";
constexpr std::string_view kTabTypingKey = "tallymor.frame.tab_typing";

struct FramePointer {
  // Starts at the largest value, which stands for no frame yet, so the first call works through
  // its events.
  std::uint64_t frame = ~std::uint64_t{0};
  widgets::Pointer now;   // this frame's
  widgets::Pointer kept;  // what carries into the next frame
  widgets::ClickPairs clicks;
};

// Cuts `height` off the top of `rest`.
Rect take_top(Rect& rest, float height) {
  // A strip gets at most what is left: asking for 40 with 30 remaining gives 30 and leaves `rest`
  // empty. The inner max keeps the upper bound from falling below 0, which `std::clamp` does not
  // allow.
  height = std::clamp(height, 0.f, std::max(0.f, rest.height()));
  Rect r{rest.min, {rest.max.x, rest.min.y + height}};
  rest.min.y += height;
  return r;
}

Rect take_bottom(Rect& rest, float height) {
  height = std::clamp(height, 0.f, std::max(0.f, rest.height()));
  Rect r{{rest.min.x, rest.max.y - height}, rest.max};
  rest.max.y -= height;
  return r;
}

// Cuts `width` off the right of `rest`.
Rect take_right(Rect& rest, float width) {
  width = std::clamp(width, 0.f, std::max(0.f, rest.width()));
  Rect r{{rest.max.x - width, rest.min.y}, rest.max};
  rest.max.x -= width;
  return r;
}

}  // namespace

// The order of the cuts is the layout: an earlier strip lies further out and gets its space first
// when the window is small. In a window 800 wide, a pivot pane of 200 takes 600 to 800, a task
// pane of 150 then takes 450 to 600, and the grid keeps 0 to 450.
FrameLayout compute_layout(const LayoutInput& in) {
  FrameLayout out;
  Rect rest = in.window;
  out.title = take_top(rest, kTitleBarHeight);
  if (in.backstage) {
    out.backstage = rest;
    return out;
  }
  if (in.ribbon) out.ribbon = take_top(rest, in.ribbon_collapsed ? kRibbonCollapsedHeight : kRibbonHeight);
  if (in.notice) out.notice = take_top(rest, *in.notice);
  if (in.formula_bar) out.formula_bar = take_top(rest, in.formula_bar_height);
  if (in.status_bar) out.status_bar = take_bottom(rest, tabs::kStatusBarHeight);
  if (in.sheet_tabs) out.sheet_tabs = take_bottom(rest, tabs::kSheetTabsHeight);
  if (in.pivot_pane) out.pivot_pane = take_right(rest, *in.pivot_pane);
  if (in.task_pane) out.task_pane = take_right(rest, *in.task_pane);
  out.grid = rest;
  return out;
}

nlohmann::json regions_json(const FrameLayout& l) {
  auto rect = [](const std::optional<Rect>& r) -> nlohmann::json {
    if (!r) return nullptr;
    // Position and size, not two corners; an absent region is null, so its key is still there.
    return nlohmann::json::array({r->min.x, r->min.y, r->width(), r->height()});
  };
  return {{"backstage", rect(l.backstage)},  {"formulaBar", rect(l.formula_bar)}, {"grid", rect(l.grid)},
          {"notice", rect(l.notice)},        {"pivotPane", rect(l.pivot_pane)}, {"ribbon", rect(l.ribbon)},          {"sheetTabs", rect(l.sheet_tabs)},
          {"statusBar", rect(l.status_bar)}, {"taskPane", rect(l.task_pane)}, {"title", rect(l.title)}};
}

bool auto_save_due(bool auto_save, bool editing, double now_ms, double last_ms, bool modified,
                   const std::optional<std::string_view>& path) {
  // The gap must be exceeded, not just reached. The length check has to come before the `substr`
  // below, where `size() - 5` would wrap around for a shorter path.
  if (!auto_save || editing || !(now_ms - last_ms > kAutoSaveGapMs) || !modified || !path || path->size() < 5) return false;
  // The extension in any case: "BOOK.XLSX" is an xlsx workbook too.
  return core::text::iequals_ascii(path->substr(path->size() - 5), ".xlsx");
}

namespace {

// The family's baked font nearest the size, else the toolkit's current one, else none.
ImFont* font_for(std::string_view family, float size) {
  ImFont* font = nullptr;
  if (auto* atlas = platform::FontAtlas::current(); atlas && !family.empty()) {
    atlas->want(family, size);
    font = atlas->font(family, size);
  }
  // `GetFont` needs a current context, so that is tested first. A null result makes the callers
  // fall back to estimates.
  if (!font && ImGui::GetCurrentContext()) font = ImGui::GetFont();
  return font;
}

}  // namespace

float font_width(std::string_view text, std::string_view family, float size) {
  ImFont* font = font_for(family, size);
  if (!font) return widgets::approx_width(text, family, size);
  return platform::text_width(font, family, size, text);
}

std::vector<float> font_advances(std::string_view text, std::string_view family, float size) {
  if (ImFont* font = font_for(family, size)) return platform::text_advances(font, family, size, text);
  // Without fonts, the estimate `font_width` makes: every character alike.
  std::vector<float> at(text.size() + 1, 0.f);
  // One entry per byte offset, plus the end. UTF-8 continuation bytes add no width: a two-byte "é"
  // at size 10 gives 0, 5, 5.
  for (std::size_t i = 0; i < text.size(); ++i)
    at[i + 1] = at[i] + ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 ? size * 0.5f : 0.f);
  return at;
}

platform::TextPlaces font_places(std::string_view text, std::string_view family, float size) {
  if (ImFont* font = font_for(family, size)) return platform::text_places(font, family, size, text);
  return platform::typed_order(font_advances(text, family, size));
}

widgets::Pointer frame_pointer(platform::Window& window) {
  auto& fp = window.memory().get_or_insert<FramePointer>(kPointerKey, FramePointer{});
  // Later calls in the same frame return the stored state; going through the events again would
  // count each click twice.
  if (fp.frame == window.frame()) return fp.now;
  fp.frame = window.frame();
  widgets::Pointer p = fp.kept;
  // A release or multiple click lasts one frame, while position and `down` carry over. `press_pos`
  // outlives the release by that one frame, so a widget can still see where the click began.
  p.released = p.double_click = p.triple_click = false;
  if (!p.down) p.press_pos.reset();
  const double now = control::now_ms();
  fp.clicks.frame(now, window.input().held_over);
  for (const auto& ev : window.input().events) {
    if (const auto* m = std::get_if<platform::PointerMoved>(&ev)) {
      p.pos = platform::Vec2{m->x, m->y};
    } else if (const auto* b = std::get_if<platform::PointerButton>(&ev); b && b->button == 0) {
      p.pos = platform::Vec2{b->x, b->y};
      if (b->pressed) {
        p.down = true;
        p.press_pos = p.pos;
      } else if (p.down) {
        p.down = false;
        p.released = true;
        const Vec2 from = p.press_pos.value_or(*p.pos);
        // Only the two end points are compared, each axis on its own, so a drag that returns to
        // its start counts as a click.
        const bool dragged = std::fabs(p.pos->x - from.x) > widgets::ClickPairs::kSlop ||
                             std::fabs(p.pos->y - from.y) > widgets::ClickPairs::kSlop;
        const int run = dragged ? 1 : fp.clicks.click(*p.pos, now);
        // A run of 2 is a double click, 3 a triple and 4 a double again. A drag counts as 1, so it
        // is neither.
        p.double_click = run % 2 == 0;
        p.triple_click = run == 3;
      }
    }
  }
  fp.now = p;
  fp.kept = p;
  return p;
}

// Gives the state before any gating and reads no events, so it is as fresh as the last
// `frame_pointer` call.
widgets::Pointer popup_pointer(platform::Memory& memory, const widgets::Pointer& fallback) {
  const auto* fp = memory.get<FramePointer>(kPointerKey);
  return fp ? fp->now : fallback;
}

bool Covers::over(Vec2 p) const noexcept {
  return std::any_of(rects.begin(), rects.end(), [&](const Rect& r) { return r.contains(p); });
}

Covers toolkit_covers() {
  Covers c;
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g) return c;
  for (ImGuiWindow* w : g->Windows) {
    // Windows drawn last frame above the root: not the root itself, its children or tooltips.
    if (!w->WasActive || w->Hidden || (w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Tooltip))) continue;
    // "Debug##Default" is ImGui's own fallback window, not something the user sees on top.
    if (std::string_view name(w->Name); name == "##root" || name == "Debug##Default") continue;
    c.rects.push_back(Rect{{w->Pos.x, w->Pos.y}, {w->Pos.x + w->Size.x, w->Pos.y + w->Size.y}});
    if (w->Flags & ImGuiWindowFlags_Popup) c.popup = true;
  }
  return c;
}

void PointerGate::update(Covers now, const std::vector<platform::Event>& events) {
  covers = std::move(now);
  // Overlays count for one update only and are cleared below, so they must be added again for each
  // frame; this flag remembers that there were some.
  overlaid = !overlays.empty();
  covers.rects.insert(covers.rects.end(), overlays.begin(), overlays.end());
  covers.popup = covers.popup || overlaid;
  overlays.clear();
  release_owned = false;
  for (const auto& e : events) {
    const auto* b = std::get_if<platform::PointerButton>(&e);
    if (!b || b->button != 0) continue;
    if (b->pressed) {
      // The press decides who owns the whole gesture. If it lands on a popup and the button comes
      // up over the grid two frames later, `release_owned` still hides that release from the grid.
      press_owned = covers.owns_press({b->x, b->y});
    } else {
      release_owned = release_owned || press_owned;
      press_owned = false;
    }
  }
}

widgets::Pointer PointerGate::apply(widgets::Pointer p) const {
  // Only the position goes here. A drag that began outside a popup keeps `down` while it passes
  // over one.
  if (p.pos && covers.over(*p.pos)) p.pos.reset();
  if (press_owned || release_owned) {
    p.down = false;
    p.released = p.double_click = p.triple_click = false;
    p.press_pos.reset();
  }
  return p;
}

// Holds characters typed in the frame where the keyboard moves to another field and puts them back
// on the next call. True means some were held back now.
bool typing_follows_tab(platform::Memory& memory) {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g) return false;
  ImVector<ImWchar>& queue = g->IO.InputQueueCharacters;
  auto& waiting = memory.get_or_insert<std::vector<ImWchar>>(kTabTypingKey, {});
  if (!waiting.empty()) {
    // Held characters go ahead of newer ones: "ab" held and "c" just typed come out as "abc".
    for (ImWchar c : queue) waiting.push_back(c);
    queue.resize(0);
    for (ImWchar c : waiting) queue.push_back(c);
    waiting.clear();
  }
  // A field the keyboard moves to in this frame (by Tab, or asked for by the program)
  // drops the characters of the frame it takes the keyboard in.
  const bool moving = (g->NavActivateInputId != 0 && g->NavActivateInputId != g->ActiveId) ||
                      (g->NavActivateId != 0 && g->NavActivateId != g->ActiveId &&
                       g->NavInputSource == ImGuiInputSource_Keyboard);
  if (!moving || queue.empty()) return false;
  waiting.assign(queue.begin(), queue.end());
  queue.resize(0);
  return true;
}

// The pointer is not gated yet; callers that draw beneath popups pass it through
// `PointerGate::apply` themselves. The clip starts as the whole window and can be narrowed
// afterwards.
widgets::Area toolkit_area(platform::Window& window, platform::Painter& painter) {
  widgets::Area a{painter, window.memory(), window.input()};
  a.pointer = frame_pointer(window);
  a.measure = font_width;
  a.advances = font_advances;
  a.places = font_places;
  a.clip = Rect{{0, 0}, window.size()};
  return a;
}

}  // namespace ui::frame
