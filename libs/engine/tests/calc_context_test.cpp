// A formula gives the same value whoever reads it, in whichever order and mode it is
// computed, through names or LET, and after a save and reopen: every function of the
// table, with a scalar, a range or a text first, in each of those contexts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/io.h"
#include "functions/registry.h"
#include "test_util.h"
#include "xlsx/package.h"

namespace calc_context_test {

using core::addr::CellRef;
using core::value::CellError;
using core::value::Value;
using engine_test::Agent;
using engine_test::json;

// How a formula's inputs are written: straight references, defined names, or LET names.
enum class Inputs { Refs, Names, Let };

struct Made {
  std::string function;
  std::vector<char> args;  // 'a' a number, 'r' a range of numbers, 't' a text
  bool is_volatile = false;

  std::string text(Inputs how) const {
    auto arg = [&](char k) -> std::string {
      switch (how) {
        case Inputs::Refs: return k == 'a' ? "$E$1" : k == 'r' ? "$E$1:$E$3" : "$E$4";
        case Inputs::Names: return k == 'a' ? "in_a" : k == 'r' ? "in_r" : "in_t";
        case Inputs::Let: return k == 'a' ? "xa" : k == 'r' ? "xr" : "xt";
      }
      return "";
    };
    std::string call = function + "(";
    for (std::size_t i = 0; i < args.size(); ++i) call += (i ? "," : "") + arg(args[i]);
    call += ")";
    if (how == Inputs::Let) return "=LET(xa,$E$1,xr,$E$1:$E$3,xt,$E$4," + call + ")";
    return "=" + call;
  }
};

// Every function with its fewest arguments (at least one where it takes any): all
// numbers, then a range first, then a text first.
std::vector<Made> every_function() {
  std::vector<Made> out;
  for (const auto& row : functions::registry::table().rows) {
    const std::size_t n = row.max_args == 0 ? 0 : std::max<std::size_t>(row.min_args, 1);
    const std::string name(row.name);
    out.push_back({name, std::vector<char>(n, 'a'), row.is_volatile});
    if (n == 0) continue;
    for (char first : {'r', 't'}) {
      Made m{name, std::vector<char>(n, 'a'), row.is_volatile};
      m.args[0] = first;
      out.push_back(std::move(m));
    }
  }
  return out;
}

// Each formula stands at H of its own block of rows, with room to spill; its readers
// stand at A of the same block.
constexpr std::uint32_t kBlock = 24;
constexpr std::uint32_t kWide = 10;  // H:Q
std::uint32_t top_of(std::size_t k) { return 1 + static_cast<std::uint32_t>(k) * kBlock; }

void inputs(Agent& a) {
  a.ok("range.setValues", {{"range", "E1"}, {"values", {{2}, {4}, {6}, {"abc"}}}});
  a.ok("formulas.defineName", {{"name", "in_a"}, {"refersTo", "=Sheet1!$E$1"}});
  a.ok("formulas.defineName", {{"name", "in_r"}, {"refersTo", "=Sheet1!$E$1:$E$3"}});
  a.ok("formulas.defineName", {{"name", "in_t"}, {"refersTo", "=Sheet1!$E$4"}});
  a.ok("formulas.defineName", {{"name", "other"}, {"refersTo", "=Sheet1!$E$1"}});
}

// All formulas in one entry, as a paste would bring them.
void formulas(Agent& a, const std::vector<Made>& all, Inputs how) {
  json rows = json::array();
  for (std::size_t k = 0; k < all.size(); ++k) {
    rows.push_back(json::array({all[k].text(how)}));
    for (std::uint32_t r = 1; r < kBlock; ++r) rows.push_back(json::array({nullptr}));
  }
  a.ok("range.setValues", {{"range", "H1"}, {"values", rows}});
}

// Readers of the anchor, of the cell below it, of the whole block, and a name-using
// formula that reads none of them.
void readers(Agent& a, std::size_t count) {
  json rows = json::array();
  for (std::size_t k = 0; k < count; ++k) {
    const auto r = std::to_string(top_of(k)), below = std::to_string(top_of(k) + 1),
               last = std::to_string(top_of(k) + kBlock - 1);
    rows.push_back(json::array({"=H" + r}));
    rows.push_back(json::array({"=H" + below}));
    rows.push_back(json::array({"=COUNTA(H" + r + ":Q" + last + ")"}));
    for (std::uint32_t i = 3; i < kBlock; ++i) rows.push_back(json::array({nullptr}));
  }
  a.ok("range.setValues", {{"range", "A1"}, {"values", rows}});
  a.ok("cell.set", {{"cell", "B1"}, {"input", "=other*10"}});
}

// What a block shows: its formula's cells and, when read, its readers.
std::string block(Agent& a, std::size_t k, bool with_readers) {
  const auto& sheet = a.sheet();
  std::string out;
  const auto r0 = top_of(k) - 1;
  for (std::uint32_t r = r0; r < r0 + kBlock; ++r)
    for (std::uint32_t c = 7; c < 7 + kWide; ++c) {
      Value v = sheet.value(CellRef{r, c});
      if (v.is_empty()) continue;
      out += CellRef{r, c}.a1() + "=" + v.display() + " ";
    }
  if (with_readers)
    for (std::uint32_t r = r0; r < r0 + 3; ++r) out += CellRef{r, 0}.a1() + "=" + sheet.value(CellRef{r, 0}).display() + " ";
  return out;
}

void reopen(Agent& from, Agent& to, const char* format) {
  auto r = from.ok("file.saveBytes", {{"format", format}});
  to.ok("file.open", {{"name", std::string("again.") + format}, {"base64", r["base64"]}});
}

TEST(CalcContext, EveryFunctionGivesOneValueInEveryContext) {
  const auto all = every_function();
  ASSERT_GT(all.size(), 1000u);

  // The formulas alone, and read after them: the reference pictures.
  Agent alone;
  inputs(alone);
  formulas(alone, all, Inputs::Refs);
  Agent read;
  inputs(read);
  formulas(read, all, Inputs::Refs);
  readers(read, all.size());
  EXPECT_EQ(read.value("B1"), Value(20.0));

  struct Context {
    const char* what;
    Agent a;
  };
  std::vector<Context> contexts;
  auto make = [&](const char* what) -> Agent& {
    contexts.push_back({what, Agent()});
    inputs(contexts.back().a);
    return contexts.back().a;
  };
  contexts.reserve(8);
  {
    Agent& a = make("readers first");
    readers(a, all.size());
    formulas(a, all, Inputs::Refs);
  }
  {
    Agent& a = make("inputs by defined names");
    formulas(a, all, Inputs::Names);
    readers(a, all.size());
  }
  {
    Agent& a = make("inputs by LET");
    readers(a, all.size());
    formulas(a, all, Inputs::Let);
  }
  {
    Agent& a = make("manual, then calculate now");
    a.ok("formulas.calculationOptions", {{"mode", "manual"}});
    formulas(a, all, Inputs::Refs);
    readers(a, all.size());
    a.ok("formulas.calculateNow");
  }
  for (const char* format : {"json", "xlsx"}) {
    Agent& a = make(format);
    reopen(read, a, format);
    Agent& again = make(format == std::string("json") ? "json, calculated again" : "xlsx, calculated again");
    reopen(read, again, format);
    again.ok("formulas.calculateNow");
  }

  std::size_t compared = 0;
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (all[k].is_volatile) continue;
    const std::string want = block(alone, k, false);
    const std::string want_read = block(read, k, true);
    const std::string formula = all[k].text(Inputs::Refs);
    EXPECT_EQ(block(read, k, false), want) << formula << ": read by others";
    for (auto& c : contexts) EXPECT_EQ(block(c.a, k, true), want_read) << formula << ": " << c.what;
    ++compared;
  }
  EXPECT_GT(compared, 1000u);
  for (auto& c : contexts) EXPECT_EQ(c.a.value("B1"), Value(20.0)) << c.what;
}

// Each (cell, number) holds as entered, after a full recalculation, and after a save
// and reopen in both formats, as opened and recalculated.
using Wants = std::vector<std::pair<const char*, double>>;
// `check` holds as entered, after Calculate Now, and reopened from JSON and xlsx, as opened
// and calculated again.
template <class Check>
void through_saves(Agent& a, const Check& check, const std::string& first) {
  check(a, first);
  a.ok("formulas.calculateNow");
  check(a, "calculated now");
  for (const char* format : {"json", "xlsx"}) {
    Agent b;
    reopen(a, b, format);
    check(b, format);
    b.ok("formulas.calculateNow");
    check(b, std::string(format) + ", calculated now");
  }
}

void holds_everywhere(Agent& a, const Wants& wants, const char* first) {
  through_saves(
      a,
      [&](Agent& b, const std::string& how) {
        for (const auto& [cell, v] : wants) EXPECT_EQ(b.value(cell), Value(v)) << how << " " << cell;
      },
      first);
}

// ---------------------------------------------------------------- the recipes

// A spill over a table column, read beside a formula over the same column, in both
// orders of entry.
TEST(CalcContext, TableColumnSpillsKeepTheirValuesWhenRead) {
  for (bool readers_first : {false, true}) {
    SCOPED_TRACE(readers_first ? "readers first" : "spill first");
    Agent a;
    const json rows = json::array({json::array({"Item", "Amount"}), json::array({"x", 30}), json::array({"y", 10}),
                                   json::array({"z", 20})});
    a.ok("range.setValues", {{"range", "A1"}, {"values", rows}});
    a.ok("insert.table", {{"range", "A1:B4"}, {"name", "Sales"}, {"header", true}});
    auto put_readers = [&] {
      a.ok("cell.set", {{"cell", "F1"}, {"input", "=D1"}});
      a.ok("cell.set", {{"cell", "F2"}, {"input", "=SUM(D1#)"}});
      a.ok("cell.set", {{"cell", "F3"}, {"input", "=SUM(Sales[Amount])"}});
    };
    if (readers_first) put_readers();
    a.ok("cell.set", {{"cell", "D1"}, {"input", "=SORT(Sales[Amount])"}});
    if (!readers_first) put_readers();
    holds_everywhere(a, {{"D1", 10}, {"D2", 20}, {"D3", 30}, {"F1", 10}, {"F2", 60}, {"F3", 60}}, "entered");
  }
}

std::string legacy_book() {
  xlsx::package::ZipOut z;
  (void)z.add("_rels/.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/>"
              "</Relationships>");
  (void)z.add("xl/workbook.xml",
              "<workbook><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets>"
              "<definedNames><definedName name=\"rate\">S!$E$1</definedName></definedNames></workbook>");
  (void)z.add("xl/_rels/workbook.xml.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
              "</Relationships>");
  (void)z.add("xl/worksheets/sheet1.xml",
              "<worksheet><sheetData>"
              "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\"><f t=\"array\" ref=\"C1:C3\">A1:A3*rate</f><v>2</v></c>"
              "<c r=\"D1\"><f>SUM(C1:C3)</f><v>12</v></c><c r=\"E1\"><v>2</v></c><c r=\"F1\"><f>rate*10</f><v>20</v></c></row>"
              "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"C2\"><v>4</v></c></row>"
              "<row r=\"3\"><c r=\"A3\"><v>3</v></c><c r=\"C3\"><v>6</v></c></row>"
              "</sheetData></worksheet>");
  auto bytes = *std::move(z).finish();
  return std::string(bytes.begin(), bytes.end());
}

// A legacy array formula over a defined name, from a file without the dynamic-array
// flag: it, a sum of it and another formula using the name keep their values when read.
TEST(CalcContext, LegacyArrayFormulaOverANameFromAFile) {
  Agent a;
  a.ok("file.open", {{"name", "legacy.xlsx"}, {"base64", engine::io::base64_encode(legacy_book())}});
  const Wants wants = {{"C1", 2}, {"C2", 4}, {"C3", 6}, {"D1", 12}, {"F1", 20}};
  holds_everywhere(a, wants, "opened");
  a.ok("cell.set", {{"cell", "G1"}, {"input", "=C1"}});
  EXPECT_EQ(a.value("G1"), Value(2.0));
  a.ok("cell.set", {{"cell", "E1"}, {"input", "3"}});
  EXPECT_EQ(a.value("C3"), Value(9.0));
  EXPECT_EQ(a.value("D1"), Value(18.0));
  EXPECT_EQ(a.value("G1"), Value(3.0));
  a.ok("cell.set", {{"cell", "E1"}, {"input", "2"}});
  holds_everywhere(a, wants, "read");
}

// ---------------------------------------------------------------- wrappers in a loop

// A6 reads C2:C6, C6 reads A6: a loop through a formula that would spill. Wrapped in
// LET, IF(TRUE,...) or CHOOSE(1,...) it gives what it gives bare, and its two readers,
// one on the loop (C6) and one off it (H1), agree.
TEST(CalcContext, WrappersChangeNoValueOfAFormulaInALoop) {
  const char* kWrappers[] = {"=%", "=LET(_x,%,_x)", "=IF(TRUE,%)", "=CHOOSE(1,%)"};
  auto wrapped = [](std::string w, const std::string& inner) { return w.replace(w.find('%'), 1, inner); };
  auto shown = [](Agent& a) {
    std::string out;
    for (const char* at : {"A6", "A7", "A8", "A9", "A10", "C6", "H1"}) out += std::string(at) + "=" + a.value(at).display() + " ";
    return out;
  };
  for (const char* fn : {"ISBLANK", "ISTEXT", "ISNUMBER", "ISERROR"}) {
    const std::string inner = std::string(fn) + "(C2:C6)";
    std::string bare;
    for (const char* w : kWrappers) {
      const std::string formula = wrapped(w, inner);
      for (bool readers_first : {false, true}) {
        SCOPED_TRACE(formula + (readers_first ? ", readers first" : ", formula first"));
        Agent a;
        a.ok("range.setValues", {{"range", "C2"}, {"values", {{5}, {"'x"}, {7}}}});
        auto readers = [&] {
          a.ok("cell.set", {{"cell", "C6"}, {"input", "=A6"}});
          a.ok("cell.set", {{"cell", "H1"}, {"input", "=A6"}});
        };
        if (readers_first) readers();
        a.ok("cell.set", {{"cell", "A6"}, {"input", formula}});
        if (!readers_first) readers();
        const std::string got = shown(a);
        if (bare.empty()) bare = got;
        EXPECT_EQ(got, bare);
        EXPECT_EQ(a.value("H1"), a.value("C6"));
        a.ok("formulas.calculateNow");
        EXPECT_EQ(shown(a), bare) << "calculated now";
        for (const char* format : {"json", "xlsx"}) {
          Agent b;
          reopen(a, b, format);
          EXPECT_EQ(shown(b), bare) << format;
        }
      }
    }
  }
}

// Arrays on a loop entered by hand: the elements off the loop keep their values and the
// others are circular, as entered, calculated again and after a save and reopen.
TEST(CalcContext, ArraysOnALoopHoldThroughSavesAndCalculation) {
  struct Case {
    std::string what;
    std::vector<std::tuple<std::string, std::string, std::string>> entries;  // selection, cell, input
    std::vector<std::pair<std::string, std::string>> want;
    std::vector<std::pair<std::string, std::string>> names = {};
  };
  std::vector<Case> cases = {
      {"two arrays and a cell",
       {{"A1", "A1", "2"}, {"A2", "A2", "3"}, {"B1:B3", "B1", "=A1:A3+1"}, {"C1:C3", "C1", "=B1:B3*2"}, {"A3", "A3", "=C3"}},
       {{"B1", "3"}, {"C1", "6"}, {"B2", "4"}, {"C2", "8"}, {"A3", "#CIRC!"}, {"B3", "#CIRC!"}, {"C3", "#CIRC!"}}},
      {"a spill",
       {{"A1", "A1", "3"}, {"A2", "A2", "5"}, {"A4", "A4", "7"}, {"A5", "A5", "11"}, {"B1", "B1", "=A1:A5*2"},
        {"A3", "A3", "=B3+1"}},
       {{"B1", "6"}, {"B2", "10"}, {"B4", "14"}, {"B5", "22"}, {"A3", "#CIRC!"}, {"B3", "#CIRC!"}}},
      // Every element of a sort reads every key.
      {"a sort",
       {{"A1", "A1", "7.25"}, {"A2", "A2", "-3.5"}, {"A4", "A4", "0.125"}, {"A5", "A5", "41"}, {"K1", "K1", "=SORT(A1:A4)"},
        {"A3", "A3", "=K3"}},
       {{"A3", "#CIRC!"}, {"K1", "#CIRC!"}, {"K2", "#CIRC!"}, {"K3", "#CIRC!"}, {"K4", "#CIRC!"}}},
      {"a sort by",
       {{"A1", "A1", "7.25"}, {"A2", "A2", "-3.5"}, {"A4", "A4", "0.125"}, {"K1", "K1", "=SORTBY(A1:A4,A1:A4,-1)"},
        {"A3", "A3", "=K2"}},
       {{"A3", "#CIRC!"}, {"K1", "#CIRC!"}, {"K2", "#CIRC!"}, {"K3", "#CIRC!"}, {"K4", "#CIRC!"}}},
      // E1 reads its own area; E3 reads only E1, through OFFSET.
      {"OFFSET of a circular array",
       {{"A4", "A4", "30"},
        {"E5", "E5", "=TRANSPOSE(D1:D4)"},
        {"D3", "D3", "=nn"},
        {"E1", "E1", "=TRANSPOSE(F1:F5)"},
        {"A2", "A2", "=E1:E4*3"},
        {"E3", "E3", "=OFFSET(E1,0,0,MIN(5,MAX(1,E7)),1)"}},
       {{"E1", "#CIRC!"}, {"E3", "#CIRC!"}, {"A2", "#SPILL!"}},
       {{"rg", "=Sheet1!$A$1:$A$6"}, {"nn", "=rg*kq"}}},
  };
  cases.push_back(cases.back());
  cases.back().what += ", E7 1";
  // C2 spills B2:B3 over C3, which A1 reads, and B2 counts A1's rows from A1: spilled, the
  // loop closes at C2, which is circular and spills nothing.
  cases.push_back({"OFFSET whose height is on the loop",
                   {{"B3", "B3", "3"}, {"C2", "C2", "=OFFSET(A1,1,1,2,1)"}, {"B2", "B2", "=COUNT(moving)"}, {"A1", "A1", "=C3"}},
                   {{"A1", "0"}, {"B2", "0"}, {"C2", "#CIRC!"}, {"C3", ""}},
                   {{"moving", "=OFFSET(Sheet1!$A$1,0,0,Sheet1!$A$1,3)"}}});
  cases.back().entries.push_back({"E7", "E7", "1"});
  // B1 counts a block holding itself, A5 and B6:B8, and B6 reads B1: entered last, B1 reaches
  // B6 first through A5's read of B7, then at B6's own cell, so B6 is circular and spills
  // nothing, and A5 reads an empty B7.
  cases.push_back({"a spill on a loop read through its area first",
                   {{"A1", "A1", "7"}, {"A2", "A2", "=B1"}, {"A5", "A5", "=INDIRECT(\"B7\")"}, {"B6", "B6", "=SEQUENCE(3)*A2"},
                    {"B1", "B1", "=COUNT(moving)"}},
                   {{"B1", "#CIRC!"}, {"A2", "#CIRC!"}, {"B6", "#CIRC!"}, {"B7", ""}, {"B8", ""}, {"A5", "0"}},
                   {{"moving", "=OFFSET(Sheet1!$A$1,0,0,Sheet1!$A$1,3)"}}});
  // A loop through each way of reading a spill: the values of the plain range's loop.
  for (auto [formula, d1, d2] : {std::tuple{"=B1#*2", "6", "8"}, {"=B1#", "3", "4"}, {"=SORT(B1#)", "#CIRC!", "#CIRC!"},
                                 {"=TAKE(B1#,3)", "3", "4"}, {"=MAP(B1#,LAMBDA(x,x*2))", "6", "8"},
                                 {"=LET(v,B1#,v*2)", "6", "8"}, {"=IF(TRUE,B1#*2)", "6", "8"},
                                 {"=B1#+0*ROW(B1#)", "3", "4"}, {"=spilled*2", "6", "8"}, {"=B1:B3*2", "6", "8"}}) {
    cases.push_back({std::string("a spill read by ") + formula,
                     {{"A1", "A1", "2"}, {"A2", "A2", "3"}, {"B1", "B1", "=A1:A3+1"}, {"D1", "D1", formula}, {"A3", "A3", "=D3"}},
                     {{"B1", "3"}, {"B2", "4"}, {"B3", "#CIRC!"}, {"D1", d1}, {"D2", d2}, {"D3", "#CIRC!"}, {"A3", "#CIRC!"}},
                     {{"spilled", "=Sheet1!$B$1#"}}});
  }
  for (const Case& c : cases) {
    for (bool backwards : {false, true}) {
      SCOPED_TRACE(c.what + (backwards ? ", formulas backwards" : ""));
      Agent a;
      for (const auto& [name, refers] : c.names) a.ok("formulas.defineName", {{"name", name}, {"refersTo", refers}});
      auto entries = c.entries;
      if (backwards) {
        std::vector<std::size_t> formulas;
        for (std::size_t i = 0; i < entries.size(); ++i)
          if (std::get<2>(entries[i])[0] == '=') formulas.push_back(i);
        for (std::size_t i = 0, j = formulas.size(); i + 1 < j--; ++i) std::swap(entries[formulas[i]], entries[formulas[j]]);
      }
      for (const auto& [selection, cell, input] : entries) {
        a.ok("selection.set", {{"range", selection}});
        a.ok("cell.set", {{"cell", cell}, {"input", input}, {"array", selection.find(':') != std::string::npos}});
      }
      through_saves(
          a,
          [&](Agent& b, const std::string& how) {
            for (const auto& [cell, want] : c.want) EXPECT_EQ(b.value(cell).display(), want) << how << " " << cell;
            EXPECT_EQ(engine_test::fresh_differences(b), "") << how;
          },
          "entered");
    }
  }
}

}  // namespace calc_context_test
