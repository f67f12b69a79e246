/*
 * Compiles a regular expression into a small instruction program and runs it over UTF-8 text
 * without backtracking. The parser turns the pattern into a tree of nodes and stores character
 * classes, group names and the group count straight in the Program; the compiler then walks the
 * tree and appends instructions that refer to those classes by index. A search moves through the
 * subject one code point at a time, carrying a priority-ordered list of threads, each with its own
 * capture slots. Constructs this scheme does not support, such as back-references, look-around and
 * possessive repetition, make compilation fail.
 */
#include "regex_vm.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>

#include "core/text.h"

namespace functions::regex_vm {

// Types of the compiled program (named, so that Program below can hold them).
namespace program_code {


// Marks a capture slot that has not been written; as the largest size_t it cannot be a real byte
// offset.
constexpr std::size_t kUnset = std::numeric_limits<std::size_t>::max();
// Stands for "no upper limit" in a repetition. Written counts are capped well below it, so digits
// in a pattern cannot produce it by accident.
constexpr std::uint32_t kInfinite = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kMaxRepeat = 65535;
constexpr std::uint32_t kMaxNameLength = 32;

// ---- characters ----------------------------------------------------------------

inline char32_t fold(char32_t c) { return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)); }

// \w: letters, numbers, non-spacing marks and connector punctuation (the underscore).
inline bool is_word(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_MN_MASK | U_GC_PC_MASK)) != 0;
}
// Decimal digits of every script count, so \d also accepts Arabic-Indic digits, not just 0 to 9.
inline bool is_digit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }
inline bool is_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }
inline bool is_vspace(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
inline bool is_hspace(char32_t c) {
  // U+180E is listed by hand because current Unicode data classes it as a format character, not as
  // a space separator.
  return c == 0x09 || c == 0x180E || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// The code point that ends just before byte `pos`, or nothing at the start.
inline std::optional<char32_t> char_before(std::string_view s, std::size_t pos) {
  // A position at the start has no neighbour, which the word-boundary test treats as a non-word
  // character.
  if (pos == 0) return std::nullopt;
  std::size_t b = pos - 1;
  // Steps back over at most three continuation bytes, the most a UTF-8 sequence can have. For a
  // two-byte character ending at pos 2, b goes from 1 to 0 and decoding from there ends at 2
  // again.
  for (std::size_t k = 0; k < 3 && b > 0 && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80; ++k) --b;
  std::size_t i = b;
  char32_t c = core::text::next_cp(s, i);
  if (i != pos) {  // a malformed tail: its last byte stands alone
    i = pos - 1;
    c = core::text::next_cp(s, i);
  }
  return c;
}

// ---- classes -------------------------------------------------------------------

enum class Builtin : std::uint8_t {
  Digit, Word, Space, HSpace, VSpace, Newline, GcMask, Script, Any,
  Xdigit, Ascii, Punct, Cntrl, Print, Graph, Blank, Upper, Lower, Alpha, Alnum,
};

struct ClassItem {
  Builtin kind;
  bool negated;
  std::uint32_t value;  // a category mask or a script code
};

inline bool builtin_has(const ClassItem& it, char32_t c) {
  const auto u = static_cast<UChar32>(c);
  bool in = false;
  switch (it.kind) {
    case Builtin::Digit: in = is_digit(c); break;
    case Builtin::Word: in = is_word(c); break;
    case Builtin::Space: in = is_space(c); break;
    case Builtin::HSpace: in = is_hspace(c); break;
    case Builtin::VSpace: in = is_vspace(c); break;
    case Builtin::Newline: in = c == '\n'; break;
    case Builtin::GcMask: in = (U_GET_GC_MASK(u) & it.value) != 0; break;
    // uscript_hasScript also consults the script extensions, so a character shared between scripts
    // can match more than one of them.
    case Builtin::Script: in = uscript_hasScript(u, static_cast<UScriptCode>(it.value)) != 0; break;
    case Builtin::Any: in = true; break;
    // ASCII only, unlike digit and alnum in this switch, which accept digits of other scripts.
    case Builtin::Xdigit: in = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); break;
    case Builtin::Ascii: in = c < 0x80; break;
    case Builtin::Punct: in = u_ispunct(u) != 0; break;
    case Builtin::Cntrl: in = u_iscntrl(u) != 0; break;
    case Builtin::Print: in = u_isprint(u) != 0; break;
    case Builtin::Graph: in = u_isgraph(u) != 0; break;
    case Builtin::Blank: in = u_isblank(u) != 0; break;
    case Builtin::Upper: in = u_isUUppercase(u) != 0; break;
    case Builtin::Lower: in = u_isULowercase(u) != 0; break;
    case Builtin::Alpha: in = u_isUAlphabetic(u) != 0; break;
    case Builtin::Alnum: in = u_isUAlphabetic(u) != 0 || is_digit(c); break;
  }
  // The item's own negation, as in \D or [:^alpha:], is applied here. It is separate from the
  // negation of the whole class in CharClass::matches.
  return in != it.negated;
}

struct CharClass {
  std::vector<std::pair<char32_t, char32_t>> ranges;
  std::vector<ClassItem> items;
  bool negated = false;
  bool ci = false;

  // Plain membership: neither the case flag nor the class negation is considered here, so that
  // matches() can call it once per case variant.
  bool has(char32_t c) const {
    for (const auto& [lo, hi] : ranges)
      if (c >= lo && c <= hi) return true;
    for (const auto& it : items)
      if (builtin_has(it, c)) return true;
    return false;
  }
  bool matches(char32_t c) const {
    bool in = has(c);
    // The class itself is stored unfolded, so the subject character is tried in its folded, lower,
    // upper and title forms, each a single code point. [k] with the flag on therefore accepts K.
    if (!in && ci) {
      const auto u = static_cast<UChar32>(c);
      for (UChar32 v : {u_foldCase(u, U_FOLD_CASE_DEFAULT), u_tolower(u), u_toupper(u), u_totitle(u)})
        if (v != u && has(static_cast<char32_t>(v))) {
          in = true;
          break;
        }
    }
    // Negation comes last, after the case variants. For [^a] ignoring case, 'A' is found through
    // its variant 'a' and so is refused; negating earlier would let it through.
    return in != negated;
  }
};

enum class AssertKind : std::uint8_t { TextBegin, LineBegin, TextEnd, EndOrFinalNewline, LineEnd, WordB, NotWordB };

// ---- program -------------------------------------------------------------------

enum class Op : std::uint8_t { Char, CharCI, Any, AnyButNewline, Class, Assert, Save, Split, Jmp, Match };

struct Inst {
  Op op;
  AssertKind assertion = AssertKind::TextBegin;
  // A Split uses both: x is the branch with the higher priority and y the other one. A Jmp uses x
  // alone.
  std::uint32_t x = 0, y = 0;  // jump targets; Save: slot; Class: index
  char32_t c = 0;
};

}  // namespace program_code

// The finished product of a compilation. The machine holds it by const reference and keeps its own
// working state, so a search does not change it.
class Program {
 public:
  std::vector<program_code::Inst> insts;
  std::vector<program_code::CharClass> classes;
  // Group names with their capture numbers, in pattern order; the parser refuses duplicates, so a
  // name has one number.
  std::vector<std::pair<std::string, std::uint32_t>> names;
  // Capturing groups, not counting the whole match, which is group 0. A program thus needs 2 *
  // (groups + 1) capture slots.
  std::uint32_t groups = 0;
};

namespace {
namespace vm_detail {

using namespace program_code;

// ---- syntax tree ---------------------------------------------------------------

struct Node {
  // The kind decides which fields below are meaningful: Repeat uses min, max and greedy with one
  // child, Group uses index with one child, Concat and Alt use just their children.
  enum class Kind : std::uint8_t { Empty, Char, Class, Any, Assert, Group, Concat, Alt, Repeat } kind = Kind::Empty;
  char32_t c = 0;
  bool ci = false;
  bool dotall = false;
  bool greedy = true;
  AssertKind assertion = AssertKind::TextBegin;
  std::uint32_t index = 0;  // class index, or capture number (0: none)
  std::uint32_t min = 0, max = 0;
  std::vector<Node> kids;
};

Node leaf(Node::Kind k) {
  Node n;
  n.kind = k;
  return n;
}

struct Flags {
  // i ignores case, m lets ^ and $ match at line breaks, s lets the dot take a newline, and x
  // skips blanks and # comments in the pattern. They act while parsing and are recorded in the
  // nodes, so the machine never sees them.
  bool i = false, m = false, s = false, x = false;
};

// ---- parser --------------------------------------------------------------------

class Parser {
 public:
  Parser(std::string_view p, bool ci, const Limits& limits, Program& prog) : p_(p), limits_(limits), prog_(prog) {
    flags_.i = ci;
  }

  // Leftover input is an error too: alternation() stops at a ')' that closes nothing, so "a)b"
  // ends with the cursor at 1 and is refused.
  std::optional<Node> parse() {
    Node n = alternation();
    if (failed_ || i_ != p_.size()) return std::nullopt;
    return n;
  }

 private:
  std::string_view p_;
  std::size_t i_ = 0;
  Flags flags_;
  std::uint32_t depth_ = 0;
  bool failed_ = false;
  const Limits& limits_;
  // Classes, names and the group count are written here during parsing, so a failed parse leaves
  // them half filled and the Program must be dropped.
  Program& prog_;

  bool at_end() const { return i_ >= p_.size(); }
  // Past the end this gives NUL, which a pattern may also contain. Code that must tell the two
  // apart asks at_end() as well.
  char peek(std::size_t k = 0) const { return i_ + k < p_.size() ? p_[i_ + k] : '\0'; }
  bool starts(std::string_view s) const { return p_.substr(i_, s.size()) == s; }
  char32_t take_cp() { return core::text::next_cp(p_, i_); }
  // Moving the cursor to the end makes the parsing loops stop by themselves. The returned node is
  // a dummy, and in an optional it still counts as a value, so callers must look at failed_ before
  // using it.
  Node fail() {
    failed_ = true;
    i_ = p_.size();
    return Node{};
  }

  void skip_extended() {
    // Runs before an atom and between an atom and its quantifier, so with x on "a +" means "a+".
    // The class parser does not call it, which keeps blanks inside [...] literal.
    if (!flags_.x) return;
    while (!at_end()) {
      char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++i_;
      } else if (c == '#') {
        while (!at_end() && peek() != '\n') ++i_;
      } else {
        break;
      }
    }
  }

  // Lowest precedence level. An empty alternative is valid: "a|" yields two children, the second a
  // Concat without children that matches the empty string.
  Node alternation() {
    std::vector<Node> alts;
    alts.push_back(sequence());
    while (!failed_ && peek() == '|' && !at_end()) {
      ++i_;
      alts.push_back(sequence());
    }
    if (alts.size() == 1) return std::move(alts[0]);
    Node n = leaf(Node::Kind::Alt);
    n.kids = std::move(alts);
    return n;
  }

  Node sequence() {
    Node seq = leaf(Node::Kind::Concat);
    while (!failed_) {
      skip_extended();
      // Neither character is consumed here: '|' belongs to alternation() and ')' to group(), or to
      // the leftover check in parse().
      if (at_end() || peek() == '|' || peek() == ')') break;
      std::optional<Node> atom_node = atom();
      if (failed_) break;
      // Nothing was added, so a quantifier that follows has no operand of its own and atom()
      // refuses it, as in "(?i)*".
      if (!atom_node) continue;  // a flag setting or comment
      Node a = std::move(*atom_node);
      skip_extended();
      if (auto q = quantifier()) {
        Node r = leaf(Node::Kind::Repeat);
        r.min = q->min;
        r.max = q->max;
        r.greedy = q->greedy;
        r.kids.push_back(std::move(a));
        a = std::move(r);
        // A second quantifier would nest repetitions without a group.
        skip_extended();
        const char n = peek();
        // "a**" and "a{2}{3}" are refused, but "a{2}{x" is not: braces() finds no valid count
        // there, so the second brace becomes a literal.
        if (!at_end() && (n == '*' || n == '+' || n == '?' || (n == '{' && braces()))) fail();
      }
      seq.kids.push_back(std::move(a));
    }
    if (seq.kids.size() == 1) return std::move(seq.kids[0]);
    return seq;
  }

  struct Quant {
    std::uint32_t min, max;
    bool greedy;
  };

  // A "{n}", "{n,}" or "{n,m}" at the cursor, without consuming it.
  std::optional<std::pair<Quant, std::size_t>> braces() const {
    std::size_t j = i_ + 1;
    auto number = [&](std::uint64_t& out) {
      std::size_t from = j;
      out = 0;
      while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') {
        // Capping at 2^30 on each digit keeps a long digit string from overflowing, and the value
        // is still far above kMaxRepeat, so quantifier() rejects it.
        out = std::min<std::uint64_t>(out * 10 + static_cast<unsigned>(p_[j] - '0'), 1u << 30);
        ++j;
      }
      return j > from;
    };
    std::uint64_t lo = 0, hi = 0;
    if (!number(lo)) return std::nullopt;
    hi = lo;
    if (j < p_.size() && p_[j] == ',') {
      ++j;
      // "{3,}" has no second number and becomes 3 to unlimited. "{,5}" already failed at the first
      // number and is read as literal text.
      if (!number(hi)) hi = kInfinite;
    }
    if (j >= p_.size() || p_[j] != '}') return std::nullopt;
    return std::pair{Quant{static_cast<std::uint32_t>(std::min<std::uint64_t>(lo, kInfinite - 1)),
                           static_cast<std::uint32_t>(std::min<std::uint64_t>(hi, kInfinite)), true},
                     j + 1};
  }

  // An empty result means either that there is no quantifier or that it was invalid; in the second
  // case fail() has been called and failed_ tells them apart.
  std::optional<Quant> quantifier() {
    Quant q{};
    char c = peek();
    if (at_end()) return std::nullopt;
    if (c == '*') {
      q = {0, kInfinite, true};
      ++i_;
    } else if (c == '+') {
      q = {1, kInfinite, true};
      ++i_;
    } else if (c == '?') {
      q = {0, 1, true};
      ++i_;
    } else if (c == '{') {
      auto b = braces();
      if (!b) return std::nullopt;
      q = b->first;
      i_ = b->second;
      // Counts are limited because the compiler writes out a copy of the body per repetition. A
      // reversed pair such as {3,2} is refused as well.
      if ((q.max != kInfinite && q.max > kMaxRepeat) || q.min > kMaxRepeat || q.min > q.max) {
        fail();
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
    if (peek() == '?' && !at_end()) {
      q.greedy = false;
      ++i_;
    } else if (peek() == '+' && !at_end()) {
      fail();  // possessive repetition needs backtracking control
      return std::nullopt;
    }
    return q;
  }

  // Returns no node when the construct matches nothing by itself, such as a comment or a flag
  // setting, and leaves the cursor after it.
  std::optional<Node> atom() {
    char c = peek();
    switch (c) {
      case '(': return group();
      case '[': return char_class();
      case '.': {
        ++i_;
        Node n = leaf(Node::Kind::Any);
        n.dotall = flags_.s;
        return n;
      }
      case '^': {
        ++i_;
        Node n = leaf(Node::Kind::Assert);
        n.assertion = flags_.m ? AssertKind::LineBegin : AssertKind::TextBegin;
        return n;
      }
      case '$': {
        ++i_;
        Node n = leaf(Node::Kind::Assert);
        n.assertion = flags_.m ? AssertKind::LineEnd : AssertKind::EndOrFinalNewline;
        return n;
      }
      case '\\': return escape();
      case '*':
      case '+':
      case '?': return fail();  // nothing to repeat
      case '{':
        // A brace that does not form a count is an ordinary character, so "{x" matches itself,
        // while "{2}" at the start has nothing to repeat.
        if (braces()) return fail();
        break;
      default: break;
    }
    return literal(take_cp());
  }

  Node literal(char32_t c) {
    Node n = leaf(Node::Kind::Char);
    n.ci = flags_.i;
    // The pattern character is folded once here and Machine::consumes folds the subject character,
    // so both sides compare in the same form. The folding maps one code point to one, so a sharp s
    // does not match "ss".
    n.c = n.ci ? fold(c) : c;
    return n;
  }

  Node class_node(CharClass cls) {
    // Classes cannot change flags inside themselves, so the flag read here is the one that was in
    // force when the class began.
    cls.ci = flags_.i;
    prog_.classes.push_back(std::move(cls));
    Node n = leaf(Node::Kind::Class);
    n.index = static_cast<std::uint32_t>(prog_.classes.size() - 1);
    return n;
  }

  // A group name: ASCII letters, digits and underscores, not starting with a digit.
  std::optional<std::string> group_name(char close) {
    std::size_t from = i_;
    while (!at_end() && (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_')) ++i_;
    std::string name(p_.substr(from, i_ - from));
    // The closing delimiter is checked before it is consumed, so a name with a foreign character
    // such as "a-b" fails here. A name of exactly 32 characters is still accepted.
    if (name.empty() || name.size() > kMaxNameLength || (name[0] >= '0' && name[0] <= '9') || peek() != close)
      return std::nullopt;
    ++i_;
    for (const auto& [n, k] : prog_.names)
      if (n == name) return std::nullopt;  // duplicate names are not allowed
    return name;
  }

  // Reads flag letters up to ')' or ':'; nothing when the letters are not known.
  std::optional<Flags> flag_letters(Flags f) {
    // Starts from the flags passed in and changes just the letters named: "(?i-s)" turns i on and
    // s off and leaves m and x alone. A second '-' is refused.
    bool on = true;
    while (!at_end() && peek() != ')' && peek() != ':') {
      char c = p_[i_++];
      switch (c) {
        case '-':
          if (!on) return std::nullopt;
          on = false;
          break;
        case 'i': f.i = on; break;
        case 'm': f.m = on; break;
        case 's': f.s = on; break;
        case 'x': f.x = on; break;
        default: return std::nullopt;
      }
    }
    if (at_end()) return std::nullopt;
    return f;
  }

  std::optional<Node> group() {
    ++i_;  // '('
    if (peek() == '*') return fail();  // verbs
    std::uint32_t capture = 0;
    std::optional<std::string> name;
    // Saved before any flag change and put back after the closing parenthesis, so a setting inside
    // ends with the group. In "(a(?i)b)c" the b ignores case and the c does not.
    Flags saved = flags_;
    if (peek() == '?') {
      ++i_;
      char c = peek();
      if (c == '#') {
        std::size_t close = p_.find(')', i_);
        if (close == std::string_view::npos) return fail();
        i_ = close + 1;
        return std::nullopt;
      }
      if (c == ':') {
        ++i_;
      } else if (c == '<' && (peek(1) == '=' || peek(1) == '!')) {
        return fail();  // look-behind
      } else if (c == '<' || c == '\'') {
        ++i_;
        name = group_name(c == '<' ? '>' : '\'');
        if (!name) return fail();
      } else if (c == 'P' && peek(1) == '<') {
        i_ += 2;
        name = group_name('>');
        if (!name) return fail();
      } else {
        // Flags for the rest of the enclosing group, or for a group of their own.
        auto f = flag_letters(flags_);
        // Look-ahead and atomic groups end here too, since '=', '!' and '>' are not flag letters.
        if (!f) return fail();
        if (peek() == ')') {
          ++i_;
          // Flags change without opening a group, so nothing is restored here; the enclosing group
          // does that when it closes.
          flags_ = *f;
          return std::nullopt;
        }
        ++i_;  // ':'
        flags_ = *f;
      }
    } else {
      // Numbered before the contents are parsed, so groups count by their opening parenthesis: in
      // "((a)b)" the outer one is 1 and the inner one 2.
      capture = ++prog_.groups;
    }
    if (name) {
      capture = ++prog_.groups;
      prog_.names.emplace_back(*name, capture);
    }
    // Each level recurses through alternation(), sequence(), atom() and group(), and the compiler
    // recurses over the resulting tree, so this limit bounds the stack use of both.
    if (++depth_ > limits_.max_nesting) return fail();
    Node inner = alternation();
    --depth_;
    flags_ = saved;
    if (failed_ || peek() != ')' || at_end()) return fail();
    ++i_;
    Node g = leaf(Node::Kind::Group);
    g.index = capture;
    g.kids.push_back(std::move(inner));
    return g;
  }

  // \p{Name}, \pL, \p{^Name}: a general category or a script.
  std::optional<ClassItem> property(bool negated) {
    std::string name;
    if (peek() == '{') {
      std::size_t close = p_.find('}', i_);
      if (close == std::string_view::npos) return std::nullopt;
      name = std::string(p_.substr(i_ + 1, close - i_ - 1));
      i_ = close + 1;
    } else if (!at_end()) {
      name = std::string(1, p_[i_++]);
    }
    if (!name.empty() && name[0] == '^') {
      // The caret flips whatever the caller passed, so \P{^L} means the same as \p{L}.
      negated = !negated;
      name.erase(0, 1);
    }
    if (name.empty()) return std::nullopt;
    if (name == "Any") return ClassItem{Builtin::Any, negated, 0};
    if (name == "L&" || name == "LC") return ClassItem{Builtin::GcMask, negated, U_GC_LC_MASK};
    // Categories are tried before scripts. The mask form of the property also knows groups such as
    // L, which covers all letter categories.
    int gc = u_getPropertyValueEnum(UCHAR_GENERAL_CATEGORY_MASK, name.c_str());
    if (gc != UCHAR_INVALID_CODE) return ClassItem{Builtin::GcMask, negated, static_cast<std::uint32_t>(gc)};
    int sc = u_getPropertyValueEnum(UCHAR_SCRIPT, name.c_str());
    if (sc != UCHAR_INVALID_CODE) return ClassItem{Builtin::Script, negated, static_cast<std::uint32_t>(sc)};
    return std::nullopt;
  }

  std::optional<std::uint32_t> hex_digits(std::size_t max_digits, bool braced) {
    std::uint32_t v = 0;
    std::size_t n = 0;
    while (!at_end() && n < max_digits && std::isxdigit(static_cast<unsigned char>(peek()))) {
      char h = p_[i_++];
      // Setting bit 0x20 turns an upper-case letter into lower case, so 'F' and 'f' both give 15.
      // "41" becomes 4 * 16 + 1 = 65.
      v = v * 16 + static_cast<std::uint32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
      if (v > 0x10FFFF) return std::nullopt;
      ++n;
    }
    // Without braces no digits are needed, so a bare \x stands for code point 0; \x{} is an error.
    if (braced && n == 0) return std::nullopt;
    return v;
  }

  // One escape after the backslash: a character, a class item or an assertion. In a
  // class \b is a backspace and assertions are not allowed.
  struct Escaped {
    // Char, Item and Assert fill the field of the same meaning, while Literal carries the whole
    // quoted run in text, which may be empty.
    enum class Kind : std::uint8_t { Char, Item, Assert, Literal };
    Kind kind = Kind::Char;
    char32_t c = 0;
    ClassItem item{};
    AssertKind assertion = AssertKind::TextBegin;
    std::string text;  // \Q...\E

    static Escaped of(Kind k) {
      Escaped x;
      x.kind = k;
      return x;
    }
  };

  // Enters with the cursor on the backslash and leaves it after the escape. An empty result means
  // the pattern is invalid, and the callers then call fail().
  std::optional<Escaped> read_escape(bool in_class) {
    ++i_;  // '\'
    if (at_end()) return std::nullopt;
    char32_t e = take_cp();
    auto chr = [](char32_t c) {
      Escaped x = Escaped::of(Escaped::Kind::Char);
      x.c = c;
      return x;
    };
    auto item = [](Builtin b, bool neg) {
      Escaped x = Escaped::of(Escaped::Kind::Item);
      x.item = ClassItem{b, neg, 0};
      return x;
    };
    auto assertion = [&](AssertKind k) -> std::optional<Escaped> {
      if (in_class) return std::nullopt;
      Escaped x = Escaped::of(Escaped::Kind::Assert);
      x.assertion = k;
      return x;
    };
    switch (e) {
      case 'd': return item(Builtin::Digit, false);
      case 'D': return item(Builtin::Digit, true);
      case 'w': return item(Builtin::Word, false);
      case 'W': return item(Builtin::Word, true);
      case 's': return item(Builtin::Space, false);
      case 'S': return item(Builtin::Space, true);
      case 'h': return item(Builtin::HSpace, false);
      case 'H': return item(Builtin::HSpace, true);
      case 'v': return item(Builtin::VSpace, false);
      case 'V': return item(Builtin::VSpace, true);
      case 'p':
      case 'P': {
        auto it = property(e == 'P');
        if (!it) return std::nullopt;
        Escaped x = Escaped::of(Escaped::Kind::Item);
        x.item = *it;
        return x;
      }
      case 'N':
        if (in_class) return std::nullopt;
        // Expressed as "not a newline", so it keeps that meaning even when the s flag lets the dot
        // match newlines.
        return item(Builtin::Newline, true);
      case 'b':
        if (in_class) return chr(0x08);
        return assertion(AssertKind::WordB);
      case 'B': return assertion(AssertKind::NotWordB);
      case 'A': return assertion(AssertKind::TextBegin);
      case 'z': return assertion(AssertKind::TextEnd);
      case 'Z': return assertion(AssertKind::EndOrFinalNewline);
      case 't': return chr('\t');
      case 'n': return chr('\n');
      case 'r': return chr('\r');
      case 'f': return chr('\f');
      case 'e': return chr(0x1B);
      case 'a': return chr(0x07);
      case '0': {
        std::uint32_t v = 0;
        // At most two octal digits after the zero are taken: \012 gives 1 * 8 + 2 = 10, a newline,
        // and in \0123 the 3 is a separate character.
        for (int k = 0; k < 2 && peek() >= '0' && peek() <= '7' && !at_end(); ++k) v = v * 8 + static_cast<std::uint32_t>(p_[i_++] - '0');
        return chr(v);
      }
      case 'o': {
        if (peek() != '{') return std::nullopt;
        ++i_;
        std::uint32_t v = 0;
        std::size_t n = 0;
        while (!at_end() && peek() >= '0' && peek() <= '7') {
          v = v * 8 + static_cast<std::uint32_t>(p_[i_++] - '0');
          // Checked after each digit, which also keeps v far from overflowing however many digits
          // follow.
          if (v > 0x10FFFF) return std::nullopt;
          ++n;
        }
        if (n == 0 || peek() != '}') return std::nullopt;
        ++i_;
        return chr(v);
      }
      case 'x': {
        if (peek() == '{') {
          ++i_;
          auto v = hex_digits(8, true);
          if (!v || peek() != '}') return std::nullopt;
          ++i_;
          return chr(*v);
        }
        auto v = hex_digits(2, false);
        if (!v) return std::nullopt;
        return chr(*v);
      }
      case 'c': {
        if (at_end()) return std::nullopt;
        char k = p_[i_++];
        if (static_cast<unsigned char>(k) >= 0x80) return std::nullopt;
        if (k >= 'a' && k <= 'z') k = static_cast<char>(k - 32);
        // Flipping bit 0x40 maps a letter to its control code: 'A' is 0x41 and gives 1. Lower case
        // is raised first, so \ca and \cA agree.
        return chr(static_cast<char32_t>(k ^ 0x40));
      }
      case 'Q': {
        std::size_t end = p_.find("\\E", i_);
        Escaped x = Escaped::of(Escaped::Kind::Literal);
        x.text = std::string(p_.substr(i_, end == std::string_view::npos ? std::string_view::npos : end - i_));
        // Without a closing \E the quoted run reaches the end of the pattern.
        i_ = end == std::string_view::npos ? p_.size() : end + 2;
        return x;
      }
      case 'E': {
        // A stray \E closes nothing and yields an empty literal, which callers treat as no member
        // and no node.
        Escaped x = Escaped::of(Escaped::Kind::Literal);
        return x;
      }
      default: break;
    }
    // Back-references (\1, \g, \k) and any other letter or digit escape do not compile;
    // an escaped symbol stands for itself.
    if (e < 0x80 && std::isalnum(static_cast<int>(e))) return std::nullopt;
    return chr(e);
  }

  std::optional<Node> escape() {
    auto x = read_escape(false);
    if (!x) return fail();
    switch (x->kind) {
      case Escaped::Kind::Char: return literal(x->c);
      case Escaped::Kind::Assert: {
        Node n = leaf(Node::Kind::Assert);
        n.assertion = x->assertion;
        return n;
      }
      case Escaped::Kind::Item: {
        // A single escape such as \d becomes a class of one item, so the machine needs no separate
        // instruction for it.
        CharClass cls;
        cls.items.push_back(x->item);
        return class_node(std::move(cls));
      }
      case Escaped::Kind::Literal: {
        if (x->text.empty()) return std::nullopt;
        Node seq = leaf(Node::Kind::Concat);
        std::string_view t = x->text;
        for (std::size_t k = 0; k < t.size();) seq.kids.push_back(literal(core::text::next_cp(t, k)));
        if (seq.kids.size() == 1) return std::move(seq.kids[0]);
        // A quantifier after \Q..\E applies to its last character only.
        Node last = std::move(seq.kids.back());
        seq.kids.pop_back();
        Node g = leaf(Node::Kind::Group);
        g.kids.push_back(std::move(seq));
        Node outer = leaf(Node::Kind::Concat);
        outer.kids.push_back(std::move(g));
        outer.kids.push_back(std::move(last));
        return outer;
      }
    }
    return fail();
  }

  std::optional<ClassItem> posix_class() {
    // At "[:": "[:name:]" or "[:^name:]".
    std::size_t close = p_.find(":]", i_ + 2);
    // Once "[:" has been seen it must be a known named class; the caller fails the pattern instead
    // of reading the characters literally.
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view name = p_.substr(i_ + 2, close - i_ - 2);
    bool neg = false;
    if (!name.empty() && name[0] == '^') {
      neg = true;
      name.remove_prefix(1);
    }
    // Names are compared exactly, so [:Alpha:] is not recognised. Digit, space and word share
    // their tests with \d, \s and \w.
    static constexpr std::pair<std::string_view, Builtin> kNames[] = {
        {"alpha", Builtin::Alpha}, {"digit", Builtin::Digit}, {"alnum", Builtin::Alnum}, {"space", Builtin::Space},
        {"upper", Builtin::Upper}, {"lower", Builtin::Lower}, {"punct", Builtin::Punct}, {"word", Builtin::Word},
        {"xdigit", Builtin::Xdigit}, {"cntrl", Builtin::Cntrl}, {"print", Builtin::Print}, {"graph", Builtin::Graph},
        {"blank", Builtin::Blank}, {"ascii", Builtin::Ascii},
    };
    for (const auto& [n, b] : kNames) {
      if (n == name) {
        i_ = close + 2;
        return ClassItem{b, neg, 0};
      }
    }
    return std::nullopt;
  }

  Node char_class() {
    ++i_;  // '['
    CharClass cls;
    if (peek() == '^') {
      cls.negated = true;
      ++i_;
    }
    bool first = true;
    while (true) {
      if (at_end()) return fail();
      char c = peek();
      // A ']' in first position is a member, not the end, also after '^': "[]a]" holds ']' and
      // 'a'.
      if (c == ']' && !first) {
        ++i_;
        break;
      }
      first = false;
      if (c == '[' && peek(1) == ':') {
        auto it = posix_class();
        if (!it) return fail();
        cls.items.push_back(*it);
        continue;
      }
      // One member: a character (possibly the start of a range) or a class item.
      std::optional<char32_t> lo;
      if (c == '\\') {
        auto x = read_escape(true);
        if (!x) return fail();
        if (x->kind == Escaped::Kind::Item) {
          // An item cannot start a range, so the loop goes on at once. In "[\d-z]" the '-' that
          // follows is then read as a plain member.
          cls.items.push_back(x->item);
          continue;
        }
        if (x->kind == Escaped::Kind::Literal) {
          std::string_view t = x->text;
          for (std::size_t k = 0; k < t.size();) {
            char32_t ch = core::text::next_cp(t, k);
            cls.ranges.push_back({ch, ch});
          }
          continue;
        }
        lo = x->c;
      } else {
        lo = take_cp();
      }
      // A '-' right before the closing bracket is left for the next pass and becomes a literal, as
      // in "[a-]".
      if (peek() == '-' && peek(1) != ']' && i_ + 1 < p_.size()) {
        ++i_;
        char32_t hi = 0;
        if (peek() == '\\') {
          auto x = read_escape(true);
          // The upper end must be a single character, so "[a-\d]" fails the pattern.
          if (!x || x->kind != Escaped::Kind::Char) return fail();
          hi = x->c;
        } else if (peek() == '[' && peek(1) == ':') {
          return fail();
        } else {
          hi = take_cp();
        }
        if (hi < *lo) return fail();
        cls.ranges.push_back({*lo, hi});
      } else {
        cls.ranges.push_back({*lo, *lo});
      }
    }
    return class_node(std::move(cls));
  }
};

// ---- compiler ------------------------------------------------------------------

class Compiler {
 public:
  Compiler(Program& prog, std::size_t max_insts) : prog_(prog), max_insts_(max_insts) {}

  // Slots 0 and 1 wrap the whole pattern to record the overall match. Execution starts at
  // instruction 0 and Match is the last one, so a jump to the end of the body always lands on an
  // instruction.
  bool compile(const Node& root) {
    emit(Inst{Op::Save, AssertKind::TextBegin, 0});
    if (!node(root)) return false;
    emit(Inst{Op::Save, AssertKind::TextBegin, 1});
    emit(Inst{Op::Match});
    return !too_big_;
  }

 private:
  Program& prog_;
  std::size_t max_insts_;
  bool too_big_ = false;

  std::uint32_t pc() const { return static_cast<std::uint32_t>(prog_.insts.size()); }
  // Returns the index of the new instruction. At the limit nothing is stored and the index
  // returned lies past the end, so callers must test too_big_ before passing it to at().
  std::uint32_t emit(Inst in) {
    if (prog_.insts.size() >= max_insts_) {
      too_big_ = true;
      return pc();
    }
    prog_.insts.push_back(in);
    return pc() - 1;
  }
  // The reference is good just until the next emit(), which may move the vector; callers therefore
  // keep indexes and look the instruction up again.
  Inst& at(std::uint32_t k) { return prog_.insts[k]; }

  bool node(const Node& n) {
    if (too_big_) return false;
    switch (n.kind) {
      case Node::Kind::Empty: break;
      case Node::Kind::Char: {
        Inst in{n.ci ? Op::CharCI : Op::Char};
        in.c = n.c;
        emit(in);
        break;
      }
      case Node::Kind::Class: {
        Inst in{Op::Class};
        in.x = n.index;
        emit(in);
        break;
      }
      case Node::Kind::Any: emit(Inst{n.dotall ? Op::Any : Op::AnyButNewline}); break;
      case Node::Kind::Assert: emit(Inst{Op::Assert, n.assertion}); break;
      case Node::Kind::Group:
        // Group k writes its start to slot 2k and its end to slot 2k + 1. Index 0 marks a group
        // without capture, which emits just its contents.
        if (n.index) emit(Inst{Op::Save, AssertKind::TextBegin, 2 * n.index});
        if (!node(n.kids[0])) return false;
        if (n.index) emit(Inst{Op::Save, AssertKind::TextBegin, 2 * n.index + 1});
        break;
      case Node::Kind::Concat:
        for (const Node& k : n.kids)
          if (!node(k)) return false;
        break;
      // For "a|b" placed at instruction 1: 1 split(2, 4), 2 char a, 3 jmp 5, 4 char b. Earlier
      // alternatives sit on the x side of their split and so have priority.
      case Node::Kind::Alt: {
        std::vector<std::uint32_t> jumps;
        for (std::size_t k = 0; k < n.kids.size(); ++k) {
          std::uint32_t split = 0;
          const bool last = k + 1 == n.kids.size();
          if (!last) split = emit(Inst{Op::Split});
          if (!node(n.kids[k])) return false;
          if (!last) {
            jumps.push_back(emit(Inst{Op::Jmp}));
            if (too_big_) return false;
            at(split).x = split + 1;
            at(split).y = pc();
          }
        }
        // The end is not known until the last alternative has been written, so the jumps are
        // filled in afterwards.
        for (std::uint32_t j : jumps) at(j).x = pc();
        break;
      }
      case Node::Kind::Repeat: return repeat(n);
    }
    return !too_big_;
  }

  // A split that prefers `first` when greedy and the way out otherwise.
  void set_split(std::uint32_t split, std::uint32_t body, std::uint32_t out, bool greedy) {
    // Machine::add follows x before y, so swapping the two targets is all that makes a repetition
    // lazy.
    at(split).x = greedy ? body : out;
    at(split).y = greedy ? out : body;
  }

  bool repeat(const Node& n) {
    const Node& body = n.kids[0];
    // Writes min - 1 copies; the last required one comes below. Comparing k + 1 avoids the
    // wrap-around that min - 1 would have at 0. Copies of a capturing body share its slots, so the
    // latest pass wins.
    for (std::uint32_t k = 0; k + 1 < n.min; ++k)
      if (!node(body)) return false;
    // An unlimited repetition needs one loop, not more copies: a{2,} becomes a, then L: a,
    // split(L, out).
    if (n.max == kInfinite) {
      if (n.min == 0) {
        // L: split(body, out); body; jmp L
        std::uint32_t split = emit(Inst{Op::Split});
        if (!node(body)) return false;
        emit(Inst{Op::Jmp, AssertKind::TextBegin, split});
        if (too_big_) return false;
        set_split(split, split + 1, pc(), n.greedy);
      } else {
        // L: body; split(L, out)
        std::uint32_t start = pc();
        if (!node(body)) return false;
        std::uint32_t split = emit(Inst{Op::Split});
        if (too_big_) return false;
        set_split(split, start, split + 1, n.greedy);
      }
      return !too_big_;
    }
    if (n.min > 0 && !node(body)) return false;
    // Optional copies, each entered only from the one before: (body(body)?)?
    std::vector<std::uint32_t> splits;
    // a{2,4} becomes two plain copies followed by split, a, split, a. A count of {0} emits nothing
    // at all.
    for (std::uint32_t k = n.min; k < n.max; ++k) {
      splits.push_back(emit(Inst{Op::Split}));
      if (!node(body)) return false;
    }
    if (too_big_) return false;
    // Every split leaves to the same place, past the last copy, because skipping one optional copy
    // means skipping those after it.
    for (std::uint32_t s : splits) set_split(s, s + 1, pc(), n.greedy);
    return true;
  }
};

// ---- machine -------------------------------------------------------------------

// The threads of one step in priority order, each with its capture slots.
struct ThreadList {
  std::vector<std::uint32_t> pcs;
  // One flat array: the slots of thread t start at t times the slot count, in the same order as
  // pcs.
  std::vector<std::size_t> caps;
  std::vector<std::uint32_t> seen;  // generation stamp per instruction
  std::uint32_t generation = 1;

  // Raising the generation makes all stamps stale at once, so seen need not be cleared for each
  // character. When the counter wraps to 0 the stamps are wiped, since an old one could otherwise
  // equal a new generation.
  void reset(std::size_t insts) {
    pcs.clear();
    caps.clear();
    if (seen.size() != insts) seen.assign(insts, 0);
    if (++generation == 0) {
      std::fill(seen.begin(), seen.end(), 0);
      generation = 1;
    }
  }
};

class Machine {
 public:
  Machine(const Program& prog, std::string_view s) : prog_(prog), s_(s), slots_(2 * (prog.groups + 1)) {}

  // Advances all threads together, and an instruction enters a list at most once per position, so
  // the work grows with text length times program size. Priority decides, not length: "a|ab" on
  // "ab" yields "a".
  bool search(std::size_t start, std::vector<Span>& out) {
    ThreadList a, b;
    ThreadList* clist = &a;
    ThreadList* nlist = &b;
    clist->reset(prog_.insts.size());
    std::vector<std::size_t> cur(slots_, kUnset);
    std::vector<std::size_t> best;
    bool matched = false;
    std::size_t pos = start;
    while (true) {
      // Starts a new attempt at this position, behind the threads already in the list, so an
      // earlier start wins. Once something has matched, later starts could not win and are no
      // longer added.
      if (!matched) {
        std::fill(cur.begin(), cur.end(), kUnset);
        add(*clist, 0, pos, cur);
      }
      const bool at_end = pos >= s_.size();
      if (clist->pcs.empty() && (matched || at_end)) break;
      std::size_t next = pos;
      // The 0 at the end is a filler; the at_end test in the thread loop keeps it from matching a
      // NUL in the pattern. The last round still runs so that a waiting Match is seen.
      const char32_t c = at_end ? 0 : core::text::next_cp(s_, next);
      nlist->reset(prog_.insts.size());
      for (std::size_t t = 0; t < clist->pcs.size(); ++t) {
        const Inst& in = prog_.insts[clist->pcs[t]];
        const std::size_t* tc = clist->caps.data() + t * slots_;
        if (in.op == Op::Match) {
          best.assign(tc, tc + slots_);
          // Threads ahead of this one have already moved to the next list and may still match
          // later; they have priority and then overwrite best. This is how a greedy a* grows.
          matched = true;
          break;  // lower-priority threads lose to this match
        }
        if (at_end || !consumes(in, c)) continue;
        // The slots are copied because add() writes to cur while it explores. tc stays valid, as
        // add() here appends to the other list.
        std::copy(tc, tc + slots_, cur.begin());
        add(*nlist, clist->pcs[t] + 1, next, cur);
      }
      if (at_end) break;
      pos = next;
      std::swap(clist, nlist);
    }
    // Without a match out is left untouched, so it may still hold the spans of an earlier search.
    if (!matched) return false;
    out.assign(prog_.groups + 1, Span{});
    // A group that took no part keeps a default Span: for "(a)|b" on "b" slots 2 and 3 were never
    // set.
    for (std::uint32_t g = 0; g <= prog_.groups; ++g)
      if (best[2 * g] != kUnset && best[2 * g + 1] != kUnset) out[g] = Span{best[2 * g], best[2 * g + 1], true};
    return true;
  }

 private:
  const Program& prog_;
  std::string_view s_;
  std::size_t slots_;
  struct Frame {
    std::uint32_t pc;
    std::uint32_t restore_slot;  // kNoRestore for an ordinary visit
    std::size_t restore_value;
  };
  static constexpr std::uint32_t kNoRestore = std::numeric_limits<std::uint32_t>::max();
  // An explicit stack replaces recursion, so a long program cannot exhaust the call stack; as a
  // member it also keeps its capacity between calls.
  std::vector<Frame> stack_;

  bool consumes(const Inst& in, char32_t c) const {
    switch (in.op) {
      case Op::Char: return c == in.c;
      case Op::CharCI: return fold(c) == in.c;
      case Op::Any: return true;
      case Op::AnyButNewline: return c != '\n';
      case Op::Class: return prog_.classes[in.x].matches(c);
      // Match is handled in search() before this call, and add() resolves the jumps, splits, saves
      // and assertions, so they do not reach a list.
      default: return false;
    }
  }

  bool holds(AssertKind k, std::size_t pos) const {
    const std::size_t n = s_.size();
    switch (k) {
      case AssertKind::TextBegin: return pos == 0;
      // Comparing one byte is enough, since no byte of a multi-byte UTF-8 character equals a
      // newline.
      case AssertKind::LineBegin: return pos == 0 || s_[pos - 1] == '\n';
      case AssertKind::TextEnd: return pos == n;
      // In "abc\n" this holds at 3, before the final newline, and at 4, the very end.
      case AssertKind::EndOrFinalNewline: return pos == n || (pos + 1 == n && s_[pos] == '\n');
      case AssertKind::LineEnd: return pos == n || s_[pos] == '\n';
      case AssertKind::WordB:
      case AssertKind::NotWordB: {
        auto before = char_before(s_, pos);
        const bool w1 = before && is_word(*before);
        bool w2 = false;
        if (pos < n) {
          std::size_t i = pos;
          w2 = is_word(core::text::next_cp(s_, i));
        }
        // A boundary lies where exactly one side is a word character. The ends count as non-word,
        // so an empty subject has no boundary and \B holds there.
        return (w1 != w2) == (k == AssertKind::WordB);
      }
    }
    return false;
  }

  // Follows the empty moves from pc at pos in priority order, adding the threads that
  // wait for a character (or have matched) to the list.
  void add(ThreadList& list, std::uint32_t pc0, std::size_t pos, std::vector<std::size_t>& cur) {
    stack_.clear();
    stack_.push_back({pc0, kNoRestore, 0});
    while (!stack_.empty()) {
      Frame f = stack_.back();
      stack_.pop_back();
      // Reached after everything beyond a Save has been explored; it puts the old slot value back,
      // so the lower-priority branch does not see it. When add() returns, cur is as it was on
      // entry.
      if (f.restore_slot != kNoRestore) {
        cur[f.restore_slot] = f.restore_value;
        continue;
      }
      // The first arrival has the highest priority, so later ones at the same position are
      // dropped. This also ends loops whose body matches nothing, such as (a*)*.
      if (list.seen[f.pc] == list.generation) continue;
      list.seen[f.pc] = list.generation;
      const Inst& in = prog_.insts[f.pc];
      switch (in.op) {
        case Op::Jmp: stack_.push_back({in.x, kNoRestore, 0}); break;
        case Op::Split:
          // The stack returns the last entry first, so y goes in before x to have x and everything
          // it leads to explored first.
          stack_.push_back({in.y, kNoRestore, 0});
          stack_.push_back({in.x, kNoRestore, 0});
          break;
        case Op::Save:
          // The undo frame goes below the continuation, so it is popped after the continuation is
          // finished.
          stack_.push_back({0, in.x, cur[in.x]});
          cur[in.x] = pos;
          stack_.push_back({f.pc + 1, kNoRestore, 0});
          break;
        case Op::Assert:
          if (holds(in.assertion, pos)) stack_.push_back({f.pc + 1, kNoRestore, 0});
          break;
        default:
          list.pcs.push_back(f.pc);
          // Stores a copy of the current slots with the thread, because cur is rolled back
          // afterwards.
          list.caps.insert(list.caps.end(), cur.begin(), cur.end());
          break;
      }
    }
  }
};

}  // namespace vm_detail
}  // namespace

// The special members are defined here, where Program is a complete type, because destroying or
// replacing prog_ must be able to delete it.
Regex::Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

// Returns nothing for an invalid pattern as well as for one that exceeds the nesting or size
// limit, without telling them apart.
std::optional<Regex> Regex::compile(std::string_view pattern, bool case_insensitive, const Limits& limits) {
  Regex re;
  re.prog_ = std::make_unique<Program>();
  vm_detail::Parser parser(pattern, case_insensitive, limits, *re.prog_);
  auto root = parser.parse();
  if (!root) return std::nullopt;
  // The byte limit is turned into an instruction count and covers the instructions alone, not the
  // classes or names. It stops nested repetitions, whose copies multiply: (a{100}){100} needs
  // 10000 of them.
  const std::size_t max_insts = limits.max_program_bytes / sizeof(program_code::Inst);
  vm_detail::Compiler compiler(*re.prog_, max_insts);
  if (!compiler.compile(*root)) return std::nullopt;
  return re;
}

std::uint32_t Regex::groups() const { return prog_->groups; }

std::optional<std::uint32_t> Regex::group_named(std::string_view name) const {
  // A linear scan is enough to be exact, because names are unique within a program.
  for (const auto& [n, k] : prog_->names)
    if (n == name) return k;
  return std::nullopt;
}

bool Regex::search(std::string_view subject, std::size_t start) {
  // The machine gets the whole subject and not just the part from start, so assertions see what
  // comes before: searching "ab" from 1, neither \A nor \b holds at 1.
  vm_detail::Machine m(*prog_, subject);
  // The spans stay in the object and are replaced by the next successful search, while a failed
  // one leaves the earlier ones in place, so the return value must be checked first.
  return m.search(start, spans_);
}

}  // namespace functions::regex_vm
