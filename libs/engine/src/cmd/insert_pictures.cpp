// Pictures: floating over the cells (taken as they are, only their size limited) or held
// in one cell (a PNG or JPEG that must decode within fixed limits).
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "cmd/insert_parts.h"
#include "cmd/modules.h"
#include "engine/io.h"
#include "engine/params.h"
#include "engine/picture.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::insert {

namespace {
namespace pictures_detail {

using core::addr::CellRef;
using model::features::AnchorMode;
using nlohmann::json;

// Takes picture bytes from base64 text or a file and puts them on the active sheet, either
// floating over the cells or held in one cell. The placement is settled first, because the size
// limit applied before a file is read depends on it; the bytes then move into over_cells or
// in_cell. Both judge the picture and the target cell before they open an edit transaction, so a
// refused picture starts no edit. A request that names no source queues a dialog request on the
// session and returns a null result instead of an error.
constexpr std::string_view kCommand = "insert.picture";
constexpr std::string_view kBadPlacement = "placement must be cell or overCells";
constexpr std::string_view kBadBase64 = "invalid base64";
constexpr std::string_view kTooLarge = "image larger than 64 MB";
constexpr std::string_view kCellTooLarge = "cell pictures must be at most 16 MiB";
constexpr std::string_view kNotPicture = "choose a valid PNG or JPEG picture";
constexpr std::string_view kCellFormats = "cell pictures support PNG and JPEG";
constexpr std::string_view kBadDimensions = "invalid image dimensions";
constexpr std::string_view kCellLimits = "cell pictures are limited to 8192 pixels per side and 16 million pixels";
constexpr std::string_view kUndecodable = "picture cannot be decoded within the 64 MiB limit";
constexpr std::string_view kBadCell = "invalid cell address";
constexpr std::string_view kProtected = "The cell you're trying to change is on a protected sheet.";
constexpr std::string_view kNoSheet = "no such sheet";
// This is 64 * 1,048,576 bytes. The checks use a plain greater-than, so a picture of exactly this
// size still passes.
constexpr std::size_t kMaxFloatingBytes = 67'108'864;
// Bounds just the default size of a floating picture; an explicit "width" may go beyond it.
constexpr double kWidest = 640;
// Stand in for the natural size when io::image_size can't tell it, as can happen with formats that
// are carried without being decoded.
constexpr std::uint32_t kDefaultWidth = 320;
constexpr std::uint32_t kDefaultHeight = 240;

enum class Placement { OverCells, Cell };

EngineError refuse(std::string_view message) { return bad(std::string(kCommand), std::string(message)); }

// Success here means that a dialog was requested: the null result tells the caller that no picture
// was inserted.
Result ask(Session& session, Placement placement) {
  auto params = std::make_shared<const json>(json{{"placement", placement == Placement::Cell ? "cell" : "overCells"}});
  session.ui_requests.push_back(UiRequest{UiRequest::OpenDialog{"insertPicture", std::move(params)}});
  return json();
}

// A file too large for the placement is refused before any of it is read.
std::expected<std::string, EngineError> read_picture(const std::string& path, Placement placement) {
  // The error_code overload keeps file_size from throwing. When the size can't be had, the limits
  // are skipped here and the path goes on to io::read_file; the placement functions measure the
  // loaded bytes again in any case, which also covers base64 input.
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec) {
    if (placement == Placement::OverCells && size > kMaxFloatingBytes) return std::unexpected(refuse(kTooLarge));
    if (placement == Placement::Cell && size > picture::kMaxCellBytes) return std::unexpected(refuse(kCellTooLarge));
  }
  return io::read_file(path);
}

using Bytes = std::vector<std::uint8_t>;

// Borrows the vector's memory, so the view must not outlive the vector or be used after its bytes
// are moved away.
std::string_view view(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// Why a floating picture's bytes would never show, in the words of the cell placement:
// not a picture at all, or a PNG, JPEG or TIFF that does not decode within the limits of
// printing. Formats that are only carried (GIF, BMP, metafiles, ...) pass.
std::optional<std::string_view> undecodable(const Bytes& bytes) {
  const picture::Format format = picture::sniff(bytes);
  // Floating pictures have their own, separately named limits; in_cell uses fits_cell and the
  // default limits of test_decode instead.
  const picture::Limits limits{picture::kMaxFloatingSide, picture::kMaxFloatingPixels};
  switch (format) {
    case picture::Format::Unknown: return kNotPicture;
    case picture::Format::Png:
    case picture::Format::Jpeg: {
      auto size = picture::dimensions(bytes);
      if (!size) return kBadDimensions;
      // The order matters: the dimensions are compared first, and the short circuit keeps an
      // oversized picture from being decoded at all.
      if (!picture::fits(size->first, size->second, limits) || !picture::test_decode(bytes, limits)) return kUndecodable;
      return std::nullopt;
    }
    // A TIFF is judged by its dimensions alone, with no test decode.
    case picture::Format::Tiff: {
      auto size = picture::tiff_dimensions(bytes);
      if (!size) return kBadDimensions;
      if (!picture::fits(size->first, size->second, limits)) return kUndecodable;
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

Result over_cells(Session& session, const json& params, Bytes bytes) {
  if (bytes.size() > kMaxFloatingBytes) return std::unexpected(refuse(kTooLarge));
  // A "mime" from the caller wins over the sniffed type. It has to be worked out here, while the
  // bytes are still in place.
  std::string mime(str_param(params, "mime").value_or(picture::mime(picture::sniff(bytes))));
  const auto natural = io::image_size(view(bytes)).value_or(std::pair{kDefaultWidth, kDefaultHeight});
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto sheet = static_cast<std::size_t>(doc->workbook->active_sheet);
  auto at = cell_param_on(session, params, "at", sheet);
  if (!at) return std::unexpected(at.error());
  // Runs after the size, document and address checks, so the costly decode is left for requests
  // that passed the cheap ones.
  if (auto refused = undecodable(bytes)) return std::unexpected(refuse(*refused));
  // Shrinks wide pictures and leaves narrow ones alone: 1280 by 720 gets scale 0.5 and becomes 640
  // by 360, while a width of 400 would give 1.6 and is capped at 1. The inner max keeps a natural
  // width of 0 from dividing by zero.
  const double scale = std::min(kWidest / std::max<double>(natural.first, 1), 1.0);
  model::features::Image image;
  image.anchor.cell = at->value_or(doc->selection.active);
  // Held to the bounds object.move keeps later edits within.
  image.anchor.width = static_cast<float>(
      std::clamp(f64_param(params, "width").value_or(natural.first * scale), 1.0, 10'000.0));
  // Width and height default independently: with just "width" given as 100, a 1280 by 720 picture
  // is still 360 high.
  image.anchor.height = static_cast<float>(
      std::clamp(f64_param(params, "height").value_or(natural.second * scale), 0.0, 10'000.0));
  image.anchor.mode = anchor_mode_param(params).value_or(AnchorMode::MoveOnly);
  image.mime = std::move(mime);
  image.alt = std::string(str_param(params, "alt").value_or(""));
  image.data = std::move(bytes);
  // The body moves `image` out of the enclosing function, so it can run just once.
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<std::uint32_t, EngineError> {
    auto s = ctx.sheet_mut(sheet);
    if (!s) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    // The id is drawn from the workbook under edit, in the same transaction that stores the
    // picture.
    image.id = new_object_id(ctx.workbook);
    (*s)->images.push_back(std::move(image));
    // Read back from the stored picture, since `image` has been moved from by now.
    return (*s)->images.back().id;
  });
  if (!r) return std::unexpected(r.error());
  return json{{"image", *r}};
}

// Checks run from cheap to costly: byte count, format, dimensions, cell limits, then a full test
// decode. A later check relies on the earlier ones, as fits_cell needs the dimensions and the
// decode should meet bounded pictures.
Result in_cell(Session& session, const json& params, Bytes bytes) {
  if (bytes.size() > picture::kMaxCellBytes) return std::unexpected(refuse(kCellTooLarge));
  const picture::Format format = picture::sniff(bytes);
  if (format == picture::Format::Unknown) return std::unexpected(refuse(kNotPicture));
  if (format != picture::Format::Png && format != picture::Format::Jpeg) return std::unexpected(refuse(kCellFormats));
  auto size = picture::dimensions(bytes);
  if (!size) return std::unexpected(refuse(kBadDimensions));
  if (!picture::fits_cell(size->first, size->second)) return std::unexpected(refuse(kCellLimits));
  if (!picture::test_decode(bytes)) return std::unexpected(refuse(kUndecodable));

  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  // The address is read without a sheet, so the picture goes to the active sheet.
  CellRef cell = doc->selection.active;
  if (auto text = str_param(params, "at")) {
    auto parsed = CellRef::parse(*text);
    if (!parsed) return std::unexpected(refuse(kBadCell));
    cell = *parsed;
  }
  const auto index = static_cast<std::size_t>(doc->workbook->active_sheet);
  const auto* sheet = doc->workbook->sheet(index);
  if (!sheet) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
  // A merged area keeps its content in its first cell, so the target moves there: C3 inside a
  // merged B2:D4 becomes B2. This must precede the protection check and the result, which both use
  // the final cell.
  if (const auto* merged = sheet->merge_at(cell)) cell = merged->start;
  // Three things must hold for a refusal: the sheet is protected, the cell's style is locked, and
  // locked_cell_error reports an error with the document's unlocked ranges taken into account.
  if (sheet->protection && doc->workbook->styles.get(sheet->style_id(cell)).protection.locked &&
      locked_cell_error(*sheet, cell.row, cell.col, doc->unlocked_ranges))
    return std::unexpected(EngineError::msg(std::string(kProtected)));

  auto held = std::make_shared<model::cell::CellPicture>();
  // Taken from the sniffed format; unlike over_cells, a "mime" parameter has no effect here.
  held->mime = std::string(picture::mime(format));
  held->alt = std::string(str_param(params, "alt").value_or(""));
  held->data = std::move(bytes);
  // From here on the picture is shared as const, so its holders can't change it through this
  // pointer.
  std::shared_ptr<const model::cell::CellPicture> shared = std::move(held);
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = ctx.sheet_mut(index);
    if (!s) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    (*s)->set_picture(cell, shared);
    // The picture is cell content, so its cell is reported as changed; a floating picture has no
    // such entry.
    ctx.changed.emplace_back(index, cell);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return json{{"cell", cell.a1()}, {"placement", "cell"}};
}

}  // namespace pictures_detail
}  // namespace

Result insert_picture(Session& session, const nlohmann::json& params) {
  using namespace pictures_detail;
  if (!params.is_object() || params.empty()) return ask(session, Placement::OverCells);
  Placement placement = Placement::OverCells;
  // Left out, the placement is over the cells; a word other than the two known ones is refused
  // before any source is read.
  if (auto text = str_param(params, "placement")) {
    if (*text == "cell")
      placement = Placement::Cell;
    else if (*text != "overCells")
      return std::unexpected(refuse(kBadPlacement));
  }
  Bytes bytes;
  // With both "base64" and "path" given, the base64 text is used and the path is not looked at.
  if (auto b64 = str_param(params, "base64")) {
    auto decoded = io::base64_decode_bytes(*b64);
    if (!decoded) return std::unexpected(refuse(kBadBase64));
    bytes = std::move(*decoded);
  } else if (auto path = str_param(params, "path")) {
    auto read = read_picture(std::string(*path), placement);
    if (!read) return std::unexpected(read.error());
    bytes.assign(read->begin(), read->end());
  } else {
    // Carries the chosen placement into the dialog, so a request for a cell picture stays one.
    return ask(session, placement);
  }
  if (placement == Placement::Cell) return in_cell(session, params, std::move(bytes));
  return over_cells(session, params, std::move(bytes));
}

}  // namespace engine::cmd::insert
