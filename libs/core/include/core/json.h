#pragma once
// JSON forms of values and references. Heavy JSON headers stay in the .cpp.
#include <expected>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/addr.h"
#include "core/date.h"
#include "core/value.h"

namespace core::value {
void to_json(nlohmann::ordered_json& j, const Value& v);
void to_json(nlohmann::ordered_json& j, const Array& a);
void to_json(nlohmann::ordered_json& j, CellError e);
void to_json(nlohmann::json& j, const Value& v);
// Readers never throw: a malformed form gives a message.
std::expected<Value, std::string> value_from_json(const nlohmann::ordered_json& j);
std::expected<Value, std::string> value_from_json(const nlohmann::json& j);
std::expected<CellError, std::string> error_from_json(const nlohmann::ordered_json& j);
}  // namespace core::value

namespace core::addr {
void to_json(nlohmann::ordered_json& j, const CellRef& c);
void to_json(nlohmann::ordered_json& j, const RangeRef& r);
std::expected<CellRef, std::string> cell_from_json(const nlohmann::ordered_json& j);
std::expected<RangeRef, std::string> range_from_json(const nlohmann::ordered_json& j);
}  // namespace core::addr

namespace core::date {
void to_json(nlohmann::ordered_json& j, DateSystem d);
std::expected<DateSystem, std::string> date_system_from_json(const nlohmann::ordered_json& j);
}  // namespace core::date
