// Resizing a table, and imports into a new sheet as a table: delimited text, JSON
// arrays of objects, and a copy of a range of the workbook itself.
#include <algorithm>
#include <array>
#include <limits>
#include <cmath>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/extra_parts.h"
#include "cmd/insert_parts.h"
#include "cmd/modules.h"
#include "core/text.h"
#include "engine/io.h"
#include "engine/params.h"
#include "engine/selection.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/sheet.h"
#include "model/store.h"
#include "model/workbook.h"
#include "xlsx/csv.h"
#include "xlsx/import_limits.h"

namespace engine::cmd::extra {

namespace {
namespace imports_detail {

using core::value::Value;
using model::cell::Cell;
using nlohmann::json;

constexpr std::string_view kResize = "table.resize";
constexpr std::string_view kGetData = "data.getData";
constexpr std::string_view kMissingRange = "missing `range`";
constexpr std::string_view kSelectTable = "select a cell in a table";
constexpr std::string_view kHeaderRow =
    "The headers must remain in the same row, and the resulting table range must overlap the original table range.";
constexpr std::string_view kNoSheet = "no such sheet";
constexpr std::string_view kEmpty = "The file is empty.";
constexpr std::string_view kDoesNotFit = "The data doesn't fit on a sheet (1,048,576 rows by 16,384 columns).";
constexpr std::string_view kTooDeep = "the data nests too deeply";
constexpr std::uint64_t kMaxRows = 1'048'576;
constexpr std::uint64_t kMaxCols = 16'384;
// The cap counts code points, because first_chars cuts with it. A name of 40 letters keeps its
// first 31, and a multi-byte character is not split.
constexpr std::size_t kSheetNameChars = 31;
// JSON values nest a few levels in practice; deeper text is refused before parsing.
constexpr std::size_t kMaxJsonDepth = 512;

// Only A to Z are folded. Bytes of non-ASCII letters must match exactly, and texts of different
// byte length are unequal at once. table_resize uses this to find a table by name.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Both ends of a range are inclusive, so sharing a single cell is enough: A1:B2 and B2:C3 overlap,
// while A1:B2 and C1:D2 do not because column B ends before C starts.
bool overlaps(const RangeRef& a, const RangeRef& b) {
  return a.start.row <= b.end.row && b.start.row <= a.end.row && a.start.col <= b.end.col && b.start.col <= a.end.col;
}

// The first `n` characters (code points) of a text.
std::string first_chars(std::string_view s, std::size_t n) { return std::string(s.substr(0, core::text::byte_offset(s, n))); }

// The decoded text with invalid sequences replaced, for the decisions made on it.
std::string lossy_utf8(std::string_view bytes) {
  // Valid text is returned as it stands. The loop below runs only for broken input, where next_cp
  // moves `i` forward and append_utf8 writes back what it read, so the result can be handed to the
  // JSON parser.
  if (core::text::valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) core::text::append_utf8(out, core::text::next_cp(bytes, i));
  return out;
}

// The imported block: rows of values, the first the header row; `width` is the longest row.
struct Block {
  std::uint64_t rows = 0;
  // At least 1 even when there are no columns, because import_block subtracts one from it to get
  // the last column index.
  std::uint64_t width = 1;
  // Called once with a writer that stores (row, column, value) into the new sheet in
  // row-major order; empty values are skipped by the writer.
  std::function<void(const std::function<void(std::uint32_t, std::uint32_t, Value)>&)> fill;
};

// The limits are inclusive: 1,048,576 rows pass and 1,048,577 do not. The arguments are 64 bits
// wide so that a count is compared before import_block narrows it to 32 bits.
bool fits(std::uint64_t rows, std::uint64_t cols) { return rows <= kMaxRows && cols <= kMaxCols; }

// A JSON value as a cell value: nested arrays and objects keep their compact JSON text.
Value from_json(const json& v) {
  // All three JSON number kinds end up as a double. JSON null becomes an empty value, which
  // BandWriter then drops, so a null and an absent member both leave the cell blank.
  switch (v.type()) {
    case json::value_t::null: return Value();
    case json::value_t::boolean: return Value::boolean(v.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: {
      double x = v.get<double>();
      if (!std::isfinite(x)) return Value();
      // Negative zero compares equal to 0, so this turns -0.0 into plain 0.0.
      return Value(x == 0 ? 0.0 : x);
    }
    case json::value_t::string: return Value::text(v.get_ref<const std::string&>());
    // An indent of -1 keeps the JSON on one line: an array of 1 and 2 becomes the text [1,2]. The
    // replace handler stops dump from throwing on text that is not valid UTF-8.
    default: return Value::text(v.dump(-1, ' ', false, json::error_handler_t::replace));
  }
}

// A cell value as the import keeps it: texts stay texts, errors stay errors, a number
// that is not finite is left out.
Value copied(const Value& v) {
  const Value s = v.scalar();
  if (s.is_number() && !std::isfinite(s.as_number())) return Value();
  return s;
}

// Line and column (both from 1) of a byte offset.
std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1, col = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return {line, col};
}

// Parses the text and gathers the column names from the whole array before anything is written,
// since a later element can add a column. The depth test runs first, so deeply nested text never
// reaches the parser. The size is not checked here; import_block does that.
std::expected<Block, EngineError> json_block(std::string text) {
  if (nests_too_deep(text, kMaxJsonDepth)) return std::unexpected(bad(std::string(kGetData), std::string(kTooDeep)));
  // Held by a shared pointer so that `fill`, which runs after this function has returned, still
  // has the document, and copying the std::function does not copy the data.
  auto doc = std::make_shared<json>();
  try {
    *doc = json::parse(text);
  } catch (const json::parse_error& e) {
    // The library's own prefix names its position by bytes; the message says line and column.
    std::string what = e.what();
    if (auto colon = what.find(": "); colon != std::string::npos) what.erase(0, colon + 2);
    // The exception counts bytes from 1 and line_column takes an offset from 0, hence the
    // subtraction. A byte of 0 is kept at 0, because subtracting would wrap round.
    auto [line, col] = line_column(text, e.byte > 0 ? e.byte - 1 : 0);
    return std::unexpected(bad(std::string(kGetData), fmt::format("{} at line {} column {}", what, line, col)));
  }
  if (!doc->is_array())
    return std::unexpected(bad(std::string(kGetData), "expected an array of objects at line 1 column 1"));
  // Names in ascending byte order within each element, each taken once.
  std::vector<std::string> names;
  // Serves only to tell whether a name was already seen; the column order comes from `names`. For
  // [{"b":1,"a":2},{"c":3,"a":4}] the names come out as a, b, c.
  std::unordered_map<std::string, std::uint32_t> index;
  for (const auto& e : *doc)
    if (e.is_object())
      for (auto it = e.begin(); it != e.end(); ++it)
        if (index.try_emplace(it.key(), static_cast<std::uint32_t>(names.size())).second) names.push_back(it.key());
  Block b;
  // One row more than there are elements, for the header. An empty array gives one row and one
  // column with nothing in them.
  b.rows = doc->size() + 1;
  // Read before the lambda below moves `names` away; taken afterwards the width would no longer be
  // the number of columns.
  b.width = std::max<std::uint64_t>(names.size(), 1);
  b.fill = [doc, names = std::move(names)](const auto& put) {
    for (std::size_t c = 0; c < names.size(); ++c) put(0, static_cast<std::uint32_t>(c), Value::text(names[c]));
    std::uint32_t r = 1;
    // Walks the columns in header order rather than the members of each element, which keeps the
    // writes in row-major order. With columns a, b, c, the element {"c":3,"a":4} writes 4 and 3
    // and leaves b blank.
    for (const auto& e : *doc) {
      if (e.is_object())
        for (std::size_t c = 0; c < names.size(); ++c)
          if (auto it = e.find(names[c]); it != e.end()) put(r, static_cast<std::uint32_t>(c), from_json(*it));
      // Counted outside the object test, so an element that is not an object still takes up a row,
      // left blank. That keeps the rows in step with `b.rows`.
      ++r;
    }
  };
  return b;
}

// The records of delimited text and the fields of its widest one, counted as the reader
// splits them, so a block too large for a sheet is refused before anything is read.
std::pair<std::uint64_t, std::uint64_t> delimited_extent(std::string_view s, char delim) {
  // `fields` starts at 1 because a record with no delimiter still has one field. The line a,b
  // followed by "x,1",2,3 gives 2 records and a widest of 3: the comma inside the quotes is not
  // counted.
  std::uint64_t records = 0, widest = 0, fields = 1;
  bool quoted = false, any = false;
  bool field_start = true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quoted) {
      if (c == '"') {
        // A doubled quote stands for one literal quote, so the second is skipped and the field
        // stays open. A single one closes it.
        if (i + 1 < s.size() && s[i + 1] == '"') ++i;
        else quoted = false;
      }
      continue;
    }
    // Reads the flag and clears it in one step. A quote opens a quoted field only as the field's
    // first character; in ab"c it is ordinary text.
    const bool at_start = std::exchange(field_start, false);
    if (c == '"' && at_start) {
      quoted = true;
    } else if (c == delim) {
      ++fields;
      field_start = true;
    } else if (c == '\n' || c == '\r') {
      // CR followed by LF is one line end, while a lone CR or LF also ends a record. Line ends
      // inside quotes never get here, so a field with several lines stays in one record.
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      ++records;
      widest = std::max(widest, fields);
      fields = 1;
      any = false;
      field_start = true;
      continue;
    }
    any = true;
  }
  // Counts a last record that has no line end. Text that ends in a line feed has `any` false and
  // `fields` 1 here, so no extra record is added.
  if (any || fields > 1) {
    ++records;
    widest = std::max(widest, fields);
  }
  return {records, widest};
}

// Picks the delimiter, measures the text, then reads it into a workbook of its own from which
// `fill` copies the cells. Text that leaves that sheet without a used range is refused as empty.
std::expected<Block, EngineError> delimited_block(std::string_view bytes, const json& params) {
  char delim = ',';
  if (auto d = str_param(params, "delimiter"); d && !d->empty()) {
    // Only the first byte of the parameter is used. Without a parameter, a tab anywhere in the
    // first line selects tabs, and otherwise the comma applies.
    delim = d->front();
  } else {
    std::string_view first(bytes);
    first = first.substr(0, first.find('\n'));
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    delim = first.find('\t') != std::string_view::npos ? '\t' : ',';
  }
  auto [records, widest] = delimited_extent(bytes, delim);
  if (!fits(records, widest)) return std::unexpected(EngineError::msg(std::string(kDoesNotFit)));
  xlsx::csv::CsvOptions options;
  options.date_system = 0;
  options.typed = 1;
  options.delimiter = static_cast<std::uint8_t>(delim);
  options.quote = '"';
  auto read = xlsx::csv::read_csv(bytes, options);
  if (!read) return std::unexpected(EngineError::msg(read.error().display()));
  auto wb = std::make_shared<model::workbook::Workbook>(std::move(*read));
  const auto* sheet = wb->sheet(0);
  auto used = sheet ? sheet->used_range() : std::nullopt;
  if (!used) return std::unexpected(EngineError::msg(std::string(kEmpty)));
  Block b;
  b.rows = used->rows();
  b.width = used->cols();
  // The block is the used range rather than the whole sheet, so blank rows and columns before the
  // data fall away. If the used range starts at B2, `fill` subtracts one row and one column and B2
  // lands in A1.
  const RangeRef box = *used;
  // Capturing `wb` keeps the scratch workbook alive until the cells have been copied out.
  b.fill = [wb, box](const auto& put) {
    for (auto item : wb->sheets[0]->cells.iter_range(box))
      put(item.pos.row - box.start.row, item.pos.col - box.start.col, copied(item.cell.value));
  };
  return b;
}

// Stores cells handed over in row-major order into an empty store, one band at a time,
// so a large import never holds a second list of all its cells.
struct BandWriter {
  explicit BandWriter(model::store::CellStore& into) : store(into) {}
  model::store::CellStore& store;
  // The largest value means that no band has been started, which flush uses to do nothing on the
  // first put.
  std::uint32_t band = std::numeric_limits<std::uint32_t>::max();
  model::store::BandCells cells;

  // Cells collect in `cells` until a row of another band arrives, which flushes the finished one.
  // Rows must therefore come in order: going back to an earlier band would hand the store that
  // band a second time.
  void put(std::uint32_t row, std::uint32_t col, Value v) {
    if (v.is_empty()) return;
    // The row splits into a band number and a row within the band: row 2 * kBandRows is local row
    // 0 of band 2.
    const std::uint32_t b = row / model::store::kBandRows, local = row % model::store::kBandRows;
    if (b != band) {
      flush();
      band = b;
    }
    cells.add(local, col, Cell(std::move(v), {}, 0));
  }
  // Must also be called once after the last put, because the final band is not followed by a row
  // that would push it out.
  void flush() {
    if (band == std::numeric_limits<std::uint32_t>::max() || cells.empty()) return;
    const std::size_t size = cells.size();
    store.set_band(band, std::move(cells));
    // The moved-from container is reset before reuse, then given room for as many cells as the
    // last band held, as neighbouring bands tend to be alike.
    cells = {};
    cells.reserve(size);
  }
};

// The file name of a path's last component without its extension.
std::string sheet_name_from_path(std::string_view path) {
  if (auto slash = path.find_last_of('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  // Only the last extension goes: dir/sales.2024.csv becomes sales.2024. A dot at position 0 is
  // kept, so .csv stays .csv and the name does not turn out empty.
  if (auto dot = path.rfind('.'); dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
  return first_chars(path, kSheetNameChars);
}

// Adds the sheet, writes the block and makes it a table. All or nothing: when the block
// cannot be written, the sheet goes again and the document is as it was.
Result import_block(Session& s, Block block, std::optional<std::string> name) {
  // Comes before anything in the document changes, and makes the casts to 32 bits further down
  // lossless.
  if (!fits(block.rows, block.width)) return std::unexpected(EngineError::msg(std::string(kDoesNotFit)));
  auto docp = s.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  const std::uint64_t doc_id = (*docp)->id;
  // Together with the two selections below, this is the state that put_back restores. Holding the
  // pointer keeps the earlier workbook alive while the commands work.
  const WorkbookPtr before = (*docp)->workbook;
  const Selection selection_before = (*docp)->selection;
  const auto sheet_selections_before = (*docp)->sheet_selections;
  // Finds the document by id instead of through `docp`, since commands have run on the session in
  // between. A document that still has the earlier workbook is left alone.
  auto put_back = [&] {
    for (auto& d : s.docs) {
      if (d.id != doc_id || d.workbook == before) continue;
      const WorkbookPtr failed = std::exchange(d.workbook, before);
      d.selection = selection_before;
      d.sheet_selections = sheet_selections_before;
      d.recalc_restored(failed.get());
    }
  };

  // If the sheet cannot be added under the wanted name, a second try leaves the naming to the
  // command. The name in the result is therefore taken from what the command returned, not from
  // `name`.
  auto added = s.execute("home.insertSheet", json{{"name", name ? json(*name) : json()}});
  if (!added) added = s.execute("home.insertSheet", json::object());
  if (!added) return std::unexpected(added.error());
  json sheet_name = added->is_object() && added->contains("name") ? (*added)["name"] : json();
  bool cut = false;

  auto written = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    // The cells go into whichever sheet is active, so this relies on home.insertSheet having
    // activated the sheet it added.
    const auto index = static_cast<std::size_t>(ctx.workbook.active_sheet);
    auto sheet = ctx.sheet_mut(index);
    if (!sheet) return std::unexpected(sheet.error());
    BandWriter writer((*sheet)->cells);
    block.fill([&](std::uint32_t r, std::uint32_t c, Value v) {
      // The byte length is at least the character count, so it serves as a cheap first test;
      // edit::cell_text then does the cutting, and `cut` carries the fact on to the result.
      if (v.is_text() && v.as_text().size() > xlsx::import::kMaxCellChars) v = Value(edit::cell_text(v.as_text(), cut));
      writer.put(r, c, std::move(v));
    });
    // Hands over the last band, which no later row has pushed out.
    writer.flush();
    ctx.full_recalc = true;
    return {};
  });
  if (!written) {
    put_back();
    return std::unexpected(written.error());
  }
  // The block always starts at A1, so 3 rows and a width of 2 give A1:B3. The results of the two
  // commands that follow are dropped: the imported cells stay even if the table or the column
  // widths are refused.
  const RangeRef box{{0, 0}, {static_cast<std::uint32_t>(block.rows - 1), static_cast<std::uint32_t>(block.width - 1)}};
  (void)s.execute("insert.table", json{{"range", box.a1()}, {"header", true}});
  (void)s.execute("home.autofitColumnWidth",
                  json{{"cols", fmt::format("A:{}", core::addr::col_to_letters(box.end.col))}});
  json result{{"cols", block.width}, {"rows", block.rows}, {"sheet", std::move(sheet_name)}};
  edit::note_cut_texts(result, cut);
  return result;
}

}  // namespace imports_detail
}  // namespace

// Finds the table on the active sheet by name, or by the active cell when no name is given, then
// gives it the new range and rebuilds its column list in one transaction. The cells themselves are
// not touched.
Result table_resize(Session& s, const nlohmann::json& params) {
  using namespace imports_detail;
  auto text = str_param(params, "range");
  std::optional<RangeRef> range;
  if (text) range = RangeRef::parse(*text);
  if (!range) return std::unexpected(bad(std::string(kResize), std::string(kMissingRange)));
  const DocState* doc = s.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto index = static_cast<std::size_t>(doc->workbook->active_sheet);
  const auto* sheet = doc->workbook->sheet(index);
  if (!sheet) return std::unexpected(EngineError::no_workbook());
  std::optional<std::size_t> table;
  if (auto name = str_param(params, "table")) {
    for (std::size_t k = 0; k < sheet->tables.size() && !table; ++k)
      if (ascii_iequal(sheet->tables[k].name, *name)) table = k;
  } else {
    for (std::size_t k = 0; k < sheet->tables.size() && !table; ++k)
      if (sheet->tables[k].range.contains(doc->selection.active)) table = k;
  }
  if (!table) return std::unexpected(bad(std::string(kResize), std::string(kSelectTable)));
  const RangeRef to = *range;
  // Checked before the transaction opens, so a range of unsuitable size changes nothing.
  if (auto size = insert::check_table_size(kResize, to); !size) return std::unexpected(size.error());
  auto done = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sh = ctx.sheet_mut(index);
    if (!sh) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    if (*table >= (*sh)->tables.size()) return std::unexpected(bad(std::string(kResize), std::string(kSelectTable)));
    auto& t = (*sh)->tables[*table];
    // For a table at B2:D10, B2:E20 is accepted. B3:E20 is refused because the header row moves,
    // and F2:G5 because it shares no cell with the table.
    if (to.start.row != t.range.start.row || !overlaps(to, t.range))
      return std::unexpected(EngineError::msg(std::string(kHeaderRow)));
    std::vector<model::features::TableColumn> columns;
    columns.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(to.cols(), kMaxCols)));
    // The end test sits at the bottom so that the last column is included and `c` is not stepped
    // past it.
    for (std::uint32_t c = to.start.col;; ++c) {
      std::string header = (*sh)->value(CellRef{to.start.row, c}).display();
      // The number is the position within the new range, from 1: with a range starting at column
      // C, a blank header in column E gives Column3.
      if (header.empty()) header = fmt::format("Column{}", c - to.start.col + 1);
      // A header the table already knows keeps its column record with its settings; any other gets
      // a fresh one. The lookup needs the old list, which is why the new one is built apart and
      // moved in after the loop.
      if (auto k = t.column_index(header)) columns.push_back(t.columns[*k]);
      else columns.push_back(model::features::TableColumn{header, {}, {}, {}});
      if (c == to.end.col) break;
    }
    t.range = to;
    t.columns = std::move(columns);
    ctx.full_recalc = true;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return json();
}

// `text` wins over `path`. With neither, a request for the open dialog is queued and null is
// returned, without importing anything.
Result from_csv(Session& s, const nlohmann::json& params) {
  using namespace imports_detail;
  std::string owned;
  std::string_view bytes;
  auto text = str_param(params, "text");
  auto path = str_param(params, "path");
  if (text) {
    bytes = *text;
  } else if (path) {
    auto read = io::read_file(std::string(*path));
    if (!read) return std::unexpected(read.error());
    owned = std::move(*read);
    bytes = owned;
  } else {
    s.ui_requests.push_back(
        UiRequest{UiRequest::OpenDialog{"open", std::make_shared<const nlohmann::json>(nlohmann::json::object())}});
    return json();
  }
  // The decisions look at ASCII bytes only, which decoding leaves where they are.
  std::string_view lead = bytes;
  // Leading blanks are skipped only to choose the reader: a first character of [ means JSON, and
  // anything else is delimited text. The reader itself still gets the text from its start.
  while (!lead.empty() && (lead.front() == ' ' || lead.front() == '\t' || lead.front() == '\n' || lead.front() == '\r'))
    lead.remove_prefix(1);
  std::expected<Block, EngineError> block = !lead.empty() && lead.front() == '['
                                                ? json_block(lossy_utf8(bytes))
                                                : delimited_block(bytes, params);
  if (!block) return std::unexpected(block.error());
  // Both block builders keep their own parsed data, so the raw file text can be freed before the
  // sheet is written. `bytes` must not be read after this.
  owned.clear();
  owned.shrink_to_fit();
  std::optional<std::string> name;
  if (auto given = str_param(params, "sheet")) name = std::string(*given);
  else if (path) name = sheet_name_from_path(*path);
  return import_block(s, std::move(*block), std::move(name));
}

// Takes only the first target range, or A1 when there is none, and widens a single cell to the
// region around it. The copy holds values, not formulas.
Result from_table_range(Session& s, const nlohmann::json& params) {
  using namespace imports_detail;
  auto ranges = target_ranges(s, params);
  if (!ranges) return std::unexpected(ranges.error());
  const DocState* doc = s.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  // A pointer of its own, shared with `fill`, so the source can still be read while import_block
  // adds a sheet and writes to the document.
  const auto wb = doc->workbook;
  const auto* sheet = wb->sheet(static_cast<std::size_t>(wb->active_sheet));
  if (!sheet) return std::unexpected(EngineError::no_workbook());
  RangeRef box = ranges->empty() ? RangeRef::cell(CellRef{0, 0}) : ranges->front();
  if (box.rows() == 1 && box.cols() == 1) box = selection::current_region(*sheet, box.start.row, box.start.col);
  // A whole column or row reaches no further than what the sheet holds.
  if (auto used = sheet->used_range()) {
    // The outer max keeps at least one row. Rows 5 to 1,048,576 with data down to row 10 become 5
    // to 10; a range starting at row 20 becomes row 20 alone.
    box.end.row = std::max(box.start.row, std::min(box.end.row, used->end.row));
    box.end.col = std::max(box.start.col, std::min(box.end.col, used->end.col));
  }
  Block block;
  block.rows = box.rows();
  block.width = box.cols();
  const std::size_t at = static_cast<std::size_t>(wb->active_sheet);
  block.fill = [wb, at, box](const auto& put) {
    const auto& from = *wb->sheets[at];
    // Spilled values are shown, not stored: they join the stored cells row by row.
    auto spill = from.spill_values.lower_bound(box.start);
    for (std::uint32_t r = box.start.row;; ++r) {
      const auto row = from.cells.row(r, box.start.col, box.end.col);
      std::size_t k = 0;
      while (spill != from.spill_values.end() && spill->first.row < r) ++spill;
      // Spilled values left of the box are stepped over, since subtracting the box's start column
      // from theirs would wrap round.
      for (; spill != from.spill_values.end() && spill->first.row == r && spill->first.col < box.start.col; ++spill) {}
      while (k < row.size() || (spill != from.spill_values.end() && spill->first.row == r &&
                                   spill->first.col <= box.end.col)) {
        // Merges two lists sorted by column, taking the spilled value when it lies left of the
        // next stored cell or no stored cell remains. With stored cells in C and E and a spill in
        // D, the order is C, D, E, as BandWriter needs.
        const bool spill_left = spill != from.spill_values.end() && spill->first.row == r &&
                                spill->first.col <= box.end.col && (k == row.size() || spill->first.col < row.col(k));
        if (spill_left) {
          put(r - box.start.row, spill->first.col - box.start.col, copied(spill->second));
          ++spill;
          continue;
        }
        // Where a stored cell and a spilled value share a position, the stored one is written and
        // the spilled one skipped, so each position is put once.
        if (spill != from.spill_values.end() && spill->first.row == r && spill->first.col == row.col(k)) ++spill;
        put(r - box.start.row, row.col(k) - box.start.col, copied(row[k].cell.value));
        ++k;
      }
      if (r == box.end.row) break;
    }
  };
  return import_block(s, std::move(block), first_chars(sheet->name, kSheetNameChars) + " (2)");
}

}  // namespace engine::cmd::extra
