#pragma once
// The right-hand task pane: which pane shows (Comments, Watch Window, Selection, Format
// Chart), its width, and what each pane's body is made of. The decisions are plain
// functions so they test without a window; `show` draws them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ui/frame.h"

namespace model::features {
struct Comment;
}
namespace model::sheet {
class Sheet;
}
namespace ui {
class SheetApp;
}
namespace ui::platform {
class Memory;
class Window;
}

namespace ui::panes {

inline constexpr float kDefaultWidth = 300;
inline constexpr float kMinWidth = 96;
inline constexpr float kMargin = 10;
inline constexpr float kHeaderHeight = 26;
inline constexpr float kSplitter = 5;  // the grip along the pane's left edge

// One command the frame runs through `run_or_alert` before the pane draws.
struct Command {
  std::string id;
  bool on = false;  // `review.showComments`'s "on"
  friend bool operator==(const Command&, const Command&) = default;
};

// What the frame settles before drawing: the pane name as it is left, the commands to
// run, and the pane to show (none: no panel at all).
struct Decision {
  std::optional<std::string> name;
  std::vector<Command> commands;
  std::optional<std::string> shown;
};
// A "comments" name becomes the show-comments flag; any other name beats the Comments pane.
Decision decide(std::optional<std::string> name, bool show_comments);
// The pane shown for a settled name and flag (the name, else "comments" while the flag is on).
std::optional<std::string> shown(const std::optional<std::string>& name, bool show_comments);
// The close button: the commands it runs for the pane shown; the name is then cleared.
std::vector<Command> close_commands(std::string_view shown);
// "Comments", "Watch Window", "Selection", "Format Chart Area"; empty for any other name.
std::string_view title(std::string_view name) noexcept;
// A width the user dragged to: at least `kMinWidth`, and leaving `room` for the grid when it can.
float clamp_width(float wanted, float window_width) noexcept;

// One frame of the splitter on the pane's left edge: a press on `grip` starts a drag
// (kept in `memory`), moving left widens the pane; returns the width for the next frame.
float splitter_step(platform::Memory& memory, const widgets::Pointer& pointer, platform::Rect grip, float width,
                    float window_width);

// ---- Comments -------------------------------------------------------------------

// One card: the comment's cell and the comment as stored.
struct Card {
  std::string address;
  const model::features::Comment* comment = nullptr;
};
// Heights of the parts of a card, in points, for placing cards without drawing them.
struct CardMetrics {
  float line = 17;      // one line of text
  float row = 24;       // the reply row (field and buttons)
  float padding = 8;    // inner margin
  float gap = 6;        // between cards
  float spacing = 4;    // between rows of a card
};
// Lines a card takes before its reply row: header, the comment's lines, one per reply.
std::size_t card_lines(const model::features::Comment& c) noexcept;
// A card's height without the gap after it.
float card_height(const model::features::Comment& c, const CardMetrics& m) noexcept;
// The cards that meet the visible band [top, bottom) of a list starting at 0, with the
// offset of the first one and the list's whole height. Only those cards are copied.
struct CardWindow {
  std::vector<std::pair<float, Card>> cards;  // top of each card and the card
  float total = 0;
};
CardWindow visible_cards(const model::sheet::Sheet& sheet, float top, float bottom, const CardMetrics& m);

// The reply line under a comment: "↳ {author}: {text}".
std::string reply_line(std::string_view author, std::string_view text);
// The memory id of a card's reply draft.
std::string reply_key(std::string_view address);
// Sending a draft: nothing for an empty one; else `send` runs it and the draft is emptied
// only when the reply went through, so a refused reply keeps what was typed.
// Returns whether a reply was attempted.
template <class Send>
bool send_reply(std::string& draft, Send&& send) {
  if (draft.empty()) return false;
  if (send(draft)) draft.clear();
  return true;
}
// Enter sends when the field loses focus in the frame Enter went down.
bool reply_sent(bool send_clicked, bool field_deactivated, bool enter_pressed) noexcept;

// ---- Watch Window -----------------------------------------------------------------

struct WatchRow {
  std::string cell, value, formula;
  friend bool operator==(const WatchRow&, const WatchRow&) = default;
};
// The rows of `formulas.watchWindow`'s answer; not an array gives none, a member that is
// missing or not a text shows empty.
std::vector<WatchRow> watch_rows(const nlohmann::json& list);
// The reference Add Watch sends: the sheet name quoted as formulas need, "!" and the cell.
std::string watch_reference(std::string_view sheet_name, std::uint32_t row, std::uint32_t col);

// ---- Selection pane ---------------------------------------------------------------

struct ObjectRow {
  std::string kind;
  std::uint64_t id = 0;
  std::string name;
  friend bool operator==(const ObjectRow&, const ObjectRow&) = default;
};
// The objects of `arrange.selectionPane`'s answer (bottom first), top of the stack first.
std::vector<ObjectRow> selection_rows(const nlohmann::json& list);
// The parameters of ▲, ▼ and ✕ for one row.
nlohmann::json object_params(const ObjectRow& row);

// ---- Drawing ----------------------------------------------------------------------

// The frame's task pane panel: its width while a pane is decided (running the decision's
// commands first) and what draws it.
frame::SidePanel side_panel();
// The Comments pane's body, drawn with the toolkit inside the pane's scrolling child:
// the cards in view only; reply drafts live in `memory`.
void comments_body(SheetApp& app, platform::Memory& memory);
// Draws the task pane in `rect`: the splitter, header, separator and the pane's body.
void show(SheetApp& app, platform::Window& window, widgets::Area& area, platform::Rect rect);

}  // namespace ui::panes
