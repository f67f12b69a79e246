// Picture bytes come from files and agents: the signature, header and bounded-decode
// checks of insert.picture and the interface's decoder take anything.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace pic = engine::picture;
  std::span<const std::uint8_t> bytes(data, size);
  const pic::Format format = pic::sniff(bytes);
  (void)pic::mime(format);
  auto dims = pic::dimensions(bytes);
  if (dims && format != pic::Format::Png && format != pic::Format::Jpeg) __builtin_trap();
  if (!dims || !pic::fits_cell(dims->first, dims->second)) return 0;
  (void)pic::test_decode(bytes);
  auto rgba = pic::decode_rgba(bytes);
  if (rgba) {
    if (!pic::fits_cell(rgba->width, rgba->height)) __builtin_trap();
    if (rgba->pixels.size() != std::size_t(rgba->width) * rgba->height * 4) __builtin_trap();
  }
  return 0;
}
