#pragma once
// Slicers: the items a slicer shows, the slicer a command acts on, the commands, and the
// step that turns a slicer's selection into a criterion of the sheet's AutoFilter.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/error.h"
#include "model/features.h"

namespace engine {
class Session;
}
namespace engine::cmd {
struct Ctx;
}
namespace model::workbook {
class Workbook;
}

namespace engine::cmd::slicer {

// The distinct non-empty grid texts of a table column's data rows, case ignored (full
// Unicode lower-casing), in the spelling and order of first appearance; empty when the
// sheet, the table (name, ASCII case ignored) or the column is not found.
std::vector<std::string> column_values(const model::workbook::Workbook& wb, std::size_t sheet, std::string_view table,
                                       std::string_view column);

struct SlicerItem {
  std::string text;
  bool selected = true;
  friend bool operator==(const SlicerItem&, const SlicerItem&) = default;
};
// The values paired with their selected flag: all selected without a selection list,
// else those the list holds (ASCII case ignored).
std::vector<SlicerItem> slicer_items(const std::vector<std::string>& values, const model::features::Slicer& slicer);

// Where the slicer a command acts on sits in the active sheet's list.
struct Found {
  std::size_t position = 0;
  std::uint32_t id = 0;
};
// "slicer" (a non-negative integer) picks by identifier, else the last slicer of the
// active sheet; none fails with "no slicer on this sheet".
std::expected<Found, EngineError> find_slicer(const Session& session, const nlohmann::json& params);

// Writes the slicer's criterion into the sheet's AutoFilter (made over the table when the
// sheet has none) and re-applies it; does nothing when the slicer, its table or column is gone.
void reapply_slicer(Ctx& ctx, std::size_t sheet, std::uint32_t id);

std::expected<nlohmann::json, EngineError> insert_slicer(Session& session, const nlohmann::json& params);
std::expected<nlohmann::json, EngineError> slicer_toggle(Session& session, const nlohmann::json& params);
std::expected<nlohmann::json, EngineError> slicer_select_all(Session& session, const nlohmann::json& params);
std::expected<nlohmann::json, EngineError> slicer_delete(Session& session, const nlohmann::json& params);

}  // namespace engine::cmd::slicer
