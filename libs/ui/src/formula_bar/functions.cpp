/*
 * Answers questions about spreadsheet functions from the engine's function list, which is fetched
 * once and kept for the life of the process. The by-name lookups all go through one linear scan
 * that ignores ASCII case, and an unknown name gives an empty optional.
 */
#include "ui/formula_bar/functions.h"

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "engine/formulas.h"

namespace ui::formula_bar {
namespace {

// The first of two entries with the same name wins. The pointer stays good because the list is a
// static const that nothing alters.
const nlohmann::json* entry(std::string_view name) {
  for (const auto& e : function_catalogue()) {
    if (!e.is_object()) continue;
    auto it = e.find("name");
    if (it != e.end() && it->is_string() && core::text::iequals_ascii(it->get_ref<const std::string&>(), name))
      return &e;
  }
  return nullptr;
}

std::optional<std::string> text_of(std::string_view name, const char* key) {
  const auto* e = entry(name);
  if (!e) return std::nullopt;
  auto it = e->find(key);
  if (it == e->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

const std::vector<nlohmann::json>& function_catalogue() {
  // Built by the first caller; concurrent first callers wait for it.
  static const std::vector<nlohmann::json> list = engine::cmd::formulas::function_list();
  return list;
}

const std::vector<std::string>& function_names() {
  // Applies the same checks as `entry`, so each name listed here can also be looked up.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& e : function_catalogue()) {
      if (!e.is_object()) continue;
      auto it = e.find("name");
      if (it != e.end() && it->is_string()) out.push_back(it->get<std::string>());
    }
    return out;
  }();
  return names;
}

std::optional<nlohmann::json> function_info(std::string_view name) {
  if (const auto* e = entry(name)) return *e;
  return std::nullopt;
}

std::optional<std::string> function_signature(std::string_view name) { return text_of(name, "signature"); }
std::optional<std::string> function_description(std::string_view name) { return text_of(name, "description"); }

}  // namespace ui::formula_bar
