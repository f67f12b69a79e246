#pragma once
// The workbook formats behind the open and save dispatch, each with its reader,
// writer and decryption as one record. A format whose reader or writer is not
// built yet has a null entry there and answers with a "not supported yet" sentence.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/workbook.h"
#include "xlsx/error.h"

namespace engine::io::formats {

using Imported = std::pair<model::workbook::Workbook, xlsx::ReadReport>;
using ReadFn = std::expected<Imported, xlsx::IoError> (*)(std::string_view bytes);
// The package bytes for a target path (the path picks the flavour); `notes` receives what
// the file could not hold.
using WriteFn = std::expected<std::string, xlsx::IoError> (*)(const model::workbook::Workbook& wb,
                                                               std::string_view path, std::vector<std::string>* notes);

enum class Format : std::uint8_t { Xlsx, Xls, Xlsb, Ods };

struct Codec {
  std::string_view what;  // in messages: "xlsx workbooks (.xlsx)"
  ReadFn read = nullptr;
  WriteFn write = nullptr;
};

const Codec& codec(Format f);

struct DecryptError {
  enum class Kind : std::uint8_t { WrongPassword, Unsupported, Damaged };
  Kind kind = Kind::Damaged;
  std::string detail;  // the scheme's name, or what is damaged
};

// Password-protected packages: the inspection and the decryption.
struct Crypto {
  std::optional<DecryptError> (*check)(std::string_view bytes) = nullptr;
  std::expected<std::string, DecryptError> (*decrypt)(std::string_view bytes, std::string_view password) = nullptr;
};

const Crypto& crypto();

}  // namespace engine::io::formats
