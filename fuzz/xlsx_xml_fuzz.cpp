// The XML tree builder on arbitrary bytes, with rows streamed as the worksheet reader does;
// every attribute reader and the string helpers run over what comes out.
#include <cstddef>
#include <cstdint>
#include <span>

#include "xlsx/xml.h"

namespace {

void visit(const xlsx::xml::El& e) {
  for (const auto& [k, v] : e.attrs) {
    (void)e.attr_f64(k);
    (void)e.attr_i64(k);
    (void)e.attr_u32(k);
    (void)e.attr_bool(k);
    (void)xlsx::xml::esc_attr(v);
  }
  (void)xlsx::xml::rich_text(e);
  (void)xlsx::xml::encode_xstring(e.text);
  for (const auto& c : e.children) visit(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  std::string_view stream[] = {"row", "si"};
  std::size_t seen = 0;
  auto cb = [&](const xlsx::xml::El& e) -> std::expected<void, xlsx::IoError> {
    visit(e);
    ++seen;
    return {};
  };
  xlsx::xml::Options o;
  o.max_children = 64;
  if (auto r = xlsx::xml::parse_streaming(bytes, stream, cb, o)) visit(*r);
  return 0;
}
