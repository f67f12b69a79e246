// Every registry command under hostile parameters: wrong types, huge and negative
// sizes, deep nesting, invalid UTF-8 and whole-sheet ranges. Each run ends in an error
// that changed nothing or in a success that stayed bounded.
#include <chrono>
#include <cstdio>

#include "engine/command.h"
#include "test_util.h"

using namespace engine_test;

namespace {

// Nests arrays inside one another: the innermost is empty and each level wraps the value so far,
// so deep(200) is 201 arrays. Moving the value avoids copying the whole structure at every level.
json deep(std::size_t levels) {
  json v = json::array();
  for (std::size_t i = 0; i < levels; ++i) {
    json outer = json::array();
    outer.push_back(std::move(v));
    v = std::move(outer);
  }
  return v;
}

std::string many_whole_columns(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    std::string col;
    // Column letters have no zero digit, hence the k - 1 in both places. For i = 99, k is 100: 99
    // % 26 = 21 gives V, then k = 99 / 26 = 3 puts C in front, and the result is CV.
    for (int k = i + 1; k > 0; k = (k - 1) / 26) col.insert(col.begin(), char('A' + (k - 1) % 26));
    out += (i ? "," : "") + col + ":" + col;
  }
  return out;
}

// Whole-sheet, whole-column and whole-row ranges over one another, 2,000 of each.
std::string overlapping_ranges() {
  // One range first and three more in each of 2,000 rounds make 6,001 ranges.
  std::string out = "A1:XFD1048576";
  for (int i = 0; i < 2000; ++i) out += ",A1:XFD1048576,A:C,2:4";
  return out;
}

// Each entry is a label and a parameter object handed unchanged to every registered command, so
// one object mixes the keys of many commands. The last two objects are empty: the test recognises
// their labels and sets the selection instead, so a label changed here must be changed there too.
std::vector<std::pair<std::string, json>> hostile_cases() {
  std::vector<std::pair<std::string, json>> cases;
  cases.emplace_back("wrong types", json{{"range", 5}, {"cell", json::array()}, {"value", json::object()}, {"input", 1},
                                         {"sheet", -1}, {"rows", "x"}, {"cols", true}, {"count", "many"}, {"at", true},
                                         {"what", 3}, {"target", 1.5}, {"source", json::array({1, 2})}, {"values", "x"},
                                         {"kind", 7}, {"name", json::array()}, {"direction", false}, {"keys", 3}});
  // Besides plain large values this has numbers at integer limits: 4294967296 is 2^32, one more
  // than 32 bits hold, and 18446744073709551615 is the largest 64-bit unsigned value.
  cases.emplace_back("huge sizes", json{{"rows", 1e18}, {"cols", 18446744073709551615ull}, {"count", 4294967296ull},
                                        {"n", 1e300}, {"step", 1e308}, {"stop", 1e308}, {"before", 4294967295ull},
                                        {"periods", 1e9}, {"index", 1e12}, {"sheet", 4294967295ull}});
  cases.emplace_back("negative sizes", json{{"rows", -1}, {"cols", -1e18}, {"count", -5}, {"n", -1}, {"step", -1e308},
                                            {"before", -1}, {"index", -1}, {"sheet", -2}, {"periods", -1}});
  cases.emplace_back("deep nesting", json{{"range", "A1"}});
  cases.back().second["value"] = deep(200);
  // The bytes FF and FE do not occur in UTF-8, C0 AF is an overlong form and ED A0 80 encodes a
  // surrogate, so the texts are invalid in different ways.
  cases.emplace_back("invalid UTF-8", json{{"range", "A1:\xFF"}, {"value", "\xC0\xAF"}, {"input", "x\xFE"}, {"name", "\xED\xA0\x80"}});
  cases.emplace_back("whole sheet", json{{"range", "A1:XFD1048576"}, {"cell", "A1"}, {"input", "1"}, {"value", "1"},
                                         {"source", "A1:XFD1048576"}, {"target", "A1:XFD1048576"}, {"rows", "1:1048576"},
                                         {"cols", "A:XFD"}, {"what", "all"}, {"kind", "blanks"}, {"find", "1"},
                                         {"replace", "2"}, {"apply", "A1:XFD1048576"}});
  cases.emplace_back("100 whole columns", json{{"range", many_whole_columns(100)}, {"input", "1"}, {"kind", "constants"}});
  cases.emplace_back("formatting sizes", json{{"range", "A:XFD,1:1048576,A1:XFD1048576"}, {"size", 1e308},
                                              {"height", 1e308}, {"width", -1e308}, {"chars", 1e308}, {"angle", -1e308},
                                              {"color", {{"theme", 1e30}, {"tint", 1e308}}}, {"preset", "all"},
                                              {"style", {{"font", {{"size", 1e300}}}, {"align", {{"indent", 1e10}}}}}});
  cases.emplace_back("whole sheet selected", json::object());  // the selection itself is the whole sheet
  cases.emplace_back("overlapping ranges selected", json::object());  // 2,000 whole-sheet ranges and more
  return cases;
}

// Gives the commands something to act on: a small table, a formula that depends on it, a formula
// that spills over three cells, and a copied range for the paste commands.
void small_workbook(Agent& a) {
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{"Name", "Qty", "Price"}, {"pen", 3, 1.5}, {"ink", 2, 4},
                                                        {"pad", 7, 2.25}}}});
  a.ok("cell.set", {{"cell", "D2"}, {"input", "=B2*C2"}});
  a.ok("cell.set", {{"cell", "F1"}, {"input", "=SEQUENCE(3)"}});
  a.ok("edit.copy", {{"range", "A1:D4"}});
}

TEST(SessionHostile, EveryCommandFailsCleanlyOrStaysBounded) {
  const auto cases = hostile_cases();
  double slowest = 0;
  std::string slowest_name;
  for (const auto& spec : engine::cmd::registry()) {
    for (const auto& [name, params] : cases) {
      // A new session for each pair keeps one command's effects out of the next case.
      Agent a;
      small_workbook(a);
      if (name == "whole sheet selected") a.ok("edit.selectAll");
      if (name == "overlapping ranges selected") a.ok("selection.set", {{"range", overlapping_ranges()}});
      // Taken after the setup and the selection step, so that a difference later on comes from the
      // hostile command alone.
      auto wb = a.doc().workbook;
      const std::size_t undo = a.doc().undo.size(), journal = a.session.journal.size(), docs = a.session.docs.size();
      const auto t0 = std::chrono::steady_clock::now();
      auto r = a.session.run(spec.id, params);
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      // The time feeds the line printed at the end and is not compared with a limit.
      if (secs > slowest) slowest = secs, slowest_name = std::string(spec.id) + " / " + name;
      if (r) continue;
      SCOPED_TRACE(std::string(spec.id) + " / " + name + ": " + r.error());
      EXPECT_EQ(r.error().find("internal error"), std::string::npos);
      // ASSERT, because with another number of documents the comparisons below could read a
      // different document.
      ASSERT_EQ(a.session.docs.size(), docs);
      EXPECT_EQ(a.doc().workbook, wb);
      EXPECT_EQ(a.doc().undo.size(), undo);
      EXPECT_EQ(a.session.journal.size(), journal);
    }
  }
  std::printf("slowest hostile case: %s, %.3f s\n", slowest_name.c_str(), slowest);
}

// Limits hold for the whole command, not for each of its ranges.
TEST(SessionHostile, CapsCountTheWholeCommand) {
  struct Case {
    const char* id;
    json params;
    const char* error;
  };
  const Case cases[] = {
      {"range.fill", {{"range", many_whole_columns(100)}, {"input", "1"}}, "invalid parameters for `range.fill`: range too large"},
      {"range.fill", {{"range", "A:A,B:B"}, {"input", "1"}}, "invalid parameters for `range.fill`: range too large"},
      {"cell.set", {{"cell", "A1"}, {"input", "=1"}, {"array", true}}, "invalid parameters for `cell.set`: range too large"},
      {"edit.paste", json::object(), "invalid parameters for `edit.pasteSpecial`: range too large"},
      {"home.bold", {{"range", "A1:C1000000,E1:F1000000"}}, "invalid parameters for `format`: selection too large to format cell by cell"},
      {"home.formatCells", {{"style", {{"font", {{"bold", true}}}}}}, "invalid parameters for `format`: selection too large to format cell by cell"},
      {"home.borders", {{"range", "A:A,B:B"}}, "invalid parameters for `home.borders`: selection too large"},
      {"home.borders", json::object(), "invalid parameters for `home.borders`: selection too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Agent a;
    a.ok("cell.set", {{"cell", "B2"}, {"input", "5"}});
    a.ok("edit.copy", {{"range", "B2:XFC1048575"}});
    // Serves the cases that name no range: 10 columns by 1,000,001 rows is 10,000,010 cells.
    a.ok("selection.set", {{"range", "A1:J1000001"}});
    auto wb = a.doc().workbook;
    const std::size_t undo = a.doc().undo.size();
    EXPECT_EQ(a.fails(c.id, c.params), c.error);
    EXPECT_EQ(a.doc().workbook, wb);
    EXPECT_EQ(a.doc().undo.size(), undo);
  }
  // At the caps the commands run: one whole column of fill, a 1,000,000-cell array.
  Agent a;
  a.ok("range.fill", {{"range", "A:A"}, {"input", "1"}});
  a.ok("selection.set", {{"range", "C1:D500000"}});
  a.ok("cell.set", {{"cell", "C1"}, {"input", "=1"}, {"array", true}});
}

// Statistics over thousands of overlapping ranges take each used position once.
TEST(SessionHostile, SelectionStatsTakeTheUnionOnce) {
  Agent a;
  a.ok("range.fill", {{"range", "A1:CV100"}, {"input", "2"}});
  // The ranges cover the 10,000 filled cells thousands of times over, so counting per range would
  // multiply both count and sum.
  a.ok("selection.set", {{"range", overlapping_ranges()}});
  EXPECT_EQ(a.ok("selection.stats").dump(), R"({"average":2.0,"count":10000,"max":2.0,"min":2.0,"numeric":10000,"sum":20000.0})");
  a.ok("selection.set", {{"range", "B2:C3,C3:D4,A:B"}});
  // A:B holds 200 filled cells. B2:C3 adds C2 and C3, and C3:D4 adds C4, D3 and D4 without
  // counting C3 again, which makes 205.
  EXPECT_EQ(a.ok("selection.stats")["count"], 205);
}

// Clearing many ranges records at most 1,000,000 positions in all, and still every
// cell that changed.
TEST(SessionHostile, ClearRecordsAreCappedPerCommand) {
  Agent a;
  a.ok("range.fill", {{"range", "A1:A1048576"}, {"input", "1"}});
  a.ok("range.fill", {{"range", "B1:B1048576"}, {"input", "2"}});
  // Refers to the last row of both columns. The clear below empties 2,097,152 cells, more than a
  // record of 1,000,000 can list, so if recalculation relied on the record alone, D1 could keep
  // its old 3.
  a.ok("cell.set", {{"cell", "D1"}, {"input", "=B1048576+A1048576"}});
  EXPECT_EQ(a.value("D1"), core::value::Value::number(3));
  a.ok("edit.clearContents", {{"range", "A:A,B:B"}});
  EXPECT_EQ(a.value("D1"), core::value::Value::number(0));
  EXPECT_EQ(a.value("B1048576"), core::value::Value());
}

}  // namespace
