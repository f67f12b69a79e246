#include "engine/fonts.h"

#include <gtest/gtest.h>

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

}  // namespace fonts_test
