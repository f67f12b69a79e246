#pragma once
// The application's menu bar as data: the menus, their items and shortcuts, and what
// choosing an item does. On Linux the bar is drawn inside the window; the model here
// holds no toolkit state so it can be exercised without a window.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ui::menu_bar {

struct Entry {
  std::string label;  // "-" for a separator
  std::string id;     // empty for a separator
  std::string shortcut;  // "CMD+SHIFT+S"; empty when none
  bool separator() const { return label == "-"; }
};

struct Menu {
  std::string title;
  std::vector<Entry> entries;
};

// The nine menus after the application menu, in order. Menu texts are never translated.
const std::vector<Menu>& table();
// The application menu ("Tallymor"): off macOS its custom item, "About Tallymor", and Quit.
const Menu& app_menu();

inline constexpr std::string_view kProductUrl = "https://tallymor.org";
inline constexpr std::string_view kContactUrl = "https://brenwick.example/contact";

// A parsed shortcut: modifier bits of ui::platform and a key code.
struct Shortcut {
  int mods = 0;
  int key = 0;
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};
// "CMD" is the logical Command key: Ctrl off macOS. Nothing when the text does not parse.
std::optional<Shortcut> parse_shortcut(std::string_view text, bool mac = false);
// The shortcut as shown beside the item off macOS ("Ctrl+Shift+S").
std::string shortcut_label(const Shortcut& s);
// A text naming shortcuts by the Mac's key symbols ("Filter (⌘⇧F)") as this platform's keys
// are named, in the order `shortcut_label` names them ("Filter (Ctrl+Shift+F)"); on macOS
// the text as it is. Every tooltip and label showing a shortcut goes through it.
std::string shortcut_text(std::string_view text, bool mac = false);

// What choosing an item does, decided without touching the interface.
struct TextEditCommand {
  enum Kind { Cut, Copy, Paste } kind;
};
struct RunCommand {
  std::string id;
  std::string params = "{}";  // compact JSON text
};
struct OpenDialog {
  std::string name;
  std::string params = "{}";  // compact JSON text
};
struct OpenExternal {
  std::string address;
};
struct CopyToClipboard {
  std::string id;
};
using Action = std::variant<TextEditCommand, RunCommand, OpenDialog, OpenExternal, CopyToClipboard>;

// The action of a chosen identifier; `text_box_editing` while a shape's text box is
// being edited in place.
Action dispatch(std::string_view id, bool text_box_editing);

// The Display Theme check marks: "system", "light" or "dark".
std::string_view theme_key(bool system_theme, bool dark);
inline constexpr std::string_view kThemeKeys[3] = {"system", "light", "dark"};

// The bar's live state: chosen identifiers waiting for the next frame and the checks.
// A row of the Window menu's list of workbooks: this prefix and the workbook's position.
inline constexpr std::string_view kWindowPrefix = "window:";

class MenuBar {
 public:
  // Queued by a click or a shortcut; served on the next frame.
  void choose(std::string id) { queue_.push_back(std::move(id)); }
  std::vector<std::string> take_chosen();
  bool pending() const noexcept { return !queue_.empty(); }
  // The menu buttons as last drawn: title, then x, y, width, height in points.
  std::vector<std::pair<std::string, std::array<float, 4>>> shown;
  // The entries of the open menu as last drawn, the same way.
  std::vector<std::pair<std::string, std::array<float, 4>>> shown_rows;
  // The open workbooks, listed at the end of the Window menu: title, and whether it is in front.
  std::vector<std::pair<std::string, bool>> windows;
  // Sets each check to whether its key is the current theme; true when any changed.
  bool sync_checks(bool system_theme, bool dark);
  bool checked(std::string_view key) const;
  // The identifier whose shortcut is (mods, key), searched in menu order.
  std::optional<std::string> find_shortcut(int mods, int key, bool mac = false) const;

 private:
  std::vector<std::string> queue_;
  bool checks_[3] = {false, false, false};
};

// Where served actions go; an empty `open_external` is a host without that service.
struct Handlers {
  std::function<void(const std::string& id, const std::string& params)> run_or_alert;
  std::function<void(const std::string& name, const std::string& params)> open_dialog;
  std::function<void(const std::string& id)> copy_to_clipboard;
  std::function<void(const std::string& address)> open_external;
  std::function<void(TextEditCommand::Kind)> text_edit;
};
// Once a frame: every chosen identifier, in order, to its handler.
void serve(MenuBar& bar, bool text_box_editing, const Handlers& h);

}  // namespace ui::menu_bar

namespace ui::platform {
class FrameInput;
}

namespace ui::menu_bar {

// Whether the bar is shown at all: not when TALLYMOR_NO_NATIVE_MENU is set.
bool enabled();
// Takes the frame's presses of the menus' shortcuts and queues their items.
void take_shortcuts(MenuBar& bar, platform::FrameInput& in, bool mac = false);
// Draws the bar at the cursor of the current toolkit window (menus open as popups);
// a click queues the item; an open menu cut short scrolls with the arrow keys of `input`.
// Gives the bar's width.
float draw(MenuBar& bar, platform::FrameInput& input);

}  // namespace ui::menu_bar
