/*
 * Exercises a workbook through its public calls: sheet naming, defined-name lookup, object ids,
 * copying, respelling of lambda calls and JSON. Copying a workbook shares its sheets and its name
 * list, so the tests compare raw addresses to tell sharing from copying. Writes go through
 * sheet_mut for sheets and through the list's own members, such as mut, for names; these separate
 * the writer from other holders first. A pointer taken before such a write may therefore still
 * show the old, shared object, which several tests use as their witness.
 */
#include "model/workbook.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "formula/input.h"
#include "formula/parser.h"
#include "formula/printer.h"

namespace workbook_test {

using core::addr::CellRef;
using core::value::Value;
using model::cell::Cell;
using model::cell::Formula;
using model::sheet::Sheet;
using model::store::CellStore;
using model::workbook::DefinedName;
using model::workbook::Workbook;
using J = nlohmann::ordered_json;

// Starts from a default-constructed Workbook, which has no sheets, so the position of a name in
// the list is also its sheet index.
Workbook with_sheets(std::initializer_list<const char*> names) {
  Workbook w;
  for (const char* n : names) w.add_sheet(Sheet::create(n));
  return w;
}

TEST(Workbook, NewDefaults) {
  Workbook w = Workbook::create();
  ASSERT_EQ(w.sheets.size(), 1u);
  EXPECT_EQ(w.sheets[0]->name, "Sheet1");
  EXPECT_EQ(w.active_sheet, 0u);
  EXPECT_EQ(w.calc.mode, model::workbook::CalcMode::Automatic);
  EXPECT_EQ(w.calc.max_iterations, 100u);
  EXPECT_EQ(w.calc.max_change, 0.001);
  EXPECT_FALSE(w.calc.iterative);
  EXPECT_EQ(w.date_system, core::date::DateSystem::D1900);
  // The one style is the default; the round-trip test below shows that interning a default Style
  // gives index 0.
  EXPECT_EQ(w.styles.size(), 1u);
}

TEST(Workbook, SheetNames) {
  Workbook w = with_sheets({"SHEET1", "Sheet3"});
  // The lowest free number is taken, ignoring case: "SHEET1" uses up 1, and 2 is the gap before
  // "Sheet3".
  EXPECT_EQ(w.next_sheet_name(), "Sheet2");
  EXPECT_EQ(Workbook().next_sheet_name(), "Sheet1");
  EXPECT_EQ(w.sheet_index("sheet3"), 1u);
  EXPECT_EQ(w.sheet_index("Sheet2"), std::nullopt);

  Workbook d = with_sheets({"Main", "Other", "Data"});
  struct Case {
    std::string name;
    // Index of a sheet whose own name does not count as a clash, as when it is renamed. "Data" is
    // sheet 2, so "data" passes with 2 but is taken with 0 or with no exception.
    std::optional<std::size_t> except;
    std::optional<std::string> message;
  };
  // The limit counts characters, not bytes: 30 letters plus the two-byte "\xC3\xA9" make 31
  // characters in 32 bytes and pass, while 31 letters plus it make 32 and fail. With "[" appended
  // to this string two rules are broken, and the length message comes first.
  const std::string len31(31, 'x');
  const Case cases[] = {
      {"", {}, "A sheet name can't be blank."},
      {"   ", {}, std::nullopt},
      {len31, {}, std::nullopt},
      {len31 + "[", {}, "A sheet name can't be longer than 31 characters."},
      {std::string(31, 'a') + "\xC3\xA9", {}, "A sheet name can't be longer than 31 characters."},
      {std::string(30, 'a') + "\xC3\xA9", {}, std::nullopt},
      {"a/b", {}, "A sheet name can't contain any of these characters: : \\ / ? * [ ]"},
      {"x:y", {}, "A sheet name can't contain any of these characters: : \\ / ? * [ ]"},
      {"'quoted", {}, "A sheet name can't begin or end with an apostrophe."},
      {"it's", {}, std::nullopt},
      {"HISTORY", {}, "\"History\" is a reserved name."},
      {" lead", {}, std::nullopt},
      {"data", 2, std::nullopt},
      {"data", {}, "That name is already taken. Try a different one."},
      {"data", 0, "That name is already taken. Try a different one."},
  };
  for (const auto& c : cases) EXPECT_EQ(d.check_sheet_name(c.name, c.except), c.message) << c.name;
}

TEST(Workbook, DefinedNamesAndTables) {
  Workbook w = with_sheets({"A", "B"});
  // All three names are equal when case is ignored and differ in scope: sheet 0, the whole
  // workbook and sheet 1.
  w.names = {{"Total", 0, "=1", "", false}, {"TOTAL", std::nullopt, "=2", "", false}, {"total", 1, "=3", "", false}};
  // A name local to the asked sheet wins over the workbook-wide one, whatever their order in the
  // list.
  EXPECT_EQ(w.name("Total", 1)->formula, "=3");
  EXPECT_EQ(w.name("total", 0)->formula, "=1");
  // No sheet has index 5, yet the lookup still falls back to the workbook-wide entry instead of
  // failing.
  EXPECT_EQ(w.name("Total", 5)->formula, "=2");
  EXPECT_EQ(w.name("Other", 0), nullptr);
  w.names = {{"Rate", 0, "=1", "", false}};
  EXPECT_EQ(w.name("Rate", 1), nullptr);  // local to another sheet

  model::features::Table t;
  t.name = "Sales";
  t.id = 7;
  w.sheet_mut(1)->tables.push_back(t);
  // The pair is the sheet index, then the table's position within that sheet; its id of 7 plays no
  // part.
  EXPECT_EQ(w.table("SALES"), (std::pair<std::size_t, std::size_t>{1, 0}));
  EXPECT_EQ(w.table("Nope"), std::nullopt);
  model::features::Chart c;
  c.id = 4;
  w.sheet_mut(0)->charts.push_back(c);
  // Tables and charts draw on one series of ids across all sheets: the highest of 7 and 4, plus
  // one.
  EXPECT_EQ(w.next_object_id(), 8u);
  EXPECT_EQ(Workbook::create().next_object_id(), 1u);
  model::features::PivotTable p;
  p.id = 99;
  w.sheet_mut(0)->pivots.push_back(p);
  EXPECT_EQ(w.next_object_id(), 8u);  // pivot tables are not counted
  // A file may hold the top id: the next one is the smallest free id, never a wrap to 0.
  model::features::Shape top;
  top.id = 0xFFFFFFFFu;
  w.sheet_mut(1)->shapes.push_back(top);
  model::features::Shape one;
  // With 1 also in use, the ids held are 1, 4, 7 and the maximum, so the smallest free one is 2.
  one.id = 1;
  w.sheet_mut(1)->shapes.push_back(one);
  EXPECT_EQ(w.next_object_id(), 2u);
  EXPECT_EQ(w.sheet_mut(2), nullptr);
}

TEST(Workbook, CloneSharesSheetsUntilWritten) {
  Workbook w = Workbook::create();
  // This pointer is for filling the sheet before the copy. Once the clone shares the sheet, a
  // write through it would bypass the separation that sheet_mut performs.
  Sheet* s = w.sheet_mut(0);
  for (std::uint32_t r = 0; r < 100'000; ++r)
    for (std::uint32_t c = 0; c < 10; ++c) s->set_value({r, c}, Value(double(r + c)));
  // The counter belongs to the class, not to one store, so the checks compare against this reading
  // instead of expecting absolute numbers.
  auto copies = CellStore::band_copies();
  Workbook clone = w;
  EXPECT_EQ(clone.sheets[0].get(), w.sheets[0].get());
  EXPECT_EQ(CellStore::band_copies(), copies);

  Sheet* cs = clone.sheet_mut(0);
  // Asking for write access is enough to give the clone its own Sheet, even before a cell changes.
  EXPECT_NE(cs, w.sheets[0].get());
  EXPECT_EQ(CellStore::band_copies(), copies);  // copying the sheet copies no band
  cs->set_value({777, 4}, Value(-1.0));
  // Of a million cells, the write duplicates just the one band that holds row 777.
  EXPECT_EQ(CellStore::band_copies(), copies + 1);
  EXPECT_EQ(cs->cells.diff(w.sheets[0]->cells), (std::vector<CellRef>{CellRef{777, 4}}));
  // The original keeps the value from the fill loop, 777 + 4 = 781.
  EXPECT_EQ(w.sheets[0]->value({777, 4}), Value(781.0));
  EXPECT_EQ(clone.sheet_mut(0), cs);  // now private: written in place
}

// Names ride along with every clone; a hidden one may hold megabytes of script.
TEST(Workbook, CloneSharesNamesUntilWritten) {
  Workbook w = Workbook::create();
  w.names.push_back(DefinedName{"_state", std::nullopt, "\"" + std::string(1 << 20, 'x') + "\"", "", true});
  w.names.push_back(DefinedName{"Rate", std::nullopt, "0.05", "", false});
  const Workbook& cw = w;
  // The address of the long text serves as the witness for sharing: a copied string would hold its
  // characters in another buffer.
  const char* text = cw.names[0].formula.data();

  Workbook clone = w;
  const Workbook& cc = clone;
  EXPECT_EQ(cc.names[0].formula.data(), text);  // shared, not copied
  EXPECT_EQ(cc.name("rate", 0)->formula, "0.05");

  // Each kind of write gives the writer its own list and leaves the other as it was.
  struct Case {
    const char* what;
    void (*write)(Workbook&);
    // Expected length after the write, counted from the two names in the source workbook.
    std::size_t size;
  };
  const Case cases[] = {
      {"element", [](Workbook& b) { b.names.mut(1).formula = "0.07"; }, 2},
      {"push", [](Workbook& b) { b.names.push_back(DefinedName{"Extra", 0, "1", "", false}); }, 3},
      {"erase_if", [](Workbook& b) { model::workbook::erase_if(b.names, [](const DefinedName& n) { return n.name == "Rate"; }); }, 1},
      {"erase", [](Workbook& b) { b.names.erase(std::as_const(b.names).begin()); }, 1},
      {"insert", [](Workbook& b) { b.names.insert(std::as_const(b.names).begin() + 1, DefinedName{"Mid", std::nullopt, "2", "", false}); }, 3},
      {"assign", [](Workbook& b) { b.names = std::vector<DefinedName>{}; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh clone per case keeps the writes from adding up, so the sizes above hold in whatever
    // order the cases run.
    Workbook b = w;
    c.write(b);
    EXPECT_EQ(b.names.size(), c.size);
    ASSERT_EQ(cw.names.size(), 2u);
    EXPECT_EQ(cw.names[0].formula.data(), text);
    EXPECT_EQ(cw.names[1].formula, "0.05");
  }
  // Removing nothing copies nothing.
  Workbook b = w;
  model::workbook::erase_if(b.names, [](const DefinedName& n) { return n.name == "None"; });
  EXPECT_EQ(std::as_const(b).names[0].formula.data(), text);
  // The first write copies the element written while the clone holds it; the others stay
  // shared, and after that the written one is private.
  w.names.mut(1).formula = "0.06";
  EXPECT_EQ(cc.names[1].formula, "0.05");
  EXPECT_EQ(cw.names[0].formula.data(), text);
  // Has to be taken after the first write, since that write replaced the shared element with a
  // private one. The same address after the second write shows that it was done in place.
  const DefinedName* own = &cw.names[1];
  w.names.mut(1).formula = "0.07";
  EXPECT_EQ(&cw.names[1], own);
  EXPECT_EQ(cc.names[1].formula, "0.05");
  // Reading through a writable workbook copies nothing.
  Workbook r = w;
  for (const auto& n : r.names) EXPECT_FALSE(n.name.empty());
  // Equal addresses show that even the non-const operator[] and front() only read; a change has to
  // go through mut or another writing member.
  EXPECT_EQ(&r.names[0], &cw.names[0]);
  EXPECT_EQ(&r.names.front(), &cw.names.front());
}

// Lookups answer from an index built when first asked: every kind of write to the list,
// on the workbook or on a clone, is seen by the next lookup, as a walk over the list sees it.
TEST(Workbook, NameLookupsFollowEveryWriteOfTheList) {
  // The plain reference answer: one pass for names local to the sheet, then one for workbook-wide
  // names. A single pass would let an earlier workbook-wide entry hide a later local one. An empty
  // scope never equals a sheet number, so the first pass skips workbook-wide names.
  auto walk = [](const Workbook& w, std::string_view n, std::size_t sheet) -> std::string {
    for (const auto& d : w.names)
      if (d.scope == sheet && core::text::iequals_ascii(d.name, n)) return d.formula;
    for (const auto& d : w.names)
      if (!d.scope && core::text::iequals_ascii(d.name, n)) return d.formula;
    return "-";
  };
  auto seen = [](const Workbook& w, std::string_view n, std::size_t sheet) -> std::string {
    const DefinedName* d = w.name(n, sheet);
    return d ? d->formula : "-";
  };
  // Mixes spellings of one name with names that are missing at first: "New" appears with the
  // rename and "Gone" with the assignment, so a remembered miss would be noticed too.
  const char* asked[] = {"Rate", "RATE", "Tax", "Fn", "New", "Gone"};
  auto agree = [&](const Workbook& w, const char* when) {
    for (const char* n : asked)
      for (std::size_t sheet = 0; sheet < 2; ++sheet)
        EXPECT_EQ(seen(w, n, sheet), walk(w, n, sheet)) << when << ": " << n << " on sheet " << sheet;
  };
  struct Case {
    const char* what;
    void (*write)(Workbook&);
  };
  // Covers changes inside an element as well as changes to the list itself. The last case looks
  // names up in a workbook that has been moved from; comparing with the walk avoids assuming what
  // such a list still holds.
  const Case cases[] = {
      {"rename", [](Workbook& b) { b.names.mut(0).name = "New"; }},
      {"scope", [](Workbook& b) { b.names.mut(1).scope = 1; }},
      {"formula", [](Workbook& b) { b.names.mut(2).formula = "=LAMBDA(x,x*3)"; }},
      {"push", [](Workbook& b) { b.names.push_back(DefinedName{"rate", 1, "=9", "", false}); }},
      {"erase", [](Workbook& b) { b.names.erase(std::as_const(b.names).begin()); }},
      {"insert", [](Workbook& b) { b.names.insert(std::as_const(b.names).begin(), DefinedName{"TAX", std::nullopt, "=8", "", false}); }},
      {"move", [](Workbook& b) { b.names.move(0, 2); }},
      {"erase_if", [](Workbook& b) { model::workbook::erase_if(b.names, [](const DefinedName& n) { return n.name == "Tax"; }); }},
      {"assign", [](Workbook& b) { b.names = {{"Gone", std::nullopt, "=7", "", false}}; }},
      {"clear", [](Workbook& b) { b.names.clear(); }},
      {"moved away", [](Workbook& b) { Workbook other = std::move(b); }},
  };
  Workbook base = with_sheets({"A", "B"});
  base.names = {{"Rate", std::nullopt, "=1", "", false}, {"Tax", 0, "=2", "", false}, {"Fn", std::nullopt, "=3", "", false}};
  // Looking names up here makes the original build its index before any clone is taken.
  agree(base, "before");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Workbook b = base;
    // The clone is also queried before its write, so an index that outlived the write would give
    // stale answers in the next check.
    agree(b, "clone");
    c.write(b);
    agree(b, "written");
    agree(base, "the original");
    // Of all the writes, only "formula" turns a name into a LAMBDA.
    EXPECT_EQ(b.lambda_names().size(), std::string_view(c.what) == "formula" ? 1u : 0u);
    Workbook again = b;
    again.names.push_back(DefinedName{"Fn", 1, "=LAMBDA(y,y)", "", false});
    agree(again, "a clone written after");
    agree(b, "its source");
    // Entries are counted, not distinct names: in the "formula" case "Fn" is then a lambda both
    // workbook-wide and on sheet 1, which makes two.
    EXPECT_EQ(again.lambda_names().size(), b.lambda_names().size() + 1);
  }
}

TEST(Workbook, LambdaNamesAndCallCase) {
  Workbook w = with_sheets({"S"});
  // Detection tolerates repeated equals signs, blanks, tabs and lower case before the bracket, and
  // includes hidden and sheet-local names. The word must be exactly LAMBDA, so LAMBDAX does not
  // count.
  w.names = {{"MyFn", std::nullopt, "=LAMBDA(x, x+1)", "", false},
             {"Twice", 0, "== \tlambda(y,y*2)", "", true},
             {"NotFn", std::nullopt, "=LAMBDAX(1)", "", false},
             {"Plain", std::nullopt, "=1", "", false}};
  EXPECT_EQ(w.lambda_names(), (std::vector<std::string>{"MyFn", "Twice"}));
  auto e = formula::parser::parse_syntax("MYFN(2)+SUM(TWICE(1))");
  ASSERT_TRUE(e.has_value());
  // Calls take the spelling of the defined name, also when nested inside another function's
  // arguments; SUM is not such a name and stays as it is.
  EXPECT_EQ(formula::printer::print(w.name_call_case(*e)), "MyFn(2)+SUM(Twice(1))");
  Workbook none = with_sheets({"S"});
  // Reusing the same expression also shows that the earlier call returned a new result and left
  // its argument as parsed.
  EXPECT_EQ(formula::printer::print(none.name_call_case(*e)), "MYFN(2)+SUM(TWICE(1))");
}

TEST(Workbook, ApplyNameCallCase) {
  Workbook w = with_sheets({"One", "Two"});
  w.sheet_mut(0)->set_cell({0, 0}, Cell(Value(3.0), Formula::create("=myfn(2)"), 5));
  // This formula is incomplete and must come through the respelling with its text unchanged.
  w.sheet_mut(0)->set_cell({1, 0}, Cell(Value(), Formula::create("=SUM("), 0));
  w.sheet_mut(1)->set_cell({0, 0}, Cell(Value(1.0), Formula::create("=SUM(1)"), 0));
  w.names = {{"MyFn", std::nullopt, "=LAMBDA(x,x+1)", "", false}, {"Use", std::nullopt, "=MYFN(1)*2", "", false},
             {"Broken", std::nullopt, "=MYFN(", "", false}};
  // Shares both sheets with w, so comparing addresses afterwards tells which sheets were written.
  Workbook before = w;
  w.apply_name_call_case();
  const Cell* c = w.sheets[0]->cells.get({0, 0});
  EXPECT_EQ(c->formula->text(), "MyFn(2)");
  EXPECT_EQ(c->style, 5u);
  EXPECT_EQ(c->value, Value(3.0));
  EXPECT_EQ(w.sheets[0]->cells.get({1, 0})->formula->text(), "SUM(");
  // A rewritten name is printed from its parsed form and loses the leading "="; the broken one
  // below cannot be parsed and keeps its text exactly.
  EXPECT_EQ(w.names[1].formula, "MyFn(1)*2");
  EXPECT_EQ(w.names[2].formula, "=MYFN(");
  EXPECT_NE(w.sheets[0].get(), before.sheets[0].get());
  EXPECT_EQ(w.sheets[1].get(), before.sheets[1].get());  // unchanged sheet stays shared
  // Creating the formula had already turned "myfn" into "MYFN", and the snapshot keeps that
  // spelling.
  EXPECT_EQ(before.sheets[0]->cells.get({0, 0})->formula->text(), "MYFN(2)");

  Workbook plain = with_sheets({"S"});
  plain.sheet_mut(0)->set_cell({0, 0}, Cell(Value(), Formula::create("=ABS(1)"), 0));
  Workbook snap = plain;
  plain.apply_name_call_case();
  // Without lambda names there is nothing to respell, so the sheet is not even separated from the
  // snapshot.
  EXPECT_EQ(plain.sheets[0].get(), snap.sheets[0].get());
}

TEST(Workbook, LocalisedSpellingLeavesWorkbookNamesAlone) {
  Workbook w = with_sheets({"A", "B"});
  w.names = {{"Si", 1, "=1", "", false}};
  model::features::Table t;
  t.name = "Hoy";
  // The table sits on the first sheet, but its name is known on both: HOY stays untranslated in
  // the two parses below.
  w.sheet_mut(0)->tables.push_back(t);
  using formula::input::FormulaLocale;
  // The second argument of WorkbookNames is the sheet the formula is typed on. "Si" is local to
  // sheet 1, so here SI keeps its name instead of becoming IF, while the semicolons still turn
  // into commas.
  auto on_b = formula::input::parse_input("=SI(HOY();1;2)", FormulaLocale::Spanish, model::workbook::WorkbookNames(w, 1));
  ASSERT_TRUE(on_b.has_value());
  EXPECT_EQ(formula::printer::print(*on_b), "SI(HOY(),1,2)");
  auto on_a = formula::input::parse_input("=SI(HOY();1;2)", FormulaLocale::Spanish, model::workbook::WorkbookNames(w, 0));
  ASSERT_TRUE(on_a.has_value());
  EXPECT_EQ(formula::printer::print(*on_a), "IF(HOY(),1,2)");  // Si is local to the other sheet
}

TEST(WorkbookJson, KeysAndRoundTrip) {
  Workbook w = Workbook::create();
  // ordered_json keeps keys in the order they were written, which lets the test pin that order;
  // the default json type would sort them.
  J j = w;
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // csv_delimiter and structure_password are absent while unset, whereas an unset vba_project is
  // written as null.
  EXPECT_EQ(keys, (std::vector<std::string>{"sheets", "names", "styles", "theme", "date_system", "calc",
                                            "active_sheet", "props", "protected_structure", "custom_lists",
                                            "cell_styles", "vba_project"}));
  EXPECT_EQ(j["date_system"], "D1900");
  EXPECT_EQ(j["calc"].dump(),
            R"({"mode":"Automatic","iterative":false,"max_iterations":100,"max_change":0.001,"precision_as_displayed":false})");
  EXPECT_TRUE(j["vba_project"].is_null());

  w.names.push_back({"Rate", 0, "=0.1", "note", true});
  // Written to JSON as a decimal number: 0x83AF is 33711.
  w.structure_password = model::password::PasswordHash(model::password::LegacyHash{0x83AF});
  w.csv_delimiter = ';';
  w.vba_project = std::vector<std::uint8_t>{'a', 'b', 'c'};
  w.cell_styles.push_back({"Good", model::style::Style{}});
  w.custom_lists.push_back({"Low", "High"});
  w.sheet_mut(0)->set_cell({2, 1}, Cell(Value(3.0), Formula::create("=1+2"), 0));
  J k = w;
  // The delimiter is stored as its character code, 59 for ';', not as a string.
  EXPECT_EQ(k["csv_delimiter"], 59);
  EXPECT_EQ(k["vba_project"], "YWJj");
  EXPECT_EQ(k["structure_password"].dump(), R"({"Legacy":33711})");
  EXPECT_EQ(k["names"][0].dump(), R"({"name":"Rate","scope":0,"formula":"=0.1","comment":"note","hidden":true})");
  EXPECT_EQ(k["cell_styles"][0][0], "Good");
  auto back = model::from_json<Workbook>(k);
  ASSERT_TRUE(back.has_value()) << back.error();
  // Comparing the JSON of the loaded workbook with the source JSON covers all the written fields
  // at once.
  EXPECT_EQ(J(*back), k);
  EXPECT_EQ(back->sheets[0]->cells, w.sheets[0]->cells);
  // After loading, the formula must give an expression as well as its text.
  ASSERT_NE(back->sheets[0]->cells.get({2, 1})->formula->expr(), nullptr);
  // Interning the default style finds the loaded entry at index 0 instead of adding another.
  EXPECT_EQ(back->styles.intern(model::style::Style{}), 0u);
  // '@' is outside the base64 alphabet. The rest of k has just loaded correctly, so this value
  // alone makes the load fail, and the failure arrives as an error result.
  k["vba_project"] = "@@";
  auto bad = model::from_json<Workbook>(k);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "invalid base64");
}

}  // namespace workbook_test
