#pragma once
// AutoFill, fill series and flash fill: the operations behind the edit module's
// fill commands. They write into the edit transaction's workbook copy and list
// every cell they write as changed. Private to the engine.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/addr.h"
#include "core/date.h"
#include "core/value.h"
#include "engine/error.h"
#include "model/cell.h"

namespace model::workbook {
class Workbook;
}
namespace model::sheet {
class Sheet;
}
namespace engine::cmd {
struct Ctx;
}

namespace engine::fill {

using core::addr::CellRef;
using core::addr::RangeRef;

enum class FillMode : std::uint8_t { Series, Alternate, Copy, Formats, Values };
// The mode of a parameter text; anything unknown is Series.
FillMode mode_from(std::string_view text) noexcept;

// ---------------------------------------------------------------- AutoFill

struct SplitNum {
  std::string prefix;
  std::int64_t number = 0;
  std::string suffix;
  std::uint64_t width = 1;  // the digit count when the run starts with "0", else 1
};
// The last run of ASCII digits of a text; nothing without one or when it exceeds 64 bits.
std::optional<SplitNum> split_num(std::string_view text);

// The serial `months` calendar months on, the day clamped to the month's length; the
// time of day is dropped. Nothing when the serial or the result is no date.
std::optional<double> add_months_clamped(core::date::DateSystem system, std::int64_t months, double serial);

// Rounded to 15 significant digits, halves away from zero.
double round15(double v) noexcept;

// The lists a text series continues, in search order: day and month abbreviations
// and names, quarters, then the workbook's custom lists.
std::vector<std::vector<std::string>> lists(const model::workbook::Workbook& wb);

struct Pattern {
  struct Copy {};
  struct Linear {
    double first = 0, last = 0, step = 0;
  };
  struct TextNumber {
    std::string prefix, suffix;
    std::int64_t first = 0, last = 0, step = 0;
    std::uint64_t width = 1;
  };
  struct List {
    std::vector<std::string> items;
    std::size_t first = 0, last = 0;
    std::int64_t step = 0;
    bool upper = false, no_capitals = false;
  };
  struct Months {
    double first = 0, last = 0;
    std::int64_t step = 0;
  };
  std::variant<Copy, Linear, TextNumber, List, Months> v;

  // The pattern of one line of source cells (nothing where no cell is stored).
  static Pattern detect(const model::workbook::Workbook& wb, std::span<const std::optional<model::cell::Cell>> source,
                        FillMode mode, const std::vector<std::vector<std::string>>& lists);
  // The value at signed distance j from the source (1 is the first cell after it,
  // -1 the first before it); nothing means the copied source value stays.
  std::optional<core::value::Value> value_at(std::int64_t j, core::date::DateSystem system) const;
};

// Extends the source block into the target in the fill direction. A target that does
// not extend the source (other columns for a vertical fill, other rows for a horizontal
// one, or a gap between them) is refused.
std::expected<void, EngineError> fill(cmd::Ctx& ctx, std::size_t sheet, RangeRef source, RangeRef target,
                                      FillMode mode);

// Writes many cells a band of rows at a time, so that each band of the store is rebuilt
// once. Cells come in row order (a position not after the last one starts a new batch);
// a blank cell removes the stored one. Unless pictures are kept, a written position loses
// its in-cell picture, as Sheet::set_cell does. Nothing is stored before flush().
class BandWriter {
 public:
  BandWriter(model::sheet::Sheet& sheet, bool keep_pictures) : sheet_(sheet), keep_pictures_(keep_pictures) {}
  void put(CellRef at, model::cell::Cell cell);
  void picture(CellRef at, std::shared_ptr<const model::cell::CellPicture> picture);
  void flush();

 private:
  model::sheet::Sheet& sheet_;
  bool keep_pictures_;
  std::optional<CellRef> last_;
  std::vector<std::pair<CellRef, model::cell::Cell>> batch_;
  std::vector<CellRef> clear_;
  std::vector<std::pair<CellRef, std::shared_ptr<const model::cell::CellPicture>>> pictures_;
};

// A copied formula moved by (dr, dc): relative references follow, absolute ones stay,
// references pushed off the sheet become #REF!; a text that does not parse is kept.
model::cell::FormulaRef shift_formula(const model::cell::Formula& f, std::int64_t dr, std::int64_t dc);

// ------------------------------------------------------------------ series

struct SeriesRequest {
  std::size_t sheet = 0;
  RangeRef range;
  bool by_rows = false;
  std::string type = "linear";
  double step = 1;
  std::optional<double> stop;
  std::string date_unit = "day";
};
std::expected<void, EngineError> series(cmd::Ctx& ctx, const SeriesRequest& request);

// -------------------------------------------------------------- flash fill

enum class Case : std::uint8_t { AsIs = 0, Upper = 1, Lower = 2, Capitalized = 3 };

struct Piece {
  enum class Kind : std::uint8_t { Literal, Token, Initial };
  Kind kind = Kind::Literal;
  std::string text;        // Literal
  std::int32_t index = 0;  // Token, Initial: from the start when >= 0, from the end when < 0
  Case change = Case::AsIs;
  friend bool operator==(const Piece&, const Piece&) = default;
};

struct Program {
  std::vector<Piece> pieces;
  // The output for one input; nothing when a piece names a token the input lacks.
  std::optional<std::string> apply(std::string_view input) const;
};

// Runs of ASCII letters and digits, apostrophes and (from code point 170) Unicode
// letters and numbers; everything else separates.
std::vector<std::string_view> tokens(std::string_view text);
std::string apply_case(std::string_view text, Case change);

// The first program that reproduces every example (input, output), or nothing.
std::optional<Program> learn(std::span<const std::pair<std::string, std::string>> examples);

// Learns from the examples in column `col` beside column `col` - 1 and fills its empty
// cells; the number of cells written.
std::expected<std::uint64_t, EngineError> flash_fill(cmd::Ctx& ctx, std::size_t sheet, std::uint32_t row,
                                                     std::uint32_t col);

}  // namespace engine::fill
