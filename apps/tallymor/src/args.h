#pragma once
// The command line: --version, --control PORT, --sample NAME and document paths.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallymor::args {

inline constexpr std::string_view kVersionLine = "Tallymor 0.5.0";

// An optional "+" and decimal digits with a value up to 65535 (leading zeros allowed).
std::optional<std::uint16_t> parse_port(std::string_view text);

// True when any argument is exactly --version or -V, wherever it stands.
bool wants_version(const std::vector<std::string>& args);

struct Options {
  std::optional<std::uint16_t> control_port;
  std::optional<std::string> sample;
  std::vector<std::string> paths;
  friend bool operator==(const Options&, const Options&) = default;
};

// `args` excludes the program name; `env_port` is TALLYMOR_CONTROL_PORT's value.
Options parse(const std::vector<std::string>& args, const char* env_port);

}  // namespace tallymor::args
