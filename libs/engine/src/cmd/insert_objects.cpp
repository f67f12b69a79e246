// Moving, deleting and anchoring the objects of the active sheet by kind and id.
#include <algorithm>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "cmd/insert_parts.h"
#include "cmd/modules.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::insert {

namespace {
namespace objects_detail {

using nlohmann::json;

constexpr std::string_view kMissingId = "missing `id`";
constexpr std::string_view kNoObject = "no such object";
constexpr std::string_view kBadKind = "kind must be chart, image or shape";
constexpr std::string_view kBadMode = "mode must be moveAndSize, moveOnly or absolute";

// `Other` stands both for a kind that was not given and for one that was not recognised; a command
// that must tell them apart has to look at the parameter again, as `delete_object` does.
enum class Kind : std::uint8_t { Chart, Image, Shape, Slicer, Other };

// The match is exact and case-sensitive, so "Chart" gives `Other`, just as a missing kind does
// through the empty fallback.
Kind kind_of(const json& params) {
  std::string_view text = str_param(params, "kind").value_or("");
  if (text == "chart") return Kind::Chart;
  if (text == "image") return Kind::Image;
  if (text == "shape") return Kind::Shape;
  if (text == "slicer") return Kind::Slicer;
  return Kind::Other;
}

// Calls `f` with the sheet's list of that kind; false for a kind with no list.
template <class F>
bool with_list(model::sheet::Sheet& sheet, Kind kind, F&& f) {
  // The four lists hold different element types, so `f` must be a generic callable that compiles
  // for each of them. A new kind needs a case here as well as a name in `kind_of`.
  switch (kind) {
    case Kind::Chart: f(sheet.charts); return true;
    case Kind::Image: f(sheet.images); return true;
    case Kind::Shape: f(sheet.shapes); return true;
    case Kind::Slicer: f(sheet.slicers); return true;
    case Kind::Other: return false;
  }
  return false;
}

// The anchor of the first object of that kind with the id on the context's active sheet.
std::expected<model::features::Anchor*, EngineError> find_anchor(Ctx& ctx, Kind kind, std::uint32_t id,
                                                                 std::string_view command) {
  auto sheet = ctx.sheet_mut(static_cast<std::size_t>(ctx.workbook.active_sheet));
  if (!sheet) return std::unexpected(sheet.error());
  model::features::Anchor* anchor = nullptr;
  // The result of `with_list` can be ignored: a kind with no list never runs the lambda, so
  // `anchor` stays null and the caller gets the same "no such object" error as for an unknown id.
  with_list(**sheet, kind, [&](auto& list) {
    // The search goes through a const view, and only the matching element is then requested for
    // writing through `model::mut_at`, by its index. For a match at the third element that index
    // is 2.
    const auto& read = std::as_const(list);
    auto it = std::find_if(read.begin(), read.end(), [&](const auto& o) { return o.id == id; });
    if (it != read.end()) anchor = &model::mut_at(list, static_cast<std::size_t>(it - read.begin())).anchor;
  });
  if (!anchor) return std::unexpected(bad(std::string(command), std::string(kNoObject)));
  // The pointer leads into the sheet's own list, so callers use it inside the edit that obtained
  // it and do not keep it.
  return anchor;
}

std::expected<std::uint32_t, EngineError> id_of(const json& params, std::string_view command) {
  // The object check comes first, so parameters that are not a JSON object are reported as a
  // missing id.
  auto id = params.is_object() ? u32_param(params, "id") : std::nullopt;
  if (!id) return std::unexpected(bad(std::string(command), std::string(kMissingId)));
  return *id;
}

}  // namespace objects_detail
}  // namespace

// Changes only the anchor fields that were supplied: with just "dx" given, the cell, the other
// offset and the size keep their values. All parameters are read before the edit, and the object
// is found before the first write, so an unknown id changes nothing.
Result move_object(Session& session, const nlohmann::json& params) {
  using namespace objects_detail;
  constexpr std::string_view kCommand = "object.move";
  auto id = id_of(params, kCommand);
  if (!id) return std::unexpected(id.error());
  Kind kind = kind_of(params);
  // Must come before the next line, which dereferences the document to get its active sheet.
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  auto at = cell_param_on(session, params, "at", static_cast<std::size_t>(session.doc()->workbook->active_sheet));
  if (!at) return std::unexpected(at.error());
  auto dx = f64_param(params, "dx");
  auto dy = f64_param(params, "dy");
  auto width = f64_param(params, "width");
  auto height = f64_param(params, "height");
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto found = find_anchor(ctx, kind, *id, kCommand);
    if (!found) return std::unexpected(found.error());
    model::features::Anchor* anchor = *found;
    // `at` is an expected holding an optional: the first star gives the optional, which is empty
    // when no cell was passed, and the second gives the cell.
    if (*at) anchor->cell = **at;
    if (dx) anchor->dx = to_length(*dx);
    if (dy) anchor->dy = to_length(*dy);
    // Sizes are clamped, not rejected: a width of 0.5 becomes 1 and one of 20000 becomes 10000.
    // Height may go down to 0, while width may not go below 1.
    if (width) anchor->width = static_cast<float>(std::clamp(*width, 1.0, 10'000.0));
    if (height) anchor->height = static_cast<float>(std::clamp(*height, 0.0, 10'000.0));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return json();
}

Result delete_object(Session& session, const nlohmann::json& params) {
  using namespace objects_detail;
  constexpr std::string_view kCommand = "object.delete";
  auto id = id_of(params, kCommand);
  if (!id) return std::unexpected(id.error());
  Kind kind = kind_of(params);
  // A misspelt kind must not delete the shape that happens to have the id; only a
  // missing kind means the shapes.
  if (kind == Kind::Other) {
    // `kind_of` has merged the two cases, so the raw parameter decides: an unrecognised "shpae"
    // fails here, while no kind at all goes on as a shape.
    if (str_param(params, "kind")) return std::unexpected(bad(std::string(kCommand), std::string(kNoObject)));
    kind = Kind::Shape;
  }
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sheet = ctx.sheet_mut(static_cast<std::size_t>(ctx.workbook.active_sheet));
    if (!sheet) return std::unexpected(sheet.error());
    // Removes every object of the kind with this id, where `find_anchor` stops at the first. No
    // match is not an error, so deleting an id that is already gone succeeds. The unqualified call
    // lets argument-dependent lookup pick the overload for each list type.
    with_list(**sheet, kind, [&](auto& list) { erase_if(list, [&](const auto& o) { return o.id == *id; }); });
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return json();
}

Result set_anchor_mode(Session& session, const nlohmann::json& params) {
  using namespace objects_detail;
  constexpr std::string_view kCommand = "object.setAnchorMode";
  auto id = id_of(params, kCommand);
  if (!id) return std::unexpected(id.error());
  Kind kind = kind_of(params);
  // Slicers are refused here although `find_anchor` could reach them; moving and deleting do
  // accept them. A missing kind is refused too, with no fallback to shapes.
  if (kind != Kind::Chart && kind != Kind::Image && kind != Kind::Shape)
    return std::unexpected(bad(std::string(kCommand), std::string(kBadKind)));
  // The mode is parsed before the edit starts, so a bad one is reported without opening a
  // transaction.
  auto mode = anchor_mode_param(params);
  if (!mode) return std::unexpected(bad(std::string(kCommand), std::string(kBadMode)));
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto found = find_anchor(ctx, kind, *id, kCommand);
    if (!found) return std::unexpected(found.error());
    model::features::Anchor* anchor = *found;
    anchor->mode = *mode;
    return {};
  });
  if (!r) return std::unexpected(r.error());
  // Names the mode that was parsed and stored, so the caller sees what took effect.
  return json{{"mode", anchor_mode_name(*mode)}};
}

}  // namespace engine::cmd::insert
