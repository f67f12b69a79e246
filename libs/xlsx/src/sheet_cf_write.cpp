// Conditional formats of a worksheet part: one `conditionalFormatting` element per record.
#include <algorithm>
#include <numeric>

#include "xlsx/fmla.h"
#include "xlsx/sheet_write.h"
#include "xlsx/styles_write.h"
#include "xlsx/xml.h"

namespace xlsx::sheet_write {

using namespace model::features;

namespace {

// Appends the conditional formats of a sheet to an XML string. conditional_formats ranks the
// records by priority and wraps each one that has ranges in its own element; cf_rule_xml then
// visits the rule variant and builds the cfRule inside it. Text, blank, error and time-period
// rules store no formula in the model, so one is generated here over the anchor cell. Styled rules
// refer to their format by an index into the dxfs list, which the caller passes in and all rules
// share.
constexpr std::string_view kOps[] = {"between",  "notBetween", "equal",
                                     "notEqual", "greaterThan", "lessThan",
                                     "greaterThanOrEqual", "lessThanOrEqual"};

std::string formula_el(std::string_view text) {
  return "<formula>" + xml::esc(fmla::text_to_file(text)) + "</formula>";
}

// The formula a time-period rule stands for, over the anchor cell `a`.
std::string period_formula(std::string_view period, const std::string& a) {
  // Both expressions strip the time of day, so a cell holding a date with a time still compares
  // equal to a whole day from TODAY().
  const std::string d = "FLOOR(" + a + ",1)";
  const std::string rd = "ROUNDDOWN(" + a + ",0)";
  if (period == "yesterday") return d + "=TODAY()-1";
  if (period == "tomorrow") return d + "=TODAY()+1";
  // Covers today and the six days before it; the second condition keeps future dates out, since
  // their difference is negative and would pass the first.
  if (period == "last7Days") return "AND(TODAY()-" + d + "<=6," + d + "<=TODAY())";
  // WEEKDAY counts Sunday as 1, so weeks run Sunday to Saturday. On a Wednesday (4) this week
  // spans 3 days back to 3 days ahead, last week 4 to 10 days back, and next week 4 to 10 days
  // ahead.
  if (period == "thisWeek")
    return "AND(TODAY()-" + rd + "<=WEEKDAY(TODAY())-1," + rd + "-TODAY()<=7-WEEKDAY(TODAY()))";
  if (period == "lastWeek")
    return "AND(TODAY()-" + rd + ">=(WEEKDAY(TODAY())),TODAY()-" + rd + "<(WEEKDAY(TODAY())+7))";
  if (period == "nextWeek")
    return "AND(" + rd + "-TODAY()>(7-WEEKDAY(TODAY()))," + rd + "-TODAY()<(15-WEEKDAY(TODAY())))";
  if (period == "thisMonth") return "AND(MONTH(" + a + ")=MONTH(TODAY()),YEAR(" + a + ")=YEAR(TODAY()))";
  // EDATE shifts the month and carries the year with it: in January, last month is December of the
  // previous year. That is why month and year are both compared with the shifted date.
  if (period == "lastMonth")
    return "AND(MONTH(" + a + ")=MONTH(EDATE(TODAY(),0-1)),YEAR(" + a + ")=YEAR(EDATE(TODAY(),0-1)))";
  if (period == "nextMonth")
    return "AND(MONTH(" + a + ")=MONTH(EDATE(TODAY(),0+1)),YEAR(" + a + ")=YEAR(EDATE(TODAY(),0+1)))";
  // "today" and any unrecognised period end up here.
  return d + "=TODAY()";
}

std::size_t icon_count(std::string_view set) {
  // The leading digit of the set name gives the number of icons: "5Arrows" gives 5. A name without
  // a leading digit gives 3, and digits outside 3 to 5 are clamped, so "9x" gives 5.
  if (set.empty() || set[0] < '0' || set[0] > '9') return 3;
  return std::clamp<std::size_t>(static_cast<std::size_t>(set[0] - '0'), 3, 5);
}

}  // namespace

// Builds a string literal for a formula, doubling inner quotes: a"b becomes "a""b". XML escaping
// is separate and happens later in formula_el.
std::string quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string sqref(const std::vector<core::addr::RangeRef>& ranges) {
  std::string out;
  for (const auto& r : ranges) {
    if (!out.empty()) out += ' ';
    out += r.a1();
  }
  return out;
}

// Writes one threshold. The last branch takes whatever alternative is left and treats its value as
// formula text, so a new alternative needs its own branch before it.
std::string cfvo_xml(const CfValueKind& v) {
  return std::visit(
      [](const auto& k) -> std::string {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, CfValueKind::Min>) return "<cfvo type=\"min\"/>";
        else if constexpr (std::is_same_v<T, CfValueKind::Max>) return "<cfvo type=\"max\"/>";
        else if constexpr (std::is_same_v<T, CfValueKind::Number>) return "<cfvo type=\"num\" val=\"" + xml::num(k.value) + "\"/>";
        else if constexpr (std::is_same_v<T, CfValueKind::Percent>)
          return "<cfvo type=\"percent\" val=\"" + xml::num(k.value) + "\"/>";
        else if constexpr (std::is_same_v<T, CfValueKind::Percentile>)
          return "<cfvo type=\"percentile\" val=\"" + xml::num(k.value) + "\"/>";
        else return "<cfvo type=\"formula\" val=\"" + xml::esc_attr(fmla::text_to_file(k.value)) + "\"/>";
      },
      v.v);
}

// Builds one cfRule. The priority argument is written instead of cf.priority, so the caller must
// pass a number already made unique across the sheet. Generated formulas use the top-left cell of
// the first range as anchor, and the spreadsheet application shifts that relative reference for
// the other cells. A1 stands in when there are no ranges.
std::string cf_rule_xml(const CondFormat& cf, std::uint32_t priority, std::vector<model::style::Style>& dxfs) {
  const std::string a = cf.ranges.empty() ? std::string("A1") : cf.ranges.front().start.a1();
  const std::string prio = std::to_string(priority);
  const std::string stop = cf.stop_if_true ? " stopIfTrue=\"1\"" : "";
  // A rule with a differential format: type, attributes after stopIfTrue, body.
  auto styled = [&](std::string_view type, const model::style::Style& style, const std::string& attrs,
                    const std::string& body) {
    // dxf_id receives the shared list by mutable reference, so the ids written here are tied to
    // that same list and its order must not change afterwards.
    return "<cfRule type=\"" + std::string(type) + "\" dxfId=\"" + std::to_string(styles::dxf_id(dxfs, style)) +
           "\" priority=\"" + prio + '"' + stop + attrs + '>' + body + "</cfRule>";
  };
  auto text_rule = [&](std::string_view type, std::string_view op, const std::string& text,
                       const model::style::Style& style, const std::string& formula) {
    // The raw text goes into the attribute, while the formula carries it as a quoted literal; each
    // is escaped for its own place.
    return styled(type, style, " operator=\"" + std::string(op) + "\" text=\"" + xml::esc_attr(text) + '"',
                  formula_el(formula));
  };
  return std::visit(
      [&](const auto& r) -> std::string {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, CfRule::CellIs>) {
          std::string body = formula_el(r.a);
          if (r.b) body += formula_el(*r.b);
          // The enum value indexes kOps directly, so the order of that table must match the
          // declaration order of the operator enum.
          return styled("cellIs", r.style, " operator=\"" + std::string(kOps[static_cast<int>(r.op)]) + '"', body);
        } else if constexpr (std::is_same_v<T, CfRule::Expression>) {
          return styled("expression", r.style, "", formula_el(r.formula));
        } else if constexpr (std::is_same_v<T, CfRule::ContainsText>) {
          // SEARCH yields an error when the text is not found, so "contains" is the negated error
          // test. For "ab" at B2 this gives NOT(ISERROR(SEARCH("ab",B2))).
          return text_rule("containsText", "containsText", r.text, r.style,
                           "NOT(ISERROR(SEARCH(" + quote(r.text) + "," + a + ")))");
        } else if constexpr (std::is_same_v<T, CfRule::NotContainsText>) {
          return text_rule("notContainsText", "notContains", r.text, r.style,
                           "ISERROR(SEARCH(" + quote(r.text) + "," + a + "))");
        } else if constexpr (std::is_same_v<T, CfRule::BeginsWith>) {
          const std::string t = quote(r.text);
          return text_rule("beginsWith", "beginsWith", r.text, r.style, "LEFT(" + a + ",LEN(" + t + "))=" + t);
        } else if constexpr (std::is_same_v<T, CfRule::EndsWith>) {
          const std::string t = quote(r.text);
          return text_rule("endsWith", "endsWith", r.text, r.style, "RIGHT(" + a + ",LEN(" + t + "))=" + t);
        } else if constexpr (std::is_same_v<T, CfRule::Blanks>) {
          return styled("containsBlanks", r.style, "", formula_el("LEN(TRIM(" + a + "))=0"));
        } else if constexpr (std::is_same_v<T, CfRule::NoBlanks>) {
          return styled("notContainsBlanks", r.style, "", formula_el("LEN(TRIM(" + a + "))>0"));
        } else if constexpr (std::is_same_v<T, CfRule::Errors>) {
          return styled("containsErrors", r.style, "", formula_el("ISERROR(" + a + ")"));
        } else if constexpr (std::is_same_v<T, CfRule::NoErrors>) {
          return styled("notContainsErrors", r.style, "", formula_el("NOT(ISERROR(" + a + "))"));
        } else if constexpr (std::is_same_v<T, CfRule::Duplicate>) {
          return styled("duplicateValues", r.style, "", "");
        } else if constexpr (std::is_same_v<T, CfRule::Unique>) {
          return styled("uniqueValues", r.style, "", "");
        } else if constexpr (std::is_same_v<T, CfRule::Top10>) {
          std::string attrs;
          if (r.percent) attrs += " percent=\"1\"";
          if (r.bottom) attrs += " bottom=\"1\"";
          attrs += " rank=\"" + std::to_string(r.rank) + '"';
          return styled("top10", r.style, attrs, "");
        } else if constexpr (std::is_same_v<T, CfRule::AboveAverage>) {
          std::string attrs;
          // The attribute defaults to true in the format, so it is written just for below-average
          // rules; the reader treats its absence the same way.
          if (r.below) attrs += " aboveAverage=\"0\"";
          if (r.equal) attrs += " equalAverage=\"1\"";
          if (r.std_dev != 0) attrs += " stdDev=\"" + std::to_string(r.std_dev) + '"';
          return styled("aboveAverage", r.style, attrs, "");
        } else if constexpr (std::is_same_v<T, CfRule::TimePeriod>) {
          return styled("timePeriod", r.style, " timePeriod=\"" + xml::esc_attr(r.period) + '"',
                        formula_el(period_formula(r.period, a)));
        } else if constexpr (std::is_same_v<T, CfRule::ColorScale>) {
          std::string body = "<colorScale>";
          // All thresholds come first, then all colours in the same order, because the format
          // matches them by position.
          for (const auto& [kind, _] : r.stops) body += cfvo_xml(kind);
          for (const auto& [_, color] : r.stops) body += "<color " + styles::color_attrs(color) + "/>";
          body += "</colorScale>";
          return "<cfRule type=\"colorScale\" priority=\"" + prio + '"' + stop + '>' + body + "</cfRule>";
        } else if constexpr (std::is_same_v<T, CfRule::DataBar>) {
          std::string x = "<cfRule type=\"dataBar\" priority=\"" + prio + '"' + stop + "><dataBar";
          if (!r.show_value) x += " showValue=\"0\"";
          x += '>' + cfvo_xml(r.min) + cfvo_xml(r.max) + "<color ";
          // An automatic colour is replaced by a fixed rgb value, so the bar still gets an
          // explicit colour.
          x += r.color.is_auto() ? std::string("rgb=\"FF638EC6\"") : styles::color_attrs(r.color);
          return x + "/></dataBar></cfRule>";
        } else {
          const std::size_t n = icon_count(r.set);
          std::vector<CfValueKind> defaults = default_icon_thresholds(r.set);
          std::string x = "<cfRule type=\"iconSet\" priority=\"" + prio + '"' + stop + "><iconSet iconSet=\"" +
                          xml::esc_attr(r.set) + '"';
          if (r.reverse) x += " reverse=\"1\"";
          if (!r.show_value) x += " showValue=\"0\"";
          x += '>';
          // The number of thresholds must match the number of icons. A full list is written as it
          // is; one short, such as two for a three-icon set, gets the first default put in front;
          // any other count is discarded in favour of the defaults.
          if (r.thresholds.size() == n) {
            for (const auto& t : r.thresholds) x += cfvo_xml(t);
          } else if (r.thresholds.size() + 1 == n && !defaults.empty()) {
            x += cfvo_xml(defaults.front());
            for (const auto& t : r.thresholds) x += cfvo_xml(t);
          } else {
            for (const auto& t : defaults) x += cfvo_xml(t);
          }
          return x + "</iconSet></cfRule>";
        }
      },
      cf.rule.v);
}

void conditional_formats(std::string& out, const std::vector<CondFormat>& list, std::vector<model::style::Style>& dxfs) {
  if (list.empty()) return;
  std::vector<std::size_t> order(list.size());
  std::iota(order.begin(), order.end(), 0);
  // The stable sort keeps list order among equal priorities. Priorities 5, 0, 5 become 2, 1, 3,
  // which removes duplicates and zeros while the elements themselves are still written in list
  // order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return list[x].priority < list[y].priority; });
  std::vector<std::uint32_t> priority(list.size());
  for (std::size_t i = 0; i < order.size(); ++i) priority[order[i]] = static_cast<std::uint32_t>(i + 1);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& cf = list[i];
    // A skipped record has already taken its number, so the written priorities may have gaps but
    // keep their order.
    if (cf.ranges.empty()) continue;
    out += "<conditionalFormatting sqref=\"" + sqref(cf.ranges) + "\">";
    out += cf_rule_xml(cf, priority[i], dxfs);
    out += "</conditionalFormatting>";
  }
}

}  // namespace xlsx::sheet_write
