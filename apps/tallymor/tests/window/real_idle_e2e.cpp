// A window waiting for a person costs nothing, also while a pop-up over the grid waits:
// no frames drawn, next to no CPU, and the pop-up still answers the pointer and the keys.
// On an X server of its own, so no other case's input wakes the window.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <functional>
#include <span>
#include <string>
#include <thread>

#include "person.h"
#include "program.h"
#include "ui/platform/image.h"

namespace {

using namespace window_program;
using namespace std::chrono_literals;

class RealIdle : public RealInput {
 protected:
  // Frames drawn and CPU seconds spent over `span` with no input. The inspections that
  // read the frame count draw frames of their own (their answer, and the one after).
  struct Rest {
    std::int64_t frames;
    double cpu;
  };
  Rest rest(std::chrono::milliseconds span) {
    // The frames after the last input are drawn first.
    std::this_thread::sleep_for(300ms);
    const auto frames = [&] { return u.inspect()["perf"]["frames"].get<std::int64_t>(); };
    const std::int64_t f0 = frames();
    // CPU from after the inspection's own frames.
    std::this_thread::sleep_for(300ms);
    const double c0 = u.p.cpu_seconds();
    std::this_thread::sleep_for(span);
    const double c1 = u.p.cpu_seconds();
    return {frames() - f0, c1 - c0};
  }

  // The window's pixel at `at`, from a screenshot.
  std::optional<std::array<std::uint8_t, 3>> pixel(Point at) {
    const fs::path shot = u.p.home() / "idle.png";
    if (u.p.call("ui.screenshot", {{"path", shot.string()}})["ok"] != true) return std::nullopt;
    const std::string bytes = slurp(shot);
    auto img = ui::platform::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!img) return std::nullopt;
    const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
    if (x < 0 || y < 0 || x >= img->width || y >= img->height) return std::nullopt;
    const std::uint8_t* p = &img->rgba[static_cast<std::size_t>((y * img->width + x) * 4)];
    return std::array<std::uint8_t, 3>{p[0], p[1], p[2]};
  }
};

// The cell menu (a right click), the filter list (its column's button)
// and a validation drop-down (Alt+Down), each left open: no frame is drawn and the program
// spends under 0.1 s of CPU over 2 s, as with nothing open. Each still answers: the row
// under the pointer lights up as the pointer moves, typed keys reach the filter's search,
// and Escape closes each.
TEST_F(RealIdle, AnOpenPopupOverTheGridDrawsNothingUntilInputComes) {
  const char* fruit[] = {"Fruit", "Apple", "Pear", "Plum"};
  for (int r = 0; r < 4; ++r)
    ASSERT_EQ(u.p.call("cell.set", {{"cell", "A" + std::to_string(r + 1)}, {"input", fruit[r]}})["ok"], true);
  ASSERT_EQ(u.p.call("engine.execute", {{"command", "data.validation"},
                                        {"params", {{"range", "C2"}, {"type", "list"}, {"formula1", "Yes,No"}}}})["ok"],
            true);

  const Rest quiet = rest(2s);
  std::printf("nothing open: %lld frames, %.3f s CPU\n", static_cast<long long>(quiet.frames), quiet.cpu);
  EXPECT_LT(quiet.cpu, 0.1);

  const struct {
    const char* name;
    std::function<void()> open;
    const char* row;  // a row of it that shows it open
    std::function<void()> answers;
  } popups[] = {
      {"the cell menu",
       [&] {
         u.move(*u.cell_centre(3, 6));
         xdotool({"click", "3"});
       },
       "grid_menu/Copy",
       [&] {
         // The row under the pointer is lit, and the light follows the pointer.
         const Point cut = *u.item("grid_menu/Cut"), copy = *u.item("grid_menu/Copy");
         const Point probe{cut.x - 60, cut.y};
         u.move(cut);
         std::optional<std::array<std::uint8_t, 3>> lit, unlit;
         EXPECT_TRUE(until([&] { return (lit = pixel(probe)) && (*lit)[0] < 250; })) << "the row under the pointer";
         u.move(copy);
         EXPECT_TRUE(until([&] { return (unlit = pixel(probe)) && unlit != lit; })) << "the row the pointer left";
       }},
      {"the filter list",
       [&] {
         ASSERT_EQ(u.p.call("engine.execute", {{"command", "data.filter"}, {"params", {{"range", "A1:A4"}}}})["ok"],
                   true);
         // The button sits in the header cell's bottom-right corner, 2 points in and 12 wide.
         u.click(*u.cell_centre(0, 0) + Point{Person::kColumn / 2 - 8, 0});
       },
       "filter_menu/all",
       [&] {
         u.type("pe");
         EXPECT_TRUE(until([&] { return u.item("filter_menu/value:Pear") && !u.item("filter_menu/value:Plum"); }));
       }},
      {"a validation drop-down",
       [&] {
         u.p.call("selection.set", {{"range", "C2"}});
         u.keys({"alt+Down"});
       },
       "dv_list/No", [] {}},
  };
  for (const auto& p : popups) {
    SCOPED_TRACE(p.name);
    p.open();
    ASSERT_TRUE(until([&] { return u.item(p.row).has_value(); })) << u.inspect()["accessible"];
    const Rest open = rest(2s);
    std::printf("%s open: %lld frames, %.3f s CPU\n", p.name, static_cast<long long>(open.frames), open.cpu);
    EXPECT_LE(open.frames, quiet.frames);
    EXPECT_LT(open.cpu, 0.1);
    p.answers();
    u.keys({"Escape"});
    EXPECT_TRUE(until([&] { return !u.item(p.row).has_value(); }));
  }
}

// An open cell edit left alone draws nothing, also while it shows a function's argument
// tip or the completion list: over 10 s no frame beyond those the inspections draw, as
// with nothing open. Each still takes the next key.
TEST_F(RealIdle, AnOpenEditWithItsTipOrListDrawsNothingAtRest) {
  const Rest quiet = rest(10s);
  std::printf("nothing open: %lld frames, %.3f s CPU\n", static_cast<long long>(quiet.frames), quiet.cpu);
  const struct {
    const char* name;
    const char* typed;
    bool listed;  // the completion list shows
    const char* then;  // the next key, and what the entry holds after it and Return
    json value;
  } edits[] = {
      {"a plain edit", "Gr\u00fc\u00df", false, "e", "Gr\u00fc\u00dfe"},
      {"the argument tip of SUM", "=SUM(", false, "4)", 4},
      {"the argument tip of ROUND", "=ROUND(2.5", false, ",0)", 3},
      {"the completion list", "=ROU", true, "Tab", nullptr},
  };
  int row = 0;
  for (const auto& e : edits) {
    SCOPED_TRACE(e.name);
    const std::string ref = "B" + std::to_string(++row);
    u.p.call("selection.set", {{"range", ref}});
    u.type(e.typed);
    ASSERT_TRUE(until([&] { return u.inspect()["edit"]["text"] == e.typed; })) << u.inspect()["edit"];
    EXPECT_EQ(!u.inspect()["edit"]["candidates"].empty(), e.listed) << u.inspect()["edit"];
    const Rest open = rest(10s);
    std::printf("%s: %lld frames, %.3f s CPU\n", e.name, static_cast<long long>(open.frames), open.cpu);
    EXPECT_LE(open.frames, quiet.frames);
    if (std::string(e.then) == "Tab") {
      // The list takes the highlighted name with its bracket.
      u.keys({"Tab"});
      EXPECT_TRUE(until([&] { return u.inspect()["edit"]["text"] == "=ROUND("; })) << u.inspect()["edit"];
      u.keys({"Escape"});
    } else {
      u.type(e.then);
      u.keys({"Return"});
      EXPECT_TRUE(until([&] { return u.cell(ref)["value"] == e.value; })) << u.cell(ref);
    }
    EXPECT_TRUE(until([&] { return u.inspect()["edit"].is_null(); }));
  }
}

}  // namespace
