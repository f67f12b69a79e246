#pragma once
// Small list rules the interface modules share: recent files, screenshot queues,
// selection painting, reference anchoring, completions, dialog parameters, key tips,
// undo labels and sheet tabs. Pure functions; the callers own the lists.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/addr.h"
#include "ui/control.h"
#include "ui/platform/painter.h"

namespace model::workbook {
class Workbook;
}
namespace engine {
struct HistoryEntry;
}

namespace ui::lists {

using core::addr::RangeRef;
using platform::Rect;

// The recent list without any entry equal to `path` (byte for byte).
void remove_recent(std::vector<std::string>& recent, std::string_view path);
// Appends the font names the workbook's shapes use, sheet by sheet, duplicates kept.
void shape_font_names(const model::workbook::Workbook& wb, std::vector<std::string>& out);
// The warnings (text elements of a JSON list) that speak of macros.
std::vector<std::string> macro_warnings(const nlohmann::json& warnings);

// Screenshot issue step: counts the frame for every entry and takes out those due
// (seen on at least two earlier frames and not before their time); gives their numbers.
std::vector<std::uint64_t> due_screenshots(std::vector<control::Shots::Issue>& queue, double now_ms);
inline constexpr std::string_view kScreenshotTimeout =
    "no frame was presented before the screenshot timeout; make the window visible, use `ui.focus`, then retry "
    "`ui.screenshot`";
// Answers and drops every pending reply whose deadline has come.
void time_out_screenshots(std::vector<control::Shots::Pending>& pending, double now_ms);

// The selection's A1 texts without the clicked one.
std::vector<std::string> toggled_ranges(std::vector<std::string> selection, std::string_view clicked);
// Whether `r` overlaps the visible block (inclusive bounds).
bool overlaps(const RangeRef& r, const RangeRef& block) noexcept;
std::vector<RangeRef> visible_ranges(std::span<const RangeRef> ranges, const RangeRef& block);

// What the grid knows when it fills a selection of more than one cell.
struct FillInput {
  std::span<const RangeRef> ranges;  // empty: the active cell alone
  core::addr::CellRef active;
  RangeRef block;      // visible cells of the pane
  Rect hole;           // the active cell's (or its merged area's) rectangle
  Rect animated;       // the last range's animated rectangle
  std::function<Rect(core::addr::CellRef)> cell_rect;
};
std::vector<Rect> selection_fill_rects(const FillInput& in);
// One rectangle per (vertical span, horizontal span) pair, vertical spans outermost.
std::vector<Rect> pane_rects(std::span<const std::pair<float, float>> horizontal,
                             std::span<const std::pair<float, float>> vertical);
// A1 texts of the whole-column ranges and "first:last" of the whole-row ranges.
std::vector<std::string> whole_line_texts(std::span<const RangeRef> ranges);
// The selected values of an AutoFilter list, without "(Blanks)".
std::vector<std::string> selected_filter_values(std::span<const std::pair<std::string, bool>> values);
// The page objects of a JSON list whose "sheet" text is the sheet's name, in order;
// the caller converts each and skips the ones it rejects.
std::vector<const nlohmann::json*> pages_of_sheet(const nlohmann::json& pages, std::string_view sheet);

// F4: the next anchoring of one reference piece (A1 → $A$1 → A$1 → $A1 → A1).
std::string cycle_anchor(std::string_view piece);
// The whole reference: each ":"-piece cycled.
std::string cycle_reference(std::string_view ref);
// The "name" texts of the engine's function list.
std::vector<std::string> function_names(const nlohmann::json& list);
std::vector<std::string> name_box_names(const model::workbook::Workbook& wb);
// At most `limit` names starting with `prefix`, in order.
std::vector<std::string> completion_candidates(std::span<const std::string> names, std::string_view prefix,
                                               std::size_t limit);
struct RefSpan {
  std::size_t start = 0, end = 0;
  std::size_t colour = 0;
};
std::vector<RefSpan> reference_colour_spans(std::span<const RefSpan> spans, std::size_t text_len);

// The Remove Duplicates column field as a list of upper-cased, trimmed texts; nothing
// for a blank field.
std::optional<std::vector<std::string>> column_list(std::string_view text);
// Text elements of a JSON list: skipping the others, or with "" in their place.
std::vector<std::string> text_elements(const nlohmann::json& list, bool keep_positions);

// Positions of the options whose lower-case text contains `typed_lower`.
std::vector<std::size_t> combo_matches(std::span<const std::string> options, std::string_view typed_lower);

struct KeytipEntry {
  enum class Kind { Tab, Command, Dialog, Placeholder, Open, Group };
  std::string keys;
  Kind kind = Kind::Command;
  std::string target;
  std::string args;  // the arguments as JSON text; empty means {}
};
std::vector<std::string> keytip_sequences_for(std::span<const KeytipEntry> table, std::string_view control);
// Sequences strictly longer than `prefix` that start with it.
std::vector<std::string> keytip_extending(std::span<const std::string> sequences, std::string_view prefix);
std::vector<std::string> keytip_of_length(std::span<const std::string> sequences, std::size_t len);

// Undo labels, newest first (the undo list keeps the newest last), at most `count`.
std::vector<std::string> undo_labels(std::span<const engine::HistoryEntry> undo, std::size_t count);

struct TabItem {
  std::size_t index = 0;
  std::string name;
  std::optional<std::array<std::uint8_t, 3>> colour;
  bool active = false;
  friend bool operator==(const TabItem&, const TabItem&) = default;
};
std::vector<TabItem> sheet_tab_items(const model::workbook::Workbook& wb, std::size_t active);

}  // namespace ui::lists
