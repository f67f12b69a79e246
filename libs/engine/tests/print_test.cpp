// pageLayout.pageSetup: every parameter checked before one edit, the manual breaks,
// the registry row and a round trip through an xlsx workbook read by openpyxl.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/command.h"
#include "model/json_value.h"
#include "test_util.h"

namespace print_test {
namespace {

using engine_test::Agent;
using engine_test::json;
using model::features::PrintSettings;
namespace fs = std::filesystem;

// Every test runs the command through this id. The refusal messages further down spell the id out
// as literal text, so a rename has to touch both.
constexpr std::string_view kId = "pageLayout.pageSetup";

// One command carries good, duplicate and unusable values together. Unusable entries are dropped
// without failing the call, and the reply must equal the JSON form of the record that was stored.
TEST(PageSetup, ReadsEveryParameter) {
  Agent a;
  json r = a.ok(kId, json::parse(R"({"paper":" a4 ","margins":{"left":1},"left":2,"scale":5,
      "rowBreaks":[46,"91",1,46,2.5],"colBreaks":["K","$b","A",3]})"));
  const PrintSettings& p = a.sheet().print;
  EXPECT_EQ(p.paper, "a4");
  // The nested `margins` object wins over the top-level key: `left` is 1 there and 2 outside, and
  // 1 is stored.
  EXPECT_EQ(p.margins[0], 1.f);
  // A scale below the range is raised to the lower limit, so 5 becomes 10 and is not refused.
  EXPECT_EQ(p.scale, 10);
  EXPECT_EQ(p.fit_to, std::nullopt);
  // Breaks are stored zero-based, so 46 gives 45 and the text "91" gives 90. The second 46
  // collapses into the first, while 1 and 2.5 are skipped.
  EXPECT_EQ(p.row_breaks, (std::vector<std::uint32_t>{45, 90}));
  // Letters and numbers mix in one list: K gives 10, $b gives 1 and 3 gives 2. A is skipped as the
  // first column, and the result is sorted whatever the input order.
  EXPECT_EQ(p.col_breaks, (std::vector<std::uint32_t>{1, 2, 10}));
  EXPECT_EQ(r, model::json_value::print_settings(p));
  EXPECT_EQ(r["paper"], "a4");
  EXPECT_EQ(r["fit_to"], nullptr);
}

// Each case starts from a fresh sheet; `check` looks at the record after the command.
TEST(PageSetup, Settings) {
  struct Case {
    const char* params;
    std::function<void(const PrintSettings&)> check;
  };
  using V = std::vector<std::uint32_t>;
  using Fit = std::optional<std::pair<std::uint16_t, std::uint16_t>>;
  using Span = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  const Case cases[] = {
      {R"({"paper":"A-4","orientation":"landscape"})",
       [](auto& p) {
         // The accepted spelling is stored as given, so A-4 is not rewritten to A4.
         EXPECT_EQ(p.paper, "A-4");
         EXPECT_EQ(p.orientation, model::features::Orientation::Landscape);
       }},
      {R"({"paper":7,"orientation":1})", [](auto& p) { EXPECT_EQ(p, PrintSettings{}); }},
      {R"({"margins":{"left":"x"},"left":2})", [](auto& p) { EXPECT_EQ(p.margins[0], 2.f); }},
      {R"({"left":25,"right":-0.0,"header":0.5,"footer":"Page &P"})",
       [](auto& p) {
         // Margins are indexed left, right, top, bottom, header, footer. 25 is cut to 20 inches,
         // and negative zero counts as zero, not as a refused negative. A numeric `header` sets
         // margin 4, while a text `footer` sets the footer text and leaves margin 5 at its 0.3
         // default.
         EXPECT_EQ(p.margins[0], 20.f);
         EXPECT_EQ(p.margins[1], 0.f);
         EXPECT_EQ(p.margins[4], 0.5f);
         EXPECT_EQ(p.margins[5], 0.3f);
         EXPECT_EQ(p.footer, "Page &P");
       }},
      {R"({"scale":99.5})", [](auto& p) { EXPECT_EQ(p.scale, 100); }},
      {R"({"scale":1000})", [](auto& p) { EXPECT_EQ(p.scale, 400); }},
      {R"({"fitWidth":1})", [](auto& p) { EXPECT_EQ(p.fit_to, Fit({1, 1})); }},
      {R"({"fitWidth":2,"fitHeight":0})", [](auto& p) { EXPECT_EQ(p.fit_to, Fit({2, 0})); }},
      {R"({"fitWidth":2.5})", [](auto& p) { EXPECT_EQ(p.fit_to, Fit({0, 1})); }},
      {R"({"fitHeight":40000,"fitWidth":"3"})", [](auto& p) { EXPECT_EQ(p.fit_to, Fit({0, 32767})); }},
      {R"({"fitWidth":3,"fitToPage":true})", [](auto& p) { EXPECT_EQ(p.fit_to, Fit({1, 1})); }},
      {R"({"fitWidth":3,"fitToPage":false})", [](auto& p) { EXPECT_EQ(p.fit_to, std::nullopt); }},
      {R"({"titleRows":"A2:C3","titleCols":"B:D"})",
       [](auto& p) {
         // Only the rows of A2:C3 matter here, giving the zero-based inclusive span 1 to 2. B:D
         // gives columns 1 to 3 in the same way.
         EXPECT_EQ(p.title_rows, Span({1, 2}));
         EXPECT_EQ(p.title_cols, Span({1, 3}));
       }},
      {R"({"titleRows":" 1:2 ","printArea":"$A$1:$F$50"})",
       [](auto& p) {
         EXPECT_EQ(p.title_rows, Span({0, 1}));
         EXPECT_EQ(p.print_area, core::addr::RangeRef::parse("A1:F50"));
       }},
      {R"({"printArea":"Sheet1!B2","titleCols":"'Sheet1'!C1"})",
       [](auto& p) {
         // A sheet prefix is accepted, quoted or not, when it names the sheet being worked on. A
         // single cell makes a span of one, so C1 gives columns 2 to 2.
         EXPECT_EQ(p.print_area, core::addr::RangeRef::parse("B2"));
         EXPECT_EQ(p.title_cols, Span({2, 2}));
       }},
      {R"({"centerH":true,"centerV":true,"gridlines":true,"headings":"yes"})",
       [](auto& p) {
         // Flags take JSON booleans only. The text "yes" is ignored and `headings` stays off.
         EXPECT_TRUE(p.center_h && p.center_v && p.gridlines);
         EXPECT_FALSE(p.headings);
       }},
      // Rule A: 2 gives 1, +10 and 10 give 9 once; 1, 1048577, -5, 3.5, x, "+" and "-3" are skipped.
      {R"({"rowBreaks":[1,2,1048577,-5,3.5," +10 ","10","x","+","-3",1048576]})",
       [](auto& p) { EXPECT_EQ(p.row_breaks, V({1, 9, 1048575})); }},
      {R"({"colBreaks":["$k","A","XFE",2,"$$XFD",16385,"b1"]})",
       [](auto& p) { EXPECT_EQ(p.col_breaks, V({1, 10, 16383})); }},
      {R"({"rowBreaks":[]})", [](auto& p) { EXPECT_TRUE(p.row_breaks.empty()); }},
  };
  for (const auto& c : cases) {
    Agent a;
    a.ok(kId, json::parse(c.params));
    c.check(a.sheet().print);
    SCOPED_TRACE(c.params);
  }
}

// The limit counts accepted entries in input order, before sorting. The leading "junk" uses up no
// place, or the size would come out as 1025.
TEST(PageSetup, BreaksKeepTheFirst1026ValidEntries) {
  Agent a;
  json rows = json::array({"junk"});
  for (int m = 2000; m > 0; --m) rows.push_back(m + 1);  // 2001 down to 2
  a.ok(kId, {{"rowBreaks", rows}});
  const auto& b = a.sheet().print.row_breaks;
  ASSERT_EQ(b.size(), 1026u);
  // The first 1026 numbers run from 2001 down to 976, stored as 2000 down to 975. Sorting before
  // cutting would have kept the smallest ones and put 1 in front.
  EXPECT_EQ(b.front(), 2001u - 1026u);
  EXPECT_EQ(b.back(), 2000u);
  // A text or an object instead of an array leaves the lists alone.
  a.ok(kId, {{"rowBreaks", "5"}, {"colBreaks", "K"}});
  EXPECT_EQ(a.sheet().print.row_breaks.size(), 1026u);
}

TEST(PageSetup, ClearsWithNullOrBlank) {
  Agent a;
  a.ok(kId, {{"printArea", "A1:B2"}, {"titleRows", "1:1"}, {"titleCols", "A:A"}});
  a.ok(kId, {{"printArea", "  "}, {"titleRows", nullptr}, {"titleCols", ""}});
  EXPECT_EQ(a.sheet().print.print_area, std::nullopt);
  EXPECT_EQ(a.sheet().print.title_rows, std::nullopt);
  EXPECT_EQ(a.sheet().print.title_cols, std::nullopt);
  // The pass above cleared the print area with blank text, so it is set again to try null as well.
  a.ok(kId, {{"printArea", "A1:B2"}});
  a.ok(kId, {{"printArea", nullptr}});
  EXPECT_EQ(a.sheet().print.print_area, std::nullopt);
}

// A bad parameter must refuse the whole command, even beside good ones such as the scale of 50
// sent with a negative footer margin. The cases also fix the reading order: orientation is
// reported before paper, and title rows before the print area, however the JSON lists them.
TEST(PageSetup, RefusalsChangeNothing) {
  struct Case {
    const char* params;
    std::string_view message;
  };
  const Case cases[] = {
      {R"({"paper":"A4 Extra"})", "unknown paper size `A4 Extra`"},
      {R"({"margins":{"left":-0.5}})", "margin `left` must be a non-negative number of inches"},
      {R"({"scale":50,"footer":-1})", "margin `footer` must be a non-negative number of inches"},
      {R"({"titleRows":5})", "`titleRows` must be text like \"1:2\""},
      {R"({"titleCols":true})", "`titleCols` must be text like \"A:B\""},
      {R"({"titleRows":"1:x"})", "`titleRows` is not a row range: `1:x`"},
      {R"({"titleCols":"A:"})", "`titleCols` is not a column range: `A:`"},
      {R"({"printArea":"x"})", "`printArea` is not a range: `x`"},
      {R"({"printArea":5})", "`printArea` must be a range like \"A1:F50\""},
      {R"({"orientation":"Portrait"})", "orientation must be portrait or landscape, not `Portrait`"},
      // The first failure in the reading order wins.
      {R"({"paper":"nope","orientation":"up","scale":20})", "orientation must be portrait or landscape, not `up`"},
      {R"({"printArea":"x","titleRows":"y"})", "`titleRows` is not a row range: `y`"},
      // A sheet prefix must name the sheet the command works on.
      {R"({"printArea":"Sheet2!A1:B5"})",
       "`Sheet2!A1:B5` for `printArea` names a sheet other than the one this command works on"},
      {R"({"titleRows":"Nowhere!1:2"})",
       "`Nowhere!1:2` for `titleRows` names a sheet other than the one this command works on"},
      {R"({"sheet":"Sheet2","titleCols":"Sheet1!A:B"})",
       "`Sheet1!A:B` for `titleCols` names a sheet other than the one this command works on"},
  };
  for (const auto& c : cases) {
    Agent a;
    a.ok("home.insertSheet", {{"name", "Sheet2"}, {"before", 99}});
    // Cases without a `sheet` parameter work on the active sheet, so the first one is made active
    // after the insert.
    a.ok("sheet.activate", {{"sheet", 0}});
    // Settings that differ from the defaults let the test notice a refusal that resets the record,
    // not just one that applies part of it.
    a.ok(kId, {{"scale", 80}, {"rowBreaks", {5}}});
    const auto before = a.wb().sheets;
    const std::size_t undo = a.doc().undo.size();
    const std::string error = a.fails(kId, json::parse(c.params));
    EXPECT_EQ(error, "invalid parameters for `pageLayout.pageSetup`: " + std::string(c.message)) << c.params;
    EXPECT_EQ(a.sheet(0).print, before[0]->print) << c.params;
    // Both sheets are compared because one case addresses Sheet2 while Sheet1 is active.
    EXPECT_EQ(a.sheet(1).print, before[1]->print) << c.params;
    // An unchanged undo depth shows that a refused command leaves no empty step for the user to
    // undo.
    EXPECT_EQ(a.doc().undo.size(), undo) << c.params;
  }
}

TEST(PageSetup, AnotherSheetAndUndo) {
  Agent a;
  a.ok("home.insertSheet", {{"name", "Sheet2"}, {"before", 99}});
  a.ok("sheet.activate", {{"sheet", 0}});
  // The sheet name matches without regard to case. The prefix in `printArea` is checked against
  // the sheet named in the command, not against the active one.
  json r = a.ok(kId, {{"sheet", "sheet2"}, {"printArea", "Sheet2!C3:D4"}, {"paper", "Legal"}});
  EXPECT_EQ(r["paper"], "Legal");
  EXPECT_EQ(a.sheet(1).print.print_area, core::addr::RangeRef::parse("C3:D4"));
  EXPECT_EQ(a.sheet(0).print, PrintSettings{});
  a.ok("edit.undo");
  // Two settings changed in one command, and a single undo takes both back.
  EXPECT_EQ(a.sheet(1).print, PrintSettings{});
  EXPECT_EQ(a.fails(kId, {{"sheet", "Nope"}}), "invalid parameters for `sheet`: no sheet named `Nope`");
}

TEST(PageSetup, RowComesLastWithItsSynopsis) {
  auto rows = engine::cmd::registry();
  ASSERT_FALSE(rows.empty());
  // The row must stay last in the registry, so anything registered after it fails here.
  const auto& row = rows.back();
  EXPECT_EQ(row.id, kId);
  EXPECT_EQ(row.label, "Page Setup…");
  EXPECT_EQ(row.shortcut, std::nullopt);
  EXPECT_TRUE(row.journaled);
  EXPECT_TRUE(row.undoable);
  EXPECT_EQ(row.params,
            "{sheet?, orientation?: portrait|landscape, paper?: Letter|Legal|A4|A3|A5|Tabloid|Executive|Ledger|B5, "
            "margins?: {left,right,top,bottom,header,footer} (inches; also accepted as top-level keys), scale?: "
            "10..400, fitWidth?, fitHeight? (pages; 0 = automatic), fitToPage?: bool, centerH?, centerV?, "
            "gridlines?, headings?, header?: \"&L&A&RPage &P of &N\", footer?, printArea?: \"A1:F50\" (\"\" clears), "
            "titleRows?: \"1:2\", titleCols?: \"A:A\", rowBreaks?: [46, 91], colBreaks?: [\"K\"]} → the sheet's print "
            "settings");
  // A session that has not opened a workbook refuses the command before any parameter is looked
  // at.
  engine::Session none;
  EXPECT_EQ(none.run(kId, json::object()).error(), "command `pageLayout.pageSetup` is not available right now: no workbook open");
}

TEST(PageSetup, HeaderKeepsItsFirst255Characters) {
  Agent a;
  std::string text;
  for (int i = 0; i < 300; ++i) text += i % 2 ? "a" : "\xC3\xA9";
  a.ok(kId, {{"header", text}, {"footer", "&CPage"}});
  // The limit counts characters, not bytes. Of the first 255 characters 128 are two bytes long and
  // 127 are one, which makes 383 bytes. Cutting at 255 bytes would keep only 170 characters.
  EXPECT_EQ(a.sheet().print.header, text.substr(0, 128 * 2 + 127));
  EXPECT_EQ(a.sheet().print.footer, "&CPage");
}

// The system interpreter first: it is the one the Debian packages install into.
std::string python() {
  // The probe imports the module itself, so an interpreter that exists but lacks openpyxl is
  // passed over.
  for (const char* p : {"/usr/bin/python3", "python3"})
    if (std::system((std::string(p) + " -c 'import openpyxl' >/dev/null 2>&1").c_str()) == 0) return p;
  return {};
}

TEST(PageSetup, XlsxRoundTripReadByOpenpyxl) {
  const std::string py = python();
  if (py.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  // mkdtemp writes the final name over the trailing X characters, so the template needs a writable
  // string, and `dir` can be set only after the call.
  std::string tmpl = (fs::temp_directory_path() / "tallymor-pagesetup-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"value", "1"}});
  a.ok(kId, json::parse(R"({"paper":"A4","orientation":"landscape","margins":{"left":1.25,"top":0.5},
      "rowBreaks":[46,91],"colBreaks":["K"],"titleRows":"1:2","titleCols":"A:B","printArea":"A1:F50"})"));
  // This is a copy, not a reference, because opening the file later replaces the document it came
  // from.
  const PrintSettings saved = a.sheet().print;
  const std::string path = (dir / "setup.xlsx").string();
  a.ok("file.saveAs", {{"path", path}});
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before Python starts.
  std::ofstream(dir / "check.py") << R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(ws.page_setup.paperSize, ws.page_setup.orientation)
m = ws.page_margins
print(*(round(v, 4) for v in (m.left, m.right, m.top, m.bottom)))
print([b.id for b in ws.row_breaks.brk], [b.id for b in ws.col_breaks.brk])
print(ws.print_title_rows, ws.print_title_cols)
print(ws.print_area)
)";
  std::string out;
  // Error output is merged into the pipe, so a Python traceback shows up in the failed comparison
  // below.
  if (FILE* p = ::popen((py + " " + (dir / "check.py").string() + " " + path + " 2>&1").c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  // A4 is paper code 9 in the workbook format. Right and bottom were never set and come out as 0.7
  // and 0.75. The break ids in the file equal the stored zero-based values, 45 and 90 for rows 46
  // and 91.
  EXPECT_EQ(out,
            "9 landscape\n1.25 0.7 0.5 0.75\n[45, 90] [10]\n$1:$2 $A:$B\n['$A$1:$F$50']\n");
  a.ok("file.open", {{"path", path}});
  EXPECT_EQ(a.sheet().print.paper, saved.paper);
  EXPECT_EQ(a.sheet().print.margins, saved.margins);
  EXPECT_EQ(a.sheet().print.row_breaks, saved.row_breaks);
  EXPECT_EQ(a.sheet().print.col_breaks, saved.col_breaks);
  EXPECT_EQ(a.sheet().print.title_rows, saved.title_rows);
  EXPECT_EQ(a.sheet().print.title_cols, saved.title_cols);
  EXPECT_EQ(a.sheet().print.print_area, saved.print_area);
  // With an error code, a failed cleanup is reported there and does not throw out of the test.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace print_test
