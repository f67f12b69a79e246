// OpenDocument import: package checks, the content walk with repeats and spans, cell
// values and text, on packages written here and by odfpy.
#include "xlsx/ods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "package_fixtures.h"
#include "xlsx/import_limits.h"
#include "xlsx/package.h"
#include "xlsx/sniff.h"
#include "xlsx/xml_ns.h"

namespace {

using core::value::Value;

// The probe compares this string exactly: in MimetypeProbe a trailing newline, or the text
// document type, makes it say no. flat() also uses it as the default office:mimetype value.
constexpr std::string_view kMime = "application/vnd.oasis.opendocument.spreadsheet";
// The smallest manifest the tests need: a root in the manifest namespace and one entry without
// encryption data. ods() takes it as its default, and EdgeCases swaps in others to provoke
// manifest errors.
const std::string kManifest =
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
    "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
    "</manifest:manifest>";

// Wraps a fragment in a complete content.xml and declares on the root each prefix the fragments
// use, so they can be written without xmlns attributes. The fragment goes in unescaped and
// unchecked. The "two spreadsheets" case relies on that: it closes the spreadsheet element itself
// and opens a second one.
std::string doc(std::string_view spreadsheet) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\">"
         "<office:body><office:spreadsheet>" +
         std::string(spreadsheet) + "</office:spreadsheet></office:body></office:document-content>";
}

// Builds a package with the mimetype entry first, then the manifest, then content.xml. An empty
// manifest string leaves that entry out altogether instead of writing an empty file, which is how
// the "no manifest" case is made. The content is not checked, so malformed XML reaches the
// importer as given.
std::string ods(std::string content, std::string manifest = kManifest, std::string mime = std::string(kMime)) {
  std::vector<std::pair<std::string, std::string>> e = {{"mimetype", mime}};
  if (!manifest.empty()) e.push_back({"META-INF/manifest.xml", manifest});
  e.push_back({"content.xml", std::move(content)});
  return xlsx_fixtures::zip(e);
}

// Both arguments are pasted in raw, so a name must already be valid inside a double-quoted XML
// attribute. Apostrophes are fine there, as the 'quoted' sheet shows.
std::string table(std::string_view rows, std::string_view name = "T") {
  return "<table:table table:name=\"" + std::string(name) + "\">" + std::string(rows) + "</table:table>";
}

// The span only borrows the string's storage, so the string has to outlive each use of the span.
// Passing a temporary works only within the same full expression.
std::span<const std::uint8_t> bytes_of(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

using Result = std::expected<std::pair<model::workbook::Workbook, xlsx::ReadReport>, xlsx::IoError>;
// The single entry to the importer for these tests. It takes zipped packages and flat documents
// alike, since read_ods gets nothing but the bytes.
Result read(const std::string& pkg) { return xlsx::ods::read_ods(bytes_of(pkg)); }
Result read_rows(std::string_view rows) { return read(ods(doc(table(rows)))); }

// Success gives an empty string, so a test that expects a message also fails when the import
// unexpectedly succeeds, without a separate check.
std::string error_of(const Result& r) { return r ? "" : r.error().display(); }

// A cell holding the number 1. Tests use it as a marker: placed after or below the cell under
// test, it shows whether the walk still stands at the right column and row.
const std::string kNum = "<table:table-cell office:value-type=\"float\" office:value=\"1\"><text:p>1</text:p></table:table-cell>";

// Checks that the probe finds the mimetype entry by its exact, case-sensitive name and exact
// content, wherever it stands in the archive and whether or not it is compressed.
TEST(OdsPackage, MimetypeProbe) {
  using xlsx_fixtures::zip;
  const std::string c = doc(table("<table:table-row>" + kNum + "</table:table-row>"));
  xlsx::package::ZipOut deflated;
  ASSERT_TRUE(deflated.add("content.xml", c));
  ASSERT_TRUE(deflated.add("mimetype", kMime));  // compressed, and not first
  // finish is called on an rvalue, so the builder is spent here; the resulting bytes are copied
  // into a string because the helpers below take strings.
  auto d = std::move(deflated).finish();
  ASSERT_TRUE(d);
  std::string compressed(d->begin(), d->end());
  struct Case {
    std::string bytes;
    bool yes;
  };
  const Case cases[] = {
      {ods(c), true},
      {compressed, true},
      {zip({{"mimetype", std::string(kMime) + "\n"}}), false},
      {zip({{"mimetype", "application/vnd.oasis.opendocument.text"}}), false},
      {zip({{"Mimetype", std::string(kMime)}}), false},
      {"not a zip", false},
  };
  for (const auto& k : cases) EXPECT_EQ(xlsx::ods::has_mimetype(bytes_of(k.bytes)), k.yes);
  // Sniffing and reading have to agree with the probe: this archive has its mimetype compressed
  // and last, and no manifest, yet it is recognised and its first cell is read.
  EXPECT_EQ(xlsx::sniff(compressed), xlsx::Sniff::Ods);
  auto r = read(compressed);
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(r->first.sheets[0]->value({0, 0}), Value(1.0));
}

// The edge cases of the walk, each with the import's outcome.
TEST(OdsImport, EdgeCases) {
  // One row with one number, the valid body for cases whose fault lies elsewhere, such as in the
  // manifest, the mimetype or the prolog.
  const std::string row_num = "<table:table-row>" + kNum + "</table:table-row>";
  // The count is a string, not an integer, so that cases can also write counts no integer type
  // would hold or print, such as 1.5 or 4294967295.
  auto empty_cells = [](std::string n) { return "<table:table-cell table:number-columns-repeated=\"" + n + "\"/>"; };
  // The limits behind the cases are 16,384 columns, 1,048,576 rows and 16,777,216 cells. The
  // budget case repeats 17 filled cells over 1,048,576 rows, which is 17,825,792 cells, though
  // each row and the height fit. In the merge case 16,383 empty cells put the anchor in the last
  // column, so a span of 2 needs column 16,385. A 2 by 2 span on a row repeated three times gives
  // A1:B2 and A2:B3, which overlap.
  struct Case {
    std::string name;
    std::string pkg;
    std::string error;  // empty: opens
  };
  // The mere presence of an encryption-data element in the manifest is enough for refusal; the
  // content in this case is plain, readable XML.
  const std::string encrypted =
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"><manifest:file-entry>"
      "<manifest:encryption-data/></manifest:file-entry></manifest:manifest>";
  // Empty runs may pass the sheet's edge as long as nothing follows them. One number plus 16,384
  // empty cells makes 16,385 columns and still opens; a further number after the run would land
  // outside, so it is refused. Rows work the same way, even with counts of 4,294,967,295. A count
  // of zero is reported as out of bounds, while a negative or fractional one is reported as
  // malformed.
  const Case cases[] = {
      {"text document", ods(doc(table(row_num)), kManifest, "application/vnd.oasis.opendocument.text"),
       "the file is not a valid spreadsheet: missing or invalid ODS mimetype"},
      {"no manifest", ods(doc(table(row_num)), ""), ""},
      {"encrypted", ods(doc(table(row_num)), encrypted), "the file is not a valid spreadsheet: encrypted ODS files are not supported"},
      {"manifest root", ods(doc(table(row_num)), "<manifest/>"), "the file contains invalid XML: ODS: expected one manifest:manifest root"},
      {"manifest doctype", ods(doc(table(row_num)), "<!DOCTYPE m>" + kManifest),
       "the file contains invalid XML: ODS: DOCTYPE is not supported"},
      {"doctype", ods("<!DOCTYPE x [<!ENTITY e 'boom'>]>" + doc(table(row_num))),
       "the file contains invalid XML: ODS: DOCTYPE is not supported"},
      {"entity", ods(doc(table("<table:table-row><table:table-cell><text:p>&e;</text:p></table:table-cell></table:table-row>"))),
       "the file contains invalid XML: ODS: unsupported XML entity"},
      {"zero repeat", ods(doc(table("<table:table-row>" + empty_cells("0") + "</table:table-row>"))),
       "the file is too large: ODS repeat or span exceeds worksheet bounds"},
      {"negative repeat", ods(doc(table("<table:table-row>" + empty_cells("-1") + "</table:table-row>"))),
       "the file is not a valid spreadsheet: invalid ODS repeat or span count"},
      {"fractional repeat", ods(doc(table("<table:table-row>" + empty_cells("1.5") + "</table:table-row>"))),
       "the file is not a valid spreadsheet: invalid ODS repeat or span count"},
      {"trailing empty run", ods(doc(table("<table:table-row>" + kNum + empty_cells("16384") + "</table:table-row>"))), ""},
      {"value after the run",
       ods(doc(table("<table:table-row>" + kNum + empty_cells("16384") + kNum + "</table:table-row>"))),
       "the file is too large: ODS row exceeds worksheet width"},
      {"empty rows to the bottom",
       ods(doc(table(row_num + "<table:table-row table:number-rows-repeated=\"1048570\">" + empty_cells("16384") +
                     "</table:table-row><table:table-row table:number-rows-repeated=\"1048576\"/>"))),
       ""},
      {"value rows past the bottom",
       ods(doc(table(row_num + "<table:table-row table:number-rows-repeated=\"1048576\">" + kNum + "</table:table-row>"))),
       "the file is too large: ODS exceeds worksheet height"},
      {"overlapping merges",
       ods(doc(table("<table:table-row table:number-rows-repeated=\"3\"><table:table-cell table:number-columns-spanned=\"2\" "
                     "table:number-rows-spanned=\"2\"/></table:table-row>"))),
       "the file is not a valid spreadsheet: repeated ODS cells have overlapping merges"},
      {"two spreadsheets", ods(doc(table(row_num) + "</office:spreadsheet><office:spreadsheet>")),
       "the file contains invalid XML: ODS: multiple spreadsheets in one document"},
      {"no spreadsheet",
       ods("<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"><office:body/>"
           "</office:document-content>"),
       "the file contains invalid XML: ODS: incomplete ODS document"},
      {"no tables", ods(doc("")), "the file is not a valid spreadsheet: ODS contains no worksheets"},
      {"no content", xlsx_fixtures::zip({{"mimetype", std::string(kMime)}}),
       "the file is not a valid spreadsheet: ODS content.xml is missing"},
      {"empty root", ods("<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"/>"),
       "the file contains invalid XML: ODS: expected office:document-content with a spreadsheet"},
      {"wrong root", ods("<document-content></document-content>"), "the file contains invalid XML: ODS: expected one office:document-content root"},
      {"text outside", ods(doc(table(row_num)) + "x"), "the file contains invalid XML: ODS: text outside the document"},
      {"unclosed", ods(doc(table(row_num)).substr(0, doc(table(row_num)).find("</office:spreadsheet>"))), "the file contains invalid XML: ODS: incomplete ODS document"},
      {"mismatched", ods(doc("<table:table></table:tablex>")), "the file contains invalid XML: ODS: mismatched end tag at byte"},
      {"non-empty repeated 2e9 times",
       ods(doc(table("<table:table-row><table:table-cell table:number-columns-repeated=\"2000000000\" "
                     "office:value-type=\"float\" office:value=\"1\"/></table:table-row>"))),
       "the file is too large: ODS row exceeds worksheet width"},
      {"non-empty row repeated 2e9 times",
       ods(doc(table("<table:table-row table:number-rows-repeated=\"2000000000\">" + kNum + "</table:table-row>"))),
       "the file is too large: ODS exceeds worksheet height"},
      {"empty repeated 4294967295 times",
       ods(doc(table(row_num + "<table:table-row table:number-rows-repeated=\"4294967295\">" + empty_cells("4294967295") +
                     "</table:table-row>"))),
       ""},
      {"over the cell budget",
       ods(doc(table("<table:table-row table:number-rows-repeated=\"1048576\"><table:table-cell "
                     "table:number-columns-repeated=\"17\" office:value-type=\"float\" office:value=\"1\"/></table:table-row>"))),
       "the file is too large: the workbook has more than 16,777,216 cells"},
      {"merge past the edge",
       ods(doc(table("<table:table-row><table:table-cell table:number-columns-repeated=\"16383\"/>"
                     "<table:table-cell table:number-columns-spanned=\"2\"/></table:table-row>"))),
       "the file is too large: ODS merged cell exceeds worksheet bounds"},
  };
  // The name is streamed into each failure message, since a failing expectation in this loop would
  // otherwise not tell which case it belongs to.
  for (const auto& c : cases) {
    auto r = read(c.pkg);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << error_of(r);
    } else {
      // The expected text is matched as a prefix because some messages go on with details, such as
      // the byte position after "mismatched end tag at byte". An import that wrongly succeeds
      // yields an empty string, which has none of these prefixes, so it fails too.
      EXPECT_TRUE(error_of(r).starts_with(c.error)) << c.name << ": " << error_of(r);
    }
  }
}

TEST(OdsImport, RepeatsSpansAndNames) {
  // Rows 1 to 3 hold 5 in A merged over B, then x in C and D. The header row puts 1 in A4, and the
  // grouped row starts with an empty cell, so its 1 lands in B5. The covered cell takes up column
  // B; without counting it, the x cells would shift left.
  const std::string rows =
      "<table:table-row table:number-rows-repeated=\"3\"><table:table-cell table:number-columns-spanned=\"2\" "
      "office:value-type=\"float\" office:value=\"5\"/><table:covered-table-cell/>"
      "<table:table-cell table:number-columns-repeated=\"2\" office:value-type=\"string\"><text:p>x</text:p>"
      "</table:table-cell></table:table-row>"
      "<table:table-header-rows><table:table-row>" + kNum + "</table:table-row></table:table-header-rows>"
      "<table:table-row-group><table:table-row><table:table-cell/>" + kNum + "</table:table-row></table:table-row-group>"
      "<table:other-wrapper><table:table-row>" + kNum + "</table:table-row></table:other-wrapper>";
  // The sheet names exercise the renaming rules. "data" clashes with "Data" because names are
  // compared without regard to case, so it gets a suffix; the empty name becomes one built from
  // its position, Sheet3; the apostrophes around the last name are dropped.
  auto r = read(ods(doc(table(rows, "Data") + table("<table:table-row>" + kNum + "</table:table-row>", "data") +
                       table("<table:table-row>" + kNum + "</table:table-row>", "") +
                       table("<table:table-row>" + kNum + "</table:table-row>", "'quoted'"))));
  ASSERT_TRUE(r) << error_of(r);
  const auto& wb = r->first;
  ASSERT_EQ(wb.sheets.size(), 4u);
  EXPECT_EQ(wb.sheets[0]->name, "Data");
  EXPECT_EQ(wb.sheets[1]->name, "data (2)");
  EXPECT_EQ(wb.sheets[2]->name, "Sheet3");
  EXPECT_EQ(wb.sheets[3]->name, "quoted");
  const auto& s = *wb.sheets[0];
  std::vector<std::string> merges;
  for (const auto& m : s.merges) merges.push_back(m.a1());
  // A span of one row on a row repeated three times becomes three separate merges, one per copy.
  // It is not stretched into a single A1:B3.
  EXPECT_EQ(merges, (std::vector<std::string>{"A1:B1", "A2:B2", "A3:B3"}));
  for (std::uint32_t r0 = 0; r0 < 3; ++r0) {
    EXPECT_EQ(s.value({r0, 0}), Value(5.0));
    EXPECT_EQ(s.value({r0, 1}), Value());
    EXPECT_EQ(s.value({r0, 2}), Value("x"));
    EXPECT_EQ(s.value({r0, 3}), Value("x"));
  }
  EXPECT_EQ(s.value({3, 0}), Value(1.0));  // header rows are ordinary rows
  EXPECT_EQ(s.value({4, 1}), Value(1.0));  // so are grouped ones
  // Three repeated rows store A, C and D, which makes 9, and the header and grouped rows add one
  // each. Covered and empty cells are not stored, so they don't count.
  EXPECT_EQ(s.cells.len(), 11u);           // the row in another wrapper is skipped
  const auto& w = r->second.warnings;
  // The exact count matters as much as the texts: it shows that the skipped wrapper and the
  // repeats add no warning of their own. The data-only notice comes first, and other tests rely on
  // finding it at index 0.
  ASSERT_EQ(w.size(), 2u);
  EXPECT_TRUE(w[0].starts_with("ODS data-only import: formulas become their saved results and will not recalculate."));
  EXPECT_EQ(w[1], "Some ODS sheet names were shortened or renamed to valid, unique XLSX sheet names.");
}

// Attributes and inner XML are inserted as given, so callers escape them themselves. With empty
// attributes a space remains before the closing bracket, which XML allows.
std::string cell_xml(std::string attrs, std::string inner = "") {
  return "<table:table-cell " + attrs + ">" + inner + "</table:table-cell>";
}

// Each case puts one cell at A1 and checks three things together: the value, the number format
// derived from its type, and whether the fallback warning appears.
TEST(OdsValues, Conversions) {
  struct Case {
    std::string cell;
    Value want;
    std::string format;  // "" for General
    // True where the typed value could not be used and the cell was kept as text, which has to
    // raise the fallback warning.
    bool fallback = false;
  };
  // When a typed value is refused, the displayed paragraphs win, then the raw attribute, then a
  // bracketed marker. So 2024-02-30 shown as 30/02 gives 30/02, while 1899-12-31 without a
  // paragraph gives its own attribute text. Valid dates become day serials: 2024-02-29 is 45351,
  // and a time of day adds seconds divided by 86,400. A duration counts in days, so PT36H is 1.5.
  // A cell without a type stays text even if it reads 12.
  const Case cases[] = {
      {cell_xml(R"(table:formula="of:=1+2" office:value-type="float" office:value="3")", "<text:p>3</text:p>"), Value(3.0), ""},
      {cell_xml(R"(table:formula="of:=1/0" office:value-type="float" office:value="0" calcext:value-type="error")",
                "<text:p>#DIV/0!</text:p>"),
       Value("#DIV/0!"), "", true},
      {cell_xml("", "<text:p>a</text:p><text:p>b</text:p>"), Value("a\nb"), ""},
      {cell_xml("", "<text:p>  a \t  b  <text:span> c </text:span></text:p>"), Value("a b c"), ""},
      {cell_xml("", "<text:p>a<text:s text:c=\"3\"/>b<text:tab/>c<text:line-break/>d</text:p>"), Value("a   b\tc\nd"), ""},
      {cell_xml("", "<text:p>a &amp; &#66;<office:annotation><text:p>note</text:p></office:annotation></text:p>"),
       Value("a & B"), ""},
      {cell_xml(R"(office:value-type="date" office:date-value="2024-02-30")", "<text:p>30/02</text:p>"), Value("30/02"), "",
       true},
      {cell_xml(R"(office:value-type="date" office:date-value="1899-12-31")"), Value("1899-12-31"), "", true},
      {cell_xml(R"(office:value-type="date" office:date-value="2024-01-01T10:00:00Z")", "<text:p>z</text:p>"), Value("z"), "",
       true},
      {cell_xml(R"(office:value-type="date" office:date-value="2024-02-29")"), Value(45351.0), "yyyy-mm-dd"},
      {cell_xml(R"(office:value-type="date" office:date-value="2024-02-29T12:00:30.5")"),
       Value(45351.0 + (12 * 3600 + 30.5) / 86400), "yyyy-mm-dd hh:mm:ss.000"},
      {cell_xml(R"(office:value-type="time" office:time-value="PT36H")"), Value(1.5), "[h]:mm:ss.000"},
      {cell_xml(R"(office:value-type="time" office:time-value="-PT1H")"), Value(-1.0 / 24), "[h]:mm:ss.000"},
      {cell_xml(R"(office:value-type="time" office:time-value="PT1.5H")", "<text:p>1:30</text:p>"), Value("1:30"), "", true},
      {cell_xml(R"(office:value-type="time" office:time-value="P1Y")"), Value("P1Y"), "", true},
      {cell_xml(R"(office:value-type="percentage" office:value="0.125")"), Value(0.125), "0.00%"},
      {cell_xml(R"(office:value-type="currency" office:value="-1.5e3")"), Value(-1500.0), ""},
      {cell_xml(R"(office:value-type="float" office:value="inf")"), Value("inf"), "", true},
      {cell_xml(R"(office:value-type="boolean" office:boolean-value="TRUE")"), Value("TRUE"), "", true},
      {cell_xml(R"(office:value-type="boolean" office:boolean-value="1")"), Value(true), ""},
      {cell_xml(R"(office:value-type="boolean" office:boolean-value="false")"), Value(false), ""},
      {cell_xml(R"(office:value-type="string" office:string-value="attr")", "<text:p>para</text:p>"), Value("attr"), ""},
      {cell_xml(R"(office:value-type="string")"), Value(""), ""},
      {cell_xml(R"(office:value-type="string" table:formula="of:=A1")"), Value("[Unavailable ODS formula result]"), "",
       true},
      {cell_xml(R"(office:value-type="weird")"), Value("[Unsupported ODS value]"), "", true},
      {cell_xml("", "<text:p>12</text:p>"), Value("12"), ""},
  };
  for (const auto& c : cases) {
    auto r = read_rows("<table:table-row>" + c.cell + kNum + "</table:table-row>");
    ASSERT_TRUE(r) << c.cell << ": " << error_of(r);
    const auto& s = *r->first.sheets[0];
    EXPECT_EQ(s.value({0, 0}), c.want) << c.cell;
    // The lookup can return null for a cell that is not stored, so the format is read only after a
    // check; a missing cell counts as having no special format.
    const auto* cell = s.cells.get({0, 0});
    std::string code = cell ? std::string(r->first.styles.get(cell->style).num_fmt.code()) : "";
    EXPECT_EQ(code == "General" ? "" : code, c.format) << c.cell;
    const auto& w = r->second.warnings;
    // The search compares whole strings, so any change to the wording of this warning makes the
    // fallback cases fail here.
    bool warned = std::find(w.begin(), w.end(),
                            "Some ODS values or formula caches were unsupported or missing; their displayed text (or raw "
                            "value) was kept as text. A formula without either is marked [Unavailable ODS formula "
                            "result].") != w.end();
    // Compared in both directions: a clean conversion must not raise the warning, just as a
    // fallback must.
    EXPECT_EQ(warned, c.fallback) << c.cell;
  }
  // Two percentages share one derived style.
  auto r = read_rows("<table:table-row>" + cell_xml(R"(office:value-type="percentage" office:value="0.1")") +
                     cell_xml(R"(office:value-type="percentage" office:value="0.2")") + "</table:table-row>");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first.sheets[0]->cells.get({0, 0})->style, r->first.sheets[0]->cells.get({0, 1})->style);
  // Two in total: the default style and the percentage one. If each percentage cell derived a
  // style of its own, there would be three.
  EXPECT_EQ(r->first.styles.size(), 2u);
}

// An over-long cell text is cut to 32,767 characters with one warning, as the xlsx and
// delimited-text readers do; the rest of the sheet is read.
TEST(OdsValues, LongTextsAreCut) {
  // The limit counts characters, not bytes: with the three-byte euro sign, 32,767 characters take
  // 98,301 bytes.
  constexpr std::size_t kLimit = 32'767;
  const std::string a(kLimit, 'a');
  const std::string euro = "\xE2\x82\xAC";  // one character, three bytes
  std::string euros;
  // Five characters over the limit, 98,316 bytes in all. The case expects the first 98,301, so the
  // cut has to fall between characters and never inside one.
  for (std::size_t k = 0; k < kLimit + 5; ++k) euros += euro;
  struct Case {
    std::string name;
    std::string cell;
    std::string expected;
    bool cut;
  };
  // In the space run, 4,000,000,000 spaces are asked for, but only the 32,766 that still fit after
  // "a" are kept, and the "b" is lost. In the second paragraph case the first already fills the
  // limit, so neither the joining line break nor "b" gets in. The string value is one byte over 1
  // MiB and is still cut, not refused, unlike the repeat attribute at the end of this test.
  const Case cases[] = {
      {"at the limit", cell_xml("", "<text:p>" + a + "</text:p>"), a, false},
      {"one more", cell_xml("", "<text:p>" + a + "b</text:p>"), a, true},
      {"2 MiB", cell_xml("", "<text:p>" + std::string(2 * 1'048'576, 'x') + "</text:p>"), std::string(kLimit, 'x'), true},
      {"characters, not bytes", cell_xml("", "<text:p>" + euros + "</text:p>"), euros.substr(0, 3 * kLimit), true},
      {"huge space run", cell_xml("", "<text:p>a<text:s text:c=\"4000000000\"/>b</text:p>"), "a" + std::string(kLimit - 1, ' '),
       true},
      {"second paragraph", cell_xml("", "<text:p>" + a + "</text:p><text:p>b</text:p>"), a, true},
      {"string value", cell_xml("office:value-type=\"string\" office:string-value=\"" + std::string(1'048'577, 'v') + "\""),
       std::string(kLimit, 'v'), true},
  };
  for (const auto& c : cases) {
    // Numbers are placed to the right of the long text and in the row below, to show that cutting
    // one cell doesn't stop or shift the rest of the walk.
    auto r = read_rows("<table:table-row>" + c.cell + kNum + "</table:table-row><table:table-row>" + kNum +
                       "</table:table-row>");
    ASSERT_TRUE(r) << c.name << ": " << error_of(r);
    const auto& cells = r->first.sheets[0]->cells;
    // The null check comes first, and the assertion ends the test if it fails, so the lines below
    // can use the cell directly.
    ASSERT_TRUE(cells.get({0, 0}) && cells.get({0, 0})->value.is_text()) << c.name;
    EXPECT_EQ(cells.get({0, 0})->value.as_text(), c.expected) << c.name;
    EXPECT_EQ(cells.get({0, 1})->value, Value(1.0)) << c.name;
    EXPECT_EQ(cells.get({1, 0})->value, Value(1.0)) << c.name;
    const auto& w = r->second.warnings;
    // Counted rather than searched for, so a warning repeated within one import would fail as well
    // as a missing one.
    EXPECT_EQ(std::count(w.begin(), w.end(), std::string(xlsx::import::kCutTextWarning)), c.cut ? 1 : 0) << c.name;
  }
  // Damage stays damage.
  auto r = read_rows("<table:table-row>" + cell_xml("", "<text:p>a<text:s text:c=\"x\"/></text:p>") + "</table:table-row>");
  // A space count that is not a number is malformed XML for the importer and fails the whole read;
  // it is not treated as one space or as a cut.
  EXPECT_TRUE(error_of(r).starts_with("the file contains invalid XML: ODS: ")) << error_of(r);
  // 4,294,967,296 is 2 to the power of 32, one more than an unsigned 32-bit count can hold. It is
  // refused as damage, whereas the 4,000,000,000 above fits and is merely cut.
  r = read_rows("<table:table-row>" + cell_xml("", "<text:p>a<text:s text:c=\"4294967296\"/></text:p>") +
                "</table:table-row>");
  EXPECT_TRUE(error_of(r).starts_with("the file contains invalid XML: ODS: ")) << error_of(r);
  // One byte more than 1 MiB, which is 1,048,576. The digits alone would form a well-formed count,
  // so the expected message shows that the length is what gets refused.
  std::string long_attr(1'048'577, '1');
  r = read_rows("<table:table-row>" + cell_xml("table:number-columns-repeated=\"" + long_attr + "\"") + "</table:table-row>");
  EXPECT_EQ(error_of(r), "the file is too large: ODS attribute exceeds 1 MiB");
}

// A flat document (.fods): the same content walk as a package's content.xml, told by
// its root element and media type, never by a name.
std::string flat(std::string_view body, std::string_view mime = kMime, std::string_view root = "document") {
  // The byte order mark, XML declaration and comment stand before the root on purpose: detection
  // has to get past all three. The empty meta and automatic-styles elements likewise make the walk
  // skip siblings ahead of the body. The media type and root name are parameters so a test can
  // spoil one at a time.
  return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- saved -->\n<office:" + std::string(root) +
         " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\" office:mimetype=\"" +
         std::string(mime) + "\"><office:meta/><office:automatic-styles/><office:body><office:spreadsheet>" +
         std::string(body) + "</office:spreadsheet></office:body></office:" + std::string(root) + ">";
}

TEST(OdsFlat, ReadAsContent) {
  const std::string body = table("<table:table-row>" + kNum +
                                     "<table:table-cell office:value-type=\"string\"><text:p>a &amp; b</text:p>"
                                     "<text:p>two</text:p></table:table-cell></table:table-row>",
                                 "Flat");
  const std::string bytes = flat(body);
  // Three separate routes have to agree on the same bytes: the general sniffer, the flat document
  // probe and the reader itself.
  EXPECT_EQ(xlsx::sniff(bytes), xlsx::Sniff::Ods);
  EXPECT_TRUE(xlsx::ods::is_flat(bytes_of(bytes)));
  auto r = read(bytes);
  ASSERT_TRUE(r) << error_of(r);
  ASSERT_EQ(r->first.sheets.size(), 1u);
  const auto& s = *r->first.sheets[0];
  EXPECT_EQ(s.name, "Flat");
  EXPECT_EQ(s.value({0, 0}), Value(1.0));
  // The entity is resolved and the two paragraphs are joined by a line break, exactly as for
  // content inside a package.
  EXPECT_EQ(s.value({0, 1}), Value("a & b\ntwo"));
  EXPECT_EQ(s.cells.len(), 2u);
  EXPECT_TRUE(r->second.warnings[0].starts_with("ODS data-only import"));

  // Other flat documents, and XML that is not one, stay text; a content root is refused.
  for (const std::string& other : {flat(body, "application/vnd.oasis.opendocument.text"), flat(body, ""),
                                   flat(body, kMime, "document-content"), std::string("<root office:mimetype=\"x\"/>"),
                                   std::string("a,b\n<office:document/>")}) {
    // Both the document root and the spreadsheet media type are needed; each of these inputs lacks
    // at least one, or does not begin as XML. The message shows only the first 120 bytes to keep
    // failures readable.
    EXPECT_EQ(xlsx::sniff(other), xlsx::Sniff::Text) << other.substr(0, 120);
    EXPECT_FALSE(xlsx::ods::is_flat(bytes_of(other)));
  }
  // Damage inside a flat document is reported as for a package.
  EXPECT_EQ(error_of(read(flat(""))), "the file is not a valid spreadsheet: ODS contains no worksheets");
  // The document is cut just before the spreadsheet's closing tag, so everything up to there is
  // well-formed and only the missing end can cause the error.
  const std::string whole = flat(body);
  EXPECT_EQ(error_of(read(whole.substr(0, whole.find("</office:spreadsheet>")))),
            "the file contains invalid XML: ODS: incomplete ODS document");
}

TEST(OdsValues, Parsers) {
  using xlsx::ods::decimal;
  using xlsx::ods::parse_duration;
  // This parser takes only unsigned digits, with digits on both sides of any point. It is narrower
  // than what a cell's office:value accepts: Conversions reads -1.5e3 as a number, while signs and
  // exponents are refused here.
  EXPECT_EQ(decimal("12"), 12.0);
  EXPECT_EQ(decimal("0.5"), 0.5);
  for (const char* bad : {"", ".5", "5.", "+1", "-1", "1e3", "1 ", "inf"}) EXPECT_EQ(decimal(bad), std::nullopt) << bad;
  struct D {
    const char* text;
    std::optional<double> days;
  };
  // Results are in days, so 90 minutes is 90/1440 and 1.5 seconds is 1.5/86400. Only seconds may
  // have a fraction, which is why PT1.5H fails. Years and weeks are refused, as is a P or PT
  // without any component, and a number without a unit, as in PT1H2.
  const D durations[] = {{"PT36H", 1.5},      {"-PT1H", -1.0 / 24}, {"P1DT12H", 1.5}, {"P2D", 2.0},
                         {"PT90M", 90.0 / 1440}, {"PT1.5S", 1.5 / 86400}, {"PT", std::nullopt}, {"P", std::nullopt},
                         {"", std::nullopt},  {"P1Y", std::nullopt}, {"P1W", std::nullopt}, {"PT1.5H", std::nullopt},
                         {"PT1H2", std::nullopt}, {"P1DX", std::nullopt}};
  for (const auto& d : durations) EXPECT_EQ(parse_duration(d.text), d.days) << d.text;
  // The spreadsheet date system counts a 29 February 1900 that never existed as day 60, so 1 March
  // is 61. The list below shows that this false date itself is still refused as input.
  EXPECT_EQ(xlsx::ods::parse_date("1900-03-01")->serial, 61.0);
  for (const char* bad : {"2023-02-29", "1900-02-29", "2024-13-01", "24-01-01", "2024-01-01T24:00:00", "2024-01-01T10:00",
                          "2024-01-01T10:00:00+01:00", "2024-01-01T1:00:00"})
    EXPECT_FALSE(xlsx::ods::parse_date(bad).has_value()) << bad;
  // An absent attribute means one repeat or a span of one.
  EXPECT_EQ(xlsx::ods::positive(std::nullopt, 5), 1u);
  EXPECT_EQ(xlsx::ods::positive("+5", 5), 5u);
  // A well-formed count above the given maximum gets the size error; the malformed strings below
  // get the other message. 99999999999 consists only of digits but falls in the second group,
  // because it doesn't fit the count's type.
  EXPECT_EQ(xlsx::ods::positive("6", 5).error().display(),
            "the file is too large: ODS repeat or span exceeds worksheet bounds");
  for (const char* bad : {"", "+", "-", "1x", "99999999999"})
    EXPECT_EQ(xlsx::ods::positive(bad, 5).error().display(),
              "the file is not a valid spreadsheet: invalid ODS repeat or span count")
        << bad;
}

TEST(OdsXml, StrictReaderEvents) {
  // Storage handed to the reader along with the input. It is declared before the reader and so
  // outlives it.
  std::string owned;
  // Covers in one line a default namespace, a prefixed one, a default replaced on an inner
  // element, a named and a numeric reference, and an empty element.
  std::string text = "<a xmlns='urn:a' xmlns:b='urn:b'><b:c b:x='1' y='2'>t&amp;u&#x41;</b:c><d xmlns='urn:d'/></a>";
  auto reader = xlsx::xml::NsReader::over(bytes_of(text), owned);
  ASSERT_TRUE(reader);
  std::string seen;
  for (;;) {
    auto e = reader->next();
    ASSERT_TRUE(e) << e.error().display();
    using K = xlsx::xml::NsReader::Kind;
    // The end is tested before the switch because a break inside the switch would leave only the
    // switch, and the loop would go on.
    if (e->kind == K::Eof) break;
    switch (e->kind) {
      case K::Start: seen += "<" + std::string(e->ns) + "|" + std::string(e->local); break;
      case K::Empty: seen += "<" + std::string(e->ns) + "|" + std::string(e->local) + "/"; break;
      case K::End: seen += ">"; break;
      case K::Text: seen += "[" + std::string(e->text) + "]"; break;
      case K::Ref: seen += "&" + std::string(e->local); break;
      default: break;
    }
    if (e->kind == K::Start && e->local == "c") {
      // The default namespace applies to elements but not to attributes: b:x belongs to urn:b,
      // while the unprefixed y has no namespace even though urn:a is in force.
      ASSERT_EQ(reader->attrs().size(), 2u);
      EXPECT_EQ(reader->attrs()[0].ns, "urn:b");
      EXPECT_EQ(reader->attrs()[1].ns, "");
    }
  }
  // References split the text and are reported by name, unresolved, so "t&amp;u&#x41;" arrives as
  // four events. The empty d element has no separate end event, so the final bracket is the end of
  // a.
  EXPECT_EQ(seen, "<urn:a|a<urn:b|c[t]&amp[u]&#x41><urn:d|d/>");
  // Creating the reader succeeds for all of these; the error comes from next(), when the faulty
  // tag is reached. The first one lacks the space between two attributes, which the strict reader
  // demands.
  for (std::string bad : {"<a b='1'c='2'/>", "<a b=1/>", "<a b='<'/>", "<1a/>", "<a:b:c/>", "<a></b>", "</a%b>"}) {
    auto r = xlsx::xml::NsReader::over(bytes_of(bad), owned);
    ASSERT_TRUE(r);
    bool failed = false;
    // The bound keeps the test from hanging if the reader were to return events forever on bad
    // input. Reaching the end without an error leaves failed false, and the check below reports
    // it.
    for (int i = 0; i < 10 && !failed; ++i) {
      auto e = r->next();
      failed = !e;
      if (e && e->kind == xlsx::xml::NsReader::Kind::Eof) break;
    }
    EXPECT_TRUE(failed) << bad;
  }
}

// Files written by odfpy with chosen repeats and spans read back as written.
TEST(OdsImport, OdfpyFiles) {
  // Holds the first interpreter that can import odf, judged by an exit status of zero. It stays
  // empty if neither can, and then the test is skipped instead of failed.
  std::string py;
  for (const char* p : {"/usr/bin/python3", "python3"})
    if (std::system((std::string(p) + " -c 'import odf' >/dev/null 2>&1").c_str()) == 0) {
      py = p;
      break;
    }
  if (py.empty()) GTEST_SKIP() << "python3-odf is not installed";
  namespace fs = std::filesystem;
  // The process id in the name keeps test processes running at the same time from writing to the
  // same directory.
  fs::path dir = fs::temp_directory_path() / ("ods-odfpy-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The first row is written twice: 2.5 in A to C, "wide" in D merged over E, then 1,000 empty
  // cells. The second row has one cell each of percentage, date, time and boolean. The run of
  // 1,048,570 empty rows and the table without any rows must not add cells or cause an error.
  const std::string script = R"(
import sys
from odf.opendocument import OpenDocumentSpreadsheet
from odf.table import Table, TableRow, TableCell, CoveredTableCell
from odf.text import P
doc = OpenDocumentSpreadsheet()
t = Table(name="Nums")
r = TableRow(numberrowsrepeated=2)
r.addElement(TableCell(valuetype="float", value="2.5", numbercolumnsrepeated=3))
c = TableCell(valuetype="string", numbercolumnsspanned=2)
c.addElement(P(text="wide"))
r.addElement(c)
r.addElement(CoveredTableCell())
r.addElement(TableCell(numbercolumnsrepeated=1000))
t.addElement(r)
r = TableRow()
r.addElement(TableCell(valuetype="percentage", value="0.125"))
r.addElement(TableCell(valuetype="date", datevalue="2020-01-31"))
r.addElement(TableCell(valuetype="time", timevalue="PT36H"))
r.addElement(TableCell(valuetype="boolean", booleanvalue="true"))
t.addElement(r)
t.addElement(TableRow(numberrowsrepeated=1048570))
doc.spreadsheet.addElement(t)
doc.spreadsheet.addElement(Table(name="Other"))
doc.save(sys.argv[1])
)";
  { std::ofstream(dir / "make.py") << script; }
  const std::string file = (dir / "t.ods").string();
  ASSERT_EQ(std::system((py + " " + (dir / "make.py").string() + " " + file).c_str()), 0);
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  // The package is already in memory, so the directory can go before the assertions below, any of
  // which may end the test early.
  fs::remove_all(dir);
  const std::string bytes = ss.str();
  EXPECT_EQ(xlsx::sniff(bytes), xlsx::Sniff::Ods);
  auto r = read(bytes);
  ASSERT_TRUE(r) << error_of(r);
  const auto& wb = r->first;
  ASSERT_EQ(wb.sheets.size(), 2u);
  EXPECT_EQ(wb.sheets[1]->name, "Other");
  const auto& s = *wb.sheets[0];
  for (std::uint32_t row = 0; row < 2; ++row) {
    for (std::uint32_t c = 0; c < 3; ++c) EXPECT_EQ(s.value({row, c}), Value(2.5));
    EXPECT_EQ(s.value({row, 3}), Value("wide"));
  }
  // The spanned cell sits in a row repeated twice, so each copy gets its own merge, D1:E1 and
  // D2:E2.
  EXPECT_EQ(s.merges.size(), 2u);
  EXPECT_EQ(s.value({2, 0}), Value(0.125));
  EXPECT_EQ(wb.styles.get(s.cells.get({2, 0})->style).num_fmt.code(), "0.00%");
  // 1 January 2020 is serial 43831, and 30 days later gives 43861.
  EXPECT_EQ(s.value({2, 1}), Value(43861.0));
  EXPECT_EQ(wb.styles.get(s.cells.get({2, 1})->style).num_fmt.code(), "yyyy-mm-dd");
  EXPECT_EQ(s.value({2, 2}), Value(1.5));
  EXPECT_EQ(wb.styles.get(s.cells.get({2, 2})->style).num_fmt.code(), "[h]:mm:ss.000");
  EXPECT_EQ(s.value({2, 3}), Value(true));
  // Two copies of four stored cells make 8, and the typed row adds 4. The covered cells, the 1,000
  // empty ones and the long run of empty rows store nothing.
  EXPECT_EQ(s.cells.len(), 12u);
}

}  // namespace
