/*
 * Pins down how a number-format code such as "#,##0.00" is read, stage by stage. A code is cut
 * into sections at its semicolons, one section's text is tokenized into a Raw (tokens plus colour,
 * condition and currency), and analyze turns that Raw into a Section with a kind and flags.
 * Tokenizing leaves some questions open, such as whether m is a month or a minute or what a comma
 * does; analysis settles them from the tokens around it. The tests share no state, only the small
 * helper that chains the last two stages.
 */
#include "numfmt/parse.h"

#include <gtest/gtest.h>

namespace parse_test {

using namespace numfmt::parse;

struct SplitCase {
  std::string code;
  std::vector<std::string> literals;  // the literal text of each section (all literal codes)
};

TEST(ParseSections, SplitsOnUnprotectedSemicolons) {
  // Two separators make three sections, so trailing empty ones are kept; a caller can tell
  // "0.00;;" from "0.00".
  EXPECT_EQ(parse_sections("0.00;;").size(), 3u);
  auto s = parse_sections("0.00;;");
  EXPECT_TRUE(s[1].tokens.empty());
  EXPECT_TRUE(s[2].tokens.empty());
  EXPECT_EQ(parse_sections("a;b;c;d;e").size(), 4u);
  // From here on, the semicolon is covered in turn by quotes, a backslash, a fill, a skip and a
  // bracket, and none of them may split the code.
  EXPECT_EQ(parse_sections("0\";\"").size(), 1u);
  EXPECT_EQ(parse_sections("\\;0").size(), 1u);
  EXPECT_EQ(parse_sections("*;0").size(), 1u);  // fill of ";"
  EXPECT_EQ(parse_sections("_;0").size(), 1u);
  EXPECT_EQ(parse_sections("[<;]0").size(), 1u);
  // An empty code is still one (empty) section, never zero.
  EXPECT_EQ(parse_sections("").size(), 1u);
  EXPECT_EQ(parse_sections(";").size(), 2u);
  // The fifth section and everything after the fourth ";" are dropped.
  auto four = parse_sections("\"a\";\"b\";\"c\";\"d\";\"e\";\"f\"");
  ASSERT_EQ(four.size(), 4u);
  EXPECT_EQ(four[3].tokens.front().text, "d");
}

TEST(Tokenize, PlaceholdersAndMarks) {
  Raw r = tokenize("#0?.,%@/");
  // Asserted rather than expected, because indexing past the end of the vector is undefined; a
  // failed ASSERT leaves the test at once.
  ASSERT_EQ(r.tokens.size(), 8u);
  EXPECT_EQ(r.tokens[0], Tok::placeholder('#'));
  EXPECT_EQ(r.tokens[1], Tok::placeholder('0'));
  EXPECT_EQ(r.tokens[2], Tok::placeholder('?'));
  EXPECT_EQ(r.tokens[3].kind, TokKind::Point);
  EXPECT_EQ(r.tokens[4].kind, TokKind::Comma);
  EXPECT_EQ(r.tokens[5].kind, TokKind::Percent);
  EXPECT_EQ(r.tokens[6].kind, TokKind::TextPlaceholder);
  EXPECT_EQ(r.tokens[7].kind, TokKind::Slash);
}

TEST(Tokenize, ExponentFillEscapesAndSkips) {
  // An exponent is the letter together with its sign: "E+" sets both flags and "e-" neither. The
  // backslash and the underscore each use up the character after them, so ")" yields only a space.
  Raw r = tokenize("E+e-*x\\d_)");
  ASSERT_EQ(r.tokens.size(), 4u);
  EXPECT_EQ(r.tokens[0].kind, TokKind::Exponent);
  EXPECT_TRUE(r.tokens[0].upper);
  EXPECT_TRUE(r.tokens[0].plus);
  EXPECT_FALSE(r.tokens[1].upper);
  EXPECT_FALSE(r.tokens[1].plus);
  EXPECT_EQ(r.tokens[2].kind, TokKind::Fill);
  EXPECT_EQ(r.tokens[2].fill, U'x');
  EXPECT_EQ(r.tokens[3], Tok::literal("d "));  // escaped d and the skip's space merge
  // A trailing "*", "\" or "_" adds nothing.
  EXPECT_TRUE(tokenize("*").tokens.empty());
  EXPECT_TRUE(tokenize("\\").tokens.empty());
  EXPECT_TRUE(tokenize("_").tokens.empty());
  // A multi-byte fill character is one character.
  EXPECT_EQ(tokenize("*\u2014").tokens.at(0).fill, U'\u2014');
}

TEST(Tokenize, FixedDenominatorNeedsLeadingNonZeroDigit) {
  Raw r = tokenize("/16");
  ASSERT_EQ(r.tokens.size(), 2u);
  EXPECT_EQ(r.tokens[1].kind, TokKind::FixedDenom);
  EXPECT_EQ(r.tokens[1].text, "16");
  // A leading zero keeps the digits ordinary placeholders, so "/0" asks for a computed denominator
  // while "/16" fixes it.
  Raw z = tokenize("/0");
  ASSERT_EQ(z.tokens.size(), 2u);
  EXPECT_EQ(z.tokens[1], Tok::placeholder('0'));
}

TEST(Tokenize, DateLetters) {
  // Runs ignore letter case, so yyYY is one year of width 4 and Dd one day of width 2. The m run
  // stays MonthOrMinute because a token alone cannot tell which it is.
  Raw r = tokenize("yyYYmmDdhhhss");
  ASSERT_EQ(r.tokens.size(), 5u);
  EXPECT_EQ(r.tokens[0], Tok::date(DatePart::Year, 4));
  EXPECT_EQ(r.tokens[1], Tok::date(DatePart::MonthOrMinute, 2));
  EXPECT_EQ(r.tokens[2], Tok::date(DatePart::Day, 2));
  EXPECT_EQ(r.tokens[3], Tok::date(DatePart::Hour, 3));
  EXPECT_EQ(r.tokens[4], Tok::date(DatePart::Second, 2));
  // With no sign after it, e is a year rather than an exponent, and its width is 4 however many
  // are typed.
  EXPECT_EQ(tokenize("e").tokens.at(0), Tok::date(DatePart::Year, 4));
  EXPECT_EQ(tokenize("ee").tokens.at(0), Tok::date(DatePart::Year, 4));
  // The width saturates: 300 letters give 255, not the 44 that wrapping at 256 would leave.
  EXPECT_EQ(tokenize(std::string(300, 'd')).tokens.at(0), Tok::date(DatePart::Day, 255));
}

TEST(Tokenize, AmPmAndAP) {
  // The AP mark remembers each letter as typed, since it is printed that way, whereas AM/PM does
  // not need to. The last A has no "/P" behind it and stays literal.
  Raw r = tokenize("am/PM a/P x A");
  ASSERT_GE(r.tokens.size(), 3u);
  EXPECT_EQ(r.tokens[0].part, DatePart::AmPm);
  EXPECT_EQ(r.tokens[2].part, DatePart::AP);
  EXPECT_EQ(r.tokens[2].ap[0], 'a');
  EXPECT_EQ(r.tokens[2].ap[1], 'P');
  EXPECT_EQ(r.tokens.back(), Tok::literal(" x A"));
  // Equality must look at the stored letters for AP, but ignore the width for AmPm, where it means
  // nothing.
  Tok a = Tok::date(DatePart::AP, 1), b = a;
  a.ap[0] = 'A', a.ap[1] = 'P', b.ap[0] = 'a', b.ap[1] = 'p';
  EXPECT_FALSE(a == b);
  EXPECT_EQ(Tok::date(DatePart::AmPm, 1), Tok::date(DatePart::AmPm, 7));
}

TEST(Tokenize, GeneralWord) {
  EXPECT_EQ(tokenize("GENERAL").tokens.at(0).kind, TokKind::General);
  EXPECT_EQ(tokenize("general").tokens.at(0).kind, TokKind::General);
  // The unfinished word stays one literal, although its e alone would be a year. In "gyy" only the
  // g is literal, so the year after it is still found.
  Raw gen = tokenize("Gen");
  ASSERT_EQ(gen.tokens.size(), 1u);
  EXPECT_EQ(gen.tokens[0], Tok::literal("Gen"));
  Raw g = tokenize("gyy");
  ASSERT_EQ(g.tokens.size(), 2u);
  EXPECT_EQ(g.tokens[0], Tok::literal("g"));
  EXPECT_EQ(g.tokens[1].part, DatePart::Year);
}

// One bracket code and what it must leave in the Raw; an empty optional means the bracket set
// nothing.
struct BracketCase {
  std::string code;
  std::optional<Color> color;
  std::optional<Condition> condition;
  std::string literal;  // text left by the bracket
  bool currency;
};

TEST(Tokenize, Brackets) {
  // Colour numbers 12 and 56 are accepted while 0 and 57 are dropped. A condition whose number
  // does not parse, or overflows a double like 1e999, is dropped too. When two brackets of a kind
  // follow each other the later one wins. "[$...]" leaves the symbol before the dash as text, an
  // unknown bracket vanishes, and an unclosed one stays as literal text.
  const std::vector<BracketCase> cases = {
      {"[Red]", Color::named(Color::Red), {}, "", false},
      {"[ yellow ]", Color::named(Color::Yellow), {}, "", false},
      {"[COLOR12]", Color::numbered(12), {}, "", false},
      {"[color 56]", Color::numbered(56), {}, "", false},
      {"[Color57]", {}, {}, "", false},
      {"[Color0]", {}, {}, "", false},
      {"[>=100]", {}, Condition{CondOp::Ge, 100}, "", false},
      {"[<>0]", {}, Condition{CondOp::Ne, 0}, "", false},
      {"[<=-2.5]", {}, Condition{CondOp::Le, -2.5}, "", false},
      {"[=1e3]", {}, Condition{CondOp::Eq, 1000}, "", false},
      {"[<abc]", {}, {}, "", false},
      {"[>1e999]", {}, {}, "", false},
      {"[$\u20AC-407]", {}, {}, "\u20AC", true},
      {"[$USD]", {}, {}, "USD", true},
      {"[$-F800]", {}, {}, "", false},
      {"[Blue][Red]", Color::named(Color::Red), {}, "", false},
      {"[<1][>2]", {}, Condition{CondOp::Gt, 2}, "", false},
      {"[whatever]", {}, {}, "", false},
      {"[ab", {}, {}, "[ab", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Raw r = tokenize(c.code);
    EXPECT_EQ(r.color, c.color);
    EXPECT_EQ(r.condition, c.condition);
    EXPECT_EQ(r.currency, c.currency);
    std::string lit;
    // Joining the text of all tokens checks what is left over without fixing how it is divided
    // into tokens.
    for (const auto& t : r.tokens) lit += t.literal_text();
    EXPECT_EQ(lit, c.literal);
  }
  // The colons are literals at indices 1 and 3, hence the even indices below.
  Raw e = tokenize("[hh]:[MM]:[sss]");
  ASSERT_EQ(e.tokens.size(), 5u);
  EXPECT_EQ(e.tokens[0], Tok::date(DatePart::ElapsedHours, 2));
  EXPECT_EQ(e.tokens[2], Tok::date(DatePart::ElapsedMinutes, 2));
  EXPECT_EQ(e.tokens[4], Tok::date(DatePart::ElapsedSeconds, 3));
  // Mixed letters are no elapsed time, so the bracket is swallowed like any unknown one.
  EXPECT_TRUE(tokenize("[hm]").tokens.empty());
}

TEST(Tokenize, CurrencyWhereverItStands) {
  for (std::string code : {"$0", "\\\u00A30", "\"\u20AC\"0", "0 \u20B9", "\u0E3F0", "[$\u00A5-411]0"}) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(tokenize(code).currency);
  }
  // Letters count as currency only in the bracket form, as "[$USD]" does above; quoted they are
  // plain text.
  EXPECT_FALSE(tokenize("0 \"EUR\"").currency);
  EXPECT_FALSE(tokenize("#,##0.00").currency);
}

TEST(PushLit, MergesAndIgnoresEmpty) {
  std::vector<Tok> toks;
  push_lit(toks, "");
  EXPECT_TRUE(toks.empty());
  push_lit(toks, "a");
  push_lit(toks, "b");
  ASSERT_EQ(toks.size(), 1u);
  EXPECT_EQ(toks[0].text, "ab");
  toks.push_back(Tok::placeholder('0'));
  // Merging reaches only the last token, so a placeholder in between starts a new literal: "ab",
  // 0, "c".
  push_lit(toks, "c");
  EXPECT_EQ(toks.size(), 3u);
}

TEST(Tok, LiteralText) {
  Tok e = Tok::of(TokKind::Exponent);
  e.upper = false, e.plus = false;
  EXPECT_EQ(e.literal_text(), "e-");
  e.upper = true, e.plus = true;
  EXPECT_EQ(e.literal_text(), "E+");
  EXPECT_EQ(Tok::placeholder('?').literal_text(), "?");
  // Fills, General and date parts have no fixed spelling and give an empty string.
  EXPECT_EQ(Tok::of(TokKind::Fill).literal_text(), "");
  EXPECT_EQ(Tok::of(TokKind::General).literal_text(), "");
  EXPECT_EQ(Tok::date(DatePart::Day, 2).literal_text(), "");
}

// Runs a single section through tokenizing and analysis, bypassing the split at semicolons.
Section one(std::string_view code) { return analyze(tokenize(code)); }

TEST(Analyze, Kinds) {
  // Number is the fallback kind: an empty section and one of quoted text alone both land there.
  EXPECT_EQ(one("").kind, SectionKind::Number);
  EXPECT_EQ(one("0.00").kind, SectionKind::Number);
  EXPECT_EQ(one("\"abc\"").kind, SectionKind::Number);
  EXPECT_EQ(one("yyyy").kind, SectionKind::DateTime);
  EXPECT_EQ(one("[h]").kind, SectionKind::DateTime);
  EXPECT_EQ(one("General 0").kind, SectionKind::General);
  EXPECT_EQ(one("@").kind, SectionKind::Text);
  // A digit placeholder outranks "@", so the flag is the only trace of the text placeholder in the
  // section's kind and flags.
  EXPECT_EQ(one("0@").kind, SectionKind::Number);
  EXPECT_TRUE(one("0@").has_text_placeholder);
  // The date kind wins over General and text.
  EXPECT_EQ(one("d General @").kind, SectionKind::DateTime);
}

TEST(Analyze, DateRewritesTokens) {
  Section s = one("h:mm:ss.000 AM/PM");
  // The m run turns into minutes because an hour precedes it, and the point fuses with its three
  // zeros into one SubSecond of width 3.
  std::vector<Tok> want = {Tok::date(DatePart::Hour, 1),      Tok::literal(":"), Tok::date(DatePart::Minute, 2),
                           Tok::literal(":"),                 Tok::date(DatePart::Second, 2),
                           Tok::date(DatePart::SubSecond, 3), Tok::literal(" "), Tok::date(DatePart::AmPm, 1)};
  EXPECT_EQ(s.tokens, want);
  // An m run is minutes next to hours or seconds, elapsed ones included, with literals between
  // them skipped; otherwise it is a month. Three letters stay a month even right after an hour.
  EXPECT_EQ(one("mm:ss").tokens.at(0).part, DatePart::Minute);
  EXPECT_EQ(one("[mm]:ss").tokens.at(0).part, DatePart::ElapsedMinutes);
  EXPECT_EQ(one("[h]:mm").tokens.at(2).part, DatePart::Minute);
  EXPECT_EQ(one("mm/dd").tokens.at(0).part, kMonth);
  EXPECT_EQ(one("h mmm").tokens.at(2).part, kMonth);
  EXPECT_EQ(one("m:[ss]").tokens.at(0).part, DatePart::Minute);
  // Other tokens of a date section become literal text; a point without zeros stays a ".".
  Section lit = one("d #.#");
  EXPECT_EQ(lit.tokens.at(1), Tok::literal(" #.#"));
  EXPECT_EQ(one("ss.0").tokens.at(1), Tok::date(DatePart::SubSecond, 1));
  EXPECT_EQ(one("ss.").tokens.at(1), Tok::literal("."));
}

TEST(Analyze, CommasGroupScaleOrStayLiteral) {
  Section g = one("#,##0");
  EXPECT_TRUE(g.grouping);
  EXPECT_EQ(g.scale_commas, 0u);
  // The grouping comma is taken out of the tokens, so five characters leave four.
  EXPECT_EQ(g.tokens.size(), 4u);
  // Commas after the last digit placeholder scale instead, each dividing by 1000; the first comma
  // here still groups.
  Section gs = one("#,##0,");
  EXPECT_TRUE(gs.grouping);
  EXPECT_EQ(gs.scale_commas, 1u);
  EXPECT_EQ(one("0,,").scale_commas, 2u);
  EXPECT_EQ(one("0.00,,").scale_commas, 2u);
  Section lead = one(",0");
  EXPECT_FALSE(lead.grouping);
  EXPECT_EQ(lead.tokens.at(0), Tok::literal(","));
  // A comma between decimal digits is literal, not grouping.
  Section dec = one("0.0,0");
  EXPECT_FALSE(dec.grouping);
  EXPECT_EQ(dec.tokens.at(3), Tok::literal(","));
}

TEST(Analyze, PointsAndExponents) {
  // Only the first point is the decimal one; index 3 is the second.
  Section s = one("0.0.0");
  EXPECT_EQ(s.tokens.at(3), Tok::literal("."));
  Section e = one("0.0E+00");
  EXPECT_TRUE(e.scientific);
  // An exponent needs a digit placeholder before it, and only the first one counts; a point after
  // it is literal.
  Section noe = one("E+0");
  EXPECT_FALSE(noe.scientific);
  EXPECT_EQ(noe.tokens.at(0), Tok::literal("E+"));
  Section two = one("0E+0E-0");
  EXPECT_TRUE(two.scientific);
  EXPECT_EQ(two.tokens.at(3), Tok::literal("E-"));
  Section after = one("0E+0.0");
  EXPECT_EQ(after.tokens.at(3), Tok::literal("."));
}

TEST(Analyze, Fractions) {
  EXPECT_TRUE(one("# ?/?").fraction);
  EXPECT_TRUE(one("?/ ?").fraction);
  EXPECT_TRUE(one("# ?/8").fraction);
  EXPECT_FALSE(one("/?").fraction);      // no placeholder before the slash
  // A decimal point or an exponent rules a fraction out, and the slash then merges with its
  // denominator into one literal.
  Section p = one("0.0/2");
  EXPECT_FALSE(p.fraction);
  EXPECT_EQ(p.tokens.back(), Tok::literal("/2"));
  Section x = one("0E+0/4");
  EXPECT_FALSE(x.fraction);
  EXPECT_EQ(x.tokens.back(), Tok::literal("/4"));
  // The first slash makes the fraction and a later one is text.
  Section second = one("?/?/?");
  EXPECT_TRUE(second.fraction);
  EXPECT_EQ(second.tokens.at(3), Tok::literal("/"));
  // In a fraction every point is literal.
  Section pt = one("?/?.");
  EXPECT_TRUE(pt.fraction);
  EXPECT_EQ(pt.tokens.back(), Tok::literal("."));
  // No digits follow the slash, so there is no denominator.
  EXPECT_FALSE(one("0/ x").fraction);
}

TEST(Analyze, NumberFlags) {
  // The skips become spaces, "$" raises the currency flag, and "* " is a fill with a space that
  // must not disturb the grouping after it.
  Section s = one("_($* #,##0.00_)");
  EXPECT_TRUE(s.currency);
  EXPECT_TRUE(s.has_fill);
  EXPECT_TRUE(s.grouping);
  EXPECT_TRUE(s.has_digit);
  Section pc = one("0%%");
  EXPECT_EQ(pc.percents, 2u);
  EXPECT_FALSE(one("\"x\"").has_digit);
}

}  // namespace parse_test
