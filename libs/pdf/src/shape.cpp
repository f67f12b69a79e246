#include "shape.h"

#include <hb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "pdf/bidi.h"
#include "pdf/font_file.h"
#include "pdf/grapheme.h"
#include "utf8.h"
#include "write.h"

namespace pdf::detail {

namespace {
namespace shape_detail {

struct HbFont {
  std::weak_ptr<const FontFile> face;  // the face it was made for, to tell a reused address
  hb_font_t* font = nullptr;
  ~HbFont() {
    if (font) hb_font_destroy(font);
  }
};

// The shaper's font of a face, made once for each face; the caller holds a reference.
hb_font_t* hb_font_of(const FontFile& f) {
  static std::mutex mu;
  static std::map<const FontFile*, std::unique_ptr<HbFont>> cache;
  std::lock_guard lock(mu);
  auto& slot = cache[&f];
  const std::weak_ptr<const FontFile> self = f.weak_from_this();
  if (!slot || slot->face.owner_before(self) || self.owner_before(slot->face) || slot->face.expired()) {
    slot = std::make_unique<HbFont>();
    slot->face = self;
    const auto bytes = f.bytes();
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, f.index());
    hb_blob_destroy(blob);
    slot->font = hb_font_create(face);
    hb_face_destroy(face);
    hb_font_set_scale(slot->font, f.units_per_em(), f.units_per_em());
  }
  return hb_font_reference(slot->font);
}

std::int32_t thousandths(hb_position_t v, std::uint16_t upem) {
  return static_cast<std::int32_t>(std::llround(static_cast<double>(v) * 1000.0 / upem));
}

constexpr int kStandard = -1, kMissing = -2;

// A glyph of one run before it is placed on the line; `cluster` is the line's character
// it comes from (the first of those it stands for).
struct RunGlyph {
  LaidLine::Glyph g;
  std::uint32_t cluster = 0;
};

// Storage kept between lines of one thread.
struct Scratch {
  std::u32string typed;
  std::vector<std::uint32_t> at;       // byte of each typed character, then the text's size
  std::vector<std::uint8_t> starts;    // of the typed characters' pieces
  std::vector<int> face;               // by printed character
  std::vector<std::uint8_t> hidden;    // by printed character
  std::vector<std::uint32_t> piece_of;  // grapheme of each printed character
  std::vector<std::uint32_t> g_char;   // first printed character of each grapheme, then their count
  std::vector<std::uint32_t> g_byte;   // first byte of each grapheme, then the text's size
  std::vector<const FontFile*> faces;  // by face number: the chain's, then the machine's
  std::vector<RunGlyph> run;
  std::vector<std::uint32_t> starts_sorted;
};

// The standard face's width of what a byte shows.
std::int32_t standard_width(Font standard, std::uint8_t byte) {
  return static_cast<std::int32_t>(Font::char_width(standard, win_ansi_char(byte)));
}

// Shapes one run with its face's rules; plain runs keep the glyphs' own advances (no
// kerning or ligatures), as the window draws them and as fitting measures them.
void shape(const FontFile& face, std::u32string_view chars, std::uint32_t base, bool rtl, std::uint32_t script,
           bool complex, std::vector<RunGlyph>& out) {
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf32(buf, reinterpret_cast<const std::uint32_t*>(chars.data()), static_cast<int>(chars.size()), 0,
                      static_cast<int>(chars.size()));
  hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  const auto sc = static_cast<hb_script_t>(script);
  hb_buffer_set_script(buf, sc == HB_SCRIPT_COMMON || sc == HB_SCRIPT_INVALID ? HB_SCRIPT_LATIN : sc);
  hb_buffer_guess_segment_properties(buf);
  static const auto plain = [] {
    std::array<hb_feature_t, 3> f{};
    hb_feature_from_string("-kern", -1, &f[0]);
    hb_feature_from_string("-liga", -1, &f[1]);
    hb_feature_from_string("-clig", -1, &f[2]);
    return f;
  }();
  hb_font_t* font = hb_font_of(face);
  hb_shape(font, buf, complex ? nullptr : plain.data(), complex ? 0 : 3);
  hb_font_destroy(font);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  const std::uint16_t upem = face.units_per_em();
  const auto last = static_cast<std::uint32_t>(chars.size() - 1);
  for (unsigned i = 0; i < n; ++i) {
    const std::uint32_t gid = info[i].codepoint;
    RunGlyph r;
    r.g.face = &face;
    r.g.id = static_cast<std::uint16_t>(gid < face.glyph_count() ? gid : 0);
    r.g.advance = thousandths(pos[i].x_advance, upem);
    r.g.dx = thousandths(pos[i].x_offset, upem);
    r.g.dy = thousandths(pos[i].y_offset, upem);
    r.g.own = static_cast<std::int32_t>(face.advance(r.g.id));
    r.cluster = base + std::min(info[i].cluster, last);
    out.push_back(r);
  }
  hb_buffer_destroy(buf);
}

}  // namespace shape_detail
}  // namespace

bool needs_shaping(char32_t c) noexcept { return shaped_script(c); }

bool in_runs(std::string_view text) noexcept {
  return grapheme::any_from_marks(text, [](char32_t c) {
    return needs_shaping(c) || grapheme::joins(c) || bidi::any_right_to_left(std::u32string_view(&c, 1));
  });
}

}  // namespace pdf::detail

namespace pdf {

bool shaped_script(char32_t c) noexcept {
  return (c >= 0x0600 && c <= 0x08FF) || (c >= 0x0900 && c <= 0x0FFF) || (c >= 0x1000 && c <= 0x109F) ||
         (c >= 0x1780 && c <= 0x18AF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         (c >= 0x11000 && c <= 0x11FFF);
}

namespace {
namespace lay_detail {

void lay(Font font, std::string_view text, LaidLine& out) {
  using namespace detail::shape_detail;
  thread_local Scratch s;
  out.text.assign(text);
  out.chars.clear();
  out.glyphs.clear();
  out.pieces.clear();
  out.width = 0;
  out.missing = 0;
  out.rtl = false;
  out.settled = true;
  s.typed.clear();
  s.at.clear();
  for (std::size_t i = 0; i < text.size();) {
    s.at.push_back(static_cast<std::uint32_t>(i));
    s.typed.push_back(detail::next_char(text, i));
  }
  s.at.push_back(static_cast<std::uint32_t>(text.size()));
  if (s.typed.empty()) return;
  out.glyphs.reserve(s.typed.size());
  out.pieces.reserve(s.typed.size());

  // Each piece in the first face that draws all of it: the standard face (when it serves
  // first), the chain's faces, then the machine's face for it.
  const FaceChain* chain = font.chain;
  const bool standard_first = !chain || chain->standard_first;
  s.faces.clear();
  if (chain)
    for (const auto& f : chain->faces) s.faces.push_back(f.get());
  const int chain_count = static_cast<int>(s.faces.size());
  const Font standard{font.face};
  auto intern = [&](const FontFile* f) {
    for (std::size_t k = static_cast<std::size_t>(chain_count); k < s.faces.size(); ++k)
      if (s.faces[k] == f) return static_cast<int>(k);
    s.faces.push_back(f);
    return static_cast<int>(s.faces.size() - 1);
  };
  bool unsettled = false;
  auto single = [&](char32_t c) -> int {
    if (c < 32 || (standard_first && win_ansi_has(c)) || !chain) return kStandard;
    for (int k = 0; k < chain_count; ++k)
      if (s.faces[static_cast<std::size_t>(k)]->glyph(c)) return k;
    if (chain->machine)
      if (const FontFile* f = chain->machine(c, unsettled)) return intern(f);
    return kMissing;
  };
  const int candidates = (standard_first ? 1 : 0) + chain_count;
  auto has = [&](int f, char32_t c) -> bool {
    if (standard_first && f-- == 0) return c >= 32 && win_ansi_has(c);
    return s.faces[static_cast<std::size_t>(f)]->glyph(c) != 0;
  };
  auto id_of = [&](int f) { return standard_first ? (f == 0 ? kStandard : f - 1) : f; };
  const FontFile* box = chain && !chain->faces.empty() ? chain->faces.front().get() : nullptr;
  // One glyph of a character set on its own: the standard face's byte, a face's glyph, or
  // the box (the standard "?" without a face).
  auto alone = [&](char32_t c, int id) {
    LaidLine::Glyph g;
    if (id >= 0) {
      g.face = s.faces[static_cast<std::size_t>(id)];
      g.id = g.face->glyph(c);
      g.advance = g.own = static_cast<std::int32_t>(g.face->advance(g.id));
    } else if (id == kMissing && box) {
      g.face = box;
      g.advance = g.own = static_cast<std::int32_t>(box->advance(0));
    } else {
      g.id = win_ansi(c);
      g.advance = static_cast<std::int32_t>(Font::char_width(standard, c));
      g.own = standard_width(standard, static_cast<std::uint8_t>(g.id));
    }
    return g;
  };

  // Text of no piece longer than a character, all left to right and none shaped (most
  // text): a piece a character, runs where the face changes.
  const bool plain = std::ranges::none_of(s.typed, [](char32_t c) {
    return c >= 0x0300 && (detail::needs_shaping(c) || grapheme::joins(c) ||
                           bidi::any_right_to_left(std::u32string_view(&c, 1)));
  });
  if (plain) {
    out.chars.assign(s.typed);
    std::int64_t pen = 0;
    std::uint32_t run = 0;
    int last = 0;
    for (std::size_t k = 0; k < s.typed.size(); ++k) {
      const int id = single(s.typed[k]);
      if (k > 0 && id != last) ++run;
      last = id;
      LaidLine::Glyph g = alone(s.typed[k], id);
      g.from = static_cast<std::uint32_t>(k);
      g.to = g.from + 1;
      LaidLine::Piece p;
      p.begin = s.at[k];
      p.end = s.at[k + 1];
      p.first = static_cast<std::uint32_t>(k);
      p.last = p.first + 1;
      p.char_from = g.from;
      p.char_to = g.to;
      p.run = run;
      p.x = pen;
      p.width = std::max(g.advance, 0);
      p.missing = id == kMissing ? 1 : 0;
      pen += p.width;
      out.missing += p.missing;
      out.glyphs.push_back(g);
      out.pieces.push_back(p);
    }
    out.width = pen;
    out.settled = !unsettled;
    return;
  }
  grapheme::starts(s.typed, s.starts);

  s.face.clear();
  s.hidden.clear();
  s.piece_of.clear();
  s.g_char.clear();
  s.g_byte.clear();
  for (std::size_t a = 0; a < s.typed.size();) {
    std::size_t b = a + 1;
    while (b < s.typed.size() && !s.starts[b]) ++b;
    const auto g = static_cast<std::uint32_t>(s.g_char.size());
    s.g_char.push_back(static_cast<std::uint32_t>(out.chars.size()));
    s.g_byte.push_back(s.at[a]);
    const std::u32string_view piece(s.typed.data() + a, b - a);
    auto push = [&](char32_t c, int face) {
      out.chars.push_back(c);
      s.face.push_back(face);
      s.hidden.push_back(chain && grapheme::ignorable(c) ? 1 : 0);
      s.piece_of.push_back(g);
    };
    int whole = kMissing;
    bool as_composed = false;
    if (piece.size() > 1) {
      auto machine = [&](char32_t c) -> int {
        if (!chain || !chain->machine) return -1;
        const FontFile* m = chain->machine(c, unsettled);
        return m ? intern(m) + (standard_first ? 1 : 0) : -1;
      };
      if (const int f = grapheme::piece_face(piece, candidates, has, machine, as_composed); f >= 0) whole = id_of(f);
    }
    if (whole != kMissing) {
      if (as_composed)
        for (char32_t c : grapheme::composed(piece)) push(c, whole);
      else
        for (char32_t c : piece) push(c, whole);
    } else {
      for (char32_t c : piece) push(c, chain && grapheme::ignorable(c) ? kMissing : single(c));
    }
    a = b;
  }
  s.g_char.push_back(static_cast<std::uint32_t>(out.chars.size()));
  s.g_byte.push_back(static_cast<std::uint32_t>(text.size()));
  // What draws as nothing goes with its neighbour's face, so it never splits a run.
  for (std::size_t k = 0; k < out.chars.size(); ++k)
    if (s.hidden[k] && s.face[k] == kMissing) {
      if (k > 0) {
        s.face[k] = s.face[k - 1];
      } else {
        std::size_t j = k;
        while (j < out.chars.size() && s.hidden[j]) ++j;
        s.face[k] = j < out.chars.size() ? s.face[j] : kStandard;
      }
    }

  const bidi::Line line = bidi::line_runs(out.chars, s.face);
  out.rtl = line.rtl;
  std::int64_t pen = 0;
  for (std::uint32_t ri = 0; ri < line.runs.size(); ++ri) {
    const bidi::Run& r = line.runs[ri];
    const bool rtl = r.rtl();
    const int id = s.face[r.begin];
    s.run.clear();
    bool shaped = false;
    if (id >= 0) {
      const FontFile& face = *s.faces[static_cast<std::size_t>(id)];
      bool complex = rtl, joined = false;
      for (std::size_t k = r.begin; k < r.end; ++k) {
        complex = complex || detail::needs_shaping(out.chars[k]);
        const std::uint32_t g = s.piece_of[k];
        joined = joined || s.g_char[g + 1] - s.g_char[g] > 1;
      }
      shaped = complex || joined;
      if (shaped) {
        shape(face, std::u32string_view(out.chars).substr(r.begin, r.end - r.begin), static_cast<std::uint32_t>(r.begin),
              rtl, r.script, complex, s.run);
        // Each glyph stands for the characters from its cluster to the next one.
        s.starts_sorted.clear();
        for (const RunGlyph& rg : s.run) s.starts_sorted.push_back(rg.cluster);
        std::ranges::sort(s.starts_sorted);
        for (RunGlyph& rg : s.run) {
          const auto next = std::ranges::upper_bound(s.starts_sorted, rg.cluster);
          rg.g.from = rg.cluster;
          rg.g.to = next == s.starts_sorted.end() ? static_cast<std::uint32_t>(r.end) : *next;
        }
      } else {
        for (std::size_t k = r.begin; k < r.end; ++k) {
          if (s.hidden[k]) continue;
          RunGlyph rg{alone(out.chars[k], id), static_cast<std::uint32_t>(k)};
          rg.g.from = rg.cluster;
          rg.g.to = rg.g.from + 1;
          s.run.push_back(rg);
        }
      }
    } else {
      // The standard face lays its letters out one by one: reversed right to left, brackets
      // mirrored. A character no face has is the first face's box, else the standard "?".
      for (std::size_t n = r.begin; n < r.end; ++n) {
        const std::size_t k = rtl ? r.end - 1 - (n - r.begin) : n;
        if (s.hidden[k]) continue;
        RunGlyph rg{alone(rtl ? bidi::mirrored(out.chars[k]) : out.chars[k], id), static_cast<std::uint32_t>(k)};
        rg.g.from = rg.cluster;
        rg.g.to = rg.g.from + 1;
        s.run.push_back(rg);
      }
    }
    if (s.run.empty()) continue;

    // Glyphs of one piece stand together; a glyph naming an earlier piece than the group it
    // follows joins that group, so no group is ever cut out of typed order. Right to left,
    // the glyphs are taken from the right.
    struct Group {
      std::uint32_t first, top;
      std::size_t lo, hi;  // glyphs, in the order taken
    };
    std::vector<Group> groups;
    const std::size_t n = s.run.size();
    for (std::size_t t = 0; t < n; ++t) {
      const std::uint32_t key = s.piece_of[s.run[rtl ? n - 1 - t : t].cluster];
      if (groups.empty() || key > groups.back().top) {
        groups.push_back({key, key, t, t + 1});
        continue;
      }
      while (groups.size() > 1 && key < groups.back().first) {
        const Group last = groups.back();
        groups.pop_back();
        groups.back().top = std::max(groups.back().top, last.top);
        groups.back().hi = last.hi;
      }
      groups.back().first = std::min(groups.back().first, key);
      groups.back().hi = t + 1;
    }
    const std::uint32_t g_lo = s.piece_of[r.begin], g_hi = s.piece_of[r.end - 1] + 1;
    for (std::size_t v = 0; v < groups.size(); ++v) {
      const std::size_t i = rtl ? groups.size() - 1 - v : v;
      const std::uint32_t ga = i == 0 ? g_lo : groups[i].first;
      const std::uint32_t gb = i + 1 < groups.size() ? groups[i + 1].first : g_hi;
      LaidLine::Piece p;
      p.begin = s.g_byte[ga];
      p.end = s.g_byte[gb];
      p.char_from = s.g_char[ga];
      p.char_to = s.g_char[gb];
      p.run = ri;
      p.rtl = rtl;
      p.spoken = shaped && !rtl;
      p.first = static_cast<std::uint32_t>(out.glyphs.size());
      const std::size_t lo = rtl ? n - groups[i].hi : groups[i].lo, hi = rtl ? n - groups[i].lo : groups[i].hi;
      std::int64_t w = 0;
      for (std::size_t k = lo; k < hi; ++k) {
        out.glyphs.push_back(s.run[k].g);
        w += s.run[k].g.advance;
      }
      p.last = static_cast<std::uint32_t>(out.glyphs.size());
      if (id == kMissing)
        for (std::uint32_t k = p.char_from; k < p.char_to; ++k) p.missing += s.hidden[k] ? 0 : 1;
      p.x = pen;
      p.width = static_cast<std::int32_t>(std::max<std::int64_t>(w, 0));
      pen += p.width;
      out.missing += p.missing;
      out.pieces.push_back(p);
    }
  }
  out.width = pen;
  out.settled = !unsettled;
}

}  // namespace lay_detail
}  // namespace

namespace kept_lines_detail {
struct Hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view k) const noexcept { return std::hash<std::string_view>()(k); }
};
// Shaped lines of a cell's length, per thread: measured, fitted, cut and printed, each
// shaped once; with what they hold (past the budget they are all let go).
struct KeptLines {
  std::unordered_map<std::string, LaidLine, Hash, std::equal_to<>> lines;
  std::size_t bytes = 0;
  std::string long_key;  // the last long line, laid out
  LaidLine long_line;
};
KeptLines& kept_lines() {
  thread_local KeptLines kept;
  return kept;
}
}  // namespace kept_lines_detail

void forget_laid_lines() { kept_lines_detail::kept_lines() = {}; }

const LaidLine& laid_out(Font font, std::string_view text, LaidLine& scratch) {
  using lay_detail::lay;
  // Shaped lines of a cell's length: measured, fitted, cut and printed, each shaped once.
  if (!font.chain || !detail::in_runs(text)) {
    lay(font, text, scratch);
    return scratch;
  }
  auto& [kept, kept_bytes, long_key, long_line] = kept_lines_detail::kept_lines();
  // The key is built in storage of its own: the grid asks for the same lines every frame.
  thread_local std::string key;
  key.assign(reinterpret_cast<const char*>(&font.chain), sizeof font.chain);
  key += static_cast<char>(font.face);
  key += text;
  if (text.size() > 512) {
    // A long line is measured, fitted, cut and printed one right after the other: the
    // last one is kept, so a page of them holds one.
    if (key == long_key) return long_line;
    lay(font, text, scratch);
    if (scratch.settled) {
      long_key = key;
      long_line = scratch;
    }
    return scratch;
  }
  constexpr std::size_t kKeptBytes = std::size_t{4} << 20;
  if (auto it = kept.find(std::string_view(key)); it != kept.end()) return it->second;
  lay(font, text, scratch);
  if (!scratch.settled) return scratch;
  const std::size_t bytes = 2 * key.size() + scratch.chars.size() * sizeof(char32_t) +
                            scratch.glyphs.size() * sizeof(LaidLine::Glyph) +
                            scratch.pieces.size() * sizeof(LaidLine::Piece) + sizeof(LaidLine) + 64;
  if (kept_bytes + bytes > kKeptBytes) {
    kept = {};
    kept_bytes = 0;
  }
  kept_bytes += bytes;
  kept.emplace(key, scratch);
  return scratch;
}

void lay_out(Font font, std::string_view text, LaidLine& out) {
  const LaidLine& line = laid_out(font, text, out);
  if (&line != &out) out = line;
}

std::vector<Cluster> clusters(Font font, std::string_view text, double size) {
  thread_local LaidLine scratch;
  const LaidLine& line = laid_out(font, text, scratch);
  std::vector<Cluster> out;
  out.reserve(line.pieces.size());
  const double k = size / 1000;
  for (const LaidLine::Piece& p : line.pieces)
    out.push_back({p.begin, p.end, k * static_cast<double>(p.x), k * static_cast<double>(p.width)});
  return out;
}

}  // namespace pdf
