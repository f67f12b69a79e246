#pragma once
// Cell styles, colours and the workbook theme. Cells hold a StyleId into the
// workbook's StyleTable, which keeps each distinct style once.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/value.h"
#include "model/json.h"

namespace model::style {

using StyleId = std::uint32_t;

struct Rgb8 {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

struct Theme;

// Automatic, an RGB value 0xRRGGBB, or a theme slot with a tint in thousandths.
class Color {
 public:
  enum class Kind : std::uint8_t { Auto, Rgb, Theme };

  constexpr Color() noexcept = default;
  static constexpr Color automatic() noexcept { return Color(); }
  static constexpr Color rgb(std::uint32_t v) noexcept { return Color(Kind::Rgb, v & 0xFFFFFFu, 0, 0); }
  static constexpr Color theme(std::uint8_t index, std::int16_t tint) noexcept {
    return Color(Kind::Theme, 0, index, tint);
  }
  // Hexadecimal text ("#FF0000", "ff0000", "80FF0000"); nothing when it is not one.
  static std::optional<Color> from_hex(std::string_view text);

  constexpr Kind kind() const noexcept { return kind_; }
  constexpr bool is_auto() const noexcept { return kind_ == Kind::Auto; }
  constexpr std::uint32_t rgb_value() const noexcept { return rgb_; }
  constexpr std::uint8_t theme_index() const noexcept { return index_; }
  constexpr std::int16_t tint() const noexcept { return tint_; }

  // Nothing for Auto; a theme slot past the twelfth reads as black.
  std::optional<Rgb8> resolve(const Theme& theme) const;

  friend constexpr bool operator==(const Color& a, const Color& b) noexcept {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
      case Kind::Auto: return true;
      case Kind::Rgb: return a.rgb_ == b.rgb_;
      case Kind::Theme: return a.index_ == b.index_ && a.tint_ == b.tint_;
    }
    return false;
  }

 private:
  constexpr Color(Kind k, std::uint32_t v, std::uint8_t i, std::int16_t t) noexcept
      : kind_(k), index_(i), tint_(t), rgb_(v) {}
  Kind kind_ = Kind::Auto;
  std::uint8_t index_ = 0;
  std::int16_t tint_ = 0;
  std::uint32_t rgb_ = 0;
};

// Lightens (tint > 0) or darkens (tint < 0) through HLS lightness scaling.
Rgb8 apply_tint(Rgb8 c, double tint);

enum class Underline : std::uint8_t { None, Single, Double, SingleAccounting, DoubleAccounting };
enum class VertAlign : std::uint8_t { Baseline, Superscript, Subscript };
enum class PatternType : std::uint8_t {
  None, Solid, Gray50, Gray75, Gray25, Gray125, Gray0625, DarkHorizontal, DarkVertical, DarkDown,
  DarkUp, DarkGrid, DarkTrellis, LightHorizontal, LightVertical, LightDown, LightUp, LightGrid,
  LightTrellis
};
enum class BorderStyle : std::uint8_t {
  None, Thin, Medium, Thick, Dashed, Dotted, Double, Hair, MediumDashed, DashDot, MediumDashDot,
  DashDotDot, MediumDashDotDot, SlantDashDot
};
enum class HAlign : std::uint8_t { General, Left, Center, Right, Fill, Justify, CenterAcross, Distributed };
enum class VAlign : std::uint8_t { Top, Center, Bottom, Justify, Distributed };

struct Font {
  std::string name = "Calibri";
  float size = 11.0f;
  bool bold = false;
  bool italic = false;
  Underline underline = Underline::None;
  bool strike = false;
  Color color;
  VertAlign vert = VertAlign::Baseline;
  friend bool operator==(const Font&, const Font&) = default;
};

// Colours blended between stops: along a direction, or outwards from an inner box.
struct GradientStop {
  double position = 0;  // 0..1
  Color color;
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};
struct Gradient {
  bool path = false;  // false: linear at `degree`; true: from the inner box outwards
  double degree = 0;  // clockwise from left-to-right
  double left = 0, right = 0, top = 0, bottom = 0;  // the inner box, fractions of the cell
  std::vector<GradientStop> stops;
  friend bool operator==(const Gradient&, const Gradient&) = default;
};

struct Fill {
  PatternType pattern = PatternType::None;
  Color fg;
  Color bg;
  // A gradient fill keeps its first stop as a Solid fg, so that what draws flat colours
  // still shows it; shared and never changed once set.
  std::shared_ptr<const Gradient> gradient = nullptr;
  friend bool operator==(const Fill& a, const Fill& b) {
    return a.pattern == b.pattern && a.fg == b.fg && a.bg == b.bg &&
           (a.gradient == b.gradient || (a.gradient && b.gradient && *a.gradient == *b.gradient));
  }
};

struct BorderLine {
  BorderStyle style = BorderStyle::None;
  Color color;
  friend bool operator==(const BorderLine&, const BorderLine&) = default;
};

struct Borders {
  BorderLine left, right, top, bottom, diag_down, diag_up;
  friend bool operator==(const Borders&, const Borders&) = default;
};

struct Alignment {
  HAlign h = HAlign::General;
  VAlign v = VAlign::Bottom;
  bool wrap = false;
  bool shrink = false;
  std::uint8_t indent = 0;
  std::int16_t rotation = 0;  // -90..90, or 255 for stacked text
  friend bool operator==(const Alignment&, const Alignment&) = default;
};

struct Protection {
  bool locked = true;
  bool hidden = false;
  friend bool operator==(const Protection&, const Protection&) = default;
};

// A number-format code as shared immutable text; "General" by default.
class NumFmt {
 public:
  NumFmt();
  static NumFmt create(std::string_view code) { return NumFmt(core::value::Text(code)); }
  std::string_view code() const noexcept { return text_.view(); }
  friend bool operator==(const NumFmt& a, const NumFmt& b) noexcept { return a.text_ == b.text_; }

 private:
  explicit NumFmt(core::value::Text t) : text_(std::move(t)) {}
  core::value::Text text_;
};

struct Style {
  Font font;
  Fill fill;
  Borders borders;
  Alignment align;
  NumFmt num_fmt;
  Protection protection;
  friend bool operator==(const Style&, const Style&) = default;
};

// The process-wide default style, made once.
const Style& default_style();

struct StyleHash {
  std::size_t operator()(const Style& s) const noexcept;
};

struct Theme {
  std::string name = "Tarnel";
  std::array<std::uint32_t, 12> colors = {0xFFFFFF, 0x000000, 0xE8E8E8, 0x0E2841, 0x156082, 0xE97132,
                                          0x196B24, 0x0F9ED5, 0xA02B93, 0x4EA72E, 0x467886, 0x96607D};
  std::string major_font = "Calibri";
  std::string minor_font = "Calibri";
  // The widths in points of the line styles a shape's `lnRef` 1, 2 and 3 name.
  std::array<float, 3> line_widths = {0.5f, 1.0f, 1.5f};
  friend bool operator==(const Theme&, const Theme&) = default;
};

class StyleTable {
 public:
  StyleTable();
  // A table holding exactly `styles` (as read from a file); the index is built on first use.
  static StyleTable from_list(std::vector<Style> styles);

  // The id of an equal stored style, or of `style` appended as new.
  StyleId intern(Style style);
  // Never fails: an id past the end reads as the first style.
  const Style& get(StyleId id) const;
  // Copies the style of `id`, applies `change` and interns the result.
  template <class F>
  StyleId derive(StyleId id, F&& change) {
    Style s = get(id);
    std::forward<F>(change)(s);
    return intern(std::move(s));
  }
  void rebuild_index();

  const std::vector<Style>& styles() const noexcept { return styles_; }
  std::size_t size() const noexcept { return styles_.size(); }

  friend bool operator==(const StyleTable& a, const StyleTable& b) {
    return a.styles_ == b.styles_;  // the index follows from the list
  }

 private:
  std::vector<Style> styles_;
  std::unordered_map<Style, StyleId, StyleHash> index_;
};

// Font sizes enter the table only in one form: -0 becomes 0 and NaN (never a
// size) becomes the default 11 points, so numeric and hash equality agree.
void canonicalize(Style& s) noexcept;

// JSON forms: objects keyed by field name in declared order, enums by variant name.
void to_json(nlohmann::ordered_json& j, const Color& c);
void to_json(nlohmann::ordered_json& j, const Font& f);
void to_json(nlohmann::ordered_json& j, const Fill& f);
void to_json(nlohmann::ordered_json& j, const BorderLine& b);
void to_json(nlohmann::ordered_json& j, const Borders& b);
void to_json(nlohmann::ordered_json& j, const Alignment& a);
void to_json(nlohmann::ordered_json& j, const Protection& p);
void to_json(nlohmann::ordered_json& j, const NumFmt& n);
void to_json(nlohmann::ordered_json& j, const Style& s);
void to_json(nlohmann::ordered_json& j, const Theme& t);
void to_json(nlohmann::ordered_json& j, const StyleTable& t);

}  // namespace model::style

namespace model {
template <> std::expected<style::Color, std::string> from_json<style::Color>(const nlohmann::ordered_json&);
template <> std::expected<style::Font, std::string> from_json<style::Font>(const nlohmann::ordered_json&);
template <> std::expected<style::Fill, std::string> from_json<style::Fill>(const nlohmann::ordered_json&);
template <> std::expected<style::BorderLine, std::string> from_json<style::BorderLine>(const nlohmann::ordered_json&);
template <> std::expected<style::Borders, std::string> from_json<style::Borders>(const nlohmann::ordered_json&);
template <> std::expected<style::Alignment, std::string> from_json<style::Alignment>(const nlohmann::ordered_json&);
template <> std::expected<style::Protection, std::string> from_json<style::Protection>(const nlohmann::ordered_json&);
template <> std::expected<style::NumFmt, std::string> from_json<style::NumFmt>(const nlohmann::ordered_json&);
template <> std::expected<style::Style, std::string> from_json<style::Style>(const nlohmann::ordered_json&);
template <> std::expected<style::Theme, std::string> from_json<style::Theme>(const nlohmann::ordered_json&);
template <> std::expected<style::StyleTable, std::string> from_json<style::StyleTable>(const nlohmann::ordered_json&);
}  // namespace model
