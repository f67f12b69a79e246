#pragma once
// Writing a Workbook as an OOXML package (xlsx, xlsm, xltx, xltm), and the collectors
// every part writer of one save shares: relationships, parts with content types, and
// the shared-string table.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/addr.h"
#include "model/style.h"
#include "model/workbook.h"
#include "xlsx/error.h"
#include "xlsx/styles_write.h"

namespace xlsx::write {

inline constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The relationships of one source part; ids are "rId" and the 1-based position.
class Rels {
 public:
  struct Entry {
    std::string id, type, target;
    bool external = false;
  };
  // `kind` is a word under the officeDocument relationships namespace ("worksheet"),
  // except "vbaProject" and "core-properties".
  std::string add(std::string_view kind, std::string_view target);
  std::string add_external(std::string_view kind, std::string_view target);
  std::string add_uri(std::string_view type, std::string_view target);
  // A relationship kept from a loaded package; the type is escaped here.
  std::string add_raw(std::string_view type, std::string_view target, bool external);
  std::string xml() const;
  bool empty() const noexcept { return entries_.empty(); }
  const std::vector<Entry>& entries() const noexcept { return entries_; }

 private:
  std::string push(std::string type, std::string_view target, bool external);
  std::vector<Entry> entries_;
};

struct Sst {
  std::vector<std::string> strings;
  std::unordered_map<std::string, std::uint32_t> lookup;
  std::uint64_t count = 0;
  std::uint32_t index(std::string_view text);
};

// The bookkeeping of kept content during one save.
struct KeptOut {
  std::vector<std::tuple<std::string, std::string, bool>> package_rels;  // type, target, external
  std::unordered_set<std::string> used;                                    // names given (ASCII lower case)
  std::uint32_t counter = 0;
  // The name a kept part is saved under: its own in a known folder while free, else a fresh one.
  std::string claim(std::string_view name);
};

// The distinct cell pictures met while sheets are written, in first-use order; a picture's
// `vm` number is its position plus one.
struct PicturesOut {
  std::vector<std::shared_ptr<const model::cell::CellPicture>> list;
  std::unordered_map<const model::cell::CellPicture*, std::uint32_t> index;
  std::uint64_t bytes = 0;
  // The one-based number of the picture, listing it when new; 0 (and a line in `notes`)
  // for a picture the file cannot hold, whose cells then keep only their #VALUE!.
  std::uint32_t number(const std::shared_ptr<const model::cell::CellPicture>& picture, std::vector<std::string>& notes);
};

// The package being written.
struct Out {
  // name (no leading "/"), bytes as pieces joined in order (one piece for most parts)
  std::vector<std::pair<std::string, std::vector<std::string>>> parts;
  std::vector<std::pair<std::string, std::string>> overrides;  // "/" + name, content type
  std::map<std::string, std::string> defaults;                 // extension, content type
  std::vector<model::style::Style> dxfs;
  Sst sst;
  std::vector<std::string> persons;
  PicturesOut pictures;
  std::uint32_t next_image = 0;
  std::uint32_t next_drawing = 0;
  std::uint32_t next_comments = 0;
  std::uint32_t next_table_part = 0;
  std::uint32_t next_table_id = 0;
  // Chart parts of the save (plain and extended share the count), and the references of
  // extended charts, written as hidden names "_xlchart.v1.{position}".
  std::uint32_t next_chart = 0;
  std::vector<std::string> chart_names;
  bool dynamic_arrays = false;
  bool full_calc_on_load = false;
  std::uint32_t next_vml_block = 1;
  KeptOut kept;
  // Part names taken (normalised): a second part of one name is left out and noted.
  std::unordered_set<std::string> taken;
  std::vector<std::string> notes;
  // Threads that write a large sheet of plain values in blocks of rows (0: every core, at
  // most 16; 1: one pass), and the fewest cells worth a block. Every count gives the
  // same bytes.
  std::size_t threads = 0;
  std::size_t block_cells = std::size_t{1} << 16;
  std::size_t sheet_blocks = 1;  // blocks the last sheet's cells were written in

  // False (and a note) when the name is taken already.
  bool part(std::string name, std::string_view content_type, std::string bytes);
  bool part(std::string name, std::string_view content_type, std::vector<std::string> pieces);
  void default_type(std::string_view ext, std::string_view content_type);
};

// `<tag>text</tag>` with the text escaped; nothing for an empty text.
void append_text_el(std::string& out, std::string_view tag, std::string_view text);
// The id of a threaded-comment author by position: "{00000000-0000-4000-8002-" + 12 hex digits + "}".
std::string person_id(std::uint64_t position);

// The number-format lookup of one save, for writers that name formats by id after the
// styles part is built (pivot value fields).
std::function<std::optional<std::uint32_t>(std::string_view)> numfmt_lookup(const styles::NumFmts& fmts);

// Absolute A1 text of a normalised range for defined names ($1:$3, $B:$D, $A$1, $A$1:$B$2).
std::string abs_range(const core::addr::RangeRef& r);

// The package bytes; fails only on a refusal or an archive error. `notes` receives what was
// left out (a kept part whose name was taken).
std::expected<std::vector<std::uint8_t>, IoError> write_xlsx(const model::workbook::Workbook& wb, XlsxKind kind,
                                                             std::vector<std::string>* notes = nullptr);

}  // namespace xlsx::write
