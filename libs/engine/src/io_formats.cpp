// The one place where each format's reader, writer and the decryption join the
// dispatch: fill in the entry when the library provides it.
#include "io_formats.h"

#include <span>

#include "xlsx/read.h"
#include "xlsx/write.h"

namespace engine::io::formats {

namespace {

std::expected<Imported, xlsx::IoError> read_xlsx(std::string_view bytes) {
  return xlsx::read::read_xlsx(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<std::string, xlsx::IoError> write_xlsx(const model::workbook::Workbook& wb, std::string_view path,
                                                     std::vector<std::string>* notes) {
  auto bytes = xlsx::write::write_xlsx(wb, xlsx::xlsx_kind_from_path(path), notes);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

const Codec& codec(Format f) {
  // Still to come: xlsx::xls::read_xls, xlsx::xlsb::read_xlsb, xlsx::ods::read_ods.
  static const Codec kXlsx{"xlsx workbooks (.xlsx)", &read_xlsx, &write_xlsx};
  static const Codec kXls{"97-2003 binary workbooks (.xls)", nullptr, nullptr};
  static const Codec kXlsb{"binary workbook packages (.xlsb)", nullptr, nullptr};
  static const Codec kOds{"OpenDocument spreadsheets (.ods)", nullptr, nullptr};
  switch (f) {
    case Format::Xlsx: return kXlsx;
    case Format::Xls: return kXls;
    case Format::Xlsb: return kXlsb;
    case Format::Ods: return kOds;
  }
  return kXlsx;
}

const Crypto& crypto() {
  // xlsx::crypto::check_encryption and xlsx::crypto::decrypt join here.
  static const Crypto kCrypto{};
  return kCrypto;
}

}  // namespace engine::io::formats
