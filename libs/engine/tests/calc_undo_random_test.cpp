// Random edits of formula chains that span many bands, with undo and redo in between:
// after every step each formula's value equals a fresh full recalculation of the same
// workbook, undo gives back exactly the workbook before, and a save after undo writes the
// right results.
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <nlohmann/json.hpp>

#include "test_util.h"
#include "xlsx/read.h"
#include "xlsx/write.h"

namespace calc_undo_random_test {

using core::value::Value;
using engine_test::Agent;
using engine_test::json;

constexpr int kRows = 300;  // several bands of the cell store

std::string dump(const model::workbook::Workbook& wb) {
  nlohmann::ordered_json j;
  model::workbook::to_json(j, wb);
  return j.dump();
}

// A: numbers; B: a running total down the column; C: every other row reads B and A
// across bands; D1: totals; E: a lookup into A:B.
void build(Agent& a) {
  json values = json::array();
  for (int r = 1; r <= kRows; ++r) values.push_back(json::array({r % 17}));
  a.ok("range.setValues", {{"range", "A1"}, {"values", values}});
  a.ok("cell.set", {{"cell", "B1"}, {"input", "=A1"}});
  for (int r = 1; r <= kRows; ++r) {
    const std::string n = std::to_string(r), up = std::to_string(r - 1);
    if (r > 1) a.ok("cell.set", {{"cell", "B" + n}, {"input", "=B" + up + "+A" + n}});
    if (r > 1) a.ok("cell.set", {{"cell", "C" + n}, {"input", "=IF(MOD(ROW(),2)=0,B" + up + "*2-A" + n + ",\"odd\")"}});
  }
  a.ok("cell.set", {{"cell", "D1"}, {"input", "=SUM(B1:B" + std::to_string(kRows) + ")"}});
  a.ok("cell.set", {{"cell", "D2"}, {"input", "=COUNTIF(C1:C" + std::to_string(kRows) + ",\"odd\")"}});
  for (int r = 1; r <= 20; ++r)
    a.ok("cell.set", {{"cell", "E" + std::to_string(r)}, {"input", "=IFERROR(VLOOKUP(ROW()*3,$A$1:$B$" + std::to_string(kRows) + ",2,FALSE),-1)"}});
}

// Every formula's value against a fresh document made from the same workbook.
void expect_fresh_values(const model::workbook::Workbook& wb, const std::string& step) {
  engine::DocState fresh = engine::DocState::create(model::workbook::Workbook(wb), std::nullopt, "fresh");
  std::size_t formulas = 0;
  for (std::size_t s = 0; s < wb.sheets.size(); ++s)
    for (auto item : wb.sheets[s]->cells.iter()) {
      if (!item.cell.formula) continue;
      ++formulas;
      const Value want = fresh.workbook->sheets[s]->value(item.pos);
      ASSERT_EQ(wb.sheets[s]->value(item.pos), want) << step << " at " << item.pos.a1() << " =" << item.cell.formula->text();
    }
  EXPECT_GT(formulas, 0u) << step;
}

json random_edit(std::mt19937& rnd, std::string& id) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rnd); };
  const std::string row = std::to_string(pick(1, kRows));
  switch (pick(0, 7)) {
    case 0:
    case 1:
    case 2: id = "cell.set"; return {{"cell", "A" + row}, {"input", std::to_string(pick(-50, 50))}};
    case 3: id = "cell.set"; return {{"cell", "A" + row}, {"input", pick(0, 1) ? "x" : "=1/0"}};
    case 4: id = "cell.set"; return {{"cell", "B" + row}, {"input", std::to_string(pick(0, 9))}};  // breaks the chain
    case 5: id = "cell.set"; return {{"cell", "B" + row}, {"input", "=A" + row + "*2"}};
    case 6: id = pick(0, 1) ? "home.insertRows" : "home.deleteRows"; return {{"rows", row + ":" + row}};
    default: {
      id = "edit.clearContents";
      const int r = pick(1, kRows - 5);
      return {{"range", "A" + std::to_string(r) + ":A" + std::to_string(r + pick(0, 5))}};
    }
  }
}

TEST(CalcUndoRandom, EditsUndoAndRedoMatchAFreshRecalculation) {
  for (unsigned seed : {7u, 8u}) {
    Agent a;
    build(a);
    expect_fresh_values(a.wb(), "built");
    std::mt19937 rnd(seed);
    // What undo must give back: the workbook text before each edit still undoable.
    std::vector<std::string> undo_texts, redo_texts;
    for (int step = 0; step < 40; ++step) {
      const std::string what = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      const int action = std::uniform_int_distribution<int>(0, 9)(rnd);
      if (action < 2 && !undo_texts.empty()) {
        redo_texts.push_back(dump(a.wb()));
        a.ok("edit.undo");
        EXPECT_EQ(dump(a.wb()), undo_texts.back()) << what << " undo";
        undo_texts.pop_back();
        expect_fresh_values(a.wb(), what + " undo");
        continue;
      }
      if (action == 2 && !redo_texts.empty()) {
        undo_texts.push_back(dump(a.wb()));
        a.ok("edit.redo");
        EXPECT_EQ(dump(a.wb()), redo_texts.back()) << what << " redo";
        redo_texts.pop_back();
        expect_fresh_values(a.wb(), what + " redo");
        continue;
      }
      std::string id;
      const json params = random_edit(rnd, id);
      const std::string before = dump(a.wb());
      const auto before_ptr = a.doc().workbook;
      auto r = a.session.run(id, params);
      if (!r || a.doc().workbook == before_ptr) continue;
      undo_texts.push_back(before);
      redo_texts.clear();
      expect_fresh_values(a.wb(), what + " " + id + " " + params.dump());
    }
  }
}

// Columns filled in one command (a chain down A, a formula reading A and an absolute
// cell down B), then broken in the middle by another formula, a value, rows inserted and
// deleted inside them, and all of it undone and redone: every value stays what a fresh
// recalculation gives.
TEST(CalcUndoRandom, BrokenFillsMatchAFreshRecalculation) {
  constexpr int kFill = 5000;  // one change large enough to be appended to the graph at once
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1"}});
  a.ok("cell.set", {{"cell", "C1"}, {"input", "3"}});
  // The input is read as standing in the active cell.
  a.doc().selection.active = engine_test::at("A2");
  a.ok("range.fill", {{"range", "A2:A" + std::to_string(kFill)}, {"input", "=A1+1"}});
  a.doc().selection.active = engine_test::at("B1");
  a.ok("range.fill", {{"range", "B1:B" + std::to_string(kFill)}, {"input", "=A1*2+$C$1"}});
  ASSERT_EQ(a.value("A" + std::to_string(kFill)), Value(double(kFill)));
  expect_fresh_values(a.wb(), "filled");
  const std::pair<const char*, json> steps[] = {
      {"cell.set", {{"cell", "A1"}, {"input", "10"}}},
      {"cell.set", {{"cell", "A2500"}, {"input", "=A2499*3"}}},
      {"cell.set", {{"cell", "A2600"}, {"input", "7"}}},
      {"cell.set", {{"cell", "B1200"}, {"input", "=A1200-$C$1"}}},
      {"home.insertRows", {{"rows", "3000:3002"}}},
      {"cell.set", {{"cell", "A3001"}, {"input", "=A3000+1"}}},
      {"home.deleteRows", {{"rows", "1000:1004"}}},
      {"cell.set", {{"cell", "C1"}, {"input", "-4"}}},
      {"cell.set", {{"cell", "A1"}, {"input", "2"}}},
  };
  int done = 0;
  for (const auto& [id, params] : steps) {
    a.ok(id, params);
    ++done;
    expect_fresh_values(a.wb(), std::string(id) + " " + params.dump());
    ASSERT_FALSE(HasFatalFailure());
  }
  for (int k = 0; k < done; ++k) {
    a.ok("edit.undo");
    expect_fresh_values(a.wb(), "undo " + std::to_string(k + 1));
    ASSERT_FALSE(HasFatalFailure());
    if (k == 3) {
      // An edit of the input between undos, on a graph built again by the undo.
      a.ok("cell.set", {{"cell", "A1"}, {"input", "5"}});
      expect_fresh_values(a.wb(), "edit between undos");
      a.ok("edit.undo");
    }
  }
  EXPECT_EQ(a.value("A" + std::to_string(kFill)), Value(double(kFill)));
  EXPECT_EQ(a.value("B" + std::to_string(kFill)), Value(2.0 * kFill + 3));
  while (a.session.run("edit.redo", json::object()) && a.doc().redo.size() > 0) {
  }
  expect_fresh_values(a.wb(), "redone");
}

// Undo after edits whose results changed every band: the saved file holds the results of
// the workbook undo gave back, not those of the edit.
TEST(CalcUndoRandom, SaveAfterUndoWritesTheRestoredResults) {
  namespace fs = std::filesystem;
  Agent a;
  build(a);
  const std::string built = dump(a.wb());
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1000"}});
  a.ok("cell.set", {{"cell", "A2"}, {"input", "=1/0"}});
  ASSERT_NE(dump(a.wb()), built);
  a.ok("edit.undo", {{"steps", 2}});
  ASSERT_EQ(dump(a.wb()), built);
  std::string tmpl = (fs::temp_directory_path() / "tallymor-undo-save-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path path = fs::path(tmpl) / "book.xlsx";
  a.ok("file.saveAs", {{"path", path.string()}});
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto read = xlsx::read::read_xlsx(bytes);
  ASSERT_TRUE(read.has_value());
  const auto& saved = *read->first.sheets[0];
  engine::DocState fresh = engine::DocState::create(model::workbook::Workbook(a.wb()), std::nullopt, "fresh");
  std::size_t formulas = 0;
  for (auto item : a.sheet().cells.iter()) {
    if (!item.cell.formula) continue;
    ++formulas;
    const Value want = fresh.workbook->sheets[0]->value(item.pos);
    const Value got = saved.value(item.pos);
    if (want.is_number() && got.is_number()) {
      EXPECT_DOUBLE_EQ(got.as_number(), want.as_number()) << item.pos.a1();
    } else {
      EXPECT_EQ(got, want) << item.pos.a1();
    }
  }
  EXPECT_GT(formulas, std::size_t(kRows));
  if (!::testing::Test::HasFailure()) fs::remove_all(tmpl);
}

// ------------------------------------------------- sheets, hidden rows and sorts

// Three sheets whose formulas read across each other, by position too (SHEET, a 3-D
// reference), and over rows that get hidden (SUBTOTAL 9 and 109) and sorted.
void build_sheets(Agent& a) {
  json data = json::array();
  for (int r = 1; r <= 12; ++r) data.push_back(json::array({(r * 7) % 13, "=A" + std::to_string(r) + "*2"}));
  a.ok("range.setValues", {{"range", "A1"}, {"values", data}});
  a.ok("home.insertSheet", {{"name", "Data"}});
  a.ok("range.setValues", {{"sheet", "Data"}, {"range", "A1"}, {"values", {{4, "=Sheet1!B1+A1"}, {5, "=SUM(Sheet1!A1:A12)-A2"}}}});
  a.ok("home.insertSheet", {{"name", "Calc"}});
  a.ok("range.setValues",
       {{"sheet", "Calc"},
        {"range", "A1"},
        {"values",
         {{"=Data!A1*Sheet1!A2", "=SUBTOTAL(109,Sheet1!A1:A12)", "=SUBTOTAL(9,Sheet1!B1:B12)"},
          {"=SHEET()", "=SHEET(Data!A1)*10+SHEETS()", "=SUM(Sheet1:Calc!A1)"},
          {"=VLOOKUP(Data!A1,Sheet1!A1:B12,2,FALSE)", "=COUNTIF(Sheet1!A1:A12,\">5\")", "=A1+B2+C3"}}}});
  a.ok("sheet.activate", {{"sheet", 0}});
}

// Every formula of `wb` against a fresh session's full recalculation of the same
// workbook saved as xlsx and opened again.
void expect_saved_and_reopened(const model::workbook::Workbook& wb, const std::string& step) {
  auto bytes = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
  ASSERT_TRUE(bytes.has_value()) << step;
  auto read = xlsx::read::read_xlsx(*bytes);
  ASSERT_TRUE(read.has_value()) << step;
  engine::DocState fresh = engine::DocState::create(std::move(read->first), std::nullopt, "fresh");
  ASSERT_EQ(fresh.workbook->sheets.size(), wb.sheets.size()) << step;
  for (std::size_t s = 0; s < wb.sheets.size(); ++s)
    for (auto item : wb.sheets[s]->cells.iter()) {
      if (!item.cell.formula) continue;
      const Value want = fresh.workbook->sheets[s]->value(item.pos);
      ASSERT_EQ(wb.sheets[s]->value(item.pos), want)
          << step << " at " << wb.sheets[s]->name << "!" << item.pos.a1() << " =" << item.cell.formula->text();
    }
}

json random_sheet_step(std::mt19937& rnd, const model::workbook::Workbook& wb, std::string& id) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rnd); };
  const int n = static_cast<int>(wb.sheets.size());
  const std::string sheet = wb.sheets[static_cast<std::size_t>(pick(0, n - 1))]->name;
  const std::string row = std::to_string(pick(1, 12));
  static const char* const kFormulas[] = {"=Data!A1+1",         "=SUM(Sheet1!A1:A12)", "=SHEET()*2",
                                          "=Calc!A1-Sheet1!A3", "=SUBTOTAL(109,A1:A12)", "=SUM(Sheet1:Data!A2)"};
  switch (pick(0, 13)) {
    case 0:
    case 1:
    case 2:
    case 3: id = "cell.set"; return {{"sheet", sheet}, {"cell", "A" + row}, {"input", std::to_string(pick(-9, 20))}};
    case 4:
    case 5: id = "cell.set"; return {{"sheet", sheet}, {"cell", "D" + row}, {"input", kFormulas[pick(0, 5)]}};
    case 6: id = "home.insertSheet"; return {{"before", pick(0, n)}};
    case 7: id = "sheet.move"; return {{"sheet", sheet}, {"to", pick(0, n - 1)}};
    case 8: id = "sheet.move"; return {{"sheet", sheet}, {"to", pick(0, n)}, {"copy", true}};
    case 9: id = "home.deleteSheet"; return {{"sheet", sheet}};
    case 10: id = pick(0, 2) ? "home.hideRows" : "home.unhideRows"; return {{"sheet", sheet}, {"rows", row + ":" + row}};
    default:
      id = "data.sort";
      return {{"sheet", sheet}, {"range", "A1:B12"}, {"keys", {{{"column", "A"}, {"order", pick(0, 1) ? "asc" : "desc"}}}}};
  }
}

// Random steps over the sheet list, hidden rows, sorts and cell edits, with undo of
// several steps and redo between them. Automatic calculation: after every step each
// formula equals a full recalculation of the workbook saved and opened again. Manual
// calculation: undo and redo give back exactly what each step showed, and Calculate Now
// brings every value to a full recalculation's.
TEST(CalcUndoRandom, SheetsHiddenRowsAndSortsInBothCalculationModes) {
  for (const bool manual : {false, true}) {
    for (unsigned seed : {11u, 12u}) {
      SCOPED_TRACE((manual ? "manual, seed " : "automatic, seed ") + std::to_string(seed));
      Agent a;
      build_sheets(a);
      if (manual) a.ok("formulas.calculationOptions", {{"mode", "manual"}});
      expect_saved_and_reopened(a.wb(), "built");
      std::mt19937 rnd(seed);
      // What each step showed, for the steps undo and redo can still reach.
      std::deque<std::string> undo_texts;
      std::vector<std::string> redo_texts;
      for (int step = 0; step < 150; ++step) {
        const std::string what = "step " + std::to_string(step);
        const int action = std::uniform_int_distribution<int>(0, 11)(rnd);
        if (action < 2 && !undo_texts.empty()) {
          const int k = std::uniform_int_distribution<int>(1, std::min<int>(3, static_cast<int>(undo_texts.size())))(rnd);
          redo_texts.push_back(dump(a.wb()));
          for (int i = 1; i < k; ++i) {
            redo_texts.push_back(undo_texts.back());
            undo_texts.pop_back();
          }
          a.ok("edit.undo", {{"steps", k}});
          ASSERT_EQ(dump(a.wb()), undo_texts.back()) << what << " undo " << k;
          undo_texts.pop_back();
        } else if (action == 2 && !redo_texts.empty()) {
          undo_texts.push_back(dump(a.wb()));
          a.ok("edit.redo");
          ASSERT_EQ(dump(a.wb()), redo_texts.back()) << what << " redo";
          redo_texts.pop_back();
        } else if (action == 3 && manual) {
          // Not undoable: undo goes back to what the step before it showed.
          a.ok("formulas.calculateNow");
          expect_saved_and_reopened(a.wb(), what + " calculate now");
        } else {
          std::string id;
          const json params = random_sheet_step(rnd, a.wb(), id);
          const std::string before = dump(a.wb());
          const auto before_ptr = a.doc().workbook;
          auto r = a.session.run(id, params);
          if (!r || a.doc().undo.empty() || a.doc().undo.back().workbook != before_ptr) continue;
          undo_texts.push_back(before);
          if (undo_texts.size() > a.doc().undo.size()) undo_texts.pop_front();
          redo_texts.clear();
          if (!manual) expect_saved_and_reopened(a.wb(), what + " " + id + " " + params.dump());
          ASSERT_FALSE(HasFatalFailure());
          continue;
        }
        if (!manual) expect_saved_and_reopened(a.wb(), what + " after undo or redo");
        ASSERT_FALSE(HasFatalFailure());
      }
    }
  }
}

}  // namespace calc_undo_random_test
