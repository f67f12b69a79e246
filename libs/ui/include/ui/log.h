#pragma once
// The logging facade every part of the program writes through. One logger is
// registered per process (the application's); until then records are dropped.
#include <string>
#include <string_view>

namespace ui::log {

// In increasing verbosity; a record passes a filter when its number is at most the filter's.
enum class Level : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

class Logger {
 public:
  virtual ~Logger() = default;
  virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void log(Level level, std::string_view target, std::string_view message) = 0;
};

// Registers the process logger with the most verbose level it can accept; false, and
// nothing registered, when a logger is already there.
bool set_logger(Logger* logger, Level max_level);
Logger* logger() noexcept;
Level max_level() noexcept;
bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view m) { write(Level::Error, target, m); }
inline void warn(std::string_view target, std::string_view m) { write(Level::Warn, target, m); }
inline void info(std::string_view target, std::string_view m) { write(Level::Info, target, m); }
inline void debug(std::string_view target, std::string_view m) { write(Level::Debug, target, m); }

// Names the calling thread for log lines (and, cut to 15 bytes, for the system).
void set_thread_name(std::string_view name);
// The name given with set_thread_name; "main" on the unnamed main thread, "?" elsewhere.
std::string thread_name();

}  // namespace ui::log
