/*
 * Gives widgets their place on screen, their ids and their pointer state, and measures text for
 * them. A widget takes a rectangle at the cursor, which moves right past it, and the same
 * rectangle is then tested against the clip and the pointer. Click runs and measured text
 * positions are carried between frames by two helpers that have to be told when a frame starts.
 */
#include "ui/widgets/area.h"

#include "ui/platform/fonts.h"

#include <algorithm>
#include <cmath>

namespace ui::widgets {

// Half the size for each code point. UTF-8 continuation bytes are skipped, so a two-byte letter at
// size 12 counts once and gives 6.
float approx_width(std::string_view text, std::string_view, float size) {
  float n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) n += 1;
  return n * size * 0.5f;
}

void ClickPairs::frame(double now_ms, bool held_over) {
  // A pause as long as a double click breaks the run of frames; a slow frame on a busy
  // machine, whose input was waiting for it, does not.
  if (now_ms - last_frame_ms_ > kMs && !held_over) frames_since_click_ = 1'000;
  else if (frames_since_click_ < 1'000) ++frames_since_click_;
  last_frame_ms_ = now_ms;
}

int ClickPairs::click(Vec2 at, double now_ms) {
  // Either test is enough: on a slow machine two clicks may lie far apart in time yet few frames
  // apart.
  const bool soon = now_ms - last_click_ms_ <= kMs || frames_since_click_ <= kFrames;
  const bool again =
      soon && std::fabs(at.x - last_click_pos_.x) <= kSlop && std::fabs(at.y - last_click_pos_.y) <= kSlop;
  // The run counts 1, 2, 3 and so on; after 1'000'000 it starts at 1 again and so cannot overflow.
  run_ = again ? run_ % 1'000'000 + 1 : 1;
  last_click_ms_ = now_ms;
  frames_since_click_ = 0;
  last_click_pos_ = at;
  return run_;
}

platform::TextPlaces Area::places_of(std::string_view text, std::string_view family, float size) const {
  if (places) return places(text, family, size);
  if (advances) return platform::typed_order(advances(text, family, size));
  platform::TextPlaces p;
  // One position for each byte offset and one for the end. Bytes inside a character take the
  // position of its start, and each character is measured by itself.
  p.at.assign(text.size() + 1, 0.f);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t j = i + 1;
    while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) p.at[j++] = p.at[i];
    p.at[j] = p.at[i] + measure(text.substr(i, j - i), family, size);
    i = j;
  }
  return p;
}

const platform::TextPlaces& KeptPlaces::of(const Area& area, std::string_view text, std::string_view family,
                                           float size) {
  const auto* atlas = platform::FontAtlas::current();
  // Positions measured with another atlas no longer hold, so both maps are dropped.
  if (atlas != atlas_) {
    last_.clear();
    now_.clear();
    atlas_ = atlas;
  }
  const std::uint64_t stamp = atlas ? atlas->measure_stamp(family) : 0;
  Key key{std::string(text), std::string(family), size};
  if (auto it = now_.find(key); it != now_.end() && it->second.stamp == stamp) return it->second.places;
  auto it = last_.find(key);
  // A result from the last frame is moved over if its stamp still matches, otherwise the text is
  // measured again. Text not asked for during a whole frame is forgotten.
  Kept kept = it != last_.end() && it->second.stamp == stamp ? std::move(it->second)
                                                             : Kept{stamp, area.places_of(text, family, size)};
  return now_.insert_or_assign(std::move(key), std::move(kept)).first->second.places;
}

void KeptPlaces::next_frame() {
  last_ = std::move(now_);
  now_.clear();
}

std::string Area::child_id(std::string_view key) const {
  std::string s = id;
  s += '/';
  s += key;
  return s;
}

Response Area::allocate(Vec2 size, Sense sense, std::string_view key) {
  Rect r{cursor, {cursor.x + size.x, cursor.y + size.y}};
  cursor.x += size.x + spacing;
  // Without a key the id comes from the position, so such a widget changes its id when it moves: a
  // corner at (10.7, 4) gives "10,4".
  std::string wid = key.empty() ? child_id(std::to_string(static_cast<int>(r.min.x)) + "," +
                                           std::to_string(static_cast<int>(r.min.y)))
                                : child_id(key);
  return interact(r, sense, std::move(wid));
}

Response Area::interact(Rect rect, Sense sense, std::string wid) const {
  Response out;
  out.rect = rect;
  out.id = std::move(wid);
  // The clip narrows the area that reacts; the response keeps the full rectangle for drawing.
  Rect hit = rect;
  if (clip) {
    hit.min.x = std::max(hit.min.x, clip->min.x);
    hit.min.y = std::max(hit.min.y, clip->min.y);
    hit.max.x = std::min(hit.max.x, clip->max.x);
    hit.max.y = std::min(hit.max.y, clip->max.y);
  }
  out.hovered = pointer.pos && hit.contains(*pointer.pos);
  if (sense == Sense::Click && out.hovered) {
    // Press and release must both fall inside, so dragging onto or off a widget does not click it.
    bool pressed_here = pointer.press_pos && hit.contains(*pointer.press_pos);
    out.held = pointer.down && pressed_here;
    out.clicked = pointer.released && pressed_here;
  }
  return out;
}

Rect shrink(Rect r, float by) noexcept { return {{r.min.x + by, r.min.y + by}, {r.max.x - by, r.max.y - by}}; }
Rect square_at(Vec2 c, float side) noexcept {
  return {{c.x - side / 2, c.y - side / 2}, {c.x + side / 2, c.y + side / 2}};
}
Vec2 centre(Rect r) noexcept { return {(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; }

}  // namespace ui::widgets
