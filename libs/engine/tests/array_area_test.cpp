// An array area is one thing: every move of its cells (rows and columns inserted or
// deleted, cells shifted, columns moved, cut and paste, copy) carries all of it with
// the values it shows, whether computed here or kept from a file; an edit that would
// split it, or a sort of rows holding it, is refused and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "xlsx_book_util.h"

namespace {

using engine_test::Agent;
using engine_test::json;

// Compared in full with the error text a refused command returns, so a change of wording in the
// program has to be made here too.
constexpr const char* kPartOfArray = "You can't change part of an array.";

// C2:C4 = 5, 8, 7; an array over E2:E4 whose values are 10, 16, 14 (or an error in each
// cell); G2 reads E3 and H2 adds up the area.
struct Kind {
  const char* what;
  // Each entry sets either this or typed; make() looks at typed first and opens a file only when
  // that is null.
  const char* file_anchor;  // the E2 cell of a file, else nullptr
  const char* typed;        // else a formula array-entered over E2:E4
  // Decides two checks below: a held copy must show the source's values, and a held area is left
  // out of the comparison with a fresh recalculation, which could not give the file's values back.
  bool held;                // kept as the file gave it: no recalculation reproduces it
  // False only for the dynamic spill. It lets an edit through the area go ahead, and the test then
  // asks that the result agree with a recalculation instead of expecting an error.
  bool whole = true;        // an edit that would split it is refused
  bool via_json = false;    // opened from a JSON save of the file
};

const Kind kKinds[] = {
    {"unknown function", R"(<c r="E2"><f t="array" ref="E2:E4">FOOBAR(C2:C4)</f><v>10</v></c>)", nullptr, true},
    {"unknown function, reopened from json", R"(<c r="E2"><f t="array" ref="E2:E4">FOOBAR(C2:C4)</f><v>10</v></c>)",
     nullptr, true, true, true},
    {"dynamic unknown function", R"(<c r="E2" cm="1"><f t="array" ref="E2:E4">_xlfn.FOOBAR(C2:C4)</f><v>10</v></c>)",
     nullptr, true},
    {"other workbook", R"(<c r="E2"><f t="array" ref="E2:E4">'[1]Sheet1'!C2:C4*2</f><v>10</v></c>)", nullptr, true},
    {"other workbook, unquoted", R"(<c r="E2"><f t="array" ref="E2:E4">[1]Sheet1!C2:C4*2</f><v>10</v></c>)", nullptr,
     true},
    {"text that does not parse", R"(<c r="E2"><f t="array" ref="E2:E4">C2:C4**2</f><v>10</v></c>)", nullptr, true},
    {"function this program lacks", R"(<c r="E2"><f t="array" ref="E2:E4">CHISQINV(0.5,C2:C4)</f><v>10</v></c>)",
     nullptr, true},
    {"typed unknown function", nullptr, "=FOO(C2:C4)", false},
    {"computable, from the file", R"(<c r="E2"><f t="array" ref="E2:E4">C2:C4*2</f><v>10</v></c>)", nullptr, false},
    {"computable, typed", nullptr, "=C2:C4*2", false},
    {"computable dynamic spill", R"(<c r="E2" cm="1"><f t="array" ref="E2:E4">C2:C4*2</f><v>10</v></c>)", nullptr,
     false, false},
};

// Row 2 is joined from pieces, so the anchor has to hold exactly the E2 cell, between C2 and G2.
// E3 and E4 are plain values with no formula of their own; only the ref in the anchor ties them to
// the area. The readers carry stored results that fit: G2 is E3's 16, and H2 is 10 + 16 + 14 = 40.
std::string area_book(const char* anchor) {
  return engine_test::xlsx_book(std::string(R"(<row r="2"><c r="C2"><v>5</v></c>)") + anchor +
                                R"(<c r="G2"><f>E3</f><v>16</v></c><c r="H2"><f>SUM(E2:E4)</f><v>40</v></c></row>)"
                                R"(<row r="3"><c r="C3"><v>8</v></c><c r="E3"><v>16</v></c></row>)"
                                R"(<row r="4"><c r="C4"><v>7</v></c><c r="E4"><v>14</v></c></row>)");
}

void make(Agent& a, const Kind& k) {
  if (k.typed) {
    a.ok("range.setValues", {{"range", "C2"}, {"values", {{5}, {8}, {7}}}});
    // The selection comes first because the next command names only E2; the extent of the array
    // entry, E2:E4, is given here.
    a.ok("selection.set", {{"range", "E2:E4"}});
    a.ok("cell.set", {{"cell", "E2"}, {"input", k.typed}, {"array", true}});
    a.ok("cell.set", {{"cell", "G2"}, {"input", "=E3"}});
    a.ok("cell.set", {{"cell", "H2"}, {"input", "=SUM(E2:E4)"}});
    return;
  }
  engine_test::open_bytes(a, area_book(k.file_anchor));
  if (!k.via_json) return;
  // The file is opened as a workbook, saved as JSON, closed and opened again from those bytes, so
  // what the moves later act on has been through the JSON form once.
  const std::string bytes = engine_test::saved_bytes(a, "json");
  a.ok("file.close");
  engine_test::open_bytes(a, bytes, "again.json");
}

// The cells of a range and the single cells named, as "10 16 14 | 16 40".
std::vector<std::string> cells_of(const std::string& range, const std::vector<std::string>& more) {
  // Row by row, then the extra cells in the order given. renamed() pairs old and new names by
  // position, so both lists must come from ranges of the same shape: E2:F3 gives E2, F2, E3, F3.
  std::vector<std::string> out;
  const auto r = engine_test::rng(range);
  for (std::uint32_t row = r.start.row; row <= r.end.row; ++row)
    for (std::uint32_t col = r.start.col; col <= r.end.col; ++col)
      out.push_back(core::addr::CellRef{row, col}.a1());
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

// Every entry ends in a space, the last one too. Two results can therefore be joined as they are,
// and renamed() can find each name by the space before it.
std::string shown(Agent& a, const std::vector<std::string>& cells) {
  std::string out;
  for (const auto& c : cells) out += c + "=" + a.value(c).display() + " ";
  return out;
}

// The same values under other names: "E2=10 " read at "F2" gives "F2=10 ".
std::string renamed(const std::string& values, const std::vector<std::string>& from, const std::vector<std::string>& to) {
  // Names are replaced in two passes because old and new ones can overlap. Moving E2:E4 to E3:E5
  // in one pass would turn E2 into E3 and then that same entry into E4. The first pass puts a
  // numbered mark in place of each old name, and the second turns the marks into new names.
  std::string out = values;
  for (std::size_t i = 0; i < from.size(); ++i) {
    const std::string key = " " + from[i] + "=", mark = " \x01" + std::to_string(i) + "=";
    // The space added in front lets the first entry match a key that starts with a space; it is
    // taken off again after the replacements. Without the space in the key, a name could match the
    // tail of a longer one, as E2 would in AE2.
    out = " " + out;
    for (std::size_t p; (p = out.find(key)) != std::string::npos;) out.replace(p, key.size(), mark);
    out.erase(0, 1);
  }
  for (std::size_t i = 0; i < to.size(); ++i) {
    // The equals sign closes the number, so mark 1 cannot match the start of mark 10.
    const std::string mark = "\x01" + std::to_string(i) + "=";
    if (auto p = out.find(mark); p != std::string::npos) out.replace(p, mark.size(), to[i] + "=");
  }
  return out;
}

// Every value the sheet shows over A1:L8.
std::string every_value(Agent& a) { return shown(a, cells_of("A1:L8", {})); }

struct Step {
  const char* id;
  json params;
};

// With an area, the values must turn up under the new names. Without one, the edit is expected to
// be refused, except on a kind whose whole flag is false.
struct Move {
  const char* what;
  std::vector<Step> steps;
  const char* area = nullptr;  // where E2:E4 goes; nullptr: the edit would split it
  // The defaults mean the readers stay put, as when only cells of column E shift.
  const char* g = "G2";        // where the readers go
  const char* h = "H2";
  bool copy = false;  // E2:E4 stays and a copy lands on J2:J4
  bool refused = false;  // refused for every area, spills too
};

const Move kMoves[] = {
    {"insert rows before", {{"home.insertRows", {{"rows", "1:1"}}}}, "E3:E5", "G3", "H3"},
    {"delete rows before", {{"home.deleteRows", {{"rows", "1:1"}}}}, "E1:E3", "G1", "H1"},
    {"insert rows after", {{"home.insertRows", {{"rows", "6:6"}}}}, "E2:E4"},
    {"delete rows after", {{"home.deleteRows", {{"rows", "6:7"}}}}, "E2:E4"},
    {"insert columns before", {{"home.insertColumns", {{"cols", "A:A"}}}}, "F2:F4", "H2", "I2"},
    {"delete columns before", {{"home.deleteColumns", {{"cols", "A:A"}}}}, "D2:D4", "F2", "G2"},
    {"insert columns after", {{"home.insertColumns", {{"cols", "F:F"}}}}, "E2:E4", "H2", "I2"},
    {"delete columns after", {{"home.deleteColumns", {{"cols", "F:F"}}}}, "E2:E4", "F2", "G2"},
    {"insert cells above, shifting down", {{"home.insertCells", {{"range", "E1"}, {"shift", "down"}}}}, "E3:E5"},
    {"delete cells above, shifting up", {{"home.deleteCells", {{"range", "E1"}, {"shift", "up"}}}}, "E1:E3"},
    {"insert cells before, shifting right", {{"home.insertCells", {{"range", "A2:A4"}, {"shift", "right"}}}}, "F2:F4",
     "H2", "I2"},
    {"delete cells before, shifting left", {{"home.deleteCells", {{"range", "A2:A4"}, {"shift", "left"}}}}, "D2:D4",
     "F2", "G2"},
    {"move its column right", {{"sheet.moveColumns", {{"cols", "E:E"}, {"before", 9}}}}, "I2:I4", "F2", "G2"},
    {"move its column left", {{"sheet.moveColumns", {{"cols", "E:E"}, {"before", 0}}}}, "A2:A4"},
    {"cut and paste", {{"edit.cut", {{"range", "E2:E4"}}}, {"edit.paste", {{"at", "J2"}}}}, "J2:J4"},
    {"copy and paste", {{"edit.copy", {{"range", "E2:E4"}}}, {"edit.paste", {{"at", "J2"}}}}, "E2:E4", "G2", "H2", true},
    {"insert cut rows", {{"edit.cut", {{"range", "2:4"}}}, {"home.insertCopiedCells", {{"at", "A8"}}}}, "E5:E7", "G5",
     "H5"},
    {"insert copied cells", {{"edit.copy", {{"range", "E2:E4"}}}, {"home.insertCopiedCells", {{"at", "J2"}}}}, "E2:E4",
     "G2", "H2", true},
    // Edits through the area.
    {"insert a row inside", {{"home.insertRows", {{"rows", "3:3"}}}}},
    {"delete a row inside", {{"home.deleteRows", {{"rows", "3:3"}}}}},
    {"delete the corner's row", {{"home.deleteRows", {{"rows", "2:2"}}}}},
    {"insert cells in one of its rows, shifting right", {{"home.insertCells", {{"range", "D3"}, {"shift", "right"}}}}},
    {"insert cells inside, shifting down", {{"home.insertCells", {{"range", "E3"}, {"shift", "down"}}}}},
    {"delete cells through its top, shifting up", {{"home.deleteCells", {{"range", "E1:E2"}, {"shift", "up"}}}}},
    {"cut part of it", {{"edit.cut", {{"range", "E3:E4"}}}, {"edit.paste", {{"at", "J3"}}}}},
    {"sort the rows holding it",
     {{"data.sort", {{"range", "C2:E4"}, {"header", false}, {"keys", {{{"column", "C"}, {"order", "desc"}}}}}}},
     nullptr, "G2", "H2", false, true},
};

// Area cells first, then the two readers; the list of destinations below is built in the same
// order.
const std::vector<std::string> kArea = cells_of("E2:E4", {"G2", "H2"});

TEST(ArrayAreas, EveryMoveCarriesTheWholeAreaOrIsRefused) {
  const bool openpyxl = engine_test::has_openpyxl();
  std::vector<engine_test::OpenpyxlRead> saved;
  std::vector<std::pair<std::string, std::string>> wanted;  // what, values
  for (const Kind& k : kKinds) {
    for (const Move& m : kMoves) {
      SCOPED_TRACE(std::string(k.what) + " / " + m.what);
      // A new session for each pair, so no edit, clipboard content or undo step carries over from
      // the previous one.
      Agent a;
      make(a, k);
      // The starting values are read from the sheet and not written out, because the kind with a
      // typed unknown function shows errors where the others show numbers.
      const std::string before = shown(a, kArea), everything = every_value(a);
      const std::string cells_before = shown(a, cells_of("E2:E4", {}));
      // Stops at the first step that fails and returns its error, or an empty string when all
      // succeed. For a cut and paste, the refusal may come from either step.
      auto run = [&]() -> std::string {
        for (const Step& s : m.steps) {
          auto r = a.session.run(s.id, s.params);
          if (!r) return r.error();
        }
        return "";
      };
      if (m.refused || (!m.area && k.whole)) {
        EXPECT_EQ(run(), kPartOfArray);
        EXPECT_EQ(every_value(a), everything) << "a refused edit changes nothing";
        continue;
      }
      ASSERT_EQ(run(), "");
      // Only the spill gets this far without an area. No particular values are expected; what the
      // edit left on show must already be what a recalculation gives.
      if (!m.area) {
        // A spill is computed again wherever its formula now stands.
        const std::string now = every_value(a);
        a.ok("formulas.calculateNow");
        EXPECT_EQ(every_value(a), now) << "against a fresh recalculation";
        continue;
      }
      const auto to = cells_of(m.area, {m.g, m.h});
      // The readers must keep their values too. After a row is inserted at the top, "E2=10 E3=16
      // E4=14 G2=16 H2=40 " has to read "E3=10 E4=16 E5=14 G3=16 H3=40 ".
      const std::string moved = renamed(before, kArea, to);
      EXPECT_EQ(shown(a, to), moved);
      const auto copy = cells_of("J2:J4", {});
      const std::string copied = renamed(cells_before, cells_of("E2:E4", {}), copy);
      // Only a held copy can be expected to show the source's values. With relative references, a
      // computed formula pasted five columns to the right reads H2:H4 in place of C2:C4.
      if (m.copy && k.held) {
        EXPECT_EQ(shown(a, copy), copied) << "the copy";
      }
      const std::string after = every_value(a);

      // What a save writes: every value of the area, read back by this program and by openpyxl.
      const std::string bytes = engine_test::saved_bytes(a, "xlsx");
      {
        // A second session reads the bytes, so a value the save left out cannot be supplied by the
        // state still in memory.
        Agent b;
        engine_test::open_bytes(b, bytes, "moved.xlsx");
        EXPECT_EQ(shown(b, to), moved) << "reopened";
      }
      if (openpyxl) {
        std::vector<std::string> cells = to;
        std::string want = moved;
        if (m.copy && k.held) {
          cells.insert(cells.end(), copy.begin(), copy.end());
          want += copied;
        }
        // The two lists grow together, and entry i of one belongs to entry i of the other. The
        // files are collected here and read by openpyxl in a single call after the loops.
        saved.push_back({bytes, std::move(cells)});
        wanted.push_back({std::string(k.what) + " / " + m.what, std::move(want)});
      }
      // One undo has to bring back the whole sheet, also for moves made of two commands such as
      // cut and paste.
      a.ok("edit.undo");
      EXPECT_EQ(every_value(a), everything) << "undone";
      a.ok("edit.redo");
      EXPECT_EQ(every_value(a), after) << "redone";
      if (!k.held) {
        a.ok("formulas.calculateNow");
        EXPECT_EQ(every_value(a), after) << "against a fresh recalculation";
      }
    }
  }
  const auto read = engine_test::openpyxl_values(saved);
  // The loops' trace is gone by now, so the stored name is what tells which kind and move failed.
  for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], wanted[i].second) << "openpyxl: " << wanted[i].first;
}

// A sort of rows holding an array area, or only its spilled cells, would write its formula
// into other rows: it is refused and nothing changes. Sorting beside the area is not.
TEST(ArrayAreas, SortingRowsThatHoldAnAreaIsRefused) {
  struct Case {
    const char* what;
    const char* range;
    const char* key;
    bool refused;
  };
  const Case cases[] = {
      {"rows holding a legacy array", "C2:E4", "C", true},
      {"rows holding a spill's anchor", "A2:B4", "A", true},
      {"rows holding spilled cells only", "A3:B4", "A", true},
      {"a column beside the spill", "A2:A4", "A", false},
      {"the legacy array's inputs alone", "C2:C4", "C", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Agent a;
    a.ok("range.setValues", {{"range", "A2"}, {"values", {{3}, {1}, {2}}}});
    a.ok("range.setValues", {{"range", "C2"}, {"values", {{5}, {8}, {7}}}});
    // Entered without the array flag, so this one spills over B2:B4, while E2:E4 below is a legacy
    // array with a fixed extent. The sheet holds both sorts of area side by side.
    a.ok("cell.set", {{"cell", "B2"}, {"input", "=A2:A4*2"}});
    a.ok("cell.set", {{"cell", "D2"}, {"input", "=SUM(B2:B4)"}});
    a.ok("selection.set", {{"range", "E2:E4"}});
    a.ok("cell.set", {{"cell", "E2"}, {"input", "=C2:C4*2"}, {"array", true}});
    a.ok("cell.set", {{"cell", "G2"}, {"input", "=SUM(E2:E4)"}});
    // Pins the start: B is twice A's 3, 1, 2 with sum 12, and E is twice C's 5, 8, 7 with sum 40.
    ASSERT_EQ(shown(a, {"B2", "B3", "B4", "D2", "E2", "E3", "E4", "G2"}), "B2=6 B3=2 B4=4 D2=12 E2=10 E3=16 E4=14 G2=40 ");
    const std::string before = every_value(a);
    // With no header, the first row of the range takes part in the sort.
    const json sort = {{"range", c.range}, {"header", false}, {"keys", {{{"column", c.key}, {"order", "desc"}}}}};
    if (c.refused) {
      EXPECT_EQ(a.fails("data.sort", sort), kPartOfArray);
      EXPECT_EQ(every_value(a), before);
      continue;
    }
    a.ok("data.sort", sort);
    const std::string after = every_value(a);
    // Shows that the sort did something: A goes from 3, 1, 2 to 3, 2, 1, and C from 5, 8, 7 to 8,
    // 7, 5. Otherwise the recalculation check could pass on an untouched sheet.
    EXPECT_NE(after, before);
    a.ok("formulas.calculateNow");
    EXPECT_EQ(every_value(a), after) << "against a fresh recalculation";
  }
}

// Column edits through an area two columns wide, one kept from a file and one computed:
// the area moves whole or the edit is refused.
TEST(ArrayAreas, ColumnEditsThroughAWideArea) {
  // Each string holds E2 and F2, the area's part of row 2; the values of E3 and F3 are the same
  // for both and come with the rest of the book.
  const char* const anchors[] = {
      R"(<c r="E2"><f t="array" ref="E2:F3">FOOBAR(C2:D3)</f><v>1</v></c><c r="F2"><v>2</v></c>)",
      R"(<c r="E2"><f t="array" ref="E2:F3">C2:D3</f><v>1</v></c><c r="F2"><v>2</v></c>)",
  };
  const Move moves[] = {
      {"insert a column inside", {{"home.insertColumns", {{"cols", "F:F"}}}}},
      {"delete a column inside", {{"home.deleteColumns", {{"cols", "F:F"}}}}},
      {"delete its first column", {{"home.deleteColumns", {{"cols", "E:E"}}}}},
      {"insert cells inside, shifting right", {{"home.insertCells", {{"range", "F2:F3"}, {"shift", "right"}}}}},
      {"insert cells above one column, shifting down", {{"home.insertCells", {{"range", "E1"}, {"shift", "down"}}}}},
      {"move one of its columns", {{"sheet.moveColumns", {{"cols", "F:F"}, {"before", 9}}}}},
      {"insert cells above both columns, shifting down", {{"home.insertCells", {{"range", "E1:F1"}, {"shift", "down"}}}},
       "E3:F4", "H2"},
      {"move both its columns", {{"sheet.moveColumns", {{"cols", "E:F"}, {"before", 9}}}}, "H2:I3", "F2"},
  };
  const std::vector<std::string> area = cells_of("E2:F3", {"H2"});
  for (const char* anchor : anchors) {
    for (const Move& m : moves) {
      SCOPED_TRACE(std::string(anchor) + " / " + m.what);
      Agent a;
      engine_test::open_bytes(
          a, engine_test::xlsx_book(std::string(R"(<row r="2"><c r="C2"><v>1</v></c><c r="D2"><v>2</v></c>)") + anchor +
                                    R"(<c r="H2"><f>SUM(E2:F3)</f><v>10</v></c></row>)"
                                    R"(<row r="3"><c r="C3"><v>3</v></c><c r="D3"><v>4</v></c>)"
                                    R"(<c r="E3"><v>3</v></c><c r="F3"><v>4</v></c></row>)"));
      const std::string before = shown(a, area), everything = every_value(a);
      // Both anchors must start out the same, the one kept from the file and the computed one,
      // with H2 = 1 + 2 + 3 + 4 = 10.
      ASSERT_EQ(before, "E2=1 F2=2 E3=3 F3=4 H2=10 ");
      std::string error;
      for (const Step& s : m.steps)
        if (auto r = a.session.run(s.id, s.params); !r) error = r.error();
      if (!m.area) {
        EXPECT_EQ(error, kPartOfArray);
        EXPECT_EQ(every_value(a), everything);
        continue;
      }
      ASSERT_EQ(error, "");
      // Five names in the order of the area list: four cells row by row, then the reader.
      const auto to = cells_of(m.area, {m.g});
      EXPECT_EQ(shown(a, to), renamed(before, area, to));
      a.ok("edit.undo");
      EXPECT_EQ(every_value(a), everything) << "undone";
    }
  }
}

}  // namespace
