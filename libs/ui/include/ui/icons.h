#pragma once
// The interface's vector icons: each is drawn on a 16 x 16 grid scaled into the
// largest square that fits the caller's rectangle, in one caller-chosen colour plus
// fixed accent colours.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "ui/platform/painter.h"

namespace ui::icons {

using platform::Color;
using platform::Rect;
using platform::Vec2;

enum class Icon : std::uint8_t {
  Paste, Cut, Copy, FormatPainter, Bold, Italic, Underline, Strikethrough, BorderBottom, BorderAll,
  BorderNone, BorderOutside, BorderThickBox, FillColor, FontColor, AlignTop, AlignMiddle, AlignBottom,
  AlignLeft, AlignCenter, AlignRight, Orientation, IndentDecrease, IndentIncrease, WrapText, MergeCenter,
  Accounting, Percent, Comma, DecimalIncrease, DecimalDecrease, ConditionalFormat, FormatAsTable,
  CellStyles, InsertCells, DeleteCells, FormatCells, Sum, FillDown, Eraser, SortFilter, Find, Undo, Redo,
  Save, Home, More, ChevronDown, ChevronUp, Close, Check, Fx, Plus, ChevronLeft, ChevronRight, ViewNormal,
  ViewPageLayout, PageBreak, Minus, Table, PivotTable, Chart, ColumnChart, LineChart, PieChart, Scatter,
  Picture, Shapes, Link, Comment, Note, Text, Symbol, Sparkline, Checkbox, InsertFunction, Name, Trace,
  Calculator, Filter, SortAscending, SortDescending, RemoveDuplicates, TextToColumns, Validation, Group,
  Ungroup, Subtotal, Lock, Spelling, FreezePanes, Zoom, Grid, Theme, Margins, PageOrientation, RightToLeft,
  PaperSize, PrintArea, Console, Pen, Share, Search, Settings, DarkMode, PrintTitles, Book, Folder, Header,
  Footer, PageNumber, PageCount, Calendar, Clock, Document, Back, NewFile, Open, Info, Print,
};

inline constexpr std::size_t kIconCount = 120;

// The accent colours, the same in both looks.
namespace accent {
inline constexpr Color kBlue = Color::rgb(0x2B, 0x7C, 0xD3), kGreen = Color::rgb(0x10, 0x7C, 0x41),
                       kRed = Color::rgb(0xD1, 0x3B, 0x2F), kYellow = Color::rgb(0xF2, 0xC3, 0x2E),
                       kOrange = Color::rgb(0xE8, 0x7D, 0x2B), kPurple = Color::rgb(0x88, 0x55, 0xC8),
                       kTan = Color::rgb(0xC8, 0x9B, 0x5C), kGrey = Color::rgb(0x8A, 0x8A, 0x8A),
                       kWhite = Color::rgb(0xFF, 0xFF, 0xFF), kLightBlue = Color::rgb(0xD6, 0xE6, 0xF7),
                       kLightGreen = Color::rgb(0xC6, 0xEF, 0xCE), kLightRed = Color::rgb(0xFF, 0xC7, 0xCE),
                       kPaleYellow = Color::rgb(0xFF, 0xF2, 0xA8), kPink = Color::rgb(0xE9, 0x8A, 0xB8),
                       kPlum = Color::rgb(0xB6, 0x4E, 0x86);
}  // namespace accent

// The icon colour at 45 % strength: every channel (alpha too) times 0.45, rounded.
Color muted(Color c) noexcept;

// Scales grid coordinates into an icon square and paints the drawings' primitives.
class G {
 public:
  G(platform::Painter& p, Rect rect) noexcept;

  Vec2 at(float x, float y) const noexcept { return {min_.x + x * unit_, min_.y + y * unit_}; }
  float unit() const noexcept { return unit_; }
  // Stroke width of a factor: never thinner than the factor, never thicker than twice it.
  float width(float factor) const noexcept;

  void line(std::initializer_list<Vec2> pts, Color c, float factor);
  void stroke(std::initializer_list<Vec2> pts, Color c) { line(pts, c, 1.15f); }
  void poly(std::initializer_list<Vec2> pts, Color c);
  void rect(std::optional<Color> fill, std::optional<Color> outline, float x, float y, float w, float h);
  void text(std::string_view s, Color c, bool bold, bool italic, float x, float y, float size);
  void disc(float x, float y, float r, Color c);
  // A circle outline 1 point wide, or `width` points when given.
  void ring(float x, float y, float r, Color c, float width = 1);
  // A cubic curve, open, `width` points wide at every size.
  void curve(Vec2 a, Vec2 b, Vec2 c, Vec2 d, Color col, float width);

  platform::Painter& painter;

 private:
  Vec2 min_, max_;
  float unit_;
};

// Paints `icon` into `rect` in `colour`.
void paint(platform::Painter& painter, Rect rect, Icon icon, Color colour);

// The gallery names, in the gallery's order.
std::span<const std::string_view> gallery_names() noexcept;
std::optional<std::string_view> gallery_name(Icon icon) noexcept;
// The icon of a gallery name (same length, ASCII case ignored).
std::optional<Icon> from_gallery_name(std::string_view name) noexcept;

}  // namespace ui::icons
