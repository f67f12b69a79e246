#pragma once
// Fresh memory about to be written whole: on huge pages it faults once per 2 MiB instead
// of once per 4 KiB, and a new page costs this program tens of microseconds.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace model::pages {

inline constexpr std::size_t kHugeMin = std::size_t(8) << 20;

// Asks for huge pages over the whole 2 MiB spans of [p, p + n), for blocks of kHugeMin
// or more; smaller ones are left as they are.
inline void advise_huge(void* p, std::size_t n) noexcept {
  if (n < kHugeMin) return;
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t from = (at + kHuge - 1) / kHuge * kHuge, to = (at + n) / kHuge * kHuge;
  if (from < to) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace model::pages
