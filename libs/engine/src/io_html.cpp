/*
 * Renders the cells of a sheet as HTML in two shapes: a table fragment for a given range, and a
 * full page for the used range of a sheet. Both go row by row, leave out hidden rows, take a
 * cell's inline style from html_cell_css and its text from cell_text, and give a merged range one
 * td with spans. The fragment is collected in a ClipboardHtml, whose writes fail once kCap would
 * be passed, and the first failed write makes range_html return nothing. The page grows in a plain
 * string that is measured against the caller's max_bytes.
 */
#include "engine/io_html.h"

#include <algorithm>
#include <fmt/format.h>

#include "core/text.h"
#include "engine/display.h"
#include "model/workbook.h"

namespace engine::io {

namespace {
namespace io_html_detail {

using core::addr::CellRef;

// range_html applies the two cell limits in turn: a range above kClipCells is first cut down, then
// one still above kMaxCells is refused.
constexpr std::size_t kMaxCells = 10'000;
constexpr std::uint64_t kClipCells = 2'000'000;
constexpr std::uint32_t kClipRows = 2'000, kClipCols = 1'000;
constexpr std::uint32_t kPageRows = 100'000;

std::string hex(const model::style::Rgb8& c) { return fmt::format("#{:02X}{:02X}{:02X}", c.r, c.g, c.b); }

bool row_hidden(const model::sheet::Sheet& s, std::uint32_t row) { return s.is_row_hidden(row); }

// The text a cell shows in HTML: its formula when the sheet shows formulas, else its display value.
std::string cell_text(const model::workbook::Workbook& wb, const model::sheet::Sheet& s, CellRef at) {
  // A formula that display::formula_hidden reports as hidden falls through to the display value,
  // so showing formulas does not reveal it.
  if (s.show_formulas)
    if (const auto* c = s.cells.get(at); c && c->formula && !display::formula_hidden(wb, s, at.row, at.col))
      return fmt::format("={}", c->formula->text());
  return display::value_text(wb, s, at.row, at.col);
}

// Escapes a fragment cell's text through the capped sink.
bool write_escaped(ClipboardHtml& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool ok = true;
    switch (c) {
      case '&': ok = out.write_str("&amp;"); break;
      case '<': ok = out.write_str("&lt;"); break;
      case '>': ok = out.write_str("&gt;"); break;
      case '"': ok = out.write_str("&quot;"); break;
      case '\n': ok = out.write_str("<br>"); break;
      case '\r':
        // A \r\n pair gives one break because the \n is stepped over here; a lone \r gives one as
        // well.
        ok = out.write_str("<br>");
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        break;
      default: {
        // Plain characters up to the next special one go out in a single write. Searching byte by
        // byte does not split UTF-8, since its multi-byte sequences contain no ASCII bytes.
        std::size_t from = i;
        while (i + 1 < text.size() && std::string_view("&<>\"\n\r").find(text[i + 1]) == std::string_view::npos) ++i;
        ok = out.write_str(text.substr(from, i - from + 1));
      }
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace io_html_detail
}  // namespace

// Takes the whole piece or nothing: when it would pass kCap the text stays as it was, so no half
// tag or entity gets in.
bool ClipboardHtml::write_str(std::string_view s) {
  if (text_.size() + s.size() > kCap) return false;
  text_.append(s);
  return true;
}

bool ClipboardHtml::write_char(char32_t cp) {
  std::string bytes;
  core::text::append_utf8(bytes, cp);
  return write_str(bytes);
}

// Escapes for text and quoted attributes. Line breaks pass through unchanged, unlike in
// write_escaped, which turns them into br tags.
std::string esc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Builds the declarations for one cell, each ending in a semicolon, so that range_html can append
// them to its own inside one style attribute.
std::string html_cell_css(const model::workbook::Workbook& wb, std::size_t sheet, std::uint32_t row,
                          std::uint32_t col) {
  const auto* s = wb.sheet(sheet);
  if (!s) return "text-align:left;";
  core::addr::CellRef at{row, col};
  const model::style::Style& st = wb.styles.get(s->style_id(at));
  std::string out;
  if (st.font.bold) out += "font-weight:bold;";
  if (st.font.italic) out += "font-style:italic;";
  // A colour that does not resolve against the theme is left out, and the surrounding page
  // decides.
  if (auto c = st.font.color.resolve(wb.theme)) out += fmt::format("color:{};", io_html_detail::hex(*c));
  if (st.fill.pattern != model::style::PatternType::None)
    if (auto c = st.fill.fg.resolve(wb.theme)) out += fmt::format("background:{};", io_html_detail::hex(*c));
  using model::style::HAlign;
  std::string_view align;
  switch (st.align.h) {
    case HAlign::Left: align = "left"; break;
    case HAlign::Center: align = "center"; break;
    case HAlign::Right: align = "right"; break;
    // Without an explicit left, center or right, the value decides: numbers go right, everything
    // else goes left.
    default: align = s->value(at).is_number() ? "right" : "left";
  }
  out += fmt::format("text-align:{};", align);
  return out;
}

// Returns nothing when the sheet is missing, when the plain text length passed in already exceeds
// the cap, or when the range or the markup is too large.
std::optional<std::string> range_html(const model::workbook::Workbook& wb, std::size_t sheet, RangeRef range,
                                      std::size_t text_len) {
  using namespace io_html_detail;
  if (text_len > ClipboardHtml::kCap) return std::nullopt;
  const auto* s = wb.sheet(sheet);
  if (!s) return std::nullopt;
  // A range of 1,000,000 rows by 3 columns holds 3,000,000 cells, so it is cut to its first 2,000
  // rows; the 6,000 cells left then pass the kMaxCells test. The 64-bit sums keep start plus limit
  // from wrapping.
  if (range.rows() * range.cols() > kClipCells) {
    range.end.row = static_cast<std::uint32_t>(std::min<std::uint64_t>(range.end.row, std::uint64_t(range.start.row) + kClipRows - 1));
    range.end.col = static_cast<std::uint32_t>(std::min<std::uint64_t>(range.end.col, std::uint64_t(range.start.col) + kClipCols - 1));
  }
  if (range.rows() * range.cols() > kMaxCells) return std::nullopt;
  ClipboardHtml out;
  if (!out.write_str("<table style=\"border-collapse:collapse;font-family:Calibri,Carlito,Arial,sans-serif;font-size:11pt\">"))
    return std::nullopt;
  // Both loops leave by comparing with the end after the body, so an end at the largest 32-bit
  // value does not wrap; start must not lie past end.
  for (std::uint32_t r = range.start.row;; ++r) {
    if (!row_hidden(*s, r)) {
      if (!out.write_str("<tr>")) return std::nullopt;
      for (std::uint32_t c = range.start.col;; ++c) {
        CellRef at{r, c};
        std::string span;
        bool skip = false;
        if (const RangeRef* m = s->merge_at(at)) {
          std::uint32_t first_col = std::max(m->start.col, range.start.col);
          std::uint32_t last_row = std::min(m->end.row, range.end.row);
          std::uint32_t last_col = std::min(m->end.col, range.end.col);
          // The td of a merge goes in its first visible row inside the range, as its own first row
          // may be hidden or above the range.
          std::optional<std::uint32_t> first_row;
          for (std::uint32_t rr = std::max(m->start.row, range.start.row); rr <= last_row; ++rr)
            if (!row_hidden(*s, rr)) {
              first_row = rr;
              break;
            }
          if (!first_row || r != *first_row || c != first_col) {
            skip = true;
          } else {
            std::uint32_t rowspan = 0;
            // Hidden rows get no tr, so they must not count in the rowspan. For a merge over rows
            // 2 to 5 copied from row 3 on, with row 3 hidden, the td sits in row 4 and has rowspan
            // 2.
            for (std::uint32_t rr = r; rr <= last_row; ++rr) rowspan += row_hidden(*s, rr) ? 0 : 1;
            span = fmt::format(" rowspan=\"{}\" colspan=\"{}\"", rowspan, last_col - c + 1);
          }
        }
        if (!skip) {
          if (!out.write_str(fmt::format("<td style=\"border:1px solid #d4d4d4;padding:2px 4px;white-space:pre-wrap;{}\"{}>",
                                         html_cell_css(wb, sheet, r, c), span)) ||
              !write_escaped(out, cell_text(wb, *s, at)) || !out.write_str("</td>"))
            return std::nullopt;
        }
        if (c == range.end.col) break;
      }
      if (!out.write_str("</tr>")) return std::nullopt;
    }
    if (r == range.end.row) break;
  }
  if (!out.write_str("</table>")) return std::nullopt;
  return out.take();
}

// A missing sheet gives an empty string, while no value at all means that the page outgrew
// max_bytes.
std::optional<std::string> to_html(const model::workbook::Workbook& wb, std::size_t sheet, std::uint64_t max_bytes) {
  using namespace io_html_detail;
  const auto* s = wb.sheet(sheet);
  if (!s) return std::string();
  // The doubled braces are fmt's escape for the literal braces of the style sheet.
  std::string out = fmt::format(
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>{}</title><style>table{{border-collapse:collapse;"
      "font-family:Calibri,Carlito,Arial,sans-serif;font-size:11pt}}td{{border:1px solid #d4d4d4;padding:2px 4px;"
      "white-space:nowrap}}</style></head><body><table>",
      esc(s->name));
  if (auto used = s->used_range()) {
    std::uint32_t last = static_cast<std::uint32_t>(std::min<std::uint64_t>(used->end.row, std::uint64_t(used->start.row) + kPageRows));
    for (std::uint32_t r = used->start.row;; ++r) {
      if (!row_hidden(*s, r)) {
        out += "<tr>";
        for (std::uint32_t c = used->start.col;; ++c) {
          CellRef at{r, c};
          std::string span;
          bool skip = false;
          for (const auto& m : s->merges) {
            if (!m.contains(at)) continue;
            if (m.start != at) {
              skip = true;
              break;
            }
            if (span.empty()) span = fmt::format(" rowspan=\"{}\" colspan=\"{}\"", m.rows(), m.cols());
          }
          if (!skip)
            out += fmt::format("<td style=\"{}\"{}>{}</td>", html_cell_css(wb, sheet, r, c), span,
                               esc(cell_text(wb, *s, at)));
          if (c == used->end.col) break;
        }
        out += "</tr>";
        // The size is measured after a finished row, so the buffer can pass max_bytes by up to one
        // row before the export gives up.
        if (out.size() > max_bytes) return std::nullopt;
      }
      if (r == last) break;
    }
  }
  out += "</table></body></html>";
  return out;
}

}  // namespace engine::io
