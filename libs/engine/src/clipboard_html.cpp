// The HTML clipboard scanner: one forward pass over the text; every search moves
// the position forward, so the work is linear in the input.
#include "engine/clipboard_html.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/text.h"
#include "core/value.h"
#include "numfmt/numfmt.h"

namespace engine::clip_html {

namespace {
namespace clip_html_detail {

// Works on single bytes, so no part of a multi-byte UTF-8 character is taken for a space.
bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }


// Index of the ">" ending a tag that starts at `lt`, skipping quoted stretches.
std::size_t tag_end(std::string_view s, std::size_t lt) {
  // Holds the quote character that opened the stretch, or 0 outside one. Just the same character
  // closes it, so an apostrophe inside double quotes is plain text.
  char quote = 0;
  for (std::size_t i = lt + 1; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  // The tag or one of its quotes never closes; table_cells ends its scan on this.
  return std::string_view::npos;
}

// A decimal floating-point number with optional sign, fraction and exponent.
std::optional<double> read_number(std::string_view v) {
  v = core::text::trim(v);
  // from_chars does not accept a leading plus, so one is removed by hand. A second sign is refused
  // here, or +-5 would read as -5.
  if (!v.empty() && v.front() == '+') {
    v.remove_prefix(1);
    if (!v.empty() && (v.front() == '-' || v.front() == '+')) return std::nullopt;
  }
  if (v.empty()) return std::nullopt;
  // from_chars also reads "inf" and "nan"; only digits, '.', signs and exponents are numbers here.
  for (char c : v)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
  double x = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), x, std::chars_format::general);
  // The whole text must be used up, so 12e or 1.2.3 is refused, and so is a number too large for a
  // double, such as 1e999.
  if (ec != std::errc() || p != v.data() + v.size() || !std::isfinite(x)) return std::nullopt;
  return x;
}

// A missing, empty, zero or non-numeric span counts as 1.
std::uint32_t read_colspan(std::optional<std::string_view> v) {
  if (!v) return 1;
  std::string_view t = core::text::trim(*v);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return 1;
  std::uint64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 1;
    // Capped at each digit, so a number of any length cannot overflow, while the loop still sees a
    // later character that is not a digit.
    n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(c - '0'), kMaxRowCells + 1);
  }
  if (n == 0) return 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, kMaxRowCells));
}

// Decodes the character references of a cell's raw text.
void decode_refs(std::string_view raw, std::string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      break;
    }
    out.append(raw.substr(i, amp - i));
    i = amp + 1;
    // The semicolon must come within 12 bytes of the ampersand. This bounds the search, so text
    // full of ampersands still takes linear time.
    std::string_view window = raw.substr(amp, 12);
    std::size_t semi = window.find(';');
    if (semi == std::string_view::npos) {
      out.push_back('&');
      continue;
    }
    std::string_view name = window.substr(1, semi - 1);
    std::optional<char32_t> cp;
    if (name == "lt") cp = U'<';
    else if (name == "gt") cp = U'>';
    else if (name == "amp") cp = U'&';
    else if (name == "quot") cp = U'"';
    else if (name == "apos") cp = U'\'';
    else if (name == "nbsp") cp = U'\u00A0';
    else if (name.size() > 1 && name[0] == '#') {
      bool hex = name[1] == 'x' || name[1] == 'X';
      std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t n = 0;
      if (!digits.empty() && digits.size() <= 9) {
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n, hex ? 16 : 10);
        // Surrogates and numbers above 0x10FFFF are not characters, so such a reference stays as
        // plain text.
        if (ec == std::errc() && p == digits.data() + digits.size() && n <= 0x10FFFF && !(n >= 0xD800 && n <= 0xDFFF))
          cp = static_cast<char32_t>(n);
      }
    }
    // Just the ampersand is written and i still points behind it, so the rest of the unknown
    // reference follows as ordinary text.
    if (!cp) {
      out.push_back('&');
      continue;
    }
    core::text::append_utf8(out, *cp);
    // Goes on behind the semicolon and never reads its own output again, so &amp;lt; becomes &lt;
    // and is not decoded twice.
    i = amp + semi + 1;
  }
}

// Runs of white space (the no-break space excepted) become one space; ends trimmed.
void collapse_into(std::string_view s, std::string& out, bool keep_nbsp) {
  // A run of space is written as one space right before the next visible character, and just when
  // out already has text. That trims both ends, and it is why out must be empty at the start.
  bool pending = false;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t at = i;
    char32_t cp = core::text::next_cp(s, i);
    // The two tests settle the no-break space whatever is_white_space says of it: with keep_nbsp
    // it is copied as text, without it it folds like other space.
    bool ws = core::text::is_white_space(cp) && !(keep_nbsp && cp == U'\u00A0');
    if (!keep_nbsp && cp == U'\u00A0') ws = true;
    if (ws) {
      pending = true;
      continue;
    }
    if (pending && !out.empty()) out.push_back(' ');
    pending = false;
    out.append(s.substr(at, i - at));
  }
}

}  // namespace clip_html_detail
}  // namespace

// Builds the table's flat storage: each row is a slice of cells_, and each stored cell points into
// one shared text. Cells with neither text nor number are not stored and show just in the row's
// length. One cell is open at a time, and finish must run before the next open_cell, which
// discards unfinished content.
class TableBuilder {
 public:
  explicit TableBuilder(HtmlTable& t) : t_(t) {}

  // The new row's slice starts at the present end of cells_, so cells may be added to the last row
  // only.
  void new_row() { t_.rows_.push_back({static_cast<std::uint32_t>(t_.cells_.size()), 0, 0}); }

  void open_cell(std::optional<double> num, std::uint32_t span) {
    open_ = true;
    num_ = num;
    span_ = span;
    raw_.clear();
  }
  // Text outside a cell, such as line breaks between rows, is dropped.
  void append_raw(std::string_view s) {
    if (open_) raw_.append(s);
  }
  bool has_open() const { return open_; }

  // Closes the open cell: decodes, collapses, stores it and its span's empty cells.
  void finish() {
    // Makes a second call harmless: a cell is finished by its end tag, and again by the next cell,
    // row or table end.
    if (!open_) return;
    open_ = false;
    // References are decoded before space is collapsed, so an encoded space folds like a typed
    // one, while &nbsp; survives as a no-break space.
    clip_html_detail::decode_refs(raw_, decoded_);
    text_.clear();
    clip_html_detail::collapse_into(decoded_, text_, true);
    if (t_.rows_.empty()) new_row();
    HtmlTable::Row& row = t_.rows_.back();
    if (num_ || !text_.empty()) {
      HtmlTable::Stored c;
      c.has_num = num_.has_value();
      c.num = num_.value_or(0);
      // Takes the length before this cell is added, so columns rise within a row, which the binary
      // search in HtmlTable::cell needs.
      c.col = row.len;
      c.off = static_cast<std::uint32_t>(t_.text_.size());
      c.len = static_cast<std::uint32_t>(text_.size());
      t_.text_.append(text_);
      t_.cells_.push_back(c);
      ++row.count;
    }
    ++row.len;
    // A span of 3 in column 2 takes the length from 3 to 5, and columns 3 and 4 read as empty. The
    // padding stops at kMaxRowCells, and the test keeps a row already past it from being cut back.
    if (span_ > 1 && row.len < kMaxRowCells) row.len = std::min(row.len + (span_ - 1), kMaxRowCells);
  }

 private:
  HtmlTable& t_;
  bool open_ = false;
  std::optional<double> num_;
  std::uint32_t span_ = 1;
  std::string raw_, decoded_, text_;
};

// Tells two absences apart: nullopt for a place outside the row, and an empty HtmlCell for one
// inside it that holds nothing.
std::optional<HtmlCell> HtmlTable::cell(std::size_t row, std::uint32_t col) const {
  if (row >= rows_.size() || col >= rows_[row].len) return std::nullopt;
  const Row& r = rows_[row];
  auto first = cells_.begin() + r.first, last = first + r.count;
  auto it = std::lower_bound(first, last, col, [](const Stored& s, std::uint32_t c) { return s.col < c; });
  if (it == last || it->col != col) return HtmlCell{};
  HtmlCell out;
  if (it->has_num) out.num = it->num;
  out.text = std::string_view(text_).substr(it->off, it->len);
  return out;
}

std::size_t HtmlTable::memory_bytes() const noexcept {
  return text_.capacity() + cells_.capacity() * sizeof(Stored) + rows_.capacity() * sizeof(Row);
}

// Finds the first attribute of that name, ignoring ASCII case. One without a value gives nullopt,
// just like one that is absent. tag is the text between the angle brackets.
std::optional<std::string_view> attr(std::string_view tag, std::string_view name) {
  using clip_html_detail::ascii_space;
  std::size_t i = 0;
  // Skip the tag's own name (with any leading slashes).
  while (i < tag.size() && tag[i] == '/') ++i;
  while (i < tag.size() && !ascii_space(tag[i]) && tag[i] != '/') ++i;
  while (i < tag.size()) {
    while (i < tag.size() && (ascii_space(tag[i]) || tag[i] == '/')) ++i;
    if (i >= tag.size()) break;
    std::size_t n0 = i;
    while (i < tag.size() && !ascii_space(tag[i]) && tag[i] != '/' && tag[i] != '=') ++i;
    if (i == n0) ++i;  // a stray character cannot start a name; step over it
    std::string_view key = tag.substr(n0, i - n0);
    // Looks ahead over spaces for the equals sign. i stays at the end of the name, so without a
    // sign the next attribute is read from there.
    std::size_t j = i;
    while (j < tag.size() && ascii_space(tag[j])) ++j;
    std::optional<std::string_view> value;
    if (j < tag.size() && tag[j] == '=') {
      ++j;
      while (j < tag.size() && ascii_space(tag[j])) ++j;
      if (j < tag.size() && (tag[j] == '"' || tag[j] == '\'')) {
        char q = tag[j++];
        std::size_t end = tag.find(q, j);
        // An unclosed quote takes the rest of the tag as its value.
        if (end == std::string_view::npos) end = tag.size();
        value = tag.substr(j, end - j);
        i = end < tag.size() ? end + 1 : end;
      } else {
        std::size_t v0 = j;
        while (j < tag.size() && !ascii_space(tag[j])) ++j;
        // An unquoted value runs to the next space, so a slash belongs to it.
        value = tag.substr(v0, j - v0);
        i = j;
      }
    }
    if (core::text::iequals_ascii(key, name)) return value;
  }
  return std::nullopt;
}

// Reads the cells of the first table that has a row. End tags of rows and cells may be missing, as
// each new start closes the cell before it. Input over the size limit gives an empty table, and
// input that breaks off gives what was read up to there.
HtmlTable table_cells(std::string_view html) {
  using namespace clip_html_detail;
  HtmlTable table;
  if (html.size() > kMaxHtmlBytes) return table;
  TableBuilder b(table);
  bool in_table = false;
  std::size_t pos = 0;
  while (pos < html.size()) {
    std::size_t lt = html.find('<', pos);
    if (lt == std::string_view::npos) {
      b.append_raw(html.substr(pos));
      break;
    }
    b.append_raw(html.substr(pos, lt - pos));
    // Comments are passed over before tag_end runs, since a quote or bracket inside one would
    // mislead it. An unclosed comment ends the scan.
    if (html.compare(lt, 4, "<!--") == 0) {
      std::size_t end = html.find("-->", lt + 4);
      if (end == std::string_view::npos) break;
      pos = end + 3;
      continue;
    }
    std::size_t gt = tag_end(html, lt);
    if (gt == std::string_view::npos) break;
    std::string_view tag = html.substr(lt + 1, gt - lt - 1);
    pos = gt + 1;
    bool closing = !tag.empty() && tag.front() == '/';
    std::size_t n0 = 0;
    while (n0 < tag.size() && tag[n0] == '/') ++n0;
    std::size_t n1 = n0;
    while (n1 < tag.size() && !ascii_space(tag[n1]) && tag[n1] != '/') ++n1;
    std::string name = core::text::ascii_lower(tag.substr(n0, n1 - n0));

    if (name == "br") {
      // A line break inside a cell becomes a space, which collapsing later merges with its
      // neighbours.
      b.append_raw(" ");
    } else if (name == "table") {
      if (!closing) {
        // A table nested in a cell ends the scan, as its rows would mix with the outer ones.
        if (in_table) break;
        in_table = true;
      } else {
        b.finish();
        // A table without rows does not count, so the scan goes on to the next one.
        if (table.rows() > 0) break;
        in_table = false;
      }
    } else if (name == "tr" || name == "td" || name == "th") {
      if (closing) {
        b.finish();
      } else if (in_table) {
        b.finish();
        if (name == "tr") {
          b.new_row();
        } else {
          // A cell that comes before any row tag gets a row of its own.
          if (table.rows() == 0) b.new_row();
          std::optional<double> num;
          // A value in x:num decides even when it is not a readable number; sdval is tried just
          // when x:num gives no value.
          if (auto v = attr(tag, "x:num"))
            num = read_number(*v);
          else if (auto sd = attr(tag, "sdval"))
            num = read_number(*sd);
          b.open_cell(num, read_colspan(attr(tag, "colspan")));
        }
      }
    } else if (!closing && (name == "style" || name == "script")) {
      // Skip to the next "</" + the same name; nothing else ends these blocks.
      std::size_t at = pos;
      bool found = false;
      while (true) {
        std::size_t close = html.find("</", at);
        if (close == std::string_view::npos) break;
        if (core::text::iequals_ascii(html.substr(close + 2, name.size()), name)) {
          // Stops at the end tag itself, which the main loop then reads and ignores like any other
          // tag.
          pos = close;
          found = true;
          break;
        }
        at = close + 2;
      }
      if (!found) break;
    }
  }
  // Stores the cell left open when the input ended or the loop broke off.
  b.finish();
  return table;
}

// Folds no-break spaces too, so format_for can compare texts without regard to the kind of space.
std::string normalized(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  clip_html_detail::collapse_into(text, out, false);
  return out;
}

// Derives a number format that shows number as text does. For $1,234.50 and 1234.5 the prefix is
// $, the middle 1,234.50 and the code "$"#,##0.00. Text without digits, or that no such code
// reproduces, gives nullopt.
std::optional<std::string> format_for(std::string_view text, double number) {
  std::string norm = normalized(text);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto first = std::find_if(norm.begin(), norm.end(), digit);
  if (first == norm.end()) return std::nullopt;
  // base() of the reverse iterator points one past the last digit, so the middle includes it.
  auto last = std::find_if(norm.rbegin(), norm.rend(), digit).base();
  std::string_view all(norm);
  std::size_t a = static_cast<std::size_t>(first - norm.begin()), z = static_cast<std::size_t>(last - norm.begin());
  std::string_view prefix = all.substr(0, a), middle = all.substr(a, z - a), suffix = all.substr(z);
  for (char c : middle)
    if (!digit(c) && c != ',' && c != '.') return std::nullopt;
  // The format writes the minus of a negative number itself, so it must leave the prefix or it
  // would show twice. A negative shown another way, as in (5), is refused.
  if (number < 0) {
    if (!prefix.starts_with('-')) return std::nullopt;
    prefix.remove_prefix(1);
  }
  auto quoted = [](std::string_view lit) {
    std::string s;
    // A quote mark would end the quoted literal early, so it is left out; text that had one then
    // fails the comparison at the end.
    for (char c : lit)
      if (c != '"') s.push_back(c);
    return s.empty() ? s : "\"" + s + "\"";
  };
  std::string code = quoted(prefix);
  code += middle.find(',') != std::string_view::npos ? "#,##0" : "0";
  if (std::size_t dot = middle.find('.'); dot != std::string_view::npos && dot + 1 < middle.size()) {
    code += '.';
    code.append(std::min<std::size_t>(middle.size() - dot - 1, 30), '0');
  }
  code += quoted(suffix);
  // The code is just a guess until it is tried: it is returned only if formatting number with it
  // gives the same text. For 007 and 7 the code 0 shows 7, so the answer is nullopt.
  auto shown = numfmt::text_function(core::value::Value(number), code, false);
  if (!shown || normalized(*shown) != norm) return std::nullopt;
  return code;
}

}  // namespace engine::clip_html
