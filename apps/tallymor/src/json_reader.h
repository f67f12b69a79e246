#pragma once
// A strict JSON reader for texts that come from outside (control requests, the
// preference files): exactly one value, nesting at most 128 deep, strings checked as
// UTF-8, integers kept apart from numbers with a fraction or an exponent, and failures
// described as "{what} at line {n} column {m}".
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tallymor::json_reader {

struct Error {
  std::string what;
  std::size_t line = 1;
  std::size_t column = 0;
  std::string text() const;
};

struct Options {
  // A member name given twice in the outermost object fails ("duplicate field `{}`").
  bool unique_top_level_keys = false;
};

std::expected<nlohmann::json, Error> parse(std::string_view text, Options options = {});

bool valid_utf8(std::string_view s) noexcept;

}  // namespace tallymor::json_reader
