// Sorting rows (or columns) of a block: the keys are read once per line, the lines
// ordered as a stable permutation, then cells, row settings, notes, links, rules and
// floating objects are moved once.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <functional>
#include <memory>
#include <numeric>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "cmd/data_parts.h"
#include "core/pieces.h"
#include "core/text.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "formula/adjust.h"
#include "model/workbook.h"

namespace engine::cmd::data {

namespace {
namespace sort_detail {

using Json = nlohmann::json;
using core::value::Value;

// More levels than this are refused in `sort`, before any line is read.
constexpr std::size_t kMaxKeys = 64;
// Compared in do_sort with the cells of the range once the header line is taken off.
constexpr std::uint64_t kMaxSortCells = 20'000'000;
// Larger than any packed 24-bit colour, so lines without a resolved colour come last in an
// ascending colour level and first in a descending one.
constexpr std::uint32_t kNoColour = 0xFFFFFFFFu;

// What a sort level ranks by. sort_order skips an Inert level, which leaves the lines as the other
// levels put them.
enum class Basis : std::uint8_t { Values, List, Colour, Inert };

// A custom list counts only together with "values"; a colour level ignores it. An empty list still
// selects List, and then every line ties.
Basis basis_of(const SortKey& key) {
  if (key.by == "values") return key.custom_list ? Basis::List : Basis::Values;
  if (key.by == "cellColor" || key.by == "fontColor") return Basis::Colour;
  return Basis::Inert;
}

// A double's bits as an unsigned key in numeric order (negative zero as zero, every NaN last).
std::uint64_t number_bits(double x) {
  // All bits set lies above the key of positive infinity, so NaN sorts after every other number.
  if (std::isnan(x)) return ~std::uint64_t(0);
  // Negative zero equals 0 here and is overwritten with positive zero; otherwise the two would get
  // different keys.
  if (x == 0) x = 0;
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  // Flipping a negative's bits makes larger magnitudes smaller, and setting the top bit lifts
  // positives above them: -2 gives 0x3FFFFFFFFFFFFFFF, -1 gives 0x400FFFFFFFFFFFFF and 1 gives
  // 0xBFF0000000000000.
  return (b >> 63) ? ~b : b | (std::uint64_t(1) << 63);
}

// Undoes number_bits, so value_level can compare sorted neighbours as numbers without keeping the
// doubles. Negative zero comes back as positive zero.
double bits_number(std::uint64_t b) {
  b = (b >> 63) ? b & ~(std::uint64_t(1) << 63) : ~b;
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// Sorts (key, line) pairs by key, least significant 16 bits first; digits that are the
// same in every key are skipped. Equal keys keep their order.
void radix_sort(std::vector<std::pair<std::uint64_t, std::uint32_t>>& items) {
  if (items.size() < 2) return;
  std::uint64_t all_or = 0, all_and = ~std::uint64_t(0);
  for (const auto& it : items) {
    all_or |= it.first;
    all_and &= it.first;
  }
  // A bit is set here when at least two keys differ in it. A 16-bit digit with no such bit would
  // leave the order as it is, so its pass is skipped.
  const std::uint64_t varying = all_or ^ all_and;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> tmp(items.size());
  std::vector<std::uint32_t> count(65'536);
  for (unsigned shift = 0; shift < 64; shift += 16) {
    if (((varying >> shift) & 0xFFFF) == 0) continue;
    std::fill(count.begin(), count.end(), 0u);
    for (const auto& it : items) ++count[(it.first >> shift) & 0xFFFF];
    std::uint32_t sum = 0;
    // Turns the counts into start positions: counts 2, 0, 3 become 0, 2, 2.
    for (auto& c : count) sum += std::exchange(c, sum);
    // Reading front to back and advancing the start position keeps pairs with equal digits in
    // order, which the later, more significant passes depend on.
    for (const auto& it : items) tmp[count[(it.first >> shift) & 0xFFFF]++] = it;
    items.swap(tmp);
  }
}

// One level's dense rank per line: lines that the level orders alike share a rank, and
// a lower rank comes first. `count` bounds the ranks; a level that orders nothing is empty.
struct Level {
  // Indexed by the line's offset from the start of the sort range, not by its place in the current
  // order.
  std::vector<std::uint32_t> rank;
  // Sizes the counting table in sort_order, so each rank must be below it.
  std::uint32_t count = 0;
};

// Values: numbers, then texts (by their lower-cased bytes, then case when it is matched),
// then FALSE and TRUE, errors (all alike) and arrays; a descending level reverses those,
// and empty cells come last either way.
Level value_level(const model::sheet::Sheet& s, const SortKey& key, std::uint32_t first, std::uint32_t n, bool columns,
                  bool match_case) {
  // The order of these names is the sort order, and each also indexes `base` below; moving one
  // changes both.
  enum Class : std::uint8_t { Num, Txt, Bool, Err, Arr, Empty };
  // Lines start as Empty, so a position without a stored value needs no further handling.
  std::vector<std::uint8_t> cls(n, Empty);
  // What this holds changes on the way: for a number its rank, for a bool 0 or 1, and for a text
  // first the id within its piece, then the id within the whole range.
  std::vector<std::uint32_t> sub(n, 0);
  // The cells are read in pieces on the cores: a number leaves its bits, a text its id
  // among the piece's distinct texts (in order of first sight).
  constexpr std::uint32_t kPiece = 32'768;
  const std::uint32_t pieces = (n + kPiece - 1) / kPiece;
  auto bits = std::make_unique_for_overwrite<std::uint64_t[]>(n);  // written for numbers only
  std::vector<std::vector<std::string_view>> piece_texts(pieces);
  std::vector<std::uint32_t> piece_numbers(pieces, 0);
  // Each call writes only the entries of its own lines and its own piece, so the pieces share no
  // writable state. The slot `lo / kPiece` relies on pieces starting at multiples of kPiece.
  core::pieces::run(n, kPiece, [&](std::uint32_t lo, std::uint32_t hi) {
    std::unordered_map<std::string_view, std::uint32_t> ids;
    auto& texts = piece_texts[lo / kPiece];
    std::uint32_t numbers = 0;
    for (std::uint32_t i = lo; i < hi; ++i) {
      // In a column sort the key is a fixed row read across the columns; in a row sort it is a
      // fixed column read downwards.
      const CellRef at = columns ? CellRef{key.line, first + i} : CellRef{first + i, key.line};
      const Value* v = s.value_ref(at);
      if (!v) continue;
      switch (v->kind()) {
        case core::value::Kind::Number:
          cls[i] = Num;
          bits[i] = number_bits(v->as_number());
          ++numbers;
          break;
        case core::value::Kind::Text: {
          cls[i] = Txt;
          auto [it, fresh] = ids.try_emplace(v->as_text(), static_cast<std::uint32_t>(texts.size()));
          // The views point into the sheet's own texts, which stay unchanged while the ranks are
          // built, so no text is copied here.
          if (fresh) texts.push_back(v->as_text());
          sub[i] = it->second;
          break;
        }
        case core::value::Kind::Bool:
          cls[i] = Bool;
          sub[i] = v->as_bool() ? 1 : 0;
          break;
        case core::value::Kind::Error: cls[i] = Err; break;
        case core::value::Kind::Array: cls[i] = Arr; break;
        case core::value::Kind::Empty: break;
      }
    }
    piece_numbers[lo / kPiece] = numbers;
  });
  // The pieces' texts are numbered across the range in order of first sight.
  std::unordered_map<std::string_view, std::uint32_t> text_ids;
  std::vector<std::string_view> texts;
  std::vector<std::vector<std::uint32_t>> piece_ids(pieces);
  for (std::uint32_t p = 0; p < pieces; ++p)
    for (std::string_view t : piece_texts[p]) {
      // Translates piece ids to range ids. If piece 0 saw "b", "a" and piece 1 saw "a", "c", the
      // range ids are b 0, a 1, c 2, and piece 1 maps its ids 0, 1 to 1, 2.
      auto [it, fresh] = text_ids.try_emplace(t, static_cast<std::uint32_t>(texts.size()));
      if (fresh) texts.push_back(t);
      piece_ids[p].push_back(it->second);
    }
  piece_texts = {};
  // Reserved whole: growing it would touch twice the memory (untouched pages cost nothing).
  std::vector<std::pair<std::uint64_t, std::uint32_t>> numbers;
  std::size_t number_count = 0;
  for (std::uint32_t c : piece_numbers) number_count += c;
  numbers.reserve(number_count);
  for (std::uint32_t i = 0; i < n; ++i)
    if (cls[i] == Num) numbers.emplace_back(bits[i], i);
  bits.reset();
  // This pass needs piece_ids complete, so it cannot be folded into the first one.
  core::pieces::run(n, kPiece, [&](std::uint32_t lo, std::uint32_t hi) {
    const auto& ids = piece_ids[lo / kPiece];
    for (std::uint32_t i = lo; i < hi; ++i)
      if (cls[i] == Txt) sub[i] = ids[sub[i]];
  });
  // Numbers: in value order, neighbours that compare equal share a rank.
  radix_sort(numbers);
  std::uint32_t number_ranks = 0;
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    // Bits that differ may still compare equal under compare_numbers, so the test is made on the
    // numbers and not on the keys. The values 1, 1, 2 get ranks 0, 0, 1 and number_ranks becomes
    // 2.
    if (k == 0 || core::value::compare_numbers(bits_number(numbers[k - 1].first), bits_number(numbers[k].first)) != 0)
      ++number_ranks;
    sub[numbers[k].second] = number_ranks - 1;
  }
  // Texts: distinct ones ranked once.
  std::vector<std::string> lowered;
  lowered.reserve(texts.size());
  // Lowered once per distinct text, so the comparisons below do not repeat the work.
  for (std::string_view t : texts) lowered.push_back(core::text::is_ascii(t) ? core::text::ascii_lower(t) : core::text::to_lower(t));
  std::vector<std::uint32_t> by_text(texts.size());
  std::iota(by_text.begin(), by_text.end(), 0u);
  std::sort(by_text.begin(), by_text.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (int c = lowered[a].compare(lowered[b]); c != 0) return c < 0;
    // Case matters only between texts that are equal when lowered; case_order relies on that.
    return match_case && case_order(texts[a], texts[b]) < 0;
  });
  std::vector<std::uint32_t> text_rank(texts.size());
  std::uint32_t text_ranks = 0;
  for (std::size_t k = 0; k < by_text.size(); ++k) {
    const std::uint32_t a = by_text[k];
    if (k == 0) {
      text_ranks = 1;
    } else {
      const std::uint32_t b = by_text[k - 1];
      // Must use the same tests as the sort above, or texts it treats as different would share a
      // rank. "apple" and "Apple" share one without match case; with it "apple" comes first.
      if (lowered[a] != lowered[b] || (match_case && case_order(texts[b], texts[a]) != 0)) ++text_ranks;
    }
    text_rank[a] = text_ranks - 1;
  }
  // First rank of each class, in the order of the enum. With 3 number ranks and 2 text ranks this
  // is 0, 3, 5, 7, 8, 9: FALSE is 5, TRUE 6, errors 7, arrays 8 and empty cells 9.
  const std::uint32_t base[] = {0, number_ranks, number_ranks + text_ranks, number_ranks + text_ranks + 2,
                                number_ranks + text_ranks + 3, number_ranks + text_ranks + 4};
  const std::uint32_t filled = base[Empty];
  Level out;
  out.count = filled + 1;
  out.rank.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t r;
    switch (cls[i]) {
      case Num: r = sub[i]; break;
      case Txt: r = base[Txt] + text_rank[sub[i]]; break;
      case Bool: r = base[Bool] + sub[i]; break;
      // Leaves before the reversal below, which keeps empty cells last in a descending level too.
      case Empty: out.rank[i] = filled; continue;
      default: r = base[cls[i]]; break;
    }
    // Mirrors the ranks below `filled`: with filled = 9, rank 0 becomes 8 and rank 8 becomes 0.
    out.rank[i] = key.descending ? filled - 1 - r : r;
  }
  return out;
}

// Swaps rows and columns so that permute_ranges, written for moving rows, also serves a column
// sort. Applying it twice gives the range back.
RangeRef transpose(RangeRef r) { return {{r.start.col, r.start.row}, {r.end.col, r.end.row}}; }

// Packs the resolved colour as red, green, blue, so colour levels order by red first, then green,
// then blue. Pure red gives 16711680.
std::uint32_t colour_number(const model::workbook::Workbook& wb, const model::style::Color& c) {
  auto rgb = c.resolve(wb.theme);
  if (!rgb) return kNoColour;
  return (std::uint32_t(rgb->r) << 16) | (std::uint32_t(rgb->g) << 8) | rgb->b;
}

// The first list entry that matches, ignoring ASCII case, gives the position. With the list Low,
// High, the text "high" gives 1; unlisted texts, numbers and empty cells give 2, so they follow
// the list in an ascending level and precede it in a descending one.
std::uint32_t list_position(const Value& v, const std::vector<std::string>& list) {
  if (v.is_text()) {
    std::string_view t = v.as_text();
    for (std::size_t i = 0; i < list.size(); ++i)
      if (core::text::iequals_ascii(list[i], t)) return static_cast<std::uint32_t>(i);
  }
  return static_cast<std::uint32_t>(list.size());
}

// Finds the lower right corner in sheet coordinates and stores it as a cell plus offsets, so that
// sorted_anchor can let it travel with its line. An object ending at x = 160 over a column that
// starts at 150 gets an x offset of 10. Negative sizes count as 0.
SortCorner far_corner(const model::sheet::Sheet& s, const model::features::Anchor& a) {
  double x = s.col_left(a.cell.col) + a.dx + std::max<double>(a.width, 0);
  double y = s.row_top(a.cell.row) + a.dy + std::max<double>(a.height, 0);
  SortCorner c;
  c.col = model::features::line_at(s.cols, model::features::kColCount, x, s.default_col_width);
  c.row = model::features::line_at(s.rows, model::features::kRowCount, y, s.default_row_height);
  c.x = x - s.col_left(c.col);
  c.y = y - s.row_top(c.row);
  return c;
}

// The rectangle `r` less `cut`: above, below, left, right.
void subtract(RangeRef r, RangeRef cut, std::vector<RangeRef>& out) {
  // Without an overlap the rectangle is kept whole.
  if (r.end.row < cut.start.row || cut.end.row < r.start.row || r.end.col < cut.start.col ||
      cut.end.col < r.start.col) {
    out.push_back(r);
    return;
  }
  if (r.start.row < cut.start.row) out.push_back({r.start, {cut.start.row - 1, r.end.col}});
  if (r.end.row > cut.end.row) out.push_back({{cut.end.row + 1, r.start.col}, r.end});
  // The side pieces span just the rows shared with the cut, so no two pieces overlap. Rows 0 to 9,
  // columns 0 to 3 less rows 2 to 5, columns 1 to 2 leave rows 0 to 1, rows 6 to 9, and columns 0
  // and 3 of rows 2 to 5.
  std::uint32_t top = std::max(r.start.row, cut.start.row), bottom = std::min(r.end.row, cut.end.row);
  if (r.start.col < cut.start.col) out.push_back({{top, r.start.col}, {bottom, cut.start.col - 1}});
  if (r.end.col > cut.end.col) out.push_back({{top, cut.end.col + 1}, {bottom, r.end.col}});
}

// Ranges of a rule over rows that move: the part inside the sort range follows its rows.
// Returns nothing when the ranges stay as they are.
std::optional<std::vector<RangeRef>> permute_ranges(const std::vector<RangeRef>& ranges, RangeRef sr,
                                                    const std::vector<std::uint32_t>& order) {
  const std::uint32_t first = sr.start.row;
  const std::uint32_t n = static_cast<std::uint32_t>(order.size());
  // Lines where the covering changes; between two bounds every line is covered alike.
  std::vector<std::uint32_t> bounds{0, n};
  bool meets = false, uniform = true;
  for (const RangeRef& r : ranges) {
    if (r.end.row < sr.start.row || sr.end.row < r.start.row || r.end.col < sr.start.col || sr.end.col < r.start.col)
      continue;
    meets = true;
    // `a` is the first covered offset and `b` one past the last, both cut to the sort range.
    std::uint32_t a = std::max(r.start.row, sr.start.row) - first, b = std::min(r.end.row, sr.end.row) - first + 1;
    if (a != 0 || b != n) uniform = false;
    bounds.push_back(a);
    bounds.push_back(b);
  }
  // If each range that meets the sort range covers its full height, reordering the rows changes
  // nothing for the rule.
  if (!meets || uniform) return std::nullopt;
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  // Column intervals of each segment [bounds[i], bounds[i+1]).
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> cover(bounds.size() - 1);
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    // The first row of a segment stands for all its rows, since the covering changes only at a
    // bound.
    std::uint32_t row = first + bounds[i];
    auto& iv = cover[i];
    for (const RangeRef& r : ranges)
      if (r.start.row <= row && row <= r.end.row && r.start.col <= sr.end.col && sr.start.col <= r.end.col)
        iv.emplace_back(std::max(r.start.col, sr.start.col), std::min(r.end.col, sr.end.col));
    std::sort(iv.begin(), iv.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> merged;
    for (auto p : iv) {
      // Joins intervals that overlap or touch, so the ranges built from one segment do not
      // overlap.
      if (!merged.empty() && p.first <= merged.back().second + 1)
        merged.back().second = std::max(merged.back().second, p.second);
      else
        merged.push_back(p);
    }
    iv = std::move(merged);
  }
  auto segment_of = [&](std::uint32_t line) {
    return static_cast<std::size_t>(std::upper_bound(bounds.begin(), bounds.end(), line) - bounds.begin() - 1);
  };
  std::vector<RangeRef> out;
  // Parts outside the sort range stay where they are; the rows inside are added next.
  for (const RangeRef& r : ranges) subtract(r, sr, out);
  // Neighbouring new rows that came from the same segment are written as one range. If old offsets
  // 2, 3, 4 land on 0, 1, 2 of a block starting at row 10, the rule covers rows 10 to 12 there.
  for (std::uint32_t k = 0; k < n;) {
    std::size_t seg = segment_of(order[k]);
    std::uint32_t end = k + 1;
    while (end < n && segment_of(order[end]) == seg) ++end;
    for (auto [c0, c1] : cover[seg]) out.push_back({{first + k, c0}, {first + end - 1, c1}});
    k = end;
  }
  return out;
}

// Takes all entries of the sort range out before putting any back: moving one at a time could
// overwrite an entry that has yet to move. Entries in the same rows but outside the range's
// columns are passed over. `to` must map distinct cells to distinct cells.
template <class Map>
void move_keyed(Map& map, RangeRef sr, const std::function<CellRef(CellRef)>& to) {
  std::vector<typename Map::value_type> moved;
  for (auto it = map.lower_bound(CellRef{sr.start.row, 0}); it != map.end() && it->first.row <= sr.end.row;) {
    if (sr.contains(it->first)) {
      moved.emplace_back(to(it->first), std::move(it->second));
      it = map.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [at, v] : moved) map.insert_or_assign(at, std::move(v));
}

// The merged-cell check and the new order of the lines (nothing when it is unchanged),
// read from the sheet as it is.
std::expected<std::optional<std::vector<std::uint32_t>>, EngineError> sort_order(
    const model::workbook::Workbook& wb, const model::sheet::Sheet& s, RangeRef sr, const std::vector<SortKey>& keys,
    bool columns, bool match_case) {
  using Order = std::optional<std::vector<std::uint32_t>>;
  // A merge of a single cell does not count; a larger one refuses the sort as soon as it overlaps
  // the range.
  for (const RangeRef& m : s.merges)
    if ((m.rows() > 1 || m.cols() > 1) && m.start.row <= sr.end.row && sr.start.row <= m.end.row &&
        m.start.col <= sr.end.col && sr.start.col <= m.end.col)
      return std::unexpected(EngineError::msg(std::string(kMergedSort)));
  const std::uint32_t first = columns ? sr.start.col : sr.start.row;
  const std::uint32_t n = static_cast<std::uint32_t>(columns ? sr.cols() : sr.rows());
  // A single line has no other order, so the keys are not read.
  if (n < 2) return Order();
  // Each level ranks the lines; stable counting sorts from the last level to the first
  // then give the order, lines alike on every level keeping theirs.
  std::vector<std::uint32_t> order(n), next(n);
  std::iota(order.begin(), order.end(), 0u);
  std::vector<std::uint32_t> count;
  // The first key is applied last and therefore decides; keys after it only order the lines it
  // leaves tied.
  for (std::size_t k = keys.size(); k-- > 0;) {
    const SortKey& key = keys[k];
    Level level;
    const Basis basis = basis_of(key);
    switch (basis) {
      // Continues the loop over the keys, so the counting sort below is skipped too and the order
      // stays as it is.
      case Basis::Inert: continue;
      case Basis::Values: level = value_level(s, key, first, n, columns, match_case); break;
      case Basis::List:
      case Basis::Colour: {
        const bool list = basis == Basis::List;
        std::vector<std::uint32_t> raw(n);
        for (std::uint32_t i = 0; i < n; ++i) {
          const CellRef at = columns ? CellRef{key.line, first + i} : CellRef{first + i, key.line};
          if (list) {
            const Value* v = s.value_ref(at);
            // A position without a value is looked up as an empty one, which takes the place after
            // the list.
            raw[i] = v ? list_position(*v, *key.custom_list) : list_position(Value(), *key.custom_list);
          } else {
            // A workbook without styles has nothing to look up, so the default style supplies the
            // colours.
            const auto& st = wb.styles.size() ? wb.styles.get(s.style_id(at)) : model::style::default_style();
            raw[i] = colour_number(wb, key.by == "cellColor" ? st.fill.fg : st.font.color);
          }
        }
        // Squeezes list positions or colours into dense ranks, since a packed colour would make
        // the counting table huge. Raw 5, 2, 5 gives ranks 1, 0, 1, or 0, 1, 0 when descending.
        // Unlike in value_level, empty cells take part in the reversal.
        std::vector<std::uint32_t> distinct = raw;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        level.count = static_cast<std::uint32_t>(distinct.size());
        level.rank.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) {
          auto r = static_cast<std::uint32_t>(std::lower_bound(distinct.begin(), distinct.end(), raw[i]) - distinct.begin());
          level.rank[i] = key.descending ? level.count - 1 - r : r;
        }
        break;
      }
    }
    // Counts go one slot up, so after the running sum count[r] is the first place for rank r.
    // Ranks 1, 0, 1 give 0, 1, 3: rank 0 starts at 0 and rank 1 at 1.
    count.assign(std::size_t(level.count) + 1, 0);
    for (std::uint32_t i = 0; i < n; ++i) ++count[level.rank[i] + 1];
    for (std::size_t r = 1; r < count.size(); ++r) count[r] += count[r - 1];
    // Walks the lines in their current order rather than by number, which preserves what the later
    // keys already arranged.
    for (std::uint32_t i = 0; i < n; ++i) next[count[level.rank[order[i]]]++] = order[i];
    order.swap(next);
  }
  // An order equal to the starting one is reported as nothing, so do_sort opens no transaction for
  // it.
  for (std::uint32_t k = 0; k < n; ++k)
    if (order[k] != k) return Order(std::move(order));
  return Order();
}

// Moves every line to its new place: order[k] is the old line that lands on line k.
// `quiet`: nothing in the workbook computes, so a large move needs no recalculation.
std::expected<void, EngineError> sort_body(Ctx& ctx, const model::workbook::Workbook& current, std::size_t sheet_index, RangeRef sr,
                                           const std::vector<std::uint32_t>& order, bool columns, bool quiet) {
  // Runs before the sheet is changed, so a refusal leaves nothing half moved.
  if (auto r = check_array_reorder(ctx.workbook, sheet_index, sr); !r) return r;
  auto sp = ctx.sheet_mut(sheet_index);
  if (!sp) return std::unexpected(sp.error());
  model::sheet::Sheet& s = **sp;
  const std::uint32_t first = columns ? sr.start.col : sr.start.row;
  const std::uint32_t n = static_cast<std::uint32_t>(order.size());
  std::vector<std::uint32_t> to(n);
  for (std::uint32_t k = 0; k < n; ++k) to[order[k]] = k;
  // Valid just for cells inside the sort range, because `to` is indexed without a check.
  auto moved = [&](CellRef at) {
    if (columns) return CellRef{at.row, first + to[at.col - first]};
    return CellRef{first + to[at.row - first], at.col};
  };

  // Far corners of the floating objects, on the sheet as it still is.
  auto corners_of = [&](const auto& list) {
    std::vector<SortCorner> out;
    out.reserve(list.size());
    for (const auto& o : list) out.push_back(far_corner(s, o.anchor));
    return out;
  };
  // Measured before the row settings move: row heights decide where a corner lies, and the old
  // ones are lost later.
  auto image_corners = corners_of(s.images);
  auto chart_corners = corners_of(s.charts);
  auto shape_corners = corners_of(s.shapes);

  // Cells and the pictures held in them.
  std::vector<std::pair<CellRef, std::shared_ptr<const model::cell::CellPicture>>> pictures;
  // Pictures are lifted out under their new positions and set again after the cells have been
  // placed.
  for (auto it = s.cell_pictures.lower_bound(CellRef{sr.start.row, 0});
       it != s.cell_pictures.end() && it->first.row <= sr.end.row;) {
    if (sr.contains(it->first)) {
      pictures.emplace_back(moved(it->first), it->second);
      it = s.cell_pictures.erase(it);
    } else {
      ++it;
    }
  }
  // Past this many cells the workbook is recalculated whole.
  const std::uint32_t c0 = sr.start.col, c1 = sr.end.col;
  // Counts the stored cells, not the area, so a large but sparse block can still be tracked cell
  // by cell.
  std::uint64_t stored = 0;
  for (std::uint32_t r = sr.start.row;; ++r) {
    stored += s.cells.row(r, c0, c1).size();
    if (r == sr.end.row) break;
  }
  const bool full = stored > kFullRecalcCells;
  // Above the limit ctx.changed is not filled, and the full recalculation takes its place. For
  // example, 200,000 stored cells are still listed one by one, while 200,001 are not.
  if (full && !quiet) ctx.full_recalc = true;
  const auto adjusted = moved_cell;
  if (!columns) {
    // Rows move whole: the store rebuilds each band once from the old ones, then the
    // formulas that moved get their relative references shifted.
    std::vector<CellRef> formulas;
    // Old positions of the formulas on rows that move, noted before permute_rows; formulas on rows
    // that keep their place need no shift.
    for (auto [at, cell] : s.cells.iter_range(sr))
      if (cell.formula && to[at.row - first] != at.row - first) formulas.push_back(at);
    // Every position holding a cell before or after is changed.
    for (std::uint32_t r = sr.start.row; !full; ++r) {
      // Walks the row that will land here and the row that is here now side by side. Stored
      // columns 0, 2 and 0, 1 mark 0, 1 and 2. It has to run before permute_rows, while both rows
      // can still be read.
      auto src = s.cells.row(first + order[r - first], c0, c1);
      auto dst = s.cells.row(r, c0, c1);
      std::size_t i = 0, j = 0;
      while (i < src.size() || j < dst.size()) {
        // A finished side counts as the largest column number, so the other side supplies the
        // remaining columns.
        std::uint32_t ci = i < src.size() ? src[i].col : 0xFFFFFFFFu;
        std::uint32_t cj = j < dst.size() ? dst[j].col : 0xFFFFFFFFu;
        ctx.changed.emplace_back(sheet_index, CellRef{r, std::min(ci, cj)});
        if (ci <= cj) ++i;
        if (cj <= ci) ++j;
      }
      if (r == sr.end.row) break;
    }
    s.cells.permute_rows(sr.start.row, sr.end.row, c0, c1, order);
    // The cells already stand at their new rows, but their formulas are still written for the old
    // ones.
    for (CellRef from : formulas) {
      const CellRef dest = moved(from);
      if (model::cell::Cell* cell = s.cells.get_mut(dest)) *cell = adjusted(from, dest, std::move(*cell));
    }
  } else {
    // Every position of the sort range that holds a cell before or after gets its new
    // content in one row-major list (an emptied position gets a blank, which removes it),
    // read from the bands as they are and written back in one pass per band.
    std::vector<std::pair<CellRef, model::cell::Cell>> placed;
    placed.reserve(stored);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> row_moves;  // new column, index in the row
    for (std::uint32_t r = sr.start.row;; ++r) {
      auto src = s.cells.row(r, c0, c1);
      std::size_t before = placed.size();
      row_moves.clear();
      // Pairs each stored cell's new column with its index in the row; sorting these pairs puts
      // the row into its new column order.
      for (std::uint32_t i = 0; i < src.size(); ++i) row_moves.emplace_back(first + to[src[i].col - first], i);
      std::sort(row_moves.begin(), row_moves.end());
      std::size_t i = 0, j = 0;
      while (i < row_moves.size() || j < src.size()) {
        std::uint32_t ci = i < row_moves.size() ? row_moves[i].first : 0xFFFFFFFFu;
        std::uint32_t cj = j < src.size() ? src[j].col : 0xFFFFFFFFu;
        // If a cell lands at or before the next old column, it is placed, and an old cell at that
        // same column needs no blank. Old columns 0 and 1 moving to 2 and 0 give a cell at 0, a
        // blank at 1 and a cell at 2.
        if (ci <= cj) {
          const auto e = src[row_moves[i].second];
          placed.emplace_back(CellRef{r, ci}, adjusted({r, e.col}, {r, ci}, e.cell));
          ++i;
          if (ci == cj) ++j;
        } else {
          placed.emplace_back(CellRef{r, cj}, model::cell::Cell());
          ++j;
        }
      }
      // `before` marks where this row's entries begin, so blanked positions are reported as
      // changed as well.
      if (!full)
        for (std::size_t k = before; k < placed.size(); ++k) ctx.changed.emplace_back(sheet_index, placed[k].first);
      if (r == sr.end.row) break;
    }
    // Written only after the last row has been read, since `src` looks at the stored cells
    // directly.
    s.cells.put_all(std::move(placed));
  }
  for (auto& [at, pic] : pictures) s.set_picture(at, std::move(pic));

  // Notes and links follow their cells.
  std::function<CellRef(CellRef)> follow = moved;
  // Entries whose cell lies outside the sort range keep their place, even on a sorted row.
  move_keyed(s.comments, sr, follow);
  move_keyed(s.hyperlinks, sr, follow);

  // Row settings, hidden flags included, follow their rows.
  if (!columns) {
    // Built as one record per row, because rows sharing a record may be scattered by the sort. A
    // column sort leaves the column settings where they are.
    std::vector<std::pair<std::uint32_t, model::features::LineInfo>> recs;
    bool any_hidden = false;
    for (auto it = s.rows.lower_bound(sr.start.row); it != s.rows.end() && it->first <= sr.end.row; ++it) {
      any_hidden = any_hidden || it->second.info.hidden;
      const std::uint32_t last = std::min(it->second.last, sr.end.row);
      // A record may start above the sort range or end below it; only the rows inside are taken.
      for (std::uint32_t r = std::max(it->first, sr.start.row);; ++r) {
        recs.emplace_back(first + to[r - first], it->second.info);
        if (r == last) break;
      }
    }
    // Clears the old settings first, so a row that receives a line without a record does not keep
    // its former height or hidden flag.
    s.rows.erase(sr.start.row, sr.end.row);
    std::sort(recs.begin(), recs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [row, rec] : recs) s.rows.set(row, rec);
    // One hidden row is enough to report the whole range, as the flag may have moved to any row in
    // it.
    if (any_hidden) ctx.visibility.emplace_back(sheet_index, sr.start.row, sr.end.row);
  }

  // Validation and conditional-format ranges follow the lines they cover.
  auto follow_ranges = [&](std::vector<RangeRef>& ranges) {
    if (!columns) {
      // No result means the ranges stay as they are, so they are left untouched.
      if (auto r = permute_ranges(ranges, sr, order)) ranges = std::move(*r);
      return;
    }
    std::vector<RangeRef> t;
    t.reserve(ranges.size());
    for (const auto& r : ranges) t.push_back(transpose(r));
    // In the transposed picture the moving columns are rows, so `order` applies without change.
    if (auto r = permute_ranges(t, transpose(sr), order)) {
      ranges.clear();
      for (const auto& x : *r) ranges.push_back(transpose(x));
    }
  };
  for (auto& v : s.validations) follow_ranges(v.ranges);
  for (auto& cf : s.cond_formats) follow_ranges(cf.ranges);

  // Floating objects anchored on moved lines.
  const std::uint32_t last = first + n - 1;
  // The extent of the sort range across the direction of movement: an object anchored beside the
  // block stays put, even if its line moves.
  const std::uint32_t cross0 = columns ? sr.start.row : sr.start.col;
  const std::uint32_t cross1 = columns ? sr.end.row : sr.end.col;
  auto re_anchor = [&](auto& list, const std::vector<SortCorner>& corners) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Read as const and written through mut_at only when the anchor differs, so an object that
      // stays put is not modified. `corners[i]` belongs to `list[i]`, as neither the order nor the
      // length has changed since the measuring.
      const auto& a = std::as_const(list)[i].anchor;
      std::uint32_t cross = columns ? a.cell.row : a.cell.col;
      if (cross < cross0 || cross > cross1) continue;
      auto next = sorted_anchor(s, a, corners[i], columns, first, last, to);
      if (!(next == a)) model::mut_at(list, i).anchor = next;
    }
  };
  // Comes after the row settings have moved, because sorted_anchor measures on the sheet as it is
  // after the sort.
  re_anchor(s.images, image_corners);
  re_anchor(s.charts, chart_corners);
  re_anchor(s.shapes, shape_corners);
  // A whole recalculation skips the transaction's array check: run it here.
  if (ctx.full_recalc) return check_arrays(current, ctx.workbook);
  return {};
}

// Reads the "keys" of data.sort; a key outside the range is refused rather than
// ordering the rows by a column that does not move with them, and a key that names no
// column (or row) is refused rather than dropped, so a sort never runs on fewer levels
// than it was given.
struct ReadKeys {
  std::vector<SortKey> keys;
  // Set when at least one key lies outside the range; `sort` then refuses the request.
  bool outside = false;
  std::string refused;  // the refusal of the first key that names no line
};

std::string key_refusal(const Json& name, bool columns) {
  // A missing "column" arrives here as null and gets its own wording. A text is quoted as given,
  // another value as JSON.
  if (name.is_null()) return columns ? "a sort key names no row" : "a sort key names no column";
  return std::string(columns ? "not a row: `" : "not a column: `") +
         (name.is_string() ? name.get<std::string>() : name.dump()) + "`";
}

ReadKeys read_keys(const Json& params, RangeRef range, bool columns) {
  ReadKeys out;
  // Without a "keys" array the result has no keys and no refusal, which makes `sort` ask for its
  // dialog.
  if (!params.is_object() || !params.contains("keys") || !params["keys"].is_array()) return out;
  for (const Json& e : params["keys"]) {
    if (!e.is_object()) continue;
    std::optional<std::uint32_t> line;
    const Json none;
    const Json& column = e.contains("column") ? e["column"] : none;
    if (columns) {
      const Json& row = e.contains("row") ? e["row"] : none;
      if (row.is_number_unsigned() || (row.is_number_integer() && row.get<std::int64_t>() >= 0)) {
        std::uint64_t r = row.get<std::uint64_t>();
        line = r == 0 || r > core::addr::kMaxRows ? core::addr::kMaxRows : static_cast<std::uint32_t>(r - 1);
      } else {
        // Without a usable "row", a column sort takes the row from "column", numbers being counted
        // from the start of the range.
        line = column_name(column, range.start.row, core::addr::kLastRow);
      }
    } else {
      line = column_name(column, range.start.col);
    }
    if (!line) {
      // Keeps the first refusal, so the message names the earliest bad key.
      if (out.refused.empty()) out.refused = key_refusal(column, columns);
      continue;
    }
    SortKey key;
    key.line = *line;
    if (columns ? (key.line < range.start.row || key.line > range.end.row)
                : (key.line < range.start.col || key.line > range.end.col))
      out.outside = true;
    // Only "desc" reverses a level; any other text leaves it ascending.
    if (auto order = str_param(e, "order")) key.descending = *order == "desc";
    if (auto by = str_param(e, "by")) key.by = std::string(*by);
    if (e.contains("customList") && e["customList"].is_array()) {
      // Items that are not text are dropped. An array without texts still makes an empty list, not
      // a missing one.
      std::vector<std::string> list;
      for (const Json& item : e["customList"])
        if (item.is_string()) list.push_back(item.get<std::string>());
      key.custom_list = std::move(list);
    }
    out.keys.push_back(std::move(key));
  }
  return out;
}

}  // namespace sort_detail
}  // namespace

// The first differing character decides alone: "ab" comes before "aB". If neither or both of the
// differing characters are lower case, or one text merely continues the other, they count as
// alike. Meant for texts already equal when lowered, as in value_level.
std::weak_ordering case_order(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t x = core::text::next_cp(a, i);
    char32_t y = core::text::next_cp(b, j);
    if (x == y) continue;
    bool lx = core::text::is_lowercase(x), ly = core::text::is_lowercase(y);
    if (lx && !ly) return std::weak_ordering::less;
    if (ly && !lx) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
  }
  return std::weak_ordering::equivalent;
}

model::features::Anchor sorted_anchor(const model::sheet::Sheet& sheet, const model::features::Anchor& anchor,
                                      const SortCorner& corner, bool columns, std::uint32_t first, std::uint32_t last,
                                      const std::vector<std::uint32_t>& to) {
  using model::features::AnchorMode;
  // An absolute object is not tied to cells, so moving lines does not move it.
  if (anchor.mode == AnchorMode::Absolute) return anchor;
  std::uint32_t line = columns ? anchor.cell.col : anchor.cell.row;
  if (line < first || line > last) return anchor;
  model::features::Anchor out = anchor;
  (columns ? out.cell.col : out.cell.row) = first + to[line - first];
  std::uint32_t corner_line = columns ? corner.col : corner.row;
  // The size changes only for an object that moves and sizes with cells and whose far corner also
  // lies on a moved line; otherwise it moves with its size kept.
  if (anchor.mode != AnchorMode::MoveAndSize || corner_line < first || corner_line > last) return out;
  std::uint32_t corner_row = corner.row, corner_col = corner.col;
  (columns ? corner_col : corner_row) = first + to[corner_line - first];
  // The anchor and the far corner have each followed their own line, and the size is the distance
  // left between them.
  double x0 = sheet.col_left(out.cell.col) + out.dx, y0 = sheet.row_top(out.cell.row) + out.dy;
  double x1 = sheet.col_left(corner_col) + corner.x, y1 = sheet.row_top(corner_row) + corner.y;
  // The corner's line may land before the anchor's. If two rows of height 20 swap, an object from
  // 5 into the first to 10 into the second would run from 25 to 10, so its height becomes 0.
  out.width = static_cast<float>(std::max(0.0, x1 - x0));
  out.height = static_cast<float>(std::max(0.0, y1 - y0));
  return out;
}

std::expected<nlohmann::json, EngineError> do_sort(Session& session, RangeRef range, bool header,
                                                   const std::vector<SortKey>& keys, bool columns, bool match_case) {
  using namespace sort_detail;
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  const DocState& doc = **docp;
  const std::size_t sheet_index = static_cast<std::size_t>(doc.workbook->active_sheet);
  if (!doc.workbook->sheet(sheet_index)) return std::unexpected(EngineError::no_workbook());
  RangeRef sr = range;
  // The header line is left out only when another line remains to sort.
  if (header && !columns && range.rows() >= 2) sr.start.row += 1;
  if (header && columns && range.cols() >= 2) sr.start.col += 1;
  if (sr.rows() * sr.cols() > kMaxSortCells) return std::unexpected(bad("data.sort", "range too large"));
  // Worked out before the transaction opens, so a refused or needless sort makes no edit.
  auto order = sort_order(*doc.workbook, *doc.workbook->sheet(sheet_index), sr, keys, columns, match_case);
  if (!order) return std::unexpected(order.error());
  if (*order) {
    // Holds on to the workbook from before the edit, which sort_body passes to check_arrays.
    const WorkbookPtr current = doc.workbook;
    const bool quiet = computes_nothing(session);
    auto done = edit_transaction(session, [&](Ctx& ctx) { return sort_body(ctx, *current, sheet_index, sr, **order, columns, quiet); });
    if (!done) return std::unexpected(done.error());
  }
  // Reports the range without the header line, also when the lines were already in order.
  return Json{{"sorted", sr.a1()}};
}

std::expected<nlohmann::json, EngineError> quick_sort(Session& session, const nlohmann::json& params, bool ascending) {
  using namespace sort_detail;
  auto range = data_range(session, params);
  if (!range) return std::unexpected(range.error());
  const DocState& doc = session.docs[session.active];
  const auto& wb = *doc.workbook;
  const auto* sheet = wb.sheet(wb.active_sheet);
  if (!sheet) return std::unexpected(EngineError::no_workbook());
  // The active cell's column is the key unless "column" names a valid one.
  std::uint32_t col = doc.selection.active.col;
  if (params.is_object() && params.contains("column"))
    if (auto c = column_name(params["column"], range->start.col)) col = *c;
  // With the range C:E, an active cell in H sorts by E. The key is therefore never outside the
  // range, which `sort` has to check for itself.
  col = std::clamp(col, range->start.col, range->end.col);
  SortKey key;
  key.line = col;
  key.descending = !ascending;
  return do_sort(session, *range, guess_header(wb.styles, *sheet, *range), {key}, false, false);
}

std::expected<nlohmann::json, EngineError> sort(Session& session, const nlohmann::json& params) {
  using namespace sort_detail;
  auto range = data_range(session, params);
  if (!range) return std::unexpected(range.error());
  const DocState& doc = session.docs[session.active];
  const auto& wb = *doc.workbook;
  const auto* sheet = wb.sheet(wb.active_sheet);
  if (!sheet) return std::unexpected(EngineError::no_workbook());
  // An explicit "header" wins over the guess, which is computed either way.
  bool header = bool_param(params, "header").value_or(guess_header(wb.styles, *sheet, *range));
  bool columns = str_param(params, "orientation") == std::optional<std::string_view>("columns");
  bool match_case = bool_param(params, "matchCase").value_or(false);
  ReadKeys read = read_keys(params, *range, columns);
  // Has to precede the test for no keys: if the only key was refused, the list is empty and the
  // dialog would open instead of the error.
  if (!read.refused.empty()) return std::unexpected(bad("data.sort", read.refused));
  if (read.keys.empty()) {
    // Without keys nothing is sorted; the dialog is requested with the range and header setting
    // found here.
    auto request = std::make_shared<const Json>(Json{{"header", header}, {"range", range->a1()}});
    session.ui_requests.push_back(UiRequest{UiRequest::OpenDialog{"sort", std::move(request)}});
    return Json();
  }
  if (read.keys.size() > kMaxKeys) return std::unexpected(bad("data.sort", "too many sort levels (64 max)"));
  if (read.outside)
    return std::unexpected(bad("data.sort", fmt::format("a sort key lies outside the range {}", range->a1())));
  return do_sort(session, *range, header, read.keys, columns, match_case);
}

// Shifts the formula by the distance moved; a cell without a formula, or one that stays in place,
// is returned as it came. sort_body uses it for both directions.
model::cell::Cell moved_cell(CellRef from, CellRef dest, model::cell::Cell cell) {
  if (cell.formula && dest != from) {
    // Signed 64-bit distances, since a move up or left is negative: row 9 to row 4 gives -5.
    std::int64_t dr = std::int64_t(dest.row) - from.row, dc = std::int64_t(dest.col) - from.col;
    if (cell.formula->tree()) {
      std::optional<RangeRef> array = cell.formula->array();
      // An array range travels with its cell: rows 9 to 11 moved by -5 become rows 4 to 6.
      if (array) *array = {{std::uint32_t(array->start.row + dr), std::uint32_t(array->start.col + dc)},
                           {std::uint32_t(array->end.row + dr), std::uint32_t(array->end.col + dc)}};
      cell.formula = model::cell::Formula::shifted(*cell.formula, dr, dc, array);
    }
  }
  return cell;
}

}  // namespace engine::cmd::data
