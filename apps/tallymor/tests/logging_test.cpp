/*
 * Covers logging from the filter text down to the files on disk. A Filter turns text such as
 * "warn,tallymor*=info" into a default level and entries for single targets. AppLogger uses it to
 * accept or reject records, holds accepted lines in memory until attach_dir opens a file, and
 * writes to that file from then on. It can also echo lines to a descriptor; the tests that look
 * only at files pass -1 for it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "logging.h"
#include "test_util.h"

namespace tallymor::logging {
namespace {

namespace fs = std::filesystem;

using tallymor_test::slurp;
using tallymor_test::TempDir;

// Counts line ends, so an unfinished last line would not be included.
std::size_t lines_in(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

TEST(LogFilter, Grammar) {
  using E = std::vector<std::pair<std::string, Level>>;
  // text_from falls back to a built-in filter when the text is null, blank or not UTF-8. In parse
  // a bare level sets the default, ignoring case, and the last one wins: "WARN,Info" gives Info. A
  // bare target gets Trace. Parts with an empty target or an unknown level are dropped, and
  // without any bare level the default is Error.
  struct Case {
    std::string text;
    Level def;
    E entries;
  } cases[] = {
      {Filter::text_from(nullptr), Level::Warn, {{"tallymor*", Level::Info}}},
      {Filter::text_from("   "), Level::Warn, {{"tallymor*", Level::Info}}},
      {Filter::text_from("\xFF"), Level::Warn, {{"tallymor*", Level::Info}}},
      {"info", Level::Info, {}},
      {"tallymor", Level::Error, {{"tallymor", Level::Trace}}},
      {"debug, ui=warn , =info, x=verbose", Level::Debug, {{"ui", Level::Warn}}},
      {"WARN,Info", Level::Info, {}},
      {"tallymor=warn,tallymor*=debug", Level::Error, {{"tallymor", Level::Warn}, {"tallymor*", Level::Debug}}},
      {"warn,tallymor::control_server=off", Level::Warn, {{"tallymor::control_server", Level::Off}}},
      {"off", Level::Off, {}},
      {",,", Level::Error, {}},
  };
  for (const auto& c : cases) {
    Filter f = Filter::parse(c.text);
    EXPECT_EQ(f.default_level, c.def) << c.text;
    EXPECT_EQ(f.entries, c.entries) << c.text;
  }
}

TEST(LogFilter, Matching) {
  // A plain entry covers its target and whatever follows it after "::", so ui matches ui::theme
  // but not uix; a star matches any continuation. Where an exact entry and a later wildcard both
  // match, the wildcard decides here: ab gets Info. A target without a match gets the default
  // level.
  struct Case {
    const char* filter;
    const char* target;
    Level want;
  } cases[] = {
      {"warn,tallymor*=info", "tallymor", Level::Info},
      {"warn,tallymor*=info", "tallymorx", Level::Info},
      {"warn,tallymor*=info", "glfw", Level::Warn},
      {"tallymor=warn,tallymor*=debug", "tallymor", Level::Debug},
      {"ab=warn,a*=info", "ab", Level::Info},
      {"ui=info", "ui", Level::Info},
      {"ui=info", "ui::theme", Level::Info},
      {"ui=info", "uix", Level::Error},
      {"*=debug,x=warn", "anything", Level::Debug},
      {"warn,tallymor::control_server=off", "tallymor::control_server::conn", Level::Off},
  };
  for (const auto& c : cases) EXPECT_EQ(Filter::parse(c.filter).level_for(c.target), c.want) << c.filter << " " << c.target;
  // Entries count as well as the default: a=trace lifts the maximum above warn.
  EXPECT_EQ(Filter::parse("warn,a=trace,b=off").max_level(), Level::Trace);
  EXPECT_EQ(Filter::parse("off").max_level(), Level::Off);
}

TEST(LogLine, Format) {
  using namespace std::chrono;
  // The extra 999 us must be cut off, not rounded up, so the expected text ends in .042Z.
  auto t = sys_days{year{2025} / 3 / 1} + 9h + 5min + 7s + 42ms + 999us;
  EXPECT_EQ(format_timestamp(t), "2025-03-01T09:05:07.042Z");
  // A time before 1970 is held at the epoch.
  EXPECT_EQ(format_timestamp(system_clock::time_point(-5s)), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(format_line(t, Level::Warn, "main", "tallymor", "hello\n"),
            "2025-03-01T09:05:07.042Z WARN  [main] tallymor: hello\n");
  // A line end is added only if the message does not have one: the two here stay two, and the
  // empty message below gets one. Level names are padded to five characters, which is why WARN is
  // followed by two spaces.
  EXPECT_EQ(format_line(t, Level::Error, "?", "x", "two\n\n"), "2025-03-01T09:05:07.042Z ERROR [?] x: two\n\n");
  EXPECT_EQ(format_line(t, Level::Debug, "control-conn", "t", ""), "2025-03-01T09:05:07.042Z DEBUG [control-conn] t: \n");
}

TEST(AppLogger, BuffersUntilTheFileAndCountsWhatDidNotFit) {
  TempDir dir;
  AppLogger log(Filter::parse("info"), -1);
  log.log(Level::Debug, "tallymor", "not accepted");
  // The buffer has room for 512 lines, so 0 to 511 are kept and 600 - 512 = 88 are counted as
  // dropped. The rejected Debug record is not among them. With the note about dropped lines and
  // the final "after", the file has 512 + 1 + 1 = 514 lines.
  for (int i = 0; i < 600; ++i) log.log(Level::Info, "tallymor", "line " + std::to_string(i));
  auto file = log.attach_dir(dir.path / "logs");
  ASSERT_TRUE(file.has_value()) << file.error();
  log.log(Level::Info, "tallymor", "after");
  std::string text = slurp(*file);
  EXPECT_EQ(lines_in(text), 514u);
  EXPECT_NE(text.find("line 511\n"), std::string::npos);
  EXPECT_EQ(text.find("line 512\n"), std::string::npos);
  EXPECT_NE(text.find("\n88 earlier log lines were dropped before the log file was opened\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("tallymor: after\n"));
  EXPECT_EQ(text.find("not accepted"), std::string::npos);
  // Logs may hold document contents: only the user reads them.
  struct stat st{};
  ASSERT_EQ(::stat(file->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir.path / "logs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(AppLogger, RotatesThroughTwoOlderFiles) {
  TempDir dir;
  // Each round creates a new logger, as a new start of the program would. attach_dir moves the
  // older files up by one number, so after four rounds the files hold starts 4, 3 and 2, and the
  // first has dropped off the end.
  for (int start = 1; start <= 4; ++start) {
    AppLogger log(Filter::parse("info"), -1);
    log.log(Level::Info, "t", "start " + std::to_string(start));
    ASSERT_TRUE(log.attach_dir(dir.path).has_value());
  }
  EXPECT_NE(slurp(dir.path / "tallymor.log").find("start 4"), std::string::npos);
  EXPECT_NE(slurp(dir.path / "tallymor.1.log").find("start 3"), std::string::npos);
  EXPECT_NE(slurp(dir.path / "tallymor.2.log").find("start 2"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path / "tallymor.3.log"));
}

TEST(AppLogger, CapLineIsTheLastOne) {
  TempDir dir;
  // The third argument is the size cap in bytes. Three lines take 3 * 82 = 246, and a fourth would
  // reach 328, so the notice is written in its place. The notice itself may go past the cap.
  AppLogger log(Filter::parse("info"), -1, 300);
  auto file = log.attach_dir(dir.path);
  ASSERT_TRUE(file.has_value());
  for (int i = 0; i < 10; ++i) log.log(Level::Info, "t", "0123456789012345678901234567890123456789");
  std::string text = slurp(*file);
  EXPECT_TRUE(text.ends_with("log file reached 300 bytes; later records go to standard error only\n"));
  EXPECT_EQ(lines_in(text), 4u);  // three 82-byte lines fit under 300; the fourth is replaced
}

TEST(AppLogger, NoFileAndFailedAttachStopBuffering) {
  TempDir dir;
  AppLogger log(Filter::parse("info"), -1);
  log.log(Level::Info, "t", "early");
  // Gives up waiting for a file. A later attach_dir still works, but its file starts out empty.
  log.no_file();
  auto file = log.attach_dir(dir.path);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(slurp(*file), "");  // the buffer was dropped

  // A regular file where a parent folder is needed makes attach_dir fail, and its error must begin
  // with the path that was asked for.
  std::ofstream(dir.path / "plain") << "x";
  AppLogger other(Filter::parse("info"), -1);
  auto r = other.attach_dir(dir.path / "plain" / "logs");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with((dir.path / "plain" / "logs").string() + ": "));
}

TEST(AppLogger, EchoesAcceptedLinesToTheEchoStream) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    // The logger lives in a block of its own, so it is gone before the descriptor it writes to is
    // closed.
    AppLogger log(Filter::parse("warn"), fds[1]);
    log.log(Level::Info, "t", "quiet");
    log.log(Level::Warn, "t", "loud");
  }
  ::close(fds[1]);
  char buf[256] = {};
  // The write end is closed by now, so this cannot block even if nothing was echoed.
  ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
  ::close(fds[0]);
  std::string out(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_NE(out.find("WARN  [main] t: loud\n"), std::string::npos);
  EXPECT_EQ(out.find("quiet"), std::string::npos);
}

}  // namespace
}  // namespace tallymor::logging
