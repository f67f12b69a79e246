#pragma once
// The real program under a virtual X server for the window tests: started with a control
// port and a home of its own, asked over the port, watched for its exit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace window_program {

namespace fs = std::filesystem;
using nlohmann::json;

// Memory bounds hold in the builds they were measured for: optimised, on the system's
// allocator (a sanitizer's keeps freed blocks aside and pads every one).
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMemoryBounds = true;
#else
inline constexpr bool kMemoryBounds = false;
#endif

inline std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline std::uint16_t free_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// Waits until `probe` holds, polling every 20 ms for at most `limit` (4 s).
template <class Probe>
bool until(Probe probe, std::chrono::milliseconds limit = std::chrono::seconds(4)) {
  for (auto waited = std::chrono::milliseconds(0); waited < limit; waited += std::chrono::milliseconds(20)) {
    if (probe()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Whether wait and frame bounds hold in this build: the program is built as the tests
// are, and a build without optimisation or with the sanitizers is several times slower.
// Elsewhere a test checks what happens, not how long it took.
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
inline constexpr bool kTimedBuild = true;
#else
inline constexpr bool kTimedBuild = false;
#endif

// A process the test started (the program, an X server), ended with the test however the
// test ends: killed and reaped when this guard goes, and killed by the kernel when the test
// process itself dies (a failed check that aborts, a sanitizer's report, a signal), so no
// program or X server outlives its test nor holds its output open.
class Child {
 public:
  struct Start {
    std::vector<std::string> args;  // args[0]: a path, or a name found on the PATH
    std::vector<std::string> env;   // empty: this process's environment
    std::string stderr_path;        // where its standard error goes; empty: inherited
    int close_fd = -1;              // a descriptor of ours the child must not keep
  };
  Child() = default;
  explicit Child(const Start& s) {
    std::vector<char*> argv, envp;
    for (const auto& a : s.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : s.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* const* env = s.env.empty() ? environ : envp.data();
    const pid_t parent = ::getpid();
    // Between fork and exec only calls safe in a child of a threaded process.
    pid_ = ::fork();
    if (pid_ != 0) return;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the test died before the death signal was asked for
    if (s.close_fd >= 0) ::close(s.close_fd);
    if (!s.stderr_path.empty()) {
      const int fd = ::open(s.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        ::dup2(fd, 2);
        ::close(fd);
      }
    }
    ::execvpe(argv[0], argv.data(), env);
    ::_exit(127);
  }
  ~Child() { end(SIGKILL); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child(Child&& o) noexcept : pid_(std::exchange(o.pid_, -1)) {}
  Child& operator=(Child&& o) noexcept {
    if (this != &o) {
      end(SIGKILL);
      pid_ = std::exchange(o.pid_, -1);
    }
    return *this;
  }
  pid_t pid() const { return pid_; }
  // Sends `signal` and waits for the process to end.
  void end(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The process ended and was reaped by its owner: nothing left to end.
  void reaped() { pid_ = -1; }

 private:
  pid_t pid_ = -1;
};

// One connection to the program's control port: requests go as lines, each answer comes
// as a line.
class Connection {
 public:
  Connection() = default;
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Connects to `port`, trying for 20 s while the program starts.
  bool open(std::uint16_t port) {
    for (int i = 0; i < 400; ++i) {
      fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        timeval tv{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return true;
      }
      ::close(fd_);
      fd_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Sends requests in one go without reading their answers.
  bool send(const std::vector<json>& requests) {
    std::string lines;
    for (const json& r : requests) lines += r.dump() + "\n";
    return fd_ >= 0 && ::send(fd_, lines.data(), lines.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(lines.size());
  }
  json read_reply() {
    std::string reply;
    char c = 0;
    while (::recv(fd_, &c, 1, 0) == 1 && c != '\n') reply += c;
    auto j = json::parse(reply, nullptr, false);
    return j.is_discarded() ? json(reply) : j;
  }

 private:
  int fd_ = -1;
};

class Program {
 public:
  // Starts the program with `--control PORT` (a free port unless given) and `extra`
  // arguments; `picker` false gives it a PATH without a file picker program, or with
  // `stand_in` (a script) as the only one; `env` adds variables ("NAME=value").
  explicit Program(std::vector<std::string> extra = {}, std::uint16_t port = 0, bool picker = true,
                   const std::string& stand_in = {}, const std::vector<std::string>& env_extra = {}) {
    char tmpl[] = "/tmp/tallymor-window-XXXXXX";
    home_ = ::mkdtemp(tmpl);
    port_ = port ? port : free_port();
    const char* exe = std::getenv("TALLYMOR_EXE");
    if (!exe) return;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (v.starts_with("HOME=") || v.starts_with("XDG_CONFIG_HOME=") || v.starts_with("TALLYMOR_")) continue;
      env.emplace_back(v);
    }
    env.push_back("HOME=" + home_.string());
    if (!picker) {
      std::erase_if(env, [](const std::string& v) { return v.starts_with("PATH="); });
      fs::create_directories(home_ / "bin");
      if (!stand_in.empty()) {
        std::ofstream(home_ / "bin" / "zenity") << stand_in;
        fs::permissions(home_ / "bin" / "zenity", fs::perms::owner_all);
      }
      env.push_back("PATH=" + (home_ / "bin").string());
    }
    env.push_back("TALLYMOR_LOG=info");
    env.insert(env.end(), env_extra.begin(), env_extra.end());
    std::vector<std::string> args = {exe, "--control", std::to_string(port_)};
    args.insert(args.end(), extra.begin(), extra.end());
    child_ = Child({args, env, (home_ / "stderr.txt").string()});
    pid_ = child_.pid();
  }
  ~Program() {
    if (exited_) child_.reaped();
    child_.end(SIGKILL);
    fs::remove_all(home_);
  }
  bool started() const { return pid_ > 0; }
  // True while the program runs (it has not exited nor been killed).
  bool alive() {
    if (pid_ <= 0 || exited_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) exited_ = true;
    return !exited_;
  }
  std::string stderr_text() const { return slurp(home_ / "stderr.txt"); }
  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  const fs::path& home() const { return home_; }
  fs::path config() const { return home_ / ".config" / "tallymor"; }
  std::string log_text() const { return slurp(config() / "logs" / "tallymor.log"); }

  bool connect() { return conn_.open(port_); }
  // Waits until the log holds `text`.
  bool log_has(std::string_view text, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (log_text().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // One request with the next id of this connection; the whole reply.
  json call(std::string_view method, json params = json::object()) {
    return ask({{"id", ++next_id_}, {"method", method}, {"params", std::move(params)}});
  }
  // Requests sent in one go, as an agent that does not wait for the answers; the replies.
  std::vector<json> ask_together(std::vector<std::pair<std::string_view, json>> requests) {
    std::vector<json> lines;
    for (auto& [method, params] : requests)
      lines.push_back({{"id", ++next_id_}, {"method", method}, {"params", std::move(params)}});
    std::vector<json> replies;
    if (!conn_.send(lines)) return replies;
    for (std::size_t i = 0; i < requests.size(); ++i) replies.push_back(read_reply());
    return replies;
  }
  json ask(const json& request) {
    if (!conn_.send({request})) return "send failed";
    return read_reply();
  }
  json read_reply() { return conn_.read_reply(); }
  // The exit status, or -1 when the program did not end in time or ended otherwise.
  int wait_exit(std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  // The program's resident memory in MB, from /proc.
  double resident_mb() const {
    std::istringstream status(slurp("/proc/" + std::to_string(pid_) + "/status"));
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
    return 0;
  }
  // CPU seconds the program has used so far.
  double cpu_seconds() const {
    std::string stat = slurp("/proc/" + std::to_string(pid_) + "/stat");
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stoll(field);
      if (i == 15) stime = std::stoll(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

 private:
  fs::path home_;
  std::uint16_t port_ = 0;
  Child child_;
  pid_t pid_ = -1;
  Connection conn_;
  int next_id_ = 0;
  bool exited_ = false;
};

}  // namespace window_program
