// The file commands as an agent drives them, with real files in a temporary folder.
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../../xlsx/tests/package_fixtures.h"
#include "engine/display.h"
#include "engine/io.h"
#include "test_util.h"

namespace file_test {

using engine_test::Agent;
using engine_test::json;
namespace fs = std::filesystem;

// Binary mode keeps line ends and zero bytes as they are on disk, so callers can compare sizes and
// exact contents. A file that can't be opened gives an empty string and no error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Creates the file, or empties it first when it exists. The stream is closed when the function
// returns, so the next command sees the whole content. The view carries its own length, so zero
// bytes inside it are written too.
void spit(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// The order of a directory listing is unspecified, so the names are sorted before they are
// compared. Hidden files are listed as well, which is how the tests notice a temporary file left
// behind by a save.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Looks at the newest request only: the result is null when there is none, and also when the
// newest one is something other than a dialog. The pointer leads into the session's own list, so
// fetch it again after each command instead of keeping it.
const engine::UiRequest::OpenDialog* last_dialog(const engine::Session& s) {
  if (s.ui_requests.empty()) return nullptr;
  return std::get_if<engine::UiRequest::OpenDialog>(&s.ui_requests.back().v);
}

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and an
// agent whose session holds one blank workbook, Book1.
class FileCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` writes the chosen name over the six X characters in place, so the template has to
    // be a modifiable string, and `dir` is taken from it only after the call.
    std::string tmpl = (fs::temp_directory_path() / "tallymor-file-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    // `mkdtemp` makes a folder that only its owner can enter. The read-only folder test saves as
    // another user, who must be able to pass through here, or the refusal would come from this
    // folder and not from the one under test.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  }
  void TearDown() override {
    // The rename hook is set through a free function and isn't part of the fixture, so it would
    // outlive the test. Resetting it here also covers a test that stopped early at a failed
    // assertion.
    engine::io::testing::set_rename(nullptr);
    std::error_code ec;
    // A folder without the write bit doesn't let its entries be deleted, so the owner's rights are
    // added back before the removal.
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
  }
  // Joins without tidying the path: `at("sub/../x.json")` keeps its `..`, which the test of path
  // spellings depends on.
  std::string at(std::string_view name) const { return (dir / name).string(); }

  fs::path dir;
  Agent a;
};

TEST_F(FileCommands, SaveCloseReopenGivesTheSameWorkbook) {
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1,234.50"}});
  a.ok("cell.set", {{"cell", "B2"}, {"input", "hello"}});
  a.ok("cell.set", {{"cell", "C3"}, {"input", "=A1*2"}});
  // Kept across the close, so that the reopened cells can be compared with the ones that were
  // saved.
  auto before = a.doc().workbook;
  // Without this the check for an unchanged document after the save would prove nothing.
  ASSERT_TRUE(a.doc().changed());

  auto saved = a.ok("file.save", {{"path", at("book.json")}});
  EXPECT_EQ(saved["path"], at("book.json"));
  EXPECT_EQ(saved["bytes"], slurp(dir / "book.json").size());
  EXPECT_FALSE(a.doc().changed());
  EXPECT_EQ(a.doc().path, at("book.json"));
  EXPECT_EQ(a.doc().display_title(), "book.json");
  // Exactly one name: the save leaves no temporary file beside its target.
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"book.json"});

  EXPECT_EQ(a.ok("file.close"), json({{"closed", true}}));
  EXPECT_TRUE(a.session.docs.empty());

  auto opened = a.ok("file.open", {{"path", at("book.json")}});
  // The index is 0 because the close above left the session without documents.
  EXPECT_EQ(opened, json({{"index", 0}, {"title", "book.json"}, {"sheets", {"Sheet1"}}, {"warnings", json::array()}}));
  EXPECT_EQ(a.doc().path, at("book.json"));
  ASSERT_EQ(a.wb().sheets.size(), before->sheets.size());
  EXPECT_TRUE(a.sheet().cells == before->sheets[0]->cells);
  // `1,234.50` was read as the number 1234.5, and the reopened formula doubles it to 2469.
  EXPECT_EQ(a.value("C3"), core::value::Value(2469.0));
  EXPECT_FALSE(a.doc().changed());

  // A plain save now goes back to the same file in the same format.
  a.ok("cell.set", {{"cell", "A2"}, {"input", "more"}});
  // No path is given, so the one remembered from the open is used.
  EXPECT_EQ(a.ok("file.save")["path"], at("book.json"));
  EXPECT_NE(slurp(dir / "book.json").find("more"), std::string::npos);
}

TEST_F(FileCommands, SaveAsXlsxAndXlsmThenReopen) {
  a.ok("cell.set", {{"cell", "A1"}, {"input", "12.5"}});
  a.ok("cell.set", {{"cell", "B1"}, {"input", "text & more"}});
  a.ok("cell.set", {{"cell", "C1"}, {"input", "=A1*2"}});
  // One document is saved twice and the extension alone picks the format, so the second save also
  // moves it from .xlsx to .xlsm.
  for (const char* name : {"book.xlsx", "book.xlsm"}) {
    auto saved = a.ok("file.save", {{"path", at(name)}});
    EXPECT_EQ(saved["path"], at(name));
    const std::string bytes = slurp(dir / name);
    // These four bytes open the first entry of a zip archive, the container of both formats.
    EXPECT_TRUE(bytes.starts_with("PK\x03\x04")) << name;
    EXPECT_EQ(saved["bytes"], bytes.size());
    EXPECT_FALSE(a.doc().changed());
  }
  a.ok("file.close");
  auto opened = a.ok("file.open", {{"path", at("book.xlsm")}});
  EXPECT_EQ(opened["sheets"], json({"Sheet1"}));
  EXPECT_EQ(a.value("A1"), core::value::Value(12.5));
  EXPECT_EQ(a.value("B1"), core::value::Value("text & more"));
  EXPECT_EQ(a.value("C1"), core::value::Value(25.0));
  // The formula text is held without its equals sign, and it has to come back as a formula, not
  // just as the value 25.
  EXPECT_EQ(a.sheet().cells.get(*core::addr::CellRef::parse("C1"))->formula->text(), "A1*2");
}

TEST_F(FileCommands, XlsxSaveKeepsCharts) {
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1"}});
  // The baseline: a workbook without charts saves with no `warnings` key at all. The same is then
  // asked of the chart, so a writer that dropped it with a warning would be noticed.
  EXPECT_FALSE(a.ok("file.save", {{"path", at("plain.xlsx")}}).contains("warnings"));
  model::features::Chart chart;
  chart.series.push_back({.values = "Sheet1!$A$1"});
  // The chart goes straight into the model, past the commands, with just the one field this test
  // needs.
  a.doc().workbook_mut().sheet_mut(0)->charts.push_back(chart);
  EXPECT_FALSE(a.ok("file.save", {{"path", at("chart.xlsx")}}).contains("warnings"));
  EXPECT_FALSE(a.ok("file.saveBytes", {{"format", "xlsx"}}).contains("warnings"));
  a.ok("file.close");
  a.ok("file.open", {{"path", at("chart.xlsx")}});
  ASSERT_EQ(a.sheet().charts.size(), 1u);
  // Only the series are compared; the test makes no claim about the chart's other fields after the
  // round trip.
  EXPECT_EQ(a.sheet().charts[0].series, chart.series);
}

TEST_F(FileCommands, AnotherSpellingOfAnOpenPathIsAlreadyOpen) {
  fs::create_directory(dir / "sub");
  // `sub/back` leads to the folder above it, so `sub/back/x.json` is the same file by way of a
  // directory link.
  fs::create_directory_symlink(dir, dir / "sub" / "back");
  a.ok("file.save", {{"path", at("x.json")}});
  fs::create_symlink(dir / "x.json", dir / "link.json");
  // Taken before `file.new`, which makes another document the active one.
  std::size_t index = a.session.active;
  a.ok("file.new");
  // The file no longer holds a workbook. An open that read it again could not give the expected
  // answer, so success shows that the document was found by its path alone.
  spit(dir / "x.json", "changed on disk, not read again");
  for (std::string spelling : {at("sub/../x.json"), at("link.json"), at("sub/back/x.json"), at("./x.json")}) {
    // Each round starts from the other document, otherwise the check of `active` would hold even
    // if the open didn't switch.
    a.ok("window.activate", {{"index", 1}});
    EXPECT_EQ(a.ok("file.open", {{"path", spelling}}), json({{"index", index}, {"alreadyOpen", true}})) << spelling;
    EXPECT_EQ(a.session.active, index);
  }
  EXPECT_EQ(a.session.docs.size(), 2u);
}

TEST_F(FileCommands, SaveIntoAReadOnlyFolderFailsAndLeavesNothing) {
  fs::create_directory(dir / "ro");
  // Readable and searchable but not writable: the path resolves, and only creating a file in it is
  // refused.
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  a.ok("cell.set", {{"cell", "A1"}, {"input", "x"}});
  // The superuser writes anywhere: run the save as an ordinary user.
  bool dropped = ::geteuid() == 0 && ::seteuid(65534) == 0;
  // Still the superuser here means that the switch of user failed. The save would then succeed, so
  // there is nothing to test.
  if (::geteuid() == 0) GTEST_SKIP() << "cannot leave the superuser here";
  // The message is stored and compared only after the rights are restored, so the process spends
  // just this one command as the other user.
  std::string err = a.fails("file.save", {{"path", at("ro/book.json")}});
  if (dropped) {
    // Must come before the end of the test: `TearDown` has to delete a folder that belongs to the
    // superuser.
    ASSERT_EQ(::seteuid(0), 0);
  }
  EXPECT_EQ(err, at("ro/book.json") + ": Permission denied");
  EXPECT_TRUE(names_in(dir / "ro").empty());
  // A failed save must not adopt the path it was given, nor mark the document as saved.
  EXPECT_EQ(a.doc().path, std::nullopt);
  EXPECT_TRUE(a.doc().changed());
}

TEST_F(FileCommands, AFailedRenameKeepsTheOldFile) {
  a.ok("cell.set", {{"cell", "A1"}, {"input", "old"}});
  a.ok("file.save", {{"path", at("keep.json")}});
  std::string old = slurp(dir / "keep.json");
  ::chmod(at("keep.json").c_str(), 0640);

  a.ok("cell.set", {{"cell", "A1"}, {"input", "new"}});
  // Stands in for the system call and fails the way it does, with -1 and a reason in `errno`. The
  // reason reaches the user as `Input/output error`. The hook takes effect after the first save,
  // so there is an old file to lose.
  engine::io::testing::set_rename([](const char*, const char*) {
    errno = EIO;
    return -1;
  });
  EXPECT_EQ(a.fails("file.save"), at("keep.json") + ": Input/output error");
  // The old content is whole because the new bytes are not written over it: the rename is the step
  // that puts them in place.
  EXPECT_EQ(slurp(dir / "keep.json"), old);
  // The failed save also has to clear away the file it had prepared.
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"keep.json"});
  EXPECT_TRUE(a.doc().changed());

  // Once renames work again the save replaces the file and keeps its mode.
  engine::io::testing::set_rename(nullptr);
  a.ok("file.save");
  EXPECT_NE(slurp(dir / "keep.json"), old);
  struct stat st {};
  ASSERT_EQ(::stat(at("keep.json").c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits. The rename brings in a new file,
  // so 0640 is there only if the save copied it from the old one.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"keep.json"});
  EXPECT_FALSE(a.doc().changed());
}

TEST_F(FileCommands, SavingNeverWritesThroughASymlink) {
  spit(dir / "real.json", "precious");
  fs::create_symlink(dir / "real.json", dir / "link.json");
  // Renaming onto a symlink replaces the link itself and not the file it leads to. `link.json`
  // therefore becomes a regular file, and `real.json` keeps its content.
  a.ok("file.save", {{"path", at("link.json")}});
  EXPECT_EQ(slurp(dir / "real.json"), "precious");
  EXPECT_FALSE(fs::is_symlink(dir / "link.json"));
}

TEST_F(FileCommands, DelimitedTextOpensWithoutASavePath) {
  spit(dir / "data.csv", "a;b\n1;2\n");
  auto r = a.ok("file.open", {{"path", at("data.csv")}});
  // The sheet is named after the file without its extension, while the title keeps the extension.
  EXPECT_EQ(r, json({{"index", 0}, {"title", "data.csv"}, {"sheets", {"data"}}, {"warnings", json::array()}}));
  EXPECT_EQ(a.session.docs.size(), 1u);  // the untouched blank workbook made way
  EXPECT_EQ(a.doc().path, std::nullopt);
  EXPECT_EQ(a.doc().display_title(), "data.csv");

  // Save asks for a place instead of writing a workbook over the text file.
  a.session.ui_requests.clear();
  // A null result means that the command has asked for a dialog and written nothing. The requests
  // are cleared first, so the dialog found next comes from this save.
  EXPECT_EQ(a.ok("file.save"), json(nullptr));
  ASSERT_NE(last_dialog(a.session), nullptr);
  EXPECT_EQ(last_dialog(a.session)->dialog, "saveAs");
  EXPECT_EQ(slurp(dir / "data.csv"), "a;b\n1;2\n");

  // Saved as CSV it keeps its own delimiter; the document keeps no path and its state.
  a.ok("cell.set", {{"cell", "A3"}, {"input", "1,234.50"}});
  // The 21 bytes are 5 for `a;b`, 5 for `1;2` and 11 for the third row, each with its two-byte
  // line end.
  EXPECT_EQ(a.ok("file.save", {{"path", at("out.csv")}}), json({{"path", at("out.csv")}, {"bytes", 21}}));
  // Line ends become CR LF whatever the source had. The third row has no second cell but still
  // gets its delimiter, and the comma in `1,234.50` needs no quotes because the delimiter is a
  // semicolon.
  EXPECT_EQ(slurp(dir / "out.csv"), "a;b\r\n1;2\r\n1,234.50;\r\n");
  EXPECT_EQ(a.doc().path, std::nullopt);
  // Delimited text can't hold a whole workbook, so saving to it doesn't count as saving the
  // document.
  EXPECT_TRUE(a.doc().changed());
  EXPECT_EQ(a.ok("file.saveAs", {{"path", at("comma.csv")}}).contains("warning"), false);
}

TEST_F(FileCommands, SaveAsCopyLeavesTheDocumentAlone) {
  a.ok("file.save", {{"path", at("book.xlsx")}});
  a.ok("cell.set", {{"cell", "A1"}, {"input", "changed"}});
  // With `copy` the file is written, but the path, the title and the changed state stay with
  // `book.xlsx`.
  a.ok("file.saveAs", {{"path", at("copy.xlsx")}, {"copy", true}});
  EXPECT_TRUE(fs::exists(dir / "copy.xlsx"));
  EXPECT_EQ(a.doc().path, at("book.xlsx"));
  EXPECT_EQ(a.doc().display_title(), "book.xlsx");
  EXPECT_TRUE(a.doc().changed());
  // Without the flag the document moves to the new file, saved.
  a.ok("file.saveAs", {{"path", at("moved.xlsx")}});
  EXPECT_EQ(a.doc().path, at("moved.xlsx"));
  EXPECT_FALSE(a.doc().changed());
}

TEST_F(FileCommands, OnlyTheActiveSheetGoesToDelimitedText) {
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1,234.50"}});
  a.ok("cell.set", {{"cell", "B1"}, {"input", "say \"hi\", ok"}});
  // Added through the model, so Sheet1 stays the active sheet and is the one written.
  a.doc().workbook_mut().add_sheet(model::sheet::Sheet::create("Two"));
  auto r = a.ok("file.save", {{"path", at("many.csv")}});
  EXPECT_EQ(r["warning"], "Only the active sheet, 'Sheet1', was saved: a CSV file holds one sheet.");
  ASSERT_FALSE(a.session.ui_requests.empty());
  EXPECT_NE(std::get_if<engine::UiRequest::ShowMessage>(&a.session.ui_requests.back().v), nullptr);
  // A field that contains the delimiter or a quote is put in quotes, and the quotes inside it are
  // doubled.
  EXPECT_EQ(slurp(dir / "many.csv"), "\"1,234.50\",\"say \"\"hi\"\", ok\"\r\n");
  EXPECT_EQ(a.ok("file.saveBytes", {{"format", "tsv"}})["warning"],
            "Only the active sheet, 'Sheet1', was saved: a TSV file holds one sheet.");
  // JSON holds the whole workbook, so no sheet is left out and there is nothing to warn about.
  EXPECT_FALSE(a.ok("file.saveBytes", {{"format", "json"}}).contains("warning"));

  // Exports name their sheet and leave the document alone; the extension is added when missing.
  a.ok("cell.set", {{"cell", "Two!C3"}, {"input", "tab\there"}});
  // The sheet is found whatever the case of its name, but the extension is compared exactly:
  // `.CSV` isn't taken for `.csv`, so another one is added.
  auto e = a.ok("file.exportCsv", {{"path", at("Report.CSV")}, {"sheet", "two"}});
  // Ten bytes: eight for the text with its tab and two for the line end. C3 is the only filled
  // cell, and the empty rows and columns before it are not written.
  EXPECT_EQ(e, json({{"path", at("Report.CSV.csv")}, {"bytes", 10}}));
  EXPECT_EQ(slurp(dir / "Report.CSV.csv"), "tab\there\r\n");
  EXPECT_EQ(a.ok("file.exportHtml", {{"path", at("page.html")}})["path"], at("page.html"));
  EXPECT_NE(slurp(dir / "page.html").find("1,234.50"), std::string::npos);
  EXPECT_EQ(a.wb().active_sheet, 0u);
  // The message names `file.export`, not the command that was called.
  EXPECT_EQ(a.fails("file.exportCsv", json::object()), "invalid parameters for `file.export`: missing `path`");
  EXPECT_EQ(a.fails("file.exportCsv", {{"path", at("x")}, {"sheet", "Nope"}}),
            "invalid parameters for `sheet`: no sheet named `Nope`");
}

// A pipe has no size to ask first: it is read as it comes, as from `tallymor <(make_csv)`,
// however slowly its writer writes.
TEST_F(FileCommands, APipeIsReadAsItComes) {
  // `ends[0]` is the read end, handed to the command by its path; `ends[1]` is the write end,
  // which the thread owns and closes. That close is the end of the file for the reader.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread writer([w = ends[1]] {
    // The second piece stops in the middle of a row, so a reader that took a pause or a short read
    // for the end would lose the 3 in B2.
    for (std::string_view piece : {"Fjord,Count\n", "N\u00e6r\u00f8y,", "3\n"}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(::write(w, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    }
    ::close(w);
  });
  // Uses `run`, not `ok`, and checks the result only after the join. Leaving the test with the
  // thread still joinable would end the whole process.
  auto r = a.session.run("file.open", {{"path", "/dev/fd/" + std::to_string(ends[0])}});
  writer.join();
  ::close(ends[0]);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(a.value("A2"), core::value::Value("N\u00e6r\u00f8y"));
  EXPECT_EQ(a.value("B2"), core::value::Value(3.0));
}

TEST_F(FileCommands, OpenRefusalsAddNoDocument) {
  // A PNG signature and zero bytes under a .csv name: the content decides, not the extension.
  spit(dir / "picture.csv", "\x89PNG\r\n\x1A\n" + std::string(64, '\0'));
  EXPECT_EQ(a.fails("file.open", {{"path", at("picture.csv")}}),
            "We can't open '" + at("picture.csv") + "': it is neither a workbook nor a text file that Tallymor can read.");
  EXPECT_EQ(a.fails("file.open", {{"path", at("missing.csv")}}), at("missing.csv") + ": No such file or directory");
  EXPECT_EQ(a.fails("file.open", {{"path", dir.string()}}), dir.string() + ": Is a directory");
  // Larger than 2 GB: refused before anything is read.
  {
    int fd = ::open(at("huge.csv").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Sets the length to 2^31 + 1 bytes without writing data, so on most file systems the file
    // takes almost no space.
    ASSERT_EQ(::ftruncate(fd, 2'147'483'649LL), 0);
    ::close(fd);
  }
  EXPECT_EQ(a.fails("file.open", {{"path", at("huge.csv")}}), "files larger than 2 GB aren't supported");
  // A device may never end: refused before anything is read.
  for (const char* device : {"/dev/zero", "/dev/urandom", "/dev/null"})
    EXPECT_EQ(a.fails("file.open", {{"path", device}}), "We can't open '" + std::string(device) + "': it is a device, not a file.");
  EXPECT_EQ(a.fails("file.open", {{"base64", "#"}}), "invalid parameters for `file.open`: invalid base64");
  // Bytes without a name are treated as `Book.xlsx`, so plain text fails as a zip package instead
  // of opening as CSV.
  EXPECT_EQ(a.fails("file.open", {{"base64", engine::io::base64_encode("a,b\n")}}),
            "We can't open 'Book.xlsx': the file is not a valid zip package: no end of central directory");
  // An untouched blank workbook makes way for a file that opens. Here it must still be present, so
  // a refusal has to come before that replacement.
  EXPECT_EQ(a.session.docs.size(), 1u);
  EXPECT_EQ(a.doc().title, "Book1");
}

TEST_F(FileCommands, OpenByNameAndBase64) {
  a.ok("cell.set", {{"cell", "A1"}, {"input", "typed"}});  // the first workbook is no longer blank
  // The bytes are plain text under an .xls name, and they open as data. The title changes to .xlsx
  // because .xls can't be saved.
  auto r = a.ok("file.open", {{"name", "legacy.xls"}, {"base64", engine::io::base64_encode("x,y\n")}});
  EXPECT_EQ(r["title"], "legacy (imported).xlsx");
  EXPECT_EQ(r["sheets"], json({"legacy"}));
  EXPECT_EQ(a.session.docs.size(), 2u);
  EXPECT_EQ(a.doc().path, std::nullopt);

  // With a path beside the bytes, a whole workbook takes that path.
  auto bytes = a.ok("file.saveBytes", {{"format", "json"}});
  EXPECT_EQ(bytes["name"], "legacy (imported).json");
  // Unlike the import above, JSON holds a complete workbook, so the document may take the path and
  // a later plain save can go there.
  a.ok("file.open", {{"name", "w.json"}, {"base64", bytes["base64"]}, {"path", at("w.json")}});
  EXPECT_EQ(a.doc().path, at("w.json"));
  EXPECT_EQ(a.session.docs.size(), 3u);
}

TEST_F(FileCommands, SaveBytesNewAndDialogs) {
  a.ok("cell.set", {{"cell", "B2"}, {"input", "v"}});
  auto csv = a.ok("file.saveBytes", {{"format", "csv"}});
  EXPECT_EQ(csv["name"], "Book1.csv");
  // Only B2 is filled. The empty row above it and the empty column before it are left out, so the
  // text is `v` and a line end, three bytes.
  EXPECT_EQ(*engine::io::base64_decode(csv["base64"].get<std::string>()), "v\r\n");
  EXPECT_EQ(csv["bytes"], 3);
  EXPECT_EQ(a.fails("file.saveBytes", {{"format", "xls"}}),
            "The 97-2003 binary format (.xls) is supported for import only. Save as .xlsx or another supported export "
            "format.");
  auto xlsx = a.ok("file.saveBytes");
  EXPECT_EQ(xlsx["name"], "Book1.xlsx");
  EXPECT_TRUE(engine::io::base64_decode(xlsx["base64"].get<std::string>())->starts_with("PK\x03\x04"));
  // A .pdf path (any case) exports the active sheet there and leaves the document's own path alone.
  auto pdf = a.ok("file.save", {{"path", at("r.PDF")}});
  EXPECT_EQ(pdf["pages"], 1);
  EXPECT_EQ(pdf["path"], at("r.PDF"));
  // The document may have no path at all at this point, and that passes too.
  EXPECT_FALSE(a.doc().path && a.doc().path->ends_with("r.PDF"));

  EXPECT_EQ(a.ok("file.new"), json({{"index", 1}, {"title", "Book2"}}));
  EXPECT_EQ(a.fails("file.new", {{"sample", "nope"}}), "invalid parameters for `file.new`: unknown sample `nope`");
  // Without a path or bytes the command asks for a dialog and returns null. The same goes for
  // `file.saveAs`, and for `file.save` on an untitled document.
  EXPECT_EQ(a.ok("file.open"), json(nullptr));
  EXPECT_EQ(last_dialog(a.session)->dialog, "open");
  EXPECT_EQ(a.ok("file.saveAs"), json(nullptr));
  EXPECT_EQ(last_dialog(a.session)->dialog, "saveAs");
  EXPECT_EQ(a.ok("file.save"), json(nullptr));  // untitled
  EXPECT_EQ(last_dialog(a.session)->dialog, "saveAs");

  auto opts = a.ok("file.options");
  // Unlike the other dialog commands, this one returns data as well as opening its dialog.
  EXPECT_EQ(opts, json({{"calculation",
                         {{"mode", "automatic"}, {"iterative", false}, {"maxIterations", 100}, {"maxChange", 0.001}}}}));
  EXPECT_EQ(last_dialog(a.session)->dialog, "options");
  // A session without documents has no calculation settings to report, and the command must cope
  // with that instead of failing.
  engine::Session none;
  EXPECT_EQ(*none.run("file.options", json::object()), json({{"calculation", nullptr}}));
}

TEST_F(FileCommands, CloseAndSwitchWindows) {
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1"}});
  a.session.ui_requests.clear();
  // Unsaved changes turn the close into a question: the document stays open until the command
  // comes again with `force`.
  EXPECT_EQ(a.ok("file.close"), json({{"closed", false}, {"dirty", true}}));
  ASSERT_NE(last_dialog(a.session), nullptr);
  EXPECT_EQ(last_dialog(a.session)->dialog, "saveChanges");
  EXPECT_EQ(*last_dialog(a.session)->params, json({{"title", "Book1"}}));
  EXPECT_EQ(a.session.docs.size(), 1u);
  EXPECT_EQ(a.ok("file.close", {{"force", true}}), json({{"closed", true}}));
  EXPECT_TRUE(a.session.docs.empty());

  for (int i = 0; i < 3; ++i) a.ok("file.new");
  a.ok("window.activate", {{"index", 0}});
  // Closing the first of three moves the rest down, so Book2 is now at index 0.
  a.ok("file.close");
  EXPECT_EQ(a.session.active, 0u);
  EXPECT_EQ(a.doc().title, "Book2");
  a.ok("window.activate", {{"index", 1}});
  // The document at the last index goes, so `active` has to step back to 0 to stay in range.
  a.ok("file.close");
  EXPECT_EQ(a.session.active, 0u);
  EXPECT_EQ(a.doc().title, "Book2");

  // A fraction, a negative number, a text and a null are not converted: each counts as no index at
  // all.
  for (const json& bad : {json(1.5), json(-1), json("2"), json(nullptr)})
    EXPECT_EQ(a.fails("window.activate", {{"index", bad}}), "invalid parameters for `window.activate`: missing `index`");
  // One document is left, so 1 is the first index past the end.
  EXPECT_EQ(a.fails("window.activate", {{"index", 1}}), "invalid parameters for `window.activate`: no such window");
}

TEST_F(FileCommands, PropertiesAreAnUndoableEdit) {
  // A subject that isn't text is passed over without an error, and the other properties are still
  // set.
  auto r = a.ok("file.properties", {{"title", "Budget"}, {"author", "Ann"}, {"subject", 5}});
  EXPECT_EQ(r["title"], "Budget");
  EXPECT_EQ(r["author"], "Ann");
  EXPECT_EQ(r["subject"], "");
  EXPECT_TRUE(a.doc().changed());
  a.ok("edit.undo");
  EXPECT_EQ(a.wb().props.title, "");
}

TEST_F(FileCommands, StartUpBlankWorkbookMakesWayOnlyWhenUntouched) {
  spit(dir / "t.tsv", "a\tb\n");
  a.ok("file.open", {{"path", at("t.tsv")}});
  EXPECT_EQ(a.session.docs.size(), 1u);
  // A second agent has a session of its own, which still holds its starting workbook. One typed
  // cell is enough to keep that workbook open beside the file.
  Agent b;
  b.ok("cell.set", {{"cell", "A1"}, {"input", "typed"}});
  b.ok("file.open", {{"path", at("t.tsv")}});
  EXPECT_EQ(b.session.docs.size(), 2u);
  EXPECT_EQ(b.session.active, 1u);
  // The tab of a .tsv file isn't recorded as a delimiter in the workbook.
  EXPECT_EQ(b.doc().workbook->csv_delimiter, std::nullopt);
}

}  // namespace file_test

namespace file_test {

// The three prefixes used by the content below; without these declarations the XML would not be
// well formed as far as namespaces go.
const std::string kOdsNs =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"";

TEST_F(FileCommands, OpenDocumentValueTypesOpenAsData) {
  // The cells carry typed attributes and no display text, so what they show has to come from the
  // value and its type.
  const std::string content =
      "<office:document-content " + kOdsNs + "><office:body><office:spreadsheet><table:table table:name=\"Typed\">"
      "<table:table-row>"
      "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-03-05\"/>"
      "<table:table-cell office:value-type=\"percentage\" office:value=\"0.125\"/>"
      "<table:table-cell office:value-type=\"time\" office:time-value=\"PT36H\"/>"
      "<table:table-cell table:formula=\"of:=2*3\" office:value-type=\"float\" office:value=\"6\"/>"
      "</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>";
  const std::string bytes = xlsx_fixtures::zip(
      {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
  auto r = a.ok("file.open", {{"name", "types.ods"}, {"base64", engine::io::base64_encode(bytes)}});
  EXPECT_EQ(r["title"], "types (imported).xlsx");
  EXPECT_EQ(r["sheets"], json({"Typed"}));
  ASSERT_FALSE(r["warnings"].empty());
  EXPECT_EQ(r["warnings"][0],
            "ODS data-only import: formulas become their saved results and will not recalculate. Source formatting, "
            "charts, images and other features are not imported. Save a new .xlsx file; ODS saving is not supported.");
  auto text = [&](std::uint32_t col) { return engine::display::value_text(a.wb(), a.sheet(), 0, col); };
  EXPECT_EQ(text(0), "2024-03-05");
  EXPECT_EQ(text(1), "12.50%");
  // 36 hours are 1.5 days, the unit in which a sheet stores time. The `[h]` in the format below
  // counts hours past 24, so it can show 36 and not 12.
  EXPECT_EQ(a.value("C1"), core::value::Value(1.5));
  EXPECT_EQ(a.wb().styles.get(a.cell("C1")->style).num_fmt.code(), "[h]:mm:ss.000");
  EXPECT_EQ(a.value("D1"), core::value::Value(6.0));
  // The saved result 6 arrives as a plain number, and the formula `2*3` is dropped, as the warning
  // says.
  EXPECT_FALSE(a.cell("D1")->formula);
  EXPECT_EQ(a.fails("file.save", {{"path", at("back.ods")}}),
            "ODS is supported for data import only. Save as .xlsx or another supported export format.");
}

// A workbook saved as xlsx, converted to ods and xlsb by the reference program, opens
// with the same values, formula results without formulas, and its merged ranges.
TEST_F(FileCommands, ConvertedWorkbooksOpenWithTheSameData) {
  if (!std::getenv("TALLYMOR_SOFFICE")) GTEST_SKIP() << "LibreOffice checks run from scripts/interop.sh";
  a.ok("cell.set", {{"cell", "A1"}, {"input", "label"}});
  a.ok("cell.set", {{"cell", "B1"}, {"input", "2.5"}});
  a.ok("cell.set", {{"cell", "C1"}, {"input", "=B1*4"}});
  a.ok("cell.set", {{"cell", "A2"}, {"input", "TRUE"}});
  a.ok("cell.set", {{"cell", "B2"}, {"input", "-7"}});
  a.ok("home.mergeCells", {{"range", "A3:C4"}});
  a.ok("file.save", {{"path", at("known.xlsx")}});
  // `HOME` points into the test's folder, so the converter's profile is written there and goes
  // away with it. The time limit keeps a hanging converter from blocking the test run.
  std::string cmd = "cd " + dir.string() + " && HOME=" + dir.string() + " timeout 120 soffice --headless --convert-to ods known.xlsx >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto r = a.ok("file.open", {{"name", "known.ods"}, {"base64", engine::io::base64_encode(slurp(dir / "known.ods"))}});
  ASSERT_FALSE(r["warnings"].empty());
  EXPECT_TRUE(r["warnings"][0].get<std::string>().starts_with("ODS data-only import:"));
  EXPECT_EQ(a.value("A1"), core::value::Value("label"));
  EXPECT_EQ(a.value("B1"), core::value::Value(2.5));
  // 2.5 times 4, read as a saved result: the formula itself must be gone.
  EXPECT_EQ(a.value("C1"), core::value::Value(10.0));
  EXPECT_FALSE(a.cell("C1")->formula);
  EXPECT_EQ(a.value("A2"), core::value::Value(1.0));  // a logical arrives as a number under a boolean format
  EXPECT_EQ(a.value("B2"), core::value::Value(-7.0));
  ASSERT_EQ(a.sheet().merges.size(), 1u);
  EXPECT_EQ(a.sheet().merges[0].a1(), "A3:C4");
}

}  // namespace file_test
