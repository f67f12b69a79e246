// Parameters the session refuses before any command sees them: nesting deeper than the
// JSON readers allow and texts that are not valid UTF-8.
#include "test_util.h"

using namespace engine_test;

namespace {

// Built level by level with moves only, so the test itself never recurses per level.
json nested(std::size_t levels, bool objects) {
  json v = 1;
  for (std::size_t i = 0; i < levels; ++i) {
    json outer = objects ? json::object() : json::array();
    if (objects)
      outer["k"] = std::move(v);
    else
      outer.push_back(std::move(v));
    v = std::move(outer);
  }
  return v;
}

json set_a1() {
  json p = json::object();
  p["cell"] = "A1";
  p["value"] = "7";
  return p;
}

TEST(SessionParams, DeepNestingIsRefusedBeforeTheCommandRuns) {
  struct Case {
    const char* key;
    std::size_t levels;
    bool objects;
  };
  const Case cases[] = {{"extra", 100'000, false}, {"extra", 100'000, true}, {"value", 100'000, false},
                        {"value", 128, true},      {"extra", 128, false}};
  for (const auto& c : cases) {
    Agent a;
    json p = set_a1();
    p[c.key] = nested(c.levels, c.objects);
    auto r = a.session.run("cell.set", p);
    ASSERT_FALSE(r.has_value()) << c.key << " " << c.levels;
    EXPECT_EQ(r.error(), "invalid parameters for `cell.set`: parameters nested deeper than 128 levels");
    EXPECT_TRUE(a.session.journal.empty());
    EXPECT_EQ(a.cell("A1"), nullptr);
  }
  // 127 levels under a key (128 counting the parameter object) is still taken.
  Agent a;
  json p = set_a1();
  p["extra"] = nested(127, true);
  a.ok("cell.set", p);
  EXPECT_EQ(a.value("A1"), core::value::Value::number(7));
  ASSERT_EQ(a.session.journal.size(), 1u);
}

TEST(SessionParams, InvalidUtf8IsRefusedNamingTheKey) {
  struct Case {
    const char* name;
    json params;
    const char* message;
  };
  const Case cases[] = {
      {"value", {{"cell", "A1"}, {"value", "ab\xFF"}}, "`value` is not valid UTF-8"},
      {"cell", {{"cell", "A\xC0\x81"}, {"value", "1"}}, "`cell` is not valid UTF-8"},
      {"surrogate", {{"cell", "A1"}, {"value", "\xED\xA0\x80"}}, "`value` is not valid UTF-8"},
      {"truncated", {{"cell", "A1"}, {"value", "x\xE2\x82"}}, "`value` is not valid UTF-8"},
      {"nested", {{"cell", "A1"}, {"value", "1"}, {"opts", {{"a", json::array({"ok", "\xF5"})}}}}, "`opts` is not valid UTF-8"},
      {"key", {{"cell", "A1"}, {"value", "1"}, {"k\xFF", 1}}, "`?` is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    Agent a;
    auto r = a.session.run("cell.set", c.params);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), std::string("invalid parameters for `cell.set`: ") + c.message) << c.name;
    EXPECT_EQ(a.cell("A1"), nullptr) << c.name;
    EXPECT_TRUE(a.doc().undo.empty()) << c.name;
  }
  // Four-byte characters and U+FFFD itself are valid.
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"value", "\xF0\x9F\x98\x80\xEF\xBF\xBD"}});
  EXPECT_EQ(a.value("A1"), core::value::Value::text("\xF0\x9F\x98\x80\xEF\xBF\xBD"));
}

}  // namespace
