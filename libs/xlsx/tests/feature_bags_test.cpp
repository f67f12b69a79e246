/*
 * Checks how a checkbox is recognized in a workbook's styles by following links from a cell format
 * to the feature bags. checkbox_complements turns the bag part into one flag for each entry of the
 * mapped list, and xf_is_checkbox uses the index in a format's extension to look up one of those
 * flags. read_styles takes the same flags and gives a matching cell format the code "checkbox", so
 * the bag part has to be read before the styles.
 */
#include "xlsx/feature_bags.h"

#include <gtest/gtest.h>

#include "xlsx/styles.h"

namespace feature_bags_test {

namespace fb = xlsx::feature_bags;
using Flags = std::vector<std::uint8_t>;

// A parse failure is recorded but does not stop the test; the caller then works on an empty
// element.
xlsx::xml::El parse(std::string_view text) {
  auto r = xlsx::xml::parse(text);
  EXPECT_TRUE(r.has_value()) << text;
  return r ? *r : xlsx::xml::El{};
}

// A bag part: the chain Checkbox <- XFControls <- XFComplement (bags 0 to 2), then the
// complements list (bag 3) whose bagId texts are given.
std::string part_with(const std::string& ids, const std::string& checkbox_type = "Checkbox") {
  // Links count bags from zero: 2 names the XFComplement bag, whose XFControls link leads to bag 1
  // and from there to bag 0. The bagId 9 sits under another key and must not be followed. Another
  // checkbox_type breaks the chain at its end.
  return "<FeaturePropertyBags><bag type=\"" + checkbox_type +
         "\"/><bag type=\"XFControls\"><bagId k=\"CellControl\">0</bagId></bag>"
         "<bag type=\"XFComplement\"><bagId k=\"Other\">9</bagId><bagId k=\"XFControls\">1</bagId></bag>"
         "<bag type=\"XFComplements\"><a k=\"MappedFeaturePropertyBags\">" +
         ids + "</a></bag></FeaturePropertyBags>";
}

TEST(FeatureBags, ComplementFlags) {
  struct Case {
    std::string part;
    Flags want;
  } cases[] = {
      {fb::part_text(), {1}},
      {part_with("<bagId>2</bagId><bagId> +2 </bagId>"), {1, 1}},
      // Unreadable or out-of-range links are false; the later flags are still read.
      {part_with("<bagId>-2</bagId><bagId></bagId><bagId>x</bagId><bagId>40</bagId><bagId>1</bagId><bagId>2</bagId>"),
       {0, 0, 0, 0, 0, 1}},
      // The bag type is compared exactly.
      {part_with("<bagId>2</bagId>", "checkbox"), {0}},
      // No complements bag, or no mapped list in it.
      {"<FeaturePropertyBags><bag type=\"Checkbox\"/></FeaturePropertyBags>", {}},
      {"<FeaturePropertyBags><bag type=\"XFComplements\"><a k=\"Other\"><bagId>0</bagId></a></bag>"
       "<bag type=\"XFComplements\"><a k=\"MappedFeaturePropertyBags\"><bagId>0</bagId></a></bag></FeaturePropertyBags>",
       {}},
      // Only bag children are numbered.
      {"<FeaturePropertyBags><x/><bag type=\"Checkbox\"/><x/><bag type=\"XFControls\"><bagId k=\"CellControl\">0</bagId>"
       "</bag><bag type=\"XFComplement\"><bagId k=\"XFControls\">1</bagId></bag><bag type=\"XFComplements\">"
       "<a k=\"MappedFeaturePropertyBags\"><bagId>2</bagId></a></bag></FeaturePropertyBags>",
       {1}},
  };
  // A link to 1 is in range but still gives 0, because that bag is an XFControls and not an
  // XFComplement.
  for (const auto& c : cases) EXPECT_EQ(fb::checkbox_complements(parse(c.part)), c.want) << c.part;

  std::string many;
  // Each of these links is good, so only the cap can shorten the result.
  for (int i = 0; i < 100'001; ++i) many += "<bagId>2</bagId>";
  EXPECT_EQ(fb::checkbox_complements(parse(part_with(many))).size(), 100'000u);
}

TEST(FeatureBags, CellFormatNamesACheckboxComplement) {
  // Index 0 is a checkbox and index 1 is not, so i=1 tests the flag's value and i=7 the range. The
  // text -0 is refused although it equals 0, and only the first extLst counts, while a second ext
  // inside it is still tried.
  const Flags flags{1, 0};
  auto ext = [](const std::string& uri, const std::string& inner) {
    return "<ext uri=\"" + uri + "\">" + inner + "</ext>";
  };
  const std::string uri(fb::kExtUri);
  struct Case {
    std::string xf;
    bool want;
  } cases[] = {
      {"<xf>" + fb::checkbox_ext() + "</xf>", true},
      {"<xf><extLst>" + ext(uri, "<xfComplement i=\"1\"/>") + "</extLst></xf>", false},
      {"<xf><extLst>" + ext("{c7286773-470a-42a8-94c5-96b5cb345126}", "<xfComplement i=\"0\"/>") + "</extLst></xf>", true},
      {"<xf><extLst>" + ext(uri, "") + ext(uri, "<xfComplement i=\"0\"/>") + "</extLst></xf>", true},
      {"<xf><extLst>" + ext("{other}", "<xfComplement i=\"0\"/>") + "</extLst></xf>", false},
      {"<xf><extLst>" + ext(uri, "<xfComplement i=\"7\"/>") + "</extLst></xf>", false},
      {"<xf><extLst>" + ext(uri, "<xfComplement i=\"-0\"/>") + "</extLst></xf>", false},
      {"<xf><extLst/><extLst>" + ext(uri, "<xfComplement i=\"0\"/>") + "</extLst></xf>", false},
      {"<xf/>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(fb::xf_is_checkbox(parse(c.xf), flags), c.want) << c.xf;
  // Index 100000 is one past the last of these flags.
  Flags cap(100'000, 1);
  EXPECT_FALSE(fb::xf_is_checkbox(parse("<xf><extLst>" + ext(uri, "<xfComplement i=\"100000\"/>") + "</extLst></xf>"), cap));
}

TEST(FeatureBags, StylesReaderGivesCellFormatsTheCheckboxCode) {
  // The extension sits in a style format, in the second cell format and in a dxf. It must count
  // for the cell format, where it overrides numFmtId 2, and must not reach the named styles.
  std::string styles = "<styleSheet><cellStyleXfs count=\"1\"><xf numFmtId=\"0\">" + fb::checkbox_ext() +
                       "</xf></cellStyleXfs><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"2\">" + fb::checkbox_ext() +
                       "</xf></cellXfs><dxfs><dxf>" + fb::checkbox_ext() + "</dxf></dxfs></styleSheet>";
  auto flags = fb::checkbox_complements(parse(fb::part_text()));
  auto in = xlsx::styles::read_styles(parse(styles), flags);
  ASSERT_EQ(in.cell_xfs.size(), 2u);
  EXPECT_EQ(in.cell_xfs[0].num_fmt.code(), "General");
  EXPECT_EQ(in.cell_xfs[1].num_fmt.code(), "checkbox");
  for (const auto& [name, s] : in.cell_styles) EXPECT_NE(s.num_fmt.code(), "checkbox") << name;
  // Without the bag part the format keeps the code of its numFmtId.
  EXPECT_EQ(xlsx::styles::read_styles(parse(styles)).cell_xfs[1].num_fmt.code(), "0.00");
}

}  // namespace feature_bags_test
