#pragma once
// Implementations of the math module's rows, one family per source file; the table in
// math.cpp refers to them. C library functions are always called as std::name here.
#include "functions/functions.h"

namespace functions::math::impl {

#define FN_KERNEL(name) Value name(Args args, Ctx& ctx)

// Aggregates and random numbers (math.cpp).
FN_KERNEL(sum); FN_KERNEL(percentof); FN_KERNEL(sumsq); FN_KERNEL(product);
FN_KERNEL(rand); FN_KERNEL(randbetween);
// Conditional aggregation (math_conditional.cpp).
FN_KERNEL(sumif); FN_KERNEL(sumifs); FN_KERNEL(countif); FN_KERNEL(countifs);
FN_KERNEL(averageif); FN_KERNEL(averageifs); FN_KERNEL(maxifs); FN_KERNEL(minifs);
// Rounding and remainders (math_rounding.cpp).
FN_KERNEL(round); FN_KERNEL(roundup); FN_KERNEL(rounddown); FN_KERNEL(mround);
FN_KERNEL(ceiling); FN_KERNEL(ceiling_math); FN_KERNEL(ceiling_precise_fn); FN_KERNEL(floor);
FN_KERNEL(floor_math); FN_KERNEL(floor_precise); FN_KERNEL(int_); FN_KERNEL(even); FN_KERNEL(odd);
FN_KERNEL(mod); FN_KERNEL(quotient);
// Matrices and paired arrays (math_matrix.cpp).
FN_KERNEL(sumproduct); FN_KERNEL(sumx2my2); FN_KERNEL(sumx2py2); FN_KERNEL(sumxmy2);
FN_KERNEL(mmult); FN_KERNEL(mdeterm); FN_KERNEL(minverse); FN_KERNEL(munit); FN_KERNEL(seriessum);
// Elementary functions (math_trig.cpp).
FN_KERNEL(abs); FN_KERNEL(sign); FN_KERNEL(sqrt); FN_KERNEL(sqrtpi); FN_KERNEL(power);
FN_KERNEL(exp); FN_KERNEL(ln); FN_KERNEL(log); FN_KERNEL(log10); FN_KERNEL(pi);
FN_KERNEL(sin); FN_KERNEL(cos); FN_KERNEL(tan); FN_KERNEL(asin); FN_KERNEL(acos); FN_KERNEL(atan);
FN_KERNEL(atan2); FN_KERNEL(sinh); FN_KERNEL(cosh); FN_KERNEL(tanh); FN_KERNEL(asinh);
FN_KERNEL(acosh); FN_KERNEL(atanh); FN_KERNEL(cot); FN_KERNEL(coth); FN_KERNEL(csc);
FN_KERNEL(csch); FN_KERNEL(sec); FN_KERNEL(sech); FN_KERNEL(acot); FN_KERNEL(acoth);
FN_KERNEL(degrees); FN_KERNEL(radians);
// Combinatorics (math_combin.cpp).
FN_KERNEL(fact); FN_KERNEL(factdouble); FN_KERNEL(combin); FN_KERNEL(combina);
FN_KERNEL(permut); FN_KERNEL(permutationa); FN_KERNEL(multinomial); FN_KERNEL(gcd); FN_KERNEL(lcm);
// Numerals (math_numeral.cpp).
FN_KERNEL(roman); FN_KERNEL(arabic); FN_KERNEL(base); FN_KERNEL(decimal);

#undef FN_KERNEL

}  // namespace functions::math::impl
