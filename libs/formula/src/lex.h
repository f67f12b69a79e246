#pragma once
// The lexer's working form: tokens that point into the formula text instead of owning
// copies, so the parser reads a formula without an allocation per token. The public
// tokens of formula/lexer.h are built from these.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formula/lexer.h"
#include "formula/parse_error.h"
#include "small_stack.h"

namespace formula::lex {

// The operators of Op tokens.
enum class Op : std::uint8_t { Percent, Concat, Mul, Add, Sub, Div, Eq, At, Pow, Lt, Le, Ne, Gt, Ge, Spill };

struct Token {
  lexer::TokKind kind = lexer::TokKind::Eof;
  // Bool: 1 for TRUE; Error: the CellError; Trim: the TrimMode; Op: the Op.
  std::uint8_t code = 0;
  // Text and Sheet: `text` and `last` still hold the doubled quote characters.
  bool escaped = false;
  bool has_last = false;  // Sheet: a 3-D span
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  double number = 0;
  // Slices of the formula text: Text between its quotes, Word, Sheet (first sheet),
  // Func (as typed), Struct (between the outermost brackets), Op (the operator).
  std::string_view text;
  std::string_view last;  // Sheet: the last sheet of a 3-D span

  Op op() const noexcept { return static_cast<Op>(code); }
  bool is_op(Op o) const noexcept { return kind == lexer::TokKind::Op && code == static_cast<std::uint8_t>(o); }
};

using Tokens = detail::SmallStack<Token, 48>;

// Tokens of `text` appended to `out`, ending with one Eof token; the error otherwise.
std::optional<parser::ParseError> tokenize(std::string_view text, bool comma_decimal, Tokens& out);

// The text of a Text or Sheet token slice with doubled quotes made single.
std::string unescape(std::string_view raw, lexer::TokKind kind);
// `text` (or `last`) as its value: unescaped where the token needs it.
inline std::string value_of(const Token& t, std::string_view slice) {
  return t.escaped ? unescape(slice, t.kind) : std::string(slice);
}

// The public token with owned texts.
lexer::Tok to_tok(const Token& t);

}  // namespace formula::lex
