#pragma once
// Reading the HTML flavour of the system clipboard: the first table with rows, as
// shown texts and the numbers the source program recorded (x:num, sdval). A small
// tolerant scanner, no document tree; the input is untrusted, so work and memory
// stay proportional to its length however large the spans it declares.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::clip_html {

// Inputs longer than this give an empty table.
inline constexpr std::size_t kMaxHtmlBytes = 16'777'216;
// A row never grows past this many cells through column spans.
inline constexpr std::uint32_t kMaxRowCells = 16'384;

// One cell: the recorded number (finite only) and the shown text after entity
// decoding and white-space collapsing.
struct HtmlCell {
  std::optional<double> num;
  std::string_view text;  // points into the owning HtmlTable
  friend bool operator==(const HtmlCell&, const HtmlCell&) = default;
};

// Rows of cells in document order. Cells with neither text nor number (the empty
// cells a column span adds, and empty cells) are not stored: a row keeps its length
// and the cells that carry something, so a span costs nothing.
class HtmlTable {
 public:
  std::size_t rows() const noexcept { return rows_.size(); }
  // Number of cells in a row, spans included.
  std::uint32_t row_len(std::size_t row) const noexcept { return row < rows_.size() ? rows_[row].len : 0; }
  // The cell at (row, col); nothing past the row's end.
  std::optional<HtmlCell> cell(std::size_t row, std::uint32_t col) const;
  // Bytes held (texts and indexes), for checking the bound on memory.
  std::size_t memory_bytes() const noexcept;

 private:
  friend class TableBuilder;
  struct Stored {
    double num = 0;
    std::uint32_t col = 0;
    std::uint32_t off = 0;
    std::uint32_t len = 0;
    bool has_num = false;
  };
  struct Row {
    std::uint32_t first = 0;  // index of its first stored cell
    std::uint32_t count = 0;  // stored cells
    std::uint32_t len = 0;    // cells, spans included
  };
  std::string text_;
  std::vector<Stored> cells_;
  std::vector<Row> rows_;
};

// The first table with rows of an HTML text (never fails; malformed HTML gives what was read).
HtmlTable table_cells(std::string_view html);

// No-break spaces become spaces; runs of white space become one space; ends trimmed.
std::string normalized(std::string_view text);

// A number-format code under which `number` shows as `text`, when one of the simple
// shape "prefix" digits "suffix" does.
std::optional<std::string> format_for(std::string_view text, double number);

// The value of an attribute in a tag's text (between "<" and ">"), names compared
// without regard to ASCII case; an attribute without a value counts as absent.
std::optional<std::string_view> attr(std::string_view tag, std::string_view name);

}  // namespace engine::clip_html
