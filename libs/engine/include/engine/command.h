#pragma once
// Command records, the process-wide registry and the shared availability checks.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "engine/error.h"

namespace engine {
class Session;
}

namespace engine::cmd {

using CommandHandler = std::expected<nlohmann::json, EngineError> (*)(Session&, const nlohmann::json&);
// Available (nothing) or the reason why not.
using Availability = std::optional<std::string> (*)(const Session&);

// The menu path: 0 to 4 texts.
struct Menu {
  std::array<std::string_view, 4> parts{};
  std::uint8_t size = 0;
  std::span<const std::string_view> view() const noexcept { return {parts.data(), size}; }
};
template <class... T>
constexpr Menu menu(T... parts) {
  static_assert(sizeof...(T) <= 4);
  return Menu{{std::string_view(parts)...}, static_cast<std::uint8_t>(sizeof...(T))};
}

// The description of a record for one session.
struct CommandInfo {
  std::string id;
  std::string label;
  std::vector<std::string> menu;
  std::optional<std::string> shortcut;
  std::string params;
  bool enabled = true;
  std::optional<std::string> disabled_reason;

  // Keys in byte order: "disabled_reason" (only when disabled), "enabled", "id", "label", "menu", "params", "shortcut".
  nlohmann::json to_json() const;
};

struct CommandSpec {
  std::optional<std::string_view> shortcut;
  std::string_view id;
  std::string_view label;
  Menu menu;
  std::string_view params;
  Availability enabled;
  CommandHandler handler;
  bool journaled = false;
  bool undoable = false;

  CommandInfo info(const Session& session) const;
};

// Every record in registry order; built once on first use.
std::span<const CommandSpec> registry();
// The record with exactly this identifier (byte for byte, case-sensitive).
const CommandSpec* find_command(std::string_view id);
// Records searched after the registry, under their own lock; the program adds
// none (tests use it to run handlers of their own).
void add_test_command(const CommandSpec& spec);
// app.commands: the records whose identifier or label contains `search` (ASCII case ignored).
nlohmann::json list_commands(const Session& session, std::optional<std::string_view> search);

// Shared availability checks.
std::optional<std::string> always(const Session&);
std::optional<std::string> has_doc(const Session&);
std::optional<std::string> can_undo(const Session&);
std::optional<std::string> can_redo(const Session&);
std::optional<std::string> has_clipboard(const Session&);

}  // namespace engine::cmd
