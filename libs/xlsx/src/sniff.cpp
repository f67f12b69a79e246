/*
 * Tells what kind of workbook or text a byte buffer holds. ZIP and compound file signatures are
 * tried first, and a probe of the contents then refines the match. The rest is tested as flat XML,
 * by byte order mark and at last as plain text. The first match returns, so the order of the tests
 * counts.
 */
#include "xlsx/sniff.h"

#include <algorithm>
#include <cstring>

#include "xlsx/cfb.h"
#include "xlsx/ods.h"
#include "xlsx/xls.h"
#include "xlsx/xlsb.h"

namespace xlsx {

namespace {
namespace sniff_detail {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kTextPrefix = 4096;
constexpr std::uint8_t kCfbMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Tab to carriage return (9 to 13) and bytes from 128 up don't count, so UTF-8 text passes.
bool is_control(std::uint8_t c) { return c <= 8 || (c >= 14 && c <= 31) || c == 127; }

}  // namespace sniff_detail
}  // namespace

namespace probe {

bool ods_has_mimetype(std::span<const std::uint8_t> bytes) noexcept { return ods::has_mimetype(bytes); }

bool ods_is_flat(std::span<const std::uint8_t> bytes) noexcept { return ods::is_flat(bytes); }

bool is_xlsb(std::span<const std::uint8_t> bytes) noexcept { return xlsb::is_xlsb(bytes); }

bool cfb_is_encrypted(std::span<const std::uint8_t> bytes) noexcept { return cfb::is_encrypted(bytes); }

bool is_xls(std::span<const std::uint8_t> bytes) noexcept { return xls::is_xls(bytes); }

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
  // An empty buffer would otherwise end as Text, since 0 * 20 > 0 is false.
  if (b.empty()) return Sniff::Unknown;
  // A flat OpenDocument spreadsheet is XML text, told apart by its root element.
  if (probe::ods_is_flat(b)) return Sniff::Ods;
  // Must precede the zero byte test, because ASCII letters in UTF-16 contain zero bytes.
  if (b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) return Sniff::Text;
  if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return Sniff::Text;
  std::size_t n = std::min(b.size(), kTextPrefix);
  std::size_t control = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (b[i] == 0) return Sniff::Unknown;
    control += is_control(b[i]);
  }
  // With 4096 bytes, 204 control bytes give 4080 and pass as Text, 205 give 4100 and fail.
  return control * 20 > n ? Sniff::Unknown : Sniff::Text;
}

}  // namespace xlsx
