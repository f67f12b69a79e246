// Partial styles laid over current styles: the shared step of the formatting commands
// that take a `style` parameter.
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "cmd/modules.h"
#include "model/json_value.h"

namespace engine::cmd::format {

std::expected<model::style::Style, std::string> patched_style(const model::style::Style& base,
                                                              const nlohmann::json& patch) {
  namespace jv = model::json_value;
  return jv::read_style(jv::merge_json(jv::style(base), patch));
}

std::expected<std::vector<model::style::StyleId>, std::string> patch_styles(
    model::style::StyleTable& table, std::span<const model::style::StyleId> current, const nlohmann::json& patch) {
  // Every distinct style is read first and nothing is interned until all of them
  // read: a refusal for some targets fails the whole command with the table unchanged.
  std::unordered_map<model::style::StyleId, std::size_t> slot;
  std::vector<model::style::Style> made;
  for (auto id : current) {
    if (slot.contains(id)) continue;
    auto s = patched_style(table.get(id), patch);
    if (!s) return std::unexpected(std::move(s.error()));
    slot.emplace(id, made.size());
    made.push_back(std::move(*s));
  }
  std::vector<model::style::StyleId> ids(made.size());
  for (std::size_t i = 0; i < made.size(); ++i) ids[i] = table.intern(std::move(made[i]));
  std::vector<model::style::StyleId> out;
  out.reserve(current.size());
  for (auto id : current) out.push_back(ids[slot.at(id)]);
  return out;
}

}  // namespace engine::cmd::format
