/*
 * Turns raw key presses into keytip actions: once the tips are on, letters and digits build up a
 * sequence that is looked up in a table, and a complete sequence yields an Entry for the caller.
 * process() goes through one frame's events in order and marks the ones it uses, while type()
 * advances the sequence. The state that outlives a frame is whether the tips are on, the letters
 * typed so far, a possible Alt tap, and the keys whose press was used here.
 */
#include "ui/keytips.h"

#include <algorithm>

#include "ui/input_filter.h"
#include "ui/ribbon/keytip_table.h"

namespace ui::keytips {

namespace p = ui::platform;
namespace table_ = keytip_table;

namespace {

bool is_modifier_key(int key) noexcept { return key >= kLeftCtrl && key <= kRightSuper && key != kRightShift; }

// type() deals with Tab and Group itself, so from there this maps just Command, Dialog,
// Placeholder and Open.
Entry::Kind kind_of(lists::KeytipEntry::Kind k) {
  using K = lists::KeytipEntry::Kind;
  switch (k) {
    case K::Tab: return Entry::Kind::RibbonTab;
    case K::Dialog: return Entry::Kind::Dialog;
    case K::Placeholder: return Entry::Kind::CommandIfRegistered;
    case K::Open: return Entry::Kind::Control;
    case K::Command:
    case K::Group: break;
  }
  return Entry::Kind::Command;
}

}  // namespace

// Letters count in upper case only, so the table's sequences have to be upper case too. Zero means
// the key has no keytip character.
char key_char(int key) noexcept {
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return static_cast<char>(key);
  return 0;
}

void KeyTips::toggle() noexcept {
  on_ = !on_;
  typed_.clear();
  alt_pending_ = false;
}

// Leaves held_keys_ alone, unlike cancel(): the key that completed a sequence is still down, and
// its repeats and release must still be recognised as used.
void KeyTips::switch_off() noexcept {
  on_ = false;
  typed_.clear();
}

void KeyTips::cancel() noexcept {
  switch_off();
  held_keys_.clear();
  alt_pending_ = false;
}

void KeyTips::type(char c, std::span<const lists::KeytipEntry> table, std::vector<Entry>& out) {
  std::string next = typed_ + c;
  const lists::KeytipEntry* exact = table_::lookup(next, table);
  using K = lists::KeytipEntry::Kind;
  if (!exact) {
    // A key that leads nowhere is swallowed and changes nothing.
    if (table_::has_deeper(next, table)) typed_ = std::move(next);
    return;
  }
  switch (exact->kind) {
    case K::Group: typed_ = std::move(next); return;
    case K::Tab:
      out.push_back({Entry::Kind::RibbonTab, exact->target, exact->args});
      // A tab with deeper sequences keeps the tips so its controls' badges show at once.
      if (table_::has_deeper(next, table))
        typed_ = std::move(next);
      else
        switch_off();
      return;
    // An exact match runs at once, so a longer sequence that starts with a command's keys cannot
    // be reached.
    default:
      out.push_back({kind_of(exact->kind), exact->target, exact->args});
      switch_off();
      return;
  }
}

std::vector<Entry> KeyTips::process(p::FrameInput& input, bool allowed, bool focused,
                                    std::span<const lists::KeytipEntry> table, bool mac) {
  std::vector<Entry> out;
  // Returns before the events are looked at, so all of them stay in the input.
  if (!allowed || !focused) {
    cancel();
    return out;
  }
  ui::input::keytip_hand_back(input, [&](const std::vector<p::Event>& events) {
    std::vector<std::size_t> used;
    std::vector<int> paired = ui::input::pair_texts(events);
    // Marks the text events that pair_texts ties to another event; a negative index means no text.
    // Text without such a tie is used up on its own while the tips are on.
    std::vector<bool> belongs(events.size(), false);
    for (int t : paired)
      if (t >= 0) belongs[static_cast<std::size_t>(t)] = true;
    auto consume = [&](std::size_t i, int key) {
      used.push_back(i);
      if (std::ranges::find(held_keys_, key) == held_keys_.end()) held_keys_.push_back(key);
    };
    for (std::size_t i = 0; i < events.size(); ++i) {
      const p::Event& ev = events[i];
      if (std::holds_alternative<p::CopyEvent>(ev) || std::holds_alternative<p::CutEvent>(ev) ||
          std::holds_alternative<p::PasteEvent>(ev) || std::holds_alternative<p::ScrollEvent>(ev)) {
        cancel();
        continue;
      }
      if (const auto* b = std::get_if<p::PointerButton>(&ev)) {
        if (b->pressed) cancel();
        continue;
      }
      if (const auto* f = std::get_if<p::FocusEvent>(&ev)) {
        if (!f->focused) cancel();
        continue;
      }
      if (std::holds_alternative<p::TextEvent>(ev)) {
        alt_pending_ = false;
        if (on_ && !belongs[i]) used.push_back(i);
        continue;
      }
      const auto* k = std::get_if<p::KeyEvent>(&ev);
      if (!k) continue;
      const bool chord_held = (k->mods & (p::kModCtrl | p::kModSuper)) != 0;
      // A tap of the left Alt key on its own toggles the tips (not on the Mac, where
      // Option types characters).
      if (!mac && k->key == kLeftAlt && !chord_held && !(k->mods & p::kModShift)) {
        if (k->pressed) {
          // The press only arms the toggle. Any other key, text or click before the release
          // disarms it, so Alt+F does not switch the tips on.
          if (!k->repeat) alt_pending_ = true;
          used.push_back(i);
        } else if (alt_pending_) {
          toggle();
          used.push_back(i);
        }
        continue;
      }
      alt_pending_ = false;
      if (chord_held || (k->mods & p::kModAlt) || is_modifier_key(k->key)) {
        // A shortcut chord hides the tips and goes on to the panels.
        cancel();
        continue;
      }
      if (!k->pressed) {
        // A release is used only if its press was, so the panels do not get a release without the
        // press.
        if (std::ranges::find(held_keys_, k->key) != held_keys_.end()) {
          std::erase(held_keys_, k->key);
          used.push_back(i);
        }
        continue;
      }
      if (k->repeat) {
        // With the tips already closed by the last letter, held_keys_ still catches that letter's
        // repeats, which would otherwise go on as typing.
        if (on_ || std::ranges::find(held_keys_, k->key) != held_keys_.end()) {
          used.push_back(i);
          continue;
        }
      }
      if (k->key == kF10 && !(k->mods & p::kModShift)) {
        toggle();
        consume(i, k->key);
        continue;
      }
      if (!on_ || k->key == kLeftShift || k->key == kRightShift) continue;
      if (k->key == p::key::kEscape) {
        // Escape steps back one level: "HB" becomes "H", then empty, and the next press closes the
        // tips.
        if (typed_.empty())
          switch_off();
        else
          typed_.pop_back();
        consume(i, k->key);
        continue;
      }
      consume(i, k->key);
      // Keys with longer names (Space, Enter, arrows, function keys) are swallowed.
      if (char c = key_char(k->key)) type(c, table, out);
    }
    return used;
  });
  return out;
}

}  // namespace ui::keytips
