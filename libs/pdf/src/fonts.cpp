// The standard faces: which family a font name prints in and how wide characters are.
#include <cstdint>
#include <string>

#include "pdf/font_file.h"
#include "pdf/grapheme.h"
#include "pdf/pdf.h"
#include "shape.h"
#include "utf8.h"

namespace pdf {

namespace {
namespace fonts_detail {

#include "widths.inc"

// Chooses a standard family from a font name and measures text in thousandths of an em, scaled to
// the requested size at the end. text_width picks a path by font and text, going character by
// character through char_width unless a shorter way exists; char_width asks place which face shows
// a character and falls back to the built-in tables. A face number holds the family in its upper
// bits, bold in bit 0 and slant in bit 1, so the order of these names is fixed.
constexpr std::string_view kBaseNames[Font::kCount] = {
    "Helvetica",   "Helvetica-Bold",   "Helvetica-Oblique",  "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",       "Times-Italic",       "Times-BoldItalic",
    "Courier",     "Courier-Bold",     "Courier-Oblique",    "Courier-BoldOblique",
};

// The table of a face's upright form; null for Courier.
const std::uint16_t* table_of(Font f) noexcept {
  // Face 5, for example, is family 1 with the bold bit set and gives kTimesBold; the slant bit is
  // not looked at.
  switch (f.face >> 2) {
    case 0: return (f.face & 1) ? kHelveticaBold : kHelvetica;
    case 1: return (f.face & 1) ? kTimesBold : kTimesRoman;
    default: return nullptr;
  }
}

bool contains(const std::string& s, std::string_view word) { return s.find(word) != std::string::npos; }

}  // namespace fonts_detail
}  // namespace

// A face number out of range prints as Helvetica.
std::string_view Font::base_name() const noexcept {
  return face < kCount ? fonts_detail::kBaseNames[face] : fonts_detail::kBaseNames[0];
}

std::uint8_t Font::family_for(std::string_view name) noexcept {
  using fonts_detail::contains;
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Fixed-pitch words are tried first, so a name with both "sans" and "mono" is fixed-pitch.
  for (std::string_view w : {"courier", "consolas", "mono", "menlo", "lucida console", "cousine", "code", "typewriter"})
    if (contains(lower, w)) return kMono;
  // "sans serif" contains "serif", so any name with "sans" skips the serif words.
  if (!contains(lower, "sans"))
    for (std::string_view w :
         {"times", "cambria", "georgia", "garamond", "serif", "book", "palatino", "baskerville", "tinos", "caladea"})
      if (contains(lower, w)) return kSerif;
  return kSans;
}

// Gives a printable ASCII character whose width stands in for that of c, such as e for é; it does
// not replace the character shown. Results must stay within 32 to 126, because char_width uses
// them to index its table.
std::optional<char32_t> metrics::fold(char32_t c) noexcept {
  if (c >= 0xC0 && c <= 0xC5) return U'A';
  if (c >= 0xC8 && c <= 0xCB) return U'E';
  if (c >= 0xCC && c <= 0xCF) return U'I';
  if ((c >= 0xD2 && c <= 0xD6) || c == 0xD8) return U'O';
  if (c >= 0xD9 && c <= 0xDC) return U'U';
  if (c >= 0xE0 && c <= 0xE5) return U'a';
  if (c >= 0xE8 && c <= 0xEB) return U'e';
  if (c >= 0xEC && c <= 0xEF) return U'i';
  if (c == 0xF0 || (c >= 0xF2 && c <= 0xF6) || c == 0xF8) return U'o';
  if (c >= 0xF9 && c <= 0xFC) return U'u';
  switch (c) {
    case 0xA0: return U' ';
    case 0xA1: return U'!';
    case 0xA2: case 0xA3: case 0xA4: case 0xA5: case 0x2013: case 0x20AC: return U'0';
    case 0xA6: return U'|';
    case 0xAA: case 0xB0: case 0xB2: case 0xB3: case 0xB9: case 0xBA: return U'*';
    case 0xAB: case 0xBB: case 0x2039: case 0x203A: return U'<';
    case 0xB7: case 0x2022: return U'.';
    case 0xBF: return U'?';
    case 0xC6: case 0x152: return U'W';
    case 0xC7: return U'C';
    case 0xD0: return U'D';
    case 0xD1: return U'N';
    case 0xD7: case 0xF7: return U'+';
    case 0xDD: case 0x178: return U'Y';
    case 0xDE: return U'P';
    case 0xDF: return U'b';
    case 0xE6: case 0x153: return U'm';
    case 0xE7: return U'c';
    case 0xF1: return U'n';
    case 0xFD: case 0xFF: return U'y';
    case 0xFE: return U'p';
    case 0x160: return U'S';
    case 0x161: return U's';
    case 0x17D: return U'Z';
    case 0x17E: return U'z';
    case 0x2018: case 0x2019: case 0x201A: return U'\'';
    case 0x201C: case 0x201D: case 0x201E: return U'"';
    default: return std::nullopt;
  }
}

detail::Placed detail::place(const FaceChain& chain, char32_t c) noexcept {
  using Kind = Placed::Kind;
  // Control characters print as the standard face shows them (a tab as a blank).
  if (c < 32) return {};
  // Tested before any face is asked, so an ignorable character takes no width even where a face
  // has a glyph for it.
  if (grapheme::ignorable(c)) return {Kind::Hidden};
  if (chain.standard_first && win_ansi_has(c)) return {};
  // The order of the faces is their priority, and glyph 0 means the face lacks the character, so
  // the search goes on.
  for (const auto& f : chain.faces)
    if (const std::uint16_t g = f->glyph(c)) return {Kind::Face, f.get(), g};
  bool unsettled = false;
  if (chain.machine)
    if (const FontFile* f = chain.machine(c, unsettled)) return {Kind::Face, f, f->glyph(c)};
  // The first face, if there is one, supplies its glyph 0 as the box; with no faces the pointer is
  // null and char_width measures with the standard tables.
  return {Kind::Missing, chain.faces.empty() ? nullptr : chain.faces.front().get(), 0};
}

std::uint32_t Font::char_width(Font font, char32_t c) noexcept {
  if (font.chain) {
    const detail::Placed p = detail::place(*font.chain, c);
    switch (p.kind) {
      case detail::Placed::Kind::Hidden: return 0;
      case detail::Placed::Kind::Face: return p.face->advance(p.glyph);
      case detail::Placed::Kind::Missing:
        if (p.face) return p.face->advance(0);  // the box
        break;
      case detail::Placed::Kind::Standard: break;
    }
    font.chain = nullptr;
  }
  const std::uint16_t* table = fonts_detail::table_of(font);
  // A null table means Courier, where each character is 600 wide.
  if (!table) return 600;
  // The tables start at the blank, so A, character 65, is entry 33.
  if (c >= 32 && c <= 126) return table[c - 32];
  // The em dash, ellipsis, per mille and trademark signs count as a full em.
  if (c == 0x2014 || c == 0x2026 || c == 0x2030 || c == 0x2122) return 1000;
  if (auto f = metrics::fold(c)) return table[*f - 32];
  return (font.face >> 2) == kSerif ? 500 : 556;
}

bool shaped_text(std::string_view text) noexcept { return detail::in_runs(text); }

double text_width(Font font, std::string_view text, double size) noexcept {
  const std::uint16_t* table = fonts_detail::table_of(font);
  std::uint64_t sum = 0;
  // Text laid out in runs is measured as a whole line, not as a sum of single characters. The
  // scratch line is per thread, so concurrent calls do not share it.
  if (font.chain && detail::in_runs(text)) {
    thread_local LaidLine scratch;
    return size * static_cast<double>(laid_out(font, text, scratch).width) / 1000;
  } else if (font.chain) {
    for (std::size_t i = 0; i < text.size();) sum += Font::char_width(font, detail::next_char(text, i));
  } else if (!table) {
    // Decoding is still needed for a fixed pitch: é takes two bytes but adds 600 only once.
    for (std::size_t i = 0; i < text.size();) {
      detail::next_char(text, i);
      sum += 600;
    }
  } else {
    for (std::size_t i = 0; i < text.size();) {
      const auto b = static_cast<unsigned char>(text[i]);
      // Bytes of multi-byte UTF-8 characters are all 128 or above, so a byte in this range is a
      // whole character and can skip decoding.
      if (b >= 32 && b <= 126) {
        sum += table[b - 32];
        ++i;
      } else {
        sum += Font::char_width(font, detail::next_char(text, i));
      }
    }
  }
  // Dividing once at the end keeps the sum in whole numbers: two Courier characters at size 12
  // give 12 * 1200 / 1000 = 14.4.
  return size * static_cast<double>(sum) / 1000;
}

}  // namespace pdf
