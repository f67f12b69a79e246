/*
 * Sends log messages through one logger for the whole process and keeps a name for each thread.
 */
#include "ui/log.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace ui::log {
namespace {
std::atomic<Logger*> g_logger{nullptr};
std::atomic<int> g_max{0};
thread_local std::string t_name;
}  // namespace

// The first logger stays and later calls return false. Until the level is stored, other threads
// read 0 as the maximum.
bool set_logger(Logger* l, Level max) {
  Logger* expected = nullptr;
  if (!g_logger.compare_exchange_strong(expected, l)) return false;
  g_max.store(static_cast<int>(max));
  return true;
}

Logger* logger() noexcept { return g_logger.load(); }
Level max_level() noexcept { return static_cast<Level>(g_max.load()); }

bool enabled(Level level, std::string_view target) {
  Logger* l = g_logger.load();
  if (!l || static_cast<int>(level) > g_max.load()) return false;
  return l->enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  Logger* l = g_logger.load();
  if (!l || static_cast<int>(level) > g_max.load()) return;
  if (l->enabled(level, target)) l->log(level, target, message);
}

// Linux refuses thread names over 15 bytes, so the system gets a shortened one while t_name keeps
// it all.
void set_thread_name(std::string_view name) {
  t_name = std::string(name);
  std::string sys(name.substr(0, 15));
  pthread_setname_np(pthread_self(), sys.c_str());
}

std::string thread_name() {
  if (!t_name.empty()) return t_name;
  // On Linux the main thread's id equals the process id.
  if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid()) return "main";
  return "?";
}

}  // namespace ui::log
