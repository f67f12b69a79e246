#include "ui/platform/fonts.h"

#include <fcntl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include <imgui.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/text.h"
#include "ui/platform/shaping.h"

namespace ui::platform {
namespace {

FontAtlas* g_current = nullptr;

// Latin-1 and general punctuation are always baked; everything else on demand.
void mark_base(std::bitset<0x10000>& set) {
  for (unsigned c = 0x20; c <= 0xFF; ++c) set.set(c);
  for (unsigned c = 0x2000; c <= 0x206F; ++c) set.set(c);
  set.set(0x2318);  // ⌘ and ⇧ of shortcut labels
  set.set(0x21E7);
  set.set(0xFFFD);
}

}  // namespace

std::shared_ptr<const FileBytes> FileBytes::map(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  std::shared_ptr<FileBytes> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      out.reset(new FileBytes());
      out->data_ = static_cast<const unsigned char*>(p);
      out->size_ = static_cast<std::size_t>(st.st_size);
    }
  }
  ::close(fd);
  return out;
}

FileBytes::~FileBytes() {
  if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
}

std::shared_ptr<const FileBytes> FileCache::read(const std::string& path) {
  if (auto it = files_.find(path); it != files_.end()) return it->second;
  ++opened_;
  auto bytes = FileBytes::map(path);
  files_.emplace(path, bytes);
  return bytes;
}

std::optional<float> face_em_height(const FontData& face) {
  if (!face.bytes) return 1.f;  // the toolkit's own face
  if (face.bytes->size() > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max())) return std::nullopt;
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return std::nullopt;
  FT_Face ft = nullptr;
  std::optional<float> out;
  if (FT_New_Memory_Face(lib, face.bytes->data(), static_cast<FT_Long>(face.bytes->size()),
                         static_cast<FT_Long>(face.index), &ft) == 0) {
    FT_ULong cmap_len = 0;
    bool has_cmap = FT_Load_Sfnt_Table(ft, TTAG_cmap, 0, nullptr, &cmap_len) == 0 && cmap_len > 3;
    bool mapping = FT_Select_Charmap(ft, FT_ENCODING_UNICODE) == 0 || (ft->num_charmaps > 0 && FT_Set_Charmap(ft, ft->charmaps[0]) == 0);
    if (has_cmap && mapping) {
      float em = ft->units_per_EM > 0 ? static_cast<float>(ft->units_per_EM) : 1000.f;
      float h = static_cast<float>(ft->ascender - ft->descender) / em;
      out = h > 0.1f && h < 10.f ? h : 1.f;
    }
    FT_Done_Face(ft);
  }
  FT_Done_FreeType(lib);
  return out;
}

FontDefinitions FontDefinitions::defaults() {
  FontDefinitions d;
  d.font_data.emplace(std::string(kBuiltin), FontData{});
  d.families.emplace(std::string(kProportional), std::vector<std::string>{std::string(kBuiltin)});
  d.families.emplace(std::string(kMonospace), std::vector<std::string>{std::string(kBuiltin)});
  return d;
}

const std::vector<std::string>* FontDefinitions::family(std::string_view name) const {
  auto it = families.find(name);
  return it == families.end() ? nullptr : &it->second;
}

FontAtlas* FontAtlas::current() noexcept { return g_current; }
void FontAtlas::set_current(FontAtlas* atlas) noexcept { g_current = atlas; }

void FontAtlas::install(std::shared_ptr<const FontDefinitions> defs) {
  defs_ = std::move(defs);
  shapes_.clear();
  unresolved_.clear();
  pending_ = true;
}

void FontAtlas::want(std::string_view family, float size) {
  for (const auto& b : baked_fonts_)
    if (b.family == family && std::abs(b.size - size) < 0.01f) return;
  baked_fonts_.push_back({std::string(family), size, nullptr});
  pending_ = true;
}

void FontAtlas::need_text(std::string_view s) noexcept {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    char32_t cp = core::text::next_cp(s, i);
    if (cp >= 0x10000 || baked_.test(cp) || wanted_.test(cp)) continue;
    wanted_.set(cp);
    pending_ = true;
  }
}

bool FontAtlas::build() {
  if (!pending_) return false;
  auto start = std::chrono::steady_clock::now();
  pending_ = false;
  mark_base(baked_);
  baked_ |= wanted_;
  wanted_.reset();

  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas* atlas = io.Fonts;
  atlas->Clear();
  built_ = defs_;
  ImFontGlyphRangesBuilder rb;
  for (unsigned c = 1; c < 0x10000; ++c)
    if (baked_.test(c)) rb.AddChar(static_cast<ImWchar>(c));
  ImVector<ImWchar> built;
  rb.BuildRanges(&built);
  ranges_.assign(built.begin(), built.end());  // read by the atlas while it builds

  if (baked_fonts_.empty()) baked_fonts_.push_back({std::string(FontDefinitions::kProportional), 15, nullptr});
  for (auto& b : baked_fonts_) {
    b.font = nullptr;
    const std::vector<std::string>* keys = defs_ ? defs_->family(b.family) : nullptr;
    bool first = true;
    float em_px = b.size;
    if (keys) {
      for (const auto& key : *keys) {
        auto it = defs_->font_data.find(key);
        if (it == defs_->font_data.end()) continue;
        ImFontConfig cfg;
        cfg.MergeMode = !first;
        const FontData& data = it->second;
        if (first && data.em_height > 0) em_px = b.size / data.em_height;
        // Sizes are ascent-plus-descent heights: merged faces get the height that gives
        // them the first face's em.
        cfg.SizePixels = first || !data.bytes || data.em_height <= 0 ? b.size : em_px * data.em_height;
        cfg.OversampleH = 2;
        cfg.OversampleV = 1;
        cfg.GlyphRanges = ranges_.data();
        ImFont* f = nullptr;
        if (!it->second.bytes) {
          f = atlas->AddFontDefault(&cfg);
        } else {
          cfg.FontData = const_cast<unsigned char*>(it->second.bytes->data());
          cfg.FontDataSize = static_cast<int>(it->second.bytes->size());
          // The toolkit copies data it does not own; a collection of tens of megabytes
          // is handed over as owned (no copy) and marked foreign again before any clear frees it.
          cfg.FontDataOwnedByAtlas = true;
          cfg.FontNo = static_cast<int>(it->second.index);
          f = atlas->AddFont(&cfg);
          atlas->ConfigData.back().FontDataOwnedByAtlas = false;
        }
        if (first) b.font = f;
        first = false;
      }
    }
    if (!b.font) {
      ImFontConfig cfg;
      cfg.SizePixels = b.size;
      b.font = atlas->AddFontDefault(&cfg);
    }
  }
  place_glyphs();
  if (atlas->Build()) {
    draw_glyphs();
  } else {
    // A face the rasteriser cannot read: fall back to the toolkit's own face alone.
    for (auto& [key, slot] : glyphs_) slot.baked = slot.image.empty && slot.rect < 0;
    atlas->Clear();
    for (auto& b : baked_fonts_) {
      ImFontConfig cfg;
      cfg.SizePixels = b.size;
      b.font = atlas->AddFontDefault(&cfg);
    }
    atlas->Build();
  }
  io.FontDefault = baked_fonts_.front().font;
  last_build_ms_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return true;
}

std::string_view FontAtlas::family_of(const ImFont* font) const noexcept {
  for (const auto& b : baked_fonts_)
    if (b.font == font) return b.family;
  return {};
}

std::shared_ptr<const ShapedText> FontAtlas::shaped(std::string_view family, std::string_view text) {
  std::string key;
  key.reserve(family.size() + 1 + text.size());
  key.append(family).push_back('\0');
  key.append(text);
  if (auto it = shapes_.find(key); it != shapes_.end()) return it->second;
  // Kept per frame's texts: a screen of shaped cells, their wrap trials and editors.
  if (shapes_.size() >= 16384) {
    shapes_.clear();
    unresolved_.clear();
  }
  auto made = std::make_shared<const ShapedText>(defs_ ? shape_text(*defs_, family, text) : ShapedText{});
  if (made->unresolved) unresolved_.push_back(key);
  shapes_.emplace(std::move(key), made);
  return made;
}

void FontAtlas::begin_frame() {
  const std::uint64_t findings = face_search_frame();
  if (findings == findings_) return;
  findings_ = findings;
  for (const auto& key : unresolved_) shapes_.erase(key);
  unresolved_.clear();
}

const FontAtlas::GlyphImage* FontAtlas::glyph(const ShapeFace* face, std::uint32_t id, float em_px) {
  const GlyphKey key{face, id, static_cast<int>(std::lround(em_px * 4.f))};
  auto [it, fresh] = glyphs_.try_emplace(key);
  if (fresh) pending_ = true;  // drawn from the next build on
  return it->second.baked ? &it->second.image : nullptr;
}

// Rasterises glyphs new since the last build and reserves their places in the atlas.
void FontAtlas::place_glyphs() {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  for (auto& [key, slot] : glyphs_) {
    slot.rect = -1;
    if (!slot.baked && slot.pixels.empty()) {
      const auto [face, id, quarter] = key;
      GlyphBitmap bm = rasterise(*face, id, static_cast<float>(quarter) / 4.f);
      slot.width = bm.width;
      slot.height = bm.height;
      slot.pixels = std::move(bm.pixels);
      slot.image.x0 = static_cast<float>(bm.left);
      slot.image.y0 = static_cast<float>(-bm.top);
      slot.image.x1 = static_cast<float>(bm.left + bm.width);
      slot.image.y1 = static_cast<float>(bm.height - bm.top);
    }
    slot.image.empty = slot.width <= 0 || slot.height <= 0 || slot.pixels.empty();
    slot.baked = slot.image.empty;
    if (!slot.image.empty) slot.rect = atlas->AddCustomRectRegular(slot.width, slot.height);
  }
}

// Copies the placed glyphs into the built atlas's pixels, before they are uploaded.
void FontAtlas::draw_glyphs() {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  unsigned char* px = atlas->TexPixelsAlpha8;
  if (!px) return;
  for (auto& [key, slot] : glyphs_) {
    if (slot.rect < 0) continue;
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(slot.rect);
    if (!r || r->X == 0xFFFF) continue;
    for (int y = 0; y < slot.height; ++y)
      std::copy_n(slot.pixels.begin() + static_cast<std::ptrdiff_t>(y) * slot.width, slot.width,
                  px + static_cast<std::ptrdiff_t>(r->Y + y) * atlas->TexWidth + r->X);
    ImVec2 uv0, uv1;
    atlas->CalcCustomRectUV(r, &uv0, &uv1);
    slot.image.u0 = uv0.x;
    slot.image.v0 = uv0.y;
    slot.image.u1 = uv1.x;
    slot.image.v1 = uv1.y;
    slot.baked = true;
  }
}

bool draws_shaped(ImFont* font, std::string_view text) {
  FontAtlas* atlas = FontAtlas::current();
  if (!atlas || !atlas->definitions()) return false;
  if (needs_shaping(text)) return true;
  // Characters no face of the font has: the shaper finds a face of the machine for them.
  if (!font && ImGui::GetCurrentContext()) font = ImGui::GetFont();
  if (!font) return false;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const char32_t c = core::text::next_cp(text, i);
    if (c < 0x10000 && atlas->baked(c) && !font->FindGlyphNoFallback(static_cast<ImWchar>(c))) return true;
  }
  return false;
}

float text_width(ImFont* font, std::string_view family, float size, std::string_view text) {
  if (auto composed = composed_text(text)) return text_width(font, family, size, *composed);
  if (!font && ImGui::GetCurrentContext()) font = ImGui::GetFont();
  if (FontAtlas* atlas = FontAtlas::current(); atlas && draws_shaped(font, text)) {
    const std::string_view fam = family.empty() ? atlas->family_of(font) : family;
    if (!fam.empty()) {
      const float em = size / family_em_height(*atlas->definitions(), fam);
      float widest = 0;
      bool shaped = true;
      for (std::size_t p = 0; shaped;) {
        const std::size_t nl = text.find('\n', p);
        const std::string_view line = text.substr(p, nl == std::string_view::npos ? std::string_view::npos : nl - p);
        const auto s = atlas->shaped(fam, line);
        shaped = line.empty() || !s->glyphs.empty();  // no face the shaper reads: per character
        widest = std::max(widest, s->width * em);
        if (nl == std::string_view::npos) break;
        p = nl + 1;
      }
      if (shaped) return widest;
    }
  }
  if (!font) return 0;
  return font->CalcTextSizeA(size, 1e30f, 0.0f, text.data(), text.data() + text.size()).x;
}

ImFont* FontAtlas::font(std::string_view family, float size) const {
  ImFont* best = nullptr;
  float best_d = 1e9f;
  for (const auto& b : baked_fonts_) {
    if (b.family != family || !b.font) continue;
    float d = std::abs(b.size - size);
    if (d < best_d) {
      best_d = d;
      best = b.font;
    }
  }
  return best;
}

HeadlessContext::HeadlessContext() : ctx_(ImGui::CreateContext()) { ImGui::GetIO().IniFilename = nullptr; }
HeadlessContext::HeadlessContext(float width, float height) : HeadlessContext() {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(width, height);
  io.DeltaTime = 1.0f / 60;
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
}
HeadlessContext::~HeadlessContext() { ImGui::DestroyContext(static_cast<ImGuiContext*>(ctx_)); }

}  // namespace ui::platform
