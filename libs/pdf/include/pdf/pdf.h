#pragma once
// A small writer of PDF 1.7 files: pages of Flate-compressed content streams drawn in page
// points with a top-left origin, the twelve standard Type 1 faces in WinAnsiEncoding and,
// for every other character, subsets of the faces the caller hands over (Type 0 fonts with
// a ToUnicode map), Flate-compressed RGB pictures with grey soft masks, one classic
// cross-reference table. Everything is built in memory; nothing here reads a file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pdf {

// A colour of three 8-bit channels.
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  static constexpr Rgb hex(std::uint32_t v) noexcept {
    return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  }
  friend bool operator==(Rgb, Rgb) = default;
};

// A stroke: its colour and line width in points.
struct Stroke {
  Rgb color;
  double width = 1;
};

// A point of a path, in page points with y downwards.
struct Point {
  double x = 0, y = 0;
};

// A colour of a blend at a position from 0 to 1 along it.
struct ColorStop {
  double position = 0;
  Rgb color;
};

class FontFile;

// Faces that print text: each piece of text (a character with its marks, an emoji
// sequence) in the first face that draws all of it. With `standard_first` the characters
// of WinAnsiEncoding print in the standard face instead (for a first face whose metrics are
// the standard face's, such as Liberation Sans and Helvetica). A character none of the
// faces has takes the face `machine` finds for it (the window's own search of the installed
// faces; its faces live as long as the process), which sets `unsettled` when its answer may
// still change (the search goes on); one no face has at all prints as the first face's
// missing-glyph box, its text kept for search and copy.
struct FaceChain {
  std::vector<std::shared_ptr<const FontFile>> faces;
  bool standard_first = false;
  const FontFile* (*machine)(char32_t c, bool& unsettled) = nullptr;
};

// One of the twelve standard faces: 4 × family (sans 0, serif 1, mono 2) + 1 if bold + 2 if
// italic. The face plus one is its resource number (/F1 … /F12). With a chain, the chain's
// faces print and measure the text and the standard face serves what they leave.
struct Font {
  std::uint8_t face = 0;
  const FaceChain* chain = nullptr;  // outlives every page drawn with it

  static constexpr std::size_t kCount = 12;
  static constexpr std::uint8_t kSans = 0, kSerif = 1, kMono = 2;

  static constexpr Font of(std::uint8_t family, bool bold, bool italic) noexcept {
    return {static_cast<std::uint8_t>(4 * (family > 2 ? 0 : family) + (bold ? 1 : 0) + (italic ? 2 : 0))};
  }
  // The family a font name prints in: mono, serif or sans.
  static std::uint8_t family_for(std::string_view name) noexcept;
  // The width of one character in thousandths of the font size.
  static std::uint32_t char_width(Font font, char32_t c) noexcept;
  // The standard name written as /BaseFont.
  std::string_view base_name() const noexcept;
  friend bool operator==(Font, Font) = default;
};

namespace metrics {
// The printable ASCII character whose width stands in for `c`, or nothing.
std::optional<char32_t> fold(char32_t c) noexcept;
}  // namespace metrics

// The width of a UTF-8 text in points at `size`.
double text_width(Font font, std::string_view text, double size) noexcept;
// Whether a letter's shape or place depends on its neighbours (Arabic, Syriac, the Indic
// scripts, Tibetan, Myanmar, Khmer, Mongolian and the Brahmic scripts past U+FFFF): its run
// is shaped by its face's own rules, on paper and in the window.
bool shaped_script(char32_t c) noexcept;
// Whether a text has letters whose shapes depend on their neighbours (Arabic, the Indic
// scripts, …) or that can run right to left (Hebrew, …): such a text is measured and
// printed in runs ordered by the bidirectional algorithm (pdf/bidi.h), shaped, not
// character by character.
bool shaped_text(std::string_view text) noexcept;
// Whether a text reads as a right-to-left paragraph: its first strong letter (Arabic,
// Hebrew, …) runs right to left, by the bidirectional algorithm. Under General alignment
// such a text stands at its cell's right edge.
bool right_to_left_text(std::string_view text) noexcept;
// A piece of a printed text that is never cut: a character with its marks, an emoji
// sequence, a flag, or what shaping merges or reorders (a syllable). Bytes [begin, end)
// of the text; its left edge and width in points at the size asked, as the whole text
// prints.
struct Cluster {
  std::size_t begin = 0, end = 0;
  double x = 0, width = 0;
};
// The clusters of a text as they stand on the line, left to right, whatever its directions.
std::vector<Cluster> clusters(Font font, std::string_view text, double size);

// A line laid out once for measuring, cutting and printing: its glyphs in the faces that
// draw them and its pieces that are never cut, both left to right as they print, in the
// order the bidirectional algorithm gives. Sizes are thousandths of the font size.
struct LaidLine {
  struct Glyph {
    const FontFile* face = nullptr;  // null: the standard face; `id` is then the WinAnsi byte
    std::uint16_t id = 0;
    std::int32_t advance = 0, dx = 0, dy = 0;
    std::int32_t own = 0;            // the advance the face itself gives the glyph
    std::uint32_t from = 0, to = 0;  // the characters it stands for (`chars`), for search and copy
  };
  struct Piece {
    std::uint32_t begin = 0, end = 0;         // bytes of the text
    std::uint32_t first = 0, last = 0;        // its glyphs
    std::uint32_t char_from = 0, char_to = 0; // its characters (`chars`)
    std::uint32_t run = 0;                    // the run of one face, script and direction it lies in
    std::int64_t x = 0;
    std::int32_t width = 0;
    std::uint16_t missing = 0;  // characters no face has, drawn as the box
    bool rtl = false;           // its run reads right to left
    bool spoken = false;        // shaped left to right: readers take its characters from a span
  };
  std::string text;
  std::u32string chars;  // as printed: pieces a face draws composed in their composed form
  std::vector<Glyph> glyphs;
  std::vector<Piece> pieces;
  std::int64_t width = 0;
  std::size_t missing = 0;
  bool rtl = false;      // the paragraph reads right to left
  bool settled = true;   // no face search it asked for is still going on
};
// Lays out a UTF-8 line (no line feeds) in a font, reusing `out`'s storage. Short lines
// that are shaped are kept per thread: a text measured, fitted and printed is shaped once.
void lay_out(Font font, std::string_view text, LaidLine& out);
// `lay_out` without the copy, for reading: the line kept for the text, else `scratch` laid
// out. Valid until the thread lays out another line.
const LaidLine& laid_out(Font font, std::string_view text, LaidLine& scratch);
// Lets go of the lines this thread keeps, when nothing reads them (a window gone idle).
void forget_laid_lines();

// The number text of every coordinate, size and colour component.
std::string n(double value);
// The WinAnsiEncoding byte of a character; "?" for characters it lacks.
std::uint8_t win_ansi(char32_t c) noexcept;
// Whether WinAnsiEncoding has a character ("?" itself included).
bool win_ansi_has(char32_t c) noexcept;
// A PDF literal string of a UTF-8 text, in WinAnsiEncoding.
std::string pdf_string(std::string_view text);
// The RunLengthDecode encoding of a byte sequence, end-of-data byte included.
std::string run_length(std::string_view bytes);
// The zlib (FlateDecode) form of a byte sequence at a libdeflate level (1 fastest … 12).
std::string flate(std::string_view bytes, int level = 6);
// RGB or grey samples with a PNG predictor byte before each row (the filter of least
// absolute sum among None, Sub and Up), for /Predictor 15.
std::string png_predict(std::string_view samples, std::uint32_t width, std::uint32_t height, std::uint32_t channels);

// One picture of a document: RGB samples, rows from the top, and an alpha byte per pixel
// when some pixel is not fully opaque. Every page showing the same pixels shares it.
struct ImageData {
  std::string rgb;
  std::optional<std::string> alpha;
  std::uint32_t width = 0, height = 0;
  std::uint64_t hash = 0;  // of the RGBA samples it was made from
  std::uint64_t key = 0;   // the caller's name for the samples; 0 for none
};

// Document information.
struct Info {
  std::string title;
  std::string author;
  std::string creator;  // empty writes "Tallymor"
};

inline constexpr std::size_t kMaxPageContent = std::size_t{64} << 20;
// Content and picture bytes of a whole document; past it drawing stops.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{1} << 30;
inline constexpr std::uint64_t kMaxImagePixels = 40'000'000;

// What a page was asked to draw, kept as it was asked when the document records instead
// of writing (PdfDoc::record_only): a page shown on screen is drawn by the very calls that
// print it. Positions are page points from the top-left corner, y downwards.
namespace op {
struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  std::optional<Rgb> fill;
  std::optional<Stroke> stroke;
};
struct Path {
  std::vector<Point> points;
  bool closed = false;
  std::optional<Rgb> fill;
  std::optional<Stroke> stroke;
  std::vector<double> dash;  // on and off lengths in points; empty for solid
};
struct Circle {
  double cx = 0, cy = 0, r = 0;
  std::optional<Rgb> fill;
  std::optional<Stroke> stroke;
};
struct Clip {
  double x = 0, y = 0, w = 0, h = 0;
};
struct Save {};
struct Restore {};
struct Text {
  std::uint8_t face = 0;  // the standard face the text stands for (family, bold, italic)
  Rgb color;
  std::string text;
  double x = 0, y = 0;  // the start of its baseline
  double size = 0, angle = 0, stretch = 1;
};
struct Image {
  std::shared_ptr<const std::vector<std::uint8_t>> rgba;
  std::uint32_t width = 0, height = 0;
  double x = 0, y = 0, w = 0, h = 0;
  std::uint64_t key = 0;
};
// A blend painted over the box: along the line from `from` to `to` (axial), or from the
// circle (from, r0) out to the circle (to, r1) (radial); the end colours go on past its
// ends. Stops at least two, positions from 0 to 1 and never falling.
struct Shade {
  double x = 0, y = 0, w = 0, h = 0;
  bool radial = false;
  Point from, to;
  double r0 = 0, r1 = 0;
  std::vector<ColorStop> stops;
};
}  // namespace op
using Op =
    std::variant<op::Rect, op::Path, op::Circle, op::Clip, op::Save, op::Restore, op::Text, op::Image, op::Shade>;

namespace detail {
struct Tally {
  std::size_t budget = kMaxDocumentBytes;
  std::size_t bytes = 0;          // content and picture bytes drawn so far
  bool over_budget = false;       // some operation was dropped for the document budget
  std::size_t unencodable = 0;    // drawn characters no face has (printed as "?")
  std::vector<ImageData> images;  // the document's pictures, each stored once
  std::vector<std::string> shadings;  // the dictionaries of the document's shadings (/Sh1, /Sh2 …)
  // Faces drawn with, each written once as a subset of the glyphs shown (/C1, /C2 …).
  struct Embedded {
    std::shared_ptr<const FontFile> file;
    std::vector<bool> used;          // by glyph
    std::vector<char32_t> unicode;   // by glyph: the first character shown with it
    // Glyphs that stand for several characters (ligatures of shaped text): all of them.
    std::map<std::uint16_t, std::u32string> clusters;
  };
  std::vector<Embedded> embedded;
  bool record = false;  // pages keep their operations instead of writing them
};
// Where a character of a chain prints on its own: the standard face, a face of the chain or
// of the machine, nowhere (the box), or as nothing at all.
struct Placed {
  enum class Kind : std::uint8_t { Standard, Face, Missing, Hidden };
  Kind kind = Kind::Standard;
  const FontFile* face = nullptr;
  std::uint16_t glyph = 0;
};
Placed place(const FaceChain& chain, char32_t c) noexcept;
// The hash of RGBA samples that finds a picture drawn before.
std::uint64_t pixel_hash(std::span<const std::uint8_t> rgba) noexcept;
}  // namespace detail

// One page. Coordinates are points from the page's top-left corner, y downwards.
class Page {
 public:
  std::string content;
  std::vector<std::size_t> images;  // the document's pictures this page shows (PdfDoc::images)
  std::vector<std::size_t> shadings;  // the document's shadings this page paints
  std::array<bool, Font::kCount> fonts_used{};
  float width = 612, height = 792;
  std::uint32_t depth = 0;
  std::vector<Op> ops;  // what was drawn, when the document records

  void fill_rect(Rgb color, double x, double y, double w, double h);
  void rect_stroke(Rgb color, double x, double y, double w, double h, double line_width);
  void stroke_line_dashed(Rgb color, std::span<const double> dash, double x1, double y1, double x2, double y2,
                          double line_width);
  void polyline(std::span<const Point> points, Rgb color, std::span<const double> dash, double line_width);
  void polygon(std::span<const Point> points, std::optional<Rgb> fill, std::optional<Stroke> stroke);
  void circle(std::optional<Rgb> fill, std::optional<Stroke> stroke, double cx, double cy, double r);
  void clip_rect(double x, double y, double w, double h);
  // The rectangle painted with colours blended along the line from `from` to `to` (an axial
  // shading), the end colours going on past its ends. At least two stops, positions rising.
  void shade_axial(double x, double y, double w, double h, Point from, Point to, std::span<const ColorStop> stops);
  // The rectangle painted with colours blended from the circle (c0, r0) out to the circle
  // (c1, r1) (a radial shading), the last colour going on beyond.
  void shade_radial(double x, double y, double w, double h, Point c0, double r0, Point c1, double r1,
                    std::span<const ColorStop> stops);
  void save();
  void restore();
  // `stretch` scales the text along its baseline (1: as the face draws it).
  void text_rotated(Font font, Rgb color, std::string_view text, double x, double y, double size, double angle,
                    double stretch = 1);
  void text(Font font, Rgb color, std::string_view text, double x, double y, double size) {
    text_rotated(font, color, text, x, y, size, 0);
  }
  // The pieces [from, to) of a laid-out line, each where the whole line puts it when its
  // left edge starts at (x, y); the text layer holds only their characters.
  void text_pieces(Font font, Rgb color, const LaidLine& line, std::size_t from, std::size_t to, double x, double y,
                   double size, double angle = 0, double stretch = 1);
  // A picture of straight RGBA samples in the box; pixels drawn before on any page of the
  // document are not stored again, so the file holds each distinct picture once. A non-zero
  // `key` names the samples: a picture drawn before under the same key and size is reused
  // without looking at the pixels.
  void image_rgba(std::span<const std::uint8_t> rgba, std::uint32_t pixel_width, std::uint32_t pixel_height, double x,
                  double y, double w, double h, std::uint64_t key = 0);
  // The path text of polylines and polygons; at least 2 points (callers check).
  void path(std::string& buffer, std::span<const Point> points, bool close) const;

 private:
  friend class PdfDoc;
  explicit Page(detail::Tally* tally) : tally_(tally) {}
  // Appends one operation and its line feed unless a limit is reached.
  bool append(std::string_view op);
  bool room_for(std::size_t bytes);
  void show_pieces(Font font, std::string& s, const LaidLine& line, std::size_t from, std::size_t to, double size);
  void shade(op::Shade shading);
  detail::Tally* tally_;
};

// A document of pages, consumed by finish().
class PdfDoc {
 public:
  Info info;

  // `budget` bounds the content and picture bytes of the whole document.
  explicit PdfDoc(std::size_t budget = kMaxDocumentBytes) : tally_(std::make_unique<detail::Tally>()) {
    tally_->budget = budget;
  }
  // Pages made from now on keep what is drawn on them in `ops` instead of writing it;
  // such a document draws for the screen and has no file to finish.
  void record_only() noexcept { tally_->record = true; }
  // A new empty page; it stays valid while the document lives, whatever is added later.
  // Sizes that are not finite become Letter's; others are held to 3..14,400 points.
  Page& add_page(double width, double height);
  const std::deque<Page>& pages() const noexcept { return pages_; }
  // Characters drawn that no face has and that print as "?".
  std::size_t unencodable() const noexcept { return tally_->unencodable; }
  // Whether drawing was dropped because the document reached its budget.
  bool over_budget() const noexcept { return tally_->over_budget; }
  // The distinct pictures drawn so far; a page's `images` index them.
  const std::vector<ImageData>& images() const noexcept { return tally_->images; }
  // The file's bytes.
  std::string finish() &&;

 private:
  std::deque<Page> pages_;
  std::unique_ptr<detail::Tally> tally_;
};

}  // namespace pdf
