// Outline groups from row or column settings.
#include <gtest/gtest.h>

#include "engine/outline.h"

namespace outline_test {

using engine::outline::groups;
using engine::outline::OutlineGroup;
using model::features::LineInfo;
using model::features::LineMap;

// One line's settings for a case; `hidden` defaults to false so that most cases can give just
// number and level.
struct Line {
  std::uint32_t n;
  std::uint8_t level;
  bool hidden = false;
};

// Lines not listed get no entry, which keeps a missing line distinct from one stored with level 0.
LineMap map_of(std::initializer_list<Line> lines) {
  LineMap m;
  for (const auto& l : lines) {
    LineInfo info;
    info.outline = l.level;
    info.hidden = l.hidden;
    m.set(l.n, info);
  }
  return m;
}

TEST(Outline, Groups) {
  struct Case {
    const char* what;
    LineMap lines;
    std::vector<OutlineGroup> expected;
  };
  const Case cases[] = {
      {"one run", map_of({{2, 1}, {3, 1}, {4, 1}, {5, 1}}), {{2, 5, 1, false}}},
      {"nested, inner first", map_of({{2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 2}, {7, 1}}), {{4, 6, 2, false}, {2, 7, 1, false}}},
      {"a level-0 line splits", map_of({{2, 1}, {3, 1}, {4, 0}, {5, 1}, {6, 1}}), {{2, 3, 1, false}, {5, 6, 1, false}}},
      {"a missing line splits", map_of({{2, 1}, {4, 1}}), {{2, 2, 1, false}, {4, 4, 1, false}}},
      {"levels above 7 count as 7", map_of({{1, 9}}),
       {{1, 1, 7, false}, {1, 1, 6, false}, {1, 1, 5, false}, {1, 1, 4, false}, {1, 1, 3, false}, {1, 1, 2, false},
        {1, 1, 1, false}}},
      {"all hidden", map_of({{2, 1, true}, {3, 1, true}}), {{2, 3, 1, true}}},
      {"one visible line clears hidden", map_of({{2, 1, true}, {3, 1, false}}), {{2, 3, 1, false}}},
      {"the last line", map_of({{4294967294u, 1}, {4294967295u, 1}}), {{4294967294u, 4294967295u, 1, false}}},
      {"empty", {}, {}},
      {"no levels", map_of({{1, 0}, {2, 0}}), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(groups(c.lines), c.expected) << c.what;
}

}  // namespace outline_test
