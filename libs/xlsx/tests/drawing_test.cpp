/*
 * Tests how pictures, shapes and charts pass between the workbook model and the drawing parts of
 * an xlsx package. Some tests build a workbook in memory, save it, search the XML of single parts
 * and in several cases read the file back to compare it with the model. Others put a package
 * together by hand to show what the reader accepts, skips or warns about, and a few call the
 * drawing functions directly. The expected numbers rest on 9525 EMU to a pixel and 12700 to a
 * point, with cells of 64 by 20 pixels unless a test sets a size. The tests share helper functions
 * but no state, so they can run in any order.
 */
#include "xlsx/drawing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "model/sheet.h"
#include "xlsx/package.h"
#include "xlsx/read.h"
#include "xlsx/write.h"

#include "drawing_fixtures.h"
#include "package_fixtures.h"

namespace {

using core::addr::CellRef;
using model::features::Anchor;
using model::features::AnchorMode;
using model::features::Image;
using model::features::Shape;
using model::features::ShapeKind;
using model::style::Color;
using model::workbook::Workbook;

// The parse result is dereferenced unchecked, so the text must be a valid reference such as "B2".
CellRef A(const char* a1) { return *CellRef::parse(a1); }

// A package that won't open or a part that isn't there comes back as a marker text instead of a
// failure, so the caller's own search fails and can print the marker. A check that some text is
// absent passes on the marker too, so pair it with one for text that must be there.
std::string part(const std::vector<std::uint8_t>& bytes, std::string_view name) {
  auto pkg = xlsx::package::Package::open(bytes);
  if (!pkg) return "<no package>";
  auto data = pkg->read_limited(name, 1u << 30);
  // There are two layers here: the outer result is empty when the read fails, the inner one when
  // the package has no such part.
  if (!data || !*data) return "<missing " + std::string(name) + ">";
  return std::string((*data)->begin(), (*data)->end());
}

// Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
// After a failed write the caller gets an empty vector, and the checks that follow fail on it as
// well.
std::vector<std::uint8_t> save(const Workbook& wb, std::vector<std::string>* notes = nullptr) {
  auto bytes = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx, notes);
  EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error().display());
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// The bytes come in as a string so that short binary literals can be passed with their length. The
// type is stored as given, even when empty, which lets a test leave the writer to find it from the
// data.
Image image(std::string bytes, std::string mime, Anchor anchor, std::string alt = "") {
  Image img;
  img.anchor = anchor;
  img.data.assign(bytes.begin(), bytes.end());
  img.mime = std::move(mime);
  img.alt = std::move(alt);
  return img;
}

// Walks an anchor's pixel size across the columns and rows to find the end cell. In the first case
// 100 pixels use up the 64 of column A and leave 36 in B, 36 * 9525 = 342900. The height of 50
// uses up the 20 of row 1 and leaves 30, or 285750, in row 2.
TEST(Drawing, AnchorsFromModelGeometry) {
  model::sheet::Sheet s = model::sheet::Sheet::create("S");
  // Indexes count from 0, so these are column C and row 2. Row 2 has to be taller than 30 pixels
  // for the first case to end inside it.
  s.cols.set(2, {.size = 100.0f});
  s.rows.set(1, {.size = 40.0f});
  struct Case {
    Anchor anchor;
    std::string want;
  } cases[] = {
      {{A("A1"), 0, 0, 100, 50, AnchorMode::MoveAndSize},
       "<xdr:twoCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>0</xdr:row><xdr:rowOff>0"
       "</xdr:rowOff></xdr:from><xdr:to><xdr:col>1</xdr:col><xdr:colOff>342900</xdr:colOff><xdr:row>1</xdr:row>"
       "<xdr:rowOff>285750</xdr:rowOff></xdr:to>"},
      // The right edge on a column boundary ends in the next column at offset 0.
      {{A("A1"), 0, 0, 64, 10, AnchorMode::MoveOnly},
       "<xdr:twoCellAnchor editAs=\"oneCell\"><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>0"
       "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff>"
       "<xdr:row>0</xdr:row><xdr:rowOff>95250</xdr:rowOff></xdr:to>"},
      // Offsets inside a wide column; negative sizes count as 0.
      {{A("C3"), 10, 5, -4, 0, AnchorMode::Absolute},
       "<xdr:twoCellAnchor editAs=\"absolute\"><xdr:from><xdr:col>2</xdr:col><xdr:colOff>95250</xdr:colOff><xdr:row>2"
       "</xdr:row><xdr:rowOff>47625</xdr:rowOff></xdr:from><xdr:to><xdr:col>2</xdr:col><xdr:colOff>95250</xdr:colOff>"
       "<xdr:row>2</xdr:row><xdr:rowOff>47625</xdr:rowOff></xdr:to>"},
  };
  // Compares the whole text, so the order of the elements and the absence of editAs for
  // MoveAndSize are checked too.
  for (const auto& c : cases) EXPECT_EQ(xlsx::drawing::anchor_open(s, c.anchor), c.want);
}

// The declared type decides first, whatever its letter case, and image/jpg counts as image/jpeg.
// When it names no picture type, the leading bytes decide, and bytes that match nothing end up as
// png.
TEST(Drawing, PictureExtensionsAndTypes) {
  const std::string jpeg("\xFF\xD8\xFF", 3), gif = "GIF89a", other = "abcd";
  // The span points into the string without copying, so the string has to live on while the span
  // is used.
  auto bytes = [](const std::string& b) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
  };
  struct Case {
    std::string_view mime;
    // Most rows with a known type point at "abcd", which has no picture signature, so the answer
    // can only have come from the type.
    const std::string* data;
    std::string_view ext, type;
  } cases[] = {
      {"image/png", &other, "png", "image/png"},       {"IMAGE/JPG", &other, "jpeg", "image/jpeg"},
      {"image/svg+xml", &other, "svg", "image/svg+xml"}, {"image/x-emf", &other, "emf", "image/x-emf"},
      {"application/octet-stream", &jpeg, "jpeg", "image/jpeg"},
      {"", &gif, "gif", "image/gif"},                  {"", &other, "png", "image/png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xlsx::drawing::image_ext(c.mime, bytes(*c.data)), c.ext) << c.mime;
    EXPECT_EQ(xlsx::drawing::image_content_type(c.ext), c.type);
  }
}

// Saves two sheets with objects and checks that drawing and media parts are numbered through the
// whole workbook, while the relationship ids inside a drawing start again at rId1.
TEST(Drawing, PartsNumberedAcrossSheetsWithTheirRelationships) {
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  s->images.push_back(image(xlsx_fixtures::png_of(2, 2), "image/png", {A("B2"), 0, 0, 20, 20}, "a \"logo\" & co"));
  // A picture without data is left out silently: it gets no media part, no relationship and no
  // object number, and adds no note. That is why the arrow after it is "Shape 2" and the picture
  // on the next sheet is image2.
  s->images.push_back(image("", "image/png", {A("A1"), 0, 0, 5, 5}));
  s->shapes.push_back(Shape{.kind = ShapeKind::Arrow, .anchor = {A("D4"), 0, 0, 50, 0}});
  s->hyperlinks[A("A1")] = {"https://example.com", std::nullopt};
  s->comments[A("A1")] = {.author = "Ann", .text = "hi"};
  wb.add_sheet(model::sheet::Sheet::create("Two"));
  // No type is given, so the jpeg extension expected below has to come from the leading bytes.
  wb.sheet_mut(1)->images.push_back(image(std::string("\xFF\xD8\xFF\xC0", 4), "", {A("A1"), 0, 0, 10, 10}));
  std::vector<std::string> notes;
  auto bytes = save(wb, &notes);
  EXPECT_TRUE(notes.empty());
  const std::string sheet1 = part(bytes, "xl/worksheets/sheet1.xml");
  // The sheet also has a link and a comment, so the drawing isn't its first relationship. The
  // order of the elements matters as well: the worksheet schema wants pageSetup, then drawing,
  // then legacyDrawing.
  EXPECT_NE(sheet1.find("<pageSetup orientation=\"portrait\"/><drawing r:id=\"rId2\"/><legacyDrawing r:id=\"rId4\"/>"), std::string::npos)
      << sheet1;
  EXPECT_NE(part(bytes, "xl/worksheets/_rels/sheet1.xml.rels").find("Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/"
                                                                   "officeDocument/2006/relationships/drawing\" Target=\"../drawings/drawing1.xml\""),
            std::string::npos);
  // Compared as a whole rather than searched, so a relationship left behind by the empty picture
  // would show up.
  EXPECT_EQ(part(bytes, "xl/drawings/_rels/drawing1.xml.rels"),
            std::string(xlsx::write::kDecl) +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                "Target=\"../media/image1.png\"/></Relationships>");
  const std::string d1 = part(bytes, "xl/drawings/drawing1.xml");
  // Object ids start at 2 and the number in the name is one lower, counted over pictures and
  // shapes together. Quotes and ampersands in the alternative text must be escaped because it is
  // written as an attribute.
  EXPECT_NE(d1.find("<xdr:cNvPr id=\"2\" name=\"Picture 1\" descr=\"a &quot;logo&quot; &amp; co\"/>"), std::string::npos)
      << d1;
  EXPECT_NE(d1.find("<a:blip r:embed=\"rId1\"/>"), std::string::npos);
  // The arrow is a plain line with a triangle at its tail end. Its 50 pixels become 476250 EMU,
  // the height stays 0, the automatic line colour is written as black, and no width attribute
  // appears because the model sets none. The closing tags show that nothing follows it.
  EXPECT_NE(d1.find("<xdr:cNvPr id=\"3\" name=\"Shape 2\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x=\"0\" "
                    "y=\"0\"/><a:ext cx=\"476250\" cy=\"0\"/></a:xfrm><a:prstGeom prst=\"line\"><a:avLst/></a:prstGeom>"
                    "<a:ln><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill><a:tailEnd type=\"triangle\"/>"
                    "</a:ln></xdr:spPr></xdr:sp><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>"),
            std::string::npos)
      << d1;
  EXPECT_NE(part(bytes, "xl/drawings/_rels/drawing2.xml.rels").find("Target=\"../media/image2.jpeg\""), std::string::npos);
  const std::string types = part(bytes, "[Content_Types].xml");
  // Media types are declared once per extension, while a drawing needs an entry under its own part
  // name.
  for (const char* want : {"<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>",
                           "<Default Extension=\"png\" ContentType=\"image/png\"/>",
                           "<Override PartName=\"/xl/drawings/drawing2.xml\" "
                           "ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/>"})
    EXPECT_NE(types.find(want), std::string::npos) << want;
}

// Saves pictures and shapes of many kinds and compares the objects read back field for field. A
// second round covers the kinds that need a special form in the file.
TEST(Drawing, PicturesAndShapesReadBack) {
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  // These sizes lie under the first picture, so reading must undo the same walk the writer made.
  // From B2 at offset 4, 6 its right edge is at 124 pixels, 34 into C after the 90 of column B.
  // Its bottom edge is at 76, which is 3 pixels into row 5 after rows of 20, 20 and 33.
  s->cols.set(1, {.size = 90.0f});
  s->rows.set(3, {.size = 33.0f});
  s->images.push_back(image(xlsx_fixtures::png_of(3, 3), "image/png", {A("B2"), 4, 6, 120, 70}, "<alt>"));
  s->images.push_back(image(std::string("\xFF\xD8\xFF\xC0", 4), "image/jpeg", {A("E9"), 0, 0, 30, 15, AnchorMode::MoveOnly}));
  s->images.push_back(image("GIF89a", "image/gif", {A("A1"), 1, 2, 64, 20, AnchorMode::Absolute}));
  model::features::ShapeFormat rich;
  rich.font_size = 14;
  rich.bold = true;
  rich.italic = true;
  rich.font = "Georgia";
  rich.text_color = Color::rgb(0x112233);
  rich.text_outline = std::pair{Color::rgb(0xABCDEF), 0.75f};
  rich.align = model::features::ShapeTextAlign::Center;
  rich.anchor = model::features::ShapeTextAnchor::Bottom;
  model::features::ShapeFormat boxed;
  boxed.anchor = model::features::ShapeTextAnchor::Top;
  // A shape without an outline must stay distinct from one whose outline is merely left at the
  // default.
  model::features::ShapeFormat no_line;
  no_line.no_line = true;
  // The writer's usual outline, given in the file, is a width like any other.
  model::features::ShapeFormat thin;
  thin.line_width = 0.75f;
  model::features::ShapeFormat wide;
  wide.line_width = 2.25f;
  // The texts hold an empty paragraph, a trailing line break and characters that need escaping,
  // all of which must survive. Lines with no height or no width check that a size of 0 is kept.
  s->shapes = {
      Shape{.kind = ShapeKind::Rectangle, .anchor = {A("C3"), 0, 0, 80, 40}, .fill = Color::rgb(0xFF0000),
            .line = Color::rgb(0x00FF00), .text = "a\n\nb & <c>", .format = rich},
      Shape{.kind = ShapeKind::RoundedRectangle, .anchor = {A("D3"), 0, 0, 10, 10}},
      Shape{.kind = ShapeKind::Ellipse, .anchor = {A("E3"), 0, 0, 10, 10}, .format = no_line},
      Shape{.kind = ShapeKind::Triangle, .anchor = {A("F3"), 0, 0, 10, 10}, .text = "x\n"},
      Shape{.kind = ShapeKind::Line, .anchor = {A("G3"), 0, 0, 10, 0}},
      Shape{.kind = ShapeKind::Arrow, .anchor = {A("H3"), 0, 0, 10, 0}, .line = Color::rgb(0x0000FF)},
      Shape{.kind = ShapeKind::TextBox, .anchor = {A("I3"), 0, 0, 10, 10}, .text = "note", .format = boxed},
      Shape{.kind = ShapeKind::Line, .anchor = {A("J3"), 0, 0, 0, 30}, .line = Color::rgb(0x00FF00), .format = thin},
      Shape{.kind = ShapeKind::Arrow, .anchor = {A("K3"), 0, 0, 30, 0}, .line = Color::rgb(0xFF0000), .format = wide},
  };
  // The comparison below includes ids, so they are set the way the reader hands them out: one run
  // over the sheet, here 1 to 3 for the pictures and 4 to 12 for the shapes.
  std::uint32_t id = 1;
  for (auto& img : s->images.mut()) img.id = id++;
  for (auto& sh : s->shapes.mut()) sh.id = id++;
  auto bytes = save(wb);
  // Saving the same workbook twice must give the same bytes, so nothing that changes between runs,
  // such as the current time, may get into the package.
  EXPECT_EQ(bytes, save(wb));
  auto r = xlsx::read::read_xlsx(bytes);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  // The message is evaluated only when the check fails, so front() is never called on an empty
  // list.
  EXPECT_TRUE(r->second.warnings.empty()) << r->second.warnings.front();
  const auto& back = *r->first.sheet(0);
  // Must be an ASSERT, since the loop indexes both lists by the length of the first.
  ASSERT_EQ(back.images.size(), s->images.size());
  for (std::size_t i = 0; i < s->images.size(); ++i) EXPECT_EQ(back.images[i], s->images[i]) << i;
  ASSERT_EQ(back.shapes.size(), s->shapes.size());
  for (std::size_t i = 0; i < s->shapes.size(); ++i) EXPECT_EQ(back.shapes[i], s->shapes[i]) << i;
  // An arrow without its line is a line; ink strokes and icons come back as themselves.
  s->shapes = {Shape{.kind = ShapeKind::Arrow, .format = no_line},
               Shape{.kind = ShapeKind::Icon, .anchor = {A("B2"), 4, 4, 48, 48}, .fill = Color::rgb(0x203040),
                     .text = "check & <more>"},
               Shape{.kind = ShapeKind::Ink, .anchor = {A("C5"), 3.5f, 1, 40.5f, 20, AnchorMode::Absolute},
                     .fill = Color::rgb(0x030000), .line = Color::rgb(0x2040FF), .text = "0.0,0.0;12.5,20.0;40.5,3.1"}};
  id = 1;
  for (auto& sh : s->shapes.mut()) sh.id = id++;
  const auto saved = save(wb);
  const std::string drawing = part(saved, "xl/drawings/drawing1.xml");
  // The icon's name has to be stored somewhere, as it is read back below, but not as a text run
  // that other programs would show on the shape.
  EXPECT_EQ(drawing.find("check &amp; &lt;more&gt;</a:t>"), std::string::npos);  // no visible icon name
  // The stroke's points are not copied into the file in the model's own notation.
  EXPECT_EQ(drawing.find("12.5"), std::string::npos);
  EXPECT_NE(drawing.find("<a:custGeom>"), std::string::npos);
  auto again = xlsx::read::read_xlsx(saved);
  ASSERT_TRUE(again.has_value());
  const auto& shapes = again->first.sheet(0)->shapes;
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_EQ(shapes[0].kind, ShapeKind::Line);
  auto icon = s->shapes[1];
  // The three pictures are still on the sheet and take the first ids, so the icon comes back with
  // another id than the one set above. Copying it over lets all the other fields be compared at
  // once.
  icon.id = shapes[1].id;
  EXPECT_EQ(shapes[1], icon);
  EXPECT_EQ(shapes[2].kind, ShapeKind::Ink);
  EXPECT_EQ(shapes[2].text, "0.0,0.0;12.5,20.0;40.5,3.1");
  EXPECT_EQ(shapes[2].fill, Color::rgb(0x030000));
  EXPECT_EQ(shapes[2].line, Color::rgb(0x2040FF));
  // Only the cell is compared. An offset of 3.5 pixels is 33337.5 EMU, which whole EMU can't hold
  // exactly, so the offsets and sizes may come back slightly different.
  EXPECT_EQ(shapes[2].anchor.cell, s->shapes[2].anchor.cell);
}

// The same 100 by 50 pixels as in the first anchor case, but with no row made taller: two rows of
// 20 are used up and 10 pixels, or 95250 EMU, are left in the third.
TEST(Drawing, DefaultSheetGeometry) {
  // 100 by 50 pixels in A1 on 64 by 20 pixel cells.
  EXPECT_EQ(xlsx::drawing::anchor_open(model::sheet::Sheet::create("S"), {A("A1"), 0, 0, 100, 50}),
            "<xdr:twoCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>0</xdr:row><xdr:rowOff>0"
            "</xdr:rowOff></xdr:from><xdr:to><xdr:col>1</xdr:col><xdr:colOff>342900</xdr:colOff><xdr:row>2</xdr:row>"
            "<xdr:rowOff>95250</xdr:rowOff></xdr:to>");
}

// Reads a drawing straight from a package that has only the drawing, its relationships and the
// picture, so no workbook or worksheet is involved.
TEST(Drawing, OversizedPictureIsSkipped) {
  // Twice the budget of 2048 given to the package below, while the two small XML parts fit into
  // it.
  std::string big(4096, 'x');
  xlsx::package::ZipOut z;
  for (const auto& [name, data] : std::vector<std::pair<std::string, std::string>>{{"xl/drawings/d.xml",
                                  "<xdr:wsDr><xdr:oneCellAnchor><xdr:from/><xdr:pic><xdr:blipFill><a:blip r:embed=\"rId1\"/>"
                                  "</xdr:blipFill></xdr:pic><xdr:sp><xdr:spPr/></xdr:sp></xdr:oneCellAnchor></xdr:wsDr>"},
                                 {"xl/drawings/_rels/d.xml.rels",
                                  "<Relationships><Relationship Id=\"rId1\" Type=\"x/image\" Target=\"../media/big.png\"/>"
                                  "</Relationships>"},
                                 {"xl/media/big.png", big}})
    (void)z.add(name, data);
  const auto bytes = *std::move(z).finish();
  auto pkg = xlsx::package::Package::open(bytes, {.package_budget = 2048});
  ASSERT_TRUE(pkg.has_value());
  xlsx::read::Ctx ctx;
  // The context keeps only a pointer, so the package must outlive it.
  ctx.package = &*pkg;
  model::sheet::Sheet sheet = model::sheet::Sheet::create("S");
  // A picture over the limit is no error: the call succeeds and the loss is reported as a warning.
  ASSERT_TRUE(xlsx::drawing::read_drawing(ctx, "xl/drawings/d.xml", sheet).has_value());
  EXPECT_TRUE(sheet.images.empty());
  EXPECT_EQ(sheet.shapes.size(), 1u);  // the read goes on past the picture
  // The whole list is compared, so there is exactly one warning. It names the part by its full
  // path, worked out from the target "../media/big.png" relative to xl/drawings.
  EXPECT_EQ(ctx.report.warnings, std::vector<std::string>{"picture xl/media/big.png is too large and was skipped"});
}

// Feeds the reader a hand-made drawing with missing, negative, oversized and non-numeric values
// and with objects it can't take over. What can be read must still arrive, and each thing skipped
// must leave a warning.
TEST(Drawing, ReadingOtherWritersAnchorsAndSkips) {
  // The package is kept to the least the reader needs: it has no content types part, and the
  // relationship types are short forms such as "x/image".
  xlsx::package::ZipOut z;
  (void)z.add("_rels/.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/>"
              "</Relationships>");
  (void)z.add("xl/workbook.xml", "<workbook><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>");
  (void)z.add("xl/_rels/workbook.xml.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/s.xml\"/>"
              "</Relationships>");
  (void)z.add("xl/worksheets/s.xml", "<worksheet><sheetData/><drawing r:id=\"rId1\"/></worksheet>");
  (void)z.add("xl/worksheets/_rels/s.xml.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/drawing\" Target=\"../drawings/d.xml\"/>"
              "</Relationships>");
  (void)z.add("xl/drawings/_rels/d.xml.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/image\" Target=\"../media/a.JPG\"/>"
              "<Relationship Id=\"rId2\" Type=\"x/image\" Target=\"http://x/y.png\" TargetMode=\"External\"/>"
              "<Relationship Id=\"rId3\" Type=\"x/image\" Target=\"../media/gone.png\"/>"
              "<Relationship Id=\"rId4\" Type=\"x/chart\" Target=\"../charts/chart1.xml\"/></Relationships>");
  (void)z.add("xl/media/a.JPG", "jpg");
  const std::string pic = "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"9\" name=\"p\"/></xdr:nvPicPr><xdr:blipFill>"
                          "<a:blip r:embed=\"{}\"/></xdr:blipFill></xdr:pic>";
  // Works on a copy, so the template keeps its placeholder for the next call. The 2 is the length
  // of "{}".
  auto pic_of = [&](const char* id) {
    std::string p = pic;
    p.replace(p.find("{}"), 2, id);
    return p;
  };
  (void)z.add(
      "xl/drawings/d.xml",
      "<xdr:wsDr>"
      // No `to`: nothing wide; a column past the grid is clamped, negative offsets read as 0.
      "<xdr:twoCellAnchor><xdr:from><xdr:col>20000</xdr:col><xdr:colOff>-5</xdr:colOff><xdr:row>-5</xdr:row>"
      "<xdr:rowOff>952500</xdr:rowOff></xdr:from>" +
          pic_of("rId1") +
          "</xdr:twoCellAnchor>"
          "<xdr:oneCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0"
          "</xdr:rowOff></xdr:from><xdr:ext cx=\"9525\" cy=\"x\"/>" +
          pic_of("rId1") +
          "</xdr:oneCellAnchor>"
          "<xdr:absoluteAnchor><xdr:pos x=\"609600\" y=\"0\"/><xdr:ext cx=\"95250\" cy=\"95250\"/>"
          "<mc:AlternateContent><mc:Choice Requires=\"a14\"><xdr:sp><xdr:nvSpPr><xdr:cNvSpPr/></xdr:nvSpPr></xdr:sp>"
          "</mc:Choice><mc:Fallback><xdr:cxnSp><xdr:spPr><a:prstGeom prst=\"straightConnector1\"/><a:ln><a:tailEnd "
          "type=\"none\"/><a:headEnd type=\"arrow\"/></a:ln></xdr:spPr></xdr:cxnSp></mc:Fallback></mc:AlternateContent>"
          "</xdr:absoluteAnchor>"
          "<xdr:twoCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:row>0</xdr:row></xdr:from>" +
          pic_of("rId2") + pic_of("rId3") +
          "<xdr:grpSp/><xdr:graphicFrame><a:graphic><a:graphicData uri=\"x/chart\"><c:chart r:id=\"rId4\"/>"
          "</a:graphicData></a:graphic></xdr:graphicFrame><xdr:graphicFrame><a:graphic><a:graphicData uri=\"x/dgm\"/>"
          "</a:graphic></xdr:graphicFrame>"
          "<xdr:sp><xdr:spPr><a:solidFill><a:srgbClr val=\"zz\"/><a:schemeClr val=\"accent1\"/></a:solidFill>"
          "</xdr:spPr></xdr:sp></xdr:twoCellAnchor>"
          "</xdr:wsDr>");
  auto bytes = *std::move(z).finish();
  auto r = xlsx::read::read_xlsx(bytes);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  const auto& s = *r->first.sheet(0);
  // The third and fourth pictures are the linked one and the one whose part is missing, and
  // neither leaves an empty picture behind.
  ASSERT_EQ(s.images.size(), 2u);
  // The cell is given as row, then column. Column 20000 is held to 16383, the last one, and row -5
  // becomes 0. The row offset of 952500 EMU stays 100 pixels although the row is only 20 high, and
  // without an end marker the size is 0.
  EXPECT_EQ(s.images[0].anchor, (Anchor{{0, 16383}, 0, 100, 0, 0, AnchorMode::MoveAndSize}));
  // The data is just the text "jpg", so the type comes from the extension, whose capitals don't
  // matter.
  EXPECT_EQ(s.images[0].mime, "image/jpeg");
  // A width of 9525 EMU is one pixel; the height "x" is no number and reads as 0.
  EXPECT_EQ(s.images[1].anchor, (Anchor{{1, 1}, 0, 0, 1, 0, AnchorMode::MoveOnly}));
  // One is the connector from the Fallback branch, as the shape in the Choice branch that requires
  // a14 is passed over. The other is the last shape, which is still read after all the skipped
  // objects in its anchor.
  ASSERT_EQ(s.shapes.size(), 2u);
  // 64 pixels lands on the start of column B.
  EXPECT_EQ(s.shapes[0].anchor, (Anchor{{0, 1}, 0, 0, 10, 10, AnchorMode::Absolute}));
  EXPECT_EQ(s.shapes[0].kind, ShapeKind::Line);  // only the tail end counts
  EXPECT_TRUE(s.shapes[1].fill.is_auto());       // a bad RGB does not fall back
  // Ids run over the objects actually added.
  EXPECT_EQ(s.images[0].id + 1, s.images[1].id);
  // Pictures and shapes draw their ids from the same run.
  EXPECT_EQ(s.images[1].id + 1, s.shapes[0].id);
  auto& w = r->second.warnings;
  // Looks for each warning on its own, so neither their order nor further warnings matter.
  for (const char* want : {"a linked (not embedded) picture was skipped", "missing picture xl/media/gone.png",
                           "grouped shapes are not supported and were skipped",
                           "an embedded object (SmartArt, OLE…) was skipped", "missing part xl/charts/chart1.xml"})
    EXPECT_NE(std::find(w.begin(), w.end(), want), w.end()) << want;
}

// Finds the first usable colour among an element's children. Theme colours are given by index,
// accent 1 being 4 and accent 3 being 6, with a shade in thousandths: lumMod 75000 keeps 75
// percent and gives -250, while lumMod 60000 with lumOff 40000 gives 400.
TEST(Drawing, DrawingMlColours) {
  struct Case {
    const char* xml;
    // No value means that no colour was found. A srgbClr without a val is passed over for the next
    // child, but one with a bad val ends the search, even with a scheme colour after it.
    std::optional<Color> want;
  } cases[] = {
      {"<f><a:srgbClr val=\"00FF80\"/></f>", Color::rgb(0x00FF80)},
      {"<f><a:schemeClr val=\"accent3\"/></f>", Color::theme(6, 0)},
      // Shades of a theme colour: darker by lumMod alone, lighter by lumMod and lumOff.
      {"<f><a:schemeClr val=\"accent3\"><a:lumMod val=\"75000\"/></a:schemeClr></f>", Color::theme(6, -250)},
      {"<f><a:schemeClr val=\"accent1\"><a:lumMod val=\"60000\"/><a:lumOff val=\"40000\"/></a:schemeClr></f>",
       Color::theme(4, 400)},
      {"<f><a:srgbClr/><a:sysClr val=\"windowText\" lastClr=\"102030\"/></f>", Color::rgb(0x102030)},
      {"<f><a:schemeClr val=\"accent1\"><a:shade val=\"50000\"/></a:schemeClr></f>", Color::theme(4, -500)},
      {"<f><a:schemeClr val=\"phClr\"/></f>", std::nullopt},
      {"<f><a:srgbClr val=\"nothex\"/><a:schemeClr val=\"tx1\"/></f>", std::nullopt},
      {"<f/>", std::nullopt},
  };
  for (const auto& c : cases) {
    auto el = xlsx::xml::parse(std::string_view(c.xml));
    ASSERT_TRUE(el.has_value()) << c.xml;
    EXPECT_EQ(xlsx::drawing::dml_color(*el), c.want) << c.xml;
  }
}

// A shape styled through the theme takes its fill, outline and text colour from the style's
// references and its outline width from the theme's line style list; outline widths are
// read in points. A save keeps the references (not fixed values) and the theme's widths.
TEST(Drawing, ThemeStyledShapesAndOutlineWidths) {
  // The rectangle's line reference 2 picks the second width of the theme's list, 25400 / 12700 = 2
  // points. An empty list leaves the default of 1 point.
  struct Theme {
    std::vector<int> line_widths;
    float medium;  // lnRef 2 in points
  } themes[] = {{{}, 1.0f}, {{6350, 25400, 38100}, 2.0f}};
  for (const auto& t : themes) {
    SCOPED_TRACE(testing::Message() << "medium " << t.medium);
    auto r = xlsx::read::read_xlsx(drawing_fixtures::themed_shape_book(t.line_widths));
    ASSERT_TRUE(r.has_value()) << r.error().display();
    // Runs on the workbook as first read and again after a save, so both must meet the same
    // expectations. An ASSERT in here leaves only the lambda, not the test.
    auto check = [&](const Workbook& wb, const char* when) {
      SCOPED_TRACE(when);
      // Index 4 is accent 1; checking it again after the save shows that the theme itself was
      // kept.
      EXPECT_EQ(wb.theme.colors[4], drawing_fixtures::kAccent1);
      const auto& shapes = wb.sheet(0)->shapes;
      ASSERT_EQ(shapes.size(), 2u);
      const Shape& box = shapes[0];
      // The same colour can be held as a theme reference or as fixed RGB, so the comparisons go by
      // what it resolves to in this workbook's theme.
      auto rgb = [&](const Color& c) { return c.resolve(wb.theme); };
      EXPECT_EQ(box.kind, ShapeKind::Rectangle);
      EXPECT_EQ(rgb(box.fill), rgb(Color::theme(4, 0)));
      EXPECT_EQ(rgb(box.line), rgb(Color::theme(4, -500)));
      EXPECT_EQ(box.format.line_width, std::optional<float>(t.medium));  // the theme's medium line
      ASSERT_TRUE(box.format.text_color);
      EXPECT_EQ(rgb(*box.format.text_color), rgb(Color::rgb(0xFFFFFF)));
      EXPECT_EQ(box.text, "Styled");
      const Shape& arrow = shapes[1];
      EXPECT_EQ(arrow.kind, ShapeKind::Arrow);
      EXPECT_EQ(arrow.line, Color::rgb(0xFF0000));
      // The file says 28575 EMU, and 28575 / 12700 = 2.25.
      EXPECT_EQ(arrow.format.line_width, std::optional<float>(2.25f));
    };
    check(r->first, "read");
    const auto saved = save(r->first);
    const std::string drawing = part(saved, "xl/drawings/drawing1.xml");
    // Cuts the text at the end of the rectangle, the first shape. The arrow after it has a line
    // and a solid fill of its own, which would upset the checks for their absence.
    const std::string box_xml = drawing.substr(0, drawing.find("</xdr:sp>"));
    EXPECT_NE(box_xml.find("</xdr:spPr><xdr:style><a:lnRef idx=\"2\"><a:schemeClr val=\"accent1\"><a:shade val=\"50000\"/>"
                           "</a:schemeClr></a:lnRef><a:fillRef idx=\"1\"><a:schemeClr val=\"accent1\"/></a:fillRef>"
                           "<a:effectRef idx=\"0\"><a:schemeClr val=\"accent1\"/></a:effectRef><a:fontRef idx=\"minor\">"
                           "<a:schemeClr val=\"lt1\"/></a:fontRef></xdr:style>"),
              std::string::npos)
        << box_xml;
    // What the references give is not written as fixed values.
    EXPECT_EQ(box_xml.find("</a:ln>"), std::string::npos) << box_xml;
    EXPECT_EQ(box_xml.find("solidFill"), std::string::npos) << box_xml;
    EXPECT_TRUE(xlsx::xml::parse(drawing).has_value());
    auto again = xlsx::read::read_xlsx(saved);
    ASSERT_TRUE(again.has_value()) << again.error().display();
    check(again->first, "saved and read again");
    // The stored references themselves must come back unchanged, not just the look they give.
    EXPECT_EQ(again->first.sheet(0)->shapes[0].format.theme_style, r->first.sheet(0)->shapes[0].format.theme_style);

    // Edited: the changed outline colour and width are the shape's own; the fill and text
    // stay with the references.
    Workbook edited = r->first;
    // The change is made in a copy, so the workbook that was read stays as it was.
    auto& box = edited.sheet_mut(0)->shapes.mut(std::size_t{0});
    box.line = Color::rgb(0x00FF00);
    box.format.line_width = 3.0f;
    const std::string drawing2 = part(save(edited), "xl/drawings/drawing1.xml");
    const std::string box2 = drawing2.substr(0, drawing2.find("</xdr:sp>"));
    // The new width of 3 points is written as 38100 EMU, and the style block still follows with
    // its line reference, now overruled by the shape's own line.
    EXPECT_NE(box2.find("<a:ln w=\"38100\"><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></a:ln></xdr:spPr>"
                        "<xdr:style><a:lnRef idx=\"2\">"),
              std::string::npos)
        << box2;
    // Changing the outline must not turn the fill into a fixed accent 1 value.
    EXPECT_EQ(box2.find("<a:solidFill><a:srgbClr val=\"4472C4\"/>"), std::string::npos) << box2;
  }

  // The shape's own properties win over the style; a zero reference or no fill means none.
  struct Case {
    const char* sp_pr;
    const char* style;
    Color fill, line;
    std::optional<float> width;
  };
  // Colour and width are settled separately. In the first case the shape's own line has only a
  // width, 12700 EMU or 1 point, so the colour still comes from the reference. In the last, its
  // own 9525 EMU give 0.75 points instead of the 1.5 that reference 3 stands for.
  const Case cases[] = {
      {"<a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill><a:ln w=\"12700\"/>",
       "<a:lnRef idx=\"3\"><a:srgbClr val=\"0000FF\"/></a:lnRef><a:fillRef idx=\"1\"><a:schemeClr val=\"accent2\"/></a:fillRef>",
       Color::rgb(0x00FF00), Color::rgb(0x0000FF), 1.0f},
      {"<a:noFill/>", "<a:lnRef idx=\"0\"><a:srgbClr val=\"0000FF\"/></a:lnRef><a:fillRef idx=\"1\"><a:srgbClr val=\"FF0000\"/></a:fillRef>",
       Color(), Color(), std::nullopt},
      {"", "<a:lnRef idx=\"1\"><a:srgbClr val=\"0000FF\"/></a:lnRef><a:fillRef idx=\"0\"><a:srgbClr val=\"FF0000\"/></a:fillRef>",
       Color(), Color::rgb(0x0000FF), 0.5f},
      {"<a:ln w=\"9525\"/>", "<a:lnRef idx=\"3\"><a:srgbClr val=\"0000FF\"/></a:lnRef>", Color(), Color::rgb(0x0000FF),
       0.75f},
  };
  for (const auto& c : cases) {
    const std::string xml = std::string("<xdr:wsDr><xdr:absoluteAnchor><xdr:pos x=\"0\" y=\"0\"/><xdr:ext cx=\"95250\" cy=\"95250\"/>"
                            "<xdr:sp><xdr:spPr>") + c.sp_pr + "</xdr:spPr><xdr:style>" + c.style +
                            "</xdr:style></xdr:sp></xdr:absoluteAnchor></xdr:wsDr>";
    // This package has no theme part, so a line reference of 1 gives the default of 0.5 points.
    xlsx::package::ZipOut z;
    (void)z.add("_rels/.rels",
                "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/>"
                "</Relationships>");
    (void)z.add("xl/workbook.xml", "<workbook><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>");
    (void)z.add("xl/_rels/workbook.xml.rels",
                "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/s.xml\"/>"
                "</Relationships>");
    (void)z.add("xl/worksheets/s.xml", "<worksheet><sheetData/><drawing r:id=\"rId1\"/></worksheet>");
    (void)z.add("xl/worksheets/_rels/s.xml.rels",
                "<Relationships><Relationship Id=\"rId1\" Type=\"x/drawing\" Target=\"../drawings/d.xml\"/>"
                "</Relationships>");
    (void)z.add("xl/drawings/d.xml", xml);
    auto got = xlsx::read::read_xlsx(*std::move(z).finish());
    ASSERT_TRUE(got.has_value()) << got.error().display();
    ASSERT_EQ(got->first.sheet(0)->shapes.size(), 1u) << c.sp_pr;
    const Shape& s = got->first.sheet(0)->shapes[0];
    EXPECT_EQ(s.fill, c.fill) << c.sp_pr;
    EXPECT_EQ(s.line, c.line) << c.sp_pr;
    EXPECT_EQ(s.format.line_width, c.width) << c.sp_pr;
  }
}

// Saves ordinary and extended charts on two sheets, checks the parts that belong to them and reads
// them back. The pie is an ordinary chart; the funnel, sunburst and waterfall are written as
// chartEx parts.
TEST(Drawing, ChartFramesReadAndWritten) {
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  s->set_value({0, 0}, core::value::Value::number(1));
  using model::features::Chart;
  using model::features::ChartKind;
  using model::features::Series;
  s->charts.push_back(Chart{.id = 1, .kind = ChartKind::Pie, .anchor = {A("B2"), 0, 0, 200, 100},
                            .series = {Series{.values = "Sheet1!$A$1"}}, .style = 2});
  s->charts.push_back(Chart{.id = 2, .kind = ChartKind::Funnel, .anchor = {A("D2"), 0, 0, 200, 100},
                            .series = {Series{.values = "Sheet1!$A$1"}}, .style = 2});
  s->charts.push_back(Chart{.id = 3, .kind = ChartKind::Sunburst, .anchor = {A("F2"), 0, 0, 200, 100},
                            .series = {Series{.values = "Sheet1!$A$1"}}, .style = 2});
  s->shapes.push_back(Shape{.id = 4, .anchor = {A("A9"), 0, 0, 5, 5}});
  wb.add_sheet(model::sheet::Sheet::create("Two"));
  // This sheet has a chart and nothing else. Its id of 5 carries on from the first sheet, because
  // the reader counts on from one sheet to the next and the comparison at the end includes ids.
  wb.sheet_mut(1)->charts.push_back(Chart{.id = 5, .kind = ChartKind::Waterfall, .anchor = {A("A1"), 0, 0, 10, 10},
                                          .series = {Series{.categories = "Sheet1!A1:B1", .values = "Sheet1!$A$1"}},
                                          .style = 2});
  std::vector<std::string> notes;
  auto bytes = save(wb, &notes);
  EXPECT_TRUE(notes.empty());
  const std::string d = part(bytes, "xl/drawings/drawing1.xml");
  EXPECT_NE(d.find("<c:chart r:id=\"rId1\"/>"), std::string::npos);
  // The two extended charts on this sheet require different namespaces, cx2 and cx1, so both must
  // appear in the one drawing.
  EXPECT_NE(d.find("<mc:Choice xmlns:cx2=\"http://schemas.microsoft.com/office/drawing/2015/10/21/chartex\" "
                   "Requires=\"cx2\">"),
            std::string::npos);
  EXPECT_NE(d.find("Requires=\"cx1\">"), std::string::npos);
  // Both kinds of chart share one numbering through the workbook: chart1, chartEx2, chartEx3, and
  // 4 for the waterfall on the second sheet. The style and colour parts carry the number of their
  // chart.
  EXPECT_NE(part(bytes, "xl/charts/chart1.xml").find("<c:pieChart>"), std::string::npos);
  EXPECT_NE(part(bytes, "xl/charts/chartEx2.xml").find("layoutId=\"funnel\""), std::string::npos);
  EXPECT_NE(part(bytes, "xl/charts/_rels/chartEx3.xml.rels").find("Target=\"colors3.xml\""), std::string::npos);
  EXPECT_NE(part(bytes, "xl/charts/style4.xml").find("<cs:chartStyle"), std::string::npos);
  const std::string types = part(bytes, "[Content_Types].xml");
  for (const char* want : {"PartName=\"/xl/charts/chart1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
                           "drawingml.chart+xml\"",
                           "PartName=\"/xl/charts/chartEx2.xml\" ContentType=\"application/vnd.ms-office.chartex+xml\"",
                           "PartName=\"/xl/charts/colors2.xml\" ContentType=\"application/vnd.ms-office.chartcolorstyle+xml\""})
    EXPECT_NE(types.find(want), std::string::npos) << want;
  // The sheet with only a chart gets a drawing too; hidden names follow the chart parts.
  EXPECT_NE(part(bytes, "xl/worksheets/sheet2.xml").find("<drawing r:id="), std::string::npos);
  const std::string book = part(bytes, "xl/workbook.xml");
  // The names count on over the extended charts in order, and the pie needs none. The funnel takes
  // 0 and the sunburst 1, then the waterfall's categories take 2, ahead of its values.
  EXPECT_NE(book.find("<definedName name=\"_xlchart.v1.0\" hidden=\"1\">Sheet1!$A$1</definedName><definedName "
                      "name=\"_xlchart.v1.1\" hidden=\"1\">Sheet1!$A$1</definedName><definedName name=\"_xlchart.v1.2\" "
                      "hidden=\"1\">Sheet1!A1:B1</definedName>"),
            std::string::npos)
      << book;

  auto r = xlsx::read::read_xlsx(bytes);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->second.warnings.empty()) << r->second.warnings.front();
  EXPECT_TRUE(r->first.names.empty());  // the hidden names only stand in for references
  const auto& back = *r->first.sheet(0);
  ASSERT_EQ(back.charts.size(), 3u);  // each extended chart once, not again from its fallback
  EXPECT_TRUE(back.shapes.size() == 1);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(back.charts[i], s->charts[i]) << i;
  // Shapes take their ids after the three charts.
  EXPECT_EQ(back.shapes[0].id, 4u);
  ASSERT_EQ(r->first.sheet(1)->charts.size(), 1u);
  EXPECT_EQ(r->first.sheet(1)->charts[0], wb.sheet(1)->charts[0]);
}

}  // namespace
