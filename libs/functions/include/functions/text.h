#pragma once
// The text category: joining, positions, case, cleaning, character codes (text.cpp),
// search and splitting (text_search.cpp), number and value conversion
// (text_convert.cpp) and regular expressions (text_regex.cpp). Lengths and positions
// count characters (Unicode scalar values), 1-based in arguments and results.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "functions/util.h"

namespace functions::text {

// The 47 rows of the category, in table order.
std::span<const FnSpec> specs();

// Limits shared by the text functions.
inline constexpr double kMaxCount = 1e9;             // counts and positions are capped here
inline constexpr std::size_t kMaxJoinBytes = 131'068;  // 4 x 32,767: joins stop beyond this

// The text as a value, or #VALUE! above 32,767 characters (counted only past 32,767 bytes).
util::Res<Value> check_len(std::string_view text);
util::Res<Value> check_len(std::string&& text);

// Bodies shared by several rows.
util::Res<Value> left(Args args);
util::Res<Value> right(Args args);
util::Res<Value> mid(Args args);
util::Res<Value> replace(Args args);
util::Res<Value> identity(Args args);
util::Res<Value> textjoin(Args args);

// TRIM: runs of U+0020 collapsed to one and cut at both ends; no other space counts.
std::string trim(std::string_view s);
// CLEAN: every character below U+0020 removed; the others keep their bytes.
std::string clean(std::string_view s);
// Full Unicode case mapping of a whole text (lower-casing applies the final-sigma rule).
std::string lower(std::string_view s);
std::string upper(std::string_view s);
std::string proper(std::string_view s);

// ---- search and splitting ----------------------------------------------------

// A character position span [start, end) in a list of characters.
struct Match {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Match&, const Match&) = default;
};

// The characters of a UTF-8 text.
std::u32string chars_of(std::string_view s);
std::string utf8_of(std::u32string_view s);
// The first character of the full lower-case mapping (one character for one).
char32_t fold(char32_t c);

// FIND/FINDB (wildcards false) and SEARCH/SEARCHB (wildcards true).
util::Res<Value> find_impl(Args args, bool wildcards);
// SEARCH's matcher: the first character position at or after `start` of `text` where
// `pattern` ("*", "?", "~") matches a beginning of the rest, ignoring case. Positions
// are those of the original text, even where lower-casing changes the length.
std::optional<std::size_t> wildcard_search(std::string_view pattern, std::string_view text, std::size_t start);

// The delimiter list of an argument: every element, row by row, as text.
util::Res<std::vector<std::u32string>> delimiters(const Value& v);
// Non-overlapping delimiter matches, left to right; at one position the first
// matching delimiter or a longer later one wins. No non-empty delimiter: an empty
// match at every position.
std::vector<Match> find_matches(std::u32string_view chars, std::span<const std::u32string> delims, bool fold_case);
// The pieces between the matches (the whole text when no delimiter is non-empty).
std::vector<std::u32string_view> split_by(std::u32string_view chars, std::span<const std::u32string> delims,
                                          bool fold_case);
util::Res<Value> text_before_after(Args args, bool before);
util::Res<Value> textsplit(Args args);

// ---- number and value conversion -----------------------------------------------

// |x| in plain decimal notation with max(decimals, 0) fraction digits, with "," between
// groups of three integer digits when `commas`.
std::string format_fixed(int decimals, bool commas, double x);
// Decimal digits spelled in Thai ("ศูนย์" when there are none).
std::string thai_number(std::string_view digits);
// The text of one value for VALUETOTEXT and ARRAYTOTEXT (`strict`: texts quoted).
std::string value_text(const Value& v, bool strict);
util::Res<Value> numbervalue(Args args);

// ---- regular expressions ---------------------------------------------------------

util::Res<Value> regexextract(Args args);

}  // namespace functions::text
