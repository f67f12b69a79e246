#pragma once
// What floats over the cells: the list-validation button, the input message, notes and
// comments, the hyperlink tooltip and trace arrows.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ui/grid/geo.h"
#include "ui/grid/look.h"
#include "ui/widgets/area.h"

namespace ui::grid {

struct OverlayInput {
  const Geo& geo;
  const model::sheet::Sheet& sheet;
  CellRef active;
  std::optional<CellRef> hover;
  bool editing = false;
  bool dragging = false;
  bool show_all_notes = false;
  const nlohmann::json* trace = nullptr;
  widgets::TextMeasure measure = widgets::approx_width;
};

// Whether a cell is hidden under the frozen panes (scrolled past their edge).
bool under_frozen(const Geo& geo, const model::sheet::Sheet& sheet, CellRef at);
// The lines of a note popup: author line first, then text, then one line per reply.
std::vector<std::string> note_lines(const model::features::Comment& c);
// The arrows of a trace result: (from, to, range outline or none) per drawable entry.
struct TraceArrow {
  Vec2 from, to;
  std::optional<RangeRef> outline;
};
std::vector<TraceArrow> trace_arrows(const Geo& geo, const model::sheet::Sheet& sheet, CellRef active,
                                     const nlohmann::json& trace);

void paint_overlays(platform::Painter& p, const OverlayInput& in);

}  // namespace ui::grid
