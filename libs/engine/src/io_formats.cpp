// The one place where each format's reader, writer and the decryption join the
// dispatch: fill in the entry when the library provides it.
#include "io_formats.h"

#include <span>

#include "xlsx/crypto.h"
#include "xlsx/ods.h"
#include "xlsx/read.h"
#include "xlsx/write.h"
#include "xlsx/xls.h"
#include "xlsx/xlsb.h"

namespace engine::io::formats {

namespace {

std::expected<Imported, xlsx::IoError> read_xlsx(std::string_view bytes) {
  return xlsx::read::read_xlsx(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<Imported, xlsx::IoError> read_xlsb(std::string_view bytes) {
  return xlsx::xlsb::read_xlsb(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<Imported, xlsx::IoError> read_ods(std::string_view bytes) {
  return xlsx::ods::read_ods(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<std::string, xlsx::IoError> write_xlsx(const model::workbook::Workbook& wb, std::string_view path,
                                                     std::vector<std::string>* notes) {
  auto bytes = xlsx::write::write_xlsx(wb, xlsx::xlsx_kind_from_path(path), notes);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return std::string(bytes->begin(), bytes->end());
}

std::expected<Imported, xlsx::IoError> read_xls(std::string_view bytes) {
  return xlsx::xls::read_xls(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

DecryptError decrypt_error(xlsx::crypto::DecryptError e) {
  using K = xlsx::crypto::DecryptError::Kind;
  DecryptError out;
  out.kind = e.kind == K::WrongPassword ? DecryptError::Kind::WrongPassword
             : e.kind == K::Unsupported ? DecryptError::Kind::Unsupported
                                        : DecryptError::Kind::Damaged;
  out.detail = std::move(e.detail);
  return out;
}

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::optional<DecryptError> check_encryption(std::string_view bytes) {
  auto r = xlsx::crypto::check_encryption(as_bytes(bytes));
  if (!r) return decrypt_error(std::move(r.error()));
  return std::nullopt;
}

std::expected<std::string, DecryptError> decrypt(std::string_view bytes, std::string_view password) {
  auto r = xlsx::crypto::decrypt(as_bytes(bytes), password);
  if (!r) return std::unexpected(decrypt_error(std::move(r.error())));
  return std::string(r->begin(), r->end());
}

}  // namespace

const Codec& codec(Format f) {
  static const Codec kXlsx{"xlsx workbooks (.xlsx)", &read_xlsx, &write_xlsx};
  static const Codec kXls{"97-2003 binary workbooks (.xls)", &read_xls, nullptr};
  static const Codec kXlsb{"binary workbook packages (.xlsb)", &read_xlsb, nullptr};
  static const Codec kOds{"OpenDocument spreadsheets (.ods)", &read_ods, nullptr};
  switch (f) {
    case Format::Xlsx: return kXlsx;
    case Format::Xls: return kXls;
    case Format::Xlsb: return kXlsb;
    case Format::Ods: return kOds;
  }
  return kXlsx;
}

const Crypto& crypto() {
  static const Crypto kCrypto{&check_encryption, &decrypt};
  return kCrypto;
}

}  // namespace engine::io::formats
