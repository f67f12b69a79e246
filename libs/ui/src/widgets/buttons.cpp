/*
 * Draws the ribbon's kinds of button on an Area. A button first works out its size, then takes its
 * rectangle and pointer state, and paints the background before the icon and label so that these
 * lie on top. The untranslated hover text serves as the key of the widget's id, so buttons in one
 * area need different hover texts, and a change of language leaves the ids alone.
 */
#include "ui/widgets/buttons.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ui/theme.h"

namespace ui::widgets {
namespace {

using theme::Tokens;

void background(Area& area, const Response& r, const Tokens& t, float radius) {
  // A held button is hovered too, so held is tested first. At rest nothing is painted and the
  // surface behind shows through.
  if (r.held)
    area.painter.rect_filled(r.rect, t.pressed, radius);
  else if (r.hovered)
    area.painter.rect_filled(r.rect, t.hover, radius);
}

// The lines are views into s, which must outlive them. Empty text gives one empty line, and text
// ending in a newline gives an empty last line.
std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    auto nl = s.find('\n', start);
    out.push_back(s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// A one-line text with its left end at x, centred vertically on cy.
void label_at(Area& area, std::string_view text, float x, float cy, float size, Color c, float width) {
  area.painter.text({x, cy - size / 2}, std::string(text), size, c, width, "ui");
}

}  // namespace

Response big_button(Area& area, Icon icon, std::string_view label, std::string_view hover, bool with_arrow) {
  const Tokens& t = Tokens::get();
  auto lines = split_lines(area.tr(label));
  std::vector<float> widths;
  widths.reserve(lines.size());
  float content = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    widths.push_back(area.measure(lines[i], "ui", kBigLabelSize));
    float w = widths.back() + (with_arrow && i + 1 == lines.size() ? 14.0f : 0.0f);
    content = std::max(content, w);
  }
  Response r = area.allocate({std::max(content + 12, 44.0f), 72}, Sense::Click, hover);
  background(area, r, t, 5);
  float cx = centre(r.rect).x;
  icons::paint(area.painter, square_at({cx, r.rect.min.y + 21}, 30), icon, t.text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bool last = i + 1 == lines.size();
    float cy = r.rect.min.y + 46 + 13 * static_cast<float>(i);
    // The same 14 points are added again here, so the last line and its arrow are centred together
    // as one piece.
    float span = widths[i] + (with_arrow && last ? 14.0f : 0.0f);
    float left = cx - span / 2;
    if (!lines[i].empty()) label_at(area, lines[i], left, cy, kBigLabelSize, t.text, widths[i]);
    // This does not depend on the line having text: a label that ends in a newline gets its arrow
    // on a line of its own.
    if (with_arrow && last) {
      float right = left + widths[i] + 14;
      icons::paint(area.painter, Rect{{right - 10, cy + 1 - 5}, {right, cy + 1 + 5}}, Icon::ChevronDown, t.muted);
    }
  }
  r.hover_text = area.tr(hover);
  return r;
}

Response small_button(Area& area, Icon icon, std::string_view label, std::string_view hover, bool with_arrow) {
  const Tokens& t = Tokens::get();
  std::string_view text = area.tr(label);
  float text_w = text.empty() ? 0 : area.measure(text, "ui", kSmallLabelSize);
  // The first 24 points hold the icon, centred 12 in, and 6 follow the text. A label 30 wide with
  // an arrow takes 30 + 6 + 24 + 12 = 72.
  float w = text.empty() ? 24 : text_w + 6 + 24;
  if (with_arrow) w += 12;
  Response r = area.allocate({w, 23}, Sense::Click, hover);
  background(area, r, t, 4);
  float cy = centre(r.rect).y;
  icons::paint(area.painter, square_at({r.rect.min.x + 12, cy}, 16), icon, t.text);
  if (!text.empty()) label_at(area, text, r.rect.min.x + 24, cy, kSmallLabelSize, t.text, text_w);
  if (with_arrow) icons::paint(area.painter, square_at({r.rect.max.x - 7, cy + 1}, 10), Icon::ChevronDown, t.muted);
  r.hover_text = area.tr(hover);
  return r;
}

Response icon_button(Area& area, Vec2 size, Icon icon, Color icon_colour, std::string_view hover) {
  const Tokens& t = Tokens::get();
  Response r = area.allocate(size, Sense::Click, hover);
  background(area, r, t, 4);
  icons::paint(area.painter, square_at(centre(r.rect), 16), icon, icon_colour);
  r.hover_text = area.tr(hover);
  return r;
}

Response toggle_button(Area& area, Icon icon, bool on, std::string_view hover) {
  const Tokens& t = Tokens::get();
  Response r = area.allocate({26, 24}, Sense::Click, hover);
  // The on state is the caller's: a click is reported in the response and changes nothing here.
  // While on, hovering makes no difference to the look.
  if (on) {
    area.painter.rect_filled(r.rect, t.pressed, 4);
    area.painter.rect_stroke(shrink(r.rect, 0.5f), {1, t.separator}, 4);
  } else if (r.hovered) {
    area.painter.rect_filled(r.rect, t.hover, 4);
  }
  icons::paint(area.painter, square_at(centre(r.rect), 16), icon, t.text);
  r.hover_text = area.tr(hover);
  return r;
}

std::pair<bool, Response> split_button(Area& area, Icon icon, std::optional<Color> bar, std::string_view hover) {
  const Tokens& t = Tokens::get();
  // The whole takes the space but senses hovering alone, so it reports no click; the two parts
  // laid over it do.
  Response whole = area.allocate({38, 24}, Sense::Hover, hover);
  const Rect& o = whole.rect;
  // This is the id the whole was given; the suffixes keep the two parts apart from it and from
  // each other.
  std::string base = area.child_id(hover);
  Response main = area.interact({o.min, {o.min.x + 25, o.max.y}}, Sense::Click, base + "/main");
  Response arrow = area.interact({{o.min.x + 25, o.min.y}, o.max}, Sense::Click, base + "/arrow");
  // Hovering either part lights both, and the line at 25 then shows where the 38 points are
  // divided.
  if (main.hovered || arrow.hovered) {
    area.painter.rect_filled(o, t.hover, 4);
    area.painter.line({o.min.x + 25, o.min.y + 3}, {o.min.x + 25, o.max.y - 3}, {1, t.separator});
  }
  icons::paint(area.painter, square_at({o.min.x + 12.5f, o.min.y + 10}, 16), icon, t.text);
  if (bar) area.painter.rect_filled({{o.min.x + 4, o.min.y + 19}, {o.min.x + 21, o.min.y + 22}}, *bar, 0);
  icons::paint(area.painter, square_at(centre(arrow.rect), 10), Icon::ChevronDown, t.muted);
  main.hover_text = area.tr(hover);
  // Of the main part just the click is handed back; the arrow's full response carries its
  // rectangle and id as well.
  return {main.clicked, std::move(arrow)};
}

}  // namespace ui::widgets
