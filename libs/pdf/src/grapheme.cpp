/*
 * Finds where user-perceived characters begin in a line and composes text to NFC, both through
 * ICU. ICU works here on UTF-16, so starts and composed first convert with to_utf16, whose index
 * map leads from code units back to characters. Cheap tests on code points and lead bytes keep
 * plain text away from the costlier property lookups and the break iterator. When ICU fails,
 * starts leaves each character on its own, is_composed answers false and composed returns its
 * input.
 */
#include "pdf/grapheme.h"

#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <algorithm>
#include <memory>

#include "utf8.h"

namespace pdf::grapheme {

namespace {
namespace grapheme_detail {

struct CloseBreaks {
  void operator()(UBreakIterator* b) const noexcept { ubrk_close(b); }
};

// UTF-16 of a line and the character each code unit belongs to.
void to_utf16(std::u32string_view chars, std::u16string& out, std::vector<std::uint32_t>& char_of) {
  out.clear();
  char_of.clear();
  for (std::size_t k = 0; k < chars.size(); ++k) {
    // Surrogates and values past 0x10FFFF become U+FFFD, so ICU gets well-formed UTF-16 and
    // indices still match the input.
    const char32_t c = chars[k] > 0x10FFFF || (chars[k] >= 0xD800 && chars[k] <= 0xDFFF) ? 0xFFFD : chars[k];
    if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600, giving D83D and DE00; both units map to the same k.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      char_of.push_back(static_cast<std::uint32_t>(k));
      char_of.push_back(static_cast<std::uint32_t>(k));
    } else {
      out.push_back(static_cast<char16_t>(c));
      char_of.push_back(static_cast<std::uint32_t>(k));
    }
  }
}

}  // namespace grapheme_detail
}  // namespace

bool ignorable(char32_t c) noexcept {
  if (c < 0x00AD) return false;
  // The soft hyphen is default-ignorable in Unicode but deliberately answers false here.
  return c != 0x00AD && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool joins(char32_t c) noexcept {
  if (c < 0x0300) return false;
  switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_EXTEND:
    case U_GCB_ZWJ:
    case U_GCB_SPACING_MARK:
    case U_GCB_PREPEND:
    case U_GCB_REGIONAL_INDICATOR:
    case U_GCB_V:
    case U_GCB_T:
      return true;
    default:
      return ignorable(c);
  }
}

bool any_from_marks(std::string_view text, bool (*pred)(char32_t)) noexcept {
  // U+0300 and up begin with a lead byte from CC up.
  if (std::ranges::none_of(text, [](char ch) { return static_cast<unsigned char>(ch) >= 0xCC; })) return false;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0xCC) {
      ++i;
      continue;
    }
    // next_char must move i forward, as nothing else does on this path.
    if (pred(detail::next_char(text, i))) return true;
  }
  return false;
}

void starts(std::u32string_view chars, std::vector<std::uint8_t>& out) {
  // All ones is also the answer on every early return below.
  out.assign(chars.size(), 1);
  if (std::ranges::none_of(chars, joins)) return;
  using namespace grapheme_detail;
  // The iterator keeps a pointer to this buffer instead of a copy, so the buffer must outlive the
  // iteration.
  thread_local std::u16string u16;
  thread_local std::vector<std::uint32_t> char_of;
  thread_local std::unique_ptr<UBreakIterator, CloseBreaks> breaks;
  to_utf16(chars, u16, char_of);
  UErrorCode err = U_ZERO_ERROR;
  if (!breaks) {
    breaks.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &err));
    if (U_FAILURE(err)) {
      breaks.reset();
      return;
    }
  }
  ubrk_setText(breaks.get(), reinterpret_cast<const UChar*>(u16.data()), static_cast<int32_t>(u16.size()), &err);
  if (U_FAILURE(err)) return;
  // Cleared only after the last failure exit.
  std::ranges::fill(out, 0);
  // For e, U+0301, x the boundaries are 0, 2 and 3, giving 1, 0, 1; the final boundary is the
  // text's end and has no character.
  for (int32_t at = ubrk_first(breaks.get()); at != UBRK_DONE; at = ubrk_next(breaks.get()))
    if (static_cast<std::size_t>(at) < char_of.size()) out[char_of[static_cast<std::size_t>(at)]] = 1;
  if (!out.empty()) out[0] = 1;
}

bool is_composed(std::string_view text) noexcept {
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
  if (U_FAILURE(err) || !nfc) return false;
  const bool yes = nfc->isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), err);
  return U_SUCCESS(err) && yes;
}

std::u32string composed(std::u32string_view piece) {
  using namespace grapheme_detail;
  std::u16string u16;
  std::vector<std::uint32_t> char_of;
  to_utf16(piece, u16, char_of);
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&err);
  if (U_FAILURE(err) || !nfc) return std::u32string(piece);
  // NFC can lengthen text; if the spare units don't suffice, ICU reports an overflow and the input
  // comes back unchanged.
  std::u16string out(u16.size() + 4, u'\0');
  const int32_t n = unorm2_normalize(nfc, reinterpret_cast<const UChar*>(u16.data()), static_cast<int32_t>(u16.size()),
                                     reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &err);
  if (U_FAILURE(err) || n < 0) return std::u32string(piece);
  out.resize(static_cast<std::size_t>(n));
  std::u32string result;
  for (std::size_t k = 0; k < out.size(); ++k) {
    char32_t c = out[k];
    if (c >= 0xD800 && c < 0xDC00 && k + 1 < out.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (out[k + 1] - 0xDC00);
      ++k;
    }
    result.push_back(c);
  }
  return result;
}

}  // namespace pdf::grapheme
