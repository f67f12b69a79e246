#pragma once
// The control server: JSON lines over TCP on 127.0.0.1. Each connection thread reads
// one request line, hands it to the main thread, wakes the window, waits for the
// answer and writes it back as one compact line.
#include <chrono>
#include <cstddef>
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/control.h"

namespace tallymor::control_server {

inline constexpr std::size_t kMaxLine = 67'108'864;
inline constexpr const char* kTimedOut = "timed out waiting for the UI (is the window minimised?)";

// Connections served at once; one more is closed as it is accepted. Each costs a thread.
inline constexpr std::size_t kMaxConnections = 64;

struct Config {
  std::chrono::milliseconds wait{60'000};
  std::size_t max_line = kMaxLine;
  std::size_t max_connections = kMaxConnections;
};

// Binds 127.0.0.1:port and starts the listener thread "control"; returns the receiving
// end of the request channel and the bound port (useful when `port` is 0).
std::expected<std::pair<ui::control::RequestReceiver, std::uint16_t>, std::string> start(
    std::uint16_t port, std::function<void()> wake, Config config = {});

// Serves one connection until it ends; closes `fd`.
void serve(int fd, const ui::control::RequestSender& sender, const std::function<void()>& wake, const Config& config);

// Whether a line is part of an HTTP request (a request line such as "POST / HTTP/1.1", or a
// Host header): a web page can send those to a local port, and the JSON line in its body
// must not run.
bool looks_like_http(std::string_view line);

// One end of a TCP connection; an IPv4 address takes the first four bytes of `addr`.
struct Endpoint {
  std::array<std::uint8_t, 16> addr{};
  bool v4 = true;
  std::uint16_t port = 0;
};

// The owner uid of the socket whose local end is `local` and remote end `remote`, from the
// text of /proc/net/tcp (`v6` false) or /proc/net/tcp6; none when no line matches.
std::optional<std::uint32_t> socket_owner(std::string_view table, bool v6, const Endpoint& local, const Endpoint& remote);

// The owner uid of the TCP socket with that local and remote end, asked of the kernel for
// that one socket (sock_diag); none when the kernel does not answer.
std::optional<std::uint32_t> socket_owner_by_kernel(const Endpoint& local, const Endpoint& remote);

// Whether the process at the other end of a loopback connection runs as this user.
bool peer_is_same_user(int fd);

// The reply line for a request's answer (keys in byte order, then a line feed).
std::string reply_line(nlohmann::json answer, const nlohmann::json& id);

}  // namespace tallymor::control_server
