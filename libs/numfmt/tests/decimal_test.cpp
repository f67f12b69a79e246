/*
 * Checks how doubles become decimal digits and how those digits become text. Tables pin the
 * hand-picked edge cases, while seeded random loops compare decimal_digits with reference_digits,
 * a separate rounding of the C library's full expansion; digits_text brings both sides into one
 * comparable string. The later tests follow the digits into fixed and fixed_from_digits, then into
 * General text of a limited width. The last test holds the two General formatters,
 * format_general_shortest and format_general_digits, against each other.
 */
#include "numfmt/decimal.h"

#include <gtest/gtest.h>

#include "general_fit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

namespace decimal_test {

using namespace numfmt::decimal;

// The digits are stored as values 0 to 9, so each is shifted to its character. The exponent
// belongs to the first digit: 0.25 reads "250000000000000e-1", meaning 2.5 times 10^-1.
std::string digits_text(const Digits15& d) {
  std::string s;
  for (auto v : d.digits) s += static_cast<char>('0' + v);
  return s + "e" + std::to_string(d.exponent);
}

TEST(SignificantDigits, CorrectlyRoundedTiesToEven) {
  // 0.125 and 0.375 are exact in binary, so these are true ties: 0.125 stays at 0.12 because 2 is
  // even, and 0.375 rises to 0.38 because 7 is odd.
  EXPECT_EQ(significant_digits(2, 0.125), (SigDigits{{1, 2}, -1}));
  EXPECT_EQ(significant_digits(2, 0.375), (SigDigits{{3, 8}, -1}));
  EXPECT_EQ(significant_digits(3, 12345.0), (SigDigits{{1, 2, 3}, 4}));
  // Rounding 9.6 to one digit carries out of the only digit, so the result is 1 with the exponent
  // raised from 0 to 1.
  EXPECT_EQ(significant_digits(1, 9.6), (SigDigits{{1}, 1}));
}

struct DigitsCase {
  double x;
  std::string want;  // 15 digits and exponent, worked out with exact decimal arithmetic
};

TEST(DecimalDigits, FifteenDigitsExactHalvesTowardZero) {
  // Zero, negative and non-finite inputs are all expected to give fifteen zeros with exponent 0,
  // so a caller has to pass the magnitude and deal with the sign itself. Of the tie rows,
  // 1000000000000015 is the one that tells the two rules apart: toward zero keeps the last digit
  // at 1, while ties-to-even would make it 2.
  const std::vector<DigitsCase> cases = {
      {0.0, "000000000000000e0"},
      {-1.0, "000000000000000e0"},
      {std::numeric_limits<double>::infinity(), "000000000000000e0"},
      {std::numeric_limits<double>::quiet_NaN(), "000000000000000e0"},
      {0.25, "250000000000000e-1"},
      {0.1 + 0.2, "300000000000000e-1"},
      // Exact ties at the 16th digit go toward zero, not to even.
      {1000000000000005.0, "100000000000000e15"},
      {1000000000000015.0, "100000000000001e15"},
      {1000000000000006.0, "100000000000001e15"},
      // The 16-digit form ends in 5 but the exact value is not a tie.
      {2.455849808209725, "245584980820973e0"},
      {3.762556148825985, "376255614882598e0"},
      {6.078808382102325, "607880838210233e0"},
      {4.755608724472235, "475560872447223e0"},
      // Carry out of the first digit.
      {9.999999999999999, "100000000000000e1"},
      {1.005, "100500000000000e0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(digits_text(decimal_digits(c.x)), c.want);
  }
}

// Reference: every decimal digit of x from the C library, rounded to 15 by hand with
// exact halves toward zero.
std::string reference_digits(double x) {
  // A finite double has at most 767 significant decimal digits, so the 800 printed here hold its
  // exact value and leave nothing for snprintf to round. The argument must be finite, because
  // "inf" or "nan" would leave no digits to index below; the callers skip such values.
  static char buf[1024];
  std::snprintf(buf, sizeof buf, "%.799e", x);
  std::string all;
  const char* p = buf;
  // Only digits are kept, which drops the decimal point. The loop stops on the 'e', so p + 1 is
  // the signed exponent that atoi reads next.
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') all += *p;
  int e = std::atoi(p + 1);
  std::string d = all.substr(0, 15);
  // The 16th digit alone cannot tell a tie from a value just above it. A 5 rounds up only if some
  // later digit is not zero; a 5 followed by zeros alone is an exact half and stays down.
  bool up = all[15] > '5' || (all[15] == '5' && all.find_first_not_of('0', 16) != std::string::npos);
  if (up) {
    // The carry turns trailing nines into zeros until it meets a digit it can raise. If all
    // fifteen were nines, i ends at -1 and d is all zeros, so a leading 1 is put in front and the
    // exponent grows by one: 9.99999999999999|9 becomes 1.00000000000000e1.
    int i = 14;
    while (i >= 0 && d[static_cast<std::size_t>(i)] == '9') d[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) {
      ++d[static_cast<std::size_t>(i)];
    } else {
      d = "1" + d.substr(0, 14);
      ++e;
    }
  }
  return d + "e" + std::to_string(e);
}

TEST(DecimalDigits, AgreesWithExactReference) {
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<std::uint64_t> bits;
  std::uniform_int_distribution<int> exp(-300, 300), digit(0, 9);
  char text[64];
  for (int i = 0; i < 30000; ++i) {
    double x;
    if (i % 3 == 0) {
      // Any finite positive double.
      std::uint64_t b = bits(rng) & 0x7FFFFFFFFFFFFFFFull;
      // The mask above cleared the sign bit, so the pattern is never negative. Patterns for
      // infinity, NaN and zero can still come up and are skipped, since reference_digits needs a
      // finite value.
      std::memcpy(&x, &b, sizeof x);
      if (!std::isfinite(x) || x == 0) continue;
    } else {
      // Near a 15-digit half-way point: 16 digits ending in 5, and its neighbours.
      std::string m = std::to_string(1 + digit(rng)) + ".";
      for (int k = 0; k < 14; ++k) m += static_cast<char>('0' + digit(rng));
      m += '5';
      // Odd rounds use exponents from -300 to 300, even rounds only -15 to 15. In the small range,
      // values such as 100000000000000.5 are exact in binary, so real ties occur and not just near
      // misses.
      std::snprintf(text, sizeof text, "%se%d", m.c_str(), i % 2 ? exp(rng) : exp(rng) / 20);
      x = std::strtod(text, nullptr);
      // Rounds with i % 5 of 1 or 2 move one double down or up, to land just beside the half-way
      // point; the rest keep the value strtod gave.
      if (i % 5 == 1) x = std::nextafter(x, 0.0);
      if (i % 5 == 2) x = std::nextafter(x, 1e308);
      if (!std::isfinite(x) || x == 0) continue;
    }
    ASSERT_EQ(digits_text(decimal_digits(x)), reference_digits(x)) << text << " " << x;
  }
  // Powers of two and their neighbours, where the rounding interval is lopsided.
  for (int e = -1074; e <= 1023; ++e) {
    // The exponents run from the smallest subnormal, 2^-1074, to the largest finite power of two.
    // The lower neighbour of the first is zero, which the check below skips.
    double p = std::ldexp(1.0, e);
    for (double x : {p, std::nextafter(p, 0.0), std::nextafter(p, 1e308), p * 1.5}) {
      if (!std::isfinite(x) || x == 0) continue;
      ASSERT_EQ(digits_text(decimal_digits(x)), reference_digits(x)) << x;
    }
  }
}

struct FixedCase {
  int places;
  double x;
  std::string int_digits, frac_digits;
};

TEST(Fixed, RoundsTheFifteenDigitsHalfUp) {
  // Rounding happens twice. The double nearest 1.005 lies slightly below it, but its fifteen
  // digits are 100500000000000, and half-up on those gives 1.01. A zero integer part is an empty
  // string, not "0", and places past the fifteenth digit fill with zeros, as in
  // 123456789012346000.
  const std::vector<FixedCase> cases = {
      {2, 1.005, "1", "01"},
      {2, 9.995, "10", "00"},
      {0, 0.5, "1", ""},
      {0, 0.49, "", ""},
      {1, 0.05, "", "1"},
      {1, 0.04, "", "0"},
      {1, 0.004, "", "0"},
      {0, 1e20, "100000000000000000000", ""},
      {2, 123456789012345678.0, "123456789012346000", "00"},
      {3, 0.0, "", "000"},
      {2, -1.0, "", "00"},
      {2, std::numeric_limits<double>::quiet_NaN(), "", "00"},
      {3, 0.000001, "", "000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.places << " " << c.x);
    Fixed f = fixed(c.places, c.x);
    EXPECT_EQ(f.int_digits, c.int_digits);
    EXPECT_EQ(f.frac_digits, c.frac_digits);
  }
}

TEST(Fixed, ManyPlaces) {
  Fixed f = fixed(405, 0.5);
  ASSERT_EQ(f.frac_digits.size(), 405u);
  EXPECT_EQ(f.frac_digits[0], '5');
  EXPECT_EQ(f.frac_digits.find_first_not_of('0', 1), std::string::npos);
  // A request above kMaxFixedPlaces is cut to that limit instead of failing.
  Fixed capped = fixed(5000, 1.0);
  EXPECT_EQ(capped.int_digits, "1");
  EXPECT_EQ(capped.frac_digits.size(), static_cast<std::size_t>(kMaxFixedPlaces));
  Fixed tiny = fixed(400, 1e-300);
  ASSERT_EQ(tiny.frac_digits.size(), 400u);
  // 1e-300 has its only non-zero digit at the 300th decimal place, which is index 299.
  EXPECT_EQ(tiny.frac_digits[299], '1');
}

TEST(FixedFromDigits, ExponentShiftsThePlaces) {
  Digits15 d = decimal_digits(12345.0);
  // The second argument stands in for the digits' own exponent, which is 4 here. With 1 the digits
  // read 12.345 and give 12.3; with -1 they read 0.12345 and give 0.1; with -2 they read 0.012345,
  // which leaves 0.0.
  EXPECT_EQ(fixed_from_digits(d, 1, 1), (Fixed{"12", "3"}));
  EXPECT_EQ(fixed_from_digits(d, -1, 1), (Fixed{"", "1"}));
  EXPECT_EQ(fixed_from_digits(d, -2, 1), (Fixed{"", "0"}));
}

struct GeneralCase {
  int width;
  double x;
  std::optional<std::string> want;
};

TEST(FormatGeneralFit, Widths) {
  const double inf = std::numeric_limits<double>::infinity();
  // An empty optional means no text fits or the value is not finite. 123456 shows plain at width
  // 6, as "1E+05" at width 5, and not at all at width 3. The sign counts: "-1.2346E+11" fills all
  // 11 places. At width 2, 0.5 loses its decimals and rounds up to "1".
  const std::vector<GeneralCase> cases = {
      {11, 0.0, "0"},
      {1, 0.0, "0"},
      {0, 0.0, std::nullopt},
      {11, -0.0, "0"},
      {11, inf, std::nullopt},
      {11, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {5, 123456.0, "1E+05"},
      {6, 123456.0, "123456"},
      {3, 123456.0, std::nullopt},
      {11, 9.9999999999999, "10"},
      {11, 99999999999.9, "1E+11"},
      {11, -123456789012.0, "-1.2346E+11"},
      {11, 1e-300, "1E-300"},
      {11, 0.00012345678901, "0.000123457"},
      {11, 0.00005, "5E-05"},
      {11, 1e15, "1E+15"},
      {11, 123456.7890123, "123456.789"},
      {2, 12345.0, std::nullopt},
      {2, 0.5, "1"},
      {10, -1.5, "-1.5"},
      {20, 1.0 / 3.0, "0.333333333333333"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.x);
    EXPECT_EQ(format_general_fit(c.width, c.x), c.want);
  }
}

TEST(FormatGeneralFit, NeverExceedsTheWidth) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> mant(1.0, 10.0);
  std::uniform_int_distribution<int> exp(-320, 308), width(0, 20), sign(0, 1);
  for (int i = 0; i < 20000; ++i) {
    double x = mant(rng) * std::pow(10.0, exp(rng)) * (sign(rng) ? -1 : 1);
    if (!std::isfinite(x)) continue;
    int w = width(rng);
    auto t = format_general_fit(w, x);
    if (t) {
      ASSERT_LE(static_cast<int>(t->size()), w) << x;
    }
    if (w >= 11) {
      ASSERT_TRUE(t.has_value()) << x;
    }
  }
}

// The shortcut from the shortest digits must give the text of the 15-digit rounding
// wherever it answers, and answer for the common numbers.
TEST(FormatGeneralFit, ShortestDigitsGiveTheTextOfTheRounding) {
  std::mt19937_64 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // The first digit is never 0, so m has exactly the requested number of digits and exp is the
  // power of ten of the first one: digits 123 with exp 2 give 123.
  auto decimal = [&](int digits, int exp) {
    std::uint64_t m = 0;
    for (int i = 0; i < digits; ++i) m = m * 10 + static_cast<std::uint64_t>(pick(i == 0 ? 1 : 0, 9));
    return static_cast<double>(m) * std::pow(10.0, exp - digits + 1);
  };
  const struct {
    const char* name;
    std::function<double()> make;
    // The least share of runs the shortcut must answer. Without it, a shortcut that always
    // declined would pass, because declined runs are not compared.
    int min_hits_percent;
  } cases[] = {
      {"random bits",
       [&] {
         double x;
         const std::uint64_t bits = rng();
         std::memcpy(&x, &bits, sizeof x);
         return x;
       },
       0},
      {"decimals of 1 to 15 digits", [&] { return decimal(pick(1, 15), pick(-5, 15)); }, 40},
      {"decimals of 16 and 17 digits", [&] { return decimal(pick(16, 17), pick(-5, 15)); }, 0},
      {"integers", [&] { return static_cast<double>(rng() >> pick(10, 63)); }, 60},
      {"thousandths", [&] { return static_cast<double>(rng() % 1000000) * 0.001; }, 60},
      {"near the edges of plain notation",
       [&] {
         const double edges[] = {1e-4, 1e15, 1e14, 1e-3, 1.0, 0.1};
         double x = edges[pick(0, 5)];
         // Walks up to three doubles to either side of the edge; k moves toward zero from both
         // signs, and its sign picks the direction.
         for (int k = pick(-3, 3); k != 0; k += k > 0 ? -1 : 1) x = std::nextafter(x, k > 0 ? 1e300 : 0.0);
         return x;
       },
       0},
      {"sums that miss their decimal", [&] { return decimal(pick(1, 8), pick(-3, 6)) + decimal(pick(1, 8), pick(-3, 6)); },
       20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int hits = 0;
    constexpr int kRuns = 40000;
    for (int i = 0; i < kRuns; ++i) {
      double x = c.make();
      if (pick(0, 1)) x = -x;
      const int width = i % 3 == 0 ? 21 : i % 3 == 1 ? 11 : pick(0, 30);
      // The "<" already in the buffers shows that the formatters append to what is there, and that
      // a refusal must leave the buffer untouched.
      std::string fast = "<", slow = "<";
      if (!format_general_shortest(width, x, fast)) {
        ASSERT_EQ(fast, "<") << x;
        continue;
      }
      ++hits;
      ASSERT_TRUE(format_general_digits(width, x, slow)) << x << " width " << width;
      ASSERT_EQ(fast, slow) << x << " width " << width;
    }
    // Both sides are multiplied out to stay in integers: 40 percent of 40000 runs asks for at
    // least 16000 hits.
    EXPECT_GE(hits * 100, c.min_hits_percent * kRuns) << hits;
  }
}

}  // namespace decimal_test
