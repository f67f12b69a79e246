#pragma once
// One worksheet part into a Sheet: rows are streamed, never held as a tree.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "model/sheet.h"
#include "xlsx/error.h"

namespace xlsx::read {
struct Ctx;
}

namespace xlsx::sheet_read {

std::expected<model::sheet::Sheet, IoError> read_sheet(read::Ctx& ctx, std::string_view part, std::string_view name);

// An ISO 8601 date and/or time as a serial number; an offset from UTC is ignored.
std::optional<double> parse_iso_datetime(std::string_view text, bool date1904);

// Column width in the file's character units to pixels.
float col_width_px(double width);

}  // namespace xlsx::sheet_read

#include <span>
#include <string>
#include <vector>

#include "model/features.h"
#include "model/password.h"
#include "xlsx/package.h"
#include "xlsx/xml.h"

namespace xlsx::sheet_read {

// Ranges of a space-separated sqref; pieces that do not parse are dropped, at most `limit` kept.
std::vector<core::addr::RangeRef> parse_sqref(std::string_view text, std::size_t limit = 10'000);
model::features::CfOperator cf_op(std::optional<std::string_view> op);
// "password" under prefix "workbook" is "workbookPassword".
std::string password_attr(std::string_view prefix, std::string_view name);
std::optional<model::password::PasswordHash> read_password(const xml::El& e, std::string_view prefix);
std::optional<model::features::Validation> read_validation(const xml::El& e);
std::optional<model::features::AutoFilter> read_autofilter(const xml::El& e,
                                                           std::span<const model::style::Style> dxfs,
                                                           ReadReport& report);
std::optional<model::features::SheetProtection> read_protection(const xml::El& e);
std::vector<model::features::EditRange> read_protected_ranges(const xml::El& e);
// The tables named by a tableParts element, through the sheet's relationships.
std::expected<void, IoError> read_table_parts(read::Ctx& ctx, model::sheet::Sheet& sheet, const xml::El& parts,
                                              std::span<const package::Rel> rels);
// Legacy and threaded comments, then which notes show, through the sheet's relationships.
std::expected<void, IoError> read_comments(read::Ctx& ctx, model::sheet::Sheet& sheet,
                                           std::span<const package::Rel> rels);
void read_hyperlinks(model::sheet::Sheet& sheet, const xml::El& e, std::span<const package::Rel> rels);
struct Paper {
  std::uint32_t code;
  std::string_view name;
};
// The paper names the model knows, with their file codes.
std::span<const Paper> paper_sizes();
// printOptions, pageMargins, pageSetup (fit-to-page flag from sheetPr), headerFooter, rowBreaks, colBreaks.
void read_page(model::sheet::Sheet& sheet, const xml::El& e, bool fit_to_page);
void read_extensions(read::Ctx& ctx, model::sheet::Sheet& sheet, const xml::El& ext_list);
// One conditionalFormatting element: a CondFormat per supported rule.
std::vector<model::features::CondFormat> read_conditional_formatting(const xml::El& e,
                                                                     std::span<const model::style::Style> dxfs,
                                                                     std::span<const std::uint32_t> palette,
                                                                     ReadReport& report);

}  // namespace xlsx::sheet_read
