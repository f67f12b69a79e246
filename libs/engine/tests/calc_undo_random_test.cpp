// Random edits of formula chains that span many bands, with undo and redo in between:
// after every step each formula's value equals a fresh full recalculation of the same
// workbook, undo gives back exactly the workbook before, and a save after undo writes the
// right results.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <nlohmann/json.hpp>

#include "test_util.h"
#include "xlsx/read.h"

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

}  // namespace calc_undo_random_test
