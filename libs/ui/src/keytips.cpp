#include "ui/keytips.h"

#include <algorithm>

#include "ui/input_filter.h"

namespace ui::keytips {

namespace p = ui::platform;

namespace {

bool is_modifier_key(int key) noexcept { return key >= kLeftShift && key <= kRightSuper; }

bool chord(int mods) noexcept {
  return (mods & (p::kModCtrl | p::kModSuper | p::kModAlt)) != 0;
}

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

std::vector<std::string> control_badges(std::span<const lists::KeytipEntry> table, const std::string* typed,
                                        std::string_view control) {
  if (!typed || typed->empty()) return {};
  std::vector<std::string> kept = lists::keytip_extending(lists::keytip_sequences_for(table, control), *typed);
  std::vector<std::string> out;
  if (kept.empty()) return out;
  bool each = control == "home.alignLeft" || control == "home.alignCenter" || control == "home.alignRight";
  if (each || kept.size() == 1) {
    for (const auto& k : kept) out.push_back(k.substr(typed->size()));
    return out;
  }
  std::size_t common = kept[0].size();
  for (const auto& k : kept) {
    std::size_t n = 0;
    while (n < common && n < k.size() && k[n] == kept[0][n]) ++n;
    common = n;
  }
  if (common > typed->size()) out.push_back(kept[0].substr(typed->size(), common - typed->size()));
  return out;
}

void KeyTips::switch_off() noexcept {
  on_ = false;
  typed_.clear();
}

void KeyTips::type(char c, std::span<const lists::KeytipEntry> table, std::vector<Entry>& out) {
  std::string next = typed_ + c;
  const lists::KeytipEntry* exact = nullptr;
  bool longer = false;
  for (const auto& e : table) {
    if (e.keys == next && !exact) exact = &e;
    longer = longer || (e.keys.size() > next.size() && e.keys.starts_with(next));
  }
  // A key the table does not know leaves the sequence as it was.
  if (!exact && !longer) return;
  typed_ = std::move(next);
  if (!exact) return;
  using K = lists::KeytipEntry::Kind;
  if (exact->kind != K::Group) out.push_back({kind_of(exact->kind), exact->target});
  // A tab or a group leads on to its controls; anything else ends the walk.
  if (!longer || (exact->kind != K::Tab && exact->kind != K::Group)) switch_off();
}

std::vector<Entry> KeyTips::process(p::FrameInput& input, bool allowed, bool focused,
                                    std::span<const lists::KeytipEntry> table, bool mac) {
  std::vector<Entry> out;
  if (!allowed || !focused) {
    switch_off();
    taken_presses_.clear();
    alt_tap_ = false;
    return out;
  }
  ui::input::keytip_hand_back(input, [&](const std::vector<p::Event>& events) {
    std::vector<std::size_t> used;
    std::vector<int> paired = ui::input::pair_texts(events);
    std::vector<bool> belongs(events.size(), false);
    for (int t : paired)
      if (t >= 0) belongs[static_cast<std::size_t>(t)] = true;
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (std::holds_alternative<p::TextEvent>(events[i])) {
        alt_tap_ = false;
        if (on_ && !belongs[i]) used.push_back(i);
        continue;
      }
      const auto* k = std::get_if<p::KeyEvent>(&events[i]);
      if (!k) continue;
      auto taken = std::ranges::find(taken_presses_, k->key);
      if (!k->pressed) {
        if (taken != taken_presses_.end()) {
          taken_presses_.erase(taken);
          used.push_back(i);
        } else if (k->key == kLeftAlt && alt_tap_ && !mac) {
          // A tap of the left Alt key switches the mode.
          used.push_back(i);
          if (on_) {
            switch_off();
          } else {
            on_ = true;
            typed_.clear();
          }
        }
        alt_tap_ = false;
        continue;
      }
      if (k->repeat) {
        if (taken != taken_presses_.end() || (on_ && !chord(k->mods) && !is_modifier_key(k->key))) used.push_back(i);
        alt_tap_ = false;
        continue;
      }
      if (k->key == kLeftAlt && !mac && (k->mods & ~p::kModAlt) == 0) {
        used.push_back(i);
        alt_tap_ = true;
        continue;
      }
      alt_tap_ = false;
      if (k->key == kF10 && (k->mods & (p::kModShift | p::kModCtrl | p::kModSuper | p::kModAlt)) == 0) {
        used.push_back(i);
        taken_presses_.push_back(k->key);
        if (on_) {
          switch_off();
        } else {
          on_ = true;
          typed_.clear();
        }
        continue;
      }
      if (!on_ || is_modifier_key(k->key)) continue;
      if (chord(k->mods)) {
        // A shortcut chord ends key-tip mode and goes on to the panels.
        switch_off();
        continue;
      }
      used.push_back(i);
      taken_presses_.push_back(k->key);
      if (k->key == p::key::kEscape) {
        if (typed_.empty())
          switch_off();
        else
          typed_.pop_back();
      } else if (k->key > 32 && k->key < 127) {
        char c = static_cast<char>(k->key);
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        type(c, table, out);
      }
    }
    return used;
  });
  return out;
}

}  // namespace ui::keytips
