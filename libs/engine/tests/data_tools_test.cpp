/*
 * Exercises splitting text into columns and removing duplicate rows, at two levels. The splitter
 * and the key comparison are called directly and checked against tables and against a plainer or
 * deliberately degraded variant on seeded random input. The commands run through an Agent: a sheet
 * is filled, the command runs, and the cells are read back, often once more after an undo. The
 * final test also covers sorting, on ranges large enough to take another path for recalculation.
 */
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "cmd/data_parts.h"
#include "core/text.h"
#include "test_util.h"

namespace data_tools_test {

using engine_test::Agent;
using engine_test::json;

using Fields = std::vector<std::string>;

// The shown texts of a row's cells from column A to `last` ("" for an empty cell).
Fields row_texts(Agent& a, int row, char last) {
  Fields out;
  // Builds one-letter column names, so last has to lie between A and Z.
  for (char c = 'A'; c <= last; ++c) out.push_back(a.value(std::string(1, c) + std::to_string(row)).display());
  return out;
}

TEST(SplitDelimited, Rules) {
  using engine::cmd::data::split_delimited;
  struct Case {
    std::string text;
    std::u32string delimiters;
    bool consecutive;
    char32_t qualifier;
    Fields fields;
  };
  // A qualifier opens or closes quoting wherever it stands, so in "abqqcd" the first q opens, the
  // second closes and neither is kept, while inside quotes a doubled q gives one q. Merging
  // delimiters still leaves the empty field before a leading one. A quoted empty field adds no
  // text, so the commas on both sides of it merge as well.
  const Case cases[] = {
      {"a,b,,c", U",", false, U'"', {"a", "b", "", "c"}},
      {"a,b,,c", U",", true, U'"', {"a", "b", "c"}},
      {"x;qy;zq;w", U";", false, U'q', {"x", "y;z", "w"}},
      {"qabqqcdq", U";", false, U'q', {"abqcd"}},
      {"abqqcd", U";", false, U'q', {"abcd"}},
      {",a", U",", true, U'"', {"", "a"}},
      {"a,\"\",b", U",", true, U'"', {"a", "b"}},
      {"", U",", false, U'"', {""}},
      {" a | b ", U"|", false, U'"', {" a ", " b "}},
      {"\u00e9\u00e8,\u00e0", U",", false, U'"', {"\u00e9\u00e8", "\u00e0"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(split_delimited(c.text, c.delimiters, c.consecutive, c.qualifier), c.fields) << c.text;
}

// The splitter reads ASCII delimiters a byte at a time; it must split as the reading
// by characters does, multi-byte and malformed sequences included.
Fields split_by_characters(std::string_view text, std::u32string_view delimiters, bool consecutive, char32_t qualifier) {
  // Starting with one empty field makes an empty text split into one field and not into none.
  Fields out{""};
  // ended stays true from a delimiter until some text is added. Qualifiers leave it alone, which
  // is why a quoted empty field doesn't stop delimiters from merging.
  bool quoted = false, ended = false;
  for (std::size_t i = 0; i < text.size();) {
    // The start of the character is kept so that its original bytes are copied, which preserves
    // malformed sequences exactly as they came.
    const std::size_t at = i;
    const char32_t c = core::text::next_cp(text, i);
    if (c == qualifier) {
      // Looks one character ahead on a copy of the position; i moves on only when the second
      // qualifier is there, otherwise that character is read normally in the next round.
      std::size_t j = i;
      if (!quoted) {
        quoted = true;
      } else if (j < text.size() && core::text::next_cp(text, j) == qualifier) {
        out.back() += text.substr(at, i - at);  // a doubled qualifier stands for itself
        i = j;
      } else {
        quoted = false;
      }
      continue;
    }
    if (!quoted && delimiters.find(c) != std::u32string_view::npos) {
      if (!(consecutive && ended)) out.emplace_back();
      ended = true;
      continue;
    }
    out.back() += text.substr(at, i - at);
    ended = false;
  }
  return out;
}

TEST(SplitDelimited, BytesSplitAsCharactersOnRandomTexts) {
  using engine::cmd::data::split_delimited;
  // Besides whole characters there are cut-off sequences, a stray continuation byte and an invalid
  // byte. Joined at random, a cut-off lead byte can meet a delimiter, which is where reading by
  // bytes and by characters could part ways.
  const std::string_view pieces[] = {"a", "bc", ",", ";", " ", "\"", "q", "\t", "\u00e9", "\u20ac", "\xF0\x9F\x98\x80",
                                     "\xC3", "\xE2\x82", "\x80", "\xC3,", "\xFF"};
  // The set with q overlaps the qualifier in some rounds; the reference tests for the qualifier
  // first, so q then quotes and doesn't split. The empty set must never split.
  const std::u32string delimiter_sets[] = {U",", U",;", U"\t ", U";q", U""};
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 gen(48);
  for (int n = 0; n < 4000; ++n) {
    std::string text;
    for (int k = gen() % 14; k > 0; --k) text += pieces[gen() % std::size(pieces)];
    const std::u32string& delimiters = delimiter_sets[gen() % std::size(delimiter_sets)];
    const bool consecutive = gen() % 2;
    const char32_t qualifier = gen() % 3 == 0 ? U'q' : U'"';
    ASSERT_EQ(split_delimited(text, delimiters, consecutive, qualifier), split_by_characters(text, delimiters, consecutive, qualifier))
        << text << " consecutive " << consecutive;
  }
}

TEST(TextToColumns, DelimiterParameters) {
  struct Case {
    std::string text;
    json params;
    Fields row;
  };
  // Without parameters only the tab splits. An empty delimiter is ignored, and an empty qualifier
  // still leaves the double quote working. fixedWidths holds cut positions, not widths: 5 and 10
  // cut twelve letters into 5, 5 and 2. Out of order, 10 then 5 gives the first ten letters, an
  // empty field, then everything from position 5. An empty list still selects fixed width, so the
  // comma is not used, and fields cut this way lose their outer spaces.
  const Case cases[] = {
      {"a,b,,c", {{"delimiters", {","}}}, {"a", "b", "", "c"}},
      {"a,b,,c", {{"delimiters", {","}}, {"treatConsecutive", true}}, {"a", "b", "c", ""}},
      {"a\tb,c", json::object(), {"a", "b,c", "", ""}},
      {"a,b|c", {{"delimiters", json::array()}, {"other", "|"}}, {"a,b", "c", "", ""}},
      {"a,b;c", {{"delimiters", {",", ""}}, {"other", ";;"}}, {"a", "b", "c", ""}},
      {"\"a,b\",c", {{"delimiters", {","}}, {"textQualifier", ""}}, {"a,b", "c", "", ""}},
      {"ABCDEFGHIJKL", {{"fixedWidths", {5, 10}}}, {"ABCDE", "FGHIJ", "KL", ""}},
      {"ABCDEFGHIJKL", {{"fixedWidths", {10, 5}}}, {"ABCDEFGHIJ", "", "FGHIJKL", ""}},
      {"ABC", {{"fixedWidths", {5, 10}}}, {"ABC", "", "", ""}},
      {" a,b ", {{"fixedWidths", json::array()}, {"delimiters", {","}}}, {"a,b", "", "", ""}},
      {"AB   CD", {{"fixedWidths", {5}}}, {"AB", "CD", "", ""}},
  };
  for (const auto& c : cases) {
    Agent a;
    a.ok("cell.set", {{"cell", "A1"}, {"input", c.text}});
    json p = c.params;
    // No destination is given, so the fields start in A1 itself and replace the text they came
    // from.
    p["range"] = "A1";
    a.ok("data.textToColumns", p);
    EXPECT_EQ(row_texts(a, 1, 'D'), c.row) << c.text << " " << c.params.dump();
  }
}

TEST(TextToColumns, FieldsKeepTheirText) {
  Agent a;
  // The leading apostrophe enters the whole string as text and is not part of it, so the first
  // field is 007.
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{"'007,=x,12,-3.5,1e3,TRUE,2024-01-02"}}}});
  a.ok("data.textToColumns", {{"range", "A1"}, {"delimiters", {","}}});
  struct Case {
    std::string cell;
    core::value::Value value;
  };
  const Case cases[] = {
      {"A1", core::value::Value::text("007")}, {"B1", core::value::Value::text("=x")},
      {"C1", core::value::Value::number(12)},   {"D1", core::value::Value::number(-3.5)},
      {"E1", core::value::Value::text("1e3")},  {"F1", core::value::Value::text("TRUE")},
      {"G1", core::value::Value::text("2024-01-02")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(a.value(c.cell), c.value) << c.cell;
    // The field "=x" in particular must land as text and not be entered as a formula.
    EXPECT_FALSE(a.cell(c.cell)->formula) << c.cell;
  }
}

// A field becomes a number only when the number shows as the field itself.
TEST(TextToColumns, NumbersOnlyWhenTheyShowAsWritten) {
  using core::value::Value;
  struct Case {
    std::string field;
    Value value;
  };
  // 1.10 would show as 1.1 and -0 as 0, so both stay text. Fifteen significant digits still become
  // a number, as in 999999999999999 and 123456789.123456, while sixteen stay text.
  const Case cases[] = {
      {"0", Value::number(0)},
      {"-0", Value::text("-0")},
      {"0.25", Value::number(0.25)},
      {"-12", Value::number(-12)},
      {"1.10", Value::text("1.10")},
      {"12.50", Value::text("12.50")},
      {"5.", Value::text("5.")},
      {"0.000123", Value::number(0.000123)},
      {"0.0000000001", Value::text("0.0000000001")},
      {"999999999999999", Value::number(999999999999999.0)},
      {"1234567890123456", Value::text("1234567890123456")},
      {"123456789.123456", Value::number(123456789.123456)},
      {"0.1234567890123456", Value::text("0.1234567890123456")},
      {"-0.5", Value::number(-0.5)},
  };
  // The fields are joined by semicolons, which none of them contains, so field k comes back in
  // column k of row 1.
  std::string joined;
  for (const auto& c : cases) joined += (joined.empty() ? "" : ";") + c.field;
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{"'" + joined}}}});
  a.ok("data.textToColumns", {{"range", "A1"}, {"delimiters", {";"}}});
  for (std::uint32_t k = 0; k < std::size(cases); ++k) {
    const std::string cell = core::addr::CellRef{0, k}.a1();
    EXPECT_EQ(a.value(cell), cases[k].value) << cases[k].field;
  }
}

TEST(TextToColumns, DestinationReplaceAndEdges) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", json::parse(R"([["a,b"],["c,d"],["e"]])")}});
  a.ok("data.textToColumns", {{"range", "A1:A3"}, {"delimiters", {","}}, {"destination", "C1"}});
  EXPECT_EQ(row_texts(a, 1, 'D'), (Fields{"a,b", "", "a", "b"}));
  // A text without a delimiter gives one field, so only C3 is filled and D3 stays empty.
  EXPECT_EQ(row_texts(a, 3, 'D'), (Fields{"e", "", "e", ""}));
  // Cells in the way are not overwritten without being asked.
  EXPECT_EQ(a.fails("data.textToColumns", {{"range", "A1:A3"}, {"delimiters", {","}}, {"destination", "B1"}}),
            "There's already data in Sheet1!C1. Do you want to replace it? (Run again with replace: true to "
            "overwrite.)");
  // B1 was free and only C1 was in the way, yet B1 is still empty: the check comes before any
  // write.
  EXPECT_EQ(row_texts(a, 1, 'D'), (Fields{"a,b", "", "a", "b"}));
  a.ok("data.textToColumns", {{"range", "A1:A3"}, {"delimiters", {","}}, {"destination", "B1"}, {"replace", true}});
  // The split now fills B2 and C2 only. The last "d" is left over from the earlier split into C
  // and D.
  EXPECT_EQ(row_texts(a, 2, 'D'), (Fields{"c,d", "c", "d", "d"}));
  // An empty field would clear the cell it lands on, so that cell counts as in the way too.
  EXPECT_EQ(a.fails("data.textToColumns", {{"range", "A1"}, {"delimiters", {"b"}}}),
            "There's already data in Sheet1!B1. Do you want to replace it? (Run again with replace: true to "
            "overwrite.)");
  // Fields running past the last column, and rows past the last row, are refused.
  a.ok("cell.set", {{"cell", "XFC1"}, {"input", "x,y,z"}});
  // Three fields need three columns, but from XFC on there are only XFC and XFD.
  EXPECT_EQ(a.fails("data.textToColumns", {{"range", "XFC1"}, {"delimiters", {","}}}),
            "The split text will not fit on the sheet. Choose a different destination.");
  EXPECT_EQ(a.value("XFC1").display(), "x,y,z");
  EXPECT_EQ(a.fails("data.textToColumns", {{"range", "A1:A2"}, {"destination", "A1048576"}}),
            "The split text will not fit on the sheet. Choose a different destination.");
  EXPECT_NE(a.fails("data.textToColumns", {{"range", "A1"}, {"destination", "nowhere"}}).find("destination"),
            std::string::npos);
  // Refused commands leave no undo step, so these two undos take back the XFC1 entry and then the
  // replacing split, which brings back the result of the split at C1.
  a.ok("edit.undo");  // the XFC1 entry
  a.ok("edit.undo");
  EXPECT_EQ(row_texts(a, 2, 'D'), (Fields{"c,d", "", "c", "d"}));
}

TEST(TextToColumns, EmptyFieldsClearAndRepeatsStayApart) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", json::parse(R"([["x,,y"],["x,,y"],[12.5],["x,z,y"]])")}});
  a.ok("range.setValues", {{"range", "B1"}, {"values", json::parse(R"([["old"],["old"],["old"],["old"]])")}});
  auto& wb = a.doc().workbook_mut();
  const auto bold = wb.styles.derive(0, [](model::style::Style& s) { s.font.bold = true; });
  wb.sheet_mut(0)->set_cell(engine_test::at("B2"), model::cell::Cell(core::value::Value::text("old"), {}, bold));
  a.ok("data.textToColumns", {{"range", "A1:A4"}, {"delimiters", {","}}, {"replace", true}});
  EXPECT_EQ(row_texts(a, 1, 'D'), (Fields{"x", "", "y", ""}));
  EXPECT_EQ(row_texts(a, 2, 'D'), (Fields{"x", "", "y", ""}));
  // The number gives a single field, so nothing is written to B3 and "old" stays. Only an empty
  // field that the split really produced clears a cell.
  EXPECT_EQ(row_texts(a, 3, 'D'), (Fields{"12.5", "old", "", ""}));
  EXPECT_EQ(row_texts(a, 4, 'D'), (Fields{"x", "z", "y", ""}));
  EXPECT_EQ(a.value("A3"), core::value::Value::number(12.5));
  // An empty field clears the value but the cell keeps its format.
  EXPECT_EQ(a.cell("B1"), nullptr);
  // Stops the test here if the cell is gone, since the next lines read through the pointer. B1 had
  // no format and vanished entirely; B2 remains as an empty cell carrying bold.
  ASSERT_NE(a.cell("B2"), nullptr);
  EXPECT_EQ(a.cell("B2")->style, bold);
  EXPECT_TRUE(a.cell("B2")->value.is_empty());
  a.ok("edit.undo");
  EXPECT_EQ(row_texts(a, 2, 'D'), (Fields{"x,,y", "old", "", ""}));
}

TEST(TextToColumns, TextFormatKeepsNumbersAsText) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "x,12"}});
  auto& wb = a.doc().workbook_mut();
  const auto text = wb.styles.derive(0, [](model::style::Style& s) { s.num_fmt = model::style::NumFmt::create("@"); });
  // The cell has a format but no value, so it doesn't count as data in the way and the split needs
  // no replace. Its text format is what keeps 12 from becoming a number.
  wb.sheet_mut(0)->set_cell(engine_test::at("B1"), model::cell::Cell(core::value::Value(), {}, text));
  a.ok("data.textToColumns", {{"range", "A1"}, {"delimiters", {","}}});
  EXPECT_EQ(a.value("B1"), core::value::Value::text("12"));
}

// A long column is split in runs of rows on several threads: every row lands on its own
// row whatever the band the destination starts in, a row that does not fit anywhere in
// the column refuses the whole split, and undo puts the column back.
TEST(TextToColumns, LongColumnsSplitRowByRow) {
  using core::value::Value;
  constexpr std::uint32_t kRows = 20'000;
  // Row 5 reads "t5,5,x y" and row 6 "t6,6", so the number of fields differs from row to row and a
  // misplaced row shows up in the second field.
  auto text_of = [](std::uint32_t k) {
    return "t" + std::to_string(k % 50) + "," + std::to_string(k) + (k % 5 == 0 ? ",x y" : "");
  };
  // The source begins at row index 6, so one destination starts two rows above it and the other 64
  // rows below.
  for (std::uint32_t dest_row : {4u, 70u}) {
    SCOPED_TRACE(dest_row);
    Agent a;
    auto& sheet = a.sheet_mut();
    for (std::uint32_t k = 0; k < kRows; ++k) sheet.set_value({6 + k, 0}, Value(text_of(k)));
    const std::string dest = "C" + std::to_string(dest_row + 1);
    a.ok("data.textToColumns", {{"range", "A7:A" + std::to_string(6 + kRows)}, {"delimiters", {","}}, {"destination", dest}});
    const auto& s = a.sheet();
    for (std::uint32_t k = 0; k < kRows; ++k) {
      const std::uint32_t r = dest_row + k;
      ASSERT_EQ(s.value({r, 2}), Value::text("t" + std::to_string(k % 50))) << k;
      ASSERT_EQ(s.value({r, 3}), Value(double(k))) << k;
      ASSERT_EQ(s.value({r, 4}), k % 5 == 0 ? Value::text("x y") : Value()) << k;
    }
    // The row just past the last one must stay empty, so no run of rows wrote beyond its end.
    EXPECT_EQ(s.value({dest_row + kRows, 2}), Value());
    a.ok("edit.undo");
    EXPECT_EQ(a.sheet().value({dest_row + 100, 3}), Value());
    EXPECT_EQ(a.sheet().value({6 + 12'345, 0}), Value(text_of(12'345)));
  }
  Agent a;
  auto& sheet = a.sheet_mut();
  // Column index 16382 is XFC. Two fields just fit, so row 15,000 with its three is the only one
  // that runs off the sheet.
  for (std::uint32_t k = 0; k < kRows; ++k) sheet.set_value({k, 16382}, Value(k == 15'000 ? "a,b,c" : "a,b"));
  EXPECT_EQ(a.fails("data.textToColumns", {{"range", "XFC1:XFC" + std::to_string(kRows)}, {"delimiters", {","}}}),
            "The split text will not fit on the sheet. Choose a different destination.");
  // Not even the rows that would have fitted were written.
  EXPECT_EQ(a.value("XFD1"), Value());
}

// Keys that share a hash are still told apart: every row hashing alike gives the same
// split as the real hash, on rows of numbers, texts differing in case and empty cells.
TEST(RemoveDuplicates, SharedHashesStillCompareKeys) {
  using core::value::Value;
  using engine::cmd::data::first_of_each_key;
  // Holds pairs that differ only in case, accented letters included, beside a number and a
  // boolean. The lists below store pointers into it, so it must outlive them unchanged.
  const std::vector<Value> pool{Value::number(1), Value::number(2), Value::text("a"), Value::text("A"),
                                Value::text("b"), Value::text("\u00c9t\u00e9"), Value::text("\u00e9T\u00c9"), Value(true)};
  std::mt19937 gen(5);
  for (int round = 0; round < 20; ++round) {
    const std::size_t width = 1 + round % 3, rows = 1 + gen() % 60;
    std::vector<const Value*> values;
    for (std::size_t k = 0; k < rows * width; ++k) {
      // One pick past the end of the pool stands for an empty cell, passed as a null pointer.
      const std::size_t pick = gen() % (pool.size() + 1);
      values.push_back(pick == pool.size() ? nullptr : &pool[pick]);
    }
    std::vector<std::uint32_t> kept, dropped, kept_alike, dropped_alike;
    first_of_each_key(values, width, engine::cmd::data::key_row_hash, kept, dropped);
    // A constant hash sends every row to the same place, so only the comparison of keys can keep
    // different rows apart.
    first_of_each_key(values, width, [](const Value* const*, std::size_t) -> std::uint64_t { return 7; }, kept_alike,
                      dropped_alike);
    EXPECT_EQ(kept_alike, kept) << round;
    EXPECT_EQ(dropped_alike, dropped) << round;
    // Each row index has to land in exactly one of the two lists.
    EXPECT_EQ(kept.size() + dropped.size(), rows);
  }
  // "a" and "A" are one key, 1 and "1" are not; an empty cell matches only an empty cell.
  const Value one = Value::number(1), one_text = Value::text("1"), a = Value::text("a"), big_a = Value::text("A");
  const std::vector<const Value*> values{&a, &big_a, &one, &one_text, nullptr, &one, nullptr};
  std::vector<std::uint32_t> kept, dropped;
  first_of_each_key(values, 1, [](const Value* const*, std::size_t) -> std::uint64_t { return 0; }, kept, dropped);
  // Rows 0, 2, 3 and 4 are the first "a", 1, "1" and empty cell. Row 1 repeats "a" in capitals,
  // row 5 the number and row 6 the empty cell.
  EXPECT_EQ(kept, (std::vector<std::uint32_t>{0, 2, 3, 4}));
  EXPECT_EQ(dropped, (std::vector<std::uint32_t>{1, 5, 6}));
}

// A header and rows of (A, B, C) values.
void table(Agent& a, const json& rows) { a.ok("range.setValues", {{"range", "A1"}, {"values", rows}}); }

TEST(RemoveDuplicates, KeepsFirstOfEachKeyAndClosesUp) {
  Agent a;
  table(a, json::parse(R"([["Fruit","N","M"],["Apple",1,"x"],["apple",2,"y"],["Pear",3,"z"],["APPLE",4,"w"],
                           ["Pear",5,"v"]])"));
  // Lies beside the range in a row that gets cleared, to show that only the columns of the range
  // close up.
  a.ok("cell.set", {{"cell", "D5"}, {"input", "keep"}});
  // The three spellings of apple are one key and the two pears another, so 5 data rows leave 2.
  // The header is in neither count.
  EXPECT_EQ(a.ok("data.removeDuplicates", {{"range", "A1:C6"}, {"header", true}, {"columns", {"A"}}}),
            (json{{"removed", 3}, {"remaining", 2}}));
  EXPECT_EQ(row_texts(a, 2, 'C'), (Fields{"Apple", "1", "x"}));
  EXPECT_EQ(row_texts(a, 3, 'C'), (Fields{"Pear", "3", "z"}));
  // The rows freed at the bottom of the range are emptied.
  for (int r = 4; r <= 6; ++r) EXPECT_EQ(row_texts(a, r, 'C'), (Fields{"", "", ""})) << r;
  EXPECT_EQ(a.value("D5").display(), "keep");
  a.ok("edit.undo");
  EXPECT_EQ(row_texts(a, 6, 'C'), (Fields{"Pear", "5", "v"}));
}

TEST(RemoveDuplicates, KeysAreValuesNotShownTexts) {
  Agent a;
  // As whole percentages 0.501 and 0.499 both show 50%, and 1 shows the same digit as the text "1"
  // without being equal to it. Only the second 0.501 repeats a value, so 6 rows leave 5.
  table(a, json::parse(R"([["K"],[0.501],[0.499],[1],["'1"],[0.05],[0.501]])"));
  auto& wb = a.doc().workbook_mut();
  const auto pct = wb.styles.derive(0, [](model::style::Style& s) { s.num_fmt = model::style::NumFmt::create("0%"); });
  for (int r = 2; r <= 7; ++r) wb.sheet_mut(0)->set_style(engine_test::at("A" + std::to_string(r)), pct);
  EXPECT_EQ(a.ok("data.removeDuplicates", {{"range", "A1:A7"}, {"header", true}}),
            (json{{"removed", 1}, {"remaining", 5}}));
}

TEST(RemoveDuplicates, ColumnsAndHeader) {
  struct Case {
    json params;
    json result;
  };
  // Rows: (H, h), (a, 1), (b, 1), (a, 2), (H, h).
  const Case cases[] = {
      {{{"columns", {"B"}}, {"header", true}}, {{"removed", 1}, {"remaining", 3}}},
      {{{"columns", {"$a", "1B", -1}}, {"header", true}}, {{"removed", 1}, {"remaining", 3}}},
      {{{"columns", {0, 1}}, {"header", false}}, {{"removed", 1}, {"remaining", 4}}},
      {json::object(), {{"removed", 0}, {"remaining", 4}}},  // the header guess takes row 1 out
      {{{"header", "no"}, {"columns", "A"}}, {{"removed", 0}, {"remaining", 4}}},
  };
  // Keyed on B below the header, the second 1 goes. In the mixed list only "$a" is usable, so the
  // second "a" goes. Without a header the last row repeats the first. A header that isn't a
  // boolean and columns that aren't a list act as if absent: the header is guessed and both
  // columns form the key, so nothing repeats.
  for (const auto& c : cases) {
    Agent a;
    table(a, json::parse(R"([["H","h"],["a",1],["b",1],["a",2],["H","h"]])"));
    json p = c.params;
    p["range"] = "A1:B5";
    EXPECT_EQ(a.ok("data.removeDuplicates", p), c.result) << c.params.dump();
  }
  Agent a;
  table(a, json::parse(R"([["H"],["a"],["b"]])"));
  // A key list with nothing usable is refused instead of keeping only the first row.
  EXPECT_EQ(a.fails("data.removeDuplicates", {{"range", "A1:A3"}, {"columns", {"ABCD", -2}}}),
            "invalid parameters for `columns`: no usable key column in `columns`");
  // An empty list is refused too, unlike a missing one, which compares all columns.
  EXPECT_EQ(a.fails("data.removeDuplicates", {{"range", "A1:A3"}, {"columns", json::array()}}),
            "invalid parameters for `columns`: no usable key column in `columns`");
  EXPECT_EQ(a.value("A3").display(), "b");
}

TEST(RemoveDuplicates, MovedFormulasFollowTheirRow) {
  Agent a;
  table(a, json::parse(R"([["K","V"],["a",1],["a",2],["b",3]])"));
  // Row 4 moves up to row 3 when the second "a" goes, so its relative reference has to become B3
  // and still give 3 * 10.
  a.ok("cell.set", {{"cell", "C4"}, {"input", "=B4*10"}});
  a.ok("cell.set", {{"cell", "C2"}, {"input", "=B2*10"}});
  a.ok("data.removeDuplicates", {{"range", "A1:C4"}, {"header", true}, {"columns", {"A"}}});
  ASSERT_TRUE(a.cell("C3")->formula);
  EXPECT_EQ(a.cell("C3")->formula->text(), "B3*10");
  EXPECT_EQ(a.value("C3").as_number(), 30);
  // The row the formula left holds no cell any more, not just an empty value.
  EXPECT_EQ(a.cell("C4"), nullptr);
}

// Past the 200,000 cells listed one by one, a workbook without formulas is not
// recalculated: a formula typed afterwards reads the moved values, and a formula that
// was there before the edit still follows it.
TEST(LargeDataEdits, FormulasBeforeAndAfterSeeTheEdit) {
  // Four columns of 60,000 rows make 240,000 cells, above the 200,000 limit.
  constexpr std::uint32_t kRows = 60'000;
  using core::value::Value;
  // Column B holds the row index and C repeats every 1,000 rows, so removing duplicates on C
  // leaves exactly the first 1,000 rows.
  auto rows_of = [](Agent& a) {
    auto& s = a.sheet_mut();
    for (std::uint32_t r = 0; r < kRows; ++r) {
      s.set_value({r, 0}, Value("k" + std::to_string(r)));
      s.set_value({r, 1}, Value(double(r)));
      s.set_value({r, 2}, Value(double(r % 1000)));
      s.set_value({r, 3}, Value("t"));
    }
  };
  auto texts_of = [](Agent& a) {
    auto& s = a.sheet_mut();
    for (std::uint32_t r = 0; r < kRows; ++r) s.set_value({r, 0}, Value("a,b,c,d," + std::to_string(r)));
  };
  struct Case {
    std::string_view id;
    std::function<void(Agent&)> fill;
    json params;
    std::string watch;  // the formula in H1
    double before, after;
  };
  const std::string all = "A1:D" + std::to_string(kRows);
  // Sorting downwards brings the last index, 59,999, to B1. Removing duplicates empties B1001, so
  // 1000 + 1 becomes 0 + 1. Splitting puts the row index in column E, so E7 goes from empty to 6
  // and doubles to 12.
  const Case cases[] = {
      {"data.sort", rows_of, {{"range", all}, {"header", false}, {"keys", json::array({json{{"column", "B"}, {"order", "desc"}}})}},
       "=B1", 0, kRows - 1},
      {"data.removeDuplicates", rows_of, {{"range", all}, {"header", false}, {"columns", {"C"}}}, "=B1001+1", 1001, 1},
      {"data.textToColumns", texts_of, {{"range", "A1:A" + std::to_string(kRows)}, {"delimiters", {","}}}, "=E7*2", 0, 12},
  };
  for (const Case& c : cases)
    for (bool early : {true, false}) {
      SCOPED_TRACE(std::string(c.id) + (early ? " with a formula before" : " without formulas"));
      Agent a;
      c.fill(a);
      // The fill writes straight into the sheet and not through commands, so the whole workbook is
      // calculated once before any command runs.
      a.doc().calc.recalc_all(a.doc().workbook_mut());
      if (early) {
        a.ok("cell.set", {{"cell", "H1"}, {"input", c.watch}});
        EXPECT_EQ(a.value("H1").as_number(), c.before);
      }
      a.ok(c.id, c.params);
      // Entered only after the edit, so the workbook had no formula while the command ran and H1
      // must read the cells as they now stand.
      if (!early) a.ok("cell.set", {{"cell", "H1"}, {"input", c.watch}});
      EXPECT_EQ(a.value("H1").as_number(), c.after);
    }
}

}  // namespace data_tools_test
