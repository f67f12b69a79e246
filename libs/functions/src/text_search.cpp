// FIND, SEARCH, TEXTBEFORE, TEXTAFTER and TEXTSPLIT.
#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "functions/text.h"

namespace functions::text {

namespace {
namespace search_detail {

using util::Res;
using core::value::Text;

// Finds positions in text and cuts text at delimiters. Positions count characters rather than
// bytes, so the delimiter functions work on text decoded to one char32_t per character. find_impl
// answers a search by a byte search or, with wildcards, through wildcard_search, which lower-cases
// both sides. text_before_after and textsplit read their delimiters with the same helper and rely
// on find_matches, directly or through split_by, for the ranges to cut.
std::unexpected<CellError> fail(CellError e = CellError::Value) { return std::unexpected(e); }

// A mode or instance argument: finite and within 2^53, truncated toward zero.
Res<double> whole_arg(Args args, std::size_t i) {
  FN_TRY(double x, util::num(args, i));
  if (!std::isfinite(x) || std::fabs(x) > util::kTwo53) return fail(CellError::Num);
  return std::trunc(x);
}

// One element of a SEARCH pattern.
struct Tok {
  bool any_one = false;  // "?"
  char32_t ch = 0;       // lower-cased literal otherwise
};

// A pattern as the token runs between its "*" wildcards.
struct Pattern {
  std::vector<std::vector<Tok>> segments;  // segments[0] before the first "*"
};

void append_lowered(std::u32string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return;
  }
  std::string buf;
  core::text::append_lower(buf, c);
  for (std::size_t i = 0; i < buf.size();) out.push_back(core::text::next_cp(buf, i));
}

Pattern parse_pattern(std::string_view p) {
  Pattern pat;
  pat.segments.emplace_back();
  std::u32string lowered;
  for (std::size_t i = 0; i < p.size();) {
    char32_t c = core::text::next_cp(p, i);
    if (c == '*') {
      pat.segments.emplace_back();
      continue;
    }
    if (c == '?') {
      pat.segments.back().push_back(Tok{true, 0});
      continue;
    }
    // "~" makes the next character ordinary; at the very end it stands for itself.
    if (c == '~' && i < p.size()) c = core::text::next_cp(p, i);
    lowered.clear();
    append_lowered(lowered, c);
    for (char32_t l : lowered) pat.segments.back().push_back(Tok{false, l});
  }
  return pat;
}

bool segment_at(std::span<const Tok> seg, std::u32string_view s, std::size_t pos) {
  if (pos + seg.size() > s.size()) return false;
  for (std::size_t k = 0; k < seg.size(); ++k)
    if (!seg[k].any_one && seg[k].ch != s[pos + k]) return false;
  return true;
}

}  // namespace search_detail
}  // namespace

std::u32string chars_of(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(core::text::next_cp(s, i));
  return out;
}

std::string utf8_of(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) core::text::append_utf8(out, c);
  return out;
}

// Returns exactly one character, keeping the first where lower-casing yields several, so a folded
// text has the same length and indexes as the original. find_matches depends on that;
// append_lowered does not promise it.
char32_t fold(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  std::string buf;
  core::text::append_lower(buf, c);
  std::size_t i = 0;
  return buf.empty() ? c : core::text::next_cp(buf, i);
}

// start and the result are 0-based character indexes of the original text. For b*d in abcd the
// first segment matches at c = 1, the search for d begins at 2 and succeeds at 3, and origin[1] =
// 1 is returned.
std::optional<std::size_t> wildcard_search(std::string_view pattern, std::string_view text, std::size_t start) {
  using namespace search_detail;
  // The text lower-cased, each lowered character remembering the original character it
  // came from, so that a match is reported where it stands in the original text.
  std::u32string low;
  std::vector<std::size_t> origin;
  low.reserve(text.size());
  origin.reserve(text.size());
  std::size_t low_start = std::string_view::npos;
  std::size_t index = 0;
  for (std::size_t i = 0; i < text.size(); ++index) {
    if (index == start) low_start = low.size();
    append_lowered(low, core::text::next_cp(text, i));
    // Gives the characters just appended the current index; a character that lowers to two fills
    // two entries, so origin and low keep equal length.
    origin.resize(low.size(), index);
  }
  if (low_start == std::string_view::npos) low_start = low.size();

  Pattern pat = parse_pattern(pattern);
  const auto& first = pat.segments.front();
  // The segments after the first "*" are found leftmost, one after the other; if they
  // cannot be found behind one start they cannot be found behind a later one either.
  auto rest_found = [&](std::size_t q) {
    for (std::size_t k = 1; k < pat.segments.size(); ++k) {
      const auto& seg = pat.segments[k];
      while (!segment_at(seg, low, q)) {
        if (q + seg.size() >= low.size()) return false;
        ++q;
      }
      q += seg.size();
    }
    return true;
  };
  for (std::size_t c = low_start; c < low.size(); ++c) {
    if (!segment_at(first, low, c)) continue;
    if (pat.segments.size() == 1 || rest_found(c + first.size())) return origin[c];
    return std::nullopt;
  }
  return std::nullopt;
}

util::Res<Value> find_impl(Args args, bool wildcards) {
  using namespace search_detail;
  FN_TRY(Text find, util::text(args, 0));
  FN_TRY(Text within, util::text(args, 1));
  FN_TRY(double start, util::opt_num(args, 2, 1));
  std::string_view w = within.view(), f = find.view();
  std::size_t m = core::text::char_count(w);
  // The negated test also rejects NaN. One past the last character is allowed, so an empty search
  // text can be found at the end: start 4 in a three-character text returns 4.
  if (!(start >= 1) || start > static_cast<double>(m) + 1) return fail();
  std::size_t s = static_cast<std::size_t>(std::trunc(start)) - 1;
  if (f.empty()) return Value(static_cast<double>(s + 1));
  if (wildcards) {
    auto pos = wildcard_search(f, w, s);
    if (!pos) return fail();
    return Value(static_cast<double>(*pos + 1));
  }
  // Exact UTF-8 byte matches of whole texts start and end on character boundaries.
  std::size_t from = core::text::byte_offset(w, s);
  std::size_t at = w.find(f, from);
  if (at == std::string_view::npos) return fail();
  // Converts the byte offset back to characters. Searching llo in héllo from 1 gives byte 3, which
  // spans 2 characters, so the result is 0 + 2 + 1 = 3.
  return Value(static_cast<double>(s + core::text::char_count(w.substr(from, at - from)) + 1));
}

util::Res<std::vector<std::u32string>> delimiters(const Value& v) {
  auto arr = util::as_array(v);
  std::vector<std::u32string> out;
  out.reserve(arr.size());
  for (const Value& e : arr.data()) {
    FN_TRY(core::value::Text t, e.to_text());
    out.push_back(chars_of(t.view()));
  }
  return out;
}

// Scans left to right and returns ranges that do not overlap, in ascending order. They index the
// caller's text even when a folded copy is compared.
std::vector<Match> find_matches(std::u32string_view chars, std::span<const std::u32string> delims, bool fold_case) {
  std::u32string folded_text;
  std::vector<std::u32string> ds;
  for (const auto& d : delims) {
    if (d.empty()) continue;
    ds.push_back(d);
    if (fold_case)
      for (char32_t& c : ds.back()) c = fold(c);
  }
  std::vector<Match> out;
  const std::size_t n = chars.size();
  // With no delimiters, or only empty ones, there is a match of no width at each of the n + 1 gaps
  // before, between and after the characters.
  if (ds.empty()) {
    out.reserve(n + 1);
    for (std::size_t p = 0; p <= n; ++p) out.push_back({p, p});
    return out;
  }
  if (fold_case) {
    folded_text.assign(chars);
    for (char32_t& c : folded_text) c = fold(c);
    chars = folded_text;
  }
  std::size_t p = 0;
  while (p < n) {
    // The longest delimiter at this place wins whatever the argument order: with a and ab, the
    // text xabx gives the range 1 to 3.
    std::size_t best = 0;
    for (const auto& d : ds)
      if (d.size() > best && chars.substr(p, d.size()) == d) best = d.size();
    if (best) {
      out.push_back({p, p + best});
      p += best;
    } else {
      ++p;
    }
  }
  return out;
}

// Returns one piece more than there are matches, so a,,b gives a, an empty piece and b. The pieces
// are views into chars, whose storage must outlive them.
std::vector<std::u32string_view> split_by(std::u32string_view chars, std::span<const std::u32string> delims,
                                          bool fold_case) {
  bool any = std::any_of(delims.begin(), delims.end(), [](const auto& d) { return !d.empty(); });
  // Returns early without a usable delimiter, because find_matches would then cut at every gap.
  if (!any) return {chars};
  std::vector<std::u32string_view> out;
  std::size_t from = 0;
  for (const Match& m : find_matches(chars, delims, fold_case)) {
    out.push_back(chars.substr(from, m.start - from));
    from = m.end;
  }
  out.push_back(chars.substr(from));
  return out;
}

util::Res<Value> text_before_after(Args args, bool before) {
  using namespace search_detail;
  FN_TRY(Text text, util::text(args, 0));
  FN_TRY(auto delims, delimiters(args[1].value));
  double k = 1, mode = 0;
  if (args.size() >= 3) {
    FN_TRY(k, whole_arg(args, 2));
  }
  if (args.size() >= 4) {
    FN_TRY(mode, whole_arg(args, 3));
  }
  FN_TRY(bool match_end, util::opt_bool(args, 4, false));
  std::u32string chars = chars_of(text.view());
  const std::size_t len = chars.size();
  // An empty text is treated as length 1 here, so an instance of 1 or -1 still gets through.
  if (k == 0 || (mode != 0 && mode != 1) || std::fabs(k) > static_cast<double>(std::max<std::size_t>(len, 1)))
    return fail();
  auto matches = find_matches(chars, delims, mode == 1);
  if (match_end) {
    // Makes the end of the text count as a delimiter when counting forwards, and the next line
    // does the same for the start when counting backwards. In a-b, instance 2 then selects the
    // range 3 to 3, and the text before it is all of a-b. The test on start avoids a second entry
    // where an empty delimiter already matched.
    if (k > 0 && (matches.empty() || matches.back().start != len)) matches.push_back({len, len});
    if (k < 0 && (matches.empty() || matches.front().start != 0)) matches.insert(matches.begin(), Match{0, 0});
  }
  auto want = static_cast<std::size_t>(std::fabs(k));
  if (want > matches.size()) {
    if (args.size() < 6) return fail(CellError::NA);
    return args[5].value.scalar();
  }
  // Negative instances count from the right: with three matches, -1 selects index 2 and -3 index
  // 0.
  const Match& m = k > 0 ? matches[want - 1] : matches[matches.size() - want];
  std::u32string_view cs(chars);
  return Value(utf8_of(before ? cs.substr(0, m.start) : cs.substr(m.end)));
}

// Splits into rows first, then each row into columns, and pads short rows to the widest. With a
// comma for columns and a semicolon for rows, a,b;c gives a first row of a and b and a second of c
// and the pad value.
util::Res<Value> textsplit(Args args) {
  using namespace search_detail;
  FN_TRY(Text text, util::text(args, 0));
  std::vector<std::u32string> cols, rows;
  if (!util::omitted(args, 1)) {
    FN_TRY(cols, delimiters(args[1].value));
  }
  if (!util::omitted(args, 2)) {
    FN_TRY(rows, delimiters(args[2].value));
  }
  auto non_empty = [](const auto& ds) { return std::any_of(ds.begin(), ds.end(), [](const auto& d) { return !d.empty(); }); };
  if (!non_empty(cols) && !non_empty(rows)) return fail();
  FN_TRY(bool ignore_empty, util::opt_bool(args, 3, false));
  double mode = 0;
  if (args.size() >= 5) {
    FN_TRY(mode, whole_arg(args, 4));
    if (mode != 0 && mode != 1) return fail();
  }
  Value pad = util::omitted(args, 5) ? Value(CellError::NA) : args[5].value.scalar();

  std::u32string chars = chars_of(text.view());
  std::vector<std::vector<std::u32string_view>> grid;
  std::size_t width = 0;
  for (std::u32string_view row : split_by(chars, rows, mode == 1)) {
    if (ignore_empty && row.empty()) continue;
    auto cells = split_by(row, cols, mode == 1);
    if (ignore_empty) std::erase_if(cells, [](std::u32string_view c) { return c.empty(); });
    if (cells.empty()) continue;
    width = std::max(width, cells.size());
    grid.push_back(std::move(cells));
  }
  if (grid.empty()) return fail(CellError::Calc);
  std::uint64_t total;
  // The size is tested before reserve, as one long row widens all the others and can make the
  // padded grid far larger than the text.
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(grid.size()), width, &total) || total > util::kMaxArrayCells)
    return fail(CellError::Num);
  std::vector<Value> out;
  out.reserve(total);
  for (const auto& cells : grid) {
    for (auto c : cells) out.emplace_back(utf8_of(c));
    for (std::size_t i = cells.size(); i < width; ++i) out.push_back(pad);
  }
  return util::array_val(grid.size(), width, std::move(out));
}

}  // namespace functions::text
