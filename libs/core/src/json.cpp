/*
 * Turns cell values, arrays, errors, references, ranges and date systems into JSON and reads them
 * back. A value is written as an object with a tag under "t" and its content under "v"; an array
 * writes its elements the same way, so value_json and array_json call each other. The value
 * reader, value_from, reports bad input by throwing, and guarded turns that into the error side of
 * std::expected at the public entry points. The templates let ordered_json and json share one
 * body.
 */
#include "core/json.h"

#include <nlohmann/json.hpp>

namespace core::value {

namespace {
// Declared ahead because array_json needs it for its elements while value_json needs array_json.
template <class J>
J value_json(const Value& v);

template <class J>
J array_json(const Array& a) {
  J arr = J::array();
  for (const auto& e : a.data()) arr.push_back(value_json<J>(e));
  J j = J::object();
  // The shape is stored beside the flat element list, since six elements alone could be 2 by 3 or
  // 3 by 2.
  j["rows"] = a.rows();
  j["cols"] = a.cols();
  j["data"] = std::move(arr);
  return j;
}

template <class J>
J value_json(const Value& v) {
  J j = J::object();
  // value_from compares this tag with fixed spellings such as "Number", so the names from
  // kind_name must match them for a value to survive the round trip.
  j["t"] = std::string(kind_name(v.kind()));
  switch (v.kind()) {
    // An empty value carries no "v" key; value_from returns for this tag before it looks for
    // content.
    case Kind::Empty: break;
    case Kind::Number: j["v"] = v.as_number(); break;
    case Kind::Text: j["v"] = std::string(v.as_text()); break;
    case Kind::Bool: j["v"] = v.as_bool(); break;
    case Kind::Error: j["v"] = std::string(error_name(v.as_error())); break;
    case Kind::Array: j["v"] = array_json<J>(v.as_array()); break;
  }
  return j;
}

// Accepts two shapes: {"t": "Number", "v": 3} and the shorter ["Number", 3]. Missing keys and
// wrong types throw, either here or inside the JSON library, so call it through guarded.
template <class J>
Value value_from(const J& j) {
  // Both point into `j` rather than copying, and null means the part is absent.
  const J* tag = nullptr;
  const J* content = nullptr;
  if (j.is_array() && j.size() >= 1) {
    tag = &j[0];
    if (j.size() >= 2) content = &j[1];
  } else if (j.is_object()) {
    auto t = j.find("t");
    if (t != j.end()) tag = &*t;
    auto c = j.find("v");
    if (c != j.end()) content = &*c;
  }
  if (!tag || !tag->is_string()) throw std::invalid_argument("value: missing tag");
  const std::string& k = tag->template get_ref<const std::string&>();
  // Tested before the content check, so ["Empty"] with a single element is complete.
  if (k == "Empty") return Value();
  if (!content) throw std::invalid_argument("value: missing content");
  if (k == "Number") return Value(content->template get<double>());
  if (k == "Text") return Value(content->template get<std::string>());
  if (k == "Bool") return Value(content->template get<bool>());
  if (k == "Error") {
    auto e = error_from_name(content->template get<std::string>());
    if (!e) throw std::invalid_argument("value: unknown error");
    return Value(*e);
  }
  if (k == "Array") {
    std::uint64_t rows = content->at("rows").template get<std::uint64_t>();
    std::uint64_t cols = content->at("cols").template get<std::uint64_t>();
    std::vector<Value> data;
    // Each element is a tagged value of its own, read by the same function; one bad element fails
    // the whole array.
    for (const auto& e : content->at("data")) data.push_back(value_from(e));
    auto a = Array::create(rows, cols, std::move(data));
    if (!a) throw std::invalid_argument("value: array shape does not match its data");
    return Value(std::move(*a));
  }
  throw std::invalid_argument("value: unknown tag");
}
}  // namespace

void to_json(nlohmann::ordered_json& j, const Value& v) { j = value_json<nlohmann::ordered_json>(v); }
void to_json(nlohmann::ordered_json& j, const Array& a) { j = array_json<nlohmann::ordered_json>(a); }
void to_json(nlohmann::ordered_json& j, CellError e) { j = std::string(error_name(e)); }
void to_json(nlohmann::json& j, const Value& v) { j = value_json<nlohmann::json>(v); }

namespace {
// Runs `f` and wraps its result, keeping only the message of an exception derived from
// std::exception.
template <class F>
auto guarded(F&& f) -> std::expected<decltype(f()), std::string> {
  try {
    return f();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}
}  // namespace

std::expected<Value, std::string> value_from_json(const nlohmann::ordered_json& j) {
  return guarded([&] { return value_from(j); });
}
std::expected<Value, std::string> value_from_json(const nlohmann::json& j) {
  return guarded([&] { return value_from(j); });
}
std::expected<CellError, std::string> error_from_json(const nlohmann::ordered_json& j) {
  // With the type settled here, the string reads below cannot throw, so no guard is needed.
  if (!j.is_string()) return std::unexpected(std::string("error: expected a string"));
  auto r = error_from_name(j.get<std::string>());
  if (!r) return std::unexpected("unknown error `" + j.get<std::string>() + "`");
  return *r;
}

}  // namespace core::value

namespace core::addr {
void to_json(nlohmann::ordered_json& j, const CellRef& c) { j = {{"row", c.row}, {"col", c.col}}; }
std::expected<CellRef, std::string> cell_from_json(const nlohmann::ordered_json& j) {
  // at() throws on a missing key or a non-object, and get() on a value of the wrong type; both end
  // up as the error text.
  try {
    return CellRef{j.at("row").get<std::uint32_t>(), j.at("col").get<std::uint32_t>()};
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}
void to_json(nlohmann::ordered_json& j, const RangeRef& r) {
  nlohmann::ordered_json s, e;
  to_json(s, r.start);
  to_json(e, r.end);
  j = {{"start", s}, {"end", e}};
}
std::expected<RangeRef, std::string> range_from_json(const nlohmann::ordered_json& j) {
  // Keys are checked first because operator[] on a const JSON object requires the key to exist.
  if (!j.is_object() || !j.contains("start") || !j.contains("end"))
    return std::unexpected(std::string("range: expected start and end"));
  auto s = cell_from_json(j["start"]);
  if (!s) return std::unexpected(s.error());
  auto e = cell_from_json(j["end"]);
  if (!e) return std::unexpected(e.error());
  return RangeRef{*s, *e};
}
}  // namespace core::addr

namespace core::date {
void to_json(nlohmann::ordered_json& j, DateSystem d) { j = d == DateSystem::D1904 ? "D1904" : "D1900"; }
std::expected<DateSystem, std::string> date_system_from_json(const nlohmann::ordered_json& j) {
  // Comparing a JSON number or object with a string is simply false, so input of another type
  // reaches the error below without throwing.
  if (j == "D1900") return DateSystem::D1900;
  if (j == "D1904") return DateSystem::D1904;
  return std::unexpected(std::string("unknown date system"));
}
}  // namespace core::date
