#include "ui/fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <thread>

#include "core/text.h"
#include "ui/log.h"

namespace ui::fonts {
namespace {

constexpr const char* kTarget = "tallymor::ui::fonts";

std::atomic<const std::vector<Face>*> g_catalog{nullptr};

using NameSet = std::set<std::string, std::less<>>;
struct Bound {
  std::shared_mutex mu;
  std::shared_ptr<const NameSet> names = std::make_shared<const NameSet>();
};
Bound& bound() {
  static Bound b;
  return b;
}

const std::vector<Face>* catalog() noexcept { return g_catalog.load(std::memory_order_acquire); }

std::string lower(std::string_view s) { return core::text::ascii_lower(s); }

// The last component of a path, "font" when there is none or it is not UTF-8.
std::string file_name(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || !core::text::valid_utf8(name)) return "font";
  return name;
}

}  // namespace

bool catalog_ready() noexcept { return catalog() != nullptr; }

bool set_catalog(std::vector<Face> faces) {
  auto* fresh = new std::vector<Face>(std::move(faces));
  const std::vector<Face>* expected = nullptr;
  if (g_catalog.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return true;
  delete fresh;
  return false;
}

void load_catalog() {
  if (catalog_ready()) return;
  std::vector<Face> faces;
  FcConfig* cfg = FcInitLoadConfigAndFonts();
  if (cfg) {
    FcPattern* pat = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, nullptr);
    FcFontSet* set = FcFontList(cfg, pat, os);
    for (int i = 0; set && i < set->nfont; ++i) {
      FcPattern* p = set->fonts[i];
      FcChar8* family = nullptr;
      FcChar8* file = nullptr;
      if (FcPatternGetString(p, FC_FAMILY, 0, &family) != FcResultMatch ||
          FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch)
        continue;
      int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
      FcPatternGetInteger(p, FC_INDEX, 0, &index);
      FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(p, FC_SLANT, 0, &slant);
      Face f;
      f.family = reinterpret_cast<const char*>(family);
      f.path = reinterpret_cast<const char*>(file);
      // Variable fonts list named instances above 0xFFFF; the face is the low part.
      f.index = static_cast<std::uint32_t>(index) & 0xFFFF;
      f.weight = static_cast<float>(FcWeightToOpenType(weight));
      f.italic = slant != FC_SLANT_ROMAN;
      if (core::text::valid_utf8(f.family)) faces.push_back(std::move(f));
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    FcConfigDestroy(cfg);
  }
  std::size_t n = faces.size();
  if (set_catalog(std::move(faces))) ui::log::info(kTarget, std::to_string(n) + " installed font faces");
}

void load_catalog_in_background() {
  try {
    std::thread(load_catalog).detach();
  } catch (...) {
    ui::log::warn(kTarget, "no thread for the font catalogue; installed workbook fonts stay unbound");
  }
}

std::vector<Face> faces_of(std::string_view family) {
  std::vector<Face> out;
  if (const auto* c = catalog())
    for (const auto& f : *c)
      if (core::text::iequals_ascii(f.family, family)) out.push_back(f);
  std::stable_sort(out.begin(), out.end(), [](const Face& a, const Face& b) {
    auto w = std::strong_order(a.weight, b.weight);
    if (w != 0) return w < 0;
    if (a.italic != b.italic) return !a.italic;
    return a.index < b.index;
  });
  return out;
}

std::vector<std::string> installed_among(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  const auto* c = catalog();
  if (!c) return out;
  std::set<std::string> seen;
  for (const auto& name : names) {
    if (!seen.insert(lower(name)).second) continue;
    for (const auto& f : *c)
      if (core::text::iequals_ascii(f.family, name)) {
        out.push_back(f.family);
        break;
      }
  }
  std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
  return out;
}

std::vector<std::string> families() {
  std::vector<std::string> out = {"Aptos",     "Aptos Narrow",  "Arial",     "Calibri",         "Cambria",      "Candara",
                                  "Consolas",  "Courier New",   "Garamond",  "Georgia",         "Helvetica",    "Helvetica Neue",
                                  "Segoe UI",  "Tahoma",        "Times New Roman", "Trebuchet MS", "Verdana"};
  const auto* c = catalog();
  if (!c) return out;
  std::set<std::string> have;
  for (const auto& n : out) have.insert(lower(n));
  std::vector<std::string> names;
  names.reserve(c->size());
  for (const auto& f : *c) names.push_back(f.family);
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0 && core::text::iequals_ascii(names[i], names[i - 1])) continue;
    if (have.insert(lower(names[i])).second) out.push_back(names[i]);
  }
  return out;
}

std::vector<std::string> bind_faces(platform::FontDefinitions& defs, std::string_view name, const std::vector<Face>& faces,
                                    platform::FileCache& files) {
  std::vector<std::string> made;
  if (faces.empty()) return made;
  std::vector<std::string> proportional;
  if (const auto* p = defs.family(platform::FontDefinitions::kProportional)) proportional = *p;

  auto heavy = [](const Face& f) { return f.weight >= 600; };  // NaN fails both tests
  auto light = [](const Face& f) { return f.weight < 600; };
  const Face* regular = &faces.front();
  for (const auto& f : faces)
    if (!f.italic && std::abs(f.weight - 400) < 1) {
      regular = &f;
      break;
    }
  auto first = [&](auto pred) -> const Face* {
    for (const auto& f : faces)
      if (pred(f)) return &f;
    return nullptr;
  };
  const Face* bold = first([&](const Face& f) { return !f.italic && heavy(f); });
  const Face* italic = first([&](const Face& f) { return f.italic && light(f); });
  const Face* bold_italic = first([&](const Face& f) { return f.italic && heavy(f); });
  if (!bold_italic) bold_italic = bold ? bold : italic;
  struct Style {
    const char* letters;
    const Face* face;
  };
  const Style styles[] = {{"nn", regular}, {"bn", bold ? bold : regular}, {"ni", italic ? italic : regular},
                          {"bi", bold_italic ? bold_italic : regular}};
  for (const auto& s : styles) {
    std::vector<std::string> keys;
    for (const Face* f : {s.face, regular}) {
      std::string key = "fnt-src:" + std::string(name) + ":" + file_name(f->path) + ":" + std::to_string(f->index);
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      if (!defs.font_data.contains(key)) {
        auto bytes = files.read(f->path);
        if (!bytes) continue;
        defs.font_data.emplace(key, platform::FontData{std::move(bytes), f->index, f->path});
      }
      keys.push_back(std::move(key));
    }
    if (keys.empty()) continue;
    keys.insert(keys.end(), proportional.begin(), proportional.end());
    std::string family = "fnt:" + std::string(name) + ":" + s.letters;
    defs.families[family] = std::move(keys);
    made.push_back(std::move(family));
  }
  return made;
}

std::vector<std::string> bind_family(platform::FontDefinitions& defs, std::string_view name, platform::FileCache& files) {
  if (!catalog_ready()) return {};
  return bind_faces(defs, name, faces_of(name), files);
}

bool is_bound(std::string_view family) {
  auto& b = bound();
  std::shared_lock lock(b.mu);
  return b.names->find(family) != b.names->end();
}

void set_bound(std::vector<std::string> names) {
  auto fresh = std::make_shared<const NameSet>(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
  auto& b = bound();
  std::unique_lock lock(b.mu);
  b.names = std::move(fresh);
}

}  // namespace ui::fonts
