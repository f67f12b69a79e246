#include "ui/formula_bar/host.h"

#include <imgui.h>

#include "ui/formula_bar/editor.h"
#include "ui/formula_bar/formula_bar.h"
#include "ui/platform/fonts.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"

namespace ui::formula_bar {
namespace {

constexpr std::string_view kPointerKey = "tallymor.formula_bar.pointer";

struct FramePointer {
  std::uint64_t frame = ~std::uint64_t{0};
  widgets::Pointer now;   // this frame's
  widgets::Pointer kept;  // what carries into the next frame
};

}  // namespace

float font_width(std::string_view text, std::string_view family, float size) {
  ImFont* font = nullptr;
  if (auto* atlas = platform::FontAtlas::current(); atlas && !family.empty()) {
    atlas->want(family, size);
    font = atlas->font(family, size);
  }
  if (!font && ImGui::GetCurrentContext()) font = ImGui::GetFont();
  if (!font) return widgets::approx_width(text, family, size);
  return font->CalcTextSizeA(size, 1e30f, 0.0f, text.data(), text.data() + text.size()).x;
}

widgets::Pointer frame_pointer(platform::Window& window) {
  auto& fp = window.memory().get_or_insert<FramePointer>(kPointerKey, FramePointer{});
  if (fp.frame == window.frame()) return fp.now;
  fp.frame = window.frame();
  widgets::Pointer p = fp.kept;
  p.released = false;
  if (!p.down) p.press_pos.reset();
  for (const auto& ev : window.input().events) {
    if (const auto* m = std::get_if<platform::PointerMoved>(&ev)) {
      p.pos = platform::Vec2{m->x, m->y};
    } else if (const auto* b = std::get_if<platform::PointerButton>(&ev); b && b->button == 0) {
      p.pos = platform::Vec2{b->x, b->y};
      if (b->pressed) {
        p.down = true;
        p.press_pos = p.pos;
      } else if (p.down) {
        p.down = false;
        p.released = true;
      }
    }
  }
  fp.now = p;
  fp.kept = p;
  return p;
}

widgets::Area window_area(platform::Window& window, platform::Painter& painter) {
  widgets::Area a{painter, window.memory(), window.input()};
  a.pointer = frame_pointer(window);
  a.measure = font_width;
  platform::Vec2 size = window.size();
  a.clip = platform::Rect{{0, 0}, size};
  return a;
}

void draw_bar(SheetApp& app, platform::Window& window, platform::Rect rect, platform::Painter& painter,
              platform::Painter& popup) {
  widgets::Area a = window_area(window, painter);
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
  widgets::Area a = window_area(window, painter);
  a.clip = visible;
  a.cursor = {cell.min.x + 2, cell.min.y + 1};
  editor_widget(app, a, kCellEditor, EditorFont{"cell", 14}, false, cell.width() - 4, &popup);
}

void point_on_grid(SheetApp& app, platform::Window& window, platform::Rect cells, float col_width, float row_height) {
  if (!app.edit || !app.edit->can_point()) return;
  const auto* doc = app.session.doc();
  if (!doc) return;
  widgets::Pointer p = frame_pointer(window);
  if (!p.released || !p.press_pos || !cells.contains(*p.press_pos)) return;
  auto col = static_cast<std::uint32_t>((p.press_pos->x - cells.min.x) / col_width);
  auto row = static_cast<std::uint32_t>((p.press_pos->y - cells.min.y) / row_height);
  point_cell(*app.edit, *doc->workbook, static_cast<std::size_t>(doc->workbook->active_sheet), {row, col});
  app.edit->focus_request = true;
}

void finish_frame(platform::Window& window, platform::Painter& popup) {
  if (auto* copied = window.memory().get<std::string>(kClipboardKey)) {
    window.output().copied_text = *copied;
    window.memory().remove(kClipboardKey);
  }
  for (const auto& s : popup.shapes()) window.overlay().add(s);
}

}  // namespace ui::formula_bar
