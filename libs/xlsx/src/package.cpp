/*
 * Reads ZIP archives held in memory and builds new ones in a byte vector. Opening an archive goes
 * from its end record to the central directory, which becomes a list of entries and an index of
 * normalized names; a read then follows an entry to its local header, unpacks the data under the
 * caps and checks its checksum. Successful reads add to a shared running total that is held
 * against the package budget, so the order of reads can decide which one is refused. Writing
 * appends a local header and deflated data per part, and finishing adds the directory and end
 * records from what was noted along the way.
 */
#include "xlsx/package.h"

#include <libdeflate.h>
#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "core/heap.h"
#include "core/pieces.h"
#include "core/text.h"

namespace xlsx::package {

namespace {
// Blocks this large and up are split over several threads by the helpers below; below
// it, starting and joining the threads costs about what they save.
constexpr std::size_t kSplitBytes = std::size_t{64} << 20;

// Allows one thread per 16 MiB, no more than 8 and no more than the machine has: 64 MiB gives up
// to 4, and 128 MiB is where 8 is reached. hardware_concurrency may return 0 when it cannot tell,
// so it is raised to 1.
std::size_t split_threads(std::size_t bytes) {
  if (bytes < kSplitBytes) return 1;
  return std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, bytes / (kSplitBytes / 4)});
}
}  // namespace

namespace detail {

void* allocate_large(std::size_t bytes) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  // Rounded up to whole 2 MiB units, since aligned_alloc expects a multiple of the alignment and a
  // huge page needs a full unit: 5 MiB becomes 6 MiB. The madvise result is ignored because the
  // memory is usable with ordinary pages too.
  std::size_t size = (bytes + kHuge - 1) / kHuge * kHuge;
  void* p = std::aligned_alloc(kHuge, size);
  if (!p) throw std::bad_alloc();
  (void)madvise(p, size, MADV_HUGEPAGE);
  return p;
}

// Memory from aligned_alloc goes back through plain free, so this must stay paired with
// allocate_large.
void free_large(void* p) noexcept { std::free(p); }

}  // namespace detail

namespace {

// The first write to a page clears it: for hundreds of megabytes that is a good part of
// an inflate when the inflating thread does it alone. Writes one byte per page of a
// buffer that is about to be written whole, large ones side by side.
void touch_pages(std::uint8_t* data, std::size_t size) {
  // This must run before the real data is written: afterwards, the zeros would overwrite one byte
  // in each page.
  const std::size_t n = split_threads(size);
  if (n < 2) return;
  constexpr std::size_t kPage = 4096;
  // A slice is a whole number of pages, so the page steps of one thread carry on where those of
  // the previous one end. 64 MiB on 4 threads gives slices of 16 MiB.
  const std::size_t slice = (size / n + kPage - 1) / kPage * kPage;
  core::pieces::run(n, 1, [&](std::size_t k, std::size_t) {
    // Volatile keeps the compiler from dropping stores whose values are overwritten before anyone
    // reads them.
    volatile std::uint8_t* b = data;
    for (std::size_t i = k * slice; i < std::min(size, (k + 1) * slice); i += kPage) b[i] = 0;
  });
}

// The checksum of the bytes, large ones summed in pieces side by side.
std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size) {
  const std::size_t n = split_threads(size);
  if (n < 2) return libdeflate_crc32(0, data, size);
  // Rounded up so that the slices cover the tail: 10 bytes in 4 pieces would be split 3, 3, 3 and
  // 1. Clamping both ends to the size lets a late piece be short or empty instead of running past
  // the buffer.
  const std::size_t slice = (size + n - 1) / n;
  // One slot per piece, so the threads write without a lock and the order in which they finish
  // does not matter.
  std::vector<std::uint32_t> crcs(n);
  core::pieces::run(n, 1, [&](std::size_t k, std::size_t) {
    const std::size_t from = std::min(size, k * slice), to = std::min(size, from + slice);
    crcs[k] = libdeflate_crc32(0, data + from, to - from);
  });
  std::uint32_t crc = crcs[0];
  // Joining has to go from left to right, and crc32_combine needs the length of the right-hand
  // piece, so the same bounds are worked out again here.
  for (std::size_t k = 1; k < n; ++k) {
    const std::size_t from = std::min(size, k * slice), to = std::min(size, from + slice);
    crc = static_cast<std::uint32_t>(crc32_combine(crc, crcs[k], static_cast<z_off_t>(to - from)));
  }
  return crc;
}

// Record signatures as little-endian numbers: 0x04034b50 stands in the file as the bytes 50 4b 03
// 04, which begin with "PK".
constexpr std::uint32_t kSigLocal = 0x04034b50;
constexpr std::uint32_t kSigCentral = 0x02014b50;
constexpr std::uint32_t kSigEnd = 0x06054b50;
constexpr std::uint32_t kSigEnd64 = 0x06064b50;
constexpr std::uint32_t kSigLocator64 = 0x07064b50;
// Deflate cannot expand one input byte past 1,032 output bytes.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
// Worksheet text deflates far less than that.
constexpr std::uint64_t kTouchRatio = 64;

// Built from single bytes, so the address need not be aligned and the host's byte order does not
// matter. The readers check no bounds; callers must have done so.
std::uint16_t rd16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t rd32(const std::uint8_t* p) {
  // The casts come before the shifts because a byte promotes to int, and shifting one by 24 could
  // run into the sign bit.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t rd64(const std::uint8_t* p) { return rd32(p) | (static_cast<std::uint64_t>(rd32(p + 4)) << 32); }

// Where the central directory lies: its number of records, its start counted from the beginning of
// the archive and its length in bytes.
struct Directory {
  std::uint64_t count = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

std::expected<Directory, IoError> find_directory(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  if (n < 22) return std::unexpected(IoError::zip("no end of central directory"));
  // A comment of up to 65,535 bytes may follow the 22-byte end record, so the record cannot start
  // lower than this.
  std::size_t lowest = n >= 22 + 65535 ? n - 22 - 65535 : 0;
  // The index is lowered inside the condition, so the first position tried is n - 22 and the last
  // is `lowest`. This also works when `lowest` is 0, where a plain countdown of an unsigned value
  // would wrap: with n = 22 just position 0 is tried.
  for (std::size_t at = n - 22 + 1; at-- > lowest;) {
    const std::uint8_t* p = b.data() + at;
    if (rd32(p) != kSigEnd) continue;
    // Fields are given in the order of Directory (count, offset, size), while the record stores
    // the size at 12 before the offset at 16.
    Directory d{rd16(p + 10), rd32(p + 16), rd32(p + 12)};
    // A ZIP64 archive has a 20-byte locator directly before the end record. The locator holds the
    // position of the 64-bit end record, whose values then replace all three read above.
    if (at >= 20 && rd32(p - 20) == kSigLocator64) {
      std::uint64_t off = rd64(p - 20 + 8);
      // Testing n first keeps n - 56 from wrapping; the second test ensures that the 56 fixed
      // bytes can be read.
      if (n >= 56 && off <= n - 56 && rd32(b.data() + off) == kSigEnd64) {
        const std::uint8_t* q = b.data() + off;
        d = Directory{rd64(q + 32), rd64(q + 48), rd64(q + 40)};
      } else {
        return std::unexpected(IoError::zip("damaged ZIP64 end of central directory"));
      }
    }
    // The directory must end no later than the end record starts. Subtracting instead of adding
    // avoids overflow with 64-bit values: offset 100 and size 50 need `at` to be 150 or more. open
    // relies on this when it adds the two.
    if (d.offset > at || d.size > at - d.offset) return std::unexpected(IoError::zip("damaged central directory"));
    return d;
  }
  return std::unexpected(IoError::zip("no end of central directory"));
}

// Bytes a raw deflate stream inflates to, counted up to `stop`; none when it is damaged.
std::optional<std::uint64_t> measure_inflated(const std::uint8_t* src, std::uint64_t len, std::uint64_t stop) {
  z_stream z{};
  // Negative window bits select raw deflate, without the zlib header and trailer, which is how ZIP
  // stores it.
  if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> scratch(256 << 10);
  std::uint64_t have = 0, in_left = len;
  z.next_in = const_cast<Bytef*>(src);
  int rc = Z_OK;
  while (have < stop) {
    // zlib counts input in 32 bits, so at most 1 GiB is offered per round. next_in is not set
    // again because inflate moves it forward itself.
    z.avail_in = static_cast<uInt>(std::min<std::uint64_t>(in_left, 1u << 30));
    z.next_out = scratch.data();
    z.avail_out = static_cast<uInt>(scratch.size());
    uInt before_in = z.avail_in;
    rc = inflate(&z, Z_NO_FLUSH);
    in_left -= before_in - z.avail_in;
    have += scratch.size() - z.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    // No progress, no input left and room in the output means the stream was cut short; without
    // this exit the loop would not end.
    if (rc == Z_BUF_ERROR && in_left == 0 && z.avail_out != 0) break;
  }
  inflateEnd(&z);
  // Here the result is a lower bound, not the full size: counting ended early, and it can
  // overshoot `stop` by less than one scratch buffer.
  if (have >= stop) return have;
  if (rc != Z_STREAM_END) return std::nullopt;
  return have;
}

IoError entry_error(std::string_view name, std::string_view msg) {
  std::string d(name);
  d += ": ";
  d += msg;
  return IoError::zip(std::move(d));
}

}  // namespace

// ---- names ----

std::string normalize(std::string_view name) {
  // Makes the key under which names are indexed and compared: "/xl\Workbook.xml" becomes
  // "xl/workbook.xml". ASCII letters alone are lowered, other bytes stay as they are, and "." or
  // ".." segments are not resolved. A name made of slashes alone becomes empty.
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  std::size_t lead = s.find_first_not_of('/');
  s.erase(0, lead == std::string::npos ? s.size() : lead);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Splits at the last slash after dropping leading ones: "/xl/workbook.xml" gives "xl" and
// "workbook.xml", and a name without a slash gets an empty directory. Both results are views into
// the argument, which must outlive them.
std::pair<std::string_view, std::string_view> split_dir(std::string_view name) {
  std::size_t lead = name.find_first_not_of('/');
  name.remove_prefix(lead == std::string_view::npos ? name.size() : lead);
  auto slash = name.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view(), name};
  return {name.substr(0, slash), name.substr(slash + 1)};
}

// Turns a relationship target into a part name: base "xl/worksheets" with "../media/a.png#x" loses
// the fragment, ".." removes "worksheets", and "xl/media/a.png" remains. An empty target yields
// the base directory.
std::string resolve(std::string_view base_dir, std::string_view target) {
  std::string t(target);
  std::replace(t.begin(), t.end(), '\\', '/');
  if (auto hash = t.find('#'); hash != std::string::npos) t.resize(hash);
  // The segments are views into `t` and `base_dir`, so neither may change until the result has
  // been joined.
  std::vector<std::string_view> segs;
  auto add_segments = [&segs](std::string_view s, bool dots) {
    std::size_t i = 0;
    // The bound includes s.size() so that the text after the last slash is handled too; an empty
    // text gives one empty segment, which is skipped.
    while (i <= s.size()) {
      auto j = s.find('/', i);
      if (j == std::string_view::npos) j = s.size();
      std::string_view seg = s.substr(i, j - i);
      if (seg.empty() || (dots && seg == ".")) {
      } else if (dots && seg == "..") {
        // A ".." with nothing left to remove is ignored, so a target cannot climb above the
        // package root.
        if (!segs.empty()) segs.pop_back();
      } else {
        segs.push_back(seg);
      }
      i = j + 1;
    }
  };
  // A target with a leading slash counts from the root and ignores the base. Base segments are
  // taken literally, since dots have meaning in the target alone.
  if (t.empty() || t[0] != '/') add_segments(base_dir, false);
  add_segments(t, true);
  std::string out;
  for (auto s : segs) {
    if (!out.empty()) out += '/';
    out += s;
  }
  return out;
}

// ---- reading ----

std::expected<Package, IoError> Package::open(std::span<const std::uint8_t> bytes, const Limits& limits) {
  // Only the directory is read here. Local headers, data and checksums are examined when an entry
  // is read, so an archive with a damaged part still opens.
  auto dir = find_directory(bytes);
  if (!dir) return std::unexpected(std::move(dir.error()));
  if (dir->count > limits.max_entries)
    return std::unexpected(IoError::too_large(std::to_string(dir->count) + " zip entries"));
  // Each record takes at least 46 bytes: a forged count cannot make us reserve much.
  if (dir->count > dir->size / 46) return std::unexpected(IoError::zip("damaged central directory"));
  Package pkg;
  pkg.bytes_ = bytes;
  pkg.limits_ = limits;
  pkg.entries_.reserve(dir->count);
  pkg.index_.reserve(dir->count);
  const std::uint8_t* base = bytes.data();
  std::uint64_t pos = dir->offset;
  const std::uint64_t end = dir->offset + dir->size;
  for (std::uint64_t k = 0; k < dir->count; ++k) {
    // `pos` stays at or below `end` because a record's full length is checked before it is
    // skipped, so the unsigned difference cannot wrap.
    if (end - pos < 46 || rd32(base + pos) != kSigCentral)
      return std::unexpected(IoError::zip("damaged central directory"));
    const std::uint8_t* p = base + pos;
    Entry e;
    e.flags = rd16(p + 8);
    e.method = rd16(p + 10);
    e.crc = rd32(p + 16);
    e.compressed = rd32(p + 20);
    e.size = rd32(p + 24);
    std::uint16_t name_len = rd16(p + 28), extra_len = rd16(p + 30), comment_len = rd16(p + 32);
    e.local_offset = rd32(p + 42);
    std::uint64_t rec = 46ull + name_len + extra_len + comment_len;
    if (end - pos < rec) return std::unexpected(IoError::zip("damaged central directory"));
    e.name.assign(reinterpret_cast<const char*>(p + 46), name_len);
    // ZIP64 extra field: 64-bit values for the fields saturated above, in this order.
    const std::uint8_t* x = p + 46 + name_len;
    const std::uint8_t* xend = x + extra_len;
    while (xend - x >= 4) {
      std::uint16_t id = rd16(x), len = rd16(x + 2);
      // A field that claims more bytes than are left ends the scan, and the 32-bit values read so
      // far stand.
      if (xend - x - 4 < len) break;
      if (id == 0x0001) {
        const std::uint8_t* f = x + 4;
        const std::uint8_t* fend = f + len;
        auto take = [&](std::uint64_t& v) {
          // The extra field holds values just for the saturated fields, so the cursor moves only
          // when one is taken. If the offset alone is 0xFFFFFFFF, the first 8 bytes are the
          // offset.
          if (v != 0xFFFFFFFFull) return;
          if (fend - f < 8) return;
          v = rd64(f);
          f += 8;
        };
        take(e.size);
        take(e.compressed);
        take(e.local_offset);
      }
      x += 4 + len;
    }
    pos += rec;
    std::string key = normalize(e.name);
    // The number stored is the position the entry gets in the push_back below, so this must come
    // first. When two names normalize alike, the first wins lookups; the later one is still listed
    // by names() and can be read by index.
    pkg.index_.try_emplace(std::move(key), static_cast<std::uint32_t>(pkg.entries_.size()));
    pkg.entries_.push_back(std::move(e));
  }
  return pkg;
}

bool Package::has(std::string_view name) const { return index_.contains(normalize(name)); }

std::vector<std::string_view> Package::names() const {
  std::vector<std::string_view> out;
  out.reserve(entries_.size());
  // In directory order, spelled as in the archive; the views point at the entries' own names.
  for (const auto& e : entries_) out.push_back(e.name);
  return out;
}

std::expected<std::optional<Bytes>, IoError> Package::read_limited(std::string_view name, std::uint64_t cap) {
  auto it = index_.find(normalize(name));
  // A missing part is not an error: the caller gets an empty optional and can tell it from a
  // failed read.
  if (it == index_.end()) return std::optional<Bytes>();
  auto r = read_entry(it->second, cap, name);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::optional<Bytes>(std::move(*r));
}

std::expected<Bytes, IoError> Package::read_entry(std::size_t index, std::uint64_t cap) {
  if (index >= entries_.size()) return std::unexpected(IoError::zip("no such entry"));
  return read_entry(index, cap, entries_[index].name);
}

// Does the work for both ways of reading. The index is used unchecked, so callers must pass a
// valid one; `name` serves the error messages, which therefore show the spelling the caller asked
// for.
std::expected<Bytes, IoError> Package::read_entry(std::size_t index, std::uint64_t cap, std::string_view name) {
  const std::uint64_t eff_cap = std::min(cap, limits_.part_cap);
  const Entry& e = entries_[index];
  // Opening the entry.
  if (e.flags & 1) return std::unexpected(entry_error(name, "encrypted entries are not supported"));
  if (e.method != 0 && e.method != 8)
    return std::unexpected(entry_error(name, "compression method " + std::to_string(e.method) + " is not supported"));
  const std::uint64_t total = bytes_.size();
  if (e.local_offset > total || total - e.local_offset < 30 || rd32(bytes_.data() + e.local_offset) != kSigLocal)
    return std::unexpected(entry_error(name, "damaged local header"));
  const std::uint8_t* lh = bytes_.data() + e.local_offset;
  // The name and extra lengths are taken from the local header because they may differ from those
  // in the directory. Sizes and checksum come from the directory entry.
  std::uint64_t data_at = e.local_offset + 30ull + rd16(lh + 26) + rd16(lh + 28);
  if (data_at > total || total - data_at < e.compressed) return std::unexpected(entry_error(name, "truncated entry"));
  if (e.size > eff_cap)
    return std::unexpected(
        IoError::too_large(std::string(name) + " expands to " + std::to_string(e.size) + " bytes"));

  // What is left of the package budget, held at 0 because an unsigned difference would wrap to a
  // huge allowance.
  const std::uint64_t budget = limits_.package_budget > inflated_ ? limits_.package_budget - inflated_ : 0;
  const std::uint64_t limit = std::min(budget, eff_cap);
  // Names the limit that was in force: the part's own cap when the budget would have allowed at
  // least as much, otherwise the spent budget.
  auto over = [&]() {
    if (budget >= eff_cap)
      return IoError::too_large(std::string(name) + " expands to more than " + std::to_string(eff_cap) + " bytes");
    return IoError::too_large(std::string(kBudgetSpent));
  };
  const std::uint8_t* src = bytes_.data() + data_at;
  Bytes out;
  if (e.method == 0) {
    // Stored data is as long as its compressed size, so that number is tested against the limit
    // before the copy.
    if (e.compressed > limit) return std::unexpected(over());
    out.assign(src, src + e.compressed);
  } else {
    struct Free {
      void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    std::unique_ptr<libdeflate_decompressor, Free> d(libdeflate_alloc_decompressor());
    if (!d) return std::unexpected(entry_error(name, "out of memory"));
    // Stays false when the one-shot attempt is skipped or the stream does not fit the recorded
    // size; the measuring path then takes over.
    bool done = false;
    // One-shot inflate when the recorded size is believable.
    if (e.size <= limit && (e.size <= limits_.max_reserve || e.size <= e.compressed * kMaxDeflateRatio + 1024)) {
      // Sizes above max_reserve get here only if the input could produce them: 1,000 compressed
      // bytes justify at most 1,033,024, so a small entry cannot claim a huge buffer.
      out.resize(e.size);
      // Only a size text could plausibly reach: a false one larger still would make
      // pages resident that the inflate never fills.
      if (e.size / kTouchRatio <= e.compressed) touch_pages(out.data(), out.size());
      std::size_t got = 0;
      // Passing `got` makes a stream shorter than the buffer a success, and the result is trimmed
      // to it below. A stream that needs more room is not bad data and falls through to measuring.
      auto r = libdeflate_deflate_decompress(d.get(), src, e.compressed, out.data(), out.size(), &got);
      if (r == LIBDEFLATE_BAD_DATA) return std::unexpected(entry_error(name, "invalid deflate data"));
      done = r == LIBDEFLATE_SUCCESS;
      out.resize(done ? got : 0);
    }
    if (!done) {
      // The recorded size was false: measure the stream first without keeping it, so a
      // bomb stops at the limit having held no more than a small window.
      auto measured = measure_inflated(src, e.compressed, limit + 1);
      if (!measured) return std::unexpected(entry_error(name, "invalid deflate data"));
      // Measuring up to limit + 1 tells "exactly at the limit" from "over it": with a limit of
      // 100, a stream of 100 bytes passes and one of 500 reports at least 101.
      if (*measured > limit) return std::unexpected(over());
      out.resize(*measured);
      touch_pages(out.data(), out.size());
      // With no place for the actual length, libdeflate demands that the output be filled exactly,
      // which the measured size makes possible.
      if (libdeflate_deflate_decompress(d.get(), src, e.compressed, out.data(), out.size(), nullptr) !=
          LIBDEFLATE_SUCCESS)
        return std::unexpected(entry_error(name, "invalid deflate data"));
    }
  }
  if (out.size() > limit) return std::unexpected(over());
  if (crc32_of(out.data(), out.size()) != e.crc)
    return std::unexpected(entry_error(name, "checksum mismatch"));
  // Charged after all checks, so a failed read costs no budget, while reading the same part twice
  // is charged twice.
  inflated_ += out.size();
  return out;
}

std::expected<std::optional<xml::El>, IoError> Package::read_xml(std::string_view name, const xml::Options& options) {
  auto bytes = read_limited(name, 536'870'912);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!*bytes) return std::optional<xml::El>();
  xml::Options o = options;
  // A part name set by the caller is kept; otherwise the requested name is used.
  if (o.part.empty()) o.part = name;
  auto el = xml::parse(std::span<const std::uint8_t>(**bytes), o);
  if (!el) {
    IoError err = std::move(el.error());
    // Only XML errors get the part name put in front here; other kinds pass through unchanged.
    if (err.kind == IoError::Kind::Xml) err.detail = std::string(name) + ": " + err.detail;
    return std::unexpected(std::move(err));
  }
  return std::optional<xml::El>(std::move(*el));
}

std::expected<std::vector<Rel>, IoError> Package::rels(std::string_view source) {
  // "xl/workbook.xml" leads to "xl/_rels/workbook.xml.rels", and an empty source to "_rels/.rels",
  // the relationships of the package itself.
  auto [dir, file] = split_dir(source);
  std::string part = dir.empty() ? "_rels/" + std::string(file) + ".rels"
                                 : std::string(dir) + "/_rels/" + std::string(file) + ".rels";
  auto bytes = read_limited(part, 536'870'912);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  std::vector<Rel> out;
  if (!*bytes) return out;
  auto root = xml::parse(std::span<const std::uint8_t>(**bytes));
  // Text that does not parse counts as having no relationships, whereas a failure to read the part
  // is returned as an error.
  if (!root) return out;
  for (const auto& r : root->kids("Relationship")) {
    auto id = r.attr("Id");
    if (!id) continue;
    auto type = r.attr("Type");
    auto target = r.attr("Target");
    if (!target) continue;
    Rel rel;
    rel.id = std::string(*id);
    if (type) {
      // The kind is the part of the type after its last slash, such as "worksheet"; it stays empty
      // when there is no Type.
      auto slash = type->rfind('/');
      rel.kind = std::string(slash == std::string_view::npos ? *type : type->substr(slash + 1));
    }
    auto mode = r.attr("TargetMode");
    // External targets are kept word for word, since resolve would merge double slashes and cut
    // off a fragment. Others become part names relative to the source's directory.
    if (mode && core::text::iequals_ascii(*mode, "External")) {
      rel.target = std::string(*target);
      rel.external = true;
    } else {
      rel.target = resolve(dir, *target);
    }
    out.push_back(std::move(rel));
  }
  return out;
}

// ---- writing ----

namespace {

// Low byte first, as ZIP requires; put32 and put64 build on this order.
void put16(std::vector<std::uint8_t>& o, std::uint16_t v) {
  o.push_back(static_cast<std::uint8_t>(v));
  o.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& o, std::uint32_t v) {
  put16(o, static_cast<std::uint16_t>(v));
  put16(o, static_cast<std::uint16_t>(v >> 16));
}
void put64(std::vector<std::uint8_t>& o, std::uint64_t v) {
  put32(o, static_cast<std::uint32_t>(v));
  put32(o, static_cast<std::uint32_t>(v >> 32));
}
// Overwrites bytes that are already in the buffer, for header fields whose values are known only
// after compression. It does not grow the vector.
void set32(std::vector<std::uint8_t>& o, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) o[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void set64(std::vector<std::uint8_t>& o, std::size_t at, std::uint64_t v) {
  set32(o, at, static_cast<std::uint32_t>(v));
  set32(o, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// A fixed stamp keeps the clock out of the output. The month sits above the five day bits, so
// January 1 is 1 * 32 + 1 = 0x21.
constexpr std::uint16_t kDosDate = 0x0021;  // 1980-01-01
constexpr std::uint16_t kDosTime = 0;

}  // namespace

namespace {

// Parts from this size are deflated as independent chunks of kChunk bytes on several
// threads, at the fastest level (a few per cent larger than level 6, several times
// quicker), and joined into one stream. The chunking depends only on the size, so the
// bytes written do not depend on the number of threads.
constexpr std::size_t kParallelFrom = 2u << 20;
constexpr std::size_t kChunk = 1u << 20;

using ByteSpan = std::span<const std::uint8_t>;

// An output buffer left uninitialised: only the pages the compressor writes are touched.
struct Deflated {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  // Checksum of the chunk's input, not of the compressed bytes above.
  std::uint32_t crc = 0;
};

// Deflates the pieces as one independent chunk (fed piece by piece, which gives the same
// stream as one call over their join).
bool deflate_chunk(std::span<const ByteSpan> in, bool last, Deflated& out) {
  z_stream zs{};
  if (deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  std::size_t total = 0;
  for (const auto& b : in) total += b.size();
  // The buffer is not grown later, so it must hold the worst case; the extra 16 bytes leave room
  // for the empty block that a sync flush appends.
  const std::size_t cap = deflateBound(&zs, total) + 16;
  out.bytes.reset(new (std::nothrow) std::uint8_t[cap]);
  if (!out.bytes) {
    deflateEnd(&zs);
    return false;
  }
  zs.next_out = out.bytes.get();
  zs.avail_out = static_cast<uInt>(cap);
  bool ok = true;
  out.crc = 0;
  for (std::size_t i = 0; ok && i < in.size(); ++i) {
    out.crc = static_cast<std::uint32_t>(libdeflate_crc32(out.crc, in[i].data(), in[i].size()));
    zs.next_in = const_cast<Bytef*>(in[i].data());
    zs.avail_in = static_cast<uInt>(in[i].size());
    // Input left over would mean lost data, so it counts as failure just like an error code.
    ok = deflate(&zs, Z_NO_FLUSH) == Z_OK && zs.avail_in == 0;
  }
  if (ok) {
    // A sync flush ends a chunk on a byte boundary without the final-block flag.
    const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    ok = last ? rc == Z_STREAM_END : rc == Z_OK && zs.avail_in == 0;
  }
  out.size = zs.total_out;
  deflateEnd(&zs);
  return ok;
}

// The pieces joined, deflated in chunks of kChunk bytes side by side; `crc` receives the
// checksum of the whole.
bool deflate_chunks(std::span<const ByteSpan> pieces, std::vector<std::uint8_t>& o, std::uint32_t& crc) {
  std::vector<std::size_t> starts;  // offset of each piece in the join
  std::size_t total = 0;
  for (const auto& p : pieces) {
    starts.push_back(total);
    total += p.size();
  }
  // Rounded up: 2.5 MiB makes 3 chunks, the last one half full. The input must not be empty, or no
  // chunk would carry the final-block flag.
  const std::size_t count = (total + kChunk - 1) / kChunk;
  std::vector<Deflated> done(count);
  // Threads draw chunk numbers from this counter, so a slow chunk does not hold up the others;
  // results go to done[i], which keeps the order.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ok{true};
  auto work = [&] {
    std::vector<ByteSpan> in;
    for (std::size_t i = next++; i < count; i = next++) {
      core::heap::advise();
      const std::size_t from = i * kChunk, to = std::min(total, from + kChunk);
      in.clear();
      // Finds the last piece starting at or before `from`; the first start is 0, so the
      // subtraction cannot wrap. With starts 0, 700,000 and 1,500,000, chunk 1 begins at
      // 1,048,576: piece 1 gives its bytes from 348,576 on, and piece 2 its first 597,152.
      std::size_t k = std::size_t(std::upper_bound(starts.begin(), starts.end(), from) - starts.begin()) - 1;
      for (; k < pieces.size() && starts[k] < to; ++k) {
        const std::size_t a = std::max(from, starts[k]), b = std::min(to, starts[k] + pieces[k].size());
        // Empty overlaps are left out, because deflate can answer a call without input with
        // Z_BUF_ERROR, which deflate_chunk treats as failure.
        if (a < b) in.push_back(pieces[k].subspan(a - starts[k], b - a));
      }
      if (!deflate_chunk(in, i + 1 == count, done[i])) ok = false;
    }
  };
  const std::size_t threads = std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, count});
  std::vector<std::thread> pool;
  try {
    // Counting starts at 1 because the calling thread works as well; it alone would finish all
    // chunks if no thread could be started.
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads only slow the work down.
  }
  work();
  // The threads use this function's locals by reference, so all must be joined before the results
  // are read or the function returns.
  for (auto& t : pool) t.join();
  if (!ok) return false;
  std::size_t size = o.size();
  for (const auto& d : done) size += d.size;
  o.reserve(size);
  crc = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto& d = done[i];
    o.insert(o.end(), d.bytes.get(), d.bytes.get() + d.size);
    // Combining needs the uncompressed length, which is kChunk except for a shorter last chunk.
    const std::size_t len = std::min(kChunk, total - i * kChunk);
    crc = i == 0 ? d.crc : static_cast<std::uint32_t>(crc32_combine(crc, d.crc, static_cast<z_off_t>(len)));
  }
  return true;
}

}  // namespace

// State of an archive being built. A Written keeps what the directory record of a finished part
// needs, so finish does not have to read the headers back.
struct ZipOut::Impl {
  struct Written {
    std::string name;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t compressed = 0;
    std::uint32_t crc = 0;
    bool zip64 = false;  // sizes in the local header's ZIP64 field
  };
  // Sizes and offsets from this value on are written as 64-bit fields. A low value gives the ZIP64
  // layout even to a small archive.
  std::uint64_t zip64_from;
  std::vector<std::uint8_t> out;
  std::vector<Written> entries;
  // Holds normalized names, so two names that differ just in case or slash direction count as
  // duplicates.
  std::unordered_set<std::string> names;
  // Created by the first add and reused for later parts.
  libdeflate_compressor* comp = nullptr;

  explicit Impl(std::uint64_t z) : zip64_from(z) {}
  ~Impl() {
    if (comp) libdeflate_free_compressor(comp);
  }
};

ZipOut::ZipOut(std::uint64_t zip64_from) : impl_(std::make_unique<Impl>(zip64_from)) {}
// The moves and the destructor are defined here, where Impl is complete. A moved-from ZipOut has
// no Impl, and its add and finish report an archive already finished.
ZipOut::ZipOut(ZipOut&&) noexcept = default;
ZipOut& ZipOut::operator=(ZipOut&&) noexcept = default;
ZipOut::~ZipOut() = default;

std::expected<void, IoError> ZipOut::add(std::string_view name, std::span<const std::uint8_t> bytes) {
  const ByteSpan one[1] = {bytes};
  return add_bytes(name, one);
}

std::expected<void, IoError> ZipOut::add(std::string_view name, std::span<const std::string> pieces) {
  std::vector<ByteSpan> spans;
  spans.reserve(pieces.size());
  std::size_t total = 0;
  for (const auto& p : pieces) {
    spans.emplace_back(reinterpret_cast<const std::uint8_t*>(p.data()), p.size());
    total += p.size();
  }
  // Small parts are compressed from a single span, so several pieces are joined first, and an
  // empty list becomes an empty string. Large parts are passed on unjoined, which saves a copy.
  if (total >= kParallelFrom || spans.size() == 1) return add_bytes(name, spans);
  std::string joined;
  joined.reserve(total);
  for (const auto& p : pieces) joined += p;
  return add(name, std::string_view(joined));
}

std::expected<void, IoError> ZipOut::add_bytes(std::string_view name, std::span<const ByteSpan> pieces) {
  if (!impl_) return std::unexpected(IoError::zip("the archive is already finished"));
  Impl& z = *impl_;
  if (name.empty() || name.size() > 0xFFFF) return std::unexpected(IoError::zip("invalid entry name"));
  if (!z.names.insert(normalize(name)).second)
    return std::unexpected(IoError::zip("duplicate entry name: " + std::string(name)));
  if (!z.comp) z.comp = libdeflate_alloc_compressor(6);
  if (!z.comp) return std::unexpected(IoError::zip("out of memory"));

  std::size_t total = 0;
  for (const auto& p : pieces) total += p.size();
  const bool parallel = total >= kParallelFrom;
  Impl::Written w;
  w.name = std::string(name);
  w.offset = z.out.size();
  w.size = total;
  // A small part's checksum can go straight into the header; a large part gets it from its chunks
  // and has it patched in afterwards.
  if (!parallel) w.crc = libdeflate_crc32(0, pieces[0].data(), pieces[0].size());
  const std::size_t bound = libdeflate_deflate_compress_bound(z.comp, total);
  // Decided before compressing, because the extra field moves the start of the data. The
  // worst-case bound is used, so a part may get the field and still end up small.
  w.zip64 = w.size >= z.zip64_from || bound >= z.zip64_from;
  const bool utf8 = !core::text::is_ascii(name);

  auto& o = z.out;
  put32(o, kSigLocal);
  put16(o, w.zip64 ? 45 : 20);
  put16(o, utf8 ? 0x0800 : 0);
  put16(o, 8);
  put16(o, kDosTime);
  put16(o, kDosDate);
  // Positions are kept as offsets, not pointers, since the vector may move as it grows.
  const std::size_t crc_at = o.size();
  put32(o, w.crc);
  const std::size_t sizes_at = o.size();
  put32(o, 0);
  put32(o, 0);
  put16(o, static_cast<std::uint16_t>(name.size()));
  // 4 bytes for id and length plus two 8-byte sizes.
  put16(o, w.zip64 ? 20 : 0);
  o.insert(o.end(), name.begin(), name.end());
  std::size_t z64_at = 0;
  if (w.zip64) {
    put16(o, 0x0001);
    put16(o, 16);
    z64_at = o.size();
    put64(o, 0);
    put64(o, 0);
  }
  const std::size_t data_at = o.size();
  if (parallel) {
    if (!deflate_chunks(pieces, o, w.crc)) return std::unexpected(IoError::zip("cannot compress " + w.name));
    set32(o, crc_at, w.crc);
    w.compressed = o.size() - data_at;
  } else {
    // Deflate straight into the archive buffer: the part's bytes are copied once.
    const ByteSpan bytes = pieces[0];
    // Grown to the worst case first and cut back to the real length below, so the next header
    // follows directly.
    o.resize(data_at + bound);
    std::size_t n = libdeflate_deflate_compress(z.comp, bytes.data(), bytes.size(), o.data() + data_at, bound);
    if (n == 0) return std::unexpected(IoError::zip("cannot compress " + w.name));
    o.resize(data_at + n);
    w.compressed = n;
  }
  if (w.zip64) {
    // Saturated 32-bit fields tell a reader to look in the ZIP64 field. The order differs there:
    // uncompressed size first, while the plain header has the compressed size first.
    set32(o, sizes_at, 0xFFFFFFFFu);
    set32(o, sizes_at + 4, 0xFFFFFFFFu);
    set64(o, z64_at, w.size);
    set64(o, z64_at + 8, w.compressed);
  } else {
    set32(o, sizes_at, static_cast<std::uint32_t>(w.compressed));
    set32(o, sizes_at + 4, static_cast<std::uint32_t>(w.size));
  }
  z.entries.push_back(std::move(w));
  return {};
}

std::expected<std::vector<std::uint8_t>, IoError> ZipOut::finish() && {
  if (!impl_) return std::unexpected(IoError::zip("the archive is already finished"));
  Impl& z = *impl_;
  auto& o = z.out;
  const std::uint64_t cd_offset = o.size();
  for (const auto& w : z.entries) {
    // Uses the real sizes, unlike the local header, so a part can have a ZIP64 field there and
    // none here.
    const bool big_size = w.size >= z.zip64_from || w.compressed >= z.zip64_from;
    const bool big_off = w.offset >= z.zip64_from;
    const bool z64 = big_size || big_off;
    put32(o, kSigCentral);
    put16(o, z64 ? 45 : 20);  // made by: MS-DOS attributes, none set
    put16(o, z64 ? 45 : 20);
    put16(o, core::text::is_ascii(w.name) ? 0 : 0x0800);
    put16(o, 8);
    put16(o, kDosTime);
    put16(o, kDosDate);
    put32(o, w.crc);
    put32(o, big_size ? 0xFFFFFFFFu : static_cast<std::uint32_t>(w.compressed));
    put32(o, big_size ? 0xFFFFFFFFu : static_cast<std::uint32_t>(w.size));
    put16(o, static_cast<std::uint16_t>(w.name.size()));
    // The 4-byte field header plus what is present: 28 with sizes and offset, 20 with sizes alone,
    // 12 with the offset alone.
    put16(o, static_cast<std::uint16_t>(z64 ? 4 + (big_size ? 16 : 0) + (big_off ? 8 : 0) : 0));
    put16(o, 0);  // comment
    put16(o, 0);  // disk
    put16(o, 0);  // internal attributes
    put32(o, 0);  // external attributes
    put32(o, big_off ? 0xFFFFFFFFu : static_cast<std::uint32_t>(w.offset));
    o.insert(o.end(), w.name.begin(), w.name.end());
    if (z64) {
      put16(o, 0x0001);
      put16(o, static_cast<std::uint16_t>((big_size ? 16 : 0) + (big_off ? 8 : 0)));
      // Sizes before offset, the order in which open takes them back.
      if (big_size) {
        put64(o, w.size);
        put64(o, w.compressed);
      }
      if (big_off) put64(o, w.offset);
    }
  }
  // Measured before the end records are appended, as they are not part of the directory.
  const std::uint64_t cd_size = o.size() - cd_offset;
  const std::uint64_t count = z.entries.size();
  // A count of 65,535 already needs ZIP64, because 0xFFFF is the mark for "see the 64-bit record".
  const bool z64_end = count >= 0xFFFF || cd_offset >= z.zip64_from || cd_size >= z.zip64_from;
  if (z64_end) {
    const std::uint64_t end64_at = o.size();
    put32(o, kSigEnd64);
    // The record is 56 bytes long; its signature and this length field, 12 bytes together, are not
    // counted.
    put64(o, 44);  // size of the rest of this record
    put16(o, 45);
    put16(o, 45);
    put32(o, 0);
    put32(o, 0);
    put64(o, count);
    put64(o, count);
    put64(o, cd_size);
    put64(o, cd_offset);
    // The locator must come directly before the end record, where find_directory looks for it.
    put32(o, kSigLocator64);
    put32(o, 0);
    put64(o, end64_at);
    put32(o, 1);
  }
  put32(o, kSigEnd);
  put16(o, 0);
  put16(o, 0);
  put16(o, count >= 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(count));
  put16(o, count >= 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(count));
  put32(o, z64_end && cd_size >= z.zip64_from ? 0xFFFFFFFFu : static_cast<std::uint32_t>(cd_size));
  put32(o, z64_end && cd_offset >= z.zip64_from ? 0xFFFFFFFFu : static_cast<std::uint32_t>(cd_offset));
  put16(o, 0);
  // The bytes are moved out before the reset destroys their owner; after it, a further add or
  // finish returns an error.
  std::vector<std::uint8_t> bytes = std::move(o);
  impl_.reset();
  return bytes;
}

}  // namespace xlsx::package
