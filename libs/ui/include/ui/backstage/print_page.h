#pragma once
// The File view's Print page: the settings column, the cached preview and its stepping,
// and the painter of one previewed page. The decisions are plain functions over the
// view's state so they run without a window.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ui/backstage/state.h"
#include "ui/i18n.h"
#include "ui/platform/painter.h"
#include "ui/widgets/area.h"

namespace engine {
class Session;
}
namespace engine::paper {
struct DrawnPage;
class PrintRun;
}
namespace pdf::op {
struct Image;
}
namespace model::workbook {
class Workbook;
}
namespace ui {
class SheetApp;
}
namespace ui::platform {
class Window;
}
namespace ui::theme {
struct Tokens;
}

namespace ui::backstage {

// Rows and columns `paint_page` walks at most past a page's first row and column.
inline constexpr std::uint32_t kPreviewExtraRows = 200;
inline constexpr std::uint32_t kPreviewExtraCols = 60;
// The preview's box: the page is scaled to fit this height and width in points.
inline constexpr double kPreviewHeight = 520;
inline constexpr double kPreviewWidth = 440;

// {"sheets": "all" | "active"}, plus "fitToPage": true only when the fit flag is set; the
// same object serves the preview and the Print button.
nlohmann::json print_params(const Backstage& state);
// What a preview made now would be for; none without an active document.
std::optional<PreviewKey> current_preview_key(const engine::Session& session, const Backstage& state);
// Begins laying out the preview of the current key as the window's print run (in the
// background: the status bar counts it, Esc stops it) unless the page holds that preview,
// was stopped for it, or waits for it. A run of the page for another key is stopped, and
// another print under way is waited for. True when a run began.
bool refresh_preview(SheetApp& app, Backstage& state);
// The page's preview run has ended with `result`: its pages are kept for the key it was
// laid out for (a failure as JSON null, and no message); one stopped by Esc is marked so.
void preview_ended(SheetApp& app, const engine::paper::PrintRun& run,
                   const std::expected<nlohmann::json, std::string>& result);
// The cached preview's "pageList"; empty when it failed or has none.
std::span<const nlohmann::json> page_list(const Backstage& state);

// The settings column's choices; each shows the first page again.
void choose_print_all(Backstage& state, bool all);
void choose_fit_to_page(Backstage& state, bool fit);
// Clamps the shown page to the last of `pages` and stores it; the index to show.
std::size_t clamp_page(Backstage& state, std::size_t pages);
// "◀" (-1) and "▶" (+1): moves within 0 .. pages - 1.
void step_page(Backstage& state, int delta, std::size_t pages);
// The translated "Page {page} of {pages}" for a zero-based index.
std::string page_caption(i18n::Language language, std::size_t index, std::size_t pages);
// The entry's sheet and range, "{sheet} · {range}" (a missing text counts as empty).
std::string page_title(const nlohmann::json& entry);

// A page's size in points: its "width" and "height" when finite and above 1, else
// 612 and 792.
struct PageSize {
  double width = 612;
  double height = 792;
};
PageSize page_size(const nlohmann::json& entry);
// The page's rectangle with its top-left corner at `at`, scaled by
// min(520 / height, 440 / width) points per point.
platform::Rect page_rect(platform::Vec2 at, PageSize size);
// The paper: a shadow 2 right and 3 down, the white page and its 1-point outline.
void paint_paper(platform::Painter& painter, platform::Rect page, const theme::Tokens& look);
// Draws the texts of one page's cells into `rect` (the page on screen, `page_width` its
// width in points): margins of the entry's sheet clamped to 0–3 inches, at most 201 rows
// and 61 columns, numbers right-aligned, other texts running over empty neighbours, each
// clipped. Nothing without a usable "sheet" and "range". The texts are black in both
// looks; `look` is the look the page is shown in.
void paint_page(platform::Painter& painter, platform::Rect rect, const nlohmann::json& entry,
                const model::workbook::Workbook& workbook, const theme::Tokens& look, double page_width,
                const widgets::TextMeasure& measure = widgets::approx_width);

// Page `index` of the cached run drawn as it prints (the drawing the PDF is made of), from
// the document the run laid out; drawn once for the preview's key and kept until another
// page or key is asked for; null when there is no such page.
std::shared_ptr<const engine::paper::DrawnPage> drawn_page(Backstage& state, std::size_t index);
// The texture showing a drawn picture, when one can be had.
using TextureFor = std::function<std::optional<std::uintptr_t>(const pdf::op::Image&)>;
// Paints a drawn page into `rect` (the page on screen) at rect width / page width pixels
// per point: fills, lines, shadings in bands about two pixels wide, texts in the window's
// faces for the printed ones, pictures through `texture`, every clip kept inside the page.
// Lines are at least a pixel wide so that thin borders still show at the preview's scale.
void paint_printed_page(platform::Painter& painter, platform::Rect rect, const engine::paper::DrawnPage& page,
                        const TextureFor& texture = {});
// Draws the page's content with the toolkit at the current cursor (inside the File
// view's page frame). Sets `close` when the view should close after this frame.
void print_page(SheetApp& app, platform::Window& window, Backstage& state, bool& close);

}  // namespace ui::backstage
