/*
 * Turns a chart's stored formula texts into the values, names, colours and labels needed to draw
 * it. resolve walks the series in order. A text that is a plain reference is decoded by parse_ref
 * and read cell by cell; other text is split into list pieces and handed to the calculation
 * engine. Results are kept by position, gaps included, so entry k of a series' values, x values
 * and bubble sizes belongs to one point. Categories belong to the whole chart and come from the
 * first series that yields them.
 */
#include "chart/resolve.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "calc/recalc.h"
#include "model/sheet.h"
#include "model/style.h"
#include "model/workbook.h"
#include "core/text.h"
#include "numfmt/numfmt.h"
#include "render_shared.h"

namespace chart::resolve {

namespace {

using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::Value;
using model::features::ChartKind;

using render::shared::trim_ascii;

bool scatter_kind(ChartKind k) { return k == ChartKind::Scatter || k == ChartKind::ScatterLines || k == ChartKind::Bubble; }

Color opaque(model::style::Rgb8 c) { return Color::rgb(c.r, c.g, c.b); }

// A stored colour resolved against the theme; nothing for none or automatic.
std::optional<Color> own_color(const std::optional<model::style::Color>& c, const model::style::Theme& theme) {
  if (!c) return std::nullopt;
  if (auto rgb = c->resolve(theme)) return opaque(*rgb);
  return std::nullopt;
}

const model::style::Style& effective_style(const model::workbook::Workbook& wb, const model::sheet::Sheet& sh,
                                           CellRef at) {
  const auto id = sh.style_id(at);
  // A style id past the end of the table falls back to the default style, so callers need no check
  // of their own.
  return id < wb.styles.size() ? wb.styles.get(id) : model::style::default_style();
}

// Calls f with each value of a referenced range, row by row, at most `limit` of them;
// cells without a stored value read through Sheet::value (spilled values, else empty).
template <class F>
void each_in_range(const model::sheet::Sheet& sh, const RangeRef& r, std::size_t limit, F&& f) {
  // n runs on across rows and both loops test it, so the limit can stop in mid-row: a limit of 5
  // on a range three columns wide reads the first row and two cells of the second.
  std::size_t n = 0;
  for (std::uint32_t row = r.start.row; row <= r.end.row && n < limit; ++row)
    for (std::uint32_t col = r.start.col; col <= r.end.col && n < limit; ++col, ++n) {
      // A cell that stores an array passes on one scalar, so f runs once per cell and the k-th
      // call stays tied to the k-th cell.
      if (const Value* v = sh.value_ref({row, col}))
        f(v->is_array() ? v->scalar() : *v);
      else
        f(sh.value({row, col}));
    }
}

std::size_t range_size(const RangeRef& r, std::size_t limit) {
  // Widened to 64 bits before multiplying: 65,536 rows by 65,536 columns is 2^32, which would wrap
  // to 0 in 32 bits.
  const std::uint64_t rows = std::uint64_t(r.end.row) - r.start.row + 1, cols = std::uint64_t(r.end.col) - r.start.col + 1;
  return static_cast<std::size_t>(std::min<std::uint64_t>(rows * cols, limit));
}

// Evaluates one formula as if it stood in A1 of the chart's sheet.
void eval_formula(const model::workbook::Workbook& wb, std::size_t sheet, std::string_view text, std::vector<Value>& out) {
  // A bad sheet index gives one error value instead of none. The test has to come before wb.sheets
  // is indexed below.
  if (sheet >= wb.sheets.size()) {
    out.emplace_back(core::value::CellError::Ref);
    return;
  }
  // A plain reference reads its cells directly: the same values, without building a
  // formula result as large as the range.
  if (auto ref = parse_ref(wb.sheets, sheet, text)) {
    // The space left under the cap. The inner min keeps the unsigned subtraction from wrapping
    // when out is already full; room is then 0 and no cell is read.
    const std::size_t room = kMaxValues - std::min(out.size(), kMaxValues);
    out.reserve(out.size() + range_size(ref->second, room));
    each_in_range(*wb.sheets[ref->first], ref->second, room, [&](const Value& v) { out.push_back(v); });
    return;
  }
  Value v = calc::recalc::evaluate(wb, sheet, CellRef{0, 0}, text);
  if (!v.is_array()) {
    out.push_back(std::move(v));
    return;
  }
  // An array result is flattened into out. The cap is tested against the whole of out, so values
  // from earlier pieces of the same list count towards it.
  for (const auto& e : v.as_array().data()) {
    if (out.size() >= kMaxValues) break;
    out.push_back(e);
  }
}

// Splits "(a, b, ...)" at its top-level commas; nothing when a ")" closes more than was
// opened.
std::optional<std::vector<std::string_view>> split_list(std::string_view inner) {
  std::vector<std::string_view> pieces;
  int level = 0;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    // A doubled quote inside a sheet name flips the flag twice and leaves it unchanged, so commas
    // within the name do not split: 'a,b''c'!A1,B2 gives two pieces.
    if (c == '\'') {
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (c == '(') {
      ++level;
    } else if (c == ')') {
      // Happens when the outer parentheses were not a pair: "(A1)+(B1)" arrives here as "A1)+(B1".
      // Returning nothing makes eval_list_into evaluate the whole text as a formula.
      if (--level < 0) return std::nullopt;
    } else if (c == ',' && level == 0) {
      pieces.push_back(inner.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(inner.substr(start));
  return pieces;
}

// Appends the values of text to out, calling itself for each piece of a parenthesised list. One
// piece is not a list, so "(A1+B1)*(2)" or "(A1)" goes to eval_formula whole, as does text nested
// kMaxDepth deep. Blank text adds nothing.
void eval_list_into(const model::workbook::Workbook& wb, std::size_t sheet, std::string_view text, int depth,
                    std::vector<Value>& out) {
  text = trim_ascii(text);
  if (text.empty() || out.size() >= kMaxValues) return;
  if (depth < kMaxDepth && text.size() >= 2 && text.front() == '(' && text.back() == ')') {
    auto pieces = split_list(text.substr(1, text.size() - 2));
    if (pieces && pieces->size() >= 2) {
      for (auto piece : *pieces) {
        if (out.size() >= kMaxValues) break;
        eval_list_into(wb, sheet, piece, depth + 1, out);
      }
      return;
    }
  }
  eval_formula(wb, sheet, text, out);
}

// Takes the stored text as a formula or sheet reference, as a quoted literal, or as the name
// itself. An empty outcome falls back to the numbered name, "Series1" for i = 0.
std::string series_name(const model::workbook::Workbook& wb, std::size_t sheet, const std::optional<std::string>& text,
                        std::size_t i) {
  const std::string fallback = "Series" + std::to_string(i + 1);
  if (!text) return fallback;
  const std::string_view t = trim_ascii(*text);
  std::string name;
  // A reference without "=" must contain "!" to be read from cells. Otherwise a series plainly
  // named Q1 would turn into the content of cell Q1.
  if ((!t.empty() && t.front() == '=') ||
      (t.find('!') != std::string_view::npos && parse_ref(wb.sheets, sheet, t))) {
    std::size_t pieces = 0;
    for (const auto& v : eval_list_in(wb, sheet, t, 0)) {
      std::string piece = value_text(v);
      if (piece.empty()) continue;
      // Empty pieces were skipped above and do not count; the loop stops at the first non-empty
      // piece beyond kMaxNamePieces.
      if (pieces++ == kMaxNamePieces) break;
      if (!name.empty()) name += ' ';
      name += piece;
    }
  } else if (t.size() >= 2 && t.front() == '"' && t.back() == '"') {
    const std::string_view inner = t.substr(1, t.size() - 2);
    for (std::size_t k = 0; k < inner.size(); ++k) {
      name += inner[k];
      // A doubled quote stands for one, so the inner text say ""hi"" becomes say "hi".
      if (inner[k] == '"' && k + 1 < inner.size() && inner[k + 1] == '"') ++k;
    }
  } else {
    name = t;
  }
  return name.empty() ? fallback : name;
}

}  // namespace

// Decodes an optional "=", an optional sheet name and a range into a sheet index and that range.
// Without a sheet name the passed index comes back unchecked, so callers that index wb.sheets with
// the result test it first.
std::optional<std::pair<std::size_t, RangeRef>> parse_ref(std::span<const std::shared_ptr<const model::sheet::Sheet>> sheets,
                                                          std::size_t sheet, std::string_view text) {
  text = trim_ascii(text);
  while (!text.empty() && text.front() == '=') text.remove_prefix(1);
  text = trim_ascii(text);
  std::size_t target = sheet;
  // The last "!" is the divider, because a quoted sheet name may itself contain one: 'a!b'!C1
  // means C1 on the sheet a!b.
  const auto bang = text.rfind('!');
  if (bang != std::string_view::npos) {
    std::string_view raw = trim_ascii(text.substr(0, bang));
    std::string name;
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') {
      raw = raw.substr(1, raw.size() - 2);
      for (std::size_t k = 0; k < raw.size(); ++k) {
        name += raw[k];
        if (raw[k] == '\'' && k + 1 < raw.size() && raw[k + 1] == '\'') ++k;
      }
    } else {
      name = raw;
    }
    if (name.empty()) return std::nullopt;
    // Null entries are skipped and ASCII case is ignored, so sheet1!A1 finds Sheet1. An unknown
    // name gives nothing rather than falling back to the current sheet.
    auto it = std::find_if(sheets.begin(), sheets.end(), [&](const auto& s) { return s && core::text::iequals_ascii(s->name, name); });
    if (it == sheets.end()) return std::nullopt;
    target = static_cast<std::size_t>(it - sheets.begin());
    text = text.substr(bang + 1);
  }
  auto range = RangeRef::parse(text);
  if (!range) return std::nullopt;
  return std::pair{target, *range};
}

std::vector<Value> eval_list_in(const model::workbook::Workbook& wb, std::size_t sheet, std::string_view text, int depth) {
  std::vector<Value> out;
  eval_list_into(wb, sheet, text, depth, out);
  return out;
}

std::vector<std::optional<double>> nums(const model::workbook::Workbook& wb, std::size_t sheet, std::string_view text) {
  std::vector<std::optional<double>> out;
  // Text, errors, blanks and non-finite numbers become empty entries instead of being dropped,
  // which keeps later values at their own positions.
  auto number = [](const Value& v) {
    return v.is_number() && std::isfinite(v.as_number()) ? std::optional(v.as_number()) : std::nullopt;
  };
  // A plain reference (the common case) goes straight from the cells to numbers.
  if (auto ref = sheet < wb.sheets.size() ? parse_ref(wb.sheets, sheet, text) : std::nullopt) {
    out.reserve(range_size(ref->second, kMaxValues));
    each_in_range(*wb.sheets[ref->first], ref->second, kMaxValues, [&](const Value& v) { out.push_back(number(v)); });
    return out;
  }
  const auto values = eval_list_in(wb, sheet, text, 0);
  out.reserve(values.size());
  for (const auto& v : values) out.push_back(number(v));
  return out;
}

// Plain text of a value without any cell format. An empty value gives an empty string, which the
// name and title loops skip; an array is represented by its first element.
std::string value_text(const Value& v) {
  switch (v.kind()) {
    case core::value::Kind::Empty: return {};
    case core::value::Kind::Number: return core::value::number_to_text(v.as_number());
    case core::value::Kind::Text: return std::string(v.as_text());
    case core::value::Kind::Bool: return v.as_bool() ? "TRUE" : "FALSE";
    case core::value::Kind::Error: return std::string(core::value::error_literal(v.as_error()));
    case core::value::Kind::Array: {
      const auto data = v.as_array().data();
      return data.empty() ? std::string() : value_text(data[0]);
    }
  }
  return {};
}

namespace {

// Labels of category values read from `r` on `sh` (row by row), each number through its
// cell's format; without a sheet the values' plain texts.
std::vector<std::string> texts_in(const model::workbook::Workbook& wb, const model::sheet::Sheet* sh, const RangeRef& r,
                                  std::span<const Value> values) {
  std::vector<std::string> out;
  out.reserve(values.size());
  const bool is1904 = wb.date_system == core::date::DateSystem::D1904;
  // Formats by style id: a long category column usually shares one or two.
  std::unordered_map<std::uint32_t, std::optional<numfmt::NumberFormat>> formats;
  const std::uint64_t w = std::uint64_t(r.end.col) - r.start.col + 1;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const Value& v = values[k];
    if (!sh || !v.is_number()) {
      out.push_back(value_text(v));
      continue;
    }
    // Turns position k back into a cell, relying on the row-by-row order of each_in_range. In
    // B2:C4 the width is 2, so k = 3 is one row down and one column across: C3.
    const std::uint64_t row = r.start.row + k / w, col = r.start.col + k % w;
    // Tested on the 64-bit numbers, before the casts below could cut them down to a different,
    // valid-looking cell.
    if (row >= core::addr::kMaxRows || col >= core::addr::kMaxCols) {
      out.push_back(value_text(v));
      continue;
    }
    const CellRef at{static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col)};
    // try_emplace reports fresh just the first time a style id is met, so the format code is
    // looked up once per style.
    auto [it, fresh] = formats.try_emplace(static_cast<std::uint32_t>(sh->style_id(at)));
    if (fresh) {
      const auto code = trim_ascii(effective_style(wb, *sh, at).num_fmt.code());
      if (!core::text::iequals_ascii(code, "General")) it->second = numfmt::NumberFormat::cached(code);
    }
    out.push_back(it->second ? numfmt::format_value(v, *it->second, is1904).text : value_text(v));
  }
  return out;
}

}  // namespace

std::vector<std::string> category_texts(const model::workbook::Workbook& wb, std::size_t sheet, std::string_view text,
                                        std::span<const Value> values) {
  // A list or a computed formula has no single range to take cell formats from; the null sheet
  // then makes texts_in use plain texts.
  const auto ref = sheet < wb.sheets.size() ? parse_ref(wb.sheets, sheet, text) : std::nullopt;
  return texts_in(wb, ref ? wb.sheets[ref->first].get() : nullptr, ref ? ref->second : RangeRef{}, values);
}

// Builds all the drawing data for one chart. Within a series the colour must be settled before the
// trendlines, which inherit it.
ChartData resolve(const model::workbook::Workbook& wb, std::size_t sheet, const model::features::Chart& chart) {
  ChartData data;
  data.date_system = wb.date_system;
  const std::size_t count = std::min(chart.series.size(), kMaxSeries);
  data.series.reserve(count);
  // Set by the first series that supplies categories; later series no longer change the shared
  // labels.
  bool have_categories = false;
  std::size_t longest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto& src = chart.series[i];
    SeriesData s;
    s.values = nums(wb, sheet, src.values);
    longest = std::max(longest, s.values.size());
    s.name = series_name(wb, sheet, src.name, i);
    // The series' own colour wins, then the theme accent for its stored index, then the accent for
    // its position.
    s.color = own_color(src.color, wb.theme).value_or(render::shared::accent_color(wb.theme, src.index.value_or(i)));
    // Combo describes a mixture, not a way to draw one series, so it is never taken from src.kind.
    // In a Combo chart, series without a kind of their own become columns for the first and lines
    // for the rest.
    if (src.kind && *src.kind != ChartKind::Combo)
      s.kind = *src.kind;
    else if (chart.kind == ChartKind::Combo)
      s.kind = i == 0 ? ChartKind::ColumnClustered : ChartKind::Line;
    else
      s.kind = chart.kind;
    s.secondary = src.secondary;
    s.smooth = src.smooth;

    // Scatter kinds need x values for every series, so their categories are evaluated each time;
    // other kinds stop once the chart has labels.
    const bool wants_x = src.categories && (scatter_kind(chart.kind) || scatter_kind(s.kind));
    if (src.categories && (wants_x || !have_categories)) {
      const auto cats = eval_list_in(wb, sheet, *src.categories, 0);
      // One text among the categories means they are labels, not x positions. x_values then stays
      // unset and the points are placed at 1, 2, 3 and so on.
      if (wants_x && std::none_of(cats.begin(), cats.end(), [](const Value& v) { return v.is_text(); })) {
        std::vector<std::optional<double>> xs;
        xs.reserve(cats.size());
        for (const auto& v : cats)
          xs.push_back(v.is_number() && std::isfinite(v.as_number()) ? std::optional(v.as_number()) : std::nullopt);
        s.x_values = std::move(xs);
      }
      // Grouped label rows are looked for just once, outside scatter kinds, and need a plain
      // reference. An empty lines result leads to the flat labels below.
      const auto ref = !have_categories && !wants_x && sheet < wb.sheets.size()
                           ? parse_ref(wb.sheets, sheet, *src.categories) : std::nullopt;
      const auto lines = ref ? model::features::category_lines(ref->second) : std::vector<RangeRef>{};
      if (!lines.empty()) {
        // Several label rows: the last line names the slots, the earlier ones group them.
        const auto& sh = *wb.sheets[ref->first];
        for (std::size_t j = 0; j < lines.size(); ++j) {
          std::vector<Value> values;
          each_in_range(sh, lines[j], kMaxValues, [&](const Value& v) { values.push_back(v); });
          auto texts = texts_in(wb, &sh, lines[j], values);
          if (j + 1 < lines.size()) data.category_levels.push_back(std::move(texts));
          else data.categories = std::move(texts);
        }
        have_categories = true;
      } else if (!have_categories && !cats.empty()) {
        // The cells' own formats come first. If the chart has an x format, numeric labels are then
        // overwritten with it, while text labels stay.
        data.categories = category_texts(wb, sheet, *src.categories, cats);
        // The axis's own format shows numeric categories (dates most often) its way.
        if (chart.x_format && !scatter_kind(chart.kind))
          if (const auto f = numfmt::NumberFormat::cached(*chart.x_format); true)
            for (std::size_t k = 0; k < cats.size() && k < data.categories.size(); ++k)
              if (cats[k].is_number())
                data.categories[k] = numfmt::format_value(cats[k], f, wb.date_system == core::date::DateSystem::D1904).text;
        have_categories = true;
      }
    }
    if (src.bubble_sizes) s.bubble_sizes = nums(wb, sheet, *src.bubble_sizes);

    const std::size_t nt = std::min(src.trendlines.size(), kMaxTrendlines);
    for (std::size_t t = 0; t < nt; ++t)
      s.trendlines.push_back({src.trendlines[t], own_color(src.trendlines[t].color, wb.theme).value_or(s.color)});

    // The value format is that of the first cell in the range. Values given by a list or a
    // computed formula have no such cell, so the field is left alone.
    if (auto ref = sheet < wb.sheets.size() ? parse_ref(wb.sheets, sheet, src.values) : std::nullopt) {
      const auto& sh = *wb.sheets[ref->first];
      s.number_format = std::string(effective_style(wb, sh, ref->second.start).num_fmt.code());
    }
    data.series.push_back(std::move(s));
  }
  // A title linked to a cell shows the cell's text.
  auto linked = [&](const std::optional<std::string>& t) -> std::optional<std::string> {
    // Yields text just for "=" followed by a plain reference; an ordinary typed title gives
    // nothing. Cells holding "Net" and "sales" give "Net sales".
    if (!t) return std::nullopt;
    const std::string_view v = trim_ascii(*t);
    if (!v.starts_with('=') || !parse_ref(wb.sheets, sheet, v)) return std::nullopt;
    std::string out;
    for (const auto& value : eval_list_in(wb, sheet, v, 0)) {
      std::string piece = value_text(value);
      if (piece.empty()) continue;
      if (!out.empty()) out += ' ';
      out += piece;
      // Tested after appending, so the piece that crosses 255 bytes is kept whole.
      if (out.size() > 255) break;
    }
    return out;
  };
  data.title = linked(chart.title);
  data.x_title = linked(chart.x_title);
  data.y_title = linked(chart.y_title);
  data.x_format = chart.x_format;
  data.y_format = chart.y_format;
  // Without categories the slots are numbered up to the longest series: lengths 3 and 5 give "1"
  // to "5".
  if (!have_categories) {
    data.categories.reserve(longest);
    for (std::size_t k = 0; k < longest; ++k) data.categories.push_back(std::to_string(k + 1));
  }
  return data;
}

}  // namespace chart::resolve
