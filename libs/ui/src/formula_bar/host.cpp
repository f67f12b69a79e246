#include "ui/formula_bar/host.h"

#include <imgui.h>

#include <algorithm>
#include <optional>

#include "ui/formula_bar/editor.h"
#include "ui/formula_bar/formula_bar.h"
#include "ui/frame.h"
#include "ui/grid/view.h"
#include "ui/platform/fonts.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"

namespace ui::formula_bar {


void draw_bar(SheetApp& app, platform::Window& window, platform::Rect rect, platform::Painter& painter,
              platform::Painter& popup) {
  widgets::Area a = frame::toolkit_area(window, painter);
  a.pointer = app.pointer_gate.apply(a.pointer);
  a.cursor = rect.min;
  a.id = "formula_bar";
  show(app, a, rect.width(), &popup);
}

void draw_cell_editor(SheetApp& app, platform::Window& window,
                      const std::function<grid::CellEditor(std::string_view text, std::optional<float> text_width)>& place,
                      platform::Rect visible,
                      platform::Painter& painter, platform::Painter& popup) {
  if (!app.edit) return;
  // The editor draws into a layer of its own: its box, placed for the text as the frame's
  // keys leave it, goes under it.
  platform::Painter layer;
  widgets::Area a = frame::toolkit_area(window, layer);
  a.pointer = app.pointer_gate.apply(a.pointer);
  a.clip = visible;
  std::optional<grid::CellEditor> placed;
  const auto span_for = [&](std::string_view text, float text_width) {
    placed = place(text, text_width);
    const platform::Rect& box = placed->box;
    // The editor pads its text itself: its area leaves room on both sides so that the text
    // stands where the cell's own text does, at its left, centre or right.
    const float side = std::max(placed->inset - kEditorPad, 0.f);
    a.cursor = {box.min.x + side, box.min.y + 1};
    return EditorSpan{std::max(box.width() - 2 * side, 0.f), placed->align};
  };
  const grid::CellEditor font = place({}, 0.f);
  editor_widget(app, a, kCellEditor, EditorFont{font.family, font.size}, false, EditorPlace{span_for}, &popup);
  if (placed) {
    const platform::Rect& box = placed->box;
    app.grid.cell_editor = box;
    painter.rect_filled(box, placed->fill);
    painter.rect_stroke({{box.min.x - 1, box.min.y - 1}, {box.max.x + 1, box.max.y + 1}},
                        {2, theme::Tokens::light().accent});
  }
  for (const auto& s : layer.shapes()) painter.add(s);
}

void finish_frame(platform::Window& window, platform::Painter& popup) {
  if (auto* copied = window.memory().get<std::string>(kClipboardKey)) {
    window.output().copied_text = *copied;
    window.memory().remove(kClipboardKey);
  }
  for (const auto& s : popup.shapes()) window.overlay().add(s);
}

}  // namespace ui::formula_bar
