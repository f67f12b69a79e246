// The content types and relationships of a binary workbook package, read strictly.
#include "core/text.h"
#include "xlsx/xlsb.h"
#include "xlsx/xml_ns.h"

namespace xlsx::xlsb {

namespace {

// Limits handed to read_limited: this one, 2^20, covers the content types and each relationships
// part, and kPartCap, 2^29, covers the parts loaded through required().
constexpr std::uint64_t kMetadataCap = 1'048'576;
constexpr std::uint64_t kPartCap = 536'870'912;
// The root counts as level 1, so 256 open elements pass and the 257th fails.
constexpr std::size_t kMaxMetadataDepth = 256;

// relationships() strips whichever prefix matches, so callers compare bare kinds such as worksheet
// whatever family the type came from. The trailing slash must stay, or the kind would begin with
// one.
constexpr std::string_view kTypePrefixes[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/",
    "http://schemas.microsoft.com/office/2006/relationships/",
};

// True for an empty view as well, since no character contradicts it.
bool blank(std::string_view s) noexcept {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

// xl/workbook.bin gives bin, without the dot. A name with no dot comes back whole.
std::string_view extension(std::string_view part) noexcept {
  auto dot = part.rfind('.');
  return dot == std::string_view::npos ? part : part.substr(dot + 1);
}

}  // namespace

// The first attribute of that name wins. The view points into this entry's own strings, so it must
// not outlive the entry. An absent attribute gives nullopt, which callers can tell from one that
// is present but empty.
std::optional<std::string_view> Entry::attr(std::string_view n) const noexcept {
  for (const auto& [k, v] : attrs)
    if (k == n) return std::string_view(v);
  return std::nullopt;
}

// Flattens the XML into one entry per direct child of the root that is in the same namespace.
// Deeper elements and children from other namespaces are still walked, and count towards the depth
// limit, but leave no entry. Element names are not checked here, so callers filter on Entry::name.
std::expected<std::vector<Entry>, IoError> metadata(Part bytes, std::string_view ns, std::string_view root) {
  std::string owned;
  auto reader = xml::NsReader::over(bytes, owned);
  if (!reader) return std::unexpected(std::move(reader.error()));
  std::vector<Entry> entries;
  std::size_t depth = 0;
  bool root_seen = false;
  for (;;) {
    auto e = reader->next();
    if (!e) return std::unexpected(std::move(e.error()));
    using K = xml::NsReader::Kind;
    switch (e->kind) {
      case K::Start:
      case K::Empty: {
        // Depth 0 means outside the root. One element may start there, with the expected namespace
        // and local name; root_seen makes a second one an error.
        if (depth == 0) {
          if (e->ns != ns || e->local != root || root_seen) return std::unexpected(invalid("invalid package metadata root"));
          root_seen = true;
        } else if (depth == 1 && e->ns == ns) {
          Entry& entry = entries.emplace_back();
          entry.name = std::string(e->local);
          for (const auto& a : reader->attrs()) {
            // Prefixed attributes are dropped, so a later attr("Id") can match just the unprefixed
            // one.
            if (a.qname.find(':') != std::string_view::npos) continue;
            std::string value;
            if (auto r = xml::unescape_attr(a.raw, value); !r) return std::unexpected(std::move(r.error()));
            entry.attrs.emplace_back(std::string(a.qname), std::move(value));
          }
        }
        // An Empty element has no End event to undo the count, so depth rises for Start alone. The
        // && keeps the increment from running for Empty.
        if (e->kind == K::Start && ++depth > kMaxMetadataDepth)
          return std::unexpected(invalid("package metadata is nested too deeply"));
        break;
      }
      case K::End:
        // Depth is unsigned: without this test the decrement would wrap round to a huge value.
        if (depth == 0) return std::unexpected(invalid("unexpected metadata end"));
        --depth;
        break;
      case K::Text:
        // Whitespace around the root is accepted. Text inside the root is ignored, whatever it
        // holds.
        if (depth == 0 && !blank(e->text)) return std::unexpected(invalid("text outside package metadata"));
        break;
      case K::Ref:
        if (depth == 0) return std::unexpected(invalid("text outside package metadata"));
        break;
      case K::CData: break;
      case K::Doctype: return std::unexpected(invalid("DOCTYPE in package metadata is unsupported"));
      case K::Eof:
        // Input that ends with an element still open, or before a root appeared, is refused, so an
        // empty part is an error and not an empty list.
        if (depth == 0 && root_seen) return entries;
        return std::unexpected(invalid("incomplete package metadata"));
    }
  }
}

std::expected<std::vector<Entry>, IoError> content_types(package::Package& pkg) {
  auto bytes = pkg.read_limited("[Content_Types].xml", kMetadataCap);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // read_limited reports two outcomes: an error when reading failed, and an empty optional when
  // the part is absent. Both end the import.
  if (!*bytes) return std::unexpected(invalid("missing content types"));
  return metadata(**bytes, kContentTypesNs, "Types");
}

// Builds the name of the relationships part from the owning part: xl/workbook.bin gives
// xl/_rels/workbook.bin.rels, and an empty part name gives _rels/.rels for the package itself.
// Here a missing relationships part is an error, not an empty list.
std::expected<std::vector<package::Rel>, IoError> relationships(package::Package& pkg, std::string_view part) {
  auto [dir, file] = package::split_dir(part);
  std::string rels_name;
  if (!dir.empty()) {
    rels_name.append(dir);
    rels_name += "/_rels/";
  } else {
    rels_name = "_rels/";
  }
  rels_name.append(file);
  rels_name += ".rels";
  auto bytes = pkg.read_limited(rels_name, kMetadataCap);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!*bytes) return std::unexpected(invalid("missing relationships for " + std::string(part)));
  auto entries = metadata(**bytes, kRelationshipsNs, "Relationships");
  if (!entries) return std::unexpected(std::move(entries.error()));
  std::vector<package::Rel> rels;
  for (const auto& e : *entries) {
    if (e.name != "Relationship") continue;
    package::Rel rel;
    auto id = e.attr("Id");
    if (!id || id->empty()) return std::unexpected(invalid("relationship has no ID"));
    // IDs must be unique because read_xlsb takes the first relationship whose ID matches a sheet.
    for (const auto& r : rels)
      if (r.id == *id) return std::unexpected(invalid("duplicate relationship ID"));
    rel.id = std::string(*id);
    auto type = e.attr("Type");
    if (!type) return std::unexpected(invalid("relationship has no type"));
    bool known = false;
    for (std::string_view prefix : kTypePrefixes) {
      if (type->starts_with(prefix)) {
        rel.kind = std::string(type->substr(prefix.size()));
        known = true;
        break;
      }
    }
    // An unknown type keeps its full text behind a marker, so it cannot equal a bare kind such as
    // worksheet and read_xlsb refuses a sheet that uses it.
    if (!known) rel.kind = "unsupported:" + std::string(*type);
    auto target = e.attr("Target");
    if (!target) return std::unexpected(invalid("relationship has no target"));
    auto mode = e.attr("TargetMode");
    // A missing TargetMode, or one with any other spelling, counts as internal.
    rel.external = mode && *mode == "External";
    // Internal targets are resolved against the directory of the owning part; external ones are
    // kept as written.
    rel.target = rel.external ? std::string(*target) : package::resolve(dir, *target);
    rels.push_back(std::move(rel));
  }
  return rels;
}

// Looks for an Override naming this part, and falls back to a Default for its extension when there
// is none. The first match decides: if its ContentType is absent or wrong, the search does not go
// on to another entry.
std::expected<void, IoError> check_type(std::span<const Entry> types, std::string_view part, std::string_view expected) {
  const Entry* declaring = nullptr;
  // Both sides of the comparison are normalized, so two spellings that normalize alike still
  // match.
  const std::string wanted = package::normalize(part);
  for (const auto& e : types) {
    if (e.name != "Override") continue;
    auto name = e.attr("PartName");
    if (name && package::normalize(*name) == wanted) {
      declaring = &e;
      break;
    }
  }
  if (!declaring) {
    std::string_view ext = extension(part);
    for (const auto& e : types) {
      if (e.name != "Default") continue;
      auto x = e.attr("Extension");
      if (x && core::text::iequals_ascii(*x, ext)) {
        declaring = &e;
        break;
      }
    }
  }
  if (declaring) {
    auto type = declaring->attr("ContentType");
    // Where the plain workbook type is expected, the macro-enabled type passes too. Other expected
    // types need an exact match.
    if (type && (*type == expected || (expected == "application/vnd.ms-excel.main" &&
                                       *type == "application/vnd.ms-excel.sheet.binary.macroEnabled.main")))
      return {};
  }
  return std::unexpected(invalid("wrong or missing content type for " + std::string(part)));
}

// Loads a part that must exist. The caller owns the returned buffer and has to keep it while
// parsing, because Records and the payloads it hands out are views into it.
std::expected<package::Bytes, IoError> required(package::Package& pkg, std::string_view part) {
  auto bytes = pkg.read_limited(part, kPartCap);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!*bytes) return std::unexpected(invalid("missing part " + std::string(part)));
  return std::move(**bytes);
}

}  // namespace xlsx::xlsb
