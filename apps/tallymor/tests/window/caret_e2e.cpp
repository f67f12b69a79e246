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
      std::optional<Box> box;
      ASSERT_TRUE(until([&] { return (box = box_of(id)).has_value(); })) << id << " is not reported";
      const auto before = settled();
      ASSERT_TRUE(before);
      int tallest = 0;
      const auto caret = caret_x(*before, *box, &tallest);
      if (!caret) {
        // The picture, for a look.
        fs::create_directories(TALLYMOR_ARTIFACTS_DIR);
        fs::copy_file(u.p.home() / "caret.png", fs::path(TALLYMOR_ARTIFACTS_DIR) / ("caret-" + road + ".png"),
                      fs::copy_options::overwrite_existing);
      }
      ASSERT_TRUE(caret) << "no caret drawn in " << box->x0 << "," << box->y0 << " to " << box->x1 << "," << box->y1
                         << "; the tallest stroke is " << tallest << " px";
      u.type(s.letter);
      std::string longer = text;
      longer.insert(core::text::byte_offset(text, s.at), s.letter);
      json seen;
      ASSERT_TRUE(until([&] { return (seen = read()) == longer; }, 10s)) << seen;
      const auto after = settled();
      ASSERT_TRUE(after);
      std::vector<float> carets{*caret};
      if (auto moved = caret_x(*after, *box)) carets.push_back(*moved);
      const auto changed = changed_columns(*before, *after, *box, carets);
      ASSERT_FALSE(changed.empty());
      // Text standing at the left grows to the right from the new letter, and text standing
      // at the right to the left: the letter is at the end of the change that did not move.
      const bool grew_right = right_ink(*after, *box, carets) - right_ink(*before, *box, carets) > 2;
      const float letter_edge = grew_right ? static_cast<float>(changed.front()) : static_cast<float>(changed.back() + 1);
      EXPECT_NEAR(*caret, letter_edge, 3.f) << "the letter changed x " << changed.front() << " to " << changed.back() + 1;
      u.keys({"BackSpace"});
      ASSERT_TRUE(until([&] { return (seen = read()) == text; }, 10s)) << seen;
    }
  }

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
    std::optional<Box> bar;
    ASSERT_TRUE(until([&] { return (bar = box_of("tallymor.formula_bar")).has_value(); }));
    u.click({static_cast<float>(bar->x1 - 4), static_cast<float>(bar->y0 + bar->y1) / 2});
    ASSERT_TRUE(until([&] { return u.inspect()["edit"]["formulaBar"] == true; }));
    walk("formula bar", text, steps, "tallymor.formula_bar", read);
    u.keys({"Escape"});
    ASSERT_TRUE(until([&] { return u.inspect()["edit"].is_null(); }));
  }
}

}  // namespace
