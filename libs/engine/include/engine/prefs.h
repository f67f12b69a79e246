#pragma once
// The preferences kept in prefs.json.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct Prefs {
  std::string enter_direction = "down";
  bool autocomplete = true;
  std::string user_name = "Tallymor User";
  std::string default_font = "Calibri";
  float default_font_size = 11.0f;
  std::uint32_t sheets_in_new_workbook = 1;
  bool r1c1 = false;
  std::vector<std::string> user_dictionary;
  bool formula_bar = true;

  // Pretty-printed JSON with the keys in their fixed order.
  std::string to_json_text() const;
  // Unknown keys are ignored and missing ones keep their defaults; text that is not
  // a JSON object gives the defaults.
  static Prefs from_json_text(std::string_view text);

  friend bool operator==(const Prefs&, const Prefs&) = default;
};

}  // namespace engine
