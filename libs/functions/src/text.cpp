/*
 * Implements the worksheet text functions over UTF-8 text and publishes them as one table of
 * names, help texts and kernels through specs(). A call enters through a small wrapper, which runs
 * an implementation returning a value or an error and passes the outcome to util::finish.
 * Implementations read their arguments one by one and stop at the first failure, so the order of
 * reading decides which error the cell shows. Positions and lengths count characters and are
 * turned into byte offsets before the text is cut. Results that may outgrow a cell pass through a
 * length check.
 */
#include "functions/text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/text.h"

namespace functions::text {

namespace {
namespace text_detail {

using util::Res;
using core::value::Text;

// Shorthand for the error return of the implementations below, #VALUE! unless told otherwise.
std::unexpected<CellError> fail(CellError e = CellError::Value) { return std::unexpected(e); }

// A count or position already checked against its lower bound: capped, then truncated.
std::size_t whole(double x) { return static_cast<std::size_t>(std::trunc(std::min(x, kMaxCount))); }

// The text as a value, reusing the argument's shared text when nothing changed.
Value keep(const Text& t) { return Value(t); }

// Byte offset of character n counted from the end (0 = the end).
std::size_t byte_offset_from_end(std::string_view s, std::size_t n) {
  // Walks backwards one character at a time. In "aé", three bytes long, n = 1 steps over the
  // continuation byte and stops at offset 1, where "é" starts. An n larger than the text ends at
  // 0.
  std::size_t i = s.size();
  while (n > 0 && i > 0) {
    // After stepping to the previous byte, the loop goes on past bytes of the form 10xxxxxx, so i
    // rests on the first byte of a character and never inside one.
    --i;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    --n;
  }
  return i;
}

// Characters Windows-1252 places at 0x80..0x9F; the unassigned bytes keep their C1 control.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Reverse of the table above: the code is 0x80 plus the index found, so U+20AC at index 0 gives
// 128. Outside 0x80 to 0x9F the code page agrees with Unicode up to 0xFF, and those characters are
// returned directly.
int cp1252_code(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return 0x80 + i;
  return 63;  // "?" for everything the code page cannot hold
}

// Appends one joined piece, failing once the running size passes the join limit.
bool append_joined(std::string& out, std::string_view piece) {
  // The test comes before the append, so the buffer never grows past the limit and is unchanged
  // when the piece is refused.
  if (out.size() + piece.size() > kMaxJoinBytes) return false;
  out.append(piece);
  return true;
}

// Takes one scalar from each argument, unlike concat below, which walks every cell of an array.
Res<Value> concatenate(Args args) {
  std::string out;
  for (const Arg& a : args) {
    FN_TRY(Text t, a.value.scalar().to_text());
    if (!append_joined(out, t.view())) return fail();
  }
  return check_len(std::move(out));
}

// Cells are joined argument by argument in the order the array stores them, and the first one that
// cannot become text ends the join with its error.
Res<Value> concat(Args args) {
  std::string out;
  for (const Arg& a : args) {
    auto arr = util::as_array(a.value);
    for (const Value& v : arr.data()) {
      FN_TRY(Text t, v.to_text());
      if (!append_joined(out, t.view())) return fail();
    }
  }
  // The limit inside the loop counts bytes and only bounds the work; the limit on characters is
  // applied here, to the finished text.
  return check_len(std::move(out));
}

// Counts characters, not bytes, so "é" has length 1 although it takes two bytes.
Res<Value> len(Args args) {
  FN_TRY(Text t, util::text(args, 0));
  return Value(static_cast<double>(core::text::char_count(t.view())));
}

Res<Value> lower_fn(Args args) {
  FN_TRY(Text t, util::text(args, 0));
  return check_len(lower(t.view()));
}

// The length is checked again because upper-casing can lengthen a text: "ß" becomes "SS".
Res<Value> upper_fn(Args args) {
  FN_TRY(Text t, util::text(args, 0));
  return check_len(upper(t.view()));
}

Res<Value> proper_fn(Args args) {
  FN_TRY(Text t, util::text(args, 0));
  return check_len(proper(t.view()));
}

// Trimming only removes or keeps characters, so the result cannot outgrow its input and needs no
// length check. The same holds for clean_fn below.
Res<Value> trim_fn(Args args) {
  FN_TRY(Text t, util::text(args, 0));
  return Value(trim(t.view()));
}

Res<Value> clean_fn(Args args) {
  FN_TRY(Text t, util::text(args, 0));
  return Value(clean(t.view()));
}

// A text argument seen without copying when it already is a text: the view points into
// the argument (or into `owned` after a conversion).
struct TextArg {
  // Stays empty when the argument already is a text; otherwise it holds the converted text that
  // view refers to.
  Text owned;
  std::string_view view;
};
Res<TextArg> text_arg(Args args, std::size_t i) {
  if (i < args.size() && args[i].value.is_text()) return TextArg{Text(), args[i].value.as_text()};
  FN_TRY(Text t, util::text(args, i));
  TextArg r{std::move(t), {}};
  // Taken from r.owned because t has been moved from by now.
  r.view = r.owned.view();
  return r;
}
// The argument's own value when it was a text, so an unchanged result shares it.
Value unchanged(Args args, const TextArg& t) { return args[0].value.is_text() ? args[0].value : Value(t.owned); }

// SUBSTITUTE: exact, case-sensitive, non-overlapping occurrences from the left; all of
// them, or only the instance_num-th.
Res<Value> substitute(Args args) {
  // All three texts are read first, so an error in any of them is reported even when nothing would
  // be replaced. Searching resumes after each match: replacing "aa" with "b" in "aaa" gives "ba".
  FN_TRY(TextArg text, text_arg(args, 0));
  FN_TRY(TextArg old_t, text_arg(args, 1));
  FN_TRY(TextArg new_t, text_arg(args, 2));
  std::string_view s = text.view, old_s = old_t.view, new_s = new_t.view;
  std::size_t instance = 0;  // 0: every occurrence
  if (!util::omitted(args, 3)) {
    FN_TRY(double n, util::num(args, 3));
    // Tested before truncation, so 0.5 is refused while 2.9 selects the second occurrence. The
    // negated form also refuses NaN.
    if (!(n >= 1)) return fail();
    instance = whole(n);
  }
  // An empty search text matches everywhere with length 0, so the loops below would never advance;
  // the text is returned as it is.
  if (old_s.empty()) return unchanged(args, text);

  // Results are assembled in a reused buffer and copied once into the shared text.
  thread_local std::string out;
  // The buffer outlives the call and still holds the previous result on this thread.
  out.clear();
  if (instance) {
    std::size_t pos = 0, k = 0;
    // Leaves pos at the wanted match, or at npos when the text has fewer matches than asked for.
    while ((pos = s.find(old_s, pos)) != std::string_view::npos) {
      if (++k == instance) break;
      // Skips the whole match, which keeps occurrences from overlapping; the loops for replacing
      // all step the same way.
      pos += old_s.size();
    }
    if (pos == std::string_view::npos) return unchanged(args, text);
    out.append(s.substr(0, pos)).append(new_s).append(s.substr(pos + old_s.size()));
    // Passing a view copies the characters out, so the buffer keeps its storage for the next call.
    return check_len(std::string_view(out));
  }

  std::size_t first = s.find(old_s);
  if (first == std::string_view::npos) return unchanged(args, text);
  std::size_t count = 0;
  // The count gives the final size in advance: 10 bytes with three matches, each growing from 1
  // byte to 4, end at 10 + 3 * 3 = 19. Replacements that do not grow the text skip that test.
  for (std::size_t pos = first; pos != std::string_view::npos; pos = s.find(old_s, pos + old_s.size())) ++count;
  // The size is known before anything is built, so a huge result is refused cheaply.
  if (new_s.size() > old_s.size() && s.size() + count * (new_s.size() - old_s.size()) > kMaxJoinBytes) return fail();
  // Marks the end of the last match; the text between it and the next match is copied unchanged.
  std::size_t from = 0;
  for (std::size_t pos = first; pos != std::string_view::npos; pos = s.find(old_s, from)) {
    out.append(s.substr(from, pos - from)).append(new_s);
    from = pos + old_s.size();
  }
  // Adds what follows the last match, which may be nothing.
  out.append(s.substr(from));
  return check_len(std::string_view(out));
}

// A negative or NaN count is #VALUE!, while 0, or a fraction that truncates to 0, gives an empty
// text.
Res<Value> rept(Args args) {
  FN_TRY(Text t, util::text(args, 0));
  FN_TRY(double n, util::num(args, 1));
  if (!(n >= 0)) return fail();
  std::size_t times = whole(n);
  std::size_t chars = core::text::char_count(t.view());
  // Dividing the limit avoids the product times * chars, which could overflow. An empty text is
  // left out because it would divide by zero, and it is handled on the next line for any count.
  if (chars != 0 && times > util::kMaxTextChars / chars) return fail();
  if (chars == 0 || times == 0) return Value(std::string_view());
  std::string out;
  // Reserves bytes, not characters, since t.size() is the encoded length.
  out.reserve(t.size() * times);
  for (std::size_t i = 0; i < times; ++i) out.append(t.view());
  return Value(std::move(out));
}

// Compares the encoded bytes, so case matters, and so does the way a character is composed: a
// single "é" differs from "e" followed by a combining accent.
Res<Value> exact(Args args) {
  FN_TRY(Text a, util::text(args, 0));
  FN_TRY(Text b, util::text(args, 1));
  return Value(a.view() == b.view());
}

Res<Value> char_fn(Args args) {
  FN_TRY(double x, util::num(args, 0));
  double n = std::trunc(x);
  // Works on the truncated number, so 65.9 gives "A" and 0.5 becomes 0 and is refused.
  if (!(n >= 1 && n <= 255)) return fail();
  auto b = static_cast<unsigned>(n);
  // Codes 0x80 to 0x9F go through the table, so 128 gives U+20AC; the others equal their code
  // point. The result is stored as UTF-8, so codes above 127 take more than one byte.
  char32_t c = (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : static_cast<char32_t>(b);
  std::string out;
  core::text::append_utf8(out, c);
  return Value(std::move(out));
}

// Looks only at the first character; an empty text has none and is #VALUE!.
Res<Value> code(Args args) {
  FN_TRY(Text t, util::text(args, 0));
  if (t.empty()) return fail();
  std::size_t i = 0;
  return Value(static_cast<double>(cp1252_code(core::text::next_cp(t.view(), i))));
}

Res<Value> unichar(Args args) {
  FN_TRY(double x, util::num(args, 0));
  double n = std::trunc(x);
  // The upper bound is 0x10FFFF, the last Unicode code point.
  if (!(n >= 1 && n <= 1114111)) return fail();
  // Surrogates are not characters and have no valid UTF-8 form, so they give #N/A, not the #VALUE!
  // used for numbers out of range.
  if (n >= 0xD800 && n <= 0xDFFF) return fail(CellError::NA);
  std::string out;
  core::text::append_utf8(out, static_cast<char32_t>(n));
  return Value(std::move(out));
}

// Returns the full code point, where code above falls back to 63 for characters its code page
// lacks.
Res<Value> unicode(Args args) {
  FN_TRY(Text t, util::text(args, 0));
  if (t.empty()) return fail();
  std::size_t i = 0;
  return Value(static_cast<double>(core::text::next_cp(t.view(), i)));
}

// Reads args[0] without a size check, so it needs at least one argument. Errors pass through, and
// numbers, logicals and empty values all give an empty text.
Res<Value> t_fn(Args args) {
  Value v = args[0].value.scalar();
  if (v.is_text()) return v;
  if (v.is_error()) return fail(v.as_error());
  return Value(std::string_view());
}

// Kernels as the table calls them.
template <Res<Value> (*F)(Args)>
Value kernel(Args args, Ctx&) {
  // F is a template argument, so each implementation gets its own plain function with the
  // signature the table stores.
  return util::finish(F(args));
}
// These four need a flag besides the arguments, so they cannot use the template above. The flag
// picks the variant: false for FIND and true for SEARCH, then true for TEXTBEFORE and false for
// TEXTAFTER.
Value k_find(Args args, Ctx&) { return util::finish(find_impl(args, false)); }
Value k_search(Args args, Ctx&) { return util::finish(find_impl(args, true)); }
Value k_textbefore(Args args, Ctx&) { return util::finish(text_before_after(args, true)); }
Value k_textafter(Args args, Ctx&) { return util::finish(text_before_after(args, false)); }

}  // namespace text_detail
}  // namespace

// Kernels of the other text files, declared here so that the table stays in one place.
namespace convert_kernels {
Value value(Args args, Ctx& ctx);
Value numbervalue(Args args, Ctx& ctx);
Value fixed(Args args, Ctx& ctx);
Value dollar(Args args, Ctx& ctx);
Value bahttext(Args args, Ctx& ctx);
Value valuetotext(Args args, Ctx& ctx);
Value arraytotext(Args args, Ctx& ctx);
}  // namespace convert_kernels
namespace regex_kernels {
Value regextest(Args args, Ctx& ctx);
Value regexextract(Args args, Ctx& ctx);
Value regexreplace(Args args, Ctx& ctx);
}  // namespace regex_kernels

// ---- shared operations ---------------------------------------------------------

util::Res<Value> check_len(std::string_view text) {
  // A text never has more characters than bytes, so the cheap size test settles short texts, and
  // characters are counted only when the byte size is over the limit.
  if (text.size() > util::kMaxTextChars && core::text::char_count(text) > util::kMaxTextChars)
    return std::unexpected(CellError::Value);
  return Value(text);
}

// Applies the same limit to a finished local buffer, whose contents are handed on as a view.
util::Res<Value> check_len(std::string&& text) {
  if (text.size() > util::kMaxTextChars && core::text::char_count(text) > util::kMaxTextChars)
    return std::unexpected(CellError::Value);
  return Value(std::string_view(text));
}

// A missing count means 1. LEFT("héllo", 2) finds byte offset 3, because "é" takes two bytes, and
// returns "hé".
util::Res<Value> left(Args args) {
  FN_TRY(core::value::Text t, util::text(args, 0));
  FN_TRY(double n, util::opt_num(args, 1, 1));
  if (!(n >= 0)) return std::unexpected(CellError::Value);
  std::size_t end = core::text::byte_offset(t.view(), text_detail::whole(n));
  // When the cut falls at the end, the whole text was asked for and the existing value is reused.
  if (end == t.size()) return text_detail::keep(t);
  return Value(t.view().substr(0, end));
}

// Counts from the end, so only the characters that are returned have to be walked.
util::Res<Value> right(Args args) {
  FN_TRY(core::value::Text t, util::text(args, 0));
  FN_TRY(double n, util::opt_num(args, 1, 1));
  if (!(n >= 0)) return std::unexpected(CellError::Value);
  std::size_t from = text_detail::byte_offset_from_end(t.view(), text_detail::whole(n));
  if (from == 0) return text_detail::keep(t);
  return Value(t.view().substr(from));
}

// The start is tested before the count is read, so a start below 1 is reported even when the count
// is an error.
util::Res<Value> mid(Args args) {
  FN_TRY(core::value::Text t, util::text(args, 0));
  FN_TRY(double start, util::num(args, 1));
  if (!(start >= 1)) return std::unexpected(CellError::Value);
  FN_TRY(double count, util::num(args, 2));
  if (!(count >= 0)) return std::unexpected(CellError::Value);
  std::string_view s = t.view();
  // Positions start at 1 and offsets at 0, hence the subtraction; a start of 2.7 is truncated to 2
  // first.
  std::size_t from = core::text::byte_offset(s, text_detail::whole(start) - 1);
  // Measured within the remainder of the text, so this is a byte length, not an end offset.
  // MID("héllo", 2, 3) has from = 1 and len = 4, giving "éll".
  std::size_t len = core::text::byte_offset(s.substr(from), text_detail::whole(count));
  return Value(s.substr(from, len));
}

// Cuts the text at p and e, and puts the new text between the two outer parts. A count of 0
// removes nothing and inserts: REPLACE("abcd", 3, 0, "X") has p = e = 2 and gives "abXcd".
util::Res<Value> replace(Args args) {
  FN_TRY(core::value::Text t, util::text(args, 0));
  FN_TRY(double start, util::num(args, 1));
  if (!(start >= 1)) return std::unexpected(CellError::Value);
  FN_TRY(double count, util::num(args, 2));
  if (!(count >= 0)) return std::unexpected(CellError::Value);
  FN_TRY(core::value::Text repl, util::text(args, 3));
  std::string_view s = t.view();
  std::size_t p = core::text::byte_offset(s, text_detail::whole(start) - 1);
  std::size_t e = p + core::text::byte_offset(s.substr(p), text_detail::whole(count));
  std::string out;
  // The exact final size, so the three appends need no further allocation.
  out.reserve(p + repl.size() + (s.size() - e));
  out.append(s.substr(0, p)).append(repl.view()).append(s.substr(e));
  return check_len(std::move(out));
}

// Converts the argument to text and leaves its characters alone; several table entries share it.
util::Res<Value> identity(Args args) {
  FN_TRY(core::value::Text t, util::text(args, 0));
  return Value(t);
}

util::Res<Value> textjoin(Args args) {
  std::vector<core::value::Text> delims;
  {
    // All delimiters are converted before anything is joined, so an error in one of them comes
    // first, even if that delimiter would not be used.
    auto arr = util::as_array(args[0].value);
    delims.reserve(arr.size());
    for (const Value& v : arr.data()) {
      FN_TRY(core::value::Text d, v.to_text());
      delims.push_back(std::move(d));
    }
  }
  FN_TRY(bool ignore_empty, util::boolean(args, 1));
  std::string out;
  std::size_t items = 0;
  for (std::size_t i = 2; i < args.size(); ++i) {
    auto arr = util::as_array(args[i].value);
    for (const Value& v : arr.data()) {
      FN_TRY(core::value::Text t, v.to_text());
      // A skipped item does not raise the item count, so it leaves no doubled delimiter and does
      // not advance the cycle of delimiters.
      if (ignore_empty && t.empty()) continue;
      // A delimiter goes in front of each item except the first, and the list of delimiters is
      // reused in turn: "," and ";" over a, b, c, d give "a,b;c,d".
      if (items > 0 && !text_detail::append_joined(out, delims[(items - 1) % delims.size()].view()))
        return std::unexpected(CellError::Value);
      if (!text_detail::append_joined(out, t.view())) return std::unexpected(CellError::Value);
      ++items;
    }
  }
  return check_len(std::move(out));
}

// Splits at the space character only; tabs and non-breaking spaces count as ordinary text. The
// text " a  b " becomes "a b".
std::string trim(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    // Trailing spaces leave an empty word here, and skipping it avoids a space at the end of the
    // result.
    if (j > i) {
      if (!out.empty()) out.push_back(' ');
      out.append(s.substr(i, j - i));
    }
    i = j;
  }
  return out;
}

std::string clean(std::string_view s) {
  // Bytes below 0x20 are whole characters in UTF-8, so filtering bytes filters characters
  // and every other character keeps its bytes.
  std::string out;
  out.reserve(s.size());
  // The cast in this loop matters where char is signed: bytes from 0x80 up would compare as
  // negative and be dropped, breaking multi-byte characters.
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x20) out.push_back(c);
  return out;
}

std::string lower(std::string_view s) {
  // Plain ASCII has no context rules and skips ICU altogether.
  if (core::text::is_ascii(s)) return core::text::ascii_lower(s);
  // The whole text goes through ICU so that context rules (final sigma) apply.
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(s.size()));
  UErrorCode err = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink, nullptr, err);
  // On failure, whatever ICU already wrote to out is dropped and the text is converted again from
  // the start by the core routine.
  if (U_FAILURE(err)) return core::text::to_lower(s);
  return out;
}

// Follows the same path as lower: ASCII directly, other text through ICU as a whole, and the core
// routine if ICU reports an error.
std::string upper(std::string_view s) {
  if (core::text::is_ascii(s)) return core::text::ascii_upper(s);
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(s.size()));
  UErrorCode err = U_ZERO_ERROR;
  icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink, nullptr, err);
  if (U_FAILURE(err)) return core::text::to_upper(s);
  return out;
}

// Works one character at a time and remembers only whether the previous one was a letter. Any
// other character starts a new word, digits and apostrophes included, so "it's 2nd" becomes "It'S
// 2Nd".
std::string proper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool after_letter = false;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t from = i;
    // Moves i past the character, while from keeps its first byte for the copy below.
    char32_t c = core::text::next_cp(s, i);
    if (core::text::is_alphabetic(c)) {
      if (after_letter)
        core::text::append_lower(out, c);
      else
        core::text::append_upper(out, c);
      after_letter = true;
    } else {
      // Copies the original bytes, so characters that are not letters come through unchanged.
      out.append(s.substr(from, i - from));
      after_letter = false;
    }
  }
  return out;
}

// ---- the table -------------------------------------------------------------------

namespace {
namespace text_detail {

constexpr std::uint8_t kLiftJoin[] = {0, 1, 0};
constexpr std::uint8_t kLiftBeforeAfter[] = {1, 0, 1, 1, 1, 0};
constexpr std::uint8_t kLiftSplit[] = {1, 0, 0, 1, 1, 0};
constexpr std::uint8_t kLiftArrayToText[] = {0, 1};

constexpr auto T = Category::Text;

// Several names share one kernel. LEFTB, RIGHTB, MIDB, LENB and REPLACEB use the kernels of the
// plain names and so count characters, not bytes; FINDB and SEARCHB likewise behave as FIND and
// SEARCH. A change to a shared kernel therefore changes each name that uses it. ASC, DBCS, JIS and
// PHONETIC all return their argument as text.
const FnSpec kSpecs[] = {
    {"CONCATENATE", kLiftAll, "CONCATENATE(text1, [text2], ...)", "Joins several text values into one.", 1, kUnbounded, kernel<concatenate>, T, false},
    {"CONCAT", kLiftNone, "CONCAT(text1, [text2], ...)", "Joins text from values and every cell of ranges, without a separator.", 1, kUnbounded, kernel<concat>, T, false},
    {"TEXTJOIN", kLiftJoin, "TEXTJOIN(delimiter, ignore_empty, text1, [text2], ...)", "Joins text from values and ranges with a delimiter, optionally skipping empty items.", 3, kUnbounded, kernel<textjoin>, T, false},
    {"LEFT", kLiftAll, "LEFT(text, [num_chars])", "Returns the first characters of a text.", 1, 2, kernel<left>, T, false},
    {"LEFTB", kLiftAll, "LEFTB(text, [num_bytes])", "Byte version of LEFT (same as LEFT for single-byte text).", 1, 2, kernel<left>, T, false},
    {"RIGHT", kLiftAll, "RIGHT(text, [num_chars])", "Returns the last characters of a text.", 1, 2, kernel<right>, T, false},
    {"RIGHTB", kLiftAll, "RIGHTB(text, [num_bytes])", "Byte version of RIGHT (same as RIGHT for single-byte text).", 1, 2, kernel<right>, T, false},
    {"MID", kLiftAll, "MID(text, start_num, num_chars)", "Returns characters from the middle of a text.", 3, 3, kernel<mid>, T, false},
    {"MIDB", kLiftAll, "MIDB(text, start_num, num_bytes)", "Byte version of MID (same as MID for single-byte text).", 3, 3, kernel<mid>, T, false},
    {"LEN", kLiftAll, "LEN(text)", "Counts the characters in a text.", 1, 1, kernel<len>, T, false},
    {"LENB", kLiftAll, "LENB(text)", "Byte version of LEN (same as LEN for single-byte text).", 1, 1, kernel<len>, T, false},
    {"LOWER", kLiftAll, "LOWER(text)", "Converts text to lower case.", 1, 1, kernel<lower_fn>, T, false},
    {"UPPER", kLiftAll, "UPPER(text)", "Converts text to upper case.", 1, 1, kernel<upper_fn>, T, false},
    {"PROPER", kLiftAll, "PROPER(text)", "Capitalises the first letter of each word and lower-cases the rest.", 1, 1, kernel<proper_fn>, T, false},
    {"TRIM", kLiftAll, "TRIM(text)", "Removes leading and trailing spaces and collapses runs of spaces to one.", 1, 1, kernel<trim_fn>, T, false},
    {"CLEAN", kLiftAll, "CLEAN(text)", "Removes non-printable control characters from text.", 1, 1, kernel<clean_fn>, T, false},
    {"SUBSTITUTE", kLiftAll, "SUBSTITUTE(text, old_text, new_text, [instance_num])", "Replaces occurrences of one text with another, optionally only a given occurrence.", 3, 4, kernel<substitute>, T, false},
    {"REPLACE", kLiftAll, "REPLACE(old_text, start_num, num_chars, new_text)", "Replaces part of a text by position.", 4, 4, kernel<replace>, T, false},
    {"REPLACEB", kLiftAll, "REPLACEB(old_text, start_num, num_bytes, new_text)", "Byte version of REPLACE.", 4, 4, kernel<replace>, T, false},
    {"REPT", kLiftAll, "REPT(text, number_times)", "Repeats a text a given number of times.", 2, 2, kernel<rept>, T, false},
    {"FIND", kLiftAll, "FIND(find_text, within_text, [start_num])", "Finds the position of one text in another (case-sensitive).", 2, 3, k_find, T, false},
    {"FINDB", kLiftAll, "FINDB(find_text, within_text, [start_num])", "Byte version of FIND.", 2, 3, k_find, T, false},
    {"SEARCH", kLiftAll, "SEARCH(find_text, within_text, [start_num])", "Finds the position of one text in another, ignoring case and allowing wildcards.", 2, 3, k_search, T, false},
    {"SEARCHB", kLiftAll, "SEARCHB(find_text, within_text, [start_num])", "Byte version of SEARCH.", 2, 3, k_search, T, false},
    {"EXACT", kLiftAll, "EXACT(text1, text2)", "TRUE when two texts are identical, including case.", 2, 2, kernel<exact>, T, false},
    {"CHAR", kLiftAll, "CHAR(number)", "Returns the character for a code from the Windows-1252 character set.", 1, 1, kernel<char_fn>, T, false},
    {"CODE", kLiftAll, "CODE(text)", "Returns the Windows-1252 code of the first character of a text.", 1, 1, kernel<code>, T, false},
    {"UNICHAR", kLiftAll, "UNICHAR(number)", "Returns the character for a Unicode code point.", 1, 1, kernel<unichar>, T, false},
    {"UNICODE", kLiftAll, "UNICODE(text)", "Returns the Unicode code point of the first character of a text.", 1, 1, kernel<unicode>, T, false},
    {"VALUE", kLiftAll, "VALUE(text)", "Converts text that looks like a number, date or time into a number.", 1, 1, convert_kernels::value, T, false},
    {"NUMBERVALUE", kLiftAll, "NUMBERVALUE(text, [decimal_separator], [group_separator])", "Converts text to a number using the given decimal and group separators.", 1, 3, convert_kernels::numbervalue, T, false},
    {"FIXED", kLiftAll, "FIXED(number, [decimals], [no_commas])", "Rounds a number and formats it as text with fixed decimals and optional thousands separators.", 1, 3, convert_kernels::fixed, T, false},
    {"DOLLAR", kLiftAll, "DOLLAR(number, [decimals])", "Formats a number as currency text.", 1, 2, convert_kernels::dollar, T, false},
    {"BAHTTEXT", kLiftAll, "BAHTTEXT(number)", "Spells out a number in Thai words with Baht.", 1, 1, convert_kernels::bahttext, T, false},
    {"T", kLiftAll, "T(value)", "Returns the value if it is text, otherwise empty text.", 1, 1, kernel<t_fn>, T, false},
    {"TEXTBEFORE", kLiftBeforeAfter, "TEXTBEFORE(text, delimiter, [instance_num], [match_mode], [match_end], [if_not_found])", "Returns the text that comes before a delimiter.", 2, 6, k_textbefore, T, false},
    {"TEXTAFTER", kLiftBeforeAfter, "TEXTAFTER(text, delimiter, [instance_num], [match_mode], [match_end], [if_not_found])", "Returns the text that comes after a delimiter.", 2, 6, k_textafter, T, false},
    {"TEXTSPLIT", kLiftSplit, "TEXTSPLIT(text, col_delimiter, [row_delimiter], [ignore_empty], [match_mode], [pad_with])", "Splits text into a grid of columns and rows at the given delimiters.", 2, 6, kernel<textsplit>, T, false},
    {"VALUETOTEXT", kLiftAll, "VALUETOTEXT(value, [format])", "Converts any value to text, optionally in strict (quoted) form.", 1, 2, convert_kernels::valuetotext, T, false},
    {"ARRAYTOTEXT", kLiftArrayToText, "ARRAYTOTEXT(array, [format])", "Converts an array to text, either as a comma list or as a strict array constant.", 1, 2, convert_kernels::arraytotext, T, false},
    {"REGEXTEST", kLiftAll, "REGEXTEST(text, pattern, [case_sensitivity])", "TRUE when a regular expression matches somewhere in the text.", 2, 3, regex_kernels::regextest, T, false},
    {"REGEXEXTRACT", kLiftAll, "REGEXEXTRACT(text, pattern, [return_mode], [case_sensitivity])", "Extracts the first match, all matches or the capture groups of a regular expression.", 2, 4, regex_kernels::regexextract, T, false},
    {"REGEXREPLACE", kLiftAll, "REGEXREPLACE(text, pattern, replacement, [occurrence], [case_sensitivity])", "Replaces matches of a regular expression, all of them or a chosen occurrence.", 3, 5, regex_kernels::regexreplace, T, false},
    {"ASC", kLiftAll, "ASC(text)", "Converts full-width characters to half-width (no change for single-byte text).", 1, 1, kernel<identity>, T, false},
    {"DBCS", kLiftAll, "DBCS(text)", "Converts half-width characters to full-width (no change in this locale).", 1, 1, kernel<identity>, T, false},
    {"JIS", kLiftAll, "JIS(text)", "Converts half-width characters to full-width (no change in this locale).", 1, 1, kernel<identity>, T, false},
    {"PHONETIC", kLiftAll, "PHONETIC(reference)", "Returns the phonetic (furigana) text; here the text itself.", 1, 1, kernel<identity>, T, false},
};

}  // namespace text_detail
}  // namespace

// The span refers to a static array, so it stays valid for the life of the program and needs no
// copy.
std::span<const FnSpec> specs() { return text_detail::kSpecs; }

}  // namespace functions::text
