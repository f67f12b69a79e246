#pragma once
// The failure type of every file reader and writer, the import report and the
// package flavour chosen from a target path.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

struct IoError {
  enum class Kind : std::uint8_t { Zip = 0, Xml = 1, Format = 2, TooLarge = 3 };
  Kind kind = Kind::Format;
  std::string detail;

  static IoError zip(std::string d) { return {Kind::Zip, std::move(d)}; }
  static IoError xml(std::string d) { return {Kind::Xml, std::move(d)}; }
  static IoError format(std::string d) { return {Kind::Format, std::move(d)}; }
  static IoError too_large(std::string d) { return {Kind::TooLarge, std::move(d)}; }

  // The sentence the user sees, with the detail in place.
  std::string display() const;
  bool operator==(const IoError&) const = default;
};

// Distinct warnings of one import, in the order first raised; at most 1,000.
struct ReadReport {
  static constexpr std::size_t kMaxWarnings = 1000;
  std::vector<std::string> warnings;

  void warn(std::string text);
  void warn(std::string_view text) { warn(std::string(text)); }
  void warn(const char* text) { warn(std::string(text)); }
  bool operator==(const ReadReport&) const = default;
};

enum class XlsxKind : std::uint8_t { Xlsx = 0, Xlsm = 1, Xltx = 2, Xltm = 3 };

// The flavour selected by a target path's extension; anything unknown is Xlsx.
XlsxKind xlsx_kind_from_path(std::string_view path);

}  // namespace xlsx
