#include "core/heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/pieces.h"

namespace heap_test {

// The advice flags ("hg": huge pages asked for) of the mapping holding `p`.
std::string vm_flags_of(const void* p) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t lo = 0, hi = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> lo >> dash >> hi && dash == '-') {
      inside = lo <= at && at < hi;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return line;
  }
  return {};
}

// The blocks a worker allocates after its piece starts lie in memory asked to be huge, on
// the calling thread and on the others alike; the blocks hold what was written into them.
TEST(Heap, WorkersAllocateFromHugePages) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer's allocator replaces the C library heaps this advises";
#endif
  core::heap::advise();  // before the preference: nothing to do
  core::heap::prefer_huge_pages();
  core::heap::prefer_huge_pages();  // twice is once
  constexpr std::uint64_t kPieces = 16;
  std::vector<std::string> flags(kPieces);
  std::vector<std::vector<std::unique_ptr<std::uint32_t[]>>> blocks(kPieces);
  core::pieces::run(kPieces, 1, [&](std::uint64_t lo, std::uint64_t) {
    for (int b = 0; b < 64; ++b) {
      auto block = std::make_unique<std::uint32_t[]>(4096);
      for (std::uint32_t i = 0; i < 4096; ++i) block[i] = static_cast<std::uint32_t>(lo * 4096 + i);
      blocks[lo].push_back(std::move(block));
    }
    flags[lo] = vm_flags_of(blocks[lo].back().get());
  });
  for (std::uint64_t k = 0; k < kPieces; ++k) {
    EXPECT_NE(flags[k].find(" hg"), std::string::npos) << "piece " << k << ": " << flags[k];
    for (const auto& block : blocks[k]) ASSERT_EQ(block[4095], k * 4096 + 4095);
  }
}

}  // namespace heap_test
