#pragma once
// Binary workbook packages (.xlsb), imported as data: sheet names and visibility, the
// 1904 flag, cell values (formula cells keep their saved results) and merged ranges.
// The package's parts are record streams read by `Records`; its content types and
// relationships are read strictly by `metadata`.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/value.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "xlsx/error.h"
#include "xlsx/package.h"

namespace xlsx::xlsb {

using Part = std::span<const std::uint8_t>;

// "XLSB: {}" inside the not-a-valid-spreadsheet error.
IoError invalid(const char* message);
IoError invalid(std::string message);

// One record: its type and a view of its payload.
struct Record {
  std::uint16_t type = 0;
  Part payload;
};

// Splits a part into records, skipping future-record and alternate-content blocks.
class Records {
 public:
  static constexpr std::uint64_t kMaxRecords = 5'000'000;
  static constexpr std::size_t kMaxNesting = 64;

  explicit Records(Part bytes) noexcept : rest_(bytes) {}
  // The next record outside every skipped block; none at the end of the part.
  std::expected<std::optional<Record>, IoError> next(ReadReport& report);
  // After the part's end record: its payload was empty and nothing but skipped blocks follow.
  std::expected<void, IoError> end(std::size_t end_payload, ReadReport& report);
  std::size_t remaining() const noexcept { return rest_.size(); }

 private:
  std::vector<std::uint16_t> open_;
  Part rest_;
  std::uint64_t count_ = 0;
};

// A cursor over one payload; every read past its end fails alike.
class Bytes {
 public:
  explicit Bytes(Part payload) noexcept : rest_(payload) {}
  std::expected<std::uint8_t, IoError> u8();
  std::expected<std::uint16_t, IoError> u16();
  std::expected<std::uint32_t, IoError> u32();
  std::expected<double, IoError> f64();
  std::expected<Part, IoError> take(std::size_t n);
  std::expected<void, IoError> skip(std::size_t n);
  // A wide string of at most `max` UTF-16 units; none only when nullable and null.
  std::expected<std::optional<std::string>, IoError> string(std::uint32_t max, bool nullable);
  // A cell's wide string: any length the payload holds, cut to the cell-text limit
  // (`cut` is set then).
  std::expected<std::string, IoError> cell_text(bool& cut);
  // Fails with "unexpected bytes after record payload" unless everything was read.
  std::expected<void, IoError> done() const;
  void discard() noexcept { rest_ = {}; }
  std::size_t size() const noexcept { return rest_.size(); }

 private:
  Part rest_;
};

// The plain text of a rich string (formatting runs and phonetic data dropped), cut to
// the cell-text limit.
std::expected<std::string, IoError> rich_string(Bytes& b, bool& cut);

// Running totals of one import, across every part.
struct Totals {
  std::uint64_t cells = 0;
  std::uint64_t text = 0;  // bytes of decoded UTF-8
};

struct SheetInfo {
  std::string name;
  std::optional<std::string> rel_id;
  std::uint8_t visibility = 0;  // 0 visible, 1 hidden, 2 very hidden
};

// --- package metadata ---

// One child element of a metadata part's root: its local name and unprefixed attributes.
struct Entry {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::optional<std::string_view> attr(std::string_view n) const noexcept;
};

inline constexpr std::string_view kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view kRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships";

std::expected<std::vector<Entry>, IoError> metadata(Part xml, std::string_view ns, std::string_view root);
std::expected<std::vector<Entry>, IoError> content_types(package::Package& pkg);
// The relationships of a part ("" for the package root), with short types.
std::expected<std::vector<package::Rel>, IoError> relationships(package::Package& pkg, std::string_view part);
std::expected<void, IoError> check_type(std::span<const Entry> types, std::string_view part, std::string_view expected);
std::expected<package::Bytes, IoError> required(package::Package& pkg, std::string_view part);

// --- workbook, shared strings, worksheets ---

// The sheet list; sets the workbook's date system.
std::expected<std::vector<SheetInfo>, IoError> workbook(Part bytes, model::workbook::Workbook& wb, ReadReport& report);
std::expected<std::vector<core::value::Text>, IoError> shared_strings(Part bytes, Totals& totals, ReadReport& report);
std::expected<model::sheet::Sheet, IoError> worksheet(Part bytes, std::string name,
                                                      std::span<const core::value::Text> strings, Totals& totals,
                                                      ReadReport& report);

std::expected<std::pair<model::workbook::Workbook, ReadReport>, IoError> read_xlsb(std::span<const std::uint8_t> bytes);
// Whether a ZIP package's main part is a binary workbook; never fails.
bool is_xlsb(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace xlsx::xlsb
