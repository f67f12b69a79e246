#pragma once
// Character classes shared by the lexer and the printer, so that what the printer
// leaves unquoted is exactly what the lexer reads as one word.
#include <unicode/uchar.h>

#include "core/text.h"

namespace formula::chars {

inline bool ascii_digit(char32_t c) noexcept { return c >= '0' && c <= '9'; }
inline bool ascii_alpha(char32_t c) noexcept { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Alphabetic or numeric (decimal digits, letter numbers, other numbers) in Unicode.
inline bool is_alnum(char32_t c) noexcept {
  if (c < 0x80) return ascii_alpha(c) || ascii_digit(c);
  if (core::text::is_alphabetic(c)) return true;
  auto t = u_charType(static_cast<UChar32>(c));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

}  // namespace formula::chars
