#pragma once
// Lap times of a phase's steps, printed on one line when TALLYMOR_PROFILE is set: the
// steps that run on one thread between the threaded ones show where a phase's time goes.
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace calc::recalc {

class Laps {
 public:
  explicit Laps(const char* phase) : on_(std::getenv("TALLYMOR_PROFILE") != nullptr), phase_(phase) {
    if (on_) {
      last_ = std::chrono::steady_clock::now();
      faults_ = faults();
      cpu_ = cpu_ms();
      all_ = process_ms();
    }
  }
  Laps(const Laps&) = delete;
  Laps& operator=(const Laps&) = delete;
  ~Laps() { print(); }

  bool on() const noexcept { return on_; }
  // The time since the last lap (or the start) went to `step`.
  void operator()(const char* step) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    const long f = faults();
    const double cpu = cpu_ms();
    char buf[96];
    std::snprintf(buf, sizeof buf, " %s %.2f", step, std::chrono::duration<double, std::milli>(now - last_).count());
    line_ += buf;
    // This thread's processor time, when it was less than the time that passed: the
    // thread waited (for other threads, or for a core).
    if (const double wall = std::chrono::duration<double, std::milli>(now - last_).count(); cpu - cpu_ >= 0 && cpu - cpu_ < 0.9 * wall) {
      std::snprintf(buf, sizeof buf, "(cpu %.2f)", cpu - cpu_);
      line_ += buf;
    }
    // All threads' processor time, when others worked too.
    const double all = process_ms();
    if (all - all_ > 1.1 * (cpu - cpu_ + 0.05)) {
      std::snprintf(buf, sizeof buf, "(all %.2f)", all - all_);
      line_ += buf;
    }
    all_ = all;
    cpu_ = cpu;
    // Page faults of the process meanwhile, when there were any.
    if (f != faults_) {
      std::snprintf(buf, sizeof buf, "/%ldf", f - faults_);
      line_ += buf;
    }
    last_ = now;
    faults_ = f;
  }
  void print() {
    if (!on_ || line_.empty()) return;
    std::fprintf(stderr, "  %s (ms):%s\n", phase_, line_.c_str());
    line_.clear();
  }

 private:
  static double cpu_ms() noexcept {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
  }
  static long faults() noexcept {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt;
  }
  static double process_ms() noexcept {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
  }
  bool on_;
  const char* phase_;
  std::chrono::steady_clock::time_point last_{};
  long faults_ = 0;
  double cpu_ = 0;
  double all_ = 0;
  std::string line_;
};

}  // namespace calc::recalc
