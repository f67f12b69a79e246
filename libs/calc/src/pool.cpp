// The calculation threads: the count a pass asks for, the pool that serves it, and the
// share of a job's items by measured cost.
#include "pool.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

namespace calc::recalc {

namespace {
namespace pool_detail {

using Clock = std::chrono::steady_clock;

constexpr unsigned kMaxThreads = 64;
// Pool threads' stacks: one formula's own nesting (eval::kMaxDepth levels) fits easily.
constexpr std::size_t kStack = std::size_t(64) << 20;
// Jobs shorter than this teach nothing about the helpers.
constexpr auto kMinLesson = std::chrono::microseconds(1000);
// Time on a core between jobs from which the caller's lone pace is measured (ns).
constexpr std::int64_t kMinLone = 500'000;
// How long a helper watches for the next job after one, and the caller for the helpers'
// end, on the core before it sleeps (ns).
constexpr std::int64_t kWatchJob = 200'000;
constexpr std::int64_t kWatchDone = 200'000;
// The caller's lone pace (time on a core and waiting for one, per time on it) above which
// the machine counts as busy: no one watches.
constexpr double kWatchPace = 1.1;
// While no helper is asked, one is tried again after this long.
constexpr auto kProbeEvery = std::chrono::milliseconds(500);


std::int64_t thread_cpu_ns() noexcept {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t ns(Clock::duration d) noexcept { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }

// The calling thread's time on a core and time waiting for one, as the scheduler counts
// them (nanoseconds); zeros when they cannot be read.
struct SchedTimes {
  std::int64_t run = 0, wait = 0;
};
SchedTimes sched_times() noexcept {
  SchedTimes t;
  if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
    long long run = 0, wait = 0;
    if (std::fscanf(f, "%lld %lld", &run, &wait) == 2) t = SchedTimes{run, wait};
    std::fclose(f);
  }
  return t;
}

// The process's calculation threads, started when first needed and kept.
class Pool {
 public:
  static Pool& get() {
    static auto* pool = new Pool;  // never destroyed: its threads outlive static destruction
    return *pool;
  }

  unsigned usable(unsigned asked) {
    if (asked <= 1) return asked;
    std::lock_guard lock(mu_);
    unsigned helpers = std::min(asked - 1, offer_);
    if (helpers == 0 && Clock::now() - last_probe_ >= kProbeEvery) helpers = 1;
    return helpers + 1;
  }

  void run(unsigned n, formula::ast::FnRef<void(unsigned)> fn) {
    if (n <= 1) {
      fn(0u);
      return;
    }
    std::lock_guard one_job(job_mu_);
    grow(n - 1);
    Job j{&fn, n - 1, generation_.load(std::memory_order_relaxed) + 1, {0}, {0}, nullptr, {}, false};
    note_lone_pace();
    // On a busy machine threads are left free to find the least busy cores.
    j.bind = lone_pace_ < kWatchPace;
    JobCores::Bound own_core;
    if (j.bind) j.cores.bind(own_core);
    const auto start = Clock::now();
    const std::int64_t cpu0 = thread_cpu_ns();
    job_.store(&j, std::memory_order_seq_cst);
    bool sleepers = false;
    {
      std::lock_guard lock(mu_);
      generation_.store(j.generation, std::memory_order_release);
      sleepers = sleepers_ > 0;
    }
    // Helpers still watching from their last job see it without a wake-up.
    if (sleepers) cv_.notify_all();
    std::exception_ptr failure;
    try {
      fn(0u);
    } catch (...) {
      failure = std::current_exception();
    }
    const std::int64_t own_cpu = thread_cpu_ns() - cpu0;
    // No helper joins from here on; those that did are waited for. A helper counts itself
    // active before it looks at the job, so none is still on its way to this one.
    job_.store(nullptr, std::memory_order_seq_cst);
    if (!watch(kWatchDone, [&] { return active_.load(std::memory_order_seq_cst) == 0; })) {
      std::unique_lock lock(mu_);
      done_.wait(lock, [&] { return active_.load(std::memory_order_seq_cst) == 0; });
    }
    {
      std::lock_guard lock(mu_);
      learn(j, own_cpu, ns(Clock::now() - start));
    }
    last_caller_ = pthread_self();
    last_times_ = sched_times();
    if (!failure) {
      std::lock_guard lock(mu_);
      failure = j.failure;
    }
    if (failure) std::rethrow_exception(failure);
  }

 private:
  struct Job {
    formula::ast::FnRef<void(unsigned)>* fn;
    unsigned helpers;
    std::uint64_t generation;
    std::atomic<unsigned> joined{0};
    std::atomic<std::int64_t> helper_cpu_ns{0};  // processor time the helpers spent in the job
    std::exception_ptr failure;  // under mu_
    JobCores cores;
    bool bind;  // whether its threads keep cores of their own
  };

  // Waits up to `wait_ns` nanoseconds for `ready` on the core: true when it came. A
  // wake-up through the kernel costs tens of microseconds on the machines this runs on,
  // and the jobs of one pass follow each other closely. On a busy machine no one watches:
  // the core is better left to the threads waiting for it, the caller's among them;
  // watching yields it now and then as well.
  template <class Ready>
  bool watch(std::int64_t wait_ns, Ready&& ready) const {
    if (ready()) return true;
    if (!watch_ok_.load(std::memory_order_relaxed)) return false;
    const auto until = Clock::now() + std::chrono::nanoseconds(wait_ns);
    for (unsigned i = 0;; ++i) {
      for (int k = 0; k < 32; ++k) {
        if (ready()) return true;
        __builtin_ia32_pause();
      }
      if ((i & 7) == 7) {
        if (Clock::now() >= until) return ready();
        sched_yield();
      }
    }
  }

  // How long the caller takes alone for a unit of work: its time on a core and waiting
  // for one, per time on a core, between the last job and this one (one thread's work of
  // the pass). A busy machine makes a thread wait; only the wait while it could run
  // counts, not its sleep.
  void note_lone_pace() {
    if (!pthread_equal(last_caller_, pthread_self())) return;
    const SchedTimes now = sched_times();
    const std::int64_t run = now.run - last_times_.run, wait = now.wait - last_times_.wait;
    if (run >= kMinLone) lone_pace_ = std::clamp(double(run + wait) / double(run), 1.0, 64.0);
  }

  // Whether the helpers paid for themselves: the job took (`wall_ns`) less than the
  // caller alone would have, at its lone pace, for the work the job did (its own
  // `own_cpu` and the helpers' processor time). On a busy machine the helpers get little
  // of a core (all the less when the machine shares its cores between programs, not
  // threads) and the caller waits for those preempted in the middle of their work:
  // fewer are asked next time. When they paid, one more is asked than joined.
  void learn(const Job& j, std::int64_t own_cpu, std::int64_t wall_ns) {
    if (wall_ns < ns(kMinLesson)) return;
    const unsigned joined = j.joined.load(std::memory_order_relaxed);
    const double alone = double(own_cpu + j.helper_cpu_ns.load(std::memory_order_relaxed)) * lone_pace_;
    const bool paid = joined > 0 && double(wall_ns) <= 0.9 * alone;
    offer_ = paid ? joined + 1 : joined / 2;
    watch_ok_.store(paid && lone_pace_ < kWatchPace, std::memory_order_relaxed);
    last_probe_ = Clock::now();
    if (std::getenv("TALLYMOR_PROFILE"))
      std::fprintf(stderr, "  pool: %u of %u helpers joined, %.1f ms against %.1f ms alone (pace %.2f); next %u\n",
                   joined, j.helpers, double(wall_ns) / 1e6, alone / 1e6, lone_pace_, offer_);
  }

  void grow(unsigned helpers) {
    while (threads_ < helpers) {
      pthread_attr_t attr;
      if (pthread_attr_init(&attr) != 0) return;
      pthread_attr_setstacksize(&attr, kStack);
      Start* arg = nullptr;
      arg = new Start{this, threads_, generation_.load(std::memory_order_relaxed)};
      pthread_t th;
      bool ok = pthread_create(&th, &attr, main, arg) == 0;
      pthread_attr_destroy(&attr);
      if (!ok) {
        delete arg;
        return;
      }
      pthread_detach(th);
      ++threads_;
    }
  }

  struct Start {
    Pool* pool;
    unsigned index;
    std::uint64_t seen;  // the last job it must not run
  };
  static void* main(void* p) {
    auto* start = static_cast<Start*>(p);
    Pool& pool = *start->pool;
    const unsigned me = start->index;
    std::uint64_t seen = start->seen;
    delete start;
    for (;;) {
      auto fresh = [&] { return pool.generation_.load(std::memory_order_acquire) != seen; };
      if (!pool.watch(kWatchJob, fresh)) {
        std::unique_lock lock(pool.mu_);
        ++pool.sleepers_;
        pool.cv_.wait(lock, fresh);
        --pool.sleepers_;
      }
      const std::uint64_t now = pool.generation_.load(std::memory_order_acquire);
      pool.active_.fetch_add(1, std::memory_order_seq_cst);
      Job* j = pool.job_.load(std::memory_order_seq_cst);
      // A job of a later generation than the one that woke it is joined as well; none twice.
      if (j && j->generation > seen && me < j->helpers) {
        seen = j->generation;
        j->joined.fetch_add(1, std::memory_order_relaxed);
        const std::int64_t cpu0 = thread_cpu_ns();
        {
          JobCores::Bound own_core;
          if (j->bind) j->cores.bind(own_core);
          try {
            (*j->fn)(me + 1);
          } catch (...) {
            std::lock_guard failed(pool.mu_);
            if (!j->failure) j->failure = std::current_exception();
          }
        }
        j->helper_cpu_ns.fetch_add(thread_cpu_ns() - cpu0, std::memory_order_relaxed);
      } else {
        seen = std::max(seen, now);
      }
      if (pool.active_.fetch_sub(1, std::memory_order_seq_cst) == 1) {
        // The caller checks under the lock before it sleeps: taking it here means it either
        // saw the count at 0 or is asleep and gets the call.
        { std::lock_guard lock(pool.mu_); }
        pool.done_.notify_all();
      }
    }
  }

  std::mutex job_mu_;  // one job at a time
  // The caller's and the helpers' shared words, each on a line of its own: helpers watch
  // the generation while others count themselves in and out.
  std::mutex mu_;
  std::condition_variable cv_, done_;
  alignas(64) std::atomic<Job*> job_{nullptr};  // the job helpers may still join
  alignas(64) std::atomic<std::uint64_t> generation_{0};  // the last job's, set under mu_
  alignas(64) std::atomic<unsigned> active_{0};  // helpers looking at or in the job
  unsigned sleepers_ = 0;  // helpers waiting on cv_, under mu_
  // Whether the helpers and the caller watch on the core before they sleep: the last job
  // the pool learnt from paid and the caller was seldom kept waiting for a core.
  std::atomic<bool> watch_ok_{true};
  unsigned threads_ = 0;
  unsigned offer_ = kMaxThreads;
  Clock::time_point last_probe_{};
  // The thread that called the last job, its times at the end of it, and its pace alone.
  pthread_t last_caller_{};
  SchedTimes last_times_;
  double lone_pace_ = 1.0;
};

// Pieces are sized to take about this long: long enough that handing them out costs
// nothing, short enough that the last ones end together.
constexpr std::uint64_t kPieceNs = 100'000;
// Items of the first pieces, before any was measured.
constexpr std::uint32_t kFirstPiece = 8;

}  // namespace pool_detail
}  // namespace

unsigned pass_threads(unsigned asked) {
  using pool_detail::kMaxThreads;
  if (asked) return std::min(asked, kMaxThreads);
  if (const char* env = std::getenv("TALLYMOR_CALC_THREADS")) {
    char* end = nullptr;
    unsigned long n = std::strtoul(env, &end, 10);
    if (end != env && *end == '\0' && n >= 1) return unsigned(std::min<unsigned long>(n, kMaxThreads));
  }
  // The cores this process may run on (taskset narrows them), not every core.
  cpu_set_t set;
  CPU_ZERO(&set);
  unsigned cores = sched_getaffinity(0, sizeof set, &set) == 0 ? unsigned(CPU_COUNT(&set)) : 0;
  if (cores == 0) cores = std::thread::hardware_concurrency();
  return pool_detail::Pool::get().usable(std::max(1u, std::min(cores, kMaxThreads)));
}

void run_on_threads(unsigned n, formula::ast::FnRef<void(unsigned)> job) { pool_detail::Pool::get().run(n, job); }

void JobCores::Bound::release() noexcept {
  if (bound_) (void)sched_setaffinity(0, sizeof allowed_, &allowed_);
  bound_ = false;
}

void JobCores::bind(Bound& b) noexcept {
  if (sched_getaffinity(0, sizeof b.allowed_, &b.allowed_) != 0 || CPU_COUNT(&b.allowed_) < 2) return;
  int cpu = sched_getcpu();
  if (cpu < 0 || unsigned(cpu) >= 64 * kWords || !take(unsigned(cpu))) {
    cpu = -1;
    for (unsigned c = 0; c < 64 * kWords && cpu < 0; ++c)
      if (CPU_ISSET(c, &b.allowed_) && take(c)) cpu = int(c);
    if (cpu < 0) return;  // more threads than cores: left where they are
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  b.bound_ = sched_setaffinity(0, sizeof one, &one) == 0;
}

bool JobCores::take(unsigned cpu) noexcept {
  const std::uint64_t bit = std::uint64_t(1) << (cpu % 64);
  return (held_[cpu / 64].fetch_or(bit, std::memory_order_relaxed) & bit) == 0;
}

bool CostShare::take(std::uint32_t& from, std::uint32_t& to) noexcept {
  using namespace pool_detail;
  std::uint32_t at = next_.load(std::memory_order_relaxed);
  for (;;) {
    if (at >= end_) return false;
    const std::uint64_t cost = cost_.load(std::memory_order_relaxed);
    std::uint64_t size = cost ? kPieceNs * 16 / cost : kFirstPiece;
    // Towards the end the pieces shrink, so that no thread is left with a long one.
    size = std::min<std::uint64_t>({size, max_piece_, std::max<std::uint64_t>(1, (end_ - at) / (2 * threads_))});
    size = std::max<std::uint64_t>(size, 1);
    const auto stop = std::uint32_t(std::min<std::uint64_t>(end_, at + size));
    if (next_.compare_exchange_weak(at, stop, std::memory_order_relaxed)) {
      from = at;
      to = stop;
      return true;
    }
  }
}

void CostShare::measured(std::uint32_t items, std::uint64_t ns) noexcept {
  if (items == 0) return;
  const std::uint64_t now = std::max<std::uint64_t>(1, ns * 16 / items);
  std::uint64_t old = cost_.load(std::memory_order_relaxed);
  // A running mean that follows the items' cost as it changes along the job.
  while (!cost_.compare_exchange_weak(old, old ? (3 * old + now) / 4 : now, std::memory_order_relaxed)) {}
}

}  // namespace calc::recalc
