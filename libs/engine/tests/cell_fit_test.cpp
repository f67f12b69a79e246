// The shared decision of how a cell's text fits: whole-pixel widths, "#" marks, shrinking,
// fill characters and General's digits; and the Han forms a font name asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <optional>
#include <vector>

#include "engine/cell_fit.h"
#include "engine/fonts.h"
#include "core/text.h"

namespace {

namespace fit = engine::cell_fit;
using engine::fonts::HanForms;

// Helvetica's widths (no chain): at 10 points, 13.3 pixels to the em, a digit, "$" and "#"
// take 7 whole pixels and "," and "." 4; a pixel is 0.75 points.
const pdf::Font kHelv{0};

TEST(CellFit, WidthsAreWholePixelsAtOneHundredPercent) {
  EXPECT_DOUBLE_EQ(fit::width(kHelv, "0", 10), 5.25);               // 7.41 pixels round to 7
  EXPECT_DOUBLE_EQ(fit::width(kHelv, "$6,959.80", 10), 57 * 0.75);  // 7 × 7 + 2 × 4
  EXPECT_DOUBLE_EQ(fit::width(kHelv, "", 10), 0);
  EXPECT_DOUBLE_EQ(fit::room(44.25, 0), 42.75);
  EXPECT_DOUBLE_EQ(fit::room(10, 9.75), 0);  // never below nothing
}

TEST(CellFit, SingleLines) {
  struct Case {
    const char* name;
    std::string text;
    bool number, shrink;
    std::optional<fit::Fill> fill;
    double room;
    std::string shown;  // empty: only the checks below
    bool marks, shrunk;
  } cases[] = {
      {"a number that just fits", "$6,959.80", true, false, {}, 42.75, "$6,959.80", false, false},
      {"a pixel less: marks as many as fit", "$6,959.80", true, false, {}, 42.0, "########", true, false},
      {"at least one mark", "123", true, false, {}, 1, "#", true, false},
      {"text never turns into marks", "a long piece of text", false, false, {}, 10, "a long piece of text", false, false},
      {"shrunk rather than marked", "123456789", true, true, {}, 20, "123456789", false, true},
      {"a fill repeats into the room", "$5", false, false, fit::Fill{U'-', 1}, 30, "$------5", false, false},
      {"no fill after marks", "$123456", true, false, fit::Fill{U' ', 1}, 20, "###", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto line = fit::single_line(c.text, c.number, c.shrink, c.fill, c.room, kHelv, 10);
    EXPECT_EQ(line.text, c.shown);
    EXPECT_EQ(line.marks, c.marks);
    EXPECT_EQ(line.shrunk, c.shrunk);
    if (c.shrunk) {
      EXPECT_LT(line.size, 10);
      EXPECT_LE(pdf::text_width(kHelv, line.text, line.size), c.room + 1e-9);
    } else if (!c.marks && c.number) {
      EXPECT_LE(line.width, c.room);
    }
  }
}

// A shrunk text fits its room by the fit's own whole-pixel widths, so neither the grid nor
// paper cuts its last character: every room a pixel apart, in the faces cells print in.
TEST(CellFit, ShrunkTextsFitTheirRoomToTheLastCharacter) {
  const char* texts[] = {"Total for quarter five 19", "Line item five 19", "abcdefghijklmnopqrst", "1234567890123"};
  int cases = 0;
  for (const char* name : {"Calibri", "Arial", "Times New Roman"}) {
    const pdf::Font face = fit::face(name, false, false);
    for (const char* text : texts)
      for (const double size : {9.0, 11.0, 14.0})
        for (double room = 20; room < 90; room += 0.75) {
          const auto line = fit::single_line(text, false, true, {}, room, face, size);
          if (!line.shrunk) continue;
          ++cases;
          EXPECT_FALSE(fit::wider(line.width, room)) << name << " " << size << ": " << text << " in " << room;
          EXPECT_EQ(line.text, text);
        }
  }
  EXPECT_GT(cases, 500);
}

TEST(CellFit, GeneralKeepsTheDigitsThatFit) {
  struct Case {
    double x, room;
    std::string shown;
  } cases[] = {
      {12345678, 8 * 5.25, "12345678"},
      {123456789, 8 * 5.25, "1.23E+08"},
      {123456789, 5 * 5.25, "1E+08"},
      {123456789, 3 * 5.25, "###"},  // not even a short exponent fits
      {5, 0, "5"},  // one character always
  };
  for (const auto& c : cases) EXPECT_EQ(fit::general(c.x, c.room, kHelv, 10), c.shown) << c.x << " in " << c.room;
}

// A cell that shrinks keeps the General text of a wide column, shrunk to its room; only a
// room too narrow for that text at the smallest size falls back to what fits at full size.
TEST(CellFit, ShrunkGeneralKeepsTheWideColumnText) {
  struct Case {
    double x, room;
    std::string shown;
    bool shrunk;
  } cases[] = {
      {-940981903.488, 40, "-940981903", true},
      {123456.789, 30, "123456.789", true},
      {0.000123456789, 30, "0.000123457", true},
      {12345, 60, "12345", false},  // fits as it is
      {123456789, 5.25, "#", false},  // not even one point holds nine digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " in " + std::to_string(c.room));
    const std::string text = fit::general(c.x, c.room, kHelv, 10, true);
    EXPECT_EQ(text, c.shown);
    const auto line = fit::single_line(text, true, true, {}, c.room, kHelv, 10);
    EXPECT_EQ(line.text, c.shown);
    EXPECT_EQ(line.shrunk, c.shrunk);
    EXPECT_FALSE(fit::wider(line.width, c.room));
  }
}

// A turned line needs its length up the row by the angle's sine and its line across by the
// cosine; stacked text a line a character.
TEST(CellFit, TurnedHeights) {
  const double gaps = 2 * fit::kWrapPad, line = fit::line_height(10);
  struct Case {
    int rotation;
    double want;
  } cases[] = {
      {90, 100 + gaps},
      {-90, 100 + gaps},
      {45, (100 + line) * std::sqrt(0.5) + gaps},
      {-15, 100 * std::sin(std::numbers::pi / 12) + line * std::cos(std::numbers::pi / 12) + gaps},
      {255, fit::wrapped_height(10, 100)},
  };
  for (const auto& c : cases) EXPECT_NEAR(fit::turned_height(100, 10, c.rotation), c.want, 1e-9) << c.rotation;
}

// Helvetica at 10 points: "0" to "9" take 7 pixels (5.25 points) each.
TEST(CellFit, RunningOverNeighbours) {
  using Side = fit::Side;
  struct Case {
    const char* name;
    double width;  // the line's fitting width
    Side side;
    std::vector<double> right, left;  // the free columns' widths on each side, nearest first
    std::uint32_t cols_left, cols_right;
  } cases[] = {
      {"fits: takes nothing", 40, Side::Left, {48, 48}, {48}, 0, 0},
      {"left-aligned runs right only", 100, Side::Left, {48, 48}, {48}, 0, 2},
      {"right-aligned runs left only", 60, Side::Right, {48}, {48, 48}, 1, 0},
      {"centred runs both ways", 100, Side::Center, {48, 48}, {48, 48}, 1, 1},
      {"stops at the first column it cannot take", 200, Side::Left, {48}, {}, 0, 1},
      {"the gap at the far end counts: one column holds it", 94.25, Side::Left, {48, 48}, {}, 0, 1},
      {"a hair more needs the next", 94.75, Side::Left, {48, 48}, {}, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto next = [&](bool right, std::uint32_t i) -> std::optional<double> {
      const auto& cols = right ? c.right : c.left;
      if (i > cols.size()) return std::nullopt;
      return cols[i - 1];
    };
    const auto run = fit::overflow(c.width, c.side, 48, 0, next);
    EXPECT_EQ(run.cols_left, c.cols_left);
    EXPECT_EQ(run.cols_right, c.cols_right);
  }
}

TEST(CellFit, CutLinesShowWholePieces) {
  struct Case {
    const char* name;
    double start, window;
    std::string shown;
  } cases[] = {
      {"all inside", 0.75, 60, "0123456789"},
      {"the last character that does not end inside is left out", 0.75, 21, "012"},
      {"started left of the window: its first characters are left out", -5.25, 30, "12345"},
      {"half a pixel either way still counts", -0.3, 5.25 + 0.3, "0"},
      {"nothing whole", 0, 3, ""},
  };
  const std::string digits = "0123456789";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = fit::shown(digits, c.start, c.window, kHelv, 10);
    EXPECT_TRUE(s.in_order);
    EXPECT_EQ(digits.substr(s.begin, s.end - s.begin), c.shown);
    EXPECT_EQ(s.last - s.first, c.shown.size());
  }
  // A piece is never cut: an accent typed after its letter, an emoji family and a flag
  // show whole or not at all, however the window's edge falls across them.
  const pdf::Font face = fit::face("Calibri", false, false);
  for (const std::string piece : {"e\u0301", "\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F1E9\U0001F1EA"}) {
    SCOPED_TRACE(piece);
    const std::string text = "ab" + piece + "cd";
    const double before = fit::width(face, "ab", 11), whole = fit::width(face, text, 11);
    for (double window = before; window <= whole; window += 0.75) {
      const auto s = fit::shown(text, 0, window, face, 11);
      ASSERT_TRUE(s.in_order);
      const std::string_view seen = std::string_view(text).substr(s.begin, s.end - s.begin);
      EXPECT_TRUE(seen == "ab" || seen.starts_with("ab" + piece)) << window << ": " << seen;
      EXPECT_LE(s.x1, window + 0.375 + 1e-9);
    }
  }
  // Right to left: the pieces shown are those whole in the window, counted from the left
  // as they stand, and not a stretch of the text in typed order.
  const auto rtl = fit::shown("abc שלום", 0, fit::width(face, "abc שלום", 11) - 1.5, face, 11);
  EXPECT_FALSE(rtl.in_order);
  EXPECT_EQ(rtl.first, 0u);
  EXPECT_EQ(rtl.last, 7u);  // all but the rightmost letter, the first typed
  EXPECT_DOUBLE_EQ(fit::line_start(fit::Side::Left, 48, 6.75, 20), 7.5);
  EXPECT_DOUBLE_EQ(fit::line_start(fit::Side::Right, 48, 0, 20), 27.25);
  EXPECT_DOUBLE_EQ(fit::line_start(fit::Side::Center, 48, 0, 20), 14);
}

// Arabic and Indic texts fit, wrap and align at the width they print and draw at, shaped:
// joined letters and conjuncts take less than the letters one by one.
TEST(CellFit, ShapedTextsFitAtTheirShapedWidth) {
  const pdf::Font face = fit::face("Calibri", false, false);
  for (const char* text : {"سلام عليكم", "नमस्ते दुनिया", "தமிழ் நாடு"}) {
    EXPECT_NEAR(fit::width(face, text, 11), pdf::text_width(face, text, 11), 0.75) << text;
    double apart = 0;
    for (std::size_t i = 0; i < std::string_view(text).size();) {
      const std::size_t from = i;
      core::text::next_cp(text, i);
      apart += pdf::text_width(face, std::string_view(text).substr(from, i - from), 11);
    }
    EXPECT_LT(fit::width(face, text, 11), apart - 1) << text;
  }
  // A cut line of shaped or right-to-left letters shows the pieces whole in its window, as
  // any line does: joined letters and conjuncts stay together, counted as they stand.
  for (const char* text : {"سلام عليكم", "नमस्ते दुनिया", "שלום עולם"}) {
    SCOPED_TRACE(text);
    const auto seen = fit::shown(text, -20, 30, face, 11);
    const auto parts = pdf::clusters(face, text, 11);
    EXPECT_GT(seen.first, 0u);
    EXPECT_LT(seen.first, seen.last);
    EXPECT_LE(seen.last, parts.size());
    for (std::size_t k = seen.first; k < seen.last; ++k) {
      EXPECT_GE(parts[k].x - 20, -1.0);
      EXPECT_LE(parts[k].x + parts[k].width - 20, 31.0);
    }
  }
  // Room for two shaped words and a blank: they share a line.
  const std::string two = "नमस्ते दुनिया";
  const auto lines = fit::wrap_lines(11, fit::width(face, two, 11) + 0.75, two + " नमस्ते", face);
  EXPECT_EQ(lines, (std::vector<std::string>{two, "नमस्ते"}));
}

TEST(CellFit, HanFormsOfFontNames) {
  struct Case {
    const char* font;
    HanForms forms;
  } cases[] = {
      {"Meiryo", HanForms::Japanese},
      {"Meiryo UI", HanForms::Japanese},
      {"Yu Gothic", HanForms::Japanese},
      {"YuGothic", HanForms::Japanese},
      {"MS PGothic", HanForms::Japanese},
      {"\xef\xbc\xad\xef\xbc\xb3 \xef\xbc\xb0\xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf", HanForms::Japanese},
      {"\xe6\xb8\xb8\xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf", HanForms::Japanese},
      {"Malgun Gothic", HanForms::Korean},
      {"\xeb\xa7\x91\xec\x9d\x80 \xea\xb3\xa0\xeb\x94\x95", HanForms::Korean},
      {"PMingLiU", HanForms::Traditional},
      {"PingFang TC", HanForms::Traditional},
      {"\xe6\x96\xb0\xe7\xb4\xb0\xe6\x98\x8e\xe9\xab\x94", HanForms::Traditional},
      {"SimSun", HanForms::Simplified},
      {"PingFang SC", HanForms::Simplified},
      {"\xe5\xbe\xae\xe8\xbd\xaf\xe9\x9b\x85\xe9\xbb\x91", HanForms::Simplified},
      {"Calibri", HanForms::Unknown},
      {"Century Gothic", HanForms::Unknown},
      {"", HanForms::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::fonts::han_forms(c.font), c.forms) << c.font;
  // Each form's candidates end in the regional face of the shared collection.
  struct Face {
    HanForms forms;
    std::uint32_t index;
  } faces[] = {{HanForms::Japanese, 0}, {HanForms::Korean, 1}, {HanForms::Simplified, 2}, {HanForms::Traditional, 3}};
  for (const auto& f : faces) {
    bool found = false;
    for (const auto& c : engine::fonts::han_candidates(f.forms))
      if (c.path == "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc") found = found || c.index == f.index;
    EXPECT_TRUE(found) << static_cast<int>(f.forms);
  }
}

}  // namespace
