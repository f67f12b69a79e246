/*
 * Exercises `wf::write` and `wf::read`, which turn a `Workbook` into JSON text and back. Two
 * builders make workbooks full of data for round trips, while other helpers take the saved text of
 * a new workbook and splice in one altered piece, so that a table can pair each piece with the
 * reader's answer. The splicing helpers search for exact keys and indentation, so they depend on
 * the writer's layout, which has a test of its own. A change to that layout therefore has to be
 * carried into the helpers too.
 */
#include "model/workbook_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "model/b64.h"

namespace workbook_file_test {

using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::Array;
using core::value::CellError;
using core::value::Value;
using model::cell::Cell;
using model::cell::CellPicture;
using model::cell::Formula;
using model::sheet::Sheet;
using model::workbook::Workbook;
namespace wf = model::workbook_file;

// A failed write is reported here but does not stop the caller, which goes on with an empty text.
// The error is streamed only when the check fails, which matters because `error()` may be called
// only when there is no value.
std::string save(const Workbook& wb) {
  auto out = wf::write(wb);
  EXPECT_TRUE(out.has_value()) << out.error();
  return out.value_or("");
}

// Success gives a marker instead of an empty string, so a file that reads where a refusal is
// expected shows up plainly in the failure output.
std::string err(std::string_view text) {
  auto r = wf::read(text);
  return r ? std::string("(read)") : r.error();
}

// A workbook with one of every kind of cell value, at the grid's corners too.
Workbook generated() {
  // Other tests look for these exact values in the saved text, so a change here has to be matched
  // there, above all in the table of writer forms. Positions are zero-based pairs of row and
  // column.
  Workbook wb = Workbook::create();
  Sheet* s = wb.sheet_mut(0);
  // Four shapes of number: a fraction, a negative one, one that needs an exponent, and a whole
  // number that must still be written with `.0`.
  s->set_value({0, 0}, Value(1.5));
  s->set_value({0, 1}, Value(-0.1));
  s->set_value({0, 2}, Value(1e300));
  s->set_value({0, 3}, Value(100.0));
  s->set_value({1, 0}, Value("tab\tquote\"back\\nl\nctl\x01\x1f"));
  s->set_value({1, 1}, Value("non-BMP \xF0\x9F\x98\x80 and \xC3\xA9"));
  s->set_value({1, 2}, Value(""));
  s->set_value({2, 0}, Value(true));
  s->set_value({2, 1}, Value(false));
  // Puts one error in each column of row 3. The loop takes `Circ` to be the last enumerator, so an
  // error added after it would not be covered until this bound moves.
  for (int e = 0; e <= static_cast<int>(CellError::Circ); ++e)
    s->set_value({3, static_cast<std::uint32_t>(e)}, Value(static_cast<CellError>(e)));
  // One array with four types of element, so that each element has to carry its own tag in the
  // file.
  s->set_value({4, 0}, Value(*Array::create(2, 2, {Value(1.0), Value("x"), Value(true), Value(CellError::NA)})));
  s->set_cell({5, 0}, Cell(Value(3.0), Formula::create("=SUM(A1:B1)"), 0));
  // This formula text does not parse, and the cell has no value but does have a range. The text
  // must survive all the same, without its equals sign.
  s->set_cell({5, 1}, Cell(Value(), Formula::create("=1+", RangeRef{{5, 1}, {6, 2}}), 0));
  // Neither value nor formula, only style 1. That id comes into being further down, where the
  // first style is interned after the default one.
  s->set_cell({9, 9}, Cell(Value(), {}, 1));
  // The far corner of the grid; its column is written as key 16383.
  s->set_value({core::addr::kLastRow, core::addr::kLastCol}, Value(7.0));
  // Rows are stored in bands of 64, so row 64 is the first row of band 1, while row 10 below
  // belongs to band 0.
  s->set_value({64, 10}, Value(2.0));
  s->set_value({10, 10}, Value(2.0));
  // The bytes encode as `AQID+g==`. The plus sign shows that the standard base64 alphabet is used,
  // and the quotes in the alternative text need escaping.
  s->set_picture({7, 7}, std::make_shared<const CellPicture>(CellPicture{{1, 2, 3, 250}, "image/png", "alt \"x\""}));
  s->set_cell({19, 1}, Cell(Value(1.0), Formula::create("=SEQUENCE(3)"), 0));
  // The formula's own cell holds the first value of the spill; the two cells beneath it are kept
  // apart from the cell store, in `spill_values`.
  s->spill_ranges[{19, 1}] = RangeRef{{19, 1}, {21, 1}};
  s->spill_values[{20, 1}] = Value(2.0);
  s->spill_values[{21, 1}] = Value("three");
  // 11.3 has no exact float form: widened to double it is about 11.30000019. The file must show
  // 11.3, so the writer has to print the shortest text that gives the same float.
  wb.styles.intern([] {
    model::style::Style st;
    st.font.size = 11.3f;
    st.font.bold = true;
    return st;
  }());
  // A sheet without cells, whose cell count must come back as zero.
  wb.add_sheet(Sheet::create("Empty"));
  // The second field ties the name to a sheet by position, here to the sheet just added.
  wb.names.push_back({"Rate", 1, "0.05", "a comment", false});
  // Encodes as `AAEC/w==`, which brings in the slash, the other special character of the standard
  // alphabet.
  wb.vba_project = std::vector<std::uint8_t>{0, 1, 2, 255};
  // 9 is the character code of a tab. The key is left out of the file when nothing is set, so a
  // value is needed to see it written.
  wb.csv_delimiter = 9;
  wb.custom_lists = {{"a", "b"}};
  return wb;
}

// Compares the parts one by one, then saves the read workbook again. The second save catches what
// the single checks pass over, such as a change in order.
TEST(WorkbookFile, RoundTripKeepsEveryCellAndIsStable) {
  Workbook wb = generated();
  std::string first = save(wb);
  auto back = wf::read(first);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->sheets.size(), 2u);
  EXPECT_TRUE(back->sheets[0]->cells == wb.sheets[0]->cells);
  EXPECT_EQ(back->sheets[0]->cells.len(), wb.sheets[0]->cells.len());
  EXPECT_EQ(back->sheets[1]->cells.len(), 0u);
  // ASSERT, because the next line dereferences the first entry of both maps.
  ASSERT_EQ(back->sheets[0]->cell_pictures.size(), 1u);
  // The maps hold shared pointers, so the pictures themselves are compared and not the addresses.
  EXPECT_EQ(*back->sheets[0]->cell_pictures.begin()->second, *wb.sheets[0]->cell_pictures.begin()->second);
  EXPECT_EQ(back->names, wb.names);
  EXPECT_EQ(back->styles.styles(), wb.styles.styles());
  EXPECT_EQ(back->vba_project, wb.vba_project);
  EXPECT_EQ(back->csv_delimiter, wb.csv_delimiter);
  EXPECT_EQ(back->custom_lists, wb.custom_lists);
  EXPECT_EQ(back->theme, wb.theme);
  EXPECT_EQ(back->calc, wb.calc);
  // A formula that does not parse comes back as written.
  EXPECT_EQ(back->sheets[0]->cells.get({5, 1})->formula->text(), "1+");
  // Equal text means that a file which is opened and saved without changes does not alter by a
  // single byte.
  EXPECT_EQ(save(*back), first);
}

// Pins the two-space indentation, the order of the first keys and the way empty parts are written.
// The helpers that splice text into a saved file look for these same strings.
TEST(WorkbookFile, NewWorkbookLayout) {
  std::string text = save(Workbook::create());
  EXPECT_TRUE(text.starts_with("{\n  \"sheets\": [\n    {\n      \"name\": \"Sheet1\",\n      \"cells\": {\n"
                               "        \"bands\": {},\n        \"len\": 0\n      },\n      \"cols\": {},"))
      << text.substr(0, 200);
  // The text ends with the closing brace, with no newline after it.
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(text.find("\"names\": [],"), std::string::npos);
  // Floating-point fields keep `.0` on whole numbers, in doubles such as this width and in floats
  // such as the font size below.
  EXPECT_NE(text.find("\"default_col_width\": 64.0,"), std::string::npos);
  EXPECT_NE(text.find("\"max_change\": 0.001,"), std::string::npos);
  EXPECT_NE(text.find("\"size\": 11.0,"), std::string::npos);
  // The first theme colour is white, 0xFFFFFF, written as the decimal number 16777215.
  EXPECT_NE(text.find("\"colors\": [\n      16777215,"), std::string::npos);
  // An absent macro project is written as null and ends the file, while the keys looked for below
  // are left out altogether when there is nothing to store.
  EXPECT_NE(text.find("\"vba_project\": null\n}"), std::string::npos);
  EXPECT_EQ(text.find("structure_password"), std::string::npos);
  EXPECT_EQ(text.find("csv_delimiter"), std::string::npos);
  EXPECT_EQ(text.find("cell_pictures"), std::string::npos);
  EXPECT_EQ(text.find("edit_ranges"), std::string::npos);
}

// Each piece has to occur somewhere in the saved text. The first one also pins the depth: a cell's
// value is the tenth nested level, so its members stand 20 spaces in.
TEST(WorkbookFile, WriterForms) {
  std::string text = save(generated());
  struct Case {
    std::string piece;
  } cases[] = {
      {"\"t\": \"Number\",\n" + std::string(20, ' ') + "\"v\": 1.5"},
      {"\"v\": -0.1"},
      {"\"v\": 1e+300"},
      {"\"v\": 100.0"},
      {"\"v\": \"tab\\tquote\\\"back\\\\nl\\nctl\\u0001\\u001f\""},
      {"\"v\": \"non-BMP \xF0\x9F\x98\x80 and \xC3\xA9\""},
      {"\"v\": \"Div0\""},
      {"\"t\": \"Empty\"\n"},
      {"\"size\": 11.3,"},
      {"\"csv_delimiter\": 9\n}"},
      {"\"vba_project\": \"AAEC/w==\""},
      {"\"data\": \"AQID+g==\""},
      {"\"text\": \"SUM(A1:B1)\""},
      // band 0 holds rows 9 and 10 in numeric order; row 64 opens band 1
      {"\"9\": {\n                \"9\": {"},
      {"\"1\": {\n            \"rows\": {\n              \"64\": {"},
      {"\"16383\": {"},
  };
  for (const auto& c : cases) EXPECT_NE(text.find(c.piece), std::string::npos) << c.piece;
  // Row keys are text but are written in numeric order. Sorted as text, "10" would come before
  // "9".
  EXPECT_LT(text.find("\"9\": {\n                \"9\""), text.find("\"10\": {\n                \"10\""));
}

// JSON has no notation for infinity or NaN, so the writer returns an error that tells the user
// where the number sits: the field and its record, or the cell and its sheet.
TEST(WorkbookFile, WriterRefusesNumbersThatAreNotFinite) {
  Workbook wb = Workbook::create();
  wb.calc.max_change = std::numeric_limits<double>::infinity();
  auto out = wf::write(wb);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "cannot save a number that is not finite (`max_change` of struct CalcSettings)");

  Workbook cells = Workbook::create();
  // Row 2 and column 1 count from zero, so the message has to say B3.
  cells.sheet_mut(0)->set_value({2, 1}, Value(std::nan("")));
  out = wf::write(cells);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "cannot save a number that is not finite (cell B3 on sheet `Sheet1`)");
}

// A minimal valid file around one sheet member list; `cells` replaces the cell store.
std::string file_with(std::string_view sheet_extra, std::string_view cells = R"({"bands":{},"len":0})",
                      std::string_view top_extra = "") {
  // The new pieces go in front of the writer's own members. A spliced key that the writer also
  // writes is therefore read first, and the writer's copy later on becomes the duplicate. That is
  // how the rows with a second `name` or `active_sheet` get their message.
  std::string text = save(Workbook::create());
  // Has to match the writer's text exactly, spaces included. If it is not found, `replace` throws
  // because the position is past the end.
  std::string store = "\"cells\": {\n        \"bands\": {},\n        \"len\": 0\n      }";
  auto at = text.find(store);
  text.replace(at, store.size(), std::string("\"cells\": ") + std::string(cells));
  if (!sheet_extra.empty()) {
    auto name = text.find("\"name\": \"Sheet1\",");
    text.insert(name, std::string(sheet_extra) + ",");
  }
  // Position 1 is just behind the opening brace, so the extra member becomes the first one of the
  // workbook.
  if (!top_extra.empty()) text.insert(1, std::string(top_extra) + ",");
  return text;
}

// Faults in short texts are checked with their full message and position. Columns count bytes and
// not characters: in the row with an é, seven bytes open the string, then come eight letters, two
// bytes for the é and eight more letters, 25 in all; the bad byte is the 26th and the fault is
// reported at column 27.
TEST(WorkbookFile, ReaderMessages) {
  // An empty `message` means that the wanted text is the next unused entry of the list further
  // down. Such rows are built on a whole saved file, where line and column would shift with the
  // writer's layout.
  struct Case {
    std::string input;
    std::string message;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"5", "invalid type: integer `5`, expected struct Workbook at line 1 column 1"},
      {"{}", "missing field `sheets` at line 1 column 2"},
      {"{\"sheets\": [", "EOF while parsing a list at line 1 column 12"},
      {"{\"sheets\": [{", "EOF while parsing an object at line 1 column 13"},
      {"{\"sheets\": [], \"sheets\": []}", "duplicate field `sheets` at line 1 column 23"},
      {"{\"sheets\": [],}", "trailing comma at line 1 column 15"},
      {"{\"sheets\" []}", "expected `:` at line 1 column 11"},
      {"{\"sheets\": [] \"x\": 1}", "expected `,` or `}` at line 1 column 15"},
      {"{\"custom_lists\": [[] []]}", "expected `,` or `]` at line 1 column 22"},
      {"{\"sheets\": tru}", "expected ident at line 1 column 15"},
      {"{\"x\": \"a\\qb\"}", "invalid escape at line 1 column 10"},
      {"{\"x\": 01}", "invalid number at line 1 column 8"},
      {"{\"x\": -}", "invalid number at line 1 column 8"},
      {"{\"x\": 1.}", "invalid number at line 1 column 9"},
      {"{\"x\": \"\xff\"}", "invalid unicode code point at line 1 column 9"},
      {"{\"x\": \"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
      // Faults past the first eight bytes of a string, and after long runs of blanks.
      {"{\"x\": \"abcdefghijk\xff\"}", "invalid unicode code point at line 1 column 20"},
      {"{\"x\": \"abcdefgh\xc3\xa9ijklmnop\xe2\"}", "invalid unicode code point at line 1 column 27"},
      {"{\"x\": \"abcdefghijklm\x1f\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 21"},
      {"{\"x\": \"abcdefghij\\qb\"}", "invalid escape at line 1 column 19"},
      {"{\"sheets\":                    [],                   \"names\": 5}",
       "invalid type: integer `5`, expected a sequence at line 1 column 62"},
      {"{\"x\": \"\\uDC00\"}", "lone leading surrogate in hex escape at line 1 column 13"},
      {"{\"x\": \"\\uD800x\"}", "unexpected end of hex escape at line 1 column 14"},
      {"{\"x\": \"ab", "EOF while parsing a string at line 1 column 9"},
      {"{1: 2}", "key must be a string at line 1 column 2"},
      {"{\"sheets\": {}}", "invalid type: map, expected a sequence at line 1 column 11"},
      {"{\"sheets\": \"a\\\"b\"}", "invalid type: string \"a\\\"b\", expected a sequence at line 1 column 17"},
      {"{\"sheets\": [],\n\"names\": [], \"styles\": 1.50}",
       "invalid type: floating point `1.5`, expected struct StyleTable at line 2 column 27"},
      {file_with("\"zoom\": 70000"), ""},
      {file_with("\"view\": \"PageLayout\""), ""},
      {file_with("\"visibility\": {\"Hidden\": 0}"), ""},
      {file_with("\"visibility\": \"hidden\""), ""},
      {file_with("\"freeze\": [2]"), ""},
      {file_with("\"freeze\": [1, 2, 3]"), ""},
      {file_with("\"tab_color\": \"Rgb\""), ""},
      {file_with("\"tab_color\": {\"Theme\": [1]}"), ""},
      {file_with("\"name\": \"again\""), ""},
      {file_with("", R"({"bands":{"0":{"rows":{"70":{}}}},"len":0})"), ""},
      {file_with("", R"({"bands":{"007":{}},"len":0})"), ""},
      {file_with("", R"({"bands":{"+1":{}},"len":0})"), ""},
      {file_with("", R"({"bands":{"1 ":{}},"len":0})"), ""},
      {file_with("", R"({"bands":{"-0":{}},"len":0})"), ""},
      {file_with("", R"({"bands":{"4294967296":{}},"len":0})"), ""},
      {file_with("", R"({"bands":{},"len":-1})"), ""},
      {file_with("", R"({"bands":{"0":{"rows":{"0":{"0":{"value":{},"style":0}}}}},"len":1})"), ""},
      {file_with("", R"({"bands":{"0":{"rows":{"0":{"0":{"value":{"t":"Number"},"style":0}}}}},"len":1})"), ""},
      {file_with("", R"({"bands":{"0":{"rows":{"0":{"0":{"value":{"t":"Text","t":"Text"},"style":0}}}}},"len":1})"), ""},
      {file_with("", R"({"bands":{"0":{"rows":{"0":{"0":{"value":{"t":"text","v":"a"},"style":0}}}}},"len":1})"), ""},
      {file_with("", R"({"bands":{"0":{"rows":{"0":{"0":{"value":{"t":"Error","v":"#DIV/0!"},"style":0}}}}},"len":1})"), ""},
      {file_with("", R"({"bands":{"0":{"rows":{"0":{"0":{"value":{"t":"Empty","v":5},"style":0}}}}},"len":1})"), ""},
      {file_with("", R"({"bands":{"0":{"rows":{"0":{"0":{"value":{"t":"Number","v":null},"style":0}}}}},"len":1})"), ""},
      {file_with("", R"({"bands":{"0":{"rows":{"0":{"0":{"value":["Empty"],"style":0}}}}},"len":1})"), ""},
      {file_with("", R"({"bands":{"0":{"rows":{"0":{"0":{"value":{"t":"Array","v":{"rows":2,"cols":2,"data":[]}},"style":0}}}}},"len":1})"), ""},
      {file_with("", R"({"bands":{"0":{"rows":{"0":{"0":{"value":{"t":"Array","v":{"rows":4294967296,"cols":4294967296,"data":[]}},"style":0}}}}},"len":1})"), ""},
      {file_with("", R"({"bands":{"0":{"rows":{"0":{"16384":{"value":{"t":"Empty"},"style":1}}}}},"len":1})"), ""},
      {file_with("\"cell_pictures\": [[{\"row\":0,\"col\":0},{\"data\":\"a*b\",\"mime\":\"\",\"alt\":\"\"}]]"), ""},
      {file_with("\"view_active\": {\"row\": 1048576, \"col\": 0}"), ""},
      {file_with("\"view_active\": [3]"), ""},
      {file_with("\"view_active\": [3, 4, 5]"), ""},
      {file_with("\"default_row_height\": 1e39"), ""},
      {file_with("\"default_col_width\": 1e400"), ""},
      {file_with("\"zoom\": 1.0"), ""},
      {file_with("\"zoom\": \"1\""), ""},
      {file_with("", R"({"bands":{},"len":0}, "x": [[[[{"deep": [1, {"a": null}]}]]]])"), "(read)"},
      {file_with("", "{\"bands\":{},\"len\":0}", "\"active_sheet\": 1"), ""},
      {save(Workbook::create()) + "\n x", ""},
      {file_with("", "{\"bands\":{},\"len\":0}", "\"date_system\": \"D1901\""), ""},
  };
  // One entry for each row above with an empty message, in the same order, so a row added there
  // needs its entry at the same place here. In the row with 4294967296 rows and columns, the
  // product is 2 to the power 64, which wraps to 0 in 64 bits and would agree with the empty data
  // list; the reader must refuse it all the same. Of the two numbers out of range, 1e39 fits a
  // double but not a float, while 1e400 fits neither.
  const char* expected[] = {
      "invalid value: integer `70000`, expected u16",
      "unknown variant `PageLayout`, expected one of `normal`, `pageLayout`, `pageBreakPreview`",
      "invalid type: integer `0`, expected unit",
      "unknown variant `hidden`, expected one of `Visible`, `Hidden`, `VeryHidden`",
      "invalid length 1, expected a tuple of size 2",
      "trailing characters",
      "invalid type: unit variant, expected newtype variant",
      "invalid length 1, expected tuple variant Color::Theme with 2 elements",
      "duplicate field `name`",
      "row 70 is not in band 0",
      "invalid number",
      "invalid value: expected key to be a number in quotes",
      "expected `\"`",
      "invalid type: floating point `-0.0`, expected u32",
      "invalid value: integer `4294967296`, expected u32",
      "invalid value: integer `-1`, expected usize",
      "missing field `t`",
      "missing field `v`",
      "duplicate field `t`",
      "unknown variant `text`, expected one of `Empty`, `Number`, `Text`, `Bool`, `Error`, `Array`",
      "unknown variant `#DIV/0!`, expected one of `Null`, `Div0`, `Value`, `Ref`, `Name`, `Num`, `NA`, "
      "`GettingData`, `Spill`, `Calc`, `Circ`",
      "invalid type: integer `5`, expected unit variant Value::Empty",
      "invalid type: null, expected f64",
      "invalid length 1, expected adjacently tagged enum Value",
      "invalid value: an array of 2 rows and 2 columns holding 0 values, expected rows times columns values, at "
      "least one",
      "invalid value: an array of 4294967296 rows and 4294967296 columns holding 0 values, expected rows times "
      "columns values, at least one",
      "column 16384 lies beyond the last column of a sheet",
      "invalid base64",
      "invalid value: integer `1048576`, expected a row number below 1048576",
      "invalid length 1, expected struct CellRef with 2 elements",
      "trailing characters",
      "number out of range",
      "number out of range",
      "invalid type: floating point `1.0`, expected u16",
      "invalid type: string \"1\", expected u16",
      "duplicate field `active_sheet`",
      "trailing characters",
      "unknown variant `D1901`, expected `D1900` or `D1904`",
  };
  // Counts the entries of `expected` used so far; only rows with an empty message move it on.
  std::size_t k = 0;
  for (auto& c : cases) {
    std::string got = err(c.input);
    if (!c.message.empty()) {
      EXPECT_EQ(got, c.message) << c.input;
      continue;
    }
    // Keeps the index in bounds when a row was added without its entry.
    ASSERT_LT(k, std::size(expected));
    std::string want = expected[k++];
    // Adding " at line " makes the whole message count: a longer message that merely begins with
    // the wanted words would fail.
    EXPECT_TRUE(got.starts_with(want + " at line ")) << "got: " << got << "\nwant: " << want;
  }
  // The reverse check: no entry may be left over, or the two lists have slipped against each
  // other.
  EXPECT_EQ(k, std::size(expected));
}

// The keys of the first list must be present, and the message names the one that is gone. Those of
// the second list may be absent from a file.
TEST(WorkbookFile, MissingKeysAndDefaults) {
  std::string text = save(Workbook::create());
  // Renames a key instead of cutting it out. The reader skips unknown keys with their values, so
  // the effect is that of an absent key, and the commas around it stay valid.
  auto drop = [&](std::string key) {
    std::string t = text;
    // The closing quote and colon belong to the search, so `view` does not match `view_active`.
    auto at = t.find("\"" + key + "\": ");
    // The key's length plus 2 covers both quotes; for `zoom`, six characters become `"x_zoom"`.
    t.replace(at, key.size() + 2, "\"x_" + key.substr(0) + "\"");
    return t;
  };
  for (std::string key : {"custom_lists", "cell_styles", "zoom", "comments", "view_active"}) {
    std::string got = err(drop(key));
    EXPECT_TRUE(got.starts_with("missing field `" + key + "` at line ")) << got;
  }
  for (std::string key : {"vba_project", "view", "slicers", "pivots", "freeze", "tab_color", "autofilter"}) {
    auto r = wf::read(drop(key));
    EXPECT_TRUE(r) << key << ": " << r.error();
  }
}

TEST(WorkbookFile, ValueForms) {
  // Reads one cell value from its JSON text, by way of a whole file with that value in cell A1.
  auto one = [](std::string_view v) -> std::expected<Value, std::string> {
    // Style 1 is there for a reason: the reader drops a cell that is empty and has style 0, and
    // the lookup below would then find no cell for the forms that read as empty.
    std::string cells = R"({"bands":{"0":{"rows":{"0":{"0":{"value":)" + std::string(v) + R"(,"style":1}}}}},"len":1})";
    auto r = wf::read(file_with("", cells));
    if (!r) return std::unexpected(r.error());
    // The value is copied into the result, since the workbook it came from ends with this call.
    return r->sheets[0]->cells.get({0, 0})->value;
  };
  // The tag may come after the value, unknown keys between them are skipped, and the integer 2
  // reads as the number 2.0.
  EXPECT_EQ(one(R"({"v": 2, "x": [1], "t": "Number"})").value(), Value(2.0));
  // A variant without contents may be a plain string or an object with null under its name.
  EXPECT_EQ(one(R"({"t": {"Empty": null}})").value(), Value());
  EXPECT_EQ(one(R"({"t": "Empty", "v": null})").value(), Value());
  EXPECT_EQ(one(R"(["Empty", null])").value(), Value());
  EXPECT_EQ(one(R"(["Bool", true])").value(), Value(true));
  EXPECT_EQ(one(R"({"t": "Error", "v": "Div0"})").value(), Value(CellError::Div0));
  // Before its tag, an array's elements may give tags and errors by number.
  auto held = one(R"({"v": {"rows": 1, "cols": 2, "data": [[4, 1], {"t": 1, "v": 3}]}, "t": "Array"})");
  ASSERT_TRUE(held) << held.error();
  // In `[4, 1]` the 4 counts the tags from zero, in the order Empty, Number, Text, Bool, Error, so
  // it means Error; the 1 counts the errors from zero and lands on `Div0`. In the second element
  // tag 1 is Number.
  EXPECT_EQ(held->as_array().at(0, 0), Value(CellError::Div0));
  EXPECT_EQ(held->as_array().at(0, 1), Value(3.0));
  // There are six tags, 0 to 5, so 6 is the first number to be refused.
  auto bad = one(R"({"v": {"rows": 1, "cols": 1, "data": [[6, 1]]}, "t": "Array"})");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid value: integer `6`, expected variant index 0 <= i < 6")) << bad.error();
  // The tag itself has to be a name here; a list in its place is refused.
  EXPECT_FALSE(one(R"({"t": [4, 1]})"));
}

TEST(WorkbookFile, NestingLimits) {
  // Opens and closes `depth` lists with nothing inside them.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Skipped values are not limited, and do not grow the stack.
  auto r = wf::read(file_with("\"x\": " + nested(10000)));
  EXPECT_TRUE(r) << r.error();
  // The workbook is level 1 and a cell's value level 10; each array value adds three
  // levels, so 39 nested arrays end at level 127 and 40 open a 128th.
  auto arrays = [](int n) {
    std::string v;
    // Each round opens three levels, namely the tagged object, its `v` object and the `data` list,
    // and the second loop closes the same three in reverse order.
    for (int i = 0; i < n; ++i) v += R"({"t":"Array","v":{"rows":1,"cols":1,"data":[)";
    // The innermost value is a plain Bool, an object that needs one level of its own.
    v += R"({"t":"Bool","v":true})";
    for (int i = 0; i < n; ++i) v += "]}}";
    return R"({"bands":{"0":{"rows":{"0":{"0":{"value":)" + v + R"(,"style":0}}}}},"len":1})";
  };
  r = wf::read(file_with("", arrays(39)));
  EXPECT_TRUE(r) << r.error();
  EXPECT_TRUE(err(file_with("", arrays(40))).starts_with("recursion limit exceeded at line ")) << err(file_with("", arrays(40)));
  // The refusal has to come at the limit, long before 100000 nested values could use up the stack.
  EXPECT_TRUE(err(file_with("", arrays(100000))).starts_with("recursion limit exceeded at line "));
}

TEST(WorkbookFile, ReadRepairsAndChecks) {
  // Cells that the store would not keep are dropped, and len is counted, not trusted.
  auto r = wf::read(file_with(
      "", R"({"bands":{"0":{"rows":{"1":{"2":{"value":{"t":"Empty"},"formula":null,"style":0}},"3":{"1":{"value":{"t":"Bool","v":true},"style":0}}}}},"len":99})"));
  ASSERT_TRUE(r) << r.error();
  // The file claims 99 cells and lists two. The one in row 1 has no value, no formula and style 0,
  // so it is dropped and one cell is left.
  EXPECT_EQ(r->sheets[0]->cells.len(), 1u);
  // The later of two equal keys wins.
  r = wf::read(file_with(
      "", R"({"bands":{"0":{"rows":{"3":{"1":{"value":{"t":"Bool","v":true},"style":0},"1":{"value":{"t":"Bool","v":false},"style":0}}}}},"len":1})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->sheets[0]->cells.get({3, 1})->value, Value(false));
  // An active sheet the workbook does not have opens on the first sheet.
  std::string text = save(Workbook::create());
  auto at = text.find("\"active_sheet\": 0");
  // 17 is the length of the text searched for, with its quotes, colon, space and digit. Sheet 7
  // does not exist, since a new workbook has one sheet.
  text.replace(at, 17, "\"active_sheet\": 7");
  r = wf::read(text);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->active_sheet, 0u);
  // A name scoped to a sheet that does not exist is kept as it stands.
  Workbook wb = Workbook::create();
  // The name points at sheet 3 of a workbook with a single sheet.
  wb.names.push_back({"N", 3, "1", "", false});
  r = wf::read(save(wb));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->names, wb.names);
  // No sheets: a new workbook, whatever the rest holds.
  wb.sheets.clear();
  r = wf::read(save(wb));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->sheets.size(), 1u);
  EXPECT_EQ(r->sheets[0]->name, "Sheet1");
}

// Copying a sheet shares its cell bands between both copies. The file writes out the cells of each
// sheet and cannot express sharing, so after reading the bands are separate but equal.
TEST(WorkbookFile, SharedBandsComeBackSeparate) {
  Workbook wb = Workbook::create();
  wb.sheet_mut(0)->set_value({0, 0}, Value(1.0));
  Sheet copy = *wb.sheets[0];
  copy.name = "Copy";
  wb.add_sheet(copy);
  // Makes sure that the bands are shared before saving; otherwise the check after reading would
  // prove nothing.
  ASSERT_TRUE(wb.sheets[0]->cells.shares_band(wb.sheets[1]->cells, 0));
  auto r = wf::read(save(wb));
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->sheets[0]->cells.shares_band(r->sheets[1]->cells, 0));
  EXPECT_TRUE(r->sheets[0]->cells == r->sheets[1]->cells);
}

// Cells refer to styles by position, so the reader must keep duplicates in the style list. If it
// merged the two bold entries, the list would end at 1 and the cell with style 2 would point past
// it.
TEST(WorkbookFile, StylesKeepTheirPositions) {
  Workbook wb = Workbook::create();
  model::style::Style bold;
  bold.font.bold = true;
  auto list = wb.styles.styles();
  list.push_back(bold);
  list.push_back(bold);
  // Gives the default style at 0 and equal bold styles at 1 and 2. `from_list` is used because
  // interning would give both the same id.
  wb.styles = model::style::StyleTable::from_list(list);
  wb.sheet_mut(0)->set_cell({0, 0}, Cell(Value(1.0), {}, 1));
  wb.sheet_mut(0)->set_cell({0, 1}, Cell(Value(1.0), {}, 2));
  auto r = wf::read(save(wb));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->sheets[0]->cells.get({0, 1})->style, 2u);
  // Of two equal styles the later position is handed out, also after a round trip.
  EXPECT_EQ(r->styles.intern(bold), 2u);
}

// A gradient fill comes back from the file; fills without one write no key for it.
TEST(WorkbookFile, GradientFillsComeBack) {
  namespace ms = model::style;
  Workbook wb = Workbook::create();
  // Searches the whole text, so neither the default style nor any other part of a new file may
  // mention a gradient.
  EXPECT_EQ(save(wb).find("gradient"), std::string::npos);
  ms::Style s;
  s.fill.pattern = ms::PatternType::Solid;
  s.fill.fg = ms::Color::rgb(0xFF0000);
  auto g = std::make_shared<ms::Gradient>();
  g->degree = 45;
  g->stops = {{0, ms::Color::rgb(0xFF0000)}, {1, ms::Color::rgb(0x0000FF)}};
  s.fill.gradient = std::move(g);
  auto list = wb.styles.styles();
  list.push_back(s);
  // Appending to the existing list puts the gradient style at position 1, the id used by the cell
  // below.
  wb.styles = ms::StyleTable::from_list(list);
  wb.sheet_mut(0)->set_cell({0, 0}, Cell(Value(1.0), {}, 1));
  auto r = wf::read(save(wb));
  ASSERT_TRUE(r) << r.error();
  // Goes the way a user of the workbook would: from the cell to its style id and from there to the
  // style.
  const ms::Style& back = r->styles.get(r->sheets[0]->cells.get({0, 0})->style);
  EXPECT_EQ(back, s);
  ASSERT_TRUE(back.fill.gradient);
  EXPECT_EQ(back.fill.gradient->degree, 45);
}

// Parts of styles repeat from style to style; each style still reads as written, also
// when a part differs from the previous one only in its last field, and across files.
TEST(WorkbookFile, RepeatedStylePartsReadAsWritten) {
  namespace ms = model::style;
  // Wraps a list of styles in a workbook. `from_list` keeps the order and the repeats, which is
  // what this test is about.
  auto styles_of = [](std::vector<ms::Style> list) {
    Workbook wb = Workbook::create();
    wb.styles = ms::StyleTable::from_list(std::move(list));
    return wb;
  };
  ms::Style a;
  a.borders.left.style = ms::BorderStyle::Thin;
  a.font.bold = true;
  ms::Style b = a;  // same borders, another font
  b.font.bold = false;
  b.font.italic = true;
  ms::Style c = a;  // borders differ in their last field only
  c.borders.diag_up.color = ms::Color::rgb(0x123456);
  ms::Style d = a;
  d.protection.hidden = true;
  d.align.indent = 3;
  // The order matters. Style `c` follows `b`, which has the borders of `a`, so there only the last
  // border field changes; `a` then follows `c`, where it changes back.
  std::vector<ms::Style> list{ms::Style{}, a, b, c, a, ms::Style{}, d, c};
  // The reversed list takes every neighbouring pair in the other direction, and puts `c` instead
  // of the default style at position 0.
  for (const auto& order : {list, std::vector<ms::Style>(list.rbegin(), list.rend())}) {
    auto r = wf::read(save(styles_of(order)));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->styles.styles(), order);
  }

  // Keys and names spelt with escapes read as the plain ones.
  std::string text = save(styles_of({a}));
  for (auto [plain, escaped] : {std::pair{"\"bold\": true", "\"b\\u006fld\": true"},
                                std::pair{"\"underline\": \"None\"", "\"underline\": \"N\\u006fne\""},
                                std::pair{"\"style\": \"Thin\"", "\"style\": \"\\u0054hin\""}}) {
    auto at = text.find(plain);
    // Without this check a changed layout would make `replace` throw, and the failure would not
    // name the text that was looked for.
    ASSERT_NE(at, std::string::npos) << plain;
    text.replace(at, std::string_view(plain).size(), escaped);
  }
  auto r = wf::read(text);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->styles.styles(), std::vector<ms::Style>({a}));
}

}  // namespace workbook_file_test

namespace workbook_file_test {

namespace mf = model::features;

// Every alternative of a variant record, each made with its defaults.
template <class W, std::size_t... I>
std::vector<W> all_kinds(std::index_sequence<I...>) {
  // The fold below runs once for each index. `emplace_back` adds a default record and returns a
  // reference to it, and `emplace<I>` then switches its `v` to alternative I. A record therefore
  // has to have a variant member called `v`, with alternatives that can be made without arguments.
  std::vector<W> out;
  (out.emplace_back().v.template emplace<I>(), ...);
  return out;
}
// Takes the number of alternatives from the type of `v` itself, so an alternative added to the
// variant is covered without any change here.
template <class W>
std::vector<W> all_kinds() {
  return all_kinds<W>(std::make_index_sequence<std::variant_size_v<decltype(W{}.v)>>());
}

// Fills the optional and list parts of a workbook on top of the cell data from `generated()`,
// mostly with values that differ from the defaults, so that a field lost in writing or reading
// shows up as a difference.
Workbook every_record() {
  Workbook wb = generated();
  Sheet* s = wb.sheet_mut(0);
  model::style::Style st;
  // Filled by position in the order of the font's fields: name, size, bold, italic, underline,
  // strike, colour and vertical position.
  st.font = {"Arial", 10.5f, true, true, model::style::Underline::Double, true, model::style::Color::theme(4, -250),
             model::style::VertAlign::Superscript};
  st.fill.pattern = model::style::PatternType::Gray125;
  st.fill.fg = model::style::Color::rgb(0x123456);
  st.borders.diag_up = {model::style::BorderStyle::DashDot, model::style::Color::rgb(1)};
  st.align = {model::style::HAlign::CenterAcross, model::style::VAlign::Top, true, true, 3, -90};
  st.num_fmt = model::style::NumFmt::create("0.00%");
  st.protection.locked = false;
  wb.styles.intern(st);
  // The same style is stored twice, in the style table and as a named cell style with a full copy
  // of its own.
  wb.cell_styles = {{"Good", st}};
  std::uint32_t priority = 1;
  for (auto& rule : all_kinds<mf::CfRule>())
    s->cond_formats.push_back({{RangeRef{{0, 0}, {9, 0}}}, rule, priority++, priority % 2 == 0});
  auto criteria = all_kinds<mf::FilterCriterion>();
  for (std::uint32_t i = 0; i < criteria.size(); ++i) s->autofilter.emplace().criteria.emplace_back(i, criteria[i]);
  mf::Table table;
  table.id = 3;
  table.name = "Sales";
  // The third field is left without a value on purpose, so the column mixes set and unset optional
  // fields.
  table.columns = {{"A", mf::TotalsFn::Sum, std::nullopt, "=1"}};
  table.filter = {{0, criteria[1]}};
  s->tables.push_back(table);
  mf::Validation val;
  val.kind = mf::ValidationKind::List;
  val.f1 = "a,b";
  val.f2 = "x";
  s->validations.push_back(val);
  mf::Slicer slicer;
  // The selection is optional: a list, even an empty one, is something else than no selection at
  // all.
  slicer.selected = std::vector<std::string>{"a"};
  s->slicers.push_back(slicer);
  mf::PivotTable pivot;
  pivot.rows = {mf::PivotField{}};
  pivot.values = {mf::PivotValue{}};
  pivot.last_range = RangeRef{{1, 1}, {4, 4}};
  s->pivots.push_back(pivot);
  mf::Chart chart;
  chart.title = "T";
  // Makes one series for each kind of trendline, so that all of them pass through the file within
  // a single chart.
  for (auto& kind : all_kinds<mf::TrendlineKind>()) {
    mf::Series series;
    series.values = "A1:A3";
    series.trendlines.push_back(mf::Trendline{});
    series.trendlines.back().kind = kind;
    series.trendlines.back().width = 1.25f;
    chart.series.push_back(series);
  }
  s->charts.push_back(chart);
  s->images.push_back({4, {}, {9, 8, 7}, "image/png", "pic"});
  mf::Shape shape;
  shape.format.font_size = 12.5f;
  // An optional pair of a colour and a width, written as a list of two.
  shape.format.text_outline = std::pair{model::style::Color::rgb(5), 0.75f};
  s->shapes.push_back(shape);
  s->sparklines.push_back({{1, 1}, "A1:C1", mf::SparklineKind::WinLoss, model::style::Color::rgb(9), true});
  // This is D3 and the next comment is B1. D3 goes in first, while the file must list B1 before
  // it, which the round trip test checks.
  s->comments[{2, 3}] = {"me", "note", {{"you", "reply"}}, true, false, true, {"2024-01-01"}};
  // All flags false and both lists empty, to go with the full comment above.
  s->comments[{0, 1}] = {"me", "plain", {}, false, false, false, {}};
  // Columns count from zero, so 25 is Z, 26 is AA and 27 is AB, which makes this cell AB2.
  s->hyperlinks[{1, 27}] = {"https://example.com", "tip"};
  mf::SheetProtection prot;
  // Two kinds of password hash are used: the short legacy one here and the salted SHA-512 one for
  // the edit range below.
  prot.password = model::password::PasswordHash(model::password::LegacyHash{0xCC1A});
  prot.password_hash = 12345;
  prot.sort = true;
  s->protection = prot;
  mf::EditRange er;
  er.title = "Edit";
  er.ranges = {RangeRef{{0, 0}, {1, 1}}};
  er.password = model::password::PasswordHash::new_sha512("pw", std::vector<std::uint8_t>{1, 2, 3});
  er.security_descriptor = "O:WD";
  s->edit_ranges.push_back(er);
  s->print.orientation = mf::Orientation::Landscape;
  // 0.7 has no exact float form, so this margin also needs the writer to print the shortest text
  // that reads back as the same float.
  s->print.margins[0] = 0.7f;
  s->print.print_area = RangeRef{{0, 0}, {9, 9}};
  s->print.title_rows = std::pair{0u, 1u};
  s->print.fit_to = std::pair<std::uint16_t, std::uint16_t>{1, 0};
  s->print.row_breaks = {10, 20};
  s->freeze = std::pair{2u, 1u};
  s->tab_color = model::style::Color::rgb(0xFF0000);
  s->merges = {RangeRef{{20, 0}, {20, 3}}};
  // The fields are size, hidden, outline level, collapsed, style and custom. Row 10 sets a size
  // and a style, while the column below leaves both unset and is hidden and collapsed.
  s->rows.set(10, {24.5f, false, 1, false, 1, true});
  // Assigns a run of rows with one call and names only `hidden`, so the other fields keep their
  // defaults.
  s->rows.assign(12, 14, {.hidden = true});
  s->cols.set(2, {std::nullopt, true, 0, true, std::nullopt, false});
  s->view = model::sheet::SheetViewMode::PageBreakPreview;
  s->view_active = {5, 5};
  wb.structure_password = model::password::PasswordHash::new_sha512("s", std::vector<std::uint8_t>{4});
  wb.protected_structure = true;
  wb.props.title = "Title";
  wb.calc.mode = model::workbook::CalcMode::Manual;
  wb.date_system = core::date::DateSystem::D1904;
  return wb;
}

// Compares the sheet's parts one by one, so that a failure names the part that was lost, and only
// then compares the text of a second save.
TEST(WorkbookFile, EveryRecordKindComesBackWhole) {
  Workbook wb = every_record();
  std::string first = save(wb);
  auto back = wf::read(first);
  ASSERT_TRUE(back) << back.error();
  const Sheet& a = *wb.sheets[0];
  const Sheet& b = *back->sheets[0];
  EXPECT_EQ(b.cond_formats, a.cond_formats);
  // `every_record` makes one rule for each alternative, so this number is the count of rule kinds
  // and has to rise when one is added.
  EXPECT_EQ(b.cond_formats.size(), 18u);
  EXPECT_EQ(b.autofilter, a.autofilter);
  EXPECT_EQ(b.tables, a.tables);
  EXPECT_EQ(b.validations, a.validations);
  EXPECT_EQ(b.slicers, a.slicers);
  EXPECT_EQ(b.pivots, a.pivots);
  EXPECT_EQ(b.charts, a.charts);
  EXPECT_EQ(b.images, a.images);
  EXPECT_EQ(b.shapes, a.shapes);
  EXPECT_EQ(b.sparklines, a.sparklines);
  EXPECT_EQ(b.comments, a.comments);
  EXPECT_EQ(b.hyperlinks, a.hyperlinks);
  EXPECT_EQ(b.protection, a.protection);
  EXPECT_EQ(b.edit_ranges, a.edit_ranges);
  EXPECT_EQ(b.print, a.print);
  EXPECT_EQ(b.freeze, a.freeze);
  EXPECT_EQ(b.tab_color, a.tab_color);
  EXPECT_EQ(b.merges, a.merges);
  EXPECT_EQ(b.rows, a.rows);
  EXPECT_EQ(b.cols, a.cols);
  EXPECT_EQ(b.view, a.view);
  EXPECT_EQ(b.view_active, a.view_active);
  EXPECT_EQ(back->styles.styles(), wb.styles.styles());
  EXPECT_EQ(back->cell_styles, wb.cell_styles);
  EXPECT_EQ(back->structure_password, wb.structure_password);
  EXPECT_EQ(back->props, wb.props);
  EXPECT_EQ(back->date_system, wb.date_system);
  EXPECT_EQ(save(*back), first);
  EXPECT_NE(first.find("\"AB2\": {"), std::string::npos);  // maps keyed by A1 text, in cell order
  // B1 is in row 0 and D3 in row 2, so B1 comes first although D3 was inserted before it.
  EXPECT_LT(first.find("\"B1\": {"), first.find("\"D3\": {"));
}

TEST(WorkbookFile, FeatureRefusalsAndDefaults) {
  // A sheet whose member is replaced by `member`; "" when it reads.
  auto sheet_err = [](std::string_view key, std::string_view member) {
    // Works on the first member with this key and replaces it up to the comma before the next key
    // that is indented by six spaces, which is the depth of a sheet's members. The member must
    // therefore not be the last one of its sheet.
    std::string text = save(Workbook::create());
    auto at = text.find("\"" + std::string(key) + "\": ");
    auto end = text.find(",\n      \"", at);
    text.replace(at, end - at, member);
    auto r = wf::read(text);
    // Cuts off the position, which depends on the layout of the surrounding file, and leaves the
    // bare message.
    return r ? std::string() : r.error().substr(0, r.error().find(" at line "));
  };
  // An empty `message` means that the sheet must read. To take a key away, the member is replaced
  // by an unknown one, as in the first row.
  struct Case {
    const char* key;
    const char* member;
    const char* message;
  } cases[] = {
      {"print", "\"x\": 1", "missing field `print`"},
      {"freeze", "\"freeze\": [2]", "invalid length 1, expected a tuple of size 2"},
      {"comments", "\"comments\": {\"A1:B2\": {\"author\": \"a\", \"text\": \"t\", \"replies\": [], \"threaded\": false, "
                   "\"resolved\": false, \"visible\": false}}", "invalid cell reference `A1:B2`"},
      {"comments", "\"comments\": {\"A1\": {\"author\": \"a\", \"text\": \"t\", \"replies\": [], \"threaded\": false, "
                   "\"resolved\": false, \"visible\": false}}", ""},
      {"hyperlinks", "\"hyperlinks\": {\"B2\": {\"target\": \"t\"}}", ""},
      {"hyperlinks", "\"hyperlinks\": {\"B2\": {\"tooltip\": null}}", "missing field `target`"},
      {"pivots", "\"pivots\": [{}]", ""},
      {"pivots", "\"pivots\": [{\"layout\": \"Grid\"}]",
       "unknown variant `Grid`, expected one of `Compact`, `Outline`, `Tabular`"},
      {"shapes", "\"shapes\": [{\"id\": 1, \"kind\": \"Ellipse\", \"anchor\": {\"cell\": {\"row\": 0, \"col\": 0}, "
                 "\"dx\": 0, \"dy\": 0, \"width\": 10, \"height\": 10}, \"fill\": \"Auto\", \"line\": \"Auto\", "
                 "\"text\": \"\"}]", ""},
      {"cond_formats", "\"cond_formats\": [{\"ranges\": [], \"rule\": \"Blanks\", \"priority\": 1, \"stop_if_true\": false}]",
       "invalid type: unit variant, expected struct variant"},
      {"cond_formats", "\"cond_formats\": [{\"ranges\": [], \"rule\": {\"ColorScale\": []}, \"priority\": 1, "
                       "\"stop_if_true\": false}]",
       "invalid length 0, expected struct variant CfRule::ColorScale with 1 element"},
      {"protection", "\"protection\": {\"password\": \"Legacy\"}", "invalid type: unit variant, expected newtype variant"},
      {"protection", "\"protection\": {\"password\": {\"Legacy\": 65536}}", "invalid value: integer `65536`, expected u16"},
      {"protection", "\"protection\": {\"password\": {\"Iterated\": {\"algorithm\": \"SHA-512\", \"hash\": \"\", "
                     "\"spin_count\": 1}}}", "missing field `salt`"},
      {"print", "\"print\": {\"margins\": [1, 2, 3, 4, 5]}", "invalid length 5, expected an array of length 6"},
  };
  for (const auto& c : cases) EXPECT_EQ(sheet_err(c.key, c.member), c.message) << c.member;
}

}  // namespace workbook_file_test
namespace workbook_file_test {

// The file of a new workbook with one member replaced (or added when the writer left it
// out): `key` names the first member of that name at the given indentation (2 for the
// workbook, 6 for a sheet).
std::string with_member(std::string_view key, std::string_view member, int indent = 6) {
  std::string text = save(Workbook::create());
  // Newline, indentation and opening quote together match keys at exactly this depth, so a nested
  // key of the same name is passed over.
  std::string pad = "\n" + std::string(indent, ' ') + "\"";
  auto at = text.find(pad + std::string(key) + "\": ");
  if (at == std::string::npos) {  // left out when empty: add it
    // For the workbook the new member goes right behind the opening brace, for a sheet in front of
    // its name; either way the comma added below separates it from what follows.
    at = indent == 2 ? 1 : text.find("\"name\": \"Sheet1\"");
    return text.insert(at, std::string(member) + ",");
  }
  // Moves from the newline to the key's opening quote. With an indentation of 6 the pad is 8
  // characters long and the quote is the last of them, 7 further on.
  at += pad.size() - 1;
  auto end = text.find("," + pad, at);
  // No member follows at this depth, so the value ends at the newline before the closing brace,
  // which stands two spaces further left.
  if (end == std::string::npos) end = text.find("\n" + std::string(indent - 2, ' ') + "}", at);
  text.replace(at, end - at, member);
  return text;
}

// Each record's absent keys, alternative forms and refusals: "" when the file reads,
// else the start of the message.
TEST(WorkbookFile, RecordEdgeCases) {
  // The strings here are valid pieces of JSON, and the lambdas put them together with one detail
  // changed. As the rest is known to be valid, a refusal can come only from that detail.
  const std::string font =
      R"("font": {"name": "Calibri", "size": 11, "bold": false, "italic": false, "underline": "None", "strike": false, "color": "Auto", "vert": "Baseline"})";
  const std::string rest =
      R"("fill": {"pattern": "None", "fg": "Auto", "bg": "Auto"}, "borders": {"left": {"style": "None", "color": "Auto"}, "right": {"style": "None", "color": "Auto"}, "top": {"style": "None", "color": "Auto"}, "bottom": {"style": "None", "color": "Auto"}, "diag_down": {"style": "None", "color": "Auto"}, "diag_up": {"style": "None", "color": "Auto"}}, "align": {"h": "General", "v": "Bottom", "wrap": false, "shrink": false, "indent": 0, "rotation": 0}, "num_fmt": "General")";
  const std::string prot = R"("protection": {"locked": true, "hidden": false})";
  // `extra` is placed inside the closing brace, so it has to start with a comma.
  auto style = [&](std::string f, std::string r, std::string extra) {
    return "{" + f + ", " + r + ", " + prot + extra + "}";
  };
  // A named cell style is a list of a name and a full style, so each style variation can be tried
  // without touching the style table.
  auto styled = [&](const std::string& s) { return "\"cell_styles\": [[\"X\", " + s + "]]"; };
  // Swaps one piece of the font. `from` has to occur in it, or `replace` throws. A theme colour
  // with index 12 is accepted here although a theme has twelve colours: the reader does not check
  // the index, and resolving such a colour gives black.
  auto with_font = [&](std::string from, std::string to) {
    std::string f = font;
    f.replace(f.find(from), from.size(), to);
    return styled(style(f, rest, ""));
  };
  // The same for the parts other than the font. Rotations of 255 and -90 are accepted, while 40000
  // is above 32767, the most a signed 16-bit number can hold.
  auto with_rest = [&](std::string from, std::string to) {
    std::string r = rest;
    r.replace(r.find(from), from.size(), to);
    return styled(style(font, r, ""));
  };
  // Makes a theme with `n` colours. One too few gives a wrong length, while one too many is
  // noticed as text left over after the twelfth.
  auto colors = [](int n) {
    std::string s = "\"theme\": {\"name\": \"T\", \"colors\": [";
    for (int i = 0; i < n; ++i) s += (i ? ", " : "") + std::to_string(i);
    return s + "], \"major_font\": \"A\", \"minor_font\": \"B\"}";
  };
  // Page setup: the sixteen keys that carry no default, then variations.
  const std::string print16 =
      R"("orientation": "Portrait", "paper": "Letter", "margins": [0.7, 0.7, 0.75, 0.75, 0.3, 0.3], "print_area": null, "title_rows": null, "title_cols": null, "scale": 100, "fit_to": null, "gridlines": false, "headings": false, "center_h": false, "center_v": false, "header": "", "footer": "", "row_breaks": [], "col_breaks": [])";
  // An empty `to` removes a key, for which `from` has to include the comma and space behind it.
  // Without `paper` or `scale` the record is refused, but without `fit_to`, which may be null, it
  // reads.
  auto print = [&](std::string from, std::string to) {
    std::string p = print16;
    p.replace(p.find(from), from.size(), to);
    return "\"print\": {" + p + "}";
  };
  // The same settings as a list, given by position and not by name. It may stop after these
  // sixteen values of the 24, because the others have defaults; with one fewer it is refused.
  const std::string print_array16 =
      R"(["Portrait", "Letter", [1, 1, 1, 1, 0, 0], null, null, null, 100, null, false, false, false, false, "", "", [], []])";
  // Begins with a null password, which takes up exactly 16 characters. One row below relies on
  // that: it drops them with `substr(16)` and puts a password of its own in front.
  const std::string protection =
      R"("password": null, "select_locked": false, "select_unlocked": false, "format_cells": false, "format_columns": false, "format_rows": false, "insert_columns": false, "insert_rows": false, "delete_columns": false, "delete_rows": false, "sort": false, "autofilter": false)";
  const std::string range = R"({"start": {"row": 0, "col": 0}, "end": {"row": 1, "col": 1}})";
  const std::string anchor =
      R"({"cell": {"row": 0, "col": 0}, "dx": 0, "dy": 0, "width": 1, "height": 1, "mode": "MoveAndSize"})";
  // The inside of a table object with its twelve keys but without the braces, so that rows can cut
  // a key out or change the column list.
  const std::string table12 = R"("id": 1, "name": "T", "range": )" + range +
                              R"(, "header_row": true, "totals_row": false, "columns": [], "style": "S", "banded_rows": false, "banded_cols": false, "first_col": false, "last_col": false, "filter_button": true)";
  auto table = [&](std::string body) { return "\"tables\": [" + body + "]"; };
  // Puts columns into the empty list of the table. The text `"columns": []` is 13 characters long,
  // which is what is skipped before the rest is added.
  auto column = [&](std::string body) {
    return table("{" + table12.substr(0, table12.find("\"columns\": []")) + "\"columns\": [" + body + "]" +
                 table12.substr(table12.find("\"columns\": []") + 13) + "}");
  };
  auto criterion = [&](std::string pair) {
    return "\"autofilter\": {\"range\": " + range + ", \"criteria\": [" + pair + "]}";
  };
  // Leaves out `columns`, which a slicer needs, so `extra` has to supply it; the row with an empty
  // `extra` shows the refusal.
  auto slicer = [&](std::string extra) {
    return R"("slicers": [{"id": 2, "table": "T", "column": "C", "caption": "c", "anchor": )" + anchor + extra + "}]";
  };
  // Pivot tables start from a default one, so even `{}` and `[]` read. A null is still refused for
  // a plain choice such as `layout`, though it is fine for `last_range`, which is optional.
  auto pivot = [](std::string body) { return "\"pivots\": [" + body + "]"; };
  // Left open at the end, so that a caller can add more keys; each use has to supply the closing
  // brace.
  const std::string series0 =
      R"({"name": null, "categories": null, "values": "A1:A3", "bubble_sizes": null, "color": null, "secondary": false, "kind": null)";
  // `extra` adds keys to the chart and `series` is the text inside its list, which may be empty.
  auto chart = [&](std::string extra, std::string series) {
    return R"("charts": [{"id": 1, "kind": "Line", "anchor": )" + anchor + R"(, "series": [)" + series +
           R"(], "legend": "Bottom", "data_labels": false, "gridlines": true, "style": 2, "by_rows": false)" + extra +
           "}]";
  };
  // Wraps a trendline kind in a series and a chart. The number of a polynomial must fit in 8 bits,
  // so 256 is refused, while a moving average takes 32 bits and fails at 4294967296.
  auto trend = [&](std::string kind) {
    return chart("", series0 + R"(, "trendlines": [{"kind": )" + kind +
                         R"(, "forward": 0, "backward": 0, "display_equation": false, "display_r_squared": false}]})");
  };
  // Only the base64 text varies. Characters of the URL variant, minus and underscore, are refused.
  auto image = [&](std::string data) {
    return R"("images": [{"id": 1, "anchor": )" + anchor + R"(, "data": ")" + data + R"(", "mime": "image/png", "alt": ""}])";
  };
  // The kind defaults to a rectangle, so most rows vary only the keys after `text`.
  auto shape = [&](std::string extra, std::string kind = "\"Rectangle\"") {
    return R"("shapes": [{"id": 1, "kind": )" + kind + R"(, "anchor": )" + anchor +
           R"(, "fill": "Auto", "line": "Auto", "text": "")" + extra + "}]";
  };
  auto cf = [](std::string rule) {
    return R"("cond_formats": [{"ranges": [], "rule": )" + rule + R"(, "priority": 1, "stop_if_true": false}])";
  };
  const std::string plain_style = style(font, rest, "");
  // `stop` is the text of one or more pairs of threshold and colour, with commas between them. A
  // threshold such as `Min` stands alone, while `Percent` needs a number.
  auto scale = [&](std::string stop) { return cf(R"({"ColorScale": {"stops": [)" + stop + "]}}"); };
  // Has no `f2`, which is optional: one row reads it like this and another with an explicit null.
  const std::string validation =
      R"("ranges": [], "kind": "List", "op": "Between", "f1": "a", "allow_blank": false, "in_cell_dropdown": false, "input_title": "", "input_message": "", "show_input": false, "error_title": "", "error_message": "", "error_style": "Stop", "show_error": false)";
  // Also left open, so that a row can add `dates` before the closing brace.
  const std::string comment = R"({"author": "a", "text": "t", "replies": [], "threaded": false, "resolved": false, "visible": false)";

  // `indent` tells at which depth the key is searched: 6 for a member of the sheet, 2 for one of
  // the workbook. An empty `message` means that the file must read.
  struct Case {
    std::string key;
    std::string member;
    std::string message;
    int indent = 6;
  } cases[] = {
      // Styles, theme and colours.
      {"cell_styles", styled("{" + font + ", " + rest + "}"), "missing field `protection`", 2},
      {"cell_styles", styled(style(font, rest, ", \"name\": \"x\"")), "", 2},
      {"cell_styles", with_font("\"bold\": false", "\"bold\": 1"), "invalid type: integer `1`, expected a boolean", 2},
      {"cell_styles", with_font("\"underline\": \"None\"", "\"underline\": \"single\""),
       "unknown variant `single`, expected one of `None`, `Single`, `Double`, `SingleAccounting`, `DoubleAccounting`", 2},
      {"cell_styles", with_font("\"underline\": \"None\"", "\"underline\": {\"Single\": null}"), "", 2},
      {"cell_styles", with_font("\"color\": \"Auto\"", "\"color\": {\"Rgb\": 255}"), "", 2},
      {"cell_styles", with_font("\"color\": \"Auto\"", "\"color\": \"Rgb\""),
       "invalid type: unit variant, expected newtype variant", 2},
      {"cell_styles", with_font("\"color\": \"Auto\"", "\"color\": {\"Rgb\": \"#FF0000\"}"),
       "invalid type: string \"#FF0000\", expected u32", 2},
      {"cell_styles", with_font("\"color\": \"Auto\"", "\"color\": {\"Theme\": [12, 0]}"), "", 2},
      {"cell_styles", with_rest("\"rotation\": 0", "\"rotation\": 255"), "", 2},
      {"cell_styles", with_rest("\"rotation\": 0", "\"rotation\": -90"), "", 2},
      {"cell_styles", with_rest("\"rotation\": 0", "\"rotation\": 40000"), "invalid value: integer `40000`, expected i16", 2},
      {"cell_styles", with_rest("\"num_fmt\": \"General\"", "\"num_fmt\": \"0.0.0\\\"[[\""), "", 2},
      {"theme", colors(12), "", 2},
      {"theme", colors(11), "invalid length 11, expected an array of length 12", 2},
      {"theme", colors(13), "trailing characters", 2},
      {"styles", "\"styles\": {\"styles\": []}", "", 2},
      // Page setup, protection and edit ranges.
      {"print", "\"print\": {" + print16 + "}", ""},
      {"print", print("\"paper\": \"Letter\", ", ""), "missing field `paper`"},
      {"print", print("\"scale\": 100, ", ""), "missing field `scale`"},
      {"print", print("\"fit_to\": null, ", ""), ""},
      {"print", print("\"scale\": 100", "\"scale\": 70000"), "invalid value: integer `70000`, expected u16"},
      {"print", print("\"title_rows\": null", "\"title_rows\": [1]"), "invalid length 1, expected a tuple of size 2"},
      {"print", print("\"orientation\": \"Portrait\"", "\"orientation\": \"landscape\""),
       "unknown variant `landscape`, expected `Portrait` or `Landscape`"},
      {"print", print("\"orientation\": \"Portrait\"", "\"orientation\": {\"Landscape\": null}"), ""},
      {"print", "\"print\": " + print_array16, ""},
      {"print", "\"print\": " + print_array16.substr(0, print_array16.rfind(", [")) + "]",
       "invalid length 15, expected struct PrintSettings with 24 elements"},
      {"protection", "\"protection\": {" + protection + "}", ""},
      {"protection", "\"protection\": {" + protection.substr(0, protection.find(", \"sort\"")) + "}",
       "missing field `sort`"},
      {"protection", "\"protection\": {\"password\": {\"Legacy\": 52250}" + protection.substr(16) + "}", ""},
      {"edit_ranges", "\"edit_ranges\": [{\"title\": \"E\", \"ranges\": []}]", ""},
      {"edit_ranges", "\"edit_ranges\": [{\"title\": \"E\"}]", "missing field `ranges`"},
      // Tables, filters and slicers.
      {"tables", table("{" + table12 + "}"), ""},
      {"tables", table("{" + table12.substr(0, table12.find(", \"style\"")) + table12.substr(table12.find(", \"banded_rows\"")) + "}"),
       "missing field `style`"},
      {"tables", table(R"([1, "T", )" + range + R"(, true, false, [], "S", false, false, false, false, true])"), ""},
      {"tables", column(R"({"name": "A", "totals": "Sum"})"), ""},
      {"tables", column(R"({"name": "A", "totals": {"Sum": null}})"), ""},
      {"tables", column(R"({"name": "A", "totals": "sum"})"), "unknown variant `sum`, expected one of `None`, "},
      {"tables", column(R"({"name": "A"})"), "missing field `totals`"},
      {"autofilter", criterion(""), ""},
      {"autofilter", "\"autofilter\": {\"range\": " + range + "}", "missing field `criteria`"},
      {"autofilter", criterion("[0]"), "invalid length 1, expected a tuple of size 2"},
      {"autofilter", criterion("[-1, {\"AboveAverage\": true}]"), "invalid value: integer `-1`, expected u32"},
      {"autofilter", criterion("[0, \"Values\"]"), "invalid type: unit variant, expected struct variant"},
      {"autofilter", criterion("[0, \"AboveAverage\"]"), "invalid type: unit variant, expected newtype variant"},
      {"autofilter", criterion(R"([0, {"Custom": {"a": ["=", "1"], "and": true}}])"), ""},
      {"autofilter", criterion(R"([0, {"Custom": {"a": ["=", "1"]}}])"), "missing field `and`"},
      {"autofilter", criterion(R"([0, {"Icon": {"set": "3Arrows"}}])"), ""},
      {"autofilter", criterion(R"([0, {"Top10": {"bottom": false, "count": 3}}])"), "missing field `percent`"},
      {"autofilter", criterion(R"([0, {"AboveAverage": true}, 1])"), "trailing characters"},
      {"slicers", slicer(", \"columns\": 1"), ""},
      {"slicers", slicer(", \"selected\": null, \"columns\": 1"), ""},
      {"slicers", slicer(""), "missing field `columns`"},
      // Pivot tables: every key may be missing.
      {"pivots", pivot("{}"), ""},
      {"pivots", pivot("[]"), ""},
      {"pivots", pivot(R"([1, "P", "Data!A1:B9"])"), ""},
      {"pivots", pivot(R"({"name": "P", "rows": [{}], "x": {"deep": [[]]}})"), ""},
      {"pivots", pivot(R"({"values": [{"func": "CountNumbers"}, {"func": {"CountNumbers": null}}]})"), ""},
      {"pivots", pivot(R"({"values": [{"func": "countNumbers"}]})"),
       "unknown variant `countNumbers`, expected one of `Sum`, "},
      {"pivots", pivot(R"({"filters": [{}, {"selected": null}, {"selected": []}]})"), ""},
      {"pivots", pivot(R"({"layout": "Tabular"})"), ""},
      {"pivots", pivot(R"({"layout": null})"), "expected value"},
      {"pivots", pivot(R"({"rows": [{"sort": "None"}]})"), ""},
      {"pivots", pivot(R"({"rows": [{"sort": null}]})"), "expected value"},
      {"pivots", pivot(R"({"last_range": null})"), ""},
      // Charts and sparklines.
      {"charts", chart(", \"title\": null, \"comment\": [1]", series0 + "}"), ""},
      {"charts", chart("", series0 + ", \"trendlines\": null}"), "invalid type: null, expected a sequence"},
      {"charts", chart("", ""), ""},
      {"charts", chart("", series0 + "}").replace(0, 0, "").replace(
                     chart("", series0 + "}").find("\"Bottom\""), 8, "\"none\""),
       "unknown variant `none`, expected one of `None`, `Bottom`, `Top`, `Left`, `Right`"},
      {"charts", trend("{\"Polynomial\": 2}"), ""},
      {"charts", trend("\"Polynomial\""), "invalid type: unit variant, expected newtype variant"},
      {"charts", trend("{\"Polynomial\": 256}"), "invalid value: integer `256`, expected u8"},
      {"charts", trend("{\"MovingAverage\": 4294967296}"), "invalid value: integer `4294967296`, expected u32"},
      {"charts", R"("charts": [{"id": 1, "anchor": )" + anchor + "}]", "missing field `kind`"},
      // A chart array needs "pivot" too (the axes' formats may be left out); a series array may end
      // after "kind".
      {"charts", R"("charts": [[1, "Line", )" + anchor + R"(, null, [[null, null, "A1:A3", null, null, false, null]], "None", false, false, 0, null, null, null, false, null]])", ""},
      {"charts", R"("charts": [[1, "Line", )" + anchor + R"(, null, [], "None", false, false, 0, null, null, null, false]])",
       "invalid length 13, expected struct Chart with 16 elements"},
      {"charts", R"("charts": [[1, "Line", )" + anchor + R"(, null, [[null, null, "A1:A3", null, null, false]], "None", false, false, 0, null, null, null, false, null]])",
       "invalid length 6, expected struct Series with 10 elements"},
      {"sparklines", R"("sparklines": [[{"row": 0, "col": 0}, "A1:C1", "Line", "Auto"]])",
       "invalid length 4, expected struct Sparkline with 5 elements"},
      // Pictures and shapes.
      {"images", image("AAEC"), ""},
      {"images", image(""), ""},
      {"images", image("AA-C"), "invalid base64"},
      {"images", image("AA_C"), "invalid base64"},
      {"images", R"("images": [{"id": 1, "anchor": {"cell": {"row": 0, "col": 0}, "dx": 0, "dy": 0, "width": 1, "height": 1, "mode": null}, "data": "", "mime": "", "alt": ""}])",
       "expected value"},
      {"shapes", shape(""), ""},
      {"shapes", shape(", \"format\": {}"), ""},
      {"shapes", shape(", \"format\": {\"bold\": true, \"text_outline\": null}"), ""},
      {"shapes", shape(", \"format\": {\"text_outline\": [{\"Rgb\": 1}, 1.5]}"), ""},
      {"shapes", shape(", \"format\": {\"text_outline\": [{\"Rgb\": 1}]}"), "invalid length 1, expected a tuple of size 2"},
      {"shapes", shape("", "\"rectangle\""), "unknown variant `rectangle`, expected one of `Rectangle`, "},
      // Conditional formats, validations, comments and links.
      {"comments", "\"comments\": {\"A1\": " + comment + "}}", ""},
      {"comments", "\"comments\": {\"A1\": " + comment + ", \"dates\": null}}", "invalid type: null, expected a sequence"},
      {"comments", "\"comments\": {\"B\": " + comment + "}}", "invalid cell reference `B`"},
      {"comments", "\"comments\": {\"A0\": " + comment + "}}", "invalid cell reference `A0`"},
      {"validations", "\"validations\": [{" + validation + "}]", ""},
      {"validations", "\"validations\": [{" + validation + ", \"f2\": null}]", ""},
      {"validations", "\"validations\": [{" + validation.substr(0, validation.find(", \"input_title\"")) +
                          validation.substr(validation.find(", \"input_message\"")) + "}]",
       "missing field `input_title`"},
      {"validations", "\"validations\": [{" + validation.substr(0, validation.find("\"Between\"")) + "\"between\"" +
                          validation.substr(validation.find("\"Between\"") + 9) + "}]",
       "unknown variant `between`, expected one of `Between`, `NotBetween`, `Equal`, `NotEqual`, `Greater`, `Less`, "
       "`GreaterOrEqual`, `LessOrEqual`"},
      {"cond_formats", cf("{\"Blanks\": {\"style\": " + plain_style + "}}"), ""},
      {"cond_formats", scale("[\"Min\", {\"Rgb\": 1}]"), ""},
      {"cond_formats", scale("[{\"Percent\": 50}, {\"Rgb\": 1}], [{\"Percent\": 50.0}, \"Auto\"]"), ""},
      {"cond_formats", scale("[\"Percent\", {\"Rgb\": 1}]"), "invalid type: unit variant, expected newtype variant"},
      {"cond_formats", scale("[\"Min\", {\"Rgb\": 1}, 3]"), "trailing characters"},
      {"hyperlinks", R"("hyperlinks": {"b2": {"target": "t"}, "$B$2": {"target": "u"}, "C$3": {"target": "v"}})", ""},
      {"hyperlinks", R"("hyperlinks": {"B2 ": {"target": "t"}})", "invalid cell reference `B2 `"},
      {"hyperlinks", R"("hyperlinks": {"B2:B3": {"target": "t"}})", "invalid cell reference `B2:B3`"},
      // The sheet record.
      {"view", "\"view\": \"Normal\"", "unknown variant `Normal`, expected one of `normal`, `pageLayout`, `pageBreakPreview`"},
      {"visibility", "\"visibility\": {\"Hidden\": null}", ""},
      {"freeze", "\"freeze\": null", ""},
      {"freeze", "\"freeze\": [2, 1]", ""},
      {"zoom", "\"zoom\": 0", ""},
      {"rows", R"("rows": {"0": {"size": null, "hidden": false, "outline": 0, "collapsed": false, "style": null}})", ""},
      {"rows", R"("rows": {"0": {"size": null, "outline": 0, "collapsed": false, "style": null}})", "missing field `hidden`"},
      {"rows", R"("rows": {"A": {"size": null, "hidden": false, "outline": 0, "collapsed": false, "style": null}})",
       "invalid value: expected key to be a number in quotes"},
      // The workbook record.
      {"props", "\"x\": 1", "missing field `props`", 2},
      {"date_system", "\"date_system\": \"d1900\"", "unknown variant `d1900`, expected `D1900` or `D1904`", 2},
      {"date_system", "\"date_system\": {\"D1904\": null}", "", 2},
      {"csv_delimiter", "\"csv_delimiter\": 256", "invalid value: integer `256`, expected u8", 2},
      {"csv_delimiter", "\"csv_delimiter\": null", "", 2},
      {"active_sheet", "\"active_sheet\": -1", "invalid value: integer `-1`, expected usize", 2},
      {"active_sheet", "\"active_sheet\": 1.0", "invalid type: floating point `1.0`, expected usize", 2},
  };
  for (const auto& c : cases) {
    // Each row starts from a freshly saved workbook, so no row can affect another.
    auto r = wf::read(with_member(c.key, c.member, c.indent));
    std::string got = r ? std::string() : r.error();
    if (c.message.empty())
      EXPECT_EQ(got, "") << c.member;
    else
      EXPECT_TRUE(got.starts_with(c.message)) << c.member << "\ngot: " << got << "\nwant: " << c.message;
  }
}

// What the accepted alternative forms and absent keys read as.
TEST(WorkbookFile, RecordEdgeCaseValues) {
  // Returns a copy of the first sheet. When the file does not read, the failure is recorded and a
  // blank sheet is returned, so the test goes on without touching a workbook that is not there.
  auto sheet = [](std::string_view key, std::string_view member) {
    auto r = wf::read(with_member(key, member));
    EXPECT_TRUE(r) << member << ": " << r.error();
    return r ? *r->sheets[0] : Sheet::create("failed");
  };
  // Has no `mode`, so the images below show which mode is then assumed.
  const std::string anchor = R"({"cell": {"row": 0, "col": 0}, "dx": 0, "dy": 0, "width": 1, "height": 1})";

  // Page setup as an array of its first sixteen values: the rest at their defaults.
  auto s = sheet("print", R"("print": ["Landscape", "Letter", [1, 1, 1, 1, 0, 0], null, null, null, 5, null, false, false, false, false, "", "", [], []])");
  // Sets only what the list above gives differently from the defaults; equality then also proves
  // that the values after the sixteenth were left at theirs.
  mf::PrintSettings want;
  want.orientation = mf::Orientation::Landscape;
  want.margins = {1, 1, 1, 1, 0, 0};
  want.scale = 5;
  EXPECT_EQ(s.print, want);

  // Pictures: unpadded and line-broken base64 give the same bytes; an anchor without mode.
  s = sheet("images", R"("images": [{"id": 1, "anchor": )" + anchor + R"(, "data": "AAECAw", "mime": "", "alt": ""}, )" +
                          R"({"id": 2, "anchor": )" + anchor + R"(, "data": "AAEC\nAw==", "mime": "", "alt": ""}])");
  ASSERT_EQ(s.images.size(), 2u);
  // `AAEC` gives the bytes 0, 1 and 2, and `Aw` gives 3, with or without the two padding signs.
  // The second image has a newline between the groups, written as a JSON escape.
  EXPECT_EQ(s.images[0].data, (std::vector<std::uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(s.images[1].data, s.images[0].data);
  EXPECT_EQ(s.images[0].anchor.mode, mf::AnchorMode::MoveAndSize);

  // Slicer selections: missing and null are none, [] is an empty selection.
  s = sheet("slicers", R"("slicers": [{"id": 2, "table": "T", "column": "C", "caption": "c", "anchor": )" + anchor +
                           R"(, "columns": 1}, {"id": 3, "table": "T", "column": "C", "caption": "c", "anchor": )" +
                           anchor + R"(, "selected": [], "columns": 1}])");
  ASSERT_EQ(s.slicers.size(), 2u);
  EXPECT_FALSE(s.slicers[0].selected);
  // The optional has to hold an empty list; no selection at all would not compare equal to it.
  EXPECT_EQ(s.slicers[1].selected, std::vector<std::string>{});

  // Pivot tables start from the default one.
  s = sheet("pivots", R"("pivots": [{}, [], [7, "P", "Data!A1:B9"], {"name": "Q", "rows": [{}], "filters": [{"selected": []}]}])");
  ASSERT_EQ(s.pivots.size(), 4u);
  EXPECT_EQ(s.pivots[0], mf::PivotTable{});
  EXPECT_EQ(s.pivots[1], mf::PivotTable{});
  // The short list sets the first three fields in order, id, name and source, and all others stay
  // at their defaults.
  mf::PivotTable third;
  third.id = 7;
  third.name = "P";
  third.source = "Data!A1:B9";
  EXPECT_EQ(s.pivots[2], third);
  mf::PivotTable fourth;
  fourth.name = "Q";
  fourth.rows = {mf::PivotField{}};
  // The filter gave no field name, which reads as empty, but did give a selection, which is empty
  // and yet present.
  fourth.filters = {mf::PivotFilter{"", std::vector<std::string>{}}};
  EXPECT_EQ(s.pivots[3], fourth);

  // Threshold numbers with and without a fraction are one value.
  s = sheet("cond_formats", R"("cond_formats": [{"ranges": [], "rule": {"ColorScale": {"stops": [[{"Percent": 50}, {"Rgb": 255}], [{"Percent": 50.0}, {"Theme": [1, 0]}]]}}, "priority": 1, "stop_if_true": false}])");
  ASSERT_EQ(s.cond_formats.size(), 1u);
  const auto& stops = std::get<mf::CfRule::ColorScale>(s.cond_formats[0].rule.v).stops;
  ASSERT_EQ(stops.size(), 2u);
  // 50 and 50.0 are spelt differently in the file but give equal thresholds.
  EXPECT_EQ(stops[0].first, stops[1].first);
  EXPECT_EQ(stops[0].second, model::style::Color::rgb(0x0000FF));
  EXPECT_EQ(stops[1].second, model::style::Color::theme(1, 0));

  // Cell-keyed maps: spellings of one cell collapse, the key last in byte order winning;
  // a repeated key keeps its later value.
  s = sheet("hyperlinks", R"("hyperlinks": {"b2": {"target": "lower"}, "$B$2": {"target": "dollar"}, "C3": {"target": "x"}, "C3": {"target": "y"}})");
  ASSERT_EQ(s.hyperlinks.size(), 2u);
  // Both `b2` and `$B$2` mean cell B2. The dollar sign has a lower byte value than either form of
  // the letter B, so `$B$2` is taken first and overwritten, although it comes later in the file.
  EXPECT_EQ(s.hyperlinks.at(CellRef{1, 1}).target, "lower");
  EXPECT_EQ(s.hyperlinks.at(CellRef{2, 2}).target, "y");
  s = sheet("hyperlinks", R"("hyperlinks": {"B2": {"target": "plain"}, "$B$2": {"target": "dollar"}})");
  EXPECT_EQ(s.hyperlinks.at(CellRef{1, 1}).target, "plain");

  // Later pictures and row entries for one place win; a row without "custom" is not custom.
  s = sheet("cell_pictures", R"("cell_pictures": [[{"row": 0, "col": 0}, {"data": "AA==", "mime": "P", "alt": ""}], [{"row": 0, "col": 0}, {"data": "AA==", "mime": "Q", "alt": ""}]])");
  ASSERT_EQ(s.cell_pictures.size(), 1u);
  // Both entries are for cell A1, and the list is read in order, so the second picture replaces
  // the first.
  EXPECT_EQ(s.cell_pictures.begin()->second->mime, "Q");
  s = sheet("rows", R"("rows": {"0": {"size": 5, "hidden": true, "outline": 0, "collapsed": false, "style": null, "custom": true}, "0": {"size": null, "hidden": false, "outline": 2, "collapsed": false, "style": null}})");
  // The second entry replaces the first as a whole and is not merged with it: the size of 5 and
  // the true flags are gone.
  EXPECT_EQ(s.rows.get(0), (mf::LineInfo{std::nullopt, false, 2, false, std::nullopt, false}));

  // An empty style table: cells show the default style.
  auto r = wf::read(with_member("styles", "\"styles\": {\"styles\": []}", 2));
  ASSERT_TRUE(r) << r.error();
  // The table stays empty and gets no default entry of its own, yet position 3 can still be asked
  // for.
  EXPECT_EQ(r->styles.get(3), model::style::Style{});

  // A sheet without "print" is refused at its closing brace.
  std::string no_print = with_member("print", "\"x\": 1");
  // The searched text is the newline before the sheet's closing brace, the first brace with
  // exactly four spaces before it. The number of newlines up to and including that one, plus 1, is
  // the brace's line, and the four spaces put the brace in column 5.
  std::size_t line = 1 + std::count(no_print.begin(), no_print.begin() + no_print.find("\n    }") + 1, '\n');
  EXPECT_EQ(err(no_print), "missing field `print` at line " + std::to_string(line) + " column 5");

  // A sheet without any of the nine keys that may be missing.
  std::string text = save(Workbook::create());
  for (std::string key : {"view", "slicers", "pivots", "protection", "autofilter", "tab_color", "freeze"}) {
    auto at = text.find("\"" + key + "\": ");
    text.replace(at, key.size() + 2, "\"x_" + key + "\"");
  }
  // These two are the rest of the nine. The writer leaves them out for a new workbook, so they
  // need no renaming, but the test counts on that.
  ASSERT_EQ(text.find("\"edit_ranges\""), std::string::npos);
  ASSERT_EQ(text.find("\"cell_pictures\""), std::string::npos);
  r = wf::read(text);
  ASSERT_TRUE(r) << r.error();
  // Saving drops the renamed keys, which were unknown to the reader, and writes the defaults for
  // the absent ones, so the text equals that of an untouched workbook.
  EXPECT_EQ(save(*r), save(Workbook::create()));
}

// The workbook record as an array of its values in declaration order.
TEST(WorkbookFile, WorkbookArrayForm) {
  const std::string text = save(generated());
  // This JSON type sorts its keys by name, so the order of the fields is lost here and has to come
  // from the list below. Only the workbook itself becomes a list; the records inside keep their
  // names, for which order does not matter.
  nlohmann::json object = nlohmann::json::parse(text);
  nlohmann::json array = nlohmann::json::array();
  // The values are matched by position, so this order has to follow the fields of the workbook. A
  // key that the writer left out, such as `structure_password` here, is filled with null, or all
  // later values would move up by one.
  for (auto key : {"sheets", "names", "styles", "theme", "date_system", "calc", "active_sheet", "props",
                   "protected_structure", "structure_password", "custom_lists", "cell_styles", "vba_project",
                   "csv_delimiter"})
    array.push_back(object.contains(key) ? object[key] : nullptr);
  auto r = wf::read(array.dump());
  ASSERT_TRUE(r) << r.error();
  // Both forms have to lead to the same workbook, and so to the same text.
  EXPECT_EQ(save(*r), text);
  // Keeps positions 0 to 10, `sheets` to `custom_lists`. The first value cut off is `cell_styles`,
  // which may not be absent, so the list is refused with the number of values it did have.
  array.erase(array.begin() + 11, array.end());
  EXPECT_TRUE(err(array.dump()).starts_with("invalid length 11, expected struct Workbook with 14 elements at line "))
      << err(array.dump());
}

}  // namespace workbook_file_test
