#pragma once
// One-line fields whose typed text is a draft: it reaches the caller once, when the
// field loses keyboard focus without Escape. A field selects its whole text as it takes
// the keyboard and takes the editing keys of every text box (caret, selection, clipboard,
// undo).
#include <optional>
#include <string>
#include <string_view>

#include "ui/widgets/area.h"

namespace ui::widgets {

inline constexpr float kDefaultFieldWidth = 150;
inline constexpr float kFieldHeight = 22;

// The memory key of the focused text field of the window.
inline constexpr std::string_view kFocusKey = "__focus";
// The memory key of the flag "a dialog or message box holds the keyboard": a field that
// has the focus then lets go of it as a click elsewhere would, and none takes it.
inline constexpr std::string_view kModalKey = "__modal";
// The memory key of the flag "a menu shortcut waits for the keyboard": the focused field
// lets go of it in this frame, as a click elsewhere would, before the shortcut acts.
inline constexpr std::string_view kLetGoKey = "__let_go";
// The memory key of a field's draft.
std::string draft_key(std::string_view field_id);

// Shows the field editing the draft (or `current` when there is none). Returns the
// draft in the frame the field loses focus without Escape, nothing otherwise.
std::optional<std::string> committed_text(Area& area, std::string_view field_id, std::string_view current,
                                          std::optional<float> width = std::nullopt);

}  // namespace ui::widgets
