// The pass cache as the calculation threads share it: a conditional result one thread
// found serves the others and outlives the shared stretch; per-call lists make and
// destroy exactly the elements in use.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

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
