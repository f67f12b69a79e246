// Protection and array checks: the edited copy compared with the document's
// current workbook, cell contents only, first offending cell only.
#include <fmt/format.h>

#include "core/text.h"
#include "engine/transaction.h"

namespace engine::cmd {

namespace {
namespace checks_detail {

constexpr std::string_view kProtected = "The cell or chart you're trying to change is on a protected sheet.";
constexpr std::string_view kArray = "You can't change part of an array.";

const model::sheet::Sheet* match(const model::workbook::Workbook& copy, std::string_view name) {
  for (const auto& s : copy.sheets)
    if (core::text::iequals_ascii(s->name, name)) return s.get();
  return nullptr;
}

}  // namespace checks_detail
}  // namespace

bool same_content(const model::cell::Cell* a, const model::cell::Cell* b) {
  auto blank = [](const model::cell::Cell* c) { return !c->formula && c->value.is_empty(); };
  if (!a && !b) return true;
  if (!a) return blank(b);
  if (!b) return blank(a);
  if (a->formula) {
    if (!b->formula) return false;
    return a->formula->text() == b->formula->text() && a->formula->array() == b->formula->array();
  }
  if (b->formula) return false;
  return a->value == b->value;
}

std::string unlock_key(const model::features::EditRange& range) {
  std::string key = range.title;
  if (!range.password) return key;
  key += '\0';
  if (const auto* it = range.password->iterated())
    key += it->algorithm + '\0' + it->salt + '\0' + it->hash + '\0' + std::to_string(it->spin_count);
  else if (const auto* legacy = range.password->legacy())
    key += std::to_string(legacy->verifier);
  return key;
}

std::optional<std::string> locked_cell_error(const model::sheet::Sheet& sheet, std::uint32_t row, std::uint32_t col,
                                             const std::vector<std::pair<std::string, std::string>>& unlocked) {
  if (sheet.edit_ranges.empty()) return std::string(checks_detail::kProtected);
  CellRef at{row, col};
  std::optional<std::string> needs;
  for (const auto& er : sheet.edit_ranges) {
    bool inside = false;
    for (const auto& r : er.ranges) inside = inside || r.contains(at);
    if (!inside) continue;
    if (!er.password) return std::nullopt;
    const std::string key = unlock_key(er);
    for (const auto& [s, t] : unlocked)
      if (s == sheet.name && t == key) return std::nullopt;
    if (!needs) needs = er.title;
  }
  if (needs)
    return fmt::format("The range \"{}\" needs its password before it can be changed (Review \u203a Allow Edit Ranges).",
                       *needs);
  return std::string(checks_detail::kProtected);
}

std::expected<void, EngineError> check_protection(const model::workbook::Workbook& current,
                                                  const model::workbook::Workbook& copy,
                                                  const std::vector<std::pair<std::string, std::string>>& unlocked) {
  for (const auto& sp : current.sheets) {
    const auto& sheet = *sp;
    if (!sheet.protection) continue;
    const auto* other = checks_detail::match(copy, sheet.name);
    if (!other || other == &sheet || !other->protection) continue;
    for (CellRef at : sheet.cells.diff(other->cells)) {
      if (same_content(sheet.cells.get(at), other->cells.get(at))) continue;
      if (!current.styles.get(sheet.style_id(at)).protection.locked) continue;
      if (auto msg = locked_cell_error(sheet, at.row, at.col, unlocked)) return std::unexpected(EngineError::msg(*msg));
    }
  }
  return {};
}

std::expected<void, EngineError> check_arrays(const model::workbook::Workbook& current,
                                              const model::workbook::Workbook& copy) {
  if (current.sheets.empty() || copy.sheets.empty()) return {};
  for (const auto& sp : current.sheets) {
    const auto& sheet = *sp;
    if (sheet.spill_values.empty()) continue;
    const auto* other = checks_detail::match(copy, sheet.name);
    if (!other || other == &sheet) continue;
    for (CellRef at : sheet.cells.diff(other->cells)) {
      const auto* now = other->cells.get(at);
      if (!now || (!now->formula && now->value.is_empty())) continue;
      if (!sheet.spill_values.contains(at)) continue;
      if (same_content(sheet.cells.get(at), now)) continue;
      for (const auto& [anchor, range] : sheet.spill_ranges) {
        (void)range;
        if (anchor == at) continue;
        const auto* a = other->cells.get(anchor);
        if (!a || !a->formula) continue;
        const auto& arr = a->formula->array();
        if (arr && arr->start == anchor && anchor.row <= at.row && at.row <= arr->end.row && anchor.col <= at.col &&
            at.col <= arr->end.col)
          return std::unexpected(EngineError::msg(std::string(checks_detail::kArray)));
      }
    }
  }
  return {};
}

std::expected<void, EngineError> check_array_move(const model::sheet::Sheet& sheet, const core::addr::RangeRef& moved) {
  auto partly_taken = [&](const model::cell::Cell* c) {
    if (!c || !c->formula || !c->formula->array()) return false;
    const core::addr::RangeRef& arr = *c->formula->array();
    if (arr.start == arr.end) return false;
    const bool overlaps = arr.start.row <= moved.end.row && moved.start.row <= arr.end.row &&
                          arr.start.col <= moved.end.col && moved.start.col <= arr.end.col;
    return overlaps && !(moved.contains(arr.start) && moved.contains(arr.end));
  };
  // Anchors outside the moved block reach into it through their ranges; anchors inside
  // it may reach out.
  for (const auto& [anchor, range] : sheet.spill_ranges) {
    (void)range;
    if (partly_taken(sheet.cells.get(anchor))) return std::unexpected(EngineError::msg(std::string(checks_detail::kArray)));
  }
  for (auto item : sheet.cells.iter_range(moved))
    if (partly_taken(&item.cell)) return std::unexpected(EngineError::msg(std::string(checks_detail::kArray)));
  return {};
}

}  // namespace engine::cmd
