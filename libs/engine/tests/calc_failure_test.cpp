// An allocation failure on the recalculation thread fails the command as an internal
// error and leaves the document as it was, graph included.
#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "test_util.h"

namespace {

std::atomic<bool> g_fail_off_main{false};
const std::thread::id g_main = std::this_thread::get_id();

void* allocate(std::size_t n) {
  if (g_fail_off_main.load(std::memory_order_relaxed) && std::this_thread::get_id() != g_main) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The library's nothrow forms (std::stable_sort's buffer) must come from the same heap
// as the replaced delete that frees them; they fail like the throwing forms.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

using namespace engine_test;

namespace {

TEST(CalcFailure, BadAllocOnTheRecalcThreadIsAnInternalError) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"value", "2"}});
  a.ok("cell.set", {{"cell", "B1"}, {"value", "=A1*2"}});
  auto before = a.doc().workbook;
  std::size_t undo = a.doc().undo.size();

  g_fail_off_main = true;
  auto r = a.session.run("cell.set", {{"cell", "C1"}, {"value", "=A1+B1"}});
  g_fail_off_main = false;
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("internal error in `cell.set` (the workbook was kept as it was): ")) << r.error();
  EXPECT_EQ(a.doc().workbook, before);
  EXPECT_EQ(a.doc().undo.size(), undo);
  EXPECT_FALSE(a.doc().calc.graph.contains({0, at("C1")}));
  EXPECT_TRUE(a.doc().calc.graph.contains({0, at("B1")}));

  // The rebuilt state keeps recalculating.
  a.ok("cell.set", {{"cell", "A1"}, {"value", "5"}});
  EXPECT_EQ(a.value("B1"), core::value::Value::number(10));
  EXPECT_EQ(a.cell("C1"), nullptr);
}

}  // namespace
