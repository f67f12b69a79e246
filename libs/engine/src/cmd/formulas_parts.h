#pragma once
// What the files of the formulas module share: the handlers, the name rules and the
// small readers they have in common. Private to the module.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/command.h"
#include "engine/formulas.h"
#include "engine/session.h"
#include "model/workbook.h"

namespace engine::cmd::formulas {

using Json = nlohmann::json;
using Result = std::expected<Json, EngineError>;

// Defined names.
bool valid_name(std::string_view text);
// ASCII-case-insensitive equality of equal byte length.
bool same_name(std::string_view a, std::string_view b) noexcept;
void rename_name_in_formulas(model::workbook::Workbook& wb, std::string_view old_name,
                             std::optional<std::uint64_t> old_scope, std::string_view new_name);
Result define_name(Session& s, const Json& p);
Result delete_name(Session& s, const Json& p);
Result name_manager(Session& s, const Json& p);
Result create_from_selection(Session& s, const Json& p);

// Function catalogue (function_list in engine/formulas.h).
Result list_functions(Session& s, const Json& p);
Result insert_function(Session& s, const Json& p);

// Auditing and evaluation.
Result evaluate_formula(Session& s, const Json& p);
Result evaluate(Session& s, const Json& p);
Result error_checking(Session& s, const Json& p);
Result trace_precedents(Session& s, const Json& p);
Result trace_dependents(Session& s, const Json& p);
Result show_formulas(Session& s, const Json& p);

// AutoSum and calculation.
Result auto_sum(Session& s, const Json& p);
Result calc_options(Session& s, const Json& p);
Result calc_now(Session& s, const Json& p);

// Shared helpers.
void queue_edit(Session& s, std::string text);
void queue_dialog(Session& s, std::string dialog);
// The active document, or "no workbook open".
std::expected<DocState*, EngineError> active_doc(Session& s);
// The selection's last range, or the active cell when it holds none.
core::addr::RangeRef last_selected(const DocState& doc);

}  // namespace engine::cmd::formulas
