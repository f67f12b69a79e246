// The sheet view kinds of the extra module: normal, page layout and page-break preview.
#include <nlohmann/json.hpp>

#include "cmd/modules.h"
#include "engine/params.h"
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::extra {

namespace {
namespace view_kind_detail {

using model::sheet::SheetViewMode;
using nlohmann::json;
using Result = std::expected<json, EngineError>;

std::string_view view_name(SheetViewMode kind) {
  switch (kind) {
    case SheetViewMode::PageLayout: return "pageLayout";
    case SheetViewMode::PageBreakPreview: return "pageBreakPreview";
    case SheetViewMode::Normal: break;
  }
  return "normal";
}

template <SheetViewMode Kind>
Result view_adapter(Session& session, const json& params) {
  return set_view(session, params, Kind);
}

const CommandSpec kViewRows[] = {
    {std::nullopt, "view.normal", "Normal", menu("View", "Workbook Views"),
     "{sheet?} \u2192 {view} (per sheet, saved with the file)", has_doc, view_adapter<SheetViewMode::Normal>, true,
     false},
    {std::nullopt, "view.pageLayout", "Page Layout", menu("View", "Workbook Views"),
     "{sheet?} \u2192 {view}: pages on paper with rulers; headers and footers are edited in place (per sheet, saved "
     "with the file)",
     has_doc, view_adapter<SheetViewMode::PageLayout>, true, false},
    {std::nullopt, "view.pageBreakPreview", "Page Break Preview", menu("View", "Workbook Views"),
     "{sheet?} \u2192 {view} (per sheet, saved with the file)", has_doc, view_adapter<SheetViewMode::PageBreakPreview>,
     true, false},
};

}  // namespace view_kind_detail
}  // namespace

// A view setting, not an edit: no transaction, no undo step, and an unchanged document
// stays unchanged.
std::expected<nlohmann::json, EngineError> set_view(Session& session, const nlohmann::json& params,
                                                    model::sheet::SheetViewMode kind) {
  auto index = target_sheet(session, params);
  if (!index) return std::unexpected(index.error());
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  DocState& doc = **docp;
  if (*index >= doc.workbook->sheets.size()) return std::unexpected(EngineError::msg("no such sheet"));
  if (doc.workbook->sheets[*index]->view != kind) {
    const bool unchanged = !doc.changed();
    doc.workbook_mut().sheet_mut(*index)->view = kind;
    if (unchanged) doc.saved = doc.workbook;
  }
  return nlohmann::json{{"view", view_kind_detail::view_name(kind)}};
}

std::span<const CommandSpec> view_specs() { return view_kind_detail::kViewRows; }

}  // namespace engine::cmd::extra
