// Typed input and reference text from arbitrary bytes: nothing may crash, and
// canonical range text must read back to the same range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/addr.h"
#include "core/parse.h"
#include "core/value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  for (bool is1904 : {false, true}) {
    auto p = core::parse::parse_input(s, is1904);
    if (p.value.is_number()) (void)core::value::number_to_text(p.value.as_number());
  }
  (void)core::value::compare(core::value::Value(s), core::value::Value("abc"));
  if (auto r = core::addr::RangeRef::parse(s)) {
    auto again = core::addr::RangeRef::parse(r->a1());
    if (!again || !(*again == *r)) std::abort();
  }
  return 0;
}
