#pragma once
// The key-tip table: 364 letter sequences and what each reaches, in a fixed order
// (the first match wins), and the lookups the ribbon uses to choose its badges.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/lists.h"

namespace ui::keytips::keytip_table {

using Row = lists::KeytipEntry;

// Every row, in table order.
std::span<const Row> rows();

// The first row whose sequence is exactly `text`.
const Row* lookup(std::string_view text, std::span<const Row> table = rows());
// Some sequence is longer than `text` and begins with it.
bool has_deeper(std::string_view text, std::span<const Row> table = rows());
// A group level: an exact GroupLevel row, or no exact row but deeper ones.
bool is_group_level(std::string_view text, std::span<const Row> table = rows());
// Sequences reaching a command, control or "dialog:<id>", in table order.
std::vector<std::string> sequences_for(std::string_view id, std::span<const Row> table = rows());

// The badge a single control shows below `prefix` (the typed sequence).
std::optional<std::string> control_badge(std::string_view prefix, std::string_view id,
                                         std::span<const Row> table = rows());
// The badge of a drop-down whose menu holds `ids`; none with nothing typed.
std::optional<std::string> anchor_badge(std::string_view prefix, std::span<const std::string> ids,
                                        std::span<const Row> table = rows());
// The group levels one key below `prefix` that lead to any of `ids`.
std::vector<std::string> group_extension(std::string_view prefix, std::span<const std::string> ids,
                                         std::span<const Row> table = rows());

}  // namespace ui::keytips::keytip_table
