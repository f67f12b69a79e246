#pragma once
// Logical, choice, information, web and cube rows of the function table.
#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "functions/functions.h"

namespace functions::info {

// The 38 rows: IS functions, TYPE, ERROR.TYPE, NA, N, INFO, the logicals and choice
// functions, CHOOSE, HYPERLINK, the web and the cube rows.
std::span<const FnSpec> specs();

// A choice function's body: one value per argument position, in order.
using Body = std::expected<Value, CellError> (*)(std::span<const Value> values);
// Which argument positions decide whether the call broadcasts over arrays.
using ControlTest = bool (*)(std::size_t position);

// Calls the body once, or once per element of the broadcast shape when an argument
// at a control position holds an array (the result is then always an array).
std::expected<Value, CellError> drive(Args args, ControlTest control, Body body);

// The logicals the arguments of AND, OR and XOR contribute, or the first error;
// nothing collected is #VALUE!.
std::expected<std::vector<bool>, CellError> logicals(Args args);

std::expected<Value, CellError> if_fn(std::span<const Value> values);
std::expected<Value, CellError> ifs(std::span<const Value> values);
std::expected<Value, CellError> iferror(std::span<const Value> values);
std::expected<Value, CellError> ifna(std::span<const Value> values);
// `switch` is a keyword.
std::expected<Value, CellError> switch_fn(std::span<const Value> values);
std::expected<Value, CellError> choose(std::span<const Value> values);

// 0 for even, 1 for odd whole parts; logicals #VALUE!, beyond 2^53 #NUM!.
std::expected<int, CellError> parity(const Value& v);

}  // namespace functions::info
