#pragma once
// UTF-8 helpers shared by every lib: code-point walking, Unicode white space and
// full (context-free) case mapping. Character data comes from ICU.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace core::text {

// Decodes the code point at byte offset `i` and advances `i`. Malformed bytes
// decode as U+FFFD one byte at a time, so walking never stalls.
char32_t next_cp(std::string_view s, std::size_t& i) noexcept;

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
// Length of the well-formed sequence at `i`, or the negated length of the longest
// prefix of one when it is cut short or broken: the unit that becomes one U+FFFD.
int utf8_step(std::string_view s, std::size_t i) noexcept;
// Byte offset of the first malformed sequence, or s.size() when there is none.
std::size_t first_invalid_utf8(std::string_view s) noexcept;
inline bool valid_utf8(std::string_view s) noexcept { return first_invalid_utf8(s) == s.size(); }

// Number of code points.
std::size_t char_count(std::string_view s) noexcept;

// Byte offset of the code point with index `n` (s.size() when past the end).
std::size_t byte_offset(std::string_view s, std::size_t n) noexcept;

bool is_white_space(char32_t cp) noexcept;   // Unicode White_Space
bool is_alphabetic(char32_t cp) noexcept;    // Unicode Alphabetic
bool is_numeric(char32_t cp) noexcept;       // general category Nd, Nl or No
bool is_lowercase(char32_t cp) noexcept;     // Unicode Lowercase
bool is_uppercase(char32_t cp) noexcept;     // Unicode Uppercase

// Trims Unicode white space at both ends.
std::string_view trim(std::string_view s) noexcept;
// Trims ASCII/Unicode white space only at the start or end.
std::string_view trim_start(std::string_view s) noexcept;
std::string_view trim_end(std::string_view s) noexcept;

bool is_ascii(std::string_view s) noexcept;

// Full Unicode case mapping applied character by character (a character may
// become several; no context rules such as final sigma).
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);

// Full Unicode case folding, character by character: texts that differ only in letter
// case fold alike, also where the cases differ in length ("straße" and "STRASSE", a
// ligature and its letters) or in form (final sigma).
std::string fold_case(std::string_view s);

// Appends the full lower-case mapping of one code point.
void append_lower(std::string& out, char32_t cp);
void append_upper(std::string& out, char32_t cp);

// ASCII-only case folding (for identifiers compared without regard to ASCII case).
bool iequals_ascii(std::string_view a, std::string_view b) noexcept;
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);

}  // namespace core::text
