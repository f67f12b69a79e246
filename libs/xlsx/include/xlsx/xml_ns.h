#pragma once
// A strict, namespace-aware pull reader over the tokenizer in its strict mode, for the
// readers that match elements by namespace URI (OpenDocument content, the package
// metadata of binary workbooks). Prefixes are resolved through the declarations in
// scope, end tags must match, attributes must be well formed and unique, references are
// reported apart from text, and a document type declaration is reported (never read).
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/error.h"
#include "xlsx/xml.h"

namespace xlsx::xml {

inline constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kXmlnsNs = "http://www.w3.org/2000/xmlns/";

// One attribute of the last start tag. Unprefixed attributes are in no namespace.
struct NsAttr {
  std::string_view qname;
  std::string_view local;
  std::string_view ns;   // the URI its prefix resolves to; empty for none
  std::string_view raw;  // between the quotes, references not replaced
};

class NsReader {
 public:
  enum class Kind : std::uint8_t { Start, Empty, End, Text, CData, Ref, Doctype, Eof };
  struct Event {
    Kind kind = Kind::Eof;
    std::string_view ns;     // Start, Empty, End: the element's namespace URI (empty: none)
    std::string_view local;  // Start, Empty, End: local name; Ref: the reference's name ("amp", "#65")
    std::string_view text;   // Text: character data without references (line ends as written); CData
    std::size_t offset = 0;
  };

  // The text must outlive the reader; `valid`: already checked as UTF-8.
  explicit NsReader(std::string_view text);
  // Bytes as a part holds them: byte-order marks and UTF-16 are turned into UTF-8 first.
  static std::expected<NsReader, IoError> over(std::span<const std::uint8_t> bytes, std::string& owned);

  std::expected<Event, IoError> next();
  // Attributes of the last Start or Empty event, in document order.
  std::span<const NsAttr> attrs() const noexcept { return attrs_; }
  // Elements open after the last event (an Empty one counts as open only until the next call).
  std::size_t depth() const noexcept { return open_.size(); }

 private:
  struct Binding {
    std::string_view prefix;  // empty: the default namespace
    std::string uri;
    std::size_t depth;  // of the element that declared it
  };
  struct Slot {
    std::string_view prefix;
    std::string_view uri;
    std::uint64_t gen = 0;
  };
  std::expected<std::string_view, IoError> resolve(std::string_view prefix, std::size_t at);
  std::expected<Event, IoError> start(const Token& t, bool empty);
  void pop_bindings();

  Tokenizer tk_;
  std::vector<std::string_view> open_;  // qualified names
  std::deque<Binding> bindings_;
  std::vector<NsAttr> attrs_;
  std::array<Slot, 64> cache_{};
  std::uint64_t gen_ = 1;
  bool close_empty_ = false;  // the last event was an Empty element still counted as open
  // A text token being handed out in pieces around its references.
  std::string_view pending_;
  std::size_t pending_at_ = 0;
};

// The character a reference stands for: the five predefined entities and character
// references ("#65", "#x41") of characters XML allows; none for anything else.
std::optional<char32_t> predefined_ref(std::string_view name) noexcept;

// An attribute value with references replaced and white space normalised as XML 1.0
// does for undeclared attributes. Fails for an unknown entity or a malformed reference.
std::expected<void, IoError> unescape_attr(std::string_view raw, std::string& out);

}  // namespace xlsx::xml
