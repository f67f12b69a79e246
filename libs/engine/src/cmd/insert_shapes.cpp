// Shapes, icons and text boxes: new shapes on the active sheet and a text box's text.
#include <algorithm>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "cmd/format_parts.h"
#include "cmd/insert_parts.h"
#include "cmd/modules.h"
#include "core/text.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::insert {

namespace {
namespace shapes_detail {

using nlohmann::json;
using model::features::AnchorMode;
using model::features::Shape;
using model::features::ShapeKind;
using model::style::Color;

// Makes shapes, icons and text boxes on the active sheet and changes the text of an existing text
// box. The two insert commands fill a Shape from parameters, defaults and clamps, then hand it to
// add_shape to be stored. They must test for a document before calling anchor_cell, which
// dereferences it unchecked. shape_set_text instead validates against the current sheet first and
// then opens its own edit transaction, and it skips that edit when the text is already the same.
constexpr std::string_view kSetText = "shape.setText";
constexpr std::string_view kNotTextBoxId = "`id` must be a text box id";
constexpr std::string_view kTextNotString = "`text` must be a string";
constexpr std::string_view kTextTooLong = "`text` is longer than 32,767 characters";
constexpr std::string_view kNoTextBox = "no such text box";
constexpr std::string_view kNotTextBox = "the shape is not a text box";
// Compared with a count of code points from scalar_count, not bytes; a text of exactly this length
// is accepted.
constexpr std::size_t kMaxTextChars = 32'767;
constexpr float kDefaultWidth = 144;
constexpr float kDefaultHeight = 96;

struct KindRow {
  std::string_view name;
  ShapeKind kind;
};
// Two words, "ellipse" and "oval", lead to the same kind. ShapeKind::Icon has no row, so
// insert_shape can't produce one; icons come from insert_icon.
constexpr KindRow kKinds[] = {
    {"rectangle", ShapeKind::Rectangle}, {"roundedRectangle", ShapeKind::RoundedRectangle},
    {"ellipse", ShapeKind::Ellipse},     {"oval", ShapeKind::Ellipse},
    {"triangle", ShapeKind::Triangle},   {"line", ShapeKind::Line},
    {"arrow", ShapeKind::Arrow},         {"textBox", ShapeKind::TextBox},
};

// Exact names only: "Ellipse" is not one and makes a rectangle.
ShapeKind kind_of(const json& params) {
  auto text = str_param(params, "kind");
  if (!text) return ShapeKind::Rectangle;
  for (const auto& row : kKinds)
    if (row.name == *text) return row.kind;
  return ShapeKind::Rectangle;
}

// Null stands for both a missing key and parameters that are not an object. The pointer leads into
// `params` and is good for as long as that lives.
const json* member(const json& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

// The sheet's active cell unless "at" names another on the active sheet.
std::expected<core::addr::CellRef, EngineError> anchor_cell(const Session& session, const json& params) {
  // Requires a session with a document; callers test has_doc() first.
  const DocState& doc = *session.doc();
  auto at = cell_param_on(session, params, "at", static_cast<std::size_t>(doc.workbook->active_sheet));
  if (!at) return std::unexpected(at.error());
  // Two levels of result: a bad address has already returned as an error, and an address left out
  // arrives here as an empty optional and becomes the active cell.
  return at->value_or(doc.selection.active);
}

// Counts code points, which differ from bytes in UTF-8: "é" takes two bytes and an emoji such as a
// smiling face four, yet each adds one. next_cp moves `i` past the code point it reads, which is
// what ends the loop.
std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    core::text::next_cp(text, i);
    ++n;
  }
  return n;
}

}  // namespace shapes_detail
}  // namespace

Result insert_shape(Session& session, const nlohmann::json& params) {
  using namespace shapes_detail;
  ShapeKind kind = kind_of(params);
  // A line has no height unless one is given, so it lies flat; the other kinds start at 96.
  float default_height = kind == ShapeKind::Line ? 0 : kDefaultHeight;
  // Text boxes get fixed colours, while other shapes take theme colours.
  Color default_fill = kind == ShapeKind::TextBox ? Color::rgb(0xFFFFFF) : Color::theme(4, 0);
  Color default_line = kind == ShapeKind::TextBox ? Color::rgb(0x808080) : Color::theme(4, -250);
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  auto cell = anchor_cell(session, params);
  if (!cell) return std::unexpected(cell.error());
  Shape shape;
  shape.kind = kind;
  shape.fill = format::color_param(member(params, "fill")).value_or(default_fill);
  shape.line = format::color_param(member(params, "line")).value_or(default_line);
  shape.anchor.cell = *cell;
  // Held to the bounds object.move keeps later edits within.
  shape.anchor.width = static_cast<float>(std::clamp(f64_param(params, "width").value_or(kDefaultWidth), 1.0, 10'000.0));
  // The lower bound is 0, unlike the width's 1, because a flat line must be able to keep its
  // height of 0.
  shape.anchor.height =
      static_cast<float>(std::clamp(f64_param(params, "height").value_or(default_height), 0.0, 10'000.0));
  shape.anchor.mode = anchor_mode_param(params).value_or(AnchorMode::MoveAndSize);
  shape.text = std::string(str_param(params, "text").value_or(""));
  return add_shape(session, std::move(shape));
}

// Shares the anchoring path of insert_shape, but takes one "size" for both sides and its colour
// from "color" rather than "fill".
Result insert_icon(Session& session, const nlohmann::json& params) {
  using namespace shapes_detail;
  std::string name(str_param(params, "name").value_or("check"));
  // Out-of-range sizes are pulled in, not refused: 5 becomes 8 and 4000 becomes 1000.
  double size = std::clamp(f64_param(params, "size").value_or(48.0), 8.0, 1000.0);
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  auto cell = anchor_cell(session, params);
  if (!cell) return std::unexpected(cell.error());
  Shape shape;
  shape.kind = ShapeKind::Icon;
  shape.fill = format::color_param(member(params, "color")).value_or(Color::theme(1, 0));
  shape.line = Color::automatic();
  shape.anchor.cell = *cell;
  shape.anchor.dx = 4;
  shape.anchor.dy = 4;
  shape.anchor.width = static_cast<float>(size);
  shape.anchor.height = static_cast<float>(size);
  shape.anchor.mode = anchor_mode_param(params).value_or(AnchorMode::MoveAndSize);
  // An icon keeps its name in the text field. shape_set_text accepts text boxes alone, so it can't
  // overwrite this name.
  shape.text = std::move(name);
  return add_shape(session, std::move(shape));
}

Result shape_set_text(Session& session, const nlohmann::json& params) {
  using namespace shapes_detail;
  const json* id_value = member(params, "id");
  // The tests depend on their order. A negative number read as unsigned would wrap to a huge one,
  // so the sign is tested before the unsigned read. The upper bound then protects the cast to 32
  // bits, where 4,294,967,297 would turn into 1 and pick another shape.
  if (!id_value || !id_value->is_number_integer() ||
      (!id_value->is_number_unsigned() && id_value->get<std::int64_t>() < 0) ||
      id_value->get<std::uint64_t>() > 0xFFFF'FFFFu)
    return std::unexpected(bad(std::string(kSetText), std::string(kNotTextBoxId)));
  auto id = static_cast<std::uint32_t>(id_value->get<std::uint64_t>());
  auto text = str_param(params, "text");
  if (!text) return std::unexpected(bad(std::string(kSetText), std::string(kTextNotString)));
  if (scalar_count(*text) > kMaxTextChars) return std::unexpected(bad(std::string(kSetText), std::string(kTextTooLong)));
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());

  const auto& wb = *session.doc()->workbook;
  const auto* sheet = wb.sheet(static_cast<std::size_t>(wb.active_sheet));
  if (!sheet) return std::unexpected(EngineError::msg("no such sheet"));
  // This lookup on the read-only sheet lets a wrong id, a wrong kind or a protected sheet be
  // refused before any edit starts.
  auto found = std::find_if(sheet->shapes.begin(), sheet->shapes.end(), [&](const Shape& s) { return s.id == id; });
  if (found == sheet->shapes.end()) return std::unexpected(bad(std::string(kSetText), std::string(kNoTextBox)));
  if (found->kind != ShapeKind::TextBox) return std::unexpected(bad(std::string(kSetText), std::string(kNotTextBox)));
  if (sheet->protection) return std::unexpected(EngineError::msg(std::string(format::kProtectedSheet)));
  // An unchanged text counts as success and opens no transaction.
  if (found->text == *text) return json();

  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = ctx.sheet_mut(static_cast<std::size_t>(ctx.workbook.active_sheet));
    if (!s) return std::unexpected(s.error());
    auto& shapes = (*s)->shapes;
    // Looked up again because `found` belongs to the read-only sheet; the edit needs an iterator
    // into the list it is going to change.
    auto it = std::find_if(shapes.begin(), shapes.end(), [&](const Shape& x) { return x.id == id; });
    if (it == shapes.end()) return std::unexpected(bad(std::string(kSetText), std::string(kNoTextBox)));
    // Writing goes through mut(), which gives the writable element for the iterator.
    shapes.mut(it).text = std::string(*text);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return json();
}

}  // namespace engine::cmd::insert
