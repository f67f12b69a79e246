// The sheet module's command table: the structural edits first, then the
// sheet-level commands, each part contributing its rows in registry order.
#include <vector>

#include "cmd/modules.h"
#include "cmd/sheet_parts.h"

namespace engine::cmd::sheet {

std::span<const CommandSpec> specs() {
  static const std::vector<CommandSpec> rows = [] {
    std::vector<CommandSpec> all;
    for (std::span<const CommandSpec> part : {struct_specs(), manage_specs()}) all.insert(all.end(), part.begin(), part.end());
    return all;
  }();
  return rows;
}

}  // namespace engine::cmd::sheet
