// How each kind of form row reads and writes its member of the values.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <unicode/uchar.h>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "ui/dialogs/state.h"

namespace ui::dialogs {

using nlohmann::json;

namespace {
const json* find(const json& values, std::string_view key) {
  if (!values.is_object()) return nullptr;
  auto it = values.find(key);
  return it == values.end() ? nullptr : &*it;
}
}  // namespace

std::string text_shown(const json& values, std::string_view key) {
  const json* v = find(values, key);
  if (!v || v->is_null()) return {};
  return v->is_string() ? v->get<std::string>() : v->dump();
}

namespace {
// The text with the digits, signs and decimal points of every script as ASCII, so that a
// number reads the same whichever layout typed it.
std::string western(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = core::text::next_cp(text, i);
    if (c < 0x80) out += static_cast<char>(c);
    else if (u_isdigit(static_cast<UChar32>(c))) out += static_cast<char>('0' + u_charDigitValue(static_cast<UChar32>(c)));
    else if (c == U'\u2212' || c == U'\uFF0D') out += '-';
    else if (c == U'\uFF0B') out += '+';
    else if (c == U'\u066B' || c == U'\uFF0E') out += '.';
    else if (c == U'\uFF45' || c == U'\uFF25') out += 'e';
    else core::text::append_utf8(out, c);
  }
  return out;
}
}  // namespace

std::optional<json> decimal_number(std::string_view text) {
  const std::string s = western(text);
  // Optional sign, digits with an optional fraction, optional exponent; nothing else.
  std::size_t i = 0, n = s.size();
  auto digits = [&] {
    std::size_t from = i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t whole = digits();
  std::size_t frac = 0;
  if (i < n && s[i] == '.') {
    ++i;
    frac = digits();
  }
  if (whole + frac == 0) return std::nullopt;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  double v = std::strtod(s.c_str(), nullptr);
  if (!std::isfinite(v)) return json(nullptr);
  // A whole number stays whole: commands that take a position or a count read integers.
  if (v == std::trunc(v) && std::abs(v) < 9007199254740992.0) return json(static_cast<std::int64_t>(v));
  return json(v);
}

std::string number_text(double value, double step) {
  char buf[400];
  if (step < 1)
    if (const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2); r.ec == std::errc())
      return std::string(buf, r.ptr);
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::optional<std::string> number_refusal(const Dialog& d) {
  for (std::size_t row = 0; row < d.fields.size(); ++row) {
    const auto* f = std::get_if<NumberField>(&d.fields[row]);
    if (!f) continue;
    const json* v = find(*d.values, f->key);
    const bool bounded = f->min > -1e308 || f->max < 1e308;
    if (v && v->is_number() && v->get<double>() >= f->min && v->get<double>() <= f->max) continue;
    if (!f->message.empty()) return std::string(f->message);
    if (!bounded) return std::string("Enter a number.");
    return "The number must be between " + number_text(f->min, 1) + " and " + number_text(f->max, 1) + ".";
  }
  return std::nullopt;
}

double number_shown(const json& values, std::string_view key) {
  const json* v = find(values, key);
  return v && v->is_number() ? v->get<double>() : 0.0;
}

bool check_shown(const json& values, std::string_view key) {
  const json* v = find(values, key);
  return v && v->is_boolean() && v->get<bool>();
}

bool choice_marked(const json& values, std::string_view key, std::string_view option) {
  const json* v = find(values, key);
  return v && v->is_string() && v->get_ref<const std::string&>() == option;
}

void field_changed(Dialog& d, std::string_view key, json value) {
  if (value.is_number_float() && !std::isfinite(value.get<double>())) value = nullptr;
  if (d.id == "zoom" && key == "preset" && value.is_string())
    // view.zoom reads only "percent": a preset takes effect by writing its number there.
    if (auto n = decimal_number(value.get<std::string>()); n && n->is_number()) (*d.values)["percent"] = *n;
  // Page Setup: a number typed for the scale or the pages chooses how the sheet is scaled.
  if (d.id == "pageSetup" && (key == "scale" || key == "fitWidth" || key == "fitHeight"))
    (*d.values)["scaling"] = key == "scale" ? "adjust" : "fit";
  (*d.values)[std::string(key)] = std::move(value);
}

}  // namespace ui::dialogs
