// Precedent extraction, R1C1 conversion and the dependency graph's indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <tuple>

#include "calc_test_support.h"
#include "formula/parser.h"

namespace graph_test {

using calc::eval::Area;
using calc::recalc::CellKey;
using calc::recalc::Graph;
using calc::recalc::Node;
using calc::recalc::Points;
using calc_test::at;
using calc_test::Book;
using calc_test::Xorshift;
using core::addr::CellRef;
using core::addr::RangeRef;

std::string areas_text(const std::vector<Area>& areas) {
  std::string s;
  for (const auto& a : areas) {
    if (!s.empty()) s += " ";
    s += std::to_string(a.sheet) + "!" + a.range.a1();
  }
  return s;
}

struct PrecCase {
  const char* formula;
  const char* areas;
  bool is_volatile;
};

TEST(Precedents, AreasAndVolatility) {
  Book b(3);
  const PrecCase cases[] = {
      {"=A1+Sheet2!B2:C3", "0!A1 1!B2:C3", false},
      {"=SUM(Sheet1:Sheet3!A1)", "0!A1 1!A1 2!A1", false},
      {"=Nope!A1+1", "", false},
      {"=SUM(A:A)", "0!A:A", false},
      {"=SUM(2:3)", "0!2:3", false},
      {"=SUMIF(A1:A10,\">0\",B1)", "0!B1:B10 0!A1:A10 0!B1", false},
      {"=SUMIF(A1:A10,\">0\",IF(1,B1))", "0!A1:A10 0!B1", true},
      {"=SUM(A1#)", "0!A1", false},
      {"=A1:INDEX(B1:B10,3)", "0!A1:B10 0!A1 0!B1:B10", false},
      {"=NOW()", "", true},
      {"=INDIRECT(\"A1\")", "", true},
      {"=OFFSET(A1,1,1)", "", true},
      {"=SUM(OFFSET(A1,B1,1))", "0!B1", true},
      // Position readers: their reference arguments are not read for values.
      {"=ROW(D1:D3)+ROWS((A1,B2))+COLUMNS(A1:B2:C3)+ISREF(A1)", "", false},
      {"=ROW(INDEX(A1:A3,2))", "0!A1:A3", false},
      {"=CELL(\"address\",A1)", "", true},
      {"=CELL(\"contents\",A1)", "0!A1", true},
      // A chained range lists its bounding rectangle as well as its parts.
      {"=SUM(A1:B2:C3)", "0!A1:C3 0!A1:B2 0!C3", false},
      {"=CELL(\"row\")", "", true},
      {"=CELL(\"row\",A1,1)", "0!A1", false},
      {"=rate*2", "", true},
      {"=Table1[Qty]", "", true},
      {"=XLOOKUP(1,A1:A3,B1:B3)", "0!A1:A3 0!B1:B3", false},
      {"=INDEX(A1:A3,2)", "0!A1:A3", false},
      {"=MYFUNC(A1)", "0!A1", true},
      // A LET or LAMBDA name stands for a part of the formula, listed where it is written.
      {"=LET(x,A1,x+1)", "0!A1", false},
      {"=LET(f,LAMBDA(v,w,v*2+w),f(B1,2))", "0!B1", false},
      {"=MAP(A1:A3,LAMBDA(v,v+C1))", "0!A1:A3 0!C1", false},
  };
  for (const auto& c : cases) {
    auto tree = formula::parser::parse_syntax(c.formula);
    ASSERT_TRUE(tree) << c.formula;
    auto p = calc::eval::precedents(*tree, 0, b.wb);
    EXPECT_EQ(areas_text(p.areas), c.areas) << c.formula;
    EXPECT_EQ(p.is_volatile, c.is_volatile) << c.formula;
  }
  auto row_tree = formula::parser::parse_syntax("=ROW(A:A)");
  EXPECT_TRUE(calc::eval::precedents(*row_tree, 0, b.wb).uses_used_range);
  auto plain = formula::parser::parse_syntax("=ROW(A1)");
  EXPECT_FALSE(calc::eval::precedents(*plain, 0, b.wb).uses_used_range);
}

// A defined name lists what its definition reads, as read from the formula's sheet and
// cell; names that cannot be followed leave the formula volatile.
TEST(Precedents, DefinedNamesListWhatTheyRead) {
  Book b(2);
  const std::tuple<const char*, std::optional<std::uint64_t>, const char*> names[] = {
      {"rate", std::nullopt, "=Sheet1!$A$1"},
      {"rate", 1, "=Sheet1!$A$2"},           // Sheet2's own
      {"blk", std::nullopt, "$B$1:$C$2"},    // the reading sheet's, no "="
      {"twice", std::nullopt, "=rate*2+blk"},
      {"ping", std::nullopt, "=pong+Sheet1!$D$1"},
      {"pong", std::nullopt, "=ping"},
      {"ind", std::nullopt, "=INDIRECT(\"A1\")"},
      {"rnd", std::nullopt, "=RAND()*Sheet1!$E$1"},
      {"addc", std::nullopt, "=LAMBDA(v,v+Sheet2!$A$3)"},
      {"left", std::nullopt, "=Sheet1!XFD1"},  // the cell to the left of the reader
      {"bad", std::nullopt, "=SUM("},
  };
  for (const auto& [n, scope, refers] : names) b.wb.names.push_back({n, scope, refers, "", false});
  struct Case {
    const char* formula;
    std::size_t sheet;
    const char* areas;
    bool is_volatile, is_random;
  };
  const Case cases[] = {
      {"=rate*2", 0, "0!A1", false, false},
      {"=RATE*2", 1, "0!A2", false, false},
      {"=Sheet2!rate+Sheet1!rate", 0, "0!A2 0!A1", false, false},
      {"=SUM(blk)", 1, "1!B1:C2", false, false},
      {"=twice", 0, "0!A1 0!B1:C2", false, false},
      {"=ping", 0, "0!D1", true, false},
      {"=ind", 0, "", true, false},
      {"=rnd", 0, "0!E1", true, true},
      {"=addc(B5)", 0, "1!A3 0!B5", false, false},
      {"=left", 0, "0!B3", false, false},
      {"=bad+A1", 0, "0!A1", false, false},
      {"=nothing+A1", 0, "0!A1", true, false},
      {"=Sheet9!rate", 0, "", true, false},
      // A LET name hides the defined name; the defined name outside the LET is read.
      {"=LET(rate,B9,rate)+rate", 0, "0!B9 0!A1", false, false},
  };
  for (const Case& c : cases) {
    auto tree = formula::parser::parse_syntax(c.formula);
    ASSERT_TRUE(tree) << c.formula;
    // Read from C3.
    auto p = calc::eval::precedents(*tree, c.sheet, b.wb, CellRef{2, 2});
    EXPECT_EQ(areas_text(p.areas), c.areas) << c.formula;
    EXPECT_EQ(p.is_volatile, c.is_volatile) << c.formula;
    EXPECT_EQ(p.is_random, c.is_random) << c.formula;
  }
}

TEST(Precedents, R1C1ToA1) {
  struct C {
    const char* text;
    std::uint32_t row, col;
    const char* expected;  // nullptr: not valid
  };
  const C cases[] = {
      {"R2C3", 4, 2, "$C$2"},
      {"R[-1]C[1]", 4, 2, "D4"},
      {"RC", 6, 1, "B7"},
      {"r1c1:r2c2", 0, 0, "$A$1:$B$2"},
      {"Sheet2!R1C1", 0, 0, "Sheet2!$A$1"},
      {"R+2C+3", 0, 0, "$C$2"},
      {"R0C1", 0, 0, nullptr},
      {"C1R1", 0, 0, nullptr},
      {"R1", 0, 0, nullptr},
      {"R1C[x]", 0, 0, nullptr},
      {"R[-10]C1", 2, 0, nullptr},
      {"R[]C1", 2, 0, nullptr},
      {"R-1C1", 2, 0, nullptr},
      // Huge numbers are refused instead of overflowing.
      {"R99999999999999999999999C1", 0, 0, nullptr},
      {"R1C[99999999999999999999]", 0, 0, nullptr},
      {"R[4294967295]C1", 5, 0, nullptr},
      {"R4294967295C1", 0, 0, "$A$4294967295"},
      {"R2000000C1", 0, 0, "$A$2000000"},
  };
  for (const auto& c : cases) {
    auto r = calc::eval::r1c1_to_a1(c.text, c.row, c.col);
    if (c.expected) {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, c.expected) << c.text;
    } else {
      EXPECT_FALSE(r) << c.text << " gave " << r.value_or("");
    }
  }
  // INDIRECT of such a text is simply no reference.
  Book b;
  EXPECT_EQ(b.eval("=INDIRECT(\"R99999999999999999999C1\",FALSE)"), "#REF!");
  EXPECT_EQ(b.eval("=INDIRECT(\"R2000000C1\",FALSE)"), "#REF!");
}

// ---------------------------------------------------------------- graph

Node node(std::vector<Area> a, bool vol = false) { return Node{std::move(a), vol, false}; }
Area area(std::string_view a1, std::size_t sheet = 0) { return Area{sheet, *RangeRef::parse(a1)}; }
CellKey key(std::string_view a1, std::size_t sheet = 0) { return CellKey{sheet, at(a1)}; }

std::vector<CellKey> deps_of(const Graph& g, std::string_view a1) {
  std::vector<CellKey> out;
  g.dependents(0, at(a1).row, at(a1).col, out);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<CellKey> deps_of_range(const Graph& g, std::string_view a1) {
  std::vector<CellKey> out;
  g.dependents_of_range(0, *RangeRef::parse(a1), out);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Graph, CellColumnAndWideIndexes) {
  Graph g;
  g.insert(key("B1"), node({area("A1:A10")}));
  g.insert(key("C1"), node({area("A1"), area("A1:A3")}));
  g.insert(key("B5"), node({area("1:1")}));
  g.insert(key("D1"), node({area("A:BL")}));
  g.insert(key("E1"), node({area("A:BM")}));
  g.settle();
  EXPECT_EQ(deps_of(g, "A5"), (std::vector<CellKey>{key("B1"), key("D1"), key("E1")}));
  EXPECT_EQ(deps_of(g, "A11"), (std::vector<CellKey>{key("D1"), key("E1")}));
  // C1 refers to A1 through the single cell and through the column: it comes twice.
  EXPECT_EQ(deps_of(g, "A1"), (std::vector<CellKey>{key("B1"), key("C1"), key("C1"), key("D1"), key("E1"), key("B5")}));
  EXPECT_EQ(deps_of(g, "Z1"), (std::vector<CellKey>{key("D1"), key("E1"), key("B5")}));
  EXPECT_EQ(deps_of(g, "Z2"), (std::vector<CellKey>{key("D1"), key("E1")}));
  EXPECT_EQ(deps_of(g, "ZZ2"), (std::vector<CellKey>{}));
  EXPECT_EQ(deps_of(g, "BM7"), (std::vector<CellKey>{key("E1")}));
  EXPECT_EQ(deps_of(g, "BL7"), (std::vector<CellKey>{key("D1"), key("E1")}));
  EXPECT_EQ(deps_of_range(g, "A10:A12"), (std::vector<CellKey>{key("B1"), key("D1"), key("E1")}));
  EXPECT_EQ(g.precedents_of(key("C1")), (std::vector<Area>{area("A1"), area("A1:A3")}));
  EXPECT_TRUE(g.precedents_of(key("A1")).empty());
  auto e = Graph::entries(std::vector<Area>{area("A:BL")});
  EXPECT_EQ(e.segments.size(), 64u);
  e = Graph::entries(std::vector<Area>{area("A:BM"), area("C3:C3")});
  EXPECT_EQ(e.wide.size(), 1u);
  EXPECT_EQ(e.cells.size(), 1u);
}

TEST(Graph, RemoveReinsertAndSettle) {
  Graph g;
  for (int i = 0; i < 40; ++i) g.insert(key("B" + std::to_string(i + 1)), node({area("A1:A" + std::to_string(i + 2))}));
  // Queries are right before and after settling.
  EXPECT_EQ(deps_of(g, "A41").size(), 1u);
  g.settle();
  EXPECT_EQ(deps_of(g, "A41").size(), 1u);
  EXPECT_EQ(deps_of(g, "A1").size(), 40u);
  g.remove(key("B40"));
  EXPECT_EQ(deps_of(g, "A41").size(), 0u);
  g.insert(key("B40"), node({area("A1:A41")}));
  EXPECT_EQ(deps_of(g, "A41").size(), 1u);
  for (int i = 0; i < 40; ++i) g.remove(key("B" + std::to_string(i + 1)));
  g.settle();
  EXPECT_EQ(deps_of(g, "A1").size(), 0u);
  EXPECT_EQ(g.size(), 0u);
  // Removing a cell without a node does nothing.
  g.remove(key("Q9"));
  g.insert(key("B1"), node({area("C1")}, true));
  EXPECT_EQ(g.volatile_ids().size(), 1u);
  g.insert(key("B1"), node({area("C1")}, false));
  EXPECT_EQ(g.volatile_ids().size(), 0u);
}

// A graph filled in bulk (as a rebuild fills it) answers every query as one filled
// insert by insert.
TEST(Graph, BulkFillMatchesSingleInserts) {
  Graph bulk, single;
  std::map<CellKey, Node> nodes;
  Xorshift rnd{777};
  while (nodes.size() < 3000) {
    CellKey k{rnd(2), {rnd(400), rnd(6) + 10}};
    std::uint32_t r = rnd(400), c = rnd(8);
    std::vector<Area> a{Area{k.sheet, {{r, c}, {r, c}}}};
    if (rnd(3) == 0) a.push_back(Area{k.sheet, {{r, c}, {r + rnd(5), c + rnd(3)}}});
    if (rnd(5) == 0) a.push_back(Area{1 - k.sheet, {{r, 0}, {r + 1, 200}}});
    nodes[k] = Node{a, rnd(7) == 0, false};
  }
  bulk.begin_bulk();
  for (const auto& [k, n] : nodes) bulk.insert(k, n.precedents, n.is_volatile, n.uses_used_range);
  bulk.end_bulk();
  bulk.settle();
  for (const auto& [k, n] : nodes) single.insert(k, n);
  single.settle();
  EXPECT_EQ(bulk.size(), single.size());
  EXPECT_EQ(bulk.volatile_ids().size(), single.volatile_ids().size());
  for (const auto& [k, n] : nodes) {
    ASSERT_NE(bulk.id_of(k), Graph::kNone);
    EXPECT_EQ(bulk.key_of(bulk.id_of(k)), calc::recalc::pack(k));
    EXPECT_EQ(bulk.precedents_of(k), n.precedents);
    EXPECT_EQ(bulk.is_volatile(bulk.id_of(k)), n.is_volatile);
  }
  EXPECT_EQ(bulk.id_of(CellKey{0, at("A1")}), Graph::kNone);
  for (std::size_t s = 0; s < 2; ++s) {
    for (std::uint32_t r = 0; r < 410; r += 3) {
      for (std::uint32_t c = 0; c < 12; ++c) {
        std::vector<CellKey> a, b;
        bulk.dependents(s, r, c, a);
        single.dependents(s, r, c, b);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        ASSERT_EQ(a, b) << s << ":" << r << "," << c;
      }
    }
  }
  // Afterwards the graph takes single edits as usual.
  CellKey first = nodes.begin()->first;
  bulk.remove(first);
  EXPECT_EQ(bulk.id_of(first), Graph::kNone);
  EXPECT_EQ(bulk.size(), nodes.size() - 1);
  // A guess that misses falls back to the table.
  CellKey last = nodes.rbegin()->first;
  EXPECT_EQ(bulk.id_near(calc::recalc::pack(last), 0), bulk.id_of(last));
  EXPECT_EQ(bulk.id_near(calc::recalc::pack(first), 5), Graph::kNone);
}

// Both graphs list the same dependents in the same order for cells of sheets 0 and 1,
// every `step`-th row below `rows` and the first `cols` columns.
void expect_same_dependents(const Graph& one, const Graph& many, std::uint32_t rows, std::uint32_t step,
                            std::uint32_t cols, const std::string& when) {
  std::vector<CellKey> a, b;
  for (std::size_t sheet = 0; sheet < 2; ++sheet)
    for (std::uint32_t r = 0; r < rows; r += step)
      for (std::uint32_t c = 0; c < cols; ++c) {
        a.clear();
        b.clear();
        one.dependents(sheet, r, c, a);
        many.dependents(sheet, r, c, b);
        ASSERT_EQ(b, a) << when << " " << sheet << ":" << r << "," << c;
      }
}

// A bulk fill whose indexes are built on several threads gives the graph one thread
// builds: every query lists the same formulas in the same order, before and after edits.
// Formulas reading cells of their row and a few areas in common (whole columns, a block,
// a wide band, one named twice), some through a shape; and a fill of areas each read by
// one formula, which is indexed on one thread.
TEST(Graph, BulkIndexesOnThreadsMatchOneThread) {
  using core::addr::kMaxRows;
  const Area shared[] = {
      Area{1, {{0, 0}, {kMaxRows - 1, 3}}}, Area{1, {{0, 3}, {kMaxRows - 1, 3}}}, Area{1, {{0, 1}, {kMaxRows - 1, 1}}},
      Area{1, {{5, 2}, {40, 2}}},           Area{1, {{10, 0}, {20, 300}}},
  };
  for (const bool own_areas : {false, true}) {
    Graph one, many;
    Xorshift rnd{own_areas ? 5u : 86u};
    const std::vector<Graph::RelCell> row_cells{{0, 0, false, true}, {0, 3, true, false}, {0, 3, true, false}};
    for (Graph* g : {&one, &many}) g->begin_bulk();
    const std::uint32_t shape_one = one.add_shape(row_cells), shape_many = many.add_shape(row_cells);
    std::vector<CellKey> keys;
    for (std::uint32_t r = 0; r < 4000; ++r)
      for (std::uint32_t c = 5; c < 8; ++c) {
        const CellKey k{0, {r, c}};
        keys.push_back(k);
        if (!own_areas && rnd(4) == 0) {
          one.insert_shaped(k, shape_one);
          many.insert_shaped(k, shape_many);
          continue;
        }
        const std::uint32_t col = rnd(5);
        std::vector<Area> a{Area{0, {{r, col}, {r, col}}}};
        if (own_areas) {
          a.push_back(Area{0, {{r, 0}, {r + 1 + rnd(3), 1}}});
        } else {
          for (std::uint32_t n = rnd(3); n > 0; --n) a.push_back(shared[rnd(5)]);
          if (rnd(5) == 0) a.push_back(a.back());
        }
        const bool vol = rnd(50) == 0;
        one.insert(k, a, vol, false);
        many.insert(k, a, vol, false);
      }
    one.end_bulk(1);
    many.end_bulk(6);
    auto compare = [&](const char* when) {
      one.settle();
      many.settle();
      ASSERT_EQ(many.size(), one.size()) << when;
      expect_same_dependents(one, many, 4100, 7, 9, when);
      std::vector<CellKey> a, b;
      for (std::size_t sheet = 0; sheet < 2; ++sheet) {
        for (const RangeRef& r : {RangeRef{{0, 0}, {50, 4}}, RangeRef{{12, 4}, {13, 250}}, RangeRef{{3000, 0}, {3010, 2}}}) {
          a.clear();
          b.clear();
          one.dependents_of_range(sheet, r, a);
          many.dependents_of_range(sheet, r, b);
          ASSERT_EQ(b, a) << when << " " << sheet << "!" << r.a1();
        }
      }
      for (const CellKey& k : keys) ASSERT_EQ(many.precedents_of(k), one.precedents_of(k)) << when;
    };
    compare(own_areas ? "own areas" : "shared areas");
    for (int i = 0; i < 300; ++i) {
      const CellKey k = keys[rnd(std::uint32_t(keys.size()))];
      if (rnd(2) == 0) {
        one.remove(k);
        many.remove(k);
      } else {
        const std::vector<Area> a{shared[rnd(5)], Area{0, {{k.cell.row, 1}, {k.cell.row, 1}}}};
        one.insert(k, a, false, false);
        many.insert(k, a, false, false);
      }
    }
    compare("after edits");
  }
}

// Formulas entered on several threads (as a rebuild enters those whose precedents its
// threads found) give the graph that inserts in order give: the same ids, precedents,
// volatile set and query answers in the same order. A fill that holds formulas already
// is left to the inserts.
TEST(Graph, WalkedFillMatchesInserts) {
  using core::addr::kMaxRows;
  const Area shared[] = {Area{1, {{0, 0}, {kMaxRows - 1, 3}}}, Area{1, {{0, 1}, {kMaxRows - 1, 1}}},
                         Area{1, {{10, 0}, {20, 300}}}};
  Xorshift rnd{3};
  std::vector<std::pair<CellKey, Node>> nodes;
  for (std::uint32_t r = 0; r < 6000; ++r)
    for (std::uint32_t c = 4; c < 6; ++c) {
      std::vector<Area> a{Area{0, {{r, rnd(4)}, {r, rnd(4)}}}};
      a.back().range.end.col = a.back().range.start.col;
      if (rnd(2) == 0) a.push_back(shared[rnd(3)]);
      if (rnd(3) == 0) a.push_back(Area{0, {{r, 0}, {r + rnd(3), 2}}});
      if (rnd(9) == 0) a.push_back(a.front());
      nodes.push_back({CellKey{0, {r, c}}, Node{a, rnd(40) == 0, rnd(60) == 0}});
    }
  // Noted in pieces of 1,000 formulas as the rebuild's threads note theirs.
  std::vector<Graph::WalkedPiece> pieces((nodes.size() + 999) / 1000);
  std::vector<std::vector<std::uint64_t>> words(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    words[i].resize(nodes[i].second.precedents.size());
    pieces[i / 1000].note(nodes[i].second.precedents, words[i].data());
    pieces[i / 1000].end = i + 1;
    std::vector<Area> back;
    pieces[i / 1000].decode(words[i], back);
    ASSERT_EQ(back, nodes[i].second.precedents);
  }
  auto at = [&](std::size_t i) {
    const auto& [k, n] = nodes[i];
    return Graph::Walked{calc::recalc::pack(k), words[i], n.is_volatile, n.uses_used_range};
  };
  Graph one, many;
  one.begin_bulk();
  for (const auto& [k, n] : nodes) one.insert(k, n.precedents, n.is_volatile, n.uses_used_range);
  one.end_bulk();
  many.begin_bulk();
  ASSERT_TRUE(many.insert_walked(nodes.size(), 6, pieces, at));
  many.end_bulk();
  one.settle();
  many.settle();
  ASSERT_EQ(many.size(), one.size());
  EXPECT_EQ(many.volatile_ids(), one.volatile_ids());
  for (const auto& [k, n] : nodes) {
    ASSERT_EQ(many.id_of(k), one.id_of(k));
    ASSERT_EQ(many.precedents_of(k), n.precedents);
    ASSERT_EQ(many.uses_used_range(many.id_of(k)), n.uses_used_range);
  }
  expect_same_dependents(one, many, 6010, 5, 7, "walked");
  Graph busy;
  busy.begin_bulk();
  busy.insert(nodes[0].first, nodes[0].second.precedents, false, false);
  EXPECT_FALSE(busy.insert_walked(nodes.size(), 6, pieces, at));
  EXPECT_EQ(busy.size(), 1u);
}

// Appending to a graph that holds formulas already: new keys, keys replaced, a key
// inserted twice and keys removed during the append, with room asked for on the way, give
// the graph that the same edits made one by one give.
TEST(Graph, AppendMatchesSingleEdits) {
  Xorshift rnd{4242};
  auto random_node = [&](std::size_t sheet) {
    std::uint32_t r = rnd(300), c = rnd(8);
    std::vector<Area> a{Area{sheet, {{r, c}, {r, c}}}};
    if (rnd(2) == 0) a.push_back(Area{sheet, {{r + 1, c}, {r + 1, c}}});
    if (rnd(4) == 0) a.push_back(Area{sheet, {{r, c}, {r + rnd(5), c + rnd(3)}}});
    if (rnd(9) == 0) a.push_back(Area{1 - sheet, {{r, 0}, {r + 1, 200}}});
    return Node{a, rnd(11) == 0, false};
  };
  auto random_key = [&] { return CellKey{rnd(2), {rnd(300), rnd(6) + 10}}; };
  Graph appended, single;
  for (int i = 0; i < 1500; ++i) {
    CellKey k = random_key();
    Node n = random_node(k.sheet);
    appended.insert(k, n);
    single.insert(k, n);
  }
  appended.settle();
  single.settle();
  // Edits in order: an insert (new or replacing) or, one time in eight, a removal.
  std::vector<std::pair<CellKey, std::optional<Node>>> edits;
  for (int i = 0; i < 6000; ++i) {
    CellKey k = random_key();
    if (rnd(8) == 0) {
      edits.emplace_back(k, std::nullopt);
    } else {
      edits.emplace_back(k, random_node(k.sheet));
      if (rnd(20) == 0) edits.emplace_back(k, random_node(k.sheet));  // the later one wins
    }
  }
  appended.begin_append();
  std::size_t done = 0;
  for (const auto& [k, n] : edits) {
    // Room asked for now and then, as a large change does: the id table grows under
    // the keys appended so far.
    if (++done % 500 == 0) appended.reserve_more(rnd(3000));
    if (n) {
      appended.insert(k, n->precedents, n->is_volatile, n->uses_used_range);
    } else {
      appended.remove(k);
    }
  }
  appended.end_append();
  appended.settle();
  for (const auto& [k, n] : edits) {
    if (n) {
      single.insert(k, *n);
    } else {
      single.remove(k);
    }
  }
  single.settle();
  ASSERT_EQ(appended.size(), single.size());
  EXPECT_EQ(appended.volatile_ids().size(), single.volatile_ids().size());
  for (std::size_t sh = 0; sh < 2; ++sh)
    for (std::uint32_t r = 0; r < 310; ++r)
      for (std::uint32_t c = 0; c < 16; ++c) {
        CellKey k{sh, {r, c}};
        ASSERT_EQ(appended.contains(k), single.contains(k)) << sh << ":" << r << "," << c;
        if (single.contains(k)) {
          EXPECT_EQ(appended.precedents_of(k), single.precedents_of(k));
        }
        std::vector<CellKey> a, b;
        appended.dependents(sh, r, c, a);
        single.dependents(sh, r, c, b);
        std::sort(a.begin(), a.end());
        a.erase(std::unique(a.begin(), a.end()), a.end());
        std::sort(b.begin(), b.end());
        b.erase(std::unique(b.begin(), b.end()), b.end());
        ASSERT_EQ(a, b) << sh << ":" << r << "," << c;
      }
  // Afterwards the graph takes single edits as usual.
  CellKey k = edits.back().first;
  appended.insert(k, Node{{Area{k.sheet, {{0, 0}, {0, 0}}}}, false, false});
  appended.settle();
  std::vector<CellKey> deps;
  appended.dependents(k.sheet, 0, 0, deps);
  EXPECT_NE(std::find(deps.begin(), deps.end(), k), deps.end());
}

// Formulas entered by a shape (cells counted from the formula's own cell, wrapping at the
// sheet's edges) give the graph that entering their resolved cells one by one gives:
// through single edits, an append, removals, and shapes given back and reused.
TEST(Graph, ShapedFormulasMatchPlainInserts) {
  using core::addr::kMaxCols;
  using core::addr::kMaxRows;
  Xorshift rnd{777};
  // Keys near the top-left and the bottom-right corner, so that relative cells wrap.
  auto random_key = [&] {
    std::uint32_t r = rnd(40), c = rnd(6);
    if (rnd(2) == 0) r = kMaxRows - 1 - r, c = kMaxCols - 1 - c;
    return CellKey{rnd(2), {r, c}};
  };
  auto random_shape = [&] {
    std::vector<Graph::RelCell> cells;
    for (std::uint32_t n = 1 + rnd(3); n > 0; --n) {
      Graph::RelCell c{rnd(6), rnd(4), rnd(3) != 0, rnd(3) != 0};
      // A relative offset upwards or leftwards is kept modulo the sheet size.
      if (c.row_rel && rnd(2) == 0) c.row = kMaxRows - 1 - c.row;
      if (c.col_rel && rnd(2) == 0) c.col = kMaxCols - 1 - c.col;
      if (!c.row_rel && rnd(2) == 0) c.row = kMaxRows - 1 - c.row;
      cells.push_back(c);
    }
    if (rnd(5) == 0) cells.push_back(cells.front());  // the same cell twice
    return cells;
  };
  auto resolved = [](const CellKey& k, const std::vector<Graph::RelCell>& cells) {
    std::vector<Area> out;
    for (const auto& c : cells) {
      std::uint32_t r = c.row_rel ? (c.row + k.cell.row) % kMaxRows : c.row;
      std::uint32_t col = c.col_rel ? (c.col + k.cell.col) % kMaxCols : c.col;
      out.push_back(Area{k.sheet, {{r, col}, {r, col}}});
    }
    return out;
  };
  Graph shaped, plain;
  std::vector<std::pair<std::uint32_t, std::vector<Graph::RelCell>>> shapes;
  auto new_shape = [&] {
    auto cells = random_shape();
    shapes.emplace_back(shaped.add_shape(cells), cells);
  };
  for (int i = 0; i < 50; ++i) new_shape();
  std::map<CellKey, bool> keys;
  auto edit = [&](bool append_mode) {
    CellKey k = random_key();
    keys[k] = true;
    if (rnd(6) == 0) {
      shaped.remove(k);
      plain.remove(k);
      return;
    }
    const auto& [id, cells] = shapes[rnd(std::uint32_t(shapes.size()))];
    shaped.insert_shaped(k, id);
    auto areas = resolved(k, cells);
    if (append_mode) {
      plain.insert(k, areas, false, false);
    } else {
      plain.insert(k, Node{areas, false, false});
    }
  };
  auto compare = [&](const char* when) {
    shaped.settle();
    plain.settle();
    ASSERT_EQ(shaped.size(), plain.size()) << when;
    for (const auto& [k, _] : keys) {
      ASSERT_EQ(shaped.contains(k), plain.contains(k)) << when;
      if (plain.contains(k)) {
        EXPECT_EQ(shaped.precedents_of(k), plain.precedents_of(k)) << when;
        std::vector<Area> by_id;
        shaped.precedents_of_id(shaped.id_of(k), by_id);
        EXPECT_EQ(by_id, plain.precedents_of(k)) << when;
      }
    }
    for (std::size_t sh = 0; sh < 2; ++sh)
      for (std::uint32_t i = 0; i < 48; ++i)
        for (std::uint32_t j = 0; j < 10; ++j) {
          const std::uint32_t r = i < 24 ? i : kMaxRows - 48 + i, c = j < 5 ? j : kMaxCols - 10 + j;
          std::vector<CellKey> a, b;
          shaped.dependents(sh, r, c, a);
          plain.dependents(sh, r, c, b);
          std::sort(a.begin(), a.end());
          a.erase(std::unique(a.begin(), a.end()), a.end());
          std::sort(b.begin(), b.end());
          b.erase(std::unique(b.begin(), b.end()), b.end());
          ASSERT_EQ(a, b) << when << " " << sh << ":" << r << "," << c;
        }
  };
  for (int i = 0; i < 3000; ++i) edit(false);
  compare("single edits");
  shaped.begin_append();
  plain.begin_append();
  for (int i = 0; i < 3000; ++i) edit(true);
  shaped.end_append();
  plain.end_append();
  compare("append");
  // Makers give their shapes back; the formulas holding one keep it. Enough words go
  // to waste that the shapes' words are compacted, and new shapes reuse the numbers.
  for (const auto& [id, cells] : shapes) shaped.release_shape(id);
  shapes.clear();
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3000; ++i) new_shape();
    for (int i = 0; i < 2000; ++i) edit(false);
    for (std::size_t i = 0; i + 40 < shapes.size(); ++i) shaped.release_shape(shapes[i].first);
    shapes.erase(shapes.begin(), shapes.end() - 40);
  }
  compare("shapes given back");
  for (const auto& [k, _] : keys) {
    shaped.remove(k);
    plain.remove(k);
  }
  compare("all removed");
  EXPECT_EQ(shaped.size(), 0u);
}

// Many formulas reading a few areas in common (whole columns, a block, a wide band, the
// same area twice) and some of their own, filled in bulk, edited one by one and appended
// to with removals among the appends: cell and range queries find what a plain model
// finds, and areas whose last reader left are found by no query.
TEST(Graph, SharedAreasAgreeWithPlainModel) {
  using core::addr::kMaxRows;
  const Area shared[] = {
      Area{1, {{0, 0}, {kMaxRows - 1, 3}}}, Area{1, {{0, 3}, {kMaxRows - 1, 3}}}, Area{1, {{0, 1}, {kMaxRows - 1, 1}}},
      Area{1, {{5, 2}, {40, 2}}},           Area{1, {{10, 0}, {20, 300}}},        Area{0, {{0, 0}, {2, 1}}},
  };
  Xorshift rnd{2024};
  auto random_areas = [&] {
    std::vector<Area> a;
    for (std::uint32_t n = 1 + rnd(3); n > 0; --n) a.push_back(shared[rnd(6)]);
    if (rnd(3) == 0) a.push_back(a.front());
    if (rnd(4) == 0) {
      std::uint32_t r = rnd(60), c = rnd(5);
      a.push_back(Area{1, {{r, c}, {r + rnd(4), c + rnd(2)}}});
    }
    if (rnd(2) == 0) a.push_back(Area{0, {{rnd(50), 0}, {0, 0}}});
    for (Area& x : a)
      if (x.range.end.row < x.range.start.row) x.range.end = x.range.start;
    return a;
  };
  auto random_key = [&] { return CellKey{0, {rnd(300), 5 + rnd(3)}}; };
  Graph g;
  std::map<CellKey, std::vector<Area>> model;
  auto compare = [&](const char* when) {
    g.settle();
    ASSERT_EQ(g.size(), model.size()) << when;
    for (const auto& [k, a] : model) ASSERT_EQ(g.precedents_of(k), a) << when;
    auto want_of = [&](std::size_t sheet, RangeRef r) {
      std::vector<CellKey> want;
      for (const auto& [k, areas] : model)
        for (const Area& a : areas)
          if (a.sheet == sheet && a.range.start.row <= r.end.row && r.start.row <= a.range.end.row &&
              a.range.start.col <= r.end.col && r.start.col <= a.range.end.col) {
            want.push_back(k);
            break;
          }
      return want;
    };
    auto distinct = [](std::vector<CellKey> v) {
      std::sort(v.begin(), v.end());
      v.erase(std::unique(v.begin(), v.end()), v.end());
      return v;
    };
    const RangeRef probes[] = {
        {{0, 0}, {0, 0}},     {{3, 3}, {3, 3}},          {{15, 1}, {15, 1}},       {{30, 2}, {30, 2}},
        {{15, 200}, {15, 200}}, {{kMaxRows - 1, 3}, {kMaxRows - 1, 3}}, {{1, 0}, {1, 0}}, {{60, 6}, {60, 6}},
        {{0, 0}, {50, 4}},    {{12, 4}, {13, 250}},      {{41, 2}, {41, 3}},       {{100, 5}, {200, 9}},
    };
    for (std::size_t sheet = 0; sheet < 2; ++sheet)
      for (const RangeRef& r : probes) {
        std::vector<CellKey> got;
        if (r.start == r.end) {
          g.dependents(sheet, r.start.row, r.start.col, got);
        } else {
          g.dependents_of_range(sheet, r, got);
        }
        ASSERT_EQ(distinct(got), want_of(sheet, r)) << when << " " << sheet << "!" << r.a1();
      }
  };
  g.begin_bulk();
  for (int i = 0; i < 600; ++i) {
    CellKey k = random_key();
    if (model.contains(k)) continue;
    model[k] = random_areas();
    g.insert(k, model[k], false, false);
  }
  g.end_bulk();
  compare("bulk");
  for (int i = 0; i < 1500; ++i) {
    CellKey k = random_key();
    if (rnd(3) == 0) {
      g.remove(k);
      model.erase(k);
    } else {
      model[k] = random_areas();
      g.insert(k, Node{model[k], false, false});
    }
    if (i % 500 == 0) compare("single edits");
  }
  compare("single edits");
  g.begin_append();
  for (int i = 0; i < 1500; ++i) {
    CellKey k = random_key();
    if (rnd(4) == 0) {
      g.remove(k);
      model.erase(k);
    } else {
      model[k] = random_areas();
      g.insert(k, model[k], false, false);
    }
  }
  g.end_append();
  compare("append");
  for (auto it = model.begin(); it != model.end();) {
    g.remove(it->first);
    it = model.erase(it);
    if (model.size() == 5) compare("most removed");
  }
  compare("all removed");
  // The areas went with their last readers; new ones are numbered afresh.
  model[key("A1")] = {shared[0]};
  g.insert(key("A1"), Node{model[key("A1")], false, false});
  compare("one more");
}

// Formulas kept as flat step lists record the precedents (and volatility) that the
// tree gives, whether the graph was rebuilt or edited cell by cell.
TEST(Graph, StepListFormulasRecordTheirTreesPrecedents) {
  const char* formulas[] = {
      "=A1*2+B1", "=A1+A1",  "=1+2",          "=A1",          "=$B$2-A1/C3^2", "=A1&B1",    "=A1=B1",
      "=-A1+B1",  "=(A1+B1)*2", "=Sheet2!A1+B1", "=A1:A3+1", "=SUM(A1,B1)+C1", "=A1+RAND()", "=A1+B1+C1+D1+E1",
  };
  for (const char* f : formulas) {
    Book b(2);
    b.put("H9", f);
    b.calc.rebuild(b.wb);
    auto tree = formula::parser::parse_syntax(f);
    ASSERT_TRUE(tree) << f;
    auto want = calc::eval::precedents(*tree, 0, b.wb);
    CellKey k{0, at("H9")};
    EXPECT_EQ(areas_text(b.calc.graph.precedents_of(k)), areas_text(want.areas)) << f;
    EXPECT_EQ(b.calc.graph.is_volatile(b.calc.graph.id_of(k)), want.is_volatile) << f;
    std::vector<Area> by_id;
    b.calc.graph.precedents_of_id(b.calc.graph.id_of(k), by_id);
    EXPECT_EQ(areas_text(by_id), areas_text(want.areas)) << f;
    b.edit("H9", f);
    EXPECT_EQ(areas_text(b.calc.graph.precedents_of(k)), areas_text(want.areas)) << f;
    EXPECT_EQ(b.calc.graph.is_volatile(b.calc.graph.id_of(k)), want.is_volatile) << f;
    b.calc.graph.precedents_of_id(b.calc.graph.id_of(k), by_id);
    EXPECT_EQ(areas_text(by_id), areas_text(want.areas)) << f;
  }
}

// Columns filled in one go (by a rebuild, by an append) keep their cells as runs: single
// edits, removals and refills in and around the runs, a run ending at the sheet's last
// row with the next sheet's first row after it in key order, find every cell, its id and
// its precedents as a plain model does.
TEST(Graph, FilledRunsAgreeWithPlainModel) {
  using core::addr::kMaxRows;
  Xorshift rnd{99};
  Graph g;
  std::map<CellKey, std::vector<Area>> model;
  std::set<CellKey> touched;
  auto put = [&](const CellKey& k, bool single) {
    std::vector<Area> a{Area{k.sheet, {{k.cell.row, 0}, {k.cell.row, 0}}}};
    if (single) {
      g.insert(k, Node{a, false, false});
    } else {
      g.insert(k, a, false, false);
    }
    model[k] = a;
    touched.insert(k);
  };
  auto compare = [&](const char* when) {
    g.settle();
    ASSERT_EQ(g.size(), model.size()) << when;
    std::set<std::uint32_t> ids;
    for (const CellKey& k : touched) {
      auto it = model.find(k);
      ASSERT_EQ(g.contains(k), it != model.end()) << when << " " << k.sheet << ":" << k.cell.a1();
      if (it == model.end()) continue;
      const std::uint32_t id = g.id_of(k);
      EXPECT_EQ(g.key_of(id), calc::recalc::pack(k)) << when;
      EXPECT_EQ(g.precedents_of(k), it->second) << when;
      ids.insert(id);
    }
    EXPECT_EQ(ids.size(), model.size()) << when;
    for (std::size_t sh = 0; sh < 2; ++sh)
      for (std::uint32_t r : {0u, 1u, 150u, 399u, 400u, 2999u, kMaxRows - 101, kMaxRows - 1}) {
        std::vector<CellKey> got, want;
        g.dependents(sh, r, 0, got);
        std::sort(got.begin(), got.end());
        for (const auto& [k, a] : model)
          if (k.sheet == sh && k.cell.row == r) want.push_back(k);
        EXPECT_EQ(got, want) << when << " " << sh << ":" << r;
      }
  };
  g.begin_bulk();
  for (std::uint32_t r = 0; r < 400; ++r) put(CellKey{0, {r, 2}}, false);
  for (std::uint32_t r = 0; r < 400; ++r) put(CellKey{0, {r, 3}}, false);
  for (std::uint32_t r = kMaxRows - 100; r < kMaxRows; ++r) put(CellKey{0, {r, 4}}, false);
  for (std::uint32_t r = 0; r < 100; ++r) put(CellKey{1, {r, 4}}, false);
  g.end_bulk();
  compare("bulk");
  g.begin_append();
  for (std::uint32_t r = 1000; r < 3000; ++r) put(CellKey{0, {r, 2}}, false);
  for (std::uint32_t r = 100; r < 200; ++r) put(CellKey{0, {r, 2}}, false);
  g.end_append();
  compare("append");
  auto random_key = [&] {
    std::uint32_t r = rnd(4) == 0 ? kMaxRows - 1 - rnd(120) : rnd(3100);
    return CellKey{rnd(4) == 0 ? 1u : 0u, {r, 2 + rnd(3)}};
  };
  for (int step = 0; step < 6000; ++step) {
    CellKey k = random_key();
    touched.insert(k);
    if (rnd(3) == 0) {
      g.remove(k);
      model.erase(k);
    } else {
      put(k, true);
    }
    if (step % 1500 == 0) compare("edits");
  }
  compare("edits");
  // Cleared one by one from the top and from the middle.
  for (std::uint32_t r = 1000; r < 3000; r += (r < 2000 ? 1 : 3)) {
    const CellKey k{0, {r, 2}};
    touched.insert(k);
    g.remove(k);
    model.erase(k);
  }
  compare("cleared");
}

// Many formulas inserted and removed in random order keep the id table and the
// indexes in step with a plain model.
TEST(Graph, AgreesWithPlainModel) {
  Graph g;
  std::map<CellKey, std::vector<Area>> model;
  Xorshift rnd{12345};
  for (int step = 0; step < 20000; ++step) {
    CellKey k{rnd(2), {rnd(200), rnd(5) + 10}};
    if (rnd(3) == 0) {
      g.remove(k);
      model.erase(k);
    } else {
      std::uint32_t r = rnd(200), c = rnd(8);
      std::vector<Area> a{Area{k.sheet, {{r, c}, {r + rnd(3), c + rnd(2)}}}};
      if (rnd(4) == 0) a.push_back(Area{k.sheet, {{r, 0}, {r, 100}}});
      g.insert(k, Node{a, false, false});
      model[k] = a;
    }
    if (step % 1000 == 0) g.settle();
  }
  g.settle();
  EXPECT_EQ(g.size(), model.size());
  for (std::uint32_t r = 0; r < 205; r += 3) {
    for (std::uint32_t c = 0; c < 9; ++c) {
      std::vector<CellKey> got;
      g.dependents(1, r, c, got);
      std::sort(got.begin(), got.end());
      got.erase(std::unique(got.begin(), got.end()), got.end());
      std::vector<CellKey> want;
      for (const auto& [k, areas] : model)
        for (const auto& a : areas)
          if (a.sheet == 1 && a.range.contains({r, c})) {
            want.push_back(k);
            break;
          }
      EXPECT_EQ(got, want) << r << "," << c;
    }
  }
  // A walk with a cursor finds what single queries find, whether its cells come in row
  // order, go back up a column or jump between columns.
  auto sorted_ids = [](std::vector<std::uint32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  for (int order = 0; order < 3; ++order) {
    Graph::Cursor cursor;
    for (std::uint32_t c = 0; c < 9; ++c) {
      for (std::uint32_t i = 0; i < 205; ++i) {
        std::uint32_t r = order == 0 ? i : order == 1 ? 204 - i : rnd(205);
        std::uint32_t col = order == 2 ? rnd(9) : c;
        std::vector<std::uint32_t> plain, walked;
        g.dependents_ids(1, r, col, plain);
        g.dependents_ids(1, r, col, walked, cursor);
        ASSERT_EQ(sorted_ids(walked), sorted_ids(plain)) << order << ": " << r << "," << col;
      }
    }
  }
}

// A cursor walking down one crowded column, with strides that skip many points between
// queries, and some removed and pending points among them.
TEST(Graph, CursorWalkSkipsAheadExactly) {
  Graph g;
  Xorshift rnd{777};
  for (std::uint32_t i = 0; i < 3000; ++i) {
    std::uint32_t r = rnd(600);
    g.insert(CellKey{0, {i, 5}}, Node{{Area{0, {{r, 0}, {r, 0}}}}, false, false});
  }
  g.settle();
  for (std::uint32_t i = 0; i < 3000; i += 7) g.remove(CellKey{0, {i, 5}});
  for (std::uint32_t i = 3000; i < 3010; ++i) g.insert(CellKey{0, {i, 5}}, Node{{Area{0, {{i - 2900, 0}, {i - 2900, 0}}}}, false, false});
  for (std::uint32_t stride : {1u, 3u, 11u, 40u, 250u}) {
    Graph::Cursor cursor;
    for (std::uint32_t r = 0; r < 620; r += stride) {
      std::vector<std::uint32_t> plain, walked;
      g.dependents_ids(0, r, 0, plain);
      g.dependents_ids(0, r, 0, walked, cursor);
      std::sort(plain.begin(), plain.end());
      std::sort(walked.begin(), walked.end());
      ASSERT_EQ(walked, plain) << "stride " << stride << ", row " << r;
    }
  }
}

// Formulas filled down a column with one shape (read relative and absolute cells, a
// cell twice, reads wrapping past the sheet's edge), built in bulk, appended to, broken
// by edits in the middle and cleared from the top: every cell, range and cursor query
// finds what a graph of plain inserts finds.
// Threads: a fill large enough builds its indexes on the threads, spans included.
class FilledSpans : public ::testing::TestWithParam<unsigned> {};

TEST_P(FilledSpans, AgreeWithPlainModel) {
  const unsigned threads = GetParam();
  using core::addr::kMaxCols;
  using core::addr::kMaxRows;
  using Rel = Graph::RelCell;
  const std::uint32_t up = kMaxRows - 1, left2 = kMaxCols - 2;
  const std::vector<std::vector<Rel>> kinds = {
      {{up, 0, true, true}},                                          // the cell above
      {{0, left2, true, true}, {0, 1, false, false}},                 // two columns left, and $B$1
      {{0, 0, false, true}, {3, 0, true, false}, {3, 0, true, false}},  // A$1 style, and $A{n+3} twice
      {{50, 1, true, true}},                                          // 50 rows down, one right
  };
  Graph shaped, plain;
  std::vector<std::uint32_t> shapes;
  std::map<CellKey, int> model;  // the kind of each formula
  auto areas_of = [&](const CellKey& k, int kind) {
    std::vector<Area> out;
    for (const Rel& c : kinds[std::size_t(kind)]) {
      const std::uint32_t r = c.row_rel ? (c.row + k.cell.row) % kMaxRows : c.row;
      const std::uint32_t col = c.col_rel ? (c.col + k.cell.col) % kMaxCols : c.col;
      out.push_back(Area{k.sheet, {{r, col}, {r, col}}});
    }
    return out;
  };
  auto put = [&](const CellKey& k, int kind) {
    shaped.insert_shaped(k, shapes[std::size_t(kind)]);
    plain.insert(k, areas_of(k, kind), false, false);
    model[k] = kind;
  };
  auto erase = [&](const CellKey& k) {
    shaped.remove(k);
    plain.remove(k);
    model.erase(k);
  };
  const std::vector<std::uint32_t> rows = [&] {
    std::vector<std::uint32_t> v;
    for (std::uint32_t r = 0; r < 700; ++r) v.push_back(r);
    for (std::uint32_t r = kMaxRows - 160; r < kMaxRows; ++r) v.push_back(r);
    return v;
  }();
  auto sorted = [](std::vector<CellKey> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  };
  auto compare = [&](const std::string& when) {
    shaped.settle();
    plain.settle();
    ASSERT_EQ(shaped.size(), plain.size()) << when;
    for (const auto& [k, kind] : model) ASSERT_EQ(shaped.precedents_of(k), plain.precedents_of(k)) << when;
    for (std::size_t sh = 0; sh < 2; ++sh)
      for (std::uint32_t c = 0; c < 6; ++c) {
        ASSERT_EQ(shaped.column_read(sh, c), plain.column_read(sh, c)) << when << " column " << sh << ":" << c;
        Graph::Cursor cursor;
        for (std::uint32_t r : rows) {
          std::vector<CellKey> a, b;
          shaped.dependents(sh, r, c, a);
          plain.dependents(sh, r, c, b);
          ASSERT_EQ(sorted(a), sorted(b)) << when << " " << sh << ":" << CellRef{r, c}.a1();
          std::vector<std::uint32_t> ids;
          shaped.dependents_ids(sh, r, c, ids, cursor);
          std::vector<CellKey> walked;
          for (std::uint32_t id : ids) walked.push_back(calc::recalc::unpack(shaped.key_of(id)));
          ASSERT_EQ(sorted(walked), sorted(b)) << when << " cursor " << sh << ":" << CellRef{r, c}.a1();
        }
        for (RangeRef range : {RangeRef{{0, c}, {699, c}}, RangeRef{{95, 0}, {130, c}}, RangeRef{{kMaxRows - 60, c}, {kMaxRows - 1, 5}}}) {
          std::vector<CellKey> a, b;
          shaped.dependents_of_range(sh, range, a);
          plain.dependents_of_range(sh, range, b);
          ASSERT_EQ(sorted(a), sorted(b)) << when << " " << sh << ":" << range.a1();
        }
      }
  };
  shaped.begin_bulk();
  plain.begin_bulk();
  // Shapes are made after begin_bulk, which starts from an empty graph.
  for (const auto& cells : kinds) shapes.push_back(shaped.add_shape(cells));
  for (std::uint32_t r = 1; r < 500; ++r) put(CellKey{0, {r, 0}}, 0);
  for (std::uint32_t r = 0; r < 300; ++r) put(CellKey{0, {r, 3}}, 1);
  for (std::uint32_t r = 0; r < 200; ++r) put(CellKey{1, {r, 2}}, 2);
  for (std::uint32_t r = kMaxRows - 150; r < kMaxRows; ++r) put(CellKey{0, {r, 4}}, 3);  // reads wrap to the top
  for (std::uint32_t r = 0; r < 10; ++r) put(CellKey{1, {r, 5}}, 0);  // too short for a span
  // Past the size at which indexes are built on the threads; outside the queried columns.
  if (threads > 1)
    for (std::uint32_t r = 1000; r < 11000; ++r) put(CellKey{1, {r, 7}}, 0);
  shaped.end_bulk(threads);
  plain.end_bulk(threads);
  compare("bulk");
  ASSERT_FALSE(HasFatalFailure());
  shaped.begin_append();
  plain.begin_append();
  for (std::uint32_t r = 500; r < 650; ++r) put(CellKey{0, {r, 0}}, 0);
  for (std::uint32_t r = 300; r < 420; ++r) put(CellKey{0, {r, 3}}, 2);
  shaped.end_append();
  plain.end_append();
  compare("append");
  ASSERT_FALSE(HasFatalFailure());
  // The fill broken in the middle: another formula, a cleared cell, a piece too short to
  // stay a span, the same formula entered again.
  erase(CellKey{0, {250, 0}});
  put(CellKey{0, {251, 0}}, 1);
  put(CellKey{0, {100, 3}}, 0);
  erase(CellKey{0, {107, 3}});
  put(CellKey{0, {250, 0}}, 0);
  put(CellKey{1, {50, 2}}, 2);
  compare("broken");
  ASSERT_FALSE(HasFatalFailure());
  Xorshift rnd{4242};
  for (int step = 0; step < 400; ++step) {
    const CellKey k{rnd(2), {rnd(700), rnd(5)}};
    if (rnd(3) == 0) {
      erase(k);
    } else {
      put(k, int(rnd(3)));
    }
  }
  compare("random edits");
  ASSERT_FALSE(HasFatalFailure());
  for (std::uint32_t r = 0; r < 700; ++r) erase(CellKey{0, {r, 0}});
  for (std::uint32_t r = kMaxRows - 150; r < kMaxRows; r += 2) erase(CellKey{0, {r, 4}});
  compare("cleared");
}

INSTANTIATE_TEST_SUITE_P(Graph, FilledSpans, ::testing::Values(1u, 6u));

// Large blocks: kept blocks serve later requests of any size, split or moved together
// with fresh room after them. No two live blocks may share a byte, and a block keeps
// what was written to it while others come and go.
TEST(BigBlocks, KeptBlocksServeAnySizeWithoutSharing) {
  struct Live {
    std::uint64_t* p;
    std::size_t bytes;
    std::uint64_t tag;
  };
  auto fill = [](const Live& b) {
    for (std::size_t i = 0; i < b.bytes / 8; i += 509) b.p[i] = b.tag ^ i;
    b.p[b.bytes / 8 - 1] = ~b.tag;
  };
  auto intact = [](const Live& b) {
    for (std::size_t i = 0; i < b.bytes / 8; i += 509)
      if (b.p[i] != (b.tag ^ i)) return false;
    return b.p[b.bytes / 8 - 1] == ~b.tag;
  };
  Xorshift rnd{11};
  std::vector<Live> live;
  // Sizes around the huge-page step and above what is kept, so that requests are served
  // whole, from a split block and from several blocks moved together.
  const std::size_t sizes[] = {256u << 10, 1u << 20, 2u << 20, 3u << 20, 5u << 20, 9u << 20, 24u << 20, 80u << 20};
  for (std::uint64_t step = 1; step <= 300; ++step) {
    if (!live.empty() && rnd(5) < 2) {
      const std::size_t k = rnd(std::uint32_t(live.size()));
      ASSERT_TRUE(intact(live[k])) << "step " << step;
      calc::recalc::big_free(live[k].p, live[k].bytes);
      live.erase(live.begin() + std::ptrdiff_t(k));
    } else {
      const std::size_t bytes = sizes[rnd(std::size(sizes))] + 8 * rnd(4096);
      Live b{static_cast<std::uint64_t*>(calc::recalc::big_allocate(bytes)), bytes, step * 0x9E3779B97F4A7C15ull};
      for (const Live& o : live)
        ASSERT_TRUE(b.p + bytes / 8 <= o.p || o.p + o.bytes / 8 <= b.p) << "step " << step << ": blocks overlap";
      fill(b);
      live.push_back(b);
    }
    for (const Live& b : live) ASSERT_TRUE(intact(b)) << "step " << step;
  }
  for (const Live& b : live) calc::recalc::big_free(b.p, b.bytes);
}

// The graph's index of single-cell reads in one column answers as a list of every read
// would, through additions in bulk and one by one, removals and settling in between (a
// large index takes many additions before it merges them).
TEST(Graph, PointsAnswerAsAListOfEveryReadWould) {
  Points index;
  std::set<std::pair<std::uint32_t, std::uint32_t>> truth;  // (row, id)
  Xorshift next{2463534242ull};
  std::uint32_t id = 0;
  for (int step = 0; step < 4000; ++step) {
    const auto roll = next(10);
    if (roll == 0) {
      // A column of readers entered at once, as a fill writes them.
      const auto n = 1 + next(200), from = next(1500);
      std::uint64_t* at = index.append(n);
      for (std::uint64_t k = 0; k < n; ++k, ++id) {
        at[k] = (std::uint64_t(from + k * 3) << 32) | id;
        truth.insert({std::uint32_t(from + k * 3), id});
      }
    } else if (roll < 6) {
      const auto row = std::uint32_t(next(1500));
      index.add(row, id);
      truth.insert({row, id++});
    } else if (roll < 9 && !truth.empty()) {
      auto it = truth.lower_bound({std::uint32_t(next(1500)), 0});
      if (it == truth.end()) it = truth.begin();
      index.remove(it->first, it->second);
      truth.erase(it);
    } else {
      index.settle();
    }
    const auto lo = std::uint32_t(next(2000)), hi = lo + std::uint32_t(next(next(2) ? 4 : 100));
    std::vector<std::uint32_t> got, want;
    index.query(lo, hi, [&](std::uint32_t v) { got.push_back(v); });
    std::size_t hint = 0;
    std::vector<std::uint32_t> walked;
    index.query_from(lo, hi, hint, [&](std::uint32_t v) { walked.push_back(v); });
    for (auto it = truth.lower_bound({lo, 0}); it != truth.end() && it->first <= hi; ++it) want.push_back(it->second);
    std::sort(got.begin(), got.end());
    std::sort(walked.begin(), walked.end());
    std::sort(want.begin(), want.end());
    ASSERT_EQ(got, want) << "step " << step << " rows " << lo << ".." << hi;
    ASSERT_EQ(walked, want) << "step " << step;
    ASSERT_EQ(index.live(), truth.size()) << "step " << step;
  }
}

}  // namespace graph_test
