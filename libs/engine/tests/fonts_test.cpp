#include "engine/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

namespace fonts_test {

using engine::fonts::keyword_family;

TEST(KeywordFamily, NamesPickTheFamily) {
  struct Case {
    const char* name;
    bool bold, italic;
    const char* want;
  };
  const Case cases[] = {
      // Monospaced words win over serif ones and ignore the style.
      {"Courier New", true, true, "mono"},
      {"CONSOLAS", false, false, "mono"},
      {"DejaVu Sans Mono", false, true, "mono"},
      {"Mono Serif", false, false, "mono"},
      // Serif names, except a serif that is also sans; the style does not matter.
      {"Times New Roman", true, false, "serif"},
      {"georgia", false, true, "serif"},
      {"Cambria Math", false, false, "serif"},
      {"EB Garamond", true, true, "serif"},
      {"PT Serif", false, false, "serif"},
      {"Times Sans", false, false, "serif"},
      {"Plain Sans Serif", false, false, "cell"},
      // Everything else draws in the cell family of its style.
      {"Calibri", false, false, "cell"},
      {"Calibri", true, false, "cell-bold"},
      {"Arial", false, true, "cell-italic"},
      {"Arial", true, true, "cell-bold-italic"},
      {"", true, false, "cell-bold"},
      {"Monologue Script", false, false, "mono"},
  };
  for (const auto& c : cases) EXPECT_EQ(keyword_family(c.name, c.bold, c.italic), c.want) << c.name;
}

// The window's catalogue and printing share one listing: every caller, on any thread,
// gets the same list.
TEST(InstalledFaces, ListedOncePerProcess) {
  const std::vector<engine::fonts::Face>* seen[2] = {};
  std::thread a([&] { seen[0] = &engine::fonts::installed_faces(); });
  std::thread b([&] { seen[1] = &engine::fonts::installed_faces(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], &engine::fonts::installed_faces());
  for (const auto& f : *seen[0]) EXPECT_FALSE(f.family.empty() || f.path.empty()) << f.path;
}

// A cell font's chain, the one list the window and paper draw it in: its own face in the
// style, then the fallbacks in the style's weight where the machine has them; a family
// installed as Type 1 files too takes its OpenType ones.
TEST(CellChain, TheStyleGoesThroughTheWholeChain) {
  using engine::fonts::Face;
  const auto& all = engine::fonts::installed_faces();
  auto weight_of = [&](const engine::fonts::Candidate& c) {
    for (const Face& f : all)
      if (f.path == c.path && f.index == c.index) return f.weight;
    return -1.f;
  };
  auto file_of = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
  // Noto Sans Arabic in both weights: the fallback for Arabic letters follows the style.
  const auto arabic = engine::fonts::drawable_faces("Noto Sans Arabic");
  const bool arabic_bold = !arabic.empty() && engine::fonts::styled(arabic)[1]->weight >= 600;
  struct Case {
    const char* name;
    bool bold;
    const char* own;  // the file of the first face, when the machine has it
  };
  const Case cases[] = {{"Calibri", false, "Carlito-Regular.ttf"},
                        {"Calibri", true, "Carlito-Bold.ttf"},
                        {"Liberation Serif", true, "LiberationSerif-Bold.ttf"},
                        {"Gill Sans MT", false, "Carlito-Regular.ttf"},
                        {"Noto Sans Arabic", true, "NotoSansArabic-Bold.ttf"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.bold ? " bold" : ""));
    const auto chain = engine::fonts::cell_chain(c.name, c.bold, false, engine::fonts::HanForms::Unknown);
    if (chain.faces.empty()) GTEST_SKIP() << "no faces installed";
    EXPECT_TRUE(chain.own);
    const bool have = std::any_of(all.begin(), all.end(), [&](const Face& f) { return file_of(f.path) == c.own; });
    if (have) {
      EXPECT_EQ(file_of(chain.faces.front().path), c.own);
    }
    for (const auto& f : chain.faces) {
      EXPECT_NE(engine::fonts::open_face(f.path, f.index), nullptr) << f.path;
      if (arabic_bold && f.path.find("NotoSansArabic") != std::string::npos) {
        EXPECT_EQ(weight_of(f) >= 600, c.bold) << f.path;
      }
    }
  }
  // Type 1 files of a family are passed over for its OpenType ones.
  for (const Face& f : all)
    if (f.path.ends_with(".t1") || f.path.ends_with(".pfb")) {
      EXPECT_FALSE(engine::fonts::drawable(f)) << f.path;
      for (const auto& d : engine::fonts::drawable_faces(f.family)) EXPECT_NE(d.path, f.path);
    }
}

}  // namespace fonts_test
