// Arbitrary bytes through the formula lexer, parser and printer. Whatever parses must
// print to text that parses again, print the same way again (canonical), and keep its
// tree across the round trip except where printing is knowingly lossy.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text.h"
#include "formula/adjust.h"
#include "formula/lexer.h"
#include "formula/parser.h"
#include "formula/printer.h"

namespace {

using formula::ast::Expr;

[[noreturn]] void fail(const char* what, std::string_view input, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%s\ninput: %.*s\n  a: %s\n  b: %s\n", what, static_cast<int>(input.size()), input.data(),
               a.c_str(), b.c_str());
  std::abort();
}

// Trees whose printed form is a different but equivalent spelling: numbers beyond 15
// significant digits, operators built from their function forms, trim ranges written
// through TRIMRANGE.
bool prints_lossy(std::string_view input, const Expr& e) {
  std::string up = core::text::ascii_upper(input);
  if (up.find("SINGLE") != std::string::npos || up.find("_TRO_") != std::string::npos ||
      up.find("ANCHORARRAY") != std::string::npos)
    return true;
  bool lossy = false;
  e.walk([&](const Expr& n) {
    if (const auto* num = n.get_if<Expr::Number>()) {
      std::string t = formula::printer::print(n);
      double back = 0;
      auto r = std::from_chars(t.data(), t.data() + t.size(), back);
      if (r.ec != std::errc() || back != num->value) lossy = true;
    } else if (const auto* u = n.get_if<Expr::Unary>()) {
      if (u->op.kind == formula::ast::UnaryKind::Trim && u->operand.kind() == Expr::Kind::Binary) lossy = true;
    }
  });
  return lossy;
}

void check(std::string_view input, bool comma_decimal) {
  (void)formula::lexer::tokenize_locale(input, comma_decimal);
  auto first = formula::parser::parse_syntax(input, comma_decimal);
  if (!first) return;
  const Expr& e1 = *first;
  const std::string p1 = formula::printer::print(e1);
  auto second = formula::parser::parse_syntax(p1);
  if (!second) fail("printed text does not parse", input, p1, second.error().message);
  const std::string p2 = formula::printer::print(*second);
  if (p2 != p1) fail("printing is not canonical", input, p1, p2);
  auto third = formula::parser::parse_syntax(p2);
  if (!third || !(*third == *second)) fail("canonical tree not stable", input, p2, third ? formula::printer::print(*third) : "");
  if (!(*second == e1) && !prints_lossy(input, e1)) fail("tree changed by printing", input, p1, p2);

  // Traversals and rewrites must hold up on any tree.
  Expr same = e1.map([](Expr x) { return x; });
  if (!(same == e1)) fail("identity map changed the tree", input, p1, formula::printer::print(same));
  std::string r1c1;
  formula::printer::write_expr(r1c1, e1, core::addr::CellRef{5, 5});
  Expr moved = formula::adjust::adjust(e1, "S", "s", formula::adjust::Edit::Insert{3, 2, false});
  auto moved_back = formula::parser::parse_syntax(formula::printer::print(moved));
  if (!moved_back) fail("adjusted text does not parse", input, formula::printer::print(moved), moved_back.error().message);
  Expr deleted = formula::adjust::adjust(e1, "S", "S", formula::adjust::Edit::Delete{0, 4, true});
  auto deleted_back = formula::parser::parse_syntax(formula::printer::print(deleted));
  if (!deleted_back)
    fail("adjusted text does not parse", input, formula::printer::print(deleted), deleted_back.error().message);
  (void)formula::adjust::shift_relative(e1, -3, 2);
  (void)formula::adjust::rename_sheet(e1, "Sheet1", "New name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  check(input, false);
  check(input, true);
  return 0;
}
