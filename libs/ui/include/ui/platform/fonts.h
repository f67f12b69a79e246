#pragma once
// Font files, the toolkit's font definitions (font data by key and named families as
// ordered key lists) and the glyph atlas built from them. The atlas holds only the
// characters drawn so far: texts report their characters, and missing ones are added
// by a rebuild between two frames.
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

struct ImFont;

namespace ui::platform {

struct ShapeFace;
struct ShapedText;

// A font file's bytes, mapped read-only.
class FileBytes {
 public:
  static std::shared_ptr<const FileBytes> map(const std::string& path);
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

  // The toolkit's defaults: its built-in face in both the proportional and monospace families.
  static FontDefinitions defaults();
  const std::vector<std::string>* family(std::string_view name) const;
};

// A family at a size, as drawing code names a font.
struct FontRef {
  std::string family;
  float size = 0;
};

// The glyph atlas of the toolkit context, built from font definitions (main thread).
class FontAtlas {
 public:
  // The atlas of the running window, when there is one.
  static FontAtlas* current() noexcept;
  static void set_current(FontAtlas* atlas) noexcept;

  // Takes new definitions; the next build uses them.
  void install(std::shared_ptr<const FontDefinitions> defs);
  const FontDefinitions* definitions() const noexcept { return defs_.get(); }
  // Bakes the family at this size from the next build on; the first family asked for
  // is the toolkit's default font.
  void want(std::string_view family, float size);
  // Notes the characters of a text the atlas lacks, for the next build.
  void need_text(std::string_view utf8) noexcept;
  bool build_pending() const noexcept { return pending_; }
  // Rebuilds the toolkit's atlas (current context) when something is pending; true when it did.
  bool build();
  // The baked font of the family nearest the size, or null.
  ImFont* font(std::string_view family, float size) const;
  double last_build_ms() const noexcept { return last_build_ms_; }
  std::size_t glyph_count() const noexcept { return baked_.count(); }
  bool baked(char32_t c) const noexcept { return c < 0x10000 && baked_.test(c); }
  // The family a baked font was made for; empty for a font the atlas did not bake.
  std::string_view family_of(const ImFont* font) const noexcept;

  // A text shaped with the family's faces, kept while the definitions stay.
  std::shared_ptr<const ShapedText> shaped(std::string_view family, std::string_view text);
  // A new frame: texts shaped while faces for some of their characters were still being
  // searched for are shaped again once the search found more.
  void begin_frame();
  // The place of a face's glyph in the atlas at an em size, in pixels of that size from
  // the pen on the baseline; null until a build has baked it (asked for by this call).
  struct GlyphImage {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    bool empty = true;  // a blank: nothing to draw
  };
  const GlyphImage* glyph(const ShapeFace* face, std::uint32_t id, float em_px);
  std::size_t shaped_glyph_count() const noexcept { return glyphs_.size(); }

 private:
  struct Baked {
    std::string family;
    float size = 0;
    ImFont* font = nullptr;
  };
  using GlyphKey = std::tuple<const ShapeFace*, std::uint32_t, int>;  // face, glyph, em in quarter pixels
  struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& k) const noexcept {
      return std::hash<const void*>()(std::get<0>(k)) ^ (std::size_t{std::get<1>(k)} * 0x9E3779B97F4A7C15ull) ^
             (static_cast<std::size_t>(std::get<2>(k)) << 40);
    }
  };
  struct GlyphSlot {
    GlyphImage image;
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0;
    int rect = -1;  // the atlas's rectangle while a build places it
    bool baked = false;
  };
  void place_glyphs();
  void draw_glyphs();
  std::unordered_map<GlyphKey, GlyphSlot, GlyphKeyHash> glyphs_;
  std::unordered_map<std::string, std::shared_ptr<const ShapedText>> shapes_;
  std::vector<std::string> unresolved_;  // keys of shapes waiting for faces
  std::uint64_t findings_ = 0;
  std::shared_ptr<const FontDefinitions> defs_;
  std::shared_ptr<const FontDefinitions> built_;  // the faces the atlas was built from
  std::vector<Baked> baked_fonts_;
  std::bitset<0x10000> baked_, wanted_;
  std::vector<unsigned short> ranges_;
  bool pending_ = true;
  double last_build_ms_ = 0;
};

// The width of a text drawn at `size` with `font` (the family's baked font; null for the
// toolkit's current font): shaped when it needs shaping or has characters the font lacks,
// per character otherwise, as drawing does. Lines are measured apart; the widest counts.
float text_width(ImFont* font, std::string_view family, float size, std::string_view text);
// Whether a text draws through shaping rather than the toolkit's per-character path.
bool draws_shaped(ImFont* font, std::string_view text);

// A toolkit context without a window, for building atlases headless (tests, benchmarks).
// Given a display size, it is ready to draw frames by hand: the default font atlas is
// built and frames last 1/60 s.
class HeadlessContext {
 public:
  HeadlessContext();
  HeadlessContext(float width, float height);
  ~HeadlessContext();
  HeadlessContext(const HeadlessContext&) = delete;
  HeadlessContext& operator=(const HeadlessContext&) = delete;

 private:
  void* ctx_;
};

}  // namespace ui::platform
