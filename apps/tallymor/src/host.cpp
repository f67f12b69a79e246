/*
 * Connects the interface to the desktop: file pickers, opening files and links, the clipboard and
 * printing. host_services bundles these as callbacks. A picker is a child process whose command
 * line comes from picker_args and whose exit status and output picker_answer turns into a path, a
 * cancel or an error. Printing writes a PDF to the temporary folder and hands it to the desktop's
 * opener. The list of running pickers is shared between the calls that run them and close_pickers,
 * under a mutex.
 */
#include "host.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/text.h"
#include "ui/log.h"
#include "ui/platform/window.h"

extern char** environ;

namespace tallymor {
namespace {

constexpr const char* kHostTarget = "tallymor";
// Process-wide, so that prints in one run get different file numbers.
std::atomic<std::uint32_t> g_print_counter{0};

// The pickers running now, so that quitting can close them; a picker leaves the list
// before it is reaped, so its number is never another process's.
std::mutex g_pickers_mu;
std::vector<pid_t> g_pickers;

// The last component of a path, as the file name part of the suggestion; none for
// "", "/", "." and "..".
std::optional<std::string_view> last_component(std::string_view s) {
  while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
  // "/home/a/b.csv" gives "b.csv" and "dir/" gives "dir"; a bare "/" is left with an empty part
  // and gives none.
  auto slash = s.rfind('/');
  std::string_view c = slash == std::string_view::npos ? s : s.substr(slash + 1);
  if (c.empty() || c == "." || c == "..") return std::nullopt;
  return c;
}

// Text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    int step = core::text::utf8_step(s, i);
    if (step > 0) {
      out.append(s.substr(i, static_cast<std::size_t>(step)));
      i += static_cast<std::size_t>(step);
    } else {
      out += "\xEF\xBF\xBD";
      // Moves on by one byte, so valid text straight after a bad byte is kept.
      ++i;
    }
  }
  return out;
}

// Returns the first executable match in PATH order, or none. With no PATH set, /usr/bin and /bin
// are searched; empty entries are skipped instead of meaning the current directory.
std::optional<std::string> find_in_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (true) {
    auto colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (!dir.empty()) {
      std::string full = dir + "/" + std::string(program);
      if (::access(full.c_str(), X_OK) == 0) return full;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

// Blocks the calling thread until the picker has closed its output and ended. `program` must be a
// full path, because posix_spawn does not search PATH.
ui::Picked run_picker(const std::string& program, const std::vector<std::string>& args) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    // Saved because the closes below may overwrite errno.
    const int e = errno;
    ::close(out[0]);
    ::close(out[1]);
    return std::unexpected(std::string(std::strerror(e)));
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The copies made as descriptors 1 and 2 stay open in the picker, while the originals close on
  // exec.
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  // Owns the strings that argv points into, so it must not change or go away before the spawn.
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  // The parent's write ends are closed next; if they stayed open, the reads below would never see
  // the end of the output.
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  ::close(err[1]);
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    ui::log::warn(kHostTarget, program + ": " + std::strerror(rc));
    return std::unexpected(program + ": " + std::strerror(rc));
  }
  {
    std::lock_guard lock(g_pickers_mu);
    // Listed from here until it has ended, so close_pickers can reach it during the reads below.
    g_pickers.push_back(pid);
  }
  // Both pipes are read as they fill, so a picker that writes much to one never waits.
  std::string text, errors;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  for (int open = 2; open > 0;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // poll ignores negative descriptors, so -1 marks a pipe that is finished without shifting
      // the other's place. Any event leads to a read, including a hang-up, which may still have
      // data before it.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // End of output or a read error finishes this pipe; the loop goes on until both are done.
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? text : errors).append(buf, static_cast<std::size_t>(n));
    }
  }
  // Something is left to close only when poll itself failed.
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  siginfo_t ended{};
  // WNOWAIT waits for the end but leaves the process unreaped, so its number stays taken until it
  // is off the list. Reaping first would leave a moment in which close_pickers could signal an
  // unrelated process.
  while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(g_pickers_mu);
    std::erase(g_pickers, pid);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return picker_answer(status, text, errors);
}

// Only sends the signal and does not wait; the run_picker call that started the picker still reaps
// it. Holding the lock keeps the listed numbers valid.
void close_pickers() {
  std::lock_guard lock(g_pickers_mu);
  for (pid_t pid : g_pickers) ::kill(pid, SIGTERM);
}

// Gives one of three results: a path, an empty optional for a cancel, or an error text. Takes the
// raw wait status, so exit code 1 arrives as 256 and is decoded before the comparison. "cannot
// open display" must be tested before the plain code 1, or that failure would pass for a cancel.
ui::Picked picker_answer(int status, std::string out, std::string_view errors) {
  // The picker's own first line of complaint says best why it could not be shown.
  std::string_view first = core::text::trim(errors.substr(0, errors.find('\n')));
  auto failed = [&](std::string what) -> ui::Picked {
    if (!first.empty()) what += ": " + std::string(first);
    ui::log::warn(kHostTarget, "file picker: " + what);
    return std::unexpected(std::move(what));
  };
  if (WIFSIGNALED(status)) return failed("the picker ended by signal " + std::to_string(WTERMSIG(status)));
  if (!WIFEXITED(status)) return failed("the picker ended abnormally");
  const int code = WEXITSTATUS(status);
  // zenity ends with 1 both when cancelled and when it finds no display.
  if (code == 1 && errors.find("cannot open display") != std::string_view::npos) return failed("the picker found no display");
  if (code == 1) return std::optional<std::string>();
  if (code != 0) return failed("the picker failed with status " + std::to_string(code));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // Runs after the line ends are stripped. An empty path, or one that is not valid UTF-8, is
  // treated as a cancel.
  if (out.empty() || !core::text::valid_utf8(out)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(out));
}


const std::vector<FileFilter>& open_filters() {
  static const std::vector<FileFilter> k = {
      {"Spreadsheets", {"xlsx", "xlsm", "xls", "xlsb", "ods", "csv", "tsv", "txt", "json"}},
      {"XLSX Workbook", {"xlsx", "xlsm"}},
      {"XLS 97-2003 Workbook (import)", {"xls"}},
      {"XLSB Binary Workbook (data import)", {"xlsb"}},
      {"OpenDocument Spreadsheet (data import)", {"ods"}},
      {"CSV", {"csv"}},
  };
  return k;
}

const FileFilter& picture_filter() {
  static const FileFilter k = {"Pictures (PNG, JPEG)", {"png", "jpg", "jpeg"}};
  return k;
}

const std::vector<FileFilter>& save_formats() {
  static const std::vector<FileFilter> k = {
      {"XLSX Workbook (.xlsx)", {"xlsx"}}, {"CSV UTF-8 (.csv)", {"csv"}}, {"Web Page (.html)", {"html"}}, {"PDF (.pdf)", {"pdf"}}};
  return k;
}

// Splits the suggestion at its last dot and keeps the extension only if it can be saved.
// "report.CSV" gives "report.csv", "old.xls" gives "old.xlsx", ".notes" gives ".notes.xlsx", and
// an empty suggestion gives "Book1.xlsx".
SaveProposal propose_save(std::string_view suggested) {
  std::string stem = "Book1";
  std::string ext = "xlsx";
  if (auto c = last_component(suggested)) {
    auto dot = c->rfind('.');
    // A leading dot with no other dot starts a name, not an extension.
    bool has_ext = dot != std::string_view::npos && dot != 0;
    std::string_view s = has_ext ? c->substr(0, dot) : *c;
    if (!s.empty() && core::text::valid_utf8(s)) stem = std::string(s);
    if (has_ext) {
      std::string e = core::text::ascii_lower(c->substr(dot + 1));
      if (e == "xlsx" || e == "html" || e == "csv" || e == "pdf") ext = e;
    }
  }
  // The format of the proposed name goes first and the rest keep their order, so for a .csv name
  // the CSV filter leads the list.
  SaveProposal p;
  p.file_name = stem + "." + ext;
  for (const auto& f : save_formats())
    if (f.extensions.front() == ext) p.filters.push_back(f);
  for (const auto& f : save_formats())
    if (f.extensions.front() != ext) p.filters.push_back(f);
  return p;
}

void open_with_system(const std::string& target) {
  if (auto r = ui::platform::open_with_desktop(target); !r) ui::log::warn(kHostTarget, "xdg-open " + target + ": " + r.error());
}

// Failures come by two routes: a missing opener or a failed start is reported before this returns,
// while a bad exit status is reported later through the callback.
void open_print_file(const std::string& path, ui::PrintFailed failed) {
  auto report = [&failed, &path](std::string why, bool no_opener) {
    ui::log::warn(kHostTarget, "xdg-open " + path + ": " + why);
    if (failed) failed({path, std::move(why), no_opener});
  };
  // Without an opener the file would be written for nobody to see.
  if (!find_in_path("xdg-open")) return report("xdg-open is not installed", true);
  // Holds copies of the path and the callback, since it can run after this function has returned;
  // `report` refers to locals and could not be used there.
  auto started = ui::platform::open_with_desktop(path, [path, failed](int status) {
    if (auto why = opener_failure(status)) {
      ui::log::warn(kHostTarget, "xdg-open " + path + ": " + *why);
      if (failed) failed({path, *why, false});
    }
  });
  if (!started) report(started.error(), false);
}

// None means success. The argument is a wait status, not an exit code: an opener that ends with 3
// arrives here as 768.
std::optional<std::string> opener_failure(int status) {
  if (WIFSIGNALED(status)) return "the opener ended by signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status)) return "the opener ended abnormally";
  const int code = WEXITSTATUS(status);
  if (code == 0) return std::nullopt;
  // xdg-open's own statuses: 3, a tool it needs is missing; 4, the action failed.
  if (code == 3) return std::string("no program to open it was found");
  if (code == 4) return std::string("the program chosen to open it failed");
  return "xdg-open failed with status " + std::to_string(code);
}

// Makes a new file and returns its path. Names combine the process number with a running one:
// process 4321 starts at "Tallymor print 4321-1.pdf" and moves to the next number if the name is
// taken. After 64 taken names it gives up with file_exists, which host_services puts into words.
std::expected<std::filesystem::path, std::error_code> write_print_pdf_in(const std::filesystem::path& folder,
                                                                          std::uint64_t pid,
                                                                          std::atomic<std::uint32_t>& counter,
                                                                          std::span<const std::uint8_t> bytes) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::uint32_t n = counter.fetch_add(1) + 1;
    auto path = folder / ("Tallymor print " + std::to_string(pid) + "-" + std::to_string(n) + ".pdf");
    // O_EXCL makes the existence check and the creation one step, so an existing file or link is
    // never written over. Mode 0600 keeps the document from being read by other users.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        // Built before the close, which could change errno. A write that returns 0 sets no errno,
        // so it is reported as EIO.
        std::error_code ec(w < 0 ? errno : EIO, std::generic_category());
        ::close(fd);
        return std::unexpected(ec);
      }
      done += static_cast<std::size_t>(w);
    }
    // A close can bring up a write error that was held back. An interrupted one counts as done,
    // because Linux has already released the descriptor.
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(std::error_code(errno, std::generic_category()));
    return path;
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::expected<std::filesystem::path, std::error_code> write_print_pdf(std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return write_print_pdf_in(tmp, static_cast<std::uint64_t>(::getpid()), g_print_counter, bytes);
}

// Builds the options for zenity. A filter named "CSV" with the extension csv becomes
// "--file-filter=CSV | *.csv". The arguments go to the program directly without a shell, so spaces
// and quotes in names need no escaping.
std::vector<std::string> picker_args(bool save, const std::vector<FileFilter>& filters, const std::string& file_name) {
  std::vector<std::string> a = {"--file-selection"};
  if (save) {
    a.emplace_back("--save");
    a.emplace_back("--confirm-overwrite");
    a.push_back("--filename=" + file_name);
  }
  for (const auto& f : filters) {
    std::string spec = "--file-filter=" + f.name + " |";
    for (const auto& e : f.extensions) spec += " *." + e;
    a.push_back(std::move(spec));
  }
  return a;
}

// The callbacks hold what they need by value and can outlive this call. PATH is searched for
// zenity once, here; if it is not found, the three pick callbacks stay unset.
ui::Services host_services() {
  ui::Services s;
  // A picker is a program of its own: the window's frames go on while it is open.
  s.pickers_beside = true;
  s.close_pickers = close_pickers;
  if (auto zenity = find_in_path("zenity")) {
    s.pick_open = [z = *zenity] { return run_picker(z, picker_args(false, open_filters(), {})); };
    // This callback has no way to return an error, so a failed picker looks like a cancel to the
    // caller; run_picker has logged most failures by then.
    s.pick_picture = [z = *zenity]() -> std::optional<std::string> {
      auto picked = run_picker(z, picker_args(false, {picture_filter()}, {}));
      return picked ? *picked : std::nullopt;
    };
    s.pick_save = [z = *zenity](const std::string& suggested) {
      auto p = propose_save(suggested);
      return run_picker(z, picker_args(true, p.filters, p.file_name));
    };
  }
  s.open_external = [](const std::string& target) { open_with_system(target); };
  // The desktop clipboard is reached through the window system, which carries plain text.
  s.set_clipboard_html = [](const std::string&, const std::string& text) -> std::expected<void, std::string> {
    ui::platform::set_clipboard_text(text);
    return {};
  };
  s.print_pdf = [](std::span<const std::uint8_t> pdf, ui::PrintFailed failed) {
    auto path = write_print_pdf(pdf);
    if (!path) {
      std::string why = path.error() == std::errc::file_exists ? "no free print file name" : path.error().message();
      ui::log::warn(kHostTarget, "print: " + why);
      // The path is left empty because there is no file to name.
      if (failed) failed({{}, why, false});
      return;
    }
    // The path is turned into valid UTF-8 for messages and the opener; a folder name with other
    // bytes would come out changed.
    open_print_file(lossy_utf8(path->native()), std::move(failed));
  };
  return s;
}

}  // namespace tallymor
