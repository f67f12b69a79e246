/*
 * Reads JSON text through a pull reader and writes indented JSON text, without building a tree for
 * either. The reader moves the index i_ over the n_ bytes at p_; next_key and next_elem step
 * through a container and leave its closer unread, and errors are thrown as ReadError. Strings
 * come back as views, into the text itself or into scratch_ when they held escapes, so a view of
 * the second kind lasts only until scratch_ is refilled. The writer appends to out_, of which the
 * first n_ bytes are written, and keeps one flag per open container in first_ to place commas,
 * line breaks and indentation.
 */
#include "jsonfile.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/text.h"
#include "model/pages.h"

namespace model::jsonfile {

std::string ReadError::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Gives the shortest digits that read back to the same double, and adds .0 where they would look
// like an integer: 3 becomes 3.0, while 1e+30 stays as it is. NaN and the infinities get no
// suffix.
std::string float_text(double d) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, r.ptr);
  if (std::isfinite(d) && s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string found_text(const Number& n) {
  switch (n.kind) {
    case Number::Kind::U64: return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::I64: return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::F64: break;
  }
  return "floating point `" + float_text(n.f) + "`";
}

std::string found_string(std::string_view s) {
  std::string out = "string \"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast matters where char is signed: a byte such as 0xC3 would be negative there and
        // pass for a control character.
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// ---------------------------------------------------------------- reader

void Reader::fail_at(std::string msg, std::size_t index) const {
  // fail_peek passes i_ + 1, which lies one past the end when the text has run out.
  index = std::min(index, n_);
  std::size_t line = 1, line_start = 0;
  for (std::size_t k = 0; k < index; ++k)
    if (p_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  throw ReadError{std::move(msg), line, index - line_start};
}
// For a byte already consumed; fail_peek is for one still ahead. Both then report the column of
// that same byte, so the choice must follow whether i_ has moved past it.
void Reader::fail(std::string msg) const { fail_at(std::move(msg), i_); }
void Reader::fail_peek(std::string msg) const { fail_at(std::move(msg), i_ + 1); }

namespace {

// Takes an int so that the -1 from peek() at the end of the text is simply not a digit.
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

std::uint32_t Reader::hex4() {
  if (n_ - i_ < 4) {
    i_ = n_;
    fail("EOF while parsing a string");
  }
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k) {
    char c = p_[i_++];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else fail("invalid escape");
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}

// Expects i_ just past the opening quote and leaves it just past the closing one. Without escapes
// the result is a view into the text and nothing is copied; the first backslash hands over to
// finish_string.
std::string_view Reader::parse_string() {
  std::size_t start = i_;
  unsigned char high = 0;  // any byte past ASCII, so that plain keys skip the UTF-8 check
  // Fast path: no escape before the closing quote. Eight bytes at a time while none of
  // them is a quote, a backslash or a control character.
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  while (i_ + 8 <= n_) {
    std::uint64_t w;
    std::memcpy(&w, p_ + i_, 8);
    // Sets the top bit of each zero byte. XOR with a repeated character turns the bytes equal to
    // it into zero, so the same test finds quotes and backslashes. A borrow can wrongly flag only
    // bytes above a true match.
    auto has_zero = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
    std::uint64_t stop = has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\')) | ((w - ones * 0x20) & ~w & highs);
    if (stop) {
      // The lowest flagged byte is exact: step to it and let the byte loop decide.
      auto skip = static_cast<unsigned>(std::countr_zero(stop) >> 3);
      // Counts only the bytes before the stop; the mask for skip = 3 covers the low 24 bits. Bytes
      // after it may lie outside this string and must not trigger the UTF-8 check.
      high |= static_cast<unsigned char>(((w & highs & ((std::uint64_t(1) << (skip * 8)) - 1)) != 0) << 7);
      i_ += skip;
      break;
    }
    high |= static_cast<unsigned char>(((w & highs) != 0) << 7);
    i_ += 8;
  }
  // Also handles the last few bytes of the text, where a full word can no longer be loaded.
  while (i_ < n_) {
    unsigned char c = static_cast<unsigned char>(p_[i_]);
    if (c == '"') {
      std::string_view s(p_ + start, i_ - start);
      ++i_;
      if ((high & 0x80) && !core::text::valid_utf8(s)) fail("invalid unicode code point");
      return s;
    }
    high |= c;
    // i_ stays on the backslash, since finish_string copies what lies before it and decodes from
    // there.
    if (c == '\\') break;
    if (c < 0x20) {
      ++i_;
      fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    ++i_;
  }
  if (i_ >= n_) fail("EOF while parsing a string");
  return finish_string(start);
}

// Copies the plain part from start up to i_ into scratch_, then goes on byte by byte and decodes
// escapes. Refilling scratch_ overwrites the string an earlier call returned from it.
std::string_view Reader::finish_string(std::size_t start) {
  scratch_.assign(p_ + start, i_ - start);
  for (;;) {
    if (i_ >= n_) fail("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(p_[i_]);
    if (c == '"') {
      ++i_;
      break;
    }
    if (c < 0x20) {
      ++i_;
      fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c != '\\') {
      scratch_ += static_cast<char>(c);
      ++i_;
      continue;
    }
    ++i_;
    if (i_ >= n_) fail("EOF while parsing a string");
    char e = p_[i_++];
    switch (e) {
      case '"': scratch_ += '"'; break;
      case '\\': scratch_ += '\\'; break;
      case '/': scratch_ += '/'; break;
      case 'b': scratch_ += '\b'; break;
      case 'f': scratch_ += '\f'; break;
      case 'n': scratch_ += '\n'; break;
      case 'r': scratch_ += '\r'; break;
      case 't': scratch_ += '\t'; break;
      case 'u': {
        std::uint32_t cp = hex4();
        // A low surrogate is valid only as the second half of a pair, so one met first is refused.
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (i_ >= n_) fail("EOF while parsing a string");
          if (p_[i_] != '\\') {
            ++i_;
            fail("unexpected end of hex escape");
          }
          ++i_;
          if (i_ >= n_) fail("EOF while parsing a string");
          if (p_[i_] != 'u') {
            ++i_;
            fail("unexpected end of hex escape");
          }
          ++i_;
          std::uint32_t lo = hex4();
          if (lo < 0xDC00 || lo > 0xDFFF) fail("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        core::text::append_utf8(scratch_, static_cast<char32_t>(cp));
        break;
      }
      default: fail("invalid escape");
    }
  }
  // Checked without a shortcut, because raw bytes copied from the text may be past ASCII.
  if (!core::text::valid_utf8(scratch_))
    fail("invalid unicode code point");
  return scratch_;
}

void Reader::skip_string() {
  // Checked like a read string, without keeping it.
  parse_string();
}

// Expects i_ on a minus sign or digit. Integers that fit become U64, or I64 when negative;
// fractions, exponents and integers too large for 64 bits become F64. start and end keep the
// extent of the original text.
Number Reader::parse_number() {
  Number n;
  n.start = i_;
  bool neg = false;
  if (p_[i_] == '-') {
    neg = true;
    ++i_;
  }
  int c = peek();
  if (c < 0) fail("invalid number");
  ++i_;
  std::uint64_t sig = 0;
  bool overflow = false;
  if (c == '0') {
    // JSON allows no digit after a leading zero, so 01 is an error.
    if (is_digit(peek())) fail_peek("invalid number");
  } else if (is_digit(c)) {
    sig = static_cast<std::uint64_t>(c - '0');
    while (is_digit(peek())) {
      unsigned d = static_cast<unsigned>(p_[i_] - '0');
      if (!overflow) {
        // Tests before multiplying, as unsigned overflow would wrap unnoticed. At sig =
        // 1844674407370955161 a next digit of 5 still fits and gives the 64-bit maximum, while 6
        // sets overflow.
        if (sig > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
        else sig = sig * 10 + d;
      }
      ++i_;
    }
  } else {
    fail("invalid number");
  }
  bool is_float = false;
  if (peek() == '.') {
    is_float = true;
    ++i_;
    if (!is_digit(peek())) {
      if (at_end()) fail_peek("EOF while parsing a value");
      fail_peek("invalid number");
    }
    while (is_digit(peek())) ++i_;
  }
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    ++i_;
    if (peek() == '+' || peek() == '-') ++i_;
    if (!is_digit(peek())) {
      if (!at_end()) ++i_;
      fail("invalid number");
    }
    while (is_digit(peek())) ++i_;
  }
  n.end = i_;
  if (!is_float && !overflow) {
    if (!neg) {
      n.kind = Number::Kind::U64;
      n.u = sig;
      return n;
    }
    // -0 is left to the float branch, which keeps its sign. The limit of 2^63 admits the lowest
    // 64-bit integer, and the unsigned subtraction reaches it without signed overflow.
    if (sig != 0 && sig <= (std::uint64_t(1) << 63)) {
      n.kind = Number::Kind::I64;
      n.i = static_cast<std::int64_t>(0 - sig);
      return n;
    }
  }
  n.kind = Number::Kind::F64;
  // Converts from the text and not from sig, which stops being updated once overflow is set.
  if (!decimal_to(text(n.start, n.end), n.f)) fail("number out of range");
  return n;
}

namespace {
// Whether a decimal text that does not fit a float is too large (else it is too small).
bool decimal_overflows(std::string_view t) {
  // Estimates the power of ten of the first nonzero digit and adds the written exponent. The sign
  // of the sum is enough, because a value out of range lies far from 1: 1e400 gives 400, 1e-400
  // gives -400.
  std::size_t k = t.starts_with('-') ? 1 : 0;
  long e = 0;
  bool found = false, point = false;
  long int_digits = 0, lead_zeros = 0;
  for (; k < t.size() && t[k] != 'e' && t[k] != 'E'; ++k) {
    if (t[k] == '.') {
      point = true;
      continue;
    }
    if (!found && t[k] != '0') found = true;
    if (!point) {
      if (found) ++int_digits;
    } else if (!found) {
      ++lead_zeros;
    }
  }
  if (!found) return false;
  // 123.4 has three integer digits and gives 2; 0.005 has two zeros after the point and gives -3.
  e = int_digits > 0 ? int_digits - 1 : -(lead_zeros + 1);
  long x = 0;
  bool neg = false;
  if (k < t.size()) {
    ++k;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) neg = t[k++] == '-';
    // x stops growing once it reaches 1000000, so a very long exponent cannot overflow it.
    for (; k < t.size(); ++k)
      if (x < 1000000) x = x * 10 + (t[k] - '0');
  }
  return e + (neg ? -x : x) > 0;
}
}  // namespace

// Returns false for a number too large for F. One too small becomes zero with its sign kept; it
// has to be set here because from_chars leaves out untouched when the result is out of range.
template <class F>
bool Reader::decimal_to(std::string_view t, F& out) {
  auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  if (r.ec == std::errc::result_out_of_range) {
    if (decimal_overflows(t)) return false;
    out = t.starts_with('-') ? F(-0.0) : F(0.0);
  }
  return std::isfinite(out);
}
// The template body is in this source file, so the two types used elsewhere must be instantiated
// here.
template bool Reader::decimal_to<float>(std::string_view, float&);
template bool Reader::decimal_to<double>(std::string_view, double&);

// Matches what follows the first letter of null, true or false, which the caller has already
// consumed.
void Reader::parse_ident(std::string_view rest) {
  for (char want : rest) {
    if (i_ >= n_) fail("EOF while parsing a value");
    if (p_[i_++] != want) fail("expected ident");
  }
}

// Checks one value of any kind and steps over it. Open containers are kept in a vector instead of
// in recursive calls, so deep nesting uses heap and not call stack.
void Reader::skip_value() {
  // Kinds of the open containers: '[' or '{'; a key is read before each object value.
  std::vector<char> open;
  bool first = true;
  for (;;) {
    int c = peek_ws();
    switch (c) {
      case -1: fail_peek("EOF while parsing a value");
      case 'n': bump(); parse_ident("ull"); break;
      case 't': bump(); parse_ident("rue"); break;
      case 'f': bump(); parse_ident("alse"); break;
      case '"': bump(); skip_string(); break;
      case '[':
      case '{': {
        bump();
        open.push_back(static_cast<char>(c));
        first = true;
        // False means the container is empty: its closer is consumed below and it counts as one
        // finished value. Otherwise the outer loop goes on to read the first element or the first
        // key's value.
        bool more = c == '[' ? next_elem(first) : next_key(first);
        if (more) {
          if (c == '{') {
            bump();
            skip_string();
            colon();
          }
          continue;
        }
        bump();  // the closer
        open.pop_back();
        break;
      }
      default:
        if (c == '-' || is_digit(c)) {
          parse_number();
          break;
        }
        fail_peek("expected value");
    }
    // One value done: continue the innermost open container.
    for (;;) {
      // After a value, closes each container that ends here. In [[1],2] the 1 is followed by ],
      // which pops the inner list; the outer one then finds a comma, and the loop breaks to read
      // 2.
      if (open.empty()) return;
      first = false;
      bool more = open.back() == '[' ? next_elem(first) : next_key(first);
      if (more) {
        if (open.back() == '{') {
          bump();
          skip_string();
          colon();
        }
        break;
      }
      bump();
      open.pop_back();
    }
  }
}

// Returns true with i_ on the key's opening quote, or false with i_ on the closing brace; the
// caller consumes either. Pass first as true right after the opening brace; it is cleared here,
// and from then on a comma is required between entries.
bool Reader::next_key(bool& first) {
  int c = peek_ws();
  if (c == '}') return false;
  if (c == ',' && !first) {
    bump();
    c = peek_ws();
  } else if (c < 0) {
    fail_peek("EOF while parsing an object");
  } else if (first) {
    first = false;
  } else {
    fail_peek("expected `,` or `}`");
  }
  if (c == '"') return true;
  if (c == '}') fail_peek("trailing comma");
  if (c < 0) fail_peek("EOF while parsing a value");
  fail_peek("key must be a string");
}

void Reader::colon() {
  int c = peek_ws();
  if (c == ':') {
    bump();
    return;
  }
  if (c < 0) fail_peek("EOF while parsing an object");
  fail_peek("expected `:`");
}

// Works like next_key but does not check how the element starts. In [,1] the first call returns
// true with the comma still ahead, and the value reader rejects it.
bool Reader::next_elem(bool& first) {
  int c = peek_ws();
  if (c == ']') return false;
  if (c == ',' && !first) {
    bump();
    c = peek_ws();
  } else if (c < 0) {
    fail_peek("EOF while parsing a list");
  } else if (first) {
    first = false;
  } else {
    fail_peek("expected `,` or `]`");
  }
  if (c == ']') fail_peek("trailing comma");
  if (c < 0) fail_peek("EOF while parsing a value");
  return true;
}

void Reader::end_map() {
  int c = peek_ws();
  if (c == '}') {
    bump();
    return;
  }
  if (c == ',') fail_peek("trailing comma");
  if (c < 0) fail_peek("EOF while parsing an object");
  fail_peek("trailing characters");
}

// Consumes the closing bracket when no further element is wanted. After a comma it looks one step
// further, to tell a trailing comma from a surplus element.
void Reader::end_seq() {
  int c = peek_ws();
  if (c == ']') {
    bump();
    return;
  }
  if (c == ',') {
    bump();
    if (peek_ws() == ']') fail_peek("trailing comma");
    fail_peek("trailing characters");
  }
  if (c < 0) fail_peek("EOF while parsing a list");
  fail_peek("trailing characters");
}

// Consumes a scalar to quote it in the message, so the error position falls at its end; for a list
// or object the position stays before the bracket. Malformed input raises its own syntax error
// first. It does not return normally.
void Reader::invalid_type(std::string_view expected) {
  int c = peek_ws();
  std::string found;
  switch (c) {
    case 'n': bump(); parse_ident("ull"); found = "null"; break;
    case 't': bump(); parse_ident("rue"); found = "boolean `true`"; break;
    case 'f': bump(); parse_ident("alse"); found = "boolean `false`"; break;
    case '"': bump(); found = found_string(parse_string()); break;
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
      if (c == '-' || is_digit(c)) {
        found = found_text(parse_number());
        break;
      }
      if (c < 0) fail_peek("EOF while parsing a value");
      fail_peek("expected value");
  }
  fail("invalid type: " + found + ", expected " + std::string(expected));
}

// ---------------------------------------------------------------- writer

void Writer::reserve(std::size_t bytes) {
  // Stopping here when the capacity suffices also limits the page advice to newly reserved
  // buffers.
  if (bytes <= out_.capacity()) return;
  out_.reserve(bytes);
  // A large text touches many fresh pages.
  model::pages::advise_huge(out_.data(), out_.capacity());
}

// Makes room for k more bytes and at least doubles the size, so many small appends stay cheap.
// With n_ = 4000, k = 200 and a size of 4096, want is 8192.
void Writer::grow(std::size_t k) {
  std::size_t want = std::max<std::size_t>({n_ + k, out_.size() * 2, 4096});
  if (want > out_.capacity()) out_.reserve(std::max(want, out_.capacity() * 2));
  // The new bytes are written before they are read, so they need no clearing.
  out_.resize_and_overwrite(want, [](char*, std::size_t n) { return n; });
}

// Called before each item inside an open container; first_ must not be empty. It asks for a comma,
// a newline and two spaces per level. The first item takes no comma, so one byte is given back
// through n_.
void Writer::sep() {
  std::size_t ind = first_.size() * 2;
  char* p = room(ind + 2);
  if (first_.back()) {
    first_.back() = false;
    n_ -= 1;
    *p++ = '\n';
  } else {
    *p++ = ',';
    *p++ = '\n';
  }
  std::memset(p, ' ', ind);
}

// Popping comes before the indent is worked out, so the closer lines up with the parent level. An
// empty container gets no line break and prints as {} or [].
void Writer::close(char c) {
  bool empty = first_.back();
  first_.pop_back();
  if (!empty) {
    std::size_t ind = first_.size() * 2;
    char* p = room(ind + 1);
    *p++ = '\n';
    std::memset(p, ' ', ind);
  }
  *room(1) = c;
}

void Writer::u64(std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  raw(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void Writer::i64(std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  raw(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

namespace {
// Appends .0 to whole values, so 5 is written as 5.0 and reads back as a float. to_chars gets 36
// of the 40 bytes to leave room for it. The value must be finite, and the view is valid only as
// long as buf.
template <class F>
std::string_view float_chars(char (&buf)[40], F v) {
  auto r = std::to_chars(buf, buf + 36, v);
  if (std::find_if(buf, r.ptr, [](char c) { return c == '.' || c == 'e'; }) == r.ptr) {
    *r.ptr++ = '.';
    *r.ptr++ = '0';
  }
  return {buf, static_cast<std::size_t>(r.ptr - buf)};
}
}  // namespace

// Throws before anything is written, as JSON cannot express NaN or infinity.
void Writer::f64(double v) {
  if (!std::isfinite(v)) throw WriteError{"not finite"};
  char buf[40];
  raw(float_chars(buf, v));
}

// Kept apart from f64 because the shortest digits depend on the type: 0.1f is written as 0.1, but
// widened to double it would need 0.10000000149011612.
void Writer::f32(float v) {
  if (!std::isfinite(v)) throw WriteError{"not finite"};
  char buf[40];
  raw(float_chars(buf, v));
}

// Copies stretches of plain bytes in one piece and breaks them only at a character that needs an
// escape; run marks where the pending stretch starts. For a"b it emits a, then \", and b after the
// loop. Bytes past ASCII pass through unchanged.
void Writer::string(std::string_view s) {
  *room(1) = '"';
  std::size_t run = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    raw(s.substr(run, k - run));
    run = k + 1;
    switch (c) {
      case '"': raw("\\\""); break;
      case '\\': raw("\\\\"); break;
      case '\b': raw("\\b"); break;
      case '\t': raw("\\t"); break;
      case '\n': raw("\\n"); break;
      case '\f': raw("\\f"); break;
      case '\r': raw("\\r"); break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        char buf[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        raw(std::string_view(buf, 6));
      }
    }
  }
  // If the last character was escaped, run equals the size and substr yields an empty view.
  raw(s.substr(run));
  *room(1) = '"';
}

}  // namespace model::jsonfile
