/*
 * Pins the formula parser: the trees it builds, the message and position of its refusals, its
 * limits on arguments and nesting, and the handling of typed entries with open parentheses. Trees
 * are compared as the text sx makes of them, so one table row fixes both the grouping of operators
 * and the kind of each reference. Error positions are byte offsets into the formula without its
 * leading "=". The smaller tests at the end call the helpers for function names and row words
 * directly.
 */
#include "formula/parser.h"

#include <gtest/gtest.h>

#include "formula/parse_closing.h"
#include "test_util.h"

namespace parser_test {

using formula_test_util::sx;

// The tree must match the output of sx exactly, including "_" for an omitted argument and ";"
// between a called expression and its arguments.
struct ShapeCase {
  const char* text;
  const char* tree;
};

// Trees as a structural dump: operators by name, references by kind.
const ShapeCase kShapes[] = {
    {"=1+2*3", "Add(1,Mul(2,3))"},
    {"=(1+2)*3", "Mul(Paren(Add(1,2)),3)"},
    {"=2^3^2", "Pow(Pow(2,3),2)"},
    {"=-2^2", "Pow(Neg(2),2)"},
    {"=-A1%", "Neg(Percent(Cell(A1)))"},
    {"=10%%", "Percent(Percent(10))"},
    {"=1+2&3", "Concat(Add(1,2),3)"},
    {"=1=2<>3", "Ne(Eq(1,2),3)"},
    {"=1<=2", "Le(1,2)"},
    {"=A1:B2 C1:D2", "Intersect(Area(A1:B2),Area(C1:D2))"},
    {"=(A1,B1)", "Paren(Union(Cell(A1),Cell(B1)))"},
    {"=SUM(A1,B1)", "Func SUM(Cell(A1),Cell(B1))"},
    {"=SUM((A1,B1))", "Func SUM(Paren(Union(Cell(A1),Cell(B1))))"},
    {"=A1:B2", "Area(A1:B2)"},
    {"=B5:A1", "Area(B5:A1)"},
    {"=A1:B2:C3", "Range(Area(A1:B2),Cell(C3))"},
    {"=A1:INDEX(B:B,2)", "Range(Cell(A1),Func INDEX(Cols(B:B),2))"},
    {"=(A1):B2", "Range(Paren(Cell(A1)),Cell(B2))"},
    {"=A:A", "Cols(A:A)"},
    {"=1:1", "Rows(1:1)"},
    {"=5:3", "Rows(5:3)"},
    {"=1:3.0", "Rows(1:3)"},
    {"=$A:C", "Cols($A:C)"},
    {"=$1:$3", "Rows($1:$3)"},
    {"=a1:b2", "Area(A1:B2)"},
    {"=A1#", "Spill(Cell(A1))"},
    {"=Sheet1!A1#", "Spill(Cell(Sheet1!A1))"},
    {"=Sheet1!A1:B2", "Area(Sheet1!A1:B2)"},
    {"=Sheet1!A1 :Sheet2!B2", "Range(Cell(Sheet1!A1),Cell(Sheet2!B2))"},
    {"='Jan:Mar'!B2", "Cell(Jan:Mar!B2)"},
    {"=Jan:Mar!B2", "Cell(Jan:Mar!B2)"},
    {"='It''s'!A1", "Cell('It''s'!A1)"},
    {"=Sheet1!Rate", "Name(Sheet1!Rate)"},
    {"='My Sheet'!Rate", "Name('My Sheet'!Rate)"},
    {"='2024'!Rate", "Name('2024'!Rate)"},
    {"='Sheet1'!Rate", "Name(Sheet1!Rate)"},
    {"=Sheet1!#REF!", "#REF!"},
    {"=_xlfn.XLOOKUP(1,A:A,B:B)", "Func XLOOKUP(1,Cols(A:A),Cols(B:B))"},
    {"=_xlfn._xlws.SORT(A1)", "Func SORT(Cell(A1))"},
    {"=_xludf.MyFn(1)", "Func MYFN(1)"},
    {"=sum(1)", "Func SUM(1)"},
    {"=SINGLE(A1:A3)", "Implicit(Area(A1:A3))"},
    {"=SINGLE(A1+B1)", "Implicit(Paren(Add(Cell(A1),Cell(B1))))"},
    {"=SINGLE(1,2)", "Func SINGLE(1,2)"},
    {"=_TRO_ALL(A1:C9)", "Trim.All(Area(A1:C9))"},
    {"=_TRO_LEADING(A1)", "Trim.Leading(Cell(A1))"},
    {"=_TRO_TRAILING(A:C)", "Trim.Trailing(Cols(A:C))"},
    {"=ANCHORARRAY(A1)", "Spill(Cell(A1))"},
    {"=ANCHORARRAY(A1:B2)", "Func ANCHORARRAY(Area(A1:B2))"},
    {"=A1.:C9", "Trim.Leading(Area(A1:C9))"},
    {"=A1:.C9", "Trim.Trailing(Area(A1:C9))"},
    {"=A1.:.C9", "Trim.All(Area(A1:C9))"},
    {"=A.:C", "Trim.Leading(Cols(A:C))"},
    {"=1:.5", "Trim.Trailing(Rows(1:5))"},
    {"=A1.:INDEX(B:B,2)", "Trim.Leading(Range(Cell(A1),Func INDEX(Cols(B:B),2)))"},
    {"=@A1:B2", "Implicit(Area(A1:B2))"},
    {"=@A1+1", "Add(Implicit(Cell(A1)),1)"},
    {"=LAMBDA(x,x+1)(2)", "Call(Func LAMBDA(Name(x),Add(Name(x),1));2)"},
    {"=F(1)(2)", "Call(Func F(1);2)"},
    {"=(f)(2)", "Call(Paren(Name(f));2)"},
    {"=MyFn (2)", "Intersect(Name(MyFn),Paren(2))"},
    {"=IF(A1,,1)", "Func IF(Cell(A1),_,1)"},
    {"=F()", "Func F()"},
    {"=F(,)", "Func F(_,_)"},
    {"=F(1,)", "Func F(1,_)"},
    {"={1,2;3,4}", "{1,2;3,4}"},
    {"={-1,+2}", "{-1,2}"},
    {"={\"a\",TRUE;#N/A,1.5}", "{\"a\",TRUE;#N/A,1.5}"},
    {"=Table1[Col]", "Struct(Table1[Col])"},
    {"=Table1 [Col]", "Struct(Table1[Col])"},
    {"=[@Amount]", "Struct([@Amount])"},
    {"=true[x]", "Struct(true[x])"},
    {"=TRUE", "TRUE"},
    {"=fAlSe", "FALSE"},
    {"=\"a\"\"b\"", "\"a\"b\""},
    {"=#n/a", "#N/A"},
    {"=#CIRC!", "#CIRC!"},
    {"=Rate*2", "Mul(Name(Rate),2)"},
    {"=XFE1", "Name(XFE1)"},
    {"=A1048577", "Name(A1048577)"},
    {"=é+1", "Add(Name(é),1)"},
    {"=1e-400", "0"},
    // Intersection keeps its blank next to error literals, so #REF! left by an edit reads back.
    {"=#REF! #REF!", "Intersect(#REF!,#REF!)"},
    {"=A1 #REF!", "Intersect(Cell(A1),#REF!)"},
    // Operator nodes made from their function forms print next to a blank as these.
    {"=@14 She[t]", "Intersect(Implicit(14),Struct(She[t]))"},
    {"=A1# B1", "Intersect(Spill(Cell(A1)),Cell(B1))"},
    {"=A1 @B1", "Intersect(Cell(A1),Implicit(Cell(B1)))"},
    {"=SINGLE(14) She[t]", "Intersect(Implicit(14),Struct(She[t]))"},
    {"=ANCHORARRAY(A1) B1", "Intersect(Spill(Cell(A1)),Cell(B1))"},
    {"=A1 SINGLE(B1)", "Intersect(Cell(A1),Implicit(Cell(B1)))"},
    {"=1 -2", "Sub(1,2)"},
    // Blanks elsewhere are insignificant.
    {"= 1 + 2 ", "Add(1,2)"},
    {"=SUM( A1 , B1 )", "Func SUM(Cell(A1),Cell(B1))"},
};

// The table fixes some rules that are easy to break. Unary minus binds tighter than "^", and "^"
// groups to the left, so "-2^2" is Pow(Neg(2),2) and "2^3^2" is Pow(Pow(2,3),2). A comma is a
// union only inside its own parentheses, otherwise it separates arguments. A blank between two
// operands is an intersection, yet "1 -2" is a subtraction. A word past the last column or row,
// such as XFE1 or A1048577, is a name.
TEST(ParserTest, Shapes) {
  for (const auto& c : kShapes) {
    auto e = formula::parser::parse_syntax(c.text);
    // The message is streamed only when the check fails, which is when error() exists. The ASSERT
    // also protects the dereference on the next line.
    ASSERT_TRUE(e.has_value()) << c.text << ": " << e.error().message;
    EXPECT_EQ(sx(*e), c.tree) << c.text;
  }
}

// Formulas parsed one after another share the texts of the sheet names they repeat:
// each still reads back its own name, as written (case, quotes, escapes).
TEST(ParserTest, SheetNamesInSequence) {
  // The order of the rows matters. Names that differ only in case or in one letter follow each
  // other, so a name wrongly taken from an earlier formula would show in the tree. E to H bring
  // four names into one formula before E is used again, and the last row returns to Data after all
  // the others.
  const ShapeCase seq[] = {
      {"=Data!A1", "Cell(Data!A1)"},
      {"=data!A1", "Cell(data!A1)"},
      {"=Data!B2+Data!C3", "Add(Cell(Data!B2),Cell(Data!C3))"},
      {"='It''s'!A1", "Cell('It''s'!A1)"},
      {"='It''s'!A2", "Cell('It''s'!A2)"},
      {"='It''t'!A1", "Cell('It''t'!A1)"},
      {"=Data:Other!A1", "Cell(Data:Other!A1)"},
      {"=A:B!A1", "Cell(A:B!A1)"},
      {"=E!A1+F!A1+G!A1+H!A1+E!A1", "Add(Add(Add(Add(Cell(E!A1),Cell(F!A1)),Cell(G!A1)),Cell(H!A1)),Cell(E!A1))"},
      {"=Data!A1", "Cell(Data!A1)"},
  };
  // The second round parses the same rows once every name has already been seen, so the first rows
  // now follow the last ones.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : seq) {
      auto e = formula::parser::parse_syntax(c.text);
      ASSERT_TRUE(e.has_value()) << c.text << ": " << e.error().message;
      EXPECT_EQ(sx(*e), c.tree) << c.text;
    }
  }
}

TEST(ParserTest, CommaDecimalConvention) {
  // In this convention ";" separates arguments, and inside an array "\" separates columns and ";"
  // rows. The text "A1;,5;" therefore holds three arguments: a cell, the number 0.5 and an omitted
  // one.
  struct Case {
    const char* text;
    const char* tree;
  } cases[] = {
      {"=SUMA(1,5;2)", "Func SUMA(1.5,2)"},
      {"={1,5\\2;VERDADERO\\falso}", "{1.5,2;TRUE,FALSE}"},
      {"=SI(A1;,5;)", "Func SI(Cell(A1),0.5,_)"},
  };
  for (const auto& c : cases) {
    auto e = formula::parser::parse_syntax(c.text, true);
    ASSERT_TRUE(e.has_value()) << c.text << ": " << e.error().message;
    EXPECT_EQ(sx(*e), c.tree) << c.text;
  }
  // Localised logical words are constants only in the comma-decimal convention.
  auto e = formula::parser::parse_syntax("={VERDADERO}", false);
  // With the flag off the word is an ordinary name, which an array constant refuses.
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message, "array constants may only contain constants, found `VERDADERO`");
}

// The position is where parse_syntax reports the error, which is not always the start of the token
// the message quotes.
struct ErrorCase {
  const char* text;
  const char* message;
  std::uint32_t pos;
};

// The position depends on how the parser met the token. One left over after a complete expression
// is reported at its start: "," in "A1,B1" gives 2. One found where an operand or array item had
// to begin is reported at its end: "A1" in "{A1}" covers 1 to 3 and gives 3. An end of formula
// gives 0 where an operand is missing, as in "=1 +", but the length where ")" is missing, as in
// "=(1".
const ErrorCase kErrors[] = {
    {"=", "unexpected end of formula", 0},
    {"", "unexpected end of formula", 0},
    {"==1", "unexpected `=`", 1},
    {"=A1,B1", "unexpected `,`", 2},
    {"=1)", "unexpected `)`", 1},
    {"=A1:B2#", "unexpected `#`", 5},
    {"=(1", "expected `)`, found end of formula", 2},
    {"=(1 2.50)", "expected `)`, found `2.50`", 3},
    {"=SUM(1 2)", "expected `,` or `)`, found `2`", 7},
    {"=SUM(1", "expected `,` or `)`, found end of formula", 0},
    {"=Sheet1!(1)", "expected a reference after the sheet name, found `(`", 8},
    {"=Sheet1!#n/a", "expected a reference after the sheet name, found `#n/a`", 11},
    {"=Jan:Mar!Rate", "invalid 3-D reference", 12},
    {"=Jan:Mar!Rate+1", "invalid 3-D reference", 12},
    {"=1:0", "unexpected `1`", 1},
    {"=1:0+2", "unexpected `1`", 1},
    {"={1,2;3}", "array rows must have the same length", 7},
    {"={A1}", "array constants may only contain constants, found `A1`", 3},
    {"={}", "array constants may only contain constants, found `}`", 2},
    {"={1,}", "array constants may only contain constants, found `}`", 4},
    {"={{1}}", "array constants may only contain constants, found `{`", 2},
    {"={-A1}", "expected a number in array, found `A1`", 4},
    {"={1 2}", "expected `,`, `;` or `}`, found `2`", 4},
    {"=Sales[[A],[B],[C]]", "a structured reference names at most two columns", 5},
    {"=Sales[[A]x[B]]", "unexpected `x` in structured reference", 5},
    {"=[[A]x[B]]+1", "unexpected `x` in structured reference", 9},
    // Lexer errors pass through unchanged.
    {"=\"abc", "unterminated text", 0},
    {"=1E400", "bad number `1E400`", 0},
    {"=1+#CIRCLE", "unknown error literal", 2},
    {"=A1 #B", "unknown error literal", 3},
    {"=1€", "unexpected character `€`", 1},
    {"=1 +", "unexpected end of formula", 0},
    // "A1:Sheet2!" reads as a 3-D sheet prefix.
    {"=Sheet1!A1:Sheet2!B2", "expected a reference after the sheet name, found `A1:Sheet2!`", 17},
};

TEST(ParserTest, Errors) {
  for (const auto& c : kErrors) {
    auto e = formula::parser::parse_syntax(c.text);
    // The tree in the message is evaluated only if the assertion fails, the one case where e holds
    // a value to dereference.
    ASSERT_FALSE(e.has_value()) << c.text << " parsed as " << sx(*e);
    EXPECT_EQ(e.error().message, c.message) << c.text;
    EXPECT_EQ(e.error().pos, c.pos) << c.text;
  }
}

// Where a token is out of place the message quotes it as it was typed, for every kind.
TEST(ParserTest, AnOutOfPlaceTokenIsNamedAsTyped) {
  // The spelling must come from the source text, not from the token's value: 2.50 keeps its final
  // zero and #n/a its lower case, though both would read differently if printed from the parsed
  // value.
  const ErrorCase cases[] = {
      {"=(1)2.50", "unexpected `2.50`", 3},         // Number
      {"=1\"a b\"", "unexpected `\"a b\"`", 1},     // Text, with its quotes
      {"=1true", "unexpected `true`", 1},            // Bool
      {"=1#n/a", "unexpected `#n/a`", 1},            // Error
      {"=1B2", "unexpected `B2`", 1},                // Word
      {"=1'My Data'!A1", "unexpected `'My Data'!`", 1},  // Sheet
      {"=1sum(2)", "unexpected `sum(`", 1},          // Func, through its "("
      {"=1[Col]", "unexpected `[Col]`", 1},          // Struct
      {"=1+*2", "unexpected `*`", 3},                // Op where an operand begins
      {"=<=1", "unexpected `<=`", 2},                // a two-character Op
      {"=1(2)", "unexpected `(`", 1},                // LParen
      {"=1{2}", "unexpected `{`", 1},                // LBrace
      {"=1}", "unexpected `}`", 1},                  // RBrace
      {"=1;2", "unexpected `;`", 1},                 // Semicolon
      {"=:A1", "unexpected `:`", 1},                 // Colon
      {"=.:A1", "unexpected `.:`", 2},               // Trim
      {"=SUM(1 \"x\")", "expected `,` or `)`, found `\"x\"`", 9},
  };
  for (const auto& c : cases) {
    auto e = formula::parser::parse_syntax(c.text);
    // Recording a failure and moving on, unlike an ASSERT, lets the remaining token kinds still be
    // checked.
    if (e) {
      ADD_FAILURE() << c.text << " parsed as " << sx(*e);
      continue;
    }
    EXPECT_EQ(e.error().message, c.message) << c.text;
    EXPECT_EQ(e.error().pos, c.pos) << c.text;
  }
  // The comma-decimal convention names its own separators.
  auto e = formula::parser::parse_syntax("=1;2", true);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message, "unexpected `;`");
}

// A typed entry may leave up to eight parentheses open; when it fails even closed, the
// error is the typed text's own, never one about an added ")".
TEST(ParserTest, ClosingParenthesesOfATypedEntry) {
  // A row has three forms: a null tree expects a refusal, an empty tree expects success without
  // comparing the result, and any other tree must match.
  struct Case {
    const char* typed;
    const char* tree;   // what it reads as, or null when refused
    const char* error;  // the message when refused
  };
  const Case cases[] = {
      {"=SUM(1,2", "Func SUM(1,2)", nullptr},
      {"=SUM((1", "Func SUM(Paren(1))", nullptr},
      {"=((((((((1", "", nullptr},  // eight open
      {"=(((((((((1", nullptr, "expected `)`, found end of formula"},  // nine
      {"=1+", nullptr, "unexpected end of formula"},
      {"=(1+", nullptr, "unexpected end of formula"},
      {"=1)", nullptr, "unexpected `)`"},
  };
  // The helper takes the parser as a callable with one argument, so the lambda hides the optional
  // convention flag of parse_syntax and leaves it at its default.
  auto parse = [](std::string_view t) { return formula::parser::parse_syntax(t); };
  for (const auto& c : cases) {
    auto got = formula::parser::parse_closing(c.typed, parse);
    if (c.tree) {
      ASSERT_TRUE(got) << c.typed << ": " << got.error().message;
      // The empty string marks the row with eight open parentheses, where only acceptance matters.
      if (*c.tree) {
        EXPECT_EQ(sx(*got), c.tree) << c.typed;
      }
      continue;
    }
    ASSERT_FALSE(got) << c.typed << " read as " << sx(*got);
    // The whole error must equal that of parsing the typed text directly. For "=(1+" the closed
    // form would fail at the added ")", so returning the error of that attempt would be caught
    // here.
    EXPECT_EQ(got.error(), parse(c.typed).error()) << c.typed;
    if (c.error) {
      EXPECT_EQ(got.error().message, c.error) << c.typed;
    }
  }
}

// Builds a call with n arguments: 3 gives "=F(1,1,1)" and 0 gives "=F()". The separator goes
// before every argument except the first.
std::string call_with_args(int n) {
  std::string s = "=F(";
  for (int i = 0; i < n; ++i) s += i ? ",1" : "1";
  return s + ")";
}

TEST(ParserTest, ArgumentLimit) {
  auto ok = formula::parser::parse_syntax(call_with_args(255));
  ASSERT_TRUE(ok.has_value());
  // Checks the count in the tree as well, so arguments silently dropped at the limit would be
  // noticed.
  EXPECT_EQ(ok->get_if<formula::ast::Expr::Func>()->args.size(), 255u);
  std::string text = call_with_args(256);
  auto bad = formula::parser::parse_syntax(text);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "too many arguments");
  EXPECT_EQ(bad.error().pos, text.size() - 1);  // the end of the formula
  // With more text behind the call the position stays the same, so it marks the end of the call
  // and not of the formula. The text has 3 + 256 + 255 + 1 = 515 characters, and without its "="
  // the call ends at 514.
  auto bad2 = formula::parser::parse_syntax(text + "+1");
  ASSERT_FALSE(bad2.has_value());
  EXPECT_EQ(bad2.error().pos, text.size() - 1);
}

// The innermost 1 takes up a level too, so 255 wrappers reach the limit of 256 levels and one more
// exceeds it. Parentheses, prefix operators and calls must all count, as each of them nests an
// expression.
TEST(ParserTest, NestingLimit) {
  // An empty close string serves prefix operators, which have nothing to balance: nested(2, "-",
  // "") gives "=--1".
  auto nested = [](int n, const char* open, const char* close) {
    std::string s = "=";
    for (int i = 0; i < n; ++i) s += open;
    s += "1";
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  EXPECT_TRUE(formula::parser::parse_syntax(nested(255, "(", ")")).has_value());
  auto deep = formula::parser::parse_syntax(nested(256, "(", ")"));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message, "formula is nested too deeply");
  EXPECT_EQ(deep.error().pos, 256u);  // at the token where the 257th level would begin
  EXPECT_TRUE(formula::parser::parse_syntax(nested(255, "-", "")).has_value());
  EXPECT_FALSE(formula::parser::parse_syntax(nested(256, "-", "")).has_value());
  EXPECT_TRUE(formula::parser::parse_syntax(nested(255, "F(", ")")).has_value());
  EXPECT_FALSE(formula::parser::parse_syntax(nested(256, "F(", ")")).has_value());
}

TEST(ParserTest, NormalizeFunctionName) {
  // Prefixes are removed whatever their case and one after another, so _XLFN._XLWS.SORT loses two.
  // Removal stops where the rest could not start a function name: "_xlfn.1a" would leave "1A", so
  // it is only put in upper case.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"sum", "SUM"},
      {"_xlfn.xlookup", "XLOOKUP"},
      {"_XLFN._XLWS.SORT", "SORT"},
      {"_xlws.filter", "FILTER"},
      {"_xludf.my", "MY"},
      {"_xlfn._xlfn.SUM", "SUM"},
      // Names that would not read back as a call keep their prefix.
      {"_xlfn.", "_XLFN."},
      {"_xlfn.1a", "_XLFN.1A"},
      {"_xlfn..5", "_XLFN..5"},
      {"Ölwert", "ÖLWERT"},
  };
  for (const auto& c : cases) EXPECT_EQ(formula::parser::normalize_function_name(c.in), c.out) << c.in;
  // Ö is not ASCII, so it keeps its case; only ASCII letters change.
  EXPECT_EQ(formula::parser::normalize_function_name("öl"), "öL");
}

// The result pairs a zero-based row with a flag that is true when the word has a "$". The last
// row, 1048576, therefore becomes 1048575. More than one "$" and a leading "+" are accepted, and
// these rows fix that behaviour.
TEST(ParserTest, WordIsRow) {
  using formula::parser::word_is_row;
  EXPECT_EQ(word_is_row("1"), (std::pair<std::uint32_t, bool>{0, false}));
  EXPECT_EQ(word_is_row("$5"), (std::pair<std::uint32_t, bool>{4, true}));
  EXPECT_EQ(word_is_row("$$5"), (std::pair<std::uint32_t, bool>{4, true}));
  EXPECT_EQ(word_is_row("+7"), (std::pair<std::uint32_t, bool>{6, false}));
  EXPECT_EQ(word_is_row("1048576"), (std::pair<std::uint32_t, bool>{1048575, false}));
  // Zero must be refused before one is subtracted, as the row is unsigned. The last word is too
  // large for 32 bits and must not wrap round to a valid row.
  for (const char* bad : {"0", "1048577", "", "$", "+", "-1", "1a", "99999999999"})
    EXPECT_FALSE(word_is_row(bad).has_value()) << bad;
}

}  // namespace parser_test
