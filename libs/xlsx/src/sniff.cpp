#include "xlsx/sniff.h"

#include "xlsx/ods.h"
#include "xlsx/xlsb.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace xlsx {

namespace {
namespace sniff_detail {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kTextPrefix = 4096;
constexpr std::uint8_t kCfbMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Walks over untrusted tables stop after this many steps whatever the counts claim.
constexpr std::size_t kMaxEntries = 65'536;

std::uint16_t u16(Bytes b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
std::uint32_t u32(Bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
bool fits(Bytes b, std::size_t at, std::size_t len) { return at <= b.size() && len <= b.size() - at; }

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// -------------------------------------------------------- compound files

struct Cfb {
  Bytes b;
  std::size_t shift = 9;

  std::size_t sector_size() const { return std::size_t{1} << shift; }
  std::optional<std::size_t> sector_at(std::uint32_t id) const {
    if (id >= 0xFFFFFFFA) return std::nullopt;
    std::size_t off = (static_cast<std::size_t>(id) + 1) << shift;
    if (!fits(b, off, sector_size())) return std::nullopt;
    return off;
  }
  // The id of the i-th FAT sector: the header's 109, then the DIFAT chain.
  std::optional<std::uint32_t> fat_sector(std::size_t i) const {
    if (i < 109) return u32(b, 0x4C + 4 * i);
    i -= 109;
    std::size_t per = sector_size() / 4 - 1;
    std::uint32_t difat = u32(b, 0x44);
    if (i / per > kMaxEntries) return std::nullopt;
    for (std::size_t hops = i / per;; --hops) {
      auto off = sector_at(difat);
      if (!off) return std::nullopt;
      if (hops == 0) return u32(b, *off + 4 * (i % per));
      difat = u32(b, *off + 4 * per);
    }
  }
  std::optional<std::uint32_t> next(std::uint32_t id) const {
    std::size_t per = sector_size() / 4;
    auto fs = fat_sector(id / per);
    if (!fs) return std::nullopt;
    auto off = sector_at(*fs);
    if (!off) return std::nullopt;
    return u32(b, *off + 4 * (id % per));
  }
};

// Calls `visit` with the ASCII form of each directory entry's name (other
// characters become '?'); stops when visit says so.
template <class F>
void cfb_names(Bytes b, F&& visit) {
  if (b.size() < 512) return;
  Cfb c{b};
  std::uint16_t shift = u16(b, 0x1E);
  if (shift != 9 && shift != 12) return;
  c.shift = shift;
  std::uint32_t sector = u32(b, 0x30);
  std::size_t steps = 0;
  std::string name;
  while (steps++ < kMaxEntries) {
    auto off = c.sector_at(sector);
    if (!off) return;
    for (std::size_t e = 0; e + 128 <= c.sector_size(); e += 128) {
      std::size_t at = *off + e;
      std::size_t len = std::min<std::size_t>(u16(b, at + 0x40), 64);
      name.clear();
      for (std::size_t k = 0; k + 1 < len; k += 2) {
        std::uint16_t unit = u16(b, at + k);
        if (unit == 0) break;
        name.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
      }
      std::uint8_t type = b[at + 0x42];
      if (type != 0 && visit(std::string_view(name))) return;
    }
    auto n = c.next(sector);
    if (!n) return;
    sector = *n;
  }
}

bool cfb_has(Bytes b, std::initializer_list<std::string_view> wanted, bool all) {
  std::size_t found = 0;
  std::uint32_t seen_mask = 0;
  cfb_names(b, [&](std::string_view name) {
    std::size_t i = 0;
    for (std::string_view w : wanted) {
      if (iequal(name, w) && !(seen_mask & (1u << i))) {
        seen_mask |= 1u << i;
        ++found;
      }
      ++i;
    }
    return all ? found == wanted.size() : found > 0;
  });
  return all ? found == wanted.size() : found > 0;
}

bool is_control(std::uint8_t c) { return c <= 8 || (c >= 14 && c <= 31) || c == 127; }

}  // namespace sniff_detail
}  // namespace

namespace probe {

bool ods_has_mimetype(std::span<const std::uint8_t> bytes) noexcept { return ods::has_mimetype(bytes); }

bool is_xlsb(std::span<const std::uint8_t> bytes) noexcept { return xlsb::is_xlsb(bytes); }

bool cfb_is_encrypted(std::span<const std::uint8_t> bytes) noexcept {
  return sniff_detail::cfb_has(bytes, {"EncryptionInfo", "EncryptedPackage"}, true);
}

bool is_xls(std::span<const std::uint8_t> bytes) noexcept {
  return sniff_detail::cfb_has(bytes, {"Workbook", "Book"}, false);
}

}  // namespace probe

Sniff sniff(std::span<const std::uint8_t> b) noexcept {
  using namespace sniff_detail;
  if (b.size() >= 4 && b[0] == 0x50 && b[1] == 0x4B &&
      ((b[2] == 0x03 && b[3] == 0x04) || (b[2] == 0x05 && b[3] == 0x06) || (b[2] == 0x07 && b[3] == 0x08))) {
    if (probe::ods_has_mimetype(b)) return Sniff::Ods;
    return probe::is_xlsb(b) ? Sniff::Xlsb : Sniff::Zip;
  }
  if (b.size() >= 8 && std::memcmp(b.data(), kCfbMagic, 8) == 0) {
    if (probe::cfb_is_encrypted(b)) return Sniff::Encrypted;
    return probe::is_xls(b) ? Sniff::Xls : Sniff::OtherCfb;
  }
  if (b.empty()) return Sniff::Unknown;
  if (b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) return Sniff::Text;
  if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return Sniff::Text;
  std::size_t n = std::min(b.size(), kTextPrefix);
  std::size_t control = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (b[i] == 0) return Sniff::Unknown;
    control += is_control(b[i]);
  }
  return control * 20 > n ? Sniff::Unknown : Sniff::Text;
}

}  // namespace xlsx
