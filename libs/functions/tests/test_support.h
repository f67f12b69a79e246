/*
 * Builds values and arguments, runs a worksheet function by name and compares the result strictly
 * by kind and content. callv wraps plain values as direct arguments and hands them to call, which
 * looks up the function and runs it in a fixed context. The EXPECT macros then pass the result to
 * same and, on a mismatch, print both sides with show.
 */
#pragma once
// Helpers for calling worksheet functions in tests: argument builders, a call through
// the registry and a value comparison with an optional relative tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "functions/registry.h"
#include "functions/util.h"

namespace fntest {

using core::value::Array;
using core::value::CellError;
using core::value::Value;
using functions::Arg;

inline constexpr CellError kNA = CellError::NA;
inline constexpr CellError kNum = CellError::Num;
inline constexpr CellError kVal = CellError::Value;
inline constexpr CellError kDiv = CellError::Div0;
inline constexpr CellError kCalc = CellError::Calc;

// A row-major array value from rows of values.
inline Value arr(std::initializer_list<std::initializer_list<Value>> rows) {
  std::vector<Value> data;
  std::uint64_t r = 0, c = 0;
  for (const auto& row : rows) {
    // c keeps the length of the last row, so all rows given must be equally long for r * c to
    // match the data.
    c = row.size();
    ++r;
    data.insert(data.end(), row.begin(), row.end());
  }
  return Value(*Array::create(r, c, std::move(data)));
}
inline Value row(std::initializer_list<Value> v) { return Value(Array::row(std::vector<Value>(v))); }
inline Value col(std::initializer_list<Value> v) { return Value(Array::column(std::vector<Value>(v))); }

// Calls a function by name with direct arguments; Arg::ref marks referenced ones.
inline Value call(std::string_view name, std::vector<Arg> args, double random = 0.5) {
  const functions::FnSpec* row = functions::lookup_function(name);
  EXPECT_NE(row, nullptr) << name;
  // EXPECT_NE does not stop the test, so this return keeps the null pointer from being
  // dereferenced below.
  if (!row) return Value(CellError::Name);
  functions::FixedCtx ctx(false, 0, random);
  return functions::call(*row, args, ctx);
}
inline Value callv(std::string_view name, std::initializer_list<Value> vals) {
  std::vector<Arg> args;
  for (const auto& v : vals) args.push_back(Arg::val(v));
  return call(name, std::move(args));
}

inline std::string show(const Value& v) {
  if (v.is_number()) {
    char buf[40];
    // 17 significant digits are enough to tell any two different doubles apart in a failure
    // message.
    std::snprintf(buf, sizeof buf, "%.17g", v.as_number());
    return buf;
  }
  if (v.is_text()) return "\"" + std::string(v.as_text()) + "\"";
  if (v.is_array()) {
    std::string s = "{";
    const auto& a = v.as_array();
    for (std::uint64_t r = 0; r < a.rows(); ++r) {
      if (r) s += ";";
      for (std::uint64_t c = 0; c < a.cols(); ++c) s += (c ? "," : "") + show(a.at(r, c));
    }
    return s + "}";
  }
  return v.display() + "[" + std::string(core::value::kind_name(v.kind())) + "]";
}

// Equal kinds and values; numbers within rel (0: exactly); arrays element-wise.
inline bool same(const Value& got, const Value& want, double rel = 0) {
  // There is no conversion between kinds: the number 1 and the text "1" differ, as do a 1x1 array
  // and its single value.
  if (got.kind() != want.kind()) return false;
  if (got.is_number()) {
    double g = got.as_number(), w = want.as_number();
    // Equal numbers pass at once, except that 0 and -0 compare equal with == and are told apart
    // here by their sign bit.
    if (g == w) return !(g == 0 && std::signbit(g) != std::signbit(w));
    // The tolerance scales with the wanted value, so a wanted 0 accepts no deviation whatever rel
    // is.
    return rel > 0 && std::fabs(g - w) <= rel * std::fabs(w);
  }
  if (got.is_array()) {
    const auto& a = got.as_array();
    const auto& b = want.as_array();
    if (a.rows() != b.rows() || a.cols() != b.cols()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same(a.data()[i], b.data()[i], rel)) return false;
    return true;
  }
  return got == want;
}

// Both arguments appear twice in the expansion and are evaluated again when the check fails, so
// they should give the same result each time.
#define EXPECT_VALUE(got, want) EXPECT_TRUE(::fntest::same((got), (want))) << "got " << ::fntest::show(got) << " want " << ::fntest::show(want)
#define EXPECT_NEAR_VALUE(got, want, rel) EXPECT_TRUE(::fntest::same((got), (want), (rel))) << "got " << ::fntest::show(got) << " want " << ::fntest::show(want)

}  // namespace fntest
