// The built-in sample workbooks through file.new: titles, the cells their recipes make,
// failures, and (with LibreOffice) the values a converter shows from the saved file.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/cf.h"
#include "engine/display.h"
#include "engine/sample.h"
#include "model/sheet.h"
#include "test_util.h"

using namespace engine_test;

namespace sample_test {

using core::value::Value;
using model::features::ChartKind;
using model::features::SparklineKind;
using model::features::TotalsFn;

std::string shown(Agent& a, std::string_view cell) {
  const auto c = at(cell);
  return engine::display::cell_text(a.wb(), a.sheet(), c.row, c.col);
}

TEST(Sample, SalesDashboard) {
  Agent a;
  // The index is 1 because the Agent starts with one workbook open. The new document becomes the
  // active one, and its undo list is empty, so the steps that built it cannot be undone.
  EXPECT_EQ(a.ok("file.new", {{"sample", "sales"}}), (json{{"index", 1}, {"title", "Quarterly Sales Dashboard"}}));
  ASSERT_EQ(a.session.docs.size(), 2u);
  EXPECT_EQ(a.session.active, 1u);
  EXPECT_TRUE(a.doc().undo.empty());
  ASSERT_EQ(a.wb().sheets.size(), 1u);
  EXPECT_EQ(a.sheet().name, "Sales");
  EXPECT_EQ(a.value("C14"), Value::text("Online"));
  EXPECT_EQ(shown(a, "H5"), "28.4%");
  // Totals row 11: sums of Q1..Q4 and Total, the average of Growth, nothing for Trend.
  const auto& table = a.sheet().tables.at(0);
  EXPECT_EQ(table.range, rng("B4:I11"));
  EXPECT_TRUE(table.totals_row);
  const TotalsFn want[] = {TotalsFn::None, TotalsFn::Sum,  TotalsFn::Sum,     TotalsFn::Sum,
                           TotalsFn::Sum,  TotalsFn::Sum,  TotalsFn::Average, TotalsFn::None};
  for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(table.columns[k].totals, want[k]) << k;
  EXPECT_EQ(a.value("C11"), Value(48200.0 + 39150 + 55300 + 61020 + 28740 + 72410));
  double growth = 0;
  for (int r = 5; r <= 10; ++r) growth += a.value("H" + std::to_string(r)).as_number();
  // Compared with a tolerance, since adding the rows in another way can change the last bits of
  // the result.
  EXPECT_NEAR(a.value("H11").as_number(), growth / 6, 1e-12);
  ASSERT_EQ(a.sheet().sparklines.size(), 6u);
  for (const auto& s : a.sheet().sparklines) {
    EXPECT_EQ(s.kind, SparklineKind::Line);
    EXPECT_TRUE(s.markers);
    EXPECT_EQ(s.cell.col, 8u);  // column I
  }
  ASSERT_EQ(a.sheet().charts.size(), 2u);
  const auto& pie = a.sheet().charts[1];
  EXPECT_EQ(pie.kind, ChartKind::Pie);
  ASSERT_EQ(pie.series.size(), 1u);
  // The range stops at row 10, so the totals row does not become a slice of its own.
  EXPECT_EQ(pie.series[0].values, "Sales!$G$5:$G$10");
  EXPECT_EQ(a.sheet().charts[0].series.size(), 4u);
  EXPECT_EQ(a.sheet().comments.count(at("H4")), 1u);
}

TEST(Sample, GradesAndBudget) {
  Agent a;
  EXPECT_EQ(a.ok("file.new", {{"sample", "grades"}})["title"], "Gradebook");
  EXPECT_EQ(a.sheet().name, "Grades");
  EXPECT_EQ(a.value("G2"), Value::text("A"));
  EXPECT_EQ(a.value("G9"), Value::text("D"));
  EXPECT_EQ(shown(a, "F9"), "63.8");
  EXPECT_EQ(a.sheet().tables.at(0).name, "Grades");

  EXPECT_EQ(a.ok("file.new", {{"sample", "budget"}})["title"], "Household Budget");
  EXPECT_EQ(a.sheet().name, "Budget");
  EXPECT_LT(a.value("E6").as_number(), 0);
  engine::cf::CfCache cache;
  // Row and column count from 0, so 5, 4 is E6. The ASSERT below guards the dereference of
  // combined_style.
  const auto look = cache.look(a.wb(), 0, 5, 4);  // E6
  ASSERT_TRUE(look && look->combined_style);
  EXPECT_EQ(look->combined_style->fill.fg, model::style::Color::rgb(0xFFC7CE));
  EXPECT_FALSE(cache.look(a.wb(), 0, 4, 4));  // E5 is not negative
  EXPECT_EQ(a.sheet().freeze, (std::pair<std::uint32_t, std::uint32_t>{4, 0}));
  EXPECT_EQ(a.sheet().charts.at(0).kind, ChartKind::BarClustered);
}

TEST(Sample, NamesAndFailures) {
  Agent a;
  // Sample names are case-sensitive. The refusal adds no document, which is why the next success
  // still gets index 1.
  EXPECT_EQ(a.fails("file.new", {{"sample", "Sales"}}), "invalid parameters for `file.new`: unknown sample `Sales`");
  EXPECT_EQ(a.session.docs.size(), 1u);
  EXPECT_EQ(a.ok("file.new", {{"sample", 5}})["index"], 1);  // not a text: a blank workbook
  EXPECT_EQ(engine::sample::title("other"), "Sample");

  // Two builds are independent documents with the same content.
  auto one = engine::sample::build("budget");
  auto two = engine::sample::build("budget");
  ASSERT_TRUE(one && two);
  nlohmann::ordered_json j1, j2;
  model::sheet::to_json(j1, *one->sheets[0]);
  model::sheet::to_json(j2, *two->sheets[0]);
  EXPECT_EQ(j1, j2);
  EXPECT_EQ(engine::sample::build("nope").error().kind, engine::sample::BuildError::Kind::Unknown);

  // A step that fails names itself, and the recipe still runs to the end.
  engine::Session s;
  std::string failure;
  EXPECT_FALSE(engine::sample::budget(s, &failure));
  EXPECT_EQ(failure, "range.setValues: command `range.setValues` is not available right now: no workbook open");
}

TEST(Sample, ConverterShowsTheSameValues) {
  // Without the variable the test is reported as skipped and not as passed, so a run without
  // LibreOffice claims no check it did not make.
  if (!std::getenv("TALLYMOR_SOFFICE")) GTEST_SKIP() << "LibreOffice checks run from scripts/interop.sh";
  // The process id in the name keeps overlapping runs out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("tallymor_samples_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Each fragment must occur in the converted text as it stands, commas included. The leading
  // comma in the sales rows stands for the empty cell in column A. The figures can be checked by
  // hand: 48200 + 51340 + 56010 + 61870 = 217420.
  struct Case {
    const char* name;
    std::vector<std::string> fragments;
  };
  // The converter writes the values (not the formatted texts): the totals our formulas
  // computed must be the ones it computed from the saved file.
  const Case cases[] = {
      {"sales",
       {",North,48200,51340,56010,61870,217420,", ",Total,304820,325520,354990,396210,1381540,", "Best region,Online"}},
      {"budget", {"Groceries,620,684.35", "Total,4265,4382.2"}},
      {"grades", {"Avery Lindqvist,92,88,95,91,91.5,A", "Hugo Penrose,59,64,70,62,63.75,D"}},
  };
  for (const auto& c : cases) {
    Agent a;
    a.ok("file.new", {{"sample", c.name}});
    const auto file = dir / (std::string(c.name) + ".xlsx");
    a.ok("file.saveAs", {{"path", file.string()}});
    // soffice keeps its profile under HOME, so pointing that at the temporary directory leaves the
    // user's own profile out of the run. timeout ends a hung converter with a non-zero status,
    // which the ASSERT reports.
    const std::string cmd = "cd " + dir.string() + " && HOME=" + dir.string() +
                            " timeout 120 soffice --headless --convert-to csv --outdir " + dir.string() + " " +
                            file.filename().string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir / (std::string(c.name) + ".csv"));
    std::stringstream text;
    text << in.rdbuf();
    for (const auto& f : c.fragments)
      EXPECT_NE(text.str().find(f), std::string::npos) << c.name << ": " << f << "\n" << text.str();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace sample_test
