// Engineering rows: number bases, bit operations, steps, the error function and
// Bessel functions. Reference values of erf, erfc and the Bessel functions come from
// mpmath at 30 digits; base conversions and bit results were worked out by hand.
#include "functions/engineering.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace engineering_test {

using namespace fntest;
using functions::Category;
using functions::FnSpec;

using Case = ValueCase;

// Checks the engineering functions at two levels: first the table of specs, with its order, flags
// and signatures, then computed values through tables of calls. The value tests follow number
// bases, bit operations, steps, the error function and Bessel functions. Rows may carry a
// tolerance for results that are not exact. Cases that need an argument by reference, a relative
// tolerance or a relation between two results are written out separately.
void run(const std::vector<Case>& cases) { run_values(cases, 0); }

// Ties each spec to its position as well as its name, so a function added to the table needs its
// name at the same place in kNames.
TEST(EngineeringTable, RowsInOrder) {
  static const char* const kNames[] = {
      "BIN2DEC",   "BIN2HEX",  "BIN2OCT",     "DEC2BIN",      "DEC2HEX",    "DEC2OCT",   "HEX2BIN", "HEX2DEC",
      "HEX2OCT",   "OCT2BIN",  "OCT2DEC",     "OCT2HEX",      "BITAND",     "BITOR",     "BITXOR",  "BITLSHIFT",
      "BITRSHIFT", "CONVERT",  "DELTA",       "GESTEP",       "ERF",        "ERF.PRECISE", "ERFC",  "ERFC.PRECISE",
      "COMPLEX",   "IMABS",    "IMAGINARY",   "IMREAL",       "IMARGUMENT", "IMCONJUGATE", "IMCOS", "IMCOSH",
      "IMCOT",     "IMCSC",    "IMCSCH",      "IMDIV",        "IMEXP",      "IMLN",      "IMLOG10", "IMLOG2",
      "IMPOWER",   "IMPRODUCT", "IMSEC",      "IMSECH",       "IMSIN",      "IMSINH",    "IMSQRT",  "IMSUB",
      "IMSUM",     "IMTAN",    "BESSELJ",     "BESSELY",      "BESSELI",    "BESSELK"};
  const auto rows = functions::engineering::specs();
  // The loop uses one index for both lists, so differing lengths must stop the test before it
  // reads past the end of kNames.
  ASSERT_EQ(rows.size(), std::size(kNames));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const FnSpec& r = rows[i];
    EXPECT_EQ(r.name, kNames[i]);
    EXPECT_EQ(r.category, Category::Engineering);
    EXPECT_FALSE(r.is_volatile);
    EXPECT_TRUE(r.signature.starts_with(std::string(r.name) + "(")) << r.signature;
    // The signature text and the argument limit have to agree: it ends in an ellipsis exactly when
    // max_args is unbounded.
    EXPECT_EQ(r.signature.ends_with(", ...)"), r.max_args == functions::kUnbounded) << r.name;
    // The expected unbounded functions are named here, so another function without an argument
    // limit needs adding to this condition.
    const bool fold = r.name == "IMSUM" || r.name == "IMPRODUCT";
    EXPECT_EQ(r.max_args == functions::kUnbounded, fold) << r.name;
    EXPECT_EQ(r.lifted(0), !fold) << r.name;  // the folds take ranges whole
    EXPECT_TRUE(r.description.ends_with(".")) << r.name;
    EXPECT_NE(functions::lookup_function(r.name), nullptr) << r.name;
  }
  // Both names must point to the same implementation, which keeps their results from drifting
  // apart.
  EXPECT_EQ(functions::lookup_function("ERFC")->implementation,
            functions::lookup_function("ERFC.PRECISE")->implementation);
}

// Ten digits form a two's complement number: 10 bits in binary, 30 in octal, 40 in hex. Binary
// 1111111111 is 1023 - 1024 = -1 and 1000000000 is 512 - 1024 = -512, while 0111111111 has a clear
// top bit and stays 511. Octal 4000000000 is 2^29 - 2^30 = -536870912.
TEST(NumberBases, FromBinaryOctalHex) {
  // Input is judged as digits: the number 1010 reads as binary ten, signs are refused, and eleven
  // digits fail even when they are zeros. Conversions to binary must also fit 10 bits, so hex
  // FFFFFFFE00 (-512) passes while FFFFFFFDFF (-513) and 200 (512) fail. A places count pads with
  // zeros, and one too small for the digits is kNum.
  run({
      {"BIN2DEC", {"1111111111"}, -1.0},
      {"BIN2DEC", {"1000000000"}, -512.0},
      {"BIN2DEC", {"0111111111"}, 511.0},
      {"BIN2DEC", {Value()}, 0.0},
      {"BIN2DEC", {1010}, 10.0},
      {"BIN2DEC", {" 101 "}, 5.0},
      {"BIN2DEC", {-1}, kNum},
      {"BIN2DEC", {1.5}, kNum},
      {"BIN2DEC", {true}, kVal},
      {"BIN2DEC", {"102"}, kNum},
      {"BIN2DEC", {"10000000000"}, kNum},
      {"BIN2DEC", {kNA}, kNA},
      {"HEX2DEC", {"ff"}, 255.0},
      {"HEX2DEC", {"FFFFFFFFFF"}, -1.0},
      {"HEX2DEC", {"8000000000"}, -549755813888.0},
      {"HEX2DEC", {"7FFFFFFFFF"}, 549755813887.0},
      {"HEX2DEC", {"00000000000"}, kNum},
      {"HEX2DEC", {"-1"}, kNum},
      {"HEX2DEC", {"+1"}, kNum},
      {"OCT2DEC", {"7777777777"}, -1.0},
      {"OCT2DEC", {"4000000000"}, -536870912.0},
      {"OCT2DEC", {"777"}, 511.0},
      {"OCT2DEC", {"8"}, kNum},
      {"HEX2BIN", {"FFFFFFFE00"}, "1000000000"},
      {"HEX2BIN", {"FFFFFFFDFF"}, kNum},
      {"HEX2BIN", {"200"}, kNum},
      {"HEX2BIN", {"1F", 8}, "00011111"},
      {"HEX2OCT", {"FFFFFFFFFF"}, "7777777777"},
      {"HEX2OCT", {"1F"}, "37"},
      {"BIN2HEX", {"1111111111"}, "FFFFFFFFFF"},
      {"BIN2HEX", {"11111011", 4}, "00FB"},
      {"BIN2OCT", {"1001", 3}, "011"},
      {"BIN2OCT", {"1001", 1}, kNum},
      {"OCT2BIN", {"3", 3}, "011"},
      {"OCT2BIN", {"7777777000"}, "1000000000"},
      {"OCT2BIN", {"1000"}, kNum},
      {"OCT2HEX", {"7777777533"}, "FFFFFFFF5B"},
      {"BIN2HEX", {"1", "x"}, kVal},
  });
}

// The ranges are those of ten digits in the target base: -512 to 511 for binary, -2^39 to 2^39 - 1
// for hex. Fractions are cut, so 2.9 converts as 2 and 8.9 places count as 8. Places of 0 or 11
// are refused, as are 2 places for 101, which needs three.
TEST(NumberBases, FromDecimal) {
  run({
      {"DEC2BIN", {511}, "111111111"},
      {"DEC2BIN", {512}, kNum},
      {"DEC2BIN", {-512}, "1000000000"},
      {"DEC2BIN", {-513}, kNum},
      {"DEC2BIN", {-1}, "1111111111"},
      {"DEC2BIN", {-1, 3}, "1111111111"},  // places ignored for negatives
      {"DEC2BIN", {5, 8}, "00000101"},
      {"DEC2BIN", {5, 8.9}, "00000101"},
      {"DEC2BIN", {5, 2}, kNum},
      {"DEC2BIN", {5, 0}, kNum},
      {"DEC2BIN", {5, 11}, kNum},
      {"DEC2BIN", {2.9}, "10"},
      {"DEC2BIN", {" 6 "}, "110"},
      {"DEC2BIN", {true}, kVal},
      {"DEC2BIN", {"abc"}, kVal},
      {"DEC2HEX", {255, 4}, "00FF"},
      {"DEC2HEX", {0}, "0"},
      {"DEC2HEX", {-549755813888.0}, "8000000000"},
      {"DEC2HEX", {549755813888.0}, kNum},
      {"DEC2HEX", {1e16}, kNum},
      {"DEC2OCT", {-1}, "7777777777"},
      {"DEC2OCT", {536870911}, "3777777777"},
  });
  // An omitted places argument is no places; an empty cell by reference reads 0.
  EXPECT_VALUE(call("DEC2BIN", {Arg::val(5), Arg::val(Value())}), Value("101"));
  // Zero places is refused just as in the table row with 5 and 0, so the two calls here differ
  // only in how the empty is passed.
  EXPECT_VALUE(call("DEC2BIN", {Arg::val(5), Arg::ref(Value())}), Value(kNum));
}

// Operands are whole numbers from 0 to 2^48 - 1 = 281474976710655, and a shifted result must stay
// in that range too: 1 shifted left by 47 fits, by 48 does not. A negative shift goes the other
// way, so 5 shifted left by -1 is 2 and shifted right by -1 is 10.
TEST(BitOperations, Values) {
  // Doubles hold whole numbers exactly up to 2^53, so this value and the 48-bit operands lose
  // nothing.
  const double k47 = 140737488355328.0;  // 2^47
  // The shift amount has its own limit of 53 either way: a right shift of 53 gives 0, while a left
  // shift of -54 is kNum although its bits would also run out. A fractional shift is cut, 2.7 to
  // 2, but a fractional operand such as 1.5 is refused.
  run({
      {"BITAND", {12, 10}, 8.0},
      {"BITOR", {12, 10}, 14.0},
      {"BITXOR", {12, 10}, 6.0},
      {"BITAND", {281474976710655.0, 281474976710655.0}, 281474976710655.0},
      {"BITAND", {281474976710656.0, 1}, kNum},
      {"BITAND", {-1, 1}, kNum},
      {"BITOR", {1.5, 1}, kNum},
      {"BITXOR", {1, "x"}, kVal},
      {"BITLSHIFT", {1, 47}, k47},
      {"BITLSHIFT", {1, 48}, kNum},
      {"BITLSHIFT", {5, -1}, 2.0},
      {"BITRSHIFT", {5, -1}, 10.0},
      {"BITLSHIFT", {1, 54}, kNum},
      {"BITLSHIFT", {1, -54}, kNum},
      {"BITRSHIFT", {1, 53}, 0.0},
      {"BITRSHIFT", {13, 2.7}, 3.0},
      {"BITLSHIFT", {13, 0}, 13.0},
  });
}

// The second argument defaults to 0, which is why DELTA of 0 alone is 1. Equality is exact, so 1
// and 1.0000000000000002 differ, and GESTEP counts reaching the step as passing it.
TEST(Steps, DeltaAndGestep) {
  run({
      {"DELTA", {5}, 0.0},
      {"DELTA", {0}, 1.0},
      {"DELTA", {1, 1.0000000000000002}, 0.0},
      {"DELTA", {2, 2}, 1.0},
      {"GESTEP", {-1}, 0.0},
      {"GESTEP", {0}, 1.0},
      {"GESTEP", {5, 5}, 1.0},
      {"GESTEP", {4.99, 5}, 0.0},
      {"DELTA", {"x"}, kVal},
  });
}

// With two arguments ERF is the difference erf(b) - erf(a): 1 and 2 give about 0.99532 - 0.84270 =
// 0.15262, and equal bounds give 0. Subtracting close values loses leading digits, hence the
// looser tolerance there. 0.49 and 0.5 lie on either side of the change of method.
TEST(ErrorFunction, Values) {
  constexpr double kTol = 1e-14;
  // Negative input follows symmetry: erf(-x) = -erf(x) and erfc(-x) = 2 - erfc(x). The tail at 6
  // is about 2.2e-17, smaller than the spacing of doubles just below 1, so computing it as 1 -
  // erf(6) would round to 0.
  run({
      {"ERF", {0}, 0.0},
      {"ERF", {0.1}, 0.1124629160182849, kTol},
      {"ERF", {0.49}, 0.5116682611885232, kTol},  // series
      {"ERF", {0.5}, 0.5204998778130465, kTol},   // incomplete gamma
      {"ERF", {1}, 0.8427007929497149, kTol},
      {"ERF", {-1}, -0.8427007929497149, kTol},
      {"ERF", {2.5}, 0.999593047982555, kTol},
      {"ERF", {1, 1}, 0.0},
      {"ERF", {1, 2}, 0.15262147206923787, 1e-13},
      {"ERF.PRECISE", {1}, 0.8427007929497149, kTol},
      {"ERFC", {0}, 1.0},
      {"ERFC", {0.3}, 0.6713732405408726, kTol},
      {"ERFC", {1}, 0.15729920705028513, kTol},
      {"ERFC", {-1}, 1.8427007929497148, kTol},
      {"ERFC", {3}, 2.209049699858544e-05, 1e-12},
      {"ERFC.PRECISE", {6}, 2.1519736712498913e-17, 1e-10},
      {"ERF", {"x"}, kVal},
  });
}

TEST(Bessel, Values) {
  constexpr double kTol = 1e-9;
  run({
      {"BESSELJ", {1, 0}, 0.7651976865579666, kTol},
      {"BESSELJ", {1, 1}, 0.4400505857449335, kTol},
      {"BESSELJ", {-1, 1}, -0.4400505857449335, kTol},
      {"BESSELJ", {1, 1.9}, 0.4400505857449335, kTol},
      {"BESSELJ", {2.5, 3}, 0.21660039103911352, kTol},
      {"BESSELJ", {10, 2}, 0.2546303136851206, kTol},
      {"BESSELJ", {30, 0}, -0.08636798358104021, kTol},
      {"BESSELJ", {100, 5}, -0.07419573696451393, kTol},
      {"BESSELJ", {1, -1}, kNum},
      {"BESSELJ", {1, 100001}, kNum},
      {"BESSELY", {1, 0}, 0.08825696421567696, kTol},
      {"BESSELY", {1, 1}, -0.7812128213002887, kTol},
      {"BESSELY", {2.5, 3}, -0.756055496753671, kTol},
      {"BESSELY", {10, 2}, -0.0058680824422086145, 1e-7},
      {"BESSELY", {0.1, 0}, -1.5342386513503667, kTol},
      {"BESSELY", {25, 1}, -0.09882996478323741, kTol},
      {"BESSELY", {30, 0}, -0.11729573168666403, kTol},  // asymptotic branch
      {"BESSELY", {30, 1}, 0.08442557066174723, kTol},
      {"BESSELY", {26, 4}, 0.05912892711095808, kTol},
      {"BESSELY", {0, 0}, kNum},
      {"BESSELY", {-1, 0}, kNum},
      {"BESSELI", {0, 0}, 1.0},
      {"BESSELI", {0, 3}, 0.0},
      {"BESSELI", {1, 0}, 1.2660658777520084, kTol},
      {"BESSELI", {2, 1}, 1.590636854637329, kTol},
      {"BESSELI", {-2, 1}, -1.590636854637329, kTol},
      {"BESSELI", {1.5, 3}, 0.0807741130160923, kTol},
      {"BESSELI", {10, 0}, 2815.7166284662544, kTol},
      {"BESSELI", {0.01, 2}, 1.2500104166992188e-05, kTol},
      {"BESSELK", {1, 0}, 0.42102443824070834, kTol},
      {"BESSELK", {1, 1}, 0.6019072301972346, kTol},
      {"BESSELK", {1, 2}, 1.6248388986351774, kTol},
      {"BESSELK", {2.5, 3}, 0.2682271463934492, kTol},
      {"BESSELK", {0.1, 0}, 2.4270690247020164, kTol},
      {"BESSELK", {10, 1}, 1.8648773453825585e-05, kTol},
      {"BESSELK", {0, 0}, kNum},
  });
  // Orders above |x|, where J falls far below its O(1) terms, keep full relative
  // accuracy (references: mpmath).
  const std::pair<std::vector<double>, double> small_values[] = {
      {{1.5, 20}, 1.268997218933256e-21},   {{10, 30}, 1.551096078257467e-12},
      {{25, 40}, 1.6745774155622661e-06},   {{-3, 7}, -0.0025472944518046938},
      {{50, 80}, 2.8051557721833452e-11},   {{100, 101}, 0.07748942126868533},
      {{1, 100}, 8.431828789626709e-189},   {{0.5, 3}, 0.002563729994587244},
      {{30, 31}, 0.10234163316260964},      {{1000, 1200}, 8.350877895024654e-39},
      {{7, 12}, 0.002655620035894568},
  };
  // These references go down to about 1e-189, where a fixed tolerance of 1e-9 would accept plain
  // 0. Scaling the bound by the expected value demands about 13 correct digits at any size.
  for (const auto& [xn, want] : small_values) {
    const double got = callv("BESSELJ", {xn[0], xn[1]}).as_number();
    EXPECT_NEAR(got, want, 1e-13 * std::fabs(want)) << xn[0] << " " << xn[1];
  }
  // At x = 0 the function is exactly 1 for order 0 and 0 for higher orders, so no tolerance is
  // given.
  EXPECT_VALUE(callv("BESSELJ", {0, 0}), Value(1));
  EXPECT_VALUE(callv("BESSELJ", {0, 3}), Value(0));
  // Beyond 4,000,000 points the asymptotic expansion takes over (|x| about 2e6).
  EXPECT_NEAR(callv("BESSELJ", {3e6, 0}).as_number(), -0.00013053162249034237, 1e-12);
  // The recurrence identity K2 = K0 + 2 K1 at x = 1.
  const double k0 = callv("BESSELK", {1, 0}).as_number(), k1 = callv("BESSELK", {1, 1}).as_number();
  // The general step is K(n+1) = K(n-1) + (2n / x) K(n), which for n = 1 and x = 1 gives the
  // factor 2: 0.42102 + 2 * 0.60191 = 1.62484. EXPECT_DOUBLE_EQ allows 4 units in the last place,
  // so the results must agree almost to the bit.
  EXPECT_DOUBLE_EQ(callv("BESSELK", {1, 2}).as_number(), k0 + 2 * k1);
}

}  // namespace engineering_test
