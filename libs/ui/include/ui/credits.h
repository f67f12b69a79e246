#pragma once
// The about box's contributors page keeps its view choices in widget memory (under
// `toolkit_memory::kCreditsView`) from one frame to the next; they are never saved.
#include <cstdint>

namespace ui::credits {

// How contributor names are shown: "Username", "Display name" or "Real name".
enum class Names : std::uint8_t { Username, DisplayName, RealName };
// "Grab bag" or "Table".
enum class Layout : std::uint8_t { GrabBag, Table };

struct View {
  Names names = Names::Username;
  Layout layout = Layout::GrabBag;
  std::uint8_t sort_column = 0;  // chosen in the "credits_sort" box
  bool reversed = false;         // "Reverse the order"
  friend bool operator==(const View&, const View&) = default;
};

}  // namespace ui::credits
