#pragma once
// The workbook file's JSON text: a pull reader that reads straight into records
// (no tree of the whole file) and the pretty writer. Errors are thrown inside
// this library only; the public entry points turn them into messages.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace model::jsonfile {

// A reading fault with its position (line from 1, column in bytes).
struct ReadError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
  std::string text() const;
};

// A writing fault: a value that has no form in the file.
struct WriteError {
  std::string message;
};

// A number as it stood in the text.
struct Number {
  enum class Kind : std::uint8_t { U64, I64, F64 } kind = Kind::U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::size_t start = 0, end = 0;  // its text
};

// "integer `5`", "floating point `1.5`", "string \"x\"": the found part of type errors.
std::string found_text(const Number& n);
std::string found_string(std::string_view s);
std::string float_text(double d);

class Reader {
 public:
  explicit Reader(std::string_view in) noexcept : p_(in.data()), n_(in.size()) {}

  static constexpr int kMaxDepth = 128;

  // Skips white space; the next byte (not consumed) or -1 at the end.
  int peek_ws() noexcept {
    while (i_ < n_) {
      auto c = static_cast<unsigned char>(p_[i_]);
      if (c > ' ') return c;
      if (c == ' ' && i_ + 8 <= n_) {
        // Indentation comes in runs of blanks: pass them eight at a time.
        std::uint64_t w;
        std::memcpy(&w, p_ + i_, 8);
        w ^= 0x2020202020202020ull;
        i_ += w == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(w) >> 3);
        continue;
      }
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
      ++i_;
    }
    return -1;
  }
  int peek() const noexcept { return i_ < n_ ? static_cast<unsigned char>(p_[i_]) : -1; }
  void bump() noexcept { ++i_; }
  std::size_t index() const noexcept { return i_; }
  void seek(std::size_t i) noexcept { i_ = i; }
  std::string_view text(std::size_t a, std::size_t b) const noexcept { return {p_ + a, b - a}; }
  bool at_end() const noexcept { return i_ >= n_; }
  int depth() const noexcept { return depth_; }
  // After a key's opening quote: steps over the key and its closing quote when the key
  // is exactly `name` (a plain name, nothing to unescape).
  bool skip_key(std::string_view name) noexcept {
    if (n_ - i_ <= name.size() || p_[i_ + name.size()] != '"') return false;
    for (std::size_t k = 0; k < name.size(); ++k)
      if (p_[i_ + k] != name[k]) return false;
    i_ += name.size() + 1;
    return true;
  }
  // Steps over `text` when the input continues with exactly it.
  bool skip_if_next(std::string_view text) noexcept {
    if (text.empty() || n_ - i_ < text.size() || std::memcmp(p_ + i_, text.data(), text.size()) != 0) return false;
    i_ += text.size();
    return true;
  }

  // Faults: at the byte last consumed, or at the next byte.
  [[noreturn]] void fail(std::string msg) const;
  [[noreturn]] void fail_peek(std::string msg) const;
  [[noreturn]] void fail_at(std::string msg, std::size_t index) const;

  // Nesting: enter() before consuming '[' or '{' that is read (not skipped).
  void enter() {
    if (--depth_ == 0) fail_peek("recursion limit exceeded");
  }
  void leave() noexcept { ++depth_; }

  // After the opening quote: the text, valid until the next string is read.
  std::string_view parse_string();
  // At '-' or a digit (not consumed).
  Number parse_number();
  // Decimal text to the nearest float of the width; false when it is too large.
  template <class F>
  static bool decimal_to(std::string_view text, F& out);
  // The rest of true/false/null after its first letter was consumed.
  void parse_ident(std::string_view rest);
  // One whole value, not built; iterative, so its nesting is not limited.
  void skip_value();

  // Object walking: after '{' was consumed; true when a key follows (at its '"').
  bool next_key(bool& first);
  void colon();
  // Array walking: after '[' was consumed; true when an element follows.
  bool next_elem(bool& first);
  // The closers as a record read ends them (also after a failed record).
  void end_map();
  void end_seq();

  // "invalid type: {found}, expected {exp}" for the value at the cursor.
  [[noreturn]] void invalid_type(std::string_view expected);

  // Cells read so far, over every sheet of the file.
  std::uint64_t cells = 0;

 private:
  std::string_view finish_string(std::size_t start);
  void skip_string();
  std::uint32_t hex4();
  const char* p_;
  std::size_t n_;
  std::size_t i_ = 0;
  int depth_ = kMaxDepth;
  std::string scratch_;
};

// Writes into `out` through a cursor; finish() trims the text to what was written.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out), n_(out.size()) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // An object member's key (the value follows), or the start of an array element.
  void key(std::string_view k) {
    sep();
    char* p = room(k.size() + 4);
    *p++ = '"';
    if (!k.empty()) std::memcpy(p, k.data(), k.size());
    p += k.size();
    p[0] = '"';
    p[1] = ':';
    p[2] = ' ';
  }
  void elem() { sep(); }

  void null() { raw("null"); }
  void boolean(bool b) { b ? raw("true") : raw("false"); }
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  // Shortest text that reads back to the same value; whole numbers keep ".0".
  void f64(double v);
  void f32(float v);
  void string(std::string_view s);
  void finish() { out_.resize(n_); }
  void reserve(std::size_t bytes);

 private:
  char* room(std::size_t k) {
    if (n_ + k > out_.size()) grow(k);
    char* p = out_.data() + n_;
    n_ += k;
    return p;
  }
  // An empty view may hold a null pointer, which memcpy must not be given even for no bytes.
  void raw(std::string_view s) {
    if (!s.empty()) std::memcpy(room(s.size()), s.data(), s.size());
  }
  void open(char c) {
    *room(1) = c;
    first_.push_back(true);
  }
  void grow(std::size_t k);
  void close(char c);
  void sep();
  std::string& out_;
  std::size_t n_;
  std::vector<bool> first_;
};

}  // namespace model::jsonfile
