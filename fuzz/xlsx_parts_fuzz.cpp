// One part of an otherwise valid workbook package on arbitrary bytes: the first byte
// picks the part (worksheet, styles, workbook, shared strings, drawing, comments, table,
// chart, extended chart, PivotTable and its cache, rich data of a cell picture, ...),
// the rest replaces it, and the package is built again in memory, so the XML
// readers see the input whole instead of behind a ZIP checksum.
//
// With TALLYMOR_FUZZ_SEEDS=<dir> set, the first run writes one seed per part (the
// selector and the part as our writer wrote it) and the whole workbook (base.xlsx) there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/cell.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "xlsx/package.h"
#include "xlsx/read.h"
#include "xlsx/write.h"

namespace {

using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::Value;
using model::workbook::Workbook;

CellRef A(const char* a1) { return *CellRef::parse(a1); }
RangeRef R(const char* a1) { return *RangeRef::parse(a1); }

// A 1x1 PNG, so the drawing holds a picture.
constexpr unsigned char kPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                  0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                  0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
                                  0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
                                  0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// A workbook with every part kind the selector can pick.
Workbook base_book() {
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  s->set_value(A("A1"), Value("Name"));
  s->set_value(A("B1"), Value("Amount"));
  s->set_value(A("A2"), Value("pear & <plum>"));
  s->set_value(A("B2"), Value(1.5));
  s->set_value(A("C2"), Value(core::value::CellError::Div0));
  s->set_cell(A("B4"), model::cell::Cell(Value(1.5), model::cell::Formula::create("SUM(B2:B3)")));
  model::style::Style bold = wb.styles.get(0);
  bold.font.bold = true;
  bold.num_fmt = model::style::NumFmt::create("0.00%");
  s->set_style(A("A1"), wb.styles.intern(bold));
  s->merges.push_back(R("A6:B7"));
  s->cols.set(1, {.size = 100.0f});
  s->rows.set(4, {.size = 40.0f, .custom = true});
  s->freeze = std::pair{1u, 0u};
  s->hyperlinks[A("A2")] = {"https://example.com/a", std::string("tip")};
  s->comments[A("B2")] = {.author = "Ann", .text = "check this"};
  s->comments[A("C3")] = {.author = "Bo", .text = "thread", .replies = {{"Ann", "ok"}}, .threaded = true};
  model::style::Style hit = model::style::default_style();
  hit.font.italic = true;
  s->cond_formats.push_back(
      {{R("B2:B4")}, {model::features::CfRule::CellIs{model::features::CfOperator::Greater, "1", std::nullopt, hit}}, 1, false});
  model::features::Table t;
  t.id = 1;
  t.name = "Stock";
  t.range = R("A1:B3");
  t.header_row = true;
  t.columns = {{.name = "Name"}, {.name = "Amount"}};
  t.style = "TableStyleMedium9";
  t.banded_rows = true;
  s->tables.push_back(t);
  model::features::Image img;
  img.id = 2;
  img.anchor = {A("D2"), 2, 3, 40, 30, model::features::AnchorMode::MoveAndSize};
  img.data.assign(std::begin(kPng), std::end(kPng));
  img.mime = "image/png";
  s->images.push_back(img);
  s->shapes.push_back({.id = 3, .kind = model::features::ShapeKind::Ellipse, .anchor = {A("F2"), 0, 0, 20, 20},
                       .fill = model::style::Color::rgb(0x336699), .text = "ok"});
  // A chart, an extended chart, a picture in a cell and a PivotTable on a second sheet.
  model::features::Chart chart;
  chart.id = 4;
  chart.kind = model::features::ChartKind::LineMarkers;
  chart.anchor = {A("H2"), 0, 0, 320, 200};
  chart.title = "Amounts";
  chart.legend = model::features::LegendPos::Bottom;
  chart.series = {{.name = "Sheet1!$B$1", .categories = "Sheet1!$A$2:$A$3", .values = "Sheet1!$B$2:$B$3"}};
  s->charts.push_back(chart);
  chart.id = 5;
  chart.kind = model::features::ChartKind::Waterfall;
  chart.anchor = {A("H20"), 0, 0, 320, 200};
  s->charts.push_back(chart);
  s->set_picture(A("E9"), std::make_shared<const model::cell::CellPicture>(model::cell::CellPicture{
                              std::vector<std::uint8_t>(std::begin(kPng), std::end(kPng)), "image/png", "dot"}));
  wb.add_sheet(model::sheet::Sheet::create("Report"));
  model::features::PivotTable pivot;
  pivot.name = "Totals";
  pivot.source = "Sheet1!$A$1:$B$3";
  pivot.rows = {{.source_col = "Name"}};
  pivot.values = {{.source_col = "Amount", .number_format = "0.0"}};
  wb.sheet_mut(1)->pivots.push_back(pivot);
  wb.names.push_back({.name = "Rate", .formula = "0.25"});
  wb.props.title = "Plan";
  return wb;
}

struct Base {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> parts;  // archive order
  std::vector<std::size_t> xml;  // the parts a selector can pick, by position in `parts`
  std::vector<std::uint8_t> whole;
};

Base make_base() {
  Base b;
  auto bytes = xlsx::write::write_xlsx(base_book(), xlsx::XlsxKind::Xlsx);
  if (!bytes) std::abort();
  b.whole = *bytes;
  auto pkg = xlsx::package::Package::open(b.whole);
  if (!pkg) std::abort();
  std::vector<std::string> names;
  for (auto n : pkg->names()) names.emplace_back(n);
  for (const auto& n : names) {
    auto data = pkg->read_limited(n, 1u << 24);
    if (!data || !*data) std::abort();
    b.parts.emplace_back(n, std::vector<std::uint8_t>((*data)->begin(), (*data)->end()));
    if (n.ends_with(".xml") || n.ends_with(".rels") || n.ends_with(".vml")) b.xml.push_back(b.parts.size() - 1);
  }
  return b;
}

void write_file(const std::filesystem::path& p, std::span<const std::uint8_t> bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_seeds(const Base& b, const char* dir) {
  std::filesystem::create_directories(dir);
  for (std::size_t i = 0; i < b.xml.size(); ++i) {
    const auto& [name, data] = b.parts[b.xml[i]];
    std::vector<std::uint8_t> seed{static_cast<std::uint8_t>(i)};
    seed.insert(seed.end(), data.begin(), data.end());
    std::string file = name;
    for (char& c : file)
      if (c == '/' || c == '[' || c == ']') c = '_';
    write_file(std::filesystem::path(dir) / file, seed);
  }
  write_file(std::filesystem::path(dir) / "base.xlsx", b.whole);
}

const Base& base() {
  static const Base b = [] {
    Base made = make_base();
    if (const char* dir = std::getenv("TALLYMOR_FUZZ_SEEDS")) write_seeds(made, dir);
    return made;
  }();
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Base& b = base();
  if (size == 0 || b.xml.empty()) return 0;
  std::size_t chosen = b.xml[data[0] % b.xml.size()];
  xlsx::package::ZipOut zip;
  for (std::size_t i = 0; i < b.parts.size(); ++i) {
    std::span<const std::uint8_t> bytes =
        i == chosen ? std::span<const std::uint8_t>(data + 1, size - 1) : std::span<const std::uint8_t>(b.parts[i].second);
    if (!zip.add(b.parts[i].first, bytes)) return 0;
  }
  auto package = std::move(zip).finish();
  if (!package) return 0;
  auto r = xlsx::read::read_xlsx(*package);
  if (r) (void)r->second.warnings.size();
  return 0;
}
