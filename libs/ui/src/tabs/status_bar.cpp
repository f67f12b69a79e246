/*
 * Draws the status line and runs the whole bottom area of the window for each frame. draw_bottom
 * turns raw input into gestures with read_gestures, removes what belongs to pop-ups, and then
 * draws the status bar, the tab strip, any open tab menu and the tooltip, in that order. The bar
 * fills from both ends: messages run from the left, while zoom, view buttons and selection
 * statistics are laid out from the right edge inwards. Pointer tracking, the zoom being dragged,
 * the cached statistics and the tooltip are kept in app.tabs.
 */
#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "core/value.h"
#include "model/workbook.h"
#include "numfmt/numfmt.h"
#include "ui/control.h"
#include "ui/frame.h"
#include "ui/i18n.h"
#include "ui/icons.h"
#include "ui/platform/text_layout.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/tabs/tabs.h"
#include "ui/theme.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/panels.h"

namespace ui::tabs {
namespace {

using nlohmann::json;
using platform::Color;
using widgets::Area;
using widgets::Response;
using widgets::Sense;

constexpr float kSpacing = 8;
constexpr float kSliderWidth = 100;
// The slider's limits. zoom_in_step and zoom_out_step repeat 400 and 10 as plain integers, so a
// change here must be made there too.
constexpr double kZoomMin = 10, kZoomMax = 400;

const model::sheet::Sheet* active_sheet(const engine::DocState* doc) {
  return doc ? doc->workbook->sheet(static_cast<std::size_t>(doc->workbook->active_sheet)) : nullptr;
}

// Lays items out from the right edge leftwards.
struct RightToLeft {
  Area& area;
  float x;
  float centre;
  // Returns a box centred on the row and moves x past it plus the spacing. From x 800, an item 100
  // wide covers 700 to 800 and the next one ends at 692.
  Rect take(Vec2 size) {
    Rect r{{x - size.x, centre - size.y / 2}, {x, centre + size.y / 2}};
    x = r.min.x - kSpacing;
    return r;
  }
  void gap(float w) { x -= w; }
};

void text_at(Area& area, Rect r, const std::string& s, Color c) {
  area.painter.text({r.min.x, widgets::centre(r).y - kStatusFontSize / 2}, s, kStatusFontSize, c, r.width(), "ui");
}

Rect text_rect(RightToLeft& row, const std::string& s) {
  return row.take({row.area.measure(s, "ui", kStatusFontSize), kStatusFontSize + 4});
}

// Zoom In and Zoom Out at the layout's position.
bool zoom_button(SheetApp& app, RightToLeft& row, icons::Icon icon, std::string_view hover) {
  const auto& t = theme::Tokens::get();
  Rect r = row.take({18, 18});
  // icon_button draws at the area's cursor, which this layout does not otherwise use, so the
  // cursor is lent to it and then put back.
  Vec2 saved = row.area.cursor;
  row.area.cursor = r.min;
  Response resp = widgets::icon_button(row.area, {18, 18}, icon, t.muted, hover);
  row.area.cursor = saved;
  if (resp.hovered) app.tabs.tooltip = resp.hover_text;
  return resp.clicked;
}

// While the knob is dragged the value lives in zoom_draft and the sheet keeps its zoom; the
// command goes out on release. The press must begin inside r, but the pointer may then wander
// anywhere.
void zoom_slider(SheetApp& app, Area& area, const Gestures& g, Rect r, double zoom) {
  const auto& t = theme::Tokens::get();
  State& st = app.tabs;
  // The 6 at either end keeps the knob inside the box at the lowest and highest zoom. A press in
  // that margin still counts and gives the nearest limit.
  Rect track{{r.min.x + 6, r.min.y}, {r.max.x - 6, r.max.y}};
  bool pressed_here = g.pointer.press_pos && r.contains(*g.pointer.press_pos);
  if (pressed_here && (g.pointer.down || g.pointer.released) && g.pointer.pos)
    st.zoom_draft = slider_value(track.min.x, track.width(), g.pointer.pos->x);
  if (g.pointer.released && st.zoom_draft) {
    // One command when the knob is let go: moving it must not fill the undo list.
    if (*st.zoom_draft != zoom) (void)app.session.run("view.zoom", json{{"percent", *st.zoom_draft}});
    st.zoom_draft.reset();
  } else if (!g.pointer.down) {
    // Drops a draft whose release was never seen here, so it cannot be applied by some later
    // release.
    st.zoom_draft.reset();
  }
  double shown = st.zoom_draft.value_or(zoom);
  float cy = widgets::centre(r).y;
  area.painter.rect_filled({{track.min.x, cy - 1}, {track.max.x, cy + 1}}, t.faint, 1);
  // Maps the zoom linearly onto the track. With a track 88 wide, 100% lies at 90 / 390 of it,
  // about 20 from its left end.
  float at = track.min.x + static_cast<float>((std::clamp(shown, kZoomMin, kZoomMax) - kZoomMin) / (kZoomMax - kZoomMin)) *
                               track.width();
  area.painter.line({at, cy - 5}, {at, cy + 5}, {3, t.muted});
}

// key is both the widget id and the value compared with mode, so it has to match a string returned
// by view_key or the button never shows as pressed.
void view_button(SheetApp& app, RightToLeft& row, std::string_view key, icons::Icon icon, std::string_view tooltip,
                 std::string_view mode, std::string_view command) {
  const auto& t = theme::Tokens::get();
  Rect r = row.take({26, 20});
  Response resp = row.area.interact(r, Sense::Click, row.area.child_id(key));
  if (key == mode)
    row.area.painter.rect_filled(r, t.pressed, 3);
  else if (resp.hovered)
    row.area.painter.rect_filled(r, t.hover, 3);
  icons::paint(row.area.painter, widgets::square_at(widgets::centre(r), 14), icon, t.muted);
  if (resp.hovered) app.tabs.tooltip = std::string(tooltip);  // shown as written
  if (resp.clicked) app.run_or_alert(command, json::object());
}

// A tip above the pointer, kept inside the window's left edge.
void paint_tooltip(platform::Painter& p, Area& area, Vec2 at, const std::string& text) {
  const auto& t = theme::Tokens::get();
  float w = area.measure(text, "ui", kStatusFontSize) + 12;
  float x = std::max(0.0f, at.x - w / 2);
  // The tip is 22 high and ends 12 above the pointer, so the pointer does not cover its text.
  Rect box{{x, at.y - 34}, {x + w, at.y - 12}};
  p.rect_filled(box, t.pane, 4);
  p.rect_stroke(widgets::shrink(box, 0.5f), {1, t.border}, 4);
  p.text({box.min.x + 6, widgets::centre(box).y - kStatusFontSize / 2}, text, kStatusFontSize, t.text, w - 12, "ui");
}

// These strings are the keys that status_bar gives to its view buttons. No sheet, or a mode not
// listed, counts as normal.
std::string_view view_key(const model::sheet::Sheet* s) {
  if (!s) return "normal";
  switch (s->view) {
    case model::sheet::SheetViewMode::PageLayout: return "pageLayout";
    case model::sheet::SheetViewMode::PageBreakPreview: return "pageBreakPreview";
    default: return "normal";
  }
}

}  // namespace

// Goes to the next multiple of ten above, up to 400, using integer division: 85 gives 90, 90 gives
// 100.
int zoom_in_step(int zoom) noexcept { return std::min(zoom / 10 * 10 + 10, 400); }
// Goes to the next multiple of ten below, down to 10. Adding 9 first rounds up, so 85 becomes 90
// and then 80, while 90 also gives 80.
int zoom_out_step(int zoom) noexcept { return std::max((zoom + 9) / 10 * 10 - 10, 10); }

// Turns a pointer position into a whole percentage, the reverse of the knob placement in
// zoom_slider. The middle of the track gives 10 + 0.5 * 390 = 205, and positions beyond either end
// give 10 or 400. A track without width gives the minimum instead of dividing by zero.
double slider_value(float track_left, float track_width, float x) noexcept {
  if (!(track_width > 0)) return kZoomMin;
  double f = std::clamp(static_cast<double>((x - track_left) / track_width), 0.0, 1.0);
  return std::round(kZoomMin + f * (kZoomMax - kZoomMin));
}

// One selected cell shows no statistics, since its value is already in view. Several ranges do,
// even if each is a single cell.
bool shows_stats(std::span<const core::addr::RangeRef> ranges) noexcept {
  if (ranges.size() > 1) return true;
  return ranges.size() == 1 && !(ranges[0].start == ranges[0].end);
}

// Formats a statistic like the active cell, so a sum over currency cells reads as currency.
// General is replaced by a format with thousands separators and up to ten decimals.
std::string stat_number(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet,
                        core::addr::CellRef active, double value) {
  std::string_view code = wb.styles.get(sheet.style_id(active)).num_fmt.code();
  if (code == "General") code = "#,##0.##########";
  auto fmt = engine::display::parsed(code);
  std::string text =
      numfmt::format_value(core::value::Value::number(value), fmt, wb.date_system == core::date::DateSystem::D1904).text;
  while (text.ends_with('.')) text.pop_back();
  return text;
}

// Leaves out what does not apply: a selection holding only text gives a Count but no Sum. Count is
// a plain integer and skips the number format.
std::vector<std::string> stat_labels(const engine::display::Stats& stats,
                                     const std::function<std::string(double)>& number) {
  std::vector<std::string> out;
  if (stats.numeric != 0) out.push_back("Sum: " + number(stats.sum));
  if (stats.count != 0) out.push_back("Count: " + std::to_string(stats.count));
  if (stats.average) out.push_back("Average: " + number(*stats.average));
  return out;
}

// Describes the running print or PDF export, or gives nothing without a job. Stopping is tested
// first, so it wins over the page counts; zero pages means the layout has not produced any yet.
std::optional<std::string> print_progress(const SheetApp& app) {
  if (!app.print_job) return std::nullopt;
  const auto& run = *app.print_job->run;
  auto tr = [&](std::string_view key) { return std::string(i18n::tr(app.state.language, key)); };
  if (run.stopping()) return tr("Stopping the print\u2026");
  if (run.pages() == 0) return tr("Laying out the pages to print. Press Esc to stop.");
  std::string text = tr(run.id() == "file.print" ? "Printing: {drawn} of {pages} pages. Press Esc to stop."
                                                  : "Exporting PDF: {drawn} of {pages} pages. Press Esc to stop.");
  // Fills a placeholder after translation, so a translated text may put the two numbers in either
  // order. A text without the placeholder stays as it is.
  auto put = [&](std::string_view field, std::size_t n) {
    if (auto at = text.find(field); at != std::string::npos) text.replace(at, field.size(), std::to_string(n));
  };
  put("{drawn}", run.pages_drawn());
  put("{pages}", run.pages());
  return text;
}

// Collects the messages in the order they appear from left to right. The flags matter to
// status_bar: a warning is shown in the alert colour and untranslated, and a text marked
// translated is not translated again.
std::vector<StatusText> status_texts(SheetApp& app) {
  std::vector<StatusText> out;
  std::string_view mode = app.edit && app.edit->can_point() ? "Point" : app.mode();
  out.push_back({std::string(mode), false});
  if (auto progress = print_progress(app)) out.push_back({std::move(*progress), false, true});
  const auto* doc = app.session.doc();
  // Without a document only the mode and the print progress remain.
  if (!doc) return out;
  const auto& wb = *doc->workbook;
  if (wb.vba_project) out.push_back({"Macros preserved (not executed)", true});
  if (wb.calc.mode == model::workbook::CalcMode::Manual) out.push_back({"Calculate", false});
  if (!doc->calc.circular.empty()) {
    // Only the first circular cell is named, in the form Sheet1!A1, even when there are more.
    const auto& first = doc->calc.circular.front();
    const auto* s = wb.sheet(first.sheet);
    out.push_back({"Circular References: " + (s ? s->name : std::string()) + "!" + first.cell.a1(), true});
  }
  if (app.status_note && control::now_ms() - app.status_note->second < kStatusNoteLasts.count())
    out.push_back({app.status_note->first, true});
  // Hidden during an edit, when Enter belongs to the edit rather than to pasting.
  if (app.session.clipboard && !app.edit) out.push_back({"Select destination and press Enter or choose Paste", false});
  return out;
}

void status_bar(SheetApp& app, Area& area, const Gestures& g, Rect& remaining) {
  const auto& t = theme::Tokens::get();
  Panel p = status_bar(area, remaining);
  const auto* doc = app.session.doc();
  const auto* sheet = active_sheet(doc);

  // Left part.
  float x = p.content.min.x;
  bool first = true;
  for (const auto& item : status_texts(app)) {
    // Comes on top of the kSpacing added after each item, so neighbouring messages are 20 apart.
    if (!first) x += 12;
    first = false;
    // Only the mode words and hints are translated; the warnings are shown as written.
    std::string text = item.warning || item.translated ? item.text : std::string(area.tr(item.text));
    float w = area.measure(text, "ui", kStatusFontSize);
    text_at(area, {{x, p.row_centre - 8}, {x + w, p.row_centre + 8}}, text, item.warning ? t.alert : t.muted);
    x += w + kSpacing;
  }

  // Right part, from the right edge.
  RightToLeft row{area, p.content.max.x, p.row_centre};
  // Without a sheet the controls still appear, showing 100%.
  const int zoom = sheet ? sheet->zoom : 100;
  std::string pct = std::to_string(zoom) + "%";
  Rect pr = text_rect(row, pct);
  text_at(area, pr, pct, t.muted);
  if (area.interact(pr, Sense::Click, area.child_id("zoom_percent")).clicked) app.open_dialog("zoom", json::object());
  row.gap(4);
  if (zoom_button(app, row, icons::Icon::Plus, "Zoom In"))
    app.run_or_alert("view.zoom", json{{"percent", static_cast<double>(zoom_in_step(zoom))}});
  // Since the row grows leftwards, this order of calls reads on screen as minus, slider, plus,
  // percentage.
  zoom_slider(app, area, g, row.take({kSliderWidth, 18}), zoom);
  if (zoom_button(app, row, icons::Icon::Minus, "Zoom Out"))
    app.run_or_alert("view.zoom", json{{"percent", static_cast<double>(zoom_out_step(zoom))}});
  row.gap(10);
  std::string_view mode = view_key(sheet);
  view_button(app, row, "pageBreakPreview", icons::Icon::PageBreak, "Page Break Preview", mode, "view.pageBreakPreview");
  view_button(app, row, "pageLayout", icons::Icon::ViewPageLayout, "Page Layout", mode, "view.pageLayout");
  view_button(app, row, "normal", icons::Icon::ViewNormal, "Normal", mode, "view.normal");
  row.gap(16);

  // Emptied before the early return, so labels of an earlier selection do not outlive it.
  app.tabs.stat_labels.clear();
  if (!doc || !sheet || !shows_stats(doc->selection.ranges)) return;
  const auto& wb = *doc->workbook;
  const auto sheet_index = static_cast<std::size_t>(wb.active_sheet);
  // The key names all that the figures depend on: the document and its revision, the sheet and the
  // selected ranges. Anything new that affects the statistics has to join it, or old figures could
  // be reused.
  StatsCache::Key key{doc->id, doc->revision, doc->workbook.get(), sheet, sheet_index, doc->selection.ranges};
  const auto& stats = app.tabs.stats.get(key, [&] { return engine::display::stats(*sheet, doc->selection.ranges); });
  app.tabs.stat_labels =
      stat_labels(stats, [&](double v) { return stat_number(wb, *sheet, doc->selection.active, v); });
  // The first label takes the rightmost place, so the bar reads Average, Count, Sum from left to
  // right.
  for (const auto& label : app.tabs.stat_labels) {
    text_at(area, text_rect(row, label), label, t.muted);
    row.gap(10);
  }
}

// Goes through the frame's events in order and sums them up as one Gestures value. track carries
// the button state and the press position from frame to frame, so a press and its release may
// arrive in different frames; the result itself starts fresh each time.
Gestures read_gestures(PointerTrack& track, const platform::FrameInput& input, double now_ms) {
  Gestures g;
  bool released = false;
  std::optional<Vec2> release_press;
  track.clicks.frame(now_ms, input.held_over);
  for (const auto& e : input.events) {
    if (const auto* m = std::get_if<platform::PointerMoved>(&e)) {
      if (track.down && track.pos) g.moved_x += m->x - track.pos->x;
      track.pos = Vec2{m->x, m->y};
    } else if (const auto* b = std::get_if<platform::PointerButton>(&e)) {
      Vec2 at{b->x, b->y};
      // Button events carry a position too, so movement that came without a separate move event
      // still counts towards the drag.
      if (track.down && track.pos) g.moved_x += at.x - track.pos->x;
      track.pos = at;
      if (b->button == 1) {
        // The secondary button acts on release and never touches the primary button's press state.
        if (!b->pressed) g.secondary_click = at;
        continue;
      }
      if (b->button != 0) continue;
      if (b->pressed) {
        track.down = true;
        track.press_pos = at;
        continue;
      }
      // A release without a known press is ignored, for example when the button went down
      // somewhere else.
      if (!track.down) continue;
      track.down = false;
      released = true;
      // Saved now because a new press later in the same frame overwrites track.press_pos.
      release_press = track.press_pos;
      Vec2 from = track.press_pos.value_or(at);
      // Compares the release point with the press point on each axis. It is set on release only,
      // so it stays false while the button is still held.
      g.dragged = std::fabs(at.x - from.x) > kDragSlop || std::fabs(at.y - from.y) > kDragSlop;
      // Each second click of a run counts as a double click. A drag is not entered as a click at
      // all.
      if (!g.dragged) g.double_click = track.clicks.click(at, now_ms) % 2 == 0;
    } else if (const auto* s = std::get_if<platform::ScrollEvent>(&e)) {
      g.scroll.x += s->dx;
      g.scroll.y += s->dy;
    }
  }
  g.pointer.pos = track.pos;
  g.pointer.down = track.down;
  // If the button went down again within the same frame, the new press wins and the release is not
  // reported.
  g.pointer.released = released && !track.down;
  g.pointer.double_click = g.double_click && g.pointer.released;
  // During the release frame this is where the finished press began, which is what the tabs,
  // slider and menu use to tell whose click it was.
  g.pointer.press_pos = track.down ? track.press_pos : release_press;
  if (!track.down && !released) track.press_pos.reset();
  return g;
}

// Returns what is left of area after the status bar and the tab strip, which both receive it by
// reference.
Rect draw_bottom(SheetApp& app, platform::Window& window, Rect area) {
  Gestures g = read_gestures(app.tabs.pointer, window.input(), control::now_ms());
  // The tab menu is a pop-up itself: it reads the pointer before the gate.
  const Gestures ungated = g;
  // What a pop-up over the strip owns is not the strip's: no hover, click, double click
  // or menu under it.
  const auto& gate = app.pointer_gate;
  g.pointer = gate.apply(g.pointer);
  // These two flags are not part of g.pointer, so gate.apply does not clear them and they must be
  // dropped by hand.
  if (gate.press_owned || gate.release_owned) g.double_click = g.dragged = false;
  if (g.secondary_click && gate.covers.owns_press(*g.secondary_click)) g.secondary_click.reset();
  if (app.tabs.pointer.pos && gate.covers.over(*app.tabs.pointer.pos)) g.scroll = {};
  // Cleared before anything is drawn; the control under the pointer sets it again during this
  // frame.
  app.tabs.tooltip.clear();
  platform::Painter painter;
  Area a{painter, window.memory(), window.input(), g.pointer};
  a.id = "bottom";
  a.measure = [](std::string_view text, std::string_view, float size) { return platform::font_measure(size)(text); };
  status_bar(app, a, g, area);
  sheet_tabs(app, a, g, area);
  painter.emit(ImGui::GetWindowDrawList());
  // Comes after the strip, so a menu that tab_row has just opened is drawn in the same frame. It
  // goes to the window's overlay, above the strip.
  if (app.tabs.menu) {
    platform::Painter over;
    Area m{over, window.memory(), window.input(), ungated.pointer};
    m.id = "tab_menu";
    m.measure_as(a);
    // Copied because tab_context_menu may reset app.tabs.menu while it still holds a view of the
    // name.
    auto menu = *app.tabs.menu;
    tab_context_menu(app, menu.sheet, menu.name, m, ungated);
    for (const auto& s : over.shapes()) window.overlay().add(s);
  }
  // Painted last, when all controls have had their chance to set it, and held back while the
  // button is down so that it does not cover a drag.
  if (!app.tabs.tooltip.empty() && g.pointer.pos && !g.pointer.down) paint_tooltip(window.overlay(), a, *g.pointer.pos, app.tabs.tooltip);
  return area;
}

}  // namespace ui::tabs
