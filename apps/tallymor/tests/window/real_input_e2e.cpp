// A person's keyboard and pointer through the X server and the window system: xdotool
// presses the keys and moves the pointer (the X test extension), the window closes by
// the message a window manager sends. The control port only reads what happened.
#include <gtest/gtest.h>

// Before the X headers, whose macros (None, Bool, Status) would break it.
#include "core/text.h"
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/platform/image.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "person.h"
#include "program.h"

namespace {

using namespace window_program;
using namespace std::chrono_literals;

// The window's close button: WM_DELETE_WINDOW, as a window manager sends it.
bool send_close(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(d, window, False, NoEventMask, &e) != 0;
  XFlush(d);
  XCloseDisplay(d);
  return sent;
}

// A repetition count: the environment's `name` when set (for long runs), else `fallback`.
int runs_from(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::max(1, std::atoi(v)) : fallback;
}

// The pause between keys of the `i`th typing: 40 to 150 ms, as people type.
std::string key_delay(int i) { return std::to_string(40 + (i * 37) % 111); }

// A cell of a workbook file as the program opens it: all `cell.get` says of it.
json saved_cell_info(const fs::path& file, const std::string& ref) {
  engine::Session s;
  if (!s.run("file.open", json{{"path", file.string()}})) return {{"value", "cannot open " + file.string()}};
  auto r = s.run("cell.get", json{{"cell", ref}});
  return r && r->is_object() ? *r : json{{"value", "no cell " + ref + (r ? ": " + r->dump() : "")}};
}

// A cell's value in a workbook file as the program opens it.
json saved_cell(const fs::path& file, const std::string& ref) { return saved_cell_info(file, ref)["value"]; }

// The first sheet's sizes as the program holds them, read back from the workbook it
// encodes over the control port: row 1's height and column A's width in pixels, the
// standard column width and the zoom.
json sheet_sizes(Person& u) {
  const json r = u.p.call("engine.execute", {{"command", "file.saveBytes"}, {"params", {{"format", "json"}}}})["result"];
  engine::Session s;
  if (!r.is_object() || !s.run("file.open", json{{"name", "sizes.json"}, {"base64", r["base64"]}}) || !s.doc())
    return "cannot read " + r.dump();
  const auto& sheet = *s.doc()->workbook->sheets.front();
  return {{"column A", sheet.col_width(0)},
          {"row 1", sheet.row_height(0)},
          {"standard width", sheet.default_col_width},
          {"zoom", sheet.zoom}};
}

// The Print page opened by clicks (File, then Print) beside the PDF `pdf` rendered by
// pdftoppm at the preview's scale: both pictures, read in points of a Letter page.
struct PreviewBesidePaper {
  ui::platform::Image screen, paper;
  double px = 0, py = 0;  // the previewed page's corner on screen
  double k = 1;           // pixels a point
  // The colour at (x, y) points of the page in the preview (0) or on paper (1); white off
  // the picture.
  std::array<int, 3> at(int view, double x, double y) const {
    const ui::platform::Image& img = view == 0 ? screen : paper;
    const double x0 = view == 0 ? px : 0, y0 = view == 0 ? py : 0;
    const int ix = static_cast<int>(x0 + x * k), iy = static_cast<int>(y0 + y * k);
    if (ix < 0 || iy < 0 || ix >= img.width || iy >= img.height) return {255, 255, 255};
    const std::uint8_t* q = &img.rgba[static_cast<std::size_t>((iy * img.width + ix) * 4)];
    return {q[0], q[1], q[2]};
  }
};

std::optional<PreviewBesidePaper> preview_beside_paper(Person& u, const fs::path& pdf, const std::string& name) {
  if (!u.click_file_page("Print")) return std::nullopt;
  if (!until([&] { return u.inspect()["backstage"] == "print"; })) return std::nullopt;
  // The preview is laid out in the background: the page shows once its run has ended.
  json page;
  const bool shown = until([&] {
    const json now = u.inspect();
    if (!now["printRun"].is_null()) return false;
    for (const auto& e : now["accessible"])
      if (e["id"] == "backstage_print/page") page = e["rect"];
    return page.is_array();
  });
  if (!shown) return std::nullopt;
  std::this_thread::sleep_for(300ms);
  PreviewBesidePaper out;
  out.px = page[0].get<double>();
  out.py = page[1].get<double>();
  out.k = page[2].get<double>() / 612;
  EXPECT_NEAR(out.k, std::min(520.0 / 792, 440.0 / 612), 1e-3);  // the preview's box

  const fs::path dir = u.p.home();
  const fs::path shot_path = dir / (name + "_preview.png");
  if (u.p.call("ui.screenshot", {{"path", shot_path.string()}})["ok"] != true) return std::nullopt;
  const std::string cmd = "pdftoppm -png -singlefile -r " + std::to_string(72 * out.k) + " '" + pdf.string() +
                          "' '" + (dir / (name + "_paper")).string() + "'";
  if (std::system(cmd.c_str()) != 0) return std::nullopt;
  const fs::path paper_path = dir / (name + "_paper.png");
  auto load = [](const fs::path& path) {
    const std::string bytes = slurp(path);
    return ui::platform::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  };
  auto screen = load(shot_path), paper = load(paper_path);
  if (!screen || !paper) {
    ADD_FAILURE() << (screen ? paper.error() : screen.error());
    return std::nullopt;
  }
#ifdef TALLYMOR_ARTIFACTS_DIR
  fs::create_directories(TALLYMOR_ARTIFACTS_DIR);
  fs::copy_file(shot_path, fs::path(TALLYMOR_ARTIFACTS_DIR) / (name + "_preview.png"),
                fs::copy_options::overwrite_existing);
  fs::copy_file(paper_path, fs::path(TALLYMOR_ARTIFACTS_DIR) / (name + "_paper.png"),
                fs::copy_options::overwrite_existing);
#endif
  out.screen = std::move(*screen);
  out.paper = std::move(*paper);
  return out;
}

bool have_pdftoppm() { return std::system("pdftoppm -v >/dev/null 2>&1") == 0; }

// What a person sees in File ▸ Print is what the PDF holds: the preview of a sheet with a
// chart, a bordered range and bold text, opened by clicks, against the exported PDF's page
// rendered by pdftoppm at the preview's scale. Each region is checked in both pictures.
TEST_F(RealInput, ThePrintPreviewShowsWhatThePdfPrints) {
  if (!have_pdftoppm()) GTEST_SKIP() << "pdftoppm is not installed";
  auto run = [&](const char* command, json params) {
    json r = u.p.call("engine.execute", {{"command", command}, {"params", std::move(params)}});
    EXPECT_EQ(r["ok"], true) << command << " " << r.dump();
  };
  run("range.setValues", {{"range", "A1:B6"},
                          {"values", json::parse(R"([["Item","Total"],["Rent",900],["Food",400],["Car",250],
                                                    ["Power",120],["Fun",80]])")}});
  run("home.borders", {{"range", "A1:B6"}, {"preset", "all"}});
  run("insert.chart", {{"range", "A1:B6"}, {"at", "D2"}, {"width", 300}, {"height", 200}});
  // The same word twice in row 16 (below the chart), bold in A16 and plain in C16.
  run("range.setValues", {{"range", "A16:C16"}, {"values", json::parse(R"([["Heavy", null, "Heavy"]])")}});
  run("home.fontSize", {{"range", "A16:C16"}, {"size", 16}});
  run("home.bold", {{"range", "A16"}});
  const fs::path pdf = u.p.home() / "page.pdf";
  run("file.exportPdf", {{"path", pdf.string()}});
  const auto pictures = preview_beside_paper(u, pdf, "print");
  ASSERT_TRUE(pictures);
  const PreviewBesidePaper& v = *pictures;
  const double k = v.k;

  // Pixels of a box of the page (points) that pass `test`, stepping a pixel at a time.
  auto count = [&](int view, double x0, double y0, double x1, double y1, auto test) {
    int n = 0;
    for (double y = y0; y < y1; y += 1 / k)
      for (double x = x0; x < x1; x += 1 / k) n += test(v.at(view, x, y)) ? 1 : 0;
    return n;
  };
  auto dark = [](std::array<int, 3> c) { return c[0] + c[1] + c[2] < 3 * 110; };
  auto teal = [](std::array<int, 3> c) {  // the first series: 0x156082
    return std::abs(c[0] - 0x15) < 40 && std::abs(c[1] - 0x60) < 40 && std::abs(c[2] - 0x82) < 40;
  };
  // Margins 0.7 and 0.75 inch; columns 48 and rows 15 points wide and high.
  const double left = 50.4, top = 54, col = 48, row = 15;
  int columns[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const char* what = i == 0 ? "preview" : "paper";
    // The chart's columns at D2, 225 × 150 points.
    columns[i] = count(i, left + 3 * col, top + row, left + 3 * col + 225, top + row + 150, teal);
    EXPECT_GT(columns[i], 300) << what;
    // The border between A and B runs down the six rows; the top border of row 1 across.
    // A line may fall between two pixels: the darker of the three nearest counts.
    auto near_dark = [&](double x, double y, double dx, double dy) {
      return dark(v.at(i, x - dx, y - dy)) || dark(v.at(i, x, y)) || dark(v.at(i, x + dx, y + dy));
    };
    int down = 0, steps = 0;
    for (double y = top + 2; y < top + 6 * row - 2; y += 1 / k, ++steps)
      down += near_dark(left + col, y, 1 / k, 0) ? 1 : 0;
    EXPECT_GT(down, steps * 9 / 10) << what;
    int across = 0;
    steps = 0;
    for (double x = left + 2; x < left + 2 * col - 2; x += 1 / k, ++steps)
      across += near_dark(x, top, 0, 1 / k) ? 1 : 0;
    EXPECT_GT(across, steps * 9 / 10) << what;
    // No line inside the cells: the middle of A2's bottom half is paper.
    EXPECT_FALSE(dark(v.at(i, left + col * 0.8, top + row * 1.8))) << what;
    // Bold: the same word carries more ink in A16 than in C16.
    const double y16 = top + 15 * row;
    const int heavy = count(i, left, y16, left + col * 2, y16 + 30, dark);
    const int plain = count(i, left + 2 * col, y16, left + 4 * col, y16 + 30, dark);
    EXPECT_GT(plain, 10) << what;
    EXPECT_GT(heavy, plain * 6 / 5) << what << ": bold " << heavy << ", plain " << plain;
  }
  // The two show the chart alike.
  EXPECT_NEAR(columns[0], columns[1], columns[1] / 4.0);
}

// Gradient fills, icon sets and data bars look the same in File ▸ Print as on paper: a
// two-stop linear gradient runs from its first colour at the cell's left to its second at
// the right, a path gradient from white in the middle to green at the corners, where a
// preview of first colours alone showed a flat red and a flat white cell.
TEST_F(RealInput, ThePrintPreviewBlendsGradientFillsAsPaperDoes) {
  if (!have_pdftoppm() || std::system("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null") != 0)
    GTEST_SKIP() << "pdftoppm or openpyxl is not installed";
  const fs::path dir = u.p.home();
  const fs::path xlsx = dir / "looks.xlsx", pdf = dir / "looks.pdf";
  std::ofstream(dir / "make.py") << R"(
import sys, openpyxl
from openpyxl.styles import GradientFill
from openpyxl.formatting.rule import IconSetRule, DataBarRule
wb = openpyxl.Workbook()
ws = wb.active
for i, v in enumerate([1, 2, 3], start=1):
    ws.cell(row=i, column=1, value=v)
ws.conditional_formatting.add('A1:A3', IconSetRule('3Arrows', 'percent', [0, 33, 67]))
ws['E1'], ws['E2'] = 0, 10
ws.conditional_formatting.add('E1:E2', DataBarRule(start_type='min', end_type='max', color='638EC6'))
ws['C1'].fill = GradientFill(stop=('FF0000', '0000FF'))
ws['C3'].fill = GradientFill(type='path', left=0.5, right=0.5, top=0.5, bottom=0.5, stop=('FFFFFF', '00FF00'))
wb.save(sys.argv[1])
)";
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + (dir / "make.py").string() + "' '" + xlsx.string() + "'").c_str()), 0);
  auto run = [&](const char* command, json params) {
    json r = u.p.call("engine.execute", {{"command", command}, {"params", std::move(params)}});
    EXPECT_EQ(r["ok"], true) << command << " " << r.dump();
  };
  run("file.open", {{"path", xlsx.string()}});
  run("file.exportPdf", {{"path", pdf.string()}});
  const auto pictures = preview_beside_paper(u, pdf, "gradient");
  ASSERT_TRUE(pictures);
  const PreviewBesidePaper& v = *pictures;

  // The file's margins are 0.75 and 1 inch; columns 48 and rows 15 points.
  constexpr double kLeft = 54, kTop = 72, kCol = 48, kRow = 15;
  auto near = [](std::array<int, 3> c, std::array<int, 3> want, int by) {
    return std::abs(c[0] - want[0]) <= by && std::abs(c[1] - want[1]) <= by && std::abs(c[2] - want[2]) <= by;
  };
  auto said = [](std::array<int, 3> c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
  };
  for (int i = 0; i < 2; ++i) {
    const char* what = i == 0 ? "preview" : "paper";
    // C1 across its middle, a pixel at a time: the red falls and the blue rises from the
    // left edge to the right, passing a purple halfway.
    const double c1 = kLeft + 2 * kCol, y1 = kTop + kRow / 2;
    std::vector<std::array<int, 3>> across;
    for (double x = c1 + 2; x < c1 + kCol - 2; x += 1 / v.k) across.push_back(v.at(i, x, y1));
    ASSERT_GT(across.size(), 20u) << what;
    EXPECT_TRUE(near(across.front(), {255, 0, 0}, 40)) << what << " C1's left: " << said(across.front());
    EXPECT_TRUE(near(across.back(), {0, 0, 255}, 40)) << what << " C1's right: " << said(across.back());
    EXPECT_TRUE(near(across[across.size() / 2], {128, 0, 128}, 40)) << what << " C1's middle: "
                                                                     << said(across[across.size() / 2]);
    int turns = 0;
    for (std::size_t j = 1; j < across.size(); ++j)
      turns += across[j][0] > across[j - 1][0] + 2 || across[j][2] + 2 < across[j - 1][2];
    EXPECT_EQ(turns, 0) << what;
    // C3: white in its middle, green in its corners.
    const double c3 = kTop + 2 * kRow;
    const auto centre = v.at(i, c1 + kCol / 2, c3 + kRow / 2), corner = v.at(i, c1 + 1.5, c3 + 1.5);
    EXPECT_TRUE(near(centre, {255, 255, 255}, 30)) << what << " C3's middle: " << said(centre);
    EXPECT_TRUE(near(corner, {0, 255, 0}, 70)) << what << " C3's corner: " << said(corner);
    // A's arrows: red down, yellow aside, green up, 9 points wide and 1.5 in.
    const std::array<int, 3> arrows[] = {{0xD1, 0x3B, 0x2F}, {0xF2, 0xB8, 0x2E}, {0x2E, 0x9E, 0x4F}};
    for (int row = 0; row < 3; ++row) {
      const auto c = v.at(i, kLeft + 1.5 + 4.5, kTop + kRow * row + kRow / 2);
      EXPECT_TRUE(near(c, arrows[row], 40)) << what << " arrow " << row << ": " << said(c);
    }
    // E2's data bar in its colour across most of the cell, E1 with none to speak of.
    const double e = kLeft + 4 * kCol;
    const auto bar = v.at(i, e + kCol * 0.7, kTop + kRow * 1.5), none = v.at(i, e + kCol * 0.7, kTop + kRow / 2);
    EXPECT_TRUE(near(bar, {0x63, 0x8E, 0xC6}, 60)) << what << " E2's bar: " << said(bar);
    EXPECT_TRUE(near(none, {255, 255, 255}, 30)) << what << " E1: " << said(none);
  }
}

TEST_F(RealInput, APersonWorksTheWindowWithKeyboardAndPointer) {
  auto value = [&](const std::string& ref) { return u.cell(ref)["value"]; };
  auto bold = [&](const std::string& ref) { return u.cell(ref)["style"]["font"]["bold"] == true; };
  auto active = [&] { return u.doc()["activeCell"]; };

  // Typing with Shift into a cell: capitals and the space.
  u.click(*u.cell_centre(0, 0));
  ASSERT_TRUE(until([&] { return active() == "A1"; })) << active();
  u.type("Hello World");
  u.keys({"Return"});
  EXPECT_TRUE(until([&] { return value("A1") == "Hello World"; })) << value("A1");

  // A program too busy to read its input for a while finds the typed word and the Enter
  // after it in one frame: the word still goes in before the Enter.
  u.click(*u.cell_centre(0, 3));
  ASSERT_TRUE(until([&] { return active() == "A4"; })) << active();
  ::kill(u.p.pid(), SIGSTOP);
  u.type("Busy Day");
  u.keys({"Return"});
  ::kill(u.p.pid(), SIGCONT);
  EXPECT_TRUE(until([&] { return value("A4") == "Busy Day"; })) << value("A4");

  // Shift with the arrows extends the selection.
  u.click(*u.cell_centre(0, 0));
  u.keys({"shift+Right", "shift+Right", "shift+Down"});
  EXPECT_TRUE(until([&] { return u.doc()["selection"] == "A1:C2"; })) << u.doc()["selection"];

  // Ctrl+B bolds.
  u.keys({"ctrl+b"});
  EXPECT_TRUE(until([&] { return bold("A1"); }));

  // Key tips: Alt, then H (Home), then 1 (Bold).
  u.click(*u.cell_centre(3, 0));
  ASSERT_TRUE(until([&] { return active() == "D1"; }));
  u.keys({"alt"});
  EXPECT_TRUE(until([&] { return !u.inspect()["ribbon"]["keytips"].is_null(); }));
  u.keys({"h", "1"});
  EXPECT_TRUE(until([&] { return bold("D1"); }));

  // Ctrl+G opens Go To; the typed reference and Enter select it.
  u.keys({"ctrl+g"});
  ASSERT_TRUE(until([&] { return u.inspect()["dialog"]["name"] == "goTo"; }));
  u.type("C7");
  EXPECT_TRUE(until([&] { return u.inspect()["dialog"]["values"]["reference"] == "C7"; }));
  u.keys({"Return"});
  EXPECT_TRUE(until([&] { return active() == "C7"; })) << active();
  EXPECT_TRUE(u.inspect()["dialog"].is_null());

  // A quick click (press and release with no pause) on Borders' arrow opens its menu.
  auto arrow = u.ribbon_place("controls", "home.borders/menu");
  ASSERT_TRUE(arrow);
  u.click(*arrow);
  EXPECT_TRUE(until([&] { return u.ribbon_place("rows", "Thick Outside Borders").has_value(); }));
  u.click(*arrow);
  EXPECT_TRUE(until([&] { return !u.ribbon_place("rows", "Thick Outside Borders"); }));
  // The control port's click (press and release in one batch) does the same.
  EXPECT_EQ(u.p.call("ui.click", {{"x", arrow->x}, {"y", arrow->y}})["ok"], true);
  EXPECT_TRUE(until([&] { return u.ribbon_place("rows", "Thick Outside Borders").has_value(); }));
  u.click(*arrow);
  EXPECT_TRUE(until([&] { return !u.ribbon_place("rows", "Thick Outside Borders"); }));

  // Closing the window with unsaved changes asks Save / Don't Save / Cancel; Cancel keeps it.
  ASSERT_TRUE(send_close(std::stoul(u.window)));
  EXPECT_TRUE(until([&] { return u.inspect()["dialog"]["name"] == "saveChanges"; }));
  u.keys({"Escape"});
  EXPECT_TRUE(until([&] { return u.inspect()["dialog"].is_null(); }));

}

// Menus that own their clicks and Escape, and the clipboard through the window system's
// own chords.
TEST_F(RealInput, MenusAndClipboardUnderARealPointer) {
  auto value = [&](const std::string& ref) { return u.cell(ref)["value"]; };
  u.click(*u.cell_centre(0, 0));
  u.type("Hello World");
  u.keys({"Return"});
  ASSERT_TRUE(until([&] { return value("A1") == "Hello World"; })) << value("A1");

  // Ctrl+C, then Ctrl+V two columns over; Ctrl+Z takes the paste back.
  u.click(*u.cell_centre(0, 0));
  u.keys({"ctrl+c", "Right", "Right", "Right", "Right", "ctrl+v"});
  EXPECT_TRUE(until([&] { return value("E1") == "Hello World"; })) << value("E1");
  u.keys({"ctrl+z"});
  EXPECT_TRUE(until([&] { return value("E1").is_null(); })) << value("E1");
  u.keys({"Escape"});

  u.click(*u.cell_centre(2, 6));
  ASSERT_TRUE(until([&] { return u.doc()["activeCell"] == "C7"; }));
  auto arrow = u.ribbon_place("controls", "home.borders/menu");
  ASSERT_TRUE(arrow);
  // A quick click on Borders' arrow opens its menu; Escape closes it.
  u.click(*arrow);
  EXPECT_TRUE(until([&] { return u.ribbon_place("rows", "Thick Outside Borders").has_value(); }));
  u.keys({"Escape"});
  EXPECT_TRUE(until([&] { return !u.ribbon_place("rows", "Thick Outside Borders"); }));
  // Opened again, its row sets the border and the selection stays where it was.
  u.click(*arrow);
  auto row = [&] { return u.ribbon_place("rows", "Thick Outside Borders"); };
  ASSERT_TRUE(until([&] { return row().has_value(); }));
  u.click(*row());
  EXPECT_TRUE(until([&] { return u.cell("C7")["style"]["borders"]["top"]["style"] == "Thick"; }))
      << u.cell("C7")["style"]["borders"];
  EXPECT_EQ(u.doc()["selection"], "C7");

  // A filter drop-down by the pointer: its button, a value's tick box, Apply.
  const char* fruit[] = {"Fruit", "Apple", "Pear", "Apple", "Plum"};
  for (int r = 0; r < 5; ++r) u.p.call("cell.set", {{"cell", "H" + std::to_string(r + 1)}, {"input", fruit[r]}});
  u.p.call("selection.set", {{"range", "H1:H5"}});
  ASSERT_EQ(u.p.call("engine.execute", {{"command", "data.filter"}, {"params", json::object()}})["ok"], true);
  // The button sits in the header cell's bottom-right corner, 2 points in and 12 wide.
  u.click(*u.cell_centre(7, 0) + Point{Person::kColumn / 2 - 8, 0});
  ASSERT_TRUE(until([&] { return u.item("filter_menu/value:Pear").has_value(); })) << u.inspect()["accessible"];
  // The tick box is the row's left end.
  const Point pear = *u.item("filter_menu/value:Pear");
  u.click(Point{pear.x - 20, pear.y});
  auto pear_ticked = [&] {
    const json all = u.inspect()["accessible"];
    for (const auto& e : all)
      if (e["id"] == "filter_menu/value:Pear") return e["selected"];
    return json();
  };
  EXPECT_TRUE(until([&] { return pear_ticked() == false; })) << pear_ticked();
  u.click(*u.item("filter_menu/Apply"));
  EXPECT_TRUE(until([&] { return !u.item("filter_menu/Apply"); }));
  json filter;
  EXPECT_TRUE(until([&] {
    const json journal = u.p.call("engine.journal")["result"];
    for (const auto& j : journal)
      if (j["command"] == "data.filterBy") filter = j["params"];
    return !filter.is_null();
  }));
  EXPECT_EQ(filter["values"], json::array({"Apple", "Plum"})) << filter;
  // Pear's row is hidden: the third row on screen is now the second Apple's.
  u.click(*u.cell_centre(7, 2));
  EXPECT_TRUE(until([&] { return u.doc()["activeCell"] == "H4"; })) << u.doc()["activeCell"];

  // A list validation: the arrow beside the active cell opens the picker; a click enters the item.
  ASSERT_EQ(u.p.call("engine.execute", {{"command", "data.validation"},
                                        {"params", {{"range", "J2"}, {"type", "list"}, {"formula1", "Yes,No"}}}})["ok"],
            true);
  u.click(*u.cell_centre(9, 1));
  ASSERT_TRUE(until([&] { return u.doc()["activeCell"] == "J2"; }));
  // The arrow stands just right of the cell, as tall as the row.
  u.click(*u.cell_centre(9, 1) + Point{Person::kColumn / 2 + 9, 0});
  ASSERT_TRUE(until([&] { return u.item("dv_list/No").has_value(); })) << u.inspect()["accessible"];
  u.click(*u.item("dv_list/No"));
  EXPECT_TRUE(until([&] { return value("J2") == "No"; })) << value("J2");
  EXPECT_TRUE(until([&] { return !u.item("dv_list/No"); }));
  EXPECT_EQ(u.doc()["selection"], "J2");
}

// Menu rows that lie over the formula bar or over other ribbon controls: a click on the
// row runs its command alone. Nothing under it starts an edit or opens a menu, the cell
// keeps its value and the mode stays Ready (but for the rows that begin a formula).
TEST_F(RealInput, MenuRowsOverTheBarsAndControlsActAlone) {
  struct Case {
    const char* tab;      // the ribbon tab; none for the window's menu bar
    const char* opener;   // the control (or menu title) that opens the rows; the last of that id
    const char* row;
    const char* command;  // the one command the row runs, if any
    const char* dialog;   // the dialog it opens, if any
    const char* edit;     // the edit it begins, if any
  };
  const Case cases[] = {
      // Over the formula bar.
      {"Insert", "insert.chart.column", "100% Stacked Column", "insert.chart", nullptr, nullptr},
      {"Insert", "insert.chart.statistic", "Box & Whisker", "insert.chart", nullptr, nullptr},
      {"Insert", "insert.chart.scatter", "Scatter with Lines", "insert.chart", nullptr, nullptr},
      {"Home", "home.mergeCenter/menu", "Merge Across", "home.mergeAcross", nullptr, nullptr},
      {"Home", "home.numberFormat", "Number", "home.numberFormat", nullptr, nullptr},
      {"Home", "home.fontName", "Aptos Narrow", "home.fontName", nullptr, nullptr},
      {"Formulas", "formulas.calculationOptions", "Automatic", "formulas.calculationOptions", nullptr, nullptr},
      {"Review", "review.nextComment", "New Note", nullptr, "note", nullptr},
      {"View", "view.freezePanes", "Freeze Panes", "view.freezePanes", nullptr, nullptr},
      {nullptr, "Format", "Unhide Columns", "home.unhideColumns", nullptr, nullptr},
      // Over other ribbon controls.
      {"Home", "formulas.autoSum/menu", "SUM", "formulas.autoSum", nullptr, "=SUM()"},
      {"Home", "Fill", "Down", "edit.fillDown", nullptr, nullptr},
      {"Home", "Insert", "Insert Cells\u2026", nullptr, "insertCells", nullptr},
      {"Home", "Insert", "Insert Sheet Rows", "home.insertRows", nullptr, nullptr},
      {"Home", "Delete", "Delete Cells\u2026", nullptr, "deleteCells", nullptr},
      {"Insert", "insert.chart.column", "Clustered Column", "insert.chart", nullptr, nullptr},
      {"Insert", "insert.chart.line", "Line", "insert.chart", nullptr, nullptr},
      {"Formulas", "formulas.pasteName", "Rate", nullptr, nullptr, "=Rate"},
  };
  auto journal = [&] { return u.p.call("engine.journal")["result"]; };
  auto run = [&](const char* command, json params) {
    EXPECT_EQ(u.p.call("engine.execute", {{"command", command}, {"params", std::move(params)}})["ok"], true) << command;
  };
  run("formulas.defineName", {{"name", "Rate"}, {"refersTo", "=Sheet1!$H$1"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    u.p.call("cell.set", {{"cell", "B2"}, {"input", "1200"}});
    u.p.call("selection.set", {{"range", "B2"}});
    if (c.tab) u.p.call("ui.ribbon", {{"tab", c.tab}});
    std::optional<Point> opener;
    ASSERT_TRUE(until([&] { return (opener = c.tab ? u.last_control(c.opener) : u.menu_title(c.opener)).has_value(); }))
        << c.opener;
    const std::size_t before = journal().size();
    u.click(*opener);
    std::optional<Point> row;
    ASSERT_TRUE(until([&] { return (row = u.ribbon_place("rows", c.row)).has_value(); })) << u.inspect()["ribbon"]["rows"];
    u.click(*row);
    // The row's own outcome, and then nothing else: no menu, no other dialog, no message.
    if (c.command) {
      EXPECT_TRUE(until([&] { return journal().size() > before; })) << c.command;
    }
    if (c.dialog) { EXPECT_TRUE(until([&] { return u.dialog()["name"] == c.dialog; })) << u.dialog(); }
    if (c.edit) {
      EXPECT_TRUE(until([&] { return u.inspect()["edit"]["text"] == c.edit; })) << u.inspect()["edit"];
    }
    std::this_thread::sleep_for(300ms);
    const json seen = u.inspect();
    EXPECT_TRUE(seen["ribbon"]["rows"].empty()) << seen["ribbon"]["rows"];
    EXPECT_TRUE(seen["message"].is_null()) << seen["message"];
    if (!c.dialog) { EXPECT_TRUE(seen["dialog"].is_null()) << seen["dialog"]; }
    if (!c.edit) { EXPECT_TRUE(seen["edit"].is_null()) << seen["edit"]; }
    json ran = json::array();
    const json all = journal();
    for (std::size_t i = before; i < all.size(); ++i) ran.push_back(all[i]["command"]);
    EXPECT_EQ(ran, c.command ? json::array({c.command}) : json::array()) << ran;
    // Rows inserted above move it down; filling down from the empty B1 empties it.
    const std::string_view row_name(c.row);
    if (row_name != "Insert Sheet Rows" && row_name != "Down") {
      EXPECT_EQ(u.cell("B2")["value"], 1200) << u.cell("B2");
    }
    // Back to the cells for the next row.
    if (c.dialog) u.p.call("ui.dialog.cancel");
    if (c.edit) u.p.call("ui.edit.cancel");
    if (c.command && std::string_view(c.command) == "insert.chart") run("edit.undo", json::object());
    ASSERT_TRUE(until([&] { return u.dialog().is_null() && u.inspect()["edit"].is_null(); }));
  }
}

// Typing, with a capital and an accented letter, into the text boxes of dialogs, the File
// view and the filter drop-down; a dialog's first box takes the keyboard as it opens.
TEST_F(RealInput, TextBoxesTakeWhatAPersonTypes) {
  auto values = [&] { return u.dialog()["values"]; };

  // Rename Sheet: Ctrl+A takes the old name, the typed one replaces it, Enter renames.
  ASSERT_TRUE(u.open("renameSheet"));
  u.keys({"ctrl+a"});
  u.type("\u00c9t\u00e9 Q1");
  EXPECT_TRUE(until([&] { return values()["name"] == "\u00c9t\u00e9 Q1"; })) << values();
  u.keys({"Return"});
  EXPECT_TRUE(until([&] { return u.inspect()["sheetTabs"][0]["name"] == "\u00c9t\u00e9 Q1"; })) << u.inspect()["sheetTabs"];

  // Define Name: the name box, then OK by Enter defines it.
  ASSERT_TRUE(u.open("defineName"));
  u.keys({"ctrl+a"});
  u.type("Prix_\u00e9t\u00e9");
  EXPECT_TRUE(until([&] { return values()["name"] == "Prix_\u00e9t\u00e9"; })) << values();
  u.keys({"Return"});
  EXPECT_TRUE(until([&] { return u.doc()["names"].dump().find("Prix_\u00e9t\u00e9") != std::string::npos; }))
      << u.doc()["names"];

  // Sort: its column box.
  u.p.call("cell.set", {{"cell", "A1"}, {"input", "Fruit"}});
  u.p.call("cell.set", {{"cell", "B1"}, {"input", "Count"}});
  ASSERT_TRUE(u.open("sort"));
  u.keys({"ctrl+a"});
  u.type("B");
  EXPECT_TRUE(until([&] { return values()["levels"][0]["column"] == "B"; })) << values();
  u.keys({"Escape"});
  ASSERT_TRUE(until([&] { return u.dialog().is_null(); }));

  // Insert Function (Shift+F3): the search box finds AVERAGEIF; Enter starts it in the cell.
  u.keys({"shift+F3"});
  ASSERT_TRUE(until([&] { return u.dialog()["name"] == "insertFunction"; }));
  u.type("AverageIF");
  u.keys({"Return"});
  EXPECT_TRUE(until([&] { return u.inspect()["edit"]["text"] == "=AVERAGEIF("; })) << u.inspect()["edit"];
  u.keys({"Escape"});
  ASSERT_TRUE(until([&] { return u.inspect()["edit"].is_null(); }));

  // Find (Ctrl+F): the editing keys of one box.
  u.keys({"ctrl+f"});
  ASSERT_TRUE(until([&] { return u.dialog()["name"] == "find"; }));
  auto what = [&] { return values()["what"]; };
  u.type("Hello W\u00e9");
  EXPECT_TRUE(until([&] { return what() == "Hello W\u00e9"; })) << what();
  // Home, Shift+Right ×5 selects "Hello"; Ctrl+C, End, Ctrl+V appends it; Backspace drops its o.
  u.keys({"Home", "shift+Right", "shift+Right", "shift+Right", "shift+Right", "shift+Right", "ctrl+c", "End", "ctrl+v"});
  EXPECT_TRUE(until([&] { return what() == "Hello W\u00e9Hello"; })) << what();
  u.keys({"BackSpace"});
  EXPECT_TRUE(until([&] { return what() == "Hello W\u00e9Hell"; })) << what();
  u.keys({"ctrl+a"});
  u.type("Zo\u00e9");
  EXPECT_TRUE(until([&] { return what() == "Zo\u00e9"; })) << what();
  u.keys({"Escape"});
  ASSERT_TRUE(until([&] { return u.dialog().is_null(); }));

  // The File view's Title box, 168 points below the centre of the Info page's Protect
  // Workbook square; Enter stores what was typed.
  ASSERT_EQ(u.p.call("engine.execute", {{"command", "ui.backstage"}, {"params", {{"page", "info"}}}})["ok"], true);
  ASSERT_TRUE(until([&] { return u.item("backstage/info/square:Protect Workbook").has_value(); }));
  u.click(*u.item("backstage/info/square:Protect Workbook") + Point{102, 168});
  u.type("Q3 Pr\u00e9vision");
  u.keys({"Return"});
  auto title = [&] { return u.p.call("engine.execute", {{"command", "file.properties"}, {"params", json::object()}})["result"]["title"]; };
  EXPECT_TRUE(until([&] { return title() == "Q3 Pr\u00e9vision"; })) << title();
  u.keys({"Escape"});
  ASSERT_TRUE(until([&] { return u.inspect()["backstage"].is_null(); }));

  // The comments pane's reply box, on the first card: 60 points in, 94 down the pane.
  ASSERT_EQ(u.p.call("engine.execute", {{"command", "review.newComment"}, {"params", {{"cell", "F2"}, {"text", "Check"}}}})["ok"],
            true);
  u.p.call("ui.dialog", {{"name", "comments"}});  // the task pane, not a dialog
  ASSERT_TRUE(until([&] { return u.inspect()["taskPane"] == "comments"; }));
  const json pane = u.inspect()["regions"]["taskPane"];
  u.click(Point{pane[0].get<float>() + 60, pane[1].get<float>() + 94});
  u.type("Done W\u00e9");
  u.keys({"Return"});
  auto replies = [&] { return u.cell("F2")["comment"]["replies"]; };
  EXPECT_TRUE(until([&] { return replies().dump().find("Done W\u00e9") != std::string::npos; })) << replies();

  // The filter drop-down's search box has the keyboard as the drop-down opens.
  const char* fruit[] = {"Fruit", "Apple", "Pear", "Pur\u00e9e", "Plum"};
  for (int r = 0; r < 5; ++r) u.p.call("cell.set", {{"cell", "D" + std::to_string(r + 1)}, {"input", fruit[r]}});
  u.p.call("selection.set", {{"range", "D1:D5"}});
  ASSERT_EQ(u.p.call("engine.execute", {{"command", "data.filter"}, {"params", json::object()}})["ok"], true);
  u.click(*u.cell_centre(3, 0) + Point{Person::kColumn / 2 - 8, 0});
  ASSERT_TRUE(until([&] { return u.item("filter_menu/value:Pear").has_value(); }));
  u.type("R\u00e9e");
  EXPECT_TRUE(until([&] { return !u.item("filter_menu/value:Pear") && !u.item("filter_menu/value:Plum"); }));
  EXPECT_TRUE(u.item("filter_menu/value:Pur\u00e9e"));
  u.keys({"Escape"});
  ASSERT_TRUE(until([&] { return !u.item("filter_menu/Apply"); }));
}

// Without a file picker a new workbook is saved through a path typed in the window; an
// entry being typed counts as a change when the window closes or Ctrl+Q quits, and Save
// keeps it.
TEST_F(RealInput, NothingTypedIsLostWithoutAFilePicker) {
  auto value = [&](const std::string& ref) { return u.cell(ref)["value"]; };
  auto entry = [&] { return u.inspect()["pathEntry"]; };

  // An agent's save with no path is refused, saying why; the window asks for the path.
  json r = u.p.call("app.save");
  EXPECT_EQ(r["ok"], false) << r;
  EXPECT_NE(r.value("error", "").find("was not saved"), std::string::npos) << r;
  ASSERT_TRUE(until([&] { return u.inspect()["backstage"] == "saveAs" && entry().is_object(); })) << u.inspect()["backstage"];
  u.keys({"Escape", "Escape"});
  ASSERT_TRUE(until([&] { return u.inspect()["backstage"].is_null(); }));
  EXPECT_EQ(u.inspect()["title"], "Book1");

  u.type("Budget");
  u.keys({"Return"});
  ASSERT_TRUE(until([&] { return value("A1") == "Budget"; })) << value("A1");

  // Ctrl+S: the Save As page's box has the keyboard; a typed path and Enter save as xlsx.
  u.keys({"ctrl+s"});
  ASSERT_TRUE(until([&] { return entry().is_object(); })) << u.inspect()["backstage"];
  EXPECT_EQ(entry()["text"], "Book1");
  const fs::path file = u.p.home() / "Budget.xlsx";
  u.keys({"ctrl+a"});
  u.type((u.p.home() / "Budget").string());
  u.keys({"KP_Enter"});
  ASSERT_TRUE(until([&] { return fs::exists(file) && u.inspect()["backstage"].is_null(); })) << entry();
  EXPECT_EQ(u.inspect()["documents"][0]["dirty"], false);
  EXPECT_EQ(saved_cell(file, "A1"), "Budget");

  // An Enter still on its way when the window is closed is applied before the close asks.
  u.type("5");
  u.keys({"Return"});
  ASSERT_TRUE(send_close(std::stoul(u.window)));
  ASSERT_TRUE(until([&] { return u.dialog()["name"] == "saveChanges"; })) << u.dialog();
  EXPECT_EQ(value("A2"), 5);
  u.keys({"Escape"});
  ASSERT_TRUE(until([&] { return u.dialog().is_null(); }));

  // Closing with an entry open commits it, then asks; Cancel keeps the window.
  u.type("Closing");
  ASSERT_TRUE(send_close(std::stoul(u.window)));
  ASSERT_TRUE(until([&] { return u.dialog()["name"] == "saveChanges"; })) << u.dialog();
  EXPECT_EQ(value("A3"), "Closing");
  u.keys({"Escape"});
  ASSERT_TRUE(until([&] { return u.dialog().is_null(); }));
  EXPECT_TRUE(u.p.alive());

  // Ctrl+Q in the middle of an entry asks the same; Save keeps the entry and quits.
  u.keys({"Down"});
  ASSERT_TRUE(until([&] { return u.doc()["activeCell"] == "A4"; })) << u.doc()["activeCell"];
  u.type("Quit");
  u.keys({"ctrl+q"});
  ASSERT_TRUE(until([&] { return u.dialog()["name"] == "saveChanges"; })) << u.dialog();
  ASSERT_TRUE(until([&] { return u.item("saveChanges/Save").has_value(); }));
  quit_by_test = true;
  u.click(*u.item("saveChanges/Save"));
  EXPECT_EQ(u.p.wait_exit(20s), 0);
  EXPECT_EQ(saved_cell(file, "A2"), 5);
  EXPECT_EQ(saved_cell(file, "A3"), "Closing");
  EXPECT_EQ(saved_cell(file, "A4"), "Quit");
}

// Without a file picker, Save in Save Changes? asks for the path in the window; a typed
// file that exists asks to be replaced. Not replacing keeps the window, unsaved, with the
// entry taking the keyboard; replacing saves, and the close or quit goes on.
TEST_F(RealInput, ReplacingAFileFromThePathEntryGoesOnClosing) {
  const fs::path file = u.p.home() / "Budget.xlsx";
  std::ofstream(file) << "old";
  auto entry = [&] { return u.inspect()["pathEntry"]; };
  auto replace_asked = [&] {
    return until([&] { return u.inspect()["message"]["text"] == "\"Budget.xlsx\" already exists. Do you want to replace it?"; });
  };
  auto type_path = [&] {
    u.keys({"ctrl+a"});
    u.type((u.p.home() / "Budget").string());
    u.keys({"Return"});
  };
  auto save_when_asked = [&] {
    ASSERT_TRUE(until([&] { return u.dialog()["name"] == "saveChanges" && u.item("saveChanges/Save").has_value(); }))
        << u.dialog();
    u.click(*u.item("saveChanges/Save"));
    ASSERT_TRUE(until([&] { return u.inspect()["backstage"] == "saveAs" && entry().is_object(); }))
        << u.inspect()["backstage"];
  };
  u.type("Kept");

  // The window's close: not replacing, twice, the second time typed straight into the entry.
  ASSERT_TRUE(send_close(std::stoul(u.window)));
  save_when_asked();
  for (int time = 0; time < 2; ++time) {
    SCOPED_TRACE(time);
    type_path();
    ASSERT_TRUE(replace_asked()) << u.inspect()["message"] << entry();
    u.keys({"Escape"});
    ASSERT_TRUE(until([&] { return u.inspect()["message"].is_null(); }));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(u.p.alive());
    EXPECT_EQ(u.inspect()["backstage"], "saveAs");
    EXPECT_TRUE(entry().is_object()) << u.inspect()["backstage"];
    EXPECT_EQ(u.inspect()["documents"][0]["dirty"], true);
    EXPECT_EQ(slurp(file), "old");
  }
  EXPECT_EQ(u.cell("A1")["value"], "Kept");
  // Two Escapes in a row, read in two frames one after the other: the first leaves the
  // box, the second closes the File view.
  ::kill(u.p.pid(), SIGSTOP);
  u.keys({"Escape", "Escape"});
  ::kill(u.p.pid(), SIGCONT);
  ASSERT_TRUE(until([&] { return u.inspect()["backstage"].is_null(); }));

  // Ctrl+Q: one Escape leaves the box and keeps the view; replacing saves, and the
  // program quits.
  u.keys({"ctrl+q"});
  save_when_asked();
  u.keys({"Escape"});
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(u.inspect()["backstage"], "saveAs");
  ASSERT_TRUE(u.item("backstage_save_name").has_value());
  u.click(*u.item("backstage_save_name"));
  type_path();
  ASSERT_TRUE(replace_asked()) << u.inspect()["message"];
  ASSERT_TRUE(until([&] { return u.item("message_box/ok").has_value(); }));
  quit_by_test = true;
  u.click(*u.item("message_box/ok"));
  EXPECT_EQ(u.p.wait_exit(20s), 0);
  EXPECT_EQ(saved_cell(file, "A1"), "Kept");
}

// Tab and Enter act with their own modifiers and before the keys typed after them: a
// capital right after Tab is neither lost nor turns the Tab into Shift+Tab, also with
// the program slowed down. The keypad's Enter commits like Enter, in the cell and in
// the formula bar.
TEST_F(RealInput, KeysAfterTabAndKeypadEnterKeepTheirOrder) {
  auto value = [&](const std::string& ref) { return u.cell(ref)["value"]; };
  std::optional<Slowed> slow;
  slow.emplace(u.p.pid());
  ASSERT_EQ(slow->error(), "");
  const int runs = runs_from("TALLYMOR_TAB_RUNS", 6);
  int wrong = 0;
  std::string seen;
  for (int i = 0; i < runs; ++i) {
    const std::string row = std::to_string(i + 1);
    u.enter_at("A" + row, "Item\tAmount", key_delay(i));
    const bool ok = until([&] { return value("A" + row) == "Item" && value("B" + row) == "Amount"; });
    if (!ok) {
      ++wrong;
      seen += " row " + row + ": " + value("A" + row).dump() + "," + value("B" + row).dump();
    }
  }
  slow.reset();
  EXPECT_EQ(wrong, 0) << runs << " runs;" << seen;

  // All of it read in one go by a program stopped while it was typed.
  for (const char* row : {"F1", "F2"}) {
    u.p.call("selection.set", {{"range", row}});
    ::kill(u.p.pid(), SIGSTOP);
    xdotool({"type", "--delay", "40", "Item\tAmount"});
    xdotool({"key", "--delay", "40", "Return"});
    ::kill(u.p.pid(), SIGCONT);
    const std::string next = std::string("G") + (row + 1);
    EXPECT_TRUE(until([&] { return value(row) == "Item" && value(next) == "Amount"; }))
        << row << ": " << value(row) << ", " << value(next);
  }

  // The keypad's Enter commits a cell entry and a formula bar entry.
  u.p.call("selection.set", {{"range", "D1"}});
  u.type("42");
  u.keys({"KP_Enter"});
  EXPECT_TRUE(until([&] { return value("D1") == 42 && u.inspect()["edit"].is_null(); })) << u.inspect()["edit"];
  EXPECT_EQ(u.doc()["activeCell"], "D2");
  const json bar = u.inspect()["regions"]["formulaBar"];
  ASSERT_TRUE(bar.is_array());
  u.click(Point{bar[0].get<float>() + bar[2].get<float>() / 2, bar[1].get<float>() + bar[3].get<float>() / 2});
  ASSERT_TRUE(until([&] { return u.inspect()["edit"]["formulaBar"] == true; })) << u.inspect()["edit"];
  u.type("43");
  u.keys({"KP_Enter"});
  EXPECT_TRUE(until([&] { return value("D2") == 43 && u.inspect()["edit"].is_null(); })) << u.inspect()["edit"];
}

// Two clicks on the cells sent back to back act at both places, one after the other:
// also when the program reads them in one go (it was stopped while they came).
TEST_F(RealInput, TwoClicksSentBackToBackActAtBothPlaces) {
  const Point a1 = *u.cell_centre(0, 0), b1 = *u.cell_centre(1, 0);
  auto at = [](float v) { return std::to_string(std::lround(v)); };
  // Plain, the second click's cell is active; with Ctrl each click adds its own cell, so
  // a click read at the other's place shows.
  for (const bool ctrl : {false, true})
    for (const bool stopped : {false, true}) {
      SCOPED_TRACE(std::string(ctrl ? "with Ctrl, " : "") + (stopped ? "read in one go" : "as they come"));
      auto seen_now = [&] { return ctrl ? u.doc()["selection"] : u.doc()["activeCell"]; };
      const json want = ctrl ? "D5,A1,B1" : "B1";
      int wrong = 0;
      std::string seen;
      for (int i = 0; i < 20; ++i) {
        u.p.call("selection.set", {{"range", "D5"}});
        if (stopped) ::kill(u.p.pid(), SIGSTOP);
        std::vector<std::string> args = {"mousemove", at(a1.x), at(a1.y), "click", "1", "mousemove", at(b1.x), at(b1.y), "click", "1"};
        if (ctrl) {
          args.insert(args.begin(), {"keydown", "ctrl"});
          args.insert(args.end(), {"keyup", "ctrl"});
        }
        xdotool(args);
        if (stopped) ::kill(u.p.pid(), SIGCONT);
        if (!until([&] { return seen_now() == want; })) {
          ++wrong;
          seen += " " + seen_now().dump();
        }
      }
      EXPECT_EQ(wrong, 0) << "20 pairs; after them:" << seen;
    }
}

// A character missing from the keyboard map, typed by a program that binds it to a spare
// key for each press (xdotool does so for é here), reaches the field even when the press
// is read after the key was unbound again: into cells and into Go To, at 40 to 150 ms a
// key, with the program slowed down; and read in one go by a program stopped while it
// was typed, with the key bound to another letter each time.
TEST_F(RealInput, ACharacterBoundForAMomentReachesTheField) {
  ASSERT_TRUE(unbind_accented_letters());
  auto value = [&](const std::string& ref) { return u.cell(ref)["value"]; };
  auto reference = [&] { return u.dialog()["values"]["reference"]; };
  // Types `text` into Go To and reads it back; `stop` holds the program while it is typed.
  auto go_to = [&](const std::string& text, const std::string& delay, bool stop) {
    u.keys({"ctrl+g"});
    if (!until([&] { return u.dialog()["name"] == "goTo"; })) return json("no Go To: " + u.dialog().dump());
    if (stop) ::kill(u.p.pid(), SIGSTOP);
    xdotool({"type", "--delay", delay, text});
    if (stop) ::kill(u.p.pid(), SIGCONT);
    until([&] { return reference() == text; });
    const json got = reference();
    u.keys({"Escape"});
    if (!until([&] { return u.dialog().is_null(); })) return json("Go To stays: " + u.dialog().dump());
    return got;
  };
  const std::string word = "Caf\u00e9" "1";
  const int runs = runs_from("TALLYMOR_TYPING_RUNS", 50);
  int wrong = 0;
  std::string seen;
  {
    Slowed slow(u.p.pid());
    ASSERT_EQ(slow.error(), "");
    for (int i = 0; i < runs; ++i) {
      const std::string row = std::to_string(i + 1);
      u.enter_at("A" + row, word, key_delay(i));
      if (!until([&] { return value("A" + row) == word; })) {
        ++wrong;
        seen += " A" + row + ": " + value("A" + row).dump();
      }
    }
    for (int i = 0; i < runs; ++i)
      if (const json got = go_to(word, key_delay(i), false); got != word) {
        ++wrong;
        seen += " Go To " + std::to_string(i) + ": " + got.dump();
      }
  }
  EXPECT_EQ(wrong, 0) << 2 * runs << " entries, slowed;" << seen;

  const std::string dish = "Cr\u00e8me br\u00fbl\u00e9e";
  u.p.call("selection.set", {{"range", "C1"}});
  ::kill(u.p.pid(), SIGSTOP);
  xdotool({"type", "--delay", "40", dish});
  xdotool({"key", "--delay", "40", "Return"});
  ::kill(u.p.pid(), SIGCONT);
  EXPECT_TRUE(until([&] { return value("C1") == dish; })) << value("C1");
  EXPECT_EQ(go_to(dish, "40", true), dish);
  EXPECT_TRUE(bind_accented_letters());
}

// The name box and a tab's in-place rename select their text as they take the keyboard,
// so what is typed replaces it, and take the editing keys of every text box.
TEST_F(RealInput, TheNameBoxAndTabRenameReplaceTheirTextAndTakeTheEditingKeys) {
  auto active = [&] { return u.doc()["activeCell"]; };
  const json bar = u.inspect()["regions"]["formulaBar"];
  const Point name_box{bar[0].get<float>() + 60, bar[1].get<float>() + 15};

  u.click(name_box);
  u.type("D20");
  u.keys({"Return"});
  EXPECT_TRUE(until([&] { return active() == "D20"; })) << active();
  EXPECT_EQ(u.doc()["names"], json::array());

  // D20: Home, Delete, "C" gives C20; End, Backspace gives C2.
  u.click(name_box);
  u.keys({"Home", "Delete"});
  u.type("C");
  u.keys({"End", "BackSpace", "Return"});
  EXPECT_TRUE(until([&] { return active() == "C2"; })) << active();
  // Ctrl+C takes the shown address; typed A and Ctrl+V before it make AC2.
  u.click(name_box);
  u.keys({"ctrl+c", "Escape"});
  u.click(name_box);
  u.type("A");
  u.keys({"ctrl+v", "Return"});
  EXPECT_TRUE(until([&] { return active() == "AC2"; })) << active();
  EXPECT_EQ(u.doc()["names"], json::array());

  auto tab = [&](std::size_t i) {
    const json r = u.inspect()["sheetTabs"][i]["rect"];
    return Point{r[0].get<float>() + r[2].get<float>() / 2, r[1].get<float>() + r[3].get<float>() / 2};
  };
  auto tab_name = [&] { return u.inspect()["sheetTabs"][0]["name"]; };
  auto rename = [&] {
    u.move(tab(0));
    xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
  };
  rename();
  u.type("Q1");
  u.keys({"Return"});
  EXPECT_TRUE(until([&] { return tab_name() == "Q1"; })) << tab_name();
  rename();
  u.keys({"Home"});
  u.type("Y");
  u.keys({"End", "BackSpace", "Return"});
  EXPECT_TRUE(until([&] { return tab_name() == "YQ"; })) << tab_name();

  // Ctrl+G during a rename: the rename ends with what was typed, Go To takes the keys.
  rename();
  u.type("Z");
  u.keys({"ctrl+g"});
  ASSERT_TRUE(until([&] { return u.dialog()["name"] == "goTo"; }));
  EXPECT_TRUE(until([&] { return tab_name() == "Z"; })) << tab_name();
  u.type("C7");
  u.keys({"Return"});
  EXPECT_TRUE(until([&] { return active() == "C7"; })) << active();
  EXPECT_EQ(tab_name(), "Z");
}

// A dialog opened again behaves as it did the first time: its first box's text is
// selected, so typing replaces it; the Sort box keeps the keyboard through lower case.
TEST_F(RealInput, ReopenedDialogsTakeTypingAsTheFirstTime) {
  auto values = [&] { return u.dialog()["values"]; };
  for (const char* at : {"A1", "AB100", "C3"}) {
    u.p.call("selection.set", {{"range", at}});
    ASSERT_TRUE(u.open("goalSeek"));
    u.type("Q7");
    EXPECT_TRUE(until([&] { return values()["set"] == "Q7"; })) << at << ": " << values();
    u.keys({"Escape"});
    ASSERT_TRUE(until([&] { return u.dialog().is_null(); }));
  }

  // Sorted on D, the rows come in D's order; on B they would not.
  const char* rows[][4] = {{"Name", "B", "C", "D"}, {"w", "1", "x", "3"}, {"x", "2", "x", "1"},
                           {"y", "3", "x", "2"},    {"z", "4", "x", "5"}, {"v", "5", "x", "4"}};
  const char* cols = "ABCD";
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 4; ++c)
      u.p.call("cell.set", {{"cell", std::string(1, cols[c]) + std::to_string(r + 1)}, {"input", rows[r][c]}});
  u.p.call("selection.set", {{"range", "A1"}});
  auto column = [&] { return values()["levels"][0]["column"]; };
  for (int opening = 0; opening < 2; ++opening) {
    ASSERT_TRUE(u.open("sort"));
    u.type("b");
    EXPECT_TRUE(until([&] { return column() == "B"; })) << column();
    u.keys({"BackSpace"});
    u.type("d");
    EXPECT_TRUE(until([&] { return column() == "D"; })) << column();
    u.keys({"Return"});
    ASSERT_TRUE(until([&] { return u.dialog().is_null(); }));
    EXPECT_TRUE(u.inspect()["message"].is_null()) << u.inspect()["message"];
    EXPECT_TRUE(until([&] { return u.cell("A2")["value"] == "x" && u.cell("A6")["value"] == "z"; }))
        << u.cell("A2")["value"] << u.cell("A6")["value"];
  }
}

// The first number field of a form dialog has the keyboard as it opens, its text
// selected: a number typed and Enter straight after it reach the sheet.
TEST_F(RealInput, FormDialogNumberFieldsTakeTheKeyboard) {
  struct Typed {
    const char* text;
    double value;
  };
  struct Case {
    const char* dialog;
    const char* size;  // what the sheet holds afterwards (sheet_sizes)
    Typed first, busy;
  };
  // A width in characters is 7 pixels each and 5 of margin.
  const Case cases[] = {
      {"rowHeight", "row 1", {"30", 30}, {"45", 45}},
      {"columnWidth", "column A", {"12", 12 * 7 + 5}, {"20", 20 * 7 + 5}},
      {"defaultWidth", "standard width", {"80", 80}, {"100", 100}},
      {"zoom", "zoom", {"150", 150}, {"75", 75}},
  };
  const json before = sheet_sizes(u);
  ASSERT_EQ(before, json({{"column A", 64}, {"row 1", 20}, {"standard width", 64}, {"zoom", 100}}));
  // Then again with the program too busy to read its input while the keys are typed: it
  // finds the number and the Enter in one frame.
  for (const bool busy : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.dialog) + (busy ? " busy" : ""));
      const Typed& t = busy ? c.busy : c.first;
      ASSERT_TRUE(u.open(c.dialog));
      if (busy) ::kill(u.p.pid(), SIGSTOP);
      u.type(t.text);
      u.keys({"Return"});
      if (busy) ::kill(u.p.pid(), SIGCONT);
      ASSERT_TRUE(until([&] { return u.dialog().is_null(); })) << u.dialog();
      EXPECT_TRUE(u.inspect()["message"].is_null()) << u.inspect()["message"];
      EXPECT_TRUE(until([&] { return sheet_sizes(u)[c.size] == t.value; })) << sheet_sizes(u);
    }
  }
}

// The names list under the name box and a sheet tab's menu are pop-ups: a click on one of
// their rows acts on the row alone, a click elsewhere only closes them, Escape closes the
// list, and the tab menu's colour palette still picks. A field showing the caret keeps the
// keys: Alt starts no key tips over it, and a menu shortcut first ends the field's edit.
TEST_F(RealInput, TheNamesListAndTabMenuAreCoversAndFieldsKeepTheirKeys) {
  auto active = [&] { return u.doc()["activeCell"]; };
  auto journal_size = [&] { return u.p.call("engine.journal")["result"].size(); };
  // The commands run since the journal held `from` entries, once the window is still.
  auto ran_since = [&](std::size_t from) {
    std::this_thread::sleep_for(300ms);
    const json all = u.p.call("engine.journal")["result"];
    json ran = json::array();
    for (std::size_t i = from; i < all.size(); ++i) ran.push_back(all[i]["command"]);
    return ran;
  };
  ASSERT_EQ(u.p.call("engine.execute", {{"command", "formulas.defineName"},
                                        {"params", {{"name", "Rate"}, {"refersTo", "=Sheet1!$H$1"}}}})["ok"],
            true);
  u.p.call("selection.set", {{"range", "B2"}});
  const json bar = u.inspect()["regions"]["formulaBar"];
  const Point name_box{bar[0].get<float>() + 60, bar[1].get<float>() + 15};
  const Point arrow{bar[0].get<float>() + 8 + 109, bar[1].get<float>() + 15};
  auto open_list = [&] {
    u.click(arrow);
    return until([&] { return u.item("name_box_list/Rate").has_value(); });
  };

  // The row lies over the cells: it goes to the name, and no cell under it is selected.
  std::size_t before = journal_size();
  ASSERT_TRUE(open_list());
  u.click(*u.item("name_box_list/Rate"));
  EXPECT_TRUE(until([&] { return active() == "H1"; })) << active();
  EXPECT_EQ(ran_since(before), json::array({"edit.goTo"}));
  EXPECT_FALSE(u.item("name_box_list/Rate").has_value());
  // A click on a cell while the list is open, or Escape, only closes it.
  for (const bool by_click : {true, false}) {
    SCOPED_TRACE(by_click ? "click" : "Escape");
    before = journal_size();
    ASSERT_TRUE(open_list());
    if (by_click)
      u.click(*u.cell_centre(1, 6));
    else
      u.keys({"Escape"});
    EXPECT_TRUE(until([&] { return !u.item("name_box_list/Rate").has_value(); }));
    EXPECT_EQ(ran_since(before), json::array());
    EXPECT_EQ(active(), "H1");
  }

  auto tabs = [&] { return u.inspect()["sheetTabs"]; };
  auto open_tab_menu = [&] {
    const json r = tabs()[0]["rect"];
    u.move({r[0].get<float>() + r[2].get<float>() / 2, r[1].get<float>() + r[3].get<float>() / 2});
    xdotool({"click", "3"});
    return until([&] { return u.item("tab_menu/Duplicate").has_value(); });
  };
  // A row of the tab menu runs its command alone.
  before = journal_size();
  ASSERT_TRUE(open_tab_menu());
  u.click(*u.item("tab_menu/Duplicate"));
  EXPECT_TRUE(until([&] { return tabs().size() == 2; })) << tabs();
  EXPECT_EQ(ran_since(before), json::array({"sheet.move"}));
  // A click on a cell while it is open only closes it.
  const json was = active();
  before = journal_size();
  ASSERT_TRUE(open_tab_menu());
  u.click(*u.cell_centre(3, 3));
  EXPECT_TRUE(until([&] { return !u.item("tab_menu/Duplicate").has_value(); }));
  EXPECT_EQ(ran_since(before), json::array());
  EXPECT_EQ(active(), was);
  // The Tab Color palette beside the menu takes its click: No Color, its first button.
  before = journal_size();
  ASSERT_TRUE(open_tab_menu());
  const Point colour_row = *u.item("tab_menu/Tab Color");
  const json row_rect = [&] {
    const json all = u.inspect()["accessible"];
    for (const auto& e : all)
      if (e["id"] == "tab_menu/Tab Color") return e["rect"];
    return json();
  }();
  ASSERT_TRUE(row_rect.is_array());
  u.move(colour_row);
  ASSERT_TRUE(until([&] { return u.item("tab_menu/palette").has_value(); }));
  u.click({row_rect[0].get<float>() + row_rect[2].get<float>() + 4 + 8 + 20, row_rect[1].get<float>() + 6 + 11});
  EXPECT_TRUE(until([&] { return !u.item("tab_menu/Duplicate").has_value(); }));
  EXPECT_EQ(ran_since(before), json::array({"sheet.tabColor"}));

  // Alt in the name box starts no key tips: the letters after it are the box's.
  u.click(name_box);
  u.keys({"alt"});
  u.type("D4");
  u.keys({"Return"});
  EXPECT_TRUE(until([&] { return active() == "D4"; })) << active();
  // Shift+F11 while the name box holds B5: the box lets go first, the new sheet comes,
  // and what is typed next goes to its cells, not to the name box.
  u.click(name_box);
  u.type("B5");
  u.keys({"shift+F11"});
  EXPECT_TRUE(until([&] { return tabs().size() == 3; })) << tabs();
  std::this_thread::sleep_for(300ms);
  u.type("7");
  u.keys({"Return"});
  EXPECT_TRUE(until([&] { return u.cell("A1")["value"] == 7; })) << u.cell("A1");
  EXPECT_EQ(active(), "A2");
  // The same during a tab's rename: the rename ends on the sheet it began on, then the new
  // sheet comes, keeping its own name.
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& t : tabs()) out.push_back(t["name"]);
    return out;
  };
  std::vector<std::string> expected = names();
  const json first = tabs()[0]["rect"];
  u.move({first[0].get<float>() + first[2].get<float>() / 2, first[1].get<float>() + first[3].get<float>() / 2});
  xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
  std::this_thread::sleep_for(300ms);
  u.type("Q9");
  u.keys({"shift+F11"});
  EXPECT_TRUE(until([&] { return tabs().size() == 4; })) << tabs();
  std::this_thread::sleep_for(300ms);
  std::vector<std::string> now = names();
  expected[0] = "Q9";
  EXPECT_NE(std::find(now.begin(), now.end(), "Q9"), now.end()) << tabs();
  for (const auto& n : expected) EXPECT_NE(std::find(now.begin(), now.end(), n), now.end()) << n << " " << tabs();
}

// A menu row over the Format Chart pane acts alone: the pane's title field under it takes
// neither the click nor the keyboard. The pane's own pop-up, a series' Fill palette,
// still picks a colour.
TEST_F(RealInput, AMenuRowOverTheFormatChartPaneActsAloneAndItsPaletteStillPicks) {
  const char* rows[][3] = {{"Month", "North", "South"}, {"M1", "14", "37"}, {"M2", "21", "31"}, {"M3", "28", "28"}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c)
      u.p.call("cell.set", {{"cell", std::string(1, "ABC"[c]) + std::to_string(r + 1)}, {"input", rows[r][c]}});
  u.p.call("cell.set", {{"cell", "E20"}, {"input", "=B2+C2"}});
  u.p.call("selection.set", {{"range", "A1:C4"}});
  ASSERT_EQ(u.p.call("engine.execute", {{"command", "insert.chart"}, {"params", {{"type", "column"}}}})["ok"], true);
  // One cell selected: Go To Special then searches the whole sheet.
  u.p.call("selection.set", {{"range", "A1"}});
  auto journal = [&] { return u.p.call("engine.journal")["result"]; };
  auto ran_since = [&](std::size_t from) {
    std::this_thread::sleep_for(300ms);
    const json all = journal();
    json ran = json::array();
    for (std::size_t i = from; i < all.size(); ++i) ran.push_back(all[i]["command"]);
    return ran;
  };
  auto rect_of = [&](const std::string& id) -> std::optional<json> {
    const json all = u.inspect()["accessible"];
    for (const auto& e : all)
      if (e["id"] == id) return e["rect"];
    return std::nullopt;
  };
  // A double click on the chart (it stands over G8) opens the pane; then its title section.
  u.move(*u.cell_centre(6, 7));
  xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
  ASSERT_TRUE(until([&] { return u.inspect()["taskPane"] == "formatChart"; })) << u.inspect()["taskPane"];
  ASSERT_TRUE(until([&] { return u.item("format_chart/Chart Title").has_value(); }));
  u.click(*u.item("format_chart/Chart Title"));
  std::optional<json> field;
  ASSERT_TRUE(until([&] { return (field = rect_of("format_chart/title")).has_value(); }));

  // Home > Find & Select: a row lying over the title field.
  u.p.call("ui.ribbon", {{"tab", "Home"}});
  std::optional<Point> opener;
  ASSERT_TRUE(until([&] { return (opener = u.ribbon_place("controls", "Find & Select")).has_value(); }));
  u.click(*opener);
  ASSERT_TRUE(until([&] { return !u.inspect()["ribbon"]["rows"].empty(); }));
  const float fx0 = (*field)[0].get<float>(), fy0 = (*field)[1].get<float>();
  const float fx1 = fx0 + (*field)[2].get<float>(), fy1 = fy0 + (*field)[3].get<float>();
  std::optional<Point> over;
  std::string label;
  const json menu_rows = u.inspect()["ribbon"]["rows"];
  for (const auto& r : menu_rows) {
    const float x0 = std::max(fx0, r["rect"][0].get<float>()), y0 = std::max(fy0, r["rect"][1].get<float>());
    const float x1 = std::min(fx1, r["rect"][0].get<float>() + r["rect"][2].get<float>());
    const float y1 = std::min(fy1, r["rect"][1].get<float>() + r["rect"][3].get<float>());
    if (x1 - x0 > 20 && y1 - y0 > 8) {
      over = Point{(x0 + x1) / 2, (y0 + y1) / 2};
      label = r["label"];
      break;
    }
  }
  ASSERT_TRUE(over.has_value()) << "no row lies over the title field " << field->dump();
  ASSERT_EQ(label, "Formulas");
  std::size_t before = journal().size();
  u.click(*over);
  EXPECT_TRUE(until([&] { return u.doc()["activeCell"] == "E20"; })) << u.doc()["activeCell"];
  EXPECT_EQ(ran_since(before), json::array({"edit.goToSpecial"}));
  // The keys are not the title field's: typing goes to the cell.
  before = journal().size();
  u.type("9");
  u.keys({"Return"});
  EXPECT_TRUE(until([&] { return u.cell("E20")["value"] == 9; })) << u.cell("E20");
  for (const auto& c : ran_since(before)) EXPECT_FALSE(c.get<std::string>().starts_with("chart.")) << c;

  // The series' Fill palette: the second standard colour, red.
  std::optional<Point> series_header;
  ASSERT_TRUE(until([&] { return (series_header = u.item("format_chart/Series")).has_value(); }));
  u.click(*series_header);
  std::optional<Point> fill;
  ASSERT_TRUE(until([&] { return (fill = u.item("format_chart/Fill 0")).has_value(); }));
  u.click(*fill);
  std::optional<json> palette;
  ASSERT_TRUE(until([&] { return (palette = rect_of("format_chart/palette")).has_value(); }));
  before = journal().size();
  u.click({(*palette)[0].get<float>() + 18 + 8, (*palette)[1].get<float>() + (*palette)[3].get<float>() - 7});
  EXPECT_TRUE(until([&] { return journal().size() > before; }));
  const json all = journal();
  ASSERT_GT(all.size(), before);
  EXPECT_EQ(all[before]["command"], "chart.formatSelection") << all[before];
  EXPECT_EQ(all[before]["params"]["color"], "#FF0000") << all[before];
}

// A ribbon command clicked while a cell is being typed finds the entry written first: the
// sort, the row deletion and the fill work on it, and the Enter that follows moves on
// instead of writing over the cells they moved. A refused entry runs nothing.
TEST_F(RealInput, ACommandDuringAnEntryWorksOnTheEntry) {
  struct Case {
    const char* name;
    const char* range;   // selected by the pointer before typing
    const char* typed;
    const char* tab;     // the ribbon tab; none for the window's menu bar
    const char* opener;  // the control clicked (the last of that id), or the menu's title
    const char* row;     // the row of its menu, if it opens one
    std::vector<std::pair<const char*, json>> expected;
  };
  const Case cases[] = {
      {"sort", "A2", "zebra", "Data", "data.sortAscending", nullptr,
       {{"A2", "apple"}, {"B2", 1}, {"A3", "fig"}, {"B3", 2}, {"A4", "zebra"}, {"B4", 3}}},
      {"delete rows", "A2", "zebra", "Home", "Delete", "Delete Sheet Rows",
       {{"A2", "apple"}, {"B2", 1}, {"A3", "fig"}, {"B3", 2}, {"A4", nullptr}}},
      {"fill down", "B2:B5", "77", "Home", "Fill", "Down", {{"B2", 77}, {"B3", 77}, {"B4", 77}, {"B5", 77}, {"A3", "apple"}}},
      {"menu bar rows", "A2", "zebra", nullptr, "Insert", "Rows",
       {{"A2", nullptr}, {"A3", "zebra"}, {"A4", "apple"}, {"A5", "fig"}}},
  };
  const char* start[][2] = {{"Item", "Amt"}, {"pear", "3"}, {"apple", "1"}, {"fig", "2"}, {"", ""}};
  auto journal = [&] { return u.p.call("engine.journal")["result"]; };
  auto select = [&](std::string_view range) {
    const auto colon = range.find(':');
    auto centre = [&](std::string_view a1) { return *u.cell_centre(a1[0] - 'A', std::stoi(std::string(a1.substr(1))) - 1); };
    u.click(centre(range.substr(0, colon)));
    if (colon != std::string_view::npos) {
      u.move(centre(range.substr(colon + 1)));
      xdotool({"keydown", "shift", "click", "1", "keyup", "shift"});
    }
    ASSERT_TRUE(until([&] { return u.doc()["selection"] == range; })) << u.doc()["selection"];
  };
  auto click_command = [&](const Case& c) {
    if (c.tab) u.p.call("ui.ribbon", {{"tab", c.tab}});
    std::optional<Point> opener;
    ASSERT_TRUE(until([&] { return (opener = c.tab ? u.last_control(c.opener) : u.menu_title(c.opener)).has_value(); }))
        << c.opener;
    u.click(*opener);
    if (!c.row) return;
    std::optional<Point> row;
    ASSERT_TRUE(until([&] { return (row = u.ribbon_place("rows", c.row)).has_value(); })) << u.inspect()["ribbon"]["rows"];
    u.click(*row);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int r = 0; r < 5; ++r)
      for (int col = 0; col < 2; ++col)
        u.p.call("cell.set", {{"cell", std::string(1, char('A' + col)) + std::to_string(r + 1)}, {"input", start[r][col]}});
    select(c.range);
    u.type(c.typed);
    ASSERT_TRUE(until([&] { return u.inspect()["edit"]["text"] == c.typed; })) << u.inspect()["edit"];
    const std::size_t before = journal().size();
    click_command(c);
    ASSERT_TRUE(until([&] { return journal().size() >= before + 2; })) << journal().size() - before;
    u.keys({"Return"});
    std::this_thread::sleep_for(300ms);
    const json seen = u.inspect();
    EXPECT_TRUE(seen["edit"].is_null()) << seen["edit"];
    EXPECT_TRUE(seen["message"].is_null()) << seen["message"];
    for (const auto& [ref, value] : c.expected) EXPECT_EQ(u.cell(ref)["value"], value) << ref;
  }

  // An entry the sheet refuses keeps its editor and the message box says why; the
  // command does not run.
  select("D2");
  u.type("=1+");
  ASSERT_TRUE(until([&] { return u.inspect()["edit"]["text"] == "=1+"; })) << u.inspect()["edit"];
  const std::size_t before = journal().size();
  click_command(cases[0]);
  ASSERT_TRUE(until([&] { return u.inspect()["message"].is_object(); })) << u.inspect()["message"];
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(journal().size(), before);
  EXPECT_EQ(u.inspect()["edit"]["text"], "=1+") << u.inspect()["edit"];
  EXPECT_TRUE(u.cell("D2")["value"].is_null()) << u.cell("D2");
}

// Undo and Redo while an entry is being typed act on its text, by every road: the title
// bar's buttons as the Edit menu's rows and the control port. Nothing is written to the
// sheet or undone there; the entry stays open with the text the Edit menu gives.
TEST_F(RealInput, UndoDuringAnEntryActsOnItsTextByEveryRoad) {
  enum class Road { TitleBar, EditMenu, ControlPort };
  struct Case {
    const char* name;
    Road road;
  };
  const Case cases[] = {{"Edit menu", Road::EditMenu}, {"title bar", Road::TitleBar}, {"control port", Road::ControlPort}};
  auto journal = [&] { return u.p.call("engine.journal")["result"].size(); };
  auto edit_text = [&] { return u.inspect()["edit"]["text"]; };
  auto step = [&](Road road, bool redo) {
    if (road == Road::ControlPort) {
      EXPECT_EQ(u.p.call(redo ? "edit.redo" : "edit.undo")["ok"], true);
    } else if (road == Road::TitleBar) {
      std::optional<Point> button;
      ASSERT_TRUE(until([&] { return (button = u.last_control(redo ? "edit.redo" : "edit.undo")).has_value(); }));
      u.click(*button);
    } else {
      u.click(*u.menu_title("Edit"));
      std::optional<Point> row;
      ASSERT_TRUE(until([&] { return (row = u.ribbon_place("rows", redo ? "Redo" : "Undo")).has_value(); }));
      u.click(*row);
    }
  };
  ASSERT_EQ(u.p.call("cell.set", {{"cell", "A1"}, {"input", "kept"}})["ok"], true);
  json undone;  // the text the Edit menu's Undo leaves
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u.click(*u.cell_centre(0, 1));
    ASSERT_TRUE(until([&] { return u.doc()["activeCell"] == "A2"; }));
    u.type("zebra");
    ASSERT_TRUE(until([&] { return edit_text() == "zebra"; })) << u.inspect()["edit"];
    const std::size_t before = journal();
    step(c.road, false);
    ASSERT_TRUE(until([&] { return edit_text() != "zebra"; })) << u.inspect()["edit"];
    std::this_thread::sleep_for(200ms);
    if (undone.is_null()) undone = edit_text();
    EXPECT_EQ(edit_text(), undone);
    EXPECT_TRUE(edit_text().is_string()) << u.inspect()["edit"];
    EXPECT_EQ(journal(), before);
    EXPECT_EQ(u.cell("A1")["value"], "kept");
    EXPECT_TRUE(u.cell("A2")["value"].is_null()) << u.cell("A2");
    step(c.road, true);
    EXPECT_TRUE(until([&] { return edit_text() == "zebra"; })) << u.inspect()["edit"];
    EXPECT_EQ(journal(), before);
    u.keys({"Escape"});
    ASSERT_TRUE(until([&] { return u.inspect()["edit"].is_null(); }));
  }
  EXPECT_EQ(undone, "zebr");
  // Once the entry is written, the title bar's Undo undoes it in the sheet.
  u.type("zebra");
  u.keys({"Return"});
  ASSERT_TRUE(until([&] { return u.cell("A2")["value"] == "zebra"; }));
  step(Road::TitleBar, false);
  EXPECT_TRUE(until([&] { return u.cell("A2")["value"].is_null(); })) << u.cell("A2");
  EXPECT_EQ(u.cell("A1")["value"], "kept");
}

// A note or comment being written is an unsaved change: closing the window or quitting
// asks, Cancel goes back to it as it was, and Save writes it into the saved file.
TEST(RealInputClose, ANoteBeingWrittenIsAskedAboutAndSaved) {
  if (!std::getenv("TALLYMOR_EXE")) GTEST_SKIP() << "TALLYMOR_EXE must name the program";
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  struct Case {
    const char* name;
    bool by_ribbon;  // Review > New Comment; else Shift+F2, a note
    bool by_quit;    // Ctrl+Q; else the window's close
    const char* dialog;
  };
  const Case cases[] = {{"note, window closed", false, false, "note"}, {"comment, Ctrl+Q", true, true, "comment"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Person v;
    ASSERT_TRUE(v.start()) << v.p.stderr_text();
    const fs::path file = v.p.home() / "Notes.xlsx";
    ASSERT_EQ(v.p.call("engine.execute", {{"command", "file.save"}, {"params", {{"path", file.string()}}}})["ok"], true);
    ASSERT_EQ(v.inspect()["documents"][0]["dirty"], false);
    v.click(*v.cell_centre(0, 1));
    ASSERT_TRUE(until([&] { return v.doc()["activeCell"] == "A2"; }));
    if (c.by_ribbon) {
      ASSERT_TRUE(v.click_control("Review", "dialog:comment"));
    } else {
      v.keys({"shift+F2"});
    }
    ASSERT_TRUE(until([&] { return v.dialog()["name"] == c.dialog; })) << v.dialog();
    v.type("Note typed");
    auto ask = [&] {
      if (c.by_quit)
        v.keys({"ctrl+q"});
      else
        ASSERT_TRUE(send_close(std::stoul(v.window)));
      ASSERT_TRUE(until([&] { return v.dialog()["name"] == "saveChanges" && v.item("saveChanges/Save").has_value(); }))
          << v.dialog();
    };
    ask();
    EXPECT_TRUE(v.p.alive());
    // Cancel: the note is back with its text, still unsaved.
    v.click(*v.item("saveChanges/Cancel"));
    ASSERT_TRUE(until([&] { return v.dialog()["name"] == c.dialog; })) << v.dialog();
    EXPECT_TRUE(v.p.alive());
    ask();
    v.click(*v.item("saveChanges/Save"));
    EXPECT_EQ(v.p.wait_exit(20s), 0);
    EXPECT_EQ(v.p.stderr_text().find("Assertion"), std::string::npos) << v.p.stderr_text();
    const json comment = saved_cell_info(file, "A2")["comment"];
    EXPECT_TRUE(comment.is_object() && comment.value("text", "") == "Note typed") << comment;
  }
}

// A dialog drawing its own page and holding a change its OK would make (a number format
// typed into Format Cells, a sort column typed into Sort) is an unsaved change, by the
// window's close, Ctrl+Q and File > Close (Ctrl+W): the question comes, Cancel goes back
// to the dialog as it was, Save applies it into the saved file and Don't Save drops it.
// The same dialog opened and left as it was asks nothing.
TEST(RealInputClose, ADialogLeftOpenIsAskedAboutAndApplied) {
  if (!std::getenv("TALLYMOR_EXE")) GTEST_SKIP() << "TALLYMOR_EXE must name the program";
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  enum class How { Close, Quit, FileClose };
  struct Case {
    const char* name;
    const char* dialog;
    const char* typed;  // none: left as it opened
    How how;
    bool save;
  };
  const Case cases[] = {
      {"Format Cells, window closed, Save", "formatCells", "0.000", How::Close, true},
      {"Sort, Ctrl+Q, Save", "sort", "B", How::Quit, true},
      {"Format Cells, File > Close, Save", "formatCells", "0.000", How::FileClose, true},
      {"Sort, window closed, Don't Save", "sort", "B", How::Close, false},
      {"Format Cells, Ctrl+Q, Don't Save", "formatCells", "0.000", How::Quit, false},
      {"Format Cells unchanged, window closed", "formatCells", nullptr, How::Close, false},
      {"Sort unchanged, Ctrl+Q", "sort", nullptr, How::Quit, false},
  };
  // The open dialog, null once the program is gone; what it holds of what was typed.
  auto dialog_of = [](Person& v) {
    json r = v.p.call("ui.inspect");
    return r.is_object() && r["result"].is_object() ? r["result"]["dialog"] : json();
  };
  auto typed_in = [](json d) {
    if (!d.is_object()) return json();
    return d["name"] == "sort" ? d["values"]["levels"][0]["column"] : d["values"]["style"]["num_fmt"];
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Person v;
    ASSERT_TRUE(v.start()) << v.p.stderr_text();
    // Sorted by A the first entry is apple, by B fig; B2's 2 shows as 2.000 in the format.
    const char* rows[][2] = {{"Item", "Amt"}, {"pear", "2"}, {"apple", "3"}, {"fig", "1"}};
    for (int r = 0; r < 4; ++r)
      for (int col = 0; col < 2; ++col)
        v.p.call("cell.set", {{"cell", std::string(1, char('A' + col)) + std::to_string(r + 1)}, {"input", rows[r][col]}});
    const fs::path file = v.p.home() / "Kept.xlsx";
    ASSERT_EQ(v.p.call("engine.execute", {{"command", "file.save"}, {"params", {{"path", file.string()}}}})["ok"], true);
    v.click(*v.cell_centre(1, 1));
    ASSERT_TRUE(until([&] { return v.doc()["activeCell"] == "B2"; }));
    if (std::string_view(c.dialog) == "sort") {
      ASSERT_TRUE(v.click_control("Data", "dialog:sort"));
    } else {
      v.keys({"ctrl+1"});
    }
    ASSERT_TRUE(until([&] { return v.dialog()["name"] == c.dialog; })) << v.dialog();
    std::this_thread::sleep_for(300ms);
    if (c.typed) {
      // The dialog's first box has the keyboard, its text selected.
      v.type(c.typed);
      ASSERT_TRUE(until([&] { return typed_in(dialog_of(v)) == c.typed; })) << dialog_of(v);
    }
    auto ask = [&] {
      if (c.how == How::Quit)
        v.keys({"ctrl+q"});
      else if (c.how == How::FileClose)
        v.keys({"ctrl+w"});
      else
        ASSERT_TRUE(send_close(std::stoul(v.window)));
    };
    ask();
    if (!c.typed) {
      EXPECT_EQ(v.p.wait_exit(20s), 0);
      EXPECT_EQ(v.p.stderr_text().find("Assertion"), std::string::npos) << v.p.stderr_text();
      EXPECT_EQ(saved_cell(file, "A2"), "pear");
      continue;
    }
    auto asked = [&] { return dialog_of(v)["name"] == "saveChanges" && v.item("saveChanges/Save").has_value(); };
    ASSERT_TRUE(until(asked)) << dialog_of(v) << " alive: " << v.p.alive();
    // Cancel: the dialog is back as it was, still holding what was typed.
    v.click(*v.item("saveChanges/Cancel"));
    ASSERT_TRUE(until([&] { return dialog_of(v)["name"] == c.dialog; })) << dialog_of(v);
    EXPECT_EQ(typed_in(dialog_of(v)), c.typed);
    ask();
    ASSERT_TRUE(until(asked)) << dialog_of(v);
    v.click(*v.item(c.save ? "saveChanges/Save" : "saveChanges/Don't Save"));
    if (c.how == How::FileClose) {
      ASSERT_TRUE(until([&] { return dialog_of(v).is_null(); })) << dialog_of(v);
      EXPECT_EQ(v.p.call("app.quit", {{"force", true}})["ok"], true);
    }
    EXPECT_EQ(v.p.wait_exit(20s), 0);
    EXPECT_EQ(v.p.stderr_text().find("Assertion"), std::string::npos) << v.p.stderr_text();
    if (std::string_view(c.dialog) == "sort") {
      EXPECT_EQ(saved_cell(file, "A2"), c.save ? "fig" : "pear");
    } else {
      EXPECT_EQ(saved_cell_info(file, "B2")["text"], c.save ? "2.000" : "2") << saved_cell_info(file, "B2");
    }
  }
}

// Without a file picker, Ctrl+S shows Book1's path entry; a new workbook made with
// Ctrl+N closes it, so what is typed next goes into the new book's cells, not into a
// file name. Book1 stays as it was.
TEST_F(RealInput, ANewWorkbookTakesTheTypingFromTheLastOnesPathEntry) {
  auto entry = [&] { return u.inspect()["pathEntry"]; };
  u.type("First");
  u.keys({"Return"});
  ASSERT_TRUE(until([&] { return u.cell("A1")["value"] == "First"; }));
  u.keys({"ctrl+s"});
  ASSERT_TRUE(until([&] { return entry().is_object(); })) << u.inspect()["backstage"];
  EXPECT_EQ(entry()["text"], "Book1");
  const fs::path folder = entry()["folder"].get<std::string>();
  u.keys({"ctrl+n"});
  ASSERT_TRUE(until([&] { return u.inspect()["documents"].size() == 2 && u.inspect()["backstage"].is_null(); }))
      << u.inspect()["documents"] << u.inspect()["backstage"];
  u.type("Second");
  u.keys({"Return"});
  ASSERT_TRUE(until([&] { return u.cell("A1")["value"] == "Second"; })) << u.cell("A1");
  std::this_thread::sleep_for(300ms);
  for (const fs::path& dir : {folder, u.p.home()})
    for (const auto& f : fs::directory_iterator(dir)) EXPECT_EQ(f.path().filename().string().find("Second"), std::string::npos) << f.path();
  const json docs = u.inspect()["documents"];
  EXPECT_EQ(docs, json::parse(R"([{"dirty": true, "title": "Book1"}, {"dirty": true, "title": "Book2"}])")) << docs;
  EXPECT_TRUE(u.inspect()["backstage"].is_null());
}

// Keys typed while a file picker holds the window went to the picker: once it is
// cancelled, none of them lands in the sheet.
TEST(RealInputPicker, KeysTypedWhileThePickerRunsAreDropped) {
  if (!std::getenv("TALLYMOR_EXE")) GTEST_SKIP() << "TALLYMOR_EXE must name the program";
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  // Open for six seconds, then cancelled; a file says while it is up.
  Person u("#!/bin/sh\n: > \"$HOME/picker-up\"\n/bin/sleep 6\n/bin/rm -f \"$HOME/picker-up\"\nexit 1\n");
  ASSERT_TRUE(u.start()) << u.p.stderr_text();
  const fs::path up = u.p.home() / "picker-up";
  u.keys({"ctrl+s"});
  ASSERT_TRUE(until([&] { return fs::exists(up); }));
  u.type("typed while picker open");
  u.keys({"Return"});
  // All of it was typed while the picker was up.
  ASSERT_TRUE(fs::exists(up));
  ASSERT_TRUE(until([&] { return !fs::exists(up); }) || until([&] { return !fs::exists(up); }));
  std::this_thread::sleep_for(500ms);
  const json seen = u.inspect();
  EXPECT_TRUE(seen["edit"].is_null()) << seen["edit"];
  EXPECT_EQ(u.doc()["activeCell"], "A1");
  EXPECT_TRUE(u.cell("A1")["value"].is_null()) << u.cell("A1");
  EXPECT_TRUE(u.cell("A2")["value"].is_null()) << u.cell("A2");
  // The window takes typing again.
  u.type("After");
  u.keys({"Return"});
  EXPECT_TRUE(until([&] { return u.cell("A1")["value"] == "After"; })) << u.cell("A1");
  EXPECT_EQ(u.p.stderr_text().find("Assertion"), std::string::npos) << u.p.stderr_text();
  EXPECT_EQ(u.p.call("app.quit", {{"force", true}})["ok"], true);
  EXPECT_EQ(u.p.wait_exit(20s), 0);
}

// A CSV copy written from the path entry says what it is: a notice names the file and
// says only the active sheet's values went into it; the workbook stays unsaved.
TEST_F(RealInput, ACsvCopyFromThePathEntrySaysTheWorkbookIsNotSaved) {
  u.type("Total");
  u.keys({"Return"});
  ASSERT_TRUE(until([&] { return u.cell("A1")["value"] == "Total"; }));
  u.keys({"ctrl+s"});
  ASSERT_TRUE(until([&] { return u.inspect()["pathEntry"].is_object(); })) << u.inspect()["backstage"];
  const fs::path file = u.p.home() / "data.csv";
  u.keys({"ctrl+a"});
  u.type(file.string());
  u.keys({"Return"});
  ASSERT_TRUE(until([&] { return fs::exists(file) && u.inspect()["backstage"].is_null(); })) << u.inspect()["pathEntry"];
  EXPECT_EQ(slurp(file).substr(0, 5), "Total");
  const json seen = u.inspect();
  EXPECT_EQ(seen["notice"], "Only the active sheet's values were written to \"data.csv\". The workbook itself is not saved.");
  EXPECT_EQ(seen["title"], "Book1 \u2014 Edited");
  EXPECT_EQ(seen["documents"][0]["dirty"], true);
}

// Keeps what the window shows under test-artifacts, for a person to look at.
void keep_shot(Person& u, const std::string& name) {
#ifdef TALLYMOR_ARTIFACTS_DIR
  fs::create_directories(TALLYMOR_ARTIFACTS_DIR);
  u.p.call("ui.screenshot", {{"path", std::string(TALLYMOR_ARTIFACTS_DIR) + "/" + name + ".png"}});
#endif
}

// Keys of their own on the X server for the characters of a text (as for é above), so
// xdotool types them as a keyboard of that language does; taken off again at the end.
class CharacterKeys {
 public:
  explicit CharacterKeys(std::u32string_view text) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    std::vector<KeySym> wanted;
    for (char32_t c : text) {
      const KeySym sym = 0x01000000 | static_cast<KeySym>(c);
      if (c != U' ' && XKeysymToKeycode(d, sym) == 0 && std::find(wanted.begin(), wanted.end(), sym) == wanted.end())
        wanted.push_back(sym);
    }
    int lo = 0, hi = 0, per = 0;
    XDisplayKeycodes(d, &lo, &hi);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(lo), hi - lo + 1, &per);
    std::size_t next = 0;
    // Two characters a key, the second with Shift.
    for (int code = hi; map && code >= lo && next < wanted.size(); --code) {
      const KeySym* syms = map + static_cast<std::ptrdiff_t>(code - lo) * per;
      if (!std::all_of(syms, syms + per, [](KeySym k) { return k == NoSymbol; })) continue;
      KeySym pair[2] = {wanted[next], next + 1 < wanted.size() ? wanted[next + 1] : wanted[next]};
      XChangeKeyboardMapping(d, code, 2, pair, 1);
      codes_.push_back(code);
      next += 2;
    }
    if (map) XFree(map);
    XSync(d, False);
    XCloseDisplay(d);
    bound_ = next >= wanted.size();
  }
  ~CharacterKeys() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    KeySym none[2] = {NoSymbol, NoSymbol};
    for (int code : codes_) XChangeKeyboardMapping(d, code, 2, none, 1);
    XSync(d, False);
    XCloseDisplay(d);
  }
  CharacterKeys(const CharacterKeys&) = delete;
  CharacterKeys& operator=(const CharacterKeys&) = delete;
  bool bound() const { return bound_; }

 private:
  std::vector<int> codes_;
  bool bound_ = false;
};

// Arabic and Devanagari typed into cells draw shaped: the letters of an Arabic word join
// into one stroke (the same letters typed apart stand in four pieces), and ra with virama
// before ka becomes the small mark above ka (repha), so the pair is no wider than ka
// alone, where drawn letter by letter it is nearly two letters wide. Arabic lines up at
// its cell's right edge, as a right-to-left text does. "नमस्ते" and
// "سلام عليكم" stand below them for a person to look at. Rows between stay empty, so no
// text reaches into another's row.
TEST_F(RealInput, ArabicAndDevanagariTypedInCellsDrawShaped) {
  const struct {
    const char* cell;
    const char* text;
  } typed[] = {{"A1", "محمد"}, {"A3", "م ح م د"}, {"A5", "र्क"}, {"A7", "क"}, {"A9", "नमस्ते"}, {"A11", "سلام عليكم"}};
  const CharacterKeys keys(U"محمدर्कनमस्तेسلامعليكم");
  ASSERT_TRUE(keys.bound());
  for (const auto& t : typed) {
    u.enter_at(t.cell, t.text, "60");
    ASSERT_TRUE(until([&] { return u.cell(t.cell)["value"] == t.text; })) << t.cell << " " << u.cell(t.cell);
  }
  u.p.call("selection.set", {{"range", "H20"}});
  std::this_thread::sleep_for(400ms);
  const fs::path shot_path = u.p.home() / "scripts.png";
  ASSERT_EQ(u.p.call("ui.screenshot", {{"path", shot_path.string()}})["ok"], true);
  keep_shot(u, "shaped_cells");
  const std::string bytes = slurp(shot_path);
  auto img = ui::platform::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(img.has_value()) << img.error();
  const json grid = u.inspect()["grid"];
  ASSERT_TRUE(grid.is_array());
  // Columns of a row's band (three cells wide, for text running over) holding ink.
  auto inked_columns = [&](int row) {
    std::vector<bool> cols;
    const int x0 = static_cast<int>(grid[0].get<float>()) + 1;
    const int y0 = static_cast<int>(grid[1].get<float>() + static_cast<float>(row) * Person::kRow) + 1;
    for (int x = x0; x < x0 + static_cast<int>(3 * Person::kColumn); ++x) {
      bool ink = false;
      for (int y = y0; y < y0 + static_cast<int>(Person::kRow) - 2; ++y)
        ink = ink || img->rgba[static_cast<std::size_t>((y * img->width + x) * 4)] < 190;
      cols.push_back(ink);
    }
    return cols;
  };
  auto pieces = [](const std::vector<bool>& cols) {
    int n = 0;
    for (std::size_t i = 0; i < cols.size(); ++i) n += cols[i] && (i == 0 || !cols[i - 1]);
    return n;
  };
  auto extent = [](const std::vector<bool>& cols) {
    auto first = std::find(cols.begin(), cols.end(), true);
    auto last = std::find(cols.rbegin(), cols.rend(), true);
    return first == cols.end() ? 0 : static_cast<int>(cols.rend() - last - (first - cols.begin()));
  };
  const auto word = inked_columns(0), apart = inked_columns(2), repha = inked_columns(4), ka = inked_columns(6);
  EXPECT_EQ(pieces(word), 1) << "the letters of محمد are not joined";
  EXPECT_GE(pieces(apart), 4);
  EXPECT_GT(extent(word), 10);
  EXPECT_GT(extent(ka), 4);
  EXPECT_GE(extent(repha), extent(ka));
  EXPECT_LT(extent(repha) * 10, extent(ka) * 13) << "र्क is drawn letter by letter";
  for (int row : {8, 10}) EXPECT_GT(extent(inked_columns(row)), 20) << "row " << row + 1;
  // Under General alignment Arabic stands at its cell's right edge, Devanagari at its left.
  auto first_ink = [](const std::vector<bool>& cols) { return std::find(cols.begin(), cols.end(), true) - cols.begin(); };
  EXPECT_GT(first_ink(word), 12);
  EXPECT_GT(first_ink(word) + extent(word), 40);
  EXPECT_LT(first_ink(ka), 6);
}

// Waits for a ribbon control or an open menu's row to show, then clicks it.
bool click_ribbon(Person& u, std::string_view list, const std::string& id) {
  std::optional<Point> at;
  if (!until([&] { return (at = u.ribbon_place(list, id)).has_value(); })) return false;
  u.click(*at);
  return true;
}

// A rectangle read back from the window ([x, y, width, height]) lies wholly inside it.
bool inside_window(const json& r, const json& window) {
  constexpr float kSlack = 0.5f;  // rows are laid out on fractional points
  return r.is_array() && r.size() == 4 && r[0].get<float>() >= -kSlack && r[1].get<float>() >= -kSlack &&
         r[0].get<float>() + r[2].get<float>() <= window[0].get<float>() + kSlack &&
         r[1].get<float>() + r[3].get<float>() <= window[1].get<float>() + kSlack;
}

// Everything open over the frame, and every row reported under `prefix`, lies inside the
// window; the first rectangle that does not, when one does not.
std::optional<json> outside_window(const json& seen, std::string_view prefix) {
  const json window = seen.value("window", json());
  for (const auto& r : seen.value("popups", json::array()))
    if (!inside_window(r, window)) return r;
  for (const auto& e : seen.value("accessible", json::array()))
    if (e["id"].get<std::string>().starts_with(prefix) && !inside_window(e["rect"], window)) return e;
  const json ribbon = seen.value("ribbon", json::object());
  for (const auto& e : ribbon.value("rows", json::array()))
    if (prefix.empty() && !inside_window(e["rect"], window)) return e;
  return std::nullopt;
}

// The cell menu stands wholly inside the window wherever the right click was: in the last
// visible row, at the right edge, in a short window; Format Cells…, its lowest row but
// three, opens by a click.
TEST_F(RealInput, TheCellMenuStandsInsideTheWindowWhereverItOpens) {
  struct Case {
    const char* where;
    int height;        // the window's height for the case; 0 keeps it
    float from_right;  // how far left of the cells' right edge, in points
    float from_bottom;
  };
  const Case cases[] = {
      {"last visible row", 0, 600, 8},
      {"near the right edge", 0, 30, 200},
      {"last visible row near the right edge", 0, 30, 8},
      {"last row of a 600-px window", 600, 400, 8},
  };
  const json start = u.inspect()["window"];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    if (c.height) {
      u.p.call("ui.resize", {{"width", start[0]}, {"height", c.height}});
      ASSERT_TRUE(until([&] { return u.inspect()["window"][1] == c.height; })) << u.inspect()["window"];
    }
    json grid;
    ASSERT_TRUE(until([&] { return (grid = u.inspect()["grid"]).is_array(); }));
    const Point at{grid[0].get<float>() + grid[2].get<float>() - c.from_right,
                   grid[1].get<float>() + grid[3].get<float>() - c.from_bottom};
    u.move(at);
    xdotool({"click", "3"});
    std::optional<Point> format_cells;
    ASSERT_TRUE(until([&] { return (format_cells = u.item("grid_menu/Format Cells\u2026")).has_value(); }));
    json seen;
    // The menu is placed by its size as laid out, which it has once drawn.
    EXPECT_TRUE(until([&] {
      seen = u.inspect();
      return !outside_window(seen, "grid_menu/") && !seen["popups"].empty();
    })) << "outside the window " << seen["window"] << ": " << outside_window(seen, "grid_menu/").value_or(json());
    keep_shot(u, std::string("cell_menu_") + std::to_string(&c - cases));
    format_cells = u.item("grid_menu/Format Cells\u2026");
    ASSERT_TRUE(format_cells);
    u.click(*format_cells);
    EXPECT_TRUE(until([&] { return u.dialog()["name"] == "formatCells"; })) << u.dialog();
    u.keys({"Escape"});
    EXPECT_TRUE(until([&] { return u.dialog().is_null(); }));
  }
}

// A names list taller than the window is cut to it and scrolls with the wheel and the
// arrow keys; the last name, reached so, goes to its cell by a click.
TEST_F(RealInput, ANamesListTallerThanTheWindowScrolls) {
  for (int n = 1; n <= 40; ++n) {
    char name[12];
    std::snprintf(name, sizeof name, "Item%02d", n);
    ASSERT_EQ(u.p.call("engine.execute", {{"command", "formulas.defineName"},
                                          {"params", {{"name", name}, {"refersTo", "=Sheet1!$B$" + std::to_string(n)}}}})["ok"],
              true);
  }
  u.p.call("ui.resize", {{"width", 1000}, {"height", 600}});
  ASSERT_TRUE(until([&] { return u.inspect()["window"][1] == 600; })) << u.inspect()["window"];
  json bar;
  ASSERT_TRUE(until([&] { return (bar = u.inspect()["regions"]["formulaBar"]).is_array(); }));
  u.click({bar[0].get<float>() + 8 + 109, bar[1].get<float>() + 15});
  ASSERT_TRUE(until([&] { return u.item("name_box_list/Item01").has_value(); }));
  json seen;
  EXPECT_TRUE(until([&] {
    seen = u.inspect();
    return !outside_window(seen, "name_box_list/") && !seen["popups"].empty();
  })) << "outside the window " << seen["window"] << ": " << outside_window(seen, "name_box_list/").value_or(json());
  EXPECT_FALSE(u.item("name_box_list/Item40").has_value());
  // The wheel over the list brings the last names up.
  u.move(*u.item("name_box_list/Item05"));
  for (int i = 0; i < 10; ++i) xdotool({"click", "5"});
  ASSERT_TRUE(until([&] { return u.item("name_box_list/Item40").has_value(); }));
  EXPECT_FALSE(u.item("name_box_list/Item01").has_value());
  // The arrow keys too, a row at a time.
  for (int i = 0; i < 40; ++i) u.keys({"Up"});
  ASSERT_TRUE(until([&] { return u.item("name_box_list/Item01").has_value(); }));
  EXPECT_FALSE(u.item("name_box_list/Item40").has_value());
  for (int i = 0; i < 40; ++i) u.keys({"Down"});
  ASSERT_TRUE(until([&] { return u.item("name_box_list/Item40").has_value(); }));
  seen = u.inspect();
  EXPECT_FALSE(outside_window(seen, "name_box_list/")) << outside_window(seen, "name_box_list/").value_or(json());
  keep_shot(u, "names_list_scrolled");
  u.click(*u.item("name_box_list/Item40"));
  EXPECT_TRUE(until([&] { return u.doc()["activeCell"] == "B40"; })) << u.doc()["activeCell"];
}

// A title-bar menu taller than the room under its button is cut to the window and scrolls
// with the arrow keys (taking the highlight down) and the wheel; its last row, reached so,
// acts by a click.
TEST_F(RealInput, ATitleBarMenuTallerThanTheWindowScrolls) {
  u.p.call("ui.resize", {{"width", 1000}, {"height", 300}});
  ASSERT_TRUE(until([&] { return u.inspect()["window"][1] == 300; })) << u.inspect()["window"];
  json edit;
  ASSERT_TRUE(until([&] { return (edit = u.inspect()["menus"]["Edit"]).is_array(); }));
  u.click({edit[0].get<float>() + edit[2].get<float>() / 2, edit[1].get<float>() + edit[3].get<float>() / 2});
  ASSERT_TRUE(until([&] { return u.ribbon_place("rows", "Undo").has_value(); }));
  json seen;
  auto row_inside = [&](const char* label) {
    seen = u.inspect();
    for (const auto& r : seen["ribbon"]["rows"])
      if (r["label"] == label) return inside_window(r["rect"], seen["window"]);
    return false;
  };
  // The menu itself stands inside the window; its last rows lie past its bottom.
  EXPECT_TRUE(until([&] {
    seen = u.inspect();
    return !seen["popups"].empty() && std::all_of(seen["popups"].begin(), seen["popups"].end(),
                                                  [&](const json& r) { return inside_window(r, seen["window"]); });
  })) << seen["popups"] << " in " << seen["window"];
  EXPECT_FALSE(row_inside("Go To\u2026"));
  for (int i = 0; i < 24; ++i) u.keys({"Down"});
  EXPECT_TRUE(until([&] { return row_inside("Go To\u2026"); }));
  EXPECT_FALSE(row_inside("Undo"));
  // The wheel scrolls it back.
  u.move(*u.ribbon_place("rows", "Go To\u2026"));
  for (int i = 0; i < 6; ++i) xdotool({"click", "4"});
  EXPECT_TRUE(until([&] { return row_inside("Undo"); }));
  for (int i = 0; i < 6; ++i) xdotool({"click", "5"});
  ASSERT_TRUE(until([&] { return row_inside("Go To\u2026"); }));
  keep_shot(u, "title_bar_menu_scrolled");
  u.click(*u.ribbon_place("rows", "Go To\u2026"));
  EXPECT_TRUE(until([&] { return u.dialog()["name"] == "goTo"; })) << u.dialog();
}

// The title bar's menus hang inside the window when they open at its right edge, and the
// View menu's Display Theme submenu opens leftward there; a row of it acts by a click.
TEST_F(RealInput, TitleBarMenusAndTheirSubmenuStayInsideAtTheRightEdge) {
  // As narrow as the window goes: the Format and View menus' buttons stand near its right
  // edge, with no room for the menus right of them.
  json shown;
  ASSERT_TRUE(until([&] { return (shown = u.inspect()["menus"]).contains("View"); })) << shown;
  u.p.call("ui.resize", {{"width", 200}, {"height", 700}});
  ASSERT_TRUE(until([&] { return u.inspect()["window"][1] == 700; })) << u.inspect()["window"];
  auto menu_button = [&](const std::string& title) -> std::optional<Point> {
    const json r = u.inspect()["menus"][title];
    if (!r.is_array()) return std::nullopt;
    return Point{r[0].get<float>() + r[2].get<float>() / 2, r[1].get<float>() + r[3].get<float>() / 2};
  };
  for (const char* title : {"Format", "View"}) {
    SCOPED_TRACE(title);
    auto button = menu_button(title);
    ASSERT_TRUE(button);
    u.click(*button);
    const char* row = std::string_view(title) == "Format" ? "Cells\u2026" : "Display Theme";
    ASSERT_TRUE(until([&] { return u.ribbon_place("rows", row).has_value(); }));
    json seen;
    EXPECT_TRUE(until([&] {
      seen = u.inspect();
      return !outside_window(seen, "") && !seen["popups"].empty();
    })) << "outside the window " << seen["window"] << ": " << outside_window(seen, "").value_or(json());
    if (std::string_view(title) == "Format") {
      keep_shot(u, "title_bar_format_menu");
      u.click(*u.ribbon_place("rows", row));
      EXPECT_TRUE(until([&] { return u.dialog()["name"] == "formatCells"; })) << u.dialog();
      u.keys({"Escape"});
      EXPECT_TRUE(until([&] { return u.dialog().is_null(); }));
      continue;
    }
    // The submenu opens when its row is pointed at.
    u.move(*u.ribbon_place("rows", row));
    ASSERT_TRUE(until([&] { return u.ribbon_place("rows", "Dark").has_value(); }));
    EXPECT_TRUE(until([&] {
      seen = u.inspect();
      return !outside_window(seen, "") && seen["popups"].size() >= 2;
    })) << "outside the window " << seen["window"] << ": " << outside_window(seen, "").value_or(json());
    keep_shot(u, "title_bar_submenu");
    const json before = u.inspect()["ui"];
    u.click(*u.ribbon_place("rows", "Dark"));
    EXPECT_TRUE(until([&] { return u.inspect()["ui"]["dark"] == true; })) << before << " then " << u.inspect()["ui"];
  }

  // A ribbon drop-down at the window's right edge, and its submenu: Home > Conditional
  // Formatting > Highlight Cells Rules, whose row then opens its dialog.
  u.p.call("ui.resize", {{"width", 960}, {"height", 700}});
  ASSERT_TRUE(until([&] { return u.inspect()["window"][0] == 960; })) << u.inspect()["window"];
  ASSERT_TRUE(click_ribbon(u, "controls", "home.conditionalFormat"));
  std::optional<Point> highlight;
  ASSERT_TRUE(until([&] { return (highlight = u.ribbon_place("rows", "Highlight Cells Rules")).has_value(); }));
  u.move(*highlight);
  ASSERT_TRUE(until([&] { return u.ribbon_place("rows", "Greater Than\u2026").has_value(); }));
  json seen;
  EXPECT_TRUE(until([&] {
    seen = u.inspect();
    return !outside_window(seen, "") && seen["popups"].size() >= 2;
  })) << "outside the window " << seen["window"] << ": " << outside_window(seen, "").value_or(json());
  keep_shot(u, "ribbon_submenu");
  ASSERT_TRUE(click_ribbon(u, "rows", "Greater Than\u2026"));
  EXPECT_TRUE(until([&] { return u.dialog()["name"] == "cfQuick"; })) << u.dialog();
}

// A chart inserted from the ribbon's Column menu by a click is the object selected: the
// Chart Design tab is offered and Delete takes the chart away, not the cells.
TEST_F(RealInput, AChartInsertedFromTheRibbonIsSelected) {
  const char* rows[][2] = {{"Item", "Cost"}, {"Rent", "900"}, {"Food", "400"}, {"Fuel", "120"}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 2; ++c)
      u.p.call("cell.set", {{"cell", std::string(1, "AB"[c]) + std::to_string(r + 1)}, {"input", rows[r][c]}});
  u.p.call("selection.set", {{"range", "A1:B4"}});
  auto tab = [&](const std::string& label) { return u.ribbon_tab(label); };
  std::optional<Point> insert_tab;
  ASSERT_TRUE(until([&] { return (insert_tab = tab("Insert")).has_value(); })) << u.inspect()["ribbon"]["tabs"];
  u.click(*insert_tab);
  ASSERT_TRUE(click_ribbon(u, "controls", "insert.chart.column"));
  ASSERT_TRUE(click_ribbon(u, "rows", "Clustered Column"));
  json chart;
  ASSERT_TRUE(until([&] { return !(chart = u.inspect()["selectedChart"]).is_null(); })) << u.p.call("engine.journal")["result"];
  EXPECT_TRUE(until([&] { return tab("Chart Design").has_value(); }));
  keep_shot(u, "chart_inserted_selected");
  // Delete acts on the chart.
  u.keys({"Delete"});
  EXPECT_TRUE(until([&] { return u.inspect()["selectedChart"].is_null(); }));
  EXPECT_TRUE(until([&] { return !tab("Chart Design").has_value(); }));
  EXPECT_EQ(u.cell("B2")["value"], 900);
  // The workbook as the program holds it has no chart left.
  const json r = u.p.call("engine.execute", {{"command", "file.saveBytes"}, {"params", {{"format", "json"}}}})["result"];
  engine::Session s;
  ASSERT_TRUE(r.is_object() && s.run("file.open", json{{"name", "charts.json"}, {"base64", r["base64"]}}) && s.doc());
  EXPECT_TRUE(s.doc()->workbook->sheets.front()->charts.empty());
}

// Ctrl+P with no program to open the PDF, or one that fails, says so, with the written
// file's path, and offers to save it elsewhere.
TEST_F(RealInput, PrintingWithoutAWorkingOpenerSaysWhereThePdfIs) {
  u.click(*u.cell_centre(0, 0));
  u.type("Budget");
  u.keys({"Return"});
  ASSERT_TRUE(until([&] { return u.cell("A1")["value"] == "Budget"; }));
  // The text names the file between quotes.
  auto written = [](const std::string& text) {
    const auto a = text.find('"'), b = text.rfind('"');
    return a == std::string::npos || b <= a ? std::string() : text.substr(a + 1, b - a - 1);
  };
  struct Case {
    const char* opener;  // the script standing for xdg-open; none when empty
    const char* says;
  };
  const Case cases[] = {
      {"", "No program to open the PDF is installed."},
      {"exit 4", "The PDF could not be opened: the program chosen to open it failed."},
  };
  std::vector<std::string> files;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const fs::path opener = u.p.home() / "bin" / "xdg-open";
    if (*c.opener) {
      std::ofstream(opener) << "#!/bin/sh\n" << c.opener << "\n";
      fs::permissions(opener, fs::perms::owner_all);
    }
    u.keys({"ctrl+p"});
    json message;
    ASSERT_TRUE(until([&] { return !(message = u.inspect()["message"]).is_null(); }));
    EXPECT_EQ(message["title"], "Print");
    const std::string text = message["text"];
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    const std::string path = written(text);
    files.push_back(path);
    keep_shot(u, "print_failed_" + std::to_string(files.size()));
    EXPECT_TRUE(path.find("Tallymor print") != std::string::npos) << text;
    EXPECT_TRUE(slurp(path).starts_with("%PDF-")) << path;
    // Save a Copy…: without a file picker, the File view asks where, as a PDF.
    std::optional<Point> save;
    ASSERT_TRUE(until([&] { return (save = u.item("message_box/ok")).has_value(); }));
    u.click(*save);
    EXPECT_TRUE(until([&] { return u.inspect()["backstage"] == "saveAs" && !u.inspect()["pathEntry"].is_null(); }))
        << u.inspect()["backstage"];
    if (files.size() == 1) {
      const fs::path kept = u.p.home() / "Budget printout.pdf";
      u.keys({"ctrl+a"});
      u.type(kept.string());
      u.keys({"KP_Enter"});
      EXPECT_TRUE(until([&] { return fs::exists(kept) && u.inspect()["backstage"].is_null(); }));
      EXPECT_TRUE(slurp(kept).starts_with("%PDF-"));
    } else {
      u.keys({"Escape", "Escape"});
      EXPECT_TRUE(until([&] { return u.inspect()["backstage"].is_null(); }));
    }
  }
  for (const auto& f : files)
    if (!f.empty()) fs::remove(f);
}

// Two ribbon buttons clicked back to back, read as they come and read in one go (the
// program stopped while both are sent): each acts where it was clicked, in turn, 20 of 20.
// The window system's pointer is where the second click left it by the time the first
// is read, so each button event must keep its own place.
TEST_F(RealInput, TwoRibbonClicksSentBackToBackBothAct) {
  u.p.call("ui.ribbon", {{"tab", "Home"}});
  std::optional<Point> bold, italic;
  ASSERT_TRUE(until([&] { return (bold = u.last_control("home.bold")) && (italic = u.last_control("home.italic")); }));
  auto at = [](float v) { return std::to_string(std::lround(v)); };
  auto font = [&] { return u.cell("A1")["style"]["font"]; };
  auto last_two = [&] {
    const json j = u.p.call("engine.journal")["result"];
    return j.size() < 2 ? json() : json{j[j.size() - 2]["command"], j.back()["command"]};
  };
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "read in one go" : "as they come");
    int wrong = 0;
    std::string seen;
    for (int i = 0; i < 20; ++i) {
      u.p.call("selection.set", {{"range", "A1"}});
      u.p.call("edit.clearFormats", json::object());
      if (stopped) ::kill(u.p.pid(), SIGSTOP);
      xdotool({"mousemove", at(bold->x), at(bold->y), "click", "1", "mousemove", at(italic->x), at(italic->y), "click", "1"});
      if (stopped) ::kill(u.p.pid(), SIGCONT);
      if (!until([&] { return font().value("bold", false) && font().value("italic", false); }) ||
          last_two() != json{"home.bold", "home.italic"}) {
        ++wrong;
        seen += " " + font().dump() + " " + last_two().dump();
      }
    }
    EXPECT_EQ(wrong, 0) << "20 pairs; A1's font and the last two commands after them:" << seen;
  }
}


// Column AutoComplete proposes a value of the column, and a person can decline it:
// Delete or Backspace on the proposal leaves what was typed, so a value that begins
// another ("Pen" under "Pencil") can be entered. A refused formula names what was typed.
TEST_F(RealInput, AColumnProposalCanBeDeclinedAndARefusedFormulaNamesTheTypedText) {
  const char* column[] = {"Éclairé", "Item", "Pencil", "Paper", "Ruler", "Glue"};  // B3:B8
  for (int i = 0; i < 6; ++i) u.p.call("cell.set", {{"cell", "B" + std::to_string(i + 3)}, {"input", column[i]}});
  struct Case {
    const char* name;
    const char* typed;
    std::vector<std::string> keys;  // between the typing and Return
    bool one_go;                    // typed and keys read by the program in one go
    const char* written;
  };
  const Case cases[] = {
      {"taken", "Pen", {}, false, "Pencil"},
      {"Delete declines", "Pen", {"Delete"}, false, "Pen"},
      {"Backspace declines", "Pen", {"BackSpace"}, false, "Pen"},
      {"Backspace read with the typing", "Pen", {"BackSpace"}, true, "Pen"},
      {"typing proposes again", "Pen", {"Delete", "c"}, false, "Pencil"},
      {"accented", "Écl", {"BackSpace"}, false, "Écl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u.p.call("cell.set", {{"cell", "B9"}, {"input", ""}});
    u.p.call("selection.set", {{"range", "B9"}});
    if (c.one_go) ::kill(u.p.pid(), SIGSTOP);
    u.type(c.typed);
    if (!c.one_go) {
      ASSERT_TRUE(until([&] { return u.inspect()["edit"]["text"] == c.typed; })) << u.inspect()["edit"];
    }
    for (const auto& k : c.keys) xdotool({"key", k});
    if (c.one_go) ::kill(u.p.pid(), SIGCONT);
    u.keys({"Return"});
    EXPECT_TRUE(until([&] { return u.cell("B9")["value"] == c.written; })) << u.cell("B9");
    ASSERT_TRUE(until([&] { return u.inspect()["edit"].is_null(); })) << u.inspect()["edit"];
  }

  // "=1+" is refused for what it lacks, not for a ")" added while trying to close it.
  u.p.call("selection.set", {{"range", "D2"}});
  u.type("=1+");
  ASSERT_TRUE(until([&] { return u.inspect()["edit"]["text"] == "=1+"; })) << u.inspect()["edit"];
  u.keys({"Return"});
  ASSERT_TRUE(until([&] { return u.inspect()["message"].is_object(); })) << u.inspect()["message"];
  const std::string said = u.inspect()["message"]["text"];
  EXPECT_TRUE(said.starts_with("There's a problem with this formula: ")) << said;
  EXPECT_EQ(said.find(')'), std::string::npos) << said;
  EXPECT_EQ(u.inspect()["edit"]["text"], "=1+");
}

// With TALLYMOR_OWN_DISPLAY set, the cases run on an X server of their own, started here.
// The server picks a free display number itself, so it needs no other test's server to
// be out of the way.
class OwnDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!std::getenv("TALLYMOR_OWN_DISPLAY")) return;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    server_ = Child({{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1000x24", "-noreset",
                      "-nolisten", "tcp"},
                     {},
                     {},
                     fds[0]});
    const bool spawned = server_.pid() > 0;
    ::close(fds[1]);
    std::string number;
    pollfd in{fds[0], POLLIN, 0};
    char c = 0;
    while (spawned && number.find('\n') == std::string::npos && ::poll(&in, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1)
      number += c;
    ::close(fds[0]);
    if (!number.empty() && number.back() == '\n') number.pop_back();
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  void TearDown() override { server_.end(SIGTERM); }

 private:
  Child server_;  // ends with the test process, however it ends
};
[[maybe_unused]] const auto* const own_display = ::testing::AddGlobalTestEnvironment(new OwnDisplay);

// Whatever a person types reaches the entry as typed: each press gives the character its
// key had when it was pressed, at any pace and in any script, also when the typing program
// binds each character to a spare key for a moment and the window reads the press after
// the key was bound to the next one.
class RealTyping : public RealInput {
 protected:
  // Types each text into its own cell of column `col` (rows 1 on), or into the formula
  // bar with that cell active, then Return; the entries that came out otherwise, as
  // " cell: value".
  std::string enter_all(const std::vector<std::string>& texts, const std::string& col, const std::string& delay,
                        bool formula_bar) {
    std::string wrong;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string ref = col + std::to_string(i + 1);
      if (formula_bar) {
        u.p.call("selection.set", {{"range", ref}});
        const json bar = u.inspect()["regions"]["formulaBar"];
        if (!bar.is_array()) return " no formula bar";
        u.click(Point{bar[0].get<float>() + bar[2].get<float>() / 2, bar[1].get<float>() + bar[3].get<float>() / 2});
        if (!until([&] { return u.inspect()["edit"]["formulaBar"] == true; })) return " the formula bar takes no entry";
        xdotool({"type", "--delay", delay, texts[i]});
        xdotool({"key", "--delay", delay, "Return"});
      } else {
        u.enter_at(ref, texts[i], delay);
      }
      if (!until([&] { return u.cell(ref)["value"] == texts[i]; })) wrong += " " + ref + ": " + u.cell(ref)["value"].dump();
    }
    return wrong;
  }
};

// `count` texts of `length` characters drawn from `pool` (UTF-8), each beginning with a
// capital so that none reads as a number or a formula; the same for the same seed.
std::vector<std::string> mixed_texts(std::u32string_view pool, int count, int length, unsigned seed) {
  std::vector<std::string> out;
  unsigned state = seed;
  auto next = [&] { return (state = state * 1103515245u + 12345u) >> 8; };
  for (int i = 0; i < count; ++i) {
    std::string t(1, static_cast<char>('A' + next() % 26));
    for (int k = 1; k < length; ++k) core::text::append_utf8(t, pool[next() % pool.size()]);
    // No space at the end: a cell keeps it, but a reader could not see it.
    if (t.back() == ' ') t.back() = 'x';
    out.push_back(std::move(t));
  }
  return out;
}

// 200 characters (capitals, digits, punctuation, accented letters, € and ß) in 10 entries
// of 20, typed at 12 and at 20 ms a key into cells and into the formula bar: with the
// letters on keys of their own; bound by xdotool for a moment; and so with the program
// slowed down.
TEST_F(RealTyping, MixedCharactersArriveExactlyAtAnyPace) {
  const std::u32string_view pool = U"aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789.,;:!?()&%$#@*+/-_[] \u00e9\u00fc\u00f1\u00df\u20ac\u00e6\u00f8\u0142\u0153";
  enum class Keys { Own, Moment, MomentSlowed };
  std::string failed;
  int column = 0;
  unsigned seed = 7;
  for (const Keys keys : {Keys::Own, Keys::Moment, Keys::MomentSlowed}) {
    std::optional<CharacterKeys> own;
    std::optional<Slowed> slow;
    if (keys == Keys::Own) {
      own.emplace(U"\u00e9\u00fc\u00f1\u00df\u20ac\u00e6\u00f8\u0142\u0153");
      ASSERT_TRUE(own->bound());
    } else {
      ASSERT_TRUE(unbind_accented_letters());
    }
    if (keys == Keys::MomentSlowed) {
      slow.emplace(u.p.pid());
      ASSERT_EQ(slow->error(), "");
    }
    const char* name = keys == Keys::Own ? "own keys" : keys == Keys::Moment ? "bound for a moment" : "bound for a moment, slowed";
    for (const char* delay : {"12", "20"})
      for (const bool bar : {false, true}) {
        const std::string col(1, static_cast<char>('A' + column++));
        const std::string wrong = enter_all(mixed_texts(pool, 10, 20, seed++), col, delay, bar);
        if (!wrong.empty())
          failed += std::string("\n") + name + ", " + delay + " ms, " + (bar ? "formula bar" : "cells") + ":" + wrong;
      }
  }
  EXPECT_EQ(failed, "");
  EXPECT_TRUE(bind_accented_letters());
}

// Words of scripts whose letters a Latin keyboard lacks, each letter bound by xdotool to a
// spare key for a moment, typed at 80 ms a key: Devanagari and Thai with their vowel
// signs and viramas, Arabic and Hebrew.
TEST_F(RealTyping, WordsOfEveryScriptArriveExactly) {
  const struct {
    const char* script;
    std::vector<std::string> words;
  } scripts[] = {
      {"Devanagari", {"क्षत्रिय नमस्ते", "हिन्दी", "विद्यालय", "स्वतन्त्रता", "प्रकाश"}},
      {"Thai", {"ภาษาไทย", "สวัสดี", "ขอบคุณ", "ประเทศ", "โรงเรียน"}},
      {"Arabic", {"مرحبا", "السلام عليكم", "كتاب", "مدرسة", "شكرا"}},
      {"Hebrew", {"שלום", "תודה רבה", "ספר", "ירושלים", "מחשב"}},
  };
  std::string failed;
  int column = 0;
  for (const auto& s : scripts) {
    const std::string wrong = enter_all(s.words, std::string(1, static_cast<char>('A' + column++)), "80", false);
    if (!wrong.empty()) failed += std::string("\n") + s.script + ":" + wrong;
  }
  EXPECT_EQ(failed, "");
}

// A cell menu cut to a short window is worked from the keyboard as one that fits: Down
// highlights its first row and Down again the second, Return runs it (Copy); opened again,
// the arrows take the highlight down to its last row, out of sight until then, and Return
// runs that one.
TEST_F(RealInput, TheArrowKeysAndReturnWorkACutCellMenu) {
  u.p.call("ui.resize", {{"width", 1000}, {"height", 360}});
  ASSERT_TRUE(until([&] { return u.inspect()["window"][1] == 360; })) << u.inspect()["window"];
  const std::string text = "Grüße ไทย";
  u.p.call("cell.set", {{"cell", "B2"}, {"input", text}});
  auto open_menu = [&] {
    // By way of C3, so that the click on B2 is known to be taken before the right click.
    u.click(*u.cell_centre(2, 2));
    if (!until([&] { return u.doc()["activeCell"] == "C3"; })) return false;
    u.click(*u.cell_centre(1, 1));
    if (!until([&] { return u.doc()["activeCell"] == "B2"; })) return false;
    xdotool({"click", "3"});
    return until([&] { return u.item("grid_menu/Cut").has_value(); });
  };
  // The menu's box, and its last row's: cut, that row is not listed until reached.
  auto last_row_shown = [&] {
    const json seen = u.inspect();
    json box, row;
    for (const auto& r : seen["popups"]) box = r;
    for (const auto& e : seen["accessible"])
      if (e["id"] == "grid_menu/Link\u2026") row = e["rect"];
    return box.is_array() && row.is_array() &&
           row[1].get<float>() + row[3].get<float>() <= box[1].get<float>() + box[3].get<float>() + 0.5f;
  };
  ASSERT_TRUE(open_menu());
  EXPECT_FALSE(last_row_shown()) << u.inspect()["popups"];
  u.keys({"Down", "Down", "Return"});
  EXPECT_TRUE(until([&] { return u.inspect()["contextMenu"].is_null(); }));
  EXPECT_EQ(u.cell("B2")["value"], text);

  // B2 copied (not cut): the menu offers to insert the copied cells.
  ASSERT_TRUE(open_menu());
  EXPECT_TRUE(u.item("grid_menu/Insert Copied Cells\u2026").has_value());
  EXPECT_FALSE(last_row_shown());
  for (int i = 0; i < 24; ++i) u.keys({"Down"});
  EXPECT_TRUE(until(last_row_shown)) << u.inspect()["popups"];
  keep_shot(u, "cut_cell_menu_last_row");
  u.keys({"Return"});
  EXPECT_TRUE(until([&] { return u.dialog()["name"] == "insertLink"; })) << u.dialog();
  u.keys({"Escape"});
  EXPECT_TRUE(until([&] { return u.dialog().is_null(); }));
}

// A title-bar menu and a ribbon drop-down cut to a short window are worked from the
// keyboard as the cell menu is: Down, Down and Return run the second row; opened again, the
// arrows take the highlight to the last row, out of sight until then, and Return runs it.
TEST_F(RealInput, TheArrowKeysAndReturnWorkCutTitleBarAndRibbonMenus) {
  const struct {
    const char* name;
    int height;           // of the window, short enough to cut the menu
    const char* menu;     // a title-bar menu, or
    const char* tab;      // the ribbon tab and
    const char* control;  // the control opening the drop-down
    const char* last;     // the last row
    const char* second_command;
    json second_params;   // what the second row's command was given, where it tells the row
    const char* last_command;
    const char* last_dialog;
  } cases[] = {
      {"Edit menu", 300, "Edit", nullptr, nullptr, "Go To\u2026", "edit.redo", nullptr, nullptr, "goTo"},
      {"Borders", 360, nullptr, "Home", "home.borders/menu", "More Borders\u2026", "home.borders", {{"preset", "top"}}, nullptr,
       "formatCells"},
  };
  auto journal = [&] { return u.p.call("engine.journal")["result"]; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    u.p.call("ui.resize", {{"width", 1000}, {"height", c.height}});
    ASSERT_TRUE(until([&] { return u.inspect()["window"][1] == c.height; })) << u.inspect()["window"];
    // Something to redo: the Edit menu's second row is Redo.
    u.p.call("cell.set", {{"cell", "C3"}, {"input", "Ärger ক্ষ"}});
    u.p.call("engine.execute", {{"command", "edit.undo"}, {"params", json::object()}});
    u.p.call("selection.set", {{"range", "C3"}});
    auto open = [&] {
      if (c.tab) u.p.call("ui.ribbon", {{"tab", c.tab}});
      std::optional<Point> opener;
      if (!until([&] { return (opener = c.tab ? u.last_control(c.control) : u.menu_title(c.menu)).has_value(); })) return false;
      u.click(*opener);
      return until([&] { return !u.inspect()["ribbon"]["rows"].empty(); });
    };
    // Cut: the last row is not listed until the highlight brings it into the menu's box.
    auto last_shown = [&] {
      const json seen = u.inspect();
      json box, row;
      for (const auto& r : seen["popups"]) box = r;
      for (const auto& r : seen["ribbon"]["rows"])
        if (r["label"] == c.last) row = r["rect"];
      return box.is_array() && row.is_array() &&
             row[1].get<float>() + row[3].get<float>() <= box[1].get<float>() + box[3].get<float>() + 0.5f;
    };
    auto ran_since = [&](std::size_t before) {
      json ran = json::array();
      const json all = journal();
      for (std::size_t i = before; i < all.size(); ++i) ran.push_back(all[i]);
      return ran;
    };
    ASSERT_TRUE(open());
    EXPECT_FALSE(last_shown()) << u.inspect()["popups"];
    std::size_t before = journal().size();
    u.keys({"Down", "Down", "Return"});
    EXPECT_TRUE(until([&] { return u.inspect()["ribbon"]["rows"].empty(); })) << u.inspect()["ribbon"]["rows"];
    EXPECT_TRUE(until([&] { return journal().size() > before; }));
    json ran = ran_since(before);
    ASSERT_EQ(ran.size(), 1u) << ran;
    EXPECT_EQ(ran[0]["command"], c.second_command) << ran;
    if (!c.second_params.is_null()) {
      for (const auto& [key, value] : c.second_params.items()) EXPECT_EQ(ran[0]["params"][key], value) << ran;
    }

    ASSERT_TRUE(open());
    EXPECT_FALSE(last_shown());
    for (int i = 0; i < 24; ++i) u.keys({"Down"});
    EXPECT_TRUE(until(last_shown)) << u.inspect()["popups"];
    keep_shot(u, std::string("cut_menu_last_row_") + (c.tab ? "ribbon" : "title_bar"));
    before = journal().size();
    u.keys({"Return"});
    if (c.last_dialog) {
      EXPECT_TRUE(until([&] { return u.dialog()["name"] == c.last_dialog; })) << u.dialog();
      u.keys({"Escape"});
      EXPECT_TRUE(until([&] { return u.dialog().is_null(); }));
    } else {
      EXPECT_TRUE(until([&] { return journal().size() > before; }));
      ran = ran_since(before);
      ASSERT_FALSE(ran.empty());
      EXPECT_EQ(ran[0]["command"], c.last_command) << ran;
    }
    EXPECT_TRUE(until([&] { return u.inspect()["ribbon"]["rows"].empty(); })) << u.inspect()["ribbon"]["rows"];
  }
}

// ---- Cell text: a long wrapped cell, and the in-cell editor beside its cell ----------

// 32,767 characters in words of seven between blanks, nearly all of them different: Latin,
// Greek, Cyrillic, Armenian, Hebrew, Arabic, Devanagari, Bengali, Tamil, Thai, Georgian,
// symbols, kana, ideographs and Hangul.
std::string long_mixed_text() {
  static constexpr std::pair<char32_t, char32_t> kBlocks[] = {
      {0x21, 0x7E},     {0xA1, 0x24F},   {0x370, 0x3FF},   {0x400, 0x52F},   {0x531, 0x58A},   {0x5D0, 0x5EA},
      {0x620, 0x64A},   {0x904, 0x939},  {0x985, 0x9B9},   {0xB85, 0xBB9},   {0xE01, 0xE30},   {0x10A0, 0x10FF},
      {0x1E00, 0x1FFF}, {0x2100, 0x22FF}, {0x3041, 0x30FF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}};
  std::vector<char32_t> pool;
  for (const auto& [a, b] : kBlocks)
    for (char32_t c = a; c <= b; ++c) pool.push_back(c);
  std::string text;
  for (std::size_t n = 0, k = 0; n < 32'767; ++n) {
    if (n % 8 == 7)
      text += ' ';
    else
      core::text::append_utf8(text, pool[k++ % pool.size()]);
  }
  return text;
}

// Row heights of the first sheet in sheet pixels, as the program holds them.
std::vector<float> row_heights(Person& u, std::uint32_t rows) {
  const json r = u.p.call("engine.execute", {{"command", "file.saveBytes"}, {"params", {{"format", "json"}}}})["result"];
  engine::Session s;
  std::vector<float> out;
  if (!r.is_object() || !s.run("file.open", json{{"name", "rows.json"}, {"base64", r["base64"]}}) || !s.doc()) return out;
  for (std::uint32_t i = 0; i < rows; ++i) out.push_back(s.doc()->workbook->sheets.front()->row_height(i));
  return out;
}

class RealCellText : public RealInput {};


// The load over the last minute: past one runnable task a core, every frame waits its
// turn, and a frame's time says more about the machine than about the program.
double machine_load() {
  double load = 0;
  std::ifstream f("/proc/loadavg");
  return f >> load ? load : 0;
}
bool machine_has_room() { return machine_load() < std::max(1u, std::thread::hardware_concurrency()); }

// A wrapped cell of 32,767 characters of many scripts answers at once and scrolls frame by
// frame: it is laid out in one pass and only the lines in sight are drawn.
TEST_F(RealCellText, ALongWrappedCellAnswersAtOnceAndScrollsSmoothly) {
  ASSERT_EQ(u.p.call("home.columnWidth", {{"cols", "A:A"}, {"width", 300}})["ok"], true);
  ASSERT_EQ(u.p.call("home.wrapText", {{"range", "A1"}})["ok"], true);
  const std::string text = long_mixed_text();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(u.p.call("cell.set", {{"cell", "A1"}, {"input", text}})["ok"], true);
  const double set = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const json seen = u.inspect();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (kTimedBuild) {
    EXPECT_LT(took, 2.0) << "cell.set took " << set << " s, with ui.inspect " << took << " s";
  }
  ASSERT_TRUE(seen["grid"].is_array());
  EXPECT_EQ(u.cell("A1")["value"], text);
  keep_shot(u, "long_wrapped_cell");
  // The wheel over the cell: each frame that scrolls reports its time.
  u.move({seen["grid"][0].get<float>() + 100, seen["grid"][1].get<float>() + 100});
  std::string slow;
  double slowest = 0;
  for (int step = 0; step < 6; ++step) {
    const float before = u.inspect()["scroll"][1].get<float>();
    xdotool({"click", "5"});
    json after;
    ASSERT_TRUE(until([&] {
      after = u.inspect();
      return after["scroll"][1].get<float>() != before;
    })) << "step " << step;
    const double ms = after["perf"]["frameMs"].get<double>();
    slowest = std::max(slowest, ms);
    if (ms > 50) slow += " step " + std::to_string(step) + ": " + std::to_string(ms) + " ms";
  }
  if (kTimedBuild) {
    EXPECT_EQ(slow, "");
  }
  std::printf("cell.set %.3f s, answered in %.3f s; slowest scrolling frame %.1f ms\n", set, took, slowest);
}

// Where the ink of a band of the screen lies: its first and last column and row holding a
// dark grey or black pixel (the text; the editor's green frame and the grid's light lines
// are no ink).
struct Ink {
  int left = -1, right = -1, top = -1, bottom = -1;
  int height() const { return bottom - top + 1; }
};
Ink ink_in(const ui::platform::Image& img, int x0, int x1, int y0, int y1) {
  Ink ink;
  for (int y = std::max(y0, 0); y < std::min(y1, img.height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, img.width); ++x) {
      const std::uint8_t* q = &img.rgba[static_cast<std::size_t>((y * img.width + x) * 4)];
      const int hi = std::max({q[0], q[1], q[2]}), lo = std::min({q[0], q[1], q[2]});
      if (hi > 110 || hi - lo > 30) continue;
      if (ink.left < 0 || x < ink.left) ink.left = x;
      ink.right = std::max(ink.right, x);
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
    }
  return ink;
}

// An entry typed into B6 looks as the same text committed in B5 above it: letters of the
// same height starting at the same place, at 100 % and 200 % and in a 20-point font, and
// the whole entry shows while the grid has room to its right (it ends where the cell's
// text ends, the caret just after it).
TEST_F(RealCellText, TheEntryLooksAsItsCellWillShowIt) {
  const CharacterKeys keys(U"\u00d6\u00f1\u00fa\u2211\u2013");
  ASSERT_TRUE(keys.bound());
  const char* texts[] = {"Wayfarer zebra 90125 quickly jinxed", "Quartz7 lynx B\u00d6GEN \u00f1and\u00fa \u2211 42 \u2013 jumps over"};
  const struct {
    const char* name;
    int zoom;
    int font;
  } cases[] = {{"100 %", 100, 11}, {"200 %", 200, 11}, {"20 pt", 100, 20}};
  for (const auto& c : cases) {
    ASSERT_EQ(u.p.call("view.zoom", {{"percent", c.zoom}})["ok"], true);
    ASSERT_EQ(u.p.call("home.fontSize", {{"range", "B5:B6"}, {"size", c.font}})["ok"], true);
    for (const char* text : texts) {
      SCOPED_TRACE(std::string(c.name) + ": " + text);
      ASSERT_EQ(u.p.call("cell.set", {{"cell", "B5"}, {"input", text}})["ok"], true);
      // Read before typing: a command run during the entry would end it.
      const auto rows = row_heights(u, 6);
      ASSERT_EQ(rows.size(), 6u);
      u.p.call("selection.set", {{"range", "B6"}});
      xdotool({"type", "--delay", "25", text});
      ASSERT_TRUE(until([&] { return u.inspect()["edit"]["text"] == text; })) << u.inspect()["edit"];
      const fs::path shot = u.p.home() / "entry.png";
      ASSERT_EQ(u.p.call("ui.screenshot", {{"path", shot.string()}})["ok"], true);
      keep_shot(u, std::string("cell_editor_") + (c.zoom == 200 ? "200" : c.font == 20 ? "20pt" : "100") +
                       (text == texts[0] ? "_a" : "_b"));
      const std::string bytes = slurp(shot);
      auto img = ui::platform::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
      ASSERT_TRUE(img.has_value()) << img.error();
      const json grid = u.inspect()["grid"];
      const float s = 0.8f * static_cast<float>(c.zoom) / 100, x0 = grid[0].get<float>() + 64 * s;
      float y5 = grid[1].get<float>();
      for (int r = 0; r < 4; ++r) y5 += rows[static_cast<std::size_t>(r)] * s;
      const float y6 = y5 + rows[4] * s, y7 = y6 + rows[5] * s;
      const int right = static_cast<int>(grid[0].get<float>() + grid[2].get<float>());
      const Ink cell = ink_in(*img, static_cast<int>(x0) + 1, right, static_cast<int>(y5) + 1, static_cast<int>(y6) - 2);
      // The editor may stand taller than its row, over the empty row below.
      const Ink typed = ink_in(*img, static_cast<int>(x0) + 1, right, static_cast<int>(y6) + 1,
                               static_cast<int>(y7 + (y7 - y6)));
      ASSERT_GE(cell.left, 0);
      ASSERT_GE(typed.left, 0);
      // Heights over the first words, away from the caret at the end.
      const auto height = [&](const Ink& all, float top, float bottom) {
        return ink_in(*img, all.left, all.left + (all.right - all.left) / 3, static_cast<int>(top), static_cast<int>(bottom))
            .height();
      };
      const int typed_h = height(typed, y6 + 1, y7 + (y7 - y6)), cell_h = height(cell, y5 + 1, y6 - 2);
      EXPECT_NEAR(typed_h, cell_h, 2) << "letters " << typed_h << " px tall, the cell's " << cell_h;
      EXPECT_NEAR(typed.left, cell.left, 3) << "the entry starts at " << typed.left << ", the cell's text at " << cell.left;
      EXPECT_NEAR(typed.right, cell.right, 3) << "the entry ends at " << typed.right << ", the cell's text at " << cell.right;
      u.keys({"Escape"});
      ASSERT_TRUE(until([&] { return u.inspect()["edit"].is_null(); }));
    }
  }
}


// What the window shows now.
std::optional<ui::platform::Image> screen(Person& u, const std::string& name) {
  const fs::path shot = u.p.home() / (name + ".png");
  if (u.p.call("ui.screenshot", {{"path", shot.string()}})["ok"] != true) return std::nullopt;
  const std::string bytes = slurp(shot);
  auto img = ui::platform::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!img) ADD_FAILURE() << img.error();
  return img ? std::optional(std::move(*img)) : std::nullopt;
}

// How many columns of a band hold ink (dark grey or black), and the band's pixels.
struct Band {
  int inked = 0;
  std::vector<std::uint8_t> pixels;
};
Band band(const ui::platform::Image& img, int x0, int x1, int y0, int y1) {
  Band b;
  for (int x = std::max(x0, 0); x < std::min(x1, img.width); ++x) {
    bool ink = false;
    for (int y = std::max(y0, 0); y < std::min(y1, img.height); ++y) {
      const std::uint8_t* q = &img.rgba[static_cast<std::size_t>((y * img.width + x) * 4)];
      b.pixels.insert(b.pixels.end(), q, q + 3);
      const int hi = std::max({q[0], q[1], q[2]}), lo = std::min({q[0], q[1], q[2]});
      ink = ink || (hi <= 110 && hi - lo <= 30);
    }
    b.inked += ink ? 1 : 0;
  }
  return b;
}

// The formula box of the bar: the widest run of white across the bar, above the text.
std::pair<int, int> formula_box(const ui::platform::Image& img, const json& bar) {
  const int y = static_cast<int>(bar[1].get<float>()) + 5;
  std::pair<int, int> best{0, 0};
  for (int x = 0, start = -1; x <= img.width; ++x) {
    const std::uint8_t* q = x < img.width ? &img.rgba[static_cast<std::size_t>((y * img.width + x) * 4)] : nullptr;
    const bool white = q && q[0] == 255 && q[1] == 255 && q[2] == 255;
    if (white && start < 0) start = x;
    if (!white && start >= 0) {
      if (x - start > best.second - best.first) best = {start, x};
      start = -1;
    }
  }
  return best;
}

// Blank columns between the caret and the letters beside it, in a band of an editor: the
// caret is the first inked column from the band's right (caret_right) or left edge; -1
// when no caret or no letters show.
int gap_beside_caret(const ui::platform::Image& img, int x0, int x1, int y0, int y1, bool caret_right) {
  const int step = caret_right ? -1 : 1, from = caret_right ? x1 - 1 : x0, to = caret_right ? x0 - 1 : x1;
  auto inked = [&](int x) { return band(img, x, x + 1, y0, y1).inked > 0; };
  int x = from;
  while (x != to && !inked(x)) x += step;
  if (x == to) return -1;
  int gap = 0;
  for (x += step; x != to && !inked(x); x += step) ++gap;
  return x == to ? -1 : gap;
}

// An entry of 32,767 characters of many scripts shows the letters beside its caret, in the
// cell and in the formula bar, with the caret at its end, in its middle and at its start,
// the letters right against it; letters typed at its end show. Frames stay within 50 ms
// in the optimised build on a machine with a core to spare (the formula editor's long mixed
// entry benchmarks hold the figures).
TEST_F(RealCellText, ALongEntryOfManyScriptsShowsTheLettersBesideItsCaret) {
  const std::string text = long_mixed_text();
  const std::size_t chars = core::text::char_count(text);
  ASSERT_EQ(u.p.call("cell.set", {{"cell", "B2"}, {"input", text}})["ok"], true);
  u.p.call("selection.set", {{"range", "B2"}});
  double slowest = 0;
  std::string frames;
  auto settled = [&](std::size_t caret) {
    json seen;
    const bool ok = until([&] {
      seen = u.inspect();
      return seen["edit"].is_object() && seen["edit"]["caret"] == caret && seen["pendingInput"] == 0;
    }, std::chrono::seconds(10));
    if (ok) {
      const double ms = seen["perf"]["frameMs"].get<double>();
      slowest = std::max(slowest, ms);
      frames += " " + std::to_string(static_cast<int>(ms));
    }
    return ok;
  };
  // Where the letters stand in each editor: the in-cell one over B2 to the grid's right
  // edge, the bar's inside its formula box.
  const json grid = u.inspect()["grid"];
  const int gx = static_cast<int>(grid[0].get<float>()), gy = static_cast<int>(grid[1].get<float>());
  struct Editor {
    const char* name;
    int left, right, top, bottom;
  };
  auto check = [&](const Editor& ed, const char* where, bool caret_right, std::vector<std::uint8_t>* keep) {
    SCOPED_TRACE(std::string(ed.name) + ", caret at the " + where);
    // Glyphs arrive over a few frames: look until the caret's neighbourhood is inked.
    Band near;
    int gap = -1;
    const bool inked = until([&] {
      auto img = screen(u, "long_entry");
      if (!img) return false;
      const int x0 = caret_right ? ed.right - 70 : ed.left + 3, x1 = caret_right ? ed.right - 3 : ed.left + 70;
      near = band(*img, x0, x1, ed.top, ed.bottom);
      gap = gap_beside_caret(*img, x0, x1, ed.top, ed.bottom, caret_right);
      return near.inked >= 20 && gap >= 0 && gap <= 4;
    }, std::chrono::seconds(10));
    keep_shot(u, std::string("long_entry_") + ed.name + "_" + where);
    EXPECT_TRUE(inked) << near.inked << " of 67 columns beside the caret hold letters, " << gap
                       << " blank columns between the caret and the letters";
    if (keep) *keep = near.pixels;
  };

  u.keys({"F2"});
  ASSERT_TRUE(settled(chars)) << u.inspect()["edit"]["caret"];
  ASSERT_EQ(u.inspect()["edit"]["formulaBar"], false);
  // One line high over B2 (rows of 16, columns of 51.2 at 100 %).
  const Editor cell{"cell", gx + 51, gx + static_cast<int>(grid[2].get<float>()), gy + 17, gy + 36};
  std::vector<std::uint8_t> before, after;
  check(cell, "end", true, &before);
  // The entry holds all a cell can: a letter more is refused; with three taken back, the
  // three typed at the end show.
  u.type("Q");
  ASSERT_TRUE(settled(chars));
  EXPECT_EQ(u.inspect()["edit"]["text"], text);
  std::size_t cut = text.size();
  for (int i = 0; i < 3; ++i)
    do --cut;
    while ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80);
  ASSERT_EQ(u.p.call("ui.edit.text", {{"text", text.substr(0, cut)}, {"caret", chars - 3}})["ok"], true);
  ASSERT_TRUE(settled(chars - 3));
  u.type("Qz9");
  ASSERT_TRUE(settled(chars));
  EXPECT_EQ(u.inspect()["edit"]["text"], text.substr(0, cut) + "Qz9");
  check(cell, "end", true, &after);
  EXPECT_NE(before, after) << "the letters typed at the end do not show";
  // From the end to the middle (the caret then at the view's left), then to the start.
  auto middle_then_start = [&](const Editor& ed) {
    std::vector<std::uint8_t> middle, start;
    ASSERT_EQ(u.p.call("ui.edit.text", {{"text", text}, {"caret", chars / 2}})["ok"], true);
    ASSERT_TRUE(settled(chars / 2));
    check(ed, "middle", false, &middle);
    u.keys({"Home"});
    ASSERT_TRUE(settled(0));
    check(ed, "start", false, &start);
    EXPECT_NE(middle, start) << "the middle of the entry shows as its start does";
    u.keys({"Escape"});
    ASSERT_TRUE(until([&] { return u.inspect()["edit"].is_null(); }));
  };
  middle_then_start(cell);

  // The same in the formula bar, the edit begun by a click into its box.
  const json bar = u.inspect()["regions"]["formulaBar"];
  ASSERT_TRUE(bar.is_array());
  auto img = screen(u, "bar");
  ASSERT_TRUE(img);
  const auto [box_l, box_r] = formula_box(*img, bar);
  ASSERT_GT(box_r - box_l, 300);
  const int bar_y = static_cast<int>(bar[1].get<float>());
  const Editor in_bar{"bar", box_l + 6, box_r - 6, bar_y + 6, bar_y + static_cast<int>(bar[3].get<float>()) - 6};
  u.click({static_cast<float>(box_l + 40), bar[1].get<float>() + bar[3].get<float>() / 2});
  ASSERT_TRUE(until([&] { return u.inspect()["edit"]["formulaBar"] == true; })) << u.inspect()["edit"];
  u.keys({"End"});
  ASSERT_TRUE(settled(chars));
  check(in_bar, "end", true, nullptr);
  middle_then_start(in_bar);
  std::printf("frames with the long entry (ms):%s, load %.1f\n", frames.c_str(), machine_load());
  if (kTimedBuild && machine_has_room()) {
    EXPECT_LE(slowest, 50) << "frames (ms):" << frames;
  }
}

// An entry stands where its text will stand once committed: typed into D6 it covers the
// same columns as the same text committed in D5 above it, right-aligned, centred, and an
// Arabic text under General alignment (at the cell's right); the caret follows the last
// letter with no gap.
TEST_F(RealCellText, AnEntryStandsWhereItsCommittedTextWill) {
  const std::u32string arabic = U"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 2026 \u0637\u0644\u0628";
  const CharacterKeys keys(arabic);
  ASSERT_TRUE(keys.bound());
  std::string arabic_utf8;
  for (char32_t c : arabic) core::text::append_utf8(arabic_utf8, c);
  const struct {
    const char* name;
    const char* align;  // a command, or none for General
    std::string text;
  } cases[] = {{"Arabic under General", nullptr, arabic_utf8},
               {"right-aligned", "home.alignRight", "Wayfarer 42 zebra"},
               {"centred", "home.alignCenter", "Wayfarer 42 zebra"},
               {"left-aligned", "home.alignLeft", "Wayfarer 42 zebra"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.align) {
      ASSERT_EQ(u.p.call(c.align, {{"range", "D5:D6"}})["ok"], true);
    }
    ASSERT_EQ(u.p.call("cell.set", {{"cell", "D5"}, {"input", c.text}})["ok"], true);
    u.p.call("selection.set", {{"range", "D6"}});
    xdotool({"type", "--delay", "40", c.text});
    ASSERT_TRUE(until([&] { return u.inspect()["edit"]["text"] == c.text; })) << u.inspect()["edit"];
    ASSERT_TRUE(until([&] { return u.inspect()["pendingInput"] == 0; }));
    const json grid = u.inspect()["grid"];
    const int gx = static_cast<int>(grid[0].get<float>()), gy = static_cast<int>(grid[1].get<float>());
    const int right = gx + static_cast<int>(grid[2].get<float>());
    // Rows of 16 at 100 %: D5 from 64 to 80, D6 from 80 to 96 (the editor a little taller).
    Ink cell, typed;
    ASSERT_TRUE(until([&] {
      auto img = screen(u, "aligned");
      if (!img) return false;
      cell = ink_in(*img, gx + 1, right, gy + 65, gy + 78);
      typed = ink_in(*img, gx + 1, right, gy + 81, gy + 100);
      return cell.left >= 0 && typed.left >= 0;
    }));
    keep_shot(u, std::string("aligned_entry_") + std::to_string(&c - cases));
    EXPECT_NEAR(typed.left, cell.left, 3) << "the entry starts at " << typed.left << ", the cell's text at " << cell.left;
    EXPECT_NEAR(typed.right, cell.right, 3) << "the entry ends at " << typed.right << ", the cell's text at " << cell.right;
    // The caret is the entry's last inked column; the letters end right before it.
    auto img = screen(u, "caret");
    ASSERT_TRUE(img);
    int gap = 0;
    for (int x = typed.right - 1; x > typed.left && band(*img, x, x + 1, gy + 81, gy + 100).inked == 0; --x) ++gap;
    EXPECT_LE(gap, 3) << "the caret stands " << gap << " px past the letters";
    u.keys({"Escape"});
    ASSERT_TRUE(until([&] { return u.inspect()["edit"].is_null(); }));
  }
}

// Lines added with Alt+Enter in the collapsed formula bar stay inside its box: the column
// headers below show as they did before the edit.
TEST_F(RealCellText, LinesOfTheCollapsedFormulaBarStayInItsBox) {
  ASSERT_EQ(u.p.call("cell.set", {{"cell", "B2"}, {"input", "one"}})["ok"], true);
  u.p.call("selection.set", {{"range", "B2"}});
  const json seen = u.inspect();
  const json bar = seen["regions"]["formulaBar"];
  ASSERT_TRUE(bar.is_array());
  const int below = static_cast<int>(bar[1].get<float>() + bar[3].get<float>());
  const int cells_top = static_cast<int>(seen["grid"][1].get<float>());
  ASSERT_GT(cells_top - below, 10);
  auto img = screen(u, "headers_before");
  ASSERT_TRUE(img);
  const auto [box_l, box_r] = formula_box(*img, bar);
  const Band headers = band(*img, box_l, box_r, below, cells_top);
  u.click({static_cast<float>(box_l + 60), bar[1].get<float>() + bar[3].get<float>() / 2});
  ASSERT_TRUE(until([&] { return u.inspect()["edit"]["formulaBar"] == true; })) << u.inspect()["edit"];
  u.keys({"End", "alt+Return"});
  u.type("two");
  u.keys({"alt+Return"});
  u.type("three");
  ASSERT_TRUE(until([&] { return u.inspect()["edit"]["text"] == "one\ntwo\nthree"; })) << u.inspect()["edit"];
  ASSERT_TRUE(until([&] { return u.inspect()["pendingInput"] == 0; }));
  img = screen(u, "headers_after");
  ASSERT_TRUE(img);
  keep_shot(u, "collapsed_bar_three_lines");
  EXPECT_TRUE(band(*img, box_l, box_r, below, cells_top).pixels == headers.pixels)
      << "something is drawn over the column headers";
  // The caret's line shows in the box.
  EXPECT_GT(band(*img, box_l + 6, box_l + 80, static_cast<int>(bar[1].get<float>()) + 5, below - 5).inked, 10);
  u.keys({"Escape"});
  ASSERT_TRUE(until([&] { return u.inspect()["edit"].is_null(); }));
}

// ---- Printing from the window ----
// These run on an X server of their own (ctest entry tallymor.real_print): they export
// long documents.
class RealPrint : public RealInput {};

// The text of one page of a PDF, as pdftotext reads it.
std::string page_text(const fs::path& pdf, int page) {
  const std::string n = std::to_string(page);
  return run_tool("pdftotext", {"-f", n, "-l", n, pdf.string(), "-"});
}

// The preview's pages, as the engine paginates the active sheet now.
json preview_pages(Person& u) { return u.p.call("file.printPreview")["result"]["pageList"]; }

// Page Layout ▸ Print Titles opens Page Setup on its Sheet tab; rows 1:1 typed there
// repeat the header on every page of the PDF; on the Page tab, fit to 1 page wide makes
// one column of pages; Undo takes back each, last first.
TEST_F(RealPrint, PrintTitlesRepeatTheHeaderAndFitMakesOneColumnOfPages) {
  if (std::system("pdftotext -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext is not installed";
  // A list under a header in A:H, 120 rows: three pages of one column.
  const char* header[] = {"Region", "Quarter", "Product", "Channel", "Units", "Price", "Revenue", "Margin"};
  auto rows = [&](int first_col, int cols) {
    json values = json::array();
    for (int r = 1; r <= 120; ++r) {
      json row = json::array();
      for (int c = first_col; c < first_col + cols; ++c)
        row.push_back(r == 1 ? json(c < 8 ? header[c] : "Extra" + std::to_string(c)) : json("Row" + std::to_string(r)));
      values.push_back(row);
    }
    return values;
  };
  ASSERT_EQ(u.p.call("range.setValues", {{"range", "A1:H120"}, {"values", rows(0, 8)}})["ok"], true);
  json pages = preview_pages(u);
  ASSERT_EQ(pages.size(), 3u) << pages;
  EXPECT_EQ(pages[1]["rows"], "46:90");

  auto open_print_titles = [&] {
    std::optional<Point> button;
    u.p.call("ui.ribbon", {{"tab", "Page Layout"}});
    ASSERT_TRUE(until([&] { return (button = u.ribbon_place("controls", "pageLayout.printTitles")).has_value(); }))
        << u.inspect()["ribbon"]["controls"];
    u.click(*button);
    ASSERT_TRUE(until([&] { return u.dialog()["name"] == "pageSetup"; })) << u.dialog();
    EXPECT_EQ(u.dialog()["tab"], "Sheet");
    // The Sheet tab's first box takes the keyboard as the dialog opens.
    std::this_thread::sleep_for(300ms);
  };
  open_print_titles();
  u.type("1:1");
  u.keys({"Return"});
  ASSERT_TRUE(until([&] { return u.dialog().is_null(); })) << u.dialog() << u.inspect()["message"];
  EXPECT_TRUE(u.inspect()["message"].is_null()) << u.inspect()["message"];
  pages = preview_pages(u);
  ASSERT_EQ(pages.size(), 3u) << pages;
  EXPECT_EQ(pages[1]["rows"], "46:89");  // the header takes a row's room on later pages

  const fs::path titled = u.p.home() / "titled.pdf";
  json r = u.p.call("engine.execute", {{"command", "file.exportPdf"}, {"params", {{"path", titled.string()}}}});
  ASSERT_EQ(r["ok"], true) << r;
  EXPECT_EQ(r["result"]["pages"], 3);
  for (int page = 1; page <= 3; ++page) {
    const std::string text = page_text(titled, page);
    EXPECT_TRUE(std::ranges::all_of(header, [&](const char* word) { return text.find(word) != std::string::npos; }))
        << "page " << page << " lacks the header:\n" << text;
  }
  EXPECT_NE(page_text(titled, 2).find("Row46"), std::string::npos);

  // Twelve more columns: two columns of pages, then fitted to one page wide.
  ASSERT_EQ(u.p.call("range.setValues", {{"range", "I1:T120"}, {"values", rows(8, 12)}})["ok"], true);
  pages = preview_pages(u);
  ASSERT_EQ(pages.size(), 6u) << pages;
  open_print_titles();
  std::optional<Point> place;
  ASSERT_TRUE(until([&] { return (place = u.item("pageSetup/tab:Page")).has_value(); })) << u.inspect()["accessible"];
  u.click(*place);
  ASSERT_TRUE(until([&] { return u.dialog()["tab"] == "Page" && u.item("pageSetup/fitWidth").has_value(); }))
      << u.dialog();
  for (const auto& [field, typed] : {std::pair{"pageSetup/fitWidth", "1"}, std::pair{"pageSetup/fitHeight", "0"}}) {
    u.click(*u.item(field));
    u.keys({"ctrl+a"});
    u.type(typed);
  }
  ASSERT_TRUE(until([&] { return u.dialog()["values"]["fitHeight"] == 0 && u.dialog()["values"]["fitWidth"] == 1; }))
      << u.dialog();
  EXPECT_EQ(u.dialog()["values"]["scaling"], "fit");
  u.keys({"Return"});
  ASSERT_TRUE(until([&] { return u.dialog().is_null(); })) << u.dialog() << u.inspect()["message"];
  pages = preview_pages(u);
  ASSERT_FALSE(pages.empty());
  for (const auto& page : pages) EXPECT_EQ(page["columns"], "A:T") << page;
  EXPECT_LT(pages[0]["scale"].get<double>(), 100);
  const fs::path fitted = u.p.home() / "fitted.pdf";
  r = u.p.call("engine.execute", {{"command", "file.exportPdf"}, {"params", {{"path", fitted.string()}}}});
  ASSERT_EQ(r["ok"], true) << r;
  EXPECT_EQ(r["result"]["pages"], pages.size());
  for (int page = 1; page <= static_cast<int>(pages.size()); ++page) {
    const std::string text = page_text(fitted, page);
    EXPECT_NE(text.find("Region"), std::string::npos) << page << "\n" << text;
    EXPECT_NE(text.find("Extra19"), std::string::npos) << page << "\n" << text;
  }

  // Undo, by its keys: the fit goes first (two columns of pages again), then the twelve
  // columns, then the titles.
  u.keys({"ctrl+z"});
  ASSERT_TRUE(until([&] { return preview_pages(u).size() == 6; })) << preview_pages(u);
  EXPECT_EQ(preview_pages(u)[1]["rows"], "46:89");
  u.keys({"ctrl+z"});
  ASSERT_TRUE(until([&] { return preview_pages(u).size() == 3; })) << preview_pages(u);
  EXPECT_EQ(preview_pages(u)[1]["rows"], "46:89");
  u.keys({"ctrl+z"});
  ASSERT_TRUE(until([&] { return preview_pages(u)[1]["rows"] == "46:90"; })) << preview_pages(u);
}

// A long export from the window draws in the background: the window answers every
// request at once while the status bar counts the pages, and Escape stops it with
// nothing written. The sheet is long however fast the pages draw: 100 cells of 8,000
// characters of words and rows of figures up to the 2,000-page cap.
TEST_F(RealPrint, ALongExportLeavesTheWindowAnsweringAndEscapeStopsIt) {
  const std::string words[] = {"ledger", "invoice", "harbour", "quartz", "meadow", "falcon", "tundra", "velvet"};
  json long_texts = json::array();
  for (int r = 0; r < 100; ++r) {
    std::string t;
    for (int w = 0; t.size() < 8000; ++w) t += words[(r + w * 3) % 8] + std::to_string(w % 97) + " ";
    t.resize(8000);
    long_texts.push_back(json::array({t}));
  }
  ASSERT_EQ(u.p.call("range.setValues", {{"range", "A1:A100"}, {"values", long_texts}})["ok"], true);
  json figures = json::array();
  for (int r = 0; r < 90000; ++r) figures.push_back(json::array({r, r * 1.5, "Item " + std::to_string(r), r % 7}));
  ASSERT_EQ(u.p.call("range.setValues", {{"range", "B101:E90100"}, {"values", figures}})["ok"], true);

  // File ▸ Export ▸ Create PDF; without a file picker the Save As page asks where.
  const fs::path dir = u.p.home() / "exports";
  fs::create_directories(dir);
  const fs::path pdf = dir / "long.pdf";
  ASSERT_TRUE(u.click_file_page("Export"));
  std::optional<Point> at;
  ASSERT_TRUE(until([&] { return (at = u.item("backstage/export/action:Create PDF")).has_value(); }))
      << u.inspect()["accessible"];
  u.click(*at);
  ASSERT_TRUE(until([&] { return u.inspect()["pathEntry"].is_object(); })) << u.inspect()["backstage"];
  u.keys({"ctrl+a"});
  u.type(pdf.string());
  u.keys({"Return"});
  ASSERT_TRUE(until([&] { return u.inspect()["printRun"].is_object(); })) << u.inspect()["message"];
  EXPECT_TRUE(u.inspect()["backstage"].is_null());

  // Every request answered at once while it lays out and draws the pages, which the
  // status bar counts; stopped once the first pages are drawn.
  using Clock = std::chrono::steady_clock;
  double slowest = 0, slowest_frame = 0;
  json run;
  const auto give_up = Clock::now() + 120s;
  for (;;) {
    ASSERT_LT(Clock::now(), give_up) << "no page drawn in two minutes: " << run;
    const auto t0 = Clock::now();
    const json now = u.inspect();
    slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - t0).count());
    ASSERT_TRUE(now["printRun"].is_object()) << "the export ended: the sheet is not long enough; " << run;
    run = now["printRun"];
    if (now["perf"]["frameMs"].is_number()) slowest_frame = std::max(slowest_frame, now["perf"]["frameMs"].get<double>());
    const std::string said = "Exporting PDF: " + run["drawn"].dump() + " of " + run["pages"].dump() + " pages.";
    if (run["drawn"].get<int>() > 0 && run["status"].get<std::string>().starts_with(said)) break;
    std::this_thread::sleep_for(20ms);
  }
  // The program is stopped while Escape arrives, so no page is drawn before it is read: a
  // quiet machine draws the 2,000 pages in half a second.
  ::kill(u.p.pid(), SIGSTOP);
  u.keys({"Escape"});
  ::kill(u.p.pid(), SIGCONT);
  if (kTimedBuild) {
    EXPECT_LT(slowest, 0.5) << "a request waited " << slowest << " s";
  }
  EXPECT_EQ(run["command"], "file.exportPdf");
  std::printf("[ long export ] slowest reply %.3f s, slowest frame %.1f ms, %s\n", slowest, slowest_frame,
              run.dump().c_str());
  ASSERT_TRUE(until([&] { return u.inspect()["printRun"].is_null(); })) << u.inspect()["printRun"];
  EXPECT_EQ(u.inspect()["toast"], "The print was stopped; nothing was written.");
  EXPECT_TRUE(u.inspect()["message"].is_null()) << u.inspect()["message"];
  EXPECT_TRUE(fs::is_empty(dir)) << "something was written in " << dir;
  // Nothing of it in the journal either.
  const json journal = u.p.call("engine.journal");
  for (const auto& entry : journal["result"]) EXPECT_NE(entry["command"], "file.exportPdf");
}

// A right click right after a left click (one xdotool run: a few milliseconds apart)
// opens the cell menu and it stays open, as the clicks come and read in one go, as a busy
// machine reads them: the left click's press is not taken for a click outside the menu.
TEST_F(RealInput, ARightClickRightAfterALeftClickOpensItsMenu) {
  std::string failed;
  for (int i = 0; i < 16; ++i) {
    const bool one_go = i % 2 == 1;
    const std::optional<Point> at = u.cell_centre(1 + i % 4, 2 + i);
    ASSERT_TRUE(at.has_value());
    u.move(*at);
    if (one_go) ::kill(u.p.pid(), SIGSTOP);
    xdotool({"click", "1", "click", "3"});
    if (one_go) ::kill(u.p.pid(), SIGCONT);
    const bool opened = until([&] { return u.inspect()["contextMenu"] == "cell"; });
    std::this_thread::sleep_for(300ms);
    if (!opened || u.inspect()["contextMenu"] != "cell")
      failed += "\ntry " + std::to_string(i) + (one_go ? " in one go: " : ": ") + (opened ? "closed again" : "no menu");
    u.keys({"Escape"});
    ASSERT_TRUE(until([&] { return u.inspect()["contextMenu"].is_null(); }));
  }
  EXPECT_EQ(failed, "");
}

}  // namespace
