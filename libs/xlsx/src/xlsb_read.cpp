// Binary workbook import: the package walk, the workbook part, the shared strings and
// the worksheets, data only.
#include <bit>
#include <cmath>

#include "band_sink.h"

#include "binary_codes.h"
#include "xlsx/import_limits.h"
#include "xlsx/read.h"
#include "xlsx/xlsb.h"

namespace xlsx::xlsb {

namespace {

using core::value::CellError;
using core::value::Value;

constexpr std::string_view kDataOnly =
    "XLSB data-only import: formulas become their saved results and will not recalculate. Formatting, charts, "
    "images, macros and other features are not imported; dates, currency and percentages may display as numbers. "
    "Save a new .xlsx file; XLSB saving is not supported.";
constexpr std::string_view kModuleSheets = "XLSB module sheets were skipped.";
constexpr std::string_view kOtherSheets = "XLSB non-worksheet sheets were skipped.";
constexpr std::string_view kBadMerges = "Invalid XLSB merged ranges were skipped.";
constexpr std::string_view kDamaged = "Damaged XLSB records were skipped; the cells or texts they held are left empty.";
constexpr std::string_view kRenamed = "Some XLSB sheet names were shortened or renamed to valid, unique XLSX sheet names.";
constexpr const char* kTextLimit = "XLSB decoded text exceeds 256 MiB";

// check_type compares against this same text to decide whether the macro-enabled type is
// acceptable, so the two must change together.
constexpr std::string_view kWorkbookType = "application/vnd.ms-excel.main";
constexpr std::string_view kStringsType = "application/vnd.ms-excel.sharedStrings";
constexpr std::string_view kSheetType = "application/vnd.ms-excel.worksheet";

// Counted per sheet, unlike the text and cell totals, which run across the whole workbook.
constexpr std::size_t kMaxMerges = 100'000;

// Record types.
enum : std::uint16_t {
  // The numbering is relied on: is_cell tests the run from kCellBlank to kFmlaError, and
  // cell_value tests kFmlaString to kFmlaError for records with a formula tail. kCellRString lies
  // outside the run and is tested by itself.
  kRowHdr = 0,
  kCellBlank = 1,
  kCellRk = 2,
  kCellError = 3,
  kCellBool = 4,
  kCellReal = 5,
  kCellSt = 6,
  kCellIsst = 7,
  kFmlaString = 8,
  kFmlaNum = 9,
  kFmlaBool = 10,
  kFmlaError = 11,
  kSstItem = 19,
  kCellRString = 62,
  kBeginSheet = 129,
  kEndSheet = 130,
  kBeginBook = 131,
  kEndBook = 132,
  kBeginBundleShs = 143,
  kEndBundleShs = 144,
  kBeginSheetData = 145,
  kEndSheetData = 146,
  kWbProp = 153,
  kBundleSh = 156,
  kBeginSst = 159,
  kEndSst = 160,
  kMergeCell = 176,
};

// Both macros return the error from the enclosing function, which must itself return a
// std::expected holding an IoError.
#define TRY(expr)                                                 \
  if (auto tried_ = (expr); !tried_) return std::unexpected(std::move(tried_.error()))
// Declares two names, var and var_r, in the current scope. It therefore cannot be the body of an
// unbraced if, the same var cannot be used twice in one scope, and a switch case that uses it
// needs its own braces.
#define TRY_SET(var, expr)                                        \
  auto var##_r = (expr);                                          \
  if (!var##_r) return std::unexpected(std::move(var##_r.error())); \
  auto var = std::move(*var##_r)

// Adds to the text total of the whole import. A sum that wraps comes out smaller than the old
// total and is pinned to UINT64_MAX, so it still fails the limit.
std::expected<void, IoError> add_text(Totals& t, std::size_t bytes) {
  t.text = t.text + bytes < t.text ? UINT64_MAX : t.text + bytes;
  if (t.text > import::kMaxTextBytes) return std::unexpected(IoError::too_large(kTextLimit));
  return {};
}

using binary::error_code;

// Bit 1 marks an integer held in the upper 30 bits, and bit 0 a division by 100. 49383 is 12345 *
// 4 + 3, which gives 12345 / 100 = 123.45. With bit 1 clear, the upper 30 bits become the top of a
// double and the rest is zero: 0x3FF00000 gives 1.0 and 0x3FF00001 gives 0.01.
double rk_number(std::uint32_t v) {
  double d;
  // The cast to a signed type comes before the shift so that negative numbers keep their sign:
  // 0xFFFFFFFE becomes -2, and the shift makes it -1.
  if (v & 2) d = static_cast<double>(static_cast<std::int32_t>(v) >> 2);
  else d = std::bit_cast<double>(static_cast<std::uint64_t>(v & 0xFFFFFFFCu) << 32);
  if (v & 1) d /= 100;
  return d;
}

bool is_cell(std::uint16_t t) { return (t >= kCellBlank && t <= kFmlaError) || t == kCellRString; }

// The value of a cell record after its column; none for a blank cell. Errors other than
// the too-large kind mean the record is damaged.
std::expected<std::optional<Value>, IoError> cell_value(std::uint16_t type, Bytes& b,
                                                        std::span<const core::value::Text> strings, ReadReport& report) {
  // The caller has read the column already; the four bytes after it are not used. From here each
  // case consumes its own value, the formula tail is stepped over, and done() then demands that
  // nothing is left.
  TRY(b.skip(4));
  Value value;
  switch (type) {
    case kCellBlank: break;
    case kCellRk: {
      TRY_SET(v, b.u32());
      double d = rk_number(v);
      // An RK value can decode to infinity: 0x7FF00000 sets all exponent bits and no others.
      if (!std::isfinite(d)) return std::unexpected(invalid("nonfinite RK number"));
      value = Value(d);
      break;
    }
    case kCellReal:
    case kFmlaNum: {
      TRY_SET(d, b.f64());
      if (!std::isfinite(d)) return std::unexpected(invalid("nonfinite numeric value"));
      value = Value(d);
      break;
    }
    case kCellBool:
    case kFmlaBool: {
      TRY_SET(v, b.u8());
      if (v > 1) return std::unexpected(invalid("invalid boolean value"));
      value = Value(v == 1);
      break;
    }
    case kCellError:
    case kFmlaError: {
      TRY_SET(v, b.u8());
      auto e = error_code(v);
      if (!e) return std::unexpected(invalid("unknown cell error code"));
      value = Value(*e);
      break;
    }
    case kCellSt:
    case kFmlaString:
    case kCellRString: {
      bool cut = false;
      // The rich form has a flag byte before the text and may have formatting runs after it; the
      // other two types are plain text. Text over the cell limit is shortened with a warning, not
      // refused.
      TRY_SET(text, type == kCellRString ? rich_string(b, cut) : b.cell_text(cut));
      if (cut) report.warn(import::kCutTextWarning);
      value = Value(std::string_view(text));
      break;
    }
    case kCellIsst: {
      TRY_SET(index, b.u32());
      // Without a shared-string part the span is empty, so every index fails here. The error is
      // not of the too-large kind, so the worksheet loses this cell and goes on.
      if (index >= strings.size()) return std::unexpected(invalid("shared-string index is out of bounds"));
      value = Value(strings[index]);
      break;
    }
    default: break;
  }
  // Formula records carry their saved result first. The formula behind it is measured and stepped
  // over, never evaluated: two bytes, a length and that many token bytes, then a second length and
  // its bytes. A kFmlaNum record with 5 token bytes and no extra data has 4 + 8 + 2 + 4 + 5 + 4 =
  // 27 bytes after its column.
  if (type >= kFmlaString && type <= kFmlaError) {
    TRY(b.skip(2));
    TRY_SET(cce, b.u32());
    if (cce < 1 || cce > 16'384) return std::unexpected(invalid("invalid formula token length"));
    TRY(b.skip(cce));
    TRY_SET(cb, b.u32());
    TRY(b.skip(cb));
  }
  // Checked before the blank case returns, so a blank cell with surplus bytes also counts as
  // damaged.
  TRY(b.done());
  if (type == kCellBlank) return std::optional<Value>();
  return std::optional<Value>(std::move(value));
}

// The row header's fields after the row number: style, height, flags and column spans.
bool row_tail(Bytes& b) {
  // Returns a plain bool because the caller merely warns. Nine fixed bytes come first, then a
  // count of at most 16 and 8 bytes for each span: two spans make 9 + 4 + 16 = 29 bytes.
  if (!b.skip(9)) return false;
  auto spans = b.u32();
  if (!spans || *spans > 16) return false;
  return b.skip(static_cast<std::size_t>(*spans) * 8) && b.done();
}

}  // namespace

// Walks the workbook part once, stores the date system in wb and returns the sheets in file order.
// The sheets themselves are not loaded: read_xlsb does that by matching each rel_id to a
// relationship. Record types not handled here are ignored.
std::expected<std::vector<SheetInfo>, IoError> workbook(Part bytes, model::workbook::Workbook& wb, ReadReport& report) {
  Records recs(bytes);
  TRY_SET(first, recs.next(report));
  if (!first || first->type != kBeginBook || !first->payload.empty())
    return std::unexpected(invalid("missing part begin record"));
  // list_seen stays set once the list has begun, so a second list is refused; inside is true
  // between its begin and end records.
  bool list_seen = false, inside = false;
  std::vector<SheetInfo> sheets;
  for (;;) {
    TRY_SET(rec, recs.next(report));
    if (!rec) return std::unexpected(invalid("missing workbook end record"));
    Bytes b(rec->payload);
    switch (rec->type) {
      case kBeginBundleShs:
        if (list_seen) return std::unexpected(invalid("duplicate worksheet list"));
        TRY(b.done());
        list_seen = inside = true;
        break;
      case kEndBundleShs:
        if (!inside) return std::unexpected(invalid("unexpected worksheet list end"));
        TRY(b.done());
        inside = false;
        break;
      case kWbProp: {
        // Only the date-system flag is used: the theme version and code name after it
        // may be shorter or longer than they should be.
        auto flags = b.u32();
        // Fewer than four bytes leave wb.date_system unchanged, and the import goes on.
        if (!flags) {
          report.warn(kDamaged);
          break;
        }
        wb.date_system = (*flags & 1) ? core::date::DateSystem::D1904 : core::date::DateSystem::D1900;
        break;
      }
      case kBundleSh: {
        if (!inside) return std::unexpected(invalid("worksheet outside the worksheet list"));
        // Entries that read_xlsb later skips, such as module sheets, count towards this limit too.
        if (sheets.size() >= model::workbook::kMaxSheets)
          return std::unexpected(IoError::too_large(std::string(model::workbook::kTooManySheets)));
        TRY_SET(state, b.u32());
        // Leaves 0, 1 and 2, which read_xlsb maps to visible, hidden and very hidden.
        if (state >= 3) return std::unexpected(invalid("invalid sheet visibility"));
        TRY_SET(tab, b.u32());
        if (tab < 1 || tab > 65'535) return std::unexpected(invalid("invalid worksheet ID"));
        // The relationship ID may be null, and read_xlsb decides whether that is allowed. The name
        // may not, so the optional it comes in holds a value whenever the call succeeds.
        TRY_SET(rel, b.string(255, true));
        TRY_SET(name, b.string(31, false));
        TRY(b.done());
        sheets.push_back(SheetInfo{std::move(*name), std::move(rel), static_cast<std::uint8_t>(state)});
        break;
      }
      case kEndBook:
        // The end record is accepted after one complete list. An empty list passes here, and
        // read_xlsb then fails for want of worksheets.
        if (!list_seen || inside) return std::unexpected(invalid("incomplete worksheet list"));
        TRY(recs.end(rec->payload.size(), report));
        return sheets;
      default: break;
    }
  }
}

// Builds the table that kCellIsst cells index by position, so the order and number of items must
// be kept exactly, even when an item cannot be read.
std::expected<std::vector<core::value::Text>, IoError> shared_strings(Part bytes, Totals& totals, ReadReport& report) {
  Records recs(bytes);
  TRY_SET(first, recs.next(report));
  if (!first || first->type != kBeginSst) return std::unexpected(invalid("missing shared-string begin record"));
  Bytes head(first->payload);
  TRY_SET(total, head.u32());
  TRY_SET(unique, head.u32());
  TRY(head.done());
  if (total < unique || unique > import::kMaxUniqueStrings)
    return std::unexpected(IoError::too_large("invalid or oversized shared-string count"));
  // The smallest item is one type byte, one size byte, one flag byte and a four-byte length: the 7
  // used to bound the reservation below.
  std::vector<core::value::Text> table;
  // An item takes at least 7 bytes: a count the part cannot hold reserves nothing more.
  table.reserve(std::min<std::size_t>(unique, recs.remaining() / 7));
  for (;;) {
    TRY_SET(rec, recs.next(report));
    if (!rec) return std::unexpected(invalid("missing shared-string end record"));
    if (rec->type == kSstItem) {
      // Stops the table growing past the declared count. Too few items are caught at the end
      // record.
      if (table.size() >= unique) return std::unexpected(invalid("too many shared-string items"));
      // A damaged item stays in the table as an empty text so later indexes hold.
      Bytes b(rec->payload);
      bool cut = false;
      auto text = rich_string(b, cut);
      // Leftover bytes turn a readable text into a damaged one. The message is not shown, as the
      // next step replaces the error with an empty string.
      if (text && !b.done()) text = std::unexpected(invalid("unexpected bytes after record payload"));
      if (!text) {
        report.warn(kDamaged);
        text = std::string();
      }
      if (cut) report.warn(import::kCutTextWarning);
      // Charged once per table item, however many cells refer to it. Going over the limit ends the
      // import, unlike damage to an item.
      TRY(add_text(totals, text->size()));
      table.emplace_back(*text);
    } else if (rec->type == kEndSst) {
      TRY(recs.end(rec->payload.size(), report));
      if (table.size() != unique) return std::unexpected(invalid("shared-string count does not match records"));
      return table;
    } else {
      // Stricter than the workbook and worksheet walks, which ignore record types they do not
      // handle.
      return std::unexpected(invalid("unexpected shared-string record"));
    }
  }
}

std::expected<model::sheet::Sheet, IoError> worksheet(Part bytes, std::string name,
                                                      std::span<const core::value::Text> strings, Totals& totals,
                                                      ReadReport& report) {
  // The walk expects a begin record, one block of sheet data holding rows and their cells, and an
  // end record. Rows and columns must ascend, and a break in that order ends the import. A damaged
  // cell value costs just that cell. Totals come in from the caller, so the limits span all
  // worksheets.
  Records recs(bytes);
  TRY_SET(first, recs.next(report));
  if (!first || first->type != kBeginSheet || !first->payload.empty())
    return std::unexpected(invalid("missing part begin record"));
  model::sheet::Sheet sheet = model::sheet::Sheet::create(std::move(name));
  detail::BandSink sink(sheet);
  // row_open and col_seen tell whether row and prev_col hold real values yet. Both start at 0, so
  // without the flags a first row 0 or column 0 would look like a repeat.
  bool data_seen = false, inside = false, row_open = false, col_seen = false;
  std::uint32_t row = 0, prev_col = 0;
  for (;;) {
    TRY_SET(rec, recs.next(report));
    if (!rec) return std::unexpected(invalid("missing worksheet end record"));
    Bytes b(rec->payload);
    const std::uint16_t type = rec->type;
    if (is_cell(type)) {
      if (!inside) return std::unexpected(invalid("cell outside worksheet data"));
      if (!row_open) return std::unexpected(invalid("cell before row header"));
      auto col_r = b.u32();
      // With no column to go by, the record is passed over and the column order is left as it was.
      if (!col_r) {
        report.warn(kDamaged);
        continue;
      }
      const std::uint32_t col = *col_r;
      // Columns run from 0 to 16,383 and must rise strictly within a row, so a repeated column is
      // refused too.
      if (col >= 16'384 || (col_seen && col <= prev_col))
        return std::unexpected(invalid("column is out of bounds or unordered"));
      std::optional<Value> value;
      if (auto r = cell_value(type, b, strings, report)) {
        value = std::move(*r);
      } else {
        // A limit that was exceeded must stop the import; reporting it as damage would let the
        // reading go on.
        if (r.error().kind == IoError::Kind::TooLarge) return std::unexpected(std::move(r.error()));
        // The record is damaged: only its cell is lost.
        report.warn(kDamaged);
      }
      // Shared strings were charged when their table was loaded. Text stored in the cell itself,
      // including a formula's saved text, is charged here.
      if (value && value->is_text() && type != kCellIsst) {
        TRY(add_text(totals, value->as_text().size()));
      }
      if (value) {
        // Blank and damaged cells have no value, so they neither count nor reach the sink. The
        // total runs across all worksheets.
        if (++totals.cells > import::kMaxCells) return std::unexpected(IoError::too_large(std::string(model::workbook::kTooManyCells)));
        sink.put(core::addr::CellRef{row, col}, model::cell::Cell(std::move(*value)));
      }
      // Damaged and blank cells move the column on as well, so a later record cannot reuse their
      // position.
      col_seen = true;
      prev_col = col;
      continue;
    }
    switch (type) {
      case kBeginSheetData:
        if (data_seen) return std::unexpected(invalid("duplicate worksheet data"));
        TRY(b.done());
        data_seen = inside = true;
        break;
      case kEndSheetData:
        if (!inside) return std::unexpected(invalid("unexpected worksheet data end"));
        TRY(b.done());
        inside = false;
        break;
      case kRowHdr: {
        if (!inside) return std::unexpected(invalid("row outside worksheet data"));
        TRY_SET(rw, b.u32());
        // Row numbers run from 0 to 1,048,575 and must rise strictly.
        if (rw >= 1'048'576 || (row_open && rw <= row))
          return std::unexpected(invalid("row is out of bounds or unordered"));
        // Only the row number is used; damage in the fields after it costs nothing.
        if (!row_tail(b)) report.warn(kDamaged);
        row = rw;
        row_open = true;
        // A new row may start again at any column.
        col_seen = false;
        break;
      }
      case kMergeCell: {
        // Merges are accepted before or after the sheet data, but not within it.
        if (inside) return std::unexpected(invalid("merge inside worksheet data"));
        TRY_SET(r0, b.u32());
        TRY_SET(r1, b.u32());
        TRY_SET(c0, b.u32());
        TRY_SET(c1, b.u32());
        // A merge record of the wrong size ends the import, whereas a well-formed one with an
        // impossible range is just skipped with a warning.
        TRY(b.done());
        // Checking the last row and column against the sheet limits is enough, because the first
        // ones may not exceed them.
        if (c1 >= 16'384 || r1 >= 1'048'576 || r0 > r1 || c0 > c1) {
          report.warn(kBadMerges);
          break;
        }
        if (sheet.merges.size() >= kMaxMerges) return std::unexpected(IoError::too_large("XLSB exceeds 100000 merges"));
        sheet.merges.push_back(core::addr::RangeRef{{r0, c0}, {r1, c1}});
        break;
      }
      case kEndSheet:
        if (!data_seen || inside) return std::unexpected(invalid("incomplete worksheet data"));
        TRY(recs.end(rec->payload.size(), report));
        // Cells were handed to the sink and not to the sheet directly, so it must be flushed
        // before the sheet is returned.
        sink.flush();
        return sheet;
      default: break;
    }
  }
}

namespace {

// Steps 1 to 3 of an import, shared with the probe.
struct Opened {
  package::Package pkg;
  // Kept for check_type, which read_xlsb calls on the workbook, shared-string and worksheet parts
  // before loading them.
  std::vector<Entry> types;
  std::vector<package::Rel> root;
};

// Opens the package and reads its content types and its own relationships, which the empty part
// name selects. A failure in one step fails the whole, so the probe then answers false.
std::expected<Opened, IoError> open_package(std::span<const std::uint8_t> bytes) {
  auto pkg = package::Package::open(bytes);
  if (!pkg) return std::unexpected(std::move(pkg.error()));
  auto types = content_types(*pkg);
  if (!types) return std::unexpected(std::move(types.error()));
  auto root = relationships(*pkg, "");
  if (!root) return std::unexpected(std::move(root.error()));
  return Opened{std::move(*pkg), std::move(*types), std::move(*root)};
}

}  // namespace

// Finds the one workbook part, reads its sheet list, then loads the shared strings before the
// worksheets because cells refer to them by index. Damage the walks tolerate ends up as warnings
// in the report; other errors drop the whole import.
std::expected<std::pair<model::workbook::Workbook, ReadReport>, IoError> read_xlsb(std::span<const std::uint8_t> bytes) {
  TRY_SET(opened, open_package(bytes));
  const package::Rel* main = nullptr;
  // Keeps the first match but counts them all, so both none and several are refused. The pointer
  // refers into opened.root, which must stay unchanged while main is used.
  std::size_t mains = 0;
  for (const auto& r : opened.root)
    if (r.kind == "officeDocument" && mains++ == 0) main = &r;
  if (mains != 1) return std::unexpected(invalid("expected one workbook relationship"));
  if (main->external) return std::unexpected(invalid("external workbook relationship"));
  TRY(check_type(opened.types, main->target, kWorkbookType));
  TRY_SET(book_bytes, required(opened.pkg, main->target));

  auto wb = model::workbook::Workbook::create();
  // Starts from an empty list, so the check for no supported worksheets sees just the imported
  // ones.
  wb.sheets.clear();
  ReadReport report;
  report.warn(kDataOnly);
  TRY_SET(infos, workbook(book_bytes, wb, report));
  TRY_SET(rels, relationships(opened.pkg, main->target));

  // One instance serves the shared strings and all worksheets, which makes the text and cell
  // limits apply to the workbook as a whole.
  Totals totals;
  std::vector<core::value::Text> strings;
  const package::Rel* sst = nullptr;
  // A workbook may have no shared strings, and the table then stays empty. Two such relationships
  // are refused because cell indexes could refer to either table.
  for (const auto& r : rels) {
    if (r.kind != "sharedStrings") continue;
    if (sst) return std::unexpected(invalid("multiple shared-string relationships"));
    sst = &r;
  }
  if (sst) {
    if (sst->external) return std::unexpected(invalid("external shared-string relationship"));
    TRY(check_type(opened.types, sst->target, kStringsType));
    TRY_SET(sst_bytes, required(opened.pkg, sst->target));
    TRY_SET(table, shared_strings(sst_bytes, totals, report));
    strings = std::move(table);
  }

  for (const auto& info : infos) {
    // A null relationship is accepted for visibility 2 alone, where the entry is taken as a module
    // sheet and skipped.
    if (!info.rel_id) {
      if (info.visibility == 2) {
        report.warn(kModuleSheets);
        continue;
      }
      return std::unexpected(invalid("worksheet relationship is null"));
    }
    const package::Rel* rel = nullptr;
    for (const auto& r : rels) {
      if (r.id == *info.rel_id) {
        rel = &r;
        break;
      }
    }
    if (!rel) return std::unexpected(invalid("worksheet relationship is missing"));
    if (rel->external) return std::unexpected(invalid("external sheet relationship"));
    if (rel->kind == "worksheet") {
      TRY(check_type(opened.types, rel->target, kSheetType));
      // A name the workbook cannot hold is renamed as the other imports do.
      std::string name = info.name;
      // A true result means the name is refused. The name from unique_name is checked again, and
      // next_sheet_name is the last resort.
      if (wb.check_sheet_name(name)) {
        name = read::unique_name(wb, name, wb.sheets.size());
        if (wb.check_sheet_name(name)) name = wb.next_sheet_name();
        report.warn(kRenamed);
      }
      TRY_SET(part, required(opened.pkg, rel->target));
      TRY_SET(sheet, worksheet(part, std::move(name), strings, totals, report));
      part = {};
      sheet.visibility = info.visibility == 0   ? model::sheet::Visibility::Visible
                         : info.visibility == 1 ? model::sheet::Visibility::Hidden
                                                : model::sheet::Visibility::VeryHidden;
      wb.add_sheet(std::move(sheet));
    } else if (rel->kind == "chartsheet" || rel->kind == "dialogsheet" || rel->kind == "xlMacrosheet" ||
               rel->kind == "xlIntlMacrosheet") {
      // These sheets are skipped unread: neither their content type nor their part is looked at.
      report.warn(kOtherSheets);
    } else {
      // Also reached by the kinds that relationships() marks as unsupported.
      return std::unexpected(invalid("unknown sheet relationship type"));
    }
  }
  // A workbook made up entirely of skipped sheets is an error, not an empty result.
  if (wb.sheets.empty()) return std::unexpected(invalid("no supported worksheets"));
  wb.active_sheet = 0;
  // Picks the first visible sheet by its position among the imported sheets, which differs from
  // the file's list when some were skipped. If none is visible, index 0 stays.
  for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
    if (wb.sheets[i]->visibility == model::sheet::Visibility::Visible) {
      wb.active_sheet = i;
      break;
    }
  }
  return std::pair{std::move(wb), std::move(report)};
}

// Applies the same package-level tests as read_xlsb but does not load the workbook part, so true
// does not promise that the import will succeed.
bool is_xlsb(std::span<const std::uint8_t> bytes) noexcept {
  auto opened = open_package(bytes);
  if (!opened) return false;
  const package::Rel* main = nullptr;
  for (const auto& r : opened->root) {
    if (r.kind != "officeDocument") continue;
    if (main) return false;
    main = &r;
  }
  if (!main || main->external) return false;
  return check_type(opened->types, main->target, kWorkbookType).has_value();
}

#undef TRY
#undef TRY_SET

#undef TRY_SET
#undef TRY

}  // namespace xlsx::xlsb
