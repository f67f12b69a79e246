#pragma once
// Why formula text could not be read: a message and the byte offset of the offending
// token in the text after the leading "=".
#include <cstdint>
#include <string>

namespace formula::parser {

struct ParseError {
  std::string message;
  std::uint32_t pos = 0;

  // Shown to users: the message alone.
  const std::string& display() const noexcept { return message; }
  friend bool operator==(const ParseError&, const ParseError&) = default;
};

}  // namespace formula::parser
