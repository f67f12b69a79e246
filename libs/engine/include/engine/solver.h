#pragma once
// The solver model saved on a sheet, as the parameters of `data.solver`: the Solver
// dialog opens from it.
#include <cstddef>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace model::workbook {
class Workbook;
}

namespace engine::cmd::solver {

// The sheet's saved model ({"objective", "goal", "value", "variables", "constraints",
// "nonNegative", "method"}), or nothing when the sheet keeps none.
std::optional<nlohmann::json> saved_model(const model::workbook::Workbook& wb, std::size_t sheet);

}  // namespace engine::cmd::solver
