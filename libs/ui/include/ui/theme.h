#pragma once
// The light and dark looks: the colour tokens every painter reads, the toolkit style
// set-up, and the font families texts are drawn in.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fonts.h"
#include "ui/i18n.h"
#include "ui/platform/fonts.h"
#include "ui/platform/painter.h"

struct ImGuiStyle;

namespace ui::theme {

using platform::Color;

// The colours of one look. Colours are straight (not premultiplied) RGBA, as the
// painter and the toolkit take them.
struct Tokens {
  Color chrome, pane, border, text, muted, faint, accent, accent_text, accent_soft, hover, pressed, separator;
  Color sheet, desk, gridline, header, header_text, header_line, header_active, header_active_text, header_selected;
  Color selection_fill, selection_border, badge, input_border, tab_bar, tab_active, status_bar, black, window, shadow;
  Color alert, warning_fill, warning_border, info_fill, info_border;
  bool dark = false;

  // The set of the look last applied; allocates nothing.
  static const Tokens& get() noexcept;
  static const Tokens& light() noexcept;
  static const Tokens& dark_set() noexcept;
};

// The fill of a primary button (OK, Solve), whose caption is white. The dark look's
// accent is too light for white text, so both looks fill with the deep green.
Color primary_fill(const Tokens& t) noexcept;

// Sets up the toolkit's style for the given look and makes it current. The font
// definitions are installed first, so the families the text styles name exist.
void apply(bool dark);
// Spacing and the minimum widget height; `apply` runs it on the style it installs.
void style_setup(ImGuiStyle& style);

// The text styles of the interface: the family and the size in points.
enum class TextStyle : std::uint8_t { Small, Body, Button, Heading, Monospace };
struct TextFont {
  std::string_view family;
  float size = 0;
};
TextFont text_font(TextStyle s) noexcept;

// ---- Font families -------------------------------------------------------------

using platform::FontData;
using platform::FontDefinitions;

// The family tables are the engine's, so printing picks the faces the window draws with.
using engine::fonts::Candidate;
using engine::fonts::FallbackGroup;
using engine::fonts::home_fonts;
using engine::fonts::fallback_faces;
using engine::fonts::family_candidates;
// The first candidate that reads and whose face the font parser accepts.
std::optional<FontData> try_load(const std::vector<Candidate>& candidates, platform::FileCache& files);
// Removes font data the parser rejects, and every reference to it.
void drop_unparseable_fonts(FontDefinitions& defs);
// Builds the families "ui", "ui-bold", "cell", "cell-bold", "cell-italic",
// "cell-bold-italic", "serif" and "mono", binds the installed workbook fonts, and
// replaces the bound set. Reads each file at most once.
FontDefinitions font_definitions_with(i18n::Language language, const std::vector<std::string>& workbook_fonts,
                                      platform::FileCache& files);
FontDefinitions font_definitions_with(i18n::Language language, const std::vector<std::string>& workbook_fonts);
// The family a cell text is drawn in.
std::string cell_family(std::string_view font_name, bool bold, bool italic);
// The interface font at a size: the "ui" family.
platform::FontRef ui_font(float size);

}  // namespace ui::theme
