/*
 * Pins down how a JSON patch becomes a style. Two tests call patched_style on a single base style
 * and compare either the whole resulting style or the exact refusal text. The last test calls
 * patch_styles with ids from a style table, where results are interned and a refusal has to leave
 * the table at its old size. The patched_style cases share the base built by themed(), and each
 * one applies its patch to that base afresh, so no case depends on an earlier one.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/modules.h"
#include "model/json_value.h"

namespace {

using model::style::Color;
using model::style::Style;
using nlohmann::json;
namespace fcmd = engine::cmd::format;

// The font name and the theme colour both differ from the default style, so a patch that reset
// font fields it does not mention would fail the whole-style comparison.
Style themed() {
  Style s;
  s.font.name = "Arial";
  s.font.color = Color::theme(4, -250);
  return s;
}

TEST(PatchedStyle, AcceptedPatches) {
  const Style base = themed();
  struct Case {
    const char* patch;
    void (*change)(Style&);
  } cases[] = {
      {R"({"font": {"size": 14}})", [](Style& s) { s.font.size = 14; }},
      {R"({"font": {"size": 14.5}})", [](Style& s) { s.font.size = 14.5f; }},
      {R"({"align": {"rotation": -90}})", [](Style& s) { s.align.rotation = -90; }},
      {R"({"numFmt": "0.00"})", [](Style&) {}},
      {R"({})", [](Style&) {}},
      // A colour of another kind replaces the current one whole.
      {R"({"font": {"color": {"Rgb": 255}}})", [](Style& s) { s.font.color = Color::rgb(255); }},
      {R"({"font": {"color": {"Theme": [1, 400]}}})", [](Style& s) { s.font.color = Color::theme(1, 400); }},
      {R"({"font": {"color": "Auto"}, "fill": {"pattern": "Solid"}})",
       [](Style& s) {
         s.font.color = Color::automatic();
         s.fill.pattern = model::style::PatternType::Solid;
       }},
  };
  for (const auto& c : cases) {
    // The expected style is the base plus the case's own edit. For the key `numFmt` the edit is
    // empty, so an unknown key has to be skipped here without an error.
    Style want = base;
    c.change(want);
    auto got = fcmd::patched_style(base, json::parse(c.patch));
    ASSERT_TRUE(got) << c.patch << ": " << got.error();
    EXPECT_EQ(*got, want) << c.patch;
  }
  // The sequence form replaces the style whole.
  json seq = json::array();
  Style other;
  other.font.bold = true;
  json whole = model::json_value::style(other);
  // The sequence form carries no keys, so position alone decides which field a value fills, and
  // the six parts have to be pushed in this order.
  for (const char* k : {"font", "fill", "borders", "align", "num_fmt", "protection"}) seq.push_back(whole[k]);
  auto got = fcmd::patched_style(base, seq);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, other);
}

TEST(PatchedStyle, Refusals) {
  struct Case {
    const char* patch;
    const char* error;
  } cases[] = {
      {R"({"align": {"indent": 2.0}})", "invalid type: floating point `2.0`, expected u8"},
      {R"({"align": {"indent": 256}})", "invalid value: integer `256`, expected u8"},
      {R"({"protection": {"locked": 0}})", "invalid type: integer `0`, expected a boolean"},
      {R"({"font": null})", "invalid type: null, expected struct Font"},
      {R"("bold")", "invalid type: string \"bold\", expected struct Style"},
      {R"(null)", "invalid type: null, expected struct Style"},
      {R"({"font": {"color": "Rgb"}})", "invalid type: unit variant, expected newtype variant"},
  };
  for (const auto& c : cases) {
    auto got = fcmd::patched_style(themed(), json::parse(c.patch));
    ASSERT_FALSE(got) << c.patch;
    EXPECT_EQ(got.error(), c.error) << c.patch;
  }
}

TEST(PatchStyles, EachDistinctStyleOnceAndAllOrNothing) {
  model::style::StyleTable table;
  Style red;
  red.font.color = Color::rgb(0xFF0000);
  auto red_id = table.intern(red);
  std::vector<model::style::StyleId> current{0, red_id, 0, red_id};

  auto ids = fcmd::patch_styles(table, current, json::parse(R"({"font": {"bold": true}})"));
  ASSERT_TRUE(ids) << ids.error();
  ASSERT_EQ(ids->size(), 4u);
  EXPECT_EQ((*ids)[0], (*ids)[2]);
  EXPECT_EQ((*ids)[1], (*ids)[3]);
  EXPECT_TRUE(table.get((*ids)[0]).font.bold);
  EXPECT_EQ(table.get((*ids)[1]).font.color, Color::rgb(0xFF0000));  // each keeps its own colour
  // Four styles: the default, red, bold, and bold red. Four input ids add just two styles because
  // repeated ids share one result.
  EXPECT_EQ(table.size(), 4u);

  // An empty colour object merges into an object colour but replaces the automatic one,
  // which then cannot be read: the red cells alone would take it; nothing is made.
  auto red_only = fcmd::patch_styles(table, std::vector<model::style::StyleId>{red_id},
                                    json::parse(R"({"font": {"color": {}, "italic": true}})"));
  ASSERT_TRUE(red_only) << red_only.error();
  // Read after the red-only call, which succeeds and can add a style of its own; the refused call
  // below must add none.
  std::size_t before = table.size();
  auto mixed = fcmd::patch_styles(table, current, json::parse(R"({"font": {"color": {}, "size": 20}})"));
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error(), "invalid value: map, expected map with a single key");
  EXPECT_EQ(table.size(), before);
}

}  // namespace
