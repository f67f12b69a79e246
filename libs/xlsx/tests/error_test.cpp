/*
 * Pins the display texts of read errors, the limits on collected warnings and the workbook kind
 * chosen from a path.
 */
#include "xlsx/error.h"

#include <gtest/gtest.h>

namespace {

TEST(IoError, DisplayTexts) {
  EXPECT_EQ(xlsx::IoError::zip("truncated").display(), "the file is not a valid zip package: truncated");
  EXPECT_EQ(xlsx::IoError::xml("x").display(), "the file contains invalid XML: x");
  EXPECT_EQ(xlsx::IoError::format("xl/workbook.xml: no root element").display(),
            "the file is not a valid spreadsheet: xl/workbook.xml: no root element");
  EXPECT_EQ(xlsx::IoError::too_large("y").display(), "the file is too large: y");
}

TEST(ReadReport, DropsRepeatsAndStopsAtTheCap) {
  xlsx::ReadReport r;
  // Texts are compared with case, so only the second "a" is dropped.
  r.warn("a");
  r.warn("A");
  r.warn("a");
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"a", "A"}));
  // Two texts are already held, so 998 more fit, w0 to w997; the cap is 1000 and later texts are
  // dropped.
  for (int i = 0; i < 2000; ++i) r.warn("w" + std::to_string(i));
  EXPECT_EQ(r.warnings.size(), xlsx::ReadReport::kMaxWarnings);
  EXPECT_EQ(r.warnings.back(), "w997");
}

TEST(XlsxKind, FromPath) {
  struct Case {
    const char* path;
    xlsx::XlsxKind kind;
  };
  // The extension matches in any case. A leading dot or a dot in a directory name starts no
  // extension, and the rest falls back to Xlsx.
  const Case cases[] = {
      {"a/b.xlsm", xlsx::XlsxKind::Xlsm}, {"B.XLTX", xlsx::XlsxKind::Xltx}, {"c.xltm", xlsx::XlsxKind::Xltm},
      {"d.xlsx", xlsx::XlsxKind::Xlsx},   {".xlsm", xlsx::XlsxKind::Xlsx},  {"dir/..", xlsx::XlsxKind::Xlsx},
      {"", xlsx::XlsxKind::Xlsx},         {"noext", xlsx::XlsxKind::Xlsx},  {"x.csv", xlsx::XlsxKind::Xlsx},
      {"a.b/c", xlsx::XlsxKind::Xlsx},
  };
  for (const auto& c : cases) EXPECT_EQ(xlsx::xlsx_kind_from_path(c.path), c.kind) << c.path;
}

}  // namespace
