// Long cell texts: every import cuts them at 32,767 characters with one report line,
// and the read command and text exports stop at their stated sizes.
#include <algorithm>
#include <functional>

#include "core/text.h"
#include "engine/display.h"
#include "engine/io.h"
#include "engine/io_html.h"
#include "test_util.h"
#include "xlsx/import_limits.h"
#include "xlsx_book_util.h"

namespace long_text_test {

using engine_test::Agent;
using engine_test::json;

// One shared string of 1,048,576 characters in 11,997 cells (A1:I1333), as real files hold.
std::string long_shared_string_book() {
  // Every cell refers to shared string 0, so a small file unfolds to 11,997 long texts. Even after
  // cutting they come to 393,105,699 characters, far over the bounds checked in the test below.
  std::string sheet;
  for (int r = 1; r <= 1'333; ++r) {
    sheet += "<row r=\"" + std::to_string(r) + "\">";
    // Column names are made from a single character, which works only up to Z; nine columns are
    // enough here.
    for (char col = 'A'; col <= 'I'; ++col)
      sheet += std::string("<c r=\"") + col + std::to_string(r) + "\" t=\"s\"><v>0</v></c>";
    sheet += "</row>";
  }
  return engine_test::xlsx_book(
      sheet, {{"sharedStrings", "sharedStrings.xml", "<sst><si><t>" + std::string(1'048'576, 'x') + "</t></si></sst>"},
              {"styles", "styles.xml", "<styleSheet/>"}});
}

// Follows one oversized book from import through reading, export and the clipboard, which handle
// too much text in different ways: the import cuts, the read and the exports refuse, and the
// clipboard keeps what fits.
TEST(LongTexts, OpenedCutAndReadsAndExportsBounded) {
  Agent a;
  auto opened = a.ok("file.open", {{"name", "long.xlsx"}, {"base64", engine::io::base64_encode(long_shared_string_book())}});
  ASSERT_TRUE(opened.contains("warnings")) << opened.dump().substr(0, 400);
  // The array has exactly one entry although 11,997 cells were cut, so the warning is given once
  // per import and not per cell.
  EXPECT_EQ(opened["warnings"], json::array({std::string(xlsx::import::kCutTextWarning)}));
  EXPECT_EQ(a.value("A1").as_text(), std::string(32'767, 'x'));
  EXPECT_EQ(a.value("I1333").as_text().size(), 32'767u);

  // 11,997 texts of 32,767 characters: more than one read hands back.
  EXPECT_EQ(a.fails("sheet.read"), "invalid parameters for `sheet.read`: values larger than 64 MB of text; read it in parts");
  // Four cells hold 131,068 characters, well within the bound, so the refusal above concerns the
  // size of the answer and not the sheet.
  auto part = a.ok("sheet.read", {{"range", "A1:B2"}});
  EXPECT_EQ(part["values"][1][1].get<std::string>().size(), 32'767u);

  // The text exports refuse before passing their size instead of building it all.
  auto csv = engine::io::sheet_csv(a.wb(), 0, ',', 1 << 20);
  // The bound passed in is 1,048,576 bytes. Three rows of nine texts fit, and the fourth goes past
  // it, so the refusal can come long before the last row.
  ASSERT_FALSE(csv);
  EXPECT_EQ(csv.error().text(), "This sheet can't be saved as text: the text comes to more than 1 MB. Save it as a workbook (.xlsx).");
  EXPECT_FALSE(engine::io::to_html(a.wb(), 0, 1 << 20));

  // The clipboard's text keeps whole rows up to its bound.
  auto clip = engine::display::range_text(a.wb(), 0, *core::addr::RangeRef::parse("A1:I1333"));
  EXPECT_TRUE(clip.truncated);
  EXPECT_LE(clip.text.size(), engine::display::kClipboardTextBytes);
  // A row is nine texts, eight tabs and a line end, 294,912 bytes in all. A size that is a
  // multiple of this shows that no row was cut in the middle.
  EXPECT_EQ(clip.text.size() % (9 * 32'767 + 8 + 1), 0u);
}

TEST(LongTexts, DelimitedTextImportCutsFields) {
  const std::string field(40'000, 'q');
  // One long field ends at a line break and the other at a comma, so cutting is tried with both
  // ways of ending a field.
  auto opened = engine::io::open_plain("long.csv", "a," + field + "\n" + field + ",b\n");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->report.warnings, std::vector<std::string>{std::string(xlsx::import::kCutTextWarning)});
  const auto& s = *opened->workbook.sheets[0];
  EXPECT_EQ(s.value({0, 1}).as_text(), std::string(32'767, 'q'));
  EXPECT_EQ(s.value({1, 0}).as_text(), std::string(32'767, 'q'));
  // The 7,233 characters past the limit are dropped and not carried into the next cell, so "b"
  // keeps its own column.
  EXPECT_EQ(s.value({1, 1}).as_text(), "b");

  auto plain = engine::io::open_plain("short.csv", "a,b\n");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->report.warnings.empty());
}

// Typed, pasted, filled, replaced and imported text is cut where the imports cut it, by
// characters (not bytes), with the imports' warning in the command's result; a text that
// ends up exactly at the limit is kept whole and warns of nothing.
TEST(LongTexts, EveryRoadIntoACellCutsWithTheImportsWarning) {
  // Each "é" is one character of two bytes. A cut that counted bytes would keep only about half as
  // many characters and, at an odd count, split the last one.
  std::string e_acute;
  for (int i = 0; i < 40'000; ++i) e_acute += "\xC3\xA9";
  const json warned = json::array({std::string(xlsx::import::kCutTextWarning)});
  // The road is a function that takes the text and returns the command's result. The field "added"
  // lets the second half of the test choose a text that lands exactly on the limit.
  struct Case {
    const char* what;
    std::function<json(Agent&, const std::string&)> run;
    const char* cell;
    std::size_t added = 0;  // characters the road puts before the given text
  };
  const Case cases[] = {
      {"cell.set", [](Agent& a, const std::string& t) { return a.ok("cell.set", {{"cell", "B2"}, {"input", t}}); }, "B2"},
      {"cell.set value", [](Agent& a, const std::string& t) { return a.ok("cell.set", {{"cell", "B2"}, {"value", t}}); },
       "B2"},
      {"cell.set with an apostrophe",
       [](Agent& a, const std::string& t) { return a.ok("cell.set", {{"cell", "B2"}, {"input", "'" + t}}); }, "B2"},
      {"cell.set in a text-formatted cell",
       [](Agent& a, const std::string& t) {
         // The text format has to be set before the input, because it changes how the input is
         // taken: as it stands, without looking for a number or formula.
         a.ok("home.numberFormat", {{"range", "B2"}, {"format", "@"}});
         return a.ok("cell.set", {{"cell", "B2"}, {"input", t}});
       },
       "B2"},
      {"range.setValues",
       [](Agent& a, const std::string& t) { return a.ok("range.setValues", {{"range", "A1"}, {"values", {{1, t}}}}); },
       "B1"},
      {"range.fill",
       [](Agent& a, const std::string& t) { return a.ok("range.fill", {{"range", "B1:B3"}, {"input", t}}); }, "B3"},
      {"paste of text",
       [](Agent& a, const std::string& t) { return a.ok("edit.paste", {{"at", "C1"}, {"text", "x\t" + t + "\n"}}); },
       "D1"},
      {"paste of text with its HTML",
       [](Agent& a, const std::string& t) {
         return a.ok("edit.paste", {{"at", "C1"}, {"text", t}, {"html", "<table><tr><td>" + t + "</td></tr></table>"}});
       },
       "C1"},
      {"paste of a formula that does not parse",
       [](Agent& a, const std::string& t) { return a.ok("edit.paste", {{"at", "C1"}, {"text", "=\"" + t}}); }, "C1",
       2},
      {"replace",
       [](Agent& a, const std::string& t) {
         // Only the "q" of "Zq" is replaced, so "Z" stays in front and takes one of the 32,767
         // characters.
         a.ok("cell.set", {{"cell", "E5"}, {"input", "Zq"}});
         return a.ok("edit.replace", {{"what", "q"}, {"with", t}});
       },
       "E5", 1},
      {"link text",
       [](Agent& a, const std::string& t) {
         return a.ok("insert.link", {{"cell", "B2"}, {"target", "https://example.com"}, {"text", t}});
       },
       "B2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // A new agent for each half keeps cells and formats from one road out of the next.
      Agent a;
      const json r = c.run(a, e_acute);
      ASSERT_TRUE(r.is_object()) << r.dump().substr(0, 200);
      // A missing "warnings" key gives null here, which fails the comparison instead of throwing.
      // This works only on an object, hence the assertion before it.
      EXPECT_EQ(r.value("warnings", json()), warned);
      const std::string got(a.value(c.cell).as_text());
      EXPECT_EQ(core::text::char_count(got), 32'767u);
      // The ending has to be a whole two-byte character, which shows that the cut did not fall
      // inside one.
      EXPECT_TRUE(got.ends_with("\xC3\xA9")) << got.substr(0, 20);
    }
    {
      Agent a;
      // For the replace case this gives 32,766 letters, and with the "Z" in front the cell holds
      // exactly 32,767, the longest text that passes without a warning.
      const json r = c.run(a, std::string(32'767 - c.added, 'k'));
      EXPECT_FALSE(r.is_object() && r.contains("warnings"));
      EXPECT_EQ(a.value(c.cell).as_text().size(), 32'767u);
    }
  }
  // Data brought into a new sheet: a JSON text of 40,000 characters.
  Agent a;
  const json r = a.ok("data.getData", {{"text", "[{\"t\":\"" + e_acute + "\"}]"}});
  EXPECT_EQ(r.value("warnings", json()), warned);
  // The data goes to a new sheet that becomes the active one, so the cell is looked up there. Row
  // 1 holds the key as a heading and the value is in A2.
  EXPECT_EQ(core::text::char_count(a.value("A2", a.wb().active_sheet).as_text()), 32'767u);
}

// A fill that lengthens a number, a subtotal's label and a JSON workbook's text stay
// within a cell too.
TEST(LongTexts, FilledSubtotalledAndOpenedTextsStayWithinACell) {
  {
    Agent a;
    // The text is already at the limit, and its number grows from 9 to 10, 11 and 12. Each result
    // would have 32,768 characters, so the last digit is cut and all three end in "1".
    a.ok("cell.set", {{"cell", "A1"}, {"input", std::string(32'766, 'x') + "9"}});
    a.ok("edit.autoFill", {{"source", "A1"}, {"target", "A1:A4"}});
    for (const char* cell : {"A2", "A3", "A4"}) {
      SCOPED_TRACE(cell);
      EXPECT_EQ(a.value(cell).as_text(), std::string(32'766, 'x') + "1");
    }
    // One character shorter, the same step from 9 to 10 ends exactly at the limit, so both digits
    // must be kept.
    a.ok("cell.set", {{"cell", "B1"}, {"input", std::string(32'765, 'x') + "9"}});
    a.ok("edit.autoFill", {{"source", "B1"}, {"target", "B1:B2"}});
    EXPECT_EQ(a.value("B2").as_text(), std::string(32'765, 'x') + "10");
  }
  {
    Agent a;
    // The group's name fills a cell by itself, so whatever the subtotal row puts after it has no
    // room, and A4 is left with the name alone.
    const std::string label(32'767, 'g');
    a.ok("range.setValues", {{"range", "A1:B3"}, {"values", json::array({json::array({"Group", "Value"}), json::array({label, 1}), json::array({label, 2})})}});
    a.ok("data.subtotal", {{"range", "A1:B3"}, {"groupBy", "A"}, {"columns", {"B"}}});
    EXPECT_EQ(a.value("A4").as_text(), label);
    EXPECT_EQ(a.value("A5").as_text(), "Grand Total");
  }
  {
    Agent a;
    // Setting the long text directly would cut it before saving. A short marker is saved instead
    // and then exchanged in the file's text, so that the JSON reader meets the 40,000 characters
    // itself.
    a.ok("cell.set", {{"cell", "A1"}, {"input", "PLACEHOLDER"}});
    std::string text = engine::io::base64_decode(a.ok("file.saveBytes", {{"format", "json"}})["base64"].get<std::string>()).value();
    const std::size_t at = text.find("PLACEHOLDER");
    // Without this check a missing marker would make the replacement throw for a position out of
    // range, and the failure would not say why.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 11, std::string(40'000, 'j'));
    // The changed file is opened by a second agent, so the text found in A1 can only have come
    // from the file.
    Agent b;
    auto opened = b.ok("file.open", {{"name", "long.qvjson"}, {"base64", engine::io::base64_encode(text)}});
    EXPECT_EQ(opened.value("warnings", json()), json::array({std::string(xlsx::import::kCutTextWarning)}));
    EXPECT_EQ(b.value("A1").as_text(), std::string(32'767, 'j'));
  }
}

}  // namespace long_text_test
