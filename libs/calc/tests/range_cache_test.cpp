// The pass cache as the calculation threads share it: a conditional result one thread
// found serves the others and outlives the shared stretch; per-call lists make and
// destroy exactly the elements in use.
#include <gtest/gtest.h>

#include <string>
#include <thread>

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
