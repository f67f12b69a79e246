/*
 * Turns a sheet of the model into the XML text of its worksheet part, together with the
 * relationships that the text refers to. plan must run first over the whole workbook, because it
 * settles the table names that header cells and formulas are then written with. For each sheet,
 * write_sheet_pieces surveys the cells, writes them in one pass or in parallel blocks of rows, and
 * adds the other elements around them. Shared strings, differential formats and workbook-wide
 * flags collect in the one write::Out passed along, so the order of writing affects their numbers.
 */
#include "xlsx/sheet_write.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "core/heap.h"
#include "core/text.h"
#include "formula/parser.h"
#include "formula/printer.h"
#include "xlsx/fmla.h"
#include "xlsx/legacy.h"
#include "xlsx/passthrough.h"
#include "xlsx/sheet_read.h"
#include "sheet_write_parts.h"
#include "xlsx/styles_write.h"
#include "xlsx/xml.h"

namespace xlsx::sheet_write {

using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::CellError;
using core::value::Value;
using model::sheet::Sheet;

namespace {

// Copies the literal without its closing zero and returns the new end. Nothing checks the room
// left, so the caller's buffer must be large enough.
template <std::size_t N>
char* put(char* p, const char (&lit)[N]) noexcept {
  std::memcpy(p, lit, N - 1);
  return p + N - 1;
}

// The largest 64-bit value has 20 digits, so the conversion cannot run out of buffer.
void append_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  auto* p = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, p);
}

// Two decimals, halves away from zero.
double round2(double v) { return std::round(v * 100.0) / 100.0; }

bool is_cell_ref(std::string_view name) {
  // The longest reference, XFD1048576, has ten characters.
  if (name.empty() || name.size() > 10) return false;
  std::size_t i = 0;
  while (i < name.size() && std::isalpha(static_cast<unsigned char>(name[i]))) ++i;
  // One to three letters must be followed by at least one digit: "Q1" can be a cell, while
  // "Sales2024" has five letters and cannot.
  if (i == 0 || i > 3 || i == name.size()) return false;
  for (std::size_t j = i; j < name.size(); ++j)
    if (!std::isdigit(static_cast<unsigned char>(name[j]))) return false;
  return CellRef::parse(name).has_value();
}

// The name a table is written under before it is made unique; `id` is its file id.
std::string clean_table_name(std::string_view name, std::uint32_t id) {
  // "Sales 2024" becomes "Sales_2024". "Q1" reads as a cell and "2024" starts with a digit, so
  // with id 3 either would become "Table3".
  std::string out;
  std::size_t i = 0;
  bool first = true;
  char32_t first_cp = 0;
  while (i < name.size()) {
    char32_t cp = core::text::next_cp(name, i);
    if (first) first_cp = cp;
    // A backslash is kept in first place alone; further on it turns into an underscore like other
    // disallowed characters.
    if (core::text::is_alphabetic(cp) || core::text::is_numeric(cp) || cp == '.' || (cp == '\\' && first))
      core::text::append_utf8(out, cp);
    else
      out += '_';
    first = false;
  }
  // A first character that was replaced passes as an underscore, so "%rate" gives "_rate". A
  // leading digit or dot survives the loop but fails here.
  bool ok = !out.empty() && (core::text::is_alphabetic(first_cp) || out[0] == '_' || out[0] == '\\') &&
            !is_cell_ref(out);
  if (!ok) return "Table" + std::to_string(id);
  return out;
}

// Expects at least one nonzero count, which sheet_view checks before the call.
std::string pane_name(std::uint32_t rows, std::uint32_t cols) {
  if (rows && cols) return "bottomRight";
  return rows ? "bottomLeft" : "topRight";
}

// Can grow the range on all four sides, because spilled values and table headers may lie before
// the first stored cell.
std::optional<RangeRef> widen(std::optional<RangeRef> r, CellRef c) {
  if (!r) return RangeRef::cell(c);
  r->start.row = std::min(r->start.row, c.row);
  r->start.col = std::min(r->start.col, c.col);
  r->end.row = std::max(r->end.row, c.row);
  r->end.col = std::max(r->end.col, c.col);
  return r;
}

void append_error(std::string& out, CellError e) { out += core::value::error_literal(e); }

// The value as written: arrays by their top-left element, errors the file cannot hold mapped.
Value file_value(const Value& v) {
  Value s = v.is_array() ? v.scalar() : v;
  // An array whose top-left element is again an array is written as empty.
  if (s.is_array()) return Value();
  if (s.is_error()) {
    // #SPILL! and #CALC! are saved as #VALUE!, and a circular reference is saved as the number 0.
    if (s.as_error() == CellError::Spill || s.as_error() == CellError::Calc) return Value(CellError::Value);
    if (s.as_error() == CellError::Circ) return Value(0.0);
  }
  return s;
}

// What a cell shows in place of its stored value. The pointers own nothing: they refer to the
// sheet and to header_texts_, so both must outlive the entry. When several are set, cell() takes
// the picture first, then the header, then the spilled value.
struct Extra {
  const Value* spilled = nullptr;
  const std::string* header = nullptr;
  const std::shared_ptr<const model::cell::CellPicture>* picture = nullptr;
};

// Writes the cells of one sheet. It keeps references to the workbook, the output and the plan,
// which must outlive it, and the index must name an existing sheet. Call survey() once and then
// write(), since survey() gathers the extra cells that write() merges in.
class CellWriter {
 public:
  CellWriter(const model::workbook::Workbook& wb, std::size_t index, write::Out& out, Plan& plan)
      : wb_(wb), sheet_(*wb.sheets[index]), index_(index), out_(out), plan_(plan), nstyles_(wb.styles.size()) {}

  // The written range and the number of stored cells, before anything is written.
  std::pair<std::optional<RangeRef>, std::size_t> survey() {
    prepare();
    std::optional<RangeRef> dim;
    std::size_t count = 0;
    for (auto item : sheet_.cells.iter()) {
      // Cells come in row order, so the first one starts the range.
      if (!dim) {
        dim = RangeRef::cell(item.pos);
      } else {
        // Rows ascend, so the latest row is the end so far. Columns start over in each row and
        // need both a minimum and a maximum.
        dim->end.row = item.pos.row;
        dim->start.col = std::min(dim->start.col, item.pos.col);
        dim->end.col = std::max(dim->end.col, item.pos.col);
      }
      ++count;
    }
    for (const auto& [at, extra] : extras_)
      if (extra.spilled || extra.header) dim = widen(dim, at);
    // A stored cell that also has an extra is counted twice, which is harmless because the number
    // serves to reserve memory.
    return {dim, count + extras_.size()};
  }

  // sheetData. Rows written in blocks go to `pieces` after the text so far, and `data`
  // starts again empty for what follows.
  void write(std::string& data, std::vector<std::string>& pieces) {
    data += "<sheetData>";
    // One block is assumed here; write_in_blocks overwrites the number when it splits the sheet.
    out_.sheet_blocks = 1;
    if (!write_in_blocks(data, pieces)) write_rows(data, sheet_.cells.iter(), 0, kAllRows, nullptr);
    data += "</sheetData>";
  }

 private:
  // Lies above any real row, so as the exclusive end it means the rest of the sheet.
  static constexpr std::uint32_t kAllRows = 0xFFFFFFFFu;

  // The rows from `lo` up to `hi` (cells, extras and row records), `cells` holding the
  // stored cells of those rows in order. `sst`: the shared-string numbers of the block's
  // texts, numbered beforehand; none to number them here.
  void write_rows(std::string& data, model::store::CellRange cells, std::uint32_t lo, std::uint32_t hi,
                  const std::uint32_t** sst) {
    // Three ordered sources are merged: stored cells, extras and runs of row records. Each turn of
    // the loop takes the smallest row among them and moves on whichever sources are at that row.
    auto it = cells.begin();
    auto ex = extras_.lower_bound(CellRef{lo, 0});
    // upper_bound finds the first run that starts after lo, so a run already covering lo is one
    // step back. With a run of rows 5 to 9 and lo = 7, the step back finds it and rline starts at
    // 7.
    auto rw = sheet_.rows.runs().upper_bound(lo);
    if (rw != sheet_.rows.runs().begin() && std::prev(rw)->second.last >= lo) --rw;
    std::uint32_t rline = rw != sheet_.rows.end() ? std::max(rw->first, lo) : 0;  // next line of the run `rw`
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    while (true) {
      std::uint32_t r = kNone;
      if (!(it == std::default_sentinel)) r = std::min(r, (*it).pos.row);
      if (ex != extras_.end()) r = std::min(r, ex->first.row);
      if (rw != sheet_.rows.end()) r = std::min(r, rline);
      // A row at or past hi belongs to the next block and is left to it.
      if (r == kNone || r >= hi) break;
      const model::features::LineInfo* info = nullptr;
      if (rw != sheet_.rows.end() && rline == r) {
        // The pointer refers to the map's own entry, so it stays good when rw moves on below.
        info = &rw->second.info;
        // The iterator moves on just at the last line of a run. If that was the last run, the else
        // branch raises rline, which is not looked at again once rw is at the end.
        if (rline == rw->second.last && ++rw != sheet_.rows.end()) rline = rw->first;
        else ++rline;
      }
      const bool has_cells = (!(it == std::default_sentinel) && (*it).pos.row == r) ||
                             (ex != extras_.end() && ex->first.row == r);
      if (!has_cells) {
        // A row without cells is written only when its record holds a setting; otherwise it would
        // add text and say nothing.
        if (info && (info->hidden || info->outline > 0 || info->collapsed || info->custom || info->size || info->style)) {
          row_start(data, r, info);
          data += "/>";
        }
        continue;
      }
      row_start(data, r, info);
      data += '>';
      while (true) {
        const bool s_here = !(it == std::default_sentinel) && (*it).pos.row == r;
        const bool e_here = ex != extras_.end() && ex->first.row == r;
        if (!s_here && !e_here) break;
        // Taking the lower column first keeps the cells of a row in ascending order. On a tie the
        // stored cell takes the extra along, so the position yields one element and not two.
        if (s_here && (!e_here || (*it).pos.col <= ex->first.col)) {
          auto item = *it;
          const Extra* extra = nullptr;
          if (e_here && ex->first.col == item.pos.col) extra = &(ex++)->second;
          cell(data, item.pos, &item.cell, extra, sst);
          ++it;
        } else {
          cell(data, ex->first, nullptr, &ex->second, sst);
          ++ex;
        }
      }
      data += "</row>";
    }
  }

  // A large sheet of plain values (no formulas, spills, table headers or pictures) is
  // written in blocks of rows side by side and joined in order. Its texts are numbered
  // first, in the order one pass meets them, so the part and the shared strings are
  // those of one thread. False (nothing written) for any other sheet.
  bool write_in_blocks(std::string& data, std::vector<std::string>& pieces) {
    // hardware_concurrency may return 0 when the count is unknown.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // A setting of 0 means automatic, which is one thread per core up to 16. Any other number is
    // used as given.
    const std::size_t threads = out_.threads == 0 ? std::min<std::size_t>(cores, 16) : out_.threads;
    const std::size_t block_cells = std::max<std::size_t>(out_.block_cells, 1);
    // Extras can include pictures, and numbering those changes out_, which the threads would share
    // without a lock.
    if (threads < 2 || !extras_.empty()) return false;
    std::size_t count = 0;
    std::optional<std::uint32_t> first, last;
    for (auto item : sheet_.cells.iter()) {
      // Writing a formula sets flags in out_ and fills the form caches of this object, so a single
      // formula keeps the sheet on one thread.
      if (item.cell.formula) return false;
      if (!first) first = item.pos.row;
      last = item.pos.row;
      ++count;
    }
    // Too few cells for two blocks. Past this test there are at least two cells, so first and last
    // are set.
    if (count < 2 * block_cells) return false;
    // Row records may lie above or below the cells. The blocks must span them as well, or those
    // rows would be lost.
    for (const auto& [line, run] : sheet_.rows) {
      first = std::min(*first, line);
      last = std::max(*last, run.last);
    }
    // Sparse rows are few cells for many lines: left to one pass.
    if (std::uint64_t(*last - *first) + 1 > 4 * std::uint64_t(count)) return false;

    // Up to four blocks per thread even out blocks of unequal cost. With 8 threads, 100,000 cells
    // and blocks of 10,000, this is min(32, 10) = 10 blocks.
    const std::size_t want = std::min(threads * 4, count / block_cells);
    const std::size_t per = count / want;
    // cuts[k] is the first row of block k, and sst_at[k] is the place in sst of its first text.
    // The two lists must grow together.
    std::vector<std::uint32_t> cuts{*first};
    std::vector<std::size_t> sst_at{0};
    std::vector<std::uint32_t> sst;
    std::size_t in_block = 0;
    std::uint32_t prev_row = *first;
    for (auto item : sheet_.cells.iter()) {
      // A row is not divided between blocks, because write_rows opens and closes it in one go. The
      // last block takes whatever remains once the wanted number is reached.
      if (in_block >= per && item.pos.row != prev_row && cuts.size() < want) {
        // Cut before the first cell of a new row.
        cuts.push_back(item.pos.row);
        sst_at.push_back(sst.size());
        in_block = 0;
      }
      prev_row = item.pos.row;
      ++in_block;
      const Value& v = item.cell.value;
      // Must pick the same texts in the same order as cell() will write them. One text more or
      // less here would shift the string numbers of the cells after it in the block.
      if (v.is_text()) sst.push_back(out_.sst.index(v.as_text()));
      else if (v.is_array())
        if (Value f = file_value(v); f.is_text()) sst.push_back(out_.sst.index(f.as_text()));
    }
    // The closing cut lets block k run from cuts[k] up to, but not including, cuts[k + 1].
    cuts.push_back(*last + 1);
    const std::size_t blocks = cuts.size() - 1;

    std::vector<std::string> parts(blocks);
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex mu;
    auto loop = [&] {
      try {
        // The atomic counter gives each block to one thread, so parts[k] has a single writer and
        // needs no lock.
        for (std::size_t k = next++; k < blocks; k = next++) {
          core::heap::advise();
          // The cursor is local to the block; cell() moves it forward by one for each text.
          const std::uint32_t* at = sst.data() + sst_at[k];
          parts[k].reserve(per * 48);
          // This range includes its last row, while write_rows takes an exclusive end, hence the
          // minus one here.
          RangeRef rows{CellRef{cuts[k], 0}, CellRef{cuts[k + 1] - 1, core::addr::kLastCol}};
          write_rows(parts[k], sheet_.cells.iter_range(rows), cuts[k], cuts[k + 1], &at);
        }
      } catch (...) {
        // An exception leaving a thread would end the program, so the first one is kept for the
        // caller. Setting next to blocks stops the other threads from taking more work.
        std::lock_guard lock(mu);
        if (!failure) failure = std::current_exception();
        next = blocks;
      }
    };
    std::vector<std::thread> pool;
    try {
      // Starts at 1 because the calling thread works too. If no thread can be started, it writes
      // the blocks alone.
      for (std::size_t t = 1; t < std::min(threads, blocks); ++t) pool.emplace_back(loop);
    } catch (const std::system_error&) {
      // Fewer threads only slow the writing down.
    }
    loop();
    // The threads use local variables of this function, so they are joined before a failure is
    // thrown on.
    for (auto& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
    // The text so far goes first and the blocks follow in row order. A moved-from string has no
    // defined content, so data is made empty explicitly for the closing tag.
    pieces.push_back(std::move(data));
    for (auto& p : parts) pieces.push_back(std::move(p));
    data = std::string();
    out_.sheet_blocks = blocks;
    return true;
  }

  // Gathers what the sheet shows beyond its stored cells. The header and spill maps are filled
  // completely before extras_ takes pointers into them.
  void prepare() {
    const auto& names = plan_.table_names[index_];
    for (std::size_t t = 0; t < sheet_.tables.size(); ++t) {
      const auto& table = sheet_.tables[t];
      // An empty planned name marks a table that is not written; its header cells stay as they are
      // stored.
      if (names[t].empty() || !table.header_row) continue;
      // Header cells take the cleaned-up column names, so two columns called "Qty" show as "Qty"
      // and "Qty2".
      auto cols = table_columns(table);
      for (std::size_t k = 0; k < cols.size(); ++k) {
        CellRef at{table.range.start.row, table.range.start.col + static_cast<std::uint32_t>(k)};
        header_texts_[at] = std::move(cols[k]);
      }
    }
    for (const auto& [anchor, range] : sheet_.spill_ranges) {
      // A result of one cell does not spill, and its formula is written like any other.
      if (range.start == range.end) continue;
      const auto* c = sheet_.cells.get(anchor);
      // Formulas with an array range of their own are left out, since cell() uses that range
      // directly.
      if (c && c->formula && !c->formula->array()) spill_ranges_[anchor] = range;
      // The map is ordered row by row, so between the two corners there may also be cells to the
      // left or right of the range; contains() sorts those out.
      auto from = sheet_.spill_values.lower_bound(range.start);
      auto to = sheet_.spill_values.upper_bound(range.end);
      for (auto v = from; v != to; ++v) {
        CellRef at = v->first;
        if (!range.contains(at) || at == anchor) continue;
        // Position of the cell in the range counted row by row: in a range three columns wide, row
        // offset 2 and column offset 1 give 2 * 3 + 1 = 7. The 64-bit product avoids overflow, and
        // positions from one million on are not written.
        std::uint64_t pos = std::uint64_t(at.row - range.start.row) * range.cols() + (at.col - range.start.col);
        if (pos >= 1'000'000) continue;
        const auto* stored = sheet_.cells.get(at);
        // A stored formula or value wins over the spilled one. A cell that holds just a style
        // takes the spilled value and keeps its style.
        if (stored && (stored->formula || !stored->value.is_empty())) continue;
        spilled_[at] = &v->second;
      }
    }
    // The three sources may meet in one entry, for example a header cell that also has a picture.
    for (const auto& [at, v] : spilled_) extras_[at].spilled = v;
    for (const auto& [at, text] : header_texts_) extras_[at].header = &text;
    for (const auto& [at, pic] : sheet_.cell_pictures)
      if (pic) extras_[at].picture = &pic;
  }

  // Leaves the tag open, so the caller decides between an empty element and one with cells. Rows
  // count from 0 in the model and from 1 in the file.
  void row_start(std::string& out, std::uint32_t r, const model::features::LineInfo* info) {
    out += "<row r=\"";
    append_u64(out, std::uint64_t(r) + 1);
    out += '"';
    if (!info) return;
    if (info->style) {
      out += " s=\"";
      // A style number past the table would point at nothing in the file, so it is written as 0.
      append_u64(out, *info->style < nstyles_ ? *info->style : 0);
      out += "\" customFormat=\"1\"";
    }
    if (info->size) {
      out += " ht=\"";
      // The file holds three quarters of the model's size, so 20 becomes 15. A negative size is
      // written as 0.
      xml::append_num(out, round2(std::max(double(*info->size), 0.0) * 0.75));
      out += '"';
      if (info->custom) out += " customHeight=\"1\"";
    }
    if (info->hidden) out += " hidden=\"1\"";
    // The format allows outline levels up to 7.
    if (info->outline > 0) out += " outlineLevel=\"" + std::to_string(std::min<int>(info->outline, 7)) + '"';
    if (info->collapsed) out += " collapsed=\"1\"";
  }

  // Writes one cell, deciding in the order picture, formula, plain value. Either stored or extra
  // may be null but not both. The cursor sst moves on for each shared text written, so the calls
  // must come in the order in which the texts were numbered.
  void cell(std::string& out, CellRef at, const model::cell::Cell* stored, const Extra* extra,
            const std::uint32_t** sst) {
    // The element head, and the whole element for the common plain cells, is built in
    // one buffer and appended at once.
    char buf[96 + xml::kNumMax];
    char* p = put(buf, "<c r=\"");
    p = core::addr::write_col_letters(p, at.col);
    p = std::to_chars(p, buf + sizeof buf, at.row + 1).ptr;
    *p++ = '"';
    // Style 0 is the default and needs no attribute. An unknown style is left out, which has the
    // same effect.
    if (stored && stored->style != 0 && stored->style < nstyles_) {
      p = put(p, " s=\"");
      p = std::to_chars(p, buf + sizeof buf, stored->style).ptr;
      *p++ = '"';
    }
    if (!extra && stored && !stored->formula) {
      const Value& v = stored->value;
      // Infinity and NaN do not take this short path; they go on to the general code below.
      if (v.is_number() && std::isfinite(v.as_number())) {
        p = put(p, "><v>");
        p = xml::write_num(p, v.as_number());
        p = put(p, "</v></c>");
        out.append(buf, p);
        return;
      }
      if (v.is_empty()) {
        p = put(p, "/>");
        out.append(buf, p);
        return;
      }
    }
    // The opening tag is still unfinished here, so each path below can add its attributes before
    // closing it.
    out.append(buf, p);
    if (extra && extra->picture) {
      // The picture as a rich value; the error is what readers without them show.
      out += " t=\"e\"";
      // A number of 0 means there is no rich value to point to, and the cell stays a plain #VALUE!
      // error.
      if (const std::uint32_t vm = out_.pictures.number(*extra->picture, out_.notes)) {
        out += " vm=\"";
        append_u64(out, vm);
        out += '"';
      }
      out += "><v>#VALUE!</v></c>";
      return;
    }
    const bool header = extra && extra->header;
    Value v;
    // The header text comes before a spilled value, and both come before the stored one.
    if (header) v = Value(*extra->header);
    else if (extra && extra->spilled) v = *extra->spilled;
    else if (stored) v = stored->value;
    v = file_value(v);

    // A table header is written as plain text even where a formula is stored.
    if (stored && stored->formula && !header) {
      const auto& f = *stored->formula;
      // The branches below settle how the formula is entered. ref makes it an array formula over
      // that range, dynamic marks it as one that spills, and with neither it is an ordinary
      // formula. The first matching branch wins, so an explicit array range comes before any of
      // the derived forms.
      std::optional<RangeRef> ref;
      bool dynamic = false;
      model::cell::FormulaRef older;  // the form without `@` that older readers evaluate alike
      if (f.array()) {
        ref = *f.array();
      } else if (auto form = f.legacy() ? for_tree(legacy_, f, at, &legacy::legacy_form) : std::nullopt) {
        // Read without the flag, saved without it: that form already means its intersections.
        if (form->tree) older = model::cell::Formula::from_tree(*form->tree, f.anchor());
        // An array-entered form without a range of its own covers just this cell.
        if (form->array_entered) ref = RangeRef::cell(at);
      } else if (auto sp = spill_ranges_.find(at); sp != spill_ranges_.end()) {
        // The anchor carries the formula with the whole spill range, such as A1:A3. The other
        // cells of the range are written as values by way of extras_.
        ref = sp->second;
        dynamic = true;
      } else if (auto plain = for_tree(older_, f, at, &legacy::file_form)) {
        older = model::cell::Formula::from_tree(*plain, f.anchor());
      } else if (array_formula::needs_array(wb_, index_, at.row, at.col, f, &plan_.name_trees) &&
                 !for_tree(alike_, f, at, &legacy::reads_alike)) {
        // The formula needs array evaluation and would not read alike without it, so it is saved
        // as a dynamic array of one cell.
        ref = RangeRef::cell(at);
        dynamic = true;
      }
      if (dynamic) {
        // The attribute refers to a cell metadata record of the workbook, and the flag in out_
        // records that this sheet uses one.
        out += " cm=\"1\"";
        out_.dynamic_arrays = true;
      }
      // A text result is stored in the cell itself as "str" and takes no shared string number. A
      // number needs no type.
      if (v.is_text()) out += " t=\"str\"";
      else if (v.is_bool()) out += " t=\"b\"";
      else if (v.is_error()) out += " t=\"e\"";
      out += '>';
      if (ref) {
        out += "<f t=\"array\" ref=\"";
        out += ref->a1();
        out += "\">";
      } else {
        out += "<f>";
      }
      // formula_to_file also follows renamed tables, so the text names them as they are saved.
      xml::append_esc(out, formula_to_file(plan_, older ? *older : f));
      out += "</f>";
      if (v.is_empty()) {
        // Without a saved result the reader has nothing to show, so the workbook is marked for
        // calculation on loading.
        out_.full_calc_on_load = true;
      } else {
        out += "<v>";
        if (v.is_number()) xml::append_num(out, v.as_number());
        else if (v.is_bool()) out += v.as_bool() ? '1' : '0';
        else if (v.is_error()) append_error(out, v.as_error());
        else xml::append_esc(out, xml::encode_xstring(v.as_text()));
        out += "</v>";
      }
      out += "</c>";
      return;
    }
    switch (v.kind()) {
      case core::value::Kind::Number:
        out += "><v>";
        xml::append_num(out, v.as_number());
        out += "</v></c>";
        return;
      case core::value::Kind::Text:
        out += " t=\"s\"><v>";
        // In a block the number was assigned beforehand, and taking it moves the cursor on. In a
        // single pass the text is numbered here.
        append_u64(out, sst ? *(*sst)++ : out_.sst.index(v.as_text()));
        out += "</v></c>";
        return;
      case core::value::Kind::Bool:
        out += v.as_bool() ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>";
        return;
      case core::value::Kind::Error:
        out += " t=\"e\"><v>";
        append_error(out, v.as_error());
        out += "</v></c>";
        return;
      // An empty value still gets its element, which carries the cell's style if it has one.
      default:
        out += "/>";
        return;
    }
  }

  // A structured reference makes a tree's reading depend on the cell's table.
  static bool has_struct(const formula::ast::Expr& tree) {
    bool found = false;
    tree.walk([&](const formula::ast::Expr& x) { found = found || x.is<formula::ast::Expr::Struct>(); });
    return found;
  }

  // The common signature of legacy_form, file_form and reads_alike, which lets for_tree cache the
  // answers of all three.
  template <class T>
  using FormOf = T (*)(const formula::ast::Expr&, const model::workbook::Workbook&, std::size_t, CellRef,
                       array_formula::NameTrees*);

  // What `form` gives the formula's tree; cells filled from one another share the answer
  // (unless a structured reference makes it depend on the cell).
  template <class T>
  T for_tree(std::unordered_map<const formula::ast::Expr*, T>& done, const model::cell::Formula& f, CellRef at,
             FormOf<T> form) {
    const formula::ast::Expr* tree = f.tree();
    // A formula without a tree gives an empty answer or false, so no rewritten form is used for
    // it.
    if (!tree) return T{};
    // The address of the tree is the key, which holds because the workbook is not changed while
    // its cells are written.
    if (auto it = done.find(tree); it != done.end()) return it->second;
    T made = form(*tree, wb_, index_, at, &plan_.name_trees);
    // A tree with a structured reference is worked out again for each cell, as the answer for one
    // cell may be wrong for the next.
    if (!has_struct(*tree)) done.emplace(tree, made);
    return made;
  }

  const model::workbook::Workbook& wb_;
  const Sheet& sheet_;
  std::size_t index_;
  write::Out& out_;
  Plan& plan_;
  // Style numbers from here up are unknown to the file.
  std::size_t nstyles_;
  // Owns the strings that Extra::header points to.
  std::map<CellRef, std::string> header_texts_;
  // Spilling formulas by anchor cell, with the range each one fills.
  std::map<CellRef, RangeRef> spill_ranges_;
  // Points into the spill values of the sheet and does not own them.
  std::map<CellRef, const Value*> spilled_;
  // Kept in row order, because write_rows walks it side by side with the stored cells.
  std::map<CellRef, Extra> extras_;
  // Of formulas entered here: without `@` when older readers read that alike.
  std::unordered_map<const formula::ast::Expr*, std::optional<formula::ast::Expr>> older_;
  // For formulas that carry the legacy flag: their form without it, and whether they must be
  // array-entered.
  std::unordered_map<const formula::ast::Expr*, std::optional<legacy::LegacyForm>> legacy_;
  // Whether a formula that needs array evaluation still reads the same when written plainly.
  std::unordered_map<const formula::ast::Expr*, bool> alike_;
};

// Writes the view settings. The display switches appear only where they differ from the format's
// defaults, so a plain sheet gets a short element.
void sheet_view(std::string& out, const Sheet& s, bool active) {
  out += "<sheetViews><sheetView";
  if (active) out += " tabSelected=\"1\"";
  if (!s.show_gridlines) out += " showGridLines=\"0\"";
  if (!s.show_headings) out += " showRowColHeaders=\"0\"";
  if (s.show_formulas) out += " showFormulas=\"1\"";
  if (!s.show_zeros) out += " showZeros=\"0\"";
  if (s.right_to_left) out += " rightToLeft=\"1\"";
  if (s.view == model::sheet::SheetViewMode::PageLayout) out += " view=\"pageLayout\"";
  if (s.view == model::sheet::SheetViewMode::PageBreakPreview) out += " view=\"pageBreakPreview\"";
  // A zoom outside 10 to 400 is left out, as is 100, which is the default.
  if (s.zoom >= 10 && s.zoom <= 400 && s.zoom != 100)
    out += " zoomScale=\"" + std::to_string(s.zoom) + "\" zoomScaleNormal=\"" + std::to_string(s.zoom) + '"';
  // With frozen panes the scroll position goes on the pane element below instead.
  if (!s.freeze && s.view_top_left != CellRef{}) out += " topLeftCell=\"" + s.view_top_left.a1() + '"';
  out += " workbookViewId=\"0\">";
  const std::string a = s.view_active.a1();
  if (s.freeze && (s.freeze->first || s.freeze->second)) {
    auto [r, c] = *s.freeze;
    const std::string pane = pane_name(r, c);
    out += "<pane";
    if (c > 0) out += " xSplit=\"" + std::to_string(c) + '"';
    if (r > 0) out += " ySplit=\"" + std::to_string(r) + '"';
    // The scrolled pane cannot start inside the frozen part. With 2 rows and 1 column frozen and
    // the view at A1, it starts at B3. The result is held within the last row and column.
    CellRef tl{std::min(std::max(s.view_top_left.row, r), core::addr::kLastRow),
               std::min(std::max(s.view_top_left.col, c), core::addr::kLastCol)};
    out += " topLeftCell=\"" + tl.a1() + "\" activePane=\"" + pane + "\" state=\"frozen\"/>";
    // The selection must name the active pane, or it would apply to the top left one.
    out += "<selection pane=\"" + pane + "\" activeCell=\"" + a + "\" sqref=\"" + a + "\"/>";
  } else {
    out += "<selection activeCell=\"" + a + "\" sqref=\"" + a + "\"/>";
  }
  out += "</sheetView></sheetViews>";
}

void sheet_format(std::string& out, const Sheet& s) {
  out += "<sheetFormatPr";
  // Sizes are floats, so a width within 0.01 of the default 64 counts as the default.
  if (std::abs(s.default_col_width - 64.0f) > 0.01f) {
    out += " defaultColWidth=\"";
    xml::append_num(out, col_width_file(s.default_col_width));
    out += '"';
  }
  out += " defaultRowHeight=\"";
  // Uses the same scale as the row heights in row_start: the default of 20 is written as 15.
  xml::append_num(out, round2(std::max(double(s.default_row_height), 0.0) * 0.75));
  out += '"';
  if (std::abs(s.default_row_height - 20.0f) > 0.01f) out += " customHeight=\"1\"";
  // The deepest level over the runs, or 0 when there are none, which leaves the attribute out.
  auto max_outline = [](const model::features::LineMap& m) {
    int level = 0;
    for (const auto& [_, run] : m) level = std::max<int>(level, run.info.outline);
    return level;
  };
  if (int r = max_outline(s.rows); r > 0) out += " outlineLevelRow=\"" + std::to_string(r) + '"';
  if (int c = max_outline(s.cols); c > 0) out += " outlineLevelCol=\"" + std::to_string(c) + '"';
  out += "/>";
}

void cols(std::string& out, const Sheet& s, std::size_t nstyles) {
  if (s.cols.empty()) return;
  std::string body;
  for (const auto& [first, run] : s.cols) {
    // Runs come in ascending order, so the first one past the last column ends the loop.
    if (first >= core::addr::kMaxCols) break;
    const auto& info = run.info;
    // A run reaching past the last column is cut there.
    const auto last = std::min(run.last, core::addr::kMaxCols - 1);
    // Columns count from 0 in the model and from 1 in the file: a run 0 to 2 is written as min 1,
    // max 3.
    body += "<col min=\"" + std::to_string(first + 1) + "\" max=\"" + std::to_string(last + 1) + "\" width=\"";
    // A run without a size of its own, such as a hidden column, is written with the default width
    // and without customWidth.
    xml::append_num(body, col_width_file(info.size.value_or(s.default_col_width)));
    body += '"';
    if (info.style) body += " style=\"" + std::to_string(*info.style < nstyles ? *info.style : 0) + '"';
    if (info.hidden) body += " hidden=\"1\"";
    if (info.size) body += " customWidth=\"1\"";
    if (info.outline > 0) body += " outlineLevel=\"" + std::to_string(std::min<int>(info.outline, 7)) + '"';
    if (info.collapsed) body += " collapsed=\"1\"";
    body += "/>";
  }
  // The format wants at least one col inside cols, so the wrapper is added only when something was
  // written.
  if (!body.empty()) out += "<cols>" + body + "</cols>";
}

// Writes one element per linked cell. External addresses go into the relationships and leave an id
// here, while places in the workbook are written directly as a location.
void hyperlinks(std::string& out, const Sheet& s, write::Rels& rels) {
  if (s.hyperlinks.empty()) return;
  out += "<hyperlinks>";
  for (const auto& [at, link] : s.hyperlinks) {
    std::string t(core::text::trim(link.target));
    if (t.empty()) continue;
    std::string lower = core::text::ascii_lower(t);
    // Anything that does not look like an address, a mail link, a file link or a network path
    // counts as a place in this workbook.
    const bool external = t.find("://") != std::string::npos || lower.starts_with("mailto:") ||
                          lower.starts_with("file:") || t.starts_with("\\\\");
    out += "<hyperlink ref=\"" + at.a1() + '"';
    if (external) {
      std::string target = t;
      std::optional<std::string> location;
      // The part after the first '#' goes into location, where read_hyperlinks joins it on again:
      // "file:b.xlsx#Sheet2!A1" splits into "file:b.xlsx" and "Sheet2!A1". A '#' in first place is
      // not split.
      if (auto hash = t.find('#'); hash != std::string::npos && hash != 0) {
        target = t.substr(0, hash);
        location = t.substr(hash + 1);
      }
      out += " r:id=\"" + rels.add_external("hyperlink", target) + '"';
      if (location) out += " location=\"" + xml::esc_attr(*location) + '"';
    } else {
      // Leading markers are dropped, as in reading, because location holds the bare reference.
      std::string_view rest = t;
      while (rest.starts_with('#')) rest.remove_prefix(1);
      std::string e = xml::esc_attr(rest);
      out += " location=\"" + e + "\" display=\"" + e + '"';
    }
    if (link.tooltip) out += " tooltip=\"" + xml::esc_attr(*link.tooltip) + '"';
    out += "/>";
  }
  out += "</hyperlinks>";
}

// Margins and page setup are written for each sheet, the other parts only when they hold
// something. printer_id is the relationship to kept printer settings, if there is one.
void page(std::string& out, const Sheet& s, const std::optional<std::string>& printer_id) {
  const auto& p = s.print;
  if (p.gridlines || p.headings || p.center_h || p.center_v) {
    out += "<printOptions";
    if (p.center_h) out += " horizontalCentered=\"1\"";
    if (p.center_v) out += " verticalCentered=\"1\"";
    if (p.headings) out += " headings=\"1\"";
    if (p.gridlines) out += " gridLines=\"1\"";
    out += "/>";
  }
  static constexpr std::string_view kMargins[] = {"left", "right", "top", "bottom", "header", "footer"};
  out += "<pageMargins";
  for (std::size_t i = 0; i < 6; ++i) {
    out += ' ';
    out += kMargins[i];
    out += "=\"";
    xml::append_num(out, static_cast<double>(p.margins[i]));
    out += '"';
  }
  out += "/><pageSetup";
  std::string_view paper = core::text::trim(p.paper);
  // Code 1 is what a missing paperSize means, so it is not written. A name that is not in the list
  // leaves the attribute out as well.
  for (const auto& known : sheet_read::paper_sizes())
    if (known.code != 1 && core::text::iequals_ascii(known.name, paper))
      out += " paperSize=\"" + std::to_string(known.code) + '"';
  if (p.scale >= 10 && p.scale <= 400 && p.scale != 100) out += " scale=\"" + std::to_string(p.scale) + '"';
  if (p.fit_to)
    out += " fitToWidth=\"" + std::to_string(p.fit_to->first) + "\" fitToHeight=\"" +
           std::to_string(p.fit_to->second) + '"';
  out += p.orientation == model::features::Orientation::Landscape ? " orientation=\"landscape\""
                                                                  : " orientation=\"portrait\"";
  if (printer_id) out += " r:id=\"" + *printer_id + '"';
  out += "/>";
  // The last two flags are on by default, so a sheet counts as plain when they are set and the
  // others are not.
  const bool plain = p.header.empty() && p.footer.empty() && p.first_header.empty() && p.first_footer.empty() &&
                     p.even_header.empty() && p.even_footer.empty() && !p.different_first &&
                     !p.different_odd_even && p.hf_scale_with_doc && p.hf_align_with_margins;
  if (!plain) {
    out += "<headerFooter";
    if (p.different_odd_even) out += " differentOddEven=\"1\"";
    if (p.different_first) out += " differentFirst=\"1\"";
    if (!p.hf_scale_with_doc) out += " scaleWithDoc=\"0\"";
    if (!p.hf_align_with_margins) out += " alignWithMargins=\"0\"";
    out += '>';
    // The format fixes this order: odd, even, then first page.
    write::append_text_el(out, "oddHeader", p.header);
    write::append_text_el(out, "oddFooter", p.footer);
    write::append_text_el(out, "evenHeader", p.even_header);
    write::append_text_el(out, "evenFooter", p.even_footer);
    write::append_text_el(out, "firstHeader", p.first_header);
    write::append_text_el(out, "firstFooter", p.first_footer);
    out += "</headerFooter>";
  }
  // A break at 0 is skipped, and the counts must leave it out too so that they match the elements
  // written.
  auto breaks = [&out](std::string_view tag, const std::vector<std::uint32_t>& list, std::uint32_t max) {
    std::size_t n = std::count_if(list.begin(), list.end(), [](std::uint32_t b) { return b != 0; });
    if (n == 0) return;
    out += '<';
    out += tag;
    out += " count=\"" + std::to_string(n) + "\" manualBreakCount=\"" + std::to_string(n) + "\">";
    for (auto b : list)
      if (b != 0) out += "<brk id=\"" + std::to_string(b) + "\" max=\"" + std::to_string(max) + "\" man=\"1\"/>";
    out += "</";
    out += tag;
    out += '>';
  };
  // max is the far end of the break line: a row break runs across the columns, and a column break
  // down the rows.
  breaks("rowBreaks", p.row_breaks, core::addr::kLastCol);
  breaks("colBreaks", p.col_breaks, core::addr::kLastRow);
}

// Writes the sheet protection and, independent of it, the ranges that may be edited.
void protection(std::string& out, const Sheet& s) {
  if (const auto& p = s.protection) {
    out += "<sheetProtection sheet=\"1\" objects=\"1\" scenarios=\"1\"";
    // In the file these attributes say what is locked, and they default to locked. An allowed
    // action is therefore written as "0", and a forbidden one needs nothing.
    const std::pair<bool, std::string_view> perms[] = {
        {p->format_cells, "formatCells"},     {p->format_columns, "formatColumns"},
        {p->format_rows, "formatRows"},       {p->insert_columns, "insertColumns"},
        {p->insert_rows, "insertRows"},       {p->delete_columns, "deleteColumns"},
        {p->delete_rows, "deleteRows"},       {p->sort, "sort"},
        {p->autofilter, "autoFilter"}};
    for (const auto& [on, name] : perms)
      if (on) {
        out += ' ';
        out += name;
        out += "=\"0\"";
      }
    // Selecting cells is allowed by default, so here it is the forbidden case that is written.
    if (!p->select_locked) out += " selectLockedCells=\"1\"";
    if (!p->select_unlocked) out += " selectUnlockedCells=\"1\"";
    if (p->password) out += password_attrs(*p->password, "");
    out += "/>";
  }
  std::string ranges;
  for (const auto& e : s.edit_ranges) {
    // sqref is required, so an entry without ranges is dropped.
    if (e.ranges.empty()) continue;
    ranges += "<protectedRange name=\"" + xml::esc_attr(e.title) + "\" sqref=\"";
    for (std::size_t i = 0; i < e.ranges.size(); ++i) ranges += (i ? " " : "") + e.ranges[i].a1();
    ranges += '"';
    if (e.password) ranges += password_attrs(*e.password, "");
    if (e.security_descriptor) ranges += " securityDescriptor=\"" + xml::esc_attr(*e.security_descriptor) + '"';
    ranges += "/>";
  }
  if (!ranges.empty()) out += "<protectedRanges>" + ranges + "</protectedRanges>";
}

std::string validation_formula(std::string_view text) {
  text = core::text::trim(text);
  // A quoted text such as "Yes,No" is a literal list and not a formula, so it is escaped without
  // conversion.
  if (text.starts_with('"')) return xml::esc(text);
  if (text.starts_with('=')) text.remove_prefix(1);
  return xml::esc(fmla::text_to_file(text));
}

void validations(std::string& out, const Sheet& s) {
  using model::features::ValidationKind;
  // Indexed by the enum value, so the order must follow ValidationKind; the same holds for the
  // operators below and CfOperator.
  static constexpr std::string_view kKinds[] = {"none", "whole", "decimal", "list", "date", "time", "textLength", "custom"};
  static constexpr std::string_view kOps[] = {"between", "notBetween", "equal", "notEqual", "greaterThan",
                                              "lessThan", "greaterThanOrEqual", "lessThanOrEqual"};
  std::string body;
  std::size_t n = 0;
  for (const auto& v : s.validations) {
    // A rule without ranges applies nowhere and is skipped before n is raised, so the count
    // matches the elements.
    if (v.ranges.empty()) continue;
    ++n;
    body += "<dataValidation type=\"" + std::string(kKinds[static_cast<int>(v.kind)]) + '"';
    if (v.error_style == model::features::ErrorStyle::Warning) body += " errorStyle=\"warning\"";
    if (v.error_style == model::features::ErrorStyle::Information) body += " errorStyle=\"information\"";
    // Between is the default, and the kinds any, list and custom have no comparison to make.
    if (v.op != model::features::CfOperator::Between && v.kind != ValidationKind::Any &&
        v.kind != ValidationKind::List && v.kind != ValidationKind::Custom)
      body += " operator=\"" + std::string(kOps[static_cast<int>(v.op)]) + '"';
    if (v.allow_blank) body += " allowBlank=\"1\"";
    // The attribute works the other way round from its name: "1" hides the arrow in the cell.
    if (!v.in_cell_dropdown) body += " showDropDown=\"1\"";
    if (v.show_input) body += " showInputMessage=\"1\"";
    if (v.show_error) body += " showErrorMessage=\"1\"";
    const std::pair<std::string_view, const std::string*> texts[] = {{"errorTitle", &v.error_title},
                                                                     {"error", &v.error_message},
                                                                     {"promptTitle", &v.input_title},
                                                                     {"prompt", &v.input_message}};
    for (const auto& [name, text] : texts)
      if (!text->empty()) body += " " + std::string(name) + "=\"" + xml::esc_attr(*text) + '"';
    body += " sqref=\"";
    for (std::size_t i = 0; i < v.ranges.size(); ++i) body += (i ? " " : "") + v.ranges[i].a1();
    body += "\">";
    if (!v.f1.empty()) body += "<formula1>" + validation_formula(v.f1) + "</formula1>";
    if (v.f2 && !v.f2->empty()) body += "<formula2>" + validation_formula(*v.f2) + "</formula2>";
    body += "</dataValidation>";
  }
  if (n) out += "<dataValidations count=\"" + std::to_string(n) + "\">" + body + "</dataValidations>";
}

// Each sparkline gets a group of its own, because color, type and markers are attributes of the
// group and may differ from one to the next.
void sparklines(std::string& out, const Sheet& s) {
  if (s.sparklines.empty()) return;
  out +=
      "<extLst><ext uri=\"{05C60535-1F16-4fd2-B633-F4F36F0B64E0}\" "
      "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
      "<x14:sparklineGroups xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">";
  for (const auto& sp : s.sparklines) {
    out += "<x14:sparklineGroup displayEmptyCellsAs=\"gap\"";
    if (sp.kind == model::features::SparklineKind::Column) out += " type=\"column\"";
    if (sp.kind == model::features::SparklineKind::WinLoss) out += " type=\"stacked\"";
    if (sp.markers) out += " markers=\"1\"";
    out += "><x14:colorSeries ";
    // An automatic color has no value to write, so a fixed one takes its place.
    out += sp.color.kind() == model::style::Color::Kind::Auto ? std::string("rgb=\"FF376092\"")
                                                              : styles::color_attrs(sp.color);
    out += "/><x14:sparklines><x14:sparkline><xm:f>";
    std::string src = sp.source;
    // A source without a sheet gets the name of this one: "A1:A5" on the sheet Data becomes
    // "Data!A1:A5".
    if (src.find('!') == std::string::npos) src = formula::printer::quote_sheet(s.name) + "!" + src;
    xml::append_esc(out, src);
    out += "</xm:f><xm:sqref>" + sp.cell.a1() + "</xm:sqref></x14:sparkline></x14:sparklines></x14:sparklineGroup>";
  }
  out += "</x14:sparklineGroups></ext></extLst>";
}

}  // namespace

// Builds the filter element for a range. The column numbers are written as given, so they must
// count from 0 at the first column of the range. Color filters may add entries to out.dxfs, which
// therefore has to be written after them.
std::string autofilter_xml(const RangeRef& range,
                           const std::vector<std::pair<std::uint32_t, model::features::FilterCriterion>>& criteria,
                           write::Out& out) {
  namespace f = model::features::filter;
  std::string x = "<autoFilter ref=\"" + range.a1() + '"';
  if (criteria.empty()) return x + "/>";
  x += '>';
  auto custom = [&x](const std::pair<std::string, std::string>& c) {
    // "=" and unknown operators write no attribute, which the format takes as equal.
    const std::string_view op = core::text::trim(c.first);
    x += "<customFilter";
    if (op == "<=") x += " operator=\"lessThanOrEqual\"";
    else if (op == "<>") x += " operator=\"notEqual\"";
    else if (op == ">=") x += " operator=\"greaterThanOrEqual\"";
    else if (op == "<") x += " operator=\"lessThan\"";
    else if (op == ">") x += " operator=\"greaterThan\"";
    x += " val=\"" + xml::esc_attr(c.second) + "\"/>";
  };
  for (const auto& [col, crit] : criteria) {
    x += "<filterColumn colId=\"" + std::to_string(col) + "\">";
    if (const auto* v = std::get_if<f::Values>(&crit.v)) {
      x += v->blanks ? "<filters blank=\"1\">" : "<filters>";
      for (const auto& val : v->values) x += "<filter val=\"" + xml::esc_attr(val) + "\"/>";
      x += "</filters>";
    } else if (const auto* c = std::get_if<f::Custom>(&crit.v)) {
      // Without the attribute the two conditions are joined by "or".
      x += c->and_ ? "<customFilters and=\"1\">" : "<customFilters>";
      custom(c->a);
      if (c->b) custom(*c->b);
      x += "</customFilters>";
    } else if (const auto* t = std::get_if<f::Top10>(&crit.v)) {
      x += std::string("<top10") + (t->bottom ? " top=\"0\"" : "") + (t->percent ? " percent=\"1\"" : "") +
           " val=\"" + std::to_string(t->count) + "\"/>";
    } else if (const auto* a = std::get_if<f::AboveAverage>(&crit.v)) {
      x += a->value ? "<dynamicFilter type=\"aboveAverage\"/>" : "<dynamicFilter type=\"belowAverage\"/>";
    } else if (const auto* fill = std::get_if<f::FillColor>(&crit.v)) {
      // The format expresses a color filter through a differential format, so a default style with
      // just this fill is registered and its number written.
      model::style::Style st = model::style::default_style();
      st.fill = {model::style::PatternType::Solid, fill->value, {}};
      x += "<colorFilter dxfId=\"" + std::to_string(styles::dxf_id(out.dxfs, st)) + "\"/>";
    } else if (const auto* font = std::get_if<f::FontColor>(&crit.v)) {
      model::style::Style st = model::style::default_style();
      st.font.color = font->value;
      // cellColor="0" says that the color meant is that of the font and not of the fill.
      x += "<colorFilter dxfId=\"" + std::to_string(styles::dxf_id(out.dxfs, st)) + "\" cellColor=\"0\"/>";
    } else if (const auto* icon = std::get_if<f::Icon>(&crit.v)) {
      x += "<iconFilter iconSet=\"" + xml::esc_attr(icon->set) + '"';
      if (icon->id) x += " iconId=\"" + std::to_string(*icon->id) + '"';
      x += "/>";
    }
    x += "</filterColumn>";
  }
  return x + "</autoFilter>";
}

// A table needs a data row besides its header and totals. The one exception is a single header
// row: one row with a header passes, while two rows made up of header and totals do not.
bool table_written(const model::features::Table& t) {
  const std::uint64_t rows = t.range.rows();
  const std::uint64_t fixed = (t.header_row ? 1 : 0) + (t.totals_row ? 1 : 0);
  return rows > fixed || (t.header_row && !t.totals_row && rows == 1);
}

// Gives one name per column of the range, even when the table lists fewer. Blank names become
// "Column" and the position, and repeats get a number from 2 up. "Qty", "qty", "Qty2" come out as
// "Qty", "qty2", "Qty22", because case is ignored in the comparison.
std::vector<std::string> table_columns(const model::features::Table& t) {
  std::vector<std::string> names;
  std::vector<std::string> lowered;
  const std::uint64_t n = t.range.cols();
  for (std::uint64_t k = 0; k < n; ++k) {
    std::string first;
    if (k < t.columns.size() && !core::text::trim(t.columns[k].name).empty()) first = t.columns[k].name;
    else first = "Column" + std::to_string(k + 1);
    std::string cand = first;
    for (std::uint64_t i = 2; std::find(lowered.begin(), lowered.end(), core::text::to_lower(cand)) != lowered.end();
         ++i)
      cand = first + std::to_string(i);
    lowered.push_back(core::text::to_lower(cand));
    names.push_back(std::move(cand));
  }
  return names;
}

// Settles the saved table names for the whole workbook. table_names runs parallel to the sheets
// and their tables, with an empty name for each table that is not written, so that the indexes
// still fit.
Plan plan(const model::workbook::Workbook& wb) {
  Plan p;
  std::vector<std::string> taken;
  std::uint32_t id = 0;
  for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
    const auto& sheet = *wb.sheets[i];
    auto& names = p.table_names.emplace_back();
    for (std::size_t t = 0; t < sheet.tables.size(); ++t) {
      const auto& table = sheet.tables[t];
      if (!table_written(table)) {
        names.emplace_back();
        continue;
      }
      // The id counts written tables alone, across all sheets.
      const std::string base = clean_table_name(table.name, ++id);
      std::string name = base;
      // Compared without case over the whole workbook: if "Sales" is taken, the next one becomes
      // "Sales2".
      for (std::uint64_t k = 2;
           std::find(taken.begin(), taken.end(), core::text::ascii_lower(name)) != taken.end(); ++k)
        name = base + std::to_string(k);
      taken.push_back(core::text::ascii_lower(name));
      if (name != table.name) {
        // Where several tables share a name, references mean the one the workbook finds by it.
        // Only the renaming of that table is recorded, so formulas do not move to another.
        auto owner = wb.table(table.name);
        if (owner && owner->first == i && owner->second == t)
          p.renamed.emplace(core::text::ascii_lower(table.name), name);
      }
      names.push_back(std::move(name));
    }
  }
  return p;
}

namespace {

// The tree with renamed tables followed; none when no reference names one.
std::optional<formula::ast::Expr> follow_renames(const Plan& plan, const formula::ast::Expr& tree) {
  bool hit = false;
  auto mapped = tree.map([&](formula::ast::Expr e) {
    const auto* s = e.get_if<formula::ast::Expr::Struct>();
    // A reference without a table name means the table around the cell and stays right after a
    // renaming.
    if (!s || s->ref.table.empty()) return e;
    auto it = plan.renamed.find(core::text::ascii_lower(s->ref.table.view()));
    if (it == plan.renamed.end()) return e;
    hit = true;
    auto ref = s->ref;
    ref.table = core::value::Text(it->second);
    return formula::ast::Expr::structured(std::move(ref));
  });
  // Reporting that nothing changed lets the callers write the formula as it stands.
  if (!hit) return std::nullopt;
  return mapped;
}

}  // namespace

std::string formula_to_file(const Plan& plan, std::string_view text) {
  // Without renamed tables there is nothing to follow, and the parsing is saved.
  if (plan.renamed.empty()) return fmla::text_to_file(text);
  std::string_view body = text;
  while (body.starts_with('=')) body.remove_prefix(1);
  auto tree = formula::parser::parse_syntax(body);
  // Text that does not parse is still converted and written, just without following renames.
  if (!tree) return fmla::text_to_file(text);
  auto mapped = follow_renames(plan, *tree);
  if (!mapped) return fmla::text_to_file(text);
  return fmla::to_file(*model::cell::Formula::from_expr(std::move(*mapped)));
}

std::string formula_to_file(const Plan& plan, const model::cell::Formula& f) {
  if (plan.renamed.empty()) return fmla::to_file(f);
  auto tree = f.expr_arc();
  // A formula that gives no tree cannot be searched for table names and is written as it is.
  if (!tree) return fmla::to_file(f);
  auto mapped = follow_renames(plan, *tree);
  if (!mapped) return fmla::to_file(f);
  return fmla::to_file(*model::cell::Formula::from_expr(std::move(*mapped)));
}

double col_width_file(double w) {
  // NaN and negative widths count as 0, and the next line limits the width to 1790.
  double p = (std::isnan(w) || w < 0) ? 0.0 : std::round(w);
  p = std::min(p, 1790.0);
  const double c = p <= 12 ? p / 12 : std::trunc(((p - 5) / 7) * 100 + 0.5) / 100;
  const double x = std::trunc((c * 7 + 5) / 7 * 256) / 256;
  // Converts x back to check it: (2340 + 18) / 256 * 7 is 64.48, cut to 64, so x is kept.
  const float b = static_cast<float>(std::trunc(((std::min(x, 255.0) * 256 + 18) / 256) * 7));
  if (static_cast<double>(b) == p) return x;
  // Where the check fails, takes the smallest step that converts back to at least p. A width of 0
  // ends here, as its x would read back as 5, and gives 0.
  return std::max(std::ceil(p * 256 / 7 - 18), 0.0) / 256;
}

// Returns attributes that each begin with a space, ready to append to an open tag. A hash that is
// neither legacy nor iterated gives an empty string.
std::string password_attrs(const model::password::PasswordHash& hash, std::string_view prefix) {
  std::string out;
  auto attr = [&](std::string_view name, std::string_view value) {
    out += ' ';
    out += sheet_read::password_attr(prefix, name);
    out += "=\"";
    xml::append_esc_attr(out, value);
    out += '"';
  };
  if (const auto* legacy = hash.legacy()) {
    char buf[8];
    // At least four hex digits with leading zeros, so 0x1A is written as 001A.
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(legacy->verifier));
    attr("password", buf);
  } else if (const auto* it = hash.iterated()) {
    attr("algorithmName", it->algorithm);
    attr("hashValue", it->hash);
    attr("saltValue", it->salt);
    attr("spinCount", std::to_string(it->spin_count));
  }
  return out;
}

// The same as write_sheet_pieces, with the pieces joined into one text.
std::pair<std::string, write::Rels> write_sheet(const model::workbook::Workbook& wb, std::size_t index, bool active,
                                                write::Out& out, Plan& plan) {
  auto [pieces, rels] = write_sheet_pieces(wb, index, active, out, plan);
  // A sheet written in one pass has one piece, which is moved instead of copied.
  if (pieces.size() == 1) return {std::move(pieces[0]), std::move(rels)};
  std::size_t total = 0;
  for (const auto& p : pieces) total += p.size();
  std::string text;
  text.reserve(total);
  for (const auto& p : pieces) text += p;
  return {std::move(text), std::move(rels)};
}

// Writes a whole worksheet part. The pieces make up the part when joined in order, and the
// relationships hold the ids used in it.
std::pair<std::vector<std::string>, write::Rels> write_sheet_pieces(const model::workbook::Workbook& wb,
                                                                    std::size_t index, bool active, write::Out& out,
                                                                    Plan& plan) {
  write::Rels rels;
  std::vector<std::string> pieces;
  // An index past the sheets gives one empty piece. CellWriter would otherwise use a sheet that
  // does not exist.
  if (index >= wb.sheets.size()) {
    pieces.emplace_back();
    return {std::move(pieces), std::move(rels)};
  }
  const Sheet& s = *wb.sheets[index];
  const std::size_t nstyles = wb.styles.size();

  CellWriter cells(wb, index, out, plan);
  // Must come before write(): the dimension stands ahead of the cells in the file, and the survey
  // collects the extra cells.
  auto [dim, count] = cells.survey();

  std::string x;
  // One allocation for the whole part in the common case (about 36 bytes per cell; pages
  // reserved and never written cost nothing).
  x.reserve(8192 + count * 48 + s.rows.line_count() * 16);
  x += write::kDecl;
  x += "<worksheet xmlns=\"";
  x += write::kMainNs;
  x += "\" xmlns:r=\"";
  x += write::kRelNs;
  x += "\">";
  if (s.tab_color || s.print.fit_to) {
    x += "<sheetPr>";
    if (s.tab_color) x += "<tabColor " + styles::color_attrs(*s.tab_color) + "/>";
    // Without this flag the fit counts in pageSetup have no effect; read_page, too, takes them
    // only when told of it.
    if (s.print.fit_to) x += "<pageSetUpPr fitToPage=\"1\"/>";
    x += "</sheetPr>";
  }
  // An empty sheet is given the dimension A1.
  x += "<dimension ref=\"" + (dim ? dim->a1() : std::string("A1")) + "\"/>";
  // From here on the calls follow the element order fixed by the format, so a new element has to
  // go in its proper place and not simply at the end.
  sheet_view(x, s, active);
  sheet_format(x, s);
  cols(x, s, nstyles);
  cells.write(x, pieces);
  protection(x, s);
  if (const auto& af = s.autofilter) {
    // A table carries its own filter, so a sheet filter that shares even one cell with a table is
    // not written.
    auto overlaps = [&af](const model::features::Table& t) {
      return af->range.start.row <= t.range.end.row && t.range.start.row <= af->range.end.row &&
             af->range.start.col <= t.range.end.col && t.range.start.col <= af->range.end.col;
    };
    if (std::none_of(s.tables.begin(), s.tables.end(), overlaps)) x += autofilter_xml(af->range, af->criteria, out);
  }
  // A merge of a single cell merges nothing and is left out. The count is needed before the first
  // element, hence the separate pass.
  std::size_t merges = std::count_if(s.merges.begin(), s.merges.end(), [](const RangeRef& r) { return r.start != r.end; });
  if (merges) {
    x += "<mergeCells count=\"" + std::to_string(merges) + "\">";
    for (const auto& r : s.merges)
      if (r.start != r.end) x += "<mergeCell ref=\"" + r.a1() + "\"/>";
    x += "</mergeCells>";
  }
  conditional_formats(x, s.cond_formats, out.dxfs);
  validations(x, s);
  hyperlinks(x, s, rels);
  // Has to come before page(), which needs the id of the printer settings.
  passthrough::SheetKept kept = passthrough::SheetKept::write(s, rels, out);
  page(x, s, kept.page_setup_id());
  parts::drawing(x, wb, index, rels, out);
  parts::comments(x, wb, index, rels, out, kept);
  x += kept.elements();
  parts::tables(x, wb, index, rels, out, plan);
  sparklines(x, s);
  x += "</worksheet>";
  // Holds what follows the row blocks, or the whole part when the sheet was written in one pass.
  pieces.push_back(std::move(x));
  return {std::move(pieces), std::move(rels)};
}

}  // namespace xlsx::sheet_write
