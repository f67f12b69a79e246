// OpenDocument spreadsheet import: the package checks, one pass over content.xml, and
// tables, rows and cells mapped onto sheets with their repeats and spans.
#include <algorithm>

#include "core/text.h"
#include "ods_import.h"
#include "xlsx/import_limits.h"
#include "xlsx/package.h"
#include "xlsx/read.h"

namespace xlsx::ods {

namespace {

constexpr std::string_view kMime = "application/vnd.oasis.opendocument.spreadsheet";
constexpr std::string_view kManifestNs = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";
// 512 MiB, the ceiling for each package part that is read and for a whole flat document.
constexpr std::uint64_t kPartCap = 536'870'912;
constexpr std::size_t kMaxDepth = 256;
// Width and height are counts, so the last valid zero-based column is 16383 and the last row
// 1048575.
constexpr std::uint32_t kWidth = 16'384;
constexpr std::uint64_t kHeight = 1'048'576;
// Counted over the whole workbook, not per sheet. The message in kLimit spells out the same
// number, so the two must change together.
constexpr std::uint64_t kMaxMerges = 100'000;

constexpr std::string_view kDataOnly =
    "ODS data-only import: formulas become their saved results and will not recalculate. Source formatting, charts, "
    "images and other features are not imported. Save a new .xlsx file; ODS saving is not supported.";
constexpr std::string_view kRenamed = "Some ODS sheet names were shortened or renamed to valid, unique XLSX sheet names.";
constexpr const char* kLimit = "ODS expands beyond the import limit (100000 merges or 256 MiB of text)";

bool blank(std::string_view s) noexcept {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

// Saturating arithmetic keeps an overflowing total at the maximum, so it still compares above
// every limit instead of wrapping round to a small number.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) noexcept { return a + b < a ? UINT64_MAX : a + b; }
std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) noexcept {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

// The first entry named mimetype decides. Its size is compared before anything is read, and the
// bytes must match exactly, so even a trailing newline fails.
bool mimetype_ok(package::Package& pkg) {
  const auto& entries = pkg.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name != "mimetype") continue;
    if (entries[i].size != kMime.size()) return false;
    auto bytes = pkg.read_entry(i, kMime.size() + 1);
    if (!bytes) return false;
    return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()) == kMime;
  }
  return false;
}

// Walks the manifest only to find encryption and to check its nesting; the list of files in it is
// not used.
std::expected<void, IoError> check_manifest(std::span<const std::uint8_t> bytes) {
  std::string owned;
  auto reader = xml::NsReader::over(bytes, owned);
  if (!reader) return std::unexpected(ods_xml(reader.error().detail));
  std::size_t depth = 0;
  bool root_seen = false;
  for (;;) {
    auto e = reader->next();
    if (!e) return std::unexpected(ods_xml(e.error().detail));
    using K = xml::NsReader::Kind;
    switch (e->kind) {
      case K::Start:
      case K::Empty:
        // Tested at any depth and ahead of the root check, so an encrypted package gets its own
        // message.
        if (e->ns == kManifestNs && e->local == "encryption-data")
          return std::unexpected(IoError::format("encrypted ODS files are not supported"));
        if (depth == 0) {
          if (root_seen || e->ns != kManifestNs || e->local != "manifest")
            return std::unexpected(ods_xml("expected one manifest:manifest root"));
          root_seen = true;
        }
        // An Empty element has no End event, so only Start opens a level.
        if (e->kind == K::Start && ++depth > kMaxDepth) return std::unexpected(ods_xml("manifest nested too deeply"));
        break;
      case K::End:
        if (depth == 0) return std::unexpected(ods_xml("unexpected manifest closing element"));
        --depth;
        break;
      case K::Doctype: return std::unexpected(ods_xml("DOCTYPE is not supported"));
      case K::Eof:
        // A self-closing root passes here: it sets root_seen and leaves depth at 0.
        if (depth != 0 || !root_seen) return std::unexpected(ods_xml("incomplete manifest"));
        return {};
      default: break;
    }
  }
}

}  // namespace

IoError ods_xml(std::string_view what) {
  std::string d = "ODS: ";
  d += what;
  return IoError::xml(std::move(d));
}

bool has_mimetype(std::span<const std::uint8_t> bytes) noexcept {
  auto pkg = package::Package::open(bytes);
  if (!pkg) return false;
  return mimetype_ok(*pkg);
}

// The first element decides. Anything the reader reports before it other than blank text, a
// DOCTYPE for one, answers no, as does a malformed prefix.
bool is_flat(std::span<const std::uint8_t> bytes) noexcept {
  // The root's start tag lies near the start; the prefix ends at a tag's end so that
  // it is whole UTF-8.
  constexpr std::size_t kPrefix = 65'536;
  std::span<const std::uint8_t> head = bytes.first(std::min(bytes.size(), kPrefix));
  while (!head.empty() && head.back() != '>') head = head.first(head.size() - 1);
  // No tag ends within the prefix, so there is no root to look at.
  if (head.empty()) return false;
  std::string owned;
  auto reader = xml::NsReader::over(head, owned);
  if (!reader) return false;
  for (;;) {
    auto e = reader->next();
    if (!e) return false;
    using K = xml::NsReader::Kind;
    switch (e->kind) {
      case K::Start:
      case K::Empty: {
        if (e->ns != kOfficeNs || e->local != "document") return false;
        Element el{e->ns, e->local, reader->attrs()};
        auto mime = attr(el, kOfficeNs, "mimetype");
        // A failed read, an absent attribute and a different type all answer no.
        return mime && *mime && **mime == kMime;
      }
      case K::Text:
        if (!blank(e->text)) return false;
        break;
      default: return false;
    }
  }
}

// The sheet list is emptied so that the sheet count, the generated names and the check for no
// worksheets in read_ods see imported tables only.
Import::Import(bool flat) : workbook(model::workbook::Workbook::create()), flat_(flat) {
  workbook.sheets.clear();
  report.warn(kDataOnly);
}

// Turns reader events into start, append and end calls. A failure can leave sheets half built, so
// the Import is of no use after an error.
std::expected<void, IoError> Import::parse(std::span<const std::uint8_t> content) {
  std::string owned;
  auto reader = xml::NsReader::over(content, owned);
  if (!reader) return std::unexpected(ods_xml(reader.error().detail));
  for (;;) {
    auto e = reader->next();
    if (!e) return std::unexpected(ods_xml(e.error().detail));
    using K = xml::NsReader::Kind;
    switch (e->kind) {
      case K::Start: {
        // Checked before the push, so open elements never number more than 256; a self-closing one
        // may sit one level deeper for a moment.
        if (stack_.size() >= kMaxDepth) return std::unexpected(ods_xml("XML nested too deeply"));
        Element el{e->ns, e->local, reader->attrs()};
        // root_seen_ stays set once the root has closed, which is how a second root is refused.
        if (stack_.empty()) {
          if (root_seen_ || e->ns != kOfficeNs || e->local != (flat_ ? "document" : "document-content"))
            return std::unexpected(
                ods_xml(flat_ ? "expected one office:document root" : "expected one office:document-content root"));
          root_seen_ = true;
        }
        if (auto r = start(el); !r) return r;
        break;
      }
      case K::Empty: {
        if (stack_.empty()) return std::unexpected(ods_xml("expected office:document-content with a spreadsheet"));
        Element el{e->ns, e->local, reader->attrs()};
        // A self-closing element runs through both calls, so an empty cell still takes up its
        // columns and an empty row still advances the row counter.
        if (auto r = start(el); !r) return r;
        if (auto r = end(); !r) return r;
        break;
      }
      case K::End:
        if (auto r = end(); !r) return r;
        break;
      case K::Text:
        if (stack_.empty()) {
          if (!blank(e->text)) return std::unexpected(ods_xml("text outside the document"));
          break;
        }
        if (auto r = append(e->text); !r) return r;
        break;
      case K::CData:
        if (auto r = append(e->text); !r) return r;
        break;
      case K::Ref: {
        // With DOCTYPE refused, no document can declare entities of its own, so only predefined
        // ones resolve. The character then goes through append like other text: "a&amp;b" arrives
        // in three pieces and still joins without spaces.
        auto c = xml::predefined_ref(e->local);
        if (!c) return std::unexpected(ods_xml("unsupported XML entity"));
        if (stack_.empty()) return std::unexpected(ods_xml("text outside the document"));
        std::string ch;
        core::text::append_utf8(ch, *c);
        if (auto r = append(ch); !r) return r;
        break;
      }
      case K::Doctype: return std::unexpected(ods_xml("DOCTYPE is not supported"));
      case K::Eof:
        // The spreadsheet must have been met at its proper place, so a well-formed document of
        // another kind fails here.
        if (!root_seen_ || !stack_.empty() || !spreadsheet_seen_) return std::unexpected(ods_xml("incomplete ODS document"));
        return {};
    }
  }
}

// The sink is built on *sheet_, so the sheet has to exist first and must outlive it.
void Import::begin_sheet(std::string name) {
  sheet_ = std::make_unique<model::sheet::Sheet>(model::sheet::Sheet::create(std::move(name)));
  sink_ = std::make_unique<detail::BandSink>(*sheet_);
  next_row_ = 0;
}

// Acts on an element according to its ancestors, then pushes its tag. While a case runs, stack_
// holds the ancestors only. Elements that are ignored are pushed too, because end() tells what
// closed by depth alone.
std::expected<void, IoError> Import::start(const Element& e) {
  const Tag t = tag(e.ns, e.local);
  const std::size_t depth = stack_.size();
  switch (t) {
    case Tag::Spreadsheet:
      if (depth == 2 && stack_[0] == Tag::DocumentContent && stack_[1] == Tag::Body) {
        if (spreadsheet_seen_) return std::unexpected(ods_xml("multiple spreadsheets in one document"));
        spreadsheet_seen_ = true;
      }
      break;
    case Tag::Table:
      // Only a table directly in the spreadsheet becomes a sheet; one nested inside a cell has a
      // greater depth and is passed over.
      if (depth == 3 && stack_[0] == Tag::DocumentContent && stack_[1] == Tag::Body && stack_[2] == Tag::Spreadsheet) {
        if (workbook.sheets.size() >= model::workbook::kMaxSheets)
          return std::unexpected(IoError::too_large(std::string(model::workbook::kTooManySheets)));
        auto raw = attr(e, kTableNs, "name");
        if (!raw) return std::unexpected(std::move(raw.error()));
        std::string written = *raw ? std::move(**raw) : std::string();
        // Excel does not allow a sheet name to begin or end with an apostrophe, so those are
        // trimmed before the name is made unique.
        std::string_view trimmed = written;
        while (!trimmed.empty() && trimmed.front() == '\'') trimmed.remove_prefix(1);
        while (!trimmed.empty() && trimmed.back() == '\'') trimmed.remove_suffix(1);
        std::string name = read::unique_name(workbook, trimmed, workbook.sheets.size());
        if (workbook.check_sheet_name(name)) name = workbook.next_sheet_name();
        // Compared with the name as written, so trimming alone, 'Data' becoming Data, also gives
        // the warning.
        if (name != written) report.warn(kRenamed);
        begin_sheet(std::move(name));
      }
      break;
    case Tag::Row:
      // Directly in the table (stack index 3), or in row groups there.
      if (sheet_ && depth >= 4 &&
          std::all_of(stack_.begin() + 4, stack_.end(), [](Tag x) { return x == Tag::RowGroup; })) {
        auto raw = attr(e, kTableNs, "number-rows-repeated");
        if (!raw) return std::unexpected(std::move(raw.error()));
        // The whole 32-bit range is accepted because empty filler rows may run past the sheet's
        // end; write_row clamps those and refuses rows with cells.
        auto n = positive(*raw ? std::optional<std::string_view>(**raw) : std::nullopt, 4'294'967'295u);
        if (!n) return std::unexpected(std::move(n.error()));
        row_.open = true;
        // Depths here count the element itself. A row directly in the table has 4 ancestors and so
        // depth 5, its cells 6 and their paragraphs 7.
        row_.depth = depth + 1;
        row_.rows_repeated = *n;
        row_.next_col = 0;
        row_.cells.clear();
      }
      break;
    case Tag::Cell:
    case Tag::CoveredCell:
      // Cells must sit directly in the open row, which leaves out the cells of a table nested in a
      // cell.
      if (row_.open && depth == row_.depth)
        if (auto r = open_cell(e, t == Tag::CoveredCell); !r) return r;
      break;
    case Tag::Paragraph:
    case Tag::Spaces:
    case Tag::Tab:
    case Tag::LineBreak:
      if (auto r = cell_start(t, e); !r) return r;
      break;
    default: break;
  }
  stack_.push_back(t);
  return {};
}

// Matches the closing element by its depth against the open paragraph, cell, row and table,
// innermost first. A depth that matches none of them, such as a span's, only pops the stack.
std::expected<void, IoError> Import::end() {
  if (stack_.empty()) return std::unexpected(ods_xml("unexpected closing element"));
  stack_.pop_back();
  const std::size_t closed = stack_.size() + 1;  // the depth of the element that closed
  if (cell_.open && cell_.in_paragraph && closed == cell_.paragraph_depth) {
    cell_.in_paragraph = false;
  } else if (cell_.open && closed == cell_.depth) {
    // finish_cell marks the draft closed but leaves its repeats and spans in cell_, where
    // place_cell reads them.
    if (auto r = place_cell(finish_cell()); !r) return r;
  } else if (row_.open && closed == row_.depth) {
    if (auto r = write_row(); !r) return r;
    row_.open = false;
  } else if (sheet_ && closed == 4) {
    // The order matters: the sink refers to *sheet_, so it is flushed and dropped before the sheet
    // is moved into the workbook.
    sink_->flush();
    sink_.reset();
    workbook.add_sheet(std::move(*sheet_));
    sheet_.reset();
  }
  return {};
}

// Adds the finished cell to the pending row and moves next_col past its repeats. Nothing reaches
// the sheet until write_row.
std::expected<void, IoError> Import::place_cell(model::cell::Cell cell) {
  if (!row_.open) return {};
  const std::uint64_t next = row_.next_col;
  // Summed in 64 bits, since a repeat count near the 32-bit maximum would wrap.
  const std::uint64_t end = next + cell_.cols_repeated;
  const bool spans = cell_.cols_spanned > 1 || cell_.rows_spanned > 1;
  // Empty, unstyled cells without spans only move the column on. Clamping lets filler run off the
  // edge: column 3 repeated 20000 times ends at 16384 without an error, and only a later cell with
  // content fails.
  if (cell.value.is_empty() && !spans && cell.style == 0) {
    row_.next_col = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, kWidth));
    return {};
  }
  if (end > kWidth) return std::unexpected(IoError::too_large("ODS row exceeds worksheet width"));
  // A covered cell keeps its value but has its spans set to 1, so it cannot start a merge of its
  // own.
  RepeatedCell rc{std::move(cell), static_cast<std::uint32_t>(next), cell_.cols_repeated,
                  cell_.covered ? 1u : cell_.cols_spanned, cell_.covered ? 1u : cell_.rows_spanned};
  row_.cells.push_back(std::move(rc));
  row_.next_col = static_cast<std::uint32_t>(end);
  return {};
}

// Works in three passes over the row's cells: check the totals and bounds, store the values, then
// add the merges.
std::expected<void, IoError> Import::write_row() {
  if (!sheet_) return {};
  const std::uint64_t first = next_row_;
  const std::uint64_t rows = row_.rows_repeated;
  std::uint64_t last_plus_one = first + rows;
  // Filler may overrun the bottom: from row 10, 1048576 empty rows would end at 1048586 and are
  // cut to 1048576. A row with cells is refused instead, so no data is lost silently.
  if (last_plus_one > kHeight) {
    if (!row_.cells.empty()) return std::unexpected(IoError::too_large("ODS exceeds worksheet height"));
    last_plus_one = kHeight;
  }
  // Every copy is counted and checked before any is written.
  for (const auto& rc : row_.cells) {
    // A cell repeated over 3 columns in a row repeated 4 times makes 12 copies; with a 5-byte text
    // it adds 60 to text_. The totals run on across sheets.
    const std::uint64_t copies = mul_sat(rc.cols_repeated, rows);
    const bool spans = rc.cols_spanned > 1 || rc.rows_spanned > 1;
    if (!rc.cell.value.is_empty() || rc.cell.style != 0) cells_ = add_sat(cells_, copies);
    if (rc.cell.value.is_text()) text_ = add_sat(text_, mul_sat(copies, rc.cell.value.as_text().size()));
    if (spans) merges_ = add_sat(merges_, copies);
    if (cells_ > import::kMaxCells) return std::unexpected(IoError::too_large(std::string(model::workbook::kTooManyCells)));
    if (merges_ > kMaxMerges || text_ > import::kMaxTextBytes) return std::unexpected(IoError::too_large(kLimit));
    // Zero-based and inclusive: first column 2 with a span of 3 ends at 4. The row test compares
    // one past the bottom row, so a span of 2 on row 1048575 gives 1048577 and fails.
    const std::uint64_t last_col = std::uint64_t{rc.first_col} + rc.cols_repeated - 1 + rc.cols_spanned - 1;
    if (last_col > kWidth - 1 || (last_plus_one - 1) + rc.rows_spanned > kHeight)
      return std::unexpected(IoError::too_large("ODS merged cell exceeds worksheet bounds"));
    // A span repeated along its own direction would overlap itself: two columns wide and repeated
    // twice gives A1:B1 and B1:C1. Repeated across the other direction it is fine, as with A1:B1
    // and A2:B2.
    if ((rc.cols_spanned > 1 && rc.cols_repeated > 1) || (rc.rows_spanned > 1 && rows > 1))
      return std::unexpected(IoError::format("repeated ODS cells have overlapping merges"));
  }
  if (!row_.cells.empty()) {
    for (std::uint64_t r = first; r < last_plus_one; ++r) {
      for (const auto& rc : row_.cells) {
        // A blank cell is in the list only for its span, so it stores nothing here and gets its
        // merge in the loop below.
        if (rc.cell.is_blank()) continue;
        for (std::uint32_t k = 0; k < rc.cols_repeated; ++k)
          sink_->put(core::addr::CellRef{static_cast<std::uint32_t>(r), rc.first_col + k}, rc.cell);
      }
    }
    for (const auto& rc : row_.cells) {
      if (rc.cols_spanned <= 1 && rc.rows_spanned <= 1) continue;
      for (std::uint64_t r = first; r < last_plus_one; ++r)
        for (std::uint32_t k = 0; k < rc.cols_repeated; ++k) {
          const auto row = static_cast<std::uint32_t>(r);
          const std::uint32_t col = rc.first_col + k;
          // Ranges include both corners, hence the minus 1 on each span.
          sheet_->merges.push_back(
              core::addr::RangeRef{{row, col}, {row + rc.rows_spanned - 1, col + rc.cols_spanned - 1}});
        }
    }
  }
  // Advances for empty rows as well, which keeps the gaps between rows of data.
  next_row_ = static_cast<std::uint32_t>(last_plus_one);
  return {};
}

namespace {

// Checks the type first, then the manifest, then reads the content, so an encrypted file is
// reported as such before its content.xml is touched.
std::expected<package::Bytes, IoError> package_content(std::span<const std::uint8_t> bytes) {
  auto pkg = package::Package::open(bytes);
  if (!pkg) return std::unexpected(std::move(pkg.error()));
  if (!mimetype_ok(*pkg)) return std::unexpected(IoError::format("missing or invalid ODS mimetype"));
  auto manifest = pkg->read_limited("META-INF/manifest.xml", kPartCap);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  // The manifest may be absent. Its bytes are released before content.xml is read, so the two
  // parts are not held together.
  if (*manifest) {
    if (auto r = check_manifest(**manifest); !r) return std::unexpected(std::move(r.error()));
    *manifest = std::nullopt;
  }
  auto content = pkg->read_limited("content.xml", kPartCap);
  if (!content) return std::unexpected(std::move(content.error()));
  if (!*content) return std::unexpected(IoError::format("ODS content.xml is missing"));
  return std::move(**content);
}

}  // namespace

std::expected<std::pair<model::workbook::Workbook, ReadReport>, IoError> read_ods(std::span<const std::uint8_t> bytes) {
  // A flat document is the content walked without its package.
  const bool flat = is_flat(bytes);
  if (flat && bytes.size() > kPartCap) return std::unexpected(IoError::too_large("flat ODS document exceeds 512 MiB"));
  // Declared outside the branch because parse walks a view of these bytes; they must last until it
  // returns.
  std::optional<package::Bytes> content;
  if (!flat) {
    auto r = package_content(bytes);
    if (!r) return std::unexpected(std::move(r.error()));
    content = std::move(*r);
  }
  Import imp(flat);
  if (auto r = imp.parse(flat ? bytes : std::span<const std::uint8_t>(*content)); !r) return std::unexpected(std::move(r.error()));
  // A spreadsheet element without tables gets through parse, so it is caught here.
  if (imp.workbook.sheets.empty()) return std::unexpected(IoError::format("ODS contains no worksheets"));
  return std::pair{std::move(imp.workbook), std::move(imp.report)};
}


}  // namespace xlsx::ods
