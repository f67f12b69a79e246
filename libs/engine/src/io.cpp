#include "engine/io.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <memory>
#include <random>

#include "core/heap.h"
#include "core/image.h"
#include "core/text.h"
#include "engine/display.h"
#include "engine/io_html.h"
#include "io_formats.h"
#include "numfmt/decimal.h"
#include "numfmt/numfmt.h"
#include "model/b64.h"
#include "model/pages.h"
#include "model/workbook_file.h"
#include "xlsx/csv.h"
#include "xlsx/import_limits.h"
#include "model/limits.h"
#include "xlsx/sniff.h"

namespace engine::io {

namespace {
namespace io_detail {

// Files from this size on have the allocator use huge pages (see core::heap). A smaller
// file becomes a workbook of tens of megabytes, which faults in no faster on huge pages
// (a 3 MB xlsx of a million numbers opens in the same time) but holds every worker's
// heap in 2 MiB steps; a 33 MB one opens with a quarter less work.
constexpr std::uint64_t kHugeHeapFrom = std::uint64_t{8} << 20;

// Messages.
constexpr std::string_view kTooLarge = "files larger than 2 GB aren't supported";
constexpr std::string_view kTextTooLarge = "This sheet can't be saved as text: {}. Save it as a workbook (.xlsx).";
constexpr std::string_view kSystem = "{}: {}";
constexpr std::string_view kCantOpen = "We can't open '{}': {}";
constexpr std::string_view kDevice = "it is a device, not a file.";
constexpr std::string_view kNoData = "no data came through the pipe.";
constexpr std::string_view kCantImport = "We can't import '{}': {}";
constexpr std::string_view kNotJson = "not a Tallymor JSON workbook: {}";
constexpr std::string_view kOtherCfb =
    "'{}' is a legacy binary file but not a workbook (no workbook stream). Tallymor can't open it.";
constexpr std::string_view kNotText =
    "We can't open '{}': it is neither a workbook nor a text file that Tallymor can read.";
constexpr std::string_view kReadNotYet = "{}{} isn't supported yet, so '{}' can't be opened.";
constexpr std::string_view kWriteNotYet = "Saving {} isn't supported yet. Save as .json, .csv, .tsv or .html instead.";
constexpr std::string_view kNestedEncryption =
    "We can't open '{}': the encrypted file is damaged (it holds another encrypted file).";
constexpr std::string_view kPasswordNotice =
    "This workbook was password-protected. Tallymor saves it without the password.";
constexpr std::string_view kNeedsPassword = "is password-protected. Enter its password to open it.";
constexpr std::string_view kWrongPassword = "{} Check that Caps Lock is off and try again.";
constexpr std::string_view kUnsupportedScheme =
    "'{}' uses {} encryption, which Tallymor can't open yet. Remove the password in the program that saved it and "
    "try again.";
constexpr std::string_view kDamaged = "We can't open '{}': the encrypted file is damaged ({}).";
constexpr std::string_view kEncryptedNotYet = "Opening password-protected workbooks isn't supported yet, so '{}' can't be opened.";
constexpr std::string_view kXlsSave =
    "The 97-2003 binary format (.xls) is supported for import only. Save as .xlsx or another supported export format.";
constexpr std::string_view kXlsbSave =
    "XLSB is supported for data import only. Save as .xlsx or another supported export format.";
constexpr std::string_view kOdsSave =
    "ODS is supported for data import only. Save as .xlsx or another supported export format.";

std::string system_error(std::string_view path, int err) { return fmt::format(kSystem, path, std::strerror(err)); }

// The final component of a path when it is a plain name.
std::optional<std::string_view> final_component(std::string_view path) {
  auto slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}


std::expected<formats::Imported, xlsx::IoError> text_import(std::string_view bytes, std::uint8_t delimiter) {
  xlsx::csv::CsvOptions opts{0, 1, delimiter, '"'};
  // Fails only past the cells a workbook takes: these options never make the delimiter
  // equal to the quote.
  xlsx::ReadReport report;
  auto wb = xlsx::csv::read_csv(bytes, opts, report);
  if (!wb) return std::unexpected(std::move(wb.error()));
  xlsx::import::cut_long_texts(*wb, report);
  return formats::Imported{std::move(*wb), std::move(report)};
}

std::expected<Opened, EngineError> read_with(formats::Format f, Reader reader, std::string_view template_,
                                             std::string_view path, std::string_view bytes) {
  const auto& c = formats::codec(f);
  bool import = f != formats::Format::Xlsx;
  if (!c.read)
    return std::unexpected(EngineError::msg(fmt::format(kReadNotYet, import ? "Importing " : "Opening ", c.what, path)));
  auto r = c.read(bytes);
  if (!r) return std::unexpected(EngineError::msg(fmt::format(fmt::runtime(template_), path, r.error().display())));
  // The xlsx reader cuts long texts as it reads; other readers share this pass.
  if (import) xlsx::import::cut_long_texts(r->first, r->second);
  return Opened{std::move(r->first), std::move(r->second), reader};
}

std::string decrypt_message(std::string_view path, const formats::DecryptError& e) {
  using K = formats::DecryptError::Kind;
  switch (e.kind) {
    case K::WrongPassword: return fmt::format(kWrongPassword, "The password is incorrect.");
    case K::Unsupported: return fmt::format(kUnsupportedScheme, path, e.detail);
    case K::Damaged: break;
  }
  return fmt::format(kDamaged, path, e.detail);
}

// rename(2) unless a test put something else in its place.
int (*g_rename)(const char*, const char*) = &::rename;

std::string random_suffix() {
  std::uint64_t r = 0;
  if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
    std::random_device rd;
    r = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }
  return fmt::format("{:016x}", r);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace io_detail
}  // namespace

// ------------------------------------------------------------------ paths

std::optional<std::string> extension(std::string_view path) {
  auto name = io_detail::final_component(path);
  if (!name) return std::nullopt;
  auto dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name->substr(dot + 1);
  if (!core::text::valid_utf8(ext)) return std::nullopt;
  return core::text::ascii_lower(ext);
}

std::optional<FileKind> file_kind_from_path(std::string_view path) {
  auto ext = extension(path);
  if (!ext) return std::nullopt;
  struct Row {
    std::string_view ext;
    FileKind kind;
  };
  static constexpr Row kRows[] = {
      {"xlsx", FileKind::Xlsx}, {"xlsm", FileKind::Xlsx}, {"xltx", FileKind::Xlsx}, {"xltm", FileKind::Xlsx},
      {"xls", FileKind::Xls},   {"xlt", FileKind::Xls},   {"xlsb", FileKind::Xlsb}, {"ods", FileKind::Ods},
      {"csv", FileKind::Csv},   {"tsv", FileKind::Tsv},   {"tab", FileKind::Tsv},   {"txt", FileKind::Tsv},
      {"json", FileKind::Json}, {"qvjson", FileKind::Json}, {"html", FileKind::Html}, {"htm", FileKind::Html},
  };
  for (const auto& row : kRows)
    if (row.ext == *ext) return row.kind;
  return std::nullopt;
}

std::optional<std::string> file_name(std::string_view path) {
  auto name = io_detail::final_component(path);
  if (!name || !core::text::valid_utf8(*name)) return std::nullopt;
  return std::string(*name);
}

std::optional<std::string> file_stem(std::string_view path) {
  auto name = file_name(path);
  if (!name) return std::nullopt;
  auto dot = name->rfind('.');
  if (dot != std::string::npos && dot != 0) name->resize(dot);
  return name;
}

// ------------------------------------------------------------ read, write

std::expected<std::string, EngineError> read_file(const std::string& path) {
  using namespace io_detail;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(EngineError::msg(system_error(path, errno)));
  if (S_ISDIR(st.st_mode)) return std::unexpected(EngineError::msg(system_error(path, EISDIR)));
  // A device may never end (/dev/zero): refused before a byte is read. A pipe is read
  // as it comes, up to the limit.
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
    return std::unexpected(EngineError::msg(fmt::format(kCantOpen, path, kDevice)));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) return std::unexpected(EngineError::msg(std::string(kTooLarge)));
  // A pipe waits for its writer: opened before one comes, it would read as ended at once.
  // Anything else opens without waiting, in case a pipe took the file's place meanwhile.
  const bool pipe = S_ISFIFO(st.st_mode);
  int raw = -1;
  do raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (pipe ? 0 : O_NONBLOCK));
  while (raw < 0 && errno == EINTR);
  Fd fd(raw);
  if (fd.get() < 0) return std::unexpected(EngineError::msg(system_error(path, errno)));
  // A file this large becomes a workbook many times its size.
  if (static_cast<std::uint64_t>(st.st_size) >= kHugeHeapFrom) {
    core::heap::prefer_huge_pages();
    core::heap::advise();
  }
  // The buffer is read into without being zeroed first, and is not grown past the size
  // the file had unless it has grown: a fresh process pays for every new page.
  std::string out;
  std::size_t got = 0;
  int error = 0;
  auto read_into = [&](char* p, std::size_t n) -> std::size_t {
    for (;;) {
      ssize_t k = ::read(fd.get(), p, n);
      if (k >= 0) return static_cast<std::size_t>(k);
      if (errno != EINTR) {
        error = errno;
        return 0;
      }
    }
  };
  // Reads until `room` bytes are held; false when the file ended first. Either way the
  // text ends where the reading did, a short read included.
  // The room handed over can be larger than the room asked for (the library may round it
  // up to its growth step): the file ended only when that whole room was not filled.
  auto fill = [&](std::size_t room) {
    bool full = false;
    out.resize_and_overwrite(room, [&](char* p, std::size_t n) {
      model::pages::advise_huge(p + got, n - got);
      while (got < n)
        if (std::size_t k = read_into(p + got, n - got)) got += k;
        else break;
      full = got == n;
      return got;
    });
    return full;
  };
  // The file may have grown since its size was asked; read on up to the limit.
  for (bool full = fill(static_cast<std::size_t>(st.st_size)); full && !error;) {
    char probe[4096];
    std::size_t k = read_into(probe, sizeof probe);
    if (k == 0) break;
    if (got + k > kMaxFileBytes) return std::unexpected(EngineError::msg(std::string(kTooLarge)));
    out.append(probe, k);
    got += k;
    full = fill(std::max<std::size_t>(got * 2, 4096));
  }
  if (error) return std::unexpected(EngineError::msg(system_error(path, error)));
  if (got > kMaxFileBytes) return std::unexpected(EngineError::msg(std::string(kTooLarge)));
  // An empty file is an empty workbook; a pipe that closed with nothing sent is a failure.
  if (pipe && got == 0) return std::unexpected(EngineError::msg(fmt::format(kCantOpen, path, kNoData)));
  return out;
}

std::expected<void, EngineError> write_file(const std::string& path, std::string_view bytes) {
  using namespace io_detail;
  auto fail = [&](int err) { return std::unexpected(EngineError::msg(system_error(path, err))); };
  auto slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return fail(EISDIR);

  // The replaced file's permissions carry over; a new file gets the usual ones.
  std::optional<mode_t> keep;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (S_ISREG(st.st_mode)) keep = st.st_mode & 07777;
  }

  std::string tmp;
  int raw = -1;
  for (int attempt = 0; attempt < 64 && raw < 0; ++attempt) {
    // A long name leaves no room for the suffix: the temporary takes a short one.
    tmp = base.size() > 200 ? fmt::format("{}/.{}.qvtmp", dir, random_suffix())
                            : fmt::format("{}.{}.qvtmp", path, random_suffix());
    raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, keep ? 0600 : 0666);
    if (raw < 0 && errno != EEXIST) return fail(errno);
  }
  if (raw < 0) return fail(EEXIST);
  Fd fd(raw);
  auto abandon = [&](int err) {
    ::unlink(tmp.c_str());
    return fail(err);
  };
  if (keep && ::fchmod(fd.get(), *keep) != 0) return abandon(errno);
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return abandon(errno);
  if (::close(fd.release()) != 0) return abandon(errno);
  if (g_rename(tmp.c_str(), path.c_str()) != 0) return abandon(errno);
  // The rename itself reaches the disk with the folder.
  Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.get() >= 0) ::fsync(dfd.get());
  return {};
}

namespace testing {
RenameFn set_rename(RenameFn fn) { return std::exchange(io_detail::g_rename, fn ? fn : &::rename); }
}  // namespace testing

// ------------------------------------------------------------ open dispatch

std::expected<Opened, EngineError> open_bytes_with_password(std::string_view path, std::string_view bytes,
                                                            std::optional<std::string_view> password) {
  using namespace io_detail;
  if (xlsx::sniff(bytes) != xlsx::Sniff::Encrypted) return open_plain(path, bytes);
  const auto& crypto = formats::crypto();
  if (!crypto.check || !crypto.decrypt) return std::unexpected(EngineError::msg(fmt::format(kEncryptedNotYet, path)));
  if (!password) {
    if (auto e = crypto.check(bytes)) return std::unexpected(EngineError::msg(decrypt_message(path, *e)));
    return std::unexpected(EngineError::msg(fmt::format("'{}' {}", path, kNeedsPassword)));
  }
  auto plain = crypto.decrypt(bytes, *password);
  if (!plain) return std::unexpected(EngineError::msg(decrypt_message(path, plain.error())));
  if (xlsx::sniff(*plain) == xlsx::Sniff::Encrypted)
    return std::unexpected(EngineError::msg(fmt::format(kNestedEncryption, path)));
  auto opened = open_plain(path, *plain);
  if (!opened) return opened;
  xlsx::ReadReport report;
  report.warn(kPasswordNotice);
  for (auto& w : opened->report.warnings) report.warn(std::move(w));
  opened->report = std::move(report);
  return opened;
}

std::expected<Opened, EngineError> open_plain(std::string_view path, std::string_view bytes) {
  using namespace io_detail;
  using formats::Format;
  using xlsx::Sniff;
  auto kind = file_kind_from_path(path);
  Sniff content = xlsx::sniff(bytes);
  switch (content) {
    case Sniff::Xlsb: return read_with(Format::Xlsb, Reader::Xlsb, kCantImport, path, bytes);
    case Sniff::Ods: return read_with(Format::Ods, Reader::Ods, kCantImport, path, bytes);
    case Sniff::Xls: return read_with(Format::Xls, Reader::Xls, kCantOpen, path, bytes);
    case Sniff::OtherCfb: return std::unexpected(EngineError::msg(fmt::format(kOtherCfb, path)));
    default: break;
  }
  if (kind == FileKind::Xlsb) return read_with(Format::Xlsb, Reader::Xlsb, kCantImport, path, bytes);
  if (kind == FileKind::Ods) return read_with(Format::Ods, Reader::Ods, kCantImport, path, bytes);
  if (content == Sniff::Zip || kind == FileKind::Xlsx)
    return read_with(Format::Xlsx, Reader::Xlsx, kCantOpen, path, bytes);
  if (kind == FileKind::Json) {
    auto wb = model::workbook_file::read(bytes);
    if (!wb && (wb.error() == model::workbook::kTooManySheets || wb.error() == model::workbook::kTooManyCells))
      return std::unexpected(EngineError::msg(fmt::format(kCantOpen, path, xlsx::IoError::too_large(wb.error()).display())));
    if (!wb) return std::unexpected(EngineError::msg(fmt::format(kNotJson, wb.error())));
    // The style index is built by the first formatting change, not here.
    if (wb->sheets.empty()) wb = model::workbook::Workbook::create();
    // A file written elsewhere may hold texts longer than a cell takes.
    xlsx::ReadReport report;
    xlsx::import::cut_long_texts(*wb, report);
    return Opened{std::move(*wb), std::move(report), Reader::Json};
  }
  // Delimited text. Binary content (a picture, random bytes) is not text in any
  // encoding: read as Windows-1252 it would only give a sheet of noise.
  if (content != Sniff::Text && !bytes.empty())
    return std::unexpected(EngineError::msg(fmt::format(kNotText, path)));
  bool tabs = kind == FileKind::Tsv;
  auto text = text_import(bytes, tabs ? '\t' : 0);
  if (!text) return std::unexpected(EngineError::msg(fmt::format(kCantOpen, path, text.error().display())));
  auto& [wb, report] = *text;
  if (tabs) wb.csv_delimiter.reset();
  rename_first_sheet(wb, path);
  return Opened{std::move(wb), std::move(report), Reader::Text};
}

void rename_first_sheet(model::workbook::Workbook& wb, std::string_view path) {
  if (wb.sheets.empty()) return;
  std::string stem = file_stem(path).value_or("Sheet1");
  std::string name;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < stem.size() && chars < model::workbook::kMaxSheetNameChars;) {
    std::size_t from = i;
    char32_t cp = core::text::next_cp(stem, i);
    if (cp == U'*' || cp == U'/' || cp == U':' || cp == U'?' || cp == U'[' || cp == U'\\' || cp == U']') continue;
    name.append(stem, from, i - from);
    ++chars;
  }
  std::string_view trimmed = name;
  while (!trimmed.empty() && trimmed.front() == '\'') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == '\'') trimmed.remove_suffix(1);
  if (trimmed.empty()) return;
  wb.sheet_mut(0)->name = std::string(trimmed);
}

// ------------------------------------------------------------ save dispatch

namespace {
std::string text_too_large(std::uint64_t max_bytes) {
  return fmt::format(io_detail::kTextTooLarge, xlsx::csv::too_much_text(max_bytes));
}

// The texts display::ValueTexts gives, appended in place: a General number or text needs
// no intermediate text, everything else goes through ValueTexts.
class CsvCellTexts {
 public:
  CsvCellTexts(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet)
      : wb_(wb), sheet_(sheet), texts_(wb, sheet) {}

  void operator()(std::uint32_t row, std::uint32_t col, std::string& out) {
    const core::addr::CellRef at{row, col};
    const core::value::Value* v = sheet_.value_ref(at);
    if (!v) return;
    if (!v->is_array() && (v->is_number() || v->is_text()) && general(sheet_.style_id(at))) {
      if (v->is_text()) {
        out += v->as_text();
        return;
      }
      if (numfmt::decimal::format_general_fit(21, v->as_number(), out)) return;
    }
    out += texts_(row, col);
  }

 private:
  // Whether the style's format is General with no text section.
  bool general(model::style::StyleId id) {
    if (id >= general_.size()) general_.resize(id + 1, 0);
    auto& g = general_[id];
    if (g == 0) {
      const auto fmt = display::parsed(wb_.styles.get(id).num_fmt.code());
      g = fmt.is_general() && !fmt.text_section() ? 1 : 2;
    }
    return g == 1;
  }

  const model::workbook::Workbook& wb_;
  const model::sheet::Sheet& sheet_;
  display::ValueTexts texts_;
  std::vector<std::uint8_t> general_;  // per style: 0 not yet known, 1 General, 2 other
};
}  // namespace

std::expected<std::string, EngineError> sheet_csv(const model::workbook::Workbook& wb, std::size_t sheet,
                                                  std::uint8_t delimiter, std::uint64_t max_bytes) {
  const auto* s = wb.sheet(sheet);
  if (!s) return std::string();
  // Blocks of rows are written side by side, each with its own formats cache.
  auto text = xlsx::csv::write_csv_blocks(
      *s, delimiter,
      [&]() -> xlsx::csv::CellTextFn {
        auto texts = std::make_shared<CsvCellTexts>(wb, *s);
        return [texts](std::uint32_t row, std::uint32_t col, std::string& out) { (*texts)(row, col, out); };
      },
      max_bytes);
  if (!text) return std::unexpected(EngineError::msg(text_too_large(max_bytes)));
  return std::move(*text);
}

bool single_sheet_kind(std::string_view path) {
  auto kind = file_kind_from_path(path);
  return kind == FileKind::Csv || kind == FileKind::Tsv || kind == FileKind::Html;
}

std::expected<std::string, EngineError> save_bytes(const model::workbook::Workbook& wb, std::string_view path,
                                                   std::vector<std::string>* notes) {
  using namespace io_detail;
  auto kind = file_kind_from_path(path);
  auto refuse = [](std::string_view m) { return std::unexpected(EngineError::msg(std::string(m))); };
  switch (kind.value_or(FileKind::Xlsx)) {
    case FileKind::Xls: return refuse(kXlsSave);
    case FileKind::Xlsb: return refuse(kXlsbSave);
    case FileKind::Ods: return refuse(kOdsSave);
    case FileKind::Csv: return sheet_csv(wb, wb.active_sheet, wb.csv_delimiter.value_or(','));
    case FileKind::Tsv: return sheet_csv(wb, wb.active_sheet, '\t');
    case FileKind::Json: {
      auto text = model::workbook_file::write(wb);
      if (!text) return std::unexpected(EngineError::msg(std::move(text.error())));
      return std::move(*text);
    }
    case FileKind::Html: {
      auto page = to_html(wb, wb.active_sheet);
      if (!page) return refuse(text_too_large(kMaxTextFileBytes));
      return std::move(*page);
    }
    case FileKind::Xlsx: break;
  }
  const auto& c = formats::codec(formats::Format::Xlsx);
  if (!c.write) return std::unexpected(EngineError::msg(fmt::format(kWriteNotYet, c.what)));
  auto bytes = c.write(wb, path, notes);
  if (!bytes) return std::unexpected(EngineError::msg(bytes.error().display()));
  return std::move(*bytes);
}

// ------------------------------------------------------------ base64, pictures

std::string base64_encode(std::string_view bytes) { return model::b64::encode(bytes); }

std::optional<std::vector<std::uint8_t>> base64_decode_bytes(std::string_view text) {
  if (text.starts_with("data:")) {
    auto comma = text.find(',');
    if (comma != std::string_view::npos && comma >= 5) text.remove_prefix(comma + 1);
  }
  return model::b64::decode(text);
}

std::optional<std::string> base64_decode(std::string_view text) {
  auto bytes = base64_decode_bytes(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> image_size(std::string_view b) { return core::image::size(b); }

}  // namespace engine::io
