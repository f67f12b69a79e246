#pragma once
// Delimited text (comma-, semicolon- or tab-separated values): the reader that
// turns a file's bytes into a one-sheet workbook, and the writer of one sheet.
#include <cstdint>
#include <functional>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "xlsx/error.h"

namespace model::workbook {
class Workbook;
}
namespace model::sheet {
class Sheet;
}

namespace xlsx::csv {

struct CsvOptions {
  std::uint8_t date_system = 0;  // 0: the 1900 system, 1: the 1904 system
  std::uint8_t typed = 1;        // bit 0: fields go through the typed-input parser
  std::uint8_t delimiter = 0;    // a character code below 256; 0 detects it
  std::uint8_t quote = 0;        // a character code below 256; 0 is the double quote
  // Threads that split and type the fields (never more than the machine has); 0: every
  // core for a large text. The cells do not depend on it.
  std::uint32_t threads = 0;
};

inline constexpr std::uint32_t kMaxRows = 1'048'576;
inline constexpr std::uint32_t kMaxCols = 16'384;
inline constexpr std::string_view kRowsLeftOut = "lines past row 1,048,576 were left out: ";
inline constexpr std::string_view kFieldsLeftOut = "fields past column 16,384 (XFD) were left out: ";

// Reads leniently: malformed quoting, undecodable bytes, rows and fields past the
// sheet's edge never fail. It fails on a delimiter equal to the quote, and with
// IoError::TooLarge (model::workbook::kTooManyCells) on more cells than a workbook takes,
// refused while reading, before they are all built.
std::expected<model::workbook::Workbook, IoError> read_csv(std::span<const std::uint8_t> bytes,
                                                           const CsvOptions& options);
std::expected<model::workbook::Workbook, IoError> read_csv(std::string_view bytes, const CsvOptions& options);
// The same, saying in the report how many records past the last row and fields past the
// last column that held text were left out.
std::expected<model::workbook::Workbook, IoError> read_csv(std::string_view bytes, const CsvOptions& options,
                                                           ReadReport& report);

// The content as UTF-8 text: UTF-8 (byte-order mark optional), UTF-16 by its
// byte-order mark, else Windows-1252.
std::string decode_text(std::string_view bytes);

// The delimiter the reader would pick for decoded text and a quote character.
std::uint8_t detect_delimiter(std::string_view text, char32_t quote);

// The cell texts the writer asks for: append the text of (row, column) to `out`.
using CellText = void (*)(const void* context, std::uint32_t row, std::uint32_t col, std::string& out);

// Appends the text between double quotes, each inner double quote doubled.
void append_quoted(std::string& out, std::string_view text);

// Delimited text is refused once it would pass this many bytes (1 GiB).
inline constexpr std::uint64_t kMaxWriteBytes = 1'073'741'824;

// The sheet's used range as delimited text: one line per row ending in CR LF,
// fields holding the delimiter, a quote or a line break quoted. A delimiter of 0 is ",".
// Fails with IoError::TooLarge, before building more, once the text passes max_bytes.
std::expected<std::string, IoError> write_csv(const model::sheet::Sheet& sheet, std::uint8_t delimiter, CellText text,
                                              const void* context, std::uint64_t max_bytes = kMaxWriteBytes);

template <class F>
std::expected<std::string, IoError> write_csv(const model::sheet::Sheet& sheet, std::uint8_t delimiter, const F& text,
                                              std::uint64_t max_bytes = kMaxWriteBytes) {
  return write_csv(
      sheet, delimiter,
      [](const void* c, std::uint32_t row, std::uint32_t col, std::string& out) {
        (*static_cast<const F*>(c))(row, col, out);
      },
      &text, max_bytes);
}

// The same text written by blocks of rows side by side on the machine's cores (at most
// `threads` of them; 0: every core). `make` is called once per block, on the block's
// thread, for the text function that block alone calls (so it may keep caches).
using CellTextFn = std::function<void(std::uint32_t row, std::uint32_t col, std::string& out)>;
std::expected<std::string, IoError> write_csv_blocks(const model::sheet::Sheet& sheet, std::uint8_t delimiter,
                                                     const std::function<CellTextFn()>& make,
                                                     std::uint64_t max_bytes = kMaxWriteBytes,
                                                     std::uint32_t threads = 0);

// The failure's detail: "the text comes to more than {size}".
std::string too_much_text(std::uint64_t max_bytes);

}  // namespace xlsx::csv
