/*
 * Covers the helpers between the application and the desktop: proposing a save name, running an
 * external file picker and reading its answer, writing the PDF for printing and handing it to an
 * opener. Small shell scripts in a temporary directory take the place of the picker and the
 * opener, so these tests need no display. Argument building and the decoding of exit statuses are
 * also tested apart from any process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "host.h"
#include "test_util.h"
#include "ui/platform/window.h"

namespace tallymor {
namespace {

namespace fs = std::filesystem;
using tallymor_test::TempDir;

TEST(SaveProposal, StemAndExtensionFromTheSuggestion) {
  struct Case {
    const char* suggested;
    const char* name;
    const char* first_filter;
  };
  // Only the last path component counts, and a known extension is lower-cased and puts its filter
  // first. An extension outside the four formats is replaced, so budget.xlsm becomes budget.xlsx,
  // while the leading dot of .profile does not start an extension. Where no usable stem is left,
  // as with ".." or bytes that are not UTF-8, the name is Book1.
  const Case cases[] = {
      {"Report.CSV", "Report.csv", "CSV UTF-8 (.csv)"},
      {"Sales Q3", "Sales Q3.xlsx", "XLSX Workbook (.xlsx)"},
      {"", "Book1.xlsx", "XLSX Workbook (.xlsx)"},
      {"a/..", "Book1.xlsx", "XLSX Workbook (.xlsx)"},
      {"..", "Book1.xlsx", "XLSX Workbook (.xlsx)"},
      {"budget.xlsm", "budget.xlsx", "XLSX Workbook (.xlsx)"},
      {"name.", "name.xlsx", "XLSX Workbook (.xlsx)"},
      {"notes.PDF", "notes.pdf", "PDF (.pdf)"},
      {".profile", ".profile.xlsx", "XLSX Workbook (.xlsx)"},
      {"/home/u/site.Html", "site.html", "Web Page (.html)"},
      {"a.b.csv", "a.b.csv", "CSV UTF-8 (.csv)"},
      {"folder/", "folder.xlsx", "XLSX Workbook (.xlsx)"},
      {"\xFF\xFE.csv", "Book1.csv", "CSV UTF-8 (.csv)"},
  };
  for (const auto& c : cases) {
    auto p = propose_save(c.suggested);
    EXPECT_EQ(p.file_name, c.name) << c.suggested;
    // Stops here on a wrong size, since the filters are indexed next.
    ASSERT_EQ(p.filters.size(), 4u);
    EXPECT_EQ(p.filters[0].name, c.first_filter) << c.suggested;
  }
  // The other formats keep their order behind the chosen one.
  auto p = propose_save("x.pdf");
  EXPECT_EQ(p.filters[1].name, "XLSX Workbook (.xlsx)");
  EXPECT_EQ(p.filters[2].name, "CSV UTF-8 (.csv)");
  EXPECT_EQ(p.filters[3].name, "Web Page (.html)");
}

TEST(Pickers, ZenityArguments) {
  // An open dialog has its mode flag first and its filters from index 1. A save dialog puts more
  // flags and the proposed name ahead of them, so its first filter sits at index 4.
  auto open = picker_args(false, open_filters(), {});
  ASSERT_EQ(open.size(), 7u);
  EXPECT_EQ(open[0], "--file-selection");
  EXPECT_EQ(open[1], "--file-filter=Spreadsheets | *.xlsx *.xlsm *.xls *.xlsb *.ods *.csv *.tsv *.txt *.json");
  EXPECT_EQ(open[6], "--file-filter=CSV | *.csv");
  auto pic = picker_args(false, {picture_filter()}, {});
  EXPECT_EQ(pic[1], "--file-filter=Pictures (PNG, JPEG) | *.png *.jpg *.jpeg");
  auto p = propose_save("Report.CSV");
  auto save = picker_args(true, p.filters, p.file_name);
  EXPECT_EQ(save[1], "--save");
  EXPECT_EQ(save[3], "--filename=Report.csv");
  EXPECT_EQ(save[4], "--file-filter=CSV UTF-8 (.csv) | *.csv");
}

// A picker that cannot be shown is told apart from one the person cancelled: the first
// leaves the window to ask for the path itself.
TEST(Pickers, AnswerFromStatusAndOutput) {
  // Raw wait statuses: the exit code sits in the second byte, so exit 1 is 256, while a bare 9
  // means ended by signal 9.
  constexpr int kExit1 = 1 << 8, kExit255 = 255 << 8, kKilled = 9;
  struct Case {
    const char* what;
    int status;
    const char* out;
    const char* err;
    std::optional<std::string> path;  // with `failed` false: the path, or none for a cancel
    bool failed;
    const char* why;  // a part of the failure text
  };
  // Exit 1 alone is ambiguous, so standard error decides: Gtk chatter still means a cancel, a
  // complaint about the display means failure. Exit 0 without a usable path also counts as a
  // cancel, both for an empty line and for a name that is not UTF-8. The line end is taken off the
  // path, but the space inside it stays.
  const Case cases[] = {
      {"a path", 0, "/tmp/a b.xlsx\n", "", "/tmp/a b.xlsx", false, ""},
      {"cancelled", kExit1, "", "Gtk-Message: GtkDialog mapped without a transient parent\n", std::nullopt, false, ""},
      {"no display", kExit1, "", "cannot open display: :7\n", std::nullopt, true, "cannot open display: :7"},
      {"failed", kExit255, "", "", std::nullopt, true, "status 255"},
      {"killed", kKilled, "", "", std::nullopt, true, "signal 9"},
      {"nothing printed", 0, "\n", "", std::nullopt, false, ""},
      {"not UTF-8", 0, "/tmp/\xFF.xlsx", "", std::nullopt, false, ""},
  };
  for (const auto& c : cases) {
    ui::Picked p = picker_answer(c.status, c.out, c.err);
    // Asserted before the branch, because error() may be read only without a value and *p only
    // with one.
    ASSERT_EQ(!p.has_value(), c.failed) << c.what;
    if (c.failed)
      EXPECT_NE(p.error().find(c.why), std::string::npos) << c.what << ": " << p.error();
    else
      EXPECT_EQ(*p, c.path) << c.what;
  }
}

TEST(Pickers, RunsTheProgramAndReadsBothOutputs) {
  TempDir dir;
  auto script = [&](const char* name, const std::string& body) {
    const fs::path p = dir.path / name;
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete before it is made executable and run.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  };
  // Arguments reach the program; a long complaint on standard error does not block it.
  const std::string picks = script("picks", "i=0; while [ $i -lt 2000 ]; do echo 'Gtk-WARNING: noise' >&2; i=$((i+1)); done; echo \"$2\"");
  // The script echoes its second argument, so the path that comes back shows that the arguments
  // arrive in order.
  const auto picked = run_picker(picks, {"--save", "/tmp/Budget.xlsx"});
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(*picked, std::optional<std::string>("/tmp/Budget.xlsx"));
  const std::string no_display = script("no-display", "echo 'cannot open display: ' >&2; exit 1");
  auto failed = run_picker(no_display, {});
  ASSERT_FALSE(failed);
  // The script does not print "no display" itself, so these words have to come from the host's own
  // message and not from the copied complaint.
  EXPECT_NE(failed.error().find("no display"), std::string::npos) << failed.error();
  // A program that cannot be started is a failure as well, not a cancel.
  EXPECT_FALSE(run_picker((dir.path / "missing").string(), {}));
}

TEST(PrintFile, NamedByProcessAndCounterCreatedPrivately) {
  TempDir dir;
  // Holds the last number tried, not the next one: starting from 0, the first file gets number 1.
  std::atomic<std::uint32_t> counter{0};
  const std::uint8_t pdf[] = {'%', 'P', 'D', 'F'};
  auto first = write_print_pdf_in(dir.path, 4242, counter, pdf);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->filename(), "Tallymor print 4242-1.pdf");
  EXPECT_EQ(tallymor_test::slurp(*first), "%PDF");
  struct stat st {};
  ASSERT_EQ(::stat(first->c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions; 0600 is read and write for the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Deleting a file does not reuse its number.
  fs::remove(*first);
  EXPECT_EQ(write_print_pdf_in(dir.path, 4242, counter, pdf)->filename(), "Tallymor print 4242-2.pdf");
  // An existing name is skipped, and the counter moves past it.
  dir.write("Tallymor print 4242-3.pdf", "someone else's");
  EXPECT_EQ(write_print_pdf_in(dir.path, 4242, counter, pdf)->filename(), "Tallymor print 4242-4.pdf");
  EXPECT_EQ(dir.read("Tallymor print 4242-3.pdf"), "someone else's");
  // The taken name used up 3 and the file after it 4, so this one gets 5. Empty data still makes a
  // file.
  auto empty = write_print_pdf_in(dir.path, 4242, counter, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->filename(), "Tallymor print 4242-5.pdf");
  EXPECT_EQ(fs::file_size(*empty), 0u);
}

TEST(PrintFile, GivesUpAfterSixtyFourTakenNames) {
  TempDir dir;
  // Fills numbers 1 to 64, which is all that one call tries, so the first call fails and leaves
  // the counter at 64. The second call starts at 65, finds the link there and takes 66.
  for (int n = 1; n <= 64; ++n) dir.write(("Tallymor print 7-" + std::to_string(n) + ".pdf").c_str(), "");
  // A link planted under the next name is not followed.
  fs::create_symlink(dir.path / "target", dir.path / "Tallymor print 7-65.pdf");
  std::atomic<std::uint32_t> counter{0};
  auto r = write_print_pdf_in(dir.path, 7, counter, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::errc::file_exists);
  EXPECT_EQ(counter.load(), 64u);
  r = write_print_pdf_in(dir.path, 7, counter, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->filename(), "Tallymor print 7-66.pdf");
  // Creating a file through the dangling link would have made its target, so the missing target
  // shows that the link itself counted as a taken name.
  EXPECT_FALSE(fs::exists(dir.path / "target"));

  // A missing folder comes back as its own error and is not mistaken for a taken name.
  auto missing = write_print_pdf_in(dir.path / "no-such-folder", 7, counter, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

// The print file goes to the opener found on PATH; a missing opener, or one that fails,
// is reported with the file's path (the window then says so).
TEST(PrintFile, AnOpenerThatIsMissingOrFailsIsReported) {
  TempDir dir;
  // A copy, since the pointer from getenv may not survive the setenv below.
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const fs::path bin = dir.path / "bin";
  fs::create_directories(bin);
  ::setenv("PATH", bin.c_str(), 1);
  const std::string file = (dir.path / "Tallymor print 1-1.pdf").string();
  dir.write("Tallymor print 1-1.pdf", "%PDF");
  // An opener that ran is reported on later, possibly from another thread, so the callback and
  // count both take this lock.
  std::mutex mu;
  std::vector<ui::PrintFailure> heard;
  auto listen = [&](ui::PrintFailure f) {
    std::lock_guard lock(mu);
    heard.push_back(std::move(f));
  };
  auto count = [&] {
    std::lock_guard lock(mu);
    return heard.size();
  };
  // Waits up to 250 * 20 ms = 5 s for n reports and, if ran is not empty, for that file to exist.
  // Running out of time is no error here; the checks after the call decide.
  auto wait_for = [&](std::size_t n, const fs::path& ran) {
    for (int i = 0; i < 250 && (count() < n || (!ran.empty() && !fs::exists(ran))); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };

  // No opener on PATH: said at once.
  open_print_file(file, listen);
  ASSERT_EQ(count(), 1u);
  EXPECT_TRUE(heard[0].no_opener);
  EXPECT_EQ(heard[0].path, file);

  // An opener that ends in failure: said when it has ended, with the file it was given.
  auto opener = [&](int status) {
    // The script writes its argument to the file ran and exits with the given status. It uses only
    // what the shell has built in, because PATH now holds nothing but bin.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" > '" << (dir.path / "ran").string() << "'\nexit "
                                    << status << "\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Without this, the file left by the previous run would end the next wait too early.
    fs::remove(dir.path / "ran");
  };
  opener(4);
  open_print_file(file, listen);
  wait_for(2, dir.path / "ran");
  ASSERT_EQ(count(), 2u);
  EXPECT_FALSE(heard[1].no_opener);
  EXPECT_EQ(heard[1].path, file);
  EXPECT_EQ(heard[1].why, "the program chosen to open it failed");
  EXPECT_EQ(dir.read("ran"), file + "\n");

  // One that opens it says nothing.
  opener(0);
  open_print_file(file, listen);
  // Two reports are already there, so this really waits for the file ran. The pause after it gives
  // an unwanted third report time to arrive before the count is checked.
  wait_for(2, dir.path / "ran");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(count(), 2u);
  ::setenv("PATH", saved_path.c_str(), 1);
}

TEST(PrintFile, OpenerStatusesSayWhatFailed) {
  struct Case {
    int status;  // as waitpid gives it
    const char* why;  // empty: it opened the file
  };
  // Raw wait statuses again: 3 << 8 is exit code 3. Codes 3 and 4 have texts of their own, while
  // exit code 1 is reported by its number.
  const Case cases[] = {
      {0, ""},
      {3 << 8, "no program to open it was found"},
      {4 << 8, "the program chosen to open it failed"},
      {1 << 8, "xdg-open failed with status 1"},
      {9, "the opener ended by signal 9"},
  };
  for (const auto& c : cases) {
    auto why = opener_failure(c.status);
    EXPECT_EQ(why.value_or(""), c.why) << c.status;
  }
}

TEST(OpenWithSystem, TargetsThatLookLikeOptionsAreRefused) {
  // A target that starts with a dash could be taken for an option by the program that receives it,
  // so it is refused with a message that names the dash.
  auto r = ui::platform::open_with_desktop("--help");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("\"-\""), std::string::npos);
  EXPECT_FALSE(ui::platform::open_with_desktop("-"));
}

}  // namespace
}  // namespace tallymor
