#pragma once
// The state of one OpenDocument import, shared by the content walk (ods_read.cpp) and
// the cell values and text (ods_values.cpp).
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "band_sink.h"
#include "model/cell.h"
#include "model/workbook.h"
#include "xlsx/error.h"
#include "xlsx/ods.h"
#include "xlsx/xml_ns.h"

namespace xlsx::ods {

inline constexpr std::string_view kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
inline constexpr std::string_view kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
inline constexpr std::string_view kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
inline constexpr std::string_view kCalcExtNs = "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";

enum class Tag : std::uint8_t {
  DocumentContent,
  Body,
  Spreadsheet,
  Table,
  RowGroup,
  Row,
  Cell,
  CoveredCell,
  Paragraph,
  Inline,
  Spaces,
  Tab,
  LineBreak,
  Other,
};

Tag tag(std::string_view ns, std::string_view local) noexcept;

// One element as the walk hands it over.
struct Element {
  std::string_view ns;
  std::string_view local;
  std::span<const xml::NsAttr> attrs;
};

// The attribute's value with references resolved; none when absent. Values over 1 MiB
// fail unless `bounded` is false (a cell's value, cut to the cell-text limit later).
std::expected<std::optional<std::string>, IoError> attr(const Element& e, std::string_view ns, std::string_view local,
                                                        bool bounded = true);

// "ODS: {}" inside the invalid-XML error.
IoError ods_xml(std::string_view what);

struct CellDraft {
  bool open = false;
  bool in_paragraph = false;
  std::size_t paragraph_depth = 0;
  std::string text;
  std::size_t chars = 0;  // characters in text
  bool cut = false;       // text reached the cell-text limit and the rest was dropped
  bool has_type = false;
  std::string value_type;
  bool has_value = false;
  std::string value;
  std::size_t depth = 0;
  std::uint32_t paragraphs = 0;
  std::uint32_t cols_repeated = 1;
  std::uint32_t cols_spanned = 1;
  std::uint32_t rows_spanned = 1;
  bool covered = false;
  bool formula = false;
  bool has_content = false;
  bool pending_space = false;
};

struct RepeatedCell {
  model::cell::Cell cell;
  std::uint32_t first_col = 0;
  std::uint32_t cols_repeated = 1;
  std::uint32_t cols_spanned = 1;
  std::uint32_t rows_spanned = 1;
};

struct RowDraft {
  bool open = false;
  std::size_t depth = 0;
  std::uint32_t rows_repeated = 1;
  std::uint32_t next_col = 0;
  std::vector<RepeatedCell> cells;
};

class Import {
 public:
  // Import::new; `flat`: the content is a whole flat document (root office:document).
  explicit Import(bool flat = false);
  std::expected<void, IoError> parse(std::span<const std::uint8_t> content);
  std::expected<void, IoError> start(const Element& e);
  std::expected<void, IoError> end();
  std::expected<void, IoError> append(std::string_view text);

  model::workbook::Workbook workbook;
  ReadReport report;

 private:
  // Cell values and text (ods_values.cpp).
  std::expected<void, IoError> open_cell(const Element& e, bool covered);
  std::expected<void, IoError> cell_start(Tag t, const Element& e);
  bool text_counts() const noexcept;
  void put_text(std::string_view s);
  void emit(char c, std::uint32_t n);
  model::cell::Cell finish_cell();
  model::cell::Cell text_cell(std::string_view text, bool cut);
  model::style::StyleId format_style(std::string_view code);
  // Rows (ods_read.cpp).
  std::expected<void, IoError> place_cell(model::cell::Cell cell);
  std::expected<void, IoError> write_row();
  void begin_sheet(std::string name);

  std::vector<Tag> stack_;
  bool spreadsheet_seen_ = false;
  bool root_seen_ = false;
  bool flat_ = false;
  std::unique_ptr<model::sheet::Sheet> sheet_;
  std::unique_ptr<detail::BandSink> sink_;
  std::uint32_t next_row_ = 0;
  RowDraft row_;
  CellDraft cell_;
  std::vector<std::pair<std::string, model::style::StyleId>> formats_;
  std::uint64_t cells_ = 0, merges_ = 0, text_ = 0;
  std::string scratch_;
};

}  // namespace xlsx::ods
