#pragma once
// The Format Chart pane: the body of the task pane while it is open as "formatChart".
// It edits the chart `SheetApp::selected_object` names through commands only; what it
// reads from the chart is kept by (document, revision, sheet, chart id), so an unchanged
// frame neither looks the chart up again nor resolves its series.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/features.h"
#include "ui/platform/memory.h"
#include "ui/platform/painter.h"
#include "ui/widgets/area.h"
#include "ui/widgets/palette.h"

namespace engine {
class Session;
}
namespace ui {
class SheetApp;
}
namespace ui::platform {
class Window;
}

namespace ui::panes {

// The collapsible sections, top to bottom; each starts closed.
inline constexpr std::array<std::string_view, 7> kFormatChartSections{
    "Chart Title", "Chart Type", "Legend", "Elements", "Series", "Colors & Layout", "Size"};

inline constexpr std::string_view kSelectAChart = "Select a chart to format it.";
inline constexpr std::string_view kChartGone = "The chart no longer exists.";

struct ChartTypeButton {
  std::string_view label, type, subtype;
};
inline constexpr std::array<ChartTypeButton, 9> kChartTypeButtons{{
    {"Column", "column", ""},
    {"Stacked", "column", "stacked"},
    {"Bar", "bar", ""},
    {"Line", "line", "markers"},
    {"Area", "area", ""},
    {"Pie", "pie", ""},
    {"Doughnut", "doughnut", ""},
    {"Scatter", "scatter", ""},
    {"Radar", "radar", ""},
}};

struct LegendButton {
  std::string_view label, position;
};
inline constexpr std::array<LegendButton, 5> kLegendButtons{{
    {"None", "none"}, {"Bottom", "bottom"}, {"Top", "top"}, {"Left", "left"}, {"Right", "right"}}};

inline constexpr std::array<std::string_view, 8> kChartPalettes{
    "colorful", "monochrome", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6"};
inline constexpr int kQuickLayouts = 6;

// The size fields' range in points.
inline constexpr float kMinChartSize = 40;
inline constexpr float kMaxChartSize = 4000;

// Fixed colours of the Series rows, 0xRRGGBB, the same in both looks.
inline constexpr std::uint32_t kUnresolvedSwatch = 0xA0A0A0;
inline constexpr std::uint32_t kReferenceText = 0x6E6E6E;
inline constexpr float kSwatchSide = 14;

// Memory ids of the title drafts; the chart id follows ("tallymor.chart_title#7").
inline constexpr std::string_view kTitleDraft = "tallymor.chart_title";
inline constexpr std::string_view kXTitleDraft = "tallymor.chart_x_title";
inline constexpr std::string_view kYTitleDraft = "tallymor.chart_y_title";
// Where the pane keeps what it read (`FormatChartState`) in the window's memory.
inline constexpr std::string_view kFormatChartState = "tallymor.format_chart";

// One user change in the pane; each becomes exactly one command.
namespace change {
struct Title {
  std::string text;
};
struct Type {
  std::string_view type, subtype;
};
struct Legend {
  std::string_view position;
};
struct DataLabels {
  bool on = false;
};
struct Gridlines {
  bool on = false;
};
struct XTitle {
  std::string text;
};
struct YTitle {
  std::string text;
};
// A pick of the series' colour menu: "none" (Automatic) or "#RRGGBB".
struct SeriesFill {
  std::size_t series = 0;
  std::string choice;
};
struct Palette {
  std::string_view name;
};
struct Layout {
  int number = 1;
};
struct Size {
  float width = 0, height = 0;
};
}  // namespace change

using Change = std::variant<change::Title, change::Type, change::Legend, change::DataLabels, change::Gridlines,
                            change::XTitle, change::YTitle, change::SeriesFill, change::Palette, change::Layout,
                            change::Size>;

// The command a change runs and its parameters for the chart `chart`.
std::string_view command_id(const Change& c);
nlohmann::json command_params(std::uint32_t chart, const Change& c);
// Runs the change's command through `SheetApp::run_or_alert`.
void apply(SheetApp& app, std::uint32_t chart, const Change& c);

// The Legend button of `position` shows selected: the chart's position by name, any case.
std::string_view legend_name(model::features::LegendPos pos) noexcept;
bool legend_selected(model::features::LegendPos pos, std::string_view position) noexcept;

// A series as the chart resolved it.
struct ResolvedSeries {
  std::string name;
  std::uint32_t rgb = 0;
  friend bool operator==(const ResolvedSeries&, const ResolvedSeries&) = default;
};
// One row of the Series section.
struct SeriesRow {
  std::uint32_t rgb = 0;
  std::string name;
  std::string values;  // the series' values reference text
  friend bool operator==(const SeriesRow&, const SeriesRow&) = default;
};
// Series `i` of the chart: the resolved name and colour when resolving gave that many
// series, else "Series {i + 1}" on the grey swatch.
SeriesRow series_row(const model::features::Chart& chart, std::size_t i, std::span<const ResolvedSeries> resolved);

// Which of the three bodies shows.
enum class Shown : std::uint8_t { NoSelection, Gone, Chart };
// The text shown instead of the sections (empty for a chart).
std::string_view shown_text(Shown s) noexcept;

// What identifies what the pane read: the document, its revision and workbook, the
// active sheet and the selected id.
struct ChartKey {
  std::uint64_t doc = 0, revision = 0;
  const void* workbook = nullptr;
  std::size_t sheet = 0;
  std::uint64_t selected = 0;
  friend bool operator==(const ChartKey&, const ChartKey&) = default;
};

// A control as the last frame drew it (headings, buttons, fields), for window tests.
struct DrawnControl {
  std::string label;
  platform::Rect rect;
};

// What the pane read, kept across frames until the key changes.
struct FormatChartState {
  std::optional<ChartKey> key;
  Shown shown = Shown::NoSelection;
  std::optional<model::features::Chart> chart;  // the copy the sections show
  widgets::ThemeColors theme = {};
  std::optional<std::vector<ResolvedSeries>> resolved;  // filled when the Series section first needs it
  std::uint64_t reads = 0, resolves = 0;               // lookups and resolutions made
  std::vector<DrawnControl> drawn;                      // the last frame's controls
};

// Brings the state up to the session and selection; reads the chart again only when
// the key changed.
Shown refresh(FormatChartState& st, const engine::Session& session, std::optional<std::uint64_t> selected);
// The chart's resolved series, resolved once per key.
std::span<const ResolvedSeries> resolved_series(FormatChartState& st, const engine::Session& session);

// The frame's facts of the two size fields.
struct SizeFields {
  std::pair<float, float> shown;  // their values after this frame's edit
  bool active = false;            // dragged or holding the keyboard
  bool ended = false;             // a drag ended or a field let go of the keyboard
  bool escape = false;
};
// The values the size fields start the frame with: the draft, else the chart's size.
std::pair<float, float> size_shown(platform::Memory& m, const model::features::Chart& chart);
// Ends the size fields' frame: keeps, drops or applies the draft.
std::optional<Change> size_step(platform::Memory& m, const model::features::Chart& chart, const SizeFields& f);

// The series colour menu: the palette over the theme with "Automatic" for no colour;
// the pick on the frame it is made.
std::optional<std::string> format_color_menu(widgets::Area& area, const widgets::ThemeColors& theme);

// Where the pane draws: the widget memory and areas over the frame at a painter (the
// window's toolkit area, or one built by hand without a window).
struct PaneHost {
  platform::Memory& memory;
  std::function<widgets::Area(platform::Painter&)> area;
};
// Draws the body with the toolkit at the current cursor and runs the frame's changes.
void format_chart_body(SheetApp& app, const PaneHost& host);

// Draws the pane's body with the toolkit at the current cursor, inside the task pane's
// window, for the chart `SheetApp::selected_object` names.
void format_chart(SheetApp& app, platform::Window& window);

}  // namespace ui::panes
