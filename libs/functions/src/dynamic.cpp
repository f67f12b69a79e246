// The dynamic-array table and the helpers its families share.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/text.h"
#include "dynamic_detail.h"

namespace functions::dynamic {

// The implementations, one per row, defined in the family files.
namespace kernels {
Value filter(Args args, Ctx& ctx);
Value sort(Args args, Ctx& ctx);
Value sortby(Args args, Ctx& ctx);
Value unique(Args args, Ctx& ctx);
Value sequence(Args args, Ctx& ctx);
Value randarray(Args args, Ctx& ctx);
Value vstack(Args args, Ctx& ctx);
Value hstack(Args args, Ctx& ctx);
Value torow(Args args, Ctx& ctx);
Value tocol(Args args, Ctx& ctx);
Value wraprows(Args args, Ctx& ctx);
Value wrapcols(Args args, Ctx& ctx);
Value take(Args args, Ctx& ctx);
Value drop(Args args, Ctx& ctx);
Value chooserows(Args args, Ctx& ctx);
Value choosecols(Args args, Ctx& ctx);
Value expand(Args args, Ctx& ctx);
Value groupby(Args args, Ctx& ctx);
Value pivotby(Args args, Ctx& ctx);
}  // namespace kernels

namespace {
namespace dynamic_detail {

constexpr auto L = Category::Lookup;
constexpr auto M = Category::MathTrig;

// groupby reads args[2] and pivotby reads args[3] without checking the count, so the minimums of 3
// and 4 given here must hold before those kernels run. Positions past the minimum go through
// omitted, which accepts an index beyond the list.
const FnSpec kSpecs[] = {
    {"FILTER", kLiftNone, "FILTER(array, include, [if_empty])", "Keeps the rows or columns of an array whose include flag is TRUE.", 2, 3, kernels::filter, L, false},
    {"SORT", kLiftNone, "SORT(array, [sort_index], [sort_order], [by_col])", "Sorts the rows (or columns) of an array by one or more of its columns.", 1, 4, kernels::sort, L, false},
    {"SORTBY", kLiftNone, "SORTBY(array, by_array1, [sort_order1], ...)", "Sorts an array by the values of other arrays of matching size.", 2, kUnbounded, kernels::sortby, L, false},
    {"UNIQUE", kLiftNone, "UNIQUE(array, [by_col], [exactly_once])", "Returns the distinct rows or columns of an array.", 1, 3, kernels::unique, L, false},
    {"SEQUENCE", kLiftNone, "SEQUENCE(rows, [columns], [start], [step])", "Builds an array of evenly stepped numbers.", 1, 4, kernels::sequence, M, false},
    {"RANDARRAY", kLiftNone, "RANDARRAY([rows], [columns], [min], [max], [whole_number])", "Builds an array of random numbers in a range.", 0, 5, kernels::randarray, M, true},
    {"VSTACK", kLiftNone, "VSTACK(array1, [array2], ...)", "Stacks arrays on top of each other.", 1, kUnbounded, kernels::vstack, L, false},
    {"HSTACK", kLiftNone, "HSTACK(array1, [array2], ...)", "Places arrays side by side.", 1, kUnbounded, kernels::hstack, L, false},
    {"TOROW", kLiftNone, "TOROW(array, [ignore], [scan_by_column])", "Flattens an array into a single row, optionally skipping blanks or errors.", 1, 3, kernels::torow, L, false},
    {"TOCOL", kLiftNone, "TOCOL(array, [ignore], [scan_by_column])", "Flattens an array into a single column, optionally skipping blanks or errors.", 1, 3, kernels::tocol, L, false},
    {"WRAPROWS", kLiftNone, "WRAPROWS(vector, wrap_count, [pad_with])", "Breaks a row or column into rows of the given length.", 2, 3, kernels::wraprows, L, false},
    {"WRAPCOLS", kLiftNone, "WRAPCOLS(vector, wrap_count, [pad_with])", "Breaks a row or column into columns of the given length.", 2, 3, kernels::wrapcols, L, false},
    {"TAKE", kLiftNone, "TAKE(array, rows, [columns])", "Keeps rows or columns from the start (or end) of an array.", 2, 3, kernels::take, L, false},
    {"DROP", kLiftNone, "DROP(array, rows, [columns])", "Removes rows or columns from the start (or end) of an array.", 2, 3, kernels::drop, L, false},
    {"CHOOSEROWS", kLiftNone, "CHOOSEROWS(array, row_num1, [row_num2], ...)", "Picks rows of an array by position (negative counts from the end).", 2, kUnbounded, kernels::chooserows, L, false},
    {"CHOOSECOLS", kLiftNone, "CHOOSECOLS(array, col_num1, [col_num2], ...)", "Picks columns of an array by position (negative counts from the end).", 2, kUnbounded, kernels::choosecols, L, false},
    {"EXPAND", kLiftNone, "EXPAND(array, rows, [columns], [pad_with])", "Grows an array to the given size, filling new cells with a pad value.", 2, 4, kernels::expand, L, false},
    {"GROUPBY", kLiftNone, "GROUPBY(row_fields, values, function, [field_headers], [total_depth], [sort_order], [filter_array], [field_relationship])", "Groups rows by key fields and aggregates the values of each group.", 3, 8, kernels::groupby, L, false},
    {"PIVOTBY", kLiftNone, "PIVOTBY(row_fields, col_fields, values, function, [field_headers], [row_total_depth], [row_sort_order], [col_total_depth], [col_sort_order], [filter_array], [relative_to])", "Builds a summary table grouping values by row and column fields.", 4, 11, kernels::pivotby, L, false},
};

// Below 2^53 (about 9.007e15), so each whole number up to this limit is exact as a double and its
// cast to a 64-bit integer cannot overflow.
constexpr double kMaxCount = 1e15;

// Folds v into the running hash h. The result depends on the order of the calls, so a row holding
// 1, 2 and a row holding 2, 1 follow different paths.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
  h *= 0xBF58476D1CE4E5B9ULL;
  // Brings high bits down into the low ones, because KeyIndex picks a slot from the low bits
  // alone.
  return h ^ (h >> 31);
}

// Hash of the lower-cased bytes of a text; ASCII texts are lowered on the fly, so
// equal keys hash alike whichever path they take.
std::uint64_t text_hash(std::string_view s) {
  auto bytes = [](std::string_view b, bool lower_ascii) {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    std::size_t i = 0;
    for (; i + 8 <= b.size(); i += 8) {
      std::uint64_t w;
      // memcpy reads the eight bytes at any alignment. The word depends on the machine's byte
      // order, so the hash only has meaning inside the running process.
      std::memcpy(&w, b.data() + i, 8);
      if (lower_ascii) {
        // Adds 0x20 to every byte in 'A'..'Z' (the text is ASCII, so no byte is >= 0x80).
        std::uint64_t heptets = w & 0x7F7F7F7F7F7F7F7FULL;
        // 'A' is 0x41 and 0x41 + 0x3F = 0x80, while '@' gives 0x7F. The largest sum is 0x7F + 0x3F
        // = 0xBE, so no byte carries into its neighbour.
        std::uint64_t ge_a = heptets + 0x3F3F3F3F3F3F3F3FULL;  // high bit set where byte >= 'A'
        // 'Z' is 0x5A and 0x5A + 0x25 = 0x7F, while '[' gives 0x80 and is thereby excluded.
        std::uint64_t gt_z = heptets + 0x2525252525252525ULL;  // high bit set where byte > 'Z'
        std::uint64_t upper = ge_a & ~gt_z & 0x8080808080808080ULL;
        // 0x80 shifted right by two is 0x20. Capital letters have that bit clear, so the OR acts
        // as an addition: 0x41 becomes 0x61.
        w |= upper >> 2;
      }
      h = (h ^ w) * 0x100000001B3ULL;
      // A multiplication only carries differences upward, so the shift feeds the high bits back
      // before the next word.
      h ^= h >> 29;
    }
    // The last zero to seven bytes go in one at a time, under the same lowering rule as the full
    // words.
    for (; i < b.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(b[i]);
      if (lower_ascii && c >= 'A' && c <= 'Z') c += 32;
      h = (h ^ c) * 0x100000001B3ULL;
    }
    return h ^ b.size();
  };
  if (core::text::is_ascii(s)) return bytes(s, true);
  return bytes(core::text::to_lower(s), false);
}

// Gives the value that stands for v as a key. An array with no elements counts as empty. The
// reference points at v or into it, so v must outlive the result. Only one level is opened: an
// array held as a first element stays an array.
const Value& key_of(const Value& v) {
  static const Value empty;
  if (!v.is_array()) return v;
  return v.as_array().size() ? v.as_array().data()[0] : empty;
}

// Must agree with same_value: whatever that calls equal has to hash alike here, or KeyIndex would
// give one key two ids. The leading numbers keep the kinds apart, so 1 and TRUE start from
// different seeds.
std::uint64_t value_hash(const Value& raw) {
  const Value& v = key_of(raw);
  switch (v.kind()) {
    case core::value::Kind::Empty: return 1;
    case core::value::Kind::Number: {
      double x = v.as_number();
      if (x == 0) x = 0;  // minus zero is zero
      // The exact bits are hashed, without rounding, so 0.1 + 0.2 and 0.3, which differ in their
      // last bit, are two keys.
      return mix(2, std::bit_cast<std::uint64_t>(x));
    }
    case core::value::Kind::Text: return mix(3, text_hash(v.as_text()));
    case core::value::Kind::Bool: return mix(4, v.as_bool());
    case core::value::Kind::Error: return mix(5, static_cast<std::uint64_t>(v.as_error()));
    case core::value::Kind::Array: break;
  }
  return 6;
}

// Must ignore case the same way text_hash does. If either text is not ASCII, both are lower-cased
// in full before the comparison.
bool same_text(std::string_view a, std::string_view b) {
  bool aa = core::text::is_ascii(a), ba = core::text::is_ascii(b);
  if (aa && ba) return core::text::iequals_ascii(a, b);
  return core::text::to_lower(a) == core::text::to_lower(b);
}

// Values of different kinds never match, so the number 1, the text "1" and TRUE are three separate
// keys.
bool same_value(const Value& ra, const Value& rb) {
  const Value& a = key_of(ra);
  const Value& b = key_of(rb);
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case core::value::Kind::Empty: return true;
    case core::value::Kind::Number: return a.as_number() == b.as_number();
    case core::value::Kind::Text: return same_text(a.as_text(), b.as_text());
    case core::value::Kind::Bool: return a.as_bool() == b.as_bool();
    case core::value::Kind::Error: return a.as_error() == b.as_error();
    // Reached when the first element of each array is itself an array. Such values all count as
    // equal, matching the single hash value_hash gives them.
    case core::value::Kind::Array: return true;
  }
  return false;
}

}  // namespace dynamic_detail
}  // namespace

std::span<const FnSpec> specs() { return dynamic_detail::kSpecs; }

// ---- readers -----------------------------------------------------------------------

bool omitted(Args args, std::size_t i) noexcept { return util::omitted(args, i); }

// Suits required arguments, since a position beyond the list fails with #VALUE!. Only an argument
// that is itself an error fails; errors among the elements of an array pass through as ordinary
// elements.
Res<util::ArrayRef> array_arg(Args args, std::size_t i) {
  if (i >= args.size()) return std::unexpected(CellError::Value);
  const Value& v = args[i].value;
  if (v.is_error()) return std::unexpected(v.as_error());
  return util::as_array(v);
}

Res<std::optional<std::int64_t>> opt_count(Args args, std::size_t i) {
  if (omitted(args, i)) return std::optional<std::int64_t>();
  FN_TRY(double x, util::num(args, i));
  // Has to come before the cast, which is undefined for NaN or a number out of range. NaN would
  // pass the magnitude test, hence the separate finite test. As an example, -2.7 gives -2 and 1e16
  // gives #NUM!.
  if (!std::isfinite(x) || std::fabs(x) > dynamic_detail::kMaxCount) return std::unexpected(CellError::Num);
  return std::optional<std::int64_t>(static_cast<std::int64_t>(std::trunc(x)));
}

Res<std::optional<util::ArrayRef>> opt_arr(Args args, std::size_t i) {
  // Tested first because array_arg would turn a position beyond the list into #VALUE!.
  if (omitted(args, i)) return std::optional<util::ArrayRef>();
  FN_TRY(util::ArrayRef a, array_arg(args, i));
  return std::optional<util::ArrayRef>(std::move(a));
}

// One element that fails to convert fails the whole list. The size limit is the one opt_count
// uses, but the error here is #VALUE! instead of #NUM!.
Res<std::vector<std::int64_t>> int_list(const Value& v) {
  auto arr = util::as_array(v);
  std::vector<std::int64_t> out;
  out.reserve(arr.size());
  for (const Value& e : arr.data()) {
    FN_TRY(double x, e.to_number());
    if (!std::isfinite(x) || std::fabs(x) > dynamic_detail::kMaxCount) return std::unexpected(CellError::Value);
    out.push_back(static_cast<std::int64_t>(std::trunc(x)));
  }
  return out;
}

// ---- results -----------------------------------------------------------------------

Res<Value> from_rows(const std::vector<std::vector<Value>>& rows, const Value& pad) {
  if (rows.empty()) return std::unexpected(CellError::Calc);
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.size());
  // Rows may exist and still all be empty, which leaves no cell to return.
  if (width == 0) return std::unexpected(CellError::Calc);
  std::uint64_t total;
  // The multiplication is checked for overflow first, since a wrapped product could look small
  // enough to pass the cap.
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(rows.size()), static_cast<std::uint64_t>(width), &total) ||
      total > util::kMaxArrayCells)
    return std::unexpected(CellError::Num);
  std::vector<Value> data;
  data.reserve(total);
  for (const auto& r : rows) {
    data.insert(data.end(), r.begin(), r.end());
    // With rows of 3 and 1 values the width is 3, and the second row gets two pads.
    for (std::size_t i = r.size(); i < width; ++i) data.push_back(pad);
  }
  return util::array_val(rows.size(), width, std::move(data));
}

// ---- identity of rows --------------------------------------------------------------

std::uint64_t row_hash(Row r) {
  // Starting from the length separates a row from a longer one that begins with the same values.
  std::uint64_t h = r.size();
  for (const Value& v : r) h = dynamic_detail::mix(h, dynamic_detail::value_hash(v));
  return h;
}

// Settles what row_hash can only suggest, since different rows may share a hash.
bool same_row(Row a, Row b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!dynamic_detail::same_value(a[i], b[i])) return false;
  return true;
}

// The capacity is a power of two, so that masking a hash gives a slot, and at least twice the
// expected count. 100 expected keys give 256 slots; zero still gives 16.
KeyIndex::KeyIndex(std::size_t expected) {
  std::size_t cap = 16;
  while (cap < expected * 2) cap <<= 1;
  slots_.assign(cap, 0);
}

// Doubles the table and places each id again from its stored hash. The keys are already known to
// be distinct, so no rows are compared, and ids handed out earlier stay valid.
void KeyIndex::grow() {
  std::vector<std::uint32_t> slots(slots_.size() * 2, 0);
  std::size_t mask = slots.size() - 1;
  for (std::uint32_t id = 0; id < keys_.size(); ++id) {
    std::size_t at = hashes_[id] & mask;
    while (slots[at]) at = (at + 1) & mask;
    slots[at] = id + 1;
  }
  slots_.swap(slots);
}

// Looks for the row by linear probing and adds it at the first free slot. The search ends because
// at most half of the slots are taken when it starts. The first row gets id 0 and is stored as 1;
// adding an equal row later returns 0 again.
std::uint32_t KeyIndex::add(Row r) {
  std::uint64_t h = row_hash(r);
  std::size_t mask = slots_.size() - 1;
  std::size_t at = h & mask;
  while (std::uint32_t s = slots_[at]) {
    // Comparing the full hashes first avoids most value-by-value comparisons between keys that
    // merely share a slot.
    if (hashes_[s - 1] == h && same_row(keys_[s - 1], r)) return s - 1;
    at = (at + 1) & mask;
  }
  auto id = static_cast<std::uint32_t>(keys_.size());
  // Stores the view, not a copy of the values.
  keys_.push_back(r);
  hashes_.push_back(h);
  slots_[at] = id + 1;
  // Keeps the table at most half full for the next search. With 16 slots, the ninth distinct key
  // triggers it (18 > 16).
  if (keys_.size() * 2 > slots_.size()) grow();
  return id;
}

// ---- order of rows -------------------------------------------------------------------

int number_order_near(double a, double b) {
  auto o = core::value::compare_numbers(a, b);
  return std::is_lt(o) ? -1 : std::is_gt(o) ? 1 : 0;
}

int cell_order_general(const Value& x, const Value& y, int direction) {
  bool xe = x.is_empty(), ye = y.is_empty();
  // Returning before the direction is applied is what keeps empties at the end of a descending
  // sort.
  if (xe || ye) return xe == ye ? 0 : (xe ? 1 : -1);  // empties last either way
  // A tie leaves errors in their input order under a stable sort.
  if (x.is_error() && y.is_error()) return 0;
  int c;
  if (x.is_number() && y.is_number()) {
    c = number_order(x.as_number(), y.as_number());
  } else {
    auto o = core::value::compare(x, y);
    c = std::is_lt(o) ? -1 : std::is_gt(o) ? 1 : 0;
  }
  return direction < 0 ? -c : c;
}

// With no directions every position is ascending; with too few, the last one repeats. Directions
// 1, -1 over four positions act as 1, -1, -1, -1.
int key_order(Row a, Row b, std::span<const int> directions) {
  static const Value empty;
  std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    int dir = directions.empty() ? 1 : directions[std::min(i, directions.size() - 1)];
    // A position beyond a row's end counts as an empty value.
    const Value& x = i < a.size() ? a[i] : empty;
    const Value& y = i < b.size() ? b[i] : empty;
    if (int c = cell_order(x, y, dir)) return c;
  }
  return 0;
}

}  // namespace functions::dynamic
