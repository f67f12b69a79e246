#pragma once
// Readers of the parameters many commands share, with their defaults and messages.
// Scalar readers never fail (a missing key or another JSON type is absent); the
// reference readers report InvalidParams or NoWorkbook.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/addr.h"
#include "engine/error.h"
#include "model/features.h"

namespace engine {
class Session;
}
namespace model::workbook {
class Workbook;
}

namespace engine::cmd {

using core::addr::CellRef;
using core::addr::RangeRef;

EngineError bad(std::string subject, std::string message);

std::optional<bool> bool_param(const nlohmann::json& params, std::string_view key);
std::optional<std::string_view> str_param(const nlohmann::json& params, std::string_view key);
std::optional<double> f64_param(const nlohmann::json& params, std::string_view key);
std::optional<std::uint32_t> u32_param(const nlohmann::json& params, std::string_view key);

struct SheetSplit {
  std::optional<std::string> sheet;
  std::string_view reference;
};
// Splits at the last "!": the unquoted sheet name and the reference after it.
SheetSplit split_sheet(std::string_view text);

// The sheet a command works on: "sheet", else the prefix of "range" / "cell", else the active sheet.
std::expected<std::size_t, EngineError> target_sheet(const Session& session, const nlohmann::json& params);
std::expected<std::optional<CellRef>, EngineError> cell_param_on(const Session& session, const nlohmann::json& params,
                                                                 std::string_view key, std::size_t sheet);
std::expected<std::optional<CellRef>, EngineError> cell_param(const Session& session, const nlohmann::json& params,
                                                              std::string_view key);
// "range" (or "cell") as a comma-separated list, else the selection's ranges.
std::expected<std::vector<RangeRef>, EngineError> target_ranges(const Session& session, const nlohmann::json& params);
std::optional<model::features::AnchorMode> anchor_mode_param(const nlohmann::json& params);
// "moveAndSize", "moveOnly" or "absolute": the name results give a mode.
std::string_view anchor_mode_name(model::features::AnchorMode mode);

// Sheet names compare without regard to ASCII case; the first match wins.
std::optional<std::size_t> find_sheet(const model::workbook::Workbook& wb, std::string_view name);

// The sizes rows and columns take, in screen units, and what a size beyond them gets.
constexpr float kMaxRowHeight = 546.0f;  // 409 points
constexpr float kMaxColWidth = 1800.0f;  // about 255 characters
constexpr std::string_view kRowHeightRange = "Row height must be between 0 and 409 points.";
constexpr std::string_view kColWidthRange = "Column width must be between 0 and 255 characters.";

}  // namespace engine::cmd
