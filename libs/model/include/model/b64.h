#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) for every
// byte field of the model.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace model::b64 {

std::string encode(std::span<const std::uint8_t> bytes);
inline std::string encode(std::string_view bytes) {
  return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}
// Lenient: white space and "=" are skipped anywhere, leftover bits dropped;
// nothing when any other character lies outside the alphabet.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace model::b64
