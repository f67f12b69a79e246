#include "ui/platform/shaping.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/text.h"
#include "engine/fonts.h"
#include "pdf/bidi.h"
#include "pdf/grapheme.h"
#include "pdf/pdf.h"
#include "ui/platform/fonts.h"

namespace ui::platform {
namespace {
namespace shaping_detail {

std::mutex& faces_mu() {
  static std::mutex mu;
  return mu;
}

// Opened faces by file bytes and face index; never closed, as the atlas keeps glyphs of them
// (the table itself is never destroyed either, so no face is dropped unclosed at exit).
std::map<std::pair<const FileBytes*, std::uint32_t>, std::unique_ptr<ShapeFace>>& faces_table() {
  static auto& faces = *new std::map<std::pair<const FileBytes*, std::uint32_t>, std::unique_ptr<ShapeFace>>;
  return faces;
}

FT_Library freetype() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    return FT_Init_FreeType(&l) == 0 ? l : nullptr;
  }();
  return lib;
}

const ShapeFace* open_face_locked(const std::shared_ptr<const FileBytes>& bytes, std::uint32_t index) {
  auto& slot = faces_table()[{bytes.get(), index}];
  if (slot) return slot->hb_font ? slot.get() : nullptr;
  slot = std::make_unique<ShapeFace>();
  slot->bytes = bytes;
  slot->index = index;
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes->data()), static_cast<unsigned>(bytes->size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, index);
  hb_blob_destroy(blob);
  const unsigned upem = hb_face_get_upem(face);
  if (hb_face_get_glyph_count(face) == 0 || upem == 0 || upem > 0xFFFF) {
    hb_face_destroy(face);
    return nullptr;
  }
  slot->units_per_em = static_cast<std::uint16_t>(upem);
  hb_font_t* font = hb_font_create(face);
  hb_face_destroy(face);
  hb_font_set_scale(font, static_cast<int>(upem), static_cast<int>(upem));
  slot->hb_font = font;
  return slot.get();
}

const ShapeFace* open_face(const std::shared_ptr<const FileBytes>& bytes, std::uint32_t index) {
  if (!bytes || bytes->size() == 0) return nullptr;
  std::lock_guard lock(faces_mu());
  return open_face_locked(bytes, index);
}

hb_font_t* hb_of(const ShapeFace* f) { return static_cast<hb_font_t*>(f->hb_font); }

bool has_glyph(const ShapeFace* f, char32_t c) {
  hb_codepoint_t g = 0;
  return hb_font_get_nominal_glyph(hb_of(f), c, &g) != 0 && g != 0;
}

// The machine's face for a character, opened for the shaper; the search itself is the one
// paper uses (engine::fonts::machine_face).
MachineFace find(char32_t c) {
  const engine::fonts::MachineFace m = engine::fonts::machine_face(c);
  if (m.coverage != engine::fonts::Coverage::Face) return {m.coverage == engine::fonts::Coverage::Later ? Coverage::Later : Coverage::None, nullptr, {}};
  // A path is mapped once however often it is asked for (FileBytes::map), its faces opened once.
  const ShapeFace* face = open_face(FileBytes::map(std::string(m.path)), m.index);
  if (!face) return {Coverage::None, nullptr, {}};
  return {Coverage::Face, face, m.path};
}

// Letters that join or reorder, right-to-left letters and direction controls, and
// characters past the first 65,536.
bool complex_char(char32_t c) {
  return pdf::shaped_script(c) || (c >= 0x0590 && c <= 0x05FF) || (c >= 0xFB1D && c <= 0xFB4F) || c == 0x200E ||
         c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c >= 0x10000;
}

}  // namespace shaping_detail
}  // namespace

MachineFace machine_face(char32_t c) { return shaping_detail::find(c); }

void search_faces_aside(std::function<void()> wake, double per_frame_ms) {
  engine::fonts::search_faces_aside(std::move(wake), per_frame_ms);
}

std::uint64_t face_search_frame() { return engine::fonts::face_search_frame(); }

bool face_search_ran_out() { return engine::fonts::face_search_ran_out(); }

bool needs_shaping(std::string_view text) noexcept {
  // Scripts that join or reorder, bidi controls, characters past U+FFFF, and marks and
  // joiners with the pieces they make all lie from U+0300 on: plain Latin text has none.
  return pdf::grapheme::any_from_marks(
      text, [](char32_t c) { return shaping_detail::complex_char(c) || pdf::grapheme::joins(c); });
}

std::optional<std::string> composed_text(std::string_view text) {
  // Typed text is nearly always composed already: ICU tells at a glance.
  if (pdf::grapheme::is_composed(text)) return std::nullopt;
  std::u32string chars;
  for (std::size_t i = 0; i < text.size();) chars.push_back(core::text::next_cp(text, i));
  std::string out;
  for (char32_t c : pdf::grapheme::composed(chars)) core::text::append_utf8(out, c);
  if (needs_shaping(out)) return std::nullopt;
  return out;
}

std::optional<std::string> composed_if_marked(std::string_view text) {
  // Below U+0300 every character is composed already; the lead bytes of U+0300 on start at CC.
  if (std::ranges::none_of(text, [](char ch) { return static_cast<unsigned char>(ch) >= 0xCC; })) return std::nullopt;
  return composed_text(text);
}

float family_em_height(const FontDefinitions& defs, std::string_view family) {
  const auto* keys = defs.family(family);
  if (!keys || defs.em_sized.contains(family)) return 1.f;
  for (const auto& key : *keys) {
    auto it = defs.font_data.find(key);
    if (it == defs.font_data.end()) continue;
    return it->second.bytes && it->second.em_height > 0 ? it->second.em_height : 1.f;
  }
  return 1.f;
}

ShapedText shape_text(const FontDefinitions& defs, std::string_view family, std::string_view text) {
  using namespace shaping_detail;
  ShapedText out;
  std::vector<const ShapeFace*> faces;
  if (const auto* keys = defs.family(family))
    for (const auto& key : *keys) {
      auto it = defs.font_data.find(key);
      if (it == defs.font_data.end()) continue;
      if (const ShapeFace* f = open_face(it->second.bytes, it->second.index);
          f && std::find(faces.begin(), faces.end(), f) == faces.end())
        faces.push_back(f);
    }
  if (faces.empty() || text.empty()) return out;
  const std::size_t chain = faces.size();

  std::u32string chars;
  std::vector<std::uint32_t> at;
  chars.reserve(text.size());
  at.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    at.push_back(static_cast<std::uint32_t>(i));
    chars.push_back(core::text::next_cp(text, i));
  }
  auto face_index = [&](const ShapeFace* f) {
    auto it = std::find(faces.begin(), faces.end(), f);
    if (it == faces.end()) it = faces.insert(faces.end(), f);
    return static_cast<int>(it - faces.begin());
  };
  // A character on its own: the family's first face that has it, else the machine's face
  // for it, else none (-1).
  auto single = [&](char32_t c) {
    for (std::size_t k = 0; k < chain; ++k)
      if (has_glyph(faces[k], c)) return static_cast<int>(k);
    if (c < 0x20) return -1;
    const MachineFace found = find(c);
    out.unresolved = out.unresolved || found.coverage == Coverage::Later;
    return found.face ? face_index(found.face) : -1;
  };
  // Each piece that is never cut (a letter and its marks, an emoji sequence) in the first
  // face that draws all of it, as paper chooses; the shaper composes what that face draws
  // composed.
  std::vector<int> face_of(chars.size(), -1);
  std::vector<std::uint8_t> starts;
  pdf::grapheme::starts(chars, starts);
  for (std::size_t a = 0; a < chars.size();) {
    std::size_t b = a + 1;
    while (b < chars.size() && !starts[b]) ++b;
    const std::u32string_view piece(chars.data() + a, b - a);
    int whole = -1;
    bool composed = false;
    if (piece.size() > 1) {
      auto has = [&](int k, char32_t c) { return has_glyph(faces[static_cast<std::size_t>(k)], c); };
      auto machine = [&](char32_t c) -> int {
        if (c < 0x20) return -1;
        const MachineFace found = find(c);
        out.unresolved = out.unresolved || found.coverage == Coverage::Later;
        return found.face ? face_index(found.face) : -1;
      };
      whole = pdf::grapheme::piece_face(piece, static_cast<int>(chain), has, machine, composed);
    }
    for (std::size_t k = a; k < b; ++k)
      face_of[k] = whole >= 0 ? whole : pdf::grapheme::ignorable(chars[k]) ? -1 : single(chars[k]);
    a = b;
  }
  // What draws as nothing goes with its neighbour; what no face has is the first face's
  // missing-glyph box.
  for (std::size_t k = 0; k < chars.size(); ++k)
    if (face_of[k] < 0) face_of[k] = pdf::grapheme::ignorable(chars[k]) && k > 0 ? face_of[k - 1] : 0;
  // Runs of one face, script and level in display order: the same resolution paper uses.
  const pdf::bidi::Line line = pdf::bidi::line_runs(chars, face_of);
  out.rtl = line.rtl;

  hb_feature_t plain[3];
  hb_feature_from_string("-kern", -1, &plain[0]);
  hb_feature_from_string("-liga", -1, &plain[1]);
  hb_feature_from_string("-clig", -1, &plain[2]);
  hb_buffer_t* buf = hb_buffer_create();
  // About a glyph a character: a long entry's glyphs are not moved again as they grow.
  out.glyphs.reserve(chars.size() + chars.size() / 8);
  float pen = 0;
  for (const pdf::bidi::Run& run : line.runs) {
    const ShapeFace* face = faces[static_cast<std::size_t>(face_of[run.begin])];
    const bool rtl = run.rtl();
    bool complex = rtl;
    hb_buffer_clear_contents(buf);
    hb_buffer_set_content_type(buf, HB_BUFFER_CONTENT_TYPE_UNICODE);
    for (std::size_t k = run.begin; k < run.end; ++k) {
      hb_buffer_add(buf, chars[k], at[k]);
      complex = complex || complex_char(chars[k]);
    }
    hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    const auto script = static_cast<hb_script_t>(run.script);
    hb_buffer_set_script(buf, script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INVALID ? HB_SCRIPT_LATIN : script);
    hb_buffer_guess_segment_properties(buf);
    // Plain runs keep the per-character widths the rest of the window and paper use.
    hb_shape(hb_of(face), buf, complex ? nullptr : plain, complex ? 0 : 3);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    const float unit = 1.f / static_cast<float>(face->units_per_em);
    for (unsigned g = 0; g < n; ++g) {
      out.glyphs.push_back({face, info[g].codepoint, pen + static_cast<float>(pos[g].x_offset) * unit,
                            static_cast<float>(pos[g].y_offset) * unit, static_cast<float>(pos[g].x_advance) * unit,
                            info[g].cluster, rtl});
      pen += static_cast<float>(pos[g].x_advance) * unit;
    }
  }
  hb_buffer_destroy(buf);
  out.width = pen;
  return out;
}

void close_rasterisers() {
  std::lock_guard lock(shaping_detail::faces_mu());
  for (auto& [key, face] : shaping_detail::faces_table())
    if (face && face->ft_face) {
      FT_Done_Face(static_cast<FT_Face>(face->ft_face));
      face->ft_face = nullptr;
      face->ft_size = 0;
    }
}

GlyphBitmap rasterise(const ShapeFace& face, std::uint32_t glyph, float em_px, int pad) {
  GlyphBitmap out;
  std::lock_guard lock(shaping_detail::faces_mu());
  FT_Library lib = shaping_detail::freetype();
  if (!lib || em_px <= 0) return out;
  auto& f = const_cast<ShapeFace&>(face);
  if (!f.ft_face) {
    FT_Face ft = nullptr;
    if (face.bytes->size() > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max()) ||
        FT_New_Memory_Face(lib, face.bytes->data(), static_cast<FT_Long>(face.bytes->size()),
                           static_cast<FT_Long>(face.index), &ft) != 0)
      return out;
    f.ft_face = ft;
  }
  auto* ft = static_cast<FT_Face>(f.ft_face);
  // Setting a size costs as much as drawing a small glyph: most glyphs come at the last one.
  if (const auto size = static_cast<FT_F26Dot6>(em_px * 64.f + 0.5f); size != f.ft_size) {
    if (FT_Set_Char_Size(ft, 0, size, 72, 72) != 0) return out;
    f.ft_size = size;
  }
  if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0) return out;
  if (FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) != 0) return out;
  const FT_Bitmap& bm = ft->glyph->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return out;
  const int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
  if (w <= 0 || h <= 0) return out;
  pad = std::max(pad, 0);
  out.width = w + 2 * pad;
  out.height = h + 2 * pad;
  out.left = ft->glyph->bitmap_left;
  out.top = ft->glyph->bitmap_top;
  out.pixels.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), 0);
  for (int y = 0; y < h; ++y)
    std::copy_n(bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch, w,
                out.pixels.begin() + static_cast<std::ptrdiff_t>(y + pad) * out.width + pad);
  return out;
}

}  // namespace ui::platform
