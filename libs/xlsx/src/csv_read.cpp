// Reading delimited text: decoding, delimiter detection, splitting and the cells.
#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/heap.h"
#include "core/parse.h"
#include "core/text.h"
#include "model/store.h"
#include "model/workbook.h"
#include "csv_number.h"
#include "utf8.h"
#include "xlsx/csv.h"
#include "xlsx/import_limits.h"

namespace xlsx::csv {

namespace {
namespace csv_detail {

constexpr std::size_t kDetectChars = 65'536;
constexpr std::size_t kDetectLines = 20;
constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 for 0x80..0x9F; the five undefined bytes stand for themselves.
constexpr std::array<char16_t, 32> kCp1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool valid_utf8(std::string_view s) { return !utf8::first_invalid(s); }

void append_lossy_utf8(std::string& out, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    int step = utf8::step(s, i);
    if (step > 0) {
      out.append(s, i, static_cast<std::size_t>(step));
      i += static_cast<std::size_t>(step);
    } else {
      core::text::append_utf8(out, kReplacement);
      i += static_cast<std::size_t>(-step);
    }
  }
}

void append_utf16(std::string& out, std::string_view s, bool little) {
  std::size_t units = s.size() / 2;
  auto unit = [&](std::size_t k) -> char32_t {
    auto a = static_cast<unsigned char>(s[2 * k]), b = static_cast<unsigned char>(s[2 * k + 1]);
    return little ? static_cast<char32_t>(a | (b << 8)) : static_cast<char32_t>((a << 8) | b);
  };
  out.reserve(out.size() + s.size());
  for (std::size_t k = 0; k < units;) {
    char32_t u = unit(k++);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (k < units) {
        char32_t v = unit(k);
        if (v >= 0xDC00 && v <= 0xDFFF) {
          ++k;
          core::text::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
          continue;
        }
      }
      core::text::append_utf8(out, kReplacement);  // the next unit is read afresh
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      core::text::append_utf8(out, kReplacement);
    } else {
      core::text::append_utf8(out, u);
    }
  }
}

void append_cp1252(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + s.size() / 4);
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80)
      out.push_back(ch);
    else
      core::text::append_utf8(out, c < 0xA0 ? static_cast<char32_t>(kCp1252[c - 0x80]) : static_cast<char32_t>(c));
  }
}

// The decoded text: a view of the input when it is already valid UTF-8.
struct Decoded {
  std::string owned;
  std::string_view text;
};

Decoded decode(std::string_view b) {
  Decoded d;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    std::string_view rest = b.substr(3);
    if (valid_utf8(rest)) {
      d.text = rest;
      return d;
    }
    append_lossy_utf8(d.owned, rest);
  } else if (b.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
    append_utf16(d.owned, b.substr(2), byte(0) == 0xFF);
  } else if (valid_utf8(b)) {
    d.text = b;
    return d;
  } else {
    append_cp1252(d.owned, b);
  }
  d.text = d.owned;
  return d;
}

// One candidate's (minimum, total) over the first lines.
std::pair<std::size_t, std::size_t> delimiter_counts(std::string_view text, char32_t cand, char32_t quote) {
  std::size_t min = 0, total = 0, lines = 0, chars = 0, count = 0;
  bool in_quotes = false, nonblank = false;
  auto record = [&] {
    if (nonblank) {
      min = lines == 0 ? count : std::min(min, count);
      total += count;
      ++lines;
    }
    count = 0;
    nonblank = false;
  };
  std::size_t i = 0;
  while (i < text.size() && chars < kDetectChars && lines < kDetectLines) {
    char32_t c = core::text::next_cp(text, i);
    ++chars;
    if (c == quote) in_quotes = !in_quotes;
    if (!in_quotes && c == U'\n') {
      record();
      continue;
    }
    if (c != U'\r') nonblank = true;
    if (!in_quotes && c == cand) ++count;
  }
  if (lines < kDetectLines) record();
  return {min, total};
}

// The UTF-8 bytes of a character code below 256.
struct Utf8Char {
  char b[2] = {0, 0};
  std::size_t n = 0;
  explicit Utf8Char(char32_t c) {
    if (c < 0x80) {
      b[0] = static_cast<char>(c);
      n = 1;
    } else {
      b[0] = static_cast<char>(0xC0 | (c >> 6));
      b[1] = static_cast<char>(0x80 | (c & 0x3F));
      n = 2;
    }
  }
  bool at(std::string_view s, std::size_t i) const {
    return s[i] == b[0] && (n == 1 || (i + 1 < s.size() && s[i + 1] == b[1]));
  }
};

using model::store::kBandRows;

// The cells one piece of the text made, in bands of the sheet (the first and the last
// may hold only some of their rows; the neighbouring pieces hold the others), and the
// number formats its cells name: style k + 1 stands for formats[k] until the pieces
// are joined.
struct PieceCells {
  struct Band {
    std::uint32_t band = 0;
    model::store::BandCells cells;
  };
  std::vector<Band> bands;
  std::vector<std::string> formats;
  // Records past the sheet's last row and fields past its last column that held text.
  std::uint64_t rows_left_out = 0, fields_left_out = 0;
};

// A field is kept to this many bytes as it is read: room for one character more than a
// cell holds, so the cut after reading still finds it too long and says so, while a
// quote that never closes costs no copy of the rest of the file.
constexpr std::size_t kMaxFieldBytes = 4 * import::kMaxCellChars + 4;

// The cells every piece has made so far, counted in steps: once they pass the workbook's
// limit the pieces stop, so a text of many more never has them all built.
class CellCount {
 public:
  static constexpr std::uint64_t kStep = 4096;
  void add(std::uint64_t n) { total_.fetch_add(n, std::memory_order_relaxed); }
  bool over() const { return total_.load(std::memory_order_relaxed) > import::kMaxCells; }

 private:
  std::atomic<std::uint64_t> total_{0};
};

// Fills one piece's bands record by record, field by field.
class CellWriter {
 public:
  CellWriter(PieceCells& out, std::uint32_t first_row, bool typed, bool is1904, CellCount& count)
      : out_(out), typed_(typed), is1904_(is1904), row_(first_row), count_(count) {}

  void field(std::string_view text) {
    if (!text.empty()) {
      if (row_ >= kMaxRows)
        row_held_ = true;
      else if (col_ < kMaxCols)
        put(text.substr(0, kMaxFieldBytes));
      else
        ++out_.fields_left_out;
    }
    ++col_;
  }
  // False once the workbook is past its cells: the rest of the text is not read. Past the
  // sheet's last row the records are only counted, to say how many were left out.
  bool end_record() {
    col_ = 0;
    if (row_ >= kMaxRows) out_.rows_left_out += std::exchange(row_held_, false);
    else ++row_;
    return !count_.over();
  }
  // Closes the band being filled.
  void finish() {
    count_.add(std::exchange(uncounted_, 0));
    if (!open_) return;
    cur_.cells.close();
    last_size_ = cur_.cells.size();
    out_.bands.push_back(std::move(cur_));
    cur_ = {};
    open_ = false;
  }

 private:
  void add(model::cell::Cell c) {
    if (c.is_blank()) return;  // as the store drops a blank cell
    const std::uint32_t band = row_ / kBandRows, local = row_ % kBandRows;
    if (!open_ || band != cur_.band) {
      finish();
      cur_.band = band;
      // Rows are mostly alike: the last band's size is a close guess at this one's.
      cur_.cells.reserve(last_size_);
      open_ = true;
    }
    // Grows by a quarter rather than doubling: the vector becomes the band as it is.
    auto& e = cur_.cells.cells;
    if (e.size() == e.capacity()) e.reserve(std::max<std::size_t>(8, e.size() + e.size() / 4));
    cur_.cells.add(local, col_, std::move(c));
    if (++uncounted_ == CellCount::kStep) count_.add(std::exchange(uncounted_, 0));
  }

  void put(std::string_view text) {
    if (!typed_) {
      add(model::cell::Cell(core::value::Value::text(text)));
      return;
    }
    if (auto x = plain_decimal(text)) {
      add(model::cell::Cell(core::value::Value(*x)));
      return;
    }
    // Short fields repeat (categories, flags, codes): each distinct one is typed once
    // and its text shared by every cell that holds it. A text is only noted the first
    // time it is met and its value kept the second: fields that never repeat (ids,
    // notes) pass through without taking and dropping a share of their value.
    Memo* memo = nullptr;
    bool again = false;  // the slot notes this text, not yet with its value
    if (text.size() <= kMemoText && ++short_fields_ > kMemoAfter) {
      if (memo_.empty()) memo_.resize(kMemoSlots);
      memo = &memo_[std::hash<std::string_view>{}(text) & (kMemoSlots - 1)];
      if (memo->used && memo->len == text.size() && std::memcmp(memo->text, text.data(), text.size()) == 0) {
        if (memo->typed) {
          add(model::cell::Cell(memo->value, {}, memo->style));
          return;
        }
        again = true;
      }
    }
    auto parsed = core::parse::parse_input(text, is1904_);
    model::style::StyleId style = 0;
    if (parsed.format) style = style_for(*parsed.format);
    if (memo && again) {
      memo->value = parsed.value;
      memo->style = style;
      memo->typed = true;
    } else if (memo) {
      std::memcpy(memo->text, text.data(), text.size());
      memo->len = static_cast<std::uint8_t>(text.size());
      memo->used = true;
      if (memo->typed) {
        memo->value = core::value::Value();
        memo->typed = false;
      }
    }
    add(model::cell::Cell(std::move(parsed.value), {}, style));
  }

  static constexpr std::size_t kMemoText = 32;
  static constexpr std::size_t kMemoSlots = 4096;
  static constexpr std::uint64_t kMemoAfter = 256;  // small files never pay for the table
  // The text is kept in place: a miss costs no allocation.
  struct Memo {
    char text[kMemoText];
    std::uint8_t len = 0;
    core::value::Value value;
    model::style::StyleId style = 0;
    bool used = false;
    bool typed = false;  // value and style hold the text's
  };

  model::style::StyleId style_for(std::string_view code) {
    for (std::size_t k = 0; k < out_.formats.size(); ++k)
      if (out_.formats[k] == code) return static_cast<model::style::StyleId>(k + 1);
    out_.formats.emplace_back(code);
    return static_cast<model::style::StyleId>(out_.formats.size());
  }

  PieceCells& out_;
  bool typed_, is1904_;
  std::uint32_t row_ = 0, col_ = 0;
  bool row_held_ = false;
  PieceCells::Band cur_;
  bool open_ = false;
  std::size_t last_size_ = 0;
  std::vector<Memo> memo_;
  std::uint64_t short_fields_ = 0;
  CellCount& count_;
  std::uint64_t uncounted_ = 0;
};

// Splits the text into records and fields and hands them to the writer.
void split(std::string_view s, char32_t delimiter, char32_t quote, CellWriter& out) {
  const Utf8Char d(delimiter), q(quote);
  // Bytes that can end a run of ordinary characters outside quotes.
  std::array<bool, 256> special{};
  special[static_cast<unsigned char>(d.b[0])] = true;
  special[static_cast<unsigned char>(q.b[0])] = true;
  special['\n'] = special['\r'] = true;

  std::string field;
  auto keep = [&field](std::string_view piece) {
    if (field.size() < kMaxFieldBytes) field.append(piece.substr(0, kMaxFieldBytes - field.size()));
  };
  std::size_t i = 0;
  const std::size_t n = s.size();
  bool quoted = false;  // the current field has had a quoted section
  while (i < n) {
    if (field.empty() && !quoted && !q.at(s, i)) {
      // Most fields are one plain run: handed on where they stand, without a copy.
      std::size_t j = i;
      while (j < n && !special[static_cast<unsigned char>(s[j])]) ++j;
      if (j == n || d.at(s, j) || s[j] == '\n' || s[j] == '\r') {
        out.field(s.substr(i, j - i));
        i = j;
        if (i == n) return;
        if (d.at(s, i)) {
          i += d.n;
          continue;
        }
        ++i;
        if (s[i - 1] == '\r' && i < n && s[i] == '\n') ++i;
        if (!out.end_record()) return;
        continue;
      }
    }
    if (q.at(s, i) && field.empty() && !quoted) {
      quoted = true;
      i += q.n;
      // Inside the quoted section: everything but the quote is kept as it is.
      for (;;) {
        const void* hit = std::memchr(s.data() + i, q.b[0], n - i);
        std::size_t j = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) : n;
        if (j < n && !q.at(s, j)) {  // a lead byte shared with another character
          keep(s.substr(i, j + 1 - i));
          i = j + 1;
          continue;
        }
        keep(s.substr(i, j - i));
        i = j;
        if (i >= n) break;
        i += q.n;
        if (i < n && q.at(s, i)) {
          keep(std::string_view(q.b, q.n));
          i += q.n;
          continue;
        }
        break;
      }
      continue;
    }
    if (d.at(s, i)) {
      out.field(field);
      field.clear();
      quoted = false;
      i += d.n;
      continue;
    }
    char c = s[i];
    if (c == '\n' || c == '\r') {
      out.field(field);
      field.clear();
      quoted = false;
      ++i;
      if (c == '\r' && i < n && s[i] == '\n') ++i;
      if (!out.end_record()) return;
      continue;
    }
    // An ordinary run (a quote here is an ordinary character).
    std::size_t j = i + 1;
    while (j < n && !special[static_cast<unsigned char>(s[j])]) ++j;
    keep(s.substr(i, j - i));
    i = j;
  }
  // A last record without a line end; an empty last field makes no cell anyway.
  if (!field.empty()) out.field(field);
}

// Where the record starting at `i` ends (past its line end), read as split reads it.
std::size_t record_end(std::string_view s, std::size_t i, const Utf8Char& d, const Utf8Char& q,
                       const std::array<bool, 256>& special) {
  const std::size_t n = s.size();
  bool start = true;  // at the start of a field
  while (i < n) {
    if (start && q.at(s, i)) {
      i += q.n;
      for (;;) {
        const void* hit = std::memchr(s.data() + i, q.b[0], n - i);
        std::size_t j = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) : n;
        if (j < n && !q.at(s, j)) {
          i = j + 1;
          continue;
        }
        i = j;
        if (i >= n) return n;
        i += q.n;
        if (i < n && q.at(s, i)) {
          i += q.n;
          continue;
        }
        break;
      }
      start = false;
      continue;
    }
    if (d.at(s, i)) {
      i += d.n;
      start = true;
      continue;
    }
    const char c = s[i];
    if (c == '\n' || c == '\r') {
      ++i;
      if (c == '\r' && i < n && s[i] == '\n') ++i;
      return i;
    }
    std::size_t j = i + 1;
    while (j < n && !special[static_cast<unsigned char>(s[j])]) ++j;
    i = j;
    start = false;
  }
  return n;
}

// A piece of the text holding whole records, and the sheet row of its first one.
struct Piece {
  std::string_view text;
  std::uint32_t first_row = 0;
};

// Runs work(k) for k in [0, count) on `threads` threads (the caller's among them); a
// failure on a worker is thrown again here once all have stopped.
template <class F>
void run_pieces(std::size_t count, std::size_t threads, F&& work) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex mu;
  auto loop = [&] {
    try {
      for (std::size_t k = next++; k < count; k = next++) {
        core::heap::advise();
        work(k);
      }
    } catch (...) {
      std::lock_guard lock(mu);
      if (!failure) failure = std::current_exception();
      next = count;
    }
  };
  std::vector<std::thread> pool;
  try {
    for (std::size_t t = 1; t < std::min(threads, count); ++t) pool.emplace_back(loop);
  } catch (const std::system_error&) {
    // Fewer threads only slow the work down.
  }
  loop();
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

// Texts smaller than this are read on the calling thread alone (unless the caller
// asks for threads), and no piece is made smaller.
constexpr std::size_t kParallelMin = std::size_t(1) << 20;
constexpr std::size_t kPieceMin = std::size_t(256) << 10;
constexpr std::size_t kPiecesPerThread = 4;

// Cuts the text into about `want` pieces at record boundaries. Without any quote
// character every line end ends a record, so the pieces are cut at line ends and their
// records counted side by side; with quotes, one pass follows the quoting.
std::vector<Piece> cut(std::string_view s, std::size_t want, std::size_t threads, const Utf8Char& d,
                       const Utf8Char& q, const std::array<bool, 256>& special) {
  std::vector<Piece> pieces;
  const std::size_t n = s.size();
  if (want <= 1 || n == 0) {
    pieces.push_back({s, 0});
    return pieces;
  }
  const std::size_t step = (n + want - 1) / want;
  if (!std::memchr(s.data(), q.b[0], n)) {
    std::size_t from = 0;
    while (from < n) {
      std::size_t to = std::min(n, from + step);
      while (to < n && s[to] != '\n' && s[to] != '\r') ++to;
      if (to < n) {
        ++to;
        if (s[to - 1] == '\r' && to < n && s[to] == '\n') ++to;
      }
      pieces.push_back({s.substr(from, to - from), 0});
      from = to;
    }
    std::vector<std::uint64_t> records(pieces.size(), 0);
    run_pieces(pieces.size(), threads, [&](std::size_t k) {
      std::string_view t = pieces[k].text;
      std::uint64_t count = 0;
      for (std::size_t i = 0; i < t.size(); ++i)
        count += t[i] == '\n' || (t[i] == '\r' && (i + 1 == t.size() || t[i + 1] != '\n'));
      records[k] = count;
    });
    std::uint64_t row = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      pieces[k].first_row = static_cast<std::uint32_t>(std::min<std::uint64_t>(row, kMaxRows));
      row += records[k];
    }
    return pieces;
  }
  std::size_t from = 0, i = 0;
  std::uint64_t row = 0, first = 0;
  while (i < n) {
    i = record_end(s, i, d, q, special);
    ++row;
    if (i - from >= step || i >= n) {
      pieces.push_back({s.substr(from, i - from), static_cast<std::uint32_t>(std::min<std::uint64_t>(first, kMaxRows))});
      from = i;
      first = row;
    }
  }
  return pieces;
}

// Reads the pieces side by side into the sheet; the number formats become styles of
// the workbook in the order the text first names them. False, with nothing put in the
// sheet, when the text holds more cells than a workbook takes.
// `threads`: the workers; `asked`: the threads the caller named (0: none named), which
// sets the number of pieces whatever the size of the text, so that any cut can be tried.
bool read_pieces(std::string_view text, char32_t delimiter, char32_t quote, bool typed, bool is1904,
                 std::size_t threads, std::size_t asked, model::workbook::Workbook& wb, model::sheet::Sheet& sheet,
                 ReadReport& report) {
  const Utf8Char d(delimiter), q(quote);
  std::array<bool, 256> special{};
  special[static_cast<unsigned char>(d.b[0])] = true;
  special[static_cast<unsigned char>(q.b[0])] = true;
  special['\n'] = special['\r'] = true;

  std::size_t want = 1;
  if (asked > 1)
    want = asked * kPiecesPerThread;
  else if (asked == 0 && threads > 1 && text.size() >= kParallelMin)
    want = std::min(threads * kPiecesPerThread, std::max<std::size_t>(1, text.size() / kPieceMin));
  // A line end used as the delimiter ends no record: one piece.
  if (delimiter == U'\n' || delimiter == U'\r') want = 1;
  std::vector<Piece> pieces = cut(text, want, threads, d, q, special);
  std::vector<PieceCells> out(pieces.size());
  CellCount count;
  run_pieces(pieces.size(), threads, [&](std::size_t k) {
    if (count.over()) return;
    CellWriter writer(out[k], pieces[k].first_row, typed, is1904, count);
    split(pieces[k].text, delimiter, quote, writer);
    writer.finish();
  });
  if (count.over()) return false;
  std::uint64_t rows_left_out = 0, fields_left_out = 0;
  for (const PieceCells& piece : out) {
    rows_left_out += piece.rows_left_out;
    fields_left_out += piece.fields_left_out;
  }
  if (rows_left_out > 0) report.warn(std::string(kRowsLeftOut) + std::to_string(rows_left_out));
  if (fields_left_out > 0) report.warn(std::string(kFieldsLeftOut) + std::to_string(fields_left_out));

  // Styles: each distinct format once, in the order of first use.
  std::vector<std::pair<std::string, model::style::StyleId>> formats;
  std::vector<std::vector<model::style::StyleId>> ids(out.size());
  bool any = false;
  for (std::size_t k = 0; k < out.size(); ++k) {
    for (const std::string& code : out[k].formats) {
      auto it = std::find_if(formats.begin(), formats.end(), [&](const auto& f) { return f.first == code; });
      if (it == formats.end()) {
        auto id = wb.styles.derive(0, [&](model::style::Style& st) { st.num_fmt = model::style::NumFmt::create(code); });
        formats.emplace_back(code, id);
        it = formats.end() - 1;
      }
      ids[k].push_back(it->second);
      any = true;
    }
  }
  if (any)
    run_pieces(out.size(), threads, [&](std::size_t k) {
      if (ids[k].empty()) return;
      for (auto& band : out[k].bands)
        for (model::cell::Cell& e : band.cells.cells)
          if (e.style != 0) e.style = ids[k][e.style - 1];
    });

  // A band cut between two pieces holds the first piece's rows, then the next one's.
  PieceCells::Band held;
  bool holding = false;
  for (auto& piece : out)
    for (auto& band : piece.bands) {
      if (holding && held.band == band.band) {
        held.cells.append(std::move(band.cells));
        continue;
      }
      if (holding) sheet.cells.set_band(held.band, std::move(held.cells));
      held = std::move(band);
      holding = true;
    }
  if (holding) sheet.cells.set_band(held.band, std::move(held.cells));
  return true;
}

}  // namespace csv_detail
}  // namespace

std::string decode_text(std::string_view bytes) {
  auto d = csv_detail::decode(bytes);
  if (!d.owned.empty() || d.text.empty()) return std::move(d.owned);
  return std::string(d.text);
}

std::uint8_t detect_delimiter(std::string_view text, char32_t quote) {
  std::uint8_t best = ',';
  std::size_t best_min = 0, best_total = 0;
  for (std::uint8_t cand : {std::uint8_t{','}, std::uint8_t{';'}, std::uint8_t{'\t'}}) {
    auto [min, total] = csv_detail::delimiter_counts(text, cand, quote);
    if (min == 0) continue;
    if (min > best_min || (min == best_min && total > best_total)) {
      best = cand;
      best_min = min;
      best_total = total;
    }
  }
  return best;
}

std::expected<model::workbook::Workbook, IoError> read_csv(std::string_view bytes, const CsvOptions& options) {
  ReadReport report;
  return read_csv(bytes, options, report);
}

std::expected<model::workbook::Workbook, IoError> read_csv(std::string_view bytes, const CsvOptions& options,
                                                           ReadReport& report) {
  using namespace csv_detail;
  auto decoded = decode(bytes);
  char32_t quote = options.quote == 0 ? U'"' : options.quote;
  std::uint8_t delimiter = options.delimiter != 0 ? options.delimiter : detect_delimiter(decoded.text, quote);
  if (delimiter == quote) return std::unexpected(IoError::format("the delimiter and quote character must differ"));

  auto wb = model::workbook::Workbook::create();
  wb.date_system = options.date_system == 1 ? core::date::DateSystem::D1904 : core::date::DateSystem::D1900;
  wb.csv_delimiter = delimiter;
  auto sheet = model::sheet::Sheet::create("Sheet1");
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = options.threads == 0 ? cores : std::min<std::size_t>(options.threads, cores);
  if (!read_pieces(decoded.text, delimiter, quote, (options.typed & 1) != 0, options.date_system == 1, threads,
                   options.threads, wb, sheet, report))
    return std::unexpected(IoError::too_large(std::string(model::workbook::kTooManyCells)));
  wb.sheets.clear();
  wb.sheets.push_back(std::make_shared<const model::sheet::Sheet>(std::move(sheet)));
  wb.active_sheet = 0;
  return wb;
}

std::expected<model::workbook::Workbook, IoError> read_csv(std::span<const std::uint8_t> bytes,
                                                           const CsvOptions& options) {
  return read_csv(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options);
}

}  // namespace xlsx::csv
