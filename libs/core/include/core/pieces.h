#pragma once
// Work over a long range split into pieces that run on the machine's cores.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/heap.h"

namespace core::pieces {

// Runs work(lo, hi) over [0, count) in pieces of `piece`, taken in order by as many threads
// as there are pieces and cores (the calling thread is one of them; one piece runs here
// alone). A failure on a worker stops the pieces not yet taken and is thrown again here
// once all threads have stopped.
template <class F>
void run(std::uint64_t count, std::uint64_t piece, F&& work) {
  const std::uint64_t pieces = (count + piece - 1) / piece;
  std::atomic<std::uint64_t> next{0};
  std::exception_ptr failure;
  std::mutex mu;
  auto loop = [&] {
    try {
      for (std::uint64_t k = next++; k < pieces; k = next++) {
        core::heap::advise();
        work(k * piece, std::min(count, (k + 1) * piece));
      }
    } catch (...) {
      std::lock_guard lock(mu);
      if (!failure) failure = std::current_exception();
      next = pieces;
    }
  };
  std::vector<std::thread> pool;
  const std::uint64_t threads = std::min<std::uint64_t>(pieces, std::max(1u, std::thread::hardware_concurrency()));
  try {
    for (std::uint64_t t = 1; t < threads; ++t) pool.emplace_back(loop);
  } catch (const std::system_error&) {
    // Fewer threads only slow the work down.
  }
  loop();
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace core::pieces
