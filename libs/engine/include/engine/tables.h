#pragma once
// Table column names follow the texts of their header cells.
namespace engine::cmd {
struct Ctx;
}

namespace engine::tables {

// Brings every table's column names in step with its header cells and rewrites
// structured references to renamed columns; sets full_recalc when a name changed.
void sync_headers(cmd::Ctx& ctx);

}  // namespace engine::tables
