#pragma once
// Renderers of one section of a parsed format: numbers (digits, grouping, scaling,
// percent, scientific, fractions), dates and times, text and General. Each writes the
// text and the first fill with its byte position; section choice and signs are the
// caller's (NumberFormat::format_number).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "numfmt/parse.h"

namespace numfmt::render {

struct Fill {
  char32_t ch = 0;
  std::size_t pos = 0;  // byte position in the text where the repeated fill belongs
  friend bool operator==(const Fill&, const Fill&) = default;
};

struct Out {
  std::string text;
  std::optional<Fill> fill;
  // Inserts text at the front, moving the fill position along.
  void prepend(std::string_view s);
  void clear() noexcept { text.clear(); fill.reset(); }
};

// Per-token output while a number section renders: the text of each token's slot, the
// text written just before each token, and replacements of literal tokens.
struct Slots {
  std::vector<std::string> text;
  std::vector<std::string> prefix;
  std::vector<std::string> literal;
  std::vector<std::uint8_t> replaced;
  void reset(std::size_t n);
  void replace_literal(std::size_t i, std::string s);
};

// Number through a number section; x >= 0.
Out render_number(const parse::Section& section, double x);
void render_number(const parse::Section& section, double x, Out& out);

// Serial date-time through a date and time section; nothing when x cannot be shown as a date.
std::optional<Out> render_date(const parse::Section& section, bool is1904, double x);
bool render_date(const parse::Section& section, bool is1904, double x, Out& out);

// Text through a text section: each text placeholder writes the text.
Out render_text(const parse::Section& section, std::string_view text);
void render_text(const parse::Section& section, std::string_view text, Out& out);

// Number through a General section; x >= 0.
Out render_general(const parse::Section& section, int width, double x);
void render_general(const parse::Section& section, int width, double x, Out& out);

// Distributes integer digits over placeholders (left to right positions), filling from the right.
void fill_int(const std::vector<parse::Tok>& tokens, std::span<const std::size_t> placeholders,
              std::string_view digits, bool grouping, bool show_zero, Slots& slots);
// Blanks tokens [from, to): nothing, or one space per character when with_spaces.
void blank_range(const std::vector<parse::Tok>& tokens, std::size_t from, std::size_t to, bool with_spaces,
                 Slots& slots);
// Positions of the digit placeholders in [from, to).
std::vector<std::size_t> digit_indices(const std::vector<parse::Tok>& tokens, std::size_t from, std::size_t to);

}  // namespace numfmt::render
