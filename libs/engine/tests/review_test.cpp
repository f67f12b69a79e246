// Review commands through Session::run: sheet and structure protection, allow-edit
// ranges, comment stepping, notes to comments, the accessibility check and statistics.
#include "engine/command.h"
#include "model/sheet.h"
#include "test_util.h"

using namespace engine_test;

namespace {

constexpr std::string_view kWrong = "The password you supplied is not correct.";

// Looks through the serialised JSON of each entry's parameters, keys included. A secret passed
// with its quotes therefore matches a complete string and not letters inside a longer one.
bool journal_mentions(const engine::Session& s, std::string_view secret) {
  for (const auto& e : s.journal)
    if (e.params->dump().find(secret) != std::string::npos) return true;
  return false;
}

TEST(ReviewProtectSheet, PermissionsAndPasswords) {
  Agent a;
  // A permission has to be a JSON boolean: the text "yes" leaves formatCells off, while true turns
  // sort on. Selecting locked and unlocked cells is allowed without being asked for.
  a.ok("review.protectSheet", {{"formatCells", "yes"}, {"sort", true}});
  const auto& p = *a.sheet().protection;
  EXPECT_TRUE(p.select_locked && p.select_unlocked && p.sort);
  EXPECT_FALSE(p.format_cells || p.format_rows || p.insert_rows || p.delete_columns || p.autofilter);
  EXPECT_FALSE(p.password);
  // Protected without a password: protecting again replaces the record.
  a.ok("review.protectSheet", {{"password", ""}, {"autofilter", true}});
  EXPECT_TRUE(a.sheet().protection->autofilter);
  EXPECT_FALSE(a.sheet().protection->sort);
  // No password is passed and none is needed, which shows that the empty text given above was
  // taken as no password at all.
  a.ok("review.unprotectSheet");
  EXPECT_FALSE(a.sheet().protection);
  a.ok("review.unprotectSheet");  // not protected: nothing to do

  a.ok("review.protectSheet", {{"password", "s3cret"}});
  ASSERT_TRUE(a.sheet().protection->password);
  EXPECT_EQ(a.sheet().protection->password->iterated()->algorithm, "SHA-512");
  EXPECT_EQ(a.sheet().protection->password->iterated()->spin_count, 100000u);
  // Replacing the record here would let a new password overwrite the old one, so a sheet with a
  // password refuses even the protect command.
  EXPECT_EQ(a.fails("review.protectSheet"),
            "The sheet is protected with a password. Unprotect it first (Review \u203a Unprotect Sheet).");
  EXPECT_EQ(a.fails("review.unprotectSheet"), kWrong);
  EXPECT_EQ(a.fails("review.unprotectSheet", {{"password", "S3cret"}}), kWrong);
  EXPECT_EQ(a.fails("cell.set", {{"cell", "A1"}, {"input", "1"}}),
            "The cell or chart you're trying to change is on a protected sheet.");
  a.ok("review.unprotectSheet", {{"password", "s3cret"}});
  EXPECT_FALSE(a.sheet().protection);
  EXPECT_FALSE(journal_mentions(a.session, "s3cret"));
}

TEST(ReviewProtectSheet, SaltsAreFreshAndLegacyHashesCheck) {
  Agent a;
  a.ok("review.protectSheet", {{"password", "same"}});
  auto first = *a.sheet().protection->password;
  a.ok("review.unprotectSheet", {{"password", "same"}});
  a.ok("review.protectSheet", {{"password", "same"}});
  EXPECT_NE(first.iterated()->salt, a.sheet().protection->password->iterated()->salt);
  a.ok("review.unprotectSheet", {{"password", "same"}});

  // The older unsalted form is still checked.
  model::features::SheetProtection legacy;
  // The older form has a field of its own, password_hash, set here directly in the model.
  // Unprotecting must consult it when the newer password field is empty, or the wrong password
  // below would be accepted.
  legacy.password_hash = model::features::legacy_fnv_hash("old");
  a.sheet_mut().protection = legacy;
  EXPECT_EQ(a.fails("review.unprotectSheet", {{"password", "new"}}), kWrong);
  a.ok("review.unprotectSheet", {{"password", "old"}});
  // A stored hash that would take too long to check is refused, not computed.
  model::features::SheetProtection slow;
  // Ten times the allowed spin count. The refusal names the count and not a wrong password, so the
  // limit is tested before the password is compared.
  slow.password = model::password::PasswordHash(model::password::IteratedHash{"SHA-512", "AAAA", "AAAA", 10'000'000});
  a.sheet_mut().protection = slow;
  EXPECT_EQ(a.fails("review.unprotectSheet", {{"password", "x"}}),
            "the password uses a spin count of 10000000, more than the 1000000 allowed");
}

// Without `on` the command flips the current state; with it, it asks for a definite one. Turning
// protection off needs the password if one was stored.
TEST(ReviewProtectWorkbook, TogglesAndChecksThePassword) {
  Agent a;
  EXPECT_EQ(a.ok("review.protectWorkbook"), (json{{"on", true}}));
  EXPECT_FALSE(a.wb().structure_password);
  EXPECT_EQ(a.ok("review.protectWorkbook"), (json{{"on", false}}));  // no password needed
  a.ok("review.protectWorkbook", {{"on", true}, {"password", "pw"}});
  ASSERT_TRUE(a.wb().structure_password);
  const std::size_t undo = a.doc().undo.size();
  // Protection is already on, so the supplied password is neither checked nor stored: "pw" still
  // opens the structure further down.
  EXPECT_EQ(a.ok("review.protectWorkbook", {{"on", true}, {"password", "wrong"}}), (json{{"on", true}}));
  EXPECT_EQ(a.doc().undo.size(), undo);
  EXPECT_EQ(a.fails("review.protectWorkbook", {{"on", false}, {"password", "wrong"}}), kWrong);
  EXPECT_EQ(a.fails("review.protectWorkbook"), kWrong);
  EXPECT_TRUE(a.wb().protected_structure);
  EXPECT_EQ(a.ok("review.protectWorkbook", {{"password", "pw"}}), (json{{"on", false}}));
  EXPECT_FALSE(a.wb().structure_password);
  EXPECT_FALSE(journal_mentions(a.session, "\"pw\""));
}

// Shortens calls to the one command under test. run expects success and returns the reply, which
// the tests read as the list of ranges; refuse expects failure and returns the error text.
struct Ranges : Agent {
  json run(json params) { return ok("review.allowEditRanges", params); }
  std::string refuse(json params) { return fails("review.allowEditRanges", params); }
  // Builds one expected entry of the list. A range without a password is reported as unlocked;
  // password true with unlocked false is a range still waiting for its password.
  static json row(std::string title, std::string range, bool password, bool unlocked) {
    return json{{"title", title}, {"range", range}, {"password", password}, {"unlocked", unlocked}};
  }
};

TEST(ReviewEditRanges, TitlesAndDuplicates) {
  Ranges a;
  // No title is given, so the command takes the lowest free number. This one becomes Range1; the
  // third call finds 2 free and gives Range2; by the last call range3 has used up 3 despite its
  // case, so Range4 follows.
  a.run({{"action", "add"}, {"range", "A1:B2"}});
  a.run({{"action", "add"}, {"title", "range3"}, {"range", "C1"}});
  a.run({{"action", "add"}, {"range", "D1,E1:E2"}});
  auto list = a.run({{"action", "add"}, {"title", "  Budget  "}, {"range", "F1"}});
  EXPECT_EQ(list, (json{Ranges::row("Range1", "A1:B2", false, true), Ranges::row("range3", "C1", false, true),
                        Ranges::row("Range2", "D1,E1:E2", false, true), Ranges::row("Budget", "F1", false, true)}));
  EXPECT_EQ(a.run({{"action", "add"}, {"range", "G1"}}).back()["title"], "Range4");

  const std::string prefix = "invalid parameters for `review.allowEditRanges`: ";
  EXPECT_EQ(a.refuse({{"action", "add"}, {"title", "BUDGET"}}), prefix + "a range titled `BUDGET` already exists");
  EXPECT_EQ(a.refuse({{"action", "Add"}}), prefix + "unknown action `Add`");
  EXPECT_EQ(a.refuse({{"action", "modify"}}), prefix + "missing `title`");
  EXPECT_EQ(a.refuse({{"action", "delete"}, {"title", "Nope"}}), prefix + "no range titled `Nope`");
  EXPECT_EQ(a.refuse({{"action", "modify"}, {"title", "budget"}, {"newTitle", "range1"}}),
            prefix + "a range titled `range1` already exists");
  a.run({{"action", "modify"}, {"title", "range1"}, {"newTitle", "RANGE1"}});  // itself is no rival
  EXPECT_EQ(a.sheet().edit_ranges[0].title, "RANGE1");
  a.run({{"action", "modify"}, {"title", "budget"}, {"range", "H1:H9"}});
  EXPECT_EQ(a.sheet().edit_ranges[3].ranges, std::vector{rng("H1:H9")});
  a.run({{"action", "delete"}, {"title", "range3"}});
  EXPECT_EQ(a.sheet().edit_ranges.size(), 4u);
  EXPECT_EQ(a.sheet().edit_ranges[1].title, "Range2");
  // Not journalled, but undoable.
  EXPECT_TRUE(a.session.journal.empty() || a.session.journal.back().id != "review.allowEditRanges");
  a.ok("edit.undo");
  EXPECT_EQ(a.sheet().edit_ranges.size(), 5u);
}

// Protection has to be lifted before the list of ranges may change, while unlocking and listing
// work on a protected sheet. That is why the steps below keep unprotecting and protecting again.
TEST(ReviewEditRanges, PasswordsUnlockAndProtection) {
  Ranges a;
  a.run({{"action", "add"}, {"title", "Inputs"}, {"range", "B1:B5"}, {"password", "open"}});
  a.run({{"action", "add"}, {"title", "Free"}, {"range", "C1"}});
  a.ok("review.protectSheet");
  EXPECT_EQ(a.refuse({{"action", "delete"}, {"title", "Free"}}), "Unprotect the sheet to change its edit ranges.");
  EXPECT_EQ(a.run({{"action", "unlock"}, {"title", "free"}})[1]["unlocked"], true);
  EXPECT_EQ(a.run(json::object())[0], Ranges::row("Inputs", "B1:B5", true, false));
  EXPECT_EQ(a.fails("cell.set", {{"cell", "B2"}, {"input", "1"}}),
            "The range \"Inputs\" needs its password before it can be changed (Review \u203a Allow Edit Ranges).");
  EXPECT_EQ(a.refuse({{"action", "unlock"}, {"title", "Inputs"}, {"password", "Open"}}), kWrong);
  EXPECT_EQ(a.run({{"action", "unlock"}, {"title", "Inputs"}, {"password", "open"}})[0]["unlocked"], true);
  a.ok("cell.set", {{"cell", "B2"}, {"input", "1"}});
  a.ok("edit.undo");
  EXPECT_EQ(a.run(json::object())[0]["unlocked"], true);  // undo does not lock it again
  // Two unlocks succeeded but one entry is kept, as Free has no password to remember. The entry is
  // held on the document, and the undo above left it in place.
  EXPECT_EQ(a.doc().unlocked_ranges.size(), 1u);

  // Made again under the same title with another password, the range is locked again.
  a.ok("review.unprotectSheet");
  a.run({{"action", "delete"}, {"title", "Inputs"}});
  a.run({{"action", "add"}, {"title", "Inputs"}, {"range", "B1:B5"}, {"password", "other"}});
  a.ok("review.protectSheet");
  EXPECT_EQ(a.run(json::object())[1]["unlocked"], false);
  a.fails("cell.set", {{"cell", "B2"}, {"input", "2"}});
  // A new password on the same range locks it too.
  a.run({{"action", "unlock"}, {"title", "Inputs"}, {"password", "other"}});
  a.ok("review.unprotectSheet");
  // A password change has to void the earlier unlock, or someone who knew the old password could
  // go on editing.
  a.run({{"action", "modify"}, {"title", "Inputs"}, {"password", "third"}});
  EXPECT_EQ(a.run(json::object())[1]["unlocked"], false);
  a.run({{"action", "modify"}, {"title", "Inputs"}});
  EXPECT_EQ(a.run(json::object())[1]["password"], true);  // no password given: kept
  // An empty password removes the stored one, unlike leaving the parameter out.
  a.run({{"action", "modify"}, {"title", "Inputs"}, {"password", ""}});
  EXPECT_EQ(a.run(json::object())[1], Ranges::row("Inputs", "B1:B5", false, true));
  EXPECT_FALSE(journal_mentions(a.session, "third"));
}

// Title, range and password are identical on both sheets, so an unlock remembered without its
// sheet would open the second range as well.
TEST(ReviewEditRanges, UnlockIsPerSheet) {
  Ranges a;
  a.ok("home.insertSheet", {{"name", "Two"}});
  a.run({{"action", "add"}, {"sheet", 0}, {"title", "R"}, {"range", "A1"}, {"password", "p"}});
  a.run({{"action", "add"}, {"sheet", 1}, {"title", "R"}, {"range", "A1"}, {"password", "p"}});
  a.run({{"action", "unlock"}, {"sheet", 0}, {"title", "R"}, {"password", "p"}});
  EXPECT_EQ(a.run({{"sheet", 1}})[0]["unlocked"], false);
}

// Puts comments straight into the model. The threaded flag separates comments from notes, which
// share one map keyed by cell.
struct Comments : Agent {
  void put(std::size_t sheet, std::string_view cell, bool threaded) {
    model::features::Comment c;
    c.text = "x";
    c.threaded = threaded;
    sheet_mut(sheet).comments[at(cell)] = c;
  }
  // Gives the reason the command is unavailable, or nullopt when it can run. The result of
  // find_command is dereferenced unchecked, so the id must be a registered one.
  std::optional<std::string> available(std::string_view id) {
    return engine::cmd::find_command(id)->enabled(session);
  }
};

// Notes and hidden sheets are not places to step to, so the command stays unavailable until B2
// gets a threaded comment.
TEST(ReviewComments, StepsThroughThreadedCommentsOnVisibleSheets) {
  Comments a;
  a.ok("home.insertSheet", {{"name", "Sheet2"}});
  a.ok("home.insertSheet", {{"name", "Hidden"}});
  a.ok("sheet.activate", {{"sheet", 0}});
  a.put(0, "A3", false);
  EXPECT_EQ(a.available("review.nextComment"), "there are no comments in this workbook");
  a.put(2, "A1", true);
  a.ok("sheet.hide", {{"sheet", "Hidden"}});
  EXPECT_EQ(a.available("review.nextComment"), "there are no comments in this workbook");
  a.put(0, "B2", true);
  a.put(0, "A5", true);
  a.put(1, "A1", true);
  // Within a sheet the order goes by row: B2 in row 2 precedes A5 in row 5, although column A
  // comes first. After the comment on Sheet2 the fourth step wraps round to B2.
  const std::vector<json> forward = {{{"sheet", "Sheet1"}, {"cell", "B2"}}, {{"sheet", "Sheet1"}, {"cell", "A5"}},
                                     {{"sheet", "Sheet2"}, {"cell", "A1"}}, {{"sheet", "Sheet1"}, {"cell", "B2"}}};
  for (const json& want : forward) EXPECT_EQ(a.ok("review.nextComment"), want);
  EXPECT_EQ(a.doc().selection.active, at("B2"));
  EXPECT_EQ(a.ok("review.previousComment"), (json{{"sheet", "Sheet2"}, {"cell", "A1"}}));
  EXPECT_EQ(a.wb().active_sheet, 1u);
  const std::size_t undo = a.doc().undo.size();
  EXPECT_EQ(a.ok("review.previousComment"), (json{{"sheet", "Sheet1"}, {"cell", "A5"}}));
  EXPECT_EQ(a.doc().undo.size(), undo);

  // A comment on a merged cell selects the whole area; a lone comment is its own next.
  Comments b;
  b.sheet_mut().merges = {rng("C3:D4")};
  b.put(0, "C3", true);
  EXPECT_EQ(b.ok("review.nextComment")["cell"], "C3");
  EXPECT_EQ(b.doc().selection.ranges, std::vector{rng("C3:D4")});
  EXPECT_EQ(b.ok("review.nextComment")["cell"], "C3");
  EXPECT_EQ(b.ok("review.previousComment")["cell"], "C3");
}

// One note lies on a visible sheet and one on a hidden sheet, and both are converted. B3 is
// threaded already and is not counted, hence 2.
TEST(ReviewComments, ConvertNotesOnEverySheet) {
  Comments a;
  a.ok("home.insertSheet", {{"name", "Hidden"}});
  a.put(0, "A1", false);
  a.put(1, "B2", false);
  a.put(1, "B3", true);
  a.sheet_mut(0).comments[at("A1")].visible = true;
  a.ok("sheet.hide", {{"sheet", "Hidden"}});
  EXPECT_TRUE(a.available("review.nextComment"));
  EXPECT_EQ(a.ok("review.convertToComments"), (json{{"converted", 2}}));
  EXPECT_TRUE(a.sheet(0).comments.at(at("A1")).threaded);
  EXPECT_FALSE(a.sheet(0).comments.at(at("A1")).visible);
  EXPECT_TRUE(a.sheet(1).comments.at(at("B2")).threaded);
  EXPECT_EQ(a.available("review.nextComment"), std::nullopt);
  const std::size_t undo = a.doc().undo.size();
  EXPECT_EQ(a.ok("review.convertToComments"), (json{{"converted", 0}}));
  EXPECT_EQ(a.doc().undo.size(), undo);
}

// The names probe what counts as a default name: Sheet alone or followed by digits is reported,
// while Shee and the lower-case sheet1 are not.
TEST(ReviewChecks, AccessibilityIssues) {
  Agent a;
  a.ok("sheet.rename", {{"name", "Sheet12"}});
  // Position 99 is past the end and appends, so Data ends up at index 4.
  for (const char* n : {"Sheet", "Shee", "sheet1", "Data"}) a.ok("home.insertSheet", {{"name", n}, {"before", 99}});
  auto& s = a.sheet_mut(4);
  model::features::Image pic;
  pic.id = 7;
  s.images.push_back(pic);
  pic.id = 8;
  // A lone space counts as alternative text, so Picture 8 is absent from the expected list.
  pic.alt = " ";
  s.images.push_back(pic);
  s.merges = {rng("A1:B2"), rng("D1:D3")};
  EXPECT_EQ(a.ok("review.checkAccessibility"),
            (json{{{"sheet", "Sheet12"}, {"issue", "Default sheet name"}},
                  {{"sheet", "Sheet"}, {"issue", "Default sheet name"}},
                  {{"sheet", "Data"}, {"issue", "Missing alternative text"}, {"object", "Picture 7"}},
                  {{"sheet", "Data"}, {"issue", "Merged cells"}, {"count", 2}}}));
}

TEST(ReviewChecks, Statistics) {
  Agent a;
  auto empty = a.ok("review.workbookStatistics");
  EXPECT_EQ(empty["sheet"], (json{{"name", "Sheet1"}, {"endOfSheet", nullptr}, {"cellsWithData", 0}, {"tables", 0},
                                  {"formulas", 0}, {"charts", 0}, {"comments", 0}}));
  a.ok("cell.set", {{"cell", "A1"}, {"input", "5"}});
  a.ok("cell.set", {{"cell", "B2"}, {"input", "=A1*2"}});
  // The formula yields an empty text, yet the cell counts both as a formula and as a cell with
  // data.
  a.ok("cell.set", {{"cell", "C4"}, {"input", "=\"\""}});
  model::style::Style bold;
  bold.font.bold = true;
  const auto id = a.doc().workbook_mut().styles.intern(bold);
  // A style without content moves endOfSheet out to E9 but adds nothing to the sheet's
  // cellsWithData, which stays at 3 for A1, B2 and C4.
  a.sheet_mut().set_style(at("E9"), id);
  a.doc().workbook_mut().names.push_back({"N", std::nullopt, "=1", "", true});
  a.ok("home.insertSheet", {{"name", "Other"}});
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1"}});
  a.ok("sheet.activate", {{"sheet", 0}});
  auto r = a.ok("review.workbookStatistics");
  EXPECT_EQ(r["sheet"]["endOfSheet"], "E9");
  EXPECT_EQ(r["sheet"]["formulas"], 2);
  EXPECT_EQ(r["sheet"]["cellsWithData"], 3);
  EXPECT_EQ(r["workbook"], (json{{"sheets", 2}, {"cellsWithData", 5}, {"tables", 0}, {"charts", 0}, {"names", 1}}));
}

TEST(ReviewSwitches, ShowCommentsAndNotes) {
  Agent a;
  // A boolean sets the switch, so repeating it changes nothing, and leaving it out flips the
  // switch.
  EXPECT_EQ(a.ok("review.showComments", {{"on", true}}), (json{{"on", true}}));
  EXPECT_EQ(a.ok("review.showComments", {{"on", true}}), (json{{"on", true}}));
  EXPECT_EQ(a.ok("review.showComments"), (json{{"on", false}}));
  // The text "yes" is not a boolean and acts as if `on` were absent, so the same call gives true
  // and then false.
  EXPECT_EQ(a.ok("review.showAllNotes", {{"on", "yes"}}), (json{{"on", true}}));
  EXPECT_EQ(a.ok("review.showAllNotes", {{"on", "yes"}}), (json{{"on", false}}));
  EXPECT_TRUE(a.session.journal.empty());
  EXPECT_TRUE(a.doc().undo.empty());
}

}  // namespace
