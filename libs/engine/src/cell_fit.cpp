// The one decision of how a cell's text fits, for the grid and for paper.
#include "engine/cell_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "core/line_break.h"
#include "core/text.h"
#include "model/style.h"
#include "numfmt/decimal.h"

namespace engine::cell_fit {

namespace {
namespace cell_fit_detail {

constexpr std::size_t kMaxLines = 2'000;

// The smallest size a shrunk text takes.
constexpr double kMinSize = 1.0;

// Pixels per point at 96 dpi.
constexpr double kPx = 96.0 / 72.0;

// A character's whole-pixel width at `px` pixels to the em.
std::int64_t char_px(pdf::Font face, char32_t c, double px) {
  return std::llround(static_cast<double>(pdf::Font::char_width(face, c)) * px / 1000.0);
}

std::int64_t text_px(pdf::Font face, std::string_view text, double px) {
  // Joined and reordered letters take the width they print and draw at, shaped.
  if (pdf::shaped_text(text)) return std::llround(pdf::text_width(face, text, 1000.0) * px / 1000.0);
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < text.size();) sum += char_px(face, core::text::next_cp(text, i), px);
  return sum;
}

// The whole pixels a room of `room` points holds. Rooms reach here through float screen
// geometry as well as exact paper geometry; a hair's difference must not lose a pixel.
std::int64_t room_px(double room) {
  if (!(room > 0) || !std::isfinite(room)) return 0;
  return static_cast<std::int64_t>(std::floor(std::min(room, 1.0e7) * kPx + 0.01));
}

std::int64_t px_of(double width) { return std::llround(width * kPx); }

std::string marks(double n) { return std::string(static_cast<std::size_t>(std::clamp(n, 1.0, 255.0)), '#'); }

}  // namespace cell_fit_detail
}  // namespace

using namespace cell_fit_detail;

double width(pdf::Font face, std::string_view text, double size) {
  if (!(size > 0) || !std::isfinite(size)) return 0;
  return static_cast<double>(text_px(face, text, size * kPx)) / kPx;
}

double room(double width, double indent) { return std::max(width - 2 * kSide - indent, 0.0); }

bool wider(double width, double room) { return px_of(width) > room_px(room); }

std::string general(double x, double room, pdf::Font face, double size, bool shrink) {
  if (shrink)
    if (auto wide = numfmt::decimal::format_general_fit(11, x); wide && !wider(width(face, *wide, kMinSize), room))
      return std::move(*wide);
  const double zero = static_cast<double>(std::max<std::int64_t>(px_of(width(face, "0", size)), 1));
  const int chars = static_cast<int>(std::clamp(std::floor(static_cast<double>(room_px(room)) / zero), 1.0, 1.0e6));
  if (auto t = numfmt::decimal::format_general_fit(std::min(chars, 11), x)) return std::move(*t);
  return marks(chars);
}

Line single_line(std::string text, bool number, bool shrink, std::optional<Fill> fill, double room, pdf::Font face,
                 double size) {
  Line out{std::move(text), size, 0, false, false};
  out.width = width(face, out.text, size);
  if (shrink && !fill && wider(out.width, room)) {
    const double real = pdf::text_width(face, out.text, size);
    out.size = std::max(size * room / std::max(real, out.width), kMinSize);
    out.width = width(face, out.text, out.size);
    // Sized to the room by the widths it prints at, it fits: its characters rounded to
    // whole pixels may add up to a pixel or two more, which must not cut off its last one.
    if (pdf::text_width(face, out.text, out.size) <= room + 1e-9)
      out.width = std::min(out.width, static_cast<double>(room_px(room)) / kPx);
    out.shrunk = true;
  } else if (number && wider(out.width, room)) {
    const auto hash = px_of(width(face, "#", size));
    out.text = marks(hash > 0 ? std::floor(static_cast<double>(room_px(room)) / static_cast<double>(hash)) : 1);
    out.width = width(face, out.text, size);
    out.marks = true;
    fill.reset();
  }
  if (fill && fill->pos <= out.text.size() &&
      (fill->pos == out.text.size() || (static_cast<unsigned char>(out.text[fill->pos]) & 0xC0) != 0x80)) {
    std::string one;
    core::text::append_utf8(one, fill->ch);
    const auto cw = px_of(width(face, one, out.size));
    const auto left = room_px(room) - px_of(out.width);
    if (cw > 0 && left > 0) {
      const auto n = static_cast<std::size_t>(std::min(std::floor(static_cast<double>(left) / static_cast<double>(cw)), 4096.0));
      std::string run;
      for (std::size_t i = 0; i < n; ++i) run += one;
      out.text.insert(fill->pos, run);
      out.width = width(face, out.text, out.size);
    }
  }
  return out;
}

double line_start(Side side, double cell_width, double indent, double width) {
  switch (side) {
    case Side::Right: return cell_width - kSide - indent - width;
    case Side::Center: return (cell_width - width) / 2;
    case Side::Left: break;
  }
  return kSide + indent;
}

Overflow overflow(double width, Side side, double cell_width, double indent,
                  const std::function<std::optional<double>(bool right, std::uint32_t i)>& next, double limit) {
  Overflow out;
  const double start = line_start(side, cell_width, indent, width);
  // The room the line needs past each edge of its cell, keeping the side gap at its far end.
  const double need_right = side == Side::Right ? 0 : start + width + kSide - cell_width;
  const double need_left = side == Side::Left ? 0 : kSide - start;
  auto walk = [&](bool right, double need, std::uint32_t& cols, double& room) {
    while (room + 0.01 < need && room <= limit) {
      const auto w = next(right, cols + 1);
      if (!w) break;
      ++cols;
      room += *w;
    }
  };
  walk(true, need_right, out.cols_right, out.right);
  walk(false, need_left, out.cols_left, out.left);
  return out;
}

Shown shown(std::string_view text, double start, double window, pdf::Font face, double size) {
  const double em = std::isfinite(size) && size > 0 ? size * kPx : 0;
  // Half a pixel either way: the screen's geometry reaches here through floats.
  const double lo = -0.5, hi = (std::isfinite(window) ? window * kPx : 0) + 0.5;
  const double at0 = std::isfinite(start) ? start * kPx : 0;
  Shown out;
  bool open = false, closed = false;
  auto piece = [&](std::size_t index, double from, double to) {
    const bool whole = from >= lo && to <= hi;
    if (whole && !open && !closed) {
      out.first = index;
      out.x0 = (from - at0) / kPx;
      open = true;
    }
    if (whole) out.x1 = (to - at0) / kPx;
    if (!whole && open) {
      out.last = index;
      open = false;
      closed = true;
    }
  };
  if (!pdf::shaped_text(text)) {
    // One piece a character, each at its whole-pixel width, as the line is fitted.
    double at = at0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size() && !closed; ++n) {
      const double end = at + static_cast<double>(char_px(face, core::text::next_cp(text, i), em));
      piece(n, at, end);
      at = end;
    }
    if (open) out.last = n;
    if (!open && !closed) out.first = out.last = n;
    // Characters index bytes through their positions.
    std::size_t i = 0, k = 0;
    for (; i < text.size() && k < out.first; ++k) core::text::next_cp(text, i);
    out.begin = i;
    for (; i < text.size() && k < out.last; ++k) core::text::next_cp(text, i);
    out.end = i;
    return out;
  }
  // Laid out: pieces at their shaped places, rounded to whole pixels where they start, as
  // the line's fitting width is.
  thread_local pdf::LaidLine scratch;
  const pdf::LaidLine& line = pdf::laid_out(face, text, scratch);
  auto px = [&](std::int64_t x) { return at0 + static_cast<double>(std::llround(static_cast<double>(x) * em / 1000.0)); };
  for (std::size_t k = 0; k < line.pieces.size() && !closed; ++k)
    piece(k, px(line.pieces[k].x), px(line.pieces[k].x + line.pieces[k].width));
  if (open) out.last = line.pieces.size();
  if (!open && !closed) out.first = out.last = line.pieces.size();
  for (std::size_t k = out.first; k < out.last; ++k)
    if (k > out.first && line.pieces[k].begin != line.pieces[k - 1].end) out.in_order = false;
  if (out.first < out.last && out.in_order) {
    out.begin = line.pieces[out.first].begin;
    out.end = line.pieces[out.last - 1].end;
  } else {
    out.begin = out.end = out.first < out.last ? line.pieces[out.first].begin : text.size();
  }
  return out;
}

bool shrinks(const model::style::Alignment& align) {
  const bool turned = align.rotation != 0 && align.rotation != 255;
  return align.shrink && !turned && align.h != model::style::HAlign::Fill;
}

bool wraps(const model::style::Alignment& align, bool number) {
  if (number) return false;
  const bool turned = align.rotation != 0 && align.rotation != 255;
  return align.wrap || (!turned && align.h == model::style::HAlign::Justify);
}

std::vector<std::string> wrap_lines(double size, double room, std::string_view text, pdf::Font face) {
  // Whole pixels, as every fit decides: a line fits when its pixels do.
  const double em = std::isfinite(size) && size > 0 ? size * kPx : 0;
  const auto limit = static_cast<double>(room_px(room));
  const auto lines =
      core::line_break::wrap(text, {.width = std::max(limit, 0.5), .max_lines = kMaxLines + 1, .drop_leading_blanks = true},
                             [&](std::string_view piece) { return static_cast<double>(text_px(face, piece, em)); });
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const auto& line : lines) out.emplace_back(text.substr(line.begin, line.end - line.begin));
  return out;
}

std::vector<std::string> cell_lines(double size, double room, std::string_view text, pdf::Font face) {
  return wrap_lines(size, std::max(room, size), text, face);
}

double line_height(double size) { return 1.22 * size; }

double wrapped_height(double size, std::size_t lines) {
  return static_cast<double>(std::max<std::size_t>(lines, 1)) * line_height(size) + 2 * kWrapPad;
}

double turned_height(double length, double size, int rotation) {
  if (rotation == 255) return wrapped_height(size, static_cast<std::size_t>(std::max(length, 1.0)));
  const double a = std::clamp(static_cast<double>(rotation), -90.0, 90.0) * std::numbers::pi / 180;
  return std::max(length, 0.0) * std::abs(std::sin(a)) + line_height(size) * std::abs(std::cos(a)) + 2 * kWrapPad;
}

Block wrapped_block(model::style::VAlign v, double cell_height, double size, std::size_t lines) {
  using V = model::style::VAlign;
  const double step = line_height(size);
  const double block = static_cast<double>(std::max<std::size_t>(lines, 1)) * step;
  const double top = kWrapPad, bottom = std::max(cell_height - block - kWrapPad, top);
  const double at = v == V::Top ? top : v == V::Bottom ? bottom : (top + bottom) / 2;
  // The em box centred in its slot.
  return {at + (step - size) / 2 + kAscent * size, step};
}

}  // namespace engine::cell_fit
