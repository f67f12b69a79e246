#pragma once
// The control server: JSON lines over TCP on 127.0.0.1. Each connection thread reads
// one request line, hands it to the main thread, wakes the window, waits for the
// answer and writes it back as one compact line.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <utility>

#include "ui/control.h"

namespace tallymor::control_server {

inline constexpr std::size_t kMaxLine = 67'108'864;
inline constexpr const char* kTimedOut = "timed out waiting for the UI (is the window minimised?)";

struct Config {
  std::chrono::milliseconds wait{60'000};
  std::size_t max_line = kMaxLine;
};

// Binds 127.0.0.1:port and starts the listener thread "control"; returns the receiving
// end of the request channel and the bound port (useful when `port` is 0).
std::expected<std::pair<ui::control::RequestReceiver, std::uint16_t>, std::string> start(
    std::uint16_t port, std::function<void()> wake, Config config = {});

// Serves one connection until it ends; closes `fd`.
void serve(int fd, const ui::control::RequestSender& sender, const std::function<void()>& wake, const Config& config);

// The reply line for a request's answer (keys in byte order, then a line feed).
std::string reply_line(nlohmann::json answer, const nlohmann::json& id);

}  // namespace tallymor::control_server
