// The BIFF8 workbook: the compound file's "Workbook" stream, its globals substream
// (sheets, number formats, shared strings, names, links), then each worksheet.
#include <algorithm>
#include <unordered_set>

#include "core/text.h"

#include "binary_codes.h"
#include "formula/printer.h"
#include "model/style.h"
#include "xlsx/cfb.h"
#include "xlsx/import_limits.h"
#include "xlsx/legacy.h"
#include "xlsx/read.h"
#include "xlsx/styles.h"
#include "xlsx/xls.h"

namespace xlsx::xls {

namespace {
namespace read_detail {

constexpr std::string_view kBiff5 =
    "BIFF5 (5.0/95) workbooks are not supported; save the file as .xlsx and try again.";
constexpr std::string_view kEncrypted =
    "this .xls workbook is password-protected (encrypted). Tallymor can't open encrypted .xls files; remove the "
    "password in the program that saved it and try again.";
constexpr std::string_view kSummary =
    "Imported from a 97-2003 (.xls) workbook: values, formulas, number formats, merged cells, column widths, row "
    "heights and defined names were read. Fonts, fills, borders, charts, pictures, comments and other features are "
    "not imported yet. Save as .xlsx; saving .xls is not supported.";
constexpr std::string_view kRenamed = "Some .xls sheet names were shortened or renamed to valid, unique sheet names.";

constexpr std::string_view kBuiltinNames[] = {
    "Consolidate_Area", "Auto_Open", "Auto_Close",    "Extract",         "Database",    "Criteria",   "Print_Area",
    "Print_Titles",     "Recorder",  "Data_Form",     "Auto_Activate",   "Auto_Deactivate", "Sheet_Title", "_FilterDatabase"};
constexpr std::uint8_t kPrintArea = 6;
constexpr std::uint8_t kPrintTitles = 7;

enum : std::uint16_t {
  kBof = 0x0809, kEof = 0x000A, kDateMode = 0x0022, kFilePass = 0x002F, kBoundSheet = 0x0085, kXf = 0x00E0,
  kFormat = 0x041E, kSst = 0x00FC, kName = 0x0018, kSupBook = 0x01AE, kExternName = 0x0023, kExternSheet = 0x0017,
};

#define XLS_TRY(expr)                                                         \
  do {                                                                        \
    if (auto r_ = (expr); !r_) return std::unexpected(std::move(r_.error())); \
  } while (0)
#define XLS_GET(var, expr)                                          \
  auto var##_r = (expr);                                            \
  if (!var##_r) return std::unexpected(std::move(var##_r.error())); \
  auto var = std::move(*var##_r)

using binary::ascii_iequal;

char32_t first_code_point(std::string_view s) {
  if (s.empty()) return 0;
  auto c = static_cast<unsigned char>(s[0]);
  int step = core::text::utf8_step(s, 0);
  if (step <= 1) return c;
  char32_t cp = step == 2 ? (c & 0x1F) : step == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < step; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[static_cast<std::size_t>(k)]) & 0x3F);
  return cp;
}

std::expected<void, IoError> globals_record(Globals& g, const records::Record& rec, Budget& budget,
                                            std::unordered_set<std::uint32_t>& positions) {
  records::Cursor c(rec);
  switch (rec.type) {
    case kDateMode: {
      XLS_GET(v, c.u16());
      g.date1904 = v == 1;
      return {};
    }
    case kFilePass: return std::unexpected(invalid(kEncrypted));
    case kBoundSheet: {
      if (g.bound.size() >= kMaxSheets) return std::unexpected(IoError::too_large(std::string(model::workbook::kTooManySheets)));
      BoundSheet b;
      XLS_GET(pos, c.u32());
      XLS_GET(hs, c.u8());
      XLS_GET(dt, c.u8());
      XLS_GET(name, c.short_string());
      if (!positions.insert(pos).second) return std::unexpected(invalid("two sheets point at the same substream"));
      b.pos = pos;
      b.state = static_cast<std::uint8_t>(hs & 3);
      b.dt = dt;
      b.name = std::move(name);
      g.links.sheet_names.push_back(b.name);
      g.bound.push_back(std::move(b));
      return {};
    }
    case kXf: {
      XLS_TRY(c.u16());
      XLS_GET(fmt, c.u16());
      if (g.xf_formats.size() < kMaxXfs) g.xf_formats.push_back(fmt);
      return {};
    }
    case kFormat: {
      XLS_GET(id, c.u16());
      bool cut = false;
      XLS_GET(code, c.string_upto(cut));
      g.cut_texts = g.cut_texts || cut;
      XLS_TRY(budget.text(code.size()));
      g.formats[id] = std::move(code);
      return {};
    }
    case kSst: {
      XLS_GET(table, shared_strings(c, budget));
      g.shared = std::move(table);
      return {};
    }
    case kName: {
      if (g.labels.size() >= kMaxNames) return {};
      XLS_GET(lbl, label(c));
      g.cut_texts = g.cut_texts || lbl.cut;
      g.links.names.push_back(lbl.name);
      g.labels.push_back(std::move(lbl));
      return {};
    }
    case kSupBook: {
      XLS_TRY(c.u16());
      XLS_GET(v, c.u16());
      formula::SupBook sb;
      sb.is_self = v == 0x0401;
      sb.is_addin = v == 0x3A01;
      g.links.sup_books.push_back(std::move(sb));
      return {};
    }
    case kExternName: {
      XLS_TRY(c.u16());
      XLS_TRY(c.skip(4));
      bool cut = false;
      XLS_GET(name, c.short_string_upto(cut));
      g.cut_texts = g.cut_texts || cut;
      if (!g.links.sup_books.empty() && g.links.sup_books.back().names.size() < kMaxNames)
        g.links.sup_books.back().names.push_back(std::move(name));
      return {};
    }
    case kExternSheet: {
      XLS_GET(n, c.u16());
      const std::size_t count = std::min<std::size_t>(n, c.remaining() / 6);
      for (std::size_t i = 0; i < count; ++i) {
        XLS_GET(sb, c.u16());
        XLS_GET(first, c.u16());
        XLS_GET(last, c.u16());
        g.links.xti.push_back({sb, static_cast<std::int16_t>(first), static_cast<std::int16_t>(last)});
      }
      return {};
    }
    default: return {};
  }
}

// The final sheet name of each worksheet entry: a name the workbook refuses is renamed.
std::vector<std::string> final_names(const Globals& g, ReadReport& report) {
  auto scratch = model::workbook::Workbook::create();
  scratch.sheets.clear();
  std::vector<std::string> out(g.bound.size());
  bool renamed = false;
  for (std::size_t i = 0; i < g.bound.size(); ++i) {
    const BoundSheet& b = g.bound[i];
    if (b.dt != 0) {
      out[i] = b.name;
      continue;
    }
    std::string name = b.name;
    if (scratch.check_sheet_name(name)) {
      name = read::unique_name(scratch, b.name, scratch.sheets.size());
      if (scratch.check_sheet_name(name)) name = scratch.next_sheet_name();
      renamed = true;
    }
    scratch.add_sheet(model::sheet::Sheet::create(name));
    out[i] = std::move(name);
  }
  if (renamed) report.warn(kRenamed);
  return out;
}

std::vector<model::style::StyleId> xf_styles(const Globals& g, model::workbook::Workbook& wb) {
  std::vector<model::style::StyleId> out;
  out.reserve(g.xf_formats.size());
  std::unordered_map<std::string, model::style::StyleId> by_code;
  for (std::uint16_t id : g.xf_formats) {
    std::string code;
    if (auto it = g.formats.find(id); it != g.formats.end())
      code = it->second;
    else if (auto b = tables::builtin_format(id))
      code = std::string(*b);
    else
      code = "General";
    if (ascii_iequal(code, "general")) {
      out.push_back(0);
      continue;
    }
    auto [it, fresh] = by_code.try_emplace(code, 0);
    if (fresh) {
      model::style::Style s = model::style::default_style();
      s.num_fmt = model::style::NumFmt::create(code);
      it->second = wb.styles.intern(std::move(s));
    }
    out.push_back(it->second);
  }
  return out;
}

// The names that run macros: macro and function names (whose formula is often empty),
// and names whose formula calls a macro-sheet function or such a name, followed through
// names a few levels deep.
std::unordered_set<std::string> macro_names(const Globals& g) {
  std::unordered_set<std::string> out;
  std::vector<std::pair<std::string, ::formula::ast::Expr>> others;
  for (const Lbl& l : g.labels) {
    if (formula::newer_function(l.name)) continue;
    if (l.macro) {
      out.insert(core::text::ascii_upper(l.name));
    } else if (!l.builtin && !l.tokens.empty()) {
      if (auto tree = formula::decode(l.tokens, l.extra, 0, 0, g.links))
        others.emplace_back(core::text::ascii_upper(l.name), std::move(*tree));
    }
  }
  for (int pass = 0; pass < 8; ++pass) {
    bool grew = false;
    for (const auto& [name, tree] : others)
      if (!out.contains(name) && formula::calls_macro(tree, out)) grew = out.insert(name).second || grew;
    if (!grew) break;
  }
  return out;
}

void defined_names(const Globals& g, const std::vector<std::optional<std::size_t>>& sheet_of,
                   model::workbook::Workbook& wb, ReadReport& report) {
  for (const Lbl& l : g.labels) {
    std::optional<std::size_t> scope;
    if (l.itab != 0) {
      const std::size_t b = l.itab - 1u;
      if (b >= sheet_of.size() || !sheet_of[b]) continue;
      scope = *sheet_of[b];
    }
    if (formula::newer_function(l.name)) continue;
    // Macro and function names often have no formula at all.
    if (l.macro && !l.builtin && !ascii_iequal(l.name, "_xlnm.Print_Area") &&
        !ascii_iequal(l.name, "_xlnm.Print_Titles")) {
      report.warn("Macro names were skipped.");
      continue;
    }
    auto tree = formula::decode(l.tokens, l.extra, 0, 0, g.links);
    if (!tree) {
      if (!l.tokens.empty()) report.warn("Some defined names use " + std::string(tree.error()) + " and were skipped.");
      continue;
    }
    std::string text = ::formula::printer::print(*tree);
    // Another writer stores its print settings a second time as ordinary names.
    std::optional<std::uint8_t> code;
    if (l.builtin)
      code = l.builtin_code;
    else if (ascii_iequal(l.name, "_xlnm.Print_Area"))
      code = kPrintArea;
    else if (ascii_iequal(l.name, "_xlnm.Print_Titles"))
      code = kPrintTitles;
    if (!code) {
      model::workbook::DefinedName dn;
      dn.name = l.name;
      if (scope) dn.scope = *scope;
      dn.formula = std::move(text);
      dn.hidden = l.hidden;
      wb.names.push_back(std::move(dn));
      continue;
    }
    if (!scope || (*code != kPrintArea && *code != kPrintTitles)) continue;
    auto* sheet = wb.sheet_mut(*scope);
    if (*code == kPrintArea) {
      sheet->print.print_area = read::parse_print_area(text);
    } else {
      auto [rows, cols] = read::parse_print_titles(text);
      sheet->print.title_rows = rows;
      sheet->print.title_cols = cols;
    }
  }
}

}  // namespace read_detail
}  // namespace

std::expected<std::vector<core::value::Text>, IoError> shared_strings(records::Cursor& c, Budget& budget) {
  XLS_TRY(c.u32());
  XLS_GET(unique, c.u32());
  if (unique > import::kMaxUniqueStrings) return std::unexpected(IoError::too_large("XLS: too many shared strings"));
  std::vector<core::value::Text> out;
  out.reserve(std::min<std::size_t>(unique, c.remaining() / 3));
  for (std::uint32_t i = 0; i < unique; ++i) {
    if (c.remaining() == 0) break;
    XLS_GET(count, c.u16());
    XLS_GET(opt, c.u8());
    std::uint64_t skip = 0;
    if (opt & 0x08) {
      XLS_GET(runs, c.u16());
      skip += 4u * runs;
    }
    if (opt & 0x04) {
      XLS_GET(ext, c.u32());
      skip += ext;
    }
    XLS_GET(text, c.chars(count, (opt & 1) != 0));
    if (c.remaining() < skip) return std::unexpected(invalid("string formatting runs past the end of the record"));
    XLS_TRY(c.skip(static_cast<std::size_t>(skip)));
    XLS_TRY(budget.text(text.size()));
    out.emplace_back(text);
  }
  return out;
}

std::expected<Lbl, IoError> label(records::Cursor& c) {
  Lbl l;
  XLS_GET(flags, c.u16());
  XLS_TRY(c.u8());
  XLS_GET(len, c.u8());
  XLS_GET(cce, c.u16());
  XLS_TRY(c.skip(2));
  XLS_GET(itab, c.u16());
  XLS_TRY(c.skip(4));
  XLS_GET(opt, c.u8());
  XLS_GET(name, c.chars_upto(len, (opt & 1) != 0, l.cut));
  l.hidden = (flags & 0x1) != 0;
  l.macro = (flags & 0x2) != 0 || (flags & 0x8) != 0;
  l.builtin = (flags & 0x20) != 0;
  l.itab = itab;
  l.name = std::move(name);
  if (l.builtin) {
    l.builtin_code = static_cast<std::uint8_t>(std::min<char32_t>(read_detail::first_code_point(l.name), 255));
    if (l.builtin_code < std::size(read_detail::kBuiltinNames)) l.name = read_detail::kBuiltinNames[l.builtin_code];
  }
  std::vector<std::uint8_t> rest = c.rest();
  const std::size_t n = std::min<std::size_t>(cce, rest.size());
  l.tokens.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
  l.extra.assign(rest.begin() + static_cast<std::ptrdiff_t>(n), rest.end());
  return l;
}

bool is_xls(Bytes file) noexcept {
  try {
    auto c = cfb::Compound::open(file);
    if (!c) return false;
    for (std::string_view name : {"Workbook", "Book"}) {
      auto e = cfb::Compound::root_entry(c->entries(), name);
      if (e && *e) return true;
    }
    return false;
  } catch (...) {
    return false;
  }
}

std::expected<std::pair<model::workbook::Workbook, ReadReport>, IoError> read_xls(Bytes file) {
  using namespace read_detail;
  auto compound = cfb::Compound::open(file);
  if (!compound) return std::unexpected(invalid(compound.error()));
  auto stream_r = compound->root_stream("Workbook");
  if (!stream_r) return std::unexpected(invalid(stream_r.error()));
  if (!*stream_r) {
    auto book = cfb::Compound::root_entry(compound->entries(), "Book");
    if (book && *book) return std::unexpected(invalid(kBiff5));
    return std::unexpected(invalid("the file has no Workbook stream, so it is not a BIFF8 workbook"));
  }
  const cfb::Buffer stream = std::move(**stream_r);

  records::Records rs(stream, 0);
  Budget budget;
  records::Record rec;
  XLS_GET(first, rs.next_into(rec));
  if (!first) return std::unexpected(invalid("empty Workbook stream"));
  if (rec.type != kBof) return std::unexpected(invalid("a substream does not start with a BOF record"));
  {
    records::Cursor c(rec);
    XLS_GET(version, c.u16());
    XLS_GET(type, c.u16());
    if (version == 0x0500) return std::unexpected(invalid(kBiff5));
    if (version != 0x0600) return std::unexpected(invalid("unsupported BIFF version (only 97-2003 BIFF8 files are read)"));
    if (type != 0x0005) return std::unexpected(invalid("the Workbook stream does not start with the workbook globals"));
  }

  Globals g;
  std::unordered_set<std::uint32_t> positions;
  for (;;) {
    XLS_GET(more, rs.next_into(rec));
    if (!more) break;
    XLS_TRY(budget.record());
    if (rec.type == kEof) break;
    XLS_TRY(globals_record(g, rec, budget, positions));
  }

  ReadReport report;
  auto wb = model::workbook::Workbook::create();
  wb.sheets.clear();
  wb.date_system = g.date1904 ? core::date::DateSystem::D1904 : core::date::DateSystem::D1900;
  const std::vector<model::style::StyleId> styles = xf_styles(g, wb);

  g.macro_names = macro_names(g);
  if (g.cut_texts)
    report.warn("Some number formats or names run past the end of their records; they were read as far as they go.");

  // References in formulas follow the renamed sheets.
  const std::vector<std::string> names = final_names(g, report);
  for (std::size_t i = 0; i < g.bound.size(); ++i) g.links.sheet_names[i] = names[i];

  std::vector<std::optional<std::size_t>> sheet_of(g.bound.size());
  std::vector<std::vector<core::addr::CellRef>> formula_cells;  // by workbook sheet
  std::vector<legacy::ArrayPlaces> whole_cells;                   // by workbook sheet
  for (std::size_t i = 0; i < g.bound.size(); ++i) {
    const BoundSheet& b = g.bound[i];
    if (b.dt == 1) {
      report.warn("Version 4 (XLM) macro sheets were skipped.");
      continue;
    }
    if (b.dt == 2) {
      report.warn("Chart sheets in .xls files are not imported yet and were skipped.");
      continue;
    }
    if (b.dt != 0) {
      report.warn("VBA modules and other non-worksheet sheets were skipped.");
      continue;
    }
    if (auto why = wb.check_sheet_name(names[i])) return std::unexpected(invalid(*why));
    std::vector<core::addr::CellRef> formulas;
    legacy::ArrayPlaces read_whole;
    XLS_GET(sheet, worksheet(stream, b, names[i], g, styles, budget, report, formulas, read_whole));
    if (!sheet) {
      report.warn("Dialog sheets and unreadable sheets were skipped.");
      continue;
    }
    sheet->visibility = b.state == 0   ? model::sheet::Visibility::Visible
                        : b.state == 1 ? model::sheet::Visibility::Hidden
                                       : model::sheet::Visibility::VeryHidden;
    sheet_of[i] = wb.sheets.size();
    formula_cells.push_back(std::move(formulas));
    whole_cells.push_back(std::move(read_whole));
    wb.add_sheet(std::move(*sheet));
  }
  if (wb.sheets.empty()) return std::unexpected(invalid("the workbook has no worksheets Tallymor can read"));

  defined_names(g, sheet_of, wb, report);
  // Every formula of these files is a legacy one: implicit intersection, no spill.
  // What the tokens' classes record as read whole stays whole.
  for (std::size_t i = 0; i < formula_cells.size(); ++i) legacy::apply(wb, i, formula_cells[i], &whole_cells[i]);

  wb.active_sheet = 0;
  for (std::size_t i = 0; i < wb.sheets.size(); ++i)
    if (wb.sheets[i]->visibility == model::sheet::Visibility::Visible) {
      wb.active_sheet = i;
      break;
    }
  report.warnings.insert(report.warnings.begin(), std::string(kSummary));
  return std::pair(std::move(wb), std::move(report));
}

#undef XLS_GET
#undef XLS_TRY

}  // namespace xlsx::xls
