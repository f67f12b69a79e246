#pragma once
// Rewrites the references of a formula tree when the sheet under them changes: rows,
// columns or cells inserted or deleted, blocks moved, sheets deleted or renamed, or the
// formula copied elsewhere. A reference that no longer points anywhere becomes #REF!.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/addr.h"
#include "formula/ast.h"

namespace formula::adjust {

// A structural change that references follow. Coordinates are zero-based.
struct Edit {
  // `count` rows (columns) inserted before row (column) `at`.
  struct Insert {
    std::uint32_t at = 0;
    std::uint32_t count = 0;
    bool columns = false;
  };
  // Rows (columns) `at` to `at` + `count` - 1 removed.
  struct Delete {
    std::uint32_t at = 0;
    std::uint32_t count = 0;
    bool columns = false;
  };
  // The block `from` moved so that its top-left cell lands on `to`.
  struct Move {
    core::addr::RangeRef from;
    core::addr::CellRef to;
  };
  // Cells inserted in `range`, pushing the cells beside it right (columns) or below it down.
  struct InsertCells {
    core::addr::RangeRef range;
    bool columns = false;
  };
  // The block `range` removed, pulling the cells beside it left (columns) or below it up.
  struct DeleteCells {
    core::addr::RangeRef range;
    bool columns = false;
  };
  // The block `from` moved to the sheet `sheet`, its top-left cell landing on `to`.
  struct MoveToSheet {
    std::string sheet;
    core::addr::RangeRef from;
    core::addr::CellRef to;
  };

  std::variant<Insert, Delete, Move, InsertCells, DeleteCells, MoveToSheet> v;

  Edit(Insert e) : v(e) {}
  Edit(Delete e) : v(e) {}
  Edit(Move e) : v(e) {}
  Edit(InsertCells e) : v(e) {}
  Edit(DeleteCells e) : v(e) {}
  Edit(MoveToSheet e) : v(std::move(e)) {}
};

// The tree standing on `host_sheet` after `edit` happened on `edited_sheet`.
ast::Expr adjust(const ast::Expr& tree, std::string_view host_sheet, std::string_view edited_sheet, const Edit& edit);
// One reference after the edit, or nothing when it is gone.
std::optional<ast::Reference> adjust_ref(const ast::Reference& ref, const Edit& edit);
// The tree after the sheet `deleted` was removed; `names` are the workbook's sheets in
// order before the deletion.
ast::Expr delete_sheet(const ast::Expr& tree, std::string_view deleted, std::span<const std::string> names);
ast::Expr rename_sheet(const ast::Expr& tree, std::string_view old_name, std::string_view new_name);
// The tree as it reads when copied by the offset; references pushed off the sheet become #REF!.
ast::Expr shift_relative(const ast::Expr& tree, std::int64_t rows, std::int64_t cols);
// The same, wrapping around the sheet's edges instead (relative references of defined names).
ast::Expr shift_relative_wrapping(const ast::Expr& tree, std::int64_t rows, std::int64_t cols);
bool has_relative_refs(const ast::Expr& tree);

}  // namespace formula::adjust
