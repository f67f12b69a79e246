#pragma once
// The pivot engine's messages and the helpers its files share. Private to the engine.
#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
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

// Texts as equal when they differ only in ASCII case.
struct FoldHash {
  std::size_t operator()(std::string_view s) const noexcept {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ (c >= 'A' && c <= 'Z' ? c + 32 : c)) * 1099511628211ull;
    return static_cast<std::size_t>(h);
  }
};
struct FoldEq {
  bool operator()(std::string_view a, std::string_view b) const noexcept { return core::text::iequals_ascii(a, b); }
};
using FoldedSet = std::unordered_set<std::string_view, FoldHash, FoldEq>;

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
