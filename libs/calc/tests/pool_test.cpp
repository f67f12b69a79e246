// The calculation threads: counts asked for, jobs any one thread can finish, and pieces
// by measured cost that cover a job's items once and shrink towards its end.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pool.h"

namespace pool_test {
namespace {

using calc::recalc::CostShare;

TEST(Pool, CountsAskedForAreTakenAsTheyAre) {
  const char* was = std::getenv("TALLYMOR_CALC_THREADS");
  const std::string saved = was ? was : "";
  EXPECT_EQ(calc::recalc::pass_threads(1), 1u);
  EXPECT_EQ(calc::recalc::pass_threads(16), 16u);
  EXPECT_EQ(calc::recalc::pass_threads(1000), 64u);
  ::setenv("TALLYMOR_CALC_THREADS", "3", 1);
  EXPECT_EQ(calc::recalc::pass_threads(0), 3u);
  ::setenv("TALLYMOR_CALC_THREADS", "none", 1);
  EXPECT_GE(calc::recalc::pass_threads(0), 1u);
  ::unsetenv("TALLYMOR_CALC_THREADS");
  EXPECT_GE(calc::recalc::pass_threads(0), 1u);
  if (was) ::setenv("TALLYMOR_CALC_THREADS", saved.c_str(), 1);
}

// Each thread of a job keeps a core of its own for the job (a thread woken from a lock
// would otherwise share its waker's core on machines that describe no shared caches),
// and may run on all its cores again afterwards. Threads beyond the cores are left
// where they are.
TEST(Pool, ThreadsOfAJobKeepCoresOfTheirOwn) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  const int cores = CPU_COUNT(&before);
  if (cores < 2) GTEST_SKIP() << "one core";
  // The cores the calling thread may run on.
  auto allowed_now = [] {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    sched_getaffinity(0, sizeof mine, &mine);
    return CPU_COUNT(&mine);
  };
  for (int n : {std::min(cores, 4), cores + 2}) {
    calc::recalc::JobCores job;
    std::vector<int> cpu(std::size_t(n), -1), allowed(std::size_t(n), 0), after(std::size_t(n), 0);
    std::atomic<int> here{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t)
      threads.emplace_back([&, t] {
        {
          calc::recalc::JobCores::Bound b;
          job.bind(b);
          // All hold their cores at once.
          here.fetch_add(1);
          while (here.load() < n) std::this_thread::yield();
          allowed[std::size_t(t)] = allowed_now();
          cpu[std::size_t(t)] = sched_getcpu();
          done.fetch_add(1);
          while (done.load() < n) std::this_thread::yield();
        }
        after[std::size_t(t)] = allowed_now();
      });
    for (auto& th : threads) th.join();
    std::set<int> seen;
    int bound = 0;
    for (std::size_t t = 0; t < std::size_t(n); ++t) {
      EXPECT_EQ(after[t], cores) << "thread " << t << " was not let go";
      if (allowed[t] != 1) {
        EXPECT_EQ(allowed[t], cores);
        continue;
      }
      ++bound;
      EXPECT_TRUE(seen.insert(cpu[t]).second) << "two threads on core " << cpu[t];
    }
    EXPECT_EQ(bound, std::min(n, cores));
  }
  // The pool binds its threads only on a quiet machine; the caller runs where it may
  // run before, whichever it did.
  std::atomic<int> ran{0};
  calc::recalc::run_on_threads(unsigned(cores), [&](unsigned) { ran.fetch_add(1); });
  cpu_set_t after;
  CPU_ZERO(&after);
  ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&before, &after));
  EXPECT_GE(ran.load(), 1);
}

// Every item of a job is computed once, whichever threads join; the caller's call alone
// finishes it when no helper comes.
TEST(Pool, JobsCoverEveryItemOnce) {
  for (unsigned threads : {1u, 2u, 8u}) {
    constexpr std::uint32_t kItems = 20'000;
    std::vector<std::atomic<int>> done(kItems);
    std::atomic<std::uint32_t> next{0};
    std::vector<std::atomic<int>> calls(threads);
    calc::recalc::run_on_threads(threads, [&](unsigned t) {
      calls[t].fetch_add(1);
      for (std::uint32_t i; (i = next.fetch_add(7)) < kItems;)
        for (std::uint32_t j = i; j < std::min(kItems, i + 7); ++j) done[j].fetch_add(1);
    });
    for (std::uint32_t i = 0; i < kItems; ++i) ASSERT_EQ(done[i].load(), 1) << threads << " threads, item " << i;
    EXPECT_EQ(calls[0].load(), 1) << threads;
    for (unsigned t = 1; t < threads; ++t) EXPECT_LE(calls[t].load(), 1) << threads << " helper " << t;
  }
}

// Jobs back to back (helpers still watching from the last one), after a pause (helpers
// asleep) and with helper failures: each helper joins a job at most once, never one that
// has returned, and a failure on a helper comes back to the caller.
TEST(Pool, JobsInQuickSuccessionAndAfterPauses) {
  for (int round = 0; round < 300; ++round) {
    const unsigned threads = 2 + round % 7;
    std::vector<std::atomic<int>> calls(threads);
    std::atomic<bool> over{false};
    std::atomic<int> late{0}, items{0};
    std::atomic<std::uint32_t> next{0};
    calc::recalc::run_on_threads(threads, [&](unsigned t) {
      calls[t].fetch_add(1);
      while (next.fetch_add(1) < 64) items.fetch_add(1);
      if (over.load()) late.fetch_add(1);
    });
    over = true;
    ASSERT_EQ(items.load(), 64) << round;
    EXPECT_EQ(late.load(), 0) << round;
    for (unsigned t = 0; t < threads; ++t) ASSERT_LE(calls[t].load(), 1) << round << " thread " << t;
    if (round % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::atomic<bool> thrown{false};
  try {
    calc::recalc::run_on_threads(4, [&](unsigned t) {
      if (t == 0) {
        // The caller waits for a helper to fail rather than finishing the job alone.
        for (int i = 0; i < 2000 && !thrown.load(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
        return;
      }
      thrown = true;
      throw std::runtime_error("helper");
    });
  } catch (const std::runtime_error&) {
    EXPECT_TRUE(thrown.load());
    return;
  }
  // No helper came within the wait: nothing was thrown to come back.
  EXPECT_FALSE(thrown.load());
}

TEST(Pool, FailureOfTheCallerComesBack) {
  EXPECT_THROW(calc::recalc::run_on_threads(4,
                                            [](unsigned t) {
                                              if (t == 0) throw std::runtime_error("out of memory");
                                            }),
               std::runtime_error);
  // The pool serves the next job.
  std::atomic<int> ran{0};
  calc::recalc::run_on_threads(4, [&](unsigned t) {
    if (t == 0) ran = 1;
  });
  EXPECT_EQ(ran.load(), 1);
}

// Pieces taken one after the other by one thread, with a cost measured for each.
std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces(std::uint32_t begin, std::uint32_t end, unsigned threads,
                                                            std::uint32_t max_piece, std::uint64_t ns_per_item) {
  CostShare share(begin, end, threads, max_piece);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (std::uint32_t from = 0, to = 0; share.take(from, to);) {
    out.emplace_back(from, to);
    share.measured(to - from, (to - from) * ns_per_item);
  }
  return out;
}

TEST(Pool, PiecesCoverTheItemsAndFollowTheirCost) {
  const struct {
    std::uint32_t begin, end;
    unsigned threads;
    std::uint32_t max_piece;
    std::uint64_t ns_per_item;
  } kCases[] = {
      {0, 0, 4, 4096, 100},          // nothing to hand out
      {5, 6, 4, 4096, 100},          // one item
      {0, 100'000, 6, 4096, 50},     // cheap items: large pieces, at most max_piece
      {0, 100'000, 6, 4096, 20'000}, // dear items: pieces of a few items
      {1000, 50'000, 1, 4096, 1000},
      {0, 3000, 16, 1, 100},         // pieces of one item (tests interleave the threads)
  };
  for (const auto& c : kCases) {
    const auto got = pieces(c.begin, c.end, c.threads, c.max_piece, c.ns_per_item);
    std::uint32_t at = c.begin;
    for (const auto& [from, to] : got) {
      ASSERT_EQ(from, at) << c.end << " " << c.ns_per_item;
      ASSERT_LT(from, to);
      const std::uint32_t size = to - from;
      EXPECT_LE(size, c.max_piece);
      // Never more than half of what is left per thread, so that the threads end together.
      EXPECT_LE(size, std::max<std::uint32_t>(1, (c.end - from) / (2 * c.threads))) << from;
      at = to;
    }
    EXPECT_EQ(at, std::max(c.begin, c.end));
    if (c.end - c.begin >= 2) {
      EXPECT_EQ(got.back().second - got.back().first, 1u) << "the last piece is one item";
    }
  }
  // A piece takes about the same time whatever its items cost: dear items come in
  // fewer per piece than cheap ones.
  const auto cheap = pieces(0, 1'000'000, 2, 1'000'000, 10);
  const auto dear = pieces(0, 1'000'000, 2, 1'000'000, 10'000);
  EXPECT_GT(cheap[cheap.size() / 4].second - cheap[cheap.size() / 4].first,
            50 * (dear[dear.size() / 4].second - dear[dear.size() / 4].first));
}

}  // namespace
}  // namespace pool_test
