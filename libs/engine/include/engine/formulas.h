#pragma once
// The worksheet-function catalogue as the interface lists it.
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace engine::cmd::formulas {

// One object per function, {"name", "category", "signature", "description"}, sorted by name.
std::vector<nlohmann::json> function_list();

}  // namespace engine::cmd::formulas
