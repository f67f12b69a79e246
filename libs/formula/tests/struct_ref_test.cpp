/*
 * Checks that the text between the brackets of a structured reference parses to the right items
 * and columns, prints in its shortest faithful form, and reads back as the same reference. The
 * table name is passed to parse_struct separately and may be empty. Parsed results are compared
 * through shape, a compact dump that does not depend on the printer, so a parser fault and a
 * printer fault show up in different checks.
 */
#include <gtest/gtest.h>

#include "formula/parser.h"
#include "formula/printer.h"

namespace struct_ref_test {

using formula::ast::StructItem;
using formula::ast::StructRef;
using formula::parser::parse_struct;
using formula::printer::struct_ref;

// Items as letters (A D H T R), then the columns in brackets.
std::string shape(const StructRef& s) {
  std::string out = s.table.str() + ":";
  // The letters are indexed by the numeric value of StructItem, so this string must be kept in
  // step with the order of its enumerators.
  for (auto i : s.items) out += "ADHTR"[static_cast<int>(i)];
  // A column that is present but has an empty name still shows as `[]`, which keeps the text `[]`
  // (shape `Sales:[]`) apart from empty text (shape `Sales:`).
  if (s.first) out += "[" + s.first->str() + "]";
  if (s.last) out += "[" + s.last->str() + "]";
  return out;
}

struct Case {
  const char* table;
  const char* text;
  // When this is empty the parse must fail, and `printed` then holds the expected error message
  // instead.
  const char* parsed;   // shape
  const char* printed;  // struct_ref of the result
};

// An apostrophe makes the next character literal, so `Q1'[est']` names the column Q1[est] and
// `It''s` names It's; a lone one at the end is dropped. Two columns joined by a comma become a
// range, so `[A],[B]` prints as `[[A]:[B]]`.
const Case kCases[] = {
    {"Sales", "", "Sales:", "Sales[]"},
    {"", "@", ":R", "[@]"},
    {"", " @ [] ", ":R", "[@]"},
    {"Sales", "Amount", "Sales:[Amount]", "Sales[Amount]"},
    {"Sales", " Amount ", "Sales:[Amount]", "Sales[Amount]"},
    {"Sales", "#all", "Sales:A", "Sales[#All]"},
    {"Sales", " #this row ", "Sales:R", "Sales[@]"},
    {"Sales", "#Totals", "Sales:T", "Sales[#Totals]"},
    {"Sales", "[#This Row],[Amount]", "Sales:R[Amount]", "Sales[@Amount]"},
    {"Sales", "@Amount", "Sales:R[Amount]", "Sales[@Amount]"},
    {"Sales", "@[Unit price]", "Sales:R[Unit price]", "Sales[@[Unit price]]"},
    {"Sales", "[#This Row],Amount", "Sales:R[Amount]", "Sales[@Amount]"},
    {"Sales", "Q1'[est']", "Sales:[Q1[est]]", "Sales[Q1'[est']]"},
    {"Sales", "It''s", "Sales:[It's]", "Sales[It''s]"},
    {"Sales", "a'", "Sales:[a]", "Sales[a]"},
    {"Sales", "[#Headers],[#Data]", "Sales:HD", "Sales[[#Headers],[#Data]]"},
    {"Sales", "[#Headers],[Region]:[Amount]", "Sales:H[Region][Amount]", "Sales[[#Headers],[Region]:[Amount]]"},
    {"Sales", "[Region]:[Amount]", "Sales:[Region][Amount]", "Sales[[Region]:[Amount]]"},
    {"Sales", "[A],[B]", "Sales:[A][B]", "Sales[[A]:[B]]"},
    {"Sales", " [A] : [B] ", "Sales:[A][B]", "Sales[[A]:[B]]"},
    {"", "@A#B", ":R[A#B]", "[@[A'#B]]"},
    {"", "@[A'#B]", ":R[A#B]", "[@[A'#B]]"},
    {"T", "[#All],[a]", "T:A[a]", "T[[#All],[a]]"},
    {"T", "[#This Row],[a],[b]", "T:R[a][b]", "T[[#This Row],[a]:[b]]"},
    // Column names the short forms would change keep the nested form.
    {"Sales", "[ Amount ]", "Sales:[ Amount ]", "Sales[[ Amount ]]"},
    {"Sales", "[]", "Sales:[]", "Sales[[]]"},
    {"Sales", "[@x]", "Sales:[@x]", "Sales[[@x]]"},
    {"Sales", "[#This Row],[]", "Sales:R[]", "Sales[[#This Row],[]]"},
    {"Sales", "@[ x]", "Sales:R[ x]", "Sales[@[ x]]"},
    {"Sales", "[a[b]]", "", "unexpected `a[b]` in structured reference"},
};

TEST(StructRefTest, ParseAndPrint) {
  for (const auto& c : kCases) {
    auto s = parse_struct(c.table, c.text);
    if (!*c.parsed) {
      ASSERT_FALSE(s.has_value()) << c.text;
      EXPECT_EQ(s.error(), c.printed) << c.text;
      continue;
    }
    ASSERT_TRUE(s.has_value()) << c.text << ": " << s.error();
    EXPECT_EQ(shape(*s), c.parsed) << c.text;
    std::string printed = struct_ref(*s);
    EXPECT_EQ(printed, c.printed) << c.text;
    // The printed form reads back as the same reference.
    std::string inner = printed.substr(s->table.size() + 1, printed.size() - s->table.size() - 2);
    // The slice above removes the table name and the outer brackets: for `Sales[Amount]` it starts
    // at 5 + 1 and takes 13 - 5 - 2 = 6 characters, giving `Amount`.
    auto back = parse_struct(c.table, inner);
    ASSERT_TRUE(back.has_value()) << printed;
    EXPECT_EQ(*back, *s) << printed;
  }
}

// The message quotes what is left at the point where parsing stops, separator included. A bare
// column name is accepted after an item when it ends the text, so `[#This Row],a,b` is refused
// with `,a,b`, and after a bracketed column `,B` is refused too.
TEST(StructRefTest, Errors) {
  struct E {
    const char* text;
    const char* message;
  } cases[] = {
      {"[A],[B],[C]", "a structured reference names at most two columns"},
      {"[A]x[B]", "unexpected `x` in structured reference"},
      {"[A];[B]", "unexpected `;` in structured reference"},
      {"[A]]", "unexpected `]` in structured reference"},
      {"[A] tail", "unexpected `tail` in structured reference"},
      {"[#This Row],a,b", "unexpected `,a,b` in structured reference"},
      {"[A],B", "unexpected `,B` in structured reference"},
      {"[A", "unclosed `[` in structured reference"},
      {"[A],[B", "unclosed `[` in structured reference"},
      {"a]b", "unexpected `a]b` in structured reference"},
      {"@a[b", "unexpected `a[b` in structured reference"},
  };
  for (const auto& c : cases) {
    auto s = parse_struct("T", c.text);
    ASSERT_FALSE(s.has_value()) << c.text;
    EXPECT_EQ(s.error(), c.message) << c.text;
  }
}

TEST(StructRefTest, PrintItemsWithoutColumns) {
  StructRef s;
  s.table = core::value::Text("Sales");
  s.items = {StructItem::Headers, StructItem::Data};
  EXPECT_EQ(struct_ref(s), "Sales[[#Headers],[#Data]]");
  // Built by hand with the item doubled: the short form `[@]` stands for a single ThisRow, so two
  // of them must be written out in full.
  s.items = {StructItem::ThisRow, StructItem::ThisRow};
  EXPECT_EQ(struct_ref(s), "Sales[[#This Row],[#This Row]]");
}

}  // namespace struct_ref_test
