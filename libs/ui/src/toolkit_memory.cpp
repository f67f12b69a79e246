/*
 * Keeps small pieces of interface state between frames in the toolkit's memory, and mirrors
 * painted shapes horizontally. The state helpers use keys built from a widget's id or a number and
 * fall back to a default when nothing is stored. A combo list needs a pair of calls: begin_combo
 * hands out a working copy and end_combo must store it, or the next open frame treats the list as
 * newly opened. mirror_painted rewrites a range of shapes in place, flipping those outside the
 * given spans and shifting those inside, apart from clips.
 */
#include "ui/toolkit_memory.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"

namespace ui::memory {

namespace pl = ui::platform;

std::string under(std::string_view parent, std::string_view key) {
  std::string s(parent);
  s += '/';
  s += key;
  return s;
}

std::string keyed(std::string_view key, std::uint64_t n) { return Memory::id(key, std::to_string(n)); }

std::string read_text(Memory& m, std::string_view id) { return read_or<std::string>(m, id, {}); }
void store_text(Memory& m, std::string_view id, std::string text) { m.insert(id, std::move(text)); }

namespace {

std::vector<std::size_t> matching_rows(std::span<const std::string> items, std::string_view text) {
  std::string needle = core::text::to_lower(text);
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (core::text::to_lower(items[i]).find(needle) != std::string::npos) rows.push_back(i);
  return rows;
}

}  // namespace

ComboFrame begin_combo(Memory& m, std::string_view id, bool open_now, std::span<const std::string> items,
                       std::string_view current) {
  std::string key = under(id, kComboState);
  ComboFrame f{read_or<ComboState>(m, key, {}), false, {}};
  if (open_now && !f.state.was_open) {
    f.state.text.clear();
    auto it = std::find(items.begin(), items.end(), current);
    // The filter text was just cleared and an empty needle matches each item, so the rows list the
    // items in order and an item index is also a row index. Once text is typed, the highlight
    // counts in filtered rows.
    f.state.highlighted = it == items.end() ? 0 : std::int32_t(it - items.begin());
    f.repaint = true;
  }
  f.state.was_open = open_now;
  f.rows = matching_rows(items, f.state.text);
  return f;
}

void move_highlight(ComboFrame& f, int delta) {
  auto n = std::int32_t(f.rows.size());
  if (n == 0) return;
  // Adding n makes negative steps wrap: with 5 rows, highlight 0 and delta -1, the first remainder
  // is -1 and the result is 4, the last row.
  f.state.highlighted = ((f.state.highlighted + delta) % n + n) % n;
}

std::optional<std::string> combo_choice(const ComboFrame& f, std::span<const std::string> items) {
  if (!f.rows.empty()) {
    // The rows can get fewer than an old highlight: 7 with 3 rows left picks row 2. Typed text
    // counts as the choice only when no item matches.
    auto h = std::size_t(std::clamp<std::int32_t>(f.state.highlighted, 0, std::int32_t(f.rows.size()) - 1));
    return items[f.rows[h]];
  }
  std::string_view t = core::text::trim(f.state.text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

void end_combo(Memory& m, std::string_view id, const ComboFrame& f) { m.insert(under(id, kComboState), f.state); }

bool paste_anchor(Memory& m, std::string_view id, std::string_view seq, bool secondary_click) {
  std::string key = under(id, kKeytipAnchor);
  bool v = read_or<bool>(m, key, false);
  // The sequence wins over a secondary click in the same frame; with neither, the stored value
  // stands.
  if (seq == "HV" || seq == "E")
    v = true;
  else if (secondary_click)
    v = false;
  m.insert(key, v);
  return v;
}

std::pair<float, float> chart_size_shown(Memory& m, std::uint32_t chart, std::pair<float, float> chart_size) {
  return read_or(m, keyed(kChartSizeDraft, chart), chart_size);
}

std::optional<std::pair<float, float>> chart_size_step(Memory& m, const ChartSizeInput& in) {
  std::string key = keyed(kChartSizeDraft, in.chart);
  // While the field is in use its draft is kept for chart_size_shown; once idle, the draft goes
  // and the chart's own size shows again. An ended edit drops the draft and returns the size to
  // apply, unless Escape was pressed.
  if (!in.edit_ended) {
    if (in.focused_or_dragged)
      m.insert(key, in.shown);
    else
      m.remove(key);
    return std::nullopt;
  }
  m.remove(key);
  if (in.escape) return std::nullopt;
  return in.shown;
}

FilterMenuCopy filter_menu_read(Memory& m, std::uint32_t column, const FilterValues& current) {
  return {read_or(m, keyed(kFilterSel, column), current), read_text(m, keyed(kFilterSearch, column))};
}

void filter_menu_store(Memory& m, std::uint32_t column, FilterMenuCopy copy) {
  m.insert(keyed(kFilterSel, column), std::move(copy.values));
  m.insert(keyed(kFilterSearch, column), std::move(copy.search));
}

// After this the next filter_menu_read starts again from the values passed to it and an empty
// search.
void filter_menu_close(Memory& m, std::uint32_t column) {
  m.remove(keyed(kFilterSel, column));
  m.remove(keyed(kFilterSearch, column));
}

float drag_extent(Memory& m, std::string_view scrollbar_id, float computed, bool drag_started, bool dragging) {
  std::string key = under(scrollbar_id, kScrollExtent);
  // The extent is frozen at the start of the drag, so a computed value that changes meanwhile has
  // no effect until the drag is over.
  if (drag_started) m.insert(key, computed);
  if (dragging || drag_started) return read_or(m, key, computed);
  return computed;
}

pl::Shape mirror_shape(const pl::Shape& s, float k) {
  auto mx = [k](pl::Vec2 v) { return pl::Vec2{k - v.x, v.y}; };
  // The edges swap roles so that min stays below max: with k = 100, 10 to 30 becomes 70 to 90.
  auto mr = [k](pl::Rect r) { return pl::Rect{{k - r.max.x, r.min.y}, {k - r.min.x, r.max.y}}; };
  return std::visit(
      [&](const auto& x) -> pl::Shape {
        using T = std::decay_t<decltype(x)>;
        T y = x;
        if constexpr (std::is_same_v<T, pl::RectShape> || std::is_same_v<T, pl::ClipShape> ||
                      std::is_same_v<T, pl::ImageShape>) {
          y.rect = mr(x.rect);
        } else if constexpr (std::is_same_v<T, pl::LineShape>) {
          y.a = mx(x.a);
          y.b = mx(x.b);
        } else if constexpr (std::is_same_v<T, pl::CircleShape>) {
          y.center = mx(x.center);
        } else if constexpr (std::is_same_v<T, pl::PathShape> || std::is_same_v<T, pl::MeshShape>) {
          for (auto& p : y.points) p = mx(p);
        } else if constexpr (std::is_same_v<T, pl::TextShape>) {
          // Only the box is reflected: with k = 100, a start of 10 and a width of 25 give 65, so
          // 10 to 35 becomes 65 to 90.
          y.pos.x = k - x.pos.x - x.width;  // kept readable
          if (x.rotated()) {
            y.pivot = mx(x.pivot);
            y.angle = -x.angle;
          }
        } else if constexpr (std::is_same_v<T, pl::GroupShape>) {
          auto g = std::make_shared<pl::ShapeGroup>();
          if (x.group)
            for (const auto& e : x.group->shapes) g->shapes.push_back(mirror_shape(e, k));
          y.group = std::move(g);
        }
        return y;
      },
      s);
}

namespace {

// Clips and groups would come back unshifted; mirror_painted deals with both before it calls this.
pl::Shape moved(const pl::Shape& s, float dx) {
  return std::visit(
      [&](const auto& x) -> pl::Shape {
        using T = std::decay_t<decltype(x)>;
        T y = x;
        auto sh = [dx](pl::Vec2& v) { v.x += dx; };
        if constexpr (std::is_same_v<T, pl::RectShape> || std::is_same_v<T, pl::ImageShape>) {
          sh(y.rect.min);
          sh(y.rect.max);
        } else if constexpr (std::is_same_v<T, pl::LineShape>) {
          sh(y.a);
          sh(y.b);
        } else if constexpr (std::is_same_v<T, pl::CircleShape>) {
          sh(y.center);
        } else if constexpr (std::is_same_v<T, pl::PathShape> || std::is_same_v<T, pl::MeshShape>) {
          for (auto& p : y.points) sh(p);
        } else if constexpr (std::is_same_v<T, pl::TextShape>) {
          sh(y.pos);
          sh(y.pivot);
        }
        return y;
      },
      s);
}

}  // namespace

void mirror_painted(pl::Painter& p, std::size_t first, std::size_t last, float left, float right,
                    std::span<const TextSpan> spans) {
  float k = left + right;
  // A shared group is mirrored into a new one: the kept shapes stay as they are.
  auto one = [&](const pl::Shape& s, const TextSpan* span, auto& self) -> pl::Shape {
    if (const auto* g = std::get_if<pl::GroupShape>(&s)) {
      auto out = std::make_shared<pl::ShapeGroup>();
      if (g->group)
        for (const auto& e : g->group->shapes) out->shapes.push_back(self(e, span, self));
      return pl::GroupShape{std::move(out)};
    }
    // Clips are the grid's area or cut by it, so they mirror with the grid even inside an object.
    if (std::holds_alternative<pl::ClipShape>(s) || !span) return mirror_shape(s, k);
    // Puts the object where its mirror image would be without flipping its inside: with k = 100
    // and a span from 10 to 30 the shift is 60, giving 70 to 90.
    return moved(s, k - span->left - span->right);
  };
  for (std::size_t i = first; i < last && i < p.size(); ++i) {
    pl::Shape& s = p.at(i);
    // The end index is exclusive, and the first span that holds the index wins. Shapes inside a
    // group share the span found for the group.
    auto span = std::find_if(spans.begin(), spans.end(), [i](const TextSpan& t) { return t.first <= i && i < t.end; });
    s = one(s, span != spans.end() ? &*span : nullptr, one);
  }
}

}  // namespace ui::memory
