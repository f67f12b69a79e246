// The eight font families and their fallbacks, built from the installed font files.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/text.h"
#include "ui/fonts.h"
#include "ui/log.h"
#include "ui/theme.h"

namespace ui::theme {
namespace {

constexpr const char* kTarget = "tallymor::ui::theme";
constexpr std::string_view kS = "/System/Library/Fonts";
constexpr std::string_view kU = "/System/Library/Fonts/Supplemental";
constexpr std::array<std::string_view, 4> kLinuxRoots = {"/usr/share/fonts/truetype", "/usr/share/fonts",
                                                         "/usr/local/share/fonts", "/usr/share/fonts/TTF"};
constexpr std::array<std::string_view, 10> kCjkFolders = {
    "/usr/share/fonts/opentype/noto", "/usr/share/fonts/google-noto-cjk", "/usr/share/fonts/noto-cjk",
    "/usr/share/fonts/truetype/noto", "/usr/share/fonts/noto",           "/usr/share/fonts/truetype",
    "/usr/share/fonts/TTF",           "/usr/share/fonts",                "/usr/local/share/fonts",
    "/usr/local/share/fonts/noto-cjk"};
constexpr std::array<std::string_view, 4> kThaiHebrewFolders = {"/usr/share/fonts/truetype/noto", "/usr/share/fonts/opentype/noto",
                                                                "/usr/share/fonts/truetype", "/usr/share/fonts"};
constexpr std::array<std::string_view, 8> kFamilies = {"ui", "ui-bold", "cell", "cell-bold", "cell-italic", "cell-bold-italic",
                                                       "serif", "mono"};

std::string windows_fonts() {
  const char* w = std::getenv("WINDIR");
  std::string dir = w && *w && core::text::valid_utf8(w) ? std::string(w) : std::string("C:\\Windows");
  return dir + "\\Fonts";
}

std::string cat(std::string_view a, std::string_view b) {
  std::string s(a);
  s += b;
  return s;
}

struct List {
  std::vector<Candidate> c;
  void add(std::string path, std::uint32_t index = 0) { c.push_back({std::move(path), index}); }
  void win(std::string_view file, std::uint32_t index = 0) { add(windows_fonts() + "\\" + std::string(file), index); }
  // The files under each folder in turn.
  template <std::size_t N>
  void each(const std::array<std::string_view, N>& folders, std::initializer_list<std::string_view> files,
            std::uint32_t index = 0) {
    for (auto folder : folders)
      for (auto f : files) add(cat(folder, f), index);
  }
};

// The file names of one cell style: Calibri macOS and Windows, Carlito, Arial macOS and
// Windows, Liberation Sans, DejaVu Sans.
struct CellFiles {
  std::string_view calibri_mac, calibri_win, carlito, arial_mac, arial_win, liberation, dejavu;
};
constexpr CellFiles kCellFiles[] = {
    {"Calibri.ttf", "calibri.ttf", "Carlito-Regular.ttf", "Arial.ttf", "arial.ttf", "LiberationSans-Regular.ttf",
     "DejaVuSans.ttf"},
    {"Calibri Bold.ttf", "calibrib.ttf", "Carlito-Bold.ttf", "Arial Bold.ttf", "arialbd.ttf", "LiberationSans-Bold.ttf",
     "DejaVuSans-Bold.ttf"},
    {"Calibri Italic.ttf", "calibrii.ttf", "Carlito-Italic.ttf", "Arial Italic.ttf", "ariali.ttf",
     "LiberationSans-Italic.ttf", "DejaVuSans-Oblique.ttf"},
    {"Calibri Bold Italic.ttf", "calibriz.ttf", "Carlito-BoldItalic.ttf", "Arial Bold Italic.ttf", "arialbi.ttf",
     "LiberationSans-BoldItalic.ttf", "DejaVuSans-BoldOblique.ttf"},
};

void add_unique(std::vector<std::string>& keys, const std::string& key) {
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
}

}  // namespace

std::string home_fonts(std::string_view file) {
  const char* home = std::getenv("HOME");
  std::string h = home && core::text::valid_utf8(home) ? std::string(home) : std::string();
  return h + "/Library/Fonts/" + std::string(file);
}

std::vector<Candidate> family_candidates(std::string_view family) {
  List l;
  if (family == "ui") {
    l.add(cat(kS, "/SFNS.ttf"));
    l.add(cat(kS, "/HelveticaNeue.ttc"));
    l.win("segoeui.ttf");
    l.each(kLinuxRoots, {"/cantarell/Cantarell-Regular.otf", "/noto/NotoSans-Regular.ttf", "/dejavu/DejaVuSans.ttf",
                         "/liberation/LiberationSans-Regular.ttf"});
    l.add("/usr/share/fonts/abattis-cantarell-fonts/Cantarell-Regular.otf");
    l.add("/usr/share/fonts/google-noto/NotoSans-Regular.ttf");
    l.add("/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf");
    l.add("/usr/share/fonts/liberation-sans-fonts/LiberationSans-Regular.ttf");
  } else if (family == "ui-bold") {
    l.add(cat(kS, "/HelveticaNeue.ttc"), 1);
    l.win("segoeuib.ttf");
    l.each(kLinuxRoots, {"/noto/NotoSans-Bold.ttf", "/dejavu/DejaVuSans-Bold.ttf", "/liberation/LiberationSans-Bold.ttf"});
    l.add("/usr/share/fonts/google-noto/NotoSans-Bold.ttf");
    l.add("/usr/share/fonts/dejavu-sans-fonts/DejaVuSans-Bold.ttf");
    l.add("/usr/share/fonts/liberation-sans-fonts/LiberationSans-Bold.ttf");
  } else if (family.starts_with("cell")) {
    std::size_t style = family == "cell-bold" ? 1 : family == "cell-italic" ? 2 : family == "cell-bold-italic" ? 3 : 0;
    const CellFiles& f = kCellFiles[style];
    l.add(cat("/Library/Fonts/", f.calibri_mac));
    l.add(home_fonts(f.calibri_mac));
    l.win(f.calibri_win);
    for (auto root : kLinuxRoots) {
      l.add(cat(cat(root, "/crosextra/"), f.carlito));
      l.add(cat(cat(root, "/carlito/"), f.carlito));
    }
    l.add(home_fonts(f.carlito));
    l.add(cat(cat(kU, "/"), f.arial_mac));
    l.win(f.arial_win);
    for (auto root : kLinuxRoots) {
      l.add(cat(cat(root, "/liberation/"), f.liberation));
      l.add(cat(cat(root, "/dejavu/"), f.dejavu));
    }
  } else if (family == "serif") {
    l.add(cat(kU, "/Times New Roman.ttf"));
    l.win("times.ttf");
    l.each(kLinuxRoots, {"/liberation/LiberationSerif-Regular.ttf", "/dejavu/DejaVuSerif.ttf"});
  } else if (family == "mono") {
    l.add(cat(kS, "/SFNSMono.ttf"));
    l.add(cat(kS, "/Menlo.ttc"));
    l.win("consola.ttf");
    l.each(kLinuxRoots, {"/dejavu/DejaVuSansMono.ttf"});
  }
  return std::move(l.c);
}

std::vector<FallbackGroup> fallback_faces(bool chinese_first) {
  std::vector<FallbackGroup> out;
  {
    List l;
    l.win("msyh.ttc");
    l.win("simsun.ttc");
    l.win("simhei.ttf");
    l.add(cat(kS, "/Hiragino Sans GB.ttc"));
    l.add(cat(kS, "/PingFang.ttc"));
    for (auto folder : kCjkFolders) {
      l.add(cat(folder, "/NotoSansCJKsc-Regular.otf"));
      l.add(cat(folder, "/NotoSansCJK-Regular.ttc"), 2);
    }
    l.each(kCjkFolders, {"/wqy/wqy-microhei.ttc", "/wenquanyi/wqy-microhei.ttc", "/wqy-microhei.ttc"});
    out.push_back({"sys-cjk-han-zh", std::move(l.c)});
  }
  {
    List l;
    l.win("YuGothR.ttc");
    l.win("msgothic.ttc");
    l.add(cat(kS, "/ヒラギノ角ゴシック W3.ttc"));
    for (auto folder : kCjkFolders) {
      l.add(cat(folder, "/NotoSansCJKjp-Regular.otf"));
      l.add(cat(folder, "/NotoSansCJK-Regular.ttc"), 0);
    }
    out.push_back({"sys-cjk-han-ja", std::move(l.c)});
  }
  if (!chinese_first) std::swap(out[0], out[1]);
  {
    List l;
    l.win("malgun.ttf");
    l.add(cat(kS, "/AppleSDGothicNeo.ttc"));
    for (auto folder : kCjkFolders) {
      l.add(cat(folder, "/NotoSansCJKkr-Regular.otf"));
      l.add(cat(folder, "/NotoSansCJK-Regular.ttc"), 1);
    }
    out.push_back({"sys-cjk-hangul", std::move(l.c)});
  }
  {
    List l;
    l.win("LeelawUI.ttf");
    l.win("tahoma.ttf");
    l.win("micross.ttf");
    l.add(cat(kU, "/Thonburi.ttc"));
    l.add(cat(kS, "/SukhumvitSet.ttc"));
    l.each(kThaiHebrewFolders, {"/NotoSansThai-Regular.ttf", "/tlwg/Garuda.ttf", "/garuda/Garuda.ttf"});
    out.push_back({"sys-thai", std::move(l.c)});
  }
  {
    List l;
    l.win("david.ttf");
    l.win("frank.ttf");
    l.win("tahoma.ttf");
    l.add(cat(kS, "/ArialHB.ttc"));
    l.add(cat(kS, "/SFHebrew.ttf"));
    l.add(cat(kU, "/Arial Hebrew.ttf"));
    l.add(cat(kU, "/David.ttf"));
    l.add(cat(kS, "/LucidaGrande.ttc"));
    l.add(cat(kS, "/Lucida Grande.ttc"));
    l.each(kThaiHebrewFolders, {"/NotoSansHebrew-Regular.ttf", "/dejavu/DejaVuSans.ttf", "/freefont/FreeSans.ttf"});
    out.push_back({"sys-hebrew", std::move(l.c)});
  }
  {
    List l;
    l.win("seguisym.ttf");
    l.add("/System/Library/Fonts/Apple Symbols.ttf");
    constexpr std::array<std::string_view, 7> dejavu = {
        "/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu-sans-fonts", "/usr/share/fonts/TTF",
        "/usr/share/fonts/dejavu",          "/usr/share/fonts/truetype/ttf-dejavu", "/usr/local/share/fonts/dejavu",
        "/usr/local/share/fonts"};
    l.each(dejavu, {"/DejaVuSans.ttf"});
    out.push_back({"sys-symbols", std::move(l.c)});
  }
  {
    List l;
    constexpr std::array<std::string_view, 6> noto = {
        "/usr/share/fonts/noto",  "/usr/share/fonts/truetype/noto", "/usr/share/fonts/opentype/noto",
        "/usr/share/fonts/google-noto-sans-symbols-2-fonts", "/usr/share/fonts/google-noto", "/usr/local/share/fonts/noto"};
    l.each(noto, {"/NotoSansSymbols2-Regular.ttf"});
    out.push_back({"sys-symbols-2", std::move(l.c)});
  }
  return out;
}

std::optional<FontData> try_load(const std::vector<Candidate>& candidates, platform::FileCache& files) {
  for (const auto& c : candidates) {
    auto bytes = files.read(c.path);
    if (!bytes) continue;
    FontData data{std::move(bytes), c.index, c.path};
    if (auto em = platform::face_em_height(data)) {
      data.em_height = *em;
      return data;
    }
    ui::log::warn(kTarget, c.path + " (face " + std::to_string(c.index) + ") is not a font file the interface can read");
  }
  return std::nullopt;
}

void drop_unparseable_fonts(FontDefinitions& defs) {
  std::vector<std::string> bad;
  for (auto& [key, data] : defs.font_data) {
    if (data.em_height > 0) continue;  // checked when it was loaded
    if (auto em = platform::face_em_height(data))
      data.em_height = *em;
    else
      bad.push_back(key);
  }
  for (const auto& key : bad) {
    ui::log::warn(kTarget, "font \"" + key + "\" cannot be parsed and is left out");
    defs.font_data.erase(key);
  }
  if (bad.empty()) return;
  for (auto& [name, keys] : defs.families)
    std::erase_if(keys, [&](const std::string& k) { return std::find(bad.begin(), bad.end(), k) != bad.end(); });
}

FontDefinitions font_definitions_with(i18n::Language language, const std::vector<std::string>& workbook_fonts,
                                      platform::FileCache& files) {
  FontDefinitions defs = FontDefinitions::defaults();
  const std::vector<std::string> proportional = *defs.family(FontDefinitions::kProportional);
  const std::vector<std::string> monospace = *defs.family(FontDefinitions::kMonospace);

  // Fallback groups: a file already taken by an earlier group ends the group.
  std::vector<std::string> fallback_names;
  std::vector<std::string> loaded_paths;
  for (const auto& group : fallback_faces(language != i18n::Language::Ja)) {
    for (const auto& c : group.candidates) {
      if (std::find(loaded_paths.begin(), loaded_paths.end(), c.path) != loaded_paths.end()) break;
      if (auto face = try_load({c}, files)) {
        defs.font_data[group.name] = std::move(*face);
        fallback_names.push_back(group.name);
        loaded_paths.push_back(c.path);
        break;
      }
    }
  }

  std::vector<std::string> defined;
  for (auto family : kFamilies) {
    std::string key = "sys-" + std::string(family);
    std::vector<std::string> keys;
    if (auto face = try_load(family_candidates(family), files)) {
      defs.font_data[key] = std::move(*face);
      keys.push_back(key);
    } else if (family == "ui-bold") {
      keys.push_back("sys-ui");
    } else if (family.starts_with("cell-")) {
      keys.push_back("sys-cell");
    }
    const auto& tail = family == "mono" ? monospace : proportional;
    keys.insert(keys.end(), tail.begin(), tail.end());
    keys.insert(keys.end(), fallback_names.begin(), fallback_names.end());
    std::erase_if(keys, [&](const std::string& k) { return !defs.font_data.contains(k); });
    defs.families[std::string(family)] = std::move(keys);
    defined.emplace_back(family);
  }

  // Workbook fonts bind while the proportional family still holds the toolkit's faces.
  for (const auto& name : fonts::installed_among(workbook_fonts))
    for (auto& made : fonts::bind_family(defs, name, files)) defined.push_back(std::move(made));

  if (defs.font_data.contains("sys-cell")) {
    for (std::string_view family : {"ui", "ui-bold", "serif", "mono"}) {
      auto& keys = defs.families[std::string(family)];
      if (std::find(keys.begin(), keys.end(), "sys-cell") != keys.end()) continue;
      auto at = std::find_if(keys.begin(), keys.end(), [&](const std::string& k) {
        return std::find(fallback_names.begin(), fallback_names.end(), k) != fallback_names.end();
      });
      keys.insert(at, "sys-cell");
    }
  }
  defs.families[std::string(FontDefinitions::kProportional)] = defs.families["ui"];
  drop_unparseable_fonts(defs);

  std::vector<std::string> bound;
  for (const auto& name : defined)
    if (const auto* keys = defs.family(name); keys && !keys->empty()) add_unique(bound, name);
  fonts::set_bound(std::move(bound));
  return defs;
}

FontDefinitions font_definitions_with(i18n::Language language, const std::vector<std::string>& workbook_fonts) {
  platform::FileCache files;
  return font_definitions_with(language, workbook_fonts, files);
}

std::string cell_family(std::string_view font_name, bool bold, bool italic) {
  std::string bound = "fnt:" + std::string(font_name) + ":" + (bold ? "b" : "n") + (italic ? "i" : "n");
  if (fonts::is_bound(bound)) return bound;
  std::string n = core::text::ascii_lower(font_name);
  auto has = [&](std::string_view w) { return n.find(w) != std::string::npos; };
  if (has("courier") || has("mono") || has("consolas")) return "mono";
  if (has("times") || has("georgia") || has("cambria") || (has("serif") && !has("sans")) || has("garamond")) return "serif";
  if (bold && italic) return "cell-bold-italic";
  if (bold) return "cell-bold";
  if (italic) return "cell-italic";
  return "cell";
}

platform::FontRef ui_font(float size) { return {"ui", size}; }

}  // namespace ui::theme
