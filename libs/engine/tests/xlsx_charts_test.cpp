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

bool has(const char* check) { return std::system(check) == 0; }
bool has(const std::string& check) { return has(check.c_str()); }

// The system interpreter first: it is the one the Debian packages install into.
std::string python() {
  for (const char* p : {"/usr/bin/python3", "python3"})
    if (has(std::string(p) + " -c 'import xlsxwriter, openpyxl' >/dev/null 2>&1")) return p;
  return {};
}

std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

class XlsxCharts : public engine_test::TempDirTest {
 protected:
  XlsxCharts() : TempDirTest("tallymor-charts") {}
  void script(std::string_view name, const char* text) {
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
  ASSERT_TRUE(has((py + " " + at("make.py") + " " + at("in.xlsx")).c_str()));

  auto opened = a.ok("file.open", {{"path", at("in.xlsx")}});
  for (const auto& w : opened["warnings"]) EXPECT_EQ(w.get<std::string>().find("chart"), std::string::npos) << w;
  const auto charts = a.sheet().charts;
  ASSERT_EQ(charts.size(), 4u);
  EXPECT_EQ(charts[0].kind, ChartKind::ColumnClustered);
  EXPECT_EQ(charts[0].title, "Sales");
  EXPECT_EQ(charts[0].legend, LegendPos::Bottom);
  ASSERT_EQ(charts[0].series.size(), 2u);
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
  EXPECT_EQ(charts[3].series[0].categories, "Data!$B$2:$B$4");
  auto inspected = a.ok("document.inspect");
  EXPECT_EQ(inspected["sheets"][0]["charts"].size(), 4u);

  // A waterfall joins them, to go through the extended chart parts.
  model::features::Chart waterfall{.kind = ChartKind::Waterfall, .anchor = {{30, 4}, 0, 0, 300, 200}, .style = 2};
  waterfall.series.push_back({.categories = "Data!$A$2:$A$4", .values = "Data!$B$2:$B$4"});
  a.doc().workbook_mut().sheet_mut(0)->charts.push_back(waterfall);
  const auto before = a.sheet().charts;

  auto saved = a.ok("file.saveBytes", {{"format", "xlsx"}});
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
    if (ext != ".xml" && ext != ".rels") continue;
    ++parts;
    lint += " '" + e.path().string() + "'";
  }
  EXPECT_EQ(run(lint + " 2>&1"), "");
  EXPECT_GT(parts, 10u);
  EXPECT_TRUE(fs::exists(dir / "parts/xl/charts/chartEx5.xml"));
  EXPECT_TRUE(fs::exists(dir / "parts/xl/charts/style5.xml"));
  EXPECT_TRUE(fs::exists(dir / "parts/xl/charts/colors5.xml"));

  const std::string seen = run(py + " " + at("check.py") + " " + at("out.xlsx") + " 2>&1");
  EXPECT_EQ(seen,
            "BarChart Data!$B$2:$B$4\nBarChart Data!$C$2:$C$4\nLineChart Data!$B$2:$B$4\nPieChart Data!$B$2:$B$4\n"
            "ScatterChart Data!$C$2:$C$4\nok\n");

  if (std::getenv("TALLYMOR_SOFFICE")) {  // LibreOffice runs from scripts/interop.sh, not in CI
    for (const char* to : {"ods", "pdf"})
      EXPECT_TRUE(has(("cd " + at("") + " && HOME=" + at("") + " timeout 120 soffice --headless --convert-to " + to + " out.xlsx >/dev/null 2>&1").c_str()))
          << to;
    const std::string listing = run("unzip -l " + at("out.ods") + " 2>&1");
    std::size_t objects = 0;
    for (auto p = listing.find("/content.xml"); p != std::string::npos; p = listing.find("/content.xml", p + 1)) ++objects;
    EXPECT_GE(objects, 4u) << listing;  // the classic charts, each an embedded chart object
  }

  a.ok("file.close");
  a.ok("file.open", {{"base64", saved["base64"]}, {"name", "again.xlsx"}});
  const auto& again = a.sheet().charts;
  ASSERT_EQ(again.size(), before.size());
  for (std::size_t i = 0; i < again.size(); ++i) {
    auto want = before[i];
    want.id = again[i].id;
    EXPECT_EQ(again[i], want) << i;
  }
}

}  // namespace xlsx_charts_test
