#pragma once
// Font files, the toolkit's font definitions (font data by key and named families as
// ordered key lists) and the fonts and glyphs the window draws with.
#include <bitset>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui/platform/glyph_cache.h"
#include "ui/platform/text_layout.h"

struct ImDrawData;
struct ImDrawList;
struct ImFont;

namespace ui::platform {

class Painter;
struct ShapeFace;
struct ShapedText;

// A font file's bytes, mapped read-only; a path in use is mapped once, so that every font
// build and search of the process opens the same faces.
class FileBytes {
 public:
  static std::shared_ptr<const FileBytes> map(const std::string& path);
  // Lets the system take back the pages of every mapped file read so far: they count as
  // the program's memory until then, and are read again from the file when next used.
  static void release_pages();
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  const unsigned char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }

 private:
  FileBytes() = default;
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

// The files one font build reads: each path is opened at most once.
class FileCache {
 public:
  std::shared_ptr<const FileBytes> read(const std::string& path);
  std::size_t opened() const noexcept { return opened_; }

 private:
  std::map<std::string, std::shared_ptr<const FileBytes>, std::less<>> files_;
  std::size_t opened_ = 0;
};

// A face: the file's bytes and the face's index in it. No bytes: the toolkit's own face.
struct FontData {
  std::shared_ptr<const FileBytes> bytes;
  std::uint32_t index = 0;
  std::string path;
  // Ascent plus descent in ems, once the face was checked; faces merged into one font
  // are scaled to the same em so that every script shows at the same size.
  float em_height = 0;
};

// The face's ascent plus descent in ems when the font parser opens the face and finds
// a usable character map; nothing otherwise (1 for the toolkit's own face).
std::optional<float> face_em_height(const FontData& face);
inline bool face_usable(const FontData& face) { return face_em_height(face).has_value(); }

struct FontDefinitions {
  // The toolkit's families for texts drawn without a named family.
  static constexpr std::string_view kProportional = "proportional";
  static constexpr std::string_view kMonospace = "monospace";
  // The key of the toolkit's built-in face.
  static constexpr std::string_view kBuiltin = "builtin";

  std::map<std::string, FontData, std::less<>> font_data;
  std::map<std::string, std::vector<std::string>, std::less<>> families;
  // Families whose size is the em, as paper sizes cell text (a cell font of 11 points is
  // an em of 11 points); the others' is ascent plus descent, as the toolkit sizes fonts.
  std::set<std::string, std::less<>> em_sized;

  // The toolkit's defaults: its built-in face in both the proportional and monospace families.
  static FontDefinitions defaults();
  const std::vector<std::string>* family(std::string_view name) const;
};

// A family at a size, as drawing code names a font.
struct FontRef {
  std::string family;
  float size = 0;
};

// The fonts of the toolkit context and the glyphs drawn with them (main thread).
//
// The toolkit's own atlas holds its fonts (each family at each size asked for) with a
// small set of characters: Latin-1, punctuation and the interface language's texts. It is
// rebuilt only when the definitions, the sizes or the interface language change. Other
// characters the toolkit draws (texts its widgets show) are added to its fonts one by one
// between frames, into a region of its texture kept for them. Texts painted through the
// painter that the toolkit's fonts cannot draw are shaped, and their glyphs come from the
// glyph cache, whose pages are textures of their own.
class FontAtlas {
 public:
  FontAtlas();
  ~FontAtlas();
  FontAtlas(const FontAtlas&) = delete;
  FontAtlas& operator=(const FontAtlas&) = delete;

  static constexpr std::size_t kMaxBaked = 24;

  // The atlas of the running window, when there is one.
  static FontAtlas* current() noexcept;
  static void set_current(FontAtlas* atlas) noexcept;

  // Takes new definitions; the next build uses them.
  void install(std::shared_ptr<const FontDefinitions> defs);
  const FontDefinitions* definitions() const noexcept { return defs_.get(); }
  // Bakes the family at this size from the next build on; the first family asked for
  // is the toolkit's default font. A size within a few percent of one baked is drawn
  // scaled from it, and at most `kMaxBaked` fonts are kept: the one asked for least
  // recently makes room.
  void want(std::string_view family, float size);
  // Bakes the characters of a text into every font from the next build on: the texts of
  // the interface language, which the toolkit draws in any of its fonts.
  void bake_text(std::string_view utf8);
  // Notes the characters of a text the toolkit is about to draw with its current font:
  // those the current and the default font lack are added to them before the next frame.
  void need_text(std::string_view utf8) noexcept;
  bool build_pending() const noexcept { return pending_; }
  // Changes whenever a text of the family measured before may measure otherwise now
  // (definitions installed, shapes dropped for faces found since, and for a family drawn
  // from baked fonts, those fonts rebuilt or given characters): widths kept with the stamp
  // they were measured at stay true while it holds.
  std::uint64_t measure_stamp(std::string_view family) const noexcept {
    return sized_by_em(family) ? shape_stamp_ : shape_stamp_ + baked_stamp_;
  }
  // Rebuilds the toolkit's atlas (current context) when something is pending; true when it did.
  bool build();
  // Between two frames, before the toolkit's frame starts (main thread): makes the
  // toolkit's texture after a build, adds the characters noted by need_text, starts the
  // glyph cache's frame and drops shapes made while faces were still being searched for.
  void begin_frame();
  // Sends the glyphs placed during the frame to their textures; before the frame is drawn.
  void flush();
  // What was asked could not all be drawn yet: another frame should follow.
  bool frame_pending() const noexcept;
  // After a frame is drawn, and again when the time it gave comes (no frame is needed for
  // it): gives back what no frame drew for `kIdle` (glyph pages, shapes), and the heap's
  // free memory with it. The time until more may be given back, when something the last
  // frame did not draw is kept.
  static constexpr std::chrono::milliseconds kIdle{3000};
  std::optional<std::chrono::milliseconds> give_back_idle();
  // The textures to draw into (the window's, with its context current), with the glyph
  // cache's budget; null goes back to textures in memory. Glyphs placed so far are dropped.
  void use_textures(AlphaTextures* textures, GlyphCache::Limits limits = {});
  // Whether the family's texts are sized by their em (`FontDefinitions::em_sized`): they
  // are always shaped and drawn from the glyph cache, never baked.
  bool sized_by_em(std::string_view family) const noexcept;
  // The baked font of the family nearest the size, or null.
  ImFont* font(std::string_view family, float size) const;
  double last_build_ms() const noexcept { return last_build_ms_; }
  std::size_t glyph_count() const noexcept { return baked_.count(); }
  // The family-and-size fonts the toolkit's atlas holds.
  std::size_t baked_fonts() const noexcept { return baked_fonts_.size(); }
  // Characters added to the toolkit's fonts since their build, over all fonts.
  std::size_t added_count() const noexcept { return added_; }
  // After a frame is rendered: counts the characters it drew as the toolkit's mark for a
  // character its font lacks (the quads showing a baked font's fallback glyph).
  void count_fallback_marks(const ImDrawData* drawn);
  // Those of the last frame counted.
  std::size_t fallback_marks() const noexcept { return fallback_marks_; }
  // The family a baked font was made for; empty for a font the atlas did not bake.
  std::string_view family_of(const ImFont* font) const noexcept;

  // A text shaped with the family's faces. Shapes are kept within a budget of memory,
  // those the current frame used last of all.
  std::shared_ptr<const ShapedText> shaped(std::string_view family, std::string_view text);
  std::size_t shape_bytes() const noexcept { return shape_bytes_; }
  // The face's glyph at an em size from the glyph cache; null while it waits for a frame.
  const GlyphPlace* glyph(const ShapeFace* face, std::uint32_t id, float em_px) { return cache_->get(face, id, em_px); }
  const GlyphCache& glyphs() const noexcept { return *cache_; }

 private:
  struct Baked {
    std::string family;
    float size = 0;
    ImFont* font = nullptr;
    int glyphs = 0;  // the toolkit's own glyphs, without the ones added since
    mutable std::uint64_t used = 0;  // the last frame it was asked for
  };
  struct Shape {
    std::shared_ptr<const ShapedText> text;
    std::uint64_t used = 0;
    std::size_t bytes = 0;
  };
  struct Asked {
    ImFont* font = nullptr;
    char32_t c = 0;
    friend bool operator==(const Asked&, const Asked&) = default;
  };
  struct AskedHash {
    std::size_t operator()(const Asked& a) const noexcept {
      return std::hash<const void*>()(a.font) ^ (std::size_t{a.c} * 0x9E3779B97F4A7C15ull);
    }
  };
  void ask(ImFont* font, char32_t c);
  void make_toolkit_texture();
  void add_asked_glyphs();
  // Takes the added characters out of the toolkit's fonts and empties their region.
  void drop_added();
  void trim_shapes();

  std::shared_ptr<const FontDefinitions> defs_;
  std::shared_ptr<const FontDefinitions> built_;  // the faces the atlas was built from
  std::vector<Baked> baked_fonts_;
  std::bitset<0x10000> baked_, wanted_;
  std::vector<unsigned short> ranges_;
  bool pending_ = true;
  double last_build_ms_ = 0;

  // Textures: the window's or, without one, kept in memory.
  std::unique_ptr<MemoryTextures> memory_;
  AlphaTextures* textures_ = nullptr;
  std::unique_ptr<GlyphCache> cache_;
  std::uintptr_t toolkit_texture_ = 0;
  bool toolkit_stale_ = false;

  // Characters added to the toolkit's fonts, in a region of its texture.
  std::vector<Asked> asked_;
  std::unordered_set<Asked, AskedHash> asked_set_, refused_;
  ShelfPacker region_;
  int region_rect_ = -1;
  int region_x_ = 0, region_y_ = 0;
  PendingUploads region_uploads_;
  std::size_t added_ = 0;
  std::size_t fallback_marks_ = 0;
  std::uint64_t emptied_frame_ = 0;  // when the region was last emptied

  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view k) const noexcept { return std::hash<std::string_view>()(k); }
  };
  std::unordered_map<std::string, Shape, KeyHash, std::equal_to<>> shapes_;
  std::string key_;  // the key being looked up, in storage kept between lookups
  std::size_t shape_bytes_ = 0;
  std::uint64_t frame_ = 1;
  std::uint64_t findings_ = 0;
  std::uint64_t shape_stamp_ = 0, baked_stamp_ = 0;
  // Frames drawn in the last `kIdle`, and the last one before (first), with their times.
  std::deque<std::pair<std::uint64_t, std::chrono::steady_clock::time_point>> frame_times_;
};

// The width of a text drawn at `size` with `font` (the family's baked font; null for the
// toolkit's current font): shaped when it needs shaping or has characters the font lacks,
// per character otherwise, as drawing does. Lines are measured apart; the widest counts.
float text_width(ImFont* font, std::string_view family, float size, std::string_view text);
// Where each byte of a one-line text stands by that measure: the width before it in typed
// order, one entry more than the text has bytes, the last `text_width`. A shaped text's
// glyphs count for the character they start at, so a joined or reordered text measures
// as it draws; a decomposed spelling's marks stand with the letter they compose into.
std::vector<float> text_advances(ImFont* font, std::string_view family, float size, std::string_view text);
// Where a one-line text's characters stand as drawn, for the caret, the selection and
// clicks: from the same shape, and so the same bidi runs, as `text_advances` and drawing.
TextPlaces text_places(ImFont* font, std::string_view family, float size, std::string_view text);
// Whether a text draws through shaping rather than the toolkit's per-character path.
bool draws_shaped(ImFont* font, std::string_view text);
// Whether a text in a family is measured, placed and drawn from its shape: always in a
// family sized by its em, else as `draws_shaped` says. The one rule for `text_width`,
// `text_advances` and drawing, so the caret and the drawn letters agree.
bool by_shape(const FontAtlas& atlas, ImFont* font, std::string_view family, std::string_view text);
// The composed spelling a text measures and draws as, when its lines' kept shapes say it
// is spelled decomposed (`composed_text`); `first_line` is the shape of its first line.
std::optional<std::string> composed_spelling(FontAtlas& atlas, std::string_view family, std::string_view text,
                                             const ShapedText& first_line);

// A toolkit context without a window, for building atlases headless (tests, benchmarks).
// Given a display size, it is ready to draw frames by hand: the default font atlas is
// built and frames last 1/60 s.
class HeadlessContext {
 public:
  HeadlessContext();
  HeadlessContext(float width, float height);
  ~HeadlessContext();
  // One frame as the window draws it: the atlas rebuilt when due and its frame begun, the
  // painter's shapes emitted into `list` (emptied, clipped to the display, the toolkit's
  // texture bound), the glyphs placed sent to their textures.
  static void frame(FontAtlas& atlas, const Painter& painter, ImDrawList& list);
  HeadlessContext(const HeadlessContext&) = delete;
  HeadlessContext& operator=(const HeadlessContext&) = delete;

 private:
  void* ctx_;
};

}  // namespace ui::platform
