/*
 * Drives the control server over real loopback connections and also calls its helper functions
 * directly. FakePump starts a server on a free port, takes requests from the receiver on a thread
 * of its own and answers them; Client sends raw bytes and reads back reply lines. Where input must
 * be refused, the tests look at both ends: what the client reads, and how many requests the pump
 * has seen. An empty line from Client is how most tests recognise a closed connection.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include <thread>

#include <nlohmann/json.hpp>

#include "control_server.h"

namespace tallymor::control_server {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Stands in for the main thread: answers every request with its method and params, or
// stays silent for the method "silent".
class FakePump {
 public:
  explicit FakePump(Config config = {}) {
    // Port 0 lets the kernel pick a free port, and start returns the one chosen beside the
    // receiver. The wake callback just counts, because the thread below polls and needs no waking.
    auto started = start(0, [this] { wakes_++; }, config);
    EXPECT_TRUE(started.has_value());
    port_ = started->second;
    rx_.emplace(std::move(started->first));
    // Started in the constructor body, when the atomics declared after thread_ are already
    // initialised; the loop reads them at once.
    thread_ = std::thread([this] {
      while (!stop_) {
        while (auto req = rx_->try_recv()) {
          ++seen_;
          // Counted as seen but dropped without an answer, which leaves the reply to the server.
          if (req->method == "silent") continue;
          if (req->method == "big") {  // large parameters are answered by their size
            // get_ref throws for any other type, so "big" must come with a string as its params.
            req->reply.send(ui::control::ok(json{{"size", req->params->get_ref<const std::string&>().size()}}));
            continue;
          }
          // The "id" inside the result is a decoy: the reply must carry the request's id at the
          // top level and leave this one alone.
          req->reply.send(ui::control::ok(json{{"method", req->method}, {"params", *req->params}, {"id", "ignored"}}));
        }
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  // The flag has to be set before the join, or the loop would never end.
  ~FakePump() {
    stop_ = true;
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  int seen() const { return seen_; }
  int wakes() const { return wakes_; }

 private:
  std::uint16_t port_ = 0;
  // Optional because the receiver exists only once start has returned, inside the constructor
  // body.
  std::optional<ui::control::RequestReceiver> rx_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> seen_{0};
  std::atomic<int> wakes_{0};
};

// A blocking client that owns one socket and keeps bytes read past a line feed for the next call
// of line.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Bounds each wait for a reply to ten seconds, so a server that stays silent fails a test
    // instead of hanging it.
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Client() { ::close(fd_); }
  void send(std::string_view s) {
    while (!s.empty()) {
      // One call may take only part of a large request, hence the loop. MSG_NOSIGNAL turns a write
      // to a closed connection into an error; the signal would end the whole test program.
      ssize_t n = ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      s.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Closes the sending half alone: the server sees the end of input while replies can still be
  // read.
  void shut_write() { ::shutdown(fd_, SHUT_WR); }
  // The next reply line with its line feed; empty at the end of the stream.
  std::string line() {
    // Where the next search starts. Bytes already searched are skipped, so a long line is not
    // scanned again after each read.
    std::size_t from = 0;
    while (true) {
      if (auto nl = buf_.find('\n', from); nl != std::string::npos) {
        std::string l = buf_.substr(0, nl + 1);
        buf_.erase(0, nl + 1);
        return l;
      }
      from = buf_.size();
      char tmp[65536];
      ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      // The end of the stream, an error and the timeout all hand over what is left in the buffer,
      // so an unfinished line comes without its line feed.
      if (n <= 0) return std::exchange(buf_, {});
      buf_.append(tmp, static_cast<std::size_t>(n));
    }
  }
  // Fits requests that get exactly one reply line. After a blank line it would wait for a reply
  // that does not come.
  std::string ask(const std::string& request) {
    send(request + "\n");
    return line();
  }

 private:
  int fd_ = -1;
  std::string buf_;
};

// An absent method or one that is not text arrives as "", and absent params as {}, but an explicit
// null stays null. A request that is not an object is still passed on, with a null id.
TEST(ControlServer, EchoesIdAndSortsKeys) {
  FakePump pump;
  Client c(pump.port());
  struct Case {
    std::string request;
    std::string reply;
  } cases[] = {
      {R"({"id":7,"method":"m","params":{"b":1,"a":2}})",
       R"({"id":7,"ok":true,"result":{"id":"ignored","method":"m","params":{"a":2,"b":1}}})"},
      {R"({"method":"m"})", R"({"id":null,"ok":true,"result":{"id":"ignored","method":"m","params":{}}})"},
      {R"({"id":"x","method":"m","params":null})",
       R"({"id":"x","ok":true,"result":{"id":"ignored","method":"m","params":null}})"},
      {R"({"id":{"k":[1]},"method":5})", R"({"id":{"k":[1]},"ok":true,"result":{"id":"ignored","method":"","params":{}}})"},
      {R"([1,2])", R"({"id":null,"ok":true,"result":{"id":"ignored","method":"","params":{}}})"},
      {R"({"id":1,"method":"\u00e9"})", "{\"id\":1,\"ok\":true,\"result\":{\"id\":\"ignored\",\"method\":\"\xC3\xA9\",\"params\":{}}}"},
  };
  for (const auto& k : cases) EXPECT_EQ(c.ask(k.request), k.reply + "\n") << k.request;
  // At least one wake for each of the six requests.
  EXPECT_GE(pump.wakes(), 6);
}

// Even `{"id":1} x`, whose id could be read, is answered without one. Its error names column 10,
// the place of the x after eight characters of object and a blank.
TEST(ControlServer, InvalidJsonIsRefusedWithoutId) {
  FakePump pump;
  Client c(pump.port());
  struct Case {
    const char* request;
    const char* why;
  } cases[] = {
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"id":1} x)", "trailing characters at line 1 column 10"},
      {R"({"id":1,})", "trailing comma at line 1 column 9"},
      {"nope", "expected ident at line 1 column 2"},
  };
  for (const auto& k : cases)
    EXPECT_EQ(c.ask(k.request), json({{"error", std::string("invalid JSON: ") + k.why}, {"ok", false}}).dump() + "\n")
        << k.request;
  // None of the refused lines got as far as the pump.
  EXPECT_EQ(pump.seen(), 0);
  EXPECT_EQ(c.ask(R"({"id":2,"method":"m"})").substr(0, 16), R"({"id":2,"ok":tru)");  // the connection goes on
}

TEST(ControlServer, Framing) {
  FakePump pump;
  Client c(pump.port());
  // Blank lines get no reply; CR LF counts as LF; several lines at once are answered in order.
  c.send("\n   \t\r\n{\"id\":1,\"method\":\"a\"}\r\n{\"id\":2,\"method\":\"b\"}\n");
  EXPECT_TRUE(c.line().starts_with(R"({"id":1,"ok":true,"result":{"id":"ignored","method":"a")"));
  // Kept in a variable because each call of line takes the next reply, and three checks look at
  // this one.
  std::string second = c.line();
  EXPECT_TRUE(second.starts_with(R"({"id":2,)"));
  EXPECT_TRUE(second.ends_with("}\n"));
  EXPECT_EQ(second.find('\r'), std::string::npos);
  // A last request without a line feed is still answered before the connection closes.
  c.send(R"({"id":3,"method":"c"})");
  c.shut_write();
  EXPECT_TRUE(c.line().starts_with(R"({"id":3,)"));
  // After the last reply the server closes its side as well.
  EXPECT_EQ(c.line(), "");
}

TEST(ControlServer, InvalidUtf8EndsTheConnectionWithoutReply) {
  FakePump pump;
  Client c(pump.port());
  // The byte 0xFF cannot occur in UTF-8. Unlike malformed JSON, which gets an error reply, this
  // ends the connection.
  c.send("{\"id\":1,\"method\":\"\xFF\"}\n");
  EXPECT_EQ(c.line(), "");
  EXPECT_EQ(pump.seen(), 0);
}

TEST(ControlServer, LineOfExactlyTheLimitIsReadAndOneMoreIsTooLarge) {
  FakePump pump;
  Client c(pump.port());
  const std::string head = R"({"id":1,"method":"big","params":")";
  const std::string tail = "\"}";
  // The padding makes head, padding and tail add up to kMaxLine; the line feed that ask appends
  // does not count towards the limit.
  std::string exact = head + std::string(kMaxLine - head.size() - tail.size(), 'a') + tail;
  ASSERT_EQ(exact.size(), kMaxLine);
  std::string reply = c.ask(exact);
  EXPECT_EQ(reply, R"({"id":1,"ok":true,"result":{"size":)" + std::to_string(kMaxLine - head.size() - tail.size()) + "}}\n");

  std::string over = head + std::string(kMaxLine + 1 - head.size() - tail.size(), 'a') + tail;
  // One byte over the limit. The carriage return makes the ending CR LF, and a single error line
  // must come back.
  EXPECT_EQ(c.ask(over + "\r"), "{\"error\":\"request too large\",\"ok\":false}\n");
  // The oversized line has been consumed to its end, so the next request is read from its own
  // first byte.
  EXPECT_EQ(c.ask(R"({"id":9,"method":"m"})").substr(0, 8), R"({"id":9,)");
  // The line at the limit and the request with id 9; the oversized one was not delivered.
  EXPECT_EQ(pump.seen(), 2);
}

TEST(ControlServer, TimesOutWithTheIdAndGoesOn) {
  // A short wait keeps the test quick and stays far below the client's ten seconds, so the
  // server's timeout comes first.
  FakePump pump(Config{.wait = 150ms});
  Client c(pump.port());
  EXPECT_EQ(c.ask(R"({"id":5,"method":"silent"})"),
            std::string(R"({"error":")") + kTimedOut + R"(","id":5,"ok":false})" + "\n");
  // The pump goes on after the silent request, and the same connection takes the next one.
  EXPECT_TRUE(c.ask(R"({"id":6,"method":"m"})").starts_with(R"({"id":6,"ok":true)"));
}

TEST(ControlServer, ClosedReceiverEndsTheConnectionAndBusyPortFails) {
  auto started = start(0, nullptr);
  ASSERT_TRUE(started.has_value());
  std::uint16_t port = started->second;
  // The first server still holds the port, so the second start must return an error with a text.
  auto again = start(port, nullptr);
  ASSERT_FALSE(again.has_value());
  EXPECT_FALSE(again.error().empty());
  { auto gone = std::move(started->first); }
  // The receiver was moved into a local whose scope has ended, so it is destroyed by now. The port
  // still accepts a connection, but a request on it finds no taker and gets no reply.
  Client c(port);
  c.send(R"({"id":1,"method":"m"})" "\n");
  EXPECT_EQ(c.line(), "");
}

TEST(ControlServer, ReplyLineReplacesTheAnswersId) {
  // The id passed in wins over the 3 in the answer.
  EXPECT_EQ(reply_line(json{{"ok", true}, {"id", 3}}, "r"), "{\"id\":\"r\",\"ok\":true}\n");
  // A value that is not an object has no place for an id and is written as it is.
  EXPECT_EQ(reply_line(json(5), 1), "5\n");
  // A byte that is not UTF-8 becomes U+FFFD, the bytes EF BF BD, so the line can still be sent.
  EXPECT_EQ(reply_line(json{{"ok", true}, {"result", "\xFF"}}, nullptr), "{\"id\":null,\"ok\":true,\"result\":\"\xEF\xBF\xBD\"}\n");
}

// A web page can post to a local port: the request line or the Host header ends the
// connection before the body's JSON line is read.
TEST(ControlServer, HttpRequestsCloseTheConnectionAndRunNothing) {
  // A method counts only in upper case, at the start of the line and with a blank after it. The
  // Host name matches in any case, but the colon must follow it directly.
  struct Case {
    const char* line;
    bool http;
  } cases[] = {
      {"POST / HTTP/1.1", true},          {"GET /index.html HTTP/1.0", true}, {"OPTIONS * HTTP/1.1", true},
      {"PUT http://x/ HTTP/1.1", true},   {"DELETE /a", true},                {"Host: 127.0.0.1:4000", true},
      {"host:x", true},                   {"HOST : x", false},                {R"({"id":1,"method":"m"})", false},
      {"GET", false},                     {"POSTER / HTTP/1.1", false},       {"", false},
      {" GET / HTTP/1.1", false},         {"get / HTTP/1.1", false},          {"PRI * HTTP/2.0", true},
      {"PRI", false},
  };
  for (const auto& k : cases) EXPECT_EQ(looks_like_http(k.line), k.http) << k.line;

  FakePump pump;
  // A complete request line of its own. Were the server to read on past the headers, this would
  // reach the pump.
  const std::string body = R"({"id":1,"method":"engine.execute","params":{"command":"cell.set"}})" "\n";
  // Three ways to be recognised: by the request line, by a Host line alone and by the opening of
  // an HTTP/2 connection.
  for (std::string head : {std::string("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n"),
                           std::string("Host: 127.0.0.1\r\n"), std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n")}) {
    Client c(pump.port());
    c.send(head + "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(c.line(), "") << "no reply, the connection is closed";
  }
  // Checked after all three connections have ended, so a body that had been run would show here.
  EXPECT_EQ(pump.seen(), 0);
  // JSON-lines clients see no change.
  Client c(pump.port());
  EXPECT_TRUE(c.ask(R"({"id":2,"method":"m"})").starts_with(R"({"id":2,"ok":true)"));
}

TEST(ControlServer, SocketOwnerFromTheKernelTables) {
  // 127.0.0.1:50000 connected to 127.0.0.1:8080.
  Endpoint peer{{127, 0, 0, 1}, true, 50000}, us{{127, 0, 0, 1}, true, 8080};
  const std::string head = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  struct Case {
    std::string table;
    bool v6;
    std::optional<std::uint32_t> uid;
  } cases[] = {
      // The listening socket, our accepted end, then the peer's end.
      {head + "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
              "   1: 0100007F:1F90 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
              "   2: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1001        0 3 1\n",
       false, 1001u},
      {head + "   0: 0100007f:c350 0100007f:1f90 01 00000000:00000000 00:00000000 00000000     0        0 3 1\n", false, 0u},
      {head + "   0: 0100007F:C351 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 3 1\n", false,
       std::nullopt},
      {head + "   0: 0100007F:C350 0100007F:1F90 01 00000000:00000000\n", false, std::nullopt},
      {head + "   0: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  x1        0 3 1\n", false,
       std::nullopt},
      {"", false, std::nullopt},
      // A dual-stack client: the IPv4-mapped form in tcp6.
      {head + "   0: 0000000000000000FFFF00000100007F:C350 0000000000000000FFFF00000100007F:1F90 01 "
              "00000000:00000000 00:00000000 00000000  1002        0 4 1\n",
       true, 1002u},
      {head + "   0: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 3 1\n", true,
       std::nullopt},
  };
  // Owner 0 is a real result and differs from none. A row cut short or with a malformed uid gives
  // none, and so does an IPv4 row read as an IPv6 table.
  for (const auto& k : cases) EXPECT_EQ(socket_owner(k.table, k.v6, peer, us), k.uid) << k.table;
  // For ::1 the table prints four words, each with its bytes reversed, so the final 1 appears as
  // 01000000.
  Endpoint six_peer{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false, 50000},
      six_us{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false, 8080};
  EXPECT_EQ(socket_owner(head + "   0: 00000000000000000000000001000000:C350 00000000000000000000000001000000:1F90 01 "
                                "00000000:00000000 00:00000000 00000000  7        0 4 1\n",
                         true, six_peer, six_us),
            7u);
}

// A listening socket on a free loopback port, a client connected to it and the end the
// listener accepted.
struct LoopbackPair {
  LoopbackPair() {
    ls = ::socket(AF_INET, SOCK_STREAM, 0);
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, so the kernel picks one; getsockname below writes it into
    // `server`, where connect needs it.
    EXPECT_EQ(::bind(ls, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
    EXPECT_EQ(::listen(ls, 1), 0);
    socklen_t len = sizeof server;
    ::getsockname(ls, reinterpret_cast<sockaddr*>(&server), &len);
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    // Completes before accept is called, because the kernel queues the connection on the listening
    // socket. One thread can therefore play both sides.
    EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
    len = sizeof client_addr;
    ::getsockname(client, reinterpret_cast<sockaddr*>(&client_addr), &len);
    // Belongs to the same connection as `client`, seen from the server's side.
    served = ::accept(ls, nullptr, nullptr);
  }
  ~LoopbackPair() {
    ::close(served);
    ::close(client);
    ::close(ls);
  }
  int ls = -1, client = -1, served = -1;
  sockaddr_in server{}, client_addr{};
};

TEST(ControlServer, LoopbackPeerOfThisUserIsAccepted) {
  // The other tests connect as this user and are served; the check itself sees the same.
  LoopbackPair pair;
  EXPECT_TRUE(peer_is_same_user(pair.served));
}

TEST(ControlServer, TheKernelNamesTheOwnerOfOneSocket) {
  LoopbackPair pair;
  auto endpoint = [](const sockaddr_in& s) {
    Endpoint e;
    // The address keeps its network byte order, while the port is converted to a plain number.
    std::memcpy(e.addr.data(), &s.sin_addr, 4);
    e.port = ntohs(s.sin_port);
    return e;
  };
  const Endpoint peer = endpoint(pair.client_addr), us = endpoint(pair.server);
  // The order matters: the peer's end comes first, since its owner is wanted.
  auto owner = socket_owner_by_kernel(peer, us);
  if (!owner) GTEST_SKIP() << "the kernel answers no sock_diag request here";
  // This process opened the client socket itself, so its own effective user must come back.
  EXPECT_EQ(*owner, ::geteuid());
  // No socket has these ends.
  Endpoint other = peer;
  // Any port but the peer's will do: 1, or 2 if the peer happens to have 1.
  other.port = static_cast<std::uint16_t>(peer.port == 1 ? 2 : 1);
  EXPECT_EQ(socket_owner_by_kernel(other, us), std::nullopt);
}

// Past the cap a connection is closed as it comes; those served go on answering, and a
// place freed is taken again.
TEST(ControlServer, ConnectionsPastTheCapAreClosed) {
  Config config;
  config.max_connections = 3;
  FakePump pump(config);
  std::vector<std::unique_ptr<Client>> served;
  for (int i = 0; i < 3; ++i) {
    served.push_back(std::make_unique<Client>(pump.port()));
    // Waiting for the answer proves that this connection has its place before the next one is
    // opened.
    EXPECT_EQ(json::parse(served.back()->ask(R"({"method":"a","id":)" + std::to_string(i) + "}"))["id"], i);
  }
  // Connecting still succeeds, since the kernel completes it; the refusal shows as an immediate
  // end of the stream.
  Client over(pump.port());
  EXPECT_EQ(over.line(), "");  // closed without a word
  EXPECT_EQ(json::parse(served[0]->ask(R"({"method":"a","id":9})"))["id"], 9);
  // Destroying the client closes its socket, which is what gives up the place.
  served.pop_back();
  // The freed place is given back once its thread has ended.
  bool again = false;
  // Up to 200 tries with 10 ms between them, so roughly two seconds for the place to come free.
  for (int tries = 0; tries < 200 && !again; ++tries) {
    Client next(pump.port());
    next.send(R"({"method":"a","id":5})" "\n");
    std::string reply = next.line();
    again = !reply.empty() && json::parse(reply)["id"] == 5;
    if (!again) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(again);
}

// Ten thousand idle connections cost neither a thread each nor a growing check each; one
// of those served still answers.
TEST(ControlServer, TenThousandIdleConnections) {
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  // Raises the soft limit to the hard one, the most a process may grant itself without privileges.
  // The change lasts for the rest of the test program.
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  // The clients' ends, and the server's for those it serves.
  if (files.rlim_cur < 10'500) GTEST_SKIP() << "too few file descriptors allowed: " << files.rlim_cur;
  FakePump pump;
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<int> fds;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(pump.port());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Plain descriptors suffice, as these connections send nothing; they stay open together until
  // the end of the test.
  for (int i = 0; i < 10'000; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << i;
    fds.push_back(fd);
  }
  const auto t1 = std::chrono::steady_clock::now();
  // The first connection was served: a request on it is answered.
  const std::string ask = R"({"method":"a","id":1})" "\n";
  ASSERT_EQ(::send(fds[0], ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
  timeval tv{10, 0};
  ::setsockopt(fds[0], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[4096];
  ssize_t n = ::recv(fds[0], buf, sizeof buf, 0);
  const auto t2 = std::chrono::steady_clock::now();
  ASSERT_GT(n, 0);
  EXPECT_EQ(json::parse(std::string(buf, static_cast<std::size_t>(n)))["id"], 1);
  // The last one was not: the server closed it.
  ::setsockopt(fds.back(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // Zero means an orderly close. A timeout would give -1, so a connection merely left waiting
  // fails the check.
  EXPECT_EQ(::recv(fds.back(), buf, sizeof buf, 0), 0);
  // The times are printed for the reader and not checked, so a slow machine does not fail the
  // test.
  std::printf("10,000 idle connections opened in %.2f s; a request answered in %.3f s\n",
              std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count());
  for (int fd : fds) ::close(fd);
}

}  // namespace
}  // namespace tallymor::control_server
