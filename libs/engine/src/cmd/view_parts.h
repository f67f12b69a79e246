#pragma once
// The view module's pieces: view settings (view.cpp) and page layout, headers and
// footers and themes (view_page.cpp). Private to the engine.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/error.h"
#include "engine/styles.h"

namespace engine {
class Session;
}

namespace engine::cmd::view {

using Result = std::expected<nlohmann::json, EngineError>;

Result orientation(Session& session, const nlohmann::json& params);
Result paper(Session& session, const nlohmann::json& params);
Result margins(Session& session, const nlohmann::json& params);
Result print_area(Session& session, const nlohmann::json& params);
Result print_titles(Session& session, const nlohmann::json& params);
Result scale_fit(Session& session, const nlohmann::json& params);
Result breaks(Session& session, const nlohmann::json& params);
Result header_footer(Session& session, const nlohmann::json& params);
Result theme(Session& session, const nlohmann::json& params);


// A header or footer code text cut to the stored length without splitting a code.
std::string cut_header_footer(std::string_view text);

}  // namespace engine::cmd::view
