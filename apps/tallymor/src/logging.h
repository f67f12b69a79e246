#pragma once
// The process logger behind the ui::log facade: a target filter, one line per record
// on standard error, a bounded buffer until the log file is known, then the rotated
// log file capped at 16 MiB.
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/log.h"

namespace tallymor::logging {

using ui::log::Level;

inline constexpr std::string_view kFilterVariable = "TALLYMOR_LOG";
inline constexpr std::string_view kDefaultFilter = "warn,tallymor*=info";
inline constexpr std::size_t kMaxPending = 512;
inline constexpr std::uint64_t kFileLimit = 16 * 1024 * 1024;

std::optional<Level> parse_level(std::string_view word);
std::string_view level_word(Level level);  // "ERROR" … "TRACE"

struct Filter {
  Level default_level = Level::Error;
  std::vector<std::pair<std::string, Level>> entries;

  static Filter parse(std::string_view text);
  // The filter text from the variable's value: the default when unset or blank.
  static std::string text_from(const char* value);
  Level level_for(std::string_view target) const;
  Level max_level() const;
};

// "2025-03-01T09:05:07.042Z"
std::string format_timestamp(std::chrono::system_clock::time_point t);
// One log line with its line feed; one trailing line feed of the message is dropped.
std::string format_line(std::chrono::system_clock::time_point t, Level level, std::string_view thread,
                        std::string_view target, std::string_view message);

class AppLogger final : public ui::log::Logger {
 public:
  // `echo_fd` receives every accepted line (standard error in the program).
  explicit AppLogger(Filter filter, int echo_fd = 2, std::uint64_t limit = kFileLimit);
  ~AppLogger() override;

  bool enabled(Level level, std::string_view target) const override;
  void log(Level level, std::string_view target, std::string_view message) override;
  void flush() {}

  // Rotates tallymor.log → tallymor.1.log → tallymor.2.log in `dir` and opens a fresh
  // tallymor.log; returns its path or "{dir}: {why}".
  std::expected<std::filesystem::path, std::string> attach_dir(const std::filesystem::path& dir);
  void no_file();

  const Filter& filter() const noexcept { return filter_; }

 private:
  void append(std::string_view text);  // under the lock

  Filter filter_;
  int echo_fd_;
  mutable std::mutex mu_;
  std::deque<std::string> pending_;
  std::uint64_t dropped_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t limit_;
  int fd_ = -1;
  bool stopped_ = false;
};

// Builds the filter from TALLYMOR_LOG, makes the process logger once and registers it;
// nullptr when a logger was registered already.
AppLogger* install();

}  // namespace tallymor::logging
