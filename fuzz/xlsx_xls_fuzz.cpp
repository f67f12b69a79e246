// Legacy workbook import on arbitrary bytes: the compound file, record, formula and
// worksheet readers must stop cleanly with an error or a workbook and its report.
#include <cstddef>
#include <cstdint>
#include <span>

#include "../libs/xlsx/tests/cfb_fixtures.h"
#include "seeds.h"
#include "xlsx/xls.h"

namespace {

// A compound file written by our fixture writer: shared strings, formats, numbers, RK
// values, text, booleans, errors, formulas with text results, merges, widths, two sheets.
fuzz_seeds::Seeds xls_seeds() {
  using namespace cfb_fixtures;
  auto header = [](std::uint32_t r, std::uint32_t c) { return u16s({r, c, 15}); };
  std::string sst_body;
  xlsx_fixtures::put32(sst_body, 50);
  xlsx_fixtures::put32(sst_body, 50);
  for (int i = 0; i < 50; ++i) sst_body += ustr("text " + std::to_string(i));
  std::string globals = rec(0x0022, u16s({0})) + rec(0x00FC, sst_body) + rec(0x041E, u16s({164}) + ustr("0.000"));
  for (int i = 0; i < 16; ++i) globals += rec(0x00E0, u16s({0, 0}) + std::string(16, '\0'));
  globals += rec(0x00E0, u16s({0, 164}) + std::string(16, '\0'));
  std::string sheet = rec(0x0225, u16s({0, 300})) + rec(0x007D, u16s({0, 3, 4680, 15, 0, 0}));
  for (std::uint32_t r = 0; r < 120; ++r) {
    std::string rk;
    xlsx_fixtures::put32(rk, (r << 2) | 2);
    std::string labelsst;
    xlsx_fixtures::put32(labelsst, r % 50);
    std::string formula = header(r, 5) + std::string("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8) + u16s({0}) +
                          std::string(4, '\0') + u16s({5}) + std::string("\x17\x02\x00hi", 5);
    sheet += rec(0x0203, header(r, 0) + f64(r * 1.25)) + rec(0x027E, header(r, 1) + rk) +
             rec(0x00FD, header(r, 2) + labelsst) + rec(0x0205, header(r, 3) + std::string(r % 2 ? "\x07\x01" : "\x01\x00", 2)) +
             rec(0x0204, header(r, 4) + ustr("label")) + rec(0x0006, formula) + rec(0x0207, ustr("hi"));
  }
  sheet += rec(0x00E5, u16s({1, 130, 131, 0, 1}));
  const std::string file = xls({{"Data", sheet}, {"Other", rec(0x0203, header(0, 0) + f64(2))}}, globals);
  return {{"cells.xls", file}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_seeds::write_once(xls_seeds);
  std::span<const std::uint8_t> bytes(data, size);
  (void)xlsx::xls::is_xls(bytes);
  auto r = xlsx::xls::read_xls(bytes);
  if (r) (void)r->second.warnings.size();
  return 0;
}
