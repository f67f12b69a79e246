// How each kind of form row reads and writes its member of the values.
#include <cmath>

#include <nlohmann/json.hpp>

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
