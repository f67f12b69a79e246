#pragma once
// Runs a shell command (pdftotext and the like) and gives back what it printed.
#include <cstdio>
#include <memory>
#include <string>

namespace test_shell {

inline std::string shell(const std::string& cmd) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
  return out;
}

}  // namespace test_shell
