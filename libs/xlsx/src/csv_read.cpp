// Reading delimited text: decoding, delimiter detection, splitting and the cells.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/parse.h"
#include "core/text.h"
#include "model/workbook.h"
#include "utf8.h"
#include "xlsx/csv.h"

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

// Fills one sheet record by record, field by field.
class CellWriter {
 public:
  CellWriter(model::workbook::Workbook& wb, model::sheet::Sheet& sheet, bool typed, bool is1904)
      : wb_(wb), sheet_(sheet), typed_(typed), is1904_(is1904) {}

  void field(std::string_view text) {
    if (col_ < kMaxCols && !text.empty()) put(text);
    ++col_;
  }
  // False once the sheet is full: the rest of the text is not read.
  bool end_record() {
    col_ = 0;
    return ++row_ < kMaxRows;
  }

 private:
  void put(std::string_view text) {
    core::addr::CellRef at{row_, col_};
    if (!typed_) {
      sheet_.cells.set(at, model::cell::Cell(core::value::Value::text(text)));
      return;
    }
    // Short fields repeat (categories, flags, codes): each distinct one is typed once
    // and its text shared by every cell that holds it.
    Memo* memo = nullptr;
    if (text.size() <= kMemoText && ++short_fields_ > kMemoAfter) {
      if (memo_.empty()) memo_.resize(kMemoSlots);
      memo = &memo_[std::hash<std::string_view>{}(text) & (kMemoSlots - 1)];
      if (memo->used && memo->text == text) {
        sheet_.cells.set(at, model::cell::Cell(memo->value, {}, memo->style));
        return;
      }
    }
    auto parsed = core::parse::parse_input(text, is1904_);
    model::style::StyleId style = 0;
    if (parsed.format) style = style_for(*parsed.format);
    if (memo) *memo = Memo{std::string(text), parsed.value, style, true};
    sheet_.cells.set(at, model::cell::Cell(std::move(parsed.value), {}, style));
  }

  static constexpr std::size_t kMemoText = 24;
  static constexpr std::size_t kMemoSlots = 4096;
  static constexpr std::uint64_t kMemoAfter = 256;  // small files never pay for the table
  struct Memo {
    std::string text;
    core::value::Value value;
    model::style::StyleId style = 0;
    bool used = false;
  };

  model::style::StyleId style_for(std::string_view code) {
    for (const auto& [c, id] : formats_)
      if (c == code) return id;
    auto id = wb_.styles.derive(0, [&](model::style::Style& s) { s.num_fmt = model::style::NumFmt::create(code); });
    formats_.emplace_back(std::string(code), id);
    return id;
  }

  model::workbook::Workbook& wb_;
  model::sheet::Sheet& sheet_;
  bool typed_, is1904_;
  std::uint32_t row_ = 0, col_ = 0;
  std::vector<std::pair<std::string, model::style::StyleId>> formats_;
  std::vector<Memo> memo_;
  std::uint64_t short_fields_ = 0;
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
          field.append(s, i, j + 1 - i);
          i = j + 1;
          continue;
        }
        field.append(s, i, j - i);
        i = j;
        if (i >= n) break;
        i += q.n;
        if (i < n && q.at(s, i)) {
          field.append(q.b, q.n);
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
    field.append(s, i, j - i);
    i = j;
  }
  // A last record without a line end; an empty last field makes no cell anyway.
  if (!field.empty()) out.field(field);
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
  using namespace csv_detail;
  auto decoded = decode(bytes);
  char32_t quote = options.quote == 0 ? U'"' : options.quote;
  std::uint8_t delimiter = options.delimiter != 0 ? options.delimiter : detect_delimiter(decoded.text, quote);
  if (delimiter == quote) return std::unexpected(IoError::format("the delimiter and quote character must differ"));

  auto wb = model::workbook::Workbook::create();
  wb.date_system = options.date_system == 1 ? core::date::DateSystem::D1904 : core::date::DateSystem::D1900;
  wb.csv_delimiter = delimiter;
  auto sheet = model::sheet::Sheet::create("Sheet1");
  CellWriter writer(wb, sheet, (options.typed & 1) != 0, options.date_system == 1);
  split(decoded.text, delimiter, quote, writer);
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
