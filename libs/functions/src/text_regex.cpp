// REGEXTEST, REGEXEXTRACT and REGEXREPLACE on our own linear-time engine (regex_vm):
// every expression is compiled per call; the size and nesting limits below bound it,
// and a pattern beyond them gives #VALUE!.
#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "functions/text.h"
#include "regex_vm.h"

namespace functions::text {

namespace {
namespace regex_detail {

using util::Res;
using core::value::Text;
using regex_vm::Span;

std::unexpected<CellError> fail(CellError e = CellError::Value) { return std::unexpected(e); }

constexpr std::size_t kMaxPatternBytes = 32'767;
constexpr std::size_t kMaxExtractMatches = 1'000'000;
constexpr regex_vm::Limits kLimits{4 * 1024 * 1024, 100};

// A compiled expression and the spans of its last search.
class Regex {
 public:
  static Res<Regex> build(std::string_view pattern, bool case_insensitive) {
    if (pattern.size() > kMaxPatternBytes) return fail();
    auto re = regex_vm::Regex::compile(pattern, case_insensitive, kLimits);
    if (!re) return fail();
    return Regex(std::move(*re));
  }

  std::uint32_t groups() const { return re_.groups(); }
  // Searches from byte `start`: true with the spans filled, false without a match.
  Res<bool> search(std::string_view subject, std::size_t start) { return re_.search(subject, start); }
  const std::vector<Span>& spans() const { return re_.spans(); }
  std::optional<std::uint32_t> group_named(std::string_view name) const { return re_.group_named(name); }

 private:
  explicit Regex(regex_vm::Regex re) : re_(std::move(re)) {}
  regex_vm::Regex re_;
};

// Calls f(spans) for every match from left to right without overlap; an empty match
// that ends where the previous match ended is skipped and the search moves one
// character on. f returns false to stop.
template <class F>
Res<void> each_match(Regex& re, std::string_view s, F&& f) {
  std::size_t pos = 0;
  std::optional<std::size_t> last_end;
  while (pos <= s.size()) {
    FN_TRY(bool found, re.search(s, pos));
    if (!found) break;
    Span m = re.spans()[0];
    if (m.start == m.end && last_end && *last_end == m.end) {
      if (m.end >= s.size()) break;
      pos = m.end;
      core::text::next_cp(s, pos);
      continue;
    }
    if (!f(re.spans())) break;
    last_end = m.end;
    pos = m.end;
  }
  return {};
}

// A mode, occurrence or case argument: finite, within 2^53, truncated.
Res<double> whole_arg(Args args, std::size_t i) {
  FN_TRY(double x, util::num(args, i));
  if (!std::isfinite(x) || std::fabs(x) > util::kTwo53) return fail(CellError::Num);
  return std::trunc(x);
}

// case_sensitivity at position i: absent 0; only 0 or 1 are accepted.
Res<bool> case_flag(Args args, std::size_t i) {
  if (i >= args.size()) return false;
  FN_TRY(double c, whole_arg(args, i));
  if (c != 0 && c != 1) return fail();
  return c == 1;
}

std::string_view piece(std::string_view s, const Span& sp) {
  return sp.set ? s.substr(sp.start, sp.end - sp.start) : std::string_view();
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Expands a replacement for one match: "$" + digits is a group number (the digits end
// the reference), "${name}" and "$name" a named (or, in braces, numbered) group, "$$"
// one dollar sign; any other "$" is literal. Missing or unset groups expand to nothing.
void expand(const Regex& re, std::string_view tmpl, std::string_view subject, const std::vector<Span>& spans,
            std::string& out) {
  auto group = [&](std::optional<std::uint32_t> g) {
    if (g && *g < spans.size()) out.append(piece(subject, spans[*g]));
  };
  auto number = [](std::string_view digits) -> std::optional<std::uint32_t> {
    std::uint64_t n = 0;
    for (char c : digits) {
      n = n * 10 + static_cast<unsigned>(c - '0');
      if (n > 0xFFFF) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
  };
  std::size_t i = 0;
  while (i < tmpl.size()) {
    std::size_t dollar = tmpl.find('$', i);
    if (dollar == std::string_view::npos) {
      out.append(tmpl.substr(i));
      break;
    }
    out.append(tmpl.substr(i, dollar - i));
    i = dollar + 1;
    if (i >= tmpl.size()) {
      out.push_back('$');
      break;
    }
    char c = tmpl[i];
    if (c >= '0' && c <= '9') {
      std::size_t j = i;
      while (j < tmpl.size() && tmpl[j] >= '0' && tmpl[j] <= '9') ++j;
      group(number(tmpl.substr(i, j - i)));
      i = j;
    } else if (c == '$') {
      out.push_back('$');
      ++i;
    } else if (c == '{') {
      std::size_t close = tmpl.find('}', i);
      std::string_view name = close == std::string_view::npos ? std::string_view() : tmpl.substr(i + 1, close - i - 1);
      bool valid = !name.empty() && std::all_of(name.begin(), name.end(), is_name_char);
      if (!valid) {
        out.push_back('$');
        continue;
      }
      bool digits = std::all_of(name.begin(), name.end(), [](char d) { return d >= '0' && d <= '9'; });
      group(digits ? number(name) : re.group_named(name));
      i = close + 1;
    } else if (is_name_char(c)) {
      std::size_t j = i;
      while (j < tmpl.size() && is_name_char(tmpl[j])) ++j;
      group(re.group_named(tmpl.substr(i, j - i)));
      i = j;
    } else {
      out.push_back('$');
    }
  }
}

Res<Value> regextest(Args args) {
  FN_TRY(Text text, util::text(args, 0));
  FN_TRY(Text pattern, util::text(args, 1));
  FN_TRY(bool ci, case_flag(args, 2));
  FN_TRY(Regex re, Regex::build(pattern.view(), ci));
  FN_TRY(bool found, re.search(text.view(), 0));
  return Value(found);
}

Res<Value> regexreplace(Args args) {
  FN_TRY(Text text, util::text(args, 0));
  FN_TRY(Text repl, util::text(args, 2));
  double occurrence = 0;
  if (args.size() >= 4) {
    FN_TRY(occurrence, whole_arg(args, 3));
  }
  FN_TRY(Text pattern, util::text(args, 1));
  FN_TRY(bool ci, case_flag(args, 4));
  FN_TRY(Regex re, Regex::build(pattern.view(), ci));
  std::string_view s = text.view();
  std::string out;
  if (occurrence == 0) {
    std::size_t from = 0;
    bool too_long = false;
    auto walked = each_match(re, s, [&](const std::vector<Span>& spans) {
      out.append(s.substr(from, spans[0].start - from));
      expand(re, repl.view(), s, spans, out);
      from = spans[0].end;
      // Beyond the join limit the text cannot fit 32,767 characters.
      too_long = out.size() > kMaxJoinBytes;
      return !too_long;
    });
    if (!walked) return fail(walked.error());
    if (too_long) return fail();
    out.append(s.substr(from));
    return check_len(std::move(out));
  }
  std::vector<std::vector<Span>> all;
  auto walked = each_match(re, s, [&](const std::vector<Span>& spans) {
    all.push_back(spans);
    return true;
  });
  if (!walked) return fail(walked.error());
  auto want = static_cast<std::size_t>(std::fabs(occurrence));
  if (want > all.size()) return Value(text);
  const auto& spans = occurrence > 0 ? all[want - 1] : all[all.size() - want];
  out.append(s.substr(0, spans[0].start));
  expand(re, repl.view(), s, spans, out);
  out.append(s.substr(spans[0].end));
  return check_len(std::move(out));
}

template <Res<Value> (*F)(Args)>
Value kernel(Args args, Ctx&) {
  return util::finish(F(args));
}

}  // namespace regex_detail
}  // namespace

util::Res<Value> regexextract(Args args) {
  using namespace regex_detail;
  FN_TRY(Text text, util::text(args, 0));
  double mode = 0;
  if (args.size() >= 3) {
    FN_TRY(mode, whole_arg(args, 2));
  }
  FN_TRY(Text pattern, util::text(args, 1));
  FN_TRY(bool ci, case_flag(args, 3));
  FN_TRY(Regex re, Regex::build(pattern.view(), ci));
  std::string_view s = text.view();
  if (mode == 0) {
    FN_TRY(bool found, re.search(s, 0));
    if (!found) return fail(CellError::NA);
    return Value(piece(s, re.spans()[0]));
  }
  if (mode == 1) {
    std::vector<Value> found;
    auto walked = each_match(re, s, [&](const std::vector<Span>& spans) {
      found.emplace_back(piece(s, spans[0]));
      return found.size() < kMaxExtractMatches;
    });
    if (!walked) return fail(walked.error());
    if (found.empty()) return fail(CellError::NA);
    std::size_t n = found.size();
    return util::array_val(n, 1, std::move(found));
  }
  if (mode == 2) {
    FN_TRY(bool found, re.search(s, 0));
    if (!found) return fail(CellError::NA);
    if (re.groups() == 0) return Value(piece(s, re.spans()[0]));
    std::vector<Value> groups;
    for (std::uint32_t g = 1; g <= re.groups(); ++g) groups.emplace_back(piece(s, re.spans()[g]));
    return util::array_val(1, re.groups(), std::move(groups));
  }
  return fail();
}

namespace regex_kernels {
Value regextest(Args args, Ctx& ctx) { return regex_detail::kernel<regex_detail::regextest>(args, ctx); }
Value regexextract(Args args, Ctx& ctx) { return regex_detail::kernel<text::regexextract>(args, ctx); }
Value regexreplace(Args args, Ctx& ctx) { return regex_detail::kernel<regex_detail::regexreplace>(args, ctx); }
}  // namespace regex_kernels

}  // namespace functions::text
