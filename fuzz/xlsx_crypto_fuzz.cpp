// Encrypted packages on arbitrary bytes: the descriptor checks and the decryption must
// end in the plain bytes or a DecryptError, never a crash or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <span>

#include "../libs/xlsx/tests/crypto_fixtures.h"
#include "seeds.h"
#include "model/workbook.h"
#include "xlsx/cfb.h"
#include "xlsx/crypto.h"
#include "xlsx/write.h"

namespace {

// A workbook our writer saved, encrypted both ways with the password the target tries.
fuzz_seeds::Seeds crypto_seeds() {
  auto wb = model::workbook::Workbook::create();
  for (std::uint32_t r = 0; r < 200; ++r) {
    wb.sheet_mut(0)->set_value({r, 0}, core::value::Value(static_cast<double>(r)));
    wb.sheet_mut(0)->set_value({r, 1}, core::value::Value("row " + std::to_string(r)));
  }
  auto plain = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
  if (!plain) return {};
  const std::string bytes(plain->begin(), plain->end());
  crypto_fixtures::Agile agile;
  agile.spin = 1000;
  return {{"agile.xlsx", crypto_fixtures::agile(bytes, "password", agile)},
          {"standard.xlsx", crypto_fixtures::standard(bytes, "password")}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_seeds::write_once(crypto_seeds);
  std::span<const std::uint8_t> bytes(data, size);
  (void)xlsx::cfb::is_encrypted(bytes);
  if (!xlsx::crypto::check_encryption(bytes)) return 0;
  // A forged spin count could cost ten million digests: keep runs short.
  auto s = xlsx::crypto::streams(bytes);
  if (s) {
    auto sch = xlsx::crypto::scheme(s->first);
    if (sch && sch->first == xlsx::crypto::Scheme::Agile) {
      auto d = xlsx::crypto::agile_descriptor(sch->second);
      if (d && d->spin_count > 1000) return 0;
    }
  }
  auto r = xlsx::crypto::decrypt(bytes, "password");
  if (r) (void)r->size();
  return 0;
}
