#pragma once
// What the page grid borrows from pagination. Private to the engine.
#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include "core/value.h"
#include "engine/paper.h"

namespace model::style {
struct Style;
}
namespace engine::cf {
class CfCache;
}

namespace engine::paper {

// layout_sheet, with the bands and pages cut only when `paged` or when fitting needs them.
std::optional<SheetLayout> layout_of(const model::workbook::Workbook& wb, std::size_t index, const PrintOptions& run,
                                     const PrintOptions& per_sheet, bool paged);

// Whether a style puts ink on paper by itself: a fill or a border line. Bold, a number
// format or an alignment on an empty cell print nothing.
bool style_prints(const model::style::Style& st);

// The last line that a length from the start of `first` to `end` (sheet units) covers: a
// length ending exactly on a line's start does not reach into that line.
std::uint32_t last_line_covered(const model::features::LineMap& map, std::uint32_t count, float default_size,
                                std::uint32_t first, double end);

// The pages of `sheet` cut into `rows` by `cols` that print something of `range`: a cell's
// text, fill or border, a picture, sparkline, shape or chart, a table, or a conditional
// format's fill, bar or border. Gridlines, headings and the header and footer do not count.
// As (row band, column band), in print order (down, then over), at most `limit` of them.
std::vector<std::pair<std::uint32_t, std::uint32_t>> printed_pages(const model::workbook::Workbook& wb,
                                                                   std::size_t sheet, RangeRef range,
                                                                   const std::vector<Band>& rows,
                                                                   const std::vector<Band>& cols, std::size_t limit);

// Whether a cell holding `value` might run over a neighbour: a value that is no number with
// an empty cell beside it.
bool may_run_over(const model::sheet::Sheet& sheet, core::addr::CellRef at, const core::value::Value& value);

// The columns a cell's text covers on paper when it runs over its empty neighbours, its
// own included; nothing when it keeps to its cell.
std::optional<Band> text_reach(const model::workbook::Workbook& wb, std::size_t sheet_index,
                               const model::sheet::Sheet& sheet, core::addr::CellRef at, cf::CfCache* cache);

// The stop switch of the print run working on this thread, while one is in scope: the
// long loops of laying out and drawing ask `stop_asked` and end early, and the run then
// throws away what they made. Without one nothing stops.
class StopScope {
 public:
  explicit StopScope(const std::atomic<bool>* stop) noexcept;
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  const std::atomic<bool>* previous_;
};
bool stop_asked() noexcept;

}  // namespace engine::paper
