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
