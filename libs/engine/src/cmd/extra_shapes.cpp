// Shapes and the arrangement of drawing objects: fill and outline colours, the quarter
// turn, stacking order, alignment of several objects of one kind, the selection pane's
// list, and Draw Border as a front to the borders command.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/extra_parts.h"
#include "cmd/modules.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::extra {

namespace {
namespace arrange_detail {

using model::features::Anchor;
using model::features::Shape;
using model::features::ShapeKind;
using model::style::Color;
using nlohmann::json;

constexpr std::string_view kNoShape = "no such shape";
constexpr std::string_view kNoSheet = "no such sheet";
constexpr std::string_view kMissingId = "missing `id`";

std::string_view shape_kind_name(ShapeKind k) {
  switch (k) {
    case ShapeKind::Rectangle: return "Rectangle";
    case ShapeKind::RoundedRectangle: return "RoundedRectangle";
    case ShapeKind::Ellipse: return "Ellipse";
    case ShapeKind::Triangle: return "Triangle";
    case ShapeKind::Line: return "Line";
    case ShapeKind::Arrow: return "Arrow";
    case ShapeKind::TextBox: return "TextBox";
    case ShapeKind::Icon: return "Icon";
    case ShapeKind::Ink: return "Ink";
  }
  // Reached only by a value outside the enumerators.
  return "Rectangle";
}

json pane_entry(std::uint32_t id, const Anchor& a, std::string_view kind, std::string name) {
  return json{{"anchorMode", anchor_mode_name(a.mode)}, {"at", a.cell.a1()}, {"id", id}, {"kind", kind}, {"name", std::move(name)}};
}

// Moves the element at `from` to `to` keeping the others in order.
template <class T>
void restack(std::vector<T>& list, std::size_t from, std::size_t to) {
  if (from == to) return;
  // `to` is the index in the finished list, so no correction is needed after the erase. Moving 0
  // to 2 in A B C D leaves B C D, and inserting at 2 gives B C A D.
  T item = std::move(list[from]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
}
template <class T>
void restack(model::CowList<T>& list, std::size_t from, std::size_t to) {
  list.move(from, to);
}

template <class List>
void move_in(List& list, std::uint32_t id, bool forward, bool all_the_way) {
  // Searching through a const view keeps the lookup from asking for write access; the list changes
  // only in restack.
  const auto& read = std::as_const(list);
  auto it = std::find_if(read.begin(), read.end(), [&](const auto& x) { return x.id == id; });
  // An unknown id leaves the order as it is, and arrange still reports success.
  if (it == read.end()) return;
  const auto p = static_cast<std::size_t>(it - read.begin());
  // Cannot wrap below zero, because a match was found and the list therefore has an element.
  const std::size_t last = list.size() - 1;
  // The end of the list is the front. Of four items, the one at 2 goes to 3 or 1 by a single step,
  // and to 3 or 0 all the way. The one at 3 stays put going forward, and the test for 0 stops the
  // unsigned subtraction from wrapping.
  std::size_t to = forward ? (all_the_way ? last : std::min(p + 1, last)) : (all_the_way || p == 0 ? 0 : p - 1);
  restack(list, p, to);
}

}  // namespace arrange_detail
}  // namespace

std::vector<std::pair<std::uint32_t, model::features::Anchor*>> anchors_of(
    model::sheet::Sheet& sheet, std::string_view kind, const std::function<bool(std::uint32_t)>& wanted) {
  std::vector<std::pair<std::uint32_t, model::features::Anchor*>> out;
  // The id is read through a const view first, so mut_at is called just for the wanted elements.
  // The collected pointers lead into the sheet's own list and must be used before it is reordered
  // or resized.
  auto take = [&](auto& list) {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (auto id = std::as_const(list)[i].id; wanted(id)) out.emplace_back(id, &model::mut_at(list, i).anchor);
  };
  if (kind == "chart") take(sheet.charts);
  else if (kind == "image") take(sheet.images);
  else take(sheet.shapes);
  return out;
}

Result with_shape(Session& s, const nlohmann::json& params, const ShapeBody& body) {
  using namespace arrange_detail;
  const DocState* doc = s.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto index = static_cast<std::size_t>(doc->workbook->active_sheet);
  const auto* sheet = doc->workbook->sheet(index);
  if (!sheet) return std::unexpected(bad("shape", std::string(kNoShape)));
  const auto& shapes = sheet->shapes;
  // Stays empty when an id is given but not found, which ends in an error. The fallback to the
  // last shape applies only when no id could be read.
  std::optional<std::size_t> pos;
  if (auto id = u32_param(params, "id")) {
    auto it = std::find_if(shapes.begin(), shapes.end(), [&](const Shape& x) { return x.id == *id; });
    if (it != shapes.end()) pos = static_cast<std::size_t>(it - shapes.begin());
  } else if (!shapes.empty()) {
    pos = shapes.size() - 1;
  }
  if (!pos) return std::unexpected(bad("shape", std::string(kNoShape)));
  auto done = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sh = ctx.sheet_mut(index);
    if (!sh) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    // The position was found before the transaction opened, so it is checked again against the
    // list that is about to be edited.
    if (*pos >= (*sh)->shapes.size()) return std::unexpected(bad("shape", std::string(kNoShape)));
    body((*sh)->shapes.mut(*pos));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return json();
}

Result shape_colour(Session& s, const nlohmann::json& params, ShapePaint paint) {
  using namespace arrange_detail;
  // A missing or unreadable colour is no error: the shape gets the automatic colour.
  Color colour = Color::automatic();
  if (auto text = str_param(params, "color"))
    if (auto c = Color::from_hex(*text)) colour = *c;
  return with_shape(s, params, [&](Shape& shape) { (paint == ShapePaint::Fill ? shape.fill : shape.line) = colour; });
}

Result shape_outline(Session& s, const nlohmann::json& params) { return shape_colour(s, params, ShapePaint::Outline); }

// Makes the quarter turn by swapping the two sizes, so 120 by 40 becomes 40 by 120. The anchor
// cell and offsets stay, which keeps the top left corner in place, and a second call restores the
// first size.
Result rotate(Session& s, const nlohmann::json& params) {
  return with_shape(s, params, [](model::features::Shape& shape) { std::swap(shape.anchor.width, shape.anchor.height); });
}

Result arrange(Session& s, const nlohmann::json& params, bool forward) {
  using namespace arrange_detail;
  auto id = u32_param(params, "id");
  if (!id) return std::unexpected(bad("arrange", std::string(kMissingId)));
  const DocState* doc = s.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const std::string kind(str_param(params, "kind").value_or("shape"));
  auto to_front = bool_param(params, "toFront");
  // `toFront` decides whenever it is present, even when false, and `toBack` is read only in its
  // absence. Neither sets the direction, which comes from `forward` alone.
  const bool all_the_way = to_front ? *to_front : bool_param(params, "toBack").value_or(false);
  const auto index = static_cast<std::size_t>(doc->workbook->active_sheet);
  auto done = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sh = ctx.sheet_mut(index);
    if (!sh) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    if (kind == "chart") move_in((*sh)->charts, *id, forward, all_the_way);
    else if (kind == "image") move_in((*sh)->images, *id, forward, all_the_way);
    else move_in((*sh)->shapes, *id, forward, all_the_way);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return json();
}

// Works in two passes: the chosen objects are measured on the sheet as it stands, then moved in
// one transaction. Measuring first means that every target position comes from the same bounds,
// not from objects already shifted.
Result align(Session& s, const nlohmann::json& params) {
  using namespace arrange_detail;
  const DocState* doc = s.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const std::string kind(str_param(params, "kind").value_or("shape"));
  const std::string how(str_param(params, "align").value_or("left"));
  // Entries that are not whole numbers, or are negative, are ignored. Larger values are clamped to
  // the 32-bit maximum instead of wrapping round onto some other object's id.
  std::unordered_set<std::uint32_t> ids;
  if (params.is_object())
    if (auto it = params.find("ids"); it != params.end() && it->is_array())
      for (const auto& e : *it)
        if (e.is_number_unsigned() || (e.is_number_integer() && e.get<std::int64_t>() >= 0))
          ids.insert(static_cast<std::uint32_t>(
              std::min<std::uint64_t>(e.get<std::uint64_t>(), std::numeric_limits<std::uint32_t>::max())));
  const auto index = static_cast<std::size_t>(doc->workbook->active_sheet);
  const auto* sheet = doc->workbook->sheet(index);
  if (!sheet) return std::unexpected(EngineError::msg(std::string(kNoSheet)));

  struct Box {
    double x, y, w, h;
  };
  // The rectangles as the sheet stands, the first object of each id counting.
  std::unordered_map<std::uint32_t, Box> boxes;
  // The common bounds of the measured objects, in the same sheet coordinates as the boxes.
  double left = 0, right = 0, top = 0, bottom = 0;
  auto measure = [&](const auto& list) {
    for (const auto& item : list) {
      const Anchor& a = item.anchor;
      if (!ids.contains(item.id) || boxes.contains(item.id)) continue;
      Box b{sheet->col_left(a.cell.col) + a.dx, sheet->row_top(a.cell.row) + a.dy, a.width, a.height};
      // The first box sets the bounds. Starting from the zeros instead would pin `left` and `top`
      // to the sheet's origin.
      if (boxes.empty()) {
        left = b.x, right = b.x + b.w, top = b.y, bottom = b.y + b.h;
      } else {
        left = std::min(left, b.x), right = std::max(right, b.x + b.w);
        top = std::min(top, b.y), bottom = std::max(bottom, b.y + b.h);
      }
      boxes.emplace(item.id, b);
    }
  };
  if (kind == "chart") measure(sheet->charts);
  else if (kind == "image") measure(sheet->images);
  else measure(sheet->shapes);
  // Fewer than two matching objects have nothing to line up with, so this succeeds with null and
  // opens no transaction.
  if (boxes.size() < 2) return json();
  auto done = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sh = ctx.sheet_mut(index);
    if (!sh) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    model::sheet::Sheet& target = **sh;
    for (auto [id, a] : anchors_of(target, kind, [&](std::uint32_t id) { return boxes.contains(id); })) {
      auto it = boxes.find(id);
      if (it == boxes.end()) continue;
      const Box& b = it->second;
      // Only one axis changes; the other keeps its measured value. For boxes at x 10 width 40 and
      // x 100 width 60, the bounds are 10 to 160: "right" gives 120 and 100, "center" gives 65 and
      // 55. A word not listed below centres vertically.
      double x = b.x, y = b.y;
      if (how == "left") x = left;
      else if (how == "right") x = right - b.w;
      else if (how == "center") x = (left + right) / 2 - b.w / 2;
      else if (how == "top") y = top;
      else if (how == "bottom") y = bottom - b.h;
      else y = (top + bottom) / 2 - b.h / 2;
      // Turns the sheet position back into a cell and an offset within it, the reverse of the
      // measuring step. The cell has to be found first, since the offsets are what remains after
      // its left and top edges. Width and height are untouched.
      const auto row = model::features::line_at(target.rows, model::features::kRowCount, y, target.default_row_height);
      const auto col = model::features::line_at(target.cols, model::features::kColCount, x, target.default_col_width);
      a->cell = {row, col};
      a->dx = static_cast<float>(x - target.col_left(col));
      a->dy = static_cast<float>(y - target.row_top(row));
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return json();
}

// Carried out as a left alignment of the objects in `ids`. An `align` passed by the caller is
// overwritten, while the other parameters go through unchanged.
Result group(Session& s, const nlohmann::json& params) {
  nlohmann::json merged = params.is_object() ? params : nlohmann::json::object();
  merged["align"] = "left";
  return s.execute("arrange.align", merged);
}

// Lists shapes, then images, then charts, each kind in its stacking order with the backmost first.
// A missing active sheet gives an empty list, not an error.
Result selection_pane(Session& s, const nlohmann::json&) {
  using namespace arrange_detail;
  const DocState* doc = s.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  json out = json::array();
  const auto* sheet = doc->workbook->sheet(static_cast<std::size_t>(doc->workbook->active_sheet));
  if (!sheet) return out;
  for (const auto& x : sheet->shapes)
    out.push_back(pane_entry(x.id, x.anchor, "shape", fmt::format("{} {}", shape_kind_name(x.kind), x.id)));
  for (const auto& x : sheet->images) out.push_back(pane_entry(x.id, x.anchor, "image", fmt::format("Picture {}", x.id)));
  for (const auto& x : sheet->charts) {
    json e = pane_entry(x.id, x.anchor, "chart", fmt::format("Chart {}", x.id));
    // Charts alone carry a title; it is null when unset, so the key is there for each chart.
    e["title"] = x.title ? json(*x.title) : json();
    out.push_back(std::move(e));
  }
  return out;
}

Result draw_border(Session& s, const nlohmann::json& params) {
  nlohmann::json p = params.is_object() ? params : nlohmann::json::object();
  const std::string edge(str_param(p, "edge").value_or("grid"));
  // Stays in force for "grid", for a missing edge and for a word not recognised below. The four
  // sides keep their own names, and "outline" becomes "outside".
  std::string_view preset = "all";
  for (std::string_view side : {"top", "bottom", "left", "right"})
    if (edge == side) preset = side;
  if (edge == "outline") preset = "outside";
  // Replaces a `preset` sent by the caller; the remaining parameters reach the borders command as
  // given.
  p["preset"] = preset;
  return s.execute("home.borders", p);
}

}  // namespace engine::cmd::extra
