#include "engine/fonts.h"

#include <gtest/gtest.h>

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
      {"Microsoft Sans Serif", false, false, "cell"},
      // Everything else draws in the cell family of its style.
      {"Calibri", false, false, "cell"},
      {"Calibri", true, false, "cell-bold"},
      {"Arial", false, true, "cell-italic"},
      {"Arial", true, true, "cell-bold-italic"},
      {"", true, false, "cell-bold"},
      {"Monotype Corsiva", false, false, "mono"},
  };
  for (const auto& c : cases) EXPECT_EQ(keyword_family(c.name, c.bold, c.italic), c.want) << c.name;
}

}  // namespace fonts_test
