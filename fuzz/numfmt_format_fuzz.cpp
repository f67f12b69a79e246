// Parses arbitrary format codes and formats a spread of values through them; checks that
// fills point inside the text and that General text fits its width.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "numfmt/decimal.h"
#include "numfmt/numfmt.h"

namespace {

void check(const numfmt::Formatted& f) {
  // A position equal to the text's size is allowed: the fill then stands at the very end.
  if (f.fill && f.fill->pos > f.text.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view code(reinterpret_cast<const char*>(data), size);
  // The input length picks the path, so both the cached and the direct parse get exercised; an
  // empty code goes through the cache.
  const auto fmt = (size % 3 == 0) ? numfmt::NumberFormat::cached(code) : numfmt::NumberFormat::parse(code);
  static const double kValues[] = {0.0,     -0.0,     1.0,      -1.5,     0.5,         1234.5678, -1234.5678,
                                   45292.75, 2958465.9999999, 1e15,  -1e-300, 1e300,   DBL_MAX,   -DBL_MAX,
                                   4.9e-324, 1.0 / 3.0, 0.99,   123456789012.0, 1e-5, 0.005};
  // Shared by all the calls below, so a fill left over from a longer text could trip check.
  numfmt::Formatted out;
  for (double x : kValues) {
    numfmt::format_value(core::value::Value(x), fmt, false, out);
    check(out);
    numfmt::format_value(core::value::Value(x), fmt, true, out);
    check(out);
  }
  if (size >= 8) {
    double x;
    // The same first 8 bytes serve as code text and as a raw double, which can bring in the NaN
    // and infinities that kValues lacks.
    std::memcpy(&x, data, sizeof x);
    numfmt::format_value(core::value::Value(x), fmt, false, out);
    check(out);
    for (int w = 0; w < 16; ++w) {
      // No result is accepted for any width; a result that is returned must fit in w bytes.
      auto g = numfmt::decimal::format_general_fit(w, x);
      if (g && static_cast<int>(g->size()) > w) __builtin_trap();
    }
  }
  numfmt::format_value(core::value::Value::text("abc"), fmt, false, out);
  check(out);
  numfmt::format_value(core::value::Value(true), fmt, false, out);
  (void)fmt.kind();
  (void)numfmt::text_function(core::value::Value::text("12.5"), code, false);
  (void)numfmt::text_function(core::value::Value(-2.25), code, true);
  return 0;
}
