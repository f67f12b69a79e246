/*
 * Reads and writes the feature property bags that mark a cell format as a checkbox. Bags refer to
 * each other by position, so reading follows a chain of links from the complements list down to a
 * Checkbox bag and yields one flag per complement. A cell format then names a complement by index,
 * and that index is looked up in the flags. The two writers produce a matching pair for a single
 * checkbox complement.
 */
#include "xlsx/feature_bags.h"

#include <charconv>
#include <optional>

#include "core/text.h"

namespace xlsx::feature_bags {

namespace {

bool has_type(const xml::El& bag, std::string_view type) {
  auto t = bag.attr("type");
  return t && *t == type;
}

}  // namespace

std::vector<std::uint8_t> checkbox_complements(const xml::El& root) {
  std::vector<const xml::El*> bags;
  for (const auto& b : root.kids("bag")) bags.push_back(&b);
  const xml::El* top = nullptr;
  for (const auto* b : bags)
    if (has_type(*b, "XFComplements")) {
      top = b;
      break;
    }
  if (!top) return {};
  const xml::El* mapped = nullptr;
  for (const auto& a : top->kids("a"))
    if (a.attr("k") == "MappedFeaturePropertyBags") {
      mapped = &a;
      break;
    }
  if (!mapped) return {};

  // The bag a link names, when it has the type the chain needs at that step.
  auto bag_at = [&](std::string_view text, std::string_view type) -> const xml::El* {
    auto n = xml::parse_index(text);
    // A link that isn't a number, points past the last bag or lands on another type ends the chain
    // as null, which link() passes on.
    if (!n || *n >= bags.size() || !has_type(*bags[*n], type)) return nullptr;
    return bags[*n];
  };
  auto link = [&](const xml::El* bag, std::string_view key, std::string_view type) -> const xml::El* {
    if (!bag) return nullptr;
    for (const auto& id : bag->kids("bagId"))
      if (id.attr("k") == key) return bag_at(id.text, type);
    return nullptr;
  };
  std::vector<std::uint8_t> flags;
  // A broken chain still pushes a 0, because a format's index counts positions in this list;
  // skipping one would shift all later flags.
  for (const auto& id : mapped->kids("bagId")) {
    if (flags.size() >= kMaxComplements) break;
    const xml::El* complement = bag_at(id.text, "XFComplement");
    const xml::El* controls = link(complement, "XFControls", "XFControls");
    flags.push_back(link(controls, "CellControl", "Checkbox") != nullptr);
  }
  return flags;
}

bool xf_is_checkbox(const xml::El& xf, std::span<const std::uint8_t> flags) {
  const xml::El* ext_list = xf.child("extLst");
  if (!ext_list) return false;
  for (const auto& ext : ext_list->kids("ext")) {
    auto uri = ext.attr("uri");
    if (!uri || !core::text::iequals_ascii(*uri, kExtUri)) continue;
    const xml::El* c = ext.child("xfComplement");
    if (!c) continue;
    // A missing, malformed or out-of-range index doesn't end the search; a later ext may still
    // match.
    auto i = c->attr("i") ? xml::parse_index(*c->attr("i")) : std::nullopt;
    if (i && *i < flags.size() && flags[*i]) return true;
  }
  return false;
}

// Index 0 is the only entry in the list part_text writes, so the two must change together.
std::string checkbox_ext() {
  return "<extLst><ext uri=\"" + std::string(kExtUri) + "\" xmlns:xfpb=\"" + std::string(kNamespace) +
         "\"><xfpb:xfComplement i=\"0\"/></ext></extLst>";
}

// The numbers are bag positions: complement 2 links to controls 1, which links to checkbox 0.
// Reordering the bags means renumbering the links.
std::string part_text() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<FeaturePropertyBags xmlns=\"" +
         std::string(kNamespace) +
         "\" count=\"4\"><bag type=\"Checkbox\"/><bag type=\"XFControls\"><bagId k=\"CellControl\">0</bagId></bag>"
         "<bag type=\"XFComplement\"><bagId k=\"XFControls\">1</bagId></bag><bag type=\"XFComplements\">"
         "<a k=\"MappedFeaturePropertyBags\"><bagId>2</bagId></a></bag></FeaturePropertyBags>";
}

}  // namespace xlsx::feature_bags
