// REGEXTEST, REGEXEXTRACT and REGEXREPLACE on PCRE2 in UTF mode with Unicode classes.
// Every expression is compiled per call; the compile and match limits below bound the
// memory and steps a call may use, and hitting any of them gives #VALUE!.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/text.h"
#include "functions/text.h"

namespace functions::text {

namespace {
namespace regex_detail {

using util::Res;
using core::value::Text;

std::unexpected<CellError> fail(CellError e = CellError::Value) { return std::unexpected(e); }

constexpr std::size_t kMaxPatternBytes = 32'767;
constexpr std::size_t kMaxCompiledBytes = 4 * 1024 * 1024;
constexpr std::uint32_t kNestLimit = 100;
// Steps of one search: enough for ordinary patterns over a full-length cell text,
// small enough that catastrophic backtracking ends in a fraction of a second.
constexpr std::uint32_t kMatchLimit = 5'000'000;
constexpr std::uint32_t kDepthLimit = 1'000'000;
constexpr std::uint32_t kHeapLimitKiB = 32 * 1024;
// JIT compilation costs more than matching a short text; only long subjects use it.
constexpr std::size_t kJitMinSubject = 2048;
constexpr std::size_t kJitStackMax = 1024 * 1024;
constexpr std::size_t kMaxExtractMatches = 1'000'000;

struct CodeFree {
  void operator()(pcre2_code* p) const { pcre2_code_free(p); }
};
struct CompileCtxFree {
  void operator()(pcre2_compile_context* p) const { pcre2_compile_context_free(p); }
};
struct MatchCtxFree {
  void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};
struct JitStackFree {
  void operator()(pcre2_jit_stack* p) const { pcre2_jit_stack_free(p); }
};

// One span of the subject in bytes; `set` is false for a group that took no part.
struct Span {
  std::size_t start = 0, end = 0;
  bool set = false;
};

// A compiled expression with its match context and scratch space.
class Regex {
 public:
  static Res<Regex> build(std::string_view pattern, bool case_insensitive, std::size_t subject_bytes) {
    if (pattern.size() > kMaxPatternBytes) return fail();
    std::unique_ptr<pcre2_compile_context, CompileCtxFree> cctx(pcre2_compile_context_create(nullptr));
    if (!cctx) return fail();
    pcre2_set_parens_nest_limit(cctx.get(), kNestLimit);
    std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (case_insensitive) options |= PCRE2_CASELESS;
    int err = 0;
    PCRE2_SIZE err_at = 0;
    Regex re;
    // An empty view may have no storage; the engine wants a pointer even for length 0.
    if (pattern.empty()) pattern = "";
    re.code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &err,
                                 &err_at, cctx.get()));
    if (!re.code_) return fail();
    std::size_t size = 0;
    if (pcre2_pattern_info(re.code_.get(), PCRE2_INFO_SIZE, &size) != 0 || size > kMaxCompiledBytes) return fail();
    std::uint32_t groups = 0;
    pcre2_pattern_info(re.code_.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
    re.groups_ = groups;
    re.mctx_.reset(pcre2_match_context_create(nullptr));
    re.data_.reset(pcre2_match_data_create_from_pattern(re.code_.get(), nullptr));
    if (!re.mctx_ || !re.data_) return fail();
    pcre2_set_match_limit(re.mctx_.get(), kMatchLimit);
    pcre2_set_depth_limit(re.mctx_.get(), kDepthLimit);
    pcre2_set_heap_limit(re.mctx_.get(), kHeapLimitKiB);
    if (subject_bytes >= kJitMinSubject && pcre2_jit_compile(re.code_.get(), PCRE2_JIT_COMPLETE) == 0) {
      re.jit_stack_.reset(pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr));
      if (re.jit_stack_) pcre2_jit_stack_assign(re.mctx_.get(), nullptr, re.jit_stack_.get());
    }
    return re;
  }

  std::uint32_t groups() const { return groups_; }

  // Searches from byte `start`: true with the spans filled, false without a match,
  // or #VALUE! when a limit was hit or the engine failed.
  Res<bool> search(std::string_view subject, std::size_t start) {
    if (subject.empty()) subject = "";
    int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0,
                         data_.get(), mctx_.get());
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc < 0) return fail();
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_.get());
    spans_.assign(groups_ + 1, Span{});
    std::uint32_t pairs = pcre2_get_ovector_count(data_.get());
    for (std::uint32_t g = 0; g <= groups_ && g < pairs; ++g)
      if (ov[2 * g] != PCRE2_UNSET) spans_[g] = Span{ov[2 * g], ov[2 * g + 1], true};
    return true;
  }

  const std::vector<Span>& spans() const { return spans_; }

  // The number of a named group, or nothing.
  std::optional<std::uint32_t> group_named(std::string_view name) const {
    std::string n(name);
    int k = pcre2_substring_number_from_name(code_.get(), reinterpret_cast<PCRE2_SPTR>(n.c_str()));
    if (k < 0) return std::nullopt;
    return static_cast<std::uint32_t>(k);
  }

 private:
  std::unique_ptr<pcre2_code, CodeFree> code_;
  std::unique_ptr<pcre2_match_context, MatchCtxFree> mctx_;
  std::unique_ptr<pcre2_match_data, MatchDataFree> data_;
  std::unique_ptr<pcre2_jit_stack, JitStackFree> jit_stack_;
  std::uint32_t groups_ = 0;
  std::vector<Span> spans_;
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
  FN_TRY(Regex re, Regex::build(pattern.view(), ci, text.size()));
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
  FN_TRY(Regex re, Regex::build(pattern.view(), ci, text.size()));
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
  FN_TRY(Regex re, Regex::build(pattern.view(), ci, text.size()));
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
