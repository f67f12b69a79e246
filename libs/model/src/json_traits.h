#pragma once
// The JSON shape of every model record, in one place so that every source file
// sees the same descriptions.
#include "json_io.h"
#include "model/style.h"

namespace model::jsonio {

// ---- styles, colours, themes
template <>
struct Custom<style::Color> {
  static void put(J& j, const style::Color& c) {
    switch (c.kind()) {
      case style::Color::Kind::Auto: j = "Auto"; break;
      case style::Color::Kind::Rgb: j = J{{"Rgb", c.rgb_value()}}; break;
      case style::Color::Kind::Theme: j = J{{"Theme", J::array({c.theme_index(), c.tint()})}}; break;
    }
  }
  static void get(const J& j, style::Color& c) {
    auto [tag, body] = tagged(j);
    if (tag == "Auto" && !body) {
      c = style::Color::automatic();
    } else if (tag == "Rgb" && body) {
      c = style::Color::rgb(from<std::uint32_t>(*body));
      if (from<std::uint32_t>(*body) > 0xFFFFFF) fail("colour out of range: " + body->dump());
    } else if (tag == "Theme" && body) {
      auto p = from<std::pair<std::uint8_t, std::int16_t>>(*body);
      c = style::Color::theme(p.first, p.second);
    } else {
      fail("unknown colour `" + tag + "`");
    }
  }
};

template <>
struct Custom<style::NumFmt> {
  static void put(J& j, const style::NumFmt& n) { j = std::string(n.code()); }
  static void get(const J& j, style::NumFmt& n) { n = style::NumFmt::create(from<std::string>(j)); }
};

template <>
struct Custom<style::StyleTable> {
  static void put(J& j, const style::StyleTable& t) { j = J{{"styles", to(t.styles())}}; }
  static void get(const J& j, style::StyleTable& t) {
    if (!j.is_object() || !j.contains("styles")) fail("missing `styles`");
    t = style::StyleTable::from_list(from<std::vector<style::Style>>(j["styles"]));
  }
};

template <>
struct EnumNames<style::Underline> {
  static constexpr std::array<std::string_view, 5> names{"None", "Single", "Double", "SingleAccounting",
                                                         "DoubleAccounting"};
};
template <>
struct EnumNames<style::VertAlign> {
  static constexpr std::array<std::string_view, 3> names{"Baseline", "Superscript", "Subscript"};
};
template <>
struct EnumNames<style::PatternType> {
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
struct Record<style::Fill> {
  using T = style::Fill;
  static constexpr auto fields() {
    return std::tuple{field("pattern", &T::pattern), field("fg", &T::fg), field("bg", &T::bg)};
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
                      field("minor_font", &T::minor_font)};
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
template <>
struct Custom<password::PasswordHash> {
  static void put(J& j, const password::PasswordHash& h) {
    if (const auto* l = h.legacy()) j = J{{"Legacy", l->verifier}};
    else j = J{{"Iterated", to(*h.iterated())}};
  }
  static void get(const J& j, password::PasswordHash& h) {
    auto [tag, body] = tagged(j);
    if (tag == "Legacy" && body) h = password::PasswordHash(password::LegacyHash{from<std::uint16_t>(*body)});
    else if (tag == "Iterated" && body) h = password::PasswordHash(from<password::IteratedHash>(*body));
    else fail("unknown password hash `" + tag + "`");
  }
};

// Byte fields are Base64 text.
using Bytes = std::vector<std::uint8_t>;
template <>
struct Custom<Bytes> {
  static void put(J& j, const Bytes& b) { j = b64::encode(b); }
  static void get(const J& j, Bytes& b) {
    if (!j.is_string()) fail("expected Base64 text, found " + kind_text(j));
    auto d = b64::decode(j.get_ref<const std::string&>());
    if (!d) fail("invalid base64");
    b = std::move(*d);
  }
};

}  // namespace model::jsonio
