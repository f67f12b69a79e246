/*
 * Reads style parts into Style values and writes style tables back to XML. The read tests feed
 * small XML snippets through parse() to read_color and read_styles, with many values out of range
 * to show what each falls back to. The write tests compare the text of write_styles, have xmllint
 * check it where installed, and read it back to compare with the styles that went in.
 */
#include "xlsx/styles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "xlsx/styles_write.h"

namespace {

using namespace model::style;

// Malformed text fails the test but still returns an empty element, so the caller runs on without
// touching a missing result.
xlsx::xml::El parse(std::string_view text) {
  auto r = xlsx::xml::parse(text);
  EXPECT_TRUE(r.has_value()) << text;
  return r ? *r : xlsx::xml::El{};
}

// The number format list is thrown away here; a test that needs the ids given to custom formats
// calls write_styles itself with its own NumFmts.
std::string write(const StyleTable& t, std::span<const std::pair<std::string, Style>> named = {},
                  std::span<const Style> dxfs = {}) {
  xlsx::styles::NumFmts nf;
  return xlsx::styles::write_styles(t, named, dxfs, {}, nf);
}

// Every part we write must be well-formed for a strict parser too.
void xmllint(const std::string& text) {
  // Without xmllint the check is left out quietly and the calling test can still pass on its other
  // expectations.
  if (std::system("xmllint --version >/dev/null 2>&1") != 0) return;
  auto path = std::filesystem::temp_directory_path() / ("xlsx_styles_" + std::to_string(::getpid()) + ".xml");
  // The temporary stream closes at the end of this statement, so the whole text is on disk before
  // xmllint opens it. The process id in the name keeps test programs running side by side apart.
  std::ofstream(path) << text;
  EXPECT_EQ(std::system(("xmllint --noout " + path.string()).c_str()), 0);
  std::filesystem::remove(path);
}

TEST(StylesRead, Colors) {
  auto pal = xlsx::styles::default_palette();
  struct Case {
    const char* el;
    Color want;
  };
  // The tint is kept in thousandths and rounded: -0.24994659 * 1000 = -249.95 gives -250, where
  // cutting off would give -249. An auto flag beats an rgb beside it, and a bad rgb, theme 12 and
  // index 64 all end as automatic.
  const Case cases[] = {
      {"<c rgb=\"FF1F4E79\"/>", Color::rgb(0x1F4E79)},
      {"<c rgb=\"zz\"/>", Color::automatic()},
      {"<c auto=\"1\" rgb=\"FF000000\"/>", Color::automatic()},
      {"<c theme=\"4\" tint=\"-0.24994659\"/>", Color::theme(4, -250)},
      {"<c theme=\"12\"/>", Color::automatic()},
      {"<c indexed=\"64\"/>", Color::automatic()},
      {"<c indexed=\"10\"/>", Color::rgb(0xFF0000)},
  };
  for (const auto& c : cases) EXPECT_EQ(xlsx::styles::read_color(parse(c.el), pal), c.want) << c.el;
}

TEST(StylesRead, FormatsFontsFillsBorders) {
  auto in = xlsx::styles::read_styles(parse(
      "<styleSheet><numFmts><numFmt numFmtId=\"14\" formatCode=\"dd/mm/yyyy\"/></numFmts>"
      "<colors><indexedColors><rgbColor rgb=\"FF00FF00\"/></indexedColors></colors>"
      "<fonts><font><b val=\"0\"/><i/><u/><sz val=\"0.5\"/><color theme=\"1\"/></font><font><name val=\"Arial\"/></font></fonts>"
      "<fills><fill><patternFill patternType=\"none\"><fgColor rgb=\"FFFF0000\"/></patternFill></fill>"
      "<fill><gradientFill><stop><color rgb=\"FF0000FF\"/></stop></gradientFill></fill></fills>"
      "<borders><border diagonalUp=\"1\"><diagonal style=\"thin\"/></border></borders>"
      "<cellXfs><xf/><xf numFmtId=\"14\" fontId=\"7\" fillId=\"9\" borderId=\"0\" applyFont=\"0\"/>"
      "<xf numFmtId=\"30\" fillId=\"1\"><alignment textRotation=\"135\" indent=\"300\"/><protection locked=\"0\"/></xf>"
      "</cellXfs><cellStyleXfs><xf/><xf fontId=\"1\"/></cellStyleXfs><cellStyles><cellStyle name=\"Normal\" xfId=\"0\"/>"
      "<cellStyle name=\"Good\" xfId=\"1\"/><cellStyle name=\"Far\" xfId=\"9\"/></cellStyles>"
      "<dxfs><dxf><font><b/><sz val=\"20\"/><name val=\"Arial\"/></font>"
      "<fill><patternFill><bgColor rgb=\"FFFF0000\"/></patternFill></fill></dxf></dxfs></styleSheet>"));
  ASSERT_EQ(in.cell_xfs.size(), 3u);
  const Style& a = in.cell_xfs[1];
  // Id 14 is a built-in format, but the file's own numFmt for that id wins.
  EXPECT_EQ(a.num_fmt.code(), "dd/mm/yyyy");
  EXPECT_FALSE(a.font.bold);
  // The xf asks for font 7 of two and gets font 0, hence the italic and the underline; a `u`
  // without a value means a single one. The size 0.5 is raised to 1.
  EXPECT_TRUE(a.font.italic);
  EXPECT_EQ(a.font.underline, Underline::Single);
  EXPECT_EQ(a.font.size, 1.0f);
  EXPECT_TRUE(a.font.color.is_auto());
  // fillId 9 lies past the two fills, and the result is an empty fill. The red of fill 0 must not
  // show up either, as its pattern is none.
  EXPECT_EQ(a.fill, Fill{});
  // The border has one diagonal line; diagonalUp alone decides which of the two directions
  // receives it.
  EXPECT_EQ(a.borders.diag_up.style, BorderStyle::Thin);
  EXPECT_EQ(a.borders.diag_down.style, BorderStyle::None);
  const Style& b = in.cell_xfs[2];
  // No numFmt in the part defines id 30, so the format falls back to General.
  EXPECT_EQ(b.num_fmt.code(), "General");
  // A gradient has no counterpart here and becomes a solid fill in the colour of its stop.
  EXPECT_EQ(b.fill.pattern, PatternType::Solid);
  EXPECT_EQ(b.fill.fg, Color::rgb(0x0000FF));
  // File rotations above 90 turn downwards: 90 - 135 = -45. The indent of 300 is capped at 250.
  EXPECT_EQ(b.align.rotation, -45);
  EXPECT_EQ(b.align.indent, 250);
  EXPECT_FALSE(b.protection.locked);
  EXPECT_EQ(in.palette, (std::vector<std::uint32_t>{0x00FF00}));
  // Only "Good" is left: "Normal" is not listed, and "Far" points at xf 9 of two. The Arial comes
  // from font 1 by way of cellStyleXfs, not cellXfs.
  ASSERT_EQ(in.cell_styles.size(), 1u);
  EXPECT_EQ(in.cell_styles[0].first, "Good");
  EXPECT_EQ(in.cell_styles[0].second.font.name, "Arial");
  ASSERT_EQ(in.dxfs.size(), 1u);
  EXPECT_TRUE(in.dxfs[0].font.bold);
  // A differential format keeps the bold of its font but not the name or size, which stay at the
  // defaults. Its fill gives only a bgColor and no pattern type, which here means solid in that
  // colour.
  EXPECT_EQ(in.dxfs[0].font.name, "Calibri");
  EXPECT_EQ(in.dxfs[0].font.size, 11.0f);
  EXPECT_EQ(in.dxfs[0].fill.pattern, PatternType::Solid);
  EXPECT_EQ(in.dxfs[0].fill.fg, Color::rgb(0xFF0000));
}

TEST(StylesWrite, DefaultTable) {
  StyleTable t;
  std::string text = write(t);
  // The whole text is compared, so a change in element order, attributes or counts shows up. The
  // none and gray125 fills come first even in an empty table, which is why the first real fill in
  // the next test has fillId 2.
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet "
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><fonts count=\"1\"><font><sz "
            "val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts><fills "
            "count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
            "patternType=\"gray125\"><bgColor indexed=\"64\"/></patternFill></fill></fills><borders "
            "count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs "
            "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs "
            "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs><cellStyles "
            "count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles><dxfs count=\"0\"></dxfs>"
            "<tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium2\" "
            "defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>");
  xmllint(text);
}

TEST(StylesWrite, RoundTripsThroughTheReader) {
  StyleTable t;
  Style pct = default_style();
  pct.num_fmt = NumFmt::create("0.00%");
  pct.fill = Fill{PatternType::Solid, Color::rgb(0xFFFF00), Color::automatic()};
  Style cur = default_style();
  // The text of built-in format 7 is used as it stands, yet the writer is expected to store it as
  // a custom format, unlike "0.00%", which goes out under its built-in id 10.
  cur.num_fmt = NumFmt::create(*xlsx::tables::builtin_format(7));
  cur.font.bold = true;
  cur.font.color = Color::theme(4, -250);
  cur.borders.top = BorderLine{BorderStyle::Double, Color::rgb(0x1F4E79)};
  cur.align.rotation = -45;
  cur.align.h = HAlign::CenterAcross;
  cur.protection.locked = false;
  Style custom = default_style();
  custom.num_fmt = NumFmt::create("0.000\"<x>\"");
  custom.protection.hidden = true;
  // `custom` goes in twice, but its number format must get just one entry in the list checked
  // below.
  for (const Style& s : {pct, cur, custom, custom}) t.intern(s);
  // "Normal" and the empty name must take no slot of their own: "Good & bad" comes third here and
  // is still expected at xfId 1, right after the default xf.
  std::vector<std::pair<std::string, Style>> named = {{"Normal", pct}, {"", pct}, {"Good & bad", cur}};
  std::vector<Style> dxfs;
  Style d = default_style();
  d.font.name = "Arial";
  // dxf_id returns the index of an equal format or appends a new one: `d` gets 0, `red` gets 1,
  // and asking for `red` again gives 1 without growing the list.
  EXPECT_EQ(xlsx::styles::dxf_id(dxfs, d), 0u);
  Style red = default_style();
  red.fill = Fill{PatternType::Solid, Color::rgb(0xFF0000), Color::automatic()};
  red.font.color = Color::rgb(0x9C0006);
  EXPECT_EQ(xlsx::styles::dxf_id(dxfs, red), 1u);
  EXPECT_EQ(xlsx::styles::dxf_id(dxfs, red), 1u);

  xlsx::styles::NumFmts nf;
  std::string text = xlsx::styles::write_styles(t, named, dxfs, {}, nf);
  xmllint(text);
  EXPECT_NE(text.find("<xf numFmtId=\"10\" fontId=\"0\" fillId=\"2\" borderId=\"0\" xfId=\"0\" "
                      "applyNumberFormat=\"1\" applyFill=\"1\"/>"),
            std::string::npos);
  // Custom ids start at 164 and follow the order in which the table first uses each format.
  EXPECT_EQ(nf.list, (std::vector<std::pair<std::uint32_t, std::string>>{{164, std::string(*xlsx::tables::builtin_format(7))},
                                                                         {165, "0.000\"<x>\""}}));
  EXPECT_NE(text.find("<cellStyle name=\"Good &amp; bad\" xfId=\"1\" customBuiltin=\"1\"/>"), std::string::npos);
  // `d` differs from the default in its font name only, which is not written for a dxf. The empty
  // element must still stand, or `red` would move from index 1 to 0.
  EXPECT_NE(text.find("<dxf></dxf>"), std::string::npos);

  auto back = xlsx::styles::read_styles(parse(text));
  ASSERT_EQ(back.cell_xfs.size(), t.size());
  // Compared place by place, because a cell refers to its style by position: xf number i has to be
  // StyleId i.
  for (std::size_t i = 0; i < t.size(); ++i) EXPECT_EQ(back.cell_xfs[i], t.get(static_cast<StyleId>(i))) << i;
  ASSERT_EQ(back.dxfs.size(), 2u);
  EXPECT_EQ(back.dxfs[1], red);
  ASSERT_EQ(back.cell_styles.size(), 1u);
  EXPECT_EQ(back.cell_styles[0].first, "Good & bad");
}

}  // namespace
