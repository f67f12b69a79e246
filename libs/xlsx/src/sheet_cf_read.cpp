// Conditional formats of a worksheet part.
#include <algorithm>

#include "core/text.h"
#include "xlsx/fmla.h"
#include "xlsx/sheet_read.h"
#include "xlsx/styles.h"

namespace xlsx::sheet_read {

using namespace model::features;

namespace {

// Turns one conditionalFormatting element into CondFormat records, one for each cfRule child it
// can represent. read_conditional_formatting parses the shared cell ranges first, then for each
// rule looks up the style, collects the formulas and picks a CfRule alternative by the type
// attribute. Colour scales, data bars and icon sets get their thresholds from cfvos, which runs
// cfvo on each child. A rule of an unknown type is reported and dropped, and the remaining rules
// are still read.
CfValueKind cfvo(const xml::El& e) {
  std::string val(e.attr("val").value_or(""));
  // The f child counts only when the val attribute is absent; an attribute that is present but
  // empty still wins.
  if (!e.attr("val"))
    if (const xml::El* f = e.child("f")) val = f->text;
  std::string_view type = e.attr("type").value_or("num");
  // The auto variants collapse into plain Min and Max, so the difference is gone once the rule is
  // in the model.
  if (type == "min" || type == "autoMin") return {CfValueKind::Min{}};
  if (type == "max" || type == "autoMax") return {CfValueKind::Max{}};
  if (type == "formula") return {CfValueKind::Formula{fmla::from_file(val)}};
  auto n = xml::parse_f64(core::text::trim(val));
  // A threshold that does not parse as a number is kept as a formula whatever its type says:
  // type="percent" with val="$B$1" becomes Formula, not Percent.
  if (!n) return {CfValueKind::Formula{fmla::from_file(core::text::trim(val))}};
  if (type == "percent") return {CfValueKind::Percent{*n}};
  if (type == "percentile") return {CfValueKind::Percentile{*n}};
  return {CfValueKind::Number{*n}};
}

std::vector<CfValueKind> cfvos(const xml::El& e) {
  std::vector<CfValueKind> out;
  for (const auto& c : e.kids("cfvo")) out.push_back(cfvo(c));
  return out;
}

}  // namespace

std::vector<CondFormat> read_conditional_formatting(const xml::El& e, std::span<const model::style::Style> dxfs,
                                                    std::span<const std::uint32_t> palette, ReadReport& report) {
  std::vector<CondFormat> out;
  auto ranges = parse_sqref(e.attr("sqref").value_or(""));
  // Without a usable range no rule could apply anywhere, so the rules are not looked at and no
  // warning is raised.
  if (ranges.empty()) return out;
  for (const auto& r : e.kids("cfRule")) {
    model::style::Style style = model::style::default_style();
    // A missing or out-of-range dxfId leaves the default style in place, so the rule itself
    // survives.
    if (auto d = r.attr_u32("dxfId"); d && *d < dxfs.size()) style = dxfs[*d];
    std::vector<std::string> formulas;
    for (const auto& f : r.kids("formula")) formulas.push_back(fmla::from_file(core::text::trim(f.text)));
    // Text rules keep just this attribute; their formula children are not stored, because the
    // writer rebuilds the formula from the text.
    std::string text(r.attr("text").value_or(""));
    std::string_view type = r.attr("type").value_or("");
    CfRule rule;
    if (type == "cellIs") {
      rule.v = CfRule::CellIs{cf_op(r.attr("operator")), formulas.empty() ? std::string() : formulas[0],
                              formulas.size() >= 2 ? std::optional(formulas[1]) : std::nullopt, style};
    } else if (type == "expression") {
      rule.v = CfRule::Expression{formulas.empty() ? std::string() : formulas[0], style};
    } else if (type == "containsText") {
      rule.v = CfRule::ContainsText{text, style};
    } else if (type == "notContainsText") {
      rule.v = CfRule::NotContainsText{text, style};
    } else if (type == "beginsWith") {
      rule.v = CfRule::BeginsWith{text, style};
    } else if (type == "endsWith") {
      rule.v = CfRule::EndsWith{text, style};
    } else if (type == "containsBlanks") {
      rule.v = CfRule::Blanks{style};
    } else if (type == "notContainsBlanks") {
      rule.v = CfRule::NoBlanks{style};
    } else if (type == "containsErrors") {
      rule.v = CfRule::Errors{style};
    } else if (type == "notContainsErrors") {
      rule.v = CfRule::NoErrors{style};
    } else if (type == "duplicateValues") {
      rule.v = CfRule::Duplicate{style};
    } else if (type == "uniqueValues") {
      rule.v = CfRule::Unique{style};
    } else if (type == "top10") {
      rule.v = CfRule::Top10{r.attr_bool("bottom") == true, r.attr_bool("percent") == true,
                             r.attr_u32("rank").value_or(10), style};
    } else if (type == "aboveAverage") {
      // The first field means "below", so it is set by an explicit false; an absent attribute
      // gives an above-average rule. stdDev is capped at 3 before the cast to eight bits,
      // otherwise 256 would wrap to 0.
      rule.v = CfRule::AboveAverage{r.attr_bool("aboveAverage") == false, r.attr_bool("equalAverage") == true,
                                    static_cast<std::uint8_t>(std::min<std::uint32_t>(r.attr_u32("stdDev").value_or(0), 3)),
                                    style};
    } else if (type == "timePeriod") {
      rule.v = CfRule::TimePeriod{std::string(r.attr("timePeriod").value_or("today")), style};
    } else if (type == "colorScale") {
      const xml::El* cs = r.child("colorScale");
      if (!cs) continue;
      auto values = cfvos(*cs);
      std::vector<model::style::Color> colors;
      for (const auto& c : cs->kids("color")) colors.push_back(styles::read_color(c, palette));
      CfRule::ColorScale scale;
      // Thresholds and colours pair up by position and the longer list is cut: three cfvo with two
      // colours give two stops.
      for (std::size_t i = 0; i < std::min(values.size(), colors.size()); ++i)
        scale.stops.emplace_back(values[i], colors[i]);
      rule.v = std::move(scale);
    } else if (type == "dataBar") {
      const xml::El* db = r.child("dataBar");
      if (!db) continue;
      auto values = cfvos(*db);
      CfRule::DataBar bar;
      bar.min = values.size() >= 1 ? values[0] : CfValueKind{CfValueKind::Min{}};
      bar.max = values.size() >= 2 ? values[1] : CfValueKind{CfValueKind::Max{}};
      if (const xml::El* c = db->child("color")) bar.color = styles::read_color(*c, palette);
      // Comparing the optional with false makes an absent attribute count as true, so values show
      // unless switched off.
      bar.show_value = db->attr_bool("showValue") != false;
      bar.gradient = true;
      rule.v = std::move(bar);
    } else if (type == "iconSet") {
      const xml::El* is = r.child("iconSet");
      if (!is) continue;
      CfRule::IconSet icons;
      icons.set = std::string(is->attr("iconSet").value_or("3TrafficLights1"));
      icons.thresholds = cfvos(*is);
      icons.reverse = is->attr_bool("reverse") == true;
      icons.show_value = is->attr_bool("showValue") != false;
      rule.v = std::move(icons);
    } else {
      report.warn("conditional format type \"" + std::string(type) + "\" is not supported");
      continue;
    }
    CondFormat cf;
    cf.ranges = ranges;
    cf.rule = std::move(rule);
    // Rules without a priority get 0, which sorts them ahead of numbered ones when written.
    cf.priority = r.attr_u32("priority").value_or(0);
    cf.stop_if_true = r.attr_bool("stopIfTrue") == true;
    out.push_back(std::move(cf));
  }
  return out;
}

}  // namespace xlsx::sheet_read
