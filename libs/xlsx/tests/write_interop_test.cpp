// Files written by the package writer, checked by other readers: every XML part through
// xmllint and the values and formulas through openpyxl (scripts/xlsx_interop.py). Skipped
// when python3 with openpyxl or xmllint is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "model/cell.h"
#include "model/sheet.h"
#include "xlsx/write.h"

#include "package_fixtures.h"

namespace {

using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::CellError;
using core::value::Value;
using model::cell::Cell;
using model::cell::Formula;
using model::workbook::Workbook;

namespace fs = std::filesystem;

// Climbs from the working directory until a folder holds the script, so the test can run from a
// build folder inside the tree.
fs::path script() {
  for (auto dir = fs::current_path(); !dir.empty(); dir = dir.parent_path()) {
    if (fs::exists(dir / "scripts/xlsx_interop.py")) return dir / "scripts/xlsx_interop.py";
    // The parent of the root is the root itself, never an empty path, so without this the loop
    // would not end.
    if (dir == dir.parent_path()) break;
  }
  // Falls back on the place of this source: four steps up lead from
  // libs/xlsx/tests/write_interop_test.cpp to the folder above libs.
  return fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "scripts/xlsx_interop.py";
}

// The system interpreter carries the distribution's openpyxl.
std::string python() {
  for (const char* p : {"/usr/bin/python3", "python3"})
    if (std::system((std::string(p) + " -c 'import openpyxl' >/dev/null 2>&1").c_str()) == 0) return p;
  // An empty string means that no interpreter can import openpyxl, and the test then skips.
  return {};
}

// A workbook together with what another reader should find in it. put() and formula() fill both
// sides in one call so that they cannot drift apart; expectations are keyed by sheet name, then by
// cell address. The sheet index must exist already, and `at` must be a valid address, since the
// parsed result is used unchecked.
struct Book {
  std::string name;
  Workbook wb = Workbook::create();
  nlohmann::ordered_json expect = nlohmann::ordered_json::object();
  xlsx::XlsxKind kind = xlsx::XlsxKind::Xlsx;

  void put(std::size_t sheet, const char* at, Value v, nlohmann::ordered_json want) {
    wb.sheet_mut(sheet)->set_value(*CellRef::parse(at), std::move(v));
    expect[wb.sheet(sheet)->name][at] = std::move(want);
  }
  // `text` is the formula as the model spells it, `file_text` as it stands in the file, with "="
  // and any prefix. Nothing here calculates: `cached` is stored as given, so it has to be worked
  // out by hand to agree with `want`.
  void formula(std::size_t sheet, const char* at, const char* text, Value cached, const char* file_text,
               nlohmann::ordered_json want, std::optional<RangeRef> array = std::nullopt) {
    wb.sheet_mut(sheet)->set_cell(*CellRef::parse(at), Cell(std::move(cached), Formula::create(text, array)));
    expect[wb.sheet(sheet)->name][at] = {{"f", file_text}, {"v", std::move(want)}};
  }
};

// Builds one workbook per theme: plain values and formulas, sheet features, drawn objects, and a
// macro file. Each name becomes a file name, so the names must differ.
std::vector<Book> books() {
  std::vector<Book> out;
  {
    Book b{"values"};
    b.put(0, "A1", Value(1.5), 1.5);
    b.put(0, "A2", Value(-1e-300), -1e-300);
    b.put(0, "A3", Value(123456789012345.0), 123456789012345.0);
    b.put(0, "B1", Value("pear & <plum> \"q\""), "pear & <plum> \"q\"");
    // Blanks at either end of a text survive in a sheet only when the XML marks them as preserved.
    b.put(0, "B2", Value("  spaced  "), "  spaced  ");
    b.put(0, "B3", Value("Ünïcödé ✓ 中文"), "Ünïcödé ✓ 中文");
    b.put(0, "B4", Value("two\nlines"), "two\nlines");
    b.put(0, "C1", Value(true), true);
    b.put(0, "C2", Value(false), false);
    b.put(0, "D1", Value(CellError::Div0), "#DIV/0!");
    b.put(0, "D2", Value(CellError::NA), "#N/A");
    // The sum needs 16 digits; a writer that stops at 15 would lose the final .5.
    b.formula(0, "E1", "SUM(A1:A3)", Value(123456789012346.5), "=SUM(A1:A3)", 123456789012346.5);
    b.formula(0, "E2", "B1&\"!\"", Value("pear & <plum> \"q\"!"), "=B1&\"!\"", "pear & <plum> \"q\"!");
    b.formula(0, "E3", "A1>1", Value(true), "=A1>1", true);
    // Newer functions carry the _xlfn. prefix in files but not in the model, so the two spellings
    // differ here.
    b.formula(0, "E4", "XLOOKUP(1,A1:A3,B1:B3)", Value(CellError::NA), "=_xlfn.XLOOKUP(1,A1:A3,B1:B3)", "#N/A");
    // The array covers F1:F3, but only its first cell, which holds the formula, gets an
    // expectation.
    b.formula(0, "F1", "{1;2;3}", Value(1.0), "={1;2;3}", 1.0, RangeRef::parse("F1:F3"));
    b.wb.add_sheet(model::sheet::Sheet::create("Second sheet"));
    b.put(1, "A1", Value(42.0), 42.0);
    b.formula(1, "B1", "'Second sheet'!A1*2", Value(84.0), "='Second sheet'!A1*2", 84.0);
    b.wb.names.push_back({.name = "Rate", .formula = "0.25"});
    out.push_back(std::move(b));
  }
  {
    Book b{"features"};
    auto* s = b.wb.sheet_mut(0);
    b.put(0, "A1", Value("Item"), "Item");
    b.put(0, "B1", Value("Qty"), "Qty");
    b.put(0, "A2", Value("x"), "x");
    b.put(0, "B2", Value(3.0), 3.0);
    b.put(0, "A3", Value("y"), "y");
    b.put(0, "B3", Value(4.0), 4.0);
    model::features::Table t;
    t.name = "Stock";
    // Row 1 is the header, rows 2 and 3 are data and row 4 is the totals row. The cells have to
    // say the same as the column settings: A4 holds the "Total" label, and B4 the SUBTOTAL that
    // stands for Sum, 3 + 4 = 7.
    t.range = *RangeRef::parse("A1:B4");
    t.header_row = true;
    t.totals_row = true;
    t.filter_button = true;
    t.columns = {{.name = "Item", .totals_label = std::string("Total")},
                 {.name = "Qty", .totals = model::features::TotalsFn::Sum}};
    s->tables.push_back(t);
    b.formula(0, "B4", "SUBTOTAL(109,Stock[Qty])", Value(7.0), "=SUBTOTAL(109,Stock[Qty])", 7.0);
    // The current row is spelled out in files; other readers reject the "@" shorthand.
    b.formula(0, "C2", "Stock[@Qty]*2", Value(6.0), "=Stock[[#This Row],[Qty]]*2", 6.0);
    b.put(0, "A4", Value("Total"), "Total");
    s->comments[*CellRef::parse("B2")] = {.author = "Ann", .text = "check"};
    s->comments[*CellRef::parse("B3")] = {
        .author = "Bo", .text = "thread", .replies = {{"Cy", "reply"}}, .threaded = true};
    s->hyperlinks[*CellRef::parse("A2")] = {"https://example.com/?a=1&b=2", std::string("tip")};
    s->merges.push_back(*RangeRef::parse("D1:E2"));
    s->freeze = std::pair{1u, 1u};
    s->cols.set(0, {.size = 120.0f});
    // Rows and columns count from 0, so this is row 6, and the column set above is A.
    s->rows.set(5, {.size = 40.0f, .custom = true});
    s->print.print_area = RangeRef::parse("A1:B4");
    s->print.title_rows = std::pair{0u, 0u};
    s->print.header = "&CPage &P";
    // Starts from a copy of style 0 and interns the changed copy, so the default style stays as it
    // is. The number in B2 must come through the styling unchanged.
    model::style::Style st = b.wb.styles.get(0);
    st.font.bold = true;
    st.num_fmt = model::style::NumFmt::create("0.00%");
    s->set_style(*CellRef::parse("B2"), b.wb.styles.intern(st));
    b.wb.add_sheet(model::sheet::Sheet::create("Hidden"));
    b.wb.sheet_mut(1)->visibility = model::sheet::Visibility::Hidden;
    b.put(1, "A1", Value(1.0), 1.0);
    // Both properties hold characters that XML must escape; left raw they would make the part
    // malformed.
    b.wb.props.title = "Stock & flow";
    b.wb.props.company = "<Co>";
    out.push_back(std::move(b));
  }
  {
    // Conditional formats, a cell picture, floating pictures and shapes.
    using namespace model::features;
    Book b{"objects"};
    auto* s = b.wb.sheet_mut(0);
    b.put(0, "A1", Value(5.0), 5.0);
    b.put(0, "A2", Value("text"), "text");
    model::style::Style red = model::style::default_style();
    red.fill = {model::style::PatternType::Solid, model::style::Color::rgb(0xFFC7CE), {}};
    red.font.color = model::style::Color::rgb(0x9C0006);
    // One rule of each kind, in the order in which the list of ranges and types below names them;
    // a rule added or moved here needs the same change there. The second format covers two areas,
    // which a file writes as one text with a blank between: "B1:B9 D4".
    s->cond_formats = {
        {{*RangeRef::parse("A1:A9")}, {CfRule::CellIs{CfOperator::Greater, "3", std::nullopt, red}}, 1, false},
        {{*RangeRef::parse("B1:B9"), *RangeRef::parse("D4")}, {CfRule::ContainsText{"a\"b", red}}, 2, true},
        {{*RangeRef::parse("C1:C9")}, {CfRule::TimePeriod{"lastWeek", red}}, 3, false},
        {{*RangeRef::parse("A1:A9")},
         {CfRule::ColorScale{{{{CfValueKind::Min{}}, model::style::Color::rgb(0xF8696B)},
                              {{CfValueKind::Max{}}, model::style::Color::theme(4, 0)}}}},
         4,
         false},
        {{*RangeRef::parse("B1:B9")},
         {CfRule::DataBar{{CfValueKind::Min{}}, {CfValueKind::Formula{"$A$1"}}, model::style::Color(), true, true}},
         5,
         false},
        {{*RangeRef::parse("C1:C9")}, {CfRule::IconSet{"3Arrows", {}, false, true}}, 6, false},
        {{*RangeRef::parse("D1:D9")}, {CfRule::Top10{true, false, 3, red}}, 7, false},
    };
    // The "#" keeps this key apart from the cell addresses beside it.
    auto& cf = b.expect["Sheet1"]["#cf"] = nlohmann::ordered_json::array();
    for (const auto& [range, type] : std::initializer_list<std::pair<const char*, const char*>>{
             {"A1:A9", "cellIs"}, {"B1:B9 D4", "containsText"}, {"C1:C9", "timePeriod"}, {"A1:A9", "colorScale"},
             {"B1:B9", "dataBar"}, {"C1:C9", "iconSet"}, {"D1:D9", "top10"}})
      cf.push_back(nlohmann::ordered_json::array({range, type}));
    std::string png = xlsx_fixtures::png_of(2, 2);
    s->set_picture(*CellRef::parse("E1"), std::make_shared<const model::cell::CellPicture>(model::cell::CellPicture{
                                               std::vector<std::uint8_t>(png.begin(), png.end()), "image/png", "logo"}));
    // A picture in a cell is stored as an error value with the picture attached, so a reader that
    // does not know such pictures sees #VALUE!. It is set without put(), as the expected value is
    // not the one given to the model.
    b.expect["Sheet1"]["E1"] = "#VALUE!";
    Image img;
    img.anchor = {*CellRef::parse("G2"), 3, 4, 120, 80, AnchorMode::MoveOnly};
    img.data.assign(png.begin(), png.end());
    img.mime = "image/png";
    img.alt = "a <picture>";
    s->images.push_back(img);
    // The second picture reuses the same bytes, type and size and differs only in its cell.
    img.anchor.cell = *CellRef::parse("G10");
    s->images.push_back(img);
    ShapeFormat f;
    f.font_size = 12;
    f.bold = true;
    f.align = ShapeTextAlign::Center;
    s->shapes.push_back(Shape{.kind = ShapeKind::TextBox, .anchor = {*CellRef::parse("J2"), 0, 0, 100, 40},
                              .fill = model::style::Color::rgb(0xFFFFCC), .text = "two\nlines & <more>", .format = f});
    s->shapes.push_back(Shape{.kind = ShapeKind::Arrow, .anchor = {*CellRef::parse("J6"), 0, 0, 80, 0}});
    b.expect["#drawings"]["xl/drawings/drawing1.xml"] = 2;
    out.push_back(std::move(b));
  }
  {
    Book b{"macros"};
    b.kind = xlsx::XlsxKind::Xlsm;
    b.put(0, "A1", Value(1.0), 1.0);
    // These are only the first four bytes of a compound file signature, not a working project; the
    // writer has to take them as they are.
    b.wb.vba_project = std::vector<std::uint8_t>{0xD0, 0xCF, 0x11, 0xE0};
    out.push_back(std::move(b));
  }
  return out;
}

// Writes each book and its expectations side by side into one folder, then runs the script once
// over the whole folder. Its exit code decides the test, and what it printed becomes the failure
// message.
TEST(WriteInterop, OtherReadersSeeTheSameValues) {
  const std::string py = python();
  if (py.empty() || std::system("xmllint --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 with openpyxl or xmllint is not installed";
  // TALLYMOR_INTEROP_DIR keeps the files (for scripts/xlsx_interop.py --full).
  const char* keep = std::getenv("TALLYMOR_INTEROP_DIR");
  // A folder of its own per process keeps parallel runs from mixing their files.
  const fs::path dir = keep ? fs::path(keep) : fs::temp_directory_path() / ("tallymor_interop_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const auto& b : books()) {
    auto bytes = xlsx::write::write_xlsx(b.wb, b.kind);
    ASSERT_TRUE(bytes) << bytes.error().display();
    const char* ext = b.kind == xlsx::XlsxKind::Xlsm ? ".xlsm" : ".xlsx";
    // The stream is a temporary that closes with the statement, so the file is complete before the
    // script reads it. Binary mode keeps the zip bytes from being altered by line-end translation.
    std::ofstream(dir / (b.name + ext), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    std::ofstream(dir / (b.name + ".expect.json")) << b.expect.dump();
  }
  // Errors go into the same pipe as the normal output, so a Python traceback also reaches the
  // failure message.
  const std::string cmd = py + " " + script().string() + " " + dir.string() + " 2>&1";
  std::string output;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
    // The pipe is read to its end before this call; a script with more output than the pipe holds
    // would otherwise block while the test waits for it.
    EXPECT_EQ(::pclose(p), 0) << output;
  } else {
    FAIL() << "could not run " << cmd;
  }
  if (!keep) fs::remove_all(dir);
}

}  // namespace
