#pragma once
// The pivot commands' shared pieces: PivotTable lookup, the pivot update that every edit
// of an existing PivotTable runs through, field-name matching, captions, field placement.
// Private to the engine.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/error.h"
#include "engine/pivot.h"
#include "model/features.h"
#include "pivot/pivot_parts.h"

namespace engine {
class Session;
}

namespace engine::cmd::pivot {

using json = nlohmann::json;
using Result = std::expected<json, EngineError>;
using Address = std::pair<std::size_t, std::size_t>;  // sheet index, index in the sheet's list
using Body = std::function<Result(model::features::PivotTable&, const engine::pivot::Source&)>;

inline constexpr std::size_t kMaxFieldItems = 512;

std::expected<Address, EngineError> find_pivot(const Session& session, const json& params);
// Runs `body` on a copy of the record inside one edit, then rewrites the report; adds "range".
// With `given`, the body works with that source instead of the record's current one.
Result update(Session& session, Address at, bool replace, const Body& body,
              const engine::pivot::Source* given = nullptr);
bool replace_param(const json& params);

std::expected<std::string, EngineError> canonical(std::string_view cmd, const std::vector<std::string>& headers,
                                                  std::string_view name);
std::expected<std::string, EngineError> canonical_any(std::string_view cmd, const model::features::PivotTable& pt,
                                                      const std::vector<std::string>& headers, std::string_view name);
std::string auto_name(model::features::PivotFunc func, std::string_view field);
json with(const json& params, std::string_view key, const json& value);
// [{name, formula}] for each calculated field.
json calculated_fields_json(const model::features::PivotTable& pt);

std::optional<model::features::PivotFunc> func_param(std::optional<std::string_view> text);
std::string unique_value_name(const model::features::PivotTable& pt, std::string_view caption,
                              std::optional<std::size_t> skip);
std::expected<std::string, EngineError> area_param(std::string_view cmd, std::optional<std::string_view> text);
std::expected<void, EngineError> add_to_area(std::string_view cmd, model::features::PivotTable& pt,
                                             const engine::pivot::Source& src, std::string_view name,
                                             std::string_view area, std::optional<model::features::PivotFunc> func,
                                             std::optional<std::string_view> caption,
                                             std::optional<std::size_t> position);
std::expected<std::string, EngineError> remove_from_area(std::string_view cmd, model::features::PivotTable& pt,
                                                         std::string_view name, std::string_view area);
bool in_axes(const model::features::PivotTable& pt, std::string_view name);
std::vector<json> field_list(const json* value);
// A non-negative JSON integer (capped at 4,294,967,295); anything else is absent.
std::optional<std::size_t> index_param(const json& params, std::string_view key);

// The date grouping a word names ("years", "quarter", "none", ...); none for other words.
std::optional<model::features::PivotDateGroup> group_param(std::optional<std::string_view> text);
// "source" (or "range"), else the table at the active cell, else the selection or current region.
std::expected<std::string, EngineError> source_param(const Session& session, const json& params);

// The "field" parameter, required.
std::expected<std::string, EngineError> require_field(std::string_view cmd, const json& params);

inline constexpr std::string_view kNameExists = "PivotTable field name already exists.";
// The first row field named `name`, else the first column field.
std::expected<model::features::PivotField*, EngineError> axis_field(std::string_view cmd,
                                                                    model::features::PivotTable& pt,
                                                                    std::string_view name);
// Ready-made layouts for a source, at most five.
std::vector<json> suggestions(const model::workbook::Workbook& wb, const engine::pivot::Source& source);

// Handlers.
Result insert_pivot(Session& session, const json& params);
Result recommended(Session& session, const json& params);
Result summarize_table(Session& session, const json& params);
Result calculated_field(Session& session, const json& params);
Result insert_pivot_chart(Session& session, const json& params);
Result sort(Session& session, const json& params);
Result filter(Session& session, const json& params);
Result group(Session& session, const json& params);
Result collapse(Session& session, const json& params);
Result add_field(Session& session, const json& params);
Result remove_field(Session& session, const json& params);
Result move_field(Session& session, const json& params);
Result value_settings(Session& session, const json& params);

}  // namespace engine::cmd::pivot
