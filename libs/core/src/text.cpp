/*
 * Decodes, encodes, validates, counts, trims, classifies and case-maps UTF-8 text. Most loops rest
 * on next_cp, which moves the caller's index by at least one byte and gives U+FFFD for malformed
 * input, so they end on any bytes. utf8_step and first_invalid_utf8 are the strict side and report
 * malformed input instead of replacing it. ASCII is handled directly, and ICU is asked about other
 * characters.
 */
#include "core/text.h"

#include <cstring>

#include <unicode/stringoptions.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace core::text {

// `i` must be below s.size(). Malformed input uses up one byte, so the bytes E2 82 41 decode as
// U+FFFD twice and then "A".
char32_t next_cp(std::string_view s, std::size_t& i) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  unsigned char c = p[i];
  if (c < 0x80) { ++i; return c; }
  int len = 0;
  char32_t cp = 0;
  if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
  else { ++i; return 0xFFFD; }
  // A sequence cut off by the end is refused before its missing bytes would be read.
  if (i + len > n) { ++i; return 0xFFFD; }
  for (int k = 1; k < len; ++k) {
    unsigned char cc = p[i + k];
    if ((cc & 0xC0) != 0x80) { ++i; return 0xFFFD; }
    // Each continuation byte adds six bits: E2 82 AC grows from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are malformed.
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

// Picks the shortest form by how many bits fit: 7, 11, 16 or more. The value is not checked, so
// callers must pass a valid code point.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Returns the length of the valid sequence at `i`, or minus the number of bytes that belong to the
// malformed piece: E2 82 at the end of the text gives -2.
int utf8_step(std::string_view s, std::size_t i) noexcept {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = at(i);
  if (c < 0x80) return 1;
  int len;
  // Bounds for the second byte only. Narrowing them shuts out overlong forms after E0 and F0,
  // surrogates after ED, and values past U+10FFFF after F4.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    if (i + k >= s.size()) return -k;
    unsigned char b = at(i + k);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return -k;
  }
  return len;
}

// Returns the offset of the first malformed sequence, or s.size() when there is none.
std::size_t first_invalid_utf8(std::string_view s) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t w;
      // Eight bytes are tested at once for a set high bit, which no ASCII byte has. memcpy makes
      // the read valid at any alignment.
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len = utf8_step(s, i);
    if (len < 0) return i;
    i += static_cast<std::size_t>(len);
  }
  return n;
}

// Counts code points, not visible characters; each malformed byte counts as one.
std::size_t char_count(std::string_view s) noexcept {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    next_cp(s, i);
    ++n;
  }
  return n;
}

// Turns a count of code points into a byte offset, stopping at s.size() when the text is shorter.
std::size_t byte_offset(std::string_view s, std::size_t n) noexcept {
  std::size_t i = 0;
  while (n > 0 && i < s.size()) {
    next_cp(s, i);
    --n;
  }
  return i;
}

bool is_white_space(char32_t cp) noexcept {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(cp));
}

bool is_alphabetic(char32_t cp) noexcept {
  if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t cp) noexcept {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  auto t = u_charType(static_cast<UChar32>(cp));
  // Letter-like and other numbers count too, so the Roman numeral Ⅷ and the fraction ½ are
  // numeric.
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

bool is_lowercase(char32_t cp) noexcept {
  if (cp < 0x80) return cp >= 'a' && cp <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_LOWERCASE);
}

bool is_uppercase(char32_t cp) noexcept {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_UPPERCASE);
}

std::string_view trim_start(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    if (!is_white_space(next_cp(s, j))) break;
    i = j;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) noexcept {
  std::size_t end = s.size();
  while (end > 0) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t j = start;
    char32_t cp = next_cp(s, j);
    // If decoding does not land exactly on `end`, the tail is malformed and trimming stops there.
    if (j != end || !is_white_space(cp)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) noexcept { return trim_end(trim_start(s)); }

bool is_ascii(std::string_view s) noexcept {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

namespace {
enum class Mapping : std::uint8_t { Lower, Upper, Fold };

// Maps one code point, going through UTF-16 for ICU when it is not ASCII.
template <Mapping M>
void append_mapped(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    char c = static_cast<char>(cp);
    if (M == Mapping::Upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (M != Mapping::Upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    out.push_back(c);
    return;
  }
  // One code point takes at most two UTF-16 units.
  UChar src[2];
  int32_t len = 0;
  U16_APPEND_UNSAFE(src, len, static_cast<UChar32>(cp));
  // The result can be longer than the source: "ß" in upper case is "SS".
  UChar dst[8];
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = M == Mapping::Upper   ? u_strToUpper(dst, 8, src, len, "", &err)
              : M == Mapping::Lower ? u_strToLower(dst, 8, src, len, "", &err)
                                    : u_strFoldCase(dst, 8, src, len, U_FOLD_CASE_DEFAULT, &err);
  if (U_FAILURE(err) || n > 8) {
    // When the mapping fails, the character is kept as it was.
    append_utf8(out, cp);
    return;
  }
  for (int32_t k = 0; k < n;) {
    UChar32 c;
    U16_NEXT(dst, k, n, c);
    append_utf8(out, static_cast<char32_t>(c));
  }
}

// Each code point is mapped without its neighbours, so a capital sigma ending a word becomes σ,
// not the final form ς. Malformed bytes come out as U+FFFD, so the length can change.
template <Mapping M>
std::string map_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) append_mapped<M>(out, next_cp(s, i));
  return out;
}
}  // namespace

void append_lower(std::string& out, char32_t cp) { append_mapped<Mapping::Lower>(out, cp); }
void append_upper(std::string& out, char32_t cp) { append_mapped<Mapping::Upper>(out, cp); }
std::string to_lower(std::string_view s) { return map_text<Mapping::Lower>(s); }
std::string to_upper(std::string_view s) { return map_text<Mapping::Upper>(s); }
std::string fold_case(std::string_view s) { return map_text<Mapping::Fold>(s); }

// Only ASCII letters ignore case; other bytes must match exactly.
bool iequals_ascii(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Can work byte by byte because the bytes of multi-byte UTF-8 characters are all 0x80 or above and
// never match a letter.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

}  // namespace core::text
