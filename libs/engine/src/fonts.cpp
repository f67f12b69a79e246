// The installed faces, the family tables and the metric stand-ins shared by the window
// and printing.
#include "engine/fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdlib>
#include <initializer_list>
#include <optional>

#include "core/text.h"

namespace engine::fonts {
namespace {
namespace fonts_detail {

constexpr std::string_view kS = "/System/Library/Fonts";
constexpr std::string_view kU = "/System/Library/Fonts/Supplemental";
// Folders carry no trailing slash, so the names joined to them begin with one. Their order
// matters, since the first file that opens is taken.
constexpr std::array<std::string_view, 4> kLinuxRoots = {"/usr/share/fonts/truetype", "/usr/share/fonts",
                                                         "/usr/local/share/fonts", "/usr/share/fonts/TTF"};
constexpr std::array<std::string_view, 10> kCjkFolders = {
    "/usr/share/fonts/opentype/noto", "/usr/share/fonts/google-noto-cjk", "/usr/share/fonts/noto-cjk",
    "/usr/share/fonts/truetype/noto", "/usr/share/fonts/noto",           "/usr/share/fonts/truetype",
    "/usr/share/fonts/TTF",           "/usr/share/fonts",                "/usr/local/share/fonts",
    "/usr/local/share/fonts/noto-cjk"};
constexpr std::array<std::string_view, 4> kThaiHebrewFolders = {"/usr/share/fonts/truetype/noto", "/usr/share/fonts/opentype/noto",
                                                                "/usr/share/fonts/truetype", "/usr/share/fonts"};
// Not tied to the platform: the paths are listed everywhere and fail to open where there is no
// such folder. WINDIR is used only when set, not empty and valid UTF-8.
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

// Order of adding is order of preference, since the chains take the first candidate that opens.
struct List {
  std::vector<Candidate> c;
  void add(std::string path, std::uint32_t index = 0) { c.push_back({std::move(path), index}); }
  void win(std::string_view file, std::uint32_t index = 0) { add(windows_fonts() + "\\" + std::string(file), index); }
  // The files under each folder in turn.
  template <std::size_t N>
  void each(const std::array<std::string_view, N>& folders, std::initializer_list<std::string_view> files,
            std::uint32_t index = 0) {
    // A folder is finished before the next begins, so a second-choice file in the first folder
    // comes before the first choice in the second.
    for (auto folder : folders)
      for (auto f : files) add(cat(folder, f), index);
  }
};

// The file names of one cell style: Calibri macOS and Windows, Carlito, Arial macOS and
// Windows, Liberation Sans, DejaVu Sans.
struct CellFiles {
  std::string_view calibri_mac, calibri_win, carlito, arial_mac, arial_win, liberation, dejavu;
};
// Row number is 1 for bold plus 2 for italic; family_candidates, keyword_family and styled use the
// same numbering, so the rows cannot be reordered alone.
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

std::vector<Face> scan_installed_faces() {
  std::vector<Face> faces;
  // A private configuration, not the library's current one, so it is destroyed here. Without it
  // the result is an empty list and the callers fall back on fixed paths.
  FcConfig* cfg = FcInitLoadConfigAndFonts();
  if (cfg) {
    FcPattern* pat = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, nullptr);
    FcFontSet* set = FcFontList(cfg, pat, os);
    for (int i = 0; set && i < set->nfont; ++i) {
      FcPattern* p = set->fonts[i];
      FcChar8* family = nullptr;
      FcChar8* file = nullptr;
      // Only the first family name is taken, so a face with several names is found by that one
      // alone. The strings belong to the set and are copied into Face before it is destroyed.
      if (FcPatternGetString(p, FC_FAMILY, 0, &family) != FcResultMatch ||
          FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch)
        continue;
      // A failed lookup leaves the variable alone, so a face without a weight or slant counts as
      // regular and upright.
      int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
      FcPatternGetInteger(p, FC_INDEX, 0, &index);
      FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(p, FC_SLANT, 0, &slant);
      Face f;
      f.family = reinterpret_cast<const char*>(family);
      f.path = reinterpret_cast<const char*>(file);
      // Variable fonts list named instances above 0xFFFF; the face is the low part.
      f.index = static_cast<std::uint32_t>(index) & 0xFFFF;
      // Fontconfig has a scale of its own, with regular at 80 and bold at 200; converted they are
      // 400 and 700, the scale on which styled tests 400 and 600.
      f.weight = static_cast<float>(FcWeightToOpenType(weight));
      f.italic = slant != FC_SLANT_ROMAN;
      if (core::text::valid_utf8(f.family)) faces.push_back(std::move(f));
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    FcConfigDestroy(cfg);
  }
  return faces;
}

}  // namespace fonts_detail
}  // namespace

using namespace fonts_detail;

// Built on the first call and kept until the program ends, so references stay valid, but a font
// installed later is not seen.
const std::vector<Face>& installed_faces() {
  // The window and printing read the same list; fontconfig is asked once.
  static const std::vector<Face> faces = scan_installed_faces();
  return faces;
}

// Case is ignored for ASCII letters only. The sort puts light before heavy, upright before italic,
// then lower index first, and styled relies on that order when it takes the first match.
std::vector<Face> family_faces(const std::vector<Face>& all, std::string_view family) {
  std::vector<Face> out;
  for (const auto& f : all)
    if (core::text::iequals_ascii(f.family, family)) out.push_back(f);
  std::stable_sort(out.begin(), out.end(), [](const Face& a, const Face& b) {
    // strong_order gives floats a total order even with NaN, which plain < does not;
    // std::stable_sort needs a consistent order.
    auto w = std::strong_order(a.weight, b.weight);
    if (w != 0) return w < 0;
    if (a.italic != b.italic) return !a.italic;
    return a.index < b.index;
  });
  return out;
}

// Gives regular, bold, italic and bold italic, as pointers into faces, which must stay alive and
// unchanged while they are used. An empty list gives four nulls; otherwise none is null, since a
// missing style falls back on another.
std::array<const Face*, 4> styled(const std::vector<Face>& faces) {
  if (faces.empty()) return {};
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
  // Weight is kept before slant: a family with bold and italic but no bold italic gives the bold.
  if (!bold_italic) bold_italic = bold ? bold : italic;
  return {regular, bold ? bold : regular, italic ? italic : regular, bold_italic ? bold_italic : regular};
}

// With HOME unset or not valid UTF-8 the path becomes the machine-wide /Library/Fonts folder.
std::string home_fonts(std::string_view file) {
  const char* home = std::getenv("HOME");
  std::string h = home && core::text::valid_utf8(home) ? std::string(home) : std::string();
  return h + "/Library/Fonts/" + std::string(file);
}

// The paths are not checked here, and an unknown name gives an empty list.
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
    // Carlito has Calibri's widths; tried before Arial, it keeps text as wide as with the real
    // font.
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

HanForms han_forms(std::string_view font) noexcept {
  struct Words {
    HanForms forms;
    std::initializer_list<std::string_view> words;
  };
  // Traditional before simplified: "pingfang tc" is not the simplified face.
  static const Words kWords[] = {
      {HanForms::Japanese,
       {"meiryo", "yu gothic", "yugothic", "yu mincho", "yumincho", "ms gothic", "ms pgothic", "ms ui gothic",
        "ms mincho", "ms pmincho", "hiragino", "osaka", "ipagothic", "ipamincho", "ipapgothic", "ipapmincho",
        "ipaexgothic", "ipaexmincho", "takao", "vl gothic", "biz ud", "ud digi", "kozuka", "sans jp", "serif jp",
        "cjk jp", "\xe3\x83\xa1\xe3\x82\xa4\xe3\x83\xaa\xe3\x82\xaa" /* meiryo */,
        "\xe6\xb8\xb8" /* yu */, "\xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf" /* gothic */,
        "\xe6\x98\x8e\xe6\x9c\x9d" /* mincho */, "\xe3\x83\x92\xe3\x83\xa9\xe3\x82\xae\xe3\x83\x8e" /* hiragino */}},
      {HanForms::Korean,
       {"malgun", "gulim", "dotum", "batang", "gungsuh", "nanum", "apple sd gothic", "applegothic", "sans kr",
        "serif kr", "cjk kr", "\xeb\xa7\x91\xec\x9d\x80" /* malgun */, "\xea\xb5\xb4\xeb\xa6\xbc" /* gulim */,
        "\xeb\x8f\x8b\xec\x9b\x80" /* dotum */, "\xeb\xb0\x94\xed\x83\x95" /* batang */,
        "\xea\xb6\x81\xec\x84\x9c" /* gungsuh */, "\xeb\x82\x98\xeb\x88\x94" /* nanum */}},
      {HanForms::Traditional,
       {"mingliu", "jhenghei", "dfkai", "kaiu", "sans tc", "sans hk", "serif tc", "serif hk", "cjk tc", "cjk hk",
        "pingfang tc", "pingfang hk", "heiti tc", "lihei", "\xe6\x98\x8e\xe9\xab\x94" /* ming (traditional) */,
        "\xe6\xad\xa3\xe9\xbb\x91\xe9\xab\x94" /* jhenghei */, "\xe6\xa8\x99\xe6\xa5\xb7\xe9\xab\x94" /* kai */}},
      {HanForms::Simplified,
       {"simsun", "simhei", "yahei", "kaiti", "fangsong", "dengxian", "pingfang sc", "heiti sc", "stheiti", "stsong",
        "stkaiti", "stfangsong", "sans sc", "serif sc", "cjk sc", "wenquanyi", "wqy",
        "\xe5\xae\x8b\xe4\xbd\x93" /* song */, "\xe9\xbb\x91\xe4\xbd\x93" /* hei */,
        "\xe9\x9b\x85\xe9\xbb\x91" /* yahei */, "\xe6\xa5\xb7\xe4\xbd\x93" /* kai */,
        "\xe4\xbb\xbf\xe5\xae\x8b" /* fangsong */, "\xe7\xad\x89\xe7\xba\xbf" /* dengxian */}},
  };
  // The search is for a word anywhere in the lowered name, and the first group that hits wins:
  // "Noto Sans CJK KR" contains "cjk kr" and gives Korean. A name with no hit gives Unknown, and
  // cell_chain then keeps the caller's choice.
  const std::string n = core::text::ascii_lower(font);
  for (const Words& w : kWords)
    for (std::string_view word : w.words)
      if (n.find(word) != std::string::npos) return w.forms;
  return HanForms::Unknown;
}

std::vector<Candidate> han_candidates(HanForms forms) {
  List l;
  switch (forms) {
    case HanForms::Japanese:
      l.win("YuGothR.ttc");
      l.win("msgothic.ttc");
      l.add(cat(kS, "/ヒラギノ角ゴシック W3.ttc"));
      for (auto folder : kCjkFolders) {
        l.add(cat(folder, "/NotoSansCJKjp-Regular.otf"));
        // The same collection appears in all four lists and the index picks the regional face: 0
        // Japanese, 1 Korean, 2 simplified, 3 traditional. A wrong index would open just as well
        // but draw another region's forms.
        l.add(cat(folder, "/NotoSansCJK-Regular.ttc"), 0);
      }
      break;
    case HanForms::Korean:
      l.win("malgun.ttf");
      l.add(cat(kS, "/AppleSDGothicNeo.ttc"));
      for (auto folder : kCjkFolders) {
        l.add(cat(folder, "/NotoSansCJKkr-Regular.otf"));
        l.add(cat(folder, "/NotoSansCJK-Regular.ttc"), 1);
      }
      break;
    case HanForms::Traditional:
      l.win("msjh.ttc");
      l.win("mingliu.ttc");
      for (auto folder : kCjkFolders) {
        l.add(cat(folder, "/NotoSansCJKtc-Regular.otf"));
        l.add(cat(folder, "/NotoSansCJK-Regular.ttc"), 3);
      }
      break;
    case HanForms::Unknown:
    case HanForms::Simplified:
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
      break;
  }
  return std::move(l.c);
}

std::vector<FallbackGroup> fallback_faces(bool chinese_first) {
  std::vector<FallbackGroup> out;
  out.push_back({"sys-cjk-han-zh", han_candidates(HanForms::Simplified)});
  out.push_back({"sys-cjk-han-ja", han_candidates(HanForms::Japanese)});
  // Han characters are shared between the two, so whichever group comes first decides the forms
  // drawn for them.
  if (!chinese_first) std::swap(out[0], out[1]);
  out.push_back({"sys-cjk-hangul", han_candidates(HanForms::Korean)});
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
  // Arabic and the Indic scripts, one face each; their text is shaped with the face's rules.
  {
    struct Script {
      std::string_view group, windows, noto;
    };
    static constexpr Script kScripts[] = {
        {"sys-arabic", "segoeui.ttf", "/NotoSansArabic-Regular.ttf"},
        {"sys-devanagari", "Nirmala.ttf", "/NotoSansDevanagari-Regular.ttf"},
        {"sys-bengali", "Nirmala.ttf", "/NotoSansBengali-Regular.ttf"},
        {"sys-tamil", "Nirmala.ttf", "/NotoSansTamil-Regular.ttf"},
        {"sys-gujarati", "Nirmala.ttf", "/NotoSansGujarati-Regular.ttf"},
        {"sys-gurmukhi", "Nirmala.ttf", "/NotoSansGurmukhi-Regular.ttf"},
        {"sys-telugu", "Nirmala.ttf", "/NotoSansTelugu-Regular.ttf"},
        {"sys-kannada", "Nirmala.ttf", "/NotoSansKannada-Regular.ttf"},
        {"sys-malayalam", "Nirmala.ttf", "/NotoSansMalayalam-Regular.ttf"},
    };
    // On Windows one file serves all the Indic groups, so fallback_chain takes it for the first
    // and ends the others at once.
    for (const Script& sc : kScripts) {
      List l;
      l.win(sc.windows);
      l.each(kThaiHebrewFolders, {sc.noto});
      out.push_back({std::string(sc.group), std::move(l.c)});
    }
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
  {
    // Emoji in outline, for paper and for a window without a colour emoji face.
    List l;
    l.win("seguiemj.ttf");
    constexpr std::array<std::string_view, 4> symbola = {"/usr/share/fonts/truetype/ancient-scripts",
                                                         "/usr/share/fonts/truetype/symbola", "/usr/share/fonts/TTF",
                                                         "/usr/local/share/fonts"};
    l.each(symbola, {"/Symbola_hint.ttf", "/Symbola.ttf"});
    out.push_back({"sys-emoji", std::move(l.c)});
  }
  return out;
}

std::string_view keyword_family(std::string_view name, bool bold, bool italic) {
  const std::string n = core::text::ascii_lower(name);
  auto has = [&](std::string_view w) { return n.find(w) != std::string::npos; };
  // The tests go from special to general: "DejaVu Sans Mono" is mono, "Noto Serif" is serif, and
  // "MS Sans Serif" holds both words and so stays with the cell families. Bold and italic matter
  // only for those, as mono and serif have one list each.
  if (has("courier") || has("mono") || has("consolas")) return "mono";
  if (has("times") || has("georgia") || has("cambria") || (has("serif") && !has("sans")) || has("garamond"))
    return "serif";
  static constexpr std::string_view kCell[] = {"cell", "cell-bold", "cell-italic", "cell-bold-italic"};
  return kCell[(bold ? 1 : 0) + (italic ? 2 : 0)];
}

std::string_view metric_alias(std::string_view name) noexcept {
  struct Alias {
    std::string_view name, family;
  };
  static constexpr Alias kAliases[] = {
      {"calibri", "Carlito"},
      {"arial", "Liberation Sans"},
      {"helvetica", "Liberation Sans"},
      {"times new roman", "Liberation Serif"},
      {"times", "Liberation Serif"},
      {"courier new", "Liberation Mono"},
      {"courier", "Liberation Mono"},
  };
  for (const Alias& a : kAliases)
    if (core::text::iequals_ascii(name, a.name)) return a.family;
  return {};
}

bool drawable(const Face& face) { return open_face(face.path, face.index) != nullptr; }

std::vector<Face> drawable_faces(std::string_view family) {
  std::vector<Face> out = family_faces(installed_faces(), family);
  // Removed before styled chooses, so a bold that does not open gives way to another face of the
  // family; erase_if keeps the sorted order.
  std::erase_if(out, [](const Face& f) { return !drawable(f); });
  return out;
}

Candidate in_style(const Candidate& c, bool bold, bool italic) {
  if (!bold && !italic) return c;
  const auto& all = installed_faces();
  // The file's family is known only through the installed list, so path and index must match an
  // entry exactly; a file fontconfig does not list stays as it is, without the style.
  const auto it = std::find_if(all.begin(), all.end(), [&](const Face& f) { return f.path == c.path && f.index == c.index; });
  if (it == all.end()) return c;
  const std::vector<Face> faces = drawable_faces(it->family);
  const Face* f = styled(faces)[(bold ? 1 : 0) + (italic ? 2 : 0)];
  return f ? Candidate{f->path, f->index} : c;
}

std::vector<Candidate> fallback_chain(bool bold, bool italic) {
  std::vector<Candidate> out;
  // A file an earlier group took ends a group.
  std::vector<std::string> taken;
  for (const auto& group : fallback_faces(true))
    for (const auto& c : group.candidates) {
      // With one Noto CJK collection as the only CJK font, the simplified group takes it at index
      // 2; the Japanese and Korean groups reach the same path and stop, so the file is listed
      // once.
      if (std::find(taken.begin(), taken.end(), c.path) != taken.end()) break;
      if (open_face(c.path, c.index)) {
        taken.push_back(c.path);
        out.push_back(in_style(c, bold, italic));
        break;
      }
    }
  return out;
}

CellChain cell_chain(std::string_view name, bool bold, bool italic, HanForms han) {
  CellChain out;
  auto add = [&](const Candidate& c) {
    if (std::none_of(out.faces.begin(), out.faces.end(),
                     [&](const Candidate& o) { return o.path == c.path && o.index == c.index; }))
      out.faces.push_back(c);
  };
  auto first_that_opens = [](const std::vector<Candidate>& list) -> std::optional<Candidate> {
    for (const auto& c : list)
      if (open_face(c.path, c.index)) return c;
    return std::nullopt;
  };
  const std::size_t style = (bold ? 1 : 0) + (italic ? 2 : 0);
  std::vector<Face> faces = drawable_faces(name);
  if (faces.empty())
    if (const std::string_view alias = metric_alias(name); !alias.empty()) faces = drawable_faces(alias);
  if (const Face* f = styled(faces)[style]) {
    add({f->path, f->index});
  } else if (auto c = first_that_opens(family_candidates(keyword_family(name, bold, italic)))) {
    add(*c);
  }
  out.own = !out.faces.empty();
  // The font's name outweighs the caller's choice: "MS Gothic" gives Japanese forms even when
  // simplified was asked for.
  if (const HanForms own = han_forms(name); own != HanForms::Unknown) han = own;
  // Must come before the fallback chain, which starts with simplified forms; added later, a
  // Japanese cell would have simplified forms first.
  if (auto c = first_that_opens(han_candidates(han))) add(in_style(*c, bold, italic));
  for (const auto& c : fallback_chain(bold, italic)) add(c);
  return out;
}

}  // namespace engine::fonts
