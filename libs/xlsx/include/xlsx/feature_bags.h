#pragma once
// Checkbox cell formats: a cell format's extension names a complement of the feature
// property bag part, whose chain of bags ends in one of type "Checkbox".
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/xml.h"

namespace xlsx::feature_bags {

inline constexpr std::string_view kNamespace = "http://schemas.microsoft.com/office/spreadsheetml/2022/featurepropertybag";
inline constexpr std::string_view kExtUri = "{C7286773-470A-42A8-94C5-96B5CB345126}";
inline constexpr std::string_view kPartName = "xl/featurePropertyBag/featurePropertyBag.xml";
inline constexpr std::string_view kContentType = "application/vnd.ms-excel.featurepropertybag+xml";
// Complements read from one part; later ones are not checkboxes.
inline constexpr std::size_t kMaxComplements = 100'000;

// One flag per complement of the bag part (root element): true when its chain leads to
// a "Checkbox" bag.
std::vector<std::uint8_t> checkbox_complements(const xml::El& root);

// Whether a cell format's extension names a complement whose flag is set.
bool xf_is_checkbox(const xml::El& xf, std::span<const std::uint8_t> flags);

// The extension every checkbox cell format carries (complement 0), and the fixed part
// text that makes complement 0 a checkbox.
std::string checkbox_ext();
std::string part_text();

}  // namespace xlsx::feature_bags
