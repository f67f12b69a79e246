/*
 * Checks the translation between formulas as typed and as stored in the file, where newer
 * functions and LET or LAMBDA parameters carry prefixes. text_to_file works from text and to_file
 * from a parsed Formula, and both run through one table so that they agree. from_file goes the
 * other way, and its test also sends some texts through both directions.
 */
#include "xlsx/fmla.h"

#include <gtest/gtest.h>

#include "model/cell.h"

namespace {

struct Case {
  const char* in;
  const char* want;
};

// A LET name is in scope only after its own value: in LET(x,x+1,x) the x of x+1 stays bare and the
// last x gets the prefix. The TRIMRANGE arguments are 1 for a dot before the colon, 2 for one
// after it and 3 for both.
TEST(FormulaFileForm, ToFile) {
  const Case cases[] = {
      {"xlookup(A1,B:B,C:C)", "_xlfn.XLOOKUP(A1,B:B,C:C)"},
      {"filter(A1:A9,B1:B9)", "_xlfn._xlws.FILTER(A1:A9,B1:B9)"},
      {"SUM(A1:A3)", "SUM(A1:A3)"},
      {"LET(x,1,x+1)", "_xlfn.LET(_xlpm.x,1,_xlpm.x+1)"},
      {"LET(x,x+1,x)", "_xlfn.LET(_xlpm.x,x+1,_xlpm.x)"},
      {"LAMBDA(a,b,a*b)(2,3)", "_xlfn.LAMBDA(_xlpm.a,_xlpm.b,_xlpm.a*_xlpm.b)(2,3)"},
      {"LAMBDA(f,f(2))", "_xlfn.LAMBDA(_xlpm.f,_xlpm.F(2))"},
      {"LAMBDA(x,x+y)", "_xlfn.LAMBDA(_xlpm.x,_xlpm.x+y)"},
      {"LET(a,1,b,a+1,LET(a,b,a))", "_xlfn.LET(_xlpm.a,1,_xlpm.b,_xlpm.a+1,_xlfn.LET(_xlpm.a,_xlpm.b,_xlpm.a))"},
      {"@A1:A3", "_xlfn.SINGLE(A1:A3)"},
      {"A1#", "_xlfn.ANCHORARRAY(A1)"},
      {"SUM(A1#)", "SUM(_xlfn.ANCHORARRAY(A1))"},
      {"A1.:.B9", "_xlfn.TRIMRANGE(A1:B9,3,3)"},
      {"A1.:B9", "_xlfn.TRIMRANGE(A1:B9,1,1)"},
      {"A1:.B9", "_xlfn.TRIMRANGE(A1:B9,2,2)"},
      {"ANCHORARRAY(A1:B2)", "ANCHORARRAY(A1:B2)"},
      {"=A1+", "A1+"},
      // Structured references to the current row in the long form.
      {"Member_Data[@[Gender ]]", "Member_Data[[#This Row],[Gender ]]"},
      {"Sales[@Amount]*2", "Sales[[#This Row],[Amount]]*2"},
      {"[@Amount]", "[[#This Row],[Amount]]"},
      {"Sales[@]", "Sales[#This Row]"},
      {"Sales[[#This Row],[A]:[B]]", "Sales[[#This Row],[A]:[B]]"},
      {"Sales[@[Q1'[est']]]", "Sales[[#This Row],[Q1'[est']]]"},
      {"Sales[[#Headers],[Amount]]", "Sales[[#Headers],[Amount]]"},
      {"SUM(Sales[Amount])", "SUM(Sales[Amount])"},
  };
  for (const auto& c : cases) EXPECT_EQ(xlsx::fmla::text_to_file(c.in), c.want) << c.in;
  for (const auto& c : cases) {
    auto f = model::cell::Formula::create(c.in);
    std::string_view in = c.in;
    // A formula that does not parse keeps its stored text.
    std::string want = f->expr() ? c.want : f->text();
    EXPECT_EQ(xlsx::fmla::to_file(*f), want) << in;
  }
}

// Reading does not undo every step of writing: TRIMRANGE stays a call instead of becoming a dotted
// range, and a call through a parameter comes out in upper case, _xlpm.f(2) giving F(2).
TEST(FormulaFileForm, FromFile) {
  const Case cases[] = {
      {"_xlfn.CONCAT(A1,B1)", "CONCAT(A1,B1)"},
      {"_xlfn._xlws.SORT(A1:A9)", "SORT(A1:A9)"},
      {"_xlfn.LAMBDA(_xlpm.x,_xlpm.x*2)(3)", "LAMBDA(x,x*2)(3)"},
      {"_xlfn.SINGLE(A1:A3)", "@A1:A3"},
      {"_xlfn.ANCHORARRAY(A1)", "A1#"},
      {"_xlfn.TRIMRANGE(A1:B9,3,3)", "TRIMRANGE(A1:B9,3,3)"},
      {"_xlpm.f(2)", "F(2)"},
      {"=SUM(1,", "SUM(1,"},
      // Both spellings of the current row read to the same reference.
      {"Member_Data[[#This Row],[Gender ]]", "Member_Data[@[Gender ]]"},
      {"Member_Data[@[Gender ]]", "Member_Data[@[Gender ]]"},
      {"Sales[[#this row],Amount]", "Sales[@Amount]"},
      {"Sales[#This Row]", "Sales[@]"},
  };
  for (const auto& c : cases) EXPECT_EQ(xlsx::fmla::from_file(c.in), c.want) << c.in;
  // Both directions meet again.
  for (const char* canon : {"LET(x,1,x+1)", "XLOOKUP(A1,B:B,C:C)", "@A1:A3", "A1#", "FILTER(A1:A9,B1:B9)",
                            "Member_Data[@[Gender ]]", "T[@]", "T[[#This Row],[A]:[B]]"})
    EXPECT_EQ(xlsx::fmla::from_file(xlsx::fmla::text_to_file(canon)), canon);
}

TEST(FormulaFileForm, NamesAndPrefixes) {
  // The prefix matches in any case but must include the dot; with nothing after it the result is
  // empty.
  EXPECT_EQ(xlsx::fmla::strip_param_prefix("_XLPM.abc"), "abc");
  EXPECT_EQ(xlsx::fmla::strip_param_prefix("_xlpm."), "");
  EXPECT_EQ(xlsx::fmla::strip_param_prefix("_xlpmXabc"), "_xlpmXabc");
  EXPECT_EQ(xlsx::tables::file_function_name("textjoin"), "_xlfn.TEXTJOIN");
  EXPECT_EQ(xlsx::tables::file_function_name("Sort"), "_xlfn._xlws.SORT");
  EXPECT_EQ(xlsx::tables::file_function_name("SUM"), std::nullopt);
  // The prefixed form comes from the # operator instead: A1# is stored with it, while ANCHORARRAY
  // typed by name stays bare.
  EXPECT_EQ(xlsx::tables::file_function_name("ANCHORARRAY"), std::nullopt);
  EXPECT_EQ(xlsx::tables::file_function_name("_xlws.FILTER"), std::nullopt);
}

}  // namespace
