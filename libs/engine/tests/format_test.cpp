// The style commands of the formatting module through Session::run: toggles, fonts,
// colours, alignment, number formats, named cell styles and Format Cells.
#include <memory>

#include "cmd/modules.h"
#include "engine/command.h"
#include "engine/display.h"
#include "format_util.h"

using namespace engine_test;

namespace {

using model::style::BorderStyle;
using model::style::Color;
using model::style::HAlign;
using model::style::Style;
using model::style::Underline;
using model::style::VertAlign;

// Commands run without a `range` act on this selection. The tests rely on the first cell of the
// range becoming the active cell.
void select(Agent& a, std::string_view range) { a.ok("selection.set", {{"range", range}}); }

// The count and the four ids checked by position fix the order of the table, so adding or moving a
// row means updating them here.
TEST(FormatTable, RowsAreAvailableWithADocumentJournaledAndUndoable) {
  auto rows = engine::cmd::format::specs();
  ASSERT_EQ(rows.size(), 48u);
  EXPECT_EQ(rows.front().id, "home.bold");
  EXPECT_EQ(rows[13].id, "home.borders");
  EXPECT_EQ(rows[27].id, "home.mergeCenter");
  EXPECT_EQ(rows.back().id, "home.lockCell");
  engine::Session none;
  Agent a;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.id));
    EXPECT_TRUE(row.journaled);
    EXPECT_TRUE(row.undoable);
    // `enabled` gives the reason a command is unavailable, or nullopt when it can run, so the
    // empty session and the open document show both outcomes.
    EXPECT_EQ(row.enabled(none), "no workbook open");
    EXPECT_EQ(row.enabled(a.session), std::nullopt);
    // Comparing two booleans checks both directions: home.shrinkToFit has no menu entry, and every
    // other row has one.
    EXPECT_EQ(row.menu.size == 0, row.id == "home.shrinkToFit");
    ASSERT_NE(engine::cmd::find_command(row.id), nullptr);
    // Finding the id is not enough; an equal handler shows that the lookup leads to this row's
    // code and not to another command registered under the same id.
    EXPECT_EQ(engine::cmd::find_command(row.id)->handler, row.handler);
  }
}

// A toggle reads the active cell once and gives the whole selection one result. With A1 bold and
// B2 plain, home.bold without `on` turns both off; flipping each cell by itself would leave B2
// bold.
TEST(FormatToggles, DecideFromTheActiveCellAndApplyOneState) {
  struct Case {
    const char* id;
    json params;
    bool start_on;  // the active cell A1 has the attribute before the command
    bool want;
  };
  const Case cases[] = {
      {"home.bold", json::object(), true, false},
      {"home.bold", json::object(), false, true},
      {"home.bold", {{"on", true}}, true, true},
      {"home.bold", {{"on", "yes"}}, true, false},  // not a boolean: toggles
      {"home.italic", json::object(), false, true},
      {"home.strikethrough", {{"on", false}}, true, false},
      {"home.wrapText", json::object(), false, true},
      {"home.shrinkToFit", json::object(), true, false},
      {"home.lockCell", json::object(), true, false},  // cells start locked
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.params.dump());
    Agent a;
    // Just A1 is prepared, so A1 and B2 start out different in these cases. home.lockCell needs no
    // preparation because a new cell is already locked.
    if (c.start_on && std::string_view(c.id) != "home.lockCell") a.ok(c.id, {{"range", "A1"}, {"on", true}});
    select(a, "A1:B2");
    json result = a.ok(c.id, c.params);
    EXPECT_EQ(result, json({{"on", c.want}}));
    for (const char* cell : {"A1", "B2"}) {
      const Style& s = style_at(a, cell);
      const std::string id = c.id;
      // The chain falls through to `locked`, so a new command in the table needs its own branch
      // here or it would be checked against the wrong attribute.
      bool got = id == "home.bold"            ? s.font.bold
                 : id == "home.italic"        ? s.font.italic
                 : id == "home.strikethrough" ? s.font.strike
                 : id == "home.wrapText"      ? s.align.wrap
                 : id == "home.shrinkToFit"   ? s.align.shrink
                                              : s.protection.locked;
      EXPECT_EQ(got, c.want) << cell;
    }
  }
}

TEST(FormatToggles, SuperscriptAndSubscriptShareTheVerticalPosition) {
  Agent a;
  a.ok("home.subscript", {{"range", "A1"}});
  EXPECT_EQ(style_at(a, "A1").font.vert, VertAlign::Subscript);
  // Turning superscript off clears a subscript too, because both commands write the same field and
  // off means Baseline.
  EXPECT_EQ(a.ok("home.superscript", {{"range", "A1"}, {"on", false}}), json({{"on", false}}));
  EXPECT_EQ(style_at(a, "A1").font.vert, VertAlign::Baseline);
  a.ok("home.superscript", {{"range", "A1"}});
  EXPECT_EQ(style_at(a, "A1").font.vert, VertAlign::Superscript);
}

// A toggle decides from the active cell of the active sheet even when it formats another sheet.
TEST(FormatToggles, OtherSheetTargetStillDecidesFromTheActiveCell) {
  Agent a;
  // The sheet is added straight to the workbook, so the first sheet stays active and "Two" is
  // reached by index 1.
  a.doc().workbook_mut().sheets.push_back(std::make_shared<model::sheet::Sheet>(model::sheet::Sheet::create("Two")));
  a.ok("home.bold", {{"range", "A1"}, {"on", true}});
  // Two!B2 is not bold, yet the answer is off, because the bold A1 of the active sheet decides.
  // The explicit `on` further down bypasses that decision.
  EXPECT_EQ(a.ok("home.bold", {{"range", "Two!B2"}}), json({{"on", false}}));
  EXPECT_FALSE(style_at(a, "B2", 1).font.bold);
  EXPECT_TRUE(style_at(a, "A1").font.bold);
  EXPECT_EQ(a.ok("home.bold", {{"range", "Two!B2"}, {"on", true}}), json({{"on", true}}));
  EXPECT_TRUE(style_at(a, "B2", 1).font.bold);
}

// The toggle compares kinds, not just underlined or not: asking for double on a single underline
// changes the kind, and asking for the same kind again removes it. Each step starts from the state
// the previous one left, so their order matters.
TEST(FormatFont, Underline) {
  Agent a;
  EXPECT_EQ(a.ok("home.underline", {{"range", "A1"}}), json({{"on", true}}));
  EXPECT_EQ(style_at(a, "A1").font.underline, Underline::Single);
  // The kinds differ, so double is set; run again, it removes the underline.
  EXPECT_EQ(a.ok("home.underline", {{"range", "A1"}, {"style", "double"}}), json({{"on", true}}));
  EXPECT_EQ(style_at(a, "A1").font.underline, Underline::Double);
  EXPECT_EQ(a.ok("home.underline", {{"range", "A1"}, {"style", "double"}}), json({{"on", false}}));
  EXPECT_EQ(style_at(a, "A1").font.underline, Underline::None);
  a.ok("home.doubleUnderline", {{"range", "A1"}});
  EXPECT_EQ(style_at(a, "A1").font.underline, Underline::Double);
  // home.doubleUnderline fixes the kind itself, so the `style` given here has no effect.
  EXPECT_EQ(a.ok("home.doubleUnderline", {{"range", "A1"}, {"on", true}, {"style", "single"}}), json({{"on", true}}));
  EXPECT_EQ(style_at(a, "A1").font.underline, Underline::Double);
  a.ok("home.underline", {{"range", "A1"}, {"style", "singleAccounting"}, {"on", true}});
  EXPECT_EQ(style_at(a, "A1").font.underline, Underline::SingleAccounting);
}

TEST(FormatFont, NameAndSize) {
  Agent a;
  a.ok("home.fontName", {{"range", "A1"}, {"name", "Arial"}});
  EXPECT_EQ(style_at(a, "A1").font.name, "Arial");
  EXPECT_EQ(a.fails("home.fontName", {{"range", "A1"}, {"name", 3}}),
            "invalid parameters for `home.fontName`: missing `name`");

  struct Case {
    json size;
    float want;  // 0: refused
    const char* error;
  };
  // Sizes are rounded to the nearest half point, with a quarter going up: 10.25 doubled is 20.5,
  // which rounds to 21 and gives 10.5, while 10.24 doubled is 20.48, which gives 20 and so 10.
  // Both limits, 1 and 409, are accepted. A number in a string counts as missing, not as out of
  // range.
  const Case cases[] = {
      {10.25, 10.5f, nullptr},
      {10.24, 10.0f, nullptr},
      {1, 1.0f, nullptr},
      {409, 409.0f, nullptr},
      {0.5, 0, "The number must be between 1 and 409."},
      {410, 0, "The number must be between 1 and 409."},
      {"12", 0, "invalid parameters for `home.fontSize`: missing `size`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size.dump());
    Agent b;
    if (c.error) {
      EXPECT_EQ(b.fails("home.fontSize", {{"range", "A1"}, {"size", c.size}}), c.error);
      // A1 was never filled, so a null cell shows that the refused command did not create one just
      // to carry a style.
      EXPECT_EQ(b.cell("A1"), nullptr);
    } else {
      b.ok("home.fontSize", {{"range", "A1"}, {"size", c.size}});
      EXPECT_EQ(style_at(b, "A1").font.size, c.want);
    }
  }
}

TEST(FormatFont, SizeStepsFollowTheLadder) {
  struct Case {
    double from;
    bool up;
    double want;
  };
  // Each step goes to the next ladder size strictly beyond the current one, so sizes between steps
  // land on a neighbour: 8.5 goes down to 8 and 100 goes up to 409. Above 96 comes 409 and below 8
  // comes 1, and both ends stay where they are.
  const Case cases[] = {{11, true, 12},  {12, true, 14},  {96, true, 409}, {409, true, 409}, {9, false, 8},
                        {8, false, 1},   {8.5, false, 8}, {1, false, 1},   {409, false, 96}, {100, true, 409}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + (c.up ? " up" : " down"));
    Agent a;
    a.ok("home.fontSize", {{"range", "A1"}, {"size", c.from}});
    // One new size is worked out from A1 and given to the whole range. B1 was never sized, so with
    // A1 at 96 it must jump to 409 and not step up from its own default.
    json r = a.ok(c.up ? "home.increaseFontSize" : "home.decreaseFontSize", {{"range", "A1:B1"}});
    EXPECT_EQ(r, json({{"size", c.want}}));
    EXPECT_EQ(style_at(a, "B1").font.size, static_cast<float>(c.want));
  }
}

TEST(FormatFont, Colours) {
  Agent a;
  a.ok("home.fillColor", {{"range", "A1"}, {"color", "#FFFF00"}});
  const auto& fill = style_at(a, "A1").fill;
  EXPECT_EQ(fill.pattern, model::style::PatternType::Solid);
  EXPECT_EQ(fill.fg, Color::rgb(0xFFFF00));
  EXPECT_TRUE(fill.bg.is_auto());
  for (const char* none : {"NONE", "Auto", "automatic"}) {
    // The fill is set again before each spelling; otherwise the second and third would pass on a
    // cell that the first had already cleared.
    a.ok("home.fillColor", {{"range", "A1"}, {"color", "#FFFF00"}});
    a.ok("home.fillColor", {{"range", "A1"}, {"color", none}});
    // Removing the colour has to restore the whole default fill, pattern included, not just the
    // foreground.
    EXPECT_EQ(style_at(a, "A1").fill, model::style::Fill{}) << none;
  }
  // Tints are stored in thousandths, so -0.25 becomes -250.
  a.ok("home.fontColor", {{"range", "A1"}, {"color", {{"theme", 4}, {"tint", -0.25}}}});
  EXPECT_EQ(style_at(a, "A1").font.color, Color::theme(4, -250));
  a.ok("home.fontColor", {{"range", "A1"}, {"color", "auto"}});
  EXPECT_TRUE(style_at(a, "A1").font.color.is_auto());
  EXPECT_EQ(a.fails("home.fontColor", {{"range", "A1"}, {"color", "red"}}),
            "invalid parameters for `home.fontColor`: missing or invalid `color`");
  EXPECT_EQ(a.fails("home.fillColor", {{"range", "A1"}}),
            "invalid parameters for `home.fillColor`: missing or invalid `color`");
}

TEST(FormatAlignment, HorizontalTogglesOffUnlessOnIsGiven) {
  Agent a;
  a.ok("home.alignLeft", {{"range", "A1"}});
  select(a, "A1:B1");
  a.ok("home.alignCenter", {{"range", "B1"}});  // B1 is not the active cell
  a.ok("home.alignCenter");  // the active cell is left-aligned: center for both
  EXPECT_EQ(style_at(a, "A1").align.h, HAlign::Center);
  EXPECT_EQ(style_at(a, "B1").align.h, HAlign::Center);
  // The active cell is now centred, so the same command returns both cells to General.
  a.ok("home.alignCenter");
  EXPECT_EQ(style_at(a, "B1").align.h, HAlign::General);
  // Centres the cells again, so that the next call would switch them off if `on` were left out.
  a.ok("home.alignCenter");
  a.ok("home.alignCenter", {{"on", false}});  // "on" present in any form keeps the alignment
  EXPECT_EQ(style_at(a, "A1").align.h, HAlign::Center);
  // Run twice on purpose: vertical alignment does not toggle, so the second call leaves the cells
  // centred.
  a.ok("home.alignMiddle");
  a.ok("home.alignMiddle");
  EXPECT_EQ(style_at(a, "A1").align.v, model::style::VAlign::Center);
  a.ok("home.alignTop");
  EXPECT_EQ(style_at(a, "B1").align.v, model::style::VAlign::Top);
}

TEST(FormatAlignment, Indent) {
  struct Case {
    const char* setup;  // alignment command run first, or null
    int steps;          // increases before the command under test
    const char* id;
    int want_indent;
    HAlign want_h;
  };
  // Indent needs a side to count from, so increasing it on a centred cell turns the cell
  // left-aligned, while right alignment is kept. Decreasing at zero changes nothing, the alignment
  // included.
  const Case cases[] = {
      {"home.alignCenter", 0, "home.increaseIndent", 1, HAlign::Left},
      {"home.alignRight", 0, "home.increaseIndent", 1, HAlign::Right},
      {"home.alignCenter", 0, "home.decreaseIndent", 0, HAlign::Center},
      {nullptr, 0, "home.decreaseIndent", 0, HAlign::General},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setup ? c.setup : "-") + " " + c.id);
    Agent a;
    if (c.setup) a.ok(c.setup, {{"range", "A1"}});
    a.ok(c.id, {{"range", "A1"}});
    EXPECT_EQ(style_at(a, "A1").align.indent, c.want_indent);
    EXPECT_EQ(style_at(a, "A1").align.h, c.want_h);
  }
  // A centred cell with indent 2 goes down to 1 and turns left-aligned.
  Agent a;
  // home.increaseIndent would turn the centred cell left, so the mix of centred and indented is
  // set through home.formatCells.
  a.ok("home.formatCells", {{"range", "A1"}, {"style", {{"align", {{"h", "Center"}, {"indent", 2}}}}}});
  a.ok("home.decreaseIndent", {{"range", "A1"}});
  EXPECT_EQ(style_at(a, "A1").align.indent, 1);
  EXPECT_EQ(style_at(a, "A1").align.h, HAlign::Left);
  // 250 is the ceiling: the increase that follows has to stay there, neither passing it nor
  // wrapping round.
  a.ok("home.formatCells", {{"range", "A1"}, {"style", {{"align", {{"indent", 250}}}}}});
  a.ok("home.increaseIndent", {{"range", "A1"}});
  EXPECT_EQ(style_at(a, "A1").align.indent, 250);
}

TEST(FormatAlignment, Orientation) {
  // Numbers lose their fraction toward zero, so 30.9 gives 30 and -30.9 gives -30, and are then
  // held within range, so -120 gives -90. The words are case-sensitive: "Up" is unknown and gives
  // 0, as does a value that is neither text nor number. 255 lies outside the range of angles and
  // marks vertical text.
  const std::pair<json, int> cases[] = {
      {"up", 90},     {"down", -90}, {"counterclockwise", 45}, {"clockwise", -45}, {"vertical", 255},
      {"Up", 0},      {30.9, 30},    {-120, -90},              {-30.9, -30},       {true, 0},
  };
  for (const auto& [angle, want] : cases) {
    SCOPED_TRACE(angle.dump());
    Agent a;
    a.ok("home.orientation", {{"range", "A1"}, {"angle", angle}});
    EXPECT_EQ(style_at(a, "A1").align.rotation, want);
  }
}

TEST(FormatNumber, CodesAndCategories) {
  struct Case {
    const char* id;
    json params;
    const char* code;
  };
  // A text `code` wins over `format`, and a `code` of another type is passed over. Category names
  // match exactly: "Percentage" gives 0.00%, but "percentage" is not a category and is stored as
  // the format code itself.
  const Case cases[] = {
      {"home.numberFormat", {{"code", "0.000"}, {"format", "Percentage"}}, "0.000"},
      {"home.numberFormat", {{"code", 5}, {"format", "Percentage"}}, "0.00%"},
      {"home.numberFormat", {{"format", "percentage"}}, "percentage"},
      {"home.numberFormat", {{"format", "Currency"}}, "\"$\"#,##0.00"},
      {"home.numberFormat", {{"format", "Long Date"}}, "[$-F800]dddd, mmmm dd, yyyy"},
      {"home.percent", json::object(), "0%"},
      {"home.accounting", {{"symbol", "€"}}, R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))"},
      {"home.comma", json::object(), R"(_(* #,##0.00_);_(* \(#,##0.00\);_(* "-"??_);_(@_))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.params.dump());
    Agent a;
    // The case is const, so the range is added to a copy of its parameters.
    json p = c.params;
    p["range"] = "A1";
    a.ok(c.id, p);
    EXPECT_EQ(style_at(a, "A1").num_fmt.code(), c.code);
  }
  Agent a;
  // A `format` that is not text counts as missing, and with no `code` to fall back on the command
  // is refused.
  EXPECT_EQ(a.fails("home.numberFormat", {{"range", "A1"}, {"format", 1}}),
            "invalid parameters for `home.numberFormat`: missing `format` or `code`");
}

// Each section of the code is adjusted by itself. An increase adds a 0 after the existing
// decimals, or ".0" after the last digit placeholder if there is no point; a decrease removes one
// decimal, and the point with the last of them. Quoted text is not mistaken for digits, and a
// section without a digit placeholder, such as "@", stays as it is.
TEST(FormatNumber, AdjustDecimals) {
  using core::value::Value;
  struct Case {
    const char* code;
    Value value;
    const char* up;
    const char* down;
  };
  // General has no decimals of its own, so the value supplies the count: 3.14159 shows five,
  // giving six up and four down, and 3.25 shows two. Whole numbers and text count as none, so they
  // give 0.0 up and 0 down.
  const Case cases[] = {
      {"0.00", Value(), "0.000", "0.0"},
      {"0.0", Value(), "0.00", "0"},
      {"#,##0", Value(), "#,##0.0", "#,##0"},
      {"0", Value(), "0.0", "0"},
      {"0%", Value(), "0.0%", "0%"},
      {"0.00E+00", Value(), "0.000E+00", "0.0E+00"},
      {"[Red]0.00", Value(), "[Red]0.000", "[Red]0.0"},
      {"$#,##0.00_);($#,##0.00)", Value(), "$#,##0.000_);($#,##0.000)", "$#,##0.0_);($#,##0.0)"},
      {"\"0.0\"#", Value(), "\"0.0\"#.0", "\"0.0\"#"},
      {"@", Value(), "@", "@"},
      {"General", Value::number(3.14159), "0.000000", "0.0000"},
      {"General", Value::number(3.25), "0.000", "0.0"},
      {"General", Value::number(42), "0.0", "0"},
      {"General", Value::number(7), "0.0", "0"},
      {"General", Value::text("abc"), "0.0", "0"},
      // Accounting: the zero section has no point, the text section no placeholder.
      {R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))",
       Value(),
       R"(_("$"* #,##0.000_);_("$"* \(#,##0.000\);_("$"* "-"??.0_);_(@_))",
       R"(_("$"* #,##0.0_);_("$"* \(#,##0.0\);_("$"* "-"??_);_(@_))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(engine::cmd::format::adjust_decimals(c.code, c.value, 1), c.up);
    EXPECT_EQ(engine::cmd::format::adjust_decimals(c.code, c.value, -1), c.down);
  }
}

TEST(FormatNumber, DecimalStepsComeFromTheActiveCell) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "3.25"}});
  a.ok("home.numberFormat", {{"range", "B1"}, {"code", "0.0000"}});
  select(a, "A1:B1");
  // A1 is General and shows 3.25, so two decimals become three. B1 had four and gets A1's new
  // code, not a fifth decimal.
  a.ok("home.increaseDecimal");
  EXPECT_EQ(style_at(a, "A1").num_fmt.code(), "0.000");
  EXPECT_EQ(style_at(a, "B1").num_fmt.code(), "0.000");  // one code for every target
  EXPECT_EQ(engine::display::value_text(a.wb(), a.sheet(), 0, 0), "3.250");
  // Three decreases walk from 0.000 through 0.00 and 0.0 to 0, now counting from the stored code
  // and no longer from the value.
  a.ok("home.decreaseDecimal");
  a.ok("home.decreaseDecimal");
  a.ok("home.decreaseDecimal");
  EXPECT_EQ(style_at(a, "B1").num_fmt.code(), "0");
}

TEST(FormatCellStyle, NamesAndTheirChanges) {
  Agent a;
  a.ok("home.numberFormat", {{"range", "A1:A3"}, {"code", "0.00%"}});
  a.ok("home.bold", {{"range", "A1:A3"}, {"on", true}});
  // "Good" replaces font and fill, so the bold goes, but it leaves the number format alone.
  // "Currency" below does the reverse: it sets the number format and keeps the bold.
  a.ok("home.cellStyle", {{"range", "A1"}, {"name", "Good"}});
  EXPECT_EQ(style_at(a, "A1").num_fmt.code(), "0.00%");
  EXPECT_EQ(style_at(a, "A1").font.color, Color::rgb(0x006100));
  EXPECT_EQ(style_at(a, "A1").fill.fg, Color::rgb(0xC6EFCE));
  EXPECT_FALSE(style_at(a, "A1").font.bold);
  a.ok("home.cellStyle", {{"range", "A2"}, {"name", "Currency"}});
  EXPECT_TRUE(style_at(a, "A2").font.bold);
  EXPECT_EQ(style_at(a, "A2").num_fmt.code(), R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))");
  // Without a name the command applies Normal, which resets the font and still keeps the
  // percentage format.
  a.ok("home.cellStyle", {{"range", "A3"}});  // Normal
  EXPECT_FALSE(style_at(a, "A3").font.bold);
  EXPECT_EQ(style_at(a, "A3").num_fmt.code(), "0.00%");

  // Built-in names are case-sensitive, so "good" is unknown until the workbook has a style of its
  // own; those are matched without regard to case, as the second call with the same name shows.
  EXPECT_EQ(a.fails("home.cellStyle", {{"range", "A1"}, {"name", "good"}}),
            "invalid parameters for `home.cellStyle`: unknown cell style `good`");
  Style own;
  own.font.italic = true;
  a.doc().workbook_mut().cell_styles.emplace_back("Good", own);
  a.ok("home.cellStyle", {{"range", "A1"}, {"name", "good"}});
  EXPECT_TRUE(style_at(a, "A1").font.italic);
}

TEST(FormatCellStyle, BuiltInAccentsAndTitle) {
  using engine::cmd::format::builtin_cell_style;
  model::style::Theme theme;
  // Accent n uses theme colour n + 3, so Accent2 is 5. The percentage sets the tint in thousandths
  // as what is left of 100: 40% gives 600 and 60% gives 400. The text colour also changes, from
  // theme colour 1 at 40% to 0 at 60%.
  auto s = builtin_cell_style("40% - Accent2", theme);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->fill.fg, Color::theme(5, 600));
  EXPECT_EQ(s->font.color, Color::theme(1, 0));
  s = builtin_cell_style("60% - Accent2", theme);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->fill.fg, Color::theme(5, 400));
  EXPECT_EQ(s->font.color, Color::theme(0, 0));
  // A prefix that is not a known percentage is ignored, leaving the plain accent.
  s = builtin_cell_style("x% - Accent3", theme);
  ASSERT_TRUE(s);
  EXPECT_EQ(s, builtin_cell_style("Accent3", theme));
  // Near misses must give no style: numbers outside the accents, the wrong case, no number at all,
  // or a percentage in front of a name that is not an accent.
  for (const char* missing : {"Accent7", "Accent0", "20% - Note", "accent1", "Accent", "Accent-1"})
    EXPECT_FALSE(builtin_cell_style(missing, theme)) << missing;
  // The title font comes from the theme passed in, so changing the theme has to change the style.
  theme.major_font = "Cambria";
  EXPECT_EQ(builtin_cell_style("Title", theme)->font.name, "Cambria");
  EXPECT_EQ(builtin_cell_style("Heading 2", theme)->borders.bottom,
            (model::style::BorderLine{BorderStyle::Thick, Color::theme(4, 500)}));
  // An unknown category name comes back unchanged, to be used as a format code.
  EXPECT_EQ(engine::cmd::format::format_code_for("number"), "number");
}

TEST(FormatCells, PatchesMergeIntoEachCellsStyle) {
  Agent a;
  a.ok("home.fontName", {{"range", "A1"}, {"name", "Arial"}});
  a.ok("home.borders", {{"range", "A1:B1"}, {"preset", "left"}, {"style", "double"}, {"color", "#FF0000"}});
  a.ok("home.formatCells", {{"range", "A1:B1"}, {"style", {{"num_fmt", "0.00"}, {"font", {{"bold", true}}}}}});
  EXPECT_EQ(style_at(a, "A1").num_fmt.code(), "0.00");
  EXPECT_TRUE(style_at(a, "B1").font.bold);
  EXPECT_EQ(style_at(a, "A1").font.name, "Arial");  // each cell keeps its own font name
  EXPECT_EQ(style_at(a, "B1").font.name, "Calibri");
  // The patch names just the line style, so the red set by the earlier border command has to
  // survive inside the same border line.
  a.ok("home.formatCells", {{"range", "A1"}, {"style", {{"borders", {{"left", {{"style", "Thin"}}}}}}}});
  EXPECT_EQ(style_at(a, "A1").borders.left, (model::style::BorderLine{BorderStyle::Thin, Color::rgb(0xFF0000)}));
}

TEST(FormatCells, RefusalsChangeNothing) {
  struct Case {
    json style;
    const char* error;  // a prefix of the message
  };
  // Unlike patched_style, which skips unknown keys, the command refuses them and names the full
  // path, as in `font.bolt`. It also checks limits that the field types alone would let through,
  // such as an indent of 251.
  const Case cases[] = {
      {{{"font", nullptr}}, "invalid parameters for `home.formatCells`: "},
      {5, "invalid parameters for `home.formatCells`: "},
      {{{"align", {{"h", "Middle"}}}}, "invalid parameters for `home.formatCells`: "},
      {{{"numFmt", "0.00"}}, "invalid parameters for `home.formatCells`: unknown style key `numFmt`"},
      {{{"font", {{"bolt", true}}}}, "invalid parameters for `home.formatCells`: unknown style key `font.bolt`"},
      {{{"font", {{"size", 100000}}}}, "The number must be between 1 and 409."},
      {{{"font", {{"size", 0}}}}, "The number must be between 1 and 409."},
      {{{"align", {{"rotation", 1000}}}}, "invalid parameters for `home.formatCells`: rotation must be"},
      {{{"align", {{"indent", 251}}}}, "invalid parameters for `home.formatCells`: indent must be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style.dump());
    Agent a;
    a.ok("cell.set", {{"cell", "A1"}, {"input", "1"}});
    auto wb = a.doc().workbook;
    std::string error = a.fails("home.formatCells", {{"range", "A1"}, {"style", c.style}});
    // rfind with position 0 can match just at the start, so this tests that the message begins
    // with the expected text.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_EQ(a.doc().workbook, wb);
  }
  // Accepted forms at the limits.
  Agent a;
  a.ok("home.formatCells", {{"range", "A1"}, {"style", {{"align", {{"rotation", 255}, {"indent", 250}}}}}});
  a.ok("home.formatCells", {{"range", "A1"}, {"style", {{"font", {{"size", 409}, {"color", {{"Rgb", 255}}}}}}}});
  EXPECT_EQ(style_at(a, "A1").font.color, Color::rgb(255));
}

// With no style to apply, the command leaves the workbook alone, returns null and queues one
// request for the dialog.
TEST(FormatCells, WithoutAStyleOpensTheDialog) {
  Agent a;
  auto wb = a.doc().workbook;
  EXPECT_EQ(a.ok("home.formatCells", {{"range", "A1"}}), json());
  EXPECT_EQ(a.doc().workbook, wb);
  ASSERT_EQ(a.session.ui_requests.size(), 1u);
  // get_if gives null when the request is of another kind, so the pointer is checked before
  // `dialog` is read.
  auto* open = std::get_if<engine::UiRequest::OpenDialog>(&a.session.ui_requests[0].v);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->dialog, "formatCells");
}

TEST(FormatProtection, FormatCellsAllowanceDecides) {
  const char* commands[] = {"home.bold", "home.borders", "home.mergeCenter", "home.cellStyle"};
  for (const char* id : commands) {
    SCOPED_TRACE(id);
    Agent a;
    a.ok("cell.set", {{"cell", "A1"}, {"input", "x"}});
    // A default protection does not allow formatting cells. It is set before the workbook is saved
    // for comparison, so that a refusal can be compared with the protected state.
    a.sheet_mut().protection = model::features::SheetProtection{};
    auto wb = a.doc().workbook;
    EXPECT_EQ(a.fails(id, {{"range", "A1:B1"}}), "The cell or chart you're trying to change is on a protected sheet.");
    EXPECT_EQ(a.doc().workbook, wb);
    // The same command on the same sheet now has to succeed, which shows that this one allowance
    // caused the refusal.
    a.sheet_mut().protection->format_cells = true;
    a.ok(id, {{"range", "A1:B1"}});
  }
}

TEST(FormatUndo, RestoresTheWorkbookExactly) {
  Agent a;
  a.ok("cell.set", {{"cell", "B2"}, {"input", "5"}});
  auto before = a.doc().workbook;
  // The first command mixes cells, a whole column and a whole row, so undo has to restore all
  // three kinds of record. The others cover borders, a merge and column widths.
  const std::pair<const char*, json> commands[] = {
      {"home.bold", {{"range", "A1:C3,B:B,2:2"}}},
      {"home.borders", {{"range", "B2:C3"}, {"preset", "none"}}},
      {"home.mergeCenter", {{"range", "A1:C1"}}},
      {"home.columnWidth", {{"cols", "B:C"}, {"width", 30}}},
  };
  for (const auto& [id, params] : commands) {
    SCOPED_TRACE(id);
    a.ok(id, params);
    // Without this check, a command that did nothing would make the comparison after undo
    // meaningless.
    EXPECT_NE(a.doc().workbook, before);
    a.ok("edit.undo");
    // The commands run one after another on the same document, so each needs the previous undo to
    // have returned exactly to this state, with B2 still holding 5.
    EXPECT_EQ(a.doc().workbook, before);
  }
}

}  // namespace
