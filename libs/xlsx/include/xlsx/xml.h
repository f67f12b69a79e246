#pragma once
// The XML element tree every OOXML reader walks, the pull tokenizer beneath it, and the
// text helpers every writer goes through. No DTD is read and no declared entity is
// ever expanded; only the five predefined entities and character references are.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formula/ast.h"
#include "xlsx/error.h"

namespace xlsx::xml {

// One element: local name, attributes in document order (namespace declarations left
// out, names without prefix), children in order and the character data directly inside.
struct El {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<El> children;
  std::string text;

  std::optional<std::string_view> attr(std::string_view name) const noexcept;
  std::optional<double> attr_f64(std::string_view name) const noexcept;
  std::optional<std::int64_t> attr_i64(std::string_view name) const noexcept;
  std::optional<std::uint32_t> attr_u32(std::string_view name) const noexcept;
  std::optional<bool> attr_bool(std::string_view name) const noexcept;
  const El* child(std::string_view name) const noexcept;
  // The children of that name, in document order.
  auto kids(std::string_view name) const {
    return children | std::views::filter([name](const El& e) { return e.name == name; });
  }
  // The first child of each name in turn; the element itself for an empty list.
  const El* path(std::initializer_list<std::string_view> names) const noexcept;
  // The `val` attribute of the first child of that name.
  std::optional<std::string_view> child_val(std::string_view name) const noexcept;

  friend bool operator==(const El&, const El&) = default;
};

// Deepest nesting of open elements.
inline constexpr std::size_t kMaxDepth = 256;
// Children kept under one element; later ones are dropped (and reported) so that one
// hostile list cannot grow memory past what a reader can use.
inline constexpr std::size_t kMaxChildren = 1u << 20;
// Memory one tree may take: a part of a few hundred kilobytes packed can describe
// gigabytes of elements, so the tree is refused past this, counted as it is built.
inline constexpr std::size_t kMaxTreeBytes = std::size_t{256} << 20;

// A streamed element lives only for the call: its storage is reused for the next one.
using Callback = formula::ast::FnRef<std::expected<void, IoError>(const El&)>;

struct Options {
  std::size_t max_children = kMaxChildren;
  ReadReport* report = nullptr;  // told once when children were dropped
  std::string_view part;         // the part named in that line and in the refusal
  std::size_t max_tree_bytes = kMaxTreeBytes;
};

// Parses a part; elements named in `stream` (below the document element) are handed to
// the callback as they close instead of being attached to their parent.
std::expected<El, IoError> parse_streaming(std::span<const std::uint8_t> bytes, std::span<const std::string_view> stream,
                                           Callback callback, const Options& options = {});
std::expected<El, IoError> parse(std::span<const std::uint8_t> bytes, const Options& options = {});
std::expected<El, IoError> parse(std::string_view text, const Options& options = {});

// The bytes of a part as UTF-8: byte-order marks and UTF-16 recognised, nothing else
// checked. `owned` is filled only when the text had to be transcoded.
std::string_view to_utf8(std::span<const std::uint8_t> bytes, std::string& owned);

// One event of the pull tokenizer; views point into the tokenized text.
struct Token {
  // Doctype comes only from a strict tokenizer, which reports the declaration instead of
  // passing over it.
  enum class Kind : std::uint8_t { Start, Empty, End, Text, CData, End_of_input, Doctype };
  Kind kind = Kind::End_of_input;
  std::string_view name;   // qualified name (Start, Empty, End)
  std::string_view body;   // raw attribute text (Start, Empty) or raw character data (Text, CData)
  std::size_t offset = 0;  // byte position of the event
};

// Raw attributes of a start tag, in order; malformed ones are skipped.
struct RawAttr {
  std::string_view name;
  std::string_view value;  // between the quotes, references not yet replaced
};

// A lenient pull tokenizer: markup declarations, comments and processing instructions
// are passed over; syntax errors are "{} at byte {}" details. A strict one reports a
// document type declaration as a token, so that a reader can refuse it.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text, bool strict = false) noexcept : s_(text), strict_(strict) {}
  std::expected<Token, IoError> next();
  std::size_t position() const noexcept { return pos_; }
  // For readers that step over markup they recognise themselves.
  std::string_view text() const noexcept { return s_; }
  void seek(std::size_t pos) noexcept { pos_ = pos; }

  // Calls `f(RawAttr)` for each well-formed attribute of a tag body.
  template <class F>
  static void attributes(std::string_view body, F&& f);

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
  bool strict_ = false;
};

// Reads a streamed element straight from the tokens instead of building it: called with
// its start tag and a tokenizer just past it. True: the element was consumed through its
// end tag and the parse resumes there; false: it is built and handed to the callback as
// usual (the tokenizer is rewound). Called only on text known to be UTF-8.
using RawReader = formula::ast::FnRef<bool(const Token& start, Tokenizer& tk)>;
std::expected<El, IoError> parse_streaming(std::span<const std::uint8_t> bytes, std::span<const std::string_view> stream,
                                           Callback callback, RawReader raw, const Options& options = {});

// What the tree makes of UTF-8 text: character data with line ends normalised and
// references replaced; an element's local name and attributes from its start tag.
// True when a reference to an undeclared entity ("&name;") was kept as written.
bool append_char_data(std::string& out, std::string_view raw);

// The report line of a part whose text kept such references (the same line for every
// part, so a file reports it once).
inline constexpr std::string_view kKeptEntityWarning =
    "entity references other than the five of XML (such as &nbsp;) are not expanded; they were kept as written";
std::string_view local_name(std::string_view qualified) noexcept;
void start_element(const Token& tag, El& e);

// Decimal floating-point text (sign, digits, fraction, exponent; no blanks); none when
// malformed or not finite.
std::optional<double> parse_f64(std::string_view text) noexcept;
// An unsigned 32-bit decimal as links and indexes are written: blanks around, an
// optional "+", then digits only.
std::optional<std::uint32_t> parse_index(std::string_view text) noexcept;
// A boolean as attributes write it ("1", "t", "true", "on" and their opposites), blanks
// around allowed.
std::optional<bool> parse_bool(std::string_view text) noexcept;

// Text helpers.
std::string esc(std::string_view text);
std::string esc_attr(std::string_view text);
void append_esc(std::string& out, std::string_view text);
void append_esc_attr(std::string& out, std::string_view text);
std::string num(double value);
void append_num(std::string& out, double value);
// The same text written at `p` (at most kNumMax bytes); returns the end.
inline constexpr std::size_t kNumMax = 48;
char* write_num(char* p, double value) noexcept;
std::string t_el(std::string_view text);
std::string rich_text(const El& item);
std::string decode_xstring(std::string_view text);
std::string encode_xstring(std::string_view text);

// --- implementation of the attribute scan ---
namespace detail {
inline bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
}  // namespace detail

template <class F>
void Tokenizer::attributes(std::string_view body, F&& f) {
  std::size_t i = 0;
  const std::size_t n = body.size();
  while (i < n) {
    while (i < n && detail::is_space(body[i])) ++i;
    if (i >= n) break;
    std::size_t name_start = i;
    while (i < n && !detail::is_space(body[i]) && body[i] != '=' && body[i] != '"' && body[i] != '\'') ++i;
    std::string_view name = body.substr(name_start, i - name_start);
    while (i < n && detail::is_space(body[i])) ++i;
    if (i >= n || body[i] != '=' || name.empty()) {
      // Malformed: skip to the next blank outside quotes.
      while (i < n && !detail::is_space(body[i])) {
        if (body[i] == '"' || body[i] == '\'') {
          auto close = body.find(body[i], i + 1);
          i = close == std::string_view::npos ? n : close + 1;
        } else {
          ++i;
        }
      }
      continue;
    }
    ++i;
    while (i < n && detail::is_space(body[i])) ++i;
    if (i >= n) break;
    char q = body[i];
    if (q != '"' && q != '\'') {
      while (i < n && !detail::is_space(body[i])) ++i;
      continue;
    }
    auto close = body.find(q, i + 1);
    if (close == std::string_view::npos) break;
    f(RawAttr{name, body.substr(i + 1, close - i - 1)});
    i = close + 1;
  }
}

}  // namespace xlsx::xml
