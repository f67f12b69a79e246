/*
 * Turns style data into displayable colours and into small integer ids. Colour values come from
 * hex text or a theme slot, and tinting shifts their lightness by way of hue, saturation and
 * lightness. The table keeps styles in a list whose positions are the ids, beside a hash index
 * from style to id. That index may be left empty after a bulk load and is filled by the first
 * intern. Styles are canonicalized before they serve as keys, because the hash reads the raw bits
 * of the font size. The JSON entry points at the end only forward to jsonio.
 */
#include "model/style.h"

#include <cmath>
#include <cstring>
#include <functional>

#include "core/text.h"
#include "json_traits.h"

namespace model::style {

namespace {
namespace style_detail {

// Built on first use, so it is ready even for a NumFmt constructed during static initialization
// elsewhere.
const core::value::Text& general_text() {
  static const core::value::Text t("General");
  return t;
}

void hash_mix(std::size_t& h, std::size_t v) noexcept { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); }

// Packs the fields into separate bit ranges. The tint goes through uint16_t so that a negative
// value does not sign-extend over the bits above it.
std::size_t color_hash(const Color& c) noexcept {
  return (std::size_t(c.kind()) << 56) ^ (std::size_t(c.rgb_value()) << 24) ^ (std::size_t(c.theme_index()) << 16) ^
         std::size_t(std::uint16_t(c.tint()));
}

// Gives one channel from hue h in turns, where p is the lowest and q the highest channel value. A
// single wrap is enough because apply_tint passes a hue within one turn, shifted by at most a
// third.
double to_hue_component(double p, double q, double h) {
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  if (h < 1.0 / 6) return p + (q - p) * 6 * h;
  if (h < 0.5) return q;
  if (h < 2.0 / 3) return p + (q - p) * (2.0 / 3 - h) * 6;
  return p;
}

std::uint8_t to_byte(double c) {
  double v = std::round(c * 255);  // halves away from zero
  // Clamping comes before the cast because converting an out-of-range double to an integer type is
  // undefined.
  if (v > 255) v = 255;
  if (v < 0) v = 0;
  return static_cast<std::uint8_t>(v);
}

}  // namespace style_detail
}  // namespace

std::optional<Color> Color::from_hex(std::string_view text) {
  std::string_view s = core::text::trim(text);
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  // Eight digits lose their first pair, so "#FF4472C4" parses as 4472C4.
  if (s.size() == 8) s.remove_prefix(2);
  else if (s.size() != 6) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else if (ch == '+' && i == 0) continue;  // a leading sign reads as a sign
    else return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return Color::rgb(v);
}

std::optional<Rgb8> Color::resolve(const Theme& theme) const {
  switch (kind_) {
    case Kind::Auto: return std::nullopt;
    case Kind::Rgb:
      return Rgb8{std::uint8_t((rgb_ >> 16) & 255), std::uint8_t((rgb_ >> 8) & 255), std::uint8_t(rgb_ & 255)};
    case Kind::Theme: {
      // Slots past the twelve theme colours resolve to black, which is then tinted like any other
      // base.
      std::uint32_t base = index_ < 12 ? theme.colors[index_] : 0;
      Rgb8 c{std::uint8_t((base >> 16) & 255), std::uint8_t((base >> 8) & 255), std::uint8_t(base & 255)};
      // The tint is stored in thousandths: -250 becomes -0.25. Only theme colours have it applied.
      return apply_tint(c, tint_ / 1000.0);
    }
  }
  return std::nullopt;
}

Rgb8 apply_tint(Rgb8 c, double t) {
  using namespace style_detail;
  // Returning early keeps the exact bytes and avoids a floating-point round trip.
  if (t == 0) return c;
  double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
  double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  double l = (mx + mn) / 2;
  double s = 0, h = 0;
  // Greys skip this block, which would divide by zero, and keep s at 0 for the shortcut below.
  if (mx != mn) {
    double d = mx - mn;
    s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    // Adding 6 keeps the hue from going negative: magenta (1, 0, 1) gives -1 + 6 = 5, then 5/6 of
    // a turn.
    if (mx == r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h /= 6;
  }
  // Negative t scales lightness towards black, positive t moves it towards white. Black with t =
  // 0.5 gets lightness 0.5, hence byte 128.
  double nl = t < 0 ? l * (1 + t) : l * (1 - t) + t;
  nl = std::clamp(nl, 0.0, 1.0);
  if (s == 0) {
    std::uint8_t v = to_byte(nl);
    return {v, v, v};
  }
  double q = nl < 0.5 ? nl * (1 + s) : nl + s - nl * s;
  double p = 2 * nl - q;
  return {to_byte(to_hue_component(p, q, h + 1.0 / 3)), to_byte(to_hue_component(p, q, h)),
          to_byte(to_hue_component(p, q, h - 1.0 / 3))};
}

NumFmt::NumFmt() : text_(style_detail::general_text()) {}

const Style& default_style() {
  static const Style s;
  return s;
}

// NaN never equals itself, so such a key could not be found again. The two zeros compare equal but
// differ in bits, which would give equal sizes different hashes.
void canonicalize(Style& s) noexcept {
  if (std::isnan(s.font.size)) s.font.size = 11.0f;
  if (s.font.size == 0.0f) s.font.size = 0.0f;  // folds -0 into +0
}

std::size_t StyleHash::operator()(const Style& s) const noexcept {
  using style_detail::color_hash;
  using style_detail::hash_mix;
  std::size_t h = std::hash<std::string_view>{}(s.font.name);
  std::uint32_t bits;
  std::memcpy(&bits, &s.font.size, sizeof bits);
  hash_mix(h, bits);
  hash_mix(h, (std::size_t(s.font.bold) << 0) | (std::size_t(s.font.italic) << 1) | (std::size_t(s.font.strike) << 2) |
                  (std::size_t(s.font.underline) << 3) | (std::size_t(s.font.vert) << 8));
  hash_mix(h, color_hash(s.font.color));
  hash_mix(h, std::size_t(s.fill.pattern));
  hash_mix(h, color_hash(s.fill.fg));
  hash_mix(h, color_hash(s.fill.bg));
  for (const BorderLine* b : {&s.borders.left, &s.borders.right, &s.borders.top, &s.borders.bottom,
                              &s.borders.diag_down, &s.borders.diag_up}) {
    hash_mix(h, std::size_t(b->style));
    hash_mix(h, color_hash(b->color));
  }
  hash_mix(h, std::size_t(s.align.h) | (std::size_t(s.align.v) << 8) | (std::size_t(s.align.wrap) << 16) |
                  (std::size_t(s.align.shrink) << 17) | (std::size_t(s.align.indent) << 24) |
                  (std::size_t(std::uint16_t(s.align.rotation)) << 32));
  hash_mix(h, std::hash<std::string_view>{}(s.num_fmt.code()));
  hash_mix(h, std::size_t(s.protection.locked) | (std::size_t(s.protection.hidden) << 1));
  return h;
}

StyleTable::StyleTable() : styles_(1) { index_.emplace(styles_.front(), 0); }

// Keeps every entry at its position, duplicates included, so existing ids stay valid. The cleared
// index makes the next intern rebuild it.
StyleTable StyleTable::from_list(std::vector<Style> styles) {
  StyleTable t;
  t.styles_ = std::move(styles);
  for (auto& s : t.styles_) canonicalize(s);
  t.index_.clear();
  return t;
}

StyleId StyleTable::intern(Style style) {
  canonicalize(style);
  if (index_.empty() && !styles_.empty()) rebuild_index();
  if (auto it = index_.find(style); it != index_.end()) return it->second;
  auto id = static_cast<StyleId>(styles_.size());
  // The index takes its copy before the move below empties style. The id is the size before the
  // push, so the first new style in a fresh table gets 1.
  index_.emplace(style, id);
  styles_.push_back(std::move(style));
  return id;
}

// An id out of range falls back to entry 0, or to the shared default when the table is empty. Do
// not hold the reference across intern, since growing the list can move its elements.
const Style& StyleTable::get(StyleId id) const {
  if (id < styles_.size()) return styles_[id];
  if (!styles_.empty()) return styles_.front();
  return default_style();
}

void StyleTable::rebuild_index() {
  index_.clear();
  for (std::size_t i = 0; i < styles_.size(); ++i) {
    canonicalize(styles_[i]);
    // The last duplicate wins: with equal styles at 1 and 3, intern returns 3, while get still
    // accepts both.
    index_.insert_or_assign(styles_[i], static_cast<StyleId>(i));
  }
}

// These overloads must stay in the namespace of their types, since nlohmann finds them by
// argument-dependent lookup.
void to_json(nlohmann::ordered_json& j, const Color& c) { jsonio::put(j, c); }
void to_json(nlohmann::ordered_json& j, const Font& f) { jsonio::put(j, f); }
void to_json(nlohmann::ordered_json& j, const Fill& f) { jsonio::put(j, f); }
void to_json(nlohmann::ordered_json& j, const BorderLine& b) { jsonio::put(j, b); }
void to_json(nlohmann::ordered_json& j, const Borders& b) { jsonio::put(j, b); }
void to_json(nlohmann::ordered_json& j, const Alignment& a) { jsonio::put(j, a); }
void to_json(nlohmann::ordered_json& j, const Protection& p) { jsonio::put(j, p); }
void to_json(nlohmann::ordered_json& j, const NumFmt& n) { jsonio::put(j, n); }
void to_json(nlohmann::ordered_json& j, const Style& s) { jsonio::put(j, s); }
void to_json(nlohmann::ordered_json& j, const Theme& t) { jsonio::put(j, t); }
void to_json(nlohmann::ordered_json& j, const StyleTable& t) { jsonio::put(j, t); }

}  // namespace model::style

// Expanded at global scope, so T must be fully qualified. Failures come back as the string in
// std::expected.
#define MODEL_JSON_READER(T) \
  template <>                \
  std::expected<T, std::string> model::from_json<T>(const nlohmann::ordered_json& j) { return model::jsonio::read<T>(j); }
MODEL_JSON_READER(model::style::Color)
MODEL_JSON_READER(model::style::Font)
MODEL_JSON_READER(model::style::Fill)
MODEL_JSON_READER(model::style::BorderLine)
MODEL_JSON_READER(model::style::Borders)
MODEL_JSON_READER(model::style::Alignment)
MODEL_JSON_READER(model::style::Protection)
MODEL_JSON_READER(model::style::NumFmt)
MODEL_JSON_READER(model::style::Style)
MODEL_JSON_READER(model::style::Theme)
MODEL_JSON_READER(model::style::StyleTable)
