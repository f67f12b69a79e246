// Page layout of the active sheet (orientation, paper, margins, print area and titles,
// scaling, page breaks), headers and footers, and the document theme.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/modules.h"
#include "cmd/view_parts.h"
#include "core/text.h"
#include "engine/header_footer.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::view {

namespace {
namespace page_detail {

using model::features::PrintSettings;
using nlohmann::json;

// The limit counts the codes as well as the visible text, so "&P" uses two of the 255 characters.
constexpr std::size_t kMaxHeaderFooterChars = 255;

// One edit of the active sheet's print settings; the command's result is null.
template <class F>
Result edit_print(Session& session, F&& change) {
  // The document check has to come first, because the next line reads the active sheet index
  // through `session.doc()`. The index is fixed before the transaction starts, and `change` runs
  // inside it on that sheet's own settings. When `sheet_mut` fails, `change` is not called and the
  // error goes back to the caller.
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  const std::size_t index = session.doc()->workbook->active_sheet;
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = ctx.sheet_mut(index);
    if (!s) return std::unexpected(s.error());
    change((*s)->print);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return json();
}

const json* member(const json& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

// A page count: a non-negative JSON integer up to 32,767, anything else automatic (0).
std::uint16_t pages_of(const json* v) {
  // The unsigned test comes first so that a value above the signed 64-bit range is accepted before
  // `get<std::int64_t>()` could turn it negative. Negative numbers, fractions such as 2.0, strings
  // and a missing member all give 0. The cap is applied in 64 bits before narrowing: 40000 becomes
  // 32767 and does not wrap.
  if (!v || !(v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0))) return 0;
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(v->get<std::uint64_t>(), 32767));
}

// The code units of a header or footer text: "&&", a font name in quotes, a font size,
// any other code letter, or one character.
std::size_t unit_end(std::string_view text, std::size_t i) {
  // Needs `i < text.size()`. An "&" that ends the text has no code letter after it and counts as a
  // plain character. `i` is a copy, so advancing it here does not move the caller's position.
  if (text[i] != '&' || i + 1 >= text.size()) {
    core::text::next_cp(text, i);
    return i;
  }
  const char c = text[i + 1];
  // The unit includes both quotes. Without a closing quote the whole rest of the text is one unit,
  // so a cut keeps all of it or none of it.
  if (c == '"') {
    auto close = text.find('"', i + 2);
    return close == std::string_view::npos ? text.size() : close + 1;
  }
  // All digits belong to one code: in "&12Total" the unit is "&12" and the next one starts at "T".
  // Cutting between the digits would turn size 12 into size 1.
  if (c >= '0' && c <= '9') {
    std::size_t j = i + 1;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    return j;
  }
  // This also covers "&&": both characters are consumed together, so in "&&P" the second "&"
  // cannot join the "P" to form a code.
  std::size_t j = i + 1;
  core::text::next_cp(text, j);
  return j;
}

// One change to a single section of a header or footer. `header_footer` fills and checks it before
// its transaction opens, so the code that applies it needs no error path.
struct SectionEdit {
  bool footer = false;
  // Index into the parts that `paper::split_header_footer` returns: 0, 1 or 2 in the order named
  // here.
  std::size_t section = 1;  // left, centre, right
  std::string page;         // "odd", "even", "first"
  std::string text;
};

// Any page other than "even" or "first" selects the odd-page text, so the page word must be
// checked beforehand. The pointer refers into `p` and is valid only as long as `p` is.
std::string* field_of(PrintSettings& p, const SectionEdit& e) {
  if (e.page == "even") return e.footer ? &p.even_footer : &p.even_header;
  if (e.page == "first") return e.footer ? &p.first_footer : &p.first_header;
  return e.footer ? &p.footer : &p.header;
}

// Reads the stored settings, so the caller gets the texts as they are after cutting and joining,
// not as they were sent.
json texts_of(const PrintSettings& p) {
  return json{{"header", p.header},           {"footer", p.footer},
              {"differentFirst", p.different_first}, {"differentOddEven", p.different_odd_even},
              {"firstHeader", p.first_header}, {"firstFooter", p.first_footer},
              {"evenHeader", p.even_header},   {"evenFooter", p.even_footer}};
}

// "#"s, then an optional "+" and up to 32 bits of hexadecimal digits; cut to 24 bits.
std::optional<std::uint32_t> theme_color(const json& v) {
  // "#FF156082" gives 0x156082, since the mask drops the top byte. Nine significant digits
  // overflow 32 bits and are refused. "0x12" is refused too: parsing stops at the "x", and the end
  // check demands that the whole text was read.
  if (!v.is_string()) return std::nullopt;
  std::string_view t = v.get_ref<const std::string&>();
  while (t.starts_with('#')) t.remove_prefix(1);
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, 16);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value & 0xFFFFFFu;
}

}  // namespace page_detail
}  // namespace

Result orientation(Session& session, const nlohmann::json& params) {
  // Only the exact word "landscape" selects landscape. A missing parameter or any other word sets
  // portrait rather than leaving the setting alone.
  const bool landscape = str_param(params, "orientation") == std::optional<std::string_view>("landscape");
  return page_detail::edit_print(session, [&](model::features::PrintSettings& p) {
    p.orientation = landscape ? model::features::Orientation::Landscape : model::features::Orientation::Portrait;
  });
}

Result paper(Session& session, const nlohmann::json& params) {
  // A missing name selects "Letter"; any other string is stored as given.
  const std::string name(str_param(params, "paper").value_or("Letter"));
  return page_detail::edit_print(session, [&](model::features::PrintSettings& p) { p.paper = name; });
}

Result margins(Session& session, const nlohmann::json& params) {
  using Six = std::array<float, 6>;
  // The six numbers follow the order of `kKeys` below, which is also the order of `p.margins`. A
  // preset name that matches none of the three leaves this empty, so the stored margins stay
  // unless single values are given.
  std::optional<Six> preset;
  if (auto name = str_param(params, "preset")) {
    if (*name == "normal") preset = Six{0.7f, 0.7f, 0.75f, 0.75f, 0.3f, 0.3f};
    if (*name == "wide") preset = Six{1, 1, 1, 1, 0.5f, 0.5f};
    if (*name == "narrow") preset = Six{0.25f, 0.25f, 0.75f, 0.75f, 0.3f, 0.3f};
  }
  static constexpr std::array<std::string_view, 6> kKeys = {"left", "right", "top", "bottom", "header", "footer"};
  // Single values are held to 0 to 20. NaN is filtered out first because `std::clamp` would let it
  // through.
  std::array<std::optional<float>, 6> single;
  for (std::size_t i = 0; i < 6; ++i)
    if (auto v = f64_param(params, kKeys[i]); v && !std::isnan(*v)) single[i] = static_cast<float>(std::clamp(*v, 0.0, 20.0));
  return page_detail::edit_print(session, [&](model::features::PrintSettings& p) {
    // The preset goes in first so that single values override it: "wide" with `left` 2.5 gives
    // 2.5, 1, 1, 1, 0.5, 0.5. In the other order the preset would wipe them out.
    if (preset) p.margins = *preset;
    for (std::size_t i = 0; i < 6; ++i)
      if (single[i]) p.margins[i] = *single[i];
  });
}

Result print_area(Session& session, const nlohmann::json& params) {
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  // Only an explicit true clears. `area` then stays empty, and storing the empty value is what
  // removes the print area.
  const bool clear = bool_param(params, "clear") == std::optional<bool>(true);
  std::optional<RangeRef> area;
  if (!clear) {
    // Works on a copy because the sheet prefix is stripped from the texts: "Sheet2!A1:C5" is
    // looked up as "A1:C5". Parameters that are not an object are replaced by an empty one, since
    // assigning by key to a JSON array or string would throw.
    nlohmann::json own = params.is_object() ? params : nlohmann::json::object();
    // The print area always goes to the active sheet, whatever sheet the text names.
    for (const char* key : {"range", "cell"})
      if (auto v = str_param(own, key)) own[key] = std::string(split_sheet(*v).reference);
    auto ranges = target_ranges(session, own);
    if (!ranges) return std::unexpected(ranges.error());
    // A print area is a single range here, so only the first target range is used. An empty list
    // leaves `area` unset and therefore clears the stored one.
    if (!ranges->empty()) area = ranges->front();
  }
  return page_detail::edit_print(session, [&](model::features::PrintSettings& p) { p.print_area = area; });
}

Result print_titles(Session& session, const nlohmann::json& params) {
  // Keeps one axis of the parsed range and ignores the other: "A1:C3" read as rows gives 0 to 2,
  // as indexes count from 0. A missing text and one that is not a range both give no span.
  auto span = [&](std::string_view key, bool columns) -> std::optional<std::pair<std::uint32_t, std::uint32_t>> {
    auto text = str_param(params, key);
    if (!text) return std::nullopt;
    auto r = RangeRef::parse(*text);
    if (!r) return std::nullopt;
    return columns ? std::pair{r->start.col, r->end.col} : std::pair{r->start.row, r->end.row};
  };
  auto rows = span("rows", false);
  auto cols = span("cols", true);
  return page_detail::edit_print(session, [&](model::features::PrintSettings& p) {
    // Both spans are written each time, so a call that gives only `rows` removes the title
    // columns.
    p.title_rows = rows;
    p.title_cols = cols;
  });
}

Result scale_fit(Session& session, const nlohmann::json& params) {
  using namespace page_detail;
  // Fractions are dropped after the limits are applied: 87.9 becomes 87 and 5 becomes 10. NaN
  // leaves the scale unset, as converting it to an integer would be undefined.
  std::optional<std::uint16_t> scale;
  if (auto v = f64_param(params, "scale"); v && !std::isnan(*v))
    scale = static_cast<std::uint16_t>(std::trunc(std::clamp(*v, 10.0, 400.0)));
  const json* width = member(params, "width");
  const json* height = member(params, "height");
  return edit_print(session, [&](model::features::PrintSettings& p) {
    // A percentage scale switches fitting off, but a width or height in the same call sets it
    // again afterwards. A side that is not given becomes 0, automatic: `width` 1 alone stores the
    // pair 1 and 0, whatever was there before.
    if (scale) {
      p.scale = *scale;
      p.fit_to.reset();
    }
    if (width || height) p.fit_to = std::pair{pages_of(width), pages_of(height)};
  });
}

Result breaks(Session& session, const nlohmann::json& params) {
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  const std::size_t index = session.doc()->workbook->active_sheet;
  auto cell = cell_param_on(session, params, "cell", index);
  if (!cell) return std::unexpected(cell.error());
  // Without a `cell` parameter the break goes at the active cell of the selection.
  const CellRef at = cell->value_or(session.doc()->selection.active);
  auto on = [&](std::string_view key) { return bool_param(params, key) == std::optional<bool>(true); };
  const bool reset = on("reset"), insert = on("insert"), remove = on("remove");
  return page_detail::edit_print(session, [&](model::features::PrintSettings& p) {
    // `reset` wins over the other two flags, and `insert` wins over `remove`. With no flag set the
    // call inserts, so removal needs `remove` without `insert`.
    if (reset) {
      p.row_breaks.clear();
      p.col_breaks.clear();
    } else if (insert || !remove) {
      // Keeps each list sorted, without duplicates and without 0, the index of the first row or
      // column. Cell C5 adds row break 4 and column break 2, A5 adds only the row break, and A1
      // adds nothing.
      auto add = [](std::vector<std::uint32_t>& list, std::uint32_t n) {
        if (n == 0 || std::ranges::find(list, n) != list.end()) return;
        list.push_back(n);
        std::ranges::sort(list);
      };
      add(p.row_breaks, at.row);
      add(p.col_breaks, at.col);
    } else {
      std::erase(p.row_breaks, at.row);
      std::erase(p.col_breaks, at.col);
    }
  });
}

// Changes only the fields that are set and opens no transaction itself, so the caller must own the
// settings it passes. The order of the scaling steps matters: `scale` drops fitting, a fit width
// or height then sets it again, and `fit_to_page` has the last word.
void apply_page_setup(model::features::PrintSettings& p, const PageSetupChange& c) {
  if (c.orientation) p.orientation = *c.orientation;
  if (c.paper) p.paper = *c.paper;
  for (std::size_t i = 0; i < 6; ++i)
    if (c.margins[i]) p.margins[i] = *c.margins[i];
  if (c.scale) {
    p.scale = *c.scale;
    p.fit_to.reset();
  }
  if (c.fit_width || c.fit_height) {
    // The side that is not given keeps its current value, or 1 when fitting was off. From 2 by 3,
    // a width of 1 gives 1 by 3; with a scale in the same change the old pair is already gone and
    // the result is 1 by 1.
    auto fit = p.fit_to.value_or(std::pair<std::uint16_t, std::uint16_t>{1, 1});
    if (c.fit_width) fit.first = *c.fit_width;
    if (c.fit_height) fit.second = *c.fit_height;
    p.fit_to = fit;
  }
  // True replaces the pair with 1 by 1 even if a width or height was just set above; false removes
  // it.
  if (c.fit_to_page) {
    if (*c.fit_to_page)
      p.fit_to = std::pair<std::uint16_t, std::uint16_t>{1, 1};
    else
      p.fit_to.reset();
  }
  if (c.center_h) p.center_h = *c.center_h;
  if (c.center_v) p.center_v = *c.center_v;
  if (c.gridlines) p.gridlines = *c.gridlines;
  if (c.headings) p.headings = *c.headings;
  if (c.header) p.header = *c.header;
  if (c.footer) p.footer = *c.footer;
  if (c.print_area) p.print_area = *c.print_area;
  if (c.title_rows) p.title_rows = *c.title_rows;
  if (c.title_cols) p.title_cols = *c.title_cols;
  if (c.row_breaks) p.row_breaks = *c.row_breaks;
  if (c.col_breaks) p.col_breaks = *c.col_breaks;
}

// `i` stands at a unit boundary on each pass, so the cut cannot leave half a code behind. The
// first unit that does not fit ends the text, even if a shorter one follows: after 254 characters,
// "&P" would make 256 and is dropped whole.
std::string cut_header_footer(std::string_view text) {
  std::size_t chars = 0, i = 0;
  while (i < text.size()) {
    const std::size_t end = page_detail::unit_end(text, i);
    const std::size_t n = core::text::char_count(text.substr(i, end - i));
    if (chars + n > page_detail::kMaxHeaderFooterChars) break;
    chars += n;
    i = end;
  }
  return std::string(text.substr(0, i));
}

Result header_footer(Session& session, const nlohmann::json& params) {
  using namespace page_detail;
  constexpr std::string_view kId = "pageLayout.headerFooter";
  auto target = target_sheet(session, params);
  if (!target) return std::unexpected(target.error());
  // A string in `part` or `section` is enough to ask for a section edit; the other then defaults
  // to the header or the centre. `page` or `text` alone does not start one. The words are checked
  // before the transaction, so a bad one changes nothing.
  std::optional<SectionEdit> section;
  const json* part_v = member(params, "part");
  const json* section_v = member(params, "section");
  if ((part_v && part_v->is_string()) || (section_v && section_v->is_string())) {
    SectionEdit e;
    const std::string part(str_param(params, "part").value_or("header"));
    if (part != "header" && part != "footer")
      return std::unexpected(bad(std::string(kId), fmt::format("`part` must be header or footer, not `{}`", part)));
    e.footer = part == "footer";
    const std::string where(str_param(params, "section").value_or("center"));
    if (where == "left")
      e.section = 0;
    else if (where == "center" || where == "centre")
      e.section = 1;
    else if (where == "right")
      e.section = 2;
    else
      return std::unexpected(
          bad(std::string(kId), fmt::format("`section` must be left, center or right, not `{}`", where)));
    e.page = std::string(str_param(params, "page").value_or("odd"));
    // "all" writes the odd-page text and leaves the even and first-page texts as they are.
    if (e.page == "all") e.page = "odd";
    if (e.page != "odd" && e.page != "even" && e.page != "first")
      return std::unexpected(
          bad(std::string(kId), fmt::format("`page` must be odd, even or first, not `{}`", e.page)));
    // A missing `text` counts as empty.
    e.text = paper::fields_to_codes(str_param(params, "text").value_or(""));
    section = std::move(e);
  }
  json out;
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = ctx.sheet_mut(*target);
    if (!s) return std::unexpected(s.error());
    auto& p = (*s)->print;
    // Whole texts are stored before the section edit. If a call gives both for the same field, the
    // section replaces one part of the new text, not of the old one.
    const std::pair<const char*, std::string*> whole[] = {
        {"header", &p.header},           {"footer", &p.footer},           {"firstHeader", &p.first_header},
        {"firstFooter", &p.first_footer}, {"evenHeader", &p.even_header}, {"evenFooter", &p.even_footer}};
    for (const auto& [key, field] : whole)
      if (auto v = str_param(params, key)) *field = cut_header_footer(*v);
    // Storing a first-page or even-page text does not switch these flags on; they change only
    // through their own keys.
    if (auto v = bool_param(params, "differentFirst")) p.different_first = *v;
    if (auto v = bool_param(params, "differentOddEven")) p.different_odd_even = *v;
    if (section) {
      std::string* field = field_of(p, *section);
      // The other two sections are carried over by splitting and joining again. The cut applies to
      // the joined text, so all three sections share the one limit.
      auto parts = paper::split_header_footer(*field);
      parts[section->section] = section->text;
      *field = cut_header_footer(paper::join_header_footer(parts));
    }
    out = texts_of(p);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

// Colours are written as 0xRRGGBB, and their order is that of `theme.colors`, into which `theme`
// copies them unchanged. A new entry must keep that order.
std::vector<std::pair<std::string, std::array<std::uint32_t, 12>>> themes() {
  return {
      {"Tarnel",
       {0xFFFFFF, 0x000000, 0xE8E8E8, 0x0E2841, 0x156082, 0xE97132, 0x196B24, 0x0F9ED5, 0xA02B93, 0x4EA72E, 0x467886,
        0x96607D}},
      {"Slate",
       {0xFFFFFF, 0x1F2328, 0xEEF1F4, 0x3B4652, 0x4F6D8A, 0x8AA1B8, 0xC27C4C, 0x6F9A72, 0x9D6C9B, 0xD3B25A, 0x2F6FB0,
        0x7A5C8F}},
      {"Meadow",
       {0xFFFFFF, 0x16241A, 0xEEF4EA, 0x2E4A33, 0x4D8B3F, 0x9BC53D, 0xE4B33A, 0x2E8C83, 0xC4643C, 0x7B6A9E, 0x2B7A57,
        0x6E7F3A}},
      {"Ember",
       {0xFFFFFF, 0x2A1A14, 0xF6EEE8, 0x5A2E1E, 0xD9532B, 0xF2994A, 0xF2C94C, 0x8C3B2E, 0x4A6FA5, 0x6F8F4E, 0xB5472A,
        0x8C6A5A}},
      {"Ocean",
       {0xFFFFFF, 0x0B1E2D, 0xE8F1F7, 0x123A5A, 0x1F78B4, 0x33A6CC, 0x52C7B8, 0x3B5BA5, 0xF2A65A, 0x8E6CB8, 0x1A6FA8,
        0x6A7FB0}},
      {"Orchid",
       {0xFFFFFF, 0x24152B, 0xF3EDF6, 0x4B2C5E, 0x8E44AD, 0xC56CF0, 0xF78FB3, 0x3DC1D3, 0xF5CD79, 0x63CDDA, 0x7E3FA0,
        0xB066B0}},
      {"Graphite",
       {0xFFFFFF, 0x111111, 0xEDEDED, 0x333333, 0x595959, 0x7F7F7F, 0xA5A5A5, 0x3C78D8, 0xCC4125, 0x6AA84F, 0x3C78D8,
        0x8E7CC3}},
  };
}

// Only what is given changes: fonts alone keep the current name and colours.
Result theme(Session& session, const nlohmann::json& params) {
  using namespace page_detail;
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  std::optional<std::array<std::uint32_t, 12>> colors;
  // Entries that cannot be read are skipped, and the list counts only if exactly 12 remain. With
  // 11 readable colours the whole list is ignored and `name` decides.
  if (const json* list = member(params, "colors"); list && list->is_array()) {
    std::vector<std::uint32_t> read;
    for (const auto& v : *list)
      if (auto c = theme_color(v)) read.push_back(*c);
    if (read.size() == 12) {
      colors.emplace();
      std::ranges::copy(read, colors->begin());
    }
  }
  auto name = str_param(params, "name");
  // A name is looked up among the built-in themes only when no full colour list was given. With
  // one, any name is accepted as a label for those colours.
  if (!colors && name) {
    for (const auto& [builtin, cs] : themes())
      if (core::text::iequals_ascii(builtin, *name)) {
        colors = cs;
        break;
      }
    if (!colors) return std::unexpected(bad("pageLayout.theme", fmt::format("unknown theme `{}`", *name)));
  }
  auto major = str_param(params, "majorFont");
  auto minor = str_param(params, "minorFont");
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    // The theme belongs to the workbook, so this edit needs no sheet index.
    auto& t = ctx.workbook.theme;
    if (name) t.name = std::string(*name);
    if (colors) t.colors = *colors;
    if (major) t.major_font = std::string(*major);
    if (minor) t.minor_font = std::string(*minor);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return json();
}

}  // namespace engine::cmd::view
