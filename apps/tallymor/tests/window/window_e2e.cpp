// Starts the real program in a window (under xvfb-run) and drives it over the control
// port, as an agent does.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "prefs.h"
#include "program.h"
#include "ui/platform/image.h"

namespace {

using namespace window_program;
using namespace std::chrono_literals;

TEST(Window, AgentDrivesTheWindowAndSigtermQuitsCleanly) {
  Program p;
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");

  json r = p.ask({{"id", 1}, {"method", "engine.execute"},
                  {"params", {{"command", "cell.set"}, {"params", {{"cell", "A1"}, {"input", "hello"}}}}}});
  EXPECT_EQ(r["id"], 1);
  EXPECT_EQ(r["ok"], true) << r.dump();

  fs::path shot = p.home() / "shot.png";
  r = p.ask({{"id", "s"}, {"method", "ui.screenshot"}, {"params", {{"path", shot.string()}}}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  std::string bytes = slurp(shot);
  auto img = ui::platform::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(img.has_value()) << img.error();
  EXPECT_EQ(img->width, r["result"]["width"]);
  EXPECT_EQ(img->height, r["result"]["height"]);
  // The sheet is drawn: white cells below the headers, and darker ink somewhere.
  auto px = [&](int x, int y) { return &img->rgba[static_cast<std::size_t>((y * img->width + x) * 4)]; };
  const std::uint8_t* cell = px(200, 314);  // a cell below the ribbon, formula bar and headers
  EXPECT_EQ(cell[0], 255);
  EXPECT_EQ(cell[1], 255);
  int dark = 0;
  for (int y = 0; y < img->height; y += 2)
    for (int x = 0; x < img->width; x += 2) dark += px(x, y)[0] < 128;
  EXPECT_GT(dark, 50);

  // Idle: no frames, so (almost) no CPU, between events.
  std::this_thread::sleep_for(300ms);
  double before = p.cpu_seconds();
  std::this_thread::sleep_for(1s);
  EXPECT_LT(p.cpu_seconds() - before, 0.1);

  ASSERT_EQ(::kill(p.pid(), SIGTERM), 0);
  EXPECT_EQ(p.wait_exit(20s), 0) << slurp(p.home() / "stderr.txt");
  ASSERT_TRUE(fs::exists(p.config() / "ui.json"));
  EXPECT_TRUE(tallymor::prefs::read_ui_state(slurp(p.config() / "ui.json")).has_value());
  EXPECT_TRUE(tallymor::prefs::read_prefs(slurp(p.config() / "prefs.json")).has_value());
  std::string log = p.log_text();
  EXPECT_NE(log.find("quitting on SIGTERM: unsaved changes to 'Book1' are dropped"), std::string::npos) << log;
  EXPECT_NE(log.find("first frame shown"), std::string::npos);
}

// Latin, Chinese and Japanese, Thai and Hebrew cell texts are drawn with glyphs from
// the fallback faces; a missing glyph would show as "?", so each text's ink is compared
// with that of "????" drawn beside it.
TEST(Window, ScriptsOfOtherLanguagesShowAsGlyphs) {
  Program p;
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");
  const char* texts[] = {"Abcd", "\u6F22\u5B57\u304B\u306A", "\u0E20\u0E32\u0E29\u0E32", "\u05E9\u05DC\u05D5\u05DD"};
  for (int r = 0; r < 4; ++r) {
    for (auto [col, text] : {std::pair{"A", texts[r]}, std::pair{"B", "????"}}) {
      json q = {{"id", r}, {"method", "engine.execute"},
                {"params", {{"command", "cell.set"}, {"params", {{"cell", col + std::to_string(r + 1)}, {"input", text}}}}}};
      ASSERT_EQ(p.ask(q)["ok"], true);
    }
  }
  fs::path shot = p.home() / "scripts.png";
  json r = p.ask({{"id", "s"}, {"method", "ui.screenshot"}, {"params", {{"path", shot.string()}}}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  std::string bytes = slurp(shot);
  auto img = ui::platform::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(img.has_value()) << img.error();
  // The cells area as the window reports it; default cells are 51.2 by 16 at 100 %.
  json cells = p.ask({{"id", 8}, {"method", "ui.inspect"}})["result"]["grid"];
  ASSERT_TRUE(cells.is_array()) << cells.dump();
  const float left = cells[0].get<float>(), top = cells[1].get<float>();
  auto ink = [&](int col, int row) {
    std::vector<bool> mask;
    int x0 = static_cast<int>(left + static_cast<float>(col) * 51.2f) + 2, y0 = static_cast<int>(top + static_cast<float>(row) * 16) + 1;
    for (int y = y0; y < y0 + 14; ++y)
      for (int x = x0; x < x0 + 47; ++x) mask.push_back(img->rgba[static_cast<std::size_t>((y * img->width + x) * 4)] < 160);
    return mask;
  };
  for (int row = 0; row < 4; ++row) {
    auto text = ink(0, row), marks = ink(1, row);
    int inked = 0, differ = 0, either = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      inked += text[i];
      differ += text[i] != marks[i];
      either += text[i] || marks[i];
    }
    EXPECT_GT(inked, 15) << "row " << row + 1;
    EXPECT_GT(differ * 3, either) << "row " << row + 1 << " looks like question marks";
  }
  EXPECT_NE(p.log_text().find("fonts ready in"), std::string::npos);
  EXPECT_EQ(p.ask({{"id", 9}, {"method", "app.quit"}, {"params", {{"force", true}}}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

TEST(Window, QuitAsksBeforeDroppingChangesUnlessForced) {
  Program p;
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");
  json r = p.ask({{"id", 1}, {"method", "engine.execute"},
                  {"params", {{"command", "cell.set"}, {"params", {{"cell", "B2"}, {"input", "1"}}}}}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  r = p.ask({{"id", 2}, {"method", "app.quit"}});
  EXPECT_EQ(r["ok"], false);
  EXPECT_NE(r["error"].get<std::string>().find("force: true"), std::string::npos);
  EXPECT_EQ(p.wait_exit(1s), -1);  // still running, asking the user
  EXPECT_EQ(p.ask({{"id", 4}, {"method", "ui.inspect"}})["result"]["dialog"]["name"], "saveChanges");
  // Escape on the frame's input closes the question and keeps the document.
  EXPECT_EQ(p.ask({{"id", 5}, {"method", "ui.key"}, {"params", {{"key", "Escape"}}}})["ok"], true);
  json dialog = "not yet";
  for (int i = 0; i < 50 && !dialog.is_null(); ++i) {
    dialog = p.ask({{"id", 6}, {"method", "ui.inspect"}})["result"]["dialog"];
    if (!dialog.is_null()) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(dialog.is_null()) << dialog.dump();
  EXPECT_EQ(p.wait_exit(1s), -1);
  r = p.ask({{"id", 3}, {"method", "app.quit"}, {"params", {{"force", true}}}});
  EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(p.wait_exit(20s), 0);
  EXPECT_TRUE(fs::exists(p.config() / "prefs.json"));
}

TEST(Window, StartsWithoutTheControlChannelWhenThePortIsTaken) {
  int busy = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(busy, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(busy, reinterpret_cast<sockaddr*>(&a), &len);
  std::uint16_t port = ntohs(a.sin_port);

  Program p({"--sample", "nope"}, port);
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.log_has("first frame shown", 30s)) << slurp(p.home() / "stderr.txt");
  std::string log = p.log_text();
  EXPECT_NE(log.find("tallymor: control channel on port " + std::to_string(port) + ": "), std::string::npos) << log;
  EXPECT_NE(log.find("tallymor: sample nope: "), std::string::npos) << log;
  ASSERT_EQ(::kill(p.pid(), SIGTERM), 0);
  EXPECT_EQ(p.wait_exit(20s), 0);
  EXPECT_TRUE(fs::exists(p.config() / "ui.json"));
  ::close(busy);
}

}  // namespace

namespace {

std::vector<std::uint8_t> unbase64(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+' ? 62 : c == '/' ? 63 : -1;
    if (v < 0) break;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return out;
}

}  // namespace

// Open a file, type a value into a cell with synthetic keys, read it back, look, save.
TEST(Window, AgentTypesIntoACellAndSaves) {
  Program p;
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");
  std::string path = (p.home() / "book.xlsx").string();
  ASSERT_EQ(p.call("cell.set", {{"cell", "A1"}, {"input", "seed"}})["ok"], true);
  ASSERT_EQ(p.call("app.save", {{"path", path}})["ok"], true);
  json r = p.call("app.open", {{"path", path}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(r["result"]["title"], "book.xlsx");

  ASSERT_EQ(p.call("engine.execute", {{"command", "selection.set"}, {"params", {{"cell", "B2"}}}})["ok"], true);
  ASSERT_EQ(p.call("ui.text", {{"text", "12"}})["ok"], true);
  ASSERT_EQ(p.call("ui.text", {{"text", "3"}})["ok"], true);
  ASSERT_EQ(p.call("ui.key", {{"key", "Enter"}})["ok"], true);
  json value;
  for (int i = 0; i < 100 && value != 123; ++i) {
    value = p.call("engine.execute", {{"command", "cell.get"}, {"params", {{"cell", "B2"}}}})["result"]["value"];
    if (value != 123) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(value, 123);
  json seen = p.call("ui.inspect", json::object())["result"];
  EXPECT_EQ(seen["mode"], "Ready");
  EXPECT_EQ(seen["documents"].back()["dirty"], true);
  ASSERT_TRUE(seen["grid"].is_array()) << seen.dump();

  r = p.call("ui.screenshot", json::object());
  ASSERT_EQ(r["ok"], true) << r.dump();
  auto png = unbase64(r["result"]["base64"].get<std::string>());
  auto img = ui::platform::decode_png(png);
  ASSERT_TRUE(img.has_value()) << img.error();
  EXPECT_EQ(img->width, seen["window"][0].get<double>());
  EXPECT_EQ(img->height, seen["window"][1].get<double>());

  r = p.call("app.save", json::object());
  ASSERT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(p.call("ui.inspect", json::object())["result"]["documents"].back()["dirty"], false);
  EXPECT_EQ(p.call("app.quit", json::object())["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

// The frame's regions are reported, the absent ones as null, and a menu shortcut typed
// into the window runs its item.
TEST(Window, MenuShortcutRunsItsItem) {
  Program p;
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");
  json seen;
  for (int i = 0; i < 100 && !seen["regions"].is_object(); ++i) {
    seen = p.call("ui.inspect", json::object())["result"];
    if (!seen["regions"].is_object()) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(seen["regions"].is_object()) << seen.dump();
  EXPECT_EQ(seen["regions"]["title"][3], 28);
  // The ribbon sits right below the title bar, expanded, with Home active.
  EXPECT_EQ(seen["regions"]["ribbon"][1], 28);
  EXPECT_EQ(seen["regions"]["ribbon"][3], 126);
  ASSERT_TRUE(seen["ribbon"].is_object()) << seen.dump();
  EXPECT_EQ(seen["ribbon"]["tabs"][0]["label"], "Home");
  EXPECT_EQ(seen["ribbon"]["tabs"][0]["active"], true);
  EXPECT_EQ(seen["ribbon"]["tabs"].size(), 9u);
  EXPECT_TRUE(seen["ribbon"]["keytips"].is_null());
  EXPECT_EQ(seen["documents"].size(), 1u);

  ASSERT_EQ(p.call("ui.key", {{"key", "n"}, {"ctrl", true}})["ok"], true);
  for (int i = 0; i < 100 && seen["documents"].size() < 2; ++i) {
    seen = p.call("ui.inspect", json::object())["result"];
    if (seen["documents"].size() < 2) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(seen["documents"].size(), 2u) << seen.dump();
  EXPECT_EQ(seen["activeDocument"], 1);

  // The same item chosen with the pointer: the File menu, then its first item.
  json file = seen["menus"]["File"];
  ASSERT_TRUE(file.is_array()) << seen.dump();
  const double x = file[0].get<double>() + file[2].get<double>() / 2, y = file[1].get<double>() + file[3].get<double>() / 2;
  // The menu hangs under its button; "New Workbook" is its first row, clicked where the window
  // reports it. A busy machine can draw the menu after the second click arrives, so close
  // whatever is open and try again, waiting longer.
  auto first_row = [&]() -> std::optional<std::pair<double, double>> {
    const json rows = p.call("ui.inspect", json::object())["result"]["ribbon"]["rows"];
    for (const auto& r : rows)
      if (r["label"] == "New Workbook")
        return std::pair{r["rect"][0].get<double>() + r["rect"][2].get<double>() / 2,
                         r["rect"][1].get<double>() + r["rect"][3].get<double>() / 2};
    return std::nullopt;
  };
  for (int attempt = 1; attempt <= 4 && seen["documents"].size() < 3; ++attempt) {
    ASSERT_EQ(p.call("ui.key", {{"key", "Escape"}})["ok"], true);
    ASSERT_EQ(p.call("ui.click", {{"x", x}, {"y", y}})["ok"], true);
    std::this_thread::sleep_for(attempt * 250ms);
    const auto row = first_row();
    if (!row) continue;
    ASSERT_EQ(p.call("ui.click", {{"x", row->first}, {"y", row->second}})["ok"], true);
    for (int i = 0; i < 50 && seen["documents"].size() < 3; ++i) {
      seen = p.call("ui.inspect", json::object())["result"];
      if (seen["documents"].size() < 3) std::this_thread::sleep_for(20ms);
    }
  }
  EXPECT_EQ(seen["documents"].size(), 3u) << seen.dump();
  EXPECT_EQ(p.call("app.quit", {{"force", true}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

// The sheet tabs and the status bar under a real pointer: click, double-click, drag,
// and the statistics of a selection.
TEST(Window, SheetTabsAndStatusBar) {
  Program p;
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");
  int id = 0;
  auto exec = [&](const char* command, json params) {
    json r = p.ask({{"id", ++id}, {"method", "engine.execute"}, {"params", {{"command", command}, {"params", params}}}});
    EXPECT_EQ(r["ok"], true) << command << " " << r.dump();
  };
  auto inspect = [&] { return p.ask({{"id", ++id}, {"method", "ui.inspect"}})["result"]; };
  // Polls the inspection until `ok` holds (frames run as requests arrive).
  auto wait_for = [&](auto ok) {
    json last;
    for (int i = 0; i < 200; ++i) {
      last = inspect();
      if (ok(last)) return last;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "timed out; last inspection " << last.dump();
    return last;
  };
  auto names = [](const json& s) {
    std::vector<std::string> out;
    for (const auto& t : s["sheetTabs"]) out.push_back(t["name"]);
    return out;
  };
  auto centre = [](const json& tab) {
    const json& r = tab["rect"];
    return std::pair{r[0].get<float>() + r[2].get<float>() / 2, r[1].get<float>() + r[3].get<float>() / 2};
  };

  exec("sheet.rename", {{"sheet", 0}, {"name", "One"}});
  exec("home.insertSheet", {{"before", 1}});
  exec("sheet.rename", {{"sheet", 1}, {"name", "Two"}});
  exec("sheet.activate", {{"sheet", 0}});
  exec("cell.set", {{"cell", "A1"}, {"input", "1"}});
  exec("cell.set", {{"cell", "A2"}, {"input", "2"}});
  exec("selection.set", {{"range", "A1:A2"}});
  json s = wait_for([](const json& s) { return s["sheetTabs"].size() == 2 && s["statusStats"].size() == 3; });
  EXPECT_EQ(s["statusStats"], json({"Sum: 3", "Count: 2", "Average: 1.5"}));

  auto [x, y] = centre(s["sheetTabs"][1]);
  p.ask({{"id", ++id}, {"method", "ui.click"}, {"params", {{"x", x}, {"y", y}}}});
  wait_for([](const json& s) { return s["statusStats"].empty(); });  // Two is active, one cell selected

  std::tie(x, y) = centre(s["sheetTabs"][0]);
  p.ask({{"id", ++id}, {"method", "ui.click"}, {"params", {{"x", x}, {"y", y}, {"count", 2}}}});
  wait_for([](const json& s) { return s["pendingInput"] == 0; });
  p.ask({{"id", ++id}, {"method", "ui.text"}, {"params", {{"text", "X"}}}});
  p.ask({{"id", ++id}, {"method", "ui.key"}, {"params", {{"key", "Enter"}}}});
  s = wait_for([&](const json& s) { return names(s) == std::vector<std::string>{"X", "Two"}; });

  std::tie(x, y) = centre(s["sheetTabs"][0]);
  float w = s["sheetTabs"][0]["rect"][2];
  p.ask({{"id", ++id}, {"method", "ui.drag"}, {"params", {{"x", x}, {"y", y}, {"toX", x + w}, {"toY", y}}}});
  wait_for([&](const json& s) { return names(s) == std::vector<std::string>{"Two", "X"}; });

  EXPECT_EQ(p.ask({{"id", ++id}, {"method", "app.quit"}, {"params", {{"force", true}}}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

// Formula typing as a user does it: the completion list, Tab, pointing with a click,
// Enter, and the value in the cell.
TEST(Window, FormulaCompletionPointingAndCommit) {
  Program p;
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");
  // Synthetic input is delivered one batch a frame: wait until the edit shows `want`.
  auto edit_until = [&](auto done) {
    json edit;
    for (int i = 0; i < 100; ++i) {
      edit = p.call("ui.inspect", json::object())["result"]["edit"];
      if (done(edit)) break;
      std::this_thread::sleep_for(20ms);
    }
    return edit;
  };
  ASSERT_EQ(p.call("cell.set", {{"cell", "C3"}, {"input", "5"}})["ok"], true);
  ASSERT_EQ(p.call("ui.text", {{"text", "="}})["ok"], true);
  ASSERT_EQ(p.call("ui.text", {{"text", "SUM"}})["ok"], true);
  json edit = edit_until([](const json& e) { return e.is_object() && !e["candidates"].empty(); });
  ASSERT_TRUE(edit.is_object()) << edit.dump();
  EXPECT_EQ(edit["text"], "=SUM");
  ASSERT_FALSE(edit["candidates"].empty());
  EXPECT_EQ(edit["candidates"][0], "SUM");
  for (const auto& c : edit["candidates"]) EXPECT_EQ(c.get<std::string>().rfind("SUM", 0), 0u) << c;
  EXPECT_TRUE(std::is_sorted(edit["candidates"].begin(), edit["candidates"].end()));
  ASSERT_EQ(p.call("ui.key", {{"key", "Tab"}})["ok"], true);
  edit = edit_until([](const json& e) { return e.is_object() && e["text"] == "=SUM("; });
  EXPECT_EQ(edit["text"], "=SUM(");
  ASSERT_EQ(p.call("ui.key", {{"key", "Escape"}})["ok"], true);
  edit_until([](const json& e) { return e.is_null(); });

  ASSERT_EQ(p.call("ui.text", {{"text", "=1+"}})["ok"], true);
  edit = edit_until([](const json& e) { return e.is_object() && e["point"] == true; });
  ASSERT_EQ(edit["point"], true) << edit.dump();
  ASSERT_EQ(p.call("ui.cell.click", {{"cell", "C3"}})["ok"], true);
  edit = edit_until([](const json& e) { return e.is_object() && e["text"] == "=1+C3"; });
  EXPECT_EQ(edit["text"], "=1+C3");
  EXPECT_EQ(p.call("ui.inspect", json::object())["result"]["mode"], "Point");
  ASSERT_EQ(p.call("ui.key", {{"key", "Enter"}})["ok"], true);
  edit_until([](const json& e) { return e.is_null(); });
  json cell = p.call("engine.execute", {{"command", "cell.get"}, {"params", {{"cell", "A1"}}}})["result"];
  EXPECT_EQ(cell["value"], 6) << cell.dump();
  EXPECT_EQ(cell["text"], "6");
  EXPECT_EQ(p.call("app.quit", {{"force", true}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

// The grid as an agent sees it: header bands in both looks, white cells, the freeze
// line, a filled cell and the ink of a value; the screenshots are kept to look at.
TEST(Window, GridPaintsHeadersFillsAndTheFreezeLine) {
  Program p;
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");
  int id = 0;
  auto cmd = [&](const char* command, json params) {
    json r = p.ask({{"id", ++id}, {"method", "engine.execute"}, {"params", {{"command", command}, {"params", params}}}});
    EXPECT_EQ(r["ok"], true) << command << " " << r.dump();
  };
  cmd("cell.set", {{"cell", "A1"}, {"input", "Region"}});
  cmd("cell.set", {{"cell", "B3"}, {"input", "1234.5"}});
  cmd("selection.set", {{"range", "B2:C4"}, {"active", "B2"}});
  cmd("home.fillColor", {{"color", "#FFC000"}});
  cmd("selection.set", {{"range", "D5"}, {"active", "D5"}});
  cmd("view.freezePanes", json::object());
  cmd("selection.set", {{"range", "H20"}, {"active", "H20"}});
  for (bool dark : {false, true}) {
    if (dark) {
      cmd("view.darkMode", {{"on", true}});
      // The new look is drawn from the next frames on.
      std::this_thread::sleep_for(200ms);
    }
    json r = p.ask({{"id", ++id}, {"method", "ui.screenshot"}, {"params", json::object()}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    auto png = unbase64(r["result"]["base64"].get<std::string>());
    auto img = ui::platform::decode_png(png);
    ASSERT_TRUE(img.has_value()) << img.error();
#ifdef TALLYMOR_ARTIFACTS_DIR
    fs::create_directories(TALLYMOR_ARTIFACTS_DIR);
    (void)ui::platform::save_png(*img, std::string(TALLYMOR_ARTIFACTS_DIR) + (dark ? "/grid_dark.png" : "/grid_light.png"));
#endif
    auto px = [&](double x, double y) {
      const std::uint8_t* q = &img->rgba[static_cast<std::size_t>((static_cast<int>(y) * img->width + static_cast<int>(x)) * 4)];
      return std::array<int, 3>{q[0], q[1], q[2]};
    };
    // Cells start where the window reports them, below the 21 high column headers and
    // right of the 28 wide row headers: 51.2 x 16 per cell at 100 %.
    json cells = p.ask({{"id", ++id}, {"method", "ui.inspect"}})["result"]["grid"];
    ASSERT_TRUE(cells.is_array()) << cells.dump();
    const double left = cells[0].get<double>(), top = cells[1].get<double>();
    auto cell_x = [&](double col) { return left + col * 51.2; };
    auto cell_y = [&](double row) { return top + row * 16; };
    int band = dark ? 0x30 : 0xF8;
    EXPECT_EQ(px(cell_x(6) + 4, top - 17), (std::array<int, 3>{band, band, band})) << "column header band, dark " << dark;
    EXPECT_EQ(px(left - 20, cell_y(30) + 3), (std::array<int, 3>{band, band, band})) << "row header band, dark " << dark;
    EXPECT_EQ(px(cell_x(12) + 20, cell_y(30) + 8), (std::array<int, 3>{255, 255, 255})) << "a white cell";
    EXPECT_EQ(px(cell_x(1) + 4, cell_y(2) + 3), (std::array<int, 3>{255, 192, 0})) << "the filled cell B3";
    // The freeze line below row 4 and right of column C, grey (150) where the gridlines are lighter.
    int darkest_row = 255, darkest_col = 255;
    for (int d = -2; d <= 2; ++d) {
      darkest_row = std::min(darkest_row, px(cell_x(10) + 20, cell_y(4) + d)[0]);
      darkest_col = std::min(darkest_col, px(cell_x(3) + d, cell_y(12) + 8)[0]);
    }
    EXPECT_LT(darkest_row, 200);
    EXPECT_LT(darkest_col, 200);
    // The text of A1 leaves ink in its cell.
    int inked = 0;
    for (int y = static_cast<int>(cell_y(0)) + 1; y < cell_y(1) - 1; ++y)
      for (int x = static_cast<int>(cell_x(0)) + 2; x < cell_x(1) - 2; ++x) inked += px(x, y)[0] < 128;
    EXPECT_GT(inked, 15);
  }
  EXPECT_EQ(p.ask({{"id", ++id}, {"method", "app.quit"}, {"params", {{"force", true}}}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

// A load that warns still opened the file: the agent gets ok with the warnings.
TEST(Window, AppOpenOfAWorkbookThatWarnsAnswersOkWithItsWarning) {
  Program p;
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  fs::path book = p.home() / "chart.xlsx";
  std::string script =
      "import sys, openpyxl\nfrom openpyxl.chart import BarChart, Reference\n"
      "wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Sales'\n"
      "for r in [['m', 'n'], ['a', 1], ['b', 2]]: ws.append(r)\n"
      "ws['A5'] = 'x' * 32767\n"
      "c = BarChart(); c.add_data(Reference(ws, min_col=2, min_row=1, max_row=3), titles_from_data=True)\n"
      "ws.add_chart(c, 'D2'); wb.save(sys.argv[1])\n"
      // openpyxl cuts long texts itself: the saved text is made longer afterwards.
      "import zipfile\n"
      "with zipfile.ZipFile(sys.argv[1]) as z: parts = {n: z.read(n) for n in z.namelist()}\n"
      "s = 'xl/worksheets/sheet1.xml'; parts[s] = parts[s].replace(b'x' * 32767, b'x' * 40000)\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  for n, d in parts.items(): z.writestr(n, d)\n";
  fs::path py = p.home() / "make_chart.py";
  std::ofstream(py) << script;
  std::string cmd = "python3 " + py.string() + " " + book.string() + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0 || !fs::exists(book)) GTEST_SKIP() << "python3-openpyxl is not installed";
  ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");

  // The chart is read; the text longer than a cell holds is cut, with a warning.
  const std::string kCutWarning = "texts longer than 32,767 characters were cut to their first 32,767 characters";
  json r = p.call("app.open", {{"path", book.string()}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(r["result"]["title"], "chart.xlsx");
  EXPECT_EQ(r["result"]["warnings"], (json{kCutWarning})) << r.dump();
  EXPECT_EQ(r["result"]["sheets"], (json{"Sales"}));
  json shown = p.call("ui.inspect")["result"];
  EXPECT_EQ(shown["title"], "chart.xlsx");
  EXPECT_EQ(shown["message"], nullptr);
  EXPECT_EQ(shown["notice"], kCutWarning);
  // A file that does not open is still an error.
  json missing = p.call("app.open", {{"path", (p.home() / "none.xlsx").string()}});
  EXPECT_EQ(missing["ok"], false) << missing.dump();
  EXPECT_EQ(p.call("app.quit", {{"force", true}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

// `ui.set` of dark changes the look from the next frame on, both ways: the column
// header band is #F8F8F8 in the light look and #303030 in the dark one.
TEST(Window, UiSetDarkChangesTheLookBothWays) {
  Program p;
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");
  json cells = p.call("ui.inspect")["result"]["grid"];
  for (int tries = 0; tries < 100 && !cells.is_array(); ++tries) {
    std::this_thread::sleep_for(50ms);
    cells = p.call("ui.inspect")["result"]["grid"];
  }
  ASSERT_TRUE(cells.is_array()) << cells.dump();
  const double x = cells[0].get<double>() + 6 * 51.2 + 4, y = cells[1].get<double>() - 17;
  auto header = [&] {
    json r = p.call("ui.screenshot");
    if (r["ok"] != true) return -1;
    auto img = ui::platform::decode_png(unbase64(r["result"]["base64"].get<std::string>()));
    if (!img) return -1;
    const std::uint8_t* q = &img->rgba[static_cast<std::size_t>((static_cast<int>(y) * img->width + static_cast<int>(x)) * 4)];
    return q[0] == q[1] && q[1] == q[2] ? int{q[0]} : -2;
  };
  EXPECT_EQ(header(), 0xF8);
  for (bool dark : {true, false}) {
    json r = p.call("ui.set", {{"dark", dark}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["result"]["dark"], dark);
    EXPECT_EQ(header(), dark ? 0x30 : 0xF8) << "dark " << dark;
  }
  EXPECT_EQ(p.call("app.quit", {{"force", true}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

// A web page can post to the control port; the request ends the connection and the
// JSON line in its body does not run.
TEST(Window, HttpPostToTheControlPortRunsNothing) {
  Program p;
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(p.port());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string body = json{{"id", 1}, {"method", "engine.execute"},
                          {"params", {{"command", "cell.set"}, {"params", {{"cell", "A1"}, {"input", "owned"}}}}}}
                         .dump() +
                     "\n";
  std::string post = "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p.port()) +
                     "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  ASSERT_EQ(::send(fd, post.data(), post.size(), MSG_NOSIGNAL), static_cast<ssize_t>(post.size()));
  char c = 0;
  // Closed with the body unread, so the end may come as a reset rather than an orderly close.
  EXPECT_LE(::recv(fd, &c, 1, 0), 0) << "the connection closes without a reply";
  ::close(fd);
  EXPECT_TRUE(p.log_has("sent an HTTP request", 5s)) << p.log_text();
  json got = p.call("cell.get", {{"cell", "A1"}});
  ASSERT_EQ(got["ok"], true) << got.dump();
  EXPECT_EQ(got["result"]["input"], "");
  EXPECT_EQ(p.call("app.quit", {{"force", true}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

TEST(Window, AgentWorksInTheGridWithPointerAndKeys) {
  Program p;
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");
  auto inspect = [&] { return p.call("ui.inspect", json::object())["result"]; };
  auto doc = [&] { return p.call("document.inspect", json::object())["result"]; };
  auto value = [&](const char* cell) { return p.call("cell.get", {{"cell", cell}})["result"]["value"]; };
  auto settled = [&] { return until([&] { return inspect()["pendingInput"] == 0; }); };
  ASSERT_TRUE(until([&] { return inspect()["grid"].is_array(); }));

  ASSERT_EQ(p.call("ui.cell.click", {{"cell", "B2"}})["ok"], true);
  ASSERT_TRUE(settled());
  EXPECT_TRUE(until([&] { return doc()["activeCell"] == "B2"; }));
  p.call("ui.text", {{"text", "hello"}});
  p.call("ui.key", {{"key", "Enter"}});
  EXPECT_TRUE(until([&] { return value("B2") == "hello"; }));
  EXPECT_TRUE(until([&] { return doc()["activeCell"] == "B3"; })) << doc().dump();

  p.call("ui.cell.drag", {{"from", "A1"}, {"to", "C3"}});
  EXPECT_TRUE(until([&] { return doc()["selection"] == "A1:C3"; })) << doc()["selection"];

  p.call("ui.cell.click", {{"cell", "E5"}, {"button", "right"}});
  EXPECT_TRUE(until([&] { return inspect()["contextMenu"] == "cell"; }));
  EXPECT_EQ(doc()["selection"], "E5");
  p.call("ui.key", {{"key", "Escape"}});
  EXPECT_TRUE(until([&] { return inspect()["contextMenu"].is_null(); }));

  p.call("ui.key", {{"key", "Z"}, {"ctrl", true}});
  EXPECT_TRUE(until([&] { return value("B2").is_null() || value("B2") == ""; })) << value("B2");

  // The border between the headers of A and B, dragged 40 units right.
  json grid = inspect()["grid"];
  float x = grid[0].get<float>() + 51.2f, y = grid[1].get<float>() - 8;
  std::size_t undo_before = doc()["undo"].size();
  p.call("ui.drag", {{"x", x}, {"y", y}, {"toX", x + 40}, {"toY", y}, {"steps", 6}});
  ASSERT_TRUE(settled());
  json journal;
  EXPECT_TRUE(until([&] {
    journal = p.call("engine.journal", json::object())["result"];
    return journal.back()["command"] == "home.columnWidth";
  })) << journal.dump();
  EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](const json& j) { return j["command"] == "home.columnWidth"; }), 1);
  EXPECT_EQ(journal.back()["params"]["width"], 114);  // 64 + 40 / 0.8
  EXPECT_EQ(doc()["undo"].size(), undo_before + 1);
  EXPECT_EQ(p.call("app.quit", {{"force", true}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

// Clicks an agent sends in one go act one after the other, each at its own place.
TEST(Window, ClicksSentTogetherActInTurn) {
  Program p;
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");
  auto doc = [&] { return p.call("document.inspect", json::object())["result"]; };
  auto settled = [&] { return until([&] { return p.call("ui.inspect")["result"]["pendingInput"] == 0; }); };
  ASSERT_TRUE(until([&] { return p.call("ui.inspect")["result"]["grid"].is_array(); }));
  int wrong = 0;
  std::string seen;
  for (int i = 0; i < 20; ++i) {
    p.call("selection.set", {{"range", "D5"}});
    const auto replies = p.ask_together({{"ui.cell.click", {{"cell", "A1"}}}, {"ui.cell.click", {{"cell", "B1"}}}});
    ASSERT_EQ(replies.size(), 2u);
    for (const auto& r : replies) ASSERT_EQ(r["ok"], true) << r;
    ASSERT_TRUE(settled());
    if (!until([&] { return doc()["activeCell"] == "B1"; })) {
      ++wrong;
      seen += " " + doc()["activeCell"].dump();
    }
  }
  EXPECT_EQ(wrong, 0) << "20 pairs; active after them:" << seen;
  // With Ctrl each click adds its cell: both act.
  p.call("selection.set", {{"range", "D5"}});
  p.ask_together({{"ui.cell.click", {{"cell", "A1"}, {"ctrl", true}}}, {"ui.cell.click", {{"cell", "B1"}, {"ctrl", true}}}});
  ASSERT_TRUE(settled());
  EXPECT_TRUE(until([&] { return doc()["selection"] == "D5,A1,B1"; })) << doc()["selection"];
  EXPECT_EQ(p.call("app.quit", {{"force", true}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

// What ui.inspect reports stands where it is drawn from the first answer on: the window's
// size, and the buttons of a question or message box as soon as they are listed, where a
// click presses them. Each box opens in a program of its own: a dialog is laid out anew
// only the first time it opens.
TEST(Window, InspectedButtonsAreWhereAClickPressesThem) {
  struct Case {
    const char* button;
    const char* opened;  // what opens the box: "quit" asks Save Changes?, "formula" refuses an entry
  };
  const Case cases[] = {{"saveChanges/Cancel", "quit"}, {"saveChanges/Don't Save", "quit"},
                        {"saveChanges/Save", "quit"}, {"message_box/ok", "formula"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    Program p({}, 0, false);
    ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
    ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");
    const json first = p.call("ui.inspect")["result"]["window"];
    ASSERT_TRUE(until([&] { return p.call("ui.inspect")["result"]["grid"].is_array(); }));
    EXPECT_EQ(first, p.call("ui.inspect")["result"]["window"]);
    EXPECT_GT(first[0].get<double>(), 0) << first;
    ASSERT_EQ(p.call("cell.set", {{"cell", "A1"}, {"input", "kept"}})["ok"], true);
    if (std::string_view(c.opened) == "quit") {
      EXPECT_EQ(p.call("app.quit")["ok"], false);
    } else {
      p.call("ui.edit.begin", {{"text", "=1+"}});
      EXPECT_EQ(p.call("ui.edit.commit")["ok"], false);
    }
    json rect;
    ASSERT_TRUE(until([&] {
      const json all = p.call("ui.inspect")["result"]["accessible"];
      for (const auto& e : all)
        if (e["id"] == c.button) rect = e["rect"];
      return rect.is_array();
    }));
    const float x = rect[0].get<float>() + rect[2].get<float>() / 2, y = rect[1].get<float>() + rect[3].get<float>() / 2;
    ASSERT_EQ(p.call("ui.click", {{"x", x}, {"y", y}})["ok"], true);
    const std::string_view button(c.button);
    if (button == "saveChanges/Don't Save") {
      EXPECT_EQ(p.wait_exit(20s), 0);
      continue;
    }
    auto seen = [&] { return p.call("ui.inspect")["result"]; };
    EXPECT_TRUE(until([&] { return seen()["dialog"].is_null() && seen()["message"].is_null(); })) << seen()["dialog"];
    if (button == "saveChanges/Save") {
      EXPECT_TRUE(until([&] { return seen()["backstage"] == "saveAs"; })) << seen()["backstage"];
    }
    EXPECT_EQ(p.call("app.quit", {{"force", true}})["ok"], true);
    EXPECT_EQ(p.wait_exit(20s), 0);
  }
}

// A text box under a real pointer: a double-click opens its editor, typing goes into
// it, a click on a cell commits the text.
TEST(Window, TextBoxEditedInPlace) {
  Program p;
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");
  auto inspect = [&] { return p.call("ui.inspect", json::object())["result"]; };
  auto settled = [&] { return until([&] { return inspect()["pendingInput"] == 0; }); };
  auto journal = [&] { return p.call("engine.journal", json::object())["result"]; };
  ASSERT_TRUE(until([&] { return inspect()["grid"].is_array(); }));
  json r = p.call("engine.execute", {{"command", "insert.textBox"}, {"params", {{"at", "C3"}, {"width", 150}, {"height", 60}, {"text", "old"}}}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  // C3's top-left at 100 %: two columns of 51.2 and two rows of 16 from the cells' origin.
  json grid = inspect()["grid"];
  float x = grid[0].get<float>() + 2 * 51.2f + 60, y = grid[1].get<float>() + 2 * 16 + 24;
  p.call("ui.click", {{"x", x}, {"y", y}, {"count", 2}});
  ASSERT_TRUE(settled());
  p.call("ui.text", {{"text", "X"}});
  ASSERT_TRUE(settled());
  p.call("ui.cell.click", {{"cell", "H20"}});
  json last;
  EXPECT_TRUE(until([&] {
    last = journal();
    return std::any_of(last.begin(), last.end(), [](const json& j) {
      return j["command"] == "shape.setText" && j["params"]["text"] == "oldX";
    });
  })) << last.dump();
  // The click that committed goes on to select the cell.
  EXPECT_TRUE(until([&] { return p.call("document.inspect", json::object())["result"]["activeCell"] == "H20"; }));
  EXPECT_EQ(p.call("app.quit", {{"force", true}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

namespace {

using Shot = ui::platform::Image;

// Pixels of the colour `rgb` (each channel within `tolerance`) in a column x of the
// box from (x0, y0), w x h.
int colour_in_column(const Shot& img, int x, int y0, int h, std::uint32_t rgb, int tolerance = 0) {
  int n = 0;
  for (int y = std::max(y0, 0); y < std::min(y0 + h, img.height); ++y) {
    const std::uint8_t* q = &img.rgba[static_cast<std::size_t>((y * img.width + x) * 4)];
    if (std::abs(q[0] - int(rgb >> 16 & 255)) <= tolerance && std::abs(q[1] - int(rgb >> 8 & 255)) <= tolerance &&
        std::abs(q[2] - int(rgb & 255)) <= tolerance)
      ++n;
  }
  return n;
}
int colour_in_box(const Shot& img, int x0, int y0, int w, int h, std::uint32_t rgb, int tolerance = 0) {
  int n = 0;
  for (int x = std::max(x0, 0); x < std::min(x0 + w, img.width); ++x) n += colour_in_column(img, x, y0, h, rgb, tolerance);
  return n;
}
// The heights of the upright runs of `rgb` in a box, left to right (the columns of a chart).
std::vector<int> column_heights(const Shot& img, int x0, int y0, int w, int h, std::uint32_t rgb) {
  std::vector<int> out;
  bool in = false;
  for (int x = x0; x < x0 + w; ++x) {
    int n = colour_in_column(img, x, y0, h, rgb);
    if (n > 2 && !in) out.push_back(0);
    if (n > 2) out.back() = std::max(out.back(), n);
    in = n > 2;
  }
  return out;
}
std::uint32_t rgb_at(const Shot& img, int x, int y) {
  const std::uint8_t* q = &img.rgba[static_cast<std::size_t>((y * img.width + x) * 4)];
  return std::uint32_t(q[0]) << 16 | std::uint32_t(q[1]) << 8 | q[2];
}
// Page 1 on the page-layout desk, found in a shot as the first white beside the grey desk
// below and right of the grid's top-left corner (left, top); -1 for an edge not found.
struct PageEdges {
  int left = -1, top = -1, right = -1;
};
PageEdges page_edges(const Shot& img, int left, int top) {
  PageEdges e;
  const int probe_y = top + 80;
  for (int x = left; x < img.width - 1 && e.left < 0; ++x)
    if (rgb_at(img, x, probe_y) == 0xFFFFFF) e.left = x;
  if (e.left < 0) return e;
  for (int y = top; y < probe_y && e.top < 0; ++y)
    if (rgb_at(img, e.left + 40, y) == 0xFFFFFF) e.top = y;
  if (e.top < 0) return e;
  e.right = e.left;
  while (e.right + 1 < img.width && rgb_at(img, e.right + 1, e.top + 6) == 0xFFFFFF) ++e.right;
  return e;
}
// Keeps a small part of a screenshot under test-artifacts for people to look at.
void keep(const Shot& img, int x0, int y0, int w, int h, const std::string& name) {
#ifdef TALLYMOR_ARTIFACTS_DIR
  Shot part;
  x0 = std::clamp(x0, 0, img.width - 1), y0 = std::clamp(y0, 0, img.height - 1);
  part.width = std::min(w, img.width - x0);
  part.height = std::min(h, img.height - y0);
  for (int y = y0; y < y0 + part.height; ++y) {
    auto row = img.rgba.begin() + (y * img.width + x0) * 4;
    part.rgba.insert(part.rgba.end(), row, row + part.width * 4);
  }
  fs::create_directories(TALLYMOR_ARTIFACTS_DIR);
  auto saved = ui::platform::save_png(part, std::string(TALLYMOR_ARTIFACTS_DIR) + "/" + name);
  EXPECT_TRUE(saved) << saved.error();
#else
  (void)img, (void)x0, (void)y0, (void)w, (void)h, (void)name;
#endif
}

}  // namespace

// Objects on the sheet from a JSON workbook (tests/window/fixtures/canvas_objects.json):
// a table "Sales" in A1:B5 (East 10, West 20, North 40, South 30), a column chart of it
// at D2 (320 x 200), a pie of its first three regions at J2 (240 x 200) and a slicer on
// Region near D17. Then the page-layout view, where a header is typed in place.
TEST(Window, ChartsSlicerAndHeaderEditedInPlace) {
  Program p;
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");
  auto inspect = [&] { return p.call("ui.inspect", json::object())["result"]; };
  auto settled = [&] {
    bool ok = until([&] { return inspect()["pendingInput"] == 0; });
    std::this_thread::sleep_for(150ms);  // the frames after the input
    return ok;
  };
  auto journal = [&] { return p.call("engine.journal", json::object())["result"]; };
  auto run = [&](const char* command, json params) {
    json r = p.call("engine.execute", {{"command", command}, {"params", std::move(params)}});
    EXPECT_EQ(r["ok"], true) << command << " " << r.dump();
    std::this_thread::sleep_for(200ms);
  };
  auto shot = [&]() -> Shot {
    json r = p.call("ui.screenshot");
    EXPECT_EQ(r["ok"], true) << r.dump();
    auto img = ui::platform::decode_png(unbase64(r["result"]["base64"].get<std::string>()));
    EXPECT_TRUE(img.has_value());
    return img ? *img : Shot{};
  };
  const fs::path fixture = fs::path(TALLYMOR_WINDOW_FIXTURES) / "canvas_objects.json";
  json opened = p.call("app.open", {{"path", fixture.string()}});
  ASSERT_EQ(opened["ok"], true) << opened.dump();
  ASSERT_TRUE(until([&] { return inspect()["grid"].is_array(); }));
  json grid = inspect()["grid"];
  const int left = static_cast<int>(grid[0].get<double>()), top = static_cast<int>(grid[1].get<double>());
  // At 100 % a sheet point is 0.8 px: columns 51.2 wide, rows 16 high.
  const int col_x = left + 3 * 51.2, pie_x = left + 9 * 51.2, chart_y = top + 16;
  const int col_w = 256, pie_w = 192, chart_h = 160;
  constexpr std::uint32_t kSeries1 = 0x156082, kSeries2 = 0xE97132, kSeries3 = 0x196B24;

  for (bool dark : {false, true}) {
    ASSERT_EQ(p.call("ui.set", {{"dark", dark}})["ok"], true);
    std::this_thread::sleep_for(200ms);
    Shot img = shot();
    ASSERT_GT(img.width, pie_x + pie_w);
    // The columns in the series colour, their heights in the proportion of the values.
    // Above the legend, whose marker has the same colour.
    auto heights = column_heights(img, col_x, chart_y, col_w, chart_h - 25, kSeries1);
    ASSERT_EQ(heights.size(), 4u) << "dark " << dark;
    EXPECT_NEAR(heights[1], 2.0 * heights[0], 2) << "dark " << dark;
    EXPECT_NEAR(heights[2], 4.0 * heights[0], 3) << "dark " << dark;
    EXPECT_NEAR(heights[3], 3.0 * heights[0], 3) << "dark " << dark;
    // The pie's wedges in the first three series colours.
    for (auto c : {kSeries1, kSeries2, kSeries3}) EXPECT_GT(colour_in_box(img, pie_x, chart_y, pie_w, chart_h, c), 300) << c;
    // With the headers above and left, which show the look.
    keep(img, left - 30, top - 24, pie_x + pie_w + 8 - (left - 30), chart_y + chart_h + 8 - (top - 24),
         dark ? "canvas_charts_100_dark.png" : "canvas_charts_100_light.png");
  }
  run("view.zoom", {{"percent", 50}});
  for (bool dark : {true, false}) {
    ASSERT_EQ(p.call("ui.set", {{"dark", dark}})["ok"], true);
    std::this_thread::sleep_for(200ms);
    Shot img = shot();
    // Half the size: 25.6 x 8 per cell.
    const int x0 = left + 3 * 25.6, y0 = top + 8;
    EXPECT_EQ(column_heights(img, x0, y0, col_w / 2, chart_h / 2 - 13, kSeries1).size(), 4u) << "dark " << dark;
    keep(img, left - 30, top - 24, x0 + (pie_x + pie_w - col_x) / 2 + 6 - (left - 30), y0 + chart_h / 2 + 6 - (top - 24),
         dark ? "canvas_charts_50_dark.png" : "canvas_charts_50_light.png");
  }
  run("view.zoom", {{"percent", 100}});

  // A click on the column chart (id 2 in the fixture) selects it and outlines its
  // values, B2:B5, in blue.
  p.call("ui.click", {{"x", col_x + 12}, {"y", chart_y + 12}});
  ASSERT_TRUE(settled());
  EXPECT_EQ(inspect()["selectedChart"], 2);
  Shot picked = shot();
  const int b_left = left + 51.2, b_top = top + 16;
  EXPECT_GT(colour_in_box(picked, b_left - 2, b_top, 5, 64, 0x2E6FD8, 40), 30);
  EXPECT_EQ(colour_in_box(picked, left + 2 * 51.2 + 20, b_top + 20, 10, 10, 0x2E6FD8, 40), 0);

  // A click on the slicer's first button (East) runs slicer.toggle and filters the table.
  // The slicer stands 4 points right of and below D17's corner.
  const float s = 0.8f, slicer_x = left + 3 * 51.2f + 4 * s, slicer_y = top + 16 * 16.f + 4 * s;
  p.call("ui.click", {{"x", slicer_x + 6 * s + 20}, {"y", slicer_y + 32 * s + 11 * s}});
  ASSERT_TRUE(settled());
  json done = journal();
  ASSERT_FALSE(done.empty());
  EXPECT_EQ(done.back()["command"], "slicer.toggle") << done.dump();
  EXPECT_EQ(done.back()["params"]["value"], "East") << done.dump();
  const fs::path saved = p.home() / "filtered.json";
  ASSERT_EQ(p.call("engine.execute", {{"command", "file.saveAs"}, {"params", {{"path", saved.string()}}}})["ok"], true);
  json book = json::parse(slurp(saved), nullptr, false);
  ASSERT_FALSE(book.is_discarded());
  const json& rows = book["sheets"][0]["rows"];
  for (const char* r : {"2", "3", "4"}) EXPECT_TRUE(rows.contains(r) && rows[r]["hidden"] == true) << r << rows.dump();
  EXPECT_FALSE(rows.contains("1") && rows["1"]["hidden"] == true) << rows.dump();
  run("slicer.clear", json::object());

  // Page layout: pages on the grey desk; a click in the top margin opens the editor,
  // typing and a click on the cells store the header, which then shows on the page.
  run("view.pageLayout", json::object());
  Shot paged = shot();
  const PageEdges page = page_edges(paged, left, top);
  const int page_left = page.left, page_top = page.top, page_right = page.right;
  ASSERT_GT(page_left, left + 4);
  EXPECT_EQ(rgb_at(paged, page_left - 4, top + 80), 0xDEDEDEu);
  ASSERT_GT(page_top, top);
  const int page_mid = (page_left + page_right) / 2;
  p.call("ui.click", {{"x", page_mid}, {"y", page_top + 20}});
  ASSERT_TRUE(settled());
  p.call("ui.text", {{"text", "Hello"}});
  ASSERT_TRUE(settled());
  p.call("ui.click", {{"x", page_mid}, {"y", page_top + 160}});
  ASSERT_TRUE(settled());
  json stored;
  EXPECT_TRUE(until([&] {
    json all = journal();
    for (const auto& j : all)
      if (j["command"] == "pageLayout.headerFooter") stored = j["params"];
    return !stored.is_null();
  }));
  EXPECT_EQ(stored, (json{{"header", "&CHello"}, {"sheet", 0}}));
  std::this_thread::sleep_for(200ms);
  Shot headed = shot();
  // The header's ink in the middle of the top margin, from the header distance down (a
  // thin face leaves only a few pixels that dark).
  EXPECT_GT(colour_in_box(headed, page_mid - 60, page_top + 12, 120, 28, 0x000000, 90), 4);
  keep(headed, page_left - 12, page_top - 12, std::min(page_right - page_left + 24, 700), 140, "canvas_page_header.png");

  // An independent reader finds the header in the saved workbook.
  if (std::system("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null") == 0) {
    const fs::path xlsx = p.home() / "header.xlsx";
    ASSERT_EQ(p.call("engine.execute", {{"command", "file.saveAs"}, {"params", {{"path", xlsx.string()}}}})["ok"], true);
    const fs::path py = p.home() / "read_header.py";
    std::ofstream(py) << "import sys, openpyxl\nws = openpyxl.load_workbook(sys.argv[1]).active\n"
                         "print(ws.oddHeader.center.text)\n";
    const fs::path out = p.home() / "header.txt";
    std::string cmd = "/usr/bin/python3 " + py.string() + " " + xlsx.string() + " > " + out.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(slurp(out), "Hello\n");
  }
  EXPECT_EQ(p.call("app.quit", {{"force", true}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

namespace {

// An agent's click lands where it says, wherever the pointer was before: in the
// page-layout view the first click of the session, in the middle of page 1's top margin,
// opens the header's centre section though the pointer never was there; a later click on
// the left third, with the pointer last over the right third, opens the left section.
TEST(Window, AgentsClickOpensTheHeaderSectionUnderIt) {
  Program p;
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");
  auto inspect = [&] { return p.call("ui.inspect", json::object())["result"]; };
  auto settled = [&] {
    bool ok = until([&] { return inspect()["pendingInput"] == 0; });
    std::this_thread::sleep_for(150ms);
    return ok;
  };
  // The last header the journal holds, or null.
  auto stored_header = [&] {
    const json journal = p.call("engine.journal", json::object())["result"];
    json stored;
    for (const auto& j : journal)
      if (j["command"] == "pageLayout.headerFooter") stored = j["params"]["header"];
    return stored;
  };
  ASSERT_TRUE(until([&] { return inspect()["grid"].is_array(); }));
  const json grid = inspect()["grid"];
  const int left = static_cast<int>(grid[0].get<double>()), top = static_cast<int>(grid[1].get<double>());
  ASSERT_EQ(p.call("engine.execute", {{"command", "view.pageLayout"}, {"params", json::object()}})["ok"], true);
  std::this_thread::sleep_for(200ms);
  json r = p.call("ui.screenshot");
  ASSERT_EQ(r["ok"], true) << r.dump();
  auto img = ui::platform::decode_png(unbase64(r["result"]["base64"].get<std::string>()));
  ASSERT_TRUE(img.has_value());
  const PageEdges page = page_edges(*img, left, top);
  ASSERT_GT(page.right, page.left + 300);
  const int third = (page.right - page.left) / 3;
  const int mid = (page.left + page.right) / 2, left_third = page.left + third / 2, right_third = page.right - third / 2;
  struct Round {
    std::optional<int> pointer_before;  // a ui.move to this x in the margin first
    int click_x;
    const char* text;
    const char* header;
  };
  const Round rounds[] = {{std::nullopt, mid, "Hello", "&CHello"}, {right_third, left_third, "Hi", "&LHi&CHello"}};
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.header);
    if (round.pointer_before) {
      p.call("ui.move", {{"x", *round.pointer_before}, {"y", page.top + 20}});
      ASSERT_TRUE(settled());
    }
    p.call("ui.click", {{"x", round.click_x}, {"y", page.top + 20}});
    ASSERT_TRUE(settled());
    p.call("ui.text", {{"text", round.text}});
    ASSERT_TRUE(settled());
    p.call("ui.click", {{"x", mid}, {"y", page.top + 160}});
    ASSERT_TRUE(settled());
    EXPECT_TRUE(until([&] { return stored_header() == round.header; })) << stored_header();
  }
  EXPECT_EQ(p.stderr_text().find("Assertion"), std::string::npos) << p.stderr_text();
  EXPECT_EQ(p.call("app.quit", {{"force", true}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

// An agent's search set on Command Search or Insert Function filters the page as typed
// text does: Enter then runs the first command found, or inserts the first function.
TEST(Window, AgentsSearchThenEnterTakesTheFirstMatch) {
  Program p;
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");
  auto inspect = [&] { return p.call("ui.inspect", json::object())["result"]; };
  ASSERT_TRUE(until([&] { return inspect()["grid"].is_array(); }));
  struct Case {
    const char* dialog;
    const char* search;
    const char* command;  // the command Enter runs, or none
    const char* edit;     // the edit Enter begins, or none
  };
  const Case cases[] = {{"commandSearch", "bold", "home.bold", nullptr},
                        {"insertFunction", "vlookup", nullptr, "=VLOOKUP("}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    ASSERT_EQ(p.call("ui.dialog", {{"name", c.dialog}})["ok"], true);
    ASSERT_TRUE(until([&] { return inspect()["dialog"]["name"] == c.dialog; }));
    ASSERT_EQ(p.call("ui.dialog.set", {{"field", "search"}, {"value", c.search}})["ok"], true);
    EXPECT_TRUE(until([&] { return inspect()["dialog"]["search"] == c.search; })) << inspect()["dialog"];
    const std::size_t before = p.call("engine.journal", json::object())["result"].size();
    ASSERT_EQ(p.call("ui.key", {{"key", "Enter"}})["ok"], true);
    EXPECT_TRUE(until([&] { return inspect()["dialog"].is_null(); })) << inspect()["dialog"];
    if (c.command) {
      EXPECT_TRUE(until([&] { return p.call("engine.journal", json::object())["result"].size() > before; }));
      const json journal = p.call("engine.journal", json::object())["result"];
      ASSERT_GT(journal.size(), before);
      EXPECT_EQ(journal[before]["command"], c.command) << journal[before];
    }
    if (c.edit) {
      EXPECT_TRUE(until([&] { return inspect()["edit"]["text"] == c.edit; })) << inspect()["edit"];
      p.call("ui.edit.cancel", json::object());
    }
  }
  EXPECT_EQ(p.stderr_text().find("Assertion"), std::string::npos) << p.stderr_text();
  EXPECT_EQ(p.call("app.quit", {{"force", true}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

// Sizes past what the window system or the GL driver take are cut to what they take; the
// answer gives the size set, and the program goes on drawing and answering.
TEST(Window, ResizeBeyondTheLargestWindowKeepsTheProgramAnswering) {
  Program p;
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");
  ASSERT_TRUE(until([&] { return p.call("ui.inspect")["result"]["grid"].is_array(); }));
  const json asks[] = {{{"width", 800}, {"height", 3e9}},
                       {{"width", 1e300}, {"height", 600}},
                       {{"width", 2147483647}, {"height", 600}},
                       {{"width", 32767}, {"height", 32767}},
                       {{"width", -5}, {"height", "tall"}}};
  for (const json& ask : asks) {
    SCOPED_TRACE(ask.dump());
    json r = p.call("ui.resize", ask);
    ASSERT_EQ(r["ok"], true) << r.dump();
    const json size = r["result"];
    EXPECT_GE(size["width"].get<int>(), 400);
    EXPECT_GE(size["height"].get<int>(), 300);
    EXPECT_LE(size["width"].get<int>(), 32767);
    EXPECT_LE(size["height"].get<int>(), 32767);
    if (ask["width"] == 800) { EXPECT_EQ(size["width"], 800); }
    if (ask["width"] == -5) {
      EXPECT_EQ(size, (json{{"width", 400}, {"height", 300}}));
    }
    // Answers come from frames: these are drawn at the new size.
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(100ms);
      EXPECT_EQ(p.call("ui.inspect")["ok"], true);
    }
    ASSERT_TRUE(p.alive()) << p.stderr_text();
  }
  EXPECT_EQ(p.call("ui.resize", {{"width", 1440}, {"height", 900}})["result"], (json{{"width", 1440}, {"height", 900}}));
  EXPECT_EQ(p.stderr_text().find("Assertion"), std::string::npos) << p.stderr_text();
  EXPECT_EQ(p.call("app.quit", {{"force", true}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

// Characters no installed face has draw as boxes without stalling the window: finding
// that no face has them costs a frame nothing that grows with their number.
namespace {

std::string distinct_chars(char32_t first, int count) {
  std::string out;
  for (char32_t c = first; c < first + static_cast<char32_t>(count); ++c) {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace

TEST(Window, CellsOfCharactersNoFaceHasKeepTheWindowAnswering) {
  Program p;
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");
  ASSERT_TRUE(until([&] { return p.call("ui.inspect")["result"]["grid"].is_array(); }));
  // The window's answer to a request, and how long it took: answers come from frames, so a
  // frame stalled by drawing the cell shows as a late answer.
  auto answered = [&](std::string_view method, json params = json::object()) {
    const auto start = std::chrono::steady_clock::now();
    const json r = p.call(method, std::move(params));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 2s) << method << " took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                        << " ms";
    return r;
  };
  struct Case {
    const char* name;
    char32_t first;     // the first of 32,767 distinct characters
    bool open_as_csv;   // opened as a file, else typed into B2 by an agent
  };
  const Case cases[] = {{"private use, from a file", 0xF0000, true},
                        {"planes 2 and 3, typed", 0x2A000, false},
                        {"more private use, typed", 0x100000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = distinct_chars(c.first, 32767);
    if (c.open_as_csv) {
      const fs::path csv = p.home() / "private.csv";
      std::ofstream(csv, std::ios::binary) << text << "\n";
      const json r = answered("app.open", {{"path", csv.string()}});
      ASSERT_EQ(r["ok"], true) << r.dump().substr(0, 400);
    } else {
      const json r = answered("cell.set", {{"cell", "B2"}, {"input", text}});
      ASSERT_EQ(r["ok"], true) << r.dump().substr(0, 400);
      ASSERT_EQ(answered("engine.execute", {{"command", "selection.set"}, {"params", {{"cell", "B2"}}}})["ok"], true);
    }
    // Frames go on drawing the cell, each answering the next request.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(answered("ui.inspect")["ok"], true);
    ASSERT_TRUE(p.alive()) << p.stderr_text();
  }
  const json cell = p.call("engine.execute", {{"command", "cell.get"}, {"params", {{"cell", "A1"}}}})["result"];
  EXPECT_EQ(cell["value"], distinct_chars(0xF0000, 32767)) << "the opened cell keeps every character";
  EXPECT_EQ(p.stderr_text().find("Assertion"), std::string::npos) << p.stderr_text();
  EXPECT_EQ(p.call("app.quit", {{"force", true}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

// What ui.inspect lists of a pop-up stands where the pop-up is shown: the first listing of a
// row that is not the first, clicked at its centre at once, runs that row, for each kind of
// pop-up, where it opens at the window's edge and slides or flips to stay inside.
TEST(Window, APopupsRowsAreListedWhereAClickMeetsThem) {
  Program p;
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");
  auto inspect = [&] { return p.call("ui.inspect")["result"]; };
  ASSERT_TRUE(until([&] { return inspect()["grid"].is_array(); }));
  const char* fruit[] = {"Fruit", "Äpfel", "Pfirsich", "Ébène", "Zitrone"};
  for (int r = 0; r < 5; ++r) p.call("cell.set", {{"cell", "H" + std::to_string(r + 1)}, {"input", fruit[r]}});
  p.call("selection.set", {{"range", "H1:H5"}});
  ASSERT_EQ(p.call("engine.execute", {{"command", "data.filter"}, {"params", json::object()}})["ok"], true);
  p.call("selection.set", {{"range", "B2"}});

  // The rectangle listed under `name`: an item's id in "accessible", a row's label in the
  // ribbon's "rows" (title-bar menus too), a control's id in its "controls".
  auto listed = [](const json& seen, std::string_view list, const std::string& name) -> json {
    if (list == "accessible") {
      for (const auto& e : seen["accessible"])
        if (e["id"] == name) return e["rect"];
      return nullptr;
    }
    if (!seen["ribbon"].is_object()) return nullptr;
    for (const auto& e : seen["ribbon"][std::string(list)])
      if ((list == "rows" ? e["label"] : e["id"]) == name) return e["rect"];
    return nullptr;
  };
  auto click = [&](const json& r, const char* button = "left") {
    return p.call("ui.click", {{"x", r[0].get<float>() + r[2].get<float>() / 2},
                               {"y", r[1].get<float>() + r[3].get<float>() / 2},
                               {"button", button}});
  };
  auto last_command = [&] {
    const json j = p.call("engine.journal")["result"];
    return j.empty() ? json() : j.back();
  };
  auto dialog_shown = [&](const char* name) {
    const bool shown = until([&] { return inspect()["dialog"]["name"] == name; });
    p.call("ui.dialog.cancel");
    return shown;
  };
  struct Case {
    const char* what;
    int width, height;
    std::function<void()> open;
    const char* list;  // where the row is listed
    const char* row;
    std::function<bool()> ran;
  };
  const Case cases[] = {
      {"the cell-style gallery, slid left from its button", 1200, 800,
       [&] {
         p.call("ui.ribbon", {{"tab", "Home"}});
         json b;
         ASSERT_TRUE(until([&] { return (b = listed(inspect(), "controls", "home.cellStyle")).is_array(); }));
         click(b);
       },
       "rows", "Good", [&] { return last_command()["params"]["name"] == "Good"; }},
      {"a ribbon drop-down at the window's right edge", 960, 700,
       [&] {
         p.call("ui.ribbon", {{"tab", "Home"}});
         json b;
         ASSERT_TRUE(until([&] { return (b = listed(inspect(), "controls", "home.conditionalFormat")).is_array(); }));
         click(b);
       },
       "rows", "Manage Rules\u2026", [&] { return dialog_shown("manageRules"); }},
      {"the cell menu opened in the bottom row", 1200, 600,
       [&] {
         const json g = inspect()["grid"];
         click(json{g[0].get<float>() + 300, g[1].get<float>() + g[3].get<float>() - 10, 0, 0}, "right");
       },
       "accessible", "grid_menu/Format Cells\u2026", [&] { return dialog_shown("formatCells"); }},
      {"a title-bar menu", 1200, 800,
       [&] {
         json b;
         ASSERT_TRUE(until([&] { return (b = inspect()["menus"]["Edit"]).is_array(); }));
         click(b);
       },
       "rows", "Go To\u2026", [&] { return dialog_shown("goTo"); }},
      {"the filter drop-down", 1200, 800,
       [&] {
         // The button sits in the header cell's bottom-right corner, 2 points in and 12 wide.
         const json g = inspect()["grid"];
         click(json{g[0].get<float>() + 8 * 51.2f - 8, g[1].get<float>() + 8, 0, 0});
       },
       "accessible", "filter_menu/\u2193  Sort Descending",
       [&] { return last_command()["command"] == "data.sortDescending"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p.call("ui.resize", {{"width", c.width}, {"height", c.height}});
    ASSERT_TRUE(until([&] { return inspect()["window"] == json{c.width, c.height}; })) << inspect()["window"];
    c.open();
    // Asked as fast as answers come, so the pop-up's first frames are all seen.
    json row;
    for (int i = 0; i < 2000 && !row.is_array(); ++i) row = listed(inspect(), c.list, c.row);
    ASSERT_TRUE(row.is_array()) << inspect();
    click(row);
    EXPECT_TRUE(until(c.ran)) << row << " " << last_command() << " " << inspect()["dialog"];
    EXPECT_TRUE(until([&] { return inspect()["popups"].empty(); })) << inspect()["popups"];
  }
  EXPECT_EQ(p.stderr_text().find("Assertion"), std::string::npos) << p.stderr_text();
  EXPECT_EQ(p.call("app.quit", {{"force", true}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

}  // namespace
