#pragma once
// The process-wide pool of freed cell-store bands: its figures, for tests and benchmarks,
// and the storage of its bands for readers that build bands away from the store.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace model::store {

struct BandCells;

// Empty cells for `capacity` cells to build a band in for CellStore::set_band: the
// storage of a pooled band large enough when the pool holds one (memory the process
// already has), else new storage.
BandCells pooled_cells(std::size_t capacity);

// Bands allocated because the pool had none of the lineage to give.
std::uint64_t fresh_bands() noexcept;

}  // namespace model::store
