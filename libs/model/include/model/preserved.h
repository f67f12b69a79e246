#pragma once
// Package content the model does not represent (custom XML, connections, printer
// settings, controls and their drawing...), kept by the file reader exactly as read so
// the writer can put it back. Built once per import and never changed afterwards.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace model {

struct PreservedRel {
  std::string id;
  std::string rel_type;  // the full type as written
  std::string target;    // a part name (no leading "/"), or the target as written when external
  bool external = false;
  friend bool operator==(const PreservedRel&, const PreservedRel&) = default;
};

struct PreservedPart {
  std::string name;
  std::string content_type;
  std::vector<PreservedRel> rels;  // the part's own relationships as read
  std::shared_ptr<const std::vector<std::uint8_t>> data;
  friend bool operator==(const PreservedPart& a, const PreservedPart& b) {
    auto bytes = [](const PreservedPart& p) { return p.data ? *p.data : std::vector<std::uint8_t>{}; };
    return a.name == b.name && a.content_type == b.content_type && a.rels == b.rels && bytes(a) == bytes(b);
  }
};

// One element of the owning part kept as text. A sheet's entry named "pageSetup" holds
// the old relationship id of its kept printer settings instead.
struct PreservedXml {
  std::string name;
  std::string xml;
  friend bool operator==(const PreservedXml&, const PreservedXml&) = default;
};

struct Preserved {
  std::vector<PreservedRel> package_rels;  // the workbook's only
  std::vector<PreservedRel> rels;          // of the owning part
  std::vector<PreservedPart> parts;
  std::vector<PreservedXml> xml;
  std::optional<PreservedPart> vml;  // a sheet's drawing of controls, notes taken out

  bool empty() const noexcept {
    return package_rels.empty() && rels.empty() && parts.empty() && xml.empty() && !vml;
  }
  friend bool operator==(const Preserved&, const Preserved&) = default;
};

}  // namespace model
