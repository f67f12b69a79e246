#pragma once
// Seed files of a fuzz target, written by our own writers: with TALLYMOR_FUZZ_SEEDS=<dir>
// set, the target's first input writes them there (scripts/fuzz.sh does this before a run).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fuzz_seeds {

using Seeds = std::vector<std::pair<std::string, std::string>>;  // file name, bytes

inline void write_once(const std::function<Seeds()>& make) {
  static const bool done = [&] {
    const char* dir = std::getenv("TALLYMOR_FUZZ_SEEDS");
    if (!dir) return true;
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : make()) {
      std::ofstream f(std::filesystem::path(dir) / name, std::ios::binary);
      f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return true;
  }();
  (void)done;
}

}  // namespace fuzz_seeds
