// CONVERT: the unit table, metric and binary prefixes, temperature formulas.
#include <cmath>
#include <string>

#include "engineering_kernels.h"

namespace functions::engineering {

namespace {
namespace convert_detail {

using D = Dimension;
using P = PrefixRule;

// Order matters: a text finds the first unit carrying it as a name, before any
// prefix is tried (so "h" is horsepower and "mi" the mile).
constexpr Unit kUnits[] = {
    {{"g"}, D::Mass, 1, P::Decimal},
    {{"sg"}, D::Mass, 14593.9029372064, P::None},
    {{"lbm"}, D::Mass, 453.59237, P::None},
    {{"u"}, D::Mass, 1.6605390666e-24, P::Decimal},
    {{"ozm"}, D::Mass, 28.349523125, P::None},
    {{"grain"}, D::Mass, 0.06479891, P::None},
    {{"cwt", "shweight"}, D::Mass, 45359.237, P::None},
    {{"uk_cwt", "lcwt", "hweight"}, D::Mass, 50802.34544, P::None},
    {{"stone"}, D::Mass, 6350.29318, P::None},
    {{"ton"}, D::Mass, 907184.74, P::None},
    {{"uk_ton", "LTON", "brton"}, D::Mass, 1016046.9088, P::None},
    {{"m"}, D::Distance, 1, P::Decimal},
    {{"mi"}, D::Distance, 1609.344, P::None},
    {{"Nmi"}, D::Distance, 1852, P::None},
    {{"in"}, D::Distance, 0.0254, P::None},
    {{"ft"}, D::Distance, 0.3048, P::None},
    {{"yd"}, D::Distance, 0.9144, P::None},
    {{"ang"}, D::Distance, 1e-10, P::Decimal},
    {{"ell"}, D::Distance, 1.143, P::None},
    {{"ly"}, D::Distance, 9460730472580800, P::Decimal},
    {{"parsec", "pc"}, D::Distance, 3.085677581491367e+16, P::Decimal},
    {{"Picapt", "Pica"}, D::Distance, 0.00035277777777777776, P::None},
    {{"pica"}, D::Distance, 0.004233333333333333, P::None},
    {{"survey_mi"}, D::Distance, 1609.347218694437, P::None},
    {{"yr"}, D::Time, 31557600, P::None},
    {{"day", "d"}, D::Time, 86400, P::None},
    {{"hr"}, D::Time, 3600, P::None},
    {{"mn", "min"}, D::Time, 60, P::None},
    {{"sec", "s"}, D::Time, 1, P::Decimal},
    {{"Pa", "p"}, D::Pressure, 1, P::Decimal},
    {{"atm", "at"}, D::Pressure, 101325, P::Decimal},
    {{"mmHg"}, D::Pressure, 133.322387415, P::Decimal},
    {{"psi"}, D::Pressure, 6894.75729316836, P::None},
    {{"Torr"}, D::Pressure, 133.32236842105263, P::None},
    {{"N"}, D::Force, 1, P::Decimal},
    {{"dyn", "dy"}, D::Force, 1e-05, P::Decimal},
    {{"lbf"}, D::Force, 4.4482216152605, P::None},
    {{"pond"}, D::Force, 0.00980665, P::Decimal},
    {{"J"}, D::Energy, 1, P::Decimal},
    {{"e"}, D::Energy, 1e-07, P::Decimal},
    {{"c"}, D::Energy, 4.184, P::Decimal},
    {{"cal"}, D::Energy, 4.1868, P::Decimal},
    {{"eV", "ev"}, D::Energy, 1.602176634e-19, P::Decimal},
    {{"HPh", "hh"}, D::Energy, 2684519.53769617, P::None},
    {{"Wh", "wh"}, D::Energy, 3600, P::Decimal},
    {{"flb"}, D::Energy, 1.3558179483314, P::None},
    {{"BTU", "btu"}, D::Energy, 1055.05585262, P::None},
    {{"W", "w"}, D::Power, 1, P::Decimal},
    {{"HP", "h"}, D::Power, 745.6998715822702, P::None},
    {{"PS"}, D::Power, 735.49875, P::None},
    {{"T"}, D::Magnetism, 1, P::Decimal},
    {{"ga"}, D::Magnetism, 0.0001, P::Decimal},
    {{"C", "cel"}, D::Temperature, 1, P::None},
    {{"F", "fah"}, D::Temperature, 1, P::None},
    {{"K", "kel"}, D::Temperature, 1, P::Decimal},
    {{"Rank"}, D::Temperature, 1, P::None},
    {{"Reau"}, D::Temperature, 1, P::None},
    {{"l", "L", "lt"}, D::Volume, 0.001, P::Decimal},
    {{"tsp"}, D::Volume, 4.9289215937500005e-06, P::None},
    {{"tspm"}, D::Volume, 5e-06, P::None},
    {{"tbs"}, D::Volume, 1.478676478125e-05, P::None},
    {{"oz"}, D::Volume, 2.95735295625e-05, P::None},
    {{"cup"}, D::Volume, 0.0002365882365, P::None},
    {{"pt", "us_pt"}, D::Volume, 0.000473176473, P::None},
    {{"uk_pt"}, D::Volume, 0.00056826125, P::None},
    {{"qt"}, D::Volume, 0.000946352946, P::None},
    {{"uk_qt"}, D::Volume, 0.0011365225, P::None},
    {{"gal"}, D::Volume, 0.003785411784, P::None},
    {{"uk_gal"}, D::Volume, 0.00454609, P::None},
    {{"m3"}, D::Volume, 1, P::Decimal, 3},
    {{"mi3"}, D::Volume, 4168181825.44058, P::None},
    {{"Nmi3"}, D::Volume, 6352182208, P::None},
    {{"yd3"}, D::Volume, 0.764554857984, P::None},
    {{"ft3"}, D::Volume, 0.028316846592000004, P::None},
    {{"in3"}, D::Volume, 1.6387064e-05, P::None},
    {{"ang3"}, D::Volume, 1e-30, P::Decimal, 3},
    {{"ly3"}, D::Volume, 8.467866646237152e+47, P::None},
    {{"Picapt3", "Pica3"}, D::Volume, 4.3903956618655683e-11, P::None},
    {{"barrel"}, D::Volume, 0.158987294928, P::None},
    {{"bushel"}, D::Volume, 0.03523907016688, P::None},
    {{"MTON"}, D::Volume, 1.13267386368, P::None},
    {{"GRT", "regton"}, D::Volume, 2.8316846592, P::None},
    {{"m2"}, D::Area, 1, P::Decimal, 2},
    {{"ha"}, D::Area, 10000, P::None},
    {{"ar"}, D::Area, 100, P::Decimal},
    {{"ft2"}, D::Area, 0.09290304, P::None},
    {{"in2"}, D::Area, 0.00064516, P::None},
    {{"yd2"}, D::Area, 0.83612736, P::None},
    {{"mi2"}, D::Area, 2589988.110336, P::None},
    {{"Nmi2"}, D::Area, 3429904, P::None},
    {{"ang2"}, D::Area, 1e-20, P::Decimal, 2},
    {{"ly2"}, D::Area, 8.950542107481893e+31, P::None},
    {{"Picapt2", "Pica2"}, D::Area, 1.2445216049382715e-07, P::None},
    {{"uk_acre"}, D::Area, 4046.8564224, P::None},
    {{"us_acre"}, D::Area, 4046.872609874252, P::None},
    {{"Morgen"}, D::Area, 2500, P::None},
    {{"bit"}, D::Information, 1, P::DecimalBinary},
    {{"byte"}, D::Information, 8, P::DecimalBinary},
    {{"m/s", "m/sec"}, D::Speed, 1, P::Decimal},
    {{"m/h", "m/hr"}, D::Speed, 0.0002777777777777778, P::Decimal},
    {{"mph"}, D::Speed, 0.44704, P::None},
    {{"kn"}, D::Speed, 0.5144444444444445, P::None},
    {{"admkn"}, D::Speed, 0.5147733333333334, P::None},
};

// One row of the prefix tables: the text to strip from the front of a unit name and the multiplier
// it stands for before any unit power is applied.
struct Prefix {
  std::string_view text;
  double factor;
};

// Tried in this order; "da" before "d".
constexpr Prefix kDecimal[] = {
    {"da", 10},   {"Y", 1e24},  {"Z", 1e21},   {"E", 1e18},   {"P", 1e15},   {"T", 1e12},   {"G", 1e9},
    {"M", 1e6},   {"k", 1e3},   {"h", 100},    {"e", 10},     {"d", 0.1},    {"c", 0.01},   {"m", 1e-3},
    {"u", 1e-6},  {"n", 1e-9},  {"p", 1e-12},  {"f", 1e-15},  {"a", 1e-18},  {"z", 1e-21},  {"y", 1e-24},
};

// Hexadecimal float literals give exact powers of two: 0x1p10 is 1024. These rows have a table of
// their own because resolve grants them only to units marked DecimalBinary.
constexpr Prefix kBinary[] = {
    {"ki", 0x1p10}, {"Mi", 0x1p20}, {"Gi", 0x1p30}, {"Ti", 0x1p40},
    {"Pi", 0x1p50}, {"Ei", 0x1p60}, {"Zi", 0x1p70}, {"Yi", 0x1p80},
};

// Case-sensitive search through the names of each unit, where empty name slots are passed over. An
// empty name finds nothing, so a bare prefix such as "k" does not resolve. The returned pointer
// refers to the static table, stays valid for the whole run and identifies the unit, which convert
// relies on when it compares pointers.
const Unit* find_exact(std::string_view name) {
  if (name.empty()) return nullptr;
  for (const Unit& u : kUnits)
    for (std::string_view n : u.names)
      if (!n.empty() && n == name) return &u;
  return nullptr;
}

// Drops a '^' only when a 2 or 3 follows, so "m^2" and "ft^3" become the table names "m2" and
// "ft3". In "m^4" the '^' stays, and the text then matches no unit.
std::string replace_powers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '^' && i + 1 < text.size() && (text[i + 1] == '2' || text[i + 1] == '3')) continue;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace convert_detail
}  // namespace

// The span views the static table, so callers may keep it.
std::span<const Unit> units() { return convert_detail::kUnits; }

// Tries the whole text as a unit, then binary prefixes, then decimal ones, and gives nullopt when
// nothing fits. The prefix in the result is already raised to the unit's power, so callers simply
// multiply by it. Example: "km2" strips "k", finds "m2" with power 2 and returns 1000^2 = 1e6.
std::optional<Resolved> resolve(std::string_view raw) {
  using namespace convert_detail;
  const std::string text = replace_powers(raw);
  // The exact name wins over a prefixed reading: "pc" is the parsec here, although "p" plus the
  // energy unit "c" would fit as well.
  if (const Unit* u = find_exact(text)) return Resolved{u, 1};
  if (text.size() >= 2) {
    for (const Prefix& p : kBinary) {
      if (!text.starts_with(p.text)) continue;
      // The view avoids the copy that substr on the string itself would make. Nothing of text
      // survives in the result, which holds just the unit pointer and a factor.
      const Unit* u = find_exact(std::string_view(text).substr(p.text.size()));
      if (u && u->prefixes == PrefixRule::DecimalBinary) return Resolved{u, p.factor};
    }
  }
  for (const Prefix& p : kDecimal) {
    if (!text.starts_with(p.text)) continue;
    const Unit* u = find_exact(std::string_view(text).substr(p.text.size()));
    // A prefix that leaves no usable unit does not end the search. For "dar", "da" leaves "r",
    // which is no unit; later "d" leaves "ar", and the result is 0.1 ar.
    if (!u || u->prefixes == PrefixRule::None) continue;
    // A prefix on a squared or cubed unit scales the length, not the area or volume: "cm3" gives
    // 0.01^3 = 1e-6 cubic metres.
    if (u->prefixes == PrefixRule::Decimal) return Resolved{u, std::pow(p.factor, u->power)};
    // Reached by bit and byte with a decimal prefix, so "kbyte" means 1000 bytes while "kibyte"
    // means 1024.
    return Resolved{u, p.factor};
  }
  return std::nullopt;
}

double to_kelvin(std::string_view name, double t) {
  if (name == "C") return t + 273.15;
  if (name == "F") return (t - 32) * 5 / 9 + 273.15;
  if (name == "Rank") return t * 5 / 9;
  if (name == "Reau") return t * 1.25 + 273.15;
  return t;  // K
}

// The inverse of to_kelvin, formula by formula; a change in one needs the matching change in the
// other. Example: 373.15 gives 100 * 9 / 5 + 32 = 212 F.
double from_kelvin(std::string_view name, double k) {
  if (name == "C") return k - 273.15;
  if (name == "F") return (k - 273.15) * 9 / 5 + 32;
  if (name == "Rank") return k * 9 / 5;
  if (name == "Reau") return (k - 273.15) / 1.25;
  return k;  // K
}

namespace {
namespace convert_detail {

// Argument errors come back in argument order, before either unit is looked up.
Res<double> convert(Args a) {
  FN_TRY(double number, util::num(a, 0));
  FN_TRY(util::Text from_text, util::text(a, 1));
  FN_TRY(util::Text to_text, util::text(a, 2));
  const auto from = resolve(from_text.view());
  const auto to = resolve(to_text.view());
  // An unknown unit and a pair of different dimensions give the same NA. The first two tests must
  // come first, because the third reads through both results.
  if (!from || !to || from->unit->dimension != to->unit->dimension) return std::unexpected(CellError::NA);
  double result;
  if (from->unit->dimension != Dimension::Temperature) {
    // Goes through the base unit of the dimension: the numerator is the amount in base units, the
    // denominator the size of one target unit. For 1 "mi" to "km" that is 1609.344 / (1000 * 1) =
    // 1.609344.
    result = ((number * from->unit->factor) * from->prefix) / (to->prefix * to->unit->factor);
  } else if (from->unit == to->unit && from->prefix == to->prefix) {
    result = number;
  } else {
    // Scales with different zero points need formulas, so the table factor is not used here. The
    // prefix is applied before the formula on the way in and removed after it on the way out: 1
    // "kK" becomes 1000 K and then 726.85 C.
    const double k = to_kelvin(from->unit->main_name(), number * from->prefix);
    result = from_kelvin(to->unit->main_name(), k) / to->prefix;
  }
  // Finite inputs can still overflow, for example 1e308 converted from a large unit to a small
  // one.
  if (!std::isfinite(result)) return std::unexpected(CellError::Num);
  return result;
}

}  // namespace convert_detail
}  // namespace

namespace kernels {
// The context parameter is unnamed because the result depends on the arguments alone.
Value convert(Args args, Ctx&) { return util::finish(convert_detail::convert(args)); }
}  // namespace kernels

}  // namespace functions::engineering
