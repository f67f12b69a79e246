/*
 * Runs tables of command-line texts through the argument functions and compares results with
 * expected values. The environment's port is passed to parse as a plain argument, so no test
 * changes the process environment.
 */
#include <gtest/gtest.h>

#include "args.h"

namespace tallymor::args {
namespace {

// One plus sign and leading zeros are allowed, so "00080" is 80. Port 0 is valid, and 65536 is
// refused rather than wrapped to 0.
TEST(Args, PortTexts) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"8080", 8080}, {"+8080", 8080}, {"00080", 80}, {"0", 0},          {"65535", 65535},
      {"65536", std::nullopt}, {"-1", std::nullopt},  {"+", std::nullopt}, {"", std::nullopt},
      {"12a", std::nullopt},   {" 80", std::nullopt}, {"++80", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_port(c.text), c.port) << c.text;
}

// The match is exact and case-sensitive, and "--version" counts even where the value of "--sample"
// would stand.
TEST(Args, VersionAnywhere) {
  EXPECT_TRUE(wants_version({"--sample", "--version"}));
  EXPECT_TRUE(wants_version({"a.xlsx", "-V"}));
  EXPECT_FALSE(wants_version({"--versions", "-v"}));
}

TEST(Args, SecondPass) {
  using V = std::vector<std::string>;
  // `want` lists port, sample and paths in that order. "-psn_0_1234" is dropped, while a bare
  // "-psn" stays as a path.
  struct Case {
    V args;
    const char* env;
    Options want;
  } cases[] = {
      {{}, nullptr, {}},
      {{}, "7000", {7000, std::nullopt, {}}},
      {{}, "junk", {}},
      {{"--control", "9000"}, "7000", {9000, std::nullopt, {}}},
      // An invalid or missing port clears the environment's, and the value is consumed.
      {{"--control", "abc", "report.xlsx"}, "7000", {std::nullopt, std::nullopt, {"report.xlsx"}}},
      {{"--control"}, "7000", {}},
      {{"--sample"}, nullptr, {std::nullopt, "sales", {}}},
      {{"--sample", "budget", "--sample", "grades"}, nullptr, {std::nullopt, "grades", {}}},
      {{"--sample", ""}, nullptr, {std::nullopt, "", {}}},
      {{"-psn_0_1234", "-psn", "", "--unknown"}, nullptr, {std::nullopt, std::nullopt, {"-psn", "", "--unknown"}}},
      {{"a.xlsx", "--control", "+01", "b.csv"}, nullptr, {1, std::nullopt, {"a.xlsx", "b.csv"}}},
  };
  for (const auto& c : cases) {
    Options got = parse(c.args, c.env);
    EXPECT_EQ(got, c.want) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace tallymor::args
