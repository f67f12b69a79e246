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
#define MODEL_FILE_NAME(T, N)                         \
  template <>                                         \
  struct Name<T> {                                    \
    static constexpr std::string_view value = N;      \
  };

// Keys beyond the plain rule: taking the default record's value when absent,
// left out when empty or none, range errors naming "usize".
template <class T>
struct Meta {
  static constexpr std::array<std::string_view, 0> defaulted{};
  static constexpr std::array<std::string_view, 0> omitted{};
  static constexpr std::array<std::string_view, 0> usize{};
};
#define MODEL_FILE_META(T, D, O, U)                                                \
  template <>                                                                       \
  struct Meta<T> {                                                                  \
    static constexpr auto defaulted = D;                                           \
    static constexpr auto omitted = O;                                             \
    static constexpr auto usize = U;                                               \
  };

template <class T>
struct Fields;
template <class T>
  requires jsonio::IsRecord<T>
struct Fields<T> {
  static constexpr auto get() { return jsonio::Record<T>::fields(); }
};
template <class T>
concept IsFileRecord = requires { Fields<T>::get(); };

// Unit-only enumerations: the model's list, plus two that live in core.
template <class E>
struct Enum {
  static constexpr const auto& names = jsonio::EnumNames<E>::names;
};
template <>
struct Enum<core::date::DateSystem> {
  static constexpr std::array<std::string_view, 2> names{"D1900", "D1904"};
};
template <>
struct Enum<core::value::CellError> {
  static constexpr std::array<std::string_view, 11> names{"Null", "Div0", "Value", "Ref", "Name", "Num",
                                                          "NA", "GettingData", "Spill", "Calc", "Circ"};
};
template <class E>
concept IsFileEnum = std::is_enum_v<E> && requires { Enum<E>::names.size(); };

template <class W>
concept IsTagged = requires { jsonio::VariantNames<W>::names; };

using Bytes = std::vector<std::uint8_t>;
using Pictures = std::map<CellRef, std::shared_ptr<const cell::CellPicture>>;

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
template <std::size_t N>
std::string expected_names(const std::array<std::string_view, N>& names) {
  if constexpr (N == 0) {
    return "nothing";
  } else {
    if (N == 1) return "`" + std::string(names[0]) + "`";
    if (N == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    std::string s = "one of ";
    for (std::size_t i = 0; i < N; ++i) {
      if (i) s += ", ";
      s += "`" + std::string(names[i]) + "`";
    }
    return s;
  }
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view key) {
  for (auto k : list)
    if (k == key) return true;
  return false;
}

}  // namespace model::jsonfile
