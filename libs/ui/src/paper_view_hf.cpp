/*
 * Draws page headers and footers in page layout view and manages the single edit of them that can
 * be open, held in app.grid.hf_edit. Painting walks the visible pages, picks the stored text by
 * page number and expands its codes page by page. An edit runs from begin, which splits the stored
 * text into three editable sections, to commit, which joins them and runs a command, or to cancel,
 * which drops them. Switching band or changing an option goes through commit and then begin, so
 * typed text is stored before the sheet is read again.
 */
#include "ui/paper_view_hf.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "engine/header_footer.h"
#include "engine/paper.h"
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/paper_view.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"

namespace ui::paper_view {

namespace {
namespace hf_detail {

using engine::paper::PageGrid;
using platform::Color;
using platform::Stroke;

// Bounds the work of one paint when a tiny scale brings very many pages into view; pages past the
// limit get no header or footer.
constexpr std::size_t kHfMaxVisits = 2000;
constexpr std::size_t kHfMaxLines = 20;
constexpr Color kHfText = Color::rgb(0, 0, 0);
constexpr Color kHfPlaceholder = Color::rgb(120, 120, 120);
constexpr Color kHfHoverOutline = Color::rgb(185, 185, 185);
constexpr std::string_view kHfTab = "Header & Footer";

// Edges count, so rectangles that merely touch still meet.
bool hf_meets(Rect a, Rect b) { return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y; }
bool hf_inside(Rect r, Vec2 p) { return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y; }

bool hf_printed(const PageGrid& g, std::size_t r, std::size_t c) { return g.page_number(r, c).has_value(); }

// The size of 10 point text at 96 units to the inch (10 * 96 / 72 = 13.33), scaled and kept
// between 4 and 120. At scale 0.25 the product is 3.33, so 4 is used.
float hf_base_font(float s) { return std::clamp(s * 13.333333f, 4.f, 120.f); }

// The visible pages in page-number order (columns outer, rows inner), as the pages are painted.
template <class F>
void hf_each_page(const grid::Geo& geo, F&& f) {
  const PageGrid& g = *geo.page_grid;
  // Also protects count - 1 in band below, which would wrap around for an empty list.
  if (g.row_bands.empty() || g.col_bands.empty()) return;
  const double s = geo.scale, W = g.page_size[0], H = g.page_size[1];
  const Rect area = geo.cells();
  // Maps a position in unscaled sheet units to a page index, changing over in the middle of the
  // gap between two pages. With a gap of 20 and pages of 800, 815 gives floor(805 / 820) = 0 and
  // 835 gives floor(825 / 820) = 1. The negated test also sends NaN to 0, and the minimum is taken
  // before the cast so that the conversion stays in range.
  auto band = [&](double pos, double page, std::size_t count) {
    double j = std::floor((pos - g.gap / 2) / (g.gap + page));
    if (!(j > 0)) return std::size_t{0};
    return static_cast<std::size_t>(std::min(j, double(count - 1)));
  };
  std::size_t r0 = band(geo.scroll[1], H, g.row_bands.size()), r1 = band(geo.scroll[1] + area.height() / s, H, g.row_bands.size());
  std::size_t c0 = band(geo.scroll[0], W, g.col_bands.size()), c1 = band(geo.scroll[0] + area.width() / s, W, g.col_bands.size());
  std::size_t visits = 0;
  for (std::size_t c = c0; c <= c1; ++c)
    for (std::size_t r = r0; r <= r1; ++r) {
      // Pages are counted before the visibility test, so the limit bounds the loop itself and not
      // just the calls to f.
      if (visits++ >= kHfMaxVisits) return;
      Rect page = page_screen_rect(geo, r, c);
      if (hf_meets(page, area)) f(r, c, page);
    }
}

// A band's three sections drawn as the page will print them.
void hf_paint_band(platform::Painter& p, const grid::Geo& geo, const std::array<engine::paper::HfSection, 3>& sections,
                Rect page, bool footer, const HfLook& look, const std::array<Rect, 3>& rects) {
  const PageGrid& g = *geo.page_grid;
  const float s = geo.scale;
  for (std::size_t k = 0; k < 3; ++k) {
    const auto& sec = sections[k];
    // A section of nothing but white space is skipped before any measuring.
    if (core::text::trim(sec.text).empty()) continue;
    std::vector<std::string_view> lines;
    std::string_view rest = sec.text;
    // Splits at newlines and keeps empty lines, since they take up height. Text after the
    // twentieth line is dropped. The views point into sec.text, so sections must outlive the loop.
    while (lines.size() < kHfMaxLines) {
      std::size_t nl = rest.find('\n');
      lines.push_back(rest.substr(0, nl));
      if (nl == std::string_view::npos) break;
      rest = rest.substr(nl + 1);
    }
    // The inner clamp limits the size in points, the outer one the size on screen. Without a size
    // of its own a section gets 10 points, which matches hf_base_font.
    float size = std::clamp(std::clamp(sec.size.value_or(10.f), 1.f, 72.f) * 96.f / 72.f * s, 4.f, 120.f);
    std::string family = sec.bold ? "ui-bold" : "ui";
    float lh = 1.2f * size;
    // A header hangs from its margin and grows downwards. A footer stands on its margin, so its
    // whole height is subtracted first: three lines of 16 start 48 above the footer margin.
    float top = footer ? page.max.y - static_cast<float>(g.hf_margins[1]) * s - lh * static_cast<float>(lines.size())
                       : page.min.y + static_cast<float>(g.hf_margins[0]) * s;
    for (std::string_view line : lines) {
      float w = look.measure(line, family, size);
      // Left, centre and right sections align each line by its own measured width; a line wider
      // than its section is not wrapped and runs over the neighbour.
      float x = k == 0 ? rects[k].min.x : k == 1 ? (rects[k].min.x + rects[k].max.x - w) / 2 : rects[k].max.x - w;
      if (!line.empty()) p.text({x, top}, std::string(line), size, kHfText, w, family);
      top += lh;
    }
  }
}

const model::sheet::Sheet* hf_active_sheet(const SheetApp& app, std::size_t* index = nullptr) {
  const auto* doc = app.session.doc();
  if (!doc || !doc->workbook) return nullptr;
  auto i = static_cast<std::size_t>(doc->workbook->active_sheet);
  if (index) *index = i;
  return doc->workbook->sheet(i);
}

// The edited sheet's current index in the edit's document: by name, so that moved or
// deleted sheets never receive another sheet's header. None when it is gone or the
// active document is another one.
std::optional<std::size_t> hf_edited_sheet(const SheetApp& app, const HfEdit& e) {
  const auto* doc = app.session.doc();
  if (!doc || doc->id != e.doc || !doc->workbook) return std::nullopt;
  const auto& sheets = doc->workbook->sheets;
  // The remembered index is tried first, so the search below runs only after sheets have moved.
  if (e.sheet < sheets.size() && sheets[e.sheet]->name == e.sheet_name) return e.sheet;
  for (std::size_t i = 0; i < sheets.size(); ++i)
    if (sheets[i]->name == e.sheet_name) return i;
  return std::nullopt;
}

// The cached page grid when it was built for this sheet of the active document.
const PageGrid* hf_grid_of(const SheetApp& app, std::size_t sheet) {
  const auto& cache = app.grid.page_grid;
  auto key = key_of(app, sheet);
  // The pointer is borrowed from the cache and must not be kept once the cache may be rebuilt.
  if (!key || !cache.key || !cache.grid || !cache.key->same(*key)) return nullptr;
  return cache.grid.get();
}

void hf_restore_tab(SheetApp& app, const HfEdit& e) {
  // If the user has moved to another tab meanwhile, that choice stands.
  if (app.state.ribbon_tab == kHfTab) app.state.ribbon_tab = e.previous_tab.empty() ? "Home" : e.previous_tab;
}

std::size_t hf_chars(std::string_view s) { return core::text::char_count(s); }

}  // namespace hf_detail
}  // namespace

using namespace hf_detail;

std::uint64_t page_number(const PageGrid& g, std::size_t r, std::size_t c) noexcept {
  // A page without a number, outside what is printed, reads as page 1. It then takes the first
  // page's variant when that option is on; painting tests hf_printed separately before it draws
  // any text.
  return g.page_number(r, c).value_or(1);
}

std::uint64_t page_count(const PageGrid& g) noexcept { return g.page_count(); }

// The first-page rule is tested before the even rule. With both options on, pages 1, 2 and 3 give
// First, Even and Default; with only odd/even on, page 1 gives Default.
Variant variant_of(const model::features::PrintSettings& print, std::uint64_t page) noexcept {
  if (print.different_first && page == 1) return Variant::First;
  if (print.different_odd_even && page % 2 == 0) return Variant::Even;
  return Variant::Default;
}

// These are the parameter names the pageLayout.headerFooter command is given. The cases must stay
// parallel to hf_text, or an edit would be read from one setting and written to another.
std::string_view hf_key(Variant v, bool footer) noexcept {
  switch (v) {
    case Variant::Even: return footer ? "evenFooter" : "evenHeader";
    case Variant::First: return footer ? "firstFooter" : "firstHeader";
    default: return footer ? "footer" : "header";
  }
}

// The reference points into p and lives no longer than it does.
const std::string& hf_text(const model::features::PrintSettings& p, Variant v, bool footer) noexcept {
  switch (v) {
    case Variant::Even: return footer ? p.even_footer : p.even_header;
    case Variant::First: return footer ? p.first_footer : p.first_header;
    default: return footer ? p.footer : p.header;
  }
}

// Requires geo.page_grid. A gap precedes each page, and scroll is in unscaled units, so it is
// subtracted before scaling. With origin 40, gap 20, width 800, scroll 100 and scale 0.5, column 1
// starts at 40 + (20 + 820 - 100) * 0.5 = 410 and is 400 wide.
Rect page_screen_rect(const grid::Geo& geo, std::size_t r, std::size_t c) noexcept {
  const PageGrid& g = *geo.page_grid;
  const double s = geo.scale, W = g.page_size[0], H = g.page_size[1];
  auto left = static_cast<float>(geo.origin.x + (g.gap + double(c) * (g.gap + W) - geo.scroll[0]) * s);
  auto top = static_cast<float>(geo.origin.y + (g.gap + double(r) * (g.gap + H) - geo.scroll[1]) * s);
  return {{left, top}, {left + static_cast<float>(W * s), top + static_cast<float>(H * s)}};
}

// Splits the page's top or bottom margin into three equal boxes between the left and right
// margins. A page 816 wide with side margins of 96 gives boxes of 624 / 3 = 208 before scaling.
std::array<Rect, 3> section_rects(const grid::Geo& geo, std::size_t r, std::size_t c, bool footer) noexcept {
  const PageGrid& g = *geo.page_grid;
  const float s = geo.scale;
  Rect page = page_screen_rect(geo, r, c);
  float band_top = footer ? page.max.y - static_cast<float>(g.margins_tb[1]) * s : page.min.y;
  float band_bottom = footer ? page.max.y : page.min.y + static_cast<float>(g.margins_tb[0]) * s;
  // Side margins that eat up the whole page still leave one unit per section, which keeps the
  // widths positive.
  float third = static_cast<float>(std::max(g.page_size[0] - g.margins_lr[0] - g.margins_lr[1], 3.0) / 3) * s;
  float left = page.min.x + static_cast<float>(g.margins_lr[0]) * s;
  // The boxes stand 3 pixels clear of the band's edges whatever the scale; in a very thin margin
  // the height is held at one scaled unit instead of turning negative.
  float top = band_top + 3, bottom = std::max(band_bottom - 3, top + s);
  std::array<Rect, 3> out;
  for (std::size_t k = 0; k < 3; ++k)
    out[k] = {{left + third * float(k), top}, {left + third * float(k + 1), bottom}};
  return out;
}

// The inverse of page_screen_rect: the point is taken back to unscaled units, then to a page, a
// band and a section. It does not test whether the point lies in the visible cell area; callers do
// that.
std::optional<MarginHit> margin_at(const grid::Geo& geo, Vec2 point) noexcept {
  if (!geo.page_grid) return std::nullopt;
  const PageGrid& g = *geo.page_grid;
  if (g.row_bands.empty() || g.col_bands.empty()) return std::nullopt;
  double x = double(geo.scroll[0]) + double(point.x - geo.origin.x) / geo.scale;
  double y = double(geo.scroll[1]) + double(point.y - geo.origin.y) / geo.scale;
  std::size_t c = std::min(g.page_col_at(x), g.col_bands.size() - 1), r = std::min(g.page_row_at(y), g.row_bands.size() - 1);
  double left = g.gap + double(c) * (g.gap + g.page_size[0]), top = g.gap + double(r) * (g.gap + g.page_size[1]);
  // The page lookup is clamped to the last page, so a point in a gap or beyond the pages has to be
  // rejected here.
  if (x < left || x > left + g.page_size[0] || y < top || y > top + g.page_size[1]) return std::nullopt;
  bool header = y < top + g.margins_tb[0], footer = y >= top + g.page_size[1] - g.margins_tb[1];
  if (!header && !footer) return std::nullopt;
  double third = std::max(g.page_size[0] - g.margins_lr[0] - g.margins_lr[1], 3.0) / 3;
  // Clamping gives the side margins to the outer sections. With a width of 816, side margins of 96
  // and thirds of 208, an x of 50 within the page gives -1 and so section 0, 400 gives 1, and 800
  // gives 3 and so section 2.
  double k = std::floor((x - left - g.margins_lr[0]) / third);
  // Where the two margins overlap on a short page, the header takes the hit.
  return MarginHit{r, c, !header, static_cast<std::size_t>(std::clamp(k, 0.0, 2.0))};
}

void paint_headers_footers(platform::Painter& p, const grid::Geo& geo, const model::workbook::Workbook& wb,
                           const model::sheet::Sheet& sheet, const HfLook& look) {
  if (!geo.page_grid) return;
  const PageGrid& g = *geo.page_grid;
  const auto& print = sheet.print;
  const Rect area = geo.cells();
  p.clip(area);
  std::optional<MarginHit> hover;
  if (look.hover && hf_inside(area, *look.hover)) hover = margin_at(geo, *look.hover);
  bool any = false;
  // The clock text is fetched at most once per paint, and only if some variant has text, so that
  // every page shows the same date and time.
  for (Variant v : {Variant::Default, Variant::Even, Variant::First})
    for (bool f : {false, true}) any = any || !hf_text(print, v, f).empty();
  std::pair<std::string, std::string> when;
  if (any) when = look.date_time ? *look.date_time : engine::paper::hf_date_time(wb);
  const std::uint64_t pages = page_count(g);
  const float placeholder = hf_base_font(geo.scale);
  hf_each_page(geo, [&](std::size_t r, std::size_t c, Rect page) {
    std::uint64_t number = page_number(g, r, c);
    Variant variant = variant_of(print, number);
    for (bool footer : {false, true}) {
      // The band being edited is left out because show_editor draws its boxes there.
      if (look.edit && look.edit->page_row == r && look.edit->page_col == c && look.edit->footer == footer) continue;
      auto rects = section_rects(geo, r, c, footer);
      bool hovered = hover && hover->page_row == r && hover->page_col == c && hover->footer == footer;
      if (hovered)
        for (const Rect& rc : rects) p.rect_stroke({{rc.min.x + 0.5f, rc.min.y + 0.5f}, {rc.max.x - 0.5f, rc.max.y - 0.5f}}, {1, kHfHoverOutline});
      const std::string& text = hf_text(print, variant, footer);
      // An empty band shows its prompt only under the pointer, and does so even on a page that
      // will not be printed.
      if (text.empty()) {
        if (hovered) {
          std::string label(i18n::tr(look.language, footer ? "Add footer" : "Add header"));
          float w = look.measure(label, "ui", placeholder);
          const Rect& mid = rects[1];
          p.text({(mid.min.x + mid.max.x - w) / 2, (mid.min.y + mid.max.y - placeholder) / 2}, label, placeholder,
                 kHfPlaceholder, w, "ui");
        }
        continue;
      }
      if (!hf_printed(g, r, c)) continue;
      // Built anew for each page because the page number goes into the expanded text.
      engine::paper::HfContext ctx{sheet.name, look.file, look.path, when.first, when.second,
                                   static_cast<std::int64_t>(number), pages};
      hf_paint_band(p, geo, engine::paper::expand_header_footer(text, ctx), page, footer, look, rects);
    }
  });
  p.clip(area);
}

// Fills in what the session knows. The text measure, language and hover point are not set here,
// and paint_headers_footers uses them.
HfLook hf_look(const SheetApp& app, std::size_t sheet_index) {
  HfLook look;
  const auto* doc = app.session.doc();
  if (!doc) return look;
  look.file = doc->display_title();
  look.path = doc->path.value_or("");
  // The pointer refers to the live edit, so the look must not be kept after that edit is changed
  // or closed.
  if (const auto& e = app.grid.hf_edit; e && e->doc == doc->id && hf_edited_sheet(app, *e) == sheet_index) look.edit = &*e;
  return look;
}

// ------------------------------------------------------------------ edit operations

bool begin(SheetApp& app, std::size_t sheet_index, const model::sheet::Sheet& sheet, std::size_t r, std::size_t c,
           std::size_t section, bool footer) {
  auto& open = app.grid.hf_edit;
  // Clicking another section of the open band only moves the caret to that section's end. The edit
  // is not committed, so text typed in all three sections stays together.
  if (open && hf_edited_sheet(app, *open) == sheet_index && open->page_row == r && open->page_col == c &&
      open->footer == footer) {
    std::size_t k = std::min<std::size_t>(section, 2);
    if (k != open->section) {
      open->section = k;
      open->cursor = hf_chars(open->sections[k]);
      open->pending_cursor = open->cursor;
      open->anchor.reset();
    }
    open->focus_pending = true;
    return true;
  }
  commit(app);
  // An open cell edit must be accepted first; if it is refused, no header edit begins.
  if (app.edit && !app.commit_edit(0, 0)) return false;
  const auto* doc = app.session.doc();
  if (!doc || !doc->workbook || sheet_index >= doc->workbook->sheets.size()) return false;
  // Without the sheet's page grid only the top-left page counts as the first page.
  const PageGrid* g = hf_grid_of(app, sheet_index);
  // The variant is fixed for the life of the edit, and commit writes to the same one.
  Variant variant = g ? variant_of(sheet.print, page_number(*g, r, c))
                      : (sheet.print.different_first && r == 0 && c == 0 ? Variant::First : Variant::Default);
  HfEdit e;
  e.doc = doc->id;
  e.sheet = sheet_index;
  e.sheet_name = sheet.name;
  e.page_row = r;
  e.page_col = c;
  e.footer = footer;
  e.variant = variant;
  // The stored string uses short codes such as &P, while the editor works with fields such as
  // &[Page]; commit converts back.
  auto parts = engine::paper::split_header_footer(hf_text(sheet.print, variant, footer));
  for (std::size_t k = 0; k < 3; ++k) e.sections[k] = engine::paper::codes_to_fields(parts[k]);
  // Copied after the conversion, so that commit compares like with like and an untouched edit runs
  // no command.
  e.initial_sections = e.sections;
  e.section = std::min<std::size_t>(section, 2);
  e.cursor = hf_chars(e.sections[e.section]);
  e.pending_cursor = e.cursor;
  e.focus_pending = true;
  // Never remembers the header tab itself, or closing the edit would leave the user on it.
  e.previous_tab = app.state.ribbon_tab == kHfTab ? "Home" : app.state.ribbon_tab;
  app.state.ribbon_tab = std::string(kHfTab);
  app.state.ribbon_collapsed = false;
  open = std::move(e);
  return true;
}

void commit(SheetApp& app) {
  if (!app.grid.hf_edit) return;
  // The edit is taken out before the command runs, so anything that looks at hf_edit meanwhile
  // finds none open. The tab is restored ahead of the early returns, so it goes back for unchanged
  // text too.
  HfEdit e = std::move(*app.grid.hf_edit);
  app.grid.hf_edit.reset();
  hf_restore_tab(app, e);
  if (e.sections == e.initial_sections) return;
  auto index = hf_edited_sheet(app, e);
  if (!index) return;  // its sheet or document is gone
  std::array<std::string, 3> codes;
  for (std::size_t k = 0; k < 3; ++k) codes[k] = engine::paper::fields_to_codes(e.sections[k]);
  // Only the edited variant and band are named in the command.
  nlohmann::json params{{"sheet", *index}, {std::string(hf_key(e.variant, e.footer)), engine::paper::join_header_footer(codes)}};
  auto r = app.run("pageLayout.headerFooter", params);
  if (r) return;
  app.alert(r.error());
  // The refusal is shown; the typed text stays in the editor to be mended.
  e.sheet = *index;
  e.pending_cursor = e.cursor;
  e.focus_pending = true;
  // Remembers the tab just restored, so that closing the reopened edit returns there.
  if (app.state.ribbon_tab != kHfTab) e.previous_tab = app.state.ribbon_tab;
  app.state.ribbon_tab = std::string(kHfTab);
  app.grid.hf_edit = std::move(e);
}

void cancel(SheetApp& app) {
  if (!app.grid.hf_edit) return;
  HfEdit e = std::move(*app.grid.hf_edit);
  app.grid.hf_edit.reset();
  hf_restore_tab(app, e);
}

namespace {
// Commits, then begins again on the same page and section with the sheet read afresh.
void hf_reopen(SheetApp& app, const HfEdit& was, bool footer, const std::function<void(std::size_t)>& between) {
  // The caller passes a copy of the edit, since commit empties the live one.
  auto index = hf_edited_sheet(app, was);
  commit(app);
  if (app.grid.hf_edit) return;  // refused: the editor stays on the typed text
  if (!index) return;
  if (between) between(*index);
  // Looked up again because the step in between may have changed the document.
  index = hf_edited_sheet(app, was);
  const auto* doc = app.session.doc();
  if (!index || !doc) return;
  // By now commit has restored the earlier tab; it is carried over to the new edit so that
  // switching bands does not lose the way back.
  std::string tab = app.state.ribbon_tab;
  if (begin(app, *index, *doc->workbook->sheets[*index], was.page_row, was.page_col, was.section, footer) &&
      tab != kHfTab)
    app.grid.hf_edit->previous_tab = tab;
  else if (app.grid.hf_edit)
    app.grid.hf_edit->previous_tab = was.previous_tab;
}
}  // namespace

void go_to(SheetApp& app, bool footer) {
  if (!app.grid.hf_edit || app.grid.hf_edit->footer == footer) return;
  HfEdit was = *app.grid.hf_edit;
  hf_reopen(app, was, footer, {});
}

void set_option(SheetApp& app, std::string_view key, bool on) {
  if (!app.grid.hf_edit || (key != "differentFirst" && key != "differentOddEven")) return;
  HfEdit was = *app.grid.hf_edit;
  // The order matters: typed text is stored under the old variant, then the option changes, then
  // begin picks the variant afresh. Turning on differentFirst while on page 1 stores to "header"
  // and reopens on "firstHeader".
  hf_reopen(app, was, was.footer, [&](std::size_t index) {
    app.run_or_alert("pageLayout.headerFooter", nlohmann::json{{"sheet", index}, {std::string(key), on}});
  });
}

void insert_field(SheetApp& app, std::string_view text) {
  auto& e = app.grid.hf_edit;
  if (!e || e->section > 2) return;
  std::string& s = e->sections[e->section];
  // The cursor counts characters and the string is indexed in bytes, so it is converted and
  // bounded by the string's end.
  std::size_t at = std::min(core::text::byte_offset(s, e->cursor), s.size());
  s.insert(at, text);
  // Lands behind the inserted text: with the cursor at 5 after "Page ", the seven characters of
  // &[Page] move it to 12. A selection is dropped, not replaced.
  e->cursor = hf_chars(std::string_view(s).substr(0, at)) + hf_chars(text);
  e->anchor.reset();
  e->pending_cursor = e->cursor;
  e->focus_pending = true;
}

void request_edit(SheetApp& app) {
  const auto* sheet = hf_active_sheet(app);
  if (!sheet) return;
  if (sheet->view != model::sheet::SheetViewMode::PageLayout) {
    auto r = app.run("view.pageLayout", nlohmann::json::object());
    if (!r) {
      app.alert(r.error());
      return;
    }
  }
  // Only a flag is set, because the page grid may not exist yet; pointer_step begins the edit once
  // it does.
  app.grid.hf_request = true;
}

std::vector<std::pair<std::string, std::string>> presets(const SheetApp& app, bool footer) {
  (void)footer;  // the same entries serve both bands
  std::vector<std::pair<std::string, std::string>> out;
  const auto* doc = app.session.doc();
  std::string sheet, title = doc ? doc->display_title() : std::string();
  // While an edit is open the labels name its sheet, otherwise the active one.
  if (const auto& e = app.grid.hf_edit) sheet = e->sheet_name;
  else if (const auto* s = hf_active_sheet(app)) sheet = s->name;
  // Each entry pairs a label with the code string to store. The labels show a sample such as "Page
  // 1", and the empty string clears the band.
  out.emplace_back(i18n::tr(app.state.language, "(none)"), "");
  out.emplace_back("Page 1", "&CPage &P");
  out.emplace_back("Page 1 of ?", "&CPage &P of &N");
  out.emplace_back(sheet, "&C&A");
  out.emplace_back(title, "&C&F");
  out.emplace_back(sheet + ", Page 1", "&C&A, Page &P");
  out.emplace_back(title + ", Page 1", "&C&F, Page &P");
  return out;
}

void apply_preset(SheetApp& app, bool footer, std::string_view text) {
  if (!app.grid.hf_edit) return;
  HfEdit was = *app.grid.hf_edit;
  // A preset replaces the whole band, so the typed text is discarded and not committed. The copy
  // above keeps the sheet and variant that cancel throws away.
  cancel(app);
  auto index = hf_edited_sheet(app, was);
  if (!index) return;
  app.run_or_alert("pageLayout.headerFooter", nlohmann::json{{"sheet", *index}, {std::string(hf_key(was.variant, footer)), text}});
}

std::pair<bool, bool> page_options(const SheetApp& app) {
  const auto& e = app.grid.hf_edit;
  if (!e) return {false, false};
  auto index = hf_edited_sheet(app, *e);
  if (!index) return {false, false};
  // A found index implies that the document and its workbook exist, so they are not tested again.
  const auto& print = app.session.doc()->workbook->sheets[*index]->print;
  return {print.different_first, print.different_odd_even};
}

std::span<const FieldButton> field_buttons() noexcept {
  // Static storage keeps the returned span valid after the call. The path button inserts two
  // fields, so that the folder and the file name appear together.
  static constexpr FieldButton kButtons[] = {
      {"Page\nNumber", "Page Number", "&[Page]"},      {"Number\nof Pages", "Number of Pages", "&[Pages]"},
      {"Current\nDate", "Current Date", "&[Date]"},    {"Current\nTime", "Current Time", "&[Time]"},
      {"File\nPath", "File Path", "&[Path]&[File]"},   {"File\nName", "File Name", "&[File]"},
      {"Sheet\nName", "Sheet Name", "&[Tab]"}};
  return kButtons;
}

}  // namespace ui::paper_view
