// The shared list: every way of writing gives the writer its own list and copies only the
// elements it reaches; the list it was copied from stays as it was.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/cow_list.h"

namespace cow_list_test {

using List = model::CowList<std::string>;

TEST(CowList, EachWriteSeparatesOnlyWhatItWrites) {
  const List original{"a", "b", "c", "d"};
  const std::string* b_text = &original[1];
  struct Case {
    const char* what;
    void (*write)(List&);
    std::vector<std::string> expected;
    bool b_shared;  // "b" is still the original's element afterwards
  };
  const Case cases[] = {
      {"element", [](List& l) { l.mut(0) = "A"; }, {"A", "b", "c", "d"}, true},
      {"element by iterator", [](List& l) { l.mut(l.begin() + 2) = "C"; }, {"a", "b", "C", "d"}, true},
      {"the written one", [](List& l) { l.mut(1) += "!"; }, {"a", "b!", "c", "d"}, false},
      {"push", [](List& l) { l.push_back("e"); }, {"a", "b", "c", "d", "e"}, true},
      {"emplace", [](List& l) { l.emplace_back(2, 'z'); }, {"a", "b", "c", "d", "zz"}, true},
      {"insert", [](List& l) { l.insert(l.begin() + 1, "x"); }, {"a", "x", "b", "c", "d"}, true},
      {"insert range",
       [](List& l) {
         const std::vector<std::string> more{"x", "y"};
         l.insert(l.end(), more.begin(), more.end());
       },
       {"a", "b", "c", "d", "x", "y"}, true},
      {"erase", [](List& l) { l.erase(l.begin()); }, {"b", "c", "d"}, true},
      {"erase range", [](List& l) { l.erase(l.begin() + 2, l.end()); }, {"a", "b"}, true},
      {"erase_if", [](List& l) { EXPECT_EQ(erase_if(l, [](const std::string& s) { return s < "c"; }), 2u); }, {"c", "d"}, false},
      {"move back", [](List& l) { l.move(0, 3); }, {"b", "c", "d", "a"}, true},
      {"move front", [](List& l) { l.move(3, 1); }, {"a", "d", "b", "c"}, true},
      {"resize", [](List& l) { l.resize(5); }, {"a", "b", "c", "d", ""}, true},
      {"clear", [](List& l) { l.clear(); }, {}, false},
      {"assign", [](List& l) { l = std::vector<std::string>{"q"}; }, {"q"}, false},
      {"whole list, reversed",
       [](List& l) {
         auto w = l.mut();
         std::reverse(w.begin(), w.end());
       },
       {"d", "c", "b", "a"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    List copy = original;
    EXPECT_EQ(&copy[1], b_text);  // a copy shares every element
    c.write(copy);
    EXPECT_EQ(copy, c.expected);
    EXPECT_EQ(original, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(&original[1], b_text);
    const auto at = std::find(copy.begin(), copy.end(), "b");
    EXPECT_EQ(at != copy.end() && &*at == b_text, c.b_shared);
  }
}

TEST(CowList, PrivateListsAreWrittenInPlaceAndReadsNeverCopy) {
  List l{"a", "b"};
  std::string* a = &l.mut(0);
  EXPECT_EQ(&l.mut(0), a);  // not shared: no copy
  List other = l;
  EXPECT_EQ(&std::as_const(other)[0], a);
  for (const auto& s : other) EXPECT_FALSE(s.empty());
  EXPECT_EQ(&*other.rbegin(), &l[1]);
  EXPECT_TRUE(other.shares_with(l));
  other.mut(0) = "x";  // the copy writes: its own element
  EXPECT_EQ(l[0], "a");
  EXPECT_EQ(&l.mut(0), a);  // the original's element is its own again
  EXPECT_FALSE(other.shares_with(l));
  // Removing nothing copies nothing.
  List third = l;
  EXPECT_EQ(erase_if(third, [](const std::string& s) { return s == "none"; }), 0u);
  EXPECT_TRUE(third.shares_with(l));
  EXPECT_EQ(List{}, std::vector<std::string>{});
}

}  // namespace cow_list_test
