#pragma once
// The real program under a virtual X server for the window tests: started with a control
// port and a home of its own, asked over the port, watched for its exit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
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
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {exe, "--control", std::to_string(port_)};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    std::string err = (home_ / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, exe, &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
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

  bool connect() {
    for (int i = 0; i < 400; ++i) {
      fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port_);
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
    std::string lines;
    for (auto& [method, params] : requests)
      lines += json{{"id", ++next_id_}, {"method", method}, {"params", std::move(params)}}.dump() + "\n";
    std::vector<json> replies;
    if (::send(fd_, lines.data(), lines.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(lines.size())) return replies;
    for (std::size_t i = 0; i < requests.size(); ++i) replies.push_back(read_reply());
    return replies;
  }
  json ask(const json& request) {
    std::string line = request.dump() + "\n";
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return "send failed";
    return read_reply();
  }
  json read_reply() {
    std::string reply;
    char c = 0;
    while (::recv(fd_, &c, 1, 0) == 1 && c != '\n') reply += c;
    auto j = json::parse(reply, nullptr, false);
    return j.is_discarded() ? json(reply) : j;
  }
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
  pid_t pid_ = -1;
  int fd_ = -1;
  int next_id_ = 0;
  bool exited_ = false;
};

}  // namespace window_program
