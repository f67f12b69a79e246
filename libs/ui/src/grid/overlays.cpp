/*
 * Draws what floats above the painted cells: the list button and input message of the active cell,
 * note popups, link tips and trace arrows. paint_overlays is the entry point and paints them in
 * that order, so later ones cover earlier ones. It keeps the painter clipped to the cell area,
 * widens the clip to the grid's whole rectangle around a popup, and must set it back afterwards or
 * the next overlay would spill out of the cells. The helpers before it decide whether a cell is
 * hidden, turn notes and trace data into drawable form, and draw the boxes and arrows.
 */
#include "ui/grid/overlays.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "model/sheet.h"
#include "ui/icons.h"
#include "ui/platform/text_layout.h"
#include "common.h"

namespace ui::grid {

using platform::Color;
using platform::Stroke;

// A scrolling cell counts as hidden once its far edge is at or before the end of the frozen band.
// With the origin at 40 and a frozen width of 100, a right edge at 140 is hidden and one at 141 is
// not, so a partly covered cell still gets its overlays.
bool under_frozen(const Geo& geo, const model::sheet::Sheet& sheet, CellRef at) {
  Rect r = geo.cell_rect(sheet, at.row, at.col);
  if (geo.frozen_cols > 0 && at.col >= geo.frozen_cols && r.max.x <= geo.origin.x + geo.frozen_w) return true;
  if (geo.frozen_rows > 0 && at.row >= geo.frozen_rows && r.max.y <= geo.origin.y + geo.frozen_h) return true;
  return false;
}

// The author comes first because popup draws the first entry in bold when asked to.
std::vector<std::string> note_lines(const model::features::Comment& c) {
  std::vector<std::string> out{c.author + ":", c.text};
  for (const auto& [author, text] : c.replies) out.push_back(author + ": " + text);
  return out;
}

std::vector<TraceArrow> trace_arrows(const Geo& geo, const model::sheet::Sheet& sheet, CellRef active,
                                     const nlohmann::json& trace) {
  std::vector<TraceArrow> out;
  if (!trace.is_array()) return out;
  Rect ar = geo.cell_rect(sheet, active.row, active.col);
  Vec2 a = widgets::centre(ar);
  for (const auto& e : trace) {
    if (!e.is_object()) continue;
    if (auto s = e.find("sheet"); s != e.end()) {
      // An entry without a sheet name is taken to be on this sheet; one that names another sheet,
      // or whose name is not a string, is skipped.
      if (!s->is_string() || !core::text::iequals_ascii(s->get<std::string>(), sheet.name)) continue;
    }
    bool is_range = false;
    std::string text;
    // When an entry has both keys, a string "range" wins over "cell".
    if (auto r = e.find("range"); r != e.end() && r->is_string()) {
      text = r->get<std::string>();
      is_range = true;
    } else if (auto c = e.find("cell"); c != e.end() && c->is_string()) {
      text = c->get<std::string>();
    } else {
      continue;
    }
    auto range = core::addr::RangeRef::parse(text);
    if (!range) continue;
    Vec2 c = widgets::centre(geo.range_rect(sheet, *range));
    // The key also sets the direction: a "range" entry points from its centre to the active cell,
    // a "cell" entry from the active cell to its centre.
    TraceArrow t{is_range ? c : a, is_range ? a : c, std::nullopt};
    // A single cell gets an arrow but no outline.
    if (range->start != range->end) t.outline = *range;
    out.push_back(t);
  }
  return out;
}

namespace {

constexpr Color kNoteFill = Color::rgb(255, 255, 225);

// A popup box drawn by the painter: lines of text in a framed box at `at`.
void popup(platform::Painter& p, Vec2 at, const std::vector<std::string>& lines, float max_width, Color fill,
           const widgets::TextMeasure& measure, bool bold_first) {
  constexpr float kSize = 12, kPad = 6, kLine = 16;
  std::vector<std::pair<std::string, bool>> laid;  // text, bold
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Bold belongs to the whole first entry, so it carries over to the further lines when that
    // entry wraps.
    bool bold = bold_first && i == 0;
    const char* family = bold ? "ui-bold" : "ui";
    auto lay = platform::layout_text(lines[i], max_width, kLine,
                                     [&](std::string_view t) { return measure(t, family, kSize); });
    for (const auto& l : lay.lines) laid.emplace_back(lines[i].substr(l.begin, l.end - l.begin), bold);
  }
  float w = 0;
  for (const auto& [t, b] : laid) w = std::max(w, measure(t, b ? "ui-bold" : "ui", kSize));
  // The box fits the widest wrapped line rather than max_width. Three lines give a height of 3 *
  // 16 + 2 * 6 = 60.
  Rect box{at, {at.x + w + 2 * kPad, at.y + kLine * static_cast<float>(laid.size()) + 2 * kPad}};
  p.add(platform::RectShape{box, 4, fill, {1, Color::rgb(160, 160, 160)}});
  float y = at.y + kPad;
  for (const auto& [t, b] : laid) {
    const char* family = b ? "ui-bold" : "ui";
    p.text({at.x + kPad, y}, t, kSize, Color::rgb(0, 0, 0), measure(t, family, kSize), family);
    y += kLine;
  }
}

void arrow(platform::Painter& p, Vec2 s, Vec2 t) {
  constexpr Color kBlue = Color::rgb(31, 95, 201);
  p.line(s, t, {1.5f, kBlue});
  p.circle_filled(s, 3, kBlue);
  float len = std::hypot(t.x - s.x, t.y - s.y);
  // When both ends coincide the direction stays zero, which avoids a division by zero and
  // collapses the head to a point.
  Vec2 d = len > 0 ? Vec2{(t.x - s.x) / len, (t.y - s.y) / len} : Vec2{t.x - s.x, t.y - s.y};
  // The head is 9 long and 8 wide. For a tip at (100, 50) reached from the left, b is (91, 50) and
  // the back corners are (91, 54) and (91, 46).
  Vec2 n{-d.y, d.x}, b{t.x - 9 * d.x, t.y - 9 * d.y};
  p.path({t, {b.x + 4 * n.x, b.y + 4 * n.y}, {b.x - 4 * n.x, b.y - 4 * n.y}}, true, kBlue, {});
}

}  // namespace

void paint_overlays(platform::Painter& p, const OverlayInput& in) {
  const Geo& g = in.geo;
  const auto& sheet = in.sheet;
  Rect cells = g.cells();
  p.clip(cells);
  if (!in.editing) {
    if (auto r = validation_arrow(sheet, g, in.active.row, in.active.col)) {
      p.add(platform::RectShape{*r, 2, Color::rgb(245, 245, 245), {1, Color::rgb(160, 160, 160)}});
      icons::paint(p, widgets::shrink(*r, 3), icons::Icon::ChevronDown, Color::rgb(60, 60, 60));
    }
    // Only the first validation covering the active cell may show its message.
    for (const auto& v : sheet.validations) {
      if (!std::any_of(v.ranges.begin(), v.ranges.end(), [&](const RangeRef& r) { return r.contains(in.active); })) continue;
      if (v.show_input && (!v.input_title.empty() || !v.input_message.empty()) && !under_frozen(g, sheet, in.active)) {
        Rect c = g.cell_rect(sheet, in.active.row, in.active.col);
        std::vector<std::string> lines;
        if (!v.input_title.empty()) lines.push_back(v.input_title);
        if (!v.input_message.empty()) lines.push_back(v.input_message);
        p.clip(g.rect);
        popup(p, {c.min.x + 8, c.max.y + 6}, lines, 220, kNoteFill, in.measure, !v.input_title.empty());
        p.clip(cells);
      }
      break;
    }
  }
  if (!in.dragging)
    for (const auto& [at, note] : sheet.comments) {
      // Showing all notes leaves out the threaded ones; those need their own visible flag or the
      // pointer over their cell.
      bool show = note.visible || (in.show_all_notes && !note.threaded) || (in.hover && *in.hover == at);
      if (!show) continue;
      Rect c = g.cell_rect(sheet, at.row, at.col);
      if (!common::overlaps(c, cells) || under_frozen(g, sheet, at)) continue;
      p.line({c.max.x, c.min.y}, {c.max.x + 10, c.min.y + 6}, {1, Color::rgb(90, 90, 90)});
      p.clip(g.rect);
      popup(p, {c.max.x + 10, c.min.y}, note_lines(note), 240, note.threaded ? common::kWhite : kNoteFill, in.measure, true);
      p.clip(cells);
    }
  if (!in.editing && in.hover)
    if (auto it = sheet.hyperlinks.find(*in.hover); it != sheet.hyperlinks.end()) {
      std::string tip = it->second.tooltip ? *it->second.tooltip
                                            : it->second.target + "\nClick once to follow. Click and hold to select this cell.";
      Rect c = g.cell_rect(sheet, in.hover->row, in.hover->col);
      std::vector<std::string> lines;
      // Splits at line breaks and keeps empty lines. After the last piece e equals the size, so s
      // moves one past it and the loop ends; an empty tip yields one empty line.
      for (std::size_t s = 0, e; s <= tip.size(); s = e + 1) {
        e = std::min(tip.find('\n', s), tip.size());
        lines.push_back(tip.substr(s, e - s));
      }
      p.clip(g.rect);
      popup(p, {c.min.x + 12, c.max.y + 4}, lines, 320, Color::rgb(255, 255, 255), in.measure, false);
      p.clip(cells);
    }
  if (in.trace)
    for (const auto& t : trace_arrows(g, sheet, in.active, *in.trace)) {
      if (t.outline) {
        Rect r = g.range_rect(sheet, *t.outline);
        // The full outline is stroked once per pane under that pane's clip, so no false edge
        // appears where a pane cuts the range.
        for (const Rect& pane : g.range_panes(*t.outline)) {
          p.clip(common::intersect(pane, cells));
          p.rect_stroke(r, {1.5f, Color::rgb(31, 95, 201)});
        }
        p.clip(cells);
      }
      arrow(p, t.from, t.to);
    }
}

}  // namespace ui::grid
