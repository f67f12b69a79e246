/*
 * Works out what the task pane shows without drawing anything: which pane is up, its width, the
 * comment cards in view and the rows made from command results. A pane name and the comments flag
 * compete for the one pane; decide settles them into commands and a name to keep, and shown gives
 * the name precedence. Card heights come from line counts and feed visible_cards, so whatever
 * draws a card must use the same metrics and line order. Only splitter_step keeps state between
 * calls, in the platform memory.
 */
#include "ui/panes/panes.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/addr.h"
#include "formula/printer.h"
#include "model/features.h"
#include "model/sheet.h"
#include "ui/platform/memory.h"
#include "ui/toolkit_memory.h"

namespace ui::panes {

using nlohmann::json;

namespace panes_detail {

// A non-object, a missing key and a value that is not a string all give an empty string, so an odd
// entry in a result does not throw.
std::string text_member(const json& o, const char* key) {
  if (!o.is_object()) return {};
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace panes_detail

// "comments" is never kept as a name: it is turned into the flag and cleared. Any other name wins
// over the flag, so "watch" with comments on yields a switch-off command and keeps "watch".
Decision decide(std::optional<std::string> name, bool show_comments) {
  Decision d;
  if (name && *name == "comments") {
    name.reset();
    d.commands.push_back({"review.showComments", true});
    show_comments = true;
  } else if (name && show_comments) {
    d.commands.push_back({"review.showComments", false});
    show_comments = false;
  }
  // Must come before the move below, which empties the name.
  d.shown = shown(name, show_comments);
  d.name = std::move(name);
  return d;
}

std::optional<std::string> shown(const std::optional<std::string>& name, bool show_comments) {
  if (name) return name;
  if (show_comments) return std::string("comments");
  return std::nullopt;
}

// Only the comments pane depends on a flag outside the name, so only it needs a command to close.
std::vector<Command> close_commands(std::string_view shown) {
  if (shown == "comments") return {{"review.showComments", false}};
  return {};
}

std::string_view title(std::string_view name) noexcept {
  if (name == "comments") return "Comments";
  if (name == "watch") return "Watch Window";
  if (name == "selection") return "Selection";
  if (name == "formatChart") return "Format Chart Area";
  return {};
}

float clamp_width(float wanted, float window_width) noexcept {
  // The grid keeps some room when the window allows it; the pane never gets narrower than its minimum.
  constexpr float kGridRoom = 160;
  if (window_width <= 0) return std::max(wanted, kMinWidth);  // before the first frame
  // The upper bound is held at kMinWidth or more because std::clamp needs low <= high. A window
  // 1000 wide gives 840, unless the minimum is larger.
  float most = std::max(kMinWidth, window_width - kGridRoom);
  return std::clamp(wanted, kMinWidth, most);
}

namespace panes_detail {
struct SplitterDrag {
  float start_x = 0;
  float start_width = 0;
};
constexpr std::string_view kSplitterKey = "task_pane/splitter";
}  // namespace panes_detail

// Measures from the press, not from the last frame, so clamping never builds up an offset. Pressed
// at x 700 with width 300, a pointer at 650 gives 350 before clamping. Releasing the button
// forgets the drag and keeps the width.
float splitter_step(platform::Memory& memory, const widgets::Pointer& pointer, platform::Rect grip, float width,
                    float window_width) {
  using panes_detail::SplitterDrag;
  auto* drag = memory.get<SplitterDrag>(panes_detail::kSplitterKey);
  if (!pointer.down) {
    if (drag) memory.remove(panes_detail::kSplitterKey);
    return width;
  }
  if (!drag) {
    // A press that began outside the grip never starts a drag, even if the pointer crosses the
    // grip later.
    if (!pointer.press_pos || !grip.contains(*pointer.press_pos)) return width;
    memory.insert(panes_detail::kSplitterKey, SplitterDrag{pointer.press_pos->x, width});
    drag = memory.get<SplitterDrag>(panes_detail::kSplitterKey);
  }
  if (!pointer.pos) return width;
  return clamp_width(drag->start_width + (drag->start_x - pointer.pos->x), window_width);
}

// One header line, one for the text even when empty, one per line break and one per reply: "a\nb"
// with two replies makes 5.
std::size_t card_lines(const model::features::Comment& c) noexcept {
  return 1 + 1 + static_cast<std::size_t>(std::ranges::count(c.text, '\n')) + c.replies.size();
}

float card_height(const model::features::Comment& c, const CardMetrics& m) noexcept {
  const auto lines = static_cast<float>(card_lines(c));
  return 2 * m.padding + lines * m.line + lines * m.spacing + m.row;
}

CardWindow visible_cards(const model::sheet::Sheet& sheet, float top, float bottom, const CardMetrics& m) {
  CardWindow out;
  float y = 0;
  for (const auto& [cell, comment] : sheet.comments) {
    float h = card_height(comment, m);
    // Cards that only touch an edge of the view are left out. Each kept card points into
    // sheet.comments, so it must not outlive that entry.
    if (y + h > top && y < bottom) out.cards.push_back({y, Card{cell.a1(), &comment}});
    y += h + m.gap;
  }
  out.total = y;
  return out;
}

std::string reply_line(std::string_view author, std::string_view text) {
  std::string s = "\xE2\x86\xB3 ";
  s += author;
  s += ": ";
  s += text;
  return s;
}

std::string reply_key(std::string_view address) { return memory::keyed(memory::kReply, address); }

// Losing focus alone does not send; it takes the button, or Enter together with the field's end.
bool reply_sent(bool send_clicked, bool field_deactivated, bool enter_pressed) noexcept {
  return send_clicked || (field_deactivated && enter_pressed);
}

std::vector<WatchRow> watch_rows(const json& list) {
  std::vector<WatchRow> rows;
  if (!list.is_array()) return rows;
  rows.reserve(list.size());
  for (const auto& e : list)
    rows.push_back({panes_detail::text_member(e, "cell"), panes_detail::text_member(e, "value"),
                    panes_detail::text_member(e, "formula")});
  return rows;
}

std::string watch_reference(std::string_view sheet_name, std::uint32_t row, std::uint32_t col) {
  return formula::printer::quote_sheet(sheet_name) + "!" + core::addr::CellRef{row, col}.a1();
}

std::vector<ObjectRow> selection_rows(const json& list) {
  std::vector<ObjectRow> rows;
  if (!list.is_array()) return rows;
  rows.reserve(list.size());
  // Walks backwards, so the last entry of the list becomes the top row.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    ObjectRow r{panes_detail::text_member(*it, "kind"), 0, panes_detail::text_member(*it, "name")};
    if (it->is_object())
      if (auto id = it->find("id"); id != it->end()) {
        // The unsigned test comes first because is_number_integer is true for unsigned values too,
        // and a large one would not fit in int64. A missing, negative or non-integer id leaves 0.
        if (id->is_number_unsigned())
          r.id = id->get<std::uint64_t>();
        else if (id->is_number_integer() && id->get<std::int64_t>() >= 0)
          r.id = static_cast<std::uint64_t>(id->get<std::int64_t>());
      }
    rows.push_back(std::move(r));
  }
  return rows;
}

json object_params(const ObjectRow& row) { return json{{"kind", row.kind}, {"id", row.id}}; }

}  // namespace ui::panes
