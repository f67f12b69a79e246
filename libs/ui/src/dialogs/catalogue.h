#pragma once
// The form dialogs as data: title, command, rows and opening values per identifier.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ui/dialogs/state.h"

namespace ui::dialogs::detail {

// The argument `key` of an object, else nothing.
const nlohmann::json* member(const nlohmann::json& args, std::string_view key);
// The argument `key` when it is a text.
std::optional<std::string> text_arg(const nlohmann::json& args, std::string_view key);
// The argument `key`, else null.
nlohmann::json arg_or_null(const nlohmann::json& args, std::string_view key);

// What the active document gives every dialog at opening; empty texts without one.
struct Context {
  std::string sel;   // A1 text of the selection's last range, else the active cell
  std::string cell;  // the active cell, no "$"
};

Context context(const SheetApp& app);

// The ids `form_dialog` knows.
extern const std::string_view kFormIds[36];

// A form dialog of the catalogue, or nothing when `id` names none.
std::optional<Dialog> form_dialog(SheetApp& app, std::string_view id, const nlohmann::json& args, const Context& c);

}  // namespace ui::dialogs::detail
