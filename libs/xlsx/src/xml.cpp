/*
 * Turns XML bytes into a tree of El nodes, hands chosen elements to a callback as they close, and
 * produces escaped text and numbers for writing XML. Input first becomes UTF-8 in to_utf8;
 * Tokenizer::next cuts it into tokens that are views into that text, and Builder::run turns them
 * into nodes on a stack of open elements. Builder checks the whole text for valid UTF-8 once, and
 * that flag lets the helpers skip their own checks. Names lose their namespace prefix on the way
 * in, so the El queries match local names. On the writing side, encode_xstring makes the escapes
 * that decode_xstring undoes.
 */
#include "xlsx/xml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/text.h"
#include "utf8.h"

namespace xlsx::xml {

namespace {

// The offset counts bytes of the UTF-8 text being parsed, so it differs from the position in the
// original input once to_utf8 has dropped a byte order mark or converted UTF-16.
IoError decode_error(std::size_t at) {
  return IoError::xml("cannot decode input using UTF-8: invalid sequence at byte " + std::to_string(at));
}

IoError syntax(std::string_view what, std::size_t at) {
  std::string d(what);
  d += " at byte ";
  d += std::to_string(at);
  return IoError::xml(std::move(d));
}

// The characters XML 1.0 allows. Zero, surrogates, U+FFFE and U+FFFF fall outside, so a reference
// such as "&#0;" counts as malformed.
bool is_xml_char(std::uint32_t cp) noexcept {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The character of a reference body such as "#65" or "#x41"; none when malformed.
std::optional<char32_t> char_ref(std::string_view body) noexcept {
  if (body.size() < 2 || body[0] != '#') return std::nullopt;
  std::uint32_t cp = 0;
  const char* first = body.data() + 1;
  const char* last = body.data() + body.size();
  int base = 10;
  if (*first == 'x') {
    base = 16;
    ++first;
  }
  if (first == last) return std::nullopt;
  auto [p, ec] = std::from_chars(first, last, cp, base);
  // from_chars stops at the first character that is no digit in the base, so p != last rejects
  // "#6A", and a value beyond 32 bits shows up in ec.
  if (ec != std::errc() || p != last || !is_xml_char(cp)) return std::nullopt;
  return static_cast<char32_t>(cp);
}

// A predefined entity or character reference at `s[i]` (which is "&"): appends its
// character and returns the length consumed, or 0 when none is there.
std::size_t known_ref(std::string_view s, std::size_t i, std::string& out) {
  std::string_view rest = s.substr(i + 1);
  struct Pre {
    std::string_view name;
    char c;
  };
  static constexpr Pre kPre[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
  if (!rest.empty() && rest[0] != '#') {
    for (const auto& p : kPre) {
      if (rest.starts_with(p.name)) {
        out += p.c;
        return p.name.size() + 1;
      }
    }
    return 0;
  }
  std::size_t j = 1;
  if (j < rest.size() && rest[j] == 'x') ++j;
  while (j < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[j]))) ++j;
  if (j >= rest.size() || rest[j] != ';') return 0;
  auto cp = char_ref(rest.substr(0, j));
  if (!cp) return 0;
  core::text::append_utf8(out, *cp);
  // j covers "#" and the digits; the 2 adds the ampersand and the semicolon. For "&#65;" j is 3
  // and 5 bytes are consumed.
  return j + 2;
}

// "&name;" at s[i]: a reference to an entity no DTD of ours declares.
bool named_ref(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  if (j >= s.size() || !(std::isalpha(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == ':' ||
                         static_cast<unsigned char>(s[j]) >= 0x80))
    return false;
  // The cap of 64 bounds the look-ahead, so a long text full of bare ampersands is not scanned to
  // its end for each one.
  while (j < s.size() && j - i <= 64 && s[j] != ';' && s[j] != '&' && s[j] != '<' &&
         !std::isspace(static_cast<unsigned char>(s[j])))
    ++j;
  return j < s.size() && s[j] == ';';
}

// Character data: strict UTF-8, line ends normalised, known references replaced. Other
// references stay as written; `kept_ref` is set when one looks like "&name;".
std::expected<void, IoError> append_text(std::string& out, std::string_view raw, bool valid, std::size_t at,
                                         bool* kept_ref = nullptr) {
  // Checking before anything is appended leaves `out` untouched on failure; `at` turns the local
  // position into one in the whole text.
  if (!valid) {
    if (auto bad = utf8::first_invalid(raw)) return std::unexpected(decode_error(at + *bad));
  }
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t j = i;
    while (j < raw.size() && raw[j] != '&' && raw[j] != '\r') ++j;
    out.append(raw.data() + i, j - i);
    if (j >= raw.size()) break;
    // CR LF and a lone CR both become one LF. A carriage return written as "&#13;" is appended by
    // known_ref and survives.
    if (raw[j] == '\r') {
      out += '\n';
      i = j + 1;
      if (i < raw.size() && raw[i] == '\n') ++i;
      continue;
    }
    std::size_t used = known_ref(raw, j, out);
    if (used == 0) {
      if (kept_ref && named_ref(raw, j)) *kept_ref = true;
      out += '&';
      used = 1;
    }
    i = j + used;
  }
  return {};
}

// An attribute value normalised as for an undeclared attribute; kept as written when
// a reference is unknown or malformed or the bytes are not UTF-8.
std::string attr_value(std::string_view raw, bool valid) {
  // Bad bytes do not fail the parse here as they do in character data: the value goes through
  // utf8::lossy and its references are not expanded.
  if (!valid && utf8::first_invalid(raw)) return utf8::lossy(raw);
  if (raw.find_first_of("&\t\n\r") == std::string_view::npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    char c = raw[i];
    if (c == '&') {
      std::size_t used = known_ref(raw, i, out);
      // One unresolved reference discards what was built so far, so a value is either fully
      // normalised or fully raw: "a&lt;&foo;" stays exactly that.
      if (used == 0) return std::string(raw);
      i += used;
    } else if (c == '\r') {
      out += ' ';
      ++i;
      if (i < raw.size() && raw[i] == '\n') ++i;
    } else {
      // Raw tabs and line feeds become spaces, while those written as "&#9;" or "&#10;" come
      // through known_ref intact.
      out += (c == '\t' || c == '\n') ? ' ' : c;
      ++i;
    }
  }
  return out;
}

std::string name_text(std::string_view q, bool valid) {
  std::string_view l = local_name(q);
  if (valid || !utf8::first_invalid(l)) return std::string(l);
  return utf8::lossy(l);
}

// Fills a fresh element from a start or empty-element tag. `valid`: the whole text is
// known to be UTF-8.
void start_el(const Token& t, El& e, bool valid) {
  e.name = name_text(t.name, valid);
  if (t.body.empty()) return;
  e.attrs.reserve(4);
  // Qualified names already taken, to leave out repeats; most tags have a handful.
  std::string_view few[16];
  std::size_t count = 0;
  std::vector<std::string_view> many;
  Tokenizer::attributes(t.body, [&](RawAttr a) {
    // Namespace declarations are not kept. Repeats are judged by the qualified name although the
    // local one is stored, so "id" and "r:id" both stay, both as "id", and El::attr returns
    // whichever came first.
    if (a.name == "xmlns" || a.name.starts_with("xmlns:")) return;
    if (count < 16) {
      if (std::find(few, few + count, a.name) != few + count) return;
      few[count++] = a.name;
    } else {
      if (std::find(few, few + 16, a.name) != few + 16 || std::find(many.begin(), many.end(), a.name) != many.end())
        return;
      many.push_back(a.name);
    }
    e.attrs.emplace_back(name_text(a.name, valid), attr_value(a.value, valid));
  });
}

// Finds the ">" that closes a tag, jumping over quoted values so that the one inside x="1>2" does
// not count. An unclosed quote gives npos, which next() reports as an unclosed tag.
std::size_t find_tag_end(std::string_view s, std::size_t i) noexcept {
  const std::size_t n = s.size();
  while (i < n) {
    char c = s[i];
    if (c == '>') return i;
    if (c == '"' || c == '\'') {
      const void* q = std::memchr(s.data() + i + 1, c, n - i - 1);
      if (!q) return std::string_view::npos;
      i = static_cast<const char*>(q) - s.data() + 1;
      continue;
    }
    ++i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string_view local_name(std::string_view q) noexcept {
  auto colon = q.rfind(':');
  return colon == std::string_view::npos ? q : q.substr(colon + 1);
}

// Passing true for `valid` skips the UTF-8 check, the one way append_text can fail, so its result
// can be ignored. The caller must therefore supply valid UTF-8. Returns whether an "&name;"
// reference was left in place.
bool append_char_data(std::string& out, std::string_view raw) {
  bool kept = false;
  (void)append_text(out, raw, true, 0, &kept);
  return kept;
}

// `e` must be fresh, because attributes are added to those it already holds. The tag is taken as
// valid UTF-8 without a check.
void start_element(const Token& tag, El& e) { start_el(tag, e, true); }

// ---- tokenizer ----

std::expected<Token, IoError> Tokenizer::next() {
  // Comments and processing instructions are skipped inside the loop. Token names and bodies are
  // views into s_ and must not outlive it. Errors return before pos_ moves, so a repeated call
  // reports the same error.
  const std::size_t n = s_.size();
  while (pos_ < n) {
    const std::size_t at = pos_;
    if (s_[at] != '<') {
      const void* lt = std::memchr(s_.data() + at, '<', n - at);
      std::size_t end = lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - s_.data()) : n;
      pos_ = end;
      return Token{Token::Kind::Text, {}, s_.substr(at, end - at), at};
    }
    if (at + 1 >= n) return std::unexpected(syntax("unclosed tag", at));
    char c = s_[at + 1];
    if (c == '/') {
      auto gt = s_.find('>', at + 2);
      if (gt == std::string_view::npos) return std::unexpected(syntax("unclosed end tag", at));
      std::string_view name = s_.substr(at + 2, gt - at - 2);
      while (!name.empty() && detail::is_space(name.back())) name.remove_suffix(1);
      pos_ = gt + 1;
      return Token{Token::Kind::End, name, {}, at};
    }
    if (c == '?') {
      auto e = s_.find("?>", at + 2);
      if (e == std::string_view::npos) return std::unexpected(syntax("unclosed processing instruction", at));
      pos_ = e + 2;
      continue;
    }
    if (c == '!') {
      std::string_view rest = s_.substr(at);
      if (rest.starts_with("<!--")) {
        auto e = s_.find("-->", at + 4);
        if (e == std::string_view::npos) return std::unexpected(syntax("unclosed comment", at));
        pos_ = e + 3;
        continue;
      }
      if (rest.starts_with("<![CDATA[")) {
        auto e = s_.find("]]>", at + 9);
        if (e == std::string_view::npos) return std::unexpected(syntax("unclosed CDATA section", at));
        pos_ = e + 3;
        return Token{Token::Kind::CData, {}, s_.substr(at + 9, e - at - 9), at};
      }
      if (rest.size() >= 9 && core::text::iequals_ascii(rest.substr(0, 9), "<!DOCTYPE")) {
        // pos_ stays on the declaration, so a strict tokenizer returns this same token again if
        // called once more.
        if (strict_) return Token{Token::Kind::Doctype, {}, {}, at};
        // Passed over whole, internal subset included: nothing declared there is used.
        std::size_t i = at + 9;
        // depth counts square brackets, so the ">" of a declaration inside the internal subset
        // does not end the skip. Quoted strings are jumped over because they may hold brackets or
        // ">" themselves.
        int depth = 0;
        while (i < n) {
          char d = s_[i];
          if (d == '"' || d == '\'') {
            auto q = s_.find(d, i + 1);
            if (q == std::string_view::npos) break;
            i = q + 1;
            continue;
          }
          if (d == '[') ++depth;
          else if (d == ']') --depth;
          else if (d == '>' && depth <= 0) break;
          ++i;
        }
        if (i >= n) return std::unexpected(syntax("unclosed document type", at));
        pos_ = i + 1;
        continue;
      }
      return std::unexpected(syntax("unknown markup", at));
    }
    auto gt = find_tag_end(s_, at + 1);
    if (gt == std::string_view::npos) return std::unexpected(syntax("unclosed tag", at));
    std::size_t name_end = at + 1;
    while (name_end < gt && !detail::is_space(s_[name_end]) && s_[name_end] != '/') ++name_end;
    if (name_end == at + 1) return std::unexpected(syntax("invalid tag name", at));
    bool empty = s_[gt - 1] == '/' && gt - 1 >= name_end;
    std::size_t body_end = empty ? gt - 1 : gt;
    pos_ = gt + 1;
    return Token{empty ? Token::Kind::Empty : Token::Kind::Start, s_.substr(at + 1, name_end - at - 1),
                 s_.substr(name_end, body_end - name_end), at};
  }
  return Token{Token::Kind::End_of_input, {}, {}, n};
}

// ---- bytes to text ----

std::string_view to_utf8(std::span<const std::uint8_t> b, std::string& owned) {
  // The result points into `b` for UTF-8 input and into `owned` after a conversion, so both must
  // outlive it. Invalid UTF-8 passes through here undetected; an odd last byte of UTF-16 is
  // dropped.
  auto as_text = [&](std::size_t from) {
    return std::string_view(reinterpret_cast<const char*>(b.data()) + from, b.size() - from);
  };
  auto utf16 = [&](std::size_t from, bool le) {
    owned.clear();
    owned.reserve(b.size() - from);
    for (std::size_t i = from; i + 1 < b.size(); i += 2) {
      char32_t u = le ? (b[i] | (b[i + 1] << 8)) : ((b[i] << 8) | b[i + 1]);
      if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
        char32_t lo = le ? (b[i + 2] | (b[i + 3] << 8)) : ((b[i + 2] << 8) | b[i + 3]);
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          // The halves carry ten bits each on top of 0x10000: D83D DE00 gives 0x10000 + (0x3D <<
          // 10) + 0x200 = 0x1F600. The extra i += 2 steps over the low half.
          core::text::append_utf8(owned, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
          i += 2;
          continue;
        }
      }
      if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
      core::text::append_utf8(owned, u);
    }
    return std::string_view(owned);
  };
  if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return as_text(3);
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) return utf16(2, true);
  if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) return utf16(2, false);
  if (b.size() >= 4) {
    // Without a byte order mark the zero bytes tell the order: an ASCII character such as "<" is
    // 3C 00 in little endian and 00 3C in big endian.
    if (b[0] != 0 && b[1] == 0 && b[3] == 0) return utf16(0, true);
    if (b[0] == 0 && b[1] != 0 && b[2] == 0) return utf16(0, false);
  }
  return as_text(0);
}

// ---- tree ----

namespace {

// Builds the tree from tokens. `open` is the path from the root to the innermost open element, and
// used_at_open must be pushed and popped in step with it. An element joins its parent only when it
// closes, which is where streamed ones go to the callback instead.
struct Builder {
  std::span<const std::string_view> stream;
  Callback& callback;
  RawReader* raw;
  const Options& options;
  bool valid = false;
  std::vector<El> open;
  // Children counted at each depth when an element there last closed: a good first
  // reservation for the next one (rows of one sheet are alike).
  std::vector<std::size_t> hint;
  std::optional<El> root;
  std::uint64_t dropped = 0;
  // Memory held by the tree so far, and its value when each open element started: a
  // streamed element's subtree is handed over and no longer counts.
  std::size_t used = 0;
  std::vector<std::size_t> used_at_open;
  // Elements whose streamed ancestor has been handed over, emptied with their
  // buffers kept: rows of one sheet are alike, so the next row needs no allocation.
  std::vector<El> spare;
  bool kept_ref = false;  // an "&name;" reference was kept as written

  El take() {
    if (spare.empty()) return El{};
    El e = std::move(spare.back());
    spare.pop_back();
    return e;
  }

  // Children go first, since clearing e.children destroys the nodes left there. The cap is tested
  // on entry, so parents of nested elements can push the pool a little above 4096. An element
  // arriving at a full pool is left for its owner to destroy.
  void recycle(El&& e) {
    if (spare.size() >= 4096) return;
    for (auto& c : e.children) recycle(std::move(c));
    e.name.clear();
    e.attrs.clear();
    e.children.clear();
    e.text.clear();
    spare.push_back(std::move(e));
  }

  bool streamed(std::string_view name) const noexcept {
    for (auto s : stream)
      if (s == name) return true;
    return false;
  }

  // The first element to close with nothing open becomes the root; later top-level ones are
  // dropped. This test precedes the streaming one, so the root is returned even if its name is in
  // `stream`.
  std::expected<void, IoError> close(El&& e) {
    if (open.empty()) {
      if (!root) root = std::move(e);
      return {};
    }
    if (!stream.empty() && streamed(e.name)) {
      // The callback may use the node only during the call, since recycle empties it right after.
      // An error it returns ends the parse.
      auto r = callback(e);
      recycle(std::move(e));
      return r;
    }
    auto& kids = open.back().children;
    // The limit is applied at closing, so a surplus element has been read in full and streamed
    // elements inside it have already reached the callback.
    if (kids.size() >= options.max_children) {
      ++dropped;
      return {};
    }
    // own_bytes must run before the move empties `e`. Only the growth of the child array is
    // charged, because its earlier capacity was counted when it was reserved or last grew.
    const std::size_t before = kids.capacity();
    used += own_bytes(e);
    kids.push_back(std::move(e));
    return count((kids.capacity() - before) * sizeof(El));
  }

  // What an element holds on the heap besides its children's own.
  static std::size_t own_bytes(const El& e) noexcept {
    // Strings with a capacity up to 15 are taken to live inside the string object and cost no
    // heap; longer ones add one byte for the terminator.
    auto heap = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
    std::size_t n = heap(e.name) + heap(e.text) + e.attrs.capacity() * sizeof(e.attrs[0]);
    for (const auto& [k, v] : e.attrs) n += heap(k) + heap(v);
    return n;
  }

  std::expected<void, IoError> count(std::size_t bytes) {
    used += bytes;
    if (used <= options.max_tree_bytes) return {};
    std::string what = "the XML needs more than " + std::to_string(options.max_tree_bytes >> 20) + " MB of memory";
    return std::unexpected(IoError::too_large(options.part.empty() ? what : std::string(options.part) + ": " + what));
  }

  std::expected<void, IoError> close_top() {
    std::size_t depth = open.size() - 1;
    // The cap keeps one huge element from making its successors at that depth reserve as much.
    hint[depth] = std::min<std::size_t>(open.back().children.size(), 4096);
    El e = std::move(open.back());
    open.pop_back();
    const std::size_t at_open = used_at_open.back();
    used_at_open.pop_back();
    // The count falls back only when close() will hand the element over, so this condition must
    // match the one there. An element that stays in the tree keeps its bytes counted.
    if (!stream.empty() && !open.empty() && streamed(e.name)) used = at_open;
    return close(std::move(e));
  }

  std::expected<El, IoError> run(std::string_view text) {
    // One pass here replaces a check of each piece later. If it finds a bad byte, pieces are
    // checked one by one, and only character data turns it into an error.
    valid = !utf8::first_invalid(text);
    hint.assign(kMaxDepth, 0);
    open.reserve(16);
    used_at_open.reserve(16);
    Tokenizer tk(text);
    for (;;) {
      auto t = tk.next();
      if (!t) return std::unexpected(std::move(t.error()));
      switch (t->kind) {
        case Token::Kind::Start: {
          if (open.size() >= kMaxDepth) return std::unexpected(IoError::xml("XML nested too deeply"));
          if (raw && valid && !open.empty() && streamed(local_name(t->name))) {
            // The raw reader gets a copy of the tokenizer placed just after the start tag. If it
            // returns true, parsing resumes where the copy stopped, so it must have consumed the
            // matching end tag: nothing was pushed on `open`. If it returns false, the copy is
            // discarded and the element is built as usual.
            Tokenizer probe = tk;
            if ((*raw)(*t, probe)) {
              tk = probe;
              break;
            }
          }
          // Recorded before the child array is reserved, so the reservation is rolled back too
          // when the element is streamed.
          used_at_open.push_back(used);
          El& e = open.emplace_back(stream.empty() ? El{} : take());
          start_el(*t, e, valid);
          if (std::size_t h = hint[open.size() - 1]) e.children.reserve(h);
          if (auto r = count(e.children.capacity() * sizeof(El)); !r) return std::unexpected(std::move(r.error()));
          break;
        }
        case Token::Kind::Empty: {
          El e = stream.empty() ? El{} : take();
          start_el(*t, e, valid);
          if (auto r = close(std::move(e)); !r) return std::unexpected(std::move(r.error()));
          break;
        }
        case Token::Kind::End:
          // An end tag closes the innermost open element without its name being compared; one that
          // comes with nothing open is ignored.
          if (!open.empty()) {
            if (auto r = close_top(); !r) return std::unexpected(std::move(r.error()));
          }
          break;
        case Token::Kind::Text:
          if (!open.empty()) {
            if (auto r = append_text(open.back().text, t->body, valid, t->offset, &kept_ref); !r)
              return std::unexpected(std::move(r.error()));
          } else if (!valid) {
            if (auto bad = utf8::first_invalid(t->body)) return std::unexpected(decode_error(t->offset + *bad));
          }
          break;
        case Token::Kind::CData:
          if (!open.empty()) {
            // CDATA bypasses append_text, so ampersands stay literal and line ends are not
            // normalised.
            if (valid || !utf8::first_invalid(t->body)) open.back().text += t->body;
            else open.back().text += utf8::lossy(t->body);
          }
          break;
        case Token::Kind::Doctype: break;  // a lenient tokenizer never reports one
        case Token::Kind::End_of_input:
          // Elements still open at the end are closed as if their end tags had come, so streamed
          // ones still reach the callback.
          while (!open.empty()) {
            if (auto r = close_top(); !r) return std::unexpected(std::move(r.error()));
          }
          if (dropped > 0 && options.report) {
            std::string line;
            if (!options.part.empty()) {
              line += options.part;
              line += ": ";
            }
            line += "elements past the " + std::to_string(options.max_children) +
                    "th child of one element were skipped";
            options.report->warn(std::move(line));
          }
          if (kept_ref && options.report) options.report->warn(kKeptEntityWarning);
          if (!root) return std::unexpected(IoError::xml("no root element"));
          return std::move(*root);
      }
    }
  }
};

}  // namespace

namespace {

std::expected<El, IoError> build(std::span<const std::uint8_t> bytes, std::span<const std::string_view> stream,
                                 Callback callback, RawReader* raw, const Options& options) {
  // `owned` must outlive run(), since `text` may point into it.
  std::string owned;
  std::string_view text = to_utf8(bytes, owned);
  Builder b{stream, callback, raw, options, false, {}, {}, {}, 0, 0, {}, {}};
  return b.run(text);
}

}  // namespace

std::expected<El, IoError> parse_streaming(std::span<const std::uint8_t> bytes, std::span<const std::string_view> stream,
                                           Callback callback, const Options& options) {
  return build(bytes, stream, callback, nullptr, options);
}

std::expected<El, IoError> parse_streaming(std::span<const std::uint8_t> bytes, std::span<const std::string_view> stream,
                                           Callback callback, RawReader raw, const Options& options) {
  return build(bytes, stream, callback, &raw, options);
}

std::expected<El, IoError> parse(std::span<const std::uint8_t> bytes, const Options& options) {
  // With an empty stream list close() does not reach the callback, so the whole tree is returned.
  auto never = [](const El&) -> std::expected<void, IoError> { return {}; };
  return parse_streaming(bytes, {}, never, options);
}

std::expected<El, IoError> parse(std::string_view text, const Options& options) {
  return parse(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), options);
}

// ---- queries ----

std::optional<std::string_view> El::attr(std::string_view n) const noexcept {
  // Names are stored without prefix, so `n` must not carry one. The returned view is valid only
  // while the attribute is unchanged.
  for (const auto& [k, v] : attrs)
    if (k == n) return std::string_view(v);
  return std::nullopt;
}

namespace {

std::optional<std::string_view> trimmed(const El& e, std::string_view n) noexcept {
  auto v = e.attr(n);
  if (!v) return std::nullopt;
  return core::text::trim(*v);
}

bool all_digits(std::string_view s) noexcept {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<double> El::attr_f64(std::string_view n) const noexcept {
  auto v = trimmed(*this, n);
  if (!v) return std::nullopt;
  return parse_f64(*v);
}

std::optional<std::uint32_t> parse_index(std::string_view s) noexcept {
  s = core::text::trim(s);
  // from_chars takes no leading plus, so one is removed. A minus, trailing characters or a value
  // above 4294967295 give none.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> parse_f64(std::string_view s) noexcept {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Syntax: digits [. digits] [e [sign] digits], at least one mantissa digit.
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
  std::size_t int_end = i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
  }
  // Checking the syntax by hand keeps out "inf" and "nan", which from_chars would accept. "5." and
  // ".5" pass, "." does not.
  if (int_digits + frac_digits == 0) return std::nullopt;
  std::size_t mant_end = i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (!all_digits(s.substr(j))) return std::nullopt;
    i = s.size();
  }
  if (i != s.size()) return std::nullopt;
  double x = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
  if (ec == std::errc::result_out_of_range) {
    // Tell an underflow (reads as zero) from an overflow (none).
    long exp10 = 0;
    if (mant_end < s.size()) {
      std::string_view e = s.substr(mant_end + 1);
      bool eneg = !e.empty() && e[0] == '-';
      if (!e.empty() && (e[0] == '+' || e[0] == '-')) e.remove_prefix(1);
      long ev = 0;
      for (char c : e) ev = std::min(ev * 10 + (c - '0'), 100000L);
      exp10 = eneg ? -ev : ev;
    }
    // mag places the first non-zero digit relative to the decimal point: 2 for "12.5", -1 for
    // "0.05". Its sum with the exponent separates the two cases: "1e-400" gives 1 - 400 = -399 and
    // reads as zero, "1e400" gives 401 and yields none.
    std::size_t lead = s.find_first_not_of("0.");
    long mag = lead == std::string_view::npos || lead >= mant_end ? -1
               : lead < int_end                                   ? static_cast<long>(int_end - lead)
                                                                  : -static_cast<long>(lead - int_end - 1);
    if (exp10 + mag < 0) return neg ? -0.0 : 0.0;
    return std::nullopt;
  }
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(x)) return std::nullopt;
  return neg ? -x : x;
}

std::optional<std::int64_t> El::attr_i64(std::string_view n) const noexcept {
  auto v = trimmed(*this, n);
  if (!v) return std::nullopt;
  std::string_view s = *v;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  std::string_view digits = !s.empty() && s[0] == '-' ? s.substr(1) : s;
  // Rejects an empty value and a lone minus; a number outside 64 bits is caught by ec below.
  if (!all_digits(digits)) return std::nullopt;
  std::int64_t x = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return x;
}

std::optional<std::uint32_t> El::attr_u32(std::string_view n) const noexcept {
  auto v = attr(n);
  return v ? parse_index(*v) : std::nullopt;
}

std::optional<bool> parse_bool(std::string_view text) noexcept {
  const std::string_view v = core::text::trim(text);
  if (v == "1" || v == "t" || v == "true" || v == "on") return true;
  if (v == "0" || v == "f" || v == "false" || v == "off") return false;
  return std::nullopt;
}

std::optional<bool> El::attr_bool(std::string_view n) const noexcept {
  auto v = attr(n);
  return v ? parse_bool(*v) : std::nullopt;
}

// Looks at direct children only and returns the first match. The pointer leads into `children`, so
// changing that vector can invalidate it.
const El* El::child(std::string_view n) const noexcept {
  for (const auto& c : children)
    if (c.name == n) return &c;
  return nullptr;
}

// Takes the first match at each level without going back: if the first "a" has no "b", the result
// is null even when a second "a" has one. An empty list gives the element itself.
const El* El::path(std::initializer_list<std::string_view> names) const noexcept {
  const El* e = this;
  for (auto n : names) {
    e = e->child(n);
    if (!e) return nullptr;
  }
  return e;
}

std::optional<std::string_view> El::child_val(std::string_view n) const noexcept {
  const El* c = child(n);
  return c ? c->attr("val") : std::nullopt;
}

// ---- text helpers ----

namespace {

// Length of U+FFFE or U+FFFF at s[i] (3), else 0.
inline std::size_t non_char_at(std::string_view s, std::size_t i) noexcept {
  return (static_cast<unsigned char>(s[i]) == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
          (static_cast<unsigned char>(s[i + 2]) == 0xBE || static_cast<unsigned char>(s[i + 2]) == 0xBF))
             ? 3
             : 0;
}

template <bool Attr>
void append_escaped(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size());
  // `run` is the start of the stretch not yet copied; it is flushed before a replaced or dropped
  // character. For "a<b" that appends "a", then the reference, and "b" after the loop.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::string_view rep;
    std::size_t skip = 0;
    switch (c) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"':
        if (Attr) rep = "&quot;";
        break;
      case '\t':
        // Attributes need references for tabs and line breaks, because a reader turns raw ones
        // into spaces. In text they pass through as they are.
        if (Attr) rep = "&#9;";
        break;
      case '\n':
        if (Attr) rep = "&#10;";
        break;
      case '\r':
        if (Attr) rep = "&#13;";
        break;
      default:
        // The remaining control characters, U+FFFE and U+FFFF are not allowed in XML 1.0 even as
        // references, so they are left out.
        if (c < 0x20) skip = 1;
        else if (c == 0xEF) skip = non_char_at(s, i);
    }
    if (rep.empty() && skip == 0) continue;
    out.append(s.data() + run, i - run);
    out += rep;
    if (skip) i += skip - 1;
    run = i + 1;
  }
  out.append(s.data() + run, s.size() - run);
}

bool is_hex(char c) noexcept { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Whether s[i..] is "_x" + four hex digits + "_" naming a non-surrogate.
std::optional<char32_t> xescape_at(std::string_view s, std::size_t i) noexcept {
  if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return std::nullopt;
  for (std::size_t k = 2; k < 6; ++k)
    if (!is_hex(s[i + k])) return std::nullopt;
  unsigned cp = 0;
  std::from_chars(s.data() + i + 2, s.data() + i + 6, cp, 16);
  if (cp >= 0xD800 && cp <= 0xDFFF) return std::nullopt;
  return static_cast<char32_t>(cp);
}

}  // namespace

void append_esc(std::string& out, std::string_view text) { append_escaped<false>(out, text); }
void append_esc_attr(std::string& out, std::string_view text) { append_escaped<true>(out, text); }

std::string esc(std::string_view text) {
  std::string out;
  append_esc(out, text);
  return out;
}

std::string esc_attr(std::string_view text) {
  std::string out;
  append_esc_attr(out, text);
  return out;
}

// `p` must have room for kNumMax bytes; the result is the end of what was written, with no
// terminating zero. to_chars without a precision gives the shortest digits that read back as the
// same value. Infinity and NaN are written as "0".
char* write_num(char* p, double v) noexcept {
  char* const end = p + kNumMax;
  if (!std::isfinite(v)) {
    *p++ = '0';
    return p;
  }
  if (v == std::trunc(v) && std::fabs(v) < 1e15) return std::to_chars(p, end, static_cast<long long>(v)).ptr;
  double a = std::fabs(v);
  if (a >= 1e-4 && a < 1e16) {
    p = std::to_chars(p, end, v, std::chars_format::fixed).ptr;
    // Smaller whole numbers have already returned above, so this applies from 1e15 on, which is
    // written "1000000000000000.0".
    if (v == std::trunc(v)) {
      *p++ = '.';
      *p++ = '0';
    }
    return p;
  }
  // to_chars writes a small "e" and a signed exponent of at least two digits. The plus and leading
  // zeros are removed: 1e-07 becomes 1E-7 and 1e+20 becomes 1E20.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, r.ptr - buf);
  const std::size_t e = std::min(s.find('e'), s.size());
  std::memcpy(p, buf, e);
  p += e;
  *p++ = 'E';
  std::string_view ex = s.substr(std::min(e + 1, s.size()));
  if (ex.empty()) return p;
  if (ex[0] == '-') *p++ = '-';
  if (ex[0] == '+' || ex[0] == '-') ex.remove_prefix(1);
  while (ex.size() > 1 && ex[0] == '0') ex.remove_prefix(1);
  std::memcpy(p, ex.data(), ex.size());
  return p + ex.size();
}

void append_num(std::string& out, double v) {
  char buf[kNumMax];
  out.append(buf, write_num(buf, v));
}

std::string num(double value) {
  std::string out;
  append_num(out, value);
  return out;
}

std::string t_el(std::string_view text) {
  std::string body;
  // Encoding must come before escaping: append_esc drops control characters, so encode_xstring has
  // to turn them into plain text such as "_x0001_" first.
  append_esc(body, encode_xstring(text));
  auto edge = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
  bool preserve = !text.empty() && (edge(text.front()) || edge(text.back()) || text.find('\n') != std::string_view::npos);
  std::string out = preserve ? "<t xml:space=\"preserve\">" : "<t>";
  out += body;
  out += "</t>";
  return out;
}

std::string rich_text(const El& item) {
  std::string out;
  for (const auto& c : item.children) {
    if (c.name == "t") {
      out += c.text;
    } else if (c.name == "r") {
      for (const auto& t : c.kids("t")) out += t.text;
    }
  }
  // Runs are joined before decoding, so an escape is recognised even when it is split between two
  // runs.
  if (out.find("_x") == std::string::npos) return out;
  return decode_xstring(out);
}

std::string decode_xstring(std::string_view s) {
  if (s.find("_x") == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '_') {
      // A decoded character is not examined again: in "_x005F_x0041_" the first seven bytes give
      // "_", then "x0041_" is copied, and the result is the literal "_x0041_".
      if (auto cp = xescape_at(s, i)) {
        core::text::append_utf8(out, *cp);
        i += 7;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

std::string encode_xstring(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // An underscore that would start an escape is itself escaped, so "_x0041_" becomes
      // "_x005F_x0041_" and decodes back to what it was. Other underscores stay as they are.
      if (c == '_' && xescape_at(s, i)) {
        out += "_x005F_";
      } else if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
        // A raw carriage return would come back as a line feed: XML normalises line ends.
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += "_x00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
        out += '_';
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    std::size_t start = i;
    // next_cp moves i past the character, so the bytes from `start` to i are the original ones and
    // can be copied unchanged.
    char32_t cp = core::text::next_cp(s, i);
    if ((cp >= 0x80 && cp <= 0x9F) || cp == 0xFFFE || cp == 0xFFFF) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "_x%04X_", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out.append(s.data() + start, i - start);
    }
  }
  return out;
}

}  // namespace xlsx::xml
