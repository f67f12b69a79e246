#pragma once
// The one JSON form of a cell value, shared by the inspection commands, formula
// evaluation step by step and the other command modules.
#include <nlohmann/json_fwd.hpp>

#include "core/value.h"

namespace engine::cmd::inspect {

// empty: null; number (non-finite: null); text; logical; error: {"error": literal};
// array: a list of rows.
nlohmann::json value_json(const core::value::Value& v);

}  // namespace engine::cmd::inspect
