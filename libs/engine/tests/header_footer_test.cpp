/*
 * Checks how header and footer text is expanded, taken apart, put together and stored. Expansion
 * turns a code string and a page context into three sections in the order left, centre, right,
 * while splitting and joining handle the same three parts as raw codes. A further pair of
 * conversions goes between the short codes and the bracketed fields. The last test runs the
 * command and looks at the joined code string that the sheet keeps.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "engine/header_footer.h"
#include "model/workbook.h"
#include "test_util.h"

namespace header_footer_test {
namespace {

using engine::paper::HfContext;
using engine::paper::HfSection;

HfSection plain(std::string text) { return HfSection{std::move(text)}; }

TEST(HeaderFooter, ExpansionPerPage) {
  HfContext ctx{"Sales", "book.xlsx", "/tmp/book.xlsx", "5/4/2024", "3:07 PM", 2, 7};
  struct Case {
    std::string_view code;
    std::array<HfSection, 3> want;
  };
  // Text that comes before any section code belongs to the centre, so such a case fills only the
  // middle entry.
  auto centre = [](HfSection s) { return std::array<HfSection, 3>{HfSection{}, std::move(s), HfSection{}}; };
  // A page offset takes at most six digits: `&P+1234567` on page 2 gives 2 + 123456 = 123458, then
  // the seventh digit follows as text, hence 1234587. A font size takes three, so `&1234x` is size
  // 123 and the text `4x`; 0 becomes 1 and 999 becomes 409. A second `&B` switches bold off again,
  // and a section code met twice appends to its section.
  const Case cases[] = {
      {"Page &P of &N", centre(plain("Page 2 of 7"))},
      {"&LLeft&CMid&RRight&Lmore", {plain("Leftmore"), plain("Mid"), plain("Right")}},
      {"&P+10", centre(plain("12"))},
      {"&P-5", centre(plain("-3"))},
      {"&P+", centre(plain("2+"))},
      {"&P+1234567", centre(plain("1234587"))},
      {"&B&Bx", centre(plain("x"))},
      {"&\"Arial,Bold Italic\"x", centre({"x", std::nullopt, true, true})},
      {"&\"Arial,Regular\"&Bx", centre({"x", std::nullopt, true, false})},
      {"&14Title", centre({"Title", 14.f})},
      {"&1234x", centre({"4x", 123.f})},
      {"&0x", centre({"x", 1.f})},
      {"&KFF0000Red", centre(plain("Red"))},
      {"a&Gb&Qc", centre(plain("abc"))},
      {"Total &", centre(plain("Total "))},
      // The context's texts and the rest of the language.
      {"&A|&F|&Z|&D|&T|&&", centre(plain("Sales|book.xlsx|/tmp/book.xlsx|5/4/2024|3:07 PM|&"))},
      {"&l&a&r&p", {plain("Sales"), HfSection{}, plain("2")}},
      {"&\"Oblique", centre({"", std::nullopt, false, true})},
      {"&999x&I", centre({"x", 409.f, false, true})},
      {"&K12", centre(plain(""))},
      {"&\xC3\xA9x", centre(plain("x"))},
      {"&P-000001", centre(plain("1"))},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::paper::expand_header_footer(c.code, ctx), c.want) << c.code;
}

TEST(HeaderFooter, OnlyTheFirstTenThousandCharactersCount) {
  std::string text(9'999, 'x');
  text += "\xC3\xA9&P";  // the é is character 10,000; the code lies past it
  auto s = engine::paper::expand_header_footer(text, HfContext{});
  // The limit counts characters but size() counts bytes: 9,999 plus the two bytes of é make 10,001
  // bytes, and `&P` adds nothing.
  EXPECT_EQ(s[1].text.size(), 9'999u + 2);
  EXPECT_EQ(engine::paper::split_header_footer(std::string(10'000, 'y') + "&Rz")[2], "");
  EXPECT_EQ(engine::paper::fields_to_codes(std::string(10'001, 'q')).size(), 10'000u);
  EXPECT_EQ(engine::paper::codes_to_fields(std::string(10'001, 'q')).size(), 10'001u);  // no limit
}

TEST(HeaderFooter, SplitJoinAndFields) {
  using Three = std::array<std::string, 3>;
  struct Split {
    std::string_view text;
    Three want;
  };
  // Font and size codes stay in the section's text, and a lone `&` at the end is dropped. An
  // unclosed quote runs to the end, so the `&R` inside it starts no section.
  const Split splits[] = {
      {"&L&\"Arial,Bold\"A&Cb", {"&\"Arial,Bold\"A", "b", ""}},
      {"x&ry&lz&c&&w&", {"z", "x&&w", "y"}},
      {"&\"unclosed &R", {"", "&\"unclosed &R", ""}},
      {"a&P&14&", {"", "a&P&14", ""}},
  };
  for (const auto& c : splits) EXPECT_EQ(engine::paper::split_header_footer(c.text), c.want) << c.text;
  EXPECT_EQ(engine::paper::join_header_footer({"", "Page &P", ""}), "&CPage &P");
  EXPECT_EQ(engine::paper::join_header_footer({"a", "", "c"}), "&La&Rc");
  auto parts = engine::paper::split_header_footer("&Rright&Lleft&Ccentre&Rmore");
  // Joining writes left, centre, right whatever order the text came in, and the two right-hand
  // pieces have become one.
  EXPECT_EQ(engine::paper::join_header_footer(parts), "&Lleft&Ccentre&Rrightmore");

  struct Convert {
    std::string_view in, out;
  };
  const Convert to_fields[] = {
      {"&p of &n", "&[Page] of &[Pages]"},
      {"&D &t &z &f &a &g", "&[Date] &[Time] &[Path] &[File] &[Tab] &[Picture]"},
      {"&&P &L&\"Arial\"", "&&P &L&\"Arial\""},
      {"end &", "end "},
  };
  for (const auto& c : to_fields) EXPECT_EQ(engine::paper::codes_to_fields(c.in), c.out) << c.in;
  // Field names must match in case, so `&[page]` stays as typed. A doubled ampersand is literal,
  // which is why `&&[Page]` is not converted.
  const Convert to_codes[] = {
      {"&[Page] of &[Pages]", "&P of &N"},
      {"&[Path]&[File]", "&Z&F"},
      {"&[page]", "&[page]"},
      {"Total &", "Total &&"},
      {"Total &&", "Total &&"},
      {"&&[Page]", "&&[Page]"},
      {"&[Tab]&[Picture]&[Date]&[Time]", "&A&G&D&T"},
      {"&x &", "&x &&"},
  };
  for (const auto& c : to_codes) EXPECT_EQ(engine::paper::fields_to_codes(c.in), c.out) << c.in;
}

TEST(HeaderFooter, DateAndTimeInBothDateSystems) {
  using namespace std::chrono;
  const auto moment = sys_days{year{2024} / May / 4} + hours{15} + minutes{7};
  auto wb = model::workbook::Workbook::create();
  EXPECT_EQ(engine::paper::hf_date_time(wb, moment), (std::pair<std::string, std::string>{"5/4/2024", "3:07 PM"}));
  wb.date_system = core::date::DateSystem::D1904;
  // The workbook's date system must not shift the printed date: the same moment gives the same
  // texts.
  EXPECT_EQ(engine::paper::hf_date_time(wb, moment), (std::pair<std::string, std::string>{"5/4/2024", "3:07 PM"}));
  // A clock before 1970 reads as noon of 7 October 2026.
  const auto early = sys_days{year{1969} / December / 31};
  EXPECT_EQ(engine::paper::hf_date_time(wb, early), (std::pair<std::string, std::string>{"10/7/2026", "12:00 PM"}));
}

TEST(HeaderFooter, SectionTextThroughTheCommand) {
  engine_test::Agent a;
  a.ok("pageLayout.headerFooter", {{"part", "header"}, {"section", "center"}, {"text", "Total &"}});
  EXPECT_EQ(a.sheet().print.header, "&CTotal &&");
  a.ok("pageLayout.headerFooter", {{"part", "header"}, {"section", "right"}, {"text", "&[Page] of &[Pages]"}});
  // Doubling the typed `&` matters once another section follows: with a single one, `&&R` would
  // read as a literal ampersand and the letter R, and the right section would be lost.
  EXPECT_EQ(a.sheet().print.header, "&CTotal &&&R&P of &N");
}

}  // namespace
}  // namespace header_footer_test
