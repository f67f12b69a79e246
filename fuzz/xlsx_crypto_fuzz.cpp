// Encrypted packages on arbitrary bytes: the descriptor checks and the decryption must
// end in the plain bytes or a DecryptError, never a crash or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <span>

#include "xlsx/cfb.h"
#include "xlsx/crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
