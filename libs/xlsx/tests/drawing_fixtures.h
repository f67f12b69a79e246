#pragma once
// An xlsx workbook whose one sheet holds shapes as other writers save them: a rectangle
// whose look comes only from the theme's style references (no fill of its own, the text
// colour from the font reference) and an arrow drawn 2.25 points wide.
#include <cstdint>
#include <string>
#include <vector>

#include "xlsx/package.h"

namespace drawing_fixtures {

// The theme's accent 1, which the styled rectangle is filled with.
inline constexpr std::uint32_t kAccent1 = 0x4472C4;

// The rectangle covers B2:D6 (to the top-left of E7); the arrow runs from the top-left of B9
// to one pixel below that of E9. `line_widths` (EMU), when given, become the theme's line
// styles; without them the theme has none and the usual 0.5, 1 and 1.5 points apply.
inline std::vector<std::uint8_t> themed_shape_book(const std::vector<int>& line_widths = {}) {
  std::string fmt;
  if (!line_widths.empty()) {
    fmt = "<a:fmtScheme name=\"T\"><a:fillStyleLst/><a:lnStyleLst>";
    for (int w : line_widths)
      fmt += "<a:ln w=\"" + std::to_string(w) + "\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>";
    fmt += "</a:lnStyleLst></a:fmtScheme>";
  }
  xlsx::package::ZipOut z;
  (void)z.add("_rels/.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/>"
              "</Relationships>");
  (void)z.add("xl/workbook.xml", "<workbook><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>");
  (void)z.add("xl/_rels/workbook.xml.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/s.xml\"/>"
              "<Relationship Id=\"rId2\" Type=\"x/theme\" Target=\"theme/theme1.xml\"/></Relationships>");
  (void)z.add("xl/theme/theme1.xml",
              "<a:theme name=\"T\"><a:themeElements><a:clrScheme name=\"T\">"
              "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
              "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
              "<a:dk2><a:srgbClr val=\"44546A\"/></a:dk2><a:lt2><a:srgbClr val=\"E7E6E6\"/></a:lt2>"
              "<a:accent1><a:srgbClr val=\"4472C4\"/></a:accent1><a:accent2><a:srgbClr val=\"ED7D31\"/></a:accent2>"
              "<a:accent3><a:srgbClr val=\"A5A5A5\"/></a:accent3><a:accent4><a:srgbClr val=\"FFC000\"/></a:accent4>"
              "<a:accent5><a:srgbClr val=\"5B9BD5\"/></a:accent5><a:accent6><a:srgbClr val=\"70AD47\"/></a:accent6>"
              "<a:hlink><a:srgbClr val=\"0563C1\"/></a:hlink><a:folHlink><a:srgbClr val=\"954F72\"/></a:folHlink>"
              "</a:clrScheme>" + fmt + "</a:themeElements></a:theme>");
  (void)z.add("xl/worksheets/s.xml", "<worksheet><sheetData/><drawing r:id=\"rId1\"/></worksheet>");
  (void)z.add("xl/worksheets/_rels/s.xml.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/drawing\" Target=\"../drawings/d.xml\"/>"
              "</Relationships>");
  auto marker = [](const char* tag, int col, int row, int row_off = 0) {
    return std::string("<xdr:") + tag + "><xdr:col>" + std::to_string(col) + "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" +
           std::to_string(row) + "</xdr:row><xdr:rowOff>" + std::to_string(row_off) + "</xdr:rowOff></xdr:" + tag + ">";
  };
  (void)z.add(
      "xl/drawings/d.xml",
      "<xdr:wsDr><xdr:twoCellAnchor>" + marker("from", 1, 1) + marker("to", 4, 6) +
          "<xdr:sp macro=\"\" textlink=\"\"><xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"Rectangle 1\"/><xdr:cNvSpPr/>"
          "</xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x=\"609600\" y=\"190500\"/><a:ext cx=\"1828800\" cy=\"952500\"/>"
          "</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr>"
          "<xdr:style><a:lnRef idx=\"2\"><a:schemeClr val=\"accent1\"><a:shade val=\"50000\"/></a:schemeClr></a:lnRef>"
          "<a:fillRef idx=\"1\"><a:schemeClr val=\"accent1\"/></a:fillRef>"
          "<a:effectRef idx=\"0\"><a:schemeClr val=\"accent1\"/></a:effectRef>"
          "<a:fontRef idx=\"minor\"><a:schemeClr val=\"lt1\"/></a:fontRef></xdr:style>"
          "<xdr:txBody><a:bodyPr rtlCol=\"0\" anchor=\"ctr\"/><a:lstStyle/><a:p><a:pPr algn=\"ctr\"/><a:r>"
          "<a:rPr lang=\"en-US\" sz=\"1100\"/><a:t>Styled</a:t></a:r></a:p></xdr:txBody></xdr:sp>"
          "<xdr:clientData/></xdr:twoCellAnchor><xdr:twoCellAnchor>" +
          marker("from", 1, 8) + marker("to", 4, 8, 9525) +
          "<xdr:cxnSp macro=\"\"><xdr:nvCxnSpPr><xdr:cNvPr id=\"3\" name=\"Arrow 2\"/><xdr:cNvCxnSpPr/></xdr:nvCxnSpPr>"
          "<xdr:spPr><a:prstGeom prst=\"straightConnector1\"><a:avLst/></a:prstGeom><a:ln w=\"28575\"><a:solidFill>"
          "<a:srgbClr val=\"FF0000\"/></a:solidFill><a:tailEnd type=\"triangle\"/></a:ln></xdr:spPr></xdr:cxnSp>"
          "<xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>");
  return *std::move(z).finish();
}

}  // namespace drawing_fixtures
