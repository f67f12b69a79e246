// Scripts and action recording through Session::run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/extra.h"
#include "model/workbook.h"
#include "test_util.h"

namespace {

using core::value::Value;
using engine::cmd::extra::stash_get;
using engine::cmd::extra::stash_set;
using engine_test::Agent;
using nlohmann::json;

// Drives scripts and action recording through commands on an Agent, then checks cell values, undo
// steps and journal entries. A step is an object with "command" and "params", and both a
// hand-written script and a saved recording consist of such steps, so this helper builds the input
// for one and the expected output for the other. Scripts live as JSON under the workbook's
// "_qv_scripts" name. Tests read it with stash_get, or plant content there with stash_set to get
// states that automate.newScript would not produce.
json step(std::string_view command, const json& params) { return json{{"command", command}, {"params", params}}; }

// The middle step asks script s to run itself. The run passes over it, which keeps a script from
// recursing: two of three steps are executed, A1 becomes 5 and A2 becomes 5*2 = 10.
TEST(Scripts, WriteRunListAndUndoAsOneStep) {
  Agent a;
  json steps = {step("cell.set", {{"cell", "A1"}, {"input", "5"}}), step("automate.runScript", {{"name", "s"}}),
                step("cell.set", {{"cell", "A2"}, {"input", "=A1*2"}})};
  EXPECT_EQ(a.ok("automate.newScript", {{"name", "s"}, {"commands", steps}}), (json{{"name", "s"}}));
  EXPECT_EQ(a.doc().undo.back().label, "New Script");
  // Both sizes are taken after automate.newScript, which adds its own undo step, so the
  // differences below belong to the run alone.
  const auto undo = a.doc().undo.size();
  const auto journal = a.session.journal.size();
  EXPECT_EQ(a.ok("automate.runScript", {{"name", "s"}}), (json{{"ran", 2}}));
  EXPECT_EQ(a.value("A2"), Value::number(10));
  // One undo step for the run; each step is journalled, the run after them.
  ASSERT_EQ(a.doc().undo.size(), undo + 1);
  EXPECT_EQ(a.doc().undo.back().label, "Run Script");
  // Two cell.set entries and one for the run make three. A fourth would mean that the nested
  // runScript had been journalled as well.
  ASSERT_EQ(a.session.journal.size(), journal + 3);
  EXPECT_EQ(a.session.journal[journal].id, "cell.set");
  EXPECT_EQ(a.session.journal[journal + 1].id, "cell.set");
  EXPECT_EQ(a.session.journal[journal + 2].id, "automate.runScript");
  // The listing counts stored steps, including the one the run passes over, hence 3 here against
  // "ran" 2 above.
  EXPECT_EQ(a.ok("automate.allScripts"), (json{{{"name", "s"}, {"steps", 3}}}));
  // A single undo clears both cells. The script itself belongs to the earlier New Script step and
  // therefore stays listed.
  a.ok("edit.undo");
  EXPECT_TRUE(a.value("A1").is_empty());
  EXPECT_TRUE(a.value("A2").is_empty());
  EXPECT_EQ(a.ok("automate.allScripts").size(), 1u);

  EXPECT_EQ(a.fails("automate.runScript", {{"name", "t"}}), "invalid parameters for `automate.runScript`: no such script");
  EXPECT_EQ(a.fails("automate.runScript"), "invalid parameters for `automate.runScript`: missing `name`");
}

// A script needs a name, but "commands" may be left out and then gives an empty script that runs 0
// steps. An explicit null is refused instead of being treated as left out.
TEST(Scripts, ParametersAndEdgeSteps) {
  Agent a;
  EXPECT_EQ(a.fails("automate.newScript", {{"commands", json::array()}}),
            "invalid parameters for `automate.newScript`: missing `name`");
  EXPECT_EQ(a.fails("automate.newScript", {{"name", "x"}, {"commands", nullptr}}),
            "invalid parameters for `automate.newScript`: `commands` must be an array");
  a.ok("automate.newScript", {{"name", "empty"}});
  EXPECT_EQ(a.ok("automate.runScript", {{"name", "empty"}}), (json{{"ran", 0}}));

  struct Case {
    json step;
    std::string error;
  };
  // A step that is a bare string and a step without "command" both end up with an empty command
  // id. A step without "params" still reaches cell.set, whose own message comes back unchanged as
  // the error of the run.
  const Case cases[] = {
      {"cell.set", "unknown command ``"},
      {json{{"params", json::object()}}, "unknown command ``"},
      {json{{"command", "cell.set"}}, "invalid parameters for `cell.set`: missing `input` (or `value`)"},
      {step("no.such", json::object()), "unknown command `no.such`"},
  };
  for (const auto& c : cases) {
    // Every pass saves under the same name, so this also relies on newScript replacing an existing
    // script.
    a.ok("automate.newScript", {{"name", "bad"}, {"commands", {step("cell.set", {{"cell", "C1"}, {"input", "1"}}), c.step}}});
    // C1 is set to 0 first, so a 1 after the run can come only from the script's first step, and a
    // 0 after the undo shows that this step was taken back.
    a.ok("cell.set", {{"cell", "C1"}, {"input", "0"}});
    EXPECT_EQ(a.fails("automate.runScript", {{"name", "bad"}}), c.error) << c.step.dump();
    // The steps before the failing one stay done, and one undo takes them back.
    EXPECT_EQ(a.value("C1"), Value::number(1));
    EXPECT_EQ(a.doc().undo.back().label, "Run Script");
    a.ok("edit.undo");
    EXPECT_EQ(a.value("C1"), Value::number(0));
  }
}

TEST(Scripts, ByteOrderDeleteAndMalformedStores) {
  Agent a;
  a.ok("automate.newScript", {{"name", "b"}, {"commands", {step("cell.set", {{"input", "1"}})}}});
  a.ok("automate.newScript", {{"name", "A"}});
  // The list follows key order and not creation order: b was saved first, but A (0x41) sorts
  // before b (0x62).
  EXPECT_EQ(a.ok("automate.allScripts"), (json{{{"name", "A"}, {"steps", 0}}, {{"name", "b"}, {"steps", 1}}}));
  EXPECT_EQ(a.ok("automate.deleteScript", {{"name", "A"}}), json());
  // Deleting an unknown name also succeeds with null, so the answer does not tell whether a script
  // was there.
  EXPECT_EQ(a.ok("automate.deleteScript", {{"name", "missing"}}), json());
  EXPECT_EQ(a.doc().undo.back().label, "Delete Script");
  EXPECT_EQ(a.ok("automate.allScripts"), (json{{{"name", "b"}, {"steps", 1}}}));

  // No store: deleting writes an empty one.
  Agent fresh;
  fresh.ok("automate.deleteScript", {{"name", "x"}});
  EXPECT_EQ(fresh.wb().names.back().formula, "\"{}\"");

  // A store that reads but is no object: listed empty, no run, kept by delete, replaced by a new script.
  stash_set(a.doc().workbook_mut(), "_qv_scripts", json{1, 2});
  EXPECT_EQ(a.ok("automate.allScripts"), json::array());
  EXPECT_EQ(a.fails("automate.runScript", {{"name", "b"}}), "invalid parameters for `automate.runScript`: no such script");
  a.ok("automate.deleteScript", {{"name", "b"}});
  EXPECT_EQ(stash_get(a.wb(), "_qv_scripts"), (json{1, 2}));
  // The array is dropped, not merged: the store becomes an object holding just the new script,
  // whose missing "commands" is stored as an empty array.
  a.ok("automate.newScript", {{"name", "n"}});
  EXPECT_EQ(stash_get(a.wb(), "_qv_scripts"), (json{{"n", json::array()}}));

  // A macro project kept from a file is listed after the scripts.
  a.doc().workbook_mut().vba_project = std::vector<std::uint8_t>(42, 0);
  // The row for the macro project takes its size from the byte count, here 42, and reports no
  // steps.
  EXPECT_EQ(a.ok("view.macros").back(),
            (json{{"executed", false}, {"kind", "vba"}, {"name", "(VBA)"}, {"size", 42}, {"steps", 0}}));
}

// The script holds 100,001 steps, and the last is a bare string that would fail as an unknown
// command. Success with 100,000 steps run shows that the cap ends the run before that step,
// without an error.
TEST(Scripts, TheStepCapStopsAtOneHundredThousand) {
  Agent a;
  json steps = json::array();
  for (int i = 0; i < 100'001; ++i) steps.push_back(i == 100'000 ? json("bad") : json(step("view.arrangeAll", json::object())));
  a.ok("automate.newScript", {{"name", "long"}, {"commands", steps}});
  EXPECT_EQ(a.ok("automate.runScript", {{"name", "long"}}), (json{{"ran", 100'000}}));
}

// Writing to the store directly bypasses automate.newScript, and that is what marks these scripts
// as not written in this session. The refusal falls on the single step: "close" still sets A1
// before it is stopped, and "safe", with no file command, runs to its end.
TEST(Scripts, AScriptThatCameWithTheWorkbookMayNotReachFiles) {
  Agent a;
  const json safe = {step("cell.set", {{"cell", "A1"}, {"input", "1"}})};
  // Scripts put in the workbook by a file, not written in this session.
  stash_set(a.doc().workbook_mut(), "_qv_scripts",
            json{{"close", {step("cell.set", {{"cell", "A1"}, {"input", "1"}}), step("file.close", {{"force", true}})}},
                 {"save", {step("file.saveAs", {{"path", "/tmp/nowhere.xlsx"}})}},
                 {"safe", safe}});
  const std::string refused = "Scripts that came with a workbook can't use files or close documents.";
  EXPECT_EQ(a.fails("automate.runScript", {{"name", "close"}}), refused);
  EXPECT_EQ(a.value("A1"), Value::number(1));  // the steps before it stay done
  EXPECT_EQ(a.session.docs.size(), 1u);
  EXPECT_EQ(a.fails("automate.runScript", {{"name", "save"}}), refused);
  EXPECT_EQ(a.ok("automate.runScript", {{"name", "safe"}}), (json{{"ran", 1}}));
  // Written in this session, the same steps run as any command.
  a.ok("automate.newScript", {{"name", "mine"}, {"commands", {step("file.close", {{"force", true}})}}});
  // The run still has to answer after its own step closed the document, so runScript can't count
  // on the document being there once its steps are done.
  EXPECT_EQ(a.ok("automate.runScript", {{"name", "mine"}}), (json{{"ran", 1}}));
  EXPECT_TRUE(a.session.docs.empty());
}

// automate.recordActions works as a switch: without a recording it starts one, and the next call
// ends it and saves the script. With "stop" true and nothing being recorded it saves nothing, even
// when a name is given.
TEST(Recording, SavesTheJournalledCommandsSinceTheMark) {
  Agent a;
  EXPECT_EQ(a.ok("automate.recordActions", {{"stop", true}, {"name", "x"}}), (json{{"recording", false}}));
  a.ok("cell.set", {{"cell", "Z1"}, {"input", "0"}});
  a.ok("selection.set", {{"cell", "C3"}});
  // The default script name is built from this count, so it has to be read before the recording
  // starts.
  const auto mark = a.session.journal_appended();
  EXPECT_EQ(a.ok("automate.recordActions"), (json{{"recording", true}}));
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1"}});
  a.ok("view.split");  // one entry: the freeze it runs is not journalled
  a.ok("cell.set", {{"cell", "A2"}, {"input", "=A1+1"}});
  a.ok("automate.allScripts");
  const std::string name = "Script " + std::to_string(mark);
  // "stop": false ends a running recording too. The three steps are the two cell.set commands and
  // view.split; the automate commands are left out, and so is the Z1 edit made before the mark.
  EXPECT_EQ(a.ok("automate.recordActions", {{"stop", false}}),
            (json{{"recording", false}, {"saved", name}, {"steps", 3}}));
  EXPECT_EQ(a.doc().undo.back().label, "New Script");
  auto scripts = stash_get(a.wb(), "_qv_scripts");
  ASSERT_EQ(scripts[name].size(), 3u);
  EXPECT_EQ(scripts[name][0], step("cell.set", {{"cell", "A1"}, {"input", "1"}}));
  EXPECT_EQ(scripts[name][1], step("view.split", json::object()));
  // Replaying the recording does what was recorded, once.
  ASSERT_TRUE(a.sheet().freeze.has_value());
  a.ok("view.split");
  // A1 is moved to 7 so that the replay has something to change: it writes 1 again, and A2 follows
  // from 8 to 1+1 = 2.
  a.ok("cell.set", {{"cell", "A1"}, {"input", "7"}});
  a.ok("automate.runScript", {{"name", name}});
  EXPECT_EQ(a.value("A1"), Value::number(1));
  EXPECT_EQ(a.value("A2"), Value::number(2));
  EXPECT_TRUE(a.sheet().freeze.has_value());

  // Only automate commands: an empty script is saved; "name" names it.
  a.ok("automate.recordActions");
  a.ok("automate.allScripts");
  EXPECT_EQ(a.ok("automate.recordActions", {{"name", "nothing"}}),
            (json{{"recording", false}, {"saved", "nothing"}, {"steps", 0}}));
}

// 9,000 entries before the mark and 2,000 after it exceed the 10,000 bound, so the journal is
// trimmed while recording. A start kept as a plain position would then point at the wrong entry,
// and the saved script would not have its 2,000 steps.
TEST(Recording, TheJournalTrimKeepsEverythingSinceTheMark) {
  Agent a;
  for (int i = 0; i < 9'000; ++i) a.ok("view.arrangeAll");
  a.ok("automate.recordActions");
  for (int i = 0; i < 2'000; ++i) a.ok("cell.set", {{"cell", "A1"}, {"input", std::to_string(i)}});
  auto r = a.ok("automate.recordActions", {{"name", "long"}});
  EXPECT_EQ(r["steps"], 2'000);
  // Without a recording the oldest half goes as before.
  for (int i = 0; i < 10'000; ++i) a.ok("view.arrangeAll");
  EXPECT_LE(a.session.journal.size(), 10'000u);
}

}  // namespace
