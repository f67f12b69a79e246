#pragma once
// The ZIP package held in memory: parts looked up by normalised name, read within size
// limits so a small hostile file cannot expand into gigabytes, relationships resolved
// to part names; and the archive writer, whose output depends only on what is added.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "xlsx/error.h"
#include "xlsx/xml.h"

namespace xlsx::package {

// Backslashes to "/", leading "/" removed, ASCII lower case.
std::string normalize(std::string_view name);
// (directory, file name) after leading "/" are removed.
std::pair<std::string_view, std::string_view> split_dir(std::string_view name);
// The part a relationship target designates from a base directory; never above the root.
std::string resolve(std::string_view base_dir, std::string_view target);

namespace detail {
// Large blocks on huge pages where the system offers them: a part of hundreds of
// megabytes would otherwise take a page fault every 4 KiB as it is inflated.
inline constexpr std::size_t kLargeBlock = std::size_t{8} << 20;
void* allocate_large(std::size_t bytes);
void free_large(void* p) noexcept;
}  // namespace detail

// Byte buffers that `resize` leaves unfilled: a part is inflated straight over them.
template <class T>
struct UninitAlloc : std::allocator<T> {
  T* allocate(std::size_t n) {
    if (n * sizeof(T) < detail::kLargeBlock) return std::allocator<T>::allocate(n);
    return static_cast<T*>(detail::allocate_large(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) < detail::kLargeBlock) std::allocator<T>::deallocate(p, n);
    else detail::free_large(p);
  }
  template <class U>
  struct rebind {
    using other = UninitAlloc<U>;
  };
  UninitAlloc() = default;
  template <class U>
  UninitAlloc(const UninitAlloc<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
using Bytes = std::vector<std::uint8_t, UninitAlloc<std::uint8_t>>;

// The detail of the error that ends a read once all reads together pass the package budget.
inline constexpr std::string_view kBudgetSpent = "package expands to more than 1 GB";
inline bool budget_spent(const IoError& e) noexcept {
  return e.kind == IoError::Kind::TooLarge && e.detail == kBudgetSpent;
}

struct Rel {
  std::string id;
  std::string kind;    // the text after the last "/" of the type
  std::string target;  // a part name, or the target as written when external
  bool external = false;
  friend bool operator==(const Rel&, const Rel&) = default;
};

// The limits of one read; the defaults are those of every import, smaller ones serve tests.
struct Limits {
  std::size_t max_entries = 200'000;
  std::uint64_t part_cap = 536'870'912;       // 512 MiB
  std::uint64_t package_budget = 1'073'741'824;  // 1 GiB over all reads
  std::uint64_t max_reserve = 16'777'216;     // largest up-front buffer
};

class Package {
 public:
  // The bytes are borrowed and must outlive the package.
  static std::expected<Package, IoError> open(std::span<const std::uint8_t> bytes, const Limits& limits = {});

  bool has(std::string_view name) const;
  // The inflated bytes, none when the part does not exist.
  std::expected<std::optional<Bytes>, IoError> read_limited(std::string_view name, std::uint64_t cap);
  // The part parsed as XML (capped at 512 MiB); XML failures name the part.
  std::expected<std::optional<xml::El>, IoError> read_xml(std::string_view name, const xml::Options& options = {});
  // The relationships of a part ("" for the package's own), in document order.
  std::expected<std::vector<Rel>, IoError> rels(std::string_view source);

  // The entry at a position of the central directory, whatever its name.
  std::expected<Bytes, IoError> read_entry(std::size_t index, std::uint64_t cap);

  std::uint64_t inflated() const noexcept { return inflated_; }
  std::size_t entry_count() const noexcept { return entries_.size(); }
  // Entry names in directory order, as stored.
  std::vector<std::string_view> names() const;

  struct Entry {
    std::string name;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    std::uint64_t local_offset = 0;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
  };
  // Entries in directory order, names as stored.
  const std::vector<Entry>& entries() const noexcept { return entries_; }

 private:
  std::expected<Bytes, IoError> read_entry(std::size_t index, std::uint64_t cap, std::string_view name);

  std::span<const std::uint8_t> bytes_;
  Limits limits_;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::uint32_t> index_;
  std::uint64_t inflated_ = 0;
};

// The archive being written. Every entry is deflated at level 6 and dated
// 1980-01-01 00:00; entries keep the order of `add`; ZIP64 records are written
// wherever a size, an offset or the entry count does not fit the classic fields.
class ZipOut {
 public:
  // `zip64_from`: fields at or past this value take ZIP64 form; lowered only by tests.
  explicit ZipOut(std::uint64_t zip64_from = 0xFFFFFFFFull);
  ZipOut(ZipOut&&) noexcept;
  ZipOut& operator=(ZipOut&&) noexcept;
  ~ZipOut();

  std::expected<void, IoError> add(std::string_view name, std::span<const std::uint8_t> bytes);
  std::expected<void, IoError> add(std::string_view name, std::string_view text) {
    return add(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  // One entry whose bytes are the pieces joined in order, without joining them: the same
  // archive bytes as `add` of the joined text.
  std::expected<void, IoError> add(std::string_view name, std::span<const std::string> pieces);
  // The complete archive; the writer is spent afterwards.
  std::expected<std::vector<std::uint8_t>, IoError> finish() &&;

 private:
  std::expected<void, IoError> add_bytes(std::string_view name, std::span<const std::span<const std::uint8_t>> pieces);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace xlsx::package
