/*
 * Checks the style records: how a tint shifts a colour, how a `Color` resolves against a `Theme`,
 * how styles become ids, and how they look as JSON. Expected colours are packed 0xRRGGBB numbers,
 * split into channels by one small helper. The table tests rest on one idea: a style's id is its
 * position in `StyleTable`, a new table holds the default style at 0, and interning an equal style
 * hands back an id that exists.
 */
#include "model/style.h"

#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace style_test {

using model::style::apply_tint;
using model::style::Color;
using model::style::Rgb8;
using model::style::Style;
using model::style::StyleTable;
using model::style::Theme;

// The casts keep the low eight bits of each shift, so 0x156082 splits into 0x15, 0x60 and 0x82.
Rgb8 hex(std::uint32_t v) { return {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }

struct TintCase {
  std::uint32_t in;
  double tint;
  std::uint32_t out;  // worked out with python's colorsys (HLS) and round-half-up
};
// White at -0.5 pins the rounding: half of 255 is 127.5 and 0x80 is 128, so rounding down would
// fail. Tints of -1 and 1 must reach pure black and pure white.
constexpr TintCase kTints[] = {
    {0x156082, 0.0, 0x156082}, {0x156082, 0.4, 0x46B1E1}, {0x156082, -0.25, 0x104862},
    {0xE97132, 0.6, 0xF6C6AD}, {0xFFFFFF, -0.5, 0x808080}, {0x808080, 0.3, 0xA6A6A6},
    {0x0E2841, -1.0, 0x000000}, {0x0E2841, 1.0, 0xFFFFFF}, {0x4EA72E, -0.499, 0x275417},
};

TEST(ApplyTint, Table) {
  for (const auto& c : kTints) {
    EXPECT_EQ(apply_tint(hex(c.in), c.tint), hex(c.out)) << std::hex << c.in << " " << c.tint;
  }
}

// Only equality of the channels is checked, since a grey has no hue that a lightness change could
// bring out.
TEST(ApplyTint, GreyStaysGrey) {
  for (double t : {-0.9, -0.3, 0.2, 0.75}) {
    Rgb8 r = apply_tint(hex(0x7F7F7F), t);
    EXPECT_EQ(r.r, r.g);
    EXPECT_EQ(r.g, r.b);
  }
}

// The second argument of `Color::theme` is a tint in thousandths: -50 on white is -0.05, and 255 *
// 0.95 = 242.25 gives 0xF2. Index 12 is one past the twelve theme colours and reads as black.
TEST(ColorResolve, DefaultTheme) {
  Theme th;
  EXPECT_EQ(Color::theme(1, 0).resolve(th), hex(0x000000));
  EXPECT_EQ(Color::theme(0, -50).resolve(th), hex(0xF2F2F2));
  EXPECT_EQ(Color::theme(12, 0).resolve(th), hex(0x000000));
  EXPECT_EQ(Color::theme(4, 0).resolve(th), hex(0x156082));
  EXPECT_EQ(Color::rgb(0x123456).resolve(th), hex(0x123456));
  EXPECT_FALSE(Color::automatic().resolve(th).has_value());
}

TEST(ColorFromHex, Table) {
  // An empty `rgb` means that the text must be refused.
  struct Case {
    const char* text;
    std::optional<std::uint32_t> rgb;
  };
  // Eight digits lose their first two, so 80FF0000 reads as FF0000. A leading plus counts towards
  // the six characters, which leaves 0x012345, but a plus further in is refused.
  const Case cases[] = {
      {"#FF0000", 0xFF0000}, {"FF0000", 0xFF0000}, {"ff0000", 0xFF0000}, {"  #ff0000 ", 0xFF0000},
      {"##FF0000", 0xFF0000}, {"80FF0000", 0xFF0000}, {"+12345", 0x012345}, {"#F00", std::nullopt},
      {"FF00000", std::nullopt}, {"#GG0000", std::nullopt}, {"", std::nullopt}, {"12+345", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = Color::from_hex(c.text);
    if (!c.rgb) {
      EXPECT_FALSE(got.has_value()) << c.text;
    } else {
      // ASSERT leaves the test here, because the next line dereferences the optional.
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, Color::rgb(*c.rgb)) << c.text;
    }
  }
}

// Equality looks at the kind of colour before its contents: `rgb(0)` and `theme(0, 0)` hold only
// zeros and still differ.
TEST(ColorEquality, VariantAndContents) {
  EXPECT_EQ(Color::theme(3, 100), Color::theme(3, 100));
  EXPECT_NE(Color::theme(3, 100), Color::theme(3, 0));
  EXPECT_NE(Color::rgb(0), Color::automatic());
  EXPECT_NE(Color::rgb(0), Color::theme(0, 0));
}

TEST(Theme, Default) {
  Theme th;
  EXPECT_EQ(th.colors.size(), 12u);
  EXPECT_EQ(th.colors[0], 0xFFFFFFu);
  EXPECT_EQ(th.colors[1], 0x000000u);
  EXPECT_EQ(th.name, "Tarnel");
}

TEST(StyleTable, DefaultsAndInterning) {
  StyleTable t;
  ASSERT_EQ(t.size(), 1u);
  EXPECT_TRUE(t.get(0).protection.locked);
  EXPECT_EQ(t.get(0).num_fmt.code(), "General");
  EXPECT_EQ(t.get(0).font.name, "Calibri");
  // The default style is already there, so interning it adds nothing.
  EXPECT_EQ(t.intern(Style{}), 0u);
  EXPECT_EQ(t.size(), 1u);

  Style bold;
  bold.font.bold = true;
  EXPECT_EQ(t.intern(bold), 1u);
  EXPECT_EQ(t.intern(bold), 1u);
  EXPECT_EQ(t.size(), 2u);
  EXPECT_EQ(&t.get(99), &t.get(0));  // past the end reads as the first style
  // This table has not even a style 0 to fall back on, so `get` hands out the shared default.
  auto empty = StyleTable::from_list({});
  EXPECT_EQ(empty.get(5), model::style::default_style());
}

TEST(StyleTable, SmallDifferencesAreDifferentStyles) {
  StyleTable t;
  auto a = t.derive(0, [](Style& s) { s.borders.left.color = Color::rgb(1); });
  auto b = t.derive(0, [](Style& s) { s.borders.left.color = Color::rgb(2); });
  auto c = t.derive(0, [](Style& s) { s.font.color = Color::theme(1, 10); });
  auto d = t.derive(0, [](Style& s) { s.font.color = Color::theme(1, 20); });
  auto e = t.derive(0, [](Style& s) { s.font.underline = model::style::Underline::Double; });
  auto f = t.derive(0, [](Style& s) { s.font.underline = model::style::Underline::DoubleAccounting; });
  auto g = t.derive(0, [](Style& s) { s.num_fmt = model::style::NumFmt::create("0.00"); });
  auto h = t.derive(0, [](Style& s) { s.num_fmt = model::style::NumFmt::create("0.00%"); });
  // A set drops duplicates, so eight members prove eight separate ids; the default style makes the
  // table nine long.
  std::set<model::style::StyleId> ids{a, b, c, d, e, f, g, h};
  EXPECT_EQ(ids.size(), 8u);
  EXPECT_EQ(t.size(), 9u);
  // A derived style keeps `locked` unless the change sets it.
  EXPECT_TRUE(t.get(a).protection.locked);
}

TEST(StyleTable, EqualFontSizesShareOneId) {
  // -0 and +0 compare equal but differ in bit pattern; NaN never enters the table.
  StyleTable t;
  auto plus = t.derive(0, [](Style& s) { s.font.size = 0.0f; });
  auto minus = t.derive(0, [](Style& s) { s.font.size = -0.0f; });
  EXPECT_EQ(plus, minus);
  auto n1 = t.derive(0, [](Style& s) { s.font.size = std::numeric_limits<float>::quiet_NaN(); });
  auto n2 = t.derive(0, [](Style& s) { s.font.size = std::numeric_limits<float>::quiet_NaN(); });
  EXPECT_EQ(n1, n2);
  EXPECT_EQ(n1, 0u);  // NaN reads as the default 11 points
  // The default style and one zero size: neither the second zero nor the NaN styles added an
  // entry.
  EXPECT_EQ(t.size(), 2u);
  for (const auto& s : t.styles()) EXPECT_FALSE(std::isnan(s.font.size));
}

TEST(StyleTable, RebuiltIndexHandsOutTheLastEqualStyle) {
  Style bold;
  bold.font.bold = true;
  std::vector<Style> list(8);
  list[3] = bold;
  list[7] = bold;
  // Sizes 21 to 26 keep the fillers apart, so only 3 and 7 are equal.
  for (int i : {1, 2, 4, 5, 6}) list[i].font.size = float(20 + i);
  auto t = StyleTable::from_list(list);
  EXPECT_EQ(t.intern(bold), 7u);  // first intern rebuilds the index
  auto u = StyleTable::from_list(list);
  u.rebuild_index();
  EXPECT_EQ(u.intern(bold), 7u);
  // `from_list` keeps both bold entries, and interning appends no third.
  EXPECT_EQ(u.size(), 8u);
}

TEST(StyleJson, RoundTripAndShape) {
  Style s;
  s.font.size = 10.5f;
  s.font.color = Color::theme(4, -250);
  s.fill.pattern = model::style::PatternType::Solid;
  s.fill.fg = Color::rgb(0xFF0000);
  s.borders.diag_up.style = model::style::BorderStyle::SlantDashDot;
  s.align.rotation = 255;
  s.num_fmt = model::style::NumFmt::create("0.0%");
  nlohmann::ordered_json j = s;
  // `ordered_json` keeps insertion order, so comparing the dumped text also pins the order of the
  // keys.
  EXPECT_EQ(j["font"].dump(),
            R"({"name":"Calibri","size":10.5,"bold":false,"italic":false,"underline":"None","strike":false,)"
            R"("color":{"Theme":[4,-250]},"vert":"Baseline"})");
  EXPECT_EQ(j["fill"].dump(), R"({"pattern":"Solid","fg":{"Rgb":16711680},"bg":"Auto"})");
  EXPECT_EQ(j["num_fmt"], "0.0%");
  auto back = model::from_json<Style>(j);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, s);

  nlohmann::ordered_json tj = Theme{};
  EXPECT_EQ(tj["colors"].size(), 12u);
  // Eleven colours are left, and a theme is refused unless it has twelve.
  tj["colors"].erase(0);
  EXPECT_FALSE(model::from_json<Theme>(tj).has_value());

  auto bad = j;
  bad["fill"]["pattern"] = "Plaid";
  auto err = model::from_json<Style>(bad);
  ASSERT_FALSE(err.has_value());
  EXPECT_NE(err.error().find("Plaid"), std::string::npos);

  StyleTable t;
  t.intern(s);
  nlohmann::ordered_json stj = t;
  auto t2 = model::from_json<StyleTable>(stj);
  ASSERT_TRUE(t2.has_value());
  EXPECT_EQ(t2->styles(), t.styles());
  // The read table still knows its styles: interning finds position 1 and adds no new entry.
  EXPECT_EQ(t2->intern(s), 1u);
}

// A gradient fill is kept by the program's own file; a fill without one writes no key.
TEST(StyleJson, GradientFillsRoundTrip) {
  Style s;
  s.fill.pattern = model::style::PatternType::Solid;
  s.fill.fg = Color::rgb(0x4472C4);
  auto g = std::make_shared<model::style::Gradient>();
  g->path = true;
  g->degree = 90;
  g->left = g->right = g->top = g->bottom = 0.5;
  g->stops = {{0, Color::rgb(0x4472C4)}, {1, Color::theme(1, 0)}};
  s.fill.gradient = std::move(g);
  nlohmann::ordered_json j = s;
  ASSERT_TRUE(j["fill"].contains("gradient"));
  auto back = model::from_json<Style>(j);
  ASSERT_TRUE(back.has_value()) << back.error();
  // Reading built its own `Gradient`, so this holds only if styles compare what the pointers lead
  // to.
  EXPECT_EQ(*back, s);
  ASSERT_TRUE(back->fill.gradient);
  EXPECT_EQ(back->fill.gradient->stops.size(), 2u);

  Style plain;
  nlohmann::ordered_json pj = plain;
  EXPECT_FALSE(pj["fill"].contains("gradient"));
  // Unlike the gradient, `fg` has no default to fall back on.
  auto missing = pj;
  missing["fill"].erase("fg");
  EXPECT_FALSE(model::from_json<Style>(missing).has_value());
}

}  // namespace style_test
