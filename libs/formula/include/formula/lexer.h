#pragma once
// Splits formula text (without its leading "=") into positioned tokens, in the
// canonical convention ("." decimal, "," arguments and array columns, ";" array rows)
// or the comma-decimal one ("," decimal, ";" arguments, "\" array columns).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"
#include "formula/ast.h"
#include "formula/parse_error.h"

namespace formula::lexer {

enum class TokKind : std::uint8_t {
  Number, Text, Bool, Error, Word, Sheet, Func, Struct, Op,
  LParen, RParen, LBrace, RBrace, Comma, Semicolon, Colon, Trim, Space, Eof,
};

// A token kind with its payload; only the fields of the kind are meaningful.
struct Tok {
  TokKind kind = TokKind::Eof;
  bool boolean = false;                                          // Bool
  core::value::CellError error = core::value::CellError::Null;   // Error
  ast::TrimMode trim = ast::TrimMode::Leading;                   // Trim
  double number = 0;                                             // Number
  // Text (quotes removed), Word, Sheet (first sheet), Func (as typed), Struct (between
  // the outermost brackets) or Op (the operator's text).
  std::string text;
  std::optional<std::string> last;  // Sheet: the last sheet of a 3-D span

  friend bool operator==(const Tok&, const Tok&) = default;
};

struct Token {
  Tok tok;
  std::uint32_t start = 0;  // byte offset where the token begins
  std::uint32_t end = 0;    // byte offset just past it
};

// The tokens of a formula, always ending with one Eof token at the text's length.
std::expected<std::vector<Token>, parser::ParseError> tokenize_locale(std::string_view text, bool comma_decimal);

// The same tokens as kinds and spans only, without a copied text per token, for
// scanning long formulas as they are typed. `text` is a slice of the formula: a Word
// as written, or a Sheet token's first sheet name (quotes still doubled when `escaped`).
struct TokenSpan {
  TokKind kind = TokKind::Eof;
  bool escaped = false;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string_view text;
};
// Fills `out` (emptied first; its room is kept between calls); the error otherwise.
std::optional<parser::ParseError> token_spans(std::string_view text, bool comma_decimal, std::vector<TokenSpan>& out);

// Letters and numerals of any script, and "$", ".", "?", "\" and "_".
bool is_word_char(char32_t c) noexcept;
// The shape of one end of a range: column letters, a cell, or a row number.
bool is_range_end(std::string_view text) noexcept;

// The debug spelling of a token, as parse errors quote it: Number(2.0), Text("a"),
// Sheet("Jan", Some("Mar")), Op("+"), Trim(All), Eof.
std::string debug_string(const Tok& tok);

}  // namespace formula::lexer
