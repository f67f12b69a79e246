#pragma once
// Labels drawn from data (number formats, cell values, column headers, names, file and
// sheet names) through the toolkit's own widgets. The toolkit reads "##" in a label as the start of the widget's
// id and hides the rest, so "#,##0" would show as "#,". These give such a label a hidden
// id and draw its text as it is; other labels go to the toolkit unchanged.
#include <string>
#include <string_view>

namespace ui::data_label {

// True when the toolkit would hide part of `text`.
bool hides_text(std::string_view text) noexcept;
// The id label for `text` when it is drawn apart from its widget: nothing of it shown by
// the toolkit, different texts keeping different ids.
std::string id_for(std::string_view text);

// Texts laid out by the toolkit and drawn as the grid draws text (shaped, in the faces
// the family's fallbacks and the machine give each character), so that every letter the
// grid shows shows here too. `text` is the toolkit's unformatted text, `text_wrapped` its
// text wrapped at the wrap position.
void text(std::string_view text);
void text_wrapped(std::string_view text);

// The toolkit's button, selectable and check box with a data label; width or height 0
// fits the text (a selectable of width 0 spans the row, as the toolkit's does).
bool button(std::string_view text, float width = 0, float height = 0);
bool selectable(std::string_view text, bool selected, float width = 0, float height = 0, int flags = 0);
bool checkbox(std::string_view text, bool* value);
// The tooltip of the item hovered: its shortcuts named by this platform's keys, its text
// drawn as a data label is.
void tooltip(std::string_view text);

}  // namespace ui::data_label
