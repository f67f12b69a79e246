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
// Order matters: "ui" stands before "ui-bold" and "cell" before its variants. A variant without a
// face of its own borrows "sys-ui" or "sys-cell", and a key whose data is not loaded by then is
// erased from the chain.
constexpr std::array<std::string_view, 8> kFamilies = {"ui", "ui-bold", "cell", "cell-bold", "cell-italic", "cell-bold-italic",
                                                       "serif", "mono"};

void add_unique(std::vector<std::string>& keys, const std::string& key) {
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
}

}  // namespace

// Candidates are tried in the order given and the first that reads and parses wins. A file that
// cannot be read is passed over silently, while one that cannot be parsed is logged. The em height
// stored here also tells drop_unparseable_fonts that the face needs no second check.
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
  // Bad keys are collected first, since erasing the current entry inside the loop would invalidate
  // its iterator. They are then removed from the chains too, so that no family names a face that
  // was dropped.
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
      // Passed as a list of one, so that each path is compared with the loaded ones before it is
      // tried, and the path that succeeded is known.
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
    // The chain runs from the family's own or borrowed face through the default faces to the
    // fallback groups.
    const auto& tail = family == "mono" ? monospace : proportional;
    keys.insert(keys.end(), tail.begin(), tail.end());
    keys.insert(keys.end(), fallback_names.begin(), fallback_names.end());
    std::erase_if(keys, [&](const std::string& k) { return !defs.font_data.contains(k); });
    defs.families[std::string(family)] = std::move(keys);
    defined.emplace_back(family);
  }

  // Each workbook font draws in the chain of faces it prints in: the same face for each
  // character on screen and on paper, at the size paper gives it.
  if (fonts::catalog_ready()) {
    const auto han = language == i18n::Language::Ja ? engine::fonts::HanForms::Japanese : engine::fonts::HanForms::Unknown;
    std::vector<std::string> names;
    for (const auto& name : workbook_fonts) {
      const std::string lower = core::text::ascii_lower(name);
      if (std::find(names.begin(), names.end(), lower) != names.end()) continue;
      // Names that differ only in ASCII case are bound once, under the first spelling met.
      names.push_back(lower);
      for (auto& made : fonts::bind_chain(defs, name, han, files)) {
        defs.em_sized.insert(made);
        defined.push_back(std::move(made));
      }
    }
  }

  if (defs.font_data.contains("sys-cell")) {
    for (std::string_view family : {"ui", "ui-bold", "serif", "mono"}) {
      auto& keys = defs.families[std::string(family)];
      if (std::find(keys.begin(), keys.end(), "sys-cell") != keys.end()) continue;
      // The cell face goes in before the first fallback face, or at the end when there is none. A
      // chain of "sys-mono", defaults, fallbacks becomes "sys-mono", defaults, "sys-cell",
      // fallbacks.
      auto at = std::find_if(keys.begin(), keys.end(), [&](const std::string& k) {
        return std::find(fallback_names.begin(), fallback_names.end(), k) != fallback_names.end();
      });
      keys.insert(at, "sys-cell");
    }
  }
  for (auto family : kFamilies)
    if (family.starts_with("cell")) defs.em_sized.emplace(family);
  // Copied only now, so that the default proportional family also gets the cell face inserted
  // above.
  defs.families[std::string(FontDefinitions::kProportional)] = defs.families["ui"];
  // Runs once the chains are complete and before the bound names are gathered, because removing a
  // face can leave a chain empty, and such a family must not be reported as bound.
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
  // A bold upright font "Foo" gives "fnt:Foo:bn". When that name is not bound, the keyword family
  // for the same style stands in.
  std::string bound = "fnt:" + std::string(font_name) + ":" + (bold ? "b" : "n") + (italic ? "i" : "n");
  if (fonts::is_bound(bound)) return bound;
  return std::string(engine::fonts::keyword_family(font_name, bold, italic));
}

platform::FontRef ui_font(float size) { return {"ui", size}; }

}  // namespace ui::theme
