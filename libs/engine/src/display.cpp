#include "engine/display.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/date.h"
#include "core/pieces.h"
#include "core/parse.h"
#include "model/workbook.h"
#include "numfmt/decimal.h"
#include "xlsx/csv.h"

namespace engine::display {

namespace {
namespace display_detail {

constexpr std::size_t kCacheLimit = 4096;

struct StrHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct Cache {
  std::mutex lock;
  std::unordered_map<std::string, numfmt::NumberFormat, StrHash, std::equal_to<>> map;
};

Cache& cache() {
  static Cache c;
  return c;
}

bool is1904(const model::workbook::Workbook& wb) { return wb.date_system == core::date::DateSystem::D1904; }

const model::style::Style& style_at(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet,
                                    CellRef at) {
  return wb.styles.get(sheet.style_id(at));
}

// One blank where the format's repeat fill belongs, on a character boundary.
void place_fill(std::string& text, const std::optional<numfmt::render::Fill>& fill) {
  if (!fill || fill->pos > text.size()) return;
  if (fill->pos < text.size() && (static_cast<unsigned char>(text[fill->pos]) & 0xC0) == 0x80) return;
  text.insert(fill->pos, 1, ' ');
}

std::string formatted(const core::value::Value& v, const numfmt::NumberFormat& fmt, bool d1904) {
  if (v.is_number() && fmt.is_general()) {
    if (auto t = numfmt::decimal::format_general_fit(21, v.as_number())) return std::move(*t);
  }
  auto out = numfmt::format_value(v, fmt, d1904);
  place_fill(out.text, out.fill);
  return std::move(out.text);
}

bool has_date_section(const numfmt::NumberFormat& fmt) {
  const auto& in = fmt.inner();
  for (std::size_t i = 0; i < in.numeric_sections && i < in.sections.size() && i < 3; ++i)
    if (in.sections[i].kind == numfmt::parse::SectionKind::DateTime) return true;
  return false;
}

bool near(const core::parse::Parsed& p, double x) { return p.value.is_number() && std::fabs(p.value.as_number() - x) < 1e-9; }

bool row_hidden(const model::sheet::Sheet& sheet, std::uint32_t row) {
  const auto* info = sheet.rows.find(row);
  return info && info->hidden;
}

// The text a cell shows on the clipboard: its formula when formulas are shown.
std::string clip_text(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet, CellRef at) {
  return cell_text(wb, sheet, at.row, at.col);
}

void append_field(std::string& out, const std::string& text) {
  if (text.find_first_of("\t\n\"") == std::string::npos)
    out += text;
  else
    xlsx::csv::append_quoted(out, text);
}

// The union of ranges cut to a sheet's used range, asked about positions in row-major
// order: ranges start and stop covering as the rows go down, and the covered columns are
// counted in a Fenwick tree over the ranges' column bounds.
class Union {
 public:
  Union(const std::vector<RangeRef>& ranges, std::optional<RangeRef> used) {
    if (!used) return;
    for (RangeRef r : ranges) {
      RangeRef cut{{std::max(r.start.row, used->start.row), std::max(r.start.col, used->start.col)},
                   {std::min(r.end.row, used->end.row), std::min(r.end.col, used->end.col)}};
      if (cut.start.row > cut.end.row || cut.start.col > cut.end.col) continue;
      cuts_.push_back(cut);
      bounds_.push_back(cut.start.col);
      bounds_.push_back(cut.end.col + 1);
    }
    std::sort(bounds_.begin(), bounds_.end());
    bounds_.erase(std::unique(bounds_.begin(), bounds_.end()), bounds_.end());
    starts_.resize(cuts_.size());
    ends_.resize(cuts_.size());
    for (std::size_t i = 0; i < cuts_.size(); ++i) starts_[i] = ends_[i] = i;
    std::sort(starts_.begin(), starts_.end(), [&](std::size_t a, std::size_t b) { return cuts_[a].start.row < cuts_[b].start.row; });
    std::sort(ends_.begin(), ends_.end(), [&](std::size_t a, std::size_t b) { return cuts_[a].end.row < cuts_[b].end.row; });
  }

  std::optional<RangeRef> box() const {
    if (cuts_.empty()) return std::nullopt;
    RangeRef b = cuts_[0];
    for (const RangeRef& r : cuts_) {
      b.start.row = std::min(b.start.row, r.start.row);
      b.start.col = std::min(b.start.col, r.start.col);
      b.end.row = std::max(b.end.row, r.end.row);
      b.end.col = std::max(b.end.col, r.end.col);
    }
    return b;
  }

  void rewind() {
    tree_.assign(bounds_.size() + 1, 0);
    next_start_ = next_end_ = 0;
  }

  // Positions must come in row-major order between rewinds.
  bool contains(CellRef p) {
    while (next_start_ < starts_.size() && cuts_[starts_[next_start_]].start.row <= p.row) mark(cuts_[starts_[next_start_++]], 1);
    while (next_end_ < ends_.size() && cuts_[ends_[next_end_]].end.row < p.row) mark(cuts_[ends_[next_end_++]], -1);
    auto at = std::upper_bound(bounds_.begin(), bounds_.end(), p.col) - bounds_.begin();
    std::int64_t covered = 0;
    for (auto i = std::size_t(at); i > 0; i -= i & (~i + 1)) covered += tree_[i];
    return covered > 0;
  }

 private:
  void mark(const RangeRef& r, int d) {
    add(std::lower_bound(bounds_.begin(), bounds_.end(), r.start.col) - bounds_.begin(), d);
    add(std::lower_bound(bounds_.begin(), bounds_.end(), r.end.col + 1) - bounds_.begin(), -d);
  }
  void add(std::ptrdiff_t pos, int d) {
    for (auto i = std::size_t(pos) + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += d;
  }

  std::vector<RangeRef> cuts_;
  std::vector<std::uint32_t> bounds_;
  std::vector<std::size_t> starts_, ends_;
  std::vector<std::int64_t> tree_;
  std::size_t next_start_ = 0, next_end_ = 0;
};

}  // namespace display_detail
}  // namespace

numfmt::NumberFormat parsed(std::string_view code) {
  auto& c = display_detail::cache();
  std::lock_guard guard(c.lock);
  if (auto it = c.map.find(code); it != c.map.end()) return it->second;
  auto fmt = numfmt::NumberFormat::parse(code);
  if (c.map.size() > display_detail::kCacheLimit) c.map.clear();
  c.map.emplace(std::string(code), fmt);
  return fmt;
}

std::size_t parsed_cache_size() {
  auto& c = display_detail::cache();
  std::lock_guard guard(c.lock);
  return c.map.size();
}

std::string value_text(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet, std::uint32_t row,
                       std::uint32_t col) {
  CellRef at{row, col};
  auto fmt = parsed(display_detail::style_at(wb, sheet, at).num_fmt.code());
  return display_detail::formatted(sheet.value(at).scalar(), fmt, display_detail::is1904(wb));
}

ValueTexts::ValueTexts(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet)
    : wb_(wb), sheet_(sheet), by_style_(wb.styles.size()) {}

std::string ValueTexts::operator()(std::uint32_t row, std::uint32_t col) {
  return (*this)(row, col, sheet_.value_ref({row, col}));
}

std::string ValueTexts::operator()(std::uint32_t row, std::uint32_t col, const core::value::Value* value) {
  return in_style(value, sheet_.style_id(CellRef{row, col}));
}

std::string ValueTexts::in_style(const core::value::Value* value, std::uint32_t id) {
  if (id >= by_style_.size()) by_style_.resize(std::size_t(id) + 1);
  auto& fmt = by_style_[id];
  if (!fmt) fmt = parsed(wb_.styles.get(id).num_fmt.code());
  // Formatted in place: only an array's corner is copied out.
  const bool d1904 = display_detail::is1904(wb_);
  if (!value) return display_detail::formatted(core::value::Value(), *fmt, d1904);
  if (value->is_array()) return display_detail::formatted(value->scalar(), *fmt, d1904);
  return display_detail::formatted(*value, *fmt, d1904);
}

bool formula_hidden(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet, std::uint32_t row,
                    std::uint32_t col) {
  if (!sheet.protection) return false;
  CellRef at{row, col};
  std::optional<CellRef> tested;
  if (const auto* c = sheet.cells.get(at); c && c->formula) {
    tested = at;
  } else {
    for (const auto& [anchor, range] : sheet.spill_ranges)
      if (range.contains(at)) {
        tested = anchor;
        break;
      }
  }
  if (!tested) return false;
  return display_detail::style_at(wb, sheet, *tested).protection.hidden;
}

std::string cell_text(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet, std::uint32_t row,
                      std::uint32_t col) {
  if (sheet.show_formulas) {
    const auto* c = sheet.cells.get(CellRef{row, col});
    if (c && c->formula && !formula_hidden(wb, sheet, row, col)) return "=" + c->formula->text();
  }
  return value_text(wb, sheet, row, col);
}

std::string edit_text(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet, std::uint32_t row,
                      std::uint32_t col) {
  using namespace display_detail;
  CellRef at{row, col};
  const auto* c = sheet.cells.get(at);
  if (sheet.cell_pictures.contains(at) || !c) return std::string();
  std::string base = c->input_text();
  if (!c->value.is_number() || c->formula) return base;
  auto fmt = parsed(wb.styles.get(c->style).num_fmt.code());
  if (!has_date_section(fmt)) return base;
  bool d1904 = is1904(wb);
  double x = c->value.as_number();
  std::string shown = numfmt::format_value(c->value, fmt, d1904).text;
  if (near(core::parse::parse_input(shown, d1904), x)) return shown;
  auto parts = core::date::datetime_from_serial(d1904, x);
  if (!parts) return base;
  std::string date = fmt::format("{:04}-{:02}-{:02}", parts->year, parts->month, parts->day);
  std::string time = fmt::format("{:02}:{:02}:{:02}", parts->hour, parts->minute, parts->second);
  std::string candidate = x < 1 ? time : x != std::floor(x) ? date + " " + time : date;
  if (near(core::parse::parse_input(candidate, d1904), x)) return candidate;
  return base;
}

RangeText range_text(const model::workbook::Workbook& wb, std::size_t sheet_index, RangeRef range) {
  RangeText out;
  if (sheet_index >= wb.sheets.size()) return out;
  const auto& sheet = *wb.sheets[sheet_index];
  if (range.end.row < range.start.row || range.end.col < range.start.col) return out;
  // Beyond the clipboard's bound keep whole rows of the range from its top: never a
  // cell outside the range.
  std::uint64_t cols = range.cols();
  if (range.rows() * cols > kClipboardCells) {
    std::uint64_t keep = std::max<std::uint64_t>(1, kClipboardCells / cols);
    range.end.row = static_cast<std::uint32_t>(range.start.row + keep - 1);
    out.truncated = true;
  }
  // A stored cell's value and style are read where it lies, each style's format parsed
  // once; shown formulas and spilled values take the general road. A row that would take
  // the text past `limit` is taken back and ends the text.
  auto append_row = [&](ValueTexts& texts, std::string& text, std::uint32_t r, std::size_t limit) {
    if (display_detail::row_hidden(sheet, r)) return true;
    // Only stored and spilled positions have text; blanks between them cost nothing.
    auto row_cells = sheet.cells.row(r, range.start.col, range.end.col);
    const std::size_t row_start = text.size();
    std::size_t next = 0;
    for (std::uint32_t c = range.start.col;; ++c) {
      if (c > range.start.col) text += '\t';
      while (next < row_cells.size() && row_cells[next].col < c) ++next;
      bool stored = next < row_cells.size() && row_cells[next].col == c;
      const model::cell::Cell* cell = stored ? &row_cells[next].cell : nullptr;
      if (cell && !sheet.show_formulas && (cell->formula || !cell->value.is_empty()))
        display_detail::append_field(text, texts.in_style(&cell->value, cell->style));
      else if (stored || sheet.spill_values.contains(CellRef{r, c}))
        display_detail::append_field(text, display_detail::clip_text(wb, sheet, CellRef{r, c}));
      if (text.size() > limit) {
        text.resize(row_start);
        return false;
      }
      if (c == range.end.col) break;
    }
    text += '\n';
    return true;
  };
  const std::uint32_t rows = range.end.row - range.start.row + 1;
  // Many rows are written in runs on the cores and joined in order; shown formulas
  // (whose texts are printed on demand) stay on one thread.
  constexpr std::uint32_t kRun = 4096;
  const std::uint32_t runs = (rows + kRun - 1) / kRun;
  const std::uint32_t threads = std::min(runs, std::max(1u, std::thread::hardware_concurrency()));
  struct Run {
    std::string text;
    std::vector<std::size_t> ends;  // per row: where its text ends in `text`
    std::uint32_t lo = 0;           // the run's first row
    std::uint32_t stop = 0;         // rows from here on were not written
  };
  std::vector<Run> done(sheet.show_formulas || threads < 2 ? 0 : runs);
  if (!done.empty()) {
    // Runs are taken in order and none is written once the texts written pass the bound,
    // so the written runs are a prefix that holds the cut.
    std::atomic<std::uint64_t> written{0};
    core::pieces::run(runs, 1, [&](std::uint64_t k, std::uint64_t) {
      if (written.load(std::memory_order_relaxed) > kClipboardTextBytes) return;
      ValueTexts texts(wb, sheet);
      Run& run = done[k];
      const std::uint32_t lo = range.start.row + static_cast<std::uint32_t>(k) * kRun;
      const std::uint32_t hi = k + 1 == runs ? range.end.row : lo + kRun - 1;
      run.lo = run.stop = lo;
      for (std::uint32_t r = lo;; ++r) {
        const std::size_t before = run.text.size();
        append_row(texts, run.text, r, std::numeric_limits<std::size_t>::max());
        run.ends.push_back(run.text.size());
        run.stop = r + 1;
        if (written.fetch_add(run.text.size() - before, std::memory_order_relaxed) > kClipboardTextBytes || r == hi)
          break;
      }
    });
  }
  ValueTexts texts(wb, sheet);
  std::uint32_t r = range.start.row;
  for (Run& run : done) {
    // A run not written, or one after a run cut short, is written here row by row.
    if (run.ends.empty() || run.lo != r) break;
    // The written rows up to the first that would pass the bound; a row's last check
    // comes before its line end.
    std::size_t prev = 0, keep = 0;
    bool cut = false;
    for (std::size_t end : run.ends) {
      if (end != prev && out.text.size() + end - 1 > kClipboardTextBytes) {
        cut = true;
        break;
      }
      prev = keep = end;
    }
    out.text.append(run.text, 0, keep);
    if (cut) {
      out.truncated = true;
      return out;
    }
    r = run.stop;
    run = {};
  }
  for (; r <= range.end.row; ++r)
    if (!append_row(texts, out.text, r, kClipboardTextBytes)) {
      out.truncated = true;
      return out;
    }
  return out;
}

nlohmann::json Stats::to_json() const {
  nlohmann::json j = nlohmann::json::object();
  if (average)
    j["average"] = *average;
  else
    j["average"] = nullptr;
  j["count"] = count;
  j["max"] = max;
  j["min"] = min;
  j["numeric"] = numeric;
  j["sum"] = sum;
  return j;
}

Stats stats(const model::sheet::Sheet& sheet, const std::vector<RangeRef>& ranges) {
  Stats s;
  double lo = INFINITY, hi = -INFINITY;
  // Statistics follow what the cells show: a stored cell counts with its shown value,
  // which is the spilled value under an empty stored cell.
  auto take = [&](CellRef p) {
    if (display_detail::row_hidden(sheet, p.row)) return;
    core::value::Value v = sheet.value(p).scalar();
    if (v.is_empty()) return;
    ++s.count;
    if (v.is_number()) {
      double x = v.as_number();
      ++s.numeric;
      s.sum += x;
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  };
  // Each position of the ranges' union is taken once, by one walk over the stored cells
  // and spilled values inside it: the work follows what the sheet holds, not how many
  // ranges overlap.
  display_detail::Union cover(ranges, sheet.used_range());
  if (auto box = cover.box()) {
    // Stored cells over spilled values, in row-major order: a spilled value there was taken.
    std::vector<CellRef> over_spill;
    cover.rewind();
    for (auto item : sheet.cells.iter_range(*box)) {
      if (!cover.contains(item.pos)) continue;
      take(item.pos);
      if (!sheet.spill_values.empty() && sheet.spill_values.contains(item.pos)) over_spill.push_back(item.pos);
    }
    cover.rewind();
    for (auto it = sheet.spill_values.lower_bound(box->start); it != sheet.spill_values.end() && it->first.row <= box->end.row;
         ++it)
      if (box->contains(it->first) && cover.contains(it->first) &&
          !std::binary_search(over_spill.begin(), over_spill.end(), it->first))
        take(it->first);
  }
  if (s.numeric > 0) {
    s.min = lo;
    s.max = hi;
    s.average = s.sum / static_cast<double>(s.numeric);
  }
  return s;
}

}  // namespace engine::display
