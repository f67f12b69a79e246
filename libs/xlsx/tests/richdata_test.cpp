/*
 * Checks three stages of cell-picture handling: reading type and size from PNG or JPEG header
 * bytes, numbering pictures under the writer's limits, and reading saved workbooks back. The
 * header cases run on byte strings built by small JPEG helpers. The read-back tests start from one
 * workbook saved in memory, then swap or drop single package parts and compare the pictures,
 * fallback values and warnings that result. Each damaged package is rebuilt from the same saved
 * bytes, so the cases do not affect one another.
 */
#include "xlsx/richdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "model/sheet.h"
#include "xlsx/package.h"
#include "xlsx/read.h"
#include "xlsx/write.h"

#include "package_fixtures.h"

namespace richdata_test {
namespace {

using core::addr::CellRef;
using model::workbook::Workbook;

// The parse result is dereferenced unchecked, so pass only valid A1 addresses.
CellRef A(const char* a1) { return *CellRef::parse(a1); }

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Puts the start-of-image marker FF D8 before the segments and adds no end marker, so a case that
// wants FF D9 must supply it.
std::string jpeg(std::initializer_list<std::string> segments) {
  std::string b("\xFF\xD8", 2);
  for (const auto& s : segments) b += s;
  return b;
}
// A segment: marker and a body whose length field counts itself.
std::string seg(std::uint8_t marker, std::string body) {
  std::string s("\xFF", 1);
  s += static_cast<char>(marker);
  // The two length bytes count but the marker does not: a 4-byte body gives 6, written high byte
  // first as 00 06.
  const std::size_t len = body.size() + 2;
  s += static_cast<char>(len >> 8);
  s += static_cast<char>(len & 0xFF);
  return s + body;
}
// Builds a frame header segment. sof(2, 3) gives the body 08 00 03 00 02 03 01 22 00, nine bytes,
// so seg writes the length as 00 0B.
std::string sof(std::uint16_t w, std::uint16_t h, std::uint8_t marker = 0xC0) {
  std::string body("\x08", 1);
  // Height goes before width in a JPEG frame header, the reverse of this function's parameter
  // order.
  for (std::uint16_t v : {h, w}) {
    body += static_cast<char>(v >> 8);
    body += static_cast<char>(v & 0xFF);
  }
  // The explicit length 4 keeps the trailing zero byte, which a plain C string conversion would
  // cut off.
  return seg(marker, body + std::string("\x03\x01\x22\x00", 4));
}

// The PNG size cases sit on both sides of the pixel limit: 8192 x 1953 is 15,998,976 pixels and
// passes, while 8192 x 1954 is 16,007,168 and is refused. 8193 x 1 fails on the side limit alone.
// 32 bytes are one too few for the signature (8) plus a whole IHDR chunk (4 + 4 + 13 + 4).
TEST(ImageType, PngAndJpegHeaders) {
  using xlsx::richdata::ImageType;
  const ImageType png{"image/png", "png", 0, 0};
  const ImageType jpg{"image/jpeg", "jpeg", 0, 0};
  // Takes the type by value, so the shared png and jpg templates stay at 0 x 0 for the next case.
  auto sized = [](ImageType t, std::uint32_t w, std::uint32_t h) {
    t.width = w;
    t.height = h;
    return t;
  };
  std::string png_no_ihdr = xlsx_fixtures::png_of(4, 3);
  // Offset 12 follows the 8-byte signature and the 4-byte chunk length, so this changes the first
  // letter of the chunk type.
  png_no_ihdr[12] = 'X';
  struct Case {
    const char* what;
    std::string bytes;
    // nullopt means the bytes must be refused, whether for an unknown format, a broken header or a
    // size out of range.
    std::optional<ImageType> want;
  } cases[] = {
      {"png", xlsx_fixtures::png_of(4, 3), sized(png, 4, 3)},
      {"png of 32 bytes", xlsx_fixtures::png_of(4, 3).substr(0, 32), std::nullopt},
      {"png of 33 bytes", xlsx_fixtures::png_of(4, 3).substr(0, 33), sized(png, 4, 3)},
      {"png without IHDR first", png_no_ihdr, std::nullopt},
      {"png 8192 x 1953", xlsx_fixtures::png_of(8192, 1953), sized(png, 8192, 1953)},
      {"png 8192 x 1954", xlsx_fixtures::png_of(8192, 1954), std::nullopt},
      {"png 8193 x 1", xlsx_fixtures::png_of(8193, 1), std::nullopt},
      {"png 0 x 10", xlsx_fixtures::png_of(0, 10), std::nullopt},
      {"jpeg", jpeg({sof(2, 3)}), sized(jpg, 2, 3)},
      {"jpeg, progressive frame", jpeg({sof(5, 6, 0xC2)}), sized(jpg, 5, 6)},
      {"jpeg after APP1", jpeg({seg(0xE1, "Exif\0\0 and more"), sof(640, 480)}), sized(jpg, 640, 480)},
      {"jpeg with fill bytes", jpeg({std::string("\xFF\xFF", 2) + sof(7, 8)}), sized(jpg, 7, 8)},
      {"jpeg with a restart marker", jpeg({std::string("\xFF\xD3", 2), sof(9, 9)}), sized(jpg, 9, 9)},
      {"jpeg with TEM", jpeg({std::string("\xFF\x01", 2), sof(9, 9)}), sized(jpg, 9, 9)},
      {"jpeg: DHT (C4) is no frame", jpeg({seg(0xC4, std::string(20, '\x01')), sof(3, 4)}), sized(jpg, 3, 4)},
      {"jpeg: short frame header skipped", jpeg({seg(0xC0, "\x08\x00\x01\x00\x01"), sof(3, 4)}), sized(jpg, 3, 4)},
      {"jpeg: scan first", jpeg({seg(0xDA, "\x01\x02\x03"), sof(2, 3)}), std::nullopt},
      {"jpeg: end first", jpeg({std::string("\xFF\xD9", 2), sof(2, 3)}), std::nullopt},
      {"jpeg: stray byte", jpeg({seg(0xE0, "JFIF"), std::string("\x00", 1), sof(2, 3)}), std::nullopt},
      {"jpeg: length past the end", jpeg({std::string("\xFF\xE0\x00\x40JFIF", 8)}), std::nullopt},
      {"jpeg: length below 2", jpeg({std::string("\xFF\xE0\x00\x01", 4), sof(2, 3)}), std::nullopt},
      {"jpeg: no frame", jpeg({seg(0xE0, "JFIF")}), std::nullopt},
      {"jpeg 0 x 10", jpeg({sof(0, 10)}), std::nullopt},
      {"jpeg 8192 x 8192", jpeg({sof(8192, 8192)}), std::nullopt},
      {"two bytes", std::string("\xFF\xD8", 2), std::nullopt},
      {"gif", "GIF89a" + std::string(40, '\0'), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto b = bytes_of(c.bytes);
    EXPECT_EQ(xlsx::richdata::image_type(b), c.want) << c.what;
  }
}

// Refusing a picture must not stop later ones from being numbered, and number() returns 0 for a
// refused picture.
TEST(CellPicturesOut, LimitsLeaveOnePictureOut) {
  auto pic = [](std::string bytes) {
    return std::make_shared<const model::cell::CellPicture>(
        model::cell::CellPicture{bytes_of(bytes), "image/png", ""});
  };
  std::vector<std::string> notes;
  xlsx::write::PicturesOut out;
  const std::string png = xlsx_fixtures::png_of(1, 1);
  out.bytes = xlsx::richdata::kMaxPictureBytes - png.size();  // room for exactly one more
  auto fits = pic(png);
  auto over = pic(png + "x");
  // One byte longer than the room left, so it is refused and must not use up any of that room.
  EXPECT_EQ(out.number(over, notes), 0u);
  EXPECT_EQ(out.number(fits, notes), 1u);
  // The budget is now full, so getting 1 again shows that a known picture is recalled and not
  // charged twice.
  EXPECT_EQ(out.number(fits, notes), 1u);
  EXPECT_EQ(out.number(over, notes), 0u);
  // The larger picture was refused twice, yet only one note is expected.
  EXPECT_EQ(notes, std::vector<std::string>{
                       "a cell picture was left out (over the 128 MiB workbook limit for cell pictures); its cells keep "
                       "#VALUE!"});
  xlsx::write::PicturesOut many;
  // Brings the list to the record limit directly, without building that many pictures; the byte
  // count stays at its initial value, so the other limit is what refuses.
  many.list.resize(xlsx::richdata::kMaxRecords);
  notes.clear();
  EXPECT_EQ(many.number(fits, notes), 0u);
  EXPECT_EQ(notes, std::vector<std::string>{"a cell picture was left out (over 100,000 cell pictures); its cells keep #VALUE!"});
}

// A saved workbook whose B2 and C3 show one PNG and D4 another; parts can be replaced.
struct Saved {
  std::vector<std::uint8_t> bytes;
  Saved() {
    Workbook wb = Workbook::create();
    auto a = std::make_shared<const model::cell::CellPicture>(
        model::cell::CellPicture{bytes_of(xlsx_fixtures::png_of(4, 3)), "image/png", "logo"});
    auto b = std::make_shared<const model::cell::CellPicture>(
        model::cell::CellPicture{bytes_of(xlsx_fixtures::png_of(5, 5)), "image/png", ""});
    // B2 and C3 are given the same shared pointer, which is what lets the tests expect a single
    // media part for both.
    wb.sheet_mut(0)->set_picture(A("B2"), a);
    wb.sheet_mut(0)->set_picture(A("C3"), a);
    wb.sheet_mut(0)->set_picture(A("D4"), b);
    bytes = *xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
  }
  // Returns the text of a part, or an empty string if it cannot be read, so callers test for
  // absence with empty().
  std::string part(std::string_view name) const {
    auto pkg = xlsx::package::Package::open(bytes);
    auto d = pkg->read_limited(name, 1u << 30);
    // The result has two levels, and both are checked before the bytes are touched.
    return d && *d ? std::string((*d)->begin(), (*d)->end()) : std::string();
  }
  // The package with parts replaced (an empty text drops the part).
  std::vector<std::uint8_t> with(const std::map<std::string, std::string>& changes) const {
    auto pkg = xlsx::package::Package::open(bytes);
    xlsx::package::ZipOut z;
    // Walks the parts already in the package, so a change under a name the package lacks has no
    // effect.
    for (auto name : pkg->names()) {
      std::string n(name);
      if (auto it = changes.find(n); it != changes.end()) {
        if (!it->second.empty()) {
          EXPECT_TRUE(z.add(n, it->second));
        }
        // Skips the copy below for both outcomes; otherwise a dropped part would come back and a
        // replaced one would be added twice.
        continue;
      }
      auto d = pkg->read_limited(n, 1u << 30);
      EXPECT_TRUE(z.add(n, std::span<const std::uint8_t>(**d)));
    }
    return *std::move(z).finish();
  }
};

// Changes only the first match. A missing match fails the test, so a change in the writer's output
// cannot quietly turn a damage case into an undamaged one.
std::string replaced(std::string s, std::string_view from, std::string_view to) {
  auto at = s.find(from);
  // EXPECT is needed here because ASSERT returns without a value and does not compile in a
  // function that returns a string.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(CellPicturesIn, TwoCellsShareOnePictureAndPart) {
  Saved s;
  const std::string sheet = s.part("xl/worksheets/sheet1.xml");
  // The vm number ties a cell to its picture: B2 and C3 both carry 1, D4 carries 2. The cell
  // itself holds #VALUE! as the fallback.
  EXPECT_NE(sheet.find("<c r=\"B2\" t=\"e\" vm=\"1\"><v>#VALUE!</v></c>"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<c r=\"C3\" t=\"e\" vm=\"1\"><v>#VALUE!</v></c>"), std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"D4\" t=\"e\" vm=\"2\">"), std::string::npos);
  EXPECT_FALSE(s.part("xl/media/cellImage1.png").empty());
  EXPECT_FALSE(s.part("xl/media/cellImage2.png").empty());
  // Three cells but two pictures, so there must be no third media part.
  EXPECT_TRUE(s.part("xl/media/cellImage3.png").empty());
  auto back = xlsx::read::read_xlsx(s.bytes);
  ASSERT_TRUE(back);
  const auto& pics = back->first.sheet(0)->cell_pictures;
  ASSERT_EQ(pics.size(), 3u);
  EXPECT_EQ(pics.at(A("B2")), pics.at(A("C3")));
  EXPECT_EQ(pics.at(A("B2"))->alt, "logo");
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(back->second.warnings.empty()) << back->second.warnings.front();
}

// Damage may cost pictures but must not make the read fail.
TEST(CellPicturesIn, DamagedChainsKeepTheirFallback) {
  Saved s;
  const std::string meta = s.part("xl/metadata.xml");
  const std::string data = s.part("xl/richData/rdrichvalue.xml");
  const std::string image_rels = s.part("xl/richData/_rels/richValueRel.xml.rels");
  // Summary warning that follows the specific one when an image cannot be loaded, and stands alone
  // when a structure key is named twice.
  const std::string some = "some rich values are unsupported or malformed; their scalar fallbacks were retained (cell "
                           "pictures may be missing)";
  struct Case {
    const char* what;
    std::map<std::string, std::string> changes;
    // Pictures left out of three cells. Losing the first image takes B2 and C3 with it and leaves
    // 1; losing the second takes only D4 and leaves 2.
    std::size_t pictures;
    std::vector<std::string> warnings;
  } cases[] = {
      {"a count that disagrees",
       {{"xl/richData/rdrichvalue.xml", replaced(data, "count=\"2\"", "count=\"3\"")}},
       3,
       {"cell-picture rvData count does not match its records"}},
      {"two rich-value types",
       {{"xl/metadata.xml", replaced(meta, "</metadataTypes>", "<metadataType name=\"XLRICHVALUE\"/></metadataTypes>")}},
       0,
       {"cell-picture metadataTypes count does not match its records",
        "duplicate XLRICHVALUE metadata types; cell pictures were not loaded"}},
      {"only dynamic arrays",
       {{"xl/metadata.xml", replaced(meta, "name=\"XLRICHVALUE\"", "name=\"XLDAPR\"")}},
       0,
       {}},
      {"an external image",
       {{"xl/richData/_rels/richValueRel.xml.rels",
         replaced(image_rels, "Target=\"../media/cellImage1.png\"",
                  "Target=\"http://example.com/a.png\" TargetMode=\"External\"")}},
       1,
       {"a cell picture has an external or invalid image relationship; kept its scalar fallback", some}},
      {"a missing picture part",
       {{"xl/media/cellImage2.png", ""}},
       2,
       {"missing, damaged or oversized cell picture xl/media/cellImage2.png: ; kept its scalar fallback", some}},
      {"a picture that is no PNG",
       {{"xl/media/cellImage2.png", "GIF89a" + std::string(40, '\0')}},
       2,
       {"a cell picture is not a supported PNG/JPEG or exceeds 8192 pixels per side / 16 million pixels; kept its "
        "scalar fallback",
        some}},
      {"a foreign structure part",
       {{"xl/richData/rdrichvaluestructure.xml", "<other/>"}},
       0,
       {"invalid cell-picture part xl/richData/rdrichvaluestructure.xml"}},
      {"a missing rich-value part",
       {{"xl/richData/rdrichvalue.xml", ""}},
       0,
       {"missing or damaged cell-picture part xl/richData/rdrichvalue.xml: "}},
      {"no future metadata",
       {{"xl/metadata.xml", replaced(meta, "<futureMetadata name=\"XLRICHVALUE\"", "<futureMetadata name=\"OTHER\"")}},
       0,
       {"missing XLRICHVALUE future metadata; cell pictures were not loaded"}},
      {"another uri",
       {{"xl/metadata.xml", replaced(meta, "{3E2802C4-A4D2-4D8B-9148-E3BE6C30E623}\"><rv:rvb i=\"0\"",
                                     "{00000000-A4D2-4D8B-9148-E3BE6C30E623}\"><rv:rvb i=\"0\"")}},
       1,
       {}},
      {"a lower-case uri",
       {{"xl/metadata.xml", replaced(meta, "{3E2802C4-A4D2-4D8B-9148-E3BE6C30E623}\"><rv:rvb i=\"0\"",
                                     "{3e2802c4-a4d2-4d8b-9148-e3be6c30e623}\"><rv:rvb i=\"0\"")}},
       3,
       {}},
      {"a key named twice",
       {{"xl/richData/rdrichvaluestructure.xml",
         replaced(s.part("xl/richData/rdrichvaluestructure.xml"), "<k n=\"CalcOrigin\" t=\"i\"/>",
                  "<k n=\"_rvRel:LocalImageIdentifier\" t=\"i\"/>")}},
       0,
       {some}},
  };
  for (const auto& c : cases) {
    auto got = xlsx::read::read_xlsx(s.with(c.changes));
    // Ends the whole test on a failed read, since the lines below dereference the result.
    ASSERT_TRUE(got) << c.what << ": " << got.error().display();
    const auto& sheet = *got->first.sheet(0);
    EXPECT_EQ(sheet.cell_pictures.size(), c.pictures) << c.what;
    // A cell that lost its picture must still hold the #VALUE! error rather than become blank.
    for (const char* at : {"B2", "C3", "D4"})
      if (!sheet.cell_pictures.contains(A(at))) {
        EXPECT_EQ(sheet.value(A(at)), core::value::Value(core::value::CellError::Value)) << c.what << " " << at;
      }
    // A copy, so that lines can be erased before the comparison.
    auto w = got->second.warnings;
    // The sheet's own line about values without pictures is not this reader's.
    std::erase_if(w, [](const std::string& l) { return l.starts_with("some cells have unsupported"); });
    // Compares the full list, so an extra, missing or reordered warning fails the case.
    EXPECT_EQ(w, c.warnings) << c.what;
  }
}

}  // namespace
}  // namespace richdata_test
