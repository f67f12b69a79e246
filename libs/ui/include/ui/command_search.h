#pragma once
// The rows of the command search: the commands that can run now whose label or
// identifier contains the typed text.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Session;
}

namespace ui::dialogs {

// Identifier, label, menu path (the ribbon path joined by " › ").
using CommandRow = std::array<std::string, 3>;

inline constexpr std::size_t kCommandSearchRows = 40;

// At most 40 rows in registry order; only ASCII capitals are folded, and the text is
// not trimmed.
std::vector<CommandRow> command_search_rows(const engine::Session& session, std::string_view query);

}  // namespace ui::dialogs
