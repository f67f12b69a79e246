// Prints and PDF exports drawn off the session's thread: the same result and file as the
// command, pages counted, a stop that writes nothing, and the document as it was when the
// run began whatever happens to it meanwhile.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "engine/print_run.h"
#include "test_util.h"

namespace print_run_test {
namespace {

using engine::paper::PrintRun;
using engine_test::Agent;
using engine_test::json;
namespace fs = std::filesystem;

// A folder of the test's own, removed with everything in it.
struct Folder {
  fs::path dir = fs::temp_directory_path() / ("tallymor-print-run-" + std::to_string(::getpid()));
  Folder() { fs::create_directories(dir); }
  ~Folder() { fs::remove_all(dir); }
  std::string operator/(const std::string& name) const { return (dir / name).string(); }
  std::size_t files() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {})); }
};

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// `rows` rows of a number, a text and a formula of the number and the factor in E1:
// about 45 rows a page.
void fill(Agent& a, int rows) {
  json values = json::array();
  for (int r = 1; r <= rows; ++r) values.push_back({r, "Line " + std::to_string(r)});
  a.ok("range.setValues", {{"range", "A1:B" + std::to_string(rows)}, {"values", values}});
  a.ok("cell.set", {{"cell", "E1"}, {"value", 2}});
  a.ok("cell.set", {{"cell", "C1"}, {"input", "=A1*$E$1"}});
  a.ok("edit.fillDown", {{"range", "C1:C" + std::to_string(rows)}});
}

std::expected<json, std::string> background(Agent& a, std::string_view id, const json& params) {
  auto run = PrintRun::start(a.session, id, params);
  if (!run) return std::unexpected(run.error().text());
  (*run)->wait();
  EXPECT_TRUE((*run)->ended());
  EXPECT_EQ((*run)->pages_drawn(), (*run)->pages());
  return (*run)->finish(a.session);
}

// Drawn in the background or at once, the result is the command's: the same keys, the
// same document, the same file, one journal entry.
TEST(PrintRun, EndsWithTheCommandsResult) {
  Folder folder;
  struct Case {
    const char* id;
    json params;  // "path" is filled in per road
    bool path;
  };
  const Case cases[] = {
      {"file.exportPdf", json::object(), true},
      {"file.exportPdf", json::object(), false},
      {"file.print", {{"sheets", "all"}}, false},
      {"file.print", json::object(), true},
      {"file.exportPdf", {{"range", "A1:C20"}, {"fitToPage", true}}, true},
      {"file.printPreview", {{"sheets", "all"}}, false},
      {"file.printPreview", {{"page", 2}}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.params.dump() + (c.path ? " with a path" : ""));
    Agent a;
    fill(a, 120);
    json now = c.params, later = c.params;
    if (c.path) {
      now["path"] = folder / ("now" + std::to_string(n) + ".pdf");
      later["path"] = folder / ("later" + std::to_string(n) + ".pdf");
    }
    ++n;
    json expected = a.ok(c.id, now);
    const std::size_t journal = a.session.journal.size();
    auto got = background(a, c.id, later);
    ASSERT_TRUE(got) << got.error();
    if (c.path) {
      EXPECT_EQ((*got)["path"], later["path"]);
      EXPECT_EQ(slurp(later["path"]), slurp(now["path"]));
      expected.erase("path");
      got->erase("path");
    }
    EXPECT_EQ(*got, expected);
    // Journalled as the command is: a preview is not.
    const bool journalled = std::string_view(c.id) != "file.printPreview";
    ASSERT_EQ(a.session.journal.size(), journal + (journalled ? 1 : 0));
    if (journalled) {
      EXPECT_EQ(a.session.journal.back().id, c.id);
      EXPECT_EQ(*a.session.journal.back().params, later);
    }
  }
}

// It fails before it begins as the command fails, naming the command.
TEST(PrintRun, RefusesWhatTheCommandRefuses) {
  struct Case {
    const char* id;
    json params;
    bool document;
  };
  const Case cases[] = {
      {"file.exportPdf", {{"sheets", "Active"}}, true},
      {"file.print", {{"range", "A1:"}}, true},
      {"file.exportPdf", json::object(), false},
      {"file.print", {{"sheets", "all"}}, false},
      {"file.printPreview", {{"sheets", "workbook!"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.params.dump());
    Agent a;
    if (!c.document) a.session.close_document(0);
    const std::string said = a.fails(c.id, c.params);
    auto run = PrintRun::start(a.session, c.id, c.params);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().text(), said);
  }
  Agent a;
  EXPECT_FALSE(PrintRun::start(a.session, "file.save", json::object()));
}

// The pages are counted as they are drawn; a stop, whenever it comes, writes nothing,
// leaves no temporary file and journals nothing.
TEST(PrintRun, CountsPagesAndAStopWritesNothing) {
  Folder folder;
  Agent a;
  fill(a, 4000);
  const json preview = a.ok("file.printPreview", {{"page", 1}});
  const std::size_t pages = preview["pages"];
  ASSERT_GT(pages, 50u);

  auto run = PrintRun::start(a.session, "file.exportPdf", {{"path", folder / "whole.pdf"}});
  ASSERT_TRUE(run);
  std::size_t seen = 0;
  bool monotonic = true;
  while (!(*run)->ended()) {
    const std::size_t drawn = (*run)->pages_drawn();
    monotonic = monotonic && drawn >= seen && drawn <= pages;
    seen = drawn;
    if ((*run)->pages() != 0) {
      EXPECT_EQ((*run)->pages(), pages);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(monotonic);
  EXPECT_EQ((*run)->pages_drawn(), pages);
  auto whole = (*run)->finish(a.session);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ((*whole)["pages"], pages);

  // Stopped at once, after some pages, or after the last page: nothing either way.
  const std::size_t journal = a.session.journal.size();
  for (std::size_t after : {std::size_t{0}, std::size_t{3}, pages}) {
    SCOPED_TRACE(after);
    const std::string path = folder / ("stopped" + std::to_string(after) + ".pdf");
    auto stopped = PrintRun::start(a.session, "file.exportPdf", {{"path", path}});
    ASSERT_TRUE(stopped);
    while ((*stopped)->pages_drawn() < after && !(*stopped)->ended()) std::this_thread::yield();
    if (after == pages) (*stopped)->wait();
    (*stopped)->stop();
    EXPECT_TRUE((*stopped)->stopping());
    auto r = (*stopped)->finish(a.session);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), engine::paper::kRunStopped);
    EXPECT_FALSE(fs::exists(path));
  }
  EXPECT_EQ(folder.files(), 1u);  // whole.pdf alone
  EXPECT_EQ(a.session.journal.size(), journal);
  // A run dropped unfinished stops and takes its thread with it.
  auto dropped = PrintRun::start(a.session, "file.exportPdf", {{"path", folder / "dropped.pdf"}});
  ASSERT_TRUE(dropped);
  dropped->reset();
  EXPECT_EQ(folder.files(), 1u);
}

// What prints is the document as it was when the run began: edits, undo and closing the
// document meanwhile change nothing of it (the edit's recalculation must not write new
// results into cells the run still reads).
TEST(PrintRun, PrintsTheDocumentAsItWasWhenItBegan) {
  struct Case {
    const char* what;
    std::function<void(Agent&)> meanwhile;
  };
  const Case cases[] = {
      {"an edit recalculating every formula", [](Agent& b) { b.ok("cell.set", {{"cell", "E1"}, {"value", 3}}); }},
      {"formulas rewritten, then undone",
       [](Agent& b) {
         b.ok("cell.set", {{"cell", "C1"}, {"input", "=A1*3"}});
         b.ok("edit.fillDown", {{"range", "C1:C3000"}});
         b.ok("edit.undo");
       }},
      {"the document closed", [](Agent& b) { b.session.close_document(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Agent b;
    fill(b, 3000);
    const json before = b.ok("file.exportPdf");
    auto run = PrintRun::start(b.session, "file.exportPdf", json::object());
    ASSERT_TRUE(run);
    c.meanwhile(b);
    auto r = (*run)->finish(b.session);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE((*r)["base64"] == before["base64"]) << "the PDF differs from the document's when the run began";
  }
}

}  // namespace
}  // namespace print_run_test
