/*
 * Puts Preserved records back into a package being saved. Parts come first, since write_parts
 * gives them their new names; attach then adds the relationships under those names and returns a
 * map from old to new ids; only then can map_rel_ids adapt the kept fragments. Package-level
 * relationships wait in out.kept until write_package_rels adds them. For a sheet, SheetKept::write
 * does the first two steps and stores both maps for its other methods. The kept VML goes out alone
 * or merged with the notes' drawing.
 */
#include <algorithm>
#include <array>

#include "core/text.h"
#include "xlsx/package.h"
#include "xlsx/passthrough.h"

namespace xlsx::write {

namespace {
// These are matched as prefixes of the lower-cased name, so entries must be lower case.
constexpr std::array<std::string_view, 11> kKnownFolders = {
    "customui/",          "customxml/",      "docprops/custom.xml", "xl/externallinks/",
    "xl/connections.xml", "xl/querytables/", "xl/ctrlprops/",       "xl/embeddings/",
    "xl/activex/",        "xl/webextensions/", "xl/printersettings/"};
}  // namespace

// Picks the name a kept part is written under. In a known folder the first claim keeps the
// original name and a later one gets a number, so oleObject1.bin becomes oleObject1_1.bin when the
// counter reaches 1. Elsewhere image1.png becomes kept1.png in the same folder. Used names are
// compared in lower case.
std::string KeptOut::claim(std::string_view name) {
  const std::string n = core::text::ascii_lower(name);
  const bool known = std::any_of(kKnownFolders.begin(), kKnownFolders.end(),
                                 [&n](std::string_view f) { return n.starts_with(f); });
  if (known && used.insert(n).second) return std::string(name);
  auto [dir, file] = package::split_dir(name);
  // split_dir drops leading "/"; keep the directory as read otherwise.
  std::string ext, stem(file);
  if (auto dot = file.rfind('.'); dot != std::string_view::npos) {
    ext = std::string(file.substr(dot));
    stem = std::string(file.substr(0, dot));
  }
  const std::string base = known ? stem + "_" : std::string("kept");
  while (true) {
    if (counter < 0xFFFFFFFFu) ++counter;
    std::string candidate = base + std::to_string(counter) + ext;
    if (!dir.empty()) candidate = std::string(dir) + "/" + candidate;
    if (counter == 0xFFFFFFFFu || used.insert(core::text::ascii_lower(candidate)).second) return candidate;
  }
}

}  // namespace xlsx::write

namespace xlsx::passthrough {

namespace {

std::string rels_part_name(std::string_view name) {
  auto [dir, file] = package::split_dir(name);
  if (dir.empty()) return "_rels/" + std::string(file) + ".rels";
  return std::string(dir) + "/_rels/" + std::string(file) + ".rels";
}

std::string bytes_text(const PreservedPart& p) {
  return p.data ? std::string(p.data->begin(), p.data->end()) : std::string();
}

std::optional<std::string> remap(const IdMap& ids, std::string_view old) {
  auto it = ids.find(std::string(old));
  if (it == ids.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// Names are settled for all parts before the first is written, because a part's relationships may
// point to one further down the list.
NameMap write_parts(write::Out& out, const std::vector<PreservedPart>& parts) {
  NameMap names;
  for (const auto& p : parts) {
    std::string key = package::normalize(p.name);
    if (!names.contains(key)) {
      std::string fresh = out.kept.claim(p.name);
      // A name a writer of the model already used is not taken over.
      while (out.taken.contains(package::normalize(fresh))) fresh = out.kept.claim("kept/" + fresh);
      names.emplace(std::move(key), std::move(fresh));
    }
  }
  std::unordered_set<std::string> written;
  for (const auto& p : parts) {
    const std::string& name = names.at(package::normalize(p.name));
    // Parts whose names normalize alike share one new name, and only the first is written.
    if (!written.insert(name).second) continue;
    if (!out.part(name, p.content_type, bytes_text(p))) continue;
    if (!p.rels.empty()) out.part(rels_part_name(name), "", part_rels_xml(p.rels, names));
  }
  return names;
}

// Internal targets start with a slash, so they resolve the same from any folder. A target that was
// not written gives no value, and callers then omit the relationship.
std::optional<std::string> rel_target(const PreservedRel& rel, const NameMap& names) {
  if (rel.external) return rel.target;
  auto it = names.find(package::normalize(rel.target));
  if (it == names.end()) return std::nullopt;
  return "/" + it->second;
}

std::string part_rels_xml(const std::vector<PreservedRel>& rels, const NameMap& names) {
  std::string out(write::kDecl);
  out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& r : rels) {
    auto target = rel_target(r, names);
    if (!target) continue;
    out += "<Relationship Id=\"" + xml::esc_attr(r.id) + "\" Type=\"" + xml::esc_attr(r.rel_type) + "\" Target=\"" +
           xml::esc_attr(*target) + '"';
    if (r.external) out += " TargetMode=\"External\"";
    out += "/>";
  }
  out += "</Relationships>";
  return out;
}

// A relationship without a target gets no entry in the map, which makes map_rel_ids reject a
// fragment that uses it.
IdMap attach(write::Rels& rels, const std::vector<PreservedRel>& kept, const NameMap& names) {
  IdMap ids;
  for (const auto& r : kept) {
    auto target = rel_target(r, names);
    if (!target) continue;
    ids[r.id] = rels.add_raw(r.rel_type, *target, r.external);
  }
  return ids;
}

std::string write_workbook(const model::workbook::Workbook& wb, write::Rels& rels, write::Out& out) {
  if (!wb.preserved) return {};
  const Preserved& p = *wb.preserved;
  NameMap names = write_parts(out, p.parts);
  IdMap ids = attach(rels, p.rels, names);
  for (const auto& r : p.package_rels)
    if (auto target = rel_target(r, names)) out.kept.package_rels.emplace_back(r.rel_type, *target, r.external);
  std::string text;
  for (const auto& x : p.xml) {
    if (x.name != "externalReferences") continue;
    if (auto t = map_rel_ids(x.xml, [&ids](std::string_view old) { return remap(ids, old); })) text += *t;
  }
  return text;
}

void write_package_rels(write::Rels& rels, write::Out& out) {
  // The list is cleared afterwards, so a second call adds nothing twice.
  for (auto& [type, target, external] : out.kept.package_rels) rels.add_raw(type, target, external);
  out.kept.package_rels.clear();
}

SheetKept SheetKept::write(const model::sheet::Sheet& sheet, write::Rels& rels, write::Out& out) {
  SheetKept k;
  if (!sheet.preserved) return k;
  k.kept = sheet.preserved;
  // Each sheet has its own name map, so a part kept for two sheets is written once for each.
  k.names = write_parts(out, k.kept->parts);
  k.ids = attach(rels, k.kept->rels, k.names);
  return k;
}

std::optional<std::string> SheetKept::page_setup_id() const {
  if (!kept) return std::nullopt;
  for (const auto& x : kept->xml)
    if (x.name == "pageSetup") return remap(ids, x.xml);
  return std::nullopt;
}

std::string SheetKept::elements() const {
  if (!kept) return {};
  std::string text;
  // The worksheet schema fixes the order of these elements, whatever order they were read in.
  for (std::string_view group : {"picture", "oleObjects", "controls"})
    for (const auto& x : kept->xml)
      if (x.name == group)
        if (auto t = map_rel_ids(x.xml, [this](std::string_view old) { return remap(ids, old); })) text += *t;
  return text;
}

void SheetKept::write_vml_rels(const std::vector<PreservedRel>& rels, std::string_view part, write::Out& out) const {
  if (rels.empty()) return;
  out.part(rels_part_name(part), "", part_rels_xml(rels, names));
}

// Writes the kept VML as a drawing of its own and returns the id for the sheet's reference to it.
std::optional<std::string> SheetKept::lone_vml(write::Rels& rels, write::Out& out) const {
  if (!kept || !kept->vml) return std::nullopt;
  std::string name = out.kept.claim(kept->vml->name);
  if (!out.part(name, "application/vnd.openxmlformats-officedocument.vmlDrawing", bytes_text(*kept->vml)))
    return std::nullopt;
  write_vml_rels(kept->vml->rels, name, out);
  return rels.add("vmlDrawing", "/" + name);
}

// Merges the notes' drawing w into the kept one: the kept text up to its last closing xml tag,
// then the shapes of w under new ids, then the rest. Without that closing tag w is returned
// unchanged.
std::string SheetKept::notes_vml(std::string w, std::string_view part, write::Out& out) const {
  if (!kept || !kept->vml) return w;
  write_vml_rels(kept->vml->rels, part, out);
  std::string k;
  {
    const std::string raw = bytes_text(*kept->vml);
    std::size_t i = 0;
    while (i < raw.size()) {
      std::size_t start = i;
      char32_t cp = core::text::next_cp(raw, i);
      if (cp == 0xFFFD && !(raw.compare(start, 3, "\xEF\xBF\xBD") == 0)) core::text::append_utf8(k, 0xFFFD);
      else k.append(raw, start, i - start);
    }
  }
  const std::size_t e = k.rfind("</xml>");
  if (e == std::string::npos) return w;
  // Shape ids are handed out in blocks of 1024. If the largest kept number is 1025, b becomes 2
  // and the new shapes start at 2049. Reading at most 18 digits keeps v within 64 bits.
  std::uint64_t largest = 0;
  bool any = false;
  for (std::size_t pos = k.find("_x0000_s"); pos != std::string::npos; pos = k.find("_x0000_s", pos + 1)) {
    std::size_t d = pos + 8;
    std::uint64_t v = 0;
    std::size_t digits = 0;
    while (d < k.size() && digits < 18 && k[d] >= '0' && k[d] <= '9') v = v * 10 + std::uint64_t(k[d++] - '0'), ++digits;
    if (digits) {
      largest = any ? std::max(largest, v) : v;
      any = true;
    }
  }
  const std::uint64_t b = any ? largest / 1024 + 1 : 1;
  std::string m;
  // The notes' shape type is copied only if the kept text lacks it, as its id must not occur
  // twice.
  if (k.find("id=\"_x0000_t202\"") == std::string::npos) {
    auto s = w.find("<v:shapetype");
    auto t = s == std::string::npos ? s : w.find("</v:shapetype>", s);
    if (t != std::string::npos) m += w.substr(s, t + 14 - s);
  }
  std::uint64_t i = 0;
  for (auto [s, t] : shape_spans(w)) {
    ++i;
    std::string span = w.substr(s, t - s);
    // Both tests guard against wrapping past 64 bits and settle on the largest value instead.
    const std::uint64_t n = b >= (1ull << 54) ? ~0ull : (1024 * b > ~0ull - i ? ~0ull : 1024 * b + i);
    auto id = span.find("id=\"_x0000_s");
    if (id != std::string::npos) {
      auto q = span.find('"', id + 4);
      if (q != std::string::npos) span = span.substr(0, id) + "id=\"_x0000_s" + std::to_string(n) + "\"" + span.substr(q + 1);
    }
    m += span;
  }
  std::string t = k.substr(0, e);
  // The idmap lists the blocks in use, so the new one is added: "1" becomes "1,2". Only the copied
  // head changes, so e still fits k.
  if (auto idmap = t.find("<o:idmap"); idmap != std::string::npos)
    if (auto data = t.find("data=\"", idmap); data != std::string::npos)
      if (auto q = t.find('"', data + 6); q != std::string::npos) t.insert(q, "," + std::to_string(b));
  return t + m + k.substr(e);
}

}  // namespace xlsx::passthrough
