// Imports of other formats: password key derivation, package decryption and the legacy
// workbook reader. Peak memory is reported as a counter (run one benchmark per process
// for a clean figure: --benchmark_filter=...).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "../libs/xlsx/tests/crypto_fixtures.h"
#include "xlsx/crypto.h"
#include "xlsx/xls.h"

namespace {

// Borrows the characters, so the text must outlive the bytes' use.
xlsx::crypto::Bytes as_bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// The process's highest resident size so far, which does not fall when memory is freed; test files
// built before the loop count towards it.
double peak_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_AgileKeyDerivationSha512(benchmark::State& state) {
  const std::string salt(16, 's');
  for (auto _ : state) {
    // The password is hashed with the salt over 100,000 rounds, and that repetition is what is
    // being timed.
    auto h = xlsx::crypto::iterated_hash(xlsx::crypto::Hash(xlsx::crypto::Hash::Kind::Sha512), "correct horse",
                                         as_bytes(salt), 100'000);
    benchmark::DoNotOptimize(h.data());
  }
}
BENCHMARK(BM_AgileKeyDerivationSha512)->Unit(benchmark::kMillisecond);

// Spin count 0: what is left is the verification and the package itself.
void BM_DecryptAgile100MB(benchmark::State& state) {
  std::string plain(100'000'000, '\0');
  // The first term alone repeats every 256 bytes, which would make all blocks of 4,096 bytes
  // alike. The shifted term adds one per block, so block 0 starts with 0 and block 1 with 1.
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 31 + (i >> 12));
  crypto_fixtures::Agile options;
  options.spin = 0;
  const std::string file = crypto_fixtures::agile(plain, "pw", options);
  for (auto _ : state) {
    auto r = xlsx::crypto::decrypt(as_bytes(file), "pw");
    // Checks success and length only; the decrypted bytes are not compared with the original.
    if (!r || r->size() != plain.size()) state.SkipWithError("decryption failed");
    benchmark::DoNotOptimize(r->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
  state.counters["peak_MB"] = peak_mb();
}
BENCHMARK(BM_DecryptAgile100MB)->Unit(benchmark::kMillisecond);

using namespace cfb_fixtures;

// Fills all 65,536 rows with 16 numbers in three forms: eight in one combined record, four in
// records of their own and four as full doubles.
std::string numbers_xls() {
  std::string sheet;
  for (std::uint32_t r = 0; r < 65'536; ++r) {
    std::string mulrk = u16s({r, 0});
    for (std::uint32_t c = 0; c < 8; ++c) {
      put16(mulrk, 15);
      // The low two bits are flags: 2 marks an integer held in the upper 30 bits. Row 1, column 2
      // stores 3 as 14.
      put32(mulrk, ((r + c) << 2) | 2);
    }
    // The combined record ends with its last column index, so this must follow the loop's bound:
    // columns 0 to 7.
    put16(mulrk, 7);
    sheet += rec(0x00BD, mulrk);
    for (std::uint32_t c = 8; c < 12; ++c) {
      std::string body = u16s({r, c, 15});
      // Flags of 3 mark an integer to be divided by 100: row 1, column 9 stores 12 as 51, which
      // reads as 0.12.
      put32(body, ((r * 3 + c) << 2) | 3);
      sheet += rec(0x027E, body);
    }
    for (std::uint32_t c = 12; c < 16; ++c) sheet += rec(0x0203, u16s({r, c, 15}) + f64(r * 0.5 + c / 3.0));
  }
  return xls({{"Numbers", sheet}});
}

std::string strings_xls() {
  constexpr std::uint32_t kDistinct = 100'000, kCells = 1'000'000;
  // The table in records of whole strings, joined by CONTINUE.
  std::string sst_records, body;
  put32(body, kCells);
  put32(body, kDistinct);
  bool first = true;
  for (std::uint32_t i = 0; i < kDistinct; ++i) {
    std::string s = ustr("item " + std::to_string(i * 7919));
    // A record's body may hold at most 8,224 bytes, so the current one is written out before a
    // string that would not fit. Strings are thus not split, and only the first record carries the
    // table's own type.
    if (body.size() + s.size() > 8224) {
      sst_records += rec(first ? 0x00FC : 0x003C, body);
      first = false;
      body.clear();
    }
    body += s;
  }
  // Writes the remainder, which the loop leaves pending.
  sst_records += rec(first ? 0x00FC : 0x003C, body);
  std::string sheet;
  for (std::uint32_t k = 0; k < kCells; ++k) {
    // Sixteen cells a row keep a million cells within 62,500 rows, below the format's 65,536. Cell
    // 35 lands in row 2, column 3.
    std::string b = u16s({k / 16, k % 16, 15});
    // The product wraps at 32 bits, scattering the indexes so that neighbouring cells refer to
    // distant strings: cell 0 uses 0, cell 1 uses 35,761.
    put32(b, (k * 2654435761u) % kDistinct);
    sheet += rec(0x00FD, b);
  }
  return xls({{"Strings", sheet}}, sst_records);
}

void BM_ReadXlsNumbers(benchmark::State& state) {
  const std::string file = numbers_xls();
  for (auto _ : state) {
    auto r = xlsx::xls::read_xls(as_bytes(file));
    if (!r) state.SkipWithError(r.error().display().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.counters["cells"] = 65'536.0 * 16;
  state.counters["peak_MB"] = peak_mb();
}
BENCHMARK(BM_ReadXlsNumbers)->Unit(benchmark::kMillisecond);

void BM_ReadXlsSharedStrings(benchmark::State& state) {
  const std::string file = strings_xls();
  for (auto _ : state) {
    auto r = xlsx::xls::read_xls(as_bytes(file));
    if (!r) state.SkipWithError(r.error().display().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.counters["peak_MB"] = peak_mb();
}
BENCHMARK(BM_ReadXlsSharedStrings)->Unit(benchmark::kMillisecond);

}  // namespace
