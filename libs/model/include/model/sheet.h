#pragma once
// One worksheet: its cells, pictures in cells, row and column settings, view
// settings and every sheet feature. Copying a sheet shares its cell bands.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/addr.h"
#include "core/value.h"
#include "model/cell.h"
#include "model/cow_list.h"
#include "model/cow_map.h"
#include "model/features.h"
#include "model/json.h"
#include "model/store.h"
#include "model/style.h"

namespace model {
// Package content the model does not represent, kept by the file reader for the
// writer; its form belongs to the file formats.
struct Preserved;
}  // namespace model

namespace model::sheet {

using cell::Cell;
using cell::CellPicture;
using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::Value;
using style::StyleId;

enum class Visibility : std::uint8_t { Visible, Hidden, VeryHidden };
enum class SheetViewMode : std::uint8_t { Normal, PageLayout, PageBreakPreview };

inline constexpr float kDefaultColWidth = 64.0f;
inline constexpr float kDefaultRowHeight = 20.0f;

class Sheet {
 public:
  std::string name;
  store::CellStore cells;
  std::map<CellRef, std::shared_ptr<const CellPicture>> cell_pictures;
  features::LineMap cols;
  features::LineMap rows;
  float default_col_width = kDefaultColWidth;
  float default_row_height = kDefaultRowHeight;
  std::vector<RangeRef> merges;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> freeze;  // frozen rows, frozen columns
  std::optional<style::Color> tab_color;
  Visibility visibility = Visibility::Visible;
  bool show_gridlines = true;
  bool show_headings = true;
  bool show_formulas = false;
  bool show_zeros = true;
  bool right_to_left = false;
  std::uint16_t zoom = 100;
  std::vector<features::CondFormat> cond_formats;
  std::vector<features::Validation> validations;
  std::vector<features::Table> tables;
  std::optional<features::AutoFilter> autofilter;
  std::map<CellRef, features::Comment> comments;
  std::map<CellRef, features::Hyperlink> hyperlinks;
  std::vector<features::Chart> charts;
  // Shared with the sheet's copies element by element: strokes and pictures can be large.
  CowList<features::Image> images;
  CowList<features::Shape> shapes;
  std::vector<features::Sparkline> sparklines;
  std::vector<features::Slicer> slicers;
  std::vector<features::PivotTable> pivots;
  std::optional<features::SheetProtection> protection;
  std::vector<features::EditRange> edit_ranges;
  features::PrintSettings print;
  CellRef view_active;
  CellRef view_top_left;
  SheetViewMode view = SheetViewMode::Normal;

  // What array formulas spill (rebuilt by recalculation; saved, since formulas that
  // cannot be computed keep theirs) and the package content kept for the writer. The
  // spill maps are shared with the sheet's copies until one writes: every edit copies
  // the sheet, and most leave them alone.
  CowMap<CellRef, Value> spill_values;
  CowMap<CellRef, RangeRef> spill_ranges;
  std::shared_ptr<const Preserved> preserved;

  // Sheet::new
  static Sheet create(std::string name);

  // A stored value or formula result, else a spilled value, else empty.
  Value value(CellRef at) const;
  const Value* value_ref(CellRef at) const;
  // The cell's style, else the row's, else the column's, else 0.
  StyleId style_id(CellRef at) const;
  // A plain value in the position's fallback style; drops a formula and a picture there.
  void set_value(CellRef at, Value v);
  void set_cell(CellRef at, Cell c);
  void set_style(CellRef at, StyleId style);
  // The cell becomes #VALUE! (what formulas read) in its fallback style, holding the picture.
  void set_picture(CellRef at, std::shared_ptr<const CellPicture> picture);
  std::optional<Cell> remove_cell(CellRef at);
  // An array formula read from a file: its area, and the cached values of its other
  // cells as its spill until recalculation, so that they show, are read and are saved
  // without standing in the array's way.
  void hold_file_spill(const RangeRef& array, std::vector<std::pair<CellRef, Value>> cached);
  // Removes the spill area anchored at `anchor` and the values it holds; returns the area.
  std::optional<RangeRef> drop_spill(CellRef anchor);
  // Removes and returns the cells in the range; pictures there are dropped.
  std::vector<std::pair<CellRef, Cell>> take_cells(RangeRef range);
  // The stored cells' rectangle widened by every spill range.
  std::optional<RangeRef> used_range() const;
  const RangeRef* merge_at(CellRef at) const;
  const features::Table* table_at(CellRef at) const;

  // Geometry, in pixels.
  float row_height(std::uint32_t row) const;
  float col_width(std::uint32_t col) const;
  bool is_row_hidden(std::uint32_t row) const;
  // Hidden by the auto-filter or a table filter (for SUBTOTAL and AGGREGATE).
  bool is_row_filtered(std::uint32_t row) const;
  double row_top(std::uint32_t row) const;
  double col_left(std::uint32_t col) const;
};

// The 35 saved fields in order; cell_pictures and edit_ranges left out when empty.
void to_json(nlohmann::ordered_json& j, const Sheet& s);

}  // namespace model::sheet

namespace model {
template <>
std::expected<sheet::Sheet, std::string> from_json<sheet::Sheet>(const nlohmann::ordered_json&);
}  // namespace model
