// One worksheet substream of a BIFF8 workbook: cells, formulas (own, shared, array),
// column and row settings and merged ranges.
#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "binary_codes.h"
#include "formula/printer.h"
#include "model/cell.h"
#include "model/store.h"
#include "xlsx/xls.h"

namespace xlsx::xls {

namespace {
namespace sheet_detail {

using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::CellError;
using core::value::Value;
using model::cell::Cell;
using model::features::LineInfo;
using model::style::StyleId;
using records::Cursor;

// Record numbers that worksheet() and record() match on; a type not listed here falls to the
// default case and is passed over.
enum : std::uint16_t {
  kBof = 0x0809, kEof = 0x000A, kNumber = 0x0203, kRk = 0x027E, kMulRk = 0x00BD, kLabelSst = 0x00FD,
  kLabel = 0x0204, kBoolErr = 0x0205, kBlank = 0x0201, kMulBlank = 0x00BE, kFormula = 0x0006, kString = 0x0207,
  kShrFmla = 0x04BC, kArray = 0x0221, kColInfo = 0x007D, kRow = 0x0208, kDefaultRowHeight = 0x0225,
  kMergeCells = 0x00E5, kNote = 0x001C, kMsoDrawing = 0x00EC, kHlink = 0x01B8, kCondFmt = 0x01B0,
  kCondFmt12 = 0x0879, kDval = 0x01B2, kSxView = 0x00B0, kTable = 0x0236,
  kFormula4 = 0x0406,  // the older record number, laid out as FORMULA in these files
};

// Zero-based, so a sheet has 256 columns. Rows need no such check because they are read as 16-bit
// numbers.
constexpr std::uint32_t kLastCol = 255;

// Packs a position into one number with the row in the upper half: row 2, column 3 gives
// 0x200000003. The formula maps and no_result all use it, so lookups must build their keys here
// too.
std::uint64_t key(std::uint32_t row, std::uint32_t col) { return (std::uint64_t{row} << 32) | col; }

// A NaN or an infinity is returned unchanged, so the caller has to look at bad before using the
// result.
double finite_or(double d, bool& bad) {
  bad = !std::isfinite(d);
  return d == 0 ? 0.0 : d;  // -0 becomes 0
}

// Cell values can't be NaN or infinite: both turn into the #NUM! error.
Value number(double d) {
  bool bad = false;
  double v = finite_or(d, bad);
  return bad ? Value(CellError::Num) : Value(v);
}

// Unpacks a number squeezed into 32 bits. Bit 1 chooses between a signed 30-bit integer and the
// top 30 bits of a double, and bit 0 divides by 100. For example 0xC0E7 has both bits set: shifted
// right by two it is 12345, and the result is 123.45.
Value rk_value(std::uint32_t rk) {
  double d;
  if (rk & 2) {
    // The cast to signed comes before the shift, so negative integers keep their sign.
    d = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    // The two flag bits are cleared and the lower half is zero: 0x3FF00000 becomes
    // 0x3FF0000000000000, which is 1.0.
    std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&d, &bits, 8);
  }
  if (rk & 1) d /= 100;
  return number(d);
}

// The field is in 256ths, is capped at 255 whole units and is cut down to whole pixels: 2304 is 9
// units, and trunc(2322 / 256 * 7) gives 63.
float col_width_px(std::uint16_t width) {
  if (width == 0) return 0.0f;
  double w = std::min(width / 256.0, 255.0);
  return static_cast<float>(std::trunc(((w * 256 + 18) / 256) * 7));
}

// The height is in twentieths of a point and the top bit is not part of it. A field of 300 is 15
// points, or 20 pixels; the cap of 409.5 points is 546 pixels.
float row_height_px(std::uint16_t field) {
  const std::uint16_t h = field & 0x7FFF;
  if (h == 0) return 0.0f;
  return static_cast<float>(std::min(h / 20.0, 409.5) * 4.0 / 3.0);
}

// Cells arrive mostly in row-major order: they are built into their band and handed to
// the store whole; one out of order goes through the store's single-cell path.
struct CellSink {
  explicit CellSink(model::sheet::Sheet& s) : sheet(s) {}
  model::sheet::Sheet& sheet;
  // Cells collected for one band but not yet in the store; code that reads sheet.cells directly
  // has to call flush() first.
  model::store::BandCells band;
  // Means something only while band holds cells.
  std::uint32_t band_no = 0;
  // The furthest position put so far, blank cells included. It is never moved back, so everything
  // at or before it takes the single-cell path.
  std::optional<CellRef> last;
  std::optional<CellRef> back_at;  // where band.back() stands

  // Hands the collected band to the store and starts an empty one. back_at must go too, since the
  // cell it stood for has left the band.
  void flush() {
    if (band.empty()) return;
    sheet.cells.set_band(band_no, std::move(band));
    band = {};
    back_at.reset();
  }

  void put(CellRef at, Cell cell) {
    // Equal positions count as out of order, so a second record for a cell comes here. The flush
    // goes first so that the earlier cell is in the store before this one is set.
    if (last && at <= *last) {
      flush();
      sheet.cells.set(at, std::move(cell));
      return;
    }
    last = at;
    if (cell.is_blank()) return;
    const std::uint32_t b = at.row / model::store::kBandRows;
    // Only one band is collected at a time, so the first cell of another band pushes out the
    // current one.
    if (!band.empty() && band_no != b) flush();
    if (band.empty()) band_no = b;
    band.add(at.row % model::store::kBandRows, at.col, std::move(cell));
    back_at = at;
  }

  // The last cell put can be changed while still in the band; for any other the band is flushed
  // and the store is asked. The result may be null, and the pointer should be used at once,
  // because the next put() or flush() can move the cell.
  Cell* get_mut(CellRef at) {
    if (back_at && *back_at == at) return &band.cells.back();
    flush();
    return sheet.cells.get_mut(at);
  }
};

}  // namespace sheet_detail
}  // namespace

namespace {

// The working state of one sheet.
struct SheetState {
  model::sheet::Sheet sheet;
  // Holds a reference to the sheet above, so it has to be declared after it. This is also why a
  // SheetState can't be copied: the copy's sink would still write to the first sheet.
  sheet_detail::CellSink sink{sheet};
  std::span<const model::style::StyleId> xf_styles;
  const Globals& globals;
  Budget& budget;
  ReadReport& report;
  // Cells dropped for lying past the last column, reported as one total at the end.
  std::uint64_t outside = 0;
  // Each distinct reason once, in the order first met; worksheet() writes one warning for each.
  std::vector<std::string_view> reasons;
  // Cells whose formula was refused, with the reason; they keep their cached results.
  std::vector<std::pair<core::addr::CellRef, std::string_view>> refused;
  // Formula cells whose cached result is not (yet) known: a text still to come, or a kind
  // the file does not define.
  std::unordered_set<std::uint64_t> no_result;
  // Formula cells that only name a master cell. They wait until all records are read, because the
  // formula they need comes in a later record.
  std::vector<Pending> pending;
  // Keyed by the formula cell that stood just before the shared formula's record, which is the
  // master the pending cells name.
  std::unordered_map<std::uint64_t, Parsed> shared_formulas;
  std::unordered_map<std::uint64_t, std::pair<core::addr::RangeRef, Parsed>> array_formulas;
  // SHRFMLA and ARRAY records belong to the formula cell before them, and this is how they find
  // it.
  std::optional<core::addr::CellRef> last_formula;
  // The formula cell whose text result is expected in a STRING record soon after it.
  std::optional<core::addr::CellRef> awaiting_string;
  model::style::StyleId awaiting_style = 0;
  std::vector<core::addr::CellRef>& formulas;  // cells given a formula other than a legacy array
  legacy::ArrayPlaces& read_whole;             // in those, what the file records as arrays
  std::vector<core::addr::RangeRef> arrays;    // the ranges of legacy arrays given their formula

  SheetState(std::string name, std::span<const model::style::StyleId> xfs, const Globals& g, Budget& b, ReadReport& r,
             std::vector<core::addr::CellRef>& f, legacy::ArrayPlaces& w)
      : sheet(model::sheet::Sheet::create(std::move(name))), xf_styles(xfs), globals(g), budget(b), report(r),
        formulas(f), read_whole(w) {}
  SheetState(const SheetState&) = delete;

  // An index past the end of the table falls back to style 0 instead of failing the import.
  model::style::StyleId style(std::uint16_t xf) const { return xf < xf_styles.size() ? xf_styles[xf] : 0; }

  // Only records the refusal and leaves the cell alone, so a cached value already put stays
  // visible.
  void refuse(core::addr::CellRef at, std::string_view why) {
    if (std::find(reasons.begin(), reasons.end(), why) == reasons.end()) reasons.push_back(why);
    refused.emplace_back(at, why);
  }

  // Stores a cell that has no formula. The order of the checks decides what is counted: cells
  // outside the grid and empty ones without a style return before the budget is charged.
  std::expected<void, IoError> put(std::uint32_t row, std::uint32_t col, std::uint16_t xf, core::value::Value v) {
    if (col > sheet_detail::kLastCol) {
      ++outside;
      return {};
    }
    const auto s = style(xf);
    if (v.is_empty() && s == 0) return {};
    if (auto r = budget.cell(); !r) return r;
    sink.put({row, col}, model::cell::Cell(std::move(v), {}, s));
    return {};
  }

  // Turns the file's tokens into a formula by decoding them to a tree, printing that tree as text
  // and parsing the text again. A failure at any step refuses the formula but is not an error for
  // the sheet. The row and column are those of the cell itself, so one shared formula can be
  // attached to many cells.
  void attach(std::uint32_t row, std::uint32_t col, const Parsed& p, std::optional<core::addr::RangeRef> array) {
    const core::addr::CellRef at{row, col};
    std::vector<const ::formula::ast::Expr::Node*> whole, picks;
    // The two node lists are wanted only for ordinary formulas; for an array formula null is
    // passed.
    auto tree = formula::decode(p.tokens, p.extra, row, col, globals.links, array ? nullptr : &whole,
                                array ? nullptr : &picks);
    if (!tree) {
      refuse(at, tree.error());
      return;
    }
    switch (formula::unevaluable(*tree, globals.macro_names)) {
      case formula::Unevaluable::Macro: refuse(at, "names that call macros"); return;
      case formula::Unevaluable::Missing: refuse(at, "functions Tallymor doesn't have"); return;
      case formula::Unevaluable::None: break;
    }
    std::string text;
    ::formula::printer::write_expr(text, *tree);
    // A one-cell array keeps its array evaluation, as it does in an xlsx workbook. Every
    // formula of the format is a legacy one.
    auto f = model::cell::Formula::create_at(text, at, array, true);
    if (!f->tree()) {
      refuse(at, "syntax Tallymor can't parse yet");
      return;
    }
    if (array) {
      arrays.push_back(*array);
    } else {
      // The lists point into the decoded tree, while the cell keeps the tree parsed from text, so
      // the places are carried over from one to the other. They are recorded only when both lists
      // could be matched. The local arrays here hides the member of that name.
      formulas.push_back(at);
      if (!whole.empty() || !picks.empty()) {
        auto arrays = legacy::places(*tree, whole, *f->tree());
        auto picking = legacy::places(*tree, picks, *f->tree());
        if (arrays && picking) read_whole.put(at, {std::move(*arrays), std::move(*picking)});
      }
    }
    // An existing cell keeps its cached value and style and just gains the formula.
    if (auto* cell = sink.get_mut(at)) {
      cell->formula = std::move(f);
      return;
    }
    // No cell is stored here, for instance because it was blank when put, so one is made now to
    // carry the formula.
    sink.put(at, model::cell::Cell(core::value::Value(), std::move(f), 0));
  }

  // A legacy array's other cells hand their cached values to its spill.
  void spread(const core::addr::RangeRef& range) {
    // Reads the store directly, so it must run after the last flush. If the anchor's formula was
    // refused, there is no array to spill and the other cells keep their values as plain ones.
    const model::cell::Cell* anchor = sheet.cells.get(range.start);
    if (!anchor || !anchor->formula || !anchor->formula->array()) return;
    // Positions are gathered first because the second loop removes cells, which must not happen
    // while iterating over them.
    std::vector<core::addr::CellRef> members;
    for (auto item : sheet.cells.iter_range(range))
      if (item.pos != range.start && !item.cell.formula) members.push_back(item.pos);
    std::vector<std::pair<core::addr::CellRef, core::value::Value>> cached;
    for (core::addr::CellRef at : members) {
      model::cell::Cell* c = sheet.cells.get_mut(at);
      if (!c || c->value.is_empty()) continue;
      // The value is moved out, leaving the cell empty. A styled cell stays for its style; one
      // with style 0 has nothing left to keep and is removed.
      cached.emplace_back(at, std::exchange(c->value, core::value::Value()));
      if (c->style == 0) sheet.cells.remove(at);
    }
    sheet.hold_file_spill(range, std::move(cached));
  }
};

}  // namespace

// Expects the cursor at the length field and uses up the rest of the record. The length covers
// only the tokens and what follows is kept as extra: a length of 5 with 12 bytes left gives 5
// token bytes and 7 extra ones.
std::expected<Parsed, IoError> parsed(records::Cursor& c) {
  auto cce = c.u16();
  if (!cce) return std::unexpected(std::move(cce.error()));
  // Without this check the iterators below could run past the end of the copied bytes.
  if (c.remaining() < *cce) return std::unexpected(invalid("formula runs past the end of its record"));
  Parsed p;
  std::vector<std::uint8_t> all = c.rest();
  p.tokens.assign(all.begin(), all.begin() + *cce);
  p.extra.assign(all.begin() + *cce, all.end());
  return p;
}

namespace {
namespace sheet_detail {

// Returns the error from the enclosing function; the do-while makes it a single statement that is
// fine in an unbraced if.
#define XLS_TRY(expr)                                       \
  do {                                                      \
    if (auto r_ = (expr); !r_) return std::unexpected(std::move(r_.error())); \
  } while (0)
// Expands to several statements that declare both var and var_r, so it needs a scope of its own:
// each case using it has braces, and it can't be the body of an unbraced if.
#define XLS_GET(var, expr)                                    \
  auto var##_r = (expr);                                      \
  if (!var##_r) return std::unexpected(std::move(var##_r.error())); \
  auto var = *var##_r

// Handles the records that hold values without formulas. Each starts with row and column; the
// style index follows, once for a single cell and once per cell in the MUL records.
std::expected<void, IoError> cell_record(SheetState& st, const records::Record& rec) {
  Cursor c(rec);
  switch (rec.type) {
    case kNumber: {
      XLS_GET(row, c.u16());
      XLS_GET(col, c.u16());
      XLS_GET(xf, c.u16());
      XLS_GET(d, c.f64());
      return st.put(row, col, xf, number(d));
    }
    case kRk: {
      XLS_GET(row, c.u16());
      XLS_GET(col, c.u16());
      XLS_GET(xf, c.u16());
      XLS_GET(rk, c.u32());
      return st.put(row, col, xf, rk_value(rk));
    }
    case kMulRk: {
      XLS_GET(row, c.u16());
      XLS_GET(col, c.u16());
      const std::size_t rem = c.remaining();
      // The cell count comes from the record's length: six bytes a cell, less two bytes at the end
      // that are not read. With 20 bytes left, (20 - 2) / 6 gives 3 cells.
      const std::size_t n = rem >= 2 ? (rem - 2) / 6 : 0;
      std::uint32_t at = col;
      for (std::size_t i = 0; i < n; ++i) {
        XLS_GET(xf, c.u16());
        XLS_GET(rk, c.u32());
        XLS_TRY(st.put(row, at, xf, rk_value(rk)));
        // Holds the column within 16 bits; put() counts whatever lies past column 255 as outside.
        if (at < 65'535) ++at;
      }
      return {};
    }
    case kLabelSst: {
      XLS_GET(row, c.u16());
      XLS_GET(col, c.u16());
      XLS_GET(xf, c.u16());
      XLS_GET(idx, c.u32());
      // A bad index costs only this cell: it is dropped with a warning and the import goes on.
      if (idx >= st.globals.shared.size()) {
        st.report.warn("Some cells refer to missing shared strings and were left empty.");
        return {};
      }
      return st.put(row, col, xf, Value(st.globals.shared[idx]));
    }
    case kLabel: {
      XLS_GET(row, c.u16());
      XLS_GET(col, c.u16());
      XLS_GET(xf, c.u16());
      XLS_GET(text, c.string());
      XLS_TRY(st.budget.text(text.size()));
      return st.put(row, col, xf, Value(text));
    }
    case kBoolErr: {
      XLS_GET(row, c.u16());
      XLS_GET(col, c.u16());
      XLS_GET(xf, c.u16());
      XLS_GET(v, c.u8());
      XLS_GET(flag, c.u8());
      // The flag says how to read v: as an error code when it is set, otherwise as TRUE or FALSE.
      return st.put(row, col, xf, flag ? Value(formula::cell_error(v)) : Value(v != 0));
    }
    case kBlank: {
      XLS_GET(row, c.u16());
      XLS_GET(col, c.u16());
      XLS_GET(xf, c.u16());
      return st.put(row, col, xf, Value());
    }
    case kMulBlank: {
      XLS_GET(row, c.u16());
      XLS_GET(col, c.u16());
      const std::size_t rem = c.remaining();
      // One cell takes two bytes and two more close the record, so less than four holds none. The
      // test also keeps the subtraction below from wrapping.
      if (rem < 4) return {};
      const std::size_t n = (rem - 2) / 2;
      std::uint32_t at = col;
      for (std::size_t i = 0; i < n; ++i) {
        XLS_GET(xf, c.u16());
        XLS_TRY(st.put(row, at, xf, Value()));
        if (at < 65'535) ++at;
      }
      return {};
    }
    default: return {};
  }
}

// Stores the cached result first and then attaches the formula to that cell, so a refused formula
// still leaves its last value behind.
std::expected<void, IoError> formula_record(SheetState& st, const records::Record& rec) {
  Cursor c(rec);
  XLS_GET(row, c.u16());
  XLS_GET(col, c.u16());
  XLS_GET(xf, c.u16());
  XLS_GET(lo, c.u32());
  XLS_GET(hi, c.u32());
  XLS_TRY(c.u16());
  XLS_TRY(c.skip(4));
  XLS_GET(p, parsed(c));
  Value v;
  bool string_kind = false, known = true;
  // The result field is normally a double. An upper 16 bits of 0xFFFF would make it a NaN, so that
  // pattern marks a result of another kind instead.
  if ((hi >> 16) != 0xFFFF) {
    std::uint64_t bits = (std::uint64_t{hi} << 32) | lo;
    double d;
    std::memcpy(&d, &bits, 8);
    v = number(d);
  } else {
    // Byte 0 gives the kind and byte 2 the value: lo = 0x00010001 is kind 1 with b2 = 1, which is
    // TRUE.
    const std::uint8_t kind = lo & 0xFF, b2 = (lo >> 16) & 0xFF;
    switch (kind) {
      // The text itself isn't here; it comes in a STRING record, and until then the cell has no
      // result.
      case 0: string_kind = true; break;
      case 1: v = Value(b2 != 0); break;
      case 2: v = Value(formula::cell_error(b2)); break;
      // An empty text is complete as it stands, so no STRING record is awaited.
      case 3: v = Value(std::string_view()); break;
      default: known = false; break;
    }
  }
  if (col > kLastCol) {
    ++st.outside;
    return {};
  }
  XLS_TRY(st.budget.cell());
  const CellRef at{row, col};
  st.sink.put(at, Cell(std::move(v), {}, st.style(xf)));
  st.last_formula = at;
  if (string_kind) {
    st.awaiting_string = at;
    st.awaiting_style = st.style(xf);
  }
  // Erased again when the text arrives. What is left at the end lets worksheet() tell how many
  // refused formulas have no value at all.
  if (string_kind || !known) st.no_result.insert(key(row, col));
  // Five bytes starting with 0x01 are a pointer to a master cell, not a formula: 01 02 00 03 00
  // names row 2, column 3. The formula itself comes in a later record, so the cell is put aside.
  if (p.tokens.size() == 5 && p.tokens[0] == 0x01) {
    const std::uint32_t mr = binary::le16(p.tokens.data() + 1);
    const std::uint32_t mc = binary::le16(p.tokens.data() + 3);
    st.pending.push_back({row, col, mr, mc});
  } else {
    st.attach(row, col, p, std::nullopt);
  }
  return {};
}

std::expected<void, IoError> col_info(SheetState& st, const records::Record& rec) {
  Cursor c(rec);
  XLS_GET(first, c.u16());
  XLS_GET(last, c.u16());
  XLS_GET(width, c.u16());
  XLS_GET(xf, c.u16());
  XLS_GET(flags, c.u16());
  if (first > kLastCol) return {};
  // A range reaching past the grid is cut at column 255 and the rest of it still applies.
  const std::uint32_t end = std::min<std::uint32_t>(last, kLastCol);
  if (end < first) return {};
  LineInfo info;
  const float px = col_width_px(width);
  // A width equal to the sheet's default is left unset unless flag 0x2 asks for it.
  if ((flags & 0x2) || px != st.sheet.default_col_width) info.size = px;
  info.hidden = (flags & 0x1) != 0;
  info.outline = static_cast<std::uint8_t>((flags >> 8) & 0x7);
  info.collapsed = (flags & 0x1000) != 0;
  if (xf < st.xf_styles.size() && st.xf_styles[xf] != 0) info.style = st.xf_styles[xf];
  // Settings that are all at their defaults are not stored.
  if (info != LineInfo{}) st.sheet.cols.assign(first, end, info);
  return {};
}

// The height is compared with the default known at this moment, so a DEFAULTROWHEIGHT record
// affects only the rows read after it.
std::expected<void, IoError> row_info(SheetState& st, const records::Record& rec) {
  Cursor c(rec);
  XLS_GET(row, c.u16());
  XLS_TRY(c.skip(4));
  XLS_GET(height, c.u16());
  XLS_TRY(c.skip(4));
  XLS_GET(flags, c.u32());
  LineInfo info;
  const float px = row_height_px(height);
  // Flag 0x40 keeps the height even when it equals the default; otherwise a difference of up to
  // half a pixel counts as equal.
  if ((flags & 0x40) || std::fabs(px - st.sheet.default_row_height) > 0.5f) info.size = px;
  info.hidden = (flags & 0x20) != 0;
  info.custom = (flags & 0x40) != 0;
  info.outline = static_cast<std::uint8_t>(flags & 0x7);
  info.collapsed = (flags & 0x10) != 0;
  // The style index sits in bits 16 to 27 and counts only when flag 0x80 is set: flags of
  // 0x000F0080 give index 15.
  if (flags & 0x80) {
    const std::uint32_t xf = (flags >> 16) & 0xFFF;
    if (xf < st.xf_styles.size() && st.xf_styles[xf] != 0) info.style = st.xf_styles[xf];
  }
  if (info != LineInfo{}) st.sheet.rows.set(row, info);
  return {};
}

std::expected<void, IoError> merge_cells(SheetState& st, const records::Record& rec) {
  Cursor c(rec);
  XLS_GET(count, c.u16());
  // Each range takes eight bytes, so a count larger than the record can hold is cut to what is
  // there.
  const std::size_t n = std::min<std::size_t>(count, c.remaining() / 8);
  for (std::size_t i = 0; i < n; ++i) {
    XLS_GET(r1, c.u16());
    XLS_GET(r2, c.u16());
    XLS_GET(c1, c.u16());
    XLS_GET(c2, c.u16());
    // Reversed ranges and ones past the last column are skipped whole, not trimmed.
    if (r2 < r1 || c2 < c1 || c2 > kLastCol) continue;
    if (st.sheet.merges.size() >= kMaxMerges)
      return std::unexpected(IoError::too_large("XLS: too many merged ranges"));
    // A range of one cell merges nothing.
    if (r1 == r2 && c1 == c2) continue;
    st.sheet.merges.push_back(RangeRef{{r1, c1}, {r2, c2}});
  }
  return {};
}

// Sends a record to its handler. Several cases depend on what earlier records left in the state,
// so records must arrive in file order.
std::expected<void, IoError> record(SheetState& st, const records::Record& rec) {
  switch (rec.type) {
    case kNumber: case kRk: case kMulRk: case kLabelSst: case kLabel: case kBoolErr: case kBlank: case kMulBlank:
      return cell_record(st, rec);
    case kFormula: case kFormula4: return formula_record(st, rec);
    case kString: {
      // A STRING record that no formula is waiting for is ignored.
      if (!st.awaiting_string) return {};
      Cursor c(rec);
      XLS_GET(text, c.string());
      XLS_TRY(st.budget.text(text.size()));
      const CellRef at = *st.awaiting_string;
      // The cell may hold no formula yet (shared, refused): the text is its value all the same.
      if (Cell* cell = st.sink.get_mut(at)) cell->value = Value(text);
      else st.sink.put(at, Cell(Value(text), {}, st.awaiting_style));
      // The result is now known, and clearing the wait below keeps a second STRING record from
      // overwriting it.
      st.no_result.erase(key(at.row, at.col));
      st.awaiting_string.reset();
      return {};
    }
    case kShrFmla: {
      Cursor c(rec);
      XLS_TRY(c.skip(8));
      XLS_GET(p, parsed(c));
      // The eight bytes skipped above are not needed to find the members, since each member cell
      // names its master itself.
      if (st.last_formula) st.shared_formulas[key(st.last_formula->row, st.last_formula->col)] = std::move(p);
      return {};
    }
    case kArray: {
      Cursor c(rec);
      XLS_GET(r1, c.u16());
      XLS_GET(r2, c.u16());
      XLS_GET(c1, c.u8());
      XLS_GET(c2, c.u8());
      XLS_TRY(c.skip(6));
      XLS_GET(p, parsed(c));
      if (st.last_formula) {
        // The larger of each pair becomes the end, so a reversed range can't be built: rows 5 and
        // 3 give a range of row 5 alone.
        RangeRef range{{r1, c1}, {std::max(r1, r2), static_cast<std::uint32_t>(std::max(c1, c2))}};
        st.array_formulas[key(st.last_formula->row, st.last_formula->col)] = {range, std::move(p)};
      }
      return {};
    }
    case kColInfo: return col_info(st, rec);
    case kRow: return row_info(st, rec);
    case kDefaultRowHeight: {
      Cursor c(rec);
      XLS_GET(flags, c.u16());
      XLS_GET(height, c.u16());
      // Flag 0x2 or a height of zero leaves the default as it was.
      if (!(flags & 0x2) && height != 0) st.sheet.default_row_height = row_height_px(height);
      return {};
    }
    case kMergeCells: return merge_cells(st, rec);
    case kNote: st.report.warn("Cell comments in .xls files are not imported yet."); return {};
    case kMsoDrawing: st.report.warn("Pictures, charts and shapes in .xls files are not imported yet."); return {};
    case kHlink: st.report.warn("Hyperlinks in .xls files are not imported yet."); return {};
    case kCondFmt: case kCondFmt12:
      st.report.warn("Conditional formatting in .xls files is not imported yet.");
      return {};
    case kDval: st.report.warn("Data validation in .xls files is not imported yet."); return {};
    case kSxView: st.report.warn("PivotTables in .xls files are not imported yet; their values were kept."); return {};
    case kTable: st.report.warn("What-if data tables are not supported; their values were kept."); return {};
    default: return {};
  }
}

}  // namespace sheet_detail
}  // namespace

// Reads one sheet in two passes: all records in order first, then the formulas that had to wait
// for their master. It returns nullopt, not an error, for a substream that isn't a BIFF8
// worksheet. The budget, report, formulas and read_whole belong to the caller and are added to.
std::expected<std::optional<model::sheet::Sheet>, IoError> worksheet(Bytes stream, const BoundSheet& bound,
                                                                     std::string_view name, const Globals& globals,
                                                                     std::span<const model::style::StyleId> xf_styles,
                                                                     Budget& budget, ReadReport& report,
                                                                     std::vector<core::addr::CellRef>& formulas,
                                                                     legacy::ArrayPlaces& read_whole) {
  using namespace sheet_detail;
  if (bound.pos >= stream.size())
    return std::unexpected(invalid("sheet '" + bound.name + "' points outside the Workbook stream"));
  records::Records rs(stream, bound.pos);
  records::Record rec;
  XLS_GET(got, rs.next_into(rec));
  if (!got) return std::unexpected(invalid("missing sheet substream"));
  if (rec.type != kBof) return std::unexpected(invalid("a substream does not start with a BOF record"));
  {
    Cursor c(rec);
    XLS_GET(version, c.u16());
    XLS_GET(type, c.u16());
    // 0x0010 is the worksheet type and 0x0600 the BIFF8 version; charts, macro sheets and older
    // layouts end here.
    if (type != 0x0010 || version != 0x0600) return std::nullopt;
  }
  SheetState st(std::string(name), xf_styles, globals, budget, report, formulas, read_whole);
  // Counts open BOF records. Substreams can be nested, as with an embedded chart, and their
  // records must not be taken for the sheet's own.
  std::size_t depth = 1;
  for (;;) {
    XLS_GET(more, rs.next_into(rec));
    // A stream that ends without the closing EOF record is accepted with what was read.
    if (!more) break;
    // Charged before the depth is looked at, so records in nested substreams count towards the
    // limit too.
    XLS_TRY(budget.record());
    if (rec.type == kBof) {
      ++depth;
      continue;
    }
    if (rec.type == kEof) {
      if (depth == 1) break;
      --depth;
      continue;
    }
    if (depth >= 2) continue;
    // Only these types may stand between a formula and its text. Any other record ends the wait,
    // so a stray STRING later on can't overwrite an old cell.
    if (rec.type != kString && rec.type != kArray && rec.type != kTable && rec.type != kShrFmla)
      st.awaiting_string.reset();
    XLS_TRY(record(st, rec));
  }
  st.sink.flush();
  for (const Pending& p : st.pending) {
    const std::uint64_t master = key(p.master_row, p.master_col);
    // Arrays are looked up first. Only the master gets the array formula; the other cells keep
    // their cached values until spread() collects them.
    if (auto a = st.array_formulas.find(master); a != st.array_formulas.end()) {
      if (p.row == p.master_row && p.col == p.master_col) st.attach(p.row, p.col, a->second.second, a->second.first);
    } else if (auto s = st.shared_formulas.find(master); s != st.shared_formulas.end()) {
      // Decoded anew for each cell, so relative references come out right for its own position.
      st.attach(p.row, p.col, s->second, std::nullopt);
    } else {
      st.refuse({p.row, p.col}, "a shared formula that is missing from the file");
    }
  }
  // The attached formulas may have put new cells, and spread() and the returned sheet see only
  // what is in the store.
  st.sink.flush();
  for (const RangeRef& r : st.arrays) st.spread(r);
  if (st.outside > 0) report.warn(std::to_string(st.outside) + " cells outside the grid were skipped.");
  for (std::string_view why : st.reasons) {
    // Of the cells refused for this reason, counts those whose result never became known. With 10
    // refused and 2 of them in no_result, the warning says the saved results were kept except 2.
    std::uint64_t lost = 0;
    for (const auto& [at, w] : st.refused)
      if (w == why && st.no_result.contains(key(at.row, at.col))) ++lost;
    std::string line = "Some formulas use " + std::string(why) + "; their saved results were kept as values";
    if (lost > 0) line += ", except " + std::to_string(lost) + " that the file does not hold (those cells were left empty)";
    report.warn(line + ".");
  }
  return std::optional<model::sheet::Sheet>(std::move(st.sheet));
}

#undef XLS_GET
#undef XLS_TRY

}  // namespace xlsx::xls
