#pragma once
// The faces installed on the machine (the list printing uses too, fixed for the life of
// the process), the font box's list and the binding of a workbook font into the four
// styled families "fnt:<name>:<b|n><i|n>".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fonts.h"
#include "ui/platform/fonts.h"

namespace ui::fonts {

using engine::fonts::Face;

// The catalogue: set at most once; empty-and-not-ready until then.
bool catalog_ready() noexcept;
// Sets the catalogue when it is not set yet; false when it already was.
bool set_catalog(std::vector<Face> faces);
// Sets the catalogue to the installed faces (listed by the first of the window and
// printing to ask).
void load_catalog();
// Starts `load_catalog` on a background thread.
void load_catalog_in_background();

// The catalogue's faces of a family (ASCII case ignored), sorted by weight, upright
// first, then face index.
std::vector<Face> faces_of(std::string_view family);
// The names among `names` that are installed, in the catalogue's spelling, sorted by
// their lower-case form.
std::vector<std::string> installed_among(const std::vector<std::string>& names);
// The font box's names: 17 common names, then every installed family.
std::vector<std::string> families();
// Binds a font name's chain of faces in each style (`engine::fonts::cell_chain`, the faces
// paper prints it in) under "fnt:<name>:<b|n><i|n>"; returns the family names made.
// Nothing before the catalogue is ready.
std::vector<std::string> bind_chain(platform::FontDefinitions& defs, std::string_view name, engine::fonts::HanForms han,
                                    platform::FileCache& files);
// Whether the last font build defined this family (exact spelling).
bool is_bound(std::string_view family);
void set_bound(std::vector<std::string> names);

}  // namespace ui::fonts
