// Page rendering: every page of a print run's layouts drawn into one PDF document.
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "cmd/print_parts.h"
#include "core/text.h"
#include "engine/header_footer.h"
#include "engine/printed_pages.h"
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::print {

namespace {
namespace print_render_detail {

using paper::Band;
using paper::Block;
using paper::SheetLayout;

constexpr pdf::Rgb kGrid = pdf::Rgb::hex(0xB0B0B0);
constexpr pdf::Rgb kHeadingFill = pdf::Rgb::hex(0xF2F2F2);
constexpr pdf::Rgb kHeadingLine = pdf::Rgb::hex(0xA0A0A0);
constexpr pdf::Rgb kHeadingText = pdf::Rgb::hex(0x404040);
constexpr pdf::Rgb kWhite = pdf::Rgb::hex(0xFFFFFF);
constexpr std::size_t kMaxHfLines = 20;

struct Drawn {
  CellRef at;
  Look look;
  std::array<float, 4> rect;
  const RangeRef* merge = nullptr;
};

struct Run {
  const model::workbook::Workbook& wb;
  const SheetLayout& layout;
  const model::sheet::Sheet& sheet;
  cf::CfCache* cache;
  PictureCache& pictures;
  float k;
  float grid_width;
  // The drawn cells of one block, kept between blocks: a fresh list per page cost more in
  // first-touch page faults than all the drawing.
  std::vector<Drawn>& cells;
};

bool border_set(const model::style::BorderLine& l) {
  return l.style != model::style::BorderStyle::None || !l.color.is_auto();
}

void draw_block(pdf::Page& page, const Run& run, const Block& b, bool first_row_run, bool first_col_run,
                std::array<float, 2> origin) {
  const model::sheet::Sheet& sheet = run.sheet;
  const auto& st = run.layout.settings;
  const float left = b.col_edges.front(), right = b.col_edges.back();
  const float top = b.row_edges.front(), bottom = b.row_edges.back();
  if (!(right - left > 0) || !(bottom - top > 0)) return;

  std::vector<RangeRef> merges;
  for (const RangeRef& m : sheet.merges)
    if (m.start.row <= b.rows.second && m.end.row >= b.rows.first && m.start.col <= b.cols.second &&
        m.end.col >= b.cols.first)
      merges.push_back(m);

  std::vector<Drawn>& cells = run.cells;
  cells.clear();
  for (CellRef at : paper::block_cells(sheet, b.rows, b.cols)) {
    Look look = cell_look(run.wb, run.layout.sheet, sheet, at.row, at.col, run.cache);
    const RangeRef* merge = nullptr;
    for (const RangeRef& m : merges)
      if (m.start == at) merge = &m;
    const auto* v = sheet.value_ref(at);
    const auto& bd = look.style.borders;
    const bool drawn = look.fill_color || look.cf || merge || (v && !v->is_empty()) || border_set(bd.left) ||
                       border_set(bd.right) || border_set(bd.top) || border_set(bd.bottom) ||
                       border_set(bd.diag_down) || border_set(bd.diag_up);
    if (!drawn) continue;
    const auto rect = b.rect(merge ? *merge : RangeRef{at, at});
    cells.push_back({at, std::move(look), rect, merge});
  }

  page.save();
  page.clip_rect(left, top, right - left, bottom - top);
  if (st.gridlines) {
    for (float x : b.col_edges) page.stroke_line_dashed(kGrid, {}, x, top, x, bottom, run.grid_width);
    for (float y : b.row_edges) page.stroke_line_dashed(kGrid, {}, left, y, right, y, run.grid_width);
  }
  auto sized = [](const std::array<float, 4>& r) { return r[2] > 0 && r[3] > 0; };
  for (const Drawn& d : cells) {
    if (!sized(d.rect)) continue;
    const auto [x, y, w, h] = d.rect;
    if (d.look.fill_color) {
      page.fill_rect(*d.look.fill_color, x, y, w, h);
      if (d.merge && st.gridlines) page.rect_stroke(kGrid, x, y, w, h, run.grid_width);
    } else if (d.merge && st.gridlines) {
      page.fill_rect(kWhite, x, y, w, h);
      page.rect_stroke(kGrid, x, y, w, h, run.grid_width);
    }
    if (d.look.cf && d.look.cf->bar) {
      const auto& bar = *d.look.cf->bar;
      const double p = 1.5 * run.k;
      const double bw = std::max((w - 2 * p) * std::clamp(static_cast<double>(bar.length), 0.0, 1.0), 0.0);
      const double bh = std::max(h - 2 * p, 0.0);
      page.fill_rect({bar.color.r, bar.color.g, bar.color.b}, x + p, y + p, bw, bh);
    }
  }
  for (const Drawn& d : cells) {
    if (!sized(d.rect)) continue;
    const auto [x, y, w, h] = d.rect;
    const auto& bd = d.look.style.borders;
    model::style::BorderLine right_line = bd.right, bottom_line = bd.bottom;
    if (d.merge) {
      const auto& styles = run.wb.styles;
      auto own = [&](CellRef c) -> const model::style::Style& {
        return styles.size() ? styles.get(sheet.style_id(c)) : model::style::default_style();
      };
      right_line = own({d.merge->start.row, d.merge->end.col}).borders.right;
      bottom_line = own({d.merge->end.row, d.merge->start.col}).borders.bottom;
    }
    auto line = [&](const model::style::BorderLine& l, double x1, double y1, double x2, double y2) {
      draw_border(page, l.color, l.style, run.wb, x1, y1, x2, y2, run.k);
    };
    line(bd.top, x, y, x + w, y);
    line(bottom_line, x, y + h, x + w, y + h);
    line(bd.left, x, y, x, y + h);
    line(right_line, x + w, y, x + w, y + h);
    line(bd.diag_down, x, y, x + w, y + h);
    line(bd.diag_up, x, y + h, x + w, y);
  }
  const CellPlace place{&run.wb, &sheet, &b, merges};
  for (const Drawn& d : cells) {
    if (!sized(d.rect)) continue;
    if (auto pic = sheet.cell_pictures.find(d.at); pic != sheet.cell_pictures.end()) {
      if (pic->second) draw_cell_picture(page, run.pictures, *pic->second, d.rect, run.k);
      continue;
    }
    draw_cell_text(page, place, d.at, d.look, d.rect, d.merge != nullptr);
  }
  page.restore();

  if (!st.headings) return;
  const double size = 9 * std::max(static_cast<double>(run.layout.scale), 0.1);
  auto box = [&](double x, double y, double w, double h, const std::string& label) {
    if (!(w > 0) || !(h > 0)) return;
    page.fill_rect(kHeadingFill, x, y, w, h);
    page.rect_stroke(kHeadingLine, x, y, w, h, run.grid_width);
    const pdf::Font face = PrintFonts::standard(pdf::Font{0});
    const double tw = pdf::text_width(face, label, size);
    page.text(face, kHeadingText, label, x + (w - tw) / 2, y + h / 2 + 0.35 * size, size);
  };
  if (first_row_run)
    for (std::uint32_t c = b.cols.first, i = 0; c <= b.cols.second; ++c, ++i)
      box(b.col_edges[i], origin[1], b.col_edges[i + 1] - b.col_edges[i], run.k * run.layout.col_heading_height,
          core::addr::col_to_letters(c));
  if (first_col_run)
    for (std::uint32_t r = b.rows.first, i = 0; r <= b.rows.second; ++r, ++i)
      box(origin[0], b.row_edges[i], run.k * run.layout.row_heading_width, b.row_edges[i + 1] - b.row_edges[i],
          std::to_string(r + 1));
}

void draw_header_footer(pdf::Page& page, const SheetLayout& layout, std::string_view text, bool header,
                        const paper::HfContext& ctx) {
  if (text.empty()) return;
  const auto sections = paper::expand_header_footer(text, ctx);
  for (std::size_t s = 0; s < 3; ++s) {
    const paper::HfSection& sec = sections[s];
    if (core::text::trim(sec.text).empty()) continue;
    double size = sec.size ? static_cast<double>(*sec.size) : 10.0;
    if (!std::isfinite(size)) size = 10;
    size = std::clamp(size, 1.0, 72.0);
    const pdf::Font face = PrintFonts::standard(pdf::Font{static_cast<std::uint8_t>((sec.bold ? 1 : 0) + (sec.italic ? 2 : 0))});
    std::vector<std::string_view> lines;
    std::string_view rest = sec.text;
    while (lines.size() < kMaxHfLines) {
      const std::size_t nl = rest.find('\n');
      lines.push_back(rest.substr(0, nl));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    const double n = static_cast<double>(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const double w = pdf::text_width(face, lines[i], size);
      const double x = s == 0 ? layout.margins[0] : s == 1 ? (layout.page_width - w) / 2
                                                           : layout.page_width - layout.margins[1] - w;
      const double di = static_cast<double>(i);
      const double y = header ? layout.hf_margins[0] + 0.8 * size + 1.2 * size * di
                              : layout.page_height - layout.hf_margins[1] - 0.22 * size - 1.2 * size * (n - 1 - di);
      page.text(face, pdf::Rgb{0, 0, 0}, lines[i], x, y, size);
    }
  }
}

// Row (or column) runs of a page: the title lines before the band, then the band.
std::vector<Band> runs_of(const std::optional<Band>& titles, Band band) {
  std::vector<Band> out;
  if (titles && titles->first < band.first)
    out.push_back({titles->first, std::min(titles->second, band.first - 1)});
  out.push_back(band);
  return out;
}

void draw_page(pdf::PdfDoc& doc, const Run& run, Band rows, Band cols, bool first_of_sheet,
               const paper::HfContext& ctx) {
  const SheetLayout& l = run.layout;
  const model::sheet::Sheet& sheet = run.sheet;
  const double k = run.k;
  const double printable_w = std::max(l.page_width - l.margins[0] - l.margins[1], 36.0f);
  const double printable_h = std::max(l.page_height - l.margins[2] - l.margins[3], 36.0f);
  const auto row_runs = runs_of(l.title_rows, rows);
  const auto col_runs = runs_of(l.title_cols, cols);
  double content_w = l.row_heading_width, content_h = l.col_heading_height;
  for (Band c : col_runs)
    for (std::uint32_t i = c.first; i <= c.second; ++i) content_w += sheet.col_width(i);
  for (Band r : row_runs)
    for (std::uint32_t i = r.first; i <= r.second; ++i) content_h += sheet.row_height(i);
  const double dx = l.settings.center_h ? std::max((printable_w - k * content_w) / 2, 0.0) : 0.0;
  const double dy = l.settings.center_v ? std::max((printable_h - k * content_h) / 2, 0.0) : 0.0;
  const std::array<float, 2> origin{static_cast<float>(l.margins[0] + dx), static_cast<float>(l.margins[2] + dy)};

  pdf::Page& page = doc.add_page(l.page_width, l.page_height);
  Block body;
  float y = origin[1] + static_cast<float>(k * l.col_heading_height);
  for (std::size_t ri = 0; ri < row_runs.size(); ++ri) {
    Block b;
    b.workbook = &run.wb;
    b.sheet = &sheet;
    b.sheet_index = l.sheet;
    b.rows = row_runs[ri];
    b.points_per_unit = run.k;
    b.scale = l.scale;
    b.row_edges.push_back(y);
    for (std::uint32_t r = b.rows.first; r <= b.rows.second; ++r)
      b.row_edges.push_back(b.row_edges.back() + static_cast<float>(k * sheet.row_height(r)));
    float x = origin[0] + static_cast<float>(k * l.row_heading_width);
    for (std::size_t ci = 0; ci < col_runs.size(); ++ci) {
      b.cols = col_runs[ci];
      b.col_edges.assign(1, x);
      for (std::uint32_t c = b.cols.first; c <= b.cols.second; ++c)
        b.col_edges.push_back(b.col_edges.back() + static_cast<float>(k * sheet.col_width(c)));
      draw_block(page, run, b, ri == 0, ci == 0, origin);
      x = b.col_edges.back();
      if (ri + 1 == row_runs.size() && ci + 1 == col_runs.size()) body = b;
    }
    y = b.row_edges.back();
  }

  page.save();
  page.clip_rect(body.col_edges.front(), body.row_edges.front(), body.col_edges.back() - body.col_edges.front(),
                 body.row_edges.back() - body.row_edges.front());
  draw_objects(page, run.pictures, run.wb, l.sheet, body);
  page.restore();

  if (l.settings.headings) {
    const double w = k * l.row_heading_width, h = k * l.col_heading_height;
    if (w > 0 && h > 0) {
      page.fill_rect(kHeadingFill, origin[0], origin[1], w, h);
      page.rect_stroke(kHeadingLine, origin[0], origin[1], w, h, 0.3);
    }
  }

  const auto& st = l.settings;
  std::string_view head = st.header, foot = st.footer;
  if (st.different_first && first_of_sheet) {
    head = st.first_header, foot = st.first_footer;
  } else if (st.different_odd_even && ctx.page % 2 == 0) {
    head = st.even_header, foot = st.even_footer;
  }
  draw_header_footer(page, l, head, true, ctx);
  draw_header_footer(page, l, foot, false, ctx);
}

}  // namespace print_render_detail
}  // namespace

Rendered render_pdf(const model::workbook::Workbook& wb, const std::vector<paper::SheetLayout>& layouts,
                    std::string_view title, std::string_view path, std::size_t budget) {
  using namespace print_render_detail;
  // Fonts that do not name their Han forms take those of the workbook's own font.
  const PrintFonts fonts(wb.styles.size() ? fonts::han_forms(wb.styles.get(0).font.name) : fonts::HanForms::Unknown);
  pdf::PdfDoc doc(budget);
  doc.info.title = wb.props.title.empty() ? std::string(title) : wb.props.title;
  doc.info.author = wb.props.author;
  std::uint64_t total = 0;
  for (const auto& l : layouts) total += l.pages.size();
  const auto [date, time] = paper::hf_date_time(wb);
  PictureCache pictures;
  std::vector<Drawn> cells;
  std::int64_t number = 0;
  for (const SheetLayout& l : layouts) {
    const model::sheet::Sheet* sheet = wb.sheet(l.sheet);
    if (!sheet) continue;
    std::optional<cf::CfCache> cache;
    if (!sheet->cond_formats.empty()) cache.emplace();
    const float k = 0.75f * l.scale;
    const Run run{wb, l, *sheet, cache ? &*cache : nullptr, pictures, k, std::clamp(0.35f * l.scale, 0.1f, 0.5f),
                  cells};
    bool first = true;
    for (const auto& [rb, cb] : l.pages) {
      if (rb >= l.row_bands.size() || cb >= l.col_bands.size()) continue;
      ++number;
      const paper::HfContext ctx{sheet->name, std::string(title), std::string(path), date, time, number, total};
      draw_page(doc, run, l.row_bands[rb], l.col_bands[cb], first, ctx);
      first = false;
      // Past the budget nothing more is drawn: stop rather than add empty pages.
      if (doc.over_budget()) break;
    }
    if (doc.over_budget()) break;
  }
  Rendered r;
  r.pages = doc.pages().size();
  r.replaced = doc.unencodable();
  r.over_budget = doc.over_budget();
  if (!r.over_budget) r.bytes = std::move(doc).finish();
  return r;
}

std::expected<Built, EngineError> build_pdf(const Session& session, const nlohmann::json& params, std::string_view id,
                                            std::size_t budget) {
  const DocState* doc = session.doc();
  auto options = paper::PrintOptions::from_params(params, id, doc ? doc->workbook.get() : nullptr);
  if (!options) return std::unexpected(options.error());
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto layouts = paper::layouts(*doc->workbook, *options);
  Built b;
  b.truncated = std::ranges::any_of(layouts, [](const paper::SheetLayout& l) { return l.cut; });
  b.pdf = render_pdf(*doc->workbook, layouts, doc->display_title(), doc->path.value_or(std::string()), budget);
  return b;
}

}  // namespace engine::cmd::print

namespace engine::paper {

std::expected<PrintedPages, EngineError> PrintedPages::make(const Session& session, const nlohmann::json& params,
                                                            std::string_view id) {
  const DocState* doc = session.doc();
  auto options = PrintOptions::from_params(params, id, doc ? doc->workbook.get() : nullptr);
  if (!options) return std::unexpected(options.error());
  if (!doc) return std::unexpected(EngineError::no_workbook());
  PrintedPages out;
  out.layouts_ = layouts(*doc->workbook, *options);
  out.title_ = doc->display_title();
  out.path_ = doc->path.value_or(std::string());
  for (std::size_t k = 0; k < out.layouts_.size(); ++k) {
    const SheetLayout& l = out.layouts_[k];
    if (!doc->workbook->sheet(l.sheet)) continue;
    bool first = true;
    for (const auto& [rb, cb] : l.pages) {
      if (rb >= l.row_bands.size() || cb >= l.col_bands.size()) continue;
      out.pages_.push_back({k, rb, cb, first});
      first = false;
    }
  }
  return out;
}

DrawnPage PrintedPages::draw(const model::workbook::Workbook& wb, std::size_t index) const {
  using namespace cmd::print;
  using namespace cmd::print::print_render_detail;
  DrawnPage out;
  if (index >= pages_.size()) return out;
  const At& at = pages_[index];
  const SheetLayout& l = layouts_[at.layout];
  const model::sheet::Sheet* sheet = wb.sheet(l.sheet);
  if (!sheet) return out;
  const PrintFonts fonts(wb.styles.size() ? fonts::han_forms(wb.styles.get(0).font.name) : fonts::HanForms::Unknown);
  pdf::PdfDoc doc;
  doc.record_only();
  std::optional<cf::CfCache> cache;
  if (!sheet->cond_formats.empty()) cache.emplace();
  PictureCache pictures;
  std::vector<Drawn> cells;
  const float k = 0.75f * l.scale;
  const Run run{wb, l, *sheet, cache ? &*cache : nullptr, pictures, k, std::clamp(0.35f * l.scale, 0.1f, 0.5f), cells};
  const auto [date, time] = hf_date_time(wb);
  const HfContext ctx{sheet->name, title_, path_, date, time, static_cast<std::int64_t>(index + 1),
                      static_cast<std::uint64_t>(pages_.size())};
  draw_page(doc, run, l.row_bands[at.row_band], l.col_bands[at.col_band], at.first_of_sheet, ctx);
  const pdf::Page& page = doc.pages().front();
  out.width = page.width;
  out.height = page.height;
  out.ops = page.ops;
  return out;
}

}  // namespace engine::paper
