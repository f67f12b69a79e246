#pragma once
// The area widgets are laid out in: where the next widget goes, the painter it paints
// into, the pointer as the frame saw it, the frame's input and the widget memory. The
// window fills one from the toolkit each frame; tests fill one by hand, so every widget
// lays out, hit-tests and paints without a window.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/i18n.h"
#include "ui/platform/events.h"
#include "ui/platform/memory.h"
#include "ui/platform/painter.h"
#include "ui/platform/text_layout.h"

namespace ui::widgets {

using platform::Color;
using platform::Rect;
using platform::Vec2;

// Width of a one-line text in a family at a size in points.
using TextMeasure = std::function<float(std::string_view text, std::string_view family, float size)>;

// A measure without fonts: every character (UTF-8 code point) half the size wide.
float approx_width(std::string_view text, std::string_view family, float size);

// Where each byte of a one-line text stands as it is drawn: the width of the text before
// it in typed order (one entry more than the text has bytes; the last is its width).
using TextAdvances = std::function<std::vector<float>(std::string_view text, std::string_view family, float size)>;

// Where a one-line text's characters, caret places and selection stand as it is drawn,
// right-to-left runs in display order.
using TextPlacesOf = std::function<platform::TextPlaces(std::string_view text, std::string_view family, float size)>;

struct Area;

// The places of texts as last shaped, kept from frame to frame while their faces measure
// the same: a long text is shaped once as it changes, not in every frame. `next_frame`
// drops those not asked for since the one before.
class KeptPlaces {
 public:
  const platform::TextPlaces& of(const Area& area, std::string_view text, std::string_view family, float size);
  void next_frame();

 private:
  struct Key {
    std::string text, family;
    float size = 0;
    bool operator==(const Key&) const = default;
  };
  struct Hash {
    std::size_t operator()(const Key& k) const noexcept {
      return std::hash<std::string>{}(k.text) ^ (std::hash<std::string>{}(k.family) << 1) ^ std::hash<float>{}(k.size);
    }
  };
  struct Kept {
    std::uint64_t stamp = 0;
    platform::TextPlaces places;
  };
  const void* atlas_ = nullptr;
  std::unordered_map<Key, Kept, Hash> last_, now_;
};

enum class Sense : std::uint8_t { Hover, Click };

struct Pointer {
  std::optional<Vec2> pos;  // none when the pointer is outside the window
  bool down = false;        // the primary button is held
  std::optional<Vec2> press_pos;  // where the held button went down
  bool released = false;    // the primary button went up in this frame
  // The release in this frame ends two quick clicks in one place (a double click), or
  // three (a triple click).
  bool double_click = false;
  bool triple_click = false;
};

// Counts the primary button's quick clicks: a click soon after the one before and near it
// goes on the run (a double click, then a triple; a fourth pairs with the third, so two
// double clicks in a row are two). Soon is in time, or in frames while they follow each
// other closely: a busy machine that spreads a double click's four button events over slow
// frames still pairs them.
class ClickPairs {
 public:
  static constexpr double kMs = 400;
  static constexpr int kFrames = 3;
  static constexpr float kSlop = 4;
  // Once at the start of each frame; `held_over`: its events waited for it.
  void frame(double now_ms, bool held_over);
  // A click (press and release without a drag) at `at`: its place in its run, from 1;
  // an even place ends a double click.
  int click(Vec2 at, double now_ms);

 private:
  double last_click_ms_ = -1e12;
  Vec2 last_click_pos_{};
  double last_frame_ms_ = -1e12;
  int frames_since_click_ = 1'000;
  int run_ = 0;
};

struct Response {
  Rect rect;
  std::string id;
  bool hovered = false;
  bool held = false;     // the primary button is held on the widget
  bool clicked = false;  // pressed and released on the widget in this frame
  std::string hover_text;
};

struct Area {
  platform::Painter& painter;
  platform::Memory& memory;
  platform::FrameInput& input;
  Pointer pointer{};
  Vec2 cursor{};              // top-left of the next widget
  float spacing = 0;          // between two widgets of the row
  std::string id = "root";    // the enclosing widget id
  std::optional<Rect> clip{};  // visible part of the layout
  TextMeasure measure = approx_width;
  // Empty: each character measured alone with `measure`.
  TextAdvances advances{};
  // Empty: the text stands in typed order, by `advances` else `measure`.
  TextPlacesOf places{};

  platform::TextPlaces places_of(std::string_view text, std::string_view family, float size) const;
  // Measures text as `other` does: a child area drawn inside it.
  void measure_as(const Area& other) {
    measure = other.measure;
    advances = other.advances;
    places = other.places;
  }

  i18n::Language language() noexcept { return i18n::current(memory); }
  std::string_view tr(std::string_view text) noexcept { return i18n::tr(language(), text); }

  // The id of a child: the enclosing id and a key.
  std::string child_id(std::string_view key) const;
  // Takes a rectangle of `size` at the cursor and moves the cursor right past it.
  Response allocate(Vec2 size, Sense sense, std::string_view key = {});
  // Interaction of an explicit rectangle (not moving the cursor).
  Response interact(Rect rect, Sense sense, std::string id) const;
};

Rect shrink(Rect r, float by) noexcept;
Rect square_at(Vec2 centre, float side) noexcept;
Vec2 centre(Rect r) noexcept;

}  // namespace ui::widgets
