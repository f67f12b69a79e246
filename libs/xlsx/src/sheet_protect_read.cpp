// Filters, validations and protection of a worksheet part.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/text.h"
#include "xlsx/fmla.h"
#include "xlsx/sheet_read.h"

namespace xlsx::sheet_read {

using namespace model::features;

// Reads ranges separated by white space, stopping once `limit` of them are held. A piece that does
// not parse is skipped and does not count: "A1:B2 ? C3" gives two ranges, or just A1:B2 with a
// limit of 1.
std::vector<core::addr::RangeRef> parse_sqref(std::string_view text, std::size_t limit) {
  std::vector<core::addr::RangeRef> out;
  std::size_t i = 0;
  while (i < text.size() && out.size() < limit) {
    while (i < text.size() && xml::detail::is_space(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && !xml::detail::is_space(text[j])) ++j;
    // White space at the end of the text leaves an empty piece, which is not parsed.
    if (j > i)
      if (auto r = core::addr::RangeRef::parse(text.substr(i, j - i))) out.push_back(*r);
    i = j;
  }
  return out;
}

// A missing or unknown operator means Between, the file format's default for validations.
CfOperator cf_op(std::optional<std::string_view> op) {
  if (!op) return CfOperator::Between;
  if (*op == "equal") return CfOperator::Equal;
  if (*op == "notEqual") return CfOperator::NotEqual;
  if (*op == "greaterThan") return CfOperator::Greater;
  if (*op == "lessThan") return CfOperator::Less;
  if (*op == "greaterThanOrEqual") return CfOperator::GreaterOrEqual;
  if (*op == "lessThanOrEqual") return CfOperator::LessOrEqual;
  if (*op == "notBetween") return CfOperator::NotBetween;
  return CfOperator::Between;
}

// Joins prefix and name in camel case: "workbook" and "hashValue" give "workbookHashValue". With
// an empty prefix the name stays as it is, as on sheet protection.
std::string password_attr(std::string_view prefix, std::string_view name) {
  if (prefix.empty()) return std::string(name);
  std::string out(prefix);
  out += name;
  char& first = out[prefix.size()];
  if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
  return out;
}

// Tries the salted, iterated hash first and the old 16-bit one after it. An empty result means
// that no password attribute was present at all.
std::optional<model::password::PasswordHash> read_password(const xml::El& e, std::string_view prefix) {
  auto alg = e.attr(password_attr(prefix, "algorithmName"));
  auto hash = e.attr(password_attr(prefix, "hashValue"));
  // Either attribute is enough to choose this form; whatever else is missing becomes an empty
  // string or a spin count of 0.
  if (alg || hash) {
    model::password::IteratedHash h;
    h.algorithm = std::string(alg.value_or(""));
    h.hash = std::string(hash.value_or(""));
    h.salt = std::string(e.attr(password_attr(prefix, "saltValue")).value_or(""));
    h.spin_count = e.attr_u32(password_attr(prefix, "spinCount")).value_or(0);
    return model::password::PasswordHash(std::move(h));
  }
  auto pw = e.attr(password_attr(prefix, "password"));
  if (!pw) return std::nullopt;
  std::string_view t = core::text::trim(*pw);
  // std::from_chars takes no plus sign, so one is removed first.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 16);
  // Four hex digits at most keep the value within 16 bits, and the end test refuses trailing
  // characters: "CC1A" gives 52250, while "CC1G" falls through.
  if (!t.empty() && t.size() <= 4 && ec == std::errc() && p == t.data() + t.size())
    return model::password::PasswordHash(model::password::LegacyHash{static_cast<std::uint16_t>(v)});
  // A password that cannot be read becomes an empty hash rather than no value, so callers can
  // still tell it from an element without a password.
  return model::password::PasswordHash(model::password::IteratedHash{});
}

namespace {

// A formula element's text, from its `f` child in the extension form.
std::string formula_text(const xml::El* f) {
  // A missing formula element reads as empty text, which read_validation() treats as no formula.
  if (!f) return {};
  const xml::El* inner = f->child("f");
  return std::string(core::text::trim(inner ? inner->text : f->text));
}

}  // namespace

// Reads both forms of a validation: the ranges come from an attribute or, failing that, from a
// child element. Without one readable range there is nothing to apply it to, and it is dropped.
std::optional<Validation> read_validation(const xml::El& e) {
  Validation v;
  if (auto sq = e.attr("sqref")) v.ranges = parse_sqref(*sq);
  else if (const xml::El* s = e.child("sqref")) v.ranges = parse_sqref(s->text);
  if (v.ranges.empty()) return std::nullopt;
  std::string_view type = e.attr("type").value_or("none");
  v.kind = type == "whole"        ? ValidationKind::Whole
           : type == "decimal"    ? ValidationKind::Decimal
           : type == "list"       ? ValidationKind::List
           : type == "date"       ? ValidationKind::Date
           : type == "time"       ? ValidationKind::Time
           : type == "textLength" ? ValidationKind::TextLength
           : type == "custom"     ? ValidationKind::Custom
                                  : ValidationKind::Any;
  std::string f1 = formula_text(e.child("formula1"));
  // Text starting with a quote is a literal such as "Yes,No" and keeps its quotes. Other text is a
  // formula, and for a list it gains an equals sign: $A$1:$A$3 becomes =$A$1:$A$3, which tells it
  // from literal items.
  if (!f1.empty() && f1[0] != '"') {
    f1 = fmla::from_file(f1);
    if (v.kind == ValidationKind::List) f1 = "=" + f1;
  }
  v.f1 = std::move(f1);
  v.op = cf_op(e.attr("operator"));
  std::string f2 = formula_text(e.child("formula2"));
  if (!f2.empty()) v.f2 = fmla::from_file(f2);
  // An absent attribute equals neither true nor false, so `== true` makes the default off and `!=
  // true` makes it on.
  v.allow_blank = e.attr_bool("allowBlank") == true;
  // The attribute works backwards in the file format: showDropDown set to true hides the arrow.
  v.in_cell_dropdown = e.attr_bool("showDropDown") != true;
  v.show_input = e.attr_bool("showInputMessage") == true;
  v.show_error = e.attr_bool("showErrorMessage") == true;
  v.input_title = std::string(e.attr("promptTitle").value_or(""));
  v.input_message = std::string(e.attr("prompt").value_or(""));
  v.error_title = std::string(e.attr("errorTitle").value_or(""));
  v.error_message = std::string(e.attr("error").value_or(""));
  auto style = e.attr("errorStyle");
  v.error_style = style == "warning"       ? ErrorStyle::Warning
                  : style == "information" ? ErrorStyle::Information
                                           : ErrorStyle::Stop;
  return v;
}

// Fails only when the range is missing or unreadable. A column whose criterion cannot be read is
// left out while the others are kept.
std::optional<AutoFilter> read_autofilter(const xml::El& e, std::span<const model::style::Style> dxfs,
                                          ReadReport& report) {
  auto ref = e.attr("ref");
  auto range = ref ? core::addr::RangeRef::parse(*ref) : std::nullopt;
  if (!range) return std::nullopt;
  AutoFilter af;
  af.range = *range;
  // A missing or unknown operator becomes "=", the format's default.
  auto condition = [](const xml::El& c) {
    auto op = c.attr("operator");
    std::string sym = op == "lessThan"             ? "<"
                      : op == "notEqual"           ? "<>"
                      : op == "greaterThan"        ? ">"
                      : op == "lessThanOrEqual"    ? "<="
                      : op == "greaterThanOrEqual" ? ">="
                                                   : "=";
    return std::pair{sym, std::string(c.attr("val").value_or(""))};
  };
  for (const auto& col : e.kids("filterColumn")) {
    auto id = col.attr_u32("colId");
    if (!id) continue;
    std::optional<FilterCriterion> crit;
    // The first child of a known kind decides the column. A `break` inside a branch leaves this
    // loop with `crit` still empty, so a known but unusable child also ends the search; unknown
    // names are passed over.
    for (const auto& k : col.children) {
      if (k.name == "filters") {
        filter::Values vals;
        for (const auto& f : k.kids("filter"))
          if (auto v = f.attr("val")) vals.values.emplace_back(*v);
        vals.blanks = k.attr_bool("blank") == true;
        crit = FilterCriterion{vals};
      } else if (k.name == "customFilters") {
        std::vector<const xml::El*> cs;
        for (const auto& c : k.kids("customFilter")) cs.push_back(&c);
        if (cs.empty()) break;
        filter::Custom cu;
        cu.a = condition(*cs[0]);
        if (cs.size() > 1) cu.b = condition(*cs[1]);
        cu.and_ = k.attr_bool("and") == true;
        crit = FilterCriterion{cu};
      } else if (k.name == "top10") {
        filter::Top10 t;
        // Only an explicit false selects the bottom items, since an absent attribute means top.
        t.bottom = k.attr_bool("top") == false;
        t.percent = k.attr_bool("percent") == true;
        double n = k.attr_f64("val").value_or(10);
        // Clamping comes before the conversion so that the value fits 32 bits: 10.7 gives 10 and
        // -5 gives 0.
        t.count = static_cast<std::uint32_t>(std::trunc(std::clamp(n, 0.0, 1e9)));
        crit = FilterCriterion{t};
      } else if (k.name == "dynamicFilter") {
        auto type = k.attr("type");
        if (type == "aboveAverage") crit = FilterCriterion{filter::AboveAverage{true}};
        else if (type == "belowAverage") crit = FilterCriterion{filter::AboveAverage{false}};
        else report.warn("date filters in AutoFilters are not supported");
      } else if (k.name == "colorFilter") {
        auto dxf = k.attr_u32("dxfId");
        // The colour is looked up in `dxfs` by position, so an index past its end yields no
        // criterion.
        if (!dxf || *dxf >= dxfs.size()) break;
        // Without cellColor the filter goes by fill colour; only an explicit false selects the
        // font colour.
        if (k.attr_bool("cellColor") == false) crit = FilterCriterion{filter::FontColor{dxfs[*dxf].font.color}};
        else crit = FilterCriterion{filter::FillColor{dxfs[*dxf].fill.fg}};
      } else if (k.name == "iconFilter") {
        auto set = k.attr("iconSet");
        if (!set) break;
        crit = FilterCriterion{filter::Icon{std::string(*set), k.attr_u32("iconId")}};
      } else {
        continue;
      }
      break;
    }
    if (crit) af.criteria.emplace_back(*id, std::move(*crit));
  }
  return af;
}

std::optional<SheetProtection> read_protection(const xml::El& e) {
  // Other attributes, a password included, count for nothing unless the sheet flag is on.
  if (e.attr_bool("sheet") != true) return std::nullopt;
  SheetProtection p;
  p.password = read_password(e, "");
  // These attributes state what is locked, so the two selection rights hold unless set to true.
  p.select_locked = e.attr_bool("selectLockedCells") != true;
  p.select_unlocked = e.attr_bool("selectUnlockedCells") != true;
  // The remaining rights are locked by default, so a right is granted only by an explicit false:
  // formatCells="0" allows formatting, and leaving it out forbids it.
  auto allowed = [&](std::string_view name) { return e.attr_bool(name) == false; };
  p.format_cells = allowed("formatCells");
  p.format_columns = allowed("formatColumns");
  p.format_rows = allowed("formatRows");
  p.insert_columns = allowed("insertColumns");
  p.insert_rows = allowed("insertRows");
  p.delete_columns = allowed("deleteColumns");
  p.delete_rows = allowed("deleteRows");
  p.sort = allowed("sort");
  p.autofilter = allowed("autoFilter");
  return p;
}

std::vector<EditRange> read_protected_ranges(const xml::El& e) {
  std::vector<EditRange> out;
  for (const auto& r : e.kids("protectedRange")) {
    EditRange er;
    // SIZE_MAX lifts the limit on ranges here. A missing sqref reads as empty text, gives no
    // ranges, and the entry is skipped.
    er.ranges = parse_sqref(r.attr("sqref").value_or(""), SIZE_MAX);
    if (er.ranges.empty()) continue;
    er.title = std::string(r.attr("name").value_or(""));
    er.password = read_password(r, "");
    if (auto sd = r.attr("securityDescriptor")) er.security_descriptor = std::string(*sd);
    out.push_back(std::move(er));
  }
  return out;
}

}  // namespace xlsx::sheet_read
