#pragma once
// What a file holds, told from its bytes alone (before any extension is trusted).
#include <cstdint>
#include <span>
#include <string_view>

namespace xlsx {

// The kind codes 0 to 7, in this order.
enum class Sniff : std::uint8_t {
  Zip = 0,         // a ZIP package taken for an OOXML workbook
  Xlsb = 1,        // a ZIP package whose main part is a binary workbook
  Ods = 2,         // a ZIP package holding an OpenDocument spreadsheet, or a flat one (XML)
  Text = 3,        // a byte-order mark, or few control bytes
  Encrypted = 4,   // a compound file holding an encrypted package
  Xls = 5,         // a compound file holding a legacy workbook stream
  OtherCfb = 6,    // a compound file that is neither
  Unknown = 7,     // empty, or binary content of no known kind
};

// Only a prefix is read for the text test; the package probes read further, and
// only when the signature matched. Never fails.
Sniff sniff(std::span<const std::uint8_t> bytes) noexcept;
inline Sniff sniff(std::string_view bytes) noexcept {
  return sniff(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The package probes behind sniff: yes-or-no answers over the whole buffer.
namespace probe {
bool ods_has_mimetype(std::span<const std::uint8_t> bytes) noexcept;
bool ods_is_flat(std::span<const std::uint8_t> bytes) noexcept;
bool is_xlsb(std::span<const std::uint8_t> bytes) noexcept;
bool cfb_is_encrypted(std::span<const std::uint8_t> bytes) noexcept;
bool is_xls(std::span<const std::uint8_t> bytes) noexcept;
}  // namespace probe

}  // namespace xlsx
