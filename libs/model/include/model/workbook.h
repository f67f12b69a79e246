#pragma once
// The whole document: sheets (shared, copied only when written), defined names,
// styles and theme, settings and protection. A clone is a snapshot whose cost is
// only what later changes.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/date.h"
#include "formula/input.h"
#include "model/cow_list.h"
#include "model/json.h"
#include "model/password.h"
#include "model/sheet.h"
#include "model/style.h"

namespace formula::ast {
class Expr;
}

namespace model::workbook {

enum class CalcMode : std::uint8_t { Automatic, AutomaticExceptTables, Manual };

struct CalcSettings {
  CalcMode mode = CalcMode::Automatic;
  bool iterative = false;
  std::uint32_t max_iterations = 100;
  double max_change = 0.001;
  bool precision_as_displayed = false;
  friend bool operator==(const CalcSettings&, const CalcSettings&) = default;
};

struct DocProps {
  std::string title, subject, author, company, keywords, description;
  friend bool operator==(const DocProps&, const DocProps&) = default;
};

struct DefinedName {
  std::string name;
  std::optional<std::uint64_t> scope;  // a sheet index, or none for the whole workbook
  std::string formula;
  std::string comment;
  bool hidden = false;
  friend bool operator==(const DefinedName&, const DefinedName&) = default;
};

inline constexpr std::size_t kMaxSheetNameChars = 31;

// The defined names of a workbook, shared between its copies until one of them writes:
// hidden names carry scripts and other state of any size, and every edit clones the
// workbook.
using NameList = CowList<DefinedName>;
using model::erase_if;

// Gives each sheet-level name the scope `to(scope)`; a name whose scope stays is not copied.
template <class F>
void remap_scopes(NameList& names, F to) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (auto s = names[i].scope)
      if (std::uint64_t t = to(*s); t != *s) names.mut(i).scope = t;
}
// Calls `edit(text)` (returning whether it changed the text) on a copy of each name's
// formula; only the names it changed are written.
template <class F>
void edit_formulas(NameList& names, F edit) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    text = names[i].formula;
    if (edit(text)) names.mut(i).formula = std::move(text);
  }
}
// Sheet-level names follow a sheet inserted at `pos`.
inline void scopes_after_insert(NameList& names, std::size_t pos) {
  remap_scopes(names, [pos](std::uint64_t s) { return s >= pos ? s + 1 : s; });
}

// Where each defined name stands in the list, by name with ASCII case ignored, built
// when first asked after the list changed: a formula reading a name no longer walks
// every name. Reads may come from several threads at once (parallel recalculation);
// the list itself is never written while they run.
class NameIndex {
 public:
  struct Built;
  NameIndex() = default;
  NameIndex(const NameIndex& o) { *this = o; }
  NameIndex& operator=(const NameIndex& o);
  ~NameIndex();
  const Built& of(const NameList& names) const;

 private:
  mutable std::shared_ptr<const Built> owner_;
  mutable std::atomic<const Built*> fast_{nullptr};
  mutable std::atomic<std::uint64_t> stamp_{~std::uint64_t{0}};
};

class Workbook {
 public:
  std::vector<std::shared_ptr<const sheet::Sheet>> sheets;  // tab order
  NameList names;
  style::StyleTable styles;
  style::Theme theme;
  core::date::DateSystem date_system = core::date::DateSystem::D1900;
  CalcSettings calc;
  std::uint64_t active_sheet = 0;
  DocProps props;
  bool protected_structure = false;
  std::optional<password::PasswordHash> structure_password;
  std::vector<std::vector<std::string>> custom_lists;
  std::vector<std::pair<std::string, style::Style>> cell_styles;
  std::optional<std::vector<std::uint8_t>> vba_project;
  std::optional<std::uint8_t> csv_delimiter;
  std::shared_ptr<const Preserved> preserved;  // in memory only

  // Workbook::new: one sheet "Sheet1".
  static Workbook create();

  const sheet::Sheet* sheet(std::size_t index) const noexcept {
    return index < sheets.size() ? sheets[index].get() : nullptr;
  }
  // Writable sheet; copied first when a snapshot shares it (its cell bands stay shared).
  sheet::Sheet* sheet_mut(std::size_t index);
  // Keeps every sheet's formula results for a holder that reads them later (the
  // clipboard): no edit writes its results over them (CellStore::pin_results).
  void pin_results() const noexcept;
  // Appends a new sheet and returns it.
  sheet::Sheet& add_sheet(sheet::Sheet s);

  // First sheet whose name equals `name`, ASCII case ignored.
  std::optional<std::size_t> sheet_index(std::string_view name) const;
  // "Sheet{n}" for the smallest n not taken.
  std::string next_sheet_name() const;
  // Nothing when the name may be used, else why not. `except`: the sheet being renamed.
  std::optional<std::string> check_sheet_name(std::string_view name,
                                              std::optional<std::size_t> except = std::nullopt) const;
  // A name local to `sheet_index`, else a workbook-level one.
  const DefinedName* name(std::string_view name, std::size_t sheet_index) const;
  // (sheet index, table index) of the first table of that name.
  std::optional<std::pair<std::size_t, std::size_t>> table(std::string_view name) const;
  // One more than the largest chart, image, shape, table or slicer id; 1 when none; the
  // smallest unused id when the largest is already the top of the range.
  std::uint32_t next_object_id() const;
  // Defined names whose formula is a LAMBDA.
  std::vector<std::string> lambda_names() const;
  // Calls of LAMBDA names spelt as their definition.
  formula::ast::Expr name_call_case(formula::ast::Expr expr) const;
  // The same for every stored formula and defined name; sheets without changes stay shared.
  void apply_name_call_case();

 private:
  NameIndex name_index_;
};

// The names of a workbook that the localised formula spelling leaves alone: defined
// names visible from one sheet and table names.
class WorkbookNames final : public formula::input::UserNames {
 public:
  WorkbookNames(const Workbook& wb, std::size_t sheet_index) : wb_(wb), sheet_(sheet_index) {}
  bool is_user_name(std::string_view name) const override {
    return wb_.name(name, sheet_) != nullptr || wb_.table(name).has_value();
  }

 private:
  const Workbook& wb_;
  std::size_t sheet_;
};

// Function calls whose name equals one of `names` (ASCII case ignored) take that spelling.
formula::ast::Expr spell_calls(const formula::ast::Expr& expr, const std::vector<std::string>& names);

// The 14 saved fields in order; structure_password and csv_delimiter left out when absent.
void to_json(nlohmann::ordered_json& j, const Workbook& w);
void to_json(nlohmann::ordered_json& j, const DefinedName& n);
void to_json(nlohmann::ordered_json& j, const CalcSettings& c);
void to_json(nlohmann::ordered_json& j, const DocProps& p);

}  // namespace model::workbook

namespace model {
template <>
std::expected<workbook::Workbook, std::string> from_json<workbook::Workbook>(const nlohmann::ordered_json&);
template <>
std::expected<workbook::DefinedName, std::string> from_json<workbook::DefinedName>(const nlohmann::ordered_json&);
}  // namespace model
