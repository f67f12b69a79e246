#include "ui/platform/shaping.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/text.h"
#include "pdf/bidi.h"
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
const ShapeFace* open_face_locked(const std::shared_ptr<const FileBytes>& bytes, std::uint32_t index) {
  static auto& faces = *new std::map<std::pair<const FileBytes*, std::uint32_t>, std::unique_ptr<ShapeFace>>;
  auto& slot = faces[{bytes.get(), index}];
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

// Faces of the machine for characters no face of a family has. Which faces map which
// characters is read from fontconfig once; how fontconfig ranks the faces is asked once
// per Unicode block, with a character of that block (coverage of the asked character
// ranks first, so the first face of that order having a character is the one a search for
// it alone would name). A character no face maps is told at once, however many there are.
namespace fallback {

using Clock = std::chrono::steady_clock;

struct Candidate {
  std::string path;
  int index = 0;
  FcCharSet* chars = nullptr;  // held for the program's life
};

// Read once, never changed after.
struct Index {
  std::vector<Candidate> faces;
  FcCharSet* any = nullptr;  // every character some face maps
  std::map<std::pair<std::string, int>, std::uint16_t> by_file;
};

struct Search {
  std::mutex mu;
  std::condition_variable idle;
  std::unique_ptr<const Index> index;
  std::unordered_map<int, std::vector<std::uint16_t>> ranked;  // by block: candidates in fontconfig's order
  std::map<int, char32_t> wanted;                               // blocks waiting for the worker
  bool worker = false;                                          // a worker runs
  std::vector<const ShapeFace*> opened;                         // by candidate, once tried
  std::vector<char> tried;
  std::map<std::string, std::shared_ptr<const FileBytes>, std::less<>> files;
  std::unordered_map<char32_t, std::uint16_t> found;  // characters some face maps, by candidate
  // Set by a window: searches go to the worker, the rest is capped per frame.
  std::function<void()> wake;
  bool aside = false;
  Clock::duration allowance{}, spent{};
  bool ran_out = false;
  std::uint64_t findings = 0;
};

// Never destroyed: a worker may still be reading fonts while the program exits.
Search& search() {
  static auto& s = *new Search;
  return s;
}

FcPattern* machine_pattern(const FcCharSet* chars) {
  FcPattern* pat = FcPatternCreate();
  if (chars) FcPatternAddCharSet(pat, FC_CHARSET, const_cast<FcCharSet*>(chars));
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  return pat;
}

// The faces fontconfig sorts for the pattern that can be drawn: scalable outlines with a
// character map and a file. Colour and bitmap faces have no outlines to draw at any size.
template <class Each>
void sorted_faces(const FcCharSet* chars, Each each) {
  FcPattern* pat = machine_pattern(chars);
  FcResult res = FcResultNoMatch;
  FcFontSet* set = FcFontSort(nullptr, pat, FcFalse, nullptr, &res);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    FcCharSet* have = nullptr;
    FcBool scalable = FcFalse, color = FcFalse;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetCharSet(p, FC_CHARSET, 0, &have) != FcResultMatch) continue;
    if (FcPatternGetBool(p, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
    if (FcPatternGetBool(p, FC_COLOR, 0, &color) == FcResultMatch && color) continue;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    each(std::string(reinterpret_cast<const char*>(file)), std::max(index, 0), have);
  }
  if (set) FcFontSetDestroy(set);
  FcPatternDestroy(pat);
}

std::unique_ptr<const Index> read_index() {
  auto ix = std::make_unique<Index>();
  if (!FcInit()) return ix;
  ix->any = FcCharSetCreate();
  sorted_faces(nullptr, [&](std::string path, int index, FcCharSet* have) {
    if (ix->faces.size() >= 0xFFFF || ix->by_file.contains({path, index})) return;
    ix->by_file.emplace(std::pair{path, index}, static_cast<std::uint16_t>(ix->faces.size()));
    FcCharSetMerge(ix->any, have, nullptr);
    ix->faces.push_back({std::move(path), index, FcCharSetCopy(have)});
  });
  return ix;
}

std::vector<std::uint16_t> rank(const Index& ix, char32_t sample) {
  std::vector<std::uint16_t> out;
  FcCharSet* cs = FcCharSetCreate();
  FcCharSetAddChar(cs, sample);
  sorted_faces(cs, [&](const std::string& path, int index, FcCharSet*) {
    if (auto it = ix.by_file.find({path, index}); it != ix.by_file.end()) out.push_back(it->second);
  });
  FcCharSetDestroy(cs);
  return out;
}

int block_of(char32_t c) {
  const auto b = ublock_getCode(static_cast<UChar32>(c));
  return b != UBLOCK_NO_BLOCK && b != UBLOCK_INVALID_CODE ? static_cast<int>(b) : -1 - static_cast<int>(c >> 8);
}

void found_more(Search& s, std::unique_lock<std::mutex>& lock) {
  ++s.findings;
  s.idle.notify_all();
  if (auto wake = s.wake) {
    lock.unlock();
    wake();
    lock.lock();
  }
}

// Reads the faces, then ranks the blocks asked for, one at a time, off the main thread.
void work() {
  Search& s = search();
  std::unique_lock lock(s.mu);
  while (true) {
    if (!s.index) {
      lock.unlock();
      auto ix = read_index();
      lock.lock();
      s.opened.assign(ix->faces.size(), nullptr);
      s.tried.assign(ix->faces.size(), 0);
      s.index = std::move(ix);
    } else if (!s.wanted.empty()) {
      const auto [block, sample] = *s.wanted.begin();
      s.wanted.erase(s.wanted.begin());
      lock.unlock();
      auto order = rank(*s.index, sample);
      lock.lock();
      s.ranked.emplace(block, std::move(order));
    } else {
      break;
    }
    found_more(s, lock);
  }
  s.worker = false;
  s.idle.notify_all();
}

void start_worker(Search& s) {
  if (s.worker) return;
  s.worker = true;
  std::thread(work).detach();
}

// The faces read and the block ranked, or false when the worker is still at it.
const std::vector<std::uint16_t>* ranked(Search& s, std::unique_lock<std::mutex>& lock, char32_t c, bool& none) {
  if (!s.index) {
    start_worker(s);
    if (s.aside) return nullptr;
    s.idle.wait(lock, [&] { return !s.worker; });
  }
  if (!s.index->any || !FcCharSetHasChar(s.index->any, c)) {
    none = true;
    return nullptr;
  }
  const int block = block_of(c);
  if (auto it = s.ranked.find(block); it != s.ranked.end()) return &it->second;
  s.wanted.emplace(block, c);
  start_worker(s);
  if (s.aside) return nullptr;
  s.idle.wait(lock, [&] { return !s.worker; });
  auto it = s.ranked.find(block);
  return it != s.ranked.end() ? &it->second : nullptr;
}

MachineFace find(char32_t c) {
  Search& s = search();
  std::unique_lock lock(s.mu);
  if (auto it = s.found.find(c); it != s.found.end())
    return {Coverage::Face, s.opened[it->second], s.index->faces[it->second].path};
  bool none = false;
  const auto* order = ranked(s, lock, c, none);
  if (none) return {Coverage::None, nullptr, {}};
  if (!order) return {Coverage::Later, nullptr, {}};
  // Opening faces is the one cost left on the caller's thread: a frame takes its share.
  if (s.aside && s.spent >= s.allowance) {
    s.ran_out = true;
    return {Coverage::Later, nullptr, {}};
  }
  const auto start = Clock::now();
  MachineFace out{Coverage::None, nullptr, {}};
  for (const std::uint16_t id : *order) {
    const Candidate& cand = s.index->faces[id];
    if (!FcCharSetHasChar(cand.chars, c)) continue;
    if (!s.tried[id]) {
      s.tried[id] = 1;
      auto& bytes = s.files[cand.path];
      if (!bytes) bytes = FileBytes::map(cand.path);
      s.opened[id] = open_face(bytes, static_cast<std::uint32_t>(cand.index));
    }
    if (s.opened[id] && has_glyph(s.opened[id], c)) {
      out = {Coverage::Face, s.opened[id], cand.path};
      s.found.emplace(c, id);
      break;
    }
  }
  s.spent += Clock::now() - start;
  return out;
}

}  // namespace fallback

// Characters that stay in the face of the letter before them.
bool clings(char32_t c) {
  if (c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return true;
  const auto t = u_charType(static_cast<UChar32>(c));
  return t == U_NON_SPACING_MARK || t == U_COMBINING_SPACING_MARK || t == U_ENCLOSING_MARK;
}

bool complex_char(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0x0900 && c <= 0x0FFF) || (c >= 0x1000 && c <= 0x109F) ||
         (c >= 0x1780 && c <= 0x18AF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c >= 0x10000;
}

}  // namespace shaping_detail
}  // namespace

MachineFace machine_face(char32_t c) { return shaping_detail::fallback::find(c); }

void search_faces_aside(std::function<void()> wake, double per_frame_ms) {
  auto& s = shaping_detail::fallback::search();
  std::lock_guard lock(s.mu);
  s.aside = static_cast<bool>(wake);
  s.wake = std::move(wake);
  s.allowance = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double, std::milli>(std::max(per_frame_ms, 0.001)));
  s.spent = {};
  // The faces are read while the window starts, before any text needs them.
  if (s.aside && !s.index) shaping_detail::fallback::start_worker(s);
}

std::uint64_t face_search_frame() {
  auto& s = shaping_detail::fallback::search();
  std::lock_guard lock(s.mu);
  s.spent = {};
  if (std::exchange(s.ran_out, false)) ++s.findings;
  return s.findings;
}

bool face_search_ran_out() {
  auto& s = shaping_detail::fallback::search();
  std::lock_guard lock(s.mu);
  return s.ran_out;
}

bool needs_shaping(std::string_view text) noexcept {
  // Lead bytes of U+0580–U+1FFF, U+2000–U+2FFF (bidi controls), U+F000–U+FFFF and the
  // planes beyond: plain Latin and CJK text has none of them.
  const bool maybe = std::ranges::any_of(text, [](char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return (b >= 0xD6 && b <= 0xE2) || b == 0xEF || b >= 0xF0;
  });
  if (!maybe) return false;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    if (shaping_detail::complex_char(core::text::next_cp(text, i))) return true;
  }
  return false;
}

float family_em_height(const FontDefinitions& defs, std::string_view family) {
  const auto* keys = defs.family(family);
  if (!keys) return 1.f;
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
  std::vector<int> face_of;
  chars.reserve(text.size());
  at.reserve(text.size());
  face_of.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    at.push_back(static_cast<std::uint32_t>(i));
    const char32_t c = core::text::next_cp(text, i);
    int face = -1;
    if (clings(c) && !face_of.empty() && has_glyph(faces[static_cast<std::size_t>(face_of.back())], c))
      face = face_of.back();
    for (std::size_t k = 0; face < 0 && k < chain; ++k)
      if (has_glyph(faces[k], c)) face = static_cast<int>(k);
    if (face < 0 && c >= 0x20) {
      const MachineFace found = fallback::find(c);
      if (const ShapeFace* f = found.face) {
        auto it = std::find(faces.begin(), faces.end(), f);
        face = static_cast<int>(it - faces.begin());
        if (it == faces.end()) faces.push_back(f);
      }
      out.unresolved = out.unresolved || found.coverage == Coverage::Later;
    }
    if (face < 0) face = 0;  // no face has it: the first face's missing-glyph box
    chars.push_back(c);
    face_of.push_back(face);
  }
  // Runs of one face, script and level in display order: the same resolution paper uses.
  const pdf::bidi::Line line = pdf::bidi::line_runs(chars, face_of);
  out.rtl = line.rtl;

  hb_feature_t plain[3];
  hb_feature_from_string("-kern", -1, &plain[0]);
  hb_feature_from_string("-liga", -1, &plain[1]);
  hb_feature_from_string("-clig", -1, &plain[2]);
  hb_buffer_t* buf = hb_buffer_create();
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
                            info[g].cluster});
      pen += static_cast<float>(pos[g].x_advance) * unit;
    }
  }
  hb_buffer_destroy(buf);
  out.width = pen;
  return out;
}

GlyphBitmap rasterise(const ShapeFace& face, std::uint32_t glyph, float em_px) {
  GlyphBitmap out;
  std::lock_guard lock(shaping_detail::faces_mu());
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    return FT_Init_FreeType(&l) == 0 ? l : nullptr;
  }();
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
  if (FT_Set_Char_Size(ft, 0, static_cast<FT_F26Dot6>(em_px * 64.f + 0.5f), 72, 72) != 0) return out;
  if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0) return out;
  if (FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) != 0) return out;
  const FT_Bitmap& bm = ft->glyph->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return out;
  out.width = static_cast<int>(bm.width);
  out.height = static_cast<int>(bm.rows);
  out.left = ft->glyph->bitmap_left;
  out.top = ft->glyph->bitmap_top;
  out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  for (int y = 0; y < out.height; ++y)
    std::copy_n(bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch, out.width,
                out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * out.width);
  return out;
}

}  // namespace ui::platform
