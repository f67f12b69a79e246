#pragma once
// Cell values: what a cell holds and what formulas, functions and commands exchange.
// A Value is 8 bytes: a number is its own double, any other kind sits in the NaN space
// above every double (a NaN number is kept as the one quiet NaN). Texts and arrays are
// immutable and shared by reference count.
#include <atomic>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core::value {

// A 64-bit word aligned to 4 bytes: a stored cell (value, formula, style) then packs into
// 20 bytes instead of 24. Such words are read and written whole by value, never through
// a reference to an 8-byte word, and never atomically.
typedef std::uint64_t Word4 __attribute__((aligned(4)));

// Cell error values; the order is the error code and the order used by `compare`.
enum class CellError : std::uint8_t { Null, Div0, Value, Ref, Name, Num, NA, GettingData, Spill, Calc, Circ };
inline constexpr int kCellErrorCount = 11;

// The literal ("#DIV/0!") and the JSON variant name ("Div0").
std::string_view error_literal(CellError e) noexcept;
std::string_view error_name(CellError e) noexcept;
// CellError::parse: the literal after ASCII upper-casing; nothing else is accepted.
std::optional<CellError> parse_error(std::string_view text) noexcept;
std::optional<CellError> error_from_name(std::string_view name) noexcept;

enum class Kind : std::uint8_t { Empty, Number, Text, Bool, Error, Array };
std::string_view kind_name(Kind k) noexcept;

class Array;
class Value;

namespace detail {
struct TextRep {
  std::atomic<std::uint32_t> refs;
  std::uint32_t size;
  char data[1];
};
struct ArrayRep;
}  // namespace detail

// A shared immutable UTF-8 text. Copying shares; nothing is ever changed in place.
class Text {
 public:
  Text() noexcept = default;
  explicit Text(std::string_view s);
  Text(const Text& o) noexcept : rep_(o.rep_) { retain(); }
  Text(Text&& o) noexcept : rep_(o.rep_) { o.rep_ = nullptr; }
  Text& operator=(const Text& o) noexcept;
  Text& operator=(Text&& o) noexcept;
  ~Text() { release(); }

  std::string_view view() const noexcept { return rep_ ? std::string_view(rep_->data, rep_->size) : std::string_view(); }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }
  std::size_t size() const noexcept { return rep_ ? rep_->size : 0; }
  bool empty() const noexcept { return size() == 0; }
  friend bool operator==(const Text& a, const Text& b) noexcept { return a.view() == b.view(); }

 private:
  friend class Value;
  void retain() const noexcept { if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed); }
  void release() noexcept;
  detail::TextRep* rep_ = nullptr;
};

class Value {
 public:
  Value() noexcept : bits_(kEmptyBits) {}
  Value(double x) noexcept : bits_(x == x ? std::bit_cast<std::uint64_t>(x) : kNaNBits) {}
  Value(int x) noexcept : Value(static_cast<double>(x)) {}
  Value(bool b) noexcept : bits_(tagged(kBoolTag, b ? 1 : 0)) {}
  Value(CellError e) noexcept : bits_(tagged(kErrorTag, static_cast<std::uint64_t>(e))) {}
  Value(std::string_view s);
  Value(const std::string& s) : Value(std::string_view(s)) {}
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(Text t) noexcept;
  Value(Array a);

  Value(const Value& o) noexcept : bits_(o.bits_) { retain(); }
  Value(Value&& o) noexcept : bits_(o.bits_) { o.bits_ = kEmptyBits; }
  // A copy whose count the caller took before (take_count): copies of many values take
  // their counts in one sweep and then write, since a count change waits for the writes
  // before it.
  struct CountTaken {
    explicit CountTaken() = default;
  };
  Value(const Value& o, CountTaken) noexcept : bits_(o.bits_) {}
  void take_count() const noexcept { retain(); }
  Value& operator=(const Value& o) noexcept;
  Value& operator=(Value&& o) noexcept;
  ~Value() { release(); }

  static Value empty() noexcept { return Value(); }
  static Value number(double x) noexcept { return Value(x); }
  static Value boolean(bool b) noexcept { return Value(b); }
  static Value error(CellError e) noexcept { return Value(e); }
  static Value text(std::string_view s) { return Value(s); }

  Kind kind() const noexcept {
    const std::uint64_t t = bits_ >> kTagShift;
    if (t < kEmptyTag) return Kind::Number;
    constexpr Kind kinds[] = {Kind::Empty, Kind::Bool, Kind::Error, Kind::Text, Kind::Array};
    return kinds[t - kEmptyTag];
  }
  bool is_empty() const noexcept { return bits_ == kEmptyBits; }
  bool is_number() const noexcept { return bits_ < kEmptyBits; }
  bool is_text() const noexcept { return (bits_ >> kTagShift) == kTextTag; }
  bool is_bool() const noexcept { return (bits_ >> kTagShift) == kBoolTag; }
  bool is_error() const noexcept { return (bits_ >> kTagShift) == kErrorTag; }
  bool is_array() const noexcept { return (bits_ >> kTagShift) == kArrayTag; }
  // A text or an array: copies share a counted object.
  bool is_counted() const noexcept { return bits_ >= (kTextTag << kTagShift); }

  // Accessors; the kind must match.
  double as_number() const noexcept {
    const std::uint64_t b = bits_;  // by value: the word is only 4-byte aligned
    return std::bit_cast<double>(b);
  }
  std::string_view as_text() const noexcept {
    const detail::TextRep* t = text_rep();
    return t ? std::string_view(t->data, t->size) : std::string_view();
  }
  Text text_handle() const noexcept;
  bool as_bool() const noexcept { return (bits_ & kPayload) != 0; }
  CellError as_error() const noexcept { return static_cast<CellError>(bits_ & 0xFF); }
  const Array& as_array() const noexcept;

  // Conversions; an error value converts to itself.
  std::expected<double, CellError> to_number() const;
  std::expected<Text, CellError> to_text() const;
  std::expected<bool, CellError> to_bool() const;
  // The value itself, or an array's top-left element.
  Value scalar() const;
  // The error literal for errors, else to_text.
  std::string display() const;

  // Exact equality: same kind; numbers by IEEE equality; texts byte for byte.
  friend bool operator==(const Value& a, const Value& b) noexcept;

  // A handle on `v` that holds no count of its own, for a caller sure that `v` outlives
  // it: taking and dropping a count is an atomic write to the shared text or array,
  // which threads reading the same cells pay for dearly. Copies of it count as usual.
  // It must be let go with `forget`, never destroyed or assigned to while it holds `v`.
  static Value borrow(const Value& v) noexcept {
    Value b;
    b.bits_ = v.bits_;
    return b;
  }
  // Lets go of a borrowed handle without its count; the value becomes empty.
  void forget() noexcept { bits_ = kEmptyBits; }

 private:
  // Tags in the top 16 bits, all inside the negative NaN space; no double built here has
  // them, since NaN numbers are kept as kNaNBits. Text and Array come last (is_counted).
  static constexpr unsigned kTagShift = 48;
  static constexpr std::uint64_t kEmptyTag = 0xFFF8, kBoolTag = 0xFFF9, kErrorTag = 0xFFFA, kTextTag = 0xFFFB,
                                 kArrayTag = 0xFFFC;
  static constexpr std::uint64_t kPayload = (std::uint64_t(1) << kTagShift) - 1;
  static constexpr std::uint64_t kEmptyBits = kEmptyTag << kTagShift;
  static constexpr std::uint64_t kNaNBits = 0x7FF8000000000000ull;
  static constexpr std::uint64_t tagged(std::uint64_t tag, std::uint64_t payload) noexcept {
    return (tag << kTagShift) | payload;
  }
  static std::uint64_t tagged(std::uint64_t tag, const void* p) noexcept {
    return tagged(tag, reinterpret_cast<std::uintptr_t>(p));
  }
  detail::TextRep* text_rep() const noexcept { return reinterpret_cast<detail::TextRep*>(bits_ & kPayload); }
  detail::ArrayRep* array_rep() const noexcept { return reinterpret_cast<detail::ArrayRep*>(bits_ & kPayload); }
  void retain() const noexcept {
    if (is_counted()) retain_counted();
  }
  void release() noexcept {
    if (is_counted()) release_counted();
  }
  void retain_counted() const noexcept;
  void release_counted() noexcept;
  Word4 bits_;
};
static_assert(sizeof(Value) == 8 && alignof(Value) == 4, "Value must stay one word, aligned to 4");

// A rectangular row-major block of values with at least one element.
class Array {
 public:
  // Array::new: nothing unless rows, cols >= 1 and rows * cols == data.size().
  static std::optional<Array> create(std::uint64_t rows, std::uint64_t cols, std::vector<Value> data);
  // 1 x n / n x 1; an empty list gives a 1 x 1 array holding #CALC!.
  static Array row(std::vector<Value> values);
  static Array column(std::vector<Value> values);
  static Array scalar(Value v) { return Array(1, 1, std::vector<Value>{std::move(v)}); }

  std::uint64_t rows() const noexcept { return rows_; }
  std::uint64_t cols() const noexcept { return cols_; }
  std::size_t size() const noexcept { return data_.size(); }
  const Value& at(std::uint64_t r, std::uint64_t c) const noexcept { return data_[r * cols_ + c]; }
  std::span<const Value> data() const noexcept { return data_; }
  std::vector<Value> take_data() && { return std::move(data_); }
  Array transpose() const;

  friend bool operator==(const Array& a, const Array& b) noexcept {
    return a.rows_ == b.rows_ && a.cols_ == b.cols_ && a.data_ == b.data_;
  }

 private:
  Array(std::uint64_t r, std::uint64_t c, std::vector<Value> d) : rows_(r), cols_(c), data_(std::move(d)) {}
  std::uint64_t rows_;
  std::uint64_t cols_;
  std::vector<Value> data_;
};

// General text of a number: 15 significant digits, scientific below 1e-9 or from 1e15.
std::string number_to_text(double x);
void append_number_text(std::string& out, double x);
std::string sci_text(int digits, double x);
std::string trim_decimal(std::string_view text);

// Numbers equal when they agree to 15 significant digits.
std::weak_ordering compare_numbers(double a, double b) noexcept;
// Texts without regard to case (full Unicode lower-case mapping, by code point).
std::weak_ordering compare_text(std::string_view a, std::string_view b);
// The one total order of values.
std::weak_ordering compare(const Value& a, const Value& b);
// Case-insensitive text equality (compare_text == equal).
bool text_equal_ci(std::string_view a, std::string_view b);

}  // namespace core::value
