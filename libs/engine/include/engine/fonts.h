#pragma once
// The faces the program draws and prints text with, shared by the window and the PDF
// writer so that both pick the same file for a font name: the installed faces (read
// through fontconfig), the styled pick among a family's faces, the candidate files of the
// window's families, the fallback groups in their order, and the metric-compatible
// stand-ins for common font names.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pdf {
class FontFile;
}

namespace engine::fonts {

struct Face {
  std::string family;
  std::string path;
  std::uint32_t index = 0;
  float weight = 400;  // OpenType weight: 400 regular, 700 bold
  bool italic = false;
  friend bool operator==(const Face&, const Face&) = default;
};

// Every installed face, as fontconfig lists them: read by the first call, then the same
// list for the life of the process (a call on another thread meanwhile waits for it).
const std::vector<Face>& installed_faces();
// The faces of a family among `faces` (ASCII case ignored), sorted by weight, upright
// first, then face index.
std::vector<Face> family_faces(const std::vector<Face>& faces, std::string_view family);
// The faces of the styles regular, bold, italic and bold italic among a family's sorted
// faces (each falls back as the window's binding does); all null when there are none.
std::array<const Face*, 4> styled(const std::vector<Face>& faces);

struct Candidate {
  std::string path;
  std::uint32_t index = 0;
};
struct FallbackGroup {
  std::string name;
  std::vector<Candidate> candidates;
};

// "$HOME/Library/Fonts/<file>" ("/Library/Fonts/<file>" without a usable HOME).
std::string home_fonts(std::string_view file);
// The candidate files of one of the eight families ("ui", "cell-bold", ...).
std::vector<Candidate> family_candidates(std::string_view family);
// The family a font name draws in when it has no faces of its own, by the words in the
// name (ASCII case ignored): "mono" for Courier, Consolas and mono faces, "serif" for
// Times, Georgia, Cambria, Garamond and serif faces that are not sans, otherwise the cell
// family of the style ("cell", "cell-bold", "cell-italic", "cell-bold-italic").
std::string_view keyword_family(std::string_view name, bool bold, bool italic);
// The fallback groups (Han, Hangul, Thai, Arabic and the Indic scripts, Hebrew, symbols,
// emoji), Chinese Han before Japanese unless `chinese_first` is off.
std::vector<FallbackGroup> fallback_faces(bool chinese_first);
// The installed family that has the same widths as a common font the machine lacks
// (Carlito for Calibri, Liberation Sans for Arial and Helvetica, Liberation Serif for Times
// New Roman, Liberation Mono for Courier New); empty for other names.
std::string_view metric_alias(std::string_view name) noexcept;

// A face of a font file, read once per process (the file mapped, never closed); null when
// it holds no face with outlines and a Unicode character map.
std::shared_ptr<const pdf::FontFile> open_face(const std::string& path, std::uint32_t index);

// The face of the machine for a character no face of a family has, the one search the
// window and paper share: the scalable outline face fontconfig ranks first for that
// character among those whose file opens and maps it. Which faces map which characters is
// read once and fontconfig's ranking asked once per Unicode block, so a character no face
// maps is told at once however many such characters a text has.
enum class Coverage : std::uint8_t { Face, None, Later };
struct MachineFace {
  Coverage coverage = Coverage::None;  // Later: the search is not done (see below)
  std::string_view path;               // the face's file, when one maps the character
  std::uint32_t index = 0;
  const pdf::FontFile* face = nullptr;  // that face, opened; lives as long as the process
};
// `wait`: the search ends before the call returns, whatever a window asked (paper).
MachineFace machine_face(char32_t c, bool wait = false);
// A window keeps the search off its frames: fontconfig is read and ranked by a worker,
// which calls `wake` when it found more, and opening the faces found takes at most
// `per_frame_ms` of a frame. Without it (tests, tools), every search ends before the call
// returns; a null `wake` goes back to that.
void search_faces_aside(std::function<void()> wake, double per_frame_ms);
// Starts a frame's share; the count of findings so far.
std::uint64_t face_search_frame();
// The last frame's share ran out with characters left: another frame should follow.
bool face_search_ran_out();

// Whether the program can draw and print a face: OpenType or TrueType outlines with a
// Unicode map (`open_face`). A family installed as both Type 1 and OpenType files lists
// both; only the OpenType ones are drawn.
bool drawable(const Face& face);
// The installed faces of a family that can be drawn, sorted as `family_faces` sorts them.
std::vector<Face> drawable_faces(std::string_view family);
// The face of the same installed family as `c` in a style, when the machine has one
// (Noto Sans Arabic Bold for Noto Sans Arabic in bold); else `c` itself.
Candidate in_style(const Candidate& c, bool bold, bool italic);

// The regional forms of Han characters a face draws: the same character looks different
// in Japanese, Korean and traditional or simplified Chinese faces.
enum class HanForms : std::uint8_t { Unknown, Simplified, Traditional, Japanese, Korean };
// The forms a font name is made for, by its name (ASCII case ignored; native names too):
// Japanese faces such as Meiryo or Yu Gothic, Korean, traditional and simplified Chinese
// faces. Unknown for every other name.
HanForms han_forms(std::string_view font) noexcept;
// The candidate files of the CJK fallback face drawing those forms; Unknown gives the
// simplified Chinese face's.
std::vector<Candidate> han_candidates(HanForms forms);

// The fallback faces that open, one of each group (Chinese Han first; a file an earlier
// group took ends a group), in a style's weight and slant where the machine has them.
std::vector<Candidate> fallback_chain(bool bold, bool italic);
// The faces a cell font draws and prints in, each character in the first that has it:
// the font's own face in the style (else its metric stand-in's, else the face of its
// kind's family), the Han face of its forms (else of `han`), then the fallback faces; the
// Han and fallback faces in the style's weight and slant where the machine has them. The
// window and paper take this one list, so both choose the same face for each character.
struct CellChain {
  std::vector<Candidate> faces;  // each opens (`open_face`)
  bool own = false;              // the first is the font's own face or its stand-in's
};
CellChain cell_chain(std::string_view name, bool bold, bool italic, HanForms han);

}  // namespace engine::fonts
