// Sums over 3-D references and over sheets holding spilled arrays give the same bits
// whatever the history of the workbook: cells entered in different orders, a full
// recalculation once the spills exist, edits undone.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "test_util.h"

namespace calc_bits_test {

using core::value::Value;
using engine_test::Agent;
using engine_test::json;

constexpr int kRows = 8;  // numbers per sheet, the last two of S2 spilled

struct Entry {
  int sheet;
  std::string cell;
  std::string input;
};

std::string decimal(std::mt19937& rnd) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", std::uniform_int_distribution<int>(-999'999, 999'999)(rnd) / 1000.0);
  return buf;
}

// Three sheets of numbers with three decimals; spills inside a summed area (S2!A7) and
// beside one (S3!C1); sums, averages and conditional sums over the three sheets.
std::vector<Entry> book(unsigned seed) {
  std::mt19937 rnd(seed);
  std::vector<Entry> out;
  for (int s = 0; s < 3; ++s)
    for (int r = 1; r <= kRows; ++r)
      if (!(s == 1 && r >= kRows - 1)) out.push_back({s, "A" + std::to_string(r), decimal(rnd)});
  out.push_back({1, "A" + std::to_string(kRows - 1), "=SEQUENCE(2,1," + decimal(rnd) + "," + decimal(rnd) + ")"});
  out.push_back({2, "C1", "=SEQUENCE(2,2," + decimal(rnd) + "," + decimal(rnd) + ")"});
  const char* formulas[][3] = {
      {"0", "D1", "=SUM('S1:S3'!A1:A8)"},
      {"0", "D2", "=AVERAGE('S1:S3'!A1:A8)"},
      {"0", "D3", "=SUM(A1:A8)+S2!D2"},
      {"1", "D1", "=SUM('S1:S3'!A1:A8,S3!C1:D2)"},
      {"1", "D2", "=SUM(S3!A1:A8,S1!A1:A8,S2!A1:A8)"},
      {"1", "D3", "=SUM(S3!C1#)+SUM('S2:S3'!A1:A8)"},
      {"2", "E1", "=SUM('S1:S3'!A1:A8)-S1!D1"},
      {"2", "E2", "=SUMIF(S2!A1:A8,\"<>0\")+SUMIFS(S3!A1:A8,S3!A1:A8,\"<>x\")"},
      {"2", "E3", "=SUM('S1:S3'!A1:D8)"},
      // After the spill on its own sheet in the order of a pass; the last two read no
      // spilled cell, so that no later pass computes them again.
      {"2", "E4", "=SUM('S1:S3'!A1:A8)"},
      {"2", "E5", "=AVERAGE('S1:S3'!A1:A8)"},
      {"2", "E6", "=SUM('S1:S3'!A1:A6)"},
      {"2", "E7", "=AVERAGE('S1:S3'!A1:A6)"},
  };
  for (const auto& f : formulas) out.push_back({std::stoi(f[0]), f[1], f[2]});
  return out;
}

Agent make_sheets() {
  Agent a;
  a.ok("sheet.rename", {{"sheet", 0}, {"name", "S1"}});
  a.ok("home.insertSheet", {{"name", "S2"}});
  a.ok("home.insertSheet", {{"name", "S3"}});
  return a;
}

// Every formula cell's value and every spilled value, numbers by their bits.
std::map<std::string, std::string> bits(const model::workbook::Workbook& wb) {
  std::map<std::string, std::string> out;
  auto put = [&](std::size_t s, core::addr::CellRef pos, const Value& v) {
    std::string b = v.is_number() ? std::to_string(std::bit_cast<std::uint64_t>(v.as_number())) : "k" + std::to_string(int(v.kind())) + v.display();
    out["S" + std::to_string(s + 1) + "!" + pos.a1()] = b;
  };
  for (std::size_t s = 0; s < wb.sheets.size(); ++s) {
    for (auto item : wb.sheets[s]->cells.iter())
      if (item.cell.formula) put(s, item.pos, item.cell.value);
    for (const auto& [pos, v] : wb.sheets[s]->spill_values) put(s, pos, v);
  }
  return out;
}

// The cells whose bits differ from `want`, with both values.
std::string differences(const std::map<std::string, std::string>& got, const std::map<std::string, std::string>& want) {
  std::string out;
  for (const auto& [cell, b] : want) {
    auto it = got.find(cell);
    const std::string g = it == got.end() ? "missing" : it->second;
    if (g != b) out += " " + cell + ": " + g + " instead of " + b;
  }
  if (got.size() != want.size()) out += " (" + std::to_string(got.size()) + " cells)";
  return out;
}

TEST(CalcBits, SumsKeepTheirBitsWhateverTheHistory) {
  for (unsigned seed : {3u, 11u, 29u, 47u, 58u, 71u}) {
    const std::vector<Entry> entries = book(seed);
    std::map<std::string, std::string> want;
    std::mt19937 order_rnd(seed * 7 + 1);
    for (int order = 0; order < 4; ++order) {
      const std::string what = "seed " + std::to_string(seed) + " order " + std::to_string(order);
      // First the spilling formulas last, after the sums that read their sheets.
      std::vector<Entry> shuffled = entries;
      if (order == 0) {
        std::stable_partition(shuffled.begin(), shuffled.end(), [](const Entry& e) { return e.input.find("SEQUENCE") == std::string::npos; });
      } else {
        std::shuffle(shuffled.begin(), shuffled.end(), order_rnd);
      }
      Agent a = make_sheets();
      for (const Entry& e : shuffled) a.ok("cell.set", {{"sheet", e.sheet}, {"cell", e.cell}, {"input", e.input}});
      if (order == 0) {
        want = bits(a.wb());
        ASSERT_EQ(want.size(), 15u + 4u);  // the formulas, and the spilled cells past the anchors
      }
      EXPECT_EQ(differences(bits(a.wb()), want), "") << what << " entered";
      // The same sum twice, one minus the other.
      EXPECT_EQ(a.value("E1", 2), Value(0.0)) << what;
      a.ok("formulas.calculateNow");
      EXPECT_EQ(differences(bits(a.wb()), want), "") << what << " calculated now";
      // An input changed and the change undone, then everything again.
      std::mt19937 edit_rnd(seed + order);
      const Entry& e = entries[std::uniform_int_distribution<std::size_t>(0, 3 * kRows - 3)(edit_rnd)];
      a.ok("cell.set", {{"sheet", e.sheet}, {"cell", e.cell}, {"input", decimal(edit_rnd)}});
      a.ok("edit.undo");
      EXPECT_EQ(differences(bits(a.wb()), want), "") << what << " edit undone";
      a.ok("formulas.calculateNow");
      EXPECT_EQ(differences(bits(a.wb()), want), "") << what << " undone and calculated now";
      a.ok("cell.set", {{"sheet", e.sheet}, {"cell", e.cell}, {"input", e.input}});
      EXPECT_EQ(differences(bits(a.wb()), want), "") << what << " input entered again";
    }
  }
}

}  // namespace calc_bits_test
