// The shared map: every way of writing gives the writer its own map, the map it was
// copied from stays as it was, and reading never separates them.
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "model/cow_map.h"

namespace cow_map_test {

using Map = model::CowMap<int, std::string>;
using Plain = std::map<int, std::string>;

// The common starting content, also compared against afterwards to prove that the original kept
// its entries.
const Plain kStart{{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}};

TEST(CowMap, EachWriteSeparatesTheWriter) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; each one works only
    // on the map it is given.
    void (*write)(Map&);
    Plain expected;
  };
  const Case cases[] = {
      {"operator[] assigns", [](Map& m) { m[2] = "B"; }, {{1, "a"}, {2, "B"}, {3, "c"}, {4, "d"}}},
      {"operator[] adds", [](Map& m) { m[5] = "e"; }, {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}}},
      {"insert", [](Map& m) { EXPECT_TRUE(m.insert({0, "z"}).second); }, {{0, "z"}, {1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}}},
      {"insert_or_assign",
       [](Map& m) { EXPECT_FALSE(m.insert_or_assign(3, std::string("C")).second); },
       {{1, "a"}, {2, "b"}, {3, "C"}, {4, "d"}}},
      {"emplace", [](Map& m) { EXPECT_EQ(m.emplace(6, "f").first->second, "f"); }, {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {6, "f"}}},
      {"try_emplace", [](Map& m) { m.try_emplace(7, 2, 'g'); }, {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {7, "gg"}}},
      {"erase by key", [](Map& m) { EXPECT_EQ(m.erase(1), 1u); }, {{2, "b"}, {3, "c"}, {4, "d"}}},
      {"erase by iterator",
       [](Map& m) {
         // The iterator is found while the map is still shared, so erase has to separate first and
         // then remove key 2 from the new map. The returned iterator must belong to that new map.
         auto next = m.erase(m.find(2));
         EXPECT_EQ(next->first, 3);
         EXPECT_EQ(next, m.find(3));  // into the writer's own map
       },
       {{1, "a"}, {3, "c"}, {4, "d"}}},
      {"erase the last by iterator",
       [](Map& m) {
         auto next = m.erase(std::prev(m.end()));
         EXPECT_EQ(next, m.end());
       },
       {{1, "a"}, {2, "b"}, {3, "c"}}},
      {"erase range",
       [](Map& m) {
         // Both ends of the range come from the shared map, and end() has no key to look up, yet
         // it must still mean the end after the separation.
         auto next = m.erase(m.find(2), m.end());
         EXPECT_EQ(next, m.end());
       },
       {{1, "a"}}},
      {"erase range inside", [](Map& m) { EXPECT_EQ(m.erase(m.begin(), m.find(3))->first, 3); }, {{3, "c"}, {4, "d"}}},
      {"erase while walking",
       [](Map& m) {
         // Key 1 is erased first, which separates the map, so the walk must go on from the
         // returned iterator. It then steps over 2, erases 3 and steps over 4. m.end() is read
         // again on each turn because the separation replaces the map it refers to.
         for (auto it = m.begin(); it != m.end();) it = it->first % 2 ? m.erase(it) : std::next(it);
       },
       {{2, "b"}, {4, "d"}}},
      {"erase_if", [](Map& m) { EXPECT_EQ(erase_if(m, [](const auto& e) { return e.first > 2; }), 2u); }, {{1, "a"}, {2, "b"}}},
      {"clear", [](Map& m) { m.clear(); }, {}},
      {"assign", [](Map& m) { m = Plain{{9, "i"}}; }, {{9, "i"}}},
      {"the whole map", [](Map& m) { m.mut().at(4) += "!"; }, {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d!"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Map original = kStart;
    Map copy = original;
    EXPECT_TRUE(copy.shares_with(original));
    c.write(copy);
    EXPECT_EQ(copy.map(), c.expected);
    EXPECT_EQ(original.map(), kStart);
    EXPECT_FALSE(copy.shares_with(original));
    // Every case changes the entries, so both sides are false here.
    EXPECT_EQ(copy == original, c.expected == kStart);
    // Later writes go to the now private map in place.
    copy[100] = "x";
    // The address of the underlying map shows whether a later write copied it. Key 100 was added
    // just before, so begin() is a real entry even after the "clear" case.
    const auto* own = &copy.map();
    copy.erase(copy.begin());
    EXPECT_EQ(&copy.map(), own);
    EXPECT_EQ(original.map(), kStart);
  }
}

TEST(CowMap, ReadsAndEmptyWritesNeverCopy) {
  Map m = kStart;
  // Deliberately not const: the non-const overloads must not separate the map either when they are
  // only used to read.
  Map copy = m;
  // Every read on a writable map.
  EXPECT_EQ(copy.find(2)->second, "b");
  EXPECT_EQ(copy.find(8), copy.end());
  EXPECT_EQ(copy.lower_bound(2)->first, 2);
  EXPECT_EQ(copy.upper_bound(2)->first, 3);
  EXPECT_TRUE(copy.contains(4));
  EXPECT_EQ(copy.count(5), 0u);
  EXPECT_EQ(copy.at(3), "c");
  EXPECT_EQ(copy.size(), 4u);
  EXPECT_EQ(std::distance(copy.begin(), copy.end()), 4);
  for (const auto& [k, v] : copy) EXPECT_FALSE(v.empty());
  // Writes that remove nothing.
  EXPECT_EQ(copy.erase(8), 0u);
  EXPECT_EQ(erase_if(copy, [](const auto& e) { return e.first > 10; }), 0u);
  // An empty range removes nothing and gives back its own position, still in the shared map.
  EXPECT_EQ(copy.erase(copy.find(2), copy.find(2)), copy.find(2));
  EXPECT_TRUE(copy.shares_with(m));
  EXPECT_EQ(copy, m);
}

TEST(CowMap, IteratorsTakenBeforeACopyStillErase) {
  // The map is written apart after the iterators were taken: they are found again by key.
  Map m = kStart;
  // Holding the old map here also keeps the iterators below valid once m has moved to its own
  // copy.
  const Map keep = m;
  auto two = m.find(2), four = m.find(4);
  m[0] = "z";
  EXPECT_FALSE(m.shares_with(keep));
  // The iterator still points at key 2 in the map held by keep; the entry with that key is removed
  // from m, and the result is the next one in m.
  EXPECT_EQ(m.erase(two)->first, 3);
  EXPECT_EQ(m.erase(four), m.end());
  EXPECT_EQ(m.map(), (Plain{{0, "z"}, {1, "a"}, {3, "c"}}));
  EXPECT_EQ(keep.map(), kStart);
  // From an empty map.
  Map none;
  // This end iterator is taken before the map has any entry. After key 1 is added it must still
  // count as the end, so the range covers that entry.
  auto end = none.end();
  none[1] = "a";
  EXPECT_EQ(none.erase(none.begin(), end), none.end());
  EXPECT_TRUE(none.empty());
}

TEST(CowMap, EqualityComparesEntries) {
  const Map a = kStart;
  Map b = Plain(kStart);  // built apart: equal without sharing
  EXPECT_FALSE(a.shares_with(b));
  EXPECT_EQ(a, b);
  // Writing through operator[] does not by itself make maps differ; only the resulting entries
  // count.
  b[1] = "a";  // the same value written: still equal
  EXPECT_EQ(a, b);
  b[1] = "A";
  EXPECT_NE(a, b);
  // A default map and one built from an empty std::map must compare equal.
  EXPECT_EQ(Map(), Map(Plain{}));
  EXPECT_NE(Map(), a);
}

}  // namespace cow_map_test
