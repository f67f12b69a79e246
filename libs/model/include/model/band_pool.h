#pragma once
// Figures of the process-wide pool of freed cell-store bands, for tests and benchmarks.
#include <cstdint>

namespace model::store {

// Bands allocated because the pool had none of the lineage to give.
std::uint64_t fresh_bands() noexcept;

}  // namespace model::store
