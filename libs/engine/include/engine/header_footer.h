#pragma once
// The header and footer code language of page setup ("&L", "&C", "&R" sections; page,
// date, time, sheet and file codes; bold, italic, font and size codes): splitting into
// sections and joining them, the editor's field form, and the expansion for one page.
// Shared by pageLayout.headerFooter, printing and the page-layout view.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace model::workbook {
class Workbook;
}

namespace engine::paper {

// Only this many characters of a code text count.
inline constexpr std::size_t kMaxHfChars = 10'000;

// One expanded section; its style belongs to the whole section.
struct HfSection {
  std::string text;
  std::optional<float> size;  // points; none is the caller's default
  bool bold = false;
  bool italic = false;
  friend bool operator==(const HfSection&, const HfSection&) = default;
};

// What the codes stand for on one page.
struct HfContext {
  std::string sheet;  // &A
  std::string file;   // &F
  std::string path;   // &Z
  std::string date;   // &D
  std::string time;   // &T
  std::int64_t page = 1;     // &P, one-based
  std::uint64_t pages = 1;   // &N
};

// Left, centre and right texts, each still in codes but without its section code.
std::array<std::string, 3> split_header_footer(std::string_view text);
// "&L", "&C", "&R" before each non-empty section.
std::string join_header_footer(const std::array<std::string, 3>& sections);
// The page, date, file and similar codes written as the editor's fields ("&[Page]").
std::string codes_to_fields(std::string_view text);
// The editor's fields back to codes; a final lone "&" becomes a literal "&&".
std::string fields_to_codes(std::string_view text);
// Left, centre and right sections of a code text expanded for one page.
std::array<HfSection, 3> expand_header_footer(std::string_view text, const HfContext& context);
// The "&D" and "&T" texts of a moment (the current one when not given), in UTC.
std::pair<std::string, std::string> hf_date_time(const model::workbook::Workbook& wb);
std::pair<std::string, std::string> hf_date_time(const model::workbook::Workbook& wb,
                                                 std::chrono::system_clock::time_point now);

}  // namespace engine::paper
