/*
 * Pins the printer, which turns expression trees back into formula text without a leading "=".
 * Most rows parse a text and compare what is printed, either in A1 notation or in R1C1 notation
 * relative to a base cell. Other trees are built by hand to fix sheet prefixes and operators over
 * error values. The last test also parses the printed text and prints it again, which must change
 * nothing.
 */
#include "formula/printer.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace printer_test {

using formula::ast::Corner;
using formula::ast::Expr;
using formula::ast::Reference;
using formula::ast::RefKind;
using formula::ast::SheetSel;
using formula::printer::print;
using formula_test_util::must_parse;

struct Case {
  const char* text;
  const char* printed;
};

// The printed text need not equal the input: blanks without meaning go, letters of references
// become capitals, and 0.30000000000000004 shortens to 0.3. Trimming uses dots around the ":"
// where the operand has one to carry them. A single cell or a call has none, so it becomes
// TRIMRANGE with 1 for leading, 2 for trailing and 3 for both.
const Case kA1[] = {
    {"=(1+2)*3", "(1+2)*3"},
    {"=1+2*3", "1+2*3"},
    {"= 1 + 2", "1+2"},
    {"=A1 B1", "A1 B1"},
    {"=IF(A1,,2)", "IF(A1,,2)"},
    {"=F(1,)", "F(1,)"},
    {"=\"\"\"\"", "\"\"\"\""},
    {"=$A$1:B2", "$A$1:B2"},
    {"=B5:A1", "B5:A1"},
    {"=5:5", "5:5"},
    {"=$5:$5", "$5:$5"},
    {"=a:$c", "A:$C"},
    {"=0.30000000000000004", "0.3"},
    {"=1E+20", "1E+20"},
    {"=0.000000000123", "1.23E-10"},
    {"={1,-2;TRUE,#N/A}", "{1,-2;TRUE,#N/A}"},
    {"={\"a\"\"b\",FALSE}", "{\"a\"\"b\",FALSE}"},
    {"=A1.:.C9", "A1.:.C9"},
    {"=A1:.C9", "A1:.C9"},
    {"=A.:C", "A.:C"},
    {"=1:.5", "1:.5"},
    {"=_TRO_ALL(A1)", "TRIMRANGE(A1,3,3)"},
    {"=_TRO_LEADING(OFFSET(A1,0,0,5))", "TRIMRANGE(OFFSET(A1,0,0,5),1,1)"},
    {"=_TRO_TRAILING(OFFSET(A1,0,0,5))", "TRIMRANGE(OFFSET(A1,0,0,5),2,2)"},
    {"=A1.:INDEX(B:B,2)", "A1.:INDEX(B:B,2)"},
    {"=A1#", "A1#"},
    {"=-A1%", "-A1%"},
    {"=@A1:B2", "@A1:B2"},
    {"=SINGLE(A1+B1)", "@(A1+B1)"},
    {"=Sheet1!A1:B2", "Sheet1!A1:B2"},
    {"='Jan:Mar'!A1", "Jan:Mar!A1"},
    {"='Jan 1:Mar'!A1", "'Jan 1:Mar'!A1"},
    {"='It''s:Mar'!A1", "'It''s:Mar'!A1"},
    {"='My Sheet'!Rate", "'My Sheet'!Rate"},
    {"='2024'!Rate", "'2024'!Rate"},
    {"=#CIRC!", "#CIRC!"},
    {"=LAMBDA(x,x+1)(2)", "LAMBDA(x,x+1)(2)"},
    {"=F(1)(2,3)", "F(1)(2,3)"},
    {"=MyFn (2)", "MyFn (2)"},
    {"=(A1,B1 C1)", "(A1,B1 C1)"},
    {"=1<>2", "1<>2"},
    {"=\"a\"&\"b\"", "\"a\"&\"b\""},
};

TEST(PrinterTest, A1Text) {
  for (const auto& c : kA1) EXPECT_EQ(print(must_parse(c.text)), c.printed) << c.text;
}

TEST(PrinterTest, R1C1Text) {
  // Rows and columns count from zero here. Seen from C3, A1 is two up and two left, giving
  // R[-2]C[-2]. An offset of zero drops its brackets, so C3 itself is RC, while "C3" in the output
  // is the absolute column $C:$C.
  const core::addr::CellRef c3{2, 2};  // C3
  const core::addr::CellRef row5{4, 0};
  const Case cases[] = {
      {"=A1", "R[-2]C[-2]"},   {"=$A$1", "R1C1"},          {"=C3", "RC"},
      {"=A:A", "C[-2]"},       {"=1:3", "R[-2]:R"},        {"=$C:$C", "C3"},
      {"=C:E", "C:C[2]"},      {"=$5:$5", "R5"},           {"=A1:$D$4", "R[-2]C[-2]:R4C4"},
      {"=Sheet2!B3", "Sheet2!RC[-1]"}, {"=A1.:C9", "R[-2]C[-2].:R[6]C"}, {"=$3.:3", "R3.:R"},
      {"=SUM(D5,2)", "SUM(R[2]C[1],2)"},
  };
  for (const auto& c : cases) {
    std::string out;
    formula::printer::write_expr(out, must_parse(c.text), c3);
    EXPECT_EQ(out, c.printed) << c.text;
  }
  std::string out;
  // Both ends of 5:5 have offset zero from this base, and a range with equal ends is written once,
  // leaving a single "R".
  formula::printer::write_expr(out, must_parse("=5:5"), row5);
  EXPECT_EQ(out, "R");
  out = "=";
  formula::printer::write_expr(out, must_parse("=2:6"), row5);
  EXPECT_EQ(out, "=R[-3]:R[1]");  // appends to what is there
}

// Quotes are needed when the bare name would read as something else, such as a cell, a logical
// value or a number, or holds a character outside the plain set. XFE1 stays bare because its
// column lies past XFD, the last one.
TEST(PrinterTest, QuoteSheet) {
  struct Q {
    const char* name;
    const char* quoted;
  } cases[] = {
      {"Sheet1", "Sheet1"},   {"Données", "Données"}, {"R1C1", "R1C1"},       {"A1.5", "A1.5"},
      {"Q4_2024", "Q4_2024"}, {"My Sheet", "'My Sheet'"}, {"It's", "'It''s'"}, {"2024", "'2024'"},
      {"TRUE", "'TRUE'"},     {"false", "'false'"},   {"A1", "'A1'"},         {"xfd1048576", "'xfd1048576'"},
      {"", "''"},             {"a-b", "'a-b'"},       {"a$b", "'a$b'"},       {"a?", "'a?'"},
      {"a\\b", "'a\\b'"},     {"€", "'€'"},           {".5x", "'.5x'"},       {".x", ".x"},
      {"XFE1", "XFE1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formula::printer::quote_sheet(c.name), c.quoted) << c.name;
    // The two functions must agree, so a name needs quotes exactly when quoting changes it. The
    // std::string makes this a comparison of text, not of pointers.
    EXPECT_EQ(formula::printer::needs_quotes(c.name), std::string(c.name) != c.quoted) << c.name;
  }
}

// Makes a relative A1 on the given sheets, so the expectations below differ only in the prefix.
Expr ref_on(SheetSel sel) { return Expr::Ref{Reference{std::move(sel), RefKind::Cell{Corner{0, 0, false, false}}}}; }

TEST(PrinterTest, SheetPrefixes) {
  EXPECT_EQ(print(ref_on(SheetSel::one("My Sheet"))), "'My Sheet'!A1");
  EXPECT_EQ(print(ref_on(SheetSel::one("It's"))), "'It''s'!A1");
  EXPECT_EQ(print(ref_on(SheetSel::one("2024"))), "'2024'!A1");
  EXPECT_EQ(print(ref_on(SheetSel::one("TRUE"))), "'TRUE'!A1");
  EXPECT_EQ(print(ref_on(SheetSel::one("A1"))), "'A1'!A1");
  // One name that needs quotes puts the whole span inside a single pair, since the quotes enclose
  // everything before the "!".
  EXPECT_EQ(print(ref_on(SheetSel::span("Jan 1", "Mar"))), "'Jan 1:Mar'!A1");
  EXPECT_EQ(print(ref_on(SheetSel::span("Jan", "Mar"))), "Jan:Mar!A1");
  EXPECT_EQ(formula::printer::sheet_prefix(SheetSel{}), "");
  EXPECT_EQ(formula::printer::anchor_a1(Corner{2, 1, true, true}), "$B$3");
  // The corner holds row, column, then the absolute flags in the same order. Row 2 seen from row 4
  // is R[-2], and the absolute column 1 is written from one as C2.
  EXPECT_EQ(formula::printer::anchor_r1c1(Corner{2, 1, false, true}, 4, 0), "R[-2]C2");
}

TEST(PrinterTest, OperatorNodesOverErrors) {
  using formula::ast::UnaryOp;
  // A spill or trim over an error value prints the literal alone, dropping the operator.
  const Expr ref_err = Expr::error(core::value::CellError::Ref);
  EXPECT_EQ(print(Expr::unary(UnaryOp::spill(), ref_err)), "#REF!");
  EXPECT_EQ(print(Expr::unary(UnaryOp::trim(formula::ast::TrimMode::All), ref_err)), "#REF!");
  EXPECT_EQ(print(Expr::unary(UnaryOp::spill(), must_parse("A1"))), "A1#");
  EXPECT_EQ(print(Expr::unary(UnaryOp::trim(formula::ast::TrimMode::All), must_parse("A1:C9"))), "A1.:.C9");
  EXPECT_EQ(print(Expr::unary(UnaryOp::trim(formula::ast::TrimMode::All), must_parse("A1"))), "TRIMRANGE(A1,3,3)");
}

// Texts that would read back as something else get the smallest change that keeps them.
TEST(PrinterTest, TextsReadBack) {
  const Case cases[] = {
      // A number written as digits before ":" would read as a row.
      {"=1.0:0.5", "1.0:0.5"},
      {"=1.0:3", "1.0:3"},
      {"=_TRO_LEADING(1.0:x)", "TRIMRANGE(1.0:x,1,1)"},
      // A sheet name right after ":" would join the word before it into a 3-D prefix.
      {"=Sheet1!A1 :Sheet2!B2", "Sheet1!A1:'Sheet2'!B2"},
      {"=A1 :Sheet2!Rate", "A1:'Sheet2'!Rate"},
      // Trim operands that do not lex back around the separator use TRIMRANGE.
      {"=_TRO_TRAILING(A1 :Sheet2!B2)", "TRIMRANGE(A1:'Sheet2'!B2,2,2)"},
      {"=_TRO_TRAILING(A1:(B2))", "TRIMRANGE(A1:(B2),2,2)"},
      {"=1E308*10", "1E+308*10"},
      {"=1.7976931348623157E308", "1.7976931348623157E+308"},
  };
  for (const auto& c : cases) {
    auto tree = must_parse(c.text);
    std::string printed = print(tree);
    EXPECT_EQ(printed, c.printed) << c.text;
    // The printed text has no leading "=", which parse_syntax accepts.
    auto back = formula::parser::parse_syntax(printed);
    ASSERT_TRUE(back.has_value()) << printed << ": " << back.error().message;
    // Comparing texts shows that printing is stable after one round, though it does not compare
    // the two trees themselves.
    EXPECT_EQ(print(*back), printed);
  }
}

}  // namespace printer_test
