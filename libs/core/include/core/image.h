#pragma once
// Picture headers: the pixel size of PNG and JPEG data, read without decoding.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace core::image {

// Width and height in pixels of PNG or JPEG bytes; none for other or cut-off data.
std::optional<std::pair<std::uint32_t, std::uint32_t>> size(std::string_view bytes);

}  // namespace core::image
