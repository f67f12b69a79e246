#pragma once
// Files the window tests open, written as other programs write them.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "xlsx/package.h"

namespace window_program {

// An OpenDocument spreadsheet of one sheet "Term" whose first row holds `cells`
// (<table:table-cell …/> elements); false when it could not be written.
inline bool write_ods(const std::filesystem::path& path, std::string_view cells) {
  xlsx::package::ZipOut zip;
  if (!zip.add("mimetype", "application/vnd.oasis.opendocument.spreadsheet")) return false;
  const std::string content =
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body><office:spreadsheet>"
      "<table:table table:name=\"Term\"><table:table-row>" +
      std::string(cells) + "</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>";
  if (!zip.add("content.xml", content)) return false;
  auto bytes = std::move(zip).finish();
  if (!bytes) return false;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes->data()), std::ssize(*bytes));
  return static_cast<bool>(out);
}

}  // namespace window_program
