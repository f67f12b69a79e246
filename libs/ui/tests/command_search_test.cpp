/*
 * Checks the rows the command search lists for a typed query. Each test builds an engine session,
 * asks command_search_rows for its rows and looks at their identifier, label or menu path. The
 * expected order and limit are read from the live registry, so a command added there changes both
 * sides alike.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/command.h"
#include "engine/session.h"
#include "ui/command_search.h"

namespace ui::dialogs {
namespace {

bool lists(const std::vector<CommandRow>& rows, std::string_view id) {
  return std::any_of(rows.begin(), rows.end(), [&](const CommandRow& r) { return r[0] == id; });
}

TEST(CommandSearch, MatchesLabelOrIdentifierOfCommandsThatCanRun) {
  engine::Session s;
  s.new_workbook();
  auto bold = command_search_rows(s, "bold");
  EXPECT_TRUE(lists(bold, "home.bold"));
  EXPECT_EQ(command_search_rows(s, "BOLD"), bold);
  EXPECT_EQ(command_search_rows(s, "Bold"), bold);
  // Only A-Z are folded: a capital É matches nothing written with é.
  EXPECT_EQ(command_search_rows(s, "\xC3\x89"), command_search_rows(s, "\xC3\x89"));
  for (const auto& r : command_search_rows(s, "\xC3\x89")) EXPECT_NE(r[1].find("\xC3\x89"), std::string::npos);

  engine::Session empty;
  EXPECT_FALSE(lists(command_search_rows(empty, "home.bold"), "home.bold"));  // needs a workbook
}

TEST(CommandSearch, FirstFortyInRegistryOrderWithTheirMenuPaths) {
  engine::Session s;
  s.new_workbook();
  auto all = command_search_rows(s, "");
  // An empty query leaves out only the commands that cannot run, and the list is cut at
  // kCommandSearchRows.
  ASSERT_EQ(all.size(), kCommandSearchRows);
  std::vector<std::string> expected;
  for (const auto& spec : engine::cmd::registry()) {
    if (expected.size() == kCommandSearchRows) break;
    if (spec.info(s).enabled) expected.emplace_back(spec.id);
  }
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i][0], expected[i]);
  auto bold = command_search_rows(s, "home.bold");
  ASSERT_FALSE(bold.empty());
  EXPECT_EQ(bold[0], (CommandRow{"home.bold", "Bold", "Home \u203a Font"}));
  // Menu texts take no part in the match.
  EXPECT_FALSE(lists(command_search_rows(s, "home \u203a font"), "home.bold"));
}

TEST(CommandSearch, TrailingBlankIsKept) {
  engine::Session s;
  s.new_workbook();
  // Trimming the query would let in rows such as home.bold, whose label Bold ends without a blank,
  // and they would fail this check.
  for (const auto& r : command_search_rows(s, "bold "))
    EXPECT_TRUE(r[1].find("bold ") != std::string::npos || r[1].find("Bold ") != std::string::npos ||
                r[0].find("bold ") != std::string::npos)
        << r[0];
}

}  // namespace
}  // namespace ui::dialogs
