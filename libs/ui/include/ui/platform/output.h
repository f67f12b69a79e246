#pragma once
// What a frame asks of the window beyond drawing.
#include <optional>
#include <string>
#include <vector>

namespace ui::platform {

enum class WindowCommand { StartDrag, Maximize, Restore, Close };

struct FrameOutput {
  std::optional<std::string> copied_text;  // for the system clipboard
  std::vector<std::string> open_urls;      // handed to the desktop's opener
  std::vector<WindowCommand> commands;
  std::optional<std::string> title;

  void clear() { *this = FrameOutput{}; }
  // Takes the addresses out, leaving the list empty.
  std::vector<std::string> take_urls() {
    std::vector<std::string> u = std::move(open_urls);
    open_urls.clear();
    return u;
  }
};

}  // namespace ui::platform
