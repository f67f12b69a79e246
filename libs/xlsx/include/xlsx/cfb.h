#pragma once
// Compound files (the container of legacy workbooks and encrypted packages) read from
// bytes in memory. Only the streams that lie directly in the root storage are handed out.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/package.h"

namespace xlsx::cfb {

using Bytes = std::span<const std::uint8_t>;
// Stream contents: large ones on huge pages, never zero-filled first.
using Buffer = package::Bytes;

inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
// Chains and streams stop or are refused past this many bytes.
inline constexpr std::uint64_t kMaxChainBytes = 1ull << 30;
inline constexpr std::size_t kMaxDifatSectors = 65'536;

struct DirEntry {
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t left = kNoEntry;
  std::uint32_t right = kNoEntry;
  std::uint32_t child = kNoEntry;
  std::uint32_t start = kEndOfChain;
  std::uint8_t type = 0;  // 0 empty, 1 storage, 2 stream, 5 root
};

// Borrows the file's bytes: they must outlive it. Failures are one-line texts.
class Compound {
 public:
  static std::expected<Compound, std::string> open(Bytes bytes);

  // Whole sectors of a FAT chain, stopping once `max` (capped at 1 GiB) bytes are held. The
  // file's last sector may be cut short when the bytes asked of it are present: it is
  // zero-padded.
  std::expected<Buffer, std::string> read_chain(std::uint32_t start, std::uint64_t max) const;
  // The 64-byte units of a mini FAT chain from the mini stream, up to `size` bytes.
  std::expected<Buffer, std::string> read_mini_chain(Bytes mini_stream, std::uint32_t start,
                                                                        std::uint64_t size) const;
  // The stream entry of that name (ASCII case ignored) among the root's children; null when none.
  static std::expected<const DirEntry*, std::string> root_entry(std::span<const DirEntry> entries,
                                                                std::string_view name);
  // A root stream's content, exactly its declared size; none when there is no such stream.
  std::expected<std::optional<Buffer>, std::string> root_stream(std::string_view name) const;

  const std::vector<DirEntry>& entries() const noexcept { return dir_; }
  std::size_t sector_size() const noexcept { return sector_size_; }

 private:
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> mini_fat_;
  std::vector<DirEntry> dir_;
  Bytes bytes_;
  std::size_t sector_size_ = 512;
  std::size_t mini_sector_size_ = 64;
  std::uint32_t mini_cutoff_ = 4096;
};

// Whether a compound file holds an encrypted package. Never fails: a structure that
// cannot be walked is judged by the names it holds, then by a byte search.
bool is_encrypted(Bytes bytes) noexcept;

}  // namespace xlsx::cfb
