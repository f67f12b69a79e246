#pragma once
// Printing's shared parts: how a cell looks on paper, wrapping, borders, chart primitives
// on a page, pictures and shapes, and the document a print run renders. Private to the engine.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "chart/prim.h"
#include "core/addr.h"
#include "engine/cf.h"
#include "engine/error.h"
#include "engine/fonts.h"
#include "engine/paper.h"
#include "engine/print_run.h"
#include "model/cell.h"
#include "model/features.h"
#include "model/style.h"
#include "pdf/pdf.h"

namespace model::sheet {
class Sheet;
}
namespace model::workbook {
class Workbook;
}
namespace engine {
class Session;
}

namespace engine::cmd::print {

using core::addr::CellRef;
using core::addr::RangeRef;

// The faces of the run being rendered on this thread: made at the start of a run, they
// give each font the face the window draws it with and the window's fallbacks. Without a
// run the standard faces alone print.
class PrintFonts {
 public:
  // `han`: the forms of Han characters for fonts whose name does not say (the workbook's).
  explicit PrintFonts(fonts::HanForms han = fonts::HanForms::Unknown);
  // Fonts that do not name their Han forms take those of the workbook's own font.
  explicit PrintFonts(const model::workbook::Workbook& wb);
  ~PrintFonts();
  PrintFonts(const PrintFonts&) = delete;
  PrintFonts& operator=(const PrintFonts&) = delete;
  // The face a cell's font prints and measures in.
  static pdf::Font cell(std::string_view name, bool bold, bool italic);
  // A standard face, with the fallback faces for the characters it lacks.
  static pdf::Font standard(pdf::Font face);

 private:
  PrintFonts* previous_;
  fonts::HanForms han_;
  pdf::Font last_;
  std::string last_name_;
  bool last_bold_ = false, last_italic_ = false, last_chain_ = false;
};

// How one cell is drawn.
struct Look {
  model::style::Style style;
  std::optional<cf::CfLook> cf;
  std::optional<pdf::Rgb> fill_color;
};

// The cell's style (its table's, else its own, row's or column's) with its conditional look.
Look cell_look(const model::workbook::Workbook& wb, std::size_t sheet_index, const model::sheet::Sheet& sheet,
               std::uint32_t row, std::uint32_t col, cf::CfCache* cache);

// A colour of the workbook resolved against its theme; nothing for automatic.
std::optional<pdf::Rgb> resolve(const model::workbook::Workbook& wb, const model::style::Color& color);

// The lines of a text wrapped to `width` points at `size` in `face`; at most about 2,000.
std::vector<std::string> wrap_lines(double size, double width, std::string_view text, pdf::Font face);

// One border line from (x1, y1) to (x2, y2); `unit` is the thin line's width.
void draw_border(pdf::Page& page, const model::style::Color& color, model::style::BorderStyle style,
                 const model::workbook::Workbook& wb, double x1, double y1, double x2, double y2, double unit);

// The lines of one printed sheet's cells that run over their neighbours, each laid out once
// for the run: every page showing a part of one finds its pieces without laying it out again,
// so a run costs time that grows with its text, not with its text times its pages.
class RunningLines {
 public:
  // `keep`: each line is kept for the pages still to come; without, only the last one asked.
  RunningLines(const model::workbook::Workbook& wb, std::size_t sheet_index, const model::sheet::Sheet& sheet,
               cf::CfCache* cache, double k, double scale, bool keep = true);
  ~RunningLines();
  RunningLines(const RunningLines&) = delete;
  RunningLines& operator=(const RunningLines&) = delete;
  // The columns the text of a cell covers, its own included; nothing when it keeps to its cell.
  std::optional<paper::Band> reach(CellRef at);
  // Drops the lines of rows no page still to come shows.
  void forget(paper::Band rows);

  struct Impl;
  std::unique_ptr<Impl> impl;
};

// What the text of a cell needs besides its look.
struct CellPlace {
  const model::workbook::Workbook* wb = nullptr;
  const model::sheet::Sheet* sheet = nullptr;
  const paper::Block* block = nullptr;
  std::span<const RangeRef> merges;  // the merged ranges of the block's rows
  bool open_right = false;           // the block is the page's last column run: the margin follows
  float page_right = 0;              // the paper's right edge
  RunningLines* lines = nullptr;     // the sheet's running lines, laid out once per run
};
// The cell's text in its rectangle (x, y, w, h); `merged` for a merged range's top-left cell.
void draw_cell_text(pdf::Page& page, const CellPlace& place, CellRef at, const Look& look,
                    const std::array<float, 4>& rect, bool merged);

// Text widths of the standard faces for chart layout.
class PdfMeasure final : public chart::Measure {
 public:
  float text_width(std::string_view text, bool bold, float size) const override;
};

// Where a primitive list lands: its origin on the page and the points per unit.
struct Placement {
  double x0 = 0, y0 = 0, s = 1;
};
void draw_prims(pdf::Page& page, std::span<const chart::Prim> prims, Placement at);
// A colour with alpha laid over white.
pdf::Rgb over_white(chart::Color c);

// Decoded pictures of one run, each decoded once whatever the number of pages showing it.
class PictureCache {
 public:
  struct Entry {
    std::uint32_t width = 0, height = 0;  // decoded size
    std::vector<std::uint8_t> rgba;
  };
  // Pictures in cells: the cell limits; floating pictures: larger ones.
  const Entry* get(std::span<const std::uint8_t> bytes, bool in_cell);
  // The decoded picture reduced to fit within max_w × max_h, made once per size.
  const Entry* fitted(std::span<const std::uint8_t> bytes, bool in_cell, std::uint32_t max_w, std::uint32_t max_h);

 private:
  std::map<std::pair<const void*, bool>, std::unique_ptr<Entry>> entries_;
  std::map<std::tuple<const void*, bool, std::uint32_t, std::uint32_t>, Entry> fitted_;
};

// Resized to fit within the target (shrunk only), straight RGBA; box-filtered.
PictureCache::Entry fit_within(const PictureCache::Entry& src, std::uint32_t max_w, std::uint32_t max_h);
// ceil(side / 72 × 150) pixels, 1..4,000.
std::uint32_t target_pixels(double points);

// The picture of a cell in its rectangle (inset 2k).
void draw_cell_picture(pdf::Page& page, PictureCache& cache, const model::cell::CellPicture& picture,
                       const std::array<float, 4>& rect, double k);
// Sparklines, floating pictures, shapes and charts of the page's body block, in that order.
void draw_objects(pdf::Page& page, PictureCache& cache, const model::workbook::Workbook& wb, std::size_t sheet_index,
                  const paper::Block& body);

// A rendered document.
struct Rendered {
  std::string bytes;
  std::size_t pages = 0;
  std::size_t replaced = 0;  // characters printed as "?"
  bool over_budget = false;  // drawing stopped at the document budget
  bool stopped = false;      // the run was stopped: no bytes
};
// Renders the layouts' pages. A print run calls this off the main thread (PrintRun), so
// every process-wide cache it reaches (faces, shaping, formats, measures) is locked or
// per thread; `progress`, when given, counts the pages and can stop the run between them.
Rendered render_pdf(const model::workbook::Workbook& wb, const std::vector<paper::SheetLayout>& layouts,
                    std::string_view title, std::string_view path, std::size_t budget = pdf::kMaxDocumentBytes,
                    paper::RunProgress* progress = nullptr);

// Where a run stopped at the page cap, for the result and the window's notice.
struct RunCut {
  std::size_t last_page = 0;          // the run's last printed page, from 1
  std::string sheet;                  // the sheet that page belongs to
  std::vector<std::string> left_out;  // sheets with something to print that were not printed
};
// Nothing when the run printed all its sheets hold.
std::optional<RunCut> run_cut(const model::workbook::Workbook& wb, const std::vector<paper::SheetLayout>& layouts);
// A run's cut written into a command's result: "truncated", "stoppedAfter" (page and
// sheet), "leftOut" (sheet names) and "message".
void note_cut(nlohmann::json& result, const RunCut& cut);

struct Built {
  Rendered pdf;
  bool truncated = false;  // the run stopped at a page or band limit
  std::optional<RunCut> cut;
};
std::expected<Built, EngineError> build_pdf(const Session& session, const nlohmann::json& params, std::string_view id,
                                            std::size_t budget = pdf::kMaxDocumentBytes);
// The same for a workbook and options already read: paginates and renders, on any thread.
Built build_run(const model::workbook::Workbook& wb, const paper::PrintOptions& options, std::string_view title,
                std::string_view path, std::size_t budget = pdf::kMaxDocumentBytes,
                paper::RunProgress* progress = nullptr);
// The result of `file.printPreview` for a workbook and options already read: every page
// described (or the one "page" asks for); on any thread.
std::expected<nlohmann::json, EngineError> preview_result(const model::workbook::Workbook& wb,
                                                          const paper::PrintOptions& options,
                                                          const nlohmann::json& params);
// The same from the run's layouts.
std::expected<nlohmann::json, EngineError> preview_of(const model::workbook::Workbook& wb,
                                                      const std::vector<paper::SheetLayout>& layouts,
                                                      const nlohmann::json& params);
// The result of `file.exportPdf` or `file.print` (`id`) for a built document: the file
// written where "path" asks (through a temporary file, then renamed), the base64 text as
// the command gives it; a document over the size limit fails.
std::expected<nlohmann::json, EngineError> pdf_command_result(std::string_view id, const nlohmann::json& params,
                                                              const Built& built);

inline constexpr std::string_view kTooLarge =
    "The PDF would be larger than 1 GB; print a smaller range or fewer sheets.";

}  // namespace engine::cmd::print
