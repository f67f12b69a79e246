// The five objects of an embedded face: the Type 0 font, its CID font, the font
// descriptor, the subset program and the ToUnicode map. Glyph numbers are the CIDs
// (Identity-H), so text shows glyphs by number and the map gives their characters back.
#include <algorithm>

#include "pdf/font_file.h"
#include "pdf/pdf.h"
#include "write.h"

namespace pdf::detail {

namespace {

// Turns one embedded face and the glyphs marked used in it into five PDF object bodies, returned
// as strings for the caller to number and write. embedded_objects drives the rest: it takes the
// tagged name from subset_tag, links the bodies through consecutive object numbers, and passes the
// cut font program and the map from to_unicode through stream for compression. Everything is keyed
// by the face's own glyph numbers, so widths, font program and character map must agree on them.
std::string to_unicode(const Tally::Embedded& e) {
  std::vector<std::pair<std::uint16_t, std::u32string>> pairs;
  for (std::size_t g = 0; g < e.unicode.size(); ++g) {
    if (!e.used[g]) continue;
    // A glyph recorded with a whole cluster maps back to all of its characters; the single
    // character is the fallback, and a glyph with neither gets no entry.
    if (auto it = e.clusters.find(static_cast<std::uint16_t>(g)); it != e.clusters.end())
      pairs.emplace_back(static_cast<std::uint16_t>(g), it->second);
    else if (e.unicode[g])
      pairs.emplace_back(static_cast<std::uint16_t>(g), std::u32string(1, e.unicode[g]));
  }
  std::string s =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> "
      "<FFFF>\nendcodespacerange\n";
  // A bfchar block may hold at most 100 entries, so 250 pairs become blocks of 100, 100 and 50.
  for (std::size_t i = 0; i < pairs.size(); i += 100) {
    const std::size_t n = std::min<std::size_t>(100, pairs.size() - i);
    s += std::to_string(n) + " beginbfchar\n";
    for (std::size_t k = i; k < i + n; ++k) {
      s += '<';
      append_hex4(s, pairs[k].first);
      s += "> <";
      for (const char32_t c : pairs[k].second) append_utf16_hex(s, c);
      s += ">\n";
    }
    s += "endbfchar\n";
  }
  s += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return s;
}

// Six capital letters that name this subset: the same glyphs of the same face give the same tag.
std::string subset_tag(const Tally::Embedded& e) {
  std::uint64_t h = 1469598103934665603ull;
  for (char c : e.file->postscript_name()) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  // Only the numbers of used glyphs enter the hash, in ascending order, so the order in which text
  // showed them cannot change the tag.
  for (std::size_t g = 0; g < e.used.size(); ++g)
    if (e.used[g]) h = (h ^ g) * 1099511628211ull;
  std::string tag;
  // Takes base-26 digits, lowest first: a hash of 27 would give B, B and then four times A.
  for (int i = 0; i < 6; ++i, h /= 26) tag += static_cast<char>('A' + h % 26);
  return tag;
}

// dict_extra is pasted straight after the filter name, so a non-empty one must start with a space.
// /Length counts the compressed bytes alone, without the newline before endstream.
std::string stream(std::string_view dict_extra, const std::string& data) {
  const std::string z = flate(data);
  std::string s = "<< /Length " + std::to_string(z.size()) + " /Filter /FlateDecode" + std::string(dict_extra) +
                  " >>\nstream\n";
  s += z;
  s += "\nendstream";
  return s;
}

}  // namespace

std::array<std::string, 5> embedded_objects(const Tally::Embedded& e, std::size_t first) {
  const FontFile& f = *e.file;
  const std::string name = subset_tag(e) + "+" + f.postscript_name();
  // Object k of the five has number first + k, so the caller must reserve five numbers in a row
  // and write the array in its order.
  auto ref = [&](std::size_t k) { return std::to_string(first + k) + " 0 R"; };
  std::array<std::string, 5> out;
  out[0] = "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H /DescendantFonts [" + ref(1) +
           "] /ToUnicode " + ref(4) + " >>";

  std::string widths = "[";
  // Each run of neighbouring used glyphs becomes its first number and a list of widths: glyphs 0,
  // 3 and 4 give "0 [w0] 3 [w3 w4]".
  for (std::size_t g = 0; g < e.used.size();) {
    if (!e.used[g]) {
      ++g;
      continue;
    }
    widths += std::to_string(g) + " [";
    bool first_width = true;
    for (; g < e.used.size() && e.used[g]; ++g) {
      if (!first_width) widths += ' ';
      widths += std::to_string(f.advance(static_cast<std::uint16_t>(g)));
      first_width = false;
    }
    widths += "] ";
  }
  widths += "]";
  out[1] = std::string("<< /Type /Font /Subtype ") + (f.cff() ? "/CIDFontType0" : "/CIDFontType2") + " /BaseFont /" +
           name + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
           ref(2) + " /DW 1000 /W " + widths + (f.cff() ? "" : " /CIDToGIDMap /Identity") + " >>";

  // The flags add up as bits: a slanted fixed-pitch face gets 4 + 1 + 64 = 69.
  int flags = 4;  // symbolic: the glyphs are not of the standard Latin set
  if (f.fixed_pitch()) flags |= 1;
  if (f.italic_angle() != 0) flags |= 64;
  const auto& b = f.bbox();
  std::string desc = "<< /Type /FontDescriptor /FontName /" + name + " /Flags " + std::to_string(flags) +
                     " /FontBBox [" + std::to_string(b[0]) + ' ' + std::to_string(b[1]) + ' ' + std::to_string(b[2]) +
                     ' ' + std::to_string(b[3]) + "] /ItalicAngle ";
  append_n(desc, f.italic_angle());
  desc += " /Ascent " + std::to_string(f.ascent()) + " /Descent " + std::to_string(f.descent()) + " /CapHeight " +
          std::to_string(f.cap_height()) + " /StemV 80 " + (f.cff() ? "/FontFile3 " : "/FontFile2 ") + ref(3) + " >>";
  out[2] = std::move(desc);
  const std::string program = f.subset(e.used);
  // A TrueType program must state its uncompressed size as /Length1, while a CFF one is identified
  // by its subtype instead.
  out[3] = f.cff() ? stream(" /Subtype /CIDFontType0C", program)
                   : stream(" /Length1 " + std::to_string(program.size()), program);
  out[4] = stream("", to_unicode(e));
  return out;
}

}  // namespace pdf::detail
