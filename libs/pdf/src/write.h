#pragma once
// Appenders shared by the page operations and the file writer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/pdf.h"

namespace pdf::detail {

// Appends the number text of `value` (the rule of pdf::n).
void append_n(std::string& out, double value);
// Appends the literal string of `text`; returns how many characters became "?" for lack of a code.
std::size_t append_string(std::string& out, std::string_view text);
// Appends one character of a literal string (escaped, WinAnsiEncoding) without the parentheses.
void append_string_body(std::string& out, char32_t c);
// Appends one WinAnsiEncoding byte of a literal string, escaped.
void append_byte(std::string& out, std::uint8_t b);
// The character a WinAnsiEncoding byte shows ("?" for the five codes it leaves unused).
char32_t win_ansi_char(std::uint8_t b) noexcept;
// Appends four hex digits of a 16-bit value.
void append_hex4(std::string& out, std::uint32_t v);
// Appends a character as UTF-16 code units in hex (a surrogate pair past U+FFFF).
void append_utf16_hex(std::string& out, char32_t c);
// The Type 0 font, CID font, descriptor, program and ToUnicode objects of an embedded face,
// numbered from `first`.
std::array<std::string, 5> embedded_objects(const Tally::Embedded& e, std::size_t first);

}  // namespace pdf::detail
