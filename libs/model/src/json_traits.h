/*
 * Converts the model's styles, password hashes, sheet features, cells, sheets and workbooks to and
 * from JSON by specialising templates that json_io.h supplies. A Record pairs keys with member
 * pointers, an EnumNames lists the texts of an enum, and a Custom brings its own put and get where
 * the shape needs code. Writing recurses through `to`, reading through `from` and `get`, and bad
 * input leaves through `fail`, whose Error the sheet and workbook readers catch to add the key
 * they were reading. Those two also walk their members through one `each` list shared by both
 * directions, so a key is spelled once. The model headers are included in stages, each just ahead
 * of the specialisations that need its types.
 */
#pragma once
// The JSON shape of every model record, in one place so that every source file
// sees the same descriptions.
#include "json_io.h"
#include "model/cow_list.h"
#include "model/style.h"

namespace model::jsonio {

// Works for a list of whatever element type has a JSON form of its own, since the elements go
// through `to` and `from`.
template <class T>
struct Custom<CowList<T>> {
  // Starting from an explicit array makes an empty list come out as [] instead of leaving j as it
  // was passed in.
  static void put(J& j, const CowList<T>& l) {
    j = J::array();
    for (const auto& e : l) j.push_back(to(e));
  }
  // Reads the whole list into a plain vector first and assigns it in one go, so a bad element
  // fails before the target list is touched.
  static void get(const J& j, CowList<T>& l) { l = from<std::vector<T>>(j); }
};

// ---- styles, colours, themes
template <>
struct Custom<style::Color> {
  // The kind picks one of three shapes: the bare text "Auto", or an object with a single key
  // naming the kind. The double braces build that object, so an rgb value of 255 becomes {"Rgb":
  // 255}, and theme index 4 with tint -50 becomes {"Theme": [4, -50]}.
  static void put(J& j, const style::Color& c) {
    switch (c.kind()) {
      case style::Color::Kind::Auto: j = "Auto"; break;
      case style::Color::Kind::Rgb: j = J{{"Rgb", c.rgb_value()}}; break;
      case style::Color::Kind::Theme: j = J{{"Theme", J::array({c.theme_index(), c.tint()})}}; break;
    }
  }
  // Each branch checks the content as well as the tag: `Auto` must come without content and the
  // other two with it. `Auto` with content, or a bare `Rgb`, therefore ends in the same error as
  // an unknown tag.
  static void get(const J& j, style::Color& c) {
    auto [tag, body] = tagged(j);
    if (tag == "Auto" && !body) {
      c = style::Color::automatic();
    } else if (tag == "Rgb" && body) {
      c = style::Color::rgb(from<std::uint32_t>(*body));
      // An rgb value has to fit in 24 bits. 16777215 (0xFFFFFF) is the largest one accepted and
      // 16777216 is refused, with the number quoted in the message.
      if (from<std::uint32_t>(*body) > 0xFFFFFF) fail("colour out of range: " + body->dump());
    } else if (tag == "Theme" && body) {
      // The order in the pair is index, then tint, as put writes it. The tint is signed and the
      // index is not, so the two can't be swapped on one side only.
      auto p = from<std::pair<std::uint8_t, std::int16_t>>(*body);
      c = style::Color::theme(p.first, p.second);
    } else {
      fail("unknown colour `" + tag + "`");
    }
  }
};

// A number format travels as its code text alone; reading hands that text to NumFmt::create to
// build the object again.
template <>
struct Custom<style::NumFmt> {
  static void put(J& j, const style::NumFmt& n) { j = std::string(n.code()); }
  static void get(const J& j, style::NumFmt& n) { n = style::NumFmt::create(from<std::string>(j)); }
};

// Only the list of styles is stored, in the order styles() gives it. Reading passes the list to
// from_list, which builds the table from it.
template <>
struct Custom<style::StyleTable> {
  static void put(J& j, const style::StyleTable& t) { j = J{{"styles", to(t.styles())}}; }
  static void get(const J& j, style::StyleTable& t) {
    // The object test comes first because looking up a key only makes sense on an object. Both
    // failures give the same message.
    if (!j.is_object() || !j.contains("styles")) fail("missing `styles`");
    t = style::StyleTable::from_list(from<std::vector<style::Style>>(j["styles"]));
  }
};

// The texts in an EnumNames are part of the file format: changing one means that files holding the
// old text no longer match it.
template <>
struct EnumNames<style::Underline> {
  // The array length is spelled out next to the names, so change both together. A longer list
  // doesn't compile, but a shorter one does and leaves empty names at the end.
  static constexpr std::array<std::string_view, 5> names{"None", "Single", "Double", "SingleAccounting",
                                                         "DoubleAccounting"};
};
template <>
struct EnumNames<style::VertAlign> {
  static constexpr std::array<std::string_view, 3> names{"Baseline", "Superscript", "Subscript"};
};
template <>
struct EnumNames<style::PatternType> {
  // The rows here are only layout; the position in the list is counted straight through, from
  // "None" at 0 to "LightTrellis" at 18.
  static constexpr std::array<std::string_view, 19> names{
      "None",          "Solid",         "Gray50",          "Gray75",        "Gray25",    "Gray125", "Gray0625",
      "DarkHorizontal", "DarkVertical", "DarkDown",        "DarkUp",        "DarkGrid",  "DarkTrellis",
      "LightHorizontal", "LightVertical", "LightDown",     "LightUp",       "LightGrid", "LightTrellis"};
};
template <>
struct EnumNames<style::BorderStyle> {
  static constexpr std::array<std::string_view, 14> names{
      "None",    "Thin",          "Medium",        "Thick",      "Dashed",           "Dotted",      "Double",
      "Hair",    "MediumDashed",  "DashDot",       "MediumDashDot", "DashDotDot",    "MediumDashDotDot",
      "SlantDashDot"};
};
template <>
struct EnumNames<style::HAlign> {
  static constexpr std::array<std::string_view, 8> names{"General", "Left",    "Center",       "Right",
                                                         "Fill",    "Justify", "CenterAcross", "Distributed"};
};
template <>
struct EnumNames<style::VAlign> {
  static constexpr std::array<std::string_view, 5> names{"Top", "Center", "Bottom", "Justify", "Distributed"};
};

// Each entry ties the key used in the file to a member pointer. The two are independent, so a
// member can be renamed without touching the format as long as its key text stays.
template <>
struct Record<style::Font> {
  using T = style::Font;
  static constexpr auto fields() {
    return std::tuple{field("name", &T::name),           field("size", &T::size),     field("bold", &T::bold),
                      field("italic", &T::italic),       field("underline", &T::underline),
                      field("strike", &T::strike),       field("color", &T::color),   field("vert", &T::vert)};
  }
};
template <>
struct Record<style::GradientStop> {
  using T = style::GradientStop;
  static constexpr auto fields() { return std::tuple{field("position", &T::position), field("color", &T::color)}; }
};
template <>
struct Record<style::Gradient> {
  using T = style::Gradient;
  static constexpr auto fields() {
    return std::tuple{field("path", &T::path),   field("degree", &T::degree), field("left", &T::left),
                      field("right", &T::right), field("top", &T::top),       field("bottom", &T::bottom),
                      field("stops", &T::stops)};
  }
};
template <>
struct Record<style::Fill> {
  using T = style::Fill;
  static constexpr auto fields() {
    return std::tuple{field("pattern", &T::pattern), field("fg", &T::fg), field("bg", &T::bg),
                      field("gradient", &T::gradient)};
  }
};
// A gradient is written only where a fill has one, so files without gradients read and
// write as they always have.
template <>
struct Custom<style::Fill> {
  // The three plain keys are written for every fill. The gradient sits behind a shared pointer,
  // and its key appears only when that pointer is set, so no null is written for it.
  static void put(J& j, const style::Fill& f) {
    j = J::object();
    j["pattern"] = to(f.pattern);
    j["fg"] = to(f.fg);
    j["bg"] = to(f.bg);
    if (f.gradient) j["gradient"] = to(*f.gradient);
  }
  static void get(const J& j, style::Fill& f) {
    if (!j.is_object()) fail("expected an object, found " + kind_text(j));
    // Finds a key that must be present. The return type is spelled out so that the lambda yields a
    // reference into j; without it the value would be deduced and the whole subtree copied.
    auto need = [&](const char* key) -> const J& {
      auto it = j.find(key);
      if (it == j.end()) fail("missing `" + std::string(key) + "`");
      return *it;
    };
    // The namespace is needed here: inside this struct a plain `get` finds the static member first
    // and the lookup stops there, so the general function would not be seen.
    jsonio::get(need("pattern"), f.pattern);
    jsonio::get(need("fg"), f.fg);
    jsonio::get(need("bg"), f.bg);
    // The target may already hold a gradient, so it is cleared before the key is looked up. A
    // missing key and an explicit null both leave the fill without one.
    f.gradient.reset();
    if (auto it = j.find("gradient"); it != j.end() && !it->is_null())
      f.gradient = std::make_shared<const style::Gradient>(from<style::Gradient>(*it));
  }
};
template <>
struct Record<style::BorderLine> {
  using T = style::BorderLine;
  static constexpr auto fields() { return std::tuple{field("style", &T::style), field("color", &T::color)}; }
};
template <>
struct Record<style::Borders> {
  using T = style::Borders;
  static constexpr auto fields() {
    return std::tuple{field("left", &T::left),     field("right", &T::right),         field("top", &T::top),
                      field("bottom", &T::bottom), field("diag_down", &T::diag_down), field("diag_up", &T::diag_up)};
  }
};
template <>
struct Record<style::Alignment> {
  using T = style::Alignment;
  static constexpr auto fields() {
    return std::tuple{field("h", &T::h),           field("v", &T::v),           field("wrap", &T::wrap),
                      field("shrink", &T::shrink), field("indent", &T::indent), field("rotation", &T::rotation)};
  }
};
template <>
struct Record<style::Protection> {
  using T = style::Protection;
  static constexpr auto fields() { return std::tuple{field("locked", &T::locked), field("hidden", &T::hidden)}; }
};
template <>
struct Record<style::Style> {
  using T = style::Style;
  static constexpr auto fields() {
    return std::tuple{field("font", &T::font),   field("fill", &T::fill),       field("borders", &T::borders),
                      field("align", &T::align), field("num_fmt", &T::num_fmt), field("protection", &T::protection)};
  }
};
template <>
struct Record<style::Theme> {
  using T = style::Theme;
  static constexpr auto fields() {
    return std::tuple{field("name", &T::name), field("colors", &T::colors), field("major_font", &T::major_font),
                      field("minor_font", &T::minor_font), field("line_widths", &T::line_widths)};
  }
};

}  // namespace model::jsonio

#include "model/b64.h"
#include "model/password.h"

namespace model::jsonio {

// ---- password hashes
template <>
struct Record<password::IteratedHash> {
  using T = password::IteratedHash;
  static constexpr auto fields() {
    return std::tuple{field("algorithm", &T::algorithm), field("hash", &T::hash), field("salt", &T::salt),
                      field("spin_count", &T::spin_count)};
  }
};
// A hash is one of two kinds, written as a single-key object: {"Legacy": number} or {"Iterated":
// {...}} with the fields of the Record above.
template <>
struct Custom<password::PasswordHash> {
  static void put(J& j, const password::PasswordHash& h) {
    // legacy() returns null when the hash is of the other kind, and the else branch relies on that
    // when it dereferences iterated() without a test.
    if (const auto* l = h.legacy()) j = J{{"Legacy", l->verifier}};
    else j = J{{"Iterated", to(*h.iterated())}};
  }
  // Both kinds need content, so a tag given as bare text fails just as an unknown one does. The
  // legacy verifier is read as a 16-bit number.
  static void get(const J& j, password::PasswordHash& h) {
    auto [tag, body] = tagged(j);
    if (tag == "Legacy" && body) h = password::PasswordHash(password::LegacyHash{from<std::uint16_t>(*body)});
    else if (tag == "Iterated" && body) h = password::PasswordHash(from<password::IteratedHash>(*body));
    else fail("unknown password hash `" + tag + "`");
  }
};

// Byte fields are Base64 text.
using Bytes = std::vector<std::uint8_t>;
// This applies to every vector of bytes that passes through `to` and `from`, not to particular
// fields. A new member of that type becomes Base64 text without further code.
template <>
struct Custom<Bytes> {
  static void put(J& j, const Bytes& b) { j = b64::encode(b); }
  static void get(const J& j, Bytes& b) {
    // The type is checked before get_ref, which in the JSON library throws an exception of its own
    // when the value isn't a string. Testing here keeps the error in this file's own form.
    if (!j.is_string()) fail("expected Base64 text, found " + kind_text(j));
    auto d = b64::decode(j.get_ref<const std::string&>());
    // The sheet and workbook readers compare the start of this message to decide whether to pass
    // the error on unchanged. If the wording changes, change their tests too.
    if (!d) fail("invalid base64");
    b = std::move(*d);
  }
};

}  // namespace model::jsonio

#include "model/features.h"

namespace model::jsonio {

// ---- variants with data: unit alternatives as their name, newtypes (one `value`)
// as {"Name": value}, records as {"Name": {...}}.
template <class W>
struct VariantNames;

// Tells an alternative that wraps one `value` from a record with named fields. The second
// condition matters for a type that has a Record and also a member called `value`, as cell::Cell
// does: without it such an alternative would be written as that one member and its other fields
// would be lost.
template <class A>
concept IsNewtype = requires(A a) { a.value; } && !IsRecord<A>;

template <class A, class V, std::size_t I = 0>
constexpr std::size_t variant_index() {
  if constexpr (std::is_same_v<A, std::variant_alternative_t<I, V>>) return I;
  else return variant_index<A, V, I + 1>();
}

// Visits the active alternative, turns its type into a position and takes the name from the same
// position in VariantNames<W>. The type then decides the shape: an empty one gives the bare name,
// a newtype the name with its value, and a record the name with an object. A Blanks rule, for
// instance, comes out as {"Blanks": {"style": ...}}.
template <class W>
void put_tagged(J& j, const W& w) {
  std::visit(
      [&](const auto& alt) {
        using A = std::remove_cvref_t<decltype(alt)>;
        // decltype(w.v) names the member's declared type, so the const on w doesn't get into the
        // variant type that variant_index searches.
        constexpr std::size_t i = variant_index<A, decltype(w.v)>();
        std::string name(VariantNames<W>::names[i]);
        if constexpr (std::is_empty_v<A>) j = name;
        else if constexpr (IsNewtype<A>) j = J{{name, to(alt.value)}};
        else j = J{{name, to(alt)}};
      },
      w.v);
}

template <class W, std::size_t I = 0>
bool get_alt(std::size_t want, const J* body, W& w) {
  using V = decltype(w.v);
  if constexpr (I == std::variant_size_v<V>) {
    return false;
  } else {
    if (want != I) return get_alt<W, I + 1>(want, body, w);
    using A = std::variant_alternative_t<I, V>;
    if constexpr (std::is_empty_v<A>) {
      // An empty alternative is written as bare text, so an object with content under its name is
      // refused and not silently dropped.
      if (body) fail("`" + std::string(VariantNames<W>::names[I]) + "` takes no content");
      w.v = A{};
    } else {
      if (!body) fail("`" + std::string(VariantNames<W>::names[I]) + "` needs its content");
      // Filled in place: a temporary moved into the variant trips a false
      // maybe-uninitialized warning in optimised builds.
      A& a = w.v.template emplace<I>();
      // Mirrors the choice made in put_tagged: a newtype reads the content straight into its
      // `value`, anything else reads it as a whole. Both functions must keep the same test or they
      // would disagree about the shape.
      if constexpr (IsNewtype<A>) get(*body, a.value);
      else get(*body, a);
    }
    return true;
  }
}

// Looks the tag up by a linear search and hands its position to get_alt, which picks the
// alternative at that same position. The comparison is exact, including upper and lower case.
template <class W>
void get_tagged(const J& j, W& w) {
  auto [tag, body] = tagged(j);
  const auto& names = VariantNames<W>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == tag) {
      get_alt(i, body, w);
      return;
    }
  }
  fail("unknown variant `" + tag + "`");
}

// Defines Custom for a variant wrapper W that keeps its std::variant in a member `v`. The
// VariantNames<W> specialisation has to come before the use of this macro, since both generated
// functions read its names.
#define MODEL_TAGGED_CUSTOM(W)                                 \
  template <>                                                  \
  struct Custom<W> {                                           \
    static void put(J& j, const W& w) { put_tagged(j, w); }    \
    static void get(const J& j, W& w) { get_tagged(j, w); }    \
  };

// These names are matched to the variant's alternatives purely by position: name 0 belongs to
// alternative 0, and so on. Adding or moving an alternative means making the same change here,
// because a list in a different order still compiles and gives the alternatives each other's
// names.
template <>
struct VariantNames<features::CfValueKind> {
  static constexpr std::array<std::string_view, 6> names{"Min", "Max", "Number", "Percent", "Percentile", "Formula"};
};
MODEL_TAGGED_CUSTOM(features::CfValueKind)
template <>
struct VariantNames<features::CfRule> {
  // Counted across the rows, "Blanks" is at position 6 and "IconSet" at 17, and those are the
  // positions of the alternatives they stand for in the variant.
  static constexpr std::array<std::string_view, 18> names{
      "CellIs",    "Expression", "ContainsText", "NotContainsText", "BeginsWith", "EndsWith",
      "Blanks",    "NoBlanks",   "Errors",       "NoErrors",        "Duplicate",  "Unique",
      "Top10",     "AboveAverage", "TimePeriod", "ColorScale",      "DataBar",    "IconSet"};
};
MODEL_TAGGED_CUSTOM(features::CfRule)
template <>
struct VariantNames<features::FilterCriterion> {
  // "Top10" and "AboveAverage" also occur among the rule names above. They don't clash, since a
  // tag is looked up only in the list of the variant being read.
  static constexpr std::array<std::string_view, 7> names{"Values",    "Custom",    "Top10", "AboveAverage",
                                                         "FillColor", "FontColor", "Icon"};
};
MODEL_TAGGED_CUSTOM(features::FilterCriterion)
template <>
struct VariantNames<features::TrendlineKind> {
  static constexpr std::array<std::string_view, 6> names{"Linear", "Exponential", "Logarithmic",
                                                         "Polynomial", "Power", "MovingAverage"};
};
MODEL_TAGGED_CUSTOM(features::TrendlineKind)
#undef MODEL_TAGGED_CUSTOM

#define MODEL_ENUM_NAMES(E, ...)                                                          \
  template <>                                                                              \
  struct EnumNames<E> {                                                                    \
    static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__});         \
  };
MODEL_ENUM_NAMES(features::CfOperator, "Between", "NotBetween", "Equal", "NotEqual", "Greater", "Less",
                 "GreaterOrEqual", "LessOrEqual")
MODEL_ENUM_NAMES(features::ValidationKind, "Any", "Whole", "Decimal", "List", "Date", "Time",
                 "TextLength", "Custom")
MODEL_ENUM_NAMES(features::ErrorStyle, "Stop", "Warning", "Information")
MODEL_ENUM_NAMES(features::TotalsFn, "None", "Average", "Count", "CountNums", "Max", "Min", "Sum",
                 "StdDev", "Var", "Custom")
MODEL_ENUM_NAMES(features::PivotLayout, "Compact", "Outline", "Tabular")
MODEL_ENUM_NAMES(features::PivotSort, "Asc", "Desc", "None")
MODEL_ENUM_NAMES(features::PivotDateGroup, "None", "Years", "Quarters", "Months", "Days")
MODEL_ENUM_NAMES(features::PivotFunc, "Sum", "Count", "Average", "Max", "Min", "Product",
                 "CountNumbers", "StdDev", "StdDevP", "Var", "VarP")
MODEL_ENUM_NAMES(features::PivotShowAs, "Normal", "PercentOfGrandTotal", "PercentOfColumnTotal",
                 "PercentOfRowTotal", "RunningTotal", "Rank")
MODEL_ENUM_NAMES(features::AnchorMode, "MoveAndSize", "MoveOnly", "Absolute")
MODEL_ENUM_NAMES(features::ChartKind, "ColumnClustered", "ColumnStacked", "ColumnStacked100",
                 "BarClustered", "BarStacked", "BarStacked100", "Line", "LineMarkers", "LineStacked",
                 "Pie", "Doughnut", "Area", "AreaStacked", "Scatter", "ScatterLines", "Bubble",
                 "Radar", "Histogram", "Waterfall", "Funnel", "Treemap", "Sunburst", "BoxWhisker",
                 "Stock", "Combo")
MODEL_ENUM_NAMES(features::LegendPos, "None", "Bottom", "Top", "Left", "Right")
MODEL_ENUM_NAMES(features::LineDash, "Solid", "Dot", "Dash", "LgDash", "DashDot", "LgDashDot",
                 "LgDashDotDot", "SysDash", "SysDot", "SysDashDot", "SysDashDotDot")
MODEL_ENUM_NAMES(features::SparklineKind, "Line", "Column", "WinLoss")
MODEL_ENUM_NAMES(features::ShapeKind, "Rectangle", "RoundedRectangle", "Ellipse", "Triangle", "Line",
                 "Arrow", "TextBox", "Icon", "Ink")
MODEL_ENUM_NAMES(features::ShapeTextAlign, "Left", "Center", "Right")
MODEL_ENUM_NAMES(features::ShapeTextAnchor, "Top", "Middle", "Bottom")
MODEL_ENUM_NAMES(features::Orientation, "Portrait", "Landscape")

#define MODEL_F(name) field(#name, &T::name)
#define MODEL_RECORD(R, ...)                                                         \
  template <>                                                                          \
  struct Record<R> {                                                                   \
    using T = R;                                                                       \
    static constexpr auto fields() { return std::tuple{__VA_ARGS__}; }                 \
  };

MODEL_RECORD(features::LineInfo, MODEL_F(size), MODEL_F(hidden), MODEL_F(outline), MODEL_F(collapsed),
             MODEL_F(style), MODEL_F(custom))
MODEL_RECORD(features::CfRule::CellIs, MODEL_F(op), MODEL_F(a), MODEL_F(b), MODEL_F(style))
MODEL_RECORD(features::CfRule::Expression, MODEL_F(formula), MODEL_F(style))
MODEL_RECORD(features::CfRule::ContainsText, MODEL_F(text), MODEL_F(style))
MODEL_RECORD(features::CfRule::NotContainsText, MODEL_F(text), MODEL_F(style))
MODEL_RECORD(features::CfRule::BeginsWith, MODEL_F(text), MODEL_F(style))
MODEL_RECORD(features::CfRule::EndsWith, MODEL_F(text), MODEL_F(style))
MODEL_RECORD(features::CfRule::Blanks, MODEL_F(style))
MODEL_RECORD(features::CfRule::NoBlanks, MODEL_F(style))
MODEL_RECORD(features::CfRule::Errors, MODEL_F(style))
MODEL_RECORD(features::CfRule::NoErrors, MODEL_F(style))
MODEL_RECORD(features::CfRule::Duplicate, MODEL_F(style))
MODEL_RECORD(features::CfRule::Unique, MODEL_F(style))
MODEL_RECORD(features::CfRule::Top10, MODEL_F(bottom), MODEL_F(percent), MODEL_F(rank), MODEL_F(style))
MODEL_RECORD(features::CfRule::AboveAverage, MODEL_F(below), MODEL_F(equal), MODEL_F(std_dev), MODEL_F(style))
MODEL_RECORD(features::CfRule::TimePeriod, MODEL_F(period), MODEL_F(style))
MODEL_RECORD(features::CfRule::ColorScale, MODEL_F(stops))
MODEL_RECORD(features::CfRule::DataBar, MODEL_F(min), MODEL_F(max), MODEL_F(color), MODEL_F(gradient),
             MODEL_F(show_value))
MODEL_RECORD(features::CfRule::IconSet, MODEL_F(set), MODEL_F(thresholds), MODEL_F(reverse), MODEL_F(show_value))
MODEL_RECORD(features::CondFormat, MODEL_F(ranges), MODEL_F(rule), MODEL_F(priority), MODEL_F(stop_if_true))
MODEL_RECORD(features::Validation, MODEL_F(ranges), MODEL_F(kind), MODEL_F(op), MODEL_F(f1), MODEL_F(f2),
             MODEL_F(allow_blank), MODEL_F(in_cell_dropdown), MODEL_F(input_title), MODEL_F(input_message),
             MODEL_F(show_input), MODEL_F(error_title), MODEL_F(error_message), MODEL_F(error_style),
             MODEL_F(show_error))
MODEL_RECORD(features::FilterCriterion::Values, MODEL_F(values), MODEL_F(blanks))
MODEL_RECORD(features::FilterCriterion::Custom, MODEL_F(a), MODEL_F(b), field("and", &T::and_))
MODEL_RECORD(features::FilterCriterion::Top10, MODEL_F(bottom), MODEL_F(percent), MODEL_F(count))
MODEL_RECORD(features::FilterCriterion::Icon, MODEL_F(set), MODEL_F(id))
MODEL_RECORD(features::AutoFilter, MODEL_F(range), MODEL_F(criteria))
MODEL_RECORD(features::TableColumn, MODEL_F(name), MODEL_F(totals), MODEL_F(totals_label), MODEL_F(formula))
MODEL_RECORD(features::Table, MODEL_F(id), MODEL_F(name), MODEL_F(range), MODEL_F(header_row), MODEL_F(totals_row),
             MODEL_F(columns), MODEL_F(style), MODEL_F(banded_rows), MODEL_F(banded_cols), MODEL_F(first_col),
             MODEL_F(last_col), MODEL_F(filter_button), MODEL_F(filter))
MODEL_RECORD(features::PivotField, MODEL_F(source_col), MODEL_F(sort), MODEL_F(date_group), MODEL_F(collapsed_items))
MODEL_RECORD(features::PivotValue, MODEL_F(source_col), MODEL_F(func), MODEL_F(name), MODEL_F(show_as),
             MODEL_F(number_format))
MODEL_RECORD(features::PivotFilter, MODEL_F(source_col), MODEL_F(selected))
MODEL_RECORD(features::PivotCalcField, MODEL_F(name), MODEL_F(formula))
MODEL_RECORD(features::PivotTable, MODEL_F(id), MODEL_F(name), MODEL_F(source), MODEL_F(anchor), MODEL_F(rows),
             MODEL_F(columns), MODEL_F(values), MODEL_F(filters), MODEL_F(layout), MODEL_F(grand_totals_rows),
             MODEL_F(grand_totals_cols), MODEL_F(subtotals), MODEL_F(subtotals_top), MODEL_F(style),
             MODEL_F(show_headers), MODEL_F(last_range), MODEL_F(calculated_fields))
MODEL_RECORD(features::Anchor, MODEL_F(cell), MODEL_F(dx), MODEL_F(dy), MODEL_F(width), MODEL_F(height),
             MODEL_F(mode))
MODEL_RECORD(features::Trendline, MODEL_F(kind), MODEL_F(name), MODEL_F(forward), MODEL_F(backward),
             MODEL_F(intercept), MODEL_F(display_equation), MODEL_F(display_r_squared), MODEL_F(color),
             MODEL_F(width), MODEL_F(dash))
MODEL_RECORD(features::Series, MODEL_F(name), MODEL_F(categories), MODEL_F(values), MODEL_F(bubble_sizes),
             MODEL_F(color), MODEL_F(secondary), MODEL_F(kind), MODEL_F(smooth), MODEL_F(trendlines), MODEL_F(index))
MODEL_RECORD(features::Chart, MODEL_F(id), MODEL_F(kind), MODEL_F(anchor), MODEL_F(title), MODEL_F(series),
             MODEL_F(legend), MODEL_F(data_labels), MODEL_F(gridlines), MODEL_F(style), MODEL_F(x_title),
             MODEL_F(y_title), MODEL_F(source), MODEL_F(by_rows), MODEL_F(pivot), MODEL_F(x_format),
             MODEL_F(y_format))
MODEL_RECORD(features::Sparkline, MODEL_F(cell), MODEL_F(source), MODEL_F(kind), MODEL_F(color), MODEL_F(markers))
MODEL_RECORD(features::Image, MODEL_F(id), MODEL_F(anchor), MODEL_F(data), MODEL_F(mime), MODEL_F(alt))
MODEL_RECORD(features::ShapeThemeStyle, MODEL_F(xml), MODEL_F(fill_index), MODEL_F(fill), MODEL_F(line),
             MODEL_F(line_width), MODEL_F(text_color))
MODEL_RECORD(features::ShapeFormat, MODEL_F(no_line), MODEL_F(line_width), MODEL_F(font_size), MODEL_F(bold), MODEL_F(italic),
             MODEL_F(font), MODEL_F(text_color), MODEL_F(text_outline), MODEL_F(align), MODEL_F(anchor),
             MODEL_F(theme_style))
MODEL_RECORD(features::Shape, MODEL_F(id), MODEL_F(kind), MODEL_F(anchor), MODEL_F(fill), MODEL_F(line),
             MODEL_F(text), MODEL_F(format))
MODEL_RECORD(features::Slicer, MODEL_F(id), MODEL_F(table), MODEL_F(column), MODEL_F(caption), MODEL_F(anchor),
             MODEL_F(selected), MODEL_F(columns))
MODEL_RECORD(features::Comment, MODEL_F(author), MODEL_F(text), MODEL_F(replies), MODEL_F(threaded),
             MODEL_F(resolved), MODEL_F(visible), MODEL_F(dates))
MODEL_RECORD(features::Hyperlink, MODEL_F(target), MODEL_F(tooltip))
MODEL_RECORD(features::PrintSettings, MODEL_F(orientation), MODEL_F(paper), MODEL_F(margins), MODEL_F(print_area),
             MODEL_F(title_rows), MODEL_F(title_cols), MODEL_F(scale), MODEL_F(fit_to), MODEL_F(gridlines),
             MODEL_F(headings), MODEL_F(center_h), MODEL_F(center_v), MODEL_F(header), MODEL_F(footer),
             MODEL_F(row_breaks), MODEL_F(col_breaks), MODEL_F(different_first), MODEL_F(different_odd_even),
             MODEL_F(first_header), MODEL_F(first_footer), MODEL_F(even_header), MODEL_F(even_footer),
             MODEL_F(hf_scale_with_doc), MODEL_F(hf_align_with_margins))
MODEL_RECORD(features::SheetProtection, MODEL_F(password), MODEL_F(password_hash), MODEL_F(select_locked),
             MODEL_F(select_unlocked), MODEL_F(format_cells), MODEL_F(format_columns), MODEL_F(format_rows),
             MODEL_F(insert_columns), MODEL_F(insert_rows), MODEL_F(delete_columns), MODEL_F(delete_rows),
             MODEL_F(sort), MODEL_F(autofilter))
MODEL_RECORD(features::EditRange, MODEL_F(title), MODEL_F(ranges), MODEL_F(password), MODEL_F(security_descriptor))

}  // namespace model::jsonio

#include "model/cell.h"
#include "model/store.h"

namespace model::jsonio {

// ---- cells
template <>
struct Custom<cell::FormulaRef> {
  // A cell without a formula is written as null. Otherwise the object holds the formula's text and
  // its array range; the parsed form isn't stored.
  static void put(J& j, const cell::FormulaRef& f) {
    if (!f) j = nullptr;
    else j = J{{"text", f->text()}, {"array", to(f->array())}};
  }
  // Null clears the reference, and an object must have `text`. The `array` key may be missing,
  // which reads the same as having no range.
  static void get(const J& j, cell::FormulaRef& f) {
    if (j.is_null()) {
      f = {};
      return;
    }
    if (!j.is_object()) fail("expected a formula, found " + kind_text(j));
    auto t = j.find("text");
    if (t == j.end()) fail("missing `text`");
    std::optional<core::addr::RangeRef> array;
    if (auto a = j.find("array"); a != j.end()) array = from<std::optional<core::addr::RangeRef>>(*a);
    // Parsed here, once: a formula read back carries its tree like any other.
    f = cell::Formula::create(from<std::string>(*t), array);
  }
};
template <>
struct Record<cell::Cell> {
  using T = cell::Cell;
  static constexpr auto fields() {
    return std::tuple{field("value", &T::value), field("formula", &T::formula), field("style", &T::style)};
  }
};
template <>
struct Record<cell::CellPicture> {
  using T = cell::CellPicture;
  static constexpr auto fields() {
    return std::tuple{field("data", &T::data), field("mime", &T::mime), field("alt", &T::alt)};
  }
};

// Cells are nested by band, then row, then column, as in {"bands": {"0": {"rows": {"5": {"2":
// {...}}}}}, "len": 1}. Row keys are numbers within the sheet, not within the band.
template <>
struct Custom<store::CellStore> {
  static void put(J& j, const store::CellStore& s) {
    J bands = J::object();
    // These point at the band and row objects now being filled, which saves looking both keys up
    // again for each cell. Each is set anew whenever an object is added at its level, so it isn't
    // used after a later insertion could have moved its target.
    J* band = nullptr;
    J* row = nullptr;
    // No cell has this row or band number, so the first cell is sure to open both a band and a
    // row.
    std::uint32_t cur_band = UINT32_MAX, cur_row = UINT32_MAX;
    for (auto [pos, c] : s.iter()) {
      // The grouping needs iter() to give the cells of a band, and of a row, in one unbroken
      // stretch. Returning to an earlier band or row would assign a fresh object over what had
      // been written for it.
      std::uint32_t b = pos.row / store::kBandRows;
      if (b != cur_band) {
        cur_band = b;
        band = &(bands[std::to_string(b)] = J{{"rows", J::object()}});
        cur_row = UINT32_MAX;
      }
      if (pos.row != cur_row) {
        cur_row = pos.row;
        row = &((*band)["rows"][std::to_string(pos.row)] = J::object());
      }
      (*row)[std::to_string(pos.col)] = to(c);
    }
    j = J{{"bands", std::move(bands)}, {"len", s.len()}};
  }
  // Rebuilds the store by setting the cells one at a time into a new one. `len` isn't consulted,
  // so the content comes from the cells alone.
  static void get(const J& j, store::CellStore& s) {
    if (!j.is_object()) fail("expected a cell store, found " + kind_text(j));
    s = store::CellStore();
    auto bands = j.find("bands");
    if (bands == j.end()) fail("missing `bands`");
    using Rows = std::map<std::uint32_t, std::map<std::uint32_t, cell::Cell>>;
    // The middle level is a map by name, so everything inside a band object is parsed as rows. A
    // band can't carry another key of a different shape without changing this type.
    auto parsed = from<std::map<std::uint32_t, std::map<std::string, Rows>>>(*bands);
    for (auto& [b, body] : parsed) {
      auto rows = body.find("rows");
      if (rows == body.end()) fail("missing `rows`");
      for (auto& [r, cols] : rows->second) {
        // The division must match the one in put, or the file's own rows would be refused. If
        // bands held 64 rows, row 130 would be accepted only under band 2, since 130 / 64 is 2.
        // The second test keeps rows inside the sheet, with kLastRow itself still allowed.
        if (r / store::kBandRows != b || r > core::addr::kLastRow)
          fail("row " + std::to_string(r) + " does not belong to band " + std::to_string(b));
        for (auto& [c, cellv] : cols) {
          // kLastCol is the last valid column, so it passes and the one after it fails. The check
          // has to come before set, which is then given only positions within the sheet.
          if (c > core::addr::kLastCol) fail("column " + std::to_string(c) + " is outside the sheet");
          s.set({r, c}, std::move(cellv));
        }
      }
    }
  }
};

}  // namespace model::jsonio

#include "model/sheet.h"

namespace model::jsonio {

// ---- sheets
MODEL_ENUM_NAMES(sheet::Visibility, "Visible", "Hidden", "VeryHidden")
MODEL_ENUM_NAMES(sheet::SheetViewMode, "normal", "pageLayout", "pageBreakPreview")

// A map from line number to record, one entry per line, however the runs lie.
template <>
struct Custom<features::LineMap> {
  // Expands each run into one entry per line, with both ends included: a run from 3 to 5 writes
  // the keys "3", "4" and "5" with equal records. The counter is 64 bits wide so that it can go
  // past the largest 32-bit line number and end the loop instead of wrapping to 0.
  static void put(J& j, const features::LineMap& m) {
    j = J::object();
    for (const auto& [first, run] : m)
      for (std::uint64_t l = first; l <= run.last; ++l) j[std::to_string(l)] = to(run.info);
  }
  // Clears the map and sets the lines one by one in ascending order, as the ordered map yields
  // them. An empty object gives an empty map.
  static void get(const J& j, features::LineMap& m) {
    m = {};
    for (const auto& [line, info] : from<std::map<std::uint32_t, features::LineInfo>>(j)) m.set(line, info);
  }
};

// Handles a sheet in code because a few members need rules a plain field list doesn't give:
// pictures held by pointer, keys left out when empty, and keys that may be missing on reading.
template <>
struct Custom<sheet::Sheet> {
  using S = sheet::Sheet;
  using Pictures = std::vector<std::pair<core::addr::CellRef, cell::CellPicture>>;

  // The one list of a sheet's keys, used by both put and get. A member added here is written and
  // read at once, and reading then demands its key unless the member is an optional or has one of
  // the types get exempts, so sheets saved without it would fail.
  template <class Fn>
  static void each(S& s, Fn&& f) {
    f("name", s.name);
    f("cells", s.cells);
    f("cell_pictures", s.cell_pictures);
    f("cols", s.cols);
    f("rows", s.rows);
    f("default_col_width", s.default_col_width);
    f("default_row_height", s.default_row_height);
    f("merges", s.merges);
    f("freeze", s.freeze);
    f("tab_color", s.tab_color);
    f("visibility", s.visibility);
    f("show_gridlines", s.show_gridlines);
    f("show_headings", s.show_headings);
    f("show_formulas", s.show_formulas);
    f("show_zeros", s.show_zeros);
    f("right_to_left", s.right_to_left);
    f("zoom", s.zoom);
    f("cond_formats", s.cond_formats);
    f("validations", s.validations);
    f("tables", s.tables);
    f("autofilter", s.autofilter);
    f("comments", s.comments);
    f("hyperlinks", s.hyperlinks);
    f("charts", s.charts);
    f("images", s.images);
    f("shapes", s.shapes);
    f("sparklines", s.sparklines);
    f("slicers", s.slicers);
    f("pivots", s.pivots);
    f("protection", s.protection);
    f("edit_ranges", s.edit_ranges);
    f("print", s.print);
    f("view_active", s.view_active);
    f("view_top_left", s.view_top_left);
    f("view", s.view);
  }

  static void put(J& j, const S& s) {
    j = J::object();
    // `each` takes a non-const sheet because get fills one through it. Casting the const away is
    // sound here as the callback takes its values by const reference and changes nothing.
    each(const_cast<S&>(s), [&](const char* key, const auto& v) {
      using V = std::remove_cvref_t<decltype(v)>;
      // The choice rests on the member's type, not its key. Pictures become a list of [cell,
      // picture] pairs, and an empty map writes no key at all. Each pointer is dereferenced, so
      // the map must not hold null ones.
      if constexpr (std::is_same_v<V, std::map<core::addr::CellRef, std::shared_ptr<const cell::CellPicture>>>) {
        if (v.empty()) return;
        J arr = J::array();
        for (const auto& [at, pic] : v) arr.push_back(J::array({to(at), to(*pic)}));
        j[key] = std::move(arr);
      } else if constexpr (std::is_same_v<V, std::vector<features::EditRange>>) {
        // Edit ranges are left out when there are none; get accepts the missing key and keeps the
        // empty default.
        if (!v.empty()) j[key] = to(v);
      } else {
        j[key] = to(v);
      }
    });
  }

  static void get(const J& j, S& s) {
    if (!j.is_object()) fail("expected a sheet, found " + kind_text(j));
    // Starts from a default sheet, so members whose keys are missing but allowed to be keep their
    // default values and nothing of the old content remains.
    s = S();
    each(s, [&](const char* key, auto& v) {
      using V = std::remove_cvref_t<decltype(v)>;
      auto it = j.find(key);
      // The two types that put may leave out. This must stay in step with the conditions there, or
      // a sheet without pictures or edit ranges could be written but not read back.
      constexpr bool optional_key = std::is_same_v<V, std::vector<features::EditRange>> ||
                                    std::is_same_v<V, std::map<core::addr::CellRef, std::shared_ptr<const cell::CellPicture>>>;
      if (it == j.end()) {
        // Returning here leaves only the callback, and `each` goes on with the next key. A missing
        // key that is required fails outside the try block, so its message isn't prefixed with the
        // same key a second time.
        if constexpr (optional_key || is_optional<V>::value) return;
        else fail("missing `" + std::string(key) + "`");
      }
      // Errors from inside a member get its key in front, so "missing `bands`" raised while
      // reading the cells becomes "`cells`: missing `bands`". Messages about Base64 or cell
      // references pass through unchanged, recognised by how their text starts.
      try {
        if constexpr (std::is_same_v<V, std::map<core::addr::CellRef, std::shared_ptr<const cell::CellPicture>>>) {
          // If a cell occurs twice in the list, the later picture replaces the earlier one. The
          // pictures are moved out of the temporary list, which exists only for this loop.
          for (auto& [at, pic] : from<Pictures>(*it))
            v.insert_or_assign(at, std::make_shared<const cell::CellPicture>(std::move(pic)));
        } else {
          jsonio::get(*it, v);
        }
      } catch (const Error& e) {
        std::string m = e.what();
        if (m.starts_with("invalid base64") || m.starts_with("invalid cell reference")) throw;
        fail("`" + std::string(key) + "`: " + m);
      }
    });
  }
};

}  // namespace model::jsonio

#include "model/workbook.h"

namespace model::jsonio {

// ---- workbook
MODEL_ENUM_NAMES(workbook::CalcMode, "Automatic", "AutomaticExceptTables", "Manual")
MODEL_RECORD(workbook::CalcSettings, MODEL_F(mode), MODEL_F(iterative), MODEL_F(max_iterations), MODEL_F(max_change),
             MODEL_F(precision_as_displayed))
MODEL_RECORD(workbook::DocProps, MODEL_F(title), MODEL_F(subject), MODEL_F(author), MODEL_F(company),
             MODEL_F(keywords), MODEL_F(description))
MODEL_RECORD(workbook::DefinedName, MODEL_F(name), MODEL_F(scope), MODEL_F(formula), MODEL_F(comment),
             MODEL_F(hidden))

template <>
struct Custom<core::date::DateSystem> {
  // The date system's JSON form is defined in core::date; these two only forward to it. Its reader
  // returns an error instead of throwing, so get turns that into `fail` for callers that expect an
  // Error.
  static void put(J& j, core::date::DateSystem d) { core::date::to_json(j, d); }
  static void get(const J& j, core::date::DateSystem& d) {
    auto r = core::date::date_system_from_json(j);
    if (!r) fail(r.error());
    d = *r;
  }
};


// Follows the same plan as the sheet above, with different exceptions: sheets are held by shared
// pointer, and some optional members are left out when empty.
template <>
struct Custom<workbook::Workbook> {
  using W = workbook::Workbook;
  using Sheets = std::vector<std::shared_ptr<const sheet::Sheet>>;

  // The shared list of workbook keys, and also the order in which they are read: if several are
  // bad or missing, the first one here is the one reported.
  template <class Fn>
  static void each(W& w, Fn&& f) {
    f("sheets", w.sheets);
    f("names", w.names);
    f("styles", w.styles);
    f("theme", w.theme);
    f("date_system", w.date_system);
    f("calc", w.calc);
    f("active_sheet", w.active_sheet);
    f("props", w.props);
    f("protected_structure", w.protected_structure);
    f("structure_password", w.structure_password);
    f("custom_lists", w.custom_lists);
    f("cell_styles", w.cell_styles);
    f("vba_project", w.vba_project);
    f("csv_delimiter", w.csv_delimiter);
  }

  static void put(J& j, const W& w) {
    j = J::object();
    each(const_cast<W&>(w), [&](const char* key, const auto& v) {
      using V = std::remove_cvref_t<decltype(v)>;
      // Each sheet is written through its pointer, so the list must not hold null entries. Whether
      // two entries share one sheet isn't recorded; they are written out separately and read back
      // as separate sheets.
      if constexpr (std::is_same_v<V, Sheets>) {
        J arr = J::array();
        for (const auto& s : v) arr.push_back(to(*s));
        j[key] = std::move(arr);
      } else if constexpr (std::is_same_v<V, std::optional<password::PasswordHash>> ||
                           std::is_same_v<V, std::optional<std::uint8_t>>) {
        // Optionals of these two types lose their key when empty. An optional of another type goes
        // to the general branch below, which writes its key either way.
        if (v) j[key] = to(*v);
      } else {
        j[key] = to(v);
      }
    });
  }

  static void get(const J& j, W& w) {
    if (!j.is_object()) fail("expected a workbook, found " + kind_text(j));
    w = W();
    each(w, [&](const char* key, auto& v) {
      using V = std::remove_cvref_t<decltype(v)>;
      auto it = j.find(key);
      if (it == j.end()) {
        // Only optional members may be missing. There is no exemption for an empty list as in the
        // sheet reader, so a workbook without `sheets` or `names` is refused unless that member is
        // an optional.
        if constexpr (is_optional<V>::value) return;
        else fail("missing `" + std::string(key) + "`");
      }
      try {
        if constexpr (std::is_same_v<V, Sheets>) {
          // The sheets are looped over directly, not read through `from` as one list, so the check
          // for an array is made here.
          if (!it->is_array()) fail("expected a list, found " + kind_text(*it));
          for (const auto& s : *it) v.push_back(std::make_shared<sheet::Sheet>(from<sheet::Sheet>(s)));
        } else {
          jsonio::get(*it, v);
        }
      } catch (const Error& e) {
        std::string m = e.what();
        // The same two kinds of message pass unchanged as in the sheet reader, so they reach the
        // caller without any key in front. Others gain one key per level: a sheet lacking its name
        // reports "`sheets`: missing `name`".
        if (m.starts_with("invalid base64") || m.starts_with("invalid cell reference")) throw;
        fail("`" + std::string(key) + "`: " + m);
      }
    });
  }
};

}  // namespace model::jsonio
