// Writing one sheet as delimited text.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>

#include "core/text.h"
#include "model/sheet.h"
#include "xlsx/csv.h"

namespace xlsx::csv {

namespace {
namespace csv_write_detail {

constexpr std::uint32_t kSampleRows = 1000;
constexpr std::uint64_t kMaxReserve = std::uint64_t{1} << 32;

// The bytes that may call for quotes: the double quote, the line breaks and the
// delimiter's first byte (its whole form is checked where that byte is met).
struct QuoteTest {
  std::array<bool, 256> special{};
  std::string_view delimiter;

  explicit QuoteTest(std::string_view delim) : delimiter(delim) {
    special['"'] = special['\n'] = special['\r'] = true;
    special[static_cast<unsigned char>(delim[0])] = true;
  }
  bool needs_quotes(std::string_view text) const {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!special[static_cast<unsigned char>(text[i])]) continue;
      char c = text[i];
      if (c == '"' || c == '\n' || c == '\r' || text.substr(i).starts_with(delimiter)) return true;
    }
    return false;
  }
};

void append_field(std::string& out, std::string_view text, const QuoteTest& test) {
  if (test.needs_quotes(text))
    append_quoted(out, text);
  else
    out += text;
}

void append_repeat(std::string& out, std::string_view piece, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) out += piece;
}

}  // namespace csv_write_detail
}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string too_much_text(std::uint64_t max_bytes) {
  constexpr std::uint64_t kMiB = 1 << 20, kGiB = 1 << 30;
  std::string size = max_bytes >= kGiB && max_bytes % kGiB == 0   ? std::to_string(max_bytes / kGiB) + " GB"
                     : max_bytes >= kMiB && max_bytes % kMiB == 0 ? std::to_string(max_bytes / kMiB) + " MB"
                                                                  : std::to_string(max_bytes) + " bytes";
  return "the text comes to more than " + size;
}

namespace {
namespace csv_write_detail {

// Fresh memory about to be written whole: huge pages fault once per 2 MiB, not per 4 KiB.
void advise_huge(char* p, std::size_t n) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t from = (at + kHuge - 1) / kHuge * kHuge, to = (at + n) / kHuge * kHuge;
  if (from < to) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// Rows r0..r1 of the columns c0..c1, appended to `out`; false once `out` passes max_bytes.
template <class Text>
bool write_rows(const model::sheet::Sheet& sheet, std::uint32_t r0, std::uint32_t r1, std::uint32_t c0,
                std::uint32_t c1, std::string_view delim, const QuoteTest& test, Text&& text, std::string& out,
                std::uint64_t max_bytes) {
  std::vector<std::uint32_t> cols;  // the row's positions that may show something
  std::string cell;
  for (std::uint32_t r = r0;; ++r) {
    cols.clear();
    for (const auto e : sheet.cells.row(r, c0, c1)) cols.push_back(e.col);
    if (!sheet.spill_values.empty()) {
      std::size_t stored = cols.size();
      for (auto it = sheet.spill_values.lower_bound({r, c0}); it != sheet.spill_values.end(); ++it) {
        if (it->first.row != r || it->first.col > c1) break;
        cols.push_back(it->first.col);
      }
      if (cols.size() > stored) {
        std::sort(cols.begin(), cols.end());
        cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
      }
    }
    std::uint32_t pos = c0;
    for (std::uint32_t c : cols) {
      append_repeat(out, delim, c - pos);
      pos = c;
      cell.clear();
      text(r, c, cell);
      append_field(out, cell, test);
      if (out.size() > max_bytes) return false;
    }
    append_repeat(out, delim, c1 - pos);
    out += "\r\n";
    if (out.size() > max_bytes) return false;
    if (r == r1) break;
    // Once the first rows show the typical length, room for the rest is made at once.
    if (r - r0 == kSampleRows) {
      std::uint64_t rows = std::uint64_t{r1} - r0 + 1;
      out.reserve(static_cast<std::size_t>(
          std::min<std::uint64_t>(out.size() / (kSampleRows + 1) * rows * 9 / 8, std::min(kMaxReserve, max_bytes))));
      advise_huge(out.data() + out.size(), out.capacity() - out.size());
    }
  }
  return true;
}

// `work` on the calling thread and up to `workers` - 1 more, for `items` items.
template <class F>
void run_on(std::size_t workers, std::uint64_t items, const F& work) {
  std::vector<std::thread> pool;
  try {
    for (std::size_t t = 1; t < std::min<std::uint64_t>(workers, items); ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads only slow the work down.
  }
  work();
  for (auto& t : pool) t.join();
}

// Rows per block of the parallel writer, and the fewest rows worth a second thread.
constexpr std::uint32_t kBlockRows = 16'384;
constexpr std::uint32_t kBlocksPerThread = 4;

}  // namespace csv_write_detail
}  // namespace

std::expected<std::string, IoError> write_csv(const model::sheet::Sheet& sheet, std::uint8_t delimiter, CellText text,
                                              const void* context, std::uint64_t max_bytes) {
  using namespace csv_write_detail;
  std::string delim;
  core::text::append_utf8(delim, delimiter == 0 ? U',' : static_cast<char32_t>(delimiter));
  const QuoteTest test(delim);
  std::string out;
  auto used = sheet.used_range();
  if (!used) return out;
  auto fn = [&](std::uint32_t r, std::uint32_t c, std::string& o) { text(context, r, c, o); };
  if (!write_rows(sheet, used->start.row, used->end.row, used->start.col, used->end.col, delim, test, fn, out, max_bytes))
    return std::unexpected(IoError::too_large(too_much_text(max_bytes)));
  return out;
}

std::expected<std::string, IoError> write_csv_blocks(const model::sheet::Sheet& sheet, std::uint8_t delimiter,
                                                     const std::function<CellTextFn()>& make, std::uint64_t max_bytes,
                                                     std::uint32_t threads) {
  using namespace csv_write_detail;
  std::string delim;
  core::text::append_utf8(delim, delimiter == 0 ? U',' : static_cast<char32_t>(delimiter));
  const QuoteTest test(delim);
  auto used = sheet.used_range();
  if (!used) return std::string();
  const std::uint32_t r0 = used->start.row, r1 = used->end.row;
  const std::uint64_t rows = std::uint64_t{r1} - r0 + 1;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = threads == 0 ? cores : std::min<std::size_t>(threads, cores);
  // Blocks by the threads asked for (so that a test can cut a small sheet), else by size.
  std::uint64_t blocks = threads > 1 ? std::uint64_t{threads} * kBlocksPerThread
                                     : std::min<std::uint64_t>(workers * kBlocksPerThread, (rows + kBlockRows - 1) / kBlockRows);
  if (threads == 1) blocks = 1;
  blocks = std::clamp<std::uint64_t>(blocks, 1, rows);
  std::vector<std::string> out(blocks);
  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> total{0};
  std::atomic<bool> too_large{false};
  std::exception_ptr failure;
  std::mutex mu;
  auto work = [&] {
    try {
      for (std::uint64_t k = next++; k < blocks && !too_large; k = next++) {
        const auto a = static_cast<std::uint32_t>(r0 + rows * k / blocks);
        const auto b = static_cast<std::uint32_t>(r0 + rows * (k + 1) / blocks - 1);
        CellTextFn text = make();
        if (!write_rows(sheet, a, b, used->start.col, used->end.col, delim, test, text, out[k], max_bytes) ||
            (total += out[k].size()) > max_bytes)
          too_large = true;
      }
    } catch (...) {
      std::lock_guard lock(mu);
      if (!failure) failure = std::current_exception();
      next = blocks;
    }
  };
  run_on(workers, blocks, work);
  if (failure) std::rethrow_exception(failure);
  if (too_large) return std::unexpected(IoError::too_large(too_much_text(max_bytes)));
  if (blocks == 1) return std::move(out[0]);
  // The blocks are copied into the text side by side too: one thread copying 100 MB into
  // fresh pages takes longer than writing them did.
  std::vector<std::size_t> at(blocks + 1, 0);
  for (std::uint64_t k = 0; k < blocks; ++k) at[k + 1] = at[k] + out[k].size();
  std::string text;
  text.resize_and_overwrite(at[blocks], [&](char* p, std::size_t n) {
    advise_huge(p, n);
    std::atomic<std::uint64_t> next_copy{0};
    run_on(workers, blocks, [&] {
      for (std::uint64_t k = next_copy++; k < blocks; k = next_copy++) {
        std::memcpy(p + at[k], out[k].data(), out[k].size());
        std::string().swap(out[k]);
      }
    });
    return at[blocks];  // n can be more than was asked for
  });
  return text;
}

}  // namespace xlsx::csv
