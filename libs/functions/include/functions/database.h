#pragma once
// Database functions: a range as a table of records under a header row, records chosen
// by a criteria range (OR over criteria rows, AND within a row), one field aggregated.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "functions/criteria.h"
#include "functions/functions.h"
#include "functions/util.h"

namespace functions::database {

// DSUM to DVARP.
std::span<const FnSpec> specs();

// The first header cell naming the field: texts compared trimmed and ignoring case,
// numbers by their general text.
std::optional<std::uint64_t> find_column(const core::value::Array& db, std::string_view name);

// One condition row: (database column or none, criterion) pairs, all of which must hold.
using Condition = std::vector<std::pair<std::optional<std::uint64_t>, criteria::Criterion>>;

struct Selection {
  std::optional<std::uint64_t> field;  // none when the field argument is empty
  std::vector<std::uint64_t> records;  // database row indexes (>= 1), ascending
  util::ArrayRef database;
};

util::Res<Selection> select(Args args);

// Whether record i satisfies any condition row (every record when there are none).
bool matching_records(const core::value::Array& db, std::span<const Condition> conditions, std::uint64_t i);

// The Number values of the field in the chosen records; #VALUE! without a field.
util::Res<std::vector<double>> field_numbers(Args args);

}  // namespace functions::database
