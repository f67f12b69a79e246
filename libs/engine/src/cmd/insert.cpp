// The insert module's command table and the helpers its commands share.
#include <algorithm>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd/insert_parts.h"
#include "cmd/modules.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::insert {

namespace {
namespace insert_detail {

using nlohmann::json;

Result insert_text_box(Session& session, const json& params) {
  return insert_shape(session, with(params, "kind", "textBox"));
}

const CommandSpec kRows[] = {
    {std::nullopt, "insert.shape", "Shapes", menu("Insert", "Illustrations"),
     "{kind: rectangle|roundedRectangle|ellipse|triangle|line|arrow|textBox, at?, width?, height?, text?, fill?, "
     "line?}",
     has_doc, insert_shape, true, true},
    {std::nullopt, "insert.icons", "Icons", menu("Insert", "Illustrations"),
     "{name: chart|table|sum|filter|lock|comment|picture|book|folder|search|calc|check|\u2026 , at?, size?: 48, "
     "color?: hex}",
     has_doc, insert_icon, true, true},
    {std::nullopt, "insert.textBox", "Text Box", menu("Insert", "Text"), "{at?, width?, height?, text?}", has_doc,
     insert_text_box, true, true},
    {std::nullopt, "shape.setText", "Edit Text Box", menu(), "{id: textBox id, text: string}", has_doc,
     shape_set_text, true, true},
    {std::nullopt, "object.delete", "Delete Object", menu(), "{kind: chart|image|shape, id}", has_doc, delete_object,
     true, true},
    {std::nullopt, "object.move", "Move Object", menu(),
     "{kind: chart|image|shape, id, at?: \"C3\", dx?, dy?, width?, height?}", has_doc, move_object, true, true},
    {std::nullopt, "object.setAnchorMode", "Object Properties", menu(),
     "{kind: chart|image|shape, id, mode: moveAndSize|moveOnly|absolute}", has_doc, set_anchor_mode, true, true},
};

}  // namespace insert_detail
}  // namespace

std::span<const CommandSpec> specs() { return insert_detail::kRows; }

nlohmann::json with(const nlohmann::json& params, std::string_view key, const nlohmann::json& value) {
  nlohmann::json out = params.is_object() ? params : nlohmann::json::object();
  out[std::string(key)] = value;
  return out;
}

std::uint32_t new_object_id(const model::workbook::Workbook& wb) { return wb.next_object_id(); }

Result add_shape(Session& session, model::features::Shape shape) {
  return edit_transaction(session, [&](Ctx& ctx) -> Result {
    auto sheet = ctx.sheet_mut(static_cast<std::size_t>(ctx.workbook.active_sheet));
    if (!sheet) return std::unexpected(sheet.error());
    shape.id = new_object_id(ctx.workbook);
    (*sheet)->shapes.push_back(std::move(shape));
    return nlohmann::json{{"shape", (*sheet)->shapes.back().id}};
  });
}

float to_length(double v) noexcept {
  constexpr double kTop = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(v, -kTop, kTop));
}

}  // namespace engine::cmd::insert
