// Conditional-format rules: a new rule in front of a sheet's list, the listing, deleting
// and reordering of rules, and clearing them from cells.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/insert_parts.h"
#include "cmd/modules.h"
#include "core/parse.h"
#include "core/text.h"
#include "engine/data.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::insert {

namespace {
namespace cf_detail {

using core::addr::RangeRef;
using model::features::CfOperator;
using model::features::CfRule;
using model::features::CfValueKind;
using model::features::CondFormat;
using model::style::Color;
using model::style::Style;
using nlohmann::json;

constexpr std::string_view kCommand = "home.conditionalFormat";
constexpr std::string_view kNoSheet = "no such sheet";

// The look behind one preset word. An empty colour means that the preset leaves that part of the
// style alone.
struct PresetRow {
  std::string_view word;
  std::optional<std::uint32_t> fill;
  std::optional<std::uint32_t> font;
  bool red_border = false;
};
// The first row doubles as the default of preset_style, so putting another row in front changes
// how rules without a preset look.
constexpr PresetRow kPresets[] = {
    {"lightRedFillDarkRedText", 0xFFC7CE, 0x9C0006},
    {"lightRedFill", 0xFFC7CE, std::nullopt},
    {"redText", std::nullopt, 0x9C0006},
    {"yellowFill", 0xFFEB9C, 0x9C5700},
    {"yellowFillDarkYellowText", 0xFFEB9C, 0x9C5700},
    {"greenFill", 0xC6EFCE, 0x006100},
    {"greenFillDarkGreenText", 0xC6EFCE, 0x006100},
    {"redBorder", std::nullopt, std::nullopt, true},
};

// Looks the word up in kPresets. An absent or unknown word is no error and gives the first row, a
// light red fill with dark red text.
Style preset_style(std::optional<std::string_view> word) {
  const PresetRow* row = &kPresets[0];
  if (word)
    for (const auto& p : kPresets)
      if (p.word == *word) row = &p;
  Style s;
  if (row->fill) {
    s.fill.pattern = model::style::PatternType::Solid;
    s.fill.fg = Color::rgb(*row->fill);
  }
  if (row->font) s.font.color = Color::rgb(*row->font);
  if (row->red_border) {
    const model::style::BorderLine line{model::style::BorderStyle::Thin, Color::rgb(0xC00000)};
    s.borders.left = s.borders.right = s.borders.top = s.borders.bottom = line;
  }
  return s;
}

// The pointer leads into `obj` and lives no longer than it. A key that is present with a JSON null
// gives a valid pointer, not a null one.
const json* member(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::string text_or_empty(const json& rule, std::string_view key) {
  return std::string(str_param(rule, key).value_or(""));
}

// Every leading "=" goes: ==A1>0 is the formula A1>0.
std::string strip_equals(std::string_view text) {
  while (text.starts_with('=')) text.remove_prefix(1);
  return std::string(text);
}

// A cellIs operand: a number as a number (one typed as a date, currency or percentage
// as the number it means), "=..." as a formula, anything else as a text literal.
std::string operand(const json* value, bool d1904) {
  // A missing operand becomes two quote characters, which is the formula spelling of the empty
  // text.
  if (!value) return "\"\"";
  const std::string input = edit::json_to_input(*value);
  const std::string_view trimmed = core::text::trim(input);
  // Numbers are tried first, so only input that does not read as one can become a formula or a
  // text. The date system matters because the same date has a different serial number under 1904.
  if (auto n = core::parse::parse_numeric(trimmed, d1904)) {
    // A plain decimal keeps the spelling it was given in. Other forms are written as their value,
    // so 50% becomes 0.5.
    if (core::parse::read_decimal(trimmed)) return input;
    return core::value::number_to_text(n->value);
  }
  if (input.starts_with('=')) return strip_equals(input);
  // Quotes inside a formula text are doubled: say "hi" becomes "say ""hi""". Without this the
  // literal would end at the first inner quote.
  std::string out = "\"";
  for (char c : input) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// One end of a data bar. If the bound is missing or is not an object, the end follows the data:
// the lowest value for the minimum, the highest for the maximum. An object without a type, or with
// an unknown one, is a fixed number.
CfValueKind threshold(const json* value, bool is_max) {
  if (!value || !value->is_object()) return is_max ? CfValueKind{CfValueKind::Max{}} : CfValueKind{CfValueKind::Min{}};
  const std::string type(str_param(*value, "type").value_or("num"));
  // A missing or non-numeric `value` counts as 0. The formula case does not use this number and
  // reads `value` again as text.
  const double number = f64_param(*value, "value").value_or(0);
  if (type == "min") return {CfValueKind::Min{}};
  if (type == "max") return {CfValueKind::Max{}};
  if (type == "percent") return {CfValueKind::Percent{number}};
  if (type == "percentile") return {CfValueKind::Percentile{number}};
  if (type == "formula") return {CfValueKind::Formula{std::string(str_param(*value, "value").value_or(""))}};
  return {CfValueKind::Number{number}};
}

// Two readable colours give a scale from lowest to highest; any other count gives three stops with
// the 50th percentile in the middle. Extra colours are left out and missing ones are automatic, so
// a single colour lands on the lowest value and the other two stops are automatic.
CfRule::ColorScale color_scale(const json& rule) {
  std::vector<Color> colors;
  const json* list = member(rule, "colors");
  if (list && list->is_array()) {
    // Unreadable entries are skipped, not replaced, and the later ones move up. Three entries with
    // one unreadable therefore make a two-colour scale.
    for (const auto& e : *list)
      if (auto c = format::color_param(&e)) colors.push_back(*c);
  } else {
    colors = {Color::rgb(0xF8696B), Color::rgb(0xFFEB84), Color::rgb(0x63BE7B)};
  }
  // Guards the index, since the three-stop form below is also used when fewer than three colours
  // were read.
  auto at = [&](std::size_t i) { return i < colors.size() ? colors[i] : Color::automatic(); };
  CfRule::ColorScale scale;
  if (colors.size() == 2) {
    scale.stops = {{CfValueKind{CfValueKind::Min{}}, at(0)}, {CfValueKind{CfValueKind::Max{}}, at(1)}};
  } else {
    scale.stops = {{CfValueKind{CfValueKind::Min{}}, at(0)},
                   {CfValueKind{CfValueKind::Percentile{50}}, at(1)},
                   {CfValueKind{CfValueKind::Max{}}, at(2)}};
  }
  return scale;
}

// A non-negative JSON integer; anything else is absent.
std::optional<std::uint64_t> position(const json& params, std::string_view key) {
  const json* v = member(params, key);
  if (!v) return std::nullopt;
  // The JSON library stores an integer as signed or unsigned depending on how it was made, so both
  // forms are looked at. 3 is accepted either way, while -1, 2.0 and "3" count as absent.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

// Turns the JSON description into a rule without touching the workbook. The style is settled first
// for every type, so a faulty `style` object is an error even for a colour scale, data bar or icon
// set, which carry no style.
std::expected<CfRule, EngineError> build_rule(const json& rule, bool d1904) {
  Style style;
  // A `style` object wins over `preset`; the preset, or its default, is used only when there is no
  // such object.
  if (const json* patch = member(rule, "style"); patch && patch->is_object()) {
    const Style blank;  // named: a temporary here sets off a false uninitialized warning in release builds
    auto s = format::patched_style(blank, *patch);
    if (!s) return std::unexpected(bad(std::string(kCommand), s.error()));
    style = std::move(*s);
  } else {
    style = preset_style(str_param(rule, "preset"));
  }
  const std::string type(str_param(rule, "type").value_or("cellIs"));
  // A flag that is absent or is not a boolean takes the fallback.
  auto flag = [&](std::string_view key, bool fallback) { return bool_param(rule, key).value_or(fallback); };
  if (type == "cellIs") {
    CfOperator op = CfOperator::Greater;
    if (auto word = str_param(rule, "operator")) {
      // A missing operator means "greater", but a word that is given has to be in the table. A
      // misspelt operator is refused instead of quietly becoming another comparison.
      const auto& names = data::kOperatorNames;
      auto hit = std::find_if(std::begin(names), std::end(names), [&](const auto& r) { return r.first == *word; });
      if (hit == std::end(names))
        return std::unexpected(bad(std::string(kCommand), fmt::format("unknown operator `{}`", *word)));
      op = hit->second;
    }
    CfRule::CellIs r{op, operand(member(rule, "value"), d1904), std::nullopt, style};
    // The second operand stays empty unless `value2` is present, so it is not filled with an empty
    // text as a missing `value` is.
    if (const json* v2 = member(rule, "value2")) r.b = operand(v2, d1904);
    return CfRule{std::move(r)};
  }
  if (type == "expression") {
    return CfRule{CfRule::Expression{strip_equals(str_param(rule, "formula").value_or("")), style}};
  }
  if (type == "containsText") return CfRule{CfRule::ContainsText{text_or_empty(rule, "text"), style}};
  if (type == "notContainsText") return CfRule{CfRule::NotContainsText{text_or_empty(rule, "text"), style}};
  if (type == "beginsWith") return CfRule{CfRule::BeginsWith{text_or_empty(rule, "text"), style}};
  if (type == "endsWith") return CfRule{CfRule::EndsWith{text_or_empty(rule, "text"), style}};
  if (type == "blanks") return CfRule{CfRule::Blanks{style}};
  if (type == "noBlanks") return CfRule{CfRule::NoBlanks{style}};
  if (type == "errors") return CfRule{CfRule::Errors{style}};
  if (type == "noErrors") return CfRule{CfRule::NoErrors{style}};
  if (type == "duplicate") return CfRule{CfRule::Duplicate{style}};
  if (type == "unique") return CfRule{CfRule::Unique{style}};
  if (type == "top10") {
    std::uint32_t rank = 10;
    // The range is checked before the cast, which would otherwise wrap. A rank of 5,000,000,000 is
    // above UINT32_MAX, so it is ignored and 10 stays.
    if (auto r = position(rule, "rank"); r && *r <= UINT32_MAX) rank = static_cast<std::uint32_t>(*r);
    return CfRule{CfRule::Top10{flag("bottom", false), flag("percent", false), rank, style}};
  }
  if (type == "aboveAverage") return CfRule{CfRule::AboveAverage{flag("below", false), false, 0, style}};
  if (type == "timePeriod") return CfRule{CfRule::TimePeriod{std::string(str_param(rule, "period").value_or("today")), style}};
  if (type == "colorScale") return CfRule{color_scale(rule)};
  if (type == "dataBar") {
    CfRule::DataBar bar;
    // The last argument picks the fallback: without `min` and `max` the bar runs from the lowest
    // to the highest value.
    bar.min = threshold(member(rule, "min"), false);
    bar.max = threshold(member(rule, "max"), true);
    bar.color = Color::rgb(0x638EC6);
    if (const json* c = member(rule, "color"))
      if (auto color = format::color_param(c)) bar.color = *color;
    bar.gradient = flag("gradient", true);
    bar.show_value = true;
    return CfRule{std::move(bar)};
  }
  if (type == "iconSet") {
    CfRule::IconSet set;
    set.set = std::string(str_param(rule, "set").value_or("3TrafficLights1"));
    set.reverse = flag("reverse", false);
    set.show_value = true;
    return CfRule{std::move(set)};
  }
  return std::unexpected(bad(std::string(kCommand), fmt::format("unknown rule type `{}`", type)));
}

}  // namespace cf_detail
}  // namespace

// The target is resolved before `rule` is looked at, so a bad range is an error even when the call
// would only open the dialog. A call without `rule` queues that dialog and changes nothing.
Result add_cf(Session& session, const nlohmann::json& params) {
  using namespace cf_detail;
  auto ranges = target_ranges(session, params);
  if (!ranges) return std::unexpected(ranges.error());
  auto sheet = target_sheet(session, params);
  if (!sheet) return std::unexpected(sheet.error());
  if (!params.is_object() || !params.contains("rule")) {
    session.ui_requests.push_back(
        UiRequest{UiRequest::OpenDialog{"newFormattingRule", std::make_shared<const json>(json::object())}});
    return json();
  }
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const bool d1904 = doc->workbook->date_system == core::date::DateSystem::D1904;
  // Built ahead of the transaction, so a rejected rule starts no edit. Indexing a const JSON
  // object needs the key to exist, which the check above ensures.
  auto rule = build_rule(params["rule"], d1904);
  if (!rule) return std::unexpected(rule.error());
  return edit_transaction(session, [&](Ctx& ctx) -> Result {
    auto sp = ctx.sheet_mut(*sheet);
    if (!sp) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    auto& list = (*sp)->cond_formats;
    // The new rule takes priority 1, so the others move back by one first: 1, 2 become 2, 3. List
    // order and priority order thus stay in step.
    for (auto& cf : list) ++cf.priority;
    list.insert(list.begin(), CondFormat{*ranges, std::move(*rule), 1, false});
    return json{{"rules", list.size()}};
  });
}

// Lists the rules, or edits them when `delete`, `moveUp` or `moveDown` is present. The numbers
// these take are zero-based positions in the list, in the order the listing shows.
Result manage_cf(Session& session, const nlohmann::json& params) {
  using namespace cf_detail;
  auto ranges = target_ranges(session, params);
  if (!ranges) return std::unexpected(ranges.error());
  auto sheet = target_sheet(session, params);
  if (!sheet) return std::unexpected(sheet.error());
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  // The presence of a key decides, not its value. A `delete` of -1 still takes the edit path,
  // where it is ignored, and no listing is returned.
  const bool edits = params.is_object() &&
                     (params.contains("delete") || params.contains("moveUp") || params.contains("moveDown"));
  if (!edits) {
    json rules = json::array();
    if (const auto* s = doc->workbook->sheet(*sheet))
      for (const auto& cf : s->cond_formats) {
        json texts = json::array();
        for (const auto& r : cf.ranges) texts.push_back(r.a1());
        // The model writes its rule as ordered JSON, a different type from the result's, so it is
        // converted by printing and parsing again.
        nlohmann::ordered_json rule;
        model::features::to_json(rule, cf.rule);
        rules.push_back(json{{"ranges", std::move(texts)}, {"rule", json::parse(rule.dump())}});
      }
    return json{{"rules", std::move(rules)}};
  }
  const auto del = position(params, "delete"), up = position(params, "moveUp"), down = position(params, "moveDown");
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sp = ctx.sheet_mut(*sheet);
    if (!sp) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    auto& list = (*sp)->cond_formats;
    // The steps run in this order, each on the list the one before left. With rules A, B, C,
    // `delete` 0 leaves B, C, and `moveUp` 1 in the same call then gives C, B. Positions outside
    // the list do nothing.
    if (del && *del < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(*del));
    if (up && *up >= 1 && *up < list.size()) std::swap(list[*up - 1], list[*up]);
    // The empty test comes first because size() - 1 is unsigned and would wrap to a huge number on
    // an empty list. The last rule has nothing below it to swap with.
    if (down && !list.empty() && *down < list.size() - 1) std::swap(list[*down], list[*down + 1]);
    // Priorities are rewritten as 1, 2, 3 and so on, because the steps above change only the order
    // of the list.
    for (std::size_t i = 0; i < list.size(); ++i) list[i].priority = static_cast<std::uint32_t>(i + 1);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return json();
}

// With `sheet` set to true the sheet loses all its rules; otherwise the rules are only cut away
// from the target ranges.
Result clear_cf(Session& session, const nlohmann::json& params) {
  using namespace cf_detail;
  auto ranges = target_ranges(session, params);
  if (!ranges) return std::unexpected(ranges.error());
  auto sheet = target_sheet(session, params);
  if (!sheet) return std::unexpected(sheet.error());
  if (!session.doc()) return std::unexpected(EngineError::no_workbook());
  const json* whole = member(params, "sheet");
  // Only a JSON true counts. Any other kind of value under this key leaves the command working on
  // the ranges.
  const bool all = whole && whole->is_boolean() && whole->get<bool>();
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sp = ctx.sheet_mut(*sheet);
    if (!sp) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    auto& list = (*sp)->cond_formats;
    if (all) {
      list.clear();
      return {};
    }
    // The target is cut out of each range; what lies outside it keeps the rule.
    for (auto& cf : list)
      for (const auto& cut : *ranges) {
        // Each cut works on the pieces left by the cuts before it, which is why the ranges are
        // replaced after each one. A1:A10 cut by A3 and then A5 ends as A1:A2, A4 and A6:A10.
        std::vector<RangeRef> next;
        for (const auto& r : cf.ranges)
          for (const auto& piece : data::subtract_range(r, cut)) next.push_back(piece);
        cf.ranges = std::move(next);
      }
    // A rule with no cells left is removed. The others keep their priority numbers, so 1, 2, 3 can
    // become 1, 3 with the order unchanged.
    std::erase_if(list, [](const CondFormat& cf) { return cf.ranges.empty(); });
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return json();
}

}  // namespace engine::cmd::insert
