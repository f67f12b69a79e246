#pragma once
// Small xlsx workbooks written by hand for tests, opened and saved the way an agent does,
// and read back by openpyxl where it is installed.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "engine/io.h"
#include "file_test_util.h"
#include "test_util.h"
#include "xlsx/package.h"

namespace engine_test {

// A part a workbook relates to besides its sheet: its relationship type, its path under
// xl/ and its content.
struct BookPart {
  std::string type;
  std::string path;
  std::string content;
};

// A workbook of one sheet "S" holding `sheet_data` (the rows of its sheetData), with `parts`.
inline std::string xlsx_book(const std::string& sheet_data, const std::vector<BookPart>& parts = {}) {
  xlsx::package::ZipOut z;
  (void)z.add("_rels/.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/>"
              "</Relationships>");
  (void)z.add("xl/workbook.xml", "<workbook><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>");
  std::string rels = "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    rels += "<Relationship Id=\"rId" + std::to_string(i + 2) + "\" Type=\"x/" + parts[i].type + "\" Target=\"" +
            parts[i].path + "\"/>";
    (void)z.add("xl/" + parts[i].path, parts[i].content);
  }
  (void)z.add("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
  (void)z.add("xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + sheet_data + "</sheetData></worksheet>");
  auto bytes = *std::move(z).finish();
  return std::string(bytes.begin(), bytes.end());
}

inline void open_bytes(Agent& a, const std::string& bytes, const char* name = "cached.xlsx") {
  a.ok("file.open", {{"name", name}, {"base64", engine::io::base64_encode(bytes)}});
}

inline std::string saved_bytes(Agent& a, const char* format = "xlsx") {
  auto r = a.ok("file.saveBytes", {{"format", format}});
  return *engine::io::base64_decode(r["base64"].get<std::string>());
}

inline bool has_openpyxl() { return has_tool("/usr/bin/python3 -c 'import openpyxl'"); }

// The values openpyxl reads from xlsx workbooks' first sheets (the files' cached values),
// one Python run for them all: for each workbook, its `cells` as "E2=10 E3=16 "; an empty
// cell shows nothing after "=".
struct OpenpyxlRead {
  std::string bytes;
  std::vector<std::string> cells;
};
inline std::vector<std::string> openpyxl_values(const std::vector<OpenpyxlRead>& books) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tallymor-openpyxl-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (std::size_t i = 0; i < books.size(); ++i) {
    std::ofstream(dir / ("book" + std::to_string(i) + ".xlsx"), std::ios::binary) << books[i].bytes;
    std::ofstream cells(dir / ("cells" + std::to_string(i) + ".txt"));
    for (const auto& c : books[i].cells) cells << c << " ";
  }
  std::ofstream(dir / "read.py") << R"(import os, sys, warnings, openpyxl
warnings.simplefilter("ignore")
def show(v):
    if v is None:
        return ""
    if isinstance(v, (int, float)) and not isinstance(v, bool):
        return "%g" % v
    return str(v)
d = sys.argv[1]
for i in range(int(sys.argv[2])):
    ws = openpyxl.load_workbook(os.path.join(d, "book%d.xlsx" % i), data_only=True).active
    cells = open(os.path.join(d, "cells%d.txt" % i)).read().split()
    print("".join(c + "=" + show(ws[c].value) + " " for c in cells))
)";
  const std::string cmd = "/usr/bin/python3 " + (dir / "read.py").string() + " " + dir.string() + " " +
                          std::to_string(books.size()) + " > " + (dir / "out.txt").string();
  std::vector<std::string> out;
  if (std::system(cmd.c_str()) == 0) {
    std::istringstream lines(slurp(dir / "out.txt"));
    for (std::string line; std::getline(lines, line);) out.push_back(line);
  }
  out.resize(books.size(), "python failed");
  fs::remove_all(dir);
  return out;
}

inline std::string openpyxl_values(const std::string& bytes, const std::vector<std::string>& cells) {
  return openpyxl_values(std::vector<OpenpyxlRead>{{bytes, cells}}).front();
}

}  // namespace engine_test
