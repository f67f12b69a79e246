// The formatting module: its command table, the style commands (fonts, fills,
// alignment, number formats, cell styles, Format Cells), the text-width estimate and
// the colour-argument reader. The style pass and borders live in format_pass.cpp,
// merging and row and column sizes in format_lines.cpp.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "cmd/format_parts.h"
#include "cmd/modules.h"
#include "core/text.h"
#include "engine/params.h"
#include "engine/session.h"
#include "model/json_value.h"
#include "model/workbook.h"

namespace engine::cmd::format {

// Estimates the width without measuring a font: each code point gets a rough share of the font
// size, and the sum is scaled from points to pixels at 96 per inch. The font's name plays no part.
// Example: "Wi" at size 12 gives 0.85 + 0.28 = 1.13 units, 13.56 points, about 18.1 pixels; bold
// adds 7 percent, about 19.3. Empty text gives 0.
float approx_text_width(float size, std::string_view text, bool bold) {
  float units = 0;
  for (std::size_t i = 0; i < text.size();) {
    // The loop header has no increment because next_cp moves `i` past the code point it decodes.
    // Working on code points keeps a multi-byte UTF-8 character from being counted once per byte.
    char32_t cp = core::text::next_cp(text, i);
    float f;
    // Anything outside ASCII counts as a full em. That suits wide scripts such as Chinese and
    // overestimates accented Latin letters, so the error tends towards too wide.
    if (cp >= 128)
      f = 1.0f;
    else if (cp == ' ' || cp == '(' || cp == ')' || cp == '-' || cp == 'I' || cp == 'f' || cp == 'r' || cp == 't')
      f = 0.38f;
    else if (cp == '!' || cp == '\'' || cp == ',' || cp == '.' || cp == ':' || cp == ';' || cp == 'i' || cp == 'j' ||
             cp == 'l' || cp == '|')
      f = 0.28f;
    else if (cp == 'M' || cp == 'W' || cp == 'm' || cp == 'w')
      f = 0.85f;
    else if (cp >= 'A' && cp <= 'Z')
      f = 0.65f;
    else if (cp >= '0' && cp <= '9')
      f = 0.56f;
    else
      f = 0.52f;
    units += f;
  }
  float w = units * size;
  if (bold) w *= 1.07f;
  return w * 96.0f / 72.0f;
}

// Reads a colour given as a word, a hex string or an object {theme, tint}. A missing value and a
// malformed one can both come back as nullopt, which is why the callers' error text says "missing
// or invalid".
std::optional<model::style::Color> color_param(const nlohmann::json* value) {
  using model::style::Color;
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    // These words are tried, ignoring case, before the text is read as hex. The result is the
    // automatic colour, which fill_color in turn treats as a request to clear the fill.
    for (std::string_view word : {"none", "auto", "automatic"})
      if (core::text::iequals_ascii(text, word)) return Color::automatic();
    return Color::from_hex(text);
  }
  if (!value->is_object()) return std::nullopt;
  auto theme = value->find("theme");
  if (theme == value->end() || !(theme->is_number_unsigned() || theme->is_number_integer())) return std::nullopt;
  // In nlohmann::json, is_number_integer() is also true for unsigned numbers, so both tests are
  // needed to pick out the signed ones. Without the unsigned test, a huge unsigned value could
  // read as negative through int64_t.
  if (theme->is_number_integer() && !theme->is_number_unsigned() && theme->get<std::int64_t>() < 0) return std::nullopt;
  // The low byte is taken first and then capped at 11, so 4 stays 4, 20 becomes 11 and 256 becomes
  // 0. The index therefore ends up between 0 and 11.
  auto index = static_cast<std::uint8_t>(std::min<std::uint64_t>(theme->get<std::uint64_t>() & 0xFFu, 11));
  double tint = 0;
  if (auto t = value->find("tint"); t != value->end() && t->is_number()) tint = t->get<double>();
  // This has to come before the clamp: std::clamp passes NaN through, and converting NaN to an
  // integer below would be undefined behaviour.
  if (std::isnan(tint)) tint = 0;
  tint = std::clamp(tint, -1.0, 1.0);
  // The tint is stored in thousandths and cut towards zero, so -0.25 becomes -250. After the clamp
  // the range is -1000 to 1000, which fits the 16-bit type.
  return Color::theme(index, static_cast<std::int16_t>(std::trunc(tint * 1000)));
}

// Gives a copy of the active cell's style. The toggles and step commands read it to decide one
// outcome, which they then apply to the whole range. It reports "no workbook" both when no
// document is open and when the active sheet index is out of range.
std::expected<model::style::Style, EngineError> active_style(const Session& s) {
  if (!s.has_doc()) return std::unexpected(EngineError::no_workbook());
  const auto& doc = s.docs[s.active];
  const auto& wb = *doc.workbook;
  if (wb.active_sheet >= wb.sheets.size()) return std::unexpected(EngineError::no_workbook());
  // With an empty style table there is no entry to look up, so the default style stands in.
  if (wb.styles.size() == 0) return model::style::default_style();
  return wb.styles.get(wb.sheets[wb.active_sheet]->style_id(doc.selection.active));
}

// Turns a preset name into its number format code. Matching is exact and case-sensitive, and a
// name that is not in the table is returned unchanged as if it were a code: "Percentage" gives
// "0.00%", while "0.000" gives "0.000".
std::string format_code_for(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kPresets[] = {
      {"General", "General"},
      {"Number", "0.00"},
      {"Currency", "\"$\"#,##0.00"},
      {"Accounting", R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))"},
      {"Short Date", "m/d/yyyy"},
      {"Long Date", "[$-F800]dddd, mmmm dd, yyyy"},
      {"Time", "[$-F400]h:mm:ss AM/PM"},
      {"Percentage", "0.00%"},
      {"Fraction", "# ?/?"},
      {"Scientific", "0.00E+00"},
      {"Text", "@"},
      {"Comma", R"(_(* #,##0.00_);_(* \(#,##0.00\);_(* "-"??_);_(@_))"},
  };
  for (const auto& [n, code] : kPresets)
    if (n == name) return std::string(code);
  return std::string(name);
}

namespace {
namespace format_detail {

using model::style::Color;
using model::style::Style;

// The semicolons split the code into sections for positive numbers, negative numbers, zero and
// text. The "Accounting" and "Comma" presets in format_code_for spell out the same codes as this
// constant and the next, so edit both places together if the buttons and the named formats are to
// agree.
constexpr std::string_view kAccountingCode = R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))";
constexpr std::string_view kCommaCode = R"(_(* #,##0.00_);_(* \(#,##0.00\);_(* "-"??_);_(@_))";
// Shared by checked_size and check_patched, so the font size command and a Format Cells patch
// refuse a bad size with the same words.
constexpr std::string_view kSizeRange = "The number must be between 1 and 409.";

// Parses a whole decimal number of the given type: an optional sign, then digits only.
template <class T>
std::optional<T> whole_number(std::string_view text, bool allow_minus) {
  // std::from_chars does not accept a leading plus, so the sign is taken off by hand. A minus that
  // is not allowed stays in the text, and from_chars then refuses it for the unsigned type used
  // with accent numbers.
  if (!text.empty() && (text[0] == '+' || (allow_minus && text[0] == '-'))) {
    bool neg = text[0] == '-';
    text.remove_prefix(1);
    // Refuses a lone sign and a doubled one such as "+-5". Without this check from_chars would
    // take the second minus as part of a signed number.
    if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
    if (neg) {
      // The digits are read as a positive number and negated afterwards. One consequence is that
      // the type's lowest value is refused: "-32768" fails for int16_t because 32768 does not fit.
      auto v = whole_number<T>(text, false);
      if (!v) return std::nullopt;
      if constexpr (std::is_signed_v<T>) return static_cast<T>(-*v);
      return std::nullopt;
    }
  }
  if (text.empty()) return std::nullopt;
  T v{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Both tests matter: the error code catches overflow, such as "300" for uint8_t, and the end
  // pointer catches trailing characters, such as "3x".
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// In a solid pattern the foreground is the colour that shows. The background is reset so that no
// colour from an earlier pattern stays behind in the style.
void solid(Style& s, Color fg) {
  s.fill.pattern = model::style::PatternType::Solid;
  s.fill.fg = fg;
  s.fill.bg = Color::automatic();
}

void all_edges(Style& s, model::style::BorderStyle st, Color c) {
  s.borders.left = s.borders.right = s.borders.top = s.borders.bottom = {st, c};
}

}  // namespace format_detail
}  // namespace

// Builds a built-in style from the plain base, or gives nullopt for a name it does not know. Names
// must match exactly, including case. Headings, Total and the accents refer to theme slots, so
// they follow the workbook's theme, while styles such as Good and Bad use fixed colours. Of the
// theme passed in, just the heading font is read, for Title.
std::optional<model::style::Style> builtin_cell_style(std::string_view name, const model::style::Theme& theme) {
  using namespace format_detail;
  using model::style::BorderStyle;
  Style s;  // the plain base every built-in style starts from
  auto rgb = [](std::uint32_t v) { return Color::rgb(v); };
  auto themed = [](std::uint8_t i, std::int16_t tint = 0) { return Color::theme(i, tint); };
  if (name == "Normal") return s;
  // The comma operators run left to right and the last operand, `s`, is the value returned, so the
  // colour and the fill are both set before the style is handed back.
  if (name == "Good") return s.font.color = rgb(0x006100), solid(s, rgb(0xC6EFCE)), s;
  if (name == "Bad") return s.font.color = rgb(0x9C0006), solid(s, rgb(0xFFC7CE)), s;
  if (name == "Neutral") return s.font.color = rgb(0x9C5700), solid(s, rgb(0xFFEB9C)), s;
  if (name == "Calculation") {
    s.font.bold = true, s.font.color = rgb(0xFA7D00), solid(s, rgb(0xF2F2F2));
    all_edges(s, BorderStyle::Thin, rgb(0x7F7F7F));
    return s;
  }
  if (name == "Check Cell") {
    s.font.bold = true, s.font.color = rgb(0xFFFFFF), solid(s, rgb(0xA5A5A5));
    all_edges(s, BorderStyle::Double, rgb(0x3F3F3F));
    return s;
  }
  if (name == "Explanatory Text") return s.font.italic = true, s.font.color = rgb(0x7F7F7F), s;
  if (name == "Input") {
    s.font.color = rgb(0x3F3F76), solid(s, rgb(0xFFCC99));
    all_edges(s, BorderStyle::Thin, rgb(0x7F7F7F));
    return s;
  }
  if (name == "Linked Cell") {
    s.font.color = rgb(0xFA7D00);
    s.borders.bottom = {BorderStyle::Double, rgb(0xFF8001)};
    return s;
  }
  if (name == "Note") return solid(s, rgb(0xFFFFCC)), all_edges(s, BorderStyle::Thin, rgb(0xB2B2B2)), s;
  if (name == "Output") {
    s.font.bold = true, s.font.color = rgb(0x3F3F3F), solid(s, rgb(0xF2F2F2));
    all_edges(s, BorderStyle::Thin, rgb(0x3F3F3F));
    return s;
  }
  if (name == "Warning Text") return s.font.color = rgb(0xFF0000), s;
  if (name == "Title") return s.font.name = theme.major_font, s.font.size = 18, s.font.color = themed(3), s;
  if (name == "Heading 1" || name == "Heading 2" || name == "Heading 3" || name == "Heading 4") {
    s.font.bold = true, s.font.color = themed(3);
    // The last character of the name is the level: sizes are 15, 13, 11 and 11 for levels 1 to 4.
    // The bottom border gets lighter with each level and level 4 has none.
    const char level = name.back();
    s.font.size = level == '1' ? 15 : level == '2' ? 13 : 11;
    if (level == '1') s.borders.bottom = {BorderStyle::Thick, themed(4)};
    // Tints are in thousandths here, so 500 means 0.5.
    if (level == '2') s.borders.bottom = {BorderStyle::Thick, themed(4, 500)};
    if (level == '3') s.borders.bottom = {BorderStyle::Medium, themed(4, 400)};
    return s;
  }
  if (name == "Total") {
    s.font.bold = true;
    s.borders.top = {BorderStyle::Thin, themed(4)};
    s.borders.bottom = {BorderStyle::Double, themed(4)};
    return s;
  }
  // These styles differ from the base in the number format alone. cell_style lists the same five
  // names in `number_only`; a name added here but not there would replace the cell's font, fill
  // and borders as well.
  static constexpr std::pair<std::string_view, std::string_view> kNumberStyles[] = {
      {"Comma", kCommaCode},
      {"Comma [0]", R"(_(* #,##0_);_(* \(#,##0\);_(* "-"_);_(@_))"},
      {"Currency", kAccountingCode},
      {"Currency [0]", R"(_("$"* #,##0_);_("$"* \(#,##0\);_("$"* "-"_);_(@_))"},
      {"Percent", "0%"},
  };
  for (const auto& [n, code] : kNumberStyles)
    if (n == name) return s.num_fmt = model::style::NumFmt::create(code), s;

  // "Accent3", or "40% - Accent3".
  std::string_view accent = name;
  std::optional<std::int16_t> percent;
  // For "40% - Accent3" the marker is found at index 2, so the percentage comes from "40" and the
  // accent from index 6, "Accent3". Without the marker `percent` stays empty and the whole name is
  // read as the accent.
  if (auto at = name.find("% - "); at != std::string_view::npos) {
    percent = whole_number<std::int16_t>(name.substr(0, at), true);
    accent = name.substr(at + 4);
  }
  if (!accent.starts_with("Accent")) return std::nullopt;
  auto n = whole_number<std::uint8_t>(accent.substr(6), false);
  // An accent number that is missing, malformed or outside 1 to 6 makes the whole name unknown.
  if (!n || *n < 1 || *n > 6) return std::nullopt;
  // Accents 1 to 6 sit in theme slots 4 to 9, so Accent3 uses slot 6.
  const auto slot = static_cast<std::uint8_t>(*n + 3);
  if (!percent) return s.font.color = themed(0), solid(s, themed(slot)), s;
  // The percentage is how much of the accent colour remains, so the tint is its complement: 40%
  // gives 0.6, stored as 600. The clamp holds percentages below 0 or above 100 to the valid range.
  const double tint = std::clamp(1.0 - *percent / 100.0, 0.0, 1.0);
  // The lighter fills, below 60%, take text in theme colour 1. From 60% up the text uses theme
  // colour 0, as it does on a plain accent.
  s.font.color = themed(*percent < 60 ? 1 : 0);
  // Rounding matters because 1.0 - 0.8 falls just under 0.2 in floating point; cutting it off
  // would store 199 instead of 200.
  solid(s, themed(slot, static_cast<std::int16_t>(std::lround(tint * 1000))));
  return s;
}

// Adds one decimal place to a number format code when `step` is positive and otherwise removes
// one. Sections between semicolons are edited separately, so the forms for negative numbers and
// zero change along with the positive one. "General" has no digit placeholders to edit, so its
// starting count comes from the cell's value instead.
std::string adjust_decimals(std::string_view code, const core::value::Value& value, int step) {
  if (code == "General") {
    std::size_t e = 0;
    if (value.is_number()) {
      std::string text = core::value::number_to_text(value.as_number());
      // Counts the digits after the point in the number's text: 3.14 gives 2, so a step of 1
      // yields "0.000" and a step of -1 yields "0.0". Whole numbers and values that are not
      // numbers count as 0.
      if (auto dot = text.find('.'); dot != std::string::npos) e = text.size() - dot - 1;
    }
    const long places = static_cast<long>(e) + step;
    // Below one place the point is dropped too, so stepping down from a whole number gives "0" and
    // not "0.".
    return places < 1 ? std::string("0") : "0." + std::string(static_cast<std::size_t>(places), '0');
  }
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = code.find(';', start);
    std::string section(code.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    // `last` is the index of the section's last digit placeholder and `point` that of its first
    // decimal point. Both stay empty if the section has none, and a section without a placeholder
    // is copied as it stands.
    std::optional<std::size_t> last, point;
    bool quoted = false, bracket = false;
    // Quoted text and bracketed parts are skipped, since a 0 inside "[$-F800]" or a literal is not
    // a digit placeholder. The scan stops at E so that the exponent's digits are left alone:
    // "0.00E+00" grows to "0.000E+00".
    for (std::size_t i = 0; i < section.size(); ++i) {
      char ch = section[i];
      if (quoted) {
        quoted = ch != '"';
      } else if (bracket) {
        bracket = ch != ']';
      } else if (ch == '"') {
        quoted = true;
      } else if (ch == '[') {
        bracket = true;
      } else if (ch == 'E' || ch == 'e') {
        break;
      } else if (ch == '#' || ch == '0' || ch == '?') {
        last = i;
      } else if (ch == '.' && !point) {
        point = i;
      }
    }
    if (last) {
      if (step > 0) {
        // The new digit goes right after the last placeholder, ahead of any suffix: "0.0%" becomes
        // "0.00%". With no point yet, one is added as well, so "0%" becomes "0.0%".
        section.insert(*last + 1, point ? "0" : ".0");
      } else if (point && *last > *point) {
        // Reached when the last placeholder lies after the point, so a code without decimals, such
        // as "0", is left as it is when stepping down.
        section.erase(*last, 1);
        // `last` still holds the index from before the erase. If it was directly after the point,
        // the digit just removed was the only decimal, so the point goes too: "0.0" becomes "0",
        // not "0.".
        if (*last == *point + 1) section.erase(*point, 1);
      }
    }
    out += section;
    if (end == std::string_view::npos) break;
    out += ';';
    start = end + 1;
  }
  return out;
}

namespace {
namespace format_detail {

using model::style::HAlign;
using model::style::Underline;
using model::style::VAlign;
using model::style::VertAlign;

// ---- Toggles ----

enum class Flag { Bold, Italic, Strike, Superscript, Subscript, Wrap, Shrink, Locked };

// Lets one toggle template serve settings that live in different parts of the style. Superscript
// and subscript are two values of a single field, so at most one of them reads as on.
bool read_flag(const Style& s, Flag f) {
  switch (f) {
    case Flag::Bold: return s.font.bold;
    case Flag::Italic: return s.font.italic;
    case Flag::Strike: return s.font.strike;
    case Flag::Superscript: return s.font.vert == VertAlign::Superscript;
    case Flag::Subscript: return s.font.vert == VertAlign::Subscript;
    case Flag::Wrap: return s.align.wrap;
    case Flag::Shrink: return s.align.shrink;
    case Flag::Locked: return s.protection.locked;
  }
  return false;
}

// The counterpart of read_flag. Switching superscript on replaces subscript and the other way
// round, and switching either off puts the text back on the baseline.
void write_flag(Style& s, Flag f, bool on) {
  switch (f) {
    case Flag::Bold: s.font.bold = on; break;
    case Flag::Italic: s.font.italic = on; break;
    case Flag::Strike: s.font.strike = on; break;
    case Flag::Superscript: s.font.vert = on ? VertAlign::Superscript : VertAlign::Baseline; break;
    case Flag::Subscript: s.font.vert = on ? VertAlign::Subscript : VertAlign::Baseline; break;
    case Flag::Wrap: s.align.wrap = on; break;
    case Flag::Shrink: s.align.shrink = on; break;
    case Flag::Locked: s.protection.locked = on; break;
  }
}

// An explicit `on` wins; otherwise the new state is the opposite of the active cell's. That one
// state goes to the whole range, so a partly bold selection ends up uniform instead of each cell
// flipping. The caller gets the chosen state back.
template <Flag F>
Result toggle(Session& s, const Json& p) {
  bool on;
  if (auto given = bool_param(p, "on")) {
    on = *given;
  } else {
    auto st = active_style(s);
    if (!st) return std::unexpected(st.error());
    on = !read_flag(*st, F);
  }
  auto r = apply_style(s, p, [on](Style& st) { write_flag(st, F, on); });
  if (!r) return r;
  return Json{{"on", on}};
}

// ---- Fonts and fills ----

Result underline_with(Session& s, const Json& p) {
  // A missing or unrecognised `style` leaves a single underline.
  Underline kind = Underline::Single;
  if (auto style = str_param(p, "style")) {
    if (*style == "none") kind = Underline::None;
    else if (*style == "double") kind = Underline::Double;
    else if (*style == "singleAccounting") kind = Underline::SingleAccounting;
    else if (*style == "doubleAccounting") kind = Underline::DoubleAccounting;
  }
  auto st = active_style(s);
  if (!st) return std::unexpected(st.error());
  // Without `on`, the underline is removed if the active cell already has this very kind, and set
  // otherwise. Asking for double on a singly underlined cell therefore switches it to double, and
  // asking again clears it.
  const bool on = bool_param(p, "on").value_or(kind != st->font.underline);
  const Underline to = on ? kind : Underline::None;
  auto r = apply_style(s, p, [to](Style& x) { x.font.underline = to; });
  if (!r) return r;
  return Json{{"on", on}};
}

Result underline(Session& s, const Json& p) { return underline_with(s, p); }

Result double_underline(Session& s, const Json& p) {
  // The parameters are const, so the style is added to a copy, which keeps any range or `on` the
  // caller gave. Parameters that are not an object are swapped for an empty one, because writing a
  // key into an array or a plain value would throw.
  Json copy = p.is_object() ? p : Json::object();
  copy["style"] = "double";
  return underline_with(s, copy);
}

Result font_name(Session& s, const Json& p) {
  auto name = str_param(p, "name");
  if (!name) return std::unexpected(bad("home.fontName", "missing `name`"));
  return apply_style(s, p, [n = std::string(*name)](Style& x) { x.font.name = n; });
}

// A size in points as stored: 1 to 409, to the nearest half point.
std::expected<float, EngineError> checked_size(double size) {
  // Written as a negated range test so that NaN is refused too: it fails both comparisons, whereas
  // testing for "below 1 or above 409" would let it through.
  if (!(size >= 1 && size <= 409)) return std::unexpected(EngineError::msg(std::string(kSizeRange)));
  // Doubling, rounding and halving lands on the nearest half point: 11.3 becomes 22.6, then 23,
  // then 11.5.
  return static_cast<float>(std::round(size * 2) / 2);
}

Result font_size(Session& s, const Json& p) {
  auto size = f64_param(p, "size");
  if (!size) return std::unexpected(bad("home.fontSize", "missing `size`"));
  auto pts = checked_size(*size);
  if (!pts) return std::unexpected(pts.error());
  return apply_style(s, p, [v = *pts](Style& x) { x.font.size = v; });
}

// Moves along a fixed ladder of sizes starting from the active cell's size. The result goes to the
// whole range, so cells of different sizes become equal instead of each taking its own step.
template <bool Up>
Result step_font(Session& s, const Json& p) {
  static constexpr std::array<float, 16> kLadder = {8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 36, 48, 72, 96, 409};
  auto st = active_style(s);
  if (!st) return std::unexpected(st.error());
  const float h = st->font.size;
  float to;
  if constexpr (Up) {
    // Finds the first rung above the current size, so 11 and 11.5 both go to 12. From 96 upwards
    // the next size is the maximum, 409.
    auto it = std::upper_bound(kLadder.begin(), kLadder.end(), h);
    to = it == kLadder.end() || h >= 96 ? 409.0f : *it;
  } else {
    auto it = std::lower_bound(kLadder.begin(), kLadder.end(), h);
    // lower_bound finds the first rung not below the current size, and the one before it is the
    // answer: 11 goes to 10, 11.5 goes to 11. The test for 8 or less also protects std::prev,
    // which must not step back from the first rung; such sizes drop to 1, the smallest allowed.
    to = h > 409 ? 409.0f : h <= 8 ? 1.0f : *std::prev(it);
  }
  auto r = apply_style(s, p, [to](Style& x) { x.font.size = to; });
  if (!r) return r;
  return Json{{"size", to}};
}

// The pointer refers into `p`, so it is valid just as long as the parameters are. Null means the
// key is absent, which color_param accepts as "no colour".
const Json* color_arg(const Json& p) {
  if (!p.is_object()) return nullptr;
  auto it = p.find("color");
  return it == p.end() ? nullptr : &*it;
}

Result font_color(Session& s, const Json& p) {
  auto color = color_param(color_arg(p));
  if (!color) return std::unexpected(bad("home.fontColor", "missing or invalid `color`"));
  return apply_style(s, p, [c = *color](Style& x) { x.font.color = c; });
}

Result fill_color(Session& s, const Json& p) {
  auto color = color_param(color_arg(p));
  if (!color) return std::unexpected(bad("home.fillColor", "missing or invalid `color`"));
  // An automatic colour resets the fill to its empty state instead of painting a solid pattern in
  // the automatic colour.
  return apply_style(s, p, [c = *color](Style& x) {
    if (c.is_auto())
      x.fill = {};
    else
      solid(x, c);
  });
}

// ---- Alignment ----

template <HAlign A>
Result halign(Session& s, const Json& p) {
  auto st = active_style(s);
  if (!st) return std::unexpected(st.error());
  const bool keep = p.is_object() && p.contains("on");
  // Choosing the alignment the active cell already has goes back to General, so the buttons act as
  // toggles. Passing `on` turns that off, and the requested alignment is set whatever the cell
  // had.
  const HAlign to = st->align.h == A && !keep ? HAlign::General : A;
  return apply_style(s, p, [to](Style& x) { x.align.h = to; });
}

// Unlike halign this does not toggle: choosing the same vertical alignment twice leaves it in
// place, so the active cell's style is not needed.
template <VAlign A>
Result valign(Session& s, const Json& p) {
  return apply_style(s, p, [](Style& x) { x.align.v = A; });
}

// Runs on each cell's own indent, so cells with different indents keep their differences until
// they reach a limit. The sum is made in int because the 8-bit field would wrap below 0; the 0 to
// 250 limits match check_patched.
void step_indent(Style& x, int step) {
  const int u = x.align.indent + step;
  x.align.indent = static_cast<std::uint8_t>(std::clamp(u, 0, 250));
  const HAlign h = x.align.h;
  // `u` is the sum before clamping. Once it is above zero, these alignments change to Left, while
  // others such as Right keep their side. Stepping down from 0 gives -1, so the indent stays 0 and
  // the alignment is untouched.
  if (u > 0 && (h == HAlign::General || h == HAlign::Center || h == HAlign::Fill || h == HAlign::Justify ||
                h == HAlign::CenterAcross))
    x.align.h = HAlign::Left;
}

template <int Step>
Result indent(Session& s, const Json& p) {
  return apply_style(s, p, [](Style& x) { step_indent(x, Step); });
}

// Takes a word or a number of degrees. A missing angle or an unknown word gives 0, which is level
// text. The value 255 is not an angle but the mark for vertical text, and check_patched makes an
// exception for it.
Result orientation(Session& s, const Json& p) {
  std::int16_t angle = 0;
  if (auto text = str_param(p, "angle")) {
    if (*text == "up") angle = 90;
    else if (*text == "down") angle = -90;
    else if (*text == "counterclockwise") angle = 45;
    else if (*text == "clockwise") angle = -45;
    else if (*text == "vertical") angle = 255;
  } else if (auto n = f64_param(p, "angle")) {
    // Numbers are clamped before the fraction is cut, so 45.9 gives 45 and 120 gives 90. A numeric
    // 255 also ends up as 90, so vertical text has to be asked for by word in this command.
    angle = static_cast<std::int16_t>(std::trunc(std::clamp(*n, -90.0, 90.0)));
  }
  return apply_style(s, p, [angle](Style& x) { x.align.rotation = angle; });
}

// ---- Number formats ----

Result set_fmt(Session& s, const Json& p, std::string_view code) {
  return apply_style(s, p, [fmt = model::style::NumFmt::create(code)](Style& x) { x.num_fmt = fmt; });
}

Result number_format(Session& s, const Json& p) {
  // `code` takes precedence when both keys are given. A `format` that is not a preset name is also
  // used as a code, through format_code_for.
  if (auto code = str_param(p, "code")) return set_fmt(s, p, *code);
  if (auto name = str_param(p, "format")) return set_fmt(s, p, format_code_for(*name));
  return std::unexpected(bad("home.numberFormat", "missing `format` or `code`"));
}

Result accounting(Session& s, const Json& p) { return set_fmt(s, p, kAccountingCode); }
Result percent(Session& s, const Json& p) { return set_fmt(s, p, "0%"); }
Result comma(Session& s, const Json& p) { return set_fmt(s, p, kCommaCode); }

// Looks up the sheet itself instead of calling active_style, because adjust_decimals needs the
// active cell's value as well as its format. One code is worked out from that cell and set on the
// whole range, replacing whatever formats the other cells had.
template <int Step>
Result decimals(Session& s, const Json& p) {
  if (!s.has_doc()) return std::unexpected(EngineError::no_workbook());
  const auto& doc = s.docs[s.active];
  const auto& wb = *doc.workbook;
  if (wb.active_sheet >= wb.sheets.size()) return std::unexpected(EngineError::no_workbook());
  const auto& sheet = *wb.sheets[wb.active_sheet];
  const CellRef at = doc.selection.active;
  const auto& style = wb.styles.size() ? wb.styles.get(sheet.style_id(at)) : model::style::default_style();
  return set_fmt(s, p, adjust_decimals(style.num_fmt.code(), sheet.value(at), Step));
}

// ---- Named cell styles ----

Result cell_style(Session& s, const Json& p) {
  // Without a name the command applies "Normal".
  const std::string name(str_param(p, "name").value_or("Normal"));
  if (!s.has_doc()) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *s.docs[s.active].workbook;
  std::optional<Style> named;
  // The workbook's own styles come first, so one of them can take the place of a built-in style
  // with the same name. Case is ignored here, whereas builtin_cell_style needs the exact spelling.
  for (const auto& [n, st] : wb.cell_styles)
    if (core::text::iequals_ascii(n, name)) {
      named = st;
      break;
    }
  if (!named) named = builtin_cell_style(name, wb.theme);
  if (!named) return std::unexpected(bad("home.cellStyle", "unknown cell style `" + name + "`"));
  const bool number_only =
      name == "Comma" || name == "Percent" || name == "Currency" || name == "Comma [0]" || name == "Currency [0]";
  // Number styles change the number format and nothing else, so the cell keeps its font and fill.
  // Other styles replace the whole style, except that a General format in the style does not erase
  // the cell's own: "Good" on a cell formatted "0.00%" still shows a percentage.
  return apply_style(s, p, [st = *named, number_only](Style& x) {
    if (number_only) {
      x.num_fmt = st.num_fmt;
    } else {
      // Has to be saved before the assignment below overwrites it.
      auto own = x.num_fmt;
      x = st;
      if (st.num_fmt.code() == "General") x.num_fmt = own;
    }
  });
}

// ---- Format Cells ----

// A key of the patch that the style's form does not have would change nothing; name it.
std::optional<std::string> unknown_key(const Json& base, const Json& patch, const std::string& path) {
  if (!base.is_object() || !patch.is_object() || base.size() == 1) return std::nullopt;  // colours replace whole
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    // Builds a dotted path for the error message: a patch of {"font": {"sise": 12}} is reported as
    // "font.sise". The walk goes depth first and stops at the first unknown key.
    const std::string key = path.empty() ? it.key() : path + "." + it.key();
    auto at = base.find(it.key());
    if (at == base.end()) return key;
    if (auto deeper = unknown_key(*at, it.value(), key)) return deeper;
  }
  return std::nullopt;
}

// Finds patch[block][key] without throwing when either level is missing or is not an object. The
// pointer refers into `patch`. check_patched uses it to learn whether the patch itself names a
// limited setting.
const Json* patch_at(const Json& patch, std::string_view block, std::string_view key) {
  if (!patch.is_object()) return nullptr;
  auto b = patch.find(block);
  if (b == patch.end() || !b->is_object()) return nullptr;
  auto k = b->find(key);
  return k == b->end() ? nullptr : &*k;
}

// The limits the single commands keep hold for the patch too.
std::expected<void, EngineError> check_patched(const Json& patch, const Style& st) {
  // A limit is tested just when the patch names that key. A cell that already holds an
  // out-of-range size can therefore still have, say, its colour changed.
  if (patch_at(patch, "font", "size") && !(st.font.size >= 1 && st.font.size <= 409))
    return std::unexpected(EngineError::msg(std::string(kSizeRange)));
  if (patch_at(patch, "align", "rotation") && st.align.rotation != 255 &&
      (st.align.rotation < -90 || st.align.rotation > 90))
    return std::unexpected(bad("home.formatCells", "rotation must be between -90 and 90, or 255"));
  if (patch_at(patch, "align", "indent") && st.align.indent > 250)
    return std::unexpected(bad("home.formatCells", "indent must be between 0 and 250"));
  return {};
}

// Whole numbers built in code arrive signed; the style reader wants the unsigned form
// that parsed text gives.
Json unsigned_whole_numbers(Json v) {
  // Negative numbers stay signed, so a rotation of -45 passes through unchanged while 45 is
  // converted.
  if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() >= 0)
    return Json(v.get<std::uint64_t>());
  // Covers arrays and objects alike; iterating an object visits its values, so the keys are
  // unaffected. Each item is moved into the recursive call and replaced by the result.
  if (v.is_structured())
    for (auto& item : v) item = unsigned_whole_numbers(std::move(item));
  return v;
}

Result format_cells(Session& s, const Json& p) {
  // Without a style there is nothing to apply: the command queues a request to open the dialog and
  // returns null, leaving the cells alone.
  if (!p.is_object() || !p.contains("style")) {
    s.ui_requests.push_back(UiRequest{UiRequest::OpenDialog{"formatCells", std::make_shared<const Json>(Json::object())}});
    return Json(nullptr);
  }
  const Json patch = unsigned_whole_numbers(p["style"]);
  auto active = active_style(s);
  if (!active) return std::unexpected(active.error());
  // The active cell's style in JSON form serves twice: as the list of keys a patch may use, and as
  // the base for a trial merge. Mistakes in the patch are thus reported before a cell is changed.
  const Json base = model::json_value::style(*active);
  if (auto key = unknown_key(base, patch, ""))
    return std::unexpected(bad("home.formatCells", "unknown style key `" + *key + "`"));
  auto merged = model::json_value::read_style(model::json_value::merge_json(base, patch));
  if (!merged) return std::unexpected(bad("home.formatCells", merged.error()));
  if (auto ok = check_patched(patch, *merged); !ok) return std::unexpected(ok.error());
  // The patch is merged into each cell's own style, so settings it does not name survive: making a
  // mixed range bold keeps the different font sizes. `patch` is captured by reference, so the
  // callback must not be kept beyond this call.
  return apply_style(s, p, [&patch](Style& x) {
    auto read = model::json_value::read_style(model::json_value::merge_json(model::json_value::style(x), patch));
    // The trial merge covered just the active cell. If the merge or the limits fail for another
    // cell, that cell keeps its style and no error is returned.
    if (read && check_patched(patch, *read)) x = std::move(*read);
  });
}

// ---- The table ----

constexpr std::string_view kFont = "Font", kAlign = "Alignment", kNumber = "Number";

// Each row ties a shortcut (or none), a command id, a title and a menu path to its handler. The
// parameter text is a description: handlers look up their keys themselves, so keep the two in
// step. Several ids are repeated in the handlers' error messages, for example "home.fontSize" in
// font_size, so renaming one means changing it there too.
constexpr CommandSpec kSpecs[] = {
    {"Cmd+B", "home.bold", "Bold", menu("Home", kFont), "{range?, on?: bool}", has_doc, toggle<Flag::Bold>, true, true},
    {"Cmd+I", "home.italic", "Italic", menu("Home", kFont), "{range?, on?}", has_doc, toggle<Flag::Italic>, true, true},
    {"Cmd+U", "home.underline", "Underline", menu("Home", kFont),
     "{range?, on?, style?: single|double|singleAccounting|doubleAccounting}", has_doc, underline, true, true},
    {std::nullopt, "home.doubleUnderline", "Double Underline", menu("Home", kFont), "{range?}", has_doc,
     double_underline, true, true},
    {"Cmd+Shift+X", "home.strikethrough", "Strikethrough", menu("Home", kFont), "{range?, on?}", has_doc,
     toggle<Flag::Strike>, true, true},
    {std::nullopt, "home.superscript", "Superscript", menu("Home", kFont), "{range?, on?}", has_doc,
     toggle<Flag::Superscript>, true, true},
    {std::nullopt, "home.subscript", "Subscript", menu("Home", kFont), "{range?, on?}", has_doc,
     toggle<Flag::Subscript>, true, true},
    {std::nullopt, "home.fontName", "Font", menu("Home", kFont), "{range?, name: \"Calibri\"}", has_doc, font_name,
     true, true},
    {std::nullopt, "home.fontSize", "Font Size", menu("Home", kFont), "{range?, size: 11}", has_doc, font_size, true,
     true},
    {"Cmd+Shift+>", "home.increaseFontSize", "Increase Font Size", menu("Home", kFont), "{range?}", has_doc,
     step_font<true>, true, true},
    {"Cmd+Shift+<", "home.decreaseFontSize", "Decrease Font Size", menu("Home", kFont), "{range?}", has_doc,
     step_font<false>, true, true},
    {std::nullopt, "home.fontColor", "Font Color", menu("Home", kFont),
     "{range?, color: \"#C00000\" | \"auto\" | {theme: 4, tint: -0.25}}", has_doc, font_color, true, true},
    {std::nullopt, "home.fillColor", "Fill Color", menu("Home", kFont),
     "{range?, color: \"#FFFF00\" | \"none\" | {theme, tint}}", has_doc, fill_color, true, true},
    {std::nullopt, "home.borders", "Borders", menu("Home", kFont),
     "{range?, preset: bottom|top|left|right|none|all|outside|thickOutside|thickBottom|doubleBottom|topBottom|"
     "topThickBottom|topDoubleBottom|insideHorizontal|insideVertical|inside|diagonalDown|diagonalUp, style?: "
     "thin|medium|thick|dashed|dotted|double|hair\u2026, color?}",
     has_doc, borders, true, true},
    {"Cmd+1", "home.formatCells", "Format Cells\u2026", menu("Home", "Cells", "Format"),
     "{range?, style: {font?, fill?, borders?, align?, numFmt?, protection?}} (partial Style JSON merged in)", has_doc,
     format_cells, true, true},
    {"Cmd+L", "home.alignLeft", "Align Left", menu("Home", kAlign), "{range?}", has_doc, halign<HAlign::Left>, true,
     true},
    {"Cmd+E", "home.alignCenter", "Center", menu("Home", kAlign), "{range?}", has_doc, halign<HAlign::Center>, true,
     true},
    {std::nullopt, "home.alignRight", "Align Right", menu("Home", kAlign), "{range?}", has_doc, halign<HAlign::Right>,
     true, true},
    {std::nullopt, "home.justify", "Justify", menu("Home", kAlign), "{range?}", has_doc, halign<HAlign::Justify>, true,
     true},
    {std::nullopt, "home.alignTop", "Top Align", menu("Home", kAlign), "{range?}", has_doc, valign<VAlign::Top>, true,
     true},
    {std::nullopt, "home.alignMiddle", "Middle Align", menu("Home", kAlign), "{range?}", has_doc,
     valign<VAlign::Center>, true, true},
    {std::nullopt, "home.alignBottom", "Bottom Align", menu("Home", kAlign), "{range?}", has_doc,
     valign<VAlign::Bottom>, true, true},
    {std::nullopt, "home.wrapText", "Wrap Text", menu("Home", kAlign), "{range?, on?}", has_doc, toggle<Flag::Wrap>,
     true, true},
    {std::nullopt, "home.shrinkToFit", "Shrink to Fit", menu(), "{range?, on?}", has_doc, toggle<Flag::Shrink>, true,
     true},
    {"Ctrl+Alt+Tab", "home.increaseIndent", "Increase Indent", menu("Home", kAlign), "{range?}", has_doc, indent<1>,
     true, true},
    {"Ctrl+Alt+Shift+Tab", "home.decreaseIndent", "Decrease Indent", menu("Home", kAlign), "{range?}", has_doc,
     indent<-1>, true, true},
    {std::nullopt, "home.orientation", "Orientation", menu("Home", kAlign),
     "{range?, angle: -90..90 | \"vertical\" | \"counterclockwise\" | \"clockwise\" | \"up\" | \"down\" | 0}", has_doc,
     orientation, true, true},
    {std::nullopt, "home.mergeCenter", "Merge & Center", menu("Home", kAlign), "{range?}", has_doc, merge_center, true,
     true},
    {std::nullopt, "home.mergeAcross", "Merge Across", menu("Home", kAlign), "{range?}", has_doc, merge_across, true,
     true},
    {std::nullopt, "home.mergeCells", "Merge Cells", menu("Home", kAlign), "{range?}", has_doc, merge_cells, true,
     true},
    {std::nullopt, "home.unmergeCells", "Unmerge Cells", menu("Home", kAlign), "{range?}", has_doc, unmerge_cells,
     true, true},
    {std::nullopt, "home.numberFormat", "Number Format", menu("Home", kNumber),
     "{range?, format: \"General\"|\"Number\"|\"Currency\"|\"Accounting\"|\"Short Date\"|\"Long "
     "Date\"|\"Time\"|\"Percentage\"|\"Fraction\"|\"Scientific\"|\"Text\" | code: \"0.00\"}",
     has_doc, number_format, true, true},
    {std::nullopt, "home.accounting", "Accounting Number Format", menu("Home", kNumber), "{range?, symbol?: \"$\"}",
     has_doc, accounting, true, true},
    {"Ctrl+Shift+%", "home.percent", "Percent Style", menu("Home", kNumber), "{range?}", has_doc, percent, true, true},
    {std::nullopt, "home.comma", "Comma Style", menu("Home", kNumber), "{range?}", has_doc, comma, true, true},
    {std::nullopt, "home.increaseDecimal", "Increase Decimal", menu("Home", kNumber), "{range?}", has_doc,
     decimals<1>, true, true},
    {std::nullopt, "home.decreaseDecimal", "Decrease Decimal", menu("Home", kNumber), "{range?}", has_doc,
     decimals<-1>, true, true},
    {std::nullopt, "home.cellStyle", "Cell Styles", menu("Home", "Styles"),
     "{range?, name: \"Good\"|\"Bad\"|\"Neutral\"|\"Heading 1\"|\"Title\"|\"Total\"|\"Accent1\"\u2026|\"Normal\"}",
     has_doc, cell_style, true, true},
    {std::nullopt, "home.rowHeight", "Row Height\u2026", menu("Home", "Cells", "Format"),
     "{rows?: \"2:5\" | \"2:2,4:5\", height: 20 (points on screen)}", has_doc, row_height, true, true},
    {std::nullopt, "home.columnWidth", "Column Width\u2026", menu("Home", "Cells", "Format"),
     "{cols?: \"B:D\" | \"B:B,D:F\", width: 64 (points) | chars: 8.43}", has_doc, col_width, true, true},
    {std::nullopt, "home.autofitRowHeight", "AutoFit Row Height", menu("Home", "Cells", "Format"), "{rows?}", has_doc,
     autofit_rows, true, true},
    {std::nullopt, "home.autofitColumnWidth", "AutoFit Column Width", menu("Home", "Cells", "Format"), "{cols?}",
     has_doc, autofit_cols, true, true},
    {std::nullopt, "home.defaultWidth", "Default Width\u2026", menu("Home", "Cells", "Format"), "{width: 64}", has_doc,
     default_width, true, true},
    {"Cmd+9", "home.hideRows", "Hide Rows", menu("Home", "Cells", "Format", "Hide & Unhide"), "{rows?}", has_doc,
     hide_rows, true, true},
    {"Cmd+0", "home.hideColumns", "Hide Columns", menu("Home", "Cells", "Format", "Hide & Unhide"), "{cols?}",
     has_doc, hide_cols, true, true},
    {"Cmd+Shift+9", "home.unhideRows", "Unhide Rows", menu("Home", "Cells", "Format", "Hide & Unhide"), "{rows?}",
     has_doc, unhide_rows, true, true},
    {"Cmd+Shift+0", "home.unhideColumns", "Unhide Columns", menu("Home", "Cells", "Format", "Hide & Unhide"),
     "{cols?}", has_doc, unhide_cols, true, true},
    {std::nullopt, "home.lockCell", "Lock Cell", menu("Home", "Cells", "Format"), "{range?, on?}", has_doc,
     toggle<Flag::Locked>, true, true},
};

}  // namespace format_detail
}  // namespace

// The span refers to a constant table that lasts for the whole run of the program, so callers can
// hold on to it without copying.
std::span<const CommandSpec> specs() { return format_detail::kSpecs; }


}  // namespace engine::cmd::format
