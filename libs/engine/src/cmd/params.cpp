/*
 * Turns the JSON arguments of a command into typed values, sheet indices, cells and ranges. The
 * scalar readers share one lookup and give nothing for a missing key or a wrong type, so each
 * caller picks its own default or error. The reference readers first split an optional sheet
 * prefix off the text: target_sheet settles which sheet is meant, while target_ranges drops the
 * prefix and returns rectangles alone, so a caller that needs both has to ask both. A view
 * returned by str_param points into the JSON and lives no longer than it does.
 */
#include "engine/params.h"

#include <fmt/format.h>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "engine/session.h"
#include "model/workbook.h"

namespace engine::cmd {

namespace {
namespace params_detail {

// Null stands for an absent key and for `params` that are not an object. A key present with a JSON
// null gives a real pointer to a null value, which is why cell_param_on tests is_null as well.
const nlohmann::json* get(const nlohmann::json& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

// The reference text: "range" when it is a string, else "cell" when it is one.
std::optional<std::pair<std::string_view, std::string_view>> ref_text(const nlohmann::json& params) {
  // The order gives "range" precedence; a "range" that is not a string is passed over and "cell"
  // gets its turn.
  for (std::string_view key : {std::string_view("range"), std::string_view("cell")}) {
    if (const auto* v = get(params, key); v && v->is_string())
      return std::pair{key, std::string_view(v->get_ref<const std::string&>())};
  }
  return std::nullopt;
}

// Indexes without a check, so callers test has_doc first.
const model::workbook::Workbook& active_wb(const Session& s) { return *s.docs[s.active].workbook; }

}  // namespace params_detail
}  // namespace

EngineError bad(std::string subject, std::string message) {
  return EngineError::invalid_params(std::move(subject), std::move(message));
}

std::optional<bool> bool_param(const nlohmann::json& params, std::string_view key) {
  const auto* v = params_detail::get(params, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<std::string_view> str_param(const nlohmann::json& params, std::string_view key) {
  const auto* v = params_detail::get(params, key);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string_view(v->get_ref<const std::string&>());
}

std::optional<double> f64_param(const nlohmann::json& params, std::string_view key) {
  const auto* v = params_detail::get(params, key);
  if (!v || !v->is_number()) return std::nullopt;
  // is_number_integer is also true for unsigned values, so this test has to come first: a value
  // above the signed 64-bit maximum would otherwise be read as a negative number.
  if (v->is_number_unsigned()) return static_cast<double>(v->get<std::uint64_t>());
  if (v->is_number_integer()) return static_cast<double>(v->get<std::int64_t>());
  return v->get<double>();
}

// An unsigned value too large for 32 bits is held at the maximum, so 5000000000 reads as
// 4294967295. Negative numbers and floats, even 3.0, count as not given.
std::optional<std::uint32_t> u32_param(const nlohmann::json& params, std::string_view key) {
  const auto* v = params_detail::get(params, key);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) {
    auto x = v->get<std::uint64_t>();
    return x > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                          : static_cast<std::uint32_t>(x);
  }
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint32_t>(v->get<std::int64_t>());
  return std::nullopt;
}

SheetSplit split_sheet(std::string_view text) {
  // Searching from the right keeps a sheet name that itself contains "!" in one piece. The
  // reference part returned is a view into `text`, the name an own copy.
  auto bang = text.rfind('!');
  if (bang == std::string_view::npos) return {std::nullopt, text};
  std::string_view name = text.substr(0, bang);
  while (!name.empty() && name.front() == '\'') name.remove_prefix(1);
  while (!name.empty() && name.back() == '\'') name.remove_suffix(1);
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    out.push_back(name[i]);
    // A doubled quote stands for one quote in the name, so the second is stepped over: 'Bob''s
    // data'!A1 gives the sheet Bob's data and the reference A1.
    if (name[i] == '\'' && i + 1 < name.size() && name[i + 1] == '\'') ++i;
  }
  return {std::move(out), text.substr(bang + 1)};
}

std::optional<std::size_t> find_sheet(const model::workbook::Workbook& wb, std::string_view name) {
  for (std::size_t i = 0; i < wb.sheets.size(); ++i)
    if (core::text::iequals_ascii(wb.sheets[i]->name, name)) return i;
  return std::nullopt;
}

// The sheet comes from "sheet" (a name or a zero-based index), then from the prefix of the
// reference text, then from the active sheet. A "sheet" of another type, such as null or a
// negative number, counts as not given.
std::expected<std::size_t, EngineError> target_sheet(const Session& session, const nlohmann::json& params) {
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  const auto& wb = params_detail::active_wb(session);
  std::optional<std::size_t> chosen;
  if (const auto* v = params_detail::get(params, "sheet")) {
    if (v->is_string()) {
      const auto& name = v->get_ref<const std::string&>();
      chosen = find_sheet(wb, name);
      if (!chosen) return std::unexpected(bad("sheet", fmt::format("no sheet named `{}`", name)));
    } else if (v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0)) {
      auto i = v->get<std::uint64_t>();
      if (i >= wb.sheets.size()) return std::unexpected(bad("sheet", "no such sheet"));
      chosen = static_cast<std::size_t>(i);
    }
  }
  auto ref = params_detail::ref_text(params);
  std::optional<std::size_t> prefixed;
  if (ref) {
    auto split = split_sheet(ref->second);
    if (split.sheet) {
      prefixed = find_sheet(wb, *split.sheet);
      // A sheet parameter and a differently named sheet in the reference would
      // silently act on one of them; refuse the conflict instead.
      if (chosen && prefixed != chosen)
        return std::unexpected(bad(std::string(ref->first),
                                   fmt::format("`{}` for `{}` names a sheet other than the one this command works on",
                                               ref->second, ref->first)));
      // Reached only without a chosen sheet: when one is chosen, an unknown prefix already differs
      // from it and is refused above.
      if (!prefixed) return std::unexpected(bad("range", fmt::format("no sheet named `{}`", *split.sheet)));
    }
  }
  if (chosen) return *chosen;
  if (prefixed) return *prefixed;
  return static_cast<std::size_t>(wb.active_sheet);
}

std::expected<std::optional<CellRef>, EngineError> cell_param_on(const Session& session, const nlohmann::json& params,
                                                                 std::string_view key, std::size_t sheet) {
  const auto* v = params_detail::get(params, key);
  // Success with an empty optional means the argument was left out, which callers can tell apart
  // from the error for a malformed one.
  if (!v || v->is_null()) return std::optional<CellRef>();
  if (!v->is_string())
    return std::unexpected(bad("cell", fmt::format("invalid cell reference `{}` for `{}`", v->dump(), key)));
  const auto& text = v->get_ref<const std::string&>();
  auto split = split_sheet(text);
  auto a1 = core::addr::parse_a1_prefix(split.reference);
  // Text left over after the address is refused, so "A1:B2" does not pass as the cell A1.
  if (!a1 || !a1->rest.empty())
    return std::unexpected(bad("cell", fmt::format("invalid cell reference `{}` for `{}`", text, key)));
  CellRef cell{a1->row, a1->col};
  if (!split.sheet) return std::optional<CellRef>(cell);
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  auto named = find_sheet(params_detail::active_wb(session), *split.sheet);
  // An unknown sheet name gives an empty optional, which also compares unequal to `sheet` and is
  // refused here.
  if (named != sheet)
    return std::unexpected(bad(
        "cell", fmt::format("`{}` for `{}` names a sheet other than the one this command works on", text, key)));
  return std::optional<CellRef>(cell);
}

std::expected<std::optional<CellRef>, EngineError> cell_param(const Session& session, const nlohmann::json& params,
                                                              std::string_view key) {
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  return cell_param_on(session, params, key, static_cast<std::size_t>(params_detail::active_wb(session).active_sheet));
}

// Splits the reference at commas, so "A1:B2,D4" gives two ranges; one unreadable piece fails the
// whole list. Without reference text the selection's ranges are copied.
std::expected<std::vector<RangeRef>, EngineError> target_ranges(const Session& session, const nlohmann::json& params) {
  if (auto ref = params_detail::ref_text(params)) {
    std::string_view rest = split_sheet(ref->second).reference;
    std::vector<RangeRef> out;
    while (true) {
      auto comma = rest.find(',');
      std::string_view piece = rest.substr(0, comma);
      auto r = RangeRef::parse(piece);
      if (!r) return std::unexpected(bad("range", fmt::format("not a range: `{}`", piece)));
      out.push_back(*r);
      // Has to come before the remove_prefix: without a comma, npos + 1 wraps to 0, nothing would
      // be removed and the loop would not end.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    return out;
  }
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  return session.docs[session.active].selection.ranges;
}

std::string_view anchor_mode_name(model::features::AnchorMode mode) {
  using model::features::AnchorMode;
  switch (mode) {
    case AnchorMode::MoveAndSize: return "moveAndSize";
    case AnchorMode::MoveOnly: return "moveOnly";
    case AnchorMode::Absolute: return "absolute";
  }
  return "moveAndSize";
}

// "anchorMode" is read only when "mode" is not a string. Case, spaces, apostrophes, hyphens and
// underscores are dropped before comparing, so "Don't move or size with cells" becomes
// dontmoveorsizewithcells and gives Absolute. An unknown word gives nothing, just like an absent
// one.
std::optional<model::features::AnchorMode> anchor_mode_param(const nlohmann::json& params) {
  auto text = str_param(params, "mode");
  if (!text) text = str_param(params, "anchorMode");
  if (!text) return std::nullopt;
  std::string norm;
  for (char c : *text) {
    if (c == ' ' || c == '\'' || c == '-' || c == '_') continue;
    norm.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  using model::features::AnchorMode;
  for (std::string_view s : {"twocell", "moveandsize", "moveandsizeandcells"})
    if (norm == s) return AnchorMode::MoveAndSize;
  for (std::string_view s : {"onecell", "moveonly", "movebutdontsize", "movebutdontsizewithcells"})
    if (norm == s) return AnchorMode::MoveOnly;
  for (std::string_view s : {"absolute", "none", "dontmoveorsize", "dontmoveorsizewithcells"})
    if (norm == s) return AnchorMode::Absolute;
  return std::nullopt;
}

}  // namespace engine::cmd
