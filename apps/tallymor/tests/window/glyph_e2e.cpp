// Cells full of characters new to the window: the window keeps answering while their
// glyphs are made, its memory stays bounded and comes back when the text goes, and glyphs
// made again after their page was reused look as they did.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "core/text.h"
#include "person.h"
#include "program.h"
#include "ui/platform/image.h"

namespace {

using namespace window_program;
using namespace std::chrono_literals;

std::string chars(char32_t first, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) core::text::append_utf8(out, first + static_cast<char32_t>(i));
  return out;
}

// A started program with its grid shown.
void start(Program& p) {
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  ASSERT_TRUE(p.connect()) << p.stderr_text();
  ASSERT_TRUE(until([&] { return p.call("ui.inspect")["result"]["grid"].is_array(); }));
}

// The slowest answer of the test so far, in milliseconds.
long long slowest = 0;

// The window's answer to a request, which comes from a frame: a frame stalled by making
// glyphs shows as a late answer.
json answered(Program& p, std::string_view method, json params = json::object()) {
  const auto begin = std::chrono::steady_clock::now();
  json r = p.call(method, std::move(params));
  const auto took = std::chrono::steady_clock::now() - begin;
  slowest = std::max<long long>(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
  EXPECT_LT(took, 2s) << method << " took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(r["ok"], true) << method << " " << r.dump().substr(0, 300);
  return r;
}

void quit(Program& p) {
  std::printf("  slowest answer %lld ms, resident memory %.0f MB\n", std::exchange(slowest, 0), p.resident_mb());
  EXPECT_TRUE(p.alive()) << p.stderr_text();
  EXPECT_EQ(p.stderr_text().find("Assertion"), std::string::npos) << p.stderr_text();
  EXPECT_EQ(p.call("app.quit", {{"force", true}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

TEST(WindowGlyphs, RowsOfNewIdeographsKeepTheWindowAnsweringInBoundedMemory) {
  Program p;
  start(p);
  const double before = p.resident_mb();
  // 30 rows of 300 ideographs none of the others has, each row running across the window.
  for (int row = 0; row < 30; ++row)
    answered(p, "cell.set", {{"cell", "A" + std::to_string(row + 1)}, {"input", chars(0x4E00 + 300 * row, 300)}});
  for (int i = 0; i < 3; ++i) answered(p, "ui.inspect");
  const double after = p.resident_mb();
  if (kMemoryBounds) {
    EXPECT_LE(after - before, 150) << before << " MB before, " << after << " MB after";
  }
  std::printf("  resident memory %.0f MB before, %.0f MB after\n", before, after);
  quit(p);
}

// Of each 256-character page of Unicode the installed faces cover, the n-th character
// they have there (wrapping round), so that every cell holds one character of each page.
std::vector<std::string> one_of_each_covered_page(int cells) {
  std::vector<std::string> out(static_cast<std::size_t>(cells));
  if (!FcInit()) return out;
  FcPattern* pat = FcPatternCreate();
  FcObjectSet* os = FcObjectSetBuild(FC_CHARSET, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pat, os);
  FcCharSet* all = FcCharSetCreate();
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcCharSet* cs = nullptr;
    if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &cs) == FcResultMatch) FcCharSetMerge(all, cs, nullptr);
  }
  FcChar32 map[FC_CHARSET_MAP_SIZE], next = 0;
  for (FcChar32 base = FcCharSetFirstPage(all, map, &next); base != FC_CHARSET_DONE;
       base = FcCharSetNextPage(all, map, &next)) {
    std::vector<char32_t> have;
    for (FcChar32 c = base; c < base + 256; ++c)
      if (c >= 0x21 && (c < 0xD800 || c > 0xDFFF) && FcCharSetHasChar(all, c)) have.push_back(c);
    if (have.empty()) continue;
    for (int k = 0; k < cells; ++k) core::text::append_utf8(out[static_cast<std::size_t>(k)], have[static_cast<std::size_t>(k) % have.size()]);
  }
  FcCharSetDestroy(all);
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  return out;
}

TEST(WindowGlyphs, CharactersOfEveryCoveredRangeKeepTheWindowAnswering) {
  const auto texts = one_of_each_covered_page(40);
  if (texts[0].size() < 200) GTEST_SKIP() << "few faces installed";
  Program p;
  start(p);
  // As text, whatever the first character (one of them is "=").
  for (int row = 0; row < 40; ++row)
    answered(p, "cell.set", {{"cell", "B" + std::to_string(row + 1)}, {"input", "'" + texts[static_cast<std::size_t>(row)]}});
  for (int i = 0; i < 3; ++i) answered(p, "ui.inspect");
  const json cell = p.call("engine.execute", {{"command", "cell.get"}, {"params", {{"cell", "B40"}}}})["result"];
  EXPECT_EQ(cell["value"], texts.back());
  quit(p);
}

TEST(WindowGlyphs, TextInFifteenScriptsSetAndClearedLeavesMemoryWhereItWas) {
  // Where each script's letters start; every round takes letters further on.
  const std::pair<char32_t, int> scripts[] = {
      {0x0041, 26}, {0x0391, 25}, {0x0410, 32}, {0x0531, 38}, {0x05D0, 27}, {0x0627, 26}, {0x0905, 40}, {0x0985, 40},
      {0x0B85, 30}, {0x0E01, 46}, {0x10D0, 40}, {0xAC00, 2000}, {0x3041, 80}, {0x4E00, 2000}, {0x1200, 300}};
  auto text_of = [&](int round, int cell) {
    std::string out;
    for (const auto& [first, count] : scripts)
      for (int i = 0; i < 6; ++i)
        core::text::append_utf8(out, first + static_cast<char32_t>((round * 240 + cell * 6 + i) % count));
    return out;
  };
  Program p;
  start(p);
  std::vector<double> after;
  for (int round = 0; round < 8; ++round) {
    for (int cell = 0; cell < 40; ++cell)
      answered(p, "cell.set", {{"cell", "A" + std::to_string(cell + 1)}, {"input", text_of(round, cell)}});
    answered(p, "ui.inspect");
    answered(p, "engine.execute", {{"command", "edit.clearContents"}, {"params", {{"range", "A1:A40"}}}});
    for (int i = 0; i < 3; ++i) answered(p, "ui.inspect");
    after.push_back(p.resident_mb());
  }
  if (kMemoryBounds) {
    EXPECT_LE(after.back(), after.front() * 1.1) << "first round " << after.front() << " MB, last " << after.back() << " MB";
  }
  std::printf("  resident memory after the first round %.0f MB, after the last %.0f MB\n", after.front(), after.back());
  quit(p);
}

struct Crop {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// The window's pixels in a rectangle, once every glyph asked for is drawn (two screenshots
// in a row agree).
std::optional<Crop> settled_crop(Program& p, int x0, int y0, int w, int h) {
  std::optional<Crop> last;
  for (int attempt = 0; attempt < 20; ++attempt) {
    const fs::path file = p.home() / "shot.png";
    const json r = p.call("ui.screenshot", {{"path", file.string()}});
    if (r["ok"] != true) return std::nullopt;
    const std::string bytes = slurp(file);
    const auto img = ui::platform::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!img || img->width < x0 + w || img->height < y0 + h) return std::nullopt;
    Crop c{w, h, {}};
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        for (int k = 0; k < 3; ++k) c.rgb.push_back(img->rgba[static_cast<std::size_t>((y * img->width + x) * 4 + k)]);
    if (last && last->rgb == c.rgb) return c;
    last = std::move(c);
    std::this_thread::sleep_for(100ms);
  }
  return last;
}

// With pages so small that three of them hold a few hundred glyphs, texts spread over
// every page, then pushed out by other texts and drawn again from wherever their glyphs
// land now, look the same to the pixel.
TEST(WindowGlyphs, GlyphsDrawTheSameAfterTheirPagesAreReused) {
  Program p({}, 0, true, {}, {"TALLYMOR_GLYPH_PAGES=256x3"});
  start(p);
  const json grid = p.call("ui.inspect")["result"]["grid"];
  const int left = static_cast<int>(grid[0].get<double>()), top = static_cast<int>(grid[1].get<double>());
  // Eight rows of 80 characters: Han, kana and Hangul, and letters of other scripts.
  auto sample = [](int row) {
    std::string out = chars(0x4E00 + 80 * static_cast<char32_t>(row), 60);
    out += chars(0x30A2 + 2 * static_cast<char32_t>(row), 8) + chars(0xAC00 + 40 * static_cast<char32_t>(row), 6) +
           chars(0x0410 + static_cast<char32_t>(row), 6);
    return out;
  };
  auto show = [&](bool shown, int first_row, std::function<std::string(int)> text) {
    for (int row = 0; row < 8; ++row)
      answered(p, "cell.set", {{"cell", "A" + std::to_string(first_row + row)}, {"input", shown ? text(row) : ""}});
    answered(p, "engine.execute", {{"command", "selection.set"}, {"params", {{"range", "A30"}}}});
  };
  const int width = 1000, height = 8 * 16;
  show(true, 1, sample);
  const auto before = settled_crop(p, left, top, width, height);
  ASSERT_TRUE(before);
  int inked = 0;
  for (std::size_t i = 0; i < before->rgb.size(); i += 3) inked += before->rgb[i] < 128;
  EXPECT_GT(inked, 3000) << "the sample is drawn";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    show(false, 1, sample);
    // Other ideographs fill the pages, pushing the sample's glyphs out.
    show(true, 10, [&](int row) { return chars(0x6000 + 700 * static_cast<char32_t>(round) + 80 * static_cast<char32_t>(row), 80); });
    ASSERT_TRUE(settled_crop(p, left, top + 9 * 16, width, height));
    show(false, 10, [](int) { return std::string(); });
    show(true, 1, sample);
    const auto again = settled_crop(p, left, top, width, height);
    ASSERT_TRUE(again);
    int differ = 0, worst = 0;
    for (std::size_t i = 0; i < again->rgb.size(); ++i) {
      const int d = std::abs(int(again->rgb[i]) - int(before->rgb[i]));
      differ += d > 2;
      worst = std::max(worst, d);
    }
    EXPECT_EQ(differ, 0) << "worst difference " << worst;
#ifdef TALLYMOR_ARTIFACTS_DIR
    if (differ > 0)
      for (const auto& [crop, name] : {std::pair{&*before, "before"}, std::pair{&*again, "after"}}) {
        ui::platform::Image img{crop->width, crop->height, {}};
        for (std::size_t i = 0; i < crop->rgb.size(); i += 3)
          img.rgba.insert(img.rgba.end(), {crop->rgb[i], crop->rgb[i + 1], crop->rgb[i + 2], 255});
        fs::create_directories(TALLYMOR_ARTIFACTS_DIR);
        (void)ui::platform::save_png(img, std::string(TALLYMOR_ARTIFACTS_DIR) + "/glyphs_reused_" + name + ".png");
      }
#endif
  }
  const std::string log = p.log_text();
  EXPECT_NE(log.find("glyph page"), std::string::npos) << "pages were reused";
  quit(p);
}

// A person's Find All over cells of five scripts, and the title of a workbook saved under
// a name of two: the list of matches and the title bar draw every letter, as the grid
// does. The window counts what it drew as the toolkit's mark for a character its font
// lacks ("\uFFFD"); none may stay once the glyphs asked for are made.
class WindowGlyphsShown : public RealInput {
 protected:
  long long settled_marks() {
    long long marks = -1;
    until(
        [&] {
          marks = u.inspect()["textMemory"]["fallbackMarks"].get<long long>();
          return marks == 0;
        },
        5s);
    return marks;
  }
  void save_shot(const std::string& name) {
#ifdef TALLYMOR_ARTIFACTS_DIR
    fs::create_directories(TALLYMOR_ARTIFACTS_DIR);
    u.p.call("ui.screenshot", {{"path", std::string(TALLYMOR_ARTIFACTS_DIR) + "/" + name + ".png"}});
#endif
  }
};

TEST_F(WindowGlyphsShown, FindAllAndTheTitleBarDrawEveryLetter) {
  const std::vector<std::string> cells = {"\u6771\u4EAC Tokyo", "\u0391\u03B8\u03AE\u03BD\u03B1 Rhodos",
                                          "\u05E9\u05DC\u05D5\u05DD Shalom", "\u041C\u043E\u0441\u043A\u0432\u0430 Moscow",
                                          "\u0E01\u0E23\u0E38\u0E07\u0E40\u0E17\u0E1E Bangkok", "Ad\u00E9b\u00E1y\u1ECD\u0300 Lagos"};
  for (std::size_t i = 0; i < cells.size(); ++i)
    u.p.call("cell.set", {{"cell", "C" + std::to_string(i + 1)}, {"input", cells[i]}});
  EXPECT_EQ(settled_marks(), 0) << "the grid alone";

  u.keys({"ctrl+f"});
  ASSERT_TRUE(until([&] { return u.dialog()["name"] == "find"; }));
  u.type("o");
  ASSERT_TRUE(until([&] { return u.dialog()["values"]["what"] == "o"; })) << u.dialog();
  std::optional<Point> find_all;
  ASSERT_TRUE(until([&] { return (find_all = u.item("find/Find All")).has_value(); }));
  u.click(*find_all);
  auto listed = [&](std::size_t i) { return u.item("find/match:Sheet1  C" + std::to_string(i + 1) + "  " + cells[i]); };
  ASSERT_TRUE(until([&] {
    for (std::size_t i = 0; i < cells.size(); ++i)
      if (!listed(i)) return false;
    return true;
  })) << u.inspect()["accessible"];
  EXPECT_EQ(settled_marks(), 0) << "the list of matches";
  save_shot("find_all_scripts");
  u.keys({"Escape"});
  ASSERT_TRUE(until([&] { return u.dialog().is_null(); }));

  // Saved as a workbook, and a delimited file of that name opened.
  std::ofstream(u.p.home() / "term1-\u05E9\u05DC\u05D5\u05DD.csv") << "a,b\n1,2\n";
  for (const auto& [name, command] : {std::pair{std::string("\u00E9cole-\u5B66\u671F1.xlsx"), "file.saveAs"},
                                      std::pair{std::string("term1-\u05E9\u05DC\u05D5\u05DD.csv"), "file.open"}}) {
    SCOPED_TRACE(name);
    const json done = u.p.call("engine.execute", {{"command", command}, {"params", {{"path", (u.p.home() / name).string()}}}});
    ASSERT_EQ(done["ok"], true) << done;
    ASSERT_TRUE(until([&] { return u.inspect()["title"].get<std::string>().find(name) != std::string::npos; }))
        << u.inspect()["title"];
    EXPECT_EQ(settled_marks(), 0) << "the title bar";
  }
  save_shot("title_two_scripts");
}

}  // namespace
