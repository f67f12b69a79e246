// Long operator chains build trees as deep as the chain is long; every traversal,
// printing and release must work without recursion.
#include <gtest/gtest.h>

#include "formula/adjust.h"
#include "test_util.h"

namespace deep_test {

using formula::ast::Expr;

std::string chain(std::size_t terms, std::string_view term, std::string_view op) {
  std::string s = "=";
  s.reserve(terms * (term.size() + op.size()) + 1);
  for (std::size_t i = 0; i < terms; ++i) {
    if (i) s += op;
    s += term;
  }
  return s;
}

TEST(DeepTest, MillionTermChain) {
  constexpr std::size_t kTerms = 1'000'000;
  const std::string text = chain(kTerms, "1", "+");
  auto parsed = formula::parser::parse_syntax(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  Expr tree = std::move(*parsed);
  EXPECT_EQ(formula::ast::depth(tree), kTerms - 1);

  std::size_t nodes = 0;
  tree.walk([&](const Expr&) { ++nodes; });
  EXPECT_EQ(nodes, 2 * kTerms - 1);

  EXPECT_EQ(formula::printer::print(tree), text.substr(1));

  Expr doubled = tree.map([](Expr e) -> Expr {
    if (e.kind() == Expr::Kind::Number) return Expr::number(2);
    return e;
  });
  EXPECT_FALSE(doubled == tree);
  EXPECT_TRUE(tree == tree.map([](Expr e) { return e; }));
  Expr copy = tree;  // shares
  tree = Expr();
  copy = Expr();  // the last owner releases a million-deep tree
  doubled = Expr();
}

TEST(DeepTest, OtherLeftDeepChains) {
  // Postfix percent, range, intersection and call chains are loops in the parser too.
  const std::string texts[] = {
      "=A1" + std::string(200'000, '%'),
      chain(200'000, "A1", ":"),
      chain(200'000, "x", " "),
      "=F(1)" + [] {
        std::string s;
        for (int i = 0; i < 100'000; ++i) s += "(1)";
        return s;
      }(),
  };
  for (const auto& text : texts) {
    auto e = formula::parser::parse_syntax(text);
    ASSERT_TRUE(e.has_value()) << e.error().message;
    EXPECT_EQ(formula::printer::print(*e), text.substr(1));
    auto shifted = formula::adjust::shift_relative(*e, 1, 0);
    EXPECT_FALSE(formula::printer::print(shifted).empty());
  }
}

TEST(DeepTest, AdjustsLongSums) {
  // The calculation engine evaluates sums like A1+A2+...+A401.
  std::string text = "=";
  for (int i = 1; i <= 5000; ++i) text += (i > 1 ? "+A" : "A") + std::to_string(i);
  auto e = formula::parser::parse_syntax(text);
  ASSERT_TRUE(e.has_value());
  auto moved = formula::adjust::adjust(*e, "S", "S", formula::adjust::Edit::Insert{0, 1, false});
  std::string expected = "";
  for (int i = 1; i <= 5000; ++i) expected += (i > 1 ? "+A" : "A") + std::to_string(i + 1);
  EXPECT_EQ(formula::printer::print(moved), expected);
  EXPECT_EQ(e->references().size(), 5000u);
}

}  // namespace deep_test
