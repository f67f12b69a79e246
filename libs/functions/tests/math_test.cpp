/*
 * Calls worksheet functions by name and compares the results with expected values held in tables.
 * Each table row becomes one parameterised test: run() turns its arguments into a call, and same()
 * judges the result, within a relative difference if the row gives one. The rows share no state
 * and can run in any order. Plain tests cover what a row does not express, such as a chosen random
 * number, a reference to an empty cell, a very large matrix or a helper function called directly.
 */
#include "functions/math.h"

#include <gtest/gtest.h>

#include <cmath>

#include "test_support.h"

namespace math_test {

using namespace fntest;

// One call with direct arguments and its expected value; rel > 0 allows that relative
// difference (elementary functions may differ from the exact value in the last bit).
struct Case {
  const char* name;
  // Passed in order as direct values. A blank Value here is an argument left out; inside row() or
  // arr() it is a blank element, which follows other rules.
  std::vector<Value> args;
  // A number, a text, an error such as kNum or a whole array. An error is an ordinary expected
  // result, not a failed call.
  Value want;
  // Rows that stop after the expected value get 0; a fourth number such as 1e-15 widens the
  // comparison for that row alone.
  double rel = 0;
};

// Keep this in the namespace of Case: GoogleTest finds it there by argument-dependent lookup and
// prints the failing row with it.
std::ostream& operator<<(std::ostream& os, const Case& c) {
  os << c.name << "(";
  // The separator goes before each argument but the first, so an empty list prints as PI() and two
  // arguments as NAME(a, b).
  for (std::size_t i = 0; i < c.args.size(); ++i) os << (i ? ", " : "") << show(c.args[i]);
  return os << ")";
}

// Wraps each argument with Arg::val, so a table row cannot pass a reference; a test that needs
// Arg::ref builds its own list. The random number is left at the default of call(), the 0.5 that
// the RANDBETWEEN(1, 6) row counts on.
Value run(const Case& c) {
  std::vector<Arg> args;
  for (const auto& v : c.args) args.push_back(Arg::val(v));
  return call(c.name, args);
}

// Holds no state; it only ties the tables to the one test body. Each table is instantiated under
// its own prefix, which keeps the test names of the tables apart.
class MathCase : public ::testing::TestWithParam<Case> {};
TEST_P(MathCase, Result) {
  const Case& c = GetParam();
  Value got = run(c);
  // Both values are printed through show(), because either side may be an error or an array.
  EXPECT_TRUE(same(got, c.want, c.rel)) << c << " gave " << show(got) << ", want " << show(c.want);
}

// Must stay above the tables: namespace-scope objects in one file are initialised from top to
// bottom, and the tables copy E while they are being built.
const Value E;  // an argument left out, as in F(a, , c)

// Worked by hand.
const Case kAggregates[] = {
    {"SUM", {1, 2, 3}, 6},
    {"SUM", {"3"}, 3},
    {"SUM", {"x"}, kVal},
    {"SUM", {true}, 1},
    {"SUM", {1e308, 1e308}, kNum},
    {"SUM", {-0.0}, 0.0},
    {"SUM", {row({1, "2", true, E})}, 1},
    {"SUM", {1, kNA, CellError::Ref}, kNA},
    {"SUMSQ", {3, 4}, 25},
    {"SUMSQ", {row({1, "x", 2})}, 5},
    {"PRODUCT", {2, 3, 4}, 24},
    {"PRODUCT", {row({"a", true})}, 0},
    {"PRODUCT", {row({"a", 5})}, 5},
    {"PERCENTOF", {row({1, 2}), row({1, 2, 3, 4})}, 0.3},
    {"PERCENTOF", {1, row({1, -1})}, kDiv},
    {"PERCENTOF", {1, row({"a"})}, kDiv},
    {"PERCENTOF", {kNA, CellError::Ref}, kNA},
    {"PERCENTOF", {1, "x"}, kVal},
    {"RANDBETWEEN", {1.2, 1.8}, kNum},
    {"RANDBETWEEN", {5, 5}, 5},
    {"RANDBETWEEN", {1, 6}, 4},  // random 0.5: 1 + floor(0.5 * 6)
    {"RANDBETWEEN", {"x", 6}, kVal},
};
// Direct arguments are converted, so SUM("3") is 3 and SUM(TRUE) is 1, but inside an array text,
// booleans and blanks are skipped: row({1, "2", true, E}) sums to 1. The first error in argument
// order wins, so kNA before Ref gives kNA. RANDBETWEEN(1.2, 1.8) fails because its bounds round
// inwards to 2 and 1, which leaves no integer between them.
INSTANTIATE_TEST_SUITE_P(Aggregates, MathCase, ::testing::ValuesIn(kAggregates));

// The last argument of call() supplies the random number, which makes these otherwise
// unpredictable functions repeatable.
TEST(MathRandom, UsesContext) {
  EXPECT_VALUE(call("RAND", {}, 0.25), Value(0.25));
  // A random number of exactly 1 gives high, never high + 1; a negative one low.
  EXPECT_VALUE(call("RANDBETWEEN", {Arg::val(1), Arg::val(6)}, 1.0), Value(6));
  // Without the lower clamp this would be 1 + floor(-0.5 * 6) = -2, below the range.
  EXPECT_VALUE(call("RANDBETWEEN", {Arg::val(1), Arg::val(6)}, -0.5), Value(1));
  // The bounds round inwards to -2 and 2, five integers, so the result is -2 + floor(0.99 * 5) =
  // 2.
  EXPECT_VALUE(call("RANDBETWEEN", {Arg::val(-2.5), Arg::val(2.5)}, 0.99), Value(2));
}

// ROUND takes halves away from zero and works on the decimal value as typed: 1.005 is stored
// slightly below 1.005, yet must give 1.01. Digit counts lose their fraction, so 3.9 acts as 3,
// and a count left out is 0. With extreme counts the direction matters: at -1000 digits ROUNDDOWN
// gives 0, while ROUNDUP would need 10^1000 and gives kNum.
const Case kRounding[] = {
    {"ROUND", {2.5, 0}, 3},
    {"ROUND", {-2.5, 0}, -3},
    {"ROUND", {1.005, 2}, 1.01},
    {"ROUND", {2.675, 2}, 2.68},
    {"ROUND", {1234.5678, -2}, 1200},
    {"ROUND", {"x", 1}, kVal},
    {"ROUND", {1.25, E}, 1},
    {"ROUNDUP", {3.2, 0}, 4},
    {"ROUNDUP", {-3.2, 0}, -4},
    {"ROUNDUP", {0.07, 2}, 0.07},
    {"ROUNDUP", {1234.5678, -2}, 1300},
    {"ROUNDUP", {12345.6, 500}, 12345.6},
    {"ROUNDUP", {123.4567, 15}, 123.4567},
    {"ROUNDUP", {3.14159, 3.9}, 3.142},
    {"ROUNDDOWN", {-3.7, 0}, -3},
    {"ROUNDDOWN", {1234.5678, -2}, 1200},
    {"ROUNDDOWN", {2.3, 1e10}, 2.3},
    {"ROUNDDOWN", {5, -1000}, 0},
    {"ROUNDUP", {5, -1000}, kNum},
    {"ROUNDUP", {5, -20}, 1e20},
    {"TRUNC", {8.9}, 8},
    {"TRUNC", {-8.9}, -8},
    {"TRUNC", {3.14159, 3}, 3.141},
    {"MROUND", {10, 3}, 9},
    {"MROUND", {-10, -3}, -9},
    {"MROUND", {10, -3}, kNum},
    {"MROUND", {0, -3}, 0},
    {"MROUND", {1.3, 0.2}, 1.4},
    {"MROUND", {5, 0}, 0},
    {"CEILING", {2.1, 0.3}, 2.1},
    {"CEILING", {-2.5, 1}, -2},
    {"CEILING", {-2.5, -1}, -3},
    {"CEILING", {2.5, -1}, kNum},
    {"CEILING", {2.5, 0}, 0},
    {"CEILING", {"x", 0}, kVal},
    {"CEILING", {0, kNA}, kNA},
    {"FLOOR", {0.3, 0.1}, 0.3},
    {"FLOOR", {2.5, 0}, kDiv},
    {"FLOOR", {0, 0}, 0},
    {"FLOOR", {-2.5, 1}, -3},
    {"FLOOR", {2.5, -1}, kNum},
    {"FLOOR", {-2.5, -2}, -2},
    {"CEILING.MATH", {-5.5, 2}, -4},
    {"CEILING.MATH", {-5.5, 2, -1}, -6},
    {"CEILING.MATH", {4.1}, 5},
    {"CEILING.MATH", {6.7, -2}, 8},
    {"CEILING.MATH", {6.7, 0}, 0},
    {"CEILING.MATH", {4.1, E}, 5},
    {"FLOOR.MATH", {-5.5, 2}, -6},
    {"FLOOR.MATH", {-5.5, 2, 1}, -4},
    {"FLOOR.MATH", {5.5}, 5},
    {"CEILING.PRECISE", {4.3, E}, 5},
    {"CEILING.PRECISE", {-4.3, -2}, -4},
    {"CEILING.PRECISE", {-0.5}, 0.0},
    {"ISO.CEILING", {4.3, E}, 5},
    {"ISO.CEILING", {-4.3, -2}, -4},
    {"FLOOR.PRECISE", {-4.3, 2}, -6},
    {"FLOOR.PRECISE", {4.3}, 4},
    {"FLOOR.PRECISE", {4.3, 0}, 0},
    {"INT", {-0.5}, -1},
    {"INT", {2.9}, 2},
    {"EVEN", {1.5}, 2},
    {"EVEN", {-1}, -2},
    {"EVEN", {0}, 0},
    {"EVEN", {2}, 2},
    {"ODD", {0}, 1},
    {"ODD", {2}, 3},
    {"ODD", {-0.5}, -1},
    {"ODD", {3}, 3},
    {"MOD", {3, -2}, -1},
    {"MOD", {-3, 2}, 1},
    {"MOD", {5.3, 1}, 0.3},
    {"MOD", {1, 0}, kDiv},
    {"MOD", {0, kNA}, kNA},
    {"MOD", {10, 3}, 1},
    {"QUOTIENT", {-10, 3}, -3},
    {"QUOTIENT", {0.6, 0.2}, 3},
    {"QUOTIENT", {1, 0}, kDiv},
};
// Sign and zero rules differ by function. CEILING and FLOOR refuse a positive number with a
// negative significance; CEILING.MATH ignores that sign, so (6.7, -2) gives 8. Significance 0
// gives 0 in CEILING but kDiv in FLOOR, unless the number is 0 too. MOD takes the sign of the
// divisor: 3 - (-2) * floor(-1.5) = -1. QUOTIENT(0.6, 0.2) must be 3 although the division in
// doubles falls just below it. Errors come before the zero shortcuts, as CEILING(0, kNA) shows.
INSTANTIATE_TEST_SUITE_P(Rounding, MathCase, ::testing::ValuesIn(kRounding));

// A reference to an empty cell counts as a given 0, whereas an argument left out takes the default
// 1: CEILING.PRECISE(4.3, E) is 5 in the table, but 0 here.
TEST(MathRounding, ReferencedEmptySignificanceIsZero) {
  EXPECT_VALUE(call("CEILING.PRECISE", {Arg::val(4.3), Arg::ref(Value())}), Value(0));
  // The default significance would give 4, so the 0 shows that the reference was taken as a value.
  EXPECT_VALUE(call("FLOOR.MATH", {Arg::val(4.3), Arg::ref(Value())}), Value(0));
}

// Compares two function names with each other and states no expected numbers; the values
// themselves are pinned by the rounding table.
TEST(MathRounding, SharedImplementationsAgree) {
  // Covers both signs, zero, a value with no exact double (2.675) and one above 2^53, where
  // doubles no longer hold every integer.
  const double xs[] = {-7.25, -0.5, 0, 0.3, 2.675, 1234.5678, 1e20};
  // Used in two roles: as a significance in the first comparison and as a digit count in the
  // second, where -0.1 and 0.3 are fractional counts.
  const double ss[] = {-2, -0.1, 0.3, 1, 7};
  for (double x : xs) {
    for (double s : ss) {
      EXPECT_VALUE(callv("CEILING.PRECISE", {x, s}), callv("ISO.CEILING", {x, s}));
      EXPECT_VALUE(callv("ROUNDDOWN", {x, s}), callv("TRUNC", {x, s}));
    }
  }
}

// Calls the helper with digits, direction (true rounds up) and number, bypassing argument
// conversion and the turning of results into error values.
TEST(MathRounding, RoundDirDirect) {
  // In doubles 0.07 * 100 is 7.000000000000001, so a plain ceil would give 8 and the result 0.08.
  // A number that already fits the digits must come back unchanged.
  EXPECT_EQ(functions::math::round_dir(2, true, 0.07), 0.07);
  EXPECT_EQ(functions::math::round_dir(0, false, -0.0), -0.0);
  // The helper returns a plain double, so infinity comes back as infinity here and not as an error
  // value.
  EXPECT_TRUE(std::isinf(functions::math::round_dir(3, true, HUGE_VAL)));
}

// Expected values from python3-mpmath at 40 digits, rounded to double.
const Case kElementary[] = {
    {"ABS", {-3}, 3},
    {"ABS", {-0.0}, 0.0},
    {"SIGN", {-0.0001}, -1},
    {"SIGN", {0}, 0},
    {"SIGN", {5}, 1},
    {"SQRT", {2}, 1.4142135623730951, 1e-15},
    {"SQRT", {-1}, kNum},
    {"SQRTPI", {2}, 2.5066282746310002, 1e-15},
    {"SQRTPI", {-1}, kNum},
    {"POWER", {2, 0.5}, 1.4142135623730951, 1e-15},
    {"POWER", {-2, 3}, -8},
    {"POWER", {1.5, -2}, 0.4444444444444444, 1e-15},
    {"POWER", {0, 0}, kNum},
    {"POWER", {0, -1}, kDiv},
    {"POWER", {0, 2}, 0},
    {"POWER", {-8, 1.0 / 3}, kNum},
    {"POWER", {10, 400}, kNum},
    {"POWER", {"x", 0}, kVal},
    {"EXP", {1}, 2.718281828459045, 1e-15},
    {"EXP", {710}, kNum},
    {"LN", {10}, 2.302585092994046, 1e-15},
    {"LN", {0}, kNum},
    {"LOG", {1000}, 3},
    {"LOG", {100}, 2},
    {"LOG", {8, 2}, 3},
    {"LOG", {81, 3}, 4, 1e-15},
    {"LOG", {5, 1}, kDiv},
    {"LOG", {0, 1}, kNum},
    {"LOG", {8, E}, kNum},
    {"LOG", {8, -2}, kNum},
    {"LOG10", {0.001}, -3},
    {"LOG10", {-1}, kNum},
    {"PI", {}, 3.141592653589793},
    {"SIN", {1}, 0.8414709848078965, 1e-15},
    {"SIN", {134217727}, -0.9559933287732995, 1e-12},
    {"SIN", {134217728}, kNum},
    {"COS", {1}, 0.5403023058681398, 1e-15},
    {"COS", {-134217728}, kNum},
    {"TAN", {1}, 1.5574077246549023, 1e-15},
    {"ASIN", {0.5}, 0.5235987755982989, 1e-15},
    {"ASIN", {1.0000001}, kNum},
    {"ACOS", {-1}, 3.141592653589793, 1e-15},
    {"ACOS", {-1.5}, kNum},
    {"ATAN", {1}, 0.7853981633974483, 1e-15},
    {"ATAN2", {1, 1}, 0.7853981633974483, 1e-15},
    {"ATAN2", {-1, 0}, 3.141592653589793, 1e-15},
    {"ATAN2", {1, -2}, -1.1071487177940904, 1e-15},
    {"ATAN2", {0, 0}, kDiv},
    {"SINH", {1}, 1.1752011936438014, 1e-15},
    {"SINH", {711}, kNum},
    {"COSH", {1}, 1.5430806348152437, 1e-15},
    {"TANH", {0.5}, 0.46211715726000974, 1e-15},
    {"ASINH", {1}, 0.881373587019543, 1e-15},
    {"ACOSH", {2}, 1.3169578969248168, 1e-15},
    {"ACOSH", {0.5}, kNum},
    {"ATANH", {0.5}, 0.5493061443340549, 1e-15},
    {"ATANH", {1e-20}, 1e-20, 1e-15},
    {"ATANH", {1}, kNum},
    {"ATANH", {-1}, kNum},
    {"COT", {1}, 0.6420926159343308, 1e-15},
    {"COT", {0}, kDiv},
    {"COTH", {1}, 1.3130352854993312, 1e-15},
    {"COTH", {0}, kDiv},
    {"COTH", {134217728}, kNum},
    {"COTH", {134217727}, 1},
    {"COTH", {-800}, -1},
    {"COTH", {1.4e154}, kNum},  // the angle bound holds for the hyperbolic reciprocals too
    {"CSC", {1}, 1.1883951057781212, 1e-15},
    {"CSC", {0}, kDiv},
    {"CSCH", {1}, 0.8509181282393216, 1e-15},
    {"CSCH", {0}, kDiv},
    {"CSCH", {134217727}, 0},
    {"CSCH", {1.4e154}, kNum},
    {"SEC", {1}, 1.8508157176809257, 1e-15},
    {"SEC", {0}, 1},
    {"SECH", {1}, 0.6480542736638853, 1e-15},
    {"SECH", {0}, 1},
    {"ACOT", {1}, 0.7853981633974483, 1e-15},
    {"ACOT", {-1}, 2.356194490192345, 1e-15},
    {"ACOTH", {2}, 0.5493061443340549, 1e-15},
    {"ACOTH", {1}, kNum},
    {"ACOTH", {-0.5}, kNum},
    {"DEGREES", {3.141592653589793}, 180},
    {"DEGREES", {1}, 57.29577951308232, 1e-15},
    {"RADIANS", {180}, 3.141592653589793},
    {"RADIANS", {90}, 1.5707963267948966, 1e-15},
};
// The angle limit is 2^27: SIN(134217727) has a value, SIN(134217728) is kNum. LOG without a base
// uses 10, but an empty base counts as 0 and gives kNum; base 1 gives kDiv because its logarithm
// is 0, and only after the number itself has been checked. ATAN2 takes x first, so (-1, 0) is pi.
// ACOT(-1) is 3 pi / 4, not the -pi / 4 that atan(1 / x) gives. ATANH(1e-20) would collapse to 0
// if 1 + x were formed first.
INSTANTIATE_TEST_SUITE_P(Elementary, MathCase, ::testing::ValuesIn(kElementary));

// Worked by hand (FACT(170) and COMBIN(60, 30) from exact integer arithmetic).
const Case kCombinatorics[] = {
    {"FACT", {5.9}, 120},
    {"FACT", {0}, 1},
    {"FACT", {170}, 7.257415615307999e306, 1e-14},
    {"FACT", {171}, kNum},
    {"FACT", {-1}, kNum},
    {"FACTDOUBLE", {6}, 48},
    {"FACTDOUBLE", {7}, 105},
    {"FACTDOUBLE", {-1}, 1},
    {"FACTDOUBLE", {0}, 1},
    {"FACTDOUBLE", {-2}, kNum},
    {"FACTDOUBLE", {301}, kNum},
    {"COMBIN", {8, 2}, 28},
    {"COMBIN", {8.9, 2.1}, 28},
    {"COMBIN", {2, 3}, kNum},
    {"COMBIN", {0, 0}, 1},
    {"COMBIN", {-1, 0}, kNum},
    {"COMBIN", {1030, 515}, kNum},
    {"COMBIN", {60, 30}, 1.1826458156486142e17, 1e-15},
    {"COMBIN", {30000000, 15000000}, kNum},
    {"COMBIN", {kNA, "x"}, kNA},
    {"COMBINA", {4, 3}, 20},
    {"COMBINA", {0, 0}, 1},
    {"COMBINA", {0, 1}, kNum},
    {"COMBINA", {5, 0}, 1},
    {"PERMUT", {5, 2}, 20},
    {"PERMUT", {5, 0}, 1},
    {"PERMUT", {2, 5}, kNum},
    {"PERMUT", {1000, 200}, kNum},
    {"PERMUTATIONA", {3, 2}, 9},
    {"PERMUTATIONA", {0, 0}, 1},
    {"PERMUTATIONA", {-1, 2}, kNum},
    {"MULTINOMIAL", {2, 3, 4}, 1260},
    {"MULTINOMIAL", {row({"a", "b"})}, 1},
    {"MULTINOMIAL", {2, -1}, kNum},
    {"MULTINOMIAL", {row({1, 1}), 1.9}, 6},
    {"GCD", {24, 36}, 12},
    {"GCD", {0, 0}, 0},
    {"GCD", {5.9, 10}, 5},
    {"GCD", {-4, 8}, kNum},
    {"GCD", {9007199254740992.0, 2}, kNum},
    {"GCD", {row({12, "x", 18}), 27}, 3},
    {"LCM", {4, 6}, 12},
    {"LCM", {4, 0}, 0},
    {"LCM", {4503599627370496.0, 3}, kNum},
    {"LCM", {-1}, kNum},
    {"LCM", {row({"a"})}, 1},
};
// Fractions are cut off first: FACT(5.9) is 5! = 120 and COMBIN(8.9, 2.1) is 28. Results too large
// for a double, such as 171!, give kNum. COMBINA(4, 3) equals COMBIN(6, 3) = 20. GCD refuses an
// argument of 2^53, and LCM a result beyond it: 2^52 and 3 would give 3 * 2^52.
// MULTINOMIAL(row({1, 1}), 1.9) is 3! / (1! 1! 1!) = 6.
INSTANTIATE_TEST_SUITE_P(Combinatorics, MathCase, ::testing::ValuesIn(kCombinatorics));

// ROMAN takes the largest token that still fits, again and again: 499 in form 1 is LD (450),
// leaving 49, then VL (45), then IV, so LDVLIV. The form may be a boolean, with false meaning form
// 4. Valid numbers run from 0, which gives an empty text, to 3999.
const Case kNumerals[] = {
    {"ROMAN", {499}, "CDXCIX"},
    {"ROMAN", {499, 1}, "LDVLIV"},
    {"ROMAN", {499, 2}, "XDIX"},
    {"ROMAN", {499, 3}, "VDIV"},
    {"ROMAN", {499, 4}, "ID"},
    {"ROMAN", {999, 1}, "LMVLIV"},
    {"ROMAN", {999, 2}, "LMIL"},
    {"ROMAN", {999, 3}, "XMIX"},
    {"ROMAN", {999, 4}, "IM"},
    {"ROMAN", {45, 1}, "VL"},
    // Each form adds the pairs its ratio limit allows: IC (ratio 100) only from form 3 on,
    // so 99 in forms 1 and 2 is VC and IV.
    {"ROMAN", {99, 0}, "XCIX"},
    {"ROMAN", {99, 1}, "VCIV"},
    {"ROMAN", {99, 2}, "VCIV"},
    {"ROMAN", {99, 3}, "IC"},
    {"ROMAN", {99, 4}, "IC"},
    {"ROMAN", {49, 0}, "XLIX"},
    {"ROMAN", {49, 1}, "VLIV"},
    {"ROMAN", {49, 2}, "IL"},
    {"ROMAN", {49, 4}, "IL"},
    {"ROMAN", {490, 1}, "LDXL"},
    {"ROMAN", {490, 2}, "XD"},
    {"ROMAN", {95, 1}, "VC"},
    {"ROMAN", {1999, 0}, "MCMXCIX"},
    {"ROMAN", {1999, 1}, "MLMVLIV"},
    {"ROMAN", {1999, 2}, "MLMIL"},
    {"ROMAN", {1999, 3}, "MXMIX"},
    {"ROMAN", {1999, 4}, "MIM"},
    {"ROMAN", {3999, 4}, "MMMIM"},
    {"ROMAN", {1994}, "MCMXCIV"},
    {"ROMAN", {0}, ""},
    {"ROMAN", {3999}, "MMMCMXCIX"},
    {"ROMAN", {4000}, kVal},
    {"ROMAN", {-1}, kVal},
    {"ROMAN", {5, 5}, kVal},
    {"ROMAN", {4, true}, "IV"},
    {"ROMAN", {499, false}, "ID"},
    {"ROMAN", {3.9}, "III"},
    {"ROMAN", {10, kNA}, kNA},
    {"ARABIC", {"mcmxciv"}, 1994},
    {"ARABIC", {" XIV "}, 14},
    {"ARABIC", {"-XIV"}, -14},
    {"ARABIC", {""}, 0},
    {"ARABIC", {"-"}, 0},
    {"ARABIC", {"X IV"}, kVal},
    {"ARABIC", {"ABC"}, kVal},
    {"ARABIC", {"--X"}, kVal},
    {"ARABIC", {"IIII"}, 4},
    {"ARABIC", {"IM"}, 999},
    {"ARABIC", {"MMMMM"}, 5000},
    {"ARABIC", {"IIV"}, 5},
    {"ARABIC", {std::string(256, 'I')}, kVal},
    {"BASE", {255, 16}, "FF"},
    {"BASE", {7, 2, 8}, "00000111"},
    {"BASE", {0, 2}, "0"},
    {"BASE", {35, 36}, "Z"},
    {"BASE", {255, 16, 1}, "FF"},
    {"BASE", {-1, 2}, kNum},
    {"BASE", {10, 37}, kNum},
    {"BASE", {10, 2, 256}, kNum},
    {"BASE", {9007199254740992.0, 2}, kNum},
    {"DECIMAL", {"ff", 16}, 255},
    {"DECIMAL", {" 111 ", 2}, 7},
    {"DECIMAL", {"", 2}, 0},
    {"DECIMAL", {"2", 2}, kNum},
    {"DECIMAL", {"A", 10}, kNum},
    {"DECIMAL", {"-1", 10}, kNum},
    {"DECIMAL", {"zz", 36}, 1295},
    {"DECIMAL", {"1", 37}, kNum},
    {"DECIMAL", {std::string(256, '1'), 2}, kNum},
    {"DECIMAL", {"20000000000000", 16}, kNum},  // 2^53
};
// ARABIC ignores case and outer spaces, allows one leading minus and does not insist on the
// standard spelling: a letter counts negative if a larger one follows, so IIV is 1 - 1 + 5 = 5. A
// text of 256 characters is kVal for ARABIC but kNum for DECIMAL. The third argument of BASE is a
// minimum length: it pads 7 to 00000111 but never shortens FF.
INSTANTIATE_TEST_SUITE_P(Numerals, MathCase, ::testing::ValuesIn(kNumerals));

// Checks the token lists by themselves. The order within a list is part of the contract, since
// ROMAN needs larger tokens ahead of smaller ones.
TEST(MathNumerals, RomanTokensPerForm) {
  // Adds a space after each token, the last one included, which is why the expected texts end in a
  // space.
  auto texts = [](int form) {
    std::string s;
    for (const auto& t : functions::math::roman_tokens(form)) s += t.text + " ";
    return s;
  };
  EXPECT_EQ(texts(0), "M CM D CD C XC L XL X IX V IV I ");
  // Form 1 adds LM, LD, VC and VL, each placed by value: LM (950) stands before CM (900), or 999
  // would start with CM.
  EXPECT_EQ(texts(1), "M LM CM D LD CD C VC XC L VL XL X IX V IV I ");
  // Twelve more than the 13 tokens of form 0.
  EXPECT_EQ(functions::math::roman_tokens(4).size(), 25u);
}

// SUMPRODUCT counts text in an array as 0, so {1, "a"} with {2, 3} gives 2, while the SUMX
// functions drop the whole pair and give kDiv if none is left. Unequal sizes are kVal for
// SUMPRODUCT and kNA for the SUMX functions, which pair by position and accept a row with a
// column. MMULT turns text into one kVal for the whole call. MINVERSE gives a single kNum for a
// singular matrix, but a kNum element where one entry overflows, as 1 / 1e-310 does.
const Case kMatrices[] = {
    {"SUMPRODUCT", {row({1, 2}), row({3, 4})}, 11},
    {"SUMPRODUCT", {row({1, "a"}), row({2, 3})}, 2},
    {"SUMPRODUCT", {"3"}, kVal},
    {"SUMPRODUCT", {col({1, 2}), col({1, 2, 3})}, kVal},
    {"SUMPRODUCT", {row({"a", 1}), row({kNA, 2})}, kNA},
    {"SUMPRODUCT", {3, 4}, 12},
    {"SUMX2MY2", {row({1, 2, 3}), col({3, 4, 5})}, -36},
    {"SUMX2MY2", {row({1, 2}), row({1, 2, 3})}, kNA},
    {"SUMXMY2", {row({"a"}), row({1})}, kDiv},
    {"SUMX2PY2", {row({1, 2}), row({3, 4})}, 30},
    {"SUMXMY2", {row({1, 2}), row({3, 5})}, 13},
    {"SUMXMY2", {row({1, "a"}), row({kNA, 2})}, kNA},
    {"MMULT", {row({1, 2}), col({3, 4})}, arr({{11}})},
    {"MMULT", {row({1, 2}), row({3, 4})}, kVal},
    {"MMULT", {row({1, "a"}), col({3, 4})}, kVal},
    {"MMULT", {row({1, kDiv}), col({3, 4})}, arr({{kDiv}})},
    // An error spoils only the elements made from it.
    {"MMULT", {arr({{1, 2}, {3, 4}}), arr({{kDiv, 6}, {7, 8}})}, arr({{kDiv, 22}, {kDiv, 50}})},
    {"MMULT", {arr({{1, kNA}, {3, 4}}), arr({{5, 6}, {7, 8}})}, arr({{kNA, kNA}, {43, 50}})},
    {"MMULT", {arr({{1, 2}, {3, 4}}), arr({{5, 6}, {7, 8}})}, arr({{19, 22}, {43, 50}})},
    {"MMULT", {arr({{1e300, 1}}), arr({{1e300}, {2}})}, arr({{kNum}})},
    {"MDETERM", {arr({{1, 2}, {3, 4}})}, -2},
    {"MDETERM", {arr({{1, 2}, {2, 4}})}, 0},
    {"MDETERM", {row({1, 2})}, kVal},
    {"MDETERM", {arr({{6, 1, 1}, {4, -2, 5}, {2, 8, 7}})}, -306},
    {"MDETERM", {arr({{0, 1}, {1, 0}})}, -1},
    {"MINVERSE", {arr({{4, 7}, {2, 6}})}, arr({{0.6000000000000001, -0.7000000000000001}, {-0.2, 0.4}})},
    {"MINVERSE", {arr({{1, 2}, {2, 4}})}, kNum},
    {"MINVERSE", {arr({{2, 0}, {0, 4}})}, arr({{0.5, 0}, {0, 0.25}})},
    {"MINVERSE", {arr({{1e-310}})}, arr({{kNum}})},
    {"MINVERSE", {row({1, 2})}, kVal},
    {"MUNIT", {2.9}, arr({{1, 0}, {0, 1}})},
    {"MUNIT", {0}, kVal},
    {"MUNIT", {3163}, kNum},
    {"MUNIT", {1}, arr({{1}})},
    {"SERIESSUM", {2, 1, 1, row({1, 1, 1})}, 14},
    {"SERIESSUM", {0, 0, 1, row({1})}, kNum},
    {"SERIESSUM", {0, -1, 1, row({1})}, kDiv},
    {"SERIESSUM", {-2, 0.5, 1, row({1})}, kNum},
    {"SERIESSUM", {0, 1, 1, row({5, 6})}, 0},
    {"SERIESSUM", {2, 0, 2, row({1, "a"})}, kVal},
    {"SERIESSUM", {2, 1, 1, row({1, Value(), 1})}, 10},  // a blank coefficient is 0
    {"SERIESSUM", {0, 0, 1, row({Value()})}, kNum},
    {"SERIESSUM", {2, 0, 2, row({1, kNA})}, kNA},
    {"SERIESSUM", {10, 300, 10, row({1, 1})}, kNum},
};
// SERIESSUM takes x, the first power, the step and the coefficients: (2, 1, 1, {1, 1, 1}) is 2 + 4
// + 8 = 14. Powers are checked even under a blank coefficient, so 0^0 still gives kNum.
INSTANTIATE_TEST_SUITE_P(Matrices, MathCase, ::testing::ValuesIn(kMatrices));

TEST(MathMatrix, IdentityAndLimits) {
  Value m = callv("MUNIT", {3});
  EXPECT_VALUE(m, arr({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
  // Just over 4 million elements. Zeros suit the determinant check: a computed result would be 0,
  // so kNum can only come from refusing the size.
  std::vector<Value> zeros(2001 * 2001, Value(0));
  // Moves the vector into the array to avoid copying it; zeros must not be used after this.
  Value big(*Array::create(2001, 2001, std::move(zeros)));
  EXPECT_VALUE(callv("MDETERM", {big}), Value(kNum));
  EXPECT_VALUE(callv("MINVERSE", {big}), Value(kNum));
  // SERIESSUM lifts x: one sum per element.
  EXPECT_VALUE(callv("SERIESSUM", {row({1, 2}), 1, 1, row({1, 1})}), row({2, 6}));
}

TEST(MathMatrix, ElementsOfAnInverseBelowTolerance) {
  // {{1, 1e-16}, {0, 1}} has the inverse {{1, -1e-16}, {0, 1}}: the tiny element is 0.
  EXPECT_VALUE(callv("MINVERSE", {arr({{1, 1e-16}, {0, 1}})}), arr({{1, 0}, {0, 1}}));
}

}  // namespace math_test
