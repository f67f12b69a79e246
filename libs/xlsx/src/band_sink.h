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
    if (band_.empty()) {
      band_no_ = b;
      next_local_ = 0;
    }
    const std::uint32_t local = at.row % model::store::kBandRows;
    while (next_local_ <= local) starts_[next_local_++] = static_cast<std::uint32_t>(band_.size());
    band_.emplace_back(std::move(cell), at.col);
  }

  void flush() {
    if (band_.empty()) return;
    const auto n = static_cast<std::uint32_t>(band_.size());
    while (next_local_ <= model::store::kBandRows) starts_[next_local_++] = n;
    sheet_.cells.set_band(band_no_, std::move(band_), starts_);
    band_ = {};
    band_.reserve(n);
    next_local_ = 0;
  }

 private:
  model::sheet::Sheet& sheet_;
  std::vector<model::store::Entry> band_;
  std::array<std::uint32_t, model::store::kBandRows + 1> starts_{};
  std::uint32_t band_no_ = 0;
  std::uint32_t next_local_ = 0;
};

}  // namespace xlsx::detail
