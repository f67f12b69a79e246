// The file-commands module: new, open, save, encode, close, export, properties,
// options and switching documents. Bytes go through engine::io.
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/modules.h"
#include "core/text.h"
#include "engine/io.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/workbook.h"
#include "xlsx/sniff.h"

namespace engine::cmd::file {

namespace {
namespace file_detail {

using Json = nlohmann::json;

// Messages.
constexpr std::string_view kUnknownSample = "unknown sample `{}`";
constexpr std::string_view kSampleNotYet = "The sample workbook '{}' isn't available yet.";
constexpr std::string_view kInvalidBase64 = "invalid base64";
constexpr std::string_view kMissingPath = "missing `path`";
constexpr std::string_view kMissingIndex = "missing `index`";
constexpr std::string_view kNoSuchWindow = "no such window";
constexpr std::string_view kMoreWarnings = "\n\n{} additional import warnings.";
constexpr std::string_view kPdfNotYet = "Saving as PDF isn't supported yet.";
constexpr std::string_view kOneSheetOnly = "Only the active sheet, '{}', was saved: a {} file holds one sheet.";

// The import message shows this many warnings in full; the rest are summed up in one closing
// count.
constexpr std::size_t kShownWarnings = 5;

// Queues a request for the interface to open a dialog and returns at once. Nothing waits for the
// user, so the calling handler still has to produce its own result, which is null when a missing
// parameter stopped the work.
void ask(Session& s, std::string dialog, Json args = Json::object()) {
  s.ui_requests.push_back(UiRequest{UiRequest::OpenDialog{std::move(dialog), std::make_shared<const Json>(std::move(args))}});
}

// Queues a message box. It does not end the command: open and save call it and then return their
// normal result.
void tell(Session& s, std::string text) { s.ui_requests.push_back(UiRequest{UiRequest::ShowMessage{std::move(text)}}); }

// Two spellings name the same file when they resolve to the same place: the same
// device and inode when both exist, else the same canonical path.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  // stat follows symbolic links, so a link and its target count as one file, and so do two hard
  // links. If either call fails, the paths themselves are compared below.
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code e1, e2;
  // weakly_canonical accepts a path whose last parts do not exist, which matters because at least
  // one stat has failed by now. Making the path absolute first lets a relative spelling match the
  // full one.
  auto ca = std::filesystem::weakly_canonical(std::filesystem::absolute(a, e1), e1);
  auto cb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, e2), e2);
  // When a path cannot be resolved, only identical spellings count as the same file.
  if (e1 || e2) return a == b;
  return ca == cb;
}

// Tells whether a workbook came from a format that is read but not kept as the document's own
// file. Either the name or the content is enough, so Xls content under an .xlsx name is still an
// import and gets no path in open.
bool is_import(std::optional<io::FileKind> kind, xlsx::Sniff content) {
  using K = io::FileKind;
  return kind == K::Xls || kind == K::Xlsb || kind == K::Ods || content == xlsx::Sniff::Xls ||
         content == xlsx::Sniff::Xlsb || content == xlsx::Sniff::Ods;
}

// The blank workbook made at start-up, still untouched.
bool untouched_blank(const Session& s) {
  // The blank can be replaced only while it is the sole document, which is also why open may close
  // index 0 without looking further.
  if (s.docs.size() != 1 || s.active != 0) return false;
  const DocState& d = s.docs[0];
  // A document whose edits were undone or saved no longer counts: a path, a pending change or an
  // entry in the undo list each rule it out.
  if (d.path || d.changed() || !d.undo.empty()) return false;
  for (const auto& sheet : d.workbook->sheets)
    if (!sheet->cells.empty()) return false;
  return true;
}

// Joins the first warnings with blank lines between them and counts the others. With 7 warnings,
// five are shown and the text ends with "2 additional import warnings."; with exactly 5 there is
// no closing line.
std::string warnings_message(const std::vector<std::string>& warnings) {
  std::string text;
  for (std::size_t i = 0; i < warnings.size() && i < kShownWarnings; ++i) {
    if (i) text += "\n\n";
    text += warnings[i];
  }
  if (warnings.size() > kShownWarnings) text += fmt::format(kMoreWarnings, warnings.size() - kShownWarnings);
  return text;
}

// What a save left out, for the message box: every note, one paragraph each.
std::string save_notes_message(const std::vector<std::string>& notes) {
  std::string text;
  for (const auto& n : notes) {
    if (!text.empty()) text += "\n\n";
    text += n;
  }
  return text;
}

// The kinds that hold the whole workbook: saving to them gives the document its path.
bool whole_workbook_kind(std::string_view path) {
  // A path whose kind is not recognised counts as a whole workbook, so saving to it also gives the
  // document that path.
  auto kind = io::file_kind_from_path(path);
  return !kind || kind == io::FileKind::Xlsx || kind == io::FileKind::Json;
}

// A format that holds one sheet, given a workbook of several, says so: it is not the
// whole workbook that was written.
std::optional<std::string> one_sheet_warning(const model::workbook::Workbook& wb, std::string_view target) {
  // A workbook with one sheet loses no sheet in such a format, so there is nothing to warn about.
  if (!io::single_sheet_kind(target) || wb.sheets.size() < 2) return std::nullopt;
  // The lookup may find no sheet; the warning then carries an empty name instead of reading
  // through a null pointer.
  const auto* active = wb.sheet(wb.active_sheet);
  return fmt::format(kOneSheetOnly, active ? active->name : "",
                     core::text::ascii_upper(io::extension(target).value_or("")));
}

std::string calc_mode_name(model::workbook::CalcMode m) {
  switch (m) {
    case model::workbook::CalcMode::Automatic: return "automatic";
    case model::workbook::CalcMode::AutomaticExceptTables: return "automaticExceptTables";
    case model::workbook::CalcMode::Manual: return "manual";
  }
  // Reached only by a value outside the enumeration; it is reported as the automatic mode.
  return "automatic";
}

// Declared here because the two export handlers call it, while its definition stands further down,
// next to the command table.
std::expected<Json, EngineError> export_as(Session& session, const Json& params, std::string_view ext);

}  // namespace file_detail
}  // namespace

// ------------------------------------------------------------------ handlers

std::expected<Json, EngineError> new_workbook(Session& session, const Json& params) {
  using namespace file_detail;
  // A `sample` parameter ends in an error on both branches: an unknown name is a bad parameter, a
  // known one gets a plain message. No document is created in either case.
  if (auto sample = str_param(params, "sample")) {
    if (*sample != "budget" && *sample != "sales" && *sample != "grades")
      return std::unexpected(bad("file.new", fmt::format(kUnknownSample, *sample)));
    // The sample workbooks join here when they are built.
    return std::unexpected(EngineError::msg(fmt::format(kSampleNotYet, *sample)));
  }
  std::size_t index = session.new_workbook();
  return Json{{"index", index}, {"title", session.docs[session.active].display_title()}};
}

// Opens a workbook from a path or from base64 text and makes it the active document. The session's
// documents change only after the bytes have been read and parsed, so a wrong password or a broken
// file leaves them as they were.
std::expected<Json, EngineError> open(Session& session, const Json& params) {
  using namespace file_detail;
  auto b64 = str_param(params, "base64");
  auto path = str_param(params, "path");
  if (!b64 && !path) {
    ask(session, "open");
    return Json(nullptr);
  }
  std::string bytes;
  std::string source;  // the path or name the bytes came under
  // The base64 text wins when both parameters are given. `name` then stands in for the path: its
  // extension helps to choose the reader and its stem supplies the title.
  if (b64) {
    auto decoded = io::base64_decode(*b64);
    if (!decoded) return std::unexpected(bad("file.open", std::string(kInvalidBase64)));
    bytes = std::move(*decoded);
    source = std::string(str_param(params, "name").value_or("Book.xlsx"));
  } else {
    source = std::string(*path);
    // A file that is already open is switched to, not read again, so unsaved edits in that
    // document survive. This check covers paths alone; base64 bytes open as a new document.
    for (std::size_t i = 0; i < session.docs.size(); ++i) {
      const auto& p = session.docs[i].path;
      if (p && same_file(*p, source)) {
        session.active = i;
        return Json{{"index", i}, {"alreadyOpen", true}};
      }
    }
    auto read = io::read_file(source);
    if (!read) return std::unexpected(read.error());
    bytes = std::move(*read);
  }
  // Sniffed from the raw bytes before they are opened, because the results below decide whether
  // the document may keep its path.
  xlsx::Sniff content = xlsx::sniff(bytes);
  bool encrypted = content == xlsx::Sniff::Encrypted;
  std::optional<std::string_view> password = str_param(params, "password");
  auto opened = io::open_bytes_with_password(source, bytes, password);
  if (!opened) return std::unexpected(opened.error());

  bool imported = is_import(io::file_kind_from_path(source), content);
  // An import is titled as a new xlsx file: "old.xls" becomes "old (imported).xlsx", which fits
  // the missing path, since a plain save will ask where to write.
  std::string title = imported ? fmt::format("{} (imported).xlsx", io::file_stem(source).value_or("Book"))
                               : io::file_name(source).value_or("Book");
  // Only a file read whole keeps its path: anything else would be overwritten by a
  // save in another format (an xlsx package over the text it came from).
  std::optional<std::string> doc_path;
  // Four conditions must hold together. A document without a path makes a later save ask for a
  // target, so imports, encrypted files and partly read files are not silently overwritten.
  if (path && !imported && !encrypted && opened->holds_whole_workbook()) doc_path = std::string(*path);

  // The order matters: closing comes after the last failure, so the blank survives a failed open,
  // and before the push, while the blank is still at index 0.
  if (untouched_blank(session)) session.close_document(0);
  std::vector<std::string> sheets;
  // The names and warnings are collected before the workbook is moved into the new document.
  for (const auto& s : opened->workbook.sheets) sheets.push_back(s->name);
  std::vector<std::string> warnings = std::move(opened->report.warnings);
  session.docs.push_back(DocState::create(std::move(opened->workbook), std::move(doc_path), std::move(title)));
  session.active = session.docs.size() - 1;
  if (!warnings.empty()) tell(session, warnings_message(warnings));
  return Json{{"index", session.active},
              {"title", session.docs[session.active].display_title()},
              {"sheets", sheets},
              {"warnings", warnings}};
}

// Writes the active document to `path`, or to its own path when none is given. With neither it
// asks for a target and returns null. Notes about lost content go into the result and into a
// message box.
std::expected<Json, EngineError> save(Session& session, const Json& params) {
  using namespace file_detail;
  std::optional<std::string> target;
  if (auto p = str_param(params, "path"))
    target = std::string(*p);
  else if (session.has_doc())
    target = session.docs[session.active].path;
  if (!target) {
    ask(session, "saveAs");
    return Json(nullptr);
  }
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  DocState& doc = **docp;
  auto ext = io::extension(*target);
  if (ext == "pdf")
    return std::unexpected(EngineError::msg(std::string(kPdfNotYet)));
  std::vector<std::string> notes;
  auto bytes = io::save_bytes(*doc.workbook, *target, &notes);
  if (!bytes) return std::unexpected(bytes.error());
  // The bytes are complete before the file is touched, and the document's state changes only after
  // the write succeeds. A failed save therefore leaves both the path and the unsaved state alone.
  if (auto w = io::write_file(*target, *bytes); !w) return std::unexpected(w.error());
  Json result{{"path", *target}, {"bytes", bytes->size()}};
  if (!notes.empty()) {
    result["warnings"] = notes;
    tell(session, save_notes_message(notes));
  }
  // A copy only writes: the document keeps its path and its unsaved state.
  const bool copy = bool_param(params, "copy").value_or(false);
  // Saving to a one-sheet format such as csv must not mark the workbook as saved or take over its
  // path, since the other sheets were not written.
  if (whole_workbook_kind(*target) && !copy) {
    // Records the workbook just written as the saved state, so later edits are measured against
    // it.
    doc.saved = doc.workbook;
    doc.path = *target;
  } else if (auto text = one_sheet_warning(*doc.workbook, *target)) {
    result["warning"] = *text;
    tell(session, std::move(*text));
  }
  return result;
}

// Insists on an explicit path, where save would fall back on the document's own; after that both
// commands run the same code.
std::expected<Json, EngineError> save_as(Session& session, const Json& params) {
  if (!str_param(params, "path")) {
    file_detail::ask(session, "saveAs");
    return Json(nullptr);
  }
  return save(session, params);
}

// Encodes the active document and returns it as base64. No file is written, and the document's
// path and saved state stay unchanged.
std::expected<Json, EngineError> save_bytes(Session& session, const Json& params) {
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  const DocState& doc = **docp;
  std::string format(str_param(params, "format").value_or("xlsx"));
  std::vector<std::string> notes;
  // The encoder picks its format from a file name, so one is made up: the format "csv" becomes
  // "x.csv". The name is not used for anything else.
  auto bytes = io::save_bytes(*doc.workbook, "x." + format, &notes);
  if (!bytes) return std::unexpected(bytes.error());
  // The suggested name keeps the title's stem and takes the new extension: "Plan.xlsx" encoded as
  // csv gives "Plan.csv".
  std::string name = fmt::format("{}.{}", io::file_stem(doc.display_title()).value_or("Book"), format);
  Json result{{"name", name}, {"base64", io::base64_encode(*bytes)}, {"bytes", bytes->size()}};
  if (!notes.empty()) result["warnings"] = std::move(notes);
  if (auto text = file_detail::one_sheet_warning(*doc.workbook, name)) result["warning"] = std::move(*text);
  return result;
}

// Closes the active document if it has no unsaved changes or `force` is set. Otherwise it stays
// open, a dialog is requested, and `dirty` tells the caller why.
std::expected<Json, EngineError> close(Session& session, const Json& params) {
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  const DocState& doc = **docp;
  if (!doc.changed() || bool_param(params, "force").value_or(false)) {
    session.close_document(session.active);
    return Json{{"closed", true}};
  }
  file_detail::ask(session, "saveChanges", Json{{"title", doc.display_title()}});
  return Json{{"closed", false}, {"dirty", true}};
}

std::expected<Json, EngineError> export_csv(Session& session, const Json& params) {
  return file_detail::export_as(session, params, "csv");
}

std::expected<Json, EngineError> export_html(Session& session, const Json& params) {
  return file_detail::export_as(session, params, "html");
}

std::expected<Json, EngineError> properties(Session& session, const Json& params) {
  // The edit runs as a transaction. Fields missing from the parameters keep their value, so a call
  // without fields simply reports the current properties.
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<Json, EngineError> {
    auto& p = ctx.workbook.props;
    std::pair<std::string_view, std::string*> fields[] = {{"title", &p.title},       {"subject", &p.subject},
                                                          {"author", &p.author},     {"company", &p.company},
                                                          {"keywords", &p.keywords}, {"description", &p.description}};
    for (auto& [key, field] : fields)
      if (auto v = str_param(params, key)) *field = std::string(*v);
    nlohmann::ordered_json out;
    to_json(out, p);
    // The properties are serialised into an ordered object, which is a different type from the
    // result; passing through text converts it.
    return Json::parse(out.dump());
  });
  if (!done) return std::unexpected(done.error());
  return std::move(*done);
}

std::expected<Json, EngineError> options(Session& session, const Json&) {
  file_detail::ask(session, "options");
  // The dialog is requested even without a document; the calculation settings are then null.
  if (!session.has_doc()) return Json{{"calculation", nullptr}};
  const auto& c = session.docs[session.active].workbook->calc;
  Json calc{{"mode", file_detail::calc_mode_name(c.mode)},
            {"iterative", c.iterative},
            {"maxIterations", c.max_iterations},
            {"maxChange", std::isfinite(c.max_change) ? Json(c.max_change) : Json(nullptr)}};
  return Json{{"calculation", calc}};
}

std::expected<Json, EngineError> activate_window(Session& session, const Json& params) {
  using namespace file_detail;
  auto index = u32_param(params, "index");
  if (!index) return std::unexpected(bad("window.activate", std::string(kMissingIndex)));
  // The index is unsigned, so this one comparison covers the whole range, including a session
  // without documents.
  if (*index >= session.docs.size()) return std::unexpected(bad("window.activate", std::string(kNoSuchWindow)));
  session.active = *index;
  return Json(nullptr);
}

namespace {
namespace file_detail {

// Writes one sheet view of the workbook to a file without touching the document: neither its path
// nor its saved state is set here, unlike in save.
std::expected<Json, EngineError> export_as(Session& session, const Json& params, std::string_view ext) {
  auto path_param = str_param(params, "path");
  if (!path_param) return std::unexpected(bad("file.export", std::string(kMissingPath)));
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  // The export works on a copy because the writer takes the sheet from `active_sheet`. Setting
  // that on the document itself would switch the user's sheet.
  model::workbook::Workbook copy = *(*docp)->workbook;
  if (params.is_object() && params.contains("sheet")) {
    auto sheet = target_sheet(session, params);
    if (!sheet) return std::unexpected(sheet.error());
    copy.active_sheet = *sheet;
  }
  std::string path(*path_param);
  std::string suffix = fmt::format(".{}", ext);
  // The extension also selects the writer, so a missing one is added: "report" exported as csv is
  // written to "report.csv", and "report.txt" to "report.txt.csv". The result returns the final
  // path.
  if (!path.ends_with(suffix)) path += suffix;
  auto bytes = io::save_bytes(copy, path);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto w = io::write_file(path, *bytes); !w) return std::unexpected(w.error());
  return Json{{"path", path}, {"bytes", bytes->size()}};
}

// The table stands after the handlers because its entries refer to them by name. `has_doc` or
// `always` states whether a command needs an open document.
constexpr CommandSpec kSpecs[] = {
    {"Cmd+N", "file.new", "New Workbook", menu("File"), "{sample?: \"budget\"|\"sales\"|\"grades\"}", always,
     new_workbook, true, false},
    {"Cmd+O", "file.open", "Open\u2026", menu("File"),
     "{path} | {name, base64}, plus {password} for a password-protected workbook (xlsx, xlsm, xls import, xlsb and "
     "ods data import, csv, tsv, txt, json)",
     always, open, true, false},
    {"Cmd+S", "file.save", "Save", menu("File"), "{path?} (xlsx by default; .csv/.tsv/.json/.html/.pdf by extension)",
     has_doc, save, true, false},
    {"Cmd+Shift+S", "file.saveAs", "Save As\u2026", menu("File"),
     "{path, copy?: bool} (.xlsx, .csv, .tsv, .json, .html, or .pdf: a PDF of the active sheet; copy: write only, "
     "the document keeps its path and unsaved state)", has_doc, save_as, true, false},
    {std::nullopt, "file.saveBytes", "Encode Workbook", menu(), "{format?: xlsx|csv|tsv|json|html} \u2192 {base64}",
     has_doc, save_bytes, false, false},
    {"Cmd+W", "file.close", "Close", menu("File"), "{force?: bool}", has_doc, close, true, false},
    {std::nullopt, "file.exportCsv", "Export as CSV", menu("File", "Export"), "{path, sheet?}", has_doc, export_csv,
     true, false},
    {std::nullopt, "file.exportHtml", "Save as Web Page", menu("File", "Export"), "{path}", has_doc, export_html, true,
     false},
    {std::nullopt, "file.properties", "Properties", menu("File"),
     "{title?, subject?, author?, company?, keywords?, description?}", has_doc, properties, true, true},
    {std::nullopt, "file.options", "Options", menu("File"),
     "{} \u2192 {calculation: {mode, iterative, maxIterations, maxChange}} for the active workbook (the interface "
     "opens File \u203a Options; change settings with their own commands, e.g. formulas.calculationOptions, "
     "view.theme, app.language.set)",
     always, options, false, false},
    {std::nullopt, "window.activate", "Switch Window", menu("Window"), "{index}", has_doc, activate_window, true,
     false},
};

}  // namespace file_detail
}  // namespace

std::span<const CommandSpec> specs() { return file_detail::kSpecs; }

}  // namespace engine::cmd::file
