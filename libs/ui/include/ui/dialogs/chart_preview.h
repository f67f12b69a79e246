#pragma once
// The Insert Chart preview: the chart `insert.chart` would add, laid out for the 360 x 216
// frame. Built again only when the document, its revision, the selection or the kind
// changes, since resolving a large selection takes long.
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "chart/prim.h"
#include "ui/widgets/area.h"

namespace engine {
class Session;
}

namespace ui::dialogs {

inline constexpr float kPreviewWidth = 360, kPreviewHeight = 216;

// Empty without a document or when the chart cannot be built.
const std::vector<chart::Prim>& chart_preview(const engine::Session& session, const nlohmann::json& params,
                                              const widgets::TextMeasure& measure);

}  // namespace ui::dialogs
