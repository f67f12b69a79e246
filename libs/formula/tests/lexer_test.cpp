/*
 * Pins the formula lexer by comparing its output with expected spellings. Most cases pass through
 * dump, which flattens a text into one line of token spellings or one error line, so the tables
 * can hold plain strings for both the canonical and the comma-decimal convention. Separate tests
 * cover what that line leaves out or relies on: byte offsets, character classes and the debug
 * spelling itself. The last test runs the full tokenizer and the span tokenizer over the same
 * texts and requires both to agree on success, token kinds and offsets.
 */
#include "formula/lexer.h"

#include <gtest/gtest.h>

namespace lexer_test {

using formula::lexer::debug_string;
using formula::lexer::tokenize_locale;

// Token kinds and payloads as one line of debug spellings, "|" between tokens.
std::string dump(std::string_view text, bool comma_decimal = false) {
  auto toks = tokenize_locale(text, comma_decimal);
  // A failure replaces the whole line, so tokens read before the error do not show: "A1 #" gives
  // only the message and "@3".
  if (!toks) return "ERR " + toks.error().message + " @" + std::to_string(toks.error().pos);
  std::string out;
  for (const auto& t : *toks) {
    if (!out.empty()) out += '|';
    out += debug_string(t.tok);
  }
  return out;
}

// The tokens string must equal the whole output of dump, the closing Eof included.
struct Case {
  const char* text;
  const char* tokens;
};

// Several rows differ only in what follows a token. In "1:3" the number before the colon stays a
// Word, as it may be a row, while in "1:A" it is a Number. A "#" directly after a word is an
// operator, but after a blank it begins an error literal. A name directly before "(" takes it into
// its Func token, so no LParen follows.
const Case kCanonical[] = {
    {"", "Eof"},
    {"  ", "Space|Eof"},
    {"A1#", "Word(\"A1\")|Op(\"#\")|Eof"},
    {"A1 #", "ERR unknown error literal @3"},
    {"Sheet1!#REF!", "Sheet(\"Sheet1\", None)|Error(Ref)|Eof"},
    {"#n/a", "Error(NA)|Eof"},
    {"#NULL!#DIV/0!#VALUE!#NAME?#NUM!#GETTING_DATA#SPILL!#CALC!",
     "Error(Null)|Error(Div0)|Error(Value)|Error(Name)|Error(Num)|Error(GettingData)|Error(Spill)|Error(Calc)|Eof"},
    // Every literal the printer writes reads back, #CIRC! included.
    {"#CIRC!", "Error(Circ)|Eof"},
    {"1:3", "Word(\"1\")|Colon|Number(3.0)|Eof"},
    {"1:$3", "Word(\"1\")|Colon|Word(\"$3\")|Eof"},
    {"1.:3", "Word(\"1\")|Trim(Leading)|Number(3.0)|Eof"},
    {"1:.3", "Word(\"1\")|Trim(Trailing)|Number(3.0)|Eof"},
    {"1:A", "Number(1.0)|Colon|Word(\"A\")|Eof"},
    {"A1.:B5", "Word(\"A1\")|Trim(Leading)|Word(\"B5\")|Eof"},
    {"A1:.B5", "Word(\"A1\")|Trim(Trailing)|Word(\"B5\")|Eof"},
    {"A1.:.B5", "Word(\"A1\")|Trim(All)|Word(\"B5\")|Eof"},
    {"A.:C", "Word(\"A\")|Trim(Leading)|Word(\"C\")|Eof"},
    {"'Jan:Mar'!B2", "Sheet(\"Jan\", Some(\"Mar\"))|Word(\"B2\")|Eof"},
    {"Jan:Mar!B2", "Sheet(\"Jan\", Some(\"Mar\"))|Word(\"B2\")|Eof"},
    {"'It''s'!A1", "Sheet(\"It's\", None)|Word(\"A1\")|Eof"},
    {"Table1[[#Headers],[Amount]]", "Word(\"Table1\")|Struct(\"[#Headers],[Amount]\")|Eof"},
    {"[a'[b]", "Struct(\"a'[b\")|Eof"},
    {"TRUE(", "Func(\"TRUE\")|Eof"},
    {"true[x]", "Word(\"true\")|Struct(\"x\")|Eof"},
    {"TRUE", "Bool(true)|Eof"},
    {"False", "Bool(false)|Eof"},
    {"TRUEX", "Word(\"TRUEX\")|Eof"},
    {"SUM(1,2)", "Func(\"SUM\")|Number(1.0)|Comma|Number(2.0)|RParen|Eof"},
    {"{1,2;3,4}", "LBrace|Number(1.0)|Comma|Number(2.0)|Semicolon|Number(3.0)|Comma|Number(4.0)|RBrace|Eof"},
    {"\"a\"\"b\"", "Text(\"a\\\"b\")|Eof"},
    {"\"a\\b\"", "Text(\"a\\\\b\")|Eof"},
    {"\"\t\"", "Text(\"\\t\")|Eof"},
    {"<>|<=|>=|<|>", "ERR unexpected character `|` @2"},
    {"1<>2<=3>=4<5>6", "Number(1.0)|Op(\"<>\")|Number(2.0)|Op(\"<=\")|Number(3.0)|Op(\">=\")|Number(4.0)|Op(\"<\")|"
                       "Number(5.0)|Op(\">\")|Number(6.0)|Eof"},
    {"%&*+-/=@^", "Op(\"%\")|Op(\"&\")|Op(\"*\")|Op(\"+\")|Op(\"-\")|Op(\"/\")|Op(\"=\")|Op(\"@\")|Op(\"^\")|Eof"},
    {".5", "Number(0.5)|Eof"},
    {"1.", "Number(1.0)|Eof"},
    {"1.5e3", "Number(1500.0)|Eof"},
    {"2E+2", "Number(200.0)|Eof"},
    {"1e", "Number(1.0)|Word(\"e\")|Eof"},
    {"1e+", "Number(1.0)|Word(\"e\")|Op(\"+\")|Eof"},
    {"1e16", "Number(1e16)|Eof"},
    {"0.000015", "Number(1.5e-5)|Eof"},
    {"0.0001", "Number(0.0001)|Eof"},
    {"1e-400", "Number(0.0)|Eof"},
    {"A1 B1", "Word(\"A1\")|Space|Word(\"B1\")|Eof"},
    {"A1!", "Sheet(\"A1\", None)|Eof"},
    {"Données!A1", "Sheet(\"Données\", None)|Word(\"A1\")|Eof"},
    {"x_1.y?\\z", "Word(\"x_1.y?\\\\z\")|Eof"},
    {"A1,B1;C1", "Word(\"A1\")|Comma|Word(\"B1\")|Semicolon|Word(\"C1\")|Eof"},
    {"(1)", "LParen|Number(1.0)|RParen|Eof"},
    {"}}1", "RBrace|RBrace|Number(1.0)|Eof"},
};

TEST(LexerTest, CanonicalTokens) {
  // The text is streamed because all rows share this one line, and EXPECT lets the rows after a
  // failing one still run.
  for (const auto& c : kCanonical) EXPECT_EQ(dump(c.text), c.tokens) << c.text;
}

// The separators change but the tokens do not: ";" between arguments comes out as Comma, and
// inside braces "\" is Comma while ";" is Semicolon. Outside braces "\" stays a word character, so
// "a\b" is one Word but "{a\b}" holds two.
const Case kCommaDecimal[] = {
    {"1,5", "Number(1.5)|Eof"},
    {",5", "Number(0.5)|Eof"},
    {"SUMA(1;2)", "Func(\"SUMA\")|Number(1.0)|Comma|Number(2.0)|RParen|Eof"},
    {"{1\\2;3\\4}", "LBrace|Number(1.0)|Comma|Number(2.0)|Semicolon|Number(3.0)|Comma|Number(4.0)|RBrace|Eof"},
    {"{a\\b}", "LBrace|Word(\"a\")|Comma|Word(\"b\")|RBrace|Eof"},
    {"a\\b", "Word(\"a\\\\b\")|Eof"},
    {"A1,B1", "ERR unexpected character `,` @2"},
    // A word beginning with "." and a digit would not read back in the canonical text.
    {"1.5", "ERR unexpected character `.` @1"},
    {"x.5", "Word(\"x.5\")|Eof"},
    {"1,5E-10", "Number(1.5e-10)|Eof"},
};

TEST(LexerTest, CommaDecimalTokens) {
  for (const auto& c : kCommaDecimal) EXPECT_EQ(dump(c.text, true), c.tokens) << c.text;
}

struct ErrorCase {
  const char* text;
  const char* message;
  std::uint32_t pos;
};

// An unclosed quote or bracket is reported where it opens, while a missing "!" is reported just
// after the closing quote, at 8 for 'Sheet1'. In "T[a']" the apostrophe escapes the bracket, so
// nothing closes it. A number too large is an error, unlike "1e-400" above, which reads as zero.
const ErrorCase kErrors[] = {
    {"\"abc", "unterminated text", 0},
    {"1+\"a\"\"", "unterminated text", 2},
    {"'Sheet1!A1", "unterminated sheet name", 0},
    {"'Sheet1'A1", "expected ! after sheet name", 8},
    {"'Sheet1'", "expected ! after sheet name", 8},
    {"T[[a]", "unbalanced [", 1},
    {"T[a']", "unbalanced [", 1},
    {"#CIRC", "unknown error literal", 0},
    {"1+#X", "unknown error literal", 2},
    {"1E400", "bad number `1E400`", 0},
    {"2+1.5e309", "bad number `1.5e309`", 2},
    {"€", "unexpected character `€`", 0},
    {"1!", "unexpected character `!`", 1},
    {"é+€", "unexpected character `€`", 3},
};

TEST(LexerTest, Errors) {
  for (const auto& c : kErrors) {
    auto r = tokenize_locale(c.text, false);
    // This has to be an ASSERT, because the lines below read error(), which a successful result
    // does not have.
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
    EXPECT_EQ(r.error().pos, c.pos) << c.text;
  }
  auto r = tokenize_locale("1,5E400", true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "bad number `1,5E400`");  // quoted as written
}

// The é takes two bytes in UTF-8, so the tokens of "é+1" cover 0 to 2, 2 to 3 and 3 to 4, with Eof
// at 4. Counting characters would give 3 there.
TEST(LexerTest, OffsetsAreBytes) {
  auto toks = tokenize_locale("é+1", false);
  ASSERT_TRUE(toks.has_value());
  ASSERT_EQ(toks->size(), 4u);
  EXPECT_EQ((*toks)[0].start, 0u);
  EXPECT_EQ((*toks)[0].end, 2u);
  EXPECT_EQ((*toks)[1].start, 2u);
  EXPECT_EQ((*toks)[3].start, 4u);  // Eof at the length
  EXPECT_EQ((*toks)[3].end, 4u);

  auto sp = tokenize_locale("1  +", false);
  ASSERT_TRUE(sp.has_value());
  EXPECT_EQ((*sp)[1].start, 1u);
  EXPECT_EQ((*sp)[1].end, 3u);  // a run of blanks ends at the next non-blank
  auto sheet = tokenize_locale("'a b'!C1", false);
  ASSERT_TRUE(sheet.has_value());
  EXPECT_EQ((*sheet)[0].end, 6u);  // spans the quotes and the "!"
}

TEST(LexerTest, WordCharsAndRangeEnds) {
  using formula::lexer::is_range_end;
  using formula::lexer::is_word_char;
  // The cast prints the code point as a number, since C++20 deletes streaming a char32_t to a
  // narrow stream.
  for (char32_t c : {U'a', U'Z', U'0', U'$', U'.', U'?', U'\\', U'_', U'é', U'ж', U'中', U'٣', U'Ⅻ'})
    EXPECT_TRUE(is_word_char(c)) << static_cast<unsigned>(c);
  for (char32_t c : {U' ', U'!', U'\'', U'"', U'#', U'€', U'-', U':', U'(', U'[', U'\u00A0'})
    EXPECT_FALSE(is_word_char(c)) << static_cast<unsigned>(c);
  // A range end is one to three letters, a row number, or both in that order, with at most one "$"
  // before each part. "A$" fails because no digits follow its "$", and "ABCD" because it has four
  // letters.
  for (const char* t : {"A", "XFD", "$A", "A1", "$A$1", "a$1", "5", "$5", "ABC123"}) EXPECT_TRUE(is_range_end(t)) << t;
  for (const char* t : {"", "$", "ABCD", "ABCD1", "A1B", "$$A", "A$", "1A", "$A$"}) EXPECT_FALSE(is_range_end(t)) << t;
}

TEST(LexerTest, DebugSpellings) {
  formula::lexer::Tok t;
  t.kind = formula::lexer::TokKind::Sheet;
  t.text = "Sheet1";
  t.last = "Sheet3";
  EXPECT_EQ(debug_string(t), "Sheet(\"Sheet1\", Some(\"Sheet3\"))");
  // Resetting the token clears the sheet names, so each part starts from default fields.
  t = {};
  t.kind = formula::lexer::TokKind::Number;
  // A whole number keeps a ".0" until the spelling changes to an exponent: 9999999999999998 is
  // still written out, 1e16 is not.
  for (auto [x, s] : std::initializer_list<std::pair<double, const char*>>{
           {2, "Number(2.0)"}, {0.5, "Number(0.5)"}, {1e16, "Number(1e16)"}, {1.5e-5, "Number(1.5e-5)"},
           {123456.75, "Number(123456.75)"}, {1e300, "Number(1e300)"}, {0, "Number(0.0)"},
           {9999999999999998, "Number(9999999999999998.0)"}}) {
    t.number = x;
    EXPECT_EQ(debug_string(t), s);
  }
  t = {};
  t.kind = formula::lexer::TokKind::Text;
  // A control character without a short escape is spelled by its hex code in braces, while the
  // newline gets its usual short form.
  t.text = std::string("a\x01\n", 3);
  EXPECT_EQ(debug_string(t), "Text(\"a\\u{1}\\n\")");
}

}  // namespace lexer_test

namespace {

TEST(Lexer, TokenSpansMatchTheFullTokens) {
  const char* texts[] = {"SUM(A1:B2,'My ''x'' Sheet'!C3)+\"a,b\"", "{1,2;3,4}*Sheet1:Sheet3!A1", "1,5;2",
                         "T[[#All],[x]]&#N/A", "  A1 .:. B2"};
  // Each text runs under both conventions, so "1,5;2" is read once with a comma separator and once
  // with a decimal comma.
  for (bool comma : {false, true})
    for (const char* t : texts) {
      auto full = formula::lexer::tokenize_locale(t, comma);
      // Starting with one element makes the size check below fail if the call appends to the
      // vector instead of replacing its contents.
      std::vector<formula::lexer::TokenSpan> spans{{}};  // emptied first
      auto err = formula::lexer::token_spans(t, comma, spans);
      // The two results have opposite senses: full holds a value on success, while err holds one
      // on failure.
      ASSERT_EQ(full.has_value(), !err.has_value()) << t;
      if (!full) continue;
      ASSERT_EQ(full->size(), spans.size()) << t;
      for (std::size_t i = 0; i < full->size(); ++i) {
        const auto& a = (*full)[i];
        const auto& b = spans[i];
        EXPECT_EQ(a.tok.kind, b.kind) << t << " #" << i;
        EXPECT_EQ(a.start, b.start) << t << " #" << i;
        EXPECT_EQ(a.end, b.end) << t << " #" << i;
      }
    }
  std::vector<formula::lexer::TokenSpan> s;
  ASSERT_FALSE(formula::lexer::token_spans("'My ''x'' Sheet'!C3", false, s));
  EXPECT_EQ(s.front().kind, formula::lexer::TokKind::Sheet);
  EXPECT_TRUE(s.front().escaped);
  // A span keeps the sheet name as it stands between the outer quotes, doubled apostrophes
  // included, and the escaped flag tells the reader that they still need undoing. The full
  // tokenizer gives the name already undoubled.
  EXPECT_EQ(s.front().text, "My ''x'' Sheet");
  EXPECT_TRUE(formula::lexer::token_spans("\"open", false, s));
}

}  // namespace
