#pragma once
// The styles part read into self-contained styles: every cell format and differential
// format becomes a Style with its font, fill, borders, alignment, number format and
// protection by value. Reading never fails: what is missing falls back to defaults.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/style.h"
#include "xlsx/xml.h"

namespace xlsx::tables {

// The code of a built-in number format id, or none.
std::optional<std::string_view> builtin_format(std::uint32_t id);

}  // namespace xlsx::tables

namespace xlsx::styles {

using NumFmtMap = std::unordered_map<std::uint32_t, std::string>;

// The 64 indexed colours used when a part names none.
std::span<const std::uint32_t> default_palette();

struct StylesIn {
  NumFmtMap num_fmts;
  std::vector<model::style::Style> cell_xfs;
  std::vector<model::style::Style> dxfs;
  std::vector<std::uint32_t> palette;
  std::vector<std::pair<std::string, model::style::Style>> cell_styles;
};

StylesIn read_styles(const xml::El& root, std::span<const std::uint8_t> checkbox_flags = {});

model::style::Color read_color(const xml::El& e, std::span<const std::uint32_t> palette);
std::string num_fmt_code(std::uint32_t id, const NumFmtMap& map);
model::style::Font read_font(const xml::El& e, std::span<const std::uint32_t> palette);
model::style::Fill read_fill(const xml::El& e, std::span<const std::uint32_t> palette, bool differential);
model::style::BorderLine read_line(const xml::El* e, std::span<const std::uint32_t> palette);
model::style::Borders read_border(const xml::El& e, std::span<const std::uint32_t> palette);
model::style::Alignment read_alignment(const xml::El& e);
model::style::Style read_xf(const xml::El& xf, std::span<const model::style::Font> fonts,
                            std::span<const model::style::Fill> fills, std::span<const model::style::Borders> borders,
                            const NumFmtMap& num_fmts);

}  // namespace xlsx::styles
