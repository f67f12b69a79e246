// The File view without a window: page names, export names and the replace question,
// property fields, the navigation column and the Home page's recent list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "model/workbook.h"
#include "ui/backstage/backstage.h"
#include "ui/sheet_app.h"
#include "ui/widgets/accessible.h"
#include "widgets_test_util.h"

namespace backstage_test {
namespace {

namespace fs = std::filesystem;
using namespace ui;
using namespace ui::backstage;
using nlohmann::json;
using widgets::testing::Bench;

// The session is moved into the app, so tests reach the workbook through app.session. The workbook
// has not been saved, which is why the export tests see the name Book1 until they save it.
SheetApp with_book(Services sv = {}) {
  engine::Session s;
  s.new_workbook();
  return SheetApp(std::move(s), std::move(sv));
}

// The process id in the name keeps test processes running side by side apart. Two of these alive
// in one process would share a folder, and the first to go would delete it with everything in it.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("backstage_test_" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the tests.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(BackstagePage, ParseTrimsAndIgnoresCase) {
  struct Case {
    const char* text;
    std::optional<Page::Value> page;
  };
  // Blanks are trimmed at the ends only, so " PRINT " parses but "save as" does not. The whole
  // name must match, which rules out "homes", and "close" is no page even though the ui.backstage
  // command takes it.
  const Case cases[] = {
      {"home", Page::Home},       {" PRINT ", Page::Print},   {"saveas", Page::SaveAs}, {"SaveAs", Page::SaveAs},
      {"\tOptions\n", Page::Options}, {"Export", Page::Export}, {"info", Page::Info},    {"new", Page::New},
      {"open", Page::Open},       {"save as", std::nullopt},  {"close", std::nullopt},  {"", std::nullopt},
      {"homes", std::nullopt},
  };
  for (const auto& c : cases) {
    auto p = Page::parse(c.text);
    EXPECT_EQ(p.has_value(), c.page.has_value()) << c.text;
    if (p && c.page) {
      EXPECT_EQ(p->value, *c.page) << c.text;
    }
  }
  // Every page reads back from its own name.
  for (int i = 0; i < 8; ++i) {
    // The cast counts on the page values running from 0 to 7 without a gap. A ninth page needs a
    // higher loop bound to be covered.
    Page page(static_cast<Page::Value>(i));
    EXPECT_EQ(Page::parse(page.name()), std::optional<Page>(page)) << page.name();
  }
  // The title is for display and has a space; parse() would turn it down, so it can't stand in for
  // name().
  EXPECT_EQ(Page(Page::SaveAs).title(), "Save As");
}

TEST(BackstageExport, DefaultNamesAndWrittenPaths) {
  struct Name {
    std::optional<std::string_view> title;
    const char* type;
    const char* want;
  };
  // The folder goes and only the last extension is replaced, so "/home/u/a.b.xlsx" gives
  // "a.b.csv". A leading dot does not start an extension, hence ".profile.csv". A title that is
  // missing, empty or ends in a slash leaves no file name, and Book1 takes its place.
  const Name names[] = {
      {"report.xlsx", "pdf", "report.pdf"}, {"/home/u/a.b.xlsx", "csv", "a.b.csv"}, {"Book1", "html", "Book1.html"},
      {".profile", "csv", ".profile.csv"},  {std::nullopt, "csv", "Book1.csv"},     {"", "pdf", "Book1.pdf"},
      {"/tmp/", "pdf", "Book1.pdf"},
  };
  for (const auto& n : names) EXPECT_EQ(export_default_name(n.title, n.type), n.want) << n.want;
  struct Path {
    const char* picked;
    const char* type;
    const char* want;
  };
  // Unlike the default name, the picked path keeps its folder, and a dot in a folder name such as
  // "my.dir" is left alone. A path that already has the right extension comes back unchanged.
  const Path paths[] = {
      {"/t/notes.txt", "csv", "/t/notes.csv"},       {"/t/notes", "csv", "/t/notes.csv"},
      {"/t/my.dir/notes", "csv", "/t/my.dir/notes.csv"}, {"/t/.hidden", "html", "/t/.hidden.html"},
      {"/t/a.csv", "csv", "/t/a.csv"},               {"/t/report.xlsx", "pdf", "/t/report.pdf"},
  };
  for (const auto& p : paths) EXPECT_EQ(export_path(p.picked, p.type), p.want) << p.picked;
}

TEST(BackstageExport, AsksBeforeReplacingAFileThePickerNeverConfirmed) {
  TempDir dir;
  const fs::path txt = dir.path / "notes.txt", csv = dir.path / "notes.csv";
  std::ofstream(csv) << "keep me";
  std::vector<std::string> offered;
  std::optional<std::string> answer = txt.string();
  Services sv;
  // The picker returns whatever answer holds at the time of the call, so the test steers later
  // exports by assigning to it. Both locals are captured by reference and are declared before the
  // app, so they outlive it.
  sv.pick_save = [&](const std::string& name) {
    offered.push_back(name);
    return answer;
  };
  SheetApp app = with_book(sv);
  ASSERT_TRUE(app.run("cell.set", {{"cell", "A1"}, {"input", "fresh"}}));
  app.open_backstage(Page::Export);

  // notes.txt becomes notes.csv, which exists: nothing is written until the user agrees.
  EXPECT_FALSE(export_as(app, "csv"));
  EXPECT_EQ(read(csv), "keep me");
  ASSERT_TRUE(app.message);
  ASSERT_TRUE(app.message->confirm_replace);
  // The question carries the command and the final path, so the export can finish from the message
  // alone without a second trip to the picker.
  EXPECT_EQ(app.message->confirm_replace->first, "file.exportCsv");
  EXPECT_EQ(app.message->confirm_replace->second, csv.string());
  EXPECT_NE(app.message->text.find("notes.csv"), std::string::npos);
  // The copy has to come before the reset, which destroys the message that replace_confirmed
  // needs.
  const MessageBox question = *app.message;
  app.message.reset();
  app.replace_confirmed(question);
  EXPECT_NE(read(csv).find("fresh"), std::string::npos);
  EXPECT_FALSE(app.backstage);

  // Picking the existing file itself was confirmed by the picker.
  std::ofstream(csv) << "old";
  // The picked path already ends in .csv, so the path written is the very one the picker returned.
  answer = csv.string();
  EXPECT_TRUE(export_as(app, "csv"));
  EXPECT_FALSE(app.message);
  EXPECT_NE(read(csv).find("fresh"), std::string::npos);

  // A new name is written at once, with the extension added.
  answer = (dir.path / "fresh").string();
  EXPECT_TRUE(export_as(app, "csv"));
  EXPECT_TRUE(fs::exists(dir.path / "fresh.csv"));

  // A cancelled picker writes nothing; an unknown type asks nothing.
  answer.reset();
  EXPECT_FALSE(export_as(app, "csv"));
  // The count is taken after the cancelled call, which reached the picker too, so it isolates the
  // "xlsx" call, a type that export_as does not handle.
  const auto asked = offered.size();
  EXPECT_FALSE(export_as(app, "xlsx"));
  EXPECT_EQ(offered.size(), asked);
  EXPECT_EQ(offered.front(), "Book1.csv");
}

TEST(BackstageExport, OffersTheWorkbookNameAndReportsFailures) {
  TempDir dir;
  std::vector<std::string> offered;
  Services sv;
  // The "missing" folder is never created, so writing the PDF there has to fail.
  sv.pick_save = [&](const std::string& name) -> std::optional<std::string> {
    offered.push_back(name);
    return (dir.path / "missing" / "out.pdf").string();
  };
  SheetApp app = with_book(sv);
  // Saving first gives the workbook the name report.xlsx, from which the picker is offered
  // report.pdf.
  ASSERT_TRUE(app.run("file.save", {{"path", (dir.path / "report.xlsx").string()}}));
  // The PDF draws in the background: the view may close as it begins.
  EXPECT_TRUE(export_as(app, "pdf"));
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0], "report.pdf");
  // A true result here means only that the job has begun. There is no message yet because the
  // failure is not known until the job has run.
  ASSERT_TRUE(app.print_job);
  EXPECT_FALSE(app.message);
  // The order matters: wait() lets the background run end, then print_step() brings its outcome
  // into the app, where the message appears.
  app.print_job->run->wait();
  app.print_step();
  // The folder does not exist: the failure shows when the run ends, cleaned of the
  // command prefix.
  ASSERT_TRUE(app.message);
  EXPECT_EQ(app.message->title, "Tallymor");
  EXPECT_FALSE(app.message->confirm_replace);
  // A backtick in the text is taken as the sign that the command prefix was left in.
  EXPECT_EQ(app.message->text.find('`'), std::string::npos) << app.message->text;
}

TEST(BackstageExport, WithoutASavePicker) {
  {
    // Neither picker nor download: the Save As page asks for the path, the type chosen.
    SheetApp app = with_book();
    EXPECT_FALSE(export_as(app, "csv"));
    EXPECT_FALSE(app.message);
    ASSERT_TRUE(app.backstage);
    EXPECT_EQ(app.backstage->page, Page::SaveAs);
    EXPECT_EQ(app.backstage->save_type, "csv");
    ASSERT_TRUE(app.backstage->save_entry);
    // The entry starts with the workbook's name and no extension; the type is held apart in
    // save_type.
    EXPECT_EQ(app.backstage->save_entry->text, "Book1");
  }
  std::vector<std::pair<std::string, std::string>> handed;
  Services sv;
  // The span does not own its bytes, so they are copied into a string that can be checked after
  // the call has returned.
  sv.download = [&](const std::string& name, std::span<const std::uint8_t> bytes) {
    handed.emplace_back(name, std::string(bytes.begin(), bytes.end()));
  };
  SheetApp app = with_book(sv);
  ASSERT_TRUE(app.run("cell.set", {{"cell", "A1"}, {"input", "handed over"}}));
  EXPECT_TRUE(export_as(app, "csv"));
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_TRUE(handed[0].first.ends_with(".csv")) << handed[0].first;
  EXPECT_NE(handed[0].second.find("handed over"), std::string::npos);
}

TEST(BackstageProperties, UnfocusedFieldsFollowTheWorkbookFocusedOnesKeepTheTyping) {
  std::array<std::string, 6> edits{"typed", "old", "", "", "", ""};
  const std::array<std::string, 6> current{"Workbook title", "Subject", "Ann", "", "", ""};
  // The third argument marks the focused fields by position. Field 0 has the focus and keeps
  // "typed", while field 1 goes from "old" to "Subject" and field 2 from empty to "Ann". Only
  // field 0 now differs from the workbook, which the cases below build on.
  sync_properties(edits, current, {true, false, false, false, false, false});
  EXPECT_EQ(edits[0], "typed");
  EXPECT_EQ(edits[1], "Subject");
  EXPECT_EQ(edits[2], "Ann");

  struct Case {
    std::array<bool, 6> lost;
    std::vector<std::pair<std::string_view, std::string>> want;
  };
  // A field is reported only when it has lost the focus and its text differs from the workbook.
  // Field 0 passes both tests in the second case and comes back under its key "title"; fields 1
  // and 2 lose the focus in the third but already match.
  const Case cases[] = {
      {{false, false, false, false, false, false}, {}},     // still typing
      {{true, false, false, false, false, false}, {{"title", "typed"}}},
      {{false, true, true, false, false, false}, {}},       // left unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(property_changes(edits, current, c.lost), c.want);
}

TEST(BackstageProperties, EachChangedKeyIsItsOwnCommand) {
  SheetApp app = with_book();
  Backstage state;
  const auto undo_before = app.session.doc()->undo.size();
  // Starting from the current values means that only the entries changed below can differ from the
  // workbook.
  state.props = current_properties(app);
  state.props[0] = "Budget 2027";
  state.props[2] = "Ann";
  state.props[4] = "";  // unchanged (empty before)
  // Three fields are marked as left, but field 4 still equals the workbook's value, so two
  // commands run.
  store_properties(app, state, {true, false, true, false, true, false});
  const auto& props = app.session.doc()->workbook->props;
  EXPECT_EQ(props.title, "Budget 2027");
  EXPECT_EQ(props.author, "Ann");
  EXPECT_FALSE(app.message) << app.message->text;
  // Two more undo steps, one for each changed key, mean that the title and the author can be
  // undone separately.
  EXPECT_EQ(app.session.doc()->undo.size(), undo_before + 2);
  // Nothing left to store: nothing runs.
  store_properties(app, state, {true, true, true, true, true, true});
  EXPECT_EQ(app.session.doc()->undo.size(), undo_before + 2);
}

TEST(BackstageOpen, OpeningAgainOnlyChangesThePage) {
  SheetApp app = with_book();
  app.open_backstage(Page::Print);
  ASSERT_TRUE(app.backstage);
  EXPECT_EQ(app.backstage->save_type, "xlsx");
  EXPECT_FALSE(app.backstage->print_all);
  // Both values are moved away from the defaults checked above, so a view rebuilt from scratch on
  // the second opening would fail the checks below.
  app.backstage->print_all = true;
  app.backstage->save_type = "pdf";
  ASSERT_TRUE(app.run("ui.backstage", {{"page", "info"}}));
  EXPECT_EQ(app.backstage->page, Page::Info);
  EXPECT_TRUE(app.backstage->print_all);
  EXPECT_EQ(app.backstage->save_type, "pdf");
  // Here "close" stands in the place of a page name and drops the whole view state.
  ASSERT_TRUE(app.run("ui.backstage", {{"page", "close"}}));
  EXPECT_FALSE(app.backstage);
}

// The navigation column's item centres, top down, in a column starting at 0.
float nav_centre(Nav item) {
  // Each value is an item's top plus 19, half its height of 38. Home starts at 58 and New at 58 +
  // 38 = 96. Open ends at 134 + 38 = 172 and Info starts at 189, which leaves room for the
  // separator.
  switch (item) {
    case Nav::Back: return 10 + 19;
    case Nav::Home: return 58 + 19;
    case Nav::New: return 96 + 19;
    case Nav::Open: return 134 + 19;
    case Nav::Info: return 189 + 19;
    case Nav::Save: return 227 + 19;
    case Nav::SaveAs: return 265 + 19;
    case Nav::Print: return 303 + 19;
    case Nav::Export: return 341 + 19;
    case Nav::Close: return 379 + 19;
    // Options is placed from the bottom up, so 700 must equal the column height used in the click
    // test; its centre is at 671.
    case Nav::Options: return 700 - 10 - 19;
  }
  return 0;
}

TEST(BackstageNav, ItemsReportAndClicksLandOnTheirItem) {
  const Rect column{{0, 0}, {kNavWidth, 700}};
  {
    Bench b;
    Area a = b.area();
    // The area's id becomes the first part of every id looked up below, as in
    // "backstage_nav/nav:Home".
    a.id = "backstage_nav";
    EXPECT_FALSE(nav_column(a, column, Page::Info));
    for (const char* label : {"Back", "Home", "New", "Open", "Info", "Save", "Save As", "Print", "Export", "Close",
                              "Options"}) {
      auto r = widgets::reported(b.memory, std::string("backstage_nav/nav:") + label);
      ASSERT_TRUE(r) << label;
      EXPECT_EQ(r->role, widgets::Role::Button);
      EXPECT_EQ(r->label, label);
      // Info, the page passed in, must report true, and the other items must report false and not
      // an empty value.
      EXPECT_EQ(r->selected, std::optional<bool>(std::string_view(label) == "Info")) << label;
    }
    // Each item reports where it is: inside the column, one under another.
    auto frame = widgets::take_frame(b.memory);
    // Starting at -1 lets the first item pass even at top 0. The strict comparison below also
    // relies on the frame listing the items from the top down, and fails if two share a top.
    float last_top = -1;
    std::size_t items = 0;
    for (const auto& e : frame) {
      if (!e.id.starts_with("backstage_nav/nav:")) continue;
      ++items;
      EXPECT_GT(e.rect.width(), 0) << e.id;
      EXPECT_GT(e.rect.height(), 0) << e.id;
      EXPECT_GE(e.rect.min.x, column.min.x) << e.id;
      EXPECT_LE(e.rect.max.x, column.max.x) << e.id;
      EXPECT_GT(e.rect.min.y, last_top) << e.id;
      last_top = e.rect.min.y;
    }
    // Eleven is the number of labels looked up above, so an item added to the column fails here
    // until the list has it too.
    EXPECT_EQ(items, 11u);
  }
  for (Nav n : {Nav::Back, Nav::Home, Nav::New, Nav::Open, Nav::Info, Nav::Save, Nav::SaveAs, Nav::Print, Nav::Export,
                Nav::Close, Nav::Options}) {
    // A fresh bench for each item keeps one click from affecting the next.
    Bench b;
    Area a = b.pointing({100, nav_centre(n)}, false, true);
    EXPECT_EQ(nav_column(a, column, Page::Home), std::optional<Nav>(n)) << static_cast<int>(n);
  }
  // The gap under Back and the separator take no click.
  for (float y : {53.f, 180.f}) {
    // Back ends at 10 + 38 = 48 and Home starts at 58, so 53 hits neither. In the same way 180
    // lies between the end of Open at 172 and the start of Info at 189.
    Bench b;
    Area a = b.pointing({100, y}, false, true);
    EXPECT_FALSE(nav_column(a, column, Page::Home)) << y;
  }
}

TEST(BackstageNav, SaveShowsSaveAsForANeverSavedWorkbook) {
  TempDir dir;
  SheetApp app = with_book();
  Backstage state;
  // nav_click reports through this flag that the view should close and writes page changes to the
  // state it is given. Here that state is a local one, not app.backstage.
  bool close = false;
  nav_click(app, state, Nav::Save, close);
  // With no file to save to, Save moves to the Save As page and leaves the view open.
  EXPECT_EQ(state.page, Page::SaveAs);
  EXPECT_FALSE(close);

  const fs::path path = dir.path / "saved.xlsx";
  ASSERT_TRUE(app.run("file.save", {{"path", path.string()}}));
  // The edit after saving makes the workbook changed again, so the next Save has something to
  // write and its effect can be seen.
  ASSERT_TRUE(app.run("cell.set", {{"cell", "A1"}, {"input", "later"}}));
  ASSERT_TRUE(app.session.doc()->changed());
  // The first Save left the page at Save As. Going back to Info shows that a Save with a known
  // path does not touch the page.
  state.page = Page::Info;
  nav_click(app, state, Nav::Save, close);
  EXPECT_TRUE(close);
  EXPECT_EQ(state.page, Page::Info);
  EXPECT_FALSE(app.session.doc()->changed());

  // Close closes the workbook and the view.
  close = false;
  nav_click(app, state, Nav::Close, close);
  EXPECT_TRUE(close);
  EXPECT_FALSE(app.session.doc());
  // Back only closes the view.
  close = false;
  // The flag is cleared before each call because the last one left it true, and the check would
  // then prove nothing. No workbook is open at this point, so Back has to work without one.
  nav_click(app, state, Nav::Back, close);
  EXPECT_TRUE(close);
}

TEST(BackstageHome, EightRecentRowsAndTheLinkFromTheNinth) {
  // The counts sit around the limit: 8 fills the rows without a link, 9 is the first to bring it,
  // and 0 shows the note instead of a list.
  for (std::size_t count : {0u, 3u, 8u, 9u, 20u}) {
    SheetApp app = with_book();
    for (std::size_t i = 0; i < count; ++i) app.state.recent.push_back("/books/b" + std::to_string(i) + ".xlsx");
    Backstage state;
    bool close = false;
    Bench b;
    Area a = b.area({244, 100});
    home_page(app, a, state, close, 900);
    // Rows are numbered from 0 without gaps, so counting up to the first id that was not reported
    // gives the number of rows shown.
    std::size_t rows = 0;
    while (widgets::reported(b.memory, "root/recent:" + std::to_string(rows))) ++rows;
    EXPECT_EQ(rows, std::min<std::size_t>(count, 8)) << count;
    EXPECT_EQ(widgets::reported(b.memory, "root/link:More workbooks").has_value(), count > 8) << count;
    if (count > 0) {
      // The list is shown in its stored order, with the file name alone: "/books/b0.xlsx" becomes
      // "b0.xlsx".
      EXPECT_EQ(widgets::reported(b.memory, "root/recent:0")->label, "b0.xlsx");
    }
    // Four tiles whatever the list.
    for (const char* tile : {"Blank workbook", "Household Budget", "Quarterly Sales Dashboard", "Gradebook"})
      EXPECT_TRUE(widgets::reported(b.memory, std::string("root/tile:") + tile)) << tile;
    // The note is looked for among the painted texts, and the flag stays set once any of them
    // matches.
    bool empty_note = false;
    for (const auto& s : b.all<platform::TextShape>()) empty_note |= s.text == "No recent workbooks yet.";
    EXPECT_EQ(empty_note, count == 0);
  }
}

TEST(BackstageHome, TheMoreLinkShowsTheOpenPage) {
  SheetApp app = with_book();
  for (int i = 0; i < 9; ++i) app.state.recent.push_back("/books/b" + std::to_string(i) + ".xlsx");
  Backstage state;
  bool close = false;
  // Find the link where the first frame put it, then click there.
  Bench first;
  Area a = first.area({244, 100});
  home_page(app, a, state, close, 900);
  // The target is built from the painted text: its position, its width and a height of 12. It
  // starts out empty, so a link that was not painted is caught by the width check before the
  // click.
  Rect link_at{};
  for (const auto& s : first.all<platform::TextShape>())
    if (s.text == "More workbooks") link_at = {s.pos, {s.pos.x + s.width, s.pos.y + 12}};
  ASSERT_GT(link_at.width(), 0);
  Bench b;
  // The origin and the page width must be the same as in the first frame, or the link would no
  // longer lie under the point found there.
  Area click = b.pointing(widgets::centre(link_at), false, true, {244, 100});
  home_page(app, click, state, close, 900);
  EXPECT_EQ(state.page, Page::Open);
  EXPECT_FALSE(close);
}

TEST(BackstageTiles, SampleThumbnailsCarryBarsAndTheBlankTileMakesAWorkbook) {
  {
    Bench b;
    Area a = b.area();
    tile(a, "Blank workbook", false, -1);
    // The shape count of a plain tile is the baseline; a sample tile has to paint exactly 1 header
    // row + 6 bars = 7 shapes more.
    const auto plain = b.painter.size();
    Bench s;
    Area sa = s.area();
    tile(sa, "Gradebook", true, 2);
    // The header row and six bars.
    EXPECT_EQ(s.painter.size(), plain + 7);
    // Bars never run past the three columns they start in.
    const auto rects = s.all<platform::RectShape>();
    // Only rects that start to the right of 40 are held to the limit; the others are passed over.
    // The extra half point at the right edge leaves room for rounding.
    for (const auto& r : rects)
      if (r.rect.min.x > 40) {
        EXPECT_LE(r.rect.max.x, 140.5f);
      }
  }
  SheetApp app = with_book();
  const auto docs = app.session.docs.size();
  bool close = false;
  Bench b;
  // The point has to fall inside the blank tile, so moving or resizing the tiles can call for
  // another point here.
  Area a = b.pointing({75, 70}, false, true);
  tile_row(app, a, 900, close);
  EXPECT_TRUE(close);
  EXPECT_EQ(app.session.docs.size(), docs + 1);
}

TEST(BackstageProtect, ProtectUnprotectOrAskForThePassword) {
  SheetApp app = with_book();
  // The outcome depends on the workbook's state: unprotected opens the dialog to protect it,
  // protected without a password is lifted at once, and protected with a password opens the dialog
  // that asks for it.
  protect_workbook(app);
  ASSERT_TRUE(app.dialog);
  EXPECT_EQ(app.dialog->id, "protectWorkbook");
  // The dialog is cleared so that the next check sees only what the second call does.
  app.dialog.reset();
  ASSERT_TRUE(app.run("review.protectWorkbook", {{"on", true}}));
  protect_workbook(app);
  EXPECT_FALSE(app.dialog);
  EXPECT_FALSE(app.session.doc()->workbook->protected_structure);
  ASSERT_TRUE(app.run("review.protectWorkbook", {{"on", true}, {"password", "pw"}}));
  protect_workbook(app);
  ASSERT_TRUE(app.dialog);
  EXPECT_EQ(app.dialog->id, "unprotectWorkbook");
  // Asking for the password changes nothing yet; the structure stays protected while the dialog is
  // open.
  EXPECT_TRUE(app.session.doc()->workbook->protected_structure);
}

}  // namespace
}  // namespace backstage_test

namespace backstage_test {
namespace {

TEST(BackstagePathEntry, WhereATypedNameSaves) {
  struct Case {
    const char* typed;
    const char* type;
    std::optional<EntryTarget> want;
  };
  // Relative names are joined to the folder and absolute ones keep their own. In "sub/../Q3.XLSX"
  // the folder steps cancel out and the extension is written in lower case, which gives
  // "/home/u/Q3.xlsx". Blank input, or a path ending in a slash, names no file and gives no
  // target.
  const Case cases[] = {
      {"Budget", "xlsx", EntryTarget{"/home/u/Budget.xlsx", "xlsx"}},
      {"  Budget  ", "csv", EntryTarget{"/home/u/Budget.csv", "csv"}},
      {"/tmp/a/Q3", "xlsx", EntryTarget{"/tmp/a/Q3.xlsx", "xlsx"}},
      {"sub/../Q3.XLSX", "xlsx", EntryTarget{"/home/u/Q3.xlsx", "xlsx"}},
      // A typed extension of another type takes that type; any other extension is kept.
      {"Q3.csv", "xlsx", EntryTarget{"/home/u/Q3.csv", "csv"}},
      {"report.2027", "pdf", EntryTarget{"/home/u/report.2027.pdf", "pdf"}},
      {".hidden", "xlsx", EntryTarget{"/home/u/.hidden.xlsx", "xlsx"}},
      {"", "xlsx", std::nullopt},
      {"   ", "xlsx", std::nullopt},
      {"/tmp/a/", "xlsx", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(save_target(c.typed, "/home/u", c.type), c.want) << c.typed;
  // Opening trims and joins the name in the same way but takes no type, so the extension stays as
  // typed.
  EXPECT_EQ(open_target(" notes.csv ", "/home/u"), "/home/u/notes.csv");
  EXPECT_EQ(open_target("/srv/x.xlsx", "/home/u"), "/srv/x.xlsx");
  EXPECT_EQ(open_target("", "/home/u"), std::nullopt);
  // A new entry starts in the document's folder with its name, without the extension.
  PathEntry e = new_entry(std::string("/data/books/Sales.xlsx"), "Sales.xlsx");
  EXPECT_EQ(e.folder, "/data/books");
  EXPECT_EQ(e.text, "Sales");
  // With neither a path nor a name to start from, the text is empty; it does not fall back to
  // Book1 here.
  EXPECT_EQ(new_entry(std::nullopt, std::nullopt).text, "");
}

}  // namespace
}  // namespace backstage_test
