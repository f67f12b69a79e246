#pragma once
// The built-in sample workbooks: each is built on demand by running ordinary commands
// through a private session, as a script or an agent would drive the program.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace model::workbook {
class Workbook;
}
namespace engine {
class Session;
}

namespace engine::sample {

struct BuildError {
  enum class Kind : std::uint8_t { Unknown, Failed };
  Kind kind = Kind::Unknown;
  // For a failed recipe: the first failing step, "{command}: {error}".
  std::string step;
};

// The workbook of "sales", "budget" or "grades" (names match exactly). Every step runs
// even after one failed; then the first failure is reported.
std::expected<model::workbook::Workbook, BuildError> build(std::string_view name);
// The document title of a sample; "Sample" for any other name.
std::string_view title(std::string_view name);
// Runs one step; false (with a warning on the log) when it failed. The first failure's
// "{command}: {error}" goes to `first_failure` when that is given and still empty.
bool run(Session& s, std::string_view id, const nlohmann::json& params, std::string* first_failure = nullptr);
// The recipes, on the session's active document; true when every step succeeded.
bool sales(Session& s, std::string* first_failure = nullptr);
bool budget(Session& s, std::string* first_failure = nullptr);

}  // namespace engine::sample
