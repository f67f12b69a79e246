#pragma once
// Cell pictures: in-cell images kept as rich values, found through the metadata part.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <span>
#include <vector>

#include "model/cell.h"
#include "xlsx/error.h"
#include "xlsx/package.h"

namespace xlsx::read {
struct Ctx;
}
namespace xlsx::write {
class Rels;
struct Out;
}

namespace xlsx::richdata {

inline constexpr std::uint64_t kMaxPartBytes = 16'777'216;      // one XML part or one picture
inline constexpr std::uint64_t kMaxPictureBytes = 134'217'728;  // all pictures of a workbook
inline constexpr std::size_t kMaxRecords = 100'000;
inline constexpr std::uint32_t kMaxSide = 8192;
inline constexpr std::uint64_t kMaxPixels = 16'000'000;

using Pictures = std::vector<std::shared_ptr<const model::cell::CellPicture>>;

// One entry per value-metadata record, in order; an entry without a picture is null.
// What is passed over goes to the context's report; fails only with "too large".
std::expected<Pictures, IoError> read(read::Ctx& ctx, std::span<const package::Rel> workbook_rels);

// The collected pictures as media parts, the three rich-data parts and the metadata part
// (with the dynamic-array type first when the save has such formulas). Fails when the
// pictures exceed the limits or one is not a PNG or JPEG within them.
std::expected<void, IoError> write(write::Out& out, write::Rels& workbook_rels);

// A PNG or JPEG within the size limits: its mime, file extension and pixel size.
struct ImageType {
  std::string_view mime, ext;
  std::uint32_t width = 0, height = 0;
  bool operator==(const ImageType&) const = default;
};
std::optional<ImageType> image_type(std::span<const std::uint8_t> bytes);

// "image/png" or "image/jpeg" when the bytes are such a picture within the size limits.
std::optional<std::string_view> picture_mime(std::span<const std::uint8_t> bytes);

}  // namespace xlsx::richdata
