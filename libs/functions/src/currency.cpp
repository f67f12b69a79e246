// Fractional-price notation and the fixed euro conversion rates.
#include <cmath>
#include <string_view>

#include "core/text.h"
#include "financial_kernels.h"

namespace functions::financial {

namespace {
namespace currency_detail {

using util::Res;

struct Currency {
  std::string_view code;
  double per_euro;
  int decimals;
};

// The irrevocable conversion rates fixed when each currency joined the euro.
constexpr Currency kCurrencies[] = {
    {"BEF", 40.3399, 0}, {"LUF", 40.3399, 0},   {"DEM", 1.95583, 2}, {"ESP", 166.386, 0}, {"FRF", 6.55957, 2},
    {"IEP", 0.787564, 2}, {"ITL", 1936.27, 0},  {"NLG", 2.20371, 2}, {"ATS", 13.7603, 2}, {"PTE", 200.482, 0},
    {"FIM", 5.94573, 2}, {"GRD", 340.75, 0},    {"SIT", 239.64, 2},  {"EUR", 1, 2},
};


Res<const Currency*> euro_currency(Args a, std::size_t i) {
  FN_TRY(util::Text t, util::text(a, i));
  const std::string_view code = core::text::trim(t.view());
  for (const Currency& c : kCurrencies)
    if (core::text::iequals_ascii(c.code, code)) return &c;
  return std::unexpected(CellError::Value);
}

struct Fraction {
  double x, f, p;
};
// The price and the fraction's denominator F with P, the smallest power of ten not below F.
Res<Fraction> fraction_args(Args a) {
  FN_TRY(double x, util::num(a, 0));
  FN_TRY(double frac, util::num(a, 1));
  const double f = std::trunc(frac);
  if (f < 0) return std::unexpected(CellError::Num);
  if (f < 1) return std::unexpected(CellError::Div0);
  double p = 1;
  while (p < f) p *= 10;
  return Fraction{x, f, p};
}

// DOLLARDE = I + (x - I) P / F
Res<double> dollarde(Args a) {
  FN_TRY(Fraction d, fraction_args(a));
  const double i = std::trunc(d.x);
  return i + (d.x - i) * d.p / d.f;
}

// DOLLARFR = I + (x - I) F / P
Res<double> dollarfr(Args a) {
  FN_TRY(Fraction d, fraction_args(a));
  const double i = std::trunc(d.x);
  return i + (d.x - i) * d.f / d.p;
}

// Through the euro; the euro amount optionally cut to significant digits first.
Res<double> euroconvert(Args a) {
  FN_TRY(double number, util::num(a, 0));
  FN_TRY(const Currency* source, euro_currency(a, 1));
  FN_TRY(const Currency* target, euro_currency(a, 2));
  FN_TRY(bool full, flag_arg(a, 3, false));
  int digits = 0;
  if (a.size() == 5 && !util::omitted(a, 4)) {
    FN_TRY(double p, util::num(a, 4));
    const double t = std::trunc(p);
    if (!(t >= 3)) return std::unexpected(CellError::Value);
    digits = t > 17 ? 17 : static_cast<int>(t);
  }
  if (source == target) return number;
  double euro = number / source->per_euro;
  if (digits > 0 && source->code != "EUR") euro = util::to_sig_digits(euro, static_cast<unsigned>(digits));
  double result = euro * target->per_euro;
  if (!full) result = util::round_half_away(result, target->decimals);
  return result;
}

}  // namespace currency_detail
}  // namespace

namespace kernels {
Value dollarde(Args args, Ctx&) { return util::finish(currency_detail::dollarde(args)); }
Value dollarfr(Args args, Ctx&) { return util::finish(currency_detail::dollarfr(args)); }
Value euroconvert(Args args, Ctx&) { return util::finish(currency_detail::euroconvert(args)); }
}  // namespace kernels

}  // namespace functions::financial
