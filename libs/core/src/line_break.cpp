#include "core/line_break.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include "core/text.h"

namespace core::line_break {
namespace {
namespace line_break_detail {

// Opening a break iterator reads its rules: each thread keeps one of each kind.
struct Iterators {
  UBreakIterator* line = nullptr;
  UBreakIterator* grapheme = nullptr;
  UBreakIterator* word = nullptr;
  Iterators() {
    UErrorCode status = U_ZERO_ERROR;
    line = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
    if (U_FAILURE(status)) line = nullptr;
    status = U_ZERO_ERROR;
    grapheme = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_FAILURE(status)) grapheme = nullptr;
    status = U_ZERO_ERROR;
    word = ubrk_open(UBRK_WORD, "", nullptr, 0, &status);
    if (U_FAILURE(status)) word = nullptr;
  }
  ~Iterators() {
    if (line) ubrk_close(line);
    if (grapheme) ubrk_close(grapheme);
    if (word) ubrk_close(word);
  }
  Iterators(const Iterators&) = delete;
  Iterators& operator=(const Iterators&) = delete;
};

Iterators& iterators() {
  thread_local Iterators it;
  return it;
}

// Walks the boundaries an iterator finds in a UTF-8 text, as byte offsets from its start.
class Boundaries {
 public:
  Boundaries(UBreakIterator* it, std::string_view text) : it_(it), size_(text.size()) {
    UErrorCode status = U_ZERO_ERROR;
    ut_ = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    if (it_ && U_SUCCESS(status)) ubrk_setUText(it_, ut_, &status);
    ok_ = it_ && U_SUCCESS(status);
    if (ok_) ubrk_first(it_);
  }
  ~Boundaries() {
    // The iterator outlives the text it walked: it is pointed at an empty one.
    if (ok_) {
      UErrorCode status = U_ZERO_ERROR;
      ubrk_setText(it_, nullptr, 0, &status);
    }
    if (ut_) utext_close(ut_);
  }
  Boundaries(const Boundaries&) = delete;
  Boundaries& operator=(const Boundaries&) = delete;
  // The next boundary; the end of the text once there is none (or no iterator).
  std::size_t next() {
    if (!ok_) return size_;
    const std::int32_t at = ubrk_next(it_);
    return at == UBRK_DONE ? size_ : static_cast<std::size_t>(at);
  }
  // The first boundary after `pos`.
  std::size_t following(std::size_t pos) {
    if (!ok_) return size_;
    const std::int32_t at = ubrk_following(it_, static_cast<std::int32_t>(pos));
    return at == UBRK_DONE ? size_ : static_cast<std::size_t>(at);
  }
  // The rule status of the boundary last returned (for words: whether the piece before it
  // is a word).
  std::int32_t status() const { return ok_ ? ubrk_getRuleStatus(it_) : 0; }

 private:
  UBreakIterator* it_;
  UText* ut_ = nullptr;
  std::size_t size_;
  bool ok_ = false;
};

// Blanks that hang past a line's end where it is wrapped, taking no room.
bool hangs(char32_t c) {
  if (c < 0x80) return c == U' ' || c == U'\t';
  if (c == 0x3000) return true;
  return c != 0xA0 && c != 0x2007 && c != 0x202F && u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool plain_ascii(char c) { return c >= 0x20 && c < 0x7F; }

// The start of the blanks that end text[from, to).
std::size_t blanks_from(std::string_view text, std::size_t from, std::size_t to) {
  while (to > from) {
    std::size_t at = to - 1;
    while (at > from && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    std::size_t i = at;
    if (!hangs(text::next_cp(text, i)) || i != to) break;
    to = at;
  }
  return to;
}

class Wrapper {
 public:
  Wrapper(std::string_view text, const Options& o, const Measure& m, std::vector<Line>& out)
      : text_(text), width_(o.width), max_(o.max_lines), drop_(o.drop_leading_blanks), measure_(m), out_(out) {}

  // Lays out text[p, e), one paragraph; false once the lines are all taken.
  bool paragraph(std::size_t p, std::size_t e) {
    const std::string_view para = text_.substr(p, e - p);
    if (!(width_ > 0) || para.empty()) return push({p, e, para.empty() ? 0 : measure(p, e)});
    begin_ = end_ = p;
    laid_ = hang_ = 0;
    bool words = false;  // the current line holds more than blanks
    // Letters, digits and blanks alone break after each run of blanks and nowhere else: ICU
    // is asked only where other characters are.
    const bool plain = std::all_of(para.begin(), para.end(), [](char c) {
      return c == ' ' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    });
    std::optional<Boundaries> breaks;
    if (!plain) breaks.emplace(iterators().line, para);
    for (std::size_t s = p; s < e;) {
      std::size_t next = s;
      if (breaks) {
        next = std::min(p + breaks->next(), e);
      } else {
        while (next < e && text_[next] != ' ') ++next;
        while (next < e && text_[next] == ' ') ++next;
      }
      if (next <= s) break;
      const std::size_t ce = blanks_from(text_, s, next);
      const double cw = ce > s ? measure(s, ce) : 0;
      const double bw = next > ce ? measure(ce, next) : 0;
      if (words && laid_ + hang_ + cw > width_) {
        if (!push({begin_, end_, laid_})) return false;
        begin_ = end_ = s;
        laid_ = hang_ = 0;
        words = false;
      }
      if (words) {
        laid_ += hang_ + cw;
        end_ = ce;
      } else if (ce == s) {  // blanks opening the paragraph
        if (drop_) begin_ = next;
        else hang_ += bw;
        s = next;
        continue;
      } else {
        // Blanks that cannot share a line with the word after them give way to it.
        if (hang_ + cw > width_) {
          begin_ = s;
          hang_ = 0;
        }
        if (cw > width_) {
          if (!cut(s, ce)) return false;
        } else {
          laid_ = hang_ + cw;
        }
        end_ = ce;
        words = true;
      }
      hang_ = bw;
      s = next;
    }
    // The paragraph's last line keeps its closing blanks where they fit.
    if (!words || laid_ + hang_ <= width_) return push({begin_, e, laid_ + hang_});
    return push({begin_, end_, laid_});
  }

 private:
  double measure(std::size_t a, std::size_t b) const {
    const double w = measure_(text_.substr(a, b - a));
    return std::isfinite(w) && w > 0 ? w : 0;
  }
  bool push(Line l) {
    out_.push_back(l);
    return out_.size() < max_;
  }
  // A word wider than the line, starting a line: cut between grapheme clusters, each line
  // taking at least one. The rest stays the current line.
  bool cut(std::size_t s, std::size_t ce) {
    Boundaries clusters(iterators().grapheme, text_.substr(s, ce - s));
    double acc = 0;
    std::size_t from = s;
    for (std::size_t at = s; at < ce;) {
      // Between two printable ASCII characters there is always a cluster boundary: ICU is
      // asked only where other characters are.
      std::size_t next = at + 1;
      if (!(plain_ascii(text_[at]) && (next == ce || plain_ascii(text_[next]))))
        next = std::min(s + clusters.following(at - s), ce);
      if (next <= at) break;
      const double w = measure(at, next);
      if (at > from && acc + w > width_) {
        if (!push({begin_, at, acc})) return false;
        begin_ = from = at;
        acc = 0;
      }
      acc += w;
      at = next;
    }
    laid_ = acc;
    return true;
  }

  std::string_view text_;
  double width_;
  std::size_t max_;
  bool drop_;
  const Measure& measure_;
  std::vector<Line>& out_;
  // The current line: text[begin_, end_) is laid, `laid_` wide, with blanks `hang_` wide
  // after it.
  std::size_t begin_ = 0, end_ = 0;
  double laid_ = 0, hang_ = 0;
};

}  // namespace line_break_detail
}  // namespace

std::vector<Word> words(std::string_view text) {
  using namespace line_break_detail;
  std::vector<Word> out;
  Boundaries breaks(iterators().word, text);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t next = std::max(breaks.next(), at + 1);
    // Without an iterator the whole text is one piece.
    const std::int32_t status = breaks.status();
    out.push_back({at, std::min(next, text.size()), status >= UBRK_WORD_NONE_LIMIT});
    at = next;
  }
  return out;
}

std::vector<Line> wrap(std::string_view text, const Options& options, const Measure& measure) {
  using namespace line_break_detail;
  std::vector<Line> out;
  if (options.max_lines == 0) return out;
  Wrapper w(text, options, measure, out);
  for (std::size_t p = 0;;) {
    const std::size_t nl = text.find('\n', p);
    const std::size_t e = nl == std::string_view::npos ? text.size() : nl;
    const std::size_t pe = e > p && text[e - 1] == '\r' ? e - 1 : e;
    if (!w.paragraph(p, pe) || nl == std::string_view::npos) break;
    p = nl + 1;
  }
  return out;
}

}  // namespace core::line_break
