/*
 * Turns the bytes of an XLSX package into a Workbook plus a report of what was dropped or changed
 * on the way. read_xlsx drives the import: it opens the package, finds the workbook part and fills
 * a shared Ctx with pictures, styles, shared strings and persons before the sheet readers receive
 * that Ctx. Defined names follow the sheets, because they need the map from file order to workbook
 * order that the sheet loop builds. Damage in an optional part mostly ends in a warning, while a
 * size limit mostly fails the whole read. The smaller functions clean references, make sheet names
 * unique and parse print settings.
 */
#include "xlsx/read.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/text.h"
#include "model/sheet.h"
#include "xlsx/drawing.h"
#include "xlsx/feature_bags.h"
#include "xlsx/fmla.h"
#include "xlsx/legacy.h"
#include "xlsx/import_limits.h"
#include "xlsx/passthrough.h"
#include "xlsx/pivot.h"
#include "xlsx/richdata.h"
#include "xlsx/sheet_read.h"
#include "xlsx/theme.h"

namespace xlsx::read {

using model::workbook::Workbook;

namespace {

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

bool too_large(const IoError& e) { return e.kind == IoError::Kind::TooLarge; }

std::string trim_copy(std::string_view s) { return std::string(core::text::trim(s)); }

// Text after the last "!" without "$" signs.
std::string bare_ref(std::string_view piece) {
  piece = core::text::trim(piece);
  // The last "!" is the separator because a quoted sheet name may hold one itself:
  // "'Hi!'!$A$1:$B$2" gives "A1:B2". Text without "!" is taken whole.
  if (auto bang = piece.rfind('!'); bang != std::string_view::npos) piece = piece.substr(bang + 1);
  std::string out;
  for (char c : piece)
    if (c != '$') out += c;
  return out;
}

// Appends the items to ctx.strings in file order, because cells name a string by its index. The
// cap drops items from the end, so the indexes of the kept ones do not move.
void read_shared_strings(Ctx& ctx, std::span<const std::uint8_t> bytes) {
  std::string_view stream[] = {"si"};
  bool capped = false;
  auto add = [&](std::string text) {
    if (ctx.strings.size() >= kMaxSharedStrings) {
      capped = true;
      return;
    }
    if (import::cut_cell_text(text)) ctx.report.warn(import::kCutTextWarning);
    ctx.strings.emplace_back(text);
  };
  auto on_si = [&](const xml::El& si) -> std::expected<void, IoError> {
    add(xml::rich_text(si));
    return {};
  };
  // Most items are one run of text with nothing to decode, <si><t>text</t></si>: taken
  // from the tokens as the tree would give it. Anything else is built as a tree.
  auto plain_si = [&](const xml::Token&, xml::Tokenizer& tk) {
    using Kind = xml::Token::Kind;
    auto t = tk.next();
    if (!t || t->kind != Kind::Start || xml::local_name(t->name) != "t") return false;
    auto n = tk.next();
    if (!n) return false;
    std::string_view text;
    // An empty <t></t> has no text token; it is stored as an empty string so that the items after
    // it keep their indexes.
    if (n->kind == Kind::Text) {
      // "&" starts a reference and "\r" needs line-end normalising, so text with either one goes
      // to the tree path.
      for (const char c : n->body)
        if (c == '&' || c == '\r') return false;
      text = n->body;
      n = tk.next();
      if (!n) return false;
    }
    if (n->kind != Kind::End) return false;
    auto end = tk.next();
    if (!end || end->kind != Kind::End) return false;
    // Nothing is added before the whole item has matched. A false return after an add would let
    // on_si add the same item again and shift the later indexes.
    add(xml::decode_xstring(text));
    return true;
  };
  xml::Options opts;
  opts.report = &ctx.report;
  opts.part = "shared strings";
  auto root = xml::parse_streaming(bytes, stream, on_si, plain_si, opts);
  // The callbacks store items as they are met, so the strings before the damage are already in
  // ctx.strings and stay there.
  if (!root)
    ctx.report.warn("shared strings are damaged (" + root.error().display() + "); kept " +
                    std::to_string(ctx.strings.size()) + " strings");
  if (capped)
    ctx.report.warn("shared strings past the first " + std::to_string(kMaxSharedStrings) +
                    " were dropped; cells using them are empty");
}

std::string first_text(const xml::El* root, std::string_view name) {
  if (!root) return {};
  const xml::El* c = root->child(name);
  return c ? trim_copy(c->text) : std::string();
}

}  // namespace

// There are three outcomes: a tree, an empty optional with a warning for a missing or damaged
// part, and an error when a size limit was hit, which the caller has to pass up.
std::expected<std::optional<xml::El>, IoError> Ctx::optional_xml(std::string_view part) {
  if (!package->has(part)) {
    report.warn("missing part " + std::string(part));
    return std::optional<xml::El>();
  }
  auto el = package->read_xml(part, xml::Options{xml::kMaxChildren, &report, part});
  if (!el) {
    if (too_large(el.error())) return std::unexpected(std::move(el.error()));
    report.warn("skipped " + std::string(part) + ": " + el.error().display());
    return std::optional<xml::El>();
  }
  return el;
}

// More lenient than optional_xml: a part that is too large also becomes a warning. An error for
// which budget_spent is true still goes up to the caller.
std::expected<std::optional<xml::El>, IoError> Ctx::feature_xml(std::string_view part) {
  auto el = optional_xml(part);
  if (el || package::budget_spent(el.error())) return el;
  report.warn("skipped " + std::string(part) + ": " + el.error().display());
  return std::optional<xml::El>();
}

// The first relationship of the kind wins. The result points into rels, so it is valid no longer
// than the list behind the span; null means the kind is absent.
const package::Rel* find_rel(std::span<const package::Rel> rels, std::string_view kind) {
  for (const auto& r : rels)
    if (r.kind == kind) return &r;
  return nullptr;
}

// Chart series that name a hidden chart name take its formula (the first match wins).
void resolve_chart_names(Workbook& wb, const std::vector<std::pair<std::string, std::string>>& names) {
  auto swap_in = [&](std::string& ref) {
    for (const auto& [name, formula] : names)
      if (core::text::iequals_ascii(ref, name)) {
        ref = formula;
        return;
      }
  };
  for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
    // Sheets without charts are left before sheet_mut is asked for a changeable one.
    if (wb.sheets[i]->charts.empty()) continue;
    for (auto& chart : wb.sheet_mut(i)->charts)
      for (auto& s : chart.series) {
        swap_in(s.values);
        if (s.categories) swap_in(*s.categories);
        if (s.name) swap_in(*s.name);
      }
  }
}

SheetNames::SheetNames(const Workbook& wb) {
  taken_.reserve(wb.sheets.size());
  for (const auto& s : wb.sheets) add(s->name);
}

// Names are kept in ASCII lower case, so "Data" and "DATA" count as the same name.
void SheetNames::add(std::string_view name) { taken_.insert(core::text::ascii_lower(name)); }

// Gives a name that is free now but does not reserve it. The caller must call add once the sheet
// is really taken, otherwise the next call may hand out the same name.
std::string SheetNames::unique(std::string_view name, std::size_t position) const {
  std::string cleaned;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < name.size() && chars < model::workbook::kMaxSheetNameChars;) {
    std::size_t start = i;
    // next_cp moves i past one code point, so the bytes from start to i are that character.
    // Dropped characters do not count towards the length limit.
    char32_t cp = core::text::next_cp(name, i);
    if (cp == '*' || cp == '/' || cp == ':' || cp == '?' || cp == '[' || cp == '\\' || cp == ']') continue;
    cleaned.append(name.data() + start, i - start);
    ++chars;
  }
  // The position is zero-based: a name with nothing left at position 2 becomes "Sheet3". That name
  // still goes through the clash test below.
  if (core::text::trim(cleaned).empty()) cleaned = "Sheet" + std::to_string(position + 1);
  if (!taken_.contains(core::text::ascii_lower(cleaned))) return cleaned;
  for (std::size_t n = 2;; ++n) {
    // The stem gives way to a long number so the result stays within 31 characters.
    std::string suffix = " (" + std::to_string(n) + ")";
    // With " (2)" the limit of 31 would allow 27 characters, but 25 are kept, 29 in total. With "
    // (1000)", seven characters long, the stem shrinks to 24. The cut is made by characters, so no
    // UTF-8 sequence is split.
    std::size_t keep = std::min<std::size_t>(25, model::workbook::kMaxSheetNameChars - suffix.size());
    std::string candidate(cleaned.substr(0, core::text::byte_offset(cleaned, keep)));
    candidate += suffix;
    if (!taken_.contains(core::text::ascii_lower(candidate))) return candidate;
  }
}

// Collects the names of the whole workbook on each call. Code that adds sheets in a loop does
// better to keep one SheetNames, as read_xlsx does.
std::string unique_name(const Workbook& wb, std::string_view name, std::size_t position) {
  return SheetNames(wb).unique(name, position);
}

// Of several areas joined by commas the first is used: "Sheet1!$A$1:$C$9,Sheet1!$E$1:$F$9" gives
// A1:C9.
std::optional<core::addr::RangeRef> parse_print_area(std::string_view text) {
  text = text.substr(0, text.find(','));
  return core::addr::RangeRef::parse(bare_ref(text));
}

// Takes row and column spans in either order; a later span of the same kind replaces an earlier
// one. "Sheet1!$A:$B,Sheet1!$1:$3" gives columns A to B and rows 0 to 2, since rows are turned to
// zero-based. Pieces that are neither are passed over.
std::pair<std::optional<Span>, std::optional<Span>> parse_print_titles(std::string_view text) {
  std::optional<Span> rows, cols;
  auto number = [](std::string_view s) -> std::optional<std::uint64_t> {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    // Nine digits at most keep stoull from overflowing and throwing; the row limit is tested by
    // the caller.
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }) || s.size() > 9)
      return std::nullopt;
    return std::stoull(std::string(s));
  };
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t j = text.find(',', i);
    std::string piece = bare_ref(text.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    // One past the end is the stop value, because i equal to text.size() is still a valid, empty
    // last piece.
    i = j == std::string_view::npos ? text.size() + 1 : j + 1;
    auto colon = piece.find(':');
    if (colon == std::string::npos) continue;
    std::string_view l = std::string_view(piece).substr(0, colon), r = std::string_view(piece).substr(colon + 1);
    auto a = number(l), b = number(r);
    if (a && b && *a >= 1 && *a <= *b && *b <= core::addr::kMaxRows) {
      rows = Span{static_cast<std::uint32_t>(*a - 1), static_cast<std::uint32_t>(*b - 1)};
      continue;
    }
    auto ca = core::addr::letters_to_col(l), cb = core::addr::letters_to_col(r);
    if (ca && cb && *ca <= *cb) cols = Span{*ca, *cb};
  }
  return {rows, cols};
}

// Runs the import in an order that matters: tables first, then sheets, then names, and last the
// steps that need the finished workbook. An error result means there is no workbook at all;
// smaller losses are listed in the returned report.
std::expected<std::pair<Workbook, ReadReport>, IoError> read_xlsx(std::span<const std::uint8_t> bytes) {
  auto pkg = package::Package::open(bytes);
  if (!pkg) return std::unexpected(std::move(pkg.error()));
  Ctx ctx;
  // Ctx keeps a plain pointer, so pkg has to outlive ctx. It does, because it is declared first.
  ctx.package = &*pkg;
  ctx.palette.assign(styles::default_palette().begin(), styles::default_palette().end());
  auto kept = passthrough::KeptReader::create(ctx);

  auto top = pkg->rels("");
  if (!top) return std::unexpected(std::move(top.error()));
  const package::Rel* office = find_rel(*top, "officeDocument");
  std::string wb_part = office ? office->target : "xl/workbook.xml";
  auto wb_el = pkg->read_xml(wb_part);
  if (!wb_el) return std::unexpected(std::move(wb_el.error()));
  // A relationship that leads to no part is not the end: the usual location is tried once, unless
  // it is the path that has just failed.
  if (!*wb_el) {
    if (pkg->has("xl/workbook.xml") && package::normalize(wb_part) != "xl/workbook.xml") {
      wb_part = "xl/workbook.xml";
      wb_el = pkg->read_xml(wb_part);
      if (!wb_el) return std::unexpected(std::move(wb_el.error()));
    }
    if (!*wb_el) {
      if (pkg->has("content.xml")) return std::unexpected(IoError::format("this is an OpenDocument file, not XLSX"));
      return std::unexpected(IoError::format("no workbook part"));
    }
  }
  // Refers into wb_el, which must not be assigned again from here on.
  const xml::El& wbx = **wb_el;
  if (wbx.name != "workbook")
    return std::unexpected(IoError::format("unexpected root element <" + wbx.name + "> in workbook part"));
  auto wrels = pkg->rels(wb_part);
  if (!wrels) return std::unexpected(std::move(wrels.error()));

  Workbook wb = Workbook::create();
  // Starts from an empty list, so that the indexes recorded in positions match the sheets added
  // below.
  wb.sheets.clear();

  // Cell pictures.
  if (auto pictures = richdata::read(ctx, *wrels)) {
    ctx.pictures = std::move(*pictures);
  } else {
    // An error of any kind, size limits included, costs only the pictures here; the import goes
    // on.
    ctx.report.warn("cell-picture data could not be read (" + pictures.error().display() +
                    "); scalar fallbacks were retained");
  }

  // Checkbox cell formats lead through the feature property bags.
  std::vector<std::uint8_t> checkbox_flags;
  if (const package::Rel* fb = find_rel(*wrels, "FeaturePropertyBag")) {
    auto el = ctx.optional_xml(fb->target);
    if (!el) return std::unexpected(std::move(el.error()));
    if (*el) checkbox_flags = feature_bags::checkbox_complements(**el);
  }

  // Styles.
  if (const package::Rel* st = find_rel(*wrels, "styles")) {
    auto el = ctx.optional_xml(st->target);
    if (!el) return std::unexpected(std::move(el.error()));
    if (*el) {
      styles::StylesIn in = styles::read_styles(**el, checkbox_flags);
      ctx.num_fmts = std::move(in.num_fmts);
      ctx.dxfs = std::move(in.dxfs);
      ctx.palette = std::move(in.palette);
      wb.cell_styles = std::move(in.cell_styles);
      ctx.xf_styles.reserve(in.cell_xfs.size());
      // xf_styles maps the index of a cell format in the file to a style id in ctx.styles. Format
      // 0 is tied to id 0 without interning; equal later formats may share an id.
      for (std::size_t i = 0; i < in.cell_xfs.size(); ++i)
        ctx.xf_styles.push_back(i == 0 ? 0 : ctx.styles.intern(std::move(in.cell_xfs[i])));
    } else {
      ctx.report.warn("no styles part");
    }
  } else {
    ctx.report.warn("no styles part");
  }

  // Theme.
  if (const package::Rel* th = find_rel(*wrels, "theme")) {
    auto el = ctx.optional_xml(th->target);
    if (!el) return std::unexpected(std::move(el.error()));
    if (*el) wb.theme = theme::read_theme(**el);
  }
  // Copied even when there is no theme part, so that the widths wb.theme starts with are available
  // through ctx too.
  ctx.theme_line_widths = wb.theme.line_widths;

  // Shared strings.
  if (const package::Rel* ss = find_rel(*wrels, "sharedStrings")) {
    // The limit is 512 MiB. Any read error here fails the import, while a missing part gives just
    // a warning.
    auto data = pkg->read_limited(ss->target, 536'870'912);
    if (!data) return std::unexpected(std::move(data.error()));
    if (!*data) ctx.report.warn("missing part " + ss->target);
    else read_shared_strings(ctx, **data);
  }

  // Persons.
  if (const package::Rel* pr = find_rel(*wrels, "person")) {
    // Persons are optional extras: a part that is missing or unreadable is passed over without a
    // warning.
    if (auto el = pkg->read_xml(pr->target); el && *el)
      for (const auto& p : (*el)->kids("person"))
        if (auto id = p.attr("id"), dn = p.attr("displayName"); id && dn)
          ctx.persons[std::string(*id)] = std::string(*dn);
  }

  if (const xml::El* pr = wbx.child("workbookPr"); pr && pr->attr_bool("date1904") == true) {
    ctx.date1904 = true;
    wb.date_system = core::date::DateSystem::D1904;
  }
  if (const xml::El* calc = wbx.child("calcPr")) {
    // A missing calcMode equals neither text and so ends as Automatic.
    auto mode = calc->attr("calcMode");
    wb.calc.mode = mode == "manual"        ? model::workbook::CalcMode::Manual
                   : mode == "autoNoTable" ? model::workbook::CalcMode::AutomaticExceptTables
                                           : model::workbook::CalcMode::Automatic;
    wb.calc.iterative = calc->attr_bool("iterate") == true;
    // Out-of-range counts are pulled to the nearest bound: 0 becomes 1 and 100000 becomes 32767.
    if (auto n = calc->attr_u32("iterateCount"))
      wb.calc.max_iterations = std::clamp<std::uint32_t>(*n, 1, 32767);
    if (auto d = calc->attr_f64("iterateDelta")) wb.calc.max_change = std::fabs(*d);
    // The attribute has the opposite sense. A missing one compares unequal to false, so full
    // precision stays the default.
    wb.calc.precision_as_displayed = calc->attr_bool("fullPrecision") == false;
  }
  if (const xml::El* prot = wbx.child("workbookProtection")) {
    wb.protected_structure = prot->attr_bool("lockStructure") == true;
    if (wb.protected_structure) wb.structure_password = sheet_read::read_password(*prot, "workbook");
  }
  pivot::CachesIn pivot_caches = pivot::CachesIn::create(wbx, *wrels);
  std::uint32_t active_tab = 0;
  if (const xml::El* view = wbx.path({"bookViews", "workbookView"}))
    active_tab = view->attr_u32("activeTab").value_or(0);

  // Sheets.
  std::vector<std::optional<std::size_t>> positions;
  std::vector<std::vector<core::addr::CellRef>> legacy_cells;  // by sheet index
  if (const xml::El* sheets = wbx.child("sheets")) {
    // The number of sheets is tested before any of them is read, so an oversized list costs no
    // parsing.
    if (auto listed = std::ranges::count_if(sheets->children, [](const xml::El& e) { return e.name == "sheet"; });
        static_cast<std::size_t>(listed) > kMaxSheets)
      return std::unexpected(IoError::too_large(std::string(model::workbook::kTooManySheets)));
    SheetNames names;
    std::uint64_t cells = 0;
    for (const auto& s : sheets->kids("sheet")) {
      std::size_t p = positions.size();
      // The slot is taken before the first possible skip; otherwise the sheets behind a skipped
      // one would get wrong positions.
      positions.emplace_back();
      std::string name(s.attr("name").value_or(""));
      auto rid = s.attr("id");
      const package::Rel* rel = nullptr;
      if (rid)
        for (const auto& r : *wrels)
          if (r.id == *rid) {
            rel = &r;
            break;
          }
      if (!rel) {
        ctx.report.warn("sheet " + quoted(name) + " has no part; skipped");
        continue;
      }
      auto visibility = [&] {
        auto state = s.attr("state");
        return state == "hidden"       ? model::sheet::Visibility::Hidden
               : state == "veryHidden" ? model::sheet::Visibility::VeryHidden
                                       : model::sheet::Visibility::Visible;
      };
      if (rel->kind == "chartsheet") {
        // A chart sheet becomes a sheet holding its chart where the sheet shows it.
        model::sheet::Sheet built = model::sheet::Sheet::create(names.unique(name, p));
        auto srels = pkg->rels(rel->target);
        if (!srels && too_large(srels.error())) return std::unexpected(std::move(srels.error()));
        // A relationship list that could not be read counts as having no drawing, which leads to
        // the skip below.
        if (const package::Rel* d = srels ? find_rel(*srels, "drawing") : nullptr; d && !d->external)
          if (auto r = drawing::read_drawing(ctx, d->target, built); !r && too_large(r.error()))
            return std::unexpected(std::move(r.error()));
        if (built.charts.empty()) {
          ctx.report.warn("sheet " + quoted(name) + " is a chartsheet and was skipped");
          continue;
        }
        // Only the charts of the drawing are kept from a chart sheet.
        built.images.clear();
        built.shapes.clear();
        // Its own page setup; a chart sheet prints its chart on one page, fitted.
        if (auto x = pkg->read_xml(rel->target); x && *x)
          for (const auto& c : (*x)->children)
            if (c.name == "pageMargins" || c.name == "pageSetup" || c.name == "headerFooter")
              sheet_read::read_page(built, c, false);
        // Set after read_page, so the one-page fit wins over whatever the file's page setup asked
        // for.
        built.print.fit_to = std::pair<std::uint16_t, std::uint16_t>{1, 1};
        ctx.report.warn("chart sheet " + quoted(built.name) + " was opened as a worksheet holding its chart");
        built.visibility = visibility();
        positions[p] = wb.sheets.size();
        // legacy_cells runs parallel to wb.sheets, so even a chart sheet needs its empty entry.
        legacy_cells.emplace_back();
        names.add(built.name);
        wb.add_sheet(std::move(built));
        continue;
      }
      if (rel->kind != "worksheet") {
        ctx.report.warn("sheet " + quoted(name) + " is a " + rel->kind + " and was skipped");
        continue;
      }
      std::string final_name = names.unique(name, p);
      // A sheet that failed halfway may have left entries behind; they must not be credited to
      // this one.
      ctx.legacy.clear();
      auto sheet = sheet_read::read_sheet(ctx, rel->target, final_name);
      // If reading fails, this empty sheet takes the place, so the name, the position and
      // references to the sheet still hold.
      model::sheet::Sheet built = model::sheet::Sheet::create(final_name);
      if (sheet) {
        built = std::move(*sheet);
        if (auto pivots = pivot::read_pivots(ctx, pivot_caches, rel->target, final_name)) {
          built.pivots = std::move(*pivots);
        } else {
          if (too_large(pivots.error())) return std::unexpected(std::move(pivots.error()));
          ctx.report.warn("PivotTables on sheet " + quoted(final_name) + " could not be read: " +
                          pivots.error().display());
        }
      } else {
        if (too_large(sheet.error())) return std::unexpected(std::move(sheet.error()));
        ctx.report.warn("sheet " + quoted(final_name) + " could not be read: " + sheet.error().display());
      }
      // Assigned after built has been replaced by the sheet that was read, since that move would
      // overwrite it.
      built.preserved = kept.sheet(ctx, rel->target, final_name);
      auto srels = pkg->rels(rel->target);
      if (srels) {
        if (const package::Rel* d = find_rel(*srels, "drawing"); d && !d->external) {
          if (auto r = drawing::read_drawing(ctx, d->target, built); !r) {
            if (too_large(r.error())) return std::unexpected(std::move(r.error()));
            ctx.report.warn("pictures and shapes on sheet " + quoted(final_name) + " could not be read: " +
                            r.error().display());
          }
        }
      }
      // Sheets may share one part: the cells of all of them count.
      if ((cells += built.cells.len()) > model::workbook::kMaxCells)
        return std::unexpected(IoError::too_large(std::string(model::workbook::kTooManyCells)));
      built.visibility = visibility();
      positions[p] = wb.sheets.size();
      // Takes the list and leaves an empty one in ctx. A failed sheet gets no cells, because the
      // entries collected for it have no content to belong to.
      legacy_cells.push_back(sheet ? std::exchange(ctx.legacy, {}) : std::vector<core::addr::CellRef>{});
      names.add(final_name);
      wb.add_sheet(std::move(built));
    }
  }
  if (wb.sheets.empty()) {
    ctx.report.warn("the workbook has no worksheets; added an empty sheet");
    wb.add_sheet(model::sheet::Sheet::create("Sheet1"));
  }
  // An active tab that is out of range or was skipped falls back to the first sheet, which exists
  // because an empty one was added above if needed.
  wb.active_sheet = active_tab < positions.size() && positions[active_tab] ? *positions[active_tab] : 0;

  // Defined names; the hidden chart names only stand in for chart data references.
  std::vector<std::pair<std::string, std::string>> chart_names;
  if (const xml::El* names = wbx.child("definedNames")) {
    for (const auto& d : names->children) {
      if (d.name != "definedName") continue;
      auto name = d.attr("name");
      if (!name) continue;
      std::optional<std::size_t> scope;
      bool bad_scope = false;
      if (auto local = d.attr_u32("localSheetId")) {
        if (*local < positions.size() && positions[*local]) scope = *positions[*local];
        else bad_scope = true;
      }
      // A name scoped to a skipped sheet is dropped. Keeping it without a scope would make it
      // visible in the whole workbook.
      if (bad_scope) continue;
      std::string text = trim_copy(d.text);
      std::string lower = core::text::ascii_lower(*name);
      if (lower == "_xlnm._filterdatabase") continue;
      if (lower.starts_with("_xlchart.")) {
        chart_names.emplace_back(std::string(*name), fmla::from_file(text));
        continue;
      }
      if (lower == "_xlnm.print_area" || lower == "_xlnm.print_titles") {
        // Print settings belong to one sheet, so without a scope there is nowhere to put them.
        if (!scope) continue;
        auto& print = wb.sheet_mut(*scope)->print;
        if (lower == "_xlnm.print_area") {
          print.print_area = parse_print_area(text);
        } else {
          auto [r, c] = parse_print_titles(text);
          print.title_rows = r;
          print.title_cols = c;
        }
        continue;
      }
      model::workbook::DefinedName dn;
      dn.name = std::string(*name);
      if (scope) dn.scope = *scope;
      dn.formula = fmla::from_file(text);
      dn.comment = std::string(d.attr("comment").value_or(""));
      dn.hidden = d.attr_bool("hidden") == true;
      wb.names.push_back(std::move(dn));
    }
  }

  // Waits until the names are complete, because a series may use a name from anywhere in the list.
  if (!chart_names.empty()) resolve_chart_names(wb, chart_names);

  // Document properties.
  if (const package::Rel* core_rel = find_rel(*top, "core-properties")) {
    if (auto el = pkg->read_xml(core_rel->target); el && *el) {
      const xml::El* r = &**el;
      wb.props.title = first_text(r, "title");
      wb.props.subject = first_text(r, "subject");
      wb.props.author = first_text(r, "creator");
      wb.props.keywords = first_text(r, "keywords");
      wb.props.description = first_text(r, "description");
    }
  }
  if (const package::Rel* ext = find_rel(*top, "extended-properties")) {
    if (auto el = pkg->read_xml(ext->target); el && *el) wb.props.company = first_text(&**el, "Company");
  }

  // Macros.
  if (const package::Rel* vba = find_rel(*wrels, "vbaProject")) {
    auto data = pkg->read_limited(vba->target, 536'870'912);
    if (!data) {
      if (too_large(data.error())) return std::unexpected(std::move(data.error()));
      ctx.report.warn("macros (VBA project) could not be read and were dropped: " + data.error().display());
    } else if (!*data) {
      ctx.report.warn("macros (VBA project) reference a missing part and were dropped");
    } else {
      // The project is stored as raw bytes and is not parsed here.
      wb.vba_project = std::vector<std::uint8_t>((*data)->begin(), (*data)->end());
      ctx.report.warn("macros (VBA project) were kept but not executed");
    }
  }

  wb.preserved = kept.workbook(ctx, wb_part, wbx);
  wb.apply_name_call_case();
  // Runs once the sheets and names are in place. The entries go by sheet index; an empty sheet
  // added as a fallback has none.
  for (std::size_t i = 0; i < legacy_cells.size(); ++i) legacy::apply(wb, i, legacy_cells[i]);
  // Moved after the last call that takes ctx. Doing it earlier would leave the readers that intern
  // styles with an emptied table.
  wb.styles = std::move(ctx.styles);
  return std::pair{std::move(wb), std::move(ctx.report)};
}

}  // namespace xlsx::read
