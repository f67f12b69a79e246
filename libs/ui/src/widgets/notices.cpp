/*
 * Draws the notice bar, the modal message box and the toast. The caller holds each one as an
 * optional: when it is empty nothing is drawn, and the function that draws it clears it once it is
 * dismissed or, for a toast, has outlived its time. The box also removes its keys from the frame's
 * input, and a helper can clear typing and clipboard events from the input beforehand. Buttons go
 * through one shared helper, which reports them by id for scripts.
 */
#include "ui/widgets/notices.h"

#include <algorithm>

#include "core/text.h"
#include "ui/platform/text_layout.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/widgets/accessible.h"
#include "ui/widgets/buttons.h"

namespace ui::widgets {
namespace {

constexpr float kLabelSize = 12.5f;

// A plain text button: label with 8 points either side, 22 high.
Response text_button(Area& area, Rect r, std::string_view label, const std::string& id) {
  const auto& t = theme::Tokens::get();
  Response resp = area.interact(r, Sense::Click, id);
  area.painter.rect_filled(r, resp.held ? t.pressed : resp.hovered ? t.hover : t.pane, 4);
  area.painter.rect_stroke(shrink(r, 0.5f), {1, t.border}, 4);
  // The width is needed to centre the label, since text is painted from its left end.
  float w = area.measure(label, "ui", kLabelSize);
  Vec2 c = centre(r);
  area.painter.text({c.x - w / 2, c.y - kLabelSize / 2}, std::string(label), kLabelSize, t.text, w);
  // Reported as drawn, so a script can find and press it.
  report(area.memory, id, Accessible{Role::Button, std::string(core::text::trim(label)), true, std::nullopt}, r);
  return resp;
}

}  // namespace

// Gives the second string of the action in the frame its button is clicked. That click leaves the
// notice in place; the dismiss button is what clears it.
std::optional<std::string> notice_bar(Area& area, std::optional<Notice>& notice, float width) {
  if (!notice) return std::nullopt;
  const Notice n = *notice;
  const auto& t = theme::Tokens::get();
  const Color fill = n.warning ? t.warning_fill : t.info_fill;
  const Color outline = n.warning ? t.warning_border : t.info_border;

  std::optional<float> action_w;
  // 8 points either side of the label.
  if (n.action) action_w = area.measure(n.action->first, "ui", kLabelSize) + 16;
  const float height = notice_bar_height(n);
  const Vec2 top = area.cursor;
  const Rect panel{top, {top.x + width, top.y + height}};
  area.painter.rect_filled(panel, fill, 0);
  area.painter.rect_stroke(shrink(panel, 0.5f), {1, outline}, 0);

  const float cy = top.y + height / 2;
  float x = top.x + 12;
  icons::paint(area.painter, square_at({x + 8, cy}, 16), n.warning ? Icon::Lock : Icon::Note, outline);
  x += 16 + 6;
  float text_w = area.measure(n.text, "ui", kLabelSize);
  area.painter.text({x, cy - kLabelSize / 2}, n.text, kLabelSize, t.text, text_w);

  // Right end, from right to left: dismiss, then the action.
  float right = panel.max.x - 12;
  // A separate Area with its own cursor, so placing the icon button does not move the caller's
  // cursor. Its id prefix sets the button apart from others in the caller's area.
  Area row{area.painter, area.memory, area.input, area.pointer, {right - 20, cy - 10}, 0, area.child_id("notice_bar"),
           area.clip, area.measure};
  Response dismiss = icon_button(row, {20, 20}, Icon::Close, t.muted, "Dismiss");
  // The button and a gap of 4. With the panel ending at 800, dismiss spans 768 to 788 and the
  // action ends at 764.
  right -= 20 + 4;
  std::optional<std::string> open;
  if (n.action && action_w) {
    Rect r{{right - *action_w, cy - 11}, {right, cy + 11}};
    if (text_button(area, r, n.action->first, area.child_id("notice_bar/action")).clicked) open = n.action->second;
  }
  // Whatever the caller lays out next starts at the left edge, just below the bar.
  area.cursor = {top.x, panel.max.y};
  if (dismiss.clicked) notice.reset();
  return open;
}

// As high as the tallest button on the bar: 22 for the action, 20 for dismiss alone.
float notice_bar_height(const Notice& notice) noexcept { return notice.action ? 22.0f : 20.0f; }

// True in the frame the box closes. accepted is set to true only when the first button of a
// question is clicked; Cancel, Close, Enter, Escape and the OK of a plain message all leave it
// false.
bool message_box(Area& area, std::optional<MessageBox>& message, Vec2 window_size, bool* accepted) {
  if (accepted) *accepted = false;
  if (!message) return false;
  const auto& t = theme::Tokens::get();
  using namespace platform::key;
  // Modal: its keys leave the frame so nothing behind it acts on them.
  bool keys = false;
  // The consume call stands before the || so that it runs for all three keys; the other way round,
  // the first hit would leave the later ones in the input.
  for (int k : {kEnter, kKeypadEnter, kEscape}) keys = area.input.consume_all_of(k) > 0 || keys;

  // The dimming covers what has been painted so far, so the box has to be drawn after the content
  // it should cover.
  area.painter.rect_filled({{0, 0}, window_size}, Color{0, 0, 0, 100}, 0);
  const float pad = 12;
  // The mark takes a column of 36 and a gap of 10 before the text.
  const float text_w = kMessageBoxWidth - 36 - 10;
  const float body = theme::text_font(theme::TextStyle::Body).size;
  auto measure = [&](std::string_view s) { return area.measure(s, "ui", body); };
  auto laid = platform::layout_text(message->text, text_w, body + 4, measure);
  const float title_h = body + 6;
  // The text block is at least as high as the mark, then come a gap of 8 and buttons of 24. A
  // title of 20 over 18 of text gives 38 + 8 + 24 = 70.
  const float content_h = std::max(36.0f, title_h + laid.height()) + 8 + 24;
  const Vec2 size{kMessageBoxWidth + 2 * pad, content_h + 2 * pad};
  const Vec2 at{(window_size.x - size.x) / 2, (window_size.y - size.y) / 2};
  const Rect box{at, {at.x + size.x, at.y + size.y}};
  area.painter.rect_filled(box, t.pane, 6);
  area.painter.rect_stroke(shrink(box, 0.5f), {1, t.border}, 6);

  const Vec2 c{at.x + pad, at.y + pad};
  area.painter.circle_filled({c.x + 18, c.y + 18}, 16, kMessageMark);
  float bang = area.measure("!", "ui-bold", 20);
  area.painter.text({c.x + 18 - bang / 2, c.y + 18 - 10}, "!", 20, Color::rgb(255, 255, 255), bang);

  const float tx = c.x + 36 + 10;
  area.painter.text({tx, c.y}, message->title, body, t.text, measure(message->title));
  float y = c.y + title_h;
  for (const auto& line : laid.lines) {
    // The layout gives byte ranges into the message text, so the text must not change between
    // layout and drawing.
    std::string_view piece = std::string_view(message->text).substr(line.begin, line.end - line.begin);
    area.painter.text({tx, y}, std::string(piece), body, t.text, line.width);
    y += laid.line_height;
  }
  const bool question = message->confirm_quit || message->confirm_open.has_value() ||
                        message->confirm_replace.has_value() || message->save_copy_of.has_value();
  // The first match decides the label, so quitting outranks the others if several are set. The
  // spaces around OK widen its button and are trimmed from the reported label.
  const std::string_view first = !question                  ? "  OK  "
                                 : message->confirm_quit     ? "Discard"
                                 : message->confirm_open     ? "Open"
                                 : message->save_copy_of     ? "Save a Copy\u2026"
                                                             : "Replace";
  const std::string_view second = message->save_copy_of ? "Close" : "Cancel";
  const float first_w = measure(first) + 16;
  float right = box.max.x - pad;
  bool cancel = false;
  // Buttons are placed from the right: the second one takes the corner and pushes the first to its
  // left. A plain message has just the first.
  if (question) {
    const float cancel_w = measure(second) + 16;
    const Rect r{{right - cancel_w, box.max.y - pad - 24}, {right, box.max.y - pad}};
    cancel = text_button(area, r, second, "message_box/cancel").clicked;
    right -= cancel_w + 8;
  }
  const Rect ok{{right - first_w, box.max.y - pad - 24}, {right, box.max.y - pad}};
  bool clicked = text_button(area, ok, first, "message_box/ok").clicked;
  if (clicked || cancel || keys) {
    // Read before the reset, and from the click alone, so that a key press can close a question
    // but not agree to it.
    if (accepted) *accepted = question && clicked;
    message.reset();
    return true;
  }
  return false;
}

// Removes key presses, text, paste, cut and copy from the input and returns just the Enter, keypad
// Enter and Escape presses. message_box looks for these in area.input, so the caller has to put
// them back there before drawing the box.
std::vector<platform::Event> take_message_box_keys(platform::FrameInput& input) {
  using namespace platform::key;
  std::vector<platform::Event> taken = input.take_if([](const platform::Event& e) {
    // Key releases stay in the input.
    if (const auto* k = std::get_if<platform::KeyEvent>(&e)) return k->pressed;
    return std::holds_alternative<platform::TextEvent>(e) || std::holds_alternative<platform::PasteEvent>(e) ||
           std::holds_alternative<platform::CutEvent>(e) || std::holds_alternative<platform::CopyEvent>(e);
  });
  std::erase_if(taken, [](const platform::Event& e) {
    const auto* k = std::get_if<platform::KeyEvent>(&e);
    return !k || (k->key != kEnter && k->key != kKeypadEnter && k->key != kEscape);
  });
  return taken;
}

std::optional<double> toast(Area& area, std::optional<Toast>& current, std::optional<Rect> grid, double now_ms) {
  if (!current) return std::nullopt;
  // The second member is the time the toast began, on the same clock as now_ms; a negative now_ms
  // counts as 0.
  double age = std::max(0.0, now_ms) - current->second;
  if (age > kToastLifeMs) {
    current.reset();
    return std::nullopt;
  }
  // Tested after the age, so a toast also runs out while there is no grid to show it on.
  if (!grid) return std::nullopt;
  const auto& t = theme::Tokens::get();
  const float body = theme::text_font(theme::TextStyle::Body).size;
  auto measure = [&](std::string_view s) { return area.measure(s, "ui", body); };
  auto laid = platform::layout_text(current->first, 320, body + 4, measure);
  // Half the wrapping width of 320 left of the grid's middle: a grid from 0 to 1000 puts the left
  // edge at 340.
  const Vec2 at{(grid->min.x + grid->max.x) / 2 - 160, grid->max.y - 48};
  const Rect frame{at, {at.x + laid.width + 16, at.y + laid.height() + 12}};
  area.painter.rect_filled(frame, t.pane, 4);
  area.painter.rect_stroke(shrink(frame, 0.5f), {1, t.border}, 4);
  float y = at.y + 6;
  for (const auto& line : laid.lines) {
    area.painter.text({at.x + 8, y}, current->first.substr(line.begin, line.end - line.begin), body, t.text,
                      line.width);
    y += laid.line_height;
  }
  return kToastRepaintMs;
}

}  // namespace ui::widgets
