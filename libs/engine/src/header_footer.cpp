// Header and footer codes: sections, fields and the expansion for one page.
#include "engine/header_footer.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "engine/display.h"
#include "model/workbook.h"
#include "numfmt/numfmt.h"

namespace engine::paper {

namespace {
namespace hf_detail {

// The text up to its 10,000th character.
std::string_view head(std::string_view text) { return text.substr(0, core::text::byte_offset(text, kMaxHfChars)); }

// Changes ASCII letters only, so a byte of a longer UTF-8 character passes through untouched.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The end of the character that starts at `i`.
std::size_t char_end(std::string_view text, std::size_t i) {
  // `i` is this function's own copy, so the caller's index stays put until it assigns the result.
  core::text::next_cp(text, i);
  return i;
}

struct Field {
  char code;
  std::string_view field;
};
// Read in both directions: codes_to_fields looks up the capital letter, fields_to_codes the
// bracketed name. The closing bracket is part of each name, so "&[Page]" can't match the start of
// "&[Pages]" and the order of entries doesn't matter.
constexpr Field kFields[] = {{'P', "&[Page]"}, {'N', "&[Pages]"}, {'D', "&[Date]"},  {'T', "&[Time]"},
                             {'Z', "&[Path]"}, {'F', "&[File]"},  {'A', "&[Tab]"},   {'G', "&[Picture]"}};

}  // namespace hf_detail
}  // namespace

using namespace hf_detail;

// Cuts the text at its section codes and drops those codes, while every other code stays in its
// section for later. A section named twice goes on where it stopped: "&La&Rb&Lc" gives "ac", ""
// and "b".
std::array<std::string, 3> split_header_footer(std::string_view whole) {
  const std::string_view text = head(whole);
  std::array<std::string, 3> out;
  // Text ahead of the first section code belongs to the centre.
  std::size_t section = 1;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      const std::size_t end = char_end(text, i);
      out[section].append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (i + 1 >= text.size()) break;  // a final lone "&"
    const char c = lower(text[i + 1]);
    if (c == 'l' || c == 'c' || c == 'r') {
      section = c == 'l' ? 0 : c == 'c' ? 1 : 2;
      i += 2;
      continue;
    }
    // The "&" and the character after it move as one unit, so in "&&L" the L is plain text and no
    // section starts. A quoted font name is taken up to its closing quote, or to the end of the
    // text without one, so an "&" inside it isn't read as a code.
    std::size_t end = char_end(text, i + 1);
    if (c == '"') {
      const std::size_t close = text.find('"', i + 2);
      end = close == std::string_view::npos ? text.size() : close + 1;
    }
    out[section].append(text.substr(i, end - i));
    i = end;
  }
  return out;
}

// An empty section leaves no code behind, so three empty sections give an empty string.
std::string join_header_footer(const std::array<std::string, 3>& sections) {
  static constexpr std::string_view kCodes[] = {"&L", "&C", "&R"};
  std::string out;
  for (std::size_t i = 0; i < 3; ++i)
    if (!sections[i].empty()) {
      out += kCodes[i];
      out += sections[i];
    }
  return out;
}

// Turns the codes in the table into their bracketed names, in either letter case, and copies other
// codes as they are. "&&" is copied as a pair, which keeps the P in "&&P" from becoming a page
// field.
std::string codes_to_fields(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      const std::size_t end = char_end(text, i);
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (i + 1 >= text.size()) break;
    const char c = text[i + 1];
    const char up = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    auto f = std::ranges::find(kFields, up, &Field::code);
    const std::size_t end = char_end(text, i + 1);
    if (f != std::end(kFields))
      out += f->field;
    else
      out.append(text.substr(i, end - i));
    i = end;
  }
  return out;
}

std::string fields_to_codes(std::string_view whole) {
  const std::string_view text = head(whole);
  std::string out;
  // A field never grows when it becomes a code; only a lone "&" at the end does, by one byte.
  out.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      const std::size_t end = char_end(text, i);
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (i + 1 >= text.size()) {
      out += "&&";
      break;
    }
    // Skipping both characters keeps "&&[Page]" literal; otherwise the second "&" would start a
    // field.
    if (text[i + 1] == '&') {
      out += "&&";
      i += 2;
      continue;
    }
    const std::string_view rest = text.substr(i);
    auto f = std::ranges::find_if(kFields, [&](const Field& x) { return rest.starts_with(x.field); });
    if (f != std::end(kFields)) {
      out += '&';
      out += f->code;
      i += f->field.size();
    } else {
      // Stays single, so a code typed by hand, such as "&B", still works as a code.
      out += '&';
      ++i;
    }
  }
  return out;
}

std::array<HfSection, 3> expand_header_footer(std::string_view whole, const HfContext& ctx) {
  const std::string_view text = head(whole);
  std::array<HfSection, 3> out;
  std::size_t cur = 1;
  for (std::size_t i = 0; i < text.size();) {
    // Bound anew on each turn, so a section code takes effect from the next character on. Bold,
    // italic and size belong to the section and are kept when the text returns to it.
    HfSection& s = out[cur];
    if (text[i] != '&') {
      const std::size_t end = char_end(text, i);
      s.text.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (i + 1 >= text.size()) break;  // a final lone "&" is dropped
    const char c = text[i + 1];
    i += 2;
    switch (lower(c)) {
      case 'l': cur = 0; break;
      case 'c': cur = 1; break;
      case 'r': cur = 2; break;
      case '&': s.text += '&'; break;
      case 'a': s.text += ctx.sheet; break;
      case 'f': s.text += ctx.file; break;
      case 'z': s.text += ctx.path; break;
      case 'd': s.text += ctx.date; break;
      case 't': s.text += ctx.time; break;
      case 'n': s.text += std::to_string(ctx.pages); break;
      // A sign counts as an offset only with a digit after it, and at most six digits are read. On
      // page 3, "&P+2" gives "5", while "&P-" gives "3-".
      case 'p': {
        std::int64_t page = ctx.page;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
          std::size_t j = i + 1;
          std::int64_t offset = 0;
          while (j < text.size() && j - (i + 1) < 6 && digit(text[j])) offset = offset * 10 + (text[j++] - '0');
          if (j > i + 1) {
            page = text[i] == '+' ? page + offset : page - offset;
            i = j;
          }
        }
        s.text += std::to_string(page);
        break;
      }
      case 'b': s.bold = !s.bold; break;
      case 'i': s.italic = !s.italic; break;
      case '"': {
        const std::size_t close = text.find('"', i);
        const std::string spec =
            core::text::ascii_lower(text.substr(i, close == std::string_view::npos ? std::string_view::npos : close - i));
        if (spec.find("bold") != std::string::npos) s.bold = true;
        if (spec.find("italic") != std::string::npos || spec.find("oblique") != std::string::npos) s.italic = true;
        i = close == std::string_view::npos ? text.size() : close + 1;
        break;
      }
      // Skips the six characters after the code, counted as whole characters so that none is cut
      // in the middle.
      case 'k':
        for (int k = 0; k < 6 && i < text.size(); ++k) i = char_end(text, i);
        break;
      default:
        // Reads up to three digits in all: "&1234" sets size 123 and leaves "4" as text. Sizes are
        // held to 1 through 409, so "&0" gives 1.
        if (digit(c)) {
          int size = c - '0';
          for (int k = 0; k < 2 && i < text.size() && digit(text[i]); ++k) size = size * 10 + (text[i++] - '0');
          s.size = static_cast<float>(std::clamp(size, 1, 409));
        } else {
          // "&G" and unknown codes are dropped, the whole character after "&" with them.
          i = char_end(text, i - 1);
        }
    }
  }
  return out;
}

std::pair<std::string, std::string> hf_date_time(const model::workbook::Workbook& wb,
                                                 std::chrono::system_clock::time_point now) {
  const double secs = std::chrono::duration<double>(now.time_since_epoch()).count();
  // Day 25,569 is 1 January 1970 in the 1900 date system, and a day has 86,400 seconds: 129,600
  // seconds give 25,570.5, noon on 2 January 1970. A clock set before 1970 gets a fixed serial
  // instead.
  double serial = secs >= 0 ? secs / 86'400 + 25'569 : 46'302.5;
  // The 1904 system counts from 1,462 days later. The formatter is told which system applies, so
  // the same day is printed either way.
  if (wb.date_system == core::date::DateSystem::D1904) serial -= 1'462;
  const bool is1904 = wb.date_system == core::date::DateSystem::D1904;
  auto text = [&](double v, std::string_view code) {
    return numfmt::format_value(core::value::Value(v), display::parsed(code), is1904).text;
  };
  // The date is formatted from the whole day alone; the time needs the fraction.
  return {text(std::floor(serial), "m/d/yyyy"), text(serial, "h:mm AM/PM")};
}

// Reads the clock once, so the date and the time can't fall on different sides of midnight.
std::pair<std::string, std::string> hf_date_time(const model::workbook::Workbook& wb) {
  return hf_date_time(wb, std::chrono::system_clock::now());
}

}  // namespace engine::paper
