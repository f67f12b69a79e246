// A lookup whose table holds a cell that reads the lookup: no circular reference while
// the lookup finds its answer elsewhere, whatever order the cells were typed in, after
// Calculate Now and after undo; one once it returns that cell.
#include <algorithm>
#include <string>
#include <vector>

#include "test_util.h"

namespace calc_lookup_reads_test {

using core::value::Value;
using engine_test::Agent;

struct Typed {
  const char* cell;
  const char* input;
};

// B1 = 1, C1 = 10, C2 = A1 and A1 a call over B1:C2 that needs only row 1.
const char* const kCalls[] = {
    "=VLOOKUP(1,B1:C2,2,FALSE)",
    "=HLOOKUP(1,B1:C2,1,FALSE)*10",
    "=MATCH(10,C1:C2,0)*10",
    "=LOOKUP(1,B1:B2,C1:C2)",
    "=SUMIF(B1:B2,1,C1:C2)",
    "=SUMIFS(C1:C2,B1:B2,1)",
    "=AVERAGEIFS(C1:C2,B1:B2,\"<2\")",
    "=XLOOKUP(1,B1:B2,C1:C2)",
};

std::string shown(Agent& a, const char* cell) { return a.value(cell).display(); }

TEST(LookupReads, TableCellReadingTheLookupIsNoCycleUntilReturned) {
  for (const char* call : kCalls) {
    std::vector<Typed> typed = {{"B1", "1"}, {"C1", "10"}, {"C2", "=A1"}, {"A1", call}};
    // Every order of typing: the call before its table, the reader before the call ...
    std::sort(typed.begin(), typed.end(), [](const Typed& x, const Typed& y) { return std::string(x.cell) < y.cell; });
    do {
      std::string what = call;
      for (const Typed& t : typed) what += std::string(" ") + t.cell;
      SCOPED_TRACE(what);
      Agent a;
      for (const Typed& t : typed) a.ok("cell.set", {{"cell", t.cell}, {"input", t.input}});
      EXPECT_EQ(shown(a, "A1"), "10");
      EXPECT_EQ(shown(a, "C2"), "10");
      a.ok("formulas.calculateNow");
      EXPECT_EQ(shown(a, "A1"), "10");
      EXPECT_EQ(shown(a, "C2"), "10");
    } while (std::next_permutation(typed.begin(), typed.end(),
                                   [](const Typed& x, const Typed& y) { return std::string(x.cell) < y.cell; }));
  }
}

// The returned cell and the keys still drive the lookup; a key in row 2 makes the call
// read C2 (a real cycle), and undo ends it.
TEST(LookupReads, EditsRecalculateAndRealCycleIsReported) {
  Agent a;
  for (const Typed& t : {Typed{"B1", "1"}, Typed{"C1", "10"}, Typed{"C2", "=A1"}, Typed{"A1", "=VLOOKUP(2,B1:C2,2,FALSE)"}})
    a.ok("cell.set", {{"cell", t.cell}, {"input", t.input}});
  EXPECT_EQ(shown(a, "A1"), "#N/A");
  a.ok("cell.set", {{"cell", "A1"}, {"input", "=VLOOKUP(1,B1:C2,2,FALSE)"}});
  a.ok("cell.set", {{"cell", "C1"}, {"input", "25"}});
  EXPECT_EQ(shown(a, "C2"), "25");
  a.ok("cell.set", {{"cell", "B2"}, {"input", "1"}});  // a second match, after the first
  EXPECT_EQ(shown(a, "A1"), "25");
  a.ok("cell.set", {{"cell", "B1"}, {"input", "7"}});  // now row 2 is the match
  EXPECT_EQ(shown(a, "A1"), "#CIRC!");
  EXPECT_EQ(shown(a, "C2"), "#CIRC!");
  a.ok("edit.undo");
  EXPECT_EQ(shown(a, "A1"), "25");
  EXPECT_EQ(shown(a, "C2"), "25");
  a.ok("formulas.calculateNow");
  EXPECT_EQ(shown(a, "A1"), "25");
}

}  // namespace calc_lookup_reads_test
