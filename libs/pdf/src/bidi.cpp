/*
 * Splits a line of text into runs that share one face, script and embedding level, puts those runs
 * in display order, and tells whether a UTF-8 text reads right to left. Both entry points,
 * line_runs and right_to_left_text, first look for a character that could change direction and run
 * ICU's bidirectional algorithm through resolve only when one is found. Levels go in and out per
 * character, although ICU works on UTF-16 units. When the algorithm does not run or fails, the
 * line keeps level 0 and its logical order.
 */
#include "pdf/bidi.h"

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <string>

#include "pdf/pdf.h"
#include "utf8.h"

namespace pdf::bidi {

namespace {
namespace bidi_detail {

// Arabic digits count although they are not letters: ICU gives them level 2 even in a
// left-to-right paragraph, so they need a run of their own.
bool directional(char32_t c) noexcept {
  // Nothing below U+0590 but the controls further up moves a run.
  if (c < 0x0590) return false;
  switch (u_charDirection(static_cast<UChar32>(c))) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_ARABIC_NUMBER:
    case U_LEFT_TO_RIGHT_EMBEDDING:
    case U_LEFT_TO_RIGHT_OVERRIDE:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_LEFT_TO_RIGHT_ISOLATE:
    case U_RIGHT_TO_LEFT_ISOLATE:
    case U_FIRST_STRONG_ISOLATE:
      return true;
    default:
      return false;
  }
}

struct CloseBidi {
  void operator()(UBiDi* b) const noexcept { ubidi_close(b); }
};

// The embedding level of each character and the paragraph's direction; false when the
// algorithm could not run (the line then stays left to right).
bool resolve(std::u32string_view chars, std::vector<std::uint8_t>& levels, bool& para_rtl) {
  std::u16string u16;
  u16.reserve(chars.size());
  // ICU reports one level per UTF-16 unit, so this keeps where each character starts. After
  // U+10900, which takes units 0 and 1, the next character starts at unit 2.
  std::vector<std::size_t> unit_of(chars.size());
  for (std::size_t k = 0; k < chars.size(); ++k) {
    unit_of[k] = u16.size();
    // Stray surrogates become U+FFFD; otherwise two neighbours could join into one character and
    // upset the mapping.
    const char32_t c = chars[k] > 0x10FFFF || (chars[k] >= 0xD800 && chars[k] <= 0xDFFF) ? 0xFFFD : chars[k];
    if (c >= 0x10000) {
      // For U+10900 the remainder is 0x900, giving the pair D802 DD00.
      u16.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      u16.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      u16.push_back(static_cast<char16_t>(c));
    }
  }
  if (u16.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, CloseBidi> b(ubidi_openSized(static_cast<int32_t>(u16.size()), 0, &err));
  if (U_FAILURE(err) || !b) return false;
  // The paragraph takes the direction of its first strong letter, left to right when none.
  ubidi_setPara(b.get(), reinterpret_cast<const UChar*>(u16.data()), static_cast<int32_t>(u16.size()),
                UBIDI_DEFAULT_LTR, nullptr, &err);
  // The level array belongs to the UBiDi object, so it is copied out before that object closes on
  // return.
  const UBiDiLevel* lv = U_SUCCESS(err) ? ubidi_getLevels(b.get(), &err) : nullptr;
  if (U_FAILURE(err) || !lv) return false;
  levels.resize(chars.size());
  for (std::size_t k = 0; k < chars.size(); ++k) levels[k] = lv[unit_of[k]];
  para_rtl = (ubidi_getParaLevel(b.get()) & 1) != 0;
  return true;
}

}  // namespace bidi_detail
}  // namespace

bool any_right_to_left(std::u32string_view chars) noexcept {
  for (char32_t c : chars)
    if (bidi_detail::directional(c)) return true;
  return false;
}

char32_t mirrored(char32_t c) noexcept { return static_cast<char32_t>(u_charMirror(static_cast<UChar32>(c))); }

Line line_runs(std::u32string_view chars, std::span<const int> faces) {
  Line out;
  if (chars.empty()) return out;
  std::vector<std::uint8_t> levels(chars.size(), 0);
  // resolve sets the direction only when it succeeds, so a failure leaves out.rtl at its default.
  if (any_right_to_left(chars) && !bidi_detail::resolve(chars, levels, out.rtl)) levels.assign(chars.size(), 0);

  // Blanks, digits and marks take the script of the letters before them, else after them.
  hb_unicode_funcs_t* ucd = hb_unicode_funcs_get_default();
  std::vector<hb_script_t> scripts(chars.size());
  // HB_SCRIPT_INVALID marks characters with no letter before them. In "12 " followed by Hebrew,
  // the digits and blank stay marked until the backward pass gives them Hebrew.
  hb_script_t last = HB_SCRIPT_INVALID;
  for (std::size_t k = 0; k < chars.size(); ++k) {
    const hb_script_t s = hb_unicode_script(ucd, chars[k]);
    if (s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN) {
      scripts[k] = last;
    } else {
      scripts[k] = s;
      last = s;
    }
  }
  // A line without a single letter ends up wholly as HB_SCRIPT_COMMON.
  last = HB_SCRIPT_COMMON;
  for (std::size_t k = chars.size(); k-- > 0;) {
    if (scripts[k] == HB_SCRIPT_INVALID) scripts[k] = last;
    else last = scripts[k];
  }

  // Characters past the end of faces count as face 0.
  auto face = [&](std::size_t k) { return k < faces.size() ? faces[k] : 0; };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < chars.size();) {
    std::size_t j = i + 1;
    while (j < chars.size() && face(j) == face(i) && scripts[j] == scripts[i] && levels[j] == levels[i]) ++j;
    runs.push_back({i, j, levels[i], static_cast<std::uint32_t>(scripts[i])});
    i = j;
  }
  std::vector<UBiDiLevel> run_levels(runs.size());
  bool mixed = false;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    run_levels[k] = runs[k].level;
    mixed = mixed || runs[k].level != 0;
  }
  if (!mixed) {
    out.runs = std::move(runs);
    return out;
  }
  std::vector<int32_t> order(runs.size());
  // order maps display position to logical run: levels 0, 1, 1, 0 give 0, 2, 1, 3. Only whole runs
  // move; i and j still bound logical text.
  ubidi_reorderVisual(run_levels.data(), static_cast<int32_t>(runs.size()), order.data());
  out.runs.reserve(runs.size());
  for (int32_t logical : order) out.runs.push_back(runs[static_cast<std::size_t>(logical)]);
  return out;
}

}  // namespace pdf::bidi

namespace pdf {

bool right_to_left_text(std::string_view text) noexcept {
  // Only letters from U+0590 up, or the direction controls, can open a right-to-left
  // paragraph (lead bytes D6 and up).
  const bool maybe = std::ranges::any_of(text, [](char ch) { return static_cast<unsigned char>(ch) >= 0xD6; });
  // U+0590 is encoded D6 90, so this byte test skips decoding for most Latin text; the few lower
  // characters it lets through are sorted out by any_right_to_left.
  if (!maybe) return false;
  std::u32string chars;
  chars.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) chars.push_back(detail::next_char(text, i));
  if (!bidi::any_right_to_left(chars)) return false;
  std::vector<std::uint8_t> levels;
  bool rtl = false;
  return bidi::bidi_detail::resolve(chars, levels, rtl) && rtl;
}

}  // namespace pdf
