/*
 * Lays out, paints and hit-tests the slicers of a sheet, and turns a press on one into a command.
 * Painting and clicking both go through lay(), which joins the slicer's rectangle, its items and
 * the button layout, so a click lands on what was drawn. Item lists come from a shared, locked
 * cache while the view names a document, because reading a column's values again in every frame
 * would be wasted work. slicer_press runs the clear or toggle command and leaves the change itself
 * to the engine.
 */
#include "ui/chartview/slicer.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/slicer.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/chartview/objects.h"
#include "ui/grid/geo.h"
#include "ui/icons.h"
#include "ui/platform/events.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"

namespace ui::chartview {

namespace {
namespace slicer_detail {

using platform::Color;
using platform::Stroke;

constexpr float kHeader = 26, kPad = 6, kGap = 3, kButton = 22, kClear = 16;

// Edges count as inside.
bool holds(const Rect& r, Vec2 p) { return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y; }

float radius(float v) { return std::min(std::round(v), 255.f); }

// Intersection of two rectangles. When they do not overlap the result collapses to zero size at
// its min corner, so the width and height are never negative.
Rect meet(const Rect& a, const Rect& b) {
  Rect r{{std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y)}, {std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y)}};
  if (r.max.x < r.min.x) r.max.x = r.min.x;
  if (r.max.y < r.min.y) r.max.y = r.min.y;
  return r;
}

// The items, layout and rectangle of a slicer, made the same way for painting and clicks.
struct Laid {
  Rect rect;
  SlicerCache::Items items;
  SlicerLayout layout;
  // How many items have a button that is shown (its top-left inside the slicer).
  bool shown(std::size_t i) const { return i < layout.items.size() && holds(rect, layout.items[i].min); }
};

// The cache drops an entry for each new slicer beyond this number.
constexpr std::size_t kSlicerEntries = 256;

// The list is shared and constant, so a caller can keep using it after the cache has replaced or
// evicted the entry.
SlicerCache::Items read_items(const model::workbook::Workbook& wb, std::size_t sheet_index,
                              const model::features::Slicer& s) {
  return std::make_shared<const std::vector<engine::cmd::slicer::SlicerItem>>(
      engine::cmd::slicer::slicer_items(engine::cmd::slicer::column_values(wb, sheet_index, s.table, s.column), s));
}

// The items from the cache while the document has not changed since they were read.
SlicerCache::Items items_of(const model::workbook::Workbook& wb, std::size_t sheet_index,
                            const model::features::Slicer& s, const ObjectsView& view) {
  // A view with document 0 has nothing to key on, so the items are read afresh.
  if (view.doc == 0) return read_items(wb, sheet_index, s);
  SlicerCache& cache = view.slicers ? *view.slicers : shared_slicers();
  // The revision is part of the key, so an edit makes the old entry a miss.
  SlicerCache::Key key{view.doc, view.revision, &wb, sheet_index, s.id};
  if (auto hit = cache.find(key, view.frame)) return hit;
  auto items = read_items(wb, sheet_index, s);
  cache.store(key, items, view.frame);
  return items;
}

Laid lay(const grid::Geo& g, const model::workbook::Workbook& wb, std::size_t sheet_index,
         const model::features::Slicer& s, const ObjectsView& view = {}) {
  Laid l;
  l.rect = object_rect(g, s.anchor);
  l.items = items_of(wb, sheet_index, s, view);
  l.layout = slicer_layout(l.rect, l.items->size(), s.columns, g.scale);
  return l;
}

}  // namespace slicer_detail
}  // namespace

// Places the header, the clear button and a grid of item buttons, filled row by row. With scale 1,
// a rectangle 204 wide at the origin and 3 columns, a button is (192 - 6) / 3 = 62 wide, and item
// 4 falls in column 1, row 1, at x = 71, y = 57. Buttons past the bottom edge still get a place;
// Laid::shown filters them out.
SlicerLayout slicer_layout(Rect rect, std::size_t count, std::uint32_t columns, float s) {
  using namespace slicer_detail;
  SlicerLayout out;
  const float left = rect.min.x, top = rect.min.y, right = rect.max.x;
  const float head = kHeader * s, pad = kPad * s, gap = kGap * s, bh = kButton * s, side = kClear * s;
  out.header = {{left, top}, {right, top + head}};
  out.clear = {{right - pad - side, top + (head - side) / 2}, {right - pad, top + (head + side) / 2}};
  // Zero columns counts as one, which keeps the division and the modulo below defined.
  const std::size_t c = std::max<std::uint32_t>(columns, 1);
  const float cf = static_cast<float>(c);
  // Both floors of 1 keep buttons from getting a negative width in a very narrow slicer.
  const float bw = std::max((std::max(rect.width() - 2 * pad, 1.f) - gap * (cf - 1)) / cf, 1.f);
  out.items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const float x = left + pad + static_cast<float>(i % c) * (gap + bw);
    const float y = top + head + pad + static_cast<float>(i / c) * (bh + gap);
    out.items.push_back({{x, y}, {x + bw, y + bh}});
  }
  return out;
}

// Returns nothing when the point is outside the cells, on no slicer, or on a part of the topmost
// slicer that is neither the clear button nor a shown item.
std::optional<SlicerClick> slicer_click(const grid::Geo& g, const model::sheet::Sheet& sheet,
                                        const model::workbook::Workbook& wb, std::size_t sheet_index, float x, float y) {
  using namespace slicer_detail;
  const Vec2 p{x, y};
  if (!holds(g.cells(), p)) return std::nullopt;
  // Slicers are painted first to last, so searching backwards finds the one on top.
  for (auto it = sheet.slicers.rbegin(); it != sheet.slicers.rend(); ++it) {
    if (!holds(object_rect(g, it->anchor), p)) continue;
    const Laid l = lay(g, wb, sheet_index, *it);
    // The clear button is tested before the items and wins where they overlap.
    if (holds(l.layout.clear, p)) return SlicerClick{it->id, SlicerClear{}};
    for (std::size_t i = 0; i < l.items->size(); ++i)
      if (l.shown(i) && holds(l.layout.items[i], p)) return SlicerClick{it->id, SlicerItemClick{(*l.items)[i].text}};
    return std::nullopt;  // the topmost slicer under the point decides
  }
  return std::nullopt;
}

void paint_slicer(platform::Painter& p, const grid::Geo& g, const model::workbook::Workbook& wb,
                  std::size_t sheet_index, const model::features::Slicer& s, const theme::Tokens& tk,
                  const widgets::TextMeasure& measure, Rect clip, const ObjectsView& view) {
  using namespace slicer_detail;
  const float sc = g.scale;
  const Laid l = lay(g, wb, sheet_index, s, view);
  const Rect r = l.rect;
  const float round4 = radius(4 * sc);
  p.rect_filled({{r.min.x, r.min.y + 1.5f}, {r.max.x, r.max.y + 1.5f}}, Color{0, 0, 0, 18}, round4);
  p.rect_filled(r, tk.chrome, round4);
  p.rect_stroke({{r.min.x + 0.5f, r.min.y + 0.5f}, {r.max.x - 0.5f, r.max.y - 0.5f}}, Stroke{1, tk.separator}, round4);
  const Rect& h = l.layout.header;
  p.rect_filled(h, tk.accent_soft, round4);
  // A plain strip over the header's last 4 units squares off its rounded lower corners.
  p.rect_filled({{h.min.x, h.max.y - 4 * sc}, h.max}, tk.accent_soft);
  const std::string caption = s.caption.empty() ? s.column : s.caption;
  const float cap = 12.5f * sc;
  p.text({h.min.x + 8 * sc, (h.min.y + h.max.y) / 2 - cap / 2}, caption, cap, tk.accent_text,
         measure(caption, "ui-bold", cap), "ui-bold");
  icons::paint(p, l.layout.clear, icons::Icon::Filter, s.selected ? tk.accent : tk.muted);
  const float size = 12 * sc;
  for (std::size_t i = 0; i < l.items->size() && i < l.layout.items.size(); ++i) {
    if (!l.shown(i)) continue;
    const Rect& b = l.layout.items[i];
    const bool on = (*l.items)[i].selected;
    p.rect_filled(b, on ? tk.accent : tk.hover, radius(3 * sc));
    // Cuts long text at the button's edge without reaching outside the surrounding clip, which is
    // put back before the next button.
    p.clip(meet(b, clip));
    const std::string& text = (*l.items)[i].text;
    p.text({b.min.x + 6 * sc, (b.min.y + b.max.y) / 2 - size / 2}, text, size,
           on ? Color::rgb(255, 255, 255) : tk.muted, measure(text, "ui", size), "ui");
    p.clip(clip);
  }
}

// Narrows the clip to the cell area, so slicers scrolled partly away do not cover the headers,
// then restores the caller's clip.
void paint_slicers(platform::Painter& p, const grid::Geo& g, const model::workbook::Workbook& wb,
                   std::size_t sheet_index, const theme::Tokens& tk, const widgets::TextMeasure& measure, Rect clip,
                   const ObjectsView& view) {
  const auto* sheet = wb.sheet(sheet_index);
  if (!sheet || sheet->slicers.empty()) return;
  const Rect inner = slicer_detail::meet(g.cells(), clip);
  p.clip(inner);
  for (const auto& s : sheet->slicers) paint_slicer(p, g, wb, sheet_index, s, tk, measure, inner, view);
  p.clip(clip);
}

SlicerCache::Items SlicerCache::find(const Key& key, std::uint64_t frame) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({key.doc, key.sheet, key.slicer});
  // Entries are filed by document, sheet and slicer alone, so the full key, with revision and
  // workbook, has to be compared as well.
  if (it == entries_.end() || !(it->second.key == key)) return nullptr;
  it->second.last_used = frame;
  return it->second.items;
}

// A slicer has one entry, overwritten when the document changes. Only a slicer without an entry
// can push another out, and the one whose last use lies in the earliest frame goes.
void SlicerCache::store(const Key& key, Items items, std::uint64_t frame) {
  std::lock_guard lock(mutex_);
  std::tuple k{key.doc, key.sheet, key.slicer};
  if (!entries_.contains(k) && entries_.size() >= slicer_detail::kSlicerEntries) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.second.last_used < b.second.last_used;
    });
    entries_.erase(oldest);
  }
  entries_[k] = Entry{key, std::move(items), frame};
}

std::size_t SlicerCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

SlicerCache& shared_slicers() {
  static SlicerCache cache;
  return cache;
}

// Returns true when the press hit something, even if the command then fails. The sheet passed in
// must be the active one, since the item values are read by the active sheet's index.
bool slicer_press(SheetApp& app, const grid::Geo& g, const model::sheet::Sheet& sheet, Vec2 point, int mods) {
  const auto* doc = app.session.doc();
  if (!doc || sheet.slicers.empty()) return false;
  const auto& wb = *doc->workbook;
  auto click = slicer_click(g, sheet, wb, static_cast<std::size_t>(wb.active_sheet), point.x, point.y);
  if (!click) return false;
  app.selected_object = click->id;
  if (std::holds_alternative<SlicerClear>(click->action)) {
    (void)app.run("slicer.clear", nlohmann::json{{"slicer", click->id}});
  } else {
    // Either Ctrl or Super asks the command for a multiple selection.
    const bool multi = (mods & (platform::kModCtrl | platform::kModSuper)) != 0;
    (void)app.run("slicer.toggle", nlohmann::json{{"slicer", click->id},
                                                  {"value", std::get<SlicerItemClick>(click->action).text},
                                                  {"multi", multi}});
  }
  return true;
}

}  // namespace ui::chartview
