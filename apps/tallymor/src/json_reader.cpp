/*
 * Parses a JSON text by recursive descent into an nlohmann::json value, or gives one error with
 * its position. The parse function builds a one-shot Reader whose run reads one value, and value
 * picks a reading method by the first character, with array and object calling back into value one
 * level deeper. They all share the cursor i_, which moves forward only. A method that fails
 * records the error through fail_at and returns false, and its callers pass that false straight
 * up, so the first failure is the one reported.
 */
#include "json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/text.h"

namespace tallymor::json_reader {
namespace {

// Counts open arrays and objects: 128 nested brackets pass and the 129th fails. The bound keeps
// the recursion, and so the use of the stack, limited whatever the input.
constexpr int kMaxDepth = 128;

class Reader {
 public:
  // Keeps only a view, so the text must outlive the Reader. The parsed result owns its strings and
  // does not depend on the text.
  Reader(std::string_view s, Options o) : s_(s), opt_(o) {}

  std::expected<nlohmann::json, Error> run() {
    nlohmann::json v;
    if (!value(v, 0)) return std::unexpected(err_);
    skip_ws();
    // Whitespace may follow the value, but anything else fails, so "1 2" is refused at the 2.
    if (i_ < s_.size()) {
      fail_at(i_, "trailing characters");
      return std::unexpected(err_);
    }
    return v;
  }

 private:
  std::string_view s_;
  Options opt_;
  std::size_t i_ = 0;
  Error err_;

  // Returns false so that a bool method can record the error and leave in one statement. Line and
  // column are found by scanning from the start, a cost paid only on failure.
  bool fail_at(std::size_t pos, std::string what) {
    std::size_t line = 1, start = 0;
    std::size_t end = std::min(pos, s_.size());
    for (std::size_t k = 0; k < end; ++k)
      if (s_[k] == '\n') {
        ++line;
        start = k + 1;
      }
    err_ = {std::move(what), line, pos >= s_.size() ? s_.size() - start : pos - start + 1};
    return false;
  }
  bool eof(const char* what) { return fail_at(s_.size(), what); }

  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }

  bool value(nlohmann::json& out, int depth) {
    skip_ws();
    if (i_ >= s_.size()) return eof("EOF while parsing a value");
    char c = s_[i_];
    switch (c) {
      case '{': return object(out, depth);
      case '[': return array(out, depth);
      case '"': {
        std::string str;
        if (!string(str)) return false;
        out = std::move(str);
        return true;
      }
      case 't': return literal("true", out, nlohmann::json(true));
      case 'f': return literal("false", out, nlohmann::json(false));
      case 'n': return literal("null", out, nlohmann::json(nullptr));
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number(out);
        return fail_at(i_, "expected value");
    }
  }

  // Does not look at what follows the word: "truex" reads as true here, and the x is refused by
  // whoever expects a comma, a bracket or the end.
  bool literal(std::string_view word, nlohmann::json& out, nlohmann::json v) {
    for (std::size_t k = 0; k < word.size(); ++k, ++i_) {
      if (i_ >= s_.size()) return eof("EOF while parsing a value");
      if (s_[i_] != word[k]) return fail_at(i_, "expected ident");
    }
    out = std::move(v);
    return true;
  }

  // Walks the JSON number grammar by hand before converting, because the conversion functions
  // accept forms JSON does not. This refuses "01", "1." and "1e". The caller has already seen a
  // minus sign or a digit at i_.
  bool number(nlohmann::json& out) {
    std::size_t start = i_;
    bool neg = s_[i_] == '-';
    if (neg) ++i_;
    if (i_ >= s_.size()) return eof("EOF while parsing a value");
    if (s_[i_] == '0') {
      ++i_;
      if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') return fail_at(i_, "invalid number");
    } else if (s_[i_] >= '1' && s_[i_] <= '9') {
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    } else {
      return fail_at(i_, "invalid number");
    }
    bool integer = true;
    if (i_ < s_.size() && s_[i_] == '.') {
      integer = false;
      ++i_;
      if (i_ >= s_.size()) return eof("EOF while parsing a value");
      if (s_[i_] < '0' || s_[i_] > '9') return fail_at(i_, "invalid number");
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      integer = false;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size()) return eof("EOF while parsing a value");
      if (s_[i_] < '0' || s_[i_] > '9') return fail_at(i_, "invalid number");
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    std::string_view text = s_.substr(start, i_ - start);
    // Without a minus sign the value is stored unsigned, with one it is stored signed, so both
    // 18446744073709551615 and -9223372036854775808 stay exact. One step beyond either end makes
    // from_chars report an error, and the text falls through to the double below.
    if (integer) {
      if (!neg) {
        std::uint64_t u = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), u);
        if (r.ec == std::errc()) {
          out = u;
          return true;
        }
      } else {
        std::int64_t v = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec == std::errc()) {
          out = v;
          return true;
        }
      }
      // Integers beyond 64 bits are read as floating-point numbers.
    }
    // strtod needs a terminating NUL, which a view into the middle of the text does not have.
    std::string copy(text);
    double d = std::strtod(copy.c_str(), nullptr);
    // An overflow such as 1e999 comes back as infinity, which JSON cannot express, so it fails at
    // the number's last character.
    if (!std::isfinite(d)) return fail_at(i_ - 1, "number out of range");
    out = d;
    return true;
  }

  // Reads exactly four hex digits of either case, leaving i_ just past them; the value is at most
  // 0xFFFF. The digit value 16 marks a character that is not hex.
  bool hex4(unsigned& v) {
    v = 0;
    for (int k = 0; k < 4; ++k, ++i_) {
      if (i_ >= s_.size()) return eof("EOF while parsing a string");
      char c = s_[i_];
      unsigned d = c >= '0' && c <= '9' ? static_cast<unsigned>(c - '0')
                   : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                   : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                          : 16u;
      if (d == 16) return fail_at(i_, "invalid escape");
      v = v * 16 + d;
    }
    return true;
  }

  // Copies unescaped stretches whole: run marks where the current stretch began, and it is checked
  // and appended at the next backslash or at the closing quote. Both are ASCII bytes, which never
  // occur inside a multi-byte UTF-8 sequence, so a cut there cannot split a valid character.
  // Object keys are read here too.
  bool string(std::string& out) {
    ++i_;  // opening quote
    std::size_t run = i_;
    while (true) {
      if (i_ >= s_.size()) return eof("EOF while parsing a string");
      // Unsigned, because where char is signed the bytes from 0x80 up would be negative and be
      // taken for control characters below.
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        std::string_view piece = s_.substr(run, i_ - run);
        if (!valid_utf8(piece)) return fail_at(i_, "invalid unicode code point");
        out.append(piece);
        ++i_;
        return true;
      }
      if (c < 0x20) return fail_at(i_, "control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        ++i_;
        continue;
      }
      std::string_view piece = s_.substr(run, i_ - run);
      if (!valid_utf8(piece)) return fail_at(i_, "invalid unicode code point");
      out.append(piece);
      ++i_;
      if (i_ >= s_.size()) return eof("EOF while parsing a string");
      char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at(i_ - 1, "lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
              if (i_ >= s_.size()) return eof("EOF while parsing a string");
              return fail_at(i_, "unexpected end of hex escape");
            }
            i_ += 2;
            unsigned low = 0;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail_at(i_ - 1, "lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          core::text::append_utf8(out, static_cast<char32_t>(cp));
          break;
        }
        default: return fail_at(i_ - 1, "invalid escape");
      }
      // The next stretch starts after the whole escape; otherwise the raw escape text would be
      // appended as well.
      run = i_;
    }
  }

  bool array(nlohmann::json& out, int depth) {
    // The outermost container has depth 0, hence the + 1. Only containers are checked, so a plain
    // value inside the 128th level still passes.
    if (depth + 1 > kMaxDepth) return fail_at(i_, "recursion limit exceeded");
    ++i_;
    out = nlohmann::json::array();
    skip_ws();
    if (i_ >= s_.size()) return eof("EOF while parsing a list");
    if (s_[i_] == ']') {
      ++i_;
      return true;
    }
    while (true) {
      nlohmann::json v;
      if (!value(v, depth + 1)) return false;
      out.push_back(std::move(v));
      skip_ws();
      if (i_ >= s_.size()) return eof("EOF while parsing a list");
      if (s_[i_] == ']') {
        ++i_;
        return true;
      }
      if (s_[i_] != ',') return fail_at(i_, "expected `,` or `]`");
      ++i_;
      skip_ws();
      if (i_ >= s_.size()) return eof("EOF while parsing a value");
      // Caught here because value would otherwise report the bracket merely as an expected value.
      if (s_[i_] == ']') return fail_at(i_, "trailing comma");
    }
  }

  bool object(nlohmann::json& out, int depth) {
    if (depth + 1 > kMaxDepth) return fail_at(i_, "recursion limit exceeded");
    ++i_;
    out = nlohmann::json::object();
    skip_ws();
    if (i_ >= s_.size()) return eof("EOF while parsing an object");
    if (s_[i_] == '}') {
      ++i_;
      return true;
    }
    while (true) {
      // Reading s_[i_] is in range on every pass: the end was ruled out before the loop and again
      // after each comma.
      if (s_[i_] != '"') return fail_at(i_, "key must be a string");
      std::size_t key_at = i_;
      std::string key;
      if (!string(key)) return false;
      skip_ws();
      if (i_ >= s_.size()) return eof("EOF while parsing an object");
      if (s_[i_] != ':') return fail_at(i_, "expected `:`");
      ++i_;
      nlohmann::json v;
      if (!value(v, depth + 1)) return false;
      // Checked after the member's value has been read, so an error inside that value is reported
      // first. The position is the opening quote of the repeated name. Without the option, and in
      // nested objects in any case, the later value replaces the earlier one.
      if (depth == 0 && opt_.unique_top_level_keys && out.contains(key))
        return fail_at(key_at, "duplicate field `" + key + "`");
      out[key] = std::move(v);
      skip_ws();
      if (i_ >= s_.size()) return eof("EOF while parsing an object");
      if (s_[i_] == '}') {
        ++i_;
        return true;
      }
      if (s_[i_] != ',') return fail_at(i_, "expected `,` or `}`");
      ++i_;
      skip_ws();
      if (i_ >= s_.size()) return eof("EOF while parsing a value");
      if (s_[i_] == '}') return fail_at(i_, "trailing comma");
    }
  }
};

}  // namespace

std::string Error::text() const {
  return what + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::expected<nlohmann::json, Error> parse(std::string_view text, Options options) {
  return Reader(text, options).run();
}

bool valid_utf8(std::string_view s) noexcept { return core::text::valid_utf8(s); }

}  // namespace tallymor::json_reader
