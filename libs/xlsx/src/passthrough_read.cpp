/*
 * Gathers the parts and XML fragments of an opened workbook that the model does not rewrite, and
 * packs them into Preserved records. The workbook and sheet readers choose relationships by kind
 * and pass them to keep, which walks the parts reachable from them and copies their bytes, content
 * types and relationships. The reader has to come from create, since keep looks up content types
 * loaded there, and its byte and part budgets run down across calls. When keep fails, the item
 * concerned is dropped with a warning and reading goes on.
 */
#include <algorithm>
#include <array>
#include <deque>

#include "core/text.h"
#include "xlsx/package.h"
#include "xlsx/passthrough.h"
#include "xlsx/read.h"

namespace xlsx::passthrough {

namespace {

// A fragment marks its relationship ids with a prefix bound to one of these two namespaces, and
// map_rel_ids accepts either. The fragment built in workbook uses the transitional one.
constexpr std::string_view kTransitionalRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kStrictRel = "http://purl.oclc.org/ooxml/officeDocument/relationships";
constexpr std::string_view kVmlType = "application/vnd.openxmlformats-officedocument.vmlDrawing";

// Kinds of relationship whose parts keep must refuse. Entries have to be lower case, because
// rewritten lowers the kind before comparing and a mixed-case entry would never match.
constexpr std::array<std::string_view, 40> kModelKinds = {
    "officedocument", "core-properties", "extended-properties", "worksheet", "chartsheet", "dialogsheet",
    "xlmacrosheet", "drawing", "chart", "chartex", "chartstyle", "chartcolorstyle", "chartusershapes", "table",
    "pivottable", "pivotcachedefinition", "pivotcacherecords", "comments", "vmldrawing", "threadedcomment",
    "person", "sharedstrings", "styles", "theme", "sheetmetadata", "calcchain", "vbaproject", "rdrichvalue",
    "rdrichvaluestructure", "rdrichvaluetypes", "rdrichvaluewebimage", "rdarray", "rdsupportingpropertybag",
    "rdsupportingpropertybagstructure", "richvaluerel", "slicer", "slicercache", "timeline", "timelinecache",
    "powerpivotdata"};

// Takes what follows the last slash, so a type ending in "/relationships/customXml" gives
// "customXml" whichever namespace it starts with. A type without a slash is its own kind.
std::string_view kind_of(std::string_view type) {
  auto slash = type.rfind('/');
  return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Drops the prefix up to the first colon, so "x:controls" and "controls" compare equal.
std::string_view local(std::string_view qname) {
  auto colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

bool is_space(char32_t c) { return core::text::is_white_space(c); }

// Adds the root's declarations a fragment lacks, right after its element name.
std::string complete(std::string_view text, const std::vector<std::pair<std::string, std::string>>& decls) {
  // Starts past the opening bracket and stops where the element name ends. For a picture tag with
  // attributes i ends at 8, just after the name, and the declarations go in there.
  std::size_t i = 1;
  while (i < text.size()) {
    std::size_t at = i;
    char32_t cp = core::text::next_cp(text, i);
    if (is_space(cp) || cp == '/' || cp == '>') {
      i = at;
      break;
    }
  }
  // Only the start tag is searched. A prefix it already declares is skipped, since declaring it
  // twice on one element would make the XML malformed.
  const std::string_view start = text.substr(0, text.find('>'));
  std::string insert;
  for (const auto& [prefix, uri] : decls)
    if (start.find("xmlns:" + prefix + "=") == std::string_view::npos)
      insert += " xmlns:" + prefix + "=\"" + uri + "\"";
  return std::string(text.substr(0, i)) + insert + std::string(text.substr(i));
}

}  // namespace

bool is_kind(const PreservedRel& rel, std::initializer_list<std::string_view> kinds) {
  const std::string_view k = kind_of(rel.rel_type);
  return std::any_of(kinds.begin(), kinds.end(), [k](std::string_view w) { return core::text::iequals_ascii(k, w); });
}

bool rewritten(const PreservedRel& rel) {
  // An external relationship names no part in the package, so it cannot clash with one the model
  // writes.
  if (rel.external) return false;
  const std::string k = core::text::ascii_lower(kind_of(rel.rel_type));
  return std::find(kModelKinds.begin(), kModelKinds.end(), k) != kModelKinds.end();
}

// Reads the relationships of one part, for example from xl/_rels/workbook.xml.rels for
// xl/workbook.xml, or from _rels/.rels for the empty name. A part without such a file yields an
// empty list, while an unreadable or damaged file is an error.
std::expected<std::vector<PreservedRel>, std::string> raw_rels(read::Ctx& ctx, std::string_view part) {
  auto [dir, file] = package::split_dir(part);
  const std::string name =
      dir.empty() ? "_rels/" + std::string(file) + ".rels" : std::string(dir) + "/_rels/" + std::string(file) + ".rels";
  auto bytes = ctx.package->read_limited(name, 16'777'216);
  if (!bytes) return std::unexpected(bytes.error().display());
  std::vector<PreservedRel> out;
  if (!*bytes) return out;
  auto root = xml::parse(std::span<const std::uint8_t>((*bytes)->data(), (*bytes)->size()));
  if (!root) return std::unexpected(name + ": " + root.error().display());
  for (const auto& r : root->kids("Relationship")) {
    if (out.size() >= 10'000) return std::unexpected(name + ": too many relationships");
    auto id = r.attr("Id");
    auto target = r.attr("Target");
    // An entry without an id or a target is passed over, as nothing could refer to it or be
    // reached through it.
    if (!id || !target) continue;
    auto mode = r.attr("TargetMode");
    const bool external = mode && mode->size() == 8 && core::text::iequals_ascii(*mode, "external");
    // Internal targets are resolved against the folder of the source part, so callers can read
    // them directly. External ones stay as written.
    out.push_back({std::string(*id), std::string(r.attr("Type").value_or("")),
                   external ? std::string(*target) : package::resolve(dir, *target), external});
  }
  return out;
}

// Decides once whether keeping is possible and loads the content type tables. A Strict workbook,
// or a package whose content type list is missing or damaged, yields a reader with enabled off,
// and workbook and sheet then return null.
KeptReader KeptReader::create(read::Ctx& ctx) {
  KeptReader k;
  if (auto top = raw_rels(ctx, "")) {
    for (const auto& r : *top)
      if (r.rel_type.size() >= 21 && r.rel_type.starts_with("http://purl.oclc.org/")) {
        k.strict = true;
        k.enabled = false;
      }
  }
  auto bytes = ctx.package->read_limited("[Content_Types].xml", 16'777'216);
  if (!bytes || !*bytes) {
    k.enabled = false;
    return k;
  }
  auto root = xml::parse(std::span<const std::uint8_t>((*bytes)->data(), (*bytes)->size()));
  if (!root) {
    k.enabled = false;
    return k;
  }
  // Defaults are stored by lower-cased extension and overrides by normalized part name. The lookup
  // of overrides in keep relies on its key being normalized the same way.
  for (const auto& d : root->kids("Default"))
    if (auto ext = d.attr("Extension"), ct = d.attr("ContentType"); ext && ct)
      k.defaults[core::text::ascii_lower(*ext)] = std::string(*ct);
  for (const auto& o : root->kids("Override"))
    if (auto pn = o.attr("PartName"), ct = o.attr("ContentType"); pn && ct)
      k.overrides[package::normalize(*pn)] = std::string(*ct);
  return k;
}

// All or nothing for the whole of start: parts and names are collected in local copies and reach
// dest and seen only after every walk has succeeded. After an error the caller can therefore drop
// the item and go on using dest. Each internal relationship gets its own breadth-first walk.
std::expected<void, std::string> KeptReader::keep(read::Ctx& ctx, Preserved& dest,
                                                  const std::vector<PreservedRel>& start,
                                                  std::unordered_set<std::string>& seen) {
  auto local_seen = seen;
  std::vector<PreservedPart> result;
  // Walks that complete keep their share of the budgets even when a later one fails.
  std::uint64_t& bytes_left = byte_budget;
  std::uint64_t& parts_left = part_budget;
  for (const auto& rel : start) {
    if (rel.external) continue;
    // Copying a part that the model also writes would put two versions of it in the package, so
    // meeting one, here or deeper in the walk, rejects the whole call.
    if (rewritten(rel)) return std::unexpected("it refers to " + std::string(kind_of(rel.rel_type)));
    std::deque<std::pair<std::string, int>> queue{{rel.target, 0}};
    std::unordered_set<std::string> visited;
    std::vector<PreservedPart> fresh;
    std::uint64_t sum = 0;
    while (!queue.empty()) {
      auto [target, depth] = queue.front();
      queue.pop_front();
      const std::string key = package::normalize(target);
      // Skips parts kept earlier as well as ones met in this walk, which is what ends cycles. It
      // comes before the depth check so that a link back to a known part does not count as
      // nesting.
      if (local_seen.contains(key) || !visited.insert(key).second) continue;
      // Targets in start have depth 0, so a chain of 17 parts is accepted and an 18th is refused.
      if (depth > 16) return std::unexpected("its relationships are nested too deeply");
      // Tested before the part is added: with two parts left in the budget, the third one fails.
      if (fresh.size() >= parts_left) return std::unexpected("it has too many parts");
      std::string type;
      // An override for the exact part wins over the default for its extension. A part with
      // neither is refused, because the type is stored with the part for writing it again.
      if (auto o = overrides.find(key); o != overrides.end()) {
        type = o->second;
      } else {
        auto [dir, file] = package::split_dir(key);
        auto dot = file.rfind('.');
        if (dot != std::string_view::npos)
          if (auto d = defaults.find(std::string(file.substr(dot + 1))); d != defaults.end()) type = d->second;
        if (type.empty()) return std::unexpected(target + " has no content type");
      }
      auto data = ctx.package->read_limited(target, 67'108'864);
      if (!data) return std::unexpected(data.error().display());
      if (!*data) return std::unexpected(target + " is missing");
      sum += (*data)->size();
      if (sum > bytes_left) return std::unexpected("it is too large");
      auto rels = raw_rels(ctx, target);
      if (!rels) return std::unexpected(rels.error());
      for (const auto& r : *rels) {
        // External targets stay in the part's relationship list but are not followed.
        if (r.external) continue;
        if (rewritten(r)) return std::unexpected("it refers to " + std::string(kind_of(r.rel_type)));
        queue.emplace_back(r.target, depth + 1);
      }
      fresh.push_back({target, type, std::move(*rels),
                       std::make_shared<const std::vector<std::uint8_t>>((*data)->begin(), (*data)->end())});
    }
    // Both names are references to the members, so the next walk and later calls start from the
    // reduced amounts.
    bytes_left -= std::min(bytes_left, sum);
    parts_left -= std::min<std::uint64_t>(parts_left, fresh.size());
    for (auto& p : fresh) {
      local_seen.insert(package::normalize(p.name));
      result.push_back(std::move(p));
    }
  }
  for (auto& p : result) dest.parts.push_back(std::move(p));
  seen = std::move(local_seen);
  // Relationships are recorded even when their part was already in seen, because fragments look
  // them up by id. An id that dest already holds is not added again.
  for (const auto& rel : start)
    if (std::none_of(dest.rels.begin(), dest.rels.end(), [&rel](const PreservedRel& r) { return r.id == rel.id; }))
      dest.rels.push_back(rel);
  return {};
}

std::shared_ptr<const Preserved> KeptReader::workbook(read::Ctx& ctx, std::string_view part, const xml::El& root) {
  if (!enabled) {
    if (strict)
      ctx.report.warn(
          "unmodelled content of a Strict Open XML workbook (custom XML, links, controls\u2026) is not kept on save");
    return nullptr;
  }
  Preserved p;
  std::unordered_set<std::string> seen;
  if (auto top = raw_rels(ctx, "")) {
    for (const auto& r : *top) {
      if (!is_kind(r, {"custom-properties", "extensibility", "webextensiontaskpanes"})) continue;
      // The scratch record keeps the package's relationships apart from the workbook's. Both may
      // use an id such as rId1, and keep would take the second one for a duplicate.
      Preserved scratch;
      if (auto ok = keep(ctx, scratch, {r}, seen)) {
        for (auto& x : scratch.parts) p.parts.push_back(std::move(x));
        for (auto& x : scratch.rels) p.package_rels.push_back(std::move(x));
      } else {
        ctx.report.warn(std::string(kind_of(r.rel_type)) + " was dropped: " + ok.error());
      }
    }
  }
  auto wrels = raw_rels(ctx, part);
  std::vector<PreservedRel> rels = wrels ? std::move(*wrels) : std::vector<PreservedRel>{};
  for (const auto& r : rels) {
    if (!is_kind(r, {"customXml", "connections"})) continue;
    // Each relationship is tried by itself, so one failure leaves the others kept.
    if (auto ok = keep(ctx, p, {r}, seen); !ok)
      ctx.report.warn(std::string(kind_of(r.rel_type)) + " part " + r.target + " was dropped: " + ok.error());
  }
  if (const xml::El* ext = root.child("externalReferences")) {
    std::vector<std::string> ids;
    for (const auto& e : ext->kids("externalReference"))
      if (auto id = e.attr("id")) ids.emplace_back(*id);
    std::vector<PreservedRel> start;
    // The links stand or fall together. Formulas refer to an external workbook by its position in
    // this list, so leaving one out would shift those after it. An empty list counts as missing
    // too.
    bool missing = ids.empty();
    for (const auto& id : ids) {
      auto it = std::find_if(rels.begin(), rels.end(),
                             [&id](const PreservedRel& r) { return r.id == id && is_kind(r, {"externalLink"}); });
      if (it == rels.end()) missing = true;
      else start.push_back(*it);
    }
    if (missing) {
      ctx.report.warn("links to external workbooks were dropped: a link has no part");
    } else if (auto ok = keep(ctx, p, start, seen); !ok) {
      ctx.report.warn("links to external workbooks were dropped: " + ok.error());
    } else {
      // The fragment is rebuilt from the ids and declares its own r prefix, because map_rel_ids
      // recognizes ids only through declarations inside the text it is given.
      std::string text = "<externalReferences xmlns:r=\"" + std::string(kTransitionalRel) + "\">";
      for (const auto& id : ids) text += "<externalReference r:id=\"" + xml::esc_attr(id) + "\"/>";
      text += "</externalReferences>";
      p.xml.push_back({"externalReferences", std::move(text)});
      ctx.report.warn("links to external workbooks were kept; they are not followed or refreshed");
    }
  }
  if (p.empty()) return nullptr;
  return std::make_shared<const Preserved>(std::move(p));
}

std::shared_ptr<const Preserved> KeptReader::sheet(read::Ctx& ctx, std::string_view part, std::string_view name) {
  if (!enabled) return nullptr;
  auto rels = raw_rels(ctx, part);
  if (!rels) {
    ctx.report.warn("sheet " + quoted(name) + ": relationships could not be read (" + rels.error() +
                    "); unmodelled content was dropped");
    return nullptr;
  }
  Preserved p;
  // This set starts empty for each sheet, so a part used by two sheets is kept in both records.
  std::unordered_set<std::string> seen;
  for (const auto& r : *rels) {
    if (!is_kind(r, {"queryTable"})) continue;
    if (auto ok = keep(ctx, p, {r}, seen); !ok)
      ctx.report.warn("sheet " + quoted(name) + ": " + std::string(kind_of(r.rel_type)) + " was dropped: " + ok.error());
  }
  // The sheet's XML is read and scanned only if some relationship is of a kind that its kept
  // elements can point to.
  if (std::any_of(rels->begin(), rels->end(), [](const PreservedRel& r) {
        return is_kind(r, {"oleObject", "ctrlProp", "control", "image", "package", "printerSettings"});
      }))
    sheet_elements(ctx, part, name, *rels, p, seen);
  if (p.empty()) return nullptr;
  return std::make_shared<const Preserved>(std::move(p));
}

// Cuts the kept elements out of the sheet's raw XML, then works in three steps: printer settings,
// the VML drawing, and each fragment with its parts. An error while scanning returns before these
// steps and leaves rec as it was.
void KeptReader::sheet_elements(read::Ctx& ctx, std::string_view part, std::string_view name,
                                const std::vector<PreservedRel>& rels, Preserved& rec,
                                std::unordered_set<std::string>& seen) {
  const std::string damaged = "sheet " + quoted(name) + ": controls and embedded objects could not be read and were dropped";
  auto bytes = ctx.package->read_limited(part, 536'870'912);
  if (!bytes || !*bytes) {
    ctx.report.warn(damaged);
    return;
  }
  std::string owned;
  // The view may point into owned, so owned has to live as long as text is in use.
  std::string_view text = xml::to_utf8(std::span<const std::uint8_t>((*bytes)->data(), (*bytes)->size()), owned);
  if (!core::text::valid_utf8(text)) {
    ctx.report.warn(damaged);
    return;
  }

  // Only the root and its direct children are looked at.
  std::vector<std::pair<std::string, std::string>> decls;
  std::vector<PreservedXml> fragments;
  std::optional<std::string> legacy_id, page_id;
  // Decides whether an element is recorded and under which name. An AlternateContent wrapper is
  // filed under the first element of its Choice, so wrapped controls are stored as "controls" with
  // the wrapper still in the text. The first fragment of each name wins.
  auto push = [&](std::string_view frag, std::string_view lname) {
    // The root tag fills decls before the first call. The added declarations let the fragment be
    // parsed apart from its sheet.
    std::string done = complete(frag, decls);
    std::string fname(lname);
    if (lname == "AlternateContent") {
      auto tree = xml::parse(std::string_view(done));
      if (!tree) return;
      const xml::El* choice = tree->child("Choice");
      if (!choice || choice->children.empty()) return;
      fname = choice->children.front().name;
    }
    if (fname != "oleObjects" && fname != "controls" && fname != "picture") return;
    if (std::any_of(fragments.begin(), fragments.end(), [&](const PreservedXml& f) { return f.name == fname; }))
      return;
    fragments.push_back({fname, std::move(done)});
  };
  {
    xml::Tokenizer tok(text);
    bool root_seen = false;
    bool ok = true;
    while (true) {
      auto t = tok.next();
      if (!t) {
        ok = false;
        break;
      }
      if (t->kind == xml::Token::Kind::End_of_input) break;
      if (t->kind != xml::Token::Kind::Start && t->kind != xml::Token::Kind::Empty) {
        if (t->kind == xml::Token::Kind::End && root_seen) break;  // the root's end tag
        continue;
      }
      if (!root_seen) {
        root_seen = true;
        // Collects the root's prefixed declarations. A value holding a double quote is passed
        // over, since complete writes values between double quotes.
        xml::Tokenizer::attributes(t->body, [&](xml::RawAttr a) {
          if (a.name.size() > 5 && a.name.starts_with("xmlns:") && core::text::valid_utf8(a.name) &&
              core::text::valid_utf8(a.value) && a.value.find('"') == std::string_view::npos)
            decls.emplace_back(std::string(a.name.substr(6)), std::string(a.value));
        });
        if (t->kind == xml::Token::Kind::Empty) break;
        continue;
      }
      const std::string_view lname = local(t->name);
      const std::size_t start = t->offset;
      const std::string_view tag = text.substr(start, tok.position() - start);
      if (lname == "legacyDrawing") legacy_id = rel_id_attr(tag);
      if (lname == "pageSetup") page_id = rel_id_attr(tag);
      if (t->kind == xml::Token::Kind::Empty) {
        // Among elements without content only picture is of use, as it carries its relationship id
        // on its own tag.
        if (lname == "picture") push(tag, lname);
        continue;
      }
      // Consumes the child through its own end tag, so the outer loop sees direct children only
      // and an end tag it meets there must be the root's. Empty tags inside leave depth unchanged.
      int depth = 1;
      while (depth > 0) {
        auto u = tok.next();
        if (!u || u->kind == xml::Token::Kind::End_of_input) {
          ok = false;
          break;
        }
        if (u->kind == xml::Token::Kind::Start) ++depth;
        if (u->kind == xml::Token::Kind::End) --depth;
      }
      if (!ok) break;
      if (lname == "picture" || lname == "controls" || lname == "oleObjects" || lname == "AlternateContent") {
        const std::size_t len = tok.position() - start;
        if (len <= 4'194'304) push(text.substr(start, len), lname);
      }
    }
    if (!ok) {
      ctx.report.warn(damaged);
      return;
    }
  }

  if (page_id) {
    auto it = std::find_if(rels.begin(), rels.end(), [&](const PreservedRel& r) {
      return r.id == *page_id && is_kind(r, {"printerSettings"});
    });
    if (it != rels.end()) {
      // For pageSetup the xml field holds just the relationship id, not XML.
      // SheetKept::page_setup_id reads it and maps it to the new id.
      if (auto ok = keep(ctx, rec, {*it}, seen)) rec.xml.push_back({"pageSetup", it->id});
      else ctx.report.warn("sheet " + quoted(name) + ": printer settings were dropped: " + ok.error());
    }
  }

  // Controls and embedded objects take their shapes from the sheet's VML drawing, so that is
  // loaded first, and a failure removes their fragments before any of their own parts are kept. A
  // picture does not depend on it.
  if (std::any_of(fragments.begin(), fragments.end(), [](const PreservedXml& f) { return f.name != "picture"; })) {
    if (auto ok = vml(ctx, rels, legacy_id, rec, seen); !ok) {
      ctx.report.warn("sheet " + quoted(name) + ": controls and embedded objects were dropped: " + ok.error());
      std::erase_if(fragments, [](const PreservedXml& f) { return f.name != "picture"; });
    }
  }

  for (auto& f : fragments) {
    std::vector<std::string> used;
    // The mapping function serves as a scanner here: the callback notes each id and hands it back
    // unchanged, and the resulting text only tells whether the scan succeeded.
    auto mapped = map_rel_ids(f.xml, [&used](std::string_view id) -> std::optional<std::string> {
      used.emplace_back(id);
      return std::string(id);
    });
    std::expected<void, std::string> ok;
    if (!mapped) {
      ok = std::unexpected("its XML is damaged");
    } else {
      std::vector<PreservedRel> start;
      for (const auto& id : used) {
        // Every id must match a relationship of the sheet, otherwise the written fragment would
        // point to nothing.
        auto it = std::find_if(rels.begin(), rels.end(), [&id](const PreservedRel& r) { return r.id == id; });
        if (it == rels.end()) {
          ok = std::unexpected("it refers to a missing relationship");
          break;
        }
        start.push_back(*it);
      }
      if (ok) ok = keep(ctx, rec, start, seen);
    }
    if (ok) rec.xml.push_back(std::move(f));
    else ctx.report.warn("sheet " + quoted(name) + ": " + f.name + " were dropped: " + ok.error());
  }

  // The VML is held only for the sake of controls or objects. If their fragments were dropped
  // above it is cleared, so that the writer does not emit shapes that no element uses.
  if (std::any_of(rec.xml.begin(), rec.xml.end(),
                  [](const PreservedXml& x) { return x.name == "controls" || x.name == "oleObjects"; }))
    ctx.report.warn("sheet " + quoted(name) + ": embedded objects and form controls are not shown; they are kept for saving");
  else
    rec.vml.reset();
}

// Loads the drawing named by the sheet's legacyDrawing element into rec.vml, without its note
// shapes, and keeps the parts it refers to. Its size is charged to byte_budget before those parts
// are walked and stays charged if the walk fails.
std::expected<void, std::string> KeptReader::vml(read::Ctx& ctx, const std::vector<PreservedRel>& rels,
                                                 const std::optional<std::string>& legacy_id, Preserved& rec,
                                                 std::unordered_set<std::string>& seen) {
  auto it = legacy_id ? std::find_if(rels.begin(), rels.end(),
                                     [&](const PreservedRel& r) { return r.id == *legacy_id && !r.external; })
                      : rels.end();
  if (it == rels.end()) return std::unexpected("the sheet has no VML drawing");
  if (byte_budget == 0) return std::unexpected("it is too large");
  // The limit is the smaller of the remaining budget and 16 MiB, so a drawing that would overrun
  // the budget already fails at the read.
  auto data = ctx.package->read_limited(it->target, std::min<std::uint64_t>(byte_budget, 16'777'216));
  if (!data) {
    if (data.error().kind == IoError::Kind::TooLarge) return std::unexpected("it is too large");
    return std::unexpected(data.error().display());
  }
  if (!*data) return std::unexpected(it->target + " is missing");
  byte_budget -= std::min<std::uint64_t>(byte_budget, (*data)->size());
  std::string_view raw(reinterpret_cast<const char*>((*data)->data()), (*data)->size());
  if (!core::text::valid_utf8(raw)) return std::unexpected("the VML drawing is not UTF-8");
  // Note shapes are taken out because notes_vml adds the ones from the drawing it is given, and a
  // note would otherwise appear twice.
  std::string stripped = strip_notes(raw);
  auto vrels = raw_rels(ctx, it->target);
  if (!vrels) return std::unexpected(vrels.error());
  std::vector<PreservedRel> internal;
  for (const auto& r : *vrels)
    if (!r.external) internal.push_back(r);
  // These relationships belong to the drawing and not to the sheet, so only the parts move from
  // scratch to rec. The relationships, external ones included, go into rec.vml.
  Preserved scratch;
  if (auto ok = keep(ctx, scratch, internal, seen); !ok) return ok;
  for (auto& p : scratch.parts) rec.parts.push_back(std::move(p));
  rec.vml = PreservedPart{it->target, std::string(kVmlType), std::move(*vrels),
                          std::make_shared<const std::vector<std::uint8_t>>(stripped.begin(), stripped.end())};
  return {};
}

// ---- text helpers ----

std::optional<std::string> rel_id_attr(std::string_view tag) {
  // The attributes begin after the element name.
  std::size_t i = tag.starts_with('<') ? 1 : 0;
  while (i < tag.size() && !xml::detail::is_space(tag[i]) && tag[i] != '/' && tag[i] != '>') ++i;
  // Leaves just the attributes by cutting the closing bracket and the slash of an empty tag. The
  // last bracket is the one to cut at, since an attribute value may contain another.
  std::string_view body = tag.substr(i);
  if (auto gt = body.rfind('>'); gt != std::string_view::npos) body = body.substr(0, gt);
  if (body.ends_with('/')) body.remove_suffix(1);
  std::optional<std::string> found;
  xml::Tokenizer::attributes(body, [&](xml::RawAttr a) {
    // The first prefixed attribute with the local name id wins. A plain id without a prefix is
    // ignored.
    if (found) return;
    auto colon = a.name.find(':');
    if (colon == std::string_view::npos || a.name.substr(colon + 1) != "id") return;
    if (core::text::valid_utf8(a.value)) found = std::string(a.value);
  });
  return found;
}

// Copies the text and replaces each relationship id by what map returns: if map turns rId3 into
// rId7, r:id="rId3" becomes r:id="rId7". Malformed XML, more than 256 nested elements or an id
// that map rejects gives no value, so a caller never receives a half-mapped fragment.
std::optional<std::string> map_rel_ids(std::string_view text,
                                       formula::ast::FnRef<std::optional<std::string>(std::string_view)> map) {
  xml::Tokenizer tok(text);
  std::unordered_set<std::string> prefixes;
  std::string out;
  std::size_t copied = 0;
  int depth = 0;
  while (true) {
    auto t = tok.next();
    if (!t) return std::nullopt;
    if (t->kind == xml::Token::Kind::End_of_input) break;
    if (t->kind == xml::Token::Kind::End) --depth;
    if (t->kind != xml::Token::Kind::Start && t->kind != xml::Token::Kind::Empty) continue;
    if (t->kind == xml::Token::Kind::Start && ++depth > 256) return std::nullopt;
    bool failed = false;
    // Declarations are gathered in a pass of their own, since on one tag the xmlns attribute may
    // come after the id that uses its prefix.
    xml::Tokenizer::attributes(t->body, [&](xml::RawAttr a) {
      if (a.name.size() > 5 && a.name.starts_with("xmlns:") && (a.value == kTransitionalRel || a.value == kStrictRel))
        prefixes.insert(std::string(a.name.substr(6)));
    });
    std::string tag = "<" + std::string(t->name);
    xml::Tokenizer::attributes(t->body, [&](xml::RawAttr a) {
      std::string value(a.value);
      auto colon = a.name.find(':');
      if (!a.name.starts_with("xmlns") && colon != std::string_view::npos &&
          prefixes.contains(std::string(a.name.substr(0, colon)))) {
        std::optional<std::string> mapped;
        if (core::text::valid_utf8(a.value)) mapped = map(a.value);
        if (!mapped) {
          failed = true;
          return;
        }
        value = xml::esc_attr(*mapped);
      }
      tag += " " + std::string(a.name) + "=\"" + value + "\"";
    });
    if (failed) return std::nullopt;
    tag += t->kind == xml::Token::Kind::Empty ? "/>" : ">";
    // The end of the last rebuilt tag is held in copied, so this adds the text and end tags in
    // between unchanged.
    out.append(text, copied, t->offset - copied);
    out += tag;
    copied = tok.position();
  }
  out.append(text.substr(copied));
  return out;
}

// Returns half-open ranges in ascending order and without overlap, which strip_notes needs for
// copying the gaps. A shape that is never closed ends the search, and the ranges found so far are
// returned.
std::vector<std::pair<std::size_t, std::size_t>> shape_spans(std::string_view vml) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t from = 0;
  while (true) {
    std::size_t s = vml.find("<v:shape", from);
    if (s == std::string_view::npos) break;
    // The search text is 8 characters long. Unless a space, slash or closing bracket follows, it
    // is the start of a longer name such as v:shapetype.
    const std::size_t after = s + 8;
    if (after < vml.size() && !(xml::detail::is_space(vml[after]) || vml[after] == '/' || vml[after] == '>')) {
      from = after;
      continue;
    }
    std::size_t gt = vml.find('>', s);
    if (gt == std::string_view::npos) break;
    std::size_t end;
    if (vml[gt - 1] == '/') {
      end = gt + 1;
    } else {
      std::size_t close = vml.find("</v:shape>", gt);
      if (close == std::string_view::npos) break;
      end = close + 10;
    }
    spans.emplace_back(s, end);
    from = end;
  }
  return spans;
}

// Copies everything but the note shapes. With a note at 10 to 20 and another shape at 20 to 30, it
// copies 0 to 10, moves at to 20 and picks up the other shape in the final append.
std::string strip_notes(std::string_view vml) {
  std::string out;
  std::size_t at = 0;
  for (auto [s, e] : shape_spans(vml)) {
    if (vml.substr(s, e - s).find("ObjectType=\"Note\"") == std::string_view::npos) continue;
    out.append(vml.substr(at, s - at));
    at = e;
  }
  out.append(vml.substr(at));
  return out;
}

}  // namespace xlsx::passthrough
