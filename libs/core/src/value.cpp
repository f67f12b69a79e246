/*
 * Implements a spreadsheet cell value (empty, number, text, boolean, error or array) with its
 * conversions, printed form and sort order. Text and arrays live in reference-counted heap blocks
 * whose pointers are packed with a tag into the value's bits, so copies share a block and the last
 * release frees it. Conversions report failure as a cell error through std::expected and pass an
 * array's question on to its first element. Equality with == compares numbers exactly, whereas
 * compare() treats numbers as tied when they agree to 15 significant digits, the precision used
 * for printing them.
 */
#include "core/value.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/parse.h"
#include "core/text.h"

namespace core::value {

namespace {
// Indexed by the numeric value of CellError, so the order here must follow the enum. An entry too
// few would still compile and leave an empty literal at the end.
constexpr std::array<std::string_view, kCellErrorCount> kLiterals = {
    "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA", "#SPILL!", "#CALC!", "#CIRC!"};
constexpr std::array<std::string_view, kCellErrorCount> kNames = {
    "Null", "Div0", "Value", "Ref", "Name", "Num", "NA", "GettingData", "Spill", "Calc", "Circ"};
constexpr std::array<std::string_view, 6> kKindNames = {"Empty", "Number", "Text", "Bool", "Error", "Array"};
}  // namespace

std::string_view error_literal(CellError e) noexcept { return kLiterals[static_cast<std::size_t>(e)]; }
std::string_view error_name(CellError e) noexcept { return kNames[static_cast<std::size_t>(e)]; }
std::string_view kind_name(Kind k) noexcept { return kKindNames[static_cast<std::size_t>(k)]; }

// Matches without regard to ASCII case: "#n/a" is raised to "#N/A", found at index 6 and returned
// as the error with that value.
std::optional<CellError> parse_error(std::string_view text) noexcept {
  // The bounds are the lengths of the shortest literal, "#N/A" with 4, and the longest,
  // "#GETTING_DATA" with 13. The upper one also keeps the copy below within buf.
  if (text.size() < 4 || text.size() > 13 || text[0] != '#') return std::nullopt;
  char buf[16];
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    buf[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  std::string_view up(buf, text.size());
  for (std::size_t i = 0; i < kLiterals.size(); ++i)
    if (kLiterals[i] == up) return static_cast<CellError>(i);
  return std::nullopt;
}

// Unlike parse_error, this compares case exactly, so "Ref" is found and "ref" is not.
std::optional<CellError> error_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<CellError>(i);
  return std::nullopt;
}

// ---- Text ----------------------------------------------------------------

namespace {
// Puts the counter, the size and the bytes in one block, with a closing NUL that size does not
// count. The count starts at 1 and belongs to the caller. Empty text is represented by a null
// pointer, so code that reads a rep has to allow for null.
detail::TextRep* make_text_rep(std::string_view s) {
  if (s.empty()) return nullptr;
  void* mem = ::operator new(offsetof(detail::TextRep, data) + s.size() + 1);
  auto* rep = static_cast<detail::TextRep*>(mem);
  new (&rep->refs) std::atomic<std::uint32_t>(1);
  rep->size = static_cast<std::uint32_t>(s.size());
  std::memcpy(rep->data, s.data(), s.size());
  rep->data[s.size()] = '\0';
  return rep;
}

void release_text_rep(detail::TextRep* rep) noexcept {
  // The acquire-release decrement makes the writes of threads that released earlier visible to the
  // one that frees. The block came from plain operator new, so it goes back through plain operator
  // delete.
  if (rep && rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) ::operator delete(rep);
}
}  // namespace

Text::Text(std::string_view s) : rep_(make_text_rep(s)) {}

Text& Text::operator=(const Text& o) noexcept {
  // Handles that already share a block, self-assignment included, need no change to the count.
  if (rep_ != o.rep_) {
    o.retain();
    release();
    rep_ = o.rep_;
  }
  return *this;
}

Text& Text::operator=(Text&& o) noexcept {
  if (this != &o) {
    release();
    rep_ = o.rep_;
    o.rep_ = nullptr;
  }
  return *this;
}

void Text::release() noexcept {
  release_text_rep(rep_);
  rep_ = nullptr;
}

// ---- Value ---------------------------------------------------------------

namespace detail {
// Heap block behind an array value. The count starts at 1 for the Value that creates it.
struct ArrayRep {
  std::atomic<std::uint32_t> refs{1};
  Array arr;
  explicit ArrayRep(Array a) : arr(std::move(a)) {}
};
}  // namespace detail

Value::Value(std::string_view s) : bits_(tagged(kTextTag, make_text_rep(s))) {}

// Takes over the reference held by t without touching the count. Clearing t.rep_ keeps that one
// reference from having two owners.
Value::Value(Text t) noexcept : bits_(tagged(kTextTag, t.rep_)) { t.rep_ = nullptr; }

Value::Value(Array a) : bits_(tagged(kArrayTag, new detail::ArrayRep(std::move(a)))) {}

// Call this only for text or array values: whatever is not text is treated as an array. Empty text
// has a null rep and nothing to count, while an array value has had a block since its
// construction. Relaxed order is enough because the caller already holds a reference that keeps
// the block alive.
void Value::retain_counted() const noexcept {
  if (is_text()) {
    if (auto* t = text_rep()) t->refs.fetch_add(1, std::memory_order_relaxed);
  } else {
    array_rep()->refs.fetch_add(1, std::memory_order_relaxed);
  }
}

void Value::release_counted() noexcept {
  if (is_text()) {
    release_text_rep(text_rep());
  } else if (auto* r = array_rep(); r->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete r;
  }
}

Value& Value::operator=(const Value& o) noexcept {
  if (this != &o) {
    o.retain();
    release();
    bits_ = o.bits_;
  }
  return *this;
}

Value& Value::operator=(Value&& o) noexcept {
  if (this != &o) {
    release();
    bits_ = o.bits_;
    o.bits_ = kEmptyBits;
  }
  return *this;
}

// Shares the existing block by adding a reference instead of copying the characters. Empty text
// and values of other kinds give an empty handle.
Text Value::text_handle() const noexcept {
  Text t;
  if (is_text()) {
    if (auto* r = text_rep()) {
      r->refs.fetch_add(1, std::memory_order_relaxed);
      t.rep_ = r;
    }
  }
  return t;
}

const Array& Value::as_array() const noexcept { return array_rep()->arr; }

std::expected<double, CellError> Value::to_number() const {
  switch (kind()) {
    case Kind::Empty: return 0.0;
    case Kind::Number: return as_number();
    case Kind::Text: {
      // Text goes through the numeric parser for typed entries, so a text date with a time such as
      // "1/5/2024 10:30" converts to its serial number.
      auto r = core::parse::parse_numeric(core::text::trim(as_text()), false);
      if (!r) return std::unexpected(CellError::Value);
      return r->value;
    }
    case Kind::Bool: return as_bool() ? 1.0 : 0.0;
    case Kind::Error: return std::unexpected(as_error());
    // Reading element 0 relies on arrays having at least one element, which create, row and column
    // uphold.
    case Kind::Array: return as_array().data()[0].to_number();
  }
  return std::unexpected(CellError::Value);
}

std::expected<Text, CellError> Value::to_text() const {
  switch (kind()) {
    case Kind::Empty: return Text();
    case Kind::Number: return Text(number_to_text(as_number()));
    case Kind::Text: return text_handle();
    case Kind::Bool: return Text(as_bool() ? "TRUE" : "FALSE");
    case Kind::Error: return std::unexpected(as_error());
    case Kind::Array: return as_array().data()[0].to_text();
  }
  return std::unexpected(CellError::Value);
}

// A nonzero number is true. Text must spell true or false in either case; it is not trimmed or
// read as a number, so the text "1" gives the Value error.
std::expected<bool, CellError> Value::to_bool() const {
  switch (kind()) {
    case Kind::Empty: return false;
    case Kind::Number: return as_number() != 0;
    case Kind::Text: {
      auto t = as_text();
      if (core::text::iequals_ascii(t, "true")) return true;
      if (core::text::iequals_ascii(t, "false")) return false;
      return std::unexpected(CellError::Value);
    }
    case Kind::Bool: return as_bool();
    case Kind::Error: return std::unexpected(as_error());
    case Kind::Array: return as_array().data()[0].to_bool();
  }
  return std::unexpected(CellError::Value);
}

Value Value::scalar() const {
  if (!is_array()) return *this;
  const auto& a = as_array();
  return a.size() ? a.data()[0] : Value();
}

std::string Value::display() const {
  if (is_error()) return std::string(error_literal(as_error()));
  // Going through scalar() lets an error in the first element show its literal; to_text would only
  // report failure, which ends as an empty string below.
  if (is_array()) return scalar().display();
  auto t = to_text();
  return t ? t->str() : std::string();
}

bool operator==(const Value& a, const Value& b) noexcept {
  // Numbers are compared as doubles before the bits are looked at, because 0.0 equals -0.0 despite
  // different bits and a NaN differs from itself despite equal ones.
  if (a.is_number()) return b.is_number() && a.as_number() == b.as_number();
  if (a.bits_ == b.bits_) return true;
  const Kind k = a.kind();
  if (k != b.kind()) return false;
  switch (k) {
    case Kind::Text: return a.as_text() == b.as_text();
    case Kind::Array: return a.as_array() == b.as_array();
    // Booleans and errors hold their whole content in the bits, so the same kind with different
    // bits means different values.
    default: return false;
  }
}

// ---- Array ---------------------------------------------------------------

std::optional<Array> Array::create(std::uint64_t rows, std::uint64_t cols, std::vector<Value> data) {
  if (rows < 1 || cols < 1) return std::nullopt;
  std::uint64_t n;
  // The overflow check matters because a wrapped product could match the data: 2^32 rows by 2^32
  // columns would wrap to 0 and agree with an empty vector.
  if (__builtin_mul_overflow(rows, cols, &n) || n != data.size()) return std::nullopt;
  return Array(rows, cols, std::move(data));
}

Array Array::row(std::vector<Value> values) {
  // No values become a single cell holding the Calc error, which keeps the array from being empty.
  if (values.empty()) return scalar(Value(CellError::Calc));
  // The size is taken before the call because argument evaluation order is unspecified, and the
  // move could otherwise empty the vector first.
  std::uint64_t n = values.size();
  return Array(1, n, std::move(values));
}

Array Array::column(std::vector<Value> values) {
  if (values.empty()) return scalar(Value(CellError::Calc));
  std::uint64_t n = values.size();
  return Array(n, 1, std::move(values));
}

Array Array::transpose() const {
  std::vector<Value> out;
  out.reserve(data_.size());
  // Each source column becomes a result row, so the outer loop runs over columns. A 2 by 3 array
  // yields (0,0), (1,0), (0,1), (1,1), (0,2), (1,2), stored as 3 by 2.
  for (std::uint64_t c = 0; c < cols_; ++c)
    for (std::uint64_t r = 0; r < rows_; ++r) out.push_back(at(r, c));
  return Array(cols_, rows_, std::move(out));
}

// ---- Text of numbers -----------------------------------------------------

std::string trim_decimal(std::string_view text) {
  std::string s(text);
  // Without a decimal point the trailing zeros carry value: "100" must not shrink to "1".
  if (s.find('.') == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  // Trimming can leave only a sign and a zero, or nothing: "-0.00" becomes "-0" and ".0" becomes
  // "", and both print as "0".
  if (s == "-0" || s.empty()) s = "0";
  return s;
}

namespace {
// Removes insignificant trailing zeros in place from a plain decimal in buf[0, len).
std::size_t trim_decimal_buf(char* buf, std::size_t len) {
  if (!std::memchr(buf, '.', len)) return len;
  while (len > 0 && buf[len - 1] == '0') --len;
  if (len > 0 && buf[len - 1] == '.') --len;
  if (len == 2 && buf[0] == '-' && buf[1] == '0') {
    buf[0] = '0';
    len = 1;
  }
  if (len == 0) {
    buf[0] = '0';
    len = 1;
  }
  return len;
}

// Appends x with the given number of significant digits, a trimmed mantissa and an exponent of at
// least two digits. With 15 digits, 1234.5 is first written as 1.23450000000000e+03, then becomes
// "1.2345E+03".
void append_sci(std::string& out, int digits, double x) {
  if (digits < 1) digits = 1;
  if (digits > 65536) digits = 65536;
  // The 32 extra characters leave room for the sign, the point and the exponent around the
  // requested digits.
  std::string buf(static_cast<std::size_t>(digits) + 32, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::scientific, digits - 1);
  std::string_view s(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
  auto e = s.find('e');
  std::string mant = trim_decimal(s.substr(0, e));
  int exp = 0;
  // std::from_chars accepts a minus sign but no plus sign, so a plus is stepped over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
  out += mant;
  out += 'E';
  out += exp < 0 ? '-' : '+';
  int mag = exp < 0 ? -exp : exp;
  if (mag < 10) out += '0';
  out += std::to_string(mag);
}
}  // namespace

std::string sci_text(int digits, double x) {
  std::string out;
  append_sci(out, digits, x);
  return out;
}

void append_number_text(std::string& out, double x) {
  // Zero and non-finite values leave here as "0", since the logarithm below gives no usable digit
  // position for them.
  if (x == 0 || !std::isfinite(x)) {
    out += '0';
    return;
  }
  double ax = std::fabs(x);
  if (ax < 1e-9 || ax >= 1e15) {
    append_sci(out, 15, x);
    return;
  }
  // Chooses the decimals that make 15 significant digits. For 1234.5 the logarithm's floor is 3,
  // giving 11 decimals; for 0.1 + 0.2 it is -1, giving 15 decimals and "0.3" after trimming.
  int d = 14 - static_cast<int>(std::floor(std::log10(ax)));
  // Just below 1e15 the logarithm can round up to 15, which would make the count -1.
  if (d < 0) d = 0;
  if (d > 30) d = 30;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, d);
  std::size_t len = trim_decimal_buf(buf, static_cast<std::size_t>(r.ptr - buf));
  out.append(buf, len);
}

std::string number_to_text(double x) {
  std::string out;
  append_number_text(out, x);
  return out;
}

// ---- Order ---------------------------------------------------------------

namespace {
// Rounds to 15 significant digits by printing and reading back, so 0.30000000000000004 becomes
// 0.3. Zero, infinities and NaN pass through unchanged.
double round15(double x) {
  if (x == 0 || !std::isfinite(x)) return x;
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
  double y = x;
  std::from_chars(buf, r.ptr, y);
  return y;
}

std::weak_ordering order_of(double a, double b) {
  if (a < b) return std::weak_ordering::less;
  if (a > b) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

// Order between different kinds: numbers, text, booleans, errors, empty, arrays. compare() settles
// empty against the first three itself, so the rank of Empty counts only against errors and
// arrays.
int kind_rank(Kind k) {
  switch (k) {
    case Kind::Number: return 0;
    case Kind::Text: return 1;
    case Kind::Bool: return 2;
    case Kind::Error: return 3;
    case Kind::Empty: return 4;
    case Kind::Array: return 5;
  }
  return 6;
}
}  // namespace

std::weak_ordering compare_numbers(double a, double b) noexcept {
  if (a == b) return std::weak_ordering::equivalent;
  // NaN sorts after every number and equal to itself.
  if (std::isnan(a) || std::isnan(b)) {
    if (std::isnan(a) && std::isnan(b)) return std::weak_ordering::equivalent;
    return std::isnan(a) ? std::weak_ordering::greater : std::weak_ordering::less;
  }
  double m = std::fmax(std::fabs(a), std::fabs(b));
  // A gap this wide survives rounding to 15 digits, so the slower text round trip is skipped. 0.1
  // + 0.2 against 0.3 differs by about 5.6e-17, falls through and ties after rounding. Infinities
  // also fall through, as the threshold is then infinite.
  if (std::fabs(a - b) > 1e-13 * m) return order_of(a, b);
  return order_of(round15(a), round15(b));
}

std::weak_ordering compare_text(std::string_view a, std::string_view b) {
  if (core::text::is_ascii(a) && core::text::is_ascii(b)) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
      // Folding to lower case rather than upper decides where the characters between 'Z' and 'a'
      // sort: an underscore (95) comes before every letter.
      if (x >= 'A' && x <= 'Z') x += 32;
      if (y >= 'A' && y <= 'Z') y += 32;
      if (x != y) return x < y ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    // With a common prefix the shorter text sorts first, as "abc" before "abcd".
    return order_of(static_cast<double>(a.size()), static_cast<double>(b.size()));
  }
  // UTF-8 byte order is code-point order, so the lowered texts compare bytewise.
  std::string la = core::text::to_lower(a), lb = core::text::to_lower(b);
  int c = la.compare(lb);
  return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

bool text_equal_ci(std::string_view a, std::string_view b) { return compare_text(a, b) == 0; }

std::weak_ordering compare(const Value& a, const Value& b) {
  Kind ka = a.kind(), kb = b.kind();
  if (ka == kb) {
    switch (ka) {
      case Kind::Number: return compare_numbers(a.as_number(), b.as_number());
      case Kind::Text: return compare_text(a.as_text(), b.as_text());
      case Kind::Bool: return order_of(a.as_bool(), b.as_bool());
      case Kind::Error: return order_of(static_cast<int>(a.as_error()), static_cast<int>(b.as_error()));
      case Kind::Empty:
      // Two arrays tie here whatever they contain; == is what compares their contents.
      case Kind::Array: return std::weak_ordering::equivalent;
    }
  }
  // An empty cell stands in as 0, "" or FALSE, according to the other side's kind. The result is
  // worked out with the empty value on the left and reversed if it was on the right: for 5 against
  // empty, 0 against 5 is less, so the answer is greater.
  if (ka == Kind::Empty || kb == Kind::Empty) {
    bool flip = kb == Kind::Empty;
    const Value& other = flip ? a : b;
    std::weak_ordering r = std::weak_ordering::equivalent;
    bool handled = true;
    switch (other.kind()) {
      case Kind::Number: r = compare_numbers(0.0, other.as_number()); break;
      case Kind::Text: r = other.as_text().empty() ? std::weak_ordering::equivalent : std::weak_ordering::less; break;
      case Kind::Bool: r = order_of(0, other.as_bool()); break;
      // Errors and arrays have no empty counterpart and are ordered by kind_rank instead.
      default: handled = false;
    }
    if (handled) {
      if (!flip) return r;
      return r == 0 ? r : (r < 0 ? std::weak_ordering::greater : std::weak_ordering::less);
    }
  }
  return order_of(kind_rank(ka), kind_rank(kb));
}

}  // namespace core::value
