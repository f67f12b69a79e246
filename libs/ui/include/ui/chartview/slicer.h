#pragma once
// Slicers on the sheet: one layout of a slicer's header, clear button and item buttons
// serves both painting and clicking, so a click lands on the button the user sees.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <tuple>
#include <vector>

#include "engine/slicer.h"
#include "model/features.h"
#include "ui/chartview/objects.h"
#include "ui/platform/painter.h"
#include "ui/widgets/area.h"

namespace model::sheet {
class Sheet;
}
namespace model::workbook {
class Workbook;
}
namespace ui {
class SheetApp;
}
namespace ui::theme {
struct Tokens;
}
namespace ui::grid {
struct Geo;
}

namespace ui::chartview {

using platform::Rect;
using platform::Vec2;

struct SlicerLayout {
  std::vector<Rect> items;  // one per item, in item order, also below the slicer's bottom
  Rect header;
  Rect clear;  // the clear-filter button at the right of the header
};

// The layout inside the slicer rectangle `rect` for `count` items in `columns` button
// columns (0 counts as 1) at the geometry's scale.
SlicerLayout slicer_layout(Rect rect, std::size_t count, std::uint32_t columns, float scale);

struct SlicerClear {
  friend bool operator==(const SlicerClear&, const SlicerClear&) = default;
};
struct SlicerItemClick {
  std::string text;
  friend bool operator==(const SlicerItemClick&, const SlicerItemClick&) = default;
};
struct SlicerClick {
  std::uint32_t id = 0;
  std::variant<SlicerClear, SlicerItemClick> action;
  friend bool operator==(const SlicerClick&, const SlicerClick&) = default;
};

// What a click at screen (x, y) means on the topmost slicer under it: its clear button,
// one of its items, or nothing (also on the slicer's empty parts and outside the cells).
std::optional<SlicerClick> slicer_click(const grid::Geo& geo, const model::sheet::Sheet& sheet,
                                        const model::workbook::Workbook& wb, std::size_t sheet_index, float x, float y);

// A slicer's items by (document, sheet, slicer), kept with the revision and workbook copy
// they were read from: a column of many rows is not scanned again every frame.
class SlicerCache {
 public:
  struct Key {
    std::uint64_t doc = 0, revision = 0;
    const void* book = nullptr;  // the workbook's copy: every edit makes a new one
    std::size_t sheet = 0;
    std::uint32_t slicer = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  using Items = std::shared_ptr<const std::vector<engine::cmd::slicer::SlicerItem>>;
  // The items stored for exactly this key; none when absent or stale.
  Items find(const Key& key, std::uint64_t frame);
  void store(const Key& key, Items items, std::uint64_t frame);
  std::size_t size() const;

 private:
  struct Entry {
    Key key;
    Items items;
    std::uint64_t last_used = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::tuple<std::uint64_t, std::size_t, std::uint32_t>, Entry> entries_;
};
// The window's table.
SlicerCache& shared_slicers();

// Paints one slicer. Its items come from the view's cache while the document's
// revision stays the same (document 0 is read afresh).
void paint_slicer(platform::Painter& p, const grid::Geo& geo, const model::workbook::Workbook& wb,
                  std::size_t sheet_index, const model::features::Slicer& slicer, const theme::Tokens& tk,
                  const widgets::TextMeasure& measure, Rect clip, const ObjectsView& view = {});
// Paints the sheet's slicers in list order over the cells area (clipped to it within
// `clip`), and leaves the painter clipped to `clip`.
void paint_slicers(platform::Painter& p, const grid::Geo& geo, const model::workbook::Workbook& wb,
                   std::size_t sheet_index, const theme::Tokens& tk, const widgets::TextMeasure& measure, Rect clip,
                   const ObjectsView& view = {});

// The pointer step's press on a slicer at the (mirrored) point: selects the slicer and
// runs its clear or toggle command ("multi" with Ctrl or Command held). False when the
// point hits no slicer button, so the press goes on as a press on the sheet's objects.
bool slicer_press(SheetApp& app, const grid::Geo& geo, const model::sheet::Sheet& sheet, Vec2 point, int mods);

}  // namespace ui::chartview
