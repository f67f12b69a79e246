/*
 * Answers, at compile time, what reading and writing need to know about a model type: which keys
 * it has, what it is called in messages, and which keys may be absent, are left out, or count as
 * usize. The concepts IsFileRecord, IsFileEnum and IsTagged tell which kind of table serves a
 * type. Fields and Enum fall back on the jsonio lists, and an explicit specialisation here wins
 * over that fallback. For an absent key, takes_default joins the per-type flag kAllDefault with
 * the defaulted list in Meta. The tables are constants without run-time state, and each
 * specialisation has to precede the first use of its trait for that type.
 */
#pragma once
// How every model record reads from and writes to the workbook file: the record
// lists of json_traits.h driven by the pull reader and the pretty writer, plus
// the few records with a form of their own (cell values, the cell store, colours).
#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/addr.h"
#include "core/date.h"
#include "core/value.h"
#include "json_traits.h"
#include "jsonfile.h"
#include "model/b64.h"
#include "model/cell.h"
#include "model/password.h"
#include "model/sheet.h"
#include "model/store.h"
#include "model/style.h"
#include "model/workbook.h"

namespace model::jsonfile {

using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::Value;
using jsonio::field;

// ---------------------------------------------------------------- descriptions

// The records' names in messages ("struct Sheet").
template <class T>
struct Name;
// Expands to a whole specialisation, closing semicolon included, so uses need none. It has to be
// used inside this namespace, where Name is declared. The general Name has no body, so asking for
// the name of an unlisted type stops the build instead of giving an empty text.
#define MODEL_FILE_NAME(T, N)                         \
  template <>                                         \
  struct Name<T> {                                    \
    static constexpr std::string_view value = N;      \
  };

// Keys beyond the plain rule: taking the default record's value when absent,
// left out when empty or none, range errors naming "usize".
template <class T>
struct Meta {
  // The general case holds three empty lists, so a type without a MODEL_FILE_META line still
  // compiles in takes_default and gets false for each key, unless kAllDefault is set for it.
  static constexpr std::array<std::string_view, 0> defaulted{};
  // Independent of the list above: SheetProtection has "password" here but not in defaulted, while
  // Table has "filter" in defaulted but not here.
  static constexpr std::array<std::string_view, 0> omitted{};
  // Needed because int_width knows a member only by its C++ type and has no answer "usize";
  // active_sheet of Workbook and scope of DefinedName are listed for this.
  static constexpr std::array<std::string_view, 0> usize{};
};
// A specialisation replaces the general Meta entirely, so all three lists have to be passed, the
// empty ones as MODEL_LIST(). The parentheses of MODEL_LIST keep the commas between its keys from
// splitting the macro's arguments, and auto lets each list have its own length.
#define MODEL_FILE_META(T, D, O, U)                                                \
  template <>                                                                       \
  struct Meta<T> {                                                                  \
    static constexpr auto defaulted = D;                                           \
    static constexpr auto omitted = O;                                             \
    static constexpr auto usize = U;                                               \
  };

// Records that take every absent key from their default record.
template <class T>
inline constexpr bool kAllDefault = false;

// Left without a body on purpose of the concept below: for a type with no list, Fields<T>::get()
// is then a failed requirement, not a build error.
template <class T>
struct Fields;
// Takes in each type that has a jsonio::Record, so a record described there needs no second list
// here. An explicit Fields specialisation is preferred to this one even if both fit.
template <class T>
  requires jsonio::IsRecord<T>
struct Fields<T> {
  static constexpr auto get() { return jsonio::Record<T>::fields(); }
};
// The compiler may remember the answer for a type, so a Fields specialisation added after the
// first check of that type would come too late.
template <class T>
concept IsFileRecord = requires { Fields<T>::get(); };

// Unit-only enumerations: the model's list, plus two that live in core.
template <class E>
struct Enum {
  // A reference, so the model's list stays the single copy and a name changed there changes here
  // too.
  static constexpr const auto& names = jsonio::EnumNames<E>::names;
};
template <>
struct Enum<core::date::DateSystem> {
  // Same form as the EnumNames lists, in which a name's position is the enumerator's numeric value
  // (jsonio::put indexes by it). Read that way, "D1900" is 0 and "D1904" is 1, and reordering the
  // entries would change their meaning.
  static constexpr std::array<std::string_view, 2> names{"D1900", "D1904"};
};
template <>
struct Enum<core::value::CellError> {
  // By the same rule "Null" is 0 and "Circ" is 10. The length is written out: a name too many does
  // not compile, but one too few leaves an empty text at the end without an error.
  static constexpr std::array<std::string_view, 11> names{"Null", "Div0", "Value", "Ref", "Name", "Num",
                                                          "NA", "GettingData", "Spill", "Calc", "Circ"};
};
// The enum test comes first and ends the check for other types, so Enum<E> is not instantiated for
// them.
template <class E>
concept IsFileEnum = std::is_enum_v<E> && requires { Enum<E>::names.size(); };

// Goes by the presence of a name list in jsonio::VariantNames alone; it does not look at what kind
// of type W is.
template <class W>
concept IsTagged = requires { jsonio::VariantNames<W>::names; };

using Bytes = std::vector<std::uint8_t>;
using Pictures = std::map<CellRef, std::shared_ptr<const cell::CellPicture>>;

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
template <std::size_t N>
std::string expected_names(const std::array<std::string_view, N>& names) {
  // An empty list has no names[0] to read, so it is settled at compile time before the indexing
  // below.
  if constexpr (N == 0) {
    return "nothing";
  } else {
    // The lengths one and two get wordings of their own; names[1] is reached only when N is 2.
    if (N == 1) return "`" + std::string(names[0]) + "`";
    if (N == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    // Three or more names are joined by commas with no "or": a, b and c give "one of `a`, `b`,
    // `c`".
    std::string s = "one of ";
    for (std::size_t i = 0; i < N; ++i) {
      if (i) s += ", ";
      s += "`" + std::string(names[i]) + "`";
    }
    return s;
  }
}

// The width names of integers in messages.
template <class I>
constexpr std::string_view int_width() {
  // Compares exact types with no conversion, so whatever is not tested here, int64_t included,
  // comes out as "i64". A new width needs its own line before the last else.
  if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<I, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  else return "i64";
}

// Declared ahead for takes_default. Its arguments are std types, so lookup by argument at
// instantiation would not search this namespace, and the name has to be visible already.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view key);

// Whether an absent key takes the default record's value.
template <class T>
bool takes_default(std::string_view key) {
  // With the flag set, the key is not looked at: PivotTable gives true for whatever key is asked.
  // Otherwise the list decides, so Fill gives true for "gradient" and false for its other keys.
  return kAllDefault<T> || listed(Meta<T>::defaulted, key);
}

// Exact, case-sensitive comparison, and false for an empty list. A linear scan is enough, as the
// longest list below has eight keys.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view key) {
  for (auto k : list)
    if (k == key) return true;
  return false;
}

// ---------------------------------------------------------------- the records

template <>
struct Fields<CellRef> {
  using T = CellRef;
  // Describes a cell as an object with two members. The generic reader in json_io.h goes another
  // way and hands a CellRef to core::addr::cell_from_json.
  static constexpr auto get() { return std::tuple{field("row", &T::row), field("col", &T::col)}; }
};
template <>
struct Fields<RangeRef> {
  using T = RangeRef;
  static constexpr auto get() { return std::tuple{field("start", &T::start), field("end", &T::end)}; }
};
template <>
struct Fields<sheet::Sheet> {
  using T = sheet::Sheet;
  // The strings in Meta<sheet::Sheet> have to match these member names letter by letter. The
  // compiler does not compare the two, so after a rename an old string such as "spill_values"
  // would just stop matching in listed().
  static constexpr auto get() {
    return std::tuple{
        MODEL_F(name),          MODEL_F(cells),          MODEL_F(cell_pictures), MODEL_F(cols),
        MODEL_F(rows),          MODEL_F(default_col_width), MODEL_F(default_row_height), MODEL_F(merges),
        MODEL_F(freeze),        MODEL_F(tab_color),      MODEL_F(visibility),    MODEL_F(show_gridlines),
        MODEL_F(show_headings), MODEL_F(show_formulas),  MODEL_F(show_zeros),    MODEL_F(right_to_left),
        MODEL_F(zoom),          MODEL_F(cond_formats),   MODEL_F(validations),   MODEL_F(tables),
        MODEL_F(autofilter),    MODEL_F(comments),       MODEL_F(hyperlinks),    MODEL_F(charts),
        MODEL_F(images),        MODEL_F(shapes),         MODEL_F(sparklines),    MODEL_F(slicers),
        MODEL_F(pivots),        MODEL_F(protection),     MODEL_F(edit_ranges),   MODEL_F(print),
        MODEL_F(view_active),   MODEL_F(view_top_left),  MODEL_F(view),          MODEL_F(spill_values),
        MODEL_F(spill_ranges)};
  }
};
template <>
struct Fields<workbook::Workbook> {
  using T = workbook::Workbook;
  // Of these, structure_password and csv_delimiter are on the omitted list but not on the
  // defaulted one, so takes_default is false for them although they can be left out when written.
  static constexpr auto get() {
    return std::tuple{MODEL_F(sheets),       MODEL_F(names),  MODEL_F(styles),
                      MODEL_F(theme),        MODEL_F(date_system), MODEL_F(calc),
                      MODEL_F(active_sheet), MODEL_F(props),  MODEL_F(protected_structure),
                      MODEL_F(structure_password), MODEL_F(custom_lists), MODEL_F(cell_styles),
                      MODEL_F(vba_project),  MODEL_F(csv_delimiter)};
  }
};

// One line per type: a second one for the same type is a redefinition and does not compile. The
// word "struct" is part of the text itself, not added by the macro.
MODEL_FILE_NAME(workbook::Workbook, "struct Workbook")
MODEL_FILE_NAME(workbook::DefinedName, "struct DefinedName")
MODEL_FILE_NAME(workbook::DocProps, "struct DocProps")
MODEL_FILE_NAME(workbook::CalcSettings, "struct CalcSettings")
MODEL_FILE_NAME(style::Theme, "struct Theme")
MODEL_FILE_NAME(sheet::Sheet, "struct Sheet")
MODEL_FILE_NAME(features::LineInfo, "struct LineInfo")
MODEL_FILE_NAME(cell::Cell, "struct Cell")
MODEL_FILE_NAME(cell::CellPicture, "struct CellPicture")
MODEL_FILE_NAME(CellRef, "struct CellRef")
MODEL_FILE_NAME(RangeRef, "struct RangeRef")
MODEL_FILE_NAME(style::Style, "struct Style")
MODEL_FILE_NAME(style::Font, "struct Font")
MODEL_FILE_NAME(style::Fill, "struct Fill")
MODEL_FILE_NAME(style::Gradient, "struct Gradient")
MODEL_FILE_NAME(style::GradientStop, "struct GradientStop")
MODEL_FILE_NAME(style::Borders, "struct Borders")
MODEL_FILE_NAME(style::BorderLine, "struct BorderLine")
MODEL_FILE_NAME(style::Alignment, "struct Alignment")
MODEL_FILE_NAME(style::Protection, "struct Protection")
MODEL_FILE_NAME(features::CondFormat, "struct CondFormat")
MODEL_FILE_NAME(features::Validation, "struct Validation")
MODEL_FILE_NAME(features::AutoFilter, "struct AutoFilter")
MODEL_FILE_NAME(features::TableColumn, "struct TableColumn")
MODEL_FILE_NAME(features::Table, "struct Table")
MODEL_FILE_NAME(features::PivotField, "struct PivotField")
MODEL_FILE_NAME(features::PivotValue, "struct PivotValue")
MODEL_FILE_NAME(features::PivotFilter, "struct PivotFilter")
MODEL_FILE_NAME(features::PivotCalcField, "struct PivotCalcField")
MODEL_FILE_NAME(features::PivotTable, "struct PivotTable")
MODEL_FILE_NAME(features::Anchor, "struct Anchor")
MODEL_FILE_NAME(features::Trendline, "struct Trendline")
MODEL_FILE_NAME(features::Series, "struct Series")
MODEL_FILE_NAME(features::Chart, "struct Chart")
MODEL_FILE_NAME(features::Sparkline, "struct Sparkline")
MODEL_FILE_NAME(features::Image, "struct Image")
MODEL_FILE_NAME(features::ShapeThemeStyle, "struct ShapeThemeStyle")
MODEL_FILE_NAME(features::ShapeFormat, "struct ShapeFormat")
MODEL_FILE_NAME(features::Shape, "struct Shape")
MODEL_FILE_NAME(features::Slicer, "struct Slicer")
MODEL_FILE_NAME(features::Comment, "struct Comment")
MODEL_FILE_NAME(features::Hyperlink, "struct Hyperlink")
MODEL_FILE_NAME(features::PrintSettings, "struct PrintSettings")
MODEL_FILE_NAME(features::SheetProtection, "struct SheetProtection")
MODEL_FILE_NAME(features::EditRange, "struct EditRange")
// Enumerations with data: their names in "struct variant CfRule::CellIs".
MODEL_FILE_NAME(features::CfValueKind, "CfValueKind")
MODEL_FILE_NAME(features::CfRule, "CfRule")
MODEL_FILE_NAME(features::FilterCriterion, "FilterCriterion")
MODEL_FILE_NAME(features::TrendlineKind, "TrendlineKind")
MODEL_FILE_NAME(password::PasswordHash, "PasswordHash")

#define MODEL_LIST(...) (std::array<std::string_view, std::initializer_list<const char*>{__VA_ARGS__}.size()>{__VA_ARGS__})
MODEL_FILE_META(workbook::Workbook, MODEL_LIST(), MODEL_LIST("structure_password", "csv_delimiter"),
                MODEL_LIST("active_sheet"))
MODEL_FILE_META(workbook::DefinedName, MODEL_LIST(), MODEL_LIST(), MODEL_LIST("scope"))
MODEL_FILE_META(sheet::Sheet,
                MODEL_LIST("cell_pictures", "slicers", "pivots", "edit_ranges", "view", "spill_values", "spill_ranges"),
                MODEL_LIST("cell_pictures", "edit_ranges", "spill_values", "spill_ranges"), MODEL_LIST())
MODEL_FILE_META(style::Fill, MODEL_LIST("gradient"), MODEL_LIST("gradient"), MODEL_LIST())
MODEL_FILE_META(features::LineInfo, MODEL_LIST("custom"), MODEL_LIST(), MODEL_LIST())
MODEL_FILE_META(cell::Cell, MODEL_LIST("formula"), MODEL_LIST(), MODEL_LIST())
MODEL_FILE_META(features::Comment, MODEL_LIST("dates"), MODEL_LIST("dates"), MODEL_LIST())
MODEL_FILE_META(features::SheetProtection, MODEL_LIST(), MODEL_LIST("password", "password_hash"), MODEL_LIST())
MODEL_FILE_META(features::Table, MODEL_LIST("filter"), MODEL_LIST(), MODEL_LIST())
MODEL_FILE_META(features::Anchor, MODEL_LIST("mode"), MODEL_LIST(), MODEL_LIST())
MODEL_FILE_META(features::Series, MODEL_LIST("smooth", "trendlines", "index"), MODEL_LIST("index"), MODEL_LIST())
MODEL_FILE_META(features::Chart, MODEL_LIST("x_format", "y_format"), MODEL_LIST("x_format", "y_format"), MODEL_LIST())
MODEL_FILE_META(features::Shape, MODEL_LIST("format"), MODEL_LIST(), MODEL_LIST())
MODEL_FILE_META(style::Theme, MODEL_LIST("line_widths"), MODEL_LIST(), MODEL_LIST())
MODEL_FILE_META(features::PrintSettings,
                MODEL_LIST("different_first", "different_odd_even", "first_header", "first_footer", "even_header",
                           "even_footer", "hf_scale_with_doc", "hf_align_with_margins"),
                MODEL_LIST(), MODEL_LIST())
template <>
inline constexpr bool kAllDefault<features::ShapeFormat> = true;
// The flag covers keys by type, not by name, so a member added to such a record later takes its
// default when absent without a change here.
template <>
inline constexpr bool kAllDefault<features::ShapeThemeStyle> = true;
// The flag does not reach into nested records, which is why the five pivot types each set it for
// themselves.
template <>
inline constexpr bool kAllDefault<features::PivotTable> = true;
template <>
inline constexpr bool kAllDefault<features::PivotField> = true;
template <>
inline constexpr bool kAllDefault<features::PivotValue> = true;
template <>
inline constexpr bool kAllDefault<features::PivotFilter> = true;
template <>
inline constexpr bool kAllDefault<features::PivotCalcField> = true;
// Only on the omitted list, so takes_default<features::EditRange>("security_descriptor") is false.
MODEL_FILE_META(features::EditRange, MODEL_LIST(), MODEL_LIST("security_descriptor"), MODEL_LIST())


}  // namespace model::jsonfile
