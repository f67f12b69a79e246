/*
 * Builds a one-pane grid in memory and records what painting it produces, so tests can compare
 * shapes with geometry without a window. A test fills the sheet through set and style, then calls
 * paint, which returns the geometry it used; all, texts and index_of then read the recorded
 * shapes. The workbook, the painter and the conditional format cache live as long as the Book, but
 * each paint starts with an empty painter.
 */
#pragma once
// A small workbook and a recording painter for the grid's headless tests.
#include <functional>
#include <string>
#include <vector>

#include "engine/cf.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/grid/geo.h"
#include "ui/grid/paint.h"
#include "ui/platform/painter.h"
#include "ui/theme.h"

namespace grid_test {

using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::Value;
using model::style::Style;
using ui::platform::Color;
using ui::platform::Rect;

// The parse result is dereferenced unchecked, so the text must be a valid reference.
inline CellRef at(std::string_view a1) { return *CellRef::parse(a1); }
inline RangeRef range(std::string_view a1) { return *RangeRef::parse(a1); }

struct Book {
  model::workbook::Workbook wb = model::workbook::Workbook::create();
  ui::platform::Painter painter;
  engine::cf::CfCache cf;
  Rect rect{{0, 0}, {800, 600}};

  model::sheet::Sheet& sheet() { return *wb.sheet_mut(0); }
  // The change is applied to a copy of style 0, so styles made here do not build on one another.
  model::style::StyleId style(const std::function<void(Style&)>& change) {
    Style s = wb.styles.get(0);
    change(s);
    return wb.styles.intern(s);
  }
  void set(std::string_view a1, Value v, model::style::StyleId st = 0) {
    sheet().set_value(at(a1), std::move(v));
    // Id 0 means no style was asked for, and the cell then keeps the style it already has.
    if (st) sheet().set_style(at(a1), st);
  }
  ui::grid::Geo geo(float x = 0, float y = 0) { return ui::grid::Geo::create(*wb.sheet(0), rect, x, y); }
  // Paints the pane of the given ranges of lines at scroll 0 into a fresh painter.
  ui::grid::Geo paint(std::string_view cells = "A1:J30", float x = 0, float y = 0) {
    painter.clear();
    auto g = geo(x, y);
    RangeRef r = range(cells);
    // The range only limits which rows and columns are painted; the geometry still spans the whole
    // 800 by 600 rectangle.
    ui::grid::PaneInput in{g, wb, 0, *wb.sheet(0), r.start.row, r.end.row, r.start.col, r.end.col, g.cells(), cf,
                           ui::theme::Tokens::light()};
    ui::grid::paint_quadrant(painter, in);
    return g;
  }
  template <class S>
  std::vector<S> all() const {
    // The shapes are copied out in paint order, so they stay valid after the next paint clears the
    // painter.
    std::vector<S> out;
    for (const auto& s : painter.shapes())
      if (auto* x = std::get_if<S>(&s)) out.push_back(*x);
    return out;
  }
  std::vector<ui::platform::TextShape> texts() const { return all<ui::platform::TextShape>(); }
  // The index of the first shape satisfying `pred`, or npos.
  template <class S, class P>
  std::size_t index_of(P pred) const {
    // The index counts shapes of all kinds, so results for different types can be compared.
    for (std::size_t i = 0; i < painter.size(); ++i)
      if (auto* x = std::get_if<S>(&painter.shapes()[i]); x && pred(*x)) return i;
    return std::string::npos;
  }
};

}  // namespace grid_test
