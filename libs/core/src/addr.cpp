/*
 * Converts between zero-based cell positions and their A1 spelling, for single cells, whole
 * columns, whole rows and ranges. Writing builds letters and digits backwards in small buffers and
 * then reverses them. Reading goes through parse_a1_prefix, which CellRef::parse narrows to a full
 * match and RangeRef::parse applies to each side of a colon. Parsed ranges come out with ordered
 * corners, and text that fits no form gives nothing.
 */
#include "core/addr.h"

#include "core/text.h"

namespace core::addr {

// Column letters have no zero digit, so 1 is taken off before each division: column 27 starts as v
// = 28, m = 27 gives B, then v = 1 gives A, thus AB. At most seven letters are written at `p`,
// without a terminator; the result points past the last one.
char* write_col_letters(char* p, std::uint32_t col) noexcept {
  char buf[8];
  int n = 0;
  std::uint64_t v = std::uint64_t(col) + 1;
  while (v > 0) {
    std::uint64_t m = v - 1;
    buf[n++] = static_cast<char>('A' + m % 26);
    v = m / 26;
  }
  while (n > 0) *p++ = buf[--n];
  return p;
}

void append_col_letters(std::string& out, std::uint32_t col) {
  char buf[8];
  out.append(buf, write_col_letters(buf, col));
}

std::string col_to_letters(std::uint32_t col) {
  std::string s;
  append_col_letters(s, col);
  return s;
}

void CellRef::append_a1(std::string& out) const {
  append_col_letters(out, col);
  char buf[12];
  int n = 0;
  std::uint64_t r = std::uint64_t(row) + 1;
  while (r > 0) {
    buf[n++] = static_cast<char>('0' + r % 10);
    r /= 10;
  }
  while (n > 0) out.push_back(buf[--n]);
}

std::string CellRef::a1() const {
  std::string s;
  append_a1(s);
  return s;
}

std::optional<std::uint32_t> letters_to_col(std::string_view letters) noexcept {
  if (letters.empty() || letters.size() > 3) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : letters) {
    char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (u < 'A' || u > 'Z') return std::nullopt;
    v = v * 26 + static_cast<std::uint32_t>(u - 'A' + 1);
  }
  // v is at least 1 here, so the subtraction cannot wrap: "ab" gives 1 * 26 + 2 = 28, hence column
  // 27.
  if (v - 1 >= kMaxCols) return std::nullopt;
  return v - 1;
}

namespace {
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Reads one cell at the front and hands back the remainder as a view into `text`: "$B$3:C4" gives
// column 1, row 2, both flags set and ":C4" in `rest`.
std::optional<A1Prefix> parse_a1_prefix(std::string_view text) noexcept {
  A1Prefix r;
  std::size_t i = 0;
  if (text.empty()) return std::nullopt;
  if (text[0] == '$') {
    r.col_abs = true;
    i = 1;
  }
  std::size_t ls = i;
  while (i < text.size() && is_letter(text[i]) && i - ls < 4) ++i;
  auto col = letters_to_col(text.substr(ls, i - ls));
  if (!col) return std::nullopt;
  if (i < text.size() && text[i] == '$') {
    r.row_abs = true;
    ++i;
  }
  std::size_t ds = i;
  std::uint32_t num = 0;
  // Stopping at seven digits keeps `num` within 32 bits; an eighth digit stays in `rest`.
  while (i < text.size() && is_digit(text[i]) && i - ds < 7) {
    num = num * 10 + static_cast<std::uint32_t>(text[i] - '0');
    ++i;
  }
  if (i == ds || num < 1 || num > kMaxRows) return std::nullopt;
  r.col = *col;
  r.row = num - 1;
  r.rest = text.substr(i);
  return r;
}

std::optional<CellRef> CellRef::parse(std::string_view text) {
  auto p = parse_a1_prefix(text);
  if (!p || !p->rest.empty()) return std::nullopt;
  return CellRef{p->row, p->col};
}

namespace {
std::string_view skip_dollars(std::string_view s) {
  while (!s.empty() && s[0] == '$') s.remove_prefix(1);
  return s;
}

std::optional<std::uint32_t> whole_row(std::string_view s) {
  s = skip_dollars(s);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the next multiplication by ten cannot overflow, however long
    // the text.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  if (v < 1 || v > kMaxRows) return std::nullopt;
  return static_cast<std::uint32_t>(v - 1);
}
}  // namespace

std::optional<RangeRef> RangeRef::parse(std::string_view text) {
  text = core::text::trim(text);
  auto colon = text.find(':');
  if (colon == std::string_view::npos) {
    auto c = CellRef::parse(text);
    if (!c) return std::nullopt;
    return RangeRef{*c, *c};
  }
  std::string_view left = text.substr(0, colon), right = text.substr(colon + 1);
  auto a = CellRef::parse(left), b = CellRef::parse(right);
  if (a && b) {
    return RangeRef{{std::min(a->row, b->row), std::min(a->col, b->col)},
                    {std::max(a->row, b->row), std::max(a->col, b->col)}};
  }
  // Reached unless both sides are cells. "C:A" becomes columns 0 to 2 from row 0 to kLastRow; a
  // mixed form such as "A1:B" fails here and as rows.
  auto ca = letters_to_col(skip_dollars(left)), cb = letters_to_col(skip_dollars(right));
  if (ca && cb) return RangeRef{{0, std::min(*ca, *cb)}, {kLastRow, std::max(*ca, *cb)}};
  auto ra = whole_row(left), rb = whole_row(right);
  if (ra && rb) return RangeRef{{std::min(*ra, *rb), 0}, {std::max(*ra, *rb), kLastCol}};
  return std::nullopt;
}

std::string RangeRef::a1() const {
  std::string s;
  bool all_cols = start.col == 0 && end.col == kLastCol;
  bool all_rows = start.row == 0 && end.row == kLastRow;
  // The whole sheet sets both flags and is written as its two corner cells.
  if (all_cols && !all_rows) {
    s = std::to_string(std::uint64_t(start.row) + 1) + ":" + std::to_string(std::uint64_t(end.row) + 1);
  } else if (all_rows && !all_cols) {
    append_col_letters(s, start.col);
    s += ':';
    append_col_letters(s, end.col);
  } else if (start == end) {
    start.append_a1(s);
  } else {
    start.append_a1(s);
    s += ':';
    end.append_a1(s);
  }
  return s;
}

}  // namespace core::addr
