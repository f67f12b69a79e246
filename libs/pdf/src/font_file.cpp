// Reading a face of a TrueType/OpenType file and cutting its TrueType outlines down to
// the glyphs shown. Every read is bounds-checked: a damaged file gives no face, never a crash.
#include "pdf/font_file.h"

#include <algorithm>
#include <cmath>

#include "sfnt.h"

namespace pdf {

using namespace sfnt;

namespace {
namespace font_file_detail {

// Parses one face out of font bytes held in memory, answers character and metric queries from it,
// and writes a smaller font holding chosen glyphs. open runs read once, which fills the table
// list, the metrics scaled to thousandths of an em and the character map; if read refuses, no face
// is returned. The const methods then work from those fields and go back to the raw bytes through
// table. Subsetting keeps the original glyph numbers, so numbers obtained from glyph stay valid in
// the cut font.
constexpr std::uint32_t kHead = tag("head"), kHhea = tag("hhea"), kMaxp = tag("maxp"), kHmtx = tag("hmtx"),
                        kCmap = tag("cmap"), kLoca = tag("loca"), kGlyf = tag("glyf"), kCff = tag("CFF "),
                        kName = tag("name"), kPost = tag("post"), kOs2 = tag("OS/2");

// The PostScript name (name id 6) from a Windows or Macintosh record.
std::string ps_name(Bytes name) {
  const std::uint16_t count = u16(name, 2), strings = u16(name, 4);
  std::string out;
  // Stops at the first record that yields text, so the order of records in the file decides
  // between platforms.
  for (std::uint16_t i = 0; i < count && out.empty(); ++i) {
    const std::size_t rec = 6 + 12 * std::size_t{i};
    if (u16(name, rec + 6) != 6) continue;
    const std::uint16_t platform = u16(name, rec), len = u16(name, rec + 8), off = u16(name, rec + 10);
    Bytes s = sub(name, std::size_t{strings} + off, len);
    if (platform == 3 || platform == 0) {
      // These strings are big-endian UTF-16; only characters whose high byte is zero are kept, as
      // a single byte each.
      for (std::size_t k = 0; k + 1 < s.size(); k += 2)
        if (s[k] == 0) out += static_cast<char>(s[k + 1]);
    } else if (platform == 1) {
      out.assign(s.begin(), s.end());
    }
  }
  // The name is later written after a slash as a PDF name, where blanks and delimiters would end
  // it early. If nothing survives, "Font" stands in so the name is never empty.
  std::string clean;
  for (char c : out)
    if (c > 32 && c < 127 && std::string_view("[](){}<>/%#").find(c) == std::string_view::npos) clean += c;
  return clean.empty() ? std::string("Font") : clean;
}

}  // namespace font_file_detail
}  // namespace

using namespace font_file_detail;

std::shared_ptr<const FontFile> FontFile::open(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes,
                                               std::uint32_t index) {
  std::shared_ptr<FontFile> f(new FontFile());
  // bytes_ is only a view; holding owner keeps the memory behind it alive as long as the face.
  f->owner_ = std::move(owner);
  f->bytes_ = bytes;
  f->index_ = index;
  if (!f->read(index)) return nullptr;
  return f;
}

// An absent table comes back as an empty span, which callers test by size.
std::span<const std::uint8_t> FontFile::table(std::uint32_t t) const noexcept {
  for (const Table& e : tables_)
    if (e.tag == t) return sub(bytes_, e.offset, e.length);
  return {};
}

bool FontFile::read(std::uint32_t index) {
  Bytes b = bytes_;
  std::size_t dir = 0;
  // A collection lists the offset of each face's directory from byte 12, so index 1 is read at
  // byte 16. A plain font file has one face and accepts index 0 only.
  if (u32(b, 0) == tag("ttcf")) {
    if (index >= u32(b, 8)) return false;
    dir = u32(b, 12 + 4 * std::size_t{index});
  } else if (index != 0) {
    return false;
  }
  const std::uint16_t count = u16(b, dir + 4);
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t rec = dir + 12 + 16 * std::size_t{i};
    // A directory that is cut short refuses the face, but a table reaching past the end is merely
    // left out; that matters only if the table is required below.
    if (rec + 16 > b.size()) return false;
    Table t{u32(b, rec), u32(b, rec + 8), u32(b, rec + 12)};
    if (std::size_t{t.offset} + t.length > b.size()) continue;
    tables_.push_back(t);
  }
  Bytes head = table(kHead), hhea = table(kHhea), maxp = table(kMaxp), hmtx = table(kHmtx), cmap = table(kCmap);
  // These minimum sizes cover the fixed fields read below, such as the loca format at byte 50 of
  // head and the metric count at byte 34 of hhea.
  if (head.size() < 54 || hhea.size() < 36 || maxp.size() < 6 || cmap.size() < 4) return false;
  units_per_em_ = u16(head, 18);
  // Besides refusing absurd values, this keeps the division for scale away from zero.
  if (units_per_em_ < 16) return false;
  long_loca_ = i16(head, 50) != 0;
  glyph_count_ = u16(maxp, 4);
  if (glyph_count_ == 0) return false;
  cff_ = table(kCff);
  if (cff_.empty() && (table(kGlyf).empty() || table(kLoca).empty())) return false;

  // Design units become thousandths of an em: with 2048 units per em, 1434 turns into 700.
  const double scale = 1000.0 / units_per_em_;
  auto thousandths = [&](double v) { return static_cast<int>(std::lround(v * scale)); };
  ascent_ = thousandths(i16(hhea, 4));
  descent_ = thousandths(i16(hhea, 6));
  bbox_ = {thousandths(i16(head, 36)), thousandths(i16(head, 38)), thousandths(i16(head, 40)), thousandths(i16(head, 42))};
  // The ascent serves as cap height unless OS/2 is version 2 or later and long enough to hold the
  // real one.
  cap_height_ = ascent_;
  if (Bytes os2 = table(kOs2); os2.size() >= 90 && u16(os2, 0) >= 2) cap_height_ = thousandths(i16(os2, 88));
  if (Bytes post = table(kPost); post.size() >= 16) {
    // The angle is 16.16 fixed point and signed: 0xFFF40000 reads as -12 degrees.
    italic_angle_ = static_cast<std::int32_t>(u32(post, 4)) / 65536.0;
    fixed_pitch_ = u32(post, 12) != 0;
  }
  name_ = ps_name(table(kName));

  // Advances: the last long metric repeats for the glyphs after it.
  const std::uint16_t metrics = std::min<std::uint16_t>(u16(hhea, 34), static_cast<std::uint16_t>(hmtx.size() / 4));
  // Without a single metric, metrics - 1 below would not name a valid record.
  if (metrics == 0) return false;
  advances_.resize(glyph_count_);
  for (std::uint16_t g = 0; g < glyph_count_; ++g)
    advances_[g] = static_cast<std::uint32_t>(std::lround(u16(hmtx, 4 * std::size_t{std::min<std::uint16_t>(g, metrics - 1)}) * scale));

  // The Unicode character map: a full (format 12) table first, else the BMP (format 4).
  std::size_t best = 0;
  int best_rank = 0;
  const std::uint16_t subtables = u16(cmap, 2);
  for (std::uint16_t i = 0; i < subtables; ++i) {
    const std::size_t rec = 4 + 8 * std::size_t{i};
    const std::uint16_t platform = u16(cmap, rec), encoding = u16(cmap, rec + 2);
    const std::uint32_t off = u32(cmap, rec + 4);
    const std::uint16_t format = u16(cmap, off);
    const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
    const int rank = !unicode ? 0 : format == 12 ? 2 : format == 4 ? 1 : 0;
    // The strict comparison keeps the first of equally ranked subtables.
    if (rank > best_rank) best_rank = rank, best = off;
  }
  if (best_rank == 0) return false;
  // One entry per BMP code point, zero meaning no glyph, so glyph can index it without a range
  // check.
  bmp_.assign(0x10000, 0);
  // A sound map names each character once; a damaged one is read no further than twice that.
  std::uint32_t budget = 0x20000;
  // The budget is charged before the glyph number is checked, so entries naming glyphs that do not
  // exist also use it up.
  auto set = [&](std::uint32_t c, std::uint32_t g) {
    if (budget) --budget;
    if (g >= glyph_count_) return;
    if (c < 0x10000) {
      bmp_[c] = static_cast<std::uint16_t>(g);
    }
  };
  if (best_rank == 2) {
    const std::uint32_t groups = u32(cmap, best + 12);
    for (std::uint32_t i = 0; i < groups && best + 16 + 12 * std::size_t{i} + 12 <= cmap.size(); ++i) {
      const std::size_t g = best + 16 + 12 * std::size_t{i};
      const std::uint32_t first = u32(cmap, g), last = std::min<std::uint32_t>(u32(cmap, g + 4), 0x10FFFF),
                          start = u32(cmap, g + 8);
      if (last < first) continue;
      // Only the BMP part of a group is spelled out; the rest stays a range. A group from 0xFFF0
      // to 0x1000F starting at glyph 5 leaves a range from 0x10000 starting at glyph 21.
      for (std::uint32_t c = first; c <= last && c < 0x10000 && budget; ++c) set(c, start + (c - first));
      if (last >= 0x10000) astral_.push_back({std::max<char32_t>(first, 0x10000), last, start + (std::max<std::uint32_t>(first, 0x10000) - first)});
    }
    // glyph searches these ranges by bisection and relies on this order.
    std::ranges::sort(astral_, {}, &Group::first);
  } else {
    const std::size_t segs = u16(cmap, best + 6) / 2;
    // Four parallel arrays of two-byte entries follow one another; the extra 2 skips the padding
    // word after the segment ends.
    const std::size_t ends = best + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs,
                      ranges = deltas + 2 * segs;
    for (std::size_t s = 0; s < segs; ++s) {
      const std::uint16_t end = u16(cmap, ends + 2 * s), start = u16(cmap, starts + 2 * s);
      const std::uint16_t delta = u16(cmap, deltas + 2 * s), range = u16(cmap, ranges + 2 * s);
      for (std::uint32_t c = start; c <= end && start <= end && budget; ++c) {
        std::uint32_t g = 0;
        if (range == 0) {
          // The delta wraps at 16 bits: character 65 with delta 65507 gives glyph 36.
          g = (c + delta) & 0xFFFF;
        } else {
          // The range offset counts from its own position in the array, hence ranges + 2 * s in
          // the sum. A zero found there means no glyph and must not have the delta added.
          const std::size_t at = ranges + 2 * s + range + 2 * (c - start);
          g = u16(cmap, at);
          if (g) g = (g + delta) & 0xFFFF;
        }
        set(c, g);
        if (c == 0xFFFF) break;
      }
    }
  }
  return true;
}

std::uint16_t FontFile::glyph(char32_t c) const noexcept {
  if (c < 0x10000) return bmp_.empty() ? 0 : bmp_[c];
  // Finds the first range starting after c; the one before it is the only candidate, and c may
  // still lie past its end.
  auto it = std::upper_bound(astral_.begin(), astral_.end(), c, [](char32_t v, const Group& g) { return v < g.first; });
  if (it == astral_.begin()) return 0;
  --it;
  if (c > it->last) return 0;
  const std::uint32_t g = it->glyph + (c - it->first);
  return g < glyph_count_ ? static_cast<std::uint16_t>(g) : 0;
}

std::string FontFile::subset(const std::vector<bool>& used) const {
  return cff() ? subset_cff(used) : subset_truetype(used);
}

std::string FontFile::subset_truetype(const std::vector<bool>& used_in) const {
  Bytes loca = table(kLoca), glyf = table(kGlyf);
  auto glyph_bytes = [&](std::uint32_t g) -> Bytes {
    std::uint32_t a = 0, b = 0;
    if (long_loca_) {
      a = u32(loca, 4 * std::size_t{g});
      b = u32(loca, 4 * std::size_t{g} + 4);
    } else {
      // Short offsets are stored halved: entries 100 and 150 delimit bytes 200 to 300.
      a = 2u * u16(loca, 2 * std::size_t{g});
      b = 2u * u16(loca, 2 * std::size_t{g} + 2);
    }
    if (b <= a) return {};
    return sub(glyf, a, b - a);
  };
  // The glyphs shown and, for composite glyphs, their parts.
  std::vector<bool> keep(glyph_count_, false);
  // Glyphs are marked in keep when pushed, so each is handled once and composites that refer to
  // each other cannot loop. Glyph 0, the missing-glyph box, is kept whatever was used.
  std::vector<std::uint32_t> todo;
  keep[0] = true;
  todo.push_back(0);
  for (std::size_t g = 1; g < used_in.size() && g < glyph_count_; ++g)
    if (used_in[g]) keep[g] = true, todo.push_back(static_cast<std::uint32_t>(g));
  while (!todo.empty()) {
    const std::uint32_t g = todo.back();
    todo.pop_back();
    Bytes d = glyph_bytes(g);
    // A negative contour count marks a composite glyph, whose part records begin after the 10-byte
    // header.
    if (d.size() < 10 || i16(d, 0) >= 0) continue;
    std::size_t at = 10;
    for (int guard = 0; guard < 256 && at + 4 <= d.size(); ++guard) {
      const std::uint16_t flags = u16(d, at), part = u16(d, at + 2);
      if (part < glyph_count_ && !keep[part]) keep[part] = true, todo.push_back(part);
      // The record length depends on its flags: with 0x29, two-word arguments and one scale make 4
      // + 4 + 2 = 10 bytes. Bit 0x20 says another part follows.
      at += 4 + ((flags & 1) ? 4 : 2) + ((flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0);
      if (!(flags & 0x20)) break;
    }
  }
  // Numbering is kept, so the cut font must reach the highest kept glyph: keeping 0, 5 and 9 gives
  // a count of 10.
  std::uint32_t count = 1;
  for (std::uint32_t g = 0; g < glyph_count_; ++g)
    if (keep[g]) count = g + 1;

  std::string new_glyf, new_loca;
  for (std::uint32_t g = 0; g < count; ++g) {
    // Dropped glyphs get an offset too; it equals the next one, which marks them as empty.
    put32(new_loca, static_cast<std::uint32_t>(new_glyf.size()));
    if (!keep[g]) continue;
    Bytes d = glyph_bytes(g);
    new_glyf.append(reinterpret_cast<const char*>(d.data()), d.size());
    while (new_glyf.size() % 4) new_glyf += '\0';
  }
  // The closing offset gives the last glyph its end, making count + 1 entries.
  put32(new_loca, static_cast<std::uint32_t>(new_glyf.size()));

  Bytes hhea_in = table(kHhea), hmtx = table(kHmtx);
  const std::uint16_t metrics = std::min<std::uint16_t>(u16(hhea_in, 34), static_cast<std::uint16_t>(hmtx.size() / 4));
  const std::uint16_t new_metrics = static_cast<std::uint16_t>(std::min<std::uint32_t>(metrics, count));
  std::string new_hmtx;
  for (std::uint32_t g = 0; g < count; ++g) {
    if (g < new_metrics) {
      new_hmtx.append(reinterpret_cast<const char*>(hmtx.data()) + 4 * g, 4);
    } else {
      // Past the full metrics only two-byte side bearings are stored. With 3 metrics, glyph 5 has
      // its bearing at 4 * 3 + 2 * 2 = 16.
      const std::size_t lsb = 4 * std::size_t{metrics} + 2 * (g - metrics);
      put16(new_hmtx, lsb + 2 <= hmtx.size() ? u16(hmtx, lsb) : 0);
    }
  }
  // The copied headers must match the rebuilt tables, so offset format, metric count and glyph
  // count are patched.
  std::string head = as_string(table(kHead)), hhea = as_string(hhea_in), maxp = as_string(table(kMaxp));
  set16(head, 50, 1);       // long offsets
  set32(head, 8, 0);        // the checksum adjustment is left out
  set16(hhea, 34, new_metrics);
  set16(maxp, 4, static_cast<std::uint16_t>(count));

  std::vector<std::pair<std::uint32_t, std::string>> out = {
      {kHead, std::move(head)}, {kHhea, std::move(hhea)}, {kMaxp, std::move(maxp)},
      {kHmtx, std::move(new_hmtx)}, {kLoca, std::move(new_loca)}, {kGlyf, std::move(new_glyf)}};
  // Glyph instructions may depend on these tables, so they are copied unchanged when present.
  for (std::uint32_t t : {tag("cvt "), tag("fpgm"), tag("prep")})
    if (Bytes d = table(t); !d.empty()) out.emplace_back(t, as_string(d));
  return write_sfnt(0x00010000, std::move(out));
}

}  // namespace pdf
