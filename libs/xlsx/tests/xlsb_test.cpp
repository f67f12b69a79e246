// Binary workbook import: records, strings, package metadata, workbook, shared strings
// and worksheets, on files made by our own record writer.
#include "xlsx/xlsb.h"

#include "model/limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include <unistd.h>

#include "xlsb_writer.h"
#include "xlsx/import_limits.h"
#include "xlsx/sniff.h"

namespace xlsb_test {
namespace {

using namespace xlsb_writer;
using core::value::CellError;
using core::value::Value;
using xlsx::IoError;

// Hands on only the pointer and length of s, so the string has to outlive whatever reads the part.
// A temporary lasts until the end of the full statement, which is enough for a direct call; a
// Records or Bytes object that is kept needs a named string.
xlsx::xlsb::Part part(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// These two build the complete display text, prefix included, so the tests compare whole messages.
// big carries no "XLSB" of its own because some limit messages, such as the one on the number of
// sheets, don't name the format.
std::string bad(std::string_view m) { return "the file is not a valid spreadsheet: XLSB: " + std::string(m); }
std::string big(std::string_view m) { return "the file is too large: " + std::string(m); }

// All records of a part, or the error's text.
std::string walk(std::string_view bytes, std::vector<std::uint16_t>* types = nullptr, xlsx::ReadReport* rep = nullptr) {
  // Takes the skip warning when the caller passes no report, since next needs one to write to.
  xlsx::ReadReport local;
  xlsx::xlsb::Records r(part(bytes));
  for (;;) {
    // The result has two layers: a failed outer value is an error, and a good outer value with
    // nothing inside is the regular end of the part. Testing them in the other order would read
    // the value of a failed result.
    auto n = r.next(rep ? *rep : local);
    if (!n) return n.error().display();
    // The empty text stands for a clean end, so a case with an empty error expects the walk to
    // reach the end of the bytes.
    if (!*n) return "";
    if (types) types->push_back((*n)->type);
  }
}

TEST(XlsbRecords, HeadersAndBlocks) {
  struct Case {
    std::string bytes;
    std::vector<std::uint16_t> types;
    std::string error;
  };
  // Record 35 opens a block with a four-byte payload and 36 closes it. Record 37 opens one with a
  // 16-bit count and four bytes for each version, here 2 and 8 bytes; 38 closes it. The explicit
  // length in the string keeps the zero byte, which would otherwise end the literal.
  const std::string frt = rec(35, u32(1)), frt_end = rec(36), ac = rec(37, std::string("\x02\x00", 2) + std::string(8, 'v')), ac_end = rec(38);
  // A type takes a second byte when the first has its high bit set, and each byte gives seven
  // bits: 81 01 is 1 + 1 * 128 = 129. The high bit of the second byte is ignored, so 85 81 is 5 +
  // 128 = 133. 85 00 and 85 80 both come to 5, which fits in one byte, and are refused. The byte
  // or bytes after the type hold the payload size.
  const Case cases[] = {
      {std::string("\x81\x01\x00", 3), {129}, ""},
      {std::string("\x80\x01\x00", 3), {128}, ""},
      {std::string("\x85\x00\x00", 3), {}, bad("invalid two-byte record type")},
      {std::string("\x85\x80\x00", 3), {}, bad("invalid two-byte record type")},
      {std::string("\x85\x81\x00", 3), {133}, ""},
      {std::string("\x05\x80\x80\x80\x80", 5), {5}, ""},  // four size bytes, the last high bit ignored
      {std::string("\x05\xFF\xFF\xFF\x7F", 5), {}, bad("truncated record or string")},
      {"", {}, ""},
      {std::string("\x85", 1), {}, bad("truncated record or string")},
      {std::string("\x05\x83", 2), {}, bad("truncated record or string")},
      {rec(35, u32(1) + "x"), {}, bad("unexpected bytes after record payload")},
      {rec(35, "abc"), {}, bad("truncated record or string")},
      {ac + rec(1) + ac_end + rec(2), {2}, ""},
      {rec(37, std::string(2, '\0')), {}, bad("empty alternate-content version list")},
      {rec(37, std::string("\x02\x00", 2) + std::string(7, 'v')), {}, bad("truncated record or string")},
      {ac + frt_end, {}, bad("mismatched extension block end")},
      {ac + rec(38, "x"), {}, bad("mismatched extension block end")},
      {frt_end, {}, bad("mismatched extension block end")},
      {frt + rec(130) + frt_end + rec(7), {7}, ""},  // even an end record inside a block is skipped
      {frt + rec(1), {}, bad("unterminated extension block")},
  };
  for (const auto& c : cases) {
    std::vector<std::uint16_t> types;
    xlsx::ReadReport rep;
    EXPECT_EQ(walk(c.bytes, &types, &rep), c.error) << testing::PrintToString(c.bytes);
    // The types are compared only for clean walks; for a failing one the error's text is the whole
    // expectation.
    if (c.error.empty()) {
      EXPECT_EQ(types, c.types) << testing::PrintToString(c.bytes);
    }
  }
  // Sizes run over several bytes, seven bits each.
  xlsx::ReadReport rep;
  // One type byte and three size bytes: 127 + 127 * 128 + 127 * 16,384 = 2,097,151, the largest
  // size that three bytes can give. The payload is then filled to exactly that length, so a size
  // misread by even one leaves bytes that are taken for another record or a truncated one.
  std::string huge("\x05\xFF\xFF\x7F", 4);
  huge.resize(4 + 2'097'151, 'z');
  std::vector<std::uint16_t> types;
  EXPECT_EQ(walk(huge, &types), "");
  // A single entry shows that the long payload was passed over whole and none of its bytes were
  // read as a record header.
  EXPECT_EQ(types, std::vector<std::uint16_t>{5});
  // The skip warning is given once.
  walk(frt + frt_end + ac + ac_end, nullptr, &rep);
  // The walk above meets one block of each kind, and both share this one line.
  EXPECT_EQ(rep.warnings,
            std::vector<std::string>{"Unsupported XLSB future-record and alternate-content blocks were skipped."});
}

TEST(XlsbRecords, NestingAndCountLimits) {
  std::string nest64, nest65;
  for (int i = 0; i < 64; ++i) nest64 += rec(35, u32(0));
  // Copied before the closing records are added below, so nest65 is 65 openings with no end. It
  // fails on depth at the 65th opening, before the missing ends could be noticed.
  nest65 = nest64 + rec(35, u32(0));
  for (int i = 0; i < 64; ++i) nest64 += rec(36);
  EXPECT_EQ(walk(nest64), "");
  EXPECT_EQ(walk(nest65), bad("extension blocks nested too deeply"));

  std::string many;
  many.reserve(10'000'002);
  // Type 1 with size 0 is the shortest record there is, two bytes, which keeps the part small
  // while the count reaches the limit exactly.
  for (std::uint64_t i = 0; i < xlsx::xlsb::Records::kMaxRecords; ++i) many += std::string("\x01\x00", 2);
  EXPECT_EQ(walk(many), "");
  // The next record fails even inside a skipped block.
  std::string over = many.substr(2) + rec(35, u32(0)) + rec(36);
  EXPECT_EQ(walk(over), big("XLSB part contains too many records"));
}

TEST(XlsbRecords, EndAndStrings) {
  xlsx::ReadReport rep;
  {
    // A skipped block may stand after the end of the content: end reads past it and still
    // succeeds.
    const std::string block = rec(35, u32(0)) + rec(36);
    xlsx::xlsb::Records r(part(block));
    EXPECT_TRUE(r.end(0, rep).has_value());
  }
  {
    const std::string one = rec(1);
    xlsx::xlsb::Records r(part(one));
    EXPECT_EQ(r.end(0, rep).error().display(), bad("records after part end"));
    xlsx::xlsb::Records e(part(""));
    // A nonzero first argument fails with the same message although the part holds no record at
    // all.
    EXPECT_EQ(e.end(1, rep).error().display(), bad("records after part end"));
  }
  // Gives three kinds of result that can't be confused: the error's text, "null" for an absent
  // string, and "=" before a string that was read. Without the "=" an empty string would look like
  // no result.
  auto str = [](std::string bytes, std::uint32_t max, bool nullable) -> std::string {
    xlsx::xlsb::Bytes b(part(bytes));
    auto s = b.string(max, nullable);
    if (!s) return s.error().display();
    return *s ? "=" + **s : "null";
  };
  // The same bytes give both results: when null is allowed they mean no string, and when it isn't
  // they are taken as a length, which is over the limit.
  EXPECT_EQ(str(std::string(kNullString), 255, true), "null");
  EXPECT_EQ(str(std::string(kNullString), 255, false), big("XLSB string length exceeds its limit"));
  // The limit itself is allowed: 31 characters pass with a maximum of 31, and 32 fail.
  EXPECT_EQ(str(wstr(std::string(31, 'a')), 31, false), "=" + std::string(31, 'a'));
  EXPECT_EQ(str(wstr(std::string(32, 'a')), 31, false), big("XLSB string length exceeds its limit"));
  // Three ways to break a surrogate pair: a low half alone, a high half followed by an ordinary
  // letter, and a high half at the end of the text.
  EXPECT_EQ(str(units({0xDC00}), 10, false), bad("invalid UTF-16 string"));
  EXPECT_EQ(str(units({0xD800, 0x0041}), 10, false), bad("invalid UTF-16 string"));
  EXPECT_EQ(str(units({0xD800}), 10, false), bad("invalid UTF-16 string"));
  // D83D and DE00 join into one character: 3D * 400 + 200 + 10000 in hexadecimal is 1F600, which
  // takes four bytes in UTF-8. The next line covers characters of two and three bytes.
  EXPECT_EQ(str(units({0xD83D, 0xDE00}), 10, false), "=\xF0\x9F\x98\x80");
  EXPECT_EQ(str(units({0x00E9, 0x4E2D}), 10, false), "=\xC3\xA9\xE4\xB8\xAD");
  // The length counts 16-bit units, not bytes, so a length of 2 needs four bytes and the single
  // one here is too few.
  EXPECT_EQ(str(u32(2) + "a", 10, false), bad("truncated record or string"));
  EXPECT_EQ(str(wstr(""), 10, false), "=");

  auto rich = [](std::string bytes) -> std::string {
    xlsx::xlsb::Bytes b(part(bytes));
    bool cut = false;
    // cut is reported apart from the result because a shortened text is still a success; the
    // helper marks it with "|cut" so that one comparison covers both.
    auto s = xlsx::xlsb::rich_string(b, cut);
    if (!s) return s.error().display();
    // Bytes left over after the string are an error for this helper too, so a plain result means
    // the payload was used up exactly.
    if (auto d = b.done(); !d) return d.error().display();
    return *s + (cut ? "|cut" : "");
  };
  // The first byte holds flags: bit 0 says that formatting runs follow the text, bit 1 that
  // phonetic data does. A run is four bytes, so two runs need the eight given here.
  EXPECT_EQ(rich("\x01" + wstr("ab") + u32(2) + std::string(8, 'r')), "ab");
  // The count alone is refused. No run bytes follow it, yet the error is not about truncation, so
  // the limit is tested before the bytes are asked for.
  EXPECT_EQ(rich("\x01" + wstr("ab") + u32(32'768)), bad("too many rich-text runs"));
  EXPECT_EQ(rich("\x01" + wstr("ab") + u32(2) + std::string(7, 'r')), bad("truncated record or string"));
  // A flag byte of zero is written as std::string(1, '\0') because a "\0" literal added to a
  // string would count as empty, and the text's length would then be read from the wrong place.
  EXPECT_EQ(rich(std::string(1, '\0') + wstr("ab") + "junk"), bad("unexpected bytes after record payload"));
  EXPECT_EQ(rich(std::string(1, '\0') + u32(3) + "ab"), bad("truncated record or string"));
  // Phonetic data is dropped however its runs are laid out.
  for (const std::string& phonetic :
       {wstr("ph") + u32(1) + std::string(10, 'p') + "junk", wstr("ph") + u32(2) + std::string(12, 'p'),
        wstr("ph") + u32(32'768), wstr("ph"), std::string(), u32(900)}) {
    // The samples include a missing block, a count over the run limit and a length of 900 with no
    // text behind it. The text before them is still good, so none of these may turn into an error.
    EXPECT_EQ(rich("\x02" + wstr("ab") + phonetic), "ab") << testing::PrintToString(phonetic);
    // With both flags set the formatting runs come first and are still parsed, one run of four
    // bytes here; only what follows them is dropped unread.
    EXPECT_EQ(rich("\x03" + wstr("ab") + u32(1) + "rrrr" + phonetic), "ab") << testing::PrintToString(phonetic);
  }
  // Cell texts are cut to 32,767 characters, not refused; a surrogate pair is one.
  std::vector<std::uint16_t> long_units(32'766, 'a');
  // 32,766 letters and one surrogate pair make 32,767 characters, so the pair is kept whole and
  // the cut falls before 'b'. The lone low surrogate lies past the cut and therefore doesn't make
  // the text invalid.
  long_units.insert(long_units.end(), {0xD83D, 0xDE00, 'b', 0xDC00});
  EXPECT_EQ(rich(std::string(1, '\0') + units(long_units)), std::string(32'766, 'a') + "\xF0\x9F\x98\x80|cut");
  // A text of exactly the limit is not marked as cut.
  EXPECT_EQ(rich(std::string(1, '\0') + wstr(std::string(32'767, 'a'))), std::string(32'767, 'a'));
}

// ---- worksheets ----

std::string sheet_error(const std::string& bytes, std::vector<core::value::Text> strings = {}) {
  xlsx::xlsb::Totals totals;
  xlsx::ReadReport rep;
  auto s = xlsx::xlsb::worksheet(part(bytes), "S", strings, totals, rep);
  return s ? "" : s.error().display();
}

Value value_at(const std::string& bytes, std::uint32_t r, std::uint32_t c) {
  xlsx::xlsb::Totals totals;
  xlsx::ReadReport rep;
  auto s = xlsx::xlsb::worksheet(part(bytes), "S", {}, totals, rep);
  // The message after << is evaluated only when the check fails, so error() is not asked of a good
  // result.
  EXPECT_TRUE(s.has_value()) << s.error().display();
  // EXPECT_TRUE records the failure but goes on, and the ASSERT macros can't be used in a function
  // that returns a value, so this return guards the access below.
  if (!s) return {};
  const auto* cell = s->cells.get({r, c});
  // A cell that isn't stored and a stored cell with an empty value give the same answer. Tests
  // that care about the difference look at cells.get themselves.
  return cell ? cell->value : Value();
}

TEST(XlsbWorksheet, CellValues) {
  struct Case {
    std::string cell;
    Value want;
  };
  // The upper half of a double, which is what a type 2 record stores when it doesn't hold an
  // integer. Copying the bytes reads the bits without breaking the aliasing rules.
  auto top = [](double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return static_cast<std::uint32_t>(bits >> 32);
  };
  // A type 2 number keeps two flags in its low bits: 2 means that the upper 30 bits are a signed
  // integer, 1 that the value is divided by 100. So 6 is 1 * 4 + 2 and gives 1; 12,345 * 4 + 3
  // gives 12,345 / 100 = 123.45. With flag 2 clear the bits are the top of a double, and 1.0 with
  // flag 1 set gives 0.01.
  const Case cases[] = {
      {cell(2, 0, u32(6)), Value(1.0)},
      {cell(2, 0, u32(0xFFFFFFFE)), Value(-1.0)},
      {cell(2, 0, u32(12'345 * 4 + 3)), Value(123.45)},
      {cell(2, 0, u32(top(1.0))), Value(1.0)},
      {cell(2, 0, u32(top(1.0) | 1)), Value(0.01)},
      {cell(5, 0, f64(-2.5)), Value(-2.5)},
      {cell(9, 0, f64(7) + fmla(16'384)), Value(7.0)},
      {cell(4, 0, "\x01"), Value(true)},
      {cell(10, 0, std::string(1, '\0') + fmla()), Value(false)},
      {cell(3, 0, "\x2B"), Value(CellError::GettingData)},
      {cell(11, 0, "\x07" + fmla()), Value(CellError::Div0)},
      {cell(6, 0, wstr("inline")), Value("inline")},
      {cell(6, 0, wstr("")), Value("")},
      {cell(8, 0, wstr("cached") + fmla()), Value("cached")},
      {cell(62, 0, "\x01" + wstr("rich") + u32(1) + "rrrr"), Value("rich")},
      {cell(1, 0, ""), Value()},
  };
  for (const auto& c : cases) EXPECT_EQ(value_at(sheet(row(0) + c.cell), 0, 0), c.want) << testing::PrintToString(c.cell);

  struct Fail {
    std::string data;
    std::string error;
  };
  // Rows and columns must rise strictly, so a repeat fails as well as a step back. A blank cell
  // takes its column like any other: one in column 2 refuses a number in column 2. Indexes start
  // at zero, so 1,048,576 and 16,384 are each one past the last.
  const Fail fails[] = {
      {cell(5, 0, f64(1)), bad("cell before row header")},
      {row(5) + row(5), bad("row is out of bounds or unordered")},
      {row(5) + row(3), bad("row is out of bounds or unordered")},
      {row(1'048'576), bad("row is out of bounds or unordered")},
      {row(0) + cell(1, 2, "") + cell(5, 2, f64(1)), bad("column is out of bounds or unordered")},
      {row(0) + cell(5, 16'384, f64(1)), bad("column is out of bounds or unordered")},
      {merge(0, 0, 0, 1), bad("merge inside worksheet data")},
  };
  for (const auto& f : fails) EXPECT_EQ(sheet_error(sheet(f.data)), f.error) << testing::PrintToString(f.data);
  // The edges that are accepted.
  EXPECT_EQ(sheet_error(sheet(row(1'048'575) + cell(5, 16'383, f64(1)))), "");
  // Columns start again with each row, so column 0 may follow column 3 once a new header has come.
  // The 16 in the header's second field is accepted, while 17 is reported as damage in the next
  // test.
  EXPECT_EQ(sheet_error(sheet(row(0, 16) + cell(5, 3, f64(1)) + row(1) + cell(5, 0, f64(2)))), "");
}

// A damaged cell record costs its own cell and one report line; the cells around it and
// the rest of the file are read.
TEST(XlsbWorksheet, DamagedCellsAreSkipped) {
  const double inf = std::numeric_limits<double>::infinity();
  // Infinity has only zeros in its lower half and in the two flag bits of its upper half, so a
  // type 2 record can express it exactly. A number that isn't finite counts as damage, as the NaN
  // in the second entry does.
  std::uint64_t inf_bits;
  std::memcpy(&inf_bits, &inf, 8);
  // Every entry that has a column names column 1, between the good cells in columns 0 and 2. A
  // formula size of 0 or 16,385 is refused, while the 16,384 in CellValues is accepted.
  const std::string damaged[] = {
      cell(2, 1, u32(static_cast<std::uint32_t>(inf_bits >> 32))),
      cell(5, 1, f64(std::nan(""))),
      cell(3, 1, "\x2C"),
      cell(4, 1, "\x02"),
      cell(9, 1, f64(1) + fmla(0)),
      cell(9, 1, f64(1) + fmla(16'385)),
      cell(5, 1, f64(1) + "x"),
      cell(5, 1, "1234"),
      cell(6, 1, u32(5) + "ab"),  // a length past the record's end
      cell(6, 1, units({0xDC00})),
      cell(8, 1, wstr("cached") + std::string(2, '\0') + u32(40)),
      cell(7, 1, u32(2)),  // past the shared-string table
      rec(5, "\x01\x00"),  // not even a column
  };
  // Two strings make index 1 the last good one and index 2, used in the damaged list, the first
  // that points past the table.
  const std::vector<core::value::Text> strings = {core::value::Text("s0"), core::value::Text("s1")};
  for (const auto& d : damaged) {
    xlsx::xlsb::Totals totals;
    xlsx::ReadReport rep;
    // The part is a temporary and gone once this statement ends, so the sheet that comes back must
    // not point into its bytes. The good cells after the damaged one, in the same row and in the
    // next, show that the reader picks up again at the following record.
    auto s = xlsx::xlsb::worksheet(part(sheet(row(0) + cell(5, 0, f64(1)) + d + cell(7, 2, u32(1)) + row(1) +
                                              cell(5, 0, f64(2)))),
                                   "S", strings, totals, rep);
    ASSERT_TRUE(s.has_value()) << testing::PrintToString(d) << s.error().display();
    // The place stays without a stored cell rather than getting one with an empty value.
    EXPECT_EQ(s->cells.get({0, 1}), nullptr) << testing::PrintToString(d);
    EXPECT_EQ(s->cells.get({0, 0})->value, Value(1.0));
    EXPECT_EQ(s->cells.get({0, 2})->value, Value("s1"));
    EXPECT_EQ(s->cells.get({1, 0})->value, Value(2.0));
    // Only the three good cells count towards the workbook's limit.
    EXPECT_EQ(totals.cells, 3u);
    EXPECT_EQ(rep.warnings,
              std::vector<std::string>{"Damaged XLSB records were skipped; the cells or texts they held are left empty."})
        << testing::PrintToString(d);
  }
  // A row header whose fields after the row number are damaged still places its cells.
  for (const std::string& header : {row(4, 17), rec(0, u32(4) + "abc"), rec(0, u32(4))}) {
    xlsx::xlsb::Totals totals;
    xlsx::ReadReport rep;
    auto s = xlsx::xlsb::worksheet(part(sheet(header + cell(5, 0, f64(3)))), "S", {}, totals, rep);
    ASSERT_TRUE(s.has_value()) << s.error().display();
    EXPECT_EQ(s->cells.get({4, 0})->value, Value(3.0));
    EXPECT_EQ(rep.warnings.size(), 1u);
  }
  // Structure stays strict: a row header without its row number.
  EXPECT_EQ(sheet_error(sheet(rec(0, "ab"))), bad("truncated record or string"));
}

// Texts longer than a cell holds are cut with the warning every import gives.
TEST(XlsbWorksheet, LongTextsAreCut) {
  const std::string a(40'000, 'a');
  const std::vector<core::value::Text> strings = {core::value::Text("s")};
  // In the second and third records something follows the long text: a formula or a formatting
  // run. The reader has to move past all 40,000 characters, not just the ones it keeps, or it
  // would take text for those fields and report damage as well.
  for (const std::string& c : {cell(6, 0, wstr(a)), cell(8, 0, wstr(a) + fmla()), cell(62, 0, "\x01" + wstr(a) + u32(1) + "rrrr")}) {
    xlsx::xlsb::Totals totals;
    xlsx::ReadReport rep;
    auto s = xlsx::xlsb::worksheet(part(sheet(row(0) + c + cell(7, 1, u32(0)))), "S", strings, totals, rep);
    ASSERT_TRUE(s.has_value()) << s.error().display();
    EXPECT_EQ(s->cells.get({0, 0})->value, Value(std::string_view(a).substr(0, 32'767)));
    EXPECT_EQ(s->cells.get({0, 1})->value, Value("s"));
    // Comparing the whole list shows that the cut was not also counted as a damaged record.
    EXPECT_EQ(rep.warnings, std::vector<std::string>{std::string(xlsx::import::kCutTextWarning)});
  }
}

TEST(XlsbWorksheet, StructureAndMerges) {
  // A sheet is framed by 129 and 130, and its rows by 145 and 146 inside that. This one leaves out
  // 146; the next check leaves out both inner records and gets the same error.
  const std::string frame = rec(129) + rec(145) + rec(130);
  EXPECT_EQ(sheet_error(frame), bad("incomplete worksheet data"));
  EXPECT_EQ(sheet_error(rec(129) + rec(130)), bad("incomplete worksheet data"));
  EXPECT_EQ(sheet_error(""), bad("missing part begin record"));
  // The begin record must be empty. One with a payload is not accepted as a begin record at all,
  // hence the message that it is missing.
  EXPECT_EQ(sheet_error(rec(129, "x") + rec(130)), bad("missing part begin record"));
  EXPECT_EQ(sheet_error(rec(129) + row(0)), bad("row outside worksheet data"));
  EXPECT_EQ(sheet_error(rec(129) + rec(145) + rec(146) + rec(145) + rec(146) + rec(130)),
            bad("duplicate worksheet data"));
  EXPECT_EQ(sheet_error(rec(129) + rec(146) + rec(130)), bad("unexpected worksheet data end"));
  EXPECT_EQ(sheet_error(rec(129) + rec(145) + rec(146)), bad("missing worksheet end record"));
  // The frame is complete here, and a single ordinary record behind it is still refused.
  EXPECT_EQ(sheet_error(sheet("") + rec(1)), bad("records after part end"));

  xlsx::xlsb::Totals totals;
  xlsx::ReadReport rep;
  EXPECT_EQ(sheet_error(merge(0, 0, 0, 0) + sheet("")), bad("missing part begin record"));
  // Fails on the empty part but shares rep with the call below. The exact comparison of the
  // warnings at the end also shows that this failure left none behind.
  auto s = xlsx::xlsb::worksheet(part(""), "S", {}, totals, rep);
  // merge takes first row, last row, first column, last column. Merges are accepted before and
  // after the row data. Of the four here, (2, 1, 0, 0) has its rows reversed and (0, 0, 0, 16,384)
  // goes one column too far; these two are dropped and the sheet is still read.
  s = xlsx::xlsb::worksheet(part(rec(129) + merge(0, 0, 0, 0) + rec(145) + rec(146) + merge(2, 1, 0, 0) +
                                 merge(1, 2, 3, 4) + merge(0, 0, 0, 16'384) + rec(130)),
                            "S", {}, totals, rep);
  ASSERT_TRUE(s.has_value()) << s.error().display();
  ASSERT_EQ(s->merges.size(), 2u);
  // Rows 1 to 2 and columns 3 to 4, counted from zero, are D2:E3. It sits at index 1 after the
  // one-cell merge that came before the row data.
  EXPECT_EQ(core::addr::RangeRef(s->merges[1]).a1(), "D2:E3");
  EXPECT_EQ(rep.warnings, std::vector<std::string>{"Invalid XLSB merged ranges were skipped."});
}

TEST(XlsbWorksheet, TotalsAcrossTheWorkbook) {
  // Blank cells are not counted; the limit applies to the whole import.
  xlsx::xlsb::Totals totals;
  // One below the limit of 16,777,216. The blank cell adds nothing and the number adds one, so the
  // total lands on the limit, which is still allowed.
  totals.cells = 16'777'215;
  xlsx::ReadReport rep;
  auto s = xlsx::xlsb::worksheet(part(sheet(row(0) + cell(1, 0, "") + cell(5, 1, f64(1)))), "S", {}, totals, rep);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(totals.cells, 16'777'216u);
  // The same totals go in again, already full, so this sheet fails on its first number although it
  // is tiny by itself.
  s = xlsx::xlsb::worksheet(part(sheet(row(0) + cell(5, 1, f64(1)))), "S", {}, totals, rep);
  EXPECT_EQ(s.error().display(), big("the workbook has more than 16,777,216 cells"));
  // Resets the cells and puts the decoded text at one byte below 256 MiB, which is 268,435,456
  // bytes. The two letters of "ab" then go over the limit.
  totals = {0, 268'435'455};
  s = xlsx::xlsb::worksheet(part(sheet(row(0) + cell(6, 1, wstr("ab")))), "S", {}, totals, rep);
  EXPECT_EQ(s.error().display(), big("XLSB decoded text exceeds 256 MiB"));
}

// ---- workbook and shared strings ----

TEST(XlsbWorkbook, SheetListAndProperties) {
  auto wb_error = [](const std::string& bytes) {
    auto wb = model::workbook::Workbook::create();
    xlsx::ReadReport rep;
    auto r = xlsx::xlsb::workbook(part(bytes), wb, rep);
    return r ? std::string() : r.error().display();
  };
  // An empty rel writes the null marker instead of an empty string, which is how a sheet without a
  // relationship is stored. The other fields are the visibility, the sheet's ID and its name.
  auto sh = [](std::uint32_t state, std::uint32_t tab, std::string rel = "rId1") {
    return rec(156, u32(state) + u32(tab) + (rel.empty() ? std::string(kNullString) : wstr(rel)) + wstr("S"));
  };
  struct Case {
    std::string bytes;
    std::string error;
  };
  // The accepted values run from 0 to 2 for the visibility and from 1 to 65,535 for the ID, with
  // the first value outside tested for each. A null relationship passes at this stage, and record
  // 24, which is none of the sheet records, is skipped.
  const Case cases[] = {
      {"", bad("missing part begin record")},
      {rec(131) + rec(143) + rec(144) + rec(132), ""},
      {rec(131) + rec(24, "name") + rec(143) + sh(0, 1) + sh(1, 65'535, "") + rec(144) + rec(132), ""},
      {rec(131) + rec(143) + rec(144) + rec(143) + rec(144) + rec(132), bad("duplicate worksheet list")},
      {rec(131) + rec(144) + rec(132), bad("unexpected worksheet list end")},
      {rec(131) + sh(0, 1) + rec(132), bad("worksheet outside the worksheet list")},
      {rec(131) + rec(143) + sh(3, 1) + rec(144) + rec(132), bad("invalid sheet visibility")},
      {rec(131) + rec(143) + sh(0, 0) + rec(144) + rec(132), bad("invalid worksheet ID")},
      {rec(131) + rec(143) + sh(0, 65'536) + rec(144) + rec(132), bad("invalid worksheet ID")},
      {rec(131) + rec(143) + rec(132), bad("incomplete worksheet list")},
      {rec(131) + rec(132), bad("incomplete worksheet list")},
      {rec(131) + rec(143) + rec(144), bad("missing workbook end record")},
      {rec(131) + rec(143, "x") + rec(144) + rec(132), bad("unexpected bytes after record payload")},
  };
  for (const auto& c : cases) EXPECT_EQ(wb_error(c.bytes), c.error) << testing::PrintToString(c.bytes);

  std::string list;
  // The entries share one ID, one relationship and one name. That is accepted here, so this reader
  // doesn't check them for duplicates; equal names are dealt with when the whole package is read.
  for (std::size_t i = 0; i < model::workbook::kMaxSheets; ++i) list += sh(0, 1);
  EXPECT_EQ(wb_error(rec(131) + rec(143) + list + rec(144) + rec(132)), "");
  // The extra entry has visibility 2 and no relationship, the form that a package import skips as
  // a module sheet. It counts towards the limit all the same.
  EXPECT_EQ(wb_error(rec(131) + rec(143) + list + sh(2, 1, "") + rec(144) + rec(132)), big("the workbook has more than 4,096 sheets"));

  auto wb = model::workbook::Workbook::create();
  xlsx::ReadReport rep;
  // The lowest bit of the first field selects the 1904 date system. The record is honoured even
  // though it comes after the sheet list.
  ASSERT_TRUE(xlsx::xlsb::workbook(part(rec(131) + rec(143) + rec(144) + rec(153, u32(1) + u32(0) + wstr("x")) + rec(132)),
                                   wb, rep));
  EXPECT_EQ(wb.date_system, core::date::DateSystem::D1904);
}

TEST(XlsbWorkbook, SharedStrings) {
  // The two declared counts are separate from the number of items written, so a case can make them
  // disagree. extra goes in just before the end record.
  auto sst = [](std::uint32_t total, std::uint32_t unique, int items, std::string extra = {}) {
    std::string b = rec(159, u32(total) + u32(unique));
    for (int i = 0; i < items; ++i) b += rec(19, std::string(1, '\0') + wstr("s" + std::to_string(i)));
    return b + extra + rec(160);
  };
  auto run = [](const std::string& bytes) {
    xlsx::xlsb::Totals t;
    xlsx::ReadReport rep;
    auto r = xlsx::xlsb::shared_strings(part(bytes), t, rep);
    return r ? std::to_string(r->size()) : r.error().display();
  };
  EXPECT_EQ(run(sst(3, 3, 3)), "3");
  EXPECT_EQ(run(sst(3, 3, 2)), bad("shared-string count does not match records"));
  EXPECT_EQ(run(sst(3, 3, 4)), bad("too many shared-string items"));
  // The total counts uses and can't be less than the number of distinct strings, so 2 against 3 is
  // refused before any item is read. The next line is one over the limit of 16,777,216.
  EXPECT_EQ(run(sst(2, 3, 3)), big("invalid or oversized shared-string count"));
  EXPECT_EQ(run(sst(16'777'217, 16'777'217, 0)), big("invalid or oversized shared-string count"));
  // A count the part cannot hold is refused by its records, never reserved.
  EXPECT_EQ(run(sst(16'777'216, 16'777'216, 1)), bad("shared-string count does not match records"));
  // Unlike the workbook part, which skips records it doesn't use, this part accepts nothing but
  // items between its begin and end.
  EXPECT_EQ(run(sst(1, 1, 1, rec(39, "name"))), bad("unexpected shared-string record"));
  EXPECT_EQ(run(rec(19)), bad("missing shared-string begin record"));
  // Counts of zero are valid in themselves; what fails is the missing end.
  EXPECT_EQ(run(rec(159, u32(0) + u32(0))), bad("missing shared-string end record"));

  // A damaged item keeps its place as an empty text; a long one is cut.
  xlsx::xlsb::Totals t;
  xlsx::ReadReport rep;
  // Cells refer to these strings by position. If the damaged second item, which claims 9
  // characters and holds two bytes, were dropped, "d" would move from index 3 to 2 and later cells
  // would show the wrong text.
  auto r = xlsx::xlsb::shared_strings(part(rec(159, u32(4) + u32(4)) + rec(19, std::string(1, '\0') + wstr("a")) +
                                           rec(19, std::string(1, '\0') + u32(9) + "xy") +
                                           rec(19, std::string(1, '\0') + wstr(std::string(40'000, 'l'))) +
                                           rec(19, std::string(1, '\0') + wstr("d")) + rec(160)),
                                      t, rep);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ((*r)[1], core::value::Text(""));
  EXPECT_EQ((*r)[2], core::value::Text(std::string(32'767, 'l')));
  EXPECT_EQ((*r)[3], core::value::Text("d"));
  EXPECT_EQ(rep.warnings, (std::vector<std::string>{"Damaged XLSB records were skipped; the cells or texts they held are left empty.",
                                                    std::string(xlsx::import::kCutTextWarning)}));
}

// ---- package metadata ----

std::string meta(std::string_view xml, std::string_view ns = xlsx::xlsb::kContentTypesNs, std::string_view root = "Types") {
  auto r = xlsx::xlsb::metadata(part(xml), ns, root);
  if (!r) return r.error().display();
  std::string out;
  for (const auto& e : *r) {
    out += e.name + "(";
    for (const auto& [k, v] : e.attrs) out += k + "=" + v + ";";
    out += ")";
  }
  return out;
}

TEST(XlsbMetadata, StrictReading) {
  const std::string ct = "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"";
  std::string deep = "<Types " + ct + ">";
  // The root and 255 elements make 256 levels, which is accepted. The result is only "a()" because
  // an entry is made for a direct child of the root, not for what is nested in it.
  for (int i = 0; i < 255; ++i) deep += "<a>";
  for (int i = 0; i < 255; ++i) deep += "</a>";
  deep += "</Types>";
  std::string deeper = "<Types " + ct + ">";
  // One level more, and left unclosed: the depth error comes at the opening tag, before the
  // missing ends matter.
  for (int i = 0; i < 256; ++i) deeper += "<a>";
  struct Case {
    std::string xml;
    std::string want;
  };
  // Elements are matched by namespace, so ct:Override counts while Other, which has none, is
  // dropped. Attributes with a prefix are dropped too. In values, references are resolved and a
  // tab becomes a space, giving "<AB c". The byte positions count from the start: 7 for "<Types ",
  // 68 for the namespace attribute and 1 for ">" put the first child at 76, and "</b>" after the
  // three bytes of "<a>" at 79.
  const Case cases[] = {
      {"<!DOCTYPE Types [<!ENTITY x 'y'>]><Types " + ct + "/>", bad("DOCTYPE in package metadata is unsupported")},
      {"<Types/>", bad("invalid package metadata root")},
      {"<Types " + ct + "/><Types " + ct + "/>", bad("invalid package metadata root")},
      {"<ct:Types xmlns:ct=\"http://schemas.openxmlformats.org/package/2006/content-types\"><ct:Override PartName=\"/a\"/>"
       "<Other/></ct:Types>",
       "Override(PartName=/a;)"},
      {"<?xml version=\"1.0\"?>\n<!-- c -->\n<Types " + ct + "><Default Extension=\"bin\" r:id=\"x\" "
       "xmlns:r=\"urn:r\" a=\"&lt;&#65;&#x42;\tc\"/></Types>",
       "Default(Extension=bin;a=<AB c;)"},
      {"x<Types " + ct + "/>", bad("text outside package metadata")},
      {deep, "a()"},
      {deeper, bad("package metadata is nested too deeply")},
      {"<Types " + ct + "><Default a=\"&bogus;\"/></Types>",
       "the file contains invalid XML: unsupported reference in attribute at byte 0"},
      {"<Types " + ct + ">", bad("incomplete package metadata")},
      {"", bad("incomplete package metadata")},
      {"<Types " + ct + "></Types></Types>", bad("unexpected metadata end")},
      {"<Types " + ct + "><a></b></Types>", "the file contains invalid XML: mismatched end tag at byte 79"},
      {"<Types " + ct + "><a x='1' x='2'/></Types>", "the file contains invalid XML: duplicate attribute at byte 76"},
      {"<Types " + ct + "><p:a/></Types>", "the file contains invalid XML: unbound namespace prefix at byte 76"},
  };
  for (const auto& c : cases) {
    std::string got = meta(c.xml);
    // A wanted text that ends in "at byte 0" leaves the position open: its last 9 characters are
    // cut off and only the rest has to match. The other cases compare the position too.
    if (c.want.ends_with("at byte 0")) {
      EXPECT_TRUE(got.starts_with(c.want.substr(0, c.want.size() - 9))) << c.xml << " -> " << got;
    } else {
      EXPECT_EQ(got, c.want) << c.xml;
    }
  }
}

// The package is opened on a view of bytes, so the caller keeps the string alive for as long as
// the package is used.
xlsx::package::Package open_zip(const std::string& bytes) {
  auto p = xlsx::package::Package::open(part(bytes));
  EXPECT_TRUE(p.has_value());
  return std::move(*p);
}

TEST(XlsbMetadata, RelationshipsAndTypes) {
  // The zip holds the relationships of xl/workbook.bin and nothing else, so any other source shows
  // what happens when a part has none.
  auto rels_of = [](std::string body, std::string source = "xl/workbook.bin") -> std::string {
    std::string bytes = xlsx_fixtures::zip(
        {{"xl/_rels/workbook.bin.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + body +
              "</Relationships>"}});
    // Holds the bytes that the package reads from. A call replaces them only after the package of
    // the call before is gone.
    static std::string keep;
    keep = bytes;
    auto pkg = open_zip(keep);
    auto r = xlsx::xlsb::relationships(pkg, source);
    if (!r) return r.error().display();
    std::string out;
    for (const auto& rel : *r) out += rel.id + "|" + rel.kind + "|" + rel.target + (rel.external ? "|ext" : "") + ";";
    return out;
  };
  auto one = [](std::string attrs) { return "<Relationship " + attrs + "/>"; };
  const std::string t = "Type=\"" + std::string(kRelNs) + "worksheet\"";
  EXPECT_EQ(rels_of(one("Id=\"\" " + t + " Target=\"a\"")), bad("relationship has no ID"));
  EXPECT_EQ(rels_of(one("Id=\"rId1\" " + t + " Target=\"a\"") + one("Id=\"rId1\" " + t + " Target=\"b\"")),
            bad("duplicate relationship ID"));
  // IDs are compared with case, so rId1 and RID1 are two relationships. Targets are resolved
  // against the folder of the source, which turns "a" into xl/a.
  EXPECT_EQ(rels_of(one("Id=\"rId1\" " + t + " Target=\"a\"") + one("Id=\"RID1\" " + t + " Target=\"b\"")),
            "rId1|worksheet|xl/a;RID1|worksheet|xl/b;");
  EXPECT_EQ(rels_of(one("Id=\"r\" Target=\"a\"")), bad("relationship has no type"));
  EXPECT_EQ(rels_of(one("Id=\"r\" " + t)), bad("relationship has no target"));
  // The second namespace is accepted as well and cut down to the same short kind. An empty target
  // resolves to the source's folder itself, xl.
  EXPECT_EQ(rels_of(one("Id=\"r\" Type=\"http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument\" "
                        "Target=\"\"")),
            "r|officeDocument|xl;");
  // An unknown type is kept with a mark instead of failing, so that the caller decides. A target
  // with a leading slash starts at the package root and loses the slash.
  EXPECT_EQ(rels_of(one("Id=\"r\" Type=\"urn:x\" Target=\"/a.bin\"")), "r|unsupported:urn:x|a.bin;");
  // The mode must be spelled "External" to count, so this target is still resolved inside the
  // package: one step up from xl gives x.bin. The next line has the right spelling and keeps its
  // target as written.
  EXPECT_EQ(rels_of(one("Id=\"r\" " + t + " Target=\"../x.bin\" TargetMode=\"external\"")), "r|worksheet|x.bin;");
  EXPECT_EQ(rels_of(one("Id=\"r\" " + t + " Target=\"http://h/x\" TargetMode=\"External\"")),
            "r|worksheet|http://h/x|ext;");
  EXPECT_EQ(rels_of("", "xl/other.bin"), bad("missing relationships for xl/other.bin"));

  auto types = [](std::string body) {
    auto r = xlsx::xlsb::metadata(
        part("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">" + body + "</Types>"),
        xlsx::xlsb::kContentTypesNs, "Types");
    EXPECT_TRUE(r.has_value());
    return *r;
  };
  auto check = [](const std::vector<xlsx::xlsb::Entry>& t, std::string_view part_name, std::string_view want) {
    auto r = xlsx::xlsb::check_type(t, part_name, want);
    return r ? std::string() : r.error().display();
  };
  // Both entries differ in case from the parts looked up below, and the part name also has a
  // leading slash that the lookups lack; they still match.
  const auto t1 = types("<Override PartName=\"/XL/Workbook.bin\" ContentType=\"application/vnd.ms-excel.main\"/>"
                        "<Default Extension=\"BIN\" ContentType=\"application/vnd.ms-excel.worksheet\"/>");
  EXPECT_EQ(check(t1, "xl/workbook.bin", "application/vnd.ms-excel.main"), "");
  EXPECT_EQ(check(t1, "xl/worksheets/sheet1.bin", "application/vnd.ms-excel.worksheet"), "");
  // The Override for this part wins. The Default for its extension would have given the wanted
  // type, but it isn't used once the part has an entry of its own.
  EXPECT_EQ(check(t1, "xl/workbook.bin", "application/vnd.ms-excel.worksheet"),
            bad("wrong or missing content type for xl/workbook.bin"));
  EXPECT_EQ(check(t1, "xl/x.xml", "application/vnd.ms-excel.worksheet"), bad("wrong or missing content type for xl/x.xml"));
  // The macro-enabled type is taken as equal to the main type, but only when a main type is
  // wanted: the worksheet check two lines down still fails.
  const auto t2 = types("<Default Extension=\"bin\" ContentType=\"application/vnd.ms-excel.sheet.binary.macroEnabled.main\"/>");
  EXPECT_EQ(check(t2, "xl/workbook.bin", "application/vnd.ms-excel.main"), "");
  EXPECT_EQ(check(t2, "xl/s.bin", "application/vnd.ms-excel.worksheet"), bad("wrong or missing content type for xl/s.bin"));
}

// ---- whole packages ----

std::string read_error(const std::string& bytes) {
  auto r = xlsx::xlsb::read_xlsb(part(bytes));
  return r ? "" : r.error().display();
}

TEST(XlsbRead, ValuesMergesAndReport) {
  const std::vector<std::string> strings = {"shared one", "shared two"};
  // Has one cell of each common kind. The merge is the second argument because it must stand after
  // the row data; inside it the sheet would be refused.
  const std::string s1 = sheet(row(0) + cell(2, 0, u32(12'345 * 4 + 3)) + cell(5, 1, f64(0.5)) + cell(7, 2, u32(1)) +
                                   cell(6, 3, wstr("inline")) + row(2) + cell(4, 0, "\x01") + cell(3, 1, "\x2A") +
                                   cell(9, 2, f64(42) + fmla()),
                               merge(3, 4, 0, 1));
  const std::string s2 = sheet(row(0) + cell(7, 0, u32(0)));
  // A sheet is given as name, relationship ID, visibility and data. "Mod" has visibility 2 and no
  // data, which makes it a module sheet that is skipped rather than an error.
  auto bytes = package({{"Data", "", 1, s1}, {"Mod", "", 2, ""}, {"Two", "", 0, s2}}, &strings, true);
  EXPECT_EQ(xlsx::sniff(bytes), xlsx::Sniff::Xlsb);
  EXPECT_TRUE(xlsx::xlsb::is_xlsb(part(bytes)));
  auto r = xlsx::xlsb::read_xlsb(part(bytes));
  ASSERT_TRUE(r.has_value()) << r.error().display();
  const auto& [wb, rep] = *r;
  ASSERT_EQ(wb.sheets.size(), 2u);
  EXPECT_EQ(wb.date_system, core::date::DateSystem::D1904);
  // The index counts the sheets that were kept. "Data" is hidden and "Mod" is gone, so the first
  // visible sheet is "Two" at index 1.
  EXPECT_EQ(wb.active_sheet, 1u);
  const auto& a = *wb.sheets[0];
  EXPECT_EQ(a.name, "Data");
  EXPECT_EQ(a.visibility, model::sheet::Visibility::Hidden);
  EXPECT_EQ(a.value({0, 0}), Value(123.45));
  EXPECT_EQ(a.value({0, 1}), Value(0.5));
  EXPECT_EQ(a.value({0, 2}), Value("shared two"));
  EXPECT_EQ(a.value({0, 3}), Value("inline"));
  EXPECT_EQ(a.value({2, 0}), Value(true));
  EXPECT_EQ(a.value({2, 1}), Value(CellError::NA));
  EXPECT_EQ(a.value({2, 2}), Value(42.0));
  // Only the saved result 42 is taken over; the formula that came with it leaves no trace in the
  // cell.
  EXPECT_FALSE(a.cells.get({2, 2})->formula);
  ASSERT_EQ(a.merges.size(), 1u);
  EXPECT_EQ(a.merges[0].a1(), "A4:B5");
  EXPECT_EQ(wb.sheets[1]->value({0, 0}), Value("shared one"));
  ASSERT_GE(rep.warnings.size(), 2u);
  EXPECT_TRUE(rep.warnings[0].starts_with("XLSB data-only import: formulas become their saved results"));
  EXPECT_EQ(rep.warnings[1], "XLSB module sheets were skipped.");
}

// Shared strings with phonetic guides, their runs laid out shorter than the ten bytes
// a run takes in the format's documentation, and a workbook-properties record without
// its code name: the whole grid of 72 cells is read.
TEST(XlsbRead, PhoneticStringsAndShortProperties) {
  const std::vector<std::uint16_t> nihon = {0x65E5, 0x672C};                  // two kanji
  const std::vector<std::uint16_t> reading = {0x30CB, 0x30DB, 0x30F3};       // their katakana reading
  std::vector<std::string> strings;
  // The table is written by hand here because it needs phonetic data. strings holds the same texts
  // without it and serves as the expected values.
  std::string sst = rec(159, u32(8) + u32(8));
  for (int i = 0; i < 8; ++i) {
    std::vector<std::uint16_t> text = nihon;
    text.push_back(static_cast<std::uint16_t>('0' + i));
    strings.push_back("\xE6\x97\xA5\xE6\x9C\xAC" + std::to_string(i));
    // fExtStr: the phonetic text, one run of three 16-bit fields.
    sst += rec(19, "\x02" + units(text) + units(reading) + u32(1) + std::string("\x00\x00\x00\x00\x02\x00", 6));
  }
  sst += rec(160);
  std::string data;
  // Eight rows of nine columns make the 72 cells. Columns 0, 3 and 6 refer to shared strings, so a
  // table that lost or moved an item would show up as wrong text.
  for (std::uint32_t r = 0; r < 8; ++r) {
    data += row(r);
    for (std::uint32_t c = 0; c < 9; ++c)
      data += c % 3 == 0 ? cell(7, c, u32((r + c) % 8)) : cell(5, c, f64(r * 10.0 + c));
  }
  auto bytes = package({{"Sheet1", "", 0, sheet(data)}}, &strings, false,
                       "application/vnd.ms-excel.sheet.binary.macroEnabled.main", sst);
  auto r = xlsx::xlsb::read_xlsb(part(bytes));
  ASSERT_TRUE(r.has_value()) << r.error().display();
  const auto& sh = *r->first.sheets[0];
  EXPECT_EQ(sh.cells.len(), 72u);
  EXPECT_EQ(sh.value({0, 0}), Value(std::string_view(strings[0])));
  // Row 7, column 6 uses string 13 % 8 = 5, and row 7, column 8 holds 7 * 10 + 8 = 78.
  EXPECT_EQ(sh.value({7, 6}), Value(std::string_view(strings[(7 + 6) % 8])));
  EXPECT_EQ(sh.value({7, 8}), Value(78.0));
  EXPECT_EQ(r->second.warnings.size(), 1u);

  auto wb = model::workbook::Workbook::create();
  xlsx::ReadReport rep;
  // The record in three lengths: the first field alone, that field and a second one, and
  // everything with extra bytes at the end. The date flag is in the first field, so each of them
  // must set it without a warning.
  for (const std::string& props : {rec(153, u32(1)), rec(153, u32(1) + u32(0)), rec(153, u32(1) + u32(0) + wstr("x") + "more")}) {
    ASSERT_TRUE(xlsx::xlsb::workbook(part(rec(131) + props + rec(143) + rec(144) + rec(132)), wb, rep));
    EXPECT_EQ(wb.date_system, core::date::DateSystem::D1904);
    // Puts the default back so that the next pass can't succeed on the value the last one left.
    wb.date_system = core::date::DateSystem::D1900;
  }
  EXPECT_TRUE(rep.warnings.empty());
}

TEST(XlsbRead, PackageFailures) {
  const std::string ok = sheet(row(0) + cell(5, 0, f64(1)));
  struct Case {
    std::string bytes;
    std::string error;
  };
  // The content types are present but list nothing, so a case gets past that part and fails on its
  // relationships, or on the type of the workbook part that they name.
  auto with_main = [&](std::string rels) {
    return xlsx_fixtures::zip(
        {{"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
         {"_rels/.rels", rels}});
  };
  // The cases follow the package from the outside in: content types, root relationships, the
  // workbook's type, then the sheets. A sheet's optional fifth field is its relationship kind: a
  // chart sheet is skipped and leaves no worksheet, while an unknown kind is an error at once.
  const Case cases[] = {
      {with_main(xlsb_writer::rels_xml({})), bad("expected one workbook relationship")},
      {with_main(xlsb_writer::rels_xml({{"a", {"officeDocument", "x.bin"}}, {"b", {"officeDocument", "y.bin"}}})),
       bad("expected one workbook relationship")},
      {with_main(xlsb_writer::rels_xml({{"a", {"officeDocument", "xl/workbook.bin"}}})),
       bad("wrong or missing content type for xl/workbook.bin")},
      {xlsx_fixtures::zip({{"_rels/.rels", xlsb_writer::rels_xml({})}}), bad("missing content types")},
      {xlsx_fixtures::zip({{"[Content_Types].xml",
                            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"}}),
       bad("missing relationships for ")},
      {package({{"Data", "", 0, ok}}, nullptr, false,
               "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"),
       bad("wrong or missing content type for xl/workbook.bin")},
      {package({{"Data", "", 0, ok}, {"DATA", "", 0, ok}}), ""},  // renamed, not refused
      {package({{"Data", "", 0, sheet(row(5) + row(3))}}), bad("row is out of bounds or unordered")},
      {package({{"Chart", "", 0, ok, "chartsheet"}}), bad("no supported worksheets")},
      {package({{"Odd", "", 0, ok, "customSheet"}}), bad("unknown sheet relationship type")},
      {package({{"Null", "", 0, ""}}), bad("worksheet relationship is null")},
      {package({{"Data", "rId9", 0, ""}, {"X", "", 0, ok}}), bad("worksheet relationship is missing")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_error(c.bytes), c.error);
    // Where the workbook part can't be found or has the wrong type, is_xlsb must say no as well.
    // The choice goes by the error's text; "worksheet relationship" doesn't contain "workbook
    // relationship", so the sheet errors aren't included.
    if (c.error.find("workbook relationship") != std::string::npos || c.error.find("content type") != std::string::npos) {
      EXPECT_FALSE(xlsx::xlsb::is_xlsb(part(c.bytes)));
    }
  }
}

TEST(XlsbRead, ActiveSheetRenamesAndSkippedSheets) {
  const std::string ok = sheet(row(0) + cell(5, 0, f64(1)));
  // Visibility 1 and 2 are both hidden, so the third sheet, the first visible one, becomes active.
  auto r = xlsx::xlsb::read_xlsb(part(package({{"H", "", 1, ok}, {"V", "", 2, ok}, {"Data", "", 0, ok}})));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first.active_sheet, 2u);
  r = xlsx::xlsb::read_xlsb(part(package({{"H", "", 1, ok}, {"V", "", 2, ok}})));
  ASSERT_TRUE(r);
  // With no visible sheet to choose, the first one is active.
  EXPECT_EQ(r->first.active_sheet, 0u);

  r = xlsx::xlsb::read_xlsb(part(package({{"Data", "", 0, ok}, {"DATA", "", 0, ok}, {"History", "", 0, ok},
                                          {"Chart", "", 0, ok, "chartsheet"}})));
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->first.sheets.size(), 3u);
  // Names are compared without case, so "DATA" clashes with "Data" and gets a number.
  EXPECT_EQ(r->first.sheets[1]->name, "DATA (2)");
  // Excel reserves the name "History", so a sheet can't keep it and gets a general name instead.
  EXPECT_EQ(r->first.sheets[2]->name, "Sheet1");
  // Searched rather than compared by position, so this test doesn't depend on the order or number
  // of the other warnings.
  const auto& w = r->second.warnings;
  EXPECT_NE(std::find(w.begin(), w.end(),
                      "Some XLSB sheet names were shortened or renamed to valid, unique XLSX sheet names."),
            w.end());
  EXPECT_NE(std::find(w.begin(), w.end(), "XLSB non-worksheet sheets were skipped."), w.end());
}

// The values as the reference spreadsheet program's CSV export shows them.
TEST(XlsbRead, ReadsAsTheOracleDoes) {
  // Needs the office program to be installed, so the test is skipped unless the variable is set.
  if (!std::getenv("TALLYMOR_SOFFICE")) GTEST_SKIP() << "LibreOffice checks run from scripts/interop.sh";
  const std::vector<std::string> strings = {"alpha"};
  // One row with a cell in each of seven columns. The formula cell's saved result and its formula
  // are both given 9, so it makes no difference whether the program recalculates.
  const std::string s = sheet(row(0) + cell(2, 0, u32(12'345 * 4 + 3)) + cell(5, 1, f64(2.5)) + cell(7, 2, u32(0)) +
                              cell(6, 3, wstr("beta")) + cell(4, 4, "\x01") + cell(3, 5, "\x07") +
                              cell(9, 6, f64(9) + fmla_int(9)));
  const std::string bytes = package({{"Data", "", 0, s}}, &strings);
  namespace fs = std::filesystem;
  // The process ID keeps test runs that happen at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("xlsb-oracle-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  { std::ofstream(dir / "t.xlsb", std::ios::binary) << bytes; }
  // The stream above lives only inside its braces, so the file is written out and closed before
  // the command reads it. Pointing HOME at the folder keeps the program's profile out of the
  // user's own and lets it be removed along with the rest.
  std::string cmd = "cd " + dir.string() + " && HOME=" + dir.string() + " timeout 120 soffice --headless --convert-to csv t.xlsb >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(dir / "t.csv");
  std::string line;
  // The sheet has a single row, so the first line is the whole export.
  std::getline(in, line);
  fs::remove_all(dir);
  auto r = xlsx::xlsb::read_xlsb(part(bytes));
  ASSERT_TRUE(r);
  std::string ours;
  for (std::uint32_t c = 0; c < 7; ++c) {
    if (c) ours += ",";
    Value v = r->first.sheets[0]->value({0u, c});
    // Booleans are spelled out here to match the export, which writes TRUE and FALSE; the other
    // values use their own display text.
    ours += v.is_bool() ? (v.as_bool() ? "TRUE" : "FALSE") : v.display();
  }
  EXPECT_EQ(line, ours);
}

}  // namespace
}  // namespace xlsb_test
