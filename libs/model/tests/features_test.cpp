/*
 * Checks the feature records of a sheet (tables, pivots, conditional formats, filters, charts,
 * print settings, protection) and the row and column geometry. The record tests build a value,
 * compare its JSON text with a literal, then send it through round_trip, which needs equality
 * after reading back. The error tests hand the reader one broken record at a time. The geometry
 * tests fix exact positions for small line maps first, then hold the prebuilt LineIndex against
 * the plain line_offset and line_at functions on random maps.
 */
#include "model/features.h"

#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace features_test {

using namespace model::features;
using J = nlohmann::ordered_json;

// Writes v as JSON and reads it back through model::from_json. A failed read is recorded here with
// the error and the JSON text, and a default T is returned, so the caller's comparison still runs
// instead of dereferencing an empty result.
template <class T>
T round_trip(const T& v) {
  J j = v;
  auto back = model::from_json<T>(j);
  EXPECT_TRUE(back.has_value()) << (back ? "" : back.error()) << "\n" << j.dump();
  return back ? *back : T{};
}

TEST(IconThresholds, CountFromFirstDigit) {
  struct Case {
    const char* name;
    std::vector<double> percents;
  };
  // With n icons, threshold i is 100*i/n rounded: for n = 3 that gives 0, 33 and 67. A leading 3,
  // 4 or 5 sets n. A name with no digit in front, an empty name or a leading 0 falls back to
  // three, while a leading 9 is held at five.
  const Case cases[] = {
      {"3TrafficLights1", {0, 33, 67}}, {"4Rating", {0, 25, 50, 75}}, {"5Quarters", {0, 20, 40, 60, 80}},
      {"", {0, 33, 67}},                {"Arrows", {0, 33, 67}},      {"9Whatever", {0, 20, 40, 60, 80}},
      {"0Zero", {0, 33, 67}},
  };
  for (const auto& c : cases) {
    auto got = default_icon_thresholds(c.name);
    // The sizes must match before the loop, because c.percents is indexed by the positions of got.
    ASSERT_EQ(got.size(), c.percents.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      auto* p = std::get_if<CfValueKind::Percent>(&got[i].v);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->value, c.percents[i]) << c.name << " " << i;
    }
  }
}

TEST(Table, ColumnIndex) {
  Table t;
  // Two names differ only in ASCII case, so a lookup that ignores case has two candidates. The
  // last name is UTF-8 written as bytes.
  for (const char* n : {"Region", "Sales", "SALES", "\xC3\x89t\xC3\xA9"}) {
    TableColumn c;
    c.name = n;
    t.columns.push_back(c);
  }
  // The first match wins even when a later column has the exact spelling: "SALES" finds "Sales" at
  // 1, not the column at 2. Trailing spaces count, so "Sales " finds nothing.
  EXPECT_EQ(t.column_index("SALES"), 1u);
  EXPECT_EQ(t.column_index("sales"), 1u);
  EXPECT_EQ(t.column_index("Sales "), std::nullopt);
  EXPECT_EQ(t.column_index("\xC3\x89t\xC3\xA9"), 3u);
  EXPECT_EQ(t.column_index("\xC3\xA9t\xC3\xA9"), std::nullopt);  // É and é differ
  EXPECT_EQ(Table{}.column_index("x"), std::nullopt);
}

TEST(PivotTable, Defaults) {
  PivotTable p;
  EXPECT_EQ(p.name, "PivotTable1");
  EXPECT_TRUE(p.source.empty());
  EXPECT_TRUE(p.rows.empty() && p.columns.empty() && p.values.empty() && p.filters.empty());
  EXPECT_FALSE(p.last_range.has_value());
  EXPECT_TRUE(p.grand_totals_rows && p.grand_totals_cols && p.subtotals && p.subtotals_top && p.show_headers);
  EXPECT_EQ(p.style, "PivotStyleLight16");
  EXPECT_EQ(p.layout, PivotLayout::Compact);
}

TEST(PrintSettings, DefaultsAndJson) {
  PrintSettings p;
  J j = p;
  EXPECT_EQ(j["paper"], "Letter");
  EXPECT_EQ(j["orientation"], "Portrait");
  EXPECT_EQ(j["margins"].dump(), "[0.7,0.7,0.75,0.75,0.3,0.3]");
  EXPECT_EQ(j["scale"], 100);
  EXPECT_TRUE(j["fit_to"].is_null());
  EXPECT_EQ(j["hf_scale_with_doc"], true);
  // The count catches a field added to or lost from the JSON. The check of the first key works
  // because J is an ordered_json, which keeps keys in the order they were written.
  EXPECT_EQ(j.size(), 24u);
  EXPECT_EQ(j.begin().key(), "orientation");
  // Optional pairs appear as two-element arrays when set and as null when empty.
  p.fit_to = std::pair<std::uint16_t, std::uint16_t>{1, 0};
  p.title_rows = std::pair<std::uint32_t, std::uint32_t>{0, 1};
  EXPECT_EQ(J(p)["fit_to"].dump(), "[1,0]");
  EXPECT_EQ(round_trip(p), p);
}

TEST(RecordsJson, VariantForms) {
  CondFormat cf;
  cf.ranges = {*core::addr::RangeRef::parse("A1:B2")};
  cf.rule.v = CfRule::CellIs{CfOperator::Greater, "10", std::nullopt, {}};
  J j = cf;
  // A variant is an object with one key, the name of the alternative held, and the fields lie
  // beneath it. An empty optional such as b is still written, as null.
  EXPECT_EQ(j["rule"].begin().key(), "CellIs");
  EXPECT_EQ(j["rule"]["CellIs"]["op"], "Greater");
  EXPECT_TRUE(j["rule"]["CellIs"]["b"].is_null());
  EXPECT_EQ(round_trip(cf), cf);

  CfRule bar;
  bar.v = CfRule::DataBar{CfValueKind{CfValueKind::Min{}}, CfValueKind{CfValueKind::Percent{50}},
                          model::style::Color::rgb(0x638EC6), true, false};
  J bj = bar;
  // An alternative without data is a bare string, and one holding a single value maps its name
  // straight to that value, without a field name.
  EXPECT_EQ(bj["DataBar"]["min"], "Min");
  EXPECT_EQ(bj["DataBar"]["max"].dump(), R"({"Percent":50.0})");
  EXPECT_EQ(round_trip(bar), bar);

  CfRule scale;
  scale.v = CfRule::ColorScale{{{CfValueKind{CfValueKind::Formula{"=A1"}}, model::style::Color::theme(4, 0)}}};
  EXPECT_EQ(J(scale).dump(), R"({"ColorScale":{"stops":[[{"Formula":"=A1"},{"Theme":[4,0]}]]}})");
  EXPECT_EQ(round_trip(scale), scale);

  AutoFilter af;
  af.range = *core::addr::RangeRef::parse("C1:F20");
  FilterCriterion above;
  above.v = FilterCriterion::AboveAverage{false};
  FilterCriterion custom;
  custom.v = FilterCriterion::Custom{{">", "5"}, std::nullopt, true};
  FilterCriterion fill;
  fill.v = FilterCriterion::FillColor{model::style::Color::rgb(0xFF0000)};
  // The numbers are out of order on purpose: index 0 of the JSON still holds 2, so the pairs keep
  // their list order and are not sorted.
  af.criteria = {{2, above}, {0, custom}, {3, fill}};
  J aj = af;
  EXPECT_EQ(aj["criteria"][0].dump(), R"([2,{"AboveAverage":false}])");
  EXPECT_EQ(aj["criteria"][1][1].dump(), R"({"Custom":{"a":[">","5"],"b":null,"and":true}})");
  // Colours are written as decimal integers: 0xFF0000 is 255 * 65536 = 16711680.
  EXPECT_EQ(aj["criteria"][2][1].dump(), R"({"FillColor":{"Rgb":16711680}})");
  EXPECT_EQ(round_trip(af), af);

  Trendline poly;
  poly.kind.v = TrendlineKind::Polynomial{3};
  Trendline avg;
  avg.kind.v = TrendlineKind::MovingAverage{4};
  // Left untouched to show that a new trendline is Linear, an alternative without data and so a
  // bare string.
  Trendline lin;
  EXPECT_EQ(J(poly)["kind"].dump(), R"({"Polynomial":3})");
  EXPECT_EQ(J(avg)["kind"].dump(), R"({"MovingAverage":4})");
  EXPECT_EQ(J(lin)["kind"], "Linear");
  EXPECT_EQ(round_trip(poly), poly);
  EXPECT_EQ(round_trip(avg), avg);
}

TEST(RecordsJson, ObjectsAndBytes) {
  Chart c;
  c.id = 4;
  c.kind = ChartKind::Combo;
  c.anchor = {{3, 2}, 1.5f, 0, 480, 288, AnchorMode::MoveOnly};
  Series s;
  s.values = "Sheet1!$B$2:$B$7";
  s.kind = ChartKind::Line;
  c.series = {s};
  J j = c;
  EXPECT_EQ(j["anchor"].dump(),
            R"({"cell":{"row":3,"col":2},"dx":1.5,"dy":0.0,"width":480.0,"height":288.0,"mode":"MoveOnly"})");
  EXPECT_TRUE(j["series"][0]["categories"].is_null());
  EXPECT_EQ(round_trip(c), c);

  Image img;
  img.data = {'a', 'b', 'c'};
  img.mime = "image/png";
  J ij = img;
  // Image bytes travel as base64 text: the three bytes of "abc" make the four characters YWJj.
  EXPECT_EQ(ij["data"], "YWJj");
  EXPECT_EQ(round_trip(img), img);
  // The asterisk is outside the base64 alphabet. The rest of the record stays as written above, so
  // the error can come from this field alone.
  ij["data"] = "YW*j";
  auto bad = model::from_json<Image>(ij);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "invalid base64");

  Shape sh;
  // 0.75, like the other fractions in these literals, is exact in binary, so its float prints
  // without trailing digits.
  sh.format.text_outline = std::pair<model::style::Color, float>{model::style::Color::rgb(1), 0.75f};
  EXPECT_EQ(J(sh)["format"]["text_outline"].dump(), R"([{"Rgb":1},0.75])");
  EXPECT_EQ(round_trip(sh), sh);

  Slicer sl;
  sl.selected = std::vector<std::string>{"East"};
  EXPECT_EQ(round_trip(sl), sl);
  // An unset selection is written as null, which keeps it apart from a list of names.
  Slicer all;
  EXPECT_TRUE(J(all)["selected"].is_null());

  Comment cm{"Ann", "Check this", {{"Bob", "Done"}}, true, false, false, {"2024-01-01T00:00:00Z"}};
  EXPECT_EQ(J(cm)["replies"].dump(), R"([["Bob","Done"]])");
  EXPECT_EQ(round_trip(cm), cm);

  LineInfo li;
  li.size = 30.5f;
  li.style = 3;
  EXPECT_EQ(J(li).dump(),
            R"({"size":30.5,"hidden":false,"outline":0,"collapsed":false,"style":3,"custom":false})");
  EXPECT_EQ(round_trip(li), li);

  Table t;
  t.name = "Sales";
  t.columns = {{"Amount", TotalsFn::Custom, "SUBTOTAL(109,[Amount])", std::nullopt}};
  FilterCriterion v;
  v.v = FilterCriterion::Values{{"1", "2"}, true};
  t.filter = {{0, v}};
  EXPECT_EQ(round_trip(t), t);

  PivotTable p;
  p.values = {{"Sales", PivotFunc::Average, "Average of Sales", PivotShowAs::Rank, "0.0"}};
  p.last_range = core::addr::RangeRef::parse("A1:C9");
  EXPECT_EQ(round_trip(p), p);
}

TEST(RecordsJson, ReadErrors) {
  // 1e300 is a valid double but far past the largest float, about 3.4e38, so the read fails
  // instead of storing infinity.
  EXPECT_FALSE(model::from_json<LineInfo>(J::parse(R"({"size":1e300,"hidden":false,"outline":0,"collapsed":false,"style":null,"custom":false})")).has_value());
  EXPECT_FALSE(model::from_json<Anchor>(J::parse(R"({"cell":{"row":1,"col":1}})")).has_value());
  auto e = model::from_json<Chart>(J::parse(R"({"id":-1})"));
  EXPECT_FALSE(e.has_value());
  EXPECT_FALSE(model::from_json<CfRule>(J::parse(R"({"Sparkle":{}})")).has_value());
  // Polynomial needs its number, so the bare name that is enough for Linear is refused here.
  EXPECT_FALSE(model::from_json<TrendlineKind>(J::parse(R"("Polynomial")")).has_value());
  EXPECT_FALSE(model::from_json<LineInfo>(J::parse(R"({"size":null,"hidden":1,"outline":0,"collapsed":false,"style":null,"custom":false})")).has_value());
  // 300 does not fit in one byte, and the read refuses it instead of wrapping it to 44. The line
  // before shows that 1 is not taken for true.
  EXPECT_FALSE(model::from_json<LineInfo>(J::parse(R"({"size":null,"hidden":false,"outline":300,"collapsed":false,"style":null,"custom":false})")).has_value());
}

TEST(SheetProtection, PasswordForms) {
  // With no password set, whatever text is given passes, the empty one included.
  SheetProtection none;
  EXPECT_EQ(none.check_password(""), true);
  EXPECT_EQ(none.check_password("anything"), true);

  // The older form: FNV-1a 64 from the standard offset basis, values from a python transcription.
  EXPECT_EQ(legacy_fnv_hash(""), 14695981039346656037ull);
  EXPECT_EQ(legacy_fnv_hash("secret"), 12331965112886806865ull);
  // The literal is split because a hex escape takes in all the hex digits that follow, and b and e
  // are such digits. The hash runs over the UTF-8 bytes.
  EXPECT_EQ(legacy_fnv_hash("\xC3\x9C" "ber"), 2742187046124713423ull);
  SheetProtection old;
  old.password_hash = 12331965112886806865ull;
  EXPECT_EQ(old.check_password("secret"), true);
  EXPECT_EQ(old.check_password("Secret"), false);

  SheetProtection modern;
  std::vector<std::uint8_t> salt{1, 2, 3, 4};
  modern.password = model::password::PasswordHash::new_sha512("pw", salt);
  modern.password_hash = legacy_fnv_hash("other");  // ignored while `password` is present
  EXPECT_EQ(modern.check_password("pw"), true);
  EXPECT_EQ(modern.check_password("other"), false);
  EXPECT_EQ(round_trip(modern), modern);
}

// ------------------------------------------------------------ geometry

LineMap rows_with(std::initializer_list<std::pair<std::uint32_t, LineInfo>> l) {
  LineMap m;
  for (const auto& [line, info] : l) m.set(line, info);
  return m;
}
LineInfo sized(float s) {
  LineInfo i;
  i.size = s;
  return i;
}
LineInfo hidden() {
  LineInfo i;
  i.hidden = true;
  return i;
}

TEST(Geometry, DefaultsOnly) {
  LineMap none;
  EXPECT_EQ(line_offset(none, 10, 20), 200);
  EXPECT_EQ(line_at(none, kRowCount, 199.9, 20), 9u);
  EXPECT_EQ(line_at(none, kRowCount, 200, 20), 10u);
  EXPECT_EQ(line_at(none, kRowCount, 0, 20), 0u);
  EXPECT_EQ(line_at(none, kRowCount, -5, 20), 0u);
  EXPECT_EQ(line_at(none, kRowCount, 1e300, 20), kRowCount - 1);
  EXPECT_EQ(line_at(none, kRowCount, std::numeric_limits<double>::infinity(), 20), kRowCount - 1);
  EXPECT_EQ(line_at(none, kRowCount, std::numeric_limits<double>::quiet_NaN(), 20), 0u);
  EXPECT_EQ(line_at(none, kColCount, 1e12, 64), kColCount - 1);
}

TEST(Geometry, HiddenAndSizedRows) {
  // Row 5 has a size of 40 and is hidden as well: hidden wins and it takes no space.
  auto m = rows_with({{3, hidden()}, {5, [] { auto i = sized(40); i.hidden = true; return i; }()}, {7, sized(50)}});
  EXPECT_EQ(effective_size(m.find(3), 20), 0);
  EXPECT_EQ(effective_size(m.find(5), 20), 0);
  EXPECT_EQ(line_offset(m, 4, 20), line_offset(m, 3, 20));
  // Rows 3 and 4 both start at 60. The lookup gives row 4, since a row of no height holds no
  // offset.
  EXPECT_EQ(line_at(m, kRowCount, line_offset(m, 3, 20), 20), 4u);
  EXPECT_EQ(line_offset(m, 8, 20), 8 * 20 - 20 - 20 + 30);
  // rows 0-2: 0..60, 3 and 5 hidden, 4: 60..80, 6: 80..100, 7: 100..150, 8 from 150
  EXPECT_EQ(line_at(m, kRowCount, 99.9, 20), 6u);
  EXPECT_EQ(line_at(m, kRowCount, 100, 20), 7u);
  EXPECT_EQ(line_at(m, kRowCount, 149.9, 20), 7u);
  EXPECT_EQ(line_at(m, kRowCount, 150, 20), 8u);
  EXPECT_EQ(line_at(m, kRowCount, 80, 20), 6u);
}

TEST(Geometry, SizesFromOutsideAreMadeSane) {
  auto m = rows_with({{1, sized(std::numeric_limits<float>::quiet_NaN())},
                      {2, sized(-30)},
                      {3, sized(std::numeric_limits<float>::infinity())}});
  // NaN, negative and infinite sizes each count as 0, so rows 1 to 3 vanish and row 4 covers 20 to
  // 40. That is why offset 25 lands there.
  EXPECT_EQ(line_offset(m, 4, 20), 20);
  EXPECT_EQ(line_at(m, kRowCount, 25, 20), 4u);
  // A bad default behaves as 0: every offset past the sized lines is the line after them.
  EXPECT_EQ(line_at(rows_with({{0, sized(10)}}), kRowCount, 1e9, std::numeric_limits<double>::quiet_NaN()), 1u);
  EXPECT_EQ(line_at(LineMap{}, kRowCount, 5, -20), 0u);
  auto ix = LineIndex::create(m, kRowCount, std::numeric_limits<double>::infinity());
  EXPECT_EQ(ix.line_at_offset(1e308), 4u);
}

TEST(Geometry, IndexAgreesWithWalk) {
  // The fixed seed makes a failing round come up again on the next run.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    LineMap m;
    // Rounds 0, 5, 10 and 15 use a default of 0, where all lines without a size collapse; the
    // others run from 16 to 34.
    double d = round % 5 == 0 ? 0 : 15 + round;
    for (int k = 0; k < 30; ++k) {
      std::uint32_t line = rng() % 200;
      LineInfo info;
      switch (rng() % 4) {
        case 0: info.hidden = true; break;
        case 1: info.size = float(rng() % 50); break;
        // A size of 0 without the hidden flag must act like a hidden line, while the next branch
        // makes an entry that has no size and so takes the default.
        case 2: info.size = 0; break;
        default: info.outline = 1; break;
      }
      m.set(line, info);
    }
    // An entry on the very last row makes the index carry its sums across the long run of default
    // lines before it.
    m.set(kRowCount - 1, sized(33));
    auto ix = LineIndex::create(m, kRowCount, d);
    for (std::uint32_t line = 0; line < 260; ++line)
      ASSERT_DOUBLE_EQ(ix.offset_of(line), line_offset(m, line, d)) << round << " " << line;
    ASSERT_DOUBLE_EQ(ix.offset_of(kRowCount - 1), line_offset(m, kRowCount - 1, d));
    // Sizes here are whole numbers and steps of 0.5 are exact in binary, so the scan hits line
    // borders exactly, where the two methods would most easily disagree.
    for (double off = -3; off < 260 * 40; off += 0.5)
      ASSERT_EQ(ix.line_at_offset(off), line_at(m, kRowCount, off, d)) << round << " " << off;
    for (double off : {1e7, 2.1e7, 1e15, 1e300})
      ASSERT_EQ(ix.line_at_offset(off), line_at(m, kRowCount, off, d)) << round << " " << off;
  }
}

}  // namespace features_test
