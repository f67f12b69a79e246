// Tables, comments and note visibility of a worksheet, read through its relationships.
#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "core/text.h"
#include "xlsx/fmla.h"
#include "xlsx/read.h"
#include "xlsx/sheet_read.h"

namespace xlsx::sheet_read {

using namespace model::features;
using core::addr::CellRef;

namespace {

// Fills a sheet's tables and comments from the parts its relationships point to. read_table_parts
// resolves each tablePart by relationship id and builds a Table from the part's XML. read_comments
// makes three passes over the relationships: plain notes, then threaded comments, then legacy
// drawings that tell which notes are shown. The order matters, since threads replace notes on the
// same cell and visibility is set on comments already stored. Incomplete entries are skipped,
// while a failed load of a table or comment part ends the read with its error.
const package::Rel* rel_by_id(std::span<const package::Rel> rels, const xml::El& e) {
  auto id = e.attr("id");
  if (!id) return nullptr;
  for (const auto& r : rels)
    if (r.id == *id) return &r;
  return nullptr;
}

std::optional<std::uint32_t> decimal_u32(std::string_view s) {
  s = core::text::trim(s);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole trimmed text must be digits that fit: "12a", "-1" and "4294967296" all give nullopt.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

TableColumn read_table_column(const xml::El& c) {
  TableColumn col;
  col.name = xml::decode_xstring(c.attr("name").value_or(""));
  std::string_view fn = c.attr("totalsRowFunction").value_or("");
  col.totals = fn == "average"     ? TotalsFn::Average
               : fn == "count"     ? TotalsFn::Count
               : fn == "countNums" ? TotalsFn::CountNums
               : fn == "max"       ? TotalsFn::Max
               : fn == "min"       ? TotalsFn::Min
               : fn == "sum"       ? TotalsFn::Sum
               : fn == "stdDev"    ? TotalsFn::StdDev
               : fn == "var"       ? TotalsFn::Var
               : fn == "custom"    ? TotalsFn::Custom
                                   : TotalsFn::None;
  // totals_label has two uses: for Custom it holds the totals formula, otherwise the label text. A
  // Custom column therefore ignores totalsRowLabel even if it has no formula.
  if (col.totals == TotalsFn::Custom) {
    if (const xml::El* f = c.child("totalsRowFormula")) col.totals_label = fmla::from_file(core::text::trim(f->text));
  } else if (auto label = c.attr("totalsRowLabel")) {
    col.totals_label = std::string(*label);
  }
  if (const xml::El* f = c.child("calculatedColumnFormula")) col.formula = fmla::from_file(core::text::trim(f->text));
  return col;
}

}  // namespace

// Appends to sheet.tables as it goes, so tables read before an error stay in the sheet.
std::expected<void, IoError> read_table_parts(read::Ctx& ctx, model::sheet::Sheet& sheet, const xml::El& parts,
                                              std::span<const package::Rel> rels) {
  for (const auto& tp : parts.children) {
    if (tp.name != "tablePart") continue;
    const package::Rel* rel = rel_by_id(rels, tp);
    if (!rel) continue;
    auto el = ctx.optional_xml(rel->target);
    if (!el) return std::unexpected(std::move(el.error()));
    if (!*el) continue;
    const xml::El& t = **el;
    auto ref = t.attr("ref");
    auto range = ref ? core::addr::RangeRef::parse(*ref) : std::nullopt;
    if (!range) continue;
    Table table;
    table.range = *range;
    table.name = std::string(t.attr("displayName").value_or(t.attr("name").value_or("Table")));
    // An absent count means there is a header row, because an empty optional differs from 0; just
    // an explicit 0 turns it off. The totals row below works the other way and needs a nonzero
    // count.
    table.header_row = t.attr_u32("headerRowCount") != 0u;
    auto totals = t.attr_u32("totalsRowCount");
    table.totals_row = totals && *totals != 0;
    if (const xml::El* cols = t.child("tableColumns"))
      for (const auto& c : cols->children)
        if (c.name == "tableColumn") table.columns.push_back(read_table_column(c));
    if (const xml::El* info = t.child("tableStyleInfo")) {
      table.style = std::string(info->attr("name").value_or(""));
      table.banded_rows = info->attr_bool("showRowStripes") == true;
      table.banded_cols = info->attr_bool("showColumnStripes") == true;
      table.first_col = info->attr_bool("showFirstColumn") == true;
      table.last_col = info->attr_bool("showLastColumn") == true;
    }
    if (const xml::El* af = t.child("autoFilter")) {
      // The element alone turns the button on; criteria are stored only if read_autofilter returns
      // a result.
      table.filter_button = true;
      if (auto f = read_autofilter(*af, ctx.dxfs, ctx.report)) table.filter = std::move(f->criteria);
    }
    // Ids come from the shared context, not from the file, so numbering continues over successive
    // calls with the same ctx. The counter stops at its maximum instead of wrapping to 0.
    table.id = ctx.next_id;
    if (ctx.next_id != UINT32_MAX) ++ctx.next_id;
    sheet.tables.push_back(std::move(table));
  }
  return {};
}

namespace {

// Searches the drawing tree for shapes at any nesting, without descending into a shape once found.
// The depth limit bounds the recursion on deeply nested input.
void note_visibility(const xml::El& e, model::sheet::Sheet& sheet, int depth) {
  if (depth > 256) return;
  for (const auto& c : e.children) {
    if (c.name != "shape") {
      note_visibility(c, sheet, depth + 1);
      continue;
    }
    const xml::El* cd = c.child("ClientData");
    // The mere presence of Visible marks a note as shown; its text is not examined.
    if (!cd || cd->attr("ObjectType") != "Note" || !cd->child("Visible")) continue;
    const xml::El* row = cd->child("Row");
    const xml::El* col = cd->child("Column");
    auto r = row ? decimal_u32(row->text) : std::nullopt;
    auto k = col ? decimal_u32(col->text) : std::nullopt;
    if (!r || !k) continue;
    // Uses find rather than operator[], so a shape without a matching comment does not create an
    // empty one. Threaded comments are left untouched.
    auto it = sheet.comments.find(CellRef{*r, *k});
    if (it != sheet.comments.end() && !it->second.threaded) it->second.visible = true;
  }
}

}  // namespace

std::expected<void, IoError> read_comments(read::Ctx& ctx, model::sheet::Sheet& sheet,
                                           std::span<const package::Rel> rels) {
  for (const auto& rel : rels) {
    if (rel.kind != "comments") continue;
    auto el = ctx.feature_xml(rel.target);
    if (!el) return std::unexpected(std::move(el.error()));
    if (!*el) continue;
    std::vector<std::string> authors;
    if (const xml::El* a = (*el)->child("authors"))
      for (const auto& au : a->kids("author")) authors.push_back(au.text);
    const xml::El* list = (*el)->child("commentList");
    if (!list) continue;
    for (const auto& c : list->children) {
      if (c.name != "comment") continue;
      auto ref = c.attr("ref");
      auto at = ref ? CellRef::parse(*ref) : std::nullopt;
      if (!at) continue;
      Comment cm;
      // authorId is a position in the authors list; an index past its end leaves the author empty.
      if (auto id = c.attr_u32("authorId"); id && *id < authors.size()) cm.author = authors[*id];
      if (const xml::El* t = c.child("text")) cm.text = xml::rich_text(*t);
      // Drops an author prefix that repeats the author field: with author "Editor",
      // "Editor:\nCheck total" becomes "Check total".
      if (!cm.author.empty() && cm.text.starts_with(cm.author + ":")) {
        cm.text.erase(0, cm.author.size() + 1);
        if (cm.text.starts_with('\n')) cm.text.erase(0, 1);
      }
      sheet.comments[*at] = std::move(cm);
    }
  }
  for (const auto& rel : rels) {
    if (rel.kind != "threadedComment") continue;
    auto el = ctx.feature_xml(rel.target);
    if (!el) return std::unexpected(std::move(el.error()));
    if (!*el) continue;
    struct Reply {
      std::string parent, author, text, date;
    };
    // Replies are held back until all thread roots of the part are known, so a reply may precede
    // its parent in the file.
    std::vector<Reply> replies;
    std::unordered_map<std::string, CellRef> threads;
    for (const auto& c : (*el)->children) {
      if (c.name != "threadedComment") continue;
      auto ref = c.attr("ref");
      auto at = ref ? CellRef::parse(*ref) : std::nullopt;
      if (!at) continue;
      std::string author;
      if (auto pid = c.attr("personId"))
        if (auto it = ctx.persons.find(std::string(*pid)); it != ctx.persons.end()) author = it->second;
      const xml::El* t = c.child("text");
      std::string text = t ? t->text : std::string();
      std::string date(c.attr("dT").value_or(""));
      if (auto parent = c.attr("parentId")) {
        replies.push_back({std::string(*parent), std::move(author), std::move(text), std::move(date)});
        continue;
      }
      // A root without an id is still stored, but no reply can be attached to it.
      if (auto id = c.attr("id")) threads[std::string(*id)] = *at;
      Comment cm;
      cm.author = std::move(author);
      cm.text = std::move(text);
      if (!date.empty()) cm.dates.push_back(std::move(date));
      cm.threaded = true;
      cm.resolved = c.attr_bool("done") == true;
      // Replaces any plain note the first pass stored for this cell.
      sheet.comments[*at] = std::move(cm);
    }
    for (auto& r : replies) {
      auto th = threads.find(r.parent);
      // Replies whose parent is not a root in this same part are dropped.
      if (th == threads.end()) continue;
      auto it = sheet.comments.find(th->second);
      if (it == sheet.comments.end()) continue;
      Comment& cm = it->second;
      if (!r.date.empty()) {
        // dates[0] belongs to the root and dates[i + 1] to reply i, so gaps are padded with empty
        // strings. If the root has no date and the first reply has one, the list grows to one
        // empty entry before the reply's date lands at index 1. The push into replies must come
        // after this, as its size is used here.
        if (cm.dates.size() < cm.replies.size() + 1) cm.dates.resize(cm.replies.size() + 1);
        cm.dates.push_back(std::move(r.date));
      }
      cm.replies.emplace_back(std::move(r.author), std::move(r.text));
    }
  }
  if (sheet.comments.empty()) return {};
  for (const auto& rel : rels) {
    if (rel.kind != "vmlDrawing") continue;
    auto el = ctx.package->read_xml(rel.target);
    // A drawing that cannot be read is ignored, since it would add nothing but visibility flags.
    if (el && *el) note_visibility(**el, sheet, 0);
  }
  return {};
}

}  // namespace xlsx::sheet_read
