// The print command module: PDF export, print, print preview and page setup (its parameter
// checks and the manual page breaks). Its rows come last in the registry.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/modules.h"
#include "cmd/print_parts.h"
#include "engine/io.h"
#include "core/text.h"
#include "engine/paper.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/json_value.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::print {

namespace {
namespace print_detail {

using nlohmann::json;
using Result = std::expected<json, EngineError>;

// Put in every page-setup refusal through refuse(). Page setup reads all its parameters into one
// change and then applies it in a single transaction. Print and export share pdf_command_result,
// while the preview describes the laid-out pages without building a PDF.
constexpr std::string_view kPageSetup = "pageLayout.pageSetup";
constexpr std::size_t kMaxBreaks = 1'026;
constexpr std::size_t kMaxHeaderFooterChars = 255;
// Also keeps the page counts within the 16 bits they are stored in.
constexpr std::uint16_t kMaxFitPages = 32'767;

EngineError refuse(std::string message) { return bad(std::string(kPageSetup), std::move(message)); }

// Points into `params`, so the result lives no longer than that object. A key holding null gives a
// pointer to a JSON null, not a null pointer; titles and `printArea` need that difference to tell
// "clear" from "not given".
const json* member(const json& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

// A whole non-negative JSON number (2 and 2.0 alike), or nothing.
std::optional<std::uint64_t> whole(const json& v) {
  // Tested before the signed case, because an unsigned number also counts as an integer here and
  // one above the signed range would not survive the read as int64.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    return i >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(i)) : std::nullopt;
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // The bound lies just under 2^53, up to which a double holds every whole number exactly. 2.5,
    // infinity and NaN give nothing.
    if (std::isfinite(d) && d >= 0 && d == std::floor(d) && d < 9.0e15) return static_cast<std::uint64_t>(d);
  }
  return std::nullopt;
}

// One row break entry: a number or "+digits" text m with 2 ≤ m ≤ 1,048,576, as m − 1.
std::optional<std::uint32_t> row_break(const json& v) {
  std::optional<std::uint64_t> m;
  if (v.is_string()) {
    std::string_view t = core::text::trim(v.get_ref<const std::string&>());
    if (t.starts_with('+')) t.remove_prefix(1);
    // Nine digits are plenty for the largest row and cannot overflow, and with digits alone
    // std::stoull has no reason to throw.
    if (t.empty() || t.size() > 9 || !std::ranges::all_of(t, [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    m = std::stoull(std::string(t));
  } else {
    m = whole(v);
  }
  if (!m || *m < 2 || *m > core::addr::kMaxRows) return std::nullopt;
  // The result is the zero-based index of the named row: 46, 46.0 and "+46" all give 45. Row 1 is
  // refused because no row stands before it to break from.
  return static_cast<std::uint32_t>(*m - 1);
}

// One column break entry: a number m with 2 ≤ m ≤ 16,384, or letters (leading "$" dropped) from B on.
std::optional<std::uint32_t> col_break(const json& v) {
  if (v.is_string()) {
    std::string_view t = core::text::trim(v.get_ref<const std::string&>());
    while (t.starts_with('$')) t.remove_prefix(1);
    // Letters come back zero-based, so the column needs no subtraction here, unlike the number
    // below: "K" and 11 both give 10. Column A, index 0, is refused like row 1.
    auto col = core::addr::letters_to_col(t);
    if (!col || *col < 1) return std::nullopt;
    return *col;
  }
  auto m = whole(v);
  if (!m || *m < 2 || *m > core::addr::kMaxCols) return std::nullopt;
  return static_cast<std::uint32_t>(*m - 1);
}

// Rule A: an array replaces the list (its first 1,026 valid entries, sorted, no duplicates);
// anything else leaves it alone.
template <class Entry>
std::optional<std::vector<std::uint32_t>> breaks(const json* v, Entry&& entry) {
  // No value means "leave the breaks alone", whereas an empty array gives an empty list, which
  // replaces them with none.
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::uint32_t> out;
  for (const json& e : *v) {
    // The limit counts entries as they arrive, duplicates included, before sorting. Invalid
    // entries are skipped without an error and take up no room.
    if (out.size() >= kMaxBreaks) break;
    if (auto b = entry(e)) out.push_back(*b);
  }
  // std::unique removes only neighbouring duplicates, so the sort must come first: [91, 46, 46]
  // becomes 90, 45, 45 and ends as 45, 90.
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The text's first `n` characters.
std::string first_chars(std::string_view text, std::size_t n) {
  // substr counts bytes, so the character count is turned into a byte offset first; otherwise a
  // cut could fall inside a multi-byte character.
  return std::string(text.substr(0, core::text::byte_offset(text, n)));
}

// A range text of a page-setup key on `sheet`: nothing when blank; a sheet prefix must name that sheet.
std::expected<std::optional<RangeRef>, EngineError> range_on(const Session& session, std::size_t sheet,
                                                             std::string_view key, std::string_view given,
                                                             std::string_view not_a_range) {
  // A blank text is a success holding no range, which callers turn into a clear; only a text that
  // fails to parse or names the wrong sheet is an error. A sheet prefix needs an open workbook to
  // look it up in.
  const std::string_view text = core::text::trim(given);
  if (text.empty()) return std::optional<RangeRef>();
  auto split = split_sheet(text);
  // An unknown sheet name finds no index and so differs from `sheet` too; it gets the same refusal
  // as another sheet's name.
  if (split.sheet && find_sheet(*session.doc()->workbook, *split.sheet) != std::optional<std::size_t>(sheet))
    return std::unexpected(
        refuse(fmt::format("`{}` for `{}` names a sheet other than the one this command works on", given, key)));
  auto r = RangeRef::parse(core::text::trim(split.reference));
  // The pattern is chosen by the caller at run time, hence fmt::runtime. It must hold two
  // placeholders, filled with the key and then the given text.
  if (!r) return std::unexpected(refuse(fmt::format(fmt::runtime(not_a_range), key, given)));
  return std::optional<RangeRef>(*r);
}

// "titleRows" or "titleCols": the first and last row (or column) of the range, or a clear.
std::expected<std::optional<view::PageSetupChange::Span>, EngineError> titles(const Session& session, std::size_t sheet,
                                                                             const json& params, std::string_view key,
                                                                             bool columns) {
  // The result has three states: no value when the key is absent, an empty span when it is null or
  // blank, and a filled span otherwise. Merging the first two would make every unrelated
  // page-setup call clear the titles.
  const json* v = member(params, key);
  if (!v) return std::nullopt;
  if (v->is_null()) return view::PageSetupChange::Span();
  if (!v->is_string())
    return std::unexpected(
        refuse(fmt::format("`{}` must be text like \"{}\"", key, columns ? "A:B" : "1:2")));
  auto r = range_on(session, sheet, key, v->get_ref<const std::string&>(),
                    columns ? "`{}` is not a column range: `{}`" : "`{}` is not a row range: `{}`");
  if (!r) return std::unexpected(r.error());
  if (!*r) return view::PageSetupChange::Span();
  // Just the wanted axis is kept, zero-based with both ends included: "1:2" gives rows 0 and 1,
  // "A:B" gives columns 0 and 1.
  return view::PageSetupChange::Span(columns ? std::pair{(*r)->start.col, (*r)->end.col}
                                             : std::pair{(*r)->start.row, (*r)->end.row});
}

// Every parameter read and checked, in a fixed order, before anything changes.
std::expected<view::PageSetupChange, EngineError> read_change(const Session& session, std::size_t sheet,
                                                              const json& params) {
  // Starts with nothing set, and each field is filled only when its parameter is usable. The first
  // refusal ends the reading, so the order of the checks decides which error a caller with several
  // bad values sees.
  view::PageSetupChange c;
  if (const json* v = member(params, "orientation"); v && v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    if (s == "portrait")
      c.orientation = model::features::Orientation::Portrait;
    else if (s == "landscape")
      c.orientation = model::features::Orientation::Landscape;
    else
      return std::unexpected(refuse(fmt::format("orientation must be portrait or landscape, not `{}`", s)));
  }
  if (const json* v = member(params, "paper"); v && v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    if (!paper::known_paper(s)) return std::unexpected(refuse(fmt::format("unknown paper size `{}`", s)));
    c.paper = std::string(core::text::trim(s));
  }
  // The order is the index into `margins` of the change, so these names cannot be rearranged on
  // their own.
  static constexpr std::string_view kMargins[] = {"left", "right", "top", "bottom", "header", "footer"};
  const json* box = member(params, "margins");
  for (std::size_t i = 0; i < 6; ++i) {
    const json* v = box && box->is_object() ? member(*box, kMargins[i]) : nullptr;
    // The fallback works side by side: with `margins` {left: 1} and top-level left 2 and top 0.5,
    // left becomes 1 and top 0.5. Top-level "header" and "footer" have two uses: a number is a
    // margin here, and the header and footer texts are read from the same keys further down.
    if (!v || !v->is_number()) v = member(params, kMargins[i]);
    if (!v || !v->is_number()) continue;
    const double inches = v->get<double>();
    if (!std::isfinite(inches) || inches < 0)
      return std::unexpected(
          refuse(fmt::format("margin `{}` must be a non-negative number of inches", kMargins[i])));
    // Too large is capped and not refused: 30 inches becomes 20, while a negative margin is an
    // error.
    c.margins[i] = static_cast<float>(std::min(inches, 20.0));
  }
  auto rows = titles(session, sheet, params, "titleRows", false);
  if (!rows) return std::unexpected(rows.error());
  c.title_rows = *rows;
  auto cols = titles(session, sheet, params, "titleCols", true);
  if (!cols) return std::unexpected(cols.error());
  c.title_cols = *cols;
  if (const json* v = member(params, "printArea")) {
    if (v->is_null()) {
      // Sets the outer optional and leaves the inner one empty, which means "clear the print
      // area". Leaving the outer one unset would mean "no change". A blank text reaches the same
      // state through range_on.
      c.print_area.emplace();
    } else if (!v->is_string()) {
      return std::unexpected(refuse("`printArea` must be a range like \"A1:F50\""));
    } else {
      auto r = range_on(session, sheet, "printArea", v->get_ref<const std::string&>(), "`{}` is not a range: `{}`");
      if (!r) return std::unexpected(r.error());
      c.print_area = *r;
    }
  }
  c.row_breaks = breaks(member(params, "rowBreaks"), row_break);
  c.col_breaks = breaks(member(params, "colBreaks"), col_break);
  // Out-of-range scales are clamped before rounding, so the cast always fits: 5 gives 10, 99.6
  // gives 100 and 1000 gives 400. A non-finite one is ignored.
  if (auto s = f64_param(params, "scale"); s && std::isfinite(*s))
    c.scale = static_cast<std::uint16_t>(std::round(std::clamp(*s, 10.0, 400.0)));
  auto pages = [&](std::string_view key) -> std::optional<std::uint16_t> {
    const json* v = member(params, key);
    if (!v) return std::nullopt;
    auto n = whole(*v);
    // A key that is present but not a whole non-negative number, such as 1.5, -1 or null, counts
    // as 0, the automatic setting; 40,000 is cut to 32,767. Only a missing key leaves the setting
    // alone.
    return static_cast<std::uint16_t>(n ? std::min<std::uint64_t>(*n, kMaxFitPages) : 0);
  };
  c.fit_width = pages("fitWidth");
  c.fit_height = pages("fitHeight");
  c.fit_to_page = bool_param(params, "fitToPage");
  if (auto s = str_param(params, "header")) c.header = first_chars(*s, kMaxHeaderFooterChars);
  if (auto s = str_param(params, "footer")) c.footer = first_chars(*s, kMaxHeaderFooterChars);
  c.center_h = bool_param(params, "centerH");
  c.center_v = bool_param(params, "centerV");
  c.gridlines = bool_param(params, "gridlines");
  c.headings = bool_param(params, "headings");
  return c;
}

// The sheet and every parameter are checked before the transaction opens, so a refused request
// changes nothing.
Result page_setup(Session& session, const json& params) {
  auto sheet = target_sheet(session, params);
  if (!sheet) return std::unexpected(sheet.error());
  auto change = read_change(session, *sheet, params);
  if (!change) return std::unexpected(change.error());
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = ctx.sheet_mut(*sheet);
    if (!s) return std::unexpected(s.error());
    view::apply_page_setup((*s)->print, *change);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  // Read back after the transaction, so the reply shows the sheet's complete settings, including
  // those this call did not mention.
  const model::sheet::Sheet* s = session.doc()->workbook->sheet(*sheet);
  return model::json_value::print_settings(s ? s->print : model::features::PrintSettings{});
}

constexpr std::string_view kExport = "file.exportPdf";
constexpr std::string_view kPrint = "file.print";
constexpr std::string_view kPreview = "file.printPreview";

// The keys every PDF result shares; "truncated" and "replaced" only when they apply.
json pdf_result(const Built& b) {
  json r{{"pages", b.pdf.pages}, {"bytes", b.pdf.bytes.size()}};
  if (b.cut) note_cut(r, *b.cut);
  if (b.pdf.replaced > 0) r["replaced"] = b.pdf.replaced;
  return r;
}

// An empty or non-text path counts as none, so an export given "" returns its bytes in the reply
// and does not try to write a file.
std::optional<std::string> path_param(const json& params) {
  const json* v = member(params, "path");
  if (!v || !v->is_string() || v->get_ref<const std::string&>().empty()) return std::nullopt;
  return v->get<std::string>();
}

Result print_cmd(Session& session, const json& params) {
  auto b = build_pdf(session, params, kPrint);
  if (!b) return std::unexpected(b.error());
  return pdf_command_result(kPrint, params, *b);
}

// The preview's number of a single-precision size; null when not finite.
json single(float v) { return std::isfinite(v) ? json(static_cast<double>(v)) : json(nullptr); }

// Bands are zero-based and include both ends; the texts made from them are one-based. Rows 0 to 45
// and columns 0 to 5 give "1:46", "A:F" and the range "A1:F46".
json page_object(const model::workbook::Workbook& wb, const paper::SheetLayout& l, std::size_t number,
                 paper::Band rows, paper::Band cols) {
  // Takes the smaller and larger end of each band, so the range runs from top left to bottom right
  // even if a band is reversed. The "rows" and "columns" texts keep the band's own order.
  const core::addr::CellRef a{std::min(rows.first, rows.second), std::min(cols.first, cols.second)};
  const core::addr::CellRef b{std::max(rows.first, rows.second), std::max(cols.first, cols.second)};
  const model::sheet::Sheet* s = wb.sheet(l.sheet);
  // Turns the factor into a percentage with one decimal: 0.8567 becomes 857 after rounding, then
  // 85.7.
  const float scale = std::round(l.scale * 1000.0f) / 10.0f;
  return json{{"page", number},
              {"sheet", s ? s->name : std::string()},
              {"range", a == b ? a.a1() : a.a1() + ":" + b.a1()},
              {"rows", fmt::format("{}:{}", rows.first + 1, rows.second + 1)},
              {"columns", fmt::format("{}:{}", core::addr::col_to_letters(cols.first), core::addr::col_to_letters(cols.second))},
              {"scale", single(scale)},
              {"paper", l.settings.paper},
              {"orientation", l.settings.orientation == model::features::Orientation::Landscape ? "landscape" : "portrait"},
              {"width", single(l.page_width)},
              {"height", single(l.page_height)}};
}

Result print_preview(Session& session, const json& params) {
  const DocState* doc = session.doc();
  // Options are read before the workbook is required, so a bad parameter is reported even when no
  // workbook is open.
  auto options = paper::PrintOptions::from_params(params, kPreview, doc ? doc->workbook.get() : nullptr);
  if (!options) return std::unexpected(options.error());
  if (!doc) return std::unexpected(EngineError::no_workbook());
  return preview_result(*doc->workbook, *options, params);
}

constexpr std::string_view kExportSynopsis =
    "{path?, sheets?: active|all, range?: \"A1:F40\" (active sheet), fitToPage?: bool} → {pages, bytes, path} or "
    "{pages, bytes, base64} when no path. Honours each sheet's Page Setup.";
constexpr std::string_view kPrintSynopsis =
    "{path?, sheets?: active|all, range?, fitToPage?: bool} → {pages, bytes, base64} — the PDF the UI hands to the "
    "system print dialog";
constexpr std::string_view kPreviewSynopsis =
    "{page? (1-based), sheets?: active|all, range?, fitToPage?} → {pages, pageList: [{page, sheet, range, rows, "
    "columns, scale, paper, orientation, width, height}]}";

constexpr std::string_view kPageSetupSynopsis =
    "{sheet?, orientation?: portrait|landscape, paper?: Letter|Legal|A4|A3|A5|Tabloid|Executive|Ledger|B5, margins?: "
    "{left,right,top,bottom,header,footer} (inches; also accepted as top-level keys), scale?: 10..400, fitWidth?, "
    "fitHeight? (pages; 0 = automatic), fitToPage?: bool, centerH?, centerV?, gridlines?, headings?, header?: "
    "\"&L&A&RPage &P of &N\", footer?, printArea?: \"A1:F50\" (\"\" clears), titleRows?: \"1:2\", titleCols?: \"A:A\", "
    "rowBreaks?: [46, 91], colBreaks?: [\"K\"]} → the sheet's print settings";

// Each row ties an id to its handler. The last one spells out its id, which must stay equal to
// kPageSetup, or refusals would name a different command.
const CommandSpec kSpecs[] = {
    {std::nullopt, kExport, "Export as PDF", menu("File", "Export"), kExportSynopsis, has_doc, export_pdf, true, false},
    {"Cmd+P", kPrint, "Print…", menu("File"), kPrintSynopsis, has_doc, print_cmd, true, false},
    {std::nullopt, kPreview, "Print Preview", menu("File"), kPreviewSynopsis, has_doc, print_preview, false, false},
    {std::nullopt, "pageLayout.pageSetup", "Page Setup…", menu("Page Layout", "Page Setup"), kPageSetupSynopsis,
     has_doc, page_setup, true, true},
};

}  // namespace print_detail
}  // namespace

// The span refers to a static array, so callers may keep it for the life of the program.
std::span<const CommandSpec> specs() { return print_detail::kSpecs; }

// No value when no layout was cut, which is how callers decide whether to add the notice at all.
std::optional<RunCut> run_cut(const model::workbook::Workbook& wb, const std::vector<paper::SheetLayout>& layouts) {
  if (!std::ranges::any_of(layouts, [](const paper::SheetLayout& l) { return l.cut; })) return std::nullopt;
  RunCut cut;
  auto name = [&](std::size_t index) {
    const model::sheet::Sheet* s = wb.sheet(index);
    return s ? s->name : std::string();
  };
  for (const auto& l : layouts) {
    // Pages add up over the sheets, so this is a number within the whole run: 1,500 pages and then
    // 500 give 2,000. The sheet named is the last one that has pages; a later layout without any
    // does not replace it.
    cut.last_page += l.pages.size();
    if (!l.pages.empty()) cut.sheet = name(l.sheet);
    for (std::size_t index : l.left_out) cut.left_out.push_back(name(index));
  }
  return cut;
}

// Adds its keys to an existing reply and leaves the others in place. "leftOut" is set even when it
// is empty, but the sentence about unprinted sheets is added only when there are some.
void note_cut(nlohmann::json& result, const RunCut& cut) {
  result["truncated"] = true;
  result["stoppedAfter"] = {{"page", cut.last_page}, {"sheet", cut.sheet}};
  result["leftOut"] = cut.left_out;
  // The message spells the limit out in words, so changing the constant stops the build until the
  // text is changed with it.
  static_assert(paper::kMaxPages == 2000, "the message names the cap");
  std::string message =
      fmt::format("Printing stopped at the 2,000-page limit after page {} ({}).", cut.last_page, cut.sheet);
  if (!cut.left_out.empty()) {
    std::string names;
    for (const auto& n : cut.left_out) names += (names.empty() ? "" : ", ") + n;
    message += fmt::format(" Sheets not printed: {}.", names);
  }
  result["message"] = std::move(message);
}

std::expected<nlohmann::json, EngineError> pdf_command_result(std::string_view id, const nlohmann::json& params,
                                                              const Built& built) {
  using namespace print_detail;
  // Checked first, so an oversized document is neither encoded nor written to disk.
  if (built.pdf.over_budget) return std::unexpected(EngineError::msg(std::string(kTooLarge)));
  // From here an export without a path returns base64, an export with one returns the path, and a
  // print with one returns both.
  json r = pdf_result(built);
  const auto path = path_param(params);
  // A print always hands the document back; an export only when it wrote none.
  if (id == kPrint || !path) r["base64"] = io::base64_encode(built.pdf.bytes);
  if (path) {
    // A failed write fails the whole command, even for a print whose bytes are already encoded.
    // The path is added to the reply only once the file is written.
    if (auto w = io::write_file(*path, built.pdf.bytes); !w) return std::unexpected(w.error());
    r["path"] = *path;
  }
  return r;
}

std::expected<nlohmann::json, EngineError> preview_result(const model::workbook::Workbook& wb,
                                                          const paper::PrintOptions& options,
                                                          const nlohmann::json& params) {
  return preview_of(wb, paper::layouts(wb, options), params);
}

// Works on finished layouts and numbers the pages through all of them: after a sheet of three
// pages, the next sheet starts at 4. A page whose band indexes lie outside its layout is skipped
// and takes no number.
std::expected<nlohmann::json, EngineError> preview_of(const model::workbook::Workbook& wb,
                                                      const std::vector<paper::SheetLayout>& layouts,
                                                      const nlohmann::json& params) {
  using namespace print_detail;
  std::vector<json> list;
  for (const auto& l : layouts)
    for (const auto& [rb, cb] : l.pages)
      if (rb < l.row_bands.size() && cb < l.col_bands.size())
        list.push_back(page_object(wb, l, list.size() + 1, l.row_bands[rb], l.col_bands[cb]));
  json r{{"pages", list.size()}};
  if (auto cut = run_cut(wb, layouts)) note_cut(r, *cut);
  // Only an integer picks a single page; 2.0 or a negative number falls through to the full list.
  if (const json* p = member(params, "page"); p && p->is_number_integer()) {
    if (auto n = whole(*p)) {
      // Page 0 is treated as page 1. With no pages at all, even page 1 is refused.
      const std::uint64_t index = std::max<std::uint64_t>(*n, 1);
      if (index > list.size())
        return std::unexpected(
            EngineError::invalid_params(std::string(kPreview), fmt::format("there are only {} pages", list.size())));
      // Moving the entry out is harmless, as the page count is already stored and the list is not
      // used again.
      r["page"] = std::move(list[index - 1]);
      return r;
    }
  }
  r["pageList"] = std::move(list);
  return r;
}

std::expected<nlohmann::json, EngineError> export_pdf(Session& session, const nlohmann::json& params) {
  using namespace print_detail;
  auto b = build_pdf(session, params, kExport);
  if (!b) return std::unexpected(b.error());
  return pdf_command_result(kExport, params, *b);
}

}  // namespace engine::cmd::print
