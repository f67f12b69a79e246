/*
 * Turns a workbook model into the bytes of an xlsx-family zip package. The sheets are written
 * first, because the calls that write them are handed the shared Out collector, whose strings,
 * formats, pictures, persons and flags the later workbook-level parts are built from. Rels gives
 * out relationship ids while parts are added, so the workbook's own relationships are turned into
 * XML after the last id is taken. Out refuses a second part of the same name and records content
 * types, which become the types listing once the parts are complete. The parts are then ranked and
 * zipped behind that listing.
 */
#include "xlsx/write.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "core/text.h"
#include "formula/printer.h"
#include "xlsx/feature_bags.h"
#include "xlsx/fmla.h"
#include "xlsx/package.h"
#include "xlsx/passthrough.h"
#include "xlsx/pivot.h"
#include "xlsx/richdata.h"
#include "xlsx/sheet_write.h"
#include "xlsx/styles_write.h"
#include "xlsx/theme.h"
#include "xlsx/xml.h"

namespace xlsx::write {

namespace {

constexpr std::string_view kPkgRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";

// The part is named xl/workbook.xml for each of the four kinds, so this content type is what tells
// a reader which kind the package is.
std::string_view main_type(XlsxKind kind) {
  switch (kind) {
    case XlsxKind::Xlsx: return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
    case XlsxKind::Xlsm: return "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
    case XlsxKind::Xltx: return "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml";
    case XlsxKind::Xltm: return "application/vnd.ms-excel.template.macroEnabled.main+xml";
  }
  // Reached by a value outside the four enumerators; Out::part would then record no override, and
  // the part would fall under the default type for xml.
  return "";
}

// Sort key for the final order in the zip, lowest first. Parts of equal rank keep the order they
// were added in, so xl/workbook.xml (2) moves ahead of the sheets (4) although it is added after
// them.
int part_rank(std::string_view name) {
  if (name == "_rels/.rels") return 0;
  if (name.size() >= 9 && name.starts_with("docProps/")) return 1;
  if (name == "xl/workbook.xml") return 2;
  if (name == "xl/_rels/workbook.xml.rels") return 3;
  return 4;
}

// The sheet written as the active tab: the chosen one when visible, else the first visible.
std::size_t active_tab(const model::workbook::Workbook& wb, bool& all_hidden) {
  using model::sheet::Visibility;
  // Set before any return, so the caller can read it in every case. none_of is also true for an
  // empty list, but write_xlsx has refused a workbook without sheets by then.
  all_hidden = std::none_of(wb.sheets.begin(), wb.sheets.end(),
                            [](const auto& s) { return s->visibility == Visibility::Visible; });
  if (all_hidden) return 0;
  // The bound is tested before the index is used, since the stored active sheet may lie past the
  // end of the list.
  if (wb.active_sheet < wb.sheets.size() && wb.sheets[wb.active_sheet]->visibility == Visibility::Visible)
    return static_cast<std::size_t>(wb.active_sheet);
  for (std::size_t i = 0; i < wb.sheets.size(); ++i)
    if (wb.sheets[i]->visibility == Visibility::Visible) return i;
  return 0;
}

// Cuts at the byte position that byte_offset gives for n, not at byte n, because one UTF-8
// character can take several bytes.
std::string first_chars(std::string_view s, std::size_t n) {
  return std::string(s.substr(0, std::min(core::text::byte_offset(s, n), s.size())));
}

// Builds the body of the definedNames element: first the workbook's own names, then the print
// areas and titles, which the model keeps as sheet settings and the file stores as built-in names.
// An empty result with no chart names makes write_xlsx leave the element out.
std::string defined_names(const model::workbook::Workbook& wb, const sheet_write::Plan& plan) {
  std::string out;
  std::unordered_set<std::string> seen;
  for (const auto& n : wb.names) {
    if (n.name.empty()) continue;
    // localSheetId has to point at an existing sheet, so a name scoped past the end of the list is
    // dropped.
    if (n.scope && *n.scope >= wb.sheets.size()) continue;
    // Names clash without regard to ASCII case, but only within one scope. A global Rate gives
    // "rate" plus the separator, and one on sheet 1 adds "1" after it, so both are kept, while a
    // second global RATE is skipped and the first stays.
    std::string key = core::text::ascii_lower(n.name) + '\x1f' + (n.scope ? std::to_string(*n.scope) : "");
    if (!seen.insert(key).second) continue;
    out += "<definedName name=\"";
    xml::append_esc_attr(out, n.name);
    out += '"';
    if (n.scope) out += " localSheetId=\"" + std::to_string(*n.scope) + '"';
    if (n.hidden) out += " hidden=\"1\"";
    if (!n.comment.empty()) {
      out += " comment=\"";
      xml::append_esc_attr(out, n.comment);
      out += '"';
    }
    out += '>';
    xml::append_esc(out, sheet_write::formula_to_file(plan, n.formula));
    out += "</definedName>";
  }
  for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
    const auto& s = *wb.sheets[i];
    const std::string q = formula::printer::quote_sheet(s.name);
    // localSheetId is the zero-based position of the sheet, unlike sheetId, which write_xlsx
    // counts from 1.
    const std::string id = std::to_string(i);
    if (s.print.print_area) {
      out += "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"" + id + "\">";
      xml::append_esc(out, q + "!" + abs_range(*s.print.print_area));
      out += "</definedName>";
    }
    if (s.print.title_cols || s.print.title_rows) {
      std::string text;
      using core::addr::kLastCol;
      using core::addr::kLastRow;
      if (auto c = s.print.title_cols) {
        // The pair may be stored either way round, so it is put in order and then clamped to the
        // last column. Spanning row 0 to kLastRow is what makes abs_range answer in its column
        // form: columns 0 and 1 give $A:$B.
        auto [a, b] = std::minmax(c->first, c->second);
        text += q + "!" + abs_range({{0, std::min(a, kLastCol)}, {kLastRow, std::min(b, kLastCol)}});
      }
      if (auto r = s.print.title_rows) {
        auto [a, b] = std::minmax(r->first, r->second);
        // Title columns and rows share one name, columns first, joined by a comma, as in
        // Sheet1!$A:$B,Sheet1!$1:$2.
        if (!text.empty()) text += ',';
        text += q + "!" + abs_range({{std::min(a, kLastRow), 0}, {std::min(b, kLastRow), kLastCol}});
      }
      out += "<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"" + id + "\">";
      xml::append_esc(out, text);
      out += "</definedName>";
    }
  }
  return out;
}

// Writes attributes only where they differ from what a reader assumes without them, so plain
// automatic mode has no calcMode. The exceptions are calcId and, with iteration on, the two
// limits.
std::string calc_pr(const model::workbook::CalcSettings& c, bool full_calc) {
  using model::workbook::CalcMode;
  std::string out = "<calcPr calcId=\"191029\"";
  if (c.mode == CalcMode::AutomaticExceptTables) out += " calcMode=\"autoNoTable\"";
  if (c.mode == CalcMode::Manual) out += " calcMode=\"manual\"";
  if (c.iterative) out += " iterate=\"1\"";
  // 100 and 0.001 are the format's defaults. A limit that differs is written even with iteration
  // off, so the setting is not lost on the way through the file.
  if (c.iterative || c.max_iterations != 100) out += " iterateCount=\"" + std::to_string(c.max_iterations) + '"';
  if (c.iterative || c.max_change != 0.001) out += " iterateDelta=\"" + xml::num(c.max_change) + '"';
  // The file's flag is the reverse of the model's: fullPrecision 0 means calculating with the
  // displayed values.
  if (c.precision_as_displayed) out += " fullPrecision=\"0\"";
  if (full_calc) out += " fullCalcOnLoad=\"1\"";
  out += "/>";
  return out;
}

// A property with empty text leaves no element behind, because append_text_el returns early for
// it.
std::string core_props(const model::workbook::DocProps& p) {
  std::string out(kDecl);
  out +=
      "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
  append_text_el(out, "dc:title", p.title);
  append_text_el(out, "dc:subject", p.subject);
  append_text_el(out, "dc:creator", p.author);
  append_text_el(out, "cp:keywords", p.keywords);
  append_text_el(out, "dc:description", p.description);
  out += "</cp:coreProperties>";
  return out;
}

std::string app_props(const model::workbook::DocProps& p) {
  std::string out(kDecl);
  out +=
      "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
      "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
      "<Application>Tallymor</Application>";
  if (!p.company.empty()) out += "<Company>" + xml::esc(p.company) + "</Company>";
  out += "</Properties>";
  return out;
}

// A single record that dynamic array cells can share. In the last element t counts from 1 and v
// from 0, so t 1 with v 0 picks the XLDAPR type and its first future metadata block.
constexpr std::string_view kMetadata =
    "<metadata xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:xda=\"http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray\">"
    "<metadataTypes count=\"1\"><metadataType name=\"XLDAPR\" minSupportedVersion=\"120000\" copy=\"1\" "
    "pasteAll=\"1\" pasteValues=\"1\" merge=\"1\" splitFirst=\"1\" rowColShift=\"1\" clearFormats=\"1\" "
    "clearComments=\"1\" assign=\"1\" coerce=\"1\" cellMeta=\"1\"/></metadataTypes>"
    "<futureMetadata name=\"XLDAPR\" count=\"1\"><bk><extLst><ext uri=\"{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}\">"
    "<xda:dynamicArrayProperties fDynamic=\"1\" fCollapsed=\"0\"/></ext></extLst></bk></futureMetadata>"
    "<cellMetadata count=\"1\"><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata></metadata>";


}  // namespace

// --- Rels ---

std::string Rels::push(std::string type, std::string_view target, bool external) {
  // Ids follow the position, so the third entry is rId3; removing an entry would make a later id
  // repeat one already in use. The type is stored as given and xml() does not escape it, so it
  // must arrive ready for an attribute.
  std::string id = "rId" + std::to_string(entries_.size() + 1);
  entries_.push_back({id, std::move(type), std::string(target), external});
  return id;
}

std::string Rels::add(std::string_view kind, std::string_view target) {
  // The types of these two kinds lie outside kRelNs and need their full URI. Any other kind is
  // appended to kRelNs, so "styles" becomes kRelNs followed by /styles.
  if (kind == "vbaProject") return push("http://schemas.microsoft.com/office/2006/relationships/vbaProject", target, false);
  if (kind == "core-properties")
    return push("http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties", target, false);
  return push(std::string(kRelNs) + "/" + std::string(kind), target, false);
}

std::string Rels::add_external(std::string_view kind, std::string_view target) {
  return push(std::string(kRelNs) + "/" + std::string(kind), target, true);
}

std::string Rels::add_uri(std::string_view type, std::string_view target) {
  return push(std::string(type), target, false);
}

// Escapes the type here because xml() escapes targets but writes types as they are.
std::string Rels::add_raw(std::string_view type, std::string_view target, bool external) {
  return push(xml::esc_attr(type), target, external);
}

std::string Rels::xml() const {
  std::string out(kDecl);
  out += "<Relationships xmlns=\"";
  out += kPkgRelNs;
  out += "\">";
  for (const auto& e : entries_) {
    out += "<Relationship Id=\"" + e.id + "\" Type=\"" + e.type + "\" Target=\"";
    xml::append_esc_attr(out, e.target);
    out += '"';
    if (e.external) out += " TargetMode=\"External\"";
    out += "/>";
  }
  out += "</Relationships>";
  return out;
}

// --- Sst, Out ---

std::uint32_t Sst::index(std::string_view text) {
  // count rises on each call, while strings grows only for a new text: "a", "b", "a" return 0, 1,
  // 0 and leave a count of 3 with two strings. The size is read before the text is added, so it is
  // the new text's own position.
  ++count;
  auto [it, added] = lookup.try_emplace(std::string(text), static_cast<std::uint32_t>(strings.size()));
  if (added) strings.emplace_back(text);
  return it->second;
}

// Wraps the single string and forwards it, so that both overloads pass through the same duplicate
// check.
bool Out::part(std::string name, std::string_view content_type, std::string bytes) {
  std::vector<std::string> pieces;
  pieces.push_back(std::move(bytes));
  return part(std::move(name), content_type, std::move(pieces));
}

bool Out::part(std::string name, std::string_view content_type, std::vector<std::string> pieces) {
  // Compares the normalised names, so two spellings that normalize maps to one count as the same
  // part. The first one stays and the caller gets false and a note.
  if (!taken.insert(package::normalize(name)).second) {
    notes.push_back("the part " + name + " was written twice; the second was left out");
    return false;
  }
  // A part with an empty content type gets no override and relies on the default for its
  // extension, as the .rels parts do. This has to come before the name is moved away.
  if (!content_type.empty()) overrides.emplace_back("/" + name, std::string(content_type));
  parts.emplace_back(std::move(name), std::move(pieces));
  return true;
}

std::uint32_t PicturesOut::number(const std::shared_ptr<const model::cell::CellPicture>& picture,
                                  std::vector<std::string>& notes) {
  // Returns the picture's number in list, counted from 1, or 0 for one that was left out. The key
  // is the object's address, so cells sharing one picture store it once, while equal bytes held in
  // two objects are stored twice.
  if (auto it = index.find(picture.get()); it != index.end()) return it->second;
  // One picture outside the limits is left out rather than failing the save.
  const auto size = picture->data.size();
  std::string_view why;
  // The first limit that applies gives the reason. The running total holds accepted pictures only,
  // so a small picture can still fit after a large one was refused.
  if (list.size() >= richdata::kMaxRecords) why = "over 100,000 cell pictures";
  else if (size > richdata::kMaxPartBytes) why = "over the 16 MiB picture limit";
  else if (!richdata::image_type(picture->data)) why = "not a PNG/JPEG of at most 8192 pixels per side and 16 million pixels";
  else if (bytes + size > richdata::kMaxPictureBytes) why = "over the 128 MiB workbook limit for cell pictures";
  if (!why.empty()) {
    // Remembers the refusal as 0, so later cells with this picture skip the checks. The note names
    // only the reason, which lets several pictures refused for the same reason share one note.
    index.emplace(picture.get(), 0);
    std::string note = "a cell picture was left out (" + std::string(why) + "); its cells keep #VALUE!";
    if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(std::move(note));
    return 0;
  }
  bytes += size;
  list.push_back(picture);
  return index.emplace(picture.get(), static_cast<std::uint32_t>(list.size())).first->second;
}

// The first type given for an extension stays; later calls for it change nothing.
void Out::default_type(std::string_view ext, std::string_view content_type) {
  defaults.try_emplace(std::string(ext), std::string(content_type));
}

void append_text_el(std::string& out, std::string_view tag, std::string_view text) {
  if (text.empty()) return;
  out += '<';
  out += tag;
  out += '>';
  xml::append_esc(out, text);
  out += "</";
  out += tag;
  out += '>';
}

// Masks the number to 48 bits so that it fills exactly the 12 hex digits of the last group. Person
// 10 ends in 00000000000A.
std::string person_id(std::uint64_t n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "{00000000-0000-4000-8002-%012llX}",
                static_cast<unsigned long long>(n & 0xFFFFFFFFFFFFull));
  return buf;
}

// The returned function refers to fmts without copying it, so fmts must outlive it.
std::function<std::optional<std::uint32_t>(std::string_view)> numfmt_lookup(const styles::NumFmts& fmts) {
  return [&fmts](std::string_view code) { return fmts.lookup(code); };
}

// Takes zero-based rows and columns and writes them absolute: row 4, column 2 gives $C$5, rows 0
// to 2 over the full width give $1:$3, and columns 0 to 1 over the full height give $A:$B. A range
// covering the whole sheet matches neither short form and is written from corner to corner.
std::string abs_range(const core::addr::RangeRef& r) {
  using core::addr::col_to_letters;
  const bool all_cols = r.start.col == 0 && r.end.col == core::addr::kLastCol;
  const bool all_rows = r.start.row == 0 && r.end.row == core::addr::kLastRow;
  if (all_cols && !all_rows) return "$" + std::to_string(r.start.row + 1) + ":$" + std::to_string(r.end.row + 1);
  if (all_rows && !all_cols) return "$" + col_to_letters(r.start.col) + ":$" + col_to_letters(r.end.col);
  auto cell = [](core::addr::CellRef c) { return "$" + col_to_letters(c.col) + "$" + std::to_string(c.row + 1); };
  if (r.start == r.end) return cell(r.start);
  return cell(r.start) + ":" + cell(r.end);
}

// --- the package ---

std::expected<std::vector<std::uint8_t>, IoError> write_xlsx(const model::workbook::Workbook& wb, XlsxKind kind,
                                                             std::vector<std::string>* notes) {
  // Later steps rely on this: active_tab answers 0 when no sheet is visible, and that index has to
  // exist.
  if (wb.sheets.empty()) return std::unexpected(IoError::format("a workbook needs at least one sheet"));
  for (const auto& s : wb.sheets)
    for (const auto& [at, pic] : s->cell_pictures)
      if (const auto* c = s->cells.get(at); c && c->formula)
        return std::unexpected(IoError::format("a static cell picture cannot also contain a formula"));

  Out out;
  out.default_type("rels", "application/vnd.openxmlformats-package.relationships+xml");
  out.default_type("xml", "application/xml");
  Rels wb_rels;
  sheet_write::Plan plan = sheet_write::plan(wb);

  bool all_hidden = false;
  const std::size_t active = active_tab(wb, all_hidden);

  std::string sheets_xml;
  pivot::PivotWriter pivots;
  for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    auto [text, rels] = sheet_write::write_sheet_pieces(wb, i, i == active, out, plan);
    // Is handed the sheet's relationships, so it has to run before they are tested and written
    // below.
    pivots.add_sheet(wb, i, out, rels);
    out.part("xl/worksheets/sheet" + n + ".xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
             std::move(text));
    if (!rels.empty()) out.part("xl/worksheets/_rels/sheet" + n + ".xml.rels", "", rels.xml());
    std::string id = wb_rels.add("worksheet", "worksheets/sheet" + n + ".xml");
    const auto& s = *wb.sheets[i];
    sheets_xml += "<sheet name=\"";
    xml::append_esc_attr(sheets_xml, first_chars(s.name, model::workbook::kMaxSheetNameChars));
    sheets_xml += "\" sheetId=\"" + n + '"';
    // Spreadsheet programs expect at least one visible tab. When every sheet is hidden, active is
    // 0 and that sheet is written without a state, so it shows.
    if (!(all_hidden && i == active)) {
      if (s.visibility == model::sheet::Visibility::Hidden) sheets_xml += " state=\"hidden\"";
      if (s.visibility == model::sheet::Visibility::VeryHidden) sheets_xml += " state=\"veryHidden\"";
    }
    sheets_xml += " r:id=\"" + id + "\"/>";
  }

  std::string names = defined_names(wb, plan);
  // Numbers the names by their position in chart_names. This follows the sheet loop, since an
  // entry added later would get no definedName.
  for (std::size_t i = 0; i < out.chart_names.size(); ++i) {
    names += "<definedName name=\"_xlchart.v1." + std::to_string(i) + "\" hidden=\"1\">";
    xml::append_esc(names, sheet_write::formula_to_file(plan, out.chart_names[i]));
    names += "</definedName>";
  }
  // The schema fixes the order of the workbook's child elements, so the pieces below cannot be
  // swapped freely: properties, protection, views, sheets, names, calculation, then the pivot
  // text.
  std::string book(kDecl);
  book += "<workbook xmlns=\"";
  book += kMainNs;
  book += "\" xmlns:r=\"";
  book += kRelNs;
  book += "\">";
  book += wb.date_system == core::date::DateSystem::D1904 ? "<workbookPr date1904=\"1\"/>" : "<workbookPr/>";
  if (wb.protected_structure) {
    book += "<workbookProtection";
    if (wb.structure_password) book += sheet_write::password_attrs(*wb.structure_password, "workbook");
    book += " lockStructure=\"1\"/>";
  }
  book += "<bookViews><workbookView activeTab=\"" + std::to_string(active) + "\"/></bookViews><sheets>";
  book += sheets_xml;
  book += "</sheets>";
  book += passthrough::write_workbook(wb, wb_rels, out);
  if (!names.empty()) book += "<definedNames>" + names + "</definedNames>";
  book += calc_pr(wb.calc, out.full_calc_on_load);
  book += pivots.workbook_xml(wb_rels);
  book += "</workbook>";

  // Styles, feature property bag, theme.
  styles::NumFmts num_fmts;
  // The codes are gathered first because write_styles takes them. It also receives num_fmts, in
  // which the pivot writer's finish step later looks up codes, so the styles must be written
  // before that step.
  const std::vector<std::string> pivot_codes = pivots.number_formats(wb);
  out.part("xl/styles.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml",
           styles::write_styles(wb.styles, wb.cell_styles, out.dxfs, pivot_codes, num_fmts));
  wb_rels.add("styles", "styles.xml");
  const auto& all = wb.styles.styles();
  if (std::any_of(all.begin(), all.end(), [](const auto& s) { return s.num_fmt.code() == "checkbox"; })) {
    out.part("xl/featurePropertyBag/featurePropertyBag.xml", "application/vnd.ms-excel.featurepropertybag+xml",
             feature_bags::part_text());
    wb_rels.add_uri("http://schemas.microsoft.com/office/2022/11/relationships/FeaturePropertyBag",
                    "featurePropertyBag/featurePropertyBag.xml");
  }
  out.part("xl/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml",
           theme::write_theme(wb.theme));
  wb_rels.add("theme", "theme/theme1.xml");

  // Shared strings.
  {
    std::string sst(kDecl);
    sst += "<sst xmlns=\"";
    sst += kMainNs;
    sst += "\" count=\"" + std::to_string(out.sst.count) + "\" uniqueCount=\"" +
           std::to_string(out.sst.strings.size()) + "\">";
    for (const auto& s : out.sst.strings) {
      sst += "<si>";
      sst += xml::t_el(s);
      sst += "</si>";
    }
    sst += "</sst>";
    out.part("xl/sharedStrings.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml",
             std::move(sst));
    wb_rels.add("sharedStrings", "sharedStrings.xml");
  }
  // Only one of the two branches runs: with cell pictures present, richdata::write takes over and
  // the fixed metadata text is not written here.
  if (!out.pictures.list.empty()) {
    if (auto r = richdata::write(out, wb_rels); !r) return std::unexpected(std::move(r.error()));
  } else if (out.dynamic_arrays) {
    out.part("xl/metadata.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml",
             std::string(kDecl) + std::string(kMetadata));
    wb_rels.add("sheetMetadata", "metadata.xml");
  }
  if (!out.persons.empty()) {
    std::string p(kDecl);
    p +=
        "<personList xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments\" "
        "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    // The id is derived from the position in the list, so persons must not be reordered once an id
    // has been used.
    for (std::size_t i = 0; i < out.persons.size(); ++i) {
      std::string name = xml::esc_attr(out.persons[i]);
      p += "<person displayName=\"" + name + "\" id=\"" + person_id(i) + "\" userId=\"" + name +
           "\" providerId=\"None\"/>";
    }
    p += "</personList>";
    out.part("xl/persons/person.xml", "application/vnd.ms-excel.person+xml", std::move(p));
    wb_rels.add_uri("http://schemas.microsoft.com/office/2017/10/relationships/person", "persons/person.xml");
  }
  out.part("xl/workbook.xml", main_type(kind), std::move(book));
  // A VBA project is written for the two macro-enabled kinds and left out of the others.
  if ((kind == XlsxKind::Xlsm || kind == XlsxKind::Xltm) && wb.vba_project) {
    wb_rels.add("vbaProject", "vbaProject.bin");
    out.part("xl/vbaProject.bin", "application/vnd.ms-office.vbaProject",
             std::string(wb.vba_project->begin(), wb.vba_project->end()));
  }
  // Has to follow the last add on wb_rels, as an entry added afterwards would be missing from the
  // file.
  out.part("xl/_rels/workbook.xml.rels", "", wb_rels.xml());
  std::move(pivots).finish(wb, out, numfmt_lookup(num_fmts));

  out.part("docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml", core_props(wb.props));
  out.part("docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml",
           app_props(wb.props));

  Rels root;
  root.add("officeDocument", "xl/workbook.xml");
  root.add("core-properties", "docProps/core.xml");
  root.add("extended-properties", "docProps/app.xml");
  passthrough::write_package_rels(root, out);
  out.part("_rels/.rels", "", root.xml());

  std::string types(kDecl);
  types += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
  for (const auto& [ext, ct] : out.defaults)
    types += "<Default Extension=\"" + xml::esc_attr(ext) + "\" ContentType=\"" + xml::esc_attr(ct) + "\"/>";
  for (const auto& [name, ct] : out.overrides)
    types += "<Override PartName=\"" + xml::esc_attr(name) + "\" ContentType=\"" + xml::esc_attr(ct) + "\"/>";
  types += "</Types>";

  // The sort is stable, so the sheets and other parts of equal rank stay in the order they were
  // written.
  std::stable_sort(out.parts.begin(), out.parts.end(),
                   [](const auto& a, const auto& b) { return part_rank(a.first) < part_rank(b.first); });
  package::ZipOut zip;
  if (auto r = zip.add("[Content_Types].xml", types); !r) return std::unexpected(r.error());
  for (const auto& [name, bytes] : out.parts)
    if (auto r = zip.add(name, bytes); !r) return std::unexpected(r.error());
  // Replaces what the caller's list held, and is reached only after each part went into the zip;
  // the earlier error returns leave that list as it was.
  if (notes) *notes = std::move(out.notes);
  return std::move(zip).finish();
}

}  // namespace xlsx::write
