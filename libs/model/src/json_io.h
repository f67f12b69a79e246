/*
 * Converts model values to ordered JSON and back, choosing one branch per type at compile time.
 * put and get call each other's kind again for elements and members, through to and from where a
 * fresh value is needed. Custom is tested first, so a type's own converter overrides the general
 * rule. A failure is thrown by fail, gains the key of each record it passes on the way up, with
 * two kinds of message excepted, and ends in read as the error side of the result.
 */
#pragma once
// Generic JSON writing and reading of model records: records list their fields
// once (Record<T>), enumerations their variant names (EnumNames<T>); anything
// else gets a Custom<T>. Reading throws jsonio::Error internally; the public
// readers catch it and return the message.
#include <array>
#include <charconv>
#include <cmath>
#include <expected>
#include <limits>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/addr.h"
#include "core/json.h"
#include "core/value.h"
#include "model/cow_map.h"

namespace model::jsonio {

using J = nlohmann::ordered_json;

// A type of its own, so that the record reader adds keys to these messages only; exceptions of the
// JSON library pass it unchanged.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The name is a view and owns nothing, so it has to refer to text that outlives the field list,
// such as a literal.
template <class T, class M>
struct Field {
  std::string_view name;
  M T::*ptr;
};
template <class T, class M>
constexpr Field<T, M> field(std::string_view name, M T::*ptr) {
  return {name, ptr};
}

template <class T>
struct Record;  // static constexpr auto fields() { return std::tuple{field("a", &T::a), ...}; }
// A name's position is the enumerator's numeric value: put indexes by it and get casts the index
// back. Enumerators therefore have to run from 0 without gaps, in the order of the list.
template <class T>
struct EnumNames;  // static constexpr std::array<std::string_view, N> names{...};
template <class T>
struct Custom;  // static void put(J&, const T&); static void get(const J&, T&);

template <class T>
concept IsRecord = requires { Record<T>::fields(); };
template <class T>
concept IsEnum = std::is_enum_v<T> && requires { EnumNames<T>::names; };
// Both directions are required. A type with only put or only get does not count as custom and
// falls through to the later branches.
template <class T>
concept IsCustom = requires(J& j, const J& cj, const T& t, T& m) {
  Custom<T>::put(j, t);
  Custom<T>::get(cj, m);
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};
template <class T>
struct is_std_array : std::false_type {};
template <class T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};
// Lets a CowMap share the map branches, which rely on key_type, mapped_type, clear,
// insert_or_assign and iteration in pairs.
template <class K, class V, class C>
struct is_map<CowMap<K, V, C>> : std::true_type {};
template <class T>
struct is_shared : std::false_type {};
template <class T>
struct is_shared<std::shared_ptr<T>> : std::true_type {};

// A 32-bit float written by its shortest decimal form (0.7f as 0.7, not 0.699999988).
inline double float_for_json(float f) {
  // The text detour finds the digits: 0.7f prints as "0.7", which is then read as the double
  // nearest 0.7. The longest such form of a float fits well within 32 characters.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  return d;
}

[[noreturn]] inline void fail(std::string msg) { throw Error(std::move(msg)); }

// Declared ahead because the readers below use it in their messages.
std::string kind_text(const J& j);

template <class T>
void put(J& j, const T& v);
template <class T>
void get(const J& j, T& v);

template <class T>
J to(const T& v) {
  J j;
  put(j, v);
  return j;
}
template <class T>
T from(const J& j) {
  // Starts from a value-initialised T, so T needs a default constructor.
  T v{};
  get(j, v);
  return v;
}

template <class T>
void put(J& j, const T& v) {
  if constexpr (IsCustom<T>) {
    Custom<T>::put(j, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    j = v;
  } else if constexpr (IsEnum<T>) {
    j = std::string(EnumNames<T>::names[static_cast<std::size_t>(v)]);
  } else if constexpr (std::is_integral_v<T>) {
    j = v;
  } else if constexpr (std::is_same_v<T, float>) {
    j = float_for_json(v);
  } else if constexpr (std::is_same_v<T, double>) {
    j = v;
  } else if constexpr (std::is_same_v<T, std::string>) {
    j = v;
  } else if constexpr (is_optional<T>::value) {
    // An empty optional becomes null and its key stays in the record; get turns null back into
    // empty.
    if (v) put(j, *v);
    else j = nullptr;
  } else if constexpr (is_shared<T>::value) {
    if (v) put(j, *v);
    else j = nullptr;
  } else if constexpr (is_vector<T>::value || is_std_array<T>::value) {
    // Set before the loop so that an empty list is written as [] and not as null.
    j = J::array();
    for (const auto& e : v) j.push_back(to(e));
  } else if constexpr (is_pair<T>::value) {
    // J::array is explicit because nlohmann turns a bare brace list into an object when each
    // element is itself a two-element list starting with a text.
    j = J::array({to(v.first), to(v.second)});
  } else if constexpr (is_map<T>::value) {
    j = J::object();
    using K = typename T::key_type;
    // JSON keys are texts, so a cell is written by its A1 name and a number by its digits; get
    // parses both back.
    for (const auto& [k, e] : v) {
      if constexpr (std::is_same_v<K, std::string>) j[k] = to(e);
      else if constexpr (std::is_same_v<K, core::addr::CellRef>) j[k.a1()] = to(e);
      else j[std::to_string(k)] = to(e);
    }
  } else if constexpr (std::is_same_v<T, core::addr::CellRef> || std::is_same_v<T, core::addr::RangeRef> ||
                       std::is_same_v<T, core::value::Value>) {
    to_json(j, v);
  } else if constexpr (IsRecord<T>) {
    j = J::object();
    // Writes each listed field in list order, which ordered_json keeps.
    std::apply([&](const auto&... f) { ((j[std::string(f.name)] = to(v.*(f.ptr))), ...); }, Record<T>::fields());
  } else {
    to_json(j, v);  // a writer declared next to the type
  }
}

template <class T>
void get_number(const J& j, T& v) {
  if constexpr (std::is_integral_v<T>) {
    // The parser stores non-negative integers as unsigned and negative ones as signed, but a value
    // set in code can be signed and positive, so both branches check the upper bound. For uint8_t,
    // 300 fails against 255.
    if (j.is_number_unsigned()) {
      auto u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) fail("number out of range: " + j.dump());
      v = static_cast<T>(u);
    } else if (j.is_number_integer()) {
      auto s = j.get<std::int64_t>();
      // For an unsigned T the minimum is 0, so -1 is refused here. The s > 0 test comes before the
      // cast to unsigned, which would turn a negative into a huge number.
      if (s < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          (s > 0 && static_cast<std::uint64_t>(s) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
        fail("number out of range: " + j.dump());
      v = static_cast<T>(s);
    } else {
      // A number with a fraction or exponent lands here too, even 3.0, since the library holds it
      // as floating point.
      fail("expected an integer, found " + kind_text(j));
    }
  } else {
    if (!j.is_number()) fail("expected a number, found " + kind_text(j));
    double d = j.get<double>();
    // Narrowing a double beyond the float range is undefined; refuse it instead.
    if constexpr (std::is_same_v<T, float>)
      if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
        fail("number out of range: " + j.dump());
    v = static_cast<T>(d);
  }
}

template <class T>
void get(const J& j, T& v) {
  if constexpr (IsCustom<T>) {
    Custom<T>::get(j, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    // Has to come before the arithmetic branch, because bool counts as arithmetic and would be
    // read as a number.
    if (!j.is_boolean()) fail("expected true or false, found " + kind_text(j));
    v = j.get<bool>();
  } else if constexpr (IsEnum<T>) {
    if (!j.is_string()) fail("expected a variant name, found " + kind_text(j));
    const auto& s = j.get_ref<const std::string&>();
    const auto& names = EnumNames<T>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == s) {
        v = static_cast<T>(i);
        return;
      }
    }
    fail("unknown variant `" + s + "`");
  } else if constexpr (std::is_arithmetic_v<T>) {
    get_number(j, v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) fail("expected a text, found " + kind_text(j));
    v = j.get<std::string>();
  } else if constexpr (is_optional<T>::value) {
    if (j.is_null()) v.reset();
    else v = from<typename T::value_type>(j);
  } else if constexpr (is_shared<T>::value) {
    using E = std::remove_const_t<typename T::element_type>;
    // Makes a new object for each pointer, so two pointers that shared one object when written do
    // not share it after reading.
    if (j.is_null()) v.reset();
    else v = std::make_shared<E>(from<E>(j));
  } else if constexpr (is_vector<T>::value) {
    if (!j.is_array()) fail("expected a list, found " + kind_text(j));
    // Drops earlier elements first. If an element fails, v is left partly filled; read discards it
    // with the rest.
    v.clear();
    v.reserve(j.size());
    for (const auto& e : j) v.push_back(from<typename T::value_type>(e));
  } else if constexpr (is_std_array<T>::value) {
    // The length has to match exactly, unlike a vector's, as there is no rule for filling or
    // dropping elements.
    if (!j.is_array() || j.size() != std::tuple_size_v<T>)
      fail("expected a list of " + std::to_string(std::tuple_size_v<T>) + " elements");
    for (std::size_t i = 0; i < v.size(); ++i) get(j[i], v[i]);
  } else if constexpr (is_pair<T>::value) {
    if (!j.is_array() || j.size() != 2) fail("expected a pair, found " + kind_text(j));
    get(j[0], v.first);
    get(j[1], v.second);
  } else if constexpr (is_map<T>::value) {
    if (!j.is_object()) fail("expected an object, found " + kind_text(j));
    v.clear();
    using K = typename T::key_type;
    for (auto it = j.begin(); it != j.end(); ++it) {
      K key{};
      if constexpr (std::is_same_v<K, std::string>) {
        key = it.key();
      } else if constexpr (std::is_same_v<K, core::addr::CellRef>) {
        auto c = core::addr::CellRef::parse(it.key());
        if (!c) fail("invalid cell reference `" + it.key() + "`");
        key = *c;
      } else {
        const std::string& s = it.key();
        auto r = std::from_chars(s.data(), s.data() + s.size(), key);
        // The whole key has to be a number: "12x" stops at the x and is refused, and an empty key
        // fails as well.
        if (r.ec != std::errc() || r.ptr != s.data() + s.size()) fail("invalid key `" + s + "`");
      }
      // Different texts can give one key, such as "1" and "01" for an integer; the later entry
      // then replaces the earlier.
      v.insert_or_assign(key, from<typename T::mapped_type>(it.value()));
    }
  } else if constexpr (std::is_same_v<T, core::addr::CellRef>) {
    auto r = core::addr::cell_from_json(j);
    if (!r) fail(r.error());
    v = *r;
  } else if constexpr (std::is_same_v<T, core::addr::RangeRef>) {
    auto r = core::addr::range_from_json(j);
    if (!r) fail(r.error());
    v = *r;
  } else if constexpr (std::is_same_v<T, core::value::Value>) {
    auto r = core::value::value_from_json(j);
    if (!r) fail(r.error());
    v = std::move(*r);
  } else if constexpr (IsRecord<T>) {
    if (!j.is_object()) fail("expected an object, found " + kind_text(j));
    std::apply(
        [&](const auto&... f) {
          auto one = [&](const auto& fd) {
            // Looks up listed names only, so extra keys in the object are ignored.
            auto it = j.find(fd.name);
            using M = std::remove_cvref_t<decltype(v.*(fd.ptr))>;
            if (it == j.end()) {
              // Only an optional member may be absent. A list or map has to be present even when
              // empty.
              if constexpr (is_optional<M>::value) {
                (v.*(fd.ptr)).reset();
                return;
              } else {
                fail("missing `" + std::string(fd.name) + "`");
              }
            }
            try {
              get(*it, v.*(fd.ptr));
            } catch (const Error& e) {
              // Builds a path from the inside out: a bad `hidden` within `info` reads "`info`:
              // `hidden`: expected true or false, found a number". List positions are not added.
              std::string m = e.what();
              // These two pass up without keys. They are recognised by their opening words, so
              // rewording such a message where it is thrown changes how it is reported.
              if (m.starts_with("invalid base64") || m.starts_with("invalid cell reference")) throw;
              fail("`" + std::string(fd.name) + "`: " + m);
            }
          };
          (one(f), ...);
        },
        Record<T>::fields());
  } else {
    // The condition depends on T, so it fails only when this branch is instantiated. put is laxer
    // here and falls back on to_json.
    static_assert(sizeof(T) == 0, "no JSON reader for this type");
  }
}

// Variant-with-data helper: the one key of a one-key object, or the string itself.
inline std::pair<std::string, const J*> tagged(const J& j) {
  // A null pointer means a variant without data. Otherwise the pointer refers into j, which has to
  // outlive its use.
  if (j.is_string()) return {j.get<std::string>(), nullptr};
  if (j.is_object() && j.size() == 1) return {j.begin().key(), &j.begin().value()};
  fail("expected a variant, found " + kind_text(j));
}

inline std::string kind_text(const J& j) {
  if (j.is_null()) return "null";
  if (j.is_boolean()) return "a logical";
  if (j.is_number()) return "a number";
  if (j.is_string()) return "a text";
  if (j.is_array()) return "a list";
  return "an object";
}

// The public reader: exceptions stop here.
template <class T>
std::expected<T, std::string> read(const J& j) {
  try {
    return from<T>(j);
  } catch (const Error& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const nlohmann::json::exception& e) {
    // Covers errors the library raises itself, which carry no key of ours.
    return std::unexpected(std::string(e.what()));
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory"));
  }
}

}  // namespace model::jsonio
