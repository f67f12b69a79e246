/*
 * Checks pivot tables in three stages: reading XML parts into the workbook model, building a cache
 * from the cells of the source range, and writing cache and table XML. The small helpers at the
 * top make XML fragments, whole packages and a sample workbook, and the tests either call one
 * pivot function directly or go through a full read or save of bytes. Most checks compare exact
 * warning texts or exact runs of XML, so attribute order and wording are part of what is tested.
 * The last tests save a workbook and read it back, which ties both directions together.
 */
#include "xlsx/pivot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "model/sheet.h"
#include "model/workbook.h"
#include "xlsx/package.h"
#include "xlsx/read.h"
#include "xlsx/write.h"
#include "xlsx/xml.h"


namespace pivot_test {
namespace {

using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::Value;
using model::features::PivotCalcField;
using model::features::PivotDateGroup;
using model::features::PivotField;
using model::features::PivotFilter;
using model::features::PivotFunc;
using model::features::PivotLayout;
using model::features::PivotShowAs;
using model::features::PivotSort;
using model::features::PivotTable;
using model::features::PivotValue;
using model::workbook::Workbook;
namespace pv = xlsx::pivot;

// The parse result is dereferenced without a check, so pass text that is known to parse as one
// cell. The same holds for R with a range.
CellRef A(const char* a1) { return *CellRef::parse(a1); }
RangeRef R(const char* a1) { return *RangeRef::parse(a1); }

// A parse failure is recorded without stopping the test, and an empty element is returned so that
// the calling code still has something to work on.
xlsx::xml::El el(std::string_view text) {
  auto e = xlsx::xml::parse(text);
  EXPECT_TRUE(e.has_value()) << text;
  return e ? *e : xlsx::xml::El{};
}

// Matches a whole line exactly, not a piece of it, so the expected warning must be spelled out in
// full.
bool has(const std::vector<std::string>& lines, std::string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Failures come back as marker text instead of an exception or an empty string. A later search for
// XML in the result then fails, and a check that prints the text shows whether the package or the
// part was absent.
std::string part(const std::vector<std::uint8_t>& bytes, std::string_view name) {
  auto pkg = xlsx::package::Package::open(bytes);
  if (!pkg) return "<no package>";
  // The result has two layers, since reading can fail and a successful read can still find no such
  // part. Both must be tested before the bytes are reached.
  auto data = pkg->read_limited(name, 1u << 30);
  if (!data || !*data) return "<missing " + std::string(name) + ">";
  return std::string((*data)->begin(), (*data)->end());
}

// False can mean that the part is absent or that the bytes are no package at all, so an absence
// check has worth only after the save itself was asserted.
bool has_part(const std::vector<std::uint8_t>& bytes, std::string_view name) {
  auto pkg = xlsx::package::Package::open(bytes);
  return pkg && pkg->has(name);
}

constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves twice: as the namespace bound to the r: prefix, and as the front half of each
// relationship type, to which rels() appends a slash and the kind.
constexpr std::string_view kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Each tuple is id, kind and target. The three are pasted in without escaping, so they must hold
// no markup characters. Targets are relative to the part that owns the relationships, hence the
// "../" in the sheet and table entries.
std::string rels(const std::vector<std::tuple<std::string, std::string, std::string>>& list) {
  std::string o = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& [id, kind, target] : list)
    o += "<Relationship Id=\"" + id + "\" Type=\"" + std::string(kRel) + "/" + kind + "\" Target=\"" + target + "\"/>";
  return o + "</Relationships>";
}

// A package of sheets "Data" and "Report"; pivot parts and the workbook's pivotCaches come from the caller.
struct Pkg {
  // Maps a full part name such as "xl/pivotTables/t1.xml" to its text. These entries are added
  // after the fixed ones, so a test should not reuse the name of a part that bytes() writes
  // itself.
  std::map<std::string, std::string> parts;
  // Inserted as it stands after the sheets element. Left empty, the workbook lists no caches, and
  // a table can then reach its cache only through its own relationships.
  std::string pivot_caches;
  // rId1 and rId2 are the ids that the workbook XML in bytes() uses for its two sheets. Tests
  // append to this list from rId3 on and must leave these two in place.
  std::vector<std::tuple<std::string, std::string, std::string>> wb_rels = {
      {"rId1", "worksheet", "worksheets/sheet1.xml"}, {"rId2", "worksheet", "worksheets/sheet2.xml"}};
  std::vector<std::tuple<std::string, std::string, std::string>> sheet2_rels, sheet1_rels;

  // Builds the whole archive from the current state of the fields, so set parts, caches and
  // relationships first. Both sheets get the same empty grid, because the reader tests take labels
  // from the cache and not from cells.
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::pair<std::string, std::string>> entries;
    entries.emplace_back("_rels/.rels", rels({{"rId1", "officeDocument", "xl/workbook.xml"}}));
    entries.emplace_back("xl/workbook.xml", "<workbook xmlns=\"" + std::string(kMain) + "\" xmlns:r=\"" +
                                                std::string(kRel) +
                                                "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>"
                                                "<sheet name=\"Report\" sheetId=\"2\" r:id=\"rId2\"/></sheets>" +
                                                pivot_caches + "</workbook>");
    entries.emplace_back("xl/_rels/workbook.xml.rels", rels(wb_rels));
    const std::string sheet = "<worksheet xmlns=\"" + std::string(kMain) + "\"><sheetData/></worksheet>";
    entries.emplace_back("xl/worksheets/sheet1.xml", sheet);
    entries.emplace_back("xl/worksheets/sheet2.xml", sheet);
    // A relationships part is added only when the sheet has some, so an untouched Pkg holds sheets
    // with no link to a pivot table.
    if (!sheet1_rels.empty()) entries.emplace_back("xl/worksheets/_rels/sheet1.xml.rels", rels(sheet1_rels));
    if (!sheet2_rels.empty()) entries.emplace_back("xl/worksheets/_rels/sheet2.xml.rels", rels(sheet2_rels));
    for (const auto& [n, t] : parts) entries.emplace_back(n, t);
    xlsx::package::ZipOut z;
    for (const auto& [n, t] : entries) EXPECT_TRUE(z.add(n, t));
    // Finishing consumes the archive writer, which is why all entries are added before this point.
    auto out = std::move(z).finish();
    EXPECT_TRUE(out);
    return out ? *out : std::vector<std::uint8_t>{};
  }
};

// Source and fields are placed unescaped, so both must already be well-formed XML. The source type
// is fixed to worksheet here, and tests of other types write the definition by hand.
std::string cache_def(std::string_view source, std::string_view fields) {
  return "<pivotCacheDefinition xmlns=\"" + std::string(kMain) + "\" xmlns:r=\"" + std::string(kRel) +
         "\"><cacheSource type=\"worksheet\">" + std::string(source) + "</cacheSource>" + std::string(fields) +
         "</pivotCacheDefinition>";
}

// Tables refer to these fields by position: 0 is Region, 1 is Rep and 2 is Sales. Changing the
// order would change what kBody means.
constexpr std::string_view kFields =
    "<cacheFields count=\"3\"><cacheField name=\"Region\"><sharedItems><s v=\"East\"/><s v=\"West\"/></sharedItems>"
    "</cacheField><cacheField name=\"Rep\"><sharedItems><s v=\"Ann\"/><s v=\"Bob\"/></sharedItems></cacheField>"
    "<cacheField name=\"Sales\"><sharedItems containsNumber=\"1\"/></cacheField></cacheFields>";

// The name attribute is joined directly to the text before it, so it needs its own leading space,
// as in ' name="T"'. The cacheId is fixed at 5, and a test that wants the table found through the
// workbook must list a cache under that number.
std::string table_part(std::string_view name_attr, std::string_view body) {
  return "<pivotTableDefinition xmlns=\"" + std::string(kMain) + "\"" + std::string(name_attr) + " cacheId=\"5\">" +
         std::string(body) + "</pivotTableDefinition>";
}

// Puts field 0 (Region) on rows and sums field 2 (Sales). In the items, x counts into the shared
// items of the field, so x="0" is East and x="1" is West, while t="default" marks the subtotal
// line and names no item.
constexpr std::string_view kBody =
    "<location ref=\"A3:C8\" firstHeaderRow=\"1\" firstDataRow=\"1\" firstDataCol=\"1\"/>"
    "<pivotFields count=\"3\"><pivotField axis=\"axisRow\" showAll=\"0\"><items count=\"3\"><item x=\"0\"/>"
    "<item x=\"1\"/><item t=\"default\"/></items></pivotField><pivotField showAll=\"0\"/>"
    "<pivotField dataField=\"1\" showAll=\"0\"/></pivotFields><rowFields count=\"1\"><field x=\"0\"/></rowFields>"
    "<dataFields count=\"1\"><dataField name=\"Sum of Sales\" fld=\"2\" baseField=\"0\" baseItem=\"0\"/></dataFields>";

// ------------------------------------------------------------------ reading

TEST(PivotRead, ItemLabels) {
  struct Case {
    const char* xml;
    const char* want;
  } cases[] = {
      {"<b v=\"1\"/>", "TRUE"},
      {"<b v=\" true \"/>", "TRUE"},
      {"<b v=\"0\"/>", "FALSE"},
      {"<d v=\"2024-03-01T00:00:00\"/>", "45352"},
      {"<d v=\"2024-03-01T12:00:00\"/>", "45352.5"},
      {"<d v=\"not a date\"/>", "not a date"},
      {"<m/>", "(blank)"},
      {"<n v=\"1.50\"/>", "1.5"},
      {"<n v=\" 2 \"/>", "2"},
      {"<n v=\"abc\"/>", "abc"},
      {"<s v=\"Text  \"/>", "Text  "},
      {"<e v=\"#N/A\"/>", "#N/A"},
      {"<x/>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pv::item_label_el(el(c.xml), false), c.want) << c.xml;
  // The 1904 system counts from another day.
  EXPECT_EQ(pv::item_label_el(el("<d v=\"2024-03-01T00:00:00\"/>"), true), "43890");
}

TEST(PivotRead, SameComparesFullLowerCase) {
  // Either treatment of the sharp s is accepted, folding it to "ss" or leaving it alone. The next
  // check does require letters outside ASCII to match without regard to case.
  EXPECT_TRUE(pv::same("Straße", "STRASSE") || pv::same("Straße", "straße"));
  EXPECT_TRUE(pv::same("ÄRGER", "ärger"));
  EXPECT_TRUE(pv::same("Sales", "sALES"));
  EXPECT_FALSE(pv::same("Sales", "Sale"));
}

// Resolves a field index to a source column and date grouping. One report is shared by all calls,
// so the checks that it is still empty must stay ahead of the calls that warn, and the final list
// depends on the call order.
TEST(PivotRead, FieldRefs) {
  std::vector<pv::FieldIn> fields(5);
  fields[0].name = "Date";
  fields[0].group = pv::Group{std::nullopt, PivotDateGroup::Months, {}};
  fields[1].name = "Years";
  fields[1].database_field = false;
  // Base 0 points at field 0. This field has no column of its own, so the reference below comes
  // back with the name Date and the grouping Years, and the name "Years" is not used.
  fields[1].group = pv::Group{0u, PivotDateGroup::Years, {}};
  fields[2].name = "Calc";
  fields[2].database_field = false;
  fields[2].formula = "Sales*2";
  fields[3].name = "Grouped";
  // No source column, no group and no formula together make the reader treat the field as grouped
  // items, which it rejects with a warning.
  fields[3].database_field = false;
  fields[4].name = "Ranged";
  // A group with neither a base nor a date unit still belongs to a real column. The reference is
  // therefore kept, without grouping, and a warning tells of the loss.
  fields[4].group = pv::Group{std::nullopt, std::nullopt, {}};
  xlsx::ReadReport report;
  auto r0 = pv::field_ref(report, fields, 0);
  ASSERT_TRUE(r0);
  EXPECT_EQ(r0->name, "Date");
  EXPECT_EQ(r0->date_group, PivotDateGroup::Months);
  auto r1 = pv::field_ref(report, fields, 1);
  ASSERT_TRUE(r1);
  EXPECT_EQ(r1->name, "Date");
  EXPECT_EQ(r1->date_group, PivotDateGroup::Years);
  EXPECT_TRUE(report.warnings.empty());
  // An index past the end and -2, which stands for the values in a field list and not for a
  // column, both give nothing and add no warning.
  EXPECT_FALSE(pv::field_ref(report, fields, 7));
  EXPECT_FALSE(pv::field_ref(report, fields, -2));
  EXPECT_TRUE(report.warnings.empty());
  EXPECT_FALSE(pv::field_ref(report, fields, 2));
  EXPECT_FALSE(pv::field_ref(report, fields, 3));
  auto r4 = pv::field_ref(report, fields, 4);
  ASSERT_TRUE(r4);
  EXPECT_EQ(r4->date_group, PivotDateGroup::None);
  EXPECT_EQ(report.warnings, (std::vector<std::string>{
                                 "calculated PivotTable fields are not supported",
                                 "PivotTable field \"Grouped\" (grouped items) is not supported",
                                 "PivotTable grouping of \"Ranged\" is not supported; the field is ungrouped",
                             }));
}

// Gives a cache as the reader would hold it after parsing, with no XML involved. Region has items
// 0 to 3 (East, West, North, South) and Rep 0 to 2 (Ann, Bob, Cy), and the tests below count on
// these positions.
pv::CacheIn three_fields() {
  pv::CacheIn c;
  c.source = "Data!$A$1:$C$9";
  c.fields.resize(3);
  c.fields[0].name = "Region";
  c.fields[0].items = {"East", "West", "North", "South"};
  c.fields[1].name = "Rep";
  c.fields[1].items = {"Ann", "Bob", "Cy"};
  c.fields[2].name = "Sales";
  return c;
}

// Reads one table definition over the three-field cache. The id is fixed at 7, which is why a
// table without a name is expected as "PivotTable7".
std::optional<PivotTable> table_of(std::string_view body, xlsx::ReadReport& report, std::string_view attrs = "",
                                   const xlsx::styles::NumFmtMap& fmts = {}) {
  return pv::read_table(report, el(table_part(attrs, body)), three_fields(), 7, fmts);
}

// The anchor is the top left cell of the location, while the last range also takes in the page
// fields above it: one row for each and one empty row between. With A5:C20 and one page field the
// top moves up two rows to 3. With A3:C20 and two it would move up three, past the sheet's edge,
// and stops at row 1.
TEST(PivotRead, PlacementAboveTheLocation) {
  struct Case {
    const char* ref;
    int pages;
    const char* anchor;
    const char* last;
  } cases[] = {
      {"A3:C20", 2, "A3", "A1:C20"},
      {"A5:C20", 1, "A5", "A3:C20"},
      {"$B$4:$D$9", 0, "B4", "B4:D9"},
      {"A1:C2", 3, "A1", "A1:C2"},
  };
  for (const auto& c : cases) {
    std::string pages;
    // A case with no page fields leaves the element out entirely, so it also checks that its
    // absence is accepted.
    if (c.pages) {
      pages = "<pageFields count=\"" + std::to_string(c.pages) + "\">";
      for (int i = 0; i < c.pages; ++i) pages += "<pageField fld=\"1\" hier=\"-1\"/>";
      pages += "</pageFields>";
    }
    xlsx::ReadReport report;
    auto t = table_of("<location ref=\"" + std::string(c.ref) + "\"/>" + pages, report);
    ASSERT_TRUE(t) << c.ref;
    EXPECT_EQ(t->anchor, A(c.anchor)) << c.ref;
    EXPECT_EQ(t->last_range, R(c.last)) << c.ref;
    EXPECT_EQ(t->id, 7u);
    EXPECT_EQ(t->name, "PivotTable7");
    EXPECT_EQ(t->source, "Data!$A$1:$C$9");
  }
  // A fresh report keeps the list free of entries from the loop. A location that does not parse
  // and one that is absent lead to the same warning. A name of spaces counts as no name, so the
  // second text shows the generated one.
  xlsx::ReadReport report;
  EXPECT_FALSE(table_of("<location ref=\"nowhere\"/>", report, " name=\"T\""));
  EXPECT_FALSE(table_of("", report, " name=\" \""));
  EXPECT_EQ(report.warnings, (std::vector<std::string>{"PivotTable \"T\" has no valid location; kept as plain cells",
                                                       "PivotTable \"PivotTable7\" has no valid location; kept as plain cells"}));
}

// With a field on rows, that field's own attributes decide the layout. With none, the attributes
// of the table do. The default for a missing outline differs: compact="0" alone gives Outline on a
// field but Tabular on the table. The last case sets both on a table without row fields and
// expects Tabular, which shows that the field was not consulted.
TEST(PivotRead, LayoutSwitches) {
  struct Case {
    const char* table_attrs;
    const char* field_attrs;
    bool on_rows;
    PivotLayout layout;
    bool subtotals;
  } cases[] = {
      {"", "", true, PivotLayout::Compact, true},
      {"", " compact=\"0\"", true, PivotLayout::Outline, true},
      {"", " compact=\"0\" outline=\"0\" defaultSubtotal=\"0\"", true, PivotLayout::Tabular, false},
      {" compact=\"0\"", "", false, PivotLayout::Tabular, true},
      {" compact=\"0\" outline=\"1\"", "", false, PivotLayout::Outline, true},
      {" compact=\"false\"", " compact=\"0\"", false, PivotLayout::Tabular, true},
  };
  for (const auto& c : cases) {
    std::string body = "<location ref=\"A3:C8\"/><pivotFields count=\"3\"><pivotField" + std::string(c.field_attrs) +
                       "/><pivotField/><pivotField/></pivotFields>";
    // The -2 entry comes first on purpose. The reader has to pass over it and take the layout from
    // field 0, the first real row field.
    if (c.on_rows) body += "<rowFields><field x=\"-2\"/><field x=\"0\"/></rowFields>";
    xlsx::ReadReport report;
    auto t = table_of(body, report, c.table_attrs);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->layout, c.layout) << c.table_attrs << c.field_attrs;
    EXPECT_EQ(t->subtotals, c.subtotals) << c.table_attrs << c.field_attrs;
  }
}

// Hidden items are turned into a filter that lists what stays visible. On Region, items 0 and 2
// are hidden, one by "1" and one by " true ", so West and South remain. Filters from page fields
// come before those from row items, so Rep is expected at position 0 and Region at 1.
TEST(PivotRead, PageFieldsAndHiddenItems) {
  const std::string fields =
      "<pivotFields count=\"3\"><pivotField axis=\"axisRow\" sortType=\"descending\"><items count=\"5\">"
      "<item x=\"0\" h=\"1\"/><item x=\"1\" sd=\"0\"/><item x=\"2\" h=\" true \"/><item x=\"3\"/>"
      "<item t=\"default\"/></items></pivotField>"
      "<pivotField axis=\"axisPage\"><items count=\"3\"><item x=\"0\" h=\"1\"/><item x=\"1\"/><item x=\"2\"/>"
      "</items></pivotField><pivotField dataField=\"1\"/></pivotFields>";
  // An item number on the page field selects one item and overrides the hidden marks. Number 1
  // gives Bob, and 99 is out of range and gives a filter with no selection, though Ann is hidden.
  // Without a number the hidden marks decide, which leaves Bob and Cy.
  struct Case {
    const char* page;
    std::optional<std::vector<std::string>> selected;
  } cases[] = {
      {"<pageField fld=\"1\" item=\"1\"/>", std::vector<std::string>{"Bob"}},
      {"<pageField fld=\"1\" item=\"99\"/>", std::nullopt},
      {"<pageField fld=\"1\"/>", std::vector<std::string>{"Bob", "Cy"}},
  };
  for (const auto& c : cases) {
    xlsx::ReadReport report;
    auto t = table_of("<location ref=\"A5:C9\"/>" + fields +
                          "<rowFields count=\"2\"><field x=\"0\"/><field x=\"0\"/></rowFields><pageFields>" + c.page +
                          "</pageFields>",
                      report);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->filters.size(), 2u) << c.page;
    EXPECT_EQ(t->filters[0], (PivotFilter{"Rep", c.selected})) << c.page;
    // The hidden row items make one filter, though the field is on rows twice.
    EXPECT_EQ(t->filters[1], (PivotFilter{"Region", std::vector<std::string>{"West", "South"}}));
    ASSERT_EQ(t->rows.size(), 2u);
    EXPECT_EQ(t->rows[0].sort, PivotSort::Desc);
    EXPECT_EQ(t->rows[0].collapsed_items, std::vector<std::string>{"West"});
  }
}

// Each data field probes one fallback. A missing name gets a generated caption, while an empty
// name stays empty. The extension element wins over showDataAs, so percentOfCol becomes Rank. An
// unsupported function falls back to Sum and an unsupported display to Normal, each with a
// warning. Fields 3 and -1 are out of range and are dropped without one.
TEST(PivotRead, ValueFields) {
  // Custom formats are looked up here by id, so 170 gives "0.0%". Id 10 is not in the map and
  // comes from the built-in formats as "0.00%", and id 0 yields no format at all.
  xlsx::styles::NumFmtMap fmts{{170, "0.0%"}};
  const char* x14 =
      "<extLst><ext uri=\"{E15A36E0-9728-4e99-A89B-3F7291B0FE68}\"><x14:dataField "
      "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" pivotShowAs=\"rankDescending\"/>"
      "</ext></extLst>";
  std::string body = std::string("<location ref=\"A3:C8\"/><dataFields>") +
                     "<dataField fld=\"2\" subtotal=\"countNums\"/>" +
                     "<dataField name=\"\" fld=\"2\" showDataAs=\"percentOfCol\">" + x14 + "</dataField>" +
                     "<dataField name=\"Odd\" fld=\"2\" subtotal=\"median\" showDataAs=\"index\" numFmtId=\"170\"/>" +
                     "<dataField name=\"Pct\" fld=\"2\" showDataAs=\"runTotal\" numFmtId=\"10\"/>" +
                     "<dataField name=\"Gone\" fld=\"3\"/><dataField name=\"Gone\" fld=\"-1\"/>" +
                     "<dataField name=\"Zero\" fld=\"0\" numFmtId=\"0\" subtotal=\"stdDevp\"/></dataFields>";
  xlsx::ReadReport report;
  auto t = table_of(body, report, "", fmts);
  ASSERT_TRUE(t);
  std::vector<PivotValue> want = {
      {"Sales", PivotFunc::CountNumbers, "Count of Sales", PivotShowAs::Normal, std::nullopt},
      {"Sales", PivotFunc::Sum, "", PivotShowAs::Rank, std::nullopt},
      {"Sales", PivotFunc::Sum, "Odd", PivotShowAs::Normal, "0.0%"},
      {"Sales", PivotFunc::Sum, "Pct", PivotShowAs::RunningTotal, "0.00%"},
      {"Region", PivotFunc::StdDevP, "Zero", PivotShowAs::Normal, std::nullopt},
  };
  EXPECT_EQ(t->values, want);
  EXPECT_EQ(report.warnings, (std::vector<std::string>{"PivotTable function median is not supported; using Sum",
                                                       "PivotTable show-values-as index is not supported"}));
}

// Calculated fields are taken from the cache, trimmed and given a leading "=", so " Sales*0.1 "
// becomes "=Sales*0.1". The second bonus repeats an earlier name in other case and the third has a
// blank name, so both are dropped without a warning.
TEST(PivotRead, CalculatedFieldsAndWarnings) {
  pv::CacheIn c = three_fields();
  c.fields.push_back({"Bonus", {}, std::nullopt, false, std::string(" Sales*0.1 ")});
  c.fields.push_back({"bonus", {}, std::nullopt, false, std::string("=Sales")});
  c.fields.push_back({" ", {}, std::nullopt, false, std::string("=1")});
  c.fields.push_back({"Tax", {}, std::nullopt, false, std::string("=Sales*0.2")});
  xlsx::ReadReport report;
  auto t = pv::read_table(report,
                          el(table_part(" name=\"T\" dataOnRows=\"1\"",
                                        "<location ref=\"A3:C8\"/><rowFields><field x=\"3\"/></rowFields>"
                                        "<filters><filter fld=\"0\"/></filters>")),
                          c, 1, {});
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->rows.empty());
  EXPECT_EQ(t->calculated_fields,
            (std::vector<PivotCalcField>{{"Bonus", "=Sales*0.1"}, {"Tax", "=Sales*0.2"}}));
  EXPECT_EQ(report.warnings, (std::vector<std::string>{
                                 "PivotTable \"T\": values on rows are shown on columns",
                                 "PivotTable \"T\": calculated items and label/value filters are not supported",
                                 "calculated PivotTable fields are not supported",
                             }));
}

// Follows tables from the sheets to a shared cache by both routes: t1 and t3 have no relationships
// and go through cacheId 5 and rId3, while t2 links to the definition itself.
TEST(PivotRead, WorkbookTablesShareCachesAndNumbers) {
  Pkg p;
  p.pivot_caches = "<pivotCaches><pivotCache cacheId=\"5\" r:id=\"rId3\"/></pivotCaches>";
  p.wb_rels.emplace_back("rId3", "pivotCacheDefinition", "pivotCache/def1.xml");
  // The blank name has to be passed over in favour of the ref. No sheet is given, so the source
  // takes the sheet of the first table that needs the cache, which is Data since sheets are read
  // in order.
  p.parts["xl/pivotCache/def1.xml"] = cache_def("<worksheetSource name=\" \" ref=\"$A$1:$C$9\"/>", kFields);
  // Two tables on the Report sheet over the one cache (the first through cacheId alone),
  // one more on Data; none has a name.
  p.sheet1_rels = {{"rId1", "pivotTable", "../pivotTables/t3.xml"}};
  p.sheet2_rels = {{"rId1", "pivotTable", "../pivotTables/t1.xml"},
                   {"rId2", "pivotTable", "../pivotTables/bad.xml"},
                   {"rId3", "pivotTable", "../pivotTables/t2.xml"}};
  p.parts["xl/pivotTables/t1.xml"] = table_part("", kBody);
  // Its location cannot be parsed, so the table is dropped and must not use up an id.
  p.parts["xl/pivotTables/bad.xml"] = table_part(" name=\"Lost\"", "<location ref=\"??\"/>");
  p.parts["xl/pivotTables/t2.xml"] = table_part(" name=\"Named\"", kBody);
  p.parts["xl/pivotTables/_rels/t2.xml.rels"] = rels({{"rId1", "pivotCacheDefinition", "../pivotCache/def1.xml"}});
  p.parts["xl/pivotTables/t3.xml"] = table_part("", kBody);
  auto got = xlsx::read::read_xlsx(p.bytes());
  ASSERT_TRUE(got) << got.error().display();
  const auto& [wb, report] = *got;
  ASSERT_EQ(wb.sheets[0]->pivots.size(), 1u);
  ASSERT_EQ(wb.sheets[1]->pivots.size(), 2u);
  const auto& a = wb.sheets[0]->pivots[0];
  const auto& b = wb.sheets[1]->pivots[0];
  const auto& c = wb.sheets[1]->pivots[1];
  EXPECT_EQ(a.name, "PivotTable1");
  EXPECT_EQ(a.source, "Data!$A$1:$C$9");
  EXPECT_EQ(b.name, "PivotTable2");
  EXPECT_EQ(b.source, "Data!$A$1:$C$9");  // the cache was read with the sheet that first needed it
  EXPECT_EQ(c.name, "Named");
  // Ids run on across sheets and count the tables that were kept: Data's table gets 1, then
  // Report's two get 2 and 3, although the dropped one stands between them.
  EXPECT_EQ(std::vector<std::uint32_t>({a.id, b.id, c.id}), std::vector<std::uint32_t>({1, 2, 3}));
  ASSERT_EQ(b.rows.size(), 1u);
  EXPECT_EQ(b.rows[0].source_col, "Region");
  EXPECT_EQ(b.values, (std::vector<PivotValue>{{"Sales", PivotFunc::Sum, "Sum of Sales", PivotShowAs::Normal, {}}}));
  EXPECT_TRUE(has(report.warnings, "PivotTable \"Lost\" has no valid location; kept as plain cells"));
  // Supported tables were read here, so no warning may claim that something was left unread.
  for (const auto& w : report.warnings) EXPECT_EQ(w.find("were not read"), std::string::npos) << w;
}

// Every case breaks the cache in a different way and lets two tables point at it. The file must
// still open, both tables must be dropped, and the reason must be given a single time, so the
// outcome of a failed cache has to be remembered for the second table.
TEST(PivotRead, CachesThatCannotServe) {
  struct Case {
    std::string cache;
    std::string warning;
  } cases[] = {
      {"<notACache/>", "xl/pivotCache/def1.xml is not a pivot cache definition; its PivotTable was kept as plain cells"},
      {"<pivotCacheDefinition><cacheSource type=\"external\"/></pivotCacheDefinition>",
       "PivotTables with a external data source are not supported; kept as plain cells"},
      {"<pivotCacheDefinition><cacheSource type=\"consolidation\"><consolidation/></cacheSource></pivotCacheDefinition>",
       "PivotTables with a consolidation data source are not supported; kept as plain cells"},
      {"<pivotCacheDefinition><cacheSource/></pivotCacheDefinition>",
       "a PivotTable's cache has no worksheet source; kept as plain cells"},
      {cache_def("<worksheetSource ref=\"A1:ZZZZ9\"/>", kFields),
       "a PivotTable's source reference is missing or invalid; kept as plain cells"},
      {cache_def("<worksheetSource sheet=\"Data\"/>", kFields),
       "a PivotTable's source reference is missing or invalid; kept as plain cells"},
      {cache_def("<worksheetSource ref=\"A1:C9\"/>", "<cacheFields count=\"0\"/>"),
       "a PivotTable's cache has no fields; kept as plain cells"},
  };
  for (const auto& c : cases) {
    Pkg p;
    p.sheet2_rels = {{"rId1", "pivotTable", "../pivotTables/t1.xml"}, {"rId2", "pivotTable", "../pivotTables/t2.xml"}};
    for (const char* t : {"t1", "t2"}) {
      p.parts["xl/pivotTables/" + std::string(t) + ".xml"] = table_part("", kBody);
      p.parts["xl/pivotTables/_rels/" + std::string(t) + ".xml.rels"] =
          rels({{"rId1", "pivotCacheDefinition", "../pivotCache/def1.xml"}});
    }
    p.parts["xl/pivotCache/def1.xml"] = c.cache;
    auto got = xlsx::read::read_xlsx(p.bytes());
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->first.sheets[1]->pivots.empty());
    const auto& w = got->second.warnings;
    // Warned once for both tables.
    EXPECT_EQ(std::count(w.begin(), w.end(), c.warning), 1) << c.warning;
    // Adds nothing to the count above when that holds, but on failure it prints the last warning,
    // which shows how the actual wording differs.
    EXPECT_TRUE(has(w, c.warning)) << c.warning << "\n" << (w.empty() ? "" : w.back());
  }
}

// Each of the first three links fails in its own way: no cache to be found, no part at the target,
// and a root element of another kind. The fourth table must survive its neighbours.
TEST(PivotRead, TablesWithoutUsableParts) {
  Pkg p;
  p.sheet2_rels = {{"rId1", "pivotTable", "../pivotTables/t1.xml"},
                   {"rId2", "pivotTable", "../pivotTables/missing.xml"},
                   {"rId3", "pivotTable", "../pivotTables/odd.xml"},
                   {"rId4", "pivotTable", "../pivotTables/t4.xml"}};
  p.parts["xl/pivotTables/t1.xml"] = table_part("", kBody);  // cacheId 5 is not in the workbook
  p.parts["xl/pivotTables/odd.xml"] = "<chartSpace/>";
  p.parts["xl/pivotTables/t4.xml"] = table_part(" name=\"Far\"", kBody);
  p.parts["xl/pivotTables/_rels/t4.xml.rels"] = rels({{"rId1", "pivotCacheDefinition", "../pivotCache/def4.xml"}});
  p.parts["xl/pivotCache/def4.xml"] =
      cache_def("<worksheetSource ref=\"$B$2:$D$20\" sheet=\"Q1 data\" r:id=\"rId9\"/>", kFields);
  auto got = xlsx::read::read_xlsx(p.bytes());
  ASSERT_TRUE(got);
  const auto& w = got->second.warnings;
  EXPECT_TRUE(has(w, "PivotTable in xl/pivotTables/t1.xml has no cache; kept as plain cells"));
  EXPECT_TRUE(has(w, "missing part xl/pivotTables/missing.xml"));
  EXPECT_TRUE(has(w, "xl/pivotTables/odd.xml is not a PivotTable definition; skipped"));
  EXPECT_TRUE(has(w, "a PivotTable's source is in another workbook; its source reference may not resolve"));
  ASSERT_EQ(got->first.sheets[1]->pivots.size(), 1u);
  EXPECT_EQ(got->first.sheets[1]->pivots[0].source, "'Q1 data'!$B$2:$D$20");
  // The three links that failed used no id, so the surviving table is number 1 although it is
  // fourth in the list.
  EXPECT_EQ(got->first.sheets[1]->pivots[0].id, 1u);
}

// ------------------------------------------------------------------ cache building

Workbook data_book() {
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  s->name = "Data";
  const char* heads[] = {"Region", "Rep", "Sales"};
  for (std::uint32_t c = 0; c < 3; ++c) s->set_value({0, c}, Value(heads[c]));
  const char* regions[] = {"East", "West", "east", "North"};
  // Starting at r = 1, r % 4 gives West, east, North, East and then repeats. East is the same item
  // as the earlier east, so the cache lists West (0), east (1) and North (2). Rep alternates from
  // Ann (0) to Bob (1), and Sales runs from 10 to 80.
  for (std::uint32_t r = 1; r <= 8; ++r) {
    s->set_value({r, 0}, Value(regions[r % 4]));
    s->set_value({r, 1}, Value(r % 2 ? "Ann" : "Bob"));
    s->set_value({r, 2}, Value(double(r * 10)));
  }
  wb.add_sheet(model::sheet::Sheet::create("Report"));
  return wb;
}

// Checks how the text of a source becomes a sheet, a range and the XML that records it. A table or
// a workbook-wide name is written by name so that the link survives; a sheet-local name or a plain
// range is written as ref and sheet.
TEST(PivotCache, ResolvesSources) {
  Workbook wb = data_book();
  wb.add_sheet(model::sheet::Sheet::create("My 'Q1' data"));
  // The lowest used cell on this sheet is in row 40, so the whole-column source A:C is cut to
  // A1:C40. The Empty sheet has no used row, and the same kind of source gives nothing there.
  wb.sheet_mut(2)->set_value(A("C40"), Value(1.0));
  wb.sheet_mut(2)->set_value(A("A1"), Value("x"));
  wb.add_sheet(model::sheet::Sheet::create("Empty"));
  model::features::Table tb;
  tb.name = "Sales";
  tb.range = R("A1:C9");
  tb.header_row = true;
  // The totals row is no source data, so a table over A1:C9 resolves to A1:C8.
  tb.totals_row = true;
  wb.sheet_mut(0)->tables.push_back(tb);
  // This table name also reads as a cell address. It still resolves to the table, but it is
  // written as a plain range, where a name could be taken for the cell.
  tb.name = "AB12";
  wb.sheet_mut(0)->tables.push_back(tb);
  tb.name = "NoHead";
  // Field names come from the header row, so a table without one cannot be a source.
  tb.header_row = false;
  wb.sheet_mut(0)->tables.push_back(tb);
  wb.names.push_back({"Data", std::nullopt, "Data!$A$1:$C$50", "", false});
  // Scoped to sheet index 1, so it resolves when asked from Report and not from Data.
  wb.names.push_back({"Local", std::size_t{1}, "Data!$A$1:$C$50", "", false});
  // Names may point at other names up to a limit. The Lv chain needs five names to reach its range
  // and is refused, while the Up chain needs four and resolves. These two sit on either side of
  // the limit, so moving it means changing both chains.
  wb.names.push_back({"Lv_a", std::nullopt, "Lv_b", "", false});
  wb.names.push_back({"Lv_b", std::nullopt, "Lv_c", "", false});
  wb.names.push_back({"Lv_c", std::nullopt, "Lv_d", "", false});
  wb.names.push_back({"Lv_d", std::nullopt, "Lv_e", "", false});
  wb.names.push_back({"Lv_e", std::nullopt, "Data!A1:B2", "", false});
  wb.names.push_back({"Up_a", std::nullopt, "Up_b", "", false});
  wb.names.push_back({"Up_b", std::nullopt, "Up_c", "", false});
  wb.names.push_back({"Up_c", std::nullopt, "Up_d", "", false});
  wb.names.push_back({"Up_d", std::nullopt, "Data!A1:B2", "", false});
  struct Case {
    const char* text;
    std::size_t on;
    std::optional<std::string> range;
    std::size_t sheet;
    std::string xml;
  } cases[] = {
      {"=Data", 1, "A1:C50", 0, "<worksheetSource name=\"Data\"/>"},
      {"Local", 1, "A1:C50", 0, "<worksheetSource ref=\"A1:C50\" sheet=\"Data\"/>"},
      {"Local", 0, std::nullopt, 0, ""},
      {" =Sales ", 1, "A1:C8", 0, "<worksheetSource name=\"Sales\"/>"},
      {"AB12", 1, "A1:C8", 0, "<worksheetSource ref=\"A1:C8\" sheet=\"Data\"/>"},
      {"NoHead", 1, std::nullopt, 0, ""},
      {"'My ''Q1'' data'!A:C", 0, "A1:C40", 2, "<worksheetSource ref=\"A1:C40\" sheet=\"My 'Q1' data\"/>"},
      {"Empty!A:C", 0, std::nullopt, 0, ""},
      {"data!$A$1:$B$3", 1, "A1:B3", 0, "<worksheetSource ref=\"A1:B3\" sheet=\"Data\"/>"},
      {"B2:C4", 1, "B2:C4", 1, "<worksheetSource ref=\"B2:C4\" sheet=\"Report\"/>"},
      {"Nowhere!A1:B2", 0, std::nullopt, 0, ""},
      {"Data!nonsense", 0, std::nullopt, 0, ""},
      {"Unknown", 0, std::nullopt, 0, ""},
      {"Up_a", 0, "A1:B2", 0, "<worksheetSource name=\"Up_a\"/>"},
      {"Lv_a", 0, std::nullopt, 0, ""},
      {"", 0, std::nullopt, 0, ""},
  };
  for (const auto& c : cases) {
    auto s = pv::resolve_source(wb, c.text, c.on);
    // Fatal on purpose: once both sides agree, a result that is present means that the expected
    // range is present too, and it can be dereferenced below.
    ASSERT_EQ(s.has_value(), c.range.has_value()) << c.text;
    if (!s) continue;
    EXPECT_EQ(s->range, R(c.range->c_str())) << c.text;
    EXPECT_EQ(s->sheet, c.sheet) << c.text;
    EXPECT_EQ(s->xml, c.xml) << c.text;
  }
}

// Empty headers become "Column" with the position, and names are trimmed and made unique without
// regard to case. The third header becomes sales2; the fourth would be Sales2, which clashes with
// it, and so becomes Sales3.
TEST(PivotCache, FieldNamesRowsAndItems) {
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  const char* heads[] = {"Sales", "", "sales", "Sales", " Name "};
  for (std::uint32_t c = 0; c < 5; ++c)
    if (*heads[c]) s->set_value({0, c}, Value(heads[c]));
  // Column A: 10, "10", "ten", "Ten", 0, -0; a row of nothing; a row holding only "".
  s->set_value(A("A2"), Value(10.0));
  s->set_value(A("A3"), Value("10"));
  s->set_value(A("A4"), Value("ten"));
  s->set_value(A("A5"), Value("Ten"));
  s->set_value(A("A6"), Value(0.0));
  s->set_value(A("A7"), Value(-0.0));
  // An empty text is still a value, so row 9 counts as a record while the wholly empty row 8 does
  // not. Rows 2 to 7 and row 9 make the seven records expected below.
  s->set_value(A("E9"), Value(""));
  PivotTable t;
  t.source = "A1:E9";
  auto c = pv::build_cache(wb, t, 0);
  ASSERT_TRUE(c);
  std::vector<std::string> names;
  for (const auto& f : c->fields) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Sales", "Column2", "sales2", "Sales3", "Name"}));
  EXPECT_EQ(c->record_count, 7u);
  const auto& a = c->fields[0];
  EXPECT_TRUE(a.shared);
  std::vector<std::string> labels;
  for (const auto& v : a.items) labels.push_back(pv::label(v));
  // Number 10 and text "10" share a label but stay separate items. "Ten" folds into "ten" and -0
  // into 0, each keeping the first form met. The blank comes from row 9, where column A is empty.
  EXPECT_EQ(labels, (std::vector<std::string>{"10", "10", "ten", "0", "(blank)"}));
  EXPECT_TRUE(a.items[1].is_text());
  EXPECT_TRUE(a.stats.blank && a.stats.number && a.stats.string);
  EXPECT_FALSE(c->fields[1].shared);
  EXPECT_TRUE(c->fields[4].stats.string);  // the empty text counts as a value
  ASSERT_TRUE(c->records);
  // A shared column is written as an index into its items, others as values. Name met its blank
  // first and its empty text last, so its index goes from 0 in the first record to 1 in the last.
  EXPECT_TRUE(c->records->starts_with("<r><x v=\"0\"/><m/><m/><m/><x v=\"0\"/></r><r><x v=\"1\"/>")) << *c->records;
  EXPECT_TRUE(c->records->ends_with("<r><x v=\"4\"/><m/><m/><m/><x v=\"1\"/></r>")) << *c->records;
}

// When a date column is used by several units, the finest group sits on the column itself and the
// coarser one becomes an extra field whose base is the column. The finer field names it as its
// parent, here par 4 and base 0.
TEST(PivotCache, DateGroupsAndAxes) {
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  s->set_value(A("A1"), Value("Date"));
  s->set_value(A("B1"), Value("Amount"));
  s->set_value(A("C1"), Value("Years"));
  s->set_value(A("D1"), Value("Mixed"));
  for (std::uint32_t r = 1; r <= 4; ++r) {
    // The four dates are 45332, 45372, 45412 and 45452. The group starts at the first and ends one
    // day after the last, at 45453, which is 6/10/2024 in the upper bound label.
    s->set_value({r, 0}, Value(45292.0 + r * 40));  // 2024-01-01 onwards
    s->set_value({r, 1}, Value(double(r)));
    s->set_value({r, 2}, Value(2020.0 + r));
    s->set_value({r, 3}, Value(45292.0));
  }
  // Replaces the last date in Mixed by a text. One value that is not a date is enough to keep the
  // column ungrouped, though the row asks for months.
  s->set_value(A("D5"), Value("text"));
  PivotTable t;
  t.source = "A1:D5";
  t.rows = {{"date", PivotSort::Asc, PivotDateGroup::Years, {}}, {"Date", PivotSort::Asc, PivotDateGroup::Months, {}},
            {"Mixed", PivotSort::Asc, PivotDateGroup::Months, {}}};
  t.columns = {{"Amount", PivotSort::None, PivotDateGroup::None, {}}};
  t.filters = {{"Years", std::nullopt}};
  // Only the first entry is usable. The second repeats the column Amount, the third has nothing
  // after the equals sign, and the fourth has no name.
  t.calculated_fields = {{"Double", "= Amount*2 "}, {"amount", "=1"}, {"Empty", " = "}, {"", "=1"}};
  auto c = pv::build_cache(wb, t, 0);
  ASSERT_TRUE(c);
  std::vector<std::string> names;
  for (const auto& f : c->fields) names.push_back(f.name);
  // Source columns come first, then added group fields, then calculated fields. Years is already a
  // column, so the added field is called Years2.
  EXPECT_EQ(names, (std::vector<std::string>{"Date", "Amount", "Years", "Mixed", "Years2", "Double"}));
  const auto& d = c->fields[0];
  ASSERT_TRUE(d.group);
  EXPECT_EQ(d.group->by, PivotDateGroup::Months);
  EXPECT_EQ(d.group->par, 4u);
  EXPECT_EQ(d.group->base, 0u);
  EXPECT_EQ(d.group->start, 45332.0);
  EXPECT_EQ(d.group->end, 45453.0);
  // Twelve months and the two bounds that catch dates before and after the range.
  EXPECT_EQ(d.group->group_items.size(), 14u);
  EXPECT_EQ(d.group->group_items.front(), "<2/10/2024");
  EXPECT_EQ(d.group->group_items.back(), ">6/10/2024");
  const auto& y = c->fields[4];
  ASSERT_TRUE(y.group);
  EXPECT_EQ(y.group->by, PivotDateGroup::Years);
  EXPECT_EQ(y.group->base, 0u);
  EXPECT_FALSE(y.group->par);
  EXPECT_FALSE(y.column);
  EXPECT_EQ(y.group->group_items, (std::vector<std::string>{"<2/10/2024", "2024", ">6/10/2024"}));
  EXPECT_FALSE(c->fields[3].group);  // a text among the dates
  // One entry per row and column field in the order asked: Years is the added field 4, Months is
  // Date itself at 0, then Mixed at 3 and Amount at 1.
  EXPECT_EQ(c->axis, (std::vector<std::optional<std::uint32_t>>{4u, 0u, 3u, 1u}));
  EXPECT_FALSE(d.shared);
  EXPECT_TRUE(c->fields[1].shared);  // an axis field of its own
  EXPECT_TRUE(c->fields[2].shared);  // a page field
  EXPECT_TRUE(c->fields[3].shared);  // holds a text
  EXPECT_EQ(c->fields[5].formula, "Amount*2");
  ASSERT_TRUE(c->records);
  // A record has values for the four source columns alone; group and calculated fields are left
  // out. Date is not shared, so it is written as a date instead of an index.
  EXPECT_TRUE(c->records->starts_with("<r><d v=\"2024-02-10T00:00:00\"/><x v=\"0\"/><x v=\"0\"/><x v=\"0\"/></r>"))
      << *c->records;
}

// The first and last labels are the bounds. Days list a full leap year, so 366 + 2 = 368, and
// since index 0 is the lower bound, index 60 is the sixtieth day: 31 + 29 leads to 29-Feb.
TEST(PivotCache, GroupItemLabels) {
  auto days = pv::group_items(false, PivotDateGroup::Days, 45292, 45293);
  ASSERT_EQ(days.size(), 368u);
  EXPECT_EQ(days[1], "1-Jan");
  EXPECT_EQ(days[60], "29-Feb");
  EXPECT_EQ(days[366], "31-Dec");
  EXPECT_EQ(pv::group_items(false, PivotDateGroup::Quarters, 45292, 45293),
            (std::vector<std::string>{"<1/1/2024", "Qtr1", "Qtr2", "Qtr3", "Qtr4", ">1/2/2024"}));
  // The end is exclusive. Serial 46023 is 1/1/2026, so the years stop at 2025.
  EXPECT_EQ(pv::group_items(false, PivotDateGroup::Years, 45292, 46023),
            (std::vector<std::string>{"<1/1/2024", "2024", "2025", ">1/1/2026"}));
  // Serials outside the range of dates appear in the bounds as bare numbers, and the years shrink
  // to a single 1900 in place of a huge list.
  EXPECT_EQ(pv::group_items(false, PivotDateGroup::Years, -5, 3000000),
            (std::vector<std::string>{"<-5", "1900", ">3000000"}));
}

// The date flag changes how a number is written, but not its label, so 45352 is a date in the XML
// and "45352" as a label. A negative serial has no date and is written as a number even with the
// flag set. Escaping applies to the XML and not to the label.
TEST(PivotCache, ItemXmlAndLabels) {
  struct Case {
    Value v;
    bool date;
    const char* xml;
    const char* label;
  } cases[] = {
      {Value(), false, "<m/>", "(blank)"},
      {Value(1.5), false, "<n v=\"1.5\"/>", "1.5"},
      {Value(45352.0), true, "<d v=\"2024-03-01T00:00:00\"/>", "45352"},
      {Value(45352.75), true, "<d v=\"2024-03-01T18:00:00\"/>", "45352.75"},
      {Value(-1.0), true, "<n v=\"-1\"/>", "-1"},
      {Value("a<&\"b"), false, "<s v=\"a&lt;&amp;&quot;b\"/>", "a<&\"b"},
      {Value(true), false, "<b v=\"1\"/>", "TRUE"},
      {Value(false), false, "<b v=\"0\"/>", "FALSE"},
      {Value(core::value::CellError::NA), false, "<e v=\"#N/A\"/>", "#N/A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pv::item_xml(c.v, false, c.date), c.xml);
    EXPECT_EQ(pv::label(c.v), c.label);
  }
}

// Tests two limits. BER is column 1500, so the first source has 1500 records of 1500 fields, and
// the cache is built with its record count but without record XML. Past ten million cells no cache
// is built at all.
TEST(PivotCache, Limits) {
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  for (std::uint32_t c = 0; c < 1500; ++c) s->set_value({0, c}, Value("H" + std::to_string(c)));
  for (std::uint32_t r = 1; r <= 1500; ++r) s->set_value({r, 0}, Value(double(r)));
  PivotTable t;
  t.source = "A1:BER1501";
  auto c = pv::build_cache(wb, t, 0);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->record_count, 1500u);
  EXPECT_FALSE(c->records);
  // Ten columns by 1,000,001 rows make 10,000,010 cells, just over the limit. One row fewer gives
  // exactly 10,000,000, which is still accepted, and the header row is part of the count.
  t.source = "A1:J1000001";
  EXPECT_FALSE(pv::build_cache(wb, t, 0));
  EXPECT_EQ(pv::build_cache_or_reason(wb, t, 0).error(), "its source holds more than 10,000,000 cells");
  t.source = "A1:J1000000";
  EXPECT_TRUE(pv::build_cache(wb, t, 0));
}

// ------------------------------------------------------------------ writing

pv::Cache numbers_cache(bool blank) {
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  s->set_value(A("A1"), Value("N"));
  s->set_value(A("A2"), Value(3.0));
  s->set_value(A("A3"), Value(7.0));
  if (blank) s->set_value(A("B4"), Value(1.0));
  PivotTable t;
  t.source = "A1:A4";
  if (blank) t.source = "A1:B4";
  return *pv::build_cache(wb, t, 0);
}

// A blank among the numbers adds containsBlank and drops containsSemiMixedTypes="0". The
// relationship id decides the rest: given one, the definition links to its records and states
// their count, and without one it says saveData="0" and gives no count.
TEST(PivotWrite, SharedItemsAttributes) {
  auto plain = pv::cache_definition_xml(numbers_cache(false), false, "rId1");
  EXPECT_NE(plain.find("<cacheField name=\"N\" numFmtId=\"0\"><sharedItems containsSemiMixedTypes=\"0\" "
                       "containsString=\"0\" containsNumber=\"1\" containsInteger=\"1\" minValue=\"3\" "
                       "maxValue=\"7\"/></cacheField>"),
            std::string::npos)
      << plain;
  EXPECT_NE(plain.find(" r:id=\"rId1\" recordCount=\"2\" refreshOnLoad=\"1\" refreshedBy=\"Tallymor\""),
            std::string::npos);
  auto blank = pv::cache_definition_xml(numbers_cache(true), false, "");
  EXPECT_NE(blank.find("<sharedItems containsString=\"0\" containsBlank=\"1\" containsNumber=\"1\" "
                       "containsInteger=\"1\" minValue=\"3\" maxValue=\"7\"/>"),
            std::string::npos)
      << blank;
  EXPECT_NE(blank.find(" saveData=\"0\" refreshOnLoad=\"1\""), std::string::npos);
  EXPECT_EQ(blank.find("recordCount"), std::string::npos);
}

// Rows ask for months before years, the reverse of the earlier cache test, yet the months still go
// on the column and the years on the added field 1. The largest date stays 2024-04-18 while the
// group ends a day later. The formula is stored without its equals sign.
TEST(PivotWrite, DateGroupAndCalculatedFieldDefinitions) {
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  s->set_value(A("A1"), Value("Date"));
  s->set_value(A("A2"), Value(45352.0));
  s->set_value(A("A3"), Value(45400.0));
  PivotTable t;
  t.source = "A1:A3";
  t.rows = {{"Date", PivotSort::Asc, PivotDateGroup::Months, {}}, {"Date", PivotSort::Asc, PivotDateGroup::Years, {}}};
  t.calculated_fields = {{"Twice", "=Date*2"}};
  auto c = pv::build_cache(wb, t, 0);
  ASSERT_TRUE(c);
  auto x = pv::cache_definition_xml(*c, false, "");
  EXPECT_NE(x.find("<cacheField name=\"Date\" numFmtId=\"14\"><sharedItems containsSemiMixedTypes=\"0\" "
                   "containsNonDate=\"0\" containsDate=\"1\" containsString=\"0\" minDate=\"2024-03-01T00:00:00\" "
                   "maxDate=\"2024-04-18T00:00:00\"/><fieldGroup par=\"1\" base=\"0\"><rangePr groupBy=\"months\" "
                   "startDate=\"2024-03-01T00:00:00\" endDate=\"2024-04-19T00:00:00\"/><groupItems count=\"14\">"
                   "<s v=\"&lt;3/1/2024\"/><s v=\"Jan\"/>"),
            std::string::npos)
      << x;
  EXPECT_NE(x.find("<cacheField name=\"Years\" numFmtId=\"14\" databaseField=\"0\"><fieldGroup base=\"0\">"
                   "<rangePr groupBy=\"years\""),
            std::string::npos)
      << x;
  EXPECT_NE(x.find("<cacheField name=\"Twice\" numFmtId=\"0\" formula=\"Date*2\" databaseField=\"0\"></cacheField>"),
            std::string::npos)
      << x;
}

// Builds the table XML straight from the sample workbook, without saving. The cache is resolved
// from Report, so sources must name the Data sheet. The 3 comes out as the cacheId, and the
// callback plays the styles part: it knows "0.0" as 170 and no other code, which then gets no
// numFmtId.
struct Built {
  Workbook wb = data_book();
  PivotTable t;
  std::string xml() {
    auto c = pv::build_cache(wb, t, 1);
    EXPECT_TRUE(c);
    return c ? pv::table_xml(t, *c, 3, 0, [](std::string_view code) -> std::optional<std::uint32_t> {
      if (code == "0.0") return 170;
      return std::nullopt;
    })
             : "";
  }
};

// With a column field, the first data row moves down one for it and one more for the value
// captions, so one column field and two values give 3. Two values alone add the -2 entry to the
// column fields but leave the row at 1. Tabular uses one column for each row field, three here,
// while Compact puts them all in one, and no row fields give 0.
TEST(PivotWrite, LocationAndColFields) {
  struct Case {
    int rows, cols, values;
    PivotLayout layout;
    std::string location, col_fields;
  } cases[] = {
      {1, 0, 1, PivotLayout::Compact, "<location ref=\"B4\" firstHeaderRow=\"1\" firstDataRow=\"1\" firstDataCol=\"1\"/>",
       ""},
      {1, 0, 2, PivotLayout::Compact, "<location ref=\"B4\" firstHeaderRow=\"1\" firstDataRow=\"1\" firstDataCol=\"1\"/>",
       "<colFields count=\"1\"><field x=\"-2\"/></colFields>"},
      {1, 1, 2, PivotLayout::Compact, "<location ref=\"B4\" firstHeaderRow=\"1\" firstDataRow=\"3\" firstDataCol=\"1\"/>",
       "<colFields count=\"2\"><field x=\"1\"/><field x=\"-2\"/></colFields>"},
      {3, 0, 1, PivotLayout::Tabular, "<location ref=\"B4\" firstHeaderRow=\"1\" firstDataRow=\"1\" firstDataCol=\"3\"/>",
       ""},
      {3, 0, 1, PivotLayout::Compact, "<location ref=\"B4\" firstHeaderRow=\"1\" firstDataRow=\"1\" firstDataCol=\"1\"/>",
       ""},
      {0, 0, 1, PivotLayout::Compact, "<location ref=\"B4\" firstHeaderRow=\"1\" firstDataRow=\"1\" firstDataCol=\"0\"/>",
       ""},
  };
  for (const auto& c : cases) {
    Built b;
    b.t.source = "Data!A1:C9";
    b.t.anchor = A("B4");
    b.t.layout = c.layout;
    const char* row_names[] = {"Region", "Region", "Region"};
    for (int i = 0; i < c.rows; ++i) b.t.rows.push_back({row_names[i], PivotSort::None, PivotDateGroup::None, {}});
    if (c.cols) b.t.columns.push_back({"Rep", PivotSort::None, PivotDateGroup::None, {}});
    for (int i = 0; i < c.values; ++i) b.t.values.push_back({"Sales", PivotFunc::Sum, "", PivotShowAs::Normal, {}});
    auto x = b.xml();
    EXPECT_NE(x.find(c.location), std::string::npos) << c.rows << c.cols << c.values << "\n" << x;
    if (c.col_fields.empty()) EXPECT_EQ(x.find("<colFields"), std::string::npos);
    else EXPECT_NE(x.find(c.col_fields), std::string::npos) << x;
  }
}

// The ref starts at the anchor B4 and borrows the lower right corner of the last range, with row
// and column each held at or beyond the anchor. A1:C2 keeps column C but its row 2 is raised to 4,
// giving B4:C4. When nothing is left beyond the anchor, the single cell is written.
TEST(PivotWrite, RefFromTheLastRange) {
  struct Case {
    std::optional<RangeRef> last;
    const char* ref;
  } cases[] = {{R("A1:F20"), "B4:F20"}, {R("A1:A2"), "B4"}, {R("A1:C2"), "B4:C4"}, {std::nullopt, "B4"}};
  for (const auto& c : cases) {
    Built b;
    b.t.source = "Data!A1:C9";
    b.t.anchor = A("B4");
    b.t.last_range = c.last;
    EXPECT_NE(b.xml().find("<location ref=\"" + std::string(c.ref) + "\""), std::string::npos) << c.ref;
  }
}

// Mixes letter case throughout, since fields and items are matched without regard to it. A filter
// on Region, which is on rows, hides items there, while one on Rep, which is on no axis, makes it
// a page field.
TEST(PivotWrite, FiltersValuesAndStyle) {
  Built b;
  b.t.name = " ";
  b.t.source = "Data!A1:C9";
  b.t.style = "";
  b.t.rows = {{"Region", PivotSort::Desc, PivotDateGroup::None, {"WEST"}}};
  b.t.filters = {{"region", std::vector<std::string>{"east", "North"}},
                 {"Rep", std::vector<std::string>{"Bob"}},
                 {"rep", std::vector<std::string>{"Ann", "Bob"}}};
  // A blank name gets a generated caption. That takes "Sum of Sales" before the second value,
  // which asks for the same and becomes "Sum of Sales2". The third format is unknown to the
  // callback, so no numFmtId is written. The fourth names no column and is dropped, which leaves a
  // count of three.
  b.t.values = {{"Sales", PivotFunc::Sum, "", PivotShowAs::Rank, {}},
                {"sales", PivotFunc::Sum, "Sum of Sales", PivotShowAs::RunningTotal, "0.0"},
                {"Sales", PivotFunc::CountNumbers, "", PivotShowAs::PercentOfColumnTotal, "0.000"},
                {"Nothing", PivotFunc::Sum, "", PivotShowAs::Normal, {}}};
  auto x = b.xml();
  EXPECT_NE(x.find(" name=\"PivotTable1\" cacheId=\"3\""), std::string::npos) << x;
  // Region: West, east, North; "east" and "North" are kept, West hidden and collapsed.
  EXPECT_NE(x.find("<pivotField axis=\"axisRow\" showAll=\"0\" sortType=\"descending\"><items count=\"4\">"
                   "<item x=\"0\" h=\"1\" sd=\"0\"/><item x=\"1\"/><item x=\"2\"/><item t=\"default\"/></items>"
                   "</pivotField>"),
            std::string::npos)
      << x;
  // Rep is a page field that keeps its first filter: one label, so an item and nothing hidden.
  EXPECT_NE(x.find("<pivotField axis=\"axisPage\" showAll=\"0\"><items count=\"3\"><item x=\"0\"/><item x=\"1\"/>"
                   "<item t=\"default\"/></items></pivotField>"),
            std::string::npos)
      << x;
  // Bob is item 1 because Ann is met first in the data.
  EXPECT_NE(x.find("<pageFields count=\"1\"><pageField fld=\"1\" item=\"1\" hier=\"-1\"/></pageFields>"),
            std::string::npos);
  EXPECT_NE(x.find("rowPageCount=\"1\" colPageCount=\"1\"/>"), std::string::npos);
  EXPECT_NE(x.find("<pivotField dataField=\"1\" showAll=\"0\"/>"), std::string::npos) << x;
  // Rank exists only in the extension element, so the first field has no showDataAs, unlike the
  // running total after it.
  EXPECT_NE(x.find("<dataFields count=\"3\"><dataField name=\"Sum of Sales\" fld=\"2\" baseField=\"0\" baseItem=\"0\">"
                   "<extLst><ext uri=\"{E15A36E0-9728-4e99-A89B-3F7291B0FE68}\" "
                   "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
                   "<x14:dataField pivotShowAs=\"rankDescending\"/></ext></extLst></dataField>"
                   "<dataField name=\"Sum of Sales2\" fld=\"2\" showDataAs=\"runTotal\" baseField=\"0\" baseItem=\"0\" "
                   "numFmtId=\"170\"/>"
                   "<dataField name=\"Count of Sales\" fld=\"2\" subtotal=\"countNums\" showDataAs=\"percentOfCol\" "
                   "baseField=\"0\" baseItem=\"0\"/></dataFields>"),
            std::string::npos)
      << x;
  EXPECT_NE(x.find("<pivotTableStyleInfo showRowHeaders=\"1\""), std::string::npos);
}

// Two of three regions are kept, so the field allows several items and marks North as hidden. A
// page field can name one item at most, so neither entry at the end has an item number.
TEST(PivotWrite, PageFieldSelectingSeveral) {
  Built b;
  b.t.source = "Data!A1:C9";
  b.t.filters = {{"Region", std::vector<std::string>{"East", "West"}}, {"Rep", std::vector<std::string>{}}};
  auto x = b.xml();
  EXPECT_NE(x.find("<pivotField axis=\"axisPage\" multipleItemSelectionAllowed=\"1\" showAll=\"0\"><items count=\"4\">"
                   "<item x=\"0\"/><item x=\"1\"/><item x=\"2\" h=\"1\"/><item t=\"default\"/></items></pivotField>"),
            std::string::npos)
      << x;
  // Selecting nothing would hide everything: nothing is hidden.
  EXPECT_NE(x.find("<pivotField axis=\"axisPage\" showAll=\"0\"><items count=\"3\"><item x=\"0\"/><item x=\"1\"/>"),
            std::string::npos)
      << x;
  EXPECT_NE(x.find("<pageField fld=\"0\" hier=\"-1\"/><pageField fld=\"1\" hier=\"-1\"/>"), std::string::npos);
}

// A table whose source is not found is saved without pivot parts and reported in the notes. It
// comes first in the list, so the numbering also shows that it takes none: the two good tables are
// numbers 1 and 2.
TEST(PivotWrite, PartsOfASave) {
  Workbook wb = data_book();
  auto* rep = wb.sheet_mut(1);
  PivotTable gone;
  gone.name = "Gone";
  gone.source = "Missing!A1:B2";
  PivotTable a;
  a.name = "First";
  a.source = "Data!$A$1:$C$9";
  a.rows = {{"Region", PivotSort::Asc, PivotDateGroup::None, {}}};
  a.values = {{"Sales", PivotFunc::Sum, "", PivotShowAs::Normal, "0.0"}};
  // Both tables have the same source, and the writer still gives each a cache definition of its
  // own.
  PivotTable b = a;
  b.name = "Second";
  b.anchor = A("H1");
  rep->pivots = {gone, a, b};
  std::vector<std::string> notes;
  auto bytes = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx, &notes);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(notes, std::vector<std::string>{
                       "PivotTable \"Gone\" on sheet \"Report\" was saved as plain cells: its source could not be found"});
  for (const char* p : {"xl/pivotCache/pivotCacheDefinition1.xml", "xl/pivotCache/pivotCacheDefinition2.xml",
                        "xl/pivotCache/pivotCacheRecords1.xml", "xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels",
                        "xl/pivotTables/pivotTable1.xml", "xl/pivotTables/pivotTable2.xml",
                        "xl/pivotTables/_rels/pivotTable2.xml.rels"})
    EXPECT_TRUE(has_part(*bytes, p)) << p;
  EXPECT_FALSE(has_part(*bytes, "xl/pivotTables/pivotTable3.xml"));
  const std::string book = part(*bytes, "xl/workbook.xml");
  EXPECT_NE(book.find("/><pivotCaches><pivotCache cacheId=\"1\" r:id=\""), std::string::npos) << book;
  EXPECT_NE(book.find("<calcPr"), std::string::npos);
  // The workbook schema fixes the order of its child elements, and pivotCaches has to come after
  // calcPr.
  EXPECT_LT(book.find("<calcPr"), book.find("<pivotCaches>"));
  const std::string sheet_rels = part(*bytes, "xl/worksheets/_rels/sheet2.xml.rels");
  EXPECT_NE(sheet_rels.find("Target=\"../pivotTables/pivotTable1.xml\""), std::string::npos);
  EXPECT_NE(sheet_rels.find("Target=\"../pivotTables/pivotTable2.xml\""), std::string::npos);
  EXPECT_NE(part(*bytes, "xl/pivotTables/_rels/pivotTable2.xml.rels")
                .find("Target=\"../pivotCache/pivotCacheDefinition2.xml\""),
            std::string::npos);
  const std::string types = part(*bytes, "[Content_Types].xml");
  EXPECT_NE(types.find("<Override PartName=\"/xl/pivotTables/pivotTable2.xml\" "
                       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.pivotTable+xml\"/>"),
            std::string::npos);
  EXPECT_NE(types.find("pivotCacheRecords+xml"), std::string::npos);
  // The value format has its id in the styles part and in the table.
  const std::string styles = part(*bytes, "xl/styles.xml");
  EXPECT_NE(styles.find("formatCode=\"0.0\""), std::string::npos);
  EXPECT_NE(part(*bytes, "xl/pivotTables/pivotTable1.xml").find(" numFmtId=\"1"), std::string::npos);

  // And back.
  auto back = xlsx::read::read_xlsx(*bytes);
  ASSERT_TRUE(back) << back.error().display();
  const auto& got = back->first.sheets[1]->pivots;
  ASSERT_EQ(got.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // The id and the last range are set on reading and the empty value name comes back as its
    // generated caption, so these are adjusted first. All other fields must match exactly.
    PivotTable want = i ? b : a;
    want.id = got[i].id;
    want.last_range = got[i].last_range;
    want.values[0].name = "Sum of Sales";
    want.rows[0].sort = PivotSort::Asc;
    EXPECT_EQ(got[i], want) << i;
  }
}

// A table read from a file comes back as read: the order of unsorted items, value formats
// (built-in and custom) and the rest of what the reader takes.
TEST(PivotWrite, SavedAsRead) {
  Workbook wb = data_book();
  PivotTable t;
  t.name = "Kept";
  t.source = "Data!$A$1:$C$9";
  t.anchor = A("B4");
  t.layout = PivotLayout::Tabular;
  t.subtotals = false;
  t.grand_totals_cols = false;
  t.style = "PivotStyleMedium9";
  t.rows = {{"Region", PivotSort::None, PivotDateGroup::None, {"West"}},
            {"Rep", PivotSort::Desc, PivotDateGroup::None, {}}};
  // Region's order names an item that is not in the data and leaves out West. Unknown items are
  // dropped and unlisted ones follow at the end. Rep is sorted, so its order is not expected back.
  t.item_orders = {{"region", {"North", "East", "Nowhere"}}, {"Rep", {"Bob", "Ann"}}};
  t.values = {{"Sales", PivotFunc::Sum, "Total", PivotShowAs::Normal, "#,##0"},
              {"Sales", PivotFunc::Average, "Mean", PivotShowAs::PercentOfGrandTotal, "0.0%;[Red]-0.0%"}};
  t.filters = {{"Region", std::vector<std::string>{"East", "North"}}};
  wb.sheet_mut(1)->pivots = {t};
  auto bytes = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
  ASSERT_TRUE(bytes);
  const std::string table = part(*bytes, "xl/pivotTables/pivotTable1.xml");
  // The cache lists West, east, North as met in the source: North (2), east (1), then West (0).
  EXPECT_NE(table.find("<items count=\"3\"><item x=\"2\"/><item x=\"1\"/><item x=\"0\" h=\"1\" sd=\"0\"/></items>"),
            std::string::npos)
      << table;
  // "#,##0" is the built-in format 3, while the second value's code is custom and gets 164, the
  // first id after the built-in range.
  EXPECT_NE(table.find("name=\"Total\" fld=\"2\" baseField=\"0\" baseItem=\"0\" numFmtId=\"3\""), std::string::npos)
      << table;
  EXPECT_NE(table.find("name=\"Mean\" fld=\"2\" subtotal=\"average\" showDataAs=\"percentOfTotal\" baseField=\"0\" "
                       "baseItem=\"0\" numFmtId=\"164\""),
            std::string::npos)
      << table;
  auto back = xlsx::read::read_xlsx(*bytes);
  ASSERT_TRUE(back) << back.error().display();
  ASSERT_EQ(back->first.sheets[1]->pivots.size(), 1u);
  PivotTable got = back->first.sheets[1]->pivots[0];
  PivotTable want = t;
  want.id = got.id;
  want.last_range = got.last_range;
  // The item missing from the source is gone; a sorted field's order is its sort.
  want.item_orders = {{"Region", {"North", "east", "West"}}};
  want.filters = {{"Region", std::vector<std::string>{"North", "east"}}};  // in item order
  EXPECT_EQ(got, want);
}

// A workbook without pivot tables must show no trace of them. A writer that was given nothing
// returns empty text and also leaves the workbook's relationships alone.
TEST(PivotWrite, NoPivotsNoParts) {
  Workbook wb = data_book();
  auto bytes = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(part(*bytes, "xl/workbook.xml").find("pivotCaches"), std::string::npos);
  EXPECT_EQ(part(*bytes, "[Content_Types].xml").find("pivot"), std::string::npos);
  pv::PivotWriter w;
  xlsx::write::Rels r;
  EXPECT_EQ(w.workbook_xml(r), "");
  EXPECT_TRUE(r.empty());
}

// Same oversized source as in the limits test, taken through a whole save. The definition is still
// written, but without a relationship id, and neither the records part nor the definition's
// relationships part may exist.
TEST(PivotWrite, LargeSourceWritesNoRecords) {
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  for (std::uint32_t c = 0; c < 1500; ++c) s->set_value({0, c}, Value("H" + std::to_string(c)));
  for (std::uint32_t r = 1; r <= 1500; ++r) s->set_value({r, 0}, Value(double(r)));
  PivotTable t;
  t.source = "A1:BER1501";
  // The source fills columns 1 to 1500 of this same sheet. BET is column 1502, so the table stands
  // clear of its own data.
  t.anchor = A("BET1");
  t.values = {{"H0", PivotFunc::Sum, "", PivotShowAs::Normal, {}}};
  s->pivots = {t};
  auto bytes = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
  ASSERT_TRUE(bytes);
  const std::string def = part(*bytes, "xl/pivotCache/pivotCacheDefinition1.xml");
  EXPECT_NE(def.find("<pivotCacheDefinition xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                     "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" saveData=\"0\" "
                     "refreshOnLoad=\"1\""),
            std::string::npos)
      << def.substr(0, 400);
  EXPECT_FALSE(has_part(*bytes, "xl/pivotCache/pivotCacheRecords1.xml"));
  EXPECT_FALSE(has_part(*bytes, "xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels"));
}

}  // namespace
}  // namespace pivot_test
