/*
 * Filters log records by target, formats them as single lines and sends them to the echo
 * descriptor and to a size-capped file. Until attach_dir supplies a folder, accepted lines wait in
 * a bounded buffer, which is then replayed into the new file ahead of newer lines. The mutex
 * guards the buffer, the file descriptor and the counters. Once stopped_ is set, by no_file, the
 * size cap or a failure, lines are only echoed until a later attach_dir succeeds.
 */
#include "logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/text.h"
#include "fd_write.h"
#include "json_reader.h"

namespace tallymor::logging {
namespace {

// The index of a word is cast straight to Level, so the order must match the enumerators' values.
constexpr std::string_view kWords[] = {"off", "error", "warn", "info", "debug", "trace"};

std::string_view trim_ws(std::string_view s) { return core::text::trim(s); }

// A trailing star makes a plain prefix match. Without it the target must be equal or continue with
// "::", so "ui" covers "ui::log" but not "uix".
bool matches(std::string_view pattern, std::string_view target) {
  if (!pattern.empty() && pattern.back() == '*') return target.starts_with(pattern.substr(0, pattern.size() - 1));
  if (target == pattern) return true;
  return target.size() > pattern.size() + 1 && target.starts_with(pattern) &&
         target.substr(pattern.size(), 2) == "::";
}

}  // namespace

std::optional<Level> parse_level(std::string_view word) {
  for (std::size_t i = 0; i < std::size(kWords); ++i)
    if (core::text::iequals_ascii(word, kWords[i])) return static_cast<Level>(i);
  return std::nullopt;
}

std::string_view level_word(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    case Level::Off: break;
  }
  return "OFF";
}

// Pieces that cannot be used are skipped rather than reported. A bare level sets the default, the
// last one winning; any other bare word turns that target on up to Trace. In "warn,net=debug,ui"
// the default is Warn, net gets Debug and ui gets Trace.
Filter Filter::parse(std::string_view text) {
  Filter f;
  std::size_t p = 0;
  while (p <= text.size()) {
    std::size_t comma = text.find(',', p);
    std::string_view piece = trim_ws(text.substr(p, comma == std::string_view::npos ? std::string_view::npos : comma - p));
    // One past the end stops the loop, since p equal to the size still means one more, empty,
    // piece after a final comma.
    p = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      if (auto l = parse_level(piece))
        f.default_level = *l;
      else
        f.entries.emplace_back(std::string(piece), Level::Trace);
      continue;
    }
    std::string_view pattern = trim_ws(piece.substr(0, eq));
    auto level = parse_level(trim_ws(piece.substr(eq + 1)));
    if (!pattern.empty() && level) f.entries.emplace_back(std::string(pattern), *level);
  }
  return f;
}

// A value that is not valid UTF-8 also gives the default filter.
std::string Filter::text_from(const char* value) {
  if (!value || !json_reader::valid_utf8(value) || trim_ws(value).empty()) return std::string(kDefaultFilter);
  return value;
}

// The longest matching pattern wins, its star counted, and of equally long ones the later. With
// "tallymor*=info,tallymor::net=debug" the target "tallymor::net::http" matches both and gets
// Debug.
Level Filter::level_for(std::string_view target) const {
  const std::pair<std::string, Level>* best = nullptr;
  for (const auto& e : entries)
    if (matches(e.first, target) && (!best || e.first.size() >= best->first.size())) best = &e;
  return best ? best->second : default_level;
}

// An upper bound over the default and the entries: level_for never answers with more than this.
Level Filter::max_level() const {
  Level m = default_level;
  for (const auto& e : entries) m = std::max(m, e.second);
  return m;
}

std::string format_timestamp(std::chrono::system_clock::time_point t) {
  auto since = t.time_since_epoch();
  // Times before 1970 are shown as the epoch, which also keeps the milliseconds from going
  // negative.
  if (since.count() < 0) since = {};
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since - secs).count();
  std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

std::string format_line(std::chrono::system_clock::time_point t, Level level, std::string_view thread,
                        std::string_view target, std::string_view message) {
  if (message.ends_with('\n')) message.remove_suffix(1);
  std::string line = format_timestamp(t);
  line += ' ';
  std::string_view word = level_word(level);
  line += word;
  // Pads to the width of "ERROR", so the thread brackets line up.
  line.append(word.size() < 5 ? 5 - word.size() : 0, ' ');
  line += " [";
  line += thread;
  line += "] ";
  line += target;
  line += ": ";
  line += message;
  line += '\n';
  return line;
}

AppLogger::AppLogger(Filter filter, int echo_fd, std::uint64_t limit)
    : filter_(std::move(filter)), echo_fd_(echo_fd), limit_(limit) {}

// Closes only the log file; the echo descriptor belongs to the caller.
AppLogger::~AppLogger() {
  if (fd_ >= 0) ::close(fd_);
}

bool AppLogger::enabled(Level level, std::string_view target) const {
  // Off has the lowest number and would pass the comparison for every target, so it is excluded
  // first.
  return level != Level::Off && static_cast<int>(level) <= static_cast<int>(filter_.level_for(target));
}

void AppLogger::log(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level, target)) return;
  std::string line = format_line(std::chrono::system_clock::now(), level, ui::log::thread_name(), target, message);
  // Echoed before the lock is taken and before the line may be moved into the buffer. Neither a
  // stopped file nor a full buffer affects the echo.
  if (echo_fd_ >= 0) (void)write_all(echo_fd_, line);
  std::lock_guard lock(mu_);
  if (fd_ >= 0) {
    append(line);
  } else if (!stopped_) {
    // A full buffer keeps the oldest lines, those from startup, and only counts the newer ones.
    if (pending_.size() < kMaxPending)
      pending_.push_back(std::move(line));
    else if (dropped_ < UINT64_MAX)
      ++dropped_;
  }
}

// The caller must hold mu_. A line that would take the total past the limit is replaced by a
// closing note, and nothing more is written: with a limit of 100 and 90 bytes written, 10 more fit
// but 11 do not.
void AppLogger::append(std::string_view text) {
  if (stopped_ || fd_ < 0) return;
  std::uint64_t sum = written_ + text.size();
  if (sum < written_) sum = UINT64_MAX;
  // Declared out here because text may point into it until the write below.
  std::string cap;
  if (sum > limit_) {
    stopped_ = true;
    cap = "log file reached " + std::to_string(limit_) + " bytes; later records go to standard error only\n";
    text = cap;
  } else {
    written_ = sum;
  }
  if (!write_all(fd_, text)) {
    ::close(fd_);
    fd_ = -1;
    stopped_ = true;
  }
}

std::expected<std::filesystem::path, std::string> AppLogger::attach_dir(const std::filesystem::path& dir) {
  std::lock_guard lock(mu_);
  // Giving up also empties the buffer and sets stopped_, so later lines do not pile up waiting for
  // a file.
  auto failure = [&](const std::string& why) -> std::expected<std::filesystem::path, std::string> {
    pending_.clear();
    dropped_ = 0;
    stopped_ = true;
    return std::unexpected(dir.string() + ": " + why);
  };
  // Logs can hold document contents: only the user may read them.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return failure(ec.message());
  ::chmod(dir.c_str(), 0700);
  auto rotate = [&](const char* from, const char* to) -> bool {
    if (::rename((dir / from).c_str(), (dir / to).c_str()) == 0 || errno == ENOENT) return true;
    return false;
  };
  // Oldest first: the other order would overwrite tallymor.1.log before it had been moved on. A
  // missing source counts as success, as on a first run.
  if (!rotate("tallymor.1.log", "tallymor.2.log") || !rotate("tallymor.log", "tallymor.1.log"))
    return failure(std::strerror(errno));
  std::filesystem::path file = dir / "tallymor.log";
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return failure(std::strerror(errno));
  ::fchmod(fd, 0600);
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  written_ = 0;
  // Must be cleared before the replay, because append ignores text while it is set.
  stopped_ = false;
  for (const auto& line : pending_) append(line);
  pending_.clear();
  // Written after the buffered lines because the dropped ones came later than those.
  if (dropped_ != 0) {
    append(std::to_string(dropped_) + " earlier log lines were dropped before the log file was opened\n");
    dropped_ = 0;
  }
  return file;
}

// Declares that no file will come: the buffer is released and log only echoes from here on.
void AppLogger::no_file() {
  std::lock_guard lock(mu_);
  pending_.clear();
  dropped_ = 0;
  stopped_ = true;
}

AppLogger* install() {
  static AppLogger* the_logger = nullptr;
  if (ui::log::logger()) return nullptr;
  Filter f = Filter::parse(Filter::text_from(std::getenv(std::string(kFilterVariable).c_str())));
  // Read before the filter is moved into the logger.
  Level max = f.max_level();
  if (!the_logger) the_logger = new AppLogger(std::move(f));  // lives as long as the process
  return ui::log::set_logger(the_logger, max) ? the_logger : nullptr;
}

}  // namespace tallymor::logging
