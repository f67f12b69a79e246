#pragma once
// Pagination: which cells a sheet prints, at what scale, cut into bands of rows and
// columns that fit the paper, and in which order the pages follow; plus the page grid
// that lays the same pages side by side for the page-layout view.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/addr.h"
#include "engine/error.h"
#include "model/features.h"
#include "pdf/pdf.h"

namespace model::sheet {
class Sheet;
}
namespace model::workbook {
class Workbook;
}

namespace engine::paper {

using core::addr::RangeRef;

// (first, last) line of a band, zero-based, inclusive.
using Band = std::pair<std::uint32_t, std::uint32_t>;

// The paper's (width, height) in points as it stands in portrait, or nothing for a name
// outside the table. Case, blanks, hyphens and underscores do not count.
std::optional<std::pair<float, float>> known_paper(std::string_view name);

// The options of one print, preview or export run.
struct PrintOptions {
  std::optional<RangeRef> range;        // cells of the active sheet instead of its print area
  bool all_sheets = false;              // every visible sheet
  std::optional<bool> fit_to_page;      // overrides every sheet's own fit when given

  // From a command's parameters; `id` names the command in the error. A sheet prefix of
  // "range" must name the workbook's active sheet (not checked without a workbook).
  static std::expected<PrintOptions, EngineError> from_params(const nlohmann::json& params, std::string_view id,
                                                              const model::workbook::Workbook* wb);
};

// One printed sheet.
struct SheetLayout {
  model::features::PrintSettings settings;
  std::vector<Band> row_bands;
  std::vector<Band> col_bands;
  // (row band, column band) in print order: the pages on which something prints.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pages;
  std::size_t sheet = 0;
  std::array<float, 4> margins{};     // left, right, top, bottom, points
  std::array<float, 2> hf_margins{};  // header, footer, points
  RangeRef range;
  std::optional<Band> title_rows;
  std::optional<Band> title_cols;
  float page_width = 612;
  float page_height = 792;
  float scale = 1;
  float row_heading_width = 0;   // sheet units
  float col_heading_height = 0;  // sheet units
  bool honour_breaks = true;
  // Nothing on any page prints: `pages` holds the first page alone, printed blank.
  bool blank = false;
  // Bands or pages were cut at a limit, or later sheets were left out for the run's page cap:
  // the run prints less than the sheets hold.
  bool cut = false;
  // On the run's last layout: the sheets that had something to print but were left out by
  // the run's page cap, in workbook order.
  std::vector<std::size_t> left_out;
};

// A run of rows and columns placed on one page.
struct Block {
  std::vector<float> col_edges;  // left edge of each column, then the right edge of the last
  std::vector<float> row_edges;
  const model::workbook::Workbook* workbook = nullptr;
  const model::sheet::Sheet* sheet = nullptr;
  std::size_t sheet_index = 0;
  Band rows{0, 0};
  Band cols{0, 0};
  float points_per_unit = 0.75f;
  float scale = 1;

  // (x, y, width, height) of the cells on the page.
  std::array<float, 4> rect(RangeRef range) const;
};

inline constexpr std::size_t kMaxBands = 2000;
inline constexpr std::size_t kMaxPages = 2000;

// The layouts of a run in print order, at most kMaxPages pages in all; the last layout is
// marked `cut` when the cap left pages or sheets out.
std::vector<SheetLayout> layouts(const model::workbook::Workbook& wb, const PrintOptions& options);
// What the sheet prints by its own settings; nothing when it has nothing to print. Cells
// count only when they print something (a value, a fill, a border); formatting alone does
// not widen the range. A print area is used as set (whole rows or columns pulled in).
std::optional<RangeRef> print_range(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet);
// One sheet laid out; nothing when the index is past the last sheet.
std::optional<SheetLayout> layout_sheet(const model::workbook::Workbook& wb, std::size_t sheet,
                                        const PrintOptions& run, const PrintOptions& per_sheet);
// The row bands and the column bands of the layout's range.
std::pair<std::vector<Band>, std::vector<Band>> split_bands(const SheetLayout& layout,
                                                            const model::sheet::Sheet& sheet,
                                                            std::size_t max_bands);

// The cells of a block of a page (rows × columns) that printing draws, before their looks:
// the block's cells in row-major order (for more than 60,000 cells only its stored and
// spilled cells, sorted, without duplicates), merged areas' cells left out; a cell stays
// when the sheet has conditional formats or it holds a value, shows a spilled value, has a
// style other than the default or lies in a table; then the top-left cell of every merged
// range that meets the block.
std::vector<core::addr::CellRef> block_cells(const model::sheet::Sheet& sheet, Band rows, Band cols);

inline constexpr std::size_t kBlockScanCells = 60'000;

// The points of a circular arc (angle 0 up, growing clockwise on the page) from a0 to a1
// radians: one per 5° at most, 3 to 401 points.
std::vector<pdf::Point> arc_points(double cx, double cy, double r, double a0, double a1);
// The 72 points of the ellipse inside a box, a closed polygon.
std::vector<pdf::Point> ellipse_points(double left, double top, double width, double height);

// Where the pages of the page-layout view lie: every row and column of the sheet placed
// on printed pages side by side. Lengths are view units (96 per inch at a print scale
// of 100 %, the paper divided by the print scale so that cells keep their size).
struct PageGrid {
  // The four numbers of an edge: the line's edge, where its page's cells begin, the
  // leading margin, and the offset of its page.
  struct Edge {
    double at = 0;
    double cells = 0;
    double margin = 0;
    double page = 0;
  };

  std::vector<Band> row_bands;
  std::vector<Band> col_bands;
  model::features::LineIndex rows;
  model::features::LineIndex cols;
  std::array<double, 2> page_size{};   // width, height
  std::array<double, 2> margins_lr{};
  std::array<double, 2> margins_tb{};
  std::array<double, 2> hf_margins{};  // header, footer
  double gap = 14;
  std::array<float, 2> page_points{};
  Band print_rows{0, 0};  // first and last row band of the printed range
  Band print_cols{0, 0};
  float scale = 1;
  bool rows_complete = false;
  bool cols_complete = false;
  // The pages that print, (row band, column band) in print order (down, then over), at
  // most kMaxPages; a sheet where nothing prints lists the first page of its printed range.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> printed;

  // Covers at least `row` and `col`; nothing when the sheet index is past the last sheet.
  static std::optional<PageGrid> build(const model::workbook::Workbook& wb, std::size_t sheet, std::uint32_t row,
                                       std::uint32_t col);
  Edge col_x(std::uint32_t col) const noexcept;
  Edge row_y(std::uint32_t row) const noexcept;
  std::uint32_t col_at(double x) const noexcept;
  std::uint32_t row_at(double y) const noexcept;
  // Whether the point lies on the cells of a page: not in a gap, a margin or a page's blank part.
  bool on_cells(double x, double y) const noexcept;
  // The laid-out width and height of all pages with their gaps.
  double width() const noexcept;
  double height() const noexcept;
  // The printed page number (from 1) of page (row band, column band), or nothing when that
  // page does not print.
  std::optional<std::size_t> page_number(std::size_t row_band, std::size_t col_band) const noexcept;
  std::size_t page_count() const noexcept { return printed.size(); }
  // The page band under a position (the half-gap before a page belongs to it).
  std::size_t page_col_at(double x) const noexcept;
  std::size_t page_row_at(double y) const noexcept;
};

}  // namespace engine::paper
