// Sheet-qualified references the engine writes, pivot chart links and the series of
// charts that follow a report.
#include <algorithm>

#include <fmt/format.h>

#include "core/text.h"
#include "engine/pivot.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::pivot {

// Writes and reads the text that ties charts to pivot reports. `quote_sheet` makes a sheet name
// fit for a reference, and the functions that build links and cell ranges go through it;
// `parse_chart_link` undoes that quoting so `links_to` can compare plain names. After a report is
// placed, `rebind_charts` looks through the whole workbook for charts linked to it, and
// `chart_series` turns the report's chart rows and value columns into the references those charts
// then plot.
std::string quote_sheet(std::string_view name) {
  // An empty name or a leading ASCII digit forces quotes, so 2024 becomes '2024'.
  bool plain = !name.empty() && !(name.front() >= '0' && name.front() <= '9');
  // The loop has no step of its own: `next_cp` moves `i` past a whole code point, so a multi-byte
  // letter is judged as one character.
  for (std::size_t i = 0; plain && i < name.size();) {
    const char32_t c = core::text::next_cp(name, i);
    plain = c == '.' || c == '_' || core::text::is_alphabetic(c) || core::text::is_numeric(c);
  }
  if (plain) return std::string(name);
  std::string out = "'";
  for (char c : name) {
    out.push_back(c);
    // Doubling keeps an inner apostrophe from ending the name: Bob's becomes 'Bob''s'.
    if (c == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}

std::string chart_link(std::string_view sheet, std::string_view pivot) {
  return fmt::format("{}!{}", quote_sheet(sheet), pivot);
}

std::optional<std::pair<std::string, std::string>> parse_chart_link(std::string_view text) {
  text = core::text::trim(text);
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    // A leading bracketed part is dropped: [Book]Data!P gives Data and P. Without a closing
    // bracket only the opening one goes.
    text.remove_prefix(close == std::string_view::npos ? 1 : close + 1);
  }
  // Splitting at the last mark lets a sheet name contain '!', but not a pivot name.
  const auto bang = text.rfind('!');
  if (bang == std::string_view::npos) return std::nullopt;
  std::string_view sheet_part = core::text::trim(text.substr(0, bang));
  const std::string_view pivot_part = core::text::trim(text.substr(bang + 1));
  std::string sheet;
  // The size test keeps a lone apostrophe, which is both front and back, from making `size() - 2`
  // wrap.
  if (sheet_part.size() > 1 && sheet_part.front() == '\'' && sheet_part.back() == '\'') {
    sheet_part = sheet_part.substr(1, sheet_part.size() - 2);
    for (std::size_t i = 0; i < sheet_part.size(); ++i) {
      sheet.push_back(sheet_part[i]);
      if (sheet_part[i] == '\'' && i + 1 < sheet_part.size() && sheet_part[i + 1] == '\'') ++i;
    }
  } else {
    sheet = std::string(sheet_part);
  }
  if (sheet.empty() || pivot_part.empty()) return std::nullopt;
  return std::pair{std::move(sheet), std::string(pivot_part)};
}

// Case is ignored for ASCII letters only, and text that doesn't parse matches nothing.
bool links_to(std::string_view text, std::string_view sheet, std::string_view pivot) {
  auto link = parse_chart_link(text);
  return link && core::text::iequals_ascii(link->first, sheet) && core::text::iequals_ascii(link->second, pivot);
}

std::string range_text(std::string_view sheet, const RangeRef& range) {
  // Rows are stored from 0 and written from 1; widening first keeps the addition from wrapping.
  return fmt::format("{}!${}${}:${}${}", quote_sheet(sheet), core::addr::col_to_letters(range.start.col),
                     std::uint64_t(range.start.row) + 1, core::addr::col_to_letters(range.end.col),
                     std::uint64_t(range.end.row) + 1);
}

// `rows` are offsets from `top`, and consecutive ones merge into a run. With top 2, column B and
// rows 1, 2, 3, 5 the result is (S!$B$4:$B$6,S!$B$8).
std::optional<std::string> rows_ref(std::string_view sheet, std::uint32_t top, std::uint32_t anchor_col,
                                    std::size_t offset, const std::vector<std::size_t>& rows) {
  if (rows.empty()) return std::nullopt;
  const std::uint64_t col = std::uint64_t(anchor_col) + offset;
  if (col > UINT32_MAX) return std::nullopt;
  const std::string letters = core::addr::col_to_letters(static_cast<std::uint32_t>(col));
  const std::string q = quote_sheet(sheet);
  std::vector<std::string> pieces;
  std::size_t i = 0;
  while (i < rows.size()) {
    std::size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    const std::uint64_t first = std::uint64_t(top) + rows[i] + 1, last = std::uint64_t(top) + rows[j] + 1;
    // `last` is never below `first`, so this one test covers both.
    if (last > UINT32_MAX) return std::nullopt;
    if (i == j)
      pieces.push_back(fmt::format("{}!${}${}", q, letters, first));
    else
      pieces.push_back(fmt::format("{}!${}${}:${}${}", q, letters, first, letters, last));
    i = j + 1;
  }
  if (pieces.size() == 1) return pieces.front();
  std::string joined;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (k) joined.push_back(',');
    joined += pieces[k];
  }
  return "(" + joined + ")";
}

std::vector<model::features::Series> chart_series(std::string_view sheet, std::uint32_t top, std::uint32_t anchor_col,
                                                  const Output& report) {
  // Categories and values are built from this same capped list, so their points stay paired.
  const std::vector<std::size_t> rows(report.chart_rows.begin(),
                                      report.chart_rows.begin() +
                                          static_cast<std::ptrdiff_t>(std::min(report.chart_rows.size(), kMaxChartRows)));
  std::optional<std::string> categories;
  if (report.category_col) categories = rows_ref(sheet, top, anchor_col, *report.category_col, rows);
  std::vector<model::features::Series> out;
  for (const auto& [col, name] : report.value_cols) {
    auto values = rows_ref(sheet, top, anchor_col, col, rows);
    // With no chart rows every value column is skipped here, and linked charts end up with no
    // series.
    if (!values) continue;
    model::features::Series s;
    s.values = std::move(*values);
    s.categories = categories;
    // The name is stored as a quoted literal with inner quotes doubled: 5" pipe becomes "5""
    // pipe".
    std::string quoted = "\"";
    for (char c : name) {
      quoted.push_back(c);
      if (c == '"') quoted.push_back('"');
    }
    quoted.push_back('"');
    s.name = std::move(quoted);
    out.push_back(std::move(s));
  }
  return out;
}

void rebind_charts(model::workbook::Workbook& wb, std::string_view sheet, std::string_view pivot, std::uint32_t top,
                   std::uint32_t anchor_col, const Output& report) {
  auto linked = [&](const model::features::Chart& c) { return c.pivot && links_to(*c.pivot, sheet, pivot); };
  // A read-only pass comes first, so only sheets holding a linked chart are opened for change.
  std::vector<std::size_t> sheets;
  for (std::size_t i = 0; i < wb.sheets.size(); ++i)
    if (std::ranges::any_of(wb.sheets[i]->charts, linked)) sheets.push_back(i);
  if (sheets.empty()) return;
  const auto series = chart_series(sheet, top, anchor_col, report);
  for (std::size_t i : sheets)
    for (auto& c : wb.sheet_mut(i)->charts)
      if (linked(c)) c.series = series;
}

}  // namespace engine::pivot
