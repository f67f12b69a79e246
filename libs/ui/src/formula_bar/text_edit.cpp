#include "ui/formula_bar/text_edit.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "core/line_break.h"
#include "core/text.h"
#include "pdf/grapheme.h"

namespace ui::formula_bar {
namespace {

namespace key = platform::key;
using editor::EditState;

std::size_t chars(const EditState& e) { return core::text::char_count(e.text); }

std::u32string code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out += core::text::next_cp(text, i);
  return out;
}

// Where the caret may stand in a text: between two characters as a person sees them
// (grapheme clusters), by character index, the text's end included. Kept while the text
// stays the same, so a frame of keys finds the clusters once.
class Stops {
 public:
  const std::vector<std::uint8_t>& of(const std::string& text) {
    if (!ready_ || text != text_) {
      text_ = text;
      cps_ = code_points(text);
      pdf::grapheme::starts(cps_, stops_);
      stops_.push_back(1);
      ready_ = true;
    }
    return stops_;
  }
  const std::u32string& code_points_of(const std::string& text) {
    of(text);
    return cps_;
  }

 private:
  bool ready_ = false;
  std::string text_;
  std::u32string cps_;
  std::vector<std::uint8_t> stops_;
};

std::size_t next_stop(const std::vector<std::uint8_t>& stops, std::size_t from) {
  const std::size_t n = stops.size() - 1;
  if (from >= n) return n;
  std::size_t at = from + 1;
  while (at < n && !stops[at]) ++at;
  return at;
}

std::size_t previous_stop(const std::vector<std::uint8_t>& stops, std::size_t from) {
  std::size_t at = std::min(from, stops.size() - 1);
  if (at == 0) return 0;
  --at;
  while (at > 0 && !stops[at]) --at;
  return at;
}

std::size_t nearest_stop(const std::vector<std::uint8_t>& stops, std::size_t at) {
  const std::size_t n = stops.size() - 1;
  if (at >= n) return n;
  if (stops[at]) return at;
  const std::size_t before = previous_stop(stops, at), after = next_stop(stops, at);
  return at - before < after - at ? before : after;
}

bool is_word(char32_t c) { return core::text::is_alphabetic(c) || core::text::is_numeric(c) || c == '_' || c == '$'; }

// The caret moved one word left or right, in characters, a character (cluster) at a time:
// a character is of a word when its first code point is.
std::size_t word_step(Stops& stops, const EditState& e, std::size_t from, bool right) {
  const auto& at_stop = stops.of(e.text);
  const auto& cps = stops.code_points_of(e.text);
  const std::size_t n = cps.size();
  std::size_t at = std::min(from, n);
  if (right) {
    while (at < n && !is_word(cps[at])) at = next_stop(at_stop, at);
    while (at < n && is_word(cps[at])) at = next_stop(at_stop, at);
  } else {
    auto before = [&](std::size_t i) { return cps[previous_stop(at_stop, i)]; };
    while (at > 0 && !is_word(before(at))) at = previous_stop(at_stop, at);
    while (at > 0 && is_word(before(at))) at = previous_stop(at_stop, at);
  }
  return at;
}

// Scripts whose letters a reader sees as a letter with marks added, so Backspace takes the
// last mark (or jamo, or the letter after a virama) back: any script but Latin, Greek and
// Cyrillic, where a letter and its accent are one letter. Emoji sequences go whole.
bool takes_back_one(std::u32string_view cluster) {
  if (cluster.size() < 2) return false;
  const char32_t first = cluster.front();
  if (!(U_GET_GC_MASK(static_cast<UChar32>(first)) & U_GC_L_MASK)) return false;
  UErrorCode err = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(static_cast<UChar32>(first), &err);
  if (U_FAILURE(err)) return false;
  switch (script) {
    case USCRIPT_LATIN: case USCRIPT_GREEK: case USCRIPT_CYRILLIC: case USCRIPT_COMMON: case USCRIPT_INHERITED:
      return false;
    default: break;
  }
  return std::none_of(cluster.begin(), cluster.end(), [](char32_t c) {
    return c == 0x200D || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC) ||
           u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_REGIONAL_INDICATOR);
  });
}

// Where Backspace deletes back to from the caret: the character before it, or only its
// last code point where `takes_back_one` and what is left still ends a character.
std::size_t backspace_to(Stops& stops, const EditState& e, std::size_t caret) {
  const auto& at_stop = stops.of(e.text);
  const auto& cps = stops.code_points_of(e.text);
  const std::size_t from = previous_stop(at_stop, caret);
  if (caret - from < 2 || !takes_back_one(std::u32string_view(cps).substr(from, caret - from))) return from;
  std::u32string joined = cps.substr(from, caret - 1 - from);
  joined += cps.substr(caret, next_stop(at_stop, caret) - caret);
  std::vector<std::uint8_t> starts;
  pdf::grapheme::starts(joined, starts);
  const std::size_t cut = caret - 1 - from;
  return cut == joined.size() || starts[cut] ? caret - 1 : from;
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

void move_to(EditState& e, std::size_t to, bool extend, platform::CaretSide side = platform::CaretSide::Line) {
  e.side = side;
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

// Typed text without control characters; line feeds come only from their own key. At most
// `room` characters, cut between two characters as a person sees them; `cut` tells
// whether more followed.
std::string printable(std::string_view s, bool keep_breaks, std::size_t room, bool& cut) {
  std::string out;
  std::u32string kept;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t at = i;
    char32_t c = core::text::next_cp(s, i);
    if (c == '\r') continue;
    if (c < 0x20 && !(keep_breaks && c == '\n')) continue;
    if (c == 0x7F) continue;
    if (kept.size() == room) {
      cut = true;
      // The last character stays only when what was cut begins a character of its own.
      kept += c;
      std::vector<std::uint8_t> starts;
      pdf::grapheme::starts(kept, starts);
      std::size_t keep = room;
      while (keep > 0 && !starts[keep]) --keep;
      out.resize(core::text::byte_offset(out, keep));
      break;
    }
    kept += c;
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
  e.side = with.empty() ? platform::CaretSide::Line : platform::CaretSide::Before;
  // Typed text joining what follows it (a letter before a lone accent, the first half of a
  // flag) puts the caret after the character it made.
  Stops stops;
  const auto& at_stop = stops.of(e.text);
  if (!at_stop[std::min(e.caret, at_stop.size() - 1)]) e.caret = next_stop(at_stop, e.caret);
}

std::size_t snap_to_cluster(std::string_view text, std::size_t caret) {
  Stops stops;
  return nearest_stop(stops.of(std::string(text)), caret);
}

std::pair<std::size_t, std::size_t> word_at(std::string_view text, std::size_t caret) {
  const auto pieces = core::line_break::words(text);
  if (pieces.empty()) return {0, 0};
  const std::size_t b = core::text::byte_offset(text, caret);
  auto after = std::find_if(pieces.begin(), pieces.end(), [&](const auto& p) { return b < p.end; });
  auto chosen = after;
  if (after == pieces.end() || (after->begin == b && after != pieces.begin())) {
    // Between two pieces: a word before blanks or marks, a mark or an emoji before blanks.
    const auto before = std::prev(after);
    auto rank = [&](const core::line_break::Word& p) {
      if (p.word) return 2;
      const auto s = text.substr(p.begin, p.end - p.begin);
      return core::text::trim(s).empty() ? 0 : 1;
    };
    if (after == pieces.end() || rank(*before) > rank(*after)) chosen = before;
  }
  auto chars_to = [&](std::size_t byte) { return core::text::char_count(text.substr(0, byte)); };
  return {chars_to(chosen->begin), chars_to(chosen->end)};
}

bool undo(EditState& e) {
  if (e.undo.empty()) return false;
  e.redo.push_back({std::move(e.text), e.caret});
  e.text = std::move(e.undo.back().text);
  e.caret = e.undo.back().caret;
  e.undo.pop_back();
  e.anchor.reset();
  e.side = platform::CaretSide::Line;
  return true;
}

bool redo(EditState& e) {
  if (e.redo.empty()) return false;
  e.undo.push_back({std::move(e.text), e.caret});
  e.text = std::move(e.redo.back().text);
  e.caret = e.redo.back().caret;
  e.redo.pop_back();
  e.anchor.reset();
  e.side = platform::CaretSide::Line;
  return true;
}

void select_word(EditState& e, std::size_t caret) {
  const auto [first, end] = word_at(e.text, caret);
  e.caret = end;
  e.anchor = first == end ? std::nullopt : std::optional<std::size_t>(first);
  e.side = platform::CaretSide::Before;
}

std::string cut_note(std::size_t max_chars) {
  std::string n = std::to_string(max_chars);
  for (std::size_t at = n.size(); at > 3; at -= 3) n.insert(at - 3, ",");
  return "Only the first " + n + " characters were kept: the box holds no more.";
}

void select_all(EditState& e) {
  e.caret = chars(e);
  e.anchor = e.caret == 0 ? std::nullopt : std::optional<std::size_t>(0);
  e.side = platform::CaretSide::Line;
}

TextKeys text_keys(EditState& e, platform::FrameInput& in, bool multiline, const Propose& propose, std::size_t max_chars) {
  TextKeys out;
  // Room for what replaces the selection.
  auto room = [&] {
    const auto [a, b] = selection(e);
    const std::size_t kept = chars(e) - (b - a);
    return kept < max_chars ? max_chars - kept : 0;
  };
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
  Stops stops;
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
  if (taken.empty()) return out;
  // The caret and the selection's other end stand between characters, whatever set them.
  e.caret = nearest_stop(stops.of(e.text), e.caret);
  if (e.anchor) e.anchor = nearest_stop(stops.of(e.text), *e.anchor);
  for (const auto& ev : taken) {
    if (const auto* t = std::get_if<platform::TextEvent>(&ev)) {
      std::string s = printable(t->text, false, room(), out.cut);
      if (!s.empty()) {
        replace_selection(e, s);
        typed();
      }
      continue;
    }
    if (const auto* p = std::get_if<platform::PasteEvent>(&ev)) {
      // A single trailing line break of a copied cell is not part of the entry.
      std::string_view pasted = p->text;
      if (pasted.ends_with('\n')) pasted.remove_suffix(pasted.ends_with("\r\n") ? 2 : 1);
      std::string s = printable(pasted, true, room(), out.cut);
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
    const auto& at_stop = stops.of(e.text);
    const std::size_t n = at_stop.size() - 1;
    switch (k.key) {
      case key::kLeft:
        if (e.anchor && !shift)
          move_to(e, selection(e).first, false);
        else
          move_to(e, ctrl ? word_step(stops, e, e.caret, false) : previous_stop(at_stop, e.caret), shift,
                  platform::CaretSide::After);
        break;
      case key::kRight:
        if (e.anchor && !shift)
          move_to(e, selection(e).second, false);
        else
          move_to(e, ctrl ? word_step(stops, e, e.caret, true) : next_stop(at_stop, e.caret), shift,
                  platform::CaretSide::Before);
        break;
      case key::kHome: move_to(e, ctrl || !multiline ? 0 : line_of(e, e.caret).first, shift); break;
      case key::kEnd: move_to(e, ctrl || !multiline ? n : line_of(e, e.caret).second, shift); break;
      case key::kUp: move_to(e, nearest_stop(at_stop, vertical(e, false)), shift); break;
      case key::kDown: move_to(e, nearest_stop(at_stop, vertical(e, true)), shift); break;
      case key::kBackspace:
      case key::kDelete: {
        if (propose && e.decline_completion()) break;
        if (!e.anchor) {
          bool back = k.key == key::kBackspace;
          std::size_t other = back ? (ctrl ? word_step(stops, e, e.caret, false) : backspace_to(stops, e, e.caret))
                                   : (ctrl ? word_step(stops, e, e.caret, true) : next_stop(at_stop, e.caret));
          if (other == e.caret) break;
          e.anchor = other;
        }
        replace_selection(e, "");
        // What stood beside the deleted character stays on its side.
        e.side = k.key == key::kBackspace ? platform::CaretSide::Before : platform::CaretSide::After;
        deleted();
        break;
      }
      case key::kA: select_all(e); break;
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
