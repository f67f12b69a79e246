// The allocator's heaps are made whole when created (a top pad of a heap's full size), so
// that each is one mapping from the start; a worker's first piece finds the mapping its
// heap lives in and asks for huge pages over it.
#include "core/heap.h"

#include <sys/mman.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace core::heap {

namespace {

constexpr std::size_t kHeapBytes = std::size_t{64} << 20;
constexpr std::size_t kMmapFrom = std::size_t{32} << 20;
// A block too large for the thread's cache of freed blocks, which may hold another
// heap's: this one comes from the thread's own heap.
constexpr std::size_t kProbe = std::size_t{64} << 10;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
#ifdef MADV_COLLAPSE
constexpr int kCollapse = MADV_COLLAPSE;
#else
constexpr int kCollapse = 25;  // MADV_COLLAPSE, for older headers
#endif

std::atomic<bool> g_on{false};

struct Span {
  std::uintptr_t lo = 0, hi = 0;
  bool holds(std::uintptr_t p) const noexcept { return lo <= p && p < hi; }
};

std::mutex g_mu;
std::vector<Span>& advised() {
  static auto* spans = new std::vector<Span>();  // outlives every thread
  return *spans;
}

// The anonymous mapping holding `p`, read from the process's map; none when `p` is in a
// mapping of a file (or the map cannot be read).
std::optional<Span> mapping_of(std::uintptr_t p) {
  std::FILE* f = std::fopen("/proc/self/maps", "re");
  if (!f) return std::nullopt;
  std::optional<Span> found;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    unsigned long lo = 0, hi = 0, inode = 0;
    char perms[8] = {};
    int path_at = 0;
    if (std::sscanf(line, "%lx-%lx %7s %*x %*s %lu %n", &lo, &hi, perms, &inode, &path_at) < 4) continue;
    if (p < lo || p >= hi) continue;
    const char* path = line + path_at;
    if (inode == 0 && (*path == '\n' || *path == '\0' || std::string_view(path).starts_with("[heap]")))
      found = Span{lo, hi};
    break;
  }
  std::fclose(f);
  return found;
}

}  // namespace

void prefer_huge_pages() noexcept {
#ifdef __GLIBC__
  if (g_on.exchange(true)) return;
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMmapFrom));
  mallopt(M_TOP_PAD, static_cast<int>(kHeapBytes));
#endif
}

void advise() noexcept {
  if (!g_on.load(std::memory_order_relaxed)) return;
  thread_local Span last;
  void* probe = std::malloc(kProbe);
  if (!probe) return;
  const auto p = reinterpret_cast<std::uintptr_t>(probe);
  std::free(probe);
  if (last.holds(p)) return;
  std::lock_guard lock(g_mu);
  auto& spans = advised();
  for (const Span& s : spans)
    if (s.holds(p)) {
      last = s;
      return;
    }
  auto span = mapping_of(p);
  if (!span) return;
  (void)madvise(reinterpret_cast<void*>(span->lo), span->hi - span->lo, MADV_HUGEPAGE);
  // The 2 MiB span the blocks are being cut from was touched before the advice (at
  // least by the heap's own records) and would keep small pages: made huge at once.
  const std::uintptr_t from = std::max(span->lo, p & ~(kHugePage - 1));
  if (from + kHugePage <= span->hi) (void)madvise(reinterpret_cast<void*>(from), kHugePage, kCollapse);
  spans.push_back(*span);
  last = *span;
}

}  // namespace core::heap
