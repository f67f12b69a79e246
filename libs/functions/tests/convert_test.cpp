// CONVERT: prefixes, temperatures and round trips through the whole unit table.
// Expected values are exact definitions of the units (1 in = 2.54 cm, 1 lbm =
// 453.59237 g, 1 cup = 48 tsp ...) worked out by hand.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "functions/engineering.h"
#include "test_support.h"

namespace convert_test {

using namespace fntest;
namespace eng = functions::engineering;

struct C {
  double number;
  const char* from;
  const char* to;
  Value want;
  double rel = 1e-14;
};

TEST(Convert, Values) {
  const C kCases[] = {
      {1, "in", "cm", 2.54},
      {1, "mi", "km", 1.609344},
      {1, "m^2", "cm2", 10000.0, 1e-12},
      {1, "m2", "cm^2", 10000.0, 1e-12},
      {1, "km3", "m3", 1e9},
      {1, "l", "m3", 0.001},
      {1, "kibyte", "bit", 8192.0},
      {1, "kbyte", "bit", 8000.0},
      {1, "Gibit", "Mibit", 1024.0},
      {1, "h", "W", 745.6998715822702},
      {1, "hm", "m", 100.0},
      {1, "dam", "m", 10.0},   // "da" is tried before "d"
      {1, "min", "sec", 60.0},  // the minute, not a milli-inch
      {1, "yr", "day", 365.25},
      {1, "day", "hr", 24.0},
      {1, "lbm", "kg", 0.45359237},
      {1, "ft3", "l", 28.316846592},
      {1, "cup", "tsp", 48.0, 1e-13},
      {1, "gal", "qt", 4.0},
      {1, "uk_gal", "uk_pt", 8.0},
      {1, "mph", "m/s", 0.44704},
      {3600, "m/h", "m/s", 1.0},
      {1, "ly", "m", 9460730472580800.0},
      {1, "Morgen", "m2", 2500.0},
      {1, "ha", "ar", 100.0},
      {1, "BTU", "J", 1055.05585262},
      {1, "Pica", "pica", 1 / 12.0, 1e-12},
      {1, "ang", "nm", 0.1, 1e-12},
      {1, "mmHg", "Pa", 133.322387415},
      {2, "ozm", "g", 56.69904625},
      {100, "C", "F", 212.0},
      {32, "F", "C", 0.0},
      {0, "K", "C", -273.15},
      {25, "C", "C", 25.0},
      {25, "cel", "C", 25.0, 1e-12},
      {1000, "mK", "K", 1.0},
      {80, "Reau", "C", 100.0, 1e-12},
      {491.67, "Rank", "F", 32.0, 1e-12},
      {1, "Mim", "m", kNA},   // binary prefix on a unit without one
      {1, "kft", "m", kNA},   // foot takes no prefix
      {1, "g", "m", kNA},
      {1, "IN", "cm", kNA},   // names are case-sensitive
      {1, "kC", "K", kNA},    // only kelvin takes prefixes
      {1, "xyz", "m", kNA},
      {1, "m", "", kNA},
      {1e308, "ly", "m", kNum},
  };
  for (const C& c : kCases)
    EXPECT_NEAR_VALUE(callv("CONVERT", {c.number, c.from, c.to}), c.want, c.rel)
        << c.number << " " << c.from << " -> " << c.to;
  EXPECT_VALUE(callv("CONVERT", {"x", "m", "ft"}), Value(kVal));
  EXPECT_VALUE(callv("CONVERT", {1, kNA, "ft"}), Value(kNA));
}

TEST(Convert, ExactNamesBeforePrefixes) {
  // "mi" is the mile, "h" horsepower, "e" the erg, "c" the thermochemical calorie.
  EXPECT_EQ(eng::resolve("mi")->unit->main_name(), "mi");
  EXPECT_EQ(eng::resolve("mi")->prefix, 1.0);
  EXPECT_EQ(eng::resolve("h")->unit->main_name(), "HP");
  EXPECT_EQ(eng::resolve("e")->unit->main_name(), "e");
  EXPECT_EQ(eng::resolve("cm")->unit->main_name(), "m");
  EXPECT_EQ(eng::resolve("cm")->prefix, 0.01);
  EXPECT_FALSE(eng::resolve("").has_value());
}

TEST(Convert, TableShape) {
  const auto units = eng::units();
  EXPECT_EQ(units.size(), 103u);
  std::map<std::string_view, int> seen;
  for (const eng::Unit& u : units)
    for (std::string_view n : u.names)
      if (!n.empty()) ++seen[n];
  for (const auto& [name, count] : seen) EXPECT_EQ(count, 1) << name;
}

TEST(Convert, RoundTripsBetweenEveryPairOfTheSameKind) {
  // Every name (aliases included) to every other name of its kind and back.
  const auto units = eng::units();
  int pairs = 0;
  for (const eng::Unit& a : units) {
    for (const eng::Unit& b : units) {
      if (a.dimension != b.dimension) continue;
      for (std::string_view na : a.names) {
        if (na.empty()) continue;
        for (std::string_view nb : b.names) {
          if (nb.empty()) continue;
          const double x = 1.75;
          const Value there = callv("CONVERT", {x, Value(na), Value(nb)});
          ASSERT_TRUE(there.is_number()) << na << " -> " << nb << " " << show(there);
          const Value back = callv("CONVERT", {there, Value(nb), Value(na)});
          ASSERT_TRUE(back.is_number()) << nb << " -> " << na;
          EXPECT_NEAR(back.as_number(), x, 1e-12 * x) << na << " <-> " << nb;
          ++pairs;
        }
      }
    }
  }
  EXPECT_GT(pairs, 1000);
  // Units of different kinds never convert.
  EXPECT_VALUE(callv("CONVERT", {1, "m", "sec"}), Value(kNA));
  EXPECT_VALUE(callv("CONVERT", {1, "C", "J"}), Value(kNA));
}

}  // namespace convert_test
