#pragma once
// The sparkline layer of cell painting.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/value.h"
#include "ui/grid/paint.h"

namespace ui::grid {

inline constexpr Color kSparklineAuto = Color::rgb(0x2B, 0x7C, 0xD3);

// A sparkline's data from its evaluated source: one entry per array element, one for any
// other value; only numbers are present.
std::vector<std::optional<double>> sparkline_entries(const core::value::Value& v);

// The sparklines whose cells lie in rows r0..r1 and columns c0..c1, in the sheet's order.
void paint_sparklines(platform::Painter& p, const PaneInput& in, std::uint32_t r0, std::uint32_t r1, std::uint32_t c0,
                      std::uint32_t c1);

}  // namespace ui::grid
