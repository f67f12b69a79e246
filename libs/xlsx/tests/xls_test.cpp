// 97-2003 binary workbooks: records, formula tokens, the globals and the worksheets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <tuple>

#include "calc/recalc.h"
#include "cfb_fixtures.h"
#include "formula/parser.h"
#include "formula/printer.h"
#include "xlsx/package.h"
#include "xlsx/read.h"
#include "xlsx/write.h"
#include "model/cell.h"
#include "xlsx/xls.h"

namespace xls_test {

using namespace cfb_fixtures;
namespace records = xlsx::xls::records;

// The view is built from a pointer and a length, so zero bytes in the middle count as data. A
// plain literal passed here stops at its first zero byte, because that is where its conversion to
// a string_view ends. That is why test data holding zeros is wrapped in std::string with an
// explicit length throughout.
xlsx::xls::Bytes as_bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// ------------------------------------------------------------------ records

TEST(XlsRecords, CutAndRead) {
  {
    // The end of the stream is not an error: with no bytes left the call succeeds and returns an
    // empty optional. A reader therefore has two things to test, the result itself and then
    // whether it holds a record.
    records::Records rs(as_bytes(""), 0);
    auto r = rs.next_record();
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    // A record header takes four bytes, two for the type and two for the length, so three bytes
    // cannot hold one.
    records::Records short_rs(as_bytes("\x01\x02\x03"), 0);
    EXPECT_EQ(short_rs.next_record().error().detail, "XLS: truncated record header");
    // Split literal: "\x00ab" would read as the one byte 0xAB.
    const std::string cut_bytes("\x01\x00\x05\x00" "ab", 6);
    // The header promises five bytes of contents (05 00) and two follow.
    records::Records cut(as_bytes(cut_bytes), 0);
    EXPECT_EQ(cut.next_record().error().detail, "XLS: truncated record");
  }
  // A 32-bit number split across a CONTINUE, an empty CONTINUE, then a string whose
  // second half switches to 16-bit characters.
  std::string s = rec(0x0042, "\x78\x56") + rec(0x003C, "") + rec(0x003C, "\x34\x12") +
                  rec(0x003C, std::string("\x0A\x00\x00" "abcd", 7)) + rec(0x003C, std::string("\x01" "e\0f\0g\0h\0i\0j\0", 13)) +
                  rec(0x003C, "") + eof();
  // The record and the CONTINUE records behind it come back as one logical record of six pieces,
  // and the empty ones count too. The cursor then reads across the joins as if they were not
  // there.
  records::Records rs(as_bytes(s), 0);
  auto r = rs.next_record();
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->type, 0x0042);
  EXPECT_EQ((*r)->piece_count(), 6u);
  records::Cursor c(**r);
  // The low half 78 56 ends the first piece, the empty piece is stepped over, and 34 12 comes from
  // the third. In little-endian order that makes 0x12345678.
  EXPECT_EQ(*c.u32(), 0x12345678u);
  // The count 0A 00 asks for ten characters and the flag byte 00 says they are 8-bit. The piece
  // ends after "abcd", and the next one starts with a flag byte of its own, 01, for 16-bit
  // characters. Its 12 remaining bytes give the last six, "efghij". Reading that flag as text
  // would shift every character after it.
  EXPECT_EQ(*c.string(), "abcdefghij");
  EXPECT_EQ(c.remaining(), 0u);
  // At the very end a skip of zero bytes still succeeds, while a read of one byte fails. A caller
  // may thus skip a computed length without treating zero as a special case.
  EXPECT_TRUE(c.skip(0));
  EXPECT_EQ(c.u8().error().detail, "XLS: record is shorter than its contents");
  // The next record is the end marker, which shows that the trailing empty CONTINUE was taken in
  // with the record before it and not left over.
  auto e = rs.next_record();
  ASSERT_TRUE(e && *e);
  EXPECT_EQ((*e)->type, 0x000A);
  // A string ending with its piece leaves the next piece's first byte for the next field.
  std::string t = rec(0x0042, std::string("\x02\x00\x00" "ab", 5)) + rec(0x003C, std::string("\x01\x00\x00" "c", 4));
  // The flag byte at a join belongs to a string that still has characters to come. Here "ab" is
  // complete when its piece ends, so the 01 that follows is the low byte of the next count.
  // Swallowing it as a flag would leave 00 00 as the count and yield an empty string.
  records::Records rt(as_bytes(t), 0);
  auto two = rt.next_record();
  records::Cursor ct(**two);
  EXPECT_EQ(*ct.string(), "ab");
  EXPECT_EQ(*ct.string(), "c");
  // A leading CONTINUE is a record of its own.
  const std::string leading = rec(0x003C, "x");
  records::Records lead(as_bytes(leading), 0);
  EXPECT_EQ((*lead.next_record())->type, 0x003C);
}

// ------------------------------------------------------------------ formulas

std::string decode(std::string_view tokens, std::uint32_t row = 0, std::uint32_t col = 0,
                   const xlsx::xls::formula::Links& links = {}, std::string_view extra = "") {
  // Failures come back as "! " and the message, so one table column can hold both printed formulas
  // and expected errors. The row and column are those of the cell holding the formula, which
  // offset tokens such as 0x2C need. The extra bytes carry array constants, whose values are
  // stored behind the tokens.
  auto e = xlsx::xls::formula::decode(as_bytes(tokens), as_bytes(extra), row, col, links);
  if (!e) return "! " + std::string(e.error());
  return formula::printer::print(*e);
}

// Decodes small token strings against a hand-made set of links and compares the printed formula or
// the error. Tokens are in postfix order: operands are pushed, and an operator or call takes its
// own from the stack. That is why leftovers and shortages have errors of their own: two numbers
// without an operator are "unused operands", and a lone 0x03 is "operand missing".
TEST(XlsFormula, TokenExamples) {
  xlsx::xls::formula::Links links;
  links.sheet_names = {"First", "Second Sheet", "Third"};
  // Name tokens count from one: index 1 is "Rate", and index 2 reaches the empty entry, which is
  // treated as a missing name.
  links.names = {"Rate", ""};
  links.sup_books = {{{}, true, false}, {{"_xlfn.IFS", "MyAddin"}, false, true}, {{}, false, false}};
  // Sheet tokens hold an index into this list, and each entry gives a book followed by its first
  // and last sheet. Entry 0 is the second sheet, entry 1 spans First to Third, and entry 2 has -1
  // for a deleted sheet and prints #REF!. Entry 3 leads to a foreign book, and entry 4 to the book
  // of add-in names. Index 9 is past the end of the list and must fail cleanly.
  links.xti = {{0, 1, 1}, {0, 0, 2}, {0, -1, -1}, {2, 0, 0}, {1, -2, -2}};
  std::string arr = u16s({});
  arr += '\x02';  // 3 columns
  put16(arr, 1);  // 2 rows
  // The six values are stored row by row, so item 4 is the middle one of the second row. It is the
  // text "hi", tagged 02; the others are numbers tagged 01. The result prints as {0,1,2;3,"hi",5}.
  for (int i = 0; i < 6; ++i) arr += i == 4 ? std::string("\x02\x02\x00\x00hi", 6) : "\x01" + f64(i);
  struct Case {
    std::string tokens;
    std::string want;
    std::uint32_t row = 0, col = 0;
    std::string extra;
  };
  std::string deep;
  // Every 0x15 wraps the operand before it in parentheses, so 300 of them build a tree about 300
  // levels deep from a few hundred bytes. The decoder has to refuse that depth itself, since the
  // length of the formula is well within bounds.
  for (int i = 0; i < 300; ++i) deep += '\x15';
  // A relative example: 2C FF FF FF C0 in B2 holds a row offset of -1 and a column offset of -1,
  // and its C0 bits mark both as relative, which gives A1. Areas that cover the whole 65,536 by
  // 256 grid in one direction print as $C:$C or $2:$4. The 0x19 tokens inside IF are jumps for the
  // program that evaluates the tokens and leave no trace in the text.
  const Case cases[] = {
      {std::string("\x1E\x05\x00\x1E\x03\x00\x03", 7), "5+3"},
      {std::string("\x1E\x05\x00\x1E\x03\x00\x03\x15", 8), "(5+3)"},
      {std::string("\x1E\x05\x00\x13\x14", 5), "-5%"},
      {std::string("\x21\x04\x00", 3), "! unknown function argument count"},
      {std::string("\x1E\x01\x00\x1E\x02\x00\x22\x02\x04\x00", 10), "SUM(1,2)"},
      {std::string("\x1D\x01\x19\x02\x04\x00\x1E\x01\x00\x19\x08\x03\x00\x1E\x02\x00\x22\x03\x01\x00", 20), "IF(TRUE,1,2)"},
      {std::string("\x2C\xFF\xFF\xFF\xC0", 5), "A1", 1, 1},
      {std::string("\x24\x01\x00\x02\x00", 5), "$C$2"},
      {std::string("\x44\x01\x00\x02\xC0", 5), "C2"},  // value class, relative
      {std::string("\x25\x00\x00\xFF\xFF\x02\x00\x02\x00", 9), "$C:$C"},
      {std::string("\x25\x00\x00\xFF\xFF\x00\x00\xFF\x00", 9), "$A:$IV"},
      {std::string("\x25\x01\x00\x03\x00\x00\x00\xFF\x00", 9), "$2:$4"},
      {std::string("\x3A\x00\x00\x00\x00\x00\xC0", 7), "'Second Sheet'!A1"},
      {std::string("\x3B\x01\x00\x00\x00\x01\x00\x00\xC0\x01\xC0", 11), "First:Third!A1:B2"},
      {std::string("\x3A\x02\x00\x00\x00\x00\xC0", 7), "#REF!"},
      {std::string("\x3A\x03\x00\x00\x00\x00\xC0", 7), "! references to other workbooks (external links)"},
      {std::string("\x3A\x09\x00\x00\x00\x00\xC0", 7), "! reference to a missing sheet link"},
      {std::string("\x23\x01\x00\x00\x00", 5), "Rate"},
      {std::string("\x23\x02\x00\x00\x00", 5), "! reference to a missing defined name"},
      {std::string("\x39\x04\x00\x01\x00\x00\x00\x1E\x01\x00\x22\x02\xFF\x00", 14), "IFS(1)"},
      {std::string("\x39\x03\x00\x01\x00\x00\x00", 7), "! names in other workbooks (external links)"},
      {std::string("\x1E\x01\x00\x22\x01\xFF\x00", 7), "! function call through an expression"},
      {std::string("\x22\x01\x08\x80", 4), "! macro sheet commands"},
      {std::string("\x20", 1) + std::string(7, '\0'), "{0,1,2;3,\"hi\",5}", 0, 0, arr},
      {std::string("\x1C\x07", 2), "#DIV/0!"},
      {std::string("\x1C\x05", 2), "! unknown error constant"},
      {std::string("\x1E\x01\x00\x19\x10\x00\x00", 7), "SUM(1)"},
      {std::string("\x17\x02\x01h\0i\0", 7), "\"hi\""},
      {std::string("\x01\x00\x00\x00\x00", 5), "! nested shared or array formula reference"},
      {std::string("\x02\x00\x00\x00\x00", 5), "! what-if data tables"},
      {std::string("\x18\x00", 2), "! natural-language formulas"},
      {std::string("\xFF", 1), "! unknown formula token"},
      {std::string("\x1E\x01", 2), "! truncated formula"},
      {"", "! malformed formula (operand missing)"},
      {std::string("\x1E\x01\x00\x1E\x01\x00", 6), "! malformed formula (unused operands)"},
      {std::string("\x1E\x01\x00\x03", 4), "! malformed formula (operand missing)"},
      {std::string("\x22\x02\x04\x00", 4), "! malformed formula (argument missing)"},
      {std::string("\x1E\x01\x00", 3) + deep, "! formula nested too deeply"},
      {std::string(16'385, '\x16'), "! formula too long"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.tokens, c.row, c.col, links, c.extra), c.want) << c.want;
}

TEST(XlsFormula, FunctionTable) {
  auto fs = xlsx::xls::formula::functions();
  EXPECT_EQ(fs.size(), 372u);
  // The comparison is strict, so the loop proves that no index appears twice as well as that the
  // table is sorted.
  for (std::size_t i = 1; i < fs.size(); ++i) EXPECT_LT(fs[i - 1].index, fs[i].index);
  for (std::uint16_t missing : {202, 203, 217, 218, 249, 250, 255, 333})
    EXPECT_EQ(xlsx::xls::formula::function(missing), nullptr) << missing;
  struct Row {
    std::uint16_t index;
    std::string_view name;
    std::uint8_t args;
  };
  // A count of 255 marks a function that takes a varying number of arguments. The short call token
  // 0x21 carries no count, so it works for functions with a set number such as NA or DATE. It
  // fails for SUM, as the "unknown function argument count" case above shows.
  for (Row r : {Row{0, "COUNT", 255}, {1, "IF", 255}, {4, "SUM", 255}, {10, "NA", 0}, {65, "DATE", 3},
                {185, "GET.CELL", 255}, {350, "ISPMT", 4}, {379, "RTD", 255}}) {
    auto* f = xlsx::xls::formula::function(r.index);
    ASSERT_NE(f, nullptr) << r.index;
    EXPECT_EQ(f->name, r.name);
    EXPECT_EQ(f->args, r.args) << r.name;
  }
  // The prefixes _xlfn. and _xlws. are removed in whatever case they are written, also when both
  // are present, and the rest is put in upper case. The leading underscore is part of the prefix:
  // "xlfn.concat" merely becomes "XLFN.CONCAT".
  EXPECT_EQ(xlsx::xls::formula::function_name("_xlfn.ifs"), "IFS");
  EXPECT_EQ(xlsx::xls::formula::function_name("_xlws.sort"), "SORT");
  EXPECT_EQ(xlsx::xls::formula::function_name("_XLFN.CONCAT"), "CONCAT");
  EXPECT_EQ(xlsx::xls::formula::function_name("_xlfn._xlws.Filter"), "FILTER");
  EXPECT_EQ(xlsx::xls::formula::function_name("xlfn.concat"), "XLFN.CONCAT");
  EXPECT_TRUE(xlsx::xls::formula::newer_function("_Xlfn.CONCAT"));
  EXPECT_FALSE(xlsx::xls::formula::newer_function("CONCAT"));
  // An unknown error code in a cell falls back to #N/A, so the cell still shows an error. Inside a
  // formula an unknown code is refused instead, as the 1C 05 case shows.
  EXPECT_EQ(xlsx::xls::formula::cell_error(0x2A), core::value::CellError::NA);
  EXPECT_EQ(xlsx::xls::formula::cell_error(0x99), core::value::CellError::NA);
}

// ------------------------------------------------------------------ workbooks

using Imported = std::expected<std::pair<model::workbook::Workbook, xlsx::ReadReport>, xlsx::IoError>;
Imported read(std::string_view file) { return xlsx::xls::read_xls(as_bytes(file)); }

// The first worksheet part of the workbook saved as xlsx; empty when the save fails.
std::string saved_sheet(const model::workbook::Workbook& wb) {
  // Any failure on the way yields an empty string. A check that something is absent from the XML
  // would then pass for nothing, so callers should also check that the text is there or that it
  // holds something they expect.
  auto saved = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
  if (!saved) return {};
  auto pkg = xlsx::package::Package::open(*saved);
  if (!pkg) return {};
  auto part = pkg->read_limited("xl/worksheets/sheet1.xml", 1u << 30);
  return part && *part ? std::string((*part)->begin(), (*part)->end()) : std::string();
}

// Row, column and format index take 16 bits each. The default format is XF 15, so a test that adds
// its own XF records needs at least sixteen of them before cells can point at it. A special format
// then follows as XF 16.
std::string cell_header(std::uint32_t row, std::uint32_t col, std::uint32_t xf = 15) { return u16s({row, col, xf}); }
std::string number(std::uint32_t row, std::uint32_t col, double d) { return rec(0x0203, cell_header(row, col) + f64(d)); }
// Builds the fixed layout: the cell header, eight bytes of saved result, two bytes of options,
// four unused bytes, the token length and the tokens. The saved result must be exactly eight
// bytes, or everything after it shifts. For a text result those bytes are a mere marker, and the
// text itself has to follow in a 0x0207 record.
std::string formula_rec(std::uint32_t row, std::uint32_t col, std::string cached, std::string_view tokens) {
  std::string body = cell_header(row, col) + cached + u16s({0}) + std::string(4, '\0');
  put16(body, static_cast<std::uint32_t>(tokens.size()));
  body += tokens;
  return rec(0x0006, body);
}
// The table starts with two counts, the references to its strings and the distinct strings it
// holds. The same number serves for both here. Cells refer to the strings by position, counted
// from zero.
std::string sst(std::initializer_list<std::string_view> strings) {
  std::string body;
  put32(body, static_cast<std::uint32_t>(strings.size()));
  put32(body, static_cast<std::uint32_t>(strings.size()));
  for (auto s : strings) body += ustr(s);
  return rec(0x00FC, body);
}

// The first warning of an import must equal this text to the letter, so a change to the reader's
// wording has to be made here as well.
const std::string& summary() {
  static const std::string s =
      "Imported from a 97-2003 (.xls) workbook: values, formulas, number formats, merged cells, column widths, row "
      "heights and defined names were read. Fonts, fills, borders, charts, pictures, comments and other features are "
      "not imported yet. Save as .xlsx; saving .xls is not supported.";
  return s;
}

// One sheet carries most kinds of cell record, so the test also covers how the records sit next to
// each other: a formula and the text that follows it, or a shared formula between its two cells.
// Several records are deliberately unusable, and each of those must cost one cell and a warning,
// never the whole import.
TEST(XlsWorkbook, CellsFormulasAndSettings) {
  std::string rk;
  put32(rk, (1234u << 2) | 2 | 1);  // integer 1234 / 100
  // One record holds a run of cells in a row: the row and first column, a format and a packed
  // number for each cell, and the last column at the end. The packed value (7 << 2) | 2 is the
  // integer 7, since bit 1 says integer and the value sits above the two flag bits.
  std::string mulrk = u16s({1, 1});
  for (std::uint32_t v : {7u, 8u}) {
    put16(mulrk, 15);
    put32(mulrk, (v << 2) | 2);
  }
  put16(mulrk, 2);
  // Both cells hold just a 0x01 token naming A5, the first cell of the shared formula. The formula
  // itself comes in the record that follows the first cell.
  std::string shared_master = formula_rec(4, 0, f64(3), std::string("\x01\x04\x00\x00\x00", 5));
  std::string shared_member = formula_rec(5, 0, f64(4), std::string("\x01\x04\x00\x00\x00", 5));
  // The shared tokens are stored once for rows 4 and 5 and use offsets: FF FF is one row up and 00
  // is the same column. For A5 that gives A4+1 and for A6 it gives A5+1. Resolving both against
  // the first cell would give A4+1 twice.
  std::string shrfmla = rec(0x04BC, u16s({4, 5}) + std::string("\0\0\0\x02", 4) +
                                        [] { std::string t; put16(t, 9); t += std::string("\x2C\xFF\xFF\x00\xC0\x1E\x01\x00\x03", 9); return t; }());
  std::string sheet = rec(0x0225, u16s({0, 300})) + rec(0x007D, u16s({1, 2, 4680, 15, 0, 0})) +
                      rec(0x0208, u16s({3, 0, 2, 600, 0, 0}) + std::string("\x40\x01\x0F\x00", 4)) +
                      number(0, 0, 1.5) + rec(0x027E, cell_header(0, 1) + rk) + rec(0x00BD, mulrk) +
                      rec(0x00FD, cell_header(2, 0) + std::string("\x01\x00\x00\x00", 4)) +
                      rec(0x00FD, cell_header(2, 1) + std::string("\x09\x00\x00\x00", 4)) +
                      rec(0x0205, cell_header(2, 2) + std::string("\x07\x01", 2)) +
                      formula_rec(3, 0, f64(2.5), std::string("\x24\x00\x00\x00\xC0\x1E\x01\x00\x03", 9)) +
                      formula_rec(3, 1, std::string("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8),
                                  std::string("\x17\x02\x00hi", 5)) +
                      rec(0x0207, ustr("hi")) + shared_master + shrfmla + shared_member +
                      formula_rec(6, 0, f64(9), std::string("\x1E\x01\x00\x21\x4A\x00", 6)) +  // NOW with 1 arg: unused
                      number(1, 300, 1) + rec(0x00E5, u16s({2, 0, 1, 0, 1, 7, 7, 7, 7})) + rec(0x001C, "x") +
                      rec(0x01B8, "x");
  std::string globals = sst({"one", "two"}) + rec(0x041E, u16s({164}) + ustr("0.000")) +
                        rec(0x00E0, u16s({0, 0})) + std::string() ;
  // With the one added above these make XF 0 to 15, so the next record is number 16.
  for (int i = 0; i < 15; ++i) globals += rec(0x00E0, u16s({0, 0}));
  globals += rec(0x00E0, u16s({0, 164}));  // XF 16
  auto r = read(xls({{"Data", sheet}}, globals));
  ASSERT_TRUE(r) << r.error().display();
  const auto& [wb, report] = *r;
  ASSERT_EQ(wb.sheets.size(), 1u);
  const auto& s = *wb.sheets[0];
  EXPECT_EQ(s.name, "Data");
  // A cell that does not exist gives an empty value here, so a failed comparison reports a
  // difference and no null pointer is followed.
  auto value = [&](std::uint32_t row, std::uint32_t col) {
    const auto* c = s.cells.get({row, col});
    return c ? c->value : core::value::Value();
  };
  auto fmla = [&](std::uint32_t row, std::uint32_t col) -> std::string {
    const auto* c = s.cells.get({row, col});
    return c && c->formula ? std::string(c->formula->text()) : "";
  };
  EXPECT_EQ(value(0, 0), core::value::Value(1.5));
  EXPECT_EQ(value(0, 1), core::value::Value(12.34));
  EXPECT_EQ(value(1, 1), core::value::Value(7.0));
  EXPECT_EQ(value(1, 2), core::value::Value(8.0));
  EXPECT_EQ(value(2, 0), core::value::Value("two"));
  // The two bytes 07 01 are a code and a flag saying that the code is an error and not a boolean;
  // 07 is #DIV/0!.
  EXPECT_EQ(value(2, 2), core::value::Value(core::value::CellError::Div0));
  EXPECT_EQ(value(3, 0), core::value::Value(2.5));
  EXPECT_EQ(fmla(3, 0), "A1+1");
  EXPECT_EQ(value(3, 1), core::value::Value("hi"));
  EXPECT_EQ(fmla(4, 0), "A4+1");
  EXPECT_EQ(fmla(5, 0), "A5+1");
  EXPECT_EQ(value(6, 0), core::value::Value(9.0));
  // The tokens push 1 and then call NOW, which takes no arguments, so an operand is left over. The
  // formula is dropped, but its saved result 9 stays in the cell.
  EXPECT_EQ(fmla(6, 0), "");
  // The record lists two ranges. The second covers the single cell H8 and is not kept as a merge,
  // which leaves A1:B2. The cells under that merge keep their values, as B1 and B2 show above.
  EXPECT_EQ(s.merges.size(), 1u);
  // Heights are stored in twentieths of a point: 300 is 15 points, or 20 pixels at 96 per inch. In
  // the same way the 600 of row 3 becomes 40.
  EXPECT_EQ(s.default_row_height, 20.0f);
  ASSERT_TRUE(s.cols.find(1));
  // Widths are stored in 1/256 of a character. With 18/256 of padding and 7 pixels a character,
  // 4680 gives 4698 / 256 * 7 = 128.46, cut to 128.
  EXPECT_EQ(s.cols.find(1)->size, std::optional<float>(128.0f));
  ASSERT_TRUE(s.rows.find(3));
  EXPECT_EQ(s.rows.find(3)->size, std::optional<float>(40.0f));
  EXPECT_TRUE(s.rows.find(3)->custom);
  // An ASSERT, so that the access to the first warning below cannot run past the end of the list.
  ASSERT_GE(report.warnings.size(), 4u);
  EXPECT_EQ(report.warnings[0], summary());
  auto has = [&](std::string_view w) {
    return std::find(report.warnings.begin(), report.warnings.end(), w) != report.warnings.end();
  };
  EXPECT_TRUE(has("Some cells refer to missing shared strings and were left empty."));
  EXPECT_TRUE(has("1 cells outside the grid were skipped."));
  EXPECT_TRUE(has("Some formulas use malformed formula (unused operands); their saved results were kept as values."));
  EXPECT_TRUE(has("Cell comments in .xls files are not imported yet."));
  EXPECT_TRUE(has("Hyperlinks in .xls files are not imported yet."));
}

TEST(XlsWorkbook, SheetsNamesAndFailures) {
  // Print area on the second sheet (built-in 0x06), a workbook-level one (dropped), an
  // ordinary name spelled as the print area, and a plain name.
  auto name = [](std::uint16_t flags, std::string_view text, std::uint16_t itab, std::string_view tokens) {
    // The layout is flags, a shortcut key, the length of the name in one byte, the length of the
    // tokens, the sheet the name belongs to, and then the text and tokens. The sheet counts from
    // one, and zero means the whole workbook. A name longer than 255 characters would not fit its
    // length byte.
    std::string body = u16s({flags});
    body += '\0';
    body += static_cast<char>(text.size());
    put16(body, static_cast<std::uint32_t>(tokens.size()));
    body += u16s({0, itab, 0, 0});
    body += '\0';
    body += text;
    body += tokens;
    return rec(0x0018, body);
  };
  // An area through sheet link 0, rows 0 to 4 and columns 0 to 2, which is A1:C5.
  const std::string area3d = std::string("\x3B\x00\x00\x00\x00\x04\x00\x00\x00\x02\x00", 11);
  // Sheet numbers in names count all sheets of the file, chart sheets included. The print area for
  // sheet 4 therefore belongs to "History", which becomes the third sheet once the chart is left
  // out. Its reference goes through link 0, the second sheet, yet the area lands on the sheet that
  // owns the name. Mixing up the two numberings would put it on the wrong sheet or past the end.
  const std::string globals = rec(0x01AE, u16s({3, 0x0401})) + rec(0x0017, u16s({1, 0, 1, 1})) +
                              name(0x20, "\x06", 2, area3d) + name(0x20, "\x06", 0, area3d) +
                              name(0, "_xlnm.Print_Area", 4, std::string("\x3B\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00", 11)) +
                              name(0, "Rate", 0, std::string("\x1E\x07\x00", 3)) +
                              name(0x02, "Macro1", 0, std::string("\x1E\x07\x00", 3)) +
                              name(0, "Broken", 0, std::string("\x18\x00", 2));
  auto r = read(xls({{"hidden", number(0, 0, 1)}, {"HIDDEN", number(0, 0, 2)}, {"Chart", ""}, {"History", ""}},
                    globals, {0, 0, 2, 0}));
  ASSERT_TRUE(r) << r.error().display();
  const auto& [wb, report] = *r;
  ASSERT_EQ(wb.sheets.size(), 3u);
  EXPECT_EQ(wb.sheets[0]->name, "hidden");
  // Sheet names are compared without regard to case, so "HIDDEN" clashes with "hidden" and gets a
  // number. The first sheet of the pair keeps its name.
  EXPECT_EQ(wb.sheets[1]->name, "HIDDEN (2)");
  // "History" is not accepted as a sheet name, so the sheet is renamed. The test leaves open what
  // the new name is.
  EXPECT_NE(wb.sheets[2]->name, "History");
  ASSERT_TRUE(wb.sheets[1]->print.print_area);
  EXPECT_EQ(wb.sheets[1]->print.print_area->a1(), "A1:C5");
  ASSERT_TRUE(wb.sheets[2]->print.print_area);
  EXPECT_EQ(wb.sheets[2]->print.print_area->a1(), "A1:A2");
  ASSERT_EQ(wb.names.size(), 1u);
  EXPECT_EQ(wb.names[0].name, "Rate");
  EXPECT_EQ(wb.names[0].formula, "7");
  auto has = [&](std::string_view w) {
    return std::find(report.warnings.begin(), report.warnings.end(), w) != report.warnings.end();
  };
  EXPECT_EQ(report.warnings[0], summary());
  EXPECT_TRUE(has("Some .xls sheet names were shortened or renamed to valid, unique sheet names."));
  EXPECT_TRUE(has("Chart sheets in .xls files are not imported yet and were skipped."));
  EXPECT_TRUE(has("Macro names were skipped."));
  EXPECT_TRUE(has("Some defined names use natural-language formulas and were skipped."));

  struct Case {
    const char* what;
    std::string file;
    std::string error;
  };
  const std::string bad = "the file is not a valid spreadsheet: XLS: ";
  std::string two = xls({{"A", ""}, {"B", ""}});
  {
    // Point the second sheet at the first one's substream.
    auto stream = workbook({{"A", ""}, {"B", ""}});
    // Each sheet has a record whose type byte is 0x85, so the search for the second one starts one
    // byte past the first. Both records then give the same position in the stream, which must be
    // refused, since one substream cannot serve as two sheets.
    std::size_t first = stream.find('\x85');
    std::size_t second = stream.find('\x85', first + 1);
    set32(stream, second + 3, get32(stream, first + 3));
    two = file({{"Workbook", stream}});
  }
  // These are the failures that end an import, each with the full message a user sees. They go
  // roughly from the outside in: the container, the name of the stream, the first record and its
  // version, the kind of substream, and then the records inside. The two BIFF5 rows reach the same
  // message in different ways, by the stream name "Book" and by version 0x0500.
  const Case cases[] = {
      {"BIFF5", file({{"Book", "x"}}), bad + "BIFF5 (5.0/95) workbooks are not supported; save the file as .xlsx and try again."},
      {"no stream", file({{"Other", "x"}}), bad + "the file has no Workbook stream, so it is not a BIFF8 workbook"},
      {"empty", file({{"Workbook", ""}}), bad + "empty Workbook stream"},
      {"not BOF", file({{"Workbook", eof()}}), bad + "a substream does not start with a BOF record"},
      {"version 5", file({{"Workbook", bof(5, 0x0500)}}), bad + "BIFF5 (5.0/95) workbooks are not supported; save the file as .xlsx and try again."},
      {"version 7", file({{"Workbook", bof(5, 0x0700)}}), bad + "unsupported BIFF version (only 97-2003 BIFF8 files are read)"},
      {"not globals", file({{"Workbook", bof(0x10)}}), bad + "the Workbook stream does not start with the workbook globals"},
      {"encrypted", xls({{"A", ""}}, rec(0x002F, "")),
       bad + "this .xls workbook is password-protected (encrypted). Tallymor can't open encrypted .xls files; remove the "
             "password in the program that saved it and try again."},
      {"same substream", two, bad + "two sheets point at the same substream"},
      {"only charts", xls({{"C", ""}}, "", {2}), bad + "the workbook has no worksheets Tallymor can read"},
      {"short XF", xls({{"A", ""}}, rec(0x00E0, "\x01")), bad + "record is shorter than its contents"},
      {"formula runs past", xls({{"A", formula_rec(0, 0, f64(1), "") + "" }}), ""},
      {"damaged", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", bad + "damaged compound file: truncated header"},
  };
  for (const auto& c : cases) {
    auto got = read(c.file);
    // An empty expected error asks merely that the read comes back; whether it succeeds is left
    // open.
    if (c.error.empty()) continue;
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().display(), c.error) << c.what;
  }
  // The old "Book" stream counts as an .xls file too, although reading it fails. The user then
  // gets the message about BIFF5 and not one about an unknown format. The stream name is matched
  // without regard to case, and another program's stream in the same kind of container is turned
  // away.
  EXPECT_TRUE(xlsx::xls::is_xls(as_bytes(file({{"Book", "x"}}))));
  EXPECT_TRUE(xlsx::xls::is_xls(as_bytes(file({{"workbook", "x"}}))));
  EXPECT_FALSE(xlsx::xls::is_xls(as_bytes(file({{"WordDocument", "x"}}))));
}

TEST(XlsWorkbook, Budgets) {
  xlsx::xls::Budget b;
  // One below the limit, so the next cell is number 16,777,216 and still fits, and the one after
  // it fails. Starting from zero would take millions of calls.
  b.cells = 16'777'215;
  EXPECT_TRUE(b.cell());
  EXPECT_EQ(b.cell().error().display(), "the file is too large: the workbook has more than 16,777,216 cells");
  xlsx::xls::Budget t;
  // 268,435,456 is 256 * 1024 * 1024. Exactly that much text is accepted, and a single unit more
  // is refused.
  EXPECT_TRUE(t.text(268'435'456));
  EXPECT_EQ(t.text(1).error().display(), "the file is too large: XLS: more than 256 MB of text");
  // 100,000 merged ranges are kept; one more fails.
  std::string merges;
  for (int k = 0; k < 5; ++k) {
    std::string body = u16s({20'001});
    for (std::uint32_t i = 0; i < 20'001 && (k * 20'001 + i) < 100'001; ++i) body += u16s({i, i, 0, 1});
    merges += rec(0x00E5, body.substr(0, std::min<std::size_t>(body.size(), 8 * 8000 + 2)));
  }
  std::string many;
  // Twelve records of 8,000 ranges and a last one with 4,001 make 100,001, one over the limit. A
  // full record takes 8,000 * 8 + 2 = 64,002 bytes, which still fits a 16-bit length.
  for (std::uint32_t row = 0; row < 100'001; row += 8000) {
    std::string body = u16s({8000});
    // Each range is one row high and two columns wide, since a range of one cell would not be kept
    // as a merge. Rows end at 65,535, so from range 65,536 on the row starts again at 0 and the
    // columns move from 0-1 to 2-3. No two ranges overlap.
    for (std::uint32_t i = row; i < std::min(row + 8000, 100'001u); ++i) body += u16s({i % 65536, i % 65536, i / 65536 * 2, i / 65536 * 2 + 1});
    many += rec(0x00E5, body);
  }
  auto r = read(xls({{"M", many}}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "the file is too large: XLS: too many merged ranges");
}

// ------------------------------------------------------------------ cached results and legacy formulas

// What a Python script prints about the workbook (its path in argv[1]); none without openpyxl.
std::optional<std::string> with_openpyxl(const std::vector<std::uint8_t>& bytes, const std::string& script) {
  // Without the library the result is empty and the callers skip that part of their test. Every
  // other problem comes back as text, and since callers expect an empty string, the message shows
  // up in the failure.
  if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) return std::nullopt;
  namespace fs = std::filesystem;
  std::string dir = (fs::temp_directory_path() / "tallymor-xls-XXXXXX").string();
  // mkdtemp replaces the six X's in the string itself, so from here on dir names the new
  // directory.
  if (!::mkdtemp(dir.data())) return "no temporary directory";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
  // file. The script started below would otherwise risk reading a partly written workbook. The
  // same holds for the script file.
  std::ofstream(dir + "/book.xlsx", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::ofstream(dir + "/check.py") << script;
  std::string out;
  if (FILE* p = ::popen(("/usr/bin/python3 " + dir + "/check.py " + dir + "/book.xlsx 2>&1").c_str(), "r")) {
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // A script can fail without printing a word. The extra line keeps such a run from looking like
    // the empty output that means success.
    if (::pclose(p) != 0) out += "\n(the script failed)";
  } else {
    out = "python3 did not start";
  }
  fs::remove_all(dir);
  return out;
}

// A result that is not a number has FF FF in its last two bytes, which as a double would be a NaN
// and so cannot be confused with an ordinary number. The first byte then gives the kind: 0 for
// text, 1 for a boolean, 2 for an error. Booleans and errors have their value in the third byte,
// while a text comes in a record of its own.
const std::string kTextResult("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8);
std::string bool_result(bool b) { return std::string("\x01\x00", 2) + char(b) + std::string("\x00\x00\x00\xFF\xFF", 5); }
std::string error_result(std::uint8_t code) {
  return std::string("\x02\x00", 2) + char(code) + std::string("\x00\x00\x00\xFF\xFF", 5);
}
// The two top bits of each column mark row and column as relative, so the area prints as A1:A3 and
// not as $A$1:$A$3. The token 0x25 is of the reference class; tests that need another class change
// its first byte.
std::string area_tok(std::uint32_t r1, std::uint32_t r2, std::uint32_t c1, std::uint32_t c2) {
  return "\x25" + u16s({r1, r2, c1 | 0xC000, c2 | 0xC000});
}
std::string int_tok(std::uint32_t v) { return "\x1E" + u16s({v}); }
// Stands for a formula stored elsewhere. The row and column are those of the first cell of the
// shared or array formula, not those of the cell holding the token.
std::string exp_tok(std::uint32_t row, std::uint32_t col) { return "\x01" + u16s({row, col}); }
std::string name_tok(std::uint32_t index) {
  std::string t = "\x23";
  put32(t, index);
  return t;
}
// Function 255 is a call by name, where the first operand is the name and is counted as an
// argument. CONCAT("a","b") is therefore written with a count of 3.
std::string funcvar(std::uint8_t argc, std::uint32_t index) { return "\x22" + std::string(1, char(argc)) + u16s({index}); }
std::string with_cce(std::string_view tokens) { return u16s({static_cast<std::uint32_t>(tokens.size())}) + std::string(tokens); }
// The two lengths in the record are those of the whole name and its tokens. With a cut, that many
// characters and all of the tokens are left out while the lengths stay, which gives a record that
// ends too soon.
std::string name_rec(std::uint16_t flags, std::string_view text, std::string_view tokens, std::size_t cut = 0) {
  std::string body = u16s({flags});
  body += '\0';
  body += static_cast<char>(text.size());
  put16(body, static_cast<std::uint32_t>(tokens.size()));
  body += u16s({0, 0, 0, 0});
  body += '\0';
  body += text.substr(0, text.size() - cut);
  if (cut == 0) body += tokens;
  return rec(0x0018, body);
}

// Plain, shared, array and refused formulas with number, text, boolean and error results.
std::string results_book() {
  // The data the formulas read: A1:A3 hold 1, 2, 3, A5 holds 7, and A11 and A12 hold 4 and 5.
  // F2:F4 hold 3, 5, 7 and G2:G4 hold 1, 2, 3, so F is 2 * G + 1; H2 and I2 hold 10 and 20. The
  // saved results below follow from these numbers, so changing one means working out the others
  // again.
  std::string sheet;
  for (std::uint32_t r = 0; r < 3; ++r) sheet += number(r, 0, r + 1.0);
  sheet += number(4, 0, 7) + number(10, 0, 4) + number(11, 0, 5);
  for (std::uint32_t r = 1; r < 4; ++r) sheet += number(r, 5, 2.0 * r + 1) + number(r, 6, r);
  sheet += number(1, 7, 10) + number(1, 8, 20);
  sheet += number(8, 5, 1.1) + number(8, 6, 2.3456) + number(8, 7, 3.3);
  sheet += rec(0x0203, cell_header(12, 0, 16) + f64(1.23456));
  // Refused: an external reference with a text result, a data table with a boolean, a
  // macro call with an error, a name calling a macro-sheet function with a text, a data
  // table whose text never comes.
  sheet += formula_rec(0, 3, kTextResult, "\x3A" + u16s({1, 0, 0xC000})) + rec(0x0207, ustr("outside"));
  sheet += formula_rec(1, 3, bool_result(true), "\x02" + u16s({1, 3}));
  sheet += formula_rec(2, 3, error_result(0x2A), name_tok(1) + funcvar(1, 255));
  sheet += formula_rec(3, 3, kTextResult, name_tok(2)) + rec(0x0207, ustr("red"));
  sheet += formula_rec(4, 3, kTextResult, "\x02" + u16s({1, 3}));
  // The same kind of formula record under the type number 0x0406. Its tokens are A1+1, and with A1
  // = 1 the saved result is 2.
  sheet += rec(0x0406, cell_header(5, 3) + f64(2) + u16s({0}) + std::string(4, '\0') +
                           with_cce(std::string("\x24\x00\x00\x00\xC0", 5) + int_tok(1) + "\x03"));
  // Points at a shared formula in a cell where none is stored, so the saved 9 is all that can be
  // kept.
  sheet += formula_rec(6, 3, f64(9), exp_tok(50, 50));
  // Plain formulas read with implicit intersection.
  sheet += formula_rec(4, 2, f64(14), area_tok(0, 65535, 0, 0) + int_tok(2) + "\x05");
  // C6 is in row 6 and A1:A3 has no cell in that row, so the result is #VALUE! (code 0F).
  sheet += formula_rec(5, 2, error_result(0x0F), area_tok(0, 2, 0, 0) + int_tok(2) + "\x05" + funcvar(1, 4));
  // A range one row high is cut by the formula's column: in G87 the range F9:H9 gives G9, 2.3456.
  sheet += formula_rec(86, 6, f64(2.3456), area_tok(8, 8, 5, 7) + "\x12");
  // A one-cell array below the rows it reads: {=SUM(IF(F2:F4=F2,G2:G4),H2:I2)} in L6.
  sheet += formula_rec(5, 11, f64(31), exp_tok(5, 11)) +
           rec(0x0221, u16s({5, 5}) + "\x0B\x0B" + std::string(6, '\0') +
                           with_cce(area_tok(1, 3, 5, 5) + "\x24" + u16s({1, 5 | 0xC000}) + "\x0B" +
                                    area_tok(1, 3, 6, 6) + funcvar(2, 1) + area_tok(1, 1, 7, 8) + funcvar(2, 4)));
  // A legacy array over J4:K4 whose member holds its cached value.
  sheet += formula_rec(3, 9, f64(21), exp_tok(3, 9)) +
           rec(0x0221, u16s({3, 3}) + "\x09\x0A" + std::string(6, '\0') +
                           with_cce(area_tok(1, 3, 5, 5) + area_tok(1, 3, 6, 6) + area_tok(1, 1, 7, 8) + funcvar(3, 50))) +
           formula_rec(3, 10, f64(41), exp_tok(3, 9));
  // A shared formula with text results: B11 =A11&"x", B12 =A12&"x".
  sheet += formula_rec(10, 1, kTextResult, exp_tok(10, 1)) +
           rec(0x04BC, u16s({10, 11}) + std::string("\x01\x01\x00\x02", 4) +
                           with_cce("\x2C" + u16s({0, 0xC0FF}) + std::string("\x17\x01\x00x\x08", 5))) +
           rec(0x0207, ustr("4x")) + formula_rec(11, 1, kTextResult, exp_tok(10, 1)) + rec(0x0207, ustr("5x"));
  // The FORMAT record's code is a character short.
  std::string format = u16s({164, 5}) + '\0' + "0.00";
  std::string globals = rec(0x041E, format);
  for (int i = 0; i < 16; ++i) globals += rec(0x00E0, u16s({0, 0}));
  globals += rec(0x00E0, u16s({0, 164}));
  // Two books: the file itself, marked by 0x0401, and a foreign one called "book". Link 0 leads to
  // the first and link 1 to the second, which is how the formula in D1 becomes an external
  // reference.
  globals += rec(0x01AE, u16s({1, 0x0401})) + rec(0x01AE, u16s({1, 4}) + std::string("\0book", 5));
  globals += rec(0x0017, u16s({2, 0, 0, 0, 1, 0, 0}));
  // The order of the names sets their numbers, and the cells above use them: 1 is MyMacro, 2 is
  // CellColor. CellColor is an ordinary name whose formula calls function 185, GET.CELL, so a cell
  // using it runs a macro function without saying so.
  globals += name_rec(0x0E, "MyMacro", "") +
             name_rec(0, "CellColor", int_tok(63) + std::string("\x24\x00\x00\x00\xC0", 5) + funcvar(2, 185));
  return xls({{"Data", sheet}}, globals);
}

TEST(XlsResults, EveryCachedResultIsKept) {
  auto r = read(results_book());
  ASSERT_TRUE(r) << r.error().display();
  auto& [wb, report] = *r;
  const auto& s = *wb.sheets[0];
  auto at = [](const char* a1) { return *core::addr::CellRef::parse(a1); };
  auto fmla = [&](const char* a1) -> std::string {
    const auto* c = s.cells.get(at(a1));
    return c && c->formula ? std::string(c->formula->text()) : "";
  };
  using core::value::CellError;
  using core::value::Value;
  struct Case {
    const char* cell;
    Value value;
    std::string formula;
  };
  // An empty formula column means that the cell must come in as a plain value. D5 is empty in both
  // columns: its table formula cannot be kept and the text it announces is not in the file.
  const Case cases[] = {
      {"D1", Value("outside"), ""},
      {"D2", Value(true), ""},
      {"D3", Value(CellError::NA), ""},
      {"D4", Value("red"), ""},
      {"D5", Value(), ""},
      {"D6", Value(2.0), "A1+1"},
      {"D7", Value(9.0), ""},
      {"B11", Value("4x"), "A11&\"x\""},
      {"B12", Value("5x"), "A12&\"x\""},
      {"C5", Value(14.0), "@A:A*2"},
      {"C6", Value(CellError::Value), "SUM(@A1:A3*2)"},
      {"G87", Value(2.3456), "+@F9:H9"},
      {"J4", Value(21.0), "TREND(F2:F4,G2:G4,H2:I2)"},
      {"L6", Value(31.0), "SUM(IF(F2:F4=F2,G2:G4),H2:I2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    const auto* cell = s.cells.get(at(c.cell));
    EXPECT_EQ(cell ? cell->value : Value(), c.value);
    EXPECT_EQ(fmla(c.cell), c.formula);
  }
  // The array's other cell holds no value that stands in its way; its cached value shows.
  ASSERT_TRUE(s.cells.get(at("J4"))->formula->array());
  EXPECT_EQ(s.cells.get(at("J4"))->formula->array()->a1(), "J4:K4");
  EXPECT_EQ(s.cells.get(at("K4")), nullptr);
  EXPECT_EQ(s.value(at("K4")), Value(41.0));
  ASSERT_TRUE(s.cells.get(at("L6"))->formula->array());
  EXPECT_EQ(s.cells.get(at("L6"))->formula->array()->a1(), "L6");
  // A13 uses XF 16, which leads to the format record that is a character short.
  EXPECT_EQ(wb.styles.get(s.cells.get(at("A13"))->style).num_fmt.code(), "0.00");
  ASSERT_EQ(wb.names.size(), 1u);
  EXPECT_EQ(wb.names[0].name, "CellColor");
  // Cells refused for the same reason share one warning. D2 and D5 both come from data tables, and
  // the "except 1" counts D5, which had no result to keep.
  const std::vector<std::string> want = {
      "Some number formats or names run past the end of their records; they were read as far as they go.",
      "Some formulas use references to other workbooks (external links); their saved results were kept as values.",
      "Some formulas use what-if data tables; their saved results were kept as values, except 1 that the file does "
      "not hold (those cells were left empty).",
      "Some formulas use names that call macros; their saved results were kept as values.",
      "Some formulas use a shared formula that is missing from the file; their saved results were kept as values.",
      "Macro names were skipped.",
  };
  for (const auto& w : want)
    EXPECT_NE(std::find(report.warnings.begin(), report.warnings.end(), w), report.warnings.end()) << w;

  // Evaluated as the file means them: intersections, one array evaluation, no spill.
  calc::recalc::Calc calc;
  // Every value has to survive a full recalculation: the kept formulas must arrive at the saved
  // numbers by themselves, and the cells left as plain values must not change. K4 gets its 41 from
  // the array in J4.
  calc.recalc_all(wb);
  const auto& after = *wb.sheets[0];
  for (auto [cell, v] : {std::pair{"C5", Value(14.0)}, {"C6", Value(CellError::Value)}, {"G87", Value(2.3456)},
                         {"J4", Value(21.0)}, {"K4", Value(41.0)}, {"L6", Value(31.0)}, {"B11", Value("4x")}, {"B12", Value("5x")},
                         {"D1", Value("outside")}, {"D4", Value("red")}, {"D6", Value(2.0)}}) {
    const Value got = after.value(at(cell));
    if (v.is_number() && got.is_number()) EXPECT_NEAR(got.as_number(), v.as_number(), 1e-9) << cell;
    else EXPECT_EQ(got, v) << cell;
  }

  // Saved as xlsx: no formula carries the dynamic-array flag; openpyxl reads the same values.
  auto bytes = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
  ASSERT_TRUE(bytes);
  auto pkg = xlsx::package::Package::open(*bytes);
  ASSERT_TRUE(pkg);
  auto sheet_xml = pkg->read_limited("xl/worksheets/sheet1.xml", 1u << 30);
  ASSERT_TRUE(sheet_xml && *sheet_xml);
  const std::string xml((*sheet_xml)->begin(), (*sheet_xml)->end());
  // In xlsx the cm attribute marks a cell as a dynamic array. These formulas come from an older
  // program, and with the flag they would be evaluated as arrays and could spill into other cells.
  EXPECT_EQ(xml.find(" cm="), std::string::npos);
  EXPECT_NE(xml.find("<f t=\"array\" ref=\"J4:K4\">"), std::string::npos);
  EXPECT_NE(xml.find("<f t=\"array\" ref=\"L6\">SUM(IF(F2:F4=F2,G2:G4),H2:I2)</f>"), std::string::npos);
  // The script prints a line for each difference, so no output means agreement. It loads the
  // workbook with data_only and thus sees the stored results rather than the formulas.
  const std::string script = R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1], data_only=True).worksheets[0]
want = {"D1": "outside", "D2": True, "D3": "#N/A", "D4": "red", "D6": 2, "D7": 9, "B11": "4x", "B12": "5x",
        "C5": 14, "C6": "#VALUE!", "G87": 2.3456, "J4": 21, "K4": 41, "L6": 31}
for k, v in want.items():
    got = ws[k].value
    if got != v and not (isinstance(v, (int, float)) and isinstance(got, (int, float)) and abs(got - v) < 1e-9):
        print(k, repr(got), "instead of", repr(v))
if ws["D5"].value is not None: print("D5", repr(ws["D5"].value))
)PY";
  if (auto out = with_openpyxl(*bytes, script)) {
    EXPECT_EQ(*out, "");
  }
}

// A text that runs past its record in a format or a name is read as far as it goes; a
// short cell record stays fatal.
TEST(XlsResults, ShortTexts) {
  const std::string note =
      "Some number formats or names run past the end of their records; they were read as far as they go.";
  {
    // Promises six 16-bit characters and holds two, "0" and ".", which is why the code below is
    // "0.".
    std::string globals = rec(0x041E, u16s({164, 6}) + std::string("\x01", 1) + std::string("0\0.\0", 4));
    // "Rate" is whole and stays. "Longer" stops after "Lon" and has no tokens, so there is no
    // formula to define it and the name is dropped.
    globals += name_rec(0, "Rate", int_tok(7)) + name_rec(0, "Longer", int_tok(7), 3);
    // Cells use XF 15 by default, so all sixteen records get the short format.
    for (int i = 0; i < 16; ++i) globals += rec(0x00E0, u16s({0, 164}));
    auto r = read(xls({{"S", number(0, 0, 1)}}, globals));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->first.styles.get(r->first.sheets[0]->cells.get({0, 0})->style).num_fmt.code(), "0.");
    ASSERT_EQ(r->first.names.size(), 1u);
    EXPECT_EQ(r->first.names[0].name, "Rate");
    EXPECT_NE(std::find(r->second.warnings.begin(), r->second.warnings.end(), note), r->second.warnings.end());
  }
  // A label and a string record that promise five characters and hold two, and a number with four
  // of its eight bytes. Unlike a clipped format, these would put wrong contents into a cell, so
  // the import stops.
  for (const std::string& sheet : {rec(0x0204, cell_header(0, 0) + u16s({5}) + std::string("\0ab", 3)),
                                   rec(0x0207, std::string("\x05\x00\x00" "ab", 5)),
                                   rec(0x0203, cell_header(0, 0) + "1234")}) {
    // The formula announces a text result, so the short 0x0207 record has a formula to belong to
    // when it is read.
    auto r = read(xls({{"S", formula_rec(0, 1, kTextResult, int_tok(1)) + sheet}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "the file is not a valid spreadsheet: XLS: record is shorter than its contents");
  }
}

// Files written by python3-xlwt open with the values, formulas, merges, hidden sheets, names
// and widths that python3-xlrd reports.
TEST(XlsWorkbook, OracleFiles) {
  if (std::system("/usr/bin/python3 -c 'import xlwt, xlrd' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-xlwt or python3-xlrd is not installed";
  namespace fs = std::filesystem;
  std::string dir = (fs::temp_directory_path() / "tallymor-xls-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/book.xls";
  // The script writes the workbook and then prints what xlrd finds in it, one fact on each line
  // with its kind first. xlrd numbers its cell types 1 for text, 2 for a number, 3 for a date and
  // 4 for a boolean. Dates are not printed, so the date cell has its own check further down.
  const std::string script = R"PY(
import sys, xlwt, xlrd
wb = xlwt.Workbook()
a = wb.add_sheet('Numbers')
h = wb.add_sheet('Hidden'); h.write(0, 0, 7); h.visibility = 1
a.write(0, 0, 1.5); a.write(0, 1, 42); a.write(0, 2, 'text'); a.write(0, 3, True)
a.write(1, 0, xlwt.Formula('A1*2+B1')); a.write(1, 1, xlwt.Formula('SUM(A1:B1)'))
a.write(1, 2, xlwt.Formula('IF(A1>1,"big","small")')); a.write(1, 3, xlwt.Formula('Hidden!A1+1'))
a.write(2, 0, 40000.5, xlwt.easyxf(num_format_str='yyyy-mm-dd'))
a.write_merge(4, 5, 0, 2, 'merged')
a.col(1).width = 5000
for r in range(10, 400):
    a.write(r, 0, r * 0.25); a.write(r, 1, 'row %d' % (r % 37))
wb.save(sys.argv[1])
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = book.sheet_by_index(0)
for r in range(s.nrows):
    for c in range(s.ncols):
        v = s.cell(r, c)
        if v.ctype in (1, 2, 4): print('cell', r, c, v.ctype, repr(v.value))
for m in s.merged_cells: print('merge', *m)
print('width', s.colinfo_map[1].width)
print('hidden', book.sheet_by_index(1).visibility)
)PY";
  std::ofstream(dir + "/make.py") << script;
  const std::string out = dir + "/oracle.txt";
  ASSERT_EQ(std::system(("/usr/bin/python3 " + dir + "/make.py " + path + " > " + out).c_str()), 0);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  auto r = read(bytes);
  ASSERT_TRUE(r) << r.error().display();
  const auto& wb = r->first;
  ASSERT_EQ(wb.sheets.size(), 2u);
  const auto& s = *wb.sheets[0];
  EXPECT_EQ(wb.sheets[1]->visibility, model::sheet::Visibility::Hidden);
  std::ifstream oracle(out);
  std::string kind;
  std::size_t cells = 0;
  // The loop reads the first word of a line, and each branch then has to use up the rest of that
  // line. Anything left behind would be taken for the next kind.
  while (oracle >> kind) {
    if (kind == "cell") {
      std::uint32_t row, col;
      int ctype;
      std::string rest;
      oracle >> row >> col >> ctype;
      std::getline(oracle, rest);
      // The extraction stops in front of the space before the value, so getline returns that space
      // as the first character.
      rest = rest.substr(1);
      const auto* c = s.cells.get({row, col});
      ASSERT_NE(c, nullptr) << row << "," << col;
      if (ctype == 2) {
        ASSERT_TRUE(c->value.is_number()) << row << "," << col;
        EXPECT_DOUBLE_EQ(c->value.as_number(), std::stod(rest)) << row << "," << col;
      } else if (ctype == 4) {
        EXPECT_EQ(c->value, core::value::Value(rest == "1")) << row << "," << col;
      } else {
        // The script prints texts with repr, so the quotes are added here. This works for the
        // texts used, which hold no quotes or characters that Python would escape.
        EXPECT_EQ("'" + std::string(c->value.to_text()->view()) + "'", rest) << row << "," << col;
      }
      ++cells;
    } else if (kind == "merge") {
      std::uint32_t r1, r2, c1, c2;
      oracle >> r1 >> r2 >> c1 >> c2;
      ASSERT_EQ(s.merges.size(), 1u);
      // xlrd gives ranges with the end excluded: the merge of rows 4 to 5 and columns 0 to 2 is
      // printed as 4 6 0 3. One is taken off each end.
      EXPECT_EQ(s.merges[0], (core::addr::RangeRef{{r1, c1}, {r2 - 1, c2 - 1}}));
    } else if (kind == "width") {
      int w;
      oracle >> w;
      ASSERT_TRUE(s.cols.find(1));
      // Repeats the conversion from file units to pixels. For the width 5000 set in the script,
      // (5000 + 18) / 256 * 7 = 137.2, cut to 137.
      EXPECT_EQ(s.cols.find(1)->size, std::optional<float>(std::trunc(((std::min(w / 256.0, 255.0) * 256 + 18) / 256) * 7)));
    } else {
      // Lines of other kinds, such as the hidden one, are read past; the sheet's visibility was
      // checked above.
      std::string rest;
      std::getline(oracle, rest);
    }
  }
  // The loop in the script writes 390 rows of two cells, 780 in all. Without this floor an empty
  // listing would pass with nothing compared.
  EXPECT_GT(cells, 700u);
  auto fmla = [&](std::uint32_t row, std::uint32_t col) -> std::string {
    const auto* c = s.cells.get({row, col});
    return c && c->formula ? std::string(c->formula->text()) : "";
  };
  EXPECT_EQ(fmla(1, 0), "A1*2+B1");
  EXPECT_EQ(fmla(1, 1), "SUM(A1:B1)");
  EXPECT_EQ(fmla(1, 2), "IF(A1>1,\"big\",\"small\")");
  EXPECT_EQ(fmla(1, 3), "Hidden!A1+1");
  const auto* date = s.cells.get({2, 0});
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(wb.styles.get(date->style).num_fmt.code(), "yyyy-mm-dd");
  EXPECT_EQ(r->second.warnings[0], summary());
  fs::remove_all(dir);
}

}  // namespace xls_test

namespace xls_test {

// What keeps a formula's saved result: names that run macros and macro-sheet functions, or
// functions this program lacks. The functions the evaluator computes itself are neither.
TEST(XlsFormula, WhatCannotBeEvaluated) {
  using xlsx::xls::formula::Unevaluable;
  // The set holds the names in upper case while the formulas spell them MyMacro and CellColor, so
  // the lookup must not depend on case.
  const std::unordered_set<std::string> macros = {"MYMACRO", "CELLCOLOR"};
  const std::pair<const char*, Unevaluable> cases[] = {
      {"SUBTOTAL(9,B2:B8,C2:C8)", Unevaluable::None},
      {"OFFSET(A1,1,1)+INDIRECT(\"A1\")+ROW()+COLUMN(B1)+AREAS(A1:B2)", Unevaluable::None},
      {"CELL(\"row\",A1)&TEXT(1,\"0\")&ISREF(A1)&INDEX(A1:B2,1,1)&AGGREGATE(9,0,A1:A3)", Unevaluable::None},
      {"SUM(A1:A3)+NOW()", Unevaluable::None},
      {"GET.CELL(63,A1)", Unevaluable::Macro},
      {"CellColor*2", Unevaluable::Macro},
      {"MyMacro(1)", Unevaluable::Macro},
      {"NOSUCHADDIN(1)", Unevaluable::Missing},
      // A macro wins wherever it stands.
      {"NOSUCHADDIN(1)+GET.CELL(63,A1)", Unevaluable::Macro},
  };
  // The formulas are parsed from text and never evaluated. The answer comes from walking the tree,
  // which has to be walked to the end: in the last case a missing function stands in front of the
  // macro call that decides.
  for (const auto& [text, want] : cases) {
    auto tree = ::formula::parser::parse_syntax(text);
    ASSERT_TRUE(tree) << text;
    EXPECT_EQ(xlsx::xls::formula::unevaluable(*tree, macros), want) << text;
  }
}

// An xlsx-bound round trip of formulas calling the functions the evaluator computes itself,
// from a file python3-xlwt writes: every formula is kept and recalculates after an edit;
// those returning arrays read as the older programs read them, and are saved that way.
TEST(XlsWorkbook, ReferenceFunctionsStayFormulas) {
  if (std::system("/usr/bin/python3 -c 'import xlwt' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-xlwt is not installed";
  namespace fs = std::filesystem;
  std::string dir = (fs::temp_directory_path() / "tallymor-xls-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  struct Case {
    const char* formula;
    core::value::Value before, after;  // after B2 := 100
  };
  using core::value::CellError;
  using core::value::Value;
  // The script puts 1 to 7 into B2:B8 and again into C2:C8. SUBTOTAL gives 28 + 28 = 56, and 155
  // once B2 is 100. Case i goes into row i + 2 of column D, and some results depend on that row.
  // OFFSET stands in D15, outside B2:B4, and the last case in D17, just below B2:B16, so both give
  // #VALUE!. Adding a case earlier in the list moves these and can change their results.
  const Case cases[] = {
      {"SUBTOTAL(9,B2:B8,C2:C8)", Value(56.0), Value(155.0)},
      {"SUM(OFFSET(B2,0,0,3,1))", Value(6.0), Value(105.0)},
      {"INDIRECT(\"B2\")*2", Value(2.0), Value(200.0)},
      {"ROW(B5)+COLUMN(C1)", Value(8.0), Value(8.0)},
      {"CELL(\"contents\",B2)", Value(1.0), Value(100.0)},
      {"TEXT(B2,\"0.00\")", Value("1.00"), Value("100.00")},
      {"IF(ISREF(B2),1,0)", Value(1.0), Value(1.0)},
      {"SUM(INDEX(B2:C8,0,1))", Value(28.0), Value(127.0)},
      {"AREAS(B2:C8)", Value(1.0), Value(1.0)},
      {"INDEX(B2:C8,2,2)", Value(2.0), Value(2.0)},
      // The cell's array result: the top-left value, or the intersection with the formula's row;
      // an array another call reads stays an array.
      {"ROW(B2:B4)", Value(2.0), Value(2.0)},
      {"SUM(ROW(B2:B4))", Value(2.0), Value(2.0)},
      {"SUM(TRANSPOSE(B2:B4)*1)", Value(6.0), Value(105.0)},
      {"OFFSET(B2,0,0,3,1)", Value(CellError::Value), Value(CellError::Value)},
      {"TRANSPOSE(B2:B4)", Value(1.0), Value(100.0)},
      {"B2:B16*2", Value(CellError::Value), Value(CellError::Value)},
  };
  std::string script = "import sys, xlwt\nwb = xlwt.Workbook()\na = wb.add_sheet('S')\n"
                       "for r in range(1, 8):\n    a.write(r, 1, r); a.write(r, 2, r)\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string f = cases[i].formula;
    std::string quoted;
    // The formula goes into a Python string in single quotes, so a quote of that kind needs a
    // backslash.
    for (char ch : f) quoted += ch == '\'' ? std::string("\\'") : std::string(1, ch);
    script += "a.write(" + std::to_string(i + 1) + ", 3, xlwt.Formula('" + quoted + "'))\n";
  }
  script += "wb.save(sys.argv[1])\n";
  std::ofstream(dir + "/make.py") << script;
  const std::string path = dir + "/refs.xls";
  ASSERT_EQ(std::system(("/usr/bin/python3 " + dir + "/make.py " + path).c_str()), 0);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  auto r = read(bytes);
  ASSERT_TRUE(r) << r.error().display();
  auto& [wb, report] = *r;
  // A warning with these words means that a formula was replaced by its saved result, which must
  // not happen for any of these functions.
  for (const auto& w : report.warnings) EXPECT_EQ(w.find("Some formulas use"), std::string::npos) << w;
  auto value = [&](std::uint32_t row) { return wb.sheets[0]->value({row, 3}); };
  auto check = [&](bool after) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const auto& c = cases[i];
      const Value want = after ? c.after : c.before;
      SCOPED_TRACE(std::string(c.formula) + (after ? " after the edit" : ""));
      const auto* cell = wb.sheets[0]->cells.get({static_cast<std::uint32_t>(i + 1), 3});
      // A failed ASSERT returns from the lambda, not from the test, so the rest of the test still
      // runs.
      ASSERT_TRUE(cell && cell->formula);
      EXPECT_EQ(value(static_cast<std::uint32_t>(i + 1)), want);
    }
  };
  calc::recalc::Calc calc;
  calc.recalc_all(wb);
  check(false);
  // Row 1 and column 1, counted from zero, is B2. Most of the formulas read it directly or through
  // a range, so the second pass shows that they are live and not just holding old results.
  wb.sheet_mut(0)->cells.set({1, 1}, model::cell::Cell(Value(100.0), {}, 0));
  calc.recalc_all(wb);
  check(true);

  // Saved as xlsx they stay formulas of the older kind: no dynamic-array flag, no array.
  const std::string xml = saved_sheet(wb);
  ASSERT_FALSE(xml.empty());
  EXPECT_EQ(xml.find(" cm="), std::string::npos) << xml;
  EXPECT_EQ(xml.find("t=\"array\""), std::string::npos) << xml;
  for (const auto& c : cases) {
    std::string esc;
    // The writer may leave a quote in element text as it is or write it as an entity. Both are
    // valid XML, so either form is accepted.
    for (char ch : std::string_view(c.formula)) esc += ch == '"' ? std::string("&quot;") : std::string(1, ch);
    EXPECT_TRUE(xml.find("<f>" + std::string(c.formula) + "</f>") != std::string::npos ||
                xml.find("<f>" + esc + "</f>") != std::string::npos)
        << c.formula;
  }
  fs::remove_all(dir);
}

}  // namespace xls_test

namespace xls_test {

// Functions newer than the file format come as calls by name: through a hidden defined name
// ("_xlfn." and the function) or an add-in name, in whatever letter case the writer chose.
// Each is a formula that recalculates, whichever spelling the file holds.
TEST(XlsWorkbook, NewerFunctionsInEverySpelling) {
  using core::value::Value;
  const std::string str_ab = std::string("\x17\x01\x00" "a", 4) + std::string("\x17\x01\x00" "b", 4);
  // Three ways to the same kind of call: A1 through name 1, A2 through name 2 with the prefix in
  // upper case, and A3 through the add-in link. The counts include the name itself, so two
  // arguments are written as 3 and four as 5.
  std::string sheet = formula_rec(0, 0, kTextResult, name_tok(1) + str_ab + funcvar(3, 255)) + rec(0x0207, ustr("ab")) +
                      formula_rec(1, 0, kTextResult, name_tok(2) + str_ab + funcvar(3, 255)) + rec(0x0207, ustr("ab")) +
                      // TEXTJOIN("-",TRUE,"a","b") through the add-in name
                      formula_rec(2, 0, kTextResult,
                                  "\x39" + u16s({0, 1, 0}) + std::string("\x17\x01\x00-", 4) + "\x1D\x01" + str_ab +
                                      funcvar(5, 255)) +
                      rec(0x0207, ustr("a-b"));
  // A book of add-in names, marked 0x3A01, with one entry. The 14 is the length of
  // "_xlfn.TEXTJOIN". The link's two sheet numbers are 0xFFFE, or -2, because an add-in name
  // belongs to no sheet.
  std::string globals = rec(0x01AE, u16s({1, 0x3A01})) + rec(0x0023, u16s({0, 0, 0, 14}) + "_xlfn.TEXTJOIN") +
                        rec(0x0017, u16s({1, 0, 0xFFFE, 0xFFFE}));
  // The same flags as MyMacro in the earlier book, which was reported as a macro. The prefix makes
  // the difference: these names merely stand for newer functions, so they are dropped without a
  // warning and do not appear among the workbook's names.
  globals += name_rec(0x0E, "_xlfn.CONCAT", "") + name_rec(0x0E, "_XLFN.CONCAT", "");
  auto r = read(xls({{"S", sheet}}, globals));
  ASSERT_TRUE(r) << r.error().display();
  auto& [wb, report] = *r;
  for (const auto& w : report.warnings) {
    EXPECT_EQ(w.find("Some formulas use"), std::string::npos) << w;
    EXPECT_EQ(w.find("Macro names"), std::string::npos) << w;
  }
  EXPECT_TRUE(wb.names.empty());
  const std::pair<const char*, Value> cells[] = {
      {"CONCAT(\"a\",\"b\")", Value("ab")}, {"CONCAT(\"a\",\"b\")", Value("ab")}, {"TEXTJOIN(\"-\",TRUE,\"a\",\"b\")", Value("a-b")}};
  calc::recalc::Calc calc;
  calc.recalc_all(wb);
  for (std::uint32_t i = 0; i < std::size(cells); ++i) {
    const auto* c = wb.sheets[0]->cells.get({i, 0});
    ASSERT_TRUE(c && c->formula) << cells[i].first;
    EXPECT_EQ(c->formula->text(), cells[i].first);
    EXPECT_EQ(wb.sheets[0]->value({i, 0}), cells[i].second) << cells[i].first;
  }

  // python3-xlwt writes the add-in form, its names upper-cased.
  if (std::system("/usr/bin/python3 -c 'import xlwt' >/dev/null 2>&1") != 0) return;
  namespace fs = std::filesystem;
  std::string dir = (fs::temp_directory_path() / "tallymor-xls-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  // The add-in names are registered with xlwt first, because its formula parser turns down
  // functions it does not know.
  std::ofstream(dir + "/make.py") << R"(import sys, xlwt
from xlwt import ExcelMagic, BIFFRecords
# xlwt's add-in name record mixes text and bytes under Python 3.
_init = BIFFRecords.ExternnameRecord.__init__
def _fixed(self, options=0, index=0, name=None, fmla=None):
    _init(self, options, index, name, fmla.encode('latin-1') if isinstance(fmla, str) else fmla)
BIFFRecords.ExternnameRecord.__init__ = _fixed
for name in ('_xlfn.CONCAT', 'CONCAT', '_xlfn.TEXTJOIN'):
    ExcelMagic.all_funcs_by_name[name.upper()] = (-1, 1, 254, 'V', 'V+')
wb = xlwt.Workbook(); ws = wb.add_sheet('S')
ws.write(0, 0, 'x')
ws.write(0, 1, xlwt.Formula('_xlfn.CONCAT("a","b")'))
ws.write(1, 1, xlwt.Formula('CONCAT(A1,"b",1)'))
ws.write(2, 1, xlwt.Formula('LEN(_xlfn.CONCAT(A1,A1))&_xlfn.TEXTJOIN("-",TRUE,A1,A1)'))
wb.save(sys.argv[1])
)";
  const std::string path = dir + "/newer.xls";
  ASSERT_EQ(std::system(("/usr/bin/python3 " + dir + "/make.py " + path).c_str()), 0);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // The whole file is in memory by now, so the directory can go before any check that might end
  // the test.
  fs::remove_all(dir);
  auto x = read(bytes);
  ASSERT_TRUE(x) << x.error().display();
  for (const auto& w : x->second.warnings) EXPECT_EQ(w.find("Some formulas use"), std::string::npos) << w;
  auto& book = x->first;
  calc.recalc_all(book);
  // A1 holds "x". The last formula joins LEN("xx") = 2 and "x-x" to "2x-x", so it tests a newer
  // function both inside an older one and next to one.
  const std::pair<const char*, Value> written[] = {{"CONCAT(\"a\",\"b\")", Value("ab")},
                                                   {"CONCAT(A1,\"b\",1)", Value("xb1")},
                                                   {"LEN(CONCAT(A1,A1))&TEXTJOIN(\"-\",TRUE,A1,A1)", Value("2x-x")}};
  for (std::uint32_t i = 0; i < std::size(written); ++i) {
    const auto* c = book.sheets[0]->cells.get({i, 1});
    ASSERT_TRUE(c && c->formula) << written[i].first;
    EXPECT_EQ(c->formula->text(), written[i].first);
    EXPECT_EQ(book.sheets[0]->value({i, 1}), written[i].second) << written[i].first;
  }
  // Saved as xlsx, the newer functions carry their prefix.
  const std::string xml = saved_sheet(book);
  ASSERT_FALSE(xml.empty());
  EXPECT_NE(xml.find("<f>_xlfn.CONCAT(\"a\",\"b\")</f>"), std::string::npos) << xml;
  // The file spelled the prefix in upper case. In xlsx it has to be written in lower case,
  // whatever the source had.
  EXPECT_EQ(xml.find("_XLFN"), std::string::npos) << xml;
}

}  // namespace xls_test

namespace xls_test {

// A token's class records how the program that wrote the file read it: a reference or a
// call of the array class was read whole, even in a formula entered in one cell; of the
// value class, a reference gives the value in the formula's row and ROW the first row.
TEST(XlsResults, TokenClassesRecordArrays) {
  using core::value::CellError;
  using core::value::Value;
  const std::string a1_a3 = area_tok(0, 2, 0, 0);  // of the reference class
  // The low five bits of the first byte are the token and the bits above them its class: 0x20
  // reference, 0x40 value, 0x60 array. An area 0x25 becomes 0x45 or 0x65, and its operands do not
  // change.
  auto as = [](std::string tok, std::uint8_t cls) {
    tok[0] = static_cast<char>((tok[0] & 0x1F) | cls);
    return tok;
  };
  struct Case {
    std::string tokens;
    const char* formula;
    Value value;
  };
  // A1:A3 hold 1, 2, 3 and the formulas stand in row 10, outside that range. The value class makes
  // ROW give 1 and turns the product into #VALUE!; the array class gives 1 + 2 + 3 = 6 and 2 + 4 +
  // 6 = 12. In the text an @ records the difference. FREQUENCY gives 1, 1, 1, 0, so the last sum
  // is 3.
  const Case cases[] = {
      {a1_a3 + as(funcvar(1, 8), 0x40) + funcvar(1, 4), "SUM(@ROW(A1:A3))", Value(1.0)},
      {a1_a3 + as(funcvar(1, 8), 0x60) + funcvar(1, 4), "SUM(ROW(A1:A3))", Value(6.0)},
      {as(a1_a3, 0x40) + int_tok(2) + "\x05" + funcvar(1, 4), "SUM(@A1:A3*2)", Value(CellError::Value)},
      {as(a1_a3, 0x60) + int_tok(2) + "\x05" + funcvar(1, 4), "SUM(A1:A3*2)", Value(12.0)},
      // The classes of a writer that marks calls by what they return: the tree's reading.
      {a1_a3 + a1_a3 + as(funcvar(2, 252), 0x60) + int_tok(0) + "\x0D" + int_tok(1) + int_tok(0) +
           as(funcvar(3, 1), 0x20) + funcvar(1, 4),
       "SUM(IF(FREQUENCY(A1:A3,A1:A3)>0,1,0))", Value(3.0)},
  };
  std::string sheet;
  for (std::uint32_t r = 0; r < 3; ++r) sheet += number(r, 0, r + 1.0);
  // The saved results are all zero, so the values checked below can only come from the
  // recalculation.
  for (std::uint32_t i = 0; i < std::size(cases); ++i) sheet += formula_rec(9, 3 + i, f64(0), cases[i].tokens);
  auto r = read(xls({{"S", sheet}}));
  ASSERT_TRUE(r) << r.error().display();
  auto& wb = r->first;
  calc::recalc::Calc calc;
  calc.recalc_all(wb);
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].formula);
    const auto* c = wb.sheets[0]->cells.get({9, 3 + i});
    ASSERT_TRUE(c && c->formula);
    EXPECT_EQ(c->formula->text(), cases[i].formula);
    EXPECT_EQ(wb.sheets[0]->value({9, 3 + i}), cases[i].value);
  }
  // Saved as xlsx and read back, each keeps its meaning.
  auto saved = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
  ASSERT_TRUE(saved);
  auto again = xlsx::read::read_xlsx(*saved);
  ASSERT_TRUE(again);
  calc.recalc_all(again->first);
  for (std::uint32_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(again->first.sheets[0]->value({9, 3 + i}), cases[i].value) << cases[i].formula;
}

}  // namespace xls_test

namespace xls_test {

// FORMULA records as two writers stored them, each with the result it is known to give:
// four of a workbook saved by the program that defined the format, with its own cached
// results (ABS and ROUND of the value class, IF of the value class with its jumps), and
// xlwt's records (IF always of the reference class, with jumps) with the results
// LibreOffice computes for them. Each gives its result as read, recalculated, saved as
// xlsx and reopened; the same formulas in an xlsx workbook give the results of the older
// evaluation without the dynamic-array flag and the dynamic ones with it.
struct LegacyRecord {
  const char* cell;
  const char* tokens;  // hex
  // Values of array constants, which stand behind the tokens and are not counted in their length.
  // A record without such a constant leaves this empty.
  const char* extra;   // hex
  core::value::Value cached;
  const char* text;            // as saved in an xlsx workbook
  // Left empty, it means the same result as in the file. A record fills it in when its text alone,
  // without the token classes, would be read in another way.
  core::value::Value plain;    // that text without the flag, where it differs from `cached`
  core::value::Value dynamic;  // that text with the flag
  bool array = false;          // array-entered
  bool saved_array = false;    // saved array-entered: its tokens read whole what its text alone does not
};

// FREQUENCY over 2,2,2,2,4,4,4 with itself as bins gives 4,0,0,0,3,0,0,0: one more value than
// bins, and a repeated bin counts zero. In A51 the IF takes one value, 4 - 1 > 0, so the average
// is 1; as an array it is 2 / 8 = 0.25. In A52 the single 1 is added to all eight counts, 15 / 8 =
// 1.875, against 9 / 8 = 1.125 with the whole array. L6 has the same shape but keeps 1.125.
const LegacyRecord kLegacyRecords[] = {
    // The defining program's records; the data E34:E40 = 2,2,2,2,4,4,4.
    {"A39", "25210027000400040025210027000400040061fc0041180042010000", "", core::value::Value(8.0),
     "COUNT(ABS(FREQUENCY($E$34:$E$40,$E$34:$E$40)))", {}, core::value::Value(8.0)},
    {"A51",
     "25210027000400040025210027000400040061fc001e010004151e00000d190207001e0100190803004202010041180042010500", "",
     core::value::Value(1.0), "AVERAGE(ABS(IF((FREQUENCY($E$34:$E$40,$E$34:$E$40)-1)>0,1)))", {},
     core::value::Value(0.25)},
    {"A52",
     "25210027000400040025210027000400040061fc001e010004151e00000d190207001e01001908030042020100252100270004000400"
     "25210027000400040061fc000341180042010500",
     "", core::value::Value(1.875),
     "AVERAGE(ABS(IF((FREQUENCY($E$34:$E$40,$E$34:$E$40)-1)>0,1)+FREQUENCY($E$34:$E$40,$E$34:$E$40)))", {},
     core::value::Value(1.125)},
    {"A62", "1e020060000000000000001e010019400001411b0042020c00",
     "02000001000000000000f03f010000000000000040010000000000000840", core::value::Value(0.816496580927726),
     "STDEV(2,ROUND({1,2,3},1))", {}, core::value::Value(0.816496580927726)},
    // xlwt's; the data E1:E7 = 2,2,2,2,4,4,4, G1:H2 = {1,2;3,4}, I1:J2 = {5,-6;-7,8}.
    {"L1", "250000060004c004c0250000060004c004c061fc0041180042010000", "", core::value::Value(8.0),
     "COUNT(ABS(FREQUENCY(E1:E7,E1:E7)))", {}, core::value::Value(8.0)},
    {"L2", "650000010006c007c0650000010008c009c061a50041180019100000", "", core::value::Value(46.0),
     "SUM(ABS(MMULT(G1:H2,I1:J2)))", {}, core::value::Value(46.0)},
    {"L3", "1e0200650000060004c004c06153001e0300061e0100411b0042020c00", "", core::value::Value(0.47339955941798556),
     "STDEV(2,ROUND(TRANSPOSE(E1:E7)/3,1))", {}, core::value::Value(0.47339955941798556)},
    // A range where IF takes one value: the value in the formula's row (E4).
    {"L4", "450000060004c004c01e02000d190207001e010019080a001e0000190803002203010019100000", "",
     core::value::Value(0.0), "SUM(IF(E1:E7>2,1,0))", {}, core::value::Value(3.0)},
    // IF of the reference class, as an argument of SUM, hands its array on.
    {"L5", "250000060004c004c0250000060004c004c061fc001e00000d190207001e010019080a001e0000190803002203010019100000", "",
     core::value::Value(2.0), "SUM(IF(FREQUENCY(E1:E7,E1:E7)>0,1,0))", {}, core::value::Value(2.0)},
    // Here the reference class of xlwt's IF says what the text alone does not: read from
    // the text, IF stands where one value is taken, as in A52. Saved array-entered, it
    // keeps its result.
    {"L6",
     "250000060004c004c0250000060004c004c061fc001e010004151e00000d190207001e0100190809001d0019080300220301002500"
     "00060004c004c0250000060004c004c061fc000341180042010500",
     "", core::value::Value(1.125),
     "AVERAGE(ABS(IF((FREQUENCY(E1:E7,E1:E7)-1)>0,1,FALSE)+FREQUENCY(E1:E7,E1:E7)))", core::value::Value(1.875),
     core::value::Value(1.125), false, true},
    {"L8", "650000010006c007c0650000010008c009c061a5001e00000d190207001e010019080a001e0000190803002203010019100000", "",
     core::value::Value(2.0), "SUM(IF(MMULT(G1:H2,I1:J2)>0,1,0))", {}, core::value::Value(2.0)},
    // Below the range: no value in the formula's row.
    {"L9", "450000060004c004c01e02000d190207001e010019080a001e0000190803002203010019100000", "",
     core::value::Value(core::value::CellError::Value), "SUM(IF(E1:E7>2,1,0))", {}, core::value::Value(3.0)},
    // The same array-entered.
    {"L11", "450000060004c004c01e02000d190207001e010019080a001e0000190803002203010019100000", "",
     core::value::Value(3.0), "SUM(IF(E1:E7>2,1,0))", {}, core::value::Value(3.0), true},
    // INDEX, MATCH and VLOOKUP take a range whole, but an IF there still takes one value of
    // its condition, and a range in their value places is intersected; results as Gnumeric
    // computes them from these records.
    {"L7", "450000060004c004c01e02000d19020d00250000060004c004c019080a001e000019080300220301001e050022021d00", "",
     core::value::Value(4.0), "INDEX(IF(E1:E7>2,E1:E7,0),5)", {}, core::value::Value(4.0)},
    {"L10", "450000060004c004c01e02000d19020d00250000060004c004c019080a001e000019080300220301001e050022021d00", "",
     core::value::Value(core::value::CellError::Value), "INDEX(IF(E1:E7>2,E1:E7,0),5)", {}, core::value::Value(4.0)},
    {"L12", "1e0400450000060004c004c01e02000d19020d00250000060004c004c019080a001e000019080300220301001e000042034000",
     "", core::value::Value(core::value::CellError::Value), "MATCH(4,IF(E1:E7>2,E1:E7,0),0)", {},
     core::value::Value(5.0)},
    {"L13",
     "1e0400450000060004c004c01e02000d19020d00250000060004c004c019080a001e000019080300220301001e01001d0042046600",
     "", core::value::Value(core::value::CellError::Value), "VLOOKUP(4,IF(E1:E7>2,E1:E7,0),1,FALSE)", {},
     core::value::Value(4.0)},
    {"N5", "450000060004c004c0250000060004c004c01e000042034000", "", core::value::Value(5.0),
     "MATCH(E1:E7,E1:E7,0)", {}, core::value::Value(1.0)},
    {"R12", "250000060004c004c0450000060004c004c022021d00", "", core::value::Value(core::value::CellError::Value),
     "INDEX(E1:E7,E1:E7)", {}, core::value::Value(2.0)},
};

// Two digits make a byte, and an odd digit at the end is ignored. stoi throws if a pair does not
// start with a hex digit, so most typing errors in the table stop the test.
std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// Computed numbers may differ in their last bits and get a tolerance. For anything else, including
// a number where an error is expected, the two must be equal.
void expect_value(const core::value::Value& got, const core::value::Value& want, const std::string& what) {
  if (got.is_number() && want.is_number()) EXPECT_NEAR(got.as_number(), want.as_number(), 1e-12) << what;
  else EXPECT_EQ(got, want) << what;
}

// The records' data as (row, column, value).
std::vector<std::tuple<std::uint32_t, std::uint32_t, double>> legacy_records_data() {
  std::vector<std::tuple<std::uint32_t, std::uint32_t, double>> out;
  const double e[] = {2, 2, 2, 2, 4, 4, 4};
  // The same seven values go into E1:E7 and E34:E40, because the records come from two workbooks
  // that kept their data in different rows.
  for (std::uint32_t r = 0; r < 7; ++r) out.insert(out.end(), {{r, 4, e[r]}, {33 + r, 4, e[r]}});
  const double g[2][2] = {{1, 2}, {3, 4}}, i[2][2] = {{5, -6}, {-7, 8}};
  for (std::uint32_t r = 0; r < 2; ++r)
    for (std::uint32_t c = 0; c < 2; ++c) out.insert(out.end(), {{r, 6 + c, g[r][c]}, {r, 8 + c, i[r][c]}});
  return out;
}

std::string legacy_records_book() {
  // Records in the order of the sheet, as writers store them.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> records;
  for (auto [r, c, v] : legacy_records_data()) records[{r, c}] = number(r, c, v);
  for (const auto& x : kLegacyRecords) {
    const auto at = *core::addr::CellRef::parse(x.cell);
    // #VALUE! (code 0F) is the one error the table contains. A record with another error needs its
    // own code here.
    const std::string cached = x.cached.is_error() ? error_result(0x0F) : f64(x.cached.as_number());
    const std::string tokens = unhex(x.tokens), extra = unhex(x.extra);
    // An array formula takes two records: the cell's own, which merely points at itself, and a
    // 0x0221 record with the range and the real tokens. In both forms the array constants follow
    // the tokens outside the counted length.
    records[{at.row, at.col}] =
        x.array ? formula_rec(at.row, at.col, cached, exp_tok(at.row, at.col)) +
                      rec(0x0221, u16s({at.row, at.row}) + char(at.col) + char(at.col) + std::string(6, '\0') +
                                      with_cce(tokens) + extra)
                : rec(0x0006, cell_header(at.row, at.col) + cached + u16s({0}) + std::string(4, '\0') +
                                  with_cce(tokens) + extra);
  }
  std::string sheet;
  for (const auto& [_, r] : records) sheet += r;
  return xls({{"S", sheet}});
}

// Escapes the one special character these formulas contain. A formula with & or < would need more,
// both for valid XML here and for the comparison with the saved sheet.
std::string xml_text(std::string_view s) {
  std::string out;
  for (char ch : s) out += ch == '>' ? std::string("&gt;") : std::string(1, ch);
  return out;
}

// The xlsx workbook of the same data and the records' formulas, with the dynamic-array
// flag or without.
std::vector<std::uint8_t> legacy_records_xlsx(bool dynamic) {
  // Rows and the cells within them must be in ascending order in a worksheet, which the nested
  // maps provide.
  std::map<std::uint32_t, std::map<std::uint32_t, std::string>> cells;
  for (auto [r, c, v] : legacy_records_data()) {
    std::ostringstream s;
    s << "<c r=\"" << core::addr::CellRef{r, c}.a1() << "\"><v>" << v << "</v></c>";
    cells[r][c] = s.str();
  }
  for (const auto& x : kLegacyRecords) {
    const auto at = *core::addr::CellRef::parse(x.cell);
    // With the flag a formula is written as an array on its own cell plus the cm attribute.
    // Without it, just the records that were entered as arrays get the range. No formula has a
    // stored value, so its results must come from a recalculation.
    const std::string ref = dynamic || x.array ? " t=\"array\" ref=\"" + std::string(x.cell) + "\"" : "";
    cells[at.row][at.col] = "<c r=\"" + std::string(x.cell) + "\"" + (dynamic ? " cm=\"1\"" : "") + "><f" + ref + ">" +
                            xml_text(x.text) + "</f></c>";
  }
  std::string data;
  for (const auto& [r, row] : cells) {
    data += "<row r=\"" + std::to_string(r + 1) + "\">";
    for (const auto& [c, cell] : row) data += cell;
    data += "</row>";
  }
  const std::string zip = xlsx_fixtures::one_sheet_book(data);
  return {zip.begin(), zip.end()};
}

TEST(XlsResults, LegacyRecordsGiveTheirCachedResults) {
  using core::value::Value;
  const std::string file = legacy_records_book();
  auto r = read(file);
  ASSERT_TRUE(r) << r.error().display();
  auto& wb = r->first;
  for (const auto& w : r->second.warnings) EXPECT_EQ(w.find("Some formulas use"), std::string::npos) << w;
  // Runs three times on the same expectations: as read, after a recalculation, and after saving
  // and reopening. Besides the value it asks that each formula is still marked as legacy. Losing
  // that mark would switch it to dynamic-array evaluation, where several records give other
  // results.
  auto check = [](const model::workbook::Workbook& book, const char* stage) {
    for (const auto& x : kLegacyRecords) {
      const auto at = *core::addr::CellRef::parse(x.cell);
      const auto* c = book.sheets[0]->cells.get(at);
      ASSERT_TRUE(c && c->formula) << x.text;
      EXPECT_TRUE(c->formula->legacy()) << x.text << " " << stage;
      expect_value(book.sheets[0]->value(at), x.cached, std::string(x.cell) + " " + x.text + " " + stage);
    }
  };
  check(wb, "as read");
  calc::recalc::Calc calc;
  calc.recalc_all(wb);
  check(wb, "recalculated");

  // Saved as xlsx: each formula as its text reads without `@`, and no flag.
  auto saved = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
  ASSERT_TRUE(saved);
  const std::string xml = saved_sheet(wb);
  EXPECT_EQ(xml.find(" cm="), std::string::npos) << xml;
  EXPECT_EQ(xml.find("SINGLE"), std::string::npos) << xml;
  for (const auto& x : kLegacyRecords) {
    // Both kinds are written as one-cell arrays: those that were entered that way, and those whose
    // text alone would be read differently from their tokens.
    const std::string f = x.array || x.saved_array ? "<f t=\"array\" ref=\"" + std::string(x.cell) + "\">" : "<f>";
    // The closing quote belongs to the search, or L1 would also match L10 to L13. The comparison
    // is then limited to this cell's element, because several records have the same formula text.
    const auto at = xml.find("<c r=\"" + std::string(x.cell) + "\"");
    ASSERT_NE(at, std::string::npos) << x.cell;
    EXPECT_NE(xml.substr(at, xml.find("</c>", at) - at).find(f + xml_text(x.text) + "</f>"), std::string::npos)
        << x.text;
  }
  // openpyxl reads those formulas, and the results as saved.
  std::ostringstream want;
  // Seventeen significant digits are enough to bring any double back exactly, so the script
  // compares with the same number.
  want.precision(17);
  want << "{";
  for (const auto& x : kLegacyRecords) {
    want << "'" << x.cell << "': (r'''=" << x.text << "''', ";
    if (x.cached.is_number()) want << x.cached.as_number();
    else want << "'#VALUE!'";
    want << "),";
  }
  want << "}";
  // For an array formula openpyxl returns an object with the formula in its text attribute, while
  // an ordinary formula is a plain string. The getattr call handles both.
  const std::string script = "import sys, openpyxl\nwant = " + want.str() + R"PY(
fs = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
vs = openpyxl.load_workbook(sys.argv[1], data_only=True).worksheets[0]
for k, (f, v) in want.items():
    got = fs[k].value
    got = getattr(got, 'text', got)
    if got != f: print(k, 'formula', repr(got))
    g = vs[k].value
    if g != v and not (isinstance(v, float) and isinstance(g, (int, float)) and abs(g - v) < 1e-12): print(k, 'value', repr(g))
)PY";
  if (auto out = with_openpyxl(*saved, script)) {
    EXPECT_EQ(*out, "");
  }
  // Kept for the other readers (scripts/interop.sh): the records, the workbook saved from
  // them and what it holds.
  if (const char* keep = std::getenv("TALLYMOR_INTEROP_DIR")) {
    const std::string base = std::string(keep) + "/legacy_records";
    std::ofstream(base + ".xls", std::ios::binary) << file;
    std::ofstream(base + ".xlsx", std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
    std::ostringstream expect;
    expect.precision(17);
    expect << "{\"S\": {";
    for (const auto& x : kLegacyRecords) {
      // The address comparison is true for the first record alone, which gets no comma in front of
      // it.
      expect << (&x == kLegacyRecords ? "" : ", ") << "\"" << x.cell << "\": {\"f\": \"=" << x.text << "\", \"v\": ";
      if (x.cached.is_number()) expect << x.cached.as_number();
      else expect << "\"#VALUE!\"";
      expect << "}";
    }
    expect << "}}";
    std::ofstream(base + ".expect.json") << expect.str();
  }

  // Reopened; and the same formulas in xlsx workbooks without the flag and with it.
  auto again = xlsx::read::read_xlsx(*saved);
  ASSERT_TRUE(again);
  calc.recalc_all(again->first);
  check(again->first, "reopened");
  for (bool dynamic : {false, true}) {
    auto book = xlsx::read::read_xlsx(legacy_records_xlsx(dynamic));
    ASSERT_TRUE(book) << book.error().display();
    calc.recalc_all(book->first);
    for (const auto& x : kLegacyRecords) {
      // With the flag the dynamic result counts. Without it the plain result does, and where that
      // is empty, the one saved in the file.
      const Value want_value = dynamic ? x.dynamic : x.plain.is_empty() ? x.cached : x.plain;
      expect_value(book->first.sheets[0]->value(*core::addr::CellRef::parse(x.cell)), want_value,
                   std::string(x.text) + (dynamic ? " with the flag" : " without the flag"));
    }
  }
}

// Newer writers store "@" as a call of the hidden name "_xlfn.SINGLE": read as "@", it
// evaluates to the file's results and is saved as such files hold it, without the flag,
// where it takes one value of several (on one value it does nothing and is left out).
TEST(XlsResults, SingleNameIsImplicitIntersection) {
  using core::value::CellError;
  using core::value::Value;
  auto as = [](std::string tok, std::uint8_t cls) {
    tok[0] = static_cast<char>((tok[0] & 0x1F) | cls);
    return tok;
  };
  // Names 1 and 2: the hidden stand-ins of CONCAT and SINGLE.
  const std::string globals = name_rec(0x0E, "_xlfn.CONCAT", "") + name_rec(0x0E, "_xlfn.SINGLE", "");
  // The call counts two arguments, the name and the operand. The class goes on the call token,
  // since that says whether the one value or a reference is handed on.
  auto single = [&](std::string operand, std::uint8_t cls) { return name_tok(2) + operand + as(funcvar(2, 255), cls); };
  auto concat = [&](std::string a, std::string b) { return name_tok(1) + a + b + funcvar(3, 255); };
  // H10 holds 7, E16 holds 16, and F267:F273 hold their own row numbers. In H268 the row G10:J10
  // is cut by column H and gives 7, the column is cut by row 268 and gives 268, and joined they
  // make "7268".
  std::string sheet = rec(0x0203, cell_header(9, 7) + f64(7)) + rec(0x0203, cell_header(9, 8) + f64(8));
  for (std::uint32_t r = 266; r < 273; ++r) sheet += number(r, 5, r + 1.0);
  sheet += number(15, 4, 16);
  // H268 =CONCAT(@G10:J10,@F267:F273): H10 and F268.
  sheet += formula_rec(267, 7, kTextResult,
                       concat(single(area_tok(9, 9, 6, 9), 0x40), single(area_tok(266, 272, 5, 5), 0x20))) +
           rec(0x0207, ustr("7268"));
  // I14 =CONCAT(@F13:G15,@E16): two cells meet row 14.
  sheet += formula_rec(13, 8, error_result(0x0F),
                       concat(single(area_tok(12, 14, 5, 6), 0x40), single("\x24" + u16s({15, 4 | 0xC000}), 0x40)));
  // A1 =@(E16+1)*2: the operand keeps its parentheses.
  sheet += formula_rec(0, 0, f64(34),
                       single("\x24" + u16s({15, 4 | 0xC000}) + int_tok(1) + "\x03", 0x40) + int_tok(2) + "\x05");
  auto r = read(xls({{"S", sheet}}, globals));
  ASSERT_TRUE(r) << r.error().display();
  auto& wb = r->first;
  for (const auto& w : r->second.warnings) EXPECT_EQ(w.find("Some formulas use"), std::string::npos) << w;
  struct Want {
    core::addr::CellRef at;
    const char* formula;
    Value value;
    const char* file;
    const char* reopened;
  };
  const Want want[] = {
      {{267, 7}, "CONCAT(@G10:J10,@F267:F273)", Value("7268"),
       "t=\"str\"><f>_xlfn.CONCAT(_xlfn.SINGLE(G10:J10),_xlfn.SINGLE(F267:F273))</f>", "CONCAT(@G10:J10,@F267:F273)"},
      {{13, 8}, "CONCAT(@F13:G15,@E16)", Value(CellError::Value), "t=\"e\"><f>_xlfn.CONCAT(_xlfn.SINGLE(F13:G15),E16)</f>",
       "CONCAT(@F13:G15,E16)"},
      {{0, 0}, "@(E16+1)*2", Value(34.0), "<c r=\"A1\"><f>(E16+1)*2</f>", "(E16+1)*2"},
  };
  calc::recalc::Calc calc;
  for (const char* stage : {"as read", "recalculated"}) {
    for (const auto& w : want) {
      SCOPED_TRACE(std::string(w.formula) + " " + stage);
      const auto* c = wb.sheets[0]->cells.get(w.at);
      ASSERT_TRUE(c && c->formula);
      EXPECT_EQ(c->formula->text(), w.formula);
      EXPECT_EQ(wb.sheets[0]->value(w.at), w.value);
    }
    // Standing at the end of the pass, the recalculation leaves the first round to the values that
    // came from the file and the second to the computed ones.
    calc.recalc_all(wb);
  }
  const std::string xml = saved_sheet(wb);
  for (const auto& w : want) EXPECT_NE(xml.find(w.file), std::string::npos) << w.file << "\n" << xml;
  auto saved = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
  ASSERT_TRUE(saved);
  auto again = xlsx::read::read_xlsx(*saved);
  ASSERT_TRUE(again);
  calc.recalc_all(again->first);
  for (const auto& w : want) {
    EXPECT_EQ(again->first.sheets[0]->cells.get(w.at)->formula->text(), w.reopened);
    EXPECT_EQ(again->first.sheets[0]->value(w.at), w.value) << w.formula;
  }
}

}  // namespace xls_test
