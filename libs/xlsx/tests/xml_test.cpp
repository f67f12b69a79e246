/*
 * Checks the XML layer from bytes to tree and from values back to text. Most tests send a literal
 * document through parse_ok or parse_err and compare names, attributes, text or the exact error
 * wording, so those messages are part of what is fixed here. Two others pass Options to set a
 * child cap or a memory budget, and the streaming ones collect finished elements in a callback.
 * The last tests cover number formatting, escaping and the _xHHHH_ string form. The tests share no
 * state, so they can run in any order.
 */
#include "xlsx/xml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using xlsx::xml::El;

// Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. On failure
// it hands back an empty El, so the caller's own comparisons fail instead of reading an expected
// that holds no value.
El parse_ok(std::string_view text) {
  auto r = xlsx::xml::parse(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().detail) << " for " << text;
  return r ? *r : El{};
}

// Returns an empty string when the parse unexpectedly succeeds, so the caller's comparison with a
// message fails as well.
std::string parse_err(std::string_view text) {
  auto r = xlsx::xml::parse(text);
  EXPECT_FALSE(r.has_value()) << text;
  return r ? std::string() : r.error().detail;
}

// Widens each character to one two-byte unit with a zero high byte, which is correct for ASCII
// input only. The byte order mark is U+FEFF, written FF FE or FE FF to match le.
std::vector<std::uint8_t> utf16(std::string_view ascii, bool le, bool bom) {
  std::vector<std::uint8_t> out;
  if (bom) {
    out.push_back(le ? 0xFF : 0xFE);
    out.push_back(le ? 0xFE : 0xFF);
  }
  for (char c : ascii) {
    if (le) {
      out.push_back(static_cast<std::uint8_t>(c));
      out.push_back(0);
    } else {
      out.push_back(0);
      out.push_back(static_cast<std::uint8_t>(c));
    }
  }
  return out;
}

TEST(XmlTree, ElementsAttributesAndText) {
  El r = parse_ok(
      "<?xml version=\"1.0\"?><!-- c --><x:root xmlns=\"u\" xmlns:x=\"v\" a=\"1\" x:b='2'>"
      "t1<kid/>t2<kid n=\"k\">in</kid><![CDATA[<raw>&amp;]]></x:root>");
  EXPECT_EQ(r.name, "root");
  // Four attributes are written, but the two xmlns declarations are not kept. Prefixes are cut as
  // well, so x:b is found as b.
  ASSERT_EQ(r.attrs.size(), 2u);
  EXPECT_EQ(r.attrs[1], (std::pair<std::string, std::string>{"b", "2"}));
  // Text pieces around the children are joined in order, while "in" stays with its kid. CDATA is
  // taken raw, so &amp; remains five characters.
  EXPECT_EQ(r.text, "t1t2<raw>&amp;");
  ASSERT_EQ(r.children.size(), 2u);
  EXPECT_TRUE(r.children[0].text.empty());
  // Compares addresses: child must point at the first match inside the tree, not at a copy.
  EXPECT_EQ(r.child("kid"), &r.children[0]);
  int n = 0;
  for (const auto& k : r.kids("kid")) n += k.name == "kid";
  EXPECT_EQ(n, 2);
  // An empty path is the element itself; a step that finds nothing gives null.
  EXPECT_EQ(r.path({}), &r);
  EXPECT_EQ(r.path({"kid", "none"}), nullptr);
}

TEST(XmlTree, LenientStructure) {
  // An end tag closes the innermost element whatever its name; the end closes the rest.
  El r = parse_ok("<a><b></a>");
  // Here </a> closes b and the end of input closes a, so b is still a's child.
  ASSERT_EQ(r.children.size(), 1u);
  EXPECT_EQ(r.children[0].name, "b");
  // A surplus end tag first, a second top-level element after.
  r = parse_ok("</z><a>x</a><b>y</b>");
  EXPECT_EQ(r.name, "a");
  EXPECT_EQ(r.text, "x");
  // Repeated qualified names are left out, prefixed twins kept under one local name.
  r = parse_ok("<c r=\"A1\" x14:r=\"B2\" r=\"C3\" bad novalue=x ok=\"1\"/>");
  // Kept are r, x14:r and ok. The second plain r repeats a qualified name, bad has no value and
  // novalue has no quotes.
  ASSERT_EQ(r.attrs.size(), 3u);
  // Two attributes now share the local name r, and the lookup returns the first.
  EXPECT_EQ(r.attr("r"), "A1");
  EXPECT_EQ(r.attrs[1].second, "B2");
  EXPECT_EQ(r.attr("ok"), "1");
  // A tag end inside a quoted value does not close the tag.
  r = parse_ok("<a v=\"x>y\"/>");
  EXPECT_EQ(r.attr("v"), "x>y");
}

TEST(XmlTree, References) {
  El r = parse_ok("<a>&lt;&foo;&#65;&#x42; & &amp</a>");
  // In text each reference stands alone: known ones are decoded, while an unknown name, a bare
  // ampersand and an unterminated &amp stay as written.
  EXPECT_EQ(r.text, "<&foo;AB & &amp");
  // A value with an unknown reference is kept exactly as written.
  r = parse_ok("<a v=\"&lt;&foo;\" w=\"x&#10;y\" z=\"x\ny\r\nz\tq\"/>");
  EXPECT_EQ(r.attr("v"), "&lt;&foo;");
  // A line break written as a reference survives, but literal white space in a value turns into
  // spaces, with \r\n giving one space, not two.
  EXPECT_EQ(r.attr("w"), "x\ny");
  EXPECT_EQ(r.attr("z"), "x y z q");
  // Line ends in text.
  r = parse_ok("<a>1\r\n2\r3</a>");
  EXPECT_EQ(r.text, "1\n2\n3");
}

// Each of the nine numbered entities refers ten times to the one before it, so expanding lol9
// would reach 10^9 references. The reference must stay as plain text.
TEST(XmlTree, NoEntityExpansion) {
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&lol" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><lolz>&lol9;</lolz>";
  El r = parse_ok(laughs);
  EXPECT_EQ(r.name, "lolz");
  EXPECT_EQ(r.text, "&lol9;");
}

TEST(XmlTree, Depth) {
  std::string ok, deep;
  for (int i = 0; i < 256; ++i) ok += "<a>";
  // The 256 elements are never closed, which is allowed, so only depth is tested. One level
  // further down an empty <b/> still passes, but an opening <a> is refused.
  EXPECT_TRUE(xlsx::xml::parse(ok).has_value());
  EXPECT_TRUE(xlsx::xml::parse(ok + "<b/>").has_value());
  EXPECT_EQ(parse_err(ok + "<a>"), "XML nested too deeply");
}

TEST(XmlTree, Failures) {
  EXPECT_EQ(parse_err(""), "no root element");
  EXPECT_EQ(parse_err("<?xml version=\"1.0\"?><!-- only -->"), "no root element");
  // A byte order mark with nothing after it counts as an empty document.
  EXPECT_EQ(parse_err("\xFF\xFE"), "no root element");
  // The offset is where the unclosed construct starts, here just after the three bytes of <a>, not
  // where the input ran out.
  EXPECT_EQ(parse_err("<a><!-- open"), "unclosed comment at byte 3");
  EXPECT_EQ(parse_err("<a b=\"x"), "unclosed tag at byte 0");
  EXPECT_EQ(parse_err("<a><![CDATA[x"), "unclosed CDATA section at byte 3");
  EXPECT_EQ(parse_err("<a><?pi"), "unclosed processing instruction at byte 3");
  EXPECT_EQ(parse_err("<!DOCTYPE a [ <!ENTITY x \"y\">"), "unclosed document type at byte 0");
  EXPECT_EQ(parse_err("<a>\xC3\x28</a>"), "cannot decode input using UTF-8: invalid sequence at byte 3");
  // Invalid bytes in names and values are replaced, not fatal.
  El r = parse_ok("<a v=\"\xC3\x28\"/>");
  // C3 lacks its continuation byte and becomes U+FFFD (EF BF BD); 28 is a valid "(" and is kept.
  // The same two bytes in element text are an error, as checked above.
  EXPECT_EQ(r.attr("v"), "\xEF\xBF\xBD(");
}

TEST(XmlTree, Utf16SameTree) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a x=\"1\"><b>hi</b></a>";
  // The declaration says UTF-16 while this text has one byte per character, and it must still
  // parse.
  El want = parse_ok(doc);
  for (bool le : {true, false}) {
    // Without a mark, the byte order has to be worked out from the content.
    for (bool bom : {true, false}) {
      auto bytes = utf16(doc, le, bom);
      bytes.push_back(0x41);  // odd trailing byte
      auto r = xlsx::xml::parse(std::span<const std::uint8_t>(bytes));
      ASSERT_TRUE(r.has_value()) << le << bom;
      EXPECT_EQ(*r, want);
    }
  }
  // A surrogate pair and a lone surrogate.
  std::vector<std::uint8_t> b = {0xFF, 0xFE, '<', 0, 'a', 0, '>', 0, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xD8, '<', 0,
                                 '/', 0,    'a', 0,  '>', 0};
  auto r = xlsx::xml::parse(std::span<const std::uint8_t>(b));
  ASSERT_TRUE(r.has_value());
  // D83D DE00 combine to U+1F600, four bytes in UTF-8; the lone D800 becomes U+FFFD.
  EXPECT_EQ(r->text, "\xF0\x9F\x98\x80\xEF\xBF\xBD");
  std::string bom8 = "\xEF\xBB\xBF<a/>";
  EXPECT_EQ(parse_ok(bom8).name, "a");
}

TEST(XmlTree, Streaming) {
  std::string doc = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                    "<row r=\"2\"><row r=\"inner\"/></row></sheetData></worksheet>";
  std::vector<El> got;
  std::string_view stream[] = {"row"};
  auto cb = [&](const El& e) -> std::expected<void, xlsx::IoError> {
    got.push_back(e);
    return {};
  };
  auto r = xlsx::xml::parse_streaming(std::span(reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size()),
                                      stream, cb);
  ASSERT_TRUE(r.has_value());
  // Three deliveries for two top rows, because a row nested in a row is streamed too.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].children.size(), 1u);
  EXPECT_EQ(got[1].attr("r"), "inner");  // delivered in closing order
  // Row 2 arrives without its inner row, which was already handed over and is not attached to its
  // parent.
  EXPECT_TRUE(got[2].children.empty());
  // The enclosing elements stay in the returned tree, emptied of what was streamed.
  EXPECT_TRUE(r->child("sheetData")->children.empty());
  // The document element itself is never streamed.
  std::string lone = "<row r=\"9\"/>";
  got.clear();
  r = xlsx::xml::parse_streaming(std::span(reinterpret_cast<const std::uint8_t*>(lone.data()), lone.size()), stream,
                                 cb);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->name, "row");
  EXPECT_TRUE(got.empty());
  // A failing callback stops the parse with its own error.
  auto fail = [](const El&) -> std::expected<void, xlsx::IoError> {
    return std::unexpected(xlsx::IoError::too_large("stop"));
  };
  r = xlsx::xml::parse_streaming(std::span(reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size()), stream,
                                 fail);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), xlsx::IoError::too_large("stop"));
}

TEST(XmlTree, ChildrenCapReported) {
  std::string doc = "<row>";
  for (int i = 0; i < 10; ++i) doc += "<c/>";
  doc += "</row>";
  xlsx::ReadReport report;
  xlsx::xml::Options o;
  o.max_children = 4;
  o.report = &report;
  o.part = "xl/worksheets/sheet1.xml";
  auto r = xlsx::xml::parse(doc, o);
  ASSERT_TRUE(r.has_value());
  // Going over the cap is not an error: the first four children are kept, and the six skipped ones
  // share a single warning.
  EXPECT_EQ(r->children.size(), 4u);
  ASSERT_EQ(report.warnings.size(), 1u);
  EXPECT_EQ(report.warnings[0], "xl/worksheets/sheet1.xml: elements past the 4th child of one element were skipped");
}

// A tree that would need more memory than its budget is refused with the part's name;
// streamed elements are handed over and leave the budget free.
TEST(XmlTree, TreeMemoryBudget) {
  auto doc = [](int lists, int items, std::string_view wrap) {
    std::string out = "<styleSheet>";
    for (int i = 0; i < lists; ++i) {
      // The long value needs its own heap block, so the elements cost more than their bare size.
      out += "<" + std::string(wrap) + " n=\"a long attribute value past any small-string buffer\">";
      for (int k = 0; k < items; ++k) out += "<font/>";
      out += "</" + std::string(wrap) + ">";
    }
    return out + "</styleSheet>";
  };
  xlsx::xml::Options o;
  o.part = "xl/styles.xml";
  // 1 << 20 bytes, which the message below reports as 1 MB.
  o.max_tree_bytes = std::size_t{1} << 20;
  // 40 lists of 20 elements fit; 40 of 400, or one of 20,000, do not.
  EXPECT_TRUE(xlsx::xml::parse(doc(40, 20, "fonts"), o).has_value());
  // 16,000 items spread over many parents, then 20,000 under one, so both shapes must hit the
  // limit.
  for (auto [lists, items] : {std::pair{40, 400}, {1, 20000}}) {
    auto r = xlsx::xml::parse(doc(lists, items, "fonts"), o);
    ASSERT_FALSE(r.has_value()) << lists << " x " << items;
    EXPECT_EQ(r.error().display(), "the file is too large: xl/styles.xml: the XML needs more than 1 MB of memory");
  }
  // The same amount streamed list by list stays within the budget.
  std::string_view stream[] = {"row"};
  std::size_t rows = 0;
  auto cb = [&](const El& e) -> std::expected<void, xlsx::IoError> {
    // Counts only rows that arrive with all 200 children, so a shortened row would show in the
    // total.
    rows += e.children.size() == 200;
    return {};
  };
  // 200 x 200 makes 40,000 items, more than either refused document, yet only one row at a time
  // has to be held.
  const std::string streamed = doc(200, 200, "row");
  auto s = xlsx::xml::parse_streaming(std::span(reinterpret_cast<const std::uint8_t*>(streamed.data()), streamed.size()),
                                      stream, cb, o);
  ASSERT_TRUE(s.has_value()) << s.error().display();
  EXPECT_EQ(rows, 200u);
}

TEST(XmlAttr, Readers) {
  El e = parse_ok(
      "<a u=\" +42 \" m0=\"-0\" big=\"4294967296\" e=\"\" imin=\"-9223372036854775808\" "
      "iover=\"9223372036854775808\" f1=\"1e400\" fn=\"NaN\" f2=\" .5\" f3=\"1.\" f4=\"-2.5E-3\" f5=\"1e-400\" "
      "f6=\"inf\" f7=\"1e\" bt=\"True\" b1=\"on\" b0=\"0\"/>");
  // Surrounding spaces and a leading plus are accepted.
  EXPECT_EQ(e.attr_u32("u"), 42u);
  EXPECT_EQ(e.attr_u32("m0"), std::nullopt);
  // 4294967296 is 2^32, one past the largest value; it gives nothing rather than wrapping to 0.
  EXPECT_EQ(e.attr_u32("big"), std::nullopt);
  EXPECT_EQ(e.attr_u32("e"), std::nullopt);
  EXPECT_EQ(e.attr_u32("missing"), std::nullopt);
  EXPECT_EQ(e.attr_i64("imin"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(e.attr_i64("iover"), std::nullopt);
  EXPECT_EQ(e.attr_i64("u"), 42);
  // Too large for a double gives nothing, whereas 1e-400 below is too small and reads as 0.
  EXPECT_EQ(e.attr_f64("f1"), std::nullopt);
  EXPECT_EQ(e.attr_f64("fn"), std::nullopt);
  EXPECT_EQ(e.attr_f64("f2"), 0.5);
  EXPECT_EQ(e.attr_f64("f3"), 1.0);
  EXPECT_EQ(e.attr_f64("f4"), -0.0025);
  EXPECT_EQ(e.attr_f64("f5"), 0.0);
  EXPECT_EQ(e.attr_f64("f6"), std::nullopt);
  EXPECT_EQ(e.attr_f64("f7"), std::nullopt);
  // Spelling matters: "True" with a capital is refused, while "on" counts as true.
  EXPECT_EQ(e.attr_bool("bt"), std::nullopt);
  EXPECT_EQ(e.attr_bool("b1"), true);
  EXPECT_EQ(e.attr_bool("b0"), false);
  El v = parse_ok("<p><numFmt val=\"x\"/><numFmt val=\"y\"/><n/></p>");
  // The first numFmt wins; an element without a val attribute gives nothing.
  EXPECT_EQ(v.child_val("numFmt"), "x");
  EXPECT_EQ(v.child_val("n"), std::nullopt);
}

TEST(XmlText, Num) {
  struct Case {
    double v;
    const char* want;
  };
  // NaN and infinity have no XML number form here and come out as 0, and -0.0 loses its sign. 1e15
  // is still written out, with a trailing .0, while 1e16 switches to an exponent.
  const Case cases[] = {
      {3, "3"},       {-0.0, "0"},         {0.1, "0.1"},     {1e15, "1000000000000000.0"}, {1e16, "1E16"},
      {0.00001, "1E-5"}, {NAN, "0"},       {INFINITY, "0"},  {123456789012345, "123456789012345"},
      {1234.5, "1234.5"}, {0.001, "0.001"}, {-2.5e20, "-2.5E20"}, {1.5e-5, "1.5E-5"},   {-7, "-7"},
  };
  for (const auto& c : cases) EXPECT_EQ(xlsx::xml::num(c.v), c.want) << c.v;
}

TEST(XmlText, Escapes) {
  // U+0001 and U+FFFE (EF BF BE) are not allowed in XML 1.0 and are dropped; quotes need no escape
  // in text.
  EXPECT_EQ(xlsx::xml::esc("a&<>\"'\t\n\r\x01\xEF\xBF\xBE."), "a&amp;&lt;&gt;\"'\t\n\r.");
  // Tab and line ends become references because a parser would turn literal ones into spaces.
  EXPECT_EQ(xlsx::xml::esc_attr("\"'\t\n\r&"), "&quot;'&#9;&#10;&#13;&amp;");
  EXPECT_EQ(xlsx::xml::t_el("a b"), "<t>a b</t>");
  EXPECT_EQ(xlsx::xml::t_el("a\tb"), "<t>a\tb</t>");
  // White space at either end, or a newline anywhere, asks for xml:space; an inner space or tab
  // does not.
  EXPECT_EQ(xlsx::xml::t_el(" a"), "<t xml:space=\"preserve\"> a</t>");
  EXPECT_EQ(xlsx::xml::t_el("a\n"), "<t xml:space=\"preserve\">a\n</t>");
  EXPECT_EQ(xlsx::xml::t_el("a\nb"), "<t xml:space=\"preserve\">a\nb</t>");
  EXPECT_EQ(xlsx::xml::t_el(""), "<t></t>");
  // Unlike esc, t_el keeps the control character by encoding it as _x0001_.
  EXPECT_EQ(xlsx::xml::t_el("<\x01>"), "<t>&lt;_x0001_&gt;</t>");
}

TEST(XmlText, XStrings) {
  EXPECT_EQ(xlsx::xml::encode_xstring("a\x01"), "a_x0001_");
  EXPECT_EQ(xlsx::xml::encode_xstring("a\r\n\tb"), "a_x000D_\n\tb");
  // Text that already looks like an escape gets its first underscore encoded (5F is "_"),
  // otherwise decoding would turn it into "A".
  EXPECT_EQ(xlsx::xml::encode_xstring("_x0041_"), "_x005F_x0041_");
  EXPECT_EQ(xlsx::xml::decode_xstring("_x005F_x0041_"), "_x0041_");
  EXPECT_EQ(xlsx::xml::encode_xstring("\xC2\x9F\x7F\tok"), "_x009F__x007F_\tok");
  // D800 is half of a surrogate pair and no character by itself, so the text is left alone.
  EXPECT_EQ(xlsx::xml::decode_xstring("_xD800_"), "_xD800_");
  EXPECT_EQ(xlsx::xml::decode_xstring("_x0041__x00e9_"), "A\xC3\xA9");
  EXPECT_EQ(xlsx::xml::decode_xstring("_x004"), "_x004");
  for (std::string s : {"plain", "_x0041_", "\x01\x02_x_", "_x005F_x0041_", "a_xABCD_b", "_x000D_\r"})
    EXPECT_EQ(xlsx::xml::decode_xstring(xlsx::xml::encode_xstring(s)), s) << s;
  El si = parse_ok("<si><t>a</t><r><rPr/><t>b</t><t>c</t></r><rPh><t>no</t></rPh><t>_x0041_</t></si>");
  // Joins direct t elements and those inside r in document order, skips the ones under rPh, and
  // decodes _x0041_ to A.
  EXPECT_EQ(xlsx::xml::rich_text(si), "abcA");
}

}  // namespace
