// Structured references: the text between a table's brackets, read and written.
#include <array>

#include "core/text.h"
#include "formula/parser.h"
#include "formula/printer.h"

namespace formula {

namespace {
namespace struct_ref_detail {

using ast::StructItem;

constexpr std::array<StructItem, 5> kItems = {StructItem::All, StructItem::Data, StructItem::Headers,
                                              StructItem::Totals, StructItem::ThisRow};

std::string unexpected_msg(std::string_view what) {
  return "unexpected `" + std::string(what) + "` in structured reference";
}

// Trims and ignores ASCII case, so " #all " matches as "#All" does. An empty result tells the
// caller to read the text as a column name.
std::optional<StructItem> special_item(std::string_view text) {
  text = core::text::trim(text);
  for (auto item : kItems)
    if (core::text::iequals_ascii(text, ast::struct_item_text(item))) return item;
  return std::nullopt;
}

// A column name: an apostrophe makes the next character literal; a bare bracket is wrong.
std::expected<std::string, std::string> read_column(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\'') {
      ++i;
      if (i < text.size()) {
        // Takes a whole code point, so a multi-byte character after the apostrophe stays in one
        // piece. "a'[b" yields "a[b"; an apostrophe at the very end adds nothing.
        std::size_t j = i;
        core::text::next_cp(text, j);
        out.append(text.substr(i, j - i));
        i = j;
      }
      continue;
    }
    if (c == '[' || c == ']') return std::unexpected(unexpected_msg(text));
    out += c;
    ++i;
  }
  return out;
}

// Inverse of read_column: "a[1]" is written as "a'[1']". Escaping "#" keeps a column called "#All"
// from being read as the special item.
void append_escaped(std::string& out, std::string_view col) {
  for (char c : col) {
    if (c == '\'' || c == '[' || c == ']' || c == '#') out += '\'';
    out += c;
  }
}

bool has_edge_space(std::string_view col) { return core::text::trim(col).size() != col.size(); }

// Whether "[col]" reads back as exactly this column.
bool plain_form_reads_back(std::string_view col) {
  // A leading "#" needs no test here, because append_escaped puts an apostrophe before it and
  // special_item then no longer matches.
  return !col.empty() && !has_edge_space(col) && col[0] != '@';
}

}  // namespace struct_ref_detail
}  // namespace

namespace parser {

// Reads the text inside the outer brackets in one of three forms: "@" with an optional column, a
// list of bracketed groups, or a single bare item or column. Blank text gives the table with
// neither items nor columns.
std::expected<ast::StructRef, std::string> parse_struct(std::string_view table, std::string_view text) {
  using namespace struct_ref_detail;
  ast::StructRef out;
  out.table = core::value::Text(table);
  std::vector<std::string> columns;
  text = core::text::trim(text);
  if (text.empty()) return out;
  if (text[0] == '@') {
    out.items.push_back(StructItem::ThisRow);
    std::string_view rest = core::text::trim(text.substr(1));
    // Strips one inner pair, so "@[Unit Price]" and "@Unit Price" name the same column. The size
    // test keeps a lone bracket from counting as both ends of a pair.
    if (rest.size() > 1 && rest.front() == '[' && rest.back() == ']') rest = rest.substr(1, rest.size() - 2);
    if (!rest.empty()) {
      auto col = read_column(rest);
      if (!col) return std::unexpected(col.error());
      out.first = core::value::Text(*col);
    }
    return out;
  }
  // The scan only splits: group collects the text within a bracket pair and sep the text between
  // pairs. "[#All],[a]:[b]" yields the parts "#All", "a" and "b", which are decoded after the
  // loop.
  if (text[0] == '[') {
    int depth = 0;
    std::string sep;
    std::string group;
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < text.size();) {
      char c = text[i];
      if (depth == 0) {
        if (c == '[') {
          std::string_view s = core::text::trim(sep);
          // Between two groups a comma, a colon or just blanks may stand; other text is an error.
          if (!s.empty() && s != "," && s != ":") return std::unexpected(unexpected_msg(s));
          sep.clear();
          group.clear();
          depth = 1;
        } else if (c == ']') {
          return std::unexpected(unexpected_msg("]"));
        } else {
          sep += c;
        }
        ++i;
        continue;
      }
      if (c == '\'') {
        // The apostrophe stays in the group and the next character is copied with it, so an
        // escaped bracket does not change depth. "[a']b]" gives the part "a']b", which read_column
        // later turns into "a]b".
        group += c;
        ++i;
        if (i < text.size()) {
          std::size_t j = i;
          core::text::next_cp(text, j);
          group.append(text.substr(i, j - i));
          i = j;
        }
        continue;
      }
      if (c == '[') {
        group += c;
        ++depth;
      } else if (c == ']') {
        // Inner brackets are kept in the group, so that read_column rejects them as unescaped.
        if (depth >= 2) {
          group += c;
          --depth;
        } else {
          parts.push_back(std::move(group));
          group.clear();
          depth = 0;
        }
      } else {
        group += c;
      }
      ++i;
    }
    if (depth > 0) return std::unexpected(std::string("unclosed `[` in structured reference"));
    for (const auto& p : parts) {
      // Items are matched on the raw text before unescaping, so "'#All" remains a column name.
      if (auto item = special_item(p)) {
        out.items.push_back(*item);
      } else {
        auto col = read_column(p);
        if (!col) return std::unexpected(col.error());
        columns.push_back(std::move(*col));
      }
    }
    // After the loop sep holds what follows the last group. The one form accepted is a bare column
    // after the current-row item: "[#This Row],Amount" leaves ",Amount" and adds "Amount". A comma
    // with nothing after it is an error.
    std::string_view trailing = core::text::trim(sep);
    if (!trailing.empty()) {
      bool taken = false;
      if (trailing[0] == ',') {
        std::string_view rest = core::text::trim(trailing.substr(1));
        if (!rest.empty() && rest.find_first_of("#',:[]") == std::string_view::npos && columns.empty() &&
            out.items.size() == 1 && out.items[0] == StructItem::ThisRow) {
          columns.emplace_back(rest);
          taken = true;
        }
      }
      if (!taken) return std::unexpected(unexpected_msg(trailing));
    }
  } else if (auto item = special_item(text)) {
    out.items.push_back(*item);
  } else {
    auto col = read_column(text);
    if (!col) return std::unexpected(col.error());
    columns.push_back(std::move(*col));
  }
  if (columns.size() > 2) return std::unexpected(std::string("a structured reference names at most two columns"));
  // One column sets first alone; last is set just for a second one, and the printer picks its form
  // by that.
  if (!columns.empty()) out.first = core::value::Text(columns[0]);
  if (columns.size() > 1) out.last = core::value::Text(columns[1]);
  return out;
}

}  // namespace parser

namespace printer {

// Picks a short form where one reads back as the same reference, such as "T[]", "T[@]", "T[#All]",
// "T[a]" or "T[@a]". Everything else, including a span of two columns, reaches the nested form at
// the end.
void append_struct_ref(std::string& out, const ast::StructRef& s) {
  using namespace struct_ref_detail;
  out += s.table.view();
  const bool this_row_only = s.items.size() == 1 && s.items[0] == StructItem::ThisRow;
  if (!s.first) {
    if (s.items.empty()) {
      out += "[]";
      return;
    }
    if (this_row_only) {
      out += "[@]";
      return;
    }
    if (s.items.size() == 1) {
      out += '[';
      out += ast::struct_item_text(s.items[0]);
      out += ']';
      return;
    }
  } else if (!s.last) {
    std::string_view col = s.first->view();
    // Forms that would trim the name, drop an empty one or read a leading "@" as the
    // current row fall through to the nested form, which keeps the name as it is.
    if (s.items.empty() && plain_form_reads_back(col)) {
      out += '[';
      append_escaped(out, col);
      out += ']';
      return;
    }
    // An empty name must not take this form: "[@]" would read back as the current row with no
    // column.
    if (this_row_only && !col.empty()) {
      // "Amount" gives "[@Amount]", while "Unit Price" needs the inner pair and gives "[@[Unit
      // Price]]".
      bool nested = has_edge_space(col) || col.find_first_of(" #',:[]") != std::string_view::npos;
      out += nested ? "[@[" : "[@";
      append_escaped(out, col);
      out += nested ? "]]" : "]";
      return;
    }
  }
  // Nested form, with items first and columns last, as in "[[#Headers],[a]:[b]]".
  out += '[';
  bool any = false;
  for (auto item : s.items) {
    if (any) out += ',';
    out += '[';
    out += ast::struct_item_text(item);
    out += ']';
    any = true;
  }
  if (s.first) {
    if (any) out += ',';
    out += '[';
    append_escaped(out, s.first->view());
    out += ']';
    if (s.last) {
      out += ":[";
      append_escaped(out, s.last->view());
      out += ']';
    }
  }
  out += ']';
}

// Spells the current row out instead of using "@": what append_struct_ref writes as
// "Sales[@Amount]" becomes "Sales[[#This Row],[Amount]]" here. References with other items,
// several items or none are written the same by both.
void append_struct_ref_file(std::string& out, const ast::StructRef& s) {
  using namespace struct_ref_detail;
  const bool this_row_only = s.items.size() == 1 && s.items[0] == StructItem::ThisRow;
  if (!this_row_only) {
    append_struct_ref(out, s);
    return;
  }
  out += s.table.view();
  if (!s.first) {
    out += '[';
    out += ast::struct_item_text(StructItem::ThisRow);
    out += ']';
    return;
  }
  out += "[[";
  out += ast::struct_item_text(StructItem::ThisRow);
  out += "],[";
  append_escaped(out, s.first->view());
  if (s.last) {
    // Closes the first column and opens the last; the final "]]" then closes that column and the
    // whole reference.
    out += "]:[";
    append_escaped(out, s.last->view());
  }
  out += "]]";
}

std::string struct_ref(const ast::StructRef& s) {
  std::string out;
  append_struct_ref(out, s);
  return out;
}

}  // namespace printer
}  // namespace formula
