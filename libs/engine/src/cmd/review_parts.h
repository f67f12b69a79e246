#pragma once
// The review module's pieces: protection (review.cpp), allow-edit ranges
// (review_ranges.cpp) and comments, statistics and the accessibility check
// (review_comments.cpp). Private to the engine.
#include <compare>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/addr.h"
#include "engine/error.h"
#include "model/features.h"

namespace engine {
class Session;
}
namespace model::workbook {
class Workbook;
}

namespace engine::cmd::review {

using Result = std::expected<nlohmann::json, EngineError>;

Result protect_sheet(Session& session, const nlohmann::json& params);
Result unprotect_sheet(Session& session, const nlohmann::json& params);
Result protect_workbook(Session& session, const nlohmann::json& params);

Result allow_edit_ranges(Session& session, const nlohmann::json& params);
// The A1 texts of the range's rectangles joined by ",".
std::string range_text(const model::features::EditRange& range);

// Threaded comments on visible sheets, by sheet position, then row, then column.
std::vector<std::pair<std::size_t, core::addr::CellRef>> comment_cells(const model::workbook::Workbook& wb);
std::optional<std::string> has_comments(const Session& session);
Result step_comment(Session& session, bool forward);
Result convert_notes(Session& session);
Result accessibility(Session& session);
Result stats(Session& session);

}  // namespace engine::cmd::review
