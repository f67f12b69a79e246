#pragma once
// The whole document: sheets (shared, copied only when written), defined names,
// styles and theme, settings and protection. A clone is a snapshot whose cost is
// only what later changes.
#include <algorithm>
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
// workbook. Reads never copy; the first write through a shared list copies it.
class NameList {
 public:
  using Vec = std::vector<DefinedName>;
  using value_type = DefinedName;
  using size_type = std::size_t;
  using iterator = Vec::iterator;
  using const_iterator = Vec::const_iterator;

  NameList() = default;
  NameList(Vec v) : list_(v.empty() ? nullptr : std::make_shared<Vec>(std::move(v))) {}
  NameList(std::initializer_list<DefinedName> v) : NameList(Vec(v)) {}
  NameList& operator=(Vec v) {
    list_ = v.empty() ? nullptr : std::make_shared<Vec>(std::move(v));
    return *this;
  }
  NameList& operator=(std::initializer_list<DefinedName> v) { return *this = Vec(v); }

  // The list for reading; never copies.
  const Vec& list() const noexcept { return list_ ? *list_ : empty_list(); }
  operator const Vec&() const noexcept { return list(); }
  // The list for writing; copied first when another workbook shares it.
  Vec& mut() {
    if (!list_)
      list_ = std::make_shared<Vec>();
    else if (list_.use_count() > 1)
      list_ = std::make_shared<Vec>(*list_);
    return *list_;
  }

  std::size_t size() const noexcept { return list().size(); }
  bool empty() const noexcept { return list().empty(); }
  const_iterator begin() const noexcept { return list().begin(); }
  const_iterator end() const noexcept { return list().end(); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  const DefinedName& operator[](std::size_t i) const { return list()[i]; }
  const DefinedName& front() const { return list().front(); }
  const DefinedName& back() const { return list().back(); }

  iterator begin() { return mut().begin(); }
  iterator end() { return mut().end(); }
  DefinedName& operator[](std::size_t i) { return mut()[i]; }
  DefinedName& front() { return mut().front(); }
  DefinedName& back() { return mut().back(); }
  void push_back(DefinedName n) { mut().push_back(std::move(n)); }
  template <class... A>
  DefinedName& emplace_back(A&&... a) {
    return mut().emplace_back(std::forward<A>(a)...);
  }
  template <class... A>
  iterator insert(const_iterator at, A&&... a) {
    // `at` may point into the shared list: find its place before copying.
    auto i = at - list().begin();
    auto& v = mut();
    return v.insert(v.begin() + i, std::forward<A>(a)...);
  }
  iterator erase(const_iterator at) {
    auto i = at - list().begin();
    auto& v = mut();
    return v.erase(v.begin() + i);
  }
  iterator erase(const_iterator first, const_iterator last) {
    auto i = first - list().begin(), k = last - list().begin();
    auto& v = mut();
    return v.erase(v.begin() + i, v.begin() + k);
  }
  void clear() noexcept { list_.reset(); }
  void reserve(std::size_t n) { mut().reserve(n); }
  void resize(std::size_t n) { mut().resize(n); }

  friend bool operator==(const NameList& a, const NameList& b) { return a.list_ == b.list_ || a.list() == b.list(); }
  friend bool operator==(const NameList& a, const Vec& b) { return a.list() == b; }

 private:
  static const Vec& empty_list() noexcept {
    static const Vec none;
    return none;
  }
  std::shared_ptr<Vec> list_;
};

// Removes the names for which `pred` holds; copies a shared list only when one goes.
template <class Pred>
std::size_t erase_if(NameList& names, Pred pred) {
  const auto& now = names.list();
  if (std::none_of(now.begin(), now.end(), pred)) return 0;
  return std::erase_if(names.mut(), pred);
}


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
