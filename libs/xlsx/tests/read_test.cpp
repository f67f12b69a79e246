/*
 * Checks how .xlsx packages turn into a Workbook and a ReadReport. Input comes either from fixture
 * files fetched through load and read_ok or from small packages assembled in memory with ZipOut.
 * Much of it goes through read_xlsx, while some tests call parsing helpers directly. The accessors
 * at, formula_at and style_at then turn an A1 reference into a value, formula text or style to
 * compare. Odd or damaged content is often expected to open with an exact warning, and other cases
 * must be refused with a given IoError. The tests keep no state between them, so their order does
 * not matter.
 */
#include "xlsx/read.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "calc/recalc.h"
#include "model/cell.h"
#include "model/sheet.h"
#include "xlsx/feature_bags.h"
#include "xlsx/import_limits.h"
#include "xlsx/package.h"
#include "xlsx/sheet_read.h"
#include "xlsx/styles.h"
#include "xlsx/xml.h"

#include "child_peak.h"
#include "package_fixtures.h"

namespace {

using core::addr::CellRef;
using core::value::Value;
using model::workbook::Workbook;

// Climbs from the working directory until a parent holds the fixtures folder, so the tests can be
// started from the source root or from a build directory below it. If no parent has it, the path
// is taken from where this source file was compiled.
std::filesystem::path fixtures() {
  for (auto dir = std::filesystem::current_path(); !dir.empty(); dir = dir.parent_path()) {
    auto p = dir / "libs/xlsx/tests/fixtures";
    if (std::filesystem::exists(p)) return p;
    // The parent of the root directory is the root itself, so the path never becomes empty and the
    // loop would not end without this test.
    if (dir == dir.parent_path()) break;
  }
  return std::filesystem::path(__FILE__).parent_path() / "fixtures";
}

// A file that cannot be opened gives an empty vector, not an error; read_ok turns that into a
// failed expectation. The braces select the iterator-range constructor, because stream iterators
// do not convert to bytes.
std::vector<std::uint8_t> load(const std::string& name) {
  std::ifstream f(fixtures() / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Uses EXPECT, not ASSERT, because a fatal assertion returns without a value and cannot stand in a
// function that returns one. After a failed read the caller gets a newly created workbook and an
// empty report, so it goes on and its own expectations fail as well.
std::pair<Workbook, xlsx::ReadReport> read_ok(const std::string& name) {
  auto bytes = load(name);
  EXPECT_FALSE(bytes.empty()) << name;
  auto r = xlsx::read::read_xlsx(bytes);
  EXPECT_TRUE(r.has_value()) << name << ": " << (r ? "" : r.error().display());
  if (!r) return {Workbook::create(), {}};
  // The pair is an lvalue inside the result, so the explicit move is what keeps the whole workbook
  // from being copied on return.
  return std::move(*r);
}

// The reference must be valid A1 text, because the parsed optional is dereferenced unchecked.
// Sheets are counted from zero.
Value at(const Workbook& wb, std::size_t sheet, const char* a1) {
  return wb.sheet(sheet)->value(*CellRef::parse(a1));
}

// Gives an empty string both for a position without a cell and for a cell without a formula; tests
// that must tell these apart look the cell up themselves. The text has no leading equals sign.
std::string formula_at(const Workbook& wb, std::size_t sheet, const char* a1) {
  const auto* c = wb.sheet(sheet)->cells.get(*CellRef::parse(a1));
  return c && c->formula ? c->formula->text() : std::string();
}

// Goes from the cell's style id to the entry in the workbook's style table. The result is a
// reference, so the workbook has to outlive its use.
const model::style::Style& style_at(const Workbook& wb, std::size_t sheet, const char* a1) {
  return wb.styles.get(wb.sheet(sheet)->style_id(*CellRef::parse(a1)));
}

// The two fixtures are held to the same expectations except for the date system and the serial
// numbers that depend on it, so a date error cannot hide behind a difference in the other content.
TEST(ReadXlsx, OpenpyxlBookBothDateSystems) {
  for (bool mac : {false, true}) {
    auto [wb, report] = read_ok(mac ? "openpyxl_1904.xlsx" : "openpyxl_1900.xlsx");
    // The streamed text is evaluated only when the expectation fails, which is when there is at
    // least one warning, so front() is not called on an empty list. The later tests use the same
    // pattern, also with error().
    EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();
    ASSERT_EQ(wb.sheets.size(), 3u);
    EXPECT_EQ(wb.date_system, mac ? core::date::DateSystem::D1904 : core::date::DateSystem::D1900);
    const auto& s = *wb.sheet(0);
    EXPECT_EQ(s.name, "Data");
    EXPECT_EQ(at(wb, 0, "A1"), Value(42.0));
    EXPECT_EQ(at(wb, 0, "A2"), Value(-1.5));
    EXPECT_EQ(at(wb, 0, "A3"), Value("text & <more>"));
    EXPECT_EQ(at(wb, 0, "A4"), Value(true));
    EXPECT_EQ(at(wb, 0, "A5"), Value(false));
    EXPECT_EQ(at(wb, 0, "A6"), Value(core::value::CellError::NA));
    // 1 March 2024 in the book's own date system.
    double day = mac ? 43890 : 45352;
    // The two serials differ by 1,462 days, the fixed distance between the 1900 and 1904 systems:
    // 45352 - 43890. Cell A8 adds 0.5, which is noon on the same day.
    EXPECT_EQ(at(wb, 0, "A7"), Value(day));
    EXPECT_EQ(at(wb, 0, "A8"), Value(day + 0.5));
    EXPECT_EQ(formula_at(wb, 0, "B1"), "A1*2");
    EXPECT_TRUE(style_at(wb, 0, "C1").font.bold);
    EXPECT_TRUE(style_at(wb, 0, "C1").font.italic);
    EXPECT_EQ(style_at(wb, 0, "C1").font.size, 14.0f);
    EXPECT_EQ(style_at(wb, 0, "C2").num_fmt.code(), "0.00%");
    EXPECT_EQ(style_at(wb, 0, "A7").num_fmt.code(), "yyyy-mm-dd");
    EXPECT_EQ(s.merges, (std::vector<core::addr::RangeRef>{*core::addr::RangeRef::parse("D1:E2")}));
    // Frozen rows come first, then frozen columns. SheetSettings shows the same order, where a
    // pane split only by rows gives {2, 0}.
    EXPECT_EQ(s.freeze, (std::pair<std::uint32_t, std::uint32_t>{2, 1}));
    // Column and row records are keyed from zero, so 5 is column F and 9 is row 10. The presence
    // check comes first so that the size is read from a stored record.
    ASSERT_TRUE(s.cols.contains(5));
    EXPECT_EQ(s.cols.get(5).size, 140.0f);
    ASSERT_TRUE(s.rows.contains(9));
    EXPECT_EQ(s.rows.get(9).size, 40.0f);
    EXPECT_TRUE(s.rows.get(9).custom);
    EXPECT_EQ(s.print.print_area, core::addr::RangeRef::parse("A1:F20"));
    // Title spans are zero-based and include both ends, so {0, 1} means the first two rows, or
    // columns A and B.
    EXPECT_EQ(s.print.title_rows, (std::pair<std::uint32_t, std::uint32_t>{0, 1}));
    EXPECT_EQ(s.print.title_cols, (std::pair<std::uint32_t, std::uint32_t>{0, 1}));
    EXPECT_EQ(wb.sheet(1)->visibility, model::sheet::Visibility::Hidden);
    EXPECT_EQ(at(wb, 1, "A1"), Value("secret"));
    ASSERT_EQ(wb.names.size(), 1u);
    EXPECT_EQ(wb.names[0].name, "Total");
    EXPECT_EQ(wb.names[0].formula, "Data!$A$1:$A$2");
    EXPECT_EQ(wb.theme.name, "Office Theme");
    // The slots follow the numbering that cell colours use, which swaps each dark and light pair
    // against the order in the theme part. Slot 0 is therefore white, and the dark blue 1F497D is
    // in slot 3, not 2. The accents start at slot 4 without a swap.
    EXPECT_EQ(wb.theme.colors[0], 0xFFFFFFu);
    EXPECT_EQ(wb.theme.colors[3], 0x1F497Du);
    EXPECT_EQ(wb.theme.colors[4], 0x4F81BDu);
    EXPECT_EQ(wb.theme.major_font, "Cambria");
  }
}

TEST(ReadXlsx, ValidationsFiltersAndProtection) {
  auto [wb, report] = read_ok("openpyxl_1900.xlsx");
  const auto& s = *wb.sheet(2);
  ASSERT_EQ(s.validations.size(), 3u);
  const auto& list = s.validations[0];
  EXPECT_EQ(list.kind, model::features::ValidationKind::List);
  EXPECT_EQ(list.f1, "\"a,b,c\"");
  EXPECT_TRUE(list.allow_blank);
  EXPECT_TRUE(list.in_cell_dropdown);
  EXPECT_EQ(list.error_title, "Oops");
  EXPECT_EQ(list.error_message, "Pick one");
  const auto& whole = s.validations[1];
  // One validation can cover several separate areas, and a single cell such as B1 is kept as a
  // range of one cell. The order of the areas is part of the comparison.
  EXPECT_EQ(whole.ranges, (std::vector<core::addr::RangeRef>{*core::addr::RangeRef::parse("B1"),
                                                              *core::addr::RangeRef::parse("B3:B4")}));
  EXPECT_EQ(whole.op, model::features::CfOperator::Greater);
  EXPECT_EQ(whole.f1, "10");
  EXPECT_EQ(whole.error_style, model::features::ErrorStyle::Warning);
  EXPECT_EQ(whole.input_message, "More than ten");
  // The first formula field holds different shapes: an inline list keeps its quotes, a number
  // stays bare, and a reference to cells gets a leading equals sign.
  EXPECT_EQ(s.validations[2].f1, "=Data!$A$1:$A$3");
  ASSERT_TRUE(s.autofilter.has_value());
  EXPECT_EQ(s.autofilter->range, *core::addr::RangeRef::parse("D1:E5"));
  ASSERT_EQ(s.autofilter->criteria.size(), 1u);
  // Naming the variant type through decltype makes this a comparison of whole variants, so it
  // checks which kind of criterion is held as well as the listed values and the flag.
  EXPECT_EQ(s.autofilter->criteria[0].second.v,
            (decltype(model::features::FilterCriterion::v){model::features::filter::Values{{"x", "y"}, true}}));
  ASSERT_TRUE(s.protection.has_value());
  // The legacy scheme stores only a 16-bit hash, not the text. The check further down starts from
  // the plain text and has to arrive at this same hash.
  EXPECT_EQ(s.protection->password, model::password::PasswordHash(model::password::LegacyHash{0xDAA7}));
  EXPECT_TRUE(s.protection->format_cells);
  EXPECT_FALSE(s.protection->format_rows);
  EXPECT_TRUE(s.protection->select_locked);
  auto check = s.protection->check_password("secret");
  // Whether the check could be carried out and whether the password matched are two separate
  // answers, so the first is asserted before the second is read.
  ASSERT_TRUE(check.has_value());
  EXPECT_TRUE(*check);
}

// The values that the file stores beside its formulas serve as the expected results twice: once
// straight after reading, which tests the reader, and once after recalc_all, which tests that the
// formulas were read well enough to be computed again.
TEST(ReadXlsx, XlsxwriterBookRecalculatesToItsCachedValues) {
  auto [wb, report] = read_ok("xlsxwriter_calc.xlsx");
  EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();
  EXPECT_EQ(style_at(wb, 0, "C1").num_fmt.code(), "#,##0.00");
  EXPECT_TRUE(style_at(wb, 0, "C1").font.bold);
  EXPECT_EQ(style_at(wb, 0, "C1").fill.pattern, model::style::PatternType::Solid);
  EXPECT_EQ(at(wb, 0, "G1"), Value("shared"));
  EXPECT_EQ(formula_at(wb, 0, "E1"), "SEQUENCE(3)");
  const auto* d1 = wb.sheet(0)->cells.get(*CellRef::parse("D1"));
  ASSERT_TRUE(d1 && d1->formula);
  // D1 is an array formula with a fixed range, which has to survive reading because the
  // recalculation fills D2 from it. E1 has no such range: how far SEQUENCE(3) spreads, here to E3,
  // is found out by the recalculation.
  EXPECT_EQ(d1->formula->array(), core::addr::RangeRef::parse("D1:D2"));
  const auto* e1 = wb.sheet(0)->cells.get(*CellRef::parse("E1"));
  EXPECT_FALSE(e1->formula->array().has_value());
  // Cells under an array formula's anchor come back empty until recalculated.
  EXPECT_EQ(wb.sheet(0)->cells.get(*CellRef::parse("E2")), nullptr);
  EXPECT_EQ(wb.sheet(0)->cells.get(*CellRef::parse("D2")), nullptr);

  struct Cached {
    const char* a1;
    Value v;
  };
  const Cached cached[] = {{"C1", Value(15.0)},     {"C2", Value(40.0)}, {"C3", Value("big")},
                           {"C4", Value(true)},     {"C5", Value(core::value::CellError::Div0)},
                           {"D1", Value(2.0)},      {"D2", Value(4.0)},  {"E1", Value(1.0)},
                           {"E2", Value(2.0)},      {"E3", Value(3.0)},  {"F1", Value("1,2,3")}};
  // This pass has to run before recalc_all, which overwrites the stored results. Positions without
  // a formula cell are passed over here; D2 and E2, for example, were just shown to have no cell
  // at all and get their values only from the recalculation.
  for (const auto& c : cached) {
    const auto* cell = wb.sheet(0)->cells.get(*CellRef::parse(c.a1));
    if (cell && cell->formula) {
      EXPECT_EQ(cell->value, c.v) << c.a1 << " as read";
    }
  }
  calc::recalc::Calc calc;
  calc.recalc_all(wb);
  // Now every position is compared, including the ones that array results spread into. F1 is a
  // text built from several numbers, so it also depends on the other cells being computed.
  for (const auto& c : cached) EXPECT_EQ(at(wb, 0, c.a1), c.v) << c.a1 << " recalculated";
  ASSERT_EQ(wb.names.size(), 1u);
  EXPECT_EQ(wb.names[0].formula, "0.5");
}

TEST(ReadXlsx, ConditionalFormats) {
  using model::features::CfRule;
  using model::features::CfValueKind;
  auto [wb, report] = read_ok("xlsxwriter_calc.xlsx");
  const auto& cfs = wb.sheet(0)->cond_formats;
  // There is one entry for each rule, not for each range: the four ranges listed below carry 2 + 1
  // + 2 + 1 rules, which makes 6.
  ASSERT_EQ(cfs.size(), 6u);
  // Document order: A1:A5 (cellIs, top10), A1:B5 data bar, B1:B5 (colour scale, icons), C1:C5 expression.
  const auto* cell = std::get_if<CfRule::CellIs>(&cfs[0].rule.v);
  // get_if returns null when the rule is of another kind, so the fatal assertion has to stop the
  // test before the pointer is used. The same holds for each rule kind below.
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->op, model::features::CfOperator::Greater);
  EXPECT_EQ(cell->a, "2");
  EXPECT_EQ(cell->style.font.color, model::style::Color::rgb(0x9C0006));
  EXPECT_EQ(cell->style.fill.fg, model::style::Color::rgb(0xFFC7CE));
  EXPECT_EQ(cfs[0].priority, 1u);
  const auto* top = std::get_if<CfRule::Top10>(&cfs[1].rule.v);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->rank, 2u);
  const auto* bar = std::get_if<CfRule::DataBar>(&cfs[2].rule.v);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->color, model::style::Color::rgb(0x638EC6));
  EXPECT_TRUE(bar->gradient);
  EXPECT_TRUE(bar->show_value);
  const auto* scale = std::get_if<CfRule::ColorScale>(&cfs[3].rule.v);
  ASSERT_TRUE(scale);
  // The size is asserted fatally because the middle stop is indexed next. That stop is a
  // percentile, not a plain number, and the comparison covers the kind as well as the 50.
  ASSERT_EQ(scale->stops.size(), 3u);
  EXPECT_EQ(scale->stops[1].first, (CfValueKind{CfValueKind::Percentile{50}}));
  const auto* icons = std::get_if<CfRule::IconSet>(&cfs[4].rule.v);
  ASSERT_TRUE(icons);
  EXPECT_EQ(icons->set, "3Arrows");
  EXPECT_EQ(icons->thresholds.size(), 3u);
  const auto* expr = std::get_if<CfRule::Expression>(&cfs[5].rule.v);
  ASSERT_TRUE(expr);
  EXPECT_EQ(expr->formula, "$A1>3");
}

TEST(ReadXlsx, TablesAndNotes) {
  auto [wb, report] = read_ok("xlsxwriter_calc.xlsx");
  EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();
  const auto& s = *wb.sheet(1);
  ASSERT_EQ(s.tables.size(), 1u);
  const auto& t = s.tables[0];
  EXPECT_EQ(t.name, "Sales");
  // The range includes the header and the totals: row 2 is the header, rows 3 and 4 are data and
  // row 5 holds the totals.
  EXPECT_EQ(t.range, *core::addr::RangeRef::parse("B2:D5"));
  EXPECT_TRUE(t.header_row);
  EXPECT_TRUE(t.totals_row);
  EXPECT_TRUE(t.filter_button);
  EXPECT_TRUE(t.banded_rows);
  EXPECT_EQ(t.style, "TableStyleLight9");
  ASSERT_EQ(t.columns.size(), 3u);
  // A totals cell is described in one of two ways: the first column has a fixed label, while the
  // others name the function that computes the cell.
  EXPECT_EQ(t.columns[0].totals_label, "Total");
  EXPECT_EQ(t.columns[1].totals, model::features::TotalsFn::Sum);
  EXPECT_EQ(t.columns[2].totals, model::features::TotalsFn::Max);
  EXPECT_TRUE(t.columns[2].formula.has_value());
  // Only a non-zero id is required, so the test does not depend on which number the table was
  // given.
  EXPECT_GE(t.id, 1u);
  ASSERT_EQ(s.comments.size(), 2u);
  const auto& ann = s.comments.at(*CellRef::parse("F1"));
  EXPECT_EQ(ann.author, "Ann");
  EXPECT_EQ(ann.text, "Check this");
  EXPECT_TRUE(ann.visible);
  EXPECT_FALSE(s.comments.at(*CellRef::parse("F2")).visible);
}

// Builds a package in which old-style notes, threaded comments and tables each have gaps, to pin
// down what is kept, what is filled in and what is dropped. The relationship types carry a made-up
// "x/" prefix, so the reader has to recognise them by their last segment.
TEST(ReadXlsx, ThreadedCommentsAndTableEdges) {
  // No root relationships part is added, so the workbook has to be found at its usual path.
  xlsx::package::ZipOut z;
  (void)z.add("xl/workbook.xml", "<workbook><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>");
  (void)z.add("xl/_rels/workbook.xml.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/s.xml\"/>"
              "<Relationship Id=\"rId2\" Type=\"x/person\" Target=\"persons/person.xml\"/>"
              "<Relationship Id=\"rId3\" Type=\"x/styles\" Target=\"styles.xml\"/></Relationships>");
  (void)z.add("xl/styles.xml", "<styleSheet/>");
  (void)z.add("xl/persons/person.xml", "<personList><person id=\"{P1}\" displayName=\"Cy\"/></personList>");
  (void)z.add("xl/worksheets/s.xml",
              "<worksheet><sheetData/><tableParts><tablePart r:id=\"t1\"/><tablePart r:id=\"t2\"/>"
              "<tablePart r:id=\"nope\"/></tableParts></worksheet>");
  (void)z.add("xl/worksheets/_rels/s.xml.rels",
              "<Relationships><Relationship Id=\"t1\" Type=\"x/table\" Target=\"../tables/t1.xml\"/>"
              "<Relationship Id=\"t2\" Type=\"x/table\" Target=\"../tables/t2.xml\"/>"
              "<Relationship Id=\"c1\" Type=\"x/comments\" Target=\"../comments1.xml\"/>"
              "<Relationship Id=\"c2\" Type=\"x/threadedComment\" Target=\"../threaded.xml\"/></Relationships>");
  (void)z.add("xl/tables/t1.xml",
              "<table ref=\"A1:B3\" headerRowCount=\"0\"><tableColumns><tableColumn name=\"a_x0020_b\" "
              "totalsRowFunction=\"custom\"><totalsRowFormula>_xlfn.CONCAT(A1,B1)</totalsRowFormula></tableColumn>"
              "</tableColumns></table>");
  (void)z.add("xl/tables/t2.xml", "<table/>");
  (void)z.add("xl/comments1.xml",
              "<comments><authors><author>Ann</author><author>Bob</author></authors><commentList>"
              "<comment ref=\"A1\" authorId=\"0\"><text><r><t>Ann:</t></r><r><t>\nold</t></r></text></comment>"
              "<comment ref=\"B1\" authorId=\"1\"><text><t>Ann:\nkeep</t></text></comment>"
              "</commentList></comments>");
  (void)z.add("xl/threaded.xml",
              "<ThreadedComments><threadedComment ref=\"A1\" id=\"{T}\" personId=\"{P1}\" dT=\"d0\" done=\"1\">"
              "<text>top</text></threadedComment>"
              "<threadedComment ref=\"A1\" id=\"{R1}\" parentId=\"{T}\"><text>r1</text></threadedComment>"
              "<threadedComment ref=\"A1\" id=\"{R2}\" parentId=\"{T}\" dT=\"d2\"><text>r2</text></threadedComment>"
              "<threadedComment ref=\"A1\" parentId=\"{X}\"><text>lost</text></threadedComment>"
              "</ThreadedComments>");
  // finish is called on an rvalue because it ends the archive; z is not used after this.
  auto bytes = *std::move(z).finish();
  auto r = xlsx::read::read_xlsx(bytes);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  const auto& s = *r->first.sheet(0);
  // Three table parts are listed and one survives. The second table has no ref and so no range,
  // and the id "nope" leads to no relationship; both are dropped without failing the open.
  ASSERT_EQ(s.tables.size(), 1u);
  EXPECT_FALSE(s.tables[0].header_row);
  // The table has no name of its own and gets the fallback "Table". The column name a_x0020_b is
  // unescaped to "a b", and the custom totals formula lands in the label with its _xlfn. prefix
  // removed.
  EXPECT_EQ(s.tables[0].name, "Table");
  EXPECT_EQ(s.tables[0].columns[0].name, "a b");
  EXPECT_EQ(s.tables[0].columns[0].totals_label, "CONCAT(A1,B1)");
  // A1 has both an old-style note by Ann and a thread, and the thread replaces the note: the text
  // is "top", not "old". The author Cy is found by looking up the thread's personId among the
  // persons.
  const auto& a1 = s.comments.at(*CellRef::parse("A1"));
  EXPECT_TRUE(a1.threaded);
  EXPECT_TRUE(a1.resolved);
  EXPECT_EQ(a1.author, "Cy");
  EXPECT_EQ(a1.text, "top");
  // Replies are attached by their parentId and keep document order. Neither reply has a personId,
  // so their authors are empty strings. The entry whose parent {X} does not exist is dropped,
  // which is why "lost" appears nowhere.
  EXPECT_EQ(a1.replies, (std::vector<std::pair<std::string, std::string>>{{"", "r1"}, {"", "r2"}}));
  // Dates run parallel to the thread, the top comment first and then each reply. The first reply
  // has no date and still takes up a slot with an empty string; without it "d2" would seem to
  // belong to the wrong reply.
  EXPECT_EQ(a1.dates, (std::vector<std::string>{"d0", "", "d2"}));
  // This note belongs to Bob, so a first line that names Ann is part of what he wrote and is not
  // removed as an author heading.
  EXPECT_EQ(s.comments.at(*CellRef::parse("B1")).text, "Ann:\nkeep");
}

// Calls the conditional format reader directly on a parsed element, which lets the test supply the
// style list and the report itself.
TEST(ReadXlsx, ConditionalFormatEdges) {
  // Left empty on purpose of the second rule: its dxfId of 7 then points past the end of the list,
  // and the rule has to fall back to the default style.
  std::vector<model::style::Style> dxfs;
  xlsx::ReadReport report;
  auto el = xlsx::xml::parse(
      "<conditionalFormatting sqref=\"A1 junk B2:C3\"><cfRule type=\"aboveAverage\" aboveAverage=\"0\" stdDev=\"5\"/>"
      "<cfRule type=\"cellIs\" dxfId=\"7\"><formula>1</formula></cfRule><cfRule type=\"weird\"/>"
      "<cfRule type=\"iconSet\"/><cfRule type=\"colorScale\"><colorScale><cfvo type=\"num\" val=\"$A$1\"/>"
      "<cfvo><f>50</f></cfvo><cfvo type=\"max\"/><color rgb=\"FF0000FF\"/><color theme=\"4\" tint=\"-0.25\"/>"
      "</colorScale></cfRule></conditionalFormatting>");
  ASSERT_TRUE(el.has_value());
  auto cfs = xlsx::sheet_read::read_conditional_formatting(*el, dxfs, xlsx::styles::default_palette(), report);
  // Five rules go in and three come out. The unknown type is dropped with a warning, and the icon
  // set rule without any icon set inside is dropped silently, as the single warning checked at the
  // end shows.
  ASSERT_EQ(cfs.size(), 3u);
  // The word "junk" in the list of ranges is skipped, leaving A1 and B2:C3, and the rules keep
  // working on those.
  EXPECT_EQ(cfs[0].ranges.size(), 2u);
  const auto& avg = std::get<model::features::CfRule::AboveAverage>(cfs[0].rule.v);
  EXPECT_TRUE(avg.below);
  // The 5 standard deviations in the file are limited to 3.
  EXPECT_EQ(avg.std_dev, 3);
  const auto& cell = std::get<model::features::CfRule::CellIs>(cfs[1].rule.v);
  // A cellIs rule that names no operator is read as Between.
  EXPECT_EQ(cell.op, model::features::CfOperator::Between);
  EXPECT_EQ(cell.style, model::style::default_style());
  const auto& scale = std::get<model::features::CfRule::ColorScale>(cfs[2].rule.v);
  // Stops are pairs of a threshold and a colour. With three thresholds and two colours only two
  // pairs can be made, so the "max" threshold is left out.
  ASSERT_EQ(scale.stops.size(), 2u);
  // A threshold marked as a number whose text is not numeric becomes a formula, here $A$1.
  EXPECT_EQ(scale.stops[0].first, (model::features::CfValueKind{model::features::CfValueKind::Formula{"$A$1"}}));
  // This threshold has neither type nor val, only a nested formula of 50, and is read as the
  // number 50.
  EXPECT_EQ(scale.stops[1].first, (model::features::CfValueKind{model::features::CfValueKind::Number{50}}));
  // The tint is stored as whole thousandths, so -0.25 becomes -250.
  EXPECT_EQ(scale.stops[1].second, model::style::Color::theme(4, -250));
  EXPECT_EQ(report.warnings, (std::vector<std::string>{"conditional format type \"weird\" is not supported"}));
}

TEST(ReadXlsx, RecalculationReproducesEveryCachedFormulaValue) {
  // The sheets whose formulas were written with their results (the generator passes them;
  // openpyxl stores none, and the table sheet's results are left at 0 by its writer).
  for (const char* name : {"xlsxwriter_calc.xlsx", "shared_formulas.xlsx"}) {
    auto [wb, report] = read_ok(name);
    // The stored results are copied out together with their positions because recalc_all
    // overwrites them in the workbook.
    std::vector<std::tuple<std::size_t, CellRef, Value>> cached;
    for (std::size_t i = 0; i < wb.sheets.size(); ++i)
      if (wb.sheet(i)->name == "Calc" || wb.sheet(i)->name == "S")
        for (auto item : wb.sheet(i)->cells.iter())
          if (item.cell.formula) cached.emplace_back(i, item.pos, item.cell.value);
    // The sheets are chosen by name, so a renamed sheet would leave nothing to compare and the
    // test would pass without testing anything; this catches that.
    ASSERT_FALSE(cached.empty()) << name;
    calc::recalc::Calc calc;
    calc.recalc_all(wb);
    for (const auto& [sheet, pos, value] : cached)
      EXPECT_EQ(wb.sheet(sheet)->value(pos), value) << name << " " << pos.a1();
  }
}

// Cells that share a formula must each end up with their own text, with relative references moved
// by their distance from the first cell. B3 is two rows below B1, so A1*10 becomes A3*10. The
// recalculation then shows that the text is also usable as a formula: it gives 30.
TEST(ReadXlsx, SharedFormulasAreTranslated) {
  auto [wb, report] = read_ok("shared_formulas.xlsx");
  EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();
  EXPECT_EQ(formula_at(wb, 0, "B1"), "A1*10");
  EXPECT_EQ(formula_at(wb, 0, "B2"), "A2*10");
  EXPECT_EQ(formula_at(wb, 0, "B3"), "A3*10");
  calc::recalc::Calc calc;
  calc.recalc_all(wb);
  EXPECT_EQ(at(wb, 0, "B3"), Value(30.0));
}

// A minimal package around one worksheet body.
std::vector<std::uint8_t> book_with_sheet(std::string_view sheet_xml, std::string_view workbook_extra = "") {
  // workbook_extra is inserted just before the closing sheets tag. It can therefore be a further
  // sheet entry, or it can close the list, add other elements and open a new list, as
  // HiddenChartNames does. The relationship rId2 points to a chartsheet part that is not added to
  // the package; a sheet entry using it is meant to be skipped by its type.
  xlsx::package::ZipOut z;
  (void)z.add("_rels/.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/>"
              "</Relationships>");
  (void)z.add("xl/workbook.xml", "<workbook><sheets><sheet name=\"S\" r:id=\"rId1\"/>" + std::string(workbook_extra) +
                                     "</sheets></workbook>");
  (void)z.add("xl/_rels/workbook.xml.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
              "<Relationship Id=\"rId2\" Type=\"x/chartsheet\" Target=\"chartsheets/c.xml\"/>"
              "<Relationship Id=\"rId3\" Type=\"x/styles\" Target=\"styles.xml\"/></Relationships>");
  (void)z.add("xl/styles.xml", "<styleSheet/>");
  (void)z.add("xl/worksheets/sheet1.xml", sheet_xml);
  return *std::move(z).finish();
}

TEST(ReadXlsx, DamagedSheetKeepsRowsBeforeTheDamage) {
  // The damage comes after cell A3 is complete but before row 3 is closed. The unit that is kept
  // is the finished row, so rows 1 and 2 remain and row 3 is lost.
  auto bytes = book_with_sheet(
      "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>"
      "<row r=\"3\"><c r=\"A3\"><v>3</v></c><!-- broken");
  auto r = xlsx::read::read_xlsx(bytes);
  ASSERT_TRUE(r.has_value());
  auto& [wb, report] = *r;
  EXPECT_EQ(at(wb, 0, "A2"), Value(2.0));
  ASSERT_EQ(report.warnings.size(), 1u);
  // rfind with start position 0 matches only at the beginning, so this tests a prefix. The rest of
  // the parser's message is not fixed here, apart from the row count checked next.
  EXPECT_EQ(report.warnings[0].rfind("sheet \"S\" is damaged (the file contains invalid XML: unclosed comment", 0), 0u)
      << report.warnings[0];
  EXPECT_NE(report.warnings[0].find("kept 2 rows"), std::string::npos);
}

// Puts many small irregularities into one sheet: positions that are left out or lie outside the
// grid, column records that overlap, row heights near their limits, and values that do not fit
// their declared type.
TEST(ReadXlsx, RowsCellsAndWarnings) {
  auto bytes = book_with_sheet(
      "<worksheet><sheetFormatPr defaultColWidth=\"10\"/><cols><col min=\"1\" max=\"3\" width=\"30\"/>"
      "<col min=\"2\" max=\"2\" hidden=\"1\"/><col min=\"3\" max=\"1\" width=\"9\"/></cols><sheetData>"
      "<row r=\"3\"><c><v>1</v></c><c><v>2</v></c><c r=\"D3\"><v>x</v></c><c><v>3</v></c><c r=\"XFE3\"><v>9</v></c>"
      "</row><row><c t=\"s\"><v> +0 </v></c><c t=\"s\"><v>7</v></c></row><row r=\"0\"/>"
      "<row ht=\"15\"/><row ht=\"30\"/><row ht=\"-5\" customHeight=\"1\"/>"
      "<row r=\"20\"><c t=\"d\"><v>2024-03-01T12:00:00-05:00</v></c><c t=\"d\"><v>2024-13-01</v></c>"
      "<c t=\"b\"><v>True</v></c><c t=\"e\"><v>#nope</v></c><c t=\"n\"><v>-0</v></c><c><v>1e999</v></c></row>"
      "</sheetData></worksheet>",
      "<sheet name=\"Chart\" r:id=\"rId2\"/>");
  auto r = xlsx::read::read_xlsx(bytes);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  auto& [wb, report] = *r;
  const auto& s = *wb.sheet(0);
  // Cells without a reference take the column after the previous cell, so the first two are A3 and
  // B3 and the one after D3 is E3. XFE3 is one column past the last one, XFD, and is dropped.
  EXPECT_EQ(at(wb, 0, "A3"), Value(1.0));
  EXPECT_EQ(at(wb, 0, "B3"), Value(2.0));
  EXPECT_EQ(at(wb, 0, "E3"), Value(3.0));
  EXPECT_EQ(at(wb, 0, "A4"), Value());  // no shared strings part
  // Column widths are written in characters and stored in pixels at 7 per character: 10 becomes
  // 70.
  EXPECT_EQ(s.default_col_width, 70.0f);
  EXPECT_TRUE(s.cols.get(1).hidden);
  EXPECT_FALSE(s.cols.get(1).size.has_value());  // the later record replaces the whole earlier one
  // 30 characters become 210 pixels. The record with min 3 and max 1 is not turned round to mean
  // columns 1 to 3; if it were, its width of 9 would have replaced this size with 63.
  EXPECT_EQ(s.cols.get(0).size, 210.0f);
  EXPECT_FALSE(s.rows.contains(4));  // ht 15 is the default 20 px
  // Heights are written in points and stored in pixels at 4 to 3, so 30 becomes 40. Rows without a
  // number continue after row 4, since the invalid row 0 between them does not restart the count;
  // this one is row 6, at index 5.
  EXPECT_EQ(s.rows.get(5).size, 40.0f);
  // The negative height is raised to 0, not ignored.
  EXPECT_EQ(s.rows.get(6).size, 0.0f);
  // The offset of -05:00 in the cell is ignored: the clock time is kept as written, so the result
  // equals noon without any zone.
  EXPECT_EQ(at(wb, 0, "A20"), Value(*xlsx::sheet_read::parse_iso_datetime("2024-03-01T12:00", false)));
  // Month 13 cannot be read as a date, so the cell stays empty and is mentioned in the warnings.
  EXPECT_EQ(at(wb, 0, "B20"), Value());
  // The word "True" in this capitalisation is not taken as true; elsewhere in these tests a 1 is.
  // An unknown error text, checked next, becomes the general #VALUE! error.
  EXPECT_EQ(at(wb, 0, "C20"), Value(false));
  EXPECT_EQ(at(wb, 0, "D20"), Value(core::value::CellError::Value));
  EXPECT_EQ(at(wb, 0, "E20"), Value(0.0));
  // 1e999 is beyond the range of a double, so the cell stays empty instead of becoming infinite.
  EXPECT_EQ(at(wb, 0, "F20"), Value());
  // Each kind of problem is reported once, however many cells have it: two cells with missing
  // strings give one line. The 2 in the last line counts cell XFE3 and row 0.
  const std::vector<std::string> want = {
      "sheet \"Chart\" is a chartsheet and was skipped",
      "some cells refer to missing shared strings",
      "some date cells could not be read",
      "some numeric cells could not be read",
      "sheet \"S\": 2 cells or rows outside the 1,048,576 × 16,384 grid were dropped",
  };
  // Both lists are sorted before the comparison, so the test fixes which warnings appear but not
  // their order.
  std::vector<std::string> got = report.warnings;
  std::sort(got.begin(), got.end());
  std::vector<std::string> sorted = want;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(got, sorted);
}

TEST(ReadXlsx, CellsOutOfOrderAndRepeated) {
  // Rows and cells out of order, across store bands; of two cells at one place the later
  // wins, an empty one included.
  auto bytes = book_with_sheet(
      "<worksheet><sheetData><row r=\"200\"><c r=\"B200\"><v>1</v></c><c r=\"A200\"><v>2</v></c></row>"
      "<row r=\"3\"><c r=\"C3\"><v>3</v></c><c r=\"C3\"><v>4</v></c></row>"
      "<row r=\"201\"><c r=\"A201\"><v>5</v></c></row><row r=\"200\"><c r=\"B200\"/></row>"
      "<row r=\"300\"><c r=\"A300\"><v>6</v></c><c r=\"B300\"/><c r=\"C300\"><v>7</v></c></row>"
      "</sheetData></worksheet>");
  auto r = xlsx::read::read_xlsx(bytes);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  const Workbook& wb = r->first;
  struct Case {
    const char* a1;
    Value want;
  } cases[] = {{"A200", Value(2.0)}, {"B200", Value()},     {"C3", Value(4.0)},   {"A201", Value(5.0)},
               {"A300", Value(6.0)}, {"B300", Value()},     {"C300", Value(7.0)}};
  for (const auto& c : cases) EXPECT_EQ(at(wb, 0, c.a1), c.want) << c.a1;
  // Seven positions are checked but five cells are stored. The later empty B200 removes the
  // earlier value, and the empty B300 has no style that would give it a reason to exist.
  EXPECT_EQ(wb.sheet(0)->cells.len(), 5u);
}

TEST(ReadXlsx, CheckboxFormatsThroughTheFeatureBagPart) {
  // Both variants contain the feature bag part and the same style extension; the flag adds or
  // leaves out only the relationship that leads to the part. The style record at index 1, which A1
  // uses, carries the extension.
  auto book = [](bool with_bags) {
    xlsx::package::ZipOut z;
    (void)z.add("_rels/.rels",
                "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/>"
                "</Relationships>");
    (void)z.add("xl/workbook.xml", "<workbook><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>");
    (void)z.add("xl/_rels/workbook.xml.rels",
                std::string("<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/s.xml\"/>"
                            "<Relationship Id=\"rId3\" Type=\"x/styles\" Target=\"styles.xml\"/>") +
                    (with_bags ? "<Relationship Id=\"rId4\" Type=\"http://schemas.microsoft.com/office/2022/11/"
                                 "relationships/FeaturePropertyBag\" Target=\"featurePropertyBag/featurePropertyBag.xml\"/>"
                               : "") +
                    "</Relationships>");
    (void)z.add("xl/styles.xml", "<styleSheet><cellXfs><xf/><xf numFmtId=\"0\">" +
                                     xlsx::feature_bags::checkbox_ext() + "</xf></cellXfs></styleSheet>");
    (void)z.add("xl/featurePropertyBag/featurePropertyBag.xml", xlsx::feature_bags::part_text());
    (void)z.add("xl/worksheets/s.xml",
                "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" s=\"1\" t=\"b\"><v>1</v></c></row></sheetData></worksheet>");
    return *std::move(z).finish();
  };
  for (bool with_bags : {true, false}) {
    auto r = xlsx::read::read_xlsx(book(with_bags));
    ASSERT_TRUE(r.has_value()) << r.error().display();
    // The extension alone does not make a checkbox. Without the relationship the format falls back
    // to General, while the cell keeps its boolean value either way.
    EXPECT_EQ(style_at(r->first, 0, "A1").num_fmt.code(), with_bags ? "checkbox" : "General");
    EXPECT_EQ(at(r->first, 0, "A1"), Value(true));
  }
}

TEST(ReadXlsx, HiddenChartNames) {
  // The extra text closes the sheet list, adds the defined names and opens a second, empty list
  // that the helper then closes.
  auto bytes = book_with_sheet("<worksheet/>",
                               "</sheets><definedNames><definedName name=\"_xlchart.v1.0\" hidden=\"1\">S!$A$1:$A$3"
                               "</definedName><definedName name=\"Kept\">S!$B$1</definedName></definedNames><sheets>");
  auto r = xlsx::read::read_xlsx(bytes);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  // Only "Kept" reaches the workbook's names; the hidden _xlchart name is held back because it
  // merely stands for a chart's range.
  ASSERT_EQ(r->first.names.size(), 1u);
  EXPECT_EQ(r->first.names[0].name, "Kept");

  // The second half calls resolve_chart_names directly on a workbook made by hand, so each series
  // field can be tested alone.
  Workbook wb = Workbook::create();
  model::features::Chart chart;
  model::features::Series s;
  // Written in capitals while the name below is in small letters, so the lookup has to ignore
  // case.
  s.values = "_XLCHART.V1.0";
  s.categories = "_xlchart.v1.1";
  s.name = "Sheet1!$C$1";
  s.bubble_sizes = "_xlchart.v1.0";
  chart.series.push_back(s);
  wb.sheet_mut(0)->charts.push_back(chart);
  // The first name appears twice with different targets. The expected result is the first target,
  // so the later duplicate must not replace it.
  xlsx::read::resolve_chart_names(wb, {{"_xlchart.v1.0", "Sheet1!$A$1:$A$3"},
                                       {"_xlchart.v1.1", "Sheet1!$B$1:$B$3"},
                                       {"_xlchart.v1.0", "later"}});
  const auto& got = wb.sheet(0)->charts[0].series[0];
  EXPECT_EQ(got.values, "Sheet1!$A$1:$A$3");
  EXPECT_EQ(got.categories, "Sheet1!$B$1:$B$3");
  EXPECT_EQ(got.name, "Sheet1!$C$1");
  EXPECT_EQ(got.bubble_sizes, "_xlchart.v1.0");  // not a series reference the names stand for
}

using xlsx_fixtures::png_of;

TEST(ReadXlsx, CellPictures) {
  // A cell reaches its picture through a chain of indexes. For A1, vm 1 (counted from one) picks
  // the first value metadata record; its type 2 is XLRICHVALUE and its v 0 (counted from zero)
  // picks the first future metadata block. That gives rich value 0, whose structure is a local
  // image; its first field, 0, picks the first relationship, which names image1.png. Its third
  // field is the alternative text.
  auto book = [](bool with_metadata, std::string picture) {
    xlsx::package::ZipOut z;
    (void)z.add("_rels/.rels",
                "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/>"
                "</Relationships>");
    (void)z.add("xl/workbook.xml", "<workbook><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>");
    std::string rels = "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/s.xml\"/>"
                       "<Relationship Id=\"rId2\" Type=\"x/styles\" Target=\"styles.xml\"/>"
                       "<Relationship Id=\"rId4\" Type=\"x/rdRichValue\" Target=\"richData/rdrichvalue.xml\"/>"
                       "<Relationship Id=\"rId5\" Type=\"x/rdRichValueStructure\" Target=\"richData/rdrichvaluestructure.xml\"/>"
                       "<Relationship Id=\"rId6\" Type=\"x/richValueRel\" Target=\"richData/richValueRel.xml\"/>";
    // Only the relationship depends on the flag; the metadata part itself is added below in both
    // cases, so a reader that guessed the path would be noticed.
    if (with_metadata) rels += "<Relationship Id=\"rId3\" Type=\"x/sheetMetadata\" Target=\"metadata.xml\"/>";
    (void)z.add("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
    (void)z.add("xl/styles.xml", "<styleSheet><cellXfs><xf/><xf numFmtId=\"2\"/></cellXfs></styleSheet>");
    (void)z.add("xl/metadata.xml",
                "<metadata><metadataTypes><metadataType name=\"XLDAPR\"/><metadataType name=\"XLRICHVALUE\"/>"
                "</metadataTypes><futureMetadata name=\"XLRICHVALUE\"><bk><extLst><ext uri=\"{3E2802C4-A4D2-4D8B-9148-E3BE6C30E623}\">"
                "<xlrd:rvb i=\"0\"/></ext></extLst></bk><bk><extLst><ext uri=\"{3e2802c4-a4d2-4d8b-9148-e3be6c30e623}\">"
                "<xlrd:rvb i=\"1\"/></ext></extLst></bk></futureMetadata>"
                "<valueMetadata><bk><rc t=\"2\" v=\"0\"/></bk><bk><rc t=\"2\" v=\"1\"/></bk><bk><rc t=\"1\" v=\"0\"/></bk>"
                "</valueMetadata></metadata>");
    (void)z.add("xl/richData/rdrichvaluestructure.xml",
                "<rvStructures><s t=\"_localImage\"><k n=\"_rvRel:LocalImageIdentifier\" t=\"i\"/>"
                "<k n=\"CalcOrigin\" t=\"i\"/><k n=\"Text\" t=\"s\"/></s><s t=\"_webImage\"><k n=\"x\"/></s></rvStructures>");
    (void)z.add("xl/richData/rdrichvalue.xml",
                "<rvData><rv s=\"0\"><v>0</v><v>5</v><v>a cat</v></rv><rv s=\"1\"><v>0</v></rv></rvData>");
    (void)z.add("xl/richData/richValueRel.xml", "<richValueRels><rel r:id=\"rId1\"/></richValueRels>");
    (void)z.add("xl/richData/_rels/richValueRel.xml.rels",
                "<Relationships><Relationship Id=\"rId1\" Type=\"x/image\" Target=\"../media/image1.png\"/>"
                "</Relationships>");
    (void)z.add("xl/media/image1.png", picture);
    (void)z.add("xl/worksheets/s.xml",
                "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" s=\"1\" t=\"e\" vm=\"1\"><v>#VALUE!</v></c>"
                "<c r=\"B1\" vm=\"2\"><v>7</v></c><c r=\"C1\" vm=\"+1\" t=\"e\"><f>IMAGE(\"u\")</f><v>#VALUE!</v></c>"
                "<c r=\"D1\" vm=\"3\"><v>8</v></c><c r=\"E1\" vm=\"0\"><v>9</v></c></row></sheetData></worksheet>");
    return *std::move(z).finish();
  };
  // Puts both warning lists in the same order, so the comparison does not depend on when each
  // warning was raised.
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  const std::string kFallback =
      "some cells have unsupported or missing value metadata; kept their scalar fallback (cell pictures may be missing)";

  auto r = xlsx::read::read_xlsx(book(true, png_of(2, 3)));
  ASSERT_TRUE(r.has_value()) << r.error().display();
  const auto& s = *r->first.sheet(0);
  // Pictures are keyed by row and then column, both from zero: {0, 0} is A1 and {0, 2} is C1.
  ASSERT_TRUE(s.cell_pictures.contains({0, 0}));
  const auto& pic = *s.cell_pictures.at({0, 0});
  EXPECT_EQ(pic.alt, "a cat");
  EXPECT_EQ(pic.mime, "image/png");
  EXPECT_EQ(pic.data.size(), png_of(2, 3).size());
  // The picture is stored beside the cell, not in place of it: the cached error value and the
  // number format chosen by s="1" are both still there.
  EXPECT_EQ(at(r->first, 0, "A1"), Value(core::value::CellError::Value));
  EXPECT_EQ(style_at(r->first, 0, "A1").num_fmt.code(), "0.00");
  // One picture part with one text is one shared picture; its formula is dropped.
  EXPECT_EQ(s.cell_pictures.at({0, 2}), s.cell_pictures.at({0, 0}));
  EXPECT_TRUE(formula_at(r->first, 0, "C1").empty());
  // A web image and a record of another type keep their scalar values.
  EXPECT_EQ(at(r->first, 0, "B1"), Value(7.0));
  EXPECT_EQ(at(r->first, 0, "D1"), Value(8.0));
  EXPECT_EQ(at(r->first, 0, "E1"), Value(9.0));
  EXPECT_EQ(s.cell_pictures.size(), 2u);
  EXPECT_EQ(sorted(r->second.warnings),
            sorted({"formula-generated cell pictures were imported as static pictures; their formulas were not retained",
                    "some rich values are unsupported or malformed; their scalar fallbacks were retained (cell "
                    "pictures may be missing)",
                    kFallback}));

  // A picture too large, or no metadata part: the cells keep their cached values.
  for (bool with_metadata : {true, false}) {
    // A width of 9000 is over the limit of 8192 pixels per side, although the total number of
    // pixels is small.
    auto big = xlsx::read::read_xlsx(book(with_metadata, png_of(9000, 2)));
    ASSERT_TRUE(big.has_value());
    EXPECT_TRUE(big->first.sheet(0)->cell_pictures.empty());
    EXPECT_EQ(at(big->first, 0, "B1"), Value(7.0));
    auto w = big->second.warnings;
    EXPECT_NE(std::find(w.begin(), w.end(), kFallback), w.end());
    // The size of the picture is examined only when the metadata leads to it, so this line is
    // expected in just one of the two runs, whereas the general fallback line appears in both.
    bool told = std::find(w.begin(), w.end(),
                          "a cell picture is not a supported PNG/JPEG or exceeds 8192 pixels per side / 16 million "
                          "pixels; kept its scalar fallback") != w.end();
    EXPECT_EQ(told, with_metadata);
  }
}

TEST(ReadXlsx, SheetSettings) {
  // Most of these settings are out of range, incomplete or unreadable, to show for each whether it
  // is limited, replaced by a default or dropped.
  auto bytes = book_with_sheet(
      "<worksheet><sheetPr><tabColor rgb=\"FF00FF00\"/><pageSetUpPr fitToPage=\"1\"/></sheetPr>"
      "<sheetViews><sheetView showGridLines=\"0\" zoomScale=\"1000\" rightToLeft=\"1\">"
      "<pane ySplit=\"2\" topLeftCell=\"A3\" state=\"frozen\" activePane=\"bottomLeft\"/>"
      "<selection pane=\"bottomLeft\" activeCell=\"C7\"/></sheetView></sheetViews>"
      "<sheetData/><mergeCells><mergeCell ref=\"A1:A1\"/><mergeCell ref=\"B1:C2\"/><mergeCell ref=\"x\"/></mergeCells>"
      "<hyperlinks><hyperlink ref=\"A1:B1\" location=\"#Sheet2!A1\" tooltip=\"go\"/><hyperlink ref=\"C1\"/></hyperlinks>"
      "<printOptions gridLines=\"1\"/><pageMargins left=\"0.25\" right=\"99\" top=\"x\"/>"
      "<pageSetup orientation=\"landscape\" paperSize=\"9\" scale=\"5\" fitToHeight=\"0\"/>"
      "<headerFooter differentFirst=\"1\"><oddHeader>&amp;CTitle</oddHeader></headerFooter>"
      "<rowBreaks><brk id=\"5\"/><brk id=\"0\"/></rowBreaks></worksheet>");
  auto r = xlsx::read::read_xlsx(bytes);
  ASSERT_TRUE(r.has_value());
  const auto& s = *r->first.sheet(0);
  // The leading FF is the alpha part of the colour and is dropped.
  EXPECT_EQ(s.tab_color, model::style::Color::rgb(0x00FF00));
  EXPECT_FALSE(s.show_gridlines);
  EXPECT_TRUE(s.right_to_left);
  // A zoom of 1000 is limited to 400, just as the print scale of 5 further down is raised to 10.
  EXPECT_EQ(s.zoom, 400);
  EXPECT_EQ(s.freeze, (std::pair<std::uint32_t, std::uint32_t>{2, 0}));
  // The scroll position comes from the pane and the active cell from the selection that belongs to
  // the active pane, bottomLeft.
  EXPECT_EQ(s.view_top_left, *CellRef::parse("A3"));
  EXPECT_EQ(s.view_active, *CellRef::parse("C7"));
  // A merge of a single cell joins nothing and is dropped, as is the reference "x", which cannot
  // be parsed.
  EXPECT_EQ(s.merges, (std::vector<core::addr::RangeRef>{*core::addr::RangeRef::parse("B1:C2")}));
  // A link over A1:B1 is stored once for each cell, which makes the 2 entries. The link on C1 has
  // no target and adds none. The leading # of a place inside the workbook is removed from the
  // stored target.
  ASSERT_EQ(s.hyperlinks.size(), 2u);
  EXPECT_EQ(s.hyperlinks.at(*CellRef::parse("B1")).target, "Sheet2!A1");
  EXPECT_EQ(s.hyperlinks.at(*CellRef::parse("B1")).tooltip, "go");
  EXPECT_TRUE(s.print.gridlines);
  // Margins are held in the order left, right, top. The left one is kept as written, the right one
  // is limited from 99 to 50, and the unreadable top one falls back to 0.75.
  EXPECT_EQ(s.print.margins[0], 0.25f);
  EXPECT_EQ(s.print.margins[1], 50.0f);
  EXPECT_EQ(s.print.margins[2], 0.75f);
  EXPECT_EQ(s.print.orientation, model::features::Orientation::Landscape);
  EXPECT_EQ(s.print.paper, "A4");
  EXPECT_EQ(s.print.scale, 10);
  // Width comes before height. The width is not given and becomes 1; the 0 given for the height is
  // kept.
  EXPECT_EQ(s.print.fit_to, (std::pair<std::uint16_t, std::uint16_t>{1, 0}));
  EXPECT_EQ(s.print.header, "&CTitle");
  EXPECT_TRUE(s.print.different_first);
  // A break at 0 would lie before the first row, so it is dropped and only 5 remains.
  EXPECT_EQ(s.print.row_breaks, (std::vector<std::uint32_t>{5}));
}

TEST(ReadXlsx, FatalFailures) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> parts;
    xlsx::IoError want;
  };
  // The last case uses an empty IoError as a marker that the package must open after all: its
  // workbook element is never closed and its relationships part is broken, yet neither is fatal.
  const Case cases[] = {
      {{{"content.xml", "<x/>"}}, xlsx::IoError::format("this is an OpenDocument file, not XLSX")},
      {{{"a.xml", "<x/>"}}, xlsx::IoError::format("no workbook part")},
      {{{"xl/workbook.xml", "<notebook/>"}}, xlsx::IoError::format("unexpected root element <notebook> in workbook part")},
      {{{"xl/workbook.xml", "<workbook>"}, {"xl/_rels/workbook.xml.rels", "<x"}}, xlsx::IoError{}},
  };
  for (const auto& c : cases) {
    xlsx::package::ZipOut z;
    for (const auto& [n, t] : c.parts) (void)z.add(n, t);
    auto bytes = *std::move(z).finish();
    auto r = xlsx::read::read_xlsx(bytes);
    if (c.want.detail.empty()) {
      // A workbook without sheets still opens, with one empty sheet.
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->first.sheets.size(), 1u);
      EXPECT_EQ(r->second.warnings,
                (std::vector<std::string>{"no styles part", "the workbook has no worksheets; added an empty sheet"}));
      continue;
    }
    ASSERT_FALSE(r.has_value());
    // Compares the whole error, so a change in the wording shown to users fails here too.
    EXPECT_EQ(r.error(), c.want);
  }
  std::vector<std::uint8_t> junk = {1, 2, 3};
  // Three arbitrary bytes are not an archive, so the failure has to come from the archive layer,
  // before any part is looked for.
  EXPECT_EQ(xlsx::read::read_xlsx(junk).error().kind, xlsx::IoError::Kind::Zip);
}

// Names must be unique without regard to case, free of characters that sheet names cannot hold,
// and at most 31 characters long.
TEST(ReadXlsx, UniqueNames) {
  Workbook wb = Workbook::create();
  // A created workbook already has a sheet, whose name would take part in the comparisons.
  wb.sheets.clear();
  // The sheet is really added each time, because unique_name finds taken names by looking at the
  // workbook. That makes the expectations below depend on their order.
  auto add = [&](std::string_view name, std::size_t pos) {
    std::string n = xlsx::read::unique_name(wb, name, pos);
    wb.add_sheet(model::sheet::Sheet::create(n));
    return n;
  };
  EXPECT_EQ(add("Data", 0), "Data");
  // The name differs from "Data" only in case and counts as taken, but keeps its own spelling. The
  // third variant finds both the plain name and (2) in use and moves on to (3).
  EXPECT_EQ(add("DATA", 1), "DATA (2)");
  EXPECT_EQ(add("data", 2), "data (3)");
  EXPECT_EQ(add("a/b:c", 3), "abc");
  // A name of blanks leaves nothing to use, so one is made from the position, counted from one:
  // position 4 gives Sheet5.
  EXPECT_EQ(add("   ", 4), "Sheet5");
  std::string forty(40, 'x');
  EXPECT_EQ(add(forty, 5), std::string(31, 'x'));
  // The stem is cut to 25 characters even though " (2)" needs only 4, which leaves room for any
  // suffix up to " (999)": 25 + 6 = 31.
  EXPECT_EQ(add(forty, 6), std::string(25, 'x') + " (2)");
  // Past n = 999 the stem shortens so the name stays within 31 characters.
  for (int i = 3; i < 1001; ++i) add(forty, 7);
  // The plain name, (2) and the 998 names from the loop are in use, so the suffixes are taken up
  // to (1000). The next one, " (1001)", has 7 characters and leaves 24 for the stem.
  std::string n = xlsx::read::unique_name(wb, forty, 8);
  EXPECT_EQ(n, std::string(24, 'x') + " (1001)");
  EXPECT_LE(n.size(), 31u);
}

// The parts of a workbook whose sheet list entries all point at one sheet holding 7 in A1.
void add_book_of_one_sheet(xlsx::package::ZipOut& z, std::string_view sheet_list) {
  (void)z.add("_rels/.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/>"
              "</Relationships>");
  (void)z.add("xl/workbook.xml", "<workbook><sheets>" + std::string(sheet_list) + "</sheets></workbook>");
  (void)z.add("xl/_rels/workbook.xml.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
              "</Relationships>");
  (void)z.add("xl/worksheets/sheet1.xml",
              "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>7</v></c></row></sheetData></worksheet>");
}

// A sheet list past the limit is refused before any sheet is read; up to it, every name
// is checked against one set kept across the list.
TEST(ReadXlsx, SheetListsPastTheLimitAreRefused) {
  // Every entry has the same name and points to the same sheet part, so the package stays small
  // while the list grows, and every name after the first has to be made unique.
  auto book = [](std::size_t sheets) {
    std::string list;
    for (std::size_t i = 0; i < sheets; ++i) list += "<sheet name=\"S\" r:id=\"rId1\"/>";
    xlsx::package::ZipOut z;
    add_book_of_one_sheet(z, list);
    return *std::move(z).finish();
  };
  auto refused = xlsx::read::read_xlsx(book(100'000));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), xlsx::IoError::too_large("the workbook has more than 4,096 sheets"));
  // One sheet past the limit is refused and, below, exactly the limit is accepted, which fixes the
  // boundary from both sides.
  EXPECT_FALSE(xlsx::read::read_xlsx(book(xlsx::read::kMaxSheets + 1)).has_value());

  auto opened = xlsx::read::read_xlsx(book(xlsx::read::kMaxSheets));
  ASSERT_TRUE(opened.has_value()) << opened.error().display();
  const Workbook& wb = opened->first;
  ASSERT_EQ(wb.sheets.size(), xlsx::read::kMaxSheets);
  EXPECT_EQ(wb.sheets[0]->name, "S");
  EXPECT_EQ(wb.sheets[1]->name, "S (2)");
  EXPECT_EQ(wb.sheets.back()->name, "S (4096)");
  // The last sheet has index 4095. Its value shows that the shared part was read for the last
  // entry as well as the first.
  EXPECT_EQ(at(wb, 4095, "A1"), Value(7.0));
}

// A chart or comments part too large to read costs the workbook only that part.
TEST(ReadXlsx, OversizedOptionalPartsAreSkipped) {
  // A million cached points and a million comments, as real files have held.
  auto many = [](std::string_view open, std::string_view item, std::string_view close) {
    // Repeats one short element a million times, so that the part is simple in structure but too
    // large as a tree.
    std::string text(open);
    for (int i = 0; i < 1'000'000; ++i) text += item;
    text += close;
    return text;
  };
  // The chart is reached in two steps, from the sheet to a small drawing and from there to the
  // chart part. The drawing itself can be read, so the refusal concerns the chart part alone.
  xlsx::package::ZipOut z;
  add_book_of_one_sheet(z, "<sheet name=\"S\" r:id=\"rId1\"/>");
  (void)z.add("xl/worksheets/_rels/sheet1.xml.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/drawing\" Target=\"../drawings/drawing1.xml\"/>"
              "<Relationship Id=\"rId2\" Type=\"x/comments\" Target=\"../comments1.xml\"/></Relationships>");
  (void)z.add("xl/drawings/drawing1.xml",
              "<wsDr><twoCellAnchor><from><col>1</col><row>1</row></from><to><col>6</col><row>12</row></to>"
              "<graphicFrame><graphic><graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
              "<chart r:id=\"rId1\"/></graphicData></graphic></graphicFrame><clientData/></twoCellAnchor></wsDr>");
  (void)z.add("xl/drawings/_rels/drawing1.xml.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/chart\" Target=\"../charts/chart1.xml\"/>"
              "</Relationships>");
  (void)z.add("xl/charts/chart1.xml",
              many("<chartSpace><chart><plotArea><lineChart><ser><idx val=\"0\"/><val><numRef><f>S!$A$1:$A$1000000</f>"
                   "<numCache><ptCount val=\"1000000\"/>",
                   "<pt idx=\"1\"><v>7</v></pt>", "</numCache></numRef></val></ser></lineChart></plotArea></chart></chartSpace>"));
  (void)z.add("xl/comments1.xml", many("<comments><authors><author>A</author></authors><commentList>",
                                       "<comment ref=\"A1\" authorId=\"0\"><text><t>x</t></text></comment>",
                                       "</commentList></comments>"));
  auto bytes = *std::move(z).finish();
  auto r = xlsx::read::read_xlsx(bytes);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  const Workbook& wb = r->first;
  // The sheet that refers to both oversized parts is still read in full.
  EXPECT_EQ(at(wb, 0, "A1"), Value(7.0));
  EXPECT_TRUE(wb.sheets[0]->charts.empty());
  EXPECT_TRUE(wb.sheets[0]->comments.empty());
  const auto& w = r->second.warnings;
  // Each skipped part gets its own warning. The part's name appears twice in it, once for the part
  // that was skipped and once inside the error that caused it.
  for (std::string part : {"xl/charts/chart1.xml", "xl/comments1.xml"})
    EXPECT_NE(std::find(w.begin(), w.end(),
                        "skipped " + part + ": the file is too large: " + part +
                            ": the XML needs more than 256 MB of memory"),
              w.end())
        << part << "\n" << testing::PrintToString(w);
}

TEST(ReadXlsx, PrintAreasAndTitles) {
  // Of several areas separated by commas only the first is kept, without its sheet name.
  EXPECT_EQ(xlsx::read::parse_print_area("Sheet1!$A$1:$D$20,Sheet1!$F$1:$G$5"), core::addr::RangeRef::parse("A1:D20"));
  EXPECT_EQ(xlsx::read::parse_print_area("junk"), std::nullopt);
  using Span = xlsx::read::Span;
  // Rows and columns may come together in one text; each is returned as a zero-based span that
  // includes both ends, so 1:2 gives {0, 1}.
  auto [rows, cols] = xlsx::read::parse_print_titles("Sheet1!$1:$2,Sheet1!$A:$B");
  EXPECT_EQ(rows, (Span{0, 1}));
  EXPECT_EQ(cols, (Span{0, 1}));
  // A span that runs backwards is rejected, not turned round, and columns that are not mentioned
  // are absent as well.
  auto [r2, c2] = xlsx::read::parse_print_titles("Sheet1!$3:$1");
  EXPECT_EQ(r2, std::nullopt);
  EXPECT_EQ(c2, std::nullopt);
}

TEST(ReadXlsx, IsoDates) {
  // The false here and the one passed to parse_iso_datetime choose the same date system, so both
  // sides count from the same day.
  auto serial = [](int y, int m, int d) { return *core::date::serial_from_ymd(false, y, m, d); };
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  // A time without a date gives only the fraction of a day. The day may run past the end of a
  // month: 31 February 2021 is three days after the 28th, so 3 March. A month of 13 is refused.
  // Offsets are ignored, so +05:00 and -05:00 give the same result. Text with nothing in it but
  // zone letters, or nothing at all, counts as 0, not as a failure.
  const Case cases[] = {
      {"2024-03-01T12:00:00Z", serial(2024, 3, 1) + 0.5},
      {"12:00", 0.5},
      {"T06:00", 0.25},
      {"2021-02-31", serial(2021, 3, 3)},
      {"2024-03-01T10:00:00+05:00", serial(2024, 3, 1) + 10.0 / 24},
      {"2024-03-01T10:00:00-05:00", serial(2024, 3, 1) + 10.0 / 24},
      {"2024-13-01", std::nullopt},
      {"", 0.0},
      {"ZZ", 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(xlsx::sheet_read::parse_iso_datetime(c.text, false), c.want) << c.text;
}

}  // namespace

namespace long_texts {

// Like book_with_sheet, but with a shared strings part, so that cells of type s have something to
// refer to.
std::vector<std::uint8_t> book(std::string_view shared_strings, std::string_view sheet_xml) {
  xlsx::package::ZipOut z;
  (void)z.add("_rels/.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/>"
              "</Relationships>");
  (void)z.add("xl/workbook.xml", "<workbook><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>");
  (void)z.add("xl/_rels/workbook.xml.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
              "<Relationship Id=\"rId2\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/>"
              "<Relationship Id=\"rId3\" Type=\"x/styles\" Target=\"styles.xml\"/></Relationships>");
  (void)z.add("xl/styles.xml", "<styleSheet/>");
  (void)z.add("xl/sharedStrings.xml", shared_strings);
  (void)z.add("xl/worksheets/sheet1.xml", sheet_xml);
  return *std::move(z).finish();
}

// Counts characters in UTF-8 text by skipping continuation bytes, which have the form 10xxxxxx.
// For C3 A9 the first byte counts and the second does not, giving 1.
std::size_t chars(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace long_texts

TEST(ReadXlsx, CellTextLimit) {
  struct Case {
    std::string text;
    std::size_t want_bytes;
  };
  const std::string e_acute = "\xC3\xA9";
  std::string two_byte;
  // Gives 40,000 characters in 80,000 bytes. Cutting to 32,767 characters leaves 65,534 bytes, so
  // a limit counted in bytes would fail here.
  for (int i = 0; i < 40'000; ++i) two_byte += e_acute;
  const Case cases[] = {
      {std::string(32'767, 'a'), 32'767},
      {std::string(32'768, 'a'), 32'767},
      {two_byte, 65'534},                               // characters, not bytes
      {std::string(32'766, 'a') + e_acute + "bc", 32'768},  // the last kept character is two bytes
      {"", 0},
  };
  for (const auto& c : cases) {
    // The text is cut in place, so a copy is used and the case keeps its original length for the
    // comparison.
    std::string t = c.text;
    // The return value tells whether anything was removed, which is the same as the expected size
    // being different from the original one.
    EXPECT_EQ(xlsx::import::cut_cell_text(t), c.text.size() != c.want_bytes) << c.text.size();
    EXPECT_EQ(t.size(), c.want_bytes) << c.text.size();
  }
}

// One shared string of 1,048,576 characters filling 11,997 cells opens with the cut text
// shared by all of them and one report line, as do long inline and formula texts.
TEST(ReadXlsx, LongTextsAreCutWithOneWarning) {
  using long_texts::chars;
  const std::string huge(1'048'576, 'x');
  std::string sheet = "<worksheet><sheetData>";
  // 1,333 rows of 9 columns, A to I, make 11,997 cells that all refer to string 0.
  for (int r = 1; r <= 1'333; ++r) {
    sheet += "<row r=\"" + std::to_string(r) + "\">";
    for (char col = 'A'; col <= 'I'; ++col)
      sheet += std::string("<c r=\"") + col + std::to_string(r) + "\" t=\"s\"><v>0</v></c>";
    sheet += "</row>";
  }
  // A row the token reader takes (a formula's cached text) and one built as a tree
  // (an inline string).
  sheet += "<row r=\"2000\"><c r=\"A2000\" t=\"str\"><f>REPT(\"y\",40000)</f><v>" + std::string(40'000, 'y') +
           "</v></c></row>";
  sheet += "<row r=\"2001\"><c r=\"A2001\" t=\"inlineStr\"><is><t>" + std::string(50'000, 'z') + "</t></is></c></row>";
  sheet += "</sheetData></worksheet>";
  auto bytes = long_texts::book("<sst><si><t>" + huge + "</t></si><si><t>short</t></si></sst>", sheet);
  auto r = xlsx::read::read_xlsx(bytes);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  auto& [wb, report] = *r;
  // The 11,997 cells from the loop and the two rows added after it.
  EXPECT_EQ(wb.sheet(0)->cells.len(), 11'999u);
  const Value a1 = at(wb, 0, "A1");
  EXPECT_EQ(a1.as_text(), std::string(32'767, 'x'));
  // Every cell shares the one cut text.
  EXPECT_EQ(at(wb, 0, "I1333").as_text().data(), a1.as_text().data());
  EXPECT_EQ(chars(at(wb, 0, "A2000").as_text()), 32'767u);
  EXPECT_EQ(chars(at(wb, 0, "A2001").as_text()), 32'767u);
  // Three separate sources were cut: the shared string, the cached formula text and the inline
  // string. They still produce a single line in the report.
  EXPECT_EQ(std::count(report.warnings.begin(), report.warnings.end(), std::string(xlsx::import::kCutTextWarning)), 1)
      << ::testing::PrintToString(report.warnings);
  EXPECT_EQ(report.warnings.size(), 1u) << ::testing::PrintToString(report.warnings);
}

// Shared strings of every shape a file writes them in: plain runs are taken from the
// tokens, the rest through the tree, and both give the text the tree always gave.
TEST(ReadXlsx, SharedStringShapes) {
  // Several shapes have a result that is easy to break: runs and repeated text elements are
  // joined, phonetic text is left out, both kinds of carriage return become a line feed, _x0009_
  // becomes a tab, and a wrong closing tag does not lose the text.
  const struct {
    const char* si;
    const char* want;
  } cases[] = {
      {"<si><t>plain</t></si>", "plain"},
      {"<si><t></t></si>", ""},
      {"<si><t/></si>", ""},
      {R"(<si><t xml:space="preserve"> spaced </t></si>)", " spaced "},
      {"<si><x:t>prefixed</x:t></si>", "prefixed"},
      {"<si><t>a&amp;b &lt;c&gt;</t></si>", "a&b <c>"},
      {"<si><t>line\r\nend\rx</t></si>", "line\nend\nx"},
      {"<si><t>tab_x0009_here</t></si>", "tab\there"},
      {"<si><t><![CDATA[<raw>]]></t></si>", "<raw>"},
      {"<si><t>a<!-- note -->b</t></si>", "ab"},
      {"<si>\n  <t>indented</t>\n</si>", "indented"},
      {"<si><r><t>rich </t></r><r><rPr><b/></rPr><t>runs</t></r></si>", "rich runs"},
      {"<si><t>base</t><rPh sb=\"0\" eb=\"1\"><t>phonetic</t></rPh><phoneticPr fontId=\"1\"/></si>", "base"},
      {"<si><t>one</t><t>two</t></si>", "onetwo"},
      {"<si><t>mismatched</u></si>", "mismatched"},
      {"<si></si>", ""},
      {"<si><b>other</b></si>", ""},
  };
  std::string sst = "<sst>", sheet = "<worksheet><sheetData>";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    sst += cases[i].si;
    // String i is shown in row i + 1. Strings are found by position, so an item that was lost or
    // counted twice would shift the text of every row after it and show up there as well.
    const std::string r = std::to_string(i + 1);
    sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"s\"><v>" + std::to_string(i) + "</v></c></row>";
  }
  sst += "<si><t>last</t></si></sst>";
  sheet += "</sheetData></worksheet>";
  auto bytes = long_texts::book(sst, sheet);
  auto r = xlsx::read::read_xlsx(bytes);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_TRUE(r->second.warnings.empty()) << ::testing::PrintToString(r->second.warnings);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Value v = at(r->first, 0, ("A" + std::to_string(i + 1)).c_str());
    // The marker text keeps an empty string apart from a cell without text; the cases that expect
    // "" would otherwise accept both.
    EXPECT_EQ(v.is_text() ? std::string(v.as_text()) : std::string("<not text>"), cases[i].want) << cases[i].si;
  }
}

// References to entities no file declares stay as written, with one report line.
TEST(ReadXlsx, KeptEntityReferencesAreReported) {
  struct Case {
    const char* shared;
    const char* cell;
    const char* want_a1;
    bool warned;
  };
  // Only references that look like named entities but are not declared are kept and reported. The
  // predefined ones and character numbers such as &#65; are decoded without a word.
  const Case cases[] = {
      {"<si><t>a&nbsp;b</t></si>", "<v>0</v>", "a&nbsp;b", true},
      {"<si><t>&lt;&amp;&#65;&#x42;</t></si>", "<v>0</v>", "<&AB", false},
      {"<si><t>fish &amp; chips & peas</t></si>", "<v>0</v>", "fish & chips & peas", false},  // a lone "&"
      {"<si><t>ok</t></si>", "<v>x&copy;y</v>", "x&copy;y", true},  // a formula's cached text
  };
  for (const auto& c : cases) {
    // The case with &copy; carries its text in the cell itself and needs type str; the others put
    // a string index in the cell and need type s.
    std::string cell_type = std::string_view(c.cell).find("copy") != std::string_view::npos ? "str" : "s";
    auto bytes = long_texts::book(std::string("<sst>") + c.shared + "</sst>",
                                  "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"" + cell_type + "\">" + c.cell +
                                      "</c></row><row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>");
    auto r = xlsx::read::read_xlsx(bytes);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    auto& [wb, report] = *r;
    EXPECT_EQ(at(wb, 0, "A1").as_text(), c.want_a1) << c.shared;
    const auto n = std::count(report.warnings.begin(), report.warnings.end(), std::string(xlsx::xml::kKeptEntityWarning));
    // Cell A2 refers to the same shared string as A1, so the count also shows that using a string
    // twice does not repeat the warning.
    EXPECT_EQ(n, c.warned ? 1 : 0) << c.shared << " " << ::testing::PrintToString(report.warnings);
  }
}

// A package of about 500 KB whose styles part inflates to 100 MB of empty elements (500
// lists of 50,000) would build a tree of gigabytes: the open is refused with the part named,
// and the process stays well under 600 MB. Measured in a child process so that the peak is
// this open's alone.
TEST(ReadXlsx, HostileStylesPartStaysSmall) {
  auto run = xlsx_fixtures::run_in_child([] {
    std::vector<std::uint8_t> bytes;
    {
      std::string styles = "<styleSheet>";
      // The text comes to about 100.0 million bytes: 500 lists of 50,000 elements at 4 bytes, plus
      // the list tags. Reserving 101 << 20, about 105.9 million, avoids regrowing the string,
      // which would for a time hold two large copies and raise the measured peak.
      styles.reserve(101u << 20);
      for (int i = 0; i < 500; ++i) {
        styles += "<fonts>";
        for (int k = 0; k < 50'000; ++k) styles += "<a/>";
        styles += "</fonts>";
      }
      styles += "</styleSheet>";
      xlsx::package::ZipOut z;
      (void)z.add("_rels/.rels",
                  "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/>"
                  "</Relationships>");
      (void)z.add("xl/workbook.xml", "<workbook><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>");
      (void)z.add("xl/_rels/workbook.xml.rels",
                  "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                  "<Relationship Id=\"rId3\" Type=\"x/styles\" Target=\"styles.xml\"/></Relationships>");
      (void)z.add("xl/styles.xml", styles);
      (void)z.add("xl/worksheets/sheet1.xml", "<worksheet><sheetData/></worksheet>");
      bytes = *std::move(z).finish();
    }
    // The child's results come back as text: the package size on the first line and the outcome of
    // the open after it. The checks below split at the first line break.
    std::string message = "size " + std::to_string(bytes.size()) + "\n";
    auto r = xlsx::read::read_xlsx(bytes);
    message += r ? std::string("opened") : r.error().display();
    return message;
  });
  ASSERT_TRUE(run.has_value());
  const std::string& message = run->message;
  const std::size_t newline = message.find('\n');
  ASSERT_NE(newline, std::string::npos);
  // Skips the 5 characters of "size " and reads the number up to the line break.
  EXPECT_LT(std::stoul(message.substr(5, newline - 5)), 600'000u);
  EXPECT_EQ(message.substr(newline + 1),
            "the file is too large: xl/styles.xml: the XML needs more than 256 MB of memory");
  const double peak_mb = run->peak_mb;
  // Printed in every build, so the figure can still be seen where the limit below is not checked.
  std::printf("hostile styles part: peak %.0f MB\n", peak_mb);
#ifndef __SANITIZE_ADDRESS__  // the address sanitizer's shadow and quarantine add hundreds of MB
  EXPECT_LT(peak_mb, 600);
#endif
}
