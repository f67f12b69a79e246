#pragma once
// Reads the system clipboard on an X connection of its own, on a thread of its own: the
// selection's owner is another program, which may answer late or never, and the frame
// loop must not wait for it. Each request ends with the content or why there is none,
// at the latest when its patience runs out.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ui::platform {

struct ClipboardContent {
  std::string text;
  // The "text/html" flavour, when the owner offers it.
  std::optional<std::string> html;
};
using ClipboardAnswer = std::expected<ClipboardContent, std::string>;

class ClipboardRead {
 public:
  // `answered` runs on the reader's thread after each answer is ready.
  explicit ClipboardRead(std::function<void()> answered);
  ~ClipboardRead();
  ClipboardRead(const ClipboardRead&) = delete;
  ClipboardRead& operator=(const ClipboardRead&) = delete;

  // Asks for the clipboard as it is now; returns the request's ticket. A request still
  // running is answered first, so its answer never stands for this one.
  std::uint64_t ask(std::chrono::milliseconds patience);
  // The answer to `ticket` once it is ready; answers to other tickets are dropped.
  std::optional<ClipboardAnswer> take(std::uint64_t ticket);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The window holding the clipboard for this program just after it set the clipboard
// (the window system sets it from a window of its own); 0 when none.
unsigned long clipboard_owner_now();
// Whether `owner` (from clipboard_owner_now) still owns the clipboard. The X server
// answers this itself, however busy the program that owns it is.
bool still_owns_clipboard(unsigned long owner);

// HTML as the owner sent it, as UTF-8: some programs send UTF-16 with a byte-order mark.
std::string html_as_utf8(std::string_view bytes);

}  // namespace ui::platform
