#pragma once
// Where workbook files meet the disk and the format readers and writers: the kind
// of a path, whole-file reads with a size limit, atomic replacing writes, the open
// dispatch (content before extension), the save dispatch (by extension), base64
// and a picture-size probe. Holds no state; every failure is a plain message.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/error.h"
#include "engine/io_html.h"
#include "model/workbook.h"
#include "xlsx/error.h"

namespace engine::io {

enum class FileKind : std::uint8_t { Xlsx, Xls, Xlsb, Ods, Csv, Tsv, Json, Html };

// FileKind::from_path: by the ASCII-lower-cased extension of the final component.
std::optional<FileKind> file_kind_from_path(std::string_view path);
// The extension of the final component, ASCII-lower-cased; nothing when it has none.
std::optional<std::string> extension(std::string_view path);
// The final component without its extension; nothing when there is no plain final
// component or it is not valid UTF-8.
std::optional<std::string> file_stem(std::string_view path);
// The final component; nothing as for file_stem.
std::optional<std::string> file_name(std::string_view path);

inline constexpr std::uint64_t kMaxFileBytes = 2'147'483'648;

std::expected<std::string, EngineError> read_file(const std::string& path);
// Writes a uniquely named temporary file beside the target (created exclusively,
// never through a symlink, with the replaced file's mode), syncs it and renames it
// over the target: the target is either untouched or completely replaced.
std::expected<void, EngineError> write_file(const std::string& path, std::string_view bytes);

// The reader a workbook came through.
enum class Reader : std::uint8_t { Xlsx, Xls, Xlsb, Ods, Text, Json };

struct Opened {
  model::workbook::Workbook workbook;
  xlsx::ReadReport report;
  Reader reader = Reader::Xlsx;

  // Only these readers keep everything a save writes back; any other import is
  // saved under a new name.
  bool holds_whole_workbook() const noexcept { return reader == Reader::Xlsx || reader == Reader::Json; }
};

// The path (a full path or a bare name) gives the extension, the first sheet's name
// of a text import and the messages; nothing is read from it.
std::expected<Opened, EngineError> open_bytes_with_password(std::string_view path, std::string_view bytes,
                                                            std::optional<std::string_view> password);
std::expected<Opened, EngineError> open_plain(std::string_view path, std::string_view bytes);
void rename_first_sheet(model::workbook::Workbook& wb, std::string_view path);

// The bytes a save to `path` writes (only its extension counts); nothing touches the disk.
// `notes` receives what the format could not hold (charts an xlsx save leaves out).
std::expected<std::string, EngineError> save_bytes(const model::workbook::Workbook& wb, std::string_view path,
                                                   std::vector<std::string>* notes = nullptr);
// Whether a save to this path writes the active sheet only (delimited text, web page).
bool single_sheet_kind(std::string_view path);
// A sheet as delimited text with the engine's cell texts; empty when there is no such sheet.
// Refused once the text passes max_bytes.
std::expected<std::string, EngineError> sheet_csv(const model::workbook::Workbook& wb, std::size_t sheet,
                                                  std::uint8_t delimiter, std::uint64_t max_bytes = kMaxTextFileBytes);

std::string base64_encode(std::string_view bytes);
// Skips a "data:...," prefix, white space and "="; nothing on any other foreign character.
std::optional<std::string> base64_decode(std::string_view text);
// The same as bytes, decoded straight into the one buffer a picture record keeps.
std::optional<std::vector<std::uint8_t>> base64_decode_bytes(std::string_view text);

// Width and height of a PNG or JPEG picture.
std::optional<std::pair<std::uint32_t, std::uint32_t>> image_size(std::string_view bytes);

namespace testing {
// Replaces the rename step of write_file (to fail it on purpose); returns the previous one.
using RenameFn = int (*)(const char* from, const char* to);
RenameFn set_rename(RenameFn fn);
}  // namespace testing

}  // namespace engine::io
