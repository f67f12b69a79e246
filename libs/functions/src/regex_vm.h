#pragma once
// The regular-expression engine under REGEXTEST, REGEXEXTRACT and REGEXREPLACE: a
// parser for the usual Perl-style syntax and a Pike virtual machine that runs all
// threads in step, so a search costs time linear in the text (times the program size)
// whatever the pattern. Classes are Unicode-aware through ICU (\w, \d, \s, \b, \p{..});
// back-references, look-around, atomic groups and possessive repetition need
// backtracking and do not compile.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace functions::regex_vm {

// One span of the subject in bytes; `set` is false for a group that took no part.
struct Span {
  std::size_t start = 0, end = 0;
  bool set = false;
};

struct Limits {
  std::size_t max_program_bytes = 4 * 1024 * 1024;
  std::uint32_t max_nesting = 100;
};

class Program;

class Regex {
 public:
  // Nothing when the pattern does not compile or exceeds the limits.
  static std::optional<Regex> compile(std::string_view pattern, bool case_insensitive, const Limits& limits = {});

  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  // Capture groups, not counting the whole match.
  std::uint32_t groups() const;
  // The number of a named group, or nothing.
  std::optional<std::uint32_t> group_named(std::string_view name) const;
  // The leftmost match starting at or after byte `start` (leftmost-first preference
  // among alternatives and repetitions); spans()[0] is the whole match.
  bool search(std::string_view subject, std::size_t start);
  const std::vector<Span>& spans() const { return spans_; }

 private:
  Regex();
  std::unique_ptr<Program> prog_;
  std::vector<Span> spans_;
};

}  // namespace functions::regex_vm
