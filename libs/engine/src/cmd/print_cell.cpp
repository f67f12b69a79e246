// One printed cell: its look, its text placed in its rectangle, wrapping and border lines.
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "cmd/print_parts.h"
#include "paper_parts.h"
#include "core/text.h"
#include "engine/cell_fit.h"
#include "engine/display.h"
#include "engine/tables.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "numfmt/decimal.h"
#include "numfmt/numfmt.h"
#include "pdf/grapheme.h"

namespace engine::cmd::print {

// Not in an anonymous namespace: RunningLines::Impl holds these types.
namespace print_cell_detail {

using model::style::BorderStyle;
using model::style::HAlign;
using model::style::VAlign;

constexpr std::uint32_t kLastCol = 16'383;

pdf::Rgb rgb(model::style::Rgb8 c) { return {c.r, c.g, c.b}; }

// The width a text prints at: joined and right-to-left runs as shaped, so a line is placed
// by the width it takes on the page, as the window places it by the width it shows.
double width_of(pdf::Font face, std::string_view text, double size) { return pdf::text_width(face, text, size); }

std::optional<pdf::Rgb> section_color(const numfmt::parse::Color& c) {
  using N = numfmt::parse::Color;
  switch (c.name) {
    case N::Black: return pdf::Rgb{0, 0, 0};
    case N::Blue: return pdf::Rgb{0, 0, 255};
    case N::Cyan: return pdf::Rgb{0, 255, 255};
    case N::Green: return pdf::Rgb{0, 128, 0};
    case N::Magenta: return pdf::Rgb{255, 0, 255};
    case N::Red: return pdf::Rgb{255, 0, 0};
    case N::White: return pdf::Rgb{255, 255, 255};
    case N::Yellow: return pdf::Rgb{255, 255, 0};
    case N::Numbered: return pdf::Rgb{0, 0, 0};
  }
  return std::nullopt;
}


bool has_value(const model::sheet::Sheet& sheet, CellRef at) {
  const auto* v = sheet.value_ref(at);
  return v && !v->is_empty();
}

// Underline and strike lines under one line of text.
void decorations(pdf::Page& page, const model::style::Font& font, pdf::Rgb color, double x, double y, double w,
                 double size) {
  const double lw = std::max(0.06 * size, 0.2);
  const double solid[1] = {};
  std::span<const double> none(solid, 0);
  if (font.underline != model::style::Underline::None) {
    page.stroke_line_dashed(color, none, x, y + 0.12 * size, x + w, y + 0.12 * size, lw);
    if (font.underline == model::style::Underline::Double || font.underline == model::style::Underline::DoubleAccounting)
      page.stroke_line_dashed(color, none, x, y + 0.24 * size, x + w, y + 0.24 * size, lw);
  }
  if (font.strike) page.stroke_line_dashed(color, none, x, y - 0.3 * size, x + w, y - 0.3 * size, lw);
}

}  // namespace print_cell_detail

std::optional<pdf::Rgb> resolve(const model::workbook::Workbook& wb, const model::style::Color& color) {
  auto c = color.resolve(wb.theme);
  if (!c) return std::nullopt;
  return print_cell_detail::rgb(*c);
}

Look cell_look(const model::workbook::Workbook& wb, std::size_t sheet_index, const model::sheet::Sheet& sheet,
               std::uint32_t row, std::uint32_t col, cf::CfCache* cache) {
  using model::style::PatternType;
  Look look;
  const CellRef at{row, col};
  if (const auto* table = sheet.table_at(at)) {
    look.style = tables::table_cell_style(wb, sheet_index, *table, row, col);
  } else {
    look.style = wb.styles.size() ? wb.styles.get(sheet.style_id(at)) : model::style::default_style();
  }
  model::style::Style& s = look.style;
  if (cache) look.cf = cache->look(wb, sheet_index, row, col);
  if (look.cf && look.cf->combined_style) {
    const model::style::Style& d = *look.cf->combined_style;
    if (d.fill.pattern != PatternType::None) s.fill = d.fill;
    if (!d.font.color.is_auto()) s.font.color = d.font.color;
    s.font.bold = s.font.bold || d.font.bold;
    s.font.italic = s.font.italic || d.font.italic;
    s.font.strike = s.font.strike || d.font.strike;
    if (d.font.underline != model::style::Underline::None) s.font.underline = d.font.underline;
    // Each line the conditional style sets applies, whichever others it leaves alone.
    auto line = [](model::style::BorderLine& to, const model::style::BorderLine& from) {
      if (from.style != model::style::BorderStyle::None) to = from;
    };
    line(s.borders.left, d.borders.left);
    line(s.borders.right, d.borders.right);
    line(s.borders.top, d.borders.top);
    line(s.borders.bottom, d.borders.bottom);
  }
  switch (s.fill.pattern) {
    case PatternType::None: break;
    case PatternType::Solid: look.fill_color = resolve(wb, s.fill.fg); break;
    default: {
      const pdf::Rgb fg = resolve(wb, s.fill.fg).value_or(pdf::Rgb{0, 0, 0});
      const pdf::Rgb bg = resolve(wb, s.fill.bg).value_or(pdf::Rgb{255, 255, 255});
      auto mix = [](std::uint8_t b, std::uint8_t f) { return static_cast<std::uint8_t>((3 * b + f) / 4); };
      look.fill_color = pdf::Rgb{mix(bg.r, fg.r), mix(bg.g, fg.g), mix(bg.b, fg.b)};
    }
  }
  if (look.cf && look.cf->scale) look.fill_color = pdf::Rgb{look.cf->scale->r, look.cf->scale->g, look.cf->scale->b};
  return look;
}

std::vector<std::string> wrap_lines(double size, double width, std::string_view text, pdf::Font face) {
  return cell_fit::wrap_lines(size, width, text, face);
}

void draw_border(pdf::Page& page, const model::style::Color& color, model::style::BorderStyle style,
                 const model::workbook::Workbook& wb, double x1, double y1, double x2, double y2, double unit) {
  using print_cell_detail::BorderStyle;
  if (style == BorderStyle::None) return;
  const pdf::Rgb c = resolve(wb, color).value_or(pdf::Rgb{0, 0, 0});
  const double w = unit, f = std::max(w, 0.2);
  if (style == BorderStyle::Double) {
    const double lw = std::max(0.75 * w, 0.2);
    const bool flat = std::abs(y1 - y2) < 0.001;
    const double dx = flat ? 0 : w, dy = flat ? w : 0;
    page.stroke_line_dashed(c, {}, x1 - dx, y1 - dy, x2 - dx, y2 - dy, lw);
    page.stroke_line_dashed(c, {}, x1 + dx, y1 + dy, x2 + dx, y2 + dy, lw);
    return;
  }
  double lw = w;
  std::vector<double> dash;
  switch (style) {
    case BorderStyle::Medium: lw = 2 * w; break;
    case BorderStyle::Thick: lw = 3 * w; break;
    case BorderStyle::Dashed: dash = {4 * f, 2 * f}; break;
    case BorderStyle::Dotted: dash = {f, f}; break;
    case BorderStyle::Hair: dash = {0.75 * f, 0.75 * f}; break;
    case BorderStyle::MediumDashed: lw = 2 * w, dash = {4 * f, 2 * f}; break;
    case BorderStyle::DashDot: dash = {4 * f, 1.5 * f, f, 1.5 * f}; break;
    case BorderStyle::MediumDashDot: lw = 2 * w, dash = {4 * f, 1.5 * f, f, 1.5 * f}; break;
    case BorderStyle::DashDotDot: dash = {4 * f, 1.5 * f, f, 1.5 * f, f, 1.5 * f}; break;
    case BorderStyle::MediumDashDotDot: lw = 2 * w, dash = {4 * f, 1.5 * f, f, 1.5 * f, f, 1.5 * f}; break;
    case BorderStyle::SlantDashDot: lw = 2 * w, dash = {4 * f, 1.5 * f, f, 1.5 * f}; break;
    default: break;
  }
  page.stroke_line_dashed(c, dash, x1, y1, x2, y2, std::clamp(lw, 0.25, 6.0));
}

namespace print_cell_detail {

// A cell's text as it prints, before it is placed.
struct Prepared {
  std::string text;
  pdf::Font face;
  pdf::Rgb ink;
  double font_size = 11, size = 11, unit = 1, room = 0, room_pt = 0, indent = 0;
  double line_size = 11;  // the single line's size at 100 %: smaller when shrunk
  double width = 0;    // drawn width of a single line, points
  double fit = 0;      // its fitting width, points at 100 %
  double stretch = 1;  // how much the single line is squeezed to the width the fit decided
  bool wrap = false, numeric = false, spills = false;
  HAlign ha = HAlign::Left;
};

std::optional<Prepared> prepare(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet, CellRef at,
                                const Look& look, double w, double k, double scale) {
  const core::value::Value* value = sheet.value_ref(at);
  if (!value || value->is_empty()) return std::nullopt;
  if (look.cf && look.cf->hide_value) return std::nullopt;
  if (!sheet.show_zeros && value->is_number() && value->as_number() == 0) return std::nullopt;

  const model::style::Style& st = look.style;
  Prepared p;
  p.font_size = std::clamp(static_cast<double>(st.font.size), 1.0, 409.0);
  if (!std::isfinite(p.font_size)) p.font_size = 11;
  p.size = p.font_size * scale;
  p.face = PrintFonts::cell(st.font.name, st.font.bold, st.font.italic);
  p.indent = k * 9 * st.align.indent;
  // Fit is decided at 100 %, as the grid decides it, then drawn at the print scale.
  p.unit = scale > 0 && std::isfinite(scale) ? scale : 1;
  p.room = cell_fit::room(w / p.unit, p.indent / p.unit);
  p.room_pt = p.room * p.unit;
  // A number is never cut into lines: one that does not fit shows as marks, wrapped or not.
  p.wrap = cell_fit::wraps(st.align, !sheet.show_formulas && value->is_number());

  const std::string_view code = st.num_fmt.code();
  const model::cell::Cell* cell = sheet.cells.get(at);
  std::optional<numfmt::Formatted> formatted;
  auto format = [&]() -> numfmt::Formatted& {
    if (!formatted)
      formatted = numfmt::format_value(value->scalar(), display::parsed(code),
                                       wb.date_system == core::date::DateSystem::D1904);
    return *formatted;
  };
  // Colour: the conditional one is already in the font; then the format's section colour.
  std::optional<pdf::Rgb> color;
  const bool cf_color = look.cf && look.cf->combined_style && !look.cf->combined_style->font.color.is_auto();
  if (!cf_color && code.find('[') != std::string_view::npos)
    if (const auto& f = format(); f.color) color = section_color(*f.color);
  if (!color) color = resolve(wb, st.font.color);
  p.ink = color.value_or(pdf::Rgb{0, 0, 0});

  std::optional<cell_fit::Fill> fill;
  p.numeric = value->is_number();
  if (sheet.show_formulas && cell && cell->formula && !display::formula_hidden(wb, sheet, at.row, at.col)) {
    p.text = "=" + std::string(cell->formula->text());
  } else if (!sheet.show_formulas && code == "General" && value->is_number()) {
    p.text = cell_fit::general(value->as_number(), p.room, p.face, p.font_size, cell_fit::shrinks(st.align));
  } else {
    auto& f = format();
    p.text = f.text;
    if (f.fill) fill = cell_fit::Fill{f.fill->ch, f.fill->pos};
    p.numeric = p.numeric || f.numeric;
  }
  if (!p.wrap) std::ranges::replace_if(p.text, [](char c) { return c == '\r' || c == '\n'; }, ' ');
  if (p.text.empty()) return std::nullopt;

  if (!p.wrap) {
    auto line = cell_fit::single_line(std::move(p.text), p.numeric && !sheet.show_formulas && st.align.h != HAlign::Fill,
                                      cell_fit::shrinks(st.align), fill, p.room, p.face, p.font_size);
    p.text = std::move(line.text);
    p.spills = cell_fit::wider(line.width, p.room);
    p.fit = line.width;
    p.line_size = line.size;
    p.size = line.size * p.unit;
    p.width = width_of(p.face, p.text, p.size);
    // The drawn width held to the width the fit decided: the face's own widths are a little
    // wider than its whole-pixel ones.
    const double target = std::max(line.width, p.room) * p.unit;
    p.stretch = p.width > target && p.width > 0 ? target / p.width : 1.0;
    p.width *= p.stretch;
  }

  p.ha = st.align.h;
  switch (p.ha) {
    case HAlign::Fill:
    case HAlign::Justify: p.ha = HAlign::Left; break;
    case HAlign::CenterAcross:
    case HAlign::Distributed: p.ha = HAlign::Center; break;
    case HAlign::General:
      p.ha = value->is_number() || pdf::right_to_left_text(p.text) ? HAlign::Right
             : value->is_bool() || value->is_error()              ? HAlign::Center
                                                                  : HAlign::Left;
      break;
    default: break;
  }
  return p;
}

cell_fit::Side side_of(HAlign h) {
  return h == HAlign::Right ? cell_fit::Side::Right : h == HAlign::Center ? cell_fit::Side::Center : cell_fit::Side::Left;
}

// Whether the text of a prepared cell may run over its neighbours at all.
bool may_run_over(const Prepared& p, const model::style::Style& st, bool merged) {
  const bool upright = st.align.rotation == 90 || st.align.rotation == -90;
  return !p.numeric && !merged && !upright && !p.wrap && p.spills && st.align.h != HAlign::Fill;
}

// How far the text runs over empty neighbours that are in no merged area (points at 100 %).
cell_fit::Overflow run_over(const model::sheet::Sheet& sheet, std::span<const RangeRef> merges, CellRef at,
                            const Prepared& p, double w) {
  auto next = [&](bool right, std::uint32_t i) -> std::optional<double> {
    if (right ? i > kLastCol - at.col : i > at.col) return std::nullopt;
    const CellRef n{at.row, right ? at.col + i : at.col - i};
    if (has_value(sheet, n)) return std::nullopt;
    if (std::ranges::any_of(merges, [&](const RangeRef& m) { return m.contains(n); })) return std::nullopt;
    return 0.75 * sheet.col_width(n.col);
  };
  return cell_fit::overflow(p.fit, side_of(p.ha), w / p.unit, p.indent / p.unit, next, 20'000 / p.unit);
}

// A single line that runs over its neighbours, laid out once: its pieces (a character and
// its marks, or a shaped cluster) left to right as they print, whatever their directions;
// those the fit shows whole; and the column each starts in. Each piece prints whole on the
// page holding that column, so each prints once, and a column or page the line only reaches
// into holds nothing of it.
struct Running {
  Prepared p;
  bool cut = false;   // a single line wider than its room, cut at its window
  bool runs = false;  // running over its neighbours
  cell_fit::Overflow over;
  pdf::LaidLine line;
  double start = 0;    // where the line's left edge stands, points at 100 % from the text room's left
  double stretch = 1;  // how much the line is squeezed to the width the fit decided
  std::size_t from = 0;             // the first piece shown
  std::vector<std::uint32_t> cols;  // the column each piece shown starts in, from `from` on
};

// Lays a prepared line out at its window: over its neighbours when `neighbours` lets it.
// `room` and `lead_pt` (page points) are the text room's width and its distance from the
// cell's left edge.
void lay_running(Running& r, const model::sheet::Sheet& sheet, std::span<const RangeRef> merges, CellRef at,
                 const model::style::Style& st, double room, double lead_pt, bool neighbours) {
  const Prepared& p = r.p;
  r.runs = false;
  r.over = {};
  r.start = 0;
  r.stretch = 1;
  r.from = 0;
  r.cols.clear();
  r.cut = p.spills && !p.wrap && !p.numeric;
  if (!r.cut) return;
  r.runs = neighbours && may_run_over(p, st, false);
  if (r.runs) r.over = run_over(sheet, merges, at, p, room);
  const double w = room / p.unit, lead = lead_pt / p.unit;
  pdf::lay_out(p.face, p.text, r.line);
  const double indent = p.indent / p.unit, ks = p.line_size / 1000;
  const double natural = static_cast<double>(r.line.width) * ks;
  const double target = std::max(p.fit, p.room);
  r.stretch = natural > target && natural > 0 ? target / natural : 1.0;
  const double lw = natural * r.stretch, pad = 1.5;
  r.start = p.ha == HAlign::Right ? w - pad - lw - indent : p.ha == HAlign::Center ? (w - lw) / 2 : pad + indent;
  // The pieces a neighbour's value does not cut off, as the grid shows them.
  const auto shown = cell_fit::shown(p.text, r.over.left + cell_fit::line_start(side_of(p.ha), w, indent, p.fit),
                                     r.over.left + w + r.over.right, p.face, p.line_size);
  r.from = shown.first;
  // The columns' left edges from the cell's, then the last one's right edge: walked once,
  // as the pieces stand left to right.
  const std::uint32_t c0 = at.col - r.over.cols_left, c1 = at.col + r.over.cols_right;
  std::vector<double> edges;
  edges.reserve(c1 - c0 + 2);
  double left = 0;
  for (std::uint32_t c = c0; c < at.col; ++c) left -= 0.75 * sheet.col_width(c);
  for (std::uint32_t c = c0; c <= c1; ++c) {
    edges.push_back(left);
    left += 0.75 * sheet.col_width(c);
  }
  edges.push_back(left);
  std::size_t j = 0;
  r.cols.reserve(shown.last - shown.first);
  for (std::size_t i = shown.first; i < shown.last && i < r.line.pieces.size(); ++i) {
    const double q = lead + r.start + static_cast<double>(r.line.pieces[i].x) * ks * r.stretch;
    // A piece the fit shows whose drawn start lies a hair outside the line's window belongs
    // to the window's end column.
    while (j + 1 < edges.size() - 1 && q >= edges[j + 1]) ++j;
    r.cols.push_back(c0 + static_cast<std::uint32_t>(j));
  }
}

}  // namespace print_cell_detail

struct RunningLines::Impl {
  const model::workbook::Workbook& wb;
  std::size_t sheet_index;
  const model::sheet::Sheet& sheet;
  cf::CfCache* cache;
  double k, scale;
  bool keep;  // lines are kept for the pages still to come; else one is laid out at a time
  // Null for a cell whose text keeps to its cell: only cut lines are kept, so a large sheet
  // of short texts holds no copy of them.
  std::map<CellRef, std::unique_ptr<print_cell_detail::Running>> lines;
  print_cell_detail::Running scratch;  // storage reused from line to line

  // The cut line of a cell whose text may run over its neighbours, made on first use; null
  // for a cell without text, in a merged area or whose text keeps to its cell. When the
  // line is made here and keeps to its cell, its prepared text goes to `plain`.
  const print_cell_detail::Running* get(CellRef at, std::optional<print_cell_detail::Prepared>* plain = nullptr) {
    using namespace print_cell_detail;
    // Pagination asks of every cell once.
    if (!keep) return make(at, scratch) ? &scratch : nullptr;
    auto [it, made] = lines.try_emplace(at);
    if (!made) return it->second.get();
    if (!make(at, scratch)) return nullptr;
    if (!scratch.cut) {
      if (plain) *plain = std::move(scratch.p);
      return nullptr;
    }
    it->second = std::make_unique<Running>(std::move(scratch));
    return it->second.get();
  }

  bool make(CellRef at, print_cell_detail::Running& r) {
    using namespace print_cell_detail;
    if (!(sheet.col_width(at.col) > 0) || !(sheet.row_height(at.row) > 0)) return false;
    std::vector<RangeRef> merges;
    for (const RangeRef& m : sheet.merges) {
      if (m.contains(at)) return false;  // merged cells keep to their area
      if (m.start.row <= at.row && m.end.row >= at.row) merges.push_back(m);
    }
    const Look look = cell_look(wb, sheet_index, sheet, at.row, at.col, cache);
    const double cell = k * sheet.col_width(at.col);
    // The text starts after an icon, as the page draws it.
    const double lead = look.cf && look.cf->icon ? std::min(cf::kIconLead * k, cell) : 0.0;
    auto p = prepare(wb, sheet, at, look, cell - lead, k, scale);
    if (!p) return false;
    r.p = std::move(*p);
    lay_running(r, sheet, merges, at, look.style, cell - lead, lead, true);
    return true;
  }
};

RunningLines::RunningLines(const model::workbook::Workbook& wb, std::size_t sheet_index,
                           const model::sheet::Sheet& sheet, cf::CfCache* cache, double k, double scale, bool keep)
    : impl(new Impl{wb, sheet_index, sheet, cache, k, scale, keep, {}, {}}) {}
RunningLines::~RunningLines() = default;

void RunningLines::forget(paper::Band rows) {
  auto& lines = impl->lines;
  lines.erase(lines.lower_bound(CellRef{rows.first, 0}),
              rows.second == core::addr::kLastRow ? lines.end() : lines.lower_bound(CellRef{rows.second + 1, 0}));
}

std::optional<paper::Band> RunningLines::reach(CellRef at) {
  const auto* v = impl->sheet.value_ref(at);
  if (!v || v->is_empty() || v->is_number()) return std::nullopt;
  const auto* r = impl->get(at);
  if (!r || !r->runs || (r->over.cols_left == 0 && r->over.cols_right == 0) || r->cols.empty()) return std::nullopt;
  const paper::Band band{r->cols.front(), r->cols.back()};
  if (band.first == at.col && band.second == at.col) return std::nullopt;
  return band;
}

}  // namespace engine::cmd::print

namespace engine::paper {

std::optional<Band> text_reach(const model::workbook::Workbook& wb, std::size_t sheet_index,
                               const model::sheet::Sheet& sheet, core::addr::CellRef at, cf::CfCache* cache) {
  const auto* v = sheet.value_ref(at);
  if (!v || v->is_empty() || v->is_number()) return std::nullopt;
  cmd::print::RunningLines lines(wb, sheet_index, sheet, cache, 0.75, 1, false);
  return lines.reach(at);
}

}  // namespace engine::paper

namespace engine::cmd::print {

void draw_cell_text(pdf::Page& page, const CellPlace& place, CellRef at, const Look& look,
                    const std::array<float, 4>& rect, bool merged) {
  using namespace print_cell_detail;
  const model::sheet::Sheet& sheet = *place.sheet;
  const paper::Block& block = *place.block;
  const model::style::Style& st = look.style;
  const double k = block.points_per_unit;
  const double x = rect[0], y = rect[1], w = rect[2], h = rect[3];
  const std::int16_t rot = st.align.rotation;
  const double bl = block.col_edges.empty() ? x : block.col_edges.front();
  const double br = block.col_edges.empty() ? x + w : block.col_edges.back();

  // A single line cut at its window, running over its neighbours or not: its pieces print
  // whole on the page holding the column where each starts, so each prints once; past the
  // body's right edge lies the margin, where a piece begun on this page ends. A line that
  // may run over is laid out once for the run.
  const Running* running = nullptr;
  std::optional<Running> own;
  std::optional<Prepared> prepared;
  if (place.lines && !merged) {
    const auto* v = sheet.value_ref(at);
    if (v && paper::may_run_over(sheet, at, *v)) running = place.lines->impl->get(at, &prepared);
  }
  if (!running && !prepared) {
    prepared = prepare(*place.wb, sheet, at, look, w, k, block.scale);
    if (!prepared) return;
    if (rot == 0 && prepared->spills && !prepared->wrap && !prepared->numeric) {
      own.emplace();
      own->p = std::move(*prepared);
      const double cell_x = block.rect(RangeRef::cell(at))[0];
      // A merged area keeps its text: cut at its edges.
      lay_running(*own, sheet, place.merges, at, st, w, x - cell_x, !merged);
      running = &*own;
    }
  }
  if (running && rot == 0 && running->cut) {
    const Prepared& p = running->p;
    const double size = p.size, unit = p.unit, pad = 2 * k, lh = 1.2 * size;
    double base;
    switch (st.align.v) {
      case VAlign::Top: base = y + pad + 0.8 * size; break;
      case VAlign::Bottom: base = y + h - pad - 0.22 * size; break;
      default: base = y + (h - lh) / 2 + lh / 2 + 0.33 * size; break;
    }
    if (base < y - lh || base - size > y + h) return;
    const auto& cols = running->cols;
    const auto first = std::ranges::lower_bound(cols, block.cols.first);
    const auto last = std::ranges::upper_bound(cols, block.cols.second);
    if (first >= last) return;
    const std::size_t i = running->from + static_cast<std::size_t>(first - cols.begin());
    const std::size_t j = running->from + static_cast<std::size_t>(last - cols.begin());
    const auto& pieces = running->line.pieces;
    const double ks = size / 1000 * running->stretch;
    const double line_x = x + running->start * unit;
    const double from_x = line_x + static_cast<double>(pieces[i].x) * ks;
    const double part_w = static_cast<double>(pieces[j - 1].x + pieces[j - 1].width - pieces[i].x) * ks;
    const double cl = x - running->over.left * unit, cr = x + w + running->over.right * unit;
    const double left = std::max(cl, bl);
    const double right = place.open_right && cr > br
                             ? std::min(std::max(from_x + part_w, br), static_cast<double>(place.page_right))
                             : std::min(cr, br);
    const bool inside = from_x >= left && from_x + part_w <= right;
    if (!inside) {
      page.save();
      page.clip_rect(left, y, std::max(right - left, 0.0), h);
    }
    page.text_pieces(p.face, p.ink, running->line, i, j, line_x, base, size, 0, running->stretch);
    decorations(page, st.font, p.ink, from_x, base, part_w, size);
    if (!inside) page.restore();
    return;
  }
  if (!prepared) {
    if (!running) return;
    prepared = running->p;
  }
  Prepared& pr = *prepared;
  std::string& text = pr.text;
  const pdf::Font face = pr.face;
  const pdf::Rgb ink = pr.ink;
  const double size = pr.size, unit = pr.unit, indent = pr.indent, pad = 2 * k;
  const bool wrap = pr.wrap, spills = pr.spills;
  const double width = pr.width, stretch = pr.stretch;
  const HAlign ha = pr.ha;
  const bool upright = rot == 90 || rot == -90;

  std::vector<std::string> lines;
  if (!wrap) {
    lines.push_back(text);
  } else if (rot != 0 && rot != 255 && !upright) {
    std::string first = text.substr(0, text.find('\n'));
    if (first.ends_with('\r')) first.pop_back();
    lines.push_back(std::move(first));
  } else {
    const double across = upright ? (h - 4 * k) / unit : pr.room;
    lines = cell_fit::cell_lines(pr.font_size, across, text, face);
  }
  double lh = 1.2 * size;
  const double n = static_cast<double>(std::max<std::size_t>(lines.size(), 1));
  double base;
  if (wrap && rot == 0) {
    // Wrapped lines stand as the window shows them and as the row was fitted to them.
    const auto block = cell_fit::wrapped_block(st.align.v, h / unit, pr.font_size, lines.size());
    base = y + block.first * unit;
    lh = block.step * unit;
  } else {
    switch (st.align.v) {
      case VAlign::Top: base = y + pad + 0.8 * size; break;
      case VAlign::Bottom: base = y + h - pad - 0.22 * size - lh * (n - 1); break;
      default: base = y + (h - lh * n) / 2 + lh / 2 + 0.33 * size; break;
    }
  }

  // Overflow into empty neighbours.
  cell_fit::Overflow over;
  if (running && running->runs) {
    over = running->over;
  } else if (may_run_over(pr, st, merged)) {
    over = run_over(sheet, place.merges, at, pr, w);
  }
  const double spill_left = over.left * unit, spill_right = over.right * unit;

  double cl = x - spill_left, cr = x + w + spill_right;
  if (rot == 0) {
    struct Placed {
      double x, y, w, stretch;
    };
    auto put = [&](std::size_t i) -> std::optional<Placed> {
      const double yi = base + lh * static_cast<double>(i);
      if (yi < y - lh || yi - size > y + h) return std::nullopt;
      double lw = lines.size() == 1 && !wrap ? width : width_of(face, lines[i], size);
      double squeeze = stretch;
      if (wrap) {
        const double target = pr.room * unit;
        squeeze = lw > target && lw > 0 ? target / lw : 1.0;
        lw *= squeeze;
      }
      // A line that fits its room but not between the paddings keeps off the cell's edges evenly.
      const double side = spills ? pad : std::clamp((w - indent - lw) / 2, 0.0, pad);
      const double xi = ha == HAlign::Right ? x + w - side - lw - indent
                        : ha == HAlign::Center ? x + (w - lw) / 2
                                               : x + side + indent;
      return Placed{xi, yi, lw, squeeze};
    };
    cl = std::max(cl, bl);
    cr = std::min(cr, br);
    // Lines wholly inside the clip need none: most cells of a large print are such, and the
    // clip would be a third of their bytes.
    bool inside = true;
    for (std::size_t i = 0; i < lines.size() && inside; ++i)
      if (const auto p = put(i))
        inside = p->x >= cl && p->x + p->w <= cr && p->y - size >= y && p->y + 0.3 * size <= y + h;
    if (!inside) {
      page.save();
      page.clip_rect(cl, y, std::max(cr - cl, 0.0), h);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto p = put(i);
      if (!p) continue;
      page.text_rotated(face, ink, lines[i], p->x, p->y, size, 0, p->stretch);
      decorations(page, st.font, ink, p->x, p->y, p->w, size);
    }
    if (!inside) page.restore();
    return;
  }
  cl = std::max(cl, bl);
  cr = std::min(cr, br);
  page.save();
  page.clip_rect(cl, y, std::max(cr - cl, 0.0), h);
  if (rot == 255) {
    std::string joined;
    for (const auto& l : lines) joined += l;
    // One character, with its marks, a stacked line.
    std::u32string chars;
    std::vector<std::size_t> at_byte;
    for (std::size_t i = 0; i < joined.size();) {
      at_byte.push_back(i);
      chars.push_back(core::text::next_cp(joined, i));
    }
    at_byte.push_back(joined.size());
    std::vector<std::uint8_t> starts;
    pdf::grapheme::starts(chars, starts);
    double yi = y + pad + 0.8 * size;
    std::size_t count = 0;
    for (std::size_t a = 0; a < chars.size() && count < 500;) {
      std::size_t b = a + 1;
      while (b < chars.size() && !starts[b]) ++b;
      const std::string_view ch(joined.data() + at_byte[a], at_byte[b] - at_byte[a]);
      page.text_rotated(face, ink, ch, x + (w - width_of(face, ch, size)) / 2, yi, size, 0);
      ++count;
      yi += lh;
      if (yi > y + h + lh) break;
      a = b;
    }
  } else {
    const double a = std::clamp(static_cast<double>(rot), -90.0, 90.0);
    const double turn = -a * std::numbers::pi / 180, across = std::cos(turn);
    // The line's ascent (downward text) or descent (upward text) turns with it: only its
    // share across the row keeps off the cell's edge, as the row was fitted.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const double di = static_cast<double>(i);
      if (a <= 0)
        page.text_rotated(face, ink, lines[i], x + pad + lh * (n - 1 - di), y + pad + 0.8 * size * across, size, turn);
      else
        page.text_rotated(face, ink, lines[i], x + pad + 0.8 * size * std::sin(a * std::numbers::pi / 180) + lh * di,
                          y + h - pad - 0.22 * size * across, size, turn);
    }
  }
  page.restore();
}

}  // namespace engine::cmd::print
