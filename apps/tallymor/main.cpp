/*
 * Answers a version flag found at any position with the version text and anything else with the
 * usage line, ending with status 0 either way.
 */
#include <cstdio>
#include <cstring>

namespace {
constexpr const char* kVersion = "Tallymor 0.5.0";
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
      std::puts(kVersion);
      return 0;
    }
  }
  std::puts("usage: tallymor [--version | -V] [--control PORT] [--sample NAME] [FILE...]");
  return 0;
}
