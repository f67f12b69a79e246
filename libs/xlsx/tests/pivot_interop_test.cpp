// Pivot tables checked by other programs: saved files through xmllint and openpyxl, and a
// data pilot made by LibreOffice read back. Each skips when its tool is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "model/sheet.h"
#include "xlsx/package.h"
#include "xlsx/pivot.h"
#include "xlsx/read.h"
#include "xlsx/write.h"

namespace {

using core::addr::CellRef;
using core::value::Value;
using model::features::PivotDateGroup;
using model::features::PivotField;
using model::features::PivotFilter;
using model::features::PivotFunc;
using model::features::PivotShowAs;
using model::features::PivotSort;
using model::features::PivotTable;
using model::features::PivotValue;
using model::workbook::Workbook;
namespace fs = std::filesystem;

// Collects what the command writes to standard output; callers append 2>&1 when they want its
// errors in the failure message too. The command goes through the shell, so its paths must contain
// nothing that the shell would split or expand.
std::string run(const std::string& cmd, int* rc = nullptr) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // This is the wait status of the shell, not a plain exit code: an exit code of 1 arrives as
    // 256. Compare it with 0 only. Closing also waits for the command, so the files it writes are
    // complete when run() returns.
    int status = ::pclose(p);
    if (rc) *rc = status;
  } else if (rc) {
    *rc = -1;
  }
  return out;
}

// Silences the probe and looks only at its success. A missing program makes the shell exit with
// 127, which counts as not installed, the same as a Python module that fails to import.
bool have(const std::string& probe) { return std::system((probe + " >/dev/null 2>&1").c_str()) == 0; }

// Ties the working files to the scope of a test, so that an early return from a failed ASSERT or a
// skip needs no cleanup of its own.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp replaces the six X's in place, so the template has to be a writable string, and t
    // holds the real name only after the call.
    std::string t = (fs::temp_directory_path() / "tallymor-pivot-XXXXXX").string();
    path = ::mkdtemp(t.data()) ? fs::path(t) : fs::temp_directory_path();
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// The stream is a temporary and closes at the end of the statement, so everything is on disk
// before the next command reads the file.
void spit(const fs::path& p, std::span<const std::uint8_t> bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Every XML part through xmllint; then the pivot tables as openpyxl sees them.
constexpr std::string_view kCheck = R"PY(
import json, subprocess, sys, zipfile
import openpyxl
path = sys.argv[1]
with zipfile.ZipFile(path) as z:
    for n in z.namelist():
        if n.endswith(".xml") or n.endswith(".rels"):
            p = subprocess.run(["xmllint", "--noout", "-"], input=z.read(n), capture_output=True)
            if p.returncode:
                print("xmllint rejects", n, p.stderr.decode())
                sys.exit(1)
wb = openpyxl.load_workbook(path)
out = []
for ws in wb.worksheets:
    for pv in ws._pivots:
        out.append({"sheet": ws.title, "name": pv.name,
                    "cache_fields": [f.name for f in pv.cache.cacheFields],
                    "records": len(pv.cache.records.r) if pv.cache.records is not None else None,
                    "rows": [f.x for f in pv.rowFields], "cols": [f.x for f in pv.colFields],
                    "pages": [p.fld for p in pv.pageFields],
                    "data": [[d.name, d.fld] for d in pv.dataFields]})
print(json.dumps(out))
)PY";

// Builds two sheets, the source table on the first and the pivot table on the second. The expected
// JSON in the test depends on the column order, the number of rows and the order of the fields
// here, so a change to one needs a change to the other.
Workbook sales_book() {
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  s->name = "Data";
  const char* heads[] = {"Date", "Region", "Rep", "Sales"};
  for (std::uint32_t c = 0; c < 4; ++c) s->set_value({0, c}, Value(heads[c]));
  const char* regions[] = {"East", "West", "North"};
  for (std::uint32_t r = 1; r <= 30; ++r) {
    // Date serials count days, and the rows run from 45315 to 45982. Those 667 days cover more
    // than one calendar year, so grouping by years gives more than one item.
    s->set_value({r, 0}, Value(45292.0 + r * 23));
    // Row 1 is West, row 2 North and row 3 East, and so on, ten rows for each region.
    s->set_value({r, 1}, Value(regions[r % 3]));
    s->set_value({r, 2}, Value(r % 2 ? "Ann" : "Bob"));
    // Scrambles the amounts without randomness: row 7 gives 49 and row 8 gives 56 % 50 = 6. Since
    // 7 and 50 share no factor, the 30 amounts all differ.
    s->set_value({r, 3}, Value(double(r * 7 % 50)));
  }
  wb.add_sheet(model::sheet::Sheet::create("Report"));
  PivotTable t;
  // The ampersand has to be escaped in the saved XML and must come back as a plain one; xmllint
  // would reject the part otherwise.
  t.name = "Sales & more";
  // The heading row and 30 data rows, hence row 31. The expected record count of 30 leaves the
  // heading out.
  t.source = "Data!$A$1:$D$31";
  t.anchor = *CellRef::parse("B3");
  t.rows = {{"Region", PivotSort::Asc, PivotDateGroup::None, {"West"}},
            {"Date", PivotSort::Asc, PivotDateGroup::Years, {}},
            {"Date", PivotSort::Asc, PivotDateGroup::Months, {}}};
  t.filters = {{"Rep", std::vector<std::string>{"Ann"}}};
  // Sales appears twice with different display modes, so data fields must be told apart by
  // position and name, not by their source column.
  t.values = {{"Sales", PivotFunc::Sum, "Total", PivotShowAs::Normal, "#,##0.0"},
              {"Sales", PivotFunc::Sum, "Rank", PivotShowAs::Rank, std::nullopt},
              {"Bonus", PivotFunc::Sum, "Bonus", PivotShowAs::Normal, std::nullopt}};
  // Bonus is no column of the source range. The third value above refers to this definition by
  // name, so the two spellings must agree.
  t.calculated_fields = {{"Bonus", "=Sales*0.1"}};
  wb.sheet_mut(1)->pivots.push_back(t);
  return wb;
}

TEST(PivotInterop, OtherReadersSeeTheSavedTables) {
  // Both tools are needed, as the script runs xmllint itself. The interpreter is named by its full
  // path here and in the command below, so the probe tests the same Python that later runs the
  // script.
  if (!have("/usr/bin/python3 -c 'import openpyxl'") || !have("xmllint --version"))
    GTEST_SKIP() << "python3 with openpyxl or xmllint is not installed";
  TempDir dir;
  Workbook wb = sales_book();
  auto bytes = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
  ASSERT_TRUE(bytes);
  // The script reads the saved file from disk, so both files must be written before run() is
  // called.
  spit(dir.path / "pivot.xlsx", *bytes);
  std::ofstream(dir.path / "check.py") << kCheck;
  int rc = 0;
  const std::string out =
      run("/usr/bin/python3 " + (dir.path / "check.py").string() + " " + (dir.path / "pivot.xlsx").string() + " 2>&1",
          &rc);
  // The script exits with 1 when xmllint rejects a part, and an exception in openpyxl also gives a
  // nonzero status. The output then holds the reason, since errors are merged into it.
  ASSERT_EQ(rc, 0) << out;
  // Parsing without exceptions returns a discarded value for bad input, so a stray warning in the
  // output shows up as a test failure with the text beside it.
  auto got = nlohmann::json::parse(out, nullptr, false);
  ASSERT_FALSE(got.is_discarded()) << out;
  // Field numbers index cache_fields: Date 0, Region 1, Rep 2, Sales 3, then the added Years 4 and
  // Bonus 5. Rows of 1, 4, 0 are therefore Region, Years and Date, the last carrying the months.
  // The -2 is the format's marker for the data fields themselves, placed on columns because there
  // are several.
  const nlohmann::json want = nlohmann::json::parse(R"([{"sheet": "Report", "name": "Sales & more",
      "cache_fields": ["Date", "Region", "Rep", "Sales", "Years", "Bonus"], "records": 30,
      "rows": [1, 4, 0], "cols": [-2], "pages": [2],
      "data": [["Total", 3], ["Rank", 3], ["Bonus", 5]]}])");
  EXPECT_EQ(got, want) << out;
}

// A data pilot of an OpenDocument spreadsheet, converted by LibreOffice.
constexpr std::string_view kOds = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2">
<office:body><office:spreadsheet>
<table:table table:name="Data">
<table:table-row><table:table-cell office:value-type="string"><text:p>Region</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Rep</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Month</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Sales</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>East</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Ann</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Jan</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="10"><text:p>10</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>West</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Bob</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Feb</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="20"><text:p>20</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>North</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Ann</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Mar</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="40"><text:p>40</text:p></table:table-cell></table:table-row>
</table:table>
<table:table table:name="Report"><table:table-row><table:table-cell/></table:table-row></table:table>
<table:data-pilot-tables>
<table:data-pilot-table table:name="By region" table:target-range-address="Report.A3:Report.F12" table:buttons="Report.A1">
<table:source-cell-range table:cell-range-address="Data.A1:Data.D4"/>
<table:data-pilot-field table:source-field-name="Rep" table:orientation="page"/>
<table:data-pilot-field table:source-field-name="Region" table:orientation="row"/>
<table:data-pilot-field table:source-field-name="Month" table:orientation="column"/>
<table:data-pilot-field table:source-field-name="Sales" table:orientation="data" table:function="sum"/>
<table:data-pilot-field table:source-field-name="Sales" table:orientation="data" table:function="count"/>
</table:data-pilot-table>
</table:data-pilot-tables>
</office:spreadsheet></office:body></office:document-content>)";

// Shared by the LibreOffice test and the handwritten package, so both must describe the same
// table. A failed ASSERT in here returns from this helper only; the calling test goes on.
void expect_data_pilot(const PivotTable& t) {
  EXPECT_EQ(t.name, "By region");
  EXPECT_EQ(t.source, "Data!$A$1:$D$4");
  // The sizes are asserted before indexing, so a table that was read without its fields fails here
  // instead of reading past the end.
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0].source_col, "Region");
  ASSERT_EQ(t.columns.size(), 1u);
  EXPECT_EQ(t.columns[0].source_col, "Month");
  // The page field has no selection, which is read as nullopt, distinct from a list of chosen
  // items as in sales_book().
  EXPECT_EQ(t.filters, (std::vector<PivotFilter>{{"Rep", std::nullopt}}));
  // One column summed and counted gives two separate values, and their order is that of the data
  // fields in the file.
  ASSERT_EQ(t.values.size(), 2u);
  EXPECT_EQ(t.values[0].source_col, "Sales");
  EXPECT_EQ(t.values[0].func, PivotFunc::Sum);
  EXPECT_EQ(t.values[1].source_col, "Sales");
  EXPECT_EQ(t.values[1].func, PivotFunc::Count);
}

TEST(PivotInterop, LibreOfficeDataPilotReads) {
  // An environment variable decides this, not a probe for the program, so having LibreOffice
  // installed is not enough to start these slow checks.
  if (!std::getenv("TALLYMOR_SOFFICE")) GTEST_SKIP() << "LibreOffice checks run from scripts/interop.sh";
  TempDir dir;
  xlsx::package::ZipOut z;
  // An OpenDocument file is itself a ZIP package, so the writer under test also makes the input:
  // the type, the content and a manifest that lists it.
  ASSERT_TRUE(z.add("mimetype", std::string_view("application/vnd.oasis.opendocument.spreadsheet")));
  ASSERT_TRUE(z.add("content.xml", kOds));
  ASSERT_TRUE(z.add("META-INF/manifest.xml",
                    std::string_view(R"(<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>
<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
</manifest:manifest>)")));
  auto ods = std::move(z).finish();
  ASSERT_TRUE(ods);
  spit(dir.path / "pilot.ods", *ods);
  int rc = 0;
  // Setting HOME to the test's directory gives LibreOffice a fresh profile there, apart from the
  // user's own settings and from an instance already using them.
  const std::string out = run("cd " + dir.path.string() + " && HOME=" + dir.path.string() +
                                  " soffice --headless --convert-to xlsx --outdir . pilot.ods 2>&1",
                              &rc);
  // Whether the converted file exists is what decides, and the program's output explains its
  // absence.
  ASSERT_TRUE(fs::exists(dir.path / "pilot.xlsx")) << out;
  std::ifstream in(dir.path / "pilot.xlsx", std::ios::binary);
  // The extra parentheses around the first iterator matter: without them the line would declare a
  // function instead of a vector.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto got = xlsx::read::read_xlsx(bytes);
  ASSERT_TRUE(got) << got.error().display();
  // The pivot table belongs to the sheet it is shown on, Report at index 1, not to Data that feeds
  // it.
  const auto& report = got->first.sheets[1]->pivots;
  // A table the reader could not take is missing from the list, so the first warning is printed to
  // help find out why.
  ASSERT_EQ(report.size(), 1u) << (got->second.warnings.empty() ? "" : got->second.warnings.front());
  expect_data_pilot(report[0]);
}

// A table as read from a file (its items in the file's own order) saved by us: LibreOffice
// lays it out as the original did. (It does not apply value formats of data fields.)
TEST(PivotInterop, LibreOfficeLaysOutTheSavedTable) {
  if (!std::getenv("TALLYMOR_SOFFICE")) GTEST_SKIP() << "LibreOffice checks run from scripts/interop.sh";
  TempDir dir;
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  s->name = "Data";
  s->set_value({0, 0}, Value("Region"));
  s->set_value({0, 1}, Value("Sales"));
  const char* regions[] = {"East", "West", "North"};
  for (std::uint32_t r = 1; r <= 6; ++r) {
    // With six rows each region occurs twice, three rows apart: East in rows 1 and 4, West in 2
    // and 5, North in 3 and 6.
    s->set_value({r, 0}, Value(regions[(r - 1) % 3]));
    // The sums follow from the row numbers: East 5 × 1000.25 = 5001.25, West 7 × 1000.25 =
    // 7001.75, North 9 × 1000.25 = 9002.25, and 21 × 1000.25 = 21005.25 in total. The quarter is
    // exact in binary, so no rounding disturbs the text comparison.
    s->set_value({r, 1}, Value(r * 1000.25));
  }
  wb.add_sheet(model::sheet::Sheet::create("Report"));
  PivotTable t;
  t.name = "Ordered";
  t.source = "Data!$A$1:$B$7";
  t.anchor = *CellRef::parse("A3");
  // No sort is set, so the order of the items has to come from item_orders.
  t.rows = {{"Region", PivotSort::None, PivotDateGroup::None, {}}};
  // Neither the alphabetical order (East, North, West) nor the order of appearance in the data
  // (East, West, North), so the check below passes only if this list reaches the layout.
  t.item_orders = {{"Region", {"North", "East", "West"}}};
  t.values = {{"Sales", PivotFunc::Sum, "Total", PivotShowAs::Normal, "#,##0.00"}};
  wb.sheet_mut(1)->pivots.push_back(t);
  auto bytes = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
  ASSERT_TRUE(bytes);
  spit(dir.path / "ordered.xlsx", *bytes);
  int rc = 0;
  // The second sheet as shown, comma-separated.
  const std::string out = run("cd " + dir.path.string() + " && HOME=" + dir.path.string() +
                                  " soffice --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,"
                                  "false,true,true,false,false,2' --outdir . ordered.xlsx 2>&1",
                              &rc);
  // The exported file may carry the sheet's name or just the workbook's, so both names are tried
  // before the test gives up.
  fs::path csv = dir.path / "ordered-Report.csv";
  if (!fs::exists(csv)) csv = dir.path / "ordered.csv";
  ASSERT_TRUE(fs::exists(csv)) << out;
  std::ifstream in(csv);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Without quotes and thousands separators, whether or not the value format is applied.
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bounds check lets the condition below look up to three characters ahead near the end of
    // the text.
    const auto digit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
    // In "9,002.25" the comma has digits before it and one and three places after it, so it goes;
    // in "North,9002.25" a letter comes before it, so it stays. This relies on each line having a
    // single number: a comma between two numeric cells could be taken for a separator too.
    if (text[i] == '"' || (text[i] == ',' && i > 0 && digit(i - 1) && digit(i + 1) && digit(i + 3))) continue;
    shown += text[i];
  }
  // Label and sum are searched together, so a region with the wrong amount is reported as not
  // found.
  const auto north = shown.find("North,9002.25"), east = shown.find("East,5001.25"), west = shown.find("West,7001.75");
  ASSERT_NE(north, std::string::npos) << text;
  ASSERT_NE(east, std::string::npos) << text;
  ASSERT_NE(west, std::string::npos) << text;
  // Positions in the text stand for the order of rows: North, then East, then West, as listed in
  // item_orders.
  EXPECT_LT(north, east) << text;
  EXPECT_LT(east, west) << text;
  // The grand total is looked up by its leading comma alone, because the label before it depends
  // on the program's language.
  EXPECT_NE(shown.find(",21005.25"), std::string::npos) << text;
}

// The same shape as LibreOffice writes it, for machines without LibreOffice.
TEST(PivotInterop, DataPilotShapedPackageReads) {
  // Both namespaces are spliced into the parts below; relationship types are built from the second
  // by adding a slash and the kind.
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  // Makes a relationships part with the single entry rId1, enough for the parts that point to just
  // one other. The workbook has three and is written out in full.
  auto rels = [&](std::string kind, std::string target) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
           rel + "/" + kind + "\" Target=\"" + target + "\"/>\n</Relationships>";
  };
  // The reader has to follow the links from the package to the workbook, from there to the second
  // sheet, on to its pivot table and finally to the cache definition. Both worksheets are empty,
  // so the field names expected by expect_data_pilot() can come only from the cache fields.
  std::vector<std::pair<std::string, std::string>> parts = {
      {"_rels/.rels", rels("officeDocument", "xl/workbook.xml")},
      {"xl/workbook.xml",
       "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
           "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId2\"/><sheet name=\"Report\" sheetId=\"2\" "
           "r:id=\"rId3\"/></sheets><pivotCaches><pivotCache cacheId=\"1\" r:id=\"rId5\"/></pivotCaches></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId2\" Type=\"" +
           rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId3\" Type=\"" + rel +
           "/worksheet\" Target=\"worksheets/sheet2.xml\"/><Relationship Id=\"rId5\" Type=\"" + rel +
           "/pivotCacheDefinition\" Target=\"pivotCache/pivotCacheDefinition1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + main + "\"><sheetData/></worksheet>"},
      {"xl/worksheets/sheet2.xml", "<worksheet xmlns=\"" + main + "\"><sheetData/></worksheet>"},
      {"xl/worksheets/_rels/sheet2.xml.rels", rels("pivotTable", "../pivotTables/pivotTable1.xml")},
      {"xl/pivotTables/_rels/pivotTable1.xml.rels",
       rels("pivotCacheDefinition", "../pivotCache/pivotCacheDefinition1.xml")},
      {"xl/pivotCache/pivotCacheDefinition1.xml",
       "<pivotCacheDefinition xmlns=\"" + main + "\" xmlns:r=\"" + rel +
           "\" r:id=\"rId1\" recordCount=\"3\" createdVersion=\"3\"><cacheSource type=\"worksheet\">"
           "<worksheetSource ref=\"A1:D4\" sheet=\"Data\"/></cacheSource><cacheFields count=\"4\">"
           "<cacheField name=\"Region\" numFmtId=\"0\"><sharedItems count=\"3\"><s v=\"East\"/><s v=\"North\"/>"
           "<s v=\"West\"/></sharedItems></cacheField><cacheField name=\"Rep\" numFmtId=\"0\"><sharedItems "
           "count=\"2\"><s v=\"Ann\"/><s v=\"Bob\"/></sharedItems></cacheField><cacheField name=\"Month\" "
           "numFmtId=\"0\"><sharedItems count=\"3\"><s v=\"Feb\"/><s v=\"Jan\"/><s v=\"Mar\"/></sharedItems>"
           "</cacheField><cacheField name=\"Sales\" numFmtId=\"0\"><sharedItems containsSemiMixedTypes=\"0\" "
           "containsString=\"0\" containsNumber=\"1\" containsInteger=\"1\" minValue=\"10\" maxValue=\"40\" "
           "count=\"3\"><n v=\"10\"/><n v=\"20\"/><n v=\"40\"/></sharedItems></cacheField></cacheFields>"
           "</pivotCacheDefinition>"},
      {"xl/pivotTables/pivotTable1.xml",
       "<pivotTableDefinition xmlns=\"" + main +
           "\" name=\"By region\" cacheId=\"1\" applyNumberFormats=\"0\" dataCaption=\"Values\" "
           "useAutoFormatting=\"0\" itemPrintTitles=\"1\" indent=\"0\" outline=\"1\" outlineData=\"1\" compact=\"0\" "
           "compactData=\"0\"><location ref=\"A6:F15\" firstHeaderRow=\"1\" firstDataRow=\"2\" firstDataCol=\"2\" "
           "rowPageCount=\"1\" colPageCount=\"1\"/><pivotFields count=\"4\"><pivotField axis=\"axisRow\" "
           "compact=\"0\" showAll=\"0\" defaultSubtotal=\"0\"><items count=\"3\"><item x=\"0\"/><item x=\"1\"/>"
           "<item x=\"2\"/></items></pivotField><pivotField axis=\"axisPage\" compact=\"0\" showAll=\"0\" "
           "defaultSubtotal=\"0\"><items count=\"2\"><item x=\"0\"/><item x=\"1\"/></items></pivotField>"
           "<pivotField axis=\"axisCol\" compact=\"0\" showAll=\"0\" defaultSubtotal=\"0\"><items count=\"3\">"
           "<item x=\"0\"/><item x=\"1\"/><item x=\"2\"/></items></pivotField><pivotField dataField=\"1\" "
           "compact=\"0\" showAll=\"0\"/></pivotFields><rowFields count=\"1\"><field x=\"0\"/></rowFields>"
           "<colFields count=\"1\"><field x=\"2\"/></colFields><pageFields count=\"1\"><pageField fld=\"1\" "
           "hier=\"-1\"/></pageFields><dataFields count=\"2\"><dataField name=\"Sum - Sales\" fld=\"3\" "
           "subtotal=\"sum\" numFmtId=\"164\"/><dataField name=\"Count - Sales\" fld=\"3\" subtotal=\"count\" "
           "numFmtId=\"164\"/></dataFields><pivotTableStyleInfo name=\"PivotStyleLight16\" showRowHeaders=\"1\" "
           "showColHeaders=\"1\" showRowStripes=\"0\" showColStripes=\"0\" showLastColumn=\"1\"/>"
           "</pivotTableDefinition>"},
  };
  xlsx::package::ZipOut z;
  // Each target named in a relationship must match a part name here after resolution:
  // "../pivotTables/pivotTable1.xml" seen from xl/worksheets is xl/pivotTables/pivotTable1.xml.
  for (const auto& [n, t] : parts) ASSERT_TRUE(z.add(n, t));
  auto bytes = std::move(z).finish();
  ASSERT_TRUE(bytes);
  auto got = xlsx::read::read_xlsx(*bytes);
  ASSERT_TRUE(got) << got.error().display();
  // Asserted before the table is taken by index, since a package whose links break could still be
  // read as a workbook without pivot tables.
  ASSERT_EQ(got->first.sheets[1]->pivots.size(), 1u);
  // A reference into the workbook held by got, so got has to outlive it.
  const PivotTable& t = got->first.sheets[1]->pivots[0];
  expect_data_pilot(t);
  // The definition has outline="1" and compact="0"; the compact form would need the latter to be
  // on.
  EXPECT_EQ(t.layout, model::features::PivotLayout::Outline);
  // The row, column and page fields all carry defaultSubtotal="0", which is what turns the table's
  // subtotals off.
  EXPECT_FALSE(t.subtotals);
  EXPECT_EQ(t.anchor, *CellRef::parse("A6"));
  // The location in the file is A6:F15 and leaves the page field out. The last range covers it as
  // well: one row for the filter and one blank row between put its top at 6 - 2 = 4, while the
  // anchor stays at A6.
  EXPECT_EQ(t.last_range, core::addr::RangeRef::parse("A4:F15"));
  // The caption is taken from the file as it is, not made up again from the function and the
  // column.
  EXPECT_EQ(t.values[0].name, "Sum - Sales");
}

}  // namespace
