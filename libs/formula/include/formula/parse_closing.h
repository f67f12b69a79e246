#pragma once
// A typed entry may leave parentheses open; they are closed for it.
#include <string>
#include <string_view>

namespace formula::parser {

inline constexpr int kMaxClosing = 8;

// Parses a typed entry with `parse`, retrying with up to kMaxClosing ")" appended. When
// every attempt fails, the error is the text's own as typed, so it never names a ")"
// the person did not type.
template <class Parse>
auto parse_closing(std::string_view text, Parse&& parse) -> decltype(parse(text)) {
  auto typed = parse(text);
  if (typed) return typed;
  std::string attempt(text);
  for (int k = 0; k < kMaxClosing; ++k) {
    attempt += ')';
    auto closed = parse(std::string_view(attempt));
    if (closed) return closed;
  }
  return typed;
}

}  // namespace formula::parser
