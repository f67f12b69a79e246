#pragma once
// Cells that a reader produces in strict row-major order, built into whole bands and
// handed to the store one band at a time instead of one insertion per cell.
#include <array>
#include <cstdint>
#include <vector>

#include "model/sheet.h"
#include "model/store.h"

namespace xlsx::detail {

class BandSink {
 public:
  explicit BandSink(model::sheet::Sheet& sheet) noexcept : sheet_(sheet) {}
  BandSink(const BandSink&) = delete;
  BandSink& operator=(const BandSink&) = delete;
  ~BandSink() { flush(); }

  // `at` must come after every cell put before; the cell must not be blank.
  void put(core::addr::CellRef at, model::cell::Cell cell) {
    const std::uint32_t b = at.row / model::store::kBandRows;
    if (!band_.empty() && band_no_ != b) flush();
    if (band_.empty()) band_no_ = b;
    band_.add(at.row % model::store::kBandRows, at.col, std::move(cell));
  }

  void flush() {
    if (band_.empty()) return;
    const std::size_t n = band_.size();
    sheet_.cells.set_band(band_no_, std::move(band_));
    band_ = {};
    band_.reserve(n);
  }

 private:
  model::sheet::Sheet& sheet_;
  model::store::BandCells band_;
  std::uint32_t band_no_ = 0;
};

}  // namespace xlsx::detail
