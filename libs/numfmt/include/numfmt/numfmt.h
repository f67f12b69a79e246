#pragma once
// Number formats: a parsed format code, and the one way a cell value becomes display
// text (format_value). Parsed formats are immutable and shared; NumberFormat::cached
// keeps a bounded process-wide cache of them keyed by code text.
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"
#include "numfmt/parse.h"
#include "numfmt/render.h"

namespace numfmt {

using Color = parse::Color;

enum class FormatKind : std::uint8_t {
  General,
  Number,
  Currency,
  Accounting,
  Date,
  Time,
  Percentage,
  Fraction,
  Scientific,
  Text,
  Special,
  Custom,
};
std::string_view format_kind_name(FormatKind k) noexcept;

struct Inner {
  std::string code;  // exactly as passed in
  std::vector<parse::Section> sections;
  std::optional<std::size_t> text_section;
  std::size_t numeric_sections = 0;
  bool general = false;
};

// The display text of a value.
struct Formatted {
  std::string text;
  std::optional<render::Fill> fill;
  std::optional<Color> color;
  bool numeric = false;   // the value was a number
  bool overflow = false;  // "########": a number that cannot be shown as a date or time
  void clear() noexcept { text.clear(), fill.reset(), color.reset(), numeric = false, overflow = false; }
};

class NumberFormat {
 public:
  // The General format.
  NumberFormat();
  // Never fails: anything unrecognised in the code is literal text.
  static NumberFormat parse(std::string_view code);
  // parse through the process-wide cache (bounded; older entries are dropped when full).
  static NumberFormat cached(std::string_view code);

  Formatted format_number(bool is1904, double x) const;
  // Writes into out, reusing its buffer.
  void format_number(bool is1904, double x, Formatted& out) const;
  FormatKind kind() const;

  const Inner& inner() const noexcept { return *inner_; }
  std::string_view code() const noexcept { return inner_->code; }
  bool is_general() const noexcept { return inner_->general; }
  const std::vector<parse::Section>& sections() const noexcept { return inner_->sections; }
  const parse::Section* text_section() const noexcept {
    return inner_->text_section ? &inner_->sections[*inner_->text_section] : nullptr;
  }

 private:
  explicit NumberFormat(std::shared_ptr<const Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<const Inner> inner_;
};

// The process-wide cache: entries held now, the bound, and emptying it.
inline constexpr std::size_t kFormatCacheGeneration = 2048;  // the cache holds at most twice this
std::size_t format_cache_size();
void clear_format_cache();

// The display text of a cell value through a format.
Formatted format_value(const core::value::Value& value, const NumberFormat& format, bool is1904);
void format_value(const core::value::Value& value, const NumberFormat& format, bool is1904, Formatted& out);

// The TEXT worksheet function: value formatted by a code given as text.
std::expected<std::string, core::value::CellError> text_function(const core::value::Value& value,
                                                                 std::string_view code, bool is1904);

}  // namespace numfmt
