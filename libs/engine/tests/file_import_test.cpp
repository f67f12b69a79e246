// Opening password-protected packages and 97-2003 workbooks through the file commands.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../xlsx/tests/crypto_fixtures.h"
#include "../../xlsx/tests/package_fixtures.h"
#include "file_test_util.h"
#include "xlsx/package.h"
#include "test_util.h"

namespace file_import_test {

using engine_test::Agent;
using engine_test::json;
namespace fs = std::filesystem;

// Gives each test its own directory and agent, plus helpers that move raw bytes to and from disk
// without going through the file commands.
class FileImport : public engine_test::TempDirTest {
 protected:
  FileImport() : TempDirTest("tallymor-import") {}
  std::string slurp(std::string_view name) const {
    // Binary mode keeps the package bytes exact. A file that cannot be opened reads as an empty
    // string.
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void spit(std::string_view name, std::string_view bytes) const {
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // command opens it.
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  Agent a;
};

TEST_F(FileImport, PasswordProtectedPackagesOpenWithTheirPassword) {
  a.ok("cell.set", {{"cell", "A1"}, {"input", "12.5"}});
  a.ok("cell.set", {{"cell", "B1"}, {"input", "text & more"}});
  a.ok("cell.set", {{"cell", "C1"}, {"input", "=A1*2"}});
  a.ok("file.save", {{"path", at("plain.xlsx")}});
  // The saved bytes become the payload of both encrypted files, so what opens later can be
  // compared with the cells typed above.
  const std::string plain = slurp("plain.xlsx");
  spit("agile.xlsx", crypto_fixtures::agile(plain, "Open sesame", {.hash = "SHA512", .key_bits = 256, .spin = 100'000}));
  spit("standard.xlsx", crypto_fixtures::standard(plain, "Open sesame"));
  for (const char* name : {"agile.xlsx", "standard.xlsx"}) {
    const std::string path = at(name);
    EXPECT_EQ(a.fails("file.open", {{"path", path}}),
              "'" + path + "' is password-protected. Enter its password to open it.");
    // Differs from the right password in the case of one letter, which must be enough to refuse
    // it.
    EXPECT_EQ(a.fails("file.open", {{"path", path}, {"password", "open sesame"}}),
              "The password is incorrect. Check that Caps Lock is off and try again.");
    auto opened = a.ok("file.open", {{"path", path}, {"password", "Open sesame"}});
    // A successful open still carries a warning; the assertion guards the lookup on the next line.
    ASSERT_TRUE(opened.contains("warnings")) << name;
    EXPECT_EQ(opened["warnings"][0], "This workbook was password-protected. Tallymor saves it without the password.");
    EXPECT_EQ(a.value("A1"), core::value::Value(12.5));
    EXPECT_EQ(a.value("B1"), core::value::Value("text & more"));
    EXPECT_EQ(a.value("C1"), core::value::Value(25.0));
    EXPECT_EQ(a.cell("C1")->formula->text(), "A1*2");
  }
  // A refused scheme and a damaged container are named, not asked for a password.
  spit("rc4.xlsx", crypto_fixtures::standard(plain, "x", {.flags = 0x04}));
  EXPECT_EQ(a.fails("file.open", {{"path", at("rc4.xlsx")}}),
            "'" + at("rc4.xlsx") +
                "' uses RC4 encryption, which Tallymor can't open yet. Remove the password in the program that saved it "
                "and try again.");
}

TEST_F(FileImport, LegacyWorkbookOpensAsAnImport) {
  using namespace cfb_fixtures;
  // Each record starts with row and column counted from zero: 0, 0 puts 3.25 in A1, and 1, 0 puts
  // 4 in A2.
  std::string sheet = rec(0x0203, u16s({0, 0, 15}) + f64(3.25)) + rec(0x0203, u16s({1, 0, 15}) + f64(4));
  spit("old.xls", xls({{"Figures", sheet}}));
  auto opened = a.ok("file.open", {{"path", at("old.xls")}});
  EXPECT_EQ(opened["title"], "old (imported).xlsx");
  EXPECT_EQ(opened["sheets"], json({"Figures"}));
  ASSERT_FALSE(opened["warnings"].empty());
  // Only the start of the message is fixed here; what follows the colon is left open.
  EXPECT_TRUE(opened["warnings"][0].get<std::string>().starts_with("Imported from a 97-2003 (.xls) workbook:"));
  EXPECT_EQ(a.value("A1"), core::value::Value(3.25));
  EXPECT_EQ(a.value("A2"), core::value::Value(4.0));
}

// A formula read without the dynamic-array flag stays such through moves, copies and our
// own files, and is saved without the flag; typing a formula makes one of this program.
TEST_F(FileImport, LegacyFormulasStaySoUntilTyped) {
  // Without the flag, a range stands for its cell in the formula's own row: C1 reads A1, and 1 *
  // 10 gives the cached 10.
  spit("old.xlsx", xlsx_fixtures::one_sheet_book(
                       "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\"><f>A1:A3*10</f><v>10</v></c></row>"
                       "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row><row r=\"3\"><c r=\"A3\"><v>3</v></c></row>"));
  // Joins the text and the legacy mark, so one comparison checks both.
  auto formula_of = [&](const char* a1) {
    const auto* c = a.cell(a1);
    return c && c->formula ? c->formula->text() + (c->formula->legacy() ? " (legacy)" : "") : std::string("none");
  };
  // Saves under the given name and cuts the cell out of the sheet's XML, up to but not including
  // its closing tag. Failures come back as words, so a comparison shows them instead of crashing.
  auto saved_f = [&](const char* name, const char* a1) {
    a.ok("file.saveAs", {{"path", at(name)}});
    const std::string file = slurp(name);
    auto pkg = xlsx::package::Package::open(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    if (!pkg) return std::string("unreadable");
    auto part = pkg->read_limited("xl/worksheets/sheet1.xml", 1u << 24);
    if (!part || !*part) return std::string("unreadable");
    const std::string xml((*part)->begin(), (*part)->end());
    // The closing quote belongs to the search, so that C3 does not match C30.
    const auto c = xml.find("<c r=\"" + std::string(a1) + "\"");
    return c == std::string::npos ? std::string("none") : xml.substr(c, xml.find("</c>", c) - c);
  };
  a.ok("file.open", {{"path", at("old.xlsx")}});
  EXPECT_EQ(formula_of("C1"), "@A1:A3*10 (legacy)");
  a.ok("home.insertRows", {{"rows", "1:1"}});
  EXPECT_EQ(formula_of("C2"), "@A2:A4*10 (legacy)");
  a.ok("edit.copy", {{"range", "C2"}});
  a.ok("edit.paste", {{"at", "C3"}});
  EXPECT_EQ(formula_of("C3"), "@A3:A5*10 (legacy)");
  // Pasting one row down shifts the range to A3:A5. After the inserted row A3 holds 2, hence 20.
  EXPECT_EQ(a.value("C3"), core::value::Value(20.0));
  // Our own file keeps it; so does the xlsx workbook, read back without the flag.
  a.ok("file.saveAs", {{"path", at("kept.json")}});
  // Reopening shows that the legacy mark was read from the file and not just left in memory.
  a.ok("file.open", {{"path", at("kept.json")}});
  EXPECT_EQ(formula_of("C3"), "@A3:A5*10 (legacy)");
  EXPECT_EQ(saved_f("kept.xlsx", "C3"), "<c r=\"C3\"><f>A3:A5*10</f><v>20</v>");
  // Typed, it means what it shows, whatever it was: saved without the flag where the older
  // reading gives the same, with it where it does not.
  a.ok("cell.set", {{"cell", "C3"}, {"input", "=@A3:A5*10"}});
  // The text is the same as before, but typing it has dropped the mark.
  EXPECT_EQ(formula_of("C3"), "@A3:A5*10");
  EXPECT_EQ(saved_f("typed.xlsx", "C3"), "<c r=\"C3\"><f>A3:A5*10</f><v>20</v>");
  a.ok("cell.set", {{"cell", "C3"}, {"input", "=SUM(@A3:A5)"}});
  // Here the @ cannot simply be left out: SUM(A3:A5) would add 2 and 3 to 5, while the typed
  // formula takes only the 2 in its own row. So the cell is saved with the flag.
  EXPECT_NE(saved_f("typed.xlsx", "C3").find(" cm=\"1\""), std::string::npos);
  a.ok("edit.undo");
  // Two undos pass both typed formulas, the saves in between having added no step, and the pasted
  // formula returns with its mark.
  a.ok("edit.undo");
  EXPECT_EQ(formula_of("C3"), "@A3:A5*10 (legacy)");
}

}  // namespace file_import_test
