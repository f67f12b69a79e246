// The drawing operations' exact text, and the widths and families of the standard faces.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "pdf/pdf.h"

namespace page_test {
namespace {

using pdf::Point;
using pdf::Rgb;

// The same grey reads two ways below: written content scales each channel by 255, so 0xA0 = 160
// becomes 0.627, while recorded operations keep 160.
constexpr Rgb kBlack{}, kRed{255, 0, 0}, kGrey = Rgb::hex(0xA0A0A0);

// A fresh 100 × 100 page drawn by `draw`; its content.
template <class F>
std::string drawn(F&& draw) {
  // The page is a reference into the document, so its content has to be copied out before the
  // document leaves scope. A new document for each call keeps faces and saves of one case from
  // reaching the next.
  pdf::PdfDoc doc;
  pdf::Page& p = doc.add_page(100, 100);
  draw(p);
  return p.content;
}

TEST(PdfPage, OperationsWriteTheirText) {
  // Points are given from the top left with y growing downwards. On this page of height 100 they
  // are written as 100 - y, so {1, 2} comes out as "1 98".
  const std::vector<Point> three = {{1, 2}, {3, 4}, {5, 6}};
  // The negative length is there on purpose: it is written as 0, giving the pattern [0 2].
  const std::vector<double> dash = {-1, 2};
  // Ten lengths, of which only the first eight are expected in the output. The NaN sits at index
  // 3, inside those eight, so its replacement by 0 shows up in the text.
  std::vector<double> ten(10, 1.5);
  ten[3] = std::numeric_limits<double>::quiet_NaN();
  // An empty text means the operation must leave the content untouched, not even setting a colour.
  struct Case {
    const char* what;
    std::function<void(pdf::Page&)> draw;
    std::string_view text;
  };
  // The flip takes the height of a box into account: y 20 and height 40 give 100 - 20 - 40 = 40.
  // Circle control points lie about 0.5523 of the radius from the axis, so radius 10 round 50
  // gives 55.523 and 44.477. A fill without area is dropped, but an empty clip is still written,
  // because leaving it out would let later drawing show. A stroke of width 0 also stays, since its
  // outline is still a visible line. Text size 20000 is held to 10000, and a NaN angle counts as
  // 0, which gives the unturned matrix 1 0 0 1.
  const Case cases[] = {
      {"fill", [](auto& p) { p.fill_rect(kRed, 10, 20, 30, 40); }, "1 0 0 rg\n10 40 30 40 re f\n"},
      {"fill of width 0", [](auto& p) { p.fill_rect(kRed, 10, 20, 0, 40); }, ""},
      {"fill of NaN height", [](auto& p) { p.fill_rect(kRed, 10, 20, 5, std::nan("")); }, ""},
      {"stroke of width 0", [](auto& p) { p.rect_stroke(kGrey, 10, 20, 0, 40, 0.3); },
       "0.627 0.627 0.627 RG\n0.3 w [] 0 d\n10 40 0 40 re S\n"},
      {"dashed line", [&](auto& p) { p.stroke_line_dashed(kBlack, dash, 1, 2, 3, 4, 0.5); },
       "0 0 0 RG\n0.5 w [0 2] 0 d\n1 98 m 3 96 l S\n"},
      {"solid line", [](auto& p) { p.stroke_line_dashed(kBlack, {}, 1, 2, 3, 4, 1); },
       "0 0 0 RG\n1 w [] 0 d\n1 98 m 3 96 l S\n"},
      {"eight dashes of ten", [&](auto& p) { p.stroke_line_dashed(kBlack, ten, 0, 0, 0, 0, 1); },
       "0 0 0 RG\n1 w [1.5 1.5 1.5 0 1.5 1.5 1.5 1.5] 0 d\n0 100 m 0 100 l S\n"},
      {"polyline", [&](auto& p) { p.polyline(three, kBlack, {}, 2); },
       "0 0 0 RG\n2 w [] 0 d 1 j\n1 98 m 3 96 l 5 94 l  S\n"},
      {"polyline of one point", [&](auto& p) { p.polyline(std::span(three).first(1), kBlack, {}, 2); }, ""},
      {"polygon filled and stroked", [&](auto& p) { p.polygon(three, kRed, pdf::Stroke{kBlack, 1}); },
       "1 0 0 rg\n0 0 0 RG\n1 w [] 0 d 1 j\n1 98 m 3 96 l 5 94 l h B\n"},
      {"polygon filled", [&](auto& p) { p.polygon(three, kRed, std::nullopt); }, "1 0 0 rg\n1 98 m 3 96 l 5 94 l h f\n"},
      {"polygon of nothing", [&](auto& p) { p.polygon(three, std::nullopt, std::nullopt); }, ""},
      {"circle of radius 0", [](auto& p) { p.circle(kRed, std::nullopt, 50, 50, 0); }, ""},
      {"stroked circle", [](auto& p) { p.circle(std::nullopt, pdf::Stroke{kBlack, 1}, 50, 50, 10); },
       "0 0 0 RG\n1 w [] 0 d\n60 50 m 60 55.523 55.523 60 50 60 c 44.477 60 40 55.523 40 50 c 40 44.477 44.477 40 50 40 "
       "c 55.523 40 60 44.477 60 50 c h S\n"},
      {"clip", [](auto& p) { p.clip_rect(1, 2, -3, std::nan("")); }, "1 0 0 0 re W n\n"},
      {"restore on a fresh page", [](auto& p) { p.restore(); }, ""},
      {"huge text", [](auto& p) { p.text({}, kBlack, "a", 1, 2, 20000); },
       "BT\n0 0 0 rg\n/F1 10000 Tf\n1 0 0 1 1 98 Tm\n(a) Tj\nET\n"},
      {"turned text", [](auto& p) { p.text_rotated(pdf::Font{3}, kRed, "a", 1, 2, 9, std::numbers::pi / 2); },
       "BT\n1 0 0 rg\n/F4 9 Tf\n0 -1 1 0 1 98 Tm\n(a) Tj\nET\n"},
      {"text at a NaN angle", [](auto& p) { p.text_rotated({}, kBlack, "a", 1, 2, 9, std::nan("")); },
       "BT\n0 0 0 rg\n/F1 9 Tf\n1 0 0 1 1 98 Tm\n(a) Tj\nET\n"},
  };
  // The comparison is exact, spaces and line ends included, so any change to the way operators are
  // grouped or numbers are rounded needs new expected strings here.
  for (const auto& c : cases) EXPECT_EQ(drawn(c.draw), c.text) << c.what;
}

TEST(PdfPage, EmptyTextMarksNoFace) {
  pdf::PdfDoc doc;
  pdf::Page& p = doc.add_page(100, 100);
  // Three ways to show nothing: no characters, size 0 and an infinite size. Unlike a size that is
  // merely too large, an infinite one is not clamped but drops the text.
  p.text(pdf::Font{2}, kBlack, "", 1, 1, 10);
  p.text(pdf::Font{2}, kBlack, "x", 1, 1, 0);
  p.text(pdf::Font{2}, kBlack, "x", 1, 1, std::numeric_limits<double>::infinity());
  EXPECT_EQ(p.content, "");
  // One flag for each of the twelve standard faces. Face 2 was named three times, yet stays
  // unmarked because no text was written with it.
  EXPECT_EQ(p.fonts_used, (std::array<bool, 12>{}));
}

// Two saves and one restore leave one level open, and depth counts it. The floor at zero is
// exercised by the "restore on a fresh page" case above, where an unmatched restore writes
// nothing; a Q without its q would be invalid in a PDF.
TEST(PdfPage, SavesNestAndRestoresStopAtZero) {
  pdf::PdfDoc doc;
  pdf::Page& p = doc.add_page(100, 100);
  p.save();
  p.save();
  p.restore();
  EXPECT_EQ(p.depth, 1u);
  EXPECT_EQ(p.content, "q\nq\nQ\n");
}

TEST(PdfPage, PicturesNeedEveryPixel) {
  pdf::PdfDoc doc;
  pdf::Page& p = doc.add_page(100, 100);
  // Four bytes a pixel: 2 × 2 × 4 = 16, so the span of 15 below is one byte short and the whole
  // picture is refused.
  std::vector<std::uint8_t> rgba(16, 255);
  p.image_rgba(std::span(rgba).first(15), 2, 2, 0, 0, 10, 10);
  EXPECT_TRUE(p.images.empty());
  // A drawn width of 0 and a pixel width of 0 are separate refusals, and neither may leave an
  // entry in the page's list or any content.
  p.image_rgba(rgba, 2, 2, 0, 0, 0, 10);
  p.image_rgba(rgba, 0, 2, 0, 0, 10, 10);
  EXPECT_TRUE(p.images.empty());
  EXPECT_EQ(p.content, "");
  p.image_rgba(rgba, 2, 2, 0, 0, 10, 10);
  ASSERT_EQ(p.images.size(), 1u);
  // The page holds indexes into the document's list of pictures, not the pixels themselves. Every
  // alpha byte here is 255, so the stored picture carries no alpha.
  EXPECT_FALSE(doc.images()[p.images[0]].alpha);
  // The alpha bytes are taken out of the pixel data: 4 pixels × 3 channels leave 12 bytes of the
  // 16.
  EXPECT_EQ(doc.images()[p.images[0]].rgb, std::string(12, '\xFF'));
}

// One recorded operation in words, to compare whole lists.
std::string said(const pdf::Op& op) {
  // An absent colour prints as "-", which keeps "no fill" apart from black, "0,0,0".
  auto rgb = [](const std::optional<Rgb>& c) {
    return c ? std::to_string(c->r) + "," + std::to_string(c->g) + "," + std::to_string(c->b) : std::string("-");
  };
  // Widths go through pdf::n so they read as short as in a written file: 0.3, where std::to_string
  // would give 0.300000.
  auto stroke = [&](const std::optional<pdf::Stroke>& st) {
    return st ? rgb(st->color) + "/" + pdf::n(st->width) : std::string("-");
  };
  // The visitor is one generic lambda, so each branch must return the same type; the explicit
  // std::string return makes the branches that yield a literal convert.
  return std::visit(
      [&](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        // The tests must be if constexpr: a branch uses members that only its own operation has,
        // and the others would not compile. The final else takes whatever is left as a picture, so
        // a new kind of operation needs its own branch before it.
        if constexpr (std::is_same_v<T, pdf::op::Rect>)
          return "rect " + pdf::n(o.x) + " " + pdf::n(o.y) + " " + pdf::n(o.w) + " " + pdf::n(o.h) + " " + rgb(o.fill) +
                 " " + stroke(o.stroke);
        else if constexpr (std::is_same_v<T, pdf::op::Path>) {
          // Lines, polylines and polygons share this operation and differ in the closed flag. The
          // word "dash" is always added, so a solid line ends in "dash" with no numbers after it.
          std::string s = o.closed ? "shape" : "path";
          for (const Point& q : o.points) s += " " + pdf::n(q.x) + "," + pdf::n(q.y);
          s += " " + rgb(o.fill) + " " + stroke(o.stroke) + " dash";
          for (double d : o.dash) s += " " + pdf::n(d);
          return s;
        } else if constexpr (std::is_same_v<T, pdf::op::Circle>)
          return "circle " + pdf::n(o.cx) + " " + pdf::n(o.cy) + " " + pdf::n(o.r) + " " + rgb(o.fill) + " " +
                 stroke(o.stroke);
        else if constexpr (std::is_same_v<T, pdf::op::Clip>)
          return "clip " + pdf::n(o.x) + " " + pdf::n(o.y) + " " + pdf::n(o.w) + " " + pdf::n(o.h);
        else if constexpr (std::is_same_v<T, pdf::op::Save>)
          return "save";
        else if constexpr (std::is_same_v<T, pdf::op::Restore>)
          return "restore";
        else if constexpr (std::is_same_v<T, pdf::op::Text>)
          return "text " + std::to_string(o.face) + " " + rgb(o.color) + " " + o.text + " " + pdf::n(o.x) + " " +
                 pdf::n(o.y) + " " + pdf::n(o.size) + " " + pdf::n(o.angle) + " " + pdf::n(o.stretch);
        else if constexpr (std::is_same_v<T, pdf::op::Shade>) {
          // Both radii are printed for axial shadings too, where they are expected to be 0.
          std::string s = (o.radial ? "radial " : "axial ") + pdf::n(o.x) + " " + pdf::n(o.y) + " " + pdf::n(o.w) +
                          " " + pdf::n(o.h) + " from " + pdf::n(o.from.x) + "," + pdf::n(o.from.y) + " " +
                          pdf::n(o.r0) + " to " + pdf::n(o.to.x) + "," + pdf::n(o.to.y) + " " + pdf::n(o.r1);
          for (const pdf::ColorStop& st : o.stops) s += " " + pdf::n(st.position) + ":" + rgb(st.color);
          return s;
        } else
          return "image " + std::to_string(o.width) + "x" + std::to_string(o.height) + " " +
                 std::to_string(o.rgba ? o.rgba->size() : 0) + " at " + pdf::n(o.x) + " " + pdf::n(o.y) + " " +
                 pdf::n(o.w) + " " + pdf::n(o.h);
      },
      op);
}

// A page of a recording document keeps what it is asked to draw, as asked, and writes
// nothing; what a written page leaves out it leaves out too.
TEST(PdfPage, RecordingKeepsTheOperations) {
  const std::vector<Point> three = {{1, 2}, {3, 4}, {5, 6}};
  const std::vector<double> dash = {2, 1};
  std::vector<std::uint8_t> rgba(16, 200);
  const std::vector<pdf::ColorStop> two = {{0, kRed}, {1, kBlack}};
  // Each stop breaks or tests a rule in turn: -1 rises to 0, 0.5 stays, 0.2 would fall back and is
  // lifted to 0.5, and NaN also takes the 0.5 before it. The positions recorded are 0, 0.5, 0.5,
  // 0.5, with the colours unchanged.
  const std::vector<pdf::ColorStop> blend = {{-1, kRed}, {0.5, kBlack}, {0.2, kGrey}, {std::nan(""), kBlack}};
  struct Case {
    const char* what;
    std::function<void(pdf::Page&)> draw;
    std::vector<std::string> ops;
  };
  // Coordinates are recorded unflipped: the box at y 20 stays at 20, where the written page had
  // 40. Bad values are already settled when recorded: the clip's -3 and NaN become 0, a NaN angle
  // becomes 0 and the radius -1 becomes 0. In "saves" the first and last restore have no save to
  // match, so only one pair remains. The closing 1 of a text is its stretch.
  const Case cases[] = {
      {"fill", [](auto& p) { p.fill_rect(kRed, 10, 20, 30, 40); }, {"rect 10 20 30 40 255,0,0 -"}},
      {"fill of width 0", [](auto& p) { p.fill_rect(kRed, 10, 20, 0, 40); }, {}},
      {"stroke", [](auto& p) { p.rect_stroke(kGrey, 10, 20, 0, 40, 0.3); }, {"rect 10 20 0 40 - 160,160,160/0.3"}},
      {"dashed line", [&](auto& p) { p.stroke_line_dashed(kBlack, dash, 1, 2, 3, 4, 0.5); },
       {"path 1,2 3,4 - 0,0,0/0.5 dash 2 1"}},
      {"polyline", [&](auto& p) { p.polyline(three, kBlack, {}, 2); }, {"path 1,2 3,4 5,6 - 0,0,0/2 dash"}},
      {"polyline of one point", [&](auto& p) { p.polyline(std::span(three).first(1), kBlack, {}, 2); }, {}},
      {"polygon", [&](auto& p) { p.polygon(three, kRed, std::nullopt); }, {"shape 1,2 3,4 5,6 255,0,0 - dash"}},
      {"circle", [](auto& p) { p.circle(std::nullopt, pdf::Stroke{kBlack, 1}, 50, 50, 10); },
       {"circle 50 50 10 - 0,0,0/1"}},
      {"clip", [](auto& p) { p.clip_rect(1, 2, -3, std::nan("")); }, {"clip 1 2 0 0"}},
      {"saves", [](auto& p) { p.restore(), p.save(), p.restore(), p.restore(); }, {"save", "restore"}},
      {"bold text at a NaN angle", [](auto& p) { p.text_rotated(pdf::Font{1}, kRed, "ab", 1, 2, 9, std::nan("")); },
       {"text 1 255,0,0 ab 1 2 9 0 1"}},
      {"empty text", [](auto& p) { p.text(pdf::Font{1}, kRed, "", 1, 2, 9); }, {}},
      {"picture", [&](auto& p) { p.image_rgba(rgba, 2, 2, 5, 6, 7, 8); }, {"image 2x2 16 at 5 6 7 8"}},
      {"picture short of pixels", [&](auto& p) { p.image_rgba(std::span(rgba).first(15), 2, 2, 5, 6, 7, 8); }, {}},
      // Shadings keep their blend, the stops held to 0..1 and never falling, for the screen.
      {"axial shading", [&](auto& p) { p.shade_axial(1, 2, 30, 40, {1, 22}, {31, 22}, blend); },
       {"axial 1 2 30 40 from 1,22 0 to 31,22 0 0:255,0,0 0.5:0,0,0 0.5:160,160,160 0.5:0,0,0"}},
      {"radial shading", [&](auto& p) { p.shade_radial(1, 2, 30, 40, {16, 22}, -1, {16, 22}, 25, two); },
       {"radial 1 2 30 40 from 16,22 0 to 16,22 25 0:255,0,0 1:0,0,0"}},
      {"shading of one stop", [&](auto& p) { p.shade_axial(1, 2, 30, 40, {1, 22}, {31, 22}, std::span(two).first(1)); },
       {}},
      {"shading of height 0", [&](auto& p) { p.shade_radial(1, 2, 30, 0, {16, 22}, 0, {16, 22}, 25, two); }, {}},
  };
  for (const auto& c : cases) {
    pdf::PdfDoc doc;
    // The document is switched before its page is added, so the page records from its first
    // operation.
    doc.record_only();
    pdf::Page& p = doc.add_page(100, 100);
    c.draw(p);
    std::vector<std::string> got;
    for (const pdf::Op& op : p.ops) got.push_back(said(op));
    EXPECT_EQ(got, c.ops) << c.what;
    // Checked for every case, the text and picture ones included: recording must not mark a face
    // or add to the page's pictures, as writing would.
    EXPECT_EQ(p.content, "") << c.what;
    EXPECT_TRUE(p.images.empty()) << c.what;
    EXPECT_EQ(p.fonts_used, (std::array<bool, 12>{})) << c.what;
  }
}

TEST(PdfMetrics, WidthsOfTheFaces) {
  struct Case {
    std::uint8_t face;
    std::string_view text;
    double points;
  };
  // Widths are thousandths of the size: W 944 + i 222 = 1166 in face 0, which is 11.66 points at
  // size 10. Faces 8 and 11 have a fixed pitch of 600, so two letters give 12. Width goes by
  // character and not by byte: the two bytes of é count once, 5.56. Tab and line feed have no
  // glyph and measure 556 each, as "?" does, and the Han character takes the 600 of face 8.
  const Case cases[] = {
      {0, "Wi", 11.66},  {2, "Wi", 11.66},  {8, "Wi", 12},       {11, "Wi", 12},    {4, "Wi", 12.22},
      {6, "Wi", 12.22},  {1, "Wi", 12.22},  {5, "Wi", 12.78},    {0, "", 0},        {0, "\xC3\xA9", 5.56},
      {4, "\xC3\xA9", 4.44},  {0, "\xE2\x80\x94", 10},  {0, "\xC2\xA7", 5.56},  {4, "\xC2\xA7", 5},
      {0, "'`|~", 1.91 + 3.33 + 2.6 + 5.84},  {7, "'", 2.78},  {0, "\t\n", 11.12},  {8, "\xE4\xB8\xAD", 6},
  };
  // The sums are floating point, hence the tolerance. The face is cast to int because a
  // std::uint8_t would print as a character.
  for (const auto& c : cases)
    EXPECT_NEAR(pdf::text_width(pdf::Font{c.face}, c.text, 10), c.points, 1e-9) << int(c.face) << " " << c.text;
  // char_width gives the raw thousandths, free of any size. Œ is expected at 944, the same as W in
  // that face.
  EXPECT_EQ(pdf::Font::char_width(pdf::Font{0}, U'™'), 1000u);
  EXPECT_EQ(pdf::Font::char_width(pdf::Font{4}, U'…'), 1000u);
  EXPECT_EQ(pdf::Font::char_width(pdf::Font{0}, U'Œ'), 944u);
  EXPECT_EQ(pdf::Font::char_width(pdf::Font{1}, U'ß'), 611u);
}

TEST(PdfMetrics, Folding) {
  struct Case {
    char32_t c;
    std::optional<char32_t> to;
  };
  const Case cases[] = {{0xA0, U' '}, {U'¡', U'!'}, {U'€', U'0'}, {U'–', U'0'}, {U'¦', U'|'}, {U'°', U'*'},
                        {U'»', U'<'}, {U'•', U'.'}, {U'Å', U'A'}, {U'Æ', U'W'}, {U'Ø', U'O'}, {U'÷', U'+'},
                        {U'Ÿ', U'Y'}, {U'ð', U'o'}, {U'ÿ', U'y'}, {U'ž', U'z'}, {U'‚', U'\''}, {U'„', U'"'},
                        {U'§', {}},   {U'©', {}},   {U'µ', {}},   {U'Ж', {}},   {U'a', {}},   {U'×', U'+'}};
  // The character is printed as a number, since C++20 deletes the output of char32_t to a narrow
  // stream.
  for (const auto& c : cases) EXPECT_EQ(pdf::metrics::fold(c.c), c.to) << std::uint32_t(c.c);
}

TEST(PdfMetrics, FamilyOfAFontName) {
  struct Case {
    std::string_view name;
    std::uint8_t family;
  };
  // Families are 0 for sans, 1 for serif and 2 for fixed pitch. Letter case does not matter, an
  // empty name gives 0, and a fixed-pitch word outweighs "Sans": "Noto Sans Mono" is 2 while "PT
  // Sans Narrow" is 0.
  const Case cases[] = {{"Calibri", 0},      {"Arial", 0},         {"Cambria", 1},        {"Georgia", 1},
                        {"Consolas", 2},     {"Source Sans Pro", 0}, {"Book Antiqua", 1}, {"Lucida Console", 2},
                        {"Noto Serif", 1},   {"PT Sans Narrow", 0}, {"", 0},              {"TIMES NEW ROMAN", 1},
                        {"Fira Code", 2},    {"Noto Sans Mono", 2}};
  for (const auto& c : cases) EXPECT_EQ(pdf::Font::family_for(c.name), c.family) << c.name;
  // Each family takes four consecutive faces, so family 1 starts at 4, and bold with italic is the
  // last of its four: 4 + 3 = 7.
  EXPECT_EQ(pdf::Font::of(1, true, true).face, 7);
  EXPECT_EQ(pdf::Font{7}.base_name(), "Times-BoldItalic");
}

}  // namespace
}  // namespace page_test
