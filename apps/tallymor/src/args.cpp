/*
 * Turns the argument list and an environment value into Options in one pass from left to right,
 * with parse_port judging both port texts. A later option overrides an earlier one, and bad input
 * is not reported: it leaves the port unset.
 */
#include "args.h"

#include "json_reader.h"

namespace tallymor::args {

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Checking after each digit keeps v at 655359 or less (65535 * 10 + 9), so long digit strings
    // cannot wrap.
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
    if (v > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(v);
}

bool wants_version(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--version" || a == "-V") return true;
  return false;
}

Options parse(const std::vector<std::string>& args, const char* env_port) {
  Options o;
  if (env_port && json_reader::valid_utf8(env_port)) o.control_port = parse_port(env_port);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--control") {
      // A missing or malformed port also clears the one from the environment.
      o.control_port = i + 1 < args.size() ? parse_port(args[++i]) : std::nullopt;
    } else if (a == "--sample") {
      o.sample = i + 1 < args.size() ? args[++i] : std::string("sales");
    } else if (a.size() >= 5 && a.starts_with("-psn_")) {
      // the process serial number some launchers pass
    } else {
      o.paths.push_back(a);
    }
  }
  return o;
}

}  // namespace tallymor::args
