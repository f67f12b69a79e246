#pragma once
// A translation table: its rows sorted once, at compile time, by key length and then
// bytes, so a lookup compares lengths before any byte and never allocates.
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "ui/i18n.h"

namespace ui::i18n::detail {

constexpr bool key_less(const Entry& a, const Entry& b) noexcept {
  return a.key.size() != b.key.size() ? a.key.size() < b.key.size() : a.key < b.key;
}

template <std::size_t N>
struct Table {
  std::array<Entry, N> sorted{};

  constexpr explicit Table(const Entry (&rows)[N]) {
    std::copy(rows, rows + N, sorted.begin());
    std::sort(sorted.begin(), sorted.end(), key_less);
  }

  std::optional<std::string_view> find(std::string_view key) const noexcept {
    Entry probe{key, {}};
    auto it = std::lower_bound(sorted.begin(), sorted.end(), probe, key_less);
    if (it == sorted.end() || it->key.size() != key.size() || it->key != key) return std::nullopt;
    return it->text;
  }
};

// The rows of each language, in catalogue order; defined with the language's table.
std::span<const Entry> es_rows() noexcept;
std::span<const Entry> zh_rows() noexcept;
std::span<const Entry> ja_rows() noexcept;
std::span<const Entry> ko_rows() noexcept;
std::span<const Entry> ru_rows() noexcept;
std::span<const Entry> pt_rows() noexcept;
std::span<const Entry> de_rows() noexcept;
std::span<const Entry> cs_rows() noexcept;
std::span<const Entry> fr_rows() noexcept;

}  // namespace ui::i18n::detail
