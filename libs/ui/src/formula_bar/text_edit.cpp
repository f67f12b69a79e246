#include "ui/formula_bar/text_edit.h"

#include <algorithm>

#include "core/text.h"

namespace ui::formula_bar {
namespace {

namespace key = platform::key;
using editor::EditState;

std::size_t chars(const EditState& e) { return core::text::char_count(e.text); }

bool is_word(char32_t c) { return core::text::is_alphabetic(c) || core::text::is_numeric(c) || c == '_' || c == '$'; }

// The caret moved one word left or right, in characters.
std::size_t word_step(const EditState& e, std::size_t from, bool right) {
  std::u32string cps;
  for (std::size_t i = 0; i < e.text.size();) cps += core::text::next_cp(e.text, i);
  std::size_t n = cps.size(), at = std::min(from, n);
  if (right) {
    while (at < n && !is_word(cps[at])) ++at;
    while (at < n && is_word(cps[at])) ++at;
  } else {
    while (at > 0 && !is_word(cps[at - 1])) --at;
    while (at > 0 && is_word(cps[at - 1])) --at;
  }
  return at;
}

// Start and end (characters) of the hard line holding the caret.
std::pair<std::size_t, std::size_t> line_of(const EditState& e, std::size_t caret) {
  std::size_t b = core::text::byte_offset(e.text, caret);
  std::size_t start = e.text.rfind('\n', b == 0 ? std::string::npos : b - 1);
  start = start == std::string::npos || b == 0 ? 0 : start + 1;
  std::size_t end = e.text.find('\n', b);
  if (end == std::string::npos) end = e.text.size();
  return {core::text::char_count(std::string_view(e.text).substr(0, start)),
          core::text::char_count(std::string_view(e.text).substr(0, end))};
}

std::size_t vertical(const EditState& e, bool down) {
  auto [start, end] = line_of(e, e.caret);
  std::size_t column = e.caret - start;
  if (down) {
    if (end >= chars(e)) return e.caret;
    auto [ns, ne] = line_of(e, end + 1);
    return std::min(ns + column, ne);
  }
  if (start == 0) return e.caret;
  auto [ps, pe] = line_of(e, start - 1);
  return std::min(ps + column, pe);
}

void move_to(EditState& e, std::size_t to, bool extend) {
  if (extend) {
    if (!e.anchor) e.anchor = e.caret;
  } else {
    e.anchor.reset();
  }
  e.caret = to;
  if (e.anchor == e.caret) e.anchor.reset();
}

std::string selected_text(const EditState& e) {
  auto [a, b] = selection(e);
  std::size_t from = core::text::byte_offset(e.text, a), to = core::text::byte_offset(e.text, b);
  return e.text.substr(from, to - from);
}

// Typed text without control characters; line feeds come only from their own key.
std::string printable(std::string_view s, bool keep_breaks) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t at = i;
    char32_t c = core::text::next_cp(s, i);
    if (c == '\r') continue;
    if (c < 0x20 && !(keep_breaks && c == '\n')) continue;
    if (c == 0x7F) continue;
    out.append(s.substr(at, i - at));
  }
  return out;
}

}  // namespace

std::pair<std::size_t, std::size_t> selection(const EditState& e) noexcept {
  if (!e.anchor) return {e.caret, e.caret};
  return {std::min(*e.anchor, e.caret), std::max(*e.anchor, e.caret)};
}

void replace_selection(EditState& e, std::string_view with) {
  auto [a, b] = selection(e);
  std::size_t n = chars(e);
  a = std::min(a, n);
  b = std::min(b, n);
  if (a == b && with.empty()) return;
  e.undo.push_back({e.text, e.caret});
  if (e.undo.size() > kUndoSteps) e.undo.erase(e.undo.begin());
  e.redo.clear();
  std::size_t from = core::text::byte_offset(e.text, a), to = core::text::byte_offset(e.text, b);
  e.text.replace(from, to - from, with);
  e.caret = a + core::text::char_count(with);
  e.anchor.reset();
}

bool undo(EditState& e) {
  if (e.undo.empty()) return false;
  e.redo.push_back({std::move(e.text), e.caret});
  e.text = std::move(e.undo.back().text);
  e.caret = e.undo.back().caret;
  e.undo.pop_back();
  e.anchor.reset();
  return true;
}

bool redo(EditState& e) {
  if (e.redo.empty()) return false;
  e.undo.push_back({std::move(e.text), e.caret});
  e.text = std::move(e.redo.back().text);
  e.caret = e.redo.back().caret;
  e.redo.pop_back();
  e.anchor.reset();
  return true;
}

TextKeys text_keys(EditState& e, platform::FrameInput& in, bool multiline, const Propose& propose) {
  TextKeys out;
  // Each change is followed at once, so a Backspace in the same frame as the typing
  // before it still finds that typing's proposal.
  auto typed = [&] {
    out.changed = true;
    if (propose) e.propose_completion(propose);
  };
  auto deleted = [&] {
    out.changed = true;
    if (propose) e.completion.reset();
  };
  e.caret = std::min(e.caret, chars(e));
  auto taken = in.take_if([&](const platform::Event& ev) {
    if (std::holds_alternative<platform::TextEvent>(ev) || std::holds_alternative<platform::PasteEvent>(ev) ||
        std::holds_alternative<platform::CopyEvent>(ev) || std::holds_alternative<platform::CutEvent>(ev))
      return true;
    const auto* k = std::get_if<platform::KeyEvent>(&ev);
    if (!k) return false;
    bool ctrl = k->mods & (platform::kModCtrl | platform::kModSuper);
    switch (k->key) {
      case key::kLeft: case key::kRight: case key::kHome: case key::kEnd: case key::kBackspace: case key::kDelete:
        return true;
      case key::kUp: case key::kDown: return multiline;
      case key::kA: case key::kC: case key::kV: case key::kX: case key::kZ: case 'Y': return ctrl;
      default: return false;
    }
  });
  for (const auto& ev : taken) {
    if (const auto* t = std::get_if<platform::TextEvent>(&ev)) {
      std::string s = printable(t->text, false);
      if (!s.empty()) {
        replace_selection(e, s);
        typed();
      }
      continue;
    }
    if (const auto* p = std::get_if<platform::PasteEvent>(&ev)) {
      std::string s = printable(p->text, true);
      // A single trailing line break of a copied cell is not part of the entry.
      if (s.ends_with('\n')) s.pop_back();
      if (!s.empty() || e.anchor) {
        replace_selection(e, s);
        typed();
      }
      continue;
    }
    if (std::holds_alternative<platform::CopyEvent>(ev) || std::holds_alternative<platform::CutEvent>(ev)) {
      if (!e.anchor) continue;
      out.copied = selected_text(e);
      if (std::holds_alternative<platform::CutEvent>(ev)) {
        replace_selection(e, "");
        deleted();
      }
      continue;
    }
    const auto& k = std::get<platform::KeyEvent>(ev);
    if (!k.pressed) continue;
    bool shift = k.mods & platform::kModShift;
    bool ctrl = k.mods & (platform::kModCtrl | platform::kModSuper);
    std::size_t n = chars(e);
    switch (k.key) {
      case key::kLeft:
        if (e.anchor && !shift)
          move_to(e, selection(e).first, false);
        else
          move_to(e, ctrl ? word_step(e, e.caret, false) : (e.caret > 0 ? e.caret - 1 : 0), shift);
        break;
      case key::kRight:
        if (e.anchor && !shift)
          move_to(e, selection(e).second, false);
        else
          move_to(e, ctrl ? word_step(e, e.caret, true) : std::min(e.caret + 1, n), shift);
        break;
      case key::kHome: move_to(e, ctrl || !multiline ? 0 : line_of(e, e.caret).first, shift); break;
      case key::kEnd: move_to(e, ctrl || !multiline ? n : line_of(e, e.caret).second, shift); break;
      case key::kUp: move_to(e, vertical(e, false), shift); break;
      case key::kDown: move_to(e, vertical(e, true), shift); break;
      case key::kBackspace:
      case key::kDelete: {
        if (propose && e.decline_completion()) break;
        if (!e.anchor) {
          bool back = k.key == key::kBackspace;
          std::size_t other = back ? (ctrl ? word_step(e, e.caret, false) : (e.caret > 0 ? e.caret - 1 : 0))
                                   : (ctrl ? word_step(e, e.caret, true) : std::min(e.caret + 1, n));
          if (other == e.caret) break;
          e.anchor = other;
        }
        replace_selection(e, "");
        deleted();
        break;
      }
      case key::kA:
        e.anchor = 0;
        e.caret = n;
        if (n == 0) e.anchor.reset();
        break;
      case key::kZ:
        if (shift ? redo(e) : undo(e)) typed();
        break;
      case 'Y':
        if (redo(e)) typed();
        break;
      default: break;  // Ctrl+C, X and V act through their clipboard events
    }
  }
  return out;
}

}  // namespace ui::formula_bar
