// The Insert Chart preview, kept while nothing it depends on changes.
#include "ui/dialogs/chart_preview.h"

#include <string>

#include <nlohmann/json.hpp>

#include "chart/render.h"
#include "chart/resolve.h"
#include "engine/insert_charts.h"
#include "engine/session.h"
#include "model/workbook.h"
#include "ui/chartview/prims.h"

namespace ui::dialogs {

namespace chart_preview_detail {

struct PreviewCache {
  std::string key;
  std::vector<chart::Prim> prims;
};

// One cache serves the whole program, so a returned primitive list is a reference into it and its
// contents change when a later call builds another preview.
PreviewCache& cache() {
  static PreviewCache c;
  return c;
}

// Joins what the picture depends on into one text. Document 3 at revision 7, sheet 0, active cell
// B2 and range B2:C5 give "3/7/0/B2,B2:C5/" followed by the parameters as JSON.
std::string preview_key(const engine::DocState& doc, const nlohmann::json& params) {
  std::string key = std::to_string(doc.id) + "/" + std::to_string(doc.revision) + "/" +
                    std::to_string(doc.workbook->active_sheet) + "/" + doc.selection.active.a1();
  for (const auto& r : doc.selection.ranges) key += "," + r.a1();
  return key + "/" + params.dump();
}

}  // namespace chart_preview_detail

const std::vector<chart::Prim>& chart_preview(const engine::Session& session, const nlohmann::json& params,
                                              const widgets::TextMeasure& measure) {
  using namespace chart_preview_detail;
  PreviewCache& c = cache();
  const auto* doc = session.doc();
  if (!doc || !doc->workbook) {
    // The key goes with the primitives, so the next document to open cannot match a stale one.
    c.key.clear();
    c.prims.clear();
    return c.prims;
  }
  std::string key = preview_key(*doc, params);
  if (key == c.key) return c.prims;
  // Stored before the build, so a failed build is remembered as an empty list and not tried again
  // until the key changes.
  c.key = std::move(key);
  c.prims.clear();
  auto built = engine::cmd::insert::build_chart(session, params);
  if (!built) return c.prims;
  auto data = chart::resolve::resolve(*doc->workbook, built->sheet, built->chart);
  chartview::ScreenMeasure m(measure, 1.0f);
  c.prims = chart::render::render(built->chart, data, m, kPreviewWidth, kPreviewHeight);
  return c.prims;
}

}  // namespace ui::dialogs
