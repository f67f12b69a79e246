/*
 * Accepts loopback TCP connections and turns lines of JSON into requests for the interface. The
 * listener thread gives each accepted connection a thread of its own, which first checks who owns
 * the peer's socket and then runs serve. serve cuts the byte stream into lines, and handle_line
 * parses one, sends it through the request channel and blocks until the answer or a timeout. So
 * requests on one connection run strictly one after another, while separate connections share the
 * channel's sender and a counter of open connections.
 */
#include "control_server.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "json_reader.h"
#include "ui/log.h"

namespace tallymor::control_server {
namespace {

using nlohmann::json;
constexpr const char* kTarget = "tallymor::control_server";

// MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE would
// end the program by default. A short send drops the bytes already taken from the front and goes
// round again.
bool write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// dump throws on strings that are not valid UTF-8 by default; the replace handler puts U+FFFD in
// their place, so an answer with odd bytes still goes out.
std::string compact(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

// Handles one complete line; false ends the connection.
bool handle_line(int fd, std::string& line, bool too_long, const ui::control::RequestSender& sender,
                 const std::function<void()>& wake, const Config& config) {
  // Taken off before the length is measured, so a CR LF ending does not count towards the limit.
  if (!too_long && !line.empty() && line.back() == '\r') line.pop_back();
  // Tested before the JSON is parsed, and it ends the connection rather than skipping the line,
  // because the body of an HTTP request would arrive as later lines on the same connection.
  if (looks_like_http(line)) {
    ui::log::warn(kTarget, "closed a control connection that sent an HTTP request (a web page?); nothing was run");
    return false;
  }
  // serve lets one byte more than the limit through to leave room for a CR; a line that used that
  // byte for something else is caught here.
  if (line.size() > config.max_line) too_long = true;
  if (!too_long && !json_reader::valid_utf8(line)) return false;
  // Blank lines get no reply, so a client that counts replies must not count them.
  if (!too_long && core::text::trim(line).empty()) return true;
  if (too_long) {
    (void)write_all(fd, compact(json{{"error", "request too large"}, {"ok", false}}));
    // The line has been consumed up to its end, so the connection can go on with the next one.
    return true;
  }
  auto parsed = json_reader::parse(line);
  if (!parsed) {
    (void)write_all(fd, compact(json{{"error", "invalid JSON: " + parsed.error().text()}, {"ok", false}}));
    return true;
  }
  json& req = *parsed;
  bool obj = req.is_object();
  // Copied out before the request is taken apart, because it is needed again for the reply. A
  // request without an id is answered with a null one.
  json id = obj && req.contains("id") ? req["id"] : json(nullptr);
  // A missing method, or one that is not a string, becomes an empty name and is still sent, which
  // leaves the error reply to the receiver.
  std::string method =
      obj && req.contains("method") && req["method"].is_string() ? req["method"].get<std::string>() : std::string();
  // Moved out of the parsed request, so req["params"] must not be read after this.
  json params = obj && req.contains("params") ? std::move(req["params"]) : json::object();
  auto deadline = ui::control::Clock::now() + config.wait;
  auto [request, reply] = ui::control::ControlRequest::make(std::move(method), std::move(params), deadline);
  // A failed send ends the connection without a reply.
  if (!sender.send(std::move(request))) return false;
  // Called after the send, so that the request is already queued when the window wakes to look for
  // it.
  if (wake) wake();
  json answer;
  // The wait uses the same span as the deadline sent with the request. After a timeout the
  // connection stays open for further lines.
  if (!reply.wait_for(config.wait, answer)) answer = json{{"error", kTimedOut}, {"ok", false}};
  return write_all(fd, reply_line(std::move(answer), id));
}

// Only `s` is lowered, so `prefix` must be given in lower case: "Host: x" matches "host:", but no
// text would match "Host:".
bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string hex_word(const std::uint8_t* b) {
  std::uint32_t w = 0;
  std::memcpy(&w, b, 4);  // the kernel prints each word in host byte order
  char out[9];
  std::snprintf(out, sizeof out, "%08X", w);
  return out;
}

// An endpoint as the kernel's tables spell it: "0100007F:1F90".
std::string proc_endpoint(const Endpoint& e, bool v6) {
  std::string out;
  if (!v6) {
    out = hex_word(e.addr.data());
  } else {
    // The IPv6 table has 16-byte addresses, so an IPv4 end is widened to ::ffff:a.b.c.d to be
    // comparable with its rows.
    std::array<std::uint8_t, 16> a{};
    if (e.v4) {  // IPv4-mapped
      a[10] = a[11] = 0xFF;
      std::memcpy(&a[12], e.addr.data(), 4);
    } else {
      a = e.addr;
    }
    for (int i = 0; i < 16; i += 4) out += hex_word(&a[static_cast<std::size_t>(i)]);
  }
  // Four hex digits and the terminator fit; the port is already in host order, so 8080 gives
  // "1F90".
  char port[6];
  std::snprintf(port, sizeof port, "%04X", e.port);
  return out + ":" + port;
}

// Converts the port to host order but leaves the address bytes in network order, the form that
// both lookups below expect. Families other than IPv4 and IPv6 give none.
std::optional<Endpoint> endpoint_of(const sockaddr_storage& ss) {
  Endpoint e;
  if (ss.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(ss);
    std::memcpy(e.addr.data(), &a.sin_addr, 4);
    e.port = ntohs(a.sin_port);
    return e;
  }
  if (ss.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(ss);
    std::memcpy(e.addr.data(), &a.sin6_addr, 16);
    e.v4 = false;
    e.port = ntohs(a.sin6_port);
    return e;
  }
  return std::nullopt;
}

// A file that cannot be opened gives an empty text, which socket_owner treats as a table without a
// match.
std::string slurp(const char* path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

// The method must be in upper case and followed by a space, and what comes next must look like a
// request target. "GET /x HTTP/1.1" matches, while a line starting with "{" matches nothing and
// goes on to the JSON parser.
bool looks_like_http(std::string_view line) {
  // PRI opens the HTTP/2 connection preface ("PRI * HTTP/2.0").
  static constexpr std::string_view kMethods[] = {"GET ",     "POST ",  "PUT ",     "DELETE ", "HEAD ",
                                                  "OPTIONS ", "PATCH ", "CONNECT ", "TRACE ",  "PRI "};
  if (starts_with_ascii_ci(line, "host:")) return true;
  for (auto m : kMethods) {
    if (!line.starts_with(m)) continue;
    std::string_view target = line.substr(m.size());
    return target.starts_with('/') || target.starts_with('*') || starts_with_ascii_ci(target, "http") ||
           target.find(" HTTP/") != std::string_view::npos;
  }
  return false;
}

// Both ends must match, since many sockets can share one local address and port. The table's
// heading row needs no special case: its words never equal an endpoint.
std::optional<std::uint32_t> socket_owner(std::string_view table, bool v6, const Endpoint& local, const Endpoint& remote) {
  const std::string want_local = proc_endpoint(local, v6), want_remote = proc_endpoint(remote, v6);
  while (!table.empty()) {
    std::size_t nl = table.find('\n');
    std::string_view line = table.substr(0, nl);
    table.remove_prefix(nl == std::string_view::npos ? table.size() : nl + 1);
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    std::istringstream fields{std::string(line)};
    std::string sl, loc, rem, st, queues, timer, retr, uid;
    if (!(fields >> sl >> loc >> rem >> st >> queues >> timer >> retr >> uid)) continue;
    if (!core::text::iequals_ascii(loc, want_local) || !core::text::iequals_ascii(rem, want_remote)) continue;
    unsigned long v = 0;
    auto [end, ec] = std::from_chars(uid.data(), uid.data() + uid.size(), v);
    // The matching row settles the result: a uid that is not a plain 32-bit number gives none
    // instead of a search through later rows.
    if (ec != std::errc() || end != uid.data() + uid.size() || v > 0xFFFFFFFFul) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  }
  return std::nullopt;
}

// Sends one sock_diag request over netlink and reads one datagram back. Every failure, from
// opening the socket to an error reply or a timeout, comes out as none, which the caller takes as
// a cue to read the /proc tables instead.
std::optional<std::uint32_t> socket_owner_by_kernel(const Endpoint& local, const Endpoint& remote) {
  // The request carries a single address family, so ends of different families cannot be asked
  // about.
  if (local.v4 != remote.v4) return std::nullopt;
  int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return std::nullopt;
  // A kernel that never answers must not hold the connection thread.
  timeval tv{1, 0};
  ::setsockopt(nl, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  struct {
    nlmsghdr h;
    inet_diag_req_v2 r;
  } req{};
  req.h.nlmsg_len = sizeof req;
  req.h.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  req.h.nlmsg_flags = NLM_F_REQUEST;  // one socket, found by its ends: no table dump
  req.h.nlmsg_seq = 1;
  req.r.sdiag_family = local.v4 ? AF_INET : AF_INET6;
  req.r.sdiag_protocol = IPPROTO_TCP;
  // Sets every state bit, so the socket's TCP state does not rule it out.
  req.r.idiag_states = ~0u;
  // sock_diag takes ports in network order, while Endpoint holds them in host order.
  req.r.id.idiag_sport = htons(local.port);
  req.r.id.idiag_dport = htons(remote.port);
  const std::size_t n = local.v4 ? 4 : 16;
  std::memcpy(req.r.id.idiag_src, local.addr.data(), n);
  std::memcpy(req.r.id.idiag_dst, remote.addr.data(), n);
  // The cookie would identify one particular socket; this value tells the kernel to match by
  // addresses and ports alone.
  req.r.id.idiag_cookie[0] = req.r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  std::optional<std::uint32_t> uid;
  if (::sendto(nl, &req, sizeof req, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof req)) {
    alignas(nlmsghdr) char buf[8192];
    ssize_t got;
    do got = ::recv(nl, buf, sizeof buf, 0);
    while (got < 0 && errno == EINTR);
    // NLMSG_NEXT lowers `got` by the length of the message it passes, and NLMSG_OK checks that a
    // whole message is left before its header is used.
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf); got > 0 && NLMSG_OK(h, static_cast<unsigned>(got));
         h = NLMSG_NEXT(h, got)) {
      // An error reply has another message type and ends the search here with uid still unset.
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) break;
      const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      // Both sides are in network order, so the ports are compared without conversion.
      if (m->id.idiag_sport == req.r.id.idiag_sport && m->id.idiag_dport == req.r.id.idiag_dport) {
        uid = m->idiag_uid;
        break;
      }
    }
  }
  ::close(nl);
  return uid;
}

// Finds the owner of the peer's socket and compares it with this process's effective uid. A
// failure to read either address, or no owner found in any source, counts as a different user, so
// the connection is refused.
bool peer_is_same_user(int fd) {
  sockaddr_storage mine{}, theirs{};
  socklen_t a = sizeof mine, b = sizeof theirs;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &a) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &b) != 0)
    return false;
  auto us = endpoint_of(mine), peer = endpoint_of(theirs);
  if (!us || !peer) return false;
  // The peer's socket has its own address as the local end and ours as the remote one.
  if (auto uid = socket_owner_by_kernel(*peer, *us)) return *uid == ::geteuid();
  // Without sock_diag, the kernel's whole table (a read that grows with every connection).
  for (bool v6 : {false, true}) {
    // An IPv4 connection can be made from an IPv6 socket, which is listed in tcp6 under a mapped
    // address; hence the second table when the first has no match.
    std::string table = slurp(v6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    if (auto uid = socket_owner(table, v6, *peer, *us)) return *uid == ::geteuid();
  }
  return false;
}

// An answer that is not a JSON object has no place for the id and goes out without it.
std::string reply_line(json answer, const json& id) {
  if (answer.is_object()) answer["id"] = id;
  return compact(answer);
}

// Keeps the unfinished line in `line` between reads, so a request may arrive in any number of
// pieces and one read may hold several requests. The loop ends on end of stream, a receive error
// or a false result from handle_line.
void serve(int fd, const ui::control::RequestSender& sender, const std::function<void()>& wake, const Config& config) {
  std::string line;
  bool too_long = false;
  char buf[8192];
  while (true) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      // The last line may lack its line feed: a client can send one request, shut down its sending
      // side and still read the reply.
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
        // With a limit of 10, a line of 10 bytes and a CR makes 11 and is kept; a twelfth byte
        // marks it as too long and frees the text collected so far from further growth.
        if (line.size() + part.size() > config.max_line + 1) {
          too_long = true;
          line.clear();
        } else {
          line.append(part);
        }
      }
      // No line end in this chunk: what was read stays in `line` for the next receive.
      if (nl == std::string_view::npos) break;
      chunk.remove_prefix(nl + 1);
      go_on = handle_line(fd, line, too_long, sender, wake, config);
      // Both are reset together, so that an over-long line does not affect the one after it.
      line.clear();
      too_long = false;
    }
    if (!go_on) break;
  }
  ::close(fd);
}

// Binds and listens on the calling thread, so a port in use is returned as an error before any
// thread exists. The listener thread is detached and keeps its own copies of the sender, the
// callback and the settings; it has no way to stop.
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
  if (::bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(ls, SOMAXCONN) != 0) {
    // Taken before the close, which may change errno.
    std::string why = std::strerror(errno);
    ::close(ls);
    return std::unexpected(why);
  }
  // Reads the address back, because with port 0 the system picks the number at bind.
  socklen_t len = sizeof addr;
  ::getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &len);
  std::uint16_t bound = ntohs(addr.sin_port);
  auto [sender, receiver] = ui::control::request_channel();
  try {
    std::thread([ls, sender, wake, config] {
      ui::log::set_thread_name("control");
      // Connections being served; shared with their threads, which outlive no process.
      auto open = std::make_shared<std::atomic<std::size_t>>(0);
      std::size_t refused = 0;
      // Set two seconds back so that the first refused connection is logged at once; later ones
      // are gathered into `refused` until a second has passed.
      auto last_note = std::chrono::steady_clock::now() - std::chrono::seconds(2);
      while (true) {
        int fd = ::accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
          // A lasting failure (no free descriptors) should not spin.
          if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(50));
          continue;
        }
        // Only this thread raises the count, so between the check and the increment it can fall
        // but not rise, and the limit holds.
        if (open->load() >= config.max_connections) {
          ::close(fd);
          // One line a second at most, however fast they come.
          ++refused;
          if (auto now = std::chrono::steady_clock::now(); now - last_note >= std::chrono::seconds(1)) {
            ui::log::warn(kTarget, "closed " + std::to_string(refused) + " control connection" +
                                       (refused == 1 ? "" : "s") + ": " + std::to_string(config.max_connections) +
                                       " are open already");
            refused = 0;
            last_note = now;
          }
          continue;
        }
        // Counted before the thread starts, so a burst of connections cannot slip past the limit
        // while threads are starting.
        ++*open;
        try {
          // The thread takes over the descriptor and closes it on both paths. The owner check runs
          // here rather than in the listener, because its lookup can wait up to a second.
          std::thread([fd, sender, wake, config, open] {
            ui::log::set_thread_name("control-conn");
            if (!peer_is_same_user(fd)) {
              ui::log::warn(kTarget, "refused a control connection from a process of another user");
              ::close(fd);
            } else {
              serve(fd, sender, wake, config);
            }
            --*open;
          }).detach();
        } catch (...) {
          // No thread was started, so the count must be undone here.
          --*open;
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
