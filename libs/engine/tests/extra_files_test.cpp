// The hidden-name state store survives a save: our JSON and xlsx files reopen with the
// same stored values, and openpyxl sees the same hidden name. Skipped without openpyxl.

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/extra.h"
#include "file_test_util.h"
#include "test_util.h"

namespace extra_files_test {

using engine::cmd::extra::stash_get;
using engine_test::Agent;
using engine_test::has_tool;
using engine_test::json;
namespace fs = std::filesystem;

// Each test starts with a workbook that already holds three stores. `scripts` is read before any
// save and serves as the expected value for the reopened files.
class ExtraFiles : public engine_test::TempDirTest {
 protected:
  ExtraFiles() : TempDirTest("tallymor-extra") {}
  void SetUp() override {
    TempDirTest::SetUp();
    // A fatal assertion in the base set-up ends only that function, so without this check the rest
    // would run on after a failed start.
    if (HasFatalFailure()) return;
    // About 100 KB of steps, quotes and non-ASCII texts included.
    json steps = json::array();
    // The cells repeat through A1 to A50, but the running number in the text keeps all 1,500 steps
    // distinct, so a lost or swapped step shows.
    for (int i = 0; i < 1'500; ++i)
      steps.push_back(json{{"command", "cell.set"},
                           {"params", {{"cell", "A" + std::to_string(i % 50 + 1)}, {"input", "say \"h\u00e9\" " + std::to_string(i)}}}});
    a.ok("automate.newScript", {{"name", "big"}, {"commands", steps}});
    a.ok("formulas.watchWindow", {{"add", "Sheet1!B5"}});
    a.ok("view.customViews", {{"save", "v"}});
    // Makes sure the stored text is really long, or the save tests would miss the large case.
    ASSERT_GT(a.wb().names[0].formula.size(), 100'000u);
    scripts = stash_get(a.wb(), "_qv_scripts");
  }
  Agent a;
  json scripts;
};

TEST_F(ExtraFiles, StoresReopenEqual) {
  for (std::string_view file : {"book.json", "book.xlsx"}) {
    // A new agent for each file can know the stores only from what was saved.
    Agent b;
    a.ok("file.saveAs", {{"path", at(file)}});
    b.ok("file.open", {{"path", at(file)}});
    EXPECT_EQ(stash_get(b.wb(), "_qv_scripts"), scripts) << file;
    EXPECT_EQ(stash_get(b.wb(), "_qv_watch"), json{"Sheet1!B5"}) << file;
    EXPECT_TRUE(stash_get(b.wb(), "_qv_custom_views").contains("v")) << file;
    EXPECT_EQ(b.ok("automate.allScripts"), (json{{{"name", "big"}, {"steps", 1'500}}})) << file;
    for (const auto& n : b.wb().names) EXPECT_TRUE(n.hidden) << file << " " << n.name;
  }
}

TEST_F(ExtraFiles, OpenpyxlReadsTheSameHiddenName) {
  if (!has_tool("/usr/bin/python3 -c 'import openpyxl'")) GTEST_SKIP() << "python3-openpyxl is not installed";
  a.ok("file.saveAs", {{"path", at("book.xlsx")}});
  const fs::path script = dir / "read.py";
  // The temporary stream closes at the end of this statement, so the script is complete before
  // Python runs it. Inside, both shapes of openpyxl's defined names are handled, a mapping and an
  // object with a list.
  std::ofstream(script) << R"(import json, sys, warnings, openpyxl
warnings.simplefilter("ignore")
wb = openpyxl.load_workbook(sys.argv[1])
names = wb.defined_names
items = names.values() if hasattr(names, "values") else names.definedName
out = {n.name: {"text": n.attr_text, "hidden": bool(n.hidden)} for n in items}
print(json.dumps(out))
)";
  const std::string cmd = "/usr/bin/python3 " + script.string() + " " + at("book.xlsx") + " > " + at("out.json");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto got = json::parse(engine_test::slurp(dir / "out.json"));
  const auto* stored = &a.wb().names[0];
  for (const auto& n : a.wb().names)
    if (n.name == "_qv_scripts") stored = &n;
  ASSERT_TRUE(got.contains("_qv_scripts")) << got.dump().substr(0, 300);
  EXPECT_EQ(got["_qv_scripts"]["text"], stored->formula);
  EXPECT_TRUE(got["_qv_scripts"]["hidden"].get<bool>());
  // The formula is a string literal, in which each inner quote is doubled: the JSON ["Sheet1!B5"]
  // is stored as "[""Sheet1!B5""]".
  EXPECT_EQ(got["_qv_watch"]["text"], "\"[\"\"Sheet1!B5\"\"]\"");
}

}  // namespace extra_files_test
