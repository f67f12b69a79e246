/*
 * Draws the Review tab by splitting review_controls() around the Protect Sheet row, whose label
 * and dialog depend on the session. The stretches on either side go through kit::table, and a
 * callback handles the special buttons there.
 */
#include <nlohmann/json.hpp>

#include "ui/sheet_app.h"
#include "tab_kit.h"

namespace ui::ribbon {

using widgets::Area;
using widgets::Response;

void review(SheetApp& app, Area& area) {
  const auto [protect_label, protect_dialog] = protect_sheet(app.session);
  // Taken before drawing, so the outline and the toggle's arguments both use the state from before
  // the click.
  const bool shown = app.session.show_comments;
  for (std::size_t i = 0; i < review_controls().size();) {
    // Protect Sheet's label follows the sheet; the rest of the table draws as written.
    const Control& c = review_controls()[i];
    if (c.id == "review.protectSheet") {
      Response r = kit::button(app, area, c, protect_label);
      if (r.clicked) app.open_dialog(protect_dialog, nlohmann::json::object());
      ++i;
      continue;
    }
    // With Protect Sheet at index 5, the first pass covers 0 to 4 and a later one starts at 6. Row
    // i is known not to be Protect Sheet, so j ends past i and the loop moves on.
    std::size_t j = i;
    while (j < review_controls().size() && review_controls()[j].id != "review.protectSheet") ++j;
    kit::table(app, area, review_controls().subspan(i, j - i), [&](const Control& x, const Response* r) {
      if (!r) return;
      if (x.id == "review.commentsPane") {
        if (r->clicked) app.task_pane = "comments";
      } else if (x.id == "review.previousComment" || x.id == "review.nextComment") {
        if (r->clicked) {
          app.run_or_alert(x.id, nlohmann::json::object());
          app.grid_input.reveal = true;
        }
      } else if (x.id == "review.showComments") {
        if (shown) kit::outline(area, r->rect, 2, true);
        if (r->clicked) {
          app.run_or_alert("review.showComments", nlohmann::json::parse(comments_toggle_args(shown)));
          // Read from the session again, since shown still holds the old value. The task pane is
          // closed when comments have just been turned on.
          if (app.session.show_comments) app.task_pane.reset();
        }
      } else if (x.id == "review.protectWorkbook") {
        if (r->clicked) kit::act(app, protect_workbook(app.session));
      }
    });
    i = j;
  }
}

}  // namespace ui::ribbon
