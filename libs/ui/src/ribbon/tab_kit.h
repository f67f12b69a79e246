#pragma once
// What the tabs beyond Home share when drawing their control tables: a control with its
// badge, a check box, the "on" outline and carrying out an `Action`.
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <string_view>

#include "ui/ribbon/tab_controls.h"
#include "ui/widgets/area.h"
#include "tabs.h"

namespace ui::ribbon {
// The Header & Footer body over an open edit.
void header_footer_body(SheetApp& app, widgets::Area& area, const HfEditView& edit, const HfEditOps& ops);
}  // namespace ui::ribbon

namespace ui::ribbon::kit {

// Runs a command through `run_or_alert` or opens a dialog; nothing for an empty action.
void act(SheetApp& app, const Action& a);
// Draws a big or small button from its row, records it and paints its badge(s).
widgets::Response button(SheetApp& app, widgets::Area& area, const Control& c);
widgets::Response button(SheetApp& app, widgets::Area& area, const Control& c, std::string_view label);
// The outline of a button that shows an on state.
void outline(widgets::Area& area, const widgets::Rect& r, float width, bool accent);
// A check box with its label, and whether the user changed it (a disabled box never changes).
std::pair<widgets::Response, bool> check_box(SheetApp& app, widgets::Area& area, std::string_view id, std::string_view label, bool checked,
               bool enabled = true);
// A caption drawn as a plain label (translated when `translate`).
void caption(widgets::Area& area, std::string_view text, bool translate, float size = 11.5f, bool dim = true);
// The menu a control opens, drawn as ribbon menu rows.
void menu(SheetApp& app, widgets::Area& area, const Control& c, const widgets::Response& r, bool open_now = false);

// Draws a control table left to right: separators, columns of small buttons, menus, and
// commands and dialogs on a click. `special` draws or handles the Special controls; it
// gets the button already drawn, or none for a control it must draw itself (`drawn`
// false when the row's `label` is a placeholder the tab lays out).
using Special = std::function<void(const Control& c, const widgets::Response* r)>;
void table(SheetApp& app, widgets::Area& area, std::span<const Control> controls, const Special& special);

}  // namespace ui::ribbon::kit
