/*
 * Converts the model's records to nlohmann JSON values and back, choosing the conversion for each
 * C++ type at compile time. to_value and from_value are the two recursive dispatchers: records,
 * variants, vectors and optionals call them again for what they hold. Failures on the reading side
 * are thrown as ReadError from any depth and turned into an error string by read_value, which the
 * public read functions wrap. The rest builds on these conversions: merge_json lays a partial
 * value over a full one, StyleValueCache keeps built style values per id, and scenario lists are
 * read from and written to text.
 */
#include "model/json_value.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "file_records.h"

namespace model::jsonio {
MODEL_RECORD(json_value::Scenario, MODEL_F(name), MODEL_F(sheet), MODEL_F(changing), MODEL_F(values),
             MODEL_F(comment))
}  // namespace model::jsonio

namespace model::jsonfile {

MODEL_FILE_NAME(json_value::Scenario, "struct Scenario")
MODEL_FILE_META(json_value::Scenario, MODEL_LIST("comment"), MODEL_LIST(), MODEL_LIST())

using J = nlohmann::json;

// ---------------------------------------------------------------- records to values

template <class T>
J to_value(const T& v);

// Expands over the field descriptors of T with std::apply, so a field reaches the JSON object only
// through Fields<T>. Each descriptor gives a key name and a member pointer, and the member goes
// through to_value, which comes back here for nested records.
template <class T>
J record_value(const T& v) {
  J o = J::object();
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          const auto& m = v.*(fd.ptr);
          // Being listed in omitted is not enough to drop a field: it must also be a null optional
          // or shared pointer, or report empty(). A listed number, which has neither form, is
          // still written.
          if (listed(Meta<T>::omitted, fd.name)) {
            if constexpr (jsonio::is_optional<std::remove_cvref_t<decltype(m)>>::value ||
                          jsonio::is_shared<std::remove_cvref_t<decltype(m)>>::value) {
              // Leaves the lambda for this one field; the fold goes on with the next.
              if (!m) return;
            } else if constexpr (requires { m.empty(); }) {
              if (m.empty()) return;
            }
          }
          o[std::string(fd.name)] = to_value(m);
        };
        (one(f), ...);
      },
      Fields<T>::get());
  return o;
}

// JSON has no notation for NaN or the infinities, so they become null.
inline J float_value(double d) { return std::isfinite(d) ? J(d) : J(nullptr); }

// The order of the branches matters. bool is also an unsigned integral type, so it must be tested
// before the integer branches or true would come out as 1. The types with a form of their own,
// such as Color and PasswordHash, come before the general tagged and record branches.
template <class T>
J to_value(const T& v) {
  if constexpr (std::is_same_v<T, J>) {
    return v;
  } else if constexpr (std::is_same_v<T, bool>) {
    return v;
  } else if constexpr (IsFileEnum<T>) {
    // The enumerator's number is the index into names, so the enumerators must count up from 0 in
    // the order of that array. from_value casts the found index straight back.
    return std::string(Enum<T>::names[static_cast<std::size_t>(v)]);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    return static_cast<std::uint64_t>(v);
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<std::int64_t>(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    return float_value(static_cast<double>(v));  // a 32-bit float widened exactly
  } else if constexpr (std::is_same_v<T, std::string>) {
    return v;
  } else if constexpr (std::is_same_v<T, style::Color>) {
    // Three shapes: the bare string "Auto", {"Rgb": 255}, and {"Theme": [index, tint]} with the
    // two numbers in that order. from_value reads the same shapes.
    switch (v.kind()) {
      case style::Color::Kind::Auto: return "Auto";
      case style::Color::Kind::Rgb: return J{{"Rgb", v.rgb_value()}};
      case style::Color::Kind::Theme:
        return J{{"Theme", J::array({v.theme_index(), static_cast<std::int64_t>(v.tint())})}};
    }
    return nullptr;
  } else if constexpr (std::is_same_v<T, style::NumFmt>) {
    return std::string(v.code());
  } else if constexpr (std::is_same_v<T, password::PasswordHash>) {
    // A null legacy() is taken to mean the iterated form, whose pointer is then dereferenced
    // without a test of its own.
    if (const auto* l = v.legacy()) return J{{"Legacy", l->verifier}};
    return J{{"Iterated", record_value(*v.iterated())}};
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return b64::encode(v);
  } else if constexpr (IsTagged<T>) {
    // The shape follows the active alternative: an empty struct becomes its bare name, a newtype
    // becomes {name: inner value}, and another struct becomes {name: {fields}}. The name is looked
    // up by the alternative's position in the variant, so VariantNames must list the names in that
    // same order.
    return std::visit(
        [&](const auto& alt) -> J {
          using A = std::remove_cvref_t<decltype(alt)>;
          constexpr std::size_t i = jsonio::variant_index<A, decltype(v.v)>();
          std::string name(jsonio::VariantNames<T>::names[i]);
          if constexpr (std::is_empty_v<A>) return name;
          else if constexpr (jsonio::IsNewtype<A>) return J{{name, to_value(alt.value)}};
          else return J{{name, record_value(alt)}};
        },
        v.v);
  } else if constexpr (jsonio::is_optional<T>::value || jsonio::is_shared<T>::value) {
    return v ? to_value(*v) : J(nullptr);
  } else if constexpr (jsonio::is_vector<T>::value || jsonio::is_std_array<T>::value) {
    J a = J::array();
    for (const auto& e : v) a.push_back(to_value(e));
    return a;
  } else if constexpr (jsonio::is_pair<T>::value) {
    // J::array is spelled out because a plain braced list is read as an object when each element
    // is itself a two-item array starting with a string.
    return J::array({to_value(v.first), to_value(v.second)});
  } else if constexpr (IsFileRecord<T>) {
    return record_value(v);
  } else {
    // The condition depends on T, so it fails the build only when this branch is instantiated,
    // that is, when an unsupported type is passed.
    static_assert(sizeof(T) == 0, "no JSON value for this type");
  }
}

// ---------------------------------------------------------------- values to records

[[noreturn]] void value_fail(std::string msg) { throw ReadError{std::move(msg), 0, 0}; }

// Describes the value that was met, for the first half of a type or range message. Integers and
// floats are told apart, so 3 reads as integer `3` and 3.0 as floating point `3.0`.
std::string found_value(const J& j) {
  switch (j.type()) {
    case J::value_t::null: return "null";
    case J::value_t::boolean: return std::string("boolean `") + (j.get<bool>() ? "true" : "false") + "`";
    case J::value_t::number_unsigned: return "integer `" + std::to_string(j.get<std::uint64_t>()) + "`";
    case J::value_t::number_integer: return "integer `" + std::to_string(j.get<std::int64_t>()) + "`";
    case J::value_t::number_float: return "floating point `" + float_text(j.get<double>()) + "`";
    case J::value_t::string: return found_string(j.get_ref<const std::string&>());
    case J::value_t::array: return "sequence";
    case J::value_t::object: return "map";
    default: return "value";
  }
}

[[noreturn]] void wrong_type(const J& j, std::string_view expected) {
  value_fail("invalid type: " + found_value(j) + ", expected " + std::string(expected));
}

template <class T>
void from_value(const J& j, T& v);


// Reads an integer with a range check against the target width. A float is refused even when it is
// whole, so 3.0 gives a type error rather than 3.
template <class I>
void int_from_value(const J& j, I& v) {
  constexpr std::string_view width = int_width<I>();
  auto range = [&] { value_fail("invalid value: " + found_value(j) + ", expected " + std::string(width)); };
  // Must be tested first, since is_number_integer() is also true for unsigned values. Example: 256
  // for an 8-bit unsigned target is above 255 and fails here, while 255 is stored.
  if (j.is_number_unsigned()) {
    auto u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) range();
    v = static_cast<I>(u);
  } else if (j.is_number_integer()) {
    auto s = j.get<std::int64_t>();
    if (!std::is_signed_v<I> || s < static_cast<std::int64_t>(std::numeric_limits<I>::min())) range();
    v = static_cast<I>(s);
  } else {
    wrong_type(j, width);
  }
}

// Accepts integers as well as floats, so a whole number written without a point still fills a
// float field. Large integers are rounded to the nearest value F can hold or a neighbour of it.
template <class F>
void float_from_value(const J& j, F& v) {
  constexpr std::string_view width = std::is_same_v<F, float> ? "f32" : "f64";
  if (j.is_number_unsigned()) v = static_cast<F>(j.get<std::uint64_t>());
  else if (j.is_number_integer()) v = static_cast<F>(j.get<std::int64_t>());
  else if (j.is_number_float()) {
    double d = j.get<double>();
    // The test has to come before the cast, because converting a finite double beyond the range of
    // float is undefined behaviour. 1e39, for instance, stops here, as the largest float is about
    // 3.4e38.
    if constexpr (std::is_same_v<F, float>)
      if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        value_fail("number out of range");
    v = static_cast<F>(d);
  } else {
    wrong_type(j, width);
  }
}

// An enumeration value: its name, and the payload of the object form (null pointer for a bare name).
template <std::size_t N>
std::pair<std::size_t, const J*> variant_of(const J& j, const std::array<std::string_view, N>& names) {
  const std::string* name = nullptr;
  const J* payload = nullptr;
  if (j.is_string()) {
    name = &j.get_ref<const std::string&>();
  } else if (j.is_object()) {
    // With two or more keys there would be no telling which one names the variant, and an empty
    // object has no key for begin() to point at.
    if (j.size() != 1) value_fail("invalid value: map, expected map with a single key");
    name = &j.begin().key();
    payload = &j.begin().value();
  } else {
    wrong_type(j, "string or map");
  }
  // The match is exact and case-sensitive. The index returned is what callers cast to an
  // enumerator or use to pick an alternative, so it carries the order of names.
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == *name) return {i, payload};
  value_fail("unknown variant `" + *name + "`, expected " + expected_names(names));
}

// A variant without data may be written as a bare name or as {"Auto": null}; a payload other than
// null is an error.
inline void unit_payload(const J* p) {
  if (p && !p->is_null()) wrong_type(*p, "unit");
}

// Fills v from either an object, matched by key, or an array, matched by position in Fields<T>.
// Members are written as they are read, so a failure part way leaves v partly changed; read_value
// drops the whole result in that case.
template <class T>
void record_from_value(const J& j, T& v, std::string_view name) {
  static constexpr auto fs = Fields<T>::get();
  constexpr std::size_t N = std::tuple_size_v<std::remove_cvref_t<decltype(fs)>>;
  if (j.is_object()) {
    std::array<bool, N> seen{};
    std::size_t i = 0;
    // Entries in the object's (byte) order; keys the record does not have are dropped.
    for (auto it = j.begin(); it != j.end(); ++it) {
      // i runs alongside the field descriptors, so it must restart at 0 for each key to keep
      // seen[i] paired with the right field.
      i = 0;
      std::apply(
          [&](const auto&... f) {
            auto one = [&](const auto& fd) {
              if (!seen[i] && fd.name == it.key()) {
                from_value(it.value(), v.*(fd.ptr));
                seen[i] = true;
              }
              ++i;
            };
            (one(f), ...);
          },
          fs);
    }
    i = 0;
    std::apply(
        [&](const auto&... f) {
          auto one = [&](const auto& fd) {
            using M = std::remove_cvref_t<decltype(v.*(fd.ptr))>;
            // A field that was not met is accepted if it takes a default or is an optional, and
            // then keeps whatever v already held. That is why callers pass a freshly constructed
            // v.
            if (!seen[i] && !takes_default<T>(fd.name) && !jsonio::is_optional<M>::value)
              value_fail("missing field `" + std::string(fd.name) + "`");
            ++i;
          };
          (one(f), ...);
        },
        fs);
    return;
  }
  if (j.is_array()) {
    std::size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          auto one = [&](const auto& fd) {
            // By position, a short array is accepted only when each field past its end takes a
            // default. An optional field gets no exemption here, unlike in the object form.
            if (i < j.size()) from_value(j[i], v.*(fd.ptr));
            else if (!takes_default<T>(fd.name))
              value_fail("invalid length " + std::to_string(j.size()) + ", expected " + std::string(name) + " with " +
                         std::to_string(N) + (N == 1 ? " element" : " elements"));
            ++i;
          };
          (one(f), ...);
        },
        fs);
    // Checked last, so a bad element among the first N is reported before the surplus length.
    if (j.size() > N) value_fail("invalid length " + std::to_string(j.size()) + ", expected fewer elements in array");
    return;
  }
  wrong_type(j, name);
}

// Turns the run-time index want into a compile-time alternative by recursing with I + 1 until the
// two match. For want = 2 it passes through I = 0 and I = 1 and then emplaces the third
// alternative.
template <class W, std::size_t I = 0>
void alt_from_value(const J* p, W& w, std::size_t want) {
  using V = decltype(w.v);
  if constexpr (I < std::variant_size_v<V>) {
    if (want != I) return alt_from_value<W, I + 1>(p, w, want);
    using A = std::variant_alternative_t<I, V>;
    if constexpr (std::is_empty_v<A>) {
      unit_payload(p);
      w.v.template emplace<I>();
    } else {
      constexpr bool newtype = jsonio::IsNewtype<A>;
      // A bare name is enough for an empty alternative only; one that holds data needs the object
      // form.
      if (!p) value_fail(std::string("invalid type: unit variant, expected ") + (newtype ? "newtype variant" : "struct variant"));
      // The alternative is constructed before its payload is read, so fields missing from the
      // payload keep the values this construction gave them.
      A& a = w.v.template emplace<I>();
      if constexpr (newtype) from_value(*p, a.value);
      else record_from_value(*p, a, "struct variant " + std::string(Name<W>::value) + "::" +
                                        std::string(jsonio::VariantNames<W>::names[I]));
    }
  }
}

// Mirror of to_value, with the same need to test bool before the integers. Each branch checks the
// JSON kind before taking the value, because nlohmann's typed getters throw exceptions of their
// own on a mismatch, and read_value does not catch those.
template <class T>
void from_value(const J& j, T& v) {
  if constexpr (std::is_same_v<T, J>) {
    v = j;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) wrong_type(j, "a boolean");
    v = j.get<bool>();
  } else if constexpr (IsFileEnum<T>) {
    auto [i, p] = variant_of(j, Enum<T>::names);
    unit_payload(p);
    v = static_cast<T>(i);
  } else if constexpr (std::is_integral_v<T>) {
    int_from_value(j, v);
  } else if constexpr (std::is_floating_point_v<T>) {
    float_from_value(j, v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) wrong_type(j, "a string");
    v = j.get<std::string>();
  } else if constexpr (std::is_same_v<T, style::NumFmt>) {
    if (!j.is_string()) wrong_type(j, "a string");
    v = style::NumFmt::create(j.get_ref<const std::string&>());
  } else if constexpr (std::is_same_v<T, style::Color>) {
    static constexpr std::array<std::string_view, 3> names{"Auto", "Rgb", "Theme"};
    auto [i, p] = variant_of(j, names);
    if (i == 0) {
      unit_payload(p);
      v = style::Color::automatic();
    } else if (!p) {
      value_fail(i == 1 ? "invalid type: unit variant, expected newtype variant"
                        : "invalid type: unit variant, expected tuple variant");
    } else if (i == 1) {
      std::uint32_t rgb = 0;
      int_from_value(*p, rgb);
      v = style::Color::rgb(rgb);
    } else {
      // An empty array counts as a wrong type and a single element as a wrong length. More than
      // two elements are reported only after both numbers have been read, so a range error in one
      // of them comes first.
      if (!p->is_array() || p->empty()) wrong_type(*p, "tuple variant Color::Theme with 2 elements");
      if (p->size() == 1) value_fail("invalid length 1, expected tuple variant Color::Theme with 2 elements");
      std::uint8_t index = 0;
      std::int16_t tint = 0;
      int_from_value((*p)[0], index);
      int_from_value((*p)[1], tint);
      if (p->size() > 2) value_fail("invalid length " + std::to_string(p->size()) + ", expected fewer elements in array");
      v = style::Color::theme(index, tint);
    }
  } else if constexpr (std::is_same_v<T, password::PasswordHash>) {
    static constexpr std::array<std::string_view, 2> names{"Legacy", "Iterated"};
    auto [i, p] = variant_of(j, names);
    if (!p) value_fail(i == 0 ? "invalid type: unit variant, expected newtype variant"
                              : "invalid type: unit variant, expected struct variant");
    if (i == 0) {
      std::uint16_t n = 0;
      int_from_value(*p, n);
      v = password::PasswordHash(password::LegacyHash{n});
    } else {
      password::IteratedHash h;
      record_from_value(*p, h, "struct variant PasswordHash::Iterated");
      v = password::PasswordHash(std::move(h));
    }
  } else if constexpr (std::is_same_v<T, Bytes>) {
    if (!j.is_string()) wrong_type(j, "a string");
    auto d = b64::decode(j.get_ref<const std::string&>());
    if (!d) value_fail("invalid base64");
    v = std::move(*d);
  } else if constexpr (IsTagged<T>) {
    auto [i, p] = variant_of(j, jsonio::VariantNames<T>::names);
    alt_from_value(p, v, i);
  } else if constexpr (jsonio::is_optional<T>::value) {
    // null empties the optional. Otherwise emplace() starts from a new object, so nothing of an
    // earlier value shows through where fields are missing.
    if (j.is_null()) v.reset();
    else from_value(j, v.emplace());
  } else if constexpr (jsonio::is_shared<T>::value) {
    if (j.is_null()) {
      v.reset();
    } else {
      // element_type may be const, so the object is filled through a mutable pointer and handed
      // over only once it is complete. Other holders of the old object are not affected.
      auto made = std::make_shared<std::remove_const_t<typename T::element_type>>();
      from_value(j, *made);
      v = std::move(made);
    }
  } else if constexpr (jsonio::is_vector<T>::value) {
    if (!j.is_array()) wrong_type(j, "a sequence");
    v.clear();
    for (const auto& e : j) from_value(e, v.emplace_back());
  } else if constexpr (jsonio::is_std_array<T>::value) {
    constexpr std::size_t n = std::tuple_size_v<T>;
    std::string expected = "an array of length " + std::to_string(n);
    if (!j.is_array()) wrong_type(j, expected);
    // Must precede the loop: indexing a const JSON array past its end is not checked by the
    // library.
    if (j.size() < n) value_fail("invalid length " + std::to_string(j.size()) + ", expected " + expected);
    for (std::size_t i = 0; i < n; ++i) from_value(j[i], v[i]);
    if (j.size() > n) value_fail("invalid length " + std::to_string(j.size()) + ", expected fewer elements in array");
  } else if constexpr (jsonio::is_pair<T>::value) {
    if (!j.is_array()) wrong_type(j, "a tuple of size 2");
    if (j.size() < 2) value_fail("invalid length " + std::to_string(j.size()) + ", expected a tuple of size 2");
    from_value(j[0], v.first);
    from_value(j[1], v.second);
    if (j.size() > 2) value_fail("invalid length " + std::to_string(j.size()) + ", expected fewer elements in array");
  } else if constexpr (IsFileRecord<T>) {
    record_from_value(j, v, Name<T>::value);
  } else {
    static_assert(sizeof(T) == 0, "no reader from a JSON value for this type");
  }
}

template <class T>
std::expected<T, std::string> read_value(const J& j) {
  try {
    std::expected<T, std::string> out(std::in_place);
    from_value(j, *out);
    return out;
  } catch (const ReadError& e) {
    return std::unexpected(e.text());
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory"));
  }
}

}  // namespace model::jsonfile

namespace model::json_value {

using jsonfile::to_value;

// Fixed entry points over the templates above, which are instantiated in this source file. The
// function names style and comment do not hide namespaces of the same name, because lookup before
// :: ignores functions.
nlohmann::json style(const style::Style& s) { return to_value(s); }
nlohmann::json color(const style::Color& c) { return to_value(c); }
nlohmann::json cell_ref(core::addr::CellRef c) { return to_value(c); }
nlohmann::json opt_range(const std::optional<core::addr::RangeRef>& r) { return to_value(r); }
nlohmann::json cf_rule(const features::CfRule& r) { return to_value(r); }
nlohmann::json cf_value_kind(const features::CfValueKind& k) { return to_value(k); }
nlohmann::json print_settings(const features::PrintSettings& p) { return to_value(p); }
nlohmann::json comment(const features::Comment& c) { return to_value(c); }
nlohmann::json hyperlink(const features::Hyperlink& h) { return to_value(h); }
nlohmann::json doc_props(const workbook::DocProps& p) { return to_value(p); }

std::expected<style::Style, std::string> read_style(const nlohmann::json& v) {
  return jsonfile::read_value<style::Style>(v);
}
std::expected<style::Color, std::string> read_color(const nlohmann::json& v) {
  return jsonfile::read_value<style::Color>(v);
}
std::expected<features::CfRule, std::string> read_cf_rule(const nlohmann::json& v) {
  return jsonfile::read_value<features::CfRule>(v);
}
std::expected<features::PrintSettings, std::string> read_print_settings(const nlohmann::json& v) {
  return jsonfile::read_value<features::PrintSettings>(v);
}

namespace {
// {"Rgb": 255}: one key naming a variant (variant names start with a capital).
bool is_variant_object(const nlohmann::json& j) {
  // The capital letter is what separates a variant such as {"Rgb": 255} from a record patch that
  // happens to set one field, such as {"name": "x"}.
  if (!j.is_object() || j.size() != 1) return false;
  const std::string& k = j.begin().key();
  return !k.empty() && k.front() >= 'A' && k.front() <= 'Z';
}
}  // namespace

// Merges object into object key by key and lets the patch win everywhere else. {"a": {"x": 1, "y":
// 2}} patched with {"a": {"x": 5}} gives {"a": {"x": 5, "y": 2}}. A null in the patch is stored as
// null; it does not remove the key. Arrays are replaced whole.
nlohmann::json merge_json(nlohmann::json base, const nlohmann::json& patch) {
  // A variant replaces the old value outright. Merging {"Rgb": 255} into {"Theme": [1, 0]} would
  // leave two keys, which variant_of rejects.
  if (!base.is_object() || !patch.is_object() || is_variant_object(patch)) return patch;
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    auto at = base.find(it.key());
    // A key the base lacks starts as null, which is not an object, so the recursive call returns
    // the patch value unchanged.
    nlohmann::json old = at == base.end() ? nlohmann::json(nullptr) : std::move(*at);
    base[it.key()] = merge_json(std::move(old), it.value());
  }
  return base;
}

using J = nlohmann::json;

// Returns the JSON value for a style, building it on first use and again whenever the table's
// style at that id differs from the one it was built from. The value lives on the heap, so growing
// entries_ does not move it; the reference holds until that slot is rebuilt.
const nlohmann::json& StyleValueCache::get(const style::StyleTable& table, style::StyleId id) {
  const style::Style& s = table.get(id);
  if (id >= entries_.size()) {
    // Ids past the end read as the first style; they are not worth a slot each.
    if (id >= table.size() && table.size() > 0) id = 0;
    if (id >= entries_.size()) entries_.resize(static_cast<std::size_t>(id) + 1);
  }
  Entry& e = entries_[id];
  // Comparing the stored copy of the style means callers need not announce changes to the table.
  if (!e.value || !(e.style == s)) {
    e.style = s;
    e.value = std::make_shared<const J>(style(s));
    ++made_;
  }
  return *e.value;
}

// Goes over the text twice: first the pull reader for syntax, then nlohmann to build the value
// that read_value converts. Errors from the first pass carry a position, those from the conversion
// do not.
std::expected<std::vector<Scenario>, std::string> read_scenarios(std::string_view text) {
  try {
    // The pull reader checks the syntax first, so that a fault names its line and column.
    jsonfile::Reader r(text);
    r.skip_value();
    // peek_ws() is negative at the end of the text, so another result means something follows the
    // value.
    if (r.peek_ws() >= 0) r.fail_peek("trailing characters");
  } catch (const jsonfile::ReadError& e) {
    return std::unexpected(e.text());
  }
  // Values nested past the reader's limit are dropped unbuilt and fail the read.
  bool too_deep = false;
  // The last argument turns parse exceptions off; a failed parse then yields a discarded value,
  // tested below.
  J v = J::parse(
      text,
      [&](int depth, J::parse_event_t, J&) {
        if (depth < jsonfile::Reader::kMaxDepth) return true;
        too_deep = true;
        return false;
      },
      false);
  // Must be checked on its own, because dropping one deep value can leave the rest of the document
  // looking complete.
  if (too_deep) return std::unexpected(std::string("recursion limit exceeded"));
  if (v.is_discarded()) return std::unexpected(std::string("invalid JSON"));
  return jsonfile::read_value<std::vector<Scenario>>(v);
}

// The object text is put together by hand to keep the keys in this fixed order, since
// nlohmann::json sorts its keys. An empty list gives [].
std::string write_scenarios(const std::vector<Scenario>& list) {
  // Compact output. The replace handler swaps invalid UTF-8 for the replacement character, where
  // the default handler would throw.
  auto text = [](const J& j) { return j.dump(-1, ' ', false, J::error_handler_t::replace); };
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Scenario& s = list[i];
    if (i) out += ',';
    out += "{\"name\":" + text(s.name) + ",\"sheet\":" + text(s.sheet) + ",\"changing\":" + text(s.changing) +
           ",\"values\":[";
    for (std::size_t k = 0; k < s.values.size(); ++k) {
      if (k) out += ',';
      out += text(s.values[k]);
    }
    out += "],\"comment\":" + text(s.comment) + "}";
  }
  out += ']';
  return out;
}

}  // namespace model::json_value
