// What ui.inspect lists of the pop-ups a short window cuts or a long list scrolls is there
// to click, driven over the control port as an agent does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "program.h"

namespace {

using namespace window_program;
using namespace std::chrono_literals;

json middle(const json& r) {
  return json{{"x", r[0].get<float>() + r[2].get<float>() / 2}, {"y", r[1].get<float>() + r[3].get<float>() / 2}};
}

// A journal parameter as a row's label shows it: texts as they are, whole numbers without
// a fraction.
std::string shown(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number() && v.get<double>() == std::floor(v.get<double>())) return std::to_string(v.get<long long>());
  return v.dump();
}

struct WindowSize {
  int width, height;
};

class PopupRows : public ::testing::TestWithParam<WindowSize> {};

// What ui.inspect lists of a cut or scrolled pop-up is there: every row it lists, clicked
// at its middle at once (no pause after ui.inspect), runs that row. Each pop-up as it
// opens and after it was scrolled, in a 1000×360 window, and those still cut or scrolled
// in a 1440×900 one.
TEST_P(PopupRows, EveryListedRowRunsWhereItIsListed) {
  const auto [width, height] = GetParam();
  Program p;
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  ASSERT_TRUE(p.connect()) << p.stderr_text();
  auto inspect = [&] { return p.call("ui.inspect")["result"]; };
  ASSERT_TRUE(until([&] { return inspect()["grid"].is_array(); }));
  const char* fruit[] = {"Fruit", "Quince", "Apple", "Pear", "Fig"};
  for (int r = 0; r < 5; ++r) p.call("cell.set", {{"cell", "A" + std::to_string(r + 1)}, {"input", fruit[r]}});
  p.call("selection.set", {{"range", "A3"}});
  p.call("ui.ribbon", {{"tab", "Home"}});

  struct Popup {
    const char* name;
    const char* control;  // the Home tab's control that opens it, or null for the cell menu
    const char* prefix;   // an accessible id's prefix for its rows, or null for the ribbon's rows
    const char* scroll;   // the key that scrolls it: Page Down, or Up where the highlight wraps to the end
    bool small, large;    // swept in the 1000×360 window, in the 1440×900 one
    // What clicking the row `label` runs: "command parameter" (the parameter that tells
    // the row), a command alone, or "dialog:name".
    std::function<std::string(const std::string&)> runs;
    const char* param;
  };
  const std::map<std::string, std::string> cell_menu = {
      {"Cut", "edit.cut"},
      {"Copy", "edit.copy"},
      {"Paste", "edit.paste"},
      {"Paste Special\u2026", "dialog:pasteSpecial"},
      {"Insert Copied Cells\u2026", "dialog:insertPaste"},
      {"Insert\u2026", "dialog:insertCells"},
      {"Delete\u2026", "dialog:deleteCells"},
      {"Clear Contents", "edit.clearContents"},
      {"Filter by Selected Cell's Value", "data.filterBy"},
      {"Sort A to Z", "data.sortAscending"},
      {"Sort Z to A", "data.sortDescending"},
      {"New Comment", "dialog:comment"},
      {"New Note", "dialog:note"},
      {"Format Cells\u2026", "dialog:formatCells"},
      {"Pick From Drop-down List\u2026", "dialog:pickList"},
      {"Define Name\u2026", "dialog:defineName"},
      {"Link\u2026", "dialog:insertLink"},
  };
  const std::map<std::string, std::string> borders = {
      {"Bottom Border", "bottom"},
      {"Top Border", "top"},
      {"Left Border", "left"},
      {"Right Border", "right"},
      {"No Border", "none"},
      {"All Borders", "all"},
      {"Outside Borders", "outside"},
      {"Thick Outside Borders", "thickOutside"},
      {"Bottom Double Border", "doubleBottom"},
      {"Thick Bottom Border", "thickBottom"},
      {"Top and Bottom Border", "topBottom"},
      {"Top and Thick Bottom Border", "topThickBottom"},
      {"Top and Double Bottom Border", "topDoubleBottom"},
      {"Inside Borders", "inside"},
      {"More Borders\u2026", ""},
  };
  auto in = [](const std::map<std::string, std::string>& table, const std::string& label) {
    auto it = table.find(label);
    return it == table.end() ? "unknown row " + label : it->second;
  };
  const Popup popups[] = {
      {"cell styles", "home.cellStyle", nullptr, "PageDown", true, false,
       [](const std::string& l) { return "home.cellStyle " + l; }, "name"},
      {"table styles", "home.formatAsTable", nullptr, "PageDown", true, true,
       [](const std::string& l) { return "home.formatAsTable " + l; }, "style"},
      {"number formats", "home.numberFormat", nullptr, "Up", true, true,
       [](const std::string& l) {
         return l == "More Number Formats\u2026" ? "dialog:formatCells" : "home.numberFormat " + l;
       },
       "format"},
      {"fonts", "home.fontName", nullptr, "Up", true, true, [](const std::string& l) { return "home.fontName " + l; }, "name"},
      {"font sizes", "home.fontSize", nullptr, "Up", true, false, [](const std::string& l) { return "home.fontSize " + l; },
       "size"},
      {"borders", "home.borders/menu", nullptr, "PageDown", true, false,
       [&](const std::string& l) {
         const std::string preset = in(borders, l);
         return preset.empty() ? std::string("dialog:formatCells") : "home.borders " + preset;
       },
       "preset"},
      {"cell menu", nullptr, "grid_menu/", "PageDown", true, false, [&](const std::string& l) { return in(cell_menu, l); },
       nullptr},
  };
  // The rows listed now: label and rectangle.
  auto listed = [&](const Popup& pop, const json& seen) {
    std::vector<std::pair<std::string, json>> rows;
    if (!pop.prefix) {
      for (const auto& r : seen["ribbon"]["rows"]) rows.emplace_back(r["label"], r["rect"]);
      return rows;
    }
    const std::string prefix = pop.prefix;
    for (const auto& e : seen["accessible"])
      if (std::string id = e["id"]; id.starts_with(prefix)) rows.emplace_back(id.substr(prefix.size()), e["rect"]);
    return rows;
  };
  // What ran after the journal's first `journal` entries (selection moves aside), or the
  // dialog shown; `journal` moves past them.
  std::size_t journal = p.call("engine.journal")["result"].size();
  auto ran_since = [&](const std::string& want, const char* param) {
    std::vector<std::string> out;
    if (want.starts_with("dialog:")) {
      if (const json d = inspect()["dialog"]; d.is_object()) out.push_back("dialog:" + d["name"].get<std::string>());
      return out;
    }
    const json all = p.call("engine.journal")["result"];
    for (std::size_t i = journal; i < all.size(); ++i) {
      std::string c = all[i]["command"];
      if (c.starts_with("selection.")) continue;
      const json v = param ? all[i]["params"].value(param, json()) : json();
      out.push_back(v.is_null() ? c : c + " " + shown(v));
    }
    if (std::find(out.begin(), out.end(), want) != out.end()) journal = all.size();
    return out;
  };
  int clicked = 0;
  {
    p.call("ui.resize", {{"width", width}, {"height", height}});
    ASSERT_TRUE(until([&] { return inspect()["window"] == json{width, height}; })) << inspect()["window"];
    for (const Popup& pop : popups) {
      if (!(width > 1000 ? pop.large : pop.small)) continue;
      // Where it is opened from: the control as listed, or A3 for the cell menu.
      json opener;
      ASSERT_TRUE(until([&] {
        const json seen = inspect();
        if (!pop.control) {
          const json& g = seen["grid"];
          opener = json::array({g[0].get<float>(), g[1].get<float>() + 32, 51.2f, 16});
        }
        for (const auto& c : seen["ribbon"]["controls"])
          if (pop.control && c["id"] == pop.control) opener = c["rect"];
        return opener.is_array();
      })) << pop.name;
      json click_open = middle(opener);
      if (!pop.control) click_open["button"] = "right";
      // Opens it (and scrolls it) and gives its rows as listed now.
      auto open = [&](bool scrolled) {
        p.call("ui.click", click_open);
        std::vector<std::pair<std::string, json>> rows;
        EXPECT_TRUE(until([&] { return !(rows = listed(pop, inspect())).empty(); })) << pop.name << ": nothing listed";
        if (scrolled) {
          // A list may open scrolled already, to its highlighted row: a few frames' wait.
          const auto before = rows;
          p.call("ui.key", {{"key", pop.scroll}});
          for (int k = 0; k < 10 && rows == before; ++k) rows = listed(pop, inspect());
        }
        return rows;
      };
      auto close = [&] {
        if (until([&] {
              const json seen = inspect();
              return seen["popups"].empty() && seen["dialog"].is_null();
            }))
          return;
        p.call("ui.dialog.cancel");
        p.call("ui.key", {{"key", "Escape"}});
        EXPECT_TRUE(until([&] { return inspect()["popups"].empty(); })) << pop.name << " stays open";
      };
      std::set<std::string> done;
      for (const bool scrolled : {false, true}) {
        // Scrolled, the rows at its edges and those not clicked yet.
        const auto first = open(scrolled);
        p.call("ui.key", {{"key", "Escape"}});
        close();
        std::vector<std::size_t> rows_to_click;
        for (std::size_t i = 0; i < first.size(); ++i)
          if (!done.contains(first[i].first) || i == 0 || i + 1 == first.size()) rows_to_click.push_back(i);
        for (const std::size_t i : rows_to_click) {
          SCOPED_TRACE(std::string(pop.name) + (scrolled ? " scrolled" : "") + " at " + std::to_string(width) + "x" +
                       std::to_string(height) + ", row " + std::to_string(i));
          // Listed now, clicked at once.
          const auto rows = open(scrolled);
          if (rows.empty()) continue;
          // A list scrolled to the row picked last may show one row fewer.
          const auto& [label, rect] = rows[std::min(i, rows.size() - 1)];
          p.call("ui.click", middle(rect));
          ++clicked;
          done.insert(label);
          const std::string want = pop.runs(label);
          std::vector<std::string> ran;
          EXPECT_TRUE(until([&] {
            ran = ran_since(want, pop.param);
            return std::find(ran.begin(), ran.end(), want) != ran.end();
          })) << label << " at " << rect << " ran " << json(ran) << ", not " << want;
          // Back to the sheet as it was for the next row.
          if (want.starts_with("dialog:")) p.call("ui.dialog.cancel");
          if (want.starts_with("home.formatAsTable"))
            p.call("engine.execute", {{"command", "edit.undo"}, {"params", json::object()}});
          close();
          if (want.starts_with("dialog:") || want.starts_with("home.formatAsTable"))
            journal = p.call("engine.journal")["result"].size();
        }
      }
    }
  }
  EXPECT_GT(clicked, 50);
  EXPECT_EQ(p.stderr_text().find("Assertion"), std::string::npos) << p.stderr_text();
  EXPECT_EQ(p.call("app.quit", {{"force", true}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

INSTANTIATE_TEST_SUITE_P(Window, PopupRows, ::testing::Values(WindowSize{1000, 360}, WindowSize{1440, 900}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
