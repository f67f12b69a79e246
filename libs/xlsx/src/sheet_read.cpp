#include "xlsx/sheet_read.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <span>
#include <thread>
#include <unordered_map>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "core/addr.h"
#include "core/date.h"
#include "core/heap.h"
#include "core/text.h"
#include "formula/adjust.h"
#include "formula/parser.h"
#include "formula/printer.h"
#include "model/band_pool.h"
#include "model/cell.h"
#include "model/store.h"
#include "xlsx/fmla.h"
#include "xlsx/import_limits.h"
#include "xlsx/read.h"
#include "xlsx/styles.h"
#include "utf8.h"

namespace xlsx::sheet_read {

using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::CellError;
using core::value::Value;
using model::features::LineInfo;

namespace {

constexpr std::uint32_t kRows = core::addr::kMaxRows;
constexpr std::uint32_t kCols = core::addr::kMaxCols;
// Rows of one array range entered in the row index; taller ranges are scanned whole.
constexpr std::uint64_t kIndexedArrayRows = 4096;
constexpr std::size_t kMaxIndexEntries = 1u << 22;

struct Shared {
  std::string text;
  model::cell::FormulaRef formula;  // the master's
};

// Multi-cell array ranges met so far, found by row so that a cell without a formula
// costs a probe, not a scan of every range.
class ArrayIndex {
 public:
  void add(RangeRef r) {
    std::uint32_t id = static_cast<std::uint32_t>(ranges_.size());
    ranges_.push_back(r);
    if (r.rows() > kIndexedArrayRows || entries_ + r.rows() > kMaxIndexEntries) {
      tall_.push_back(id);
      return;
    }
    entries_ += r.rows();
    for (std::uint32_t row = r.start.row; row <= r.end.row; ++row) by_row_[row].push_back(id);
  }
  // The range `at` lies in other than as its top-left cell.
  const RangeRef* covering_below_anchor(CellRef at) const {
    auto inside = [&](std::uint32_t id) {
      const RangeRef& r = ranges_[id];
      return at.row >= r.start.row && at.row <= r.end.row && at.col >= r.start.col && at.col <= r.end.col &&
             !(at.row == r.start.row && at.col == r.start.col);
    };
    if (ranges_.empty()) return nullptr;
    if (auto it = by_row_.find(at.row); it != by_row_.end())
      for (auto id : it->second)
        if (inside(id)) return &ranges_[id];
    auto t = std::find_if(tall_.begin(), tall_.end(), inside);
    return t != tall_.end() ? &ranges_[*t] : nullptr;
  }

 private:
  std::vector<RangeRef> ranges_;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> by_row_;
  std::vector<std::uint32_t> tall_;
  std::uint64_t entries_ = 0;
};

// The rows of one block read on a worker: what the sheet would be given, kept in
// order for the calling thread to hand over. Anything a block cannot read alone
// (formulas, pictures, rows without a number, cells out of order) gives it up.
struct PendingBand {
  std::uint32_t band;
  model::store::BandCells cells;
};
// A shared-formula cell whose master lies before its block: given its formula when the
// blocks are joined, from the masters of the blocks before.
struct Follower {
  CellRef at;
  std::uint32_t si;
};
struct RowBlock {
  // A deque: a sheet of many bands of a few cells each grows it without copying it whole,
  // and the bands are let go one by one as the sheet takes them.
  std::deque<PendingBand> bands;
  std::vector<std::pair<std::uint32_t, LineInfo>> lines;
  std::vector<Follower> followers;
  std::unordered_map<std::uint32_t, Shared> masters;  // as they stand at the block's end
  std::vector<CellRef> legacy;
  ReadReport report;
  std::optional<CellRef> first, last;  // cells met, blank ones included
  std::uint64_t rows_seen = 0, dropped = 0;
  bool given_up = false;
};

struct RowState {
  RowBlock* block = nullptr;  // set on a worker: nothing goes to the sheet or the context
  ArrayIndex arrays;
  std::unordered_map<std::uint32_t, Shared> shared;
  // The last plain formula read in each column: the next one down usually prints the
  // same from its own cell and takes its tree without a parse.
  std::vector<model::cell::FormulaRef> above;
  std::uint64_t dropped = 0;
  std::uint64_t rows_seen = 0;
  std::uint32_t next_row = 0;
  // Cells in row-major order are built into their band's entries and the band handed
  // to the store whole; one out of order goes through the store's single-cell path.
  model::store::BandCells band;
  std::uint32_t band_no = 0;
  std::optional<CellRef> last;
};

void flush_cells(RowState& st, model::sheet::Sheet& sheet) {
  if (st.band.empty()) return;
  const std::size_t n = st.band.size();
  const std::uint32_t rows = st.band.row_hi() - st.band.row_lo();
  st.band.close();
  if (st.block) st.block->bands.push_back(PendingBand{st.band_no, std::move(st.band)});
  else sheet.cells.set_band(st.band_no, std::move(st.band));
  // A block's bands wait for the join beside each other: built in pooled bands' storage,
  // they hold no more fresh memory than a read in one go, which reuses it as it goes.
  if (st.block) {
    st.band = model::store::pooled_cells(n);
  } else {
    st.band = {};
    st.band.reserve(n);
  }
  // The next band most likely holds as many rows: its index is made once.
  st.band.reserve_rows(rows);
}

// `keep`: stored even when blank (a follower whose formula comes at the join).
void put_cell(RowState& st, model::sheet::Sheet& sheet, CellRef at, model::cell::Cell cell, bool keep = false) {
  if (st.last && at <= *st.last) {
    if (st.block) {
      st.block->given_up = true;
      return;
    }
    flush_cells(st, sheet);
    sheet.cells.set(at, std::move(cell));
    return;
  }
  if (st.block && !st.block->first) st.block->first = at;
  st.last = at;
  if (cell.is_blank() && !keep) return;  // nothing is stored there yet
  const std::uint32_t b = at.row / model::store::kBandRows;
  if (!st.band.empty() && st.band_no != b) flush_cells(st, sheet);
  if (st.band.empty()) st.band_no = b;
  st.band.add(at.row % model::store::kBandRows, at.col, std::move(cell));
}

std::string_view trimmed(std::string_view s) { return core::text::trim(s); }

std::optional<std::uint64_t> unsigned_text(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> number_text(std::string_view s) { return xml::parse_f64(core::text::trim(s)); }

model::style::StyleId xf_style(const read::Ctx& ctx, std::optional<std::uint32_t> s) {
  if (!s || *s >= ctx.xf_styles.size()) return 0;
  return ctx.xf_styles[*s];
}

std::optional<CellRef> cell_ref(std::string_view text) {
  auto p = core::addr::parse_a1_prefix(trimmed(text));
  if (!p || !p->rest.empty()) return std::nullopt;
  return CellRef{p->row, p->col};
}

// A cell's attributes and first `v`, `f` and `is` children, whether taken from an
// element tree or straight from the tokens.
struct FormulaIn {
  std::string_view text;
  std::optional<std::string_view> t, ref, si;
};
struct CellIn {
  std::optional<std::string_view> r, s, t, cm, vm;
  std::optional<std::string_view> v;
  const xml::El* is = nullptr;
  std::optional<FormulaIn> f;
};

CellIn cell_in(const xml::El& c) {
  CellIn in{c.attr("r"), c.attr("s"), c.attr("t"), c.attr("cm"), c.attr("vm"), {}, c.child("is"), {}};
  if (const xml::El* v = c.child("v")) in.v = v->text;
  if (const xml::El* f = c.child("f")) in.f = FormulaIn{f->text, f->attr("t"), f->attr("ref"), f->attr("si")};
  return in;
}

std::optional<std::uint32_t> index_attr(std::optional<std::string_view> v) {
  return v ? xml::parse_index(*v) : std::nullopt;
}

// Where report lines go: a worker's block keeps its own, handed over in order.
ReadReport& report_of(read::Ctx& ctx, const RowState& st) { return st.block ? st.block->report : ctx.report; }

// A cell holds at most 32,767 characters; longer texts are cut with one report line.
Value long_text(ReadReport& report, std::string text) {
  if (import::cut_cell_text(text)) report.warn(import::kCutTextWarning);
  return Value(text);
}

Value cell_value(const read::Ctx& ctx, ReadReport& report, const CellIn& c) {
  std::string_view t = c.t.value_or("n");
  if (t == "inlineStr") {
    if (c.is) return long_text(report, xml::rich_text(*c.is));
  }
  if (!c.v) return Value();
  std::string_view raw = *c.v;
  if (t == "s") {
    std::string_view s = trimmed(raw);
    auto idx = unsigned_text(s);
    if (!idx) return Value();
    if (*idx >= ctx.strings.size()) {
      report.warn("some cells refer to missing shared strings");
      return Value();
    }
    return Value(ctx.strings[*idx]);
  }
  if (t == "str" || t == "inlineStr") return long_text(report, xml::decode_xstring(raw));
  if (t == "b") {
    std::string_view s = trimmed(raw);
    return Value(s == "1" || s == "true" || s == "TRUE");
  }
  if (t == "e") return Value(core::value::parse_error(trimmed(raw)).value_or(CellError::Value));
  if (t == "d") {
    auto d = parse_iso_datetime(trimmed(raw), ctx.date1904);
    if (!d) {
      report.warn("some date cells could not be read");
      return Value();
    }
    if (!std::isfinite(*d)) return Value(CellError::Num);
    return Value(*d == 0 ? 0.0 : *d);
  }
  std::string_view s = trimmed(raw);
  if (s.empty()) return Value();
  auto n = number_text(s);
  if (!n) {
    report.warn("some numeric cells could not be read");
    return Value();
  }
  return Value(*n == 0 ? 0.0 : *n);
}

// The followers share the master's tree: a copy of it by their offset.
model::cell::FormulaRef follow(const Shared& m, CellRef at) {
  if (!m.formula->tree()) return model::cell::Formula::create_at(m.text, {}, std::nullopt, m.formula->legacy());
  const CellRef from = m.formula->anchor();
  return model::cell::Formula::shifted(*m.formula, static_cast<std::int64_t>(at.row) - from.row,
                                       static_cast<std::int64_t>(at.col) - from.col, std::nullopt);
}

// A plain formula from the file's text. One filled down a column prints the same text
// from its cell as the formula above it does from there: it takes that tree without
// being parsed, the tree a parse would intern.
model::cell::FormulaRef plain_formula(RowState& st, std::string_view raw, CellRef at, bool legacy) {
  std::string_view bare = raw.starts_with('=') ? raw.substr(1) : raw;
  if (at.col < st.above.size() && st.above[at.col]) {
    const model::cell::Formula up = *st.above[at.col];
    const formula::ast::Expr* tree = up.tree();
    if (tree && !up.array() && up.legacy() == legacy && formula::ast::moves_within(*tree, up.anchor(), at) &&
        formula::printer::print_at(*tree, at) == bare)
      return model::cell::Formula::shifted(up, static_cast<std::int64_t>(at.row) - up.anchor().row,
                                           static_cast<std::int64_t>(at.col) - up.anchor().col, std::nullopt);
  }
  std::string text = fmla::from_file(raw);
  if (text.empty()) return {};
  model::cell::FormulaRef made = model::cell::Formula::create_at(text, at, std::nullopt, legacy);
  if (st.above.size() <= at.col) st.above.resize(at.col + 1);
  st.above[at.col] = made;
  return made;
}

// `follower` is set to the master's number when the master is to be found at the join.
// A formula without the dynamic-array flag is a legacy one.
model::cell::FormulaRef cell_formula(read::Ctx& ctx, RowState& st, const CellIn& c, const FormulaIn& f, CellRef at,
                                     std::optional<std::uint32_t>& follower) {
  std::string_view kind = f.t.value_or("normal");
  const bool legacy = !c.cm;
  if (kind != "array" && kind != "shared" && kind != "dataTable") return plain_formula(st, trimmed(f.text), at, legacy);
  std::string text = fmla::from_file(trimmed(f.text));
  if (kind == "array") {
    if (text.empty()) return {};
    RangeRef range = RangeRef::cell(at);
    if (f.ref)
      if (auto r = RangeRef::parse(*f.ref)) range = *r;
    // The formula stands in its area's top-left cell; a ref named from another corner
    // keeps the part that starts there.
    if (range.start != at) range = range.contains(at) ? RangeRef{at, range.end} : RangeRef::cell(at);
    if (range.rows() * range.cols() > 1) {
      if (st.block) {
        st.block->given_up = true;  // cells below it may lie in later blocks
        return {};
      }
      st.arrays.add(range);
    }
    if (c.cm) return model::cell::Formula::create_at(text, at);
    return model::cell::Formula::create_at(text, at, range, true);
  }
  if (kind == "shared") {
    auto si = index_attr(f.si);
    if (!si) return {};
    if (!text.empty()) {
      Shared m;
      m.text = text;
      m.formula = model::cell::Formula::create_at(text, at, std::nullopt, legacy);
      st.shared[*si] = m;
      return m.formula;
    }
    auto it = st.shared.find(*si);
    if (it == st.shared.end()) {
      if (st.block) {
        follower = *si;
        return {};
      }
      ctx.report.warn("a shared formula refers to a missing master cell; kept the cached value");
      return {};
    }
    return follow(it->second, at);
  }
  report_of(ctx, st).warn("what-if data tables are not supported; kept their values");
  return {};
}

// The attributes of a row that its header reads, whether taken from an element tree or
// straight from the tokens.
struct RowIn {
  using Attr = std::optional<std::string_view>;
  Attr r, ht, custom_height, hidden, outline, collapsed, custom_format, s;
  // Each attribute's name and member, for both ways of reading them.
  static constexpr std::pair<std::string_view, Attr RowIn::*> kNames[] = {
      {"r", &RowIn::r},
      {"ht", &RowIn::ht},
      {"customHeight", &RowIn::custom_height},
      {"hidden", &RowIn::hidden},
      {"outlineLevel", &RowIn::outline},
      {"collapsed", &RowIn::collapsed},
      {"customFormat", &RowIn::custom_format},
      {"s", &RowIn::s}};
};

RowIn row_in(const xml::El& row) {
  RowIn in;
  for (const auto& [name, member] : RowIn::kNames) in.*member = row.attr(name);
  return in;
}

std::optional<bool> bool_attr(const RowIn::Attr& v) { return v ? xml::parse_bool(*v) : std::nullopt; }
std::optional<std::uint32_t> u32_attr(const RowIn::Attr& v) { return v ? xml::parse_index(*v) : std::nullopt; }
std::optional<double> f64_attr(const RowIn::Attr& v) {
  return v ? xml::parse_f64(core::text::trim(*v)) : std::nullopt;
}

// The row's index from its attributes, its record stored; none when it is dropped.
std::optional<std::uint32_t> read_row_header(read::Ctx& ctx, RowState& st, model::sheet::Sheet& sheet,
                                             const RowIn& row) {
  if (st.block && !row.r) {
    st.block->given_up = true;  // its number depends on the rows before
    return std::nullopt;
  }
  ++st.rows_seen;
  std::uint32_t r;
  if (auto rn = u32_attr(row.r)) {
    if (*rn == 0 || *rn > kRows) {
      ++st.dropped;
      return std::nullopt;
    }
    r = *rn - 1;
  } else {
    if (st.next_row >= kRows) {
      ++st.dropped;
      return std::nullopt;
    }
    r = st.next_row;
  }
  st.next_row = r + 1;

  LineInfo info;
  if (auto ht = f64_attr(row.ht)) {
    float px = *ht <= 0 ? 0.0f : static_cast<float>(std::min(*ht, 409.5) * 4.0 / 3.0);
    if (bool_attr(row.custom_height) == true) {
      info.size = px;
      info.custom = true;
    } else {
      // Kept though not set by hand; those of the sheet's default height, known only once
      // the sheet's own elements are read, are let go then.
      info.size = px;
    }
  }
  info.hidden = bool_attr(row.hidden) == true;
  info.outline = static_cast<std::uint8_t>(std::min<std::uint32_t>(u32_attr(row.outline).value_or(0), 7));
  info.collapsed = bool_attr(row.collapsed) == true;
  if (bool_attr(row.custom_format) == true)
    if (auto s = u32_attr(row.s)) info.style = xf_style(ctx, s);
  if (info.custom || info.hidden || info.outline > 0 || info.style || info.size || info.collapsed) {
    if (st.block) st.block->lines.emplace_back(r, info);
    else sheet.rows.set(r, info);
  }
  return r;
}

// One cell of row `r`; `next_col` is where a cell without a reference goes.
void read_cell(read::Ctx& ctx, RowState& st, model::sheet::Sheet& sheet, std::uint32_t r, std::uint32_t& next_col,
               const CellIn& c) {
  if (st.block && c.vm && *c.vm != "0") {
    st.block->given_up = true;  // pictures are read in one go
    return;
  }
  CellRef at{r, next_col};
  if (c.r) {
    auto parsed = cell_ref(*c.r);
    if (!parsed) {
      ++st.dropped;
      return;
    }
    at = *parsed;
  } else if (next_col >= kCols) {
    ++st.dropped;
    return;
  }
  model::style::StyleId style = xf_style(ctx, index_attr(c.s));
  Value value = cell_value(ctx, report_of(ctx, st), c);
  if (auto vm = c.vm; vm && *vm != "0") {
    auto n = unsigned_text(*vm);
    if (n && *n >= 1 && *n <= ctx.pictures.size() && ctx.pictures[*n - 1]) {
      if (c.f)
        ctx.report.warn(
            "formula-generated cell pictures were imported as static pictures; their formulas were not retained");
      put_cell(st, sheet, at, model::cell::Cell(Value(CellError::Value), {}, style));
      sheet.cell_pictures.insert_or_assign(at, ctx.pictures[*n - 1]);
      next_col = at.col + 1;
      return;
    }
    ctx.report.warn(
        "some cells have unsupported or missing value metadata; kept their scalar fallback (cell pictures may be "
        "missing)");
  }
  model::cell::FormulaRef formula;
  std::optional<std::uint32_t> follower;
  if (c.f) {
    formula = cell_formula(ctx, st, c, *c.f, at, follower);
    if ((formula || follower) && !c.cm && c.f->t.value_or("normal") != "array")
      (st.block ? st.block->legacy : ctx.legacy).push_back(at);
  }
  if (!formula && !follower)
    if (const RangeRef* array = st.arrays.covering_below_anchor(at)) {
      if (st.block) {
        st.block->given_up = true;
        return;
      }
      std::vector<std::pair<CellRef, Value>> cached;
      cached.emplace_back(at, std::exchange(value, Value()));
      sheet.hold_file_spill(*array, std::move(cached));
    }
  put_cell(st, sheet, at, model::cell::Cell(std::move(value), std::move(formula), style), follower.has_value());
  if (follower) st.block->followers.push_back(Follower{at, *follower});
  next_col = at.col + 1;
}

void read_row(read::Ctx& ctx, RowState& st, model::sheet::Sheet& sheet, const xml::El& row) {
  auto r = read_row_header(ctx, st, sheet, row_in(row));
  if (!r) return;
  std::uint32_t next_col = 0;
  for (const auto& c : row.children)
    if (c.name == "c") read_cell(ctx, st, sheet, *r, next_col, cell_in(c));
}

// Rows read straight from the tokens, without an element tree: cells with attributes
// and `v`/`f` children. Anything else (inline strings, unknown children, attribute values
// needing normalisation, too many cells) is left to the tree; nothing is stored until
// the row has been read whole, so handing it back costs only the re-read.
class TokenRows {
 public:
  TokenRows(read::Ctx& ctx, RowState& st, model::sheet::Sheet& sheet, std::size_t max_cells)
      : ctx_(ctx), st_(st), sheet_(sheet), max_cells_(max_cells) {}

  bool operator()(const xml::Token& start, xml::Tokenizer& tk) {
    cells_.clear();
    decoded_.clear();
    bool read = children(tk, [&](const xml::Token& t) {
      if (xml::local_name(t.name) != "c" || cells_.size() >= max_cells_) return false;
      Raw& c = cells_.emplace_back();
      if (!attrs(t.body, {{"r", &c.in.r}, {"s", &c.in.s}, {"t", &c.in.t}, {"cm", &c.in.cm}, {"vm", &c.in.vm}}))
        return false;
      return t.kind == xml::Token::Kind::Empty || cell_body(tk, c);
    });
    return read && store(start);
  }

 private:
  // Character data: a view of the part when it needs no decoding, else a span of `decoded_`.
  struct Text {
    std::string_view raw;
    std::size_t off = std::string::npos, len = 0;
  };
  struct Raw {
    CellIn in;
    bool has_v = false, has_f = false;
    Text v, f;
  };
  // An element's content up to its end tag: character data is passed over and each
  // child's start tag goes to `child`; false as soon as it or the markup fails.
  template <class F>
  static bool children(xml::Tokenizer& tk, F&& child) {
    for (;;) {
      auto t = tk.next();
      if (!t || t->kind == xml::Token::Kind::End_of_input) return false;
      if (t->kind == xml::Token::Kind::End) return true;
      if ((t->kind == xml::Token::Kind::Start || t->kind == xml::Token::Kind::Empty) && !child(*t)) return false;
    }
  }

  struct Slot {
    std::string_view name;
    std::optional<std::string_view>* out;
  };

  // The first of each named attribute, as the tree keeps it; false when a value would
  // need normalising. Runs for every attribute of every cell: plain byte loops.
  static bool attrs(std::string_view body, std::initializer_list<Slot> slots) {
    return attrs(body, std::span<const Slot>(slots.begin(), slots.size()));
  }
  static bool attrs(std::string_view body, std::span<const Slot> slots) {
    bool ok = true;
    xml::Tokenizer::attributes(body, [&](xml::RawAttr a) {
      if (a.name.starts_with("xmlns") && (a.name.size() == 5 || a.name[5] == ':')) return;
      std::string_view n = a.name;
      for (std::size_t i = n.size(); i-- > 0;)
        if (n[i] == ':') {
          n.remove_prefix(i + 1);
          break;
        }
      for (const Slot& s : slots) {
        if (s.name.size() != n.size() || *s.out || s.name != n) continue;
        for (const char ch : a.value)
          if (ch == '&' || ch == '\t' || ch == '\n' || ch == '\r') ok = false;
        *s.out = a.value;
      }
    });
    return ok;
  }

  void add(Text& t, std::string_view piece, bool decode) {
    bool plain = !decode || piece.find_first_of("&\r") == std::string_view::npos;
    if (t.off == std::string::npos) {
      if (plain && t.raw.empty()) {
        t.raw = piece;
        return;
      }
      t.off = decoded_.size();
      decoded_ += t.raw;
    }
    if (plain) decoded_ += piece;
    else if (xml::append_char_data(decoded_, piece)) report_of(ctx_, st_).warn(xml::kKeptEntityWarning);
    t.len = decoded_.size() - t.off;
  }

  std::string_view view(const Text& t) const {
    return t.off == std::string::npos ? t.raw : std::string_view(decoded_).substr(t.off, t.len);
  }

  // The text of a `v` or `f` up to its end tag.
  bool text_body(xml::Tokenizer& tk, Text& out) {
    for (;;) {
      auto t = tk.next();
      if (!t) return false;
      if (t->kind == xml::Token::Kind::Text) add(out, t->body, true);
      else if (t->kind == xml::Token::Kind::CData) add(out, t->body, false);
      else return t->kind == xml::Token::Kind::End;
    }
  }

  bool cell_body(xml::Tokenizer& tk, Raw& c) {
    // Most cells are exactly <v>text</v></c>: stepped over without the tokenizer.
    std::string_view s = tk.text().substr(tk.position());
    if (s.starts_with("<v>")) {
      std::size_t lt = s.find('<', 3);
      if (lt != std::string_view::npos && s.substr(lt).starts_with("</v></c>")) {
        c.has_v = true;
        add(c.v, s.substr(3, lt - 3), true);
        tk.seek(tk.position() + lt + 8);
        return true;
      }
    }
    return children(tk, [&](const xml::Token& t) {
      bool open = t.kind == xml::Token::Kind::Start;
      std::string_view n = xml::local_name(t.name);
      if (n == "v" && !c.has_v) {
        c.has_v = true;
        return !open || text_body(tk, c.v);
      }
      if (n == "f" && !c.has_f) {
        c.has_f = true;
        c.in.f.emplace();
        if (!attrs(t.body, {{"t", &c.in.f->t}, {"ref", &c.in.f->ref}, {"si", &c.in.f->si}})) return false;
        return !open || text_body(tk, c.f);
      }
      return false;
    });
  }

  bool store(const xml::Token& start) {
    // A row's attributes are read as its cells' are: through the tree only when a value
    // would need normalising.
    RowIn in;
    std::array<Slot, std::size(RowIn::kNames)> slots;
    for (std::size_t k = 0; k < slots.size(); ++k)
      slots[k] = Slot{RowIn::kNames[k].first, &(in.*RowIn::kNames[k].second)};
    if (!attrs(start.body, slots)) {
      row_.attrs.clear();
      xml::start_element(start, row_);
      in = row_in(row_);
    }
    auto r = read_row_header(ctx_, st_, sheet_, in);
    if (!r) return true;
    std::uint32_t next_col = 0;
    for (Raw& c : cells_) {
      if (c.has_v) c.in.v = view(c.v);
      if (c.has_f) c.in.f->text = view(c.f);
      read_cell(ctx_, st_, sheet_, *r, next_col, c.in);
    }
    return true;
  }

  read::Ctx& ctx_;
  RowState& st_;
  model::sheet::Sheet& sheet_;
  std::size_t max_cells_;
  std::vector<Raw> cells_;
  std::string decoded_;
  xml::El row_;
};

// ---- rows read in blocks side by side ----
//
// A large sheetData is cut before row tags that start a new band, each block is read
// on its own thread into bands, and the bands are handed to the sheet in order. Only a
// sheet whose every block reads alone (numbered rows in order, no cell pictures, no
// array formula over several cells, markup the tokens can take) goes this way; any
// other is read in one go, so the sheet and the report are those of one thread
// whatever the cut. A shared formula whose master lies in an earlier block is
// completed at the join, which gives up when one pass would not find the master.

constexpr std::size_t kMaxRowThreads = 16;
constexpr std::size_t kRowBlocksPerThread = 4;

// The next row start tag at or after `from`.
std::size_t next_row_tag(std::string_view text, std::size_t from) {
  for (;;) {
    std::size_t at = text.find("<row", from);
    if (at == std::string_view::npos || at + 4 >= text.size()) return std::string_view::npos;
    char c = text[at + 4];
    if (c == ' ' || c == '>' || c == '/' || c == '\t' || c == '\n' || c == '\r') return at;
    from = at + 4;
  }
}

// The band of the row whose start tag is at `at`, from its `r`; none without one.
std::optional<std::uint32_t> band_of_row_tag(std::string_view text, std::size_t at) {
  std::size_t gt = text.find('>', at);
  if (gt == std::string_view::npos) return std::nullopt;
  std::optional<std::uint32_t> r;
  bool seen = false;
  xml::Tokenizer::attributes(text.substr(at + 4, gt - at - 4), [&](xml::RawAttr a) {
    if (seen || a.name != "r") return;
    seen = true;
    r = xml::parse_index(a.value);
  });
  if (!r || *r == 0) return std::nullopt;
  return (*r - 1) / model::store::kBandRows;
}

// Offsets of the blocks' starts (and the end) in the rows' text: each cut is at the
// first row of a band, about `want` blocks of like size.
std::vector<std::size_t> row_block_cuts(std::string_view rows, std::size_t want) {
  std::vector<std::size_t> cuts{0};
  for (std::size_t k = 1; k < want; ++k) {
    std::size_t at = next_row_tag(rows, std::max(k * (rows.size() / want), cuts.back() + 1));
    std::optional<std::uint32_t> band;
    for (std::uint32_t steps = 0;; ++steps) {
      if (at == std::string_view::npos || steps > model::store::kBandRows + 1) {
        at = std::string_view::npos;
        break;
      }
      auto b = band_of_row_tag(rows, at);
      if (!b) {
        at = std::string_view::npos;
        break;
      }
      if (band && *b != *band) break;
      band = b;
      at = next_row_tag(rows, at + 4);
    }
    if (at == std::string_view::npos) break;
    cuts.push_back(at);
  }
  cuts.push_back(rows.size());
  return cuts;
}

constexpr std::string_view kSheetDataEnd = "</sheetData>";

// Whether the text holds the sheetData end tag anywhere (in markup, text or comments).
bool holds_sheet_data_end(std::string_view text) {
  // 'D' is far rarer in rows than '<'.
  const std::size_t d = kSheetDataEnd.find('D');
  for (std::size_t i = d; i < text.size();) {
    const void* hit = std::memchr(text.data() + i, 'D', text.size() - i);
    if (!hit) return false;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    if (text.substr(at - d).starts_with(kSheetDataEnd)) return true;
    i = at + 1;
  }
  return false;
}

void read_row_block(read::Ctx& ctx, model::sheet::Sheet& sheet, std::string_view text, std::size_t max_cells,
                    const std::atomic<bool>& stop, RowBlock& block) {
  if (utf8::first_invalid(text) || holds_sheet_data_end(text)) {
    block.given_up = true;
    return;
  }
  RowState st;
  st.block = &block;
  st.band = model::store::pooled_cells(0);
  TokenRows token_rows(ctx, st, sheet, max_cells);
  xml::Tokenizer tk(text);
  while (!block.given_up) {
    if (stop.load(std::memory_order_relaxed)) {
      block.given_up = true;
      break;
    }
    auto t = tk.next();
    if (!t) {
      block.given_up = true;
      break;
    }
    if (t->kind == xml::Token::Kind::End_of_input) break;
    if (t->kind == xml::Token::Kind::Text) {
      // Text between rows is kept by the tree, references and all: left to one pass.
      if (t->body.find_first_not_of(" \t\r\n") != std::string_view::npos) block.given_up = true;
      continue;
    }
    if (t->name != "row" || (t->kind != xml::Token::Kind::Start && t->kind != xml::Token::Kind::Empty)) {
      block.given_up = true;
      break;
    }
    if (t->kind == xml::Token::Kind::Empty) {
      xml::El row;
      xml::start_element(*t, row);
      read_row(ctx, st, sheet, row);
      continue;
    }
    xml::Tokenizer probe = tk;
    if (!token_rows(*t, probe)) {
      block.given_up = true;
      break;
    }
    tk = probe;
  }
  if (block.given_up) {
    block = RowBlock{};  // its cells are not needed: free them now
    block.given_up = true;
    return;
  }
  flush_cells(st, sheet);
  block.masters = std::move(st.shared);
  block.last = st.last;
  block.rows_seen = st.rows_seen;
  block.dropped = st.dropped;
}

// The cell a block stored at `at`, if any.
model::cell::Cell* stored_entry(RowBlock& b, CellRef at) {
  const std::uint32_t band = at.row / model::store::kBandRows, local = at.row % model::store::kBandRows;
  auto p = std::lower_bound(b.bands.begin(), b.bands.end(), band,
                            [](const PendingBand& x, std::uint32_t n) { return x.band < n; });
  if (p == b.bands.end() || p->band != band) return nullptr;
  const std::uint32_t i = p->cells.find(local, at.col);
  return i == UINT32_MAX ? nullptr : &p->cells.cells[i];
}

// Reads the rows in blocks when the part allows it: the rows go to the sheet and the
// row state, and the part's tree without them is returned. None when the part is to
// be read in one go (nothing was stored then). `release` frees the part's bytes once
// they are no longer read, before the blocks are handed over, so that the read's peak
// memory is no higher than in one go.
template <class Release>
std::optional<xml::El> rows_in_blocks(read::Ctx& ctx, RowState& st, model::sheet::Sheet& sheet,
                                      std::span<const std::uint8_t> bytes, const xml::Options& opts,
                                      Release&& release) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = ctx.threads == 0 ? std::min(cores, kMaxRowThreads) : ctx.threads;
  const std::size_t block_min = std::max<std::size_t>(ctx.row_block_bytes, 1);
  if (threads < 2 || bytes.size() < 2 * block_min) return std::nullopt;
  std::string owned;
  std::string_view text = xml::to_utf8(bytes, owned);
  const std::size_t open = text.find("<sheetData");
  if (open == std::string_view::npos || open + 10 >= text.size()) return std::nullopt;
  if (char c = text[open + 10]; c != '>' && c != ' ' && c != '\t' && c != '\n' && c != '\r') return std::nullopt;
  const std::size_t open_end = text.find('>', open);
  if (open_end == std::string_view::npos || text[open_end - 1] == '/') return std::nullopt;
  // The end tag is looked for from the end of the part rather than across every row. A
  // block holding another such tag gives up (the part is read in one go), so the blocks
  // only ever end where a search from the front would have ended them.
  const std::size_t close = text.rfind(kSheetDataEnd);
  if (close == std::string_view::npos || close < open_end) return std::nullopt;
  std::string_view head = text.substr(0, open_end + 1), tail = text.substr(close);
  std::string_view rows = text.substr(open_end + 1, close - open_end - 1);
  if (head.find("<!") != std::string_view::npos || utf8::first_invalid(head) || utf8::first_invalid(tail))
    return std::nullopt;
  const std::size_t want = std::min(threads * kRowBlocksPerThread, rows.size() / block_min);
  if (want < 2) return std::nullopt;
  const std::vector<std::size_t> cuts = row_block_cuts(rows, want);
  const std::size_t count = cuts.size() - 1;
  if (count < 2) return std::nullopt;

  std::vector<RowBlock> blocks(count);
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> next{0};
  auto loop = [&] {
    for (std::size_t k = next++; k < count; k = next++) {
      core::heap::advise();
      try {
        read_row_block(ctx, sheet, rows.substr(cuts[k], cuts[k + 1] - cuts[k]), opts.max_children, stop, blocks[k]);
      } catch (...) {
        blocks[k] = RowBlock{};
        blocks[k].given_up = true;
      }
      if (blocks[k].given_up) stop = true;
    }
  };
  std::vector<std::thread> pool;
  try {
    for (std::size_t t = 1; t < std::min(threads, count); ++t) pool.emplace_back(loop);
  } catch (const std::system_error&) {
    // Fewer threads only slow the reading down.
  }
  loop();
  for (auto& t : pool) t.join();
  if (stop) return std::nullopt;
  // Cells must follow each other across the cuts as they do within a block.
  std::optional<CellRef> last;
  for (const RowBlock& b : blocks) {
    if (b.first && last && *b.first <= *last) return std::nullopt;
    if (b.last) last = b.last;
  }
  // Followers take the masters one pass would have met before them: those of the blocks
  // before theirs, each as it stood at that block's end.
  std::unordered_map<std::uint32_t, Shared> masters;
  for (RowBlock& b : blocks) {
    for (const Follower& f : b.followers) {
      auto m = masters.find(f.si);
      model::cell::Cell* e = m == masters.end() ? nullptr : stored_entry(b, f.at);
      if (!e) return std::nullopt;  // one pass reports the missing master
      e->formula = follow(m->second, f.at);
    }
    b.followers = {};
    for (auto& [si, m] : b.masters) masters.insert_or_assign(si, std::move(m));
    b.masters = {};
  }

  // The part without its rows: what the tree keeps of it, and its report lines, which
  // one pass gives after the rows'.
  std::string rest;
  rest.reserve(head.size() + tail.size());
  rest += head;
  rest += tail;
  ReadReport rest_report;
  xml::Options rest_opts = opts;
  rest_opts.report = &rest_report;
  bool stray_rows = false;
  std::string_view stream[] = {"row"};
  auto on_row = [&](const xml::El&) -> std::expected<void, IoError> {
    stray_rows = true;
    return {};
  };
  auto root = xml::parse_streaming(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()), stream, on_row,
      rest_opts);
  if (!root || stray_rows) return std::nullopt;

  release();
  std::string().swap(owned);
  std::size_t legacy = ctx.legacy.size();
  for (const RowBlock& b : blocks) legacy += b.legacy.size();
  ctx.legacy.reserve(legacy);
  for (RowBlock& b : blocks) {
    for (const auto& [r, info] : b.lines) sheet.rows.set(r, info);
    for (; !b.bands.empty(); b.bands.pop_front()) sheet.cells.set_band(b.bands.front().band, std::move(b.bands.front().cells));
    ctx.legacy.insert(ctx.legacy.end(), b.legacy.begin(), b.legacy.end());
    for (auto& w : b.report.warnings) ctx.report.warn(std::move(w));
    st.rows_seen += b.rows_seen;
    st.dropped += b.dropped;
    if (b.last) st.last = b.last;
    b = RowBlock{};
  }
  for (auto& w : rest_report.warnings) ctx.report.warn(std::move(w));
  ctx.row_blocks = count;
#ifdef __GLIBC__
  // What the workers freed stays in their own heaps, where the calling thread's next
  // allocations cannot reuse it: handed back, it costs the open no memory.
  malloc_trim(0);
#endif
  return std::move(*root);
}

void read_cols(read::Ctx& ctx, model::sheet::Sheet& sheet, const xml::El& cols) {
  // Later records win, so walk backwards and give each column to the first record that
  // claims it: every column is written once however many col elements cover it.
  std::vector<const xml::El*> list;
  for (const auto& c : cols.kids("col")) list.push_back(&c);
  std::vector<std::uint32_t> next_free(kCols + 1);
  for (std::uint32_t i = 0; i <= kCols; ++i) next_free[i] = i;
  auto find = [&](std::uint32_t i) {
    std::uint32_t root = i;
    while (next_free[root] != root) root = next_free[root];
    while (next_free[i] != root) i = std::exchange(next_free[i], root);
    return root;
  };
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const xml::El& c = **it;
    auto mn = c.attr_u32("min");
    auto mx = c.attr_u32("max");
    if (!mn || !mx || *mn < 1 || *mn > kCols || *mx < *mn) continue;
    std::uint32_t last = std::min(*mx, kCols);
    LineInfo info;
    if (auto w = c.attr_f64("width")) {
      float px = col_width_px(*w);
      if (px != sheet.default_col_width || c.attr_bool("customWidth") == true) info.size = px;
    }
    info.hidden = c.attr_bool("hidden") == true;
    info.outline = static_cast<std::uint8_t>(std::min<std::uint32_t>(c.attr_u32("outlineLevel").value_or(0), 7));
    info.collapsed = c.attr_bool("collapsed") == true;
    if (auto s = c.attr_u32("style"); s && *s < ctx.xf_styles.size() && ctx.xf_styles[*s] != 0)
      info.style = ctx.xf_styles[*s];
    bool sized = info.size && *info.size != sheet.default_col_width;
    if (!(info.hidden || info.outline > 0 || info.collapsed || info.style || sized)) continue;
    for (std::uint32_t col = find(*mn - 1); col < last; col = find(col)) {
      sheet.cols.set(col, info);
      next_free[col] = col + 1;
    }
  }
}

void read_format(model::sheet::Sheet& sheet, const xml::El& e) {
  if (auto h = e.attr_f64("defaultRowHeight"); h && *h > 0)
    sheet.default_row_height = static_cast<float>(std::min(*h, 409.5) * 4.0 / 3.0);
  if (auto w = e.attr_f64("defaultColWidth")) {
    if (*w > 0) sheet.default_col_width = col_width_px(*w);
    return;
  }
  if (auto b = e.attr_f64("baseColWidth")) {
    double v = std::clamp(*b, 0.0, 255.0);
    sheet.default_col_width = static_cast<float>(std::ceil((v * 7 + 5) / 8) * 8);
  }
}

void read_views(const read::Ctx& /*ctx*/, model::sheet::Sheet& sheet, const xml::El& views) {
  const xml::El* v = views.child("sheetView");
  if (!v) return;
  sheet.show_gridlines = v->attr_bool("showGridLines") != false;
  sheet.show_headings = v->attr_bool("showRowColHeaders") != false;
  sheet.show_formulas = v->attr_bool("showFormulas") == true;
  sheet.show_zeros = v->attr_bool("showZeros") != false;
  sheet.right_to_left = v->attr_bool("rightToLeft") == true;
  auto mode = v->attr("view");
  sheet.view = mode == "pageLayout"         ? model::sheet::SheetViewMode::PageLayout
               : mode == "pageBreakPreview" ? model::sheet::SheetViewMode::PageBreakPreview
                                            : model::sheet::SheetViewMode::Normal;
  if (auto z = v->attr_u32("zoomScale")) sheet.zoom = static_cast<std::uint16_t>(std::clamp<std::uint32_t>(*z, 10, 400));
  if (auto tl = v->attr("topLeftCell")) {
    auto p = core::addr::parse_a1_prefix(*tl);
    if (p && p->rest.empty()) sheet.view_top_left = CellRef{p->row, p->col};
  }
  std::optional<std::string_view> active_pane;
  if (const xml::El* pane = v->child("pane")) {
    auto state = pane->attr("state");
    if (state == "frozen" || state == "frozenSplit") {
      double xs = std::trunc(std::clamp(pane->attr_f64("xSplit").value_or(0), 0.0, 16383.0));
      double ys = std::trunc(std::clamp(pane->attr_f64("ySplit").value_or(0), 0.0, 1048575.0));
      if (xs > 0 || ys > 0) {
        sheet.freeze = std::pair{static_cast<std::uint32_t>(ys), static_cast<std::uint32_t>(xs)};
        if (auto tl = pane->attr("topLeftCell"))
          if (auto c = CellRef::parse(*tl)) sheet.view_top_left = *c;
      }
    }
    active_pane = pane->attr("activePane");
  }
  const xml::El* sel = nullptr;
  for (const auto& s : v->kids("selection")) {
    if (active_pane ? s.attr("pane") == active_pane : !s.attr("pane")) {
      sel = &s;
      break;
    }
  }
  if (!sel)
    for (const auto& s : v->kids("selection")) sel = &s;
  if (sel)
    if (auto ac = sel->attr("activeCell"))
      if (auto c = CellRef::parse(*ac)) sheet.view_active = *c;
}

}  // namespace

float col_width_px(double width) {
  if (width <= 0) return 0.0f;
  double w = std::min(width, 255.0);
  return static_cast<float>(std::trunc(((w * 256 + 18) / 256) * 7));
}

std::optional<double> parse_iso_datetime(std::string_view text, bool date1904) {
  while (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  if (text.empty()) return 0.0;
  std::string_view date, time;
  if (auto t = text.find('T'); t != std::string_view::npos) {
    date = text.substr(0, t);
    time = text.substr(t + 1);
  } else if (text.find(':') != std::string_view::npos) {
    time = text;
  } else {
    date = text;
  }
  double serial = 0;
  if (!date.empty()) {
    std::int64_t parts[3];
    std::size_t i = 0, k = 0;
    for (; k < 3; ++k) {
      std::size_t j = date.find('-', i);
      std::string_view piece = date.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
      std::string_view digits = piece;
      if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
      if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
      if (!piece.empty() && piece[0] == '+') piece.remove_prefix(1);
      auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), parts[k]);
      if (ec != std::errc()) return std::nullopt;
      if (j == std::string_view::npos) {
        ++k;
        break;
      }
      i = j + 1;
    }
    if (k < 3) return std::nullopt;
    if (parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31) return std::nullopt;
    auto s = core::date::serial_from_ymd(date1904, parts[0], parts[1], parts[2]);
    if (!s) return std::nullopt;
    serial = *s;
  }
  if (!time.empty() || text.find('T') != std::string_view::npos) {
    // An offset from UTC, either sign, is ignored.
    if (auto off = time.find_first_of("+-"); off != std::string_view::npos) time = time.substr(0, off);
    double hms[3] = {0, 0, 0};
    std::size_t i = 0;
    for (int k = 0; k < 3 && i <= time.size(); ++k) {
      std::size_t j = time.find(':', i);
      std::string_view piece = time.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
      if (piece.empty()) piece = "0";
      auto n = number_text(piece);
      if (!n) return std::nullopt;
      hms[k] = *n;
      if (j == std::string_view::npos) break;
      i = j + 1;
    }
    if (hms[0] < 0 || hms[0] >= 24 || hms[1] < 0 || hms[1] >= 60 || hms[2] < 0 || hms[2] >= 61) return std::nullopt;
    serial += (hms[0] * 3600 + hms[1] * 60 + hms[2]) / 86400.0;
  }
  return serial;
}

std::expected<model::sheet::Sheet, IoError> read_sheet(read::Ctx& ctx, std::string_view part, std::string_view name) {
  auto bytes = ctx.package->read_limited(part, 536'870'912);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!*bytes) return std::unexpected(IoError::format("missing part " + std::string(part)));
  auto rels = ctx.package->rels(part);
  if (!rels) return std::unexpected(std::move(rels.error()));

  model::sheet::Sheet sheet = model::sheet::Sheet::create(std::string(name));
  RowState st;
  std::string_view stream[] = {"row"};
  auto on_row = [&](const xml::El& row) -> std::expected<void, IoError> {
    read_row(ctx, st, sheet, row);
    return {};
  };
  xml::Options opts;
  opts.report = &ctx.report;
  opts.part = part;
  TokenRows token_rows(ctx, st, sheet, opts.max_children);
  ctx.row_blocks = 1;
  std::optional<xml::El> in_blocks;
  if (!ctx.tree_rows)
    in_blocks = rows_in_blocks(ctx, st, sheet, std::span<const std::uint8_t>(**bytes), opts, [&] { bytes->reset(); });
  auto root = in_blocks      ? std::expected<xml::El, IoError>(std::move(*in_blocks))
              : ctx.tree_rows ? xml::parse_streaming(std::span<const std::uint8_t>(**bytes), stream, on_row, opts)
                              : xml::parse_streaming(std::span<const std::uint8_t>(**bytes), stream, on_row, token_rows, opts);
  flush_cells(st, sheet);
  if (!root) {
    ctx.report.warn("sheet \"" + std::string(name) + "\" is damaged (" + root.error().display() + "); kept " +
                    std::to_string(st.rows_seen) + " rows");
  }
  if (st.dropped > 0) {
    ctx.report.warn("sheet \"" + std::string(name) + "\": " + std::to_string(st.dropped) +
                    " cells or rows outside the 1,048,576 × 16,384 grid were dropped");
  }
  bytes->reset();
  // A damaged part applies none of its sheet-level elements; comments still come through.
  static const std::vector<xml::El> kNone;
  const std::vector<xml::El>& children = root ? root->children : kNone;
  bool fit_to_page = false;
  for (const auto& child : children) {
    const std::string& n = child.name;
    if (n == "sheetFormatPr") {
      read_format(sheet, child);
    } else if (n == "cols") {
      read_cols(ctx, sheet, child);
    } else if (n == "sheetPr") {
      if (const xml::El* tab = child.child("tabColor")) sheet.tab_color = styles::read_color(*tab, ctx.palette);
      const xml::El* fit = child.child("pageSetUpPr");
      fit_to_page = fit && fit->attr_bool("fitToPage") == true;
    } else if (n == "printOptions" || n == "pageMargins" || n == "pageSetup" || n == "headerFooter" ||
               n == "rowBreaks" || n == "colBreaks") {
      read_page(sheet, child, fit_to_page);
    } else if (n == "sheetViews") {
      read_views(ctx, sheet, child);
    } else if (n == "dataValidations") {
      for (const auto& v : child.kids("dataValidation"))
        if (auto val = read_validation(v)) sheet.validations.push_back(std::move(*val));
    } else if (n == "autoFilter") {
      sheet.autofilter = read_autofilter(child, ctx.dxfs, ctx.report);
    } else if (n == "sheetProtection") {
      sheet.protection = read_protection(child);
    } else if (n == "protectedRanges") {
      auto ranges = read_protected_ranges(child);
      sheet.edit_ranges.insert(sheet.edit_ranges.end(), ranges.begin(), ranges.end());
    } else if (n == "conditionalFormatting") {
      auto cfs = read_conditional_formatting(child, ctx.dxfs, ctx.palette, ctx.report);
      for (auto& cf : cfs) sheet.cond_formats.push_back(std::move(cf));
    } else if (n == "extLst") {
      read_extensions(ctx, sheet, child);
    } else if (n == "tableParts") {
      if (auto t = read_table_parts(ctx, sheet, child, *rels); !t) return std::unexpected(std::move(t.error()));
    } else if (n == "hyperlinks") {
      read_hyperlinks(sheet, child, *rels);
    } else if (n == "mergeCells") {
      for (const auto& m : child.kids("mergeCell")) {
        auto ref = m.attr("ref");
        if (!ref) continue;
        if (auto r = RangeRef::parse(*ref); r && r->rows() * r->cols() > 1) sheet.merges.push_back(*r);
      }
    }
  }
  const float usual = sheet.default_row_height;
  sheet.rows.update(
      0, kRows - 1,
      [&](LineInfo& info) {
        if (!info.custom && info.size && std::fabs(*info.size - usual) <= 0.5f) info.size.reset();
      },
      model::features::LineMap::Gaps::Skip, true);
  if (auto c = read_comments(ctx, sheet, *rels); !c) return std::unexpected(std::move(c.error()));
  return sheet;
}

}  // namespace xlsx::sheet_read
