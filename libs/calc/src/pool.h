#pragma once
// The process's calculation threads: how many a pass may use, and the pool that runs a
// job on them.
#include <sched.h>

#include <atomic>
#include <cstdint>

#include "formula/ast.h"

namespace calc::recalc {

// Threads a pass computes on: `asked` when not 0, else TALLYMOR_CALC_THREADS when set,
// both taken as they are; else the cores the process may run on, less the helpers that
// did not pay for themselves in the last job the pool measured (its time against the
// work it did at the caller's pace alone). On a busy machine helpers get little of a
// core and hold a job up when preempted in the middle of their work; fewer are then
// asked (one is tried again now and then), so that a pass takes no longer than on one
// thread.
unsigned pass_threads(unsigned asked);

// Calls job(t) on the caller (t = 0) and on up to n - 1 helpers (t = 1 .. n - 1, each at
// most once). A job is a loop that takes shared work until none is left: the caller's
// call alone can do it all, and a helper that wakes after the caller's call returned
// takes no part. Returns when every call made has returned; a failure on any thread is
// thrown again here.
void run_on_threads(unsigned n, formula::ast::FnRef<void(unsigned)> job);

// The cores the threads of one job run on: each thread keeps a core of its own for the
// job. The kernel places a woken thread on its last core or on its waker's, and looks for
// an idle one only among the cores it believes share a cache; where the machine tells it
// of none (virtual machines), a thread woken by another (from a lock, or for the job)
// shares that one's core for tens of milliseconds while other cores stand idle.
class JobCores {
 public:
  // A thread's binding to its core: while it lasts the thread runs there alone of the
  // job's threads; when it ends the thread may run on all its cores again.
  class Bound {
   public:
    Bound() = default;
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;
    ~Bound() { release(); }
    bool bound() const noexcept { return bound_; }
    void release() noexcept;

   private:
    friend class JobCores;
    cpu_set_t allowed_{};
    bool bound_ = false;
  };
  // Binds the calling thread to the core it runs on or, when another thread of the job
  // holds that one, to a free core of its affinity; nothing when it may run on one core
  // only or none is free.
  void bind(Bound& b) noexcept;

 private:
  static constexpr unsigned kWords = 4;  // cores past 64 * kWords are left alone
  bool take(unsigned cpu) noexcept;
  std::atomic<std::uint64_t> held_[kWords] = {};
};

// Hands out the items [begin, end) of a job in pieces sized by the time the items took
// so far: each piece takes about the same time whatever its items cost, and the pieces
// shrink towards the end so that the threads finish together.
class CostShare {
 public:
  // `max_piece`: items of one piece at most.
  CostShare(std::uint32_t begin, std::uint32_t end, unsigned threads, std::uint32_t max_piece) noexcept
      : next_(begin), end_(end), threads_(threads ? threads : 1), max_piece_(max_piece ? max_piece : 1) {}

  // The next piece; false when every item is taken.
  bool take(std::uint32_t& from, std::uint32_t& to) noexcept;
  // `items` of a piece took `ns` nanoseconds.
  void measured(std::uint32_t items, std::uint64_t ns) noexcept;

 private:
  std::atomic<std::uint32_t> next_;
  const std::uint32_t end_;
  const unsigned threads_;
  const std::uint32_t max_piece_;
  // Nanoseconds per item, times 16; 0 until a piece was measured.
  std::atomic<std::uint64_t> cost_{0};
};

}  // namespace calc::recalc
