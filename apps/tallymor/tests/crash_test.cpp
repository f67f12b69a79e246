/*
 * Checks that a crash report goes to one place: the installed logger if there is one, otherwise
 * the file descriptor handed to report. A single test goes through both states in order, because
 * the logger belongs to the whole process and cannot be set a second time.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "crash.h"
#include "ui/log.h"

namespace tallymor::crash {
namespace {

// Blocks until the write end of the pipe is closed, so the caller closes its own first. A read
// error ends the loop just as end of file does.
std::string drain(int fd) {
  std::string out;
  char buf[256];
  ssize_t n = 0;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

struct Capture : ui::log::Logger {
  std::vector<std::string> lines;
  bool enabled(ui::log::Level level, std::string_view target) const override {
    return level == ui::log::Level::Error && target == "tallymor";
  }
  void log(ui::log::Level, std::string_view target, std::string_view message) override {
    lines.push_back(std::string(target) + ": " + std::string(message));
  }
};

TEST(Crash, ReportGoesToTheLogOrElseToStandardErrorNeverBoth) {
  EXPECT_EQ(report_text("boom"), "internal error: boom");
  EXPECT_EQ(report_text("boom", "#0 main\n"), "internal error: boom\n#0 main\n");

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(ui::log::logger(), nullptr);  // no logger yet: standard error
  report(report_text("first"), fds[1]);

  // Static because the registered pointer stays in use after this test has returned.
  static Capture capture;
  ASSERT_TRUE(ui::log::set_logger(&capture, ui::log::Level::Error));
  EXPECT_FALSE(ui::log::set_logger(&capture, ui::log::Level::Trace));  // only one logger per process
  report(report_text("second"), fds[1]);
  ::close(fds[1]);
  EXPECT_EQ(drain(fds[0]), "tallymor: internal error: first\n");
  ::close(fds[0]);
  EXPECT_EQ(capture.lines, std::vector<std::string>{"tallymor: internal error: second"});
}

}  // namespace
}  // namespace tallymor::crash
