// Paper sizes, print options and pagination of sheets into bands and pages.
#include "engine/paper.h"
#include "paper_parts.h"
#include "cmd/print_parts.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "engine/cf.h"
#include "engine/params.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::paper {

namespace addr = core::addr;
using model::sheet::Sheet;
using model::workbook::Workbook;

namespace {
namespace paper_detail {

// A paper name in the normalized form known_paper builds, with its portrait or natural size in
// points.
struct PaperRow {
  std::string_view name;
  float width, height;
};

// Names must be lower case without spaces, hyphens or underscores, or the lookup cannot match
// them. Sizes are at 72 points per inch: letter is 8.5 by 11 inches, so 612 by 792.
constexpr PaperRow kPapers[] = {
    {"letter", 612, 792},        {"usletter", 612, 792},     {"legal", 612, 1008},      {"uslegal", 612, 1008},
    {"a4", 595.28f, 841.89f},    {"a3", 841.89f, 1190.55f},  {"a5", 419.53f, 595.28f},  {"b4", 708.66f, 1000.63f},
    {"b5", 498.9f, 708.66f},     {"tabloid", 792, 1224},     {"11x17", 792, 1224},      {"ledger", 1224, 792},
    {"executive", 522, 756},
};

constexpr float kLetterWidth = 612, kLetterHeight = 792;
constexpr double kPointsPerInch = 72;
constexpr double kMaxMarginInches = 20;
constexpr std::uint32_t kMaxTitleLines = 500;
constexpr std::uint32_t kFitPasses = 40;
// Above this many rows fit does not add up the heights; it takes the content as endlessly tall.
constexpr std::uint32_t kUnsummedRows = 200'000;

std::uint32_t decimal_digits(std::uint64_t n) noexcept {
  std::uint32_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// Declared ahead because content_range uses it before its definition.
void widen(std::optional<RangeRef>& acc, RangeRef r);

// The cells that print something: a value or formula, a fill or border, a spilled value,
// a picture in a cell or a sparkline; a merged range counts whole when its first cell does.
std::optional<RangeRef> content_range(const Workbook& wb, const Sheet& sheet) {
  // Many cells share few styles, so the answer is worked out once per style id and kept here.
  std::vector<std::int8_t> prints(wb.styles.size(), -1);  // per style id: unknown, no, yes
  auto style_ok = [&](model::style::StyleId id) {
    if (id == 0) return false;
    // An id beyond the table has no slot to remember the answer in, so it is worked out anew.
    if (id >= prints.size()) return style_prints(wb.styles.get(id));
    auto& known = prints[id];
    if (known < 0) known = style_prints(wb.styles.get(id)) ? 1 : 0;
    return known == 1;
  };
  std::optional<RangeRef> r;
  auto add = [&](core::addr::CellRef at) { widen(r, RangeRef::cell(at)); };
  // Text running over empty neighbours prints on them: their columns are printed too.
  std::size_t index = 0;
  while (index < wb.sheets.size() && wb.sheets[index].get() != &sheet) ++index;
  // Built only when the sheet has conditional formats, and then shared by all text_reach calls of
  // this scan.
  std::optional<cf::CfCache> cache;
  if (!sheet.cond_formats.empty()) cache.emplace();
  for (auto [at, cell] : sheet.cells.iter()) {
    if (stop_asked()) break;  // the run is thrown away
    if (!cell.value.is_empty() || cell.formula || style_ok(cell.style)) add(at);
    if (may_run_over(sheet, at, cell.value))
      if (auto reach = text_reach(wb, index, sheet, at, cache ? &*cache : nullptr))
        widen(r, {{at.row, reach->first}, {at.row, reach->second}});
  }
  for (const auto& [anchor, spill] : sheet.spill_ranges) widen(r, spill);
  for (const auto& [at, picture] : sheet.cell_pictures) add(at);
  for (const auto& sp : sheet.sparklines) add(sp.cell);
  // Runs last, because a merge is taken in only when its first cell already lies in the range
  // gathered so far and prints something itself.
  for (const auto& m : sheet.merges)
    if (r && r->contains(m.start))
      if (const auto* c = sheet.cells.get(m.start); c && (!c->value.is_empty() || c->formula || style_ok(c->style)))
        widen(r, m);
  return r;
}

// A print area or range of whole columns or whole rows ends where the printed cells do.
RangeRef pull_in(const Workbook& wb, const Sheet& sheet, RangeRef r) {
  // Only whole columns or rows are shortened; an ordinary range keeps its blank cells.
  if (!r.is_whole_cols() && !r.is_whole_rows()) return r;
  auto used = content_range(wb, sheet);
  // With nothing printed at or after the start, the range shrinks to its start cell rather than
  // turning inside out.
  if (!used || used->end.row < r.start.row || used->end.col < r.start.col) return RangeRef::cell(r.start);
  r.end.row = std::min(r.end.row, used->end.row);
  r.end.col = std::min(r.end.col, used->end.col);
  return r;
}

// The cells an object covers: its anchor cell to the cell under its far corner.
RangeRef object_cells(const Sheet& sheet, const model::features::Anchor& a) {
  // A size that is negative, NaN or infinite counts as zero; an offset may be negative but must be
  // finite.
  auto size = [](float v) { return std::isfinite(v) && v > 0 ? double(v) : 0.0; };
  auto offset = [](float v) { return std::isfinite(v) ? double(v) : 0.0; };
  double x = sheet.col_left(a.cell.col) + offset(a.dx) + size(a.width);
  double y = sheet.row_top(a.cell.row) + offset(a.dy) + size(a.height);
  // The far corner is not part of the box: an object ending on a column's left edge
  // does not reach into that column.
  std::uint32_t col = last_line_covered(sheet.cols, addr::kMaxCols, sheet.default_col_width, a.cell.col, x);
  std::uint32_t row = last_line_covered(sheet.rows, addr::kMaxRows, sheet.default_row_height, a.cell.row, y);
  addr::CellRef end{row, col};
  return {a.cell, end};
}

// Grows acc to the smallest rectangle holding both ranges; an empty acc simply takes r.
void widen(std::optional<RangeRef>& acc, RangeRef r) {
  if (!acc) {
    acc = r;
    return;
  }
  acc->start.row = std::min(acc->start.row, r.start.row);
  acc->start.col = std::min(acc->start.col, r.start.col);
  acc->end.row = std::max(acc->end.row, r.end.row);
  acc->end.col = std::max(acc->end.col, r.end.col);
}

// Inches to points, held between 0 and 20 inches. A value that is not finite becomes half an inch,
// 36 points, before the clamp, which would let NaN through.
float margin_points(float inches) {
  double v = inches;
  if (!std::isfinite(v)) v = 0.5;
  v = std::clamp(v, 0.0, kMaxMarginInches);
  return static_cast<float>(v * kPointsPerInch);
}

// Both margins of an axis shrink in proportion so that at least an inch stays printable.
void keep_printable(float page, float& a, float& b) {
  // On a page 612 wide, margins of 400 and 200 leave 12 points, so both are scaled by 540 / 600 =
  // 0.9 to 360 and 180, which leaves 72.
  if (page - (a + b) >= 72) return;
  float f = std::max(page - 72.f, 0.f) / std::max(a + b, 1.f);
  a *= f;
  b *= f;
}

std::optional<Band> title_span(const std::optional<std::pair<std::uint32_t, std::uint32_t>>& stored,
                               std::uint32_t last_line) {
  if (!stored) return std::nullopt;
  std::uint32_t first = std::min(stored->first, stored->second), last = std::max(stored->first, stored->second);
  if (first > last_line) return std::nullopt;
  last = std::min({last, first + (kMaxTitleLines - 1), last_line});
  return Band{first, last};
}

// One axis of cutting: sizes of lines, manual breaks, repeated titles and the room.
struct Axis {
  // Both ends belong to the range. The room is in sheet units, the same as the line sizes, with
  // the headings already taken off.
  std::uint32_t first, last;
  const std::vector<std::uint32_t>* breaks;  // sorted, or null when breaks do not cut
  std::optional<Band> titles;
  double room;
};

// Sizes of lines visited in increasing order, read by walking the runs once; each size is
// what Sheet::row_height / col_width give (single precision).
class SizeCursor {
 public:
  // The walk does not go back, so lines must be asked for in increasing order, beginning no
  // earlier than first.
  SizeCursor(const model::features::LineMap& map, std::uint32_t first, float default_size)
      : it_(map.lower_bound(first)), end_(map.end()), default_(default_size) {}
  double operator()(std::uint32_t line) noexcept {
    // Within a run, or a gap between runs, the size is the same, so the last answer holds until
    // next_.
    if (line < next_) return size_;
    while (it_ != end_ && it_->second.last < line) ++it_;
    if (it_ != end_ && it_->first <= line) {
      size_ = static_cast<float>(model::features::effective_size(&it_->second.info, default_));
      next_ = std::uint64_t(it_->second.last) + 1;
    } else {
      size_ = static_cast<float>(model::features::effective_size(nullptr, default_));
      // In a gap the default size holds up to the start of the next run, or to the end when no run
      // is left.
      next_ = it_ != end_ ? it_->first : std::numeric_limits<std::uint64_t>::max();
    }
    return size_;
  }

 private:
  model::features::LineMap::const_iterator it_, end_;
  float default_;
  double size_ = 0;
  // Starts at 0 so that the first call works out a size; 64 bits wide because the line after a run
  // may not fit in 32.
  std::uint64_t next_ = 0;  // the first line whose size may differ from size_
};

// Fills bands line by line and starts a new one at a manual break or when the next line would not
// fit. Stops at max_bands, leaving the last band short of ax.last, which is how cut_bands notices
// the cut.
std::vector<Band> cut(const Axis& ax, const model::features::LineMap& map, float default_size,
                      std::size_t max_bands) {
  std::vector<Band> bands;
  if (max_bands == 0) return bands;
  // The title lines above a band starting at `start`: summed once for every band past them.
  std::optional<double> full_titles;
  auto title_size = [&](std::uint32_t start) {
    if (!ax.titles || ax.titles->first >= start) return 0.0;
    const std::uint32_t end = std::min(ax.titles->second, start - 1);
    if (end == ax.titles->second && full_titles) return *full_titles;
    // Needs a cursor of its own, since the one for the main walk has already moved past the
    // titles.
    SizeCursor size_of(map, ax.titles->first, default_size);
    double sum = 0;
    for (std::uint32_t i = ax.titles->first; i <= end; ++i) sum += size_of(i);
    if (end == ax.titles->second) full_titles = sum;
    return sum;
  };
  // At least 1 stays even when the titles use up the whole room.
  auto limit_for = [&](std::uint32_t start) { return std::max(ax.room - title_size(start), 1.0); };
  SizeCursor size_of(map, ax.first, default_size);
  std::uint32_t start = ax.first;
  double sum = 0, limit = limit_for(start);
  std::size_t next_break = 0;
  const auto* br = ax.breaks;
  // A 64-bit counter, so that the loop still ends when ax.last is the largest 32-bit value.
  for (std::uint64_t i = ax.first; i <= ax.last; ++i) {
    auto line = static_cast<std::uint32_t>(i);
    double h = size_of(line);
    bool is_break = false;
    if (br) {
      while (next_break < br->size() && (*br)[next_break] < line) ++next_break;
      is_break = next_break < br->size() && (*br)[next_break] == line;
    }
    if (line != start && (is_break || sum + h > limit + 0.01)) {
      bands.emplace_back(start, line - 1);
      if (bands.size() >= max_bands) return bands;
      start = line;
      sum = 0;
      limit = limit_for(start);
    }
    sum += h;
  }
  bands.emplace_back(start, ax.last);
  return bands;
}

// The pages that print something, in print order; a layout where nothing prints keeps
// its first page so that the sheet still comes out as one blank page.
void list_pages(const Workbook& wb, SheetLayout& l) {
  // Asks for one page more than allowed, so that a layout of exactly kMaxPages is not mistaken for
  // a cut one.
  l.pages = printed_pages(wb, l.sheet, l.range, l.row_bands, l.col_bands, kMaxPages + 1);
  if (l.pages.size() > kMaxPages) {
    l.pages.resize(kMaxPages);
    l.cut = true;
  }
  l.blank = l.pages.empty();
  // blank stays true although a page is added; layouts relies on it to leave such sheets out.
  if (l.blank && !l.row_bands.empty() && !l.col_bands.empty()) l.pages.emplace_back(0, 0);
}

void cut_bands(SheetLayout& l, const Sheet& sheet) {
  std::tie(l.row_bands, l.col_bands) = split_bands(l, sheet, kMaxBands);
  // A last band that ends before the range does means that kMaxBands stopped the cutting.
  l.cut = (!l.row_bands.empty() && l.row_bands.back().second != l.range.end.row) ||
          (!l.col_bands.empty() && l.col_bands.back().second != l.range.end.col);
}

// Shrinks the scale until the bands fit `wide` × `tall` pages (0: no limit), never below 10 %.
void fit(SheetLayout& l, const Sheet& sheet, std::uint16_t wide, std::uint16_t tall) {
  // The row headings stand beside the columns and shrink with them, so they count as content.
  double content_w = l.row_heading_width;
  SizeCursor col_width(sheet.cols, l.range.start.col, sheet.default_col_width);
  for (std::uint64_t c = l.range.start.col; c <= l.range.end.col; ++c) content_w += col_width(static_cast<std::uint32_t>(c));
  // If the rows are not summed, the height ratio below comes out as 0, and a limit on tall starts
  // at the lowest scale.
  double content_h = std::numeric_limits<double>::infinity();
  if (std::uint64_t(l.range.end.row) - l.range.start.row + 1 <= kUnsummedRows) {
    content_h = l.col_heading_height;
    SizeCursor row_height(sheet.rows, l.range.start.row, sheet.default_row_height);
    for (std::uint64_t r = l.range.start.row; r <= l.range.end.row; ++r)
      content_h += row_height(static_cast<std::uint32_t>(r));
  }
  const auto& m = l.margins;
  double inf = std::numeric_limits<double>::infinity();
  // The first guess is the room on all pages over the content in points, at 0.75 points per sheet
  // unit. With 540 points of room and columns of 1,440 units, 1,080 points, one page wide gives
  // 0.5.
  double sw = wide > 0 ? std::max(double(l.page_width) - m[0] - m[1], 36.0) * wide / std::max(content_w * 0.75, 1.0) : inf;
  double sh = tall > 0 ? std::max(double(l.page_height) - m[2] - m[3], 36.0) * tall / std::max(content_h * 0.75, 1.0)
                       : inf;
  l.scale = static_cast<float>(std::clamp(std::min({sw, sh, 1.0}), 0.1, 1.0));
  // Manual breaks are ignored when fitting, as they could force more bands than the limit at any
  // scale.
  l.honour_breaks = false;
  // The guess can be too large, since bands end at whole lines and repeat titles. The loop cuts,
  // counts and shrinks by 3 % until the bands fit or the scale reaches 0.1.
  for (std::uint32_t pass = 0; pass < kFitPasses && !stop_asked(); ++pass) {
    cut_bands(l, sheet);
    bool fits = (wide == 0 || l.col_bands.size() <= wide) && (tall == 0 || l.row_bands.size() <= tall);
    if (fits || l.scale <= 0.1f) return;
    l.scale = std::max(l.scale * 0.97f, 0.1f);
  }
}

}  // namespace paper_detail
}  // namespace

using namespace paper_detail;

// Ignores case, spaces, hyphens and underscores, so "US Letter" is looked up as "usletter". An
// unknown name gives nothing, and layout_of then takes letter.
std::optional<std::pair<float, float>> known_paper(std::string_view name) {
  std::string key;
  for (char c : core::text::trim(name)) {
    if (c == ' ' || c == '-' || c == '_') continue;
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  for (const PaperRow& p : kPapers)
    if (p.name == key) return std::pair{p.width, p.height};
  return std::nullopt;
}

// Reads the print parameters. A key that is absent or of another JSON type keeps its default,
// while a string that cannot be used for sheets or range is an error.
std::expected<PrintOptions, EngineError> PrintOptions::from_params(const nlohmann::json& params, std::string_view id,
                                                                  const Workbook* wb) {
  PrintOptions o;
  if (!params.is_object()) return o;
  if (auto it = params.find("sheets"); it != params.end() && it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    if (s == "all" || s == "workbook")
      o.all_sheets = true;
    else if (s != "active")
      return std::unexpected(EngineError::invalid_params(std::string(id), fmt::format("`sheets` must be active or all, not `{}`", s)));
  }
  if (auto it = params.find("range"); it != params.end() && it->is_string()) {
    std::string_view text = core::text::trim(it->get_ref<const std::string&>());
    if (!text.empty()) {
      auto split = cmd::split_sheet(text);
      // The range is printed from the active sheet; a prefix naming another would print the wrong cells.
      if (split.sheet && wb && cmd::find_sheet(*wb, *split.sheet) != std::optional<std::size_t>(static_cast<std::size_t>(wb->active_sheet)))
        return std::unexpected(EngineError::invalid_params(
            std::string(id),
            fmt::format("`{}` for `{}` names a sheet other than the one this command works on", text, "range")));
      auto r = RangeRef::parse(core::text::trim(split.reference));
      if (!r) return std::unexpected(EngineError::invalid_params(std::string(id), fmt::format("not a range: `{}`", text)));
      o.range = *r;
    }
  }
  // Stays unset when absent, which layout_of treats differently from false.
  if (auto it = params.find("fitToPage"); it != params.end() && it->is_boolean()) o.fit_to_page = it->get<bool>();
  return o;
}

// A print area overrides everything, objects outside it included. Otherwise the printed cells are
// widened by charts, images and shapes; no value means that nothing prints.
std::optional<RangeRef> print_range(const Workbook& wb, const Sheet& sheet) {
  const cmd::print::PrintFonts fonts(wb);  // text running over is measured as it prints
  if (sheet.print.print_area) return pull_in(wb, sheet, *sheet.print.print_area);
  std::optional<RangeRef> r = content_range(wb, sheet);
  for (const auto& c : sheet.charts) widen(r, object_cells(sheet, c.anchor));
  for (const auto& p : sheet.images) widen(r, object_cells(sheet, p.anchor));
  for (const auto& s : sheet.shapes) widen(r, object_cells(sheet, s.anchor));
  return r;
}

std::optional<SheetLayout> layout_sheet(const Workbook& wb, std::size_t index, const PrintOptions& run,
                                        const PrintOptions& per_sheet) {
  const cmd::print::PrintFonts fonts(wb);
  return layout_of(wb, index, run, per_sheet, true);
}

// Works in a fixed order: page and margins, range, titles and headings, scale, then bands and
// pages, each step using the ones before. Without paged no pages are listed, and bands are cut
// only by a fit, which needs them to find the scale.
std::optional<SheetLayout> layout_of(const Workbook& wb, std::size_t index, const PrintOptions& run,
                                     const PrintOptions& per_sheet, bool paged) {
  const Sheet* sheet = wb.sheet(index);
  if (!sheet) return std::nullopt;
  SheetLayout l;
  l.settings = sheet->print;
  l.sheet = index;
  const auto& ps = l.settings;
  auto [w, h] = known_paper(ps.paper).value_or(std::pair{kLetterWidth, kLetterHeight});
  if (ps.orientation == model::features::Orientation::Landscape) std::swap(w, h);
  l.page_width = w;
  l.page_height = h;
  // Entries 0 and 1 are the margins across the page, 2 and 3 those down it, and 4 and 5 belong to
  // the header and footer.
  for (std::size_t i = 0; i < 4; ++i) l.margins[i] = margin_points(ps.margins[i]);
  l.hf_margins = {margin_points(ps.margins[4]), margin_points(ps.margins[5])};
  keep_printable(w, l.margins[0], l.margins[1]);
  keep_printable(h, l.margins[2], l.margins[3]);

  // A range from the caller wins over the sheet's own print area; a sheet with nothing to print
  // falls back to its first cell.
  if (per_sheet.range)
    l.range = pull_in(wb, *sheet, *per_sheet.range);
  else
    l.range = print_range(wb, *sheet).value_or(RangeRef::cell({0, 0}));
  l.title_rows = title_span(ps.title_rows, addr::kLastRow);
  l.title_cols = title_span(ps.title_cols, addr::kLastCol);
  if (ps.headings) {
    // Wide enough for the largest row number: an end row of 999 is shown as 1000, four digits, so
    // 7 * 4 + 10 = 38.
    l.row_heading_width = static_cast<float>(7 * decimal_digits(std::uint64_t(l.range.end.row) + 1) + 10);
    l.col_heading_height = std::clamp(sheet->default_row_height, 10.f, 60.f);
  }
  // The stored percentage is held between 10 and 400, which gives a factor from 0.1 to 4. A fit
  // replaces it.
  l.scale = static_cast<float>(std::clamp<int>(ps.scale, 10, 400)) / 100.f;

  std::optional<std::pair<std::uint16_t, std::uint16_t>> fit_to;
  // The run's choice wins: true forces one page by one, false turns off the sheet's own fit. When
  // unset, the sheet's fit counts unless both of its limits are 0.
  if (run.fit_to_page) {
    if (*run.fit_to_page) fit_to = std::pair<std::uint16_t, std::uint16_t>{1, 1};
  } else if (ps.fit_to && (ps.fit_to->first != 0 || ps.fit_to->second != 0)) {
    fit_to = ps.fit_to;
  }
  if (fit_to) {
    fit(l, *sheet, fit_to->first, fit_to->second);
  } else {
    l.honour_breaks = true;
    if (paged) cut_bands(l, *sheet);
  }
  if (paged) list_pages(wb, l);
  return l;
}

// Lays out the active sheet, or all visible ones, under one page budget.
std::vector<SheetLayout> layouts(const Workbook& wb, const PrintOptions& options) {
  std::vector<SheetLayout> out;
  if (wb.sheets.empty()) return out;
  // Which columns running-over text prints in is measured in the faces it prints in.
  const cmd::print::PrintFonts fonts(wb);
  auto active = static_cast<std::size_t>(wb.active_sheet);
  // The range in the options belongs to the active sheet, so the other sheets get a copy without
  // it.
  PrintOptions plain = options;
  plain.range.reset();
  std::size_t budget = kMaxPages;
  auto add = [&](std::optional<SheetLayout> l) {
    if (!l) return;
    // The sheet that crosses the cap keeps the pages that still fit and is marked as cut.
    if (l->pages.size() > budget) {
      l->pages.resize(budget);
      l->cut = true;
    }
    budget -= l->pages.size();
    out.push_back(std::move(*l));
  };
  if (!options.all_sheets) {
    add(layout_sheet(wb, active, options, options));
    return out;
  }
  for (std::size_t i = 0; i < wb.sheets.size() && !stop_asked(); ++i) {
    const Sheet& s = *wb.sheets[i];
    if (s.visibility != model::sheet::Visibility::Visible) continue;
    // A range that was asked for is printed even when it is blank, so it skips both tests for
    // content.
    bool own_range = i == active && options.range;
    if (!own_range && !print_range(wb, s)) continue;
    if (budget == 0) {
      // Past the cap a sheet with something to print is left out and named, not laid out.
      if (!out.empty()) {
        out.back().cut = true;
        out.back().left_out.push_back(i);
      }
      continue;
    }
    auto l = layout_sheet(wb, i, options, own_range ? options : plain);
    // A sheet (or print area) whose pages would all come out blank is left out.
    if (!l || (l->blank && !own_range)) continue;
    add(std::move(l));
  }
  // When no sheet qualified, the active one is laid out anyway, so that the output has a page.
  if (out.empty()) add(layout_sheet(wb, active, options, plain));
  return out;
}

// Cuts rows and columns independently with the layout's current scale, so fit can call it again
// after changing the scale.
std::pair<std::vector<Band>, std::vector<Band>> split_bands(const SheetLayout& l, const Sheet& sheet,
                                                            std::size_t max_bands) {
  // Points on paper per sheet unit. Dividing by it turns the room into sheet units: 540 points are
  // 720 units at full scale and 1,440 at half.
  const double k = 0.75 * l.scale;
  const auto& m = l.margins;
  double room_h = std::max(double(l.page_height) - m[2] - m[3], 36.0) / k - l.col_heading_height;
  double room_w = std::max(double(l.page_width) - m[0] - m[1], 36.0) / k - l.row_heading_width;
  auto sorted = [&](const std::vector<std::uint32_t>& v) -> std::vector<std::uint32_t> {
    std::vector<std::uint32_t> s = v;
    std::ranges::sort(s);
    return s;
  };
  // The axes below point into these vectors, so they must live until both cuts are done. They are
  // sorted copies because cut walks the breaks once, front to back.
  std::vector<std::uint32_t> rb, cb;
  if (l.honour_breaks) {
    rb = sorted(l.settings.row_breaks);
    cb = sorted(l.settings.col_breaks);
  }
  Axis rows{l.range.start.row, l.range.end.row, l.honour_breaks ? &rb : nullptr, l.title_rows, room_h};
  Axis cols{l.range.start.col, l.range.end.col, l.honour_breaks ? &cb : nullptr, l.title_cols, room_w};
  return {cut(rows, sheet.rows, sheet.default_row_height, max_bands),
          cut(cols, sheet.cols, sheet.default_col_width, max_bands)};
}

// Returns left, top, width and height of a range on the page, including ranges that reach beyond
// the block.
std::array<float, 4> Block::rect(RangeRef range) const {
  auto pos = [&](const std::vector<float>& edges, Band run, std::uint32_t line, auto offset) {
    if (line >= run.first && std::uint64_t(line) <= std::uint64_t(run.second) + 1) {
      std::size_t i = line - run.first;
      return i < edges.size() ? edges[i] : 0.f;
    }
    // Outside the run the position is measured from the first edge by the distance in the sheet,
    // so a line before the block lands left of it or above it.
    float base = edges.empty() ? 0.f : edges.front();
    return base + static_cast<float>(offset(line) - offset(run.first)) * points_per_unit;
  };
  auto col_left = [&](std::uint32_t c) { return sheet ? sheet->col_left(c) : 0.0; };
  auto row_top = [&](std::uint32_t r) { return sheet ? sheet->row_top(r) : 0.0; };
  float x0 = pos(col_edges, cols, range.start.col, col_left);
  // The right side is the left edge of the column after the range, and the bottom is found the
  // same way from the next row.
  float x1 = pos(col_edges, cols, range.end.col + 1, col_left);
  float y0 = pos(row_edges, rows, range.start.row, row_top);
  float y1 = pos(row_edges, rows, range.end.row + 1, row_top);
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace engine::paper
