#include "functions/registry.h"

#include <array>
#include <mutex>
#include <string>

#include "core/text.h"
#include "functions/lift.h"

namespace functions {

// Each category module's table builder. Declared here so that the list below is the
// only place a category is added; a module not built yet is simply left out of it.
namespace math { std::span<const FnSpec> specs(); }
namespace stat { std::span<const FnSpec> specs(); }
namespace ets { std::span<const FnSpec> specs(); }
namespace text { std::span<const FnSpec> specs(); }
namespace date { std::span<const FnSpec> specs(); }
namespace lookup { std::span<const FnSpec> specs(); }
namespace dynamic { std::span<const FnSpec> specs(); }
namespace financial { std::span<const FnSpec> specs(); }
namespace info { std::span<const FnSpec> specs(); }
namespace engineering { std::span<const FnSpec> specs(); }
namespace database { std::span<const FnSpec> specs(); }

namespace {
namespace registry_detail {

using Builder = std::span<const FnSpec> (*)();

// The category tables in table order: math, stat, ets, text, date, lookup, dynamic,
// financial, info, engineering, database. Adding a category is one line here.
constexpr Builder kBuilders[] = {
    math::specs,
    stat::specs,
    ets::specs,
    text::specs,
    date::specs,
    lookup::specs,
    dynamic::specs,
    financial::specs,
    info::specs,
    engineering::specs,
    database::specs,
};

constexpr std::array<std::string_view, kCategoryCount> kCategoryNames = {
    "Financial", "Logical", "Text", "DateTime", "Lookup", "MathTrig", "Statistical",
    "Engineering", "Information", "Database", "Compatibility", "Web", "Cube", "AddIn"};

registry::Table build() {
  registry::Table t;
  for (Builder b : kBuilders) {
    auto rows = b();
    t.rows.insert(t.rows.end(), rows.begin(), rows.end());
  }
  t.by_name.reserve(t.rows.size());
  for (std::size_t i = 0; i < t.rows.size(); ++i) t.by_name.try_emplace(t.rows[i].name, i);
  return t;
}

}  // namespace registry_detail
}  // namespace

std::string_view category_name(Category c) noexcept {
  return registry_detail::kCategoryNames[static_cast<std::size_t>(c)];
}

namespace registry {

const Table& table() {
  // Built once under the static-initialisation guard; only read afterwards.
  static const Table reg = registry_detail::build();
  return reg;
}

}  // namespace registry

const FnSpec* lookup_function(std::string_view name) {
  std::string key(core::text::trim(name));
  for (char& ch : key)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  std::string_view k(key);
  while (k.size() >= 6 && (k.starts_with("_XLFN.") || k.starts_with("_XLWS."))) k.remove_prefix(6);
  const auto& t = registry::table();
  auto it = t.by_name.find(k);
  return it == t.by_name.end() ? nullptr : &t.rows[it->second];
}

Value call(const FnSpec& row, Args args, Ctx& ctx) {
  std::size_t n = args.size();
  if (n > kMaxCallArgs || n < row.min_args || n > row.max_args) return Value(CellError::Value);
  return lift::call_lifted(row, args, ctx);
}

}  // namespace functions
