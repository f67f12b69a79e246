/*
 * Tests fill a Book through put, put_value or edit, compute it, and compare the strings that show
 * makes of its values. put only stores, so a formula's value stays empty until recalc runs or an
 * edit reaches its cell; edit stores and then reports the one changed cell to the engine. Book
 * keeps the workbook and the engine side by side, and each engine call is handed wb. eval works on
 * the stored values and writes nothing back, so whatever it reads must have been computed before.
 */
#pragma once
// Small workbooks built in code, and a compact text form of values for expectations.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "calc/eval.h"
#include "calc/recalc.h"
#include "core/addr.h"
#include "core/value.h"
#include "model_access.h"

namespace calc_test {

using calc::recalc::Calc;
using calc::recalc::CellKey;
using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::CellError;
using core::value::Value;

// Small deterministic generator: rnd(n) is below n.
struct Xorshift {
  // The seed must not be zero: shifts and xors of zero stay zero, and each draw would then be 0.
  std::uint64_t x;
  std::uint32_t operator()(std::uint32_t n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return std::uint32_t(x % n);
  }
};

inline CellRef at(std::string_view a1) {
  auto c = CellRef::parse(a1);
  EXPECT_TRUE(c.has_value()) << a1;
  // A malformed address fails the test but still yields a default cell, so the remaining checks
  // run.
  return c.value_or(CellRef{});
}

// Numbers in their general text, texts quoted, arrays as {a,b;c,d}, empty as "".
inline std::string show(const Value& v) {
  switch (v.kind()) {
    case core::value::Kind::Empty:
      return "";
    case core::value::Kind::Number:
      return core::value::number_to_text(v.as_number());
    case core::value::Kind::Text:
      return "\"" + std::string(v.as_text()) + "\"";
    case core::value::Kind::Bool:
      return v.as_bool() ? "TRUE" : "FALSE";
    case core::value::Kind::Error:
      return std::string(core::value::error_literal(v.as_error()));
    case core::value::Kind::Array: {
      const auto& a = v.as_array();
      std::string s = "{";
      for (std::uint64_t r = 0; r < a.rows(); ++r) {
        if (r) s += ";";
        for (std::uint64_t c = 0; c < a.cols(); ++c) {
          if (c) s += ",";
          // Elements follow the same rules, so an empty one leaves nothing between its separators:
          // {"",;,"a"} is two rows of two.
          s += show(a.at(r, c));
        }
      }
      return s + "}";
    }
  }
  return "?";
}

struct Book {
  calc::wb::Workbook wb = calc::wb::Workbook::create();
  Calc calc;

  Book() = default;
  explicit Book(std::size_t sheets) {
    // Counting starts at 1 because a created workbook already holds its first sheet: Book(3) adds
    // Sheet2 and Sheet3.
    for (std::size_t i = 1; i < sheets; ++i)
      wb.sheets.push_back(std::make_shared<calc::wb::Sheet>(calc::wb::Sheet::create("Sheet" + std::to_string(i + 1))));
  }
  calc::wb::Sheet& sheet(std::size_t s = 0) { return *calc::wb::sheet_mut(wb, s); }
  const calc::wb::Sheet& csheet(std::size_t s = 0) const { return *calc::wb::sheet(wb, s); }

  // "=..." stores a formula, anything else a plain value (numbers when they read as one).
  void put(std::string_view a1, std::string_view input, std::size_t s = 0) {
    if (!input.empty() && input.front() == '=') {
      sheet(s).set_cell(at(a1), model::cell::Cell(Value(), model::cell::Formula::create(input)));
    } else if (auto n = core::value::Value(input).to_number(); n && !input.empty()) {
      sheet(s).set_value(at(a1), Value(*n));
    } else {
      sheet(s).set_value(at(a1), Value(input));
    }
  }
  void put_value(std::string_view a1, Value v, std::size_t s = 0) { sheet(s).set_value(at(a1), std::move(v)); }
  void clear(std::string_view a1, std::size_t s = 0) { sheet(s).cells.remove(at(a1)); }
  // Changes cells and tells the calculation engine.
  void edit(std::string_view a1, std::string_view input, std::size_t s = 0) {
    // Empty input removes the cell, whereas put would store an empty text, which is not the same
    // as an empty cell.
    if (input.empty()) {
      clear(a1, s);
    } else {
      put(a1, input, s);
    }
    CellKey k{s, at(a1)};
    // The cell has to be changed before this call, since the engine computes from what wb holds.
    calc.cells_changed(wb, std::span(&k, 1));
  }
  void recalc() { calc.recalc_all(wb); }
  Value get(std::string_view a1, std::size_t s = 0) const { return csheet(s).value(at(a1)); }
  std::string text(std::string_view a1, std::size_t s = 0) const { return show(get(a1, s)); }
  // One-off evaluation standing in `where`.
  std::string eval(std::string_view formula, std::string_view where = "A1", std::size_t s = 0) const {
    return show(calc::recalc::evaluate(wb, s, at(where), formula));
  }
};

}  // namespace calc_test
