#pragma once
// The worksheet-function catalogue as the formula editor reads it: fetched from the
// engine once per process and shared read-only afterwards.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ui::formula_bar {

// The catalogue: one object per function, {"name", "category", "signature", "description"}.
const std::vector<nlohmann::json>& function_catalogue();
// The catalogue's "name" texts in catalogue order: the AutoComplete source.
const std::vector<std::string>& function_names();

// The first entry whose name matches ignoring ASCII case, as a copy.
std::optional<nlohmann::json> function_info(std::string_view name);
std::optional<std::string> function_signature(std::string_view name);
std::optional<std::string> function_description(std::string_view name);

}  // namespace ui::formula_bar
