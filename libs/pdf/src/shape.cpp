#include "shape.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "pdf/bidi.h"
#include "pdf/font_file.h"
#include "utf8.h"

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
hb_font_t* hb_font_of(const std::shared_ptr<const FontFile>& f) {
  static std::mutex mu;
  static std::map<const FontFile*, std::unique_ptr<HbFont>> cache;
  std::lock_guard lock(mu);
  auto& slot = cache[f.get()];
  if (!slot || slot->face.lock() != f) {
    slot = std::make_unique<HbFont>();
    slot->face = f;
    const auto bytes = f->bytes();
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, f->index());
    hb_blob_destroy(blob);
    slot->font = hb_font_create(face);
    hb_face_destroy(face);
    hb_font_set_scale(slot->font, f->units_per_em(), f->units_per_em());
  }
  return hb_font_reference(slot->font);
}

std::int32_t thousandths(hb_position_t v, std::uint16_t upem) {
  return static_cast<std::int32_t>(std::llround(static_cast<double>(v) * 1000.0 / upem));
}

void shape_run(const std::shared_ptr<const FontFile>& face, bool rtl, std::uint32_t script, ShapedRun& run) {
  const FontFile& f = *face;
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf32(buf, reinterpret_cast<const std::uint32_t*>(run.chars.data()), static_cast<int>(run.chars.size()),
                      0, static_cast<int>(run.chars.size()));
  hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  const auto sc = static_cast<hb_script_t>(script);
  hb_buffer_set_script(buf, sc == HB_SCRIPT_COMMON || sc == HB_SCRIPT_INVALID ? HB_SCRIPT_LATIN : sc);
  hb_buffer_guess_segment_properties(buf);
  hb_font_t* font = hb_font_of(face);
  hb_shape(font, buf, nullptr, 0);
  hb_font_destroy(font);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  run.glyphs.reserve(n);
  const std::uint16_t upem = f.units_per_em();
  for (unsigned i = 0; i < n; ++i) {
    const std::uint32_t g = info[i].codepoint;
    run.glyphs.push_back({static_cast<std::uint16_t>(g < f.glyph_count() ? g : 0), thousandths(pos[i].x_advance, upem),
                          thousandths(pos[i].x_offset, upem), thousandths(pos[i].y_offset, upem),
                          std::min<std::uint32_t>(info[i].cluster, static_cast<std::uint32_t>(run.chars.size() - 1))});
  }
  hb_buffer_destroy(buf);
  run.shaped = true;
}

bool joiner(char32_t c) { return c == 0x200C || c == 0x200D || (c >= 0x0300 && c <= 0x036F); }

}  // namespace shape_detail
}  // namespace

bool needs_shaping(char32_t c) noexcept {
  return (c >= 0x0600 && c <= 0x08FF) || (c >= 0x0900 && c <= 0x0DFF) || (c >= 0x1000 && c <= 0x109F) ||
         (c >= 0x1780 && c <= 0x17FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

bool in_runs(std::string_view text) noexcept {
  // Lead bytes of U+0590–U+2FFF, U+F000–U+FFFF and U+10000–U+3FFFF come first: most text
  // has none.
  const bool maybe = std::ranges::any_of(text, [](char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return (b >= 0xD6 && b <= 0xDF) || (b >= 0xE0 && b <= 0xE2) || b == 0xEF || b == 0xF0;
  });
  if (!maybe) return false;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_char(text, i);
    if (needs_shaping(c) || bidi::any_right_to_left(std::u32string_view(&c, 1))) return true;
  }
  return false;
}

}  // namespace pdf::detail

namespace pdf::detail {

std::vector<ShapedRun> shape_text(const FaceChain& chain, std::string_view text) {
  std::u32string chars;
  std::vector<int> faces;
  chars.reserve(text.size());
  faces.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_char(text, i);
    int face = place(chain, c).face;
    // Joiners and combining marks stay in the face of the letter they join.
    if (shape_detail::joiner(c) && !faces.empty() && faces.back() >= 0) face = faces.back();
    chars.push_back(c);
    faces.push_back(face);
  }
  const bidi::Line line = bidi::line_runs(chars, faces);
  std::vector<ShapedRun> out;
  out.reserve(line.runs.size());
  for (const bidi::Run& r : line.runs) {
    ShapedRun run;
    run.face = faces[r.begin];
    run.rtl = r.rtl();
    run.chars.assign(chars.substr(r.begin, r.end - r.begin));
    bool complex = run.rtl;
    for (char32_t c : run.chars) complex = complex || needs_shaping(c);
    if (run.face >= 0 && complex) {
      shape_detail::shape_run(chain.faces[static_cast<std::size_t>(run.face)], run.rtl, r.script, run);
    } else if (run.rtl) {
      // The standard face lays its letters out one by one: reversed, brackets mirrored.
      std::reverse(run.chars.begin(), run.chars.end());
      for (char32_t& c : run.chars) c = bidi::mirrored(c);
    }
    out.push_back(std::move(run));
  }
  return out;
}

std::uint64_t shaped_width(Font font, std::string_view text) {
  std::uint64_t sum = 0;
  for (const ShapedRun& run : shape_text(*font.chain, text)) {
    if (run.shaped) {
      std::int64_t w = 0;
      for (const ShapedGlyph& g : run.glyphs) w += g.advance;
      sum += static_cast<std::uint64_t>(std::max<std::int64_t>(w, 0));
    } else {
      for (char32_t c : run.chars) sum += Font::char_width(font, c);
    }
  }
  return sum;
}

}  // namespace pdf::detail

namespace pdf {

std::vector<Cluster> clusters(Font font, std::string_view text, double size) {
  std::vector<std::size_t> at;  // where each character begins, then the text's end
  at.reserve(text.size() + 1);
  std::u32string chars;
  for (std::size_t i = 0; i < text.size();) {
    at.push_back(i);
    const char32_t c = detail::next_char(text, i);
    if (bidi::any_right_to_left(std::u32string_view(&c, 1))) return {};
    chars.push_back(c);
  }
  at.push_back(text.size());
  const double k = size / 1000;
  std::vector<Cluster> out;
  double x = 0;
  auto each_char = [&](std::size_t from, std::size_t count) {
    for (std::size_t j = from; j < from + count; ++j) {
      const double w = k * Font::char_width(font, chars[j]);
      out.push_back({at[j], at[j + 1], x, w});
      x += w;
    }
  };
  if (!font.chain || !detail::in_runs(text)) {
    each_char(0, chars.size());
    return out;
  }
  std::size_t base = 0;
  for (const detail::ShapedRun& run : detail::shape_text(*font.chain, text)) {
    if (!run.shaped || run.glyphs.empty()) {
      each_char(base, run.chars.size());
      base += run.chars.size();
      continue;
    }
    // Glyphs of one cluster stand together; a glyph naming an earlier cluster than the
    // group it follows joins that group, so no piece is ever cut out of typed order.
    struct Group {
      std::uint32_t first, top;
      double width;
    };
    std::vector<Group> groups;
    for (const detail::ShapedGlyph& g : run.glyphs) {
      if (groups.empty() || g.cluster > groups.back().top) {
        groups.push_back({g.cluster, g.cluster, 0});
      } else {
        while (groups.size() > 1 && g.cluster < groups.back().first) {
          const Group last = groups.back();
          groups.pop_back();
          groups.back().top = std::max(groups.back().top, last.top);
          groups.back().width += last.width;
        }
        groups.back().first = std::min(groups.back().first, g.cluster);
      }
      groups.back().width += k * g.advance;
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const std::size_t end = i + 1 < groups.size() ? groups[i + 1].first : run.chars.size();
      const std::size_t first = i == 0 ? 0 : groups[i].first;
      out.push_back({at[base + first], at[base + end], x, groups[i].width});
      x += groups[i].width;
    }
    base += run.chars.size();
  }
  return out;
}

}  // namespace pdf
