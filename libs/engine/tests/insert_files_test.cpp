// What the insert commands make survives a save: our own JSON reopens equal, and other
// readers (openpyxl, a headless spreadsheet converter) see the tables, rules, notes and
// links of an xlsx workbook. Each outside reader is skipped when it is not installed.

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "file_test_util.h"
#include "test_util.h"

namespace insert_files_test {

using engine_test::Agent;
using engine_test::has_tool;
using engine_test::json;
using engine_test::slurp;
namespace fs = std::filesystem;

// Every test gets a new fixture and so a new session with the same small workbook, built through
// commands in SetUp. The tests then save it into the temporary folder and look at the file, either
// by opening it again or through an outside program.
class InsertFiles : public engine_test::TempDirTest {
 protected:
  InsertFiles() : TempDirTest("tallymor-insert") {}
  void SetUp() override {
    TempDirTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so without this check the
    // commands would run although the temporary folder may not exist.
    if (HasFatalFailure()) return;
    a.ok("range.setValues", {{"range", "A1:C5"},
                             {"values", json::array({json::array({"Region", "Units", "Sales"}),
                                                     json::array({"North", 1, 10}), json::array({"South", 2, 20}),
                                                     json::array({"East", 3, 30}), json::array({"West", 4, 40})})}});
    // The table must exist under its name before the total row is asked for. That row lands in row
    // 6, just below the data, so the table grows to A1:C6; the other objects sit in column E,
    // clear of it.
    a.ok("insert.table", {{"range", "A1:C5"}, {"name", "Sales"}});
    a.ok("table.totalRow", {{"table", "Sales"}, {"on", true}});
    a.ok("home.conditionalFormat",
         {{"range", "C2:C5"}, {"rule", {{"type", "cellIs"}, {"operator", "greaterThan"}, {"value", 15}}}});
    a.ok("home.conditionalFormat", {{"range", "B2:B5"}, {"rule", {{"type", "colorScale"}}}});
    a.ok("review.newNote", {{"cell", "E2"}, {"text", "check totals"}, {"author", "Ada"}});
    a.ok("insert.link", {{"cell", "E4"}, {"target", "https://example.org/x"}});
    a.ok("insert.sparkline", {{"range", "B2:B5"}, {"location", "E6"}});
  }
  Agent a;
};

TEST_F(InsertFiles, JsonSaveReopensEqual) {
  // Keeps hold of the workbook as it was before the save, so it can still be read once the session
  // has closed it and opened the file.
  auto before = a.doc().workbook;
  a.ok("file.save", {{"path", at("book.json")}});
  // Closing first makes sure that the comparison sees what was read from the file and not the
  // workbook still in memory.
  a.ok("file.close");
  a.ok("file.open", {{"path", at("book.json")}});
  ASSERT_EQ(a.wb().sheets.size(), before->sheets.size());
  const auto& s = a.sheet();
  const auto& t = *before->sheets[0];
  EXPECT_EQ(s.tables, t.tables);
  EXPECT_EQ(s.cond_formats, t.cond_formats);
  EXPECT_EQ(s.comments, t.comments);
  EXPECT_EQ(s.hyperlinks, t.hyperlinks);
  EXPECT_EQ(s.sparklines, t.sparklines);
  EXPECT_TRUE(s.cells == t.cells);
}

TEST_F(InsertFiles, OpenpyxlReadsTheXlsx) {
  if (!has_tool("/usr/bin/python3 -c 'import openpyxl'")) GTEST_SKIP() << "python3-openpyxl is not installed";
  a.ok("file.save", {{"path", at("book.xlsx")}});
  const fs::path script = dir / "read.py";
  // The stream is a temporary and is destroyed at the end of this statement, which writes out and
  // closes the script before Python starts. The script prints its findings as one JSON object.
  std::ofstream(script) << R"(import json, sys, warnings, openpyxl
warnings.simplefilter("ignore")
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
out = {"tables": {}, "rules": [], "note": None, "link": None}
for t in ws.tables.values():
    out["tables"][t.name] = {"ref": t.ref, "totals": t.totalsRowCount or 0}
for rng in ws.conditional_formatting:
    for r in rng.rules:
        out["rules"].append({"sqref": str(rng.sqref), "type": r.type, "operator": r.operator,
                             "formula": list(r.formula or [])})
c = ws["E2"].comment
out["note"] = [c.text, c.author]
out["link"] = ws["E4"].hyperlink.target
out["total"] = ws["C6"].value
out["label"] = ws["A6"].value
print(json.dumps(out))
)";
  const std::string cmd = "/usr/bin/python3 " + script.string() + " " + at("book.xlsx") + " > " + at("out.json");
  // An exception in the script gives a non-zero status, so a workbook that openpyxl cannot load
  // fails here and not later at the parsing.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto got = json::parse(slurp(dir / "out.json"));
  EXPECT_EQ(got["tables"], (json{{"Sales", {{"ref", "A1:C6"}, {"totals", 1}}}}));
  EXPECT_EQ(got["note"], json::array({"check totals", "Ada"}));
  EXPECT_EQ(got["link"], "https://example.org/x");
  EXPECT_EQ(got["label"], "Total");
  // The workbook is loaded without asking for stored results, so the cell shows its formula. It
  // names the table and the column, both called Sales.
  EXPECT_EQ(got["total"], "=SUBTOTAL(109,Sales[Sales])");
  ASSERT_EQ(got["rules"].size(), 2u) << got.dump();
  // The order in which the rules are listed is not relied on. Two rules in total and both flags
  // set mean exactly one of each kind.
  bool cell_is = false, scale = false;
  for (const auto& r : got["rules"]) {
    if (r["type"] == "cellIs") {
      cell_is = true;
      EXPECT_EQ(r["sqref"], "C2:C5");
      EXPECT_EQ(r["operator"], "greaterThan");
      EXPECT_EQ(r["formula"], json::array({"15"}));
    }
    scale |= r["type"] == "colorScale" && r["sqref"] == "B2:B5";
  }
  EXPECT_TRUE(cell_is && scale) << got.dump();
}

TEST_F(InsertFiles, ConverterShowsTheTotals) {
  // Any value of the variable turns the test on; only its presence is looked at.
  if (!std::getenv("TALLYMOR_SOFFICE")) GTEST_SKIP() << "LibreOffice checks run from scripts/interop.sh";
  a.ok("file.save", {{"path", at("book.xlsx")}});
  // HOME points to the temporary folder so that the converter keeps its profile there and leaves
  // the user's own alone. If it hangs, timeout ends it after 120 seconds with a non-zero status,
  // which fails the test.
  const std::string cmd = "cd " + dir.string() + " && HOME=" + dir.string() +
                          " timeout 120 soffice --headless --convert-to csv --outdir " + dir.string() + " book.xlsx";
  ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0);
  const std::string csv = slurp(dir / "book.csv");
  // Row 6 holds the label, an empty Units cell and the sum 10 + 20 + 30 + 40 = 100.
  EXPECT_NE(csv.find("Total,,100"), std::string::npos) << csv;
}

}  // namespace insert_files_test
