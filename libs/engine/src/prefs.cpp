/*
 * Turns the preferences into indented JSON text and back. Reading starts from a default Prefs and
 * replaces a field when its key holds the expected type, so one bad entry leaves the others
 * intact. Both methods spell out the keys, so a renamed key must change in both.
 */
#include "engine/prefs.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace engine {

std::string Prefs::to_json_text() const {
  nlohmann::ordered_json j;
  j["enterDirection"] = enter_direction;
  j["autocomplete"] = autocomplete;
  j["userName"] = user_name;
  j["defaultFont"] = default_font;
  // JSON has no infinity or NaN. Such a size becomes null, which fails the number check on reading
  // and leaves the default.
  if (std::isfinite(default_font_size))
    j["defaultFontSize"] = static_cast<double>(default_font_size);
  else
    j["defaultFontSize"] = nullptr;
  j["sheetsInNewWorkbook"] = sheets_in_new_workbook;
  j["r1c1"] = r1c1;
  j["userDictionary"] = user_dictionary;
  j["formulaBar"] = formula_bar;
  return j.dump(2);
}

Prefs Prefs::from_json_text(std::string_view text) {
  Prefs p;
  // With exceptions off, malformed text gives a value that is not an object, so the defaults are
  // returned.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return p;
  auto text_of = [&](const char* key, std::string& out) {
    if (auto it = j.find(key); it != j.end() && it->is_string()) out = it->get<std::string>();
  };
  auto flag_of = [&](const char* key, bool& out) {
    if (auto it = j.find(key); it != j.end() && it->is_boolean()) out = it->get<bool>();
  };
  text_of("enterDirection", p.enter_direction);
  flag_of("autocomplete", p.autocomplete);
  text_of("userName", p.user_name);
  text_of("defaultFont", p.default_font);
  if (auto it = j.find("defaultFontSize"); it != j.end() && it->is_number())
    p.default_font_size = static_cast<float>(it->get<double>());
  if (auto it = j.find("sheetsInNewWorkbook"); it != j.end() && it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    // Larger counts are capped instead of wrapping.
    p.sheets_in_new_workbook = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
  }
  flag_of("r1c1", p.r1c1);
  if (auto it = j.find("userDictionary"); it != j.end() && it->is_array()) {
    p.user_dictionary.clear();
    for (const auto& w : *it)
      if (w.is_string()) p.user_dictionary.push_back(w.get<std::string>());
  }
  flag_of("formulaBar", p.formula_bar);
  return p;
}

}  // namespace engine
