/*
 * Turns a data range into a round axis range, lists the ticks on it and writes the numbers beside
 * them. nice_scale picks a step of 1, 2 or 5 times a power of ten and moves both ends out to
 * multiples of it. Scale::ticks then walks that range, and Fmt::format can take the same step to
 * choose its decimals. Both nice_scale and format treat a number that is not finite as 0.
 */
#include "chart/axis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/value.h"

namespace chart::axis {

namespace {

constexpr Scale kFallback{0, 1, 0.2};

double clean_bound(double v) noexcept { return std::isfinite(v) ? std::clamp(v, -1e300, 1e300) : 0.0; }

// The first `n` characters (Unicode scalar values) of UTF-8 text.
std::string cut_chars(std::string s, std::size_t n) {
  // Continuation bytes (10xxxxxx) are not counted, so the cut falls in front of a whole character:
  // with n = 2, "aé…" keeps its first three bytes.
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (count++ == n) {
      s.resize(i);
      break;
    }
  }
  return s;
}

}  // namespace

Scale nice_scale(bool include_zero, double a, double b) {
  a = clean_bound(a);
  b = clean_bound(b);
  double lo = std::min(a, b), hi = std::max(a, b);
  if (include_zero) {
    lo = std::min(lo, 0.0);
    hi = std::max(hi, 0.0);
  } else {
    // An all-positive (all-negative) range joins zero unless it is narrow near its top.
    if (lo > 0 && (lo == hi || lo < hi * 5 / 6)) lo = 0;
    if (hi < 0 && (lo == hi || hi > lo * 5 / 6)) hi = 0;
  }
  // The ends are equal here only when both are 0, since a lone non-zero value has been joined to
  // zero above.
  if (lo == hi) return kFallback;
  double pad = (hi - lo) * 0.05;
  // Only an end beyond zero is padded: 0 to 5 becomes 0 to 5.25, while the low end of 90 to 100
  // stays at 90.
  double top = hi > 0 ? hi + pad : hi;
  double bottom = lo < 0 ? lo - pad : lo;
  double span = top - bottom;
  if (!std::isfinite(span) || !(span > 0)) return kFallback;

  double e = std::floor(std::log10(span / 8));
  double step = span;
  bool found = false;
  // The smallest candidate with at most 8 intervals wins. For 90 to 100 the padded top is 100.5:
  // step 1 needs 11 intervals, step 2 needs 51 - 45 = 6, so the axis runs from 90 to 102.
  for (int k = -1; k <= 2 && !found; ++k) {
    double p = std::pow(10.0, e + k);
    for (double m : {1.0, 2.0, 5.0}) {
      double c = m * p;
      if (!std::isfinite(c) || !(c > 0)) continue;
      // The 1e-9 slack keeps a bound that misses a multiple only by rounding from costing one more
      // interval; the final ends use the same slack.
      double intervals = std::ceil(top / c - 1e-9) - std::floor(bottom / c + 1e-9);
      if (intervals <= 8) {
        step = c;
        found = true;
        break;
      }
    }
  }
  double mn = step * std::floor(bottom / step + 1e-9);
  double mx = step * std::ceil(top / step - 1e-9);
  if (std::abs(mn) < step * 1e-9) mn = 0;
  if (std::abs(mx) < step * 1e-9) mx = 0;
  if (std::isfinite(mn) && std::isfinite(mx) && mx > mn) return {mn, mx, step};
  return {bottom, top, span};
}

std::vector<double> Scale::ticks() const {
  double span = max - min;
  if (!std::isfinite(span) || !(span > 0) || !std::isfinite(step) || !(step > 0)) return {min};
  double n = std::round(span / step);
  n = std::min(std::max(n, 1.0), 50.0);
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i <= static_cast<int>(n); ++i) {
    // Snapping to a whole number of steps keeps the rounding error of min + step * i out of the
    // tick.
    double t = step * std::round((min + step * i) / step);
    if (std::abs(t) < step * 1e-9) t = 0;
    out.push_back(t);
  }
  return out;
}

Fmt::Fmt(std::string_view code, core::date::DateSystem ds) : date_system(ds) {
  while (!code.empty() && std::isspace(static_cast<unsigned char>(code.front()))) code.remove_prefix(1);
  while (!code.empty() && std::isspace(static_cast<unsigned char>(code.back()))) code.remove_suffix(1);
  auto lower_eq = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  general = code.empty() || lower_eq(code, "General");
  if (!general) number_format = numfmt::NumberFormat::cached(code);
}

std::string Fmt::format(double v, std::optional<double> step) const {
  v = std::isfinite(v) ? std::clamp(v, -1e300, 1e300) : 0.0;
  // The tick nearest zero never shows a tiny residue.
  if (step && *step > 0 && std::abs(v / *step) < 1e-9) v = 0;
  if (!general) {
    auto out = numfmt::format_value(core::value::Value(v), number_format, date_system == core::date::DateSystem::D1904);
    return cut_chars(std::move(out.text), 40);
  }
  if (v == 0) return "0";
  double av = std::abs(v);
  // Decimals follow the step: 0.2 gives one, 0.05 gives two, 20 gives none.
  if (step && std::isfinite(*step) && *step > 0 && av >= 1e-9 && av < 1e11) {
    double d = -std::floor(std::log10(*step));
    int digits = d > 0 ? static_cast<int>(std::min(d, 10.0)) : 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    std::string text = buf;
    std::string_view body = text;
    if (!body.empty() && body.front() == '-') body.remove_prefix(1);
    // A value that rounds away loses its sign and decimals: -0.04 at step 0.5 prints as "-0.0" and
    // becomes "0".
    if (body.find_first_not_of("0.") == std::string_view::npos) return "0";
    return text;
  }
  return core::value::number_to_text(v);
}

}  // namespace chart::axis
