/*
 * Small helpers that filter, reorder or reshape workbook, JSON and keytip data into the lists and
 * rectangles the interface shows. They keep no state between calls: results depend on the
 * arguments, and a few edit a list passed by reference. Some build on others: overlaps() decides
 * what is visible for both range functions, cycle_reference() hands each end of a range to
 * cycle_anchor(), and macro_warnings() reads its input through text_elements(). JSON of an
 * unexpected shape is skipped and raises no error.
 */
#include "ui/lists.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "engine/session.h"
#include "model/workbook.h"

namespace ui::lists {

using nlohmann::json;

void remove_recent(std::vector<std::string>& recent, std::string_view path) {
  std::erase_if(recent, [&](const std::string& r) { return r == path; });
}

// Appends to out without clearing it or removing duplicates, so a font used by three shapes is
// added three times.
void shape_font_names(const model::workbook::Workbook& wb, std::vector<std::string>& out) {
  for (const auto& sheet : wb.sheets)
    for (const auto& shape : sheet->shapes)
      if (shape.format.font) out.push_back(*shape.format.font);
}

// "macro" matches in any letter case, but "VBA" only in capitals.
std::vector<std::string> macro_warnings(const json& warnings) {
  std::vector<std::string> out;
  for (const std::string& w : text_elements(warnings, false))
    if (core::text::to_lower(w).find("macro") != std::string::npos || w.find("VBA") != std::string::npos)
      out.push_back(w);
  return out;
}

// An entry that starts at zero frames is passed over on the first two calls and can be due from
// the third, once its time has come too. The frame count rises even while the time is still ahead.
// Due entries leave the queue, so each number is returned once per entry.
std::vector<std::uint64_t> due_screenshots(std::vector<control::Shots::Issue>& queue, double now_ms) {
  std::vector<std::uint64_t> due;
  std::erase_if(queue, [&](control::Shots::Issue& e) {
    bool seen_enough = e.frames_seen >= 2;
    ++e.frames_seen;
    if (!seen_enough || e.not_before_ms > now_ms) return false;
    due.push_back(e.number);
    return true;
  });
  return due;
}

// A deadline equal to now_ms has expired. The failure reply goes out before the entry is erased,
// so the waiting side gets an answer.
void time_out_screenshots(std::vector<control::Shots::Pending>& pending, double now_ms) {
  std::erase_if(pending, [&](control::Shots::Pending& p) {
    if (p.deadline_ms > now_ms) return false;
    p.reply.send(json{{"ok", false}, {"error", kScreenshotTimeout}});
    return true;
  });
}

std::vector<std::string> toggled_ranges(std::vector<std::string> selection, std::string_view clicked) {
  std::erase_if(selection, [&](const std::string& s) { return s == clicked; });
  return selection;
}

// Both ends are inclusive, so rows 1 to 3 and rows 3 to 5 overlap. Each range must have its start
// at or before its end.
bool overlaps(const RangeRef& r, const RangeRef& b) noexcept {
  return r.end.row >= b.start.row && r.start.row <= b.end.row && r.start.col <= b.end.col && r.end.col >= b.start.col;
}

std::vector<RangeRef> visible_ranges(std::span<const RangeRef> ranges, const RangeRef& block) {
  std::vector<RangeRef> out;
  for (const RangeRef& r : ranges)
    if (overlaps(r, block)) out.push_back(r);
  return out;
}

namespace {

bool finite(const Rect& r) {
  return std::isfinite(r.min.x) && std::isfinite(r.min.y) && std::isfinite(r.max.x) && std::isfinite(r.max.y);
}

// Drops empty, inverted and non-finite rectangles, so callers can pass strips without checking
// them first.
void add_part(std::vector<Rect>& out, Rect r) {
  if (r.width() > 0 && r.height() > 0 && finite(r)) out.push_back(r);
}

}  // namespace

// With no ranges the active cell stands in as the only one. The last range is drawn at its
// animated position, yet its visibility is judged by its cells, not by that rectangle.
std::vector<Rect> selection_fill_rects(const FillInput& in) {
  std::vector<Rect> out;
  std::vector<RangeRef> ranges(in.ranges.begin(), in.ranges.end());
  if (ranges.empty()) ranges.push_back(RangeRef::cell(in.active));
  for (const RangeRef& r : ranges) {
    if (!overlaps(r, in.block)) continue;
    Rect R = r == ranges.back() ? in.animated : Rect{in.cell_rect(r.start).min, in.cell_rect(r.end).max};
    const Rect& h = in.hole;
    // The part of the hole inside R. If they do not meet, its width or height is zero or negative
    // and R is filled whole.
    Rect O{{std::max(R.min.x, h.min.x), std::max(R.min.y, h.min.y)},
           {std::min(R.max.x, h.max.x), std::min(R.max.y, h.max.y)}};
    if (finite(h) && O.width() > 0 && O.height() > 0) {
      // Cuts R into strips around the hole: top and bottom take the full width, left and right
      // only the hole's height, so no area is filled twice. For R 100 by 60 with a hole from
      // (40,20) to (60,40), that gives two strips of 100 by 20 and two of 40 by 20.
      add_part(out, {{R.min.x, R.min.y}, {R.max.x, O.min.y}});
      add_part(out, {{R.min.x, O.max.y}, {R.max.x, R.max.y}});
      add_part(out, {{R.min.x, O.min.y}, {O.min.x, O.max.y}});
      add_part(out, {{O.max.x, O.min.y}, {R.max.x, O.max.y}});
    } else {
      add_part(out, R);
    }
  }
  return out;
}

// The order is row by row: the pane for vertical v and horizontal h is at v * horizontal.size() +
// h.
std::vector<Rect> pane_rects(std::span<const std::pair<float, float>> horizontal,
                             std::span<const std::pair<float, float>> vertical) {
  std::vector<Rect> out;
  for (auto [top, bottom] : vertical)
    for (auto [left, right] : horizontal) out.push_back({{left, top}, {right, bottom}});
  return out;
}

// Ranges that are neither whole columns nor whole rows give no text, so the result can be shorter
// than the input. Rows are counted from zero, so rows 2 to 4 read "3:5".
std::vector<std::string> whole_line_texts(std::span<const RangeRef> ranges) {
  std::vector<std::string> out;
  for (const RangeRef& r : ranges) {
    if (r.is_whole_cols())
      out.push_back(r.a1());
    else if (r.is_whole_rows())
      out.push_back(std::to_string(r.start.row + 1) + ":" + std::to_string(r.end.row + 1));
  }
  return out;
}

// "(Blanks)" is left out even when ticked, so the result alone does not tell whether blanks are
// selected.
std::vector<std::string> selected_filter_values(std::span<const std::pair<std::string, bool>> values) {
  std::vector<std::string> out;
  for (const auto& [text, on] : values)
    if (on && text != "(Blanks)") out.push_back(text);
  return out;
}

// The pointers refer into pages, so they hold only while that JSON lives and is not changed.
std::vector<const json*> pages_of_sheet(const json& pages, std::string_view sheet) {
  std::vector<const json*> out;
  if (!pages.is_array()) return out;
  for (const json& p : pages) {
    if (!p.is_object()) continue;
    auto it = p.find("sheet");
    if (it != p.end() && it->is_string() && it->get_ref<const std::string&>() == sheet) out.push_back(&p);
  }
  return out;
}

// Steps one address through A1, $A$1, A$1, $A1 and back to A1.
std::string cycle_anchor(std::string_view piece) {
  // The last '!' ends the sheet name, since a quoted name may contain one itself. The prefix is
  // copied unchanged, so a '$' in the name survives.
  std::size_t bang = piece.rfind('!');
  std::string_view prefix = bang == std::string_view::npos ? std::string_view{} : piece.substr(0, bang + 1);
  std::string_view addr = piece.substr(prefix.size());
  bool col_abs = addr.starts_with('$');
  std::size_t after = addr.find_first_not_of('$');
  // A '$' after the first other character belongs to the row: in "$A$1" the search starts at the A
  // and finds the second '$'.
  bool row_abs = after != std::string_view::npos && addr.find('$', after) != std::string_view::npos;
  std::string plain;
  for (char c : addr)
    if (c != '$') plain += c;
  std::size_t n = 0;
  while (n < plain.size() && ((plain[n] >= 'A' && plain[n] <= 'Z') || (plain[n] >= 'a' && plain[n] <= 'z'))) ++n;
  std::string letters = plain.substr(0, n), row = plain.substr(n);
  std::string out(prefix);
  if (!col_abs && !row_abs)
    out += "$" + letters + "$" + row;
  else if (col_abs && row_abs)
    out += letters + "$" + row;
  else if (row_abs)
    out += "$" + letters + row;
  else
    out += letters + row;
  return out;
}

// Each end moves on from its own state, so "A1:$B$2" becomes "$A$1:B$2" and mixed ends stay mixed.
std::string cycle_reference(std::string_view ref) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t colon = ref.find(':', pos);
    out += cycle_anchor(ref.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos));
    if (colon == std::string_view::npos) break;
    out += ':';
    pos = colon + 1;
  }
  return out;
}

std::vector<std::string> function_names(const json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const json& f : list) {
    if (!f.is_object()) continue;
    auto it = f.find("name");
    if (it != f.end() && it->is_string()) out.push_back(it->get<std::string>());
  }
  return out;
}

std::vector<std::string> name_box_names(const model::workbook::Workbook& wb) {
  std::vector<std::string> out;
  for (const auto& n : wb.names)
    if (!n.hidden) out.push_back(n.name);
  return out;
}

// Matching is case-sensitive and keeps the order of names. An empty prefix gives the first limit
// names, and a limit of zero gives none.
std::vector<std::string> completion_candidates(std::span<const std::string> names, std::string_view prefix,
                                               std::size_t limit) {
  std::vector<std::string> out;
  for (const std::string& n : names) {
    if (out.size() >= limit) break;
    if (n.starts_with(prefix)) out.push_back(n);
  }
  return out;
}

// A span that runs past the text is dropped whole, not shortened; one that ends exactly at
// text_len stays.
std::vector<RefSpan> reference_colour_spans(std::span<const RefSpan> spans, std::size_t text_len) {
  std::vector<RefSpan> out;
  for (const RefSpan& s : spans)
    if (s.end <= text_len) out.push_back(s);
  return out;
}

// Blank text means no list at all, whereas empty pieces inside a list are kept: "a,,c" gives "A",
// "" and "C".
std::optional<std::vector<std::string>> column_list(std::string_view text) {
  if (core::text::trim(text).empty()) return std::nullopt;
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (true) {
    std::size_t comma = text.find(',', pos);
    std::string_view piece = text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    out.push_back(core::text::ascii_upper(core::text::trim(piece)));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

// With keep_positions, a non-string element becomes an empty string, so index i still matches
// element i of the JSON array.
std::vector<std::string> text_elements(const json& list, bool keep_positions) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const json& e : list) {
    if (e.is_string())
      out.push_back(e.get<std::string>());
    else if (keep_positions)
      out.emplace_back();
  }
  return out;
}

// Returns indices into options. typed_lower must already be lower case, as only the options are
// converted; empty text matches every option.
std::vector<std::size_t> combo_matches(std::span<const std::string> options, std::string_view typed_lower) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < options.size(); ++i)
    if (core::text::to_lower(options[i]).find(typed_lower) != std::string::npos) out.push_back(i);
  return out;
}

// Dialog entries store the bare name, so control "dialog:sort" matches target "sort". Tabs and
// groups never match a control.
std::vector<std::string> keytip_sequences_for(std::span<const KeytipEntry> table, std::string_view control) {
  using K = KeytipEntry::Kind;
  std::vector<std::string> out;
  for (const KeytipEntry& e : table) {
    bool hit = false;
    switch (e.kind) {
      case K::Command:
      case K::Placeholder:
      case K::Open: hit = e.target == control; break;
      case K::Dialog: hit = control.starts_with("dialog:") && control.substr(7) == e.target; break;
      case K::Tab:
      case K::Group: break;
    }
    if (hit) out.push_back(e.keys);
  }
  return out;
}

// A sequence equal to the prefix is left out, as nothing remains to be typed.
std::vector<std::string> keytip_extending(std::span<const std::string> sequences, std::string_view prefix) {
  std::vector<std::string> out;
  for (const std::string& s : sequences)
    if (s.size() > prefix.size() && s.starts_with(prefix)) out.push_back(s);
  return out;
}

std::vector<std::string> keytip_of_length(std::span<const std::string> sequences, std::size_t len) {
  std::vector<std::string> out;
  for (const std::string& s : sequences)
    if (s.size() == len) out.push_back(s);
  return out;
}

// Reads from the back: for A, B, C and a count of 2 the result is C, B.
std::vector<std::string> undo_labels(std::span<const engine::HistoryEntry> undo, std::size_t count) {
  std::vector<std::string> out;
  for (auto it = undo.rbegin(); it != undo.rend() && out.size() < count; ++it) out.push_back(it->label);
  return out;
}

// Each item keeps its position in wb.sheets, so hidden sheets leave gaps: with the second of three
// hidden, the items carry 0 and 2. The active argument uses the same numbering.
std::vector<TabItem> sheet_tab_items(const model::workbook::Workbook& wb, std::size_t active) {
  std::vector<TabItem> out;
  for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
    const auto& s = *wb.sheets[i];
    if (s.visibility != model::sheet::Visibility::Visible) continue;
    TabItem item{i, s.name, std::nullopt, i == active};
    if (s.tab_color)
      if (auto rgb = s.tab_color->resolve(wb.theme)) item.colour = std::array<std::uint8_t, 3>{rgb->r, rgb->g, rgb->b};
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace ui::lists
