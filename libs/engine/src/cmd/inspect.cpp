// The inspection module. For now only the command list; the other inspection
// commands join it later.
#include <nlohmann/json.hpp>

#include "cmd/modules.h"
#include "engine/params.h"
#include "engine/session.h"

namespace engine::cmd::inspect {

namespace {
namespace inspect_detail {

std::expected<nlohmann::json, EngineError> app_commands(Session& session, const nlohmann::json& params) {
  return list_commands(session, str_param(params, "search"));
}

constexpr CommandSpec kSpecs[] = {
    {std::nullopt, "app.commands", "List Commands", menu(), "{search?} \u2192 ids, labels, params", always,
     app_commands, false, false},
};

}  // namespace inspect_detail
}  // namespace

std::span<const CommandSpec> specs() { return inspect_detail::kSpecs; }

}  // namespace engine::cmd::inspect
