#pragma once
// Cell and range positions (zero-based) and their A1 text (one-based rows).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core::addr {

inline constexpr std::uint32_t kMaxRows = 1'048'576;
inline constexpr std::uint32_t kMaxCols = 16'384;
inline constexpr std::uint32_t kLastRow = kMaxRows - 1;
inline constexpr std::uint32_t kLastCol = kMaxCols - 1;

// Column letters of a zero-based column: 0 -> A, 26 -> AA, 16383 -> XFD.
std::string col_to_letters(std::uint32_t col);
void append_col_letters(std::string& out, std::uint32_t col);
// Writes the letters at `p` (at most 7 bytes) and returns the end.
char* write_col_letters(char* p, std::uint32_t col) noexcept;

struct CellRef {
  std::uint32_t row = 0;
  std::uint32_t col = 0;

  std::string a1() const;
  void append_a1(std::string& out) const;
  // One whole reference; anchors allowed and dropped; no trimming.
  static std::optional<CellRef> parse(std::string_view text);

  friend bool operator==(const CellRef&, const CellRef&) = default;
  friend auto operator<=>(const CellRef& a, const CellRef& b) {
    if (auto c = a.row <=> b.row; c != 0) return c;
    return a.col <=> b.col;
  }
};

struct RangeRef {
  CellRef start;
  CellRef end;

  static RangeRef cell(CellRef c) { return {c, c}; }
  std::string a1() const;
  static std::optional<RangeRef> parse(std::string_view text);

  bool is_whole_rows() const { return start.col == 0 && end.col == kLastCol; }
  bool is_whole_cols() const { return start.row == 0 && end.row == kLastRow; }
  bool contains(CellRef c) const {
    return c.row >= start.row && c.row <= end.row && c.col >= start.col && c.col <= end.col;
  }
  std::uint64_t rows() const { return std::uint64_t(end.row) - start.row + 1; }
  std::uint64_t cols() const { return std::uint64_t(end.col) - start.col + 1; }

  friend bool operator==(const RangeRef&, const RangeRef&) = default;
};

struct A1Prefix {
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  bool col_abs = false;
  bool row_abs = false;
  std::string_view rest;
};

// Reads one A1 reference at the start of `text`; the rest is left unread.
std::optional<A1Prefix> parse_a1_prefix(std::string_view text) noexcept;

// Column letters (1 to 3, either case) to a zero-based column within A..XFD.
std::optional<std::uint32_t> letters_to_col(std::string_view letters) noexcept;

}  // namespace core::addr
