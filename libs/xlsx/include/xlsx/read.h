#pragma once
// Reading a whole OOXML workbook package (xlsx, xlsm, xltx, xltm) into a new Workbook
// and the report of what was skipped.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/limits.h"
#include "core/value.h"
#include "model/cell.h"
#include "model/style.h"
#include "model/workbook.h"
#include "xlsx/error.h"
#include "xlsx/package.h"
#include "xlsx/styles.h"

namespace xlsx::read {

// Shared strings kept from one part; past this many the rest are dropped with a report line.
inline constexpr std::size_t kMaxSharedStrings = 1u << 24;
// A workbook listing more sheets is refused; each costs a worksheet read.
inline constexpr std::size_t kMaxSheets = model::workbook::kMaxSheets;

// The state of one import, lent to every part reader.
struct Ctx {
  ReadReport report;
  std::vector<core::value::Text> strings;
  std::vector<model::style::StyleId> xf_styles;
  std::vector<model::style::Style> dxfs;
  std::vector<std::uint32_t> palette;
  model::style::StyleTable styles;
  package::Package* package = nullptr;
  std::unordered_map<std::string, std::string> persons;
  styles::NumFmtMap num_fmts;
  std::uint32_t next_id = 1;
  // Cell pictures by value-metadata record: a cell whose `vm` is n shows entry n - 1.
  std::vector<std::shared_ptr<const model::cell::CellPicture>> pictures;
  bool date1904 = false;
  // Worksheet rows built as element trees rather than read from the tokens; both give
  // the same sheet, and tests compare them.
  bool tree_rows = false;
  // Threads that read a large worksheet's rows in blocks side by side (0: every core, at
  // most 16; 1: the calling thread alone), and the smallest block of row text worth a
  // thread of its own. Every count gives the same sheet and report.
  std::size_t threads = 0;
  std::size_t row_block_bytes = std::size_t{1} << 20;
  // Blocks the last worksheet's rows were read in (1: read in one go).
  std::size_t row_blocks = 1;
  // The theme's line style widths in points, for shapes whose outline names one.
  std::array<float, 3> theme_line_widths = {0.5f, 1.0f, 1.5f};
  // Formula cells of the sheet being read that were stored without the dynamic-array flag.
  std::vector<core::addr::CellRef> legacy;

  // An optional part as a tree: missing or unreadable parts are reported and give none;
  // only a too-large part is an error.
  std::expected<std::optional<xml::El>, IoError> optional_xml(std::string_view part);
  // A part the workbook opens without (a drawing, chart, comments, PivotTable): one too
  // large for its own limits is reported and skipped like a damaged one; only the spent
  // package budget is an error.
  std::expected<std::optional<xml::El>, IoError> feature_xml(std::string_view part);
};

std::expected<std::pair<model::workbook::Workbook, ReadReport>, IoError> read_xlsx(std::span<const std::uint8_t> bytes);

const package::Rel* find_rel(std::span<const package::Rel> rels, std::string_view kind);
// The names given so far in one import, lower-cased, so that each new sheet's name is
// checked in constant time however many sheets came before.
class SheetNames {
 public:
  SheetNames() = default;
  explicit SheetNames(const model::workbook::Workbook& wb);
  // The sheet name to use for a name from a file at a position of its sheet list.
  std::string unique(std::string_view name, std::size_t position) const;
  void add(std::string_view name);

 private:
  std::unordered_set<std::string> taken_;
};
// The same for one name against the workbook's sheets.
std::string unique_name(const model::workbook::Workbook& wb, std::string_view name, std::size_t position);
// Chart series references that are one of the hidden chart names (name, formula) become
// that name's formula; the first match, compared without ASCII case, wins.
void resolve_chart_names(model::workbook::Workbook& wb, const std::vector<std::pair<std::string, std::string>>& names);
std::optional<core::addr::RangeRef> parse_print_area(std::string_view text);
using Span = std::pair<std::uint32_t, std::uint32_t>;
std::pair<std::optional<Span>, std::optional<Span>> parse_print_titles(std::string_view text);

}  // namespace xlsx::read
