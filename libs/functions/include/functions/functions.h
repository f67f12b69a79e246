#pragma once
// The shape of a worksheet function: its table row, the arguments it receives and
// the services it may ask of its caller. Every category module builds rows of FnSpec.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "core/value.h"

namespace functions {

using core::value::CellError;
using core::value::Value;

// One argument as an implementation receives it. `from_ref` is true when the value
// was read through a cell or range reference; aggregates treat referenced text and
// logicals differently from ones written directly into the call.
struct Arg {
  Value value;
  bool from_ref = false;

  static Arg val(Value v) { return Arg{std::move(v), false}; }
  static Arg ref(Value v) { return Arg{std::move(v), true}; }
};

// Function categories, in the order the function list shows them.
enum class Category : std::uint8_t {
  Financial,
  Logical,
  Text,
  DateTime,
  Lookup,
  MathTrig,
  Statistical,
  Engineering,
  Information,
  Database,
  Compatibility,
  Web,
  Cube,
  AddIn,
};
inline constexpr int kCategoryCount = 14;
// The variant name ("MathTrig", "DateTime", "AddIn" ...).
std::string_view category_name(Category c) noexcept;

// What a function may ask of its caller. The engine forwards to the workbook being
// calculated; tools that call functions on their own use FixedCtx.
class Ctx {
 public:
  virtual ~Ctx() = default;
  virtual bool date_system() const = 0;  // true for the 1904 date system
  virtual double now_serial() = 0;       // current date and time as a serial
  virtual double random() = 0;           // uniform in [0, 1)
};

// Constant answers: 1900 system, time 0, random 0.5 unless set otherwise.
class FixedCtx final : public Ctx {
 public:
  FixedCtx() = default;
  FixedCtx(bool is1904, double now, double rnd) : is1904_(is1904), now_(now), random_(rnd) {}
  bool date_system() const override { return is1904_; }
  double now_serial() override { return now_; }
  double random() override { return random_; }

 private:
  bool is1904_ = false;
  double now_ = 0;
  double random_ = 0.5;
};

using Args = std::span<const Arg>;
using Impl = Value (*)(Args args, Ctx& ctx);

// No maximum argument count of the row's own (every call is still capped at 255).
inline constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
// The most arguments any call may pass.
inline constexpr std::size_t kMaxCallArgs = 255;

// One row of the function table. All texts and masks are program constants.
struct FnSpec {
  std::string_view name;               // upper case, dots included; unique
  std::span<const std::uint8_t> lift;  // flag i (bit 0): position i is applied element-wise;
                                       // positions beyond take the last flag; bit 1
                                       // (kSelfLifted): the implementation maps an array
                                       // there itself, sharing its work between elements
  std::string_view signature;          // "SUM(number1, [number2], ...)"
  std::string_view description;        // one sentence ending in a full stop
  std::size_t min_args = 0;
  std::size_t max_args = 0;            // kUnbounded: no limit of its own
  Impl implementation = nullptr;
  Category category = Category::MathTrig;
  bool is_volatile = false;            // RAND, RANDBETWEEN, RANDARRAY, NOW, TODAY

  // Whether argument position i is lifted over arrays.
  constexpr bool lifted(std::size_t i) const noexcept {
    if (lift.empty()) return false;
    return (lift[i < lift.size() ? i : lift.size() - 1] & 1) != 0;
  }
  constexpr bool self_lifted(std::size_t i) const noexcept {
    if (lift.empty()) return false;
    return (lift[i < lift.size() ? i : lift.size() - 1] & 2) != 0;
  }
};

// Lift flag bit: a lifted position whose arrays the implementation maps itself.
inline constexpr std::uint8_t kSelfLifted = 2;

// Common lift masks.
inline constexpr std::uint8_t kLiftNone[] = {0};
inline constexpr std::uint8_t kLiftAll[] = {1};

namespace detail {
template <std::size_t N>
struct Mask {
  std::uint8_t flags[N];
};
// A 256-flag mask: positions before `from` take `head`; from `from` on, positions
// alternate starting with `first`.
constexpr Mask<256> alternating(std::size_t from, std::uint8_t head, std::uint8_t first) {
  Mask<256> m{};
  for (std::size_t i = 0; i < 256; ++i)
    m.flags[i] = i < from ? head : static_cast<std::uint8_t>(((i - from) % 2 == 0) ? first : !first);
  return m;
}
}  // namespace detail

}  // namespace functions
