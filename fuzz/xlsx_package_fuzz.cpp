// The package reader on arbitrary bytes: open, read every entry within small limits,
// and the relationships of every part.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "xlsx/package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  xlsx::package::Limits limits;
  limits.max_entries = 512;
  limits.part_cap = 1 << 20;
  limits.package_budget = 4 << 20;
  auto pkg = xlsx::package::Package::open(std::span<const std::uint8_t>(data, size), limits);
  if (!pkg) return 0;
  std::vector<std::string> names;
  for (auto n : pkg->names()) names.emplace_back(n);
  (void)pkg->rels("");
  for (const auto& n : names) {
    (void)pkg->read_limited(n, 1 << 20);
    (void)pkg->read_xml(n);
    (void)pkg->rels(n);
  }
  return 0;
}
