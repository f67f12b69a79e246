#pragma once
// 97-2003 binary workbooks (.xls, BIFF8 records in a compound file), imported as data:
// values, formulas, number formats, merged cells, sizes, names and print settings.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/limits.h"
#include "core/addr.h"
#include "core/value.h"
#include "formula/ast.h"
#include "model/sheet.h"
#include "model/style.h"
#include "model/workbook.h"
#include "xlsx/error.h"
#include "xlsx/legacy.h"

namespace xlsx::xls {

using Bytes = std::span<const std::uint8_t>;

// A format error of the import: "XLS: {}" inside the invalid-spreadsheet sentence.
IoError invalid(std::string_view message);

// ------------------------------------------------------------------ records

namespace records {

inline constexpr std::uint16_t kContinue = 0x003C;
inline constexpr std::size_t kMaxPieces = 65'536;

// One record with the bodies of the CONTINUE records that follow it.
struct Record {
  std::uint16_t type = 0;
  Bytes first;
  std::vector<Bytes> more;  // the CONTINUE bodies, empty ones included

  std::size_t piece_count() const noexcept { return 1 + more.size(); }
  Bytes piece(std::size_t i) const noexcept { return i == 0 ? first : more[i - 1]; }
};

// Cuts a stream into logical records; borrows the stream.
class Records {
 public:
  Records(Bytes stream, std::size_t pos) : stream_(stream), pos_(pos) {}
  std::expected<std::optional<std::pair<std::uint16_t, Bytes>>, IoError> raw();
  std::expected<std::optional<Record>, IoError> next_record();
  // Like next_record, reusing `out`'s storage; false at the end of the stream.
  std::expected<bool, IoError> next_into(Record& out);
  std::size_t pos() const noexcept { return pos_; }

 private:
  Bytes stream_;
  std::size_t pos_;
};

// Reads one logical record's fields as one run of bytes.
class Cursor {
 public:
  explicit Cursor(const Record& r) : rec_(&r), cur_(r.first) {}

  std::expected<std::uint8_t, IoError> u8();
  std::expected<std::uint16_t, IoError> u16();
  std::expected<std::uint32_t, IoError> u32();
  std::expected<double, IoError> f64();
  std::expected<void, IoError> skip(std::size_t n);
  std::size_t remaining() const noexcept;
  std::vector<std::uint8_t> rest();
  // Characters of a string whose option byte was read; a CONTINUE boundary inside them
  // brings a new option byte.
  std::expected<std::string, IoError> chars(std::size_t count, bool high_byte);
  std::expected<std::string, IoError> string();
  std::expected<std::string, IoError> short_string();
  // The same for a text the import can do without: characters cut off by the record's
  // end are left out and `cut` is set; only a missing count or option byte fails.
  std::expected<std::string, IoError> chars_upto(std::size_t count, bool high_byte, bool& cut);
  std::expected<std::string, IoError> string_upto(bool& cut);
  std::expected<std::string, IoError> short_string_upto(bool& cut);

 private:
  std::expected<std::string, IoError> chars_of(std::size_t count, bool high_byte, bool* cut);
  std::expected<std::string, IoError> counted_upto(bool wide_count, bool& cut);
  bool settle() noexcept;  // moves past exhausted pieces; false at the end
  const Record* rec_;
  Bytes cur_;
  std::size_t piece_ = 0;
  std::size_t off_ = 0;
};

}  // namespace records

// ------------------------------------------------------------------ formulas

namespace formula {

struct SupBook {
  std::vector<std::string> names;
  bool is_self = false;
  bool is_addin = false;
};

struct Xti {
  std::uint16_t sup_book = 0;
  std::int16_t first = 0;
  std::int16_t last = 0;
};

struct Links {
  std::vector<std::string> sheet_names;
  std::vector<std::string> names;
  std::vector<SupBook> sup_books;
  std::vector<Xti> xti;
};

struct Function {
  std::uint16_t index = 0;
  std::uint8_t args = 255;  // 255: a variable count
  std::string_view name;
};

// The function table, sorted by index.
std::span<const Function> functions() noexcept;
const Function* function(std::uint16_t index) noexcept;
// ASCII letters upper-cased, without the leading "_xlfn." and "_xlws." (in any case).
std::string function_name(std::string_view name);
// Whether a name is the stand-in of a function newer than the format ("_xlfn." ...): a
// function, neither a macro nor a defined name of the workbook.
bool newer_function(std::string_view name);
core::value::CellError cell_error(std::uint8_t code) noexcept;

// Why a tree cannot be evaluated here: it uses one of the names that run macros (ASCII
// upper case) or calls a macro-sheet function; or it calls a function this program lacks.
// Functions the evaluator computes itself (OFFSET, SUBTOTAL, ...) are no macros.
enum class Unevaluable : std::uint8_t { None, Missing, Macro };
Unevaluable unevaluable(const ::formula::ast::Expr& tree, const std::unordered_set<std::string>& macro_names);
inline bool calls_macro(const ::formula::ast::Expr& tree, const std::unordered_set<std::string>& macro_names) {
  return unevaluable(tree, macro_names) == Unevaluable::Macro;
}

// The tree of a token stream, relative parts taken from the base cell; or the reason.
// `arrays` gets the nodes of the tokens of the array class: the program that wrote the
// file read them whole, as arrays, even in a formula without array entry. `picks` gets the
// IF and CHOOSE calls of the value class compiled with their jumps: the writer took one
// value of their first argument and picked the argument to give by it.
// The hidden name "_xlfn.SINGLE" that newer writers store for "@" reads as "@".
std::expected<::formula::ast::Expr, std::string_view> decode(Bytes tokens, Bytes extra, std::uint32_t base_row,
                                                             std::uint32_t base_col, const Links& links,
                                                             std::vector<const ::formula::ast::Expr::Node*>* arrays = nullptr,
                                                             std::vector<const ::formula::ast::Expr::Node*>* picks = nullptr);

}  // namespace formula

// ------------------------------------------------------------------ state

struct BoundSheet {
  std::string name;
  std::uint32_t pos = 0;
  std::uint8_t state = 0;  // 0 visible, 1 hidden, 2 very hidden
  std::uint8_t dt = 0;     // 0 worksheet or dialog, 1 macro, 2 chart, else a module
};

struct Lbl {
  std::string name;
  std::vector<std::uint8_t> tokens;
  std::vector<std::uint8_t> extra;
  bool builtin = false;
  std::uint8_t builtin_code = 0;
  std::uint16_t itab = 0;
  bool hidden = false;
  bool macro = false;
  bool cut = false;  // the name ran past the record's end
};

struct Globals {
  std::vector<BoundSheet> bound;
  std::vector<std::uint16_t> xf_formats;
  std::unordered_map<std::uint16_t, std::string> formats;
  std::vector<core::value::Text> shared;
  std::vector<Lbl> labels;
  formula::Links links;
  bool date1904 = false;
  bool cut_texts = false;  // a format code or name ran past its record's end
  // Names (ASCII upper case) that run macros: cell formulas using them keep their results.
  std::unordered_set<std::string> macro_names;
};

inline constexpr std::uint64_t kMaxRecords = 40'000'000;
inline constexpr std::size_t kMaxSheets = model::workbook::kMaxSheets;
inline constexpr std::size_t kMaxXfs = 65'536;
inline constexpr std::size_t kMaxNames = 65'536;
inline constexpr std::size_t kMaxMerges = 100'000;

// Work and memory caps of one import, across the globals and every sheet.
struct Budget {
  std::uint64_t cells = 0;
  std::uint64_t text_bytes = 0;
  std::uint64_t records = 0;

  std::expected<void, IoError> cell();
  std::expected<void, IoError> text(std::uint64_t bytes);
  std::expected<void, IoError> record();
};

// A formula's tokens and the bytes after them.
struct Parsed {
  std::vector<std::uint8_t> tokens;
  std::vector<std::uint8_t> extra;
};

struct Pending {
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  std::uint32_t master_row = 0;
  std::uint32_t master_col = 0;
};

std::expected<Parsed, IoError> parsed(records::Cursor& c);
std::expected<std::vector<core::value::Text>, IoError> shared_strings(records::Cursor& c, Budget& budget);
std::expected<Lbl, IoError> label(records::Cursor& c);

// One worksheet substream: the sheet, none when the substream is not a BIFF8 worksheet.
// `formulas` gets the cells given a formula other than a legacy array: all are legacy
// formulas, for the implicit intersections the caller makes explicit once names are known;
// `read_whole` what their tokens record: parts read as arrays, IF and CHOOSE taking one value.
std::expected<std::optional<model::sheet::Sheet>, IoError> worksheet(Bytes stream, const BoundSheet& bound,
                                                                     std::string_view name, const Globals& globals,
                                                                     std::span<const model::style::StyleId> xf_styles,
                                                                     Budget& budget, ReadReport& report,
                                                                     std::vector<core::addr::CellRef>& formulas,
                                                                     legacy::ArrayPlaces& read_whole);

std::expected<std::pair<model::workbook::Workbook, ReadReport>, IoError> read_xls(Bytes file);
// A compound file whose root storage holds a "Workbook" (or older "Book") stream.
bool is_xls(Bytes file) noexcept;

}  // namespace xlsx::xls
