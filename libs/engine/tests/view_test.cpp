// View, page-layout, header/footer and theme commands through Session::run.
#include <functional>

#include "cmd/modules.h"
#include "cmd/view_parts.h"
#include "model/sheet.h"
#include "test_util.h"

using namespace engine_test;

namespace {

using Freeze = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

// The freeze pair counts the rows above and the columns left of the given cell, so C5 gives 4 and
// 2, and A1, with nothing above or beside it, gives no freeze at all. With a cell the command
// moves existing panes; without one it removes them if there are any.
TEST(ViewFreeze, TogglesAndCells) {
  Agent a;
  a.ok("selection.set", {{"range", "C3"}});
  EXPECT_EQ(a.ok("view.freezePanes"), (json{{"freeze", {2, 2}}}));
  EXPECT_EQ(a.ok("view.freezePanes"), (json{{"freeze", nullptr}}));  // a toggle without a cell
  a.ok("view.freezePanes", {{"cell", "B2"}});
  EXPECT_EQ(a.ok("view.freezePanes", {{"cell", "C5"}}), (json{{"freeze", {4, 2}}}));
  EXPECT_EQ(a.ok("view.freezeTopRow"), (json{{"freeze", {1, 0}}}));
  EXPECT_EQ(a.ok("view.freezeFirstColumn"), (json{{"freeze", {0, 1}}}));
  EXPECT_EQ(a.ok("view.freezePanes", {{"cell", "A1"}}), (json{{"freeze", nullptr}}));
  EXPECT_EQ(a.sheet().freeze, Freeze());
  a.ok("view.freezePanes", {{"cell", "A3"}});
  EXPECT_EQ(a.sheet().freeze, Freeze(std::pair{2u, 0u}));
  EXPECT_EQ(a.ok("view.unfreezePanes"), (json{{"freeze", nullptr}}));
  EXPECT_EQ(a.fails("view.freezePanes", {{"cell", "nope"}}),
            "invalid parameters for `cell`: invalid cell reference `nope` for `cell`");
  // The refused call just before left no undo step, so a single undo takes back unfreezePanes and
  // the freeze of two rows returns.
  a.ok("edit.undo");
  EXPECT_EQ(a.sheet().freeze, Freeze(std::pair{2u, 0u}));
}

// Pointers to members let one loop cover four flags that differ only in command name and starting
// value.
TEST(ViewFlags, SetOrToggle) {
  struct Case {
    const char* id;
    bool model::sheet::Sheet::*field;
    bool initial;
  };
  const Case cases[] = {
      {"view.gridlines", &model::sheet::Sheet::show_gridlines, true},
      {"view.headings", &model::sheet::Sheet::show_headings, true},
      {"view.showZeros", &model::sheet::Sheet::show_zeros, true},
      {"view.rightToLeft", &model::sheet::Sheet::right_to_left, false},
  };
  for (const Case& c : cases) {
    Agent a;
    EXPECT_EQ(a.ok(c.id), (json{{"on", !c.initial}})) << c.id;
    EXPECT_EQ(a.sheet().*c.field, !c.initial) << c.id;
    // "yes" is not a boolean and is treated as if `on` had not been given, so the command toggles
    // back to the initial value. The next call passes a real boolean equal to the current state
    // and must leave it there.
    EXPECT_EQ(a.ok(c.id, {{"on", "yes"}}), (json{{"on", c.initial}})) << c.id;
    EXPECT_EQ(a.ok(c.id, {{"on", c.initial}}), (json{{"on", c.initial}})) << c.id;
  }
  Agent a;
  a.ok("pageLayout.printGridlines", {{"on", true}});
  a.ok("pageLayout.printHeadings");
  EXPECT_TRUE(a.sheet().print.gridlines);
  EXPECT_TRUE(a.sheet().print.headings);
}

TEST(ViewZoom, ClampsAndKeepsTheSavedState) {
  Agent a;
  struct Case {
    json percent;
    int stored;
  };
  // The percentage is limited to 10 to 400 and its fraction is cut off, not rounded: 99.99 is
  // stored as 99.
  for (const Case& c : {Case{5, 10}, Case{1000, 400}, Case{99.99, 99}, Case{150.9, 150}}) {
    EXPECT_EQ(a.ok("view.zoom", {{"percent", c.percent}}), (json{{"zoom", c.stored}}));
    EXPECT_EQ(a.sheet().zoom, c.stored);
  }
  // A number given as text counts as not given, and here that is an error because the command has
  // no default to fall back on.
  EXPECT_EQ(a.fails("view.zoom", {{"percent", "150"}}), "invalid parameters for `view.zoom`: missing `percent`");
  // Zooming alters the sheet but must not make the document count as having unsaved changes.
  EXPECT_FALSE(a.doc().changed());
  a.ok("view.zoom100");
  EXPECT_EQ(a.sheet().zoom, 100);
  EXPECT_FALSE(a.doc().changed());

  // Columns 600 wide and rows 140 high: min(1200 / 600, 700 / 140) = 200 %. Only the
  // last range counts, and a hidden column adds nothing.
  auto& s = a.sheet_mut();
  // Columns A and D at the default 64 pixels plus 472 for B and nothing for the hidden C make 600.
  // Rows 1 and 2 at 20 plus 100 for row 3 make 140.
  s.cols.set(1, {.size = 472});
  s.cols.set(2, {.hidden = true});
  s.rows.set(2, {.size = 100});
  a.ok("selection.set", {{"range", "E5:F9,A1:D3"}});
  EXPECT_EQ(a.ok("view.zoomToSelection"), (json{{"zoom", 200}}));
  // The width would allow 60000 / 600 = 100 times and the height 500 times; the smaller is still
  // far above the 400 % limit.
  EXPECT_EQ(a.ok("view.zoomToSelection", {{"viewWidth", 60000}, {"viewHeight", 70000}}), (json{{"zoom", 400}}));
}

// The bar starts out shown, so the first toggle gives false. The setting lives in the session, and
// none of the calls may add to its journal.
TEST(ViewFormulaBar, SessionPreferenceOnly) {
  engine::Session s;  // available with no document
  auto r = s.run("view.formulaBar", json::object());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (json{{"on", false}}));
  EXPECT_EQ(*s.run("view.formulaBar", json::object()), (json{{"on", true}}));
  EXPECT_EQ(*s.run("view.formulaBar", {{"on", false}}), (json{{"on", false}}));
  EXPECT_TRUE(s.journal.empty());
}

TEST(PageLayout, OrientationPaperMargins) {
  Agent a;
  using model::features::Orientation;
  a.ok("pageLayout.orientation", {{"orientation", "landscape"}});
  EXPECT_EQ(a.sheet().print.orientation, Orientation::Landscape);
  // Only the lower-case spelling is recognised. The capitalised one is not refused but gives
  // portrait.
  a.ok("pageLayout.orientation", {{"orientation", "Landscape"}});
  EXPECT_EQ(a.sheet().print.orientation, Orientation::Portrait);
  a.ok("pageLayout.size", {{"paper", "A4"}});
  EXPECT_EQ(a.sheet().print.paper, "A4");
  // A paper name is stored as given, known or not; without one the sheet goes back to Letter.
  a.ok("pageLayout.size", {{"paper", "Foolscap"}});
  EXPECT_EQ(a.sheet().print.paper, "Foolscap");
  a.ok("pageLayout.size");
  EXPECT_EQ(a.sheet().print.paper, "Letter");

  using Six = std::array<float, 6>;
  struct Case {
    json params;
    Six margins;
  };
  // The order is left, right, top, bottom, header, footer. A preset is applied first and single
  // values then override it, so narrow with left 1 keeps 0.25 on the right. Values are held
  // between 0 and 20, an unknown preset such as "Wide" changes nothing, and a margin given as text
  // is ignored.
  const Six normal{0.7f, 0.7f, 0.75f, 0.75f, 0.3f, 0.3f};
  const Case cases[] = {
      {{{"preset", "narrow"}, {"left", 1}}, {1, 0.25f, 0.75f, 0.75f, 0.3f, 0.3f}},
      {{{"top", -2}}, {0.7f, 0.7f, 0, 0.75f, 0.3f, 0.3f}},
      {{{"bottom", 50}}, {0.7f, 0.7f, 0.75f, 20, 0.3f, 0.3f}},
      {{{"preset", "Wide"}}, normal},
      {{{"preset", "wide"}, {"footer", "1"}}, {1, 1, 1, 1, 0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    Agent b;
    b.ok("pageLayout.margins", c.params);
    EXPECT_EQ(b.sheet().print.margins, c.margins) << c.params.dump();
  }
}

TEST(PageLayout, PrintAreaTitlesScaleBreaks) {
  Agent a;
  a.ok("pageLayout.printArea", {{"range", "B2:D9,F1:F3"}});
  // Of several ranges only the first becomes the print area.
  EXPECT_EQ(a.sheet().print.print_area, rng("B2:D9"));
  a.ok("pageLayout.printArea", {{"clear", true}});
  EXPECT_FALSE(a.sheet().print.print_area);
  a.ok("selection.set", {{"range", "C3:E4"}});
  // "yes" is not a boolean, so this does not clear; with no range given either, the selection is
  // used.
  a.ok("pageLayout.printArea", {{"clear", "yes"}});
  EXPECT_EQ(a.sheet().print.print_area, rng("C3:E4"));
  EXPECT_EQ(a.fails("pageLayout.printArea", {{"range", "B2:"}}), "invalid parameters for `range`: not a range: `B2:`");

  using Span = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  a.ok("pageLayout.printTitles", {{"rows", "1:2"}, {"cols", "A:B"}});
  EXPECT_EQ(a.sheet().print.title_rows, Span(std::pair{0u, 1u}));
  // Each call sets both kinds of title, so leaving out `rows` clears the rows set before. The
  // stored pairs are zero-based first and last indexes.
  a.ok("pageLayout.printTitles", {{"cols", "A:B"}});
  EXPECT_EQ(a.sheet().print.title_rows, Span());
  EXPECT_EQ(a.sheet().print.title_cols, Span(std::pair{0u, 1u}));

  using Fit = std::optional<std::pair<std::uint16_t, std::uint16_t>>;
  struct Case {
    json params;
    std::uint16_t scale;
    Fit fit;
  };
  // Giving a width or height is what turns fitting on, and a side without a usable whole number is
  // stored as 0. That is why 2.0, not an integer in JSON, still yields a fit of 0 by 0. Larger
  // widths are cut to 32767, and a scale given along with both sizes is stored beside them.
  const Case cases[] = {
      {{{"scale", 250.7}}, 250, Fit()},
      {{{"width", 1}}, 100, Fit(std::pair<std::uint16_t, std::uint16_t>{1, 0})},
      {{{"height", 2.0}}, 100, Fit(std::pair<std::uint16_t, std::uint16_t>{0, 0})},
      {{{"width", 70000}}, 100, Fit(std::pair<std::uint16_t, std::uint16_t>{32767, 0})},
      {{{"scale", 80}, {"width", 1}, {"height", 1}}, 80, Fit(std::pair<std::uint16_t, std::uint16_t>{1, 1})},
  };
  for (const Case& c : cases) {
    Agent b;
    b.ok("pageLayout.scaleToFit", c.params);
    EXPECT_EQ(b.sheet().print.scale, c.scale) << c.params.dump();
    EXPECT_EQ(b.sheet().print.fit_to, c.fit) << c.params.dump();
  }

  using Lines = std::vector<std::uint32_t>;
  // A break at C10 goes above row index 9 and left of column index 2. Repeating it adds nothing,
  // and A1 has no edge to break at. The lists are kept in ascending order although B5 comes later.
  a.ok("pageLayout.breaks", {{"cell", "C10"}});
  a.ok("pageLayout.breaks", {{"cell", "C10"}});
  a.ok("pageLayout.breaks", {{"cell", "B5"}});
  a.ok("pageLayout.breaks", {{"cell", "A1"}});
  EXPECT_EQ(a.sheet().print.row_breaks, (Lines{4, 9}));
  EXPECT_EQ(a.sheet().print.col_breaks, (Lines{1, 2}));
  a.ok("pageLayout.breaks", {{"cell", "C10"}, {"remove", true}});
  EXPECT_EQ(a.sheet().print.row_breaks, (Lines{4}));
  EXPECT_EQ(a.sheet().print.col_breaks, (Lines{1}));
  // Reset wins over insert when both are given.
  a.ok("pageLayout.breaks", {{"reset", true}, {"insert", true}});
  EXPECT_TRUE(a.sheet().print.row_breaks.empty() && a.sheet().print.col_breaks.empty());
}

TEST(HeaderFooter, WholeTextsAndSections) {
  Agent a;
  // Without `part` and `page` the ordinary header is meant. Readable codes are turned into short
  // ones when a section is set, so &[Date] becomes &D.
  auto r = a.ok("pageLayout.headerFooter", {{"section", "left"}, {"text", "&[Date]"}});
  EXPECT_EQ(r["header"], "&L&D");
  a.ok("pageLayout.headerFooter", {{"footer", "&LDraft&RPage &P"}});
  r = a.ok("pageLayout.headerFooter", {{"part", "footer"}, {"section", "centre"}, {"text", "&[Tab]"}});
  EXPECT_EQ(r["footer"], "&LDraft&C&A&RPage &P");
  // An empty text removes the section together with its code, leaving the others in place.
  r = a.ok("pageLayout.headerFooter", {{"part", "footer"}, {"section", "left"}, {"text", ""}});
  EXPECT_EQ(r["footer"], "&C&A&RPage &P");
  a.ok("pageLayout.headerFooter", {{"evenHeader", "Budget"}});
  // Text before any section code belongs to the centre, so writing the left section gives "Budget"
  // an explicit &C.
  r = a.ok("pageLayout.headerFooter", {{"page", "even"}, {"section", "left"}, {"text", "new"}});
  EXPECT_EQ(r["evenHeader"], "&Lnew&CBudget");
  // The first-page text can be stored while differentFirst stays off; the flag changes only when
  // given.
  r = a.ok("pageLayout.headerFooter", {{"part", "footer"}, {"page", "first"}, {"section", "right"}, {"text", "x"}});
  EXPECT_EQ(r["firstFooter"], "&Rx");
  EXPECT_EQ(r["differentFirst"], false);
  // The doubled ampersand is a literal one, so the [Page] after it is plain text and is not
  // converted. The page "all" is accepted and addresses the ordinary footer.
  r = a.ok("pageLayout.headerFooter", {{"part", "footer"}, {"page", "all"}, {"section", "right"}, {"text", "&&[Page]"},
                                       {"differentFirst", true}});
  EXPECT_EQ(r["differentFirst"], true);
  EXPECT_EQ(r["footer"], "&C&A&R&&[Page]");
  // Font codes with their quoted names stay whole in their section.
  a.ok("pageLayout.headerFooter", {{"header", "&\"Arial,&Bold\"Title&RRight"}});
  r = a.ok("pageLayout.headerFooter", {{"section", "right"}, {"text", "R"}});
  EXPECT_EQ(r["header"], "&C&\"Arial,&Bold\"Title&RR");
  // Without parameters the command only reports the current texts.
  EXPECT_EQ(a.ok("pageLayout.headerFooter"), r);

  const std::string prefix = "invalid parameters for `pageLayout.headerFooter`: ";
  EXPECT_EQ(a.fails("pageLayout.headerFooter", {{"part", "Header"}}),
            prefix + "`part` must be header or footer, not `Header`");
  EXPECT_EQ(a.fails("pageLayout.headerFooter", {{"section", "middle"}}),
            prefix + "`section` must be left, center or right, not `middle`");
  EXPECT_EQ(a.fails("pageLayout.headerFooter", {{"section", "left"}, {"page", "last"}}),
            prefix + "`page` must be odd, even or first, not `last`");
  a.ok("pageLayout.headerFooter", {{"header", "&[Page]"}});
  EXPECT_EQ(a.sheet().print.header, "&[Page]");  // whole texts are stored as given
}

TEST(HeaderFooter, CutAt255NeverSplitsACode) {
  struct Case {
    std::string text;
    std::string stored;
  };
  const std::string x254(254, 'x'), x253(253, 'x');
  // The limit is 255 characters, not bytes: 254 letters and one accented letter fit. A code that
  // would cross the limit is dropped whole, and so is what follows it: 253 letters and &12 would
  // make 256, so only the letters stay. An escaped && counts as one code.
  const Case cases[] = {
      {std::string(300, 'a'), std::string(255, 'a')},
      {x254 + "&P", x254},
      {x253 + "&P", x253 + "&P"},
      {x254 + "&&", x254},
      {x253 + "&12x", x253},
      {x253 + "&\"Arial\"", x253},
      {x254 + "\u00e9\u00e9", x254 + "\u00e9"},
  };
  for (const Case& c : cases) {
    Agent a;
    a.ok("pageLayout.headerFooter", {{"header", c.text}});
    EXPECT_EQ(a.sheet().print.header, c.stored) << c.text.substr(250);
  }
}

TEST(Themes, BuiltInsCustomColoursAndFonts) {
  Agent a;
  const auto builtins = engine::cmd::view::themes();
  ASSERT_EQ(builtins.size(), 7u);
  EXPECT_EQ(builtins[0].second, model::style::Theme{}.colors);  // Tarnel is the default
  a.ok("pageLayout.theme", {{"name", "OCEAN"}});
  // The name is matched without regard to case but stored as it was typed.
  EXPECT_EQ(a.wb().theme.name, "OCEAN");
  EXPECT_EQ(a.wb().theme.colors, builtins[4].second);
  EXPECT_EQ(a.fails("pageLayout.theme", {{"name", "Sunset"}}), "invalid parameters for `pageLayout.theme`: unknown theme `Sunset`");

  json colors = json::array();
  // Eleven colours here and one below make the twelve a theme needs. With a complete list the name
  // may be unknown, which without colours was refused above.
  for (int i = 0; i < 11; ++i) colors.push_back("#10203" + std::to_string(i % 10));
  colors.push_back("##ff0000");
  a.ok("pageLayout.theme", {{"name", "Sunset"}, {"colors", colors}});
  EXPECT_EQ(a.wb().theme.name, "Sunset");
  EXPECT_EQ(a.wb().theme.colors[11], 0xFF0000u);
  EXPECT_EQ(a.wb().theme.colors[0], 0x102030u);

  // Only what is given changes: a font alone keeps the custom colours and name.
  a.ok("pageLayout.theme", {{"majorFont", "Georgia"}});
  EXPECT_EQ(a.wb().theme.name, "Sunset");
  EXPECT_EQ(a.wb().theme.colors[11], 0xFF0000u);
  EXPECT_EQ(a.wb().theme.major_font, "Georgia");
  EXPECT_EQ(a.wb().theme.minor_font, "Calibri");

  // Colour texts: "#"s, "+", 32 bits at most, cut to 24 bits; eleven good ones fall back to the name.
  struct Case {
    json last;
    std::optional<std::uint32_t> colour;  // nothing: falls back to Slate
  };
  // Leading zeros do not count towards the size, so nine digits can pass, while 1FFFFFFFF needs 33
  // bits and fails. Of FFFF0000 the lower 24 bits remain. A minus sign, a 0x prefix and a JSON
  // number are refused.
  const Case cases[] = {{"+ff", 0x0000FF},     {"0000000ff", 0x0000FF}, {"FFFF0000", 0xFF0000}, {"-ff", std::nullopt},
                        {"0x1F2328", std::nullopt}, {"#", std::nullopt}, {"1FFFFFFFF", std::nullopt},
                        {"#zz0000", std::nullopt}, {255, std::nullopt}};
  for (const Case& c : cases) {
    json list = json::array();
    for (int i = 0; i < 11; ++i) list.push_back("000001");
    list.push_back(c.last);
    Agent b;
    b.ok("pageLayout.theme", {{"name", "Slate"}, {"colors", list}});
    if (c.colour)
      EXPECT_EQ(b.wb().theme.colors[11], *c.colour) << c.last.dump();
    else
      EXPECT_EQ(b.wb().theme.colors, builtins[1].second) << c.last.dump();
  }
  Agent b;
  // Slate is applied first so that Tarnel has something to undo; on a new workbook its colours
  // would be there already.
  b.ok("pageLayout.theme", {{"name", "Slate"}});
  b.ok("pageLayout.theme", {{"name", "Tarnel"}});
  EXPECT_EQ(b.wb().theme.colors, model::style::Theme{}.colors);
}

// The page-setup body: scale clears fitting, fit sizes start from (1, 1), the fit switch wins.
TEST(PageSetupBody, AppliesInItsOrder) {
  using engine::cmd::view::PageSetupChange;
  using Fit = std::optional<std::pair<std::uint16_t, std::uint16_t>>;
  struct Case {
    std::function<void(PageSetupChange&)> set;
    std::uint16_t scale;
    Fit fit;
  };
  // The first case keeps scale 80 because the fit width comes after the scale and does not touch
  // it. A height of 0 alone gives 1 by 0, the width coming from the starting pair. Switching
  // fitting on puts the pair back to 1 by 1, so the width of 3 is lost.
  const Case cases[] = {
      {[](PageSetupChange& c) { c.scale = 80, c.fit_width = 1; }, 80, Fit({1, 1})},
      {[](PageSetupChange& c) { c.fit_height = 0; }, 100, Fit({1, 0})},
      {[](PageSetupChange& c) { c.fit_width = 3, c.fit_to_page = true; }, 100, Fit({1, 1})},
      {[](PageSetupChange& c) { c.fit_width = 3, c.fit_to_page = false; }, 100, Fit()},
  };
  for (const Case& c : cases) {
    model::features::PrintSettings p;
    PageSetupChange change;
    c.set(change);
    engine::cmd::view::apply_page_setup(p, change);
    EXPECT_EQ(p.scale, c.scale);
    EXPECT_EQ(p.fit_to, c.fit);
  }
  model::features::PrintSettings p;
  p.print_area = rng("A1:B2");
  p.title_rows = std::pair{0u, 0u};
  PageSetupChange change;
  // The field is an optional within an optional: left alone it keeps the print area, engaged but
  // empty it clears it.
  change.print_area.emplace();  // clear
  // Margins can be given one by one; index 3 is the bottom one.
  change.margins[3] = 2.0f;
  change.header = "&CTitle";
  change.row_breaks = std::vector<std::uint32_t>{5};
  engine::cmd::view::apply_page_setup(p, change);
  EXPECT_FALSE(p.print_area);
  EXPECT_TRUE(p.title_rows);  // not given: kept
  EXPECT_EQ(p.margins[3], 2.0f);
  EXPECT_EQ(p.header, "&CTitle");
  EXPECT_EQ(p.row_breaks, std::vector<std::uint32_t>{5});
}

}  // namespace
