#pragma once
// Interface state that survives from frame to frame but belongs to no document, kept
// in the toolkit's per-widget memory under fixed keys (never saved), and the other
// edits of the frame's data: mirroring a right-to-left sheet's shapes and taking the
// copies a dialog makes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/platform/memory.h"
#include "ui/platform/painter.h"

namespace ui::memory {

using platform::Memory;

// The fixed keys.
inline constexpr std::string_view kScrollExtent = "extent";
inline constexpr std::string_view kFilterSel = "filter_sel";
inline constexpr std::string_view kFilterSearch = "filter_search";
inline constexpr std::string_view kColorPalette = "__color_palette";
inline constexpr std::string_view kComboState = "__combo_state";
inline constexpr std::string_view kCreditsView = "credits_view";
inline constexpr std::string_view kChartSizeDraft = "tallymor.chart_size_draft";
inline constexpr std::string_view kReply = "reply";
inline constexpr std::string_view kDraft = "draft";
inline constexpr std::string_view kKeytipAnchor = "keytip_anchor";

// The id of `key` under an enclosing widget ("parent/key").
std::string under(std::string_view parent, std::string_view key);
// The id of a key paired with a number or a text ("filter_sel#3").
std::string keyed(std::string_view key, std::uint64_t n);
inline std::string keyed(std::string_view key, std::string_view k) { return Memory::id(key, k); }

// Reads a value; a missing entry or one of another type gives `fallback`.
template <class T>
T read_or(Memory& m, std::string_view id, T fallback) {
  if (T* v = m.get<T>(id)) return *v;
  return fallback;
}
// Reads and removes in one step.
template <class T>
std::optional<T> take(Memory& m, std::string_view id) {
  std::optional<T> out;
  if (T* v = m.get<T>(id)) {
    out = std::move(*v);
    m.remove(id);
  }
  return out;
}

// Text entries (comment replies, committed-field drafts).
std::string read_text(Memory& m, std::string_view id);
void store_text(Memory& m, std::string_view id, std::string text);

// The ribbon's editable combo.
struct ComboState {
  std::string text;
  std::int32_t highlighted = 0;
  bool was_open = false;
  friend bool operator==(const ComboState&, const ComboState&) = default;
};
struct ComboFrame {
  ComboState state;
  bool repaint = false;
  std::vector<std::size_t> rows;  // positions of the matching items
};
// Starts a frame of the combo at `id`: opening clears the filter and highlights the
// current value. Call `end_combo` when the frame is drawn.
ComboFrame begin_combo(Memory& m, std::string_view id, bool open_now, std::span<const std::string> items,
                       std::string_view current);
// The arrows move the highlight through the matching rows, wrapping.
void move_highlight(ComboFrame& f, int delta);
// Enter: the highlighted match, or the typed text trimmed (nothing when blank).
std::optional<std::string> combo_choice(const ComboFrame& f, std::span<const std::string> items);
void end_combo(Memory& m, std::string_view id, const ComboFrame& f);

// The Paste drop-down anchor: true after the key-tip sequences "HV" or "E", false after
// a secondary click or long touch, else what was stored. Stores and returns it.
bool paste_anchor(Memory& m, std::string_view id, std::string_view keytip_sequence, bool secondary_click);

// The chart size draft of the format pane's "Width " and "Height " fields.
struct ChartSizeInput {
  std::uint32_t chart = 0;
  std::pair<float, float> chart_size;
  std::pair<float, float> shown;  // what the fields hold after this frame's typing
  bool focused_or_dragged = false;
  bool edit_ended = false;  // a drag ended or a field lost focus
  bool escape = false;
};
// The sizes the fields show at the start of the frame.
std::pair<float, float> chart_size_shown(Memory& m, std::uint32_t chart, std::pair<float, float> chart_size);
// Ends the frame; gives the size to apply (`chart.set`) when an edit ended without Escape.
std::optional<std::pair<float, float>> chart_size_step(Memory& m, const ChartSizeInput& in);

// The AutoFilter menu's working copy of one column.
using FilterValues = std::vector<std::pair<std::string, bool>>;
struct FilterMenuCopy {
  FilterValues values;
  std::string search;
};
FilterMenuCopy filter_menu_read(Memory& m, std::uint32_t column, const FilterValues& current);
void filter_menu_store(Memory& m, std::uint32_t column, FilterMenuCopy copy);
void filter_menu_close(Memory& m, std::uint32_t column);

// The scroll range a thumb drag began with.
float drag_extent(Memory& m, std::string_view scrollbar_id, float computed, bool drag_started, bool dragging);

// Mirrors the shapes [first, last) about the vertical axis through the middle of
// [left, right]. Shapes inside a text span are moved, not flipped.
struct TextSpan {
  std::size_t first = 0, end = 0;
  float left = 0, right = 0;
};
platform::Shape mirror_shape(const platform::Shape& s, float axis_sum);
void mirror_painted(platform::Painter& p, std::size_t first, std::size_t last, float left, float right,
                    std::span<const TextSpan> spans);

}  // namespace ui::memory
