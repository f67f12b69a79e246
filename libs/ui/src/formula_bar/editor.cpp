#include "ui/formula_bar/editor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include <unicode/uchar.h>

#include "core/line_break.h"
#include "core/text.h"
#include "pdf/pdf.h"
#include "formula/input.h"
#include "formula/printer.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/formula_bar/formula_locale.h"
#include "ui/formula_bar/functions.h"
#include "ui/formula_bar/text_edit.h"
#include "ui/platform/fonts.h"
#include "ui/platform/text_layout.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/widgets/accessible.h"
#include "ui/widgets/popup_place.h"
#include "ui/widgets/text_field.h"

namespace ui::formula_bar {
namespace {

using editor::EditState;
using platform::Color;
using platform::Rect;
using platform::Vec2;
namespace key = platform::key;

constexpr float kPad = kEditorPad;
constexpr float kPopupGap = 4;
constexpr float kPopupMinWidth = 220;
constexpr float kRowHeight = 20;
constexpr float kListSize = 12.5f;
constexpr float kTipSize = 12;
constexpr Rect kNoClip{{-1e9f, -1e9f}, {1e9f, 1e9f}};

bool boundary(std::string_view s, std::size_t at) {
  return at == 0 || at >= s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80;
}

std::string cell_text(const model::workbook::Workbook& wb, std::size_t sheet, std::size_t origin,
                      core::addr::RangeRef range) {
  std::string a1 = range.a1();
  if (sheet == origin) return a1;
  const auto* s = wb.sheet(sheet);
  if (!s) return a1;
  return formula::printer::quote_sheet(s->name) + "!" + a1;
}

std::uint32_t step(std::uint32_t from, std::int64_t by, std::uint32_t last) {
  std::int64_t v = static_cast<std::int64_t>(from) + std::clamp<std::int64_t>(by, -(1LL << 40), 1LL << 40);
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, last));
}

// The AutoComplete names in the edit's locale; a name some defined name or table
// carries keeps its catalogue spelling.
std::vector<std::string> localised_names(const model::workbook::Workbook* wb, std::size_t sheet) {
  const auto& names = function_names();
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back(wb ? formula_locale::completion_name(n, true, wb, sheet) : n);
  return out;
}

platform::Measure measure_of(const widgets::Area& area, std::string_view family, float size) {
  return [m = area.measure, f = std::string(family), size](std::string_view t) { return m(t, f, size); };
}

// One frame's layout of the editor's text. `at` holds, for every byte offset, the
// width of the text before it as if it were one line, so any piece's width is a
// difference: a long formula is measured once per frame, a character at a time.
struct Laid {
  std::vector<platform::LaidLine> lines;
  std::vector<float> at;
  std::vector<std::size_t> cuts;  // where pieces shaped apart start
  Rect box;  // where text lines start (scroll applied)
  float line_h = 0;
  float align = 0;   // where a line narrower than the view stands in it
  float view_w = 0;
  float width(std::size_t a, std::size_t b) const { return at[b] - at[a]; }
  // Where line `i` starts: a line that fits stands by the alignment, as its cell shows it.
  float left(std::size_t i) const {
    return box.min.x + (i < lines.size() ? align * std::max(view_w - lines[i].width, 0.f) : 0.f);
  }
};

// Where a long line is cut into pieces shaped apart that lay out as the whole line does, so
// that an edit shapes one piece again and only the pieces in sight are drawn: after a blank
// between two letters that read left to right, or between two ideographs (kana, Hangul), in
// a line that reads left to right without direction controls. Which of those places cut is
// told by the few bytes around each alone, so an edit moves no cut away from it (but for the
// cuts a repeating text is given, below). A line shorter than kPieceBytes, or any other
// line, is one piece.
constexpr std::size_t kPieceBytes = 512;
constexpr std::size_t kLongestPiece = 8 * kPieceBytes;

bool ideograph(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7A3);
}
bool reads_left_to_right(char32_t c) { return u_charDirection(static_cast<UChar32>(c)) == U_LEFT_TO_RIGHT; }

// One place in sixteen, by a hash of the twelve bytes before it.
bool picked(std::string_view line, std::size_t at) {
  std::uint32_t h = 2166136261u;
  for (std::size_t k = at > 12 ? at - 12 : 0; k < at; ++k) h = (h ^ static_cast<unsigned char>(line[k])) * 16777619u;
  return (h >> 7) % 16 == 0;
}

void piece_starts(std::string_view line, std::size_t offset, std::vector<std::size_t>& out) {
  out.push_back(offset);
  if (line.size() < kPieceBytes || pdf::right_to_left_text(line)) return;
  const std::size_t first = out.size();
  char32_t before = 0, last = 0;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t at = i;
    const char32_t c = core::text::next_cp(line, i);
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
      out.resize(first);
      return;
    }
    // A text that repeats a few words may offer no place the hash picks: past kLongestPiece
    // bytes the next place that may cut does.
    if (((last == U' ' && reads_left_to_right(before) && reads_left_to_right(c)) || (ideograph(last) && ideograph(c))) &&
        (picked(line, at) || offset + at - out.back() >= kLongestPiece))
      out.push_back(offset + at);
    before = last;
    last = c;
  }
}

// Pieces measured before, by their text: an edit measures again only the piece it changed.
using KeptPieces = std::unordered_map<std::string, std::vector<float>>;

// Where each byte stands, line by line and piece by piece as they are drawn: shaped with
// the faces that draw it when the area knows them, else each character measured alone.
// With `kept`, pieces are taken from it, and it is left holding this text's pieces.
std::vector<float> advances(std::string_view text, const widgets::TextMeasure& measure,
                            const widgets::TextAdvances& shaped, const EditorFont& font,
                            std::vector<std::size_t>* cuts = nullptr, KeptPieces* kept = nullptr) {
  std::vector<float> at(text.size() + 1, 0.f);
  if (shaped) {
    std::vector<std::size_t> starts;
    KeptPieces now;
    for (std::size_t p = 0; p <= text.size();) {
      const std::size_t nl = std::min(text.find('\n', p), text.size());
      const std::size_t first = starts.size();
      piece_starts(text.substr(p, nl - p), p, starts);
      for (std::size_t k = first; k < starts.size(); ++k) {
        const std::size_t a = starts[k], b = k + 1 < starts.size() ? starts[k + 1] : nl;
        const std::string_view t = text.substr(a, b - a);
        std::vector<float> measured;
        const std::vector<float>* piece = &measured;
        if (!kept) {
          measured = shaped(t, font.family, font.size);
        } else if (auto seen = now.find(std::string(t)); seen != now.end()) {
          piece = &seen->second;  // the same piece earlier in this text
        } else {
          if (auto it = kept->find(std::string(t)); it != kept->end()) measured = std::move(it->second);
          if (measured.size() != t.size() + 1) measured = shaped(t, font.family, font.size);
          piece = &now.emplace(std::string(t), std::move(measured)).first->second;
        }
        const float base = at[a];
        for (std::size_t j = 0; a + j <= b && j < piece->size(); ++j) at[a + j] = base + (*piece)[j];
      }
      if (nl == text.size()) break;
      at[nl + 1] = at[nl];
      p = nl + 1;
    }
    if (cuts) *cuts = std::move(starts);
    if (kept) *kept = std::move(now);
    return at;
  }
  if (cuts) cuts->clear();
  std::array<float, 128> ascii;
  ascii.fill(-1);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t j = i;
    core::text::next_cp(text, j);
    auto c = static_cast<unsigned char>(text[i]);
    float w = 0;
    if (c == '\n' || c == '\r') {
      w = 0;
    } else if (c < 0x80) {
      if (ascii[c] < 0) ascii[c] = measure(text.substr(i, 1), font.family, font.size);
      w = ascii[c];
    } else {
      w = measure(text.substr(i, j - i), font.family, font.size);
    }
    for (std::size_t k = i + 1; k < j; ++k) at[k] = at[i];
    at[j] = at[i] + w;
    i = j;
  }
  return at;
}

// Lines at line feeds and, with a wrap width, by the one line-breaking rule. Blanks where
// a line was wrapped stay at its end, so every place of the text has a line for the caret.
std::vector<platform::LaidLine> lay_lines(std::string_view text, const std::vector<float>& at, float wrap) {
  const auto lines = core::line_break::wrap(text, {.width = wrap}, [&](std::string_view piece) {
    const auto a = static_cast<std::size_t>(piece.data() - text.data());
    return static_cast<double>(at[a + piece.size()] - at[a]);
  });
  std::vector<platform::LaidLine> out;
  out.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t end = lines[i].end;
    if (i + 1 < lines.size() && lines[i + 1].begin > end &&
        text.substr(end, lines[i + 1].begin - end).find('\n') == std::string_view::npos)
      end = lines[i + 1].begin;
    out.push_back({lines[i].begin, end, at[end] - at[lines[i].begin]});
  }
  return out;
}

std::size_t line_of_byte(const std::vector<platform::LaidLine>& lines, std::size_t b) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (b < lines[i].end || (b == lines[i].end && (i + 1 == lines.size() || lines[i + 1].begin > b))) return i;
  return lines.empty() ? 0 : lines.size() - 1;
}

// The places of an editor's text as last measured, kept from frame to frame: a long entry
// is measured again only when its text, its font or the atlas's widths changed.
struct Measured {
  const void* atlas = nullptr;
  std::uint64_t stamp = 0;
  std::string family;
  float size = 0;
  std::string text;
  std::vector<float> at;
  std::vector<std::size_t> cuts;
  KeptPieces pieces;
};

void measure_kept(widgets::Area& area, std::string_view id, std::string_view text, const EditorFont& font, Laid& laid) {
  const auto* atlas = platform::FontAtlas::current();
  const std::uint64_t stamp = atlas ? atlas->measure_stamp(font.family) : 0;
  auto& kept = area.memory.get_or_insert<Measured>(std::string(id) + "#measured", Measured{});
  if (kept.atlas != atlas || kept.stamp != stamp || kept.family != font.family || kept.size != font.size ||
      kept.text != text) {
    if (kept.atlas != atlas || kept.stamp != stamp || kept.family != font.family || kept.size != font.size)
      kept = Measured{atlas, stamp, font.family, font.size, {}, {}, {}, {}};
    kept.text = text;
    kept.at = advances(text, area.measure, area.advances, font, &kept.cuts, &kept.pieces);
  }
  laid.at = kept.at;
  laid.cuts = kept.cuts;
}

// A stretch of a laid line drawn as one text (one colour, one piece shaped apart), and
// where it starts from the line's start.
struct Stretch {
  std::size_t from = 0, to = 0;
  std::size_t segment = 0;
  float x = 0;
};

// Where the editor's text stands as drawn: the caret, the selection and clicks are placed
// by the same stretches, shaped as they are drawn, so right-to-left runs meet them.
struct Drawn {
  const widgets::Area& area;
  const EditState& e;
  const Laid& laid;
  const std::vector<Segment>& segments;
  const EditorFont& font;
  widgets::KeptPlaces& kept;

  std::vector<Stretch> stretches(std::size_t li) const {
    std::vector<Stretch> out;
    if (li >= laid.lines.size()) return out;
    const auto& l = laid.lines[li];
    auto seg = std::ranges::partition_point(segments, [&](const Segment& s) { return s.end <= l.begin; });
    auto cut = std::upper_bound(laid.cuts.begin(), laid.cuts.end(), l.begin);
    for (; seg != segments.end() && seg->begin < l.end; ++seg) {
      const std::size_t a = std::max(seg->begin, l.begin), b = std::min(seg->end, l.end);
      for (std::size_t from = a; from < b;) {
        while (cut != laid.cuts.end() && *cut <= from) ++cut;
        const std::size_t to = cut != laid.cuts.end() ? std::min<std::size_t>(*cut, b) : b;
        out.push_back({from, to, static_cast<std::size_t>(seg - segments.begin()), laid.width(l.begin, from)});
        from = to;
      }
    }
    return out;
  }
  std::string_view text(const Stretch& s) const { return std::string_view(e.text).substr(s.from, s.to - s.from); }
  platform::TextPlaces places(const Stretch& s) const {
    const std::string_view t = text(s);
    // Only letters from U+0590 up and the direction controls reorder: other text stands
    // in typed order, as measured.
    if (std::ranges::any_of(t, [](char c) { return static_cast<unsigned char>(c) >= 0xD6; }))
      return kept.of(area, t, font.family, font.size);
    platform::TextPlaces p;
    p.at.assign(laid.at.begin() + static_cast<std::ptrdiff_t>(s.from), laid.at.begin() + static_cast<std::ptrdiff_t>(s.to) + 1);
    for (float& x : p.at) x -= laid.at[s.from];
    return p;
  }
  // The caret before byte `b` of line `li`, from the line's start, on `side`.
  float caret_x(std::size_t li, std::size_t b, platform::CaretSide side) const {
    const auto all = stretches(li);
    if (all.empty()) return 0;
    auto s = std::ranges::find_if(all, [&](const Stretch& st) { return b < st.to; });
    if (s == all.end()) --s;
    // The character before, on its side, may end the stretch before.
    if (side == platform::CaretSide::Before && b == s->from && s != all.begin()) --s;
    return s->x + platform::caret_x(places(*s), std::clamp(b, s->from, s->to) - s->from, side);
  }
  // The caret (characters) nearest a point of the editor, and the side of the character it
  // goes with.
  std::size_t caret_at(Vec2 p, platform::CaretSide* side = nullptr) const {
    if (side) *side = platform::CaretSide::Line;
    if (laid.lines.empty()) return 0;
    const float rel = (p.y - laid.box.min.y) / laid.line_h;
    const std::size_t li = rel <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(rel), laid.lines.size() - 1);
    const float x = p.x - laid.left(li);
    const auto all = stretches(li);
    std::size_t byte = laid.lines[li].begin;
    if (!all.empty()) {
      auto s = std::ranges::find_if(all, [&](const Stretch& st) { return x < st.x + laid.width(st.from, st.to); });
      if (s == all.end()) --s;
      byte = s->from + platform::byte_at_x(places(*s), text(*s), x - s->x, side);
    }
    return snap_to_cluster(e.text, core::text::char_count(std::string_view(e.text).substr(0, byte)));
  }
};

void paint_popup_frame(platform::Painter& p, Rect r) {
  const auto& t = theme::Tokens::get();
  p.rect_filled(r, t.pane, 4);
  p.rect_stroke(r, {1, t.border}, 4);
}

// Places a popup of `size` below the editor (above it where there is no room), kept
// inside `bounds`.
Rect popup_rect(Rect editor, Vec2 size, const std::optional<Rect>& bounds) {
  if (!bounds) return {{editor.min.x, editor.max.y + kPopupGap}, {editor.min.x + size.x, editor.max.y + kPopupGap + size.y}};
  return widgets::place_popup(editor, size, *bounds, widgets::PopupSide::Below, kPopupGap).rect;
}

float wrapped_label(platform::Painter& p, const widgets::Area& area, Vec2 at, float width, std::string_view text,
                    Color colour, bool paint) {
  auto m = measure_of(area, "ui", kTipSize);
  auto laid = platform::layout_text(text, width, kTipSize * 1.3f, m);
  if (paint)
    for (std::size_t i = 0; i < laid.lines.size(); ++i) {
      const auto& l = laid.lines[i];
      std::string line(text.substr(l.begin, l.end - l.begin));
      p.text({at.x, at.y + static_cast<float>(i) * laid.line_height}, line, kTipSize, colour, l.width, "ui");
    }
  return laid.height();
}

// The completion list: one button per candidate, the highlighted one's description below.
void completion_popup(EditState& e, widgets::Area& area, platform::Painter& p, Rect editor, std::string_view id) {
  const auto& t = theme::Tokens::get();
  std::vector<std::string> labels;
  float w = kPopupMinWidth;
  for (const auto& c : e.candidates) {
    labels.push_back("\u0192  " + c);
    w = std::max(w, area.measure(labels.back(), "ui", kListSize) + 16);
  }
  auto desc = e.selected < e.candidates.size() ? formula_locale::description(e.candidates[e.selected], e.spanish)
                                               : std::nullopt;
  float desc_h = desc ? wrapped_label(p, area, {}, w - 8, *desc, t.text, false) + 9 : 0;
  Vec2 size{w + 8, static_cast<float>(labels.size()) * kRowHeight + 8 + desc_h};
  Rect r = popup_rect(editor, size, area.clip);
  paint_popup_frame(p, r);
  std::optional<std::size_t> clicked;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    Rect row{{r.min.x + 4, r.min.y + 4 + static_cast<float>(i) * kRowHeight},
             {r.min.x + 4 + w, r.min.y + 4 + static_cast<float>(i + 1) * kRowHeight}};
    auto resp = area.interact(row, widgets::Sense::Click, std::string(id) + "/ac/" + std::to_string(i));
    if (i == e.selected)
      p.rect_filled(row, t.pressed, 3);
    else if (resp.hovered)
      p.rect_filled(row, t.hover, 3);
    p.text({row.min.x + 6, row.min.y + (kRowHeight - kListSize) / 2}, labels[i], kListSize, t.text,
           area.measure(labels[i], "ui", kListSize), "ui");
    if (resp.clicked) clicked = i;
  }
  if (desc) {
    float y = r.min.y + 4 + static_cast<float>(labels.size()) * kRowHeight + 4;
    p.line({r.min.x + 4, y}, {r.max.x - 4, y}, {1, t.separator});
    wrapped_label(p, area, {r.min.x + 6, y + 4}, w - 8, *desc, t.text, true);
  }
  if (clicked) {
    e.selected = *clicked;
    e.accept_autocomplete();
    e.focus_request = true;
  }
}

// The argument tip of the function the caret is in.
void tip_popup(const EditState& e, const widgets::Area& area, platform::Painter& p, Rect editor,
               const std::pair<std::string, std::size_t>& fn) {
  auto sig = formula_locale::signature(fn.first, e.spanish);
  if (!sig) return;
  const auto& t = theme::Tokens::get();
  auto pieces = argument_tip(*sig, fn.second, e.spanish);
  auto desc = formula_locale::description(fn.first, e.spanish);
  float row_w = 0;
  for (const auto& pc : pieces) row_w += area.measure(pc.text, pc.bold ? "ui-bold" : "ui", kTipSize);
  float w = desc ? std::max(kPopupMinWidth, std::min(row_w, 480.f)) : std::min(row_w, 480.f);
  // The row wraps between pieces at the popup's width.
  std::vector<std::pair<Vec2, std::size_t>> placed;
  float x = 0, y = 0, line_h = kTipSize * 1.3f;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    float pw = area.measure(pieces[i].text, pieces[i].bold ? "ui-bold" : "ui", kTipSize);
    if (x > 0 && x + pw > w) {
      x = 0;
      y += line_h;
    }
    placed.push_back({{x, y}, i});
    x += pw;
  }
  float rows_h = y + line_h;
  float desc_h = desc ? wrapped_label(p, area, {}, w, *desc, t.text, false) + 9 : 0;
  Rect r = popup_rect(editor, {w + 12, rows_h + 8 + desc_h}, area.clip);
  paint_popup_frame(p, r);
  for (const auto& [pos, i] : placed) {
    const auto& pc = pieces[i];
    std::string_view fam = pc.bold ? "ui-bold" : "ui";
    p.text({r.min.x + 6 + pos.x, r.min.y + 4 + pos.y}, pc.text, kTipSize, t.text, area.measure(pc.text, fam, kTipSize),
           std::string(fam));
  }
  if (desc) {
    float sy = r.min.y + 4 + rows_h + 4;
    p.line({r.min.x + 4, sy}, {r.max.x - 4, sy}, {1, t.separator});
    wrapped_label(p, area, {r.min.x + 6, sy + 4}, w, *desc, t.text, true);
  }
}

}  // namespace

float editor_text_width(std::string_view text, const widgets::TextMeasure& measure,
                        const widgets::TextAdvances& shaped, const EditorFont& font) {
  const auto at = advances(text, measure, shaped, font);
  float widest = 0;
  for (const auto& line : lay_lines(text, at, 0)) widest = std::max(widest, line.width);
  return widest;
}

std::vector<Segment> colour_segments(std::string_view text, Color plain) {
  std::vector<Segment> out;
  std::size_t at = 0;
  auto refs = editor::is_formula_text(text) ? editor::formula_refs(text) : std::vector<editor::FormulaRef>{};
  std::sort(refs.begin(), refs.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  for (const auto& r : refs) {
    if (r.start < at || r.end > text.size() || !boundary(text, r.start) || !boundary(text, r.end)) continue;
    if (r.start > at) out.push_back({at, r.start, plain});
    out.push_back({r.start, r.end, kRefColours[r.colour % kRefColours.size()]});
    at = r.end;
  }
  if (at < text.size()) out.push_back({at, text.size(), plain});
  return out;
}

namespace {

core::addr::RangeRef spanning(core::addr::CellRef a, core::addr::CellRef b) {
  return {{std::min(a.row, b.row), std::min(a.col, b.col)}, {std::max(a.row, b.row), std::max(a.col, b.col)}};
}

// The fixed corner of the pointed reference: the one kept while stretching, else the
// first cell of the reference text, else `fallback`.
core::addr::CellRef corner_of(const EditState& e, core::addr::CellRef fallback) {
  if (!e.pointed || e.pointed->second > e.text.size()) return fallback;
  if (e.point_corner) return *e.point_corner;
  std::string_view span = std::string_view(e.text).substr(e.pointed->first, e.pointed->second - e.pointed->first);
  span = span.substr(0, span.find(':'));
  if (auto bang = span.rfind('!'); bang != std::string_view::npos) span.remove_prefix(bang + 1);
  if (auto a = core::addr::parse_a1_prefix(span); a && a->rest.empty()) return {a->row, a->col};
  return fallback;
}

// Puts the range from `corner` to `to` in place of the pointed reference.
void point_range(EditState& e, const model::workbook::Workbook& wb, std::size_t sheet, core::addr::CellRef corner,
                 core::addr::CellRef to, bool by_click) {
  e.insert_ref(cell_text(wb, sheet, e.origin_sheet, spanning(corner, to)));
  e.point_anchor = to;
  e.point_corner = corner;
  e.pointed_by_click = by_click;
  e.pointing = e.can_point();
}

}  // namespace

void point_cell(EditState& e, const model::workbook::Workbook& wb, std::size_t sheet, core::addr::CellRef cell) {
  point_range(e, wb, sheet, cell, cell, true);
}

void point_move(EditState& e, const model::workbook::Workbook& wb, std::size_t sheet, std::int64_t rows,
                std::int64_t cols, bool extend) {
  core::addr::CellRef start = e.point_anchor.value_or(core::addr::CellRef{e.row, e.col});
  core::addr::CellRef to{step(start.row, rows, core::addr::kLastRow), step(start.col, cols, core::addr::kLastCol)};
  point_range(e, wb, sheet, extend ? corner_of(e, start) : to, to, false);
}

void point_press(EditState& e, const model::workbook::Workbook& wb, std::size_t sheet, core::addr::CellRef cell,
                 bool extend) {
  if (extend && e.pointed)
    point_range(e, wb, sheet, corner_of(e, e.point_anchor.value_or(cell)), cell, true);
  else
    point_cell(e, wb, sheet, cell);
  e.point_held = true;
}

void point_drag(EditState& e, const model::workbook::Workbook& wb, std::size_t sheet, core::addr::CellRef cell) {
  if (!e.pointed || e.point_anchor == cell) return;
  point_range(e, wb, sheet, corner_of(e, cell), cell, true);
}

std::vector<TipPiece> argument_tip(std::string_view sig, std::size_t arg, bool spanish) {
  std::vector<TipPiece> out;
  auto locale = spanish ? formula::input::FormulaLocale::Spanish : formula::input::FormulaLocale::Canonical;
  auto open = sig.find('(');
  std::string_view name = sig.substr(0, open);
  out.push_back({formula::input::function_name(locale, name) + "(", false});
  if (open != std::string_view::npos) {
    std::string_view rest = sig.substr(open + 1);
    while (rest.ends_with(')')) rest.remove_suffix(1);
    const std::string_view sep = spanish ? "; " : ", ";
    std::vector<std::string_view> args;
    while (!rest.empty()) {
      auto cut = rest.find(sep);
      args.push_back(rest.substr(0, cut));
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + sep.size());
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i > 0) out.push_back({std::string(sep), false});
      bool bold = i == std::min(arg, args.size() - 1) || (args[i].find("...") != std::string_view::npos && arg >= i);
      out.push_back({std::string(args[i]), bold});
    }
  }
  out.push_back({")", false});
  return out;
}

void editor_widget(SheetApp& app, widgets::Area& area, std::string_view id, const EditorFont& font, bool multiline,
                   float width, platform::Painter* popup) {
  editor_widget(app, area, id, font, multiline, EditorPlace{[&](std::string_view, float) { return EditorSpan{width}; }},
                popup);
}

void editor_widget(SheetApp& app, widgets::Area& area, std::string_view id, const EditorFont& font, bool multiline,
                   const EditorPlace& place, platform::Painter* popup) {
  if (!app.edit) return;
  EditState e = std::move(*app.edit);
  app.edit.reset();
  const bool bar = id == kFormulaBarEditor;
  const bool active = e.formula_bar == bar;
  auto& in = area.input;
  const auto* doc = app.session.doc();
  const model::workbook::Workbook* wb = doc ? doc->workbook.get() : nullptr;
  const model::sheet::Sheet* sheet = wb ? wb->sheet(e.sheet) : nullptr;
  const bool rtl = wb && wb->sheet(wb->active_sheet) && wb->sheet(wb->active_sheet)->right_to_left;
  const std::string before = e.text;

  // Keys: only the active editor's, and not while another widget or an open dialog has the
  // keyboard (Insert Function adds to the formula being edited; its Enter is its own).
  bool commit = false, cancel = false, array = false, fill = false, user_changed = false;
  int row_step = 0, col_step = 0;
  const auto* focus = area.memory.get<std::string>(widgets::kFocusKey);
  const Propose propose = [&](std::string_view typed) -> std::optional<std::string> {
    if (!sheet) return std::nullopt;
    return editor::column_completion(*sheet, e.row, e.col, typed);
  };
  if (active && !app.dialog && (!focus || input::is_editor_focus(*focus) || e.focus_request)) {
    input::EditorState st{!e.candidates.empty(), static_cast<int>(e.candidates.size()), static_cast<int>(e.selected),
                          e.typed && !e.formula_bar, e.can_point(), rtl};
    auto a = input::editor_keys(in, st);
    if (a.line_break) {
      replace_selection(e, "\n");
      e.propose_completion(propose);
      user_changed = true;
    }
    if (a.accept_completion) e.accept_autocomplete();
    if (a.close_completion) e.candidates.clear();
    if (!e.candidates.empty()) e.selected = static_cast<std::size_t>(std::max(0, a.completion_highlight));
    if (a.point && wb) point_move(e, *wb, wb->active_sheet, a.point_row, rtl ? -a.point_col : a.point_col, a.point_extend);
    if (a.cycle_anchor) e.cycle_anchors();
    commit = a.commit;
    cancel = a.cancel;
    array = a.array;
    fill = a.fill;
    row_step = a.row_step;
    col_step = a.col_step;
    if (commit || cancel) {
      // The keys that ended the edit move nothing else.
      for (int k : {key::kUp, key::kDown, key::kLeft, key::kRight}) in.consume_all_of(k);
    } else {
      const bool multi = multiline || e.text.find('\n') != std::string::npos;
      auto tk = text_keys(e, in, multi, propose);
      if (tk.cut) area.memory.insert(widgets::kFieldNoteKey, cut_note(kMaxEntryChars));
      user_changed |= tk.changed;
      if (tk.copied) area.memory.insert(kClipboardKey, *tk.copied);
    }
  }

  // Layout, for the text as this frame's keys left it. A box shorter than its rows (the
  // collapsed formula bar) shows the caret's line and scrolls.
  Laid laid;
  measure_kept(area, id, e.text, font, laid);
  float widest = 0;
  for (const auto& line : lay_lines(e.text, laid.at, 0)) widest = std::max(widest, line.width);
  const EditorSpan span = place.span_for(e.text, widest);
  const float width = span.width;
  const bool multi = multiline || e.text.find('\n') != std::string::npos;
  const float line_h = std::round(font.size * 1.3f);
  float height = (multi ? 4.f : 1.f) * line_h + 2 * kPad;
  if (place.max_height > 0) height = std::min(height, std::max(place.max_height, line_h + 2 * kPad));
  widgets::Response r = area.allocate({width, height}, widgets::Sense::Click, id);
  widgets::report(area.memory, id, {widgets::Role::Label, bar ? "Formula Bar" : "Cell editor", true, std::nullopt}, r.rect);
  laid.line_h = line_h;
  laid.lines = lay_lines(e.text, laid.at, multi ? width - 2 * kPad : 0);
  const float view_w = width - 2 * kPad, view_h = height - 2 * kPad;
  // A text that fits shows whole, where the alignment puts it; the caret after its last
  // letter stays in view.
  const bool fits = multi || (laid.lines.size() == 1 && laid.lines[0].width <= view_w - 1);
  laid.view_w = view_w - 1;
  laid.align = fits ? std::clamp(span.align, 0.f, 1.f) : 0.f;
  const std::string scroll_key = std::string(id) + "#scroll";
  Vec2 scroll = area.memory.get_or_insert<Vec2>(scroll_key, Vec2{});
  laid.box = {{r.rect.min.x + kPad - scroll.x, r.rect.min.y + kPad - scroll.y}, {r.rect.max.x - kPad, r.rect.max.y - kPad}};

  const Color plain = bar ? theme::Tokens::get().text : Color::rgb(0, 0, 0);
  const auto segments = colour_segments(e.text, plain);
  auto& kept_places = area.memory.get_or_insert<widgets::KeptPlaces>(std::string(id) + "#places", widgets::KeptPlaces{});
  const Drawn drawn{area, e, laid, segments, font, kept_places};

  // A press in this instance moves the edit here and places the caret; a drag selects.
  const std::string drag_key = std::string(id) + "#drag";
  bool dragging = area.memory.get<bool>(drag_key) && *area.memory.get<bool>(drag_key);
  const auto& ptr = area.pointer;
  bool pressed_here = ptr.press_pos && r.rect.contains(*ptr.press_pos) && (ptr.down || ptr.released);
  if (pressed_here && !dragging) {
    e.formula_bar = bar;
    e.typed = false;
    e.pointing = false;
    e.candidates.clear();
    area.memory.insert(widgets::kFocusKey, std::string(id));
    e.caret = drawn.caret_at(*ptr.press_pos, &e.side);
    e.anchor.reset();
    if (e.presses < 2) ++e.presses;
    dragging = true;
  }
  if (dragging && pressed_here && ptr.pos) {
    platform::CaretSide side = platform::CaretSide::Line;
    std::size_t at = drawn.caret_at(*ptr.pos, &side);
    std::size_t from = drawn.caret_at(*ptr.press_pos);
    e.caret = at;
    e.side = side;
    e.anchor = from == at ? std::nullopt : std::optional<std::size_t>(from);
  }
  if (pressed_here && ptr.released && ptr.double_click && e.presses >= 2) select_word(e, drawn.caret_at(*ptr.press_pos));
  if (pressed_here && ptr.released && ptr.triple_click && e.presses >= 2) select_all(e);
  if (!ptr.down || !pressed_here) dragging = false;
  area.memory.insert(drag_key, dragging);
  if (active && (e.focus_request || e.caret_dirty)) {
    if (e.focus_request) area.memory.insert(widgets::kFocusKey, std::string(id));
    e.focus_request = e.caret_dirty = false;
  }

  // A change by the user: function names, the pointed reference and the mode follow it
  // (the column proposal followed each key already).
  if (user_changed) {
    e.pointed.reset();
    if (e.spanish) {
      auto names = localised_names(wb, e.sheet);
      e.update_autocomplete(names);
    } else {
      e.update_autocomplete(function_names());
    }
  }
  if (user_changed || e.text != before) e.pointing = e.can_point();

  // Keep the caret in view.
  const std::size_t cb = e.caret_byte();
  const std::size_t cline = line_of_byte(laid.lines, cb);
  float caret_x = 0, caret_y = static_cast<float>(cline) * line_h;
  if (!laid.lines.empty()) caret_x = drawn.caret_x(cline, std::min(cb, laid.lines[cline].end), e.side);
  Vec2 want = scroll;
  if (caret_x - want.x > laid.view_w) want.x = caret_x - laid.view_w;
  if (caret_x < want.x) want.x = caret_x;
  if (caret_y - want.y > view_h - line_h) want.y = caret_y - view_h + line_h;
  if (caret_y < want.y) want.y = caret_y;
  // Never past the text's end: a text that measures narrower than when the scroll was kept
  // (its faces found since, a piece shaped again) would leave the view blank but for the caret.
  float laid_w = 0;
  for (const auto& l : laid.lines) laid_w = std::max(laid_w, l.width);
  want.x = fits ? 0 : std::clamp(want.x, 0.f, std::max(laid_w - laid.view_w, 0.f));
  want.y = std::clamp(want.y, 0.f, std::max(static_cast<float>(laid.lines.size()) * line_h - view_h, 0.f));
  if (!(want == scroll)) {
    laid.box.min.x += scroll.x - want.x;
    laid.box.min.y += scroll.y - want.y;
    area.memory.insert(scroll_key, want);
  }

  // Paint: selection, coloured text, caret, AutoComplete suffix.
  auto& p = area.painter;
  const auto& tk = theme::Tokens::get();
  p.clip(r.rect);
  auto [sa, sb] = selection(e);
  std::size_t sel_a = core::text::byte_offset(e.text, sa), sel_b = core::text::byte_offset(e.text, sb);
  const float left = r.rect.min.x, right = r.rect.max.x;
  for (std::size_t li = 0; li < laid.lines.size(); ++li) {
    const auto& l = laid.lines[li];
    float y = laid.box.min.y + static_cast<float>(li) * line_h;
    if (y + line_h < r.rect.min.y || y > r.rect.max.y) continue;
    const float x = laid.left(li);
    const auto stretches = drawn.stretches(li);
    if (sel_a < sel_b && sel_a <= l.end && sel_b >= l.begin) {
      for (const Stretch& s : stretches) {
        const std::size_t a = std::max(sel_a, s.from), b = std::min(sel_b, s.to);
        if (a >= b) continue;
        for (const auto& [sl, sr] : platform::drawn_spans(drawn.places(s), a - s.from, b - s.from))
          p.rect_filled({{x + s.x + sl, y}, {x + s.x + sr, y + line_h}}, tk.accent_soft);
      }
      if (sel_b > l.end) {
        // The line break it takes in, at the end the line reads to.
        const float mark = font.size * 0.3f;
        const float at = pdf::right_to_left_text(std::string_view(e.text).substr(l.begin, l.end - l.begin)) ? x - mark : x + l.width;
        p.rect_filled({{at, y}, {at + mark, y + line_h}}, tk.accent_soft);
      }
    }
    // Each colour's stretch, cut where the pieces shaped apart meet; only those in sight.
    for (const Stretch& s : stretches) {
      const float px = x + s.x, w = laid.width(s.from, s.to);
      if (px > right) break;
      if (px + w >= left)
        p.text({px, y + (line_h - font.size) / 2}, std::string(drawn.text(s)), font.size, segments[s.segment].colour, w,
               font.family);
    }
  }
  if (active) {
    float cx = laid.left(cline) + caret_x, cy = laid.box.min.y + caret_y;
    p.line({cx, cy + 1}, {cx, cy + line_h - 1}, {1, plain});
  }
  // Column AutoComplete: the rest of the proposed entry, highlighted, right of the text.
  if (auto shown = e.completion_rest(); !shown.empty()) {
    std::string rest(shown);
    const auto& last = laid.lines.empty() ? platform::LaidLine{} : laid.lines.back();
    float x = laid.left(laid.lines.empty() ? 0 : laid.lines.size() - 1) + last.width;
    float y = laid.box.min.y + static_cast<float>(laid.lines.empty() ? 0 : laid.lines.size() - 1) * line_h;
    float w = area.measure(rest, font.family, font.size);
    p.rect_filled({{x, y}, {x + w, y + line_h}}, kSuffixFill);
    p.text({x, y + (line_h - font.size) / 2}, rest, font.size, Color::rgb(255, 255, 255), w, font.family);
  }
  p.clip(area.clip.value_or(kNoClip));

  // The completion list or the argument tip under the active editor.
  bool visible = !area.clip || (r.rect.max.x > area.clip->min.x && r.rect.min.x < area.clip->max.x &&
                                r.rect.max.y > area.clip->min.y && r.rect.min.y < area.clip->max.y);
  if (active && visible && !commit && !cancel) {
    platform::Painter& pp = popup ? *popup : p;
    if (!e.candidates.empty())
      completion_popup(e, area, pp, r.rect, id);
    else if (auto fn = e.current_function())
      tip_popup(e, area, pp, r.rect, *fn);
  }

  kept_places.next_frame();
  app.edit = std::move(e);
  if (cancel)
    app.cancel_edit();
  else if (commit)
    app.commit_edit(row_step, col_step, array, fill);
  if (!app.edit) {
    if (const auto* f = area.memory.get<std::string>(widgets::kFocusKey); f && input::is_editor_focus(*f))
      area.memory.remove(widgets::kFocusKey);
    // The widths kept for a long entry go with it.
    for (std::string_view editor : {kCellEditor, kFormulaBarEditor}) {
      area.memory.remove(std::string(editor) + "#measured");
      area.memory.remove(std::string(editor) + "#places");
    }
  }
}

}  // namespace ui::formula_bar
