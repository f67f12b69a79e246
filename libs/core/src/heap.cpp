// The allocator's heaps are made whole when created (a top pad of a heap's full size), so
// that each is one mapping from the start; a worker's first piece finds the mapping its
// heap lives in and asks for huge pages over it. The few pages the heap had touched
// before the advice are collapsed into huge ones around its top, where the blocks to come
// are cut.
#include "core/heap.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/mman.h>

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
// A block this large comes from the top of the heap: where the blocks to come will be.
constexpr std::size_t kProbe = std::size_t{4} << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
#ifdef MADV_COLLAPSE
constexpr int kCollapse = MADV_COLLAPSE;
#else
constexpr int kCollapse = 25;  // MADV_COLLAPSE, older headers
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
  // The pages around the top of the heap were touched before the advice (by the heap's
  // own records and the probe's): made huge now, the blocks to come find them so.
  const std::uintptr_t from = std::max(span->lo, p & ~(kHugePage - 1));
  const std::uintptr_t to = std::min(span->hi, (p + kProbe + kHugePage) & ~(kHugePage - 1));
  if (from < to) (void)madvise(reinterpret_cast<void*>(from), to - from, kCollapse);
  spans.push_back(*span);
  last = *span;
}

}  // namespace core::heap
