// The task pane in the window: the frame (splitter, title, close button, separator)
// painted with the widget kit, the bodies drawn with the toolkit in a scrolling child.
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include <imgui.h>

#include "../data_label.h"

#include <nlohmann/json.hpp>

#include "model/features.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/icons.h"
#include "ui/panes/format_chart.h"
#include "ui/panes/panes.h"
#include "ui/platform/fonts.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/toolkit_memory.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/text_field.h"

#include "../dialogs/pages.h"

namespace ui::panes {

using nlohmann::json;
using platform::Color;
using platform::Rect;

namespace panes_show_detail {

// The cards keep their own colours in both looks.
constexpr Color kCardOpen = Color::rgb(0xFF, 0xFF, 0xFF);
constexpr Color kCardResolved = Color::rgb(0xF0, 0xF0, 0xF0);
constexpr Color kCardOutline = Color::rgb(0xD7, 0xD7, 0xD7);
constexpr Color kAuthor = Color::rgb(0x5A, 0x5A, 0x5A);
constexpr Color kResolvedMark = Color::rgb(0x10, 0x7C, 0x41);
constexpr Color kReplyLine = Color::rgb(0x3C, 0x3C, 0x3C);
// The card is white in the dark look too, so its own text stays dark.
constexpr Color kCardText = Color::rgb(0x24, 0x24, 0x24);
constexpr Color kLink = Color::rgb(0x10, 0x7C, 0x41);

ImU32 im(Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }
ImVec4 im4(Color c) { return ImGui::ColorConvertU32ToFloat4(im(c)); }

void need(std::string_view text) {
  if (auto* atlas = platform::FontAtlas::current()) atlas->need_text(text);
}

// The push and the pop hang on the same condition, which keeps ImGui's style stack balanced when
// no colour is given.
void text(std::string_view s, std::optional<Color> colour = std::nullopt) {
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, im4(*colour));
  data_label::text(s);
  if (colour) ImGui::PopStyleColor();
}

// The label is also the ImGui ID, so callers that repeat a label must push an ID of their own
// around it.
bool small_button(const char* label, std::string_view tooltip = {}) {
  need(label);
  bool clicked = ImGui::SmallButton(label);
  if (!tooltip.empty() && ImGui::IsItemHovered()) {
    data_label::tooltip(tooltip);
  }
  return clicked;
}

const model::sheet::Sheet* active_sheet(const SheetApp& app) {
  const auto* doc = app.session.doc();
  return doc ? doc->workbook->sheet(static_cast<std::size_t>(doc->workbook->active_sheet)) : nullptr;
}

// For commands started by a click, where the user should see a refusal. The lists polled each
// frame go straight to the session, and their errors only leave the list empty.
void run_reported(SheetApp& app, std::string_view id, const json& params) {
  if (auto r = app.run(id, params); !r) app.alert(r.error());
}


// One comment card at `top` (content coordinates) of the scrolling body.
void comment_card(SheetApp& app, platform::Memory& memory, float top, const Card& card, float width,
                  const CardMetrics& m) {
  const model::features::Comment& c = *card.comment;
  // The height must be known up front because the background is painted before the contents. It
  // comes from the same card_height that visible_cards used to place the card, so the two agree.
  const float height = card_height(c, m);
  // `top` counts from the start of the scrolled content. Setting the cursor there and reading it
  // back in screen coordinates lets ImGui apply the scroll offset for the draw list calls.
  ImGui::SetCursorPos(ImVec2(0, top));
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const ImVec2 b(a.x + width, a.y + height);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, im(c.resolved ? kCardResolved : kCardOpen), 6);
  dl->AddRect(a, b, im(kCardOutline), 6, 0, 1);
  // Each card has a "##reply" field and a "Send" and "Delete" button; the address in the ID stack
  // keeps those of different cards apart.
  ImGui::PushID(card.address.c_str());
  // Cuts long lines at the card's edge. The `true` intersects with the clip already in force, so a
  // half-scrolled card still stays inside the pane.
  ImGui::PushClipRect(a, b, true);
  // The card is light in both looks, so its field and buttons are too.
  const std::pair<ImGuiCol, Color> card_look[] = {
      {ImGuiCol_Text, kCardText},           {ImGuiCol_TextDisabled, Color::rgb(0x8A, 0x8A, 0x8A)},
      {ImGuiCol_FrameBg, kCardOpen},        {ImGuiCol_Border, Color::rgb(0xC8, 0xC8, 0xC8)},
      {ImGuiCol_Button, Color::rgb(0xE8, 0xE8, 0xE8)}, {ImGuiCol_ButtonHovered, Color::rgb(0xDD, 0xDD, 0xDD)},
      {ImGuiCol_ButtonActive, Color::rgb(0xCC, 0xCC, 0xCC)}};
  // The pop at the end takes its count from this same array, so a colour can be added to the list
  // without touching it.
  for (const auto& [col, colour] : card_look) ImGui::PushStyleColor(col, im4(colour));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);

  float y = top + m.padding;
  const float x = m.padding;
  auto next_line = [&] {
    ImGui::SetCursorPos(ImVec2(x, y));
    y += m.line + m.spacing;
  };
  // Header: the address as a link, the author, the resolved mark.
  next_line();
  text(card.address, kLink);
  // Read now, because the author's text drawn next becomes ImGui's last item.
  const ImVec2 lmin = ImGui::GetItemRectMin(), lmax = ImGui::GetItemRectMax();
  if (ImGui::IsItemHovered()) {
    dl->AddLine(ImVec2(lmin.x, lmax.y), lmax, im(kLink));
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
    (void)app.run("selection.set", json{{"cell", card.address}});
    app.grid_input.reveal = true;
  }
  ImGui::SameLine();
  text(c.author, kAuthor);
  if (c.resolved) {
    ImGui::SameLine();
    text("Resolved", kResolvedMark);
  }
  // The text, a line at a time so the card's height is known without drawing it.
  std::string_view rest = c.text;
  // Draws before testing for the end, so an empty text still takes its one line and "a\n" takes
  // two, as card_lines counts them. With no line break left, substr(0, npos) yields the whole
  // remainder.
  while (true) {
    auto nl = rest.find('\n');
    next_line();
    text(rest.substr(0, nl), kCardText);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  for (const auto& [author, reply] : c.replies) {
    next_line();
    text(reply_line(author, reply), kReplyLine);
  }

  // Reply row.
  ImGui::SetCursorPos(ImVec2(x, y));
  // The draft lives in the platform memory under the cell's address, since a card scrolled out of
  // view is not drawn and has nowhere else to keep it.
  const std::string key = reply_key(card.address);
  std::string draft = memory::read_text(memory, key);
  // The buttons keep their room even where they are wider than 120 points.
  const ImGuiStyle& style = ImGui::GetStyle();
  // Adds up the three buttons with their padding and one gap each, which matches the three
  // SameLine calls that follow the field. The labels are measured as shown now, because "Reopen"
  // and "Resolve" differ in width.
  float buttons = 0;
  for (const char* label : {"Send", c.resolved ? "Reopen" : "Resolve", "Delete"})
    buttons += ImGui::CalcTextSize(label).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
  widgets::FieldLook look;
  // The field takes what the buttons leave, but at least 24. A card 300 wide with padding 8 and
  // buttons of 150 gives 134.
  look.width = std::max(24.0f, width - 2 * m.padding - std::max(120.0f, buttons));
  look.hint = "Reply\xE2\x80\xA6";
  const widgets::FieldFrame field = dialogs::pages::field_here("##reply", draft, look);
  // Enter counts as the end of the field even when it did not report losing focus, so reply_sent
  // accepts it either way.
  const bool deactivated = field.lost || field.enter;
  ImGui::SameLine();
  const bool send = small_button("Send");
  if (reply_sent(send, deactivated, field.enter)) {
    // The callback tells send_reply whether the command succeeded, after showing any error.
    send_reply(draft, [&](const std::string& d) {
      auto r = app.run("review.replyComment", json{{"cell", card.address}, {"text", d}});
      if (!r) app.alert(r.error());
      return r.has_value();
    });
  }
  ImGui::SameLine();
  if (small_button(c.resolved ? "Reopen" : "Resolve"))
    run_reported(app, "review.resolveComment", json{{"cell", card.address}, {"resolved", !c.resolved}});
  ImGui::SameLine();
  if (small_button("Delete")) run_reported(app, "review.deleteComment", json{{"cell", card.address}});
  // Stored last, so that both this frame's typing and whatever send_reply left in the draft are
  // what the next frame starts from.
  memory::store_text(memory, key, std::move(draft));

  ImGui::PopStyleVar();
  ImGui::PopStyleColor(static_cast<int>(std::size(card_look)));
  ImGui::PopClipRect();
  ImGui::PopID();
}

}  // namespace panes_show_detail

// Has to run inside the scrolling child, since the scroll position and height it reads are those
// of the current window.
void comments_body(SheetApp& app, platform::Memory& memory) {
  using namespace panes_show_detail;
  const auto* sheet = active_sheet(app);
  if (!sheet) return;
  if (sheet->comments.empty()) {
    need("No comments on this sheet yet. Select a cell and choose New Comment.");
    ImGui::PushStyleColor(ImGuiCol_Text, im4(theme::Tokens::get().muted));
    ImGui::TextWrapped("No comments on this sheet yet. Select a cell and choose New Comment.");
    ImGui::PopStyleColor();
    return;
  }
  CardMetrics m;
  // The metrics are read from the live font and style, the ones the card is drawn with, so a
  // change of either moves the computed heights along with the drawing.
  m.line = ImGui::GetTextLineHeight();
  m.spacing = ImGui::GetStyle().ItemSpacing.y;
  m.row = ImGui::GetFrameHeight();
  const float width = ImGui::GetContentRegionAvail().x;
  // The view runs from the scroll offset to that plus the window's height: scrolled to 500 in a
  // window 400 high, cards between 500 and 900 are drawn.
  const float top = ImGui::GetScrollY();
  // Only the cards in view are drawn; the rest only count towards the scroll height.
  CardWindow w = visible_cards(*sheet, top, top + ImGui::GetWindowHeight(), m);
  for (const auto& [y, card] : w.cards) comment_card(app, memory, y, card, width, m);
  // An empty item at the full height gives ImGui the whole scroll range; without it the range
  // would end at the last card drawn.
  ImGui::SetCursorPos(ImVec2(0, w.total));
  ImGui::Dummy(ImVec2(0, 0));
}

namespace panes_show_detail {

// Adding, removing and listing all go through one command, told apart by its parameters. The add
// runs before the list is fetched, so a new watch can show in the same frame.
void watch_body(SheetApp& app) {
  need("Add Watch (active cell)");
  if (ImGui::Button("Add Watch (active cell)")) {
    if (const auto* doc = app.session.doc())
      if (const auto* sheet = active_sheet(app)) {
        const auto& at = doc->selection.active;
        (void)app.session.run("formulas.watchWindow", json{{"add", watch_reference(sheet->name, at.row, at.col)}});
      }
  }
  // Asked anew every frame, so the values follow the sheet. A failed call leaves just the header
  // row.
  auto list = app.session.run("formulas.watchWindow", json::object());
  std::vector<WatchRow> rows = list ? watch_rows(*list) : std::vector<WatchRow>{};
  // EndTable may only be called when BeginTable returned true, hence the early return.
  if (!ImGui::BeginTable("watch_grid", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                                             ImGuiTableFlags_SizingStretchProp))
    return;
  ImGui::TableSetupColumn("Cell", ImGuiTableColumnFlags_WidthStretch, 1.2f);
  ImGui::TableSetupColumn("Value", ImGuiTableColumnFlags_WidthStretch, 1.0f);
  ImGui::TableSetupColumn("Formula", ImGuiTableColumnFlags_WidthStretch, 1.2f);
  // The remove column is fixed at the height of a frame; the other three share the remaining width
  // as 1.2 : 1.0 : 1.2.
  ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, ImGui::GetFrameHeight());
  ImGui::TableNextRow();
  for (const char* label : {"Cell", "Value", "Formula"}) {
    ImGui::TableNextColumn();
    dialogs::pages::bold_text(label);
  }
  ImGui::TableNextColumn();
  // The click is only noted here and run after EndTable, so the whole table is drawn from one
  // list.
  std::optional<std::string> remove;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const WatchRow& r = rows[i];
    // Every remove button has the same label, so the row index has to tell them apart.
    ImGui::PushID(static_cast<int>(i));
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    text(r.cell);
    ImGui::TableNextColumn();
    text(r.value);
    ImGui::TableNextColumn();
    text(r.formula);
    ImGui::TableNextColumn();
    if (small_button("\xE2\x9C\x95")) remove = r.cell;
    ImGui::PopID();
  }
  ImGui::EndTable();
  if (remove) (void)app.session.run("formulas.watchWindow", json{{"remove", *remove}});
}

// Shows the objects in the order selection_rows gives, the reverse of the command's list. The rows
// are a copy, so a command run from a button inside the loop does not disturb it; its effect on
// the list appears when it is fetched next frame.
void selection_body(SheetApp& app) {
  auto list = app.session.run("arrange.selectionPane", json::object());
  std::vector<ObjectRow> rows = list ? selection_rows(*list) : std::vector<ObjectRow>{};
  if (rows.empty()) {
    need("There are no shapes, pictures or charts on this sheet.");
    ImGui::PushStyleColor(ImGuiCol_Text, im4(theme::Tokens::get().muted));
    ImGui::TextWrapped("There are no shapes, pictures or charts on this sheet.");
    ImGui::PopStyleColor();
    return;
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  float buttons = 0;
  for (const char* b : {"\xE2\x96\xB2", "\xE2\x96\xBC", "\xE2\x9C\x95"})
    buttons += ImGui::CalcTextSize(b).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ObjectRow& r = rows[i];
    ImGui::PushID(static_cast<int>(i));
    // The buttons' width is set aside first so they line up at the right: 260 available and 90 for
    // buttons leave 170 for the name, and never less than 40.
    const float w = std::max(40.0f, ImGui::GetContentRegionAvail().x - buttons);
    if (data_label::selectable(r.name, app.selected_object == r.id, w)) app.selected_object = r.id;
    ImGui::SameLine();
    if (small_button("\xE2\x96\xB2", "Bring Forward")) run_reported(app, "arrange.bringForward", object_params(r));
    ImGui::SameLine();
    if (small_button("\xE2\x96\xBC", "Send Backward")) run_reported(app, "arrange.sendBackward", object_params(r));
    ImGui::SameLine();
    if (small_button("\xE2\x9C\x95", "Delete")) run_reported(app, "object.delete", object_params(r));
    ImGui::PopID();
  }
}

// The Format Chart pane acts on the chart it was showing, in its workbook, while another
// workbook comes to the front; an object selected there afterwards takes it.
void format_chart_for_its_workbook(SheetApp& app, platform::Window& window) {
  const auto* doc = app.session.doc();
  if (doc) {
    const std::pair front{doc->id, app.selected_object};
    const auto& seen = app.chart_pane_seen;
    // Counts as a pick only when the same document was in front last time and a different object
    // is now selected. From {7, 3} to {7, 5} is a pick; from {7, 3} to {8, 5} is just a change of
    // workbook. Clearing the selection is not a pick either.
    const bool picked = seen && seen->first == doc->id && app.selected_object && app.selected_object != seen->second;
    // The remembered workbook is replaced when there is none yet, when it has been closed, or on a
    // pick in front.
    if (!app.chart_pane_doc || !app.doc_open(*app.chart_pane_doc) || picked) app.chart_pane_doc = doc->id;
    // Must follow the test above, which compares against the previous frame's pair.
    app.chart_pane_seen = front;
  }
  // What is being typed in front stays open: the pane shows the front's selection meanwhile.
  const bool typing = app.edit || app.text_box_edit || app.grid.hf_edit;
  // Draws for the workbook in front while something is being typed, when no workbook is
  // remembered, or when with_front returns false.
  if (typing || !app.chart_pane_doc || !app.with_front(*app.chart_pane_doc, [&] { format_chart(app, window); }))
    format_chart(app, window);
}

}  // namespace panes_show_detail

frame::SidePanel side_panel() {
  frame::SidePanel panel;
  // Does more than measure: it settles the pane's name and the comments flag, runs the commands
  // that takes, and only then answers with a width, or with nullopt for no pane.
  panel.width = [](SheetApp& app) -> std::optional<float> {
    Decision d = decide(app.task_pane, app.session.show_comments);
    // A request for "comments" leaves no name here; from now on the session's flag carries it.
    app.task_pane = std::move(d.name);
    for (const auto& c : d.commands) app.run_or_alert(c.id, json{{"on", c.on}});
    // A refused switch-off (no document) would be refused again every frame: the name wins anyway.
    if (app.task_pane && app.session.show_comments) app.session.show_comments = false;
    // What the commands left decides, so a refused one shows no pane it did not open.
    if (!shown(app.task_pane, app.session.show_comments)) return std::nullopt;
    // The clamped value replaces the stored one, so a pane narrowed by a small window does not
    // widen again by itself when the window grows.
    app.task_pane_width = clamp_width(app.task_pane_width, app.window_size[0]);
    return app.task_pane_width;
  };
  panel.draw = show;
  return panel;
}

void show(SheetApp& app, platform::Window& window, widgets::Area& area, Rect rect) {
  using namespace panes_show_detail;
  auto pane = shown(app.task_pane, app.session.show_comments);
  if (!pane) return;
  const dialogs::pages::FieldHost fields(area, widgets::kPaneFields);
  const theme::Tokens& t = theme::Tokens::get();
  area.painter.rect_filled(rect, t.pane);
  area.painter.line(rect.min, {rect.min.x, rect.max.y}, {1, t.border});

  // The grip along the left edge: dragging it left widens the pane.
  const Rect grip{rect.min, {rect.min.x + kSplitter, rect.max.y}};
  // The new width is only stored; this call goes on drawing in the rect it was given.
  app.task_pane_width = splitter_step(area.memory, area.pointer, grip, app.task_pane_width, app.window_size[0]);
  // The resize cursor also stays for a drag that began in the grip, since the pointer can run
  // ahead of the edge or past the width limits.
  if ((area.pointer.pos && grip.contains(*area.pointer.pos)) || (area.pointer.down && area.pointer.press_pos &&
                                                                 grip.contains(*area.pointer.press_pos)))
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);

  // Header: the title and the close button at the right.
  const float head_top = rect.min.y + kMargin;
  std::string heading(title(*pane));
  area.painter.text({rect.min.x + kMargin, head_top + 2}, heading, 15, t.text, 0, "ui-bold");
  // The area's cursor is moved only to place the close button, then put back for whatever is laid
  // out after the pane.
  const platform::Vec2 saved = area.cursor;
  area.cursor = {rect.max.x - kMargin - 22, head_top};
  widgets::Response close = widgets::icon_button(area, {22, 22}, icons::Icon::Close, t.text, "Close");
  area.cursor = saved;
  if (close.hovered && !close.hover_text.empty()) {
    data_label::tooltip(close.hover_text);
  }
  const float sep_y = head_top + kHeaderHeight;
  area.painter.line({rect.min.x + kMargin, sep_y}, {rect.max.x - kMargin, sep_y}, {1, t.separator});
  if (close.clicked) {
    // Clearing the name alone would not close the comments pane, because its flag would still show
    // it; the command switches that off.
    for (const auto& c : close_commands(*pane)) app.run_or_alert(c.id, json{{"on", c.on}});
    app.task_pane.reset();
    return;
  }

  // The body scrolls in a child of its own over the pane's background.
  const ImVec2 body_min(rect.min.x + kMargin, sep_y + 6);
  // Kept at 1 or more because ImGui reads a zero or negative child size as relative to the space
  // left, which would let the body spill out of a very small pane.
  const ImVec2 body_size(std::max(1.0f, rect.width() - 2 * kMargin), std::max(1.0f, rect.max.y - kMargin - body_min.y));
  ImGui::SetCursorScreenPos(body_min);
  // A transparent child lets the pane's colour painted above show through.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  if (ImGui::BeginChild("task_pane", body_size, false, 0)) {
    if (*pane == "comments")
      comments_body(app, area.memory);
    else if (*pane == "watch")
      watch_body(app);
    else if (*pane == "selection")
      selection_body(app);
    else if (*pane == "formatChart")
      format_chart_for_its_workbook(app, window);
  }
  // ImGui wants EndChild whatever BeginChild returned, so it stands outside the if; the pops after
  // it undo the two pushes made before the child.
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
}

}  // namespace ui::panes
