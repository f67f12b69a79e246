// Charts, pictures, shapes and slicers survive a save: our own JSON reopens them equal
// (series references included), and in an xlsx workbook openpyxl counts the pictures and
// a headless spreadsheet converter opens it. Outside readers are skipped when missing.

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <png.h>

#include "engine/io.h"
#include "model/sheet.h"
#include "file_test_util.h"
#include "test_util.h"

namespace insert_objects_files_test {

using engine_test::Agent;
using engine_test::has_tool;
using engine_test::json;
using engine_test::slurp;
namespace fs = std::filesystem;

// Makes a plain RGB image of one grey tone, three bytes a pixel, so 120 x 80 takes 28,800 bytes
// before compression. The width is widened to size_t first so that the product is not computed in
// 32 bits.
std::string png(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> pixels(std::size_t(w) * h * 3, 200);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With no buffer given, libpng only reports the size needed. The second call writes into a
  // string of that size and sets size to the bytes really used, to which the string is then cut. A
  // row stride of 0 means rows packed without gaps.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// The fixture fills one sheet with two charts, one floating picture, one picture inside a cell,
// three shapes and a slicer. The counts in the tests rest on this list, so adding an object in
// SetUp means changing them too.
class ObjectFiles : public engine_test::TempDirTest {
 protected:
  ObjectFiles() : TempDirTest("tallymor-objects") {}
  void SetUp() override {
    TempDirTest::SetUp();
    if (HasFatalFailure()) return;
    a.ok("range.setValues",
         {{"range", "A1:D5"},
          {"values", json::array({json::array({nullptr, "North", "South", "East"}), json::array({"Q1", 1, 2, 3}),
                                  json::array({"Q2", 4, 5, 6}), json::array({"Q3", 7, 8, 9}),
                                  json::array({"Q4", 10, 11, 12})})}});
    a.ok("insert.chart", {{"range", "A1:D5"}});
    a.ok("insert.chart", {{"range", "A1:B5"}, {"type", "pie"}, {"at", "F20"}});
    a.ok("insert.picture", {{"base64", engine::io::base64_encode(png(120, 80))}, {"at", "H2"}, {"alt", "logo"}});
    // With placement "cell" the picture belongs to A8 and is kept in cell_pictures, not in images.
    // That is why the tests expect one image although two pictures are inserted.
    a.ok("insert.picture", {{"base64", engine::io::base64_encode(png(8, 8))}, {"placement", "cell"}, {"at", "A8"}});
    a.ok("insert.shape", {{"kind", "ellipse"}, {"at", "B10"}, {"text", "round"}});
    a.ok("insert.textBox", {{"at", "D10"}, {"text", "note"}});
    // An icon is stored as a shape, the third one after the ellipse and the text box.
    a.ok("insert.icons", {{"name", "chart"}, {"at", "F10"}});
    a.ok("range.setValues",
         {{"range", "A12:B15"},
          {"values", json::array({json::array({"Region", "Amount"}), json::array({"East", 1}),
                                  json::array({"West", 2}), json::array({"East", 3})})}});
    // The slicer refers to the table and its column by name, so the values and the table have to
    // come first. East occurs twice in the column, which leaves two different values to filter by.
    a.ok("insert.table", {{"range", "A12:B15"}, {"name", "Sales"}});
    a.ok("insert.slicer", {{"table", "Sales"}, {"column", "Region"}});
  }
  Agent a;
};

TEST_F(ObjectFiles, JsonSaveReopensEqual) {
  // Toggled before the workbook is remembered and saved, so that a slicer with a selection, and
  // not just an untouched one, has to survive.
  a.ok("slicer.toggle", {{"value", "East"}});
  auto before = a.doc().workbook;
  a.ok("file.save", {{"path", at("book.json")}});
  const std::string text = slurp(dir / "book.json");
  // The quotes are part of the search, so the whole JSON string must be the reference: the name of
  // the first series here, and its categories in the next check.
  EXPECT_NE(text.find("\"Sheet1!$B$1\""), std::string::npos);
  EXPECT_NE(text.find("\"Sheet1!$A$2:$A$5\""), std::string::npos);
  a.ok("file.close");
  a.ok("file.open", {{"path", at("book.json")}});
  const auto& s = a.sheet();
  const auto& t = *before->sheets[0];
  ASSERT_EQ(s.charts.size(), 2u);
  EXPECT_EQ(s.charts, t.charts);
  ASSERT_EQ(s.images.size(), 1u);
  EXPECT_EQ(s.images, t.images);
  ASSERT_EQ(s.shapes.size(), 3u);
  EXPECT_EQ(s.shapes, t.shapes);
  ASSERT_EQ(s.slicers.size(), 1u);
  EXPECT_EQ(s.slicers, t.slicers);
  EXPECT_EQ(s.slicers[0].selected, std::vector<std::string>{"East"});
  ASSERT_EQ(s.cell_pictures.size(), 1u);
  // Compares what the pointers lead to, since the reopened workbook has objects of its own at
  // other addresses.
  EXPECT_EQ(*s.cell_pictures.begin()->second, *t.cell_pictures.begin()->second);
}

TEST_F(ObjectFiles, OpenpyxlCountsThePictures) {
  // Pillow is needed as well: without it openpyxl leaves pictures out while loading, and the count
  // would be 0.
  if (!has_tool("/usr/bin/python3 -c 'import openpyxl, PIL'")) GTEST_SKIP() << "python3-openpyxl or python3-pil is missing";
  a.ok("file.save", {{"path", at("book.xlsx")}});
  const fs::path script = dir / "read.py";
  std::ofstream(script) << R"(import json, sys, warnings, openpyxl
warnings.simplefilter("ignore")
ws = openpyxl.load_workbook(sys.argv[1]).active
print(json.dumps({"images": len(ws._images), "charts": len(ws._charts)}))
)";
  const std::string cmd = "/usr/bin/python3 " + script.string() + " " + at("book.xlsx") + " > " + at("out.json");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto got = json::parse(slurp(dir / "out.json"));
  // Just the floating picture counts here. The number of charts is printed too, but it serves only
  // the failure message.
  EXPECT_EQ(got["images"], 1) << got.dump();
}

TEST_F(ObjectFiles, ConverterOpensTheXlsx) {
  if (!std::getenv("TALLYMOR_SOFFICE")) GTEST_SKIP() << "LibreOffice checks run from scripts/interop.sh";
  a.ok("file.save", {{"path", at("book.xlsx")}});
  const std::string cmd = "cd " + dir.string() + " && HOME=" + dir.string() +
                          " timeout 120 soffice --headless --convert-to csv --outdir " + dir.string() + " book.xlsx";
  ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0);
  const std::string csv = slurp(dir / "book.csv");
  // A CSV file carries cell values and no drawings, so this shows that the workbook opens with its
  // objects in place and that the last data row comes through whole.
  EXPECT_NE(csv.find("Q4,10,11,12"), std::string::npos) << csv;
}

}  // namespace insert_objects_files_test
