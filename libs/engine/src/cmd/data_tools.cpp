// Data tools that rewrite a block in place: splitting the texts of a column into
// fields, and removing rows whose key cells repeat an earlier row.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <atomic>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/data_parts.h"
#include "core/parse.h"
#include "core/pieces.h"
#include "core/text.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "formula/printer.h"
#include "model/workbook.h"

namespace engine::cmd::data {

namespace {
namespace tools_detail {

using Json = nlohmann::json;
using core::addr::kLastCol;
using core::addr::kLastRow;
using core::value::Value;
using model::cell::Cell;

constexpr std::string_view kNoFit = "The split text will not fit on the sheet. Choose a different destination.";
constexpr std::string_view kNoKeys = "no usable key column in `columns`";

std::string occupied_message(const model::sheet::Sheet& sheet, CellRef at) {
  return fmt::format("There's already data in {}!{}. Do you want to replace it? (Run again with replace: true to "
                     "overwrite.)",
                     formula::printer::quote_sheet(sheet.name), at.a1());
}

std::optional<char32_t> first_char(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  if (s.empty()) return std::nullopt;
  std::size_t i = 0;
  return core::text::next_cp(s, i);
}

std::optional<std::uint64_t> whole(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

// Fills `out` (strings reused across rows) with the fields; returns their count.
std::size_t split_fixed(std::string_view text, const std::vector<std::uint64_t>& positions,
                        std::vector<std::string>& out) {
  std::vector<std::size_t> offsets;  // byte offset of each character, and the end
  for (std::size_t i = 0; i < text.size();) {
    offsets.push_back(i);
    const int step = core::text::utf8_step(text, i);
    i += step > 0 ? std::size_t(step) : 1;
  }
  const std::uint64_t n = offsets.size();
  offsets.push_back(text.size());
  std::vector<std::uint64_t> cuts{0};
  for (auto p : positions)
    if (p < n) cuts.push_back(p);
  cuts.push_back(n);
  std::size_t count = 0;
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    if (count == out.size()) out.emplace_back();
    std::string& field = out[count++];
    field.clear();
    if (cuts[k] <= cuts[k + 1])
      field.append(core::text::trim(text.substr(offsets[cuts[k]], offsets[cuts[k + 1]] - offsets[cuts[k]])));
  }
  return count;
}

// The number a field shows as itself when it is a plain decimal: an optional "-", no
// leading zero, a fraction without trailing zeros and at most 15 significant digits.
// Such a field reads as that number and prints back the same; anything else goes
// through the input parser. "-0" is not one (it reads as 0).
std::optional<double> plain_number(std::string_view f) {
  std::size_t i = f.size() > 0 && f[0] == '-' ? 1 : 0;
  const std::size_t int_start = i;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
  const std::size_t int_len = i - int_start;
  if (int_len == 0 || (int_len > 1 && f[int_start] == '0')) return std::nullopt;
  std::size_t digits = f[int_start] == '0' ? 0 : int_len;
  if (i < f.size()) {
    if (f[i] != '.') return std::nullopt;
    const std::size_t frac_start = ++i;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
    if (i != f.size() || i == frac_start || f.back() == '0') return std::nullopt;
    std::size_t lead = frac_start;  // zeros right after the point are not significant in 0.00x
    if (digits == 0)
      while (f[lead] == '0') ++lead;
    digits += i - lead;
  } else if (int_start == 1 && f[int_start] == '0') {
    return std::nullopt;
  }
  if (digits > 15) return std::nullopt;
  double x = 0;
  if (std::from_chars(f.data(), f.data() + f.size(), x).ec != std::errc()) return std::nullopt;
  if (std::fabs(x) < 1e-9) return std::nullopt;  // shown in scientific form
  if (digits == 15) {  // the shown text could round in the last place
    std::string shown;
    core::value::append_number_text(shown, x);
    if (shown != f) return std::nullopt;
  }
  return x;
}

// Recent texts of one output column by hash, so that a column of repeated labels
// holds one copy of each.
struct TextCache {
  static constexpr std::size_t kSlots = 1024;
  std::vector<Value> slots = std::vector<Value>(kSlots);
  const Value& get(std::string_view field) {
    Value& slot = slots[std::hash<std::string_view>{}(field) & (kSlots - 1)];
    if (!slot.is_text() || slot.as_text() != field) slot = Value::text(field);
    return slot;
  }
};

// A field keeps its text unless it is a plain number written exactly as the number
// shows (12, -3.5): "007", "=x", "1e3" or "TRUE" stay text, so nothing is re-typed.
Cell field_cell(const model::workbook::Workbook& wb, std::string_view field, model::style::StyleId style,
                TextCache& texts, std::string& shown) {
  if (field.empty()) return Cell(Value(), {}, style);
  const bool text_format = wb.styles.size() && wb.styles.get(style).num_fmt.code() == "@";
  if (!text_format && (field.front() == '-' || (field.front() >= '0' && field.front() <= '9'))) {
    if (auto x = plain_number(field)) return Cell(Value(*x), {}, style);
    auto parsed = core::parse::parse_input(field, wb.date_system == core::date::DateSystem::D1904);
    if (parsed.value.is_number() && !parsed.format) {
      shown.clear();
      core::value::append_number_text(shown, parsed.value.as_number());
      if (shown == field) return Cell(parsed.value, {}, style);
    }
  }
  return Cell(texts.get(field), {}, style);
}

// The output of a split, one store band at a time in row order: each band's cells are
// row-major, blank ones included (they clear what they land on).
struct BandOut {
  std::uint32_t band = 0;
  model::store::BandCells cells;
};

void finish_bands(std::vector<BandOut>& out) {
  if (!out.empty()) out.back().cells.close();
}

void start_row(std::vector<BandOut>& out, std::uint32_t row, std::size_t width) {
  using model::store::kBandRows;
  const std::uint32_t b = row / kBandRows, local = row % kBandRows;
  if (out.empty() || out.back().band != b) {
    finish_bands(out);
    out.emplace_back().band = b;
    out.back().cells.reserve(std::size_t(kBandRows - local) * width);
  }
}

// Duplicate keys compare values: same kind, numbers by value, texts without regard to
// case (full lower-casing), logicals and errors by value.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) { return (h ^ v) * 0x100000001b3ull; }

std::uint64_t key_hash(const Value* v) {
  if (!v) return 0x9e3779b97f4a7c15ull;
  std::uint64_t h = mix(0xcbf29ce484222325ull, static_cast<std::uint64_t>(v->kind()));
  switch (v->kind()) {
    case core::value::Kind::Number: {
      const double d = v->as_number() == 0 ? 0.0 : v->as_number();  // -0 equals 0
      return mix(h, std::bit_cast<std::uint64_t>(d));
    }
    case core::value::Kind::Text: {
      const std::string_view t = v->as_text();
      if (core::text::is_ascii(t)) {
        for (char c : t) h = mix(h, static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
        return h;
      }
      for (char c : core::text::to_lower(t)) h = mix(h, static_cast<unsigned char>(c));
      return h;
    }
    case core::value::Kind::Bool: return mix(h, v->as_bool());
    case core::value::Kind::Error: return mix(h, static_cast<std::uint64_t>(v->as_error()));
    default: return h;
  }
}

bool key_equal(const Value* a, const Value* b) {
  const auto ka = a ? a->kind() : core::value::Kind::Empty, kb = b ? b->kind() : core::value::Kind::Empty;
  if (ka != kb) return false;
  switch (ka) {
    case core::value::Kind::Number: return a->as_number() == b->as_number();
    case core::value::Kind::Text: {
      const std::string_view x = a->as_text(), y = b->as_text();
      if (core::text::is_ascii(x) && core::text::is_ascii(y)) return core::text::iequals_ascii(x, y);
      return core::text::to_lower(x) == core::text::to_lower(y);
    }
    case core::value::Kind::Bool: return a->as_bool() == b->as_bool();
    case core::value::Kind::Error: return a->as_error() == b->as_error();
    case core::value::Kind::Array: return *a == *b;
    default: return true;
  }
}

// The key values of every data row, row by row: one read of each row's stored cells.
std::vector<const Value*> key_values(const model::sheet::Sheet& sheet, std::uint32_t first, std::uint32_t rows,
                                     const std::vector<std::uint32_t>& keys) {
  const auto [lo, hi] = std::minmax_element(keys.begin(), keys.end());
  std::vector<const Value*> out;
  out.reserve(std::size_t(rows) * keys.size());
  for (std::uint32_t k = 0; k < rows; ++k) {
    const std::uint32_t row = first + k;
    const auto span = sheet.cells.row(row, *lo, *hi);
    for (std::uint32_t c : keys) {
      const std::size_t i = span.lower(c);
      const model::cell::Cell* cell = i < span.size() && span.col(i) == c ? &span[i].cell : nullptr;
      if (cell && (!cell->value.is_empty() || cell->formula))
        out.push_back(&cell->value);
      else
        out.push_back(sheet.value_ref({row, c}));  // a value spilled there, or nothing
    }
  }
  return out;
}

// Runs work(lo, hi) over [0, count) in pieces on the cores when there are many rows.
template <class F>
void over_pieces(std::uint32_t count, F&& work, std::uint32_t piece = 16'384) {
  core::pieces::run(count, piece, [&](std::uint64_t lo, std::uint64_t hi) {
    work(static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi));
  });
}

}  // namespace tools_detail
}  // namespace

std::uint64_t key_row_hash(const core::value::Value* const* row, std::size_t width) {
  using namespace tools_detail;
  std::uint64_t h = 0x84222325cbf29ce4ull;
  for (std::size_t j = 0; j < width; ++j) h = mix(h, key_hash(row[j]));
  // Spread the high bits into the low ones the table indexes by.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// Each row's key hash is taken in one pass; a table of (hash, first row) gives every row
// the first row of its hash; a last pass in row order checks each row against that one,
// fetching those rows' values ahead. A row whose hash is shared by a different key is
// checked against the other kept rows of that hash.
void first_of_each_key(std::span<const core::value::Value* const> values, std::size_t width, RowHash row_hash,
                       std::vector<std::uint32_t>& kept, std::vector<std::uint32_t>& dropped) {
  using namespace tools_detail;
  const std::size_t nk = width;
  const auto rows = static_cast<std::uint32_t>(nk ? values.size() / nk : 0);
  auto row_values = [&](std::uint32_t k) { return values.data() + std::size_t(k) * nk; };
  auto fetch_texts = [&](std::uint32_t k) {
    for (std::size_t j = 0; j < nk; ++j)
      if (const Value* v = row_values(k)[j]; v && v->is_text()) __builtin_prefetch(v->as_text().data());
  };
  constexpr std::uint32_t kAhead = 8;
  std::vector<std::uint64_t> hashes(rows);
  // Hashing reads every key's text: the rows are hashed in pieces on the cores.
  over_pieces(rows, [&](std::uint32_t lo, std::uint32_t hi) {
    for (std::uint32_t k = lo; k < hi; ++k) {
      if (k + kAhead < hi) fetch_texts(k + kAhead);
      hashes[k] = row_hash(row_values(k), nk);
    }
  });
  struct Slot {
    std::uint64_t hash;
    std::uint32_t row;  // 0: empty, else the first row of the hash + 1
  };
  std::size_t cap = 16;
  while (cap < std::size_t(rows) * 2) cap *= 2;
  std::vector<Slot> table(cap);
  std::vector<std::uint32_t> rep(rows);
  constexpr std::uint32_t kProbeAhead = 16;
  for (std::uint32_t k = 0; k < rows; ++k) {
    if (k + kProbeAhead < rows) __builtin_prefetch(&table[hashes[k + kProbeAhead] & (cap - 1)]);
    const std::uint64_t h = hashes[k];
    std::size_t i = h & (cap - 1);
    while (table[i].row != 0 && table[i].hash != h) i = (i + 1) & (cap - 1);
    if (table[i].row == 0) table[i] = {h, k + 1};
    rep[k] = table[i].row - 1;
  }
  // Kept rows of a hash other than its first row: only when two keys share a hash.
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> others;
  auto same = [&](std::uint32_t a, std::uint32_t b) {
    for (std::size_t j = 0; j < nk; ++j)
      if (!key_equal(row_values(a)[j], row_values(b)[j])) return false;
    return true;
  };
  // Whether each row repeats the first row of its hash, checked in pieces on the cores.
  std::vector<std::uint8_t> repeats(rows, 0);
  over_pieces(rows, [&](std::uint32_t lo, std::uint32_t hi) {
    for (std::uint32_t k = lo; k < hi; ++k) {
      // The earlier row each coming row is checked against: its pointers, then its values, then its texts.
      if (std::uint32_t m = k + 3 * kAhead; m < hi && rep[m] != m) __builtin_prefetch(row_values(rep[m]));
      if (std::uint32_t m = k + 2 * kAhead; m < hi && rep[m] != m)
        for (std::size_t j = 0; j < nk; ++j)
          if (const Value* v = row_values(rep[m])[j]) __builtin_prefetch(v);
      if (std::uint32_t m = k + kAhead; m < hi && rep[m] != m) {
        fetch_texts(rep[m]);
        fetch_texts(m);
      }
      repeats[k] = rep[k] != k && same(k, rep[k]);
    }
  });
  for (std::uint32_t k = 0; k < rows; ++k) {
    if (rep[k] == k) {
      kept.push_back(k);
      continue;
    }
    if (repeats[k]) {
      dropped.push_back(k);
      continue;
    }
    auto& list = others[hashes[k]];
    if (std::any_of(list.begin(), list.end(), [&](std::uint32_t o) { return same(k, o); })) {
      dropped.push_back(k);
    } else {
      list.push_back(k);
      kept.push_back(k);
    }
  }
}

namespace {
namespace tools_detail {

// Fills `out` (strings reused across rows) with the fields; returns their count.
std::size_t split_delimited(std::string_view text, std::u32string_view delimiters, bool consecutive, char32_t qualifier,
                            std::vector<std::string>& out) {
  std::size_t count = 0;
  auto next_field = [&]() -> std::string& {
    if (count == out.size()) out.emplace_back();
    std::string& f = out[count++];
    f.clear();
    return f;
  };
  std::string* field = &next_field();
  bool quoted = false, ended = false;
  std::size_t i = 0;
  // With ASCII delimiters and qualifier no byte of a longer character can match one, so
  // the text is read a byte at a time and runs of other bytes are copied whole.
  std::array<bool, 128> delimiter{};
  bool ascii = qualifier < 0x80;
  for (char32_t d : delimiters) {
    if (d < 0x80) delimiter[d] = true;
    ascii = ascii && d < 0x80;
  }
  if (ascii) {
    const auto q = static_cast<unsigned char>(qualifier);
    auto splits = [&](unsigned char c) { return !quoted && c < 0x80 && delimiter[c]; };
    while (i < text.size()) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == q) {
        ++i;
        if (!quoted) {
          quoted = true;
        } else if (i < text.size() && static_cast<unsigned char>(text[i]) == q) {
          field->push_back(static_cast<char>(q));
          ++i;
        } else {
          quoted = false;
        }
        continue;
      }
      if (splits(c)) {
        if (!(consecutive && ended)) field = &next_field();
        ended = true;
        ++i;
        continue;
      }
      std::size_t j = i + 1;
      while (j < text.size() && static_cast<unsigned char>(text[j]) != q && !splits(static_cast<unsigned char>(text[j]))) ++j;
      field->append(text.substr(i, j - i));
      ended = false;
      i = j;
    }
    return count;
  }
  while (i < text.size()) {
    const std::size_t at = i;
    const char32_t c = core::text::next_cp(text, i);
    if (c == qualifier) {
      if (!quoted) {
        quoted = true;
        continue;
      }
      std::size_t j = i;
      if (j < text.size() && core::text::next_cp(text, j) == qualifier) {
        core::text::append_utf8(*field, qualifier);
        i = j;
        continue;
      }
      quoted = false;
      continue;
    }
    if (!quoted && delimiters.find(c) != std::u32string_view::npos) {
      if (!(consecutive && ended)) field = &next_field();
      ended = true;
      continue;
    }
    field->append(text.substr(at, i - at));
    ended = false;
  }
  return count;
}

}  // namespace tools_detail
}  // namespace

std::vector<std::string> split_delimited(std::string_view text, std::u32string_view delimiters, bool consecutive,
                                         char32_t qualifier) {
  std::vector<std::string> out;
  out.resize(tools_detail::split_delimited(text, delimiters, consecutive, qualifier, out));
  return out;
}

std::expected<nlohmann::json, EngineError> text_to_columns(Session& session, const nlohmann::json& params) {
  using namespace tools_detail;
  auto ranges = target_ranges(session, params);
  if (!ranges) return std::unexpected(ranges.error());
  auto sheet_index = target_sheet(session, params);
  if (!sheet_index) return std::unexpected(sheet_index.error());
  auto dest_param = cell_param_on(session, params, "destination", *sheet_index);
  if (!dest_param) return std::unexpected(dest_param.error());
  const DocState& doc = session.docs[session.active];
  const auto* sheet = doc.workbook->sheet(*sheet_index);
  if (!sheet) return std::unexpected(EngineError::msg("no such sheet"));
  RangeRef range = ranges->empty() ? RangeRef::cell(doc.selection.active) : ranges->front();
  const CellRef dest = dest_param->value_or(range.start);
  const bool replace = bool_param(params, "replace").value_or(false);

  std::u32string delimiters = U"\t";
  if (auto it = params.find("delimiters"); it != params.end() && it->is_array()) {
    delimiters.clear();
    for (const auto& d : *it)
      if (auto c = first_char(d)) delimiters.push_back(*c);
  }
  if (auto it = params.find("other"); it != params.end())
    if (auto c = first_char(*it)) delimiters.push_back(*c);
  std::optional<std::vector<std::uint64_t>> fixed;
  if (auto it = params.find("fixedWidths"); it != params.end() && it->is_array()) {
    fixed.emplace();
    for (const auto& p : *it)
      if (auto n = whole(p)) fixed->push_back(*n);
  }
  const bool consecutive = bool_param(params, "treatConsecutive").value_or(false);
  char32_t qualifier = U'"';
  if (auto it = params.find("textQualifier"); it != params.end())
    if (auto c = first_char(*it)) qualifier = *c;

  // Rows past the used range hold nothing to split and nothing to overwrite.
  const auto used = sheet->used_range();
  const std::uint32_t last_row = used ? std::min(range.end.row, used->end.row) : range.start.row;
  if (range.start.row > last_row) return Json();
  const std::uint32_t nrows = last_row - range.start.row + 1;
  if (std::uint64_t(dest.row) + nrows - 1 > kLastRow) return std::unexpected(EngineError::msg(std::string(kNoFit)));
  // The cells are built row by row straight into store bands; the column being split is
  // read whole first, so writing over it loses nothing. Runs of whole destination bands
  // are split on the cores, each with its own text caches, and joined in row order.
  const model::workbook::Workbook& wb = *doc.workbook;
  std::vector<std::uint32_t> widths(nrows);
  using model::store::kBandRows;
  const std::uint32_t first_band = dest.row / kBandRows;
  const std::uint32_t band_count = (dest.row + nrows - 1) / kBandRows - first_band + 1;
  constexpr std::uint32_t kPieceBands = 64;
  std::vector<std::vector<BandOut>> pieces((band_count + kPieceBands - 1) / kPieceBands);
  std::atomic<bool> no_fit{false};
  auto split_rows = [&](std::uint32_t b_lo, std::uint32_t b_hi) {
    // Source offsets k whose destination rows lie in bands [b_lo, b_hi) of the run.
    const std::uint32_t k_lo = b_lo == 0 ? 0 : (first_band + b_lo) * kBandRows - dest.row;
    const std::uint32_t k_hi = std::min(nrows, (first_band + b_hi) * kBandRows - dest.row);
    std::vector<BandOut>& bands = pieces[b_lo / kPieceBands];
    bands.reserve(b_hi - b_lo);
    std::vector<TextCache> texts;  // per output column
    std::vector<std::string> fields;
    std::string text, shown;
    for (std::uint32_t k = k_lo; k < k_hi; ++k) {
      if (no_fit.load(std::memory_order_relaxed)) return;
      const std::uint32_t r = range.start.row + k;
      const Value* stored = sheet->value_ref({r, range.start.col});
      std::string_view source;
      if (stored && stored->is_text()) {
        source = stored->as_text();
      } else {
        const Value v = stored ? stored->scalar() : Value();
        text = v.is_text() ? std::string(v.as_text()) : v.display();
        source = text;
      }
      const std::size_t n = fixed ? split_fixed(source, *fixed, fields)
                                  : split_delimited(source, delimiters, consecutive, qualifier, fields);
      if (std::uint64_t(dest.col) + n - 1 > kLastCol) {
        no_fit = true;
        return;
      }
      widths[k] = static_cast<std::uint32_t>(n);
      if (texts.size() < n) texts.resize(n);
      const std::uint32_t row = dest.row + k;
      start_row(bands, row, n);
      for (std::size_t j = 0; j < n; ++j) {
        const std::uint32_t col = dest.col + static_cast<std::uint32_t>(j);
        bands.back().cells.add(row % kBandRows, col, field_cell(wb, fields[j], sheet->style_id({row, col}), texts[j], shown));
      }
    }
    finish_bands(bands);
  };
  over_pieces(band_count, split_rows, kPieceBands);
  if (no_fit) return std::unexpected(EngineError::msg(std::string(kNoFit)));
  std::vector<BandOut> bands;
  bands.reserve(band_count);
  for (auto& piece : pieces)
    for (auto& b : piece) bands.push_back(std::move(b));
  pieces = {};
  auto is_source = [&](CellRef at) {
    return at.col == range.start.col && at.row >= range.start.row && at.row <= last_row;
  };
  if (!replace)
    for (std::uint32_t k = 0; k < nrows; ++k) {
      const std::uint32_t row = dest.row + k;
      for (const auto e : sheet->cells.row(row, dest.col, dest.col + widths[k] - 1)) {
        const CellRef at{row, e.col};
        if ((e.cell.formula || !e.cell.value.is_empty()) && !is_source(at))
          return std::unexpected(EngineError::msg(occupied_message(*sheet, at)));
      }
    }
  std::size_t written = 0;
  for (const auto& b : bands) written += b.cells.size();
  const auto current = doc.workbook;
  const bool quiet = computes_nothing(session);  // fields are values: nothing computes after either
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sp = ctx.sheet_mut(*sheet_index);
    if (!sp) return std::unexpected(sp.error());
    model::sheet::Sheet& s = **sp;
    const bool full = written > kFullRecalcCells;
    auto each_cell = [&](auto&& f) {
      for (const auto& b : bands)
        for (std::uint32_t l = 0; l < model::store::kBandRows; ++l)
          for (std::uint32_t i = b.cells.begin_of(l); i < b.cells.end_of(l); ++i)
            f(CellRef{b.band * model::store::kBandRows + l, b.cells.col(l, i)});
    };
    if (!full) each_cell([&](CellRef at) { ctx.changed.emplace_back(*sheet_index, at); });
    if (!s.cell_pictures.empty()) each_cell([&](CellRef at) { s.cell_pictures.erase(at); });
    for (auto& b : bands) s.cells.merge_band(b.band, std::move(b.cells));
    if (full && !quiet) {
      ctx.full_recalc = true;
      return check_arrays(*current, ctx.workbook);
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return Json();
}

std::expected<nlohmann::json, EngineError> remove_duplicates(Session& session, const nlohmann::json& params) {
  using namespace tools_detail;
  auto block = active_data_range(session, params);
  if (!block) return std::unexpected(block.error());
  const DocState& doc = session.docs[session.active];
  const std::size_t si = block->sheet;
  const auto* sheet = block->sheet_ptr;
  RangeRef b = block->range;
  if (auto used = sheet->used_range()) {
    const RangeRef cut{{std::max(b.start.row, used->start.row), std::max(b.start.col, used->start.col)},
                       {std::min(b.end.row, used->end.row), std::min(b.end.col, used->end.col)}};
    if (cut.start.row <= cut.end.row && cut.start.col <= cut.end.col) b = cut;
  }
  const bool header = bool_param(params, "header").value_or(guess_header(doc.workbook->styles, *sheet, b));
  std::vector<std::uint32_t> keys;
  if (auto it = params.find("columns"); it != params.end() && it->is_array()) {
    for (const auto& c : *it)
      if (auto col = column_name(c, b.start.col)) keys.push_back(*col);
    if (keys.empty()) return std::unexpected(bad("columns", std::string(kNoKeys)));
  } else {
    for (std::uint32_t c = b.start.col;; ++c) {
      keys.push_back(c);
      if (c == b.end.col) break;
    }
  }
  const std::uint32_t first = b.start.row + (header ? 1u : 0u);
  if (first > b.end.row) return Json{{"removed", 0}, {"remaining", 0}};
  const std::uint32_t rows = b.end.row - first + 1;
  std::vector<std::uint32_t> kept, dropped;  // offsets from `first`
  kept.reserve(rows);
  first_of_each_key(key_values(*sheet, first, rows, keys), keys.size(), key_row_hash, kept, dropped);
  const Json result{{"removed", dropped.size()}, {"remaining", kept.size()}};
  if (dropped.empty()) return result;
  const RangeRef data{{first, b.start.col}, b.end};
  if (auto r = check_array_move(*doc.workbook, si, data); !r) return std::unexpected(r.error());
  const bool quiet = computes_nothing(session);
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sp = ctx.sheet_mut(si);
    if (!sp) return std::unexpected(sp.error());
    model::sheet::Sheet& s = **sp;
    // Every stored position before and after is changed; past the cap the workbook is recalculated whole.
    std::vector<calc::recalc::CellKey> changed;
    bool full = false;
    auto note_all = [&] {
      for (auto item : s.cells.iter_range(data)) {
        if (full) break;
        if (!data.contains(item.pos)) continue;
        if (changed.size() >= kFullRecalcCells) {
          full = true;
          changed.clear();
        } else {
          changed.emplace_back(si, item.pos);
        }
      }
    };
    note_all();
    // Kept rows close up in their order; the rows below them are emptied.
    s.cells.keep_rows(data.start.row, data.end.row, data.start.col, data.end.col, kept);
    for (std::size_t k = 0; k < kept.size(); ++k) {
      if (kept[k] == k) continue;
      const std::uint32_t to = first + static_cast<std::uint32_t>(k), from = first + kept[k];
      for (const auto e : s.cells.row(to, data.start.col, data.end.col))
        if (e.cell.formula) {
          const CellRef at{to, e.col};
          if (auto* c = s.cells.get_mut(at)) *c = moved_cell({from, e.col}, at, std::move(*c));
        }
    }
    // Pictures held in cells move with their rows.
    std::vector<std::pair<CellRef, std::shared_ptr<const model::cell::CellPicture>>> pictures;
    for (auto it = s.cell_pictures.begin(); it != s.cell_pictures.end();) {
      if (data.contains(it->first)) {
        pictures.emplace_back(it->first, std::move(it->second));
        it = s.cell_pictures.erase(it);
      } else {
        ++it;
      }
    }
    std::vector<std::uint32_t> new_offset(rows, UINT32_MAX);
    for (std::size_t k = 0; k < kept.size(); ++k) new_offset[kept[k]] = static_cast<std::uint32_t>(k);
    for (auto& [at, pic] : pictures)
      if (const auto to = new_offset[at.row - first]; to != UINT32_MAX) s.cell_pictures[{first + to, at.col}] = pic;
    if (!full) note_all();
    if (full && quiet) return {};
    if (full) {
      ctx.full_recalc = true;
      return check_arrays(*session.docs[session.active].workbook, ctx.workbook);
    }
    ctx.changed.insert(ctx.changed.end(), changed.begin(), changed.end());
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return result;
}

}  // namespace engine::cmd::data
