#pragma once
// The pieces of text that are never cut apart, for the window and for paper alike: user-
// perceived characters (grapheme clusters, ICU's rule: a letter with its combining marks,
// an emoji sequence joined by ZWJ, a flag's two letters, a Hangul syllable in jamo), and the
// face each such piece draws in, so that a mark sits on its base and a sequence keeps to
// one place wherever a line is measured, cut or drawn.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pdf::grapheme {

// Whether a character may join the one before it into one piece (a combining or spacing
// mark, a joiner, a variation selector, an emoji modifier, a regional indicator, a Hangul
// vowel or final jamo) or is drawn as nothing: a text without any cuts between every
// pair of characters.
bool joins(char32_t c) noexcept;
// Characters drawn as nothing whatever the face: joiners, direction marks and isolates,
// variation selectors (Unicode's default-ignorable characters, the soft hyphen excepted).
bool ignorable(char32_t c) noexcept;
// Whether a UTF-8 text holds a character from U+0300 on for which `pred` holds: the bytes of
// text before that (Latin, its accents precomposed) are passed over without decoding.
bool any_from_marks(std::string_view text, bool (*pred)(char32_t)) noexcept;

// Where each piece of a line begins: `starts[i]` for character i (the first is always a
// start). Every character starts a piece when none `joins`.
void starts(std::u32string_view chars, std::vector<std::uint8_t>& starts);

// The composed (NFC) form of a piece, e.g. "e" + U+0301 as "é"; the piece itself when it
// has none shorter.
std::u32string composed(std::u32string_view piece);

// True when `text` (UTF-8) is in its composed (NFC) form already, as typed text nearly
// always is: a quick scan, no copy.
bool is_composed(std::string_view text) noexcept;

// The first face, of `count` in order, that draws every visible character of a piece, in
// its composed form when it has a shorter one, else as typed; −1 when none does.
// `has(face, c)` tells whether a face has `c`. `as_composed` is set when the face draws the
// composed form: "e" + U+0301 and "é" then print and draw alike, and read back alike.
template <class Has>
int face_for(std::u32string_view piece, int count, Has&& has, bool& as_composed) {
  as_composed = false;
  auto covers = [&](int f, std::u32string_view chars) {
    for (char32_t c : chars)
      if (!ignorable(c) && !has(f, c)) return false;
    return true;
  };
  std::u32string nfc;
  if (piece.size() > 1) nfc = composed(piece);
  const bool shorter = !nfc.empty() && nfc.size() < piece.size();
  for (int f = 0; f < count; ++f) {
    if (shorter && covers(f, nfc)) {
      as_composed = true;
      return f;
    }
    if (covers(f, piece)) return f;
  }
  return -1;
}

// The face of a piece of several characters, the one rule of the window and paper: the
// first of `count` faces that draws all of it (`face_for`), else the machine's face for
// the first visible character none of them has, when that face draws all of it; −1 when
// neither does (each character then takes a face of its own). `machine(c)` gives the
// number of the machine's face for `c` (from `count` on; its `has` answers for it), or −1.
template <class Has, class Machine>
int piece_face(std::u32string_view piece, int count, Has&& has, Machine&& machine, bool& as_composed) {
  const int f = face_for(piece, count, has, as_composed);
  if (f >= 0) return f;
  for (char32_t c : piece) {
    if (ignorable(c)) continue;
    bool lacks = true;
    for (int k = 0; k < count && lacks; ++k) lacks = !has(k, c);
    if (!lacks) continue;
    const int m = machine(c);
    if (m < 0) return -1;
    auto has_m = [&](int, char32_t ch) { return has(m, ch); };
    return face_for(piece, 1, has_m, as_composed) == 0 ? m : -1;
  }
  return -1;
}

}  // namespace pdf::grapheme
