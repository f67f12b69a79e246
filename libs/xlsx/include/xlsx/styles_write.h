#pragma once
// The styles part written from a workbook's style table: one cell format per StyleId, so a
// cell's StyleId is its `s` attribute; fonts, fills and borders written once each.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/style.h"

namespace xlsx::styles {

// Number-format ids of one save: built-in ids where they exist, custom ids from 164.
struct NumFmts {
  std::vector<std::pair<std::uint32_t, std::string>> list;
  std::unordered_map<std::string, std::uint32_t> map;
  // The id of a code, given one when new.
  std::uint32_t id(std::string_view code);
  // The built-in id of a code (the currency formats 5 to 8 never match), else the id given
  // in this save; none when neither.
  std::optional<std::uint32_t> lookup(std::string_view code) const;
};

std::string color_attrs(const model::style::Color& c);
std::string font_xml(const model::style::Font& f, bool differential);
std::string fill_xml(const model::style::Fill& f, bool differential);
std::string line_xml(std::string_view name, const model::style::BorderLine& line);
std::string border_xml(const model::style::Borders& b);
std::optional<std::string> alignment_xml(const model::style::Alignment& a);
// Index of an equal style in the list, appended when new.
std::uint32_t dxf_id(std::vector<model::style::Style>& dxfs, const model::style::Style& style);

// The whole styles part.
std::string write_styles(const model::style::StyleTable& table,
                         std::span<const std::pair<std::string, model::style::Style>> cell_styles,
                         std::span<const model::style::Style> dxfs, std::span<const std::string> pivot_codes,
                         NumFmts& num_fmts);

}  // namespace xlsx::styles
