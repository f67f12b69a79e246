// Drawing operations of one page: each appends its operator text, y turned upwards.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "pdf/font_file.h"
#include "pdf/pdf.h"
#include "shape.h"
#include "utf8.h"
#include "write.h"

namespace pdf {

namespace {
namespace page_detail {

using detail::append_n;

// The `unicode` entry of a glyph whose ToUnicode entry is a cluster of several characters.
constexpr char32_t kClusterMapped = 0x110000;

void put(std::string& s, double v) {
  append_n(s, v);
  s += ' ';
}

// "r g b RG" or "r g b rg".
void color(std::string& s, Rgb c, bool stroke) {
  put(s, c.r / 255.0);
  put(s, c.g / 255.0);
  put(s, c.b / 255.0);
  s += stroke ? "RG" : "rg";
}

// At most the first 8 dash values, each at least 0.
void dash_array(std::string& s, std::span<const double> dash) {
  s += '[';
  const std::size_t count = std::min<std::size_t>(dash.size(), 8);
  for (std::size_t i = 0; i < count; ++i) {
    if (i) s += ' ';
    const double d = dash[i];
    append_n(s, std::isnan(d) ? 0.0 : std::max(d, 0.0));
  }
  s += ']';
}

double non_negative(double v) { return std::isnan(v) ? 0.0 : std::max(v, 0.0); }

void paint_end(std::string& s, bool fill, bool stroke) { s += fill && stroke ? " B" : fill ? " f" : " S"; }

// The fill colour, then the stroke colour and width with a solid dash, each on its own line;
// `join` ends the stroke line (" 1 j" for round joins).
void paint_begin(std::string& s, const std::optional<Rgb>& fill, const std::optional<Stroke>& stroke,
                 std::string_view join) {
  if (fill) {
    color(s, *fill, false);
    s += '\n';
  }
  if (stroke) {
    color(s, stroke->color, true);
    s += '\n';
    put(s, stroke->width);
    s += "w [] 0 d";
    s += join;
    s += '\n';
  }
}

// "x y w h " of a rectangle given from the top-left, in page space.
void rect_operands(std::string& s, double page_height, double x, double y, double w, double h) {
  put(s, x);
  put(s, page_height - (y + h));
  put(s, w);
  put(s, h);
}

}  // namespace page_detail
}  // namespace

using namespace page_detail;

bool Page::room_for(std::size_t bytes) {
  if (content.size() > kMaxPageContent) return false;
  if (tally_->bytes + bytes > tally_->budget) {
    tally_->over_budget = true;
    return false;
  }
  return true;
}

bool Page::append(std::string_view op) {
  if (!room_for(op.size() + 1)) return false;
  content += op;
  content += '\n';
  tally_->bytes += op.size() + 1;
  return true;
}

void Page::path(std::string& s, std::span<const Point> points, bool close) const {
  for (std::size_t i = 0; i < points.size(); ++i) {
    put(s, points[i].x);
    put(s, height - points[i].y);
    s += i == 0 ? "m " : "l ";
  }
  if (close) s += 'h';
}

void Page::fill_rect(Rgb c, double x, double y, double w, double h) {
  if (!(w > 0) || !(h > 0)) return;
  if (tally_->record) return ops.push_back(op::Rect{x, y, w, h, c, std::nullopt});
  std::string s;
  color(s, c, false);
  s += '\n';
  rect_operands(s, height, x, y, w, h);
  s += "re f";
  append(s);
}

void Page::rect_stroke(Rgb c, double x, double y, double w, double h, double line_width) {
  if (tally_->record) return ops.push_back(op::Rect{x, y, w, h, std::nullopt, Stroke{c, line_width}});
  std::string s;
  color(s, c, true);
  s += '\n';
  put(s, line_width);
  s += "w [] 0 d\n";
  rect_operands(s, height, x, y, w, h);
  s += "re S";
  append(s);
}

void Page::stroke_line_dashed(Rgb c, std::span<const double> dash, double x1, double y1, double x2, double y2,
                              double line_width) {
  if (tally_->record)
    return ops.push_back(op::Path{{{x1, y1}, {x2, y2}}, false, std::nullopt, Stroke{c, line_width}, {dash.begin(), dash.end()}});
  std::string s;
  color(s, c, true);
  s += '\n';
  put(s, line_width);
  s += "w ";
  dash_array(s, dash);
  s += " 0 d\n";
  put(s, x1);
  put(s, height - y1);
  s += "m ";
  put(s, x2);
  put(s, height - y2);
  s += "l S";
  append(s);
}

void Page::polyline(std::span<const Point> points, Rgb c, std::span<const double> dash, double line_width) {
  if (points.size() < 2) return;
  if (tally_->record)
    return ops.push_back(
        op::Path{{points.begin(), points.end()}, false, std::nullopt, Stroke{c, line_width}, {dash.begin(), dash.end()}});
  std::string s;
  color(s, c, true);
  s += '\n';
  put(s, line_width);
  s += "w ";
  dash_array(s, dash);
  s += " 0 d 1 j\n";
  path(s, points, false);
  s += " S";
  append(s);
}

void Page::polygon(std::span<const Point> points, std::optional<Rgb> fill, std::optional<Stroke> stroke) {
  if (points.size() < 2 || (!fill && !stroke)) return;
  if (tally_->record) return ops.push_back(op::Path{{points.begin(), points.end()}, true, fill, stroke, {}});
  std::string s;
  paint_begin(s, fill, stroke, " 1 j");
  path(s, points, true);
  paint_end(s, bool(fill), bool(stroke));
  append(s);
}

void Page::circle(std::optional<Rgb> fill, std::optional<Stroke> stroke, double cx, double cy, double r) {
  if (!(r > 0) || (!fill && !stroke)) return;
  if (tally_->record) return ops.push_back(op::Circle{cx, cy, r, fill, stroke});
  std::string s;
  paint_begin(s, fill, stroke, "");
  const double Y = height - cy, k = 0.5522848 * r;
  put(s, cx + r);
  put(s, Y);
  s += "m ";
  const double arcs[4][6] = {
      {cx + r, Y + k, cx + k, Y + r, cx, Y + r},
      {cx - k, Y + r, cx - r, Y + k, cx - r, Y},
      {cx - r, Y - k, cx - k, Y - r, cx, Y - r},
      {cx + k, Y - r, cx + r, Y - k, cx + r, Y},
  };
  for (const auto& arc : arcs) {
    for (double v : arc) put(s, v);
    s += "c ";
  }
  s += 'h';
  paint_end(s, bool(fill), bool(stroke));
  append(s);
}

void Page::clip_rect(double x, double y, double w, double h) {
  if (tally_->record) return ops.push_back(op::Clip{x, y, non_negative(w), non_negative(h)});
  std::string s;
  put(s, x);
  put(s, height - (y + h));
  put(s, non_negative(w));
  put(s, non_negative(h));
  s += "re W n";
  append(s);
}

void Page::save() {
  if (depth != std::numeric_limits<std::uint32_t>::max()) ++depth;
  if (tally_->record) return ops.push_back(op::Save{});
  content += "q\n";
  tally_->bytes += 2;
}

void Page::restore() {
  if (depth == 0) return;
  --depth;
  if (tally_->record) return ops.push_back(op::Restore{});
  content += "Q\n";
  tally_->bytes += 2;
}

void Page::text_rotated(Font font, Rgb c, std::string_view text, double x, double y, double size, double angle,
                        double stretch) {
  if (text.empty() || !(size > 0) || !std::isfinite(size)) return;
  const std::size_t face = font.face < Font::kCount ? font.face : 0;
  if (tally_->record) {
    if (!std::isfinite(angle)) angle = 0;
    if (!std::isfinite(stretch) || !(stretch > 0)) stretch = 1;
    return ops.push_back(op::Text{static_cast<std::uint8_t>(face), c, std::string(text), x, y, size, angle, stretch});
  }
  if (font.chain) {
    thread_local LaidLine scratch;
    const LaidLine& line = laid_out(font, text, scratch);
    text_pieces(font, c, line, 0, line.pieces.size(), x, y, size, angle, stretch);
    return;
  }
  fonts_used[face] = true;
  if (!std::isfinite(angle)) angle = 0;
  const double cs = std::cos(angle), sn = std::sin(angle);
  std::string s = "BT\n";
  color(s, c, false);
  s += "\n/F";
  s += std::to_string(face + 1);
  s += ' ';
  put(s, std::min(size, 10'000.0));
  s += "Tf\n";
  if (!std::isfinite(stretch) || !(stretch > 0)) stretch = 1;
  for (double v : {stretch * cs, -stretch * sn, sn, cs, x, height - y}) put(s, v);
  s += "Tm\n";
  const std::size_t lost = detail::append_string(s, text);
  s += " Tj\nET";
  if (append(s)) tally_->unencodable += lost;
}

void Page::text_pieces(Font font, Rgb c, const LaidLine& line, std::size_t from, std::size_t to, double x, double y,
                       double size, double angle, double stretch) {
  to = std::min(to, line.pieces.size());
  if (from >= to || !(size > 0) || !std::isfinite(size)) return;
  if (!std::isfinite(angle)) angle = 0;
  if (!std::isfinite(stretch) || !(stretch > 0)) stretch = 1;
  const double cs = std::cos(angle), sn = std::sin(angle);
  // Where the first piece stands along the baseline.
  const double lead = static_cast<double>(line.pieces[from].x) * size / 1000 * stretch;
  const double x0 = x + cs * lead, y0 = y + sn * lead;
  if (tally_->record) {
    // The screen draws texts: runs of pieces that stand together in typed order, each at
    // its place on the line.
    const std::uint8_t face = static_cast<std::uint8_t>(font.face < Font::kCount ? font.face : 0);
    for (std::size_t i = from; i < to;) {
      std::size_t j = i + 1;
      std::uint32_t begin = line.pieces[i].begin, end = line.pieces[i].end;
      while (j < to && line.pieces[j].run == line.pieces[i].run &&
             (line.pieces[j].rtl ? line.pieces[j].end == begin : line.pieces[j].begin == end)) {
        begin = std::min(begin, line.pieces[j].begin);
        end = std::max(end, line.pieces[j].end);
        ++j;
      }
      const double at = static_cast<double>(line.pieces[i].x) * size / 1000 * stretch;
      ops.push_back(op::Text{face, c, line.text.substr(begin, end - begin), x + cs * at, y + sn * at, size, angle,
                             stretch});
      i = j;
    }
    return;
  }
  std::string s = "BT\n";
  color(s, c, false);
  s += '\n';
  for (double v : {stretch * cs, -stretch * sn, sn, cs, x0, height - y0}) put(s, v);
  s += "Tm\n";
  show_pieces(font, s, line, from, to, size);
  s += "ET";
  std::size_t lost = 0;
  for (std::size_t i = from; i < to; ++i) lost += line.pieces[i].missing;
  if (append(s)) tally_->unencodable += lost;
}

// The glyphs of pieces, each face's in "/Cn size Tf" (embedded faces, glyph numbers in hex)
// or "/Fn size Tf" (the standard face, WinAnsi bytes), shown with "Tj", or with "TJ" where
// a glyph's place differs from its own advance. Readers get the text back from the glyphs'
// ToUnicode maps; pieces shaped left to right (merged or reordered) and characters no face
// has carry their characters in an ActualText span.
void Page::show_pieces(Font font, std::string& s, const LaidLine& line, std::size_t from, std::size_t to,
                       double size) {
  const std::size_t std_face = font.face < Font::kCount ? font.face : 0;
  auto& embedded = tally_->embedded;
  std::string size_text;
  append_n(size_text, std::min(size, 10'000.0));
  // The document's font of a face, added on first use.
  auto embed = [&](const FontFile* file) -> detail::Tally::Embedded& {
    for (auto& e : embedded)
      if (e.file.get() == file) return e;
    detail::Tally::Embedded e;
    e.file = file->shared_from_this();
    e.used.assign(file->glyph_count(), false);
    e.unicode.assign(file->glyph_count(), 0);
    embedded.push_back(std::move(e));
    return embedded.back();
  };
  // One show: its strings and adjustments, written out when it closes.
  const FontFile* face = nullptr;
  bool selected = false;     // a face is set for the show
  detail::Tally::Embedded* open = nullptr;
  std::string show;          // the operands
  bool adjusted = false;     // holds a number: "TJ"
  char string_open = 0;      // '<' or '(' while a string is open
  auto close_string = [&] {
    if (string_open) show += string_open == '<' ? '>' : ')';
    string_open = 0;
  };
  auto flush = [&] {
    close_string();
    if (show.empty()) return;
    if (adjusted) {
      s += '[';
      s += show;
      s += "] TJ\n";
    } else {
      s += show;
      s += " Tj\n";
    }
    show.clear();
    adjusted = false;
  };
  auto select = [&](const FontFile* f) {
    if (selected && f == face) return;
    flush();
    face = f;
    selected = true;
    if (f) {
      detail::Tally::Embedded& e = embed(f);
      open = &e;
      s += "/C";
      s += std::to_string(static_cast<std::size_t>(&e - embedded.data()) + 1);
    } else {
      fonts_used[std_face] = true;
      s += "/F";
      s += std::to_string(std_face + 1);
    }
    s += ' ';
    s += size_text;
    s += " Tf\n";
  };
  auto number = [&](double v) {
    close_string();
    if (!show.empty() && show.back() != ' ') show += ' ';
    append_n(show, v);
    show += ' ';
    adjusted = true;
  };
  // `map`: the glyph's characters may become its ToUnicode entry (a glyph drawn alone for
  // its cluster, first time seen).
  auto glyph = [&](const LaidLine::Glyph& g, bool rtl, bool map) {
    select(g.face);
    if (g.dy != 0) {
      flush();
      put(s, g.dy / 1000.0 * size);
      s += "Ts\n";
    }
    if (g.dx != 0) number(-g.dx);
    const char kind = g.face ? '<' : '(';
    if (string_open != kind) {
      close_string();
      show += kind;
      string_open = kind;
    }
    if (g.face) {
      detail::append_hex4(show, g.id);
      if (map && g.id != 0 && open->unicode[g.id] == 0 && g.from < line.chars.size()) {
        if (g.to > g.from + 1 && g.to <= line.chars.size()) {
          std::u32string typed = line.chars.substr(g.from, g.to - g.from);
          // Readers put a right-to-left line back in typed order by reversing its
          // characters, a ligature's own included (lam-alef read back as alef-lam): its
          // characters are mapped in the order that reversal undoes.
          if (rtl) std::ranges::reverse(typed);
          open->clusters.emplace(g.id, std::move(typed));
          open->unicode[g.id] = kClusterMapped;
        } else {
          open->unicode[g.id] = line.chars[g.from];
        }
      }
      open->used[g.id] = true;
    } else {
      detail::append_byte(show, static_cast<std::uint8_t>(g.id));
    }
    const std::int64_t rest = std::int64_t{g.advance} - g.dx - g.own;
    if (rest != 0) number(static_cast<double>(-rest));
    if (g.dy != 0) {
      flush();
      s += "0 Ts\n";
    }
  };
  // Whether the glyphs [a, b) of one cluster need a span to read back as its characters
  // once each: several glyphs (a letter and its marks) would each give the whole cluster,
  // and one glyph shown before for other characters gives those.
  auto needs_span = [&](std::uint32_t a, std::uint32_t b, bool rtl) {
    const LaidLine::Glyph& g = line.glyphs[a];
    if (!g.face) return false;
    if (b - a > 1) return true;
    if (g.id == 0 || g.from >= line.chars.size()) return false;
    const detail::Tally::Embedded* found = selected && face == g.face ? open : nullptr;
    for (std::size_t k = 0; !found && k < embedded.size(); ++k)
      if (embedded[k].file.get() == g.face) found = &embedded[k];
    if (!found) return false;  // not shown before: mapped as it is drawn now
    const detail::Tally::Embedded& e = *found;
    const char32_t mapped = e.unicode[g.id];
    if (mapped == 0) return false;  // mapped as it is drawn now
    if (g.to <= g.from + 1) return mapped != line.chars[g.from];
    if (mapped != kClusterMapped || g.to > line.chars.size()) return true;
    const auto it = e.clusters.find(g.id);
    if (it == e.clusters.end() || it->second.size() != g.to - g.from) return true;
    for (std::uint32_t k = 0; k < g.to - g.from; ++k)
      if (it->second[k] != line.chars[rtl ? g.to - 1 - k : g.from + k]) return true;
    return false;
  };
  // `reversed`: given last character first, for a right-to-left cluster that readers
  // reverse with its line.
  auto span = [&](std::uint32_t a, std::uint32_t b, bool reversed) {
    flush();
    s += "/Span << /ActualText <FEFF";
    b = std::min<std::uint32_t>(b, static_cast<std::uint32_t>(line.chars.size()));
    for (std::uint32_t k = a; k < b; ++k) detail::append_utf16_hex(s, line.chars[reversed ? a + b - 1 - k : k]);
    s += "> >> BDC\n";
  };
  // The glyphs [a, b) of one cluster in a span. Readers place a span from where its first
  // glyph stands to where its last one ends: the widest glyph (the letter) goes first, and
  // the last one reaches the cluster's end by character spacing, so the span covers its
  // cluster and no gap splits the word there. Each glyph still stands where it was laid.
  std::vector<std::int64_t> cluster_x;
  auto cluster = [&](std::uint32_t a, std::uint32_t b, bool rtl) {
    cluster_x.clear();
    std::int64_t end = 0;
    std::uint32_t widest = a;
    for (std::uint32_t k = a; k < b; ++k) {
      const LaidLine::Glyph& g = line.glyphs[k];
      cluster_x.push_back(end + g.dx);
      end += g.advance;
      if (g.own > line.glyphs[widest].own) widest = k;
    }
    std::int64_t at = 0;
    auto place = [&](std::uint32_t k, bool last) {
      LaidLine::Glyph g = line.glyphs[k];
      const std::int64_t x = cluster_x[k - a];
      g.dx = static_cast<std::int32_t>(x - at);
      g.advance = g.dx + g.own;
      at = x + g.own;
      if (!last || at == end) return glyph(g, rtl, false);
      flush();
      put(s, static_cast<double>(end - at) / 1000.0 * size);
      s += "Tc\n";
      glyph(g, rtl, false);
      flush();
      s += "0 Tc\n";
    };
    place(widest, b - a == 1);
    for (std::uint32_t k = a; k < b; ++k)
      if (k != widest) place(k, k + 1 == b || (k + 2 == b && widest == b - 1));
  };
  for (std::size_t i = from; i < to;) {
    const LaidLine::Piece& p = line.pieces[i];
    if (p.missing || p.spoken) {
      // A run of spoken pieces of one run, or one piece holding a character no face has.
      std::size_t j = i + 1;
      if (!p.missing)
        while (j < to && line.pieces[j].spoken && !line.pieces[j].missing && line.pieces[j].run == p.run) ++j;
      span(p.char_from, line.pieces[j - 1].char_to, false);
      for (std::size_t k = i; k < j; ++k)
        for (std::uint32_t g = line.pieces[k].first; g < line.pieces[k].last; ++g)
          glyph(line.glyphs[g], line.pieces[k].rtl, true);
      flush();
      s += "EMC\n";
      i = j;
      continue;
    }
    // Cluster by cluster: a cluster whose glyphs would not give its characters back once
    // each carries them in a span of its own, so words around it stay words.
    for (std::uint32_t g = p.first; g < p.last;) {
      const LaidLine::Glyph& head = line.glyphs[g];
      std::uint32_t h = g + 1;
      while (h < p.last && line.glyphs[h].from == head.from && line.glyphs[h].to == head.to) ++h;
      if (needs_span(g, h, p.rtl)) {
        span(head.from, head.to, p.rtl);
        cluster(g, h, p.rtl);
        flush();
        s += "EMC\n";
      } else {
        for (std::uint32_t k = g; k < h; ++k) glyph(line.glyphs[k], p.rtl, true);
      }
      g = h;
    }
    ++i;
  }
  flush();
}

namespace detail {
std::uint64_t pixel_hash(std::span<const std::uint8_t> rgba) noexcept {
  // Four independent lanes of 8-byte words keep the hash near memory speed.
  constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xC2B2AE3D27D4EB4Full;
  std::uint64_t lane[4] = {k1, k2, k1 ^ k2, ~k1};
  const std::uint8_t* d = rgba.data();
  const std::size_t size = rgba.size();
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32)
    for (int l = 0; l < 4; ++l) {
      std::uint64_t w;
      std::memcpy(&w, d + i + 8 * l, 8);
      lane[l] = std::rotl(lane[l] ^ (w * k2), 29) * k1;
    }
  std::uint64_t h = size * k1;
  for (std::uint64_t v : lane) h = std::rotl(h ^ v, 27) * k2;
  for (; i < size; ++i) h = (h ^ d[i]) * k1;
  return h ^ (h >> 31);
}
}  // namespace detail

namespace {
namespace page_detail {

// Whether a stored picture holds exactly these samples.
bool same_pixels(const ImageData& img, std::span<const std::uint8_t> rgba, std::uint64_t pixels) {
  const auto* rgb = reinterpret_cast<const std::uint8_t*>(img.rgb.data());
  const auto* alpha = img.alpha ? reinterpret_cast<const std::uint8_t*>(img.alpha->data()) : nullptr;
  bool same = true;
  for (std::uint64_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = rgba.data() + 4 * i;
    same &= p[0] == rgb[3 * i] && p[1] == rgb[3 * i + 1] && p[2] == rgb[3 * i + 2] &&
            p[3] == (alpha ? alpha[i] : std::uint8_t{255});
    if ((i & 0xFFFF) == 0 && !same) return false;
  }
  return same;
}

}  // namespace page_detail
}  // namespace

void Page::image_rgba(std::span<const std::uint8_t> rgba, std::uint32_t pw, std::uint32_t ph, double x, double y,
                      double w, double h, std::uint64_t key) {
  if (pw == 0 || ph == 0 || !(w > 0) || !(h > 0)) return;
  const std::uint64_t pixels = std::uint64_t(pw) * ph;
  if (pixels > kMaxImagePixels || rgba.size() / 4 < pixels) return;
  rgba = rgba.first(pixels * 4);
  if (tally_->record)
    return ops.push_back(
        op::Image{std::make_shared<const std::vector<std::uint8_t>>(rgba.begin(), rgba.end()), pw, ph, x, y, w, h, key});
  auto& store = tally_->images;
  std::size_t index = store.size();
  if (key)
    for (std::size_t i = 0; i < store.size(); ++i)
      if (store[i].key == key && store[i].width == pw && store[i].height == ph) {
        index = i;
        break;
      }
  const std::uint64_t hash = index == store.size() ? detail::pixel_hash(rgba) : 0;
  for (std::size_t i = 0; i < store.size() && index == store.size(); ++i)
    if (store[i].hash == hash && store[i].width == pw && store[i].height == ph && same_pixels(store[i], rgba, pixels)) {
      index = i;
      break;
    }
  if (index == store.size()) {
    if (!room_for(pixels * 4 + 64)) return;
    ImageData img;
    img.width = pw;
    img.height = ph;
    img.hash = hash;
    img.key = key;
    img.rgb.resize(pixels * 3);
    std::string alpha(pixels, '\0');
    bool opaque = true;
    for (std::uint64_t i = 0; i < pixels; ++i) {
      img.rgb[3 * i] = static_cast<char>(rgba[4 * i]);
      img.rgb[3 * i + 1] = static_cast<char>(rgba[4 * i + 1]);
      img.rgb[3 * i + 2] = static_cast<char>(rgba[4 * i + 2]);
      alpha[i] = static_cast<char>(rgba[4 * i + 3]);
      opaque = opaque && rgba[4 * i + 3] == 255;
    }
    if (!opaque) img.alpha = std::move(alpha);
    tally_->bytes += img.rgb.size() + (img.alpha ? img.alpha->size() : 0);
    store.push_back(std::move(img));
  }
  std::string s = "q ";
  put(s, w);
  s += "0 0 ";
  put(s, h);
  put(s, x);
  put(s, height - (y + h));
  s += "cm /Im";
  s += std::to_string(index + 1);
  s += " Do Q";
  if (!append(s)) return;
  if (std::ranges::find(images, index) == images.end()) images.push_back(index);
}

namespace {
namespace page_shade_detail {

std::string rgb_array(Rgb c) {
  std::string s = "[";
  for (std::uint8_t v : {c.r, c.g, c.b}) {
    append_n(s, v / 255.0);
    s += ' ';
  }
  s.back() = ']';
  return s;
}

// The stops held to 0..1 and never falling (a position that is not a number counts as 0).
std::vector<ColorStop> rising(std::span<const ColorStop> stops) {
  std::vector<ColorStop> all(stops.begin(), stops.end());
  for (auto& st : all) st.position = std::clamp(std::isfinite(st.position) ? st.position : 0.0, 0.0, 1.0);
  for (std::size_t i = 1; i < all.size(); ++i) all[i].position = std::max(all[i].position, all[i - 1].position);
  return all;
}

// The blend of rising stops over 0..1: one interpolating function per pair of neighbouring
// stops, stitched together; before the first stop and after the last their colours hold.
std::string blend(std::vector<ColorStop> all) {
  if (all.front().position > 0) all.insert(all.begin(), {0, all.front().color});
  if (all.back().position < 1) all.push_back({1, all.back().color});
  auto piece = [](Rgb a, Rgb b) {
    return "<< /FunctionType 2 /Domain [0 1] /C0 " + rgb_array(a) + " /C1 " + rgb_array(b) + " /N 1 >>";
  };
  if (all.size() == 2) return piece(all[0].color, all[1].color);
  std::string fns, bounds, encode;
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    fns += piece(all[i].color, all[i + 1].color) + ' ';
    encode += "0 1 ";
    if (i + 2 < all.size()) {
      append_n(bounds, all[i + 1].position);
      bounds += ' ';
    }
  }
  if (!bounds.empty()) bounds.pop_back();
  encode.pop_back();
  return "<< /FunctionType 3 /Domain [0 1] /Functions [" + fns + "] /Bounds [" + bounds + "] /Encode [" + encode +
         "] >>";
}

}  // namespace page_shade_detail
}  // namespace

void Page::shade(op::Shade sh) {
  if (sh.stops.size() < 2 || !(sh.w > 0) || !(sh.h > 0)) return;
  sh.stops = page_shade_detail::rising(sh.stops);
  sh.r0 = std::max(sh.r0, 0.0);
  sh.r1 = std::max(sh.r1, 0.0);
  if (tally_->record) return ops.push_back(std::move(sh));
  std::string dict = sh.radial ? "<< /ShadingType 3" : "<< /ShadingType 2";
  dict += " /ColorSpace /DeviceRGB /Coords [";
  put(dict, sh.from.x);
  put(dict, height - sh.from.y);
  if (sh.radial) put(dict, sh.r0);
  put(dict, sh.to.x);
  put(dict, height - sh.to.y);
  if (sh.radial) put(dict, sh.r1);
  dict.back() = ']';
  dict += " /Extend [true true] /Function " + page_shade_detail::blend(std::move(sh.stops)) + " >>";
  if (!room_for(dict.size() + 64)) return;
  auto& all = tally_->shadings;
  tally_->bytes += dict.size();
  all.push_back(std::move(dict));
  shadings.push_back(all.size() - 1);
  std::string s = "q ";
  rect_operands(s, height, sh.x, sh.y, sh.w, sh.h);
  s += "re W n /Sh" + std::to_string(all.size()) + " sh Q";
  append(s);
}

void Page::shade_axial(double x, double y, double w, double h, Point from, Point to, std::span<const ColorStop> stops) {
  shade({x, y, w, h, false, from, to, 0, 0, {stops.begin(), stops.end()}});
}

void Page::shade_radial(double x, double y, double w, double h, Point c0, double r0, Point c1, double r1,
                        std::span<const ColorStop> stops) {
  shade({x, y, w, h, true, c0, c1, r0, r1, {stops.begin(), stops.end()}});
}

}  // namespace pdf
