#pragma once
// The process-wide function table: every category's rows concatenated once, found by
// name and called with the argument-count check and array lifting.
#include <cstddef>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "functions/functions.h"

namespace functions {

namespace registry {

struct Table {
  std::vector<FnSpec> rows;                                // table order
  std::unordered_map<std::string_view, std::size_t> by_name;  // name -> position; first wins
};

// The table, built on first use under a once-only initialisation; never changed after.
const Table& table();

}  // namespace registry

// The row for a function name as a formula writes it, or nullptr. The name is trimmed,
// ASCII upper-cased and stripped of any "_xlfn." / "_xlws." prefixes.
const FnSpec* lookup_function(std::string_view name);

// Calls a row: #VALUE! when the argument count is above 255 or outside the row's
// bounds, otherwise the lifted call.
Value call(const FnSpec& row, Args args, Ctx& ctx);

}  // namespace functions
