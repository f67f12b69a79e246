#pragma once
// Limits and small helpers every drawing routine of the chart kinds shares.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chart/render.h"
#include "core/text.h"
#include "model/style.h"

namespace chart::render::shared {

inline constexpr std::size_t kMaxLabelled = 200;   // data labels drawn per chart
inline constexpr std::size_t kMaxMeasured = 2000;  // texts measured for one layout
inline constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;

// Waterfall boxes that raise or lower the running total (the legend shows them too).
inline constexpr Color kIncrease = Color::rgb(0x3E, 0x9B, 0x5F);
inline constexpr Color kDecrease = Color::rgb(0xD6, 0x4F, 0x45);

// Automatic colour i: the theme's six accents, then the same six in five further tints.
inline Color accent_color(const model::style::Theme& theme, std::size_t i) {
  constexpr double kTints[6] = {0.0, 0.4, -0.25, 0.6, -0.5, 0.2};
  const std::uint32_t base = theme.colors[4 + i % 6];
  const model::style::Rgb8 c{std::uint8_t(base >> 16), std::uint8_t(base >> 8), std::uint8_t(base)};
  const auto t = model::style::apply_tint(c, kTints[(i / 6) % 6]);
  return Color::rgb(t.r, t.g, t.b);
}

// Too small a box to draw anything useful in.
inline bool drawable(float w, float h) { return std::isfinite(w) && std::isfinite(h) && w > 4 && h > 4; }
inline bool drawable(const Bx& b) { return drawable(b.w, b.h); }

// The text without ASCII white space at either end.
inline std::string_view trim_ascii(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// How far apart the lines of `text` stand at `size`. Arabic letters reach further above and
// below their line than Latin ones: their lines step further, keeping the same clear gap.
inline float line_step(const Measure& m, float size, std::string_view text) {
  constexpr float kTall = 1.4f;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = core::text::next_cp(text, i);
    if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF) ||
        (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
      return m.line_step(size) * kTall;
  }
  return m.line_step(size);
}

// The lines of a text, cut at line feeds, a carriage return before one dropped.
inline std::vector<std::string_view> text_lines(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto nl = s.find('\n');
    std::string_view line = s.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) return out;
    s.remove_prefix(nl + 1);
  }
}

// A positive finite size, capped so later arithmetic stays finite.
inline double extent(double v) { return std::isfinite(v) && v > 0 ? std::min(v, 1e9) : 0.0; }

// Category slots of the cartesian-like kinds: the categories or the longest series, at most `cap`.
inline std::size_t slot_count(const ChartData& data, std::size_t cap) {
  std::size_t n = data.categories.size();
  for (const auto& s : data.series) n = std::max(n, s.values.size());
  return std::min(n, cap);
}

// Labels of `slots` category slots: the categories themselves when they cover every slot,
// else a list made in `made` with the first `named` slots labelled and the rest blank.
inline std::span<const std::string> slot_labels(std::span<const std::string> categories, std::size_t slots,
                                                std::size_t named, std::vector<std::string>& made) {
  if (categories.size() >= slots) return categories.first(slots);
  made.resize(slots);
  for (std::size_t k = 0; k < named; ++k) made[k] = cat_label(categories, k);
  return made;
}

// The vertical position of value v on a plot whose value axis runs up its height.
inline float value_y(const Bx& p, const axis::Scale& scale, double v) {
  return static_cast<float>(p.y + p.h - fraction(scale, v) * p.h);
}

}  // namespace chart::render::shared
