#pragma once
// Runs work in a child process and reads back its message and its peak memory, so a test
// can bound what one import costs without the test program's own memory counting.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace xlsx_fixtures {

struct ChildRun {
  std::string message;
  double peak_mb = 0;
};

// None when the child could not be started or did not end normally.
inline std::optional<ChildRun> run_in_child(const std::function<std::string()>& work) {
  int pipe_fd[2];
  if (::pipe(pipe_fd) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::close(pipe_fd[0]);
    const std::string message = work();
    (void)!::write(pipe_fd[1], message.data(), message.size());
    ::close(pipe_fd[1]);
    ::_exit(0);
  }
  ::close(pipe_fd[1]);
  ChildRun run;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fd[0], buf, sizeof buf)) > 0;) run.message.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fd[0]);
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024;  // kilobytes
  return run;
}

}  // namespace xlsx_fixtures
