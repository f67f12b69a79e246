/*
 * Turns XML tokens into events whose element and attribute names carry their namespace URI. next()
 * finishes a deferred close, then drains split text, and after that asks the tokenizer for a
 * token; start() parses a tag's attributes and declarations before resolving its names. open_
 * holds the open element names and bindings_ the declarations, each with the depth of its element,
 * so closing an element also drops what it declared. resolve() keeps answers in a small cache that
 * a change of gen_ invalidates as a whole.
 */
#include "xlsx/xml_ns.h"

#include <algorithm>
#include <charconv>

#include "core/text.h"
#include "utf8.h"

namespace xlsx::xml {

namespace {

// Far past what any reader accepts: a reader refuses deep nesting with its own message
// first; this only bounds the stack for one that does not.
constexpr std::size_t kMaxOpen = 4096;
// Declarations in scope at once; each costs a string.
constexpr std::size_t kMaxBindings = 65'536;
constexpr std::string_view kUnbound = "\x01unbound";

IoError at_byte(std::string_view what, std::size_t at) {
  std::string d(what);
  d += " at byte ";
  d += std::to_string(at);
  return IoError::xml(std::move(d));
}

// Bytes from 0x80 up pass as name characters, so multi-byte UTF-8 names are accepted without being
// decoded.
bool name_start(unsigned char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool name_char(unsigned char c) noexcept {
  return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A qualified name: NCName, or NCName ":" NCName. Returns the colon's position (npos
// for none), or nothing when the name is malformed.
std::optional<std::size_t> qname_colon(std::string_view q) noexcept {
  std::size_t colon = std::string_view::npos;
  // Set again after the colon, so the local part must also begin with a name-start character:
  // "a:b" gives 1, while "a:1", ":b" and "a:b:c" give nothing.
  bool at_start = true;
  for (std::size_t i = 0; i < q.size(); ++i) {
    auto c = static_cast<unsigned char>(q[i]);
    if (c == ':') {
      if (colon != std::string_view::npos || at_start) return std::nullopt;
      colon = i;
      at_start = true;
      continue;
    }
    if (at_start ? !name_start(c) : !name_char(c)) return std::nullopt;
    at_start = false;
  }
  if (at_start) return std::nullopt;  // empty, or ends with ":"
  return colon;
}

bool is_space(char c) noexcept { return detail::is_space(c); }

// Maps a prefix to one of 64 cache slots from its length, first and last byte. "r" gives 31 + 114
// * 7 + 114 = 943, and 943 & 63 = 47. Collisions are harmless because resolve() compares the
// stored prefix before using a slot.
std::size_t slot_of(std::string_view p) noexcept {
  std::size_t h = p.size() * 31;
  if (!p.empty()) h += static_cast<unsigned char>(p[0]) * 7 + static_cast<unsigned char>(p.back());
  return h & 63;
}

}  // namespace

// Takes the text between "&" and ";". "#65" and "#x41" both give "A"; "#X41" gives nothing,
// because a capital X is not a decimal digit.
std::optional<char32_t> predefined_ref(std::string_view name) noexcept {
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "amp") return U'&';
  if (name == "apos") return U'\'';
  if (name == "quot") return U'"';
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  const char* first = name.data() + 1;
  const char* last = name.data() + name.size();
  int base = 10;
  if (*first == 'x') {
    base = 16;
    ++first;
  }
  // "#x" leaves no digits, and testing first == last before the signs keeps *first from reading
  // past the name.
  if (first == last || *first == '+' || *first == '-') return std::nullopt;
  std::uint32_t cp = 0;
  auto [p, ec] = std::from_chars(first, last, cp, base);
  // Overflow of 32 bits sets ec, and trailing characters, as in "#12a", leave p short of last.
  if (ec != std::errc() || p != last) return std::nullopt;
  // The characters XML 1.0 allows: no NUL, no surrogates, no U+FFFE or U+FFFF.
  bool ok = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
            (cp >= 0x10000 && cp <= 0x10FFFF);
  if (!ok) return std::nullopt;
  return static_cast<char32_t>(cp);
}

// Replaces the content of out, so raw must not be a view into it. Byte positions in the errors
// count from the start of raw, and after an error out may hold a partial value.
std::expected<void, IoError> unescape_attr(std::string_view raw, std::string& out) {
  out.clear();
  if (raw.find_first_of("&\t\n\r") == std::string_view::npos) {
    out.assign(raw);
    return {};
  }
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    char c = raw[i];
    if (c == '&') {
      auto semi = raw.find(';', i + 1);
      if (semi == std::string_view::npos) return std::unexpected(at_byte("unterminated reference in attribute", i));
      auto cp = predefined_ref(raw.substr(i + 1, semi - i - 1));
      if (!cp) return std::unexpected(at_byte("unsupported reference in attribute", i));
      // The character goes straight to out and is not normalized, so "&#10;" stays a line feed
      // where a literal one becomes a space. Scanning resumes after the ";", so "&amp;lt;" yields
      // "&lt;" and is not expanded twice.
      core::text::append_utf8(out, *cp);
      i = semi + 1;
    } else if (c == '\r') {
      out += ' ';
      ++i;
      // A CR LF pair counts as one line break and gives one space.
      if (i < raw.size() && raw[i] == '\n') ++i;
    } else {
      out += (c == '\t' || c == '\n') ? ' ' : c;
      ++i;
    }
  }
  return {};
}

NsReader::NsReader(std::string_view text) : tk_(text, true) {}

// The text may lie in bytes or in owned, and the reader works on views of it, so both must outlive
// the reader unchanged.
std::expected<NsReader, IoError> NsReader::over(std::span<const std::uint8_t> bytes, std::string& owned) {
  std::string_view text = to_utf8(bytes, owned);
  if (auto bad = utf8::first_invalid(text))
    return std::unexpected(
        IoError::xml("cannot decode input using UTF-8: invalid sequence at byte " + std::to_string(*bad)));
  return NsReader(text);
}

std::expected<std::string_view, IoError> NsReader::resolve(std::string_view prefix, std::size_t at) {
  Slot& s = cache_[slot_of(prefix)];
  // A slot counts when both its generation and its prefix match; stale slots are simply
  // overwritten below.
  if (s.gen == gen_ && s.prefix == prefix) return s.uri;
  std::string_view uri = kUnbound;
  bool found = false;
  // Newest first, so an inner declaration hides an outer one for the same prefix.
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
    if (it->prefix == prefix) {
      uri = it->uri;
      found = true;
      break;
    }
  }
  if (!found) {
    // Without a default declaration an empty prefix means no namespace, which is not an error. An
    // unbound prefix returns before the slot is written, so failures are not cached.
    if (prefix.empty()) uri = {};
    else if (prefix == "xml") uri = kXmlNs;
    else if (prefix == "xmlns") uri = kXmlnsNs;
    else return std::unexpected(at_byte("unbound namespace prefix", at));
  }
  s = Slot{prefix, uri, gen_};
  return uri;
}

// Call after open_ has been popped: a binding made at depth 3 goes once two elements remain open.
// The generation moves when something was removed, so closing elements without declarations keeps
// the cache warm.
void NsReader::pop_bindings() {
  bool changed = false;
  while (!bindings_.empty() && bindings_.back().depth > open_.size()) {
    bindings_.pop_back();
    changed = true;
  }
  if (changed) ++gen_;
}

std::expected<NsReader::Event, IoError> NsReader::start(const Token& t, bool empty) {
  auto colon = qname_colon(t.name);
  if (!colon) return std::unexpected(at_byte("invalid element name", t.offset));
  if (open_.size() >= kMaxOpen) return std::unexpected(at_byte("XML nested too deeply", t.offset));
  // The depth this element will have once pushed; pop_bindings() compares against it.
  const std::size_t depth = open_.size() + 1;
  attrs_.clear();
  // Attributes, strictly: name, "=", a quoted value without "<", separated by blanks.
  std::string_view b = t.body;
  std::size_t i = 0;
  const std::size_t n = b.size();
  bool declared = false;
  for (;;) {
    std::size_t blanks = i;
    while (i < n && is_space(b[i])) ++i;
    if (i >= n) break;
    // No blank since the previous value, as in a="1"b="2". The first attribute needs a leading
    // blank too.
    if (i == blanks) return std::unexpected(at_byte("malformed attribute", t.offset));
    std::size_t name_at = i;
    while (i < n && !is_space(b[i]) && b[i] != '=') ++i;
    std::string_view qn = b.substr(name_at, i - name_at);
    auto acolon = qname_colon(qn);
    if (!acolon) return std::unexpected(at_byte("malformed attribute", t.offset));
    while (i < n && is_space(b[i])) ++i;
    if (i >= n || b[i] != '=') return std::unexpected(at_byte("malformed attribute", t.offset));
    ++i;
    while (i < n && is_space(b[i])) ++i;
    if (i >= n || (b[i] != '"' && b[i] != '\'')) return std::unexpected(at_byte("malformed attribute", t.offset));
    char q = b[i];
    auto close = b.find(q, i + 1);
    if (close == std::string_view::npos) return std::unexpected(at_byte("malformed attribute", t.offset));
    std::string_view raw = b.substr(i + 1, close - i - 1);
    if (raw.find('<') != std::string_view::npos) return std::unexpected(at_byte("malformed attribute", t.offset));
    i = close + 1;
    std::string_view prefix = *acolon == std::string_view::npos ? std::string_view() : qn.substr(0, *acolon);
    std::string_view local = *acolon == std::string_view::npos ? qn : qn.substr(*acolon + 1);
    // The value stays escaped, and the namespace is filled in after the whole tag is read, since a
    // declaration may follow the attribute that uses it.
    attrs_.push_back(NsAttr{qn, local, {}, raw});
    if (qn == "xmlns" || prefix == "xmlns") {
      if (bindings_.size() >= kMaxBindings) return std::unexpected(at_byte("too many namespace declarations", t.offset));
      std::string uri;
      if (auto r = unescape_attr(raw, uri); !r) return std::unexpected(std::move(r.error()));
      // xmlns="u" binds the empty prefix and xmlns:r="u" binds "r". An empty xmlns value binds the
      // empty prefix to an empty URI, which cancels an outer default.
      bindings_.push_back(Binding{prefix.empty() ? std::string_view() : local, std::move(uri), depth});
      declared = true;
    }
  }
  // Repeated names: a handful compared pairwise, long lists sorted.
  if (attrs_.size() > 1) {
    bool dup = false;
    // Sixteen names need at most 120 comparisons and no allocation; sorting keeps longer lists
    // from growing quadratically.
    if (attrs_.size() <= 16) {
      for (std::size_t a = 0; a < attrs_.size() && !dup; ++a)
        for (std::size_t c = a + 1; c < attrs_.size() && !dup; ++c) dup = attrs_[a].qname == attrs_[c].qname;
    } else {
      std::vector<std::string_view> names;
      names.reserve(attrs_.size());
      for (const auto& a : attrs_) names.push_back(a.qname);
      std::sort(names.begin(), names.end());
      dup = std::adjacent_find(names.begin(), names.end()) != names.end();
    }
    if (dup) return std::unexpected(at_byte("duplicate attribute", t.offset));
  }
  // Must precede the resolve() calls below, or a slot cached for the outer scope would hide this
  // tag's declarations.
  if (declared) ++gen_;
  open_.push_back(t.name);
  for (auto& a : attrs_) {
    if (a.qname == "xmlns") {
      a.ns = kXmlnsNs;
    } else if (a.qname.size() != a.local.size()) {
      auto ns = resolve(a.qname.substr(0, a.qname.size() - a.local.size() - 1), t.offset);
      if (!ns) return std::unexpected(std::move(ns.error()));
      a.ns = *ns;
    }
  }
  std::string_view prefix = *colon == std::string_view::npos ? std::string_view() : t.name.substr(0, *colon);
  std::string_view local = *colon == std::string_view::npos ? t.name : t.name.substr(*colon + 1);
  auto ns = resolve(prefix, t.offset);
  if (!ns) return std::unexpected(std::move(ns.error()));
  // An empty element stays open until the following next(), so its bindings live on while the
  // caller handles the event.
  close_empty_ = empty;
  return Event{empty ? Kind::Empty : Kind::Start, *ns, local, {}, t.offset};
}

std::expected<NsReader::Event, IoError> NsReader::next() {
  if (close_empty_) {
    close_empty_ = false;
    open_.pop_back();
    pop_bindings();
  }
  // Text with references comes out in pieces: "a&amp;b" gives Text "a", Ref "amp", Text "b".
  // References are passed on by name, not expanded.
  if (!pending_.empty()) {
    std::string_view s = pending_;
    std::size_t at = pending_at_;
    if (s[0] == '&') {
      auto semi = s.find(';');
      if (semi == std::string_view::npos) return std::unexpected(at_byte("unterminated reference", at));
      std::string_view name = s.substr(1, semi - 1);
      if (name.empty()) return std::unexpected(at_byte("empty reference", at));
      pending_ = s.substr(semi + 1);
      pending_at_ = at + semi + 1;
      return Event{Kind::Ref, {}, name, {}, at};
    }
    auto amp = s.find('&');
    // Never empty, since s does not start with "&" here; without a further "&" it is all of s.
    std::string_view piece = s.substr(0, amp);
    pending_ = amp == std::string_view::npos ? std::string_view() : s.substr(amp);
    pending_at_ = at + piece.size();
    return Event{Kind::Text, {}, {}, piece, at};
  }
  auto t = tk_.next();
  if (!t) return std::unexpected(std::move(t.error()));
  switch (t->kind) {
    case Token::Kind::Start: return start(*t, false);
    case Token::Kind::Empty: return start(*t, true);
    case Token::Kind::End: {
      // An end tag with nothing open is the caller's to refuse, in its own words.
      if (!open_.empty() && open_.back() != t->name) return std::unexpected(at_byte("mismatched end tag", t->offset));
      auto colon = qname_colon(t->name);
      if (!colon) return std::unexpected(at_byte("invalid element name", t->offset));
      std::string_view prefix = *colon == std::string_view::npos ? std::string_view() : t->name.substr(0, *colon);
      std::string_view local = *colon == std::string_view::npos ? t->name : t->name.substr(*colon + 1);
      // Resolved before the pop, because the end tag may use a prefix its own element declared.
      auto ns = resolve(prefix, t->offset);
      if (!ns) return std::unexpected(std::move(ns.error()));
      Event e{Kind::End, *ns, local, {}, t->offset};
      if (open_.empty()) return e;
      open_.pop_back();
      pop_bindings();
      return e;
    }
    case Token::Kind::Text: {
      if (t->body.find('&') == std::string_view::npos) return Event{Kind::Text, {}, {}, t->body, t->offset};
      pending_ = t->body;
      pending_at_ = t->offset;
      // Recurses one level at most: pending_ now holds at least the "&", so the call returns from
      // the branch above.
      return next();
    }
    case Token::Kind::CData: return Event{Kind::CData, {}, {}, t->body, t->offset};
    case Token::Kind::Doctype: return Event{Kind::Doctype, {}, {}, {}, t->offset};
    case Token::Kind::End_of_input: return Event{Kind::Eof, {}, {}, {}, t->offset};
  }
  return Event{Kind::Eof, {}, {}, {}, t->offset};
}

}  // namespace xlsx::xml
