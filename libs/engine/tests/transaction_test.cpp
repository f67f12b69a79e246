/*
 * Exercises the transaction that wraps every workbook edit shown here. A body writes through
 * ctx.sheet_mut and lists what it touched in ctx.changed or ctx.rows; the transaction then refuses
 * the edit or keeps it, recalculates, fits row heights and brings table headers into line. Tests
 * reach it by a named command through Session::run, by handing a lambda to edit_transaction, or by
 * calling commit and the helper functions directly. The fixtures Protected, WithArray and
 * WithTable write their starting state straight into the model, so the checks under test do not
 * apply while it is being set up.
 */
#include <cstdlib>

#include "engine/tables.h"
#include "engine/transaction.h"
#include "test_util.h"

namespace transaction_test {

using core::value::Value;
using engine::EngineError;
using engine::cmd::Ctx;
using engine_test::Agent;
using engine_test::at;
using engine_test::json;
using engine_test::rng;

// A workbook built the same way twice shares nothing, so comparing two builds
// looks at every cell.
model::workbook::Workbook big_book() {
  // Two sheets of 25,000 rows by 20 columns make a million cells. Each value is r * 20 + c, so it
  // is unique within its sheet and a cell that moved or changed shows up in a comparison.
  auto wb = model::workbook::Workbook::create();
  wb.add_sheet(model::sheet::Sheet::create("Data"));
  for (std::size_t s = 0; s < 2; ++s) {
    auto* sheet = wb.sheet_mut(s);
    for (std::uint32_t r = 0; r < 25'000; ++r)
      for (std::uint32_t c = 0; c < 20; ++c) sheet->set_value({r, c}, Value(double(r * 20 + c)));
    // A row setting and, below, a defined name give expect_same something to compare besides
    // cells; two empty lists would agree whatever an edit did to them.
    sheet->rows.set(7, {.size = 30.0f});
  }
  wb.names.push_back({"Total", std::nullopt, "Data!A1", "", false});
  return wb;
}

// Compares by content, so it also works on workbooks that share no storage. It covers cells, row
// settings, sheet names, defined names, styles and the active sheet; protection is not among them,
// which FailedCommandsChangeNothing relies on.
void expect_same(const model::workbook::Workbook& a, const model::workbook::Workbook& b) {
  // Must stop here on a mismatch, since the loop indexes both workbooks by the sheet count of the
  // first.
  ASSERT_EQ(a.sheets.size(), b.sheets.size());
  for (std::size_t i = 0; i < a.sheets.size(); ++i) {
    EXPECT_TRUE(a.sheets[i]->cells.diff(b.sheets[i]->cells).empty()) << "sheet " << i;
    EXPECT_EQ(a.sheets[i]->cells.len(), b.sheets[i]->cells.len());
    EXPECT_EQ(a.sheets[i]->rows, b.sheets[i]->rows);
    EXPECT_EQ(a.sheets[i]->name, b.sheets[i]->name);
  }
  EXPECT_EQ(a.names, b.names);
  EXPECT_EQ(a.styles, b.styles);
  EXPECT_EQ(a.active_sheet, b.active_sheet);
}

// SetUp runs before each test of the fixture, so every test gets a freshly built document and may
// damage it freely. The document is pushed into the session directly, already filled, and starts
// with no undo steps.
struct Large : ::testing::Test {
  engine::Session session;
  void SetUp() override {
    session.docs.push_back(engine::DocState::create(big_book(), std::nullopt, "Big"));
    session.active = 0;
  }
  engine::DocState& doc() { return session.docs[0]; }
};

// Two kinds of comparison work together here. Comparing the workbook handle with `before` shows
// that the document still holds the workbook it had, while expect_same against a separate build
// would also reveal a write that went through into shared storage, which the handle alone cannot
// show.
TEST_F(Large, FailedCommandsChangeNothing) {
  const auto reference = big_book();  // a separate build: nothing shared with the document
  auto before = doc().workbook;
  auto selection = doc().selection;
  // Writes 60,000 cells over many bands of both sheets, then meets an input that cannot be entered.
  json rows = json::array();
  for (int r = 0; r < 3000; ++r) {
    json row = json::array();
    for (int c = 0; c < 20; ++c) row.push_back("changed");
    rows.push_back(row);
  }
  // The input that fails comes last: 3,000 good rows starting at row 100 end at row 3099, so
  // =ABS() is meant for A3100. By then an edit entering rows in order has a great deal to throw
  // away.
  rows.push_back({"=ABS()"});
  auto r = session.run("range.setValues", {{"range", "Data!A100"}, {"values", rows}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "ABS has too few arguments. Use ABS(number)");
  EXPECT_EQ(doc().workbook, before);
  EXPECT_EQ(doc().selection, selection);
  EXPECT_TRUE(doc().undo.empty());
  expect_same(*doc().workbook, reference);

  // A body that writes and then fails, through the transaction itself.
  auto t = engine::cmd::edit_transaction(session, [](Ctx& ctx) -> std::expected<int, EngineError> {
    // Steps of 64 rows spread the writes over the whole height of the sheet, rows 0 to 24,960. The
    // body also sets a selection and records a change before it fails, so it stops with all its
    // outputs partly filled.
    for (std::uint32_t row = 0; row < 25'000; row += 64) (*ctx.sheet_mut(0))->set_value({row, 0}, Value("x"));
    ctx.selection = engine::Selection::at({5, 5});
    ctx.changed.emplace_back(0, core::addr::CellRef{0, 0});
    return std::unexpected(EngineError::msg("stop"));
  });
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().text(), "stop");
  EXPECT_EQ(doc().workbook, before);
  expect_same(*doc().workbook, reference);

  // A refused edit on a protected sheet.
  doc().workbook_mut().sheet_mut(1)->protection = model::features::SheetProtection{};
  // Taken anew because setting the protection went through workbook_mut while `before` still held
  // the old workbook, so the document's handle is no longer the earlier one.
  const auto protected_ref = doc().workbook;
  auto p = session.run("range.setValues", {{"range", "Data!A1"}, {"values", {{1, 2, 3}}}});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "The cell or chart you're trying to change is on a protected sheet.");
  EXPECT_EQ(doc().workbook, protected_ref);
  // The reference build has no protection, but expect_same does not look at it, so the contents
  // can still be compared.
  expect_same(*doc().workbook, reference);
}

// Holding `before` during the edit stands for an undo step: storage that is shared with it has to
// be copied before it is written, and the test counts how much was.
TEST_F(Large, EditCopiesOnlyWhatItWrites) {
  auto before = doc().workbook;
  // The count is static and other tests move it too, so only the difference across this one
  // command means anything.
  auto copies = model::store::CellStore::band_copies();
  auto r = session.run("cell.set", {{"cell", "Data!C3"}, {"input", "9"}});
  ASSERT_TRUE(r) << r.error();
  // One changed cell costs one band. The count is read after the whole command, so recalculation
  // and row fitting must not copy further bands either.
  EXPECT_EQ(model::store::CellStore::band_copies() - copies, 1u);
  EXPECT_EQ(doc().workbook->sheets[0], before->sheets[0]);  // the untouched sheet is shared
  EXPECT_NE(doc().workbook->sheets[1], before->sheets[1]);
  // C3 is row 2 and column 2 counted from zero, so big_book gave it 2 * 20 + 2 = 42.
  EXPECT_EQ(before->sheets[1]->value(at("C3")), Value(42.0));  // the snapshot kept its value
}

TEST(Transaction, ResultsAndSelection) {
  Agent a;
  auto r = engine::cmd::edit_transaction(a.session, [](Ctx& ctx) -> std::expected<std::string, EngineError> {
    (*ctx.sheet_mut(0))->set_value(at("B2"), Value(1.0));
    ctx.changed.emplace_back(0, at("B2"));
    ctx.selection = engine::Selection::at(at("B2"));
    return std::string("done");
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "done");
  EXPECT_EQ(a.doc().selection.a1(), "B2");
  EXPECT_EQ(a.value("B2"), Value(1.0));
  // The error of ctx.sheet_mut is handed on by the body and comes out of the transaction with its
  // text unchanged. Bodies that dereference the result at once rely on the sheet index being
  // valid.
  auto missing = engine::cmd::edit_transaction(a.session, [](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = ctx.sheet_mut(4);
    if (!s) return std::unexpected(s.error());
    return {};
  });
  EXPECT_EQ(missing.error().text(), "no such sheet");
  engine::Session none;
  // The body would succeed, so the error can only come from the transaction finding no document in
  // the session.
  EXPECT_EQ(engine::cmd::edit_transaction(none, [](Ctx&) -> std::expected<void, EngineError> { return {}; })
                .error()
                .text(),
            "no workbook open");
}

// Every record names the same cell, so the limit evidently counts entries in ctx.changed and not
// distinct rows: 200,000 entries for row 3 still fit it, one more leaves it alone. The limit
// itself is inclusive.
TEST(Transaction, RowsAreFittedOncePerRowAndOnlyBelowTheLimit) {
  struct Case {
    std::size_t records;
    bool fitted;
  } cases[] = {{1, true}, {200'000, true}, {200'001, false}};
  for (auto c : cases) {
    Agent a;
    // A 14-point font needs more than the default height, so a fitted row gets an entry in the
    // rows map and an unfitted one does not. The entry's presence is what the test reads.
    auto big = a.doc().workbook_mut().styles.derive(0, [](auto& s) { s.font.size = 14.0f; });
    auto r = engine::cmd::edit_transaction(a.session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
      (*ctx.sheet_mut(0))->set_cell(at("A3"), model::cell::Cell(Value(1.0), {}, big));
      for (std::size_t i = 0; i < c.records; ++i) ctx.changed.emplace_back(0, at("A3"));
      return {};
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(a.sheet().rows.contains(2), c.fitted) << c.records;
  }
  // Rows listed by the body are fitted without any changed cell.
  Agent a;
  auto big = a.doc().workbook_mut().styles.derive(0, [](auto& s) { s.font.size = 14.0f; });
  // Written outside a transaction, so nothing has fitted row 5 yet and the entry found later must
  // come from ctx.rows.
  a.sheet_mut().set_cell(at("A5"), model::cell::Cell(Value(1.0), {}, big));
  auto r = engine::cmd::edit_transaction(a.session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    // Entries are pairs of sheet index and zero-based row, so 4 is row 5. Listing it twice is
    // allowed.
    ctx.rows.emplace_back(0, 4);
    ctx.rows.emplace_back(0, 4);
    return {};
  });
  ASSERT_TRUE(r);
  ASSERT_TRUE(a.sheet().rows.contains(4));
  // One line grows with the font from 20 pixels at 11 points: 20 * 14 / 11 = 25.4545.
  EXPECT_NEAR(*a.sheet().rows.get(4).size, 25.4545f, 1e-3);
}

// A duration is printed in the largest unit that leaves at least one whole unit: 1,500
// microseconds become 1.5ms, while 830 stay in microseconds. The rest checks the lines a commit
// writes to stderr when profiling is on.
TEST(Transaction, ProfilingLines) {
  EXPECT_EQ(engine::cmd::profile_duration_text(std::chrono::microseconds(1500)), "1.5ms");
  EXPECT_EQ(engine::cmd::profile_duration_text(std::chrono::microseconds(830)), "830\u00b5s");
  EXPECT_EQ(engine::cmd::profile_duration_text(std::chrono::seconds(2)), "2s");
  EXPECT_EQ(engine::cmd::profile_duration_text(std::chrono::nanoseconds(12)), "12ns");
  Agent a;
  ::setenv("TALLYMOR_PROFILE", "", 1);
  testing::internal::CaptureStderr();
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1"}});
  std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("TALLYMOR_PROFILE");
  EXPECT_TRUE(err.starts_with("commit: edit ")) << err;
  auto edit = err.find(", 1 changed\n"), recalc = err.find("\ncommit: + recalc "), rows = err.find("\ncommit: + rows ");
  // The three npos checks are needed besides the order check: npos is the largest value of its
  // type, so a lost "rows" line would still compare as coming after "recalc".
  EXPECT_NE(edit, std::string::npos) << err;
  EXPECT_NE(recalc, std::string::npos) << err;
  EXPECT_NE(rows, std::string::npos) << err;
  EXPECT_TRUE(edit < recalc && recalc < rows) << err;
  // The variable has been removed by now, so the silence shows that it is looked up again for
  // later commits and not remembered from the first.
  testing::internal::CaptureStderr();
  a.ok("cell.set", {{"cell", "A1"}, {"input", "2"}});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ------------------------------------------------------------------ protection

struct Protected : Agent {
  // An engaged SheetProtection is enough to protect the sheet, even with default settings.
  Protected() { sheet_mut().protection = model::features::SheetProtection{}; }
  // Derives from style 0, whose cells are locked, and changes only that flag. Assigned to a row or
  // cell it opens it for editing on a protected sheet.
  model::style::StyleId unlocked() {
    return doc().workbook_mut().styles.derive(0, [](auto& s) { s.protection.locked = false; });
  }
  // With `password` the range carries a default PasswordHash, which is enough to mark it as
  // needing one. The tests open such a range by adding its key to unlocked_ranges, not by entering
  // a password.
  model::features::EditRange range(std::string title, std::string_view r, bool password) {
    model::features::EditRange e;
    e.title = std::move(title);
    e.ranges = {rng(r)};
    if (password) e.password = model::password::PasswordHash{};
    return e;
  }
};

TEST(Protection, LockedCellsRefuseContentChanges) {
  Protected a;
  auto before = a.doc().workbook;
  EXPECT_EQ(a.fails("cell.set", {{"cell", "A1"}, {"input", "1"}}),
            "The cell or chart you're trying to change is on a protected sheet.");
  EXPECT_EQ(a.fails("range.setValues", {{"range", "A1"}, {"values", {{1}}}}),
            "The cell or chart you're trying to change is on a protected sheet.");
  EXPECT_EQ(a.doc().workbook, before);
  // The row's unlocked style wins over the column's.
  auto open = a.unlocked();
  a.sheet_mut().rows.set(2, {.style = open});
  a.sheet_mut().cols.set(0, {.style = 0});
  a.ok("cell.set", {{"cell", "A3"}, {"input", "1"}});
  a.ok("cell.set", {{"cell", "A3"}, {"input", "1"}});  // same content again
  // A format-only change of a locked cell passes the check.
  auto r = engine::cmd::check_protection(*a.doc().workbook, [&] {
    auto copy = *a.doc().workbook;
    copy.sheet_mut(0)->set_style(at("B1"), open);
    return copy;
  }(), {});
  EXPECT_TRUE(r);
}

TEST(Protection, AllowEditRanges) {
  Protected a;
  auto& s = a.sheet_mut();
  // The ranges overlap on purpose. B2 lies in "Locked" and "Other", and the message names the
  // first of them; B5 lies in "Locked" and "Free", and the one without a password decides; C1 lies
  // in none and gets the general message.
  s.edit_ranges = {a.range("Locked", "B1:B9", true), a.range("Free", "B5:B6", false), a.range("Other", "B1:B2", true)};
  EXPECT_EQ(a.fails("cell.set", {{"cell", "B2"}, {"input", "1"}}),
            "The range \"Locked\" needs its password before it can be changed (Review \u203a Allow Edit Ranges).");
  a.ok("cell.set", {{"cell", "B5"}, {"input", "1"}});  // a range without password frees it
  EXPECT_EQ(a.fails("cell.set", {{"cell", "C1"}, {"input", "1"}}),
            "The cell or chart you're trying to change is on a protected sheet.");
  auto other_case = s.edit_ranges[0];
  other_case.title = "locked";
  // Each entry pairs a sheet name with the key from unlock_key. B3 lies in "Locked" alone, so it
  // stays closed until exactly that range's key is listed; entries that match nothing do no harm.
  a.doc().unlocked_ranges.emplace_back("Sheet1", engine::cmd::unlock_key(other_case));  // compared exactly
  a.fails("cell.set", {{"cell", "B3"}, {"input", "1"}});
  a.doc().unlocked_ranges.emplace_back("Sheet1", "Locked");  // the title alone is not the key
  a.fails("cell.set", {{"cell", "B3"}, {"input", "1"}});
  a.doc().unlocked_ranges.emplace_back("Sheet1", engine::cmd::unlock_key(a.sheet().edit_ranges[0]));
  a.ok("cell.set", {{"cell", "B3"}, {"input", "1"}});
}

// The first edit starts unprotected and ends protected, the second goes the other way, and both
// write a locked cell. Refusal therefore needs the sheet to be protected before the edit as well
// as after it.
TEST(Protection, ProtectingAndChangingInOneEditPasses) {
  Agent a;
  auto r = engine::cmd::edit_transaction(a.session, [](Ctx& ctx) -> std::expected<void, EngineError> {
    auto* s = *ctx.sheet_mut(0);
    s->protection = model::features::SheetProtection{};
    s->set_value(at("A1"), Value(1.0));
    ctx.changed.emplace_back(0, at("A1"));
    return {};
  });
  EXPECT_TRUE(r);
  r = engine::cmd::edit_transaction(a.session, [](Ctx& ctx) -> std::expected<void, EngineError> {
    auto* s = *ctx.sheet_mut(0);
    s->protection.reset();
    s->set_value(at("A1"), Value(2.0));
    ctx.changed.emplace_back(0, at("A1"));
    return {};
  });
  EXPECT_TRUE(r);
  EXPECT_EQ(a.value("A1"), Value(2.0));
}

// A cell that does not exist and one with only a style count as equal, which is what lets format
// changes through. A constant 1 and a formula with the value 1 differ, and so do equal formula
// texts when only one has an array range.
TEST(Protection, SameContent) {
  using engine::cmd::same_content;
  model::cell::Cell empty, styled(Value(), {}, 3), one(Value(1.0)), f(Value(1.0), model::cell::Formula::create("1"));
  model::cell::Cell f2(Value(5.0), model::cell::Formula::create("1")), arr(Value(1.0), model::cell::Formula::create("1", rng("A1:B2")));
  EXPECT_TRUE(same_content(nullptr, nullptr));
  EXPECT_TRUE(same_content(nullptr, &styled));
  EXPECT_FALSE(same_content(&one, nullptr));
  EXPECT_TRUE(same_content(&f, &f2));  // formula text decides, not the value
  EXPECT_FALSE(same_content(&f, &arr));
  EXPECT_FALSE(same_content(&one, &f));
  EXPECT_TRUE(same_content(&empty, &styled));
}

// ------------------------------------------------------------------ arrays

struct WithArray : Agent {
  // A legacy three-by-three array anchored at B2 as recalculation leaves it.
  WithArray() {
    auto& s = sheet_mut();
    // The range passed to Formula::create is what makes the array a legacy one; the formula in F2
    // is created without one and so counts as dynamic.
    s.set_cell(at("B2"), model::cell::Cell(Value(1.0), model::cell::Formula::create("{1,2,3}", rng("B2:D4"))));
    s.spill_ranges[at("B2")] = rng("B2:D4");
    // The anchor keeps its value in its own cell. The other eight positions have no cells, only
    // entries in spill_values, so both maps must be filled to match what recalculation would
    // leave.
    for (auto c : {"C2", "D2", "B3", "C3", "D3", "B4", "C4", "D4"}) s.spill_values[at(c)] = Value(2.0);
    // A dynamic spill beside it.
    s.set_cell(at("F2"), model::cell::Cell(Value(1.0), model::cell::Formula::create("SEQUENCE(2)")));
    s.spill_ranges[at("F2")] = rng("F2:F3");
    s.spill_values[at("F3")] = Value(2.0);
  }
};

TEST(Arrays, PartOfALegacyArrayCannotChange) {
  WithArray a;
  EXPECT_EQ(a.fails("cell.set", {{"cell", "C3"}, {"input", "5"}}), "You can't change part of an array.");
  a.ok("cell.set", {{"cell", "C3"}, {"input", ""}});  // clearing passes
  // B2 holds the formula of the whole array, so entering something there replaces the array and
  // not a part of it.
  a.ok("cell.set", {{"cell", "B2"}, {"input", "={1,2,3}"}});
  a.ok("cell.set", {{"cell", "F3"}, {"input", "9"}});  // a dynamic spill may be overwritten
}

// Every edit keeps the sheet as it was for its undo step. An edit that leaves the spills
// as they were must leave their maps shared with that step: copying them is what made
// typing beside 10,000 spills cost twenty times as much.
TEST(Arrays, EditsLeavingSpillsAloneShareThemWithTheUndoStep) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "4"}});
  // SEQUENCE(3,1,A1) with A1 = 4 spills 4, 5, 6 over B1:B3. C1 is then 15 plus the empty Y1, and
  // D1 is 6 * 2 = 12.
  a.ok("cell.set", {{"cell", "B1"}, {"input", "=SEQUENCE(3,1,A1)"}});
  a.ok("cell.set", {{"cell", "C1"}, {"input", "=SUM(B1#)+Y1"}});
  a.ok("cell.set", {{"cell", "D1"}, {"input", "=B3*2"}});
  struct Case {
    const char* cell;
    const char* input;
    bool shared;
    double sum, d1;  // C1 and D1 afterwards
  };
  // The cases run in order on one workbook and build on each other. Y1 stays 10 from the third on,
  // so with A1 = 1 the spill 1, 2, 3 gives C1 = 6 + 10 = 16 and D1 = 3 * 2 = 6.
  const Case cases[] = {
      {"Z1", "5", true, 15, 12},         // nothing reads it
      {"Z1", "", true, 15, 12},          // cleared
      {"Y1", "10", true, 25, 12},        // a reader of the spill recomputes
      {"E5", "=C1+D1", true, 25, 12},    // a new reader
      {"A1", "4", true, 25, 12},         // the array recomputes to what it spilled
      {"A1", "1", false, 16, 6},         // its values change
      {"B5", "=SEQUENCE(2)", false, 16, 6},  // a second spill
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cell) + " " + c.input);
    a.ok("cell.set", {{"cell", c.cell}, {"input", c.input}});
    // The last undo step holds the workbook as it was just before this case's edit, so it is the
    // one whose maps may be shared.
    const auto& before = *a.doc().undo.back().workbook->sheets[0];
    EXPECT_EQ(a.sheet().spill_values.shares_with(before.spill_values), c.shared);
    EXPECT_EQ(a.sheet().spill_ranges.shares_with(before.spill_ranges), c.shared);
    EXPECT_EQ(a.value("C1"), Value(c.sum));
    EXPECT_EQ(a.value("D1"), Value(c.d1));
    // Sharing must not be bought with stale values: the partial recalculation has to agree with a
    // full one on a copy.
    EXPECT_EQ(engine_test::fresh_differences(a), "");
  }
  // Undo puts back the step's spills.
  a.ok("edit.undo");
  // Undo takes back only the last case, the spill from B5. A1 is still 1, so B3 is 3.
  EXPECT_TRUE(a.sheet().spill_ranges.contains(at("B1")));
  EXPECT_FALSE(a.sheet().spill_ranges.contains(at("B5")));
  EXPECT_EQ(a.value("B3"), Value(3.0));
}

TEST(Arrays, FullRecalculationSkipsTheCheck) {
  // C3 lies inside the legacy array B2:D4, where cell.set is refused. With full_recalc set the
  // same write is committed.
  WithArray a;
  auto r = engine::cmd::edit_transaction(a.session, [](Ctx& ctx) -> std::expected<void, EngineError> {
    (*ctx.sheet_mut(0))->set_value(at("C3"), Value(5.0));
    ctx.full_recalc = true;
    return {};
  });
  EXPECT_TRUE(r);
}

// ------------------------------------------------------------------ row fitting

struct Fit : Agent {
  model::style::StyleId style(float size, bool wrap = false, bool bold = false) {
    return doc().workbook_mut().styles.derive(0, [&](auto& s) {
      s.font.size = size;
      s.align.wrap = wrap;
      s.font.bold = bold;
    });
  }
  // Gives nothing both when the row has no entry and when its entry has no size. Tests that need
  // to tell these apart ask rows.contains as well.
  std::optional<float> height(std::uint32_t row) {
    const auto* info = sheet().rows.find(row);
    if (!info) return std::nullopt;
    return info->size;
  }
  // Replaces the whole cell, style included, and calls auto_row_height itself. No transaction is
  // involved, so there is no recalculation and only this row is fitted.
  void put(std::string_view cell, Value v, model::style::StyleId st) {
    auto& wb = doc().workbook_mut();
    wb.sheet_mut(0)->set_cell(at(cell), model::cell::Cell(std::move(v), {}, st));
    engine::cmd::auto_row_height(wb, 0, at(cell).row);
  }
};

TEST(RowFit, Heights) {
  struct Case {
    const char* text;
    float size;
    bool wrap;
    std::optional<float> height;
  } cases[] = {
      {"plain", 11, false, std::nullopt},
      {"a\nb", 11, false, 41.0f},
      {"a\nb\nc", 11, false, 59.0f},
      {"a\n", 11, false, std::nullopt},
      {"x", 14, false, 20.0f * 14 / 11},
      {"x", 12, false, 22.0f},
      {"x", 20, false, 20.0f * 20 / 11},
      {"a\nb", 12, false, 45.0f},
  };
  for (const auto& c : cases) {
    Fit a;
    a.put("A1", Value(c.text), a.style(c.size, c.wrap));
    if (c.height) {
      ASSERT_TRUE(a.height(0)) << c.text << " " << c.size;
      EXPECT_NEAR(*a.height(0), *c.height, 1e-3) << c.text << " " << c.size;
    } else {
      EXPECT_FALSE(a.sheet().rows.contains(0)) << c.text << " " << c.size;
    }
  }
  Fit a;
  std::string thirty(29, 'a');
  std::string lines;
  for (int i = 0; i < 30; ++i) lines += i ? "\nx" : "x";
  a.put("A1", Value(lines), a.style(11));
  // Thirty lines need 30 * 17.893 + 5 = 541.8, rounded up to 542. A line more would need 560, so
  // the 546 below is the upper limit.
  EXPECT_EQ(*a.height(0), 542.0f);
  a.put("A1", Value(lines + "\ny"), a.style(11));
  EXPECT_EQ(*a.height(0), 546.0f);
}

TEST(RowFit, WrappingAndHiddenColumns) {
  Fit a;
  // A 64-pixel column holds 62 whole pixels of text; "m" takes 12 at 11 points, so the
  // grid and paper break "mmmmmmmmmm" into two lines of five.
  a.put("A1", Value("mmmmmmmmmm"), a.style(11, true));
  // Five letters take 60 of the 62 pixels and a sixth would need 72.
  EXPECT_EQ(*a.height(0), 41.0f);
  // At 20 points "mm" takes 42 pixels: no two fit side by side, three lines.
  a.put("A2", Value("mm mm mm"), a.style(20, true));
  // Three lines of 32.53 pixels plus 5 make 102.6, rounded up to 103.
  EXPECT_EQ(*a.height(1), std::ceil(20 * 4.f / 3 * 1.22f * 3 + 5));
  // A hidden column shows nothing: a single letter stays one line.
  a.sheet_mut().cols.set(1, {.hidden = true});
  a.put("B3", Value("W"), a.style(11, true));
  EXPECT_FALSE(a.height(2));
  // A number too wide for a wrapping cell stays one line: the row keeps its height.
  a.put("A4", Value(1234567890123.0), a.style(11, true));
  EXPECT_FALSE(a.sheet().rows.contains(3));
}

TEST(RowFit, ShrinksBackAndKeepsOtherSettings) {
  Fit a;
  auto big = a.style(14);
  a.put("A1", Value(1.0), big);
  EXPECT_NEAR(*a.height(0), 25.4545f, 1e-3);
  a.put("A1", Value(), big);  // the blank keeps its 14-point style
  EXPECT_NEAR(*a.height(0), 25.4545f, 1e-3);
  // With the default style nothing asks for a special height, and the entry holds no other
  // setting, so it is removed altogether.
  a.put("A1", Value(), 0);
  EXPECT_FALSE(a.sheet().rows.contains(0));
  a.put("B1", Value(), a.style(24));
  EXPECT_NEAR(*a.height(0), 20.0f * 24 / 11, 1e-3);

  a.sheet_mut().rows.set(3, {.outline = 2});
  a.put("A4", Value("a\nb"), 0);
  EXPECT_EQ(*a.height(3), 41.0f);
  // Back to one line the row loses its size, but the entry must survive because it also holds the
  // outline level.
  a.put("A4", Value("a"), 0);
  ASSERT_TRUE(a.sheet().rows.contains(3));
  EXPECT_FALSE(a.height(3));
  EXPECT_EQ(a.sheet().rows.get(3).outline, 2);

  // A height marked custom is the user's and fitting leaves it alone, although three lines would
  // need 59 pixels.
  a.sheet_mut().rows.set(5, {.size = 15.0f, .custom = true});
  a.put("A6", Value("a\nb\nc"), 0);
  EXPECT_EQ(*a.height(5), 15.0f);
}

TEST(RowFit, ThroughCellSet) {
  Agent a;
  a.ok("cell.set", {{"cell", "A2"}, {"input", "one\ntwo"}});
  ASSERT_TRUE(a.sheet().rows.contains(1));
  EXPECT_EQ(*a.sheet().rows.get(1).size, 41.0f);
  // The row may keep an entry after this, as long as that entry has no size.
  a.ok("cell.set", {{"cell", "A2"}, {"input", ""}});
  // The cell keeps its wrapping style, but holds nothing to measure.
  EXPECT_FALSE(a.sheet().rows.contains(1) && a.sheet().rows.get(1).size);
}

// ------------------------------------------------------------------ table headers

struct WithTable : Agent {
  // The header cells have to hold the same texts as the column names, or the first edit would
  // already find them out of step. E1 and E2 refer to the table from outside, A2 from inside it
  // and without its name.
  WithTable() {
    auto& s = sheet_mut();
    model::features::Table t;
    t.id = 1;
    t.name = "Table1";
    t.range = rng("A1:C4");
    t.header_row = true;
    t.columns = {{"Sales"}, {"Amount"}, {"Qty"}};
    s.tables.push_back(t);
    s.set_value(at("A1"), Value("Sales"));
    s.set_value(at("B1"), Value("Amount"));
    s.set_value(at("C1"), Value("Qty"));
    s.set_cell(at("E1"), model::cell::Cell(Value(), model::cell::Formula::create("SUM(Table1[Sales])")));
    s.set_cell(at("A2"), model::cell::Cell(Value(), model::cell::Formula::create("[@Sales]*2")));
    s.set_cell(at("E2"), model::cell::Cell(Value(), model::cell::Formula::create("SUM(table1[Qty])")));
  }
  std::string column(std::size_t i) { return sheet().tables[0].columns[i].name; }
  std::string formula(std::string_view c) { return cell(c)->formula->text(); }
};

// Only references to the renamed column are rewritten. The short form in A2 follows because the
// cell lies in the table; E2 names another column and keeps its text, lower-case table name
// included.
TEST(TableHeaders, RenamesFollowIntoFormulas) {
  WithTable a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "Revenue"}});
  EXPECT_EQ(a.column(0), "Revenue");
  EXPECT_EQ(a.formula("E1"), "SUM(Table1[Revenue])");
  EXPECT_EQ(a.formula("A2"), "[@Revenue]*2");
  EXPECT_EQ(a.formula("E2"), "SUM(table1[Qty])");
}

TEST(TableHeaders, UniqueNamesBlankHeadersAndNumbers) {
  WithTable a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "amount"}});
  // Names are compared without regard to case, so "amount" clashes with "Amount" and gets a
  // suffix. The adjusted name is written back into the cell, as are the positional name for a
  // blank header and the text form of a number.
  EXPECT_EQ(a.column(0), "amount2");
  EXPECT_EQ(a.value("A1"), Value("amount2"));
  a.ok("cell.set", {{"cell", "C1"}, {"input", ""}});
  EXPECT_EQ(a.column(2), "Column3");
  EXPECT_EQ(a.value("C1"), Value("Column3"));
  a.ok("cell.set", {{"cell", "B1"}, {"input", "2024"}});
  EXPECT_EQ(a.column(1), "2024");
  EXPECT_EQ(a.value("B1"), Value("2024"));
}

TEST(TableHeaders, CaseOnlyChangeKeepsFormulas) {
  WithTable a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "sales"}});
  EXPECT_EQ(a.column(0), "sales");
  // The old reference still finds the column because case does not matter, so its text is left as
  // it was.
  EXPECT_EQ(a.formula("E1"), "SUM(Table1[Sales])");
}

// All three headers change to the same text in one edit. They are resolved from left to right: the
// first keeps "Name", and each later one takes the next free number.
TEST(TableHeaders, SuffixCountersContinueWithinOneRun) {
  WithTable a;
  auto r = engine::cmd::edit_transaction(a.session, [](Ctx& ctx) -> std::expected<void, EngineError> {
    auto* s = *ctx.sheet_mut(0);
    for (auto c : {"A1", "B1", "C1"}) {
      s->set_value(at(c), Value("Name"));
      ctx.changed.emplace_back(0, at(c));
    }
    return {};
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(a.column(0), "Name");
  EXPECT_EQ(a.column(1), "Name2");
  EXPECT_EQ(a.column(2), "Name3");
}

}  // namespace transaction_test

namespace transaction_test {

// Calling commit with a document bypasses the session. The body's result and its write come
// through as in edit_transaction, but the table's column keeps its old name, so a caller that
// changes headers this way must update the columns itself.
TEST(Transaction, CommitOnAGivenDocumentSkipsHeaderSync) {
  WithTable a;
  auto& doc = a.doc();
  auto r = engine::cmd::commit(doc, [](Ctx& ctx) -> std::expected<int, EngineError> {
    (*ctx.sheet_mut(0))->set_value(at("A1"), Value("Renamed"));
    ctx.changed.emplace_back(0, at("A1"));
    ctx.full_recalc = true;
    return 7;
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 7);
  EXPECT_EQ(a.value("A1"), Value("Renamed"));
  EXPECT_EQ(a.column(0), "Sales");  // not synchronised by commit
}

}  // namespace transaction_test
