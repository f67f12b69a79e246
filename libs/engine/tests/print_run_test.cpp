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
#include <variant>

#include "engine/paper.h"
#include "engine/print_run.h"
#include "engine/printed_pages.h"
#include "paper_parts.h"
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
      // A save to a PDF is the export of the active sheet to that path.
      {"file.saveAs", json::object(), true},
      {"file.save", json::object(), true},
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
  EXPECT_FALSE(PrintRun::start(a.session, "file.saveAs", {{"path", "/tmp/not-a-pdf.xlsx"}}));
}

// Which commands run in the background: the three print commands, and a save whose path
// ends in .pdf in any case.
TEST(PrintRun, RunsPrintsAndSavesToAPdf) {
  struct Case {
    const char* id;
    json params;
    bool runs;
  };
  const Case cases[] = {
      {"file.exportPdf", json::object(), true},       {"file.print", json::object(), true},
      {"file.printPreview", json::object(), true},    {"file.saveAs", {{"path", "/x/Book.pdf"}}, true},
      {"file.save", {{"path", "/x/Book.PDF"}}, true}, {"file.saveAs", {{"path", "/x/Book.xlsx"}}, false},
      {"file.save", json::object(), false},           {"file.saveAs", {{"path", 3}}, false},
      {"file.exportCsv", {{"path", "/x/a.pdf"}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintRun::runs(c.id, c.params), c.runs) << c.id << " " << c.params.dump();
}

// `rows` rows of 2,000 characters of words in several scripts, each running over the empty
// cells to its right: a layout that measures every one of them.
void long_lines(Agent& a, int rows) {
  const std::string words[] = {"ledger", "\u05e9\u05dc\u05d5\u05dd", "\u0645\u0631\u062d\u0628\u0627",
                               "\u03bc\u03ad\u03bb\u03b9", "\u0445\u043b\u0435\u0431", "\u9762\u5305",
                               "\u0e02\u0e19\u0e21", "harbour"};
  json values = json::array();
  for (int r = 0; r < rows; ++r) {
    std::string t;
    for (int w = 0; t.size() < 2000; ++w) t += words[(r + w * 3) % 8] + " ";
    values.push_back(json::array({t}));
  }
  a.ok("range.setValues", {{"range", "A1:A" + std::to_string(rows)}, {"values", values}});
}

// Laying out asks for a stop as drawing does: under a stop already asked it gives up at
// once (the printed range found so far is the first cell), and a run stopped while it lays
// out ends with nothing drawn or written.
TEST(PrintRun, LayoutHeedsAStop) {
  Agent a;
  long_lines(a, 300);
  const auto& wb = *a.session.doc()->workbook;
  std::atomic<bool> stop{false};
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    stop = asked;
    const engine::paper::StopScope scope(&stop);
    const auto laid_out = engine::paper::layouts(wb, {});
    ASSERT_EQ(laid_out.size(), 1u);
    EXPECT_EQ(laid_out[0].range.end.row, asked ? 0u : 299u);
  }
  EXPECT_FALSE(engine::paper::stop_asked()) << "the scope ended with its block";

  Folder folder;
  for (const char* id : {"file.exportPdf", "file.printPreview"}) {
    SCOPED_TRACE(id);
    auto run = PrintRun::start(a.session, id, {{"path", folder / "stopped.pdf"}});
    ASSERT_TRUE(run);
    (*run)->stop();
    (*run)->wait();
    EXPECT_EQ((*run)->pages(), 0u) << "the pages were laid out";
    EXPECT_EQ((*run)->pages_drawn(), 0u);
    auto r = (*run)->finish(a.session);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), engine::paper::kRunStopped);
    EXPECT_FALSE((*run)->printed());
  }
  EXPECT_EQ(folder.files(), 0u);
}

// A preview run keeps its pages with the document they were laid out from, so a page drawn
// later shows the document as the preview counted it, whatever happened since.
TEST(PrintRun, APreviewKeepsItsPagesAndItsDocument) {
  Agent a;
  fill(a, 120);
  auto export_run = PrintRun::start(a.session, "file.exportPdf", json::object());
  ASSERT_TRUE(export_run);
  (*export_run)->wait();
  EXPECT_FALSE((*export_run)->printed()) << "only a preview keeps pages";

  auto run = PrintRun::start(a.session, "file.printPreview", json::object());
  ASSERT_TRUE(run);
  (*run)->wait();
  a.ok("cell.set", {{"cell", "B1"}, {"value", "Changed after the preview"}});
  auto r = (*run)->finish(a.session);
  ASSERT_TRUE(r) << r.error();
  const auto pages = (*run)->printed();
  ASSERT_TRUE(pages);
  ASSERT_TRUE((*run)->workbook());
  EXPECT_EQ(pages->size(), (*r)["pages"].get<std::size_t>());
  // The first page comes drawn with it, as drawing it again from the run's document gives.
  const auto first = (*run)->first_page();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ops.size(), pages->draw(*(*run)->workbook(), 0).ops.size());
  bool old_text = false, new_text = false;
  for (const pdf::Op& op : first->ops)
    if (const auto* t = std::get_if<pdf::op::Text>(&op)) {
      old_text = old_text || t->text == "Line 1";
      new_text = new_text || t->text.find("Changed") != std::string::npos;
    }
  EXPECT_TRUE(old_text);
  EXPECT_FALSE(new_text);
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
