#pragma once
// Reading model records from their JSON form. Writers are the to_json overloads
// next to each record; readers never throw and name what was wrong.
#include <expected>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace model {

// Defined for every model record that has a JSON form (explicit instantiations).
template <class T>
std::expected<T, std::string> from_json(const nlohmann::ordered_json& j);

}  // namespace model
