#pragma once
// The insert module's pieces: the table and shared helpers (insert.cpp), shapes, icons
// and text boxes (insert_shapes.cpp), moving, deleting and anchoring objects
// (insert_objects.cpp). Private to the engine.
#include <expected>

#include <nlohmann/json_fwd.hpp>

#include "engine/error.h"

namespace engine {
class Session;
}

namespace engine::cmd::insert {

using Result = std::expected<nlohmann::json, EngineError>;

Result insert_shape(Session& session, const nlohmann::json& params);
Result insert_icon(Session& session, const nlohmann::json& params);
Result shape_set_text(Session& session, const nlohmann::json& params);

Result move_object(Session& session, const nlohmann::json& params);
Result delete_object(Session& session, const nlohmann::json& params);
Result set_anchor_mode(Session& session, const nlohmann::json& params);

// A pixel length from a parameter as the anchor keeps it: a 32-bit float, with numbers
// beyond its range held at its largest finite value so the workbook stays writable.
float to_length(double v) noexcept;

}  // namespace engine::cmd::insert
