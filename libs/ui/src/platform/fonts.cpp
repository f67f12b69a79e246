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
#include <mutex>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "core/text.h"
#include "pdf/pdf.h"
#include "ui/platform/painter.h"
#include "ui/platform/shaping.h"

namespace ui::platform {
namespace {

FontAtlas* g_current = nullptr;

// The region of the toolkit's texture for the characters added to its fonts: narrow enough,
// with the toolkit's padding, for the narrowest texture it makes (512); room for some 1,800
// ideographs of 15 pixels.
constexpr int kRegionWidth = 504, kRegionHeight = 1024;
// The share of a frame that adding characters to the toolkit's fonts may take.
constexpr double kAddMsPerFrame = 8;
// The memory shapes of texts may keep.
constexpr std::size_t kShapeBytes = 8u << 20;

// Latin-1 and general punctuation are always baked; everything else on demand.
void mark_base(std::bitset<0x10000>& set) {
  for (unsigned c = 0x20; c <= 0xFF; ++c) set.set(c);
  for (unsigned c = 0x2000; c <= 0x206F; ++c) set.set(c);
  set.set(0x2318);  // ⌘ and ⇧ of shortcut labels
  set.set(0x21E7);
  set.set(0xFFFD);
}

}  // namespace

namespace {
std::mutex& mapped_mu() {
  static std::mutex mu;
  return mu;
}
std::map<std::string, std::weak_ptr<const FileBytes>, std::less<>>& mapped_files() {
  static auto& mapped = *new std::map<std::string, std::weak_ptr<const FileBytes>, std::less<>>;
  return mapped;
}
}  // namespace

void FileBytes::release_pages() {
  std::lock_guard lock(mapped_mu());
  for (const auto& [path, weak] : mapped_files())
    if (auto alive = weak.lock()) {
      // The mapping is private and never written: dropped pages come back as the file has them.
      const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
      const auto from = reinterpret_cast<std::uintptr_t>(alive->data_) & ~(page - 1);
      const auto to = reinterpret_cast<std::uintptr_t>(alive->data_) + alive->size_;
      (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    }
}

std::shared_ptr<const FileBytes> FileBytes::map(const std::string& path) {
  // Faces are opened once per mapping and kept: mapping a path again for each font build
  // would open its faces again, for good.
  auto& mapped = mapped_files();
  std::lock_guard lock(mapped_mu());
  if (auto it = mapped.find(path); it != mapped.end())
    if (auto alive = it->second.lock()) return alive;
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
  if (out) mapped[path] = out;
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

FontAtlas::FontAtlas()
    : memory_(std::make_unique<MemoryTextures>()),
      textures_(memory_.get()),
      cache_(std::make_unique<GlyphCache>(*textures_)) {
  mark_base(baked_);
}

FontAtlas::~FontAtlas() {
  cache_.reset();
  if (toolkit_texture_) textures_->destroy(toolkit_texture_);
}

void FontAtlas::use_textures(AlphaTextures* textures, GlyphCache::Limits limits) {
  cache_.reset();
  if (toolkit_texture_) textures_->destroy(toolkit_texture_);
  toolkit_texture_ = 0;
  textures_ = textures ? textures : memory_.get();
  cache_ = std::make_unique<GlyphCache>(*textures_, limits);
  drop_added();
  // The toolkit's texture is made again in the new place, its added characters with it.
  if (ImGui::GetCurrentContext() && ImGui::GetIO().Fonts->TexPixelsAlpha8) {
    toolkit_stale_ = true;
  } else if (!baked_fonts_.empty()) {
    pending_ = true;
  }
}

void FontAtlas::install(std::shared_ptr<const FontDefinitions> defs) {
  defs_ = std::move(defs);
  ++shape_stamp_;
  shapes_.clear();
  shape_bytes_ = 0;
  pending_ = true;
}

bool FontAtlas::sized_by_em(std::string_view family) const noexcept {
  return defs_ && !family.empty() && defs_->em_sized.contains(family);
}

void FontAtlas::want(std::string_view family, float size) {
  // Cell text is shaped and drawn from the glyph cache at any size: nothing to bake.
  if (sized_by_em(family)) return;
  // Sizes squeezed to fit a cell are nearly its size: each would rebuild every font.
  for (const auto& b : baked_fonts_)
    if (b.family == family && std::abs(b.size - size) <= 0.03f * size) {
      b.used = frame_;
      return;
    }
  if (baked_fonts_.size() >= kMaxBaked) {
    // The toolkit's default font (the first) stays.
    auto oldest = std::min_element(baked_fonts_.begin() + 1, baked_fonts_.end(),
                                   [](const Baked& a, const Baked& b) { return a.used < b.used; });
    baked_fonts_.erase(oldest);
  }
  baked_fonts_.push_back({std::string(family), size, nullptr, 0, frame_});
  pending_ = true;
}

void FontAtlas::bake_text(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const char32_t cp = core::text::next_cp(s, i);
    if (cp >= 0x10000 || baked_.test(cp) || wanted_.test(cp)) continue;
    wanted_.set(cp);
    pending_ = true;
  }
}

void FontAtlas::ask(ImFont* font, char32_t c) {
  if (!font || font->FindGlyphNoFallback(static_cast<ImWchar>(c))) return;
  const Asked a{font, c};
  if (refused_.contains(a) || !asked_set_.insert(a).second) return;
  asked_.push_back(a);
}

void FontAtlas::need_text(std::string_view s) noexcept {
  if (!ImGui::GetCurrentContext()) return;
  ImFont* current = ImGui::GetFont();
  ImFont* fallback = ImGui::GetIO().FontDefault;
  if (family_of(current).empty()) current = nullptr;
  if (fallback == current || family_of(fallback).empty()) fallback = nullptr;
  if (!current && !fallback) return;
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    // The toolkit's characters are 16 bits wide: the rest draws as its fallback mark.
    const char32_t cp = core::text::next_cp(s, i);
    if (cp >= 0x10000) continue;
    ask(current, cp);
    ask(fallback, cp);
  }
}

bool FontAtlas::build() {
  if (!pending_) return false;
  auto start = std::chrono::steady_clock::now();
  pending_ = false;
  ++baked_stamp_;
  baked_ |= wanted_;
  wanted_.reset();
  // The fonts are made anew: characters added to the old ones are asked for again by the
  // texts that show them.
  asked_.clear();
  asked_set_.clear();
  refused_.clear();
  region_uploads_.clear();
  added_ = 0;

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

  if (baked_fonts_.empty()) baked_fonts_.push_back({std::string(FontDefinitions::kProportional), 15, nullptr, 0});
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
        // The toolkit's sizes are ascent-plus-descent heights: each face gets the height
        // that gives it the family's em.
        cfg.SizePixels = !data.bytes || data.em_height <= 0 ? b.size : em_px * data.em_height;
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
  region_rect_ = atlas->AddCustomRectRegular(kRegionWidth, kRegionHeight);
  if (!atlas->Build()) {
    // A face the rasteriser cannot read: fall back to the toolkit's own face alone.
    atlas->Clear();
    for (auto& b : baked_fonts_) {
      ImFontConfig cfg;
      cfg.SizePixels = b.size;
      b.font = atlas->AddFontDefault(&cfg);
    }
    region_rect_ = atlas->AddCustomRectRegular(kRegionWidth, kRegionHeight);
    atlas->Build();
  }
  for (auto& b : baked_fonts_) {
    b.glyphs = b.font ? b.font->Glyphs.Size : 0;
    if (b.glyphs > 0 && b.font->Glyphs.back().Codepoint == '\t') --b.glyphs;  // remade by each lookup build
  }
  region_ = {};
  if (const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(region_rect_); r && r->X != 0xFFFF)
    region_ = ShelfPacker(r->X, r->Y, r->Width, r->Height);
  io.FontDefault = baked_fonts_.front().font;
  toolkit_stale_ = true;
  last_build_ms_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return true;
}

void FontAtlas::make_toolkit_texture() {
  if (!toolkit_stale_ || !ImGui::GetCurrentContext()) return;
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  if (!atlas->TexPixelsAlpha8 || atlas->TexWidth <= 0 || atlas->TexHeight <= 0) return;
  toolkit_stale_ = false;
  if (toolkit_texture_) textures_->destroy(toolkit_texture_);
  toolkit_texture_ = textures_->create(atlas->TexWidth, atlas->TexHeight, atlas->TexPixelsAlpha8);
  atlas->SetTexID(reinterpret_cast<ImTextureID>(toolkit_texture_));
  // The pixels live in the texture now; the toolkit keeps no copy of them.
  atlas->ClearTexData();
}

void FontAtlas::drop_added() {
  if (added_ > 0 && ImGui::GetCurrentContext())
    for (auto& b : baked_fonts_) {
      if (!b.font || b.font->Glyphs.Size <= b.glyphs) continue;
      if (b.font->Glyphs.Size == b.glyphs + 1 && b.font->Glyphs.back().Codepoint == '\t') continue;
      b.font->Glyphs.resize(b.glyphs);
      b.font->BuildLookupTable();
    }
  region_.reset();
  region_uploads_.clear();
  added_ = 0;
}

// Adds asked characters to the toolkit's fonts: each shaped alone with the font's family
// (the face the painter takes for it), rasterised, placed in the region and uploaded.
void FontAtlas::add_asked_glyphs() {
  if (asked_.empty() || !built_ || !ImGui::GetCurrentContext()) return;
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  if (atlas->TexWidth <= 0 || atlas->TexHeight <= 0) return;
  const auto start = std::chrono::steady_clock::now();
  const float tex_w = static_cast<float>(atlas->TexWidth), tex_h = static_cast<float>(atlas->TexHeight);
  std::vector<ImFont*> changed;
  std::vector<Asked> later;
  bool emptied = false, stop = false;
  int placed_after_emptying = 0;
  for (const Asked& a : asked_) {
    stop = stop || std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() > kAddMsPerFrame;
    if (stop) {
      later.push_back(a);
      continue;
    }
    const std::string_view family = family_of(a.font);
    if (family.empty() || a.font->FindGlyphNoFallback(static_cast<ImWchar>(a.c))) continue;
    std::string one;
    core::text::append_utf8(one, a.c);
    const ShapedText shaped = shape_text(*built_, family, one);
    if (shaped.unresolved) {
      later.push_back(a);  // its face is still being searched for
      continue;
    }
    if (shaped.glyphs.size() != 1) {
      refused_.insert(a);
      continue;
    }
    const ShapedGlyph& g = shaped.glyphs.front();
    const float em = a.font->FontSize / family_em_height(*built_, family);
    const PaddedGlyph img = rasterise_padded(*g.face, g.glyph, em);
    std::optional<std::pair<int, int>> at;
    if (!img.empty()) {
      at = region_.place(img.width, img.height);
      if (!at && !emptied && emptied_frame_ + 1 >= frame_) {
        // Emptied for the last frame already: texts asking for more than the region holds
        // every frame keep the rest as the fallback mark rather than redraw for ever.
        refused_.insert(a);
        continue;
      }
      if (!at && !emptied) {
        // The region is full: it starts again with the characters asked from now on.
        drop_added();
        changed.clear();
        emptied = true;
        emptied_frame_ = frame_;
        at = region_.place(img.width, img.height);
      }
      if (!at && placed_after_emptying == 0 && emptied) {
        refused_.insert(a);  // larger than the whole region
        continue;
      }
      if (!at) {
        later.push_back(a);
        stop = true;
        continue;
      }
      placed_after_emptying += emptied;
      region_uploads_.add(at->first, at->second, img);
    }
    if (std::find(changed.begin(), changed.end(), a.font) == changed.end()) {
      changed.push_back(a.font);
      // Each lookup build appends a tab glyph; the one below makes it again.
      if (!a.font->Glyphs.empty() && a.font->Glyphs.back().Codepoint == '\t') a.font->Glyphs.pop_back();
    }
    if (at) {
      const float x0 = g.x * em + static_cast<float>(img.left), y0 = std::round(a.font->Ascent) - static_cast<float>(img.top);
      a.font->AddGlyph(nullptr, static_cast<ImWchar>(a.c), x0, y0, x0 + static_cast<float>(img.width - 2),
                       y0 + static_cast<float>(img.height - 2), static_cast<float>(at->first + 1) / tex_w,
                       static_cast<float>(at->second + 1) / tex_h, static_cast<float>(at->first + img.width - 1) / tex_w,
                       static_cast<float>(at->second + img.height - 1) / tex_h, g.advance * em);
    } else {
      a.font->AddGlyph(nullptr, static_cast<ImWchar>(a.c), 0, 0, 0, 0, 0, 0, 0, 0, g.advance * em);
    }
    ++added_;
  }
  for (ImFont* f : changed) f->BuildLookupTable();
  if (!changed.empty()) ++baked_stamp_;
  asked_ = std::move(later);
  asked_set_ = {asked_.begin(), asked_.end()};
}

void FontAtlas::begin_frame() {
  ++frame_;
  const std::uint64_t findings = face_search_frame();
  if (findings != findings_) {
    findings_ = findings;
    ++shape_stamp_;
    // Shapes made while faces for some of their characters were still being searched for.
    std::erase_if(shapes_, [&](const auto& kv) {
      if (!kv.second.text->unresolved) return false;
      shape_bytes_ -= kv.second.bytes;
      return true;
    });
  }
  make_toolkit_texture();
  if (!toolkit_stale_) {
    add_asked_glyphs();
    if (toolkit_texture_) region_uploads_.send(*textures_, toolkit_texture_);
  }
  cache_->begin_frame();
}

void FontAtlas::flush() { cache_->flush(); }

bool FontAtlas::frame_pending() const noexcept {
  return pending_ || !asked_.empty() || cache_->waiting() || face_search_ran_out();
}

std::optional<std::chrono::milliseconds> FontAtlas::give_back_idle() {
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now();
  // Asked again without a frame between (the time it gave came while the window rested).
  if (frame_times_.empty() || frame_times_.back().first != frame_) frame_times_.emplace_back(frame_, now);
  while (frame_times_.size() > 1 && now - frame_times_[1].second >= kIdle) frame_times_.pop_front();
  std::size_t freed = 0;
  if (now - frame_times_.front().second >= kIdle) {
    // Texts no frame since has drawn; what the last frame drew stays.
    const std::uint64_t idle = std::min(frame_times_.front().first, frame_ - 1);
    freed += cache_->give_back_unused(frame_ - idle);
    // The rasteriser's faces and the font files' pages they read go too: a glyph drawn
    // later opens its face again.
    if (freed > 0) {
      close_rasterisers();
      FileBytes::release_pages();
      // The lines the grid measured the same texts with.
      pdf::forget_laid_lines();
    }
    for (auto it = shapes_.begin(); it != shapes_.end();) {
      if (it->second.used <= idle) {
        freed += it->second.bytes;
        shape_bytes_ -= it->second.bytes;
        it = shapes_.erase(it);
      } else {
        ++it;
      }
    }
  }
#ifdef __GLIBC__
  // Freed blocks stay with the allocator until handed back.
  if (freed > 0) malloc_trim(0);
#endif
  const bool kept = cache_->any_unused() ||
                    std::any_of(shapes_.begin(), shapes_.end(), [&](const auto& kv) { return kv.second.used < frame_; });
  if (!kept) return std::nullopt;
  const auto next = frame_times_.size() > 1 ? frame_times_[1].second + kIdle : now + kIdle;
  return std::chrono::ceil<std::chrono::milliseconds>(std::max(next - now, Clock::duration::zero()));
}

void FontAtlas::count_fallback_marks(const ImDrawData* drawn) {
  fallback_marks_ = 0;
  if (!drawn) return;
  // A glyph quad's corners come in the order (u0, v0), (u1, v0), (u1, v1), (u0, v1).
  std::vector<const ImFontGlyph*> marks;
  for (const auto& b : baked_fonts_)
    if (b.font && b.font->FallbackGlyph) marks.push_back(b.font->FallbackGlyph);
  if (marks.empty()) return;
  for (int l = 0; l < drawn->CmdListsCount; ++l) {
    const ImVector<ImDrawVert>& v = drawn->CmdLists[l]->VtxBuffer;
    for (int i = 0; i + 2 < v.Size; ++i)
      for (const ImFontGlyph* g : marks)
        if (v[i].uv.x == g->U0 && v[i].uv.y == g->V0 && v[i + 2].uv.x == g->U1 && v[i + 2].uv.y == g->V1) {
          ++fallback_marks_;
          break;
        }
  }
}

std::string_view FontAtlas::family_of(const ImFont* font) const noexcept {
  if (!font) return {};
  for (const auto& b : baked_fonts_)
    if (b.font == font) return b.family;
  return {};
}

std::shared_ptr<const ShapedText> FontAtlas::shaped(std::string_view family, std::string_view text) {
  key_.assign(family).push_back('\0');
  key_.append(text);
  if (auto it = shapes_.find(std::string_view(key_)); it != shapes_.end()) {
    it->second.used = frame_;
    return it->second.text;
  }
  std::string key = key_;
  auto shape = defs_ ? shape_text(*defs_, family, text) : ShapedText{};
  if (defs_) shape.em_height = family_em_height(*defs_, family);
  shape.composed = composed_text(text);
  auto made = std::make_shared<const ShapedText>(std::move(shape));
  const std::size_t bytes = key.capacity() + sizeof(ShapedText) + made->glyphs.capacity() * sizeof(ShapedGlyph) + 96;
  shape_bytes_ += bytes;
  shapes_.emplace(std::move(key), Shape{made, frame_, bytes});
  if (shape_bytes_ > kShapeBytes) trim_shapes();
  return made;
}

// Drops the shapes used least recently until a quarter of the budget is free again; those
// of the current frame stay, whatever they cost.
void FontAtlas::trim_shapes() {
  std::vector<std::pair<std::uint64_t, const std::string*>> old;
  for (const auto& [key, shape] : shapes_)
    if (shape.used < frame_) old.emplace_back(shape.used, &key);
  std::sort(old.begin(), old.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> gone;
  std::size_t left = shape_bytes_;
  for (const auto& [used, key] : old) {
    if (left <= kShapeBytes / 4 * 3) break;
    left -= shapes_.find(*key)->second.bytes;
    gone.push_back(*key);
  }
  for (const auto& key : gone) shapes_.erase(key);
  shape_bytes_ = left;
}

bool draws_shaped(ImFont* font, std::string_view text) {
  FontAtlas* atlas = FontAtlas::current();
  if (!atlas || !atlas->definitions()) return false;
  if (needs_shaping(text)) return true;
  // Characters the font lacks: the shaper takes them from the family's other faces or a
  // face of the machine, and the glyph cache draws them.
  if (!font && ImGui::GetCurrentContext()) font = ImGui::GetFont();
  if (!font) return false;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const char32_t c = core::text::next_cp(text, i);
    if (c >= 0x10000 || !font->FindGlyphNoFallback(static_cast<ImWchar>(c))) return true;
  }
  return false;
}

std::optional<std::string> composed_spelling(FontAtlas& atlas, std::string_view family, std::string_view text,
                                             const ShapedText& first_line) {
  std::size_t p = text.find('\n');
  if (p == std::string_view::npos) return first_line.composed;
  bool decomposed = first_line.composed.has_value();
  while (!decomposed && p != std::string_view::npos) {
    const std::size_t nl = text.find('\n', p + 1);
    decomposed = atlas.shaped(family, text.substr(p + 1, nl == std::string_view::npos ? nl : nl - p - 1))->composed.has_value();
    p = nl;
  }
  return decomposed ? composed_text(text) : std::nullopt;
}

bool by_shape(const FontAtlas& atlas, ImFont* font, std::string_view family, std::string_view text) {
  return atlas.sized_by_em(family) || draws_shaped(font, text);
}

float text_width(ImFont* font, std::string_view family, float size, std::string_view text) {
  if (!font && ImGui::GetCurrentContext()) font = ImGui::GetFont();
  if (FontAtlas* atlas = FontAtlas::current(); atlas && by_shape(*atlas, font, family, text)) {
    const std::string_view fam = family.empty() ? atlas->family_of(font) : family;
    if (!fam.empty()) {
      const std::size_t first_nl = text.find('\n');
      const auto first_line = atlas->shaped(fam, text.substr(0, first_nl));
      // A decomposed spelling measures as its composed one.
      if (auto composed = composed_spelling(*atlas, fam, text, *first_line))
        return text_width(font, family, size, *composed);
      float widest = 0;
      bool shaped = true;
      for (std::size_t p = 0; shaped;) {
        const std::size_t nl = text.find('\n', p);
        const std::string_view line = text.substr(p, nl == std::string_view::npos ? std::string_view::npos : nl - p);
        const auto s = p == 0 ? first_line : atlas->shaped(fam, line);
        shaped = line.empty() || !s->glyphs.empty();  // no face the shaper reads: per character
        widest = std::max(widest, s->width * size / s->em_height);
        if (nl == std::string_view::npos) break;
        p = nl + 1;
      }
      if (shaped) return widest;
    }
  }
  if (auto composed = composed_if_marked(text)) return text_width(font, family, size, *composed);
  if (!font) return 0;
  return font->CalcTextSizeA(size, 1e30f, 0.0f, text.data(), text.data() + text.size()).x;
}

ImFont* FontAtlas::font(std::string_view family, float size) const {
  const Baked* best = nullptr;
  float best_d = 1e9f;
  for (const auto& b : baked_fonts_) {
    if (b.family != family || !b.font) continue;
    float d = std::abs(b.size - size);
    if (d < best_d) {
      best_d = d;
      best = &b;
    }
  }
  if (!best) return nullptr;
  best->used = frame_;
  return best->font;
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

void HeadlessContext::frame(FontAtlas& atlas, const Painter& painter, ImDrawList& list) {
  if (atlas.build_pending()) atlas.build();
  atlas.begin_frame();
  ImGui::NewFrame();
  list._ResetForNewFrame();
  list.PushClipRectFullScreen();
  list.PushTextureID(ImGui::GetIO().Fonts->TexID);
  painter.emit(&list);
  ImGui::EndFrame();
  atlas.flush();
}

}  // namespace ui::platform
