// Financial table rows and the time-value-of-money and cash-flow functions.
// Expected values were computed independently with mpmath (40 digits): closed forms
// for the annuity functions, a simulated loan for IPMT/PPMT/CUMIPMT/CUMPRINC and a
// root finder for RATE/IRR/XIRR.
#include "functions/financial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <string>

#include "test_support.h"

namespace financial_test {

using namespace fntest;
using functions::Category;
using functions::FnSpec;

using Case = ValueCase;

std::vector<Arg> direct(const std::vector<Value>& vals) {
  std::vector<Arg> out;
  for (const Value& v : vals) out.push_back(Arg::val(v));
  return out;
}

// Uses 1e-12 as the tolerance. Rows with a fourth element, as the solver cases have, bring their
// own.
void run(const std::vector<Case>& cases) { run_values(cases, 1e-12); }

// Long cash-flow series: the solver's root is proved by a sign change and polished to
// full precision (references: mpmath bisection at 40 digits).
TEST(Financial, LongSeriesRatesToFullPrecision) {
  // Builds a one-row series of a first flow, n equal flows and an optional final one: 301 elements
  // for n = 300 without a last flow, 502 for n = 500 with one.
  auto flows = [](double first, double each, int n, std::optional<double> last) {
    std::vector<Value> v{Value(first)};
    for (int i = 0; i < n; ++i) v.emplace_back(each);
    if (last) v.emplace_back(*last);
    return Value(core::value::Array::row(std::move(v)));
  };
  // The RATE row has a simple check: over 400 periods the loan is almost a perpetuity, whose rate
  // is 35 / 250 = 0.14.
  run_values({
      {"IRR", {flows(-1000, 12, 300, std::nullopt)}, 0.011625694915121576, 1e-13},
      {"IRR", {flows(-5000, 40, 500, 1000.0)}, 0.007872364781214137, 1e-13},
      {"RATE", {400, 35, -250, 0}, 0.14, 1e-13},
  });
  // Every term from 1 to 400 finds the true root, not a point near -1.
  for (int n = 1; n <= 400; ++n) {
    const Value got = callv("RATE", {n, 35, -250, 0});
    ASSERT_TRUE(got.is_number()) << n;
    // q is the growth over the whole term. The division by r below is fine because the root is
    // never 0: that would need 35 n = 250, which no whole n satisfies.
    const double r = got.as_number(), q = std::pow(1 + r, n);
    EXPECT_GT(r, -0.9) << n;  // n = 1 has its root at -0.86
    // Puts the rate back into the balance equation and measures the remainder against the
    // payments' term. An absolute bound would not work over this range, since q is 0.14 for n = 1
    // but about 6e22 for n = 400.
    EXPECT_LT(std::fabs(-250 * q + 35 * (q - 1) / r), 1e-9 * 35 * std::fabs((q - 1) / r)) << n;
  }
}

TEST(FinancialTable, RowsInOrder) {
  static const char* const kNames[] = {
      "PMT",       "IPMT",      "PPMT",       "PV",         "FV",         "NPER",     "RATE",      "CUMIPMT",
      "CUMPRINC",  "NPV",       "XNPV",       "IRR",        "XIRR",       "MIRR",     "FVSCHEDULE", "EFFECT",
      "NOMINAL",   "ISPMT",     "PDURATION",  "RRI",        "DOLLARDE",   "DOLLARFR", "SLN",       "SYD",
      "DB",        "DDB",       "VDB",        "AMORLINC",   "AMORDEGRC",  "ACCRINT",  "ACCRINTM",  "COUPDAYBS",
      "COUPDAYS",  "COUPDAYSNC", "COUPNCD",   "COUPPCD",    "COUPNUM",    "DISC",     "PRICEDISC", "YIELDDISC",
      "INTRATE",   "RECEIVED",  "TBILLPRICE", "TBILLYIELD", "TBILLEQ",    "PRICEMAT", "YIELDMAT",  "PRICE",
      "YIELD",     "DURATION",  "MDURATION",  "ODDFPRICE",  "ODDFYIELD",  "ODDLPRICE", "ODDLYIELD", "EUROCONVERT"};
  const auto rows = functions::financial::specs();
  // Has to be an assertion that stops the test, because the loop indexes kNames by the row number.
  ASSERT_EQ(rows.size(), std::size(kNames));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const FnSpec& r = rows[i];
    EXPECT_EQ(r.name, kNames[i]);
    EXPECT_EQ(r.category, r.name == "EUROCONVERT" ? Category::AddIn : Category::Financial) << r.name;
    EXPECT_FALSE(r.is_volatile) << r.name;
    EXPECT_TRUE(r.signature.starts_with(std::string(r.name) + "(")) << r.signature;
    EXPECT_TRUE(r.signature.ends_with(")")) << r.signature;
    // The signature text and the argument limit must agree: it ends in ", ...)" exactly when the
    // row is unbounded, and the next check allows that for NPV alone.
    EXPECT_EQ(r.signature.ends_with(", ...)"), r.max_args == functions::kUnbounded) << r.name;
    EXPECT_EQ(r.max_args == functions::kUnbounded, r.name == "NPV") << r.name;
    EXPECT_TRUE(r.description.ends_with(".")) << r.name;
    EXPECT_LE(r.min_args, r.max_args) << r.name;
    // Compares addresses, not contents: lookup must return the row inside the registry's table and
    // not a copy.
    EXPECT_EQ(functions::lookup_function(r.name), &functions::registry::table().rows[functions::registry::table().by_name.at(r.name)]);
  }
}

TEST(FinancialTable, LiftMasksOfCashFlowRows) {
  // Cash-flow lists are taken whole; only the scalar positions are lifted.
  struct Mask {
    const char* name;
    std::vector<bool> lifted;  // positions 0..n-1
  };
  // In XIRR, for example, flows and dates are whole lists and only the guess in position 2 is
  // lifted. NPV takes any number of values, and positions 1 to 3 sample that open tail.
  const Mask kMasks[] = {{"NPV", {true, false, false, false}}, {"XNPV", {true, false, false}},
                         {"IRR", {false, true}},              {"XIRR", {false, false, true}},
                         {"MIRR", {false, true, true}},       {"FVSCHEDULE", {true, false}},
                         {"PMT", {true, true, true, true, true}}};
  for (const Mask& m : kMasks) {
    const FnSpec* r = functions::lookup_function(m.name);
    ASSERT_NE(r, nullptr);
    // Checks just the positions listed in the mask, so a row may accept more arguments than are
    // tested here.
    for (std::size_t i = 0; i < m.lifted.size(); ++i) EXPECT_EQ(r->lifted(i), m.lifted[i]) << m.name << " " << i;
  }
}

// Money received is positive and money paid negative, so a positive loan gives a negative payment.
// A type of 1 moves payments to the start of the period, which is why the first IPMT of such a
// loan is 0: no interest has built up yet.
TEST(Annuity, Values) {
  // Rate 0 needs its own rows because the annuity formula would divide by it; the result is then
  // plain arithmetic. PMT is -1200 / 12 = -100, FV is 50 + 5 * 100 = 550, NPER solves 1000 - 100 n
  // - 200 = 0 for n = 8, and PPMT is -(1000 + 200) / 10 = -120.
  run({
      {"PMT", {0.004166666666666667, 360, 200000}, -1073.643246024278},
      {"PMT", {0.08, 10, 10000, 5000, 1}, -1699.4836393112328},
      {"PMT", {0, 12, 1200}, -100.0},
      {"PMT", {-0.02, 5, 1000}, -188.1615930803223},
      {"PMT", {0.01, 12, 10000, 0, 1}, -879.6909770132843},
      {"PMT", {0.01, 12, 10000, 0, 2}, -879.6909770132843},  // any non-zero type is 1
      {"FV", {0.005, 120, -100, -1000, 1}, 18289.27108808181},
      {"FV", {0.1, 5, -100}, 610.51},
      {"FV", {0, 5, -100, -50}, 550.0},
      {"PV", {0.006666666666666667, 240, 500}, -59777.14585118802},
      {"PV", {0.07, 10, -1000, 5000, 1}, 4973.485788124295},
      {"PV", {0, 10, -100, -5}, 1005.0},
      {"NPER", {0.01, -100, 1000}, 10.588644459423236},
      {"NPER", {0.01, -100, -1000, 10000, 1}, 59.673865674294625},
      {"NPER", {0, -100, 1000, -200}, 8.0},
      {"IPMT", {0.008333333333333333, 3, 36, 8000}, -63.46218956645472},
      {"IPMT", {0.1, 3, 3, 8000}, -292.4471299093656},
      {"IPMT", {0.05, 2, 10, 1000, 0, 1}, -43.8331154778354},
      {"IPMT", {0.01, 1, 12, 1000, 0, 1}, 0.0},
      {"IPMT", {0, 5, 12, 1000}, 0.0},
      {"IPMT", {0.01, 2.5, 12, 1000}, -8.814316249910409},  // per is not rounded
      {"PPMT", {0.008333333333333333, 1, 24, 2000}, -75.62318600836635},
      {"PPMT", {0.08, 10, 10, 200000}, -27598.053462421376},
      {"PPMT", {0, 7, 10, 1000, 200}, -120.0},
  });
}

// The period must lie from 1 to the number of periods, so 0.5 and 12.5 of 12 are refused, although
// a fraction inside the range is accepted above. NPER fails when no term solves the equation: a
// loan of 10000 at 10% gains 1000 interest a period, more than the payment of 100.
TEST(Annuity, Errors) {
  run({
      {"PMT", {0.1, 0, 1000}, kNum},
      {"PMT", {"x", 10, 1000}, kVal},
      {"PMT", {0.1, kNA, 1000}, kNA},
      {"IPMT", {0.1, 1, 0, 1000}, kNum},
      {"IPMT", {0.1, 0.5, 12, 1000}, kNum},
      {"IPMT", {0.1, 12.5, 12, 1000}, kNum},
      {"PPMT", {0.1, 13, 12, 1000}, kNum},
      {"NPER", {0, 0, 100}, kNum},
      {"NPER", {-1, -100, 1000}, kNum},
      {"NPER", {0.1, 100, -1000}, kNum},    // d = r pv + pmt = 0
      {"NPER", {0.1, -100, 10000}, kNum},   // the payment never covers the interest
  });
}

TEST(Annuity, OmittedArgumentReadsZeroNotDefault) {
  // PMT(r, n, pv, , 1): the omitted fv reads as 0; RATE(n, pmt, pv, , , ) keeps no default guess.
  EXPECT_NEAR_VALUE(call("PMT", {Arg::val(0.01), Arg::val(12), Arg::val(10000), Arg::val(Value()), Arg::val(1)}),
                    Value(-879.6909770132843), 1e-12);
}

TEST(RateSolver, Values) {
  // The 360-period loan appears with and without a guess and must reach the same root. The row
  // without payments has a closed form: 100 grows to 200 in 10 periods, so the rate is 2^(1/10) -
  // 1 = 0.0717735.
  run({
      {"RATE", {12, -100, 1000}, 0.029228540769133695, 1e-9},
      {"RATE", {48, -200, 8000}, 0.007701472488202044, 1e-9},
      {"RATE", {10, -1000, 0, 15000, 1}, 0.07256740210925881, 1e-9},
      {"RATE", {360, -1073.64, 200000, 0, 0, 0.004}, 0.004166644536345542, 1e-9},
      {"RATE", {360, -1073.64, 200000}, 0.004166644536345542, 1e-9},
      {"RATE", {10, 0, -100, 200}, 0.07177346253629313, 1e-9},
      // Long terms: F's terms reach 1e13, so a small |F| near -1 is no root.
      {"RATE", {200, 35, -250, 0}, 0.13999999999941769, 1e-14},
      {"RATE", {159, 35, -250, 0}, 0.13999999987461180, 1e-14},
      {"RATE", {300, -10, 1000}, 0.009395170016491712, 1e-14},
      {"RATE", {360, -1073.64, 200000}, 0.004166644536345542, 1e-14},
  });
}

TEST(RateSolver, NoRateIsNumError) {
  // A term of zero or less is refused. In the other rows the flows share one sign, so no rate can
  // bring their sum to zero, and the solver must report that instead of returning its last
  // estimate.
  run({
      {"RATE", {0, -100, 1000}, kNum},
      {"RATE", {-3, -100, 1000}, kNum},
      // Payments and value of one sign: the balance never crosses zero.
      {"RATE", {10, 100, 1000, 100}, kNum},
      {"RATE", {10, -100, -1000, -100}, kNum},
      {"IRR", {row({100, 50})}, kNum},
      {"IRR", {row({-100, -50})}, kNum},
      {"XIRR", {row({100, 50}), row({40000, 40100})}, kNum},
  });
}

TEST(RateSolver, BracketFallbackWhenNewtonStalls) {
  // Direct check of the solver: a step function has no usable derivative, so only the
  // grid bisection can find its sign change at 0.3.
  auto step = [](double x) { return x < 0.3 ? 1.0 : -1.0; };
  // The starting guess 0.1 lies on the flat part left of the jump, where the slope is 0 and a
  // Newton step cannot be formed.
  auto r = functions::financial::solve_rate(step, 0.1);
  ASSERT_TRUE(r.has_value());
  EXPECT_NEAR(*r, 0.3, 1e-12);
  // No sign change anywhere on the grid.
  auto never = functions::financial::solve_rate([](double) { return 1.0; }, 0.1);
  // With a function that never changes sign, the fallback must end with an error as well, not with
  // an endpoint of its grid.
  ASSERT_FALSE(never.has_value());
  EXPECT_EQ(never.error(), CellError::Num);
}

TEST(Cumulative, Values) {
  // First and last period are both included. For period 1 the interest is 125000 * 0.0075 = 937.5,
  // and together with the principal of 68.278 it makes up the constant payment of 1005.778. Over
  // the full term the principal adds up to the loan, as the last row shows.
  run({
      {"CUMIPMT", {0.0075, 360, 125000, 13, 24, 0}, -11135.232130750843},
      {"CUMIPMT", {0.0075, 360, 125000, 1, 1, 0}, -937.5},
      {"CUMIPMT", {0.0075, 360, 125000, 1, 12, 1}, -10201.332884494608},
      {"CUMIPMT", {0.01, 12, 1000, 1.9, 2.2, 0}, -19.211512113216582},  // truncated to 1..2
      {"CUMPRINC", {0.0075, 360, 125000, 13, 24, 0}, -934.1071234208983},
      {"CUMPRINC", {0.0075, 360, 125000, 1, 1, 0}, -68.27827118097842},
      {"CUMPRINC", {0.05, 10, 1000, 1, 10, 1}, -1000.0},
  });
}

TEST(Cumulative, Errors) {
  // Stricter than the annuity functions: rate and loan must be positive, the periods must satisfy
  // 1 <= start <= end <= term, and the type must be exactly 0 or 1. PMT, by contrast, takes a type
  // of 2 as 1.
  run({
      {"CUMIPMT", {0.01, 12, 1000, 1, 13, 0}, kNum},
      {"CUMIPMT", {0, 12, 1000, 1, 2, 0}, kNum},
      {"CUMIPMT", {0.01, 12, -1000, 1, 2, 0}, kNum},
      {"CUMIPMT", {0.01, 12, 1000, 0, 2, 0}, kNum},
      {"CUMIPMT", {0.01, 12, 1000, 3, 2, 0}, kNum},
      {"CUMIPMT", {0.01, 12, 1000, 1, 2, 0.5}, kNum},
      {"CUMPRINC", {0.01, 12, 1000, 1, 2, 2}, kNum},
  });
}

TEST(NetPresentValue, Values) {
  // The first value is already discounted by one period, so a direct TRUE, counting as 1, gives 1
  // / 1.1. At a rate of -1 the discount factor is 0, hence the division error.
  run({
      {"NPV", {0.1, -10000, 3000, 4200, 6800}, 1188.443412335223},
      {"NPV", {0.08, row({8000, 9200, 10000, 12000, 14500})}, 41922.06155493237},
      {"NPV", {0.1, true}, 1 / 1.1},
      {"NPV", {0.1, Value()}, 0.0},
      {"NPV", {-1, 100}, kDiv},
      {"NPV", {0.1, "abc"}, kVal},
      {"NPV", {0.1, 1, kNA}, kNA},
  });
  // Referenced text and logicals are skipped, as are texts inside ranges.
  EXPECT_VALUE(call("NPV", {Arg::val(0.1), Arg::ref(row({"a", "b", "c"}))}), Value(0.0));
  // The same TRUE that counts as 1 when passed directly is ignored through a reference, and so is
  // text that looks like a number.
  EXPECT_VALUE(call("NPV", {Arg::val(0.1), Arg::ref("5"), Arg::ref(true)}), Value(0.0));
}

TEST(NetPresentValue, DatedFlows) {
  const Value dates = row({39448, 39508, 39751, 39859, 39904});
  const Value flows = row({-10000, 2750, 4250, 3250, 2750});
  // Each flow is discounted by its days since the first date over 365, so 39508 gives an exponent
  // of 60 / 365. Numeric text is read as a date and fractions of a day are dropped, so the second
  // row matches the first. Later dates may be out of order, as 20 before 15 shows, but none may
  // precede the first.
  run({
      {"XNPV", {0.09, flows, dates}, 2086.6476020315367},
      {"XNPV", {0.09, flows, row({39448, "39508", 39751.7, 39859, 39904})}, 2086.6476020315367},
      {"XIRR", {flows, dates}, 0.37336253351883153, 1e-9},
      {"XIRR", {flows, dates, 0.5}, 0.37336253351883153, 1e-9},
      {"XNPV", {0.09, row({100, 200}), row({10, 5})}, kNum},       // second date before the first
      {"XNPV", {0.09, row({-100, 50, 60}), row({10, 20, 15})}, -100 + 50 / std::pow(1.09, 10 / 365.0) + 60 / std::pow(1.09, 5 / 365.0)},
      {"XNPV", {0.09, row({100, 200, 300}), row({1, 2})}, kNum},   // unequal lengths
      {"XNPV", {0.09, row({100, Value()}), row({1, 2})}, kVal},    // an empty value
      {"XNPV", {0.09, row({100, 200}), row({1, true})}, kVal},
      {"XNPV", {0.09, row({100, 200}), row({1, "x"})}, kVal},
      {"XNPV", {0.09, row({100, kDiv}), row({1, 2})}, kDiv},
      {"XNPV", {-1, row({100, 200}), row({1, 2})}, kNum},
      {"XNPV", {0.09, row({100, 200}), row({-1, 2})}, kNum},
  });
}

TEST(InternalRate, Values) {
  // Skipped elements do not take up a period: -100, text, empty, 110 is solved as -100, 110 and
  // gives 0.1. If they held their places, 110 would fall three periods out and the rate would be
  // about 0.032. MIRR needs flows of both signs, so a lone payment or only receipts give a
  // division error.
  run({
      {"IRR", {row({-70000, 12000, 15000, 18000, 21000, 26000})}, 0.08663094803653161, 1e-9},
      {"IRR", {row({-70000, 12000, 15000, 18000, 21000})}, -0.021244848273410992, 1e-9},
      {"IRR", {row({-70000, 12000, 15000}), -0.1}, -0.44350694133474056, 1e-9},
      {"IRR", {row({-100, 110})}, 0.1, 1e-12},
      {"IRR", {row({-100, "x", Value(), 110})}, 0.1, 1e-12},  // text and empty elements skipped
      {"IRR", {row({-100, kNA, 110})}, kNA},
      {"IRR", {Value()}, kNum},
      {"MIRR", {row({-120000, 39000, 30000, 21000, 37000, 46000}), 0.1, 0.12}, 0.12609413036590514},
      {"MIRR", {row({-100}), 0.1, 0.1}, kDiv},
      {"MIRR", {row({100, 200}), 0.1, 0.1}, kDiv},
  });
}

TEST(Rates, Values) {
  // FVSCHEDULE multiplies the growth factors, 1.09 * 1.11 * 1.1 = 1.33089, and an empty rate
  // counts as 0: 100 * 1.1 * 1.2 = 132. EFFECT cuts the number of periods to a whole number before
  // checking it, so 4.7 acts as 4 and 0.9 becomes 0 and fails. ISPMT charges interest on the part
  // still owed: 8000000 * 0.1 * (1/3 - 1) = -533333.33.
  run({
      {"FVSCHEDULE", {1, row({0.09, 0.11, 0.1})}, 1.33089},
      {"FVSCHEDULE", {100, row({0.1, Value(), 0.2})}, 132.0},
      {"FVSCHEDULE", {100, row({0.1, "0.2"})}, kVal},  // text is not parsed
      {"FVSCHEDULE", {100, row({0.1, true})}, kVal},
      {"FVSCHEDULE", {100, row({kNA, 0.1})}, kNA},
      {"EFFECT", {0.0525, 4}, 0.05354266737075806},
      {"EFFECT", {0.0525, 4.7}, 0.05354266737075806},
      {"EFFECT", {0.1, 0.9}, kNum},
      {"EFFECT", {0, 4}, kNum},
      {"NOMINAL", {0.053543, 4}, 0.05250031986835586},
      {"NOMINAL", {-0.1, 4}, kNum},
      {"ISPMT", {0.1, 1, 3, 8000000}, -533333.3333333334},
      {"ISPMT", {0.1, 1, 0, 8000000}, kDiv},
      {"PDURATION", {0.025, 2000, 2200}, 3.8598661626226454},
      {"PDURATION", {0.1, 100, 100}, 0.0},
      {"PDURATION", {0, 100, 200}, kNum},
      {"PDURATION", {0.1, 100, -200}, kNum},
      {"RRI", {96, 100, 126}, 0.002410313907359169},
      {"RRI", {10, 0, 100}, kNum},
      {"RRI", {0, 100, 200}, kNum},
      {"RRI", {2.5, -100, 200}, kNum},  // negative ratio, fractional exponent
  });
}

TEST(FinancialLifting, ArrayArgumentsGiveArrays) {
  // A row of two rates and a column of two terms combine to a 2 by 2 result, with terms running
  // down the rows. At rate 0 the payments are 1200 / 12 = 100 and 1200 / 6 = 200, so a transposed
  // result would be noticed.
  const Value got = call("PMT", {Arg::val(row({0, 0})), Arg::val(col({12, 6})), Arg::val(1200)});
  EXPECT_VALUE(got, arr({{-100.0, -100.0}, {-200.0, -200.0}}));
}

}  // namespace financial_test
