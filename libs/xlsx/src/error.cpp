/*
 * Words read errors for display, collects warnings and picks the workbook kind from a path's
 * extension. The three jobs are independent of one another.
 */
#include "xlsx/error.h"

#include <algorithm>

#include "core/text.h"

namespace xlsx {

std::string IoError::display() const {
  std::string_view sentence;
  switch (kind) {
    case Kind::Zip: sentence = "the file is not a valid zip package: "; break;
    case Kind::Xml: sentence = "the file contains invalid XML: "; break;
    case Kind::Format: sentence = "the file is not a valid spreadsheet: "; break;
    case Kind::TooLarge: sentence = "the file is too large: "; break;
  }
  std::string out(sentence);
  out += detail;
  return out;
}

void ReadReport::warn(std::string text) {
  // Once the list is full, later warnings are dropped silently. The cap also bounds the linear
  // search for duplicates below.
  if (warnings.size() >= kMaxWarnings) return;
  if (std::find(warnings.begin(), warnings.end(), text) != warnings.end()) return;
  warnings.push_back(std::move(text));
}

XlsxKind xlsx_kind_from_path(std::string_view path) {
  auto slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return XlsxKind::Xlsx;
  auto dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: "dir/.xlsm" gives Xlsx, while
  // "dir/a.XLSM" gives Xlsm.
  if (dot == std::string_view::npos || dot == 0) return XlsxKind::Xlsx;
  std::string_view ext = name.substr(dot + 1);
  if (core::text::iequals_ascii(ext, "xlsm")) return XlsxKind::Xlsm;
  if (core::text::iequals_ascii(ext, "xltx")) return XlsxKind::Xltx;
  if (core::text::iequals_ascii(ext, "xltm")) return XlsxKind::Xltm;
  return XlsxKind::Xlsx;
}

}  // namespace xlsx
