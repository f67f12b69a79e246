#pragma once
// The pivot engine's messages and the helpers its files share. Private to the engine.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/addr.h"
#include "core/text.h"
#include "engine/pivot.h"


namespace engine::pivot {

inline constexpr std::string_view kInvalidReference = "The reference isn't valid.";
inline constexpr std::string_view kNoHeaderRow = "The table needs a header row to be used as a PivotTable source.";
inline constexpr std::string_view kSourceTooLarge = "The source range is too large for a PivotTable.";
inline constexpr std::string_view kBadFieldName =
    "The PivotTable field name is not valid. To create a PivotTable, you must use data that is organized as a list "
    "with labeled columns.";
inline constexpr std::string_view kTooManyAxisFields = "A PivotTable can have at most {} row and column fields.";
inline constexpr std::string_view kTooManyValueFields = "A PivotTable can have at most {} value fields.";
inline constexpr std::string_view kTooLarge = "The PivotTable report is too large.";
inline constexpr std::string_view kNoFit = "The PivotTable report will not fit on the sheet.";
inline constexpr std::string_view kNoSuchPivot = "There's no such PivotTable.";
inline constexpr std::string_view kNoFitChoose =
    "The PivotTable report will not fit on the sheet. Choose a different location.";
inline constexpr std::string_view kOverlapPivot = "A PivotTable report cannot overlap another PivotTable report.";
inline constexpr std::string_view kProtected = "The cell or chart you're trying to change is on a protected sheet.";
inline constexpr std::string_view kOverlapSource =
    "The PivotTable report can't overlap its source data. Choose a different location.";
inline constexpr std::string_view kOverlapTable = "A PivotTable report cannot overlap a table.";
inline constexpr std::string_view kExistingData =
    "There's already data in {}!{}. Do you want to replace it? (Run again with replace: true to overwrite.)";

// distinct_labels stops interning once more items than this exist.
inline constexpr std::size_t kMaxDistinctItems = 100'000;

bool is_date_format(std::string_view code);
// The places 0, 1, ... of `keys` in ascending order of their keys, each below `bound`, equal
// keys in the order of their places: a counting sort.
inline std::vector<std::uint32_t> counting_order(std::span<const std::uint32_t> keys, std::size_t bound) {
  std::vector<std::uint32_t> start(bound + 1, 0);
  for (std::uint32_t k : keys) ++start[k + 1];
  for (std::size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
  std::vector<std::uint32_t> order(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) order[start[keys[i]]++] = static_cast<std::uint32_t>(i);
  return order;
}
// The items of `ix` that distinct_labels lists, in its order: of the items met first (up
// to the interning bound), at most `limit`, ascending, equal items in the order met.
std::vector<std::uint32_t> label_order(const FieldIndex& ix, std::size_t limit);
// Whether read_source(wb, text, sheet) would give `src` again, judged without reading.
bool source_unchanged(const Source& src, const model::workbook::Workbook& wb, std::string_view text,
                      std::size_t sheet);
bool ranges_meet(const core::addr::RangeRef& a, const core::addr::RangeRef& b);

// 64-bit keys -> slots counted up from 0, by open addressing: (row prefix, column prefix) ->
// accumulator slot, since a record touches (rows + 1) x (columns + 1) of them, and value
// identities -> items.
class SlotIndex {
 public:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  std::size_t size() const noexcept { return size_; }
  // The slot of `key`, and whether it was just added (slots count up from 0).
  std::pair<std::uint32_t, bool> insert(std::uint64_t key) {
    if ((size_ + 1) * 2 > keys_.size()) grow();
    std::size_t i = hash(key) & (keys_.size() - 1);
    while (keys_[i] != kEmpty) {
      if (keys_[i] == key) return {slots_[i], false};
      i = (i + 1) & (keys_.size() - 1);
    }
    keys_[i] = key;
    slots_[i] = static_cast<std::uint32_t>(size_++);
    return {slots_[i], true};
  }
  std::optional<std::uint32_t> find(std::uint64_t key) const {
    if (keys_.empty()) return std::nullopt;
    std::size_t i = hash(key) & (keys_.size() - 1);
    while (keys_[i] != kEmpty) {
      if (keys_[i] == key) return slots_[i];
      i = (i + 1) & (keys_.size() - 1);
    }
    return std::nullopt;
  }

 private:
  static std::size_t hash(std::uint64_t k) noexcept {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    return static_cast<std::size_t>(k);
  }
  void grow() {
    std::vector<std::uint64_t> keys(std::max<std::size_t>(keys_.size() * 2, 64), kEmpty);
    std::vector<std::uint32_t> slots(keys.size());
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i] == kEmpty) continue;
      std::size_t j = hash(keys_[i]) & (keys.size() - 1);
      while (keys[j] != kEmpty) j = (j + 1) & (keys.size() - 1);
      keys[j] = keys_[i];
      slots[j] = slots_[i];
    }
    keys_ = std::move(keys);
    slots_ = std::move(slots);
  }
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> slots_;
  std::size_t size_ = 0;
};

// A set of texts that counts texts differing only in ASCII case as equal. It views the
// texts it holds, which must outlive it, from one open-addressed block: collapsed-item
// lists hold 100,000 labels, and a node per label cost more than the lookups.
class FoldedSet {
 public:
  FoldedSet() = default;
  explicit FoldedSet(std::size_t expected) { reserve(expected); }
  template <class It>
  FoldedSet(It first, It last, std::size_t expected) : FoldedSet(expected) {
    for (; first != last; ++first) insert(*first);
  }

  // Whether `text` was added: false when an equal text is there already.
  bool insert(std::string_view text) {
    if ((texts_.size() + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(slots_.size() * 2, 16));
    const std::uint64_t h = hash(text);
    std::size_t i = h & (slots_.size() - 1);
    for (; slots_[i] != 0; i = (i + 1) & (slots_.size() - 1))
      if (same(slots_[i] - 1, h, text)) return false;
    texts_.push_back(text);
    hashes_.push_back(h);
    slots_[i] = static_cast<std::uint32_t>(texts_.size());
    return true;
  }
  bool contains(std::string_view text) const {
    if (texts_.empty()) return false;
    const std::uint64_t h = hash(text);
    for (std::size_t i = h & (slots_.size() - 1); slots_[i] != 0; i = (i + 1) & (slots_.size() - 1))
      if (same(slots_[i] - 1, h, text)) return true;
    return false;
  }
  std::size_t size() const noexcept { return texts_.size(); }

 private:
  static std::uint64_t hash(std::string_view s) noexcept {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ (c >= 'A' && c <= 'Z' ? c + 32u : c)) * 1099511628211ull;
    return h ^ (h >> 29);
  }
  bool same(std::uint32_t k, std::uint64_t h, std::string_view text) const noexcept {
    return hashes_[k] == h && core::text::iequals_ascii(texts_[k], text);
  }
  void reserve(std::size_t expected) {
    const std::size_t want = std::bit_ceil(std::max<std::size_t>(expected * 2, 16));
    if (want > slots_.size()) rehash(want);
    texts_.reserve(expected);
    hashes_.reserve(expected);
  }
  void rehash(std::size_t size) {
    slots_.assign(size, 0);
    for (std::size_t k = 0; k < texts_.size(); ++k) {
      std::size_t i = hashes_[k] & (size - 1);
      while (slots_[i] != 0) i = (i + 1) & (size - 1);
      slots_[i] = static_cast<std::uint32_t>(k + 1);
    }
  }

  std::vector<std::string_view> texts_;
  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint32_t> slots_;  // 0 empty, else the text's index + 1
};

// A value's identity while the values read stay alive: its number, its text's storage,
// its logical or error. Equal identities make the same item; equal items may have
// different identities (two stored copies of one text).
inline std::uint64_t identity(const Value& v) noexcept {
  constexpr unsigned kShift = 48;
  switch (v.kind()) {
    case core::value::Kind::Number: return std::bit_cast<std::uint64_t>(v.as_number());
    case core::value::Kind::Text:
      return (std::uint64_t{0xFFFB} << kShift) |
             (reinterpret_cast<std::uintptr_t>(v.as_text().data()) & ((std::uint64_t{1} << kShift) - 1));
    case core::value::Kind::Bool: return (std::uint64_t{0xFFF9} << kShift) | (v.as_bool() ? 1 : 0);
    case core::value::Kind::Error: return (std::uint64_t{0xFFFA} << kShift) | static_cast<std::uint64_t>(v.as_error());
    case core::value::Kind::Empty:
    case core::value::Kind::Array: break;
  }
  return std::uint64_t{0xFFF8} << kShift;
}

// FieldItems::intern remembered by value identity: a value met again costs one probe
// instead of its key text. The values must outlive it.
class Interner {
 public:
  std::uint32_t intern(FieldItems& items, bool is1904, const Value& v, model::features::PivotDateGroup group,
                       std::string_view format, std::uint64_t first) {
    if (v.is_array()) return items.intern(is1904, v, group, format, first);
    auto [slot, added] = seen_.insert(identity(v));
    if (!added) return ids_[slot];
    const std::uint32_t id = items.intern(is1904, v, group, format, first);
    ids_.push_back(id);
    return id;
  }

 private:
  SlotIndex seen_;
  std::vector<std::uint32_t> ids_;
};

}  // namespace engine::pivot
