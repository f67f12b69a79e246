/*
 * Holds the list of installed font faces for the whole process and answers family queries from it,
 * from any thread. The list is published once through an atomic pointer, by whichever of
 * `set_catalog` and `load_catalog` comes first; until then queries return nothing, or just the
 * built-in family names. `bind_chain` turns a font name into font data and families in the
 * caller's definitions. It does not record them as bound: `is_bound` reports only the names last
 * handed to `set_bound`, kept apart under a lock.
 */
#include "ui/fonts.h"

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

// Goes from null to a list once and is never replaced or freed, so a reader may keep using the
// pointer without a lock.
std::atomic<const std::vector<Face>*> g_catalog{nullptr};

using NameSet = std::set<std::string, std::less<>>;
struct Bound {
  std::shared_mutex mu;
  // Starts as an empty set, not null, so `is_bound` can look into it before the first `set_bound`.
  std::shared_ptr<const NameSet> names = std::make_shared<const NameSet>();
};
Bound& bound() {
  static Bound b;
  return b;
}

// The acquire pairs with the release in the exchange that publishes the list: whoever sees the
// pointer also sees the filled vector.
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
  // When a list is already published the exchange fails, and the copy made here is still ours to
  // delete.
  if (g_catalog.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return true;
  delete fresh;
  return false;
}

void load_catalog() {
  // Only saves listing the faces again; the exchange below decides who publishes.
  if (catalog_ready()) return;
  // The list printing reads too: whichever asks first has the machine's faces listed.
  const std::vector<Face>& faces = engine::fonts::installed_faces();
  const std::vector<Face>* expected = nullptr;
  if (g_catalog.compare_exchange_strong(expected, &faces, std::memory_order_acq_rel))
    ui::log::info(kTarget, std::to_string(faces.size()) + " installed font faces");
}

void load_catalog_in_background() {
  try {
    std::thread(load_catalog).detach();
  } catch (...) {
    ui::log::warn(kTarget, "no thread for the font catalogue; installed workbook fonts stay unbound");
  }
}

std::vector<Face> faces_of(std::string_view family) {
  const auto* c = catalog();
  return c ? engine::fonts::family_faces(*c, family) : std::vector<Face>{};
}

// Returns the catalogue's spelling, not the caller's: "arial" and "ARIAL" together give one
// "Arial" if that is how the face is listed.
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
  // Seeded with the built-in names, so an installed face of the same family is not listed twice.
  std::set<std::string> have;
  for (const auto& n : out) have.insert(lower(n));
  std::vector<std::string> names;
  names.reserve(c->size());
  for (const auto& f : *c) names.push_back(f.family);
  // Sorting puts the faces of one family side by side, so the loop can skip repeats by looking at
  // the previous name. The built-in names stay in front, unsorted.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0 && core::text::iequals_ascii(names[i], names[i - 1])) continue;
    if (have.insert(lower(names[i])).second) out.push_back(names[i]);
  }
  return out;
}

std::vector<std::string> bind_chain(platform::FontDefinitions& defs, std::string_view name, engine::fonts::HanForms han,
                                    platform::FileCache& files) {
  std::vector<std::string> made;
  if (!catalog_ready()) return made;
  // First letter is weight, second is slant: "bn" is bold upright, "ni" regular italic.
  for (const char* letters : {"nn", "bn", "ni", "bi"}) {
    const bool bold = letters[0] == 'b', italic = letters[1] == 'i';
    std::vector<std::string> keys;
    for (const auto& c : engine::fonts::cell_chain(name, bold, italic, han).faces) {
      // The full path and face index keep apart files of the same name in different folders and
      // faces within one file. A face already in `font_data` is reused without reading its file
      // again.
      std::string key = "fnt-src:" + file_name(c.path) + ":" + std::to_string(c.index) + ":" + c.path;
      if (!defs.font_data.contains(key)) {
        auto bytes = files.read(c.path);
        // A face that cannot be read or measured is left out, and the rest of the chain keeps its
        // order.
        if (!bytes) continue;
        platform::FontData data{std::move(bytes), c.index, c.path};
        const auto em = platform::face_em_height(data);
        if (!em) continue;
        data.em_height = *em;
        defs.font_data.emplace(key, std::move(data));
      }
      keys.push_back(std::move(key));
    }
    // A style with no usable face gets no family, so the result can hold fewer than four names.
    if (keys.empty()) continue;
    std::string family = "fnt:" + std::string(name) + ":" + letters;
    defs.families[family] = std::move(keys);
    made.push_back(std::move(family));
  }
  return made;
}

bool is_bound(std::string_view family) {
  auto& b = bound();
  std::shared_lock lock(b.mu);
  return b.names->find(family) != b.names->end();
}

void set_bound(std::vector<std::string> names) {
  // Built before the lock is taken, so readers wait only for the pointer's replacement. The new
  // names replace the old set rather than adding to it.
  auto fresh = std::make_shared<const NameSet>(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
  auto& b = bound();
  std::unique_lock lock(b.mu);
  b.names = std::move(fresh);
}

}  // namespace ui::fonts
