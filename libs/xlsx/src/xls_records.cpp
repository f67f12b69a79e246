// BIFF8 records: logical records with their CONTINUE pieces, and a cursor that reads
// across the pieces (strings restart with an option byte after a boundary).
#include <bit>

#include "binary_codes.h"
#include "utf16.h"
#include "xlsx/import_limits.h"
#include "xlsx/xls.h"

namespace xlsx::xls {

IoError invalid(std::string_view message) {
  std::string d = "XLS: ";
  d += message;
  return IoError::format(std::move(d));
}

// Counts before comparing, so exactly kMaxCells cells pass and the next one fails.
std::expected<void, IoError> Budget::cell() {
  if (++cells > import::kMaxCells) return std::unexpected(IoError::too_large(std::string(model::workbook::kTooManyCells)));
  return {};
}

// Keeps a running total of text bytes; the total stays raised after a failure, so later calls fail
// as well.
std::expected<void, IoError> Budget::text(std::uint64_t bytes) {
  // Saturates instead of wrapping: a sum past 64 bits sticks at UINT64_MAX, which the next line
  // rejects. A wrapped sum could come out small and pass the limit.
  text_bytes = bytes > UINT64_MAX - text_bytes ? UINT64_MAX : text_bytes + bytes;
  if (text_bytes > import::kMaxTextBytes) return std::unexpected(IoError::too_large("XLS: more than 256 MB of text"));
  return {};
}

std::expected<void, IoError> Budget::record() {
  if (++records > kMaxRecords) return std::unexpected(IoError::too_large("XLS: too many records"));
  return {};
}

namespace records {

namespace {
using binary::le16;
IoError short_record() { return invalid("record is shorter than its contents"); }
}  // namespace

// Reads one physical record: a little-endian type and size of two bytes each, then the body as a
// view into the stream, not a copy. The stream's bytes must therefore outlive the record. The
// exact end of the stream gives nullopt, but one to three bytes left over are an error.
std::expected<std::optional<std::pair<std::uint16_t, Bytes>>, IoError> Records::raw() {
  if (pos_ >= stream_.size()) return std::nullopt;
  if (stream_.size() - pos_ < 4) return std::unexpected(invalid("truncated record header"));
  const std::uint16_t type = le16(stream_.data() + pos_);
  const std::size_t size = le16(stream_.data() + pos_ + 2);
  // Subtracts from the stream size instead of adding to pos_, so the test can't overflow; the
  // check above guarantees that four bytes are there.
  if (stream_.size() - pos_ - 4 < size) return std::unexpected(invalid("truncated record"));
  Bytes body = stream_.subspan(pos_ + 4, size);
  pos_ += 4 + size;
  return std::pair(type, body);
}

// Fills a record that the caller can reuse from one call to the next, and returns false at the end
// of the stream. On an error the record may be half filled and must not be used.
std::expected<bool, IoError> Records::next_into(Record& out) {
  auto first = raw();
  if (!first) return std::unexpected(std::move(first.error()));
  if (!*first) return false;
  out.type = (*first)->first;
  out.first = (*first)->second;
  out.more.clear();
  // Peeks at the type alone; if the rest of that header is cut off, raw() reports it. Once
  // kMaxPieces is reached the loop stops, and further CONTINUE records come back from later calls
  // as records of their own.
  while (stream_.size() - pos_ >= 2 && le16(stream_.data() + pos_) == kContinue && out.piece_count() < kMaxPieces) {
    auto next = raw();
    if (!next) return std::unexpected(std::move(next.error()));
    out.more.push_back((*next)->second);
  }
  return true;
}

std::expected<std::optional<Record>, IoError> Records::next_record() {
  Record r;
  auto ok = next_into(r);
  if (!ok) return std::unexpected(std::move(ok.error()));
  if (!*ok) return std::nullopt;
  return r;
}

// Moves to the next piece that has unread bytes, stepping over empty ones. When it returns true,
// cur_[off_] may be read; false means the whole record is used up.
bool Cursor::settle() noexcept {
  while (off_ >= cur_.size() && piece_ + 1 < rec_->piece_count()) {
    cur_ = rec_->piece(++piece_);
    off_ = 0;
  }
  return off_ < cur_.size();
}

std::expected<std::uint8_t, IoError> Cursor::u8() {
  if (!settle()) return std::unexpected(short_record());
  return cur_[off_++];
}

// Takes both bytes at once when they lie in this piece, or else goes through u8(), which crosses
// boundaries.
std::expected<std::uint16_t, IoError> Cursor::u16() {
  if (cur_.size() - off_ >= 2 && off_ <= cur_.size()) {
    std::uint16_t v = le16(cur_.data() + off_);
    off_ += 2;
    return v;
  }
  std::uint16_t v = 0;
  for (int i = 0; i < 2; ++i) {
    auto b = u8();
    if (!b) return std::unexpected(std::move(b.error()));
    // Low byte first: 0x34 at the end of one piece and 0x12 at the start of the next give 0x1234.
    v = static_cast<std::uint16_t>(v | (*b << (8 * i)));
  }
  return v;
}

std::expected<std::uint32_t, IoError> Cursor::u32() {
  if (off_ <= cur_.size() && cur_.size() - off_ >= 4) {
    const std::uint32_t v = binary::le32(cur_.data() + off_);
    off_ += 4;
    return v;
  }
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    auto b = u8();
    if (!b) return std::unexpected(std::move(b.error()));
    v |= static_cast<std::uint32_t>(*b) << (8 * i);
  }
  return v;
}

std::expected<double, IoError> Cursor::f64() {
  if (off_ <= cur_.size() && cur_.size() - off_ >= 8) {
    const double d = binary::le_f64(cur_.data() + off_);
    off_ += 8;
    return d;
  }
  // Collects the raw bits as an integer first, because a double split between pieces can't be read
  // in one go.
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) {
    auto b = u8();
    if (!b) return std::unexpected(std::move(b.error()));
    bits |= static_cast<std::uint64_t>(*b) << (8 * i);
  }
  return std::bit_cast<double>(bits);
}

// Skips across pieces. Zero bytes succeed even at the end; asking for too many fails with the
// cursor already at the end.
std::expected<void, IoError> Cursor::skip(std::size_t n) {
  while (n > 0) {
    if (!settle()) return std::unexpected(short_record());
    std::size_t take = std::min(n, cur_.size() - off_);
    off_ += take;
    n -= take;
  }
  return {};
}

// Counts raw bytes, including the option bytes that open later pieces of a string, so for text
// this is an upper bound.
std::size_t Cursor::remaining() const noexcept {
  std::size_t n = off_ < cur_.size() ? cur_.size() - off_ : 0;
  for (std::size_t i = piece_ + 1; i < rec_->piece_count(); ++i) n += rec_->piece(i).size();
  return n;
}

// Copies the unread bytes of all pieces into one run. It joins them as they are and treats no byte
// as an option byte, so it suits formula data but not strings split over pieces.
std::vector<std::uint8_t> Cursor::rest() {
  std::vector<std::uint8_t> out;
  out.reserve(remaining());
  if (off_ < cur_.size()) out.insert(out.end(), cur_.begin() + static_cast<std::ptrdiff_t>(off_), cur_.end());
  for (std::size_t i = piece_ + 1; i < rec_->piece_count(); ++i) {
    Bytes p = rec_->piece(i);
    out.insert(out.end(), p.begin(), p.end());
  }
  // Leaves the cursor at the end of the last piece, so remaining() is 0 afterwards.
  piece_ = rec_->piece_count() - 1;
  cur_ = rec_->piece(piece_);
  off_ = cur_.size();
  return out;
}

// The strict form: running out of data is an error, where chars_upto() returns what it could read
// and sets cut.
std::expected<std::string, IoError> Cursor::chars(std::size_t count, bool high_byte) {
  return chars_of(count, high_byte, nullptr);
}

std::expected<std::string, IoError> Cursor::chars_upto(std::size_t count, bool high_byte, bool& cut) {
  cut = false;
  return chars_of(count, high_byte, &cut);
}

std::expected<std::string, IoError> Cursor::string_upto(bool& cut) { return counted_upto(true, cut); }

std::expected<std::string, IoError> Cursor::short_string_upto(bool& cut) { return counted_upto(false, cut); }

// Tolerates only missing characters. A missing count or option byte is still an error.
std::expected<std::string, IoError> Cursor::counted_upto(bool wide_count, bool& cut) {
  cut = false;
  std::size_t n = 0;
  if (wide_count) {
    auto v = u16();
    if (!v) return std::unexpected(std::move(v.error()));
    n = *v;
  } else {
    auto v = u8();
    if (!v) return std::unexpected(std::move(v.error()));
    n = *v;
  }
  auto opt = u8();
  if (!opt) return std::unexpected(std::move(opt.error()));
  return chars_of(n, (*opt & 1) != 0, &cut);
}

// The count is in UTF-16 code units, not bytes. A null cut selects the strict behaviour.
std::expected<std::string, IoError> Cursor::chars_of(std::size_t count, bool high_byte, bool* cut) {
  std::string out;
  if (count == 0) return out;
  // The whole string in this piece, one byte a character: no code units needed.
  if (!high_byte && off_ <= cur_.size() && cur_.size() - off_ >= count) {
    utf16::append_latin1(out, cur_.subspan(off_, count));
    off_ += count;
    return out;
  }
  std::vector<std::uint16_t> units;
  // Capped by the bytes left, so a huge count in a short record doesn't reserve memory for text
  // that isn't there.
  units.reserve(std::min(count, remaining()));
  bool wide = high_byte;
  for (std::size_t i = 0; i < count; ++i) {
    // At a boundary inside the string the next piece opens with its own option byte, so the width
    // can change midway, for example from one byte a character to two.
    if (off_ >= cur_.size() && piece_ + 1 < rec_->piece_count()) {
      do {
        cur_ = rec_->piece(++piece_);
        off_ = 0;
      } while (cur_.empty() && piece_ + 1 < rec_->piece_count());
      if (cur_.empty()) {
        if (!cut) return std::unexpected(short_record());
        *cut = true;
        break;
      }
      wide = (cur_[off_++] & 1) != 0;
    }
    // With one byte left, a wide character stops here while a narrow one is still read.
    if (cut && remaining() < (wide ? 2u : 1u)) {
      // Read as far as it goes: the rest of the record (an odd byte at most) is left.
      *cut = true;
      break;
    }
    if (wide) {
      auto u = u16();
      if (!u) return std::unexpected(std::move(u.error()));
      units.push_back(*u);
    } else {
      auto b = u8();
      if (!b) return std::unexpected(std::move(b.error()));
      units.push_back(*b);
    }
  }
  // Converted once at the end, so the two halves of a surrogate pair in different pieces stand
  // side by side.
  utf16::append(out, units);
  return out;
}

std::expected<std::string, IoError> Cursor::string() {
  auto n = u16();
  if (!n) return std::unexpected(std::move(n.error()));
  auto opt = u8();
  if (!opt) return std::unexpected(std::move(opt.error()));
  return chars(*n, (*opt & 1) != 0);
}

std::expected<std::string, IoError> Cursor::short_string() {
  auto n = u8();
  if (!n) return std::unexpected(std::move(n.error()));
  auto opt = u8();
  if (!opt) return std::unexpected(std::move(opt.error()));
  return chars(*n, (*opt & 1) != 0);
}

}  // namespace records
}  // namespace xlsx::xls
