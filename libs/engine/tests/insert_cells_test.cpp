// Notes and comments, links, symbols and sparklines as an agent adds them.
#include "test_util.h"

namespace insert_cells_test {

using engine_test::Agent;
using engine_test::at;
using engine_test::json;
using model::features::Comment;

// Gives null both when nothing was requested and when the latest request is of another kind. The
// pointer refers into the session's own list, so use it before running another command.
const engine::UiRequest::OpenDialog* last_dialog(const engine::Session& s) {
  if (s.ui_requests.empty()) return nullptr;
  return std::get_if<engine::UiRequest::OpenDialog>(&s.ui_requests.back().v);
}

// Notes and comments share one map per sheet, so this finds either. The result points into that
// map and is null for a cell without a record; fetch it again after each command, since a command
// may replace or remove the record.
const Comment* comment(Agent& a, std::string_view cell, std::size_t sheet = 0) {
  auto it = a.sheet(sheet).comments.find(at(cell));
  return it == a.sheet(sheet).comments.end() ? nullptr : &it->second;
}

// ------------------------------------------------------------ notes and comments

TEST(Comments, NewNoteAtTheActiveCellByThePreferencesUser) {
  Agent a;
  a.ok("selection.set", {{"range", "C5"}});
  // Kept after the selection is set, so the comparison after the undo covers the note alone.
  auto before = a.doc().workbook;
  EXPECT_EQ(a.ok("review.newNote"), (json{{"cell", "C5"}}));
  const Comment* c = comment(a, "C5");
  ASSERT_NE(c, nullptr);
  // The first flag tells the two kinds apart: false for a note, true for a comment made by
  // `review.newComment`. With no author given, the name comes from the preferences.
  EXPECT_EQ(*c, (Comment{"Tallymor User", "", {}, false, false, false, {}}));
  a.ok("edit.undo");
  EXPECT_EQ(a.doc().workbook, before);
  a.session.prefs.user_name = "Ada";
  a.ok("review.newComment", {{"cell", "B2"}, {"text", "look"}});
  EXPECT_EQ(*comment(a, "B2"), (Comment{"Ada", "look", {}, true, false, false, {}}));
  // A text that is not a string counts as empty instead of being refused, and a given author wins
  // over the preferences.
  a.ok("review.newNote", {{"cell", "B3"}, {"text", 5}, {"author", "Bo"}});
  EXPECT_EQ(comment(a, "B3")->text, "");
  EXPECT_EQ(comment(a, "B3")->author, "Bo");
}

TEST(Comments, ANewRecordReplacesTheOldOne) {
  Agent a;
  a.ok("review.newNote", {{"cell", "A1"}, {"text", "n"}});
  // Replies are accepted on a plain note too; the cell only needs to have a record.
  a.ok("review.replyComment", {{"cell", "A1"}, {"text", "r"}, {"author", "Cy"}});
  a.ok("review.showNote", {{"cell", "A1"}});
  EXPECT_EQ(comment(a, "A1")->replies, (std::vector<std::pair<std::string, std::string>>{{"Cy", "r"}}));
  EXPECT_TRUE(comment(a, "A1")->visible);
  a.ok("review.newComment", {{"cell", "A1"}, {"text", "t"}});
  // The new record starts afresh: the reply and the visible flag set above are gone, not carried
  // over.
  EXPECT_EQ(*comment(a, "A1"), (Comment{"Tallymor User", "t", {}, true, false, false, {}}));
}

TEST(Comments, ReplyResolveShow) {
  Agent a;
  // Only the reply is refused on an empty cell. Resolving and showing succeed there but must not
  // create a record.
  EXPECT_EQ(a.fails("review.replyComment", {{"cell", "D4"}, {"text", "x"}}), "There's no comment in this cell.");
  a.ok("review.resolveComment", {{"cell", "D4"}});
  a.ok("review.showNote", {{"cell", "D4"}});
  EXPECT_TRUE(a.sheet().comments.empty());
  a.ok("review.newComment", {{"cell", "D4"}});
  a.ok("review.resolveComment", {{"cell", "D4"}});
  EXPECT_TRUE(comment(a, "D4")->resolved);
  a.ok("review.resolveComment", {{"cell", "D4"}, {"resolved", false}});
  EXPECT_FALSE(comment(a, "D4")->resolved);
  // A value that is not a boolean is ignored, so the default of true applies and the comment is
  // resolved again.
  a.ok("review.resolveComment", {{"cell", "D4"}, {"resolved", "no"}});
  EXPECT_TRUE(comment(a, "D4")->resolved);
  // Showing is a switch, not a setter: the first call makes the note visible and the second hides
  // it.
  a.ok("review.showNote", {{"cell", "D4"}});
  a.ok("review.showNote", {{"cell", "D4"}});
  EXPECT_FALSE(comment(a, "D4")->visible);
}

TEST(Comments, DeleteRemovesOnlyThoseInTheRanges) {
  Agent a;
  // B10 is the far corner of the range deleted below and must go; C1 lies one column outside it
  // and A11 one row outside.
  for (const char* cell : {"A1", "B10", "C1", "A11"}) a.ok("review.newNote", {{"cell", cell}});
  a.ok("review.newComment", {{"cell", "B5"}});
  a.ok("review.deleteComment", {{"range", "A1:B10"}});
  std::vector<core::addr::CellRef> left;
  for (const auto& [cell, _] : a.sheet().comments) left.push_back(cell);
  // The order is compared as well: C1 in row 1 comes before A11 in row 11, which an order by
  // column first would reverse.
  EXPECT_EQ(left, (std::vector{at("C1"), at("A11")}));
  a.ok("selection.set", {{"range", "C1:C2"}});
  // Without a range the selection is used. C1:C2 takes away C1 and leaves A11.
  a.ok("review.deleteComment");
  EXPECT_EQ(a.sheet().comments.size(), 1u);
}

TEST(Comments, AnotherSheetThroughTheCellPrefix) {
  Agent a;
  a.ok("home.insertSheet", {{"before", 1}});
  // The first sheet is made active so that only the prefix can send the note to the second one.
  a.ok("sheet.activate", {{"sheet", 0}});
  const std::string other = a.wb().sheets[1]->name;
  a.ok("review.newNote", {{"cell", other + "!B2"}, {"text", "there"}});
  EXPECT_EQ(comment(a, "B2", 1)->text, "there");
  EXPECT_TRUE(a.sheet().comments.empty());
  EXPECT_NE(a.fails("review.newNote", {{"cell", "nonsense"}}), "");
}

// ------------------------------------------------------------ links

TEST(Links, EmptyCellShowsTheTargetInTheLinkLook) {
  Agent a;
  a.ok("selection.set", {{"range", "B2"}});
  auto before = a.doc().workbook;
  // With no text given, an empty cell takes the target as its value. The reply is a JSON null.
  EXPECT_EQ(a.ok("insert.link", {{"target", "https://example.org"}, {"tooltip", "go"}}), json());
  EXPECT_EQ(a.value("B2").as_text(), "https://example.org");
  const auto& style = a.wb().styles.get(a.cell("B2")->style);
  EXPECT_EQ(style.font.color, model::style::Color::theme(10, 0));
  EXPECT_EQ(style.font.underline, model::style::Underline::Single);
  // The link look sets colour and underline; the font name is still Calibri.
  EXPECT_EQ(style.font.name, "Calibri");
  EXPECT_EQ(a.sheet().hyperlinks.at(at("B2")), (model::features::Hyperlink{"https://example.org", "go"}));
  a.ok("edit.undo");
  EXPECT_EQ(a.doc().workbook, before);
}

TEST(Links, ValuesStayTextReplaces) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "42"}});
  a.ok("cell.set", {{"cell", "A2"}, {"input", "=A1*2"}});
  // Bold is set before the link is added, to show that the link look is laid over the cell's style
  // and does not replace it.
  a.ok("home.bold", {{"range", "A1"}});
  a.ok("insert.link", {{"cell", "A1"}, {"target", "Sheet1!C3"}});
  EXPECT_EQ(a.value("A1").as_number(), 42);
  EXPECT_TRUE(a.wb().styles.get(a.cell("A1")->style).font.bold);
  // A given text overwrites whatever the cell holds, so the formula in A2 goes as well as its
  // value.
  a.ok("insert.link", {{"cell", "A2"}, {"target", "mailto:x@y.z"}, {"text", "Go"}});
  EXPECT_EQ(a.value("A2").as_text(), "Go");
  EXPECT_FALSE(a.cell("A2")->formula);
  // An explicitly empty text still leaves a text cell behind; only the kind of value is checked
  // here.
  a.ok("insert.link", {{"cell", "A3"}, {"target", "t"}, {"text", ""}});
  ASSERT_NE(a.cell("A3"), nullptr);
  EXPECT_TRUE(a.value("A3").is_text());
  a.ok("insert.link", {{"cell", "A1"}, {"target", "u"}});
  EXPECT_EQ(a.sheet().hyperlinks.at(at("A1")), (model::features::Hyperlink{"u", std::nullopt}));
}

TEST(Links, RemoveAndDialog) {
  Agent a;
  a.ok("insert.link", {{"cell", "A1"}, {"target", "https://a.b"}});
  a.ok("insert.link", {{"cell", "A1"}, {"remove", true}});
  EXPECT_TRUE(a.sheet().hyperlinks.empty());
  // Removing a link leaves the cell's text, even though the link put it there.
  EXPECT_EQ(a.value("A1").as_text(), "https://a.b");
  a.ok("insert.link", {{"cell", "C1"}, {"remove", true}});
  // Counted after removing a link from C1, which has none and is accepted quietly, so that only
  // the calls below are measured.
  const auto requests = a.session.ui_requests.size();
  EXPECT_EQ(a.ok("insert.link"), json());
  EXPECT_EQ(a.session.ui_requests.size(), requests + 1);
  ASSERT_NE(last_dialog(a.session), nullptr);
  EXPECT_EQ(last_dialog(a.session)->dialog, "insertLink");
  EXPECT_EQ(*last_dialog(a.session)->params, json::object());
  // The string is not a boolean, so this is no removal; with no target either, it asks for the
  // dialog a second time.
  a.ok("insert.link", {{"remove", "yes"}});
  EXPECT_EQ(a.session.ui_requests.size(), requests + 2);
}

// ------------------------------------------------------------ symbols

TEST(Symbols, AppendedToTheActiveCell) {
  struct Case {
    const char* input;
    const char* ch;
    json value;  // the value afterwards
    const char* formula;
  };
  // The symbol is added to what the user would edit, not to the shown result: `=1+1` with `0`
  // becomes `=1+10` and gives 11, not 20. Numbers are read anew, so 12 and 3 make the number 123,
  // while an apostrophe entry stays text even when it looks like a formula.
  const Case cases[] = {
      {"abc", "\u20ac", "abc\u20ac", ""},
      {"", "\u00a9", "\u00a9", ""},
      {"'12", "%", "12%", ""},  // a text stays a text
      {"'=x", "y", "=xy", ""},
      {"=1+1", "0", 11, "1+10"},
      {"12", "3", 123, ""},
  };
  for (const auto& c : cases) {
    Agent a;
    a.ok("selection.set", {{"range", "B2"}});
    // An empty input is skipped so that the symbol meets a cell never written to.
    if (*c.input) a.ok("cell.set", {{"cell", "B2"}, {"input", c.input}});
    auto before = a.doc().workbook;
    a.ok("insert.symbol", {{"char", c.ch}});
    auto v = a.value("B2");
    // A wrong kind of value still fails readably: a non-text shows its display form, and a
    // non-number becomes -1, which no case expects.
    if (c.value.is_string())
      EXPECT_EQ(v.is_text() ? std::string(v.as_text()) : v.display(), c.value.get<std::string>()) << c.input;
    else
      EXPECT_EQ(v.is_number() ? v.as_number() : -1, c.value.get<double>()) << c.input;
    const auto* cell = a.cell("B2");
    EXPECT_EQ(cell && cell->formula ? cell->formula->text() : "", c.formula) << c.input;
    a.ok("edit.undo");
    EXPECT_EQ(a.doc().workbook, before) << c.input;
  }
}

// ------------------------------------------------------------ sparklines

TEST(Sparklines, OnePerCellLastOneWins) {
  Agent a;
  a.ok("insert.sparkline", {{"range", "B2:M2"}, {"location", "N2"}});
  ASSERT_EQ(a.sheet().sparklines.size(), 1u);
  // With no type or markers given, the result is a line in theme colour 4 without markers.
  EXPECT_EQ(a.sheet().sparklines[0],
            (model::features::Sparkline{at("N2"), "B2:M2", model::features::SparklineKind::Line,
                                        model::style::Color::theme(4, 0), false}));
  a.ok("insert.sparkline", {{"range", "B3:M3"}, {"location", "N3"}, {"type", "winLoss"}, {"markers", true}});
  // Adding at N2 again removes the old sparkline and appends the new one, so N3 moves to index 0
  // and N2 ends up at index 1.
  a.ok("insert.sparkline", {{"range", "B2:M2"}, {"location", "N2"}, {"type", "column"}});
  ASSERT_EQ(a.sheet().sparklines.size(), 2u);
  EXPECT_EQ(a.sheet().sparklines[0].kind, model::features::SparklineKind::WinLoss);
  EXPECT_TRUE(a.sheet().sparklines[0].markers);
  EXPECT_EQ(a.sheet().sparklines[1].kind, model::features::SparklineKind::Column);
  // Type names must match in case and markers must be a real boolean; otherwise the defaults apply
  // and nothing is refused.
  a.ok("insert.sparkline", {{"range", "X"}, {"location", "A9"}, {"type", "winloss"}, {"markers", "true"}});
  EXPECT_EQ(a.sheet().sparklines[2].kind, model::features::SparklineKind::Line);
  EXPECT_FALSE(a.sheet().sparklines[2].markers);
}

TEST(Sparklines, Refusals) {
  Agent a;
  a.ok("home.insertSheet", {{"before", 1}});
  a.ok("sheet.activate", {{"sheet", 0}});
  const std::string other = a.wb().sheets[1]->name;
  // A range of the wrong type is reported as missing, unlike the type and markers above, which
  // fall back to defaults.
  EXPECT_EQ(a.fails("insert.sparkline", {{"range", 5}, {"location", "N2"}}),
            "invalid parameters for `insert.sparkline`: missing `range`");
  EXPECT_EQ(a.fails("insert.sparkline", {{"range", "B2:M2"}}),
            "invalid parameters for `insert.sparkline`: missing `location`");
  // The location must lie on the active sheet. Only part of the message is compared.
  EXPECT_NE(a.fails("insert.sparkline", {{"range", "B2:M2"}, {"location", other + "!N2"}}).find("names a sheet other"),
            std::string::npos);
  EXPECT_TRUE(a.sheet().sparklines.empty());
}

}  // namespace insert_cells_test
