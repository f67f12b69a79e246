// The pass cache as the calculation threads share it: a conditional result one thread
// found serves the others and outlives the shared stretch; per-call lists make and
// destroy exactly the elements in use.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "functions/criteria.h"
#include "range_cache.h"

namespace range_cache_test {
namespace {

using calc::eval::CallList;
using calc::eval::RangeCache;
using core::value::Value;

TEST(RangeCache, ResultsFoundOnOneThreadServeTheOthers) {
  RangeCache cache(true);
  const std::string key = "sum|cat3|region5";
  std::thread([&] {
    cache.keep_result(key, Value(42.5));
    calc::eval::release_thread_front();
  }).join();
  const Value* other = nullptr;
  std::thread([&] {
    const Value* v = cache.result(key);
    other = v;
    if (v) {
      EXPECT_EQ(v->as_number(), 42.5);
    }
    EXPECT_EQ(cache.result("sum|cat4|region5"), nullptr);
    calc::eval::release_thread_front();
  }).join();
  EXPECT_NE(other, nullptr);
  // Kept while shared, still there for the one thread that goes on with the pass.
  cache.set_shared(false);
  const Value* after = cache.result(key);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->as_number(), 42.5);
}

// Threads keeping and finding many combinations at once: each finds what every other
// kept, under its own key, and a sheet's drop forgets them all.
TEST(RangeCache, ResultsKeptAtOnceByManyThreadsAreAllFound) {
  RangeCache cache(true);
  constexpr int kThreads = 4, kKeys = 300;
  auto key = [](int t, int i) { return "sum|t" + std::to_string(t) + "|k" + std::to_string(i); };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kKeys; ++i) cache.keep_result(key(t, i), Value(double(t * 1000 + i)));
      calc::eval::release_thread_front();
    });
  for (auto& th : threads) th.join();
  threads.clear();
  std::atomic<int> wrong{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int u = 0; u < kThreads; ++u)
        for (int i = 0; i < kKeys; ++i) {
          const Value* v = cache.result(key(u, i));
          if (!v || v->as_number() != double(u * 1000 + i)) ++wrong;
        }
      calc::eval::release_thread_front();
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  cache.set_shared(false);
  ASSERT_NE(cache.result(key(3, 299)), nullptr);
  cache.drop_sheet(0);
  for (int i = 0; i < kKeys; ++i) EXPECT_EQ(cache.result(key(1, i)), nullptr) << i;
}

// Threads that meet a shared read's indexes while another thread builds them search for
// themselves (no index) instead of waiting; what any index answers is right, and once
// built it answers everyone.
TEST(RangeCache, IndexesBeingBuiltLetOtherThreadsSearch) {
  constexpr std::size_t kRows = 20'000;
  calc::eval::AreaRead read;
  read.indexed = true;
  read.rows = read.stored_rows = kRows;
  read.cols = read.stored_cols = 2;
  for (std::size_t r = 0; r < kRows; ++r) {
    read.values.push_back(Value(double(r)));
    read.values.push_back(Value("cat" + std::to_string(r % 7)));
  }
  const auto cat3 = functions::criteria::Criterion::parse(Value("cat3"));
  constexpr int kThreads = 8;
  std::atomic<int> ready{0}, wrong{0}, searched{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < 50; ++i) {
        const double needle = double((t * 977 + i * 131) % kRows);
        const auto found = read.line_index(false, 0)->find(Value(needle), false);
        if (!found) {
          ++searched;
        } else if (*found != std::optional<std::size_t>(std::size_t(needle))) {
          ++wrong;
        }
        if (const auto hit = read.criteria_index(cat3)) {
          if (hit->positions->size() != (kRows + 3) / 7) ++wrong;
          for (std::uint64_t p : *hit->positions)
            if (p % 2 != 1 || (p / 2) % 7 != 3) ++wrong;
        } else {
          ++searched;
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(searched.load(), 0);  // the first calls of all, at least
  const auto after = read.line_index(false, 0)->find(Value(123.0), false);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(*after, std::optional<std::size_t>(123));
  EXPECT_TRUE(read.criteria_index(cat3).has_value());
}

struct Counted {
  static inline int live = 0;
  static inline int made = 0;
  Counted() {
    ++live;
    ++made;
  }
  Counted(Counted&&) noexcept : Counted() {}
  ~Counted() { --live; }
};

TEST(RangeCache, CallListsMakeOnlyTheElementsInUse) {
  for (std::size_t n : {std::size_t(0), std::size_t(3), std::size_t(8), std::size_t(9), std::size_t(20)}) {
    Counted::made = 0;
    {
      CallList<Counted> list(n);
      EXPECT_EQ(list.size(), n);
      EXPECT_EQ(Counted::made, int(n)) << n;
      EXPECT_EQ(Counted::live, int(n)) << n;
    }
    EXPECT_EQ(Counted::live, 0) << n;
  }
  CallList<Value> values(3);
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_TRUE(values[i].is_empty());
  values[1] = Value(std::string("text"));
  EXPECT_EQ(values.span()[1].as_text(), "text");
}

}  // namespace
}  // namespace range_cache_test
