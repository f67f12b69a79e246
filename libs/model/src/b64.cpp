#include "model/b64.h"

#include <array>

#include "model/pages.h"

namespace model::b64 {

namespace {
namespace b64_detail {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::int8_t kSkip = -2;     // white space and "="
constexpr std::int8_t kForeign = -1;

constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  t.fill(kForeign);
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  for (char c : {'\t', '\n', '\f', '\r', ' ', '='}) t[static_cast<unsigned char>(c)] = kSkip;
  return t;
}
constexpr auto kTable = make_table();
}  // namespace b64_detail
}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  using b64_detail::kAlphabet;
  // Written through a pointer into a string sized once: printed documents run to hundreds
  // of megabytes, where appending a character at a time doubled the time.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, o += 4) {
    const std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    o[0] = kAlphabet[(v >> 18) & 63];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    const std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (rest == 2 ? std::uint32_t(bytes[i + 1]) << 8 : 0u);
    o[0] = kAlphabet[(v >> 18) & 63];
    o[1] = kAlphabet[(v >> 12) & 63];
    if (rest == 2) o[2] = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

// Whole groups of four letters go three bytes at a time (pictures can be 64 MiB); a
// blank or "=" inside a group falls back to one letter at a time.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  using namespace b64_detail;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 3);
  model::pages::advise_huge(out.data(), out.capacity());
  out.resize(out.capacity());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t len = text.size();
  std::size_t i = 0, n = 0;
  std::uint32_t acc = 0;
  int bits = 0;
  while (i < len) {
    if (bits == 0 && i + 4 <= len) {
      const int a = kTable[p[i]], b = kTable[p[i + 1]], c = kTable[p[i + 2]], d = kTable[p[i + 3]];
      if ((a | b | c | d) >= 0) {
        const auto v = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
        out[n] = static_cast<std::uint8_t>(v >> 16);
        out[n + 1] = static_cast<std::uint8_t>(v >> 8);
        out[n + 2] = static_cast<std::uint8_t>(v);
        n += 3;
        i += 4;
        continue;
      }
    }
    const int v = kTable[p[i++]];
    if (v == kSkip) continue;
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[n++] = static_cast<std::uint8_t>((acc >> bits) & 0xFF);
    }
  }
  out.resize(n);
  return out;
}

}  // namespace model::b64
