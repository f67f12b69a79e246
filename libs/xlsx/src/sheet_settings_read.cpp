// Sheet settings of a worksheet part: hyperlinks, page setup, header and footer, breaks,
// and the extension list.
#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "xlsx/read.h"
#include "xlsx/sheet_read.h"
#include "xlsx/styles.h"

namespace xlsx::sheet_read {

using namespace model::features;

namespace {

// The cap counts cells rather than links, over one whole call. A single ref of A1:A1048576 would
// otherwise put over a million entries into the map.
constexpr std::size_t kMaxLinkedCells = 10'000;

// The count n is in characters. It is turned into a byte offset first, so the cut does not split a
// multi-byte UTF-8 character.
std::string first_chars(std::string_view s, std::size_t n) {
  return std::string(s.substr(0, core::text::byte_offset(s, n)));
}

}  // namespace

void read_hyperlinks(model::sheet::Sheet& sheet, const xml::El& e, std::span<const package::Rel> rels) {
  std::size_t count = 0;
  for (const auto& h : e.kids("hyperlink")) {
    auto ref = h.attr("ref");
    auto range = ref ? core::addr::RangeRef::parse(*ref) : std::nullopt;
    // A missing or unreadable ref drops this one link, and the following ones are still read.
    if (!range) continue;
    std::string link;
    // The first relationship with the same id wins. An id that matches none leaves the link empty,
    // and the location below can still supply it.
    if (auto id = h.attr("id"))
      for (const auto& r : rels)
        if (r.id == *id) {
          link = r.target;
          break;
        }
    // With both parts present they are joined by '#', so target "file:b.xlsx" and location
    // "Sheet2!A1" give "file:b.xlsx#Sheet2!A1".
    if (auto loc = h.attr("location"); loc && !loc->empty()) {
      if (!link.empty()) {
        link += "#";
        link += *loc;
      } else {
        // A place in this workbook is stored without its marker: "#Sheet1!A1" becomes "Sheet1!A1".
        std::string_view l = *loc;
        while (l.starts_with('#')) l.remove_prefix(1);
        link = std::string(l);
      }
    }
    if (link.empty()) continue;
    Hyperlink hl{link, h.attr("tooltip") ? std::optional<std::string>(*h.attr("tooltip")) : std::nullopt};
    for (std::uint32_t r = range->start.row; r <= range->end.row; ++r)
      for (std::uint32_t c = range->start.col; c <= range->end.col; ++c) {
        // Reaching the cap ends the whole function, so later links are dropped too. A cell linked
        // twice counts twice and keeps the later link.
        if (count >= kMaxLinkedCells) return;
        sheet.hyperlinks[core::addr::CellRef{r, c}] = hl;
        ++count;
      }
  }
}

std::span<const Paper> paper_sizes() {
  // Static storage keeps the returned span valid after the call. read_page goes from code to name,
  // and the sheet writer goes from name back to code.
  static constexpr Paper kPapers[] = {{1, "Letter"},        {3, "Tabloid"},      {4, "Ledger"},
                                      {5, "Legal"},         {6, "Statement"},    {7, "Executive"},
                                      {8, "A3"},            {9, "A4"},           {11, "A5"},
                                      {12, "B4"},           {13, "B5"},          {20, "Envelope #10"},
                                      {27, "Envelope DL"},  {34, "Envelope B5"}};
  return kPapers;
}

// Handles one element per call, chosen by its name, and ignores other names. Settings whose
// element does not occur keep what sheet.print already holds.
void read_page(model::sheet::Sheet& sheet, const xml::El& e, bool fit_to_page) {
  auto& p = sheet.print;
  if (e.name == "printOptions") {
    // Comparing with true makes a missing attribute count as off.
    p.gridlines = e.attr_bool("gridLines") == true;
    p.headings = e.attr_bool("headings") == true;
    p.center_h = e.attr_bool("horizontalCentered") == true;
    p.center_v = e.attr_bool("verticalCentered") == true;
  } else if (e.name == "pageMargins") {
    static constexpr std::string_view kNames[] = {"left", "right", "top", "bottom", "header", "footer"};
    for (std::size_t i = 0; i < 6; ++i)
      if (auto v = e.attr_f64(kNames[i])) p.margins[i] = static_cast<float>(std::clamp(*v, 0.0, 50.0));
  } else if (e.name == "pageSetup") {
    if (e.attr("orientation") == "landscape") p.orientation = Orientation::Landscape;
    // An unknown paper code leaves the paper name as it was.
    if (auto code = e.attr_u32("paperSize"))
      for (const auto& paper : paper_sizes())
        if (paper.code == *code) p.paper = std::string(paper.name);
    // Clamping comes before the narrowing cast, so 5 becomes 10 and 70000 becomes 400 instead of
    // wrapping round.
    if (auto s = e.attr_u32("scale")) p.scale = static_cast<std::uint16_t>(std::clamp<std::uint32_t>(*s, 10, 400));
    // The fit counts matter only when the caller passes the flag. A missing count means 1 page, a
    // 0 is kept, and the upper limit fits 16 bits.
    if (fit_to_page) {
      auto w = std::min<std::uint32_t>(e.attr_u32("fitToWidth").value_or(1), 32767);
      auto h = std::min<std::uint32_t>(e.attr_u32("fitToHeight").value_or(1), 32767);
      p.fit_to = std::pair{static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
    }
  } else if (e.name == "headerFooter") {
    auto text = [&](std::string_view name) {
      const xml::El* c = e.child(name);
      return c ? first_chars(c->text, 255) : std::string();
    };
    p.header = text("oddHeader");
    p.footer = text("oddFooter");
    p.even_header = text("evenHeader");
    p.even_footer = text("evenFooter");
    p.first_header = text("firstHeader");
    p.first_footer = text("firstFooter");
    p.different_first = e.attr_bool("differentFirst") == true;
    p.different_odd_even = e.attr_bool("differentOddEven") == true;
    // These two default to on, so a missing attribute must read as true; hence the comparison with
    // false.
    p.hf_scale_with_doc = e.attr_bool("scaleWithDoc") != false;
    p.hf_align_with_margins = e.attr_bool("alignWithMargins") != false;
  } else if (e.name == "rowBreaks" || e.name == "colBreaks") {
    const bool rows = e.name == "rowBreaks";
    // The highest zero-based row or column of a sheet, 2^20 - 1 or 2^14 - 1. Ids outside 1 to this
    // limit are dropped, since a break at 0 separates nothing.
    const std::uint32_t last = rows ? 1'048'575 : 16'383;
    std::vector<std::uint32_t> breaks;
    for (const auto& b : e.kids("brk"))
      if (auto id = b.attr_u32("id"); id && *id >= 1 && *id <= last) breaks.push_back(*id);
    (rows ? p.row_breaks : p.col_breaks) = std::move(breaks);
  }
}

void read_extensions(read::Ctx& ctx, model::sheet::Sheet& sheet, const xml::El& ext_list) {
  for (const auto& ext : ext_list.kids("ext")) {
    for (const auto& c : ext.children) {
      if (c.name == "conditionalFormattings") {
        // Nothing of these formats is read; the warning is the one trace they leave.
        ctx.report.warn("some 2010 (x14) conditional format extensions were skipped");
      } else if (c.name == "dataValidations") {
        for (const auto& v : c.kids("dataValidation"))
          if (auto val = read_validation(v)) sheet.validations.push_back(std::move(*val));
      } else if (c.name == "sparklineGroups") {
        for (const auto& g : c.kids("sparklineGroup")) {
          auto type = g.attr("type");
          // The file calls a win/loss sparkline "stacked". A missing or unknown type is read as a
          // line.
          SparklineKind kind = type == "stacked"  ? SparklineKind::WinLoss
                               : type == "column" ? SparklineKind::Column
                                                  : SparklineKind::Line;
          // Kind, color and markers belong to the group and are copied into each of its
          // sparklines.
          const xml::El* cs = g.child("colorSeries");
          model::style::Color color = cs ? styles::read_color(*cs, ctx.palette) : model::style::Color::automatic();
          bool markers = g.attr_bool("markers") == true;
          const xml::El* list = g.child("sparklines");
          if (!list) continue;
          for (const auto& s : list->kids("sparkline")) {
            const xml::El* f = s.child("f");
            const xml::El* sq = s.child("sqref");
            if (!sq) continue;
            // The text must be one cell and nothing more: "B2" is taken, while "B2:B5" leaves
            // ":B5" over and is skipped.
            auto cell = core::addr::parse_a1_prefix(core::text::trim(sq->text));
            if (!cell || !cell->rest.empty()) continue;
            sheet.sparklines.push_back(Sparkline{core::addr::CellRef{cell->row, cell->col},
                                                 f ? std::string(core::text::trim(f->text)) : std::string(), kind,
                                                 color, markers});
          }
        }
      }
    }
  }
}

}  // namespace xlsx::sheet_read
