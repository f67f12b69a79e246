// Compound files: header, DIFAT, FAT, directory and mini FAT, walked with a visited
// mark per sector so that no forged chain can loop.
#include "xlsx/cfb.h"

#include <algorithm>
#include <cstring>

#include "binary_codes.h"
#include "utf16.h"

namespace xlsx::cfb {

namespace {
namespace cfb_detail {

constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Numbers from here up are markers such as end of chain or free, not sectors.
constexpr std::uint32_t kFirstSpecial = 0xFFFFFFFA;
// scan_names keeps no visited marks; this step limit is what ends a chain that loops.
constexpr std::size_t kScanSectors = 1024;

using binary::le16;
using binary::le32;
using binary::le64;
bool regular(std::uint32_t s) { return s < kFirstSpecial; }

std::string damaged(std::string_view detail) {
  std::string out = "damaged compound file: ";
  out += detail;
  return out;
}

// The byte offset of regular sector s when it lies wholly inside the file.
std::optional<std::size_t> sector_offset(Bytes b, std::size_t size, std::uint32_t s) {
  if (!regular(s)) return std::nullopt;
  // The header fills the place of one sector, hence the + 1: with 512-byte sectors, sector 2
  // starts at 1536. The product is formed in 64 bits so that a large sector number cannot wrap.
  std::uint64_t off = (static_cast<std::uint64_t>(s) + 1) * size;
  // The first test has to come first, since it keeps the subtraction in the second from wrapping.
  if (off > b.size() || size > b.size() - off) return std::nullopt;
  return static_cast<std::size_t>(off);
}

// Reads the name of the 128-byte directory entry at `at`; the caller makes sure the entry is
// there. The length at offset 64 is in bytes and includes the two-byte terminator, so 10 means (10
// - 2) / 2 = 4 units. The cap of 64 leaves at most 31 units, which fit buf.
std::string entry_name(Bytes b, std::size_t at) {
  std::size_t len = std::min<std::size_t>(le16(b, at + 64), 64);
  std::size_t units = len < 2 ? 0 : (len - 2) / 2;
  std::uint16_t buf[32];
  for (std::size_t k = 0; k < units; ++k) buf[k] = le16(b, at + 2 * k);
  std::string out;
  utf16::append(out, std::span<const std::uint16_t>(buf, units));
  return out;
}

using binary::ascii_iequal;

// The names of every directory entry, walked without building the FAT; none when the
// structure cannot be walked.
std::optional<std::vector<std::string>> scan_names(Bytes b) {
  if (b.size() < 32 || std::memcmp(b.data(), kSignature, 8) != 0) return std::nullopt;
  std::uint16_t shift = le16(b, 30);
  if (shift != 9 && shift != 12) return std::nullopt;
  // The DIFAT start at offset 68 is the furthest fixed field read below, and it ends at byte 72.
  if (b.size() < 72) return std::nullopt;
  const std::size_t size = std::size_t{1} << shift;
  const std::size_t n = size / 4;
  std::vector<std::uint32_t> fat_sectors;
  // The header lists up to 109 FAT sectors, from offset 76 to 512. Slots holding markers are
  // skipped.
  for (std::size_t i = 0; i < 109; ++i) {
    std::size_t at = 76 + 4 * i;
    if (at + 4 > b.size()) break;
    std::uint32_t s = le32(b, at);
    if (regular(s)) fat_sectors.push_back(s);
  }
  std::uint32_t difat = le32(b, 68);
  for (std::size_t steps = 0; regular(difat) && steps < kScanSectors; ++steps) {
    auto off = sector_offset(b, size, difat);
    if (!off) return std::nullopt;
    // The last entry of a DIFAT sector is the number of the next one, so with 512-byte sectors 127
    // of the 128 entries name FAT sectors.
    for (std::size_t k = 0; k + 1 < n; ++k) {
      std::uint32_t s = le32(b, *off + 4 * k);
      if (regular(s)) fat_sectors.push_back(s);
    }
    difat = le32(b, *off + 4 * (n - 1));
  }
  std::vector<std::string> names;
  std::uint32_t sector = le32(b, 48);
  for (std::size_t steps = 0; steps < kScanSectors; ++steps) {
    if (sector == kEndOfChain) break;
    auto off = sector_offset(b, size, sector);
    if (!off) return std::nullopt;
    for (std::size_t e = 0; e + 128 <= size; e += 128) {
      // Entries whose length cannot belong to a terminated name, such as unused ones with length
      // 0, are passed over.
      std::size_t len = le16(b, *off + e + 64);
      if (len >= 2 && len <= 64) names.push_back(entry_name(b, *off + e));
    }
    // Reads just the one FAT entry that is needed: with n = 128, sector 300 has its link in FAT
    // sector 2, entry 44.
    std::size_t idx = sector / n;
    if (idx >= fat_sectors.size()) return std::nullopt;
    auto fat_off = sector_offset(b, size, fat_sectors[idx]);
    if (!fat_off) return std::nullopt;
    sector = le32(b, *fat_off + 4 * (sector % n));
  }
  return names;
}

// Searches the raw bytes for the text as little-endian UTF-16, so "Ab" is sought as 41 00 62 00.
// It needs no structure at all and matches at any offset.
bool contains_utf16(Bytes b, std::string_view ascii) {
  std::string needle;
  for (char c : ascii) {
    needle.push_back(c);
    needle.push_back('\0');
  }
  std::string_view hay(reinterpret_cast<const char*>(b.data()), b.size());
  return hay.find(needle) != std::string_view::npos;
}

}  // namespace cfb_detail
}  // namespace

// Reads the tables in the order they depend on each other: DIFAT to FAT, FAT to directory, then
// the mini FAT. The header is checked field by field, so that a short file with a wrong signature
// is reported as such and not as truncated.
std::expected<Compound, std::string> Compound::open(Bytes b) {
  using namespace cfb_detail;
  if (b.size() < 8 || std::memcmp(b.data(), kSignature, 8) != 0) return std::unexpected(damaged("missing signature"));
  if (b.size() < 28) return std::unexpected(damaged("truncated header"));
  const std::uint16_t major = le16(b, 26);
  if (b.size() < 32) return std::unexpected(damaged("truncated header"));
  const std::uint16_t shift = le16(b, 30);
  if (shift != 9 && shift != 12) return std::unexpected(damaged("unsupported sector size"));
  if (b.size() < 34) return std::unexpected(damaged("truncated header"));
  if (le16(b, 32) != 6) return std::unexpected(damaged("unsupported mini sector size"));

  Compound c;
  c.bytes_ = b;
  c.sector_size_ = std::size_t{1} << shift;
  const std::size_t size = c.sector_size_;
  const std::size_t whole = b.size() / size;
  // The header takes one sector's place and a partial last sector is not counted: a 2048-byte file
  // with 512-byte sectors holds 3.
  const std::size_t sectors = whole < 2 ? 0 : whole - 1;
  const std::size_t n = size / 4;

  std::vector<std::uint32_t> fat_sectors;
  for (std::size_t i = 0; i < 109; ++i) {
    std::size_t at = 76 + 4 * i;
    if (at + 4 > b.size()) break;
    std::uint32_t s = le32(b, at);
    if (regular(s)) fat_sectors.push_back(s);
  }
  if (b.size() < 72) return std::unexpected(damaged("truncated header"));
  std::uint32_t difat = le32(b, 68);
  if (regular(difat)) {
    // A chain cannot have more links than the file has sectors, so a chain still going after that
    // many steps is reported as a loop.
    const std::size_t limit = std::min(sectors, kMaxDifatSectors);
    std::size_t steps = 0;
    for (; steps < limit && regular(difat); ++steps) {
      auto off = sector_offset(b, size, difat);
      if (!off) return std::unexpected(damaged("DIFAT sector out of range"));
      for (std::size_t k = 0; k + 1 < n; ++k) {
        std::uint32_t s = le32(b, *off + 4 * k);
        if (regular(s)) fat_sectors.push_back(s);
      }
      difat = le32(b, *off + 4 * (n - 1));
    }
    if (regular(difat)) return std::unexpected(damaged("DIFAT chain loops"));
  }
  // Bounds the memory for fat_ by the file size, since a forged list could name the same sector
  // many times over.
  if (fat_sectors.size() > sectors) return std::unexpected(damaged("more FAT sectors than the file holds"));
  c.fat_.reserve(fat_sectors.size() * n);
  // The order of the list matters: fat_[s] must end up as the link of sector s.
  for (std::uint32_t s : fat_sectors) {
    auto off = sector_offset(b, size, s);
    if (!off) return std::unexpected(damaged("FAT sector out of range"));
    for (std::size_t k = 0; k < n; ++k) c.fat_.push_back(le32(b, *off + 4 * k));
  }
  c.mini_cutoff_ = le32(b, 56);

  // read_chain relies on bytes_, sector_size_ and fat_, so those must be filled before this call.
  // The directory's length is not taken from the header, hence the general maximum.
  auto dir = c.read_chain(le32(b, 48), kMaxChainBytes);
  if (!dir) return std::unexpected(std::move(dir.error()));
  Bytes d(*dir);
  c.dir_.reserve(d.size() / 128);
  // Unused entries are kept too, because left, right and child refer to entries by their index in
  // dir_.
  for (std::size_t at = 0; at + 128 <= d.size(); at += 128) {
    DirEntry e;
    e.name = entry_name(d, at);
    e.type = d[at + 66];
    e.left = le32(d, at + 68);
    e.right = le32(d, at + 72);
    e.child = le32(d, at + 76);
    e.start = le32(d, at + 116);
    // Before major version 4 only the low 32 bits of the size are used; the upper half is ignored.
    e.size = major < 4 ? le32(d, at + 120) : le64(d, at + 120);
    c.dir_.push_back(std::move(e));
  }
  // The first entry must be the root (type 5), as root_stream takes the start and size of the mini
  // stream from it.
  if (c.dir_.empty() || c.dir_[0].type != 5) return std::unexpected(damaged("missing root entry"));

  std::uint32_t mini = le32(b, 60);
  if (regular(mini)) {
    auto bytes = c.read_chain(mini, kMaxChainBytes);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    Bytes m(*bytes);
    c.mini_fat_.reserve(m.size() / 4);
    for (std::size_t at = 0; at + 4 <= m.size(); at += 4) c.mini_fat_.push_back(le32(m, at));
  }
  return c;
}

// Follows the FAT from start until max bytes are read or the chain ends. The result consists of
// whole sectors, so it can exceed max (600 gives 1024 with 512-byte sectors), or fall short when
// the chain ends early; the caller compares and trims.
std::expected<Buffer, std::string> Compound::read_chain(std::uint32_t start,
                                                                           std::uint64_t max) const {
  using namespace cfb_detail;
  const std::uint64_t limit = std::min(max, kMaxChainBytes);
  Buffer out;
  if (start == kEndOfChain || limit == 0) return out;
  // Never more than the file holds, whatever the maximum says.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(limit + sector_size_, bytes_.size())));
  std::vector<bool> seen(fat_.size());
  std::uint32_t s = start;
  while (out.size() < limit) {
    if (!regular(s)) return std::unexpected("damaged compound file: broken sector chain");
    if (s >= fat_.size()) return std::unexpected("damaged compound file: sector missing from the FAT");
    if (seen[s]) return std::unexpected("damaged compound file: sector chain loops");
    auto off = sector_offset(bytes_, sector_size_, s);
    std::size_t have = sector_size_;
    if (!off) {
      // A final sector cut short still serves when the bytes asked of it are all there;
      // the rest of it reads as zeros.
      const std::uint64_t from = (static_cast<std::uint64_t>(s) + 1) * sector_size_;
      // For a limit of 600 the second 512-byte sector has to supply 88 bytes. If the file still
      // holds 100 of it, those are copied and the other 412 become zeros; with fewer than 88 the
      // read fails.
      const std::uint64_t need = std::min<std::uint64_t>(sector_size_, limit - out.size());
      if (from >= bytes_.size() || need > bytes_.size() - from)
        return std::unexpected("damaged compound file: sector out of range (the file may be truncated)");
      off = static_cast<std::size_t>(from);
      have = bytes_.size() - *off;
    }
    seen[s] = true;
    const std::size_t at = out.size();
    out.resize(at + sector_size_);
    std::memcpy(out.data() + at, bytes_.data() + *off, have);
    if (have < sector_size_) std::memset(out.data() + at + have, 0, sector_size_ - have);
    s = fat_[s];
    if (s == kEndOfChain) break;
  }
  return out;
}

// Works like read_chain, but in the mini stream, which the caller has already read into mini.
std::expected<Buffer, std::string> Compound::read_mini_chain(Bytes mini, std::uint32_t start,
                                                                                std::uint64_t size) const {
  using namespace cfb_detail;
  Buffer out;
  if (start == kEndOfChain || size == 0) return out;
  std::vector<bool> seen(mini_fat_.size());
  std::uint32_t s = start;
  while (out.size() < size) {
    if (!regular(s)) return std::unexpected("damaged compound file: broken mini sector chain");
    if (s >= mini_fat_.size()) return std::unexpected("damaged compound file: mini sector missing from the mini FAT");
    if (seen[s]) return std::unexpected("damaged compound file: mini sector chain loops");
    // The mini stream has no header, so there is no + 1 here: mini sector 3 of 64 bytes starts at
    // 192.
    std::uint64_t off = static_cast<std::uint64_t>(s) * mini_sector_size_;
    if (off > mini.size() || mini_sector_size_ > mini.size() - off)
      return std::unexpected("damaged compound file: mini sector out of range");
    seen[s] = true;
    out.insert(out.end(), mini.begin() + static_cast<std::ptrdiff_t>(off),
               mini.begin() + static_cast<std::ptrdiff_t>(off + mini_sector_size_));
    s = mini_fat_[s];
    if (s == kEndOfChain) break;
  }
  return out;
}

// Looks for a stream among the root's own children. The child links of other entries are not
// followed, so streams in sub-storages are not found. The search visits both sides and does not
// rely on the tree being sorted, and its explicit stack keeps a deep tree from exhausting the call
// stack. A null pointer means not found, an error means a loop.
std::expected<const DirEntry*, std::string> Compound::root_entry(std::span<const DirEntry> entries,
                                                                 std::string_view name) {
  if (entries.empty()) return nullptr;
  std::vector<std::uint32_t> stack{entries[0].child};
  std::size_t visits = 0;
  while (!stack.empty()) {
    std::uint32_t i = stack.back();
    if (i == kNoEntry) {
      stack.pop_back();
      continue;
    }
    // A sound tree reaches an entry once, so more visits than entries proves that some entry came
    // round again.
    if (++visits > entries.size()) return std::unexpected("damaged compound file: directory tree loops");
    if (i >= entries.size()) {
      stack.pop_back();
      continue;
    }
    const DirEntry& e = entries[i];
    if (e.type == 2 && cfb_detail::ascii_iequal(e.name, name)) return &e;
    // The current slot is reused for the left sibling, and the right one goes on top and is
    // searched first.
    stack.back() = e.left;
    stack.push_back(e.right);
  }
  return nullptr;
}

// An empty optional means that there is no such stream; damage is reported as an error.
std::expected<std::optional<Buffer>, std::string> Compound::root_stream(
    std::string_view name) const {
  if (dir_.empty()) return std::nullopt;
  auto found = root_entry(dir_, name);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::nullopt;
  const DirEntry& e = **found;
  if (e.size > kMaxChainBytes) return std::unexpected("the workbook stream is larger than 1 GiB");
  std::expected<Buffer, std::string> data;
  // Streams below the cutoff from the header live in the mini stream, which is itself an ordinary
  // chain starting at the root entry. With a cutoff of 4096, a stream of 4095 bytes is read there
  // and one of 4096 through the FAT.
  if (e.size < mini_cutoff_) {
    auto mini = read_chain(dir_[0].start, dir_[0].size);
    if (!mini) return std::unexpected(std::move(mini.error()));
    data = read_mini_chain(*mini, e.start, e.size);
  } else {
    data = read_chain(e.start, e.size);
  }
  if (!data) return std::unexpected(std::move(data.error()));
  // The chains deliver whole sectors, so a 600-byte stream arrives as 640 bytes of mini sectors
  // and is trimmed below. Fewer bytes than declared means that the chain ended early.
  if (data->size() < e.size)
    return std::unexpected("damaged compound file: a stream is shorter than its declared size (the file may be truncated)");
  data->resize(static_cast<std::size_t>(e.size));
  return std::optional<Buffer>(std::move(*data));
}

bool is_encrypted(Bytes b) noexcept {
  using namespace cfb_detail;
  try {
    // A directory that can be walked is judged by the root storage's own streams, so an
    // embedded protected document in a sub-storage does not make the file encrypted.
    if (auto c = Compound::open(b)) {
      auto info = Compound::root_entry(c->entries(), "EncryptionInfo");
      auto package = Compound::root_entry(c->entries(), "EncryptedPackage");
      // Both lookups must have succeeded; if the directory tree loops, the flat scan below decides
      // instead.
      if (info && package) return *info != nullptr || *package != nullptr;
    }
    if (auto names = scan_names(b)) {
      for (const auto& n : *names)
        if (ascii_iequal(n, "EncryptionInfo") || ascii_iequal(n, "EncryptedPackage")) return true;
      return false;
    }
    return contains_utf16(b, "EncryptedPackage") || contains_utf16(b, "EncryptionInfo");
  } catch (...) {
    // Allocation can throw, and an exception leaving this noexcept function would end the program.
    return false;
  }
}

}  // namespace xlsx::cfb
