#pragma once
// Writes all of a text to a file descriptor, retrying interrupted and partial writes.
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace tallymor {

inline bool write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace tallymor
