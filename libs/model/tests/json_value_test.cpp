/*
 * Checks the JSON views of styles, conditional format rules and scenarios, and the strict readers
 * that turn such JSON back into records. A style argument goes through three steps: the current
 * style is written as a value, the patch is merged over it, and the merged value is read as a
 * whole. Much of the test is about exact error texts, so rewording a message in the reader breaks
 * it. The style value cache is checked through its count of values made.
 */
#include "model/json_value.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace json_value_test {

using model::style::Color;
using model::style::Style;
using nlohmann::json;
namespace jv = model::json_value;

TEST(JsonValue, StyleValueKeysAndNumbers) {
  Style s;
  // Keys come out in alphabetical order, because nlohmann::json keeps its objects sorted by key.
  // The order of the fields in Style does not show.
  EXPECT_EQ(jv::style(s)["font"].dump(),
            R"({"bold":false,"color":"Auto","italic":false,"name":"Calibri","size":11.0,"strike":false,)"
            R"("underline":"None","vert":"Baseline"})");
  // 14.2 has no exact float. Widened to double, the nearest one prints as 14.199999809265137, and
  // the view passes that on unrounded. 10.5 further down is exact and stays short.
  s.font.size = 14.2f;
  s.font.color = Color::theme(4, -250);
  s.align.rotation = -90;
  s.align.indent = 3;
  json v = jv::style(s);
  EXPECT_EQ(v["font"]["size"].dump(), "14.199999809265137");
  EXPECT_EQ(v["font"]["color"].dump(), R"({"Theme":[4,-250]})");
  // Integer fields must stay integers, signed or unsigned, because the reader refuses a floating
  // point number such as 2.0 for them.
  EXPECT_TRUE(v["align"]["rotation"].is_number_integer());
  EXPECT_EQ(v["align"]["rotation"].get<int>(), -90);
  EXPECT_TRUE(v["align"]["indent"].is_number_unsigned());
  EXPECT_EQ(v.begin().key(), "align");
  // Read back, the value gives the same style.
  auto back = jv::read_style(v);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
  s.font.size = 10.5f;
  EXPECT_EQ(jv::style(s)["font"]["size"].dump(), "10.5");
}

TEST(JsonValue, OtherViews) {
  // The braces give row 2 and column 1; the sorted keys put col first.
  EXPECT_EQ(jv::cell_ref({2, 1}).dump(), R"({"col":1,"row":2})");
  EXPECT_EQ(jv::opt_range(std::nullopt).dump(), "null");
  EXPECT_EQ(jv::opt_range(core::addr::RangeRef{{0, 0}, {1, 2}}).dump(),
            R"({"end":{"col":2,"row":1},"start":{"col":0,"row":0}})");
  EXPECT_EQ(jv::hyperlink({"https://x", std::nullopt}).dump(), R"({"target":"https://x","tooltip":null})");
  model::features::PrintSettings p;
  // This is the float nearest to 0.7, widened to double.
  EXPECT_EQ(jv::print_settings(p)["margins"][0].dump(), "0.699999988079071");
  EXPECT_EQ(jv::color(Color::rgb(255)).dump(), R"({"Rgb":255})");
}

// Style arguments: the current style as a value, the patch merged over it, read strictly.
std::string patch_error(const char* patch) {
  // Merging over a full default style supplies the fields that the patch leaves out, so a partial
  // patch is enough. An empty result string means that the merged value was accepted.
  json merged = jv::merge_json(jv::style(Style{}), json::parse(patch));
  auto r = jv::read_style(merged);
  return r ? "" : r.error();
}

TEST(JsonValue, StyleArgumentRefusals) {
  // An empty message means the patch is accepted. Unknown keys such as numFmt are skipped, even
  // with nested values. Numbers are strict: indent takes neither 2.0 nor 256, one past the largest
  // u8, and a boolean takes no 0. A struct may also be given as an array of its fields in order,
  // and too few elements give another message than too many.
  struct Case {
    const char* patch;
    const char* message;
  } cases[] = {
      {R"({"font": {"size": 14.5}})", ""},
      {R"({"align": {"rotation": -90}})", ""},
      {R"({"numFmt": "0.00"})", ""},
      {R"({})", ""},
      {R"({"font": {"color": {"Rgb": 255}}})", ""},
      {R"({"align": {"indent": 2.0}})", "invalid type: floating point `2.0`, expected u8"},
      {R"({"align": {"indent": 256}})", "invalid value: integer `256`, expected u8"},
      {R"({"protection": {"locked": 0}})", "invalid type: integer `0`, expected a boolean"},
      {R"({"font": null})", "invalid type: null, expected struct Font"},
      {R"("bold")", "invalid type: string \"bold\", expected struct Style"},
      {R"({"font": {"color": "Rgb"}})", "invalid type: unit variant, expected newtype variant"},
      {R"({"font": {"color": {}}})", "invalid value: map, expected map with a single key"},
      {R"({"font": {"color": {"Theme": [1]}}})", "invalid length 1, expected tuple variant Color::Theme with 2 elements"},
      {R"({"font": {"color": {"Theme": [1, 2, 3]}}})", "invalid length 3, expected fewer elements in array"},
      {R"({"font": {"underline": 3}})", "invalid type: integer `3`, expected string or map"},
      {R"({"fill": {"pattern": "Dots"}})",
       "unknown variant `Dots`, expected one of `None`, `Solid`, `Gray50`, `Gray75`, `Gray25`, `Gray125`, "
       "`Gray0625`, `DarkHorizontal`, `DarkVertical`, `DarkDown`, `DarkUp`, `DarkGrid`, `DarkTrellis`, "
       "`LightHorizontal`, `LightVertical`, `LightDown`, `LightUp`, `LightGrid`, `LightTrellis`"},
      {R"({"protection": [true]})", "invalid length 1, expected struct Protection with 2 elements"},
      {R"({"protection": [true, false, 1]})", "invalid length 3, expected fewer elements in array"},
      {R"({"font": {"name": "Arial", "x": [[[]]]}})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(patch_error(c.patch), c.message) << c.patch;
  // Without the merge nothing fills the gaps, and the first field found missing is named.
  EXPECT_EQ(jv::read_style(json::object()).error(), "missing field `font`");
}

TEST(JsonValue, MergeRules) {
  json base = json::parse(R"({"a": {"b": 1, "c": [1, 2]}, "d": "x", "color": {"Theme": [4, 10]}})");
  // Objects merge key by key, so b survives in a. Arrays are replaced whole, [1,2] by [3], and
  // null is stored as a value; it does not remove the key as a JSON merge patch would.
  json merged = jv::merge_json(base, json::parse(R"({"a": {"c": [3], "e": null}, "color": {"Rgb": 255}})"));
  EXPECT_EQ(merged.dump(), R"({"a":{"b":1,"c":[3],"e":null},"color":{"Rgb":255},"d":"x"})");
  // A theme colour patched with another theme colour takes the patch whole.
  merged = jv::merge_json(base, json::parse(R"({"color": {"Theme": [1, 0]}})"));
  EXPECT_EQ(merged["color"].dump(), R"({"Theme":[1,0]})");
  // A patch that is not an object replaces the whole base.
  EXPECT_EQ(jv::merge_json(base, 5).dump(), "5");
  // A colour patch over a theme colour reads back (no two-key colour object).
  Style themed;
  themed.font.color = Color::theme(4, 100);
  // Had Theme stayed beside Rgb, the colour would have two keys, which the reader refuses. The
  // font name shows that the neighbouring fields are kept.
  auto r = jv::read_style(jv::merge_json(jv::style(themed), json::parse(R"({"font": {"color": {"Rgb": 255}}})")));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->font.color, Color::rgb(255));
  EXPECT_EQ(r->font.name, "Calibri");
}

TEST(JsonValue, CfRuleRoundTrip) {
  model::features::CfRule rule;
  model::features::CfRule::CellIs is;
  is.op = model::features::CfOperator::Greater;
  is.a = "5";
  is.style.font.bold = true;
  rule.v = is;
  json v = jv::cf_rule(rule);
  EXPECT_TRUE(v.contains("CellIs"));
  auto back = jv::read_cf_rule(v);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, rule);
  // CellIs has fields, so its bare name is not enough.
  EXPECT_EQ(jv::read_cf_rule(json("CellIs")).error(), "invalid type: unit variant, expected struct variant");
  // In the array form the first element is the operator, so the 1 is refused as an enum value
  // before the missing fields matter.
  EXPECT_EQ(jv::read_cf_rule(json::parse(R"({"CellIs": [1]})")).error(),
            "invalid type: integer `1`, expected string or map");
}

TEST(StyleValueCache, MadeOncePerStyleAndRemadeWhenTheTableChanges) {
  model::style::StyleTable table;
  Style bold;
  bold.font.bold = true;
  auto id = table.intern(bold);
  jv::StyleValueCache cache;
  EXPECT_EQ(cache.get(table, id), jv::style(bold));
  // The second request for the same id must come from the cache: after this and the default style
  // below, two values have been made, not three.
  EXPECT_EQ(cache.get(table, id)["font"]["bold"], json(true));
  EXPECT_EQ(cache.get(table, 0), jv::style(Style{}));
  EXPECT_EQ(cache.made(), 2u);
  // Another table under the same ids: the values follow the table, not the cache.
  Style italic;
  italic.font.italic = true;
  // The italic style sits in this table at the position where the first one had bold, so a cache
  // that looked at the id alone would hand back the bold value.
  auto other = model::style::StyleTable::from_list({Style{}, italic});
  EXPECT_EQ(cache.get(other, id), jv::style(italic));
  EXPECT_EQ(cache.made(), 3u);
  // An id past the end reads as the first style and takes no slot of its own.
  EXPECT_EQ(cache.get(other, 4000000), jv::style(Style{}));
  EXPECT_EQ(cache.made(), 3u);
}

TEST(ScenarioList, WritesCompactTextThatReadsBack) {
  std::vector<jv::Scenario> list(2);
  // The second value mixes a quote, a backslash, a newline, a control character and a non-ASCII
  // letter. The first four must be escaped, and the letter is written as it is.
  list[0] = {"Best", "Sheet1", "B1,B2", {json(1.5), json("a\"b\\c\n\x01é"), json(nullptr), json(true)}, "tab\there"};
  list[1] = {"Worst", "Q", "C3", {json(-2)}, ""};
  // Keys follow a fixed order from name to comment, not the alphabetical one of the json type, and
  // an empty comment is still written.
  std::string text = jv::write_scenarios(list);
  EXPECT_EQ(text,
            "[{\"name\":\"Best\",\"sheet\":\"Sheet1\",\"changing\":\"B1,B2\",\"values\":[1.5,\"a\\\"b\\\\c\\n\\u0001é\","
            "null,true],\"comment\":\"tab\\there\"},{\"name\":\"Worst\",\"sheet\":\"Q\",\"changing\":\"C3\",\"values\":[-2],"
            "\"comment\":\"\"}]");
  auto back = jv::read_scenarios(text);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].values, list[0].values);
  EXPECT_EQ((*back)[0].comment, "tab\there");
  EXPECT_EQ((*back)[1].changing, "C3");
  EXPECT_EQ(jv::write_scenarios({}), "[]");
}

TEST(ScenarioList, ReadingForms) {
  // The sequence form, and an absent comment in both forms.
  auto r = jv::read_scenarios(R"([["A","S","B1",[1],"c"], ["B","S","B2",[]], {"values":[2],"changing":"X1","sheet":"S","name":"C"}])");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].comment, "c");
  EXPECT_EQ((*r)[1].comment, "");
  EXPECT_EQ((*r)[2].name, "C");
  EXPECT_EQ((*r)[2].values[0], json(2));
  // The later of two equal keys wins.
  r = jv::read_scenarios(R"([{"name":"A","name":"B","sheet":"S","changing":"A1","values":[]}])");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)[0].name, "B");

  // The comment alone may be left out: three elements are too few although four pass, and the
  // message still speaks of 5. An object without values is refused too.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"([{"name":"A","sheet":"S","changing":"A1"}])", "missing field `values`"},
      {R"([["A","S","B1"]])", "invalid length 3, expected struct Scenario with 5 elements"},
      {R"([["A","S","B1",[],"",1]])", "invalid length 6, expected fewer elements in array"},
      {R"([5])", "invalid type: integer `5`, expected struct Scenario"},
      {R"({"name":"A"})", "invalid type: map, expected a sequence"},
      {R"([{"name":1,"sheet":"S","changing":"A1","values":[]}])", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto bad = jv::read_scenarios(c.text);
    // Stops here on an unexpected success, since error() may be read only when the result holds
    // one.
    ASSERT_FALSE(bad) << c.text;
    EXPECT_EQ(bad.error(), c.error) << c.text;
  }
  // Syntax faults name their place; nesting past the limit is refused, not recursed into.
  EXPECT_FALSE(jv::read_scenarios("[{\"name\":"));
  EXPECT_FALSE(jv::read_scenarios("[] x"));
  EXPECT_FALSE(jv::read_scenarios(""));
  // The 5000 nested arrays sit inside an otherwise complete record, so the depth is the one reason
  // left to refuse it.
  std::string deep = R"([{"name":"A","sheet":"S","changing":"A1","values":[)" + std::string(5000, '[') +
                     std::string(5000, ']') + "]}]";
  EXPECT_FALSE(jv::read_scenarios(deep));
}

}  // namespace json_value_test
