#pragma once
// Content of a package that the model does not represent (custom XML, connections,
// external links, query tables, printer settings, controls, OLE objects and their VML
// drawing): kept on load as it was read and written back on save under names that
// cannot clash with what the writers produce.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formula/ast.h"
#include "model/preserved.h"
#include "model/workbook.h"
#include "xlsx/write.h"
#include "xlsx/xml.h"

namespace xlsx::read {
struct Ctx;
}

namespace xlsx::passthrough {

using model::Preserved;
using model::PreservedPart;
using model::PreservedRel;
using model::PreservedXml;

// ---- reading ----

class KeptReader {
 public:
  static KeptReader create(read::Ctx& ctx);

  std::shared_ptr<const Preserved> workbook(read::Ctx& ctx, std::string_view part, const xml::El& root);
  std::shared_ptr<const Preserved> sheet(read::Ctx& ctx, std::string_view part, std::string_view sheet_name);

  // Keeps the part trees the relationships reach; on failure nothing changes and the reason is returned.
  std::expected<void, std::string> keep(read::Ctx& ctx, Preserved& dest, const std::vector<PreservedRel>& start,
                                        std::unordered_set<std::string>& seen);

  std::map<std::string, std::string> defaults;
  std::map<std::string, std::string> overrides;
  std::uint64_t byte_budget = 268'435'456;
  std::uint64_t part_budget = 4096;
  bool enabled = true;
  bool strict = false;

 private:
  void sheet_elements(read::Ctx& ctx, std::string_view part, std::string_view sheet_name,
                      const std::vector<PreservedRel>& rels, Preserved& rec, std::unordered_set<std::string>& seen);
  std::expected<void, std::string> vml(read::Ctx& ctx, const std::vector<PreservedRel>& rels,
                                       const std::optional<std::string>& legacy_id, Preserved& rec,
                                       std::unordered_set<std::string>& seen);
};

// The relationships of a part ("" for the package's own), targets resolved; or why not.
std::expected<std::vector<PreservedRel>, std::string> raw_rels(read::Ctx& ctx, std::string_view part);
bool is_kind(const PreservedRel& rel, std::initializer_list<std::string_view> kinds);
// An internal relationship to something the writers regenerate from the model.
bool rewritten(const PreservedRel& rel);

// ---- text helpers shared by reading and writing ----

// The value of a start tag's first "prefix:id" attribute.
std::optional<std::string> rel_id_attr(std::string_view start_tag);
// The fragment with every relationship-id attribute mapped; none when it cannot be rewritten.
std::optional<std::string> map_rel_ids(std::string_view fragment,
                                       formula::ast::FnRef<std::optional<std::string>(std::string_view)> map);
// Byte spans of the `v:shape` elements of a VML text.
std::vector<std::pair<std::size_t, std::size_t>> shape_spans(std::string_view vml);
// The VML text without its note shapes.
std::string strip_notes(std::string_view vml);

// ---- writing ----

using NameMap = std::unordered_map<std::string, std::string>;
using IdMap = std::unordered_map<std::string, std::string>;

NameMap write_parts(write::Out& out, const std::vector<PreservedPart>& parts);
std::string part_rels_xml(const std::vector<PreservedRel>& rels, const NameMap& names);
std::optional<std::string> rel_target(const PreservedRel& rel, const NameMap& names);
IdMap attach(write::Rels& rels, const std::vector<PreservedRel>& kept, const NameMap& names);

// The kept workbook elements to insert after `sheets`; registers parts and relationships.
std::string write_workbook(const model::workbook::Workbook& wb, write::Rels& rels, write::Out& out);
void write_package_rels(write::Rels& rels, write::Out& out);

class SheetKept {
 public:
  static SheetKept write(const model::sheet::Sheet& sheet, write::Rels& rels, write::Out& out);
  std::optional<std::string> page_setup_id() const;
  std::string elements() const;
  // The kept drawing written alone; the id of its relationship.
  std::optional<std::string> lone_vml(write::Rels& rels, write::Out& out) const;
  // The notes drawing with the kept shapes merged in.
  std::string notes_vml(std::string notes, std::string_view part, write::Out& out) const;

  NameMap names;
  IdMap ids;
  std::shared_ptr<const Preserved> kept;

 private:
  void write_vml_rels(const std::vector<PreservedRel>& rels, std::string_view part, write::Out& out) const;
};

}  // namespace xlsx::passthrough
