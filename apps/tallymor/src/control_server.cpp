#include "control_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "json_reader.h"
#include "ui/log.h"

namespace tallymor::control_server {
namespace {

using nlohmann::json;
constexpr const char* kTarget = "tallymor::control_server";

bool write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string compact(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

// Handles one complete line; false ends the connection.
bool handle_line(int fd, std::string& line, bool too_long, const ui::control::RequestSender& sender,
                 const std::function<void()>& wake, const Config& config) {
  if (!too_long && !line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > config.max_line) too_long = true;
  if (!too_long && !json_reader::valid_utf8(line)) return false;
  if (!too_long && core::text::trim(line).empty()) return true;
  if (too_long) {
    (void)write_all(fd, compact(json{{"error", "request too large"}, {"ok", false}}));
    return true;
  }
  auto parsed = json_reader::parse(line);
  if (!parsed) {
    (void)write_all(fd, compact(json{{"error", "invalid JSON: " + parsed.error().text()}, {"ok", false}}));
    return true;
  }
  json& req = *parsed;
  bool obj = req.is_object();
  json id = obj && req.contains("id") ? req["id"] : json(nullptr);
  std::string method =
      obj && req.contains("method") && req["method"].is_string() ? req["method"].get<std::string>() : std::string();
  json params = obj && req.contains("params") ? std::move(req["params"]) : json::object();
  auto deadline = ui::control::Clock::now() + config.wait;
  auto [request, reply] = ui::control::ControlRequest::make(std::move(method), std::move(params), deadline);
  if (!sender.send(std::move(request))) return false;
  if (wake) wake();
  json answer;
  if (!reply.wait_for(config.wait, answer)) answer = json{{"error", kTimedOut}, {"ok", false}};
  return write_all(fd, reply_line(std::move(answer), id));
}

}  // namespace

std::string reply_line(json answer, const json& id) {
  if (answer.is_object()) answer["id"] = id;
  return compact(answer);
}

void serve(int fd, const ui::control::RequestSender& sender, const std::function<void()>& wake, const Config& config) {
  std::string line;
  bool too_long = false;
  char buf[8192];
  while (true) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      if (!line.empty() || too_long) (void)handle_line(fd, line, too_long, sender, wake, config);
      break;
    }
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    bool go_on = true;
    while (go_on && !chunk.empty()) {
      std::size_t nl = chunk.find('\n');
      std::string_view part = chunk.substr(0, nl);
      // An over-long line is not kept: only its length matters from then on. The limit
      // counts the line without its ending, so one byte of room is left for a CR.
      if (!too_long) {
        if (line.size() + part.size() > config.max_line + 1) {
          too_long = true;
          line.clear();
        } else {
          line.append(part);
        }
      }
      if (nl == std::string_view::npos) break;
      chunk.remove_prefix(nl + 1);
      go_on = handle_line(fd, line, too_long, sender, wake, config);
      line.clear();
      too_long = false;
    }
    if (!go_on) break;
  }
  ::close(fd);
}

std::expected<std::pair<ui::control::RequestReceiver, std::uint16_t>, std::string> start(
    std::uint16_t port, std::function<void()> wake, Config config) {
  int ls = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (ls < 0) return std::unexpected(std::string(std::strerror(errno)));
  int one = 1;
  ::setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(ls, 16) != 0) {
    std::string why = std::strerror(errno);
    ::close(ls);
    return std::unexpected(why);
  }
  socklen_t len = sizeof addr;
  ::getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &len);
  std::uint16_t bound = ntohs(addr.sin_port);
  auto [sender, receiver] = ui::control::request_channel();
  try {
    std::thread([ls, sender, wake, config] {
      ui::log::set_thread_name("control");
      while (true) {
        int fd = ::accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
          // A lasting failure (no free descriptors) should not spin.
          if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(50));
          continue;
        }
        try {
          std::thread([fd, sender, wake, config] {
            ui::log::set_thread_name("control-conn");
            serve(fd, sender, wake, config);
          }).detach();
        } catch (...) {
          ::close(fd);
        }
      }
    }).detach();
  } catch (...) {
    ::close(ls);
    return std::unexpected(std::string("could not start the listener thread"));
  }
  ui::log::info(kTarget, "control channel listening on 127.0.0.1:" + std::to_string(port));
  return std::pair{std::move(receiver), bound};
}

}  // namespace tallymor::control_server
