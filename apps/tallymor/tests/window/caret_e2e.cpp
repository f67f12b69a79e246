// The caret stands where the next letter typed appears, in right-to-left and mixed text,
// in a dialog's field, the cell editor and the formula bar: found on the window's pixels
// after Home, End and arrows pressed through the X server (xdotool), then a letter typed
// and the place it is drawn at compared with the caret's.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "person.h"
#include "program.h"
#include "ui/platform/image.h"

namespace {

using namespace window_program;
using namespace std::chrono_literals;
using ui::platform::Image;

const std::string kHebrew = "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd";       // 9 characters
const std::string kMixed = "\u05e9\u05dc\u05d5\u05dd abc \u05e2\u05d5\u05dc\u05dd";     // 13 characters
const std::string kBet = "\u05d1";

struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

int lum(const Image& img, int x, int y) {
  const std::uint8_t* q = &img.rgba[static_cast<std::size_t>((y * img.width + x) * 4)];
  return (q[0] * 3 + q[1] * 6 + q[2]) / 10;
}

// Neither green nor blue, as the caret is (the cell's frame around the editor is green).
bool grey(const Image& img, int x, int y) {
  const std::uint8_t* q = &img.rgba[static_cast<std::size_t>((y * img.width + x) * 4)];
  return std::abs(q[0] - q[1]) < 40 && std::abs(q[1] - q[2]) < 40;
}

// The caret: the columns of the box holding the longest upright dark stroke, as tall as no
// letter's; its x (a caret between two columns darkens both), or none.
std::optional<float> caret_x(const Image& img, Box b, int* tallest_out = nullptr) {
  std::vector<int> tallest;
  for (int x = b.x0; x < b.x1; ++x) {
    int run = 0, most = 0;
    for (int y = b.y0; y < b.y1; ++y) {
      run = lum(img, x, y) < 170 && grey(img, x, y) ? run + 1 : 0;
      most = std::max(most, run);
    }
    tallest.push_back(most);
  }
  const int most = tallest.empty() ? 0 : *std::ranges::max_element(tallest);
  if (tallest_out) *tallest_out = most;
  if (most < 10) return std::nullopt;
  double sum = 0, weight = 0;
  for (std::size_t i = 0; i < tallest.size(); ++i) {
    if (tallest[i] < most - 1) continue;
    const int x = b.x0 + static_cast<int>(i);
    double dark = 0;
    for (int y = b.y0; y < b.y1; ++y) dark += 255 - lum(img, x, y);
    sum += (x + 0.5) * dark;
    weight += dark;
  }
  return static_cast<float>(sum / weight);
}

// The rightmost column with ink, but for those within a pixel of `skip`.
int right_ink(const Image& img, Box box, const std::vector<float>& skip) {
  for (int x = box.x1 - 1; x >= box.x0; --x) {
    if (std::ranges::any_of(skip, [&](float s) { return std::abs(x + 0.5f - s) < 1.6f; })) continue;
    for (int y = box.y0; y < box.y1; ++y)
      if (lum(img, x, y) < 160 && grey(img, x, y)) return x;
  }
  return box.x0;
}

// The leftmost column with ink, but for those within a pixel of `skip`.
int left_ink(const Image& img, Box box, const std::vector<float>& skip) {
  for (int x = box.x0; x < box.x1; ++x) {
    if (std::ranges::any_of(skip, [&](float s) { return std::abs(x + 0.5f - s) < 1.6f; })) continue;
    for (int y = box.y0; y < box.y1; ++y)
      if (lum(img, x, y) < 160 && grey(img, x, y)) return x;
  }
  return box.x1;
}

// The columns where two pictures of the box differ, but for those within a pixel of `skip`.
std::vector<int> changed_columns(const Image& a, const Image& b, Box box, const std::vector<float>& skip) {
  std::vector<int> out;
  for (int x = box.x0; x < box.x1; ++x) {
    if (std::ranges::any_of(skip, [&](float s) { return std::abs(x + 0.5f - s) < 1.6f; })) continue;
    for (int y = box.y0; y < box.y1; ++y)
      if (std::abs(lum(a, x, y) - lum(b, x, y)) > 40) {
        out.push_back(x);
        break;
      }
  }
  return out;
}

class RealCaret : public RealInput {
 protected:
  // The window once drawn as asked (two screenshots in a row agree).
  std::optional<Image> settled() {
    std::optional<Image> last;
    for (int attempt = 0; attempt < 40; ++attempt) {
      const fs::path file = u.p.home() / "caret.png";
      if (u.p.call("ui.screenshot", {{"path", file.string()}})["ok"] != true) return std::nullopt;
      const std::string bytes = slurp(file);
      auto img = ui::platform::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
      if (!img) return std::nullopt;
      if (last && last->rgba == img->rgba) return std::move(*img);
      last = std::move(*img);
    }
    return last;
  }
  // The rectangle reported under `id`, inside its frame.
  std::optional<Box> box_of(const std::string& id) {
    const json all = u.inspect()["accessible"];
    for (const auto& e : all)
      if (e["id"] == id) {
        const json& r = e["rect"];
        const float x = r[0].get<float>(), y = r[1].get<float>(), w = r[2].get<float>(), h = r[3].get<float>();
        return Box{static_cast<int>(x) + 2, static_cast<int>(y) + 1, static_cast<int>(x + w) - 2, static_cast<int>(y + h) - 1};
      }
    return std::nullopt;
  }

  struct Step {
    std::vector<std::string> keys;  // from the whole text typed, the caret's keys
    std::size_t at;                 // where they leave the caret, in characters
    std::string letter;             // typed there
  };

  // For each step: the keys, a picture, the letter typed, another picture. The caret of the
  // first stands at the edge of what changed (the new letter's; the letters past it moved
  // away from it), and the letter went where the keys say.
  void walk(const std::string& road, const std::string& text, const std::vector<Step>& steps, const std::string& id,
            const std::function<json()>& read) {
    for (const Step& s : steps) {
      std::string keys;
      for (const auto& k : s.keys) keys += k + " ";
      SCOPED_TRACE(road + ": " + keys + "then " + s.letter);
      for (const auto& k : s.keys) u.keys({k});
      std::string longer = text;
      longer.insert(core::text::byte_offset(text, s.at), s.letter);
      caret_meets_letter(road, s.letter, longer, id, read);
      if (HasFatalFailure()) return;
      json seen;
      u.keys({"BackSpace"});
      ASSERT_TRUE(until([&] { return (seen = read()) == text; }, 10s)) << seen;
    }
  }

  // The caret as the window shows it now; then `letter` typed, after which `read` gives
  // `longer`: the caret stood at the edge of what changed (the new letter's; the letters
  // past it moved away from it).
  void caret_meets_letter(const std::string& road, const std::string& letter, const std::string& longer,
                          const std::string& id, const std::function<json()>& read) {
    Shown now;
    shown(road, id, now);
    if (HasFatalFailure()) return;
    const Box& box = now.box;
    const Image& before = now.img;
    const float caret = now.caret;
    u.type(letter);
    json seen;
    ASSERT_TRUE(until([&] { return (seen = read()) == longer; }, 10s)) << seen;
    fs::create_directories(TALLYMOR_ARTIFACTS_DIR);
    const fs::path kept = fs::path(TALLYMOR_ARTIFACTS_DIR) / ("caret-" + road + "-before.png");
    fs::copy_file(u.p.home() / "caret.png", kept, fs::copy_options::overwrite_existing);
    const auto after = settled();
    ASSERT_TRUE(after);
    std::vector<float> carets{caret};
    if (auto moved = caret_x(*after, box)) carets.push_back(*moved);
    const auto changed = changed_columns(before, *after, box, carets);
    ASSERT_FALSE(changed.empty());
    // Text standing at the left grows to the right from the new letter, and text standing
    // at the right to the left: the letter is at the end of the change that did not move.
    // (Something drawn at the box's right edge may hide the growth there; the text's left
    // edge moves only when it grew to the left.)
    const bool grew_right = right_ink(*after, box, carets) - right_ink(before, box, carets) > 2 ||
                            left_ink(before, box, carets) - left_ink(*after, box, carets) <= 2;
    const float letter_edge = grew_right ? static_cast<float>(changed.front()) : static_cast<float>(changed.back() + 1);
    EXPECT_NEAR(caret, letter_edge, 3.f) << "the letter changed x " << changed.front() << " to " << changed.back() + 1;
    if (std::abs(caret - letter_edge) > 3.f)
      fs::copy_file(u.p.home() / "caret.png", fs::path(TALLYMOR_ARTIFACTS_DIR) / ("caret-" + road + "-after.png"),
                    fs::copy_options::overwrite_existing);
    else
      fs::remove(kept);
  }

  // The box reported under `id`, the window's picture and the caret drawn in the box.
  struct Shown {
    Box box;
    Image img;
    float caret = 0;
  };
  void shown(const std::string& road, const std::string& id, Shown& out) {
    std::optional<Box> box;
    ASSERT_TRUE(until([&] { return (box = box_of(id)).has_value(); })) << id << " is not reported";
    auto img = settled();
    ASSERT_TRUE(img);
    const auto caret = caret_in(*img, *box, road);
    ASSERT_TRUE(caret);
    out = {*box, std::move(*img), *caret};
  }

  // Moves the cell edit under way to the formula bar, as a click in the bar does.
  void to_formula_bar() {
    std::optional<Box> bar;
    ASSERT_TRUE(until([&] { return (bar = box_of("tallymor.formula_bar")).has_value(); }));
    u.click({static_cast<float>(bar->x1 - 4), static_cast<float>(bar->y0 + bar->y1) / 2});
    ASSERT_TRUE(until([&] { return u.inspect()["edit"]["formulaBar"] == true; }));
  }

  // The caret drawn in `box` on the window's picture `img`; the picture is kept when none is.
  std::optional<float> caret_in(const Image& img, Box box, const std::string& road) {
    int tallest = 0;
    const auto caret = caret_x(img, box, &tallest);
    if (!caret) {
      fs::create_directories(TALLYMOR_ARTIFACTS_DIR);
      fs::copy_file(u.p.home() / "caret.png", fs::path(TALLYMOR_ARTIFACTS_DIR) / ("caret-" + road + ".png"),
                    fs::copy_options::overwrite_existing);
      ADD_FAILURE() << "no caret drawn in " << box.x0 << "," << box.y0 << " to " << box.x1 << "," << box.y1
                    << "; the tallest stroke is " << tallest << " px";
    }
    return caret;
  }

  // `start` typed, then `letters` one by one: after each, the caret stands where the next
  // one appears.
  void typed_walk(const std::string& road, const std::string& start, const std::vector<std::string>& letters,
                  const std::string& id, const std::function<json()>& read) {
    std::string text = start + letters.front();
    u.type(text);
    ASSERT_TRUE(until([&] { return read() == text; }, 10s)) << read();
    for (std::size_t i = 1; i < letters.size(); ++i) {
      SCOPED_TRACE(road + ": " + text + " then " + letters[i]);
      text += letters[i];
      caret_meets_letter(road, letters[i], text, id, read);
      if (HasFatalFailure()) return;
    }
  }

  // Clicks every few pixels across the text shown in `id`: each puts the caret at the
  // edge nearest the pointer of the letter clicked, so never further from it than half a
  // letter, at a boundary of the two directions too.
  void click_sweep(const std::string& road, const std::string& id) {
    Shown first;
    shown(road, id, first);
    if (HasFatalFailure()) return;
    const Box& box = first.box;
    int left = box.x1, right = box.x0;
    for (int x = box.x0; x < box.x1; ++x) {
      if (std::abs(x + 0.5f - first.caret) < 1.6f) continue;
      for (int y = box.y0; y < box.y1; ++y)
        if (lum(first.img, x, y) < 160 && grey(first.img, x, y)) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    }
    ASSERT_LT(left, right) << "no text drawn";
    const float mid = static_cast<float>(box.y0 + box.y1) / 2;
    // Two passes, so that two clicks in a row stand too far apart to make a double click.
    for (int from : {left + 1, left + 4})
      for (int x = from; x < right; x += 6) {
        SCOPED_TRACE(road + ": a click at x " + std::to_string(x));
        u.click({static_cast<float>(x) + 0.5f, mid});
        const auto now = settled();
        ASSERT_TRUE(now);
        const auto at = caret_in(*now, box, road);
        ASSERT_TRUE(at);
        EXPECT_NEAR(*at, static_cast<float>(x) + 0.5f, 6.f);
      }
  }

  // Letters of one direction typed after a word of the other, as each road is tried.
  const std::vector<std::pair<std::string, std::vector<std::string>>> typed_runs{
      {"\u05e9\u05dc\u05d5\u05dd ", {"a", "b", "c", "1", "2"}},
      {"\u05e9\u05dc\u05d5\u05dd ", {"1", "2", "3"}},
      {"Hello ", {"\u05e9", "\u05dc", "\u05d5", "\u05dd"}},
      {"Hello ", {"\u062f", "\u0631", "\u0632", "\u0621"}}};

  const std::vector<Step> hebrew_steps{{{"Home"}, 0, kBet},
                                       {{"End"}, 9, kBet},
                                       {{"End", "Left", "Left"}, 7, kBet},
                                       {{"Home", "Right", "Right"}, 2, kBet}};
  const std::vector<Step> mixed_steps{{{"Home"}, 0, kBet},
                                      {{"End"}, 13, kBet},
                                      {{"Home", "Right", "Right", "Right", "Right", "Right"}, 5, kBet},
                                      {{"Right"}, 6, "x"},
                                      {{"End", "Left", "Left", "Left", "Left"}, 9, kBet}};
};

TEST_F(RealCaret, InFindWhat) {
  for (const auto& [text, steps] : {std::pair{kHebrew, hebrew_steps}, {kMixed, mixed_steps}}) {
    u.keys({"ctrl+f"});
    ASSERT_TRUE(until([&] { return u.dialog()["name"] == "find"; }));
    u.type(text);
    auto read = [&] { return u.dialog()["values"]["what"]; };
    ASSERT_TRUE(until([&] { return read() == text; }, 10s)) << read();
    walk("Find what", text, steps, "find/what", read);
    u.keys({"Escape"});
    ASSERT_TRUE(until([&] { return u.dialog().is_null(); }));
  }
}

TEST_F(RealCaret, InTheCellEditorAndTheFormulaBar) {
  ASSERT_EQ(u.p.call("engine.execute", {{"command", "home.columnWidth"}, {"params", {{"cols", "B:B"}, {"width", 300}}}})["ok"],
            true);
  auto read = [&] { return u.inspect()["edit"]["text"]; };
  for (const auto& [text, steps] : {std::pair{kHebrew, hebrew_steps}, {kMixed, mixed_steps}}) {
    u.p.call("selection.set", {{"range", "B2"}});
    u.keys({"F2"});
    ASSERT_TRUE(until([&] { return u.inspect()["edit"].is_object(); }));
    u.type(text);
    ASSERT_TRUE(until([&] { return read() == text; }, 10s)) << read();
    walk("cell editor", text, steps, "tallymor.cell_editor", read);
    // The same edit in the formula bar: a click in it moves the keyboard there.
    to_formula_bar();
    if (HasFatalFailure()) return;
    walk("formula bar", text, steps, "tallymor.formula_bar", read);
    u.keys({"Escape"});
    ASSERT_TRUE(until([&] { return u.inspect()["edit"].is_null(); }));
  }
}

// Letters typed one by one after a word of the other direction, in Find what, the cell
// editor and the formula bar: the caret follows each letter, so the next appears there.
TEST_F(RealCaret, TheCaretFollowsEachLetterTypedAfterTheOtherDirection) {
  ASSERT_EQ(u.p.call("engine.execute", {{"command", "home.columnWidth"}, {"params", {{"cols", "B:B"}, {"width", 300}}}})["ok"],
            true);
  for (const auto& [start, letters] : typed_runs) {
    u.keys({"ctrl+f"});
    ASSERT_TRUE(until([&] { return u.dialog()["name"] == "find"; }));
    typed_walk("Find what", start, letters, "find/what", [&] { return u.dialog()["values"]["what"]; });
    if (HasFatalFailure()) return;
    u.keys({"Escape"});
    ASSERT_TRUE(until([&] { return u.dialog().is_null(); }));
  }
  auto read = [&] { return u.inspect()["edit"]["text"]; };
  for (const bool bar : {false, true})
    for (const auto& [start, letters] : typed_runs) {
      u.p.call("selection.set", {{"range", "B2"}});
      u.keys({"F2"});
      ASSERT_TRUE(until([&] { return u.inspect()["edit"].is_object(); }));
      std::string id = "tallymor.cell_editor";
      if (bar) {
        to_formula_bar();
        if (HasFatalFailure()) return;
        id = "tallymor.formula_bar";
      }
      typed_walk(bar ? "formula bar" : "cell editor", start, letters, id, read);
      if (HasFatalFailure()) return;
      u.keys({"Escape"});
      ASSERT_TRUE(until([&] { return u.inspect()["edit"].is_null(); }));
    }
}

// Clicks across the boundaries of a text of both directions put the caret on the side of
// each boundary the pointer is on: in Find what, the cell editor and the formula bar.
TEST_F(RealCaret, AClickPutsTheCaretOnTheSideOfTheBoundaryClicked) {
  const std::string text = "\u05e9\u05dc\u05d5\u05dd abc 123 \u05e2\u05d5\u05dc\u05dd";
  u.keys({"ctrl+f"});
  ASSERT_TRUE(until([&] { return u.dialog()["name"] == "find"; }));
  u.type(text);
  ASSERT_TRUE(until([&] { return u.dialog()["values"]["what"] == text; }, 10s)) << u.dialog();
  click_sweep("Find what", "find/what");
  if (HasFatalFailure()) return;
  u.keys({"Escape"});
  ASSERT_TRUE(until([&] { return u.dialog().is_null(); }));

  ASSERT_EQ(u.p.call("engine.execute", {{"command", "home.columnWidth"}, {"params", {{"cols", "B:B"}, {"width", 300}}}})["ok"],
            true);
  u.p.call("selection.set", {{"range", "B2"}});
  u.keys({"F2"});
  ASSERT_TRUE(until([&] { return u.inspect()["edit"].is_object(); }));
  u.type(text);
  ASSERT_TRUE(until([&] { return u.inspect()["edit"]["text"] == text; }, 10s)) << u.inspect()["edit"];
  click_sweep("cell editor", "tallymor.cell_editor");
  if (HasFatalFailure()) return;
  to_formula_bar();
  if (HasFatalFailure()) return;
  click_sweep("formula bar", "tallymor.formula_bar");
  if (HasFatalFailure()) return;
  u.keys({"Escape"});
  ASSERT_TRUE(until([&] { return u.inspect()["edit"].is_null(); }));
}

}  // namespace
