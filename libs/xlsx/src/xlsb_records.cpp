// The record layer of binary workbook parts: headers, skipped extension blocks, and
// the fields of one payload.
#include <algorithm>

#include "binary_codes.h"
#include "core/text.h"
#include "xlsx/import_limits.h"
#include "xlsx/xlsb.h"

namespace xlsx::xlsb {

namespace {

// Each end type is its begin type plus one. open_block relies on this to work out which end it
// must wait for.
constexpr std::uint16_t kFrtBegin = 35;
constexpr std::uint16_t kFrtEnd = 36;
constexpr std::uint16_t kAcBegin = 37;
constexpr std::uint16_t kAcEnd = 38;
constexpr std::string_view kSkippedBlocks = "Unsupported XLSB future-record and alternate-content blocks were skipped.";

IoError truncated() { return invalid("truncated record or string"); }

}  // namespace

// The explicit std::string selects the overload below; passing the pointer on unchanged would call
// this function again without end.
IoError invalid(const char* message) { return invalid(std::string(message)); }

IoError invalid(std::string message) {
  message.insert(0, "XLSB: ");
  return IoError::format(std::move(message));
}

// Gives the next record outside extension blocks, or an empty optional at the end of the part.
// Blocks and everything in them are consumed here, so the callers do not see them. The payload is
// a view into the part, not a copy.
std::expected<std::optional<Record>, IoError> Records::next(ReadReport& report) {
  for (;;) {
    if (rest_.empty()) {
      // Data that runs out inside a block is an error, not a normal end.
      if (!open_.empty()) return std::unexpected(invalid("unterminated extension block"));
      return std::optional<Record>();
    }
    // Skipped records count as well, which bounds the work done on a part that is mostly extension
    // blocks.
    if (++count_ > kMaxRecords) return std::unexpected(IoError::too_large("XLSB part contains too many records"));
    std::size_t i = 0;
    std::uint16_t type = rest_[i++];
    // A set high bit means a second byte follows, with the low seven bits first: 0x81 0x01 gives 1
    // + (1 << 7) = 129, the type of kBeginSheet.
    if (type & 0x80) {
      if (i >= rest_.size()) return std::unexpected(truncated());
      std::uint8_t b1 = rest_[i++];
      // A type below 128 fits in one byte, so spelling it with two is refused.
      if ((b1 & 0x7F) == 0) return std::unexpected(invalid("invalid two-byte record type"));
      type = static_cast<std::uint16_t>((type & 0x7F) | ((b1 & 0x7F) << 7));
    }
    std::uint32_t size = 0;
    // The size takes one to four bytes of seven bits each, lowest first: 0xAC 0x02 gives 44 + 256
    // = 300. The fourth byte ends the size whatever its high bit says, so the maximum is
    // 268,435,455.
    for (int k = 0; k < 4; ++k) {
      if (i >= rest_.size()) return std::unexpected(truncated());
      std::uint8_t b = rest_[i++];
      size |= static_cast<std::uint32_t>(b & 0x7F) << (7 * k);
      if (!(b & 0x80)) break;
    }
    // Compares with what is left after the header. The subtraction cannot wrap because i has not
    // passed the end.
    if (rest_.size() - i < size) return std::unexpected(truncated());
    Part payload = rest_.subspan(i, size);
    // Moves past the record before its type is examined, so each continue below starts on the next
    // one.
    rest_ = rest_.subspan(i + size);
    auto open_block = [&]() -> std::expected<void, IoError> {
      if (open_.size() >= kMaxNesting) return std::unexpected(invalid("extension blocks nested too deeply"));
      // The stack holds the end types still awaited, innermost last.
      open_.push_back(static_cast<std::uint16_t>(type + 1));
      report.warn(kSkippedBlocks);
      return {};
    };
    switch (type) {
      case kFrtBegin:
        if (payload.size() < 4) return std::unexpected(truncated());
        if (payload.size() != 4) return std::unexpected(invalid("unexpected bytes after record payload"));
        if (auto r = open_block(); !r) return std::unexpected(std::move(r.error()));
        continue;
      case kAcBegin: {
        if (payload.size() < 2) return std::unexpected(truncated());
        const std::size_t versions = binary::le16(payload.data());
        if (versions == 0) return std::unexpected(invalid("empty alternate-content version list"));
        // The payload is a two-byte count and four bytes per version, so two versions need exactly
        // 10 bytes.
        if (payload.size() - 2 < versions * 4) return std::unexpected(truncated());
        if (payload.size() - 2 != versions * 4) return std::unexpected(invalid("unexpected bytes after record payload"));
        if (auto r = open_block(); !r) return std::unexpected(std::move(r.error()));
        continue;
      }
      case kFrtEnd:
      case kAcEnd: {
        // Blocks must close in the reverse order of opening, and an end record carries no payload.
        if (open_.empty() || !payload.empty() || open_.back() != type)
          return std::unexpected(invalid("mismatched extension block end"));
        open_.pop_back();
        continue;
      }
      default:
        // Inside a block the record is dropped whole; its header and size were checked, its
        // payload was not.
        if (!open_.empty()) continue;
        return std::optional<Record>(Record{type, payload});
    }
  }
}

// Called with the payload size of the part's end record, which must be 0. Extension blocks may
// still follow, because next() skips them, but another record is an error.
std::expected<void, IoError> Records::end(std::size_t end_payload, ReadReport& report) {
  if (end_payload != 0) return std::unexpected(invalid("records after part end"));
  auto r = next(report);
  if (!r) return std::unexpected(std::move(r.error()));
  if (*r) return std::unexpected(invalid("records after part end"));
  return {};
}

// The fixed-size readers, take and skip test the length first, so a failed call leaves the
// position where it was.
std::expected<std::uint8_t, IoError> Bytes::u8() {
  if (rest_.empty()) return std::unexpected(truncated());
  std::uint8_t v = rest_[0];
  rest_ = rest_.subspan(1);
  return v;
}

std::expected<std::uint16_t, IoError> Bytes::u16() {
  if (rest_.size() < 2) return std::unexpected(truncated());
  const std::uint16_t v = binary::le16(rest_.data());
  rest_ = rest_.subspan(2);
  return v;
}

std::expected<std::uint32_t, IoError> Bytes::u32() {
  if (rest_.size() < 4) return std::unexpected(truncated());
  const std::uint32_t v = binary::le32(rest_.data());
  rest_ = rest_.subspan(4);
  return v;
}

std::expected<double, IoError> Bytes::f64() {
  if (rest_.size() < 8) return std::unexpected(truncated());
  const double v = binary::le_f64(rest_.data());
  rest_ = rest_.subspan(8);
  return v;
}

// The result is a view into the payload and stays valid as long as the part's buffer does.
std::expected<Part, IoError> Bytes::take(std::size_t n) {
  if (rest_.size() < n) return std::unexpected(truncated());
  Part p = rest_.first(n);
  rest_ = rest_.subspan(n);
  return p;
}

std::expected<void, IoError> Bytes::skip(std::size_t n) {
  if (rest_.size() < n) return std::unexpected(truncated());
  rest_ = rest_.subspan(n);
  return {};
}

namespace {

// Decodes n UTF-16LE units, stopping after `max_chars` characters (cut is set when units
// remain); only the decoded units are checked for unpaired surrogates.
std::expected<std::string, IoError> decode(const std::uint8_t* p, std::size_t n, std::size_t max_chars, bool& cut) {
  std::string out;
  // The reservation is bounded by the character limit, so a very long text that will be cut does
  // not reserve for its full length.
  out.reserve(std::min(n, max_chars) * 2);
  std::size_t chars = 0;
  for (std::size_t k = 0; k < n; ++k) {
    // Tested before the next character is decoded, so a text of exactly max_chars is not marked as
    // cut. A surrogate pair counts as one character and is not split.
    if (chars == max_chars) {
      cut = true;
      break;
    }
    ++chars;
    char32_t u = binary::le16(p + 2 * k);
    if (u < 0x80) {
      out += static_cast<char>(u);
      continue;
    }
    // A low surrogate reached here has no high one before it.
    if (u >= 0xDC00 && u <= 0xDFFF) return std::unexpected(invalid("invalid UTF-16 string"));
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (k + 1 >= n) return std::unexpected(invalid("invalid UTF-16 string"));
      char32_t lo = binary::le16(p + 2 * k + 2);
      if (lo < 0xDC00 || lo > 0xDFFF) return std::unexpected(invalid("invalid UTF-16 string"));
      // 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The increment that follows
      // steps over the second unit.
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      ++k;
    }
    core::text::append_utf8(out, u);
  }
  return out;
}

}  // namespace

// The length and max are in UTF-16 units. A text over max is refused as too large, while cell_text
// shortens it.
std::expected<std::optional<std::string>, IoError> Bytes::string(std::uint32_t max, bool nullable) {
  auto count = u32();
  if (!count) return std::unexpected(std::move(count.error()));
  // Must come before the limit test, which this marker would fail. Null gives an empty optional,
  // so callers can tell it from an empty string; when nullable is false the marker is refused as
  // too long.
  if (nullable && *count == 0xFFFFFFFFu) return std::optional<std::string>();
  if (*count > max) return std::unexpected(IoError::too_large("XLSB string length exceeds its limit"));
  auto raw = take(static_cast<std::size_t>(*count) * 2);
  if (!raw) return std::unexpected(std::move(raw.error()));
  bool cut = false;
  // The count serves as the character limit too, so nothing is cut.
  auto text = decode(raw->data(), *count, *count, cut);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

std::expected<std::string, IoError> Bytes::cell_text(bool& cut) {
  auto count = u32();
  if (!count) return std::unexpected(std::move(count.error()));
  // A length the record cannot hold is damage, whatever the cell limit.
  auto raw = take(static_cast<std::size_t>(*count) * 2);
  if (!raw) return std::unexpected(std::move(raw.error()));
  // The whole text has been taken from the payload even when decoding stops early, so the next
  // field is read from the right place.
  return decode(raw->data(), *count, import::kMaxCellChars, cut);
}

std::expected<void, IoError> Bytes::done() const {
  if (!rest_.empty()) return std::unexpected(invalid("unexpected bytes after record payload"));
  return {};
}

// Reads a flag byte, the text, and then what the flags announce. Formatting runs are stepped over
// and only the text is returned. With neither flag set, leftover bytes stay for the caller's
// done() to refuse.
std::expected<std::string, IoError> rich_string(Bytes& b, bool& cut) {
  auto flags = b.u8();
  if (!flags) return std::unexpected(std::move(flags.error()));
  auto text = b.cell_text(cut);
  if (!text) return std::unexpected(std::move(text.error()));
  // Bit 0 announces a run count and four bytes per run, so 3 runs take 4 + 12 = 16 bytes.
  if (*flags & 1) {
    auto runs = b.u32();
    if (!runs) return std::unexpected(std::move(runs.error()));
    if (*runs > 32'767) return std::unexpected(invalid("too many rich-text runs"));
    if (auto r = b.skip(static_cast<std::size_t>(*runs) * 4); !r) return std::unexpected(std::move(r.error()));
  }
  // Phonetic text and its runs close the structure and are never kept; writers lay the
  // runs out in more than one size, so whatever follows is dropped unread.
  if (*flags & 2) b.discard();
  return std::move(*text);
}

}  // namespace xlsx::xlsb
