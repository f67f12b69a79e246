/*
 * Turns control table rows into drawn buttons and carries out what they ask for. The function
 * table is the main path: it walks the rows, draws through button, then hands the Response to
 * menu, to the tab's special callback or to act. Tabs with layouts of their own call the same
 * helpers directly. No state is kept here between calls; key tip input, the inspection record and
 * the session live in the SheetApp that is passed in.
 */
#include "tab_kit.h"

#include <nlohmann/json.hpp>

#include "ui/ribbon/keytip_table.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/widgets/buttons.h"

namespace ui::ribbon::kit {

namespace kt = keytips::keytip_table;
using widgets::Area;
using widgets::Response;

void act(SheetApp& app, const Action& a) {
  if (a.kind == Action::Kind::None) return;
  // The false turns parse exceptions off, so malformed text comes back as a discarded value, which
  // the next line replaces with an empty object. The command or dialog then still runs, without
  // arguments.
  nlohmann::json args = nlohmann::json::parse(a.args, nullptr, false);
  if (args.is_discarded()) args = nlohmann::json::object();
  if (a.kind == Action::Kind::Dialog)
    app.open_dialog(a.id, args);
  else
    app.run_or_alert(a.id, args);
}

Response button(SheetApp& app, Area& area, const Control& c) { return button(app, area, c, c.label); }

Response button(SheetApp& app, Area& area, const Control& c, std::string_view label) {
  // Kinds other than Big are drawn small, so separators have to be filtered out by the caller.
  Response r = c.kind == Ctl::Big ? widgets::big_button(area, c.icon, label, c.tooltip, c.arrow)
                                  : widgets::small_button(area, c.icon, label, c.tooltip, c.arrow);
  const std::vector<std::string> ids = badge_ids(c);
  // The first badge id also names the control for inspection; a control without badge ids goes by
  // its own id.
  const std::string inspect_id = ids.empty() ? std::string(c.id) : ids.front();
  const std::string* typed = app.keytips.typed();
  std::optional<std::string> badge;
  std::vector<std::string> extra;
  // Badges are worked out once key tip entry has begun, and typed narrows them to what has been
  // entered so far.
  if (typed && !typed->empty()) {
    if (c.badge == Badge::Own && !ids.empty())
      badge = kt::control_badge(*typed, ids.front(), app.keytip_table);
    else if (c.badge == Badge::Anchor)
      badge = kt::anchor_badge(*typed, ids, app.keytip_table);
    else if (c.badge == Badge::Group) {
      // A group can yield several badges. The first becomes the button's own and the rest stay in
      // extra: three results give one badge and two extras.
      extra = kt::group_extension(*typed, ids, app.keytip_table);
      if (!extra.empty()) {
        badge = extra.front();
        extra.erase(extra.begin());
      }
    }
  }
  // A control without a badge must not fall back on the table's badge for its id.
  control(app, r, inspect_id, badge ? badge : std::optional<std::string>(std::string()));
  // Extras are centred on the bottom edge: a button from x 10 to 50 gets them at 30.
  for (const std::string& s : extra) keytip(app, s, (r.rect.min.x + r.rect.max.x) / 2, r.rect.max.y);
  return r;
}

void outline(Area& area, const widgets::Rect& r, float width, bool accent) {
  const theme::Tokens& t = theme::Tokens::get();
  // Insetting by half the width keeps a stroke centred on the path inside the button. With width
  // 2, a rect from 0 to 40 is stroked along 1 to 39.
  const float in = width / 2;
  area.painter.rect_stroke(widgets::Rect{{r.min.x + in, r.min.y + in}, {r.max.x - in, r.max.y - in}},
                           {width, accent ? t.accent : t.separator}, 5);
}

std::pair<Response, bool> check_box(SheetApp&, Area& area, std::string_view id, std::string_view label, bool checked, bool enabled) {
  const theme::Tokens& t = theme::Tokens::get();
  std::string_view text = area.tr(label);
  const float tw = area.measure(text, "ui", 12.5f);
  // A disabled box senses hover alone, so it takes no click. The 24 extra points hold the box and
  // its gap, as the label starts 22 in.
  Response r = area.allocate({tw + 24, 20}, enabled ? widgets::Sense::Click : widgets::Sense::Hover, id);
  const float cy = widgets::centre(r.rect).y;
  // A 14 × 14 box centred vertically: in a row from 100 to 120 it spans 103 to 117.
  widgets::Rect box{{r.rect.min.x + 2, cy - 7}, {r.rect.min.x + 16, cy + 7}};
  platform::Color ink = enabled ? t.text : t.faint;
  if (checked) {
    // A white tick, 2 wide, on the deep green of primary buttons: it reads in both looks.
    area.painter.rect_filled(box, enabled ? theme::primary_fill(t) : t.faint, 3);
    const float x = box.min.x, y = box.min.y;
    area.painter.path({{x + 3, y + 7.2f}, {x + 5.8f, y + 10}, {x + 11, y + 4}}, false, platform::Color{0, 0, 0, 0},
                      {2, t.sheet});
  } else {
    if (enabled && r.hovered) area.painter.rect_filled(box, t.hover, 3);
    area.painter.rect_stroke(box, {1, enabled ? t.input_border : t.faint}, 3);
  }
  area.painter.text({r.rect.min.x + 22, cy - 12.5f / 2}, std::string(text), 12.5f, ink, tw, "ui");
  // The new state is not stored here. The caller gets the change and has to apply the opposite of
  // checked itself, or the next frame shows the old state again.
  const bool changed = enabled && r.clicked;
  return {std::move(r), changed};
}

void caption(Area& area, std::string_view text, bool translate, float size, bool dim) {
  const theme::Tokens& t = theme::Tokens::get();
  // Measuring and painting both use this text, so the width fits the translated caption.
  std::string_view s = translate ? area.tr(text) : text;
  const float w = area.measure(s, "ui", size);
  Response r = area.allocate({w, size + 6}, widgets::Sense::Hover);
  area.painter.text({r.rect.min.x, r.rect.min.y + 3}, std::string(s), size, dim ? t.muted : t.text, w, "ui");
}

// The popup id derives from the control id, so ids must differ between menus. This has to run on
// frames without a click as well, since dropdown receives the click as a flag.
void menu(SheetApp& app, Area& area, const Control& c, const Response& r, bool open_now) {
  menu_dropdown(app, area, {std::string(c.id) + "/popup", r.rect, r.clicked, open_now, false, std::nullopt},
                menu_rows(c.id));
}

void table(SheetApp& app, Area& area, std::span<const Control> cs, const Special& special) {
  // There is no step in the loop header: separators and single controls advance i by one, a column
  // by its whole run.
  for (std::size_t i = 0; i < cs.size();) {
    const Control& c = cs[i];
    if (c.kind == Ctl::Sep) {
      sep(area);
      ++i;
      continue;
    }
    const auto one = [&](const Control& x) {
      // Placeholders: a Special small control with no tooltip is a group the tab lays out.
      if (x.act == Act::Special && x.kind == Ctl::Small && x.tooltip.empty()) {
        special(x, nullptr);
        return;
      }
      Response r = button(app, area, x);
      if (x.act == Act::Menu)
        menu(app, area, x, r);
      else if (x.act == Act::Special)
        special(x, &r);
      else if (r.clicked)
        act(app, control_action(x));
    };
    // Column 0 marks a control that stands alone.
    if (!c.column) {
      one(c);
      ++i;
      continue;
    }
    Column col(area, 2);
    const std::uint8_t n = c.column;
    // Neighbouring rows with the same column number share one column. Numbers 1, 1, 1, 2, 0 give a
    // column of three, a column of one, then a single control. Rows of one column must therefore
    // be adjacent in the table.
    for (; i < cs.size() && cs[i].column == n; ++i) {
      col.row(23);
      one(cs[i]);
    }
    col.end();
  }
}

}  // namespace ui::ribbon::kit
