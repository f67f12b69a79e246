#pragma once
// Floating objects over the cells: shapes, pictures and charts painted after the
// cells, the object under a screen point, and the frame with eight handles around
// the selected one. Nothing here changes the workbook.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "chart/prim.h"
#include "model/features.h"
#include "ui/grid/cell_pictures.h"
#include "ui/grid/geo.h"
#include "ui/platform/painter.h"
#include "ui/widgets/area.h"

namespace model::workbook {
class Workbook;
}
namespace model::sheet {
class Sheet;
}
namespace ui {
class SheetApp;
}

namespace ui::chartview {

using platform::Color;
using platform::Rect;
using platform::Vec2;

// One drawn shape, picture or chart: everything the painter received strictly between
// the two marker shapes belongs to it (the grid moves it as a whole when mirroring).
struct PaintedObject {
  std::size_t start = 0, end = 0;
  Rect rect;
};

// An object's screen rectangle; the height counts as at least one sheet point.
Rect object_rect(const grid::Geo& geo, const model::features::Anchor& anchor) noexcept;

// Picture textures by (picture id, data length), decoded and uploaded once. The table
// is bounded by entry count and decoded size; pictures not drawn lately go first.
class PictureTextures {
 public:
  explicit PictureTextures(cell_pictures::Uploader uploader = {}) : uploader_(std::move(uploader)) {}
  ~PictureTextures();
  PictureTextures(const PictureTextures&) = delete;
  PictureTextures& operator=(const PictureTextures&) = delete;

  // The texture for the picture in frame `frame`; none when its bytes do not decode.
  std::optional<platform::Texture> get(const model::features::Image& image, std::uint64_t frame);
  std::size_t size() const;

 private:
  struct Entry {
    std::uint64_t fingerprint = 0;
    std::optional<platform::Texture> texture;
    std::size_t bytes = 0;
    std::uint64_t last_used = 0;
  };
  using Key = std::pair<std::uint32_t, std::size_t>;
  void drop(std::map<Key, Entry>::iterator it);

  mutable std::mutex mutex_;
  cell_pictures::Uploader uploader_;
  std::map<Key, Entry> entries_;
  std::size_t total_bytes_ = 0;
};

// The window's table.
PictureTextures& shared_textures();

// Laid-out charts by (document, sheet, chart), each kept with the revision, size and
// scale it was laid out for, so an unchanged chart is not resolved again every frame.
class ChartCache {
 public:
  struct Key {
    std::uint64_t doc = 0, revision = 0;
    const void* book = nullptr;  // the workbook's copy: every edit makes a new one
    std::size_t sheet = 0;
    std::uint32_t chart = 0;
    float width = 0, height = 0, scale = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  using Prims = std::shared_ptr<const std::vector<chart::Prim>>;
  using Shapes = std::shared_ptr<const platform::ShapeGroup>;
  // The primitives stored for exactly this key; none when absent or stale.
  Prims find(const Key& key, std::uint64_t frame);
  void store(const Key& key, Prims prims, std::uint64_t frame);
  // The painter shapes the primitives of this key gave at screen origin `origin`; none
  // when absent, stale or painted elsewhere (the sheet scrolled).
  Shapes painted(const Key& key, Vec2 origin, std::uint64_t frame);
  // Keeps the shapes beside the primitives stored for the same key.
  void keep_painted(const Key& key, Vec2 origin, Shapes shapes);
  std::size_t size() const;

 private:
  struct Entry {
    Key key;
    Prims prims;
    std::uint64_t last_used = 0;
    Vec2 origin;
    Shapes shapes;
  };
  mutable std::mutex mutex_;
  std::map<std::tuple<std::uint64_t, std::size_t, std::uint32_t>, Entry> entries_;
};
// The window's table.
ChartCache& shared_charts();

class SlicerCache;

// What the frame paints objects with besides the sheet.
struct ObjectsView {
  std::optional<std::uint64_t> selected;     // the selected object's id
  std::optional<std::uint32_t> editing;      // a text box open in the editor shows no text of its own
  widgets::TextMeasure measure = widgets::approx_width;
  PictureTextures* textures = nullptr;       // none: the window's table
  std::uint64_t frame = 0;
  // The document and its revision: charts are laid out again only when they change.
  // Document 0 is never cached (a workbook without a session).
  std::uint64_t doc = 0, revision = 0;
  ChartCache* charts = nullptr;  // none: the window's table
  SlicerCache* slicers = nullptr;  // none: the window's table
};
// The app's selection and open text box edit for the active sheet.
ObjectsView objects_view(const SheetApp& app, std::uint64_t frame);

// Paints shapes, then pictures, then charts (shadow, white card, then the chart laid
// out at its anchor's size and painted at the view's scale, clipped to its card), each
// above the previous ones and skipped when outside the cells area. The outline of a
// selected chart's source cells follows the chart's closing marker, as cells' drawing.
// The painter is clipped to the cells area on return.
std::vector<PaintedObject> paint_objects(platform::Painter& p, const grid::Geo& geo, const model::workbook::Workbook& wb,
                                         std::size_t sheet_index, const model::sheet::Sheet& sheet,
                                         const ObjectsView& view);
// One chart fitted into `rect`, keeping its proportions and centred, for previews in
// dialogs and panes: no background, shadow or frame. The painter is left clipped to
// `clip` (the caller's own clip, `rect` when not given).
void paint_chart(platform::Painter& p, Rect rect, const model::workbook::Workbook& wb, std::size_t sheet_index,
                 const model::features::Chart& chart, const widgets::TextMeasure& measure = widgets::approx_width,
                 std::optional<Rect> clip = std::nullopt);

// The frame around a selected object: an outline outside the rectangle, then eight
// round handles (corners and edge middles) that keep their size at every zoom.
void selection_frame(platform::Painter& p, Rect rect);

struct Hit {
  std::string_view kind;  // "slicer", "chart", "image" or "shape"
  std::uint32_t id = 0;
  Rect rect;  // without the hit tolerance
  friend bool operator==(const Hit&, const Hit&) = default;
};
// The topmost object under a screen point inside the cells area: slicers, charts (grown
// by 4), pictures, shapes (grown by 3); later objects of a kind first.
std::optional<Hit> hit(const grid::Geo& geo, const model::sheet::Sheet& sheet, float x, float y);

// The points of an ink stroke ("x,y;x,y;..." in sheet points); unreadable pieces are skipped.
std::vector<Vec2> ink_points(std::string_view text);

}  // namespace ui::chartview
