/*
 * Reads a workbook through the inspection commands and compares the JSON they return. State is
 * built with commands or, for features such as pictures, charts and protection, written straight
 * into the model, which adds no undo label. Comparisons come in two strengths: json values compare
 * equal for 1 and 1.0, while comparing dump() also pins the number form. Refusals are matched by a
 * part of their message. The last test runs a bare session to cover the case with no workbook
 * open.
 */
#include <fmt/format.h>

#include "engine/inspect.h"
#include "model/features.h"
#include "test_util.h"

namespace inspect_test {

using engine_test::Agent;
using engine_test::at;
using engine_test::json;
using engine_test::rng;

TEST(ValueJson, EveryKind) {
  using core::value::Value;
  using engine::cmd::inspect::value_json;
  EXPECT_EQ(value_json(Value()), json(nullptr));
  EXPECT_EQ(value_json(Value(2.5)), json(2.5));
  // JSON has no infinity or NaN, so both come out as null, just like an empty value.
  EXPECT_EQ(value_json(Value(std::numeric_limits<double>::infinity())), json(nullptr));
  EXPECT_EQ(value_json(Value(std::nan(""))), json(nullptr));
  // Text that looks like a number stays a string, so a reader can tell it from the number 1.
  EXPECT_EQ(value_json(Value("1")), json("1"));
  EXPECT_EQ(value_json(Value(true)), json(true));
  // An error is an object, so it can't be confused with a text cell that reads #DIV/0!.
  EXPECT_EQ(value_json(Value(core::value::CellError::Div0)), (json{{"error", "#DIV/0!"}}));
  // Six values for two rows of three, filled row by row. Each element follows the same rules as a
  // single value.
  auto arr = core::value::Array::create(2, 3, {Value(1.0), Value("a"), Value(), Value(false), Value(2.0),
                                               Value(core::value::CellError::NA)});
  EXPECT_EQ(value_json(Value(*arr)).dump(), R"([[1.0,"a",null],[false,2.0,{"error":"#N/A"}]])");
}

TEST(SheetRead, EmptySheetAndDefaults) {
  Agent a;
  // With nothing to read, the range is null and the sheet key is left out.
  EXPECT_EQ(a.ok("sheet.read").dump(), R"({"range":null,"values":[]})");
  // Nothing to clip against: a whole column is more than a million cells.
  EXPECT_NE(a.fails("sheet.read", {{"range", "A:A"}}).find("range larger than 1,000,000 cells; read it in parts"),
            std::string::npos);
  // B2 is only the top left corner; the two rows of three values spread to B2:D3. The leading
  // apostrophe makes the second value the text 1 and is not part of it.
  a.ok("range.setValues", {{"range", "B2"}, {"values", {{1, "'1", true}, {"=1/0", nullptr, "x"}}}});
  EXPECT_EQ(a.ok("sheet.read").dump(),
            R"({"range":"B2:D3","sheet":"Sheet1","values":[[1.0,"1",true],[{"error":"#DIV/0!"},null,"x"]]})");
}

TEST(SheetRead, WholeColumnsAreClipped) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}}});
  // Column C lies outside the used block A1:B5, so clipping leaves nothing. The read still returns
  // one cell, C1, with a null.
  auto r = a.ok("sheet.read", {{"range", "C:C"}});
  EXPECT_EQ(r["range"], "C1");
  EXPECT_EQ(r["values"], json::array({json::array({nullptr})}));
  // B:D is cut to the used part of it, rows 1 to 5 of column B. Whole rows are cut in the same
  // way, to columns A and B.
  EXPECT_EQ(a.ok("sheet.read", {{"range", "B:D"}})["range"], "B1:B5");
  EXPECT_EQ(a.ok("sheet.read", {{"range", "2:3"}})["range"], "A2:B3");
  // A list reads its first range; a prefix names the sheet.
  EXPECT_EQ(a.ok("sheet.read", {{"range", "Sheet1!A2:A3,B1"}})["values"], json::parse("[[3],[5]]"));
}

TEST(SheetRead, CellLimit) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1"}});
  // ALL is column 1,000 (676 + 312 + 12), so this is exactly 1,000,000 cells and still allowed.
  // One more column, ALM, gives 1,001,000 and is refused. A range with both corners given is not
  // clipped: all 1,000 rows come back although only A1 is filled.
  EXPECT_EQ(a.ok("sheet.read", {{"range", "A1:ALL1000"}})["values"].size(), 1000u);
  EXPECT_NE(a.fails("sheet.read", {{"range", "A1:ALM1000"}}).find("1,000,000"), std::string::npos);
  EXPECT_NE(a.fails("sheet.read", {{"range", "nope"}}).find("not a range: `nope`"), std::string::npos);
  EXPECT_NE(a.fails("sheet.read", {{"sheet", "Other"}}).find("no sheet named `Other`"), std::string::npos);
}

TEST(SheetRead, FormulasAndFormatted) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1.5, "=A1*2", "t"}}}});
  // Only cells with a formula give their formula; the others keep their plain value.
  EXPECT_EQ(a.ok("sheet.read", {{"range", "A1:C1"}, {"formulas", true}})["values"][0], json::parse(R"([1.5,"=A1*2","t"])"));
  EXPECT_EQ(a.ok("sheet.read", {{"range", "A1:C1"}, {"formatted", true}})["values"][0], json::parse(R"(["1.5","3","t"])"));
  // With both flags the formula wins where there is one, and the remaining cells give their
  // display text.
  EXPECT_EQ(a.ok("sheet.read", {{"range", "A1:C1"}, {"formulas", true}, {"formatted", true}})["values"][0],
            json::parse(R"(["1.5","=A1*2","t"])"));
  // A value that is not a boolean counts as absent.
  EXPECT_EQ(a.ok("sheet.read", {{"range", "B1"}, {"formulas", "yes"}})["values"][0][0], 3.0);
}

TEST(SheetRead, SpilledValuesReadThrough) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "=SEQUENCE(3)"}});
  EXPECT_EQ(a.ok("sheet.read", {{"range", "A1:A3"}})["values"], json::parse("[[1],[2],[3]]"));
  // A2 has no formula of its own. It reports its value and the cell it spilled from, while the
  // full spill range is reported only at A1.
  auto g = a.ok("cell.get", {{"cell", "A2"}});
  EXPECT_EQ(g["value"], 2.0);
  EXPECT_EQ(g["spilledFrom"], "A1");
  EXPECT_EQ(g["spill"], nullptr);
  EXPECT_EQ(a.ok("cell.get", {{"cell", "A1"}})["spill"], "A1:A3");
}

// A formula the protection hides is not handed out by reads either.
TEST(SheetRead, HiddenFormulasStayHidden) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{2, "=A1*3"}}}});
  {
    auto& wb = a.doc().workbook_mut();
    auto* s = wb.sheet_mut(0);
    // The hidden flag takes effect only on a protected sheet, so the test sets both.
    auto id = wb.styles.derive(s->style_id(at("B1")), [](model::style::Style& st) { st.protection.hidden = true; });
    s->set_style(at("B1"), id);
    s->protection = model::features::SheetProtection{};
    // Showing formulas would put the formula into the display text. Hiding must win over it, so
    // the formatted read still gives 6.
    s->show_formulas = true;
  }
  auto r = a.ok("sheet.read", {{"range", "A1:B1"}, {"formulas", true}});
  // The value, 2 * 3, takes the place of the hidden formula instead of an error or a gap.
  EXPECT_EQ(r["values"][0][1], 6.0);
  EXPECT_EQ(a.ok("sheet.read", {{"range", "B1"}, {"formatted", true}})["values"][0][0], "6");
  auto g = a.ok("cell.get", {{"cell", "B1"}});
  EXPECT_EQ(g["formula"], nullptr);
  // The input would give the formula away too, so it is empty, while text and value stay readable.
  EXPECT_EQ(g["input"], "");
  EXPECT_EQ(g["text"], "6");
  EXPECT_EQ(g["value"], 6.0);
}

TEST(CellGet, Shape) {
  Agent a;
  a.ok("cell.set", {{"cell", "B3"}, {"input", "=1+1"}});
  auto g = a.ok("cell.get", {{"cell", "B3"}});
  std::vector<std::string> keys;
  // Objects iterate in key order, so the expected list is alphabetical. Every key is present even
  // if its value is null, and a new one has to be added here.
  for (auto it = g.begin(); it != g.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"cell", "comment", "formula", "hyperlink", "input", "merge", "picture",
                                            "spill", "spilledFrom", "style", "text", "type", "value"}));
  EXPECT_EQ(g["cell"], "B3");
  EXPECT_EQ(g["formula"], "=1+1");
  EXPECT_EQ(g["input"], "=1+1");
  EXPECT_EQ(g["type"], "number");
  EXPECT_TRUE(g["style"].contains("font"));
  // The default cell is the active cell.
  EXPECT_EQ(a.ok("cell.get")["cell"], "A1");
  EXPECT_EQ(a.ok("cell.get")["type"], "empty");
  EXPECT_NE(a.fails("cell.get", {{"cell", "B"}}).find("invalid cell reference"), std::string::npos);
}

TEST(CellGet, FeaturesAtTheCell) {
  Agent a;
  {
    auto* s = &a.sheet_mut();
    s->merges.push_back(rng("C1:D2"));
    s->comments[at("C1")] = model::features::Comment{"Ann", "check", {}, false, false, false, {}};
    // The same kind of comment as at C1, but with a date, to show the optional dates key.
    s->comments[at("C2")] = model::features::Comment{"Bo", "dated", {}, true, false, false, {"2024-01-02T03:04:05"}};
    s->hyperlinks[at("C1")] = model::features::Hyperlink{"https://example.com", std::nullopt};
    auto pic = std::make_shared<model::cell::CellPicture>();
    pic->data = {1, 2, 3};
    pic->mime = "image/png";
    pic->alt = "logo";
    s->set_picture(at("E1"), pic);
    model::features::LineInfo row;
    row.style = a.doc().workbook_mut().styles.derive(0, [](model::style::Style& st) { st.font.bold = true; });
    // Row indexes start at 0, so 9 is row 10, the row of Z10 below.
    a.sheet_mut().rows.set(9, row);
  }
  auto g = a.ok("cell.get", {{"cell", "D2"}});
  // D2 is not the top left cell of the merge, yet it reports the whole merged range.
  EXPECT_EQ(g["merge"], "C1:D2");
  auto c = a.ok("cell.get", {{"cell", "C1"}});
  // "dates" is there only when the comment has some.
  EXPECT_EQ(c["comment"], (json{{"author", "Ann"}, {"replies", json::array()}, {"resolved", false}, {"text", "check"},
                                {"threaded", false}, {"visible", false}}));
  EXPECT_EQ(a.ok("cell.get", {{"cell", "C2"}})["comment"]["dates"], (json{"2024-01-02T03:04:05"}));
  EXPECT_EQ(c["hyperlink"]["target"], "https://example.com");
  auto p = a.ok("cell.get", {{"cell", "E1"}});
  EXPECT_EQ(p["type"], "picture");
  EXPECT_EQ(p["input"], "");
  // A cell with a picture has no ordinary value and reads as #VALUE!. The picture entry gives the
  // size, 3 bytes, and not the data.
  EXPECT_EQ(p["value"], (json{{"error", "#VALUE!"}}));
  EXPECT_EQ(p["picture"], (json{{"alt", "logo"}, {"bytes", 3}, {"mime", "image/png"}}));
  // An empty cell of a formatted row reports the row's style.
  EXPECT_EQ(a.ok("cell.get", {{"cell", "Z10"}})["style"]["font"]["bold"], true);
}

TEST(DocumentInspect, Shape) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "5"}});
  {
    auto& wb = a.doc().workbook_mut();
    wb.names.push_back({"Rate", std::nullopt, "Sheet1!$A$1", "", false});
    // The second field is the scope: a sheet index, or nullopt for the whole workbook, which comes
    // out as null.
    wb.names.push_back({"Local", 0, "Sheet1!$B$1", "", true});
    auto* s = wb.sheet_mut(0);
    s->tab_color = model::style::Color::theme(4, 400);
    s->freeze = std::pair{1u, 2u};
    s->autofilter = model::features::AutoFilter{rng("A1:B4"), {}};
    model::features::Chart ch;
    ch.id = 7;
    ch.kind = model::features::ChartKind::Line;
    ch.anchor.cell = at("D2");
    model::features::Series series;
    model::features::Trendline t1, t2;
    t1.kind.v = model::features::TrendlineKind::Polynomial{2};
    t2.kind.v = model::features::TrendlineKind::MovingAverage{2};
    series.trendlines = {t1, t2};
    ch.series.push_back(series);
    s->charts.push_back(ch);
  }
  auto d = a.ok("document.inspect");
  std::vector<std::string> keys;
  for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"activeCell", "activeSheet", "calcMode", "dirty", "mode", "names", "path",
                                            "redo", "selection", "sheets", "theme", "title", "undo"}));
  EXPECT_EQ(d["calcMode"], "Automatic");
  EXPECT_EQ(d["dirty"], true);
  EXPECT_EQ(d["path"], nullptr);
  // Only the cell entry is listed, since the direct edits above bypass the undo history.
  EXPECT_EQ(d["undo"], json::array({"Enter Cell"}));
  // The model keeps the formula without an equals sign, and the output puts one in front.
  EXPECT_EQ(d["names"][0], (json{{"name", "Rate"}, {"refersTo", "=Sheet1!$A$1"}, {"scope", nullptr}}));
  EXPECT_EQ(d["names"][1]["scope"], 0);
  const json& s = d["sheets"][0];
  EXPECT_EQ(s["autofilter"], "A1:B4");
  // Only A1 holds a cell. The chart at D2 and the filter over A1:B4 add neither to the count nor
  // to the used range.
  EXPECT_EQ(s["cells"], 1);
  EXPECT_EQ(s["freeze"], json::array({1, 2}));
  EXPECT_EQ(s["usedRange"], "A1");
  EXPECT_EQ(s["visibility"], "Visible");
  EXPECT_EQ(s["zoom"], 100);
  // The theme colour is reported as a plain hex colour. The expected value is computed from the
  // same theme, so the test doesn't depend on its actual colours.
  auto tint = model::style::Color::theme(4, 400).resolve(a.wb().theme);
  EXPECT_EQ(s["tabColor"], fmt::format("#{:02X}{:02X}{:02X}", tint->r, tint->g, tint->b));
  EXPECT_EQ(s["charts"][0], (json{{"at", "D2"},
                                  {"id", 7},
                                  {"kind", "Line"},
                                  {"series", 1},
                                  {"title", nullptr},
                                  {"trendlines", {"Polynomial(2)", "MovingAverage(2)"}}}));
}

TEST(DocumentInspect, EmptySheetAndAutoTab) {
  Agent a;
  EXPECT_EQ(a.ok("document.inspect")["dirty"], false);
  // An automatic colour has no fixed value to report, so the tab colour is null, as if none were
  // set.
  a.sheet_mut().tab_color = model::style::Color::automatic();
  auto s = a.ok("document.inspect")["sheets"][0];
  EXPECT_EQ(s["usedRange"], nullptr);
  EXPECT_EQ(s["cells"], 0);
  EXPECT_EQ(s["tabColor"], nullptr);
  EXPECT_EQ(s["freeze"], nullptr);
}

TEST(History, LabelLists) {
  Agent a;
  // Each entry is its own undo step, even though all go to the same cell. After one undo, 24 are
  // left to undo and one to redo.
  for (int i = 0; i < 25; ++i) a.ok("cell.set", {{"cell", "A1"}, {"input", std::to_string(i)}});
  a.ok("edit.undo");
  auto h = a.ok("history.list");
  EXPECT_EQ(h["undo"].size(), 24u);
  EXPECT_EQ(h["redo"], json::array({"Enter Cell"}));
  // The document overview lists at most 20 of the 24 labels; history.list gives them all.
  EXPECT_EQ(a.ok("document.inspect")["undo"].size(), 20u);
}

TEST(SelectionStats, OverTheSelection) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1, 2, "x"}}}});
  a.ok("selection.set", {{"range", "A1:C1"}});
  // count includes the text and numeric does not, and the average is taken over the numbers only:
  // 3 / 2 = 1.5. The dump also pins the counts as integers and the rest as floating point.
  EXPECT_EQ(a.ok("selection.stats").dump(), R"({"average":1.5,"count":3,"max":2.0,"min":1.0,"numeric":2,"sum":3.0})");
}

TEST(Inspect, NoWorkbook) {
  engine::Session s;
  auto r = s.run("sheet.read", json::object());
  // Must stop the test on an unexpected success, because error() may be read only from a failed
  // result.
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("no workbook open"), std::string::npos);
  // Listing the commands needs no workbook, so it works in the same empty session.
  EXPECT_TRUE(s.run("app.commands", json::object()));
}

}  // namespace inspect_test
