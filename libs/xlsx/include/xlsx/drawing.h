#pragma once
// A worksheet's drawing part: floating pictures and shapes, each in a two-cell anchor.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/sheet.h"
#include "model/style.h"
#include "xlsx/error.h"
#include "xlsx/xml.h"

namespace xlsx::read {
struct Ctx;
}

namespace xlsx::drawing {

// DrawingML units in one model pixel (1/96 inch).
inline constexpr double kEmuPerPixel = 9525;
inline constexpr double kEmuPerPoint = 12700;

// One object handed to the writer: a picture with the id of its media relationship, a
// chart with the id of its chart part, or a shape.
struct PictureObj {
  const model::features::Image* image = nullptr;
  std::string rel_id;
};
struct ChartObj {
  const model::features::Chart* chart = nullptr;
  std::string rel_id;
};
struct ShapeObj {
  const model::features::Shape* shape = nullptr;
};
using Obj = std::variant<PictureObj, ChartObj, ShapeObj>;

// File extension of a picture (no dot), from its media type, else its first bytes.
std::string_view image_ext(std::string_view mime, std::span<const std::uint8_t> bytes);
// Content type registered for a picture extension.
std::string_view image_content_type(std::string_view ext);

// The anchor element up to `</xdr:to>`; the closing tag is kTwoCellEnd.
inline constexpr std::string_view kTwoCellEnd = "</xdr:twoCellAnchor>";
std::string anchor_open(const model::sheet::Sheet& sheet, const model::features::Anchor& anchor);

// The drawing part text, objects in the order given.
std::string write_drawing(const model::sheet::Sheet& sheet, const model::style::Theme& theme,
                          const std::vector<Obj>& objects);

// A DrawingML fill element's colour (srgbClr, then sysClr, then schemeClr); none when absent.
std::optional<model::style::Color> dml_color(const xml::El& e);

struct Marker {
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  float dx = 0;
  float dy = 0;
};
// An `xdr:from` or `xdr:to` element.
Marker marker(const xml::El& e);

// Adds the drawing's pictures and shapes to the sheet (ids from the context); charts and
// other objects are skipped with a report line. Fails only when the package cannot be read.
std::expected<void, IoError> read_drawing(read::Ctx& ctx, std::string_view part, model::sheet::Sheet& sheet);

}  // namespace xlsx::drawing
