// Every formula of the language's worked examples: its canonical text, and
// parse -> print -> parse gives the same tree.
#include <gtest/gtest.h>

#include "test_util.h"

namespace roundtrip_test {

using formula::printer::print;
using formula_test_util::must_parse;
using formula_test_util::sx;

// One formula as typed, with its leading `=`, and the text that print must give, which has none.
// Both the worked examples and the number boundary rows use this type.
struct Case {
  const char* text;
  const char* canonical;
};

// Where the two columns differ, the row pins a normalisation: function names go to upper case, the
// `_xlfn.` prefix and spare spaces go, SINGLE(...) becomes `@`, and quotes go where the name reads
// back without them. Rows with equal columns pin what must survive, such as the case of SHEET1,
// the parentheses in (A1,B1), the empty argument in F(1,) and the quotes of '2024', which would
// otherwise read as a number.
const Case kExamples[] = {
    // Syntax tree
    {"=SUM(A1,B2:C3)*-D4", "SUM(A1,B2:C3)*-D4"},
    {"=SUM(A1,Table1[Col],Rate)", "SUM(A1,Table1[Col],Rate)"},
    {"=IF(A1,SUM(B1),SUM(C1))", "IF(A1,SUM(B1),SUM(C1))"},
    {"=Sheet1!A1", "Sheet1!A1"},
    {"=SHEET1!A1", "SHEET1!A1"},
    {"=IF(A1,,1)", "IF(A1,,1)"},
    {"=F()", "F()"},
    {"=B5:A1", "B5:A1"},
    {"=5:3", "5:3"},
    {"=C:A", "C:A"},
    {"=LAMBDA(x,x+1)(5)", "LAMBDA(x,x+1)(5)"},
    {"=F(1)(2)", "F(1)(2)"},
    {"=(f)(2)", "(f)(2)"},
    {"=F(1,)", "F(1,)"},
    {"=F(,)", "F(,)"},
    {"=Sheet2!Rate", "Sheet2!Rate"},
    // Lexer
    {"=A1#", "A1#"},
    {"=Sheet1!#REF!", "#REF!"},
    {"=#n/a", "#N/A"},
    {"=1:3", "1:3"},
    {"=A1.:B5", "A1.:B5"},
    {"=A1:.B5", "A1:.B5"},
    {"=A1.:.B5", "A1.:.B5"},
    {"='Jan:Mar'!B2", "Jan:Mar!B2"},
    {"=Jan:Mar!B2", "Jan:Mar!B2"},
    {"='It''s'!A1", "'It''s'!A1"},
    {"=Table1[[#Headers],[Amount]]", "Table1[[#Headers],[Amount]]"},
    {"=TRUE", "TRUE"},
    {"=true[x]", "true[x]"},
    {"=é+1", "é+1"},
    // Parser
    {"=(A1,B1)", "(A1,B1)"},
    {"=SUM(A1,B1)", "SUM(A1,B1)"},
    {"=SUM((A1,B1))", "SUM((A1,B1))"},
    {"=2^3^2", "2^3^2"},
    {"=-2^2", "-2^2"},
    {"=-A1%", "-A1%"},
    {"=1+2&3", "1+2&3"},
    {"=@A1:B2", "@A1:B2"},
    {"=A1:B2 C1:D2", "A1:B2 C1:D2"},
    {"=10%%", "10%%"},
    {"=A1:B2", "A1:B2"},
    {"=A1:B2:C3", "A1:B2:C3"},
    {"=A1:INDEX(B:B,2)", "A1:INDEX(B:B,2)"},
    {"=A:A", "A:A"},
    {"=1:1", "1:1"},
    {"=$A:C", "$A:C"},
    {"=Sheet1!A1:B2", "Sheet1!A1:B2"},
    {"=Sheet1!Rate", "Sheet1!Rate"},
    {"=_xlfn.XLOOKUP(1,A:A,B:B)", "XLOOKUP(1,A:A,B:B)"},
    {"=sum(1)", "SUM(1)"},
    {"=SINGLE(A1:A3)", "@A1:A3"},
    {"=_TRO_ALL(A1:C9)", "A1.:.C9"},
    {"=LAMBDA(x,x+1)(2)", "LAMBDA(x,x+1)(2)"},
    {"=MyFn (2)", "MyFn (2)"},
    {"={1,2;3,4}", "{1,2;3,4}"},
    {"={-1,+2}", "{-1,2}"},
    // Printer
    {"=(1+2)*3", "(1+2)*3"},
    {"=1+2*3", "1+2*3"},
    {"= 1 + 2", "1+2"},
    {"=A1 B1", "A1 B1"},
    {"=IF(A1,,2)", "IF(A1,,2)"},
    {"=\"\"\"\"", "\"\"\"\""},
    {"=$A$1:B2", "$A$1:B2"},
    {"=5:5", "5:5"},
    {"=$5:$5", "$5:$5"},
    {"='My Sheet'!A1", "'My Sheet'!A1"},
    {"='2024'!A1", "'2024'!A1"},
    {"='TRUE'!A1", "'TRUE'!A1"},
    {"='A1'!A1", "'A1'!A1"},
    {"='Jan 1:Mar'!A1", "'Jan 1:Mar'!A1"},
    {"=A1.:C9", "A1.:C9"},
    {"=A1:.C9", "A1:.C9"},
    {"=A.:C", "A.:C"},
    {"=1:.5", "1:.5"},
    {"=TRIMRANGE(OFFSET(A1,0,0,5),3,3)", "TRIMRANGE(OFFSET(A1,0,0,5),3,3)"},
    {"=#REF!", "#REF!"},
    {"=#CIRC!", "#CIRC!"},
    {"={1,-2;TRUE,#N/A}", "{1,-2;TRUE,#N/A}"},
    // Reference adjustment
    {"=A5", "A5"},
    {"=Sheet2!A5", "Sheet2!A5"},
    {"=SHEET2!A5", "SHEET2!A5"},
    {"='Jan:Mar'!A5", "Jan:Mar!A5"},
    {"=$A$1+SUM($1:$3)", "$A$1+SUM($1:$3)"},
    {"=$A1", "$A1"},
    {"=Feb:Mar!A1", "Feb:Mar!A1"},
    {"='My Data'!Rate", "'My Data'!Rate"},
    // Structured references
    {"=Sales[ Amount ]", "Sales[Amount]"},
    {"=Sales[[ Amount ]]", "Sales[[ Amount ]]"},
    {"=Sales[#all]", "Sales[#All]"},
    {"=Sales[[#This Row],[Amount]]", "Sales[@Amount]"},
    {"=Sales[@Amount]", "Sales[@Amount]"},
    {"=Sales[Q1'[est']]", "Sales[Q1'[est']]"},
    {"=Sales[It''s]", "Sales[It''s]"},
    {"=[@]", "[@]"},
    {"=Sales[]", "Sales[]"},
    {"=Sales[[#Headers],[#Data]]", "Sales[[#Headers],[#Data]]"},
    {"=Sales[[#Headers],[Region]:[Amount]]", "Sales[[#Headers],[Region]:[Amount]]"},
    {"=Sales[[Region]:[Amount]]", "Sales[[Region]:[Amount]]"},
    {"=Sales[#Totals]", "Sales[#Totals]"},
    {"=Sales[@[Unit price]]", "Sales[@[Unit price]]"},
    {"=[@[A'#B]]", "[@[A'#B]]"},
    {"=Sales[[#This Row],Amount]", "Sales[@Amount]"},
    // Qualified names keep their quotes; overflow is refused elsewhere.
    {"='My Sheet'!Rate", "'My Sheet'!Rate"},
    {"='2024'!Rate", "'2024'!Rate"},
    // Typical formulas
    {"=SUM(A1:B10)*2+IF(C3>0,D4,\"x\")", "SUM(A1:B10)*2+IF(C3>0,D4,\"x\")"},
    {"=VLOOKUP($A2,Sheet2!$A:$F,3,FALSE)", "VLOOKUP($A2,Sheet2!$A:$F,3,FALSE)"},
    {"=Table1[@Price]*(1+$B$1)", "Table1[@Price]*(1+$B$1)"},
};

// The second tree must equal the first, not merely print alike. So `SINGLE(A1:A3)` and `@A1:A3`
// have to compare equal as trees, which means a normalisation done in the printer alone would fail
// here. A new example needs a canonical text that is itself valid input.
TEST(RoundTripTest, ExamplesPrintCanonicallyAndReadBack) {
  for (const auto& c : kExamples) {
    // If the input does not parse, must_parse records the failure and hands back a #VALUE! tree,
    // so the text comparison below fails too and the loop moves on.
    auto first = must_parse(c.text);
    std::string printed = print(first);
    EXPECT_EQ(printed, c.canonical) << c.text;
    auto second = formula::parser::parse_syntax(printed);
    // This check is fatal because the lines after it dereference second; a failure here also skips
    // the remaining examples.
    ASSERT_TRUE(second.has_value()) << printed << ": " << second.error().message;
    EXPECT_EQ(*second, first) << c.text << "\n  " << sx(first) << "\n  " << sx(*second);
    EXPECT_EQ(print(*second), printed) << c.text;
  }
}

// Numbers print with 15 significant digits; their canonical text is stable.
TEST(RoundTripTest, NumbersRoundToFifteenDigits) {
  // This literal needs 17 significant digits and is a different double from 0.3, so printing it
  // loses information.
  auto first = must_parse("=0.30000000000000004");
  EXPECT_EQ(print(first), "0.3");
  auto second = must_parse(print(first));
  EXPECT_EQ(print(second), "0.3");
  // The reparsed tree is compared with that of 0.3 rather than with first, because the digits
  // dropped in printing cannot come back.
  EXPECT_EQ(second, must_parse("=0.3"));
}

// Where fifteen digits carry into the other notation, the number prints as the one it
// reads back as, so that one number has one printed form.
TEST(RoundTripTest, NotationBoundariesPrintOnce) {
  // Rounding comes before the choice of notation. 999999999999999.6 rounds at fifteen digits to
  // 1000000000000000 and so prints as 1E+15, while 999999999999999.4 rounds down and stays in
  // plain digits. At the small end, a value that carries up to 0.000000001 prints in plain form,
  // and one that fits in fifteen digits below it keeps the exponent.
  const Case rows[] = {
      {"=999999999999999.6", "1E+15"},     {"=-999999999999999.6", "-1E+15"},
      {"=1000000000000000", "1E+15"},      {"=999999999999999", "999999999999999"},
      {"=999999999999999.4", "999999999999999"},
      {"=0.0000000009999999999999999", "0.000000001"}, {"=0.000000001", "0.000000001"},
      {"=0.00000000099999999999999", "9.9999999999999E-10"},
  };
  for (const auto& c : rows) {
    std::string printed = print(must_parse(c.text));
    EXPECT_EQ(printed, c.canonical) << c.text;
    // Only the text is compared on the second pass, since rounding may have changed the number
    // itself.
    EXPECT_EQ(print(must_parse("=" + printed)), printed) << c.text;
  }
}

}  // namespace roundtrip_test
