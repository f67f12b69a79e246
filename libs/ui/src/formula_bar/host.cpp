#include "ui/formula_bar/host.h"

#include <imgui.h>

#include "ui/formula_bar/editor.h"
#include "ui/formula_bar/formula_bar.h"
#include "ui/frame.h"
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

void draw_cell_editor(SheetApp& app, platform::Window& window, platform::Rect cell, platform::Rect visible,
                      platform::Painter& painter, platform::Painter& popup) {
  if (!app.edit) return;
  const auto& t = theme::Tokens::light();
  painter.rect_filled(cell, t.sheet);
  painter.rect_stroke(cell, {2, t.accent});
  widgets::Area a = frame::toolkit_area(window, painter);
  a.pointer = app.pointer_gate.apply(a.pointer);
  a.clip = visible;
  a.cursor = {cell.min.x + 2, cell.min.y + 1};
  editor_widget(app, a, kCellEditor, EditorFont{"cell", 14}, false, cell.width() - 4, &popup);
}

void finish_frame(platform::Window& window, platform::Painter& popup) {
  if (auto* copied = window.memory().get<std::string>(kClipboardKey)) {
    window.output().copied_text = *copied;
    window.memory().remove(kClipboardKey);
  }
  for (const auto& s : popup.shapes()) window.overlay().add(s);
}

}  // namespace ui::formula_bar
