/*
 * Evaluates the worksheet functions that branch on conditions, classify values and report on the
 * environment, plus fixed error results for web and cube queries. The table ties each formula name
 * to a wrapper that takes the evaluated arguments. Branching wrappers go through drive, which
 * hands plain values to a body such as if_fn either once or cell by cell, so the bodies know
 * nothing of broadcasting. AND, OR and XOR first flatten their arguments with logicals. Bodies
 * report failures as unexpected errors, which end up as error values in the result.
 */
#include "functions/info.h"

#include <cmath>
#include <string>

#include "core/text.h"
#include "functions/util.h"

namespace functions::info {

namespace {
namespace info_detail {

using core::value::Kind;
using util::Res;

// Only the first argument controls broadcasting. An array in a branch alone is passed through
// whole, so IF(TRUE, range) gives back the entire range instead of one result per cell.
bool first_only(std::size_t i) { return i == 0; }
// Conditions sit at positions 0, 2, 4 and so on, each followed by its value. An array in any
// condition starts the cell-by-cell path, while arrays among the values alone do not.
bool even_positions(std::size_t i) { return i % 2 == 0; }

// ---- table implementations ----------------------------------------------------

Value fn_if(Args a, Ctx&) { return util::finish(drive(a, first_only, if_fn)); }
Value fn_ifs(Args a, Ctx&) {
  // The count is checked before any condition is looked at, so IFS(TRUE, 1, TRUE) is #N/A although
  // its first pair would already have matched.
  if (a.size() % 2 != 0) return Value(CellError::NA);
  return util::finish(drive(a, even_positions, ifs));
}
Value fn_iferror(Args a, Ctx&) { return util::finish(drive(a, first_only, iferror)); }
Value fn_ifna(Args a, Ctx&) { return util::finish(drive(a, first_only, ifna)); }
Value fn_switch(Args a, Ctx&) { return util::finish(drive(a, first_only, switch_fn)); }
Value fn_choose(Args a, Ctx&) { return util::finish(drive(a, first_only, choose)); }

// AND: every collected logical TRUE.
Value fn_and(Args a, Ctx&) {
  // Collection finishes before the loop starts, so an error in a later argument beats a FALSE in
  // an earlier one, and AND over nothing but text cells is an error instead of TRUE.
  auto l = logicals(a);
  if (!l) return Value(l.error());
  for (bool b : *l)
    if (!b) return Value(false);
  return Value(true);
}
// OR: at least one collected logical TRUE.
Value fn_or(Args a, Ctx&) {
  auto l = logicals(a);
  if (!l) return Value(l.error());
  for (bool b : *l)
    if (b) return Value(true);
  return Value(false);
}
// XOR: an odd number of TRUE logicals.
Value fn_xor(Args a, Ctx&) {
  auto l = logicals(a);
  if (!l) return Value(l.error());
  bool odd = false;
  for (bool b : *l) odd ^= b;
  return Value(odd);
}
Value fn_not(Args a, Ctx&) {
  auto b = a[0].value.scalar().to_bool();
  if (!b) return Value(b.error());
  return Value(!*b);
}
Value fn_true(Args, Ctx&) { return Value(true); }
Value fn_false(Args, Ctx&) { return Value(false); }

// ---- kind tests ----------------------------------------------------------------

template <bool (*Test)(const Value&)>
Value kind_test(Args a, Ctx&) {
  // An error is handed to the test like any other value and is not returned as the result.
  return Value(Test(a[0].value.scalar()));
}
bool t_blank(const Value& v) { return v.is_empty(); }
bool t_err(const Value& v) { return v.is_error() && v.as_error() != CellError::NA; }
bool t_error(const Value& v) { return v.is_error(); }
bool t_na(const Value& v) { return v.is_error() && v.as_error() == CellError::NA; }
bool t_number(const Value& v) { return v.is_number(); }
bool t_text(const Value& v) { return v.is_text(); }
bool t_nontext(const Value& v) { return !v.is_text(); }
bool t_logical(const Value& v) { return v.is_bool(); }

Value fn_iseven(Args a, Ctx&) {
  auto p = parity(a[0].value.scalar());
  if (!p) return Value(p.error());
  return Value(*p == 0);
}
Value fn_isodd(Args a, Ctx&) {
  auto p = parity(a[0].value.scalar());
  if (!p) return Value(p.error());
  return Value(*p == 1);
}

double type_code(const Value& v) {
  switch (v.kind()) {
    case Kind::Empty:
    case Kind::Number: return 1;
    case Kind::Text: return 2;
    case Kind::Bool: return 4;
    case Kind::Error: return 16;
    case Kind::Array: return 64;
  }
  return 64;
}
// TYPE classifies errors instead of returning them; a one-cell range is its value.
Value fn_type(Args a, Ctx&) {
  const Value& v = a[0].value;
  // A 1x1 array counts as its content only when it came from a reference. A one-cell array built
  // inside a formula lacks that flag and stays 64.
  if (v.is_array() && a[0].from_ref && v.as_array().rows() == 1 && v.as_array().cols() == 1)
    return Value(type_code(v.as_array().at(0, 0)));
  return Value(type_code(v));
}

// The error numbers skip 10 to 13, which no error value uses.
Value fn_error_type(Args a, Ctx&) {
  const Value v = a[0].value.scalar();
  if (!v.is_error()) return Value(CellError::NA);
  // The error's enumerator value is the index, so these eleven entries must follow the order of
  // CellError: index 8 gives 9 and index 9 gives 14. A new enumerator needs its own entry here, or
  // the read goes past the end.
  static constexpr double kCodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 15};
  return Value(kCodes[static_cast<int>(v.as_error())]);
}

// Also serves the cube functions, which ignore their arguments, so even an error among them yields
// #N/A.
Value fn_na(Args, Ctx&) { return Value(CellError::NA); }
Value fn_unavailable(Args, Ctx&) { return Value(CellError::Value); }

Value fn_n(Args a, Ctx&) {
  const Value v = a[0].value.scalar();
  if (v.is_number()) return util::finish(v.as_number());
  if (v.is_bool()) return Value(v.as_bool() ? 1.0 : 0.0);
  if (v.is_error()) return v;
  return Value(0.0);
}

Value fn_info(Args a, Ctx&) {
  auto t = util::text(a, 0);
  if (!t) return Value(t.error());
  const std::string key = core::text::ascii_lower(t->view());
  if (key == "directory") return Value("/");
  if (key == "numfile") return Value(1.0);
  if (key == "origin") return Value("$A:$A$1");
  if (key == "osversion") return Value("Tallymor");
  if (key == "recalc") return Value("Automatic");
  if (key == "release") return Value("16.0");
  if (key == "system") return Value("pcdos");
  return Value(CellError::Value);
}

Value fn_hyperlink(Args a, Ctx&) {
  // When a friendly name is given the link is never looked at, so an error in the link does not
  // show. A name that is an empty cell displays as 0, not as the link.
  if (a.size() >= 2 && !util::omitted(a, 1)) {
    Value name = a[1].value.scalar();
    if (name.is_empty()) return Value(0.0);
    return util::finish(std::move(name));
  }
  return util::finish(a[0].value.scalar());
}

// Unreserved bytes stay; every other byte of the UTF-8 text becomes %XX.
Value fn_encodeurl(Args a, Ctx&) {
  auto t = util::text(a, 0);
  if (!t) return Value(t.error());
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(t->size());
  // The bytes must be unsigned: a negative char would turn into a negative index into kHex after
  // the shift.
  for (unsigned char c : t->view()) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // High half first: byte 0xC3 splits into 12 and 3 and is written %C3, so a letter encoded as
      // C3 A9 comes out as %C3%A9.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return util::finish(Value(out));
}

// kLiftAll lets arrays be taken apart before the call, so those implementations handle one value
// at a time. kLiftNone hands arrays over whole, which AND, OR, XOR, TYPE and the branching
// functions rely on. The two counts are the fewest and most arguments; implementations index a[0]
// without a size test and depend on the minimum.
constexpr FnSpec kSpecs[] = {
    {"ISBLANK", kLiftAll, "ISBLANK(value)", "TRUE when the value refers to an empty cell.", 1, 1,
     kind_test<t_blank>, Category::Information, false},
    {"ISERR", kLiftAll, "ISERR(value)", "TRUE when the value is any error other than #N/A.", 1, 1,
     kind_test<t_err>, Category::Information, false},
    {"ISERROR", kLiftAll, "ISERROR(value)", "TRUE when the value is any error.", 1, 1, kind_test<t_error>,
     Category::Information, false},
    {"ISNA", kLiftAll, "ISNA(value)", "TRUE when the value is the #N/A error.", 1, 1, kind_test<t_na>,
     Category::Information, false},
    {"ISNUMBER", kLiftAll, "ISNUMBER(value)", "TRUE when the value is a number.", 1, 1, kind_test<t_number>,
     Category::Information, false},
    {"ISTEXT", kLiftAll, "ISTEXT(value)", "TRUE when the value is text.", 1, 1, kind_test<t_text>,
     Category::Information, false},
    {"ISNONTEXT", kLiftAll, "ISNONTEXT(value)", "TRUE when the value is anything other than text.", 1, 1,
     kind_test<t_nontext>, Category::Information, false},
    {"ISLOGICAL", kLiftAll, "ISLOGICAL(value)", "TRUE when the value is TRUE or FALSE.", 1, 1,
     kind_test<t_logical>, Category::Information, false},
    {"ISEVEN", kLiftAll, "ISEVEN(number)", "TRUE when the integer part of a number is even.", 1, 1, fn_iseven,
     Category::Information, false},
    {"ISODD", kLiftAll, "ISODD(number)", "TRUE when the integer part of a number is odd.", 1, 1, fn_isodd,
     Category::Information, false},
    {"TYPE", kLiftNone, "TYPE(value)",
     "Returns a code for the kind of value: 1 number, 2 text, 4 logical, 16 error, 64 array.", 1, 1, fn_type,
     Category::Information, false},
    {"ERROR.TYPE", kLiftAll, "ERROR.TYPE(error_val)",
     "Returns the number identifying an error value, or #N/A if it is not an error.", 1, 1, fn_error_type,
     Category::Information, false},
    {"NA", kLiftAll, "NA()", "Returns the #N/A error value.", 0, 0, fn_na, Category::Information, false},
    {"N", kLiftNone, "N(value)", "Converts a value to a number: numbers stay, TRUE is 1, everything else is 0.", 1,
     1, fn_n, Category::Information, false},
    {"INFO", kLiftAll, "INFO(type_text)", "Returns information about the operating environment.", 1, 1, fn_info,
     Category::Information, false},
    {"AND", kLiftNone, "AND(logical1, [logical2], ...)", "TRUE when every argument is TRUE.", 1, kUnbounded,
     fn_and, Category::Logical, false},
    {"OR", kLiftNone, "OR(logical1, [logical2], ...)", "TRUE when at least one argument is TRUE.", 1, kUnbounded,
     fn_or, Category::Logical, false},
    {"XOR", kLiftNone, "XOR(logical1, [logical2], ...)", "TRUE when an odd number of arguments are TRUE.", 1,
     kUnbounded, fn_xor, Category::Logical, false},
    {"NOT", kLiftAll, "NOT(logical)", "Reverses a logical value.", 1, 1, fn_not, Category::Logical, false},
    {"TRUE", kLiftAll, "TRUE()", "Returns the logical value TRUE.", 0, 0, fn_true, Category::Logical, false},
    {"FALSE", kLiftAll, "FALSE()", "Returns the logical value FALSE.", 0, 0, fn_false, Category::Logical, false},
    {"IF", kLiftNone, "IF(logical_test, [value_if_true], [value_if_false])",
     "Returns one value when a condition is TRUE and another when it is FALSE.", 2, 3, fn_if, Category::Logical,
     false},
    {"IFS", kLiftNone, "IFS(logical_test1, value_if_true1, ...)",
     "Returns the value paired with the first condition that is TRUE.", 2, kUnbounded, fn_ifs, Category::Logical,
     false},
    {"IFERROR", kLiftNone, "IFERROR(value, value_if_error)",
     "Returns a fallback when the value is an error, otherwise the value.", 2, 2, fn_iferror, Category::Logical,
     false},
    {"IFNA", kLiftNone, "IFNA(value, value_if_na)", "Returns a fallback when the value is #N/A, otherwise the value.",
     2, 2, fn_ifna, Category::Logical, false},
    {"SWITCH", kLiftNone, "SWITCH(expression, value1, result1, [default_or_value2, result2], ...)",
     "Compares an expression with a list of values and returns the result paired with the first match.", 3,
     kUnbounded, fn_switch, Category::Logical, false},
    {"CHOOSE", kLiftNone, "CHOOSE(index_num, value1, [value2], ...)", "Picks a value from the list by its position.",
     2, kUnbounded, fn_choose, Category::Lookup, false},
    {"HYPERLINK", kLiftAll, "HYPERLINK(link_location, [friendly_name])",
     "Creates a link; the cell shows the friendly name, or the link itself.", 1, 2, fn_hyperlink,
     Category::Information, false},
    {"ENCODEURL", kLiftAll, "ENCODEURL(text)", "Percent-encodes text for use in a URL.", 1, 1, fn_encodeurl,
     Category::Web, false},
    {"WEBSERVICE", kLiftAll, "WEBSERVICE(url)", "Fetches data from a web service (not available; returns #VALUE!).",
     1, 1, fn_unavailable, Category::Web, false},
    {"FILTERXML", kLiftAll, "FILTERXML(xml, xpath)",
     "Extracts data from XML with an XPath (not available; returns #VALUE!).", 2, 2, fn_unavailable, Category::Web,
     false},
    {"CUBEKPIMEMBER", kLiftNone, "CUBEKPIMEMBER(connection, kpi_name, kpi_property, [caption])",
     "Returns a key performance indicator property from a cube (no cube connections; #N/A).", 3, 4, fn_na,
     Category::Cube, false},
    {"CUBEMEMBER", kLiftNone, "CUBEMEMBER(connection, member_expression, [caption])",
     "Returns a member or tuple from a cube (no cube connections; #N/A).", 2, 3, fn_na, Category::Cube, false},
    {"CUBEMEMBERPROPERTY", kLiftNone, "CUBEMEMBERPROPERTY(connection, member_expression, property)",
     "Returns a property of a cube member (no cube connections; #N/A).", 3, 3, fn_na, Category::Cube, false},
    {"CUBERANKEDMEMBER", kLiftNone, "CUBERANKEDMEMBER(connection, set_expression, rank, [caption])",
     "Returns the nth member of a cube set (no cube connections; #N/A).", 3, 4, fn_na, Category::Cube, false},
    {"CUBESET", kLiftNone, "CUBESET(connection, set_expression, [caption], [sort_order], [sort_by])",
     "Defines a set of cube members (no cube connections; #N/A).", 2, 5, fn_na, Category::Cube, false},
    {"CUBESETCOUNT", kLiftNone, "CUBESETCOUNT(set)", "Counts the items in a cube set (no cube connections; #N/A).", 1,
     1, fn_na, Category::Cube, false},
    {"CUBEVALUE", kLiftNone, "CUBEVALUE(connection, [member_expression1], ...)",
     "Returns an aggregated value from a cube (no cube connections; #N/A).", 1, kUnbounded, fn_na, Category::Cube,
     false},
};

}  // namespace info_detail
}  // namespace

std::span<const FnSpec> specs() { return info_detail::kSpecs; }

// Runs a body over the arguments. With no array in a control position the body sees the arguments
// whole and is called once; otherwise it is called once per cell of the combined size with single
// values. Body errors become error values, so the only unexpected result is for an array too large
// to build.
std::expected<Value, CellError> drive(Args args, ControlTest control, Body body) {
  bool broadcast = false;
  for (std::size_t i = 0; i < args.size() && !broadcast; ++i)
    broadcast = control(i) && args[i].value.is_array();

  std::vector<Value> values;
  values.reserve(args.size());
  if (!broadcast) {
    for (const Arg& a : args) values.push_back(a.value);
    auto r = body(values);
    if (!r) return Value(r.error());
    // A chosen empty cell becomes 0: IF(TRUE, A1) with A1 empty gives 0.
    if (r->is_empty()) return Value(0.0);
    return std::move(*r);
  }

  // Every array argument stretches the result, not just the control ones: a 3x1 condition with a
  // 1x4 branch gives 3 rows and 4 columns. Starting from 1 also keeps the division below away from
  // zero.
  std::uint64_t rows = 1, cols = 1;
  for (const Arg& a : args) {
    if (!a.value.is_array()) continue;
    rows = std::max(rows, a.value.as_array().rows());
    cols = std::max(cols, a.value.as_array().cols());
  }
  // Dividing the limit by rows tests the product without computing it, so huge dimensions cannot
  // wrap around and pass.
  if (rows > util::kMaxArrayCells || cols > util::kMaxArrayCells / rows) return std::unexpected(CellError::Num);

  std::vector<Value> out;
  out.reserve(rows * cols);
  values.resize(args.size());
  for (std::uint64_t r = 0; r < rows; ++r) {
    for (std::uint64_t c = 0; c < cols; ++c) {
      for (std::size_t i = 0; i < args.size(); ++i) {
        const Value& v = args[i].value;
        if (!v.is_array()) {
          values[i] = v;
          continue;
        }
        const core::value::Array& arr = v.as_array();
        const std::uint64_t rr = arr.rows() == 1 ? 0 : r;
        const std::uint64_t cc = arr.cols() == 1 ? 0 : c;
        // Cells past the edge of a shorter array read as #N/A. For a 3x1 condition and a 2x1
        // branch, the third row shows it only if the body picks that branch.
        values[i] = (rr < arr.rows() && cc < arr.cols()) ? arr.at(rr, cc) : Value(CellError::NA);
      }
      auto res = body(values);
      // A failure stays in its own cell and the loop goes on. A result cell must hold one value,
      // so a nested array is reduced to one.
      if (!res) out.emplace_back(res.error());
      else if (res->is_array()) out.push_back(res->scalar());
      else out.push_back(std::move(*res));
    }
  }
  return util::array_val(rows, cols, std::move(out));
}

// Flattens the arguments to logicals for AND, OR and XOR, stopping at the first error in argument
// order. A number counts as true when non-zero; text is converted only when written directly in
// the formula, and is skipped when it comes from a cell or an array.
std::expected<std::vector<bool>, CellError> logicals(Args args) {
  std::vector<bool> out;
  for (const Arg& a : args) {
    const Value& v = a.value;
    switch (v.kind()) {
      case core::value::Kind::Number: out.push_back(v.as_number() != 0); break;
      case core::value::Kind::Bool: out.push_back(v.as_bool()); break;
      case core::value::Kind::Error: return std::unexpected(v.as_error());
      case core::value::Kind::Array:
        for (const Value& e : v.as_array().data()) {
          if (e.is_number()) out.push_back(e.as_number() != 0);
          else if (e.is_bool()) out.push_back(e.as_bool());
          else if (e.is_error()) return std::unexpected(e.as_error());
        }
        break;
      case core::value::Kind::Empty:
      case core::value::Kind::Text: {
        // A one-cell reference must act like a cell inside a range, so its text or emptiness is
        // ignored. Text given directly has to convert, or its error ends the whole call.
        if (a.from_ref) break;
        auto b = v.to_bool();
        if (!b) return std::unexpected(b.error());
        out.push_back(*b);
        break;
      }
    }
  }
  // Without this check AND would report TRUE and OR FALSE for a range that holds no logicals at
  // all.
  if (out.empty()) return std::unexpected(CellError::Value);
  return out;
}

// IF: the second value when the condition holds, else the third (TRUE / FALSE when absent).
std::expected<Value, CellError> if_fn(std::span<const Value> values) {
  if (values.empty()) return std::unexpected(CellError::Value);
  auto cond = values[0].to_bool();
  if (!cond) return std::unexpected(cond.error());
  if (*cond) return values.size() >= 2 ? values[1] : Value(true);
  return values.size() >= 3 ? values[2] : Value(false);
}

// IFS: the value paired with the first TRUE condition.
std::expected<Value, CellError> ifs(std::span<const Value> values) {
  // Pairs are tried in order and the search ends at the first TRUE, so a bad condition matters
  // only when it is reached. The i + 1 bound keeps an unpaired last condition from reading past
  // the end.
  for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
    auto cond = values[i].to_bool();
    if (!cond) return std::unexpected(cond.error());
    if (*cond) return values[i + 1];
  }
  return std::unexpected(CellError::NA);
}

std::expected<Value, CellError> iferror(std::span<const Value> values) {
  if (values.empty()) return std::unexpected(CellError::Value);
  // Only the value as a whole is tested. Errors inside an array are caught because drive calls
  // this once per element.
  if (values[0].is_error()) return values.size() >= 2 ? values[1] : Value();
  return values[0];
}

std::expected<Value, CellError> ifna(std::span<const Value> values) {
  if (values.empty()) return std::unexpected(CellError::Value);
  if (values[0].is_error() && values[0].as_error() == CellError::NA) return values.size() >= 2 ? values[1] : Value();
  return values[0];
}

namespace {
namespace info_detail {
// SWITCH equality: exact numbers, case-blind texts, and an empty value as 0 or "".
bool switch_matches(const Value& expr, const Value& c) {
  // A number never equals its text form and TRUE does not equal 1. Numbers get no tolerance: a
  // computed 0.1 + 0.2 does not match 0.3.
  switch (expr.kind()) {
    case core::value::Kind::Empty:
      return c.is_empty() || (c.is_number() && c.as_number() == 0) || (c.is_text() && c.as_text().empty());
    case core::value::Kind::Number:
      return (c.is_number() && c.as_number() == expr.as_number()) || (c.is_empty() && expr.as_number() == 0);
    case core::value::Kind::Text:
      return (c.is_text() && core::value::text_equal_ci(expr.as_text(), c.as_text())) ||
             (c.is_empty() && expr.as_text().empty());
    case core::value::Kind::Bool: return c.is_bool() && c.as_bool() == expr.as_bool();
    default: return false;
  }
}
}  // namespace info_detail
}  // namespace

std::expected<Value, CellError> switch_fn(std::span<const Value> values) {
  if (values.empty()) return std::unexpected(CellError::Value);
  const Value& expr = values[0];
  if (expr.is_error()) return std::unexpected(expr.as_error());
  std::size_t i = 1;
  // Case and result pairs start at index 1. With four values the loop stops at i = 3, which is
  // still inside and is the default; with three it also stops at 3, now past the end, and the
  // result is #N/A.
  for (; i + 1 < values.size(); i += 2) {
    const Value& c = values[i];
    if (c.is_error()) return std::unexpected(c.as_error());
    if (info_detail::switch_matches(expr, c)) return values[i + 1];
  }
  if (i < values.size()) return values[i];  // the default
  return std::unexpected(CellError::NA);
}

// CHOOSE: the k-th value after the index, k the truncated index.
std::expected<Value, CellError> choose(std::span<const Value> values) {
  if (values.empty()) return std::unexpected(CellError::Value);
  auto idx = values[0].scalar().to_number();
  if (!idx) return std::unexpected(idx.error());
  const double k = std::trunc(*idx);
  // The negated test also turns away NaN. The span counts the index itself, so with three entries
  // k may be 1 or 2, and k is then directly the position to return.
  if (!(k >= 1) || k >= static_cast<double>(values.size())) return std::unexpected(CellError::Value);
  return values[static_cast<std::size_t>(k)];
}

// Returns 0 for even and 1 for odd. Logicals are refused here, before to_number gets a chance to
// convert them.
std::expected<int, CellError> parity(const Value& v) {
  if (v.is_bool()) return std::unexpected(CellError::Value);
  auto x = v.to_number();
  if (!x) return std::unexpected(x.error());
  // Above 2^53 doubles no longer hold every integer, so parity would mean nothing; written this
  // way round, the test rejects NaN too.
  if (!(std::fabs(*x) <= util::kTwo53)) return std::unexpected(CellError::Num);
  const double t = std::fabs(std::trunc(*x));
  // The sign is dropped before the remainder is taken: -3.7 becomes 3, and 3 - 2 * 1 gives 1, so
  // it is odd.
  return static_cast<int>(t - 2 * std::trunc(t / 2));
}

}  // namespace functions::info
