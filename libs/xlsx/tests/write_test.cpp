/*
 * Builds workbooks in memory, saves them to xlsx package bytes and checks the result in two ways:
 * exact fragments are searched for in the XML text of single parts, and the package is read back
 * and compared with the model. Data runs from a Workbook through save to bytes, then through part
 * or has_part for text checks and through reread for round trips. Tests of smaller steps call the
 * writer's column width, rule, table column and number format functions directly. Several tests
 * save twice, or save the reread workbook, because equal models must give equal bytes. Fixtures
 * with relationships are zipped by hand to show which foreign content survives a load and a save.
 */
#include "xlsx/write.h"

#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "model/cell.h"
#include "model/sheet.h"
#include "xlsx/package.h"
#include "xlsx/passthrough.h"
#include "xlsx/read.h"
#include "xlsx/sheet_read.h"
#include "xlsx/sheet_write.h"

#include "package_fixtures.h"

namespace {

using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::CellError;
using core::value::Value;
using model::cell::Cell;
using model::cell::Formula;
using model::workbook::Workbook;

// The text must be a valid A1 address: the parse result is dereferenced unchecked, so a mistyped
// literal does not show up as an ordinary test failure.
CellRef A(const char* a1) { return *CellRef::parse(a1); }
// Takes single cells and whole columns or rows as well as corner pairs; the tests below pass "D4",
// "C:C" and "2:3". The same precondition as for A applies.
RangeRef R(const char* a1) { return *RangeRef::parse(a1); }

// A failed save is recorded as a test failure and yields an empty vector, so the calling test
// keeps running and its later checks fail too. Tests that expect a refusal or want the writer's
// notes call write_xlsx themselves.
std::vector<std::uint8_t> save(const Workbook& wb, xlsx::XlsxKind kind = xlsx::XlsxKind::Xlsx) {
  auto bytes = xlsx::write::write_xlsx(wb, kind);
  EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error().display());
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// Every part of a package by name, in archive order.
std::vector<std::pair<std::string, std::string>> parts(const std::vector<std::uint8_t>& bytes) {
  // Stays empty when the package cannot be opened, after the failure has been recorded.
  std::vector<std::pair<std::string, std::string>> out;
  auto pkg = xlsx::package::Package::open(bytes);
  EXPECT_TRUE(pkg.has_value());
  if (!pkg) return out;
  // The names are copied into strings of their own before any part is read, so the second loop
  // does not depend on the range that names() returned.
  std::vector<std::string> names;
  for (auto n : pkg->names()) names.emplace_back(n);
  for (const auto& n : names) {
    // The limit passed is 1,073,741,824 bytes. The result has two levels, the read itself and the
    // data in it, and both must be present; otherwise the part stays in the list with empty text.
    auto data = pkg->read_limited(n, 1u << 30);
    out.emplace_back(n, data && *data ? std::string((*data)->begin(), (*data)->end()) : std::string());
  }
  return out;
}

// Matches the exact, case-sensitive part name without a leading slash. A part that is not there
// gives a "<missing ...>" text, so a search for a wanted fragment fails with a readable message. A
// check that a fragment is absent holds for such a text too, so pair it with a check that finds
// something.
std::string part(const std::vector<std::uint8_t>& bytes, std::string_view name) {
  // The package is opened and all its parts are read again on each call. Tests that look at one
  // part several times therefore keep its text in a local string.
  for (auto& [n, text] : parts(bytes))
    if (n == name) return text;
  return "<missing " + std::string(name) + ">";
}

// Use this where the presence or absence of a part is itself the point, because part() returns a
// non-empty text in both cases.
bool has_part(const std::vector<std::uint8_t>& bytes, std::string_view name) {
  for (auto& [n, text] : parts(bytes))
    if (n == name) return true;
  return false;
}

// Keeps the workbook and drops the second half of the result, which holds the warnings; tests
// about warnings call read_xlsx directly. After a failed read the caller gets a new default
// workbook, so its comparisons still run.
Workbook reread(const std::vector<std::uint8_t>& bytes) {
  auto r = xlsx::read::read_xlsx(bytes);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
  return r ? std::move(r->first) : Workbook::create();
}

nlohmann::ordered_json as_json(const Workbook& wb) {
  // The ordered variant keeps keys in insertion order, so two dumps can be compared as text and a
  // difference appears in the order the model writes its fields.
  nlohmann::ordered_json j;
  model::workbook::to_json(j, wb);
  return j;
}

// The formula text has no leading equals sign. Leaving out cached gives a cell without a result,
// which the writer saves as a formula with no value element, as D1 shows in
// CellsFormulasAndSpills.
void set_formula(Workbook& wb, std::size_t sheet, const char* at, const char* text, Value cached = {}) {
  wb.sheet_mut(sheet)->set_cell(A(at), Cell(std::move(cached), Formula::create(text)));
}

// A workbook touching every field the writer models.
Workbook rich_book() {
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  s->set_value(A("A1"), Value("Name"));
  s->set_value(A("B1"), Value("Amount"));
  // Ampersand and angle brackets must be escaped in the XML and come back unchanged.
  s->set_value(A("A2"), Value("pear & <plum>"));
  s->set_value(A("B2"), Value(1.5));
  // Leading and trailing spaces are part of the value and must outlast the trip through XML.
  s->set_value(A("A3"), Value("  spaced  "));
  s->set_value(A("B3"), Value(-2e-12));
  s->set_value(A("C1"), Value(true));
  s->set_value(A("C2"), Value(CellError::Div0));
  // Mixes a line feed, which XML text can hold, with the control character 1, which XML 1.0 cannot
  // hold raw and which must therefore be escaped.
  s->set_value(A("D1"), Value("line\nbreak\x01"));
  set_formula(wb, 0, "B4", "SUM(B2:B3)", Value(1.5));
  // A formula whose cached result is text takes another path than a text constant: its result is
  // stored in the cell and not in the shared strings.
  set_formula(wb, 0, "C4", "IF(B2>1,\"big\",\"small\")", Value("big"));
  // Styles are changed by copying one, editing the copy and interning it. The returned id is what
  // the cells store.
  model::style::Style bold = wb.styles.get(0);
  bold.font.bold = true;
  const auto bold_id = wb.styles.intern(bold);
  s->set_style(A("A1"), bold_id);
  // E9 gets a style and no value, so a cell can matter to the file without any content.
  s->set_style(A("E9"), bold_id);
  s->merges.push_back(R("A6:B7"));
  // Column and row indexes count from zero, so these are columns B and C. Sizes are in pixels.
  s->cols.set(1, {.size = 100.0f});
  s->cols.set(2, {.size = 100.0f});
  // Index 4 is row 5. Row heights go to the file in points at three quarters of the pixel size, so
  // 40 pixels become 30 points.
  s->rows.set(4, {.size = 40.0f, .custom = true});
  s->rows.set(10, {.hidden = true});
  // The pair holds frozen rows first and frozen columns second, so the top row alone is frozen
  // here. The scroll position A2 set below is the first cell under it.
  s->freeze = std::pair{1u, 0u};
  s->view_active = A("B2");
  s->view_top_left = A("A2");
  s->zoom = 150;
  s->show_gridlines = false;
  // The part after the hash is stored apart from the address in the file, so reading must join the
  // two again to give this target back.
  s->hyperlinks[A("A2")] = {"https://example.com/a#frag", std::string("tip")};
  // A place inside the workbook; the sheet it names is added further down.
  s->hyperlinks[A("A3")] = {"Data!A1", std::nullopt};
  s->print.orientation = model::features::Orientation::Landscape;
  s->print.paper = "A4";
  s->print.header = "&CTitle";
  s->print.row_breaks = {5};
  s->print.print_area = R("A1:D10");
  // Zero-based first and last row, so this repeats row 1 and comes out as Sheet1!$1:$1 in the
  // defined name.
  s->print.title_rows = std::pair{0u, 0u};
  s->comments[A("B2")] = {.author = "Ann", .text = "check this"};
  model::style::Style hit = model::style::default_style();
  hit.font.italic = true;
  // The fields are the ranges, the rule, its priority and the stop flag. A lone rule with priority
  // 1 keeps that number when the writer renumbers priorities.
  s->cond_formats.push_back({{R("B2:B4")}, {model::features::CfRule::CellIs{model::features::CfOperator::Greater, "1", std::nullopt, hit}}, 1, false});
  const std::string png = xlsx_fixtures::png_of(3, 2);
  s->set_picture(A("F1"), std::make_shared<const model::cell::CellPicture>(
                              model::cell::CellPicture{std::vector<std::uint8_t>(png.begin(), png.end()), "image/png", "pic"}));

  wb.add_sheet(model::sheet::Sheet::create("Data"));
  auto* d = wb.sheet_mut(1);
  d->set_value(A("A1"), Value("Item"));
  d->set_value(A("B1"), Value("Qty"));
  d->set_value(A("A2"), Value("x"));
  d->set_value(A("B2"), Value(3.0));
  d->set_value(A("A3"), Value("y"));
  d->set_value(A("B3"), Value(4.0));
  // The column names equal the header cells A1 and B1. Since the writer puts column names into the
  // header cells, different names here would change cell values on the round trip.
  model::features::Table t;
  t.id = 1;
  t.name = "Stock";
  t.range = R("A1:B3");
  t.header_row = true;
  t.columns = {{.name = "Item"}, {.name = "Qty"}};
  t.style = "TableStyleMedium9";
  t.banded_rows = true;
  d->tables.push_back(t);
  // Sheet 0 stays visible, so this state can be written as it is. When all the sheets are hidden
  // the writer shows the first one.
  d->visibility = model::sheet::Visibility::Hidden;
  // Ids as the reader hands them out: the table first, then the drawing's objects.
  model::features::Image img;
  img.id = 2;
  img.anchor = {A("D2"), 2, 3, 40, 30, model::features::AnchorMode::MoveAndSize};
  img.data.assign(png.begin(), png.end());
  img.mime = "image/png";
  d->images.push_back(img);
  d->shapes.push_back({.id = 3, .kind = model::features::ShapeKind::Ellipse, .anchor = {A("F2"), 0, 0, 20, 20},
                       .fill = model::style::Color::rgb(0x336699), .text = "ok"});

  wb.names.push_back({.name = "Rate", .formula = "0.25"});
  // The scope is a zero-based sheet index, so this name belongs to the sheet Data and is saved
  // with localSheetId 1.
  wb.names.push_back({.name = "Local", .scope = 1, .formula = "Data!$B$2", .comment = "qty"});
  wb.props.title = "Plan";
  wb.props.author = "Ann";
  wb.props.company = "A & B";
  wb.calc.iterative = true;
  // Only the iteration switch and the count are set. The third iteration setting keeps its default
  // and is written as 0.001.
  wb.calc.max_iterations = 50;
  wb.date_system = core::date::DateSystem::D1904;
  return wb;
}

// Compares in three passes: one style through the cell that uses it, everything outside cells and
// styles as JSON text, and then the cells one at a time by value and formula text.
TEST(WriteXlsx, RoundTripKeepsEveryModelledFieldAndSavesAreByteIdentical) {
  Workbook wb = rich_book();
  auto bytes = save(wb);
  // Two saves of one model must not differ, so nothing such as the current time, random ids or an
  // unstable iteration order may get into the output.
  EXPECT_EQ(bytes, save(wb));
  Workbook back = reread(bytes);
  auto a = as_json(wb), b = as_json(back);
  // Style tables are rebuilt from the file; compare styles through the cells that use them.
  EXPECT_EQ(back.styles.get(back.sheet(0)->style_id(A("A1"))), wb.styles.get(wb.sheet(0)->style_id(A("A1"))));
  a.erase("styles");
  b.erase("styles");
  for (auto* j : {&a, &b})
    for (auto& s : (*j)["sheets"]) s.erase("cells");
  // An indent of one puts fields on lines of their own, so a failure prints as a short line
  // difference.
  EXPECT_EQ(a.dump(1), b.dump(1));
  for (std::size_t i = 0; i < wb.sheets.size(); ++i)
    for (auto item : wb.sheet(i)->cells.iter()) {
      // The lookup gives a null pointer for an empty position. The assertion stops the test before
      // the pointer is used and prints the address that was lost.
      const auto* c = back.sheet(i)->cells.get(item.pos);
      ASSERT_NE(c, nullptr) << item.pos.a1();
      EXPECT_EQ(c->value, item.cell.value) << item.pos.a1();
      EXPECT_EQ(c->formula ? c->formula->text() : "", item.cell.formula ? item.cell.formula->text() : "");
    }
  // Our own output read and saved again gives the same bytes.
  EXPECT_EQ(save(back), bytes);
}

TEST(WriteXlsx, PackageLayout) {
  auto bytes = save(rich_book());
  auto all = parts(bytes);
  std::vector<std::string> names;
  for (auto& [n, _] : all) names.push_back(n);
  // Guards the iterator range below: with fewer than seven parts, begin() + 7 would run past the
  // end.
  ASSERT_GE(names.size(), 7u);
  // Fixes the order of the first seven parts. What follows them may move without breaking this
  // check.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 7),
            (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "docProps/app.xml",
                                      "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/comments1.xml"}));
  for (auto& [n, text] : all) {
    // Media parts are raw image bytes, so the text rules below do not apply to them.
    if (n.starts_with("xl/media/")) continue;
    if (n.ends_with(".vml")) {
      // VML drawings are written without an XML declaration, unlike the other text parts.
      EXPECT_FALSE(text.starts_with("<?xml")) << n;
    } else {
      EXPECT_TRUE(text.starts_with(xlsx::write::kDecl)) << n;
      // No line break may stand between two tags, as the output is compact. The search starts
      // behind the declaration so that a break belonging to the declaration does not count.
      EXPECT_EQ(text.find(">\n<", xlsx::write::kDecl.size()), std::string::npos) << n;
    }
  }
  // Content types come in two forms: a default by file extension, and an override by part name for
  // sheets and tables, whose xml extension says too little.
  const std::string types = part(bytes, "[Content_Types].xml");
  EXPECT_NE(types.find("<Default Extension=\"rels\""), std::string::npos);
  EXPECT_NE(types.find("<Default Extension=\"vml\""), std::string::npos);
  EXPECT_NE(types.find("PartName=\"/xl/worksheets/sheet2.xml\""), std::string::npos);
  EXPECT_NE(types.find("PartName=\"/xl/tables/table1.xml\""), std::string::npos);

  const std::string book = part(bytes, "xl/workbook.xml");
  EXPECT_NE(book.find("<workbookPr date1904=\"1\"/>"), std::string::npos);
  // The sheet at index 1 gets sheetId 2 and rId2, both counted from one, while localSheetId in the
  // next check counts from zero.
  EXPECT_NE(book.find("<sheet name=\"Data\" sheetId=\"2\" state=\"hidden\" r:id=\"rId2\"/>"), std::string::npos);
  EXPECT_NE(book.find("<definedName name=\"Local\" localSheetId=\"1\" comment=\"qty\">Data!$B$2</definedName>"),
            std::string::npos);
  EXPECT_NE(book.find("<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"0\">Sheet1!$1:$1</definedName>"),
            std::string::npos);
  EXPECT_NE(book.find("<calcPr calcId=\"191029\" iterate=\"1\" iterateCount=\"50\" iterateDelta=\"0.001\"/>"),
            std::string::npos);
  EXPECT_NE(part(bytes, "docProps/app.xml").find("<Company>A &amp; B</Company>"), std::string::npos);
  const std::string rels = part(bytes, "xl/worksheets/_rels/sheet1.xml.rels");
  // The closing quote right after /a shows that the fragment was cut off the relationship target.
  EXPECT_NE(rels.find("Target=\"https://example.com/a\" TargetMode=\"External\""), std::string::npos);
}

TEST(WriteXlsx, RefusalsAndWorkbookEdges) {
  Workbook empty = Workbook::create();
  // A new workbook starts with one sheet, so the list has to be emptied to reach this refusal.
  empty.sheets.clear();
  auto r = xlsx::write::write_xlsx(empty, xlsx::XlsxKind::Xlsx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), xlsx::IoError::format("a workbook needs at least one sheet"));

  Workbook pic = Workbook::create();
  pic.sheet_mut(0)->set_picture(A("A1"), std::make_shared<model::cell::CellPicture>());
  // Writes the formula straight into the stored cell, which leaves A1 with both a picture and a
  // formula. The picture has no bytes, yet the error speaks of the formula: this clash stops the
  // save, while unusable image data is merely noted.
  pic.sheet_mut(0)->cells.get_mut(A("A1"))->formula = Formula::create("1+1");
  r = xlsx::write::write_xlsx(pic, xlsx::XlsxKind::Xlsx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, "a static cell picture cannot also contain a formula");

  // All sheets hidden: the first is written visible and active; the active index past the end falls back.
  Workbook hidden = Workbook::create();
  hidden.add_sheet(model::sheet::Sheet::create("Two"));
  for (std::size_t i = 0; i < 2; ++i) hidden.sheet_mut(i)->visibility = model::sheet::Visibility::Hidden;
  // The valid indexes are 0 and 1. The value 9 therefore falls back to 0 and must not reach
  // activeTab.
  hidden.active_sheet = 9;
  std::string book = part(save(hidden), "xl/workbook.xml");
  EXPECT_NE(book.find("<workbookView activeTab=\"0\"/>"), std::string::npos);
  // The r:id directly after sheetId proves that no state attribute was written for the first
  // sheet, while the second one keeps its hidden state.
  EXPECT_NE(book.find("<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"), std::string::npos);
  EXPECT_NE(book.find("<sheet name=\"Two\" sheetId=\"2\" state=\"hidden\""), std::string::npos);

  // Names: case-insensitive duplicates in one scope, scopes past the sheets; long sheet names.
  Workbook names = Workbook::create();
  names.sheet_mut(0)->name = std::string(40, 'n');
  // The workbook scope and sheet 0 are separate, so the third entry is no duplicate of the first.
  // Scope 5 is past the single sheet, and the last entry needs the prefix that the file format
  // puts on newer functions.
  names.names = {{.name = "Total", .formula = "1"},
                 {.name = "TOTAL", .formula = "2"},
                 {.name = "Total", .scope = 0, .formula = "3"},
                 {.name = "Far", .scope = 5, .formula = "4"},
                 {.name = "X", .formula = "XLOOKUP(1,A:A,B:B)"}};
  book = part(save(names), "xl/workbook.xml");
  // The quote after the 31st letter shows that the 40 letters were cut to the longest sheet name
  // the format allows.
  EXPECT_NE(book.find("<sheet name=\"" + std::string(31, 'n') + "\""), std::string::npos);
  // The checks go by formula, because the names differ only in letter case or scope. Of the two
  // workbook-wide entries the first one wins.
  EXPECT_NE(book.find(">1</definedName>"), std::string::npos);
  EXPECT_EQ(book.find(">2</definedName>"), std::string::npos);
  EXPECT_NE(book.find(">3</definedName>"), std::string::npos);
  EXPECT_EQ(book.find("Far"), std::string::npos);
  EXPECT_NE(book.find(">_xlfn.XLOOKUP(1,A:A,B:B)</definedName>"), std::string::npos);
  EXPECT_NE(book.find("<calcPr calcId=\"191029\"/>"), std::string::npos);

  // Macros only in macro-enabled kinds.
  Workbook vba = Workbook::create();
  vba.vba_project = std::vector<std::uint8_t>{1, 2, 3};
  // Saving a macro project as plain xlsx succeeds and leaves the project out; it is not treated as
  // an error.
  EXPECT_FALSE(has_part(save(vba, xlsx::XlsxKind::Xlsx), "xl/vbaProject.bin"));
  auto xlsm = save(vba, xlsx::XlsxKind::Xlsm);
  EXPECT_EQ(part(xlsm, "xl/vbaProject.bin"), std::string("\x01\x02\x03"));
  // The macro-enabled kind changes the content type of the workbook part as well as adding the
  // binary part.
  EXPECT_NE(part(xlsm, "[Content_Types].xml").find("application/vnd.ms-excel.sheet.macroEnabled.main+xml"),
            std::string::npos);
  EXPECT_EQ(reread(xlsm).vba_project, vba.vba_project);
}

TEST(WriteXlsx, AbsRange) {
  struct Case {
    // Corners are zero-based pairs of row and column: {4, 0} is A5 and {2, 3} is D3.
    RangeRef r;
    const char* want;
  };
  // A range over all columns shrinks to a row reference and one over all rows to a column
  // reference. The whole sheet meets both conditions and keeps its two corners, and a single cell
  // is written without a colon.
  const Case cases[] = {
      {{{0, 0}, {core::addr::kLastRow, core::addr::kLastCol}}, "$A$1:$XFD$1048576"},
      {{{4, 0}, {4, core::addr::kLastCol}}, "$5:$5"},
      {{{0, 2}, {core::addr::kLastRow, 2}}, "$C:$C"},
      {{{0, 0}, {0, 0}}, "$A$1"},
      {{{1, 1}, {2, 3}}, "$B$2:$D$3"},
  };
  for (const auto& c : cases) EXPECT_EQ(xlsx::write::abs_range(c.r), c.want);
}

TEST(WriteXlsx, SharedStringsCountEveryUse) {
  Workbook wb = Workbook::create();
  // The shared strings part exists even without any text in the workbook, with both counts at
  // zero.
  EXPECT_NE(part(save(wb), "xl/sharedStrings.xml").find("count=\"0\" uniqueCount=\"0\"></sst>"), std::string::npos);
  for (const char* at : {"A1", "A2", "A3"}) wb.sheet_mut(0)->set_value(A(at), Value("same"));
  wb.sheet_mut(0)->set_value(A("A4"), Value("SAME"));
  const std::string sst = part(save(wb), "xl/sharedStrings.xml");
  // Four cells use two different texts. count is the number of uses, uniqueCount the number of
  // entries, and "same" and "SAME" are separate because the comparison respects case.
  EXPECT_NE(sst.find("count=\"4\" uniqueCount=\"2\"><si><t>same</t></si><si><t>SAME</t></si></sst>"),
            std::string::npos);
}

// Control characters in cell text: a carriage return is written as _x000D_ (XML reads a
// raw one back as a line feed), text that looks like an escape keeps its underscore
// escaped, and everything comes back as it was, shared strings and formula results alike.
TEST(WriteSheet, ControlCharactersInTextRoundTrip) {
  // Covers a carriage return alone, before a line feed, between letters and at the end. It also
  // has literal text shaped like an escape, tabs and line feeds that stay raw, other control
  // characters, and an escape lookalike followed by a real carriage return.
  const std::string texts[] = {"one\r\ntwo", "\r", "a\rb", "_x000D_", "_x005F_", "tab\tand\nline",
                               std::string("\x01\x1F\x7F", 3), "_x000D_\r", " lead\r"};
  Workbook wb = Workbook::create();
  for (std::uint32_t k = 0; k < std::size(texts); ++k) {
    wb.sheet_mut(0)->set_value(CellRef{k, 0}, Value(texts[k]));
    // The formula would give "x", but the cached text is what gets saved, so column B tests the
    // text stored with a formula while column A tests the shared strings. The temporary string
    // behind c_str() lives until the call ends.
    set_formula(wb, 0, CellRef{k, 1}.a1().c_str(), "T(\"x\")", Value(texts[k]));
  }
  auto bytes = save(wb);
  const std::string sst = part(bytes, "xl/sharedStrings.xml");
  // Of the pair in "one\r\ntwo", the carriage return becomes an escape and the line feed stays as
  // it is.
  EXPECT_NE(sst.find(">one_x000D_\ntwo</t>"), std::string::npos) << sst;
  // 5F is the code of the underscore. Escaping the first underscore of the literal text keeps the
  // reader from turning it into a carriage return.
  EXPECT_NE(sst.find("<t>_x005F_x000D_</t>"), std::string::npos) << sst;
  // No raw carriage return may be left in the whole part, since an XML parser would turn it into a
  // line feed.
  EXPECT_EQ(sst.find('\r'), std::string::npos);
  EXPECT_EQ(part(bytes, "xl/worksheets/sheet1.xml").find('\r'), std::string::npos);
  auto back = xlsx::read::read_xlsx(bytes);
  ASSERT_TRUE(back.has_value()) << back.error().display();
  const auto& sheet = *back->first.sheets[0];
  for (std::uint32_t k = 0; k < std::size(texts); ++k) {
    // PrintToString shows the control characters as escapes, so a failure message stays legible.
    EXPECT_EQ(sheet.value({k, 0}), Value(texts[k])) << testing::PrintToString(texts[k]);
    EXPECT_EQ(sheet.value({k, 1}), Value(texts[k])) << testing::PrintToString(texts[k]);
  }
}

TEST(WriteSheet, DefaultSheetIsMinimal) {
  const std::string x = part(save(Workbook::create()), "xl/worksheets/sheet1.xml");
  // The whole part is compared, so a new default element, attribute or change of order shows up
  // here first. Margins such as 0.699999988079071 are the single-precision value 0.7 printed as a
  // double. An empty sheet still states A1 as its dimension.
  EXPECT_EQ(x, std::string(xlsx::write::kDecl) +
                   "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                   "<dimension ref=\"A1\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">"
                   "<selection activeCell=\"A1\" sqref=\"A1\"/></sheetView></sheetViews>"
                   "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData></sheetData>"
                   "<pageMargins left=\"0.699999988079071\" right=\"0.699999988079071\" top=\"0.75\" "
                   "bottom=\"0.75\" header=\"0.30000001192092896\" footer=\"0.30000001192092896\"/>"
                   "<pageSetup orientation=\"portrait\"/></worksheet>");
}

TEST(WriteSheet, CellsFormulasAndSpills) {
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  // A spilled formula takes three entries in the model: the formula cell with the first value, the
  // range it covers, and the values of the other cells. The writer saves the formula cell as an
  // array formula with cm="1" and the rest as plain values.
  set_formula(wb, 0, "B2", "SEQUENCE(3)", Value(1.0));
  s->spill_ranges[A("B2")] = R("B2:B4");
  s->spill_values[A("B3")] = Value(2.0);
  s->spill_values[A("B4")] = Value(3.0);
  // No spill range is recorded for this formula, yet it works on a range. It is still saved as a
  // dynamic array, with its own cell as the reference.
  set_formula(wb, 0, "C5", "A1:A3*2", Value(0.0));
  // The range given to the formula makes it a fixed array formula. It gets a reference like the
  // spilled one but no cm attribute, which is what tells the two apart in the file.
  wb.sheet_mut(0)->set_cell(A("A1"), Cell(Value(7.0), Formula::create("{1;2;3}", R("A1:A3"))));
  set_formula(wb, 0, "D1", "1+1");
  // Spill is saved as #VALUE! and Circ, below, as the number 0, so neither error is stored under
  // its own name.
  s->set_value(A("E1"), Value(CellError::Spill));
  s->set_value(A("E2"), Value(CellError::Circ));
  set_formula(wb, 0, "F1", "\"t\"&\"x\"", Value("tx"));
  // The same text as the formula result in F1, but as a constant, so it is saved as an index into
  // the shared strings. It is the only text constant here and gets index 0.
  s->set_value(A("F2"), Value("tx"));
  s->rows.set(19, {.size = 30.0f, .custom = true});
  // A record with nothing set must not produce a row element, which the check on row 21 confirms.
  s->rows.set(20, {});
  auto bytes = save(wb);
  const std::string x = part(bytes, "xl/worksheets/sheet1.xml");
  // The last row comes from C5 and the last column from F1. The height set on row 20 does not
  // stretch the dimension, because that row has no cell.
  EXPECT_NE(x.find("<dimension ref=\"A1:F5\"/>"), std::string::npos);
  EXPECT_NE(x.find("<c r=\"B2\" cm=\"1\"><f t=\"array\" ref=\"B2:B4\">_xlfn.SEQUENCE(3)</f><v>1</v></c>"),
            std::string::npos);
  EXPECT_NE(x.find("<c r=\"B3\"><v>2</v></c>"), std::string::npos);
  EXPECT_NE(x.find("<c r=\"C5\" cm=\"1\"><f t=\"array\" ref=\"C5\">A1:A3*2</f><v>0</v></c>"), std::string::npos);
  EXPECT_NE(x.find("<c r=\"A1\"><f t=\"array\" ref=\"A1:A3\">{1;2;3}</f><v>7</v></c>"), std::string::npos);
  EXPECT_NE(x.find("<c r=\"D1\"><f>1+1</f></c>"), std::string::npos);
  EXPECT_NE(x.find("<c r=\"E1\" t=\"e\"><v>#VALUE!</v></c>"), std::string::npos);
  EXPECT_NE(x.find("<c r=\"E2\"><v>0</v></c>"), std::string::npos);
  EXPECT_NE(x.find("<c r=\"F1\" t=\"str\"><f>\"t\"&amp;\"x\"</f><v>tx</v></c>"), std::string::npos);
  EXPECT_NE(x.find("<c r=\"F2\" t=\"s\"><v>0</v></c>"), std::string::npos);
  // Index 19 becomes row 20, and 30 pixels times 0.75 give 22.5 points.
  EXPECT_NE(x.find("<row r=\"20\" ht=\"22.5\" customHeight=\"1\"/>"), std::string::npos);
  EXPECT_EQ(x.find("<row r=\"21\""), std::string::npos);
  // The cm attributes point into this part, so it has to be there once a dynamic array is written.
  EXPECT_TRUE(has_part(bytes, "xl/metadata.xml"));
  EXPECT_NE(part(bytes, "xl/workbook.xml").find("fullCalcOnLoad=\"1\""), std::string::npos);
}

// A row's height that a file gives without marking it set by hand is kept when it is not the
// sheet's default, whatever that default is, and written back as the file had it.
TEST(WriteSheet, FileRowHeightsOffTheSheetDefaultAreKept) {
  struct Case {
    const char* default_height;  // the sheet's, in points
    const char* row;             // the row's attributes
    const char* written;         // the row as saved; empty: not written
  } cases[] = {
      {"12.75", R"(ht="15")", R"(<row r="1" ht="15">)"},
      {"12.75", R"(ht="12.75")", ""},
      {"12.75", R"(ht="30" customHeight="1")", R"(<row r="1" ht="30" customHeight="1">)"},
      {"15", R"(ht="15")", ""},
      {"15", R"(ht="12.75")", R"(<row r="1" ht="12.75">)"},
      {"20", R"(ht="15")", R"(<row r="1" ht="15">)"},
  };
  // The test is against the sheet's own default, not a fixed one. With a default of 12.75 a height
  // of 15 is kept and 12.75 is dropped; with a default of 15 it is the other way round.
  // customHeight appears in the output just where the input had it.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("default ") + c.default_height + ", row " + c.row);
    // The row holds one cell, so a row element is written in all the cases and its height
    // attribute is the only thing in question.
    const std::string sheet = std::string(R"(<worksheet><sheetFormatPr defaultRowHeight=")") + c.default_height +
                              R"("/><sheetData><row r="1" )" + c.row + R"(><c r="A1"><v>1</v></c></row></sheetData></worksheet>)";
    // A package cut down to what the reader needs: no content types part, no namespaces, and
    // relationship types that keep just their last segment.
    const std::string zipped = xlsx_fixtures::zip(
        {{"_rels/.rels", R"(<Relationships><Relationship Id="rId1" Type="x/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
         {"xl/workbook.xml", R"(<workbook><sheets><sheet name="S" r:id="rId1"/></sheets></workbook>)"},
         {"xl/_rels/workbook.xml.rels",
          R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
         {"xl/worksheets/sheet1.xml", sheet}});
    const std::vector<std::uint8_t> in(zipped.begin(), zipped.end());
    const Workbook wb = reread(in);
    const std::string x = part(save(wb), "xl/worksheets/sheet1.xml");
    // An empty expectation means that the height is gone. The row itself still appears because of
    // A1, so the search includes the ht attribute.
    if (*c.written)
      EXPECT_NE(x.find(c.written), std::string::npos) << x;
    else
      EXPECT_EQ(x.find("<row r=\"1\" ht="), std::string::npos) << x;
  }
}

TEST(WriteSheet, ViewColumnsAndPage) {
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  // Two frozen rows give ySplit 2 and A3 as the first cell below the split.
  s->freeze = std::pair{2u, 0u};
  // Indexes 2, 3 and 4 are neighbours of equal width and fold into one element for columns 3 to 5.
  // Index 6 stands apart and becomes column 7 on its own.
  for (std::uint32_t c : {2u, 3u, 4u, 6u}) s->cols.set(c, {.size = 64.0f});
  // The paper name is trimmed and matched without regard to case, and A4 has the number 9 in the
  // file.
  s->print.paper = " a4 ";
  // A break before the first row has no meaning and is dropped. The repeated 5 is kept twice,
  // which gives a count of 2.
  s->print.row_breaks = {0, 5, 5};
  // One past the upper limit of 400, so no zoom is written at all instead of a clipped one.
  s->zoom = 401;
  std::string x = part(save(wb), "xl/worksheets/sheet1.xml");
  EXPECT_NE(x.find("<pane ySplit=\"2\" topLeftCell=\"A3\" activePane=\"bottomLeft\" state=\"frozen\"/>"),
            std::string::npos);
  EXPECT_EQ(x.find("zoomScale"), std::string::npos);
  EXPECT_NE(x.find("<cols><col min=\"3\" max=\"5\" width=\"9.140625\" customWidth=\"1\"/>"
                   "<col min=\"7\" max=\"7\" width=\"9.140625\" customWidth=\"1\"/></cols>"),
            std::string::npos);
  EXPECT_NE(x.find("<pageSetup paperSize=\"9\" orientation=\"portrait\"/>"), std::string::npos);
  EXPECT_NE(x.find("<rowBreaks count=\"2\" manualBreakCount=\"2\"><brk id=\"5\" max=\"16383\" man=\"1\"/>"),
            std::string::npos);
  // The same sheet is edited and saved again. Ten is the lowest zoom accepted, and Letter is the
  // default paper, which needs no attribute.
  s->zoom = 10;
  s->print.paper = "Letter";
  x = part(save(wb), "xl/worksheets/sheet1.xml");
  EXPECT_NE(x.find("zoomScale=\"10\" zoomScaleNormal=\"10\""), std::string::npos);
  EXPECT_EQ(x.find("paperSize"), std::string::npos);
}

TEST(WriteSheet, ColumnWidthConversion) {
  struct Case {
    // Input in pixels and the expected width in the file's character units.
    double px, want;
  };
  // Zero and negative widths both give 0, and widths beyond 1790 pixels stop at the value for
  // 1790.
  for (auto c : {Case{64, 9.140625}, Case{20, 2.8515625}, Case{0, 0}, Case{-3, 0}, Case{1790, 255.64453125},
                 Case{5000, 255.64453125}})
    EXPECT_DOUBLE_EQ(xlsx::sheet_write::col_width_file(c.px), c.want) << c.px;
  // Every pixel width reads back as itself.
  for (int px = 0; px <= 400; ++px)
    EXPECT_EQ(xlsx::sheet_read::col_width_px(xlsx::sheet_write::col_width_file(px)), static_cast<float>(px)) << px;
}

// Leaves id, style and columns at their defaults, so tests using it see what the writer fills in,
// such as column names of the form Column1.
model::features::Table table(const char* name, const char* range, bool header = true, bool totals = false) {
  model::features::Table t;
  t.name = name;
  t.range = R(range);
  t.header_row = header;
  t.totals_row = totals;
  return t;
}

TEST(WriteTables, NamesAreValidAndUniqueAcrossTheWorkbook) {
  Workbook wb = Workbook::create();
  wb.add_sheet(model::sheet::Sheet::create("Two"));
  auto* s = wb.sheet_mut(0);
  // One case a table: a good name, characters that are not allowed, a name that reads as a cell
  // address, a duplicate in other letter case, a range with header and totals but no data row, and
  // a range of a header alone.
  s->tables = {table("Sales", "A1:B3"), table("My Table!", "D1:E3"), table("A1", "G1:H3"), table("SALES", "J1:K3"),
               table("Empty", "M1:N2", true, true), table("Lone", "P1:Q1")};
  wb.sheet_mut(1)->tables = {table("Sales", "A1:B3")};
  set_formula(wb, 0, "Z1", "SUM(My Table!)", Value(0.0));
  set_formula(wb, 1, "Z1", "SUM(Sales[Column1])+SUM(Sales[Column2])", Value(0.0));
  auto bytes = save(wb);
  // The space in the searched text keeps it from matching inside displayName, and 7 is the length
  // of that text, so the position lands on the first letter of the name.
  auto name_of = [&](int n) {
    std::string t = part(bytes, "xl/tables/table" + std::to_string(n) + ".xml");
    auto at = t.find(" name=\"") + 7;
    return t.substr(at, t.find('"', at) - at);
  };
  EXPECT_EQ(name_of(1), "Sales");
  EXPECT_EQ(name_of(2), "My_Table_");
  // A name that reads as a cell address cannot be repaired letter by letter, so it is replaced by
  // one made from the table's number.
  EXPECT_EQ(name_of(3), "Table3");
  EXPECT_EQ(name_of(4), "SALES2");
  // The table without a data row is not written and takes no number. Lone therefore becomes table
  // 5 and the one on the second sheet table 6.
  EXPECT_EQ(name_of(5), "Lone");
  EXPECT_EQ(name_of(6), "Sales3");  // Sales2 reads as SALES2 ignoring case
  EXPECT_FALSE(has_part(bytes, "xl/tables/table7.xml"));
  // Formulas naming the first "Sales" keep naming it.
  EXPECT_NE(part(bytes, "xl/worksheets/sheet2.xml").find("SUM(Sales[Column1])"), std::string::npos);

  // A renamed table: structured references follow the new name after reopening.
  Workbook ren = Workbook::create();
  // A name may not begin with a digit, so this one is replaced as a whole by Table1.
  ren.sheet_mut(0)->tables = {table("2019 data", "A1:B3")};
  // Build the reference by tree so the odd table name needs no quoting rules.
  auto tree = *Formula::create("SUM(T[Column2])")->expr();
  // Runs over the nodes of the parsed formula. A structured reference is rebuilt with the table
  // name changed, and other nodes are handed back untouched.
  auto mapped = tree.map([](formula::ast::Expr e) {
    if (const auto* st = e.get_if<formula::ast::Expr::Struct>()) {
      auto r = st->ref;
      r.table = core::value::Text("2019 data");
      return formula::ast::Expr::structured(r);
    }
    return e;
  });
  ren.sheet_mut(0)->set_cell(A("D1"), Cell(Value(0.0), Formula::from_expr(mapped)));
  auto rb = save(ren);
  // The writer renamed the table, so formulas pointing to it have to be saved with the new name or
  // they would refer to nothing.
  EXPECT_NE(part(rb, "xl/worksheets/sheet1.xml").find("<f>SUM(Table1[Column2])</f>"), std::string::npos);
  Workbook back = reread(rb);
  EXPECT_EQ(back.sheet(0)->tables.at(0).name, "Table1");
  EXPECT_EQ(back.sheet(0)->cells.get(A("D1"))->formula->text(), "SUM(Table1[Column2])");
}

TEST(WriteTables, ColumnsTotalsAndHeaderCells) {
  Workbook wb = Workbook::create();
  auto t = table("T", "A1:C5", true, true);
  // The blank second name is replaced by its position, giving Column2. The third differs from the
  // first just by case and gets a number, giving name2. For a custom total the label field carries
  // the formula.
  t.columns = {{.name = "Name", .totals_label = std::string("Total")},
               {.name = " "},
               {.name = "name", .totals = model::features::TotalsFn::Custom, .totals_label = std::string("SUM(C2:C4)")}};
  t.filter_button = true;
  wb.sheet_mut(0)->tables = {t};
  auto bytes = save(wb);
  // The names given out here are the ones that the table part and the header cells must agree on.
  EXPECT_EQ(xlsx::sheet_write::table_columns(t), (std::vector<std::string>{"Name", "Column2", "name2"}));
  const std::string p = part(bytes, "xl/tables/table1.xml");
  // The table covers rows 1 to 5 and the last one holds totals. The filter range stops at row 4 so
  // that the totals are not filtered away.
  EXPECT_NE(p.find("totalsRowCount=\"1\"><autoFilter ref=\"A1:C4\"/>"), std::string::npos);
  EXPECT_NE(p.find("<tableColumn id=\"1\" name=\"Name\" totalsRowLabel=\"Total\"/>"), std::string::npos);
  EXPECT_NE(p.find("<tableColumn id=\"3\" name=\"name2\" totalsRowFunction=\"custom\"><totalsRowFormula>SUM(C2:C4)"
                   "</totalsRowFormula></tableColumn>"),
            std::string::npos);
  // No style was chosen for this table, and the file names this default one.
  EXPECT_NE(p.find("name=\"TableStyleMedium2\""), std::string::npos);
  const std::string x = part(bytes, "xl/worksheets/sheet1.xml");
  // The model has no cell in B1. The writer adds the header cell because the names in the table
  // part and in the sheet must match.
  EXPECT_NE(x.find("<c r=\"B1\" t=\"s\">"), std::string::npos);
  EXPECT_NE(x.find("<tableParts count=\"1\"><tablePart r:id=\"rId1\"/></tableParts>"), std::string::npos);
  Workbook back = reread(bytes);
  EXPECT_EQ(back.sheet(0)->value(A("C1")), Value("name2"));
}

TEST(WriteComments, LegacyThreadedAndNotesDrawing) {
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  // Two plain notes around a threaded one show that numbering and authors stay right when both
  // kinds share a sheet.
  s->comments[A("A1")] = {.author = "Ann", .text = "plain", .visible = true};
  // The dates line up with the messages: first the comment, then its replies. Only the first is a
  // full timestamp in the expected form; the other two are left out of the file.
  s->comments[A("B2")] = {.author = "Bo",
                          .text = "thread",
                          .replies = {{"Cy", "one"}, {"Bo", "two"}},
                          .threaded = true,
                          .resolved = true,
                          .dates = {"2024-05-01T10:00:00Z", "2024-05-01", "2024-05-01T10:00:00 UTC"}};
  s->comments[A("C3")] = {.author = "Ann", .text = "again"};
  auto bytes = save(wb);
  const std::string c = part(bytes, "xl/comments1.xml");
  EXPECT_NE(c.find("xmlns:xr=\"http://schemas.microsoft.com/office/spreadsheetml/2014/revision\""), std::string::npos);
  // Ann wrote two notes and is listed once. The thread has a made-up author holding its id, and
  // takes author index 1. The id is fixed and not random, so saves can repeat byte for byte.
  EXPECT_NE(c.find("<authors><author>Ann</author><author>tc={00000000-0000-4000-8001-000000000001}</author></authors>"),
            std::string::npos);
  // The thread is also flattened into one plain note with the replies as lines of name and text,
  // so that programs without threads can show it.
  EXPECT_NE(c.find("<comment ref=\"B2\" authorId=\"1\" shapeId=\"0\" xr:uid=\"{00000000-0000-4000-8001-000000000001}\">"
                   "<text><r><t xml:space=\"preserve\">thread\nCy: one\nBo: two</t></r></text></comment>"),
            std::string::npos)
      << c;
  const std::string t = part(bytes, "xl/threadedComments/threadedComment1.xml");
  // personId ends in 0 for Bo, the first person met in a thread, and done="1" stands for the
  // resolved flag.
  EXPECT_NE(t.find("dT=\"2024-05-01T10:00:00Z\" personId=\"{00000000-0000-4000-8002-000000000000}\" "
                   "id=\"{00000000-0000-4000-8001-000000000001}\" done=\"1\">"),
            std::string::npos);
  EXPECT_EQ(t.find("dT=\"2024-05-01\""), std::string::npos);
  EXPECT_EQ(t.find("UTC"), std::string::npos);
  EXPECT_NE(t.find("parentId=\"{00000000-0000-4000-8001-000000000001}\""), std::string::npos);
  const std::string v = part(bytes, "xl/drawings/vmlDrawing1.vml");
  // Shape ids are handed out in blocks of 1024. Block 1 is claimed here, so the three notes get
  // 1025 to 1027.
  EXPECT_NE(v.find("<o:idmap v:ext=\"edit\" data=\"1\"/>"), std::string::npos);
  for (const char* id : {"_x0000_s1025", "_x0000_s1026", "_x0000_s1027"}) EXPECT_NE(v.find(id), std::string::npos);
  EXPECT_NE(v.find("visibility:visible"), std::string::npos);
  EXPECT_NE(v.find("<x:Anchor>1, 15, 0, 2, 3, 15, 4, 16</x:Anchor>"), std::string::npos);
  // Bo appears as author and again in a reply but is listed once, so Cy gets number 1. Ann wrote
  // only plain notes and is no entry in this check.
  EXPECT_NE(part(bytes, "xl/persons/person.xml").find("displayName=\"Cy\" id=\"{00000000-0000-4000-8002-000000000001}\""),
            std::string::npos);
  const std::string rels = part(bytes, "xl/worksheets/_rels/sheet1.xml.rels");
  // The order of relationships is fixed. The search respects case, so "comments" does not match
  // inside threadedComments.
  EXPECT_LT(rels.find("threadedComment"), rels.find("comments"));
  EXPECT_LT(rels.find("comments"), rels.find("vmlDrawing"));

  Workbook back = reread(bytes);
  EXPECT_EQ(back.sheet(0)->comments.size(), 3u);
  EXPECT_EQ(back.sheet(0)->comments.at(A("B2")).replies.size(), 2u);
  EXPECT_TRUE(back.sheet(0)->comments.at(A("A1")).visible);
}

TEST(WriteComments, ManyNotesGetDistinctShapeIdsAcrossSheets) {
  Workbook wb = Workbook::create();
  wb.add_sheet(model::sheet::Sheet::create("Two"));
  // 1500 ids starting at 1025 end at 2524, beyond the 1024 ids of one block, so the first drawing
  // has to claim blocks 1 and 2.
  for (std::uint32_t r = 0; r < 1500; ++r) wb.sheet_mut(0)->comments[{r, 0}] = {.author = "a", .text = "n"};
  wb.sheet_mut(1)->comments[{0, 0}] = {.author = "a", .text = "n"};
  auto bytes = save(wb);
  const std::string v1 = part(bytes, "xl/drawings/vmlDrawing1.vml");
  const std::string v2 = part(bytes, "xl/drawings/vmlDrawing2.vml");
  EXPECT_NE(v1.find("data=\"1,2\""), std::string::npos);
  EXPECT_NE(v1.find("_x0000_s2524\""), std::string::npos);
  // The second sheet starts in the next free block: 3 times 1024 plus 1 is 3073. Sharing a block
  // would let shapes of two sheets have the same id.
  EXPECT_NE(v2.find("data=\"3\""), std::string::npos);
  EXPECT_NE(v2.find("_x0000_s3073\""), std::string::npos);
}

// ---- kept content ----

std::string rels_xml(const std::string& body) {
  return "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         body + "</Relationships>";
}
// kind is just the last segment of the type address. The arguments are not escaped, so they must
// already be valid inside an attribute.
std::string rel(const char* id, const char* kind, const char* target, bool external = false) {
  return std::string("<Relationship Id=\"") + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
         kind + "\" Target=\"" + target + "\"" + (external ? " TargetMode=\"External\"" : "") + "/>";
}

// A package with custom XML (item and its properties), a connection, printer settings and a control.
std::vector<std::uint8_t> kept_fixture() {
  // Printer settings get their type from the bin extension and the VML drawing from its own. The
  // custom XML properties, the connection and the control each need an override.
  const std::string types =
      "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Default Extension=\"bin\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.printerSettings\"/>"
      "<Default Extension=\"vml\" ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/>"
      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/connections.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.connections+xml\"/>"
      "<Override PartName=\"/customXml/itemProps1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.customXmlProperties+xml\"/>"
      "<Override PartName=\"/xl/ctrlProps/ctrlProp1.xml\" ContentType=\"application/vnd.ms-excel.controlproperties+xml\"/>"
      "</Types>";
  const std::string workbook =
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
      "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  // Three relationships are used: rId1 for printer settings, rId2 for the drawing and rId3 for the
  // control. The control's shapeId 1025 points to the shape _x0000_s1025 in the drawing, so
  // neither can be kept without the other.
  const std::string sheet =
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><sheetData>"
      "<row r=\"1\"><c r=\"A1\"><v>5</v></c></row></sheetData>"
      "<pageSetup orientation=\"landscape\" r:id=\"rId1\"/><legacyDrawing r:id=\"rId2\"/>"
      "<controls><control shapeId=\"1025\" r:id=\"rId3\" name=\"Check 1\"/></controls></worksheet>";
  // Holds two shapes, the checkbox belonging to the control and a note. The package has no
  // comments part to go with the note.
  const std::string vml =
      "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" "
      "data=\"1\"/></o:shapelayout><v:shape id=\"_x0000_s1025\" type=\"#_x0000_t201\"><x:ClientData "
      "ObjectType=\"Checkbox\"/></v:shape><v:shape id=\"_x0000_s1026\"><x:ClientData ObjectType=\"Note\"/>"
      "</v:shape></xml>";
  return [&] {
    // Targets are relative to the folder of the part that owns the relationships, as with
    // ../customXml/item1.xml seen from xl. The printer settings carry an explicit length, because
    // a string literal would end at its leading zero byte.
    std::vector<std::pair<std::string, std::string>> entries = {
        {"[Content_Types].xml", types},
        {"_rels/.rels", rels_xml(rel("rId1", "officeDocument", "xl/workbook.xml"))},
        {"xl/workbook.xml", workbook},
        {"xl/_rels/workbook.xml.rels",
         rels_xml(rel("rId1", "worksheet", "worksheets/sheet1.xml") + rel("rId2", "customXml", "../customXml/item1.xml") +
                  rel("rId3", "connections", "connections.xml"))},
        {"xl/worksheets/sheet1.xml", sheet},
        {"xl/worksheets/_rels/sheet1.xml.rels",
         rels_xml(rel("rId1", "printerSettings", "../printerSettings/printerSettings1.bin") +
                  rel("rId2", "vmlDrawing", "../drawings/vmlDrawing1.vml") +
                  rel("rId3", "ctrlProp", "../ctrlProps/ctrlProp1.xml"))},
        {"xl/printerSettings/printerSettings1.bin", std::string("\x00\x01printer", 9)},
        {"xl/drawings/vmlDrawing1.vml", vml},
        {"xl/ctrlProps/ctrlProp1.xml", "<formControlPr objectType=\"CheckBox\"/>"},
        {"customXml/item1.xml", "<data>1</data>"},
        {"customXml/_rels/item1.xml.rels", rels_xml(rel("rId1", "customXmlProps", "itemProps1.xml"))},
        {"customXml/itemProps1.xml", "<ds:datastoreItem xmlns:ds=\"x\"/>"},
        {"xl/connections.xml", "<connections/>"},
    };
    xlsx::package::ZipOut z;
    for (const auto& [name, data] : entries) EXPECT_TRUE(z.add(name, data));
    // finish() consumes the archive, which is why it is called on a moved object.
    return *std::move(z).finish();
  }();
}

TEST(KeptContent, ReadCarriedAndWrittenBack) {
  // Read directly and not through reread, since the warnings are checked as well.
  auto r = xlsx::read::read_xlsx(kept_fixture());
  ASSERT_TRUE(r) << r.error().display();
  const Workbook& wb = r->first;
  ASSERT_TRUE(wb.preserved);
  // The properties part is found through the custom XML item's own relationships and not through
  // the workbook's. The relationship file itself is not counted as a part.
  ASSERT_EQ(wb.preserved->parts.size(), 3u);
  EXPECT_EQ(wb.preserved->parts[0].name, "customXml/item1.xml");
  EXPECT_EQ(wb.preserved->parts[1].name, "customXml/itemProps1.xml");
  EXPECT_EQ(wb.preserved->parts[2].name, "xl/connections.xml");
  ASSERT_TRUE(wb.sheet(0)->preserved);
  const auto& sk = *wb.sheet(0)->preserved;
  ASSERT_TRUE(sk.vml);
  const std::string kept_vml(sk.vml->data->begin(), sk.vml->data->end());
  // Notes are removed from the kept drawing at reading time, because the writer draws them anew
  // from the model. The checkbox has no place in the model and has to stay.
  EXPECT_EQ(kept_vml.find("ObjectType=\"Note\""), std::string::npos);
  EXPECT_NE(kept_vml.find("ObjectType=\"Checkbox\""), std::string::npos);
  EXPECT_NE(std::find(r->second.warnings.begin(), r->second.warnings.end(),
                      "sheet \"S\": embedded objects and form controls are not shown; they are kept for saving"),
            r->second.warnings.end());

  // Saved with a new note, the package keeps every part with valid relationships.
  Workbook edited = wb;
  edited.sheet_mut(0)->comments[A("B2")] = {.author = "a", .text = "note"};
  auto bytes = save(edited);
  EXPECT_EQ(part(bytes, "customXml/item1.xml"), "<data>1</data>");
  // Targets are rewritten as absolute paths, which stay right wherever the owning part is placed.
  EXPECT_NE(part(bytes, "customXml/_rels/item1.xml.rels").find("Target=\"/customXml/itemProps1.xml\""),
            std::string::npos);
  EXPECT_EQ(part(bytes, "xl/connections.xml"), "<connections/>");
  EXPECT_EQ(part(bytes, "xl/printerSettings/printerSettings1.bin"), std::string("\x00\x01printer", 9));
  const std::string wrels = part(bytes, "xl/_rels/workbook.xml.rels");
  EXPECT_NE(wrels.find("relationships/customXml\" Target=\"/customXml/item1.xml\""), std::string::npos);
  EXPECT_NE(wrels.find("relationships/connections\" Target=\"/xl/connections.xml\""), std::string::npos);
  const std::string x = part(bytes, "xl/worksheets/sheet1.xml");
  const std::string srels = part(bytes, "xl/worksheets/_rels/sheet1.xml.rels");
  // printer settings rId1, control rId2; then comments and the notes drawing.
  EXPECT_NE(srels.find("Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                       "printerSettings\" Target=\"/xl/printerSettings/printerSettings1.bin\""),
            std::string::npos);
  EXPECT_NE(x.find("<pageSetup orientation=\"landscape\" r:id=\"rId1\"/>"), std::string::npos);
  // The comments part takes rId3, so the merged drawing comes fourth. The controls fragment
  // declares the namespace of its r prefix itself, since it is carried over from another document.
  EXPECT_NE(x.find("<legacyDrawing r:id=\"rId4\"/><controls xmlns:r="), std::string::npos) << x;
  // The control was rId3 in the source file. The id inside the kept fragment has to follow the new
  // numbering.
  EXPECT_NE(x.find("r:id=\"rId2\" name=\"Check 1\""), std::string::npos);
  const std::string v = part(bytes, "xl/drawings/vmlDrawing1.vml");
  // The kept checkbox uses block 1, so new notes begin in block 2, at 2 times 1024 plus 1, or
  // 2049.
  EXPECT_NE(v.find("data=\"1,2\""), std::string::npos);
  EXPECT_NE(v.find("_x0000_s1025"), std::string::npos);
  EXPECT_NE(v.find("_x0000_s2049"), std::string::npos);
  // 1026 was the note of the source file and must not come back.
  EXPECT_EQ(v.find("_x0000_s1026"), std::string::npos);
  // Every override names a part that exists.
  const std::string types = part(bytes, "[Content_Types].xml");
  for (std::size_t at = types.find("PartName=\"/"); at != std::string::npos; at = types.find("PartName=\"/", at + 1)) {
    // 11 is the length of the searched text with its slash, so the name starts without a slash, as
    // has_part expects it.
    std::string name = types.substr(at + 11, types.find('"', at + 11) - at - 11);
    EXPECT_TRUE(has_part(bytes, name)) << name;
  }
  // Read again, the kept content is the same.
  Workbook back = reread(bytes);
  ASSERT_TRUE(back.preserved);
  EXPECT_EQ(back.preserved->parts.size(), 3u);
  ASSERT_TRUE(back.sheet(0)->preserved);
  EXPECT_EQ(back.sheet(0)->preserved->xml.size(), 2u);
}

TEST(KeptContent, TextHelpers) {
  // Relationship ids are found by prefix binding, not by the prefix's spelling.
  const std::string frag =
      "<controls xmlns:q=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:z=\"urn:other\"><control q:id=\"rId7\" z:id=\"keep\"/><!-- c --></controls>";
  // The callback knows one id and refuses others. The attribute z:id is bound to another
  // namespace, so it must not be asked about; otherwise the whole call would fail.
  auto mapped = xlsx::passthrough::map_rel_ids(frag, [](std::string_view id) -> std::optional<std::string> {
    return id == "rId7" ? std::optional<std::string>("rId1") : std::nullopt;
  });
  ASSERT_TRUE(mapped);
  EXPECT_NE(mapped->find("q:id=\"rId1\" z:id=\"keep\""), std::string::npos);
  EXPECT_NE(mapped->find("<!-- c -->"), std::string::npos);
  // One id without a replacement makes the whole fragment fail, so no fragment is written with a
  // reference that leads nowhere.
  EXPECT_FALSE(xlsx::passthrough::map_rel_ids(frag, [](std::string_view) -> std::optional<std::string> { return {}; }));
  std::string deep;
  for (int i = 0; i < 257; ++i) deep += "<a>";
  // 257 nested opening tags with no closing ones must give no result.
  EXPECT_FALSE(xlsx::passthrough::map_rel_ids(deep, [](std::string_view) -> std::optional<std::string> { return {}; }));

  const std::string v = "<xml><v:shapetype id=\"t\"/><v:shape id=\"a\"/><v:shape id=\"b\"><x:ClientData "
                        "ObjectType=\"Note\"/></v:shape><v:shape id=\"c\">x</v:shape></xml>";
  // The shape type is not counted although its tag begins with the same letters. Self-closing
  // shapes and shapes with content both count, which gives three.
  EXPECT_EQ(xlsx::passthrough::shape_spans(v).size(), 3u);
  EXPECT_EQ(xlsx::passthrough::strip_notes(v),
            "<xml><v:shapetype id=\"t\"/><v:shape id=\"a\"/><v:shape id=\"c\">x</v:shape></xml>");

  // Fresh names: own name in a known folder while free; "kept" and the counter elsewhere.
  xlsx::write::KeptOut k;
  EXPECT_EQ(k.claim("xl/embeddings/oleObject1.bin"), "xl/embeddings/oleObject1.bin");
  // Names are compared without regard to case, so this clashes with the first and gets the counter
  // before its extension. One counter serves all the names, so the next two become kept2 and
  // kept3.
  EXPECT_EQ(k.claim("XL/Embeddings/oleObject1.bin"), "XL/Embeddings/oleObject1_1.bin");
  EXPECT_EQ(k.claim("xl/media/image1.png"), "xl/media/kept2.png");
  EXPECT_EQ(k.claim("noext"), "kept3");
}

}  // namespace

namespace {

TEST(WriteSheet, HyperlinksSparklinesHeaderFooterAndMerges) {
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  // The space forces quotes around the sheet name in the sparkline's source formula.
  s->name = "My Data";
  struct Case {
    const char* cell;
    const char* target;
    const char* want;  // in the worksheet, or "" for nothing
  };
  // Links outside the workbook go through a relationship, and the ids count just those, so the
  // mail address gets rId2 although it is the third cell. Surrounding blanks are cut off, the
  // scheme is matched in either case, and a blank target writes nothing.
  const Case cases[] = {
      {"A1", "  ftp://files/a#frag  ", "<hyperlink ref=\"A1\" r:id=\"rId1\" location=\"frag\"/>"},
      {"A2", "#Sheet2!A1", "<hyperlink ref=\"A2\" location=\"Sheet2!A1\" display=\"Sheet2!A1\"/>"},
      {"A3", "MAILTO:x@y.z", "<hyperlink ref=\"A3\" r:id=\"rId2\"/>"},
      {"A4", "   ", ""},
  };
  for (const auto& c : cases) s->hyperlinks[A(c.cell)] = {c.target, std::nullopt};
  // The source has no sheet name. The writer adds the one the sparkline is on.
  s->sparklines.push_back({.cell = A("G2"), .source = "B2:F2", .kind = model::features::SparklineKind::Column});
  s->print.footer = "&P of &N";
  s->print.different_first = true;
  // A merge of one cell joins nothing and is not written.
  s->merges = {R("C3:C3")};
  auto bytes = save(wb);
  const std::string x = part(bytes, "xl/worksheets/sheet1.xml");
  for (const auto& c : cases) {
    if (*c.want) {
      EXPECT_NE(x.find(c.want), std::string::npos) << c.target;
    }
  }
  EXPECT_EQ(x.find("ref=\"A4\""), std::string::npos);
  const std::string rels = part(bytes, "xl/worksheets/_rels/sheet1.xml.rels");
  EXPECT_NE(rels.find("Target=\"ftp://files/a\" TargetMode=\"External\""), std::string::npos);
  EXPECT_NE(x.find("<x14:sparklineGroup displayEmptyCellsAs=\"gap\" type=\"column\"><x14:colorSeries "
                   "rgb=\"FF376092\"/><x14:sparklines><x14:sparkline><xm:f>'My Data'!B2:F2</xm:f>"),
            std::string::npos);
  EXPECT_NE(x.find("<headerFooter differentFirst=\"1\"><oddFooter>&amp;P of &amp;N</oddFooter></headerFooter>"),
            std::string::npos);
  EXPECT_EQ(x.find("mergeCells"), std::string::npos);
  Workbook back = reread(bytes);
  EXPECT_EQ(back.sheet(0)->sparklines.size(), 1u);
  // Fragment and address are joined again. The blanks around the original target are gone for
  // good, so it is compared with the trimmed text.
  EXPECT_EQ(back.sheet(0)->hyperlinks.at(A("A1")).target, "ftp://files/a#frag");
}

TEST(WriteSheet, ProtectionAndEditRangesRoundTrip) {
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  // In the model true means that an action is allowed, while in the file 1 means that it is
  // locked. format_cells therefore becomes formatCells="0", and the unset permission to select
  // locked cells becomes selectLockedCells="1".
  s->protection = model::features::SheetProtection{
      .password = model::password::PasswordHash(model::password::LegacyHash{0xCC1A}),
      .select_unlocked = true,
      .format_cells = true,
      .sort = true};
  // The second entry has no range and is not written, so two come back and the last one moves up
  // to index 1.
  s->edit_ranges = {{.title = "Input & more", .ranges = {R("A1:B2"), R("D4")}},
                    {.title = "none"},
                    {.title = "Locked",
                     .ranges = {R("C1")},
                     .password = model::password::PasswordHash(model::password::IteratedHash{"SHA-512", "aGFzaA==", "c2FsdA==", 100000})}};
  wb.protected_structure = true;
  wb.structure_password = model::password::PasswordHash(model::password::LegacyHash{0x1234});
  auto bytes = save(wb);
  const std::string x = part(bytes, "xl/worksheets/sheet1.xml");
  EXPECT_NE(x.find("<sheetProtection sheet=\"1\" objects=\"1\" scenarios=\"1\" formatCells=\"0\" sort=\"0\" "
                   "selectLockedCells=\"1\" password=\"CC1A\"/><protectedRanges><protectedRange "
                   "name=\"Input &amp; more\" sqref=\"A1:B2 D4\"/>"),
            std::string::npos);
  // The 16-bit hash is written as four hexadecimal digits, so 0x1234 becomes 1234.
  EXPECT_NE(part(bytes, "xl/workbook.xml").find("<workbookProtection workbookPassword=\"1234\" lockStructure=\"1\"/>"),
            std::string::npos);
  Workbook back = reread(bytes);
  EXPECT_EQ(back.sheet(0)->protection, s->protection);
  ASSERT_EQ(back.sheet(0)->edit_ranges.size(), 2u);
  EXPECT_EQ(back.sheet(0)->edit_ranges[0], s->edit_ranges[0]);
  EXPECT_EQ(back.sheet(0)->edit_ranges[1], s->edit_ranges[2]);
  EXPECT_TRUE(back.protected_structure);
  EXPECT_EQ(back.structure_password, wb.structure_password);
}

TEST(WriteSheet, ValidationsRoundTrip) {
  using model::features::Validation;
  using model::features::ValidationKind;
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  // The first source has an equals sign, which the file does not store and the reader puts back.
  // The second is a literal list in quotes. The last has no range and is left out, so the count is
  // 3.
  s->validations = {
      Validation{.ranges = {R("A1:A5")}, .kind = ValidationKind::List, .f1 = "=Sheet1!$B$1:$B$5", .in_cell_dropdown = true},
      Validation{.ranges = {R("C1")}, .kind = ValidationKind::List, .f1 = "\"a,b\"", .in_cell_dropdown = true},
      Validation{.ranges = {R("D1"), R("D3")},
                 .kind = ValidationKind::Whole,
                 .op = model::features::CfOperator::GreaterOrEqual,
                 .f1 = "10",
                 .allow_blank = true,
                 .error_message = "at least <10>",
                 .error_style = model::features::ErrorStyle::Warning,
                 .show_error = true},
      Validation{.kind = ValidationKind::Decimal, .f1 = "1"},
  };
  auto bytes = save(wb);
  const std::string x = part(bytes, "xl/worksheets/sheet1.xml");
  EXPECT_NE(x.find("<dataValidations count=\"3\"><dataValidation type=\"list\" sqref=\"A1:A5\"><formula1>"
                   "Sheet1!$B$1:$B$5</formula1></dataValidation>"),
            std::string::npos);
  EXPECT_NE(x.find("<formula1>\"a,b\"</formula1>"), std::string::npos);
  // showDropDown works the other way round from its name: it hides the arrow. It is therefore
  // written for the rule without in_cell_dropdown and left out for the two lists.
  EXPECT_NE(x.find("<dataValidation type=\"whole\" errorStyle=\"warning\" operator=\"greaterThanOrEqual\" "
                   "allowBlank=\"1\" showDropDown=\"1\" showErrorMessage=\"1\" error=\"at least &lt;10&gt;\" "
                   "sqref=\"D1 D3\">"),
            std::string::npos);
  Workbook back = reread(bytes);
  ASSERT_EQ(back.sheet(0)->validations.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(back.sheet(0)->validations[i], s->validations[i]) << i;
}

TEST(WriteSheet, AutoFiltersRoundTrip) {
  namespace f = model::features::filter;
  using model::features::FilterCriterion;
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  // One column for each kind of filter, numbered from the left edge of the range. The operator
  // signs of the custom filter turn into the words of the file format.
  s->autofilter = model::features::AutoFilter{
      R("A1:F9"),
      {{0, FilterCriterion{f::Values{{"a & b", "c"}, true}}},
       {1, FilterCriterion{f::Custom{{">=", "5"}, std::pair<std::string, std::string>{"<>", "x"}, true}}},
       {2, FilterCriterion{f::Top10{true, true, 5}}},
       {3, FilterCriterion{f::AboveAverage{false}}},
       {4, FilterCriterion{f::FillColor{model::style::Color::rgb(0xFF0000)}}},
       {5, FilterCriterion{f::Icon{"3Arrows", 2}}}}};
  auto bytes = save(wb);
  const std::string x = part(bytes, "xl/worksheets/sheet1.xml");
  EXPECT_NE(x.find("<filterColumn colId=\"1\"><customFilters and=\"1\"><customFilter operator=\"greaterThanOrEqual\" "
                   "val=\"5\"/><customFilter operator=\"notEqual\" val=\"x\"/></customFilters></filterColumn>"),
            std::string::npos);
  // A color filter points to a format in the styles part, so saving the sheet has to add one entry
  // there.
  EXPECT_NE(x.find("<colorFilter dxfId=\"0\"/>"), std::string::npos);
  EXPECT_NE(part(bytes, "xl/styles.xml").find("<dxfs count=\"1\">"), std::string::npos);
  Workbook back = reread(bytes);
  ASSERT_TRUE(back.sheet(0)->autofilter);
  EXPECT_EQ(*back.sheet(0)->autofilter, *s->autofilter);

  // A filter over a table is the table's: the sheet writes none.
  s->tables = {table("T", "B2:C4")};
  EXPECT_EQ(part(save(wb), "xl/worksheets/sheet1.xml").find("<autoFilter"), std::string::npos);
}

TEST(WriteXlsx, ThemeCheckboxBagAndPersonsAcrossSheets) {
  Workbook wb = Workbook::create();
  wb.theme.name = "A&B";
  wb.add_sheet(model::sheet::Sheet::create("Two"));
  // Ann writes on both sheets, and Bo only replies on the second.
  wb.sheet_mut(0)->comments[A("A1")] = {.author = "Ann", .text = "x", .threaded = true};
  wb.sheet_mut(1)->comments[A("A1")] = {.author = "Ann", .text = "y", .replies = {{"Bo", "z"}}, .threaded = true};
  auto bytes = save(wb);
  const std::string theme = part(bytes, "xl/theme/theme1.xml");
  EXPECT_NE(theme.find("name=\"A&amp;B\"><a:themeElements><a:clrScheme name=\"A&amp;B\"><a:dk1><a:srgbClr "
                       "val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"),
            std::string::npos);
  EXPECT_EQ(reread(bytes).theme, wb.theme);
  // No cell style asks for a checkbox yet, so the part must not be there. It appears after the
  // style is added below.
  EXPECT_FALSE(has_part(bytes, "xl/featurePropertyBag/featurePropertyBag.xml"));
  // One person list for the whole save; the second sheet's thread ids carry its position.
  const std::string persons = part(bytes, "xl/persons/person.xml");
  EXPECT_NE(persons.find("displayName=\"Ann\" id=\"{00000000-0000-4000-8002-000000000000}\""), std::string::npos);
  EXPECT_NE(persons.find("displayName=\"Bo\" id=\"{00000000-0000-4000-8002-000000000001}\""), std::string::npos);
  EXPECT_NE(part(bytes, "xl/threadedComments/threadedComment2.xml").find("id=\"{00000001-0000-4000-8001-000000000001}\""),
            std::string::npos);

  model::style::Style box = wb.styles.get(0);
  // "checkbox" is not a real number format code. It is saved through the property bag, and no
  // custom format with id 164, the first custom number, may be made for it.
  box.num_fmt = model::style::NumFmt::create("checkbox");
  wb.sheet_mut(0)->set_style(A("B1"), wb.styles.intern(box));
  bytes = save(wb);
  EXPECT_NE(part(bytes, "xl/featurePropertyBag/featurePropertyBag.xml").find("count=\"4\"><bag type=\"Checkbox\"/>"),
            std::string::npos);
  EXPECT_NE(part(bytes, "xl/_rels/workbook.xml.rels").find("2022/11/relationships/FeaturePropertyBag"),
            std::string::npos);
  EXPECT_EQ(part(bytes, "xl/styles.xml").find("numFmtId=\"164\""), std::string::npos);
}

TEST(KeptContent, DroppedWithAReason) {
  // A control naming a relationship the sheet lacks, and no VML drawing.
  xlsx::package::ZipOut z;
  // The package has four things that cannot be kept: a custom XML item with no part behind it, an
  // external link with the unknown id rId9, a picture with the unknown id rId5, and a control on a
  // sheet without a drawing. The printer settings are complete.
  const std::string types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"bin\" ContentType=\"x/b\"/></Types>";
  (void)z.add("[Content_Types].xml", types);
  (void)z.add("_rels/.rels", rels_xml(rel("rId1", "officeDocument", "xl/workbook.xml")));
  (void)z.add("xl/workbook.xml",
              "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
              "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets><externalReferences><externalReference "
              "r:id=\"rId9\"/></externalReferences></workbook>");
  (void)z.add("xl/_rels/workbook.xml.rels", rels_xml(rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                                                     rel("rId2", "customXml", "../customXml/item1.xml")));
  (void)z.add("xl/worksheets/sheet1.xml",
              "<worksheet xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
              "<sheetData/><pageSetup r:id=\"rId1\"/><picture r:id=\"rId5\"/>"
              "<controls><control r:id=\"rId3\"/></controls></worksheet>");
  (void)z.add("xl/worksheets/_rels/sheet1.xml.rels",
              rels_xml(rel("rId1", "printerSettings", "../printerSettings/p1.bin") + rel("rId3", "ctrlProp", "../c.xml")));
  (void)z.add("xl/printerSettings/p1.bin", "p");
  auto bytes = *std::move(z).finish();
  auto r = xlsx::read::read_xlsx(bytes);
  ASSERT_TRUE(r);
  const auto& w = r->second.warnings;
  // Compares the whole warning text, so the wording is part of what is tested.
  auto has = [&w](std::string_view text) { return std::find(w.begin(), w.end(), text) != w.end(); };
  EXPECT_TRUE(has("customXml part customXml/item1.xml was dropped: customXml/item1.xml is missing"));
  EXPECT_TRUE(has("links to external workbooks were dropped: a link has no part"));
  EXPECT_TRUE(has("sheet \"S\": controls and embedded objects were dropped: the sheet has no VML drawing"));
  EXPECT_TRUE(has("sheet \"S\": picture were dropped: it refers to a missing relationship"));
  // The printer settings survive alone.
  ASSERT_TRUE(r->first.sheet(0)->preserved);
  EXPECT_EQ(r->first.sheet(0)->preserved->parts.size(), 1u);
  auto saved = save(r->first);
  EXPECT_EQ(part(saved, "xl/printerSettings/p1.bin"), "p");
  // The source gave no orientation, so the default is written next to the kept relationship.
  EXPECT_NE(part(saved, "xl/worksheets/sheet1.xml").find("<pageSetup orientation=\"portrait\" r:id=\"rId1\"/>"),
            std::string::npos);
}

TEST(KeptContent, NotesMergedIntoAKeptDrawing) {
  // A kept drawing that already has the note shape type and shapes up to 2048.
  auto kept = std::make_shared<model::Preserved>();
  // Shape id 2048 is 2 times 1024 and lies in block 2, so the next free block is 3 and the new
  // note becomes 3073.
  const std::string k = "<xml><o:shapelayout><o:idmap v:ext=\"edit\" data=\"1,2\"/></o:shapelayout>"
                        "<v:shapetype id=\"_x0000_t202\"/><v:shape id=\"_x0000_s2048\"/></xml>";
  kept->vml = model::PreservedPart{"xl/drawings/vmlDrawing1.vml", "x", {},
                                   std::make_shared<const std::vector<std::uint8_t>>(k.begin(), k.end())};
  Workbook wb = Workbook::create();
  wb.sheet_mut(0)->preserved = kept;
  wb.sheet_mut(0)->comments[A("A1")] = {.author = "a", .text = "n"};
  const std::string v = part(save(wb), "xl/drawings/vmlDrawing1.vml");
  EXPECT_NE(v.find("data=\"1,2,3\""), std::string::npos);
  EXPECT_NE(v.find("id=\"_x0000_s2048\""), std::string::npos);
  EXPECT_NE(v.find("id=\"_x0000_s3073\""), std::string::npos);
  EXPECT_EQ(v.find("coordsize"), std::string::npos);  // the writer's shape type is not copied
  // The note goes in before the closing tag of the kept drawing, so there is still a single root
  // element.
  EXPECT_TRUE(v.ends_with("</xml>"));

  // Without notes the kept drawing is written alone under a fresh name.
  wb.sheet_mut(0)->comments.clear();
  auto bytes = save(wb);
  // Nothing needs merging now, so the bytes are written as they were. The drawings folder is not
  // one where kept parts retain their own name, hence kept1.
  EXPECT_EQ(part(bytes, "xl/drawings/kept1.vml"), k);
  EXPECT_NE(part(bytes, "xl/worksheets/sheet1.xml").find("<legacyDrawing r:id=\"rId1\"/>"), std::string::npos);
}

}  // namespace

namespace cfw {

using namespace model::features;

// Formulas made for a rule refer to the top left cell of the first range. With these ranges that
// is B2, the cell seen in the expected formulas.
CondFormat cf(CfRule rule, std::vector<RangeRef> ranges = {R("B2:D9"), R("F1")}, std::uint32_t priority = 1) {
  return CondFormat{std::move(ranges), std::move(rule), priority, false};
}

// Changes both the fill and the font color, so a format that loses one of them no longer compares
// equal.
model::style::Style red_fill() {
  model::style::Style s = model::style::default_style();
  s.fill = {model::style::PatternType::Solid, model::style::Color::rgb(0xFFC7CE), {}};
  s.font.color = model::style::Color::rgb(0x9C0006);
  return s;
}

}  // namespace cfw

TEST(WriteCondFormats, RulesAsWritten) {
  using namespace cfw;
  using model::features::CfValueKind;
  const auto st = red_fill();
  // Three plain numbers, used below for icon sets with too few thresholds.
  const std::vector<CfValueKind> three = {{CfValueKind::Number{1}}, {CfValueKind::Number{2}}, {CfValueKind::Number{3}}};
  struct Case {
    // Some rules are incomplete or unknown on purpose: Between with one bound writes one formula,
    // an unknown time period uses the formula for today, and an automatic bar color becomes a
    // fixed blue.
    CfRule rule;
    // A fragment of the output, so a case can name just what it is about. Quotes in search text
    // are escaped twice over: ab"c is ab&quot;c in the attribute and "ab""c" inside the formula.
    std::string want;
  } cases[] = {
      {{CfRule::ContainsText{"ab\"c", st}},
       "<cfRule type=\"containsText\" dxfId=\"0\" priority=\"1\" operator=\"containsText\" text=\"ab&quot;c\">"
       "<formula>NOT(ISERROR(SEARCH(\"ab\"\"c\",B2)))</formula></cfRule>"},
      {{CfRule::NotContainsText{"x", st}},
       "operator=\"notContains\" text=\"x\"><formula>ISERROR(SEARCH(\"x\",B2))</formula>"},
      {{CfRule::BeginsWith{"x", st}}, "<formula>LEFT(B2,LEN(\"x\"))=\"x\"</formula>"},
      {{CfRule::EndsWith{"x", st}}, "<formula>RIGHT(B2,LEN(\"x\"))=\"x\"</formula>"},
      {{CfRule::CellIs{CfOperator::Between, "1", std::nullopt, st}},
       "<cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" operator=\"between\"><formula>1</formula></cfRule>"},
      {{CfRule::CellIs{CfOperator::GreaterOrEqual, "$A$1", std::string("XLOOKUP(1,A:A,B:B)"), st}},
       "operator=\"greaterThanOrEqual\"><formula>$A$1</formula><formula>_xlfn.XLOOKUP(1,A:A,B:B)</formula>"},
      {{CfRule::Blanks{st}}, "type=\"containsBlanks\" dxfId=\"0\" priority=\"1\"><formula>LEN(TRIM(B2))=0</formula>"},
      {{CfRule::NoErrors{st}}, "<formula>NOT(ISERROR(B2))</formula>"},
      {{CfRule::Duplicate{st}}, "<cfRule type=\"duplicateValues\" dxfId=\"0\" priority=\"1\"></cfRule>"},
      {{CfRule::Top10{false, false, 5, st}}, "<cfRule type=\"top10\" dxfId=\"0\" priority=\"1\" rank=\"5\"></cfRule>"},
      {{CfRule::Top10{true, true, 5, st}}, "percent=\"1\" bottom=\"1\" rank=\"5\">"},
      {{CfRule::AboveAverage{true, true, 2, st}}, "aboveAverage=\"0\" equalAverage=\"1\" stdDev=\"2\">"},
      {{CfRule::TimePeriod{"today", st}}, "timePeriod=\"today\"><formula>FLOOR(B2,1)=TODAY()</formula>"},
      {{CfRule::TimePeriod{"someday", st}}, "timePeriod=\"someday\"><formula>FLOOR(B2,1)=TODAY()</formula>"},
      {{CfRule::TimePeriod{"last7Days", st}}, "<formula>AND(TODAY()-FLOOR(B2,1)&lt;=6,FLOOR(B2,1)&lt;=TODAY())</formula>"},
      {{CfRule::TimePeriod{"lastMonth", st}},
       "<formula>AND(MONTH(B2)=MONTH(EDATE(TODAY(),0-1)),YEAR(B2)=YEAR(EDATE(TODAY(),0-1)))</formula>"},
      {{CfRule::DataBar{{CfValueKind::Min{}}, {CfValueKind::Max{}}, model::style::Color::automatic(), true, true}},
       "<cfRule type=\"dataBar\" priority=\"1\"><dataBar><cfvo type=\"min\"/><cfvo type=\"max\"/>"
       "<color rgb=\"FF638EC6\"/></dataBar></cfRule>"},
      {{CfRule::DataBar{{CfValueKind::Percent{10}}, {CfValueKind::Formula{"$A$1"}}, model::style::Color::rgb(0x112233),
                        false, false}},
       "<dataBar showValue=\"0\"><cfvo type=\"percent\" val=\"10\"/><cfvo type=\"formula\" val=\"$A$1\"/>"
       "<color rgb=\"FF112233\"/>"},
      {{CfRule::ColorScale{{{{CfValueKind::Min{}}, model::style::Color::rgb(0xFF0000)},
                            {{CfValueKind::Percentile{50}}, model::style::Color::theme(4, 0)}}}},
       "<colorScale><cfvo type=\"min\"/><cfvo type=\"percentile\" val=\"50\"/><color rgb=\"FFFF0000\"/>"
       "<color theme=\"4\"/></colorScale>"},
      // Four icons with three thresholds: the default first one goes before them.
      {{CfRule::IconSet{"4Arrows", three, true, false}},
       "<iconSet iconSet=\"4Arrows\" reverse=\"1\" showValue=\"0\"><cfvo type=\"percent\" val=\"0\"/>"
       "<cfvo type=\"num\" val=\"1\"/><cfvo type=\"num\" val=\"2\"/><cfvo type=\"num\" val=\"3\"/></iconSet>"},
      // Two of four: the defaults.
      {{CfRule::IconSet{"4Arrows", {three[0], three[1]}, false, true}},
       "<iconSet iconSet=\"4Arrows\"><cfvo type=\"percent\" val=\"0\"/><cfvo type=\"percent\" val=\"25\"/>"
       "<cfvo type=\"percent\" val=\"50\"/><cfvo type=\"percent\" val=\"75\"/></iconSet>"},
      // A leading 9 counts five icons.
      {{CfRule::IconSet{"9Odd", {}, false, true}},
       "<cfvo type=\"percent\" val=\"0\"/><cfvo type=\"percent\" val=\"20\"/><cfvo type=\"percent\" val=\"40\"/>"
       "<cfvo type=\"percent\" val=\"60\"/><cfvo type=\"percent\" val=\"80\"/></iconSet>"},
  };
  for (const auto& c : cases) {
    // A new list for each rule, so the first format added has index 0 whatever ran before.
    std::vector<model::style::Style> dxfs;
    const std::string got = xlsx::sheet_write::cf_rule_xml(cf(c.rule), 1, dxfs);
    EXPECT_NE(got.find(c.want), std::string::npos) << got << "\nwant: " << c.want;
  }
}

TEST(WriteCondFormats, PrioritiesElementsAndSharedDxfs) {
  using namespace cfw;
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  const auto st = red_fill();
  // The model priorities are 7, 3, 1 and 3. In sorted order the third rule takes 1, the second 2,
  // the fourth 3 and the first 4. The third has no range and is not written, so the number 1 does
  // not appear in the file.
  s->cond_formats = {cf({CfRule::Duplicate{st}}, {R("A1:A9")}, 7), cf({CfRule::Unique{st}}, {R("B1")}, 3),
                     cf({CfRule::Errors{st}}, {}, 1), cf({CfRule::Blanks{model::style::default_style()}}, {R("C:C"), R("2:3")}, 3)};
  s->cond_formats[1].stop_if_true = true;
  auto bytes = save(wb);
  const std::string x = part(bytes, "xl/worksheets/sheet1.xml");
  // Priorities by model priority, ties in list order, the rule without a range counted but not written.
  EXPECT_NE(x.find("<conditionalFormatting sqref=\"A1:A9\"><cfRule type=\"duplicateValues\" dxfId=\"0\" priority=\"4\">"
                   "</cfRule></conditionalFormatting><conditionalFormatting sqref=\"B1\"><cfRule type=\"uniqueValues\" "
                   "dxfId=\"0\" priority=\"2\" stopIfTrue=\"1\"></cfRule></conditionalFormatting>"
                   "<conditionalFormatting sqref=\"C:C 2:3\"><cfRule type=\"containsBlanks\" dxfId=\"1\" priority=\"3\">"
                   "<formula>LEN(TRIM(C1))=0</formula>"),
            std::string::npos)
      << x;
  EXPECT_EQ(x.find("containsErrors"), std::string::npos);
  // After the merged cells, before the validations and links.
  s->merges.push_back(R("E1:F1"));
  s->hyperlinks[A("A1")] = {"https://example.com", std::nullopt};
  const std::string y = part(save(wb), "xl/worksheets/sheet1.xml");
  EXPECT_LT(y.find("<mergeCells"), y.find("<conditionalFormatting"));
  EXPECT_NE(y.find("</conditionalFormatting><hyperlinks>"), std::string::npos) << y;
  const std::string styles = part(bytes, "xl/styles.xml");
  // The red format is used by several rules and stored once. The default style of the last rule is
  // the second entry.
  EXPECT_NE(styles.find("<dxfs count=\"2\">"), std::string::npos) << styles;
}

TEST(WriteCondFormats, ReadBackEqualsTheModel) {
  using namespace cfw;
  using model::features::CfValueKind;
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  auto st = red_fill();
  auto bold = model::style::default_style();
  bold.font.bold = true;
  // As many thresholds as the icon set has icons, so the writer fills in nothing and the rule can
  // come back equal.
  const std::vector<CfValueKind> three = {{CfValueKind::Percent{0}}, {CfValueKind::Number{2.5}}, {CfValueKind::Formula{"$A$1*2"}}};
  std::vector<CfRule> rules = {
      {CfRule::CellIs{CfOperator::NotBetween, "1", std::string("Sheet1!$B$1"), st}},
      {CfRule::CellIs{CfOperator::Less, "\"a&b\"", std::nullopt, bold}},
      {CfRule::Expression{"AND($A1>0,ISNUMBER(SEARCH(\"x\",$B1)))", st}},
      {CfRule::ContainsText{"a\"b<c", st}},
      {CfRule::NotContainsText{"z", bold}},
      {CfRule::BeginsWith{"pre", st}},
      {CfRule::EndsWith{"post", st}},
      {CfRule::Blanks{st}},
      {CfRule::NoBlanks{st}},
      {CfRule::Errors{st}},
      {CfRule::NoErrors{st}},
      {CfRule::Duplicate{bold}},
      {CfRule::Unique{st}},
      {CfRule::Top10{true, true, 15, st}},
      {CfRule::AboveAverage{true, true, 3, st}},
      {CfRule::TimePeriod{"nextWeek", st}},
      {CfRule::ColorScale{{{{CfValueKind::Min{}}, model::style::Color::rgb(0xF8696B)},
                           {{CfValueKind::Percentile{50}}, model::style::Color::rgb(0xFFEB84)},
                           {{CfValueKind::Max{}}, model::style::Color::theme(5, -250)}}}},
      {CfRule::DataBar{{CfValueKind::Number{-1}}, {CfValueKind::Percent{90}}, model::style::Color::rgb(0x638EC6), true,
                       false}},
      {CfRule::IconSet{"3Arrows", three, true, false}},
  };
  // Priorities run from 1 in list order, which is how the writer renumbers them, so they are
  // unchanged after reading.
  for (std::size_t i = 0; i < rules.size(); ++i)
    s->cond_formats.push_back(cf(rules[i], {R("A1:C10"), R("E5")}, static_cast<std::uint32_t>(i + 1)));
  s->cond_formats[3].stop_if_true = true;
  auto bytes = save(wb);
  EXPECT_EQ(bytes, save(wb));
  Workbook back = reread(bytes);
  ASSERT_EQ(back.sheet(0)->cond_formats.size(), s->cond_formats.size());
  for (std::size_t i = 0; i < rules.size(); ++i)
    EXPECT_EQ(back.sheet(0)->cond_formats[i], s->cond_formats[i]) << i << " " << part(bytes, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(save(back), bytes);
}

namespace pics {

// Makes the beginning of a JPEG file and no picture data. The height comes before the width, each
// as a zero byte and a low byte, so the sides can be up to 255. The explicit length 8 is needed
// because the literal contains zero bytes.
std::string jpeg_of(std::uint8_t w, std::uint8_t h) {
  std::string b("\xFF\xD8\xFF\xC0\x00\x11\x08\x00", 8);
  b += static_cast<char>(h);
  b += '\0';
  b += static_cast<char>(w);
  return b + std::string(20, '\0');
}

// Each call makes a separate object. Cells share a picture only when they are given the same
// pointer.
std::shared_ptr<const model::cell::CellPicture> picture(const std::string& bytes, std::string mime, std::string alt) {
  return std::make_shared<const model::cell::CellPicture>(
      model::cell::CellPicture{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), std::move(mime), std::move(alt)});
}

}  // namespace pics

TEST(WriteCellPictures, RichValueChainReadsBack) {
  using namespace pics;
  Workbook wb = Workbook::create();
  wb.add_sheet(model::sheet::Sheet::create("Two"));
  // The PNG is used in three cells on two sheets and the JPEG in one. Each should be stored once
  // for the whole workbook.
  auto png = picture(xlsx_fixtures::png_of(4, 3), "image/png", "a <logo>");
  auto jpg = picture(jpeg_of(2, 3), "image/jpeg", "");
  wb.sheet_mut(0)->set_picture(A("B2"), png);
  wb.sheet_mut(0)->set_picture(A("C9"), png);
  wb.sheet_mut(1)->set_picture(A("A1"), jpg);
  wb.sheet_mut(1)->set_picture(A("A2"), png);
  auto bytes = save(wb);
  EXPECT_EQ(bytes, save(wb));
  const std::string s1 = part(bytes, "xl/worksheets/sheet1.xml"), s2 = part(bytes, "xl/worksheets/sheet2.xml");
  // A cell with a picture is saved as a #VALUE! error, and vm, counted from one, leads to the
  // picture. Cells with the same picture have the same number, even on another sheet.
  EXPECT_NE(s1.find("<c r=\"B2\" t=\"e\" vm=\"1\"><v>#VALUE!</v></c>"), std::string::npos) << s1;
  EXPECT_NE(s1.find("<c r=\"C9\" t=\"e\" vm=\"1\">"), std::string::npos);
  EXPECT_NE(s2.find("<c r=\"A1\" t=\"e\" vm=\"2\">"), std::string::npos) << s2;
  EXPECT_NE(s2.find("<c r=\"A2\" t=\"e\" vm=\"1\">"), std::string::npos);
  EXPECT_TRUE(has_part(bytes, "xl/media/cellImage1.png"));
  EXPECT_TRUE(has_part(bytes, "xl/media/cellImage2.jpeg"));
  // One entry for each picture, with its zero-based image number first. The alternative text is
  // escaped, and an empty one still has its element.
  EXPECT_NE(part(bytes, "xl/richData/rdrichvalue.xml")
                .find("<rv s=\"0\"><v>0</v><v>5</v><v>a &lt;logo&gt;</v></rv><rv s=\"0\"><v>1</v><v>5</v><v></v></rv>"),
            std::string::npos);
  const std::string meta = part(bytes, "xl/metadata.xml");
  // The entries here count from zero while vm counts from one, so vm="2" leads to v="1".
  EXPECT_NE(meta.find("<valueMetadata count=\"2\"><bk><rc t=\"1\" v=\"0\"/></bk><bk><rc t=\"1\" v=\"1\"/></bk>"),
            std::string::npos)
      << meta;
  EXPECT_NE(part(bytes, "[Content_Types].xml").find("<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"),
            std::string::npos);

  Workbook back = reread(bytes);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& want = wb.sheet(i)->cell_pictures;
    const auto& got = back.sheet(i)->cell_pictures;
    ASSERT_EQ(got.size(), want.size()) << i;
    for (const auto& [at, pic] : want) {
      ASSERT_TRUE(got.contains(at)) << at.a1();
      // Compares the contents behind the pointers, since the reread pictures are new objects.
      EXPECT_EQ(*got.at(at), *pic) << at.a1();
    }
  }
  // Compares the pointers themselves: one picture on two sheets must come back as one object.
  EXPECT_EQ(back.sheet(0)->cell_pictures.at(A("B2")), back.sheet(1)->cell_pictures.at(A("A2")));  // still shared
  EXPECT_EQ(save(back), bytes);
}

TEST(WriteCellPictures, WithDynamicArraysAndRefusals) {
  using namespace pics;
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  s->set_picture(A("A1"), picture(xlsx_fixtures::png_of(2, 2), "image/png", ""));
  set_formula(wb, 0, "C1", "SEQUENCE(3)", Value(1.0));
  // With the formula, its spill range and its values in place, the metadata part has to serve both
  // dynamic arrays and pictures.
  s->spill_ranges[A("C1")] = R("C1:C3");
  s->spill_values[A("C2")] = Value(2.0);
  s->spill_values[A("C3")] = Value(3.0);
  auto bytes = save(wb);
  const std::string meta = part(bytes, "xl/metadata.xml");
  EXPECT_NE(meta.find("<metadataTypes count=\"2\"><metadataType name=\"XLDAPR\""), std::string::npos) << meta;
  // The dynamic array type is listed first, so pictures refer to type 2. In a workbook with
  // pictures alone they refer to type 1.
  EXPECT_NE(meta.find("<cellMetadata count=\"1\"><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata>"
                      "<valueMetadata count=\"1\"><bk><rc t=\"2\" v=\"0\"/></bk></valueMetadata>"),
            std::string::npos)
      << meta;
  Workbook back = reread(bytes);
  EXPECT_EQ(back.sheet(0)->cell_pictures.size(), 1u);
  EXPECT_EQ(back.sheet(0)->cells.get(A("C1"))->formula->text(), "SEQUENCE(3)");

  // A picture the chain cannot hold is left out with a note; its cells keep #VALUE! without vm.
  struct Case {
    // The three cases are a GIF labelled as PNG, an image one pixel too wide, and a valid PNG made
    // too large by 16,777,216 added bytes. The bytes decide and not the stated type.
    std::string bytes;
    std::string note;
  } cases[] = {
      {"GIF89a" + std::string(40, '\0'),
       "a cell picture was left out (not a PNG/JPEG of at most 8192 pixels per side and 16 million pixels); its cells "
       "keep #VALUE!"},
      {xlsx_fixtures::png_of(8193, 1),
       "a cell picture was left out (not a PNG/JPEG of at most 8192 pixels per side and 16 million pixels); its cells "
       "keep #VALUE!"},
      {xlsx_fixtures::png_of(2, 2) + std::string(16'777'216, '\0'),
       "a cell picture was left out (over the 16 MiB picture limit); its cells keep #VALUE!"},
  };
  for (const auto& c : cases) {
    Workbook bad = Workbook::create();
    auto good = picture(xlsx_fixtures::png_of(2, 2), "image/png", "kept");
    bad.sheet_mut(0)->set_picture(A("A1"), picture(c.bytes, "image/png", ""));
    bad.sheet_mut(0)->set_picture(A("A2"), good);
    // A3 shares the refused picture of A1, so two cells are affected but just one note is
    // expected.
    bad.sheet_mut(0)->set_picture(A("A3"), bad.sheet(0)->cell_pictures.at(A("A1")));
    std::vector<std::string> notes;
    auto r = xlsx::write::write_xlsx(bad, xlsx::XlsxKind::Xlsx, &notes);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(notes, std::vector<std::string>{c.note});
    const std::string sheet = part(*r, "xl/worksheets/sheet1.xml");
    // A1 comes first and has no vm attribute, while A2 gets vm="1": a refused picture uses up no
    // number.
    EXPECT_NE(sheet.find("<c r=\"A1\" t=\"e\"><v>#VALUE!</v></c></row><row r=\"2\"><c r=\"A2\" t=\"e\" vm=\"1\">"), std::string::npos)
        << sheet;
    EXPECT_NE(sheet.find("<c r=\"A3\" t=\"e\"><v>#VALUE!</v></c>"), std::string::npos) << sheet;
    Workbook back = reread(*r);
    EXPECT_EQ(back.sheet(0)->cell_pictures.size(), 1u);
    // What is left in the cell reads back as an ordinary #VALUE! error.
    EXPECT_EQ(back.sheet(0)->value(A("A1")), Value(core::value::CellError::Value));
  }
  // Only a refused picture: no rich-data parts at all.
  Workbook gif = Workbook::create();
  gif.sheet_mut(0)->set_picture(A("A1"), picture("GIF89a" + std::string(40, '\0'), "image/gif", ""));
  auto only = save(gif);
  EXPECT_FALSE(has_part(only, "xl/richData/rdrichvalue.xml"));
  EXPECT_FALSE(has_part(only, "xl/metadata.xml"));
}

TEST(WriteXlsx, NumberFormatLookupAfterTheStylesPart) {
  model::style::StyleTable table;
  model::style::Style pct = model::style::default_style();
  pct.num_fmt = model::style::NumFmt::create("0.0%");
  table.intern(pct);
  xlsx::styles::NumFmts fmts;
  // Has to run before the lookup is made, because it fills fmts with the ids given to the formats
  // in the table.
  xlsx::styles::write_styles(table, {}, {}, {}, fmts);
  auto lookup = xlsx::write::numfmt_lookup(fmts);
  struct Case {
    std::string code;
    // Built-in codes have their fixed ids. 0.0% is in the table and gets 164, the first custom
    // one, while 0.0 is in neither place and has no id.
    std::optional<std::uint32_t> want;
  } cases[] = {
      {"General", 0u},  {"0.00", 2u},        {"0%", 9u},
      {"0.0%", 164u},   {"0.0", std::nullopt},
      // The currency formats 5 to 8 never match by code.
      {"\"$\"#,##0_);\\(\"$\"#,##0\\)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup(c.code), c.want) << c.code;
}

namespace write_blocks_test {

// A sheet of plain values over many rows, with row records inside, before and after
// the cells and across the cuts between blocks; `formula` adds one formula cell.
Workbook plain_values(bool formula) {
  Workbook wb = Workbook::create();
  model::style::Style bold = wb.styles.get(0);
  bold.font.bold = true;
  const auto bold_id = wb.styles.intern(bold);
  auto* s = wb.sheet_mut(0);
  // Row 1 has a record and no cells, ahead of the first cell in row 3.
  s->rows.set(0, {.hidden = true});
  for (std::uint32_t r = 2; r < 1200; ++r) {
    if (r % 50 == 0) continue;  // gaps
    for (std::uint32_t c = 0; c < 6; ++c) {
      // Just every second column is used, so there are gaps within rows too.
      CellRef at{r, c * 2};
      // The kind of cell shifts by one from row to row, so a cut between blocks can fall next to
      // any of the six kinds.
      switch ((r + c) % 6) {
        case 0: s->cells.set(at, Cell(Value(r * 1.5 + c))); break;
        // At most 37 different texts, repeated over many rows, so separate blocks meet the same
        // strings and have to agree on their indexes.
        case 1: s->cells.set(at, Cell(Value("text " + std::to_string((r * c) % 37)))); break;
        case 2: s->cells.set(at, Cell(Value(r % 2 == 0))); break;
        case 3: s->cells.set(at, Cell(Value(CellError::Div0))); break;
        case 4: s->cells.set(at, Cell(Value(), {}, bold_id)); break;
        default: s->cells.set(at, Cell(Value(std::numeric_limits<double>::infinity()), {}, bold_id)); break;
      }
    }
  }
  // Heights on every seventh row put row records in various places relative to the block cuts.
  for (std::uint32_t r = 100; r < 900; r += 7) s->rows.set(r, {.size = 30.0f, .custom = true});
  s->rows.assign(300, 700, {.outline = 1});
  // A record far below the last cell, which must be written after the cells are done.
  s->rows.set(1500, {.style = bold_id});
  // One formula in the middle of the rows is enough to make the writer give up working in blocks.
  if (formula) s->cells.set(CellRef{600, 20}, Cell(Value(3.0), Formula::create("1+2")));
  return wb;
}

TEST(WriteSheet, BlocksOnThreadsWriteTheBytesOfOnePass) {
  const struct {
    const char* name;
    bool formula, in_blocks;
  } cases[] = {{"plain values", false, true}, {"a formula", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Workbook wb = plain_values(c.formula);
    auto write = [&](std::size_t threads, std::size_t* blocks) {
      // The output object collects the shared strings, so each run needs a new one; a reused one
      // would start with the strings of the run before.
      xlsx::write::Out out;
      out.threads = threads;
      // There are 1,198 rows less 23 gaps, with 6 cells each, or 7,050 cells. At 256 cells a block
      // the sheet must be split.
      out.block_cells = 256;
      auto plan = xlsx::sheet_write::plan(wb);
      auto [x, rels] = xlsx::sheet_write::write_sheet(wb, 0, true, out, plan);
      if (blocks) *blocks = out.sheet_blocks;
      // The order and count of the shared strings are compared along with the XML, as threads
      // could give the right cells but number the strings differently.
      return std::tuple{x, out.sst.strings, out.sst.count};
    };
    std::size_t blocks = 0;
    const auto one = write(1, nullptr);
    EXPECT_EQ(write(4, &blocks), one);
    EXPECT_EQ(write(3, nullptr), one);
    // Confirms that the intended path was taken. Without it the comparison would also hold if the
    // work had not been split.
    EXPECT_EQ(blocks > 1, c.in_blocks);
  }
  // And the package reads back as it was written.
  const Workbook wb = plain_values(false);
  auto bytes = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
  ASSERT_TRUE(bytes.has_value());
  auto back = xlsx::read::read_xlsx(*bytes);
  ASSERT_TRUE(back.has_value());
  const auto& s = *back->first.sheets[0];
  // Row 7 and column 0 give 7 modulo 6, or 1, the text case, with 0 modulo 37 as its number. Row 6
  // gives case 0 and 6 times 1.5, or 9.
  EXPECT_EQ(s.value(CellRef{7, 0}), Value("text 0"));
  EXPECT_EQ(s.value(CellRef{6, 0}), Value(9.0));
  EXPECT_TRUE(s.rows.get(0).hidden);
  EXPECT_EQ(s.rows.get(400).outline, 1);
  // Equal counts show that the gaps stayed empty and that cells with only a style were not lost.
  EXPECT_EQ(s.cells.len(), wb.sheets[0]->cells.len());
}

}  // namespace write_blocks_test
