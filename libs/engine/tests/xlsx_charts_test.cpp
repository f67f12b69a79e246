// Charts made by another writer open as model charts, save without notes, pass other
// readers and reopen the same. The writer and readers are python3 with xlsxwriter and
// openpyxl, xmllint and (when installed) LibreOffice; the test skips without them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/io.h"
#include "file_test_util.h"
#include "test_util.h"

namespace xlsx_charts_test {

using engine_test::Agent;
using engine_test::json;
using model::features::ChartKind;
using model::features::LegendPos;
namespace fs = std::filesystem;

// The order of the insert_chart calls matters: column, line, pie, then scatter are what the test
// reads back as charts[0] to charts[3]. The line chart has no name or categories, and the column
// chart's second series has no fill, so optional parts are covered both present and absent.
constexpr const char* kMake = R"(
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
ws = wb.add_worksheet('Data')
ws.write_column('A1', ['Cat', 'a', 'b', 'c'])
ws.write_column('B1', ['One', 1, 2, 3])
ws.write_column('C1', ['Two', 4, 5, 6])
col = wb.add_chart({'type': 'column'})
col.add_series({'name': '=Data!$B$1', 'categories': '=Data!$A$2:$A$4', 'values': '=Data!$B$2:$B$4',
                'fill': {'color': '#FF0000'}})
col.add_series({'name': '=Data!$C$1', 'categories': '=Data!$A$2:$A$4', 'values': '=Data!$C$2:$C$4'})
col.set_title({'name': 'Sales'})
col.set_legend({'position': 'bottom'})
ws.insert_chart('E2', col)
line = wb.add_chart({'type': 'line'})
line.add_series({'values': '=Data!$B$2:$B$4', 'marker': {'type': 'none'}, 'trendline': {'type': 'linear'}})
ws.insert_chart('E20', line)
pie = wb.add_chart({'type': 'pie'})
pie.add_series({'categories': '=Data!$A$2:$A$4', 'values': '=Data!$B$2:$B$4'})
ws.insert_chart('M2', pie)
sc = wb.add_chart({'type': 'scatter'})
sc.add_series({'categories': '=Data!$B$2:$B$4', 'values': '=Data!$C$2:$C$4'})
ws.insert_chart('M20', sc)
wb.close()
)";

// Prints "type reference" per series of every chart, then "ok".
constexpr const char* kCheck = R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])['Data']
for ch in ws._charts:
    for s in ch.series:
        ref = s.val.numRef.f if s.val is not None else s.yVal.numRef.f
        print(type(ch).__name__, ref)
print('ok')
)";

// std::system gives 0 only when the shell ran the command and it exited with success, so a tool
// that is not installed reads as false. The tests use this both to probe for tools and to run
// commands that have to succeed.
bool has(const char* check) { return std::system(check) == 0; }
bool has(const std::string& check) { return has(check.c_str()); }

// The system interpreter first: it is the one the Debian packages install into.
std::string python() {
  // A candidate counts only if it can import both modules, so an interpreter that lacks one of
  // them is passed over for the next.
  for (const char* p : {"/usr/bin/python3", "python3"})
    if (has(std::string(p) + " -c 'import xlsxwriter, openpyxl' >/dev/null 2>&1")) return p;
  // Empty means no usable interpreter was found; the tests check for it and skip.
  return {};
}

// Returns what the command wrote to standard output and drops its exit status. Callers that want
// error text in the comparison add 2>&1 to the command, so a Python traceback shows up as a
// mismatch.
std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Google Test builds a new fixture object for each test, so no test sees the document or the
// scripts of another.
class XlsxCharts : public engine_test::TempDirTest {
 protected:
  XlsxCharts() : TempDirTest("tallymor-charts") {}
  void script(std::string_view name, const char* text) {
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before a later command starts Python on it.
    std::ofstream(dir / name) << text;
  }
  Agent a;
};

TEST_F(XlsxCharts, OtherWritersChartsRoundTrip) {
  const std::string py = python();
  if (py.empty() || !has("xmllint --version >/dev/null 2>&1"))
    GTEST_SKIP() << "python3 with xlsxwriter and openpyxl, or xmllint, is not installed";
  script("make.py", kMake);
  script("check.py", kCheck);
  // Fatal on failure, since everything below needs the file this writes.
  ASSERT_TRUE(has((py + " " + at("make.py") + " " + at("in.xlsx")).c_str()));

  auto opened = a.ok("file.open", {{"path", at("in.xlsx")}});
  // Only a warning that mentions charts fails the test; warnings about anything else in the
  // workbook are let through.
  for (const auto& w : opened["warnings"]) EXPECT_EQ(w.get<std::string>().find("chart"), std::string::npos) << w;
  // Held by value, so the checks do not depend on the workbook, which is changed further down.
  const auto charts = a.sheet().charts;
  ASSERT_EQ(charts.size(), 4u);
  EXPECT_EQ(charts[0].kind, ChartKind::ColumnClustered);
  EXPECT_EQ(charts[0].title, "Sales");
  EXPECT_EQ(charts[0].legend, LegendPos::Bottom);
  ASSERT_EQ(charts[0].series.size(), 2u);
  // The script wrote '=Data!$B$1'; the model holds a series' references without the leading "=".
  EXPECT_EQ(charts[0].series[0].name, "Data!$B$1");
  EXPECT_EQ(charts[0].series[0].categories, "Data!$A$2:$A$4");
  EXPECT_EQ(charts[0].series[0].values, "Data!$B$2:$B$4");
  EXPECT_EQ(charts[0].series[0].color, model::style::Color::rgb(0xFF0000));
  EXPECT_EQ(charts[0].series[1].values, "Data!$C$2:$C$4");
  EXPECT_EQ(charts[1].kind, ChartKind::Line);
  ASSERT_EQ(charts[1].series.size(), 1u);
  ASSERT_EQ(charts[1].series[0].trendlines.size(), 1u);
  EXPECT_EQ(charts[1].series[0].trendlines[0].kind.v.index(), 0u);  // linear
  EXPECT_EQ(charts[2].kind, ChartKind::Pie);
  EXPECT_EQ(charts[3].kind, ChartKind::Scatter);
  // A scatter chart has x values rather than categories; they are expected in the same field, here
  // column B against the values in column C.
  EXPECT_EQ(charts[3].series[0].categories, "Data!$B$2:$B$4");
  auto inspected = a.ok("document.inspect");
  EXPECT_EQ(inspected["sheets"][0]["charts"].size(), 4u);

  // A waterfall joins them, to go through the extended chart parts.
  model::features::Chart waterfall{.kind = ChartKind::Waterfall, .anchor = {{30, 4}, 0, 0, 300, 200}, .style = 2};
  waterfall.series.push_back({.categories = "Data!$A$2:$A$4", .values = "Data!$B$2:$B$4"});
  // Put straight into the model instead of through a command, which makes it the fifth chart of
  // the sheet.
  a.doc().workbook_mut().sheet_mut(0)->charts.push_back(waterfall);
  // Copied after the waterfall went in, so the comparison at the end covers five charts. It has to
  // be a copy because the document is closed before it is used.
  const auto before = a.sheet().charts;

  // The same bytes serve twice: written to out.xlsx for the outside readers, and reopened at the
  // end for the model comparison.
  auto saved = a.ok("file.saveBytes", {{"format", "xlsx"}});
  // A save with nothing to report has no "warnings" key, so the test looks for the key itself
  // rather than for an empty list.
  EXPECT_FALSE(saved.contains("warnings")) << saved["warnings"];
  auto bytes = engine::io::base64_decode(saved["base64"].get<std::string>());
  ASSERT_TRUE(bytes);
  std::ofstream(dir / "out.xlsx", std::ios::binary) << *bytes;

  // Every part is well-formed XML.
  fs::create_directory(dir / "parts");
  ASSERT_TRUE(has(("cd " + at("parts") + " && unzip -q ../out.xlsx").c_str()));
  std::size_t parts = 0;
  std::string lint = "xmllint --noout";
  for (const auto& e : fs::recursive_directory_iterator(dir / "parts")) {
    const auto ext = e.path().extension();
    // Relationship parts are XML too, under their own extension; other files in the archive are
    // not linted.
    if (ext != ".xml" && ext != ".rels") continue;
    ++parts;
    // The quotes keep the shell from reading a name such as [Content_Types].xml as a pattern.
    lint += " '" + e.path().string() + "'";
  }
  // With --noout xmllint prints only its complaints, so empty output means every listed part
  // parsed.
  EXPECT_EQ(run(lint + " 2>&1"), "");
  // Makes sure the walk really found the parts of a workbook, so that the lint result above means
  // something.
  EXPECT_GT(parts, 10u);
  // The four classic charts come first, so the waterfall's parts are expected to carry the number
  // 5, together with a style and a colors part of the same number.
  EXPECT_TRUE(fs::exists(dir / "parts/xl/charts/chartEx5.xml"));
  EXPECT_TRUE(fs::exists(dir / "parts/xl/charts/style5.xml"));
  EXPECT_TRUE(fs::exists(dir / "parts/xl/charts/colors5.xml"));

  const std::string seen = run(py + " " + at("check.py") + " " + at("out.xlsx") + " 2>&1");
  // Five lines for five series in four charts: the column chart, a BarChart to openpyxl, has two.
  // The waterfall is not among the charts openpyxl lists. The scatter line shows its y values, as
  // the script falls back to yVal where a series has no val.
  EXPECT_EQ(seen,
            "BarChart Data!$B$2:$B$4\nBarChart Data!$C$2:$C$4\nLineChart Data!$B$2:$B$4\nPieChart Data!$B$2:$B$4\n"
            "ScatterChart Data!$C$2:$C$4\nok\n");

  if (std::getenv("TALLYMOR_SOFFICE")) {  // LibreOffice runs from scripts/interop.sh, not in CI
    // HOME points into the test directory so that LibreOffice keeps its profile there, and the
    // timeout stops a hung conversion from blocking the run.
    for (const char* to : {"ods", "pdf"})
      EXPECT_TRUE(has(("cd " + at("") + " && HOME=" + at("") + " timeout 120 soffice --headless --convert-to " + to + " out.xlsx >/dev/null 2>&1").c_str()))
          << to;
    const std::string listing = run("unzip -l " + at("out.ods") + " 2>&1");
    std::size_t objects = 0;
    // The leading slash leaves out the document's own content.xml at the root of the archive, so
    // only those inside an object's folder count. Searching on from p + 1 moves past the match
    // just found.
    for (auto p = listing.find("/content.xml"); p != std::string::npos; p = listing.find("/content.xml", p + 1)) ++objects;
    EXPECT_GE(objects, 4u) << listing;  // the classic charts, each an embedded chart object
  }

  a.ok("file.close");
  a.ok("file.open", {{"base64", saved["base64"]}, {"name", "again.xlsx"}});
  const auto& again = a.sheet().charts;
  // Fatal on a mismatch, because the loop indexes both lists with the same i.
  ASSERT_EQ(again.size(), before.size());
  for (std::size_t i = 0; i < again.size(); ++i) {
    auto want = before[i];
    // The id is the one field allowed to differ after reopening; with it copied over, the
    // comparison covers all the rest of the chart.
    want.id = again[i].id;
    EXPECT_EQ(again[i], want) << i;
  }
}

// A pie of two selected areas, names and totals, saved: other readers see the names as its
// categories beside its values.
constexpr const char* kCheckAreas = R"(
import sys, zipfile, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])['Budget']
for ch in ws._charts:
    for s in ch.series:
        cat = s.cat.strRef if s.cat is not None else None
        print(type(ch).__name__, cat.f if cat else None, s.val.numRef.f if s.val is not None else None)
        if cat and cat.strCache:
            print(' '.join(p.v for p in cat.strCache.pt))
z = zipfile.ZipFile(sys.argv[1])
xml = z.read('xl/charts/chart1.xml').decode()
print('<c:cat>' in xml, '<c:val>' in xml)
)";

TEST_F(XlsxCharts, PieOfTwoAreasKeepsItsCategories) {
  const std::string py = python();
  if (py.empty()) GTEST_SKIP() << "python3 with xlsxwriter and openpyxl is not installed";
  script("check.py", kCheckAreas);
  a.ok("sheet.rename", {{"name", "Budget"}});
  // Each row is an array of one value, and the heading comes first, so eight names make the nine
  // rows of A1:A9 and N1:N9.
  json names = json::array({json::array({"Item"})}), sums = json::array({json::array({"Total"})});
  for (const char* n : {"Rent", "Food", "Car", "Power", "Phone", "Fun", "Gifts", "Misc"}) {
    names.push_back(json::array({n}));
    // The size is taken after the name was added and counts the heading, so Rent gets 2 * 10 = 20
    // and Misc, the last, 9 * 10 = 90.
    sums.push_back(json::array({names.size() * 10}));
  }
  a.ok("range.setValues", {{"range", "A1:A9"}, {"values", names}});
  a.ok("range.setValues", {{"range", "N1:N9"}, {"values", sums}});
  // Two separate areas in one selection; the chart command is given no range, only its type.
  a.ok("selection.set", {{"range", "A1:A9,N1:N9"}});
  a.ok("insert.chart", {{"type", "pie"}});
  a.ok("file.save", {{"path", at("budget.xlsx")}});
  // Both ranges start at row 2, so the headings were not taken as data. The second line is the
  // text cached in the chart part, and the third says that the part has both a category and a
  // value element.
  EXPECT_EQ(run(py + " " + at("check.py") + " " + at("budget.xlsx") + " 2>&1"),
            "PieChart Budget!$A$2:$A$9 Budget!$N$2:$N$9\nRent Food Car Power Phone Fun Gifts Misc\nTrue True\n");
}

// Charts whose parts the model does not hold whole: combos whose first group is not a
// clustered column, literal names that look like cells, linked titles, 3-D and exploded
// charts, and a chart sheet. Saved by us, other readers see what the file held.
constexpr const char* kMakeKept = R"py(
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
ws = wb.add_worksheet('Data')
ws.write_column('A1', ['Cat', 'a', 'b', 'c'])
ws.write_column('B1', ['One', 1, 2, 3])
ws.write_column('C1', ['Two', 4, 5, 6])
ws.write('D1', 'Linked title')
stacked = wb.add_chart({'type': 'column', 'subtype': 'stacked'})
stacked.add_series({'name': 'Q1', 'categories': '=Data!$A$2:$A$4', 'values': '=Data!$B$2:$B$4'})
stacked.add_series({'name': 'D1', 'categories': '=Data!$A$2:$A$4', 'values': '=Data!$C$2:$C$4'})
line = wb.add_chart({'type': 'line'})
line.add_series({'name': '=Data!$C$1', 'values': '=Data!$C$2:$C$4'})
stacked.combine(line)
stacked.set_title({'name': '=Data!$D$1'})
ws.insert_chart('F2', stacked)
first = wb.add_chart({'type': 'line'})
first.add_series({'values': '=Data!$B$2:$B$4'})
col = wb.add_chart({'type': 'column'})
col.add_series({'values': '=Data!$C$2:$C$4'})
first.combine(col)
ws.insert_chart('F20', first)
sheet = wb.add_chartsheet('Chart1')
pie = wb.add_chart({'type': 'pie'})
pie.add_series({'categories': '=Data!$A$2:$A$4', 'values': '=Data!$B$2:$B$4'})
sheet.set_chart(pie)
wb.close()
)py";

// 3-D columns and an exploded pie, which the first writer does not make: its parts of a
// column chart and a pie rewritten so.
constexpr const char* kMake3d = R"py(
import sys, zipfile, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1] + '.tmp')
ws = wb.add_worksheet('Data')
ws.write_column('B1', ['One', 1, 2, 3])
deep = wb.add_chart({'type': 'column'})
deep.add_series({'name': 'Deep', 'values': '=Data!$B$2:$B$4'})
ws.insert_chart('D2', deep)
burst = wb.add_chart({'type': 'pie'})
burst.add_series({'name': 'Burst', 'values': '=Data!$B$2:$B$4'})
ws.insert_chart('D20', burst)
wb.close()
src = zipfile.ZipFile(sys.argv[1] + '.tmp')
out = zipfile.ZipFile(sys.argv[1], 'w')
for n in src.namelist():
    data = src.read(n)
    if b'<c:v>Deep</c:v>' in data:
        data = data.replace(b'<c:chart>', b'<c:chart><c:view3D><c:rotX val="15"/><c:rotY val="20"/></c:view3D>')
        data = data.replace(b'c:barChart>', b'c:bar3DChart>')
    if b'<c:v>Burst</c:v>' in data:
        data = data.replace(b'<c:val>', b'<c:explosion val="25"/><c:val>')
    out.writestr(n, data)
out.close()
)py";

// One line per chart part of the saved file: its groups with their grouping, its series
// names (v: literal, ref: linked), whether its title is linked, 3-D and explosion.
constexpr const char* kSummary = R"py(
import sys, re, zipfile, openpyxl
z = zipfile.ZipFile(sys.argv[1])
names = sorted((n for n in z.namelist() if re.fullmatch(r'xl/charts/chart\d+\.xml', n)),
               key=lambda n: int(re.findall(r'\d+', n)[0]))
for n in names:
    x = z.read(n).decode()
    plot = x[x.find('<c:plotArea>'):]
    groups = re.findall(r'<c:(\w+Chart)>(?:<c:barDir val="\w+"/>)?(?:<c:grouping val="(\w+)"/>)?', plot)
    tx = re.findall(r'<c:tx>(<c:v>[^<]*|<c:strRef><c:f>[^<]*)', plot)
    title = 'linked' if re.search(r'<c:title><c:tx><c:strRef>', x) else '-'
    extra = [w for w in ('view3D', 'explosion') if '<c:' + w in x]
    print(' '.join(g + ('/' + k if k else '') for g, k in groups), '|',
          ','.join(t.replace('<c:v>', 'v:').replace('<c:strRef><c:f>', 'ref:') for t in tx), '|', title,
          '|', ','.join(extra))
wb = openpyxl.load_workbook(sys.argv[1])
print(','.join(wb.sheetnames), [len(ws._charts) for ws in wb.worksheets])
)py";

TEST_F(XlsxCharts, WhatTheModelDoesNotHoldIsKept) {
  const std::string py = python();
  if (py.empty() || !has("xmllint --version >/dev/null 2>&1"))
    GTEST_SKIP() << "python3 with xlsxwriter and openpyxl, or xmllint, is not installed";
  script("make.py", kMakeKept);
  script("make3d.py", kMake3d);
  script("summary.py", kSummary);
  ASSERT_TRUE(has(py + " " + at("make.py") + " " + at("in.xlsx") + " && " + py + " " + at("make3d.py") + " " +
                  at("deep.xlsx")));
  // Unpacks a saved file, lints its chart parts and returns the summary script's text. The old
  // parts directory is removed first, so parts left from the file before cannot be linted in place
  // of this one's.
  auto summary = [&](const std::string& file) {
    EXPECT_EQ(run("cd " + at("") + " && rm -rf parts && mkdir parts && cd parts && unzip -qo ../" + file +
                  " && xmllint --noout xl/charts/*.xml 2>&1"),
              "")
        << file;
    return run(py + " " + at("summary.py") + " " + at(file) + " 2>&1");
  };
  // Fields are groups, series names, title link and extras, split by "|". In the first line D1
  // stays a literal name (v:) though it looks like a cell, while C1 is a link (ref:). The second
  // chart's series have no names, hence the empty field. A line ends in a space when there are no
  // extras.
  const std::string combos =
      "barChart/stacked lineChart/standard | v:Q1,v:D1,ref:Data!$C$1 | linked | \n"
      "lineChart/standard barChart/clustered |  | - | \n";

  auto opened = a.ok("file.open", {{"path", at("in.xlsx")}});
  EXPECT_NE(opened.dump().find("Chart1"), std::string::npos) << opened.dump();
  EXPECT_NE(opened.dump().find("was opened as a worksheet holding its chart"), std::string::npos) << opened.dump();
  {
    // The references taken here end with the block, before the charts are changed through
    // workbook_mut() below.
    const auto& wb = *a.doc().workbook;
    ASSERT_EQ(wb.sheets.size(), 2u);
    EXPECT_EQ(wb.sheets[1]->name, "Chart1");
    ASSERT_EQ(wb.sheets[1]->charts.size(), 1u);
    EXPECT_EQ(wb.sheets[1]->charts[0].kind, ChartKind::Pie);
    const auto& charts = wb.sheets[0]->charts;
    ASSERT_EQ(charts.size(), 2u);
    // In a combo each series carries the kind of the group it belongs to, which is how one chart
    // can hold stacked columns and a line.
    EXPECT_EQ(charts[0].series[0].kind, ChartKind::ColumnStacked);
    EXPECT_EQ(charts[0].series[1].name, "D1");
    // A linked title keeps its leading "=" in the model, which sets it apart from literal text
    // such as "Sales".
    EXPECT_EQ(charts[0].title, "=Data!$D$1");
    EXPECT_EQ(charts[1].series[0].kind, ChartKind::Line);
  }
  // Saved untouched, and saved changed (written from the model): the same groups in
  // order, literal names literal, links linked, the chart sheet's chart kept.
  auto saved = a.ok("file.saveAs", {{"path", at("out.xlsx")}});
  EXPECT_FALSE(saved.contains("warnings")) << saved.dump();
  // The third chart part is the pie from the chart sheet. openpyxl's worksheets leaves chart
  // sheets out, so the count of 1 for Chart1 also shows that it was saved as a worksheet.
  EXPECT_EQ(summary("out.xlsx"), combos + "pieChart |  | - | \nData,Chart1 [2, 1]\n");
  // The summary does not print the legend, so moving it changes every chart on both sheets while
  // the expected text stays the same as for the untouched save.
  for (std::size_t i = 0; i < 2; ++i)
    for (auto& c : a.doc().workbook_mut().sheet_mut(i)->charts) c.legend = LegendPos::Left;
  saved = a.ok("file.saveAs", {{"path", at("edited.xlsx")}});
  EXPECT_FALSE(saved.contains("warnings")) << saved.dump();
  EXPECT_EQ(summary("edited.xlsx"), combos + "pieChart |  | - | \nData,Chart1 [2, 1]\n");

  // 3-D and exploded slices: kept while unchanged; once changed, the report names them.
  a.ok("file.close", {{"force", true}});
  a.ok("file.open", {{"path", at("deep.xlsx")}});
  ASSERT_EQ(a.sheet().charts.size(), 2u);
  saved = a.ok("file.saveAs", {{"path", at("deep_out.xlsx")}});
  EXPECT_FALSE(saved.contains("warnings")) << saved.dump();
  // The untouched save keeps the bar3DChart group, its view3D element and the pie's explosion.
  EXPECT_EQ(summary("deep_out.xlsx"),
            "bar3DChart/clustered | v:Deep | - | view3D\npieChart | v:Burst | - | explosion\nData [2]\n");
  for (auto& c : a.doc().workbook_mut().sheet_mut(0)->charts) c.legend = LegendPos::Left;
  saved = a.ok("file.saveAs", {{"path", at("deep_edited.xlsx")}});
  // Stays empty when the save reports nothing, so the checks below then fail with an empty note
  // instead of reading a missing key.
  const std::string notes = saved.contains("warnings") ? saved["warnings"].dump() : "";
  EXPECT_NE(notes.find("was saved without its 3-D view"), std::string::npos) << notes;
  EXPECT_NE(notes.find("was saved without its exploded slices"), std::string::npos) << notes;
  // After the change the 3-D columns are written as a plain clustered barChart and the pie without
  // its explosion, while both literal series names survive.
  EXPECT_EQ(summary("deep_edited.xlsx"), "barChart/clustered | v:Deep | - | \npieChart | v:Burst | - | \nData [2]\n");
}

}  // namespace xlsx_charts_test
