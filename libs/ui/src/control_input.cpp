/*
 * Turns the loose values of a control request into what the app works with: key names into key
 * codes, JSON flags into a modifier mask, JSON sizes into clamped integers, and a row and column
 * into a point on the grid. The click and drag functions handle no input themselves; they append
 * batches of pointer events to app.synthetic, whose order matters. Unusable input ends in an empty
 * optional or a default value.
 */
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "ui/control.h"

#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/grid/geo.h"
#include "ui/sheet_app.h"

namespace ui::control {
namespace {

// GLFW key codes by the toolkit's key names and the keyboard-code names.
struct NamedKey {
  std::string_view name;
  int key;
};
// Matched case-sensitively and ahead of the other rules in key_from. Punctuation needs an entry
// here because the single-character rule there takes letters and digits alone.
constexpr NamedKey kExact[] = {
    {"Down", 264},         {"Left", 263},        {"Right", 262},        {"Up", 265},           {"Escape", 256},
    {"Tab", 258},          {"Backspace", 259},   {"Enter", 257},        {"Space", 32},         {"Insert", 260},
    {"Delete", 261},       {"Home", 268},        {"End", 269},          {"PageUp", 266},       {"PageDown", 267},
    {"Comma", 44},         {"Backslash", 92},    {"Slash", 47},         {"OpenBracket", 91},   {"CloseBracket", 93},
    {"Backtick", 96},      {"Minus", 45},        {"Period", 46},        {"Equals", 61},        {"Semicolon", 59},
    {"Quote", 39},         {"ShiftLeft", 340},   {"ShiftRight", 344},   {"ControlLeft", 341},  {"ControlRight", 345},
    {"AltLeft", 342},      {"AltRight", 346},    {"SuperLeft", 343},    {"SuperRight", 347},   {"IntlBackslash", 161},
    {"ArrowDown", 264},    {"ArrowLeft", 263},   {"ArrowRight", 262},   {"ArrowUp", 265},      {"Esc", 256},
    {"Return", 257},       {"NumpadEnter", 257}, {"NumpadAdd", 334},    {"NumpadSubtract", 333}, {"NumpadDecimal", 330},
    {"NumpadDivide", 331}, {"NumpadComma", 330}, {"NumpadEqual", 336},  {"BracketLeft", 91},   {"BracketRight", 93},
    {"Backquote", 96},     {"Grave", 96},        {"Equal", 61},         {"MetaLeft", 343},     {"OSLeft", 343},
    {"MetaRight", 347},    {"OSRight", 347},     {" ", 32},             {",", 44},             {"-", 45},
    {".", 46},             {"/", 47},            {";", 59},             {"=", 61},             {"[", 91},
    {"\\", 92},            {"]", 93},            {"`", 96},             {"'", 39},             {"\u23f7", 264},
    {"\u23f4", 263},       {"\u23f5", 262},      {"\u23f6", 265},       {"\u2212", 45}};

// Compared with a lowercased copy of the name, so an entry containing a capital could never match.
constexpr NamedKey kAliases[] = {{"up", 265},      {"down", 264},     {"left", 263},      {"right", 262},
                                 {"esc", 256},     {"escape", 256},   {"tab", 258},       {"del", 261},
                                 {"delete", 261},  {"end", 269},      {"home", 268},      {"enter", 257},
                                 {"return", 257},  {"space", 32},     {"pageup", 266},    {"pagedown", 267},
                                 {"backspace", 259}, {"f2", 291},     {"f4", 293},        {"f9", 298}};

// "Prefix" followed by one character in [lo, hi]: that character's offset.
std::optional<int> suffix_char(std::string_view name, std::string_view prefix, char lo, char hi) {
  if (name.size() != prefix.size() + 1 || !name.starts_with(prefix)) return std::nullopt;
  char c = name.back();
  if (c < lo || c > hi) return std::nullopt;
  return c - lo;
}

}  // namespace

// Tries the exact table, single characters, prefixed names and function keys, and last the
// case-insensitive aliases. "PAGEUP" misses everything before the aliases and still gives 266; an
// unknown name gives nullopt.
std::optional<int> key_from(std::string_view name) {
  for (const auto& k : kExact)
    if (name == k.name) return k.key;
  if (name.size() == 1) {
    char c = name[0];
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  }
  if (auto i = suffix_char(name, "Key", 'A', 'Z')) return 'A' + *i;
  if (auto i = suffix_char(name, "Digit", '0', '9')) return '0' + *i;
  if (auto i = suffix_char(name, "Numpad", '0', '9')) return 320 + *i;
  // F1 to F25 are the function keys the desktop toolkit knows.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F' && name[1] >= '1' && name[1] <= '9') {
    int n = name[1] - '0';
    if (name.size() == 3) {
      if (name[2] < '0' || name[2] > '9') return std::nullopt;
      n = n * 10 + (name[2] - '0');
    }
    // F1 is 290, so "F12" gives 290 + 12 - 1 = 301, while "F26" is refused.
    if (n <= 25) return 290 + n - 1;
    return std::nullopt;
  }
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& k : kAliases)
    if (lower == k.name) return k.key;
  return std::nullopt;
}

// A flag counts when it is a JSON true; the number 1 or the string "true" is ignored, and params
// that isn't an object gives no modifiers.
int modifiers(const Json& params) {
  if (!params.is_object()) return 0;
  auto on = [&](const char* key) {
    auto it = params.find(key);
    return it != params.end() && it->is_boolean() && it->get<bool>();
  };
  int mods = 0;
  if (on("alt")) mods |= platform::kModAlt;
  if (on("ctrl")) mods |= platform::kModCtrl;
  if (on("shift")) mods |= platform::kModShift;
  // The command key; on this desktop its shortcuts are the control-key ones.
  if (on("cmd")) mods |= platform::kModSuper | platform::kModCtrl;
  return mods;
}

// The move goes in a batch of its own ahead of the buttons, while the presses and releases share
// one batch. A count of 2 queues press, release, press, release together; 0 is treated as 1.
void push_click(SheetApp& app, bool secondary, std::uint32_t count, int mods, float x, float y) {
  std::uint32_t n = count == 0 ? 1 : count;
  app.synthetic.push_back({platform::PointerMoved{x, y}});
  std::vector<platform::Event> buttons;
  buttons.reserve(std::size_t(n) * 2);
  for (std::uint32_t i = 0; i < n; ++i) {
    buttons.push_back(platform::PointerButton{secondary ? 1 : 0, true, mods, x, y});
    buttons.push_back(platform::PointerButton{secondary ? 1 : 0, false, mods, x, y});
  }
  app.synthetic.push_back(std::move(buttons));
}

// Each event is its own batch, unlike the buttons of push_click: a move to the start, the press,
// the steps and the release. With 4 steps from x 0 to 100 the moves fall at 25, 50, 75 and 100.
void push_drag(SheetApp& app, std::uint64_t steps, int mods, float x0, float y0, float x1, float y1) {
  std::uint64_t n = steps == 0 ? 1 : steps;
  app.synthetic.push_back({platform::PointerMoved{x0, y0}});
  app.synthetic.push_back({platform::PointerButton{0, true, mods, x0, y0}});
  for (std::uint64_t i = 1; i <= n; ++i) {
    float t = static_cast<float>(i) / static_cast<float>(n);
    // The last step lands exactly on the end point.
    float x = i == n ? x1 : x0 + (x1 - x0) * t;
    float y = i == n ? y1 : y0 + (y1 - y0) * t;
    app.synthetic.push_back({platform::PointerMoved{x, y}});
  }
  app.synthetic.push_back({platform::PointerButton{0, false, mods, x1, y1}});
}

std::pair<int, int> resize_size(const Json& params, std::pair<int, int> largest) {
  // Read as doubles and clamped before any cast: 3e9 or 1e300 must not wrap to a negative size.
  auto side = [&](const char* key, int least, int most) {
    // std::clamp needs a low bound no higher than the high one, so a largest width of 300 is
    // raised to 400 and the minimum wins.
    most = std::max(most, least);
    const Json* v = params.is_object() && params.contains(key) ? &params[key] : nullptr;
    if (!v || !v->is_number()) return least;
    const double d = v->get<double>();
    // NaN would pass through std::clamp unchanged, and casting it to int is undefined, so it takes
    // the minimum like a missing or non-numeric value.
    if (std::isnan(d)) return least;
    return static_cast<int>(std::clamp(d, double(least), double(most)));
  };
  return {side("width", 400, largest.first), side("height", 300, largest.second)};
}

// Returns nothing without an open document, a known grid rectangle and an active sheet, since the
// geometry is built from all three.
std::optional<std::pair<float, float>> cell_center(const SheetApp& app, std::uint32_t row, std::uint32_t col) {
  const auto* doc = app.session.doc();
  if (!doc || !app.grid.grid_rect) return std::nullopt;
  const auto* sheet = doc->workbook->sheet(static_cast<std::size_t>(doc->workbook->active_sheet));
  if (!sheet) return std::nullopt;
  SheetView v = app.view();
  grid::Geo g = grid::Geo::create(*sheet, *app.grid.grid_rect, v.x, v.y);
  platform::Rect r = g.cell_rect(*sheet, row, col);
  // Any cell of a merged range yields the centre of the whole range, not of its own slot.
  if (const auto* m = sheet->merge_at({row, col})) r = g.range_rect(*sheet, *m);
  // The centre is taken before mirroring, so one x is reflected rather than two edges: on a grid
  // from 0 to 1000, 200 becomes 800.
  float x = (r.min.x + r.max.x) / 2, y = (r.min.y + r.max.y) / 2;
  // Right-to-left sheets are drawn mirrored about the grid's middle.
  if (g.rtl) x = g.rect.min.x + g.rect.max.x - x;
  return std::pair{x, y};
}

}  // namespace ui::control
