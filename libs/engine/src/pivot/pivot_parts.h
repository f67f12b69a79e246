#pragma once
// The pivot engine's messages and the helpers its files share. Private to the engine.
#include <string_view>

#include "core/addr.h"

namespace engine::pivot {

inline constexpr std::string_view kInvalidReference = "The reference isn't valid.";
inline constexpr std::string_view kNoHeaderRow = "The table needs a header row to be used as a PivotTable source.";
inline constexpr std::string_view kSourceTooLarge = "The source range is too large for a PivotTable.";
inline constexpr std::string_view kBadFieldName =
    "The PivotTable field name is not valid. To create a PivotTable, you must use data that is organized as a list "
    "with labeled columns.";
inline constexpr std::string_view kTooManyAxisFields = "A PivotTable can have at most {} row and column fields.";
inline constexpr std::string_view kTooManyValueFields = "A PivotTable can have at most {} value fields.";
inline constexpr std::string_view kTooLarge = "The PivotTable report is too large.";
inline constexpr std::string_view kNoFit = "The PivotTable report will not fit on the sheet.";
inline constexpr std::string_view kNoSuchPivot = "There's no such PivotTable.";
inline constexpr std::string_view kNoFitChoose =
    "The PivotTable report will not fit on the sheet. Choose a different location.";
inline constexpr std::string_view kOverlapPivot = "A PivotTable report cannot overlap another PivotTable report.";
inline constexpr std::string_view kProtected = "The cell or chart you're trying to change is on a protected sheet.";
inline constexpr std::string_view kOverlapSource =
    "The PivotTable report can't overlap its source data. Choose a different location.";
inline constexpr std::string_view kOverlapTable = "A PivotTable report cannot overlap a table.";
inline constexpr std::string_view kExistingData =
    "There's already data in {}!{}. Do you want to replace it? (Run again with replace: true to overwrite.)";

// distinct_labels stops interning once more items than this exist.
inline constexpr std::size_t kMaxDistinctItems = 100'000;

bool is_date_format(std::string_view code);
bool ranges_meet(const core::addr::RangeRef& a, const core::addr::RangeRef& b);

}  // namespace engine::pivot
